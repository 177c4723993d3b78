#pragma once
// The catalog window: one generic window for every reference catalog of the
// menus (the budget classification and the other small code lists). The tool
// bar and grid of every list window (AddListParts) over the catalog's
// elements; elements are added and changed in TfrmCatalogDialog.

#include "db/DBManager.h"

#include <QDialog>

class QLineEdit;
class QStandardItemModel;
class QTableView;
class TfrmCatalogDialog;

class TfrmCatalog : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCatalog(QWidget* parent = nullptr);

  // Shows the catalog of `table` (one of AdminCatalogs(): caption, code
  // length, extras, row height, code column width) modally. False, with an
  // error message, for a table that is none of them.
  static bool Execute(const QString& table, QWidget* parent = nullptr);

  // Sets the window up for one catalog of AdminCatalogs().
  void Configure(const TCatalogConfig& config);

  // The configuration calls: a plain catalog (no short names, types or
  // subtypes, sorted by code, default row height) ...
  void InitCat(const QString& catalogName, const QString& catalogCaption, int catalogCodeLength);
  // ... then its extras.
  void UseShortNames();
  void UseTypes(const QStringList& names, const QString& caption);
  void UseSubTypes(const QStringList& names, const QString& caption);
  void SetOrderFieldName(const QString& fieldName);
  QTableView* Grid() const { return FGrid; }

  // Reads the list again; the element `selectId` (or the row that was current)
  // becomes current.
  void Reload(qint64 selectId = -1);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum Column { ColCode, ColName, ColShort, ColType, ColSubType, ColumnCount };
  void Add();
  void Modify();
  void Remove();
  void Find();
  qint64 CurrentId() const;
  int CurrentRow() const;
  void ApplyColumns();

  TCatalogConfig FConfig;
  TDataRows FRows;
  QStandardItemModel* FModel;
  QTableView* FGrid;
  QLineEdit* edtSearch;
  TfrmCatalogDialog* FDialog;
  int FFixedRow = -1;  // where the search goes on from: the last row found or clicked
  int FDefaultRowHeight = 0;
  int FDefaultCodeWidth = 0;
};
