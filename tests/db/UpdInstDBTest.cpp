#include "DbUpdateFixture.h"
#include "DbTestDoor.h"
#include "DbSupport.h"
#include "TestSupport.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "db/fb/Services.h"
#include "update/UpdInst.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QProcessEnvironment>
#include <QThread>
#include <QUuid>

#include <csignal>

namespace {

TEST_F(DbUpdate, FromOneToThreeRunsTheScriptsInOrderKeepsDataAndRecreatesObjects) {
  WriteVersion3();
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.UpdateDB(false, true, false)) << inst.GetLastError().toStdString();
  EXPECT_EQ(inst.GetLastError(), QStringLiteral("Обновление базы данных успешно выполнено!"));
  EXPECT_EQ(Log(), QStringLiteral("UPD_PRE UPD_00002 UPD_00003 UPD_POST UPM_00002 UPM_00003"));
  EXPECT_EQ(db.SetDBVersion(), QStringLiteral("3"));
  EXPECT_EQ(db.SetSysParam(QStringLiteral("MINPRGVERSION")), QStringLiteral("25.1.001"));
  // The data is kept and migrated, the catalog reloaded, the new table made.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT LIST(VAL || ':' || NOTE, ',') FROM (SELECT VAL, NOTE FROM DATA ORDER BY ID)")),
            QStringLiteral("десять:m2,двадцать:m2"));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM KIND")), QStringLiteral("3"));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'NEWT_IDX'")), QStringLiteral("1"));
  // Procedures, trigger, generator (continuing after the ids) and foreign key are back.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT R FROM A_OUTER")), QStringLiteral("42"));
  Run(QStringLiteral("INSERT INTO DATA (KIND_ID, VAL) VALUES (3, 'тридцать')"));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT ID FROM DATA WHERE VAL = 'тридцать'")), QStringLiteral("3"));
  EXPECT_FALSE(TestExecute(db, false, [&] {
    TestExec(db, QStringLiteral("INSERT INTO DATA (KIND_ID, VAL) VALUES (99, 'x')"));
    return true;
  }));
  // The backup taken first is in the backup folder, named after the database.
  const QStringList backups = Backups();
  ASSERT_EQ(backups.size(), 1) << backups.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(backups[0].startsWith(QFileInfo(file).completeBaseName() + QLatin1Char('_')));

  // At the target nothing more runs.
  TUpdInst again(*dmDB);
  ASSERT_TRUE(again.UpdateDB(false, true, false));
  EXPECT_EQ(again.GetLastError(), QStringLiteral("Обновление базы данных не требуется!"));
  EXPECT_EQ(Log(), QStringLiteral("UPD_PRE UPD_00002 UPD_00003 UPD_POST UPM_00002 UPM_00003"));
  EXPECT_EQ(Backups().size(), 1);
}

TEST_F(DbUpdate, AFailingScriptStopsTheUpdateBeforeTheVersionIsWritten) {
  const struct {
    const char* script;
    QByteArray content;
    const char* message;  // part of the last error
  } cases[] = {
      {"UPD_00003.SQL", "INSERT INTO NO_SUCH_TABLE VALUES (1);\n", "UPD_00003.SQL"},
      {"UPM_00003.SQL", "EXECUTE METHOD ConvertTotals\n", "ConvertTotals"},
      {"TBL_KIND.SQL", "INSERT INTO KIND VALUES (1, 'один', 'лишнее');\n", "TBL_KIND"},
      {"DBO_Procedures.SQL", {}, "DBO_Procedures.SQL"},  // removed: nothing is dropped then
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    WriteVersion3();
    if (c.content.isEmpty())
      QFile::remove(home.File(QStringLiteral("UPDATE/") + QLatin1String(c.script)));
    else
      Write(c.script, c.content);
    TUpdInst inst(*dmDB);
    EXPECT_FALSE(inst.UpdateDB(false, false, false));
    EXPECT_TRUE(inst.GetLastError().contains(QLatin1String(c.message))) << inst.GetLastError().toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT PARAMVALUE FROM SYSPARAMS WHERE PARAMNAME = 'DBVERSION'")), QStringLiteral("1"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DATA")), QStringLiteral("2"));
    if (c.content.isEmpty()) {
      EXPECT_EQ(Scalar(QStringLiteral("SELECT R FROM A_OUTER")), QStringLiteral("42"));
      EXPECT_EQ(Log(), QString());
    }
    // Run again, it starts from the stored version, whatever the first run dropped.
    TUpdInst rerun(*dmDB);
    EXPECT_FALSE(rerun.UpdateDB(false, false, false));
    EXPECT_FALSE(rerun.GetLastError().contains(QStringLiteral("версию"))) << rerun.GetLastError().toStdString();
    // A new database at version 1 for the next case.
    db.DisconnectDB();
    file = TestDbFolder() + QStringLiteral("/dbu-") + Uid() + QStringLiteral(".fdb");
    db.SetDatabaseName(TestDbName(file));
    WriteVersion1();
    TUpdInst create(*dmDB);
    ASSERT_TRUE(create.CreateNewDB()) << create.GetLastError().toStdString();
    ASSERT_TRUE(db.ConnectDB());
    Run(QStringLiteral("INSERT INTO DATA (KIND_ID, VAL) VALUES (1, 'a')"));
    Run(QStringLiteral("INSERT INTO DATA (KIND_ID, VAL) VALUES (2, 'b')"));
    for (const char* name : {"UPD_PRE.SQL", "UPD_00001.SQL", "UPD_00002.SQL", "UPD_00003.SQL", "UPD_POST.SQL",
                             "UPM_00002.SQL", "UPM_00003.SQL", "LST_UPDTBL.LST"})
      QFile::remove(home.File(QStringLiteral("UPDATE/") + QLatin1String(name)));
  }
}

