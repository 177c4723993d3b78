#pragma once
// Builds a database from the scripts of the update folder: the structure
// ("DBO_<kind>.SQL"), the constant catalogs ("LST_CRETBL.LST" with their
// "TBL_<table>.SQL" files) and the structure version ("DBVERSION").

#include "db/DBManager.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QRegularExpression;

class TUpdInst {
 public:
  // Works on the database of `db` (its connection names it); the data module
  // outlives this object.
  explicit TUpdInst(TdmDB& db);
  // For the program updates only (UpdatePrg): every database operation then
  // fails with "Нет подключения к базе данных".
  TUpdInst() = default;

  // Creates the database named by the data module's connection and fills it from
  // the update folder; the connection is closed afterwards. All or nothing: any
  // failing step (a missing DBVERSION or LST_CRETBL.LST, a failing script or
  // catalog, the version or MINPRGVERSION not stored) gives false with
  // GetLastError(), and the database this call created is dropped again (a
  // local file that cannot be dropped is deleted). A database that was there
  // before is never touched: false with "База данных уже существует! ...".
  bool CreateNewDB();
  // Runs "DBO_" + objName + ".SQL" (Tables, Generators, Procedures, ForeignKeys, Triggers).
  bool CreateDBObjects(const QString& objName);
  // Creates the tables of "DBO_Tables.SQL" that the connected database lacks: the
  // lines of each CREATE TABLE (or CREATE GLOBAL TEMPORARY TABLE) statement whose
  // table is missing, with the lines after it up to the next such statement
  // (its indexes), run as one script. True when nothing is missing.
  bool CreateTablesNotExist();
  // Creates the indexes of "DBO_Tables.SQL" (lines "CREATE INDEX name ON ...")
  // that the database lacks, for tables made by an earlier build.
  bool CreateIndexesNotExist();
  // Creates the generators of "DBO_Generators.SQL" that the database lacks.
  bool CreateGeneratorsNotExist();
  // Runs the lines of a script whose object (the first capture of `create`) is
  // not among the database's objects of `kind`. True when nothing is missing.
  bool CreateLinesNotExist(TdmDB::TDbObjects kind, const QString& scriptName, const QRegularExpression& create);
  // Brings a database made by an earlier build up to the tables, indexes and
  // generators of this one without touching what is there (nothing is dropped, no data is
  // changed); what an earlier build's database needs to keep working when a
  // later build only adds tables. A script missing from the update folder is
  // passed over. False with GetLastError() when a script fails.
  bool CreateMissingObjects();
  // Replaces the rows of a constant catalog table by its "TBL_<table>.SQL" file
  // (enciphered: the whole script on the first line, scrambled with the fixed key)
  // and resets the table's generators. False without a message when the file is missing.
  bool LoadDBTable(const QString& tableName, bool isEncrypted);

  // ---- Program updates ----
  // Looks for a newer program version on the update server and, when the user
  // agrees, downloads the patch chain (or the full archive), checks it and hands
  // it over to rdx-restart. "update/prgversion" is the first look; then the
  // signed manifest ("update/manifest", "update/manifest.sig", by a key of
  // TrustedUpdateKeys) decides the version, and every downloaded file must
  // match it. Refused (false, nothing of the program touched, rdx-restart not
  // started): no trusted key, no manifest or a signature by no trusted key, a
  // signed version below the announced one, a file the manifest does not list
  // or whose size or SHA-256 differs (no fall-back to the full archive then).
  // Only an administrator's own request (Mode 0, fromUser) reinstalls the same
  // version, and installs a lower one after a second question naming both.
  // A package install (the program folder or the executable's folder not
  // writable) is not written into: true with the notice where the new package
  // lies and how to install it as the last error.
  // True: nothing to do ("Установлена последняя версия программы"), cancelled
  // (empty last error), the package notice, or the helper was started; false
  // with the message on failure.
  bool UpdatePrg(bool fromUser);
  // True after UpdatePrg started rdx-restart: the program must now close itself.
  bool HandedOver() const { return FHandedOver; }
  // ---- end of program updates ----

