#include "MainWindowSupport.h"
#include "ModalSupport.h"
#include "DbTestDoor.h"
#include "DbSupport.h"
#include "util/Passwords.h"
#include "TestSupport.h"
#include "db/DBManager.h"
#include "app/AppControl.h"
#include "app/CommandLine.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "app/SampleData.h"
#include "app/ui/Application.h"
#include "app/ui/Auth.h"
#include "app/ui/DBDialog.h"
#include "app/ui/Main.h"
#include "app/ui/Splash.h"
#include "update/ThdTimer.h"
#include "core/ProgramPaths.h"
#include "report/ui/InputModeHigh.h"
#include "report/ui/InputModeLow.h"
#include "xls/ui/GridView.h"
#include "util/ui/UiHooks.h"
#include "report/FieldCatalogsDb.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

// Closes the modal windows that come up (the database dialog), keeping their texts.
class TModalCloser : public QObject {
 public:
  TModalCloser() {
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        if (auto* d = qobject_cast<TfrmDBDialog*>(w)) Texts << d->lblDBDialog->text();
        w->close();
      }
    });
    timer_.start(20);
  }
  QStringList Texts;

 private:
  QTimer timer_;
};

TEST_F(MainWindowFixture, StartsWithTheFourTopMenusDisabled) {
  Start({QStringLiteral("-nologo")});
  TfrmMain w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("RDX"));
  const struct {
    const char* name;
    const char* caption;
  } tops[] = {{"miSettings", "Настройка"}, {"miWork", "Работа"}, {"miService", "Сервис"}, {"miExit", "Выход"}};
  const QList<QAction*> bar = w.menuBar()->actions();
  ASSERT_EQ(bar.size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bar[i]->objectName(), QString::fromLatin1(tops[i].name));
    EXPECT_EQ(bar[i]->text(), QString::fromUtf8(tops[i].caption));
    EXPECT_FALSE(bar[i]->isEnabled());
  }
  for (const char* item : {"miInput", "miImport", "miExport", "miAbout", "miAuth", "miDBRestore", "miExternalImport"})
    EXPECT_NE(w.Action(QString::fromLatin1(item)), nullptr) << item;
  EXPECT_EQ(w.Action(QStringLiteral("miExternalImport"))->text(), QStringLiteral("Импорт 0503127 из УРМ \"Бюджет\""));
  EXPECT_FALSE(w.tbMain->isVisibleTo(&w));
  EXPECT_NE(w.findChild<QStatusBar*>(QStringLiteral("sbMain")), nullptr);
}

TEST_F(MainWindowFixture, StartUpPreparesTheProgramFolderAndFillsTheSession) {
  Start({QStringLiteral("-nologo")});
  home.WriteFile(QStringLiteral("CRestart.exe"), "old");
  home.WriteFile(QStringLiteral("CRestart.tmp"), "new");
  // A PRGVERSION that belongs to another executable version is removed.
  home.WriteFile(kPrgVersionFile, "24.9.999\nnotes\n1.0.000\n");
  TfrmMain w;
  StartUp(w);
  EXPECT_TRUE(QDir(home.File(QStringLiteral("Export"))).exists());
  EXPECT_FALSE(QFile::exists(home.File(QStringLiteral("CRestart.tmp"))));
  QFile exe(home.File(QStringLiteral("CRestart.exe")));
  ASSERT_TRUE(exe.open(QIODevice::ReadOnly));
  EXPECT_EQ(exe.readAll(), QByteArray("new"));
  EXPECT_FALSE(QFile::exists(home.File(kPrgVersionFile)));
  ASSERT_NE(Session, nullptr);
  EXPECT_EQ(Session->PrgVersion, Session->ExeVersion);
  EXPECT_EQ(Session->DBPath, database);
  EXPECT_TRUE(Session->DBConnected);
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(Session->UpdatePrgInterval, 30);
  EXPECT_EQ(Session->TemplatesDir, ProgramDir() + QStringLiteral("TEMPLATES/"));
  EXPECT_FALSE(Session->MonthStr.isEmpty());
}

