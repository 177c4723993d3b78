#include "xls/Workbook.h"

#include "xls/BiffRecords.h"
#include "xls/Cfb.h"
#include "xls/Formats.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace biff;

TResult ReadXlsFile(const QString& path, QByteArray& image) {
  QString error;
  image.clear();
  const QByteArray native = QFile::encodeName(path);
  // A device is not even opened (opening some has effects of its own); the
  // opened file is checked again in case the name was swapped in between.
  struct stat st {};
  if (::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return TResult::Failed(QStringLiteral("Файл не является обычным файлом: %1").arg(path));
  }
  // Not blocking: a FIFO must be refused, not waited on until a writer comes.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return TResult::Failed(errno == ENOENT || errno == ENOTDIR ? QStringLiteral("Файл не найден: %1").arg(path)
                                                               : QStringLiteral("Не удалось открыть файл: %1").arg(path));
  }
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    error = QStringLiteral("Не удалось открыть файл: %1").arg(path);
  } else if (!S_ISREG(st.st_mode)) {
    error = QStringLiteral("Файл не является обычным файлом: %1").arg(path);
    ok = false;
  } else if (st.st_size > kXlsMaxFileSize) {
    error = QStringLiteral("Файл слишком большой для книги Excel: %1 (%2 байт, допустимо не больше %3)")
                .arg(path)
                .arg(qint64(st.st_size))
                .arg(kXlsMaxFileSize);
    ok = false;
  } else {
    // Through QFile on the checked descriptor: its buffer stays allocated and
    // keeps the allocator from returning the freed image to the system after
    // every workbook (reading with read() made a loop of reads 15% slower).
    QFile f;
    if (f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) image = f.read(qint64(st.st_size));
    const qsizetype done = image.size();
    if (done != qsizetype(st.st_size)) {
      error = QStringLiteral("Не удалось прочитать файл: %1").arg(path);
      image.clear();
      ok = false;
    }
  }
  ::close(fd);
  return ok ? TResult() : TResult::Failed(error);
}

const TXlsFont* TXlsGlobals::FontAt(int index) const {
  // Font index 4 is never used: index 5 is the fifth FONT record.
  if (index < 0 || index == 4) return Fonts.empty() ? nullptr : &Fonts[0];
  const size_t i = size_t(index > 4 ? index - 1 : index);
  return i < Fonts.size() ? &Fonts[i] : (Fonts.empty() ? nullptr : &Fonts[0]);
}

QString TXlsGlobals::FormatCode(int index) const {
  const auto it = Formats.constFind(index);
  if (it != Formats.constEnd()) return it.value();
  const QString b = BuiltinFormatCode(index);
  return b.isEmpty() ? QStringLiteral("General") : b;
}

TColor TXlsGlobals::Color(int index) const { return index >= 0 && index < 64 ? Palette[index] : kNoColor; }

TXlsWorkbook::TXlsWorkbook() = default;
TXlsWorkbook::~TXlsWorkbook() = default;

bool TXlsWorkbook::Fail(const QString& text) {
  lastError_ = text;
  return false;
}

bool TXlsWorkbook::Damaged(const QString& reason) {
  Close();
  return Fail(QStringLiteral("Файл поврежден или не является книгой Excel: %1 (%2)").arg(name_, reason));
}

void TXlsWorkbook::Close() {
  open_ = false;
  stream_.clear();
  globals_.reset();
  worksheets_.clear();
  selected_ = -1;
  sheet_ = TXlsSheet();
  formats_.clear();
}

bool TXlsWorkbook::Open(const QString& path) {
  Close();
  name_ = path;
  QByteArray image;
  if (const TResult read = ReadXlsFile(path, image); !read) return Fail(read.Error);
  return OpenData(image, path);
}

