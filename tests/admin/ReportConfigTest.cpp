// The report configuration window and its dialogs, driven offscreen through
// their named components on a small configuration: two report forms (one with
// an eight-character code), a quarterly set addressed by its code, a version
// with reports stored under it.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "ModalSupport.h"
#include "TestSupport.h"
#include "admin/ui/ReportConfig.h"
#include "admin/ui/ReportConfigElementDialog.h"
#include "admin/ui/ReportVersionDialog.h"
#include "db/DBManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QDate kStored(2024, 12, 1);

// Types text key by key as a person does (Cyrillic letters too).
void TypeText(QWidget* w, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 128)
      QTest::keyClick(w, char(c.unicode()));
    else
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

class ReportConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    r769 = db().Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503769D"), QStringLiteral("Сведения о задолженности"),
                            QString(), 1, 2);
    r169 = db().Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503169"), QStringLiteral("Сведения о дебиторской"),
                            QString(), 0, 0);
    quarter = db().Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("QUARTER"), QStringLiteral("Квартальный"));
    ASSERT_GT(r769, 0);
    ASSERT_GT(r169, 0);
    ASSERT_GT(quarter, 0);
    ASSERT_GT(db().Reports_Include(r769, quarter), 0);
    version = db().ReportVersions_Add(r769, QDate(2024, 1, 1), QDate(2025, 12, 31), QStringLiteral("001"));
    ASSERT_GT(version, 0);
    org = db().Organizations_Add(QStringLiteral("0100010001000000"), QStringLiteral("Школа"), QString(), QString(), 2, QString(),
                                 QString());
    ASSERT_GT(org, 0);
    for (const QDate& period : {kStored, QDate(2025, 3, 1)}) ASSERT_GT(db().FormHeaders_Syn(org, r769, period, 1, 2), 0);
    window.Prepare();
    window.show();
  }

  TdmDB& db() { return testDb.db(); }
  QVariant Scalar(const QString& sql, const fb::TParams& params = {}) {
    const fb::TRowSet r = TdmDBTestDoor::Exec(db(), sql, params);
    return r.Rows.isEmpty() ? QVariant() : r.Rows[0][0];
  }
  qint64 Count(const QString& sql, qint64 id) { return Scalar(sql, {{QStringLiteral("ID"), id}}).toLongLong(); }
  // Puts the cursor of a grid on the row with that id, as a click does.
  void ClickRow(QTableView* view, qint64 id, int column = 2) {
    for (int r = 0; r < view->model()->rowCount(); ++r)
      if (view->model()->index(r, 0).data().toLongLong() == id) {
        const QModelIndex index = view->model()->index(r, column);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        return;
      }
    ADD_FAILURE() << "no row " << id << " in " << view->objectName().toStdString();
  }
  QStringList Column(QTableView* view, int column) {
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(); ++r) out << view->model()->index(r, column).data().toString();
    return out;
  }

  TTempHome home;
  TTestDb testDb;
  TDialogRecorder dialogs;
  TfrmReportConfig window;
  qint64 r769 = -1, r169 = -1, quarter = -1, version = -1, org = -1;
};

// Each page names its buttons after what it works on and shows "Включить" and
// "Исключить" only where sets are made up.
TEST_F(ReportConfig, PagesCaptionTheirButtons) {
  struct Case {
    int page;
    QString add, del, mod;
    bool membership;
  };
  const Case cases[] = {
      {0, QStringLiteral("Добавить отчет"), QStringLiteral("Удалить отчет"), QStringLiteral("Изменить отчет"), false},
      {1, QStringLiteral("Добавить набор"), QStringLiteral("Удалить набор"), QStringLiteral("Изменить набор"), true},
      {2, QStringLiteral("Добавить версию"), QStringLiteral("Удалить версию"), QStringLiteral("Изменить версию"), false},
  };
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Конфигурация отчетов"));
  for (const Case& c : cases) {
    window.pcMain->setCurrentIndex(c.page);
    EXPECT_EQ(window.btnAdd->text(), c.add) << c.page;
    EXPECT_EQ(window.btnDel->text(), c.del) << c.page;
    EXPECT_EQ(window.btnMod->text(), c.mod) << c.page;
    EXPECT_EQ(window.btnInclude->isVisible(), c.membership) << c.page;
    EXPECT_EQ(window.btnExclude->isVisible(), c.membership) << c.page;
  }
  window.pcMain->setCurrentIndex(0);
  EXPECT_EQ(Column(window.dbgReports, 1), (QStringList{QStringLiteral("0503169"), QStringLiteral("0503769D")}));
  EXPECT_EQ(Column(window.dbgReports, 3), (QStringList{QStringLiteral("Обычный"), QStringLiteral("С множ строками")}));
  EXPECT_EQ(Column(window.dbgReports, 4), (QStringList{QStringLiteral("Для любых"), QStringLiteral("Для бюдж/автоном")}));
}

