// The export window sending to a real rdx-server, and the window that asks
// for the server's password, driven offscreen the way a person uses them.

#include "DbSupport.h"
#include "ExchangeTestSupport.h"
#include "ServerSupport.h"
#include "TestSupport.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "app/ui/Main.h"
#include "exchange/ExportControl.h"
#include "exchange/ImportControl.h"
#include "exchange/ui/Confirm.h"
#include "exchange/ui/ExportMode.h"
#include "exchange/ui/ImportMode.h"
#include "update/HTTPManager.h"
#include "update/ThdTimer.h"
#include "update/ui/ServerLogin.h"
#include "util/ui/Balloon.h"
#include "util/ui/UiHooks.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

const QString kSchoolPassword = QStringLiteral("Школа №1, пароль");

void Flush() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Types a text the way a keyboard does, one key event per character (also
// letters QTest::keyClicks cannot produce).
void TypeText(QWidget* w, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

// Waits for the credentials window to appear, then lets `act` fill it in.
void WhenLoginShows(std::function<void(TfrmServerLogin&)> act, QStringList* seen) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, act, seen] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* login = qobject_cast<TfrmServerLogin*>(w);
      if (!login || !login->isVisible()) continue;
      timer->stop();
      timer->deleteLater();
      seen->append(login->lblMessage->isVisible() ? login->lblMessage->text() : QString());
      act(*login);
      return;
    }
  });
  timer->start();
}

class ServerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.Error().toStdString();
    ASSERT_TRUE(server.AddUser(kSchoolCode, kSchoolPassword)) << server.Error().toStdString();
    ids = SeedExchangeConfig(db);
    StoreSampleReports(db, ids);
    Session->MonthStr = QStringLiteral("12");
    Session->YearStr = QStringLiteral("2024");
    Session->ReportSetId = ids.ReportSet;
    Session->OrganizationId = ids.School;
    Session->Mode = 1;
    Session->NoRemovableDrives = true;
    Session->PrgVersion = QStringLiteral("1.0.500");
    Session->ServerHost = server.Url();
    Session->User = kSchoolCode;
    RegWriteCU(kRegKey, QStringLiteral("ServerCAFile"), server.CaFile());
    RegWriteCU(kRegKey, QStringLiteral("LastExportFolder"), tmp.filePath(QStringLiteral("out/")));
    QDir().mkpath(tmp.filePath(QStringLiteral("out")));
    qputenv("TMPDIR", tmp.filePath(QStringLiteral("t")).toUtf8());
    QDir().mkpath(tmp.filePath(QStringLiteral("t")));
    // The reports passed their checks after they were made: the export asks nothing about them.
    ASSERT_GT(db.CheckRuns_Add(ids.School, kPeriod, ids.ReportSet, 2, QDateTime::currentDateTime().addSecs(60), 10, 0, 0), 0);
    THTTPManager::Instance().UseSessionSettings();
    THTTPManager::Instance().Interactive = true;
    THTTPManager::ClearCookies();
    InstallServerLoginPrompt();
  }
  void TearDown() override {
    if (w) w->close();
    Flush();
    CredentialPrompt() = nullptr;
    THTTPManager::ClearCookies();
    qunsetenv("TMPDIR");
  }
  // Opens the export window on the exchange server row and presses "Выполнить".
  void ExportToServer() {
    w = std::make_unique<TfrmExportMode>();
    w->show();
    Flush();
    ASSERT_EQ(w->lvExportModeResources->topLevelItem(0)->text(0), QStringLiteral("Сервер обмена"));
    w->lvExportModeResources->setCurrentItem(w->lvExportModeResources->topLevelItem(0));
    ASSERT_TRUE(w->tlbtnExportModeExecute->isVisible());
    w->tlbtnExportModeExecute->trigger();
    Flush();
  }
  QString Sent() const {
    return server.Root() + QStringLiteral("/0100010000000000/202412/0100010001000000_202412.xml.zip");
  }

  TRdxServerProcess server;
  TTempHome home;
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TExchangeIds ids;
  QTemporaryDir tmp;
  std::unique_ptr<TfrmExportMode> w;
  TDialogRecorder dialogs;
};

TEST_F(ServerWindow, TheServerRowSendsTheArchiveWithTheSessionsPassword) {
  Session->Password = kSchoolPassword;
  ExportToServer();
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Экспорт отчетов успешно завершен!")}) << server.Log().toStdString();
  EXPECT_TRUE(QFileInfo(Sent()).isFile());
}

