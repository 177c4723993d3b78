#pragma once
// A question box with a text and two buttons, "OK" and a second one whose
// caption the caller gives ("Отмена", "Подробнее"), staying on top.

#include <QDialog>

class QLabel;
class QPushButton;

class TfrmConfirm : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmConfirm(QWidget* parent = nullptr);
  // Caption, text ("\r" breaks lines) and the second button's caption.
  void InitConfirm(const QString& qForm, const QString& qText, const QString& btnText);

  QLabel* lblConfirm;
  QPushButton* btnOK;      // Accepted
  QPushButton* btnCancel;  // Rejected
};
