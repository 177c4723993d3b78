/*
 * Lists account combinations and edits them through a dialog of five line fields. TfrmCombinations
 * plugs into TfrmDialogList with its columns, reads rows with Combinations_GetAll and deletes with
 * Combinations_Rem. Its dialog checks the fields with TdmDB::Combinations_Check, then their
 * lengths, then adds or modifies depending on FId and reports through Stored.
 */
#include "admin/ui/Combinations.h"

#include "db/DBManager.h"
#include "util/Utils.h"

#include <QLineEdit>

TfrmCombinationsDialog::TfrmCombinationsDialog(QWidget* parent) : TfrmListElementDialog(parent) {
  setObjectName(QStringLiteral("frmCombinationsDialog"));
  // The last argument is the length LengthsFit enforces on OK; the field itself takes any length.
  edtDk1 = AddLine(QStringLiteral("Синтетический счет:"), QStringLiteral("edtCombinationsSCH_DK1"), 3);
  edtDk2 = AddLine(QStringLiteral("Группа счета:"), QStringLiteral("edtCombinationsSCH_DK2"), 2);
  edtDk3 = AddLine(QStringLiteral("КОСГУ счета:"), QStringLiteral("edtCombinationsSCH_DK3"), 3);
  edtName = AddLine(QStringLiteral("Краткое наименоване счета:"), QStringLiteral("edtCombinationsCOMBNAME"), 255);
  edtDk = AddLine(QStringLiteral("Признак Д/К задолженности:"), QStringLiteral("edtCombinationsDK"), 1);
  // Starts in create mode with FId at -1, until MakeModifyDialog fills it from a row.
  MakeCreateDialog();
}

void TfrmCombinationsDialog::MakeModifyDialog(const TfrmListBase& list, int row) {
  SetCaption(false);
  // Reads a field of the list's row by name, as text.
  const auto text = [&](const char* field) { return list.Value(row, QLatin1String(field)).toString(); };
  edtDk1->setText(text("SCH_DK1"));
  edtDk2->setText(text("SCH_DK2"));
  // DK is shown as its integer, so a null value appears as 0.
  edtDk->setText(QString::number(list.Value(row, QStringLiteral("DK")).toInt()));
  edtName->setText(text("COMBNAME"));
  edtDk3->setText(text("SCH_DK3"));
  // A set FId makes Store modify this combination instead of adding one.
  FId = list.Value(row, QStringLiteral("ID")).toLongLong();
}

bool TfrmCombinationsDialog::Store() {
  // The check hands back the converted DK value and, on failure, the index of the field at fault.
  int dk = 0, field = -1;
  const QString why = TdmDB::Combinations_Check(edtDk1->text(), edtDk2->text(), edtDk3->text(), edtName->text(),
                                                edtDk->text(), &dk, &field);
  if (!why.isEmpty()) {
    TUtils::ErrorDialog(why);
    // field indexes this array, so its order must stay edtDk1, edtDk2, edtDk3, edtName, edtDk, the
    // order passed to the check.
    QLineEdit* fields[] = {edtDk1, edtDk2, edtDk3, edtName, edtDk};
    if (field >= 0) fields[field]->setFocus();
    return false;
  }
  // Content is checked first, then the lengths recorded by AddLine.
  if (!LengthsFit()) return false;
  // Every value by its meaning: the data module names each parameter.
  const qint64 res =
      FId < 0 ? dmDB->Combinations_Add(edtDk1->text(), edtDk2->text(), edtDk3->text(), edtName->text(), dk)
              : dmDB->Combinations_Mod(FId, edtDk1->text(), edtDk2->text(), edtDk3->text(), edtName->text(), dk);
  // Stored shows a failure and closes the dialog only for -2; any other negative keeps it open for
  // correction.
  return Stored(res);
}

// ---------------------------------------------------------------------------

TfrmCombinations::TfrmCombinations(QWidget* parent)
    : TfrmDialogList(QStringLiteral("Комбинации для ввода задолженностей"),
                     {{QStringLiteral("SCH_DK1"), QStringLiteral("Синт. счет")},
                      {QStringLiteral("SCH_DK2"), QStringLiteral("Гр. счета")},
                      {QStringLiteral("SCH_DK3"), QStringLiteral("КОСГУ счета")},
                      {QStringLiteral("COMBNAME"), QStringLiteral("Наименование")},
                      {QStringLiteral("DK"), QStringLiteral("Д/К")},
                      {QStringLiteral("ID"), QString()}},
                     parent) {
  setObjectName(QStringLiteral("frmCombinations"));
}

// Rows for the grid; false makes Reload show the database error and keep the old rows.
bool TfrmCombinations::LoadRows(TDataRows* rows) { return dmDB->Combinations_GetAll(rows); }

bool TfrmCombinations::DeleteElement(int row) {
  // A combination goes at once; the database refuses one in use.
  if (dmDB->Combinations_Rem(Value(row, QStringLiteral("ID")).toLongLong()) < 0)
    TUtils::ErrorDialog(dmDB->GetLastError());
  // Always true, so the list reloads whether or not the database removed the combination.
  return true;
}
