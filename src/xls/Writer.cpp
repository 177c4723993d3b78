#include "xls/Writer.h"

#include "xls/BiffRecords.h"
#include "xls/Cfb.h"
#include "xls/Formats.h"
#include "xls/Workbook.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <sys/stat.h>

using namespace biff;

QStringList ValidSheetNames(const QStringList& wanted) {
  QStringList result;
  QSet<QString> taken{QStringLiteral("HISTORY")};
  for (int i = 0; i < wanted.size(); ++i) {
    QString name = wanted[i];
    for (QChar& c : name)
      if (QStringLiteral(":\\/?*[]").contains(c) || c.unicode() < 0x20) c = QLatin1Char('_');
    while (name.startsWith(QLatin1Char('\''))) name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\''))) name.chop(1);
    name = name.left(31);
    while (name.endsWith(QLatin1Char('\''))) name.chop(1);
    if (name.trimmed().isEmpty()) name = QStringLiteral("Лист%1").arg(i + 1);
    QString candidate = name;
    for (int k = 2; taken.contains(candidate.toUpper()); ++k) {
      const QString suffix = QStringLiteral(" (%1)").arg(k);
      candidate = name.left(31 - suffix.size()) + suffix;
    }
    taken.insert(candidate.toUpper());
    result << candidate;
  }
  return result;
}

