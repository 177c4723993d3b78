#include "xls/Grid.h"

#include "xls/Formats.h"

#include <algorithm>
#include <limits>
#include <utility>

size_t qHash(const TCellStyle& s, size_t seed) {
  auto border = [](const TBorder& b) { return (size_t(b.Style) << 24) ^ size_t(quint32(b.Color)); };
  return qHashMulti(seed, s.Fill, s.FontColor, s.FontName, s.FontHeight, s.Bold, s.Italic, s.Underline,
                    int(s.HAlign), int(s.VAlign), s.Wrap, s.Indent, border(s.Left), border(s.Right),
                    border(s.Top), border(s.Bottom), s.NumFormat);
}

TGrid::TGrid() { Clear(); }

// Stored rows have distinct numbers in increasing order, so row r can only sit
// at position r or before it; a grid stored densely (the common case) finds it
// right there, and a grid filled in row order appends.
inline size_t TGrid::RowPos(int r) const {
  if (size_t(r) < rows_.size() && rows_[size_t(r)].Index == r) return size_t(r);
  if (r <= 0) return 0;
  if (rows_.empty() || rows_.back().Index < r) return rows_.size();
  // A binary search without branches on the data: walks over a sparse grid
  // look up rows in no predictable order of hits and misses.
  const TRow* base = rows_.data();
  size_t n = std::min(size_t(r), rows_.size());
  while (n > 1) {
    const size_t half = n / 2;
    base = base[half - 1].Index < r ? base + half : base;
    n -= half;
  }
  return size_t(base - rows_.data()) + (n == 1 && base->Index < r ? 1 : 0);
}

inline const TGrid::TRow* TGrid::FindRow(int r) const {
  if (size_t(r) < rows_.size() && rows_[size_t(r)].Index == r) return &rows_[size_t(r)];
  const size_t p = RowPos(r);
  return p < rows_.size() && rows_[p].Index == r ? &rows_[p] : nullptr;
}

inline TGrid::TRow* TGrid::FindRow(int r) { return const_cast<TRow*>(std::as_const(*this).FindRow(r)); }

inline TGrid::TRow& TGrid::StoredRow(int r) {
  if (size_t(r) < rows_.size() && rows_[size_t(r)].Index == r) return rows_[size_t(r)];
  if (!rows_.empty() && rows_.back().Index == r) return rows_.back();  // the row being filled
  size_t p = rows_.size();
  if (!rows_.empty() && rows_.back().Index > r) {
    p = RowPos(r);
    if (rows_[p].Index == r) return rows_[p];
  }
  TRow row;
  row.Index = r;
  return *rows_.insert(rows_.begin() + std::ptrdiff_t(p), std::move(row));
}


void TGrid::ReserveRows(int n) {
  if (n > 0) rows_.reserve(size_t(std::min(n, rowCount_)));
}

void TGrid::ReserveRow(int r, int n) {
  if (r >= 0 && r < rowCount_ && n > 0) StoredRow(r).Cells.reserve(size_t(std::min(n, cols_)));
}

void TGrid::Clear() {
  formats_.clear();
  rows_.clear();
  rowCount_ = 0;
  cols_ = 0;
  styles_.assign(1, TCellStyle());
  styleIndex_.clear();
  merges_.clear();
  colWidths_.clear();
  breaks_.clear();
  MergesChanged();
}

void TGrid::SetSize(int rows, int cols) {
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  rows_.erase(rows_.begin() + std::ptrdiff_t(RowPos(rows)), rows_.end());
  rowCount_ = rows;
  if (cols < cols_)
    for (TRow& r : rows_)
      if (r.Cells.size() > size_t(cols)) r.Cells.resize(size_t(cols));
  cols_ = cols;
  if (colWidths_.size() > size_t(cols)) colWidths_.resize(size_t(cols));
  std::vector<TMerge> kept;
  for (TMerge m : merges_) {
    m.Row2 = std::min(m.Row2, rows - 1);
    m.Col2 = std::min(m.Col2, cols - 1);
    if (m.Row1 <= m.Row2 && m.Col1 <= m.Col2 && (m.Row1 != m.Row2 || m.Col1 != m.Col2)) kept.push_back(m);
  }
  merges_ = std::move(kept);
  MergesChanged();
}

int TGrid::NextStoredRow(int from) const {
  const size_t p = RowPos(from);
  return p < rows_.size() ? rows_[p].Index : rowCount_;
}

int TGrid::StoredCols(int r) const {
  const TRow* row = FindRow(r);
  return row ? int(std::min(row->Cells.size(), size_t(cols_))) : 0;
}