TEST_F(DbUpdate, BackupAndRestoreRoundTripKeepsTheBackup) {
  Run(QStringLiteral("UPDATE DATA SET VAL = 'до' WHERE KIND_ID = 1"));
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.BackupDB(QStringLiteral("round"), 0)) << inst.GetLastError().toStdString();
  EXPECT_TRUE(db.Connected());  // reopened
  Run(QStringLiteral("UPDATE DATA SET VAL = 'после' WHERE KIND_ID = 1"));
  ASSERT_TRUE(inst.RestoreDB(QStringLiteral("round"), false, true)) << inst.GetLastError().toStdString();
  EXPECT_TRUE(QFileInfo::exists(BackupDirPath() + QStringLiteral("round.FDK")));
  if (!TestDbServerMode()) {
    EXPECT_TRUE(inst.RestoredDatabase().isEmpty());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL FROM DATA WHERE KIND_ID = 1")), QStringLiteral("до"));
    // No copy is left beside the database.
    EXPECT_EQ(QDir(TestDbFolder()).entryList({QFileInfo(file).completeBaseName() + QStringLiteral("_restore_*")}).size(), 0);
  } else {
    // The live server database is untouched; the copy beside it holds the backup's data.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL FROM DATA WHERE KIND_ID = 1")), QStringLiteral("после"));
    ASSERT_FALSE(inst.RestoredDatabase().isEmpty());
    EXPECT_TRUE(inst.GetLastError().contains(inst.RestoredDatabase().section(QLatin1Char(':'), 1)));
    db.DisconnectDB();
    db.SetDatabaseName(inst.RestoredDatabase());
    ASSERT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL FROM DATA WHERE KIND_ID = 1")), QStringLiteral("до"));
  }
}

TEST_F(DbUpdate, PurgeRunsOnlyAfterASuccessfulBackupAndOnlyOnOldCopies) {
  const QDateTime old = QDateTime::currentDateTime().addYears(-2);
  const QDateTime recent = QDateTime::currentDateTime().addMonths(-3);
  const QString dir = BackupDirPath();
  WriteBytes(dir + QStringLiteral("old1.FDK"), "x", old);
  WriteBytes(dir + QStringLiteral("old2.fdk"), "x", old);
  WriteBytes(dir + QStringLiteral("recent.FDK"), "x", recent);
  WriteBytes(dir + QStringLiteral("notes.txt"), "x", old);
  const QStringList all{QStringLiteral("notes.txt"), QStringLiteral("old1.FDK"), QStringLiteral("old2.fdk"),
                        QStringLiteral("recent.FDK")};
  const auto listing = [&] { return QDir(dir).entryList(QDir::Files, QDir::Name); };

  // A backup that fails (the database is not there) removes nothing.
  const QString live = db.DatabaseName();
  db.DisconnectDB();
  db.SetDatabaseName(TestDbName(TestDbFolder() + QStringLiteral("/missing-") + Uid() + QStringLiteral(".fdb")));
  TUpdInst inst(*dmDB);
  EXPECT_FALSE(inst.BackupDB(QStringLiteral("failed"), 1));
  EXPECT_FALSE(inst.GetLastError().isEmpty());
  EXPECT_EQ(listing(), all);

  // A successful one with the one-year rule removes the archives older than a year only.
  // A server writes its backups on its own machine: nothing here is removed for them.
  db.SetDatabaseName(live);
  ASSERT_TRUE(inst.BackupDB(QStringLiteral("new"), 1)) << inst.GetLastError().toStdString();
  if (!TestDbServerMode())
    EXPECT_EQ(listing(), (QStringList{QStringLiteral("new.FDK"), QStringLiteral("notes.txt"), QStringLiteral("recent.FDK")}));
  else
    EXPECT_EQ(listing(), QStringList{QStringLiteral("new.FDK")} + all);
  // The unlimited rule keeps everything.
  WriteBytes(dir + QStringLiteral("old1.FDK"), "x", old);
  ASSERT_TRUE(inst.BackupDB(QStringLiteral("new2"), 0));
  EXPECT_TRUE(listing().contains(QStringLiteral("old1.FDK")));
}