TEST_F(MainWindowFixture, UnreachableDatabaseShowsTheDialogAndEnds) {
  SetCommandLine(TCommandLine::Parse({QStringLiteral("-nologo"), QStringLiteral("-base/nonexistent/folder/rdx.fdb")}));
  TModalCloser closer;
  TfrmMain w;
  w.show();
  QElapsedTimer t;
  t.start();
  while (!w.Deinitialized && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(w.Deinitialized);
  EXPECT_FALSE(w.CanClose);
  ASSERT_EQ(closer.Texts.size(), 1);
  EXPECT_TRUE(closer.Texts[0].startsWith(QStringLiteral("\nНевозможно подключиться к базе данных!\n\n")));
  EXPECT_TRUE(closer.Texts[0].contains(QStringLiteral("/nonexistent/folder/rdx.fdb")));
}

TEST_F(MainWindowFixture, VersionGatesStopTheProgramWithTheirMessages) {
  const struct {
    const char* dbversionFile;
    const char* minPrg;
    const char* message;
  } cases[] = {
      {"5\n", "",
       "База данных не обновлена. Возможно с ней работают другие пользователи!\r\rПопросите их завершить работу и "
       "перезапустите программу!"},
      {"1\n", "99.0.000", "Для работы с базой данных необходима версия программы \rне менее 99.0.000.\r\rВыполните обновление программы!"},
      {"1\n", "1.0.000", nullptr},  // our version is not smaller: the gate passes
      {"1\n", "users", "Обнаружена модификация таблицы пользователей. \r\rОбратитесь к разработчику!"},
      {"abc\n", "", nullptr},        // not a number counts as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dbversionFile);
    database = NewTestDatabase();
    home.WriteFile(QStringLiteral("UPDATE/DBVERSION"), c.dbversionFile);
    if (*c.minPrg) {
      db.SetDatabaseName(database);
      ASSERT_TRUE(db.ConnectDB());
      if (QLatin1String(c.minPrg) == QLatin1String("users"))  // a user added behind the program's back
        ASSERT_TRUE(db.ExecScript(QStringLiteral("INSERT INTO USERS (ID, USERNAME, USERPASSWORD, MODE) VALUES (50, 'новый', '', 1);")));
      else
        db.SetSysParam(QStringLiteral("MINPRGVERSION"), QString::fromLatin1(c.minPrg));
      db.DisconnectDB();
    }
    Start({QStringLiteral("-nologo"), QStringLiteral("-noupd")});  // the gates alone, without the structure update
    dialogs.Shown.clear();
    TfrmMain w;
    w.show();
    QElapsedTimer t;
    t.start();
    while (!w.Deinitialized && !w.CanClose && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (c.message) {
      EXPECT_TRUE(w.Deinitialized);
      ASSERT_EQ(dialogs.Shown.size(), 1);
      EXPECT_EQ(dialogs.Shown[0].Text, QString::fromUtf8(c.message));
      EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
    } else {
      EXPECT_TRUE(w.CanClose);
      EXPECT_TRUE(dialogs.Shown.isEmpty());
      w.CloseActions();
    }
    delete Session;
    Session = nullptr;
    delete AppControl;
    AppControl = nullptr;
    db.DisconnectDB();
  }
}


// At start-up a database behind the distribution is updated first (a folder
// without the update scripts makes that fail, and the gate then stops the
// program); "-noupd" leaves only the gate.
TEST_F(MainWindowFixture, StartupUpdatesTheDatabaseUnlessNoupd) {
  const struct {
    bool noupd;
    QStringList titles;
  } cases[] = {{false, {QStringLiteral("Ошибка обновления БД"), QStringLiteral("Ошибка")}},
               {true, {QStringLiteral("Ошибка")}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noupd);
    database = NewTestDatabase();
    home.WriteFile(QStringLiteral("UPDATE/DBVERSION"), "5\n");
    QStringList args{QStringLiteral("-nologo")};
    if (c.noupd) args << QStringLiteral("-noupd");
    Start(args);
    dialogs.Shown.clear();
    TfrmMain w;
    w.show();
    QElapsedTimer t;
    t.start();
    while (!w.Deinitialized && !w.CanClose && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(w.Deinitialized);
    QStringList titles;
    for (const auto& d : dialogs.Shown) titles << d.Title;
    EXPECT_EQ(titles, c.titles);
    if (!c.noupd) {
      EXPECT_TRUE(dialogs.Shown.value(0).Text.contains(QStringLiteral("DBO_"))) << dialogs.Shown.value(0).Text.toStdString();
    }
  }
}

TEST_F(MainWindowFixture, MarkerDbinitCreatesTheDatabase) {
  // The scripts of the program folder, in the test's own UPDATE/.
  QDir source(qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/UPDATE"));
  QDir().mkpath(home.File(QStringLiteral("UPDATE")));
  for (const QString& f : source.entryList(QDir::Files))
    QFile::copy(source.filePath(f), home.File(QStringLiteral("UPDATE/") + f));
  home.WriteFile(QStringLiteral("UPDATE/DBINIT"), "");
  database = TestDbFolder() + QStringLiteral("/created-by-marker.fdb");
  QFile::remove(database);
  Start({QStringLiteral("-nologo")});
  {
    TfrmMain w;
    StartUp(w);
    EXPECT_TRUE(QFile::exists(database));
    EXPECT_FALSE(QFile::exists(home.File(QStringLiteral("UPDATE/DBINIT"))));
    EXPECT_EQ(db.SetDBVersion(), ProgramDBVersion());
    EXPECT_TRUE(dialogs.Shown.isEmpty());
    w.CloseActions();
  }
  delete AppControl;
  AppControl = nullptr;
  // The marker again, with the database already there: the error says so and the marker goes.
  home.WriteFile(QStringLiteral("UPDATE/DBINIT"), "");
  TfrmMain w;
  StartUp(w);
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка инициализации БД"));
  EXPECT_TRUE(dialogs.Shown[0].Text.startsWith(QStringLiteral("База данных уже существует! \r\r")));
  EXPECT_FALSE(QFile::exists(home.File(QStringLiteral("UPDATE/DBINIT"))));
  EXPECT_TRUE(w.CanClose);  // the existing database opens as usual
}

TEST_F(MainWindowFixture, DevelopmentTreeKeepsPrgVersion) {
  Start({QStringLiteral("-nologo")});
  home.WriteFile(kPrgVersionFile, "24.9.999\nnotes\n1.0.000\n");
  home.WriteFile(QStringLiteral("RDX.DPR"), "");
  TfrmMain w;
  StartUp(w);
  EXPECT_TRUE(QFile::exists(home.File(kPrgVersionFile)));
  EXPECT_EQ(Session->PrgVersion, QStringLiteral("24.9.999"));
}

TEST_F(MainWindowFixture, ClosingIsRefusedDuringStartUpAndAsksAfterwards) {
  Start({QStringLiteral("-nologo")});
  TfrmMain w;
  EXPECT_FALSE(w.close());  // start-up has not run: nothing happens, nothing asked
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  StartUp(w);
  dialogs.Answers = {mrCancel};
  EXPECT_FALSE(w.close());
  ASSERT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Выйти из программы?")});
  EXPECT_FALSE(w.Deinitialized);
  dialogs.Answers = {mrOk};
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(w.Deinitialized);
  EXPECT_EQ(Session, nullptr);
  EXPECT_EQ(AppControl, nullptr);
  w.CloseActions();  // a second time does nothing
  EXPECT_EQ(dialogs.Shown.size(), 2);
}

TEST_F(MainWindowFixture, SplashShowsAndClosesItselfUnlessNoLogo) {
  {
    Start({QStringLiteral("-nologo")});
    TfrmMain w;
    StartUp(w);
    EXPECT_EQ(w.findChild<TfrmSplash*>(), nullptr);
  }
  // A run has one session: the next start begins without it.
  delete Session;
  Session = nullptr;
  Start({});
  TfrmMain w;
  QElapsedTimer t;
  t.start();
  w.show();  // the splash is up before the start-up sequence runs
  TfrmSplash* splash = w.findChild<TfrmSplash*>();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->isVisible());
  EXPECT_FALSE(splash->btnOK->isVisibleTo(splash));
  EXPECT_FALSE(splash->lblDBVersion->isVisibleTo(splash));
  EXPECT_EQ(splash->Timer->Interval(), 1000);
  EXPECT_TRUE(splash->lblVersion->text().startsWith(QStringLiteral("версия программы ")));
  while (!w.CanClose && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(w.CanClose);
  EXPECT_GE(t.elapsed(), 700);  // the start-up waited for the splash
  EXPECT_EQ(w.findChild<TfrmSplash*>(), nullptr);
}

TEST_F(MainWindowFixture, AboutWindowAndGreetingPicture) {
  QImage img(40, 20, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(home.File(QStringLiteral("rdx_greeting.png"))));
  TfrmSplash about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе"));
  EXPECT_EQ(about.Timer->Interval(), 5000);
  EXPECT_FALSE(about.Timer->Enabled());
  EXPECT_TRUE(about.btnOK->isVisibleTo(&about));
  EXPECT_TRUE(about.lblDBVersion->isVisibleTo(&about));
  EXPECT_FALSE(about.imgGreeting->pixmap().isNull());
}

TEST(DBDialog, ShowsTheConnectionError) {
  TfrmDBDialog d;
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Ошибка подключения к базе данных"));
  d.SetErrorText(QStringLiteral("I/O error for file \"/x.fdb\""));
  EXPECT_EQ(d.lblDBDialog->text(),
            QStringLiteral("\nНевозможно подключиться к базе данных!\n\nI/O error for file \"/x.fdb\""));
  EXPECT_EQ(d.btnDBDialogOK->text(), QStringLiteral("Завершить"));
  EXPECT_EQ(d.btnDBDialogSet->text(), QStringLiteral("Настроить"));
  EXPECT_TRUE(d.btnDBDialogSet->isVisibleTo(&d));
}

TEST(ProgressWindow, ModalProgressDisablesOtherWindowsUntilTheEnd) {
  QWidget other;
  other.show();
  TUtils::Progress(0, QStringLiteral("Шаг 1"), QStringLiteral("Импорт"), true, true);
  auto* progress = qobject_cast<TfrmProgress*>(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : nullptr);
  if (!progress) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = qobject_cast<TfrmProgress*>(w)) progress = p;
  }
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->windowTitle(), QStringLiteral("Импорт"));
  EXPECT_EQ(progress->lblProgress->text(), QStringLiteral("Шаг 1"));
  EXPECT_FALSE(other.isEnabled());
  EXPECT_FALSE(TUtils::ProgressStopped());
  TUtils::Progress(50, QStringLiteral("Шаг 2"), QString(), true, true);
  EXPECT_EQ(progress->prgBar->value(), 50);
  progress->btnCancel->click();
  EXPECT_TRUE(TUtils::ProgressStopped());
  TUtils::Progress(-1, QString(), QString(), false, true);
  QApplication::processEvents();
  EXPECT_TRUE(other.isEnabled());
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TfrmProgress*>(w), nullptr);
}