const TGrid::TCell* TGrid::CellAt(int r, int c, const TRow** rowOut) const {
  // Rows outside the grid are never stored.
  const TRow* row = FindRow(r);
  if (!row || size_t(c) >= row->Cells.size()) return nullptr;
  if (rowOut) *rowOut = row;
  return &row->Cells[size_t(c)];
}

TGrid::TCell* TGrid::MutableCell(int r, int c, TRow** rowOut) {
  if (r < 0 || r >= rowCount_ || c < 0 || c >= cols_) return nullptr;
  TRow& row = size_t(r) < rows_.size() && rows_[size_t(r)].Index == r ? rows_[size_t(r)] : StoredRow(r);
  if (row.Cells.size() <= size_t(c)) row.Cells.resize(size_t(c) + 1);
  *rowOut = &row;
  return &row.Cells[size_t(c)];
}

const QString& TGrid::TRow::TextOf(const TCell& c) const {
  static const QString empty;
  return c.Text >= 0 && size_t(c.Text) < Texts.size() ? Texts[size_t(c.Text)] : empty;
}

void TGrid::TRow::SetTextOf(TCell& c, const QString& text) {
  if (c.Text >= 0) {
    Texts[size_t(c.Text)] = text;
  } else if (!text.isEmpty()) {
    c.Text = qint32(Texts.size());
    Texts.push_back(text);
  }
}

QString TGrid::NumberText(const TCell& cell) const {
  const size_t style = size_t(cell.Style);
  if (formats_.size() <= style) formats_.resize(styles_.size());
  if (!formats_[style]) formats_[style] = std::make_shared<TNumberFormat>(Style(int(cell.Style)).NumFormat);
  return formats_[style]->Format(cell.Num, Date1904);
}

QString TGrid::Text(int r, int c) const {
  const TRow* row = nullptr;
  const TCell* cell = CellAt(r, c, &row);
  if (!cell) return QString();
  switch (cell->Kind) {
    case 1: return NumberText(*cell);
    case 4: return cell->Num != 0 ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ");
    default: return row->TextOf(*cell);
  }
}

QVariant TGrid::Value(int r, int c) const {
  const TRow* row = nullptr;
  const TCell* cell = CellAt(r, c, &row);
  if (!cell) return QVariant();
  switch (cell->Kind) {
    case 1:
    case 3: return QVariant(cell->Num);
    case 2: return QVariant(row->TextOf(*cell));
    case 4: return QVariant(cell->Num != 0);
    default: return QVariant();
  }
}

bool TGrid::HasNumber(int r, int c) const {
  const TCell* cell = CellAt(r, c);
  return cell && (cell->Kind == 1 || cell->Kind == 3);
}

bool TGrid::HasBool(int r, int c) const {
  const TCell* cell = CellAt(r, c);
  return cell && cell->Kind == 4;
}

double TGrid::Number(int r, int c) const { return HasNumber(r, c) ? CellAt(r, c)->Num : 0.0; }

void TGrid::SetCell(int r, int c, quint32 kind, double num, const QString& text) {
  TRow* row = nullptr;
  if (TCell* cell = MutableCell(r, c, &row)) {
    cell->Kind = kind;
    cell->Num = num;
    row->SetTextOf(*cell, text);
  }
}

void TGrid::SetText(int r, int c, const QString& text) { SetCell(r, c, text.isEmpty() ? 0 : 2, 0, text); }

void TGrid::SetNumber(int r, int c, double v, const QString& text) { SetCell(r, c, text.isNull() ? 1 : 3, v, text); }

void TGrid::SetBool(int r, int c, bool v) { SetCell(r, c, 4, v ? 1 : 0, QString()); }

void TGrid::SetDisplayOnly(int r, int c, const QString& text) { SetCell(r, c, 0, 0, text); }

void TGrid::SetValue(int r, int c, const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      SetNumber(r, c, v.toDouble());
      break;
    case QMetaType::Bool:
      SetBool(r, c, v.toBool());
      break;
    case QMetaType::QString:
      SetText(r, c, v.toString());
      break;
    default:
      if (v.isValid())
        SetText(r, c, v.toString());
      else
        ClearCell(r, c);
  }
}

void TGrid::ClearCell(int r, int c) { SetDisplayOnly(r, c, QString()); }

int TGrid::AddStyle(const TCellStyle& s) {
  const auto it = styleIndex_.constFind(s);
  if (it != styleIndex_.constEnd()) return it.value();
  const int index = int(styles_.size());
  styles_.push_back(s);
  styleIndex_.insert(s, index);
  return index;
}

