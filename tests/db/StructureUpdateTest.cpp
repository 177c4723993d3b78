// The program's structure update from version 1 of its database: the
// consolidation mark and listing time of report headers, and the scratch line
// tables private to each connection.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <QUuid>

namespace {

QString Scalar(TdmDB& db, const QString& sql) {
  return TestExecute(db, QStringLiteral("<error>"), [&] {
    const fb::TRowSet r = TestExec(db, sql);
    return r.Rows.isEmpty() ? QStringLiteral("<none>") : r.Rows[0][0].toString().trimmed();
  });
}

bool RunSql(TdmDB& db, const QString& sql) {
  return TestExecute(db, false, [&] {
    TestExec(db, sql);
    return true;
  });
}

// A program database taken back to the shape of structure version 1, as an
// update finds it after it dropped the objects it re-creates: no procedures,
// triggers or foreign keys, FORMHEADERS without ISSVOD and DATELIST, the
// scratch tables persistent, no index on institution names, and one stored
// report of an institution.
class StructureUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = Session;
    savedDb = dmDB;
    Session = &session;
    dmDB = &db;
    session.UpdateDir = qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/UPDATE/");
    session.BackupDir = TestDbFolder() + QStringLiteral("/bks-") + QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char('/');
    name = NewTestDatabase();
    db.SetDatabaseName(name);
    ASSERT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
    TUpdInst inst(*dmDB);
    for (const char* kind : {"Triggers", "Procedures", "ForeignKeys"})
      ASSERT_TRUE(inst.DropDBObjects(QLatin1String(kind))) << inst.GetLastError().toStdString();
    for (const char* sql : {
             "ALTER TABLE FORMHEADERS DROP ISSVOD",
             "ALTER TABLE FORMHEADERS DROP DATELIST",
             "DROP TABLE TEMPFORMMETA",
             "DROP INDEX IX_ORGANIZATIONS_NAME",
             "DROP TABLE TEMPFORMSTRS",
             "CREATE TABLE TEMPFORMMETA (ID_REPORT BIGINT NOT NULL, NUM_STR INTEGER NOT NULL, NUM_COL INTEGER NOT NULL, "
             "ID BIGINT NOT NULL, METACODE VARCHAR(100), METANAME VARCHAR(255), VALTYPE SMALLINT, "
             "CONSTRAINT PK_TEMPFORMMETA PRIMARY KEY (ID_REPORT, NUM_STR, NUM_COL))",
             "CREATE TABLE TEMPFORMSTRS (ID BIGINT NOT NULL, ID_REPORT BIGINT NOT NULL, NUM_STR INTEGER, "
             "CODE_STR VARCHAR(100), NAME_STR VARCHAR(2000), CODE_STR_DOP VARCHAR(255), "
             "CONSTRAINT PK_TEMPFORMSTRS PRIMARY KEY (ID))",
             "INSERT INTO ORGANIZATIONS (ID, ORGCODE, ORGNAME, ORGTYPE) VALUES (501, '4600000100010000', 'Школа', 2)",
             "INSERT INTO REPORTS (ID, CATELCODE, CATELNAME, CATELTYPE, CATELSUBTYPE) VALUES (601, '0503737', 'Отчет', 0, 0)",
             "INSERT INTO FORMHEADERS (ID, ID_ORGANIZATION, ID_REPORT, PERIOD, ID_FIN, ORGTYPE, DATECREATE) "
             "SELECT 701, 501, 601, DATE '2026-09-01', MIN(ID), 2, TIMESTAMP '2026-10-05 10:00:00' FROM FIN",
             "UPDATE SYSPARAMS SET PARAMVALUE = '1' WHERE PARAMNAME = 'DBVERSION'"})
      ASSERT_TRUE(RunSql(db, QLatin1String(sql))) << sql << ": " << db.GetLastError().toStdString();
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB());
  }
  void CheckTheMark();
  void TearDown() override {
    db.DisconnectDB();
    Session = saved;
    dmDB = savedDb;
  }

  TTempHome home;
  TDialogRecorder dialogs;
  TSession session;
  TSession* saved = nullptr;
  TdmDB db;
  TdmDB* savedDb = nullptr;
  QString name;
};

