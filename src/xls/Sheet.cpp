#include "xls/Sheet.h"

#include "xls/BiffRecords.h"
#include "xls/Workbook.h"

#include <algorithm>

using namespace biff;

const TXlsCell* TXlsSheet::Find(int row, int col) const {
  const auto it = std::lower_bound(Cells.begin(), Cells.end(), std::make_pair(row, col),
                                   [](const TXlsCell& c, const std::pair<int, int>& k) {
                                     return c.Row != k.first ? c.Row < k.first : c.Col < k.second;
                                   });
  return it != Cells.end() && it->Row == row && it->Col == col ? &*it : nullptr;
}

namespace {

// BIFF8 sheets have 256 columns; cells beyond are dropped.
constexpr int kMaxCol = 255;

class TSheetParser {
 public:
  TSheetParser(const TXlsGlobals& g, TXlsSheet& out) : g_(g), out_(out) {}

  // False when the cell lies outside the sheet and is dropped.
  bool Cell(quint16 row, quint16 col, quint16 xf, TXlsCell::TKind kind, double num, quint32 str = 0) {
    if (col > kMaxCol) return false;
    TXlsCell c;
    c.Row = row;
    c.Col = col;
    c.Xf = xf;
    c.Kind = kind;
    if (kind == TXlsCell::SharedString || kind == TXlsCell::OwnString)
      c.Str = str;
    else
      c.Num = num;
    if (!out_.Cells.empty()) {
      const TXlsCell& p = out_.Cells.back();
      if (p.Row > row || (p.Row == row && p.Col >= col)) unsorted_ = true;
    }
    out_.Cells.push_back(c);
    return true;
  }

  quint32 OwnString(const QString& s) {
    out_.Strings.push_back(s);
    return quint32(out_.Strings.size() - 1);
  }

  bool Parse(const QByteArray& stream, quint32 offset, QString& error);

