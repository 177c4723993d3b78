#include "xls/Cfb.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 kFreeSect = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kDifSect = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;
const uchar kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

quint16 U16(const uchar* p) { return qFromLittleEndian<quint16>(p); }
quint32 U32(const uchar* p) { return qFromLittleEndian<quint32>(p); }

}  // namespace

bool TCfbReader::Fail(const QString& reason) {
  lastError_ = reason;
  return false;
}

bool TCfbReader::Open(const QByteArray& image) {
  image_ = image;
  fat_.clear();
  miniFat_.clear();
  dir_.clear();
  miniStream_.clear();
  miniLoaded_ = false;
  lastError_.clear();
  const auto* p = reinterpret_cast<const uchar*>(image_.constData());
  const quint64 size = quint64(image_.size());
  if (size < 512 || std::memcmp(p, kSignature, 8) != 0) return Fail(QStringLiteral("нет заголовка составного файла"));
  const quint16 major = U16(p + 0x1A);
  const quint16 shift = U16(p + 0x1E);
  const quint16 miniShift = U16(p + 0x20);
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)) || miniShift != 6)
    return Fail(QStringLiteral("неизвестная версия составного файла"));
  sectorSize_ = 1u << shift;
  miniSectorSize_ = 1u << miniShift;
  if (size < sectorSize_) return Fail(QStringLiteral("файл обрезан"));
  // The last sector may be short: some writers do not pad the file to a whole sector.
  sectorCount_ = (size - sectorSize_ + sectorSize_ - 1) / sectorSize_;
  const quint32 fatCount = U32(p + 0x2C);
  const quint32 firstDir = U32(p + 0x30);
  miniCutoff_ = U32(p + 0x38);
  const quint32 firstMiniFat = U32(p + 0x3C);
  const quint32 miniFatCount = U32(p + 0x40);
  quint32 difatSector = U32(p + 0x44);
  const quint32 difatCount = U32(p + 0x48);
  if (miniCutoff_ != 4096) return Fail(QStringLiteral("неверный порог мини-потока"));
  if (fatCount == 0 || fatCount > sectorCount_) return Fail(QStringLiteral("неверное число секторов FAT"));

  // FAT sector numbers: 109 in the header, the rest in the DIFAT chain.
  QList<quint32> fatSectors;
  fatSectors.reserve(int(fatCount));
  for (int i = 0; i < 109 && quint32(fatSectors.size()) < fatCount; ++i) fatSectors.append(U32(p + 0x4C + 4 * i));
  const quint32 perDifat = sectorSize_ / 4 - 1;
  for (quint32 step = 0; quint32(fatSectors.size()) < fatCount; ++step) {
    if (step >= difatCount || step > sectorCount_ || difatSector >= sectorCount_)
      return Fail(QStringLiteral("поврежден список секторов FAT"));
    const quint64 off = (quint64(difatSector) + 1) * sectorSize_;
    if (off + sectorSize_ > size) return Fail(QStringLiteral("файл обрезан"));
    for (quint32 i = 0; i < perDifat && quint32(fatSectors.size()) < fatCount; ++i)
      fatSectors.append(U32(p + off + 4 * i));
    difatSector = U32(p + off + 4 * perDifat);
  }
  fat_.reserve(int(fatCount * (sectorSize_ / 4)));
  for (quint32 s : fatSectors) {
    if (s >= sectorCount_) return Fail(QStringLiteral("сектор FAT за концом файла"));
    const quint64 off = (quint64(s) + 1) * sectorSize_;
    for (quint32 i = 0; i < sectorSize_ / 4; ++i)
      fat_.append(off + 4 * i + 4 <= size ? U32(p + off + 4 * i) : kFreeSect);
  }

  // Directory.
  QList<quint32> dirChain;
  if (!Chain(fat_, firstDir, sectorCount_, dirChain) || dirChain.isEmpty())
    return Fail(QStringLiteral("поврежден каталог"));
  QByteArray dirBytes;
  if (!ReadSectors(dirChain, quint64(dirChain.size()) * sectorSize_, dirBytes)) return false;
  const auto* d = reinterpret_cast<const uchar*>(dirBytes.constData());
  for (qsizetype off = 0; off + 128 <= dirBytes.size(); off += 128) {
    TEntry e;
    const quint16 nameBytes = U16(d + off + 0x40);
    const int chars = std::clamp(int(nameBytes) / 2 - 1, 0, 31);
    QString name(chars, Qt::Uninitialized);
    for (int i = 0; i < chars; ++i) name[i] = QChar(U16(d + off + 2 * i));
    e.Name = name;
    e.Type = d[off + 0x42];
    e.Left = U32(d + off + 0x44);
    e.Right = U32(d + off + 0x48);
    e.Child = U32(d + off + 0x4C);
    e.Start = U32(d + off + 0x74);
    e.Size = qFromLittleEndian<quint64>(d + off + 0x78);
    // Version 3 files keep garbage in the high half of the size field.
    if (major == 3) e.Size &= 0xFFFFFFFFu;
    dir_.append(e);
  }
  if (dir_.isEmpty() || dir_[0].Type != 5) return Fail(QStringLiteral("нет корневого элемента каталога"));

  if (firstMiniFat != kEndOfChain && miniFatCount != 0) {
    QList<quint32> chain;
    if (!Chain(fat_, firstMiniFat, sectorCount_, chain)) return Fail(QStringLiteral("поврежден мини-FAT"));
    QByteArray bytes;
    if (!ReadSectors(chain, quint64(chain.size()) * sectorSize_, bytes)) return false;
    const auto* m = reinterpret_cast<const uchar*>(bytes.constData());
    miniFat_.reserve(int(bytes.size() / 4));
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) miniFat_.append(U32(m + i));
  }
  return true;
}

