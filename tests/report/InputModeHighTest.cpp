// The report acceptance window and the report header dialog, driven offscreen
// through their named components, on a small tree: a department with a school
// that sent its reports, an institution whose check run found errors, one whose
// reports are accepted and one that sent nothing.

#include "../exchange/ExchangeTestSupport.h"
#include "DbTestDoor.h"
#include "DbSupport.h"
#include "ModalSupport.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ExportControl.h"
#include "exchange/ImportControl.h"
#include "exchange/ui/ExportMode.h"
#include "report/ui/FormHeaderMod.h"
#include "report/ui/InputModeHigh.h"
#include "report/ui/InputModeLow.h"
#include "report/ui/NoDropDownBox.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

const QString kCheckedCode = QStringLiteral("0100010003000000");
const QString kAcceptedCode = QStringLiteral("0100010004000000");
const QDateTime kAcceptedAt(QDate(2025, 1, 10), QTime(9, 30));

class AcceptWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ids = SeedExchangeConfig(db());
    StoreSampleReports(db(), ids);
    checked = db().Organizations_Add(kCheckedCode, QStringLiteral("Гимназия"), QString(), QString(), 2, QString(), QString());
    accepted = db().Organizations_Add(kAcceptedCode, QStringLiteral("Лицей"), QString(), QString(), 2, QString(), QString());
    ASSERT_GT(checked, 0);
    ASSERT_GT(accepted, 0);
    const qint64 hc = db().FormHeaders_Syn(checked, ids.Single, kPeriod, 4, 2);
    ASSERT_GT(db().FormHeaders_SetDates(hc, QDateTime(QDate(2025, 1, 5), QTime(8, 0)), QDateTime(), QDateTime()), 0);
    // An older clean run and the latest one with errors: the latest counts.
    ASSERT_GT(db().CheckRuns_Add(checked, kPeriod, ids.ReportSet, 2, QDateTime(QDate(2025, 1, 5), QTime(9, 0)), 10, 0, 0), 0);
    ASSERT_GT(db().CheckRuns_Add(checked, kPeriod, ids.ReportSet, 2, QDateTime(QDate(2025, 1, 6), QTime(9, 0)), 10, 3, 1), 0);
    for (qint64 fin : {4, 5}) {
      const qint64 h = db().FormHeaders_Syn(accepted, ids.Single, kPeriod, fin, 2);
      ASSERT_GT(db().FormHeaders_SetDates(h, kCreated, QDateTime(), kAcceptedAt), 0);
    }
    // The school's November report must survive what is done to December.
    november = db().FormHeaders_Syn(ids.School, ids.Single, kPeriod.addMonths(-1), 4, 2);
    ASSERT_GT(november, 0);
    Session->OrganizationId = ids.Department;
    Session->ReportSetId = ids.ReportSet;
    Session->MonthStr = QStringLiteral("12");
    Session->YearStr = QStringLiteral("2024");
    Session->Mode = 2;
    Session->User = QStringLiteral("admin");
    Session->Password = QStringLiteral("admin");
  }
  void TearDown() override {
    if (w) w->close();
    Flush();
    delete w;
    CheckRunsCommand() = nullptr;
    ImportWindowCommand() = nullptr;
    DestroySharedSelectionDialogs();
  }
  TdmDB& db() { return tdb.db(); }
  TfrmInputModeHigh& Open() {
    w = new TfrmInputModeHigh;
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->resize(1300, 500);
    w->show();
    Flush();
    return *w;
  }
  QTableView* Grid() { return w->findChild<QTableView*>(QStringLiteral("dbgInputModeHigh")); }
  QAction* Action(const char* name) { return w->findChild<QAction*>(QLatin1String(name)); }
  int Column(const QString& title) {
    for (int c = 0; c < Grid()->model()->columnCount(); ++c)
      if (Grid()->model()->headerData(c, Qt::Horizontal).toString() == title) return c;
    return -1;
  }
  // Column `title` of every row, as shown.
  QStringList ColumnTexts(const QString& title) {
    QStringList out;
    const int c = Column(title);
    for (int r = 0; r < Grid()->model()->rowCount(); ++r) out << Grid()->model()->index(r, c).data().toString();
    return out;
  }
  QStringList Codes() { return ColumnTexts(QStringLiteral("Код учреждения")); }
  // Clicks the row of an institution, as a person does.
  void ClickRow(const QString& code) {
    const int r = int(Codes().indexOf(code));
    ASSERT_GE(r, 0) << code.toStdString();
    const QModelIndex i = Grid()->model()->index(r, 0);
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualRect(i).center());
    Flush();
  }
  QList<QVariant> AcceptDates(qint64 org, const QDate& period) {
    QList<QVariant> out;
    const fb::TRowSet r = TestExecute(db(), fb::TRowSet(), [&] {
      return TestExec(db(), QStringLiteral("SELECT DATEACCEPT FROM FORMHEADERS WHERE ID_ORGANIZATION = :O and PERIOD = :P ORDER BY ID"),
                       {{QStringLiteral("O"), org}, {QStringLiteral("P"), period}});
    });
    for (const auto& row : r.Rows) out << row[0];
    return out;
  }
  qint64 Count(const QString& sql, qint64 org) {
    const fb::TRowSet r = TestExecute(db(), fb::TRowSet(), [&] { return TestExec(db(), sql, {{QStringLiteral("O"), org}}); });
    return r.Rows.isEmpty() ? -1 : r.Rows[0][0].toLongLong();
  }

  TTempHome home;
  TTestDb tdb;
  TExchangeIds ids;
  qint64 checked = -1, accepted = -1, november = -1;
  TfrmInputModeHigh* w = nullptr;
  TDialogRecorder dialogs;
};