TEST_F(DbUpdate, ACorruptBackupLeavesTheDatabaseAndTheBackup) {
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.BackupDB(QStringLiteral("good"), 0)) << inst.GetLastError().toStdString();
  const QByteArray good = ReadBytes(BackupDirPath() + QStringLiteral("good.FDK"));
  ASSERT_GT(good.size(), 1000);
  const struct {
    const char* name;
    QByteArray data;
  } cases[] = {{"truncated", good.left(good.size() / 2)}, {"garbage", QByteArray(4096, 'z')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString backup = BackupDirPath() + QLatin1String(c.name) + QStringLiteral(".FDK");
    WriteBytes(backup, c.data);
    EXPECT_FALSE(inst.RestoreDB(QLatin1String(c.name), true, false));
    EXPECT_FALSE(inst.GetLastError().isEmpty());
    EXPECT_EQ(ReadBytes(backup), c.data);  // kept although it was to be deleted afterwards
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DATA")), QStringLiteral("2"));
    EXPECT_EQ(QDir(TestDbFolder()).entryList({QFileInfo(file).completeBaseName() + QStringLiteral("_restore_*")}).size(), 0);
    EXPECT_EQ(BesideDb(QFileInfo(file).completeBaseName() + QStringLiteral(".restore-partial-*")), QStringList());
    // Said plainly, without the engine's console prompt for a next volume.
    EXPECT_FALSE(inst.GetLastError().contains(QLatin1String("Press return"))) << inst.GetLastError().toStdString();
  }
}

// The database under any of its names is no place for its backup, and an
// earlier file at the target survives a backup that fails.
TEST_F(DbUpdate, ABackupNeverDestroysTheDatabaseOrTheFileItWouldReplace) {
  const QString link = TestDbFolder() + QStringLiteral("/link-") + Uid() + QStringLiteral(".fdb");
  ASSERT_TRUE(QFile::link(file, link));
  const struct {
    const char* name;
    QString target;
  } cases[] = {{"the file", file},
               {"a link to it", link},
               {"a relative path", QDir::current().relativeFilePath(file)},
               {"a detour", QFileInfo(file).absolutePath() + QStringLiteral("/../") + QFileInfo(TestDbFolder()).fileName() +
                                QLatin1Char('/') + QFileInfo(file).fileName()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TUpdInst inst(*dmDB);
    EXPECT_FALSE(inst.BackupDBFile(c.target, 0));
    EXPECT_TRUE(inst.GetLastError().contains(QStringLiteral("самой базы данных"))) << inst.GetLastError().toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DATA")), QStringLiteral("2"));
  }

  // An earlier backup is kept when the next one fails, and replaced only by a
  // complete one; a server writes a new file beside it instead.
  const QString archive = TestDbFolder() + QStringLiteral("/keep-") + Uid() + QStringLiteral(".FDK");
  const QByteArray earlier("an earlier backup");
  WriteBytes(archive, earlier);
  const QString live = db.DatabaseName();
  db.DisconnectDB();
  db.SetDatabaseName(TestDbName(TestDbFolder() + QStringLiteral("/missing-") + Uid() + QStringLiteral(".fdb")));
  TUpdInst failing(*dmDB);
  EXPECT_FALSE(failing.BackupDBFile(archive, 0));
  EXPECT_EQ(ReadBytes(archive), earlier);
  db.SetDatabaseName(live);
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.BackupDBFile(archive, 0)) << inst.GetLastError().toStdString();
  if (!TestDbServerMode()) {
    EXPECT_EQ(inst.BackupFile(), archive);
    EXPECT_GT(ReadBytes(archive).size(), 1000);
  } else {
    EXPECT_EQ(ReadBytes(archive), earlier);
    EXPECT_TRUE(inst.BackupFile().startsWith(archive.chopped(4) + QLatin1Char('_'))) << inst.BackupFile().toStdString();
    EXPECT_GT(ReadBytes(inst.BackupFile()).size(), 1000);
  }
  // No scratch copy is left beside it.
  EXPECT_EQ(QDir(TestDbFolder()).entryList({QFileInfo(archive).fileName() + QStringLiteral(".part-*")}).size(), 0);
}

