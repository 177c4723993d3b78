#include "update/ui/ServerLogin.h"

#include "util/ui/ButtonRow.h"
#include "util/ui/UiHooks.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmServerLogin::TfrmServerLogin(const TCredentialRequest& request, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmServerLogin"));
  setWindowTitle(request.Proxy ? QStringLiteral("Авторизация на прокси-сервере")
                               : QStringLiteral("Авторизация на сервере обмена"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  lblServer = new QLabel(this);
  lblServer->setObjectName(QStringLiteral("lblServer"));
  lblServer->setText((request.Proxy ? QStringLiteral("Прокси-сервер требует авторизации: ")
                                    : QStringLiteral("Сервер обмена требует авторизации: ")) +
                     request.Server);
  lblServer->setWordWrap(true);
  lblMessage = new QLabel(DisplayText(request.Message), this);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  lblMessage->setWordWrap(true);
  lblMessage->setStyleSheet(QStringLiteral("color: #a00000;"));
  lblMessage->setVisible(!request.Message.isEmpty());

  edtUser = new QLineEdit(request.User, this);
  edtUser->setObjectName(QStringLiteral("edtUser"));
  edtUser->setMaxLength(255);
  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setEchoMode(QLineEdit::Password);
  edtPassword->setMaxLength(255);

  const TOkCancelButtons okCancel = MakeOkCancelButtons(this);
  btnOK = okCancel.OK;
  btnCancel = okCancel.Cancel;
  connect(btnOK, &QPushButton::clicked, this, &TfrmServerLogin::OKClick);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(request.Proxy ? QStringLiteral("Пользователь:") : QStringLiteral("Код учреждения:"), this),
                  0, 0);
  grid->addWidget(edtUser, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Пароль:"), this), 1, 0);
  grid->addWidget(edtPassword, 1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblServer);
  layout->addWidget(lblMessage);
  layout->addLayout(grid);
  layout->addLayout(OkCancelRow(okCancel));
  (request.User.isEmpty() ? edtUser : edtPassword)->setFocus();
  setMinimumWidth(380);
}

// An empty name or password is not sent: the server would only refuse it and
// count the attempt against the account.
void TfrmServerLogin::OKClick() {
  if (edtUser->text().trimmed().isEmpty()) {
    edtUser->setFocus();
    lblMessage->setText(QStringLiteral("Введите имя пользователя"));
    lblMessage->setVisible(true);
    return;
  }
  if (edtPassword->text().isEmpty()) {
    edtPassword->setFocus();
    lblMessage->setText(QStringLiteral("Введите пароль"));
    lblMessage->setVisible(true);
    return;
  }
  accept();
}

void InstallServerLoginPrompt() {
  CredentialPrompt() = [](const TCredentialRequest& request, QString* user, QString* password) {
    TfrmServerLogin dialog(request, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return false;
    *user = dialog.edtUser->text().trimmed();
    *password = dialog.edtPassword->text();
    return true;
  };
}
