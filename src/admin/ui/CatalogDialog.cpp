#include "admin/ui/CatalogDialog.h"

#include "util/Utils.h"
#include "util/ui/ButtonRow.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmCatalogDialog::TfrmCatalogDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmCatalogDialog"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* grid = new QGridLayout;
  const auto row = [&](int r, const QString& caption, QWidget* field, const QString& labelName) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(labelName);
    label->setBuddy(field);
    grid->addWidget(label, r, 0);
    grid->addWidget(field, r, 1);
    return label;
  };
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
  row(0, QStringLiteral("Код"), edtCatElCode, QStringLiteral("lblCatElCode"));
  row(1, QStringLiteral("Наименование"), edtCatElName, QStringLiteral("lblCatElName"));
  lblCatElNameShort = row(2, QStringLiteral("Краткое наименование"), edtCatElNameShort, QStringLiteral("lblCatElNameShort"));
  lblCatElType = row(3, QStringLiteral("Тип"), cbCatElType, QStringLiteral("lblCatElType"));
  lblCatElSubType = row(4, QStringLiteral("Подтип"), cbCatElSubType, QStringLiteral("lblCatElSubType"));

  const TOkCancelButtons buttons = MakeOkCancelButtons(this, false);
  connect(buttons.OK, &QPushButton::clicked, this, &TfrmCatalogDialog::Store);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(OkCancelRow(buttons));

  for (QWidget* w : {static_cast<QWidget*>(edtCatElCode), static_cast<QWidget*>(edtCatElName),
                     static_cast<QWidget*>(edtCatElNameShort), static_cast<QWidget*>(cbCatElType),
                     static_cast<QWidget*>(cbCatElSubType)})
    w->installEventFilter(this);
  SetupDialog(false, false, {}, QString(), false, {}, QString());
}

void TfrmCatalogDialog::SetupDialog(bool allowShortNames, bool allowTypes, const QStringList& typeNames,
                                    const QString& typeCaption, bool allowSubTypes, const QStringList& subTypeNames,
                                    const QString& subTypeCaption) {
  FConfig.ShortNames = allowShortNames;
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
  lblCatElNameShort->setVisible(allowShortNames);
  edtCatElNameShort->setVisible(allowShortNames);
  lblCatElType->setVisible(allowTypes);
  cbCatElType->setVisible(allowTypes);
  lblCatElSubType->setVisible(allowSubTypes);
  cbCatElSubType->setVisible(allowSubTypes);
}

void TfrmCatalogDialog::MakeCreateDialog(const QString& catalogName, int codeLength) {
  setWindowTitle(QStringLiteral("Добавление элемента"));
  FConfig.Table = catalogName;
  FConfig.CodeLength = codeLength;
  FId = -1;
  FStoredId = -1;
  edtCatElCode->clear();
  edtCatElName->clear();
  edtCatElNameShort->clear();
  cbCatElType->setCurrentIndex(cbCatElType->count() > 0 ? 0 : -1);
  cbCatElSubType->setCurrentIndex(cbCatElSubType->count() > 0 ? 0 : -1);
}

void TfrmCatalogDialog::MakeModifyDialog(const QString& catalogName, int codeLength, qint64 id, const QString& code,
                                         const QString& name, const QString& nameShort, int typeIndex,
                                         int subTypeIndex) {
  setWindowTitle(QStringLiteral("Редактирование элемента"));
  FConfig.Table = catalogName;
  FConfig.CodeLength = codeLength;
  FId = id;
  FStoredId = -1;
  edtCatElCode->setText(code);
  edtCatElName->setText(name);
  edtCatElNameShort->setText(nameShort);
  cbCatElType->setCurrentIndex(typeIndex >= 0 && typeIndex < cbCatElType->count() ? typeIndex : -1);
  cbCatElSubType->setCurrentIndex(subTypeIndex >= 0 && subTypeIndex < cbCatElSubType->count() ? subTypeIndex : -1);
}

void TfrmCatalogDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  (edtCatElCode->isVisible() ? edtCatElCode : edtCatElName)->setFocus();
}

bool TfrmCatalogDialog::eventFilter(QObject* watched, QEvent* event) {
  // Enter moves to the next field, as in the other dialogs of the program.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmCatalogDialog::Store() {
  TCatalogElementInput e;
  e.Code = edtCatElCode->text();
  e.Name = edtCatElName->text();
  e.NameShort = edtCatElNameShort->text();
  e.Type = cbCatElType->currentIndex();
  e.SubType = cbCatElSubType->currentIndex();
  const QString fault = CheckCatalogElement(FConfig, &e);
  if (!fault.isEmpty()) {
    TUtils::ErrorDialog(fault);
    return;
  }
  const qint64 id = FId < 0 ? dmDB->Catalog_Add(FConfig.Table, e.Code, e.Name, e.NameShort, e.Type, e.SubType)
                            : dmDB->Catalog_Mod(FConfig.Table, FId, e.Code, e.Name, e.NameShort, e.Type, e.SubType);
  if (id < 0) {
    TUtils::ErrorDialog(dmDB->GetLastError());
    // A duplicate code can be corrected here; any other refusal (the element
    // was deleted meanwhile, the database failed) cannot, and the list reloads.
    if (id != -1) reject();
    return;
  }
  FStoredId = id;
  accept();
}