TEST_F(DbUpdate, ARestoreTakesOnlyAnRdxArchiveNotNewerThanTheProgram) {
  Run(QStringLiteral("UPDATE DATA SET VAL = 'рабочая' WHERE KIND_ID = 1"));
  const struct {
    const char* name;
    QString archive;
    const char* message;  // part of the last error
  } cases[] = {
      {"another program's database", ForeignArchive(), "не является архивом базы данных RDX"},
      {"a newer structure", ArchiveOf({QStringLiteral("UPDATE SYSPARAMS SET PARAMVALUE = '2' WHERE PARAMNAME = 'DBVERSION'")}),
       "более новой версией программы"},
      {"no structure version", ArchiveOf({QStringLiteral("DELETE FROM SYSPARAMS")}), "DBVERSION"},
      {"a table missing", ArchiveOf({QStringLiteral("DROP TABLE FORMDATAMR")}), "FORMDATAMR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TUpdInst inst(*dmDB);
    EXPECT_FALSE(inst.RestoreDBFile(c.archive, true, false));
    EXPECT_TRUE(inst.GetLastError().contains(QString::fromUtf8(c.message))) << inst.GetLastError().toStdString();
    EXPECT_TRUE(inst.GetLastError().contains(QStringLiteral("База данных не изменена")));
    // The database as it was, nothing kept of the refused copy, the archive itself kept.
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT LIST(VAL, ',') FROM (SELECT VAL FROM DATA ORDER BY ID)")),
              QStringLiteral("рабочая,двадцать"));
    EXPECT_EQ(BesideDb(QFileInfo(file).completeBaseName() + QStringLiteral("*restore*")), QStringList());
    EXPECT_EQ(Backups(), QStringList());
    EXPECT_TRUE(QFileInfo::exists(c.archive));
  }
}

TEST_F(DbUpdate, ARestoreSavesTheDatabaseFirstOrStopsAndCreatesAMissingOne) {
  const QString archive = ArchiveOf({QStringLiteral("INSERT INTO DATA (KIND_ID, VAL) VALUES (1, 'из архива')")});
  const QString dataSql = QStringLiteral("SELECT LIST(VAL, ',') FROM (SELECT VAL FROM DATA ORDER BY ID)");

  // The copy before the restore cannot be made (the backup folder cannot be
  // created under a file): nothing is replaced.
  if (!TestDbServerMode()) {
    const QString folder = session.BackupDir;
    session.BackupDir = WriteBytes(TestDbFolder() + QStringLiteral("/plain-") + Uid(), "x") + QStringLiteral("/BACKUP/");
    TUpdInst refused(*dmDB);
    EXPECT_FALSE(refused.RestoreDBFile(archive, false, false));
    EXPECT_TRUE(refused.GetLastError().contains(QStringLiteral("перед восстановлением"))) << refused.GetLastError().toStdString();
    EXPECT_EQ(Scalar(dataSql), QStringLiteral("десять,двадцать"));
    EXPECT_EQ(BesideDb(QFileInfo(file).completeBaseName() + QStringLiteral(".restore-partial-*")), QStringList());
    session.BackupDir = folder;
  }

  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.RestoreDBFile(archive, false, false)) << inst.GetLastError().toStdString();
  EXPECT_EQ(inst.RestoredVersion(), 1);
  if (!TestDbServerMode()) {
    EXPECT_EQ(Scalar(dataSql), QStringLiteral("из архива"));
    // The database as it was before lies in BACKUP/ under its name and the time.
    const QStringList backups = Backups();
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1_before_restore_\\d{12}\\.FDK$").arg(QFileInfo(file).completeBaseName()))
                    .match(backups[0])
                    .hasMatch())
        << backups[0].toStdString();
    EXPECT_EQ(inst.PreRestoreBackup(), BackupDirPath() + backups[0]);
    TUpdInst back(*dmDB);
    ASSERT_TRUE(back.RestoreDBFile(inst.PreRestoreBackup(), false, false)) << back.GetLastError().toStdString();
    EXPECT_EQ(Scalar(dataSql), QStringLiteral("десять,двадцать"));
  } else {
    // The working server database is not replaced, so it needs no copy.
    EXPECT_EQ(Scalar(dataSql), QStringLiteral("десять,двадцать"));
    EXPECT_FALSE(inst.RestoredDatabase().isEmpty());
    EXPECT_TRUE(inst.PreRestoreBackup().isEmpty());
  }

  // A database that is not there yet is made from the archive.
  db.DisconnectDB();
  const QString fresh = TestDbFolder() + QStringLiteral("/fresh-") + Uid() + QStringLiteral(".fdb");
  db.SetDatabaseName(TestDbName(fresh));
  TUpdInst create(*dmDB);
  ASSERT_TRUE(create.RestoreDBFile(archive, false, false)) << create.GetLastError().toStdString();
  EXPECT_TRUE(create.RestoredDatabase().isEmpty());
  EXPECT_TRUE(create.PreRestoreBackup().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(fresh));
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(Scalar(dataSql), QStringLiteral("из архива"));
}

