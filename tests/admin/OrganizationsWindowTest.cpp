// "Учреждения" and "Комбинации для ввода задолженностей", typed into and
// clicked as an administrator does, over a fresh test database.

#include "DbSupport.h"
#include "TestSupport.h"
#include "../report/WindowTestSupport.h"

#include "admin/ui/Combinations.h"
#include "admin/ui/Organizations.h"
#include "db/DBManager.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

const QString kDept = QStringLiteral("4600000000000000");
const QString kSchool = QStringLiteral("4600000100000000");

using WindowTest::Click;
using WindowTest::Edit;
using WindowTest::Type;

// Replaces a field's text as a person does: select all, type.
void Retype(QWidget& d, const char* name, const QString& text) {
  QLineEdit* e = Edit(d, name);
  if (!e) return;
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  Type(e, text);
}

// Pastes `text` into a field (Ctrl+V), replacing what it held.
void Paste(QWidget& d, const char* name, const QString& text) {
  QLineEdit* e = Edit(d, name);
  if (!e) return;
  QApplication::clipboard()->setText(text);
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
}

// The row of the grid whose first visible column holds `text`; -1 when none.
int GridRow(TfrmListBase& w, const QString& text) {
  auto* m = w.Grid()->model();
  for (int r = 0; r < m->rowCount(); ++r)
    if (m->index(r, 0).data().toString() == text) return r;
  return -1;
}

void Select(TfrmListBase& w, const QString& text) {
  const int r = GridRow(w, text);
  ASSERT_GE(r, 0) << text.toStdString();
  w.Grid()->setFocus();
  w.Grid()->setCurrentIndex(w.Grid()->model()->index(r, 0));
}

class AdminLists : public ::testing::Test {
 protected:
  void SetUp() override {
    dept = tdb.db().Organizations_Add(kDept, QStringLiteral("Управление образования"), QString(), QString(), 0,
                                      QString(), QString());
    school = tdb.db().Organizations_Add(kSchool, QStringLiteral("Школа № 1"), QString(), QString(), 2, QString(),
                                        QString());
    ASSERT_GT(dept, 0) << tdb.db().GetLastError().toStdString();
    ASSERT_GT(school, 0) << tdb.db().GetLastError().toStdString();
  }
  // The stored institution with this code as column -> value; empty when none.
  QVariantMap Org(const QString& code) {
    TDataRows rows;
    EXPECT_TRUE(tdb.db().Organizations_GetAll(QStringLiteral("1=1"), false, &rows));
    QVariantMap out;
    for (int r = 0; r < rows.Rows.size(); ++r)
      if (rows.Value(r, rows.ColumnIndex(QStringLiteral("ORGCODE"))).toString() == code)
        for (int c = 0; c < rows.Columns.size(); ++c) out[rows.Columns[c].toUpper()] = rows.Rows[r][c];
    return out;
  }
  int OrgCount() {
    TDataRows rows;
    EXPECT_TRUE(tdb.db().Organizations_GetAll(QStringLiteral("1=1"), false, &rows));
    return rows.Rows.size();
  }
  TTempHome home;
  TDialogRecorder dialogs;
  TTestDb tdb;
  qint64 dept = -1, school = -1;
};

// ---------------------------------------------------------------------------
// Institutions

