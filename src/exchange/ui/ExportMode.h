#pragma once
// The export window ("Экспорт"): choose institutions (unless one is given),
// a resource (the exchange server, the export folder, a removable drive), a
// folder and a format, then let the export engine write the files.
//
// Pages: 1 institutions, 2 resources (or the folder tree in its place), 3
// formats. The outside receivers' formats are offered for one institution and
// a folder or drive; before a treasury export the month's earlier treasury
// files in the folder are named and the user gives them up or stops.

#include "exchange/ExchangeContext.h"

#include <QDialog>

#include "exchange/ui/FolderTree.h"
#include <QStringList>

#include <memory>

class QAction;
class QFileSystemModel;
class QLabel;
class QStackedWidget;
class QTimer;
class QToolBar;
class QTreeView;
class QTreeWidget;
class TExportControl;

class TfrmExportMode : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmExportMode(QWidget* parent = nullptr);
  ~TfrmExportMode() override;

  // Set before showing: the institution whose reports are exported (the
  // institutions page is skipped), and the month (invalid: the session's).
  qint64 FOrganizationId = -1;
  QDate FPeriod;
  int FPageNumber = 0;

  // Components, by their names.
  QToolBar* tbExportMode;
  QAction* tlbtnExportModePrev;
  QAction* tlbtnExportModeNext;
  QAction* tlbtnExportModeExecute;
  QAction* tlbtnExportFolder;
  QAction* tlbtnExportNewFolder;
  QAction* tlbtnExportVybor;
  QAction* tlbtnExportCancel;
  QLabel* pnlExportMode;
  QTreeWidget* lvExportModeOrg;
  QTreeWidget* lvExportModeResources;
  QTreeWidget* lvExportModeFormats;
  QTreeView* tvExportFolders = nullptr;  // made on first use

  // Commands (also reachable from tests).
  void Next();
  void Prev();
  void Execute();
  void ShowFolders();
  void NewFolder();
  void ChooseFolder();
  void CancelFolder();
  // The resource list again (after a drive came or went).
  void RefreshResources();
  TExportControl* Engine() const { return engine_.get(); }

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ShowPage(int page);
  void ResourceSelected();
  void SetAllChecked(bool checked);
  int CheckedCount() const;
  QString ResourcePath() const;
  // Shows the tool bar buttons named, hides the others.
  void ShowButtons(std::initializer_list<QAction*> visible);

  std::unique_ptr<TExportControl> engine_;
  QStackedWidget* pages_;
  TFolderTree folderTree_;
  QTimer* drives_;
  QStringList mounts_;
  bool started_ = false;
};