// Every institution of the department's part of the tree with its state; those
// that sent nothing come last, and the summary counts each state.
TEST_F(AcceptWindow, ListsEveryInstitutionWithItsStateAndASummary) {
  Open();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Ввод (прием отчетов)"));
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(' ').toStdString();
  EXPECT_EQ(Codes(), (QStringList{kSchoolCode, kCheckedCode, kAcceptedCode, kKindergartenCode}));
  EXPECT_EQ(ColumnTexts(QStringLiteral("Состояние")),
            (QStringList{QStringLiteral("представлен 21.12.2024"), QStringLiteral("контроль: 3 ошибки, 1 предупреждение"),
                         QStringLiteral("принят 10.01.2025"), QStringLiteral("не представлен")}));
  EXPECT_EQ(ColumnTexts(QStringLiteral("Дата изменения")),
            (QStringList{QStringLiteral("20.12.2024 10:11"), QStringLiteral("05.01.2025 08:00"), QStringLiteral("20.12.2024 10:11"),
                         QString()}));
  EXPECT_EQ(ColumnTexts(QStringLiteral("Дата принятия")).at(2), QStringLiteral("10.01.2025 09:30"));
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("lblInputModeHighSummary"))->text(),
            QStringLiteral("Учреждений: 4; не представлен: 1, представлен: 1, контроль: 1, принят: 1"));
  EXPECT_FALSE(Codes().contains(kOtherCode));  // outside the tree
  EXPECT_FALSE(Codes().contains(kMinistryCode));
  if (const QString dir = qEnvironmentVariable("RDX_SCREENSHOT_DIR"); !dir.isEmpty()) {
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + QStringLiteral("/acceptance.png")));
  }
}

// "Принять" stamps every header of the institution and month; an import of its
// file is then refused; "Принять" again takes the acceptance back. Declining
// changes nothing, and rows without reports are left alone.
TEST_F(AcceptWindow, AcceptProtectsFromImportAndUnacceptClearsIt) {
  Open();
  ClickRow(kSchoolCode);
  dialogs.Answers = {mrCancel};
  Action("tlbtnInputModeHighAccept")->trigger();
  // The question names the institution and the period; OK is its default.
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Принять отчет?\r\rУчреждение: 0100010001000000 «Школа №1 «Солнышко» "
                                                        "& Ко»\rОтчетный период: декабрь 2024")});
  EXPECT_EQ(dialogs.Shown.at(0).DefButton, 1);
  for (const QVariant& d : AcceptDates(ids.School, kPeriod)) EXPECT_TRUE(d.isNull());

  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  Action("tlbtnInputModeHighAccept")->trigger();
  const QList<QVariant> dates = AcceptDates(ids.School, kPeriod);
  ASSERT_EQ(dates.size(), 3);
  for (const QVariant& d : dates) EXPECT_GE(d.toDateTime(), before);
  EXPECT_TRUE(AcceptDates(ids.School, kPeriod.addMonths(-1)).at(0).isNull());
  EXPECT_EQ(Grid()->currentIndex().row(), Codes().indexOf(kSchoolCode));  // the cursor stays on the school
  EXPECT_TRUE(ColumnTexts(QStringLiteral("Состояние")).at(0).startsWith(QStringLiteral("принят ")));

  // The school's exchange file, imported by the department afterwards.
  QTemporaryDir tmp;
  QDir().mkpath(tmp.filePath(QStringLiteral("school")));
  TExportControl exp(db(), TestContext(ids, ids.School, tmp.path()));
  ASSERT_TRUE(exp.ExecuteExport(tmp.filePath(QStringLiteral("school")), false, ids.School, 0));
  const QString file = tmp.filePath(QStringLiteral("school/") + ExchangeFileName(kSchoolCode, kPeriod));
  WriteBytes(file, ReadBytes(file), QDateTime(QDate(2025, 3, 1), QTime(9, 0)));  // newer than the stored reports
  TImportControl imp(db(), TestContext(ids, ids.Department, tmp.path()));
  TImportFileResult r;
  ASSERT_TRUE(imp.ExecuteImport(file, false, {}, 0, 0, &r));
  EXPECT_EQ(r.Status, TImportStatus::Refused);
  EXPECT_TRUE(r.Accepted);
  EXPECT_TRUE(r.Reason.startsWith(QStringLiteral("Внимание! Отчет по указанному ниже учреждению принят "))) << r.Reason.toStdString();

  dialogs.Shown.clear();
  Action("tlbtnInputModeHighAccept")->trigger();
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Отменить принятие отчета?")});
  for (const QVariant& d : AcceptDates(ids.School, kPeriod)) EXPECT_TRUE(d.isNull());

  dialogs.Shown.clear();
  ClickRow(kKindergartenCode);
  Action("tlbtnInputModeHighAccept")->trigger();
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_EQ(Codes().last(), kKindergartenCode);
}