// Qt's own texts (standard buttons of its dialogs, the edit menu of a text
// box) are Russian where Qt's translations are installed.
TEST(QtTranslation, QtsOwnTextsAreRussian) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFile::exists(folder + QStringLiteral("/qtbase_ru.qm")))
    GTEST_SKIP() << "qtbase_ru.qm is not in " << folder.toStdString() << " (Debian: qt6-translations-l10n)";
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Перейти к:"));
}

TEST(ThreadedTimer, IntervalZeroAndReenabling) {
  TThreadedTimer timer;
  int ticks = 0;
  timer.OnTimer = [&] {
    ++ticks;
    throw std::runtime_error("swallowed");
  };
  timer.SetInterval(0);
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.Enabled());  // interval 0 without AllowZero never ticks
  timer.SetInterval(30);
  timer.SetEnabled(true);
  QElapsedTimer t;
  t.start();
  while (ticks < 2 && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_GE(ticks, 2);
  timer.SetInterval(40);  // keeps the enabled state
  EXPECT_TRUE(timer.Enabled());
  timer.SetEnabled(false);
  const int before = ticks;
  t.restart();
  while (t.elapsed() < 150) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(ticks, before);
}

// ---------------------------------------------------------------------------
// Work modes and logging on

TEST_F(MainWindowModes, DefaultUserStartsInHisModeWithoutTheLoginWindow) {
  Start({QStringLiteral("-nologo")});
  bool loginShown = false;
  const auto watch = WhenLogin([&](TfrmAuth&) { loginShown = true; });
  TfrmMain w;
  StartUp(w);
  EXPECT_FALSE(loginShown);
  EXPECT_EQ(Session->User, QStringLiteral("admin"));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("RDX - Пользователь: admin [Администратор]"));
  EXPECT_TRUE(w.tbMain->isVisibleTo(&w));
  for (const char* top : {"miSettings", "miWork", "miService", "miExit"}) EXPECT_TRUE(w.Action(QString::fromLatin1(top))->isEnabled());
  EXPECT_TRUE(w.sbPeriod->text().startsWith(QStringLiteral("Отчетный период: ")));
  EXPECT_FALSE(Visible(w, "miRemoteSupport"));
}

// Every menu item and tool button: shown in modes 0, 1, 2 ('+'), whether it can
// be started at all in this program, and whether it stays usable beside an
// open work window. A hidden one is never enabled.
struct TExpectedCommand {
  const char* name;
  const char* shown;
  bool runs;
  bool besideWork;
};
const TExpectedCommand kExpectedCommands[] = {
    {"miSettings", "+++", true, false},
    {"miMainSetting", "+++", true, true},
    {"miRekvSetting", "+++", true, false},
    {"miCatalog", "+--", true, true},
    {"miUsers", "+--", true, true},
    {"miReportConfig", "+--", true, false},
    {"miOrganizations", "+--", true, false},
    {"miAccount", "+++", true, true},
    {"miBudgetClassification", "+--", true, true},
    {"miFin", "+++", true, true},
    {"miKOSGU", "+++", true, true},
    {"miKBK", "+++", true, true},
    {"miKGBK", "+++", true, true},
    {"miRazdB", "+++", true, true},
    {"miCSRB", "+++", true, true},
    {"miElemB", "+++", true, true},
    {"miCatalogOthers", "+++", true, true},
    {"miCombinations", "+++", true, true},
    {"miDealTypes", "+++", true, true},
    {"miSubsidic", "+++", true, true},
    {"miFinvl", "+++", true, true},
    {"miOKATO", "+++", true, true},
    {"miITStr", "+++", true, true},
    {"miOthers", "+++", true, true},
    {"miWork", "+++", true, false},
    {"miInput", "+++", true, true},
    {"miImport", "+-+", true, true},
    {"miImportSelf", "+++", true, true},
    {"miExport", "+++", true, true},
    {"miReportTotal", "+-+", false, true},
    {"miTableTotal", "+-+", false, true},
    {"miOtherWorks", "+++", true, true},
    {"miOtchManager", "+++", true, false},
    {"miExternalImport", "+-+", false, true},
    {"miMinus769169", "+++", false, true},
    {"miChgAccount2018", "+++", false, true},
    {"miChgDealtype2019", "+++", false, true},
    {"miService", "+++", true, true},
    {"miHelp", "+++", true, true},
    {"miWhatsnew", "+++", true, true},
    {"miPrgUpdate", "+++", true, true},
    {"miRemoteSupport", "---", false, true},
    {"miForAdmin", "+--", true, false},
    {"miDBUpdate", "+++", true, true},
    {"miDBRestore", "+++", true, true},
    {"miKSEditor", "+++", false, true},
    {"miAbout", "+++", false, true},
    {"miExit", "+++", true, true},
    {"miAuth", "+++", true, true},
    {"miShutdown", "+++", true, true},
    {"tlbtnMainSetting", "+++", true, false},
    {"tlbtnInputMode", "+++", true, false},
    {"tlbtnExportMode", "+++", true, false},
    {"tlbtnImportMode", "+-+", true, false},
    {"tlbtnTotalMode", "+-+", true, false},
    {"tlbtnUpdatePrg", "---", true, true},  // shown only when a newer version is known
    {"tlbtnHelp", "+++", true, true},
    {"tlbtnExit", "+++", true, true},
};

// The menu items and tool buttons of the window by name.
QMap<QString, QAction*> NamedCommands(TfrmMain& w) {
  QMap<QString, QAction*> out;
  for (QAction* a : w.findChildren<QAction*>())
    if (a->objectName().startsWith(QLatin1String("mi")) || a->objectName().startsWith(QLatin1String("tlbtn")))
      out.insert(a->objectName(), a);
  return out;
}