bool TXlsWorkbook::OpenData(const QByteArray& fileImage, const QString& name) {
  Close();
  name_ = name;
  if (fileImage.startsWith("PK\x03\x04"))
    return Fail(QStringLiteral("Файл в формате Excel 2007 и новее (xlsx) не поддерживается: %1").arg(name));
  {
    TCfbReader cfb;
    if (!cfb.Open(fileImage)) {
      // BIFF2-4 files are bare record streams without a container.
      const auto* p = reinterpret_cast<const uchar*>(fileImage.constData());
      if (fileImage.size() >= 4 && (U16(p) == 0x0009 || U16(p) == 0x0209 || U16(p) == 0x0409))
        return Fail(QStringLiteral("Формат книги Excel 4.0 и старше не поддерживается: %1").arg(name));
      return Damaged(cfb.GetLastError());
    }
    if (cfb.RootNames().contains(QStringLiteral("EncryptedPackage"), Qt::CaseInsensitive))
      return Fail(QStringLiteral("Файл зашифрован паролем: %1").arg(name));
    if (!cfb.ReadStream({QStringLiteral("Workbook"), QStringLiteral("Book")}, stream_)) return Damaged(cfb.GetLastError());
  }
  globals_ = std::make_unique<TXlsGlobals>();
  if (!ParseGlobals()) return false;
  for (size_t i = 0; i < globals_->Sheets.size(); ++i)
    if (globals_->Sheets[i].Type == 0) worksheets_.push_back(int(i));
  open_ = true;
  lastError_.clear();
  return true;
}

