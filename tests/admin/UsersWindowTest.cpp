// "Пользователи" and its dialog, typed into and clicked as an administrator
// does, over a fresh test database (the default user "admin" and two more).

#include "DbSupport.h"
#include "TestSupport.h"
#include "../report/WindowTestSupport.h"

#include "admin/ui/Users.h"
#include "core/Session.h"
#include "db/DBManager.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

using WindowTest::Click;
using WindowTest::Edit;
using WindowTest::Type;

// Replaces a field's text as a person does: select all, then type or paste.
void Retype(QWidget& d, const char* name, const QString& text, bool paste = false) {
  QLineEdit* e = Edit(d, name);
  if (!e) return;
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  if (!paste) return Type(e, text);
  QApplication::clipboard()->setText(text);
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
}

void ChooseMode(QWidget& d, int mode) {
  auto* cb = d.findChild<QComboBox*>(QStringLiteral("cbMode"));
  ASSERT_NE(cb, nullptr);
  cb->setFocus();
  while (cb->currentIndex() < mode) QTest::keyClick(cb, Qt::Key_Down);
  while (cb->currentIndex() > mode) QTest::keyClick(cb, Qt::Key_Up);
}

int ModeOf(QWidget& d) { return d.findChild<QComboBox*>(QStringLiteral("cbMode"))->currentIndex(); }

// The grid row whose name column holds `name`; -1 when none.
int GridRow(TfrmUsers& w, const QString& name) {
  auto* m = w.Grid()->model();
  for (int r = 0; r < m->rowCount(); ++r)
    if (m->index(r, 0).data().toString() == name) return r;
  return -1;
}

QString CurrentName(TfrmUsers& w) {
  return w.Grid()->model()->index(w.Grid()->currentIndex().row(), 0).data().toString();
}

void Select(TfrmUsers& w, const QString& name) {
  const int r = GridRow(w, name);
  ASSERT_GE(r, 0) << name.toStdString();
  w.Grid()->setFocus();
  w.Grid()->setCurrentIndex(w.Grid()->model()->index(r, 0));
}

class Users : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(db.Users_Add(QStringLiteral("Петрова"), QStringLiteral("Пароль-Петровой"), 1), 0);
    ASSERT_GT(db.Users_Add(QStringLiteral("Сидоров"), QStringLiteral("Сидоров"), 2), 0);
  }
  // Whether a user of this name is stored (read from the table, so that a name
  // the procedures cannot take still reads as absent).
  bool Stored(const QString& name) {
    TDataRows rows;
    EXPECT_TRUE(db.Users_GetAll(&rows)) << db.GetLastError().toStdString();
    for (int r = 0; r < rows.Rows.size(); ++r)
      if (rows.Value(r, rows.ColumnIndex(QStringLiteral("USERNAME"))).toString() == name) return true;
    return false;
  }
  TTempHome home;
  TDialogRecorder dialogs;
  TTestDb tdb;
  TdmDB& db = tdb.db();
};