TEST_F(AdminLists, InstitutionCodeAndInnAreCheckedWholeAndTheDialogStaysOpen) {
  TfrmOrganizations w;
  w.show();
  Flush();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Учреждения"));
  EXPECT_EQ(w.Grid()->verticalHeader()->defaultSectionSize(), 43);
  const struct {
    const char* code;
    const char* inn;
    bool paste;
    const char* says;  // part of the message
  } cases[] = {
      {"460000020000000", "", false, "16 цифр"},                  // 15 digits
      {"46000002000000001", "", true, "16 цифр"},                 // 17 digits pasted: never cut to 16
      {"46000002000A0000", "", false, "16 цифр"},                 // a letter
      {"4600000000010000", "", false, "слева направо"},           // a group after a "0000" group
      {"0000000000000000", "", false, "не может быть 0000"},      // all zeros
      {"4600000200000000\r\n", "", true, "одной строкой"},        // CR LF pasted with it
      {"4700000100000000", "", false, "Нет вышестоящего"},        // no parent
      {"4600000100000000", "", false, "уже есть"},                // taken
      {"4600000200000000", "7701-23456", false, "10 цифр"},       // INN with a dash
      {"4600000200000000", "770123456", false, "10 цифр"},        // INN of 9 digits
      {"4600000200000000", "", false, "«ИНН» длиннее 10 знаков"}, // 11 digits pasted: never cut to 10
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    dialogs.Shown.clear();
    bool stayedOpen = false;
    auto watch = WhenModal<TfrmOrganizationsDialog>([&](TfrmOrganizationsDialog& d) {
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Добавление элемента"));
      if (c.paste)
        Paste(d, "edtOrganizationsCode", QString::fromUtf8(c.code));
      else
        Type(Edit(d, "edtOrganizationsCode"), QString::fromUtf8(c.code));
      Type(Edit(d, "edtOrganizationsName"), QStringLiteral("Школа № 2"));
      if (*c.inn)
        Type(Edit(d, "edtOrgINN"), QString::fromUtf8(c.inn));
      else if (QString::fromUtf8(c.says).contains(QStringLiteral("ИНН")))
        Paste(d, "edtOrgINN", QStringLiteral("77012345678"));
      Click(d, "btnOK");
      stayedOpen = d.isVisible();
    });
    w.Grid()->setFocus();
    Key(w.Grid(), Qt::Key_Insert);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_TRUE(dialogs.Shown[0].Text.contains(QString::fromUtf8(c.says))) << dialogs.Shown[0].Text.toStdString();
    EXPECT_EQ(OrgCount(), 2);
  }
}

TEST_F(AdminLists, InstitutionAddedThenEveryFieldChangedLandsInItsOwnColumn) {
  TfrmOrganizations w;
  w.show();
  Flush();
  {
    auto watch = WhenModal<TfrmOrganizationsDialog>([&](TfrmOrganizationsDialog& d) {
      Type(Edit(d, "edtOrganizationsCode"), QStringLiteral("4600000200000000"));
      Type(Edit(d, "edtOrganizationsName"), QStringLiteral("Школа № 2"));
      Click(d, "btnOK");
    });
    Click(w, "btnAdd");
  }
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  ASSERT_GE(GridRow(w, QStringLiteral("4600000200000000")), 0);
  Select(w, QStringLiteral("4600000200000000"));
  {
    auto watch = WhenModal<TfrmOrganizationsDialog>([&](TfrmOrganizationsDialog& d) {
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Редактирование элемента"));
      EXPECT_EQ(Edit(d, "edtOrganizationsName")->text(), QStringLiteral("Школа № 2"));
      Retype(d, "edtOrganizationsCode", QStringLiteral("4600000300000000"));
      Retype(d, "edtOrganizationsName", QStringLiteral("Гимназия"));
      Retype(d, "edtOrganizationsFullName", QStringLiteral("МБОУ Гимназия"));
      Retype(d, "edtOrganizationsSch", QStringLiteral("20123456789"));
      Retype(d, "edtOrganizationsEMail", QStringLiteral("gym@example.ru"));
      Retype(d, "edtOrgINN", QStringLiteral("7701234567"));
      d.findChild<QComboBox*>(QStringLiteral("cbOrganizationsType"))->setCurrentIndex(3);
      Click(d, "btnOK");
    });
    Key(w.Grid(), Qt::Key_Return);
  }
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(Org(QStringLiteral("4600000200000000")).isEmpty());
  const QVariantMap o = Org(QStringLiteral("4600000300000000"));
  EXPECT_EQ(o.value(QStringLiteral("ORGNAME")).toString(), QStringLiteral("Гимназия"));
  EXPECT_EQ(o.value(QStringLiteral("ORGFULLNAME")).toString(), QStringLiteral("МБОУ Гимназия"));
  EXPECT_EQ(o.value(QStringLiteral("ORGSCH")).toString(), QStringLiteral("20123456789"));
  EXPECT_EQ(o.value(QStringLiteral("ORGEMAIL")).toString(), QStringLiteral("gym@example.ru"));
  EXPECT_EQ(o.value(QStringLiteral("ORGINN")).toString(), QStringLiteral("7701234567"));
  EXPECT_EQ(o.value(QStringLiteral("ORGTYPE")).toInt(), 3);
  EXPECT_GE(GridRow(w, QStringLiteral("4600000300000000")), 0);

  // "Найти" in the name column finds the row by part of its name.
  w.Grid()->setCurrentIndex(w.Grid()->model()->index(0, 1));
  Type(w.findChild<QLineEdit*>(QStringLiteral("edtSearch")), QStringLiteral("гимн"));
  Click(w, "btnFind");
  EXPECT_EQ(w.Grid()->currentIndex().row(), GridRow(w, QStringLiteral("4600000300000000")));

  // And as `rdxctl org list` reads it back.
  w.close();
  tdb.db().DisconnectDB();
  QTemporaryDir tmp;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
  const TRdxctlRun list = RunRdxctl({QStringLiteral("org"), QStringLiteral("list"), tdb.Name()}, env, 60000);
  ASSERT_EQ(list.Code, 0) << list.Err.toStdString();
  QJsonObject listed;
  for (const QJsonValue& v : list.Json[QStringLiteral("organizations")].toArray())
    if (v[QStringLiteral("code")].toString() == QLatin1String("4600000300000000")) listed = v.toObject();
  EXPECT_EQ(listed[QStringLiteral("name")].toString(), QStringLiteral("Гимназия"));
  EXPECT_EQ(listed[QStringLiteral("full_name")].toString(), QStringLiteral("МБОУ Гимназия"));
  EXPECT_EQ(listed[QStringLiteral("sch")].toString(), QStringLiteral("20123456789"));
  EXPECT_EQ(listed[QStringLiteral("email")].toString(), QStringLiteral("gym@example.ru"));
  EXPECT_EQ(listed[QStringLiteral("inn")].toString(), QStringLiteral("7701234567"));
  EXPECT_EQ(listed[QStringLiteral("type")].toInt(), 3);
  EXPECT_EQ(listed[QStringLiteral("type_name")].toString(), QStringLiteral("Автономное"));
}

