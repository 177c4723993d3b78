#pragma once
// How a document written by an older program, or for an older form version,
// is mapped onto the current database. Reports are identified by their ids in
// the shipped reports catalog; versions compare as plain text.
//
// The field-code rules and the merge flags apply while a report's fields are
// read, the record rules to a complete multi-row record before it is stored.

#include "db/FieldRecord.h"

#include <QDate>
#include <QString>

// Report 63 in files up to 1.0.057: the fields UF_113 ... UF_120 are now
// UF_109 ... UF_116 (each code moves once). Any other code stays.
QString UpgradeFieldCode(qint64 reportId, const QString& fileVersion, const QString& code);

// Report 67 in files up to 1.0.114 asks for the merge of Union773 after its
// institution; report 124 in files up to 1.0.331 for that of Union723.
bool NeedsUnion773(qint64 reportId, const QString& fileVersion);
bool NeedsUnion723(qint64 reportId, const QString& fileVersion);

// A KBK code of a file up to 1.0.162: every Cyrillic "ГО" becomes "Г0" (zero).
QString UpgradeKbkCode(const QString& fileVersion, const QString& code);

// Service codes written by version 1.0.381 that later became two elements:
// "71007090220080250000" is "...a"; the first "71007090700050270000" of an
// institution is "...a", every later one "...c". One object per institution.
class TGosuslUpgrade {
 public:
  QString Apply(const QString& fileVersion, const QString& code);

 private:
  bool firstSeen_ = false;
};

// The record rules, in their order:
//   48, 50 (VER not 769) and 56, 57 (VER not 169), VER above 001: outside group 3
//     the dates YEARZ and DATE1 are cleared; an empty deal type becomes element 2;
//   75, 82; 130, 131; 125, 126: an empty line code is given by the group;
//   94, 95 (VER neither 773 nor 173), empty line code: group and line code by the
//     second character of the debit account code (below "3": 1 and 100, else 2 and 200);
//   87 without KBK, 58 after 2015 with a KOSGU, 75 after 2015 with a KVR: no KOSGU;
//   75 in December 2019: line code 910 becomes 800.
// `debitAccountCode` is the account code as the file gives it (ID_ACCD).
void ApplyRecordRules(qint64 reportId, const QString& reportVersion, const QDate& period,
                      const QString& debitAccountCode, TFieldMR& record);
