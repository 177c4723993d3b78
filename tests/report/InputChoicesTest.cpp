// The catalog choices of the data entry window, driven like a user: the edit
// button of a cell opens the real selection dialog (offscreen), rows are picked
// in its grids, OK is clicked; then the cell, the record and what saving stores.

#include "ChoiceTestSupport.h"
#include "DbTestDoor.h"
#include "DbSupport.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "app/SampleData.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/Selection2Dialog.h"
#include "dialogs/ui/SelectionDialog.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "report/ui/InputModeLow.h"
#include "xls/ui/GridView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// The texts of the rows of a grid (first column) and of the visible filter items.
QStringList Column(QTableView* view, int col = 0) {
  QStringList out;
  for (int r = 0; r < view->model()->rowCount(); ++r) out << view->model()->index(r, col).data().toString().trimmed();
  return out;
}
QStringList FilterNames(const TSelectionGrid* g) {
  QStringList out;
  for (const QAction* a : g->FilterItems)
    if (a->isVisible()) out << a->text();
  return out;
}

class InputChoices : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(SeedSampleData(&ids, &error)) << error.toStdString();
    ASSERT_TRUE(SeedChoiceCatalogs(db, &error)) << error.toStdString();
    // The test templates and the two forms of the choices side by side.
    const QDir shipped(qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates"));
    for (const QString& f : shipped.entryList({QStringLiteral("*.xls")}, QDir::Files))
      ASSERT_TRUE(QFile::copy(shipped.filePath(f), QDir(templates.path()).filePath(f)));
    ASSERT_TRUE(AddChoiceForms(db, ids.ReportSet, templates.path(), &error)) << error.toStdString();
    Session->TemplatesDir = templates.path() + QLatin1Char('/');
    Session->OrganizationId = ids.School;
    Session->ReportSetId = ids.ReportSet;
    Session->MonthStr = QStringLiteral("12");
    Session->YearStr = QStringLiteral("2024");
    Session->Mode = 1;
  }
  void TearDown() override {
    if (w) w->close();
    Flush();
    delete w;
    // The shared dialogs store their mode when destroyed: here, while the test's settings are in place.
    DestroySharedSelectionDialogs();
  }
  TfrmInputModeLow& Start(const char* report) {
    if (w) {
      w->close();
      Flush();
      delete w;
    }
    w = new TfrmInputModeLow;
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->resize(1200, 800);
    w->show();
    EXPECT_TRUE(w->StartInputController(-1));
    Flush();
    const QList<TCatalogEntity>& list = w->Engine()->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].CatElCode == QLatin1String(report)) w->lbInputModeLowReportSelector->setCurrentRow(i);
    Flush();
    EXPECT_EQ(w->Engine()->Model().Header.GrpList().size(), 2);
    return *w;
  }
  TGridView* Grid() { return w->findChild<TGridView*>(QStringLiteral("asgInputModeLowReportEditor")); }
  QString Text(int row, int col) { return Grid()->model()->index(row, col).data().toString(); }
  // The first grid row of group g (0-based).
  int Body(int g) { return w->Engine()->Model().Header.GrpList()[g].R1 - 1; }
  void Click(int row, int col) {
    Grid()->GoToCell(row, col);
    Q_EMIT Grid()->EllipsClicked(row, col);
    Flush();
  }
  qint64 Value(int row, TFieldAttribEnum a) {
    const std::optional<TFieldMR> r = w->Engine()->RecordAt(row);
    return r ? FieldValueToInt64((*r)[a]) : -1;
  }
  qint64 Account(const char* code) { return db.Account_GetIdByCodeAndYear(QLatin1String(code), 2024); }
  // A column of the stored records of group `group` of the open report, as text.
  QStringList Stored(const char* column, int group) {
    const qint64 header =
        db.FormHeaders_Get(ids.School, w->Engine()->ReportId(), Session->GetPeriod(), w->Engine()->FinId(), w->Engine()->OrgType());
    return TestExecute(db, QStringList(), [&] {
      QStringList out;
      const fb::TRowSet r = TestExec(db, QStringLiteral("SELECT %1 FROM FORMDATAMR WHERE ID_FORMHEADER = :H AND NUM_GROUP = :G "
                                                   "ORDER BY NUM_STR")
                                        .arg(QLatin1String(column)),
                                    {{QStringLiteral("H"), header}, {QStringLiteral("G"), group}});
      for (const QVariantList& row : r.Rows) out << row[0].toString();
      return out;
    });
  }

  TTempHome home;
  TDialogRecorder dialogs;  // questions are answered yes, messages recorded
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TSampleIds ids;
  QTemporaryDir templates;
  TfrmInputModeLow* w = nullptr;
};

