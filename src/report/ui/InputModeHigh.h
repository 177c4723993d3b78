#pragma once
// The report acceptance window ("Ввод (прием отчетов)"): the institutions of
// the session's period with the dates of their reports and what became of
// them; from it reports are opened, accepted, deleted, exported and imported.

#include <QDate>
#include <QPointer>
#include <QWidget>

#include "report/ui/InputModeLow.h"

#include <functional>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolBar;
class QToolButton;
class TAcceptListModel;
class TIBDataSet;

// The import window, installed by the program (the window is built above this
// layer): `selfMode` imports the session institution's own reports, `lastOtch`
// only the newest reports on the exchange server. Without it "Импорт" does nothing.
using TImportWindowCommand = std::function<void(QWidget* parent, bool selfMode, bool lastOtch)>;
TImportWindowCommand& ImportWindowCommand();
// Shows the check results of an institution for a period; called on a double
// click on a control state. Installed by the check windows.
using TCheckRunsCommand = std::function<void(QWidget* parent, qint64 orgId, const QDate& period)>;
TCheckRunsCommand& CheckRunsCommand();

// Whether the session's user works on the reports of institution `orgId` in
// the acceptance window and the dialogs opened from it: the administrator
// (mode 0) on every institution, everyone else on the session institution's
// subtree (itself and every institution below it).
bool InSessionScope(qint64 orgId);
// The same, refusing with an error dialog that names both institutions.
bool CheckSessionScope(qint64 orgId);

class TfrmInputModeHigh : public QWidget {
  Q_OBJECT
 public:
  // States of an institution in the list (the STATE column of the data set).
  enum TState { NotSent = 0, Sent = 1, Checked = 2, Accepted = 3 };
  // The filter menu's items. CheckErrors shows the rows of state Checked; the
  // last three one state each (the start page opens the list with them).
  enum TFilterKind { AllReports = 0, NotAccepted = 1, CheckErrors = 2, NotSentOnly = 3, SentOnly = 4, AcceptedOnly = 5 };

  explicit TfrmInputModeHigh(QWidget* parent = nullptr);
  ~TfrmInputModeHigh() override;

  // Re-reads the list for the session's period; the cursor stays on the
  // institution it stood on (the first row when it is gone).
  void RefreshOrgList();
  // Re-reads the list and moves to the institution `orgId` (when listed).
  void RefreshAndLocate(qint64 orgId);

  // Commands (tool bar, grid keys; also reachable from tests).
  void Add();        // "Создание"
  void Modify();     // "Изменение"
  void Remove();     // "Удаление"
  void Accept();     // "Принять"
  void Export();     // "Экспорт"
  void Import();     // "Импорт"
  void Find();       // "Найти"
  // Shows the rows the filter accepts; the bar above the grid names the filter
  // and its "Показать все" returns to every row (AllReports hides the bar).
  void SetFilterKind(TFilterKind kind);
  TFilterKind FilterKind() const { return filter_; }
  // The filter that shows only the rows of `state` (a TState); AllReports for another value.
  static TFilterKind FilterForState(int state);

  // The state text of the current row's institution, and the summary line.
  static QString StateText(int state, const QDateTime& sent, const QDateTime& accepted, int errors, int warnings);
  QString SummaryText() const;
  // The question of "Принять" for the current row: the institution and the
  // period, and for a report whose checks found errors their counts.
  QString AcceptQuestion() const;
  // The data set the grid shows (the data module's "Alter3").
  TIBDataSet* DataSet() const;
  // The data entry window opened from here, while it is open.
  TfrmInputModeLow* InputWindow() const { return input_; }

  // Components, by their names.
  QToolBar* tbInputModeHigh;
  QAction* tlbtnInputModeHighAdd;
  QAction* tlbtnInputModeHighRem;
  QAction* tlbtnInputModeHighMod;
  QAction* tlbtnInputModeHighFilter;
  QAction* tlbtnInputModeHighAccept;
  QAction* tlbtnInputModeHighExport;
  QAction* tlbtnInputModeHighImport;
  QLineEdit* edtSearch;
  QAction* tlbtnInputModeHighFind;
  QAction* tlbtnInputModeHighClose;
  QMenu* pmInputModeHighFilter;
  QAction* miAllReports;
  QAction* miNotAccepted;
  QAction* miCheckErrors;
  QAction* miNotSent;
  QAction* miSent;
  QAction* miAccepted;
  // The bar of an active filter: what it shows, and the button that clears it.
  QWidget* pnlInputModeHighFilter;
  QLabel* lblInputModeHighFilter;
  QPushButton* btnInputModeHighFilterClear;
  QTableView* dbgInputModeHigh;
  QLabel* lblInputModeHighSummary;

 Q_SIGNALS:
  // The session's sub-mode changed (shown: 0, closed: 255).
  void SubModeChanged();
  // The main window's look-up of new reports on the server should run now
  // (its timer restarted with this interval, in milliseconds).
  void RestartOtchTimer(int intervalMs);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void CreateComponents();
  void OpenInput(qint64 orgId);
  void SyncViewToDataSet();
  void SyncDataSetToView();
  void ApplyFilter();
  void UpdateSummary();
  void CellDoubleClicked(const QModelIndex& index);
  bool CheckPassword(const QString& message);
  // Moves to the next row whose shown text in `column` contains `text` (a
  // column worked out from the row, not stored in the data set), with
  // TdmDB::FindNext's rules for where the search starts.
  bool FindShown(int column, const QString& text);
  bool CurrentRowSent() const;
  qint64 CurrentOrgId() const;
  QWidget* ImportButton() const;

  // The acceptance list this window shows (its own rows) and the row a
  // refresh comes back to when the institution is no longer in it.
  TIBDataSet* list_ = nullptr;
  int fixed_ = -1;
  TAcceptListModel* model_ = nullptr;
  QActionGroup* filterGroup_ = nullptr;
  TFilterKind filter_ = AllReports;
  QPointer<TfrmInputModeLow> input_;
  int bookmark_ = -1;
  bool syncing_ = false;
};
