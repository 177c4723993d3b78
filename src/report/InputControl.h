#pragma once
// The report editing engine behind the data entry window: lists the reports of
// the work's report set for an institution, opens one into the editing grid
// from its template, fills it from the stored values, recalculates computed
// cells, walks the cursor over input cells, adds and removes repeated rows, and
// saves the report in one transaction.
//
// QtCore only. The engine owns its report (a TReportDocument: list, template,
// grids, model) and takes its period, institution, report set and folders from
// the work context it is given, so that several engines can be open at once; it
// asks the user nothing (a save returns what is to be asked). The window shows
// ReportNames() in its list, sets ReportIndex(), keeps the cursor in step with
// Row()/Col() and shows the grid it passed in.

#include "db/DBEntity.h"
#include "report/ReportDocument.h"
#include "report/ReportModel.h"
#include "report/WorkContext.h"
#include "xls/Grid.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TdmDB;

// What a save does with values stored for the report that its template does not
// show (codes it lacks, rows of groups it has not).
enum class THiddenValues {
  Ask,   // nothing is saved while there are any: the result names them, the caller asks
  Keep,  // stored again with the report
  Drop,  // removed with the old values
};

// The outcome of a save. The engine asks nothing: a caller that gets
// HiddenFound asks the user and saves again with Keep or Drop.
struct TSaveResult {
  enum TStatus { Saved, Failed, HiddenFound };
  TStatus Status = Failed;
  QString Reason;        // Failed: why, as the user is told
  int HiddenValues = 0;  // HiddenFound: stored single values the template does not show
  int HiddenRows = 0;    // HiddenFound: stored rows of groups it does not show
  bool Ok() const { return Status == Saved; }
  explicit operator bool() const { return Ok(); }
  // The question for HiddenFound ("\r" breaks lines): "Да" drops them, "Нет"
  // keeps them, "Отмена" saves nothing.
  QString HiddenQuestion() const;
};

class TInputControl : public TReportEngine {
 public:
  // Preparation mode: the reports of the context's institution. `db` (not
  // owned) answers every query of the engine and must outlive it.
  TInputControl(TdmDB& db, TGrid& grid, TGrid& shadowGrid, const TWorkContext& context);
  // Acceptance mode: the reports of another institution (a subordinate's).
  TInputControl(TdmDB& db, TGrid& grid, TGrid& shadowGrid, const TWorkContext& context, qint64 organizationId);
  ~TInputControl() override;
  TInputControl(const TInputControl&) = delete;
  TInputControl& operator=(const TInputControl&) = delete;

  // "Ввод (подготовка отчетов) - <institution>" or the busy caption; successive
  // calls without noToggle alternate between the two.
  QString GetWindowCaption(bool noToggle = false) override;

  // --- the list of reports ----------------------------------------------------
  void RefreshReports() { FDoc.RefreshReports(false); }

  // --- opening ------------------------------------------------------------------
  // Opens the report at ReportIndex() for the current sheet and institution type.
  // The template and the stored values are read into a new model and grid, which
  // replace the open ones only when everything was read: on failure (no report,
  // a missing or damaged template, a financing type the catalog does not know,
  // stored values that cannot be read) false is returned with GetLastError() and
  // the report open before, with its edits, stays as it was.
  bool SelectReport(bool resync);
  bool ReportDynamics() const { return !FModel->Header.GrpList().isEmpty(); }
  // Sheet (financing type) and institution type; reopens the report. On failure
  // the sheet and type stay those of the report that is still open.
  bool SelectSheet(int index, int orgType);
  // Recalculates the static computed cells until nothing changes. Cells whose
  // formulas refer to each other in a circle keep their text; they are listed
  // in CircularFields() and named in GetLastError().
  void RecalcAutoFields();
  const QStringList& CircularFields() const { return FCircularFields; }