bool TCfbReader::Chain(const QList<quint32>& fat, quint32 start, quint64 maxSectors, QList<quint32>& out) {
  out.clear();
  quint32 s = start;
  while (s != kEndOfChain) {
    if (s >= quint32(fat.size()) || s >= maxSectors || quint64(out.size()) >= maxSectors) return false;
    out.append(s);
    s = fat[s];
  }
  return true;
}

bool TCfbReader::ReadSectors(const QList<quint32>& chain, quint64 size, QByteArray& out) {
  if (size > quint64(chain.size()) * sectorSize_) return Fail(QStringLiteral("поток длиннее своей цепочки секторов"));
  out = QByteArray(qsizetype(size), Qt::Uninitialized);
  char* dst = out.data();
  quint64 done = 0;
  for (quint32 s : chain) {
    if (done >= size) break;
    const quint64 off = (quint64(s) + 1) * sectorSize_;
    const quint64 want = std::min<quint64>(sectorSize_, size - done);
    const quint64 have = off < quint64(image_.size()) ? std::min<quint64>(want, quint64(image_.size()) - off) : 0;
    if (have > 0) std::memcpy(dst + done, image_.constData() + off, have);
    if (have < want) {
      // Only the file's last sector may be short.
      if (s + 1 != sectorCount_) return Fail(QStringLiteral("файл обрезан"));
      std::memset(dst + done + have, 0, want - have);
    }
    done += want;
  }
  return true;
}

QList<int> TCfbReader::RootChildren() const {
  QList<int> result;
  if (dir_.isEmpty()) return result;
  QList<bool> seen(dir_.size(), false);
  QList<quint32> stack{dir_[0].Child};
  while (!stack.isEmpty()) {
    const quint32 i = stack.takeLast();
    if (i == kNoStream || i >= quint32(dir_.size()) || seen[i]) continue;
    seen[i] = true;
    result.append(int(i));
    stack.append(dir_[i].Left);
    stack.append(dir_[i].Right);
  }
  return result;
}

QStringList TCfbReader::RootNames() const {
  QStringList names;
  for (int i : RootChildren()) names << dir_[i].Name;
  return names;
}

QStringList TCfbReader::RootStorageNames() const {
  QStringList names;
  for (int i : RootChildren())
    if (dir_[i].Type == 1) names << dir_[i].Name;
  return names;
}

