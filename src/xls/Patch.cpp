// Adding sheets to an existing workbook by patching its record stream: the
// sheets already there are copied record for record, the workbook globals gain
// only what the new sheets need. See TXlsWriter::AddSheets for the contract.

#include "xls/Cfb.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"
#include "xls/WriterRecords.h"

#include <QtEndian>

#include <algorithm>
#include <array>

using namespace biff;
using namespace xlswrite;

namespace {

constexpr quint16 rTabId = 0x013D, rSupBook = 0x01AE, rXfCrc = 0x087C;
// Limits of the format (the FORMATTING rule of the file format: 1 to 510 FONT
// records, at most 218 FORMAT records, 16 to 4050 XF records).
constexpr int kMaxFonts = 510, kMaxFormats = 218, kMaxXfs = 4050;

// The checksum of XFCRC (the CRC of the Office shared formats: polynomial 0xAF,
// most significant bit first, starting from 0) over the XF record bodies.
quint32 XfCrc(const QList<QByteArray>& bodies) {
  static const auto table = [] {
    std::array<quint32, 256> t{};
    for (quint32 i = 0; i < 256; ++i) {
      quint32 v = i << 24;
      for (int bit = 0; bit < 8; ++bit) v = (v & 0x80000000u) ? (v << 1) ^ 0xAFu : v << 1;
      t[i] = v;
    }
    return t;
  }();
  quint32 crc = 0;
  for (const QByteArray& b : bodies)
    for (const char ch : b) crc = (crc << 8) ^ table[((crc >> 24) ^ quint8(ch)) & 0xFF];
  return crc;
}

struct TRaw {
  quint16 Id = 0;
  quint32 Pos = 0;  // of the header in the old stream
  QByteArray Body;
};

// An old string of the shared string table: where it starts, and its text when
// it is plain (no rich text runs, no phonetic data) and may be reused.
struct TOldString {
  int Piece = 0;        // index of the SST/CONTINUE record holding its start
  quint32 InBody = 0;   // offset of the start in that record's body
  bool Plain = false;
  QString Text;
};

// Walks the strings of an SST body and the CONTINUE bodies after it (the
// first 8 bytes of the SST body are its counts). False when a string is cut
// or its header is split between records.
bool WalkSst(const QList<QByteArray>& pieces, std::vector<TOldString>& out) {
  int p = 0;
  quint32 off = 8;
  const auto size = [&] { return quint32(pieces[p].size()); };
  const auto byte = [&](quint32 at) { return quint8(pieces[p][qsizetype(at)]); };
  // Moves on to the next record when the current one is used up; false at the end.
  const auto nextPiece = [&] {
    while (p < pieces.size() && off >= size()) {
      ++p;
      off = 0;
    }
    return p < pieces.size();
  };
  const auto skip = [&](quint64 n) {
    while (n > 0) {
      if (!nextPiece()) return false;
      const quint32 take = quint32(std::min<quint64>(n, size() - off));
      off += take;
      n -= take;
    }
    return true;
  };
  while (nextPiece()) {
    TOldString s;
    s.Piece = p;
    s.InBody = off;
    if (size() - off < 3) return false;
    const quint16 cch = qFromLittleEndian<quint16>(pieces[p].constData() + off);
    const quint8 flags = byte(off + 2);
    off += 3;
    const bool rich = flags & 0x08, ext = flags & 0x04;
    bool high = flags & 0x01;
    quint32 runs = 0, extSize = 0;
    if (rich) {
      if (size() - off < 2) return false;
      runs = qFromLittleEndian<quint16>(pieces[p].constData() + off);
      off += 2;
    }
    if (ext) {
      if (size() - off < 4) return false;
      extSize = qFromLittleEndian<quint32>(pieces[p].constData() + off);
      off += 4;
    }
    QString text;
    text.reserve(cch);
    for (quint32 left = cch; left > 0;) {
      if (off >= size()) {
        // The characters go on in the next record, which starts with the flag byte again.
        ++p;
        off = 0;
        if (p >= pieces.size() || size() == 0) return false;
        high = byte(0) & 0x01;
        off = 1;
      }
      const quint32 width = high ? 2 : 1;
      const quint32 n = std::min(left, (size() - off) / width);
      if (n == 0) return false;
      for (quint32 i = 0; i < n; ++i)
        text.append(QChar(high ? qFromLittleEndian<quint16>(pieces[p].constData() + off + 2 * i) : byte(off + i)));
      off += n * width;
      left -= n;
    }
    if (!skip(quint64(runs) * 4 + extSize)) return false;
    s.Plain = !rich && !ext;
    if (s.Plain) s.Text = std::move(text);
    out.push_back(std::move(s));
  }
  return true;
}

class TPatcher {
 public:
  TPatcher(const QString& name) : name_(name) {}
  bool Run(const QByteArray& image, const std::vector<const TGrid*>& sheets, QByteArray& out);
  const QString& Error() const { return error_; }

