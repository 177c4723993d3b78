#pragma once
// "Сводный отчет (параметры)": the period and the consolidating institution of
// a consolidation. On OK the caller opens the consolidation window with them.

#include "db/DBEntity.h"

#include <QDate>
#include <QDialog>

class QComboBox;
class TChoiceComboBox;
class QLineEdit;
class QPushButton;

class TfrmTotalParameters : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmTotalParameters(QWidget* parent = nullptr);

  // What OK chose: -1 for "Все учреждения" (the session's institution), or
  // the chosen institution; the first day of the chosen month of the year.
  qint64 OrganizationId() const { return FOrganizationId; }
  QDate Period() const { return FPeriod; }
  // The institutions offered after "Все учреждения", in list order.
  const TOrganizationEntityList& Organizations() const { return FOrganizations; }

  // "Выбор организации" over the offered institutions; the chosen one becomes
  // the list's choice.
  void ChooseOrganization();

  QLineEdit* edtTotalYear;
  QComboBox* cbTotalMonth;
  TChoiceComboBox* cbTotalOrganization;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void LoadOrganizations();
  void OKClick();

  TOrganizationEntityList FOrganizations;
  qint64 FOrganizationId = -1;
  QDate FPeriod;
};