// "Найти" goes on from the current row to the next whose cell in the current
// column holds the text, case aside, past the last row to the top; a text no
// row holds leaves the cursor where it was and turns the search box to the
// highlight colour until a search finds again. Enter in the box searches too,
// and the window stays open.
TEST_F(AdminLists, FindGoesOnFromTheCurrentRowAndWrapsToTheTop) {
  const QString kSchool2 = QStringLiteral("4600000400000000");
  ASSERT_GT(tdb.db().Organizations_Add(kSchool2, QStringLiteral("Школа № 2"), QString(), QString(), 2, QString(),
                                       QString()),
            0)
      << tdb.db().GetLastError().toStdString();
  TfrmOrganizations w;
  w.show();
  Flush();
  auto* search = w.findChild<QLineEdit*>(QStringLiteral("edtSearch"));
  ASSERT_NE(search, nullptr);
  const int one = GridRow(w, kSchool), two = GridRow(w, kSchool2), dept = GridRow(w, kDept);
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  ASSERT_GE(dept, 0);
  const auto at = [&](int row) { w.Grid()->setCurrentIndex(w.Grid()->model()->index(row, 1)); };

  // From one school the other is next, whichever way round they stand: one of
  // the two steps passes the last row.
  at(one);
  Type(search, QStringLiteral("школа"));
  Click(w, "btnFind");
  EXPECT_EQ(w.Grid()->currentIndex().row(), two);
  EXPECT_EQ(w.Grid()->currentIndex().column(), 1) << "the search stays in its column";
  Click(w, "btnFind");
  EXPECT_EQ(w.Grid()->currentIndex().row(), one);
  EXPECT_EQ(search->palette().color(QPalette::Base), QPalette().color(QPalette::Base));

  // The code column does not hold the name.
  w.Grid()->setCurrentIndex(w.Grid()->model()->index(dept, 0));
  Click(w, "btnFind");
  EXPECT_EQ(w.Grid()->currentIndex().row(), dept);
  EXPECT_EQ(search->palette().color(QPalette::Base), QPalette().color(QPalette::Highlight));

  // The only row holding the text is found again from itself; Enter searches.
  at(dept);
  search->clear();
  Type(search, QStringLiteral("управление"));
  search->setFocus();
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_TRUE(w.isVisible()) << "Enter in the search box must not close the window";
  EXPECT_EQ(w.Grid()->currentIndex().row(), dept);
  EXPECT_EQ(search->palette().color(QPalette::Base), QPalette().color(QPalette::Base));
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AdminLists, InstitutionDeletionAsksNamingWhatGoesAndRefusesOneWithSubordinates) {
  TRekvArray rekv;
  rekv[0] = QStringLiteral("12345678");
  ASSERT_TRUE(tdb.db().OrgRekv_Syn(school, rekv)) << tdb.db().GetLastError().toStdString();
  TfrmOrganizations w;
  w.show();
  Flush();

  // Cancel (the default) keeps it, with its requisites.
  Select(w, kSchool);
  dialogs.Answers = {mrCancel};
  Key(w.Grid(), Qt::Key_Delete);
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Confirmation);
  EXPECT_EQ(dialogs.Shown[0].DefButton, 2);
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("Школа № 1"))) << dialogs.Shown[0].Text.toStdString();
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("реквизиты учреждения")));
  EXPECT_FALSE(Org(kSchool).isEmpty());

  // The department has an institution below it: refused, nothing asked.
  dialogs.Shown.clear();
  Select(w, kDept);
  Click(w, "btnDelete");
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_EQ(dialogs.Shown[0].Text,
            QStringLiteral("Невозможно удалить учреждение: у него есть подведомственные учреждения"));
  EXPECT_FALSE(Org(kDept).isEmpty());

  // OK removes the school and its requisites.
  dialogs.Shown.clear();
  dialogs.Answers = {mrOk};
  Select(w, kSchool);
  Click(w, "btnDelete");
  EXPECT_TRUE(Org(kSchool).isEmpty());
  EXPECT_EQ(GridRow(w, kSchool), -1);
  TRekvArray left;
  tdb.db().OrgRekv_GetRekv(school, left);
  EXPECT_FALSE(left[0].isValid() && !left[0].toString().isEmpty());
}

