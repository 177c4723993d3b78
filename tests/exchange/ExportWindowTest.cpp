// The export window, driven offscreen through its named components, and the
// "Экспорт" command of the data entry window that opens it.

#include "DbSupport.h"
#include "ExchangeTestSupport.h"
#include "ServerSupport.h"
#include "TestSupport.h"
#include "app/SampleData.h"
#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ExportControl.h"
#include "exchange/ui/ExportMode.h"
#include "report/ui/InputModeLow.h"
#include "util/CodePage.h"
#include "util/ui/UiHooks.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Runs three passes of the event loop, so that work posted while handling earlier events is also
// processed before a check reads the widgets. One pass can leave such chained events pending.
void Flush() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Sends a press and then a release straight to the widget with sendEvent, synchronously and
// regardless of focus, so the window has reacted before the call returns. The plus, minus and
// space presses below also pass their character as text.
void Key(QWidget* w, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

// Makes a row current by its index. A row past the end gives a null item, which clears the current
// item instead of failing, so the tests assert the row counts before relying on a row.
void Select(QTreeWidget* list, int row) { list->setCurrentItem(list->topLevelItem(row)); }

// Each test gets a fresh temporary home and database, the seeded exchange configuration with its
// sample reports, and an export folder stored in the registry. The window then lists that folder
// as the second resource row.
class ExportWindow : public ::testing::Test {
 protected:
  // The Session fields are set before any test calls Open, because the window reads them when it
  // is built. With Mode 1 it opens on page 2; with Mode 0, as set by later tests, it opens on page
  // 1.
  void SetUp() override {
    ids = SeedExchangeConfig(db);
    StoreSampleReports(db, ids);
    // The period is month 12 of 2024; ExportCommand reads it back from the window as "12.2024".
    Session->MonthStr = QStringLiteral("12");
    Session->YearStr = QStringLiteral("2024");
    Session->ReportSetId = ids.ReportSet;
    Session->OrganizationId = ids.School;
    Session->Mode = 1;
    // With this setting the first test expects exactly two resource rows: the exchange server and
    // the stored folder.
    Session->NoRemovableDrives = true;
    Session->PrgVersion = QStringLiteral("1.0.500");
    // QTemporaryDir::filePath appends the name as given, so out ends with a slash, and the tests
    // add file names to it directly.
    out = tmp.filePath(QStringLiteral("out/"));
    QDir().mkpath(out);
    // The first test asserts that this value is the text of resource row 1, and the folder tree
    // test asserts that choosing a folder rewrites it with a trailing slash.
    RegWriteCU(kRegKey, QStringLiteral("LastExportFolder"), out);
    // Points TMPDIR inside the temporary directory, so temporary files made during an export are
    // removed with tmp. The directory is created because the variable only names a path. TearDown
    // unsets the variable again.
    qputenv("TMPDIR", tmp.filePath(QStringLiteral("t")).toUtf8());
    QDir().mkpath(tmp.filePath(QStringLiteral("t")));
    // The reports passed their checks after they were made: the export asks nothing about them.
    for (qint64 org : {ids.School, ids.Kindergarten}) Checked(org, 0, 0);
  }
  // A check run of the period for an institution, a minute from now (after every report was made).
  void Checked(qint64 org, int errors, int warnings, const QDateTime& at = QDateTime::currentDateTime().addSecs(60)) {
    // An ASSERT inside a void helper returns only from the helper, but gtest still records the
    // failure. A positive id counts as success; otherwise the database's last error is printed.
    ASSERT_GT(db.CheckRuns_Add(org, kPeriod, ids.ReportSet, 2, at, 10, errors, warnings), 0) << db.GetLastError().toStdString();
  }
  // Closes a window that is still open and flushes, so its close events are handled before the
  // fixture destroys it along with the database and home it uses.
  void TearDown() override {
    if (w) w->close();
    Flush();
    qunsetenv("TMPDIR");
  }
  // Assigning to w destroys any earlier window, so the tests that open a second window close the
  // first one before calling Open again. The returned reference is valid only until the next Open.
  TfrmExportMode& Open() {
    w = std::make_unique<TfrmExportMode>();
    w->show();
    Flush();
    return *w;
  }
  // QAction::isVisible reports the action's own visible flag, so these checks read which commands
  // the window offers on the current page, whether or not they are painted.
  bool Visible(QAction* a) const { return a->isVisible(); }

  // The order of the members matters: tdb must be built before db binds to tdb.db(), and members
  // are destroyed in reverse order, so w goes before the database and the temporary home.
  TTempHome home;
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TExchangeIds ids;
  QTemporaryDir tmp;
  QString out;
  std::unique_ptr<TfrmExportMode> w;
  // Records every dialog in Shown, in order. Before an action that should ask a question, the
  // tests queue its answer in Answers.
  TDialogRecorder dialogs;
};

TEST_F(ExportWindow, AnInstitutionExportsItsReportsIntoTheChosenFolder) {
  TfrmExportMode& f = Open();
  // Report preparation: the institution is the session's, the window starts with the resources.
  EXPECT_EQ(f.FPageNumber, 2);
  // Page 2 is the resource choice, and its header text carries the surrounding spaces exactly.
  EXPECT_EQ(f.pnlExportMode->text(), QStringLiteral(" Выбор ресурса "));
  ASSERT_EQ(f.lvExportModeResources->topLevelItemCount(), 2);
  EXPECT_EQ(f.lvExportModeResources->topLevelItem(0)->text(0), QStringLiteral("Сервер обмена"));
  EXPECT_EQ(f.lvExportModeResources->topLevelItem(1)->text(0), out);
  // The four formats are filled in while the window is still on page 2.
  EXPECT_EQ(f.lvExportModeFormats->topLevelItemCount(), 4);

  // The exchange server: offered; a server that does not answer is told, the window stays.
  Session->ServerHost = QStringLiteral("https://127.0.0.1:%1").arg(FreeLoopbackPort());
  // With the server row chosen only "Выполнить" is offered, because a server export skips the
  // format page and the folder command.
  Select(f.lvExportModeResources, 0);
  EXPECT_TRUE(Visible(f.tlbtnExportModeExecute));
  EXPECT_FALSE(Visible(f.tlbtnExportModeNext));
  EXPECT_FALSE(Visible(f.tlbtnExportFolder));
  // Nothing listens on the free loopback port, so the connection fails. The checks that follow
  // require the title "Экспорт" and an enabled toolbar once the error has been shown.
  f.tlbtnExportModeExecute->trigger();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_TRUE(dialogs.Shown[0].Text.startsWith(QStringLiteral("Ошибка подключения к серверу"))) << dialogs.Shown[0].Text.toStdString();
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Экспорт"));
  EXPECT_TRUE(f.tbExportMode->isEnabled());

  // The folder: one institution goes on to the formats.
  Select(f.lvExportModeResources, 1);
  EXPECT_TRUE(Visible(f.tlbtnExportFolder));
  EXPECT_TRUE(Visible(f.tlbtnExportModeNext));
  EXPECT_FALSE(Visible(f.tlbtnExportModeExecute));
  Key(f.lvExportModeResources, Qt::Key_Return);  // Enter presses "Вперед"
  // Arriving on page 3 makes the first format current. AFailureIsShownAndTheWindowStays relies on
  // this when it executes without choosing a format.
  EXPECT_EQ(f.FPageNumber, 3);
  EXPECT_EQ(f.lvExportModeFormats->currentItem(), f.lvExportModeFormats->topLevelItem(0));
  Key(f.lvExportModeFormats, Qt::Key_Backspace);  // Backspace presses "Назад"
  EXPECT_EQ(f.FPageNumber, 2);
  f.tlbtnExportModeNext->trigger();
  ASSERT_EQ(f.FPageNumber, 3);

  // A format of an outside receiver without its script in the templates folder: an error, nothing written.
  Select(f.lvExportModeFormats, 1);
  f.tlbtnExportModeExecute->trigger();
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_EQ(dialogs.Shown[1].Kind, TDialogKind::Error);
  EXPECT_TRUE(dialogs.Shown[1].Text.startsWith(QStringLiteral("Не найден файл с настройками экспорта!\r")))
      << dialogs.Shown[1].Text.toStdString();
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());

  // Row 0 writes one file named by ExchangeFileName for the school's code and period, shows the
  // plain success text and accepts the dialog.
  Select(f.lvExportModeFormats, 0);
  f.tlbtnExportModeExecute->trigger();
  ASSERT_EQ(dialogs.Shown.size(), 3);
  EXPECT_EQ(dialogs.Shown[2].Kind, TDialogKind::Information);
  EXPECT_EQ(dialogs.Shown[2].Text, QStringLiteral("Экспорт отчетов успешно завершен!"));
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{ExchangeFileName(kSchoolCode, kPeriod)});
}

