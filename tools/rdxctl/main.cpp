// rdxctl: the program's command-line tool, for scripts and administrators.
// Run without arguments for the list of commands.

#include "Commands.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldCatalogsDb.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {
const TCommand* RunningCommand = nullptr;
}

QList<TCommand>& Commands() {
  static QList<TCommand> commands;
  return commands;
}

QTextStream& Out() {
  static QTextStream s(stdout);
  return s;
}

QTextStream& Err() {
  static QTextStream s(stderr);
  return s;
}

int Fail(const QString& text) {
  Err() << QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'))
        << Qt::endl;
  return 1;
}

int Usage() {
  Err() << "Использование:\n";
  for (const TCommand& c : Commands())
    Err() << "  rdxctl " << c.Words.join(QLatin1Char(' ')) << ' ' << c.Args << "\n      " << c.Help << "\n";
  Err().flush();
  return 2;
}

QDate ParsePeriodArg(const QString& text) {
  static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})$")), dotted(QStringLiteral("^(\\d{2})\\.(\\d{4})$"));
  QRegularExpressionMatch m = iso.match(text);
  if (m.hasMatch()) return QDate(m.captured(1).toInt(), m.captured(2).toInt(), 1);
  m = dotted.match(text);
  if (m.hasMatch()) return QDate(m.captured(2).toInt(), m.captured(1).toInt(), 1);
  return QDate();
}

int UsageError(const QString& why) {
  Err() << why << "\n";
  if (RunningCommand)
    Err() << "Использование: rdxctl " << RunningCommand->Words.join(QLatin1Char(' ')) << ' ' << RunningCommand->Args
          << "\n";
  Err().flush();
  return 2;
}

QString TOptions::Value(const QString& name, const QString& def) const {
  for (qsizetype i = FGiven.size() - 1; i >= 0; --i)
    if (FGiven[i].first == name) return FGiven[i].second;
  return def;
}

QStringList TOptions::Values(const QString& name) const {
  QStringList out;
  for (const auto& [n, v] : FGiven)
    if (n == name) out << v;
  return out;
}

bool TOptions::Has(const QString& name) const {
  for (const auto& g : FGiven)
    if (g.first == name) return true;
  return false;
}

bool ParseOptions(const QStringList& args, const TOptionRules& rules, TOptions* out) {
  *out = TOptions();
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (!a.startsWith(QLatin1String("--"))) {
      out->Positional << a;
      continue;
    }
    const bool valued = rules.Valued.contains(a);
    if (!valued && !rules.Flags.contains(a)) {
      UsageError(QStringLiteral("Неизвестный параметр «%1»").arg(a));
      return false;
    }
    if (out->Has(a) && !rules.Repeated.contains(a)) {
      UsageError(QStringLiteral("Параметр «%1» указан дважды").arg(a));
      return false;
    }
    if (!valued) {
      out->FGiven.append({a, QString()});
      continue;
    }
    if (i + 1 >= args.size() || args[i + 1].startsWith(QLatin1String("--"))) {
      UsageError(QStringLiteral("Для параметра «%1» не указано значение").arg(a));
      return false;
    }
    out->FGiven.append({a, args[++i]});
  }
  if (out->Positional.size() < rules.MinPositional ||
      (rules.MaxPositional >= 0 && out->Positional.size() > rules.MaxPositional)) {
    UsageError(out->Positional.size() < rules.MinPositional ? QStringLiteral("Не хватает аргументов")
                                                            : QStringLiteral("Лишний аргумент «%1»")
                                                                  .arg(out->Positional.value(rules.MaxPositional)));
    return false;
  }
  return true;
}

bool ParseFileAndSheet(const QStringList& args, QString* path, int* sheet) {
  TOptions o;
  if (!ParseOptions(args, {{QStringLiteral("--sheet")}, {}, {}, 1, 1}, &o)) return false;
  *path = o.Positional[0];
  if (o.Has(QStringLiteral("--sheet"))) {
    bool ok = false;
    *sheet = o.Value(QStringLiteral("--sheet")).toInt(&ok);
    if (!ok || *sheet < 0) {
      UsageError(QStringLiteral("Номер листа (--sheet) — целое число от 0"));
      return false;
    }
  }
  return true;
}

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("RDX"));
  QCoreApplication::setOrganizationName(QStringLiteral("RDX"));
  const QStringList args = QCoreApplication::arguments().mid(1);
  TSession session;
  Session = &session;
  TdmDB db;
  dmDB = &db;
  TDbFieldCatalogs fieldCatalogs(db);  // the field model looks its catalog codes up here
  int rc = -1;
  for (const TCommand& c : Commands()) {
    if (args.size() >= c.Words.size() && args.mid(0, c.Words.size()) == c.Words) {
      RunningCommand = &c;
      rc = c.Run(args.mid(c.Words.size()));
      break;
    }
  }
  if (rc == -1) rc = Usage();
  Out().flush();
  db.DisconnectDB();
  dmDB = nullptr;
  Session = nullptr;
  return rc;
}
