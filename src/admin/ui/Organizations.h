#pragma once
// "Учреждения": the administrator's list of institutions and its dialog.

#include "admin/ui/ListDialogBase.h"

class QComboBox;
class QLineEdit;

class TfrmOrganizationsDialog : public TfrmListElementDialog {
  Q_OBJECT
 public:
  explicit TfrmOrganizationsDialog(QWidget* parent = nullptr);
  // The institution of row `row` of the list.
  void MakeModifyDialog(const TfrmListBase& list, int row);

 protected:
  bool Store() override;

 private:
  QLineEdit *edtCode, *edtName, *edtFullName, *edtSch, *edtEMail, *edtInn;
  QComboBox* cbType;
  QString FStoredCode;  // the code the institution had when the dialog opened
};

class TfrmOrganizations : public TfrmDialogList<TfrmOrganizationsDialog> {
  Q_OBJECT
 public:
  explicit TfrmOrganizations(QWidget* parent = nullptr);

 protected:
  bool LoadRows(TDataRows* rows) override;
  // Asks first, naming what goes with the institution; refuses one with subordinates.
  bool DeleteElement(int row) override;
};