// A treasury export into a folder that holds the month's earlier treasury
// files: they are named before anything is written; "Отмена" (the default)
// keeps every file and stops, OK writes the new files and only then deletes
// the earlier ones it did not write over; the files written are listed.
TEST_F(ExportWindow, ATreasuryExportNamesTheMonthsEarlierFilesAndAsks) {
  // Every fixture file is encoded with ToCp1251, so the window reads it the way it would read its
  // own files.
  const auto cp = [](const QString& t) { return ToCp1251(t); };
  // The ASSERT inside this void lambda ends only the lambda on failure; the test then goes on and
  // fails later on the missing file.
  const auto write = [](const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
  };
  Session->TemplatesDir = tmp.filePath(QStringLiteral("templates/"));
  QDir().mkpath(Session->TemplatesDir);
  // The script holds only a comment line. ScriptRunner is replaced below, so the file only has to
  // exist to pass the "not found" check seen in the first test.
  write(Session->TemplatesDir + QStringLiteral("FK_EXPORT.TXT"), "// the treasury script\r\n");
  // The earlier and other files share their РДТ line with the fresh one, while october differs in
  // both lines and is the one file left out of the question and kept. Fresh differs from earlier
  // by one extra line, so a file that was written over can be told apart.
  const QByteArray earlier = cp(QStringLiteral("#%\r\nКОДФ=0503737\r\nРДТ=01.01.2025\r\n#\r\n"));
  const QByteArray other = cp(QStringLiteral("#%\r\nКОДФ=0503769\r\nРДТ=01.01.2025\r\n#\r\n"));
  const QByteArray october = cp(QStringLiteral("#%\r\nКОДФ=0503127\r\nРДТ=01.10.2024\r\n#\r\n"));
  const QByteArray fresh = cp(QStringLiteral("#%\r\nКОДФ=0503737\r\nРДТ=01.01.2025\r\nновый\r\n#\r\n"));
  write(out + QStringLiteral("0503737Q01.TXT"), earlier);
  write(out + QStringLiteral("0503769Q01.TXT"), other);
  write(out + QStringLiteral("0503127Q01.TXT"), october);
  // Takes a snapshot of every file in name order, with its bytes as hex, so that any file created,
  // changed or deleted makes the lists differ. Hex keeps the Cp1251 bytes comparable as Latin-1
  // text.
  const auto contents = [&] {
    QStringList lines;
    for (const QString& name : QDir(out).entryList(QDir::Files, QDir::Name)) {
      QFile file(out + name);
      EXPECT_TRUE(file.open(QIODevice::ReadOnly));
      lines << name + QLatin1Char('=') + QString::fromLatin1(file.readAll().toHex());
    }
    return lines;
  };
  const QStringList before = contents();

  TfrmExportMode& f = Open();
  int runs = 0;
  // The fake runner counts its calls, checks the kind and institution, writes the fresh file into
  // the folder it is given and reports that file together with one warning. The window's handling
  // of that result is what the test checks.
  f.Engine()->ScriptRunner = [&](TScriptKind kind, const TOrganizationEntity& org, const QString& folder,
                                 TScriptExportResult* result, QString*) {
    ++runs;
    EXPECT_EQ(kind, TScriptKind::Treasury);
    EXPECT_EQ(org.Id, ids.School);
    QFile file(folder + QStringLiteral("/0503737Q01.TXT"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fresh);
    result->Files << TScriptFile{QStringLiteral("0503737Q01.TXT"), fresh.size(), 1};
    // The finished message shows this warning as "FK_EXPORT.TXT, строка 4: …", which is the file
    // name without its directory and then the line number.
    result->Warnings << TScriptMessage{QStringLiteral("/t/FK_EXPORT.TXT"), 4, QStringLiteral("Неизвестный ключ «#X» пропущен")};
    return true;
  };
  Select(f.lvExportModeResources, 1);
  f.tlbtnExportModeNext->trigger();
  ASSERT_EQ(f.FPageNumber, 3);
  Select(f.lvExportModeFormats, 1);
  // Lines in the question are separated by \r. Only the two files of this period are listed, in
  // name order, followed by a blank line and the question.
  const QString question = QStringLiteral("В папке ") + out +
                           QStringLiteral(" уже есть файлы формата ФК за этот период:\r0503737Q01.TXT\r0503769Q01.TXT\r\r"
                                          "После записи новых файлов они будут заменены или удалены.\rВыполнить экспорт?");

  // Cancel must come before anything is written: the runner is not called, every byte stays the
  // same, and the window stays open with its toolbar enabled.
  dialogs.Answers.push_back(mrCancel);
  f.tlbtnExportModeExecute->trigger();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Confirmation);
  EXPECT_EQ(dialogs.Shown[0].DefButton, 2);
  EXPECT_EQ(dialogs.Shown[0].Text, question);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(contents(), before);
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(f.tbExportMode->isEnabled());

  // A new Execute asks the same question again, so three dialogs in all. After OK the fresh file
  // replaces 0503737Q01, 0503769Q01 is deleted because it was not written over, and the file from
  // October is kept.
  dialogs.Answers.push_back(mrOk);
  f.tlbtnExportModeExecute->trigger();
  ASSERT_EQ(dialogs.Shown.size(), 3) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(dialogs.Shown[1].Text, question);
  EXPECT_EQ(dialogs.Shown[2].Kind, TDialogKind::Information);
  EXPECT_EQ(dialogs.Shown[2].Text, QStringLiteral("Экспорт отчетов успешно завершен!\r\rЗаписаны файлы:\r0503737Q01.TXT\r\r"
                                                  "Удалены прежние файлы за этот период:\r0503769Q01.TXT\r\r"
                                                  "Настройки экспорта, которые не учтены:\r"
                                                  "FK_EXPORT.TXT, строка 4: Неизвестный ключ «#X» пропущен"));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(contents(), (QStringList{QStringLiteral("0503127Q01.TXT=") + QString::fromLatin1(october.toHex()),
                                     QStringLiteral("0503737Q01.TXT=") + QString::fromLatin1(fresh.toHex())}));
  EXPECT_EQ(f.result(), QDialog::Accepted);
}

