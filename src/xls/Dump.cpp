#include "xls/Dump.h"

#include "xls/Workbook.h"

#include <QJsonArray>

QString ColorName(TColor c) {
  return QStringLiteral("#%1").arg(QString::number(quint32(c) & 0xFFFFFF, 16).toUpper(), 6, QLatin1Char('0'));
}

namespace {

const char* HAlignName(THAlign a) {
  switch (a) {
    case THAlign::Left: return "left";
    case THAlign::Center: return "center";
    case THAlign::Right: return "right";
    case THAlign::Fill: return "fill";
    case THAlign::Justify: return "justify";
    case THAlign::CenterAcross: return "center_across";
    case THAlign::Distributed: return "distributed";
    default: return "general";
  }
}

}  // namespace

QJsonObject DumpGrid(const TGrid& g, bool active, int lastRow, int lastCol) {
  QJsonObject o;
  o[QStringLiteral("name")] = g.SheetName;
  o[QStringLiteral("active")] = active;
  o[QStringLiteral("last_row")] = lastRow;
  o[QStringLiteral("last_col")] = lastCol;
  QJsonArray merges;
  for (const TMerge& m : g.Merges()) merges.append(QJsonArray{m.Row1, m.Col1, m.Row2, m.Col2});
  o[QStringLiteral("merges")] = merges;
  QJsonObject widths;
  for (int c = 0; c < g.ColCount(); ++c)
    if (g.HasColWidth(c)) widths[QString::number(c)] = g.ColWidth(c);
  o[QStringLiteral("col_widths")] = widths;
  QJsonObject heights;
  QJsonArray hidden;
  for (int r = g.NextStoredRow(0); r < g.RowCount(); r = g.NextStoredRow(r + 1)) {
    if (g.RowHeight(r) >= 0) heights[QString::number(r)] = g.RowHeight(r);
    if (g.RowHidden(r)) hidden.append(r);
  }
  o[QStringLiteral("row_heights")] = heights;
  o[QStringLiteral("hidden_rows")] = hidden;
  QJsonArray breaks;
  for (int b : g.PageBreaks()) breaks.append(b);
  o[QStringLiteral("page_breaks")] = breaks;
  QJsonArray cells;
  for (int r = g.NextStoredRow(0); r < g.RowCount(); r = g.NextStoredRow(r + 1))
    for (int c = 0; c < g.StoredCols(r); ++c) {
      const QString text = g.Text(r, c);
      const QVariant v = g.Value(r, c);
      const int style = g.CellStyleIndex(r, c);
      if (text.isEmpty() && !v.isValid() && style == 0) continue;
      const TCellStyle& s = g.Style(style);
      QJsonObject cell;
      cell[QStringLiteral("r")] = r;
      cell[QStringLiteral("c")] = c;
      cell[QStringLiteral("text")] = text;
      cell[QStringLiteral("value")] = v.isValid() ? QJsonValue::fromVariant(v) : QJsonValue();
      if (s.Fill != kNoColor) cell[QStringLiteral("bg")] = ColorName(s.Fill);
      cell[QStringLiteral("fg")] = ColorName(s.FontColor);
      cell[QStringLiteral("bold")] = s.Bold;
      cell[QStringLiteral("italic")] = s.Italic;
      cell[QStringLiteral("indent")] = int(s.Indent);
      cell[QStringLiteral("halign")] = QString::fromLatin1(HAlignName(s.HAlign));
      cells.append(cell);
    }
  o[QStringLiteral("cells")] = cells;
  return o;
}

bool DumpWorkbook(const QString& path, int sheet, QJsonObject& out, QString& error) {
  TXlsWorkbook book;
  if (!book.Open(path)) {
    error = book.LastError();
    return false;
  }
  if (sheet >= book.SheetCount()) {
    error = QStringLiteral("В книге %1 нет листа с номером %2").arg(path).arg(sheet);
    return false;
  }
  QJsonArray sheets;
  for (int i = 0; i < book.SheetCount(); ++i) {
    if (sheet >= 0 && i != sheet) continue;
    TGrid grid;
    if (!book.ImportSheet(i, grid)) {
      error = book.LastError();
      return false;
    }
    sheets.append(DumpGrid(grid, i == book.ActiveSheet(), book.LastRow() - 1, book.LastCol() - 1));
  }
  out = QJsonObject{{QStringLiteral("sheets"), sheets}};
  return true;
}
