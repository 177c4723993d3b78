#pragma once
// The check engine: evaluates the control ratios of a report set for one
// institution and period over the stored reports, stores each check's result in
// the connection's working copy of the checks (TEMPCHECKS) and records the run.
//
// The engine asks nothing itself: the institution type and the period
// comparisons come from the caller (TCheckOptions), so that the parameters
// window, the command line and the tests drive the same run. It shows no
// message box either: a run that fails returns false with GetLastError(), and
// the caller shows it. QtCore only.
//
// A run (CheckReportSet):
//  - copies the report set's checks for the period into the working copy when
//    needed and reads them;
//  - evaluates every check inside one read-only transaction, so that nothing a
//    check's text carries can change the database;
//  - a check that does not apply (report set, validity dates, a period
//    comparison not chosen or impossible in January, a report of another
//    institution type) is skipped: satisfied outright (ResType 0, both sides 0),
//    never evaluated, and marked Skipped with the reason in Results();
//  - a check whose left report (its report and financing type in the period)
//    is not stored checks nothing: it is skipped the same way, with "отчет
//    <код> не найден" (ReportMissing); with the left report stored, a right
//    side whose expression needs a report that is not stored is an error with
//    that reason (a finding, not a missing report read as 0);
//  - a check whose expression cannot be evaluated (division by zero, a refused
//    condition, a malformed operand, a code that is no field of the report, a
//    failed read) is an error with the reason; the run goes on;
//  - members of a compound check (rows sharing NUM_GROUP) add up their sides;
//    a skipped member adds nothing and keeps what the members before it added;
//    the compound result is stored under its header row (the member whose ID
//    equals NUM_GROUP, else the first member) and the other members keep their
//    own partial sides with ResType 0, so that only the compound check is listed
//    among the results;
//  - stores every result and the run's outcome (CHECKRUNS) in one transaction:
//    a store error rolls all of it back and the run returns false with the data
//    module's message;
//  - stopping the progress window stores nothing and returns false.

#include "checks/CheckExpression.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

class TdmDB;

// The choices of the parameters window.
struct TCheckOptions {
  int OrgType = 0;         // institution type of the stored reports: 1, 2 or 3; 0 = none chosen (no run)
  bool YearStart = false;  // include comparisons with the beginning of the year (PERIODTYPE_R 1)
  bool YearEnd = false;    // include comparisons with the end of the previous year (PERIODTYPE_R 2)
  // The bit set of the period comparisons: 1 beginning of year, 2 end of the previous year.
  int PeriodTypes() const { return (YearStart ? 1 : 0) | (YearEnd ? 2 : 0); }
};

enum class TCheckState {
  Ok,       // satisfied (ResType 0)
  Error,    // violated, or not evaluable (Reason says why) (ResType 1)
  Warning,  // violated, marked as a warning (ResType 2)
  Skipped,  // does not apply; stored as satisfied (ResType 0), Reason says why
};

// "ok", "error", "warning", "skipped".
QString CheckStateName(TCheckState state);

// One side of one check row as it was evaluated: the report, sheet (financing
// type) and stored report it read, and the operands it is made of.
struct TCheckPart {
  qint64 CheckId = -1;     // the check row
  qint64 ReportId = -1;
  qint64 FinId = 0;        // the sheet: financing type
  int PeriodType = 0;      // 0 the checked period, 1 beginning of year, 2 end of the previous year
  QString Expr;
  qint64 HeadId = -1;      // the stored report read; -1 when none was found or needed
  QDateTime Period;        // the period that side stands for
  double Value = 0;
  QList<TCheckCell> Cells;
};

// One check with its result: a single check, or a compound check under its
// header row. Field names follow the check rows.
struct TCheckField {
  qint64 Id = -1;              // the row the result is stored under
  qint64 NumGroup = -1;        // -1 for a single check
  int NumKs1 = 0;              // the check's number as shown to the user
  qint64 Id_Report_L = -1;
  qint64 Id_Fin_L = 0;
  QString Expr_L, Text_L;
  double Res_L = 0;
  QString Cond;
  qint64 Id_Report_R = -1;
  qint64 Id_Fin_R = 0;
  QString Expr_R, Text_R;
  double Res_R = 0;
  int PeriodType_R = 0;
  QDateTime Period_R;          // the period used for the right side (invalid when skipped)
  int ResType = 0;             // as stored: 0 satisfied or skipped, 1 error, 2 warning
  bool Warning = false;
  QString Set_Incl;
  QDate Date_From, Date_To;

