#pragma once
// The import window ("Импорт", or "Импорт (собственных отчетов)" when an
// institution takes its own reports back from where its superior body
// collects them): choose a resource (the exchange server, the export folder,
// a removable drive), in the own-reports mode a format, then the files by
// institution, and import all checked files or only chosen reports of them.
// Every import ends with the result of each file: the success text only when
// every file was stored, otherwise the failures, and the log.
//
// Pages: 1 resources (or the folder tree in its place), 2 formats, 3 institutions.

#include "exchange/ImportModeLogic.h"

#include <QDialog>

#include "exchange/ui/FolderTree.h"
#include <QList>

#include <memory>

class QAction;
class QFileSystemModel;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolBar;
class QTreeView;
class QTreeWidget;
class TImportControl;

class TfrmImportMode : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmImportMode(QWidget* parent = nullptr);
  ~TfrmImportMode() override;

  // Called before showing: selfMode the own-reports mode, lastOtch goes on to
  // the new reports on the exchange server at once.
  void InitImportMode(bool selfMode, bool lastOtch);

  bool FImportSelf = false;
  bool StepImportServer = false;
  QString Code_;
  int FPageNumber = 0;
  double Progress = 0;
  double PredProgress = 0;

  // Components, by their names.
  QToolBar* tbImportMode;
  QAction* tlbtnImportModePrev;
  QAction* tlbtnImportModeNext;
  QAction* tlbtnImportModeExecute;
  QAction* tlbtnImportFolder;
  QAction* tlbtnImportNewFolder;
  QAction* tlbtnImportVybor;
  QAction* tlbtnImportCancel;
  QAction* tlbtnImportPeriod;
  QAction* tlbtnImportShowLastReports;
  QMenu* pmImportMode;
  QAction* miImportModeExecuteAll;
  QAction* miImportModeExecuteSelected;
  QMenu* pmImportPeriod;
  QAction* miImportNowPeriod;
  QAction* miImportAllPeriod;
  QMenu* pmShowLastReports;
  QAction* miImportAllReports;
  QAction* miImportLastReports;
  QLabel* pnlImportMode;
  QTreeWidget* lvImportModeOrg;
  QTreeWidget* lvImportModeResources;
  QTreeWidget* lvImportModeFormats;
  QTreeView* tvImportFolders = nullptr;  // made on first use

  // Commands (also reachable from tests).
  void Next();
  void Prev();
  void ExecuteAll();
  void ExecuteSelected();
  void ShowFolders();
  void NewFolder();
  void ChooseFolder();
  void CancelFolder();
  void ShowNew(bool onlyNew);
  void ShowPeriods(bool allPeriods);
  void RefreshResources();

  TImportControl* Engine() const { return engine_.get(); }
  const QList<TImportRow>& Rows() const { return rows_; }
  // The outcome of the last import (empty before one).
  const TImportOutcome& LastOutcome() const { return outcome_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Start();
  void ShowPage(int page);
  void ShowButtons(std::initializer_list<QAction*> visible);
  void ResourceSelected();
  int ResourceRow() const;
  QString ResourcePath() const;
  // Lists the files of the chosen resource and shows the institutions; false
  // (with the message shown) when there is nothing to show.
  bool LoadList();
  void FillRows();
  void Import(const QStringList& selectedReports);
  QString Caption() const;

  std::unique_ptr<TImportControl> engine_;
  QList<TImportRow> rows_;
  TImportOutcome outcome_;
  QString ownCode_;
  QStackedWidget* pages_;
  TFolderTree folderTree_;
  bool started_ = false;
};

// Creates the import window, initialises it, shows it modally and frees it.
void OpenImportWindow(QWidget* parent, bool selfMode, bool lastOtch);
