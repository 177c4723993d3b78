#pragma once
// Backup and restore through the server's services (gbak inside the engine).
// A local database is served by the embedded engine's service manager, a
// "host:/path" one by that host's server. While the embedded engine's service
// runs, its standard input is /dev/null and what it writes to the standard
// output (a restore that meets a backup cut short asks there for the next
// volume) is caught and handed to onLine after the service's own lines.

#include "db/fb/Fb.h"

#include <functional>

namespace fb {

struct TServiceParams {
  QString Database;  // as for TConnectParams
  QString User = QStringLiteral("SYSDBA");
  QString Password;
};

// Each verbose output line of the service; return false to stop reading early.
using TServiceLine = std::function<void(const QString& line)>;

// Writes a backup of the database into `backupFile` (a path on the server's machine).
void BackupDatabase(const TServiceParams& params, const QString& backupFile, const TServiceLine& onLine = {});
// Restores `backupFile` into the database, replacing the existing one.
void RestoreDatabase(const TServiceParams& params, const QString& backupFile, const TServiceLine& onLine = {});
// Restores `backupFile` into a new database `targetPath` (a path on the machine
// of params.Database's server, which does the work); fails when it exists.
void RestoreDatabaseAs(const TServiceParams& params, const QString& backupFile, const QString& targetPath,
                       const TServiceLine& onLine = {});

// "host" of "host:/path" or "host/port:/path" (with the port kept, as the
// service manager name wants it), empty for a local database; and the path.
void SplitDatabaseName(const QString& database, QString* server, QString* path);

}  // namespace fb