// Enabled and visible state of every menu item and tool button.
QMap<QString, std::pair<bool, bool>> CommandStates(TfrmMain& w) {
  QMap<QString, std::pair<bool, bool>> out;
  const QMap<QString, QAction*> named = NamedCommands(w);
  for (auto it = named.begin(); it != named.end(); ++it) out.insert(it.key(), {it.value()->isEnabled(), it.value()->isVisible()});
  return out;
}

TEST_F(MainWindowModes, ModeMatrix) {
  Start({QStringLiteral("-nologo")});
  TfrmMain w;
  QStringList expectedNames;
  for (const TExpectedCommand& c : kExpectedCommands) expectedNames << QString::fromLatin1(c.name);
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(NamedCommands(w).keys(), expectedNames);  // the table covers every command
  // Before a mode is applied nothing can be started.
  for (const TExpectedCommand& c : kExpectedCommands) EXPECT_FALSE(w.Action(QString::fromLatin1(c.name))->isEnabled()) << c.name;
  EXPECT_FALSE(w.tbMain->isVisibleTo(&w));
  StartUp(w);

  const char* captions[] = {" [Администратор]", " [Подготовка отчетов]", " [Прием отчетов]"};
  const auto check = [&](int mode, bool work) {
    for (const TExpectedCommand& c : kExpectedCommands) {
      QAction* a = w.Action(QString::fromLatin1(c.name));
      EXPECT_EQ(a->isVisible(), c.shown[mode] == '+') << c.name << " mode " << mode << (work ? " beside work" : "");
      EXPECT_EQ(a->isEnabled(), c.shown[mode] == '+' && c.runs && (!work || c.besideWork)) << c.name << " mode " << mode << (work ? " beside work" : "");
    }
    EXPECT_TRUE(w.tbMain->isVisibleTo(&w));
  };
  // Every mode under every sub-mode: the sub-mode set first, so that applying a
  // mode while a work window is open is covered as well.
  for (int sub : {-1, 0, 1}) {
    Session->SubMode = sub;
    w.SwitchSubMode();
    for (int mode : {1, 2, 0}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " sub-mode " << sub);
      Session->Mode = uint8_t(mode);
      w.SwitchMode();
      EXPECT_EQ(w.windowTitle(), QStringLiteral("RDX - Пользователь: admin") + QString::fromUtf8(captions[mode]));
      check(mode, sub != -1);
      // The sub-mode applied on top of the mode gives the same state.
      w.SwitchSubMode();
      check(mode, sub != -1);
    }
  }
  // Sub-mode values other than -1, 0, 1 change nothing.
  Session->SubMode = 0;
  w.SwitchSubMode();
  Session->SubMode = 5;
  w.SwitchSubMode();
  check(0, true);
  Session->SubMode = -1;
  w.SwitchSubMode();
  check(0, false);
  // A mode outside 0-2 leaves the commands of the applied one.
  Session->Mode = 7;
  w.SwitchMode();
  check(0, false);
  Session->Mode = 0;
  w.SwitchMode();

  // A newer program version shows "Обновление", in every sub-mode.
  QEvent versionNews{QEvent::Type(WM_PRGVERSION)};
  Session->PrgVersionDistrib = QStringLiteral("999.0.000");
  QApplication::sendEvent(&w, &versionNews);
  EXPECT_TRUE(w.Action(QStringLiteral("tlbtnUpdatePrg"))->isVisible());
  Session->SubMode = 0;
  w.SwitchSubMode();
  EXPECT_TRUE(w.Action(QStringLiteral("tlbtnUpdatePrg"))->isVisible());
  Session->SubMode = -1;
  w.SwitchSubMode();
  Session->PrgVersionDistrib.clear();
  QApplication::processEvents();
  QApplication::sendEvent(&w, &versionNews);
  EXPECT_FALSE(w.Action(QStringLiteral("tlbtnUpdatePrg"))->isVisible());
}

TEST_F(MainWindowModes, StaleOrUnreadableDefaultsOpenTheLoginWindow) {
  struct Case {
    const char* what;
    std::function<void(TdmDB&)> change;
  };
  const Case cases[] = {
      // The default password is the name (nothing stored), but the password was changed since.
      {"stale password", [](TdmDB& d) { ASSERT_GT(d.Users_Mod(1, QStringLiteral("admin"), QStringLiteral("новый-пароль-1"), 0), 0); }},
      // A stored mode outside the known ones cannot be applied.
      {"unreadable mode", [](TdmDB& d) {
         TestExecute(d, 0, [&] {
           TestExec(d, QStringLiteral("UPDATE USERS SET MODE = 7 WHERE ID = 1"));
           return 0;
         });
       }},
  };
  for (const Case& c : cases) {
    database = NewTestDatabase();
    Start({QStringLiteral("-nologo")});
    Prepare([&] { c.change(db); });
    bool loginShown = false;
    const auto watch = WhenLogin([&](TfrmAuth&) { loginShown = true; });  // and cancelled: the program ends
    TfrmMain w;
    w.show();
    QElapsedTimer t;
    t.start();
    while (!w.Deinitialized && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(loginShown) << c.what << " " << dialogs.Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(w.Deinitialized) << c.what;
    delete Session;
    Session = nullptr;
    delete AppControl;
    AppControl = nullptr;
    db.DisconnectDB();
  }
}

TEST_F(MainWindowModes, ChangeOfUserGivenUpKeepsThePreviousUserWhole) {
  Start({QStringLiteral("-nologo")});
  Prepare([&] {
    ASSERT_GT(db.Users_Add(QStringLiteral("Петрова"), QStringLiteral("Пароль-Петровой"), 1), 0);
    const qint64 org = db.Organizations_Add(QStringLiteral("0100010001000000"), QStringLiteral("Школа №1"), QString(),
                                            QString(), 2, QString(), QString());
    RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QString::number(org));
  });
  TfrmMain w;
  StartUp(w);
  EXPECT_EQ(w.sbOrganization->text(), QStringLiteral("Учреждение: Школа №1"));
  // A work window is open.
  auto* child = new QWidget;
  w.mdiArea->addSubWindow(child)->show();
  const auto watch = WhenLogin([](TfrmAuth& d) {
    d.edtLogin->setEditText(QStringLiteral("Петрова"));
    d.edtPassword->setText(QStringLiteral("Пароль-Петровой"));
    if (d.TryLogin()) d.accept();
  });
  dialogs.Answers = {mrCancel};
  w.ChangeUser();
  EXPECT_EQ(dialogs.Texts().value(0), QStringLiteral("Для смены пользователя необходимо закрыть все окна. Продолжить?"));
  EXPECT_EQ(Session->User, QStringLiteral("admin"));
  EXPECT_EQ(Session->Mode, 0);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("RDX - Пользователь: admin [Администратор]"));
  EXPECT_EQ(w.mdiArea->subWindowList().size(), 1);
  // Accepted this time: the windows close and the new user's mode applies.
  const auto watchAgain = WhenLogin([](TfrmAuth& d) {
    d.edtLogin->setEditText(QStringLiteral("Петрова"));
    d.edtPassword->setText(QStringLiteral("Пароль-Петровой"));
    if (d.TryLogin()) d.accept();
  });
  dialogs.Answers = {mrOk};
  w.ChangeUser();
  QApplication::processEvents();
  ASSERT_NE(Session, nullptr);
  EXPECT_EQ(Session->User, QStringLiteral("Петрова"));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("RDX - Пользователь: Петрова [Подготовка отчетов]"));
  EXPECT_TRUE(w.mdiArea->subWindowList().isEmpty());
  EXPECT_FALSE(w.Action(QStringLiteral("miUsers"))->isVisible());
}