namespace {

constexpr int kFirstCellXf = 16;  // 15 style XFs and the default cell XF come first

// As Excel writes it, the workbook stream takes at least 4096 bytes (a stream
// of its own rather than a part of the mini stream); readers stop at the EOF.
QByteArray PaddedWorkbookStream(QByteArray stream) {
  if (stream.size() < 4096) stream.append(QByteArray(4096 - stream.size(), '\0'));
  return stream;
}
constexpr int kFirstCustomFormat = 164;

// Colours of a workbook mapped onto the 56 palette entries (indices 8-63).
class TPaletteBuilder {
 public:
  TPaletteBuilder() {
    for (int i = 0; i < 56; ++i) palette_[i] = DefaultPaletteColor(i + 8);
  }
  void Want(TColor c) {
    if (c != kNoColor && !wanted_.contains(c)) wanted_.insert(c, -1);
  }
  // Exact default entries first, then free entries from the end of the palette.
  void Build() {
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
    int slot = 55;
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
  int Index(TColor c) const { return c == kNoColor ? 64 : wanted_.value(c, 8); }
  TColor Entry(int i) const { return palette_[i]; }

 private:
  int Nearest(TColor c) const {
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
  TColor palette_[56];
  QHash<TColor, int> wanted_;
};

struct TFontKey {
  QString Name;
  int Height;
  bool Bold, Italic;
  quint8 Underline;
  int Color;
  bool operator==(const TFontKey&) const = default;
};
size_t qHash(const TFontKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.Name, k.Height, k.Bold, k.Italic, k.Underline, k.Color);
}

int BuiltinFormatIndex(const QString& code) {
  static const QHash<QString, int> builtins = {
      {QStringLiteral("General"), 0}, {QStringLiteral("0"), 1},        {QStringLiteral("0.00"), 2},
      {QStringLiteral("#,##0"), 3},   {QStringLiteral("#,##0.00"), 4}, {QStringLiteral("0%"), 9},
      {QStringLiteral("0.00%"), 10},  {QStringLiteral("0.00E+00"), 11}, {QStringLiteral("@"), 49}};
  return builtins.value(code.isEmpty() ? QStringLiteral("General") : code, -1);
}

void Rec(QByteArray& out, quint16 id, const TRecordBuilder& b) { AppendRecord(out, id, b.data); }
void Rec16(QByteArray& out, quint16 id, quint16 v) { Rec(out, id, TRecordBuilder().U16(v)); }

// The shared string table as SST and CONTINUE records, with EXTSST. A string's
// header never splits; its characters may, and the next piece then starts with
// the string's flag byte again.
void WriteSst(QByteArray& out, const QStringList& strings, quint32 total) {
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
  begin(rSst);
  TRecordBuilder head;
  head.U32(total).U32(quint32(strings.size()));
  out.append(head.data);
  const int bucket = std::max(8, int((strings.size() + 127) / 128));
  TRecordBuilder ext;
  ext.U16(quint16(bucket));
  for (int i = 0; i < strings.size(); ++i) {
    const QString s = strings[i].left(32767);
    const bool latin = IsLatin1(s);
    const int charSize = latin ? 1 : 2;
    if (room() < 3 + (s.isEmpty() ? 0 : charSize)) {
      finish();
      begin(rContinue);
    }
    if (i % bucket == 0) ext.U32(quint32(out.size())).U16(quint16(out.size() - recStart)).U16(0);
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
  Rec(out, rExtSst, ext);
}

TRecordBuilder XfRecord(int font, int format, const TCellStyle& s, const TPaletteBuilder& pal) {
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
  return b;
}

TRecordBuilder FontRecord(const QString& name, int height, bool bold, bool italic, quint8 underline, int color) {
  TRecordBuilder b;
  b.U16(quint16(height)).U16(quint16((bold ? 0x01 : 0) | (italic ? 0x02 : 0))).U16(quint16(color));
  b.U16(bold ? 700 : 400).U16(0).U8(underline).U8(0).U8(1).U8(0);
  b.UnicodeString(name.isEmpty() ? QStringLiteral("Arial") : name.left(31), true);
  return b;
}

// One sheet's records; `xfOf` maps the grid's style indices to XF indices.
QByteArray SheetStream(const TGrid& g, const std::vector<int>& xfOf, QHash<QString, int>& sst, QStringList& sstList,
                       quint32& sstTotal, bool active) {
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
          auto it = sst.constFind(s);
          if (it == sst.constEnd()) {
            it = sst.insert(s, int(sstList.size()));
            sstList << s;
          }
          ++sstTotal;
          Rec(cells, rLabelSst, TRecordBuilder().U16(quint16(r)).U16(quint16(c)).U16(xf).U32(quint32(it.value())));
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

}  // namespace

QByteArray TXlsWriter::Build(const std::vector<const TGrid*>& sheets, int activeSheet) {
  if (sheets.empty()) return QByteArray();
  activeSheet = std::clamp(activeSheet, 0, int(sheets.size()) - 1);
  QStringList wanted;
  for (const TGrid* g : sheets) wanted << g->SheetName;
  const QStringList names = ValidSheetNames(wanted);

  // Colours, fonts, formats and XFs of every style of every sheet.
  TPaletteBuilder pal;
  for (const TGrid* g : sheets)
    for (int i = 0; i < g->StyleCount(); ++i) {
      const TCellStyle& s = g->Style(i);
      pal.Want(s.Fill);
      pal.Want(s.FontColor);
      for (const TBorder* b : {&s.Left, &s.Right, &s.Top, &s.Bottom})
        if (b->Style) pal.Want(b->Color);
    }
  pal.Build();
  QHash<TFontKey, int> fonts;
  QList<TFontKey> fontList;
  QHash<QString, int> formats;
  QStringList formatList;
  QList<TRecordBuilder> xfs;
  std::vector<std::vector<int>> xfOf(sheets.size());
  QHash<QByteArray, int> xfIndex;
  for (size_t si = 0; si < sheets.size(); ++si) {
    const TGrid& g = *sheets[si];
    for (int i = 0; i < g.StyleCount(); ++i) {
      const TCellStyle& s = g.Style(i);
      const TFontKey fk{s.FontName, s.FontHeight, s.Bold, s.Italic, s.Underline, pal.Index(s.FontColor)};
      int font = fonts.value(fk, -1);
      if (font < 0) {
        font = int(fontList.size()) + 5;  // fonts 0-3 are the defaults, 4 does not exist
        fonts.insert(fk, font);
        fontList << fk;
      }
      int format = BuiltinFormatIndex(s.NumFormat);
      if (format < 0) {
        format = formats.value(s.NumFormat, -1);
        if (format < 0) {
          format = kFirstCustomFormat + int(formatList.size());
          formats.insert(s.NumFormat, format);
          formatList << s.NumFormat;
        }
      }
      const TRecordBuilder xf = XfRecord(font, format, s, pal);
      int index = xfIndex.value(xf.data, -1);
      if (index < 0) {
        index = kFirstCellXf + int(xfs.size());
        xfIndex.insert(xf.data, index);
        xfs << xf;
      }
      xfOf[si].push_back(index);
    }
  }

  QHash<QString, int> sst;
  QStringList sstList;
  quint32 sstTotal = 0;
  std::vector<QByteArray> sheetData;
  for (size_t si = 0; si < sheets.size(); ++si)
    sheetData.push_back(SheetStream(*sheets[si], xfOf[si], sst, sstList, sstTotal, int(si) == activeSheet));

  QByteArray glob;
  Rec(glob, rBof, TRecordBuilder().U16(0x0600).U16(0x0005).U16(0x0DBB).U16(0x07CC).U32(0).U32(6));
  Rec16(glob, 0x00E1, 0x04B0);  // INTERFACEHDR
  Rec16(glob, 0x00C1, 0);       // MMS
  Rec(glob, 0x00E2, TRecordBuilder());  // INTERFACEEND
  {
    TRecordBuilder wa;
    wa.UnicodeString(QStringLiteral("RDX"));
    wa.data.append(QByteArray(112 - wa.data.size(), ' '));
    Rec(glob, 0x005C, wa);  // WRITEACCESS
  }
  Rec16(glob, rCodePage, 1200);
  Rec16(glob, 0x0161, 0);  // DSF
  {
    TRecordBuilder tab;
    for (size_t i = 0; i < sheets.size(); ++i) tab.U16(quint16(i + 1));
    Rec(glob, 0x013D, tab);  // TABID
  }
  Rec16(glob, 0x009C, 0x0E);  // FNGROUPCOUNT
  Rec16(glob, 0x0019, 0);     // WINDOWPROTECT
  Rec16(glob, rProtect, 0);
  Rec16(glob, 0x0063, 0);     // OBJPROTECT
  Rec16(glob, rPassword, 0);
  Rec16(glob, 0x01AF, 0);     // PROT4REV
  Rec16(glob, 0x01BC, 0);     // PROT4REVPASS
  Rec16(glob, rBackup, 0);
  Rec16(glob, rHideObj, 0);
  Rec(glob, rWindow1, TRecordBuilder().U16(0x01E0).U16(0x005A).U16(0x3FCF).U16(0x2A4E).U16(0x0038)
                          .U16(quint16(activeSheet)).U16(0).U16(1).U16(0x0258));
  Rec16(glob, rDateMode, 0);
  Rec16(glob, rPrecision, 1);
  Rec16(glob, 0x01B7, 0);  // REFRESHALL
  Rec16(glob, rBookBool, 0);
  for (int i = 0; i < 4; ++i) Rec(glob, rFont, FontRecord(QStringLiteral("Arial"), 200, false, false, 0, 0x7FFF));
  for (const TFontKey& f : fontList) Rec(glob, rFont, FontRecord(f.Name, f.Height, f.Bold, f.Italic, f.Underline, f.Color));
  for (int i = 0; i < formatList.size(); ++i)
    Rec(glob, rFormat, TRecordBuilder().U16(quint16(kFirstCustomFormat + i)).UnicodeString(formatList[i]));
  // Style XFs 0-14 and the default cell XF 15, as every workbook has them.
  for (int i = 0; i < 16; ++i) {
    TRecordBuilder b;
    b.U16(0).U16(0).U16(i < 15 ? 0xFFF5 : 0x0001).U8(0x20).U8(0).U8(0).U8(i < 15 ? 0xF4 : 0x00);
    b.U32(0).U32(0).U16(quint16(64 | (65 << 7)));
    Rec(glob, rXf, b);
  }
  for (const TRecordBuilder& xf : xfs) Rec(glob, rXf, xf);
  Rec(glob, rStyle, TRecordBuilder().U16(0x8000).U8(0).U8(0xFF));
  {
    TRecordBuilder p;
    p.U16(56);
    for (int i = 0; i < 56; ++i) {
      const TColor c = pal.Entry(i);
      p.U8(quint8(c >> 16)).U8(quint8(c >> 8)).U8(quint8(c)).U8(0);
    }
    Rec(glob, rPalette, p);
  }
  Rec16(glob, 0x0160, 1);  // USESELFS
  std::vector<qsizetype> offsetAt;
  for (size_t i = 0; i < sheets.size(); ++i) {
    offsetAt.push_back(glob.size() + 4);
    Rec(glob, rBoundSheet, TRecordBuilder().U32(0).U8(0).U8(0).UnicodeString(names[int(i)], true));
  }
  Rec(glob, rCountry, TRecordBuilder().U16(7).U16(7));
  WriteSst(glob, sstList, sstTotal);
  Rec(glob, rEof, TRecordBuilder());

  quint32 pos = quint32(glob.size());
  for (size_t i = 0; i < sheets.size(); ++i) {
    qToLittleEndian<quint32>(pos, glob.data() + offsetAt[i]);
    pos += quint32(sheetData[i].size());
  }
  for (const QByteArray& s : sheetData) glob.append(s);
  return BuildCfb({{QStringLiteral("Workbook"), PaddedWorkbookStream(glob)}});
}

bool TXlsWriter::WriteImage(const QString& path, const QByteArray& image) {
  // Only a regular file or a new name is replaced: a device, FIFO, socket or
  // folder (or a link to one) keeps its place. A link to a regular file stays a
  // link and its target is replaced; a dangling link would create a file
  // wherever it points, so it is refused too.
  QString target = path;
  const QFileInfo info(path);
  if (info.isSymLink()) {
    target = info.canonicalFilePath();
    if (target.isEmpty()) {
      lastError_ = QStringLiteral("Ошибка записи в файл %1: ссылка указывает на несуществующий файл").arg(path);
      return false;
    }
  }
  struct stat st {};
  if (::stat(QFile::encodeName(target).constData(), &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT) {
    lastError_ = QStringLiteral("Ошибка записи в файл %1: на этом месте не обычный файл (папка, устройство или канал)")
                     .arg(path);
    return false;
  }
  // Through a temporary file renamed over the target: nothing half-written.
  QSaveFile f(target);
  if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size() || !f.commit()) {
    lastError_ = QStringLiteral("Ошибка записи в файл %1").arg(path);
    return false;
  }
  return true;
}

bool TXlsWriter::Write(const QString& path, const std::vector<const TGrid*>& sheets, int activeSheet) {
  lastError_.clear();
  if (sheets.empty()) {
    lastError_ = QStringLiteral("Ошибка записи в файл %1: нет листов").arg(path);
    return false;
  }
  return WriteImage(path, Build(sheets, activeSheet));
}

bool TXlsWriter::AddSheet(const QString& path, const TGrid& grid) {
  lastError_.clear();
  TXlsWorkbook book;
  TGridBook existing;
  if (!book.Open(path) || !book.ImportAll(existing)) {
    lastError_ = book.LastError();
    return false;
  }
  std::vector<const TGrid*> sheets;
  for (const auto& g : existing.Sheets) sheets.push_back(g.get());
  sheets.push_back(&grid);
  return Write(path, sheets, int(sheets.size()) - 1);
}