// One update run (each takes tens of seconds on the embedded engine); a full
// update of a database of this version runs the same scripts again in
// DbUpdateProgramScripts.FullUpdateOfTheProgramDatabase.
TEST_F(StructureUpdate, VersionTwoMarksHeadersAndMakesTheScratchTablesPrivate) {
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.UpdateDB(false, false, false)) << inst.GetLastError().toStdString();
  EXPECT_EQ(db.SetDBVersion(), ProgramDBVersion());

  // The stored report is kept, is no consolidation and was never listed.
  EXPECT_EQ(Scalar(db, QStringLiteral("SELECT ISSVOD FROM FORMHEADERS WHERE ID = 701")), QStringLiteral("0"));
  EXPECT_EQ(Scalar(db, QStringLiteral("SELECT COALESCE(CAST(DATELIST AS VARCHAR(30)), 'NULL') FROM FORMHEADERS "
                                      "WHERE ID = 701")),
            QStringLiteral("NULL"));
  EXPECT_EQ(db.FormHeaders_IsConsolidated(701), 0);

  // The filter of the report management list by institution name has its index again.
  EXPECT_EQ(Scalar(db, QStringLiteral("SELECT LIST(TRIM(S.RDB$FIELD_NAME)) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S "
                                      "ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE I.RDB$INDEX_NAME = "
                                      "'IX_ORGANIZATIONS_NAME' AND I.RDB$RELATION_NAME = 'ORGANIZATIONS'")),
            QStringLiteral("ORGNAME"));

  // Temporary tables whose rows live as long as the connection, without foreign keys.
  for (const char* table : {"TEMPFORMMETA", "TEMPFORMSTRS"}) {
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT RDB$RELATION_TYPE FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '%1'")
                             .arg(QLatin1String(table))),
              QStringLiteral("4"))
        << table;
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME = '%1' "
                                        "AND RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'")
                             .arg(QLatin1String(table))),
              QStringLiteral("0"))
        << table;
  }

  // Two workstations fill the scratch lines apart.
  TdmDB other;
  other.SetDatabaseName(name);
  ASSERT_TRUE(other.ConnectDB()) << other.GetLastError().toStdString();
  ASSERT_TRUE(db.TempFormStrs_Syn(601, 12, QStringLiteral("010"), QStringLiteral("Доходы"), QString()));
  ASSERT_TRUE(other.TempFormStrs_Syn(601, 12, QStringLiteral("200"), QStringLiteral("Расходы"), QString()));
  EXPECT_EQ(Scalar(db, QStringLiteral("SELECT LIST(CODE_STR) FROM TEMPFORMSTRS")), QStringLiteral("010"));
  EXPECT_EQ(Scalar(other, QStringLiteral("SELECT LIST(CODE_STR) FROM TEMPFORMSTRS")), QStringLiteral("200"));

  // A removed report takes its lines with it, as the cascading key did.
  other.DisconnectDB();
  CheckTheMark();
  ASSERT_TRUE(RunSql(db, QStringLiteral("DELETE FROM FORMHEADERS")));
  ASSERT_NE(db.Catalog_Rem(QStringLiteral("REPORTS"), 601), -1) << db.GetLastError().toStdString();
  EXPECT_EQ(Scalar(db, QStringLiteral("SELECT COUNT(*) FROM TEMPFORMSTRS")), QStringLiteral("0"));
}

// Only a consolidation save leaves the mark on a header.
void StructureUpdate::CheckTheMark() {
  const QDate period(2026, 9, 1);
  const qint64 fin = TestExecute(db, qint64(-1), [&] { return TestExec(db, QStringLiteral("SELECT MIN(ID) FROM FIN")).Rows[0][0].toLongLong(); });
  const QDateTime now = QDateTime::currentDateTime();

  // Each writer other than a consolidation save takes the mark away.
  const struct {
    const char* writer;
    std::function<bool()> write;
  } writers[] = {
      {"a save of typed values or an import (dates set)",
       [&] { return db.FormHeaders_SetDates(701, now, QDateTime(), QDateTime()) == 701; }},
      {"the header dialog's move", [&] { return db.FormHeaders_Upd(701, 501, 601, period.addMonths(-3), fin, 2); }},
  };
  for (const auto& w : writers) {
    ASSERT_TRUE(db.FormHeaders_SetConsolidated(701)) << db.GetLastError().toStdString();
    ASSERT_EQ(db.FormHeaders_IsConsolidated(701), 1);
    ASSERT_TRUE(w.write()) << w.writer << ": " << db.GetLastError().toStdString();
    EXPECT_EQ(db.FormHeaders_IsConsolidated(701), 0) << w.writer;
  }
  EXPECT_FALSE(db.FormHeaders_SetConsolidated(99999));
  EXPECT_EQ(db.FormHeaders_IsConsolidated(99999), -1);

  // The listing time is kept in UTC whatever the zone of the time given.
  const QDateTime listed(QDate(2026, 10, 5), QTime(13, 0, 10), QTimeZone("Europe/Moscow"));
  ASSERT_TRUE(db.FormHeaders_SetDateList(701, listed));
  EXPECT_EQ(Scalar(db, QStringLiteral("SELECT CAST(DATELIST AS VARCHAR(30)) FROM FORMHEADERS WHERE ID = 701")).left(19),
            QStringLiteral("2026-10-05 10:00:10"));
  EXPECT_FALSE(db.FormHeaders_SetDateList(99999, listed));
  ASSERT_TRUE(db.FormHeaders_Upd(701, 501, 601, period, fin, 2));
}

}  // namespace
