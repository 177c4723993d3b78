#pragma once
// The main window under test: a private program folder and settings store, a
// test database the program starts on, the dialog recorder; with the
// demonstration configuration and helpers that drive data entry as a user does.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "app/AppControl.h"
#include "app/CommandLine.h"
#include "app/SampleData.h"
#include "app/ui/Auth.h"
#include "app/ui/Main.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "report/FieldCatalogsDb.h"
#include "report/ui/InputModeLow.h"
#include "util/Passwords.h"
#include "xls/ui/GridView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dmDB = &db;
    database = NewTestDatabase();
    // The program folder of the test holds the users reference image the database was made with.
    QDir().mkpath(home.File(QStringLiteral("UPDATE")));
    QFile::copy(qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/UPDATE/TBL_USERS.SQL"),
                home.File(QStringLiteral("UPDATE/TBL_USERS.SQL")));
    // The administrator of the scripts logs on by default; what is new was seen already.
    RegWriteCU(kRegKey, QStringLiteral("DefaultUser"), QStringLiteral("1"));
    RegWriteCU(kRegKey, QStringLiteral("LastPrgVersion"), QStringLiteral("99"));
  }
  void TearDown() override {
    // The selection dialogs outlive a test; their data sources belong to its data module.
    DestroySharedSelectionDialogs();
    SetCommandLine(TCommandLine());
    delete Session;
    Session = nullptr;
    delete AppControl;
    AppControl = nullptr;
    db.DisconnectDB();
    dmDB = nullptr;
  }
  // The command line of a start with the test database.
  void Start(QStringList args) {
    args << QStringLiteral("-base") + database;
    SetCommandLine(TCommandLine::Parse(args));
  }
  // Shows the window and lets the start-up sequence run to its end.
  void StartUp(TfrmMain& w) {
    w.show();
    QElapsedTimer t;
    t.start();
    while (!w.CanClose && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(w.CanClose);
  }
  TTempHome home;
  TDialogRecorder dialogs;
  TdmDB db;
  TDbFieldCatalogs fieldCatalogs{db};
  QString database;
};

// Acts on the login window once it is up; rejects it when `act` leaves it
// open. The watch ends with the returned object (at the latest with the test).
[[nodiscard]] inline std::unique_ptr<QTimer> WhenLogin(std::function<void(TfrmAuth&)> act) {
  auto timer = std::make_unique<QTimer>();
  QTimer* t = timer.get();
  QObject::connect(t, &QTimer::timeout, [t, act] {
    auto* d = qobject_cast<TfrmAuth*>(QApplication::activeModalWidget());
    if (!d) return;
    t->stop();
    act(*d);
    if (d->isVisible()) d->reject();
  });
  t->start(20);
  return timer;
}

class MainWindowModes : public MainWindowFixture {
 protected:
  // Changes the database before the program starts on it.
  // The users reference image of the program folder is made to match the
  // changed table, as a delivery with those users would.
  void Prepare(const std::function<void()>& change) {
    db.SetDatabaseName(database);
    ASSERT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
    change();
    const QString table = TestExecute(db, QString(), [&] {
      QString text;
      for (const auto& row : TestExec(db, QStringLiteral("SELECT ID, USERNAME, USERPASSWORD, MODE FROM USERS ORDER BY ID")).Rows)
        text += QStringLiteral("INSERT INTO USERS (ID, USERNAME, USERPASSWORD, MODE) VALUES ('%1', '%2', '%3', '%4');\r\n")
                    .arg(TIBDataSet::DisplayText(row[0]), TIBDataSet::DisplayText(row[1]), TIBDataSet::DisplayText(row[2]),
                         TIBDataSet::DisplayText(row[3]));
      return text;
    });
    home.WriteFile(QStringLiteral("UPDATE/TBL_USERS.SQL"),
                   (ScramblePassword(table.trimmed(), FixedScrambleKey()) + QStringLiteral("\n")).toLatin1());
    db.DisconnectDB();
  }
  bool Visible(TfrmMain& w, const char* name) { return w.Action(QString::fromLatin1(name))->isVisible(); }
  // The demonstration configuration, its school as the default institution.
  void PrepareDemo() {
    Prepare([&] {
      QString error;
      TSampleIds ids;
      ASSERT_TRUE(SeedSampleData(&ids, &error)) << error.toStdString();
      RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QString::number(ids.School));
      RegWriteCU(kRegKey, QStringLiteral("DefaultReportSet"), QString::number(ids.ReportSet));
    });
  }
  // Opens data entry from the menu, as report preparation does ("Ввод" opens
  // the acceptance window in the other modes); nullptr when no report opened.
  TfrmInputModeLow* OpenDataEntry(TfrmMain& w) {
    Session->TemplatesDir = qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/");
    if (Session->Mode != 1) {
      Session->Mode = 1;
      w.SwitchMode();
    }
    w.Action(QStringLiteral("miInput"))->trigger();
    QApplication::processEvents();
    if (w.mdiArea->subWindowList().size() != 1) return nullptr;
    auto* input = qobject_cast<TfrmInputModeLow*>(w.mdiArea->subWindowList().first()->widget());
    return input && input->Engine() && input->Engine()->ReportOpened() ? input : nullptr;
  }
  // Types into the cell of a field code through its editor and ends with Enter.
  // Returns the text the cell shows afterwards.
  QString Type(TfrmInputModeLow& input, const char* code, const char* keys) {
    int row = -1, col = -1;
    if (!input.Engine()->Model().Fields.GetCellCoordByCode(QLatin1String(code), row, col)) return QString();
    TGridView* grid = input.findChild<TGridView*>(QStringLiteral("asgInputModeLowReportEditor"));
    grid->GoToCell(row, col);
    grid->edit(grid->model()->index(row, col));
    QApplication::processEvents();
    auto* editor = grid->findChild<QLineEdit*>(QStringLiteral("cellEditor"));
    if (!editor) return QString();
    editor->selectAll();
    QTest::keyClicks(editor, QLatin1String(keys));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    return grid->model()->index(row, col).data().toString();
  }
};