// What a killed restore leaves beside a local database goes with the next
// restore; nothing else of the folder does, and nothing on a server.
TEST_F(DbUpdate, TheNextRestoreRemovesOnlyCopiesAKilledRestoreLeft) {
  const QString dir = QFileInfo(file).absolutePath() + QLatin1Char('/');
  const QString base = QFileInfo(file).completeBaseName();
  const QString left = WriteBytes(dir + base + QStringLiteral(".restore-partial-20200101120000.fdb"), "left");
  const QStringList others{WriteBytes(dir + base + QStringLiteral(".restore-partial-notes.fdb"), "x"),
                           WriteBytes(dir + base + QStringLiteral(".restore-partial-20200101120000.txt"), "x"),
                           WriteBytes(dir + QStringLiteral("other-") + Uid() + QStringLiteral(".restore-partial-20200101120000.fdb"), "x"),
                           WriteBytes(dir + base + QStringLiteral("x.restore-partial-20200101120000.fdb"), "x")};
  const QString archive = ArchiveOf({});
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.RestoreDBFile(archive, false, false)) << inst.GetLastError().toStdString();
  EXPECT_EQ(QFileInfo::exists(left), TestDbServerMode());
  for (const QString& f : others) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
}

// A database opened through a link is replaced where it lies, and the link stays;
// so is a backup file written through a link.
TEST_F(DbUpdate, LinksAreFollowedNotReplaced) {
  if (TestDbServerMode()) GTEST_SKIP() << "a server database is not replaced, and its links are the server's";
  const QString archive = ArchiveOf({QStringLiteral("INSERT INTO DATA (KIND_ID, VAL) VALUES (1, 'из архива')")});
  const QString dbLink = TestDbFolder() + QStringLiteral("/dblink-") + Uid() + QStringLiteral(".fdb");
  ASSERT_TRUE(QFile::link(file, dbLink));
  db.DisconnectDB();
  db.SetDatabaseName(dbLink);
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.RestoreDBFile(archive, false, false)) << inst.GetLastError().toStdString();
  EXPECT_TRUE(QFileInfo(dbLink).isSymLink());
  db.DisconnectDB();
  db.SetDatabaseName(file);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT LIST(VAL, ',') FROM DATA")), QStringLiteral("из архива"));

  const QString real = WriteBytes(TestDbFolder() + QStringLiteral("/real-") + Uid() + QStringLiteral(".FDK"), "old");
  const QString link = TestDbFolder() + QStringLiteral("/bklink-") + Uid() + QStringLiteral(".FDK");
  ASSERT_TRUE(QFile::link(real, link));
  ASSERT_TRUE(inst.BackupDBFile(link, 0)) << inst.GetLastError().toStdString();
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_GT(ReadBytes(real).size(), 1000);
}

QProcessEnvironment CtlEnv(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("RDX_HOME"), home);
  return env;
}