// The program's own password is not the server's: the window asks, the person
// types the right one, and the export goes through.
TEST_F(ServerWindow, AWrongPasswordIsAskedForAgainAndTheTypedOneIsUsed) {
  Session->Password = QStringLiteral("пароль входа в программу");
  QStringList seen;
  WhenLoginShows(
      [](TfrmServerLogin& login) {
        EXPECT_EQ(login.edtUser->text(), kSchoolCode);
        TypeText(login.edtPassword, kSchoolPassword);
        if (!qEnvironmentVariable("RDX_SCREENSHOT_DIR").isEmpty())  // a picture of the window, when asked for
          login.grab().save(qEnvironmentVariable("RDX_SCREENSHOT_DIR") + QStringLiteral("/server-login.png"));
        QTest::mouseClick(login.btnOK, Qt::LeftButton);
      },
      &seen);
  ExportToServer();
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Экспорт отчетов успешно завершен!")}) << server.Log().toStdString();
  EXPECT_TRUE(QFileInfo(Sent()).isFile());
}

TEST_F(ServerWindow, RefusingToTypeThePasswordEndsTheExportWithTheReason) {
  Session->Password = QStringLiteral("не тот");
  QStringList seen;
  WhenLoginShows([](TfrmServerLogin& login) { QTest::mouseClick(login.btnCancel, Qt::LeftButton); }, &seen);
  ExportToServer();
  ASSERT_EQ(seen.size(), 1);
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Отказ при вводе данных авторизации"));
  EXPECT_FALSE(QFileInfo(Sent()).exists());
  EXPECT_TRUE(w->isVisible());
}

// A superior body's main window looks for new reports on the server by
// itself: it logs in once without asking, lights "Импорт" when a subordinate
// has sent reports the database does not hold, and stays dark after they are
// imported.
TEST_F(ServerWindow, TheMainWindowLightsImportWhenASubordinateHasSentReports) {
  const QString departmentPassword = QStringLiteral("отдел");
  ASSERT_TRUE(server.AddUser(kDepartmentCode, departmentPassword)) << server.Error().toStdString();
  // The school sends its reports (from this database, which holds them).
  {
    Session->Password = kSchoolPassword;
    TExportControl exp(db, TestContext(ids, ids.School, tmp.path()));
    ASSERT_TRUE(exp.ExecuteExport(QString(), true, ids.School, TExportControl::kFormatRdx)) << exp.GetLastError().toStdString();
  }
  THTTPManager::ClearCookies();
  int asked = 0;
  CredentialPrompt() = [&](const TCredentialRequest&, QString*, QString*) {
    ++asked;
    return false;
  };
  Session->Mode = 2;
  Session->OrganizationId = ids.Department;
  Session->User = kDepartmentCode;
  Session->Password = departmentPassword;
  Session->UpdateOtchInterval = 30;
  TfrmMain main;
  main.Initialized = true;  // the start-up sequence is not what is tested here
  main.show();
  main.SwitchMode();
  ASSERT_NE(main.UpdateOtchTimer(), nullptr);
  QWidget* import = main.tbMain->widgetForAction(main.Action(QStringLiteral("tlbtnImportMode")));
  ASSERT_NE(import, nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(IsBalloonShown(import), 10000);
  EXPECT_EQ(main.UpdateOtchTimer()->Interval(), 30 * 60000);  // the next look in half an hour
  EXPECT_EQ(asked, 0);
  // The balloon stays under its button when the window moves.
  const auto balloonPos = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("balloon") && w->isVisible()) return w->pos();
    return QPoint(-1, -1);
  };
  const QPoint before = balloonPos();
  ASSERT_NE(before, QPoint(-1, -1));
  main.move(main.pos() + QPoint(40, 30));
  QTRY_COMPARE_WITH_TIMEOUT(balloonPos(), before + QPoint(40, 30), 5000);
  EXPECT_TRUE(IsBalloonShown(import));

  // Imported: the next look finds nothing new.
  TImportControl imp(db, TestContext(ids, ids.Department, tmp.path()));
  ASSERT_TRUE(imp.LoadFilesList(QString())) << imp.GetLastError().toStdString();
  const TImportSummary summary = imp.ImportServerFiles(imp.FilesList, TImportOptions());
  ASSERT_FALSE(summary.RunFailed) << summary.Error.toStdString();
  ASSERT_EQ(summary.Count(TImportStatus::Replaced) + summary.Count(TImportStatus::Imported), 1);
  main.StartCheckUpdateOtch();
  EXPECT_FALSE(IsBalloonShown(import));
  QTRY_COMPARE_WITH_TIMEOUT(main.UpdateOtchTimer()->Interval(), 30 * 60000, 10000);
  QTest::qWait(100);
  EXPECT_FALSE(IsBalloonShown(import));
  EXPECT_EQ(asked, 0);

  // Report preparation never looks.
  Session->Mode = 1;
  main.SwitchMode();
  EXPECT_EQ(main.UpdateOtchTimer(), nullptr);
  main.close();
}