bool TXlsWorkbook::ParseGlobals() {
  TXlsGlobals& g = *globals_;
  for (int i = 0; i < 64; ++i) g.Palette[i] = DefaultPaletteColor(i, 8);
  TRecordStream rs(stream_);
  TRecord r;
  if (!rs.Next(r) || r.Id != rBof || r.Size < 4) return Damaged(QStringLiteral("нет записи BOF"));
  const quint16 version = U16(r.Data);
  if (version == 0x0600)
    g.Biff = 8;
  else if (version == 0x0500)
    g.Biff = 5;
  else
    return Fail(QStringLiteral("Формат книги Excel 4.0 и старше не поддерживается: %1").arg(name_));
  if (U16(r.Data + 2) != 0x0005) return Damaged(QStringLiteral("поток не начинается с глобальной части книги"));
  if (g.Biff == 5)
    for (int i = 0; i < 64; ++i) g.Palette[i] = DefaultPaletteColor(i, 5);
  const bool b8 = g.Biff == 8;
  bool eof = false;
  while (!eof && rs.Next(r)) {
    const uchar* d = r.Data;
    const quint32 n = r.Size;
    switch (r.Id) {
      case rEof:
        eof = true;
        break;
      case rFilePass:
        Close();
        return Fail(QStringLiteral("Файл зашифрован паролем: %1").arg(name_));
      case rCodePage:
        if (n >= 2) g.CodePage = U16(d);
        break;
      case rDateMode:
        if (n >= 2) g.Date1904 = U16(d) == 1;
        break;
      case rWindow1:
        if (n >= 12) g.ActiveSheet = U16(d + 10);
        break;
      case rFont:
        if (n >= 15) {
          TXlsFont f;
          f.Height = U16(d);
          f.Italic = (U16(d + 2) & 0x02) != 0;
          f.Color = U16(d + 4);
          f.Bold = U16(d + 6) >= 600;
          f.Underline = d[10];
          TContinuedReader cr(r, rs);
          cr.Skip(14);
          f.Name = b8 ? cr.UnicodeString(true) : cr.ByteString(g.CodePage, true);
          g.Fonts.push_back(f);
        }
        break;
      case rFormat:
        if (n >= 3) {
          TContinuedReader cr(r, rs);
          const quint16 index = cr.U16();
          const QString code = b8 ? cr.UnicodeString() : cr.ByteString(g.CodePage, true);
          if (!cr.Failed()) g.Formats.insert(index, code);
        }
        break;
      case rXf:
        if (n >= (b8 ? 20u : 16u)) {
          TXlsXf x;
          x.Font = U16(d);
          x.Format = U16(d + 2);
          const quint8 align = d[6];
          x.HAlign = align & 0x07;
          x.Wrap = (align & 0x08) != 0;
          x.VAlign = (align >> 4) & 0x07;
          if (b8) {
            x.Indent = d[8] & 0x0F;
            const quint32 b1 = U32(d + 10), b2 = U32(d + 14);
            x.Border[0] = b1 & 0x0F;
            x.Border[1] = (b1 >> 4) & 0x0F;
            x.Border[2] = (b1 >> 8) & 0x0F;
            x.Border[3] = (b1 >> 12) & 0x0F;
            x.BorderColor[0] = (b1 >> 16) & 0x7F;
            x.BorderColor[1] = (b1 >> 23) & 0x7F;
            x.BorderColor[2] = b2 & 0x7F;
            x.BorderColor[3] = (b2 >> 7) & 0x7F;
            x.Pattern = (b2 >> 26) & 0x3F;
            x.PatternColor = U16(d + 18) & 0x7F;
          } else {
            const quint32 b1 = U32(d + 8), b2 = U32(d + 12);
            x.PatternColor = b1 & 0x7F;
            x.Pattern = (b1 >> 16) & 0x3F;
            x.Border[3] = (b1 >> 22) & 0x07;
            x.BorderColor[3] = (b1 >> 25) & 0x7F;
            x.Border[2] = b2 & 0x07;
            x.Border[0] = (b2 >> 3) & 0x07;
            x.Border[1] = (b2 >> 6) & 0x07;
            x.BorderColor[2] = (b2 >> 9) & 0x7F;
            x.BorderColor[0] = (b2 >> 16) & 0x7F;
            x.BorderColor[1] = (b2 >> 23) & 0x7F;
          }
          g.Xfs.push_back(x);
        }
        break;
      case rPalette:
        if (n >= 2) {
          const quint32 count = std::min<quint32>({U16(d), (n - 2) / 4, 56});
          for (quint32 i = 0; i < count; ++i) {
            const uchar* c = d + 2 + 4 * i;
            g.Palette[8 + i] = TColor((c[0] << 16) | (c[1] << 8) | c[2]);
          }
        }
        break;
      case rBoundSheet:
        if (n >= 7) {
          TXlsBoundSheet s;
          s.Offset = U32(d);
          s.Hidden = d[4];
          s.Type = d[5];
          TContinuedReader cr(r, rs);
          cr.Skip(6);
          s.Name = b8 ? cr.UnicodeString(true) : cr.ByteString(g.CodePage, true);
          g.Sheets.push_back(s);
        }
        break;
      case rSst:
        if (b8 && n >= 8) {
          TContinuedReader cr(r, rs);
          cr.Skip(4);
          const quint32 unique = cr.U32();
          // The count is only a hint (some writers get it wrong); the data decides.
          g.Sst.reserve(std::min<quint32>(unique, quint32(stream_.size() / 3)));
          for (quint32 i = 0; i < unique && !cr.AtEnd(); ++i) {
            QString s = cr.UnicodeString();
            if (cr.Failed()) return Damaged(QStringLiteral("таблица строк обрывается"));
            g.Sst.push_back(std::move(s));
          }
        }
        break;
      default:
        break;
    }
  }
  if (rs.Truncated()) return Damaged(QStringLiteral("запись обрывается концом файла"));
  if (!eof) return Damaged(QStringLiteral("нет конца глобальной части книги"));
  return true;
}

int TXlsWorkbook::SheetCount() const { return int(worksheets_.size()); }

QString TXlsWorkbook::SheetName(int index) const {
  return index >= 0 && index < SheetCount() ? globals_->Sheets[size_t(worksheets_[size_t(index)])].Name : QString();
}

QStringList TXlsWorkbook::SheetNames() const {
  QStringList names;
  for (int i = 0; i < SheetCount(); ++i) names << SheetName(i);
  return names;
}

