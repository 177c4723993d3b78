#pragma once
// The login window.

#include <QComboBox>
#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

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
