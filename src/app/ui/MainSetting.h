#pragma once
// "Главная настройка": the institution, report set and reporting period that
// every work window starts from. The window writes the settings store on OK
// only; its caller then reloads the session from the store.

#include "db/DBEntity.h"
#include "util/ui/WorkHost.h"  // TChoiceComboBox

#include <QComboBox>
#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;


class TfrmMainSetting : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmMainSetting(QWidget* parent = nullptr);

  // Fills the boxes from the database and the session (done when the window is
  // shown): the institutions the user may work for (the user's own and its
  // direct subordinates for a login name that is an institution code, else all),
  // the report sets, the twelve months and the year. A box selects the session's
  // choice, its first item when the session has none, nothing when the
  // session's choice is not in the list.
  void FormShow();
  // Opens the selection dialog "Выбор организации" over the institutions (only
  // when there are more than one), standing on the selected one; the chosen
  // institution becomes the box's selection. Also what opening the box does.
  void ChooseOrganization();
  // "OK": a year outside 2000..3000 and a list without a selected item are
  // refused with a message, the window stays open and nothing is written.
  // Otherwise the choice is written, the remembered choices of the data entry
  // and consolidation windows are emptied and the window closes with OK.
  void OKClick();

  TChoiceComboBox* cbDefaultOrganization;
  QComboBox* cbDefaultReportSet;
  QComboBox* cbDefaultMonth;
  QLineEdit* edtDefaultYear;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  // What the boxes show, in their order (a box index is a list index); filled
  // by FormShow, emptied when the window closes.
  TOrganizationEntityList OrganizationsList;
  TCatalogEntityList ReportSetsList;

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;  // Enter moves to the next control
  void done(int result) override;

 private:
  QString FOrgCondition;  // the institutions' condition of this showing
};
