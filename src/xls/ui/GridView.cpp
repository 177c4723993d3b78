#include "xls/ui/GridView.h"

#include "xls/ui/GridPaint.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>

QList<TPastedCell> PastedCells(int row, int col, const QString& text,
                               const std::function<TCellEditor(int, int)>& editorAt) {
  QString all = text;
  all.remove(QLatin1Char('\r'));
  QStringList lines = all.split(QLatin1Char('\n'));
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
  QList<TPastedCell> out;
  for (int i = 0; i < lines.size(); ++i) {
    const QStringList cells = lines[i].split(QLatin1Char('\t'));
    for (int j = 0; j < cells.size(); ++j) {
      const int r = row + i, c = col + j;
      const TCellEditor editor = editorAt ? editorAt(r, c) : TCellEditor();
      if (editor.Kind == TCellEditorKind::None || editor.Kind == TCellEditorKind::Button ||
          editor.Kind == TCellEditorKind::List)
        continue;
      out.append(TPastedCell{r, c, cells[j]});
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Model

void TGridModel::SetGrid(TGrid* grid) {
  beginResetModel();
  grid_ = grid;
  endResetModel();
}

void TGridModel::Reset() {
  beginResetModel();
  endResetModel();
}

void TGridModel::ContentsChanged() {
  if (rowCount() > 0 && columnCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int TGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() || !grid_ ? 0 : grid_->RowCount(); }
int TGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() || !grid_ ? 0 : grid_->ColCount(); }

QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (!grid_ || !index.isValid()) return QVariant();
  const int r = index.row(), c = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return grid_->Text(r, c);
    case Qt::FontRole: return CellFont(grid_->CellStyle(r, c));
    case Qt::BackgroundRole: {
      const TColor fill = grid_->CellStyle(r, c).Fill;
      return fill == kNoColor ? QVariant() : QVariant(ToQColor(fill));
    }
    case Qt::ForegroundRole: return ToQColor(grid_->CellStyle(r, c).FontColor);
    case Qt::TextAlignmentRole: return int(CellAlignment(grid_->CellStyle(r, c), grid_->HasNumber(r, c)));
    default: return QVariant();
  }
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.isValid() && EditorFor && EditorFor(index.row(), index.column()).Kind != TCellEditorKind::None)
    f |= Qt::ItemIsEditable;
  return f;
}

bool TGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!grid_ || !index.isValid() || role != Qt::EditRole) return false;
  Q_EMIT EditDone(index.row(), index.column(), value.toString());
  return true;
}

// ---------------------------------------------------------------------------
// View

TGridView::TGridView(QWidget* parent) : QTableView(parent), model_(new TGridModel(this)) {
  setModel(model_);
  setItemDelegate(new TGridDelegate(this));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // Light grid lines are drawn by the delegate, so that texts can run over empty cells.
  setShowGrid(false);
  setStyleSheet(QStringLiteral("QTableView { background: white; }"));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  setWordWrap(true);
  connect(model_, &TGridModel::EditDone, this, &TGridView::EditDone);
}

void TGridView::SetGrid(TGrid* grid) {
  model_->SetGrid(grid);
  Reload();
}

void TGridView::SetEditorProvider(std::function<TCellEditor(int row, int col)> provider) {
  model_->EditorFor = std::move(provider);
}

TCellEditor TGridView::EditorAt(int row, int col) const {
  return model_->EditorFor ? model_->EditorFor(row, col) : TCellEditor();
}

