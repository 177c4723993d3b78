// Administration of the database itself for the update engine: creating and
// dropping it, the system tables it looks at, backup and restore.

#include "db/DBManager.h"
#include "db/fb/Services.h"

#include <cerrno>

namespace {

fb::TServiceParams ServiceParams(const fb::TConnectParams& p) { return {p.Database, p.User, p.Password}; }

// One statement of the system tables per kind: the names, and the statements dropping them.
struct TObjectQueries {
  const char* names;
  const char* drops;
};

TObjectQueries QueriesOf(TdmDB::TDbObjects kind) {
  switch (kind) {
    case TdmDB::TDbObjects::Tables:
      return {"select rdb$relation_name from rdb$relations where rdb$system_flag = 0",
              "select 'drop table '||trim(c.rdb$relation_name) from rdb$relations c "
              "where c.rdb$system_flag = 0 and c.rdb$view_blr is null"};
    case TdmDB::TDbObjects::Indexes:
      return {"select rdb$index_name from rdb$indices where coalesce(rdb$system_flag, 0) = 0", nullptr};
    case TdmDB::TDbObjects::Generators:
      return {"select rdb$generator_name from rdb$generators where rdb$system_flag = 0",
              "select 'drop generator '||trim(c.rdb$generator_name) from rdb$generators c where c.rdb$system_flag = 0"};
    case TdmDB::TDbObjects::Triggers:
      return {nullptr, "select 'drop trigger '||trim(c.rdb$trigger_name) from rdb$triggers c "
                       "where coalesce(c.rdb$system_flag, 0) = 0"};
    case TdmDB::TDbObjects::Procedures:
      return {nullptr, "select 'drop procedure '||trim(c.rdb$procedure_name) from rdb$procedures c "
                       "where coalesce(c.rdb$system_flag, 0) = 0"};
    case TdmDB::TDbObjects::ForeignKeys:
      return {nullptr, "select 'alter table '||trim(c.rdb$relation_name)||' drop constraint '||trim(c.rdb$constraint_name) "
                       "from rdb$relation_constraints c where c.rdb$constraint_type = 'FOREIGN KEY'"};
  }
  return {nullptr, nullptr};
}

}  // namespace

void TdmDB::SplitDatabaseName(const QString& database, QString* server, QString* path) {
  fb::SplitDatabaseName(database, server, path);
}

bool TdmDB::CreateDatabase(bool* existed) {
  if (existed) *existed = false;
  try {
    IBDatabaseMain.Connection.Create(ConnectParams(), QStringLiteral("UTF8"));
    return true;
  } catch (const fb::TFbError& e) {
    if (existed) *existed = e.HasOsError(EEXIST);
    RecordError(e.Text());
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
  }
  return false;
}

bool TdmDB::DropDatabase() {
  bool ok = true;
  try {
    if (!IBDatabaseMain.Connection.Attached()) IBDatabaseMain.Connection.Attach(ConnectParams());
    IBDatabaseMain.Connection.Drop();
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    ok = false;
  }
  const QString why = FLastError;
  DisconnectDB();  // forgets the statements prepared on it
  if (!ok) FLastError = why;
  return ok;
}

bool TdmDB::OnOther(const QString& database, const std::function<void(fb::TConnection&)>& body) {
  fb::TConnectParams params = ConnectParams();
  params.Database = database;
  try {
    fb::TConnection other;
    other.Attach(params);
    body(other);
    if (other.Attached()) other.Detach();
    return true;
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    return false;
  }
}

bool TdmDB::CanOpen(const QString& database) {
  return OnOther(database, [](fb::TConnection&) {});
}

bool TdmDB::DropOther(const QString& database) {
  return OnOther(database, [](fb::TConnection& c) { c.Drop(); });
}

