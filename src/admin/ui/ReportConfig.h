#pragma once
// "Конфигурация отчетов": the catalog of report forms, the report sets with
// their members, and the versions of each form. The window browses rows of its
// own; every change goes through the data module.

#include "db/DataSet.h"

#include <QDialog>
#include <QHash>

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class TDataSetModel;
class TfrmReportConfigElementDialog;
class TfrmReportVersionDialog;

class TfrmReportConfig : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmReportConfig(QWidget* parent = nullptr);

  // Shows the window modally on its first page, positions forgotten.
  int Execute();
  // What `Execute` does before showing (tests show the window themselves).
  void Prepare();

  // Which grid of the sets and versions pages was clicked last: 0 report sets,
  // 1 all reports on the sets page, 2 reports of the selected set, 3 reports on
  // the versions page, 4 versions of the selected report.
  quint8 FLastSelected = 0;

  QPushButton* btnAdd;
  QPushButton* btnDel;
  QPushButton* btnMod;
  QPushButton* btnInclude;
  QPushButton* btnExclude;
  QLineEdit* edtSearch;
  QPushButton* btnFind;
  QPushButton* btnClose;
  QTabWidget* pcMain;
  QTableView* dbgReports;         // "Все отчеты"
  QTableView* dbgSets;            // "Наборы отчетов"
  QTableView* dbgSetAllReports;   // all reports on the sets page
  QTableView* dbgSetReports;      // reports of the selected set
  QTableView* dbgVerReports;      // reports on the versions page
  QTableView* dbgVersions;        // versions of the selected report
  TfrmReportConfigElementDialog* ElementDialog;
  TfrmReportVersionDialog* VersionDialog;

  void RefreshPage();
  void Add();
  void Remove();
  void Modify();
  void Include();
  void Exclude();
  void Find();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TGrid {
    QTableView* view = nullptr;
    TIBDataSet* data = nullptr;
    TDataSetModel* model = nullptr;
    TBookmark findMark = kNoBookmark;
  };
  TGrid& Grid(QTableView* view);
  QTableView* MakeGrid(const char* name, const QStringList& fields, const QStringList& titles, const QString& current);
  // Loads rows into a grid and puts the cursor back on the remembered id.
  void Load(QTableView* view, const TDataRows& rows);
  void Fix(QTableView* view);
  qint64 CurrentId(QTableView* view) const;
  QVariant CurrentValue(QTableView* view, const QString& field) const;
  void ReloadSetReports();
  void ReloadVersions();
  void ResetPositions();
  void PageChanged();
  QTableView* SearchGrid() const;

  QHash<QTableView*, TGrid> grids_;
  QHash<QTableView*, qint64> fixed_;  // remembered position of each grid, by row id
  bool loading_ = false;
};