TEST_F(AdminLists, RecodingAnInstitutionWithSubordinatesOrAUserAsksFirst) {
  ASSERT_GT(tdb.db().Users_Add(kSchool, QStringLiteral("x"), 1), 0) << tdb.db().GetLastError().toStdString();
  TfrmOrganizations w;
  w.show();
  Flush();
  const struct {
    QString code, to;
    const char* names;
  } cases[] = {{kDept, QStringLiteral("4700000000000000"), "подведомственные учреждения (1)"},
               {kSchool, QStringLiteral("4600000900000000"), "пользователь"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    dialogs.Shown.clear();
    dialogs.Answers = {mrCancel};
    Select(w, c.code);
    bool stayedOpen = false;
    auto watch = WhenModal<TfrmOrganizationsDialog>([&](TfrmOrganizationsDialog& d) {
      Retype(d, "edtOrganizationsCode", c.to);
      Click(d, "btnOK");
      stayedOpen = d.isVisible();
    });
    Click(w, "btnModify");
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0].DefButton, 2);
    EXPECT_TRUE(dialogs.Shown[0].Text.contains(QString::fromUtf8(c.names))) << dialogs.Shown[0].Text.toStdString();
    EXPECT_FALSE(Org(c.code).isEmpty());
    EXPECT_TRUE(Org(c.to).isEmpty());
  }
  // A name change alone asks nothing.
  dialogs.Shown.clear();
  Select(w, kDept);
  auto watch = WhenModal<TfrmOrganizationsDialog>([&](TfrmOrganizationsDialog& d) {
    Retype(d, "edtOrganizationsName", QStringLiteral("Отдел образования"));
    Click(d, "btnOK");
  });
  Click(w, "btnModify");
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Org(kDept).value(QStringLiteral("ORGNAME")).toString(), QStringLiteral("Отдел образования"));
}

TEST_F(AdminLists, ARowAnotherAdministratorDeletedGetsTheDataModulesTextAndTheListReloads) {
  const qint64 other = tdb.db().Organizations_Add(QStringLiteral("4600000200000000"), QStringLiteral("Школа № 2"),
                                                  QString(), QString(), 2, QString(), QString());
  ASSERT_GT(other, 0);
  TfrmOrganizations w;
  w.show();
  Flush();
  Select(w, QStringLiteral("4600000200000000"));
  ASSERT_GT(tdb.db().Organizations_Rem(other), 0);  // the other administrator
  bool closed = false;
  auto watch = WhenModal<TfrmOrganizationsDialog>([&](TfrmOrganizationsDialog& d) {
    Retype(d, "edtOrganizationsName", QStringLiteral("Школа № 22"));
    Click(d, "btnOK");
    closed = !d.isVisible();
  });
  Key(w.Grid(), Qt::Key_Return);
  EXPECT_TRUE(closed);
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Невозможно изменить учреждение!")});
  EXPECT_EQ(GridRow(w, QStringLiteral("4600000200000000")), -1);
  EXPECT_TRUE(Org(QStringLiteral("4600000200000000")).isEmpty());
}

// ---------------------------------------------------------------------------
// Combinations

