#include "dialogs/ui/KRDocDialog.h"

#include "db/DBManager.h"
#include "util/ui/ButtonRow.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

TfrmKRDocDialog::TfrmKRDocDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmKRDocDialog"));
  setWindowTitle(QStringLiteral("Документ-основание"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  cbDocType = new QComboBox(this);
  cbDocType->setObjectName(QStringLiteral("cbDocType"));
  edtDocNum = new QLineEdit(this);
  edtDocNum->setObjectName(QStringLiteral("edtDocNum"));
  edtDocNum->setMaxLength(9);
  edtDocNum->setAlignment(Qt::AlignCenter);
  edtDocNum->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), edtDocNum));
  dtpDocDate = new QDateEdit(this);
  dtpDocDate->setObjectName(QStringLiteral("dtpDocDate"));
  dtpDocDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  dtpDocDate->setCalendarPopup(true);
  // The lowest date stands for "no date" and shows blank.
  dtpDocDate->setMinimumDate(EmptyDate());
  dtpDocDate->setSpecialValueText(QStringLiteral(" "));
  dtpDocDate->installEventFilter(this);

  const TOkCancelButtons okCancel = MakeOkCancelButtons(this);
  btnOK = okCancel.OK;
  btnCancel = okCancel.Cancel;
  btnClear = new QPushButton(QStringLiteral("Очистка"), this);
  btnClear->setObjectName(QStringLiteral("btnClear"));
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnClear, &QPushButton::clicked, this, &TfrmKRDocDialog::Clear);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Тип"), cbDocType);
  form->addRow(QStringLiteral("Номер"), edtDocNum);
  form->addRow(QStringLiteral("Дата"), dtpDocDate);
  QHBoxLayout* buttons = OkCancelRow(okCancel);
  buttons->insertWidget(0, btnClear);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  cbDocType->setMinimumWidth(260);

  if (dmDB) {
    TDataRows rows;
    dmDB->Catalog_GetAll(QStringLiteral("KRDOCTYPE"), QStringLiteral("CatElCode"), QStringLiteral("1=1"), &rows);
    KRDocTypeList.Load(rows);
  }
  for (const TCatalogEntity& e : KRDocTypeList.List()) cbDocType->addItem(e.CatElName);
  Clear();
}

void TfrmKRDocDialog::Clear() {
  cbDocType->setCurrentIndex(-1);
  edtDocNum->clear();
  dtpDocDate->setDate(EmptyDate());
}

void TfrmKRDocDialog::SetValues(qint64 docType, int docNum, const QDate& docDate, bool empty) {
  if (empty) {
    Clear();
    return;
  }
  cbDocType->setCurrentIndex(int(KRDocTypeList.GetItemIndexById(docType)));
  edtDocNum->setText(QString::number(docNum));
  dtpDocDate->setDate(docDate.isValid() && docDate > EmptyDate() ? docDate : EmptyDate());
}

void TfrmKRDocDialog::GetValues(qint64& docType, int& docNum, QDate& docDate, bool& empty) const {
  const int i = cbDocType->currentIndex();
  if (i < 0 || i >= KRDocTypeList.List().size()) {
    empty = true;
    return;
  }
  empty = false;
  docType = KRDocTypeList.List()[i].Id;
  bool ok = false;
  docNum = edtDocNum->text().trimmed().toInt(&ok);
  if (!ok) docNum = 0;
  docDate = dtpDocDate->date() > EmptyDate() ? dtpDocDate->date() : QDate();
}

bool TfrmKRDocDialog::eventFilter(QObject* watched, QEvent* e) {
  // Entering the date selects its text, so typing replaces it.
  if (watched == dtpDocDate && e->type() == QEvent::FocusIn) QTimer::singleShot(0, dtpDocDate, &QDateEdit::selectAll);
  return QDialog::eventFilter(watched, e);
}