const TCellStyle& TGrid::Style(int index) const {
  return index >= 0 && size_t(index) < styles_.size() ? styles_[size_t(index)] : styles_[0];
}

int TGrid::CellStyleIndex(int r, int c) const {
  const TCell* cell = CellAt(r, c);
  return cell ? int(cell->Style) : 0;
}

void TGrid::SetCellStyle(int r, int c, int index) {
  if (index < 0 || size_t(index) >= styles_.size()) return;
  if (index == 0 && !CellAt(r, c)) return;  // nothing to store for a default cell
  TRow* row = nullptr;
  if (TCell* cell = MutableCell(r, c, &row)) cell->Style = quint32(index);
}

void TGrid::SetCellFill(int r, int c, TColor color) {
  TCellStyle s = CellStyle(r, c);
  s.Fill = color;
  SetCellStyle(r, c, AddStyle(s));
}

void TGrid::SetCellFontColor(int r, int c, TColor color) {
  TCellStyle s = CellStyle(r, c);
  s.FontColor = color;
  SetCellStyle(r, c, AddStyle(s));
}

namespace {

bool Tall(const TMerge& m) { return m.Row2 - m.Row1 > m.Col2 - m.Col1; }

}  // namespace

bool TGrid::AddMerge(const TMerge& m) {
  if (m.Row1 < 0 || m.Col1 < 0 || m.Row1 > m.Row2 || m.Col1 > m.Col2 || m.Row2 >= rowCount_ || m.Col2 >= cols_)
    return false;
  if (m.Row1 == m.Row2 && m.Col1 == m.Col2) return false;
  // Through the index: a file with very many merges must not take quadratic time.
  if (!mergeIndexValid_) BuildMergeIndex();
  if (MergeOverlaps(m)) return false;
  merges_.push_back(m);
  IndexMerge(m, int(merges_.size()) - 1);
  return true;
}

void TGrid::RemoveMerge(int index) {
  if (index < 0 || size_t(index) >= merges_.size()) return;
  merges_.erase(merges_.begin() + index);
  MergesChanged();
}

void TGrid::IndexMerge(const TMerge& m, int index) const {
  // Merges come mostly in row order, and then every entry goes to the end.
  if (Tall(m)) {
    if (mergeCols_.size() <= size_t(m.Col2)) mergeCols_.resize(size_t(m.Col2) + 1);
    for (int c = m.Col1; c <= m.Col2; ++c) {
      std::vector<TMergeSpan>& spans = mergeCols_[size_t(c)];
      const auto at = std::upper_bound(spans.begin(), spans.end(), m.Row1,
                                       [](int row, const TMergeSpan& s) { return row < s.First; });
      spans.insert(at, TMergeSpan{m.Row1, m.Row2, index});
    }
  } else {
    for (int r = m.Row1; r <= m.Row2; ++r) {
      const auto at = std::upper_bound(mergeRows_.begin(), mergeRows_.end(), std::make_pair(r, m.Col1),
                                       [](const std::pair<int, int>& k, const TRowSpan& e) {
                                         return k.first != e.Row ? k.first < e.Row : k.second < e.Span.First;
                                       });
      mergeRows_.insert(at, TRowSpan{r, TMergeSpan{m.Col1, m.Col2, index}});
    }
  }
}

void TGrid::BuildMergeIndex() const {
  mergeCols_.clear();
  mergeRows_.clear();
  for (size_t i = 0; i < merges_.size(); ++i) IndexMerge(merges_[i], int(i));
  mergeIndexValid_ = true;
}

int TGrid::MergeIndexAt(int r, int c) const {
  if (!mergeIndexValid_) BuildMergeIndex();
  if (c >= 0 && size_t(c) < mergeCols_.size()) {
    const std::vector<TMergeSpan>& spans = mergeCols_[size_t(c)];
    const auto it = std::upper_bound(spans.begin(), spans.end(), r, [](int row, const TMergeSpan& s) { return row < s.First; });
    if (it != spans.begin() && std::prev(it)->Last >= r) return std::prev(it)->Index;
  }
  const auto it = std::upper_bound(mergeRows_.begin(), mergeRows_.end(), std::make_pair(r, c),
                                   [](const std::pair<int, int>& k, const TRowSpan& e) {
                                     return k.first != e.Row ? k.first < e.Row : k.second < e.Span.First;
                                   });
  if (it != mergeRows_.begin() && std::prev(it)->Row == r && std::prev(it)->Span.Last >= c) return std::prev(it)->Span.Index;
  return -1;
}