void TGridView::Reload() {
  const int row = CurRow(), col = CurCol();
  TGrid* grid = model_->Grid();
  const qreal dpiX = logicalDpiX(), dpiY = logicalDpiY();
  // Rows without a height or hidden flag of their own take the default size
  // when the model resets: only the rows the grid stores are set one by one.
  if (grid) {
    verticalHeader()->setMinimumSectionSize(4);
    verticalHeader()->setDefaultSectionSize(std::max(DefaultRowPixels(*grid, dpiY), 4));
  }
  model_->Reset();
  if (!grid) return;
  clearSpans();
  for (int c = 0; c < grid->ColCount(); ++c) setColumnWidth(c, ColumnPixels(*grid, c, dpiX));
  for (int r = grid->NextStoredRow(0); r < grid->RowCount(); r = grid->NextStoredRow(r + 1)) {
    const bool hidden = grid->RowHidden(r);
    setRowHidden(r, hidden);
    if (!hidden) setRowHeight(r, std::max(RowPixels(*grid, r, dpiY), 4));
  }
  for (const TMerge& m : grid->Merges()) setSpan(m.Row1, m.Col1, m.Row2 - m.Row1 + 1, m.Col2 - m.Col1 + 1);
  SyncFrozen();
  if (row >= 0 && row < grid->RowCount() && col >= 0 && col < grid->ColCount()) GoToCell(row, col);
}

void TGridView::RefreshCells() { model_->ContentsChanged(); }

namespace {

// Paints the frozen columns as the main view does, but for the merged cells
// that reach past them (titles across the form): those stay transparent, the
// main view under them shows them whole.
class TFrozenDelegate : public QStyledItemDelegate {
 public:
  TFrozenDelegate(TGridView* view, QAbstractItemDelegate* base) : QStyledItemDelegate(view), view_(view), base_(base) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TGrid* grid = view_->Grid();
    if (!grid) return;
    const TMerge* m = grid->MergeAt(index.row(), index.column());
    if (m && m->Col2 >= view_->FrozenColumns()) return;
    base_->paint(p, option, index);
  }

 private:
  TGridView* view_;
  QAbstractItemDelegate* base_;
};

}  // namespace

void TGridView::SetFrozenColumns(int count) {
  count = std::max(count, 0);
  if (count == frozenCols_) return;
  frozenCols_ = count;
  // By pixels: by whole columns, the step past a wide name column is too long
  // to stop a cell right beside the frozen ones.
  setHorizontalScrollMode(count > 0 ? QAbstractItemView::ScrollPerPixel : QAbstractItemView::ScrollPerItem);
  if (count > 0 && !frozen_) {
    frozen_ = new QTableView(this);
    frozen_->setObjectName(QStringLiteral("frozenColumns"));
    frozen_->setModel(model_);
    frozen_->setSelectionModel(selectionModel());
    frozen_->setItemDelegate(new TFrozenDelegate(this, itemDelegate()));
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozen_->horizontalHeader()->hide();
    frozen_->verticalHeader()->hide();
    frozen_->setShowGrid(false);
    frozen_->setFrameShape(QFrame::NoFrame);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollMode(verticalScrollMode());
    frozen_->setStyleSheet(QStringLiteral("QTableView { background: transparent; border: none; }"));
    frozen_->viewport()->setAutoFillBackground(false);
    frozen_->setWordWrap(wordWrap());
    // One vertical position for both; a wheel over the frozen columns scrolls the form.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, frozen_->verticalScrollBar(), &QScrollBar::setValue);
    connect(frozen_->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &TGridView::PlaceFrozen);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &TGridView::PlaceFrozen);
  }
  SyncFrozen();
}

void TGridView::SyncFrozen() {
  if (!frozen_) return;
  TGrid* grid = model_->Grid();
  frozen_->clearSpans();
  if (frozenCols_ > 0 && grid) {
    frozen_->verticalHeader()->setMinimumSectionSize(verticalHeader()->minimumSectionSize());
    frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    for (int c = 0; c < model_->columnCount(); ++c) {
      frozen_->setColumnHidden(c, c >= frozenCols_);
      if (c < frozenCols_) frozen_->setColumnWidth(c, columnWidth(c));
    }
    for (int r = 0; r < model_->rowCount(); ++r) {
      frozen_->setRowHidden(r, isRowHidden(r));
      if (!isRowHidden(r) && frozen_->rowHeight(r) != rowHeight(r)) frozen_->setRowHeight(r, rowHeight(r));
    }
    for (const TMerge& m : grid->Merges())
      if (m.Col1 < frozenCols_) frozen_->setSpan(m.Row1, m.Col1, m.Row2 - m.Row1 + 1, m.Col2 - m.Col1 + 1);
  }
  PlaceFrozen();
}

