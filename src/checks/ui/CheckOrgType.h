#pragma once
// The parameters window of a check run ("Параметры контроля"): the institution
// type of the stored reports to check and the period comparisons to include.

#include "checks/CheckControl.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TfrmCheckOrgType : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCheckOrgType(QWidget* parent = nullptr);

  // Enables the radio buttons of the types in `types` (digits "1".."3", as
  // TCheckControl::OrgTypesPresent gives them) and checks the first of them.
  void SetTypesPresent(const QString& types);
  // The choices as the engine takes them; OrgType 0 until "OK" and when no
  // type is checked.
  TCheckOptions Options() const;

  // 1, 2 or 3 after "OK": the first checked of the three; 0 when none is.
  int OrgType = 0;

  QLabel* lblInfo;
  QRadioButton* rbOrgType1;  // "Казенные"
  QRadioButton* rbOrgType2;  // "Бюджетные"
  QRadioButton* rbOrgType3;  // "Автономные"
  QCheckBox* edYearStart;    // "Контроль показателей на начало года"
  QCheckBox* edYearEnd;      // "Контроль показателей на конец предыдущего года"
  QPushButton* btnOK;
  QPushButton* btnCancel;

  void accept() override;
};

// Asks the parameters of a run over the institution types `typesPresent`;
// nothing when the user cancelled or chose no type (the run does not start).
std::optional<TCheckOptions> AskCheckOptions(const QString& typesPresent, QWidget* parent);
