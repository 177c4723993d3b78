#include "xls/ui/GridPaint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

QColor ToQColor(TColor c) { return c == kNoColor ? QColor() : QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

QFont CellFont(const TCellStyle& s) {
  QFont f(s.FontName.isEmpty() ? QStringLiteral("Arial") : s.FontName);
  f.setPointSizeF(std::max(s.FontHeight, 20) / 20.0);
  f.setBold(s.Bold);
  f.setItalic(s.Italic);
  f.setUnderline(s.Underline != 0);
  return f;
}

Qt::Alignment CellAlignment(const TCellStyle& s, bool isNumber) {
  Qt::Alignment h;
  switch (s.HAlign) {
    case THAlign::Left: h = Qt::AlignLeft; break;
    case THAlign::Center:
    case THAlign::CenterAcross: h = Qt::AlignHCenter; break;
    case THAlign::Right: h = Qt::AlignRight; break;
    case THAlign::Justify:
    case THAlign::Distributed: h = Qt::AlignJustify; break;
    default: h = isNumber ? Qt::AlignRight : Qt::AlignLeft; break;
  }
  Qt::Alignment v;
  switch (s.VAlign) {
    case TVAlign::Top: v = Qt::AlignTop; break;
    case TVAlign::Center:
    case TVAlign::Justify:
    case TVAlign::Distributed: v = Qt::AlignVCenter; break;
    default: v = Qt::AlignBottom; break;
  }
  return h | v;
}

int ColumnPixels(const TGrid& grid, int col, qreal dpiX) {
  const int w = grid.HasColWidth(col) ? grid.ColWidth(col) : grid.DefaultColWidth;
  // A width counts in 1/256 of the "0" of the default font (7 pixels at 96 dpi) plus the padding.
  const qreal pixels96 = w <= 0 ? 0 : w / 256.0 * 7 + 5;
  return int(std::lround(pixels96 * dpiX / 96.0));
}

int RowPixels(const TGrid& grid, int row, qreal dpiY) {
  if (grid.RowHidden(row)) return 0;
  const int h = grid.RowHeight(row);
  return h < 0 ? DefaultRowPixels(grid, dpiY) : int(std::lround(h / 20.0 * dpiY / 72.0));
}

int DefaultRowPixels(const TGrid& grid, qreal dpiY) { return int(std::lround(grid.DefaultRowHeight / 20.0 * dpiY / 72.0)); }

namespace {

QPen BorderPen(const TBorder& b, qreal scale) {
  QPen pen(ToQColor(b.Color == kNoColor ? 0 : b.Color));
  qreal width = 1;
  switch (b.Style) {
    case 2:
    case 8:
    case 10:
    case 12: width = 2; break;
    case 5:
    case 6: width = 3; break;
    default: break;
  }
  pen.setWidthF(width * scale);
  if (b.Style == 3 || b.Style == 8) pen.setStyle(Qt::DashLine);
  if (b.Style == 4 || b.Style == 7) pen.setStyle(Qt::DotLine);
  if (b.Style >= 9 && b.Style <= 13) pen.setStyle(Qt::DashDotLine);
  return pen;
}

}  // namespace

namespace {

// A text that may run over into empty cells to its right: not wrapped, not in a
// merge, aligned left (or a text with general alignment).
bool Overflows(const TGrid& grid, int row, int col) {
  const TCellStyle& s = grid.CellStyle(row, col);
  if (s.Wrap || grid.MergeAt(row, col) || grid.Text(row, col).isEmpty()) return false;
  return s.HAlign == THAlign::Left || (s.HAlign == THAlign::General && !grid.HasNumber(row, col));
}

bool EmptyCell(const TGrid& grid, int row, int col) { return grid.Text(row, col).isEmpty() && !grid.MergeAt(row, col); }

void DrawCellText(QPainter& p, const TGrid& grid, int row, int col, const QRect& rect, qreal dpiX, qreal dpiY) {
  const TCellStyle& s = grid.CellStyle(row, col);
  const qreal scale = dpiX / 96.0;
  // Point sizes grow with the device; dpiY asks for a size relative to the screen.
  QFont f = CellFont(s);
  f.setPointSizeF(f.pointSizeF() * dpiY / p.device()->logicalDpiY());
  p.setFont(f);
  p.setPen(ToQColor(s.FontColor == kNoColor ? 0 : s.FontColor));
  const int pad = int(std::lround(2 * scale));
  const int indent = int(std::lround(s.Indent * 8 * scale));
  int flags = int(CellAlignment(s, grid.HasNumber(row, col)));
  if (s.Wrap) flags |= Qt::TextWordWrap;
  p.drawText(rect.adjusted(pad + indent, 0, -pad, 0), flags, grid.Text(row, col));
}

// The column whose text is drawn in (row, col), itself or a cell to the left
// whose text runs over; -1 when none.
int TextSource(const TGrid& grid, int row, int col) {
  if (Overflows(grid, row, col)) return col;
  if (!EmptyCell(grid, row, col)) return -1;
  for (int k = col - 1; k >= 0 && k >= col - 30; --k) {
    if (EmptyCell(grid, row, k)) continue;
    return Overflows(grid, row, k) ? k : -1;
  }
  return -1;
}

}  // namespace

bool TextRunsOn(const TGrid& grid, int row, int col) {
  const int source = TextSource(grid, row, col);
  if (source < 0 || col + 1 >= grid.ColCount() || !EmptyCell(grid, row, col + 1) || col + 1 - source >= 30) return false;
  // Only as far as the text reaches.
  QFont f = CellFont(grid.CellStyle(row, source));
  const int width = QFontMetrics(f).horizontalAdvance(grid.Text(row, source)) + 4;
  int covered = 0;
  for (int k = source; k <= col; ++k) covered += ColumnPixels(grid, k);
  return width > covered;
}

void PaintGridCell(QPainter& p, const TGrid& grid, int row, int col, const QRect& rect, qreal dpiX, qreal dpiY) {
  const qreal scale = dpiX / 96.0;
  const TMerge* m = grid.MergeAt(row, col);
  const TCellStyle& s = grid.CellStyle(row, col);
  p.save();
  if (s.Fill != kNoColor) p.fillRect(rect, ToQColor(s.Fill));
  // A text runs over the empty cells to its right, as in a spreadsheet: each
  // cell draws its own part of it.
  const int source = TextSource(grid, row, col);
  if (source >= 0) {
    int last = col;
    while (last + 1 < grid.ColCount() && last + 1 - source < 30 && EmptyCell(grid, row, last + 1)) ++last;
    int left = rect.left(), right = rect.right();
    for (int k = source; k < col; ++k) left -= ColumnPixels(grid, k, dpiX);
    for (int k = col + 1; k <= last; ++k) right += ColumnPixels(grid, k, dpiX);
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    DrawCellText(p, grid, row, source, QRect(QPoint(left, rect.top()), QPoint(right, rect.bottom())), dpiX, dpiY);
    p.restore();
  } else if (!grid.Text(row, col).isEmpty()) {
    DrawCellText(p, grid, row, col, rect, dpiX, dpiY);
  }
  // Borders: each side of the cell (of the whole range for a merge).
  const TCellStyle& last = m ? grid.CellStyle(m->Row2, m->Col2) : s;
  const std::pair<const TBorder*, QLine> sides[] = {{&s.Top, QLine(rect.topLeft(), rect.topRight())},
                                                    {&s.Left, QLine(rect.topLeft(), rect.bottomLeft())},
                                                    {&last.Bottom, QLine(rect.bottomLeft(), rect.bottomRight())},
                                                    {&last.Right, QLine(rect.topRight(), rect.bottomRight())}};
  for (const auto& [border, line] : sides) {
    if (border->Style == 0) continue;
    p.setPen(BorderPen(*border, scale));
    p.drawLine(line);
  }
  p.restore();
}

void PaintGridRange(QPainter& p, const TGrid& grid, int r1, int r2, int c1, int c2, QPoint origin, qreal dpiX,
                    qreal dpiY, bool gridLines) {
  r2 = std::min(r2, grid.RowCount() - 1);
  c2 = std::min(c2, grid.ColCount() - 1);
  if (r1 > r2 || c1 > c2) return;
  // Left and top edges of every row and column of the range.
  std::vector<int> x(size_t(c2 - c1 + 2)), y(size_t(r2 - r1 + 2));
  x[0] = origin.x();
  for (int c = c1; c <= c2; ++c) x[size_t(c - c1 + 1)] = x[size_t(c - c1)] + ColumnPixels(grid, c, dpiX);
  y[0] = origin.y();
  for (int r = r1; r <= r2; ++r) y[size_t(r - r1 + 1)] = y[size_t(r - r1)] + RowPixels(grid, r, dpiY);
  const auto rectOf = [&](int ra, int ca, int rb, int cb) {
    ra = std::max(ra, r1);
    ca = std::max(ca, c1);
    rb = std::min(rb, r2);
    cb = std::min(cb, c2);
    return QRect(QPoint(x[size_t(ca - c1)], y[size_t(ra - r1)]),
                 QPoint(x[size_t(cb - c1 + 1)] - 1, y[size_t(rb - r1 + 1)] - 1));
  };
  p.save();
  if (gridLines) {
    p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 0));
    for (int r = r1; r <= r2; ++r)
      for (int c = c1; c <= c2; ++c)
        if (!grid.MergeAt(r, c)) p.drawRect(rectOf(r, c, r, c));
  }
  for (int r = r1; r <= r2; ++r) {
    if (RowPixels(grid, r, dpiY) == 0) continue;
    for (int c = c1; c <= c2; ++c) {
      const TMerge* m = grid.MergeAt(r, c);
      // A merged range is drawn once, from its first cell inside the range.
      if (m && (r != std::max(m->Row1, r1) || c != std::max(m->Col1, c1))) continue;
      const int ar = m ? m->Row1 : r, ac = m ? m->Col1 : c;
      const QRect rect = m ? rectOf(m->Row1, m->Col1, m->Row2, m->Col2) : rectOf(r, c, r, c);
      if (rect.width() <= 0 || rect.height() <= 0) continue;
      PaintGridCell(p, grid, ar, ac, rect, dpiX, dpiY);
    }
  }
  p.restore();
}
