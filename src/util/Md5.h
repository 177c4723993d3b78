#pragma once
// MD5 digests (RFC 1321).

#include <QByteArray>
#include <QIODevice>
#include <QString>

using TMD5Digest = QByteArray;  // 16 bytes

TMD5Digest MD5Buffer(const void* data, qsizetype length);
// Digest of a text taken over its UTF-16LE bytes.
TMD5Digest MD5String(const QString& text);
// Reads the device from its start in 4096-byte blocks and restores its position.
// An empty digest when the device cannot be read.
TMD5Digest MD5File(QIODevice& device);
// 32 lower-case hexadecimal digits.
QString MD5DigestToHex(const TMD5Digest& digest);
// The file's digest as 32 upper-case hexadecimal digits; empty when unreadable.
QString FileMD5(const QString& fileName);