TEST_F(Users, DialogRulesAndPasswordKeeping) {
  TfrmUsers w;
  w.show();
  Flush();
  const QString long150 = QString(150, QLatin1Char('p'));
  const struct {
    const char* name;
    QString password;
    bool paste;
    const char* message;  // nullptr: stored
  } cases[] = {
      {"", QStringLiteral("0123456789"), false, "Не указано имя пользователя!"},
      {"Новиков", QString(), false, "Не указан пароль пользователя!"},
      {"Новиков", QStringLiteral("123456789"), false, "Пароль пользователя не может быть менее 10 символов!"},
      {"admin", QStringLiteral("0123456789"), false, "Пользователь с заданным именем уже существует!"},
      // Beyond its column, a pasted password is refused whole, never cut.
      {"Новиков", long150 + QLatin1Char('q'), true, "Поле «Пароль» длиннее 150 знаков: введено 151. Сократите значение."},
      {"Новиков", QStringLiteral("0123456789"), false, nullptr},
  };
  bool opened = false;
  {
    auto watch = WhenModal<TfrmUsersDialog>([&](TfrmUsersDialog& d) {
      opened = true;
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Добавление пользователя"));
      EXPECT_EQ(ModeOf(d), 0);
      EXPECT_EQ(Edit(d, "edtPassword")->echoMode(), QLineEdit::Password);
      for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Shown.clear();
        Retype(d, "edtUserName", QString::fromUtf8(c.name));
        Retype(d, "edtPassword", c.password, c.paste);
        ChooseMode(d, 1);
        Click(d, "btnOK");
        EXPECT_EQ(d.isVisible(), c.message != nullptr);
        if (c.message) {
          ASSERT_EQ(dialogs.Shown.size(), 1);
          EXPECT_EQ(dialogs.Shown[0].Text, QString::fromUtf8(c.message));
          EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
        }
      }
    });
    Click(w, "btnAdd");
  }
  ASSERT_TRUE(opened);
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("Новиков"), QStringLiteral("0123456789")), 1);
  // The new user shows in the list with its mode, and is the current row.
  ASSERT_GE(GridRow(w, QStringLiteral("Новиков")), 0);
  EXPECT_EQ(w.Grid()->model()->index(GridRow(w, QStringLiteral("Новиков")), 1).data().toString(),
            QStringLiteral("Подготовка отчетов"));

  // A password of exactly the column's 150 characters is stored and logs on.
  {
    auto watch = WhenModal<TfrmUsersDialog>([&](TfrmUsersDialog& d) {
      Type(Edit(d, "edtUserName"), QStringLiteral("Длинный"));
      Retype(d, "edtPassword", long150, true);
      Click(d, "btnOK");
    });
    w.Grid()->setFocus();
    Key(w.Grid(), Qt::Key_Insert);
  }
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("Длинный"), long150), 0);

  // Modifying without retyping keeps the password (the box is empty, never the stored form).
  Select(w, QStringLiteral("Новиков"));
  {
    auto watch = WhenModal<TfrmUsersDialog>([&](TfrmUsersDialog& d) {
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Редактирование пользователя"));
      EXPECT_EQ(Edit(d, "edtUserName")->text(), QStringLiteral("Новиков"));
      EXPECT_TRUE(Edit(d, "edtPassword")->text().isEmpty());
      EXPECT_EQ(ModeOf(d), 1);
      ChooseMode(d, 2);
      Click(d, "btnOK");
    });
    Key(w.Grid(), Qt::Key_Return);
  }
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("Новиков"), QStringLiteral("0123456789")), 2);
  EXPECT_EQ(CurrentName(w), QStringLiteral("Новиков"));

  // A new name needs the password again; then both are stored.
  {
    auto watch = WhenModal<TfrmUsersDialog>([&](TfrmUsersDialog& d) {
      EXPECT_EQ(ModeOf(d), 2);
      Retype(d, "edtUserName", QStringLiteral("Новикова"));
      Click(d, "btnOK");
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Не указан пароль пользователя!")});
      dialogs.Shown.clear();
      Type(Edit(d, "edtPassword"), QStringLiteral("новый-пароль-1"));
      Click(d, "btnOK");
    });
    Key(w.Grid(), Qt::Key_Return);
  }
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("Новикова"), QStringLiteral("новый-пароль-1")), 2);
  EXPECT_FALSE(Stored(QStringLiteral("Новиков")));
  EXPECT_EQ(CurrentName(w), QStringLiteral("Новикова"));
  EXPECT_EQ(GridRow(w, QStringLiteral("Новиков")), -1);

  // A name beyond the column's 100 characters is refused whole, nothing stored.
  {
    auto watch = WhenModal<TfrmUsersDialog>([&](TfrmUsersDialog& d) {
      Retype(d, "edtUserName", QString(101, QChar(0x0416)), true);
      Type(Edit(d, "edtPassword"), QStringLiteral("0123456789"));
      Click(d, "btnOK");
      EXPECT_TRUE(d.isVisible());
    });
    Click(w, "btnAdd");
  }
  EXPECT_EQ(dialogs.Texts(),
            QStringList{QStringLiteral("Поле «Имя пользователя» длиннее 100 знаков: введено 101. Сократите значение.")});
  EXPECT_FALSE(Stored(QString(101, QChar(0x0416))));
  EXPECT_FALSE(Stored(QString(100, QChar(0x0416))));
}

