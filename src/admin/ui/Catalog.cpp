/*
 * Shows one reference catalog in a modal grid and runs its add, change, remove and search
 * commands. Execute looks up the catalog's configuration, and Configure applies it through InitCat
 * and then the extras; each extra re-runs ApplyColumns to hide the short-name, type and subtype
 * columns the catalog does not use. Rows are read only when the window is shown. Reload copies the
 * rows from dmDB into FRows, rebuilds FModel with the element id stored in every cell, and
 * restores the selection. Add and Modify drive the shared TfrmCatalogDialog and then reload with
 * the stored element selected, while FFixedRow tells Find where to go on from.
 */
#include "admin/ui/Catalog.h"
#include "admin/ui/GridKeys.h"

#include "admin/ui/CatalogDialog.h"
#include "admin/ui/ListDialogBase.h"
#include "util/Utils.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Every cell keeps its element's id under this role, so CurrentId can read the id from column 0 of
// the current row whatever text the row shows.
constexpr int kIdRole = Qt::UserRole + 1;

}  // namespace

TfrmCatalog::TfrmCatalog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmCatalog"));
  resize(760, 520);
  auto* layout = new QVBoxLayout(this);
  // The model has exactly ColumnCount columns in Column order; the header labels here and the cols
  // array in Reload must list the columns in that same order.
  FModel = new QStandardItemModel(0, ColumnCount, this);
  FModel->setHorizontalHeaderLabels({QStringLiteral("Код"), QStringLiteral("Наименование"),
                                     QStringLiteral("Краткое наименование"), QStringLiteral("Тип"),
                                     QStringLiteral("Подтип")});
  // Close accepts the dialog; Execute shows the window whatever way it is closed.
  const TListParts parts = AddListParts(this, layout, QStringLiteral("dbgCatalog"), FModel,
                                        {[this] { Add(); }, [this] { Remove(); }, [this] { Modify(); },
                                         [this] { Find(); }, [this] { accept(); }});
  edtSearch = parts.Search;
  FGrid = parts.Grid;
  FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Only the name column stretches; FitColumns skips stretched sections, so it sizes every other
  // shown column.
  FGrid->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);

  // One element dialog serves every add and change; SetupDialog is called before each use because
  // the catalog's extras may differ.
  FDialog = new TfrmCatalogDialog(this);

  // A click pins the search, so the next Find goes on after the clicked row.
  connect(FGrid, &QTableView::clicked, this, [this](const QModelIndex& index) { FFixedRow = index.row(); });
  // Taken before any Configure, so InitCat can restore them when a catalog with its own row height
  // or code width is replaced by one without.
  FDefaultRowHeight = FGrid->verticalHeader()->defaultSectionSize();
  FDefaultCodeWidth = FGrid->horizontalHeader()->defaultSectionSize();
}

// Returns false only for a table with no configuration; otherwise true once the window has been
// closed.
bool TfrmCatalog::Execute(const QString& table, QWidget* parent) {
  const TCatalogConfig* config = FindAdminCatalog(table);
  if (!config) {
    TUtils::ErrorDialog(QStringLiteral("Неизвестный справочник: ") + table);
    return false;
  }
  // A fresh window lives on the stack for each call and is destroyed after exec returns.
  TfrmCatalog window(parent);
  window.Configure(*config);
  window.exec();
  return true;
}

void TfrmCatalog::Configure(const TCatalogConfig& config) {
  // InitCat must run first: it resets FConfig to defaults, which would wipe any extra set before
  // it.
  InitCat(config.Table, config.Caption, config.CodeLength);
  if (config.ShortNames) UseShortNames();
  if (!config.Types.isEmpty()) UseTypes(config.Types, config.TypesName);
  if (!config.SubTypes.isEmpty()) UseSubTypes(config.SubTypes, config.SubTypesName);
  // Set even when the configured field is empty, which then replaces whatever order field was set
  // before.
  SetOrderFieldName(config.OrderField);
  // A zero or negative value keeps the default height that InitCat restored.
  if (config.RowHeight > 0) FGrid->verticalHeader()->setDefaultSectionSize(config.RowHeight);
  if (config.CodeColumnWidth > 0) FGrid->setColumnWidth(ColCode, config.CodeColumnWidth);
}