bool TCfbReader::ReadStream(const QStringList& names, QByteArray& out) {
  const QList<int> children = RootChildren();
  int found = -1;
  for (const QString& n : names) {
    for (int i : children)
      if (dir_[i].Type == 2 && dir_[i].Name.compare(n, Qt::CaseInsensitive) == 0) {
        found = i;
        break;
      }
    if (found >= 0) break;
  }
  if (found < 0) return Fail(QStringLiteral("нет потока %1").arg(names.join(QStringLiteral("/"))));
  const TEntry& e = dir_[found];
  if (e.Size >= miniCutoff_) {
    if (e.Size > quint64(image_.size())) return Fail(QStringLiteral("размер потока больше файла"));
    QList<quint32> chain;
    if (!Chain(fat_, e.Start, sectorCount_, chain)) return Fail(QStringLiteral("повреждена цепочка секторов потока"));
    return ReadSectors(chain, e.Size, out);
  }
  // Small streams live in the mini stream, which the root entry's chain holds.
  if (!miniLoaded_) {
    const TEntry& root = dir_[0];
    if (root.Size > quint64(image_.size())) return Fail(QStringLiteral("размер мини-потока больше файла"));
    QList<quint32> chain;
    if (!Chain(fat_, root.Start, sectorCount_, chain)) return Fail(QStringLiteral("повреждена цепочка мини-потока"));
    if (!ReadSectors(chain, root.Size, miniStream_)) return false;
    miniLoaded_ = true;
  }
  const quint64 miniCount = quint64(miniStream_.size()) / miniSectorSize_;
  QList<quint32> chain;
  if (!Chain(miniFat_, e.Start, miniCount, chain)) return Fail(QStringLiteral("повреждена цепочка мини-секторов"));
  if (e.Size > quint64(chain.size()) * miniSectorSize_) return Fail(QStringLiteral("поток длиннее своей цепочки"));
  out = QByteArray(qsizetype(e.Size), Qt::Uninitialized);
  quint64 done = 0;
  for (quint32 s : chain) {
    if (done >= e.Size) break;
    const quint64 want = std::min<quint64>(miniSectorSize_, e.Size - done);
    std::memcpy(out.data() + done, miniStream_.constData() + quint64(s) * miniSectorSize_, want);
    done += want;
  }
  return true;
}

// ---------------------------------------------------------------------------

namespace {

void Put16(QByteArray& b, qsizetype off, quint16 v) { qToLittleEndian<quint16>(v, b.data() + off); }
void Put32(QByteArray& b, qsizetype off, quint32 v) { qToLittleEndian<quint32>(v, b.data() + off); }

// The order of siblings in a directory tree: shorter names first, then by upper-cased text.
bool CfbNameLess(const QString& a, const QString& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a.toUpper() < b.toUpper();
}

}  // namespace

