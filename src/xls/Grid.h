#pragma once
// TGrid: the GUI-free grid model of one sheet. The editing grid, the shadow grid
// (the template picture of repeated rows), the spreadsheet reader and writer and
// every engine work on it; a table-model adapter shows it in a window.
//
// Rows and columns are 0-based. A cell has a displayed text, a value (a number,
// a boolean, a text, or none) and a style: an index into the grid's own table
// of styles, which holds every distinct style once (index 0 is the default
// style).
//
// The size is only a bound: a grid stores just the rows that hold cells (even
// unformatted empty ones), a height or a hidden flag of their own, in row
// order, each with its cells up to its last written column. Every other row
// is empty, unformatted, visible and of the default height, and costs nothing,
// so a sheet that declares 65,536 rows around a few cells stays small and is
// walked in the time its stored rows take (NextStoredRow, StoredCols). Rows
// are filled fastest in increasing order; inserting or deleting rows moves
// stored row handles, not cells. Merged ranges are indexed along their
// shorter side, never per row of the grid.
//
// Style 0 means "not formatted": AddStyle never returns 0, so a cell given any
// style (even one equal to the default) counts as a formatted cell, and the
// writer keeps it as a formatted blank.

#include "xls/Color.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>


enum class THAlign : quint8 { General, Left, Center, Right, Fill, Justify, CenterAcross, Distributed };
enum class TVAlign : quint8 { Top, Center, Bottom, Justify, Distributed };

// One side of a cell border. Style is Excel's line style: 0 none, 1 thin,
// 2 medium, 3 dashed, 4 dotted, 5 thick, 6 double, 7 hair, 8-13 medium dashed
// and dash-dot variants.
struct TBorder {
  quint8 Style = 0;
  TColor Color = 0;
  bool operator==(const TBorder&) const = default;
};

struct TCellStyle {
  TColor Fill = kNoColor;   // background; kNoColor: no fill
  TColor FontColor = 0;     // text colour
  QString FontName = QStringLiteral("Arial");
  int FontHeight = 200;     // in twentieths of a point (200 = 10 pt)
  bool Bold = false;
  bool Italic = false;
  quint8 Underline = 0;     // 0 none, 1 single, 2 double, 0x21/0x22 accounting
  THAlign HAlign = THAlign::General;
  TVAlign VAlign = TVAlign::Bottom;
  bool Wrap = false;
  quint8 Indent = 0;        // indent level, 0-15
  TBorder Left, Right, Top, Bottom;
  QString NumFormat = QStringLiteral("General");  // Excel number format code
  bool operator==(const TCellStyle&) const = default;
};
size_t qHash(const TCellStyle& s, size_t seed = 0);

// A merged range, inclusive on both ends.
struct TMerge {
  int Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
  bool Contains(int r, int c) const { return r >= Row1 && r <= Row2 && c >= Col1 && c <= Col2; }
  bool operator==(const TMerge&) const = default;
};

class TGrid {
 public:
  TGrid();
  // Grids are copied deliberately only (a shadow grid is filled by CopyRowFrom).
  TGrid(const TGrid&) = default;
  TGrid& operator=(const TGrid&) = default;

  // The sheet name used when the grid is written; empty means "Лист<n>".
  QString SheetName;
  // Widths and heights of columns and rows that have none of their own.
  int DefaultColWidth = 2340;  // in 1/256 of the width of "0"
  int DefaultRowHeight = 255;  // in twips (1/20 pt)
  // Day numbers of dates count from 1904-01-01 instead of 1899-12-30.
  bool Date1904 = false;

  // --- Size -------------------------------------------------------------
  int RowCount() const { return rowCount_; }
  int ColCount() const { return cols_; }
  // Grows or shrinks the grid. Shrinking drops the cells, row properties and
  // page breaks outside it and clips (or drops) merges that reach outside.
  void SetSize(int rows, int cols);
  // Empties the grid: no rows or columns, only the default style, no merges,
  // widths, heights or page breaks. The sheet name and the defaults stay.
  void Clear();

