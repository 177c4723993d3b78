// The catalog window and its element dialog, driven offscreen as a person
// drives them: keys in the grid, typing and pasting into the fields, the named
// buttons; what the database then holds is read back through the data module.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "admin/ui/Catalog.h"
#include "admin/ui/CatalogDialog.h"
#include "app/SampleData.h"
#include "db/DBManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

void Flush() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Acts on the element dialog once it is shown; a dialog left open afterwards is
// rejected, and one that never shows fails the test through `shown`.
[[nodiscard]] std::unique_ptr<QTimer> WhenDialog(std::function<void(TfrmCatalogDialog&)> act, bool* shown) {
  auto timer = std::make_unique<QTimer>();
  QTimer* t = timer.get();
  auto tries = std::make_shared<int>(0);
  *shown = false;
  QObject::connect(t, &QTimer::timeout, [t, tries, act, shown] {
    if (auto* d = qobject_cast<TfrmCatalogDialog*>(QApplication::activeModalWidget())) {
      t->stop();
      *shown = true;
      act(*d);
      if (d->isVisible()) d->reject();
    } else if (++*tries > 250) {
      t->stop();
      if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) other->reject();
    }
  });
  t->start(20);
  return timer;
}

// Types `text` key by key, as a keyboard with any layout does (QTest's own
// typing knows only ASCII keys).
void Type(QWidget* w, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

template <typename T>
T* Child(QWidget& w, const char* name) {
  T* c = w.findChild<T*>(QLatin1String(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

void Click(QWidget& w, const char* button) { QTest::mouseClick(Child<QPushButton>(w, button), Qt::LeftButton); }

// Puts `text` on the clipboard and pastes it into the (emptied) field with Ctrl+V.
void Paste(QLineEdit* field, const QString& text) {
  field->clear();
  QApplication::clipboard()->setText(text);
  field->setFocus();
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

class CatalogWindowTest : public ::testing::Test {
 protected:
  void Open(const QString& table) {
    const TCatalogConfig* config = FindAdminCatalog(table);
    ASSERT_NE(config, nullptr) << table.toStdString();
    window.Configure(*config);
    window.show();
    Flush();
  }
  QTableView* Grid() { return window.Grid(); }
  // The texts of one grid column, top to bottom.
  QStringList Column(int column) {
    QStringList out;
    for (int r = 0; r < Grid()->model()->rowCount(); ++r) out << Grid()->model()->index(r, column).data().toString();
    return out;
  }
  // Clicks the grid row whose code is `code`.
  void ClickRow(const QString& code) {
    const int row = Column(0).indexOf(code);
    ASSERT_GE(row, 0) << code.toStdString();
    const QRect cell = Grid()->visualRect(Grid()->model()->index(row, 1));
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_EQ(Grid()->currentIndex().row(), row);
  }
  // Runs the element dialog opened by `open` (a key or a click on the window).
  void InDialog(const std::function<void()>& open, std::function<void(TfrmCatalogDialog&)> act) {
    bool shown = false;
    auto watch = WhenDialog(std::move(act), &shown);
    open();
    Flush();
    EXPECT_TRUE(shown) << "the element dialog did not open";
  }
  void InsertKey() { QTest::keyClick(Grid(), Qt::Key_Insert); }

  TTestDb db;
  TDialogRecorder dialogs;
  TfrmCatalog window;
};

// "КБК": Insert, a code and a name typed, the type chosen with the keyboard,
// OK: the element is stored with that type, shown in the list, and "Найти"
// (and Enter in the search box) finds it and only it.
TEST_F(CatalogWindowTest, KbkAddedWithTheKeyboardIsListedAndFound) {
  ASSERT_GT(db.db().Catalog_Add(QStringLiteral("KBK"), QStringLiteral("00000000000000000110"), QStringLiteral("Налоги"),
                                QString(), 0),
            0);
  ASSERT_GT(db.db().Catalog_Add(QStringLiteral("KBK"), QStringLiteral("00000000000000000990"), QStringLiteral("Прочее"),
                                QString(), 3),
            0);
  Open(QStringLiteral("KBK"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Справочник :: КБК"));
  const QString code = QStringLiteral("90111301990010000130");
  InDialog([&] { InsertKey(); },
           [&](TfrmCatalogDialog& d) {
             EXPECT_EQ(d.windowTitle(), QStringLiteral("Добавление элемента"));
             Type(Child<QLineEdit>(d, "edtCatElCode"), code);
             Type(Child<QLineEdit>(d, "edtCatElName"), QStringLiteral("Доходы от оказания услуг"));
             QTest::keyClick(Child<QComboBox>(d, "cbCatElType"), Qt::Key_Down);
             Click(d, "btnOK");
             EXPECT_FALSE(d.isVisible());
           });
  EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join('|').toStdString();
  EXPECT_EQ(db.db().Catalog_GetTypeByCode(QStringLiteral("KBK"), code), 1);
  const int row = Column(0).indexOf(code);
  ASSERT_GE(row, 0);
  EXPECT_EQ(Column(1)[row], QStringLiteral("Доходы от оказания услуг"));
  EXPECT_EQ(Column(3)[row], QStringLiteral("Расходы"));
  EXPECT_EQ(Grid()->currentIndex().row(), row) << "the new element becomes current";

  auto* search = Child<QLineEdit>(window, "edtSearch");
  ClickRow(QStringLiteral("00000000000000000110"));
  Type(search, QStringLiteral("оказания"));
  Click(window, "btnFind");
  EXPECT_EQ(Grid()->currentIndex().row(), row);
  EXPECT_EQ(search->palette().color(QPalette::Base), window.palette().color(QPalette::Window));
  // Searching on from the row found: the only match is found again, nothing else.
  search->setFocus();
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_TRUE(window.isVisible()) << "Enter in the search box must not close the window";
  search->clear();
  Type(search, QStringLiteral("Прочее"));
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_EQ(Column(0)[Grid()->currentIndex().row()], QStringLiteral("00000000000000000990"));
  search->clear();
  Type(search, QStringLiteral("нет такого"));
  Click(window, "btnFind");
  EXPECT_EQ(search->palette().color(QPalette::Base), window.palette().color(QPalette::Highlight));
}

// What the dialog cannot store is refused with a message, the dialog stays
// open with the text as it was given (a pasted code is never cut to another
// code), and nothing is stored.
TEST_F(CatalogWindowTest, ElementDialogRefusesTextItCannotStoreWhole) {
  const QString code20 = QStringLiteral("90111301990010000130");
  struct Case {
    const char* what;
    const char* field;  // the field pasted into after a valid code and name were typed
    QString text;
    QString message;
  } cases[] = {
      {"21-digit code", "edtCatElCode", code20 + QStringLiteral("1"),
       QStringLiteral("Код элемента справочника длиннее 20 символов: введено 21.")},
      {"code with CR LF", "edtCatElCode", QStringLiteral("901113\r\n0199001000"),
       QStringLiteral("Код элемента справочника содержит перевод строки или другой непечатаемый символ.")},
      {"256-character name", "edtCatElName", QString(256, QLatin1Char('a')),
       QStringLiteral("Наименование элемента справочника длиннее 255 символов: введено 256.")},
      {"empty code", "edtCatElCode", QString(), QStringLiteral("Не указан код элемента справочника!")},
      {"empty name", "edtCatElName", QString(), QStringLiteral("Не указано наименование элемента справочника!")},
  };
  Open(QStringLiteral("KBK"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.Shown.clear();
    QString kept;
    InDialog([&] { Click(window, "btnAdd"); },
             [&](TfrmCatalogDialog& d) {
               Type(Child<QLineEdit>(d, "edtCatElCode"), code20);
               Type(Child<QLineEdit>(d, "edtCatElName"), QStringLiteral("Доходы"));
               auto* field = Child<QLineEdit>(d, c.field);
               if (c.text.isEmpty())
                 field->clear();
               else
                 Paste(field, c.text);
               kept = field->text();
               Click(d, "btnOK");
               EXPECT_TRUE(d.isVisible()) << "the dialog must stay open";
               EXPECT_EQ(field->text(), kept);
               Click(d, "btnCancel");
             });
    EXPECT_EQ(dialogs.Texts(), QStringList{c.message});
    EXPECT_EQ(kept, c.text) << "the field holds the whole text pasted";
    EXPECT_TRUE(Column(0).isEmpty()) << Column(0).join('|').toStdString();
  }
}

// "Виды финансового обеспечения": an empty short name is stored as a single
// space; a code of two characters is refused (the catalog's codes have one).
TEST_F(CatalogWindowTest, FinancingTypeStoresAnEmptyShortNameAsASpace) {
  Open(QStringLiteral("FIN"));
  EXPECT_FALSE(Grid()->isColumnHidden(2)) << "the short-name column shows";
  InDialog([&] { InsertKey(); },
           [&](TfrmCatalogDialog& d) {
             Type(Child<QLineEdit>(d, "edtCatElCode"), QStringLiteral("89"));
             Type(Child<QLineEdit>(d, "edtCatElName"), QStringLiteral("Пробный вид"));
             Click(d, "btnOK");
             ASSERT_TRUE(d.isVisible());
             QTest::keyClick(Child<QLineEdit>(d, "edtCatElCode"), Qt::Key_Backspace);
             Click(d, "btnOK");
             EXPECT_FALSE(d.isVisible());
           });
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Код элемента справочника длиннее 1 символа: введено 2.")});
  EXPECT_LT(db.db().Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("89")), 0);
  ASSERT_GT(db.db().Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("8")), 0);
  EXPECT_EQ(db.db().Catalog_GetNameShortByCode(QStringLiteral("FIN"), QStringLiteral("8")), QStringLiteral(" "));
}

// Delete on an element that a stored report uses: the database refuses and
// the window says so, the row stays; an unused element goes at once.
TEST_F(CatalogWindowTest, DeleteReportsTheRefusalOfAnElementInUse) {
  TSampleIds ids;
  QString error;
  ASSERT_TRUE(UseSampleSchool(&ids, &error)) << error.toStdString();
  const QString used = QStringLiteral("90100000000000000110"), unused = QStringLiteral("90100000000000000120");
  const qint64 usedId = db.db().Catalog_Add(QStringLiteral("KBK"), used, QStringLiteral("Используемый"), QString(), 0);
  ASSERT_GT(usedId, 0);
  ASSERT_GT(db.db().Catalog_Add(QStringLiteral("KBK"), unused, QStringLiteral("Лишний"), QString(), 0), 0);
  TdmDBTestDoor::Execute(db.db(), false, [&] {
    const qint64 fin = TdmDBTestDoor::Exec(db.db(), QStringLiteral("SELECT FIRST 1 ID FROM FIN")).Rows[0][0].toLongLong();
    TdmDBTestDoor::Exec(db.db(),
                        QStringLiteral("INSERT INTO FORMHEADERS (ID, ID_ORGANIZATION, ID_REPORT, PERIOD, ID_FIN) "
                                       "VALUES (990001, :ORG, :REP, '2024-12-01', :FIN)"),
                        {{QStringLiteral("ORG"), ids.School}, {QStringLiteral("REP"), ids.Report737}, {QStringLiteral("FIN"), fin}});
    TdmDBTestDoor::Exec(db.db(), QStringLiteral("INSERT INTO FORMMETA (ID, ID_REPORT, METACODE) VALUES (990001, :REP, 'KBKTEST')"),
                        {{QStringLiteral("REP"), ids.Report737}});
    TdmDBTestDoor::Exec(db.db(),
                        QStringLiteral("INSERT INTO FORMDATAMR (ID, ID_FORMHEADER, ID_FORMMETA, ID_KBK) VALUES (990001, 990001, 990001, :KBK)"),
                        {{QStringLiteral("KBK"), usedId}});
    return true;
  });
  Open(QStringLiteral("KBK"));
  ClickRow(used);
  QTest::keyClick(Grid(), Qt::Key_Delete);
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Невозможно удалить элемент справочника!")});
  EXPECT_TRUE(Column(0).contains(used));
  EXPECT_EQ(db.db().Catalog_GetIdByCode(QStringLiteral("KBK"), used), usedId);

  dialogs.Shown.clear();
  ClickRow(unused);
  Click(window, "btnDelete");
  EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join('|').toStdString();
  EXPECT_FALSE(Column(0).contains(unused));
  EXPECT_LT(db.db().Catalog_GetIdByCode(QStringLiteral("KBK"), unused), 0);
}

// "Изменить" passes the stored values (the type as its index) and stores the
// change; on an element another administrator deleted meanwhile it shows the
// data module's text, closes the dialog and the list loses the row.
TEST_F(CatalogWindowTest, ModifyStoresTheChangeAndReportsARowDeletedMeanwhile) {
  const QString code = QStringLiteral("010");
  const qint64 id = db.db().Catalog_Add(QStringLiteral("KOSGU"), code, QStringLiteral("Источник"), QString(), 2);
  ASSERT_GT(id, 0);
  Open(QStringLiteral("KOSGU"));
  ClickRow(code);
  InDialog([&] { QTest::keyClick(Grid(), Qt::Key_Return); },
           [&](TfrmCatalogDialog& d) {
             EXPECT_EQ(d.windowTitle(), QStringLiteral("Редактирование элемента"));
             EXPECT_EQ(Child<QLineEdit>(d, "edtCatElCode")->text(), code);
             EXPECT_EQ(Child<QComboBox>(d, "cbCatElType")->currentText(), QStringLiteral("Источники фин"));
             Type(Child<QLineEdit>(d, "edtCatElName"), QStringLiteral(" финансирования"));
             Click(d, "btnOK");
           });
  EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join('|').toStdString();
  EXPECT_EQ(db.db().Catalog_GetNameByCode(QStringLiteral("KOSGU"), code), QStringLiteral("Источник финансирования"));
  EXPECT_EQ(db.db().Catalog_GetTypeByCode(QStringLiteral("KOSGU"), code), 2);

  ASSERT_EQ(db.db().Catalog_Rem(QStringLiteral("KOSGU"), id), id);  // the other administrator
  ClickRow(code);
  InDialog([&] { Click(window, "btnModify"); },
           [&](TfrmCatalogDialog& d) {
             Type(Child<QLineEdit>(d, "edtCatElName"), QStringLiteral("!"));
             Click(d, "btnOK");
             EXPECT_FALSE(d.isVisible());
           });
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Невозможно изменить элемент справочника!")});
  EXPECT_FALSE(Column(0).contains(code));
  EXPECT_LT(db.db().Catalog_GetIdByCode(QStringLiteral("KOSGU"), code), 0);
}

// One window serves every catalog: configuring it for the next one takes
// nothing over from the last (columns, row height, code column width).
TEST_F(CatalogWindowTest, WindowReconfiguredForAnotherCatalogKeepsNothingOfTheLast) {
  Open(QStringLiteral("SUBSIDIC"));
  const int defaultHeight = QTableView().verticalHeader()->defaultSectionSize();
  EXPECT_EQ(Grid()->verticalHeader()->defaultSectionSize(), 43);
  EXPECT_FALSE(Grid()->isColumnHidden(3));
  EXPECT_EQ(Grid()->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Тип"));
  window.hide();
  Open(QStringLiteral("OKATO"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Справочник :: ОКТМО/ОКАТО"));
  EXPECT_EQ(Grid()->verticalHeader()->defaultSectionSize(), defaultHeight);
  EXPECT_EQ(Grid()->columnWidth(0), 90);
  EXPECT_TRUE(Grid()->isColumnHidden(2));
  EXPECT_TRUE(Grid()->isColumnHidden(3));
  window.hide();
  Open(QStringLiteral("ACCOUNT"));
  EXPECT_EQ(Grid()->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Тип КБК"));
  EXPECT_NE(Grid()->columnWidth(0), 90);
  // Delete on an empty list does nothing.
  ASSERT_EQ(Grid()->model()->rowCount(), 0);
  QTest::keyClick(Grid(), Qt::Key_Delete);
  Click(window, "btnModify");
  EXPECT_TRUE(dialogs.Texts().isEmpty());
}

}  // namespace