TEST_F(Users, WindowListsDeletesAfterAskingAndFinds) {
  TfrmUsers w;
  w.show();
  Flush();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Пользователи"));
  QTableView* grid = w.Grid();
  ASSERT_EQ(grid->model()->rowCount(), 3);
  QStringList visible;
  for (int c = 0; c < grid->model()->columnCount(); ++c)
    if (!grid->isColumnHidden(c)) visible << grid->model()->headerData(c, Qt::Horizontal).toString();
  // Name and mode; id and password hidden.
  EXPECT_EQ(visible, (QStringList{QStringLiteral("Имя пользователя"), QStringLiteral("Режим")}));
  EXPECT_EQ(grid->model()->index(GridRow(w, QStringLiteral("Сидоров")), 1).data().toString(),
            QStringLiteral("Прием отчетов"));
  EXPECT_EQ(grid->currentIndex().column(), 0);  // the name column is current

  // The default user cannot be removed: the question, then the refusal.
  Select(w, QStringLiteral("admin"));
  Key(grid, Qt::Key_Delete);
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Confirmation);
  EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Удалить пользователя «admin»?"));
  EXPECT_EQ(dialogs.Shown[1].Text, QStringLiteral("Невозможно удалить пользователя!"));
  EXPECT_EQ(dialogs.Shown[1].Title, QStringLiteral("Ошибка"));
  EXPECT_TRUE(Stored(QStringLiteral("admin")));

  // The user logged on in this session cannot be removed; nothing is asked.
  Session->UserId = db.Users_GetIdByName(QStringLiteral("Петрова")).toLongLong();
  Session->User = QStringLiteral("Петрова");
  Select(w, QStringLiteral("Петрова"));
  dialogs.Shown.clear();
  Click(w, "btnDelete");
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_EQ(dialogs.Shown[0].Text,
            QStringLiteral("Невозможно удалить пользователя «Петрова»: под ним выполнен вход в систему."));
  EXPECT_TRUE(Stored(QStringLiteral("Петрова")));
  EXPECT_EQ(grid->model()->rowCount(), 3);

  // "Найти" by part of a name, case aside; a text nowhere leaves the row and
  // highlights the box.
  grid->setCurrentIndex(grid->model()->index(0, 0));
  Type(w.findChild<QLineEdit*>(QStringLiteral("edtSearch")), QStringLiteral("сидор"));
  Click(w, "btnFind");
  ASSERT_EQ(CurrentName(w), QStringLiteral("Сидоров"));
  auto* search = w.findChild<QLineEdit*>(QStringLiteral("edtSearch"));
  EXPECT_NE(search->palette().color(QPalette::Base), search->palette().color(QPalette::Highlight));
  Retype(w, "edtSearch", QStringLiteral("Кузнецов"));
  Key(search, Qt::Key_Return);
  EXPECT_EQ(CurrentName(w), QStringLiteral("Сидоров"));
  EXPECT_EQ(search->palette().color(QPalette::Base), search->palette().color(QPalette::Highlight));

  // Delete asks with Cancel as the default: Cancel keeps him, OK removes him.
  dialogs.Shown.clear();
  dialogs.Answers = {mrCancel};
  Key(grid, Qt::Key_Delete);
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Confirmation);
  EXPECT_EQ(dialogs.Shown[0].DefButton, 2);
  EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Удалить пользователя «Сидоров»?"));
  EXPECT_TRUE(Stored(QStringLiteral("Сидоров")));
  EXPECT_EQ(grid->model()->rowCount(), 3);
  dialogs.Shown.clear();
  Key(grid, Qt::Key_Delete);
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Удалить пользователя «Сидоров»?")});
  EXPECT_EQ(grid->model()->rowCount(), 2);
  EXPECT_FALSE(Stored(QStringLiteral("Сидоров")));
}

