#pragma once
// The selection dialog with three grids (left, middle, right); see Selection2Dialog.h.

#include "dialogs/ui/Selection2Dialog.h"

class TfrmSelection3Dialog : public TSelectionGridsDialog {
  Q_OBJECT
 public:
  explicit TfrmSelection3Dialog(QWidget* parent = nullptr);

  QTableView* Grid3() const { return SelectionGrid(2)->View; }
  void InitSelection3(TDataSource* source, const QStringList& fields, const QStringList& titles,
                      const QStringList& conditions, const QStringList& names) {
    InitSelectionAt(2, source, fields, titles, conditions, names);
  }
  void ApplyWhere3(int nWhere, const QString& sWhere) { ApplyWhereAt(2, nWhere, sWhere); }
};
