#pragma once
// "Расшифровка ячейки свода по учреждениям": which institutions' stored reports
// make up one consolidated cell, with their values and the sum; leads to the
// data entry window of an institution on that report and cell.

#include "db/FieldRecord.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QTableWidget;
class QToolBar;
class TfrmInputModeLow;
class TfrmTotalMode;

class TfrmTotalRas : public QWidget {
  Q_OBJECT
 public:
  // Owned by the consolidation window, which is disabled while this one is open.
  explicit TfrmTotalRas(TfrmTotalMode* owner);
  ~TfrmTotalRas() override;

  // The explained cell of the consolidated grid (0-based), the consolidated
  // record shown in its row (none outside repeated rows) and the attributes
  // that identify a record.
  void CoordinYch(int col, int row, const std::optional<TFieldMR>& fieldMR, const TFieldAttribEnumArray& groupByCols);
  // The rows of the breakdown (columns ID_FIN, ORGTYPE, ORGCODE, ORGSCH,
  // ORGNAME, VALUE1, ORGTYPESTR); amounts with digit groups when `grouped`.
  // `excluded`: the reports the consolidation leaves out (the same columns
  // and REASON), listed below the rows; the list is hidden when there are none.
  void SetData(const TDataRows& rows, bool grouped, const TDataRows& excluded = TDataRows());
  // Reads the breakdown again from the consolidation window's engine and
  // returns to the institution that was opened for editing.
  void Refresh();

  // "Найти": the next row after the current one whose value in the current
  // column contains the search text. False (the box turns to the warning
  // colour) when there is none.
  bool FindNext();
  // "К вводу": the data entry window of the current row's institution on the
  // consolidation's report, financing type and institution type, at the cell.
  void ToInput();
  // "XLS": the rows into a temporary .xls file, opened with the desktop.
  bool ExportXLS(const QString& fileName = QString());
  // The data entry window opened by "К вводу"; null when none.
  TfrmInputModeLow* InputWindow() const;
  // The sum of the values, as the footer shows it.
  double Total() const { return total_; }
  int RowCount() const;
  // The text of a column (by its field name) in a row, as shown.
  QString Cell(int row, const QString& field) const;
  // The reports left out, as listed: their number and the text of a column
  // (ORGCODE, ORGNAME, ORGTYPESTR, ID_FIN, VALUE1, REASON, DIFFERENCES) in a row.
  int ExcludedCount() const;
  QString ExcludedCell(int row, const QString& field) const;

  QToolBar* tbTotalRas;
  QAction* tlbtnToInput;
  QLineEdit* edtSearch;
  QAction* tlbtnFind;
  QAction* tlbtnShow;
  QMenu* pmShow;
  QAction* pmiShowCode;
  QAction* pmiShowLic;
  QAction* tlbtnXLS;
  QAction* tlbtnClose;
  QTableWidget* dbgTotalRas;
  QLabel* lblTotalRasFooter;
  QLabel* lblTotalRasExcluded;
  QTableWidget* dbgTotalRasExcluded;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ShowChanged(QAction* chosen);
  // Closes the data entry window opened here; false when it stays open.
  bool CloseInput();
  void InputClosedByUser();
  void FillGrid();
  void FillExcluded();
  int Column(const QString& field) const;

  QPointer<TfrmTotalMode> owner_;
  QPointer<TfrmInputModeLow> input_;
  QMetaObject::Connection inputGone_;
  TDataRows rows_;
  TDataRows excluded_;
  bool grouped_ = false;
  double total_ = 0;
  int col_ = -1, row_ = -1;
  std::optional<TFieldMR> fieldMR_;
  TFieldAttribEnumArray groupByCols_;
  bool closing_ = false;     // this window is going: a data entry window closed now changes nothing
  bool ownerStale_ = false;  // a data entry window was opened: the consolidation is read again
  QString editCode_;
  int editType_ = 0;
  qint64 editFin_ = 0;
};