  QString GetLastError() const { return FLastError; }
  // Whether the last CreateNewDB failed because the database file was already there.
  bool DatabaseExisted() const { return FDatabaseExisted; }

 private:
  // False (with the message) for an object made without a data module.
  bool HasDb();
  bool RunScriptFile(const QString& path);
  // The names of the database's objects of a kind; false with the message.
  bool ObjectNames(TdmDB::TDbObjects kind, QSet<QString>* names);
  QString DropCreatedDatabase(const QString& name);
  TdmDB* FDb = nullptr;
  QString FLastError;
  bool FDatabaseExisted = false;
  bool FHandedOver = false;  // program updates

  // --- structure update, backup and restore (UpdInstDB.cpp) -----------------
 public:
  // Brings the connected database to the version of "DBVERSION": drops the
  // triggers, procedures, foreign keys and generators, runs UPD_PRE, UPD_<v> and
  // UPD_POST, re-creates the objects, reloads the tables of "LST_UPDTBL.LST", runs
  // UPM_<v>, compacts a local database (a backup restored in its place) and
  // writes the version; a server database is not compacted. True also with "Обновление базы данных не
  // требуется!" and when other users are connected to a server database.
  bool UpdateDB(bool fullUpd, bool doBackup, bool doSweep);
  // Drops every user object of a kind (Procedures, Triggers, ForeignKeys,
  // Generators, Tables); objects held by others of the kind are retried after them.
  bool DropDBObjects(const QString& objName);
  // Runs the update folder's ScriptName + ".SQL"; a missing file gives canNotExist.
  bool ExecDBScript(const QString& scriptName, bool canNotExist);
  bool ResetGenerators();
  // Writes the backup folder's backupName + ".FDK" (BackupDBFile); callers
  // choose a name that is not taken (a time stamp in it).
  bool BackupDB(const QString& backupName, int period);
  // Restores the backup folder's backupName + ".FDK" (RestoreDBFile).
  bool RestoreDB(const QString& backupName, bool deleteFileAfter, bool showProgress);

  // Writes a backup of the database named by the data module's connection into
  // `file`; after success the ".FDK" files of its folder older than `period`
  // years are removed (0 keeps all; never for a server database). The database
  // itself (under any name: a link, a relative path) is refused as `file`.
  // A local database: the copy is written beside `file` under a temporary name
  // and takes the name only when it is complete, so an existing `file` is kept
  // after a failure and replaced after a success.
  // A server database: the server writes the file on its own machine, where it
  // can be neither seen nor renamed from here and an existing file would be
  // overwritten: the name gets a time stamp (name_YYYYMMDDHHNNSS.ext), and
  // nothing is removed here when the backup fails.
  // BackupFile() names the file written. The connection is reopened afterwards.
  bool BackupDBFile(const QString& file, int period);
  QString BackupFile() const { return FBackupFile; }

  // Restores a backup into the database named by the data module's connection.
  // Only a backup of an RDX database is taken: its SYSPARAMS hold a DBVERSION not
  // above the one of "DBVERSION" and it has the tables the program works on;
  // anything else is refused before anything is replaced.
  // A local database: the backup is restored into "<name>.restore-partial-<stamp>.fdb"
  // beside it (such files left by a restore that was killed are removed first);
  // a copy that restored completely and passed the check is put in place of the
  // database (or becomes it when there was none) after the database was backed up
  // as BACKUP/<name>_before_restore_YYYYMMDDHHNN.FDK (PreRestoreBackup()); when
  // that backup fails nothing is replaced.
  // A server database is never replaced: the copy is made beside it as
  // "<name>_restore_<stamp>.fdb", RestoredDatabase() names it and GetLastError()
  // says so; a server database that cannot be opened is created by the restore
  // (which refuses to overwrite a file that is there).
  // The backup file is kept after a failure, and removed after a success when
  // deleteFileAfter. RestoredVersion() is the structure version of the archive.
  bool RestoreDBFile(const QString& file, bool deleteFileAfter, bool showProgress);
  QString RestoredDatabase() const { return FRestoredDatabase; }
  QString PreRestoreBackup() const { return FPreRestoreBackup; }
  int RestoredVersion() const { return FRestoredVersion; }

