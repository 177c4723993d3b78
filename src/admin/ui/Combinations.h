#pragma once
// "Комбинации для ввода задолженностей": the account combinations the debt
// forms offer, and their dialog.

#include "admin/ui/ListDialogBase.h"

class QLineEdit;

class TfrmCombinationsDialog : public TfrmListElementDialog {
  Q_OBJECT
 public:
  explicit TfrmCombinationsDialog(QWidget* parent = nullptr);
  // The combination of row `row` of the list.
  void MakeModifyDialog(const TfrmListBase& list, int row);

 protected:
  bool Store() override;

 private:
  QLineEdit *edtDk1, *edtDk2, *edtDk3, *edtName, *edtDk;
};

class TfrmCombinations : public TfrmDialogList<TfrmCombinationsDialog> {
  Q_OBJECT
 public:
  explicit TfrmCombinations(QWidget* parent = nullptr);

 protected:
  bool LoadRows(TDataRows* rows) override;
  // At once, without asking; the database refuses a combination in use.
  bool DeleteElement(int row) override;
};
