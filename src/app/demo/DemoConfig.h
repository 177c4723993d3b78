#pragma once
// Installs the shipped report configuration into the connected database: the
// reports under their fixed identifiers with their versions, the quarterly and
// the annual report set with a check set each, the common catalogs with the
// elements the forms need, and the combinations of the receivables and
// payables forms. Everything goes in one transaction: either all of it is
// there afterwards or nothing changed.

#include "app/demo/DemoForms.h"

#include <QString>

class TdmDB;

// The report sets the configuration makes (names as the program shows them,
// codes for the command line).
inline const QString kQuarterlySetName = QStringLiteral("Квартальная отчетность");
inline const QString kAnnualSetName = QStringLiteral("Годовая отчетность");
inline const QString kQuarterlySetCode = QStringLiteral("QUARTER");
inline const QString kAnnualSetCode = QStringLiteral("YEAR");
// The financial body's own sets: the institutions' forms and those of the consolidated budget.
inline const QString kBodyQuarterlySetName = QStringLiteral("Квартальная отчетность финансового органа");
inline const QString kBodyAnnualSetName = QStringLiteral("Годовая отчетность финансового органа");
inline const QString kBodyQuarterlySetCode = QStringLiteral("QUARTER_FO");
inline const QString kBodyAnnualSetCode = QStringLiteral("YEAR_FO");

struct TFormsInstallResult {
  qint64 QuarterlySetId = -1, AnnualSetId = -1;
  qint64 BodyQuarterlySetId = -1, BodyAnnualSetId = -1;  // the financial body's own sets
  int Reports = 0;
  int Versions = 0;
  int Checks = 0;        // rows of CHECKS over both check sets
  int Elements = 0;      // catalog elements added
  int ElementsKept = 0;  // elements the database had already (left as they were)
  int Combinations = 0;  // combinations added
};

// Installs `forms` (with DemoCommonElements() before their own elements) into
// the database of `db`. False with the reason in *error, and the database as it
// was, when the list is inconsistent (a repeated id or code, a ratio on a report
// the list lacks, a form without a version), when the database has one of the
// reports (by id or code) or one of the two report sets already, or when a
// statement fails. The REPORTS generator is moved above the largest installed
// id, so that reports added later never take a fixed identifier.
bool InstallForms(TdmDB& db, const QList<TDemoForm>& forms, TFormsInstallResult* result, QString* error);

// The report set a period is filed in: December is the annual report, every
// other month the quarterly one.
// The configuration rows the installer and the updater both write (inside the
// caller's transaction; a failure throws as SeedExec does).
// The report's own row.
void InsertFormReport(TdmDB& db, const TFormDef& d);
// A new check set of the report set, valid 2020-2099; its id.
qint64 InsertCheckSet(TdmDB& db, qint64 reportSet);
// A ratio of the check set under the number `number` (NUM_KS1), in the compound
// group `group` when that is not null; its id.
qint64 InsertFormCheck(TdmDB& db, qint64 checkSet, const TFormCheck& c, qint64 right, qint64 number,
                       const QVariant& group = QVariant());

bool IsAnnualPeriod(const QDate& period);
// The forms filed for a period (members of its report set): the institutions' set, or with
// `financialBody` the financial body's own set.
QList<TDemoForm> FormsOfPeriod(const QList<TDemoForm>& forms, const QDate& period, bool financialBody = false);
