#pragma once
// A window view of a TGrid: the grid's own look (merged cells, colours, fonts,
// alignment, borders, widths, heights, hidden rows), cell editors chosen per
// cell by the owner, and edits handed back to the owner instead of being written
// into the grid (the owner's engine decides what a typed text means).

#include "xls/Grid.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <optional>

enum class TCellEditorKind { None, Text, Float, Integer, PositiveInteger, Date, List, Button };

struct TCellEditor {
  TCellEditorKind Kind = TCellEditorKind::None;
  int MaxLength = 0;      // Text: 0 = no limit
  QStringList Items;      // List: the choices
  bool Numeric() const {
    return Kind == TCellEditorKind::Float || Kind == TCellEditorKind::Integer || Kind == TCellEditorKind::PositiveInteger;
  }
};

// One cell of a paste: the text as it was copied (without line breaks). The
// owner decides what it means; a number cell refuses what is not a number.
struct TPastedCell {
  int Row = -1;
  int Col = -1;
  QString Text;
};
Q_DECLARE_METATYPE(TPastedCell)

// The cells of a tab- and line-separated text pasted from (row, col) on that
// take typed input (`editorAt` gives a text or number editor); lists and
// selection buttons are chosen, not typed, and read-only cells take nothing.
QList<TPastedCell> PastedCells(int row, int col, const QString& text,
                               const std::function<TCellEditor(int, int)>& editorAt);

class TGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  void SetGrid(TGrid* grid);
  TGrid* Grid() const { return grid_; }
  // Editors are asked for through this; none means read-only.
  std::function<TCellEditor(int row, int col)> EditorFor;
  // Structure changed (rows, sizes, merges): the views start over.
  void Reset();
  // Only texts and styles changed.
  void ContentsChanged();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // An edit is reported by EditDone and not written here.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 Q_SIGNALS:
  void EditDone(int row, int col, const QString& text);

 private:
  TGrid* grid_ = nullptr;
};

class TGridView : public QTableView {
  Q_OBJECT
 public:
  explicit TGridView(QWidget* parent = nullptr);
  void SetGrid(TGrid* grid);
  TGrid* Grid() const { return model_->Grid(); }
  TGridModel* GridModel() const { return model_; }
  // Rebuilds sizes, spans and contents after the grid changed its structure.
  void Reload();
  // Repaints the texts after the grid changed its contents only.
  void RefreshCells();
  // Editors of the cells; none means read-only.
  void SetEditorProvider(std::function<TCellEditor(int row, int col)> provider);
  TCellEditor EditorAt(int row, int col) const;

  int CurRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
  int CurCol() const { return currentIndex().isValid() ? currentIndex().column() : -1; }
  // Moves the cursor without asking RowChanging.
  void GoToCell(int row, int col);
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  // Commits an open editor (its text becomes an edit) and closes it.
  void CommitEdit();
  // Pastes a tab- and line-separated text from the cell (row, col) on: the
  // cells that take input are handed to the owner in one CellsPasted.
  void PasteText(int row, int col, const QString& text);
  // Opens the cell's editor with `text` in it, selected (a refused text to put right).
  void EditWithText(int row, int col, const QString& text);
  // True when the last edit ended with Enter.
  bool EnterPushed() const { return enterPushed_; }
  void SetEnterPushed(bool v) { enterPushed_ = v; }
  // Keeps the first `count` columns (the line names of a form) in view while
  // the others scroll sideways: once the view is scrolled to the right they
  // stand over its left edge, and a cell the cursor moves to is never left
  // under them. 0 (the default) freezes nothing. The frozen columns take no
  // input of their own; the owner freezes only columns without input cells.
  void SetFrozenColumns(int count);
  int FrozenColumns() const { return frozenCols_; }
  // The width the frozen columns cover over the view's left edge (0 while
  // the view is not scrolled sideways).
  int FrozenWidth() const;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 Q_SIGNALS:
  void CellSelected(int row, int col);
  void EditDone(int row, int col, const QString& text);
  void CellsPasted(const QList<TPastedCell>& cells);
  void EllipsClicked(int row, int col);
  void InsertPressed();
  void DeletePressed();
  // Asked before the cursor leaves a row; set *allow false to keep it there.
  void RowChanging(int fromRow, int toRow, bool* allow);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  friend class TGridDelegate;
  // The frozen columns' view takes the main view's sizes, hidden rows and spans.
  void SyncFrozen();
  void PlaceFrozen();

  TGridModel* model_;
  QTableView* frozen_ = nullptr;
  int frozenCols_ = 0;
  bool enterPushed_ = false;
  bool inRowChanging_ = false;
  std::optional<QString> pendingText_;  // the text the next editor opens with
};

// Paints cells as the grid describes them and creates the editors.
class TGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TGridDelegate(TGridView* view);
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  TGridView* view_;
};
