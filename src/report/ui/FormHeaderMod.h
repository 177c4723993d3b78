#pragma once
// The report header dialog ("Изменение заголовка отчета"): moves a stored
// report to another institution, institution type, financing type or period.

#include "db/DBEntity.h"

#include <QDate>
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class TNoDropDownBox;

// The stored report the dialog changes (the report management window's current row).
struct TFormHeaderRow {
  qint64 HeadId = -1;
  qint64 ReportId = -1;
  QString ReportName;
  qint64 OrgId = -1;
  int OrgType = 0;
  qint64 FinId = -1;
  QDate Period;
};

class TfrmFormHeaderMod : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmFormHeaderMod(const TFormHeaderRow& row, QWidget* parent = nullptr);

  // "OK": stores the header with the chosen values and closes with OK; an
  // existing combination or a period with another report version is refused
  // with a message and the dialog stays open. True when stored.
  bool Confirm();
  // The drop-down of cbOrganization: the selection dialog of the institutions.
  void ChooseOrganization();

  QComboBox* cbReport;
  TNoDropDownBox* cbOrganization;
  QComboBox* cbOrgType;
  QComboBox* cbFin;
  QComboBox* cbMonth;
  QLineEdit* edtYear;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  QString OrgCondition() const;

  TFormHeaderRow row_;
  TOrganizationEntityList OrganizationsList;
};