// A report whose latest check run found errors is accepted only past a warning
// with the counts in their plural forms, "Отмена" being the default; the
// state column counts them the same way.
TEST_F(AcceptWindow, AcceptingAReportWithCheckErrorsWarnsWithTheCounts) {
  Open();
  ClickRow(kCheckedCode);
  EXPECT_EQ(ColumnTexts(QStringLiteral("Состояние")).at(Codes().indexOf(kCheckedCode)),
            QStringLiteral("контроль: 3 ошибки, 1 предупреждение"));
  dialogs.Answers = {mrCancel};
  Action("tlbtnInputModeHighAccept")->trigger();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown.at(0).Text,
            QStringLiteral("Принять отчет?\r\rУчреждение: 0100010003000000 «Гимназия»\rОтчетный период: декабрь 2024\r\r"
                           "Внимание! Контроль отчета нашел 3 ошибки и 1 предупреждение."));
  EXPECT_EQ(dialogs.Shown.at(0).DefButton, 2);
  for (const QVariant& d : AcceptDates(checked, kPeriod)) EXPECT_TRUE(d.isNull());
  // Agreed to, it is accepted all the same.
  Action("tlbtnInputModeHighAccept")->trigger();
  for (const QVariant& d : AcceptDates(checked, kPeriod)) EXPECT_FALSE(d.isNull());
  // The plural forms of the state text.
  const struct {
    int errors, warnings;
    const char* text;
  } cases[] = {{1, 0, "контроль: 1 ошибка, 0 предупреждений"},
               {2, 5, "контроль: 2 ошибки, 5 предупреждений"},
               {11, 21, "контроль: 11 ошибок, 21 предупреждение"},
               {22, 3, "контроль: 22 ошибки, 3 предупреждения"}};
  for (const auto& c : cases)
    EXPECT_EQ(TfrmInputModeHigh::StateText(TfrmInputModeHigh::Checked, {}, {}, c.errors, c.warnings), QString::fromUtf8(c.text));
}

// On a 1024-pixel screen "Состояние" is seen whole, without scrolling, and each
// state text fits its column.
TEST_F(AcceptWindow, StateColumnFitsA1024PixelScreen) {
  Open();
  w->resize(1024 - 40, 500);  // the main window's frame and the sub-window's borders take their share
  Flush();
  const int state = Column(QStringLiteral("Состояние"));
  QHeaderView* header = Grid()->horizontalHeader();
  EXPECT_LE(header->sectionViewportPosition(state) + header->sectionSize(state), Grid()->viewport()->width());
  for (const QString& text : ColumnTexts(QStringLiteral("Состояние")))
    EXPECT_LE(Grid()->fontMetrics().horizontalAdvance(text), header->sectionSize(state)) << text.toStdString();
  EXPECT_LE(Grid()->fontMetrics().horizontalAdvance(kCheckedCode), header->sectionSize(Column(QStringLiteral("Код учреждения"))));
}

// The filter items and what each leaves in the list, also after a change.
TEST_F(AcceptWindow, FiltersNotAcceptedAndCheckErrors) {
  Open();
  Action("miNotAccepted")->trigger();
  EXPECT_EQ(Codes(), (QStringList{kSchoolCode, kCheckedCode, kKindergartenCode}));
  ClickRow(kSchoolCode);
  Action("tlbtnInputModeHighAccept")->trigger();
  EXPECT_EQ(Codes(), (QStringList{kCheckedCode, kKindergartenCode}));
  Action("miCheckErrors")->trigger();
  EXPECT_EQ(Codes(), QStringList{kCheckedCode});
  EXPECT_TRUE(Action("miCheckErrors")->isChecked());
  Action("miAllReports")->trigger();
  EXPECT_EQ(Codes().size(), 4);
  // The summary counts the period, whatever is shown.
  Action("miCheckErrors")->trigger();
  EXPECT_EQ(w->SummaryText(), QStringLiteral("Учреждений: 4; не представлен: 1, представлен: 0, контроль: 1, принят: 2"));
}

