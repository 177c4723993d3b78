/*
 * Manages stored report headers: a grid lists them, and the user can filter, search, change a
 * header or delete one. The window first reads the IDs of every matching header into keys_, then
 * reads full rows into the dataset list_ in batches. The model asks for the next batch as the grid
 * scrolls, and a search or a reselection asks for as many as it needs. keys_ stays aligned with
 * the rows read, so row r of list_ is keys_[r]. FConditions holds the active filter and findMark_
 * remembers where the last search stopped. Execute must load the list before the dialog runs.
 */
#include "admin/ui/OtchManager.h"

#include "core/Session.h"
#include "db/DataSet.h"
#include "report/ui/FormHeaderMod.h"
#include "report/ui/InputModeHigh.h"
#include "util/Utils.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// The grid's columns: field, title, filter column ("" none).
struct TColumn {
  const char* Field;
  const char* Title;
  const char* Filter;
};
// Gives the grid's column order. The order is also used for the filter row's layout. Each Filter
// name picks a cell in PlaceFilterCells and names the parsed column in ApplyFilter.
const TColumn kColumns[] = {
    {"PERIOD", "Период", "period"},
    {"ORGCODE", "Код учреждения", ""},
    {"ORGNAME", "Наименование учреждения", "orgname"},
    {"ORGTYPESTR", "Тип учреждения", ""},
    {"REPORTNAME", "Отчет", "report"},
    {"FINCODE", "Вид фин.обесп.", "fin"},
    {"DATECREATE", "Дата изменения", ""},
};

// Periods as "mm.yyyy", the change time as "dd.mm.yyyy hh:mm", the financing code centred.
class THeaderListModel : public TDataSetModel {
 public:
  using TDataSetModel::TDataSetModel;
  // The window reads the rows not yet shown; the view asks for them as it scrolls.
  std::function<bool()> HasMore;
  std::function<void()> FetchMore;
  // Only the top level fetches more, and only when the window has hooked HasMore in. The view
  // calls fetchMore as it scrolls toward the end.
  bool canFetchMore(const QModelIndex& parent) const override {
    return !parent.isValid() && HasMore && HasMore();
  }
  void fetchMore(const QModelIndex& parent) override {
    if (!parent.isValid() && FetchMore) FetchMore();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return TDataSetModel::data(index, role);
    const QString field = ColumnField(index.column());
    // Alignment is a role of its own, so it is answered before the display-role check.
    if (role == Qt::TextAlignmentRole && field == QLatin1String("FINCODE")) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return TDataSetModel::data(index, role);
    if (field == QLatin1String("PERIOD") || field == QLatin1String("DATECREATE")) {
      const QVariant v = DataSet()->Value(index.row(), DataSet()->FieldIndex(field));
      // A missing date shows as empty text instead of going through the base model's formatting.
      if (v.isNull()) return QString();
      return field == QLatin1String("PERIOD") ? v.toDate().toString(QStringLiteral("MM.yyyy"))
                                              : v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    }
    return TDataSetModel::data(index, role);
  }
};

}  // namespace

