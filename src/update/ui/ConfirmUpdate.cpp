#include "update/ui/ConfirmUpdate.h"

#include "core/Session.h"
#include "update/UpdInst.h"
#include "util/Utils.h"
#include "util/ui/UiHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmConfirmUpdate::TfrmConfirmUpdate(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmConfirmUpdate"));
  setWindowTitle(QStringLiteral("Вопрос"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);

  auto* top = new QWidget(this);
  top->setAutoFillBackground(true);
  QPalette pal = top->palette();
  pal.setColor(QPalette::Window, Qt::white);
  top->setPalette(pal);
  lblConfirmUpdate = new QLabel(top);
  lblConfirmUpdate->setObjectName(QStringLiteral("lblConfirmUpdate"));
  lblConfirmUpdate->setWordWrap(true);
  lblConfirmUpdate->setMinimumWidth(320);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(16, 16, 16, 16);
  topLayout->addWidget(lblConfirmUpdate);

  edFullDistrib = new QCheckBox(QStringLiteral("Загрузка полного дострибутива"), this);
  edFullDistrib->setObjectName(QStringLiteral("edFullDistrib"));
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnWhatsnew = new QPushButton(QStringLiteral("Что нового"), this);
  btnWhatsnew->setObjectName(QStringLiteral("btnWhatsnew"));
  btnWhatsnew->setAutoDefault(false);
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setAutoDefault(false);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);  // Esc rejects too
  connect(btnWhatsnew, &QPushButton::clicked, this, &TfrmConfirmUpdate::WhatsnewClick);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(edFullDistrib);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnWhatsnew);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(top);
  auto* bottom = new QWidget(this);
  auto* bl = new QVBoxLayout(bottom);
  bl->setContentsMargins(8, 0, 8, 0);
  bl->addLayout(buttons);
  layout->addWidget(bottom);
  setFont(QApplication::font("QMessageBox"));
}

void TfrmConfirmUpdate::WhatsnewClick() {
  QString base = Session ? Session->ServerHost : QString();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  if (base.isEmpty() || !TUtils::OpenFileWithShell(base + QStringLiteral("/update/whatsnew.htm")))
    TUtils::ErrorDialog(QStringLiteral("Ошибка просмотра файла"), QStringLiteral("Ошибка"));
}

void InstallConfirmUpdateWindow() {
  ConfirmUpdateHandler() = [](const QString& text, bool offerFull, bool* full) {
    TfrmConfirmUpdate form(QApplication::activeWindow());
    form.lblConfirmUpdate->setText(DisplayText(text));
    form.edFullDistrib->setVisible(offerFull);
    form.edFullDistrib->setChecked(false);
    const bool ok = form.exec() == QDialog::Accepted;
    *full = offerFull && form.edFullDistrib->isChecked();
    return ok;
  };
}