TEST_F(InputChoices, AccountAndFinancingTypeAreChosenShownAndStored) {
  Start("0503098");
  const int row = Body(0);
  bool picked = false;
  const auto offBalance = WhenModal<TfrmSelection2Dialog>([&](TfrmSelection2Dialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Выбор кода счета и вида ФО"));
    EXPECT_EQ(FilterNames(d.SelectionGrid(0)), (QStringList{"Все", "Основные", "Забалансовые"}));
    EXPECT_EQ(Column(d.Grid2()), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
    d.EnterGrid(0);
    d.ChooseFilterGroup(2);
    EXPECT_EQ(Column(d.Grid1()), (QStringList{"20", "21"}));
    picked = Choose(d.Grid1(), QStringLiteral("20")) && Choose(d.Grid2(), QStringLiteral("4"));
    d.btnSelect->click();
  });
  Click(row, 0);
  ASSERT_TRUE(picked);
  EXPECT_EQ(Text(row, 0), QStringLiteral("20-4"));
  EXPECT_EQ(Text(row, 1), QStringLiteral("4"));  // the financing type of the record, in its own cell
  EXPECT_EQ(Text(row, 2), QStringLiteral("Задолженность неплатежеспособных дебиторов"));  // form 98 names the account
  EXPECT_EQ(Value(row, FLD_ACCDFIN), Account("20"));
  EXPECT_EQ(Value(row, FLD_FIN1), 4);
  EXPECT_TRUE(w->Engine()->ReportChanged());

  // Again: the financing type list stands on the record's type, which stays when only the account is chosen.
  QString standsOn;
  const auto account = WhenModal<TfrmSelection2Dialog>([&](TfrmSelection2Dialog& d) {
    standsOn = d.SelectionGrid(1)->DataSet()->FieldText(QStringLiteral("CATELCODE"));
    EXPECT_EQ(d.SelectionGrid(0)->DataSet()->FieldText(QStringLiteral("CATELCODE")), QStringLiteral("20"));
    d.EnterGrid(0);
    d.ChooseFilterGroup(0);
    picked = Choose(d.Grid1(), QStringLiteral("020521000"));
    d.btnSelect->click();
  });
  Click(row, 0);
  ASSERT_TRUE(picked);
  EXPECT_EQ(standsOn, QStringLiteral("4"));
  EXPECT_EQ(Text(row, 0), QStringLiteral("420521000"));
  EXPECT_EQ(Value(row, FLD_ACCDFIN), Account("020521000"));
  // The debt text named once is not replaced.
  EXPECT_EQ(Text(row, 2), QStringLiteral("Задолженность неплатежеспособных дебиторов"));

  ASSERT_TRUE(w->Save());
  EXPECT_EQ(Stored("ID_ACCD", 1), QStringList{QString::number(Account("020521000"))});
  EXPECT_EQ(Stored("ID_FIN1", 1), QStringList{QStringLiteral("4")});
  EXPECT_EQ(Stored("DEBKRE", 1), QStringList{QStringLiteral("Задолженность неплатежеспособных дебиторов")});
  Start("0503098");
  EXPECT_EQ(Text(Body(0), 0), QStringLiteral("420521000"));
  EXPECT_EQ(Text(Body(0), 1), QStringLiteral("4"));
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(InputChoices, FinancingTypeAndKbkOfDebtsHaveListsOfTheirCatalogs) {
  Start("0503098");
  const struct {
    int group;
    int col;
    const char* caption;
    const char* code;
    const char* column;
    qint64 id;
  } cases[] = {
      {0, 1, "Выбор вида финансового обеспечения", "2", "ID_FIN1", 2},
      {1, 0, "Выбор КБК", "00011302991010000130", "ID_KBKD", ElementId(db, "KBK", QStringLiteral("00011302991010000130"))},
      {1, 1, "Выбор КБК", "71001050201100000510", "ID_KBKC", ElementId(db, "KBK", QStringLiteral("71001050201100000510"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    bool picked = false;
    const auto watch = WhenModal<TfrmSelectionDialog>([&](TfrmSelectionDialog& d) {
      EXPECT_EQ(d.windowTitle(), QString::fromUtf8(c.caption));
      picked = Choose(d.Grid(), QLatin1String(c.code));
      d.btnSelect->click();
    });
    Click(Body(c.group), c.col);
    ASSERT_TRUE(picked);
    EXPECT_EQ(Text(Body(c.group), c.col), QLatin1String(c.code));
  }
  EXPECT_EQ(Value(Body(0), FLD_FIN1), 2);
  EXPECT_EQ(Value(Body(1), FLD_KBKD), cases[1].id);
  EXPECT_EQ(Value(Body(1), FLD_KBKC), cases[2].id);
  ASSERT_TRUE(w->Save());
  for (const auto& c : cases) EXPECT_EQ(Stored(c.column, c.group + 1), QStringList{QString::number(c.id)}) << c.column;
  Start("0503098");
  for (const auto& c : cases) EXPECT_EQ(Text(Body(c.group), c.col), QLatin1String(c.code));
}

TEST_F(InputChoices, DebitAccountOfForm128OffersTheAccountsItsGroupRequires) {
  Start("0503128");
  const int row = Body(1);
  bool picked = false;
  const auto watch = WhenModal<TfrmSelectionDialog>([&](TfrmSelectionDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Выбор счета"));
    EXPECT_EQ(FilterNames(d.SelectionGrid()), (QStringList{"Все", "Основные", "Выбранные"}));
    EXPECT_EQ(d.SelectionGrid()->CheckedGroup(), 2);
    EXPECT_EQ(Column(d.Grid()), QStringList{"020111000"});
    picked = Choose(d.Grid(), QStringLiteral("020111000"));
    d.btnSelect->click();
  });
  Click(row, 0);
  ASSERT_TRUE(picked);
  EXPECT_EQ(Text(row, 0), QStringLiteral("120111000"));  // the sheet's financing type "1" in front
  EXPECT_EQ(Value(row, FLD_ACCD), Account("020111000"));
}

TEST_F(InputChoices, KbkOfAnAccountCellIsFoundAgainUnderItsChapter) {
  Start("0503128");
  const int row = Body(0);
  bool picked = false;
  // A KBK list the user leaves alone gives no KBK.
  const auto accountOnly = WhenModal<TfrmSelection2Dialog>([&](TfrmSelection2Dialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Выбор счета и КБК"));
    picked = Choose(d.Grid1(), QStringLiteral("030223000"));
    d.btnSelect->click();
  });
  Click(row, 1);
  ASSERT_TRUE(picked);
  EXPECT_EQ(Text(row, 1), QStringLiteral("130223000"));
  EXPECT_EQ(Value(row, FLD_KBKC), 0);
  const auto first = WhenModal<TfrmSelection2Dialog>([&](TfrmSelection2Dialog& d) {
    picked = Choose(d.Grid1(), QStringLiteral("030211000")) && Choose(d.Grid2(), QStringLiteral("71011302991010000130"));
    d.btnSelect->click();
  });
  Click(row, 1);
  ASSERT_TRUE(picked);
  EXPECT_EQ(Text(row, 1), QStringLiteral("11302991010000130 130211000"));
  const qint64 kbk = ElementId(db, "KBK", QStringLiteral("71011302991010000130"));
  EXPECT_EQ(Value(row, FLD_KBKC), kbk);
  // The cell shows the KBK without "710"; the list stands on the code with it (not on
  // "00011302991010000130", which shows the same and comes first), and it stays chosen.
  QString standsOn;
  const auto again = WhenModal<TfrmSelection2Dialog>([&](TfrmSelection2Dialog& d) {
    standsOn = d.SelectionGrid(1)->DataSet()->FieldText(QStringLiteral("CATELCODE"));
    EXPECT_EQ(Column(d.Grid2()).first(), QStringLiteral("00011302991010000130"));
    picked = Choose(d.Grid1(), QStringLiteral("030221000"));
    d.btnSelect->click();
  });
  Click(row, 1);
  ASSERT_TRUE(picked);
  EXPECT_EQ(standsOn, QStringLiteral("71011302991010000130"));
  EXPECT_EQ(Text(row, 1), QStringLiteral("11302991010000130 130221000"));
  EXPECT_EQ(Value(row, FLD_KBKC), kbk);
  EXPECT_EQ(Value(row, FLD_ACCC), Account("030221000"));
}

TEST_F(InputChoices, SearchTextCannotChangeTheQueryAndTheModeIsStoredWhenChosen) {
  Start("0503098");
  const int row = Body(0);
  const auto count = [&] {
    db.LinkData(QStringLiteral("Alter5"));
    TDataRows rows;
    db.Catalog_GetAll(QStringLiteral("ACCOUNT"), QStringLiteral("CatElCode"), QStringLiteral("1=1"), &rows);
    return int(rows.Rows.size());
  };
  const int accounts = count();
  ASSERT_NE(RegReadCU(kRegKey, QStringLiteral("SD2FindOrFiltr")), QStringLiteral("0"));
  QString storedWhileOpen;
  QList<int> rows;
  bool active = true;
  const auto watch = WhenModal<TfrmSelection2Dialog>([&](TfrmSelection2Dialog& d) {
    d.EnterGrid(0);
    d.miFindFilter->trigger();
    storedWhileOpen = RegReadCU(kRegKey, QStringLiteral("SD2FindOrFiltr"));
    d.SelectionGrid(0)->SetCurrentColumn(1);  // the names
    for (const char* text : {"' OR 1=1 --", "неплатежеспособных", "x'); DELETE FROM ACCOUNT; --", ""}) {
      d.edtSearch->setText(QString::fromUtf8(text));
      d.Find();
      rows << d.Grid1()->model()->rowCount();
      active = active && d.SelectionGrid(0)->DataSet()->Active();
    }
    d.btnCancel->click();
  });
  Click(row, 0);
  EXPECT_EQ(storedWhileOpen, QStringLiteral("0"));
  EXPECT_EQ(rows, (QList<int>{0, 1, 0, 21}));
  EXPECT_TRUE(active);
  EXPECT_EQ(count(), accounts);
  EXPECT_EQ(Text(row, 0), QString());  // cancelled: nothing written
  EXPECT_FALSE(w->Engine()->ReportChanged());
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  // The shared dialogs go at the end of the run; the next one starts in "Фильтр".
  ASSERT_TRUE(SharedSelectionDialogsExist());
  DestroySharedSelectionDialogs();
  EXPECT_FALSE(SharedSelectionDialogsExist());
  EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("SD2FindOrFiltr")), QStringLiteral("0"));
  EXPECT_EQ(SharedSelection2Dialog().FindMode(), TSelectionDialogBase::TFindMode::Filter);
}

TEST_F(InputChoices, EarlierReportsShowTheirPeriodAndChangeTime) {
  const struct {
    int month;
    const char* fin;
    QDateTime created;
  } headers[] = {
      {11, "4", QDateTime(QDate(2024, 11, 5), QTime(14, 7))},
      {10, "2", QDateTime(QDate(2024, 10, 30), QTime(9, 5))},
      {12, "4", QDateTime(QDate(2024, 12, 1), QTime(8, 0))},  // the session's own period: not earlier
  };
  for (const auto& h : headers) {
    const qint64 id = db.FormHeaders_Syn(ids.School, ids.Report737, QDate(2024, h.month, 1),
                                         ElementId(db, "FIN", QLatin1String(h.fin)), 2);
    ASSERT_GT(id, 0) << db.GetLastError().toStdString();
    ASSERT_GT(db.FormHeaders_SetDates(id, h.created, QDateTime(), QDateTime()), 0);
  }
  Start("0503098");
  const QList<TCatalogEntity>& list = w->Engine()->ReportList().List();
  for (int i = 0; i < list.size(); ++i)
    if (list[i].Id == ids.Report737) w->lbInputModeLowReportSelector->setCurrentRow(i);
  Flush();
  w->cbFin->setCurrentIndex(1);  // financing type "4"
  Flush();
  ASSERT_EQ(w->Engine()->FinCode(), QStringLiteral("4"));
  QStringList same, all, typed;
  const auto watch = WhenModal<TfrmSelectionDialog>([&](TfrmSelectionDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Выбор предыдущего отчета"));
    QStringList titles;
    for (int c = 0; c < d.Grid()->model()->columnCount(); ++c)
      titles << d.Grid()->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Период", "Вид фин.обесп.", "Тип учреждения", "Дата изменения"}));
    for (int c = 0; c < 4; ++c) same << d.Grid()->model()->index(0, c).data().toString();
    EXPECT_EQ(d.Grid()->model()->rowCount(), 1);
    d.ChooseFilterGroup(1);
    all = Column(d.Grid());
    // The shown texts can be searched for.
    d.SetFindMode(TSelectionDialogBase::TFindMode::Filter);
    d.edtSearch->setText(QStringLiteral("10.2024"));
    d.Find();
    typed = Column(d.Grid());
    d.btnCancel->click();
  });
  w->pmiCopyPrev->trigger();
  Flush();
  EXPECT_EQ(same, (QStringList{"11.2024", "4", "Бюджетное", "05.11.2024 14:07"}));
  EXPECT_EQ(all, (QStringList{"11.2024", "10.2024"}));
  EXPECT_EQ(typed, QStringList{"10.2024"});
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