  // --- Cells ------------------------------------------------------------
  // Reads outside the grid return an empty text, an invalid value and style 0.
  // Writes outside the grid are ignored (grow it with SetSize first).
  QString Text(int r, int c) const;
  // A double for a number, a bool for a boolean, a QString for a text, an
  // invalid QVariant for none.
  QVariant Value(int r, int c) const;
  // Booleans are no numbers here.
  bool HasNumber(int r, int c) const;
  bool HasBool(int r, int c) const;
  double Number(int r, int c) const;  // 0 unless HasNumber
  // A text cell: the value is the text itself (none when the text is empty).
  void SetText(int r, int c, const QString& text);
  // A number cell: the value is `v`; the displayed text is `text`, or when it
  // is null the number formatted with the cell's number format (formatted when
  // asked for, so it follows later style changes).
  void SetNumber(int r, int c, double v, const QString& text = QString());
  // A boolean cell (Excel's TRUE/FALSE): shown as "ИСТИНА" or "ЛОЖЬ".
  void SetBool(int r, int c, bool v);
  // A text that is shown but carries no value (a cached formula error).
  void SetDisplayOnly(int r, int c, const QString& text);
  // Dispatches on the value: numbers to SetNumber, booleans to SetBool,
  // strings to SetText, an invalid value clears text and value (the style stays).
  void SetValue(int r, int c, const QVariant& v);
  // Clears text and value of a cell; the style stays.
  void ClearCell(int r, int c);

  // --- Styles -----------------------------------------------------------
  // Index (>= 1) of `s` in the style table, added when new.
  int AddStyle(const TCellStyle& s);
  int StyleCount() const { return int(styles_.size()); }
  // The style at `index` (the default style for an index out of range).
  const TCellStyle& Style(int index) const;
  int CellStyleIndex(int r, int c) const;
  const TCellStyle& CellStyle(int r, int c) const { return Style(CellStyleIndex(r, c)); }
  // Sets the style index of a cell (an index out of range is ignored).
  void SetCellStyle(int r, int c, int index);
  void SetCellStyle(int r, int c, const TCellStyle& s) { SetCellStyle(r, c, AddStyle(s)); }
  // Changes one attribute of the cell's style, making or finding the style entry.
  void SetCellFill(int r, int c, TColor color);
  void SetCellFontColor(int r, int c, TColor color);

  // --- Merged ranges ----------------------------------------------------
  const std::vector<TMerge>& Merges() const { return merges_; }
  // Adds a range of at least two cells inside the grid that overlaps no
  // existing one; false (and nothing added) otherwise.
  bool AddMerge(const TMerge& m);
  void RemoveMerge(int index);
  // The merge that covers the cell, or nullptr.
  const TMerge* MergeAt(int r, int c) const;

  // --- Columns and rows -------------------------------------------------
  // Column widths in 1/256 of a character, row heights in twips; -1 means the default.
  int ColWidth(int c) const;
  void SetColWidth(int c, int width);
  // True when the column has a width of its own.
  bool HasColWidth(int c) const { return ColWidth(c) >= 0; }
  int RowHeight(int r) const;
  void SetRowHeight(int r, int twips);
  bool RowHidden(int r) const;
  void SetRowHidden(int r, bool hidden);

  // --- Horizontal page breaks -------------------------------------------
  // Each break is the index of the first row below it; kept sorted and unique.
  // Breaks are not bound to the row count (the reader reports them in sheet
  // rows, which may lie below a start row).
  const std::vector<int>& PageBreaks() const { return breaks_; }
  void AddPageBreak(int row);
  void RemovePageBreak(int row);
  void SetPageBreaks(std::vector<int> rows);
  // Adds `delta` to every break and drops those that become negative.
  void ShiftPageBreaks(int delta);

  // --- Editing operations -----------------------------------------------
  // Inserts `count` empty rows (default height, visible) before `row`
  // (0..RowCount()). Cells, styles, heights and hidden flags of the rows
  // below move down; merges below move down and merges that span the
  // insertion point grow; breaks at or below `row` move down.
  void InsertRows(int row, int count = 1);
  // Deletes rows row..row+count-1 (clipped to the grid). Rows below move up;
  // merges inside the deleted rows vanish, merges that straddle them shrink
  // (and vanish when one cell is left); breaks inside vanish, a break just below
  // the deleted rows moves up to `row`.
  void DeleteRows(int row, int count = 1);
  // Replaces row `dstRow` by row `srcRow` of `src` (which may be this grid):
  // cell texts, values and styles (added to this grid's style table), the row
  // height and hidden flag, and the merges lying wholly within the source row
  // (merges lying wholly within the destination row are removed first; merges
  // of this grid that span more rows are kept). Columns beyond this grid's
  // width are dropped. False when either row is outside its grid.
  bool CopyRowFrom(const TGrid& src, int srcRow, int dstRow);

