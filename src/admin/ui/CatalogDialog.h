#pragma once
// The element dialog of the catalog window: code, name, short name, type and
// subtype of one catalog element; OK stores it through the data module.

#include "admin/ui/ListDialogBase.h"
#include "db/DBManager.h"

class QComboBox;
class QLabel;
class QLineEdit;

class TfrmCatalogDialog : public TfrmListElementDialog {
  Q_OBJECT
 public:
  explicit TfrmCatalogDialog(QWidget* parent = nullptr);

  // The extras of the catalog: short names, types and subtypes with their
  // names and captions.
  void SetupDialog(bool allowShortNames, bool allowTypes, const QStringList& typeNames, const QString& typeCaption,
                   bool allowSubTypes, const QStringList& subTypeNames, const QString& subTypeCaption);
  // A new element of `catalogName`, codes up to `codeLength` characters.
  void MakeCreateDialog(const QString& catalogName, int codeLength);
  // An existing element, its fields as stored.
  void MakeModifyDialog(const QString& catalogName, int codeLength, qint64 id, const QString& code, const QString& name,
                        const QString& nameShort, int typeIndex, int subTypeIndex);

  // The id of the element stored by the last OK (-1 before).
  qint64 StoredId() const { return FStoredId; }

 protected:
  // The data module checks the element against the catalog (lengths included).
  bool Store() override;

 private:
  TCatalogConfig FConfig;
  qint64 FStoredId = -1;
  QLineEdit* edtCatElCode;
  QLineEdit* edtCatElName;
  QLineEdit* edtCatElNameShort;
  QComboBox* cbCatElType;
  QComboBox* cbCatElSubType;
  QLabel* lblCatElType;
  QLabel* lblCatElSubType;
};