  // The administrator's restore: RestoreDBFile (the backup kept), then the
  // structure update with a backup when the restored database is older than
  // "DBVERSION". False with GetLastError(); UpdateFailed() tells a restore whose
  // update failed (the message says so and names the copy taken before the restore).
  bool RestoreDBFileAndUpdate(const QString& file, bool showProgress);
  bool UpdateFailed() const { return FUpdateFailed; }

 private:
  // `stampOnServer`: a server writes under a time-stamped name (BackupDBFile);
  // BackupDB's callers have made the name new themselves.
  bool BackupImpl(const QString& file, int period, bool stampOnServer);
  // `checked`: the administrator's restore (the archive checked, the database
  // backed up first); the update's compaction restores its own fresh backup without.
  bool RestoreImpl(const QString& file, bool deleteFileAfter, bool showProgress, bool checked);
  // Whether the restored database `database` is an RDX database this program
  // can work with; false with the reason in FLastError.
  bool CheckRestoredDatabase(const QString& database, const QString& backupFile);
  bool RunUpdateSteps(int current, int target, bool doBackup);
  QString FBackupFile;
  QString FRestoredDatabase;
  QString FPreRestoreBackup;
  int FRestoredVersion = 0;
  bool FUpdateFailed = false;
};

// The backup folder (the session's BackupDir below the program folder).
QString BackupDirPath();

// The update folder of the program (the session's UpdateDir below the program folder).
QString UpdateDirPath();
// A file of a folder, its name matched without regard to letter case; the
// exact-case path when no file matches.
QString FindFileNoCase(const QString& folder, const QString& name);
// The lines of a UTF-8 text file without their line ends; *ok false when it cannot be read.
QStringList ReadLines(const QString& path, bool* ok);
// Line 1 of "DBVERSION" as an integer (0 when missing or not numeric), and line 2.
int ReadDBVersionFile(QString* minPrgVersion = nullptr);

// ---- Program updates ----
// What an update installs: nothing, the full archive of the program folder or a
// chain of patches.
struct TPrgChain {
  enum TKind { UpToDate, Full, PatchChain } Kind = UpToDate;
  QStringList Patches;  // server entries "update/name=time=size" in the order of application
};
// The choice of an update from the installed and the server versions, the entries
// of the server's "update" folder ("update/name=time=size"), whether an
// administrator asked for it and whether the full archive was asked for.
TPrgChain ChoosePrgChain(const QString& installed, const QString& server, const QStringList& entries,
                         bool adminFromUser, bool fullWanted);
// The server's full archive of the program folder.
inline const QString kPrgFullArchive = QStringLiteral("rdx-full.zip");

// Checks one downloaded patch archive of a chain before it is handed over:
// unpacks it into a private scratch folder beside it, reads its list and
// compares the MD5 of the installed files it expects (each program file once per
// chain). A list naming a file outside the program folder refuses the patch.
class TPrgPatchCheck {
 public:
  explicit TPrgPatchCheck(const QString& programDir) : FProgramDir(programDir) {}
  bool operator()(const QString& patchFile);
  QString GetLastError() const { return FLastError; }

 private:
  QString FProgramDir;
  QStringList FSeen;
  QString FLastError;
};

// The asking of the user: the text, whether the "full archive" box is offered;
// true for OK, with the box's state in `full`. Installed by the windows; without
// one the answer is no. Also asks the second question before a lower version is
// installed (the box not offered).
using TConfirmUpdateHandler = std::function<bool(const QString& text, bool offerFull, bool* full)>;
TConfirmUpdateHandler& ConfirmUpdateHandler();

// Who rdx-restart restarts: the running program by default; tests point it elsewhere.
struct TPrgRestartTarget {
  qint64 Pid = 0;          // 0: this process
  QString ExeName;         // empty: this executable's name
  QStringList Arguments;   // used when UseArguments is set, else this process's
  bool UseArguments = false;
};
TPrgRestartTarget& PrgRestartTarget();
// True when files can be created in the folder (a probe file is written and removed).
bool FolderWritable(const QString& folder);
// ---- end of program updates ----
