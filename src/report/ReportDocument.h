#pragma once
// The open report of a work window, shared by the data entry engine
// (TInputControl: the institution's own values) and the consolidation engine
// (TTotalControl: the sums below it): the reports of the work's set for the
// institution, the current report, sheet and institution type, the template
// read through one loader, its constant cells, the editing grid, the shadow grid
// and the model, the account filter and the window caption.
//
// QtCore only. An engine composes one document and differs from the other only
// in where the figures come from and what it allows. An opening is read into a
// TReportDraft and replaces the open report with Commit() only when everything
// was read, so a failed opening leaves the open report, with its edits, as it was.

#include "db/DBEntity.h"
#include "report/ReportModel.h"
#include "report/Template.h"
#include "report/WorkContext.h"
#include "xls/Grid.h"

#include <QString>
#include <QStringList>

#include <memory>

class TdmDB;

struct TOpenReport;

// What an opening reads before it replaces the open report.
struct TReportDraft {
  int ReportIndex = 0;  // in the report list
  int SheetIndex = 0;   // asked for
  int OrgType = 0;      // asked for; 0: every institution type
  qint64 ReportId = -1;
  bool MultiRow = false;
  std::unique_ptr<TReportModel> Model = std::make_unique<TReportModel>();
  TGrid Grid, Shadow;
  TTemplateInfo Info;
  TRekvArray Rekv;
  // The state the draft leaves once committed: the template's sheet and
  // financing type, the institution type asked for.
  TOpenReport Opened() const;
};

// The open report, committed as one value.
struct TOpenReport {
  int ReportIndex = 0;
  qint64 ReportId = -1;  // -1: none is open
  QString FileName;      // of the template
  QString ReportVer;
  QStringList SheetNames;  // of the template; empty for a template of one sheet ("-1")
  int SheetIndex = 0;      // past the last sheet: every financing type
  QString FinCode;         // "0": every financing type
  qint64 FinId = 0;        // 0: every financing type
  int ActiveSheet = 0;
  int FieldIndex = 0;      // first static input field's number - 1
  int OrgType = 0;         // 0: every institution type
  TRekvArray Rekv;
};

class TReportDocument {
 public:
  // `db` (not owned) answers every query and must outlive the document; the
  // grids are the window's and are replaced at every opening. Reads the
  // institution's name and type; the report list is read by RefreshReports().
  TReportDocument(TdmDB& db, TGrid& grid, TGrid& shadowGrid, const TWorkContext& context, qint64 organizationId);
  TReportDocument(const TReportDocument&) = delete;
  TReportDocument& operator=(const TReportDocument&) = delete;

  TdmDB& Db() const { return FDb; }
  const TWorkContext& Context() const { return FContext; }
  qint64 OrganizationId() const { return FOrganizationId; }
  const QString& Organization() const { return FOrganization; }
  // ORGTYPE of the institution in the catalog (0 for a superior body).
  int OrganizationType() const { return FOrganizationType; }

  // "<mode> - <institution>", or the busy caption "<mode> --- Подождите! Идет
  // обработка данных..."; successive calls without noToggle alternate between the two.
  QString Caption(const QString& mode, bool noToggle);

  // --- the list of reports ----------------------------------------------------
  // The reports of the context's set and period offered to the institution's
  // type (`forConsolidation`: those that are consolidated); the index is kept
  // within the list.
  void RefreshReports(bool forConsolidation);
  const TCatalogEntityList& ReportList() const { return FReportList; }
  QStringList ReportNames() const;
  int ReportIndex() const { return FReportIndex; }
  void SetReportIndex(int index) { FReportIndex = index; }
  // CatElSubType of the report at ReportIndex() (0 when the list is empty).
  int ReportSubType() const;
  // The open report keeps its values in rows of groups (CatElType 1).
  bool MultiRow() const;
  // Where the open report stands in the list; -1 when none is open or it left the list.
  int OpenListIndex() const { return int(FReportList.GetItemIndexById(FOpen.ReportId)); }

  // --- opening ------------------------------------------------------------------
  // The loader of this work's templates: the financing types of the catalog,
  // the session's colours of computed cells, the float format.
  TTemplateLoader Loader() const;
  // "%.2n" with the thousand separator, else "%.2f".
  QString FloatFormat() const;
  // Starts an opening of the report at `reportIndex` (kept within the list) on
  // sheet `sheet`: the template read into a new model and grids. False with
  // *error: "Нет отчетов для выбранного периода!", "Файл с шаблоном не найден!",
  // the reader's or template's message, or, for a sheet of a financing type the
  // catalog does not know, the message about it ending with `unknownFinAdvice`.
  bool BeginOpening(int reportIndex, int sheet, TReportDraft* draft, QString* error,
                    const QString& unknownFinAdvice) const;
  // The constant cells of the draft and the requisites of its stored report (or
  // the institution's) for the financing and institution type shown.
  void ReadConst(TReportDraft& draft, qint64 finId, const QString& finCode, int orgType) const;
  // The draft replaces the open report: grids, model and the state `open`.
  void Commit(TReportDraft&& draft, const TOpenReport& open);
  // No report is open any more (the grids stay as they are).
  void Forget() { FOpen.ReportId = -1; }
  // The sheet and institution type the first opening starts from.
  void StartWith(int sheet, int orgType) {
    FOpen.SheetIndex = sheet;
    FOpen.OrgType = orgType;
  }
  const TOpenReport& Open() const { return FOpen; }
  bool ReportOpened() const { return FOpen.ReportId != -1; }

