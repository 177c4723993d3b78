#pragma once
// The main window: a multiple-document frame whose menus and tool bar start
// every kind of work and whose status bar shows the institution, report set and
// period. It runs the start-up sequence on its first show and owns the orderly
// end of the program.

#include <QEvent>
#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include "report/ui/InputModeHigh.h"
#include "util/ui/WorkHost.h"

#include <exception>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class QToolButton;
class TfrmSplash;
class TStartPage;
class TfrmMain;
class THTTPManager;
class TThreadedTimer;


// The program's private window messages, as Qt custom events.
enum TPrivateMessage : int {
  WM_STARTUP = 1119,
  WM_PRGVERSION = 1120,
  WM_WHATSNEW = 1121,
  WM_CHILDPLACE = 1122,
  WM_RESTOREAPP = 1123,
  WM_NEWREPORTS = 1124,
};

class TfrmMain : public QMainWindow, public TWorkHost {
  Q_OBJECT
 public:
  // TWorkHost: the frame's work area, the frame itself, SwitchSubMode.
  QMdiArea* WorkArea() override { return mdiArea; }
  QWidget* HostWidget() override { return this; }
  void SubModeChanged() override { SwitchSubMode(); }

  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The program's orderly end; runs at most once.
  void CloseActions();
  // Brings the window to the front (a second start of the program asked for it).
  void RestoreApp();
  // An exception that escaped an event handler (installed into the application
  // object at creation): shows its message and, unless it is a conversion or
  // range error, asks whether to close the program. Closing goes the orderly
  // way, so open reports are still offered for saving; "no" goes on working
  // with every window as it was.
  void AppException(const std::exception_ptr& error);
  // Applies the session's mode (0-2; other values leave the commands as they
  // are) to the caption, the status bar and the commands.
  void SwitchMode();
  // Applies the session's sub-mode, set by the work windows as they open (0, 1)
  // and close (-1): a work window open disables the commands that must not run
  // beside it. Other values change nothing.
  void SwitchSubMode();
  // Commands (also reachable from tests).
  void ChangeUser();
  void OpenInput();
  // "Экспорт": the user's stored password is checked first, then the export
  // window (modal).
  void OpenExport();
  // "Импорт" (with the newest reports on the server when the balloon was shown)
  // and "Импорт собственных отчетов": the password check, then the import window.
  void OpenImport();
  void OpenImportSelf();
  // The acceptance window, while it is open.
  TfrmInputModeHigh* Acceptance() const { return acceptance_; }
  // The start page behind the work windows (refreshed when the user, the
  // period or the report set changes and when a work window closes).
  TStartPage* StartPage() const { return startPage_; }
  // The start page's links: the acceptance list filtered to a state
  // (TfrmInputModeHigh::TState), and the data entry window on a report of the
  // session's institution.
  void OpenAcceptanceFiltered(int state);
  void OpenForm(qint64 reportId);
  // "Сводный отчет": the consolidation parameters, then the consolidation window
  // (ReportTotalCommand).
  void OpenReportTotal();
  // "Главная настройка": other open windows are closed first (after asking;
  // a work window whose report cannot be saved cancels the command); on OK
  // the session takes the new institution, report set and period, and the
  // status bar and the next work window show them.
  void OpenMainSetting();
  // "Разное"; on OK the session takes the other settings again
  // (ApplyOtherSettings). A new database path agreed to there ends the program
  // in order once the window is gone.
  void OpenOthers();
  // Re-reads the other settings into the session after "Разное" and restarts
  // the look for new reports with the new period.
  void ApplyOtherSettings();
  // The look for new reports on the exchange server (modes 0 and 2 with a
  // non-zero UpdateOtchInterval): the first look half a second after the start,
  // then every UpdateOtchInterval minutes; a find shows the balloon on
  // "Импорт". It never asks for a password: it uses the server session of the
  // process, or logs in once with the session's user and password.
  void StartCheckUpdateOtch();
  void StopCheckUpdateOtch();
  TThreadedTimer* UpdateOtchTimer() const { return FUpdateOtchTimer; }
  // The client the look uses (tests point it at their server).
  THTTPManager& UpdateOtchClient();

  // ---- Program updates ----
  // The periodic look for a new program version: every UpdatePrgInterval
  // minutes (0, or "-disableautoupdate": never) reads the server's version
  // without asking for anything and posts WM_PRGVERSION.
  void StartCheckUpdatePrg();
  void StopCheckUpdatePrg();
  TThreadedTimer* UpdatePrgTimer() const { return FUpdatePrgTimer; }
  // The non-interactive client of that look (tests point it at their server).
  THTTPManager& UpdatePrgClient();
  // "Обновить программу" and "Обновление": the update asked for by the user.
  void PrgUpdateClick();
  // Runs the update; when rdx-restart took it over the program closes itself
  // in order and true is returned.
  bool RunUpdatePrg(bool fromUser, bool* ok = nullptr, QString* message = nullptr);
  // ---- end of program updates ----