  TCheckState State = TCheckState::Ok;
  QString Reason;              // why it was skipped or could not be evaluated
  bool ReportMissing = false;  // skipped because the report of its left side is not stored
  // The two sides: one part each for a single check, one per evaluated member
  // for a compound check (skipped members have none).
  QList<TCheckPart> PartsL, PartsR;

  // Left minus right, both rounded to kopecks.
  double Difference() const;
};

struct TCheckCounts {
  int Errors = 0;    // ResType other than 0 and 2 (unchecked rows count as errors)
  int Warnings = 0;  // ResType 2
  // Of a completed run: the checks evaluated (not skipped), and those skipped
  // because the report of their left side is not stored. Checked is -1 when
  // not known (the counts were read from the list of violations).
  int Checked = -1;
  int SkippedNoReport = 0;
  bool Any() const { return Errors + Warnings > 0; }
  bool NothingChecked() const { return Checked == 0; }
};

// The counts of a run's results.
TCheckCounts CountsOf(const QList<TCheckField>& results);

// The summary after a run: "Отчеты за период не найдены: контроль не
// выполнялся" when it checked nothing; otherwise "Контроль успешно выполнен!\r
// Ошибок и предупреждений не обнаружено." without violations, else
// CheckFoundText, with the line of CheckSkippedText after it when checks were
// skipped for want of their reports.
QString CheckSummaryText(const TCheckCounts& counts);
// "Найдено 1 предупреждение и 2 ошибки": the counts with their plural forms.
QString CheckFoundText(int warnings, int errors);
// "Не выполнено проверок: N (отчеты не найдены)".
QString CheckSkippedText(int skippedNoReport);

// One check row as read from the working copy of the checks.
struct TCheckRow {
  qint64 NumGroup = -1;  // -1 for a single check
  qint64 Id = -1;
  int NumKs1 = 0;
  qint64 ReportL = -1, FinL = 0, ReportR = -1, FinR = 0;
  QString ExprL, TextL, ExprR, TextR, Cond, SetIncl;
  bool Warning = false;
  int PeriodTypeR = 0;
  QDate DateFrom, DateTo;
};

// What evaluating one row gave: skipped (with the reason), failed (not
// skipped, with the reason), or its two sides.
struct TCheckRowResult {
  bool Skipped = false;
  bool ReportMissing = false;  // skipped: the left side's report is not stored
  QString Reason;              // of a skip, or why it could not be evaluated
  TCheckPart Left, Right;
  bool Failed() const { return !Skipped && !Reason.isEmpty(); }
};

// The values stored for one check row (Checks_SetResById).
struct TCheckStoreRow {
  qint64 Id = -1;
  double ResL = 0, ResR = 0;
  int ResType = 0;
  QDateTime PeriodR;
};

// The checks a run reports and the values it stores for every row.
struct TCheckFold {
  QList<TCheckField> Results;
  QList<TCheckStoreRow> Store;
};

// Folds the evaluated rows (`evaluated[i]` of `rows[i]`) into checks: a single
// check as it is; consecutive rows sharing NUM_GROUP into one compound check
// under its header row, as the run describes above (members add up their
// sides, skipped members add nothing, the first failure of a member fails the
// check, condition and warning come from the last member; members other than
// the header keep their partial sides with ResType 0). Nothing is read.
TCheckFold FoldCheckResults(const QList<TCheckRow>& rows, const QList<TCheckRowResult>& evaluated);

class TCheckControl {
 public:
  // The checks of report set `reportSetId` for `period` (first day of the
  // month) and institution `organizationId`, on data module `db`.
  TCheckControl(TdmDB& db, qint64 reportSetId, const QDate& period, qint64 organizationId);
  ~TCheckControl();
  TCheckControl(const TCheckControl&) = delete;
  TCheckControl& operator=(const TCheckControl&) = delete;

