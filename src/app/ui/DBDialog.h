#pragma once
// Shown when the database cannot be opened: the reason, and a way to the
// database settings.

#include <QDialog>

class QLabel;
class QPushButton;

class TfrmDBDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDBDialog(QWidget* parent = nullptr);
  // Appends the connection error below the fixed text.
  void SetErrorText(const QString& text);
  // "Настроить": the database settings ("Разное" in its database-only form)
  // over this dialog. When the user agreed there to end the program for a new
  // path, this dialog closes too: the caller's start-up then ends in order.
  void ShowDBSettings();

  QLabel* lblDBDialog;
  QPushButton* btnDBDialogOK;
  QPushButton* btnDBDialogSet;

 private:
  QString text_;
};
