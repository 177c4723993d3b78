#pragma once
// "Учреждения": the administrator's list of institutions and its dialog.

#include "admin/ui/ListDialogBase.h"

class QComboBox;
class QLineEdit;

class TfrmOrganizationsDialog : public TfrmListElementDialog {
  Q_OBJECT
 public:
  explicit TfrmOrganizationsDialog(QWidget* parent = nullptr);
  void MakeCreateDialog();
  void MakeModifyDialog(const QString& code, const QString& name, const QString& inn, const QString& email,
                        const QString& sch, int type, const QString& fullName, qint64 id);

 protected:
  bool Store() override;
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit *edtCode, *edtName, *edtFullName, *edtSch, *edtEMail, *edtInn;
  QComboBox* cbType;
  QString FStoredCode;  // the code the institution had when the dialog opened
};

class TfrmOrganizations : public TfrmListBase {
  Q_OBJECT
 public:
  explicit TfrmOrganizations(QWidget* parent = nullptr);

 protected:
  bool LoadRows(TDataRows* rows) override;
  bool AddElement() override;
  bool ModifyElement(int row) override;
  bool DeleteElement(int row) override;
};
