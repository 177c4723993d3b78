#include "DbSupport.h"
#include "DbTestDoor.h"
#include "util/Passwords.h"
#include "TestSupport.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"

#include <functional>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

namespace {

// An update folder of our own: a catalog table with its generator, loaded from plain and enciphered files.
class UpdateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Session;
    Session = &session;
    session.UpdateDir = home.Path() + QStringLiteral("/UPDATE/");
    savedDb = dmDB;
    dmDB = &db;
    Prepare();
  }
  // A complete update folder and the name of a database that is not there yet.
  void Prepare() {
    Write("DBVERSION", "12\n24.3.050\n");
    Write("DBO_Tables.SQL",
          "CREATE TABLE SYSPARAMS (PARAMNAME VARCHAR(64) NOT NULL PRIMARY KEY, PARAMVALUE VARCHAR(1024));\n"
          "CREATE TABLE CAT (ID BIGINT NOT NULL PRIMARY KEY, NAME VARCHAR(100));\n"
          "CREATE TABLE CAT_SECRET (ID BIGINT NOT NULL PRIMARY KEY, NAME VARCHAR(100));\n");
    Write("DBO_Generators.SQL", "CREATE GENERATOR GEN_CAT_ID;\nCREATE GENERATOR GEN_CAT_SECRET_ID;\n");
    // The program's own version and generator procedures, without the rest.
    const QString programProcedures = ProgramVersionProcedures();
    ASSERT_FALSE(programProcedures.isEmpty());
    QString kept = QStringLiteral("SET TERM ^ ;\n") + programProcedures;
    Write("DBO_Procedures.SQL", (kept + QStringLiteral("SET TERM ; ^\n")).toUtf8());
    Write("DBO_ForeignKeys.SQL", "");
    Write("DBO_Triggers.SQL", "");
    Write("LST_CRETBL.LST", "CAT\r\nCAT_SECRET;x\r\n\r\n");
    Write("TBL_CAT.SQL", "INSERT INTO CAT VALUES (1, 'Первый');\r\nINSERT INTO CAT VALUES (7, 'Седьмой');\r\n");
    const QString secret = QStringLiteral("INSERT INTO CAT_SECRET VALUES (3, 'Скрытый');\r\nINSERT INTO CAT_SECRET VALUES (4, 'Еще');\r\n");
    Write("TBL_CAT_SECRET.SQL", ScramblePassword(secret, FixedScrambleKey()).toLatin1() + "\r\n");
    file = TestDbFolder() + QStringLiteral("/upd-") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".fdb");
    db.SetDatabaseName(TestDbName(file));
  }
  void TearDown() override {
    db.DisconnectDB();
    Session = saved;
    dmDB = savedDb;
  }
  void Write(const char* name, const QByteArray& data) { home.WriteFile(QStringLiteral("UPDATE/") + QLatin1String(name), data); }
  qint64 Scalar(const QString& sql) {
    return TestExecute(db, qint64(-1), [&] { return TestExec(db, sql).Rows[0][0].toLongLong(); });
  }
  TTempHome home;
  TDialogRecorder dialogs;
  TSession session;
  TSession* saved = nullptr;
  TdmDB db;
  TdmDB* savedDb = nullptr;
  QString file;
};

TEST_F(UpdateFolder, CreatesTablesLoadsCatalogsAndWritesTheVersion) {
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.CreateNewDB()) << inst.GetLastError().toStdString();
  EXPECT_FALSE(db.Connected());  // closed afterwards
  ASSERT_TRUE(db.ConnectDB());
  EXPECT_EQ(db.SetDBVersion(), QStringLiteral("12"));
  EXPECT_EQ(db.SetSysParam(QStringLiteral("MINPRGVERSION")), QStringLiteral("24.3.050"));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CAT")), 2);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CAT_SECRET")), 2);
  db.LinkData(QStringLiteral("Main"));
  EXPECT_EQ(db.GetPointedValue(QStringLiteral("SELECT NAME AS RES FROM CAT_SECRET WHERE ID = 3")), QStringLiteral("Скрытый"));
  // The generators continue after the loaded ids.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT GEN_ID(GEN_CAT_ID, 1) FROM RDB$DATABASE")), 8);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT GEN_ID(GEN_CAT_SECRET_ID, 1) FROM RDB$DATABASE")), 5);

  // Reloading replaces the rows.
  Write("TBL_CAT.SQL", "INSERT INTO CAT VALUES (2, 'Второй');\n");
  EXPECT_TRUE(inst.LoadDBTable(QStringLiteral("CAT"), false)) << inst.GetLastError().toStdString();
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CAT")), 1);
  EXPECT_FALSE(inst.LoadDBTable(QStringLiteral("NOFILE"), false));
  Write("TBL_X;DROP.SQL", "");
  EXPECT_FALSE(inst.LoadDBTable(QStringLiteral("X;DROP"), false));  // never pasted into SQL
}

