/*
 * Tests the login window against a test database. Refusals must show exactly one error dialog and
 * leave the session empty. Accepted logins fill the session and write the default user, a
 * scrambled password and a history of names to the registry. Each block creates a new window, so
 * its name list is reloaded from that history. LogIn calls Apply only after TryLogin accepts, so a
 * refusal never changes the session.
 */
#include "DbSupport.h"
#include "util/Passwords.h"
#include "TestSupport.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "app/ui/Auth.h"
#include "db/DBManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

class Login : public ::testing::Test {
 protected:
  // Adds a user with role 1 and one whose password equals its name with role 2; both must get
  // positive ids.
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
  // Reads H0, H1, … in order and stops at the first empty value, so a gap hides every later entry;
  // at most 12 are read.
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
  // Bound to tdb, which is declared just above and so is built first; moving this member above tdb
  // would bind it to an unconstructed object.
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
    // Cleared for each case so that the size check counts only that case's dialog.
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
    // A logged-in administrator with useDefault set is stored as default user "1".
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
    // Logging in without useDefault sets the default user to "-1".
    EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("DefaultUser")), QStringLiteral("-1"));
    EXPECT_EQ(History(), (QStringList{QStringLiteral("Сидоров"), QStringLiteral("Петрова")}));
  }
  {
    TfrmAuth w;  // the history comes back in the list, most recent first
    ASSERT_EQ(w.edtLogin->count(), 2);
    EXPECT_EQ(w.edtLogin->itemText(0), QStringLiteral("Сидоров"));
    ASSERT_TRUE(LogIn(w, QStringLiteral("Петрова"), QStringLiteral("Пароль-Петровой")));
    // Петрова moves back to the front instead of being added a second time.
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
  // Twelve logins leave nine names, newest first: user11 down to user3, so user0 to user2 were
  // pushed out.
  ASSERT_EQ(h.size(), 9);
  EXPECT_EQ(h.first(), QStringLiteral("user11"));
  EXPECT_EQ(h.last(), QStringLiteral("user3"));
  // Shift+Delete in the open list forgets a name.
  TfrmAuth w;
  w.show();
  // The popup must be open with a current row, because Shift+Delete is sent to its view; deleting
  // the first of the nine names leaves eight.
  w.edtLogin->showPopup();
  w.edtLogin->view()->setCurrentIndex(w.edtLogin->model()->index(0, 0));
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::ShiftModifier);
  QApplication::sendEvent(w.edtLogin->view(), &del);
  EXPECT_EQ(w.edtLogin->count(), 8);
}

}  // namespace
