#pragma once
// The report editing engine behind the data entry window: lists the reports of
// the session's set for an institution, opens one into the editing grid from
// its template, fills it from the stored values, recalculates computed cells,
// walks the cursor over input cells, adds and removes repeated rows, and saves
// the report in one transaction.
//
// QtCore only: the window shows ReportNames() in its list, sets ReportIndex(),
// keeps the cursor in step with Row()/Col() and shows the grid it passed in.

#include "db/DBEntity.h"
#include "report/FieldEntity.h"
#include "xls/Grid.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TInputControl {
 public:
  // Preparation mode: the reports of the session's institution.
  TInputControl(TGrid& grid, TGrid& shadowGrid);
  // Acceptance mode: the reports of another institution (a subordinate's).
  TInputControl(TGrid& grid, TGrid& shadowGrid, qint64 organizationId);
  ~TInputControl();
  TInputControl(const TInputControl&) = delete;
  TInputControl& operator=(const TInputControl&) = delete;

  QString GetLastError() const { return FLastError; }
  // "Ввод (подготовка отчетов) - <institution>" or the busy caption; successive
  // calls without noToggle alternate between the two.
  QString GetWindowCaption(bool noToggle = false);

  // --- the list of reports ----------------------------------------------------
  void RefreshReports();
  const TCatalogEntityList& ReportList() const { return FReportList; }
  QStringList ReportNames() const;
  int ReportIndex() const { return FReportIndex; }
  void SetReportIndex(int index) { FReportIndex = index; }

  // --- opening ------------------------------------------------------------------
  // Opens the report at ReportIndex() for the current sheet and institution type.
  // False with GetLastError() when there is no report, the template is missing or
  // damaged, or the stored values cannot be read (then no report is open).
  bool SelectReport(bool resync);
  bool ReportOpened() const { return FReportId != -1; }
  bool ReportDynamics() const;
  // Sheet (financing type) and institution type; reopens the report.
  bool SelectSheet(int index, int orgType);
  void ReadAccepted();
  void ReadConst();
  bool ReadDataFromDB();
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
  // computed cells. False when the cell is not an input cell of an editable report.
  bool ApplyCellEdit(int row, int col, const QString& text);
  // Stores values chosen in a dialog directly into the record shown at `row`
  // (a catalog element, a source document); the group's totals, the row and the
  // computed cells follow. False when the row shows no detail record.
  bool SetRecordValues(int row, const QList<QPair<TFieldAttribEnum, QVariant>>& values);
  // The record shown at `row` (a copy); none when the row shows no detail record.
  std::optional<TFieldMR> RecordAt(int row) const;
  // The static input field at that cell takes the cell's text.
  void UpdateCurrentFieldValue(int col, int row);
  // Moves the cursor to the next input cell.
  void GotoNextField();
  // Adds a repeated row after the cursor's group (see the .cpp); true when added.
  bool StrAdd();
  // Removes (or, for the last one, clears) the repeated row at the cursor.
  bool StrRem();
  // The template without stored values; saving then stores an empty report.
  void ClearReport();
  // Opens the values of another stored report (same version only).
  bool CopyFromReport(qint64 headId);

  // --- saving -------------------------------------------------------------------
  // Header, requisites and every value in one transaction; on failure nothing is
  // changed in the database, an error dialog is shown and false is returned.
  bool WriteDataToDB();

  // --- cursor (0-based grid cell) -----------------------------------------------
  int Row() const { return FCurRow; }
  int Col() const { return FCurCol; }
  void SetCursor(int row, int col) {
    FCurRow = row;
    FCurCol = col;
  }
  // Called whenever the engine moves the cursor.
  std::function<void(int row, int col)> OnCursorMoved;

  // --- account filter of the window: index 0 is "все" ----------------------------
  int AccIndex() const { return FAccIndex; }
  void SetAccountFilter(int index, const QString& text) {
    FAccIndex = index;
    FAccText = text;
  }

  // --- state --------------------------------------------------------------------
  qint64 OrganizationId() const { return FOrganizationId; }
  const QString& Organization() const { return FOrganization; }
  int OrganizationType() const { return FOrganizationType; }
  qint64 ReportId() const { return FReportId; }
  const QString& ReportVer() const { return FReportVer; }
  const QString& FileName() const { return FFileName; }
  int SheetIndex() const { return FSheetIndex; }
  const QStringList& SheetNames() const { return FSheetNames; }
  const QString& FinCode() const { return FFinCode; }
  qint64 FinId() const { return FFinId; }
  int OrgType() const { return FOrgType; }
  int FieldIndex() const { return FFieldIndex; }
  bool ReportAccepted() const { return FReportAccepted; }
  bool ReportFromHigh() const { return FReportFromHigh; }
  bool ReportChanged() const { return FReportChanged; }
  void SetReportChanged(bool v) { FReportChanged = v; }
  const TRekvArray& Rekv() const { return FRekv; }
  TGrid& Grid() { return *FGrid; }
  TGrid& ShadowGrid() { return *FShadowGrid; }
  bool MultiRow() const;

 private:
  void Init(qint64 organizationId);
  bool ReadDataFromDB_Common();
  bool ReadDataFromDB_MR();
  bool WriteDataToDB_Common(qint64 headerId);
  bool WriteDataToDB_MR(qint64 headerId);
  bool Consolidated() const { return FFinId == 0 || FOrgType == 0; }
  QString ConsolidationMask() const;
  void MoveCursor(int row, int col);
  bool AccountVisible(const TFieldMR& fieldMR) const;
  void ReloadCatalogRefs();
  int ReportListIndex() const;

  QString FLastError;
  bool FNormalState = false;
  QString FFileName;
  qint64 FHeadId = 0;
  int FSheetIndex = 0;
  int FAccIndex = 0;
  QString FAccText;
  int FFieldIndex = 0;
  qint64 FOrganizationId = -1;
  QString FOrganization;
  int FOrganizationType = 0;
  qint64 FReportId = -1;
  QString FReportVer;
  TCatalogEntityList FReportList;
  int FReportIndex = 0;
  QString FFinCode;
  qint64 FFinId = 0;
  int FOrgType = 0;
  QStringList FSheetNames;
  TGrid* FGrid;
  TGrid* FShadowGrid;
  int FActiveSheet = 0;
  bool FDynamics = false;
  int FDynamicsStart = -1;
  int FDynamicsEnd = -1;
  bool FReportAccepted = false;
  bool FReportFromHigh = false;
  bool FReportChanged = false;
  TRekvArray FRekv;
  bool FReloadSprav = false;
  int FCurRow = 0;
  int FCurCol = 0;
  QStringList FCircularFields;
};

// The engine of the open data entry window; null when none is open.
extern TInputControl* CurrentInputControl;
