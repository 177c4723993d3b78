#pragma once
// The BIFF record layer: record identifiers, a bounded iterator over the records
// of a workbook stream, a cursor that reads across CONTINUE records (shared
// strings, long labels), text in the old code pages of BIFF5, and a builder
// for writing records.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cstdint>

namespace biff {

enum TRecordId : quint16 {
  rFormula = 0x0006, rEof = 0x000A, rCalcCount = 0x000C, rCalcMode = 0x000D, rPrecision = 0x000E,
  rRefMode = 0x000F, rDelta = 0x0010, rIteration = 0x0011, rProtect = 0x0012, rPassword = 0x0013,
  rHeader = 0x0014, rFooter = 0x0015, rVPageBreaks = 0x001A, rHPageBreaks = 0x001B, rDateMode = 0x0022,
  rLeftMargin = 0x0026, rRightMargin = 0x0027, rTopMargin = 0x0028, rBottomMargin = 0x0029,
  rPrintHeaders = 0x002A, rPrintGridlines = 0x002B, rFilePass = 0x002F, rFont = 0x0031,
  rContinue = 0x003C, rWindow1 = 0x003D, rBackup = 0x0040, rCodePage = 0x0042, rDefColWidth = 0x0055,
  rColInfo = 0x007D, rGuts = 0x0080, rWsBool = 0x0081, rGridSet = 0x0082, rHCenter = 0x0083,
  rVCenter = 0x0084, rBoundSheet = 0x0085, rWriteProt = 0x0086, rCountry = 0x008C, rHideObj = 0x008D,
  rPalette = 0x0092, rStandardWidth = 0x0099, rSetup = 0x00A1, rMulRk = 0x00BD, rMulBlank = 0x00BE,
  rRString = 0x00D6, rDbCell = 0x00D7, rBookBool = 0x00DA, rXf = 0x00E0, rMergedCells = 0x00E5,
  rSst = 0x00FC, rLabelSst = 0x00FD, rExtSst = 0x00FF, rDimensions = 0x0200, rBlank = 0x0201,
  rNumber = 0x0203, rLabel = 0x0204, rBoolErr = 0x0205, rString = 0x0207, rRow = 0x0208,
  rIndex = 0x020B, rArray = 0x0221, rDefaultRowHeight = 0x0225, rWindow2 = 0x023E, rRk = 0x027E,
  rStyle = 0x0293, rFormat = 0x041E, rShrFmla = 0x04BC, rBof = 0x0809,
};

// The largest record body BIFF8 allows; longer data goes on in CONTINUE records.
constexpr int kMaxRecordData = 8224;

inline quint16 U16(const uchar* p) { return qFromLittleEndian<quint16>(p); }
inline quint32 U32(const uchar* p) { return qFromLittleEndian<quint32>(p); }
inline double F64(const uchar* p) { return qFromLittleEndian<double>(p); }

// Decodes an RK number (a compressed double or integer, optionally divided by 100).
double DecodeRk(quint32 rk);

// Text of BIFF5 and older files: bytes in the workbook's code page (CODEPAGE
// record). 1251 uses the program's own table, 1200 and 367 are read as Latin-1
// (BIFF8 compressed text), others go through iconv; bytes it cannot map become "?".
QString DecodeCodePage(const uchar* p, int n, int codePage);

struct TRecord {
  quint16 Id = 0;
  quint32 Offset = 0;  // of the record header in the stream
  const uchar* Data = nullptr;
  quint32 Size = 0;
};

// Iterates the records of a stream. Next() stops at the end of the stream or at
// a record that would run past it (Truncated() then tells which).
class TRecordStream {
 public:
  explicit TRecordStream(const QByteArray& stream, quint32 offset = 0)
      : data_(reinterpret_cast<const uchar*>(stream.constData())), size_(quint32(stream.size())), pos_(offset) {}
  bool Next(TRecord& r);
  // Looks at the identifier of the record after the last one returned (0 at the end).
  quint16 PeekId() const { return pos_ + 4 <= size_ ? U16(data_ + pos_) : 0; }
  bool Truncated() const { return truncated_; }

 private:
  const uchar* data_;
  quint32 size_;
  quint32 pos_;
  bool truncated_ = false;
};

// Reads a record and the CONTINUE records that follow it as one byte sequence,
// knowing where each piece starts: a string whose characters are split over a
// record boundary repeats its "high byte" flag at the start of the next piece.
// Reads past the end set Failed() and return zeros; nothing is read out of bounds.
class TContinuedReader {
 public:
  // Takes `first` and consumes the CONTINUE records that follow it from `stream`.
  TContinuedReader(const TRecord& first, TRecordStream& stream);
  quint8 U8();
  quint16 U16();
  quint32 U32();
  void Skip(quint32 n);
  // BIFF8 XLUnicodeString / XLUnicodeRichExtendedString with a 16-bit (or, with
  // `shortLength`, 8-bit) character count; rich-text runs and phonetic data are skipped.
  QString UnicodeString(bool shortLength = false);
  // BIFF5 byte string with a 16-bit (or 8-bit) length in `codePage`.
  QString ByteString(int codePage, bool shortLength = false);
  bool AtEnd() const;
  bool Failed() const { return failed_; }

 private:
  bool Advance();  // to the next piece; false at the end
  struct TPiece {
    const uchar* Data;
    quint32 Size;
  };
  QList<TPiece> pieces_;
  int piece_ = 0;
  quint32 pos_ = 0;
  bool failed_ = false;
};

// Builds the body of one record.
class TRecordBuilder {
 public:
  TRecordBuilder& U8(quint8 v) { data.append(char(v)); return *this; }
  TRecordBuilder& U16(quint16 v) { char b[2]; qToLittleEndian(v, b); data.append(b, 2); return *this; }
  TRecordBuilder& U32(quint32 v) { char b[4]; qToLittleEndian(v, b); data.append(b, 4); return *this; }
  TRecordBuilder& F64(double v) { char b[8]; qToLittleEndian(v, b); data.append(b, 8); return *this; }
  TRecordBuilder& Bytes(const QByteArray& b) { data.append(b); return *this; }
  // BIFF8 string: 16-bit (or 8-bit) count, flags, then Latin-1 or UTF-16 characters.
  TRecordBuilder& UnicodeString(const QString& s, bool shortLength = false);
  QByteArray data;
};

// Appends a record (header and body) to `out`. Bodies longer than
// kMaxRecordData go on in CONTINUE records.
void AppendRecord(QByteArray& out, quint16 id, const QByteArray& body);

// True when every character of `s` fits in one byte (BIFF8 "compressed" text).
bool IsLatin1(const QString& s);

}  // namespace biff