TfrmOtchManager::TfrmOtchManager(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmOtchManager"));
  setWindowTitle(QStringLiteral("Управление отчетами"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  CreateComponents();
}

void TfrmOtchManager::CreateComponents() {
  auto* root = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  // With autoDefault off, Enter in the search box or a filter cell presses none of the tool bar
  // buttons.
  const auto button = [&](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    bar->addWidget(b);
    return b;
  };
  btnChange = button("btnChange", "Изменение");
  btnChange->setToolTip(QStringLiteral("Изменение заголовка отчета"));
  btnDelete = button("btnDelete", "Удаление");
  btnFilter = new QToolButton(this);
  btnFilter->setObjectName(QStringLiteral("btnFilter"));
  btnFilter->setText(QStringLiteral("Фильтр"));
  btnFilter->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(btnFilter);
  menu->setObjectName(QStringLiteral("pmFilter"));
  // The group makes the two filter modes exclusive, so exactly one is checked.
  auto* group = new QActionGroup(menu);
  actAllReports = menu->addAction(QStringLiteral("Все отчеты"));
  actAllReports->setObjectName(QStringLiteral("actAllReports"));
  actByValues = menu->addAction(QStringLiteral("По введенным значениям"));
  actByValues->setObjectName(QStringLiteral("actByValues"));
  for (QAction* a : {actAllReports, actByValues}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  actAllReports->setChecked(true);
  btnFilter->setMenu(menu);
  bar->addWidget(btnFilter);
  edtSearch = new QLineEdit(this);
  edtSearch->setObjectName(QStringLiteral("edtSearch"));
  edtSearch->setMaxLength(255);
  bar->addWidget(edtSearch, 1);
  btnFind = button("btnFind", "Найти");
  btnClose = button("btnClose", "Закрыть");
  root->addLayout(bar);

  dbgHeaders = new QTableView(this);
  dbgHeaders->setObjectName(QStringLiteral("dbgHeaders"));
  list_ = new TIBDataSet(QStringLiteral("HeadList"), this);
  auto* model = new THeaderListModel(list_, this);
  // These hooks join the model's lazy fetching to HasMoreRows and FetchRows, which work on keys_
  // and list_.
  model->HasMore = [this] { return HasMoreRows(); };
  model->FetchMore = [this] { FetchRows(); };
  model_ = model;
  QStringList fields, titles;
  for (const TColumn& c : kColumns) {
    fields << QLatin1String(c.Field);
    titles << QString::fromUtf8(c.Title);
  }
  model_->SetColumns(fields);
  model_->SetTitles(titles);
  dbgHeaders->setModel(model_);
  dbgHeaders->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgHeaders->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgHeaders->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgHeaders->setAlternatingRowColors(true);
  QPalette p = dbgHeaders->palette();
  p.setColor(QPalette::AlternateBase, QColor(255, 251, 240));  // cream
  dbgHeaders->setPalette(p);
  dbgHeaders->verticalHeader()->hide();
  // Delete and Enter in the grid reach eventFilter before the view handles them.
  dbgHeaders->installEventFilter(this);

  // The filter row: one cell under each filtered column's title, hidden at first.
  pnlFilter = new QWidget(this);
  pnlFilter->setObjectName(QStringLiteral("pnlFilter"));
  auto* cells = new QHBoxLayout(pnlFilter);
  cells->setContentsMargins(0, 0, 0, 0);
  cells->setSpacing(0);
  const auto cell = [&](const char* name) {
    auto* e = new QLineEdit(pnlFilter);
    e->setObjectName(QLatin1String(name));
    // Enter in any cell applies every cell at once, not just the one typed in.
    connect(e, &QLineEdit::returnPressed, this, [this] { ApplyFilter(); });
    return e;
  };
  edtFilterPeriod = cell("edtFilterPeriod");
  edtFilterOrgName = cell("edtFilterOrgName");
  edtFilterReport = cell("edtFilterReport");
  edtFilterFin = cell("edtFilterFin");
  pnlFilter->hide();
  root->addWidget(pnlFilter);
  root->addWidget(dbgHeaders, 1);
  PlaceFilterCells();
  // The cells are placed once now and again whenever a column is resized, so each cell stays under
  // its title.
  connect(dbgHeaders->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { PlaceFilterCells(); });
  resize(900, 500);

  connect(btnChange, &QPushButton::clicked, this, &TfrmOtchManager::ChangeCurrent);
  connect(btnDelete, &QPushButton::clicked, this, &TfrmOtchManager::DeleteCurrent);
  connect(actAllReports, &QAction::triggered, this, &TfrmOtchManager::ShowAllReports);
  connect(actByValues, &QAction::triggered, this, [this] { ApplyFilter(); });
  connect(btnFind, &QPushButton::clicked, this, &TfrmOtchManager::FindNext);
  connect(edtSearch, &QLineEdit::returnPressed, this, &TfrmOtchManager::FindNext);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(dbgHeaders, &QTableView::doubleClicked, this, [this] { ChangeCurrent(); });
  // The dataset's record number is one-based. FindRow uses it to tell where the user is.
  connect(dbgHeaders, &QTableView::clicked, this, [this](const QModelIndex& i) { list_->SetRecNo(i.row() + 1); });
}

// The cells follow the widths of their columns; the others leave a gap.
void TfrmOtchManager::PlaceFilterCells() {
  // Empties the row. Spacings and the stretch are deleted, while the line edits stay children of
  // pnlFilter and are added again below.
  auto* cells = static_cast<QHBoxLayout*>(pnlFilter->layout());
  while (QLayoutItem* item = cells->takeAt(0)) {
    if (!item->widget()) delete item;
  }
  QHeaderView* header = dbgHeaders->horizontalHeader();
  for (int c = 0; c < int(std::size(kColumns)); ++c) {
    const int width = header->sectionSize(c);
    const QString filter = QLatin1String(kColumns[c].Filter);
    // Column 0, PERIOD, gets the period cell at section 0's width. ORGCODE has no filter, so its
    // width becomes a plain gap.
    QLineEdit* e = filter == QLatin1String("period")    ? edtFilterPeriod
                   : filter == QLatin1String("orgname") ? edtFilterOrgName
                   : filter == QLatin1String("report")  ? edtFilterReport
                   : filter == QLatin1String("fin")     ? edtFilterFin
                                                        : nullptr;
    if (e) {
      e->setFixedWidth(width);
      cells->addWidget(e);
    } else {
      cells->addSpacing(width);
    }
  }
  cells->addStretch(1);
}

// The list is loaded before the dialog runs. A failed load still opens the window with the error
// already shown.
int TfrmOtchManager::Execute() {
  RefreshHeadList();
  return exec();
}

bool TfrmOtchManager::RefreshHeadList() {
  if (!dmDB) return false;
  // Modes 1 and 2 see their own subtree; the administrator everything.
  QString rootCode;
  // Mode 0 leaves rootCode empty, so no subtree limit is passed.
  if (Session && Session->Mode != 0) {
    rootCode = dmDB->Organizations_GetCodeById(Session->OrganizationId).trimmed();
    if (rootCode.isEmpty()) rootCode = QStringLiteral("-");  // no institution: no rows
  }
  // The ids of the whole list, then the rows of its first part only; the rest
  // is read as the list scrolls (or a search or the current row needs it).
  QList<qint64> keys;
  TDataRows rows;
  // Until both reads succeed, keys_ and list_ keep their old contents, which lets ApplyFilter
  // restore its conditions on failure.
  if (!dmDB->FormHeaders_ListKeys(FConditions, rootCode, &keys) ||
      !dmDB->FormHeaders_ListRows(keys.mid(0, TdmDB::kHeaderListBatch), &rows)) {
    TUtils::ErrorDialog(dmDB->GetLastError());
    return false;
  }
  // The selected header is read before the list is replaced, so it can be selected again
  // afterwards.
  const qint64 current = CurrentValue(QStringLiteral("HEADID")).toLongLong();
  keys_ = std::move(keys);
  // DropMissing works on keys_, so it must run after the new IDs are moved in.
  DropMissing(0, rows);
  list_->Open(rows);
  // Dropping the search mark makes the next search start from the first row.
  findMark_ = kNoBookmark;
  if (!GotoHead(current) && !list_->IsEmpty()) dbgHeaders->selectRow(0);
  return true;
}

// Rows remain while fewer rows have been read than there are IDs.
bool TfrmOtchManager::HasMoreRows() const { return list_->Active() && list_->RecordCount() < keys_.size(); }

// Each call reads the IDs that follow the rows already read. With a batch of 100 and 250 IDs,
// three calls would read from positions 0, 100 and 200, the last taking 50.
bool TfrmOtchManager::FetchRows() {
  if (!HasMoreRows()) return false;
  const int from = list_->RecordCount();
  TDataRows rows;
  if (!dmDB->FormHeaders_ListRows(keys_.mid(from, TdmDB::kHeaderListBatch), &rows)) {
    // The list ends at what was read: no endless asking while the base fails.
    keys_.resize(from);
    TUtils::ErrorDialog(dmDB->GetLastError());
    return false;
  }
  DropMissing(from, rows);
  list_->Append(rows);
  return true;
}

void TfrmOtchManager::DropMissing(int from, const TDataRows& rows) {
  // A header deleted since the ids were read is left out of the rows: so is its id.
  const int asked = int(std::min<qsizetype>(TdmDB::kHeaderListBatch, keys_.size() - from));
  if (rows.Rows.size() == asked) return;
  const int col = rows.ColumnIndex(QStringLiteral("HEADID"));
  QList<qint64> kept = keys_.mid(0, from);
  // If 48 of those 50 come back, keys_ becomes the first 200 IDs followed by the 48 returned
  // HEADIDs in returned order. IDs past the batch are kept after them.
  for (const QVariantList& row : rows.Rows) kept.append(row.value(col).toLongLong());
  kept += keys_.mid(from + asked);
  keys_ = std::move(kept);
}

// Every non-empty cell is parsed, and the first bad one stops everything with its error and the
// focus. All empty cells give no conditions, so the whole list shows while the panel stays open.
bool TfrmOtchManager::ApplyFilter() {
  const struct {
    QLineEdit* Edit;
    const char* Column;
  } cells[] = {{edtFilterPeriod, "period"}, {edtFilterOrgName, "orgname"}, {edtFilterReport, "report"},
               {edtFilterFin, "fin"}};
  pnlFilter->show();
  actByValues->setChecked(true);
  QList<TdmDB::THeaderCondition> conditions;
  for (const auto& c : cells) {
    if (c.Edit->text().isEmpty()) continue;
    TdmDB::THeaderCondition condition;
    QString error;
    if (!TdmDB::FormHeaders_ParseFilter(QLatin1String(c.Column), c.Edit->text(), &condition, &error)) {
      TUtils::ErrorDialog(error);
      c.Edit->setFocus();
      return false;
    }
    conditions << condition;
  }
  // On a failed reload FConditions goes back to the filter that matches the rows still shown.
  const QList<TdmDB::THeaderCondition> previous = FConditions;
  FConditions = conditions;
  if (!RefreshHeadList()) {
    FConditions = previous;
    return false;
  }
  return true;
}

// Clears every cell before reloading, so a later "По введенным значениям" starts empty.
void TfrmOtchManager::ShowAllReports() {
  for (QLineEdit* e : {edtFilterPeriod, edtFilterOrgName, edtFilterReport, edtFilterFin}) e->clear();
  pnlFilter->hide();
  actAllReports->setChecked(true);
  FConditions.clear();
  RefreshHeadList();
}

QVariant TfrmOtchManager::CurrentValue(const QString& field) const {
  const QModelIndex i = dbgHeaders->currentIndex();
  // Gives a null value when no cell is current or the list is empty. Callers use that to mean no
  // row.
  if (!i.isValid() || list_->IsEmpty()) return QVariant();
  return list_->Value(i.row(), list_->FieldIndex(field));
}

// IDs of 0 or below are never looked up. The header's position in keys_ tells how many rows must
// be read before it can be selected.
bool TfrmOtchManager::GotoHead(qint64 headId) {
  if (headId <= 0) return false;
  const int row = int(keys_.indexOf(headId));
  if (row < 0) return false;
  while (list_->RecordCount() <= row) {
    // If a fetch fails or runs out of rows, the header can't be reached.
    if (!FetchRows()) return false;
  }
  // Rows of a part may have dropped out since the ids were read: look it up.
  const int col = list_->FieldIndex(QStringLiteral("HEADID"));
  // Dropped rows only move a header toward the top. So the scan goes backward from its expected
  // row, which is capped at the last row read.
  for (int r = std::min(row, list_->RecordCount() - 1); r >= 0; --r) {
    if (list_->Value(r, col).toLongLong() == headId) {
      dbgHeaders->selectRow(r);
      list_->SetRecNo(r + 1);
      return true;
    }
  }
  return false;
}

void TfrmOtchManager::DeleteCurrent() {
  const QVariant head = CurrentValue(QStringLiteral("HEADID"));
  // Does nothing when no row is selected. A false answer from CheckSessionScope for the row's
  // institution also stops it.
  if (head.isNull()) return;
  if (!CheckSessionScope(CurrentValue(QStringLiteral("ORGID")).toLongLong())) return;
  if (!TUtils::ConfirmationDialog(QStringLiteral("Удалить выбранный отчет?"), 2)) return;
  if (dmDB->FormHeaders_Rem(head.toLongLong()) < 0) {
    TUtils::ErrorDialog(dmDB->GetLastError());
  }
  // The list reloads whether or not the delete succeeded, so the grid shows what the base now
  // holds.
  RefreshHeadList();
}

void TfrmOtchManager::ChangeCurrent() {
  const QVariant head = CurrentValue(QStringLiteral("HEADID"));
  if (head.isNull()) return;
  if (!CheckSessionScope(CurrentValue(QStringLiteral("ORGID")).toLongLong())) return;
  // The header's fields come from the grid's current row, not from a new read.
  TFormHeaderRow row;
  row.HeadId = head.toLongLong();
  row.ReportId = CurrentValue(QStringLiteral("REPORTID")).toLongLong();
  row.ReportName = CurrentValue(QStringLiteral("REPORTNAME")).toString();
  row.OrgId = CurrentValue(QStringLiteral("ORGID")).toLongLong();
  row.OrgType = CurrentValue(QStringLiteral("ORGTYPE")).toInt();
  row.FinId = CurrentValue(QStringLiteral("FINID")).toLongLong();
  row.Period = CurrentValue(QStringLiteral("PERIOD")).toDate();
  TfrmFormHeaderMod dialog(row, this);
  if (dialog.exec() == QDialog::Accepted) {
    RefreshHeadList();
    // Selects the changed header again after the reload.
    GotoHead(row.HeadId);
  }
}

// From the first row on the first search, then past the row found (or from
// the current row when the user moved); rows not yet read are read as the
// search reaches them, and it wraps round to the top.
bool TfrmOtchManager::FindRow(const QString& field, const QString& text) {
  const int col = list_->FieldIndex(field);
  if (list_->IsEmpty() || col < 0) return false;
  const int current = list_->RecNo() - 1;
  int start = 0;
  // If the mark is still on the current record, the search continues after it. For example, if the
  // last find was row 5 and the user hasn't moved, it starts at 6. If the user clicked row 9, it
  // starts at 9.
  if (findMark_ != kNoBookmark && list_->BookmarkValid(findMark_) && findMark_ == list_->GetBookmark())
    start = current + 1;
  else if (findMark_ != kNoBookmark)
    start = current;
  const auto found = [&](int r) {
    // A case-insensitive substring of the cell's shown text counts as a match. A match moves the
    // record and the mark to that row.
    if (!list_->Text(r, col).contains(text, Qt::CaseInsensitive)) return false;
    list_->SetRecNo(r + 1);
    findMark_ = list_->GetBookmark();
    return true;
  };
  for (int r = start;; ++r) {
    // Reads batches until row r exists or no more can be read.
    while (r >= list_->RecordCount() && FetchRows()) {
    }
    if (r >= list_->RecordCount()) break;
    if (found(r)) return true;
  }
  // Wraps round from the top up to where the search started.
  for (int r = 0; r < start && r < list_->RecordCount(); ++r) {
    if (found(r)) return true;
  }
  return false;
}

void TfrmOtchManager::FindNext() {
  const QModelIndex i = dbgHeaders->currentIndex();
  // Searches in the current cell's column, or in the first column when no cell is current.
  const int column = i.isValid() ? i.column() : 0;
  QPalette p = edtSearch->palette();
  if (FindRow(model_->ColumnField(column), edtSearch->text())) {
    p.setColor(QPalette::Base, palette().color(QPalette::Base));
    const int row = list_->RecNo() - 1;
    dbgHeaders->setCurrentIndex(model_->index(row, column));
  } else {
    // A failed search paints the box in the highlight colour. The next successful search restores
    // the normal background.
    p.setColor(QPalette::Base, palette().color(QPalette::Highlight));
  }
  edtSearch->setPalette(p);
  dbgHeaders->setFocus();
}

bool TfrmOtchManager::eventFilter(QObject* watched, QEvent* e) {
  // Delete and Enter are consumed here. Every other event goes on to the default handling.
  if (watched == dbgHeaders && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Delete) {
      DeleteCurrent();
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ChangeCurrent();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}