  QString GetLastError() const { return FLastError; }
  void ClearLastError() { FLastError.clear(); }

  // The folder of the templates (as TemplatePath takes it): a field code that
  // no stored report of the report has is looked for in the template valid for
  // the period. The session's folder unless set.
  void SetTemplatesDir(const QString& dir) { FTemplatesDir = dir; }

  qint64 ReportSetId() const { return FReportSetId; }
  QDate Period() const { return FPeriod; }
  qint64 OrganizationId() const { return FOrganizationId; }
  // The options of the last run (OrgType 0 before any).
  int OrgType() const { return FOrgType; }
  int PeriodTypes() const { return FPeriodTypes; }
  // Set by the caller while a run is in progress, so that a second request is ignored.
  bool Started() const { return FStarted; }
  void SetStarted(bool started) { FStarted = started; }

  // The institution types of the stored reports of the period, as the
  // parameters window offers them: a string of type digits in ascending order,
  // "2" when there are none (or they cannot be read).
  QString OrgTypesPresent();

  // The check run described above. False, with GetLastError(), when no type
  // was chosen, the report set has no checks for the period, the checks cannot
  // be read, the user stopped the run, or storing failed; nothing is stored then.
  bool CheckReportSet(const TCheckOptions& options);
  // The checks of the last completed run, in the order of the check rows
  // (singles first, then the compound checks by group).
  const QList<TCheckField>& Results() const { return FCheckFieldList; }
  // The counts of the last completed run (from Results()); zero counts with
  // Checked -1 before any.
  TCheckCounts ResultCounts() const;

  // The violated checks as the results window lists them (from the working
  // copy, unchecked rows counted as errors); zero counts when they cannot be read.
  TCheckCounts CountViolations();
  // The counts a summary of the last run shows: the violations as listed
  // (CountViolations) with what the run checked and skipped for want of
  // reports. The caller shows them: the summary window when there are any,
  // otherwise CheckSummaryText (which says so when the run checked nothing).
  TCheckCounts SummaryCounts();

  // Evaluates one side of every member of compound check `numGroup` (the left
  // side with `flagL`, for the institution type of the last run) and stores each
  // partial result (Checks_UpdateRes), for the choice of financing type or report. False, with GetLastError(), when the
  // members cannot be read or a result cannot be stored.
  bool CheckForVidFo(qint64 numGroup, bool flagL);

  // The caption of the run's progress window: "Контроль".
  static const QString kProgressCaption;

 private:
  class TDbCheckData;
  bool ReadRows(QList<TCheckRow>* rows);
  QString SkipReason(const TCheckRow& row, const QString& reportSetCode);
  // Makes the working copy of the checks, opens the run's read-only snapshot and
  // finds the report set's checks. False, with FLastError and the snapshot
  // closed, when there are none or they cannot be read.
  bool BeginRun(QString* reportSetCode);
  // Every row skipped or evaluated inside the snapshot, which it closes. False,
  // with FLastError, when the rows cannot be read or the user stopped the run.
  bool EvaluateRows(const QString& reportSetCode, QList<TCheckRow>* rows, QList<TCheckRowResult>* evaluated);
  void Evaluate(const TCheckRow& row, TCheckData& data, TCheckRowResult* result);
  QString ReportNotFound(qint64 reportId);
  // Stores every row's values and the run's outcome in one transaction.
  bool StoreRun(const TCheckFold& fold);

  TdmDB& FDb;
  qint64 FOrganizationId = -1;
  qint64 FReportSetId = -1;
  QDate FPeriod;
  QString FTemplatesDir;
  int FPeriodTypes = 0;
  int FOrgType = 0;
  bool FStarted = false;
  bool FRan = false;  // a run completed
  QList<TCheckField> FCheckFieldList;
  QHash<qint64, int> FReportSubTypes;  // REPORTS.CATELSUBTYPE by report, for the run
  QString FLastError;
};
