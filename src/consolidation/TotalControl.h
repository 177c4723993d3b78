#pragma once
// The consolidation engine behind the consolidation window: for a superior
// institution and a period it lists the reports that can be consolidated, opens
// one into a read-only grid from its template with the sums of the stored
// reports of the institutions below it, recalculates the computed cells from
// those sums, explains a cell by institution, and stores the consolidation as
// the institution's own report (the open one, or every report at once).
//
// QtCore only. The engine owns its report model and takes its period and
// institution when it is created, so that it can be open next to a data entry
// window on another report or institution.
//
// Which stored reports are summed: every report of an institution below the
// consolidating one (its code prefix), never its own, for the same report and
// period; a report stored by a middle body counts only when no institution
// below that body stores the same report, period, financing type and
// institution type (its figures are then already counted from below).

#include "db/DBEntity.h"
#include "db/FieldRecord.h"
#include "report/ReportModel.h"
#include "report/WorkContext.h"
#include "xls/Grid.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TTotalControl {
 public:
  // organizationId -1: the context's institution. The period is the first day
  // of the reporting month; the context's period is not used.
  TTotalControl(TGrid& grid, TGrid& shadowGrid, const TWorkContext& context, qint64 organizationId, const QDate& period);
  ~TTotalControl();
  TTotalControl(const TTotalControl&) = delete;
  TTotalControl& operator=(const TTotalControl&) = delete;

  QString GetLastError() const { return FLastError; }
  // "Свод - <institution>" or the busy caption; successive calls without
  // noToggle alternate between the two.
  QString GetWindowCaption(bool noToggle = false);

  // False for an institution that has no institutions below it (every segment
  // of its code used): summing there would take in the whole database. The
  // message is in GetLastError(); nothing can be opened or stored then.
  bool CanConsolidate() const;

  // --- the list of reports --------------------------------------------------
  void RefreshReports();
  const TCatalogEntityList& ReportList() const { return FReportList; }
  QStringList ReportNames() const;
  int ReportIndex() const { return FReportIndex; }
  void SetReportIndex(int index) { FReportIndex = index; }
  // CatElSubType of the report at ReportIndex() (0 when the list is empty).
  int ReportSubType() const;

  // --- opening --------------------------------------------------------------
  // Opens the report at ReportIndex() for the current sheet and institution
  // type. The new report replaces the open one only when everything was read;
  // on failure (empty list, "Файл с шаблоном не найден!", a damaged template,
  // a failed query) false with GetLastError() and ReportId() -1.
  bool SelectReport();
  bool ReportOpened() const { return FReportId != -1; }
  // Sheet (financing type; an index past the last sheet means every type) and
  // institution type (0 = every type); reopens the report.
  bool SelectSheet(int index, int orgType);
  void RecalcAutoFields();

  // --- account filter of the window: index 0 is "все" -------------------------
  int AccIndex() const { return FAccIndex; }
  // Sets the filter and redraws the groups without reading the database.
  void SetAccountFilter(int index, const QString& text);

  // --- explaining a cell ------------------------------------------------------
  // The institutions whose stored reports make up the cell (0-based grid
  // cell), with the columns ID_FIN, ORGTYPE, ORGCODE, ORGSCH, ORGNAME, VALUE1,
  // ORGTYPESTR, ordered by code (or by personal account). They are chosen as
  // the figures of the grid are (the same headers left out), so the VALUE1 of
  // an input cell add up to the cell; a computed cell lists the subordinates'
  // stored computed values. False with GetLastError() "Для этой ячейки свода невозможно
  // просмотреть \rрасшифровку по учреждениям или данные отсутствуют!" for a
  // cell without a field, a text cell other than an account, or no rows.
  bool CellBreakdown(int row, int col, bool sortByLic, TDataRows* rows);
  // The consolidated record shown at a grid row of a repeated group.
  std::optional<TFieldMR> RecordAt(int row) const;

  // --- storing --------------------------------------------------------------
  // Stores the open report as the institution's report for the selected
  // financing type and institution type (both must be single ones): the old
  // stored values are replaced in one transaction with every record (the
  // account filter does not limit what is stored). On failure nothing
  // changes, false with GetLastError().
  bool WriteDataToDB();
  // Consolidates every report of the list for every financing type and
  // institution type that has data below, recomputing the computed cells from
  // the summed input cells as the open report does, and stores them: one
  // transaction per report, in which the report's previous consolidation is
  // replaced, so a failure keeps that report's previous consolidation. A pair
  // without data gets no header. A template of one sheet ("-1") shows every
  // financing type; a financing type that has no sheet of its own in a
  // template of several sheets has nothing to recompute with: its summed
  // stored values (input and computed cells) are stored as they are. Shows
  // progress through TUtils::Progress. False with GetLastError() ("<report
  // code>: <reason>" per failed report, the others are stored).
  bool SaveAll();
  // The same for the reports at these indexes of ReportList().
  bool SaveReports(const QList<int>& indexes);

  // --- state ----------------------------------------------------------------
  const TWorkContext& Context() const { return FContext; }
  qint64 OrganizationId() const { return FOrganizationId; }
  const QString& Organization() const { return FOrganization; }
  const QString& OrganizationCode() const { return FOrganizationCode; }
  int OrganizationType() const { return FOrganizationType; }
  const QDate& Period() const { return FPeriod; }
  qint64 ReportId() const { return FReportId; }
  const QString& ReportVer() const { return FReportVer; }
  const QString& FileName() const { return FFileName; }
  int SheetIndex() const { return FSheetIndex; }
  const QStringList& SheetNames() const { return FSheetNames; }
  const QString& FinCode() const { return FFinCode; }
  qint64 FinId() const { return FFinId; }
  int OrgType() const { return FOrgType; }
  const TRekvArray& Rekv() const { return FRekv; }
  TGrid& Grid() { return *FGrid; }
  TGrid& ShadowGrid() { return *FShadowGrid; }
  TReportModel& Model() { return *FModel; }
  const TReportModel& Model() const { return *FModel; }
  bool MultiRow() const;

 private:
  struct TOpening;
  bool Open(TOpening& o);
  bool AccountVisible(const TFieldMR& fieldMR) const;
  // Consolidates one report for every pair with data in one transaction.
  bool SaveReport(const TCatalogEntity& report, QString* error);

  TWorkContext FContext;
  std::unique_ptr<TReportModel> FModel;
  mutable QString FLastError;
  bool FNormalState = false;
  QString FFileName;
  qint64 FOrganizationId = -1;
  QString FOrganization;
  QString FOrganizationCode;
  int FOrganizationType = 0;
  QDate FPeriod;
  qint64 FReportId = -1;
  QString FReportVer;
  TCatalogEntityList FReportList;
  int FReportIndex = 0;
  QString FFinCode;
  qint64 FFinId = 0;
  int FOrgType = 0;
  int FAccIndex = 0;
  QString FAccText;
  int FSheetIndex = 0;
  QStringList FSheetNames;
  TGrid* FGrid;
  TGrid* FShadowGrid;
  int FActiveSheet = 0;
  TRekvArray FRekv;
  QList<qint64> FExcluded;  // headers of the open report counted from below
};

// The engine of the open consolidation window; null when none is open.
extern TTotalControl* CurrentTotalControl;

// Institution-type names of the consolidation windows: 0 "По всем типам",
// 1 "Казенное", 2 "Бюджетное", 3 "Автономное".
QString OrgTypeName(int orgType);
// The institution types a consolidating institution of type `orgType` may
// choose for a report of subtype `subType` (without "По всем типам").
QList<int> OfferedOrgTypes(int orgType, int subType);