// The list is the window's own: browses elsewhere in the program (any slot of
// the data module) leave the rows, the filter and what the row commands act on.
TEST_F(AcceptWindow, ItsListStaysWhileOtherPartsBrowse) {
  Open();
  Action("miCheckErrors")->trigger();
  ASSERT_EQ(Codes(), QStringList{kCheckedCode});
  for (const char* slot : {"Main", "Alter1", "Alter2", "Alter3", "Alter4", "Alter5"}) {
    db().LinkData(QLatin1String(slot));
    db().Organizations_GetAll();
  }
  db().UnlinkData();
  QApplication::processEvents();
  EXPECT_EQ(Codes(), QStringList{kCheckedCode});
  ClickRow(kCheckedCode);
  Action("tlbtnInputModeHighAccept")->trigger();
  EXPECT_TRUE(Codes().isEmpty());
  EXPECT_EQ(w->SummaryText(), QStringLiteral("Учреждений: 4; не представлен: 1, представлен: 1, контроль: 0, принят: 2"));
}

// Delete on the grid removes the institution's month (headers and values) and
// nothing else; Cancel keeps everything; a row without reports asks nothing.
TEST_F(AcceptWindow, DeleteKeyRemovesTheInstitutionsMonthOnly) {
  Open();
  const QString headers = QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE ID_ORGANIZATION = :O and PERIOD = '2024-12-01'");
  const QString values = QStringLiteral(
      "SELECT (SELECT COUNT(*) FROM FORMDATA D JOIN FORMHEADERS H ON H.ID = D.ID_FORMHEADER WHERE H.ID_ORGANIZATION = :O) + "
      "(SELECT COUNT(*) FROM FORMDATAMR D JOIN FORMHEADERS H ON H.ID = D.ID_FORMHEADER WHERE H.ID_ORGANIZATION = :O) FROM RDB$DATABASE");
  ASSERT_GT(Count(values, ids.School), 0);
  ClickRow(kSchoolCode);
  dialogs.Answers = {mrCancel};
  Key(Grid(), Qt::Key_Delete);
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Удалить отчеты?")});
  EXPECT_EQ(dialogs.Shown.at(0).DefButton, 2);
  EXPECT_EQ(Count(headers, ids.School), 3);

  Key(Grid(), Qt::Key_Delete);
  EXPECT_EQ(Count(headers, ids.School), 0);
  EXPECT_EQ(Count(values, ids.School), 0);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE ID = :O"), november), 1);
  EXPECT_EQ(Count(headers, checked), 1);
  // The school now sent nothing for December.
  EXPECT_EQ(Codes(), (QStringList{kCheckedCode, kAcceptedCode, kSchoolCode, kKindergartenCode}));
  EXPECT_EQ(ColumnTexts(QStringLiteral("Состояние")).at(2), QStringLiteral("не представлен"));

  dialogs.Shown.clear();
  ClickRow(kKindergartenCode);
  Key(Grid(), Qt::Key_Delete);
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

// Enter opens the data entry window for the row's institution; a double click
// on a control state calls the check hook with the institution and month
// instead, a double click on any other state does not.
TEST_F(AcceptWindow, EnterOpensDataEntryAndDoubleClickOnControlState) {
  Open();
  QList<std::pair<qint64, QDate>> calls;
  CheckRunsCommand() = [&](QWidget*, qint64 org, const QDate& period) { calls.append({org, period}); };
  const auto doubleClick = [&](const QString& code) {
    const QModelIndex i = Grid()->model()->index(int(Codes().indexOf(code)), Column(QStringLiteral("Состояние")));
    // A person's double click: press, release, then the second press.
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualRect(i).center());
    QTest::mousePress(Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualRect(i).center());
    QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualRect(i).center());
    Flush();
  };
  doubleClick(kCheckedCode);
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0], std::make_pair(checked, kPeriod));
  EXPECT_EQ(w->InputWindow(), nullptr);
  doubleClick(kSchoolCode);
  EXPECT_EQ(calls.size(), 1);

  ClickRow(kAcceptedCode);
  Key(Grid(), Qt::Key_Return);
  TfrmInputModeLow* input = w->InputWindow();
  ASSERT_NE(input, nullptr);
  ASSERT_NE(input->Engine(), nullptr);
  EXPECT_EQ(input->Engine()->OrganizationId(), accepted);
  EXPECT_EQ(calls.size(), 1);
}

