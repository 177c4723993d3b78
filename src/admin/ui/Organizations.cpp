/*
 * Edits and lists institutions. The dialog lays out its fields once in the constructor and starts
 * in the create state. MakeModifyDialog fills it from a row of the list window and remembers the
 * row's ID and code. Store checks the fields in a fixed order before it adds or modifies through
 * the data module. The list window inherits adding and changing from TfrmDialogList and supplies
 * only its columns, its loading and its deleting, which first reads what depends on the
 * institution.
 */
#include "admin/ui/Organizations.h"

#include "db/DBManager.h"
#include "util/Utils.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

TfrmOrganizationsDialog::TfrmOrganizationsDialog(QWidget* parent) : TfrmListElementDialog(parent) {
  setObjectName(QStringLiteral("frmOrganizationsDialog"));
  // Lengths: the window's own where it has one, the column's otherwise (the
  // code is checked whole: 16 digits).
  edtCode = AddLine(QStringLiteral("Код:"), QStringLiteral("edtOrganizationsCode"), 255);
  edtName = AddLine(QStringLiteral("Наименование:"), QStringLiteral("edtOrganizationsName"), 255);
  edtFullName = AddLine(QStringLiteral("Полное наименование:"), QStringLiteral("edtOrganizationsFullName"), 1000);
  edtSch = AddLine(QStringLiteral("Номер лицевого счета:"), QStringLiteral("edtOrganizationsSch"), 255);
  edtEMail = AddLine(QStringLiteral("Электронная почта:"), QStringLiteral("edtOrganizationsEMail"), 255);
  // The type list has no length to check, so it goes in through AddRow. An item's index is the
  // type value itself: Store saves currentIndex and MakeModifyDialog selects by ORGTYPE.
  cbType = new QComboBox(this);
  cbType->setObjectName(QStringLiteral("cbOrganizationsType"));
  cbType->addItems({QStringLiteral("Любое"), QStringLiteral("Казенное"), QStringLiteral("Бюджетное"),
                    QStringLiteral("Автономное")});
  AddRow(QStringLiteral("Тип:"), cbType);
  edtInn = AddLine(QStringLiteral("ИНН:"), QStringLiteral("edtOrgINN"), 10);
  // A newly made dialog is already a create dialog, with a cleared form and no element.
  MakeCreateDialog();
}

// Each field takes the text of the same-named column of the list's row, so it shows the values the
// list last loaded.
void TfrmOrganizationsDialog::MakeModifyDialog(const TfrmListBase& list, int row) {
  SetCaption(false);
  const auto text = [&](const char* field) { return list.Value(row, QLatin1String(field)).toString(); };
  edtCode->setText(text("ORGCODE"));
  edtName->setText(text("ORGNAME"));
  edtInn->setText(text("ORGINN"));
  edtEMail->setText(text("ORGEMAIL"));
  edtSch->setText(text("ORGSCH"));
  const int type = list.Value(row, QStringLiteral("ORGTYPE")).toInt();
  // An ORGTYPE outside the list, for example 7 or -1, shows the first item instead of leaving the
  // list with no selection.
  cbType->setCurrentIndex(type >= 0 && type < cbType->count() ? type : 0);
  edtFullName->setText(text("ORGFULLNAME"));
  // A non-negative FId makes Store modify this row instead of adding one. FStoredCode lets Store
  // see whether the code was changed.
  FId = list.Value(row, QStringLiteral("ID")).toLongLong();
  FStoredCode = edtCode->text();
}