// A superior body writes one institution's treasury file by the script of the
// templates folder, as a person does it: the institution, the folder, the
// format row, "Выполнить". The second export of the month finds that file and
// asks: "Отмена" leaves it, OK writes it anew and deletes nothing else.
TEST_F(ExportWindow, ASuperiorBodyWritesATreasuryFileByTheScript) {
  // Mode 0 with the ministry as the organization opens the window on the institution page.
  Session->Mode = 0;
  Session->OrganizationId = ids.Ministry;
  Session->ReportSet = QStringLiteral("Годовая отчетность");
  Session->TemplatesDir = tmp.filePath(QStringLiteral("templates/"));
  QDir().mkpath(Session->TemplatesDir);
  QFile script(Session->TemplatesDir + QStringLiteral("FK_EXPORT.TXT"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // No ScriptRunner is set in this test, so this script file is actually run and its output is
  // read back below.
  script.write(ToCp1251(QStringLiteral("#FK_FORM=0503769,1\r\n#REPORTID=86\r\n#FINID=4\r\n#EMPTY=1\r\n"
                                       "#OUTPUT_DATA=CODE_STR|SUM01\r\n#FK_FORM=END\r\n")));
  script.close();
  // Gives the kindergarten a report in the period as well, so that two institutions have reports
  // in the month; ASuperiorBodyChoosesTheInstitutions asserts that count.
  const qint64 h = db.FormHeaders_Syn(ids.Kindergarten, ids.Single, kPeriod, 4, 1);
  ASSERT_GT(db.FormMetaData_Syn(ids.Single, h, QStringLiteral("UF_3"), QStringLiteral("Поле"), 2, QString(), 0, 5.0), 0);
  // Each run opens a new window, finds the school by its code in column 1 rather than by row,
  // checks it, goes on to the folder and format row 1, queues the answer if one is given, and
  // executes.
  const auto run = [&](std::optional<int> answer) {
    TfrmExportMode& f = Open();
    int school = -1;
    for (int i = 0; i < f.lvExportModeOrg->topLevelItemCount(); ++i)
      if (f.lvExportModeOrg->topLevelItem(i)->text(1) == kSchoolCode) school = i;
    EXPECT_GE(school, 0);
    f.lvExportModeOrg->topLevelItem(school)->setCheckState(0, Qt::Checked);
    f.tlbtnExportModeNext->trigger();
    Select(f.lvExportModeResources, 1);
    f.tlbtnExportModeNext->trigger();
    EXPECT_EQ(f.FPageNumber, 3);
    Select(f.lvExportModeFormats, 1);
    if (answer) dialogs.Answers.push_back(*answer);
    f.tlbtnExportModeExecute->trigger();
  };
  // The first run finds no earlier file, so nothing is queued and the success message is the only
  // dialog.
  run(std::nullopt);
  ASSERT_EQ(dialogs.Shown.size(), 1) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Экспорт отчетов успешно завершен!\r\rЗаписаны файлы:\r0503769Y01.TXT"));
  EXPECT_EQ(w->result(), QDialog::Accepted);
  QFile file(out + QStringLiteral("0503769Y01.TXT"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray first = file.readAll();
  file.close();
  // The file is decoded with FromCp1251 and must start with the header lines. The body must hold
  // the CODE_STR|SUM01 rows, with 1234567890123.45 written out in all its digits.
  const QString text = FromCp1251(first);
  EXPECT_TRUE(text.startsWith(QStringLiteral("#%\r\nКОДФ=0503769\r\nПРД=5\r\nРДТ=01.01.2025\r\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\r\n100|1234567890123.45|\r\n200|-250.75|\r\n"))) << text.toStdString();
  EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("0503769Y01.TXT")});
  // The window is closed and the events are flushed before the next run opens a new one.
  w->close();
  Flush();

  const QString question = QStringLiteral("В папке ") + out +
                           QStringLiteral(" уже есть файлы формата ФК за этот период:\r0503769Y01.TXT\r\r"
                                          "После записи новых файлов они будут заменены или удалены.\rВыполнить экспорт?");
  // Before each pass the file is rewritten as first plus "earlier", so a new write shows up. After
  // Cancel that content stays, one dialog is shown and the window stays open. After OK the file
  // equals first again, two dialogs are shown and the window closes. In both cases only the one
  // file is left.
  for (const int answer : {int(mrCancel), int(mrOk)}) {
    dialogs.Shown.clear();
    ASSERT_TRUE(QFile::remove(out + QStringLiteral("0503769Y01.TXT")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(first + "earlier");
    file.close();
    run(answer);
    ASSERT_GE(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Confirmation);
    EXPECT_EQ(dialogs.Shown[0].Text, question);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), answer == mrOk ? first : first + "earlier");
    file.close();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("0503769Y01.TXT")});
    EXPECT_EQ(dialogs.Shown.size(), answer == mrOk ? 2 : 1);
    EXPECT_EQ(w->isVisible(), answer != mrOk);
    w->close();
    Flush();
  }
}

