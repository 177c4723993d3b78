#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "core/RegManager.h"
#include "db/DBManager.h"
#include "dialogs/ui/Selection2Dialog.h"
#include "dialogs/ui/Selection3Dialog.h"
#include "dialogs/ui/SelectionDialog.h"
#include "dialogs/ui/SelectionDialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QToolButton>

namespace {

const QStringList kFields = {"CATELCODE", "CATELNAME", "CATELTYPE", "ID"};
const QStringList kTitles = {"Код", "Наименование", "Тип", ""};
const QStringList kConds = {"1=1", "CATELTYPE = 1", "CATELTYPE = 2"};
const QStringList kNames = {"Все", "Доходы", "Расходы"};
constexpr int kCode = 0, kName = 1, kType = 2, kId = 3;

class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    const struct {
      const char* code;
      const char* name;
      int type;
    } rows[] = {
        {"110", "Налоговые доходы", 1},
        {"120", "Доходы от собственности", 1},
        {"211", "Заработная плата", 2},
        {"212", "Прочие выплаты O'Brien", 2},
        {"213", "Начисления на выплаты", 2},
    };
    for (const auto& r : rows)
      ASSERT_GT(db.Catalog_Add("KOSGU", QString::fromUtf8(r.code), QString::fromUtf8(r.name), QString(), r.type), 0)
          << db.GetLastError().toStdString();
  }
  // The caller's side: a query with the place-holder in one of the data module's slots.
  TDataSource* Kosgu(const QString& slot = QStringLiteral("Alter1"), const QString& order = QStringLiteral("CATELCODE")) {
    db.LinkData(slot);
    return TdmDBTestDoor::Browse(db, QStringLiteral("SELECT * FROM KOSGU WHERE 1=1/*FILTER*/ ORDER BY ") + order);
  }
  static QStringList Codes(const TDataSource* src) {
    QStringList out;
    const TIBDataSet* ds = src->DataSet;
    const int col = ds->FieldIndex(QStringLiteral("CATELCODE"));
    for (int i = 0; i < ds->RecordCount(); ++i) out << ds->Text(i, col);
    return out;
  }
  static void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
  }
  static QString Current(const TDataSource* src) { return src->DataSet->FieldText(QStringLiteral("CATELCODE")); }

  TTempHome home;
  TDialogRecorder dialogs;
  TTestDb tdb;
  TdmDB& db = tdb.db();
};

