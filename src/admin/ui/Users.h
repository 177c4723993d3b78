#pragma once
// "Пользователи": the administrator's list of the accounts that log on, and
// the dialog that adds or changes one.

#include "admin/ui/ListDialogBase.h"

class QComboBox;
class QLineEdit;

class TfrmUsersDialog : public TfrmListElementDialog {
  Q_OBJECT
 public:
  explicit TfrmUsersDialog(QWidget* parent = nullptr);
  void MakeCreateDialog();
  // The password box starts empty: the stored form of a password is no
  // password, and an empty box keeps the current one.
  void MakeModifyDialog(qint64 id, const QString& userName, int mode);

 protected:
  bool Store() override;
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* edtUserName;
  QLineEdit* edtPassword;
  QComboBox* cbMode;
  QString FStoredName;  // the name the user had when the dialog opened
};

// Shown modally by Execute(). The user logged on in this session cannot be
// removed from under the session.
class TfrmUsers : public TfrmListBase {
  Q_OBJECT
 public:
  explicit TfrmUsers(QWidget* parent = nullptr);

 protected:
  bool LoadRows(TDataRows* rows) override;
  bool AddElement() override;
  bool ModifyElement(int row) override;
  bool DeleteElement(int row) override;
};
