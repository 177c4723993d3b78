#pragma once
// The consolidation engine behind the consolidation window: for a superior
// institution and a period it lists the reports that can be consolidated, opens
// one into a read-only grid from its template with the sums of the stored
// reports of the institutions below it, recalculates the computed cells from
// those sums, explains a cell by institution, and stores the consolidation as
// the institution's own report (the open one, or every report at once).
//
// QtCore only. The engine owns its report (a TReportDocument: list, template,
// grids, model) and takes its period and institution when it is created, so that it can be open next to a data entry
// window on another report or institution.
//
// Which stored reports are summed: every report of an institution below the
// consolidating one (its code prefix), never its own, for the same report and
// period, each figure once: report/TotalData.h says which reports of middle
// bodies are left out and why; the engine lists them with the figures in which
// they differ from the sum below them.
//
// What a save replaces: the institution's own headers of the report and
// period that a consolidation saved (marked), and nothing else unless asked
// (`replaceOwn`): a report of its own (typed in, imported, or saved before the
// mark existed) on a financing and institution type the consolidation stores
// is replaced only with the user's consent, otherwise the whole report is
// skipped; an accepted header is never replaced (its report is skipped).

#include "db/DBEntity.h"
#include "db/FieldRecord.h"
#include "report/ReportDocument.h"
#include "db/OrgTypes.h"  // OrgTypeName
#include "report/ReportModel.h"
#include "report/TotalData.h"
#include "report/WorkContext.h"
#include "xls/Grid.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A report of the list whose save needs a word from the user: the institution
// has reports of its own where the consolidation would store, or accepted ones.
struct TOwnReport {
  int Index = -1;      // in ReportList()
  QString Code, Name;  // of the report
  QStringList Pairs;   // "<financing type code>/<institution type name>" of the headers concerned
  bool Accepted = false;  // an accepted header would be replaced: the report is skipped whatever the answer
};

// A report a save skipped, and why.
struct TSkippedReport {
  QString Code, Name;
  QString Reason;
};

class TTotalControl : public TReportEngine {
 public:
  // organizationId -1: the context's institution. The period is the first day
  // of the reporting month; the context's period is not used. `db` (not owned)
  // answers every query of the engine and must outlive it.
  TTotalControl(TdmDB& db, TGrid& grid, TGrid& shadowGrid, const TWorkContext& context, qint64 organizationId, const QDate& period);
  ~TTotalControl() override;
  TTotalControl(const TTotalControl&) = delete;
  TTotalControl& operator=(const TTotalControl&) = delete;

  // "Свод - <institution>" or the busy caption; successive calls without
  // noToggle alternate between the two.
  QString GetWindowCaption(bool noToggle = false) override;

  // False for an institution that has no institutions below it in the catalog
  // (no other code starts with its used code segments, or every segment is
  // used): there is nothing to sum. The message is in GetLastError(); nothing
  // can be opened or stored then.
  bool CanConsolidate() const;

  // --- the list of reports --------------------------------------------------
  void RefreshReports() { FDoc.RefreshReports(true); }

  // --- opening --------------------------------------------------------------
  // Opens the report at ReportIndex() for the current sheet and institution
  // type. The new report replaces the open one only when everything was read;
  // on failure (empty list, "Файл с шаблоном не найден!", a damaged template,
  // a failed query) false with GetLastError() and ReportId() -1.
  bool SelectReport();
  // Sheet (financing type; an index past the last sheet means every type) and
  // institution type (0 = every type); reopens the report. For a template of
  // one sheet ("-1") the index counts in FinSheets(): the financing types with
  // figures below.
  bool SelectSheet(int index, int orgType);
  // The same by financing type id (0: every type). False with a message naming
  // the types there are when the report offers no such type.
  bool SelectFinancing(qint64 finId, int orgType);
  // The financing-type choices of the open report, as sheet names: the
  // template's sheets, or for a template of one sheet the codes of every
  // financing type with figures below (its own type 1 when there are none).
  const QStringList& FinSheets() const { return FFinSheets; }
  bool SingleSheet() const { return FSingleSheet; }
  void RecalcAutoFields();

  // --- account filter of the window ------------------------------------------
  // Sets the filter and redraws the groups without reading the database.
  void SetAccountFilter(int index, const QString& text) override;