bool TGrid::MergeOverlaps(const TMerge& m) const {
  // Against the merges indexed by column: in each column of `m`, only the last
  // span starting at or above m.Row2 can reach into it.
  for (int c = m.Col1; c <= m.Col2 && size_t(c) < mergeCols_.size(); ++c) {
    const std::vector<TMergeSpan>& spans = mergeCols_[size_t(c)];
    const auto it = std::upper_bound(spans.begin(), spans.end(), m.Row2, [](int row, const TMergeSpan& s) { return row < s.First; });
    if (it != spans.begin() && std::prev(it)->Last >= m.Row1) return true;
  }
  // Against the merges indexed by row: the entries of m's rows, or, when m is
  // much higher than those entries are many, those entries themselves.
  const auto rowLess = [](const TRowSpan& e, int row) { return e.Row < row; };
  const auto lo = std::lower_bound(mergeRows_.begin(), mergeRows_.end(), m.Row1, rowLess);
  const auto hi = std::lower_bound(lo, mergeRows_.end(), m.Row2 + 1, rowLess);
  if (hi - lo <= qint64(m.Row2 - m.Row1 + 1) * 8) {
    for (auto it = lo; it != hi; ++it)
      if (it->Span.First <= m.Col2 && it->Span.Last >= m.Col1) return true;
    return false;
  }
  for (int r = m.Row1; r <= m.Row2; ++r) {
    const auto it = std::upper_bound(lo, hi, std::make_pair(r, m.Col2), [](const std::pair<int, int>& k, const TRowSpan& e) {
      return k.first != e.Row ? k.first < e.Row : k.second < e.Span.First;
    });
    if (it != lo && std::prev(it)->Row == r && std::prev(it)->Span.Last >= m.Col1) return true;
  }
  return false;
}

const TMerge* TGrid::MergeAt(int r, int c) const {
  if (r < 0 || r >= rowCount_ || c < 0) return nullptr;
  const int i = MergeIndexAt(r, c);
  return i >= 0 ? &merges_[size_t(i)] : nullptr;
}

int TGrid::ColWidth(int c) const { return c >= 0 && size_t(c) < colWidths_.size() ? colWidths_[size_t(c)] : -1; }

void TGrid::SetColWidth(int c, int width) {
  if (c < 0 || c >= cols_) return;
  if (colWidths_.size() <= size_t(c)) colWidths_.resize(size_t(c) + 1, -1);
  colWidths_[size_t(c)] = width < 0 ? -1 : width;
}

int TGrid::RowHeight(int r) const {
  const TRow* row = r >= 0 && r < rowCount_ ? FindRow(r) : nullptr;
  return row ? row->Height : -1;
}

void TGrid::SetRowHeight(int r, int twips) {
  if (r < 0 || r >= rowCount_) return;
  if (TRow* row = FindRow(r))
    row->Height = twips < 0 ? -1 : twips;
  else if (twips >= 0)
    StoredRow(r).Height = twips;
}

bool TGrid::RowHidden(int r) const {
  const TRow* row = r >= 0 && r < rowCount_ ? FindRow(r) : nullptr;
  return row && row->Hidden;
}

void TGrid::SetRowHidden(int r, bool hidden) {
  if (r < 0 || r >= rowCount_) return;
  if (TRow* row = FindRow(r))
    row->Hidden = hidden;
  else if (hidden)
    StoredRow(r).Hidden = true;
}

void TGrid::AddPageBreak(int row) {
  if (row < 0) return;
  const auto it = std::lower_bound(breaks_.begin(), breaks_.end(), row);
  if (it == breaks_.end() || *it != row) breaks_.insert(it, row);
}

void TGrid::RemovePageBreak(int row) {
  const auto it = std::lower_bound(breaks_.begin(), breaks_.end(), row);
  if (it != breaks_.end() && *it == row) breaks_.erase(it);
}

void TGrid::SetPageBreaks(std::vector<int> rows) {
  rows.erase(std::remove_if(rows.begin(), rows.end(), [](int r) { return r < 0; }), rows.end());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  breaks_ = std::move(rows);
}

void TGrid::ShiftPageBreaks(int delta) {
  std::vector<int> moved;
  for (int b : breaks_)
    if (b + delta >= 0) moved.push_back(b + delta);
  breaks_ = std::move(moved);
}