  // Hints for bulk filling: about `n` rows will be stored; row `r` will hold
  // cells up to column n-1.
  void ReserveRows(int n);
  void ReserveRow(int r, int n);

  // Index of the last row/column with a non-empty text, or -1.
  int LastUsedRow() const;
  int LastUsedCol() const;

  // --- Walking what is stored -------------------------------------------
  // The first row at or after `from` that is stored (has cells, a height or a
  // hidden flag); RowCount() when there is none. Every row skipped is empty,
  // unformatted, visible and of the default height:
  //   for (int r = g.NextStoredRow(0); r < g.RowCount(); r = g.NextStoredRow(r + 1))
  int NextStoredRow(int from) const;
  // The cells of row `r` lie in columns 0 .. StoredCols(r) - 1 (some of them
  // may be empty too); the cells from StoredCols(r) on are empty and unformatted.
  int StoredCols(int r) const;

 private:
  // 16 bytes a cell: texts live in the row (most cells of a report are numbers).
  struct TCell {
    double Num = 0;
    quint32 Style : 28 = 0;
    quint32 Kind : 4 = 0;  // 0 no value, 1 number (text derived), 2 text (the value), 3 number with own text,
                           // 4 boolean (Num 0 or 1, text derived)
    qint32 Text = -1;      // index into TRow::Texts, -1 for none
  };
  struct TRow {
    int Index = 0;  // the row number
    std::vector<TCell> Cells;
    std::vector<QString> Texts;  // a slot per cell that ever had a text; reused, never shared
    int Height = -1;
    bool Hidden = false;
    const QString& TextOf(const TCell& c) const;
    void SetTextOf(TCell& c, const QString& text);
  };
  // A merged range seen from one of its columns (First..Last are rows) or one
  // of its rows (First..Last are columns).
  struct TMergeSpan {
    int First, Last;
    int Index;  // into merges_
  };
  struct TRowSpan {
    int Row;
    TMergeSpan Span;
  };
  // The position in rows_ of the first stored row numbered `r` or more.
  size_t RowPos(int r) const;
  const TRow* FindRow(int r) const;
  TRow* FindRow(int r);
  TRow& StoredRow(int r);  // the stored row numbered r, created when absent
  const TCell* CellAt(int r, int c, const TRow** row = nullptr) const;
  TCell* MutableCell(int r, int c, TRow** row);  // nullptr outside the grid
  void SetCell(int r, int c, quint32 kind, double num, const QString& text);
  void MergesChanged() { mergeIndexValid_ = false; }
  QString NumberText(const TCell& cell) const;
  void BuildMergeIndex() const;
  // The index of the merge covering (r, c), or -1.
  int MergeIndexAt(int r, int c) const;
  // True when a merge already covers a cell of `m`.
  bool MergeOverlaps(const TMerge& m) const;
  void IndexMerge(const TMerge& m, int index) const;

  std::vector<TRow> rows_;  // the stored rows, in row order
  int rowCount_ = 0;
  int cols_ = 0;
  std::vector<TCellStyle> styles_;
  QHash<TCellStyle, int> styleIndex_;
  std::vector<TMerge> merges_;
  std::vector<int> colWidths_;
  std::vector<int> breaks_;
  mutable bool mergeIndexValid_ = false;
  // Each merge is indexed along its shorter side, so that the index never
  // holds more entries than the merges cover rows or columns of, whichever is
  // fewer: a merge higher than wide in each of its columns (per column, by first
  // row), any other in each of its rows (by row, then first column). Merges
  // never overlap, so neither do the spans of one column or one row.
  mutable std::vector<std::vector<TMergeSpan>> mergeCols_;
  mutable std::vector<TRowSpan> mergeRows_;
  mutable std::vector<std::shared_ptr<class TNumberFormat>> formats_;  // per style, compiled on first use
};

// Several grids written as the sheets of one workbook, or read from one.
struct TGridBook {
  std::vector<std::unique_ptr<TGrid>> Sheets;
  int ActiveSheet = 0;
};