TEST_F(Selection, ColumnsTitlesAndFilterGroups) {
  TfrmSelectionDialog dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Выбор"));
  TDataSource* src = Kosgu();
  dlg.InitSelection(src, kFields, kTitles, kConds, kNames, QStringLiteral("КОСГУ"));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("КОСГУ"));
  QTableView* grid = dlg.Grid();
  ASSERT_EQ(grid->model()->columnCount(), 4);
  EXPECT_EQ(grid->model()->headerData(kName, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
  EXPECT_TRUE(grid->isColumnHidden(kId));
  EXPECT_FALSE(grid->isColumnHidden(kType));
  // Widths from the current (first) record: one more character than its text, 8 pixels each.
  EXPECT_EQ(grid->columnWidth(kCode), (3 + 1) * 8);
  EXPECT_EQ(grid->columnWidth(kName), (int(QStringLiteral("Налоговые доходы").size()) + 1) * 8);
  EXPECT_EQ(grid->palette().color(QPalette::AlternateBase), QColor(0xFF, 0xFB, 0xF0));
  EXPECT_TRUE(grid->alternatingRowColors());

  EXPECT_FALSE(dlg.btnFilter->isHidden());
  QMenu* menu = dlg.btnFilter->menu();
  ASSERT_EQ(menu->actions().size(), 6);
  QStringList shown;
  for (QAction* a : menu->actions())
    if (a->isVisible()) shown << a->text();
  EXPECT_EQ(shown, kNames);
  EXPECT_EQ(Codes(src).size(), 5);  // nothing applied until a group is chosen

  const struct {
    int group;
    QStringList codes;
  } cases[] = {
      {1, {"110", "120"}},
      {2, {"211", "212", "213"}},
      {0, {"110", "120", "211", "212", "213"}},
  };
  for (const auto& c : cases) {
    dlg.ChooseFilterGroup(c.group);
    EXPECT_EQ(dlg.IndexGroup, c.group);
    EXPECT_EQ(Codes(src), c.codes) << c.group;
    EXPECT_EQ(dlg.SelectionGrid()->CheckedGroup(), c.group);
    EXPECT_EQ(grid->model()->rowCount(), c.codes.size());
    // Requerying keeps the layout of the columns.
    EXPECT_EQ(grid->columnWidth(kCode), (3 + 1) * 8);
    EXPECT_TRUE(grid->isColumnHidden(kId));
  }
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

TEST_F(Selection, CallerParametersSurviveFiltering) {
  db.LinkData(QStringLiteral("Alter2"));
  TDataSource* src = TdmDBTestDoor::Browse(db, 
      QStringLiteral("SELECT * FROM KOSGU WHERE CATELCODE <> :SKIP/*FILTER*/ ORDER BY CATELCODE"),
      {{QStringLiteral("SKIP"), QStringLiteral("211")}});
  TfrmSelectionDialog dlg;
  dlg.InitSelection(src, kFields, kTitles, kConds, kNames, QString());
  dlg.ChooseFilterGroup(2);
  EXPECT_EQ(Codes(src), (QStringList{"212", "213"}));
}

TEST_F(Selection, SearchModeMovesToTheNextMatchAndMarksAMiss) {
  TfrmSelectionDialog dlg;
  TDataSource* src = Kosgu();
  dlg.InitSelection(src, kFields, kTitles, kConds, kNames, QString());
  dlg.SetFindMode(TSelectionDialogBase::TFindMode::Search);
  dlg.SelectionGrid()->SetCurrentColumn(kName);
  dlg.edtSearch->setText(QStringLiteral("ВЫПЛАТ"));
  const QStringList expected = {"212", "213", "212"};  // case-insensitive, wrapping round
  for (const QString& code : expected) {
    dlg.Find();
    EXPECT_EQ(Current(src), code);
    EXPECT_EQ(dlg.Grid()->currentIndex().row(), src->DataSet->RecNo() - 1);
    EXPECT_EQ(dlg.Grid()->currentIndex().column(), kName);
  }
  EXPECT_EQ(dlg.edtSearch->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
  dlg.edtSearch->setText(QStringLiteral("нет такого"));
  dlg.Find();
  EXPECT_EQ(Current(src), QStringLiteral("212"));  // stays
  EXPECT_EQ(dlg.edtSearch->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Highlight));
  EXPECT_EQ(Codes(src).size(), 5);  // searching never narrows
}

TEST_F(Selection, TypedTextIsBoundAndNeverPartOfTheQuery) {
  TfrmSelectionDialog dlg;
  TDataSource* src = Kosgu();
  dlg.InitSelection(src, kFields, kTitles, kConds, kNames, QString());
  dlg.SetFindMode(TSelectionDialogBase::TFindMode::Filter);
  dlg.SelectionGrid()->SetCurrentColumn(kName);
  const struct {
    const char* text;
    QStringList codes;
  } cases[] = {
      {"выплат", {"212", "213"}},
      {"o'brien", {"212"}},
      {"'", {"212"}},
      {"' OR '1'='1", {}},         // would show every row if pasted as SQL
      {"' OR 1=1 --", {}},
      {"x') OR (1=1", {}},
      {"x'); DELETE FROM KOSGU; --", {}},
      {"%", {"110", "120", "211", "212", "213"}},  // the pattern characters of LIKE keep their meaning
  };
  for (const auto& c : cases) {
    dlg.edtSearch->setText(QString::fromUtf8(c.text));
    dlg.Find();
    EXPECT_EQ(Codes(src), c.codes) << c.text;
    EXPECT_TRUE(src->DataSet->Active()) << c.text;
    EXPECT_FALSE(src->DataSet->SelectSQL.contains(QString::fromUtf8(c.text).toUpper())) << c.text;
  }
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  db.LinkData(QStringLiteral("Alter3"));
  EXPECT_EQ(Opened(db.Catalog_GetAll(QStringLiteral("KOSGU"), QStringLiteral("CatElCode"), QStringLiteral("1=1"), NewRows()))
                ->DataSet->RecordCount(),
            5);
  // A text longer than the column still filters (the parameter has a length of its own).
  dlg.edtSearch->setText(QString(240, QLatin1Char('z')));
  dlg.Find();
  EXPECT_TRUE(src->DataSet->Active());
  EXPECT_EQ(Codes(src), QStringList{});
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();

  // The condition and the bound value: one condition text whatever is typed.
  const struct {
    const char* text;
    bool numeric;
    const char* value;
  } texts[] = {
      {"O'Brien", false, "%O'BRIEN%"},
      {"''", false, "%''%"},
      {"школа", false, "%ШКОЛА%"},
      {"12a'3", true, "%12XX3%"},
      {"1,5", true, "%1,5%"},
  };
  for (const auto& t : texts) {
    const TSelectionDialogBase::TTextFilter f =
        TSelectionDialogBase::TextFilterCondition(QStringLiteral("F"), QString::fromUtf8(t.text), t.numeric);
    EXPECT_EQ(f.Condition, TdmDB::Choice_TextCondition(QStringLiteral("F"))) << t.text;
    EXPECT_FALSE(f.Condition.contains(QLatin1Char('\''))) << t.text;
    ASSERT_EQ(f.Params.size(), 1);
    EXPECT_EQ(f.Params[0].first, TdmDB::kChoiceTextParam);
    EXPECT_EQ(f.Params[0].second.toString(), QString::fromUtf8(t.value)) << t.text;
  }
  // A column name that is not a plain name never reaches the query.
  EXPECT_EQ(TdmDB::Choice_TextCondition(QStringLiteral("F) OR (1=1")), QStringLiteral(" AND (1=0)"));
}

TEST_F(Selection, NumericColumnsTurnLettersIntoXAndMatchNothing) {
  TfrmSelectionDialog dlg;
  TDataSource* src = Kosgu();
  dlg.InitSelection(src, kFields, kTitles, kConds, kNames, QString());
  dlg.SetFindMode(TSelectionDialogBase::TFindMode::Filter);
  const struct {
    int column;
    bool numeric;
    const char* text;
    int rows;
  } cases[] = {
      {kType, true, "2", 3},
      {kType, true, "a", 0},     // "X" is never part of a number
      {kType, true, "1a", 0},
      {kCode, false, "21", 3},   // a text column takes the text as it is
      {kId, false, "", 5},       // a 64-bit integer is not numeric here; an empty text filters nothing
  };
  for (const auto& c : cases) {
    dlg.SelectionGrid()->SetCurrentColumn(c.column);
    EXPECT_EQ(dlg.SelectionGrid()->CurrentFieldNumeric(), c.numeric) << c.column;
    dlg.edtSearch->setText(QString::fromUtf8(c.text));
    dlg.Find();
    EXPECT_EQ(src->DataSet->RecordCount(), c.rows) << c.column << " " << c.text;
    EXPECT_EQ(dlg.SelectionGrid()->CurrentColumn(), c.column);  // filtering keeps the column
  }
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

TEST_F(Selection, FilterWorksWithinTheChosenGroupAndEmptyingTheBoxShowsTheGroup) {
  TfrmSelectionDialog dlg;
  TDataSource* src = Kosgu();
  dlg.InitSelection(src, kFields, kTitles, kConds, kNames, QString());
  dlg.SetFindMode(TSelectionDialogBase::TFindMode::Filter);
  dlg.SelectionGrid()->SetCurrentColumn(kName);
  dlg.ChooseFilterGroup(1);
  dlg.edtSearch->setText(QStringLiteral("доход"));
  dlg.Find();
  EXPECT_EQ(Codes(src), (QStringList{"110", "120"}));
  dlg.ChooseFilterGroup(2);  // the text filter is run again inside the new group
  EXPECT_EQ(Codes(src), QStringList{});
  dlg.edtSearch->setText(QStringLiteral("выплат"));
  dlg.Find();
  EXPECT_EQ(Codes(src), (QStringList{"212", "213"}));
  dlg.edtSearch->clear();
  EXPECT_EQ(Codes(src), (QStringList{"211", "212", "213"}));
  // "Поиск" removes a text filter.
  dlg.edtSearch->setText(QStringLiteral("зараб"));
  dlg.Find();
  EXPECT_EQ(Codes(src), QStringList{"211"});
  dlg.SetFindMode(TSelectionDialogBase::TFindMode::Search);
  EXPECT_EQ(Codes(src), (QStringList{"211", "212", "213"}));
}

TEST_F(Selection, ModeIsKeptPerDialogKindAcrossInstances) {
  const QString one = QStringLiteral("SDFindOrFiltr");
  const QString two = QStringLiteral("SD2FindOrFiltr");
  {
    TfrmSelectionDialog dlg;  // nothing stored: "Поиск"
    EXPECT_EQ(dlg.FindMode(), TSelectionDialogBase::TFindMode::Search);
    EXPECT_TRUE(dlg.miFindSearch->isChecked());
    dlg.miFindFilter->trigger();
    EXPECT_EQ(dlg.FindMode(), TSelectionDialogBase::TFindMode::Filter);
  }
  EXPECT_EQ(RegReadCU(kRegKey, one), QStringLiteral("0"));
  {
    TfrmSelection2Dialog dlg2;  // its own setting
    EXPECT_EQ(dlg2.FindMode(), TSelectionDialogBase::TFindMode::Search);
  }
  EXPECT_EQ(RegReadCU(kRegKey, two), QStringLiteral("1"));
  {
    TfrmSelectionDialog dlg;
    EXPECT_EQ(dlg.FindMode(), TSelectionDialogBase::TFindMode::Filter);
    EXPECT_TRUE(dlg.miFindFilter->isChecked());
    dlg.miFindSearch->trigger();
  }
  EXPECT_EQ(RegReadCU(kRegKey, one), QStringLiteral("1"));
  ASSERT_TRUE(RegWriteCU(kRegKey, two, QStringLiteral("0")));
  TfrmSelection3Dialog dlg3;  // shares the setting of the two-grid dialog
  EXPECT_EQ(dlg3.FindMode(), TSelectionDialogBase::TFindMode::Filter);
}

TEST_F(Selection, ModeIsStoredWhenChosenAndTheSharedDialogsAreDestroyedByTheirOwner) {
  const QString two = QStringLiteral("SD2FindOrFiltr");
  TfrmSelection2Dialog& shared = SharedSelection2Dialog();
  EXPECT_EQ(&shared, &SharedSelection2Dialog());  // one instance for the whole run
  const QPointer<QDialog> kept[] = {&SharedSelectionDialog(), &shared, &SharedSelection3Dialog()};
  EXPECT_NE(static_cast<QDialog*>(kept[0]), static_cast<QDialog*>(kept[2]));
  // Stored at once, while the shared dialog lives on: a dialog made now starts in "Фильтр".
  shared.miFindFilter->trigger();
  EXPECT_EQ(RegReadCU(kRegKey, two), QStringLiteral("0"));
  {
    TfrmSelection3Dialog other;
    EXPECT_EQ(other.FindMode(), TSelectionDialogBase::TFindMode::Filter);
  }
  // A dialog of the same setting made before takes the mode too, and never writes back an older one.
  EXPECT_EQ(SharedSelection3Dialog().FindMode(), TSelectionDialogBase::TFindMode::Filter);
  shared.miFindSearch->trigger();
  EXPECT_EQ(RegReadCU(kRegKey, two), QStringLiteral("1"));
  shared.SetFindMode(TSelectionDialogBase::TFindMode::Filter);
  EXPECT_EQ(RegReadCU(kRegKey, two), QStringLiteral("0"));
  // The owner destroys all three; new ones take the stored mode.
  ASSERT_TRUE(SharedSelectionDialogsExist());
  DestroySharedSelectionDialogs();
  EXPECT_FALSE(SharedSelectionDialogsExist());
  for (const QPointer<QDialog>& d : kept) EXPECT_TRUE(d.isNull());
  EXPECT_EQ(SharedSelection2Dialog().FindMode(), TSelectionDialogBase::TFindMode::Filter);
  EXPECT_EQ(SharedSelectionDialog().FindMode(), TSelectionDialogBase::TFindMode::Search);  // a setting of its own
  DestroySharedSelectionDialogs();
}

TEST_F(Selection, GroupIndexIsKeptInsideAShorterList) {
  TfrmSelectionDialog dlg;
  dlg.InitSelection(Kosgu(), kFields, kTitles, kConds, kNames, QString());
  dlg.ChooseFilterGroup(2);
  ASSERT_EQ(dlg.IndexGroup, 2);
  // The next opening has two groups only.
  TDataSource* src = Kosgu();
  dlg.InitSelection(src, kFields, kTitles, {"1=1", "CATELTYPE = 1"}, {"Все", "Доходы"}, QString());
  EXPECT_EQ(dlg.IndexGroup, 1);
  dlg.SetFindMode(TSelectionDialogBase::TFindMode::Filter);
  dlg.SelectionGrid()->SetCurrentColumn(kName);
  dlg.edtSearch->setText(QStringLiteral("о"));  // the whole list would give 211 and 212 as well
  dlg.Find();
  EXPECT_EQ(Codes(src), (QStringList{"110", "120"}));
  // Direct calls are kept inside the list too.
  const struct {
    int group;
    int checked;
    int rows;
  } cases[] = {{7, 1, 2}, {-3, 0, 5}, {1, 1, 2}};
  for (const auto& c : cases) {
    dlg.ApplyWhere(c.group, QString());
    EXPECT_EQ(dlg.SelectionGrid()->CheckedGroup(), c.checked) << c.group;
    EXPECT_EQ(src->DataSet->RecordCount(), c.rows) << c.group;
  }
  // Without conditions only the extra condition applies.
  src = Kosgu();
  dlg.InitSelection(src, kFields, kTitles, {}, {}, QString());
  EXPECT_TRUE(dlg.btnFilter->isHidden());
  dlg.ApplyWhere(4, QStringLiteral(" AND CATELTYPE = 2"));
  EXPECT_EQ(Codes(src), (QStringList{"211", "212", "213"}));
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

TEST_F(Selection, SingleConditionHidesTheFilterButtonAndIsApplied) {
  TfrmSelectionDialog dlg;
  TDataSource* src = Kosgu();
  dlg.InitSelection(src, kFields, kTitles, {"CATELTYPE = 2"}, {"Расходы"}, QString());
  EXPECT_TRUE(dlg.btnFilter->isHidden());
  EXPECT_EQ(Codes(src), (QStringList{"211", "212", "213"}));
  EXPECT_TRUE(src->DataSet->SelectSQL.contains(QStringLiteral(" and CATELTYPE = 2")));
  dlg.InitSelection(Kosgu(), kFields, kTitles, kConds, kNames, QString());
  EXPECT_FALSE(dlg.btnFilter->isHidden());
}

TEST_F(Selection, TheSameQueryKeepsTheCurrentColumn) {
  TfrmSelectionDialog dlg;
  dlg.InitSelection(Kosgu(), kFields, kTitles, kConds, kNames, QString());
  dlg.Grid()->setCurrentIndex(dlg.Grid()->model()->index(1, kType));
  EXPECT_EQ(dlg.SelectionGrid()->CurrentColumn(), kType);
  dlg.InitSelection(Kosgu(), kFields, kTitles, kConds, kNames, QString());  // the caller browses again
  EXPECT_EQ(dlg.SelectionGrid()->CurrentColumn(), kType);
  EXPECT_EQ(dlg.Grid()->currentIndex().column(), kType);
  dlg.InitSelection(Kosgu(QStringLiteral("Alter1"), QStringLiteral("CATELNAME")), kFields, kTitles, kConds, kNames,
                    QString());
  EXPECT_EQ(dlg.SelectionGrid()->CurrentColumn(), 0);
}

TEST_F(Selection, KeysAndDoubleClickChooseOrCancel) {
  TfrmSelectionDialog dlg;
  TDataSource* src = Kosgu();
  dlg.InitSelection(src, kFields, kTitles, kConds, kNames, QString());
  const struct {
    const char* where;
    int key;
    Qt::KeyboardModifiers mods;
    int result;  // -1: still open
  } cases[] = {
      {"grid", Qt::Key_Return, Qt::NoModifier, QDialog::Accepted},
      {"grid", Qt::Key_Enter, Qt::KeypadModifier, QDialog::Accepted},
      {"grid", Qt::Key_Escape, Qt::NoModifier, QDialog::Rejected},
      {"grid", Qt::Key_Return, Qt::ShiftModifier, -1},
      {"search", Qt::Key_Escape, Qt::NoModifier, QDialog::Rejected},
      {"search", Qt::Key_Escape, Qt::ControlModifier, -1},
  };
  for (const auto& c : cases) {
    dlg.show();
    dlg.setResult(-1);
    Key(QString::fromLatin1(c.where) == QLatin1String("grid") ? static_cast<QWidget*>(dlg.Grid()) : dlg.edtSearch, c.key,
        c.mods);
    if (c.result < 0) {
      EXPECT_TRUE(dlg.isVisible()) << c.where << " " << c.key;
    } else {
      EXPECT_FALSE(dlg.isVisible()) << c.where << " " << c.key;
      EXPECT_EQ(dlg.result(), c.result) << c.where << " " << c.key;
    }
  }
  // Choosing a row in the grid makes it the data source's current record.
  dlg.show();
  const QModelIndex row = dlg.Grid()->model()->index(3, kName);
  dlg.Grid()->setCurrentIndex(row);
  Q_EMIT dlg.Grid()->doubleClicked(row);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(Current(src), QStringLiteral("212"));
  EXPECT_EQ(dlg.SelectedValue(QStringLiteral("CATELCODE")).toString(), QStringLiteral("212"));
  EXPECT_EQ(dlg.SelectedSource(), src);
}

TEST_F(Selection, TwoGridsActOnTheGridEnteredLast) {
  TfrmSelection2Dialog dlg;
  TDataSource* left = Kosgu(QStringLiteral("Alter1"));
  TDataSource* right = Kosgu(QStringLiteral("Alter2"));
  dlg.InitSelection1(left, kFields, kTitles, kConds, kNames);
  dlg.InitSelection2(right, kFields, kTitles, {"CATELTYPE = 1"}, {"Доходы"});
  EXPECT_FALSE(dlg.btnFilter->isHidden());  // grid 1 has groups
  EXPECT_EQ(Codes(right), (QStringList{"110", "120"}));  // a single condition applies at once
  EXPECT_EQ(Codes(left).size(), 5);
  EXPECT_EQ(dlg.LastGrid(), dlg.Grid1());
  EXPECT_EQ(dlg.btnFilter->menu(), dlg.SelectionGrid(0)->FilterMenu);

  dlg.ChooseFilterGroup(2);
  EXPECT_EQ(Codes(left), (QStringList{"211", "212", "213"}));
  // Entering grid 2 (the focus event a click gives) moves the target.
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(dlg.Grid2(), &in);
  EXPECT_EQ(dlg.LastGrid(), dlg.Grid2());
  EXPECT_EQ(dlg.btnFilter->menu(), dlg.SelectionGrid(1)->FilterMenu);
  EXPECT_EQ(dlg.IndexGroup, 0);
  dlg.SetFindMode(TSelectionDialogBase::TFindMode::Filter);
  dlg.SelectionGrid(1)->SetCurrentColumn(kName);
  dlg.edtSearch->setText(QStringLiteral("собствен"));
  dlg.Find();
  EXPECT_EQ(Codes(right), QStringList{"120"});
  EXPECT_EQ(Codes(left), (QStringList{"211", "212", "213"}));  // untouched
  dlg.EnterGrid(0);
  EXPECT_EQ(dlg.IndexGroup, 2);  // the checked item of grid 1
  // A negative group does nothing; a group past the list is kept inside it.
  const QString before = left->DataSet->SelectSQL;
  dlg.ApplyWhere1(-1, QString());
  EXPECT_EQ(left->DataSet->SelectSQL, before);
  dlg.ApplyWhere1(9, QString());
  EXPECT_EQ(Codes(left), (QStringList{"211", "212", "213"}));
  // Choosing in grid 2 reads its record.
  dlg.EnterGrid(1);
  EXPECT_EQ(dlg.SelectedSource(), right);
  EXPECT_EQ(dlg.SelectedValue(QStringLiteral("CATELCODE")).toString(), QStringLiteral("120"));
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

TEST_F(Selection, ThreeGridsAnnounceTheEnteredGridsRecord) {
  TfrmSelection3Dialog dlg;
  TDataSource* sources[] = {Kosgu(QStringLiteral("Alter1")), Kosgu(QStringLiteral("Alter2")),
                            Kosgu(QStringLiteral("Alter3"))};
  dlg.InitSelection1(sources[0], kFields, kTitles, {"1=1"}, {"Все"});
  dlg.InitSelection2(sources[1], kFields, kTitles, {"1=1"}, {"Все"});
  dlg.InitSelection3(sources[2], kFields, kTitles, {"1=1"}, {"Все"});
  EXPECT_TRUE(dlg.btnFilter->isHidden());  // no grid has more than one condition
  int announced[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    QObject::connect(sources[i]->DataSet, &TIBDataSet::CursorMoved, [&announced, i] { ++announced[i]; });
  dlg.EnterGrid(2);
  EXPECT_EQ(dlg.LastGrid(), dlg.Grid3());
  EXPECT_EQ(announced[2], 1);
  EXPECT_EQ(announced[0] + announced[1], 0);
  // The two-grid dialog does not announce.
  TfrmSelection2Dialog two;
  TDataSource* src = Kosgu(QStringLiteral("Alter4"));
  two.InitSelection1(src, kFields, kTitles, {"1=1"}, {"Все"});
  two.InitSelection2(Kosgu(QStringLiteral("Alter5")), kFields, kTitles, {"1=1"}, {"Все"});
  int twoAnnounced = 0;
  QObject::connect(src->DataSet, &TIBDataSet::CursorMoved, [&twoAnnounced] { ++twoAnnounced; });
  two.EnterGrid(0);
  EXPECT_EQ(twoAnnounced, 0);
}

}  // namespace
