#pragma once
// A database with what exchange needs: a small institution tree, a
// single-value and a multi-row report (the multi-row one storing every column
// of a record, with an element in every catalog it references), a report set,
// and sample reports of the school for December 2024 with the texts, numbers
// and dates that are hard to carry.

#include "exchange/ExchangeContext.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

class TdmDB;

struct TExchangeIds {
  qint64 Ministry = -1, Department = -1, School = -1, Kindergarten = -1, Other = -1;
  qint64 Single = -1, Multi = -1, ReportSet = -1;
};

inline const QString kMinistryCode = QStringLiteral("0100000000000000");
inline const QString kDepartmentCode = QStringLiteral("0100010000000000");
inline const QString kSchoolCode = QStringLiteral("0100010001000000");
inline const QString kKindergartenCode = QStringLiteral("0100010002000000");
inline const QString kOtherCode = QStringLiteral("0200010001000000");  // outside the ministry's tree
inline const QDate kPeriod(2024, 12, 1);
// The creation date of the sample reports (and so the time of their exchange file).
inline const QDateTime kCreated(QDate(2024, 12, 20), QTime(10, 11, 12, 345));

// Report ids as the shipped catalog has them: the multi-row report is 86, the
// one report whose reason codes the data module resolves.
inline constexpr qint64 kSingleReportId = 10;
inline constexpr qint64 kMultiReportId = 86;

// Catalogs, institutions, reports, report set (no report values). Aborts the
// test on a failure.
TExchangeIds SeedExchangeConfig(TdmDB& db);
// Inserts a report with a fixed id (type 1: multi-row, with SELECTCOLS).
void AddReport(TdmDB& db, qint64 id, const QString& code, int type, const QString& selectCols = QString(),
               const QString& groupByCols = QString());
// An element of a catalog, optionally for a year; its id.
qint64 AddElement(TdmDB& db, const QString& catalog, const QString& code, const QString& name, int type = 0,
                  int year = -1);
// The school's sample reports for December 2024 (two financing types of the
// single-value report, two records of the multi-row one), created kCreated.
void StoreSampleReports(TdmDB& db, const TExchangeIds& ids);

// An export or import context for the institution on December 2024 with the
// test's folders; TODAY 15.01.2025 and VER 1.0.500 in written files.
TExchangeContext TestContext(const TExchangeIds& ids, qint64 orgId, const QString& tempDir);

// Every stored value of an institution, one canonical line per header, value
// and record (catalog references by code), sorted.
QStringList StoredValues(TdmDB& db, qint64 orgId);
// A digest of every row of every FORM* table.
QByteArray FormTablesChecksum(TdmDB& db);
// Runs statements (DDL or DML) in their own transaction; aborts the test on failure.
void ExecSql(TdmDB& db, const QString& sql);
// Every file below a folder, relative, sorted.
QStringList FilesBelow(const QString& root);