// A change the database refuses for its own reason shows that reason, not a
// guess at the usual one: the dialog stays open, the user stays listed.
TEST_F(Users, DatabaseRefusalShowsItsOwnReason) {
  ASSERT_TRUE(db.ExecScript(QStringLiteral(
      "CREATE EXCEPTION E_TEST_REFUSED 'refused by the test';\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T_TEST_REFUSE FOR USERS BEFORE INSERT OR DELETE AS BEGIN EXCEPTION E_TEST_REFUSED; END^\n"
      "SET TERM ; ^\n")))
      << db.GetLastError().toStdString();
  TfrmUsers w;
  w.show();
  Flush();
  {
    auto watch = WhenModal<TfrmUsersDialog>([&](TfrmUsersDialog& d) {
      Type(Edit(d, "edtUserName"), QStringLiteral("Новиков"));
      Type(Edit(d, "edtPassword"), QStringLiteral("0123456789"));
      Click(d, "btnOK");
      EXPECT_TRUE(d.isVisible());
    });
    Click(w, "btnAdd");
  }
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("refused by the test"))) << dialogs.Shown[0].Text.toStdString();
  EXPECT_FALSE(Stored(QStringLiteral("Новиков")));

  Select(w, QStringLiteral("Сидоров"));
  dialogs.Shown.clear();
  Key(w.Grid(), Qt::Key_Delete);
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_EQ(dialogs.Shown[1].Kind, TDialogKind::Error);
  EXPECT_TRUE(dialogs.Shown[1].Text.contains(QStringLiteral("refused by the test"))) << dialogs.Shown[1].Text.toStdString();
  EXPECT_TRUE(Stored(QStringLiteral("Сидоров")));
  EXPECT_EQ(w.Grid()->model()->rowCount(), 3);
}

// "Изменить" on a user another workstation removed meanwhile: the dialog says
// so, closes, and the list loses the row. The default user's new name keeps
// its own refusal, the dialog open.
TEST_F(Users, ModifyingAUserRemovedElsewhereSaysSoAndReloads) {
  const qint64 petrova = db.Users_GetIdByName(QStringLiteral("Петрова")).toLongLong();
  ASSERT_GT(petrova, 1);
  TfrmUsers w;
  w.show();
  Flush();
  Select(w, QStringLiteral("Петрова"));
  bool stayedOpen = true;
  {
    auto watch = WhenModal<TfrmUsersDialog>([&](TfrmUsersDialog& d) {
      ASSERT_EQ(db.Users_Rem(petrova), petrova);  // the other workstation
      ChooseMode(d, 2);
      Click(d, "btnOK");
      stayedOpen = d.isVisible();
    });
    Key(w.Grid(), Qt::Key_Return);
  }
  EXPECT_FALSE(stayedOpen);
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Пользователь не найден: его удалили на другом рабочем месте.")});
  EXPECT_EQ(GridRow(w, QStringLiteral("Петрова")), -1);
  EXPECT_EQ(w.Grid()->model()->rowCount(), 2);
  EXPECT_FALSE(Stored(QStringLiteral("Петрова")));

  Select(w, QStringLiteral("admin"));
  dialogs.Shown.clear();
  {
    auto watch = WhenModal<TfrmUsersDialog>([&](TfrmUsersDialog& d) {
      Retype(d, "edtUserName", QStringLiteral("root"));
      Type(Edit(d, "edtPassword"), QStringLiteral("0123456789"));
      Click(d, "btnOK");
      stayedOpen = d.isVisible();
    });
    Key(w.Grid(), Qt::Key_Return);
  }
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Невозможно переименовать пользователя по умолчнанию!")});
  EXPECT_TRUE(Stored(QStringLiteral("admin")));
  EXPECT_FALSE(Stored(QStringLiteral("root")));
}

