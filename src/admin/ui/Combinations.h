#pragma once
// "Комбинации для ввода задолженностей": the account combinations the debt
// forms offer, and their dialog.

#include "admin/ui/ListDialogBase.h"

class QLineEdit;

class TfrmCombinationsDialog : public TfrmListElementDialog {
  Q_OBJECT
 public:
  explicit TfrmCombinationsDialog(QWidget* parent = nullptr);
  void MakeCreateDialog();
  void MakeModifyDialog(const QString& schDk1, const QString& schDk2, int dk, const QString& combName,
                        const QString& schDk3, qint64 id);

 protected:
  bool Store() override;
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit *edtDk1, *edtDk2, *edtDk3, *edtName, *edtDk;
};

class TfrmCombinations : public TfrmListBase {
  Q_OBJECT
 public:
  explicit TfrmCombinations(QWidget* parent = nullptr);

 protected:
  bool LoadRows(TDataRows* rows) override;
  bool AddElement() override;
  bool ModifyElement(int row) override;
  bool DeleteElement(int row) override;
};
