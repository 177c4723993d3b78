#include "exchange/ui/Confirm.h"

#include "util/ui/ButtonRow.h"
#include "util/ui/UiHooks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmConfirm::TfrmConfirm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmConfirm"));
  setWindowTitle(QStringLiteral("Вопрос"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setFont(QApplication::font("QMessageBox"));
  auto* root = new QVBoxLayout(this);
  lblConfirm = new QLabel(this);
  lblConfirm->setObjectName(QStringLiteral("lblConfirm"));
  lblConfirm->setWordWrap(true);
  lblConfirm->setTextInteractionFlags(Qt::TextSelectableByMouse);
  root->addWidget(lblConfirm, 1);
  const TOkCancelButtons okCancel = MakeOkCancelButtons(this);
  btnOK = okCancel.OK;
  btnCancel = okCancel.Cancel;
  root->addLayout(OkCancelRow(okCancel));
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmConfirm::InitConfirm(const QString& qForm, const QString& qText, const QString& btnText) {
  setWindowTitle(qForm);
  lblConfirm->setText(DisplayText(qText));
  btnCancel->setText(btnText);
}