// The logged-on user who changes their own name and password goes on under
// them: the session's later password checks pass; another user's change, or
// one that keeps the password, leaves what the session holds.
TEST_F(Users, ChangingOneselfCarriesTheSessionAlong) {
  const qint64 petrova = db.Users_GetIdByName(QStringLiteral("Петрова")).toLongLong();
  Session->UserId = petrova;
  Session->User = QStringLiteral("Петрова");
  Session->Password = QStringLiteral("Пароль-Петровой");
  Session->Mode = 1;
  TfrmUsers w;
  w.show();
  Flush();
  const auto modify = [&](const QString& row, const QString& name, const QString& password, int mode) {
    Select(w, row);
    auto watch = WhenModal<TfrmUsersDialog>([&](TfrmUsersDialog& d) {
      Retype(d, "edtUserName", name);
      if (!password.isEmpty()) Type(Edit(d, "edtPassword"), password);
      ChooseMode(d, mode);
      Click(d, "btnOK");
    });
    Key(w.Grid(), Qt::Key_Return);
    EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  };
  modify(QStringLiteral("Петрова"), QStringLiteral("Петрова-Иванова"), QStringLiteral("новый-пароль-2"), 1);
  EXPECT_EQ(Session->User, QStringLiteral("Петрова-Иванова"));
  EXPECT_EQ(Session->Password, QStringLiteral("новый-пароль-2"));
  EXPECT_EQ(db.Users_CheckPassword(Session->User, Session->Password), 1);
  // The password kept, the mode changed: the session's password and mode stay.
  modify(QStringLiteral("Петрова-Иванова"), QStringLiteral("Петрова-Иванова"), QString(), 2);
  EXPECT_EQ(Session->Password, QStringLiteral("новый-пароль-2"));
  EXPECT_EQ(Session->Mode, 1);
  EXPECT_EQ(db.Users_CheckPassword(Session->User, Session->Password), 2);
  // Another user's change touches nothing of the session.
  modify(QStringLiteral("Сидоров"), QStringLiteral("Сидоренко"), QStringLiteral("пароль-сидоренко"), 2);
  EXPECT_EQ(Session->User, QStringLiteral("Петрова-Иванова"));
  EXPECT_EQ(Session->Password, QStringLiteral("новый-пароль-2"));
  EXPECT_EQ(Session->UserId, petrova);
}

// The list belongs to the window: a browse elsewhere in the program (any slot
// of the data module) neither replaces the users shown nor what "Удалить"
// removes, and a reload returns to the user that was chosen.
TEST_F(Users, WindowKeepsItsOwnList) {
  TfrmUsers w;
  w.show();
  Flush();
  QTableView* grid = w.Grid();
  ASSERT_EQ(grid->model()->rowCount(), 3);
  for (const char* slot : {"Main", "Alter1", "Alter2", "Alter3", "Alter4", "Alter5"}) {
    db.LinkData(QLatin1String(slot));
    db.Organizations_GetAll();
  }
  db.UnlinkData();
  Flush();
  EXPECT_EQ(grid->model()->rowCount(), 3);
  EXPECT_EQ(grid->model()->data(grid->model()->index(2, 0)).toString(), QStringLiteral("Сидоров"));
  // A click chooses Сидоров; a user added elsewhere and a reload bring the list back to him.
  grid->setCurrentIndex(grid->model()->index(0, 0));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 0)).center());
  ASSERT_GT(db.Users_Add(QStringLiteral("Иванов"), QStringLiteral("Иванов"), 1), 0);
  w.Reload();
  EXPECT_EQ(grid->model()->rowCount(), 4);
  EXPECT_EQ(CurrentName(w), QStringLiteral("Сидоров"));
  // "Удалить" removes the chosen user, not a row of what the slots hold now.
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Delete);
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Удалить пользователя «Сидоров»?")});
  EXPECT_FALSE(Stored(QStringLiteral("Сидоров")));
  EXPECT_TRUE(Stored(QStringLiteral("Петрова")));
  EXPECT_EQ(grid->model()->rowCount(), 3);
}

}  // namespace
