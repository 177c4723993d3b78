#pragma once
// The login window and the user administration windows.

#include <QComboBox>
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class TDataSetModel;

// An editable combo box that remembers the names typed into it under a
// settings key ("H0" .. "H8", most recent first, at most nine).
class THistoryComboBox : public QComboBox {
  Q_OBJECT
 public:
  THistoryComboBox(const QString& key, QWidget* parent = nullptr);
  // Loads the list from the settings (stops at the first missing or empty value).
  void LoadHistory();
  // Puts the current text on top, drops its duplicates and names beyond the
  // ninth, and writes the list back.
  void SaveHistory();
  static constexpr int kMaxItems = 9;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QString key_;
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

  // The checks and the session changes of "OK"; true when the user is logged on.
  bool TryLogin();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

// Shows the login window modally; true when a user logged on.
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
  TDataSetModel* model_;
  int bookmark_ = -1;
};
