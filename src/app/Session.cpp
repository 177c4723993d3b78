#include "app/Session.h"

#include "util/CodePage.h"
#include "util/ProgramPaths.h"
#include "util/Utils.h"

#include <QFile>
#include <QSysInfo>
#include <QTextStream>

TSession* Session = nullptr;

bool ReadPrgVersionFile(const QString& path, QString* prgVersion, QString* needExeVersion) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError) return false;
  QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
  for (QString& l : lines) l = l.trimmed();
  if (lines.isEmpty() || lines[0].isEmpty()) return false;
  *prgVersion = lines[0];
  // A trailing line break does not make a line of its own.
  if (!lines.isEmpty() && lines.last().isEmpty() && data.endsWith('\n')) lines.removeLast();
  *needExeVersion = lines.size() > 2 ? lines[2] : QString();
  return true;
}

TSession::TSession() {
  ExeVersion = FormatVersion(OwnFileVersion());
  QString prg, need;
  if (ReadPrgVersionFile(ProgramDir() + kPrgVersionFile, &prg, &need)) {
    PrgVersion = prg;
    NeedExeVersion = need;
  } else {
    PrgVersion = ExeVersion;
  }
  PrgVersionDistrib = PrgVersion;
  // The server has always seen the program under this agent text; the kernel's
  // version stands where the Windows version stood.
  const QStringList kernel = QSysInfo::kernelVersion().split(QLatin1Char('.'));
  const QString osVersion = kernel.size() >= 2 ? kernel[0] + QLatin1Char('.') + kernel[1] : QStringLiteral("0.0");
  HTTPUserAgent = QStringLiteral("Mozilla/5.0 (Windows; U; MSIE 8.0; Windows NT ") + osVersion +
                  QStringLiteral("; ru-RU)");
}

QDate TSession::GetPeriod() const { return TUtils::GeneratePeriod(MonthStr, YearStr); }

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