// Report codes: eight characters stay whole on "Изменить" (Enter in the grid),
// a new code of the column's full 50 characters is stored, a longer one -
// typed, pasted or set - is refused visibly and nothing is stored or cut.
TEST_F(ReportConfig, ReportCodesAreNeverCut) {
  ClickRow(window.dbgReports, r769);
  OnModal<TfrmReportConfigElementDialog>([](TfrmReportConfigElementDialog* d) {
    EXPECT_EQ(d->edtCatElCode->text(), QStringLiteral("0503769D"));
    EXPECT_EQ(d->cbCatElType->currentIndex(), 1);
    EXPECT_EQ(d->cbCatElSubType->currentIndex(), 2);
    // A report opens on its code; Enter moves on to the name.
    EXPECT_EQ(d->focusWidget(), d->edtCatElCode);
    QTest::keyClick(d->edtCatElCode, Qt::Key_Return);
    EXPECT_EQ(d->focusWidget(), d->edtCatElName);
    EXPECT_TRUE(d->isVisible()) << "Enter in a field must not press OK";
    d->edtCatElName->selectAll();
    TypeText(d->edtCatElName, QStringLiteral("Сведения о задолженности (изм.)"));
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  QTest::keyClick(window.dbgReports, Qt::Key_Return);
  EXPECT_EQ(db().Catalog_GetCodeById(QStringLiteral("REPORTS"), r769), QStringLiteral("0503769D"));
  EXPECT_EQ(db().Catalog_GetNameById(QStringLiteral("REPORTS"), r769), QStringLiteral("Сведения о задолженности (изм.)"));

  const QString fifty = QStringLiteral("R").repeated(50);
  const QString fiftyOne = fifty + QStringLiteral("X");
  QApplication::clipboard()->setText(fiftyOne);
  OnModal<TfrmReportConfigElementDialog>([&](TfrmReportConfigElementDialog* d) {
    // Pasted over-long text: refused whole, with a word, the field as it was.
    TypeText(d->edtCatElCode, QStringLiteral("05"));
    d->edtCatElCode->paste();
    EXPECT_EQ(d->edtCatElCode->text(), QStringLiteral("05"));
    EXPECT_FALSE(d->lblRefused->text().isEmpty());
    // Typed: the 51st character does not go in.
    d->edtCatElCode->clear();
    TypeText(d->edtCatElCode, fiftyOne);
    EXPECT_EQ(d->edtCatElCode->text(), fifty);
    EXPECT_TRUE(d->lblRefused->text().contains(QStringLiteral("50")));
    // A text set from outside goes past the validator: OK checks it whole.
    d->edtCatElCode->setText(fiftyOne);
    TypeText(d->edtCatElName, QStringLiteral("Длинный"));
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    d->edtCatElCode->setText(QStringLiteral("0503\r\n769"));
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    d->edtCatElCode->setText(fifty);
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  QTest::keyClick(window.dbgReports, Qt::Key_Insert);
  ASSERT_EQ(dialogs.Texts().size(), 2);
  EXPECT_TRUE(dialogs.Texts()[0].contains(QStringLiteral("длиннее 50")));
  EXPECT_TRUE(dialogs.Texts()[1].contains(QStringLiteral("переводы строк")));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM REPORTS")).toLongLong(), 3);
  EXPECT_GT(db().Catalog_GetIdByCode(QStringLiteral("REPORTS"), fifty), 0);
  EXPECT_TRUE(Column(window.dbgReports, 1).contains(fifty));
}

// Sets: a new one gets the code "$" without ever showing it; "Изменить" keeps
// the stored code (QUARTER) and changes the name only.
TEST_F(ReportConfig, SetCodesAreKept) {
  window.pcMain->setCurrentIndex(1);
  OnModal<TfrmReportConfigElementDialog>([](TfrmReportConfigElementDialog* d) {
    EXPECT_FALSE(d->edtCatElCode->isVisible());
    EXPECT_FALSE(d->cbCatElType->isVisible());
    EXPECT_EQ(d->focusWidget(), d->edtCatElName) << "a set opens on its name, its code being hidden";
    TypeText(d->edtCatElName, QStringLiteral("Годовой"));
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  QTest::mouseClick(window.btnAdd, Qt::LeftButton);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT CATELCODE FROM REPORTSETS WHERE CATELNAME = 'Годовой'")).toString(), QStringLiteral("$"));

  ClickRow(window.dbgSets, quarter, 1);
  OnModal<TfrmReportConfigElementDialog>([](TfrmReportConfigElementDialog* d) {
    EXPECT_EQ(d->edtCatElName->text(), QStringLiteral("Квартальный"));
    d->edtCatElName->selectAll();
    TypeText(d->edtCatElName, QStringLiteral("Квартальная отчетность"));
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  QTest::mouseClick(window.btnMod, Qt::LeftButton);
  EXPECT_EQ(db().Catalog_GetCodeById(QStringLiteral("REPORTSETS"), quarter), QStringLiteral("QUARTER"));
  EXPECT_EQ(db().Catalog_GetNameById(QStringLiteral("REPORTSETS"), quarter), QStringLiteral("Квартальная отчетность"));
  EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join(QLatin1Char('|')).toStdString();
}

// Membership: including a report twice gives the data module's word; an
// exclusion that fails (another administrator took the report out meanwhile)
// is reported too, and the list then shows what is stored.
TEST_F(ReportConfig, MembershipFailuresAreReported) {
  window.pcMain->setCurrentIndex(1);
  ClickRow(window.dbgSets, quarter, 1);
  EXPECT_EQ(window.FLastSelected, 0);
  ClickRow(window.dbgSetAllReports, r169);
  EXPECT_EQ(window.FLastSelected, 1);
  QTest::mouseClick(window.btnInclude, Qt::LeftButton);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM REPORTRELATIONS WHERE ID_REPORTSET = :ID"), quarter), 2);
  EXPECT_EQ(window.dbgSetReports->model()->rowCount(), 2);
  ClickRow(window.dbgSetAllReports, r769);
  QTest::mouseClick(window.btnInclude, Qt::LeftButton);
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Отчет уже включен в данный набор!")});

  ClickRow(window.dbgSetReports, r769);
  EXPECT_EQ(window.FLastSelected, 2);
  ASSERT_GT(db().Reports_Exclude(r769, quarter), 0);  // the other administrator
  QTest::mouseClick(window.btnExclude, Qt::LeftButton);
  ASSERT_EQ(dialogs.Texts().size(), 2);
  EXPECT_EQ(dialogs.Texts()[1], QStringLiteral("Невозможно исключить отчет!"));
  EXPECT_EQ(Column(window.dbgSetReports, 1), QStringList{QStringLiteral("0503169")});
  ClickRow(window.dbgSetReports, r169);
  QTest::mouseClick(window.btnExclude, Qt::LeftButton);
  EXPECT_EQ(dialogs.Texts().size(), 2);
  EXPECT_EQ(window.dbgSetReports->model()->rowCount(), 0);
}

// Deleting a set, a report or a version that takes more than its row asks
// first, naming what goes, with Cancel the default; Cancel keeps everything.
// A row that takes nothing else goes at once.
TEST_F(ReportConfig, DeletionsNameWhatGoes) {
  ASSERT_GT(db().CheckRuns_Add(org, kStored, quarter, 2, QDateTime(QDate(2025, 1, 5), QTime(9, 0)), 3, 0, 0), 0);
  struct Case {
    int page;
    QTableView* grid;
    qint64 id;
    QStringList names;  // what the question must name
    QString remaining;  // counts this row (1 kept, 0 gone)
  };
  const Case cases[] = {
      {1, window.dbgSets, quarter,
       {QStringLiteral("Квартальный"), QStringLiteral("1 отчет"), QStringLiteral("1 сохраненный итог проверок")},
       QStringLiteral("SELECT COUNT(*) FROM REPORTSETS WHERE ID = :ID")},
      {2, window.dbgVersions, version,
       {QStringLiteral("001"), QStringLiteral("2 сохраненных отчета")},
       QStringLiteral("SELECT COUNT(*) FROM REPORTVERSIONS WHERE ID = :ID")},
  };
  for (const Case& c : cases) {
    window.pcMain->setCurrentIndex(c.page);
    if (c.page == 2) ClickRow(window.dbgVerReports, r769);
    ClickRow(c.grid, c.id, 1);
    dialogs.Shown.clear();
    dialogs.Answers = {mrCancel};
    QTest::mouseClick(window.btnDel, Qt::LeftButton);
    ASSERT_EQ(dialogs.Shown.size(), 1) << c.page;
    EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Confirmation);
    EXPECT_EQ(dialogs.Shown[0].DefButton, 2);
    for (const QString& name : c.names) EXPECT_TRUE(dialogs.Shown[0].Text.contains(name)) << dialogs.Shown[0].Text.toStdString();
    EXPECT_EQ(Count(c.remaining, c.id), 1) << c.page;
    dialogs.Answers = {mrOk};
    QTest::mouseClick(window.btnDel, Qt::LeftButton);
    EXPECT_EQ(Count(c.remaining, c.id), 0) << c.page;
  }
  // The report 0503169: in no set, no versions: it goes at once.
  window.pcMain->setCurrentIndex(0);
  ClickRow(window.dbgReports, r169);
  dialogs.Shown.clear();
  QTest::keyClick(window.dbgReports, Qt::Key_Delete);
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM REPORTS WHERE ID = :ID"), r169), 0);
}

// A report with versions and a set: the question names them; Cancel keeps it
// with its versions and memberships, OK removes them all. A report with stored
// reports of its form is refused at once, naming how many, and asks nothing.
TEST_F(ReportConfig, DeletingAReportAsksFirst) {
  ASSERT_GT(db().ReportVersions_Add(r169, QDate(2024, 1, 1), QDate(2024, 12, 31), QStringLiteral("001")), 0);
  ASSERT_GT(db().ReportVersions_Add(r169, QDate(2025, 1, 1), QDate(2025, 12, 31), QStringLiteral("002")), 0);
  ASSERT_GT(db().Reports_Include(r169, quarter), 0);
  window.RefreshPage();
  const QString versions = QStringLiteral("SELECT COUNT(*) FROM REPORTVERSIONS WHERE ID_REPORT = :ID");
  const QString sets = QStringLiteral("SELECT COUNT(*) FROM REPORTRELATIONS WHERE ID_REPORT = :ID");
  ClickRow(window.dbgReports, r169);
  for (int answer : {int(mrCancel), int(mrOk)}) {
    dialogs.Shown.clear();
    dialogs.Answers = {answer};
    QTest::mouseClick(window.btnDel, Qt::LeftButton);
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0].DefButton, 2);
    EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("0503169")));
    EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("2 его версии"))) << dialogs.Shown[0].Text.toStdString();
    EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("1 набор")));
    const qint64 kept = answer == mrCancel ? 1 : 0;
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM REPORTS WHERE ID = :ID"), r169), kept);
    EXPECT_EQ(Count(versions, r169), 2 * kept);
    EXPECT_EQ(Count(sets, r169), kept);
  }

  ClickRow(window.dbgReports, r769);
  dialogs.Shown.clear();
  QTest::keyClick(window.dbgReports, Qt::Key_Delete);
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("2 отчета учреждений"))) << dialogs.Shown[0].Text.toStdString();
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM REPORTS WHERE ID = :ID"), r769), 1);
  EXPECT_EQ(Count(versions, r769), 1);
}

