// The report acceptance window and the report header dialog, driven offscreen
// through their named components, on a small tree: a department with a school
// that sent its reports, an institution whose check run found errors, one whose
// reports are accepted and one that sent nothing.

#include "../exchange/ExchangeTestSupport.h"
#include "DbSupport.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ExportControl.h"
#include "exchange/ImportControl.h"
#include "report/ui/FormHeaderMod.h"
#include "report/ui/InputModeHigh.h"
#include "report/ui/InputModeLow.h"
#include "report/ui/NoDropDownBox.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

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
    const fb::TRowSet r = db().Execute(fb::TRowSet(), [&] {
      return db().Exec(QStringLiteral("SELECT DATEACCEPT FROM FORMHEADERS WHERE ID_ORGANIZATION = :O and PERIOD = :P ORDER BY ID"),
                       {{QStringLiteral("O"), org}, {QStringLiteral("P"), period}});
    });
    for (const auto& row : r.Rows) out << row[0];
    return out;
  }
  qint64 Count(const QString& sql, qint64 org) {
    const fb::TRowSet r = db().Execute(fb::TRowSet(), [&] { return db().Exec(sql, {{QStringLiteral("O"), org}}); });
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
            (QStringList{QStringLiteral("представлен 21.12.2024"), QStringLiteral("контроль: ошибок 3, предупреждений 1"),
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
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Принять отчет?")});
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
    const fb::TRowSet r = db().Execute(fb::TRowSet(), [&] {
      return db().Exec(QStringLiteral("SELECT PERIOD, ORGTYPE FROM FORMHEADERS WHERE ID = :O"), {{QStringLiteral("O"), head}});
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
