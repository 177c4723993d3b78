#pragma once
// The window that asks for the exchange server's (or the proxy's) user name and
// password when a request needs them. The HTTP client asks through its
// credentials prompt hook; InstallServerLoginPrompt points that hook here.

#include "update/HTTPManager.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmServerLogin : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmServerLogin(const TCredentialRequest& request, QWidget* parent = nullptr);
  QLabel* lblServer;
  QLabel* lblMessage;
  QLineEdit* edtUser;
  QLineEdit* edtPassword;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  void OKClick();
};

// Shows the window for every credentials request of the HTTP client.
void InstallServerLoginPrompt();