// The version dialog's checks in their order, each keeping the dialog open;
// a start equal to the end is accepted; a fourth character cannot be typed.
TEST_F(ReportConfig, VersionDialogChecks) {
  struct Case {
    QDate from, to;
    QString typed;
    QString message;  // empty: stored
  };
  const Case cases[] = {
      {QDate(2026, 1, 1), QDate(2026, 12, 31), QString(), QStringLiteral("Не указана версия отчета!")},
      {QDate(2026, 2, 1), QDate(2026, 1, 31), QStringLiteral("002"),
       QStringLiteral("Дата начала должна быть меньше или равна дате окончания!")},
      {QDate(2025, 6, 1), QDate(2026, 1, 31), QStringLiteral("002"), QStringLiteral("Ошибка при добавлении версии отчета!")},
      {QDate(2026, 1, 1), QDate(2026, 1, 1), QStringLiteral("0024"), QString()},
  };
  TfrmReportVersionDialog dialog;
  for (const Case& c : cases) {
    dialogs.Shown.clear();
    dialog.MakeCreateDialog(r769);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Добавление версии"));
    dialog.dtpDateFrom->setDate(c.from);
    dialog.dtpDateTo->setDate(c.to);
    TypeText(dialog.edtVersion, c.typed);
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('|')).toStdString();
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(Scalar(QStringLiteral("SELECT VER FROM REPORTVERSIONS WHERE ID_REPORT = :R AND DATE_FROM = DATE_TO"),
                       {{QStringLiteral("R"), r769}}).toString(),
                QStringLiteral("002"));
      EXPECT_FALSE(dialog.lblRefused->text().isEmpty());
    } else {
      ASSERT_EQ(dialogs.Shown.size(), 1) << c.typed.toStdString();
      EXPECT_EQ(dialogs.Shown[0].Text, c.message);
      EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
      EXPECT_TRUE(dialog.isVisible());
    }
    dialog.hide();
  }
}