  // --- grids and model ------------------------------------------------------------
  TGrid& Grid() const { return *FGrid; }
  TGrid& ShadowGrid() const { return *FShadowGrid; }
  // The model of the open report (an empty one before the first opening).
  TReportModel& Model() const { return *FModel; }
  // The holder itself, for the engines' editing code.
  std::unique_ptr<TReportModel>& ModelHolder() { return FModel; }
  // Recalculates the static computed cells until nothing changes; cells whose
  // formulas refer to each other in a circle go to *circular, and the message
  // naming them is returned (empty when there are none).
  QString RecalcAutoFields(QStringList* circular);

  // --- account filter of the window: index 0 is "все" ----------------------------
  int AccIndex() const { return FAccIndex; }
  const QString& AccText() const { return FAccText; }
  void SetAccount(int index, const QString& text) {
    FAccIndex = index;
    FAccText = text;
  }
  // The record's debit account starts with the chosen account (its trailing
  // zeros left out); every record with "все".
  bool AccountVisible(const TFieldMR& record) const;

 private:
  TdmDB& FDb;
  TWorkContext FContext;
  TGrid* FGrid;
  TGrid* FShadowGrid;
  std::unique_ptr<TReportModel> FModel;
  qint64 FOrganizationId = -1;
  QString FOrganization;
  int FOrganizationType = 0;
  bool FNormalState = false;
  TCatalogEntityList FReportList;
  int FReportIndex = 0;
  TOpenReport FOpen;
  int FAccIndex = 0;
  QString FAccText;
};

// What the editing and the consolidation engine show alike of the document
// they hold: its work, its report list and the state of the open report. The
// engines derive from it and differ in where figures come from and what they allow.
class TReportEngine {
 public:
  TReportEngine(const TReportEngine&) = delete;
  TReportEngine& operator=(const TReportEngine&) = delete;

  virtual ~TReportEngine() = default;

  QString GetLastError() const { return FLastError; }
  void ClearLastError() { FLastError.clear(); }
  // "<mode> - <institution>" or the busy caption; successive calls without
  // noToggle alternate between the two.
  virtual QString GetWindowCaption(bool noToggle = false) = 0;
  // Sets the account filter of the window (index 0 is "все") and redraws.
  virtual void SetAccountFilter(int index, const QString& text) = 0;
  const TWorkContext& Context() const { return FDoc.Context(); }
  TdmDB& Db() const { return FDb; }

  // --- the list of reports ----------------------------------------------------
  const TCatalogEntityList& ReportList() const { return FDoc.ReportList(); }
  QStringList ReportNames() const { return FDoc.ReportNames(); }
  int ReportIndex() const { return FDoc.ReportIndex(); }
  void SetReportIndex(int index) { FDoc.SetReportIndex(index); }
  // CatElSubType of the report at ReportIndex() (0 when the list is empty).
  int ReportSubType() const { return FDoc.ReportSubType(); }
  bool ReportOpened() const { return FDoc.ReportOpened(); }
  // The account filter of the window: index 0 is "все".
  int AccIndex() const { return FDoc.AccIndex(); }

  // --- state --------------------------------------------------------------------
  qint64 OrganizationId() const { return FDoc.OrganizationId(); }
  const QString& Organization() const { return FDoc.Organization(); }
  int OrganizationType() const { return FDoc.OrganizationType(); }
  const QDate& Period() const { return FDoc.Context().Period; }
  qint64 ReportId() const { return FDoc.Open().ReportId; }
  const QString& ReportVer() const { return FDoc.Open().ReportVer; }
  const QString& FileName() const { return FDoc.Open().FileName; }
  int SheetIndex() const { return FDoc.Open().SheetIndex; }
  const QStringList& SheetNames() const { return FDoc.Open().SheetNames; }
  const QString& FinCode() const { return FDoc.Open().FinCode; }
  qint64 FinId() const { return FDoc.Open().FinId; }
  int OrgType() const { return FDoc.Open().OrgType; }
  const TRekvArray& Rekv() const { return FDoc.Open().Rekv; }
  TGrid& Grid() { return FDoc.Grid(); }
  TGrid& ShadowGrid() { return FDoc.ShadowGrid(); }
  // The model of the open report (an empty one before the first open).
  TReportModel& Model() { return FDoc.Model(); }
  const TReportModel& Model() const { return FDoc.Model(); }
  bool MultiRow() const { return FDoc.MultiRow(); }

 protected:
  TReportEngine(TdmDB& db, TGrid& grid, TGrid& shadowGrid, const TWorkContext& context, qint64 organizationId)
      : FDb(db), FDoc(db, grid, shadowGrid, context, organizationId) {}
  // Aims an opening at the report at ReportIndex(), on `sheet` and institution type `orgType`.
  void Aim(TReportDraft& o, int sheet, int orgType) const {
    o.ReportIndex = ReportIndex();
    o.SheetIndex = sheet;
    o.OrgType = orgType;
  }

  TdmDB& FDb;
  TReportDocument FDoc;
  mutable QString FLastError;
};
