#include "app/ui/DBDialog.h"

#include "util/ui/UiHooks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmDBDialog::TfrmDBDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmDBDialog"));
  setWindowTitle(QStringLiteral("Ошибка подключения к базе данных"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  text_ = QStringLiteral("\r\nНевозможно подключиться к базе данных!");
  lblDBDialog = new QLabel(DisplayText(text_), this);
  lblDBDialog->setObjectName(QStringLiteral("lblDBDialog"));
  lblDBDialog->setWordWrap(true);
  lblDBDialog->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btnDBDialogOK = new QPushButton(QStringLiteral("Завершить"), this);
  btnDBDialogOK->setObjectName(QStringLiteral("btnDBDialogOK"));
  btnDBDialogSet = new QPushButton(QStringLiteral("Настроить"), this);
  btnDBDialogSet->setObjectName(QStringLiteral("btnDBDialogSet"));
  btnDBDialogSet->setVisible(bool(ShowDBSettings));
  connect(btnDBDialogOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnDBDialogSet, &QPushButton::clicked, this, [this] {
    hide();
    if (ShowDBSettings) ShowDBSettings(parentWidget());
    show();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnDBDialogSet);
  buttons->addWidget(btnDBDialogOK);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblDBDialog);
  layout->addLayout(buttons);
  setMinimumWidth(440);
}

void TfrmDBDialog::SetErrorText(const QString& text) {
  text_ += QStringLiteral("\r\n\r\n") + text;
  lblDBDialog->setText(DisplayText(text_));
}