// A creation that fails at any step reports it and leaves no database behind.
TEST_F(UpdateFolder, FailedCreationLeavesNothing) {
  const struct {
    const char* what;
    const char* file;      // replaced (or removed when `content` is null) before the run
    const char* content;
    const char* message;   // part of the last error
  } cases[] = {
      {"no version file", "DBVERSION", nullptr, "DBVERSION"},
      {"no list of catalogs", "LST_CRETBL.LST", nullptr, "LST_CRETBL.LST"},
      {"a catalog file missing", "LST_CRETBL.LST", "CAT\nMISSING\n", "TBL_MISSING"},
      {"a failing catalog", "TBL_CAT.SQL", "INSERT INTO CAT VALUES (1, 'x');\nINSERT INTO CAT VALUES (1, 'y');\n", "TBL_CAT: "},
      {"a failing last script", "DBO_Triggers.SQL", "CREATE TRIGGER BROKEN FOR NOSUCHTABLE BEFORE INSERT AS BEGIN END;\n",
       "DBO_Triggers.SQL: "},
      // The lowest program version cannot be stored (the table refuses it).
      {"MINPRGVERSION not stored", "DBO_Tables.SQL",
       "CREATE TABLE SYSPARAMS (PARAMNAME VARCHAR(64) NOT NULL PRIMARY KEY, PARAMVALUE VARCHAR(1024), "
       "CHECK (PARAMNAME <> 'MINPRGVERSION'));\n"
       "CREATE TABLE CAT (ID BIGINT NOT NULL PRIMARY KEY, NAME VARCHAR(100));\n"
       "CREATE TABLE CAT_SECRET (ID BIGINT NOT NULL PRIMARY KEY, NAME VARCHAR(100));\n",
       "Не удалось записать версию базы данных: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    const QString path = home.Path() + QStringLiteral("/UPDATE/") + QLatin1String(c.file);
    if (c.content) Write(c.file, c.content);
    else ASSERT_TRUE(QFile::remove(path));
    TUpdInst inst(*dmDB);
    EXPECT_FALSE(inst.CreateNewDB());
    EXPECT_TRUE(inst.GetLastError().contains(QString::fromUtf8(c.message))) << inst.GetLastError().toStdString();
    EXPECT_FALSE(inst.GetLastError().contains(QStringLiteral("удалить не удалось"))) << inst.GetLastError().toStdString();
    EXPECT_FALSE(inst.DatabaseExisted());
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    EXPECT_FALSE(db.ConnectDB());  // the next start finds nothing to open
  }
}

// A database that is there already is neither overwritten nor removed, even
// when the scripts would fail.
TEST_F(UpdateFolder, ExistingDatabaseIsNeverTouched) {
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.CreateNewDB()) << inst.GetLastError().toStdString();
  ASSERT_TRUE(db.ConnectDB());
  ASSERT_TRUE(db.ExecScript(QStringLiteral("INSERT INTO CAT VALUES (99, 'Свое');")));
  db.DisconnectDB();
  for (const char* triggers : {"", "CREATE TRIGGER BROKEN FOR NOSUCHTABLE BEFORE INSERT AS BEGIN END;\n"}) {
    Write("DBO_Triggers.SQL", triggers);
    EXPECT_FALSE(inst.CreateNewDB());
    EXPECT_TRUE(inst.DatabaseExisted());
    EXPECT_TRUE(inst.GetLastError().startsWith(QStringLiteral("База данных уже существует! \r\r")));
    EXPECT_TRUE(QFile::exists(file));
    ASSERT_TRUE(db.ConnectDB());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CAT WHERE ID = 99")), 1);
    db.DisconnectDB();
  }
}

// A database on a folder that cannot hold it: nothing is created, nothing removed.
TEST_F(UpdateFolder, CreationThatCannotStart) {
  file = TestDbFolder() + QStringLiteral("/no-such-folder/x.fdb");
  db.SetDatabaseName(TestDbName(file));
  TUpdInst inst(*dmDB);
  EXPECT_FALSE(inst.CreateNewDB());
  EXPECT_FALSE(inst.GetLastError().isEmpty());
  EXPECT_FALSE(inst.DatabaseExisted());
  EXPECT_FALSE(QFile::exists(file));
}

// An update engine made for program updates only has no database: every
// database operation refuses with the same message instead of reaching one.
TEST(UpdateEngineWithoutDatabase, DatabaseOperationsRefuse) {
  const QString message = QStringLiteral("Нет подключения к базе данных");
  const std::pair<const char*, std::function<bool(TUpdInst&)>> operations[] = {
      {"CreateNewDB", [](TUpdInst& u) { return u.CreateNewDB(); }},
      {"CreateMissingObjects", [](TUpdInst& u) { return u.CreateMissingObjects(); }},
      {"UpdateDB", [](TUpdInst& u) { return u.UpdateDB(false, false, false); }},
      {"DropDBObjects", [](TUpdInst& u) { return u.DropDBObjects(QStringLiteral("Triggers")); }},
      {"ResetGenerators", [](TUpdInst& u) { return u.ResetGenerators(); }},
      {"BackupDBFile", [](TUpdInst& u) { return u.BackupDBFile(QStringLiteral("/nonexistent/x.fdk"), 0); }},
      {"RestoreDBFile", [](TUpdInst& u) { return u.RestoreDBFile(QStringLiteral("/nonexistent/x.fdk"), false, false); }},
  };
  for (const auto& [name, run] : operations) {
    SCOPED_TRACE(name);
    TUpdInst inst;
    EXPECT_FALSE(run(inst));
    EXPECT_EQ(inst.GetLastError(), message);
  }
}

}  // namespace