// Narrowing a version through the window asks, naming how many stored reports
// lose their template; Cancel keeps the dates, OK stores them (splitting a
// version passes through this state).
TEST_F(ReportConfig, NarrowingAVersionAsks) {
  window.pcMain->setCurrentIndex(2);
  ClickRow(window.dbgVerReports, r769);
  ASSERT_EQ(window.dbgVersions->model()->rowCount(), 1);
  for (int answer : {int(mrCancel), int(mrOk)}) {
    dialogs.Shown.clear();
    dialogs.Answers = {answer};
    OnModal<TfrmReportVersionDialog>([](TfrmReportVersionDialog* d) {
      EXPECT_EQ(d->windowTitle(), QStringLiteral("Редактирование версии"));
      EXPECT_EQ(d->edtVersion->text(), QStringLiteral("001"));
      d->dtpDateTo->setDate(QDate(2024, 12, 31));
      QTest::mouseClick(d->btnOK, Qt::LeftButton);
      if (d->isVisible()) d->reject();
    });
    const QPoint at = window.dbgVersions->visualRect(window.dbgVersions->model()->index(0, 3)).center();
    QTest::mouseClick(window.dbgVersions->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window.dbgVersions->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0].DefButton, 2);
    EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("1 сохраненный отчет"))) << dialogs.Shown[0].Text.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DATE_TO FROM REPORTVERSIONS WHERE ID = :ID"), {{QStringLiteral("ID"), version}}).toDate(),
              answer == mrCancel ? QDate(2025, 12, 31) : QDate(2024, 12, 31));
  }
}

