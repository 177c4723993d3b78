#include "dialogs/ui/SelectionDialog.h"

#include <QScreen>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

TfrmSelectionDialog::TfrmSelectionDialog(QWidget* parent)
    : TSelectionDialogBase(QStringLiteral("SDFindOrFiltr"), parent) {
  setObjectName(QStringLiteral("frmSelectionDialog"));
  grid_ = new TSelectionGrid(QStringLiteral("dbgSelection"), this);
  AttachGrid(grid_);
  ShowFilterMenuOf(grid_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(toolBar_);
  layout->addWidget(grid_->View, 1);
}

void TfrmSelectionDialog::InitSelection(TDataSource* source, const QStringList& fields, const QStringList& titles,
                                        const QStringList& conditions, const QStringList& names,
                                        const QString& caption) {
  setWindowTitle(caption);
  const TIBDataSet* ds = source ? source->DataSet : nullptr;
  const bool sameQuery = ds && grid_->Bound() && ds->SelectSQL == grid_->OrigSelect;
  const int column = sameQuery ? grid_->CurrentColumn() : 0;
  grid_->Bind(source, fields, titles);
  grid_->SetGroups(conditions, names);
  // Kept from an earlier opening, the index may point past a shorter list.
  IndexGroup = grid_->ClampGroup(IndexGroup);
  btnFilter->setVisible(conditions.size() > 1);
  if (conditions.size() == 1) ApplyWhere(0, QString());
  if (column != 0) grid_->SetCurrentColumn(column);
}

void TfrmSelectionDialog::ApplyWhere(int nWhere, const QString& sWhere) { grid_->ApplyWhere(nWhere, sWhere); }

void TfrmSelectionDialog::ApplyGroup(TSelectionGrid*, int group, const QString& extra, const fb::TParams& extraParams) {
  grid_->ApplyWhere(group, extra, extraParams);
}

void TfrmSelectionDialog::showEvent(QShowEvent* e) {
  TSelectionDialogBase::showEvent(e);
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}
