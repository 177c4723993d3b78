#include "util/Passwords.h"

#include "util/CodePage.h"

#include <QByteArray>
#include <QSysInfo>

#include <algorithm>

QString FixedScrambleKey() { return QStringLiteral("Rdx7q2K"); }

QString ScrambleKey() {
  const QString host = QSysInfo::machineHostName().left(260);
  return host.isEmpty() ? FixedScrambleKey() : host;
}

namespace {
QByteArray Xor(QByteArray data, const QByteArray& key) {
  if (key.isEmpty()) return data;
  for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(data[i] ^ key[i % key.size()]);
  return data;
}
}  // namespace

QString ScramblePassword(const QString& password, const QString& key) {
  const QByteArray bytes = Xor(ToCp1251(password), ToCp1251(key));
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

QString UnscramblePassword(const QString& scrambled, const QString& key) {
  QByteArray b64 = scrambled.toLatin1();
  while (b64.size() % 4 != 0) b64.append('=');
  const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return QString();
  return FromCp1251(Xor(*decoded, ToCp1251(key)));
}

QString UserPasswordForm(const QString& userName, const QString& password) {
  if (password == userName) return QString();
  const QByteArray bytes = Xor(ToCp1251(password), ToCp1251(FixedScrambleKey()));
  const QString b64 = QString::fromLatin1(bytes.toBase64());
  return b64.left(std::max<qsizetype>(0, b64.size() - 2));
}
