#include "core/Version.h"

#include <QFile>
#include <QRegularExpression>

#include <stdexcept>

// ---------------------------------------------------------------------------
// File version record. Every executable of the program carries one text
// "\1RDX-FILE-VERSION:a.b.c.d\1", which ReadFileVersion finds in the file.

#define RDX_STR2(x) #x
#define RDX_STR(x) RDX_STR2(x)
extern "C" {
__attribute__((used)) const char rdx_file_version_record[] =
    "\1RDX-FILE-VERSION:" RDX_STR(RDX_VERSION_MAJOR) "." RDX_STR(RDX_VERSION_MINOR) "." RDX_STR(
        RDX_VERSION_RELEASE) "." RDX_STR(RDX_VERSION_BUILD) "\1";
}

TFileVersion OwnFileVersion() {
  return TFileVersion{RDX_VERSION_MAJOR, RDX_VERSION_MINOR, RDX_VERSION_RELEASE, RDX_VERSION_BUILD};
}

TFileVersion ReadFileVersion(const QString& fileName) {
  QFile f(fileName);
  const auto fail = [&] {
    return std::runtime_error(("Can't get file version information for " + fileName).toStdString());
  };
  if (!f.open(QIODevice::ReadOnly)) throw fail();
  const QByteArray data = f.readAll();
  // The marker text also occurs inside this very function's pattern, without
  // digits after it; accept only a complete record.
  static const QRegularExpression re(QStringLiteral("\\x01RDX-FILE-VERSION:(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)\\x01"));
  const QByteArray marker("\1RDX-FILE-VERSION:");
  for (qsizetype at = data.indexOf(marker); at >= 0; at = data.indexOf(marker, at + 1)) {
    const QString candidate = QString::fromLatin1(data.mid(at, 64));
    const QRegularExpressionMatch m = re.match(candidate);
    if (m.hasMatch() && m.capturedStart() == 0)
      return TFileVersion{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
  }
  throw fail();
}

QString FormatVersion(const TFileVersion& v) {
  return QStringLiteral("%1.%2.%3").arg(v.Major).arg(v.Minor).arg(v.Build, 3, 10, QLatin1Char('0'));
}