TEST_F(AdminLists, CombinationFlagMustBeANumberAndEveryFieldLandsInItsColumn) {
  TfrmCombinations w;
  w.show();
  Flush();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Комбинации для ввода задолженностей"));
  // Delete, Enter and "Изменить" on the empty list do nothing.
  w.Grid()->setFocus();
  Key(w.Grid(), Qt::Key_Delete);
  Key(w.Grid(), Qt::Key_Return);
  Click(w, "btnModify");
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  const struct {
    const char* dk1;
    const char* dk2;
    const char* dk3;
    const char* dk;
    bool paste;
    const char* says;  // empty: stored
  } cases[] = {
      {"205", "11", "121", "Д", false, "Признак Д/К задолженности — цифра"},
      {"2051", "11", "121", "1", true, "«Синтетический счет» длиннее 3 знаков"},  // pasted: not cut to "205"
      {"205", "", "121", "1", false, "Не указана группа счета!"},
      {"205", "11", "121", "2", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dk);
    dialogs.Shown.clear();
    bool stayedOpen = false;
    auto watch = WhenModal<TfrmCombinationsDialog>([&](TfrmCombinationsDialog& d) {
      if (c.paste)
        Paste(d, "edtCombinationsSCH_DK1", QString::fromUtf8(c.dk1));
      else
        Type(Edit(d, "edtCombinationsSCH_DK1"), QString::fromUtf8(c.dk1));
      Type(Edit(d, "edtCombinationsSCH_DK2"), QString::fromUtf8(c.dk2));
      Type(Edit(d, "edtCombinationsSCH_DK3"), QString::fromUtf8(c.dk3));
      Type(Edit(d, "edtCombinationsCOMBNAME"), QStringLiteral("Расчеты по доходам"));
      Type(Edit(d, "edtCombinationsDK"), QString::fromUtf8(c.dk));
      Click(d, "btnOK");
      stayedOpen = d.isVisible();
    });
    Click(w, "btnAdd");
    TDataRows rows;
    ASSERT_TRUE(tdb.db().Combinations_GetAll(&rows));
    if (*c.says) {
      EXPECT_TRUE(stayedOpen);
      ASSERT_EQ(dialogs.Shown.size(), 1);
      EXPECT_TRUE(dialogs.Shown[0].Text.contains(QString::fromUtf8(c.says))) << dialogs.Shown[0].Text.toStdString();
      EXPECT_TRUE(rows.Rows.isEmpty());
    } else {
      EXPECT_FALSE(stayedOpen);
      EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
      ASSERT_EQ(rows.Rows.size(), 1);
      const auto v = [&](const char* col) { return rows.Value(0, rows.ColumnIndex(QLatin1String(col))).toString(); };
      EXPECT_EQ(v("SCH_DK1"), QStringLiteral("205"));
      EXPECT_EQ(v("SCH_DK2"), QStringLiteral("11"));
      EXPECT_EQ(v("SCH_DK3"), QStringLiteral("121"));
      EXPECT_EQ(v("COMBNAME"), QStringLiteral("Расчеты по доходам"));
      EXPECT_EQ(v("DK"), QStringLiteral("2"));
    }
  }
  // Changed through "Изменить": each value stays in its column; Delete removes it at once.
  ASSERT_GE(GridRow(w, QStringLiteral("205")), 0);
  Select(w, QStringLiteral("205"));
  {
    auto watch = WhenModal<TfrmCombinationsDialog>([&](TfrmCombinationsDialog& d) {
      EXPECT_EQ(Edit(d, "edtCombinationsDK")->text(), QStringLiteral("2"));
      Retype(d, "edtCombinationsSCH_DK2", QStringLiteral("21"));
      Retype(d, "edtCombinationsSCH_DK3", QStringLiteral("131"));
      Retype(d, "edtCombinationsDK", QStringLiteral("1"));
      Click(d, "btnOK");
    });
    Key(w.Grid(), Qt::Key_Return);
  }
  TDataRows rows;
  ASSERT_TRUE(tdb.db().Combinations_GetAll(&rows));
  ASSERT_EQ(rows.Rows.size(), 1);
  EXPECT_EQ(rows.Value(0, rows.ColumnIndex(QStringLiteral("SCH_DK2"))).toString(), QStringLiteral("21"));
  EXPECT_EQ(rows.Value(0, rows.ColumnIndex(QStringLiteral("SCH_DK3"))).toString(), QStringLiteral("131"));
  EXPECT_EQ(rows.Value(0, rows.ColumnIndex(QStringLiteral("DK"))).toInt(), 1);
  dialogs.Shown.clear();
  Select(w, QStringLiteral("205"));
  Key(w.Grid(), Qt::Key_Delete);
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  ASSERT_TRUE(tdb.db().Combinations_GetAll(&rows));
  EXPECT_TRUE(rows.Rows.isEmpty());
}

}  // namespace