// A tax export asks nothing about treasury files and leaves them; a script
// that writes no file is an error, never "успешно"; a file of the same name
// is written over only when the user says so.
TEST_F(ExportWindow, ATaxExportLeavesTreasuryFilesAndAnEmptyRunIsAnError) {
  Session->TemplatesDir = tmp.filePath(QStringLiteral("templates/"));
  QDir().mkpath(Session->TemplatesDir);
  // The script file is empty; it only has to exist, because the runner is replaced.
  QFile script(Session->TemplatesDir + QStringLiteral("FNS_EXPORT.TXT"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.close();
  // A treasury file is already in the folder, and a tax export must neither ask about it nor
  // remove it.
  QFile treasury(out + QStringLiteral("0503737Q01.TXT"));
  ASSERT_TRUE(treasury.open(QIODevice::WriteOnly));
  treasury.write(ToCp1251(QStringLiteral("РДТ=01.01.2025\r\n")));
  treasury.close();
  TfrmExportMode& f = Open();
  // The runner captures writes by reference, so switching it to true after the first Execute
  // changes the same window's next run. While it is false the runner reports success but no file.
  bool writes = false;
  f.Engine()->ScriptRunner = [&](TScriptKind kind, const TOrganizationEntity&, const QString& folder,
                                 TScriptExportResult* result, QString*) {
    EXPECT_EQ(kind, TScriptKind::Tax);
    if (!writes) return true;
    QFile file(folder + QStringLiteral("/NO_TEST.xml"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<a/>");
    result->Files << TScriptFile{QStringLiteral("NO_TEST.xml"), 4, 2};
    return true;
  };
  Select(f.lvExportModeResources, 1);
  f.tlbtnExportModeNext->trigger();
  // Format row 2 runs the tax kind, as the runner asserts.
  Select(f.lvExportModeFormats, 2);
  f.tlbtnExportModeExecute->trigger();
  // A run that reports success but lists no files is shown as an error containing "не дали ни
  // одного файла", and the window stays open for another try.
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("не дали ни одного файла"))) << dialogs.Shown[0].Text.toStdString();
  EXPECT_TRUE(f.isVisible());
  writes = true;
  f.tlbtnExportModeExecute->trigger();
  // Only two dialogs in all: the successful run asks nothing, even though the treasury file is
  // present.
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_EQ(dialogs.Shown[1].Text, QStringLiteral("Экспорт отчетов успешно завершен!\r\rЗаписаны файлы:\rNO_TEST.xml"));
  EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("0503737Q01.TXT"), QStringLiteral("NO_TEST.xml")}));
  w->close();
  Flush();

  // The same file name again: named and asked about; "Отмена" keeps the file, OK writes over it.
  const QString question = QStringLiteral("В папке ") + out +
                           QStringLiteral(" уже есть файлы с теми же именами:\rNO_TEST.xml\r\rЗаменить их новыми?");
  // Each pass opens a new window whose runner writes <b/> under the existing name. After Cancel
  // the file must still hold <a/>, so nothing the runner writes may reach the export folder before
  // the answer. After OK it holds <b/> and the window closes.
  for (const int answer : {int(mrCancel), int(mrOk)}) {
    dialogs.Shown.clear();
    TfrmExportMode& again = Open();
    again.Engine()->ScriptRunner = [&](TScriptKind, const TOrganizationEntity&, const QString& folder,
                                       TScriptExportResult* result, QString*) {
      QFile file(folder + QStringLiteral("/NO_TEST.xml"));
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("<b/>");
      result->Files << TScriptFile{QStringLiteral("NO_TEST.xml"), 4, 2};
      return true;
    };
    Select(again.lvExportModeResources, 1);
    again.tlbtnExportModeNext->trigger();
    Select(again.lvExportModeFormats, 2);
    dialogs.Answers.push_back(answer);
    again.tlbtnExportModeExecute->trigger();
    ASSERT_EQ(dialogs.Shown.size(), answer == mrOk ? 2 : 1) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Confirmation);
    EXPECT_EQ(dialogs.Shown[0].DefButton, 2);
    EXPECT_EQ(dialogs.Shown[0].Text, question);
    QFile written(out + QStringLiteral("NO_TEST.xml"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), answer == mrOk ? QByteArray("<b/>") : QByteArray("<a/>"));
    EXPECT_EQ(again.isVisible(), answer != mrOk);
    EXPECT_TRUE(again.tbExportMode->isEnabled());
    if (answer == mrOk)
      EXPECT_EQ(dialogs.Shown[1].Text, QStringLiteral("Экспорт отчетов успешно завершен!\r\rЗаписаны файлы:\rNO_TEST.xml"));
    // again refers to the same window as w, so this closes it before the next pass opens another.
    w->close();
    Flush();
  }
  EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("0503737Q01.TXT"), QStringLiteral("NO_TEST.xml")}));
}

