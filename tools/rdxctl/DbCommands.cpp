// rdxctl db ...: creating and inspecting databases.

#include "Commands.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool Connect(const QString& path) {
  dmDB->SetDatabaseName(path);
  return dmDB->ConnectDB();
}

// The database path alone.
bool ParsePath(const QStringList& args, TOptions* o) { return ParseOptions(args, TOptionRules{}, o); }

int DbCreate(const QStringList& args) {
  TOptions o;
  if (!ParsePath(args, &o)) return 2;
  const QString path = o.Positional[0];
  dmDB->SetDatabaseName(path);
  TUpdInst inst(*dmDB);
  if (!inst.CreateNewDB()) return Fail(inst.GetLastError());
  if (!Connect(path)) return Fail(dmDB->GetLastError());
  Out() << dmDB->SetDBVersion() << Qt::endl;
  return 0;
}

int DbInfo(const QStringList& args) {
  TOptions o;
  if (!ParsePath(args, &o)) return 2;
  if (!Connect(o.Positional[0])) return Fail(dmDB->GetLastError());
  const QString version = dmDB->SetDBVersion();
  const bool embedded = dmDB->IsFBEmbedded();
  int tables = 0, procedures = 0;
  if (!dmDB->System_Counts(&tables, &procedures)) return Fail(dmDB->GetLastError());
  Out() << "version: " << version << "\n"
        << "engine: " << (embedded ? "embedded" : "server") << "\n"
        << "tables: " << tables << "\n"
        << "procedures: " << procedures << Qt::endl;
  return 0;
}

void PrintJson(const QJsonObject& o) { Out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << Qt::endl; }

// "DB --OPTION FILE": the database and the file (made absolute); false (exit 2) for anything else.
bool ParseDbAndFile(const QStringList& args, const QString& option, QString* db, QString* file) {
  TOptions o;
  TOptionRules rules;
  rules.Valued = {option};
  if (!ParseOptions(args, rules, &o)) return false;
  if (o.Value(option).isEmpty()) {
    UsageError(QStringLiteral("Не указан файл: %1 FILE").arg(option));
    return false;
  }
  *db = o.Positional[0];
  *file = QFileInfo(o.Value(option)).absoluteFilePath();
  return true;
}

// Exit codes: 0 done (or nothing to do), 1 failed, 3 refused while other users are connected.
int DbUpdate(const QStringList& args) {
  TOptions o;
  TOptionRules rules;
  rules.Flags = {QStringLiteral("--full"), QStringLiteral("--no-backup")};
  if (!ParseOptions(args, rules, &o)) return 2;
  const bool full = o.Has(QStringLiteral("--full"));
  const bool noBackup = o.Has(QStringLiteral("--no-backup"));
  if (!Connect(o.Positional[0])) return Fail(dmDB->GetLastError());
  const QString before = dmDB->SetDBVersion();
  TUpdInst inst(*dmDB);
  const bool ok = inst.UpdateDB(full, !noBackup, false);
  QString status = QStringLiteral("failed");
  if (ok)
    status = inst.GetLastError() == QStringLiteral("Обновление базы данных успешно выполнено!") ? QStringLiteral("updated")
             : inst.GetLastError() == QStringLiteral("Обновление базы данных не требуется!")   ? QStringLiteral("not-needed")
                                                                                             : QStringLiteral("refused");
  const QString after = dmDB->Connected() ? dmDB->SetDBVersion() : QString();
  PrintJson({{QStringLiteral("status"), status},
             {QStringLiteral("from"), before},
             {QStringLiteral("version"), after},
             {QStringLiteral("message"), inst.GetLastError()}});
  if (!ok) return Fail(inst.GetLastError());
  return status == QLatin1String("refused") ? 3 : 0;
}

// A server database's backup is written by the server on its machine, under the
// name given with a time stamp added; "backup" names the file written.
int DbBackup(const QStringList& args) {
  QString db, file;
  if (!ParseDbAndFile(args, QStringLiteral("--to"), &db, &file)) return 2;
  if (!Connect(db)) return Fail(dmDB->GetLastError());
  TUpdInst inst(*dmDB);
  if (!inst.BackupDBFile(file, 0)) return Fail(inst.GetLastError());
  QString server, path;
  TdmDB::SplitDatabaseName(dmDB->ConnectParams().Database, &server, &path);
  QJsonObject o{{QStringLiteral("status"), QStringLiteral("done")}, {QStringLiteral("backup"), inst.BackupFile()}};
  if (!server.isEmpty()) {
    o.insert(QStringLiteral("server"), server);
    o.insert(QStringLiteral("message"),
             QStringLiteral("Архив записан сервером %1 на его компьютере в файл %2").arg(server, inst.BackupFile()));
  }
  if (QFileInfo::exists(inst.BackupFile())) o.insert(QStringLiteral("size"), QFileInfo(inst.BackupFile()).size());
  PrintJson(o);
  return 0;
}

// A local database is replaced only after the restore succeeded and the database
// was backed up into BACKUP/; a missing one is created. A server database is
// restored beside the live one, whose name is printed. An older structure is
// updated right after the restore.
int DbRestore(const QStringList& args) {
  QString db, file;
  if (!ParseDbAndFile(args, QStringLiteral("--from"), &db, &file)) return 2;
  dmDB->SetDatabaseName(db);
  TUpdInst inst(*dmDB);
  const bool ok = inst.RestoreDBFileAndUpdate(file, false);
  if (!ok && !inst.UpdateFailed()) return Fail(inst.GetLastError());
  const bool beside = !inst.RestoredDatabase().isEmpty();
  const QString status = !ok ? QStringLiteral("restored-not-updated")
                         : beside ? QStringLiteral("restored-beside")
                                  : QStringLiteral("restored");
  PrintJson({{QStringLiteral("status"), status},
             {QStringLiteral("database"), beside ? inst.RestoredDatabase() : db},
             {QStringLiteral("archive_version"), inst.RestoredVersion()},
             {QStringLiteral("version"), dmDB->Connected() ? dmDB->SetDBVersion() : QString()},
             {QStringLiteral("before_restore"), inst.PreRestoreBackup()},
             {QStringLiteral("message"), inst.GetLastError()}});
  return ok ? 0 : Fail(inst.GetLastError());
}

const TCommandRegistration create({"db", "create"}, "PATH", "создать базу данных из скриптов UPDATE/", DbCreate);
const TCommandRegistration info({"db", "info"}, "PATH", "версия структуры, встроенный сервер или нет, число таблиц и процедур",
                                DbInfo);
const TCommandRegistration update({"db", "update"}, "PATH [--full] [--no-backup]",
                                  "обновить структуру базы данных по скриптам UPDATE/ (с архивом в BACKUP/)", DbUpdate);
const TCommandRegistration backup({"db", "backup"}, "PATH --to FILE",
                                  "создать архив базы данных (FILE заменяется только готовым архивом; архив базы на "
                                  "сервере пишет сервер, к имени добавляется время)",
                                  DbBackup);
const TCommandRegistration restore({"db", "restore"}, "PATH --from FILE",
                                   "восстановить базу данных RDX из архива (текущая сохраняется в BACKUP/ и заменяется "
                                   "только после успеха; новая создается; старая структура обновляется)",
                                   DbRestore);

}  // namespace
