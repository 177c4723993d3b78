#pragma once
// The one-grid selection dialog: shows a caller's query in a read-only grid,
// narrows it by predefined filter groups and by a typed text, and returns the
// chosen record as the current record of the caller's data source. Created once
// and reused; the search mode is kept under "SDFindOrFiltr".
//
//   dlg.InitSelection(src, {"CATELCODE", "CATELNAME"}, {"Код", "Наименование"},
//                     {"1=1", "CATELTYPE = 1"}, {"Все", "Доходы"}, "Выбор КОСГУ");
//   if (dlg.exec() == QDialog::Accepted) id = src->DataSet->FieldValue("ID");

#include "dialogs/ui/SelectionGrid.h"

class TfrmSelectionDialog : public TSelectionDialogBase {
  Q_OBJECT
 public:
  explicit TfrmSelectionDialog(QWidget* parent = nullptr);

  QTableView* Grid() const { return grid_->View; }
  TSelectionGrid* SelectionGrid() const { return grid_; }
  TSelectionGrid* TargetGrid() const override { return grid_; }

  // Binds the grid to `source` (whose query text holds "/*FILTER*/"), with the
  // given fields as columns titled `titles` (an empty title hides a column),
  // the filter groups `conditions` named `names` (at most six shown), and the
  // window caption. The "Фильтр" button shows only with more than one
  // condition; a single condition is applied at once. Reopening with the same
  // query text as last time keeps the current column, otherwise the first
  // column is current. IndexGroup is kept, brought inside the new conditions.
  void InitSelection(TDataSource* source, const QStringList& fields, const QStringList& titles,
                     const QStringList& conditions, const QStringList& names, const QString& caption);
  // Applies filter group `nWhere` (kept inside the list of conditions) followed
  // by the extra condition `sWhere`; with no conditions, `sWhere` alone.
  void ApplyWhere(int nWhere, const QString& sWhere);

 protected:
  void ApplyGroup(TSelectionGrid* grid, int group, const QString& extra, const fb::TParams& extraParams) override;
  void showEvent(QShowEvent* e) override;  // opens in the middle of the screen

 private:
  TSelectionGrid* grid_;
};