TEST_F(ExportWindow, ASuperiorBodyChoosesTheInstitutions) {
  Session->Mode = 0;
  Session->OrganizationId = ids.Ministry;
  const qint64 h = db.FormHeaders_Syn(ids.Kindergarten, ids.Single, kPeriod, 4, 1);
  ASSERT_GT(db.FormMetaData_Syn(ids.Single, h, QStringLiteral("UF_3"), QStringLiteral("Поле"), 2, QString(), 0, 5.0), 0);
  TfrmExportMode& f = Open();
  // Page 1 is the institution choice, and it lists only the institutions that have reports in the
  // month.
  EXPECT_EQ(f.FPageNumber, 1);
  EXPECT_EQ(f.pnlExportMode->text(), QStringLiteral(" Выбор учреждений "));
  ASSERT_EQ(f.lvExportModeOrg->topLevelItemCount(), 2);  // the institutions with reports in the month
  f.tlbtnExportModeNext->trigger();
  // Next with nothing checked shows a message and stays on page 1.
  ASSERT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Не выбраны учреждения для экспорта!")});
  EXPECT_EQ(f.FPageNumber, 1);
  // "+" checks every row. After "-" the second row is checked as unchecked; Space on the current
  // first row then leaves it checked, and "+" checks every row again before Next.
  Key(f.lvExportModeOrg, Qt::Key_Plus, QStringLiteral("+"));
  EXPECT_EQ(f.lvExportModeOrg->topLevelItem(0)->checkState(0), Qt::Checked);
  EXPECT_EQ(f.lvExportModeOrg->topLevelItem(1)->checkState(0), Qt::Checked);
  Key(f.lvExportModeOrg, Qt::Key_Minus, QStringLiteral("-"));
  EXPECT_EQ(f.lvExportModeOrg->topLevelItem(1)->checkState(0), Qt::Unchecked);
  f.lvExportModeOrg->setCurrentItem(f.lvExportModeOrg->topLevelItem(0));
  Key(f.lvExportModeOrg, Qt::Key_Space, QStringLiteral(" "));
  EXPECT_EQ(f.lvExportModeOrg->topLevelItem(0)->checkState(0), Qt::Checked);
  Key(f.lvExportModeOrg, Qt::Key_Plus, QStringLiteral("+"));
  f.tlbtnExportModeNext->trigger();
  ASSERT_EQ(f.FPageNumber, 2);
  // Two institutions and a folder: no format page, the exchange format.
  Select(f.lvExportModeResources, 1);
  // With two institutions and the folder chosen, "Выполнить" appears on page 2 and "Назад" stays
  // offered.
  EXPECT_TRUE(Visible(f.tlbtnExportModeExecute));
  EXPECT_FALSE(Visible(f.tlbtnExportModeNext));
  EXPECT_TRUE(Visible(f.tlbtnExportModePrev));
  f.tlbtnExportModeExecute->trigger();
  EXPECT_EQ(dialogs.Texts().last(), QStringLiteral("Экспорт отчетов успешно завершен!"));
  // The names are sorted, so the comparison does not depend on the order of the listing.
  QStringList files = QDir(out).entryList(QDir::Files);
  files.sort();
  EXPECT_EQ(files, (QStringList{ExchangeFileName(kSchoolCode, kPeriod), ExchangeFileName(kKindergartenCode, kPeriod)}));
}