// The search box moves to the next institution whose column holds the text
// and turns the highlight colour when there is none.
TEST_F(AcceptWindow, SearchMovesToTheMatchingInstitution) {
  Open();
  ClickRow(kSchoolCode);
  auto* box = w->findChild<QLineEdit*>(QStringLiteral("edtSearch"));
  QTest::keyClicks(box, QStringLiteral("0004"));
  Key(box, Qt::Key_Return);
  EXPECT_EQ(Grid()->currentIndex().row(), Codes().indexOf(kAcceptedCode));
  EXPECT_NE(box->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Highlight));
  box->clear();
  QTest::keyClicks(box, QStringLiteral("9999"));
  w->findChild<QAction*>(QStringLiteral("tlbtnInputModeHighFind"))->trigger();
  EXPECT_EQ(box->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Highlight));
  EXPECT_EQ(Grid()->currentIndex().row(), Codes().indexOf(kAcceptedCode));
}

// "Импорт" hands its choice to the installed import window and re-reads the
// list afterwards, with the filter as it was.
TEST_F(AcceptWindow, ImportCallsTheImportWindowAndRereads) {
  Open();
  Action("miNotAccepted")->trigger();
  QList<std::pair<bool, bool>> calls;
  ImportWindowCommand() = [&](QWidget*, bool self, bool last) {
    calls.append({self, last});
    db().FormHeaders_SetDateAccept(checked, kPeriod, QDateTime(QDate(2025, 2, 1), QTime(8, 0)));
  };
  Action("tlbtnInputModeHighImport")->trigger();
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0], std::make_pair(false, false));
  EXPECT_EQ(Codes(), (QStringList{kSchoolCode, kKindergartenCode}));
  Session->Password = QStringLiteral("wrong");
  Action("tlbtnInputModeHighImport")->trigger();
  EXPECT_EQ(calls.size(), 1);
  EXPECT_EQ(dialogs.Texts().last(),
            QStringLiteral("Импорт невозможен из-за неверного пароля пользователя!\rСмените пароль или обратитесь к разработчику!"));
}

// Types text as a keyboard with that layout does (QTest::keyClicks takes ASCII only).
void TypeText(QWidget* w, const QString& text) {
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &release);
  }
}

// Search in "Состояние", a column worked out from the row rather than stored:
// the shown texts are searched, and the next find goes on after the last one.
TEST_F(AcceptWindow, SearchInTheStateColumnFindsTheShownState) {
  Open();
  const int state = Column(QStringLiteral("Состояние"));
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualRect(Grid()->model()->index(0, state)).center());
  Flush();
  auto* box = w->findChild<QLineEdit*>(QStringLiteral("edtSearch"));
  TypeText(box, QStringLiteral("ПРИНЯТ"));
  Key(box, Qt::Key_Return);
  EXPECT_EQ(Grid()->currentIndex().row(), Codes().indexOf(kAcceptedCode));
  EXPECT_EQ(Grid()->currentIndex().column(), state);
  EXPECT_NE(box->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Highlight));
  box->clear();
  TypeText(box, QStringLiteral("представлен"));  // "не представлен" and "представлен 21.12.2024"
  Action("tlbtnInputModeHighFind")->trigger();
  EXPECT_EQ(Grid()->currentIndex().row(), Codes().indexOf(kKindergartenCode));
  Action("tlbtnInputModeHighFind")->trigger();
  EXPECT_EQ(Grid()->currentIndex().row(), Codes().indexOf(kSchoolCode));
  box->clear();
  TypeText(box, QStringLiteral("отклонен"));
  Action("tlbtnInputModeHighFind")->trigger();
  EXPECT_EQ(box->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Highlight));
  EXPECT_EQ(Grid()->currentIndex().row(), Codes().indexOf(kSchoolCode));
}

// ---------------------------------------------------------------------------
// What a body's acceptance work covers: its own subtree

const QString kBranchCode = QStringLiteral("0100010001000100");   // below the school
const QString kCultureCode = QStringLiteral("0100020000000000");  // the department's sibling
const QString kMuseumCode = QStringLiteral("0100020002000000");   // below it