// "Найти" searches the grid clicked last on the page; on the versions page,
// before any of its grids was clicked, it searches nothing.
TEST_F(ReportConfig, FindFollowsTheLastClickedGrid) {
  window.pcMain->setCurrentIndex(1);
  ClickRow(window.dbgSetAllReports, r169);
  TypeText(window.edtSearch, QStringLiteral("задолж"));
  QTest::keyClick(window.edtSearch, Qt::Key_Return);
  EXPECT_EQ(window.dbgSetAllReports->currentIndex().row(), 1);
  EXPECT_EQ(window.dbgSetAllReports->model()->index(1, 1).data().toString(), QStringLiteral("0503769D"));

  window.pcMain->setCurrentIndex(2);
  EXPECT_EQ(window.FLastSelected, 1);
  const QModelIndex before = window.dbgVerReports->currentIndex();
  QTest::mouseClick(window.btnFind, Qt::LeftButton);
  EXPECT_EQ(window.dbgVerReports->currentIndex(), before);
  EXPECT_EQ(window.edtSearch->palette().color(QPalette::Base), QPalette().color(QPalette::Base));

  ClickRow(window.dbgVerReports, r169);
  window.edtSearch->clear();
  TypeText(window.edtSearch, QStringLiteral("нет такого"));
  QTest::mouseClick(window.btnFind, Qt::LeftButton);
  EXPECT_EQ(window.edtSearch->palette().color(QPalette::Base), QPalette().color(QPalette::Highlight));
}