TEST_F(DbUpdate, RdxctlUpdatesBacksUpAndRestores) {
  WriteVersion3();
  db.DisconnectDB();
  const QProcessEnvironment env = CtlEnv(home.Path());
  const QString name = TestDbName(file);
  TRdxctlRun r = RunRdxctl({QStringLiteral("db"), QStringLiteral("update"), name}, env);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << r.Out.toStdString();
  EXPECT_EQ(r.Json.value(QStringLiteral("status")).toString(), QStringLiteral("updated"));
  EXPECT_EQ(r.Json.value(QStringLiteral("from")).toString(), QStringLiteral("1"));
  EXPECT_EQ(r.Json.value(QStringLiteral("version")).toString(), QStringLiteral("3"));
  r = RunRdxctl({QStringLiteral("db"), QStringLiteral("update"), name}, env);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json.value(QStringLiteral("status")).toString(), QStringLiteral("not-needed"));

  const QString backup = TestDbFolder() + QStringLiteral("/ctl-") + Uid() + QStringLiteral(".FDK");
  r = RunRdxctl({QStringLiteral("db"), QStringLiteral("backup"), name, QStringLiteral("--to"), backup}, env);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_GT(r.Json.value(QStringLiteral("size")).toInteger(), 0);
  // A server writes under a name of its own (the time added), which the output names.
  const QString written = r.Json.value(QStringLiteral("backup")).toString();
  EXPECT_EQ(written == backup, !TestDbServerMode()) << written.toStdString();
  ASSERT_TRUE(db.ConnectDB());
  Run(QStringLiteral("DELETE FROM DATA"));
  db.DisconnectDB();
  r = RunRdxctl({QStringLiteral("db"), QStringLiteral("restore"), name, QStringLiteral("--from"), written}, env);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  const QString restored = r.Json.value(QStringLiteral("database")).toString();
  EXPECT_EQ(r.Json.value(QStringLiteral("status")).toString(),
            TestDbServerMode() ? QStringLiteral("restored-beside") : QStringLiteral("restored"));
  db.SetDatabaseName(restored);
  ASSERT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DATA")), QStringLiteral("2"));
  db.DisconnectDB();

  // Errors: a missing backup, a corrupt one, one cut short (the engine would ask
  // for its next volume on the standard input, which stays open here), wrong arguments.
  const QString corrupt = WriteBytes(TestDbFolder() + QStringLiteral("/bad-") + Uid() + QStringLiteral(".FDK"), QByteArray(2048, 'q'));
  const QByteArray whole = ReadBytes(written);
  const QString cut = WriteBytes(TestDbFolder() + QStringLiteral("/cut-") + Uid() + QStringLiteral(".FDK"), whole.left(whole.size() / 2));
  for (const QString& from : {TestDbFolder() + QStringLiteral("/none.FDK"), corrupt, cut}) {
    r = RunRdxctl({QStringLiteral("db"), QStringLiteral("restore"), name, QStringLiteral("--from"), from}, env, 30000);
    EXPECT_EQ(r.Code, 1) << from.toStdString();
    EXPECT_FALSE(r.Err.trimmed().isEmpty());
    EXPECT_FALSE(r.Out.contains(QLatin1String("Press return")) || r.Err.contains(QLatin1String("Press return")))
        << r.Out.toStdString() << r.Err.toStdString();
  }
  EXPECT_TRUE(QFileInfo::exists(corrupt));
  EXPECT_TRUE(QFileInfo::exists(cut));
  r = RunRdxctl({QStringLiteral("db"), QStringLiteral("backup"), name, backup}, env);
  EXPECT_EQ(r.Code, 2);
}

