#include "xls/Dump.h"

#include "xls/Workbook.h"

#include <QBuffer>
#include <QIODevice>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>
#include <cstring>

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

// JSON text written straight to a device; the first failed write is remembered.
class TJsonOut {
 public:
  explicit TJsonOut(QIODevice& out) : out_(out) {}
  TJsonOut& Raw(const char* s) { return Put(QByteArray::fromRawData(s, qsizetype(std::strlen(s)))); }
  TJsonOut& Int(qint64 n) { return Put(QByteArray::number(n)); }
  TJsonOut& Bool(bool b) { return Raw(b ? "true" : "false"); }
  TJsonOut& Number(double d) {
    // As QJsonDocument writes numbers; JSON has no infinities or NaN.
    return std::isfinite(d) ? Put(QByteArray::number(d, 'g', QLocale::FloatingPointShortest)) : Raw("null");
  }
  TJsonOut& String(const QString& s) {
    QByteArray b;
    b.reserve(s.size() + 2);
    b.append('"');
    for (const char ch : s.toUtf8()) {
      const uchar u = uchar(ch);
      if (u == '"' || u == '\\') {
        b.append('\\').append(ch);
      } else if (u < 0x20) {
        static const char hex[] = "0123456789abcdef";
        switch (u) {
          case '\n': b.append("\\n"); break;
          case '\r': b.append("\\r"); break;
          case '\t': b.append("\\t"); break;
          default: b.append("\\u00").append(hex[u >> 4]).append(hex[u & 15]);
        }
      } else {
        b.append(ch);
      }
    }
    b.append('"');
    return Put(b);
  }
  // "key": (with the separator before it unless it is the first of its object)
  TJsonOut& Key(const char* key, bool first = false) {
    if (!first) Raw(", ");
    return Raw("\"").Raw(key).Raw("\": ");
  }
  TJsonOut& Value(const QVariant& v) {
    switch (v.typeId()) {
      case QMetaType::Double: return Number(v.toDouble());
      case QMetaType::Bool: return Bool(v.toBool());
      case QMetaType::QString: return String(v.toString());
      default: return v.isValid() ? String(v.toString()) : Raw("null");
    }
  }
  bool Ok() const { return ok_; }

 private:
  TJsonOut& Put(const QByteArray& b) {
    if (ok_ && out_.write(b) != b.size()) ok_ = false;
    return *this;
  }
  QIODevice& out_;
  bool ok_ = true;
};

// One sheet's object, cells last, one cell a line.
void DumpGrid(TJsonOut& j, const TGrid& g, bool active, int lastRow, int lastCol) {
  j.Raw("        {\n            \"name\": ").String(g.SheetName);
  j.Raw(",\n            \"active\": ").Bool(active);
  j.Raw(",\n            \"last_row\": ").Int(lastRow);
  j.Raw(",\n            \"last_col\": ").Int(lastCol);
  j.Raw(",\n            \"merges\": [");
  bool first = true;
  for (const TMerge& m : g.Merges()) {
    j.Raw(first ? "[" : ", [").Int(m.Row1).Raw(", ").Int(m.Col1).Raw(", ").Int(m.Row2).Raw(", ").Int(m.Col2).Raw("]");
    first = false;
  }
  j.Raw("],\n            \"col_widths\": {");
  first = true;
  for (int c = 0; c < g.ColCount(); ++c) {
    if (!g.HasColWidth(c)) continue;
    j.Raw(first ? "\"" : ", \"").Int(c).Raw("\": ").Int(g.ColWidth(c));
    first = false;
  }
  j.Raw("},\n            \"row_heights\": {");
  first = true;
  for (int r = g.NextStoredRow(0); r < g.RowCount(); r = g.NextStoredRow(r + 1)) {
    if (g.RowHeight(r) < 0) continue;
    j.Raw(first ? "\"" : ", \"").Int(r).Raw("\": ").Int(g.RowHeight(r));
    first = false;
  }
  j.Raw("},\n            \"hidden_rows\": [");
  first = true;
  for (int r = g.NextStoredRow(0); r < g.RowCount(); r = g.NextStoredRow(r + 1)) {
    if (!g.RowHidden(r)) continue;
    j.Raw(first ? "" : ", ").Int(r);
    first = false;
  }
  j.Raw("],\n            \"page_breaks\": [");
  first = true;
  for (int b : g.PageBreaks()) {
    j.Raw(first ? "" : ", ").Int(b);
    first = false;
  }
  j.Raw("],\n            \"cells\": [");
  first = true;
  for (int r = g.NextStoredRow(0); r < g.RowCount() && j.Ok(); r = g.NextStoredRow(r + 1))
    for (int c = 0; c < g.StoredCols(r); ++c) {
      const QString text = g.Text(r, c);
      const QVariant v = g.Value(r, c);
      const int style = g.CellStyleIndex(r, c);
      if (text.isEmpty() && !v.isValid() && style == 0) continue;
      const TCellStyle& s = g.Style(style);
      j.Raw(first ? "\n                {" : ",\n                {");
      first = false;
      j.Key("r", true).Int(r).Key("c").Int(c).Key("text").String(text).Key("value").Value(v);
      if (s.Fill != kNoColor) j.Key("bg").String(ColorName(s.Fill));
      j.Key("fg").String(ColorName(s.FontColor)).Key("bold").Bool(s.Bold).Key("italic").Bool(s.Italic);
      j.Key("indent").Int(s.Indent).Key("halign").Raw("\"").Raw(HAlignName(s.HAlign)).Raw("\"}");
    }
  j.Raw(first ? "]\n        }" : "\n            ]\n        }");
}

}  // namespace

TResult DumpWorkbook(const QString& path, int sheet, QIODevice& out) {
  TXlsWorkbook book;
  if (!book.Open(path)) return TResult::Failed(book.GetLastError());
  if (sheet >= book.SheetCount())
    return TResult::Failed(QStringLiteral("В книге %1 нет листа с номером %2").arg(path).arg(sheet));
  // Every sheet is parsed once before anything is written: a damaged one
  // refuses the dump instead of cutting the output short.
  for (int i = 0; i < book.SheetCount(); ++i) {
    if (sheet >= 0 && i != sheet) continue;
    if (!book.SelectSheet(i)) return TResult::Failed(book.GetLastError());
  }
  TJsonOut j(out);
  j.Raw("{\n    \"sheets\": [");
  bool first = true;
  for (int i = 0; i < book.SheetCount() && j.Ok(); ++i) {
    if (sheet >= 0 && i != sheet) continue;
    TGrid grid;
    if (!book.ImportSheet(i, grid)) return TResult::Failed(book.GetLastError());
    j.Raw(first ? "\n" : ",\n");
    first = false;
    DumpGrid(j, grid, i == book.ActiveSheet(), book.LastRow() - 1, book.LastCol() - 1);
  }
  j.Raw(first ? "]\n}\n" : "\n    ]\n}\n");
  if (!j.Ok())
    return TResult::Failed(QStringLiteral("Ошибка записи: %1").arg(out.errorString()));
  return TResult();
}

TResult DumpWorkbook(const QString& path, int sheet, QJsonObject& out) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  if (TResult dumped = DumpWorkbook(path, sheet, buffer); !dumped) return dumped;
  QJsonParseError parse;
  out = QJsonDocument::fromJson(buffer.data(), &parse).object();
  if (parse.error != QJsonParseError::NoError)
    return TResult::Failed(parse.errorString());
  return TResult();
}
