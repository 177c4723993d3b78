#include "admin/ui/Combinations.h"

#include "db/DBManager.h"
#include "util/Utils.h"

#include <QLineEdit>

TfrmCombinationsDialog::TfrmCombinationsDialog(QWidget* parent) : TfrmListElementDialog(parent) {
  setObjectName(QStringLiteral("frmCombinationsDialog"));
  edtDk1 = AddLine(QStringLiteral("Синтетический счет:"), QStringLiteral("edtCombinationsSCH_DK1"), 3);
  edtDk2 = AddLine(QStringLiteral("Группа счета:"), QStringLiteral("edtCombinationsSCH_DK2"), 2);
  edtDk3 = AddLine(QStringLiteral("КОСГУ счета:"), QStringLiteral("edtCombinationsSCH_DK3"), 3);
  edtName = AddLine(QStringLiteral("Краткое наименоване счета:"), QStringLiteral("edtCombinationsCOMBNAME"), 255);
  edtDk = AddLine(QStringLiteral("Признак Д/К задолженности:"), QStringLiteral("edtCombinationsDK"), 1);
  MakeCreateDialog();
}

void TfrmCombinationsDialog::MakeCreateDialog() {
  SetCaption(true);
  for (QLineEdit* e : {edtDk1, edtDk2, edtDk3, edtName, edtDk}) e->clear();
  FId = -1;
}

void TfrmCombinationsDialog::MakeModifyDialog(const QString& schDk1, const QString& schDk2, int dk,
                                              const QString& combName, const QString& schDk3, qint64 id) {
  SetCaption(false);
  edtDk1->setText(schDk1);
  edtDk2->setText(schDk2);
  edtDk->setText(QString::number(dk));
  edtName->setText(combName);
  edtDk3->setText(schDk3);
  FId = id;
}

void TfrmCombinationsDialog::showEvent(QShowEvent* event) {
  TfrmListElementDialog::showEvent(event);
  edtDk1->setFocus();
}

bool TfrmCombinationsDialog::Store() {
  int dk = 0, field = -1;
  const QString why = TdmDB::Combinations_Check(edtDk1->text(), edtDk2->text(), edtDk3->text(), edtName->text(),
                                                edtDk->text(), &dk, &field);
  if (!why.isEmpty()) {
    TUtils::ErrorDialog(why);
    QLineEdit* fields[] = {edtDk1, edtDk2, edtDk3, edtName, edtDk};
    if (field >= 0) fields[field]->setFocus();
    return false;
  }
  if (!LengthsFit()) return false;
  // Every value by its meaning: the data module names each parameter.
  const qint64 res =
      FId < 0 ? dmDB->Combinations_Add(edtDk1->text(), edtDk2->text(), edtDk3->text(), edtName->text(), dk)
              : dmDB->Combinations_Mod(FId, edtDk1->text(), edtDk2->text(), edtDk3->text(), edtName->text(), dk);
  if (res < 0) {
    ShowStoreFailure();
    if (res == -2) reject();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

TfrmCombinations::TfrmCombinations(QWidget* parent)
    : TfrmListBase(QStringLiteral("Комбинации для ввода задолженностей"),
                   {{QStringLiteral("SCH_DK1"), QStringLiteral("Синт. счет")},
                    {QStringLiteral("SCH_DK2"), QStringLiteral("Гр. счета")},
                    {QStringLiteral("SCH_DK3"), QStringLiteral("КОСГУ счета")},
                    {QStringLiteral("COMBNAME"), QStringLiteral("Наименование")},
                    {QStringLiteral("DK"), QStringLiteral("Д/К")},
                    {QStringLiteral("ID"), QString()}},
                   parent) {
  setObjectName(QStringLiteral("frmCombinations"));
}

bool TfrmCombinations::LoadRows(TDataRows* rows) { return dmDB->Combinations_GetAll(rows); }

bool TfrmCombinations::AddElement() {
  TfrmCombinationsDialog dialog(this);
  dialog.MakeCreateDialog();
  return dialog.exec() == QDialog::Accepted;
}

bool TfrmCombinations::ModifyElement(int row) {
  TfrmCombinationsDialog dialog(this);
  const auto text = [&](const char* field) { return Value(row, QLatin1String(field)).toString(); };
  dialog.MakeModifyDialog(text("SCH_DK1"), text("SCH_DK2"), Value(row, QStringLiteral("DK")).toInt(), text("COMBNAME"),
                          text("SCH_DK3"), Value(row, QStringLiteral("ID")).toLongLong());
  dialog.exec();
  return true;
}

bool TfrmCombinations::DeleteElement(int row) {
  // A combination goes at once; the database refuses one in use.
  if (dmDB->Combinations_Rem(Value(row, QStringLiteral("ID")).toLongLong()) < 0)
    TUtils::ErrorDialog(dmDB->GetLastError());
  return true;
}
