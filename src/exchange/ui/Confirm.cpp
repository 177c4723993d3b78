#include "exchange/ui/Confirm.h"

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
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("ОК"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmConfirm::InitConfirm(const QString& qForm, const QString& qText, const QString& btnText) {
  setWindowTitle(qForm);
  lblConfirm->setText(DisplayText(qText));
  btnCancel->setText(btnText);
}
