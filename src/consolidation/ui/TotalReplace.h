#pragma once
// The question before a consolidation is saved over reports the institution
// made itself (typed in, imported, or saved before consolidations were marked):
// it lists them, "Оставить" (the default) keeps them and skips those reports,
// "Заменить" replaces them with the consolidation.

#include "consolidation/TotalControl.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

class TfrmTotalReplace : public QDialog {
  Q_OBJECT
 public:
  TfrmTotalReplace(const QString& organization, const QList<TOwnReport>& reports, QWidget* parent = nullptr);

  // Asks modally; true when the user chose "Заменить".
  static bool AskReplace(const QString& organization, const QList<TOwnReport>& reports, QWidget* parent);

  QLabel* lblQuestion;
  QListWidget* lbReports;
  QPushButton* btnReplace;
  QPushButton* btnKeep;
};
