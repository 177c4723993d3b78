#include "core/Session.h"

#include "core/ProgramPaths.h"
#include "core/Version.h"

#include <QFile>
#include <QSysInfo>
#include <QTextStream>

#include <stdexcept>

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

QDate TSession::GetPeriod() const { return MakePeriod(MonthStr, YearStr); }

QDate TSession::PeriodOrInvalid() const {
  try {
    return GetPeriod();
  } catch (const std::exception&) {
    return QDate();
  }
}

QDate MakePeriod(const QString& month, const QString& year) {
  bool okMonth = false, okYear = false;
  int m = month.trimmed().toInt(&okMonth);
  int y = year.trimmed().toInt(&okYear);
  if (!okMonth) m = 1;
  if (!okYear) y = 2012;
  const QDate d(y, m, 1);
  if (!d.isValid() || y < 1)
    throw std::invalid_argument(QStringLiteral("Неверный отчетный период: %1.%2").arg(month, year).toStdString());
  return d;
}