 private:
  bool Refuse(const QString& reason) {
    error_ = QStringLiteral("Нельзя добавить лист в книгу %1: %2").arg(name_, reason);
    return false;
  }
  bool Unexpected(const QString& what) {
    return Refuse(QStringLiteral("неожиданное строение книги (%1), дописывать ее небезопасно").arg(what));
  }
  bool ReadGlobals(const QByteArray& stream);
  bool CheckSheets(const QByteArray& stream);
  QByteArray NewGlobals(const std::vector<QByteArray>& newSheetNames, std::vector<qsizetype>& offsetFields,
                        std::vector<quint32>& oldOffsets);

  QString name_;
  QString error_;
  std::vector<TRaw> globals_;  // the records of the globals, EOF included
  quint32 globalsEnd_ = 0;     // the old stream position after the globals' EOF
  quint32 dataEnd_ = 0;        // after the last sheet's EOF
  int lastFont_ = -1, lastFormat_ = -1, lastXf_ = -1, lastBoundSheet_ = -1;
  int sst_ = -1, sstEnd_ = -1, extSst_ = -1;  // the SST record and its last CONTINUE
  int boundSheets_ = 0;
  QList<QByteArray> oldXfs_;
  std::vector<TOldString> oldStrings_;
  std::vector<quint32> indexRecords_;  // stream positions of the sheets' INDEX records
};

bool TPatcher::ReadGlobals(const QByteArray& stream) {
  TRecordStream rs(stream);
  TRecord r;
  bool eof = false;
  while (!eof && rs.Next(r)) {
    const int i = int(globals_.size());
    globals_.push_back({r.Id, r.Offset, QByteArray(reinterpret_cast<const char*>(r.Data), qsizetype(r.Size))});
    switch (r.Id) {
      case rEof: eof = true; break;
      case rFont: lastFont_ = i; break;
      case rFormat: lastFormat_ = i; break;
      case rXf:
        lastXf_ = i;
        oldXfs_ << globals_.back().Body;
        break;
      case rBoundSheet:
        lastBoundSheet_ = i;
        ++boundSheets_;
        break;
      case rSst:
        if (sst_ >= 0) return Unexpected(QStringLiteral("две таблицы строк"));
        sst_ = sstEnd_ = i;
        while (rs.PeekId() == rContinue && rs.Next(r)) {
          globals_.push_back({r.Id, r.Offset, QByteArray(reinterpret_cast<const char*>(r.Data), qsizetype(r.Size))});
          sstEnd_ = int(globals_.size()) - 1;
        }
        break;
      case rExtSst: extSst_ = i; break;
      default: break;
    }
  }
  if (!eof || rs.Truncated()) return Unexpected(QStringLiteral("нет конца глобальной части"));
  globalsEnd_ = globals_.back().Pos + 4 + quint32(globals_.back().Body.size());
  if (lastFont_ < 0 || lastXf_ < 0 || lastBoundSheet_ < 0) return Unexpected(QStringLiteral("нет шрифтов, форматов ячеек или листов"));
  if (oldXfs_.size() < 16) return Unexpected(QStringLiteral("меньше 16 форматов ячеек"));
  if (extSst_ >= 0 && extSst_ < sst_) return Unexpected(QStringLiteral("EXTSST без таблицы строк перед ним"));
  // New records go after these; a CONTINUE there would belong to the record before.
  for (int at : {lastFont_, lastFormat_, lastXf_, lastBoundSheet_})
    if (at >= 0 && at + 1 < int(globals_.size()) && globals_[size_t(at) + 1].Id == rContinue)
      return Unexpected(QStringLiteral("CONTINUE после записи шрифта, формата или листа"));
  if (sst_ >= 0) {
    if (globals_[size_t(sst_)].Body.size() < 8) return Unexpected(QStringLiteral("короткая запись SST"));
    QList<QByteArray> pieces;
    for (int i = sst_; i <= sstEnd_; ++i) pieces << globals_[size_t(i)].Body;
    if (!WalkSst(pieces, oldStrings_)) return Unexpected(QStringLiteral("таблица строк повреждена"));
  }
  return true;
}

bool TPatcher::CheckSheets(const QByteArray& stream) {
  // Every sheet substream: a BOF where its BOUNDSHEET says, nested BOF..EOF
  // pairs (embedded charts), its own EOF at the end.
  const auto* data = reinterpret_cast<const uchar*>(stream.constData());
  dataEnd_ = globalsEnd_;
  for (const TRaw& g : globals_) {
    if (g.Id != rBoundSheet) continue;
    if (g.Body.size() < 4) return Unexpected(QStringLiteral("короткая запись BOUNDSHEET"));
    const quint32 at = qFromLittleEndian<quint32>(g.Body.constData());
    if (at < globalsEnd_ || at + 4 > quint32(stream.size()) || U16(data + at) != rBof)
      return Unexpected(QStringLiteral("лист не там, где указано"));
    TRecordStream rs(stream, at);
    TRecord r;
    int depth = 0;
    bool closed = false;
    while (!closed && rs.Next(r)) {
      if (r.Id == rBof) ++depth;
      if (r.Id == rEof && --depth == 0) closed = true;
    }
    if (!closed) return Unexpected(QStringLiteral("лист без конца"));
    dataEnd_ = std::max(dataEnd_, r.Offset + 4 + r.Size);
  }
  // Everything between the globals and the end of the last sheet is whole
  // records; after it only the zeros that pad the stream.
  TRecordStream rs(stream, globalsEnd_);
  TRecord r;
  quint32 pos = globalsEnd_;
  while (pos < dataEnd_ && rs.Next(r)) {
    if (r.Id == rIndex) {
      if (r.Size < 16 || (r.Size - 16) % 4 != 0) return Unexpected(QStringLiteral("запись INDEX неверной длины"));
      indexRecords_.push_back(r.Offset);
    }
    pos = r.Offset + 4 + r.Size;
  }
  if (pos != dataEnd_) return Unexpected(QStringLiteral("данные между листами"));
  for (quint32 i = dataEnd_; i < quint32(stream.size()); ++i)
    if (data[i] != 0) return Unexpected(QStringLiteral("данные после последнего листа"));
  return true;
}

bool TPatcher::Run(const QByteArray& image, const std::vector<const TGrid*>& sheets, QByteArray& out) {
  out.clear();
  // The reader's checks first: no compound file, encrypted, damaged, xlsx.
  TXlsWorkbook book;
  if (!book.OpenData(image, name_)) {
    error_ = book.GetLastError();
    return false;
  }
  const TXlsGlobals& globals = book.Globals();
  if (globals.Biff != 8) return Refuse(QStringLiteral("книга в формате Excel 5.0/95, дописываются только книги Excel 97 и новее"));
  if (sheets.empty()) return Refuse(QStringLiteral("нет листов"));
  TCfbReader cfb;
  if (!cfb.Open(image)) return Unexpected(cfb.GetLastError());
  const QStringList storages = cfb.RootStorageNames();
  if (!storages.isEmpty())
    return Refuse(QStringLiteral("в книге есть макросы или внедренные объекты (%1), их программа сохранить не может")
                      .arg(storages.join(QStringLiteral(", "))));
  // The streams in their order of names; the workbook one is rewritten.
  QList<QPair<QString, QByteArray>> streams;
  int workbook = -1;
  for (const QString& n : cfb.RootNames()) {
    QByteArray data;
    if (!cfb.ReadStream({n}, data)) return Unexpected(cfb.GetLastError());
    if (n.compare(QStringLiteral("Workbook"), Qt::CaseInsensitive) == 0) workbook = int(streams.size());
    streams.append({n, data});
  }
  if (workbook < 0) return Unexpected(QStringLiteral("нет потока Workbook"));
  const QByteArray& stream = streams[workbook].second;
  if (!ReadGlobals(stream) || !CheckSheets(stream)) return false;

  // Styles and strings of the new sheets, on top of the workbook's own. The
  // palette stays as it is: the old sheets' colours use it.
  TColor palette[56];
  for (int i = 0; i < 56; ++i) palette[i] = globals.Palette[8 + i];
  TPaletteBuilder pal(palette);
  for (const TGrid* g : sheets) pal.WantColorsOf(*g);
  pal.Build();
  TStyleTables tables(pal);
  for (const TRaw& g : globals_) {
    if (g.Id == rFont) tables.ExistingFont(g.Body);
    if (g.Id == rXf) tables.ExistingXf(g.Body);
  }
  for (auto it = globals.Formats.constBegin(); it != globals.Formats.constEnd(); ++it) tables.ExistingFormat(it.key(), it.value());
  TSstBuilder sst;
  sst.Base = int(oldStrings_.size());
  for (size_t i = 0; i < oldStrings_.size(); ++i)
    if (oldStrings_[i].Plain && !sst.Index.contains(oldStrings_[i].Text)) sst.Index.insert(oldStrings_[i].Text, int(i));
  std::vector<QByteArray> sheetData;
  for (const TGrid* g : sheets) sheetData.push_back(SheetStream(*g, tables.Map(*g), sst, false));
  if (tables.FontRecords() > kMaxFonts) return Refuse(QStringLiteral("в книге было бы больше %1 шрифтов").arg(kMaxFonts));
  if (tables.FormatRecords() > kMaxFormats)
    return Refuse(QStringLiteral("в книге было бы больше %1 числовых форматов").arg(kMaxFormats));
  if (tables.XfRecords() > kMaxXfs) return Refuse(QStringLiteral("в книге было бы больше %1 форматов ячеек").arg(kMaxXfs));

  // Names valid and unique among every sheet of the workbook.
  QStringList names;
  for (const TXlsBoundSheet& s : globals.Sheets) names << s.Name;
  for (const TGrid* g : sheets) names << g->SheetName;
  names = ValidSheetNames(names).mid(qsizetype(globals.Sheets.size()));

  // The globals, record by record, with the additions after the last record of
  // their kind; the positions of BOUNDSHEET offsets are filled in at the end.
  QByteArray glob;
  std::vector<qsizetype> offsetFields;  // in glob, one per BOUNDSHEET in order
  std::vector<TSstStart> starts;
  const quint32 sheetCount = quint32(boundSheets_);
  for (int i = 0; i < int(globals_.size()); ++i) {
    const TRaw& g = globals_[size_t(i)];
    QByteArray body = g.Body;
    if (g.Id == rEof && sst_ < 0 && !sst.New.isEmpty()) {
      // A workbook without shared strings gets a table before its EOF.
      WriteSstStrings(glob, 0, rSst, TRecordBuilder().U32(sst.Refs).U32(quint32(sst.New.size())).data, sst.New, starts);
      Rec(glob, rExtSst, TRecordBuilder().Bytes(ExtSstBody(starts)));
    }
    if (g.Id == rExtSst) {
      // Rebuilt from where the strings are now.
      Rec(glob, rExtSst, TRecordBuilder().Bytes(ExtSstBody(starts)));
      continue;
    }
    if (i == sst_) {
      qToLittleEndian<quint32>(qFromLittleEndian<quint32>(body.constData()) + sst.Refs, body.data());
      qToLittleEndian<quint32>(quint32(oldStrings_.size() + size_t(sst.New.size())), body.data() + 4);
    } else if (g.Id == rXfCrc && body.size() >= 20) {
      // Kept true when it was: Excel ignores the extended formats of a file whose XF records changed.
      if (qFromLittleEndian<quint16>(body.constData() + 14) == quint16(oldXfs_.size()) &&
          qFromLittleEndian<quint32>(body.constData() + 16) == XfCrc(oldXfs_)) {
        qToLittleEndian<quint16>(quint16(tables.XfRecords()), body.data() + 14);
        qToLittleEndian<quint32>(XfCrc(oldXfs_ + tables.NewXfs()), body.data() + 16);
      }
    } else if (g.Id == rSupBook && body.size() == 4 && qFromLittleEndian<quint16>(body.constData() + 2) == 0x0401 &&
               qFromLittleEndian<quint16>(body.constData()) == sheetCount) {
      // The workbook's reference to itself counts its sheets.
      qToLittleEndian<quint16>(quint16(sheetCount + sheets.size()), body.data());
    } else if (g.Id == rTabId && quint32(body.size()) == 2 * sheetCount) {
      quint16 next = 0;
      for (qsizetype k = 0; k + 1 < body.size(); k += 2) next = std::max<quint16>(next, qFromLittleEndian<quint16>(body.constData() + k));
      for (size_t k = 0; k < sheets.size(); ++k) body.append(TRecordBuilder().U16(quint16(next + 1 + k)).data);
    }
    const qsizetype recordAt = glob.size();
    if (sst_ >= 0 && i >= sst_ && i <= sstEnd_) {
      // The old strings keep their place in their records; the new ones go on
      // in the last of them and then in CONTINUE records, as Excel fills them.
      const quint32 header = quint32(recordAt) + 4;
      for (const TOldString& s : oldStrings_)
        if (s.Piece == i - sst_) starts.push_back({header + s.InBody, quint16(4 + s.InBody)});
    }
    if (i == sstEnd_)
      WriteSstStrings(glob, 0, g.Id, body, sst.New, starts);
    else
      AppendRecord(glob, g.Id, body);
    if (g.Id == rBoundSheet) offsetFields.push_back(recordAt + 4);
    if (i == lastFont_)
      for (const QByteArray& f : tables.NewFonts()) AppendRecord(glob, rFont, f);
    if (i == (lastFormat_ >= 0 ? lastFormat_ : lastFont_))
      for (const QByteArray& f : tables.NewFormats()) AppendRecord(glob, rFormat, f);
    if (i == lastXf_)
      for (const QByteArray& x : tables.NewXfs()) AppendRecord(glob, rXf, x);
    if (i == lastBoundSheet_)
      for (const QString& n : names) {
        offsetFields.push_back(glob.size() + 4);
        Rec(glob, rBoundSheet, TRecordBuilder().U32(0).U8(0).U8(0).UnicodeString(n, true));
      }
  }

  // The old sheets move by what the globals grew; their INDEX records point
  // into the stream and move with them. The new sheets follow the old ones.
  const qint64 shift = qint64(glob.size()) - qint64(globalsEnd_);
  QByteArray tail = stream.mid(globalsEnd_, dataEnd_ - globalsEnd_);
  const auto moved = [&](quint32 pos) { return quint32(qint64(pos) + shift); };
  for (quint32 at : indexRecords_) {
    char* body = tail.data() + (at - globalsEnd_) + 4;
    const quint16 size = qFromLittleEndian<quint16>(body - 2);
    // ibXF (at 12) and every rgibRw entry after it are stream positions; rwMic and rwMac are rows.
    for (quint32 k = 12; k + 4 <= size; k += 4) {
      const quint32 v = qFromLittleEndian<quint32>(body + k);
      if (v != 0) qToLittleEndian<quint32>(moved(v), body + k);
    }
  }
  size_t field = 0;
  for (const TRaw& g : globals_) {
    if (g.Id != rBoundSheet) continue;
    qToLittleEndian<quint32>(moved(qFromLittleEndian<quint32>(g.Body.constData())), glob.data() + offsetFields[field++]);
  }
  quint32 pos = quint32(glob.size() + tail.size());
  for (const QByteArray& s : sheetData) {
    qToLittleEndian<quint32>(pos, glob.data() + offsetFields[field++]);
    pos += quint32(s.size());
  }
  QByteArray result = glob + tail;
  for (const QByteArray& s : sheetData) result += s;
  streams[workbook].second = PaddedWorkbookStream(result);
  out = BuildCfb(streams);

  // What was written must read back: the old sheets and the new ones.
  TXlsWorkbook check;
  bool ok = check.OpenData(out, name_) && check.Globals().Sheets.size() == globals.Sheets.size() + sheets.size();
  for (int i = 0; ok && i < check.SheetCount(); ++i) ok = check.SelectSheet(i);
  if (!ok) {
    out.clear();
    return Refuse(QStringLiteral("дописанная книга не читается (%1)").arg(check.GetLastError()));
  }
  return true;
}

}  // namespace

namespace xlswrite {

TResult PatchAddSheets(const QByteArray& image, const QString& name, const std::vector<const TGrid*>& sheets,
                       QByteArray& out) {
  TPatcher p(name);
  return p.Run(image, sheets, out) ? TResult() : TResult::Failed(p.Error());
}

}  // namespace xlswrite
