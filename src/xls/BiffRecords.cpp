#include "xls/BiffRecords.h"

#include "util/CodePage.h"

#include <iconv.h>

#include <cstring>

namespace biff {

double DecodeRk(quint32 rk) {
  double v;
  if (rk & 2) {
    v = double(qint32(rk) >> 2);
  } else {
    const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 1) ? v / 100.0 : v;
}

namespace {

QString Latin1(const uchar* p, int n) { return QString::fromLatin1(reinterpret_cast<const char*>(p), n); }

QString ViaIconv(const uchar* p, int n, const char* name) {
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == iconv_t(-1)) return Latin1(p, n);
  QString out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    // One byte at a time: single-byte code pages only, and an unmappable byte becomes "?".
    char in = char(p[i]);
    char buf[8];
    char* ip = &in;
    size_t il = 1;
    char* op = buf;
    size_t ol = sizeof buf;
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || op - buf < 2) {
      out.append(QLatin1Char('?'));
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      for (char* q = buf; q + 1 < op; q += 2) out.append(QChar(qFromLittleEndian<quint16>(q)));
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

QString DecodeCodePage(const uchar* p, int n, int codePage) {
  if (n <= 0) return QString();
  switch (codePage) {
    case 1251:
      return FromCp1251(QByteArray(reinterpret_cast<const char*>(p), n));
    case 0:
    case 367:
    case 1200:
      return Latin1(p, n);
    case 10000:
    case 32768:
      return ViaIconv(p, n, "MACINTOSH");
    default: {
      const QByteArray name = "CP" + QByteArray::number(codePage);
      return ViaIconv(p, n, name.constData());
    }
  }
}

bool TRecordStream::Next(TRecord& r) {
  if (pos_ + 4 > size_) return false;
  const quint16 id = U16(data_ + pos_);
  const quint16 len = U16(data_ + pos_ + 2);
  if (pos_ + 4 + len > size_) {
    truncated_ = true;
    return false;
  }
  r.Id = id;
  r.Offset = pos_;
  r.Data = data_ + pos_ + 4;
  r.Size = len;
  pos_ += 4 + len;
  return true;
}

TContinuedReader::TContinuedReader(const TRecord& first, TRecordStream& stream) {
  pieces_.append({first.Data, first.Size});
  // A shared string table of the largest legal size takes a few thousand pieces;
  // the count is bounded by the stream anyway.
  while (stream.PeekId() == rContinue) {
    TRecord c;
    if (!stream.Next(c)) break;
    pieces_.append({c.Data, c.Size});
  }
}

bool TContinuedReader::Advance() {
  while (piece_ + 1 < pieces_.size()) {
    ++piece_;
    pos_ = 0;
    if (pieces_[piece_].Size > 0) return true;
  }
  pos_ = pieces_[piece_].Size;
  return false;
}

bool TContinuedReader::AtEnd() const {
  if (pos_ < pieces_[piece_].Size) return false;
  for (int i = piece_ + 1; i < pieces_.size(); ++i)
    if (pieces_[i].Size > 0) return false;
  return true;
}

quint8 TContinuedReader::U8() {
  if (failed_) return 0;
  if (pos_ >= pieces_[piece_].Size && !Advance()) {
    failed_ = true;
    return 0;
  }
  return pieces_[piece_].Data[pos_++];
}

quint16 TContinuedReader::U16() {
  const quint16 lo = U8();
  return quint16(lo | (quint16(U8()) << 8));
}

quint32 TContinuedReader::U32() {
  const quint32 lo = U16();
  return lo | (quint32(U16()) << 16);
}

void TContinuedReader::Skip(quint32 n) {
  while (n > 0 && !failed_) {
    if (pos_ >= pieces_[piece_].Size && !Advance()) {
      failed_ = true;
      return;
    }
    const quint32 take = std::min(n, pieces_[piece_].Size - pos_);
    pos_ += take;
    n -= take;
  }
}

QString TContinuedReader::UnicodeString(bool shortLength) {
  const quint32 count = shortLength ? U8() : U16();
  quint8 flags = U8();
  const quint16 runs = (flags & 0x08) ? U16() : 0;
  const quint32 ext = (flags & 0x04) ? U32() : 0;
  if (failed_) return QString();
  QString s(qsizetype(count), Qt::Uninitialized);
  QChar* out = s.data();
  quint32 got = 0;
  while (got < count) {
    if (pos_ >= pieces_[piece_].Size) {
      if (!Advance()) {
        failed_ = true;
        return QString();
      }
      // The characters go on in the next piece, which starts with a new flag byte.
      flags = pieces_[piece_].Data[pos_++];
    }
    const TPiece& p = pieces_[piece_];
    const quint32 avail = p.Size - pos_;
    if (flags & 0x01) {
      const quint32 n = std::min(count - got, avail / 2);
      for (quint32 i = 0; i < n; ++i) out[got + i] = QChar(biff::U16(p.Data + pos_ + 2 * i));
      pos_ += 2 * n;
      got += n;
      // An odd byte left at the end of a piece cannot hold a character: skip it.
      if (n == 0 && avail > 0) pos_ = p.Size;
    } else {
      const quint32 n = std::min(count - got, avail);
      for (quint32 i = 0; i < n; ++i) out[got + i] = QLatin1Char(char(p.Data[pos_ + i]));
      pos_ += n;
      got += n;
    }
  }
  Skip(quint32(runs) * 4);
  Skip(ext);
  return failed_ ? QString() : s;
}

QString TContinuedReader::ByteString(int codePage, bool shortLength) {
  const quint32 count = shortLength ? U8() : U16();
  QByteArray bytes;
  bytes.reserve(int(count));
  for (quint32 i = 0; i < count && !failed_; ++i) bytes.append(char(U8()));
  if (failed_) return QString();
  return DecodeCodePage(reinterpret_cast<const uchar*>(bytes.constData()), int(bytes.size()), codePage);
}

TRecordBuilder& TRecordBuilder::UnicodeString(const QString& s, bool shortLength) {
  const qsizetype n = std::min<qsizetype>(s.size(), shortLength ? 255 : 65535);
  if (shortLength)
    U8(quint8(n));
  else
    U16(quint16(n));
  const bool latin = IsLatin1(s);
  U8(latin ? 0 : 1);
  if (latin)
    data.append(s.left(n).toLatin1());
  else
    for (qsizetype i = 0; i < n; ++i) U16(s[i].unicode());
  return *this;
}

void AppendRecord(QByteArray& out, quint16 id, const QByteArray& body) {
  qsizetype pos = 0;
  quint16 rid = id;
  do {
    const qsizetype n = std::min<qsizetype>(body.size() - pos, kMaxRecordData);
    char h[4];
    qToLittleEndian<quint16>(rid, h);
    qToLittleEndian<quint16>(quint16(n), h + 2);
    out.append(h, 4);
    out.append(body.constData() + pos, n);
    pos += n;
    rid = rContinue;
  } while (pos < body.size());
}

bool IsLatin1(const QString& s) {
  for (QChar c : s)
    if (c.unicode() > 0xFF) return false;
  return true;
}

}  // namespace biff
