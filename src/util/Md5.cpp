#include "util/Md5.h"

#include <QCryptographicHash>
#include <QFile>

TMD5Digest MD5Buffer(const void* data, qsizetype length) {
  return QCryptographicHash::hash(
      QByteArrayView(static_cast<const char*>(data), length), QCryptographicHash::Md5);
}

TMD5Digest MD5String(const QString& text) {
  QByteArray utf16le;
  utf16le.reserve(text.size() * 2);
  for (QChar ch : text) {
    const char16_t u = ch.unicode();
    utf16le.append(static_cast<char>(u & 0xFF));
    utf16le.append(static_cast<char>(u >> 8));
  }
  return MD5Buffer(utf16le.constData(), utf16le.size());
}

TMD5Digest MD5File(QIODevice& device) {
  const qint64 saved = device.pos();
  if (!device.seek(0)) return {};
  QCryptographicHash hash(QCryptographicHash::Md5);
  char block[4096];
  bool ok = true;
  for (;;) {
    const qint64 n = device.read(block, sizeof block);
    if (n < 0) { ok = false; break; }
    if (n == 0) break;
    hash.addData(QByteArrayView(block, n));
  }
  device.seek(saved);
  return ok ? hash.result() : TMD5Digest();
}

QString MD5DigestToHex(const TMD5Digest& digest) { return QString::fromLatin1(digest.toHex()); }

QString FileMD5(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const TMD5Digest d = MD5File(f);
  return d.isEmpty() ? QString() : MD5DigestToHex(d).toUpper();
}
