// The operations that replaced direct SQL outside the data module: caller-owned
// browses for the windows and the administration the update engine needs.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "db/DBManager.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <functional>

namespace {

class DataModuleOps : public ::testing::Test {
 protected:
  void SetUp() override {
    db = &tdb.db();
    ASSERT_GT(db->Users_Add(QStringLiteral("Петрова"), QStringLiteral("x"), 1), 0) << db->GetLastError().toStdString();
    parent = db->Organizations_Add(QStringLiteral("4600000100000000"), QStringLiteral("Отдел образования"), QString(),
                                   QStringLiteral("4600000001"), 1, QString(), QString());
    child = db->Organizations_Add(QStringLiteral("4600000100010000"), QStringLiteral("Школа № 1"), QString(),
                                  QStringLiteral("4600000002"), 2, QString(), QString());
    ASSERT_GT(parent, 0) << db->GetLastError().toStdString();
    ASSERT_GT(child, 0) << db->GetLastError().toStdString();
    const qint64 set = db->Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("Q"), QStringLiteral("Квартальная"));
    ASSERT_GT(set, 0) << db->GetLastError().toStdString();
    ASSERT_GT(db->CheckRuns_Add(child, period, set, 2, QDateTime(QDate(2024, 7, 2), QTime(10, 0)), 12, 1, 2), 0)
        << db->GetLastError().toStdString();
    ASSERT_GT(db->CheckRuns_Add(child, period, set, 2, QDateTime(QDate(2024, 7, 3), QTime(9, 30)), 12, 0, 0), 0)
        << db->GetLastError().toStdString();
  }
  TTestDb tdb;
  TdmDB* db = nullptr;
  qint64 parent = -1, child = -1;
  const QDate period{2024, 6, 30};
};