// The import window opened on the balloon's news goes straight to the new
// files on the server, checked, and imports them.
TEST_F(ServerWindow, TheImportWindowTakesTheNewReportsFromTheServer) {
  const QString departmentPassword = QStringLiteral("отдел");
  ASSERT_TRUE(server.AddUser(kDepartmentCode, departmentPassword)) << server.Error().toStdString();
  Session->Password = kSchoolPassword;
  {
    TExportControl exp(db, TestContext(ids, ids.School, tmp.path()));
    ASSERT_TRUE(exp.ExecuteExport(QString(), true, ids.School, TExportControl::kFormatRdx)) << exp.GetLastError().toStdString();
  }
  const QStringList before = StoredValues(db, ids.School);
  ASSERT_GT(db.FormHeaders_RemByOrgIdAndPeriod(ids.School, kPeriod), 0);
  THTTPManager::ClearCookies();
  Session->Mode = 2;
  Session->OrganizationId = ids.Department;
  Session->User = kDepartmentCode;
  Session->Password = departmentPassword;
  Session->BackupOnImport = false;

  TfrmImportMode import;
  import.InitImportMode(false, true);
  import.show();
  Flush();
  ASSERT_EQ(import.FPageNumber, 3) << dialogs.Texts().join('\n').toStdString() << server.Log().toStdString();
  ASSERT_EQ(import.lvImportModeOrg->topLevelItemCount(), 1);
  EXPECT_EQ(import.lvImportModeOrg->topLevelItem(0)->checkState(0), Qt::Checked);
  EXPECT_TRUE(import.miImportLastReports->isChecked());
  QString confirmed;
  auto* timer = new QTimer(&import);
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (auto* c = qobject_cast<TfrmConfirm*>(QApplication::activeModalWidget())) {
      confirmed = c->lblConfirm->text();
      c->btnOK->click();
    }
  });
  timer->start(10);
  import.miImportModeExecuteAll->trigger();
  timer->stop();
  EXPECT_EQ(confirmed, QStringLiteral("Импорт отчетов успешно завершен!")) << dialogs.Texts().join('\n').toStdString();
  const QStringList after = StoredValues(db, ids.School);
  EXPECT_EQ(after.size(), before.size() - 2);  // the two zero values are not carried
}

// The credentials window itself: an empty password is not sent, the name is proposed.
TEST(ServerLoginWindow, AnEmptyPasswordIsNotAcceptedAndTheTypedValuesAreReturned) {
  TCredentialRequest request;
  request.Server = QStringLiteral("obmen.example");
  request.User = QStringLiteral("0100010001000000");
  request.Message = QStringLiteral("Неверный пароль");
  TfrmServerLogin login(request);
  login.show();
  Flush();
  EXPECT_EQ(login.windowTitle(), QStringLiteral("Авторизация на сервере обмена"));
  EXPECT_TRUE(login.lblServer->text().contains(QStringLiteral("obmen.example")));
  EXPECT_EQ(login.lblMessage->text(), QStringLiteral("Неверный пароль"));
  EXPECT_EQ(login.edtUser->text(), request.User);
  QTest::mouseClick(login.btnOK, Qt::LeftButton);
  EXPECT_TRUE(login.isVisible());
  EXPECT_EQ(login.lblMessage->text(), QStringLiteral("Введите пароль"));
  TypeText(login.edtPassword, QStringLiteral("секрет 123"));
  QTest::mouseClick(login.btnOK, Qt::LeftButton);
  EXPECT_EQ(login.result(), QDialog::Accepted);
  EXPECT_EQ(login.edtPassword->text(), QStringLiteral("секрет 123"));

  request.Proxy = true;
  TfrmServerLogin proxy(request);
  EXPECT_EQ(proxy.windowTitle(), QStringLiteral("Авторизация на прокси-сервере"));
}

}  // namespace