// A failure is reported as one, never as success; the window stays open.
TEST_F(ExportWindow, AFailureIsShownAndTheWindowStays) {
  // A folder takes the file's name in the destination, so the copy cannot be made.
  ASSERT_TRUE(QDir().mkpath(out + ExchangeFileName(kSchoolCode, kPeriod)));
  // No format is chosen, so the first format, which is current on page 3, is used.
  TfrmExportMode& f = Open();
  Select(f.lvExportModeResources, 1);
  f.tlbtnExportModeNext->trigger();
  f.tlbtnExportModeExecute->trigger();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_TRUE(dialogs.Shown[0].Text.startsWith(QStringLiteral("Ошибка")) &&
              dialogs.Shown[0].Text.contains(out + ExchangeFileName(kSchoolCode, kPeriod)))
      << dialogs.Shown[0].Text.toStdString();
  EXPECT_TRUE(f.isVisible());
  // The error leaves the dialog result short of Accepted.
  EXPECT_NE(f.result(), QDialog::Accepted);
}

// Several institutions, the second cannot be written: no success, the error
// and the file already written are named.
TEST_F(ExportWindow, APartlyFailedExportNamesTheFilesWrittenBeforeTheError) {
  Session->Mode = 0;
  Session->OrganizationId = ids.Ministry;
  const qint64 h = db.FormHeaders_Syn(ids.Kindergarten, ids.Single, kPeriod, 4, 1);
  ASSERT_GT(db.FormMetaData_Syn(ids.Single, h, QStringLiteral("UF_3"), QStringLiteral("Поле"), 2, QString(), 0, 5.0), 0);
  TfrmExportMode& f = Open();
  // The file names are taken from the engine's own institution order rather than assumed, so it is
  // the second one written that meets the blocking folder.
  ASSERT_EQ(f.Engine()->OrgList.List().size(), 2);
  const QString first = ExchangeFileName(f.Engine()->OrgList.List()[0].OrgCode, kPeriod);
  const QString second = ExchangeFileName(f.Engine()->OrgList.List()[1].OrgCode, kPeriod);
  ASSERT_TRUE(QDir().mkpath(out + second));  // a folder takes the second file's name
  Key(f.lvExportModeOrg, Qt::Key_Plus, QStringLiteral("+"));
  f.tlbtnExportModeNext->trigger();
  Select(f.lvExportModeResources, 1);
  f.tlbtnExportModeExecute->trigger();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  const QString text = dialogs.Shown[0].Text;
  EXPECT_FALSE(text.contains(QStringLiteral("успешно"))) << text.toStdString();
  EXPECT_TRUE(text.contains(out + second)) << text.toStdString();
  // The message ends with a blank line and then the files written before the error; the first file
  // stays on disk.
  EXPECT_TRUE(text.endsWith(QStringLiteral("\r\rДо ошибки записаны файлы:\r") + first)) << text.toStdString();
  EXPECT_TRUE(QFileInfo(out + first).isFile());
  EXPECT_TRUE(f.isVisible());
}

// Reports that failed the latest check run of the period, or were not checked
// since they changed, are named before any file is written; "Отмена" is the
// default and writes nothing, OK exports all the same.
TEST_F(ExportWindow, ReportsThatFailedTheChecksAreNamedBeforeTheFileIsWritten) {
  // An institution is named as its code, a space and its trimmed name.
  const QString school = QStringLiteral("%1 %2").arg(kSchoolCode, db.Organizations_GetNameById(ids.School).trimmed());
  // Each case adds to the same database, so the cases build on one another in this order. Each
  // one's check runs are later than those of the cases before it, and the last case moves the
  // school's report date past every run.
  const struct {
    const char* name;
    std::function<void()> arrange;
    QString line;  // empty: no question
  } cases[] = {
      {"passed", [] {}, QString()},
      {"warnings only", [&] { Checked(ids.School, 0, 3); }, QString()},
      {"one error", [&] { Checked(ids.School, 1, 0); },
       school + QStringLiteral(": контроль не пройден — 1 ошибка, 0 предупреждений")},
      {"errors and warnings", [&] { Checked(ids.School, 3, 2); },
       school + QStringLiteral(": контроль не пройден — 3 ошибки, 2 предупреждения")},
      // The latest run counts: an earlier clean one does not hide it, a later clean one clears it.
      {"clean after failed", [&] {
         Checked(ids.School, 5, 0, QDateTime::currentDateTime().addSecs(120));
         Checked(ids.School, 0, 0, QDateTime::currentDateTime().addSecs(180));
       }, QString()},
      // Saved after the latest run: its result says nothing about the reports now.
      {"changed after the run", [&] {
         ASSERT_TRUE(db.FormHeaders_SetDateCreate(ids.School, kPeriod, QDateTime::currentDateTime().addSecs(600)));
       }, school + QStringLiteral(": контроль не выполнялся после изменения")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // Each case is run with Cancel and then with OK, from an emptied folder and a cleared
    // recorder. A case that asks no question is run once.
    for (const bool go : {false, true}) {
      QDir(out).removeRecursively();
      QDir().mkpath(out);
      dialogs.Shown.clear();
      dialogs.Answers.clear();
      if (!c.line.isEmpty()) dialogs.Answers.push_back(go ? mrOk : mrCancel);
      TfrmExportMode& f = Open();
      Select(f.lvExportModeResources, 1);
      f.tlbtnExportModeNext->trigger();
      ASSERT_EQ(f.FPageNumber, 3);
      f.tlbtnExportModeExecute->trigger();
      const bool asked = !c.line.isEmpty();
      if (asked) {
        ASSERT_GE(dialogs.Shown.size(), 1);
        EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Confirmation);
        EXPECT_EQ(dialogs.Shown[0].DefButton, 2);  // "Отмена"
        EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Отчеты за период не прошли контроль:\r\r") + c.line +
                                             QStringLiteral("\r\rВсе равно выполнить экспорт?"));
      }
      const bool written = !asked || go;
      EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), written ? 1 : 0);
      // After Cancel the question is the last dialog, and after a write it is the plain success
      // text.
      EXPECT_EQ(dialogs.Texts().last(), written ? QStringLiteral("Экспорт отчетов успешно завершен!") : dialogs.Shown[0].Text);
      EXPECT_EQ(f.isVisible(), !written);  // cancelled: the window stays for another choice
      w->close();
      Flush();
      if (!asked) break;
    }
  }
}

