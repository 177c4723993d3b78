// rdxctl db ...: creating and inspecting databases.

#include "Commands.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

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

void PrintJson(const QJsonObject& o) { Out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << Qt::endl; }

// "DB --OPTION FILE": the database and the file; false for anything else.
bool ParseDbAndFile(const QStringList& args, const char* option, QString* db, QString* file) {
  if (args.size() != 3 || args[1] != QLatin1String(option) || args[2].isEmpty()) return false;
  *db = args[0];
  *file = args[2];
  return true;
}

// Exit codes: 0 done (or nothing to do), 1 failed, 3 refused while other users are connected.
int DbUpdate(const QStringList& args) {
  QStringList rest = args;
  const bool full = rest.removeAll(QStringLiteral("--full")) > 0;
  const bool noBackup = rest.removeAll(QStringLiteral("--no-backup")) > 0;
  if (rest.size() != 1) return Usage();
  if (!Connect(rest[0])) return Fail(dmDB->GetLastError());
  const QString before = dmDB->SetDBVersion();
  TUpdInst inst;
  const bool ok = inst.UpdateDB(full, !noBackup, false);
  QString status = QStringLiteral("failed");
  if (ok)
    status = inst.GetLastError() == QStringLiteral("Обновление базы данных успешно выполнено!") ? QStringLiteral("updated")
             : inst.GetLastError() == QStringLiteral("Обновление базы данных не требуется!")   ? QStringLiteral("not-needed")
                                                                                             : QStringLiteral("refused");
  const QString after = dmDB->IBDatabaseMain.Connected() ? dmDB->SetDBVersion() : QString();
  PrintJson({{QStringLiteral("status"), status},
             {QStringLiteral("from"), before},
             {QStringLiteral("version"), after},
             {QStringLiteral("message"), inst.GetLastError()}});
  if (!ok) return Fail(inst.GetLastError());
  return status == QLatin1String("refused") ? 3 : 0;
}

int DbBackup(const QStringList& args) {
  QString db, file;
  if (!ParseDbAndFile(args, "--to", &db, &file)) return Usage();
  if (!Connect(db)) return Fail(dmDB->GetLastError());
  TUpdInst inst;
  if (!inst.BackupDBFile(QFileInfo(file).absoluteFilePath(), 0)) return Fail(inst.GetLastError());
  PrintJson({{QStringLiteral("status"), QStringLiteral("done")},
             {QStringLiteral("backup"), QFileInfo(file).absoluteFilePath()},
             {QStringLiteral("size"), QFileInfo(file).size()}});
  return 0;
}

// A local database is replaced only after the restore succeeded; a server
// database is restored beside the live one, whose name is printed.
int DbRestore(const QStringList& args) {
  QString db, file;
  if (!ParseDbAndFile(args, "--from", &db, &file)) return Usage();
  if (!Connect(db)) return Fail(dmDB->GetLastError());
  TUpdInst inst;
  if (!inst.RestoreDBFile(QFileInfo(file).absoluteFilePath(), false, false)) return Fail(inst.GetLastError());
  const bool beside = !inst.RestoredDatabase().isEmpty();
  PrintJson({{QStringLiteral("status"), beside ? QStringLiteral("restored-beside") : QStringLiteral("restored")},
             {QStringLiteral("database"), beside ? inst.RestoredDatabase() : db},
             {QStringLiteral("version"), dmDB->SetDBVersion()},
             {QStringLiteral("message"), inst.GetLastError()}});
  return 0;
}

const TCommandRegistration create({"db", "create"}, "PATH", "создать базу данных из скриптов UPDATE/", DbCreate);
const TCommandRegistration info({"db", "info"}, "PATH", "версия структуры, встроенный сервер или нет, число таблиц и процедур",
                                DbInfo);
const TCommandRegistration update({"db", "update"}, "PATH [--full] [--no-backup]",
                                  "обновить структуру базы данных по скриптам UPDATE/ (с архивом в BACKUP/)", DbUpdate);
const TCommandRegistration backup({"db", "backup"}, "PATH --to FILE", "создать архив базы данных", DbBackup);
const TCommandRegistration restore({"db", "restore"}, "PATH --from FILE",
                                   "восстановить базу данных из архива (рабочая заменяется только после успеха)", DbRestore);

}  // namespace