  // --- explaining a cell ------------------------------------------------------
  // The institutions whose stored reports make up the cell (0-based grid
  // cell), with the columns ID_FIN, ORGTYPE, ORGCODE, ORGSCH, ORGNAME, VALUE1,
  // ORGTYPESTR, ordered by code (or by personal account). They are chosen as
  // the figures of the grid are (the same headers left out), so the VALUE1 of
  // an input cell add up to the cell; a computed cell lists the subordinates'
  // stored computed values. `excluded` (when given) gets the reports of the
  // selection left out of the sum, whether or not they hold the cell: the same
  // columns (VALUE1 empty when they do not), REASON and DIFFERENCES (how many
  // of the report's figures differ from the sum below it). False with
  // GetLastError() "Для этой ячейки свода невозможно просмотреть
  // \rрасшифровку по учреждениям или данные отсутствуют!" for a cell without a
  // field, a text cell other than an account, or no rows in either list.
  bool CellBreakdown(int row, int col, bool sortByLic, TDataRows* rows, TDataRows* excluded = nullptr);

  // --- reports left out ------------------------------------------------------
  // The reports of the open selection left out of the sums, with their reason
  // and the figures in which they differ from the sum below them.
  const QList<TExcludedReport>& ExcludedReports() const { return FExcludedReports; }
  // "N показателей отчета <учреждение> отличаются от суммы подведомственных" (the
  // count with its plural form: "1 показатель ... отличается", "2 показателя ...")
  // for each report left out that differs, joined by "; "; empty when none does.
  QString DifferenceNotice() const;
  // The consolidated record shown at a grid row of a repeated group.
  std::optional<TFieldMR> RecordAt(int row) const;

  // --- storing --------------------------------------------------------------
  // Stores the open report as the institution's report for the selected
  // financing type and institution type (both must be single ones), marked as
  // a consolidation: the old stored values are replaced in one transaction
  // with every record (the account filter does not limit what is stored). A
  // stored report of the institution's own there is replaced only with
  // `replaceOwn`, an accepted one never. On failure or refusal nothing
  // changes, false with GetLastError().
  bool WriteDataToDB(bool replaceOwn = false);
  // The stored header of the open selection: 0 none or a consolidation, 1 a
  // report of the institution's own, 2 an accepted one; -1 on a database error.
  int SelectionOwnState();
  // Consolidates every report of the list for every financing type and
  // institution type that has data below, recomputing the computed cells from
  // the summed input cells as the open report does, and stores them marked as
  // consolidations: one transaction per report, in which the report's previous
  // consolidation (its marked headers) is replaced, so a failure keeps that
  // report's previous consolidation. A pair without data gets no header. A
  // template of one sheet ("-1") shows every financing type; a financing type
  // that has no sheet of its own in a template of several sheets has nothing
  // to recompute with: its summed stored values (input and computed cells) are
  // stored as they are. A report with reports of the institution's own where
  // the consolidation stores (see OwnReports) is skipped unless `replaceOwn`;
  // one whose headers to replace include an accepted one is skipped always;
  // SkippedReports() names them. Shows progress through TUtils::Progress.
  // False with GetLastError() ("<report code>: <reason>" per failed report, the
  // others are stored); skipping is no failure.
  bool SaveAll(bool replaceOwn = false);
  // The same for the reports at these indexes of ReportList().
  bool SaveReports(const QList<int>& indexes, bool replaceOwn = false);
  // Before saving the reports at `indexes`: those that hold reports of the
  // institution's own (not marked as consolidations) on a financing and
  // institution type the consolidation would store, and those an accepted
  // header keeps from being saved. False with GetLastError() on a database error.
  bool OwnReports(const QList<int>& indexes, QList<TOwnReport>* out);
  // False, with the message in GetLastError(), when the database cannot mark
  // consolidations (its structure is older than version 2): nothing is saved then.
  bool CanMark();
  // The reports the last save skipped.
  const QList<TSkippedReport>& SkippedReports() const { return FSkipped; }

  // --- state ----------------------------------------------------------------
  const QString& OrganizationCode() const { return FOrganizationCode; }

 private:
  struct TOpening;
  bool Open(TOpening& o);
  // Consolidates one report for every pair with data in one transaction;
  // *skipped gets the reason when the report is not saved by the rules above.
  bool SaveReport(const TCatalogEntity& report, bool replaceOwn, QString* error, QString* skipped);

  QString FOrganizationCode;
  QList<qint64> FExcluded;  // headers of the open report left out of the sums
  QList<TExcludedReport> FExcludedReports;  // of the open selection
  QStringList FFinSheets;
  bool FSingleSheet = false;
  int FBelow = 0;  // institutions below in the catalog; -1 when they could not be counted
  QString FBelowError;
  QList<TSkippedReport> FSkipped;
};

// The institution types a consolidating institution of type `orgType` may
// choose for a report of subtype `subType` (without "По всем типам").
QList<int> OfferedOrgTypes(int orgType, int subType);
