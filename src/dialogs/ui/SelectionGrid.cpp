#include "dialogs/ui/SelectionGrid.h"

#include "core/RegManager.h"
#include "db/DBManager.h"
#include "util/Utils.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QToolButton>

namespace {

// The grids' tint of every second row.
const QColor kCream(0xFF, 0xFB, 0xF0);

// The live dialogs: those that keep their mode under the same setting share it,
// so that none of them writes back a mode another one has changed since.
QList<TSelectionDialogBase*>& LiveDialogs() {
  static QList<TSelectionDialogBase*> live;
  return live;
}

bool PlainKey(const QKeyEvent* k) {
  return (k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TSelectionGrid

TSelectionGrid::TSelectionGrid(const QString& viewName, QWidget* owner) : QObject(owner) {
  View = new QTableView(owner);
  View->setObjectName(viewName);
  View->setEditTriggers(QAbstractItemView::NoEditTriggers);
  View->setSelectionBehavior(QAbstractItemView::SelectRows);
  View->setSelectionMode(QAbstractItemView::SingleSelection);
  View->setAlternatingRowColors(true);
  View->setWordWrap(false);
  QPalette pal = View->palette();
  pal.setColor(QPalette::AlternateBase, kCream);
  // The chosen row stays marked when the grid loses the focus.
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
  View->setPalette(pal);
  View->verticalHeader()->hide();
  View->horizontalHeader()->setStretchLastSection(true);
  View->installEventFilter(this);
  defaultRowHeight_ = View->verticalHeader()->defaultSectionSize();
  connect(View, &QTableView::doubleClicked, this, &TSelectionGrid::SelectRequested);

  FilterMenu = new QMenu(owner);
  FilterMenu->setObjectName(viewName + QStringLiteral("Filter"));
  group_ = new QActionGroup(this);
  group_->setExclusive(true);
  for (int i = 0; i < kMaxGroups; ++i) {
    QAction* a = FilterMenu->addAction(QString());
    a->setObjectName(QStringLiteral("miGroup%1").arg(i));
    a->setCheckable(true);
    a->setVisible(false);
    group_->addAction(a);
    connect(a, &QAction::triggered, this, [this, i] { Q_EMIT GroupChosen(i); });
    FilterItems << a;
  }
}

void TSelectionGrid::Bind(TDataSource* source, const QStringList& fields, const QStringList& titles) {
  View->verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
  View->setShowGrid(true);
  source_ = source;
  TIBDataSet* ds = DataSet();
  if (!ds) return;
  if (!model_ || model_->DataSet() != ds) {
    for (const QMetaObject::Connection& c : dataSetLinks_) disconnect(c);
    dataSetLinks_.clear();
    TDataSetModel* oldModel = model_;
    QItemSelectionModel* oldSelection = View->selectionModel();
    model_ = new TDataSetModel(ds, this);
    View->setModel(model_);
    delete oldSelection;  // the view does not own a replaced selection model
    delete oldModel;
    // The view's current row is the data set's current record, both ways.
    dataSetLinks_ << connect(ds, &TIBDataSet::CursorMoved, this, [this] { ShowCursor(); });
    connect(View->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now) {
              if (!now.isValid()) return;
              column_ = now.column();
              if (syncing_ || !DataSet() || DataSet()->RecNo() == now.row() + 1) return;
              syncing_ = true;
              DataSet()->SetRecNo(now.row() + 1);
              syncing_ = false;
            });
  }
  OrigSelect = ds->SelectSQL;
  model_->SetTitles(titles);
  model_->SetColumns(fields);
  for (int c = 0; c < fields.size(); ++c) {
    View->setColumnHidden(c, titles.value(c).isEmpty());
    if (c + 1 < fields.size()) View->setColumnWidth(c, (int(ds->FieldText(fields[c]).size()) + 1) * 8);
  }
  column_ = 0;
  ShowCursor();
}

void TSelectionGrid::SetGroups(const QStringList& conditions, const QStringList& names) {
  FWhereConds = conditions;
  FWhereNames = names;
  CheckGroup(-1);
  for (int i = 0; i < kMaxGroups; ++i) {
    FilterItems[i]->setVisible(i < names.size());
    FilterItems[i]->setText(names.value(i));
  }
}

int TSelectionGrid::ClampGroup(int group) const {
  if (FWhereConds.isEmpty()) return 0;
  return qBound(0, group, int(FWhereConds.size()) - 1);
}

QString TSelectionGrid::QueryFor(int group, const QString& extra) const {
  const QString filter =
      FWhereConds.isEmpty() ? extra : QStringLiteral(" and ") + FWhereConds[ClampGroup(group)] + extra;
  QString sql = OrigSelect;
  return sql.replace(kFilterPlaceholder, filter);
}

void TSelectionGrid::ApplyWhere(int group, const QString& extra, const fb::TParams& extraParams) {
  if (!Bound()) return;
  if (!FWhereConds.isEmpty()) CheckGroup(ClampGroup(group));
  const int column = column_;
  if (!dmDB || !dmDB->ReopenWith(DataSet(), QueryFor(group, extra), extraParams))
    TUtils::ErrorDialog(dmDB ? dmDB->GetLastError() : QStringLiteral("Нет соединения с базой данных"));
  SetCurrentColumn(column);
}

int TSelectionGrid::CheckedGroup() const {
  for (int i = 0; i < FilterItems.size(); ++i)
    if (FilterItems[i]->isChecked()) return i;
  return -1;
}

void TSelectionGrid::CheckGroup(int group) {
  // An exclusive group keeps one item checked; let it go for a moment to clear all.
  group_->setExclusive(false);
  for (int i = 0; i < FilterItems.size(); ++i) FilterItems[i]->setChecked(i == group);
  group_->setExclusive(true);
}

void TSelectionGrid::SetCurrentColumn(int column) {
  column_ = qMax(0, column);
  ShowCursor();
}

QString TSelectionGrid::CurrentField() const { return model_ ? model_->ColumnField(column_) : QString(); }

bool TSelectionGrid::CurrentFieldNumeric() const {
  const TIBDataSet* ds = DataSet();
  if (!ds) return false;
  switch (ds->FieldType(ds->FieldIndex(CurrentField()))) {
    case fb::TFieldType::SmallInt:
    case fb::TFieldType::Integer:
    case fb::TFieldType::Float:
    case fb::TFieldType::Double:
    case fb::TFieldType::Decimal: return true;
    default: return false;
  }
}

void TSelectionGrid::ShowCursor() {
  if (!model_ || syncing_) return;
  const TIBDataSet* ds = DataSet();
  const int row = ds ? ds->RecNo() - 1 : -1;
  syncing_ = true;
  const int keep = column_;
  if (row >= 0 && keep < model_->columnCount()) {
    View->setCurrentIndex(model_->index(row, keep));
    View->scrollTo(model_->index(row, keep));
  }
  column_ = keep;
  syncing_ = false;
}

bool TSelectionGrid::eventFilter(QObject* watched, QEvent* e) {
  if (watched == View) {
    if (e->type() == QEvent::FocusIn) Q_EMIT Entered();
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (PlainKey(k)) {
        switch (k->key()) {
          case Qt::Key_Return:
          case Qt::Key_Enter: Q_EMIT SelectRequested(); return true;
          case Qt::Key_Escape: Q_EMIT CancelRequested(); return true;
          default: break;
        }
      }
    }
  }
  return QObject::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// TSelectionDialogBase

TSelectionDialogBase::TSelectionDialogBase(const QString& modeSetting, QWidget* parent)
    : QDialog(parent), modeSetting_(modeSetting) {
  setWindowTitle(QStringLiteral("Выбор"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
  setSizeGripEnabled(true);

  toolBar_ = new QWidget(this);
  toolBar_->setObjectName(QStringLiteral("tbSelection"));
  tools_ = new QHBoxLayout(toolBar_);
  tools_->setContentsMargins(0, 0, 0, 0);
  const auto button = [&](const char* name, const char* text) {
    auto* b = new QToolButton(toolBar_);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromUtf8(text));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools_->addWidget(b);
    return b;
  };
  btnSelect = button("btnSelect", "Выбрать");
  btnFilter = button("btnFilter", "Фильтр");
  btnFilter->setPopupMode(QToolButton::InstantPopup);
  edtSearch = new QLineEdit(toolBar_);
  edtSearch->setObjectName(QStringLiteral("edtSearch"));
  edtSearch->setMaxLength(255);
  edtSearch->installEventFilter(this);
  tools_->addWidget(edtSearch, 1);
  btnFind = button("btnFind", "Найти");
  btnFind->setPopupMode(QToolButton::MenuButtonPopup);
  pmFind = new QMenu(this);
  pmFind->setObjectName(QStringLiteral("pmFind"));
  auto* modes = new QActionGroup(pmFind);
  miFindSearch = pmFind->addAction(QStringLiteral("Поиск"));
  miFindSearch->setObjectName(QStringLiteral("miFindSearch"));
  miFindFilter = pmFind->addAction(QStringLiteral("Фильтр"));
  miFindFilter->setObjectName(QStringLiteral("miFindFilter"));
  for (QAction* a : {miFindSearch, miFindFilter}) {
    a->setCheckable(true);
    modes->addAction(a);
  }
  btnFind->setMenu(pmFind);
  btnCancel = button("btnCancel", "Отменить");

  // A missing value means "Поиск".
  LiveDialogs().append(this);
  mode_ = RegReadCU(kRegKey, modeSetting_) == QLatin1String("0") ? TFindMode::Filter : TFindMode::Search;
  (mode_ == TFindMode::Search ? miFindSearch : miFindFilter)->setChecked(true);

  connect(btnSelect, &QToolButton::clicked, this, &TSelectionDialogBase::Select);
  connect(btnCancel, &QToolButton::clicked, this, &TSelectionDialogBase::Cancel);
  connect(btnFind, &QToolButton::clicked, this, &TSelectionDialogBase::Find);
  connect(edtSearch, &QLineEdit::returnPressed, this, &TSelectionDialogBase::Find);
  connect(edtSearch, &QLineEdit::textChanged, this, &TSelectionDialogBase::SearchTextChanged);
  connect(miFindSearch, &QAction::triggered, this, [this] { SetFindMode(TFindMode::Search); });
  connect(miFindFilter, &QAction::triggered, this, [this] { SetFindMode(TFindMode::Filter); });
  resize(640, 480);
}

TSelectionDialogBase::~TSelectionDialogBase() {
  LiveDialogs().removeOne(this);
  RegWriteCU(kRegKey, modeSetting_, RegBoolText(mode_ == TFindMode::Search));
}

void TSelectionDialogBase::AttachGrid(TSelectionGrid* grid) {
  connect(grid, &TSelectionGrid::GroupChosen, this, [this, grid](int group) { GroupClicked(grid, group); });
  connect(grid, &TSelectionGrid::SelectRequested, this, &TSelectionDialogBase::Select);
  connect(grid, &TSelectionGrid::CancelRequested, this, &TSelectionDialogBase::Cancel);
}

void TSelectionDialogBase::ShowFilterMenuOf(TSelectionGrid* grid) { btnFilter->setMenu(grid->FilterMenu); }

void TSelectionDialogBase::SetFindMode(TFindMode mode) {
  mode_ = mode;
  (mode == TFindMode::Search ? miFindSearch : miFindFilter)->setChecked(true);
  // Stored now: a dialog kept for the whole run may never be destroyed before a crash or a kill.
  RegWriteCU(kRegKey, modeSetting_, RegBoolText(mode_ == TFindMode::Search));
  for (TSelectionDialogBase* other : LiveDialogs()) {
    if (other == this || other->modeSetting_ != modeSetting_) continue;
    other->mode_ = mode;
    (mode == TFindMode::Search ? other->miFindSearch : other->miFindFilter)->setChecked(true);
  }
  if (mode == TFindMode::Search) {
    TSelectionGrid* g = TargetGrid();
    if (g && g->Bound()) ApplyGroup(g, qMax(IndexGroup, 0), QString(), {});
  }
}

void TSelectionDialogBase::GroupClicked(TSelectionGrid* grid, int group) {
  IndexGroup = group;
  ApplyGroup(grid, group, QString(), {});
  // The text filter applies within the new group.
  if (mode_ == TFindMode::Filter && !edtSearch->text().isEmpty()) Find();
}

void TSelectionDialogBase::ChooseFilterGroup(int group) {
  TSelectionGrid* g = TargetGrid();
  if (g && group >= 0 && group < g->FilterItems.size()) g->FilterItems[group]->trigger();
}

TSelectionDialogBase::TTextFilter TSelectionDialogBase::TextFilterCondition(const QString& field, const QString& text,
                                                                           bool numeric) {
  const QString value = (numeric ? TUtils::ReplaceAllButNumbers(text, QLatin1Char('X')) : text).toUpper();
  return {TdmDB::Choice_TextCondition(field),
          {{TdmDB::kChoiceTextParam, QLatin1Char('%') + value + QLatin1Char('%')}}};
}

void TSelectionDialogBase::Find() {
  TSelectionGrid* g = TargetGrid();
  if (!g || !g->Bound()) return;
  const QString text = edtSearch->text();
  if (mode_ == TFindMode::Search) {
    SetSearchBoxFound(dmDB && dmDB->FindNext(bookmark_, g->DataSet(), g->CurrentField(), text));
  } else {
    // An empty text shows the whole group (a pattern "%%" would drop the rows whose field is empty).
    const TTextFilter filter =
        text.isEmpty() ? TTextFilter() : TextFilterCondition(g->CurrentField(), text, g->CurrentFieldNumeric());
    ApplyGroup(g, qMax(IndexGroup, 0), filter.Condition, filter.Params);
  }
  g->View->setFocus();
}

void TSelectionDialogBase::SearchTextChanged(const QString& text) {
  TSelectionGrid* g = TargetGrid();
  if (text.isEmpty() && mode_ == TFindMode::Filter && g && g->Bound()) ApplyGroup(g, qMax(IndexGroup, 0), QString(), {});
}

void TSelectionDialogBase::SetSearchBoxFound(bool found) {
  QPalette pal = edtSearch->palette();
  pal.setColor(QPalette::Base, QApplication::palette().color(found ? QPalette::Base : QPalette::Highlight));
  edtSearch->setPalette(pal);
}

TDataSource* TSelectionDialogBase::SelectedSource() const {
  TSelectionGrid* g = TargetGrid();
  return g ? g->Source() : nullptr;
}

QVariant TSelectionDialogBase::SelectedValue(const QString& field) const {
  TSelectionGrid* g = TargetGrid();
  return g && g->Bound() ? g->DataSet()->FieldValue(field) : QVariant();
}

bool TSelectionDialogBase::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edtSearch && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Escape && PlainKey(k)) {
      reject();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}
