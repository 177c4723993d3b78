#pragma once
// Shown when the database cannot be opened: the reason, and a way to the
// database settings.

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

class TfrmDBDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDBDialog(QWidget* parent = nullptr);
  // Appends the connection error below the fixed text.
  void SetErrorText(const QString& text);

  QLabel* lblDBDialog;
  QPushButton* btnDBDialogOK;
  QPushButton* btnDBDialogSet;

  // Opens the database settings; "Настроить" is shown only when it is set.
  static inline std::function<void(QWidget*)> ShowDBSettings;

 private:
  QString text_;
};
