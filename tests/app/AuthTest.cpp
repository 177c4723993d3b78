#include "DbSupport.h"
#include "util/Passwords.h"
#include "TestSupport.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "app/ui/Auth.h"
#include "db/DBManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

namespace {

class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(db.Users_Add(QStringLiteral("Петрова"), QStringLiteral("Пароль-Петровой"), 1), 0);
    ASSERT_GT(db.Users_Add(QStringLiteral("Сидоров"), QStringLiteral("Сидоров"), 2), 0);
  }
  // "OK" with these entries, and the decision applied as the start-up does.
  bool LogIn(TfrmAuth& w, const QString& name, const QString& password, bool useDefault = false) {
    w.edtLogin->setEditText(name);
    w.edtPassword->setText(password);
    w.cbUseDefault->setChecked(useDefault);
    if (!w.TryLogin()) return false;
    w.Login.Apply();
    return true;
  }
  QStringList History() {
    QStringList out;
    for (int i = 0; i < 12; ++i) {
      const QString v = RegReadCU(QStringLiteral("Software\\RDX\\History_Logon"), QStringLiteral("H%1").arg(i));
      if (v.isEmpty()) break;
      out << v;
    }
    return out;
  }
  TTempHome home;
  TDialogRecorder dialogs;
  TTestDb tdb;
  TdmDB& db = tdb.db();
};

TEST_F(Login, RefusalsKeepTheWindowOpenWithTheirMessages) {
  TfrmAuth w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Вход в систему"));
  const struct {
    const char* name;
    const char* password;
    const char* message;
  } cases[] = {
      {"", "x", "Не указано имя пользователя!"},
      {"admin", "", "Не указан пароль пользователя!"},
      {"admin", "wrong", "Неверное имя пользователя или пароль!"},
      {"nobody", "x", "Неверное имя пользователя или пароль!"},
  };
  for (const auto& c : cases) {
    dialogs.Shown.clear();
    EXPECT_FALSE(LogIn(w, QString::fromUtf8(c.name), QString::fromUtf8(c.password)));
    ASSERT_EQ(dialogs.Shown.size(), 1) << c.name;
    EXPECT_EQ(dialogs.Shown[0].Text, QString::fromUtf8(c.message));
    EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
  }
  EXPECT_TRUE(Session->User.isEmpty());  // nothing changed
}

TEST_F(Login, SessionDefaultsAndHistory) {
  {
    TfrmAuth w;
    ASSERT_TRUE(LogIn(w, QStringLiteral("admin"), QStringLiteral("admin"), true));
    EXPECT_EQ(Session->User, QStringLiteral("admin"));
    EXPECT_EQ(Session->UserId, 1);
    EXPECT_EQ(Session->Mode, 0);
    EXPECT_EQ(Session->SubMode, -1);
    EXPECT_EQ(Session->Password, QStringLiteral("admin"));
    EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("DefaultUser")), QStringLiteral("1"));
    EXPECT_TRUE(RegReadCU(kRegKey, QStringLiteral("DefaultPsw")).isEmpty());  // password equals the name
    EXPECT_TRUE(History().isEmpty());  // administrators are not remembered
  }
  {
    TfrmAuth w;
    ASSERT_TRUE(LogIn(w, QStringLiteral("Петрова"), QStringLiteral("Пароль-Петровой"), true));
    EXPECT_EQ(Session->Mode, 1);
    const QString stored = RegReadCU(kRegKey, QStringLiteral("DefaultPsw"));
    EXPECT_EQ(UnscramblePassword(stored, ScrambleKey()), QStringLiteral("Пароль-Петровой"));
    EXPECT_EQ(History(), QStringList{QStringLiteral("Петрова")});
  }
  {
    TfrmAuth w;
    ASSERT_TRUE(LogIn(w, QStringLiteral("Сидоров"), QStringLiteral("Сидоров")));
    EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("DefaultUser")), QStringLiteral("-1"));
    EXPECT_EQ(History(), (QStringList{QStringLiteral("Сидоров"), QStringLiteral("Петрова")}));
  }
  {
    TfrmAuth w;  // the history comes back in the list, most recent first
    ASSERT_EQ(w.edtLogin->count(), 2);
    EXPECT_EQ(w.edtLogin->itemText(0), QStringLiteral("Сидоров"));
    ASSERT_TRUE(LogIn(w, QStringLiteral("Петрова"), QStringLiteral("Пароль-Петровой")));
    EXPECT_EQ(History(), (QStringList{QStringLiteral("Петрова"), QStringLiteral("Сидоров")}));  // no duplicate
  }
}

TEST_F(Login, HistoryKeepsNineNames) {
  for (int i = 0; i < 12; ++i)
    ASSERT_GT(db.Users_Add(QStringLiteral("user%1").arg(i), QStringLiteral("user%1").arg(i), 1), 0);
  for (int i = 0; i < 12; ++i) {
    TfrmAuth w;
    ASSERT_TRUE(LogIn(w, QStringLiteral("user%1").arg(i), QStringLiteral("user%1").arg(i)));
  }
  const QStringList h = History();
  ASSERT_EQ(h.size(), 9);
  EXPECT_EQ(h.first(), QStringLiteral("user11"));
  EXPECT_EQ(h.last(), QStringLiteral("user3"));
  // Shift+Delete in the open list forgets a name.
  TfrmAuth w;
  w.show();
  w.edtLogin->showPopup();
  w.edtLogin->view()->setCurrentIndex(w.edtLogin->model()->index(0, 0));
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::ShiftModifier);
  QApplication::sendEvent(w.edtLogin->view(), &del);
  EXPECT_EQ(w.edtLogin->count(), 8);
}