 private:
  const TXlsGlobals& g_;
  TXlsSheet& out_;
  bool unsorted_ = false;
};

bool TSheetParser::Parse(const QByteArray& stream, quint32 offset, QString& error) {
  TRecordStream rs(stream, offset);
  TRecord r;
  if (!rs.Next(r) || r.Id != rBof) {
    error = QStringLiteral("лист не начинается записью BOF");
    return false;
  }
  const bool b8 = g_.Biff >= 8;
  int depth = 0;  // embedded chart substreams (BOF ... EOF inside the sheet)
  int pendingString = -1;  // the cell waiting for a STRING record (a formula's text result)
  int standardWidth = -1, defColWidth = -1;
  while (rs.Next(r)) {
    const uchar* d = r.Data;
    const quint32 n = r.Size;
    if (r.Id == rBof) {
      ++depth;
      continue;
    }
    if (r.Id == rEof) {
      if (depth == 0) break;
      --depth;
      continue;
    }
    if (depth > 0) continue;
    switch (r.Id) {
      case rNumber:
        if (n >= 14) Cell(U16(d), U16(d + 2), U16(d + 4), TXlsCell::Number, F64(d + 6));
        break;
      case rRk:
        if (n >= 10) Cell(U16(d), U16(d + 2), U16(d + 4), TXlsCell::Number, DecodeRk(U32(d + 6)));
        break;
      case rMulRk: {
        if (n < 6) break;
        const quint16 row = U16(d);
        quint16 col = U16(d + 2);
        for (quint32 p = 4; p + 6 <= n - 2; p += 6, ++col)
          Cell(row, col, U16(d + p), TXlsCell::Number, DecodeRk(U32(d + p + 2)));
        break;
      }
      case rBlank:
        if (n >= 6) Cell(U16(d), U16(d + 2), U16(d + 4), TXlsCell::Blank, 0);
        break;
      case rMulBlank: {
        if (n < 6) break;
        const quint16 row = U16(d);
        quint16 col = U16(d + 2);
        for (quint32 p = 4; p + 2 <= n - 2; p += 2, ++col) Cell(row, col, U16(d + p), TXlsCell::Blank, 0);
        break;
      }
      case rLabelSst:
        if (n >= 10) {
          const quint32 idx = U32(d + 6);
          // A reference past the table (a wrong count or a damaged file) reads as an empty text.
          if (idx < g_.Sst.size())
            Cell(U16(d), U16(d + 2), U16(d + 4), TXlsCell::SharedString, 0, idx);
          else
            Cell(U16(d), U16(d + 2), U16(d + 4), TXlsCell::OwnString, 0, OwnString(QString()));
        }
        break;
      case rLabel:
      case rRString: {
        if (n < 8) break;
        TRecord body = r;
        body.Data = d + 6;
        body.Size = n - 6;
        TContinuedReader cr(body, rs);
        const QString s = (b8 && r.Id == rLabel) ? cr.UnicodeString() : cr.ByteString(g_.CodePage);
        Cell(U16(d), U16(d + 2), U16(d + 4), TXlsCell::OwnString, 0, OwnString(s));
        break;
      }
      case rBoolErr:
        if (n >= 8) Cell(U16(d), U16(d + 2), U16(d + 4), d[7] ? TXlsCell::Error : TXlsCell::Bool, d[6]);
        break;
      case rFormula:
      case 0x0206:  // FORMULA of BIFF3/4, written by some old tools into BIFF5 files
      case 0x0406:
        if (n >= 20) {
          const quint16 row = U16(d), col = U16(d + 2), xf = U16(d + 4);
          if (U16(d + 12) != 0xFFFF) {
            Cell(row, col, xf, TXlsCell::Number, F64(d + 6));
          } else {
            switch (d[6]) {
              case 0:  // text: the STRING record that follows holds it
                if (Cell(row, col, xf, TXlsCell::OwnString, 0, OwnString(QString())))
                  pendingString = int(out_.Cells.size()) - 1;
                break;
              case 1:
                Cell(row, col, xf, TXlsCell::Bool, d[8] ? 1 : 0);
                break;
              case 2:
                Cell(row, col, xf, TXlsCell::Error, d[8]);
                break;
              default:  // 3: empty text
                Cell(row, col, xf, TXlsCell::OwnString, 0, OwnString(QString()));
                break;
            }
          }
        }
        break;
      case rString:
        if (pendingString >= 0 && pendingString < int(out_.Cells.size()) &&
            out_.Cells[size_t(pendingString)].Kind == TXlsCell::OwnString &&
            out_.Cells[size_t(pendingString)].Str < out_.Strings.size()) {
          TContinuedReader cr(r, rs);
          out_.Strings[out_.Cells[size_t(pendingString)].Str] = b8 ? cr.UnicodeString() : cr.ByteString(g_.CodePage);
        }
        pendingString = -1;
        break;
      case rRow:
        if (n >= 16) {
          TXlsRowInfo ri;
          ri.Row = U16(d);
          ri.Height = U16(d + 6) & 0x7FFF;
          ri.Hidden = (U16(d + 12) & 0x20) != 0;
          out_.Rows.push_back(ri);
        }
        break;
      case rColInfo:
        if (n >= 10) {
          TXlsColInfo ci;
          ci.First = U16(d);
          ci.Last = U16(d + 2);
          ci.Width = U16(d + 4);
          ci.Hidden = (U16(d + 8) & 1) != 0;
          // Excel writes 256 as the last column of "all remaining columns"; there are 256 (0-255).
          if (ci.First <= ci.Last && ci.First <= kMaxCol) {
            ci.Last = std::min<quint16>(ci.Last, kMaxCol);
            out_.Cols.push_back(ci);
          }
        }
        break;
      case rStandardWidth:
        if (n >= 2) standardWidth = U16(d);
        break;
      case rDefColWidth:
        if (n >= 2) defColWidth = U16(d);
        break;
      case rDefaultRowHeight:
        if (n >= 4) out_.DefaultRowHeight = U16(d + 2) & 0x7FFF;
        break;
      case rMergedCells:
        if (n >= 2) {
          const quint32 count = std::min<quint32>(U16(d), (n - 2) / 8);
          for (quint32 i = 0; i < count; ++i) {
            const uchar* q = d + 2 + 8 * i;
            TXlsRange m{U16(q), U16(q + 2), U16(q + 4), U16(q + 6)};
            if (m.Row1 <= m.Row2 && m.Col1 <= m.Col2 && m.Col1 <= kMaxCol) {
              m.Col2 = std::min<quint16>(m.Col2, kMaxCol);
              out_.Merges.push_back(m);
            }
          }
        }
        break;
      case rHPageBreaks:
        if (n >= 2) {
          const quint32 size = b8 ? 6 : 2;
          const quint32 count = std::min<quint32>(U16(d), (n - 2) / size);
          for (quint32 i = 0; i < count; ++i) out_.PageBreaks.push_back(U16(d + 2 + size * i));
        }
        break;
      default:
        break;
    }
    // Only SHRFMLA/ARRAY/TABLE may stand between a FORMULA and its STRING.
    if (r.Id != rFormula && r.Id != rString && r.Id != rShrFmla && r.Id != rArray && r.Id != 0x0236)
      pendingString = -1;
  }
  if (rs.Truncated()) {
    error = QStringLiteral("запись листа обрывается концом файла");
    return false;
  }
  if (unsorted_) {
    // Cells out of order (some writers); a later record for the same cell wins.
    std::stable_sort(out_.Cells.begin(), out_.Cells.end(), [](const TXlsCell& a, const TXlsCell& b) {
      return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
    });
    std::vector<TXlsCell> unique;
    unique.reserve(out_.Cells.size());
    for (const TXlsCell& c : out_.Cells) {
      if (!unique.empty() && unique.back().Row == c.Row && unique.back().Col == c.Col)
        unique.back() = c;
      else
        unique.push_back(c);
    }
    out_.Cells.swap(unique);
  }
  for (const TXlsCell& c : out_.Cells) {
    out_.LastRow = std::max(out_.LastRow, int(c.Row));
    out_.LastCol = std::max(out_.LastCol, int(c.Col));
  }
  // A merged range is used area too (its cells are formatted), as Excel and xlrd count it.
  for (const TXlsRange& m : out_.Merges) {
    out_.LastRow = std::max(out_.LastRow, int(m.Row2));
    out_.LastCol = std::max(out_.LastCol, int(m.Col2));
  }
  out_.DefaultColWidth = standardWidth >= 0 ? standardWidth : (defColWidth >= 0 ? defColWidth * 256 : -1);
  return true;
}

}  // namespace

TResult ParseSheet(const TXlsGlobals& globals, const QByteArray& stream, quint32 offset, TXlsSheet& out) {
  out = TXlsSheet();
  TSheetParser p(globals, out);
  QString error;
  return p.Parse(stream, offset, error) ? TResult() : TResult::Failed(error);
}
