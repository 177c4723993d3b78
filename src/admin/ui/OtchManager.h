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

  // The list's data set: the rows read so far, in order. A long list is read
  // in parts of TdmDB::kHeaderListBatch rows as the grid scrolls.
  TIBDataSet* DataSet() const { return list_; }
  // The number of headers in the whole list, read or not.
  int HeaderCount() const { return int(keys_.size()); }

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
  // Selects the header, reading the list on to it; false when it is not in the list.
  bool GotoHead(qint64 headId);
  // Whether ids of the list remain whose rows are not read yet.
  bool HasMoreRows() const;
  // Reads the next part of the list's rows; false when none is left or reading failed (said).
  bool FetchRows();
  // Keeps keys_ in step with the rows read for keys_[from...].
  void DropMissing(int from, const TDataRows& rows);
  bool FindRow(const QString& field, const QString& text);

  QList<TdmDB::THeaderCondition> FConditions;  // the applied filter, empty for none
  TIBDataSet* list_ = nullptr;
  TDataSetModel* model_ = nullptr;
  TBookmark findMark_ = kNoBookmark;
  QList<qint64> keys_;  // the header ids of the whole list, in its order
};
