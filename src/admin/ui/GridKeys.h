#pragma once
// What the administrator's lists share around their grids: the keys they take
// as commands — Enter changes the row, Insert adds one, Delete removes it,
// without Shift, Ctrl or Alt (the keypad's Enter counts) — and the "Найти"
// search through a grid's column.

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QTableView>

#include <algorithm>
#include <optional>

enum class TGridCommand { Add, Modify, Remove };

inline std::optional<TGridCommand> GridCommandOf(const QKeyEvent* key) {
  if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return std::nullopt;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return TGridCommand::Modify;
    case Qt::Key_Insert: return TGridCommand::Add;
    case Qt::Key_Delete: return TGridCommand::Remove;
    default: return std::nullopt;
  }
}

// Runs what a key press in a grid stands for; true when it stood for a command
// (the grid then must not take the key itself).
template <class Add, class Modify, class Remove>
bool RunGridCommand(const QEvent* event, Add add, Modify modify, Remove remove) {
  if (event->type() != QEvent::KeyPress) return false;
  const std::optional<TGridCommand> c = GridCommandOf(static_cast<const QKeyEvent*>(event));
  if (!c) return false;
  if (*c == TGridCommand::Modify) modify();
  else if (*c == TGridCommand::Add) add();
  else remove();
  return true;
}

// The first of `steps` rows counted from `start` on (past the last row the
// count goes on from the top) whose cell in `column` holds `text`, case aside;
// -1 when none does.
inline int NextMatchingRow(const QAbstractItemModel* model, int column, const QString& text, int start, int steps) {
  const int count = model->rowCount();
  for (int k = 0; k < steps && count > 0; ++k) {
    const int row = (start + k) % count;
    if (model->index(row, column).data().toString().contains(text, Qt::CaseInsensitive)) return row;
  }
  return -1;
}

// The search box shows a search that found nothing in the highlight colour of
// `colours`, and one that found a row in `idle`.
inline void MarkSearchBox(QLineEdit* box, bool found, const QPalette& colours, QPalette::ColorRole idle) {
  QPalette p = box->palette();
  p.setColor(QPalette::Base, colours.color(found ? idle : QPalette::Highlight));
  box->setPalette(p);
}

// Widens each shown column of a freshly loaded grid so that its title and the
// texts of its rows fit, up to `maxWidth` (longer texts wrap or are elided),
// never below `minWidth` or the width it has; the last column takes what is left.
inline void FitColumns(QTableView* view, int maxWidth = 320, int minWidth = 40) {
  QHeaderView* header = view->horizontalHeader();
  for (int c = 0; c < header->count(); ++c) {
    if (view->isColumnHidden(c) || header->sectionResizeMode(c) == QHeaderView::Stretch) continue;
    const int title = header->sectionSizeHint(c);
    const int rows = static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(c);
    view->setColumnWidth(c, std::max({view->columnWidth(c), minWidth, title, std::min(rows, maxWidth)}));
  }
  header->setStretchLastSection(true);
}