// A superior body exporting several institutions: each one that failed is named.
TEST_F(ExportWindow, EveryChosenInstitutionThatFailedIsNamed) {
  Session->Mode = 0;
  Session->OrganizationId = ids.Ministry;
  const qint64 h = db.FormHeaders_Syn(ids.Kindergarten, ids.Single, kPeriod, 4, 1);
  ASSERT_GT(db.FormMetaData_Syn(ids.Single, h, QStringLiteral("UF_3"), QStringLiteral("Поле"), 2, QString(), 0, 5.0), 0);
  // The school fails its check and the kindergarten's report changes after its run from SetUp, so
  // one question names both institutions. Cancel then writes nothing.
  Checked(ids.School, 2, 0);
  ASSERT_TRUE(db.FormHeaders_SetDateCreate(ids.Kindergarten, kPeriod, QDateTime::currentDateTime().addSecs(600)));
  TfrmExportMode& f = Open();
  Key(f.lvExportModeOrg, Qt::Key_Plus, QStringLiteral("+"));
  f.tlbtnExportModeNext->trigger();
  Select(f.lvExportModeResources, 1);
  dialogs.Answers.push_back(mrCancel);
  f.tlbtnExportModeExecute->trigger();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  const QString text = dialogs.Shown[0].Text;
  EXPECT_TRUE(text.contains(kSchoolCode + QLatin1Char(' ') + db.Organizations_GetNameById(ids.School).trimmed() +
                            QStringLiteral(": контроль не пройден — 2 ошибки, 0 предупреждений")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(kKindergartenCode + QLatin1Char(' ') + db.Organizations_GetNameById(ids.Kindergarten).trimmed() +
                            QStringLiteral(": контроль не выполнялся после изменения")))
      << text.toStdString();
  EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

// The export window lists institutions by their whole names with their codes,
// and offers the export folder with "Далее" at once.
TEST_F(ExportWindow, InstitutionsShowWholeNamesAndCodesAndTheFolderIsOffered) {
  Session->Mode = 0;
  Session->OrganizationId = ids.Ministry;
  const qint64 h = db.FormHeaders_Syn(ids.Kindergarten, ids.Single, kPeriod, 4, 1);
  ASSERT_GT(db.FormMetaData_Syn(ids.Single, h, QStringLiteral("UF_3"), QStringLiteral("Поле"), 2, QString(), 0, 5.0), 0);
  TfrmExportMode& f = Open();
  // The Next command reads "Далее", and the list has two columns, with the code in column 1.
  EXPECT_EQ(f.tlbtnExportModeNext->text(), QStringLiteral("Далее"));
  ASSERT_EQ(f.lvExportModeOrg->columnCount(), 2);
  EXPECT_EQ(f.lvExportModeOrg->headerItem()->text(1), QStringLiteral("Код"));
  QStringList codes;
  for (int i = 0; i < f.lvExportModeOrg->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = f.lvExportModeOrg->topLevelItem(i);
    codes << item->text(1);
    // The whole name fits its column: nothing is cut off.
    EXPECT_GE(f.lvExportModeOrg->columnWidth(0), f.lvExportModeOrg->fontMetrics().horizontalAdvance(item->text(0)));
  }
  codes.sort();
  EXPECT_EQ(codes, (QStringList{kSchoolCode, kKindergartenCode}));
  // One institution is checked, so page 2 must follow with the folder row already current.
  f.lvExportModeOrg->topLevelItem(0)->setCheckState(0, Qt::Checked);
  f.tlbtnExportModeNext->trigger();
  ASSERT_EQ(f.FPageNumber, 2);
  // The export folder is chosen already: "Далее" goes on to the formats.
  EXPECT_EQ(f.lvExportModeResources->currentItem(), f.lvExportModeResources->topLevelItem(1));
  EXPECT_TRUE(Visible(f.tlbtnExportModeNext));
  EXPECT_FALSE(Visible(f.tlbtnExportModeExecute));
  f.tlbtnExportModeNext->trigger();
  EXPECT_EQ(f.FPageNumber, 3);
}

TEST_F(ExportWindow, TheFolderTreeMakesAndChoosesFolders) {
  TfrmExportMode& f = Open();
  Select(f.lvExportModeResources, 1);
  // After the command the folder tree must exist, with its own header and its New folder, Choose
  // and Cancel commands in place of "Выполнить".
  f.tlbtnExportFolder->trigger();
  ASSERT_NE(f.tvExportFolders, nullptr);
  EXPECT_EQ(f.pnlExportMode->text(), QStringLiteral(" Выбор папки "));
  EXPECT_TRUE(Visible(f.tlbtnExportNewFolder) && Visible(f.tlbtnExportVybor) && Visible(f.tlbtnExportCancel));
  EXPECT_FALSE(Visible(f.tlbtnExportModeExecute));
  auto* model = qobject_cast<QFileSystemModel*>(f.tvExportFolders->model());
  ASSERT_NE(model, nullptr);
  // QFileSystemModel gives the path without a trailing slash, so it is extended before it is
  // compared with out.
  EXPECT_EQ(IncludeTrailingPathDelimiter(model->filePath(f.tvExportFolders->currentIndex())), out);
  // The first new folder is made under the current folder and is named "Новая папка". The tree is
  // then set back to out, where that name is taken, so the next one gets " (2)" and becomes
  // current.
  f.tlbtnExportNewFolder->trigger();
  EXPECT_TRUE(QFileInfo(out + QStringLiteral("Новая папка")).isDir());
  f.tvExportFolders->setCurrentIndex(model->index(QDir(out).absolutePath()));
  f.tlbtnExportNewFolder->trigger();
  EXPECT_TRUE(QFileInfo(out + QStringLiteral("Новая папка (2)")).isDir());
  EXPECT_EQ(model->filePath(f.tvExportFolders->currentIndex()), out + QStringLiteral("Новая папка (2)"));
  // Choosing a folder stores it in the registry with a trailing slash, returns to page 2 and
  // rewrites resource row 1.
  Key(f.tvExportFolders, Qt::Key_Return);  // Enter chooses the folder
  EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("LastExportFolder")), out + QStringLiteral("Новая папка (2)/"));
  EXPECT_EQ(f.FPageNumber, 2);
  EXPECT_EQ(f.lvExportModeResources->topLevelItem(1)->text(0), out + QStringLiteral("Новая папка (2)/"));
  // "Отмена" returns without storing.
  f.tlbtnExportFolder->trigger();
  f.tvExportFolders->setCurrentIndex(model->index(QDir(out).absolutePath()));
  // Cancel leaves the stored folder as it was.
  f.tlbtnExportCancel->trigger();
  EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("LastExportFolder")), out + QStringLiteral("Новая папка (2)/"));
}

