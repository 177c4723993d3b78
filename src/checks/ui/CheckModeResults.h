#pragma once
// The results list of the checks ("Контроль"): the violated checks of the
// report set and period, filters by result type and by period comparison, a
// re-run, printing, and "К вводу", which leads to a check side's report, sheet
// and cells in the data entry window. The window belongs to the data entry
// window; at most one is open (CurrentCheckResultsWindow).

#include "xls/Grid.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QTableView;
class QToolBar;
class TCheckControl;
class TCheckResultsModel;
class TIBDataSet;
class TfrmInputModeLow;
struct TCheckField;

class TfrmCheckModeResults : public QWidget {
  Q_OBJECT
 public:
  // A window of its own, owned by `input` (it goes when the data entry window goes).
  explicit TfrmCheckModeResults(TfrmInputModeLow* input);
  ~TfrmCheckModeResults() override;

  TfrmInputModeLow* Input() const;

  // The ID of the result row from which the user last went to the data entry
  // window; 0 when none.
  qint64 nSaved = 0;

  QToolBar* tbCheckModeResults;
  QAction* tlbtnRecheck;   // "Повторная проверка"
  QAction* tlbtnToInput;   // "К вводу"
  QAction* tlbtnPrint;     // "Печать"
  QAction* tlbtnFilter;    // "Фильтр"
  QAction* tlbtnClose;     // "Закрыть"
  QMenu* pmFilter;
  QAction* miAllTypes;     // "Все типы"
  QAction* miErrors;       // "Ошибки"
  QAction* miWarnings;     // "Предупреждения"
  QAction* miAllPeriods;   // "Все периоды"
  QAction* miCurrentPeriod;  // "Текущий период"
  QAction* miYearStart;    // "На начало года"
  QAction* miPrevYearEnd;  // "На конец пред. года"
  QTableView* dbgCheckModeResults;
  QLabel* lblInformation;  // the current row's INFORMATION
  QLabel* lblCheckParts;   // what the current row's sides are made of, as the last run saw them

  // Showing (also the refresh of the data entry window's "Контроль"): the
  // results read again, the window placed beside the main window, the type
  // filter applied again, the cursor back on row nSaved.
  void FormShow();
  // The filter of the menu's checked items.
  void ApplyFilter();
  // "Повторная проверка".
  void Recheck();
  // "К вводу" (also a double click on a row).
  void ToInput();
  // "Печать".
  void Print();

  // The grid's column of a result field (hidden columns count); -1 when none.
  static int ColumnOf(const QString& field);
  // Rows listed now, and the value of a result field in one of them.
  int RowCount() const;
  QVariant Value(int row, const QString& field) const;
  // The grid and the header line that "Печать" prints.
  TGrid PrintGrid() const;
  QString PrintHeaderText() const;
  // What a result's sides are made of (reports, sheets, operands and their
  // values), as the bottom line shows it; empty without a result of the last run.
  static QString PartsText(const TCheckField& check);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void CreateComponents();
  // Reads the results into the grid; true when there are none.
  bool LoadResults();
  void PlaceNearMainWindow();
  void RowChanged();
  void FitColumns();
  void FilterOff();
  // The current row: its ID, the column the cursor is in.
  int CurrentRow() const;
  void GoToId(qint64 id);
  // Leaves for the data entry window: the results are minimised.
  void FocusInput();
  TIBDataSet* DataSet() const;
  TCheckControl* Engine() const;

  QPointer<TfrmInputModeLow> input_;
  TCheckResultsModel* model_;
  TIBDataSet* results_;  // the violations of the last run, the window's own list
};

// The one open results window; null when none is open.
extern QPointer<TfrmCheckModeResults> CurrentCheckResultsWindow;

// Opens the results window of `input` (a new one, published as
// CurrentCheckResultsWindow) in the normal state, not modal.
TfrmCheckModeResults* ShowCheckResultsWindow(TfrmInputModeLow& input);
