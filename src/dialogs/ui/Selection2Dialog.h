#pragma once
// The selection dialogs with two and three grids side by side (separated by
// splitters). Each grid has its own filter groups; searching and filtering act
// on the grid entered last (LastGrid), whose filter menu "Фильтр" then shows.
// Created once and reused; both keep the search mode under "SD2FindOrFiltr".
// Callers set the window caption themselves.

#include "dialogs/ui/SelectionGrid.h"

#include <QVector>

class QSplitter;

class TSelectionGridsDialog : public TSelectionDialogBase {
  Q_OBJECT
 public:
  QSplitter* Splitter;

  QTableView* Grid1() const { return grids_[0]->View; }
  QTableView* Grid2() const { return grids_[1]->View; }
  // The grid entered last (the first grid until another is entered).
  QTableView* LastGrid() const { return grids_[last_]->View; }
  int LastGridIndex() const { return last_; }  // 0-based
  TSelectionGrid* SelectionGrid(int index) const { return grids_.value(index); }
  TSelectionGrid* TargetGrid() const override { return grids_[last_]; }

  // As the one-grid InitSelection for grid 1 or 2, without the caption and
  // without keeping the current column. Each grid needs at least one condition;
  // a grid with exactly one gets it applied at once.
  void InitSelection1(TDataSource* source, const QStringList& fields, const QStringList& titles,
                      const QStringList& conditions, const QStringList& names) {
    InitSelectionAt(0, source, fields, titles, conditions, names);
  }
  void InitSelection2(TDataSource* source, const QStringList& fields, const QStringList& titles,
                      const QStringList& conditions, const QStringList& names) {
    InitSelectionAt(1, source, fields, titles, conditions, names);
  }
  // Applies group nWhere (kept inside the grid's conditions) followed by sWhere;
  // a negative group does nothing.
  void ApplyWhere1(int nWhere, const QString& sWhere) { ApplyWhereAt(0, nWhere, sWhere); }
  void ApplyWhere2(int nWhere, const QString& sWhere) { ApplyWhereAt(1, nWhere, sWhere); }

  // What entering grid `index` does (also when the user clicks into it): it
  // becomes LastGrid, its filter menu becomes the menu of "Фильтр" and
  // IndexGroup its checked item (0 when none).
  void EnterGrid(int index);

 protected:
  // `raiseDataChange`: entering a grid also announces its data set's current
  // record (CursorMoved), so that a caller that ties one grid's query to
  // another grid's current row can refresh it.
  TSelectionGridsDialog(int gridCount, bool raiseDataChange, QWidget* parent);
  void InitSelectionAt(int index, TDataSource* source, const QStringList& fields, const QStringList& titles,
                       const QStringList& conditions, const QStringList& names);
  void ApplyWhereAt(int index, int nWhere, const QString& sWhere, const fb::TParams& extraParams = {});
  void ApplyGroup(TSelectionGrid* grid, int group, const QString& extra, const fb::TParams& extraParams) override;

 private:
  QVector<TSelectionGrid*> grids_;
  int last_ = 0;
  bool raiseDataChange_;
};

class TfrmSelection2Dialog : public TSelectionGridsDialog {
  Q_OBJECT
 public:
  explicit TfrmSelection2Dialog(QWidget* parent = nullptr);
};