// A set named on the command line: its code, or when no set has that code its
// exact name; several sets answering are refused (new sets all have "$").
TEST_F(ReportConfig, SetsAreNamedByCodeOrExactName) {
  const qint64 year = db().Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("$"), QStringLiteral("Годовой"));
  const qint64 other = db().Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("$"), QStringLiteral("QUARTER"));
  ASSERT_GT(year, 0);
  ASSERT_GT(other, 0);
  struct Case {
    QString text;
    qint64 id;  // -1: refused
  };
  const Case cases[] = {
      {QStringLiteral("QUARTER"), quarter},  // the code wins over another set's name
      {QStringLiteral("Годовой"), year},
      {QStringLiteral("Квартальный"), quarter},
      {QStringLiteral("годовой"), -1},  // names are exact
      {QStringLiteral("$"), -1},        // two sets have that code
      {QStringLiteral("' or 1=1 --"), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(db().ReportSets_IdByCodeOrName(c.text), c.id) << c.text.toStdString();
}

// rdxctl reportset and version on a database of the same configuration, one
// table of cases run in order (each case sees what the ones before it did).
class ConfigCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    TdmDB db;
    name = NewTestDatabase();
    db.SetDatabaseName(name);
    ASSERT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
    r769 = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503769D"), QStringLiteral("Сведения о задолженности"), QString(), 0, 0);
    const qint64 r169 = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503169"), QStringLiteral("Дебиторская"), QString(), 0, 0);
    const qint64 quarter = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("QUARTER"), QStringLiteral("Квартальный"));
    ASSERT_GT(db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("$"), QStringLiteral("Первый")), 0);
    ASSERT_GT(db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("$"), QStringLiteral("Второй")), 0);
    ASSERT_GT(r169, 0);
    ASSERT_GT(db.Reports_Include(r769, quarter), 0);
    ASSERT_GT(db.ReportVersions_Add(r769, QDate(2024, 1, 1), QDate(2025, 12, 31), QStringLiteral("001")), 0);
    const qint64 org = db.Organizations_Add(QStringLiteral("0100010001000000"), QStringLiteral("Школа"), QString(), QString(), 2,
                                            QString(), QString());
    ASSERT_GT(db.FormHeaders_Syn(org, r769, QDate(2025, 3, 1), 1, 2), 0);
    db.DisconnectDB();
  }
  TRdxctlRun Run(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.File(QStringLiteral("config")));
    env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
    return RunRdxctl(args, env, 60000);
  }
  TTempHome home;
  QString name;
  qint64 r769 = -1;
};