// Each caller-owned browse gives its documented columns in their order, and
// keeps its rows when a slot of the data module is browsed for something else.
TEST_F(DataModuleOps, CallerOwnedBrowsesGiveTheirColumnsAndStayPut) {
  struct TCase {
    const char* name;
    std::function<bool(TDataRows*)> owned;
    QStringList columns;  // all of them, in order: the windows read them by name and show them in this order
    int rows;
  };
  const TCase cases[] = {
      {"users", [&](TDataRows* r) { return db->Users_GetAll(r); },
       {"ID", "USERNAME", "USERPASSWORD", "MODE", "MODESTR"}, 2},
      {"acceptance list",
       [&](TDataRows* r) { return db->FormHeaders_GetAcceptList(period, QStringLiteral("4600000100000000"), false, r); },
       {"HEADID", "PERIOD", "DATECREATE", "DATELOAD", "DATEACCEPT", "ID", "ORGCODE", "ORGNAME", "ORGFULLNAME", "ORGTYPE",
        "ORGSCH", "ORGEMAIL", "SENT", "CHECKERRORS", "CHECKWARNINGS", "STATE"},
       1},
      {"check runs", [&](TDataRows* r) { return db->CheckRuns_GetByOrg(child, period, r); },
       {"ID", "ID_ORGANIZATION", "ID_REPORTSET", "REPORTSETNAME", "PERIOD", "ORGTYPE", "RUNTIME", "CHECKS", "ERRORS",
        "WARNINGS"},
       2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDataRows rows;
    ASSERT_TRUE(c.owned(&rows)) << db->GetLastError().toStdString();
    ASSERT_EQ(rows.Rows.size(), c.rows);
    EXPECT_EQ(rows.Columns, c.columns);
    for (const QVariantList& row : rows.Rows) EXPECT_EQ(row.size(), rows.Columns.size());
    EXPECT_EQ(rows.Types.size(), rows.Columns.size());
    // A browse of a slot changes nothing the caller holds.
    const TDataRows kept = rows;
    db->LinkData(QStringLiteral("Alter2"));
    db->Organizations_GetAll();
    EXPECT_EQ(rows.Rows, kept.Rows);
    TDataRows again;
    ASSERT_TRUE(c.owned(&again));
    EXPECT_EQ(again.Rows, kept.Rows);
  }
  db->UnlinkData();
  // What the windows read from them: the latest run first, the school's state.
  TDataRows runs;
  ASSERT_TRUE(db->CheckRuns_GetByOrg(child, period, &runs));
  EXPECT_EQ(runs.Value(0, runs.ColumnIndex(QStringLiteral("ERRORS"))).toInt(), 0);
  EXPECT_EQ(runs.Value(1, runs.ColumnIndex(QStringLiteral("WARNINGS"))).toInt(), 2);
  TDataRows list;
  ASSERT_TRUE(db->FormHeaders_GetAcceptList(period, QStringLiteral("4600000100000000"), false, &list));
  EXPECT_EQ(list.Value(0, list.ColumnIndex(QStringLiteral("ORGCODE"))).toString(), QStringLiteral("4600000100010000"));
  EXPECT_EQ(list.Value(0, list.ColumnIndex(QStringLiteral("STATE"))).toInt(), 0);
}

TEST_F(DataModuleOps, ACallerOwnedBrowseThatFailsGivesNoRowsAndSaysWhy) {
  TDataRows rows;
  ASSERT_TRUE(db->Users_GetAll(&rows));
  ASSERT_TRUE(db->ExecScript(QStringLiteral("DROP TABLE CHECKRUNS;"))) << db->GetLastError().toStdString();
  db->SetLastError(QString());
  EXPECT_FALSE(db->CheckRuns_GetByOrg(child, period, &rows));
  EXPECT_TRUE(rows.Columns.isEmpty());
  EXPECT_TRUE(rows.Rows.isEmpty());
  EXPECT_TRUE(db->GetLastError().contains(QStringLiteral("CHECKRUNS"))) << db->GetLastError().toStdString();
  // A catalog name that is not a plain identifier never reaches the text of a query.
  EXPECT_FALSE(db->Catalog_GetCodes(QStringLiteral("KOSGU; DROP TABLE USERS"), &rows));
  EXPECT_TRUE(rows.Rows.isEmpty());
  EXPECT_TRUE(db->GetLastError().contains(QStringLiteral("Недопустимое имя справочника"))) << db->GetLastError().toStdString();
  // Not connected: the same, never an exception.
  TdmDB loose;
  EXPECT_FALSE(loose.Users_GetAll(&rows));
  EXPECT_TRUE(rows.Rows.isEmpty());
  EXPECT_FALSE(loose.GetLastError().isEmpty());
}

// A window's own data set over caller-owned rows: cursor, filter, search and
// the texts as the slot data sets show them.
TEST(DataModuleRows, AWindowsOwnDataSetOverCallerRows) {
  TDataRows rows;
  rows.Columns = {QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("DATEACCEPT")};
  rows.Rows = {{1, QStringLiteral("Школа"), QDate(2024, 3, 5)},
               {2, QStringLiteral("Больница")},  // a short row: the missing values are null
               {3, QStringLiteral("школа искусств"), QVariant()}};
  TIBDataSet ds(QStringLiteral("Own"));
  ds.Open(rows);
  ASSERT_TRUE(ds.Active());
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.Text(0, 2), QStringLiteral("05.03.2024"));
  EXPECT_TRUE(ds.Value(1, 2).isNull());
  ds.SetFilterOptions({{QStringLiteral("DATEACCEPT"), QStringLiteral("="), QString()}});
  ds.SetFiltered(true);
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.SetFiltered(false);
  TBookmark found = kNoBookmark;
  ASSERT_TRUE(TdmDB::FindNext(found, &ds, QStringLiteral("NAME"), QStringLiteral("ШКОЛА")));
  EXPECT_EQ(ds.FieldValue(QStringLiteral("ID")).toInt(), 1);
  ASSERT_TRUE(TdmDB::FindNext(found, &ds, QStringLiteral("NAME"), QStringLiteral("ШКОЛА")));
  EXPECT_EQ(ds.FieldValue(QStringLiteral("ID")).toInt(), 3);
  // Opening again keeps the cursor on the same row, as a slot browse does.
  ds.Open(rows);
  EXPECT_EQ(ds.FieldValue(QStringLiteral("ID")).toInt(), 3);
}

