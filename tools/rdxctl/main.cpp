// rdxctl: the program's command-line tool, for scripts and administrators.
// Run without arguments for the list of commands.

#include "Commands.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldCatalogsDb.h"

#include <QCoreApplication>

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

bool ParseFileAndSheet(const QStringList& args, QString* path, int* sheet) {
  path->clear();
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--sheet")) {
      bool ok = false;
      *sheet = args.value(++i).toInt(&ok);
      if (!ok || *sheet < 0) return false;
    } else if (path->isEmpty()) {
      *path = args[i];
    } else {
      return false;
    }
  }
  return !path->isEmpty();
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
