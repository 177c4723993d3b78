#pragma once
// The import log ("Информация"): the lines of an import, errors in red,
// successes in green, read-only.

#include <QDialog>
#include <QStringList>

class QPushButton;
class QTextEdit;

class TfrmLogi : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmLogi(const QStringList& lines, QWidget* parent = nullptr);
  // The colour a line is shown in: red with "Ошибка", green (0,128,0) with
  // "Успешно", black otherwise.
  static QColor LineColor(const QString& line);

  QTextEdit* RLogi;
  QPushButton* btnOk;
};