void TGrid::InsertRows(int row, int count) {
  if (count <= 0 || row < 0 || row > rowCount_) return;
  count = std::min(count, std::numeric_limits<int>::max() - rowCount_);
  for (size_t p = RowPos(row); p < rows_.size(); ++p) rows_[p].Index += count;
  rowCount_ += count;
  for (TMerge& m : merges_) {
    if (m.Row1 >= row) {
      m.Row1 += count;
      m.Row2 += count;
    } else if (m.Row2 >= row) {
      m.Row2 += count;  // the insertion point lies inside the merge
    }
  }
  for (int& b : breaks_)
    if (b >= row) b += count;
  MergesChanged();
}

void TGrid::DeleteRows(int row, int count) {
  if (row < 0 || row >= rowCount_ || count <= 0) return;
  count = std::min(count, rowCount_ - row);
  const int end = row + count;  // first row after the deleted ones
  const auto first = rows_.begin() + std::ptrdiff_t(RowPos(row));
  const auto last = rows_.begin() + std::ptrdiff_t(RowPos(end));
  for (auto it = rows_.erase(first, last); it != rows_.end(); ++it) it->Index -= count;
  rowCount_ -= count;
  std::vector<TMerge> kept;
  for (TMerge m : merges_) {
    if (m.Row2 < row) {
      // above: unchanged
    } else if (m.Row1 >= end) {
      m.Row1 -= count;
      m.Row2 -= count;
    } else {
      const int r1 = m.Row1 < row ? m.Row1 : row;
      const int r2 = m.Row2 >= end ? m.Row2 - count : row - 1;
      if (r2 < r1) continue;  // wholly deleted
      m.Row1 = r1;
      m.Row2 = r2;
    }
    if (m.Row1 == m.Row2 && m.Col1 == m.Col2) continue;
    kept.push_back(m);
  }
  merges_ = std::move(kept);
  std::vector<int> breaks;
  for (int b : breaks_) {
    if (b <= row)
      breaks.push_back(b);
    else if (b >= end)
      breaks.push_back(b - count);
  }
  SetPageBreaks(std::move(breaks));
  MergesChanged();
}

bool TGrid::CopyRowFrom(const TGrid& src, int srcRow, int dstRow) {
  if (srcRow < 0 || srcRow >= src.RowCount() || dstRow < 0 || dstRow >= RowCount()) return false;
  // Copy first: `src` may be this grid and the source row may be rewritten below.
  const TRow* from = src.FindRow(srcRow);
  TRow copy = from ? *from : TRow();
  copy.Index = dstRow;
  if (copy.Cells.size() > size_t(cols_)) copy.Cells.resize(size_t(cols_));
  if (&src != this) {
    QHash<int, int> mapped;
    for (TCell& cell : copy.Cells) {
      if (cell.Style == 0) continue;  // unformatted stays unformatted
      const int from = int(cell.Style);
      auto it = mapped.constFind(from);
      if (it == mapped.constEnd()) it = mapped.insert(from, AddStyle(src.Style(from)));
      cell.Style = quint32(it.value());
    }
  }
  std::vector<TMerge> rowMerges;
  for (const TMerge& m : src.merges_)
    if (m.Row1 == srcRow && m.Row2 == srcRow && m.Col2 < cols_) rowMerges.push_back(m);
  if (from) {
    StoredRow(dstRow) = std::move(copy);
  } else {
    const size_t p = RowPos(dstRow);
    if (p < rows_.size() && rows_[p].Index == dstRow) rows_.erase(rows_.begin() + std::ptrdiff_t(p));
  }
  merges_.erase(std::remove_if(merges_.begin(), merges_.end(),
                               [&](const TMerge& m) { return m.Row1 == dstRow && m.Row2 == dstRow; }),
                merges_.end());
  for (TMerge m : rowMerges) {
    m.Row1 = m.Row2 = dstRow;
    bool overlaps = false;
    for (const TMerge& o : merges_)
      if (o.Row1 <= dstRow && dstRow <= o.Row2 && !(m.Col2 < o.Col1 || o.Col2 < m.Col1)) overlaps = true;
    if (!overlaps) merges_.push_back(m);
  }
  MergesChanged();
  return true;
}

int TGrid::LastUsedRow() const {
  for (auto row = rows_.rbegin(); row != rows_.rend(); ++row)
    for (const TCell& c : row->Cells)
      if (c.Kind != 0 || !row->TextOf(c).isEmpty()) return row->Index;
  return -1;
}

int TGrid::LastUsedCol() const {
  int last = -1;
  for (const TRow& row : rows_)
    for (int c = int(row.Cells.size()) - 1; c > last; --c)
      if (row.Cells[size_t(c)].Kind != 0 || !row.TextOf(row.Cells[size_t(c)]).isEmpty()) {
        last = c;
        break;
      }
  return last;
}