TEST_F(DbUpdate, RdxctlBackupAndRestoreLoseNothing) {
  db.DisconnectDB();
  const QProcessEnvironment env = CtlEnv(home.Path());
  const QString name = TestDbName(file);
  const auto run = [&](const QStringList& args) {
    return RunRdxctl(QStringList{QStringLiteral("db")} + args, env);
  };
  const auto rows = [&](const QString& database) {
    db.DisconnectDB();
    db.SetDatabaseName(database);
    const QString n = Scalar(QStringLiteral("SELECT COUNT(*) FROM DATA"));
    db.DisconnectDB();
    return n;
  };

  // The database as the backup's target, by a relative path or a link: refused, the database kept.
  const QString link = TestDbFolder() + QStringLiteral("/ctl-link-") + Uid() + QStringLiteral(".fdb");
  ASSERT_TRUE(QFile::link(file, link));
  for (const QString& target : {QDir::current().relativeFilePath(file), link}) {
    const TRdxctlRun r = run({QStringLiteral("backup"), name, QStringLiteral("--to"), target});
    EXPECT_EQ(r.Code, 1) << target.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("самой базы данных"))) << r.Err.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(rows(name), QStringLiteral("2"));
  }

  // A backup restored into a database that is not there yet creates it.
  const QString archive = TestDbFolder() + QStringLiteral("/ctl-") + Uid() + QStringLiteral(".FDK");
  TRdxctlRun r = run({QStringLiteral("backup"), name, QStringLiteral("--to"), archive});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  const QString written = r.Json.value(QStringLiteral("backup")).toString();
  const QString fresh = TestDbFolder() + QStringLiteral("/ctl-new-") + Uid() + QStringLiteral(".fdb");
  r = run({QStringLiteral("restore"), TestDbName(fresh), QStringLiteral("--from"), written});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json.value(QStringLiteral("status")).toString(), QStringLiteral("restored"));
  EXPECT_EQ(rows(TestDbName(fresh)), QStringLiteral("2"));

  // Another program's backup is refused and replaces nothing.
  db.SetDatabaseName(name);
  ASSERT_TRUE(db.ConnectDB());
  Run(QStringLiteral("DELETE FROM DATA WHERE KIND_ID = 2"));
  const QString foreign = ForeignArchive();
  db.DisconnectDB();
  r = run({QStringLiteral("restore"), name, QStringLiteral("--from"), foreign});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("не является архивом базы данных RDX"))) << r.Err.toStdString();
  EXPECT_EQ(rows(name), QStringLiteral("1"));
  EXPECT_EQ(QDir(home.File(QStringLiteral("BACKUP"))).entryList(QDir::Files), QStringList());

  // An older backup is restored and then updated.
  WriteVersion3();
  r = run({QStringLiteral("restore"), name, QStringLiteral("--from"), written});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json.value(QStringLiteral("archive_version")).toInt(), 1);
  if (!TestDbServerMode()) {
    EXPECT_EQ(r.Json.value(QStringLiteral("version")).toString(), QStringLiteral("3"));
    EXPECT_EQ(rows(name), QStringLiteral("2"));
    // The database as it was before the restore is in BACKUP/.
    const QString before = r.Json.value(QStringLiteral("before_restore")).toString();
    EXPECT_TRUE(QFileInfo(before).fileName().startsWith(QFileInfo(file).completeBaseName() + QStringLiteral("_before_restore_")));
    db.SetDatabaseName(name);
    ASSERT_TRUE(db.ConnectDB());
    Run(QStringLiteral("DELETE FROM DATA WHERE KIND_ID = 2"));
    db.DisconnectDB();
    EXPECT_TRUE(QFileInfo::exists(before));

    // An update that fails after the restore says so; the copy taken before it stays.
    Write("DBVERSION", "4\n");
    Write("UPD_00004.SQL", "THIS IS NOT SQL;\n");
    r = run({QStringLiteral("restore"), name, QStringLiteral("--from"), written});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Json.value(QStringLiteral("status")).toString(), QStringLiteral("restored-not-updated"));
    const QString kept = r.Json.value(QStringLiteral("before_restore")).toString();
    EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("не обновлена")) && r.Err.contains(kept)) << r.Err.toStdString();
    EXPECT_EQ(rows(name), QStringLiteral("2"));
  } else {
    EXPECT_EQ(r.Json.value(QStringLiteral("status")).toString(), QStringLiteral("restored-beside"));
    EXPECT_EQ(rows(name), QStringLiteral("1"));
  }
}