  // --- editing ------------------------------------------------------------------
  // Not accepted, a real financing type and institution type (not a consolidated view).
  bool IsEditable() const;
  // The input field under a cell: a static input field, or the group input
  // field of a detail row; Col -1 when the cell takes no input.
  TField InputFieldAt(int row, int col) const;
  bool CanEditCell(int row, int col) const { return IsEditable() && InputFieldAt(row, col).Col >= 0; }
  // The question to ask before the cursor leaves a detail row whose group
  // checks its rows (required columns, positive amounts, unique rows); empty
  // when the row is fine or is the only, empty row of its group.
  QString RowLeaveQuestion(int row) const;
  // The end of an edit of cell (row, col) with `text`: a group cell goes into its
  // record (totals and the group redrawn), a static cell into its field; then the
  // computed cells. A number cell takes only a number written as people write
  // amounts (ParseTypedNumber), a date cell only a date, a text cell no more than
  // its length: anything else is refused. False, with the reason in
  // GetLastError() and the cell and its record unchanged, when the text is
  // refused or the cell is not an input cell of an editable report. Without
  // `recalc` the static computed cells wait for the next RecalcAutoFields (a
  // batch of values typed at once). An account cell is read with the KOSGU that
  // stands three columns right of it: `kosgu` when the edit brings its own (a
  // choice of account and KOSGU), else the one the record shows there.
  bool ApplyCellEdit(int row, int col, const QString& text, bool recalc = true,
                     const std::optional<QString>& kosgu = std::nullopt);
  // Stores values chosen in a dialog directly into the record shown at `row`
  // (a catalog element, a source document); the group's totals, the row and the
  // computed cells follow. False when the row shows no detail record.
  bool SetRecordValues(int row, const QList<QPair<TFieldAttribEnum, QVariant>>& values);
  // Appends a detail record to group `g` (0-based) as if each of its input
  // cells had been typed: every text, given by the attribute of its column
  // (FLD_SCH for the account cell), is checked and read into the record as
  // ApplyCellEdit reads it, but nothing is redrawn (RedrawAll() shows the
  // records afterwards). False, with GetLastError() and nothing added, when the
  // report cannot be edited, the group has no input cell for an attribute, or a
  // text is refused.
  bool AppendTypedRecord(int g, const QList<QPair<TFieldAttribEnum, QString>>& texts);
  // The record shown at `row` (a copy); none when the row shows no detail record.
  std::optional<TFieldMR> RecordAt(int row) const;
  // Moves the cursor to the next input cell.
  void GotoNextField();
  // Adds a repeated row after the cursor's group (see the .cpp); true when added.
  // False when nothing was added; GetLastError() then holds the hint to show
  // when the cursor is outside every group (empty when there is nothing to say).
  bool StrAdd();
  // Removes (or, for the last one, clears) the repeated row at the cursor.
  bool StrRem();
  // The template without stored values; saving then stores an empty report.
  // False (nothing changed) when the template cannot be read.
  bool ClearReport();
  // Opens the values of another stored report (same version only). False, with
  // the reason in GetLastError() and nothing changed, when the versions differ or
  // the source cannot be read.
  bool CopyFromReport(qint64 headId);
  // Redraws the groups after the records changed outside the engine (a memo text,
  // the account filter).
  void RedrawAll();

  // --- saving -------------------------------------------------------------------
  // What the window's save command does: totals rebuilt and redrawn, computed
  // cells recalculated, then WriteDataToDB.
  TSaveResult Save(THiddenValues hidden = THiddenValues::Ask);
  // Header, requisites and every value in one transaction. Values stored for the
  // report that the template does not define are never dropped silently: with
  // THiddenValues::Ask a save that finds any stores nothing and returns
  // HiddenFound with their counts. On failure nothing changes in the database,
  // the result (and GetLastError()) holds the reason; the edits stay, and so
  // does ReportChanged().
  TSaveResult WriteDataToDB(THiddenValues hidden = THiddenValues::Ask);
  // Stored values and rows of a header that the open template does not show.
  struct TOrphans {
    TDataRows Values;   // single-value rows (FormData_GetAll columns)
    TDataRows Records;  // multi-row rows (FormDataMR_GetAll columns)
    int Count() const { return int(Values.Rows.size() + Records.Rows.size()); }
  };
  // False (with GetLastError) when the stored rows cannot be read.
  bool ReadOrphans(qint64 headerId, TOrphans* orphans);

  // --- cursor (0-based grid cell) -----------------------------------------------
  int Row() const { return FCurRow; }
  int Col() const { return FCurCol; }
  void SetCursor(int row, int col) {
    FCurRow = row;
    FCurCol = col;
  }
  // Called whenever the engine moves the cursor.
  std::function<void(int row, int col)> OnCursorMoved;

  // --- account filter of the window ---------------------------------------------
  // Sets the filter and redraws group 1; the cursor goes to the first input cell.
  void SetAccountFilter(int index, const QString& text) override;

  // --- state --------------------------------------------------------------------
  int FieldIndex() const { return FDoc.Open().FieldIndex; }
  bool ReportAccepted() const { return FReportAccepted; }
  bool ReportFromHigh() const { return FReportFromHigh; }
  bool ReportChanged() const { return FReportChanged; }
  void SetReportChanged(bool v) { FReportChanged = v; }

 private:
  // What one opening reads before it replaces the open report.
  struct TOpening;
  bool Open(TOpening& o);
  bool ReadDataFromDB(TOpening& o);
  bool ReadAccepted(const TOpening& o) const;
  bool ReadDataFromDB_Common(TOpening& o);
  bool ReadDataFromDB_MR(TOpening& o);
  bool WriteDataToDB_Common(qint64 headerId);
  bool WriteDataToDB_MR(qint64 headerId);
  bool WriteOrphans(qint64 headerId, const TOrphans& orphans);
  bool Consolidated() const { return FFinId == 0 || OrgType() == 0; }
  // The summed reports of a superior body's subordinates (values, or records
  // with `cols`); false with the data module's message on a database error.
  bool ReadSubordinates(const TOpening& o, const TReportCols* cols, TDataRows* rows);
  void MoveCursor(int row, int col);
  void ReloadCatalogRefs(TReportModel& model);
  int ReportListIndex() const { return FDoc.OpenListIndex(); }
  // Rows and groups move after a group grew or shrank by `rows` below `oldLast`.
  void ShiftAfterGroup(int g, int oldLast, int rows);

  TSaveResult Failed(const QString& reason);

  // The document's open report under the names the editing code uses.
  std::unique_ptr<TReportModel>& FModel;
  const qint64& FReportId;
  const qint64& FFinId;
  TGrid* FGrid;
  TGrid* FShadowGrid;
  bool FReportAccepted = false;
  bool FReportFromHigh = false;
  bool FReportChanged = false;
  int FCurRow = 0;
  int FCurCol = 0;
  QStringList FCircularFields;
};