int TGridView::FrozenWidth() const {
  if (!frozen_ || frozenCols_ <= 0 || horizontalScrollBar()->value() <= 0) return 0;
  int width = 0;
  for (int c = 0; c < std::min(frozenCols_, model_->columnCount()); ++c)
    if (!isColumnHidden(c)) width += columnWidth(c);
  return std::min(width, viewport()->width());
}

void TGridView::PlaceFrozen() {
  if (!frozen_) return;
  const int width = FrozenWidth();
  // At the left edge the view shows the columns itself.
  frozen_->setVisible(width > 0);
  if (width <= 0) return;
  const QRect area = viewport()->geometry();
  frozen_->setGeometry(area.x(), area.y(), width, area.height());
  frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void TGridView::resizeEvent(QResizeEvent* e) {
  QTableView::resizeEvent(e);
  PlaceFrozen();
}

void TGridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  QTableView::scrollTo(index, hint);
  if (!frozen_ || frozenCols_ <= 0 || !index.isValid() || index.column() < frozenCols_) return;
  // A cell left under the frozen columns comes out from under them.
  const int hidden = FrozenWidth() - visualRect(index).left();
  if (hidden > 0) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
}

void TGridView::GoToCell(int row, int col) {
  if (!model_->Grid() || row < 0 || col < 0 || row >= model_->rowCount() || col >= model_->columnCount()) return;
  const bool saved = inRowChanging_;
  inRowChanging_ = true;  // a move by the program asks no questions
  if (Editing()) CommitEdit();
  setCurrentIndex(model_->index(row, col));
  scrollTo(model_->index(row, col));
  inRowChanging_ = saved;
}

void TGridView::CommitEdit() {
  QWidget* editor = indexWidget(currentIndex());
  if (!editor) editor = QApplication::focusWidget();
  if (Editing() && editor) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void TGridView::PasteText(int row, int col, const QString& text) {
  const QList<TPastedCell> cells = PastedCells(row, col, text, [this](int r, int c) { return EditorAt(r, c); });
  if (!cells.isEmpty()) Q_EMIT CellsPasted(cells);
}

void TGridView::EditWithText(int row, int col, const QString& text) {
  if (!model_->Grid() || row < 0 || col < 0 || row >= model_->rowCount() || col >= model_->columnCount()) return;
  GoToCell(row, col);
  pendingText_ = text;
  edit(model_->index(row, col));
  pendingText_.reset();
}

void TGridView::keyPressEvent(QKeyEvent* e) {
  if (!Editing() && e->modifiers() == Qt::NoModifier) {
    if (e->key() == Qt::Key_Insert) {
      Q_EMIT InsertPressed();
      return;
    }
    if (e->key() == Qt::Key_Delete) {
      Q_EMIT DeletePressed();
      return;
    }
  }
  if (e->matches(QKeySequence::Paste) && !Editing()) {
    if (CurRow() >= 0) PasteText(CurRow(), CurCol(), QApplication::clipboard()->text());
    return;
  }
  if (!Editing() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    enterPushed_ = false;
    edit(currentIndex());
    return;
  }
  QTableView::keyPressEvent(e);
}

void TGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (!inRowChanging_ && previous.isValid() && current.isValid() && current.row() != previous.row()) {
    bool allow = true;
    inRowChanging_ = true;
    Q_EMIT RowChanging(previous.row(), current.row(), &allow);
    inRowChanging_ = false;
    if (!allow) {
      inRowChanging_ = true;
      setCurrentIndex(previous);
      inRowChanging_ = false;
      return;
    }
  }
  QTableView::currentChanged(current, previous);
  if (current.isValid()) Q_EMIT CellSelected(current.row(), current.column());
}