void TfrmCatalog::InitCat(const QString& catalogName, const QString& catalogCaption, int catalogCodeLength) {
  // Starts from a default configuration so short names, types or subtypes of an earlier catalog do
  // not linger.
  FConfig = TCatalogConfig();
  FConfig.Table = catalogName.toUpper();
  FConfig.Caption = catalogCaption;
  FConfig.CodeLength = catalogCodeLength;
  setWindowTitle(QStringLiteral("Справочник :: ") + catalogCaption);
  FRows = TDataRows();
  // Old rows are dropped; new ones are read by Reload when the window is shown.
  FModel->setRowCount(0);
  FGrid->verticalHeader()->setDefaultSectionSize(FDefaultRowHeight);
  FGrid->setColumnWidth(ColCode, FDefaultCodeWidth);
  FGrid->setShowGrid(true);
  ApplyColumns();
  // On the emptied model index(0, ColName) is invalid, so no row stays current and the first
  // Reload starts at the top.
  FGrid->setCurrentIndex(FModel->index(0, ColName));
}

void TfrmCatalog::UseShortNames() {
  FConfig.ShortNames = true;
  ApplyColumns();
}

void TfrmCatalog::UseTypes(const QStringList& names, const QString& caption) {
  FConfig.Types = names;
  FConfig.TypesName = caption;
  // The type column's header takes the catalog's own caption in place of the default one.
  FModel->setHeaderData(ColType, Qt::Horizontal, caption);
  ApplyColumns();
}

void TfrmCatalog::UseSubTypes(const QStringList& names, const QString& caption) {
  FConfig.SubTypes = names;
  FConfig.SubTypesName = caption;
  FModel->setHeaderData(ColSubType, Qt::Horizontal, caption);
  ApplyColumns();
}

void TfrmCatalog::SetOrderFieldName(const QString& fieldName) { FConfig.OrderField = fieldName; }

// Code and name are always shown; the other three columns follow FConfig, which each Use… call has
// just changed.
void TfrmCatalog::ApplyColumns() {
  FGrid->setColumnHidden(ColShort, !FConfig.ShortNames);
  FGrid->setColumnHidden(ColType, FConfig.Types.isEmpty());
  FGrid->setColumnHidden(ColSubType, FConfig.SubTypes.isEmpty());
}

void TfrmCatalog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Resets the search box to its idle colour, as for a search that found something.
  MarkSearchBox(edtSearch, true, palette(), QPalette::Window);
  // A search after the window opens starts from the top.
  FFixedRow = -1;
  Reload();
  FGrid->setFocus();
}

void TfrmCatalog::Reload(qint64 selectId) {
  // The current row and column are remembered so the cursor lands on the same place after the rows
  // are rebuilt.
  const int oldRow = CurrentRow();
  int column = FGrid->currentIndex().isValid() ? FGrid->currentIndex().column() : int(ColName);
  // A column hidden by the new configuration cannot hold the cursor, so the name column takes its
  // place.
  if (FGrid->isColumnHidden(column)) column = ColName;
  TDataRows rows;
  // When reading fails, the error is shown and the empty result still replaces the rows, so the
  // grid is cleared.
  if (!dmDB->Catalog_GetWindowRows(FConfig, &rows)) TUtils::ErrorDialog(dmDB->GetLastError());
  FRows = rows;
  FModel->setRowCount(0);
  const int id = FRows.ColumnIndex(QStringLiteral("ID"));
  const int cols[ColumnCount] = {FRows.ColumnIndex(QStringLiteral("CATELCODE")), FRows.ColumnIndex(QStringLiteral("CATELNAME")),
                                 FRows.ColumnIndex(QStringLiteral("CATELNAMESHORT")),
                                 FRows.ColumnIndex(QStringLiteral("CATELTYPESTR")),
                                 FRows.ColumnIndex(QStringLiteral("CATELSUBTYPESTR"))};
  int selectRow = -1;
  for (int r = 0; r < FRows.Rows.size(); ++r) {
    QList<QStandardItem*> items;
    for (int c = 0; c < ColumnCount; ++c) {
      auto* item = new QStandardItem(TIBDataSet::DisplayText(FRows.Value(r, cols[c])));
      // Every cell of the row carries the id, so whichever cell is current still gives CurrentId
      // the right element.
      item->setData(FRows.Value(r, id).toLongLong(), kIdRole);
      items << item;
    }
    FModel->appendRow(items);
    // With a selectId, the row holding that element is picked; if the id appears more than once,
    // the last such row is picked.
    if (selectId >= 0 && FRows.Value(r, id).toLongLong() == selectId) selectRow = r;
  }
  // Without a match the old row is kept inside the new range, e.g. old row 7 with 5 rows left
  // gives row 4; no old row gives 0; an empty list gives qMin(0, -1) = -1, so nothing is selected.
  if (selectRow < 0) selectRow = qMin(qMax(oldRow, 0), FModel->rowCount() - 1);
  if (selectRow >= 0) FGrid->setCurrentIndex(FModel->index(selectRow, column));
  // Visibility is applied again before FitColumns, which skips hidden columns.
  ApplyColumns();
  FitColumns(FGrid);
}

