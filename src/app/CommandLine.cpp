#include "app/CommandLine.h"

#include <QCoreApplication>

namespace {

QString OptionValue(const QString& arg, qsizetype from) {
  QString v = arg.mid(from);
  const qsizetype q1 = v.indexOf(QLatin1Char('"'));
  if (q1 >= 0) {
    const qsizetype q2 = v.indexOf(QLatin1Char('"'), q1 + 1);
    v = q2 < 0 ? v.mid(q1 + 1) : v.mid(q1 + 1, q2 - q1 - 1);
  }
  return v;
}

TCommandLine& Current() {
  static TCommandLine cl = [] {
    QStringList args = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    if (!args.isEmpty()) args.removeFirst();
    return TCommandLine::Parse(args);
  }();
  return cl;
}

}  // namespace

TCommandLine TCommandLine::Parse(const QStringList& args) {
  TCommandLine cl;
  for (const QString& arg : args) {
    const QString lower = arg.toLower();
    if (lower == QLatin1String("-maximize")) cl.Maximize = true;
    else if (lower == QLatin1String("-fullscreen")) cl.FullScreen = true;
    else if (lower == QLatin1String("-nologo")) cl.NoLogo = true;
    else if (lower == QLatin1String("-noupd")) cl.NoUpd = true;
    else if (lower == QLatin1String("-disableautoupdate")) cl.DisableAutoUpdate = true;
    else if (lower.startsWith(QLatin1String("-base"))) {
      if (!cl.HasBase) {
        cl.HasBase = true;
        cl.Base = OptionValue(arg, 5);
      }
    } else if (lower.startsWith(QLatin1String("-org"))) {
      if (!cl.HasOrg) {
        cl.HasOrg = true;
        cl.Org = OptionValue(arg, 4);
      }
    }
  }
  return cl;
}

const TCommandLine& CommandLine() { return Current(); }
void SetCommandLine(const TCommandLine& cl) { Current() = cl; }
