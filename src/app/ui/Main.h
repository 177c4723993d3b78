#pragma once
// The main window: a multiple-document frame whose menus and tool bar start
// every kind of work and whose status bar shows the institution, report set and
// period. It runs the start-up sequence on its first show and owns the orderly
// end of the program.

#include <QEvent>
#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <exception>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class QToolButton;
class TfrmSplash;

// The program's private window messages, as Qt custom events.
enum TPrivateMessage : int {
  WM_STARTUP = 1119,
  WM_PRGVERSION = 1120,
  WM_WHATSNEW = 1121,
  WM_CHILDPLACE = 1122,
  WM_RESTOREAPP = 1123,
  WM_NEWREPORTS = 1124,
};

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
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
  // Applies the session's mode to the caption, commands and status bar.
  void SwitchMode();
  // Applies the session's sub-mode: a work window open disables the commands
  // that start other work.
  void SwitchSubMode();
  // Commands (also reachable from tests).
  void ChangeUser();
  void OpenInput();
  // What opens the main settings window; false when it was cancelled (or
  // cannot be shown). Replaceable until that window exists and in tests.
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
  void closeEvent(QCloseEvent* e) override;

 private:
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  QAction* AddAction(QMenu* menu, const QString& name, const QString& caption);
  void StartUp();
  // The institution of a user whose name is an institution code, then the mode.
  void ApplyLogin();
  void CloseAllWindows();
  void ConnectCommands();
  void ShowWhatsNew();
  // The message of the first version gate that fails, empty when all pass.
  QString VersionGateMessage();

  QHash<QString, QAction*> actions_;
  QPointer<TfrmSplash> splash_;
  bool inAppException_ = false;
};

extern TfrmMain* frmMain;