TEST_F(DataModuleOps, SystemTablesAsTheUpdateEngineReadsThem) {
  QSet<QString> tables, indexes, generators;
  ASSERT_TRUE(db->System_ObjectNames(TdmDB::TDbObjects::Tables, &tables)) << db->GetLastError().toStdString();
  ASSERT_TRUE(db->System_ObjectNames(TdmDB::TDbObjects::Indexes, &indexes));
  ASSERT_TRUE(db->System_ObjectNames(TdmDB::TDbObjects::Generators, &generators));
  EXPECT_TRUE(tables.contains(QStringLiteral("USERS")));
  EXPECT_TRUE(tables.contains(QStringLiteral("CHECKRUNS")));
  EXPECT_TRUE(indexes.contains(QStringLiteral("IX_CHECKRUNS_ORG")));
  EXPECT_TRUE(generators.contains(QStringLiteral("GEN_CHECKRUNS_ID")));
  EXPECT_FALSE(tables.contains(QStringLiteral("RDB$RELATIONS")));  // user objects only
  // Kinds without a name listing say so instead of listing nothing.
  EXPECT_FALSE(db->System_ObjectNames(TdmDB::TDbObjects::Triggers, &tables));
  EXPECT_TRUE(tables.isEmpty());

  QStringList drops;
  ASSERT_TRUE(db->System_DropStatements(TdmDB::TDbObjects::Tables, &drops));
  EXPECT_TRUE(drops.contains(QStringLiteral("drop table CHECKRUNS")));
  ASSERT_TRUE(db->System_DropStatements(TdmDB::TDbObjects::Procedures, &drops));
  EXPECT_TRUE(drops.contains(QStringLiteral("drop procedure DBVERSION_SET")));
  EXPECT_FALSE(db->System_DropStatements(TdmDB::TDbObjects::Indexes, &drops));

  // A table's generators are those named "..._<TABLE>_...", whatever the case asked.
  QStringList own, all;
  ASSERT_TRUE(db->System_Generators(QStringLiteral("checkruns"), &own));
  ASSERT_TRUE(db->System_Generators(QString(), &all));
  EXPECT_EQ(own, QStringList{QStringLiteral("GEN_CHECKRUNS_ID")});
  EXPECT_EQ(QSet<QString>(all.begin(), all.end()), generators);

  int tableCount = 0, procedures = 0;
  ASSERT_TRUE(db->System_Counts(&tableCount, &procedures));
  ASSERT_TRUE(db->System_DropStatements(TdmDB::TDbObjects::Tables, &drops));
  EXPECT_EQ(tableCount, drops.size());
  EXPECT_GT(procedures, 10);
  ASSERT_TRUE(db->ExecScript(QStringLiteral("CREATE TABLE EXTRA_T (ID INTEGER);")));
  int after = 0;
  ASSERT_TRUE(db->System_Counts(&after, &procedures));
  EXPECT_EQ(after, tableCount + 1);

  // The version straight from SYSPARAMS, also once the version procedure is gone.
  QString version;
  ASSERT_TRUE(db->SysParams_ReadVersion(&version));
  EXPECT_EQ(version.trimmed(), ProgramDBVersion());
  ASSERT_TRUE(db->ExecScript(QStringLiteral("DROP PROCEDURE DBVERSION_SET;")));
  ASSERT_TRUE(db->SysParams_ReadVersion(&version));
  EXPECT_EQ(version.trimmed(), ProgramDBVersion());
  ASSERT_TRUE(db->ExecScript(QStringLiteral("DELETE FROM SYSPARAMS WHERE PARAMNAME = 'DBVERSION';")));
  ASSERT_TRUE(db->SysParams_ReadVersion(&version));
  EXPECT_EQ(version, QStringLiteral("0"));
}

TEST(DataModuleAdmin, CreatesReadsAndDropsOtherDatabases) {
  TTestDb tdb;
  TdmDB& db = tdb.db();
  // Another RDX database: its tables and version, read on a connection of its own.
  QStringList tables;
  bool hasVersion = false;
  QString version;
  ASSERT_TRUE(db.ReadStructure(db.DatabaseName(), &tables, &hasVersion, &version)) << db.GetLastError().toStdString();
  EXPECT_TRUE(tables.contains(QStringLiteral("SYSPARAMS")));
  EXPECT_TRUE(hasVersion);
  EXPECT_EQ(version, ProgramDBVersion());
  EXPECT_TRUE(db.Connected());  // the data module's own connection is not touched

  // A new, empty database: created and attached, then dropped again.
  const QString file = TestDbFolder() + QStringLiteral("/ops-new.fdb");
  const QString name = TestDbName(file);
  TdmDB other;
  other.SetDatabaseName(name);
  EXPECT_FALSE(db.CanOpen(name));
  EXPECT_FALSE(db.GetLastError().isEmpty());
  bool existed = true;
  ASSERT_TRUE(other.CreateDatabase(&existed)) << other.GetLastError().toStdString();
  EXPECT_FALSE(existed);
  EXPECT_TRUE(other.Connected());
  ASSERT_TRUE(db.ReadStructure(name, &tables, &hasVersion, &version)) << db.GetLastError().toStdString();
  EXPECT_TRUE(tables.isEmpty());
  EXPECT_FALSE(hasVersion);
  // Creating it again is refused.
  TdmDB again;
  again.SetDatabaseName(name);
  EXPECT_FALSE(again.CreateDatabase(&existed));
  EXPECT_FALSE(again.GetLastError().isEmpty());
  ASSERT_TRUE(other.DropDatabase()) << other.GetLastError().toStdString();
  EXPECT_FALSE(other.Connected());
  EXPECT_FALSE(db.CanOpen(name));
  EXPECT_FALSE(QFileInfo::exists(file));
  // Dropping what is not there fails with the reason.
  EXPECT_FALSE(db.DropOther(name));
  EXPECT_FALSE(db.GetLastError().isEmpty());
}

// A file that is there, whatever it holds, is never overwritten by a creation,
// and the refusal says that it was there.
TEST(DataModuleAdmin, CreationOverAFileThatIsThereIsRefused) {
  if (TestDbServerMode()) GTEST_SKIP() << "the file is on the server's machine";
  const QString file = TestDbFolder() + QStringLiteral("/ops-taken.fdb");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a database");
  }
  TdmDB db;
  db.SetDatabaseName(file);
  bool existed = false;
  EXPECT_FALSE(db.CreateDatabase(&existed));
  EXPECT_TRUE(existed) << db.GetLastError().toStdString();
  EXPECT_FALSE(db.Connected());
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("not a database"));
}

}  // namespace