// The checks run cheapest first: the required fields, the lengths, the code through the data
// module, the INN, and the confirmation of a new code. Each refusal shows its message, focuses its
// field and keeps the dialog open.
bool TfrmOrganizationsDialog::Store() {
  const auto refuse = [](QLineEdit* field, const QString& text) {
    TUtils::ErrorDialog(text);
    field->setFocus();
    return false;
  };
  if (edtCode->text().isEmpty()) return refuse(edtCode, QStringLiteral("Не указан код учреждения!"));
  if (edtName->text().isEmpty()) return refuse(edtName, QStringLiteral("Не указано наименование учреждения!"));
  if (!LengthsFit()) return false;
  const QString code = edtCode->text();
  // FId is -1 for a new institution. A non-empty answer is the reason shown to the user.
  QString why = dmDB->Organizations_CheckCode(code, FId);
  if (!why.isEmpty()) return refuse(edtCode, why);
  why = TdmDB::Organizations_CheckInn(edtInn->text());
  if (!why.isEmpty()) return refuse(edtInn, why);
  // Only an existing institution whose code differs from the one it opened with is asked about. A
  // new one has nothing linked to its code.
  if (FId >= 0 && code != FStoredCode) {
    // A new code moves what hangs on the old one: ask, naming it.
    TOrgDependents dependents;
    // If the dependents can't be read, nothing is stored and the data module's failure is shown.
    if (!dmDB->Organizations_GetDependents(FId, &dependents)) {
      ShowStoreFailure();
      return false;
    }
    const QString touches = dependents.RecodingTouches();
    // The question is asked only when something is linked to the old code. Answering no keeps the
    // dialog open with the new code still typed.
    if (!touches.isEmpty() &&
        !TUtils::ConfirmationDialog(QStringLiteral("Изменить код учреждения «%1» на «%2»? С кодом «%1» связаны: %3.")
                                        .arg(FStoredCode, code, touches),
                                    2))
      return false;
  }
  const qint64 res =
      FId < 0 ? dmDB->Organizations_Add(code, edtName->text(), edtFullName->text(), edtInn->text(),
                                        cbType->currentIndex(), edtSch->text(), edtEMail->text())
              : dmDB->Organizations_Mod(FId, code, edtName->text(), edtFullName->text(), edtInn->text(),
                                        cbType->currentIndex(), edtSch->text(), edtEMail->text());
  // A non-negative result closes the dialog with OK, which makes the list load again.
  return Stored(res);
}

// ---------------------------------------------------------------------------

TfrmOrganizations::TfrmOrganizations(QWidget* parent)
    : TfrmDialogList(QStringLiteral("Учреждения"),
                     {{QStringLiteral("ORGCODE"), QStringLiteral("Код")},
                      {QStringLiteral("ORGNAME"), QStringLiteral("Наименование")},
                      {QStringLiteral("ORGFULLNAME"), QStringLiteral("Полное наименование")},
                      {QStringLiteral("ORGTYPESTR"), QStringLiteral("Тип")},
                      {QStringLiteral("ORGINN"), QStringLiteral("ИНН")},
                      {QStringLiteral("ORGSCH"), QStringLiteral("Лицевой счет")},
                      {QStringLiteral("ORGEMAIL"), QStringLiteral("Электронная почта")},
                      {QStringLiteral("ID"), QString()}},
                     parent) {
  setObjectName(QStringLiteral("frmOrganizations"));
  Grid()->verticalHeader()->setDefaultSectionSize(43);
}

// The condition "1=1" is always true, so the condition filters out no institution.
bool TfrmOrganizations::LoadRows(TDataRows* rows) { return dmDB->Organizations_GetAll(QStringLiteral("1=1"), false, rows); }

// The return value decides whether the list loads again. It reloads after a failed dependents read
// and after any delete attempt, whether or not the delete succeeded. It does not reload after a
// refusal or a cancelled question.
bool TfrmOrganizations::DeleteElement(int row) {
  const qint64 id = Value(row, QStringLiteral("ID")).toLongLong();
  TOrgDependents dependents;
  if (!dmDB->Organizations_GetDependents(id, &dependents)) {
    TUtils::ErrorDialog(dmDB->GetLastError());
    return true;
  }
  if (dependents.Subordinates > 0) {
    TUtils::ErrorDialog(QStringLiteral("Невозможно удалить учреждение: у него есть подведомственные учреждения"));
    return false;
  }
  // The code in the question comes from the dependents just read, not from the grid row.
  QString question = QStringLiteral("Удалить учреждение «%1» (код %2)?")
                         .arg(Value(row, QStringLiteral("ORGNAME")).toString(), dependents.Code);
  const QString takes = dependents.DeletionTakes();
  if (!takes.isEmpty()) question += QStringLiteral(" Вместе с ним будут удалены: %1.").arg(takes);
  if (!TUtils::ConfirmationDialog(question, 2)) return false;
  if (dmDB->Organizations_Rem(id) < 0) TUtils::ErrorDialog(dmDB->GetLastError());
  return true;
}
