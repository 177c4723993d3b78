#pragma once
// "Реквизиты учреждения": edits the stored requisites of an institution and, on
// request, writes them into the headers of the session's period that are not
// accepted yet. The main window shows it modally:
//
//   TfrmRekvSetting w(parent);
//   w.exec();

#include "db/DBEntity.h"
#include "db/FieldRecord.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class TNoDropDownBox;
struct TRekvField;

class TfrmRekvSetting : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmRekvSetting(QWidget* parent = nullptr);

  // The requisites of the current institution from the database into the fields.
  void LoadRekv();
  // Stores the fields when they differ from what was loaded and asks whether to
  // update the period's reports. False (with the error shown) when storing
  // failed: the edit then still counts as unsaved.
  bool SaveRekv();
  // True when a field differs from the requisites as loaded or last saved.
  bool Modified() const;

  qint64 OrganizationId() const { return FOrganizationId; }

  TNoDropDownBox* cbDefaultOrganization = nullptr;
  QLabel* lblMessage = nullptr;  // why the fields are disabled, or why a text was refused
  QPushButton* btnOK = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QString Condition() const;
  void ShowInstitutions();
  void OrganizationChanged(int index);
  void ChooseOrganization();
  // Selects the list's institution `index` (-1: none) without the change handling.
  void SelectQuietly(int index);
  // Enables the fields for an institution, or disables them with the reason.
  void SetEditable(bool editable, const QString& reason);
  TRekvArray FieldsToRekv() const;
  void Refused(const QString& text);

  TOrganizationEntityList OrganizationsList;
  TRekvArray FRekv;
  qint64 FOrganizationId = -1;
  QList<QPair<const TRekvField*, QLineEdit*>> fields_;
};