// The education tree of AcceptWindow, with a branch of the school that sent its
// reports, a sibling culture department whose museum sent its reports, and a
// school outside the ministry that sent its reports too.
class AcceptScope : public AcceptWindow {
 protected:
  void SetUp() override {
    AcceptWindow::SetUp();
    const auto add = [&](const QString& code, const char* name, int type) {
      const qint64 id = db().Organizations_Add(code, QString::fromUtf8(name), QString(), QString(), type, QString(), QString());
      EXPECT_GT(id, 0) << code.toStdString();
      names.insert(code, QString::fromUtf8(name));
      return id;
    };
    branch = add(kBranchCode, "Филиал школы", 2);
    culture = add(kCultureCode, "Управление культуры", 0);
    museum = add(kMuseumCode, "Музей", 1);
    for (qint64 org : {branch, museum, ids.Other})
      ASSERT_GT(db().FormHeaders_SetDates(db().FormHeaders_Syn(org, ids.Single, kPeriod, 4, 2), kCreated, QDateTime(), QDateTime()), 0);
    names.insert(kSchoolCode, QStringLiteral("Школа №1 «Солнышко» & Ко"));
    names.insert(kCheckedCode, QStringLiteral("Гимназия"));
    names.insert(kAcceptedCode, QStringLiteral("Лицей"));
    names.insert(kOtherCode, QStringLiteral("Чужая школа"));
  }
  qint64 Id(const QString& code) { return db().Organizations_GetIdByCode(code); }
  // The institutions the export window opened from the list offers, by name.
  QStringList ExportOffers() {
    QStringList offered;
    const auto watch = OnModal<TfrmExportMode>([&](TfrmExportMode* d) {
      for (int i = 0; i < d->lvExportModeOrg->topLevelItemCount(); ++i) offered << d->lvExportModeOrg->topLevelItem(i)->text(0);
      d->reject();
    });
    Action("tlbtnInputModeHighExport")->trigger();
    Flush();
    return offered;
  }
  // Puts a row of another tree into the list, as a stale or tampered grid
  // would hold it: the first row with the institution id and code replaced.
  void CraftRow(qint64 orgId, const QString& code) {
    TIBDataSet* ds = w->DataSet();
    ASSERT_FALSE(ds->IsEmpty());
    fb::TRowSet rows;
    rows.Fields = ds->Fields();
    for (int c = 0; c < rows.Fields.size(); ++c) rows.Types << ds->FieldType(c);
    QVector<QVariant> row = ds->RowValues(0);
    row[ds->FieldIndex(QStringLiteral("ID"))] = orgId;
    row[ds->FieldIndex(QStringLiteral("ORGCODE"))] = code;
    rows.Rows << row;
    ds->Open(std::move(rows));
    Flush();
  }
  QMap<QString, QString> names;
  qint64 branch = -1, culture = -1, museum = -1;
};

// The list, its summary and the export window cover the session institution's
// whole subtree (itself and everything below it, not only its direct
// subordinates); those of its subordinates that sent nothing follow. The
// administrator sees every institution.
TEST_F(AcceptScope, ListSummaryAndExportCoverTheSubtree) {
  const struct {
    const char* what;
    QString org;
    int mode;
    QStringList codes;  // sent first, then those that sent nothing
    int notSent;
    const char* summary;
  } cases[] = {
      {"education department", kDepartmentCode, 2,
       {kSchoolCode, kBranchCode, kCheckedCode, kAcceptedCode, kKindergartenCode}, 1,
       "Учреждений: 5; не представлен: 1, представлен: 2, контроль: 1, принят: 1"},
      {"culture department", kCultureCode, 2, {kMuseumCode}, 0,
       "Учреждений: 1; не представлен: 0, представлен: 1, контроль: 0, принят: 0"},
      {"ministry", kMinistryCode, 2,
       {kSchoolCode, kBranchCode, kCheckedCode, kAcceptedCode, kMuseumCode, kDepartmentCode, kCultureCode}, 2,
       "Учреждений: 7; не представлен: 2, представлен: 3, контроль: 1, принят: 1"},
      {"a branch with nobody below it", kBranchCode, 2, {kBranchCode}, 0,
       "Учреждений: 1; не представлен: 0, представлен: 1, контроль: 0, принят: 0"},
      {"administrator", kDepartmentCode, 0,
       {kSchoolCode, kBranchCode, kCheckedCode, kAcceptedCode, kMuseumCode, kOtherCode, kKindergartenCode}, 1,
       "Учреждений: 7; не представлен: 1, представлен: 4, контроль: 1, принят: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session->OrganizationId = Id(c.org);
    Session->Mode = uint8_t(c.mode);
    Open();
    EXPECT_EQ(Codes(), c.codes);
    EXPECT_EQ(w->SummaryText(), QString::fromUtf8(c.summary));
    QStringList sent;
    for (const QString& code : c.codes.mid(0, c.codes.size() - c.notSent)) sent << names.value(code);
    QStringList offered = ExportOffers();
    sent.sort();
    offered.sort();
    EXPECT_EQ(offered, sent);
    EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(' ').toStdString();
    w->close();
    Flush();
    delete w;
    w = nullptr;
  }
}

// "Принять", "Удаление" and "Изменение" on a row of another tree are refused
// with a message and change nothing; on a row of its own tree the culture
// department works as before.
TEST_F(AcceptScope, RowCommandsRefuseAnotherTreesInstitution) {
  Session->OrganizationId = culture;
  Session->Mode = 2;
  Open();
  EXPECT_EQ(Codes(), QStringList{kMuseumCode});  // the commands below run even on a wrong list
  const QString headers = QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE ID_ORGANIZATION = :O and PERIOD = '2024-12-01'");
  const QString refusal = QStringLiteral(
      "Учреждение 0100010001000000 «Школа №1 «Солнышко» & Ко» не подведомственно учреждению 0100020000000000 «Управление "
      "культуры».\rРабота с его отчетами невозможна!");
  const struct {
    const char* action;
    std::function<void()> nothingChanged;
  } commands[] = {
      {"tlbtnInputModeHighAccept", [&] { for (const QVariant& d : AcceptDates(ids.School, kPeriod)) EXPECT_TRUE(d.isNull()); }},
      {"tlbtnInputModeHighRem", [&] { EXPECT_EQ(Count(headers, ids.School), 3); }},
      {"tlbtnInputModeHighMod", [&] { EXPECT_EQ(w->InputWindow(), nullptr); }},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.action);
    CraftRow(ids.School, kSchoolCode);
    ClickRow(kSchoolCode);
    dialogs.Shown.clear();
    Action(c.action)->trigger();
    Flush();
    EXPECT_EQ(dialogs.Texts(), QStringList{refusal});
    c.nothingChanged();
    if (w->InputWindow()) w->InputWindow()->close();
    w->RefreshOrgList();
  }
  // Its own museum: accepted after the question.
  dialogs.Shown.clear();
  ClickRow(kMuseumCode);
  Action("tlbtnInputModeHighAccept")->trigger();
  ASSERT_EQ(dialogs.Texts().size(), 1);
  EXPECT_TRUE(dialogs.Texts().at(0).startsWith(QStringLiteral("Принять отчет?\r\rУчреждение: ") + kMuseumCode + QStringLiteral(" «Музей»")));
  ASSERT_EQ(AcceptDates(museum, kPeriod).size(), 1);
  EXPECT_FALSE(AcceptDates(museum, kPeriod).at(0).isNull());
}

