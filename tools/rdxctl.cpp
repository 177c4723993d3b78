// rdxctl: the program's command-line tool, for scripts and administrators.
//
//   rdxctl db create PATH   new database from the scripts of UPDATE/, prints its structure version
//   rdxctl db info PATH     structure version, embedded or server, table and procedure counts

#include "app/Session.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QTextStream>

#include <functional>
#include <map>

namespace {

QTextStream& Out() {
  static QTextStream s(stdout);
  return s;
}
QTextStream& Err() {
  static QTextStream s(stderr);
  return s;
}

int Fail(const QString& text) {
  Err() << QString(text).replace(QLatin1Char(0x0D), QLatin1Char(0x0A)) << Qt::endl;
  return 1;
}

int Usage() {
  Err() << "Использование:\n"
           "  rdxctl db create PATH   создать базу данных из скриптов UPDATE/\n"
           "  rdxctl db info PATH     версия структуры, встроенный сервер или нет, число таблиц и процедур\n";
  return 2;
}

bool Connect(const QString& path) {
  dmDB->IBDatabaseMain.DatabaseName = path;
  return dmDB->ConnectDB();
}

int DbCreate(const QStringList& args) {
  if (args.size() != 1) return Usage();
  dmDB->IBDatabaseMain.DatabaseName = args[0];
  TUpdInst inst;
  if (!inst.CreateNewDB()) return Fail(inst.GetLastError());
  if (!Connect(args[0])) return Fail(dmDB->GetLastError());
  Out() << dmDB->SetDBVersion() << Qt::endl;
  return 0;
}

int DbInfo(const QStringList& args) {
  if (args.size() != 1) return Usage();
  if (!Connect(args[0])) return Fail(dmDB->GetLastError());
  const QString version = dmDB->SetDBVersion();
  const bool embedded = dmDB->IsFBEmbedded();
  const QString tables = dmDB->Execute(QString(), [] {
    return dmDB->Exec(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 AND RDB$VIEW_BLR IS NULL"))
        .Rows[0][0].toString();
  });
  const QString procedures = dmDB->Execute(QString(), [] {
    return dmDB->Exec(QStringLiteral("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0")).Rows[0][0].toString();
  });
  if (tables.isEmpty() || procedures.isEmpty()) return Fail(dmDB->GetLastError());
  Out() << "version: " << version << "\n"
        << "engine: " << (embedded ? "embedded" : "server") << "\n"
        << "tables: " << tables << "\n"
        << "procedures: " << procedures << Qt::endl;
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("RDX"));
  QCoreApplication::setOrganizationName(QStringLiteral("RDX"));
  QStringList args = QCoreApplication::arguments().mid(1);
  if (args.size() < 2) return Usage();
  TSession session;
  Session = &session;
  TdmDB db;
  dmDB = &db;
  const std::map<QString, std::function<int(const QStringList&)>> commands = {
      {QStringLiteral("db create"), DbCreate},
      {QStringLiteral("db info"), DbInfo},
  };
  const auto it = commands.find(args[0] + QLatin1Char(' ') + args[1]);
  const int rc = it == commands.end() ? Usage() : it->second(args.mid(2));
  db.DisconnectDB();
  dmDB = nullptr;
  Session = nullptr;
  return rc;
}
