#pragma once
// The element dialog of the catalog window: code, name, short name, type and
// subtype of one catalog element; OK stores it through the data module.

#include "db/DBManager.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;

class TfrmCatalogDialog : public QDialog {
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
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Store();

  TCatalogConfig FConfig;
  qint64 FId = -1;
  qint64 FStoredId = -1;
  QLineEdit* edtCatElCode;
  QLineEdit* edtCatElName;
  QLineEdit* edtCatElNameShort;
  QComboBox* cbCatElType;
  QComboBox* cbCatElSubType;
  QLabel* lblCatElNameShort;
  QLabel* lblCatElType;
  QLabel* lblCatElSubType;
};