// Which codes lie in a code's subtree: the code itself and everything below
// it; an institution with every segment used has only itself.
TEST(AcceptScopeCodes, SubtreeOfACode) {
  const struct {
    const char* org;
    const char* root;
    bool in;
  } cases[] = {
      {"0100010001000000", "0100010000000000", true},   // a direct subordinate
      {"0100010001000100", "0100000000000000", true},   // three levels down
      {"0100010000000000", "0100010000000000", true},   // itself
      {"0100010001000100", "0100010001000100", true},   // itself, every segment used
      {"0100010001000200", "0100010001000100", false},  // a sibling of such a one
      {"0100020000000000", "0100010000000000", false},  // a sibling
      {"0100000000000000", "0100010000000000", false},  // its superior
      {"0200010001000000", "0100000000000000", false},  // another top
      {"0100010001000000  ", "0100010000000000", true}, // as a fixed-length column pads it
      {"0100010001000000", "", false},                  // no root
      {"0100010001000000", "0000000000000000", false},
      {"01000100010000", "0100010000000000", false},    // no institution code
  };
  for (const auto& c : cases)
    EXPECT_EQ(TdmDB::Organizations_InSubtree(QLatin1String(c.org), QLatin1String(c.root)), c.in) << c.org << " in " << c.root;
}

class HeaderDialog : public AcceptWindow {
 protected:
  TFormHeaderRow Row(qint64 head, int orgType) {
    TFormHeaderRow row;
    row.HeadId = head;
    row.ReportId = ids.Single;
    row.ReportName = QStringLiteral("Отчет");
    row.OrgId = checked;
    row.OrgType = orgType;
    row.FinId = 4;
    row.Period = kPeriod;
    return row;
  }
  QDate StoredPeriod(qint64 head) {
    const fb::TRowSet r = TestExecute(db(), fb::TRowSet(), [&] {
      return TestExec(db(), QStringLiteral("SELECT PERIOD, ORGTYPE FROM FORMHEADERS WHERE ID = :O"), {{QStringLiteral("O"), head}});
    });
    storedType = r.Rows.isEmpty() ? -1 : r.Rows[0][1].toInt();
    return r.Rows.isEmpty() ? QDate() : r.Rows[0][0].toDate();
  }
  int storedType = -1;
};

