/*
 * Edits one catalog element in a form and stores it through dmDB when OK is pressed. The catalog
 * window calls SetupDialog first, which fills the type and subtype lists and shows only the fields
 * the catalog uses, then MakeCreateDialog or MakeModifyDialog, then exec. The base dialog's OK
 * handler calls Store, which checks the input with CheckCatalogElement against FConfig and then
 * adds or modifies depending on FId. Afterwards StoredId hands the saved element's id back to the
 * caller for selection.
 */
#include "admin/ui/CatalogDialog.h"

#include "util/Utils.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

TfrmCatalogDialog::TfrmCatalogDialog(QWidget* parent) : TfrmListElementDialog(parent, false) {
  setObjectName(QStringLiteral("frmCatalogDialog"));
  // A fixed-size dialog with only a title and a close button in its frame.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The fields take any length: a text longer than the catalog allows is
  // refused on OK with a message instead of being cut while it is pasted.
  edtCatElCode = new QLineEdit(this);
  edtCatElCode->setObjectName(QStringLiteral("edtCatElCode"));
  edtCatElName = new QLineEdit(this);
  edtCatElName->setObjectName(QStringLiteral("edtCatElName"));
  edtCatElName->setMinimumWidth(360);
  edtCatElNameShort = new QLineEdit(this);
  edtCatElNameShort->setObjectName(QStringLiteral("edtCatElNameShort"));
  cbCatElType = new QComboBox(this);
  cbCatElType->setObjectName(QStringLiteral("cbCatElType"));
  cbCatElSubType = new QComboBox(this);
  cbCatElSubType->setObjectName(QStringLiteral("cbCatElSubType"));
  AddRow(QStringLiteral("Код"), edtCatElCode, QStringLiteral("lblCatElCode"));
  AddRow(QStringLiteral("Наименование"), edtCatElName, QStringLiteral("lblCatElName"));
  AddRow(QStringLiteral("Краткое наименование"), edtCatElNameShort, QStringLiteral("lblCatElNameShort"));
  // The type and subtype labels are kept so that SetupDialog can rename them for each catalog.
  lblCatElType = AddRow(QStringLiteral("Тип"), cbCatElType, QStringLiteral("lblCatElType"));
  lblCatElSubType = AddRow(QStringLiteral("Подтип"), cbCatElSubType, QStringLiteral("lblCatElSubType"));
  // Starts with every extra hidden, until the catalog window sets the dialog up.
  SetupDialog(false, false, {}, QString(), false, {}, QString());
}

void TfrmCatalogDialog::SetupDialog(bool allowShortNames, bool allowTypes, const QStringList& typeNames,
                                    const QString& typeCaption, bool allowSubTypes, const QStringList& subTypeNames,
                                    const QString& subTypeCaption) {
  FConfig.ShortNames = allowShortNames;
  // The combos below get the names even when an extra is off, but FConfig keeps an empty list, so
  // the check sees no types.
  FConfig.Types = allowTypes ? typeNames : QStringList();
  FConfig.TypesName = typeCaption;
  FConfig.SubTypes = allowSubTypes ? subTypeNames : QStringList();
  FConfig.SubTypesName = subTypeCaption;
  cbCatElType->clear();
  cbCatElType->addItems(typeNames);
  cbCatElSubType->clear();
  cbCatElSubType->addItems(subTypeNames);
  lblCatElType->setText(typeCaption);
  lblCatElSubType->setText(subTypeCaption);
  // SetFieldVisible hides or shows the label together with its field.
  SetFieldVisible(edtCatElNameShort, allowShortNames);
  SetFieldVisible(cbCatElType, allowTypes);
  SetFieldVisible(cbCatElSubType, allowSubTypes);
}

void TfrmCatalogDialog::MakeCreateDialog(const QString& catalogName, int codeLength) {
  // The base call clears the fields and sets FId to -1, so Store adds a new element.
  TfrmListElementDialog::MakeCreateDialog();
  FConfig.Table = catalogName;
  FConfig.CodeLength = codeLength;
  // Stays -1 until an OK succeeds, so a cancelled dialog hands -1 back to Reload.
  FStoredId = -1;
}

void TfrmCatalogDialog::MakeModifyDialog(const QString& catalogName, int codeLength, qint64 id, const QString& code,
                                         const QString& name, const QString& nameShort, int typeIndex,
                                         int subTypeIndex) {
  // Only the title changes; fields are not cleared here but each is set below.
  SetCaption(false);
  FConfig.Table = catalogName;
  FConfig.CodeLength = codeLength;
  FId = id;
  FStoredId = -1;
  edtCatElCode->setText(code);
  edtCatElName->setText(name);
  edtCatElNameShort->setText(nameShort);
  // An index outside the combo's list selects nothing (-1) instead of a wrong item.
  cbCatElType->setCurrentIndex(typeIndex >= 0 && typeIndex < cbCatElType->count() ? typeIndex : -1);
  cbCatElSubType->setCurrentIndex(subTypeIndex >= 0 && subTypeIndex < cbCatElSubType->count() ? subTypeIndex : -1);
}

bool TfrmCatalogDialog::Store() {
  TCatalogElementInput e;
  e.Code = edtCatElCode->text();
  e.Name = edtCatElName->text();
  e.NameShort = edtCatElNameShort->text();
  // Type and subtype are stored as combo indices; -1 when nothing is selected.
  e.Type = cbCatElType->currentIndex();
  e.SubType = cbCatElSubType->currentIndex();
  // The element goes to the check by pointer, and the values stored below are read from it after
  // the check.
  const QString fault = CheckCatalogElement(FConfig, &e);
  if (!fault.isEmpty()) {
    TUtils::ErrorDialog(fault);
    return false;
  }
  // FId below zero means a new element; otherwise the element with that id is changed.
  const qint64 id = FId < 0 ? dmDB->Catalog_Add(FConfig.Table, e.Code, e.Name, e.NameShort, e.Type, e.SubType)
                            : dmDB->Catalog_Mod(FConfig.Table, FId, e.Code, e.Name, e.NameShort, e.Type, e.SubType);
  if (id < 0) {
    ShowStoreFailure();
    // A duplicate code can be corrected here; any other refusal (the element
    // was deleted meanwhile, the database failed) cannot, and the list reloads.
    if (id != -1) reject();
    return false;
  }
  // Kept for StoredId; the base dialog then accepts.
  FStoredId = id;
  return true;
}