// Fills the login window as a user does: types the name and the password,
// ticks "Использовать по умолчанию" and presses the button.
void TypeLogin(TfrmAuth& d, const char* name, const char* password, const char* button) {
  QTest::keyClicks(d.findChild<QComboBox*>(QStringLiteral("edtLogin"))->lineEdit(), QLatin1String(name));
  QLineEdit* psw = d.findChild<QLineEdit*>(QStringLiteral("edtPassword"));
  psw->clear();
  QTest::keyClicks(psw, QLatin1String(password));
  QCheckBox* useDefault = d.findChild<QCheckBox*>(QStringLiteral("cbUseDefault"));
  if (!useDefault->isChecked()) QTest::mouseClick(useDefault, Qt::LeftButton, {}, QPoint(8, useDefault->height() / 2));
  if (!useDefault->isChecked()) ADD_FAILURE() << "cbUseDefault did not take the click";
  QTest::mouseClick(d.findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
}

TEST_F(MainWindowModes, ChangeOfUserWritesTheNewUserOnlyWhenItCompletes) {
  Start({QStringLiteral("-nologo")});
  Prepare([&] {
    ASSERT_GT(db.Users_Add(QStringLiteral("petrova"), QStringLiteral("parol-petrovoy"), 1), 0);
    const qint64 org = db.Organizations_Add(QStringLiteral("0100010001000000"), QStringLiteral("Школа №1"), QString(),
                                            QString(), 2, QString(), QString());
    RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QString::number(org));
  });
  const QString historyKey = QStringLiteral("Software\\RDX\\History_Logon");
  RegWriteCU(historyKey, QStringLiteral("H0"), QStringLiteral("sidorov"));
  const auto history = [&] {
    QStringList names;
    for (int i = 0; i < 9 && !RegReadCU(historyKey, QStringLiteral("H%1").arg(i)).isEmpty(); ++i)
      names << RegReadCU(historyKey, QStringLiteral("H%1").arg(i));
    return names;
  };
  TfrmMain w;
  StartUp(w);
  ASSERT_EQ(RegReadCU(kRegKey, QStringLiteral("DefaultUser")), QStringLiteral("1"));

  const struct {
    const char* what;
    bool workWindow;
    std::function<void(TfrmAuth&)> act;
    std::deque<int> answers;
    QStringList texts;
  } givenUp[] = {
      {"login cancelled", false, [](TfrmAuth& d) { TypeLogin(d, "petrova", "parol-petrovoy", "btnCancel"); }, {}, {}},
      {"refused, then cancelled", true,
       [](TfrmAuth& d) {
         TypeLogin(d, "petrova", "wrong", "btnOK");
         QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
       },
       {},
       {QStringLiteral("Неверное имя пользователя или пароль!")}},
      {"windows question answered no", true,
       [](TfrmAuth& d) { TypeLogin(d, "petrova", "parol-petrovoy", "btnOK"); },
       {mrCancel},
       {QStringLiteral("Для смены пользователя необходимо закрыть все окна. Продолжить?")}},
  };
  for (const auto& c : givenUp) {
    SCOPED_TRACE(c.what);
    if (c.workWindow && w.mdiArea->subWindowList().isEmpty()) w.mdiArea->addSubWindow(new QWidget)->show();
    dialogs.Shown.clear();
    dialogs.Answers = c.answers;
    const auto watch = WhenLogin(c.act);
    w.Action(QStringLiteral("miAuth"))->trigger();
    QApplication::processEvents();
    EXPECT_EQ(dialogs.Texts(), c.texts);
    // Nothing of petrova: neither in the session nor in the settings store.
    EXPECT_EQ(Session->User, QStringLiteral("admin"));
    EXPECT_EQ(Session->UserId, 1);
    EXPECT_EQ(Session->Password, QStringLiteral("admin"));
    EXPECT_EQ(Session->Mode, 0);
    EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("DefaultUser")), QStringLiteral("1"));
    EXPECT_TRUE(RegReadCU(kRegKey, QStringLiteral("DefaultPsw")).isEmpty());
    EXPECT_EQ(history(), QStringList{QStringLiteral("sidorov")});
    EXPECT_EQ(w.windowTitle(), QStringLiteral("RDX - Пользователь: admin [Администратор]"));
    EXPECT_EQ(w.mdiArea->subWindowList().size(), c.workWindow ? 1 : 0);
  }

  // Completed: the windows close and every piece of the new user is written.
  dialogs.Shown.clear();
  dialogs.Answers = {mrOk};
  const auto watch = WhenLogin([](TfrmAuth& d) { TypeLogin(d, "petrova", "parol-petrovoy", "btnOK"); });
  w.Action(QStringLiteral("miAuth"))->trigger();
  QApplication::processEvents();
  const QString petrova = db.Users_GetIdByName(QStringLiteral("petrova"));
  ASSERT_NE(Session, nullptr);
  EXPECT_EQ(Session->User, QStringLiteral("petrova"));
  EXPECT_EQ(QString::number(Session->UserId), petrova);
  EXPECT_EQ(Session->Mode, 1);
  EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("DefaultUser")), petrova);
  EXPECT_EQ(UnscramblePassword(RegReadCU(kRegKey, QStringLiteral("DefaultPsw")), ScrambleKey()),
            QStringLiteral("parol-petrovoy"));
  EXPECT_EQ(history(), (QStringList{QStringLiteral("petrova"), QStringLiteral("sidorov")}));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("RDX - Пользователь: petrova [Подготовка отчетов]"));
  EXPECT_TRUE(w.mdiArea->subWindowList().isEmpty());
}