  // Shows the main settings window modally; false when it was cancelled (or
  // cannot be shown). Replaceable in tests.
  std::function<bool()> RunMainSettings;

  // A menu item or tool button by its name ("miWork", "tlbtnInputMode").
  QAction* Action(const QString& name) const { return actions_.value(name); }

  bool Initialized = false;
  bool Deinitialized = false;
  bool CanClose = false;
  bool FNoAutoUpd = false;

  QMdiArea* mdiArea;
  QToolBar* tbMain;
  QLabel* sbOrganization;
  QLabel* sbReportSet;
  QLabel* sbPeriod;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // Balloons follow the window: moved or resized, a shown balloon is shown
  // again at its button's new place; minimised, both are hidden.
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  QAction* AddAction(QMenu* menu, const QString& name, const QString& caption);
  void StartUp();
  // The institution of a user whose name is an institution code, then the mode.
  void ApplyLogin();
  // The institution, report set and period of the session from the store, as
  // the main settings window left them.
  void ReloadWorkContext();
  // Closes the work windows (data entry, ...); false when one of them stays open
  // because its report could not be saved.
  bool CloseWorkWindows();
  // The work windows, then every other open window; false as CloseWorkWindows.
  bool CloseAllWindows();
  void ConnectCommands();
  // Derives every command's enabled and visible state, and the tool bar's, from
  // the applied mode, whether a work window is open and whether a newer program
  // version is known. The only place that enables, disables, shows or hides them.
  void UpdateActions();
  void ShowWhatsNew();
  // Commands of the menus and the tool bar.
  void ShowUsers();
  // The administrator's windows; the catalog one finds its catalog by the
  // menu item that called it.
  void OpenCatalogOfItem();
  void OpenOrganizations();
  void OpenCombinations();
  void OpenReportConfig();
  void OpenOtchManager();
  void OpenRekvSetting();
  // After a window that may rename, recode or remove what the session works on.
  void AfterAdminWindow();
  // The status bar's institution, report set and period of the session.
  void ShowWorkContext();
  void ShowHelp();
  void ShowChangesList();
  void Shutdown();
  // The message of the first version gate that fails, empty when all pass.
  QString VersionGateMessage();
  // The database's structure update at start-up (skipped with "-noupd"), and
  // the administrator's commands "Обновление базы данных" and "Восстановить базу данных из архива".
  void UpdateDBAtStartup();
  void OpenDBUpdate();
  void RestoreDBFromArchive();
  // The stored password of the session's user; false (after the message
  // "<what> невозможен из-за неверного пароля пользователя!...") when it does not match.
  bool UserPasswordOk(const QString& what);
  void CheckNewReports();
  void OpenAcceptance();
  // Restarts the look for new reports when the mode and period ask for it.
  void RestartCheckUpdateOtch();
  // Shows the new-reports balloon on the import button.
  void ShowNewReports();
  QWidget* ImportButton() const;
  QWidget* UpdateButton() const;
  void ReplaceBalloons();

  QHash<QString, QAction*> actions_;
  QPointer<TfrmSplash> splash_;
  bool inAppException_ = false;
  // What the commands are derived from (UpdateActions).
  int FMode = -1;             // the mode applied by SwitchMode; -1 before the first
  bool FWorkOpen = false;     // a work window is open (sub-mode 0 or 1)
  bool FNewVersion = false;   // a newer program version is known ("Обновление" shown)
  TThreadedTimer* FUpdateOtchTimer = nullptr;
  TThreadedTimer* FUpdatePrgTimer = nullptr;
  std::unique_ptr<THTTPManager> updatePrgClient_;
  void CheckUpdatePrgTick();
  void ShowNewVersionBalloon();
  QPointer<TfrmInputModeHigh> acceptance_;
  TStartPage* startPage_ = nullptr;
  // Reads the start page again once the events in hand are done (a closing
  // window's report is stored by then).
  void RefreshStartPage();
  // The front work window after a window over it goes; the open work windows.
  TWorkAreaKeeper* workArea_ = nullptr;
  // A work window opened or closed: whether any is open is derived again.
  void WorkWindowsChanged();
  std::unique_ptr<THTTPManager> otchClient_;
  bool otchLoginTried_ = false;  // the look's one silent login since its start

  // One row per menu item and tool button: who sees it, whether it may run
  // beside a work window, and its command.
  struct TActionRule;
  static const TActionRule kActionRules[];
};

extern TfrmMain* frmMain;