TEST_F(DbUpdate, RdxctlDbCommandsRefuseWhatTheyDoNotKnow) {
  db.DisconnectDB();
  const QString name = TestDbName(file);
  const QString archive = TestDbFolder() + QStringLiteral("/opt-") + Uid() + QStringLiteral(".FDK");
  const struct {
    QStringList args;
    const char* why;
  } cases[] = {
      {{QStringLiteral("create"), name, QStringLiteral("--force")}, "--force"},
      {{QStringLiteral("info"), name, QStringLiteral("--all")}, "--all"},
      {{QStringLiteral("update"), name, QStringLiteral("--ful")}, "--ful"},
      {{QStringLiteral("backup"), name, QStringLiteral("--to"), archive, QStringLiteral("--replace")}, "--replace"},
      {{QStringLiteral("restore"), name, QStringLiteral("--from"), archive, QStringLiteral("--force")}, "--force"},
      {{QStringLiteral("backup"), name, QStringLiteral("--to")}, "--to"},
      {{QStringLiteral("restore"), name}, "--from"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    const TRdxctlRun r = RunRdxctl(QStringList{QStringLiteral("db")} + c.args, CtlEnv(home.Path()));
    EXPECT_EQ(r.Code, 2);
    EXPECT_TRUE(r.Err.contains(QLatin1String(c.why))) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Использование: rdxctl db ") + c.args[0])) << r.Err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(archive));
  EXPECT_EQ(QDir(home.File(QStringLiteral("BACKUP"))).entryList(QDir::Files), QStringList());
}

// A restore killed at any moment leaves a database that opens with all of its
// data: the old one, or the restored one once it was in place.
TEST_F(DbUpdate, ARestoreKilledMidwayLeavesTheDatabaseUsable) {
  // Enough rows that the restore takes a while.
  ASSERT_TRUE(db.ExecScript(QStringLiteral(
      "CREATE TABLE BULK (ID INTEGER NOT NULL PRIMARY KEY, TXT VARCHAR(200));\n"
      "SET TERM ^ ;\n"
      "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 200000) DO BEGIN "
      "INSERT INTO BULK VALUES (:I, LPAD('', 150, 'x') || :I); I = I + 1; END END^\n"
      "SET TERM ; ^\n")))
      << db.GetLastError().toStdString();
  const QString backup = TestDbFolder() + QStringLiteral("/kill-") + Uid() + QStringLiteral(".FDK");
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.BackupDBFile(backup, 0)) << inst.GetLastError().toStdString();
  const QString written = inst.BackupFile();  // a server adds the time to the name
  Run(QStringLiteral("DELETE FROM BULK WHERE ID >= 100000"));
  db.DisconnectDB();
  const QString name = TestDbName(file);
  for (int delayMs : {100, 400, 1200}) {
    SCOPED_TRACE(delayMs);
    QProcess p;
    // The killed process's lock files stay in a folder of its own, so that no
    // other test process (they share one lock folder) meets what it left.
    // Nothing else has the database open while it runs.
    QTemporaryDir lockDir;
    QProcessEnvironment env = CtlEnv(home.Path());
    env.insert(QStringLiteral("FIREBIRD_LOCK"), lockDir.path());
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/rdxctl"),
            {QStringLiteral("db"), QStringLiteral("restore"), name, QStringLiteral("--from"), written});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(delayMs);
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
    ASSERT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
    const QString rows = Scalar(QStringLiteral("SELECT COUNT(*) FROM BULK"));
    EXPECT_TRUE(rows == QLatin1String("100000") || rows == QLatin1String("200000")) << rows.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DATA")), QStringLiteral("2"));
    db.DisconnectDB();
    EXPECT_TRUE(QFileInfo::exists(written));
  }
  // The next restore finishes and leaves no copy of the killed ones behind.
  const TRdxctlRun r = RunRdxctl({QStringLiteral("db"), QStringLiteral("restore"), name, QStringLiteral("--from"), written},
                                 CtlEnv(home.Path()));
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  if (!TestDbServerMode())
    EXPECT_EQ(BesideDb(QFileInfo(file).completeBaseName() + QStringLiteral(".restore-partial-*")), QStringList());
}

// The program's own scripts survive a full update of a database made from them.
TEST(DbUpdateProgramScripts, FullUpdateOfTheProgramDatabase) {
  TTempHome home;
  TDialogRecorder dialogs;
  TSession session;
  session.UpdateDir = qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/UPDATE/");
  session.BackupDir = TestDbFolder() + QStringLiteral("/bkp-") + Uid() + QLatin1Char('/');
  TSession* savedSession = Session;
  TdmDB* savedDb = dmDB;
  Session = &session;
  TdmDB db;
  dmDB = &db;
  db.SetDatabaseName(NewTestDatabase());
  ASSERT_TRUE(db.ConnectDB());
  const QString version = db.SetDBVersion();
  const auto count = [&](const char* sql) { return TestExecute(db, -1, [&] { return TestExec(db, QLatin1String(sql)).Rows[0][0].toInt(); }); };
  const int procedures = count("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0");
  const int keys = count("SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'");
  TUpdInst inst(*dmDB);
  EXPECT_TRUE(inst.UpdateDB(true, false, false)) << inst.GetLastError().toStdString();
  EXPECT_EQ(db.SetDBVersion(), version);
  EXPECT_EQ(count("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0"), procedures);
  EXPECT_EQ(count("SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'"), keys);
  db.DisconnectDB();
  dmDB = savedDb;
  Session = savedSession;
}

}  // namespace
