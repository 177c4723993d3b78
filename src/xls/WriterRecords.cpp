#include "xls/WriterRecords.h"

#include "xls/Formats.h"
#include "xls/Workbook.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

using namespace biff;

namespace xlswrite {

QByteArray PaddedWorkbookStream(QByteArray stream) {
  if (stream.size() < 4096) stream.append(QByteArray(4096 - stream.size(), '\0'));
  return stream;
}

void Rec(QByteArray& out, quint16 id, const TRecordBuilder& b) { AppendRecord(out, id, b.data); }
void Rec16(QByteArray& out, quint16 id, quint16 v) { Rec(out, id, TRecordBuilder().U16(v)); }

// ---------------------------------------------------------------------------
// Palette

TPaletteBuilder::TPaletteBuilder() {
  for (int i = 0; i < 56; ++i) palette_[i] = DefaultPaletteColor(i + 8);
}

TPaletteBuilder::TPaletteBuilder(const TColor fixed[56]) : editable_(false) {
  for (int i = 0; i < 56; ++i) palette_[i] = fixed[i];
}

void TPaletteBuilder::Want(TColor c) {
  if (c != kNoColor && !wanted_.contains(c)) wanted_.insert(c, -1);
}

void TPaletteBuilder::WantColorsOf(const TGrid& g) {
  for (int i = 0; i < g.StyleCount(); ++i) {
    const TCellStyle& s = g.Style(i);
    Want(s.Fill);
    Want(s.FontColor);
    for (const TBorder* b : {&s.Left, &s.Right, &s.Top, &s.Bottom})
      if (b->Style) Want(b->Color);
  }
}

// Exact entries first, then (when editable) free entries from the end of the
// palette, then the nearest entry.
void TPaletteBuilder::Build() {
  bool fixed[56] = {};
  QList<TColor> rest;
  for (auto it = wanted_.begin(); it != wanted_.end(); ++it) {
    int found = -1;
    for (int i = 0; i < 56 && found < 0; ++i)
      if (palette_[i] == it.key()) found = i;
    if (found >= 0) {
      fixed[found] = true;
      it.value() = found + 8;
    } else {
      rest << it.key();
    }
  }
  std::sort(rest.begin(), rest.end());
  int slot = editable_ ? 55 : -1;
  for (TColor c : rest) {
    while (slot >= 0 && fixed[slot]) --slot;
    if (slot < 0) break;
    palette_[slot] = c;
    fixed[slot] = true;
    wanted_[c] = slot + 8;
  }
  for (TColor c : rest)
    if (wanted_[c] < 0) wanted_[c] = Nearest(c);
}

int TPaletteBuilder::Nearest(TColor c) const {
  int best = 0;
  qint64 bestDist = -1;
  for (int i = 0; i < 56; ++i) {
    const qint64 dr = ((c >> 16) & 255) - ((palette_[i] >> 16) & 255), dg = ((c >> 8) & 255) - ((palette_[i] >> 8) & 255),
                 db = (c & 255) - (palette_[i] & 255);
    const qint64 dist = dr * dr + dg * dg + db * db;
    if (bestDist < 0 || dist < bestDist) bestDist = dist, best = i;
  }
  return best + 8;
}

// ---------------------------------------------------------------------------
// Fonts, formats, XFs

namespace {

int BuiltinFormatIndex(const QString& code) {
  static const QHash<QString, int> builtins = {
      {QStringLiteral("General"), 0}, {QStringLiteral("0"), 1},        {QStringLiteral("0.00"), 2},
      {QStringLiteral("#,##0"), 3},   {QStringLiteral("#,##0.00"), 4}, {QStringLiteral("0%"), 9},
      {QStringLiteral("0.00%"), 10},  {QStringLiteral("0.00E+00"), 11}, {QStringLiteral("@"), 49}};
  return builtins.value(code.isEmpty() ? QStringLiteral("General") : code, -1);
}

QByteArray XfBody(int font, int format, const TCellStyle& s, const TPaletteBuilder& pal) {
  TRecordBuilder b;
  b.U16(quint16(font)).U16(quint16(format)).U16(0x0001);  // locked, parent style XF 0
  b.U8(quint8(int(s.HAlign) | (s.Wrap ? 0x08 : 0) | (int(s.VAlign) << 4)));
  b.U8(0);                            // rotation
  b.U8(quint8(std::min<int>(s.Indent, 15)));
  b.U8(0xF8);                         // every attribute group set here, not inherited
  auto color = [&](const TBorder& br) { return br.Style ? pal.Index(br.Color) : 64; };
  const quint32 b1 = (s.Left.Style & 0x0F) | ((s.Right.Style & 0x0F) << 4) | ((s.Top.Style & 0x0F) << 8) |
                     ((s.Bottom.Style & 0x0F) << 12) | ((quint32(color(s.Left)) & 0x7F) << 16) |
                     ((quint32(color(s.Right)) & 0x7F) << 23);
  const quint32 fill = s.Fill != kNoColor ? 1 : 0;
  const quint32 b2 = (quint32(color(s.Top)) & 0x7F) | ((quint32(color(s.Bottom)) & 0x7F) << 7) | (fill << 26);
  b.U32(b1).U32(b2);
  const quint16 fore = quint16(s.Fill != kNoColor ? pal.Index(s.Fill) : 64);
  b.U16(quint16(fore | (65 << 7)));
  return b.data;
}

// Font index 4 does not exist: the fifth FONT record is font 5.
int FontIndexOf(int record) { return record < 4 ? record : record + 1; }

}  // namespace

QByteArray FontBody(const QString& name, int height, bool bold, bool italic, quint8 underline, int color) {
  TRecordBuilder b;
  b.U16(quint16(height)).U16(quint16((bold ? 0x01 : 0) | (italic ? 0x02 : 0))).U16(quint16(color));
  b.U16(bold ? 700 : 400).U16(0).U8(underline).U8(0).U8(1).U8(0);
  b.UnicodeString(name.isEmpty() ? QStringLiteral("Arial") : name.left(31), true);
  return b.data;
}

void TStyleTables::ExistingFont(const QByteArray& body) {
  if (!fonts_.contains(body)) fonts_.insert(body, FontIndexOf(fontRecords_));
  ++fontRecords_;
}

void TStyleTables::ExistingFormat(int index, const QString& code) {
  if (!formats_.contains(code)) formats_.insert(code, index);
  nextFormat_ = std::max(nextFormat_, index + 1);
  ++formatRecords_;
}

void TStyleTables::ExistingXf(const QByteArray& body) {
  if (!xfs_.contains(body)) xfs_.insert(body, xfRecords_);
  ++xfRecords_;
}

std::vector<int> TStyleTables::Map(const TGrid& g) {
  std::vector<int> xfOf;
  xfOf.reserve(size_t(g.StyleCount()));
  for (int i = 0; i < g.StyleCount(); ++i) {
    const TCellStyle& s = g.Style(i);
    const QByteArray fontBody = FontBody(s.FontName, s.FontHeight, s.Bold, s.Italic, s.Underline, pal_.Index(s.FontColor));
    int font = fonts_.value(fontBody, -1);
    if (font < 0) {
      font = FontIndexOf(fontRecords_++);
      fonts_.insert(fontBody, font);
      newFonts_ << fontBody;
    }
    int format = BuiltinFormatIndex(s.NumFormat);
    if (format < 0) {
      format = formats_.value(s.NumFormat, -1);
      if (format < 0) {
        format = nextFormat_++;
        formats_.insert(s.NumFormat, format);
        newFormats_ << TRecordBuilder().U16(quint16(format)).UnicodeString(s.NumFormat).data;
        ++formatRecords_;
      }
    }
    const QByteArray xfBody = XfBody(font, format, s, pal_);
    int xf = xfs_.value(xfBody, -1);
    if (xf < 0) {
      xf = xfRecords_++;
      xfs_.insert(xfBody, xf);
      newXfs_ << xfBody;
    }
    xfOf.push_back(xf);
  }
  return xfOf;
}

// ---------------------------------------------------------------------------
// Shared strings

int TSstBuilder::Add(const QString& text) {
  ++Refs;
  auto it = Index.constFind(text);
  if (it == Index.constEnd()) {
    it = Index.insert(text, Base + int(New.size()));
    New << text;
  }
  return it.value();
}

void WriteSstStrings(QByteArray& out, quint32 base, quint16 firstId, const QByteArray& head, const QStringList& strings,
                     std::vector<TSstStart>& starts) {
  if (head.isEmpty() && strings.isEmpty()) return;
  qsizetype recStart = -1;
  auto begin = [&](quint16 id) {
    recStart = out.size();
    char h[4];
    qToLittleEndian<quint16>(id, h);
    qToLittleEndian<quint16>(0, h + 2);
    out.append(h, 4);
  };
  auto finish = [&] { qToLittleEndian<quint16>(quint16(out.size() - recStart - 4), out.data() + recStart + 2); };
  auto room = [&] { return kMaxRecordData - int(out.size() - recStart - 4); };
  auto put16 = [&](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
  };
  begin(firstId);
  out.append(head);
  for (const QString& text : strings) {
    const QString s = text.left(32767);
    const bool latin = IsLatin1(s);
    const int charSize = latin ? 1 : 2;
    if (room() < 3 + (s.isEmpty() ? 0 : charSize)) {
      finish();
      begin(rContinue);
    }
    starts.push_back({base + quint32(out.size()), quint16(out.size() - recStart)});
    put16(quint16(s.size()));
    out.append(char(latin ? 0 : 1));
    qsizetype done = 0;
    while (done < s.size()) {
      const qsizetype n = std::min<qsizetype>(s.size() - done, room() / charSize);
      if (n == 0) {
        finish();
        begin(rContinue);
        out.append(char(latin ? 0 : 1));
        continue;
      }
      if (latin) {
        out.append(s.mid(done, n).toLatin1());
      } else {
        for (qsizetype k = 0; k < n; ++k) put16(s[done + k].unicode());
      }
      done += n;
    }
  }
  finish();
}

QByteArray ExtSstBody(const std::vector<TSstStart>& starts) {
  // At most 128 buckets of at least 8 strings, one entry for the first string of each.
  const size_t bucket = std::max<size_t>(8, (starts.size() + 127) / 128);
  TRecordBuilder ext;
  ext.U16(quint16(bucket));
  for (size_t i = 0; i < starts.size(); i += bucket) ext.U32(starts[i].Pos).U16(starts[i].InRecord).U16(0);
  return ext.data;
}

// ---------------------------------------------------------------------------
// One sheet

QByteArray SheetStream(const TGrid& g, const std::vector<int>& xfOf, TSstBuilder& sst, bool active) {
  QByteArray out;
  Rec(out, rBof, TRecordBuilder().U16(0x0600).U16(0x0010).U16(0x0DBB).U16(0x07CC).U32(0).U32(6));
  Rec16(out, rCalcMode, 1);
  Rec16(out, rCalcCount, 100);
  Rec16(out, rRefMode, 1);
  Rec16(out, rIteration, 0);
  Rec(out, rDelta, TRecordBuilder().F64(0.001));
  Rec16(out, 0x005F, 1);  // SAVERECALC
  Rec16(out, rPrintHeaders, 0);
  Rec16(out, rPrintGridlines, 0);
  Rec16(out, rGridSet, 1);
  Rec(out, rGuts, TRecordBuilder().U16(0).U16(0).U16(0).U16(0));
  Rec(out, rDefaultRowHeight, TRecordBuilder().U16(0).U16(quint16(g.DefaultRowHeight > 0 ? g.DefaultRowHeight : 255)));
  Rec16(out, rWsBool, 0x04C1);
  std::vector<int> breaks;
  for (int b : g.PageBreaks())
    if (b > 0 && b < kXlsMaxRows) breaks.push_back(b);
  if (breaks.size() > 1026) breaks.resize(1026);
  if (!breaks.empty()) {
    TRecordBuilder b;
    b.U16(quint16(breaks.size()));
    for (int r : breaks) b.U16(quint16(r)).U16(0).U16(255);
    Rec(out, rHPageBreaks, b);
  }
  Rec(out, rHeader, TRecordBuilder());
  Rec(out, rFooter, TRecordBuilder());
  Rec16(out, rHCenter, 0);
  Rec16(out, rVCenter, 0);
  Rec16(out, rDefColWidth, quint16(g.DefaultColWidth == 2340 ? 8 : std::clamp(g.DefaultColWidth / 256, 1, 255)));
  const int cols = std::min(g.ColCount(), kXlsMaxCols);
  for (int c = 0; c < cols;) {
    const int w = g.ColWidth(c);
    int e = c;
    while (e + 1 < cols && g.ColWidth(e + 1) == w) ++e;
    if (w >= 0) Rec(out, rColInfo, TRecordBuilder().U16(quint16(c)).U16(quint16(e)).U16(quint16(std::min(w, 65535))).U16(15).U16(0).U16(0));
    c = e + 1;
  }
  // Only the rows the grid stores can hold anything: the cost follows them,
  // not the grid's size.
  const int rows = std::min(g.RowCount(), kXlsMaxRows);
  const auto rowCols = [&](int r) { return std::min(g.StoredCols(r), cols); };
  int lastRow = -1, lastCol = -1;
  for (int r = g.NextStoredRow(0); r < rows; r = g.NextStoredRow(r + 1))
    for (int c = 0; c < rowCols(r); ++c)
      if (g.HasNumber(r, c) || g.HasBool(r, c) || g.CellStyleIndex(r, c) != 0 || !g.Text(r, c).isEmpty()) {
        lastRow = std::max(lastRow, r);
        lastCol = std::max(lastCol, c);
      }
  Rec(out, rDimensions, TRecordBuilder().U32(0).U32(quint32(lastRow + 1)).U16(0).U16(quint16(lastCol + 1)).U16(0));

  // Rows in blocks of 32: the ROW records of a block, then its cells.
  for (int r = g.NextStoredRow(0); r < rows;) {
    const int end = std::min(rows, (r / 32 + 1) * 32);
    QByteArray cells;
    for (; r < end; r = g.NextStoredRow(r + 1)) {
      int first = -1, last = -1;
      const int n = rowCols(r);
      for (int c = 0; c < n; ++c) {
        const bool number = g.HasNumber(r, c), boolean = g.HasBool(r, c);
        const QString text = number || boolean ? QString() : g.Text(r, c);
        const int style = g.CellStyleIndex(r, c);
        if (!number && !boolean && text.isEmpty() && style == 0) continue;
        if (first < 0) first = c;
        last = c;
        const quint16 xf = quint16(xfOf[size_t(style)]);
        if (boolean) {
          Rec(cells, rBoolErr, TRecordBuilder().U16(quint16(r)).U16(quint16(c)).U16(xf).U8(g.Value(r, c).toBool() ? 1 : 0).U8(0));
        } else if (number) {
          const double v = g.Number(r, c);
          if (v == std::floor(v) && v >= -(1 << 29) && v < (1 << 29)) {
            Rec(cells, rRk, TRecordBuilder().U16(quint16(r)).U16(quint16(c)).U16(xf).U32((quint32(qint32(v)) << 2) | 2));
          } else {
            Rec(cells, rNumber, TRecordBuilder().U16(quint16(r)).U16(quint16(c)).U16(xf).F64(v));
          }
        } else if (!text.isEmpty() && !g.Value(r, c).isValid() && ErrorCode(text) >= 0) {
          Rec(cells, rBoolErr, TRecordBuilder().U16(quint16(r)).U16(quint16(c)).U16(xf).U8(quint8(ErrorCode(text))).U8(1));
        } else if (!text.isEmpty()) {
          const QString s = text.left(32767);
          Rec(cells, rLabelSst, TRecordBuilder().U16(quint16(r)).U16(quint16(c)).U16(xf).U32(quint32(sst.Add(s))));
        } else {
          Rec(cells, rBlank, TRecordBuilder().U16(quint16(r)).U16(quint16(c)).U16(xf));
        }
      }
      const int h = g.RowHeight(r);
      const bool hidden = g.RowHidden(r);
      if (first < 0 && h < 0 && !hidden) continue;
      quint32 flags = 0x100;  // reserved bit that must be set
      if (hidden) flags |= 0x20;
      if (h >= 0) flags |= 0x40;
      const quint16 height = quint16(std::min(h >= 0 ? h : (g.DefaultRowHeight > 0 ? g.DefaultRowHeight : 255), 8192));
      Rec(out, rRow,
          TRecordBuilder().U16(quint16(r)).U16(quint16(first < 0 ? 0 : first)).U16(quint16(first < 0 ? 0 : last + 1))
              .U16(height).U16(0).U16(0).U32(flags | (15u << 16)));
    }
    out.append(cells);
  }
  Rec(out, rWindow2, TRecordBuilder().U16(active ? 0x06B6 : 0x00B6).U16(0).U16(0).U16(64).U16(0).U16(0).U16(0).U32(0));
  // Merged ranges, at most 1026 to a record.
  std::vector<TMerge> merges;
  for (const TMerge& m : g.Merges())
    if (m.Row2 < kXlsMaxRows && m.Col2 < kXlsMaxCols) merges.push_back(m);
  for (size_t i = 0; i < merges.size(); i += 1026) {
    const size_t n = std::min<size_t>(1026, merges.size() - i);
    TRecordBuilder b;
    b.U16(quint16(n));
    for (size_t k = i; k < i + n; ++k)
      b.U16(quint16(merges[k].Row1)).U16(quint16(merges[k].Row2)).U16(quint16(merges[k].Col1)).U16(quint16(merges[k].Col2));
    Rec(out, rMergedCells, b);
  }
  Rec(out, rEof, TRecordBuilder());
  return out;
}

}  // namespace xlswrite
