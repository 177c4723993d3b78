#pragma once
// The fixture of the structure update tests.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "db/fb/Services.h"
#include "update/UpdInst.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

inline QString Uid() { return QUuid::createUuid().toString(QUuid::Id128); }

// A database at structure version 1 built from an update folder of our own, with
// a log table that the update scripts write to; the backup folder beside the
// test databases (the Firebird server writes backups there too).
class DbUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Session;
    Session = &session;
    session.UpdateDir = home.Path() + QStringLiteral("/UPDATE/");
    session.BackupDir = TestDbFolder() + QStringLiteral("/bk-") + Uid() + QLatin1Char('/');
    savedDb = dmDB;
    dmDB = &db;
    WriteVersion1();
    file = TestDbFolder() + QStringLiteral("/dbu-") + Uid() + QStringLiteral(".fdb");
    db.SetDatabaseName(TestDbName(file));
    TUpdInst inst(*dmDB);
    ASSERT_TRUE(inst.CreateNewDB()) << inst.GetLastError().toStdString();
    ASSERT_TRUE(db.ConnectDB());
    // The user's data, which every update must keep.
    Run(QStringLiteral("INSERT INTO DATA (KIND_ID, VAL) VALUES (1, 'десять')"));
    Run(QStringLiteral("INSERT INTO DATA (KIND_ID, VAL) VALUES (2, 'двадцать')"));
  }
  void TearDown() override {
    db.DisconnectDB();
    Session = saved;
    dmDB = savedDb;
  }
  void WriteVersion1() {
    Write("DBVERSION", "1\n");
    Write("DBO_Tables.SQL",
          "CREATE TABLE SYSPARAMS (PARAMNAME VARCHAR(64) NOT NULL PRIMARY KEY, PARAMVALUE VARCHAR(1024));\n"
          "CREATE TABLE KIND (ID BIGINT NOT NULL PRIMARY KEY, NAME VARCHAR(40));\n"
          "CREATE TABLE DATA (ID BIGINT NOT NULL PRIMARY KEY, KIND_ID BIGINT, VAL VARCHAR(40));\n"
          "CREATE TABLE UPDLOG (N INTEGER NOT NULL, SCRIPT VARCHAR(20));\n"
          // The tables by which a restore knows an RDX database, in their smallest form.
          "CREATE TABLE ORGANIZATIONS (ID BIGINT NOT NULL PRIMARY KEY);\n"
          "CREATE TABLE REPORTS (ID BIGINT NOT NULL PRIMARY KEY);\n"
          "CREATE TABLE FORMHEADERS (ID BIGINT NOT NULL PRIMARY KEY);\n"
          "CREATE TABLE FORMMETA (ID BIGINT NOT NULL PRIMARY KEY);\n"
          "CREATE TABLE FORMDATA (ID BIGINT NOT NULL PRIMARY KEY);\n"
          "CREATE TABLE FORMDATAMR (ID BIGINT NOT NULL PRIMARY KEY);\n"
          "CREATE TABLE USERS (ID BIGINT NOT NULL PRIMARY KEY);\n");
    Write("DBO_Generators.SQL", "CREATE GENERATOR GEN_DATA_ID;\n");
    // The program's version and generator procedures, and two of our own: one calling the other.
    const QString programProcedures = ProgramVersionProcedures();
    ASSERT_FALSE(programProcedures.isEmpty());
    QString kept = QStringLiteral("SET TERM ^ ;\n") + programProcedures;
    kept += QStringLiteral(
        "CREATE OR ALTER PROCEDURE A_INNER RETURNS (R INTEGER) AS BEGIN R = 41; SUSPEND; END^\n"
        "CREATE OR ALTER PROCEDURE A_OUTER RETURNS (R INTEGER) AS BEGIN SELECT R + 1 FROM A_INNER INTO :R; SUSPEND; END^\n"
        "SET TERM ; ^\n");
    Write("DBO_Procedures.SQL", kept.toUtf8());
    Write("DBO_ForeignKeys.SQL", "ALTER TABLE DATA ADD CONSTRAINT FK_DATA_KIND FOREIGN KEY (KIND_ID) REFERENCES KIND (ID);\n");
    // The trigger calls a procedure: it has to go before the procedure can.
    Write("DBO_Triggers.SQL",
          "SET TERM ^ ;\n"
          "CREATE TRIGGER DATA_BI FOR DATA BEFORE INSERT AS DECLARE X INTEGER; BEGIN\n"
          "  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_DATA_ID, 1);\n"
          "  SELECT R FROM A_OUTER INTO :X;\n"
          "END^\n"
          "SET TERM ; ^\n");
    Write("LST_CRETBL.LST", "KIND\r\n");
    Write("TBL_KIND.SQL", "INSERT INTO KIND VALUES (1, 'один');\r\nINSERT INTO KIND VALUES (2, 'два');\r\n");
  }
  // The distribution of version 3: every script logs itself; version 2 adds a column and a table.
  void WriteVersion3() {
    Write("DBVERSION", "3\n25.1.001\n");
    const auto log = [](const char* script) {
      return QStringLiteral("INSERT INTO UPDLOG SELECT COALESCE(MAX(N), 0) + 1, '%1' FROM UPDLOG;\n").arg(QLatin1String(script)).toUtf8();
    };
    Write("UPD_PRE.SQL", log("UPD_PRE"));
    Write("UPD_00001.SQL", log("UPD_00001"));  // the database has it already
    Write("UPD_00002.SQL", "ALTER TABLE DATA ADD NOTE VARCHAR(20);\n" + log("UPD_00002"));
    Write("UPD_00003.SQL", log("UPD_00003"));
    Write("UPD_POST.SQL", log("UPD_POST"));
    Write("UPM_00002.SQL", "UPDATE DATA SET NOTE = 'm2';\n" + log("UPM_00002"));
    Write("UPM_00003.SQL", log("UPM_00003"));
    Write("DBO_Tables.SQL", ReadBytes(home.File(QStringLiteral("UPDATE/DBO_Tables.SQL"))) +
                                "CREATE TABLE NEWT (ID BIGINT NOT NULL PRIMARY KEY);\n"
                                "CREATE INDEX NEWT_IDX ON NEWT (ID);\n");
    Write("LST_UPDTBL.LST", "KIND\r\n");
    Write("TBL_KIND.SQL", "INSERT INTO KIND VALUES (1, 'один');\r\nINSERT INTO KIND VALUES (2, 'два');\r\n"
                          "INSERT INTO KIND VALUES (3, 'три');\r\n");
  }
  // A backup file in the test folder of another database made from the update
  // folder's scripts, changed by `statements` first.
  QString ArchiveOf(const QStringList& statements) {
    const QString live = db.DatabaseName();
    db.DisconnectDB();
    const QString other = TestDbName(TestDbFolder() + QStringLiteral("/dbo-") + Uid() + QStringLiteral(".fdb"));
    db.SetDatabaseName(other);
    TUpdInst inst(*dmDB);
    EXPECT_TRUE(inst.CreateNewDB()) << inst.GetLastError().toStdString();
    fb::TConnectParams p = db.ConnectParams();
    const QString archive = TestDbFolder() + QStringLiteral("/arch-") + Uid() + QStringLiteral(".FDK");
    try {
      {
        fb::TConnection c;
        c.Attach(p);
        for (const QString& sql : statements) c.ExecuteImmediate(sql);
      }
      fb::BackupDatabase({other, p.User, p.Password}, archive);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    db.SetDatabaseName(live);
    EXPECT_TRUE(db.ConnectDB());
    return archive;
  }
  // A backup of a database of one table that is not an RDX database.
  QString ForeignArchive() {
    fb::TConnectParams p = db.ConnectParams();
    p.Database = TestDbName(TestDbFolder() + QStringLiteral("/foreign-") + Uid() + QStringLiteral(".fdb"));
    const QString archive = TestDbFolder() + QStringLiteral("/foreign-") + Uid() + QStringLiteral(".FDK");
    try {
      {
        fb::TConnection c;
        c.Create(p, QStringLiteral("UTF8"));
        c.ExecuteImmediate(QStringLiteral("CREATE TABLE T (X INTEGER)"));
        c.ExecuteImmediate(QStringLiteral("INSERT INTO T VALUES (1)"));
      }
      fb::BackupDatabase({p.Database, p.User, p.Password}, archive);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    return archive;
  }
  // The files beside the database whose names match `pattern`.
  QStringList BesideDb(const QString& pattern) const {
    return QDir(QFileInfo(file).absolutePath()).entryList({pattern}, QDir::Files | QDir::System, QDir::Name);
  }
  void Write(const char* name, const QByteArray& data) { home.WriteFile(QStringLiteral("UPDATE/") + QLatin1String(name), data); }
  void Run(const QString& sql) {
    ASSERT_TRUE(TestExecute(db, false, [&] {
      TestExec(db, sql);
      return true;
    })) << db.GetLastError().toStdString();
    ASSERT_TRUE(db.ExecScript(QStringLiteral("COMMIT;")));
  }
  QString Scalar(const QString& sql) {
    if (!db.Connected()) db.ConnectDB();
    return TestExecute(db, QStringLiteral("<error>"), [&] { return TestExec(db, sql).Rows.value(0).value(0).toString(); });
  }
  QString Log() { return Scalar(QStringLiteral("SELECT LIST(TRIM(SCRIPT), ' ') FROM (SELECT SCRIPT FROM UPDLOG ORDER BY N)")); }
  QStringList Backups() const { return QDir(BackupDirPath()).entryList({QStringLiteral("*.FDK")}, QDir::Files, QDir::Name); }

  TTempHome home;
  TDialogRecorder dialogs;
  TSession session;
  TSession* saved = nullptr;
  TdmDB db;
  TdmDB* savedDb = nullptr;
  QString file;
};