// Refused: the header itself, a month with another report version; stored: a
// month with the same version; a type 0 header opens as "бюджетное" and is stored as 2.
TEST_F(HeaderDialog, RefusesExistingAndOtherVersionStoresTheRest) {
  ExecSql(db(), QStringLiteral("UPDATE REPORTVERSIONS SET DATE_TO = '2024-12-31' WHERE ID_REPORT = %1").arg(ids.Single));
  ASSERT_GT(db().ReportVersions_Add(ids.Single, QDate(2025, 1, 1), QDate(2099, 12, 31), QStringLiteral("002")), 0);
  const qint64 head = db().FormHeaders_Get(checked, ids.Single, kPeriod, 4, 2);
  ASSERT_GT(head, 0);
  struct TCase {
    int month, year;
    const char* error;  // null: stored
  } cases[] = {
      {12, 2024, "В базе уже существует отчет с такими параметрами!"},
      {1, 2025, "Невозможно изменение периода отчета \rиз-за несовпадения версий отчета в периодах!"},
      {10, 2024, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.month);
    dialogs.Shown.clear();
    TfrmFormHeaderMod d(Row(head, 2));
    EXPECT_EQ(d.cbOrganization->currentText(), QStringLiteral("Гимназия"));
    EXPECT_EQ(d.cbOrgType->currentText(), QStringLiteral("бюджетное"));
    EXPECT_TRUE(d.cbFin->currentText().startsWith(QStringLiteral("4 ")));
    d.cbMonth->setCurrentIndex(c.month - 1);
    d.edtYear->clear();
    QTest::keyClicks(d.edtYear, QString::number(c.year));
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    if (c.error) {
      EXPECT_EQ(dialogs.Texts(), QStringList{QString::fromUtf8(c.error)});
      EXPECT_NE(d.result(), QDialog::Accepted);
      EXPECT_EQ(StoredPeriod(head), kPeriod);
    } else {
      EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(' ').toStdString();
      EXPECT_EQ(d.result(), QDialog::Accepted);
      EXPECT_EQ(StoredPeriod(head), QDate(2024, 10, 1));
    }
  }

  ExecSql(db(), QStringLiteral("UPDATE FORMHEADERS SET ORGTYPE = 0 WHERE ID = %1").arg(head));
  TfrmFormHeaderMod zero(Row(head, 0));
  zero.cbMonth->setCurrentIndex(9);
  EXPECT_EQ(zero.cbOrgType->currentText(), QStringLiteral("бюджетное"));
  QTest::mouseClick(zero.btnOK, Qt::LeftButton);
  EXPECT_EQ(zero.result(), QDialog::Accepted);
  StoredPeriod(head);
  EXPECT_EQ(storedType, 2);
}

// A body moves only reports of its own tree, and only within it: a header of
// another tree, or a move into another tree, is refused and nothing is stored.
TEST_F(HeaderDialog, RefusesHeadersOfAnotherTree) {
  const qint64 other = db().FormHeaders_Get(checked, ids.Single, kPeriod, 4, 2);
  ASSERT_GT(other, 0);
  const qint64 ownOrg = db().Organizations_Add(QStringLiteral("0100020000000000"), QStringLiteral("Управление культуры"),
                                               QString(), QString(), 0, QString(), QString());
  const qint64 museum = db().Organizations_Add(QStringLiteral("0100020002000000"), QStringLiteral("Музей"), QString(),
                                               QString(), 1, QString(), QString());
  const qint64 own = db().FormHeaders_Syn(museum, ids.Single, kPeriod, 4, 2);
  ASSERT_GT(own, 0);
  Session->OrganizationId = ownOrg;
  const struct {
    const char* what;
    qint64 head, org;
    const char* moveTo;  // another institution chosen in the box, or null
    const char* refused;
  } cases[] = {
      {"another tree's header", other, checked, nullptr, "Учреждение 0100010003000000 «Гимназия»"},
      {"moved into another tree", own, museum, "Гимназия", "Учреждение 0100010003000000 «Гимназия»"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.Shown.clear();
    TFormHeaderRow row = Row(c.head, 2);
    row.OrgId = c.org;
    TfrmFormHeaderMod d(row);
    if (c.moveTo) d.cbOrganization->setCurrentIndex(d.cbOrganization->findText(QString::fromUtf8(c.moveTo)));
    d.cbMonth->setCurrentIndex(9);
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    ASSERT_EQ(dialogs.Texts().size(), 1);
    EXPECT_TRUE(dialogs.Texts().at(0).startsWith(QString::fromUtf8(c.refused))) << dialogs.Texts().at(0).toStdString();
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(StoredPeriod(c.head), kPeriod);
  }
}

// The institution box never lists: a click and F4 ask the owner instead, Up
// and Down leave the choice alone.
TEST(NoDropDownBox, RaisesDropDownInsteadOfAList) {
  TNoDropDownBox box;
  box.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  box.setCurrentIndex(1);
  box.show();
  int raised = 0;
  QObject::connect(&box, &TNoDropDownBox::DropDown, [&] { ++raised; });
  QTest::mouseClick(&box, Qt::LeftButton);
  QTest::keyClick(&box, Qt::Key_F4);
  QTest::keyClick(&box, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(raised, 3);
  for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right}) QTest::keyClick(&box, Qt::Key(key));
  EXPECT_EQ(box.currentIndex(), 1);
  EXPECT_FALSE(box.view()->isVisible());
}

}  // namespace