TEST_F(Login, UserDialogRulesAndPasswordKeeping) {
  TfrmUsersDialog d;
  d.MakeCreateDialog();
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Добавление пользователя"));
  EXPECT_EQ(d.cbMode->currentIndex(), 0);
  const struct {
    const char* name;
    const char* password;
    const char* message;  // nullptr: stored
  } cases[] = {
      {"", "0123456789", "Не указано имя пользователя!"},
      {"Новиков", "", "Не указан пароль пользователя!"},
      {"Новиков", "123456789", "Пароль пользователя не может быть менее 10 символов!"},
      {"admin", "0123456789", "Пользователь с заданным именем уже существует!"},
      {"Новиков", "0123456789", nullptr},
  };
  for (const auto& c : cases) {
    dialogs.Shown.clear();
    d.edtUserName->setText(QString::fromUtf8(c.name));
    d.edtPassword->setText(QString::fromUtf8(c.password));
    d.cbMode->setCurrentIndex(1);
    EXPECT_EQ(d.Store(), c.message == nullptr) << c.name << "/" << c.password;
    if (c.message) {
      ASSERT_EQ(dialogs.Shown.size(), 1);
      EXPECT_EQ(dialogs.Shown[0].Text, QString::fromUtf8(c.message));
    }
  }
  const qint64 id = db.Users_GetIdByName(QStringLiteral("Новиков")).toLongLong();
  ASSERT_GT(id, 0);
  // Modifying without retyping keeps the password (the box is empty, never the stored form).
  d.MakeModifyDialog(id, QStringLiteral("Новиков"), 1);
  EXPECT_TRUE(d.edtPassword->text().isEmpty());
  d.cbMode->setCurrentIndex(2);
  ASSERT_TRUE(d.Store());
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("Новиков"), QStringLiteral("0123456789")), 2);
  // A new name needs the password again.
  d.MakeModifyDialog(id, QStringLiteral("Новиков"), 2);
  d.edtUserName->setText(QStringLiteral("Новикова"));
  dialogs.Shown.clear();
  EXPECT_FALSE(d.Store());
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Не указан пароль пользователя!")});
  d.edtPassword->setText(QStringLiteral("новый-пароль-1"));
  ASSERT_TRUE(d.Store());
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("Новикова"), QStringLiteral("новый-пароль-1")), 2);
}

TEST_F(Login, UsersWindowListsRemovesAndFinds) {
  TfrmUsers w;
  w.show();
  QApplication::processEvents();
  QTableView* grid = w.dbgUsers;
  ASSERT_EQ(grid->model()->rowCount(), 3);
  int visible = 0;
  for (int c = 0; c < grid->model()->columnCount(); ++c)
    if (!grid->isColumnHidden(c)) ++visible;
  EXPECT_EQ(visible, 2);  // name and mode; id and password hidden
  // The default user cannot be removed.
  grid->setCurrentIndex(grid->model()->index(0, 1));
  w.Remove();
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Невозможно удалить пользователя!")});
  // Search by name, then remove that user.
  w.edtSearch->setText(QStringLiteral("сидор"));
  w.Find();
  ASSERT_EQ(grid->model()->data(grid->model()->index(grid->currentIndex().row(), 1)).toString(), QStringLiteral("Сидоров"));
  w.Remove();
  EXPECT_EQ(grid->model()->rowCount(), 2);
  EXPECT_EQ(db.Users_GetIdByName(QStringLiteral("Сидоров")), QStringLiteral("-1"));
}

// The list belongs to the window: a browse elsewhere in the program (any slot
// of the data module) neither replaces the users shown nor what "Удалить"
// removes, and a refresh returns to the user that was chosen.
TEST_F(Login, UsersWindowKeepsItsOwnList) {
  TfrmUsers w;
  w.show();
  QApplication::processEvents();
  QTableView* grid = w.dbgUsers;
  ASSERT_EQ(grid->model()->rowCount(), 3);
  for (const char* slot : {"Main", "Alter1", "Alter2", "Alter3", "Alter4", "Alter5"}) {
    db.LinkData(QLatin1String(slot));
    db.Organizations_GetAll();
  }
  db.UnlinkData();
  QApplication::processEvents();
  EXPECT_EQ(grid->model()->rowCount(), 3);
  EXPECT_EQ(grid->model()->data(grid->model()->index(2, 1)).toString(), QStringLiteral("Сидоров"));
  // A click chooses Сидоров; adding a user through the dialog brings the list back to him.
  grid->setCurrentIndex(grid->model()->index(2, 1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->currentIndex()).center());
  ASSERT_GT(db.Users_Add(QStringLiteral("Иванов"), QStringLiteral("Иванов"), 1), 0);
  w.RefreshUsers();
  EXPECT_EQ(grid->model()->rowCount(), 4);
  EXPECT_EQ(grid->model()->data(grid->model()->index(grid->currentIndex().row(), 1)).toString(), QStringLiteral("Сидоров"));
  // "Удалить" removes the chosen user, not a row of what the slots hold now.
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Delete);
  EXPECT_EQ(db.Users_GetIdByName(QStringLiteral("Сидоров")), QStringLiteral("-1"));
  EXPECT_NE(db.Users_GetIdByName(QStringLiteral("Петрова")), QStringLiteral("-1"));
  EXPECT_EQ(grid->model()->rowCount(), 3);
}

}  // namespace