// "Смена пользователя" to a user whose name is an institution code: he works
// as that institution, in every mode, whatever institution the previous user
// worked as (a body logging on after its own school does not stay on the
// school); any other user keeps the current institution. Each change starts
// from school No. 1.
TEST_F(MainWindowModes, ChangeOfUserToACodeNameWorksAsThatInstitution) {
  Start({QStringLiteral("-nologo")});
  TSampleIds demo;
  qint64 culture = -1;
  Prepare([&] {
    QString error;
    ASSERT_TRUE(SeedSampleData(&demo, &error)) << error.toStdString();
    culture = db.Organizations_Add(QStringLiteral("0100020000000000"), QStringLiteral("Управление культуры"), QString(),
                                   QString(), 0, QString(), QString());
    ASSERT_GT(culture, 0);
    for (const auto& [name, mode] : {std::pair{"0100010000000000", 2}, std::pair{"0100020000000000", 0},
                                     std::pair{"0100010002000000", 1}, std::pair{"petrova", 2}})
      ASSERT_GT(db.Users_Add(QLatin1String(name), QStringLiteral("parol-") + QLatin1String(name), mode), 0) << name;
    RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QString::number(demo.School));
    RegWriteCU(kRegKey, QStringLiteral("DefaultReportSet"), QString::number(demo.ReportSet));
  });
  TfrmMain w;
  StartUp(w);
  ASSERT_EQ(Session->OrganizationId, demo.School);
  const struct {
    const char* user;
    bool noLoginAsUchr;
    qint64 org;
    const char* name;
    const char* caption;
  } cases[] = {
      {"0100010000000000", false, demo.Department, "Управление образования", " [Прием отчетов]"},  // the school's own body
      {"0100020000000000", false, culture, "Управление культуры", " [Администратор]"},
      {"0100010002000000", false, demo.Kindergarten, "Детский сад №5", " [Подготовка отчетов]"},
      {"petrova", false, demo.School, "Школа №1", " [Прием отчетов]"},
      {"0100010000000000", true, demo.School, "Школа №1", " [Прием отчетов]"},  // codes are not read as institutions
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + (c.noLoginAsUchr ? " (NoLoginAsUchr)" : ""));
    Session->OrganizationId = demo.School;
    Session->Organization = QStringLiteral("Школа №1");
    Session->NoLoginAsUchr = c.noLoginAsUchr;
    RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QString::number(demo.School));
    const std::string password = std::string("parol-") + c.user;
    const auto watch = WhenLogin([&](TfrmAuth& d) {
      QTest::keyClicks(d.edtLogin->lineEdit(), QLatin1String(c.user));
      QTest::keyClicks(d.edtPassword, QString::fromStdString(password));
      QTest::mouseClick(d.btnOK, Qt::LeftButton);
    });
    dialogs.Shown.clear();
    w.Action(QStringLiteral("miAuth"))->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(' ').toStdString();
    ASSERT_NE(Session, nullptr);
    ASSERT_EQ(Session->User, QLatin1String(c.user));
    EXPECT_EQ(Session->OrganizationId, c.org);
    EXPECT_EQ(w.sbOrganization->text(), QStringLiteral("Учреждение: ") + QString::fromUtf8(c.name));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("RDX - Пользователь: ") + QLatin1String(c.user) + QString::fromUtf8(c.caption));
    EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("DefaultOrganization")), QString::number(c.org));
  }
}

TEST_F(MainWindowModes, DataEntryOpensFromTheMenuAndGivesTheCommandsBack) {
  Start({QStringLiteral("-nologo")});
  PrepareDemo();
  TfrmMain w;
  StartUp(w);
  Session->Mode = 1;  // report preparation: "Ввод" opens data entry
  w.SwitchMode();
  const auto idle = CommandStates(w);
  Session->TemplatesDir = qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/");
  w.Action(QStringLiteral("miInput"))->trigger();
  QApplication::processEvents();
  ASSERT_EQ(w.mdiArea->subWindowList().size(), 1);
  auto* input = qobject_cast<TfrmInputModeLow*>(w.mdiArea->subWindowList().first()->widget());
  ASSERT_NE(input, nullptr);
  ASSERT_NE(input->Engine(), nullptr);
  EXPECT_TRUE(input->Engine()->ReportOpened());
  EXPECT_EQ(Session->SubMode, 0);
  EXPECT_FALSE(w.Action(QStringLiteral("miWork"))->isEnabled());
  // Exactly the commands of report preparation that must not run beside a
  // work window went off.
  const auto working = CommandStates(w);
  QStringList toggled;
  for (auto it = idle.begin(); it != idle.end(); ++it)
    if (working.value(it.key()) != it.value()) toggled << it.key();
  std::sort(toggled.begin(), toggled.end());
  // Report management and the requisites wait too: they change the headers the open report is stored under.
  EXPECT_EQ(toggled, (QStringList{QStringLiteral("miOtchManager"), QStringLiteral("miRekvSetting"),
                                  QStringLiteral("miSettings"), QStringLiteral("miWork"), QStringLiteral("tlbtnExportMode"),
                                  QStringLiteral("tlbtnInputMode"), QStringLiteral("tlbtnMainSetting")}));
  for (const QString& name : toggled) {
    EXPECT_FALSE(working.value(name).first) << name.toStdString();
    EXPECT_TRUE(working.value(name).second) << name.toStdString();
  }
  // A picture of the main window with the data entry window, when asked for.
  if (!qEnvironmentVariable("RDX_SCREENSHOT_DIR").isEmpty()) {
    w.resize(1280, 800);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    w.grab().save(qEnvironmentVariable("RDX_SCREENSHOT_DIR") + QStringLiteral("/main-input.png"));
  }
  // Closed with the frame's close box, as the user does.
  w.mdiArea->subWindowList().first()->close();
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_TRUE(w.mdiArea->subWindowList().isEmpty());
  EXPECT_EQ(Session->SubMode, -1);
  EXPECT_TRUE(w.Action(QStringLiteral("miWork"))->isEnabled());
  EXPECT_EQ(CommandStates(w), idle);
}