int TfrmCatalog::CurrentRow() const {
  const QModelIndex index = FGrid->currentIndex();
  return index.isValid() ? index.row() : -1;
}

qint64 TfrmCatalog::CurrentId() const {
  const int row = CurrentRow();
  // -1 when there is no current row; otherwise the id saved under kIdRole in the row's code cell.
  return row < 0 ? -1 : FModel->item(row, 0)->data(kIdRole).toLongLong();
}

void TfrmCatalog::Add() {
  // The search is pinned to the row that was current before the add.
  FFixedRow = CurrentRow();
  FDialog->SetupDialog(FConfig.ShortNames, !FConfig.Types.isEmpty(), FConfig.Types, FConfig.TypesName,
                       !FConfig.SubTypes.isEmpty(), FConfig.SubTypes, FConfig.SubTypesName);
  FDialog->MakeCreateDialog(FConfig.Table, FConfig.CodeLength);
  FDialog->exec();
  // StoredId stays -1 when the dialog is cancelled, and Reload then keeps the old row current.
  Reload(FDialog->StoredId());
}

void TfrmCatalog::Modify() {
  const int row = CurrentRow();
  // Does nothing on an empty grid or when no row is current.
  if (FModel->rowCount() == 0 || row < 0) return;
  FFixedRow = row;
  const qint64 id = CurrentId();
  // The stored values of the row, not the texts shown: the type as its index.
  int source = -1;
  const int idCol = FRows.ColumnIndex(QStringLiteral("ID"));
  // Finds the element's row in FRows by id, because the model holds only display text; the last
  // row with that id wins.
  for (int r = 0; r < FRows.Rows.size(); ++r)
    if (FRows.Value(r, idCol).toLongLong() == id) source = r;
  const auto value = [&](const char* column) { return FRows.Value(source, FRows.ColumnIndex(QLatin1String(column))); };
  const auto index = [&](const char* column) {
    const QVariant v = value(column);
    // A null or invalid type or subtype becomes -1, so the dialog shows no item selected.
    return v.isNull() || !v.isValid() ? -1 : v.toInt();
  };
  FDialog->SetupDialog(FConfig.ShortNames, !FConfig.Types.isEmpty(), FConfig.Types, FConfig.TypesName,
                       !FConfig.SubTypes.isEmpty(), FConfig.SubTypes, FConfig.SubTypesName);
  FDialog->MakeModifyDialog(FConfig.Table, FConfig.CodeLength, id, value("CATELCODE").toString(),
                            value("CATELNAME").toString(), value("CATELNAMESHORT").toString(), index("CATELTYPE"),
                            index("CATELSUBTYPE"));
  FDialog->exec();
  // Reloading with the id keeps the edited element current even if its position in the sorted list
  // changes.
  Reload(id);
}

void TfrmCatalog::Remove() {
  if (FModel->rowCount() == 0 || CurrentRow() < 0) return;
  // Removes at once, without asking; a negative result shows the database's last error, and the
  // list is reloaded either way.
  if (dmDB->Catalog_Rem(FConfig.Table, CurrentId()) < 0) TUtils::ErrorDialog(dmDB->GetLastError());
  Reload();
}

void TfrmCatalog::Find() {
  const int count = FModel->rowCount();
  const int current = CurrentRow();
  const int column = FGrid->currentIndex().isValid() ? FGrid->currentIndex().column() : int(ColName);
  // On from the row found (or clicked) last; from the current row when the
  // cursor was moved since; from the top at first.
  int start = 0, steps = count;
  // Worked case with 10 rows: after a hit on row 3 with the cursor still there, the search starts
  // at 4 and makes 9 steps (4..9, then 0..2), so row 3 is not found again. Once the cursor has
  // moved, the search starts at the current row itself and makes 10 steps.
  if (FFixedRow >= 0 && FFixedRow == current) {
    start = current + 1;
    steps = count - 1;
  } else if (FFixedRow >= 0 && current >= 0) {
    start = current;
  }
  const int found = NextMatchingRow(FModel, column, edtSearch->text(), start, steps);
  if (found >= 0) {
    FGrid->setCurrentIndex(FModel->index(found, column));
    FFixedRow = found;
  }
  // The box turns the highlight colour when nothing matched.
  MarkSearchBox(edtSearch, found >= 0, palette(), QPalette::Window);
  FGrid->setFocus();
}

bool TfrmCatalog::eventFilter(QObject* watched, QEvent* event) {
  // AddListParts installed this window as the grid's filter; Enter, Insert and Delete without
  // modifiers run the commands and are not passed on to the grid.
  if (watched == FGrid && RunGridCommand(event, [this] { Add(); }, [this] { Modify(); }, [this] { Remove(); }))
    return true;
  return QDialog::eventFilter(watched, event);
}
