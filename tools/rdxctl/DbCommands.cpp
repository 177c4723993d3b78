// rdxctl db ...: creating and inspecting databases.

#include "Commands.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"

namespace {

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

QString Count(const QString& sql) {
  return dmDB->Execute(QString(), [&] { return dmDB->Exec(sql).Rows[0][0].toString(); });
}

int DbInfo(const QStringList& args) {
  if (args.size() != 1) return Usage();
  if (!Connect(args[0])) return Fail(dmDB->GetLastError());
  const QString version = dmDB->SetDBVersion();
  const bool embedded = dmDB->IsFBEmbedded();
  const QString tables =
      Count(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 AND RDB$VIEW_BLR IS NULL"));
  const QString procedures = Count(QStringLiteral("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0"));
  if (tables.isEmpty() || procedures.isEmpty()) return Fail(dmDB->GetLastError());
  Out() << "version: " << version << "\n"
        << "engine: " << (embedded ? "embedded" : "server") << "\n"
        << "tables: " << tables << "\n"
        << "procedures: " << procedures << Qt::endl;
  return 0;
}

const TCommandRegistration create({"db", "create"}, "PATH", "создать базу данных из скриптов UPDATE/", DbCreate);
const TCommandRegistration info({"db", "info"}, "PATH", "версия структуры, встроенный сервер или нет, число таблиц и процедур",
                                DbInfo);

}  // namespace
