#pragma once
// The login window and the user administration windows.

#include <QComboBox>
#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class TDataSetModel;
class TIBDataSet;

// An editable combo box that remembers the names typed into it under a
// settings key ("H0" .. "H8", most recent first, at most nine).
class THistoryComboBox : public QComboBox {
  Q_OBJECT
 public:
  THistoryComboBox(const QString& key, QWidget* parent = nullptr);
  // Loads the list from the settings (stops at the first missing or empty value).
  void LoadHistory();
  // The list as it is to be saved: the current text on top, its duplicates and
  // names beyond the ninth dropped. Nothing is written.
  QStringList HistoryWithCurrent() const;
  // Replaces the list stored under `key` with `names` ("H0" ... in order).
  static void StoreHistory(const QString& key, const QStringList& names);
  static constexpr int kMaxItems = 9;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QString key_;
};

// What a successful "OK" of the login window decided. Nothing of it reaches the
// session or the settings store before Apply, so a change of user that is given
// up afterwards leaves no trace of the new user.
struct TLogin {
  QString User;
  qint64 UserId = -1;
  QString Password;
  uint8_t Mode = 0;
  bool UseDefault = false;  // "Использовать по умолчанию": the next start logs on without asking
  // The login-name list to store; none for an administrator, whose name is never remembered.
  std::optional<QStringList> History;

  // Makes the user the session's (SubMode -1), stores "DefaultUser" and
  // "DefaultPsw" and the login-name history.
  void Apply() const;
};

class TfrmAuth : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAuth(QWidget* parent = nullptr);

  THistoryComboBox* edtLogin;
  QLineEdit* edtPassword;
  QToolButton* btnShowPassword;
  QCheckBox* cbUseDefault;
  QPushButton* btnOK;
  QPushButton* btnHelp;
  QPushButton* btnCancel;

  // The checks of "OK"; true when the name and password fit, and then Login
  // holds the decision (not yet applied).
  bool TryLogin();
  TLogin Login;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

// Shows the login window modally; the user's decision when it closed with OK,
// nothing applied yet.
std::optional<TLogin> AskLogin(QWidget* owner);
// Shows the login window modally and applies a successful login at once; true
// when a user logged on.
bool ShowLoginWindow(QWidget* owner);

class TfrmUsersDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmUsersDialog(QWidget* parent = nullptr);
  void MakeCreateDialog();
  // The password box starts empty: the stored form of a password is no
  // password, and an empty box keeps the current one.
  void MakeModifyDialog(qint64 id, const QString& userName, int mode);
  // The checks and the storing of "OK"; true when stored.
  bool Store();

  qint64 CurrentUserID = -1;
  QLineEdit* edtUserName;
  QLineEdit* edtPassword;
  QComboBox* cbMode;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QString originalName_;
};

class TfrmUsers : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmUsers(QWidget* parent = nullptr);
  void RefreshUsers();

  QPushButton* btnAdd;
  QPushButton* btnRem;
  QPushButton* btnMod;
  QLineEdit* edtSearch;
  QPushButton* btnFind;
  QPushButton* btnClose;
  QTableView* dbgUsers;
  TfrmUsersDialog* Dialog;

  void Add();
  void Remove();
  void Modify();
  void Find();

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void SyncCursorFromView();
  // Remembers the current user so that a refresh comes back to it.
  void Fix();
  TIBDataSet* users_;  // the list this window shows (its own rows)
  TDataSetModel* model_;
  int bookmark_ = -1;  // the last match of the search
  int fixed_ = -1;     // the user a refresh returns to
};
