#pragma once
// The shipped statutory forms as the demo configuration installs and fills them:
// for every form its catalog definition, its control ratios and a source of
// plausible, consistent figures for one institution, period and sheet.

#include "db/FieldRecord.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

struct TFormVersion {
  QString Ver;  // "001": the template is <code>_<Ver>.xls
  QDate DateFrom, DateTo;
  QString ChgType;  // kind of change against the previous version ("M": stored data stay compatible)
};

// One report of the shipped REPORTS catalog.
struct TFormDef {
  qint64 Id = -1;       // fixed identifier (the program keys form-specific behaviour on it)
  QString Code;         // CATELCODE, e.g. "0503169D"
  QString Name;         // CATELNAME
  int Type = 0;         // CATELTYPE: 1 multi-row, 0 single-value
  int OrgSubType = 0;   // CATELSUBTYPE: institution type the form is for (0 every type)
  QString SelectCols;   // multi-row: SELECTCOLS ("FLD_FIN,FLD_KBKD,...")
  QString GroupByCols;  // multi-row: GROUPBYCOLS
  QList<TFormVersion> Versions;
  bool Quarterly = true;  // member of the quarterly report set
  bool Annual = true;     // member of the annual report set
  // Only in the financial body's own report sets (its reports of the consolidated budget), not in
  // the sets of the institutions and the main managers.
  bool FinancialBodyOnly = false;
};

// A shipped form with its one version "001", valid from 2020 on.
inline TFormDef ShippedFormDef(qint64 id, const QString& code, const QString& name, int type, int orgSubType,
                               const QString& selectCols = QString(), const QString& groupByCols = QString()) {
  TFormDef d;
  d.Id = id;
  d.Code = code;
  d.Name = name;
  d.Type = type;
  d.OrgSubType = orgSubType;
  d.SelectCols = selectCols;
  d.GroupByCols = groupByCols;
  d.Versions = {{QStringLiteral("001"), QDate(2020, 1, 1), QDate(2099, 12, 31), QString()}};
  return d;
}

// A later layout of a form: version `ver` from `from` on; the version before it
// ends the day before. Its template is <code>_<ver>.xls; reports of earlier
// periods keep the version they were made with.
inline void AddFormVersion(TFormDef& d, const QString& ver, const QDate& from, const QString& chgType = QString()) {
  if (!d.Versions.isEmpty()) d.Versions.last().DateTo = from.addDays(-1);
  d.Versions.append({ver, from, QDate(2099, 12, 31), chgType});
}

// One control ratio (a row of CHECKS). Reports by their fixed identifiers,
// financing types by FIN identifier (equal to the code; 0 = all).
struct TFormCheck {
  int Group = 0;  // 0: a single check; rows with the same non-zero number form one compound check
  qint64 ReportL = -1;
  int FinL = 0;
  QString ExprL, TextL;
  QString Cond;  // "=", "<>", ">", ">=", "<", "<="
  qint64 ReportR = -1;
  int FinR = 0;
  QString ExprR, TextR;
  int PeriodTypeR = 0;  // 0 the checked period; 1 start of the year; 2 previous year
  bool Warning = false;
  QString Information;  // shown with a failed check: what the ratio means
  bool Quarterly = true, Annual = true;  // in the check set of that report set
};

// Whom and what a filler fills.
struct TDemoFillContext {
  QString OrgCode;   // 16-digit institution code
  int OrgType = 0;   // 1 state-run, 2 budget-funded, 3 autonomous
  int Index = 0;     // the institution's number among the demo's institutions (varies the figures)
  double Scale = 1;  // size of the institution: every amount is proportional to it
  QDate Period;      // first day of the reporting month
  QString FinCode;   // financing type of the sheet ("1" for forms without per-type sheets)
  int SheetIndex = 0;
  // The institution that carries the demo's one deliberate control-ratio error:
  // the filler of the form chosen for it breaks one ratio (and only there).
  bool DeliberateError = false;
};

// One record of a multi-row report.
struct TDemoRecord {
  int Group = 1;  // 1-based group number (FLD_NUMGROUP); the static group's number for static records
  // Attribute values: amounts as doubles, texts as strings, dates as QDate; catalog
  // attributes as the element's CODE (the writer looks the identifier up for the
  // period's year; FLD_SCH as the cell text "KBK account", as a person types it).
  QMap<TFieldAttribEnum, QVariant> Values;
};

// What a filler returns for one sheet.
struct TDemoValues {
  // Single-value forms: input field code ("UF_21005") -> value. Computed cells are
  // left to the engine.
  QMap<QString, QVariant> Fields;
  // Multi-row forms: the detail records (totals and computed columns are left to
  // the engine).
  QList<TDemoRecord> Records;
};

// False when the form has nothing for this institution and sheet (the sheet is
// then not stored); true with the values otherwise.
using TDemoFiller = std::function<bool(const TDemoFillContext&, TDemoValues*)>;

// A catalog element a form needs (installed once even when several forms list it).
struct TDemoElement {
  QString Catalog;  // "KBK", "KOSGU", "KVR", "ACCOUNT", "DEALTYPES", "CREASON", ...
  QString Code, Name;
  int Type = -1;     // CATELTYPE, -1 none
  int SubType = -1;  // CATELSUBTYPE, -1 none (ACCOUNT: 0 offered for selection)
  int Year = -1;     // YEARZ, -1 none (ACCOUNT from 2019 on: 2019)
};

// A row of COMBINATIONS (the account choice of the receivables/payables forms).
struct TDemoCombination {
  QString SchDk1, SchDk2, SchDk3, Name;
  int Dk = 0;  // 0 receivables, 1 payables, 2 receivables (group 2), 3 payables (group 2)
};

struct TDemoForm {
  TFormDef Def;
  QList<TFormCheck> Checks;
  TDemoFiller Fill;
  // Catalog elements and combinations the form's template, figures and ratios
  // use, beyond the demo's common catalogs (DemoCatalogs.h).
  QList<TDemoElement> Elements;
  QList<TDemoCombination> Combinations;
};

// Forms of budget-funded and autonomous institutions: 0503737, 0503769D, 0503769K
// (DemoFormsInstitution.cpp).
QList<TDemoForm> InstitutionForms();
// Forms of state-run institutions and budget managers: 0503127, 0503169D,
// 0503169K, 0503387 (DemoFormsManager.cpp).
QList<TDemoForm> ManagerForms();