// ---------------------------------------------------------------------------
// Delegate

namespace {

// The editor of a selection cell: the value, not typed, and a button that opens the choice.
class TButtonEditor : public QWidget {
 public:
  TButtonEditor(QWidget* parent, std::function<void()> onClick) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit = new QLineEdit(this);
    edit->setReadOnly(true);
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("btnEllips"));
    button->setText(QStringLiteral("…"));
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    setFocusProxy(edit);
    QObject::connect(button, &QToolButton::clicked, this, std::move(onClick));
  }
  QLineEdit* edit;
};

}  // namespace

TGridDelegate::TGridDelegate(TGridView* view) : QStyledItemDelegate(view), view_(view) {}

void TGridDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const TGrid* grid = view_->Grid();
  if (!grid) return;
  p->fillRect(option.rect, Qt::white);
  {
    // Light grid lines under the cell's own borders and fill.
    p->save();
    p->setPen(QPen(QColor(0xE4, 0xE4, 0xE4), 0));
    const QRect r = option.rect;
    p->drawLine(r.bottomLeft(), r.bottomRight());
    const TMerge* m = grid->MergeAt(index.row(), index.column());
    if (m || !TextRunsOn(*grid, index.row(), index.column())) p->drawLine(r.topRight(), r.bottomRight());
    p->restore();
  }
  PaintGridCell(*p, *grid, index.row(), index.column(), option.rect, p->device()->logicalDpiX(),
                p->device()->logicalDpiY());
  if (option.state & QStyle::State_HasFocus) {
    p->save();
    QColor c = option.palette.highlight().color();
    c.setAlpha(60);
    p->fillRect(option.rect, c);
    p->setPen(QPen(option.palette.highlight().color(), 2));
    p->drawRect(option.rect.adjusted(1, 1, -1, -1));
    p->restore();
  }
}

QWidget* TGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  const TCellEditor e = view_->EditorAt(index.row(), index.column());
  const int row = index.row(), col = index.column();
  QWidget* w = nullptr;
  switch (e.Kind) {
    case TCellEditorKind::None: return nullptr;
    case TCellEditorKind::List: {
      auto* box = new QComboBox(parent);
      box->addItems(e.Items);
      w = box;
      break;
    }
    case TCellEditorKind::Button: {
      TGridView* view = view_;
      w = new TButtonEditor(parent, [view, row, col] { Q_EMIT view->EllipsClicked(row, col); });
      break;
    }
    default: {
      // Numbers and dates are typed freely, as people write them; the owner reads
      // the finished text and refuses, with a message, what it cannot read exactly.
      auto* edit = new QLineEdit(parent);
      if (e.Kind == TCellEditorKind::Text && e.MaxLength > 0) edit->setMaxLength(e.MaxLength);
      w = edit;
      break;
    }
  }
  w->setObjectName(QStringLiteral("cellEditor"));
  w->installEventFilter(const_cast<TGridDelegate*>(this));
  return w;
}

void TGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  QString text = index.data(Qt::EditRole).toString();
  if (view_->pendingText_) {
    text = *view_->pendingText_;
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
      edit->setText(text);
      edit->selectAll();
      return;
    }
  }
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    box->setCurrentIndex(box->findText(text));
  } else if (auto* button = dynamic_cast<TButtonEditor*>(editor)) {
    button->edit->setText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    edit->setText(text);
  }
}

void TGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    model->setData(index, box->currentText(), Qt::EditRole);
  } else if (dynamic_cast<TButtonEditor*>(editor)) {
    // Chosen through the button only.
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    if (edit->text() != index.data(Qt::EditRole).toString() || view_->EnterPushed())
      model->setData(index, edit->text(), Qt::EditRole);
  }
}

bool TGridDelegate::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) view_->SetEnterPushed(true);
  }
  return QStyledItemDelegate::eventFilter(object, event);
}