QByteArray BuildCfb(const QList<QPair<QString, QByteArray>>& input) {
  constexpr quint32 ss = 512, mss = 64, cutoff = 4096;
  QList<QPair<QString, QByteArray>> streams = input;
  std::sort(streams.begin(), streams.end(), [](const auto& a, const auto& b) { return CfbNameLess(a.first, b.first); });
  const int n = int(streams.size());
  // Each stream's first sector (or mini sector) and count; an empty stream has none.
  QList<quint32> starts(n, kEndOfChain), counts(n, 0);
  QList<bool> mini(n, false);
  quint32 next = 0, nextMini = 0;
  for (int i = 0; i < n; ++i) {
    const quint32 size = quint32(streams[i].second.size());
    if (size == 0) continue;
    mini[i] = size < cutoff;
    const quint32 unit = mini[i] ? mss : ss;
    quint32& cursor = mini[i] ? nextMini : next;
    starts[i] = cursor;
    counts[i] = (size + unit - 1) / unit;
    cursor += counts[i];
  }
  // The mini stream lives in the root entry's chain; the mini FAT in its own.
  const quint32 miniStreamSectors = (nextMini * mss + ss - 1) / ss;
  const quint32 miniStreamStart = miniStreamSectors ? next : kEndOfChain;
  next += miniStreamSectors;
  const quint32 miniFatSectors = (nextMini + ss / 4 - 1) / (ss / 4);
  const quint32 miniFatStart = miniFatSectors ? next : kEndOfChain;
  next += miniFatSectors;
  const quint32 entries = quint32(n) + 1;
  const quint32 dirSectors = (entries + 3) / 4;
  const quint32 dirStart = next;
  next += dirSectors;
  // FAT and DIFAT sectors describe themselves too: grow them until they fit.
  quint32 fatSectors = 1, difatSectors = 0;
  for (;;) {
    const quint32 total = next + fatSectors + difatSectors;
    const quint32 needFat = (total + ss / 4 - 1) / (ss / 4);
    const quint32 needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
    if (needFat == fatSectors && needDifat == difatSectors) break;
    fatSectors = needFat;
    difatSectors = needDifat;
  }
  const quint32 fatStart = next;
  const quint32 difatStart = fatStart + fatSectors;
  const quint32 totalSectors = difatStart + difatSectors;

  QByteArray out(qsizetype(ss) * (totalSectors + 1), '\0');
  auto sector = [&](quint32 s) { return qsizetype(s + 1) * ss; };
  // Header.
  std::memcpy(out.data(), kSignature, 8);
  Put16(out, 0x18, 0x003E);
  Put16(out, 0x1A, 3);
  Put16(out, 0x1C, 0xFFFE);
  Put16(out, 0x1E, 9);
  Put16(out, 0x20, 6);
  Put32(out, 0x2C, fatSectors);
  Put32(out, 0x30, dirStart);
  Put32(out, 0x38, cutoff);
  Put32(out, 0x3C, miniFatStart);
  Put32(out, 0x40, miniFatSectors);
  Put32(out, 0x44, difatSectors ? difatStart : kEndOfChain);
  Put32(out, 0x48, difatSectors);
  for (quint32 i = 0; i < 109; ++i) Put32(out, 0x4C + 4 * i, i < fatSectors ? fatStart + i : kFreeSect);
  // Stream data: large streams in their sectors, small ones in the mini stream.
  for (int i = 0; i < n; ++i) {
    if (counts[i] == 0) continue;
    const qsizetype at = mini[i] ? sector(miniStreamStart) + qsizetype(starts[i]) * mss : sector(starts[i]);
    std::memcpy(out.data() + at, streams[i].second.constData(), size_t(streams[i].second.size()));
  }
  // Directory: the root, then the streams chained as right siblings in sorted order.
  for (quint32 i = 0; i < dirSectors * 4; ++i) {
    const qsizetype off = sector(dirStart) + qsizetype(i) * 128;
    Put32(out, off + 0x44, kNoStream);
    Put32(out, off + 0x48, kNoStream);
    Put32(out, off + 0x4C, kNoStream);
    if (i >= entries) continue;
    const QString name = i == 0 ? QStringLiteral("Root Entry") : streams[int(i) - 1].first.left(31);
    for (int k = 0; k < name.size(); ++k) Put16(out, off + 2 * k, name[k].unicode());
    Put16(out, off + 0x40, quint16((name.size() + 1) * 2));
    out[off + 0x42] = char(i == 0 ? 5 : 2);
    out[off + 0x43] = 1;  // black
    if (i == 0) {
      Put32(out, off + 0x4C, entries > 1 ? 1 : kNoStream);
      Put32(out, off + 0x74, miniStreamStart);
      Put32(out, off + 0x78, nextMini * mss);
    } else {
      if (i + 1 < entries) Put32(out, off + 0x48, i + 1);
      Put32(out, off + 0x74, starts[int(i) - 1]);
      Put32(out, off + 0x78, quint32(streams[int(i) - 1].second.size()));
    }
  }
  // FAT and mini FAT.
  QList<quint32> fat(qsizetype(fatSectors) * (ss / 4), kFreeSect);
  QList<quint32> miniFat(qsizetype(miniFatSectors) * (ss / 4), kFreeSect);
  auto chain = [](QList<quint32>& table, quint32 start, quint32 count) {
    for (quint32 k = 0; k < count; ++k) table[start + k] = k + 1 < count ? start + k + 1 : kEndOfChain;
  };
  for (int i = 0; i < n; ++i) chain(mini[i] ? miniFat : fat, starts[i], counts[i]);
  chain(fat, miniStreamStart, miniStreamSectors);
  chain(fat, miniFatStart, miniFatSectors);
  chain(fat, dirStart, dirSectors);
  for (quint32 k = 0; k < fatSectors; ++k) fat[fatStart + k] = kFatSect;
  for (quint32 k = 0; k < difatSectors; ++k) fat[difatStart + k] = kDifSect;
  for (qsizetype k = 0; k < fat.size(); ++k) Put32(out, sector(fatStart) + 4 * k, fat[k]);
  for (qsizetype k = 0; k < miniFat.size(); ++k) Put32(out, sector(miniFatStart) + 4 * k, miniFat[k]);
  // DIFAT: FAT sector numbers beyond the 109 of the header.
  for (quint32 k = 0; k < difatSectors; ++k) {
    const qsizetype off = sector(difatStart + k);
    for (quint32 j = 0; j < 127; ++j) {
      const quint32 idx = 109 + k * 127 + j;
      Put32(out, off + 4 * j, idx < fatSectors ? fatStart + idx : kFreeSect);
    }
    Put32(out, off + 4 * 127, k + 1 < difatSectors ? difatStart + k + 1 : kEndOfChain);
  }
  return out;
}