// The administrator's menu items open their windows: each catalog item the
// catalog it names, the others their own window; a window that may rename the
// session's institution leaves the status bar showing the stored name.
TEST_F(MainWindowModes, AdministratorsMenuItemsOpenTheirWindows) {
  Start({QStringLiteral("-nologo")});
  PrepareDemo();
  TfrmMain w;
  StartUp(w);
  struct TCase {
    const char* item;
    const char* title;
    const char* table = nullptr;  // a catalog: its grid shows every element
  };
  const TCase cases[] = {
      {"miAccount", "Справочник :: План счетов", "ACCOUNT"},
      {"miFin", "Справочник :: Виды финансового обеспечения", "FIN"},
      {"miKOSGU", "Справочник :: КОСГУ", "KOSGU"},
      {"miKBK", "Справочник :: КБК", "KBK"},
      {"miKGBK", "Справочник :: Коды глав по БК", "KGBK"},
      {"miRazdB", "Справочник :: Разделы/подразделы расходов бюджета", "RAZDB"},
      {"miCSRB", "Справочник :: Целевые статьи расходов бюджета", "CSRB"},
      {"miElemB", "Справочник :: Коды элемента бюджета", "ELEMB"},
      {"miDealTypes", "Справочник :: Типы сделок", "DEALTYPES"},
      {"miSubsidic", "Справочник :: Целевые программы", "SUBSIDIC"},
      {"miFinvl", "Справочник :: Виды финансовых вложений", "FINVL"},
      {"miOKATO", "Справочник :: ОКТМО/ОКАТО", "OKATO"},
      {"miITStr", "Справочник :: Строки информационно-комм. технологий", "ITSTR"},
      {"miUsers", "Пользователи"},
      {"miOrganizations", "Учреждения"},
      {"miCombinations", "Комбинации для ввода задолженностей"},
      {"miReportConfig", "Конфигурация отчетов"},
      {"miOtchManager", "Управление отчетами"},
      {"miRekvSetting", "Реквизиты учреждения"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.item);
    QString title;
    int rows = -1;
    QPointer<QTimer> watch = OnModal<QDialog>([&](QDialog* d) {
      title = d->windowTitle();
      if (auto* grid = d->findChild<QTableView*>()) rows = grid->model() ? grid->model()->rowCount() : -1;
      d->reject();
    });
    w.Action(QString::fromLatin1(c.item))->trigger();
    QApplication::processEvents();
    EXPECT_EQ(title, QString::fromUtf8(c.title));
    EXPECT_TRUE(watch.isNull());  // a modal window came and went
    if (c.table)
      EXPECT_EQ(rows, TestExec(db, QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(c.table)).Rows.at(0).at(0).toInt());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }

  // Renamed while the institutions window is open: the status bar follows.
  const QString renamed = QStringLiteral("Переименованное учреждение");
  QPointer<QTimer> watch = OnModal<QDialog>([&](QDialog* d) {
    TestExec(db, QStringLiteral("UPDATE ORGANIZATIONS SET ORGNAME = :N WHERE ID = :ID"),
             {{QStringLiteral("N"), renamed}, {QStringLiteral("ID"), Session->OrganizationId}});
    d->reject();
  });
  w.Action(QStringLiteral("miOrganizations"))->trigger();
  QApplication::processEvents();
  EXPECT_EQ(w.sbOrganization->text(), QStringLiteral("Учреждение: ") + renamed);
}

// A superior body (and the administrator) get the acceptance window from
// "Ввод": one at a time, the work commands off while it is open.
TEST_F(MainWindowModes, InputOpensTheAcceptanceWindowForASuperiorBody) {
  Start({QStringLiteral("-nologo")});
  PrepareDemo();
  TfrmMain w;
  StartUp(w);
  for (int mode : {2, 0}) {
    SCOPED_TRACE(mode);
    Session->Mode = uint8_t(mode);
    w.SwitchMode();
    w.Action(QStringLiteral("tlbtnInputMode"))->trigger();
    QApplication::processEvents();
    ASSERT_EQ(w.mdiArea->subWindowList().size(), 1);
    auto* acceptance = qobject_cast<TfrmInputModeHigh*>(w.mdiArea->subWindowList().first()->widget());
    ASSERT_NE(acceptance, nullptr);
    EXPECT_EQ(w.Acceptance(), acceptance);
    EXPECT_EQ(acceptance->windowTitle(), QStringLiteral("Ввод (прием отчетов)"));
    EXPECT_EQ(Session->SubMode, 0);
    EXPECT_FALSE(w.Action(QStringLiteral("tlbtnInputMode"))->isEnabled());
    EXPECT_FALSE(w.Action(QStringLiteral("tlbtnImportMode"))->isEnabled());
    w.OpenInput();  // a second "Ввод" opens no second window
    EXPECT_EQ(w.mdiArea->subWindowList().size(), 1);
    w.mdiArea->subWindowList().first()->close();
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(w.mdiArea->subWindowList().isEmpty());
    EXPECT_EQ(Session->SubMode, -1);
    EXPECT_TRUE(w.Action(QStringLiteral("tlbtnInputMode"))->isEnabled());
  }
}

