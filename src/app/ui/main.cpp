// The program's entry: one running copy per executable, the main window, the loop.

#include "app/CommandLine.h"
#include "app/ui/Application.h"
#include "app/ui/Main.h"
#include "app/ui/SingleInstance.h"
#include "app/ui/Splash.h"
#include "app/ui/TermSignals.h"
#include "checks/ui/CheckWindows.h"
#include "consolidation/ui/TotalWindows.h"
#include "db/DBManager.h"
#include "core/ProgramPaths.h"
#include "update/InstallJournal.h"
#include "update/ui/ServerLogin.h"
#include "util/Utils.h"
#include "util/ui/UiHooks.h"

#include <QTimer>
#include "report/FieldCatalogsDb.h"

int main(int argc, char* argv[]) {
  // Before any thread exists, so that every thread inherits the mask (see TermSignals.h).
  BlockTermSignals();
  TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("RDX"));
  QApplication::setOrganizationName(QStringLiteral("RDX"));
  QApplication::setApplicationDisplayName(QStringLiteral("RDX"));

  TfrmMain* mainWindow = nullptr;
  TSingleInstance guard(ExecutablePath());
  if (guard.AnotherIsRunning([&] {
        if (mainWindow) QCoreApplication::postEvent(mainWindow, new QEvent(QEvent::Type(WM_RESTOREAPP)));
      }))
    return 0;
  // An update cut short is finished or rolled back before anything else runs
  // from the program folder (the log line and stderr say which, and the main
  // window once it is up).
  QString recovered;
  const TInstallRecovery recovery = RecoverInterruptedInstall(ProgramDir(), &recovered);

  InstallUiHooks();
  InstallCheckWindows();
  InstallTotalWindows();
  InstallServerLoginPrompt();
  TdmDB db;
  dmDB = &db;
  TDbFieldCatalogs fieldCatalogs(db);  // the field model looks its catalog codes up here
  TfrmSplash::DatabaseVersionText = [] {
    return dmDB->SetDBVersion() + (dmDB->IsFBEmbedded() ? QStringLiteral(" e") : QString());
  };
  TfrmMain w;
  mainWindow = &w;
  // A termination request ends the run in order, without the exit question.
  TTermSignals signals([&w] {
    w.CloseActions();
    QCoreApplication::quit();
  });
  const TCommandLine& cl = CommandLine();
  if (cl.FullScreen) w.setWindowFlags(w.windowFlags() | Qt::FramelessWindowHint);
  if (cl.Maximize || cl.FullScreen)
    w.showMaximized();
  else
    w.show();
  MarkProgramStarted();  // tells rdx-restart, when it started us, that the new version runs
  // What became of an update that was cut short is said once the window is up.
  if (!recovered.isEmpty())
    QTimer::singleShot(0, &w, [recovered, recovery] {
      if (recovery == TInstallRecovery::Failed)
        TUtils::ErrorDialog(recovered, QStringLiteral("Ошибка обновления"));
      else
        TUtils::InformationDialog(recovered);
    });
  const int rc = app.exec();
  dmDB = nullptr;
  return rc;
}
