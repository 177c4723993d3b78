#include "dialogs/ui/Selection2Dialog.h"

#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

TSelectionGridsDialog::TSelectionGridsDialog(int gridCount, bool raiseDataChange, QWidget* parent)
    : TSelectionDialogBase(QStringLiteral("SD2FindOrFiltr"), parent), raiseDataChange_(raiseDataChange) {
  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->setChildrenCollapsible(false);
  for (int i = 0; i < gridCount; ++i) {
    auto* g = new TSelectionGrid(QStringLiteral("dbgSelection%1").arg(i + 1), this);
    grids_ << g;
    Splitter->addWidget(g->View);
    AttachGrid(g);
    connect(g, &TSelectionGrid::Entered, this, [this, i] { EnterGrid(i); });
  }
  ShowFilterMenuOf(grids_[0]);
  btnFilter->setVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(toolBar_);
  layout->addWidget(Splitter, 1);
  resize(900, 480);
}

void TSelectionGridsDialog::EnterGrid(int index) {
  if (index < 0 || index >= grids_.size()) return;
  last_ = index;
  TSelectionGrid* g = grids_[index];
  ShowFilterMenuOf(g);
  IndexGroup = qMax(g->CheckedGroup(), 0);
  if (raiseDataChange_ && g->Bound()) Q_EMIT g->DataSet()->CursorMoved(g->DataSet()->RecNo());
}

void TSelectionGridsDialog::InitSelectionAt(int index, TDataSource* source, const QStringList& fields,
                                            const QStringList& titles, const QStringList& conditions,
                                            const QStringList& names) {
  TSelectionGrid* g = grids_[index];
  g->Bind(source, fields, titles);
  g->SetGroups(conditions, names);
  bool anyGroups = false;
  for (const TSelectionGrid* each : grids_) anyGroups = anyGroups || each->FWhereConds.size() > 1;
  btnFilter->setVisible(anyGroups);
  if (conditions.size() == 1) ApplyWhereAt(index, 0, QString());
}

void TSelectionGridsDialog::ApplyWhereAt(int index, int nWhere, const QString& sWhere, const fb::TParams& extraParams) {
  if (nWhere < 0) return;
  grids_[index]->ApplyWhere(nWhere, sWhere, extraParams);
}

void TSelectionGridsDialog::ApplyGroup(TSelectionGrid* grid, int group, const QString& extra,
                                       const fb::TParams& extraParams) {
  ApplyWhereAt(int(grids_.indexOf(grid)), group, extra, extraParams);
}

TfrmSelection2Dialog::TfrmSelection2Dialog(QWidget* parent) : TSelectionGridsDialog(2, false, parent) {
  setObjectName(QStringLiteral("frmSelection2Dialog"));
}
