#include "app/ui/DBDialog.h"

#include "app/ui/Others.h"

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
  connect(btnDBDialogOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnDBDialogSet, &QPushButton::clicked, this, &TfrmDBDialog::ShowDBSettings);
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

void TfrmDBDialog::ShowDBSettings() {
  // The settings window opens over this dialog rather than in its place:
  // hiding a dialog would end its modal run.
  bool end = false;
  {
    TfrmOthers others(this);
    others.FOnlyDBSettings = true;
    others.exec();
    end = others.EndProgram();
  }
  if (end) accept();
}