bool TdmDB::ReadStructure(const QString& database, QStringList* tables, bool* hasVersion, QString* version) {
  tables->clear();
  *hasVersion = false;
  version->clear();
  return OnOther(database, [&](fb::TConnection& c) {
    const fb::TRowSet r = c.ExecuteImmediate(QStringLiteral(
        "select trim(rdb$relation_name) from rdb$relations where coalesce(rdb$system_flag, 0) = 0"));
    for (const auto& row : r.Rows) *tables << row[0].toString().trimmed().toUpper();
    if (!tables->contains(QLatin1String("SYSPARAMS"))) return;
    const fb::TRowSet v =
        c.ExecuteImmediate(QStringLiteral("select paramvalue from sysparams where paramname = 'DBVERSION'"));
    *hasVersion = !v.Rows.isEmpty();
    if (*hasVersion) *version = v.Rows[0][0].toString().trimmed();
  });
}

bool TdmDB::System_ObjectNames(TDbObjects kind, QSet<QString>* names) {
  names->clear();
  const char* sql = QueriesOf(kind).names;
  if (!sql) {
    SetLastError(QStringLiteral("Неизвестный вид объектов базы данных"));
    return false;
  }
  try {
    const fb::TRowSet r = IBDatabaseMain.Connection.ExecuteImmediate(QString::fromLatin1(sql));
    for (const auto& row : r.Rows) names->insert(row[0].toString().trimmed().toUpper());
    return true;
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    return false;
  }
}

bool TdmDB::System_DropStatements(TDbObjects kind, QStringList* statements) {
  statements->clear();
  const char* sql = QueriesOf(kind).drops;
  if (!sql) {
    SetLastError(QStringLiteral("Неизвестный вид объектов базы данных"));
    return false;
  }
  try {
    const fb::TRowSet r = IBDatabaseMain.Connection.ExecuteImmediate(QString::fromLatin1(sql));
    for (const auto& row : r.Rows) *statements << row[0].toString().trimmed();
    return true;
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    return false;
  }
}

bool TdmDB::System_Generators(const QString& table, QStringList* names) {
  names->clear();
  try {
    const fb::TRowSet r =
        table.isEmpty()
            ? IBDatabaseMain.Connection.ExecuteImmediate(QStringLiteral(
                  "select trim(c.rdb$generator_name) from rdb$generators c where c.rdb$system_flag = 0"))
            : IBDatabaseMain.Connection.ExecuteImmediate(
                  QStringLiteral("select trim(c.rdb$generator_name) from rdb$generators c where c.rdb$system_flag = 0 "
                                 "and c.rdb$generator_name like :PAT escape '\\'"),
                  {{QStringLiteral("PAT"), QStringLiteral("%\\_") + table.toUpper() + QStringLiteral("\\_%")}});
    for (const auto& row : r.Rows) *names << row[0].toString();
    return true;
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    return false;
  }
}

bool TdmDB::System_Counts(int* tables, int* procedures) {
  *tables = *procedures = 0;
  return Execute(false, [&] {
    *tables = Exec(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 AND RDB$VIEW_BLR IS NULL"))
                  .Rows[0][0]
                  .toInt();
    *procedures = Exec(QStringLiteral("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0")).Rows[0][0].toInt();
    return true;
  });
}

bool TdmDB::SysParams_ReadVersion(QString* version) {
  try {
    const fb::TRowSet r = IBDatabaseMain.Connection.ExecuteImmediate(
        QStringLiteral("select paramvalue from sysparams where paramname = 'DBVERSION'"));
    *version = r.Rows.isEmpty() ? QStringLiteral("0") : r.Rows[0][0].toString();
    return true;
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    return false;
  }
}

bool TdmDB::BackupDatabase(const QString& backupFile, const std::function<void(const QString&)>& onLine) {
  try {
    fb::BackupDatabase(ServiceParams(ConnectParams()), backupFile, onLine);
    return true;
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    return false;
  }
}

bool TdmDB::RestoreDatabaseAs(const QString& backupFile, const QString& targetPath,
                              const std::function<void(const QString&)>& onLine) {
  try {
    fb::RestoreDatabaseAs(ServiceParams(ConnectParams()), backupFile, targetPath, onLine);
    return true;
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    return false;
  }
}