int TXlsWorkbook::ActiveSheet() const {
  if (!globals_) return 0;
  const auto it = std::find(worksheets_.begin(), worksheets_.end(), globals_->ActiveSheet);
  return it == worksheets_.end() ? 0 : int(it - worksheets_.begin());
}

int TXlsWorkbook::FindSheet(const QString& name) const {
  for (int i = 0; i < SheetCount(); ++i)
    if (SheetName(i).compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

bool TXlsWorkbook::SelectSheet(int index) {
  if (!open_) return Fail(QStringLiteral("Книга Excel не открыта"));
  if (index < 0 || index >= SheetCount()) return Fail(QStringLiteral("В книге %1 нет листа с номером %2").arg(name_).arg(index + 1));
  if (index == selected_) return true;
  const TXlsBoundSheet& bs = globals_->Sheets[size_t(worksheets_[size_t(index)])];
  // A damaged sheet leaves the workbook open: the other sheets may be fine.
  const QString damaged = QStringLiteral("Файл поврежден или не является книгой Excel: %1 (%2)");
  selected_ = -1;
  sheet_ = TXlsSheet();
  if (bs.Offset >= quint32(stream_.size()))
    return Fail(damaged.arg(name_, QStringLiteral("лист «%1» за концом потока").arg(bs.Name)));
  if (const TResult parsed = ParseSheet(*globals_, stream_, bs.Offset, sheet_); !parsed) {
    sheet_ = TXlsSheet();
    return Fail(damaged.arg(name_, QStringLiteral("лист «%1»: %2").arg(bs.Name, parsed.Error)));
  }
  selected_ = index;
  return true;
}

int TXlsWorkbook::LastRow() const { return selected_ >= 0 ? sheet_.LastRow + 1 : 0; }
int TXlsWorkbook::LastCol() const { return selected_ >= 0 ? sheet_.LastCol + 1 : 0; }

const TXlsCell* TXlsWorkbook::CellAt(int row, int col) const {
  if (selected_ < 0 || row < 1 || col < 1) return nullptr;
  return sheet_.Find(row - 1, col - 1);
}

QVariant TXlsWorkbook::CellValue(int row, int col) const {
  const TXlsCell* c = CellAt(row, col);
  if (!c) return QVariant();
  switch (c->Kind) {
    case TXlsCell::Number:
    case TXlsCell::Bool:
      return QVariant(c->Num);
    case TXlsCell::SharedString:
      return QVariant(globals_->Sst[c->Str]);
    case TXlsCell::OwnString:
      return QVariant(sheet_.Strings[c->Str]);
    default:
      return QVariant();
  }
}

QString TXlsWorkbook::CellText(int row, int col) const {
  const TXlsCell* c = CellAt(row, col);
  return c ? DisplayText(*c) : QString();
}

int TXlsWorkbook::CellIndent(int row, int col) const {
  const TXlsCell* c = CellAt(row, col);
  if (!c || c->Xf >= globals_->Xfs.size()) return 0;
  return globals_->Xfs[c->Xf].Indent;
}

QString TXlsWorkbook::DisplayText(const TXlsCell& c) const {
  switch (c.Kind) {
    case TXlsCell::Number: {
      const int fmt = c.Xf < globals_->Xfs.size() ? globals_->Xfs[c.Xf].Format : 0;
      if (fmt == 0) return FormatGeneral(c.Num);
      auto it = formats_.constFind(fmt);
      if (it == formats_.constEnd())
        it = formats_.insert(fmt, std::make_shared<TNumberFormat>(globals_->FormatCode(fmt)));
      return it.value()->Format(c.Num, globals_->Date1904);
    }
    case TXlsCell::SharedString:
      return globals_->Sst[c.Str];
    case TXlsCell::OwnString:
      return sheet_.Strings[c.Str];
    case TXlsCell::Bool:
      return c.Num != 0 ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ");
    case TXlsCell::Error:
      return ErrorText(int(c.Num));
    default:
      return QString();
  }
}

int TXlsWorkbook::StyleFor(int xf, TGrid& grid, std::vector<int>& map) const {
  if (xf < 0 || size_t(xf) >= globals_->Xfs.size()) return 0;
  int& cached = map[size_t(xf)];
  if (cached >= 0) return cached;
  const TXlsGlobals& g = *globals_;
  const TXlsXf& x = g.Xfs[size_t(xf)];
  TCellStyle s;
  if (const TXlsFont* f = g.FontAt(x.Font)) {
    s.FontName = f->Name;
    s.FontHeight = f->Height;
    s.Bold = f->Bold;
    s.Italic = f->Italic;
    s.Underline = f->Underline;
    const TColor fc = g.Color(f->Color);
    s.FontColor = fc == kNoColor ? 0 : fc;
  }
  s.Fill = x.Pattern != 0 ? g.Color(x.PatternColor) : kNoColor;
  s.HAlign = THAlign(std::min<int>(x.HAlign, int(THAlign::Distributed)));
  s.VAlign = TVAlign(std::min<int>(x.VAlign, int(TVAlign::Distributed)));
  s.Wrap = x.Wrap;
  s.Indent = x.Indent;
  TBorder* sides[4] = {&s.Left, &s.Right, &s.Top, &s.Bottom};
  for (int i = 0; i < 4; ++i) {
    sides[i]->Style = x.Border[i];
    const TColor bc = g.Color(x.BorderColor[i]);
    sides[i]->Color = x.Border[i] == 0 || bc == kNoColor ? 0 : bc;
  }
  s.NumFormat = g.FormatCode(x.Format);
  cached = grid.AddStyle(s);
  return cached;
}

bool TXlsWorkbook::ImportSheet(int index, TGrid& grid, const TImportOptions& options) {
  grid.Clear();
  if (!SelectSheet(index)) return false;
  int start = std::max(1, options.StartRow);
  if (options.OnStartImport) {
    options.OnStartImport(*this, start);
    start = std::max(1, start);
    if (!open_ || (selected_ != index && !SelectSheet(index))) return false;
  }
  const int skip = start - 1;
  const TXlsSheet& sh = sheet_;
  grid.SheetName = SheetName(index);
  int rows = sh.LastRow + 1, cols = sh.LastCol + 1;
  for (const TXlsRowInfo& ri : sh.Rows) rows = std::max(rows, ri.Row + 1);
  for (const TXlsRange& m : sh.Merges) {
    rows = std::max(rows, m.Row2 + 1);
    cols = std::max(cols, m.Col2 + 1);
  }
  for (const TXlsColInfo& ci : sh.Cols) cols = std::max(cols, ci.Last + 1);
  grid.SetSize(std::max(0, rows - skip), cols);
  const TGrid fresh;
  grid.DefaultColWidth = sh.DefaultColWidth >= 0 ? sh.DefaultColWidth : fresh.DefaultColWidth;
  grid.DefaultRowHeight = sh.DefaultRowHeight > 0 ? sh.DefaultRowHeight : fresh.DefaultRowHeight;
  for (const TXlsColInfo& ci : sh.Cols)
    for (int c = ci.First; c <= ci.Last; ++c) grid.SetColWidth(c, ci.Width);
  // Merges in row order, which the grid indexes fastest; of two that overlap
  // (a damaged file) the upper left one is kept.
  const auto mergeLess = [](const TXlsRange& a, const TXlsRange& b) {
    return a.Row1 != b.Row1 ? a.Row1 < b.Row1 : a.Col1 < b.Col1;
  };
  std::vector<TXlsRange> sortedMerges;
  const std::vector<TXlsRange>* merges = &sh.Merges;
  if (!std::is_sorted(sh.Merges.begin(), sh.Merges.end(), mergeLess)) {
    sortedMerges = sh.Merges;
    std::stable_sort(sortedMerges.begin(), sortedMerges.end(), mergeLess);
    merges = &sortedMerges;
  }
  for (const TXlsRange& m : *merges) {
    if (m.Row2 < skip) continue;
    grid.AddMerge({std::max(0, m.Row1 - skip), m.Col1, m.Row2 - skip, m.Col2});
  }
  grid.SetPageBreaks(sh.PageBreaks);

  grid.Date1904 = globals_->Date1904;

  // Rows in increasing order, each with its ROW record and then its cells: the
  // grid stores rows fastest that way. Of several ROW records for one row the
  // last one counts.
  const auto rowLess = [](const TXlsRowInfo& a, const TXlsRowInfo& b) { return a.Row < b.Row; };
  std::vector<TXlsRowInfo> sortedRows;
  const std::vector<TXlsRowInfo>* rowInfos = &sh.Rows;
  if (!std::is_sorted(sh.Rows.begin(), sh.Rows.end(), rowLess)) {
    sortedRows = sh.Rows;
    std::stable_sort(sortedRows.begin(), sortedRows.end(), rowLess);
    rowInfos = &sortedRows;
  }
  auto info = std::lower_bound(rowInfos->begin(), rowInfos->end(), skip, [](const TXlsRowInfo& ri, int row) { return ri.Row < row; });
  const auto rowInfosUpTo = [&](int sheetRow) {
    for (; info != rowInfos->end() && info->Row <= sheetRow; ++info) {
      grid.SetRowHeight(info->Row - skip, info->Height);
      grid.SetRowHidden(info->Row - skip, info->Hidden);
    }
  };

  std::vector<int> styleMap(globals_->Xfs.size(), -1);
  const auto first = std::lower_bound(sh.Cells.begin(), sh.Cells.end(), skip,
                                      [](const TXlsCell& c, int row) { return c.Row < row; });
  // At most a stored row per cell or ROW record, and never more than the grid has.
  grid.ReserveRows(int(std::min<qint64>(qint64(sh.Cells.end() - first) + (rowInfos->end() - info), grid.RowCount())));
  for (auto it = first; it != sh.Cells.end(); ++it) {
    const TXlsCell& c = *it;
    const int r = c.Row - skip;
    // Cells are sorted: the last one of the row tells how many the row holds.
    if (it == first || it[-1].Row != c.Row) {
      rowInfosUpTo(c.Row);
      auto last = it;
      while (last + 1 != sh.Cells.end() && last[1].Row == c.Row) ++last;
      grid.ReserveRow(r, last->Col + 1);
    }
    grid.SetCellStyle(r, c.Col, StyleFor(c.Xf, grid, styleMap));
    switch (c.Kind) {
      case TXlsCell::Number:
        grid.SetNumber(r, c.Col, c.Num);  // the grid formats the text when it is shown
        break;
      case TXlsCell::Bool:
        grid.SetBool(r, c.Col, c.Num != 0);
        break;
      case TXlsCell::SharedString:
        grid.SetText(r, c.Col, globals_->Sst[c.Str]);
        break;
      case TXlsCell::OwnString:
        grid.SetText(r, c.Col, sh.Strings[c.Str]);
        break;
      case TXlsCell::Error:
        grid.SetDisplayOnly(r, c.Col, DisplayText(c));
        break;
      default:
        break;
    }
  }
  rowInfosUpTo(std::numeric_limits<int>::max());
  return true;
}

bool TXlsWorkbook::ImportSheet(const QString& name, TGrid& grid, const TImportOptions& options) {
  if (!open_) return Fail(QStringLiteral("Книга Excel не открыта"));
  if (SheetCount() == 0) return Fail(QStringLiteral("В книге %1 нет листов").arg(name_));
  const int index = FindSheet(name);
  return ImportSheet(index < 0 ? 0 : index, grid, options);
}

bool TXlsWorkbook::ImportAll(TGridBook& book) {
  book.Sheets.clear();
  book.ActiveSheet = ActiveSheet();
  for (int i = 0; i < SheetCount(); ++i) {
    auto grid = std::make_unique<TGrid>();
    if (!ImportSheet(i, *grid)) return false;
    book.Sheets.push_back(std::move(grid));
  }
  return true;
}