TEST_F(ConfigCommands, RunAsOneTable) {
  struct Case {
    QStringList args;  // after the command's two words and DB
    int code;
    QString expect;  // in stdout (exit 0) or in the error (exit 1)
  };
  const auto w = [](const char* a, const char* b) { return QStringList{QString::fromUtf8(a), QString::fromUtf8(b)}; };
  const Case cases[] = {
      {w("reportset", "list") << QStringLiteral("QUARTER"), 0, QStringLiteral("0503769D")},
      {w("reportset", "list") << QStringLiteral("Квартальный"), 0, QStringLiteral("\"code\": \"QUARTER\"")},
      {w("reportset", "list") << QStringLiteral("$"), 1, QStringLiteral("несколько наборов")},
      {w("reportset", "list") << QStringLiteral("квартальный"), 1, QStringLiteral("не найден")},
      {w("reportset", "include") << QStringLiteral("QUARTER") << QStringLiteral("0503769D"), 1,
       QStringLiteral("Отчет уже включен в данный набор!")},
      {w("reportset", "include") << QStringLiteral("Первый") << QStringLiteral("0503169"), 0, QStringLiteral("\"included\": true")},
      {w("reportset", "exclude") << QStringLiteral("QUARTER") << QStringLiteral("0503169"), 1,
       QStringLiteral("Невозможно исключить отчет!")},
      {w("reportset", "exclude") << QStringLiteral("QUARTER") << QStringLiteral("0503769"), 1, QStringLiteral("не найден")},
      {w("reportset", "include") << QStringLiteral("QUARTER"), 2, QString()},
      {w("reportset", "include") << QStringLiteral("QUARTER") << QStringLiteral("0503169") << QStringLiteral("--force"), 2, QString()},
      {w("version", "add") << QStringLiteral("0503769D") << QStringLiteral("002") << QStringLiteral("--from")
                           << QStringLiteral("2026-02-01") << QStringLiteral("--to") << QStringLiteral("2026-01-31"),
       1, QStringLiteral("Дата начала должна быть меньше или равна дате окончания!")},
      {w("version", "add") << QStringLiteral("0503769D") << QStringLiteral("0024") << QStringLiteral("--from")
                           << QStringLiteral("2026-01-01") << QStringLiteral("--to") << QStringLiteral("2026-12-31"),
       1, QStringLiteral("длиннее 3")},
      {w("version", "add") << QStringLiteral("0503769D") << QStringLiteral("002") << QStringLiteral("--from")
                           << QStringLiteral("31.02.2026") << QStringLiteral("--to") << QStringLiteral("2026-12-31"),
       2, QString()},
      {w("version", "add") << QStringLiteral("0503769D") << QStringLiteral("002") << QStringLiteral("--from")
                           << QStringLiteral("2026-01-01"),
       2, QString()},
      {w("version", "add") << QStringLiteral("0503769D") << QStringLiteral("002") << QStringLiteral("--from")
                           << QStringLiteral("2026-01-01") << QStringLiteral("--to") << QStringLiteral("2026-01-01"),
       0, QStringLiteral("\"id\"")},
      {w("version", "mod") << QStringLiteral("0503769D") << QStringLiteral("001") << QStringLiteral("--to") << QStringLiteral("2024-12-31"),
       1, QStringLiteral("1 сохраненный отчет")},
      {w("version", "rem") << QStringLiteral("0503769D") << QStringLiteral("001"), 1, QStringLiteral("--cascade")},
      {w("version", "mod") << QStringLiteral("0503769D") << QStringLiteral("001") << QStringLiteral("--to") << QStringLiteral("2024-12-31")
                           << QStringLiteral("--force"),
       0, QStringLiteral("2024-12-31")},
      {w("version", "rem") << QStringLiteral("0503769D") << QStringLiteral("001"), 0, QStringLiteral("\"removed\": true")},
      {w("version", "rem") << QStringLiteral("0503769D") << QStringLiteral("001"), 1, QStringLiteral("нет версии")},
      {w("version", "list") << QStringLiteral("0503769D"), 0, QStringLiteral("\"ver\": \"002\"")},
  };
  for (const Case& c : cases) {
    QStringList args = c.args;
    args.insert(2, name);
    const TRdxctlRun run = Run(args);
    const std::string what = args.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(run.Code, c.code) << what << "\n" << run.Err.toStdString() << run.Out.toStdString();
    if (c.code == 0) {
      EXPECT_TRUE(run.Out.contains(c.expect)) << what << "\n" << run.Out.toStdString();
    }
    if (c.code == 1) {
      EXPECT_TRUE(run.Err.contains(c.expect)) << what << "\n" << run.Err.toStdString();
      EXPECT_TRUE(run.Json.value(QStringLiteral("error")).toString().contains(c.expect)) << what;
    }
  }
  // What the table did, read back.
  const TRdxctlRun sets = Run({QStringLiteral("reportset"), QStringLiteral("list"), name, QStringLiteral("Первый")});
  ASSERT_EQ(sets.Code, 0);
  const QJsonArray reports = sets.Json.value(QStringLiteral("sets")).toArray()[0].toObject().value(QStringLiteral("reports")).toArray();
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0].toObject().value(QStringLiteral("code")).toString(), QStringLiteral("0503169"));
  const TRdxctlRun versions = Run({QStringLiteral("version"), QStringLiteral("list"), name, QStringLiteral("0503769D")});
  EXPECT_EQ(versions.Json.value(QStringLiteral("versions")).toArray().size(), 1);
}

}  // namespace
