#pragma once
// The report management window ("Управление отчетами"): the stored report
// headers, narrowed by the filter row, changed through the report header
// dialog and deleted with their values. In modes 1 and 2 it covers the
// session institution and those below it only.

#include "db/DBManager.h"

#include <QDialog>

class QAction;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class QWidget;
class TDataSetModel;
class TIBDataSet;

class TfrmOtchManager : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmOtchManager(QWidget* parent = nullptr);

  // Loads the list and shows the window modally; the main window's entry.
  int Execute();
  // Reloads the list with the current filter; the list stays as it was (and
  // the data module's text is shown) when loading fails.
  bool RefreshHeadList();
  // "По введенным значениям" (and Enter in a filter cell): shows the filter
  // row and applies its cells. An unreadable cell gets a message and the list
  // and the filter stay as they were.
  bool ApplyFilter();
  // "Все отчеты": clears the filter cells, hides the filter row, shows every row.
  void ShowAllReports();
  // "Удаление": asks, then removes the current row's header with its values.
  void DeleteCurrent();
  // "Изменение": the report header dialog on the current row.
  void ChangeCurrent();
  // "Найти": the next row whose current column holds the search text.
  void FindNext();

  // The list's data set (the rows shown, in order).
  TIBDataSet* DataSet() const { return list_; }

  QPushButton* btnChange;
  QPushButton* btnDelete;
  QToolButton* btnFilter;
  QAction* actAllReports;
  QAction* actByValues;
  QLineEdit* edtSearch;
  QPushButton* btnFind;
  QPushButton* btnClose;
  QWidget* pnlFilter;  // the filter row under the titles
  QLineEdit* edtFilterPeriod;
  QLineEdit* edtFilterOrgName;
  QLineEdit* edtFilterReport;
  QLineEdit* edtFilterFin;
  QTableView* dbgHeaders;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void CreateComponents();
  void PlaceFilterCells();
  // The current row's value of `field`; null when the list is empty.
  QVariant CurrentValue(const QString& field) const;
  bool GotoHead(qint64 headId);

  QList<TdmDB::THeaderCondition> FConditions;  // the applied filter, empty for none
  TIBDataSet* list_ = nullptr;
  TDataSetModel* model_ = nullptr;
  TBookmark findMark_ = kNoBookmark;
};
