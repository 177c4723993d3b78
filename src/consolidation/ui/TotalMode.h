#pragma once
// The consolidation window ("Свод ..."): the reports of a consolidating
// institution for a period, the consolidated figures of the chosen report in a
// read-only grid with its financing-type, institution-type and account
// choices, saving the consolidation as the institution's own reports, writing
// it to .xls, and the breakdown of a cell by institution.

#include "consolidation/TotalControl.h"
#include "report/ui/ReportWindow.h"
#include "xls/Grid.h"

#include <QDate>
#include <QPointer>

#include <memory>

class TfrmTotalRas;

class TfrmTotalMode : public TReportWindow {
  Q_OBJECT
 public:
  explicit TfrmTotalMode(QWidget* parent = nullptr);
  ~TfrmTotalMode() override;

  // Creates the engine for the institution (-1: the session's) and the period
  // and opens the remembered report, financing type and institution type.
  // False, with the engine's message shown, for an institution that cannot
  // consolidate: the window is then of no use and its caller closes it.
  bool StartTotalController(qint64 organizationId, const QDate& period);
  // Rebuilds the engine on the same institution and period (figures stored
  // meanwhile are read again), keeping the report, sheet and institution type.
  void Refresh();
  TTotalControl* Engine() const { return engine_.get(); }
  // Watches the engine's life: nothing but the window holds it, so it goes
  // when the window goes (or when Refresh replaces it).
  std::weak_ptr<const TTotalControl> EngineLifetime() const { return engine_; }
  // The breakdown window open now; null when none.
  TfrmTotalRas* RasWindow() const;

  // Commands (also reachable from tests).
  void Print();
  // The save question: Yes stores every report, No the open one (refused in
  // the "по всем" state), Cancel nothing. Reports of the institution's own
  // that the consolidation would replace are listed first ("Заменить" /
  // "Оставить"); reports skipped (kept, or accepted) are named afterwards.
  void Save();
  // Writes the grid as a new sheet of an .xls file; `fileName` empty asks for one.
  bool ExportXLS(const QString& fileName = QString());
  // The breakdown of the consolidated cell at (row, col) by institution.
  void DecodeCell(int row, int col);
  // "Расшифровка": the breakdown of the grid's current cell.
  void DecodeCurrentCell();
  // The breakdown window's title for the cell at (row, col): the form, the
  // line and graph, the financing type ("... : 0503737, стр. 210, гр. 9, КФО 4").
  QString DecodeCaption(int row, int col) const;
  // The reports as the list shows them: code first, then the whole name.
  QStringList ReportTitles() const;
  // The sheet name "Запись в XLS" gives the open report (at most 31 characters).
  QString XlsSheetName() const;

  QToolBar* tbTotalMode;
  QAction* tlbtnTotalModePrint;
  QAction* tlbtnTotalModeSave;
  QAction* tlbtnTotalModeDecode;  // "Расшифровка" of the current cell
  QAction* tlbtnTotalModeOther;
  QAction* tlbtnTotalModeClose;
  QMenu* pmOther;
  QAction* pmiExportXLS;
  QMenu* pmGrid;         // the grid's context menu
  QAction* pmiDecode;    // "Расшифровка ячейки по учреждениям"
  QGroupBox* gbTotalModeReportSelector;
  QListWidget* lbTotalModeReportSelector;
  TGridView* asgTotalModeReportEditor;
  QLabel* lblTotalModeGridError;
  TGrid asgShadow;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void CreateComponents();
  // Opens the engine's current report and rebuilds the lists; the institution
  // type `orgType` and sheet `sheet` are chosen when the lists offer them.
  bool OpenReport(int sheet, int orgType);
  void ShowParams();
  void ReportListClicked(int index) override;
  void ParamsChanged() override;
  void ShowError(const QString& text);
  TReportEngine* ReportEngine() const override { return engine_.get(); }
  void Redraw() override;
  // The status line names the reports left out that differ from the sum below them.
  void ShowDifferences();
  int ChosenOrgType() const;

  std::unique_ptr<TGrid> grid_;
  std::shared_ptr<TTotalControl> engine_;
  QPointer<TfrmTotalRas> ras_;
  qint64 FOrganizationId = -1;
  QDate FPeriod;
  bool closing_ = false;
};