// The data entry window's "Экспорт": save first when asked, the user's password, then the window.
class ExportCommand : public ::testing::Test {
 protected:
  // Seeds the sample data and reads the templates folder from RDX_TEST_FIXTURES. The admin
  // password is the one the data entry window accepts, as
  // OpensTheExportWindowForTheEnginesInstitution shows with no dialog.
  void SetUp() override {
    QString error;
    ASSERT_TRUE(SeedSampleData(&demo, &error)) << error.toStdString();
    Session->TemplatesDir = qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/");
    Session->OrganizationId = demo.School;
    Session->ReportSetId = demo.ReportSet;
    Session->MonthStr = QStringLiteral("12");
    Session->YearStr = QStringLiteral("2024");
    Session->Mode = 1;
    Session->User = QStringLiteral("admin");
    Session->Password = QStringLiteral("admin");
    w = new TfrmInputModeLow;
    // With WA_DeleteOnClose off, close only hides the window, so TearDown can delete it itself
    // exactly once.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    ASSERT_TRUE(w->StartInputController(-1));
    Flush();
  }
  void TearDown() override {
    w->close();
    Flush();
    delete w;
  }
  // Runs the command; what the export window saw when it opened (it is closed at once).
  QString RunExport() {
    // The zero-delay timer is queued before the command. If the command opens the window modally,
    // the timer runs inside its loop, reads institution, period and page, then rejects. If the
    // command refuses, the timer runs during Flush, finds no modal widget and leaves seen empty.
    QString seen;
    QTimer::singleShot(0, [&] {
      auto* f = qobject_cast<TfrmExportMode*>(QApplication::activeModalWidget());
      if (!f) return;
      seen = QStringLiteral("%1 %2 %3").arg(f->FOrganizationId).arg(f->FPeriod.toString(QStringLiteral("MM.yyyy"))).arg(f->FPageNumber);
      f->reject();
    });
    w->tlbtnInputModeLowExport->trigger();
    Flush();
    return seen;
  }

  TTempHome home;
  TTestDb tdb;
  TSampleIds demo;
  TfrmInputModeLow* w = nullptr;
  TDialogRecorder dialogs;
};

TEST_F(ExportCommand, OpensTheExportWindowForTheEnginesInstitution) {
  EXPECT_TRUE(w->tlbtnInputModeLowExport->isVisible());
  // The session's school, 12.2024 and page 2 show that the window opened for the engine's
  // institution on the resource page, without a dialog.
  EXPECT_EQ(RunExport(), QStringLiteral("%1 12.2024 2").arg(demo.School));
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ExportCommand, AWrongPasswordRefusesTheExport) {
  // The refusal stops the command before any window opens and shows exactly one error with the
  // title "Ошибка".
  Session->Password = QStringLiteral("wrong");
  EXPECT_EQ(RunExport(), QString());
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
  EXPECT_EQ(dialogs.Shown[0].Text,
            QStringLiteral("Экспорт невозможен из-за неверного пароля пользователя!\rСмените пароль или обратитесь к разработчику!"));
}

TEST_F(ExportCommand, AChangedReportIsSavedFirstOrTheExportStops) {
  // Entering 12 in the first user field marks the report changed, so the command asks about saving
  // first. Answering No stops it with the change kept, and Yes saves and then opens the window.
  const TField field = w->Engine()->Model().Fields.UserFieldList().first();
  ASSERT_TRUE(w->Engine()->ApplyCellEdit(field.Row, field.Col, QStringLiteral("12")));
  ASSERT_TRUE(w->Engine()->ReportChanged());
  dialogs.Answers.push_back(mrNo);
  EXPECT_EQ(RunExport(), QString());
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Сохранить отчет и продолжить?")});
  EXPECT_TRUE(w->Engine()->ReportChanged());
  dialogs.Answers.push_back(mrYes);
  EXPECT_EQ(RunExport(), QStringLiteral("%1 12.2024 2").arg(demo.School));
  EXPECT_FALSE(w->Engine()->ReportChanged());
}

}  // namespace