// Export and import check the user's stored password before anything opens.
TEST_F(MainWindowModes, ExportAndImportRefuseAWrongStoredPassword) {
  Start({QStringLiteral("-nologo")});
  PrepareDemo();
  TfrmMain w;
  StartUp(w);
  Session->Password = QStringLiteral("не тот пароль");
  const struct {
    const char* action;
    const char* message;
  } cases[] = {
      {"tlbtnExportMode", "Экспорт невозможен из-за неверного пароля пользователя!\rСмените пароль или обратитесь к разработчику!"},
      {"tlbtnImportMode", "Импорт невозможен из-за неверного пароля пользователя!\rСмените пароль или обратитесь к разработчику!"},
      {"miImportSelf", "Импорт невозможен из-за неверного пароля пользователя!\rСмените пароль или обратитесь к разработчику!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    dialogs.Shown.clear();
    w.Action(QString::fromLatin1(c.action))->trigger();
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
    EXPECT_EQ(dialogs.Shown[0].Text, QString::fromUtf8(c.message));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST_F(MainWindowModes, WhatIsNewIsOfferedOnceForANewVersion) {
  RegWriteCU(kRegKey, QStringLiteral("LastPrgVersion"), QStringLiteral("0"));
  Start({QStringLiteral("-nologo")});
  TfrmMain w;
  StartUp(w);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_FALSE(dialogs.Texts().isEmpty());
  EXPECT_TRUE(dialogs.Texts()[0].startsWith(QStringLiteral("Внимание! Программа была обновлена до версии ") + Session->PrgVersion));
  EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("LastPrgVersion")), Session->PrgVersion);
}

// ---------------------------------------------------------------------------
// Exceptions that escape an event handler

// A window whose mouse press fails the way it is told to.
class TFaultyWindow : public QWidget {
 public:
  TFaultyWindow() {
    setObjectName(QStringLiteral("frmFaulty"));
    resize(200, 100);
  }
  std::function<void()> Fault;

 protected:
  void mousePressEvent(QMouseEvent*) override { Fault(); }
};

const QString kCloseQuestion = QStringLiteral("Произошла серьезная ошибка в программе.\rЗакрыть программу?");

TEST_F(MainWindowModes, EscapedExceptionIsShownAndOnlyASeriousOneOffersToClose) {
  Start({QStringLiteral("-nologo")});
  TfrmMain w;
  StartUp(w);
  TFaultyWindow faulty;
  faulty.show();
  const struct {
    const char* what;
    std::function<void()> fault;
    const char* message;
    bool serious;
  } cases[] = {
      {"runtime error", [] { throw std::runtime_error("Сбой чтения файла"); }, "Сбой чтения файла", true},
      {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc", true},
      {"not a std::exception", [] { throw 42; }, "Неизвестная ошибка в программе.", true},
      {"text that is no number", [] { (void)std::stoi("абв"); }, "stoi", false},
      {"invalid argument", [] { throw std::invalid_argument("Неверный отчетный период: 13.2024"); },
       "Неверный отчетный период: 13.2024", false},
      {"index outside a list", [] { throw std::out_of_range("Индекс вне списка"); }, "Индекс вне списка", false},
      {"overflow", [] { throw std::overflow_error("Переполнение"); }, "Переполнение", false},
      {"underflow", [] { throw std::underflow_error("Потеря значимости"); }, "Потеря значимости", false},
      {"range", [] { throw std::range_error("Вне диапазона"); }, "Вне диапазона", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    faulty.Fault = c.fault;
    dialogs.Shown.clear();
    dialogs.Answers = {mrOk, mrCancel};  // the message; "no" to closing
    QTest::mouseClick(&faulty, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_GE(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
    EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
    EXPECT_EQ(dialogs.Shown[0].Text, QString::fromUtf8(c.message));
    if (c.serious) {
      ASSERT_EQ(dialogs.Shown.size(), 2);
      EXPECT_EQ(dialogs.Shown[1].Kind, TDialogKind::Confirmation);
      EXPECT_EQ(dialogs.Shown[1].Text, kCloseQuestion);
    } else {
      EXPECT_EQ(dialogs.Shown.size(), 1);
    }
    // The program goes on.
    EXPECT_FALSE(w.Deinitialized);
    EXPECT_NE(Session, nullptr);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(faulty.isVisible());
  }
}

TEST_F(MainWindowModes, SeriousExceptionKeepsAnUnsavedReportOnNoAndClosesInOrderOnYes) {
  Start({QStringLiteral("-nologo")});
  PrepareDemo();
  TfrmMain w;
  StartUp(w);
  QPointer<TfrmInputModeLow> input = OpenDataEntry(w);
  ASSERT_TRUE(input);
  const QString typed = Type(*input, "UF_3004", "4321");
  ASSERT_FALSE(typed.isEmpty());
  ASSERT_TRUE(input->Engine()->ReportChanged());
  TFaultyWindow faulty;
  faulty.Fault = [] { throw std::runtime_error("Сбой"); };
  faulty.show();

  // "No": every window stays with what it holds.
  dialogs.Shown.clear();
  dialogs.Answers = {mrOk, mrCancel};
  QTest::mouseClick(&faulty, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(dialogs.Texts(), (QStringList{QStringLiteral("Сбой"), kCloseQuestion}));
  EXPECT_FALSE(w.Deinitialized);
  ASSERT_NE(Session, nullptr);
  EXPECT_EQ(Session->SubMode, 0);
  ASSERT_TRUE(input);
  EXPECT_EQ(w.mdiArea->subWindowList().size(), 1);
  EXPECT_TRUE(input->Engine()->ReportChanged());
  int row = -1, col = -1;
  ASSERT_TRUE(input->Engine()->Model().Fields.GetCellCoordByCode(QStringLiteral("UF_3004"), row, col));
  EXPECT_EQ(input->asgInputModeLowReportEditor->model()->index(row, col).data().toString(), typed);
  // ... and can still be worked with.
  const QString retyped = Type(*input, "UF_3004", "55");
  EXPECT_FALSE(retyped.isEmpty());
  EXPECT_NE(retyped, typed);

  // "Yes": the orderly end, which still offers to save the report.
  dialogs.Shown.clear();
  dialogs.Answers = {mrOk, mrOk, mrNo};
  QTest::mouseClick(&faulty, Qt::LeftButton);
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_EQ(dialogs.Texts(), (QStringList{QStringLiteral("Сбой"), kCloseQuestion, QStringLiteral("Сохранить отчет?")}));
  EXPECT_TRUE(w.Deinitialized);
  EXPECT_EQ(Session, nullptr);
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(faulty.isVisible());
  EXPECT_FALSE(input);
}

// A report whose save the database refuses keeps its window, and the program
// with it: quitting, a change of user or the close after an error waits.
TEST_F(MainWindowModes, ProgramStaysOpenWhileAReportCannotBeSaved) {
  Start({QStringLiteral("-nologo")});
  PrepareDemo();
  TfrmMain w;
  StartUp(w);
  QPointer<TfrmInputModeLow> input = OpenDataEntry(w);
  ASSERT_TRUE(input);
  ASSERT_TRUE(dmDB->ExecScript(QStringLiteral(
      "CREATE EXCEPTION E_TEST_REFUSED 'refused';\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T_TEST_REFUSE FOR FORMDATA BEFORE INSERT AS BEGIN "
      "IF (NEW.VALUEFLT = 666) THEN EXCEPTION E_TEST_REFUSED; END^\n"
      "SET TERM ; ^\n")))
      << dmDB->GetLastError().toStdString();
  const QString typed = Type(*input, "UF_3004", "666");
  ASSERT_FALSE(typed.isEmpty());

  // "Выйти из программы?" yes, "Сохранить отчет?" yes, the save fails.
  dialogs.Shown.clear();
  dialogs.Answers = {mrOk, mrYes, mrOk};
  EXPECT_FALSE(w.close());
  QApplication::processEvents();
  EXPECT_EQ(dialogs.Texts().mid(0, 2), (QStringList{QStringLiteral("Выйти из программы?"), QStringLiteral("Сохранить отчет?")}));
  EXPECT_EQ(dialogs.Shown.size(), 3);  // and the database's refusal
  EXPECT_FALSE(w.Deinitialized);
  ASSERT_NE(Session, nullptr);
  ASSERT_TRUE(input);
  EXPECT_EQ(w.mdiArea->subWindowList().size(), 1);
  EXPECT_TRUE(input->Engine()->ReportChanged());

  // The close after a serious error waits the same way.
  TFaultyWindow faulty;
  faulty.Fault = [] { throw std::runtime_error("Сбой"); };
  faulty.show();
  dialogs.Shown.clear();
  dialogs.Answers = {mrOk, mrOk, mrYes, mrOk};
  QTest::mouseClick(&faulty, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(w.Deinitialized);
  ASSERT_TRUE(input);
  EXPECT_TRUE(input->Engine()->ReportChanged());

  // Once the report is stored, the program ends.
  ASSERT_FALSE(Type(*input, "UF_3004", "665").isEmpty());
  dialogs.Shown.clear();
  dialogs.Answers = {mrOk, mrYes};
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(w.Deinitialized);
}

TEST_F(MainWindowModes, ExceptionThatCutsTheStartUpShortEndsTheRun) {
  // No default user: the login window comes, then the main settings for the
  // missing institution, which fail.
  RegWriteCU(kRegKey, QStringLiteral("DefaultUser"), QStringLiteral("-1"));
  Start({QStringLiteral("-nologo")});
  TfrmMain w;
  w.RunMainSettings = []() -> bool { throw std::runtime_error("Сбой окна настройки"); };
  const auto watch = WhenLogin([](TfrmAuth& d) {
    d.edtLogin->setEditText(QStringLiteral("admin"));
    d.edtPassword->setText(QStringLiteral("admin"));
    d.btnOK->click();
  });
  dialogs.Answers = {mrOk, mrCancel};  // a question answered "no" would leave a program that cannot be closed
  w.show();
  QElapsedTimer t;
  t.start();
  while (!w.Deinitialized && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Сбой окна настройки")});
  EXPECT_TRUE(w.Deinitialized);
  EXPECT_FALSE(w.CanClose);
}

}  // namespace
