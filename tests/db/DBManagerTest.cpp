#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "db/DBManager.h"

#include <gtest/gtest.h>

namespace {

class DataModule : public ::testing::Test {
 protected:
  void SetUp() override {
    db = &tdb.db();
    ASSERT_TRUE(db->ExecScript(QStringLiteral(
        "CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), CODE VARCHAR(10), DATEACCEPT DATE);\n"
        "INSERT INTO ITEMS VALUES (1, 'Школа', '0100', NULL);\n"
        "INSERT INTO ITEMS VALUES (2, 'Больница', '0200', '2024-03-05');\n"
        "INSERT INTO ITEMS VALUES (3, 'школа искусств', '0300', NULL);\n"
        "INSERT INTO ITEMS VALUES (4, 'Детский сад', '0400', '2024-01-10');\n"
        "INSERT INTO ITEMS VALUES (5, 'Спортивная школа', '0500', NULL);\n")))
        << db->GetLastError().toStdString();
  }
  int Count(const QString& table) {
    return TestExecute(*db, -1, [&] { return TestExec(*db, QStringLiteral("SELECT COUNT(*) FROM ") + table).Rows[0][0].toInt(); });
  }
  TTestDb tdb;
  TdmDB* db = nullptr;
};

TEST_F(DataModule, SysParamReadsInsertsAndUpdates) {
  EXPECT_EQ(db->SetSysParam(QStringLiteral("MINPRGVERSION")), QString());
  EXPECT_EQ(db->SetSysParam(QStringLiteral("MINPRGVERSION"), QStringLiteral("24.3.100")), QString());
  EXPECT_EQ(db->SetSysParam(QStringLiteral("MINPRGVERSION")), QStringLiteral("24.3.100"));
  EXPECT_EQ(db->SetSysParam(QStringLiteral("MINPRGVERSION"), QStringLiteral("24.3.200")), QStringLiteral("24.3.100"));
  EXPECT_EQ(db->SetSysParam(QStringLiteral("MINPRGVERSION"), QString()), QStringLiteral("24.3.200"));
  EXPECT_EQ(db->SetSysParam(QStringLiteral("MINPRGVERSION")), QStringLiteral("24.3.200"));
  EXPECT_EQ(db->SetSysParam(QStringLiteral("O'Brien"), QStringLiteral("x'y")), QString());  // bound, not pasted
  EXPECT_EQ(db->SetSysParam(QStringLiteral("O'Brien")), QStringLiteral("x'y"));
}

TEST_F(DataModule, VersionEngineAndConnections) {
  EXPECT_EQ(db->SetDBVersion(), ProgramDBVersion());
  EXPECT_EQ(db->SetDBVersion(QStringLiteral("7")), QStringLiteral("7"));
  EXPECT_EQ(db->SetDBVersion(), QStringLiteral("7"));
  EXPECT_EQ(db->IsFBEmbedded(), !TestDbServerMode());
  EXPECT_GE(db->ConnectionsCount(), 1);
  // A failing call returns its default and leaves the reason; nothing is thrown.
  ASSERT_TRUE(db->ExecScript(QStringLiteral("DROP PROCEDURE DBVERSION_SET;")));
  EXPECT_EQ(db->SetDBVersion(), QStringLiteral("00000"));
  EXPECT_TRUE(db->GetLastError().contains(QStringLiteral("DBVERSION_SET"))) << db->GetLastError().toStdString();
}

TEST_F(DataModule, FailuresReturnDefaultsAndNeverThrow) {
  db->SetLastError(QString());
  const int r = TestExecute(*db, -1, [&] { return TestExec(*db, QStringLiteral("SELECT X FROM NOSUCHTABLE")).Rows.size(); });
  EXPECT_EQ(r, -1);
  EXPECT_FALSE(db->GetLastError().isEmpty());
  EXPECT_FALSE(TdmDBTestDoor::ExecuteTransaction(*db).Active());
  db->LinkData(QStringLiteral("Alter3"));
  TDataSource* src = TdmDBTestDoor::Browse(*db, QStringLiteral("SELECT * FROM NOSUCHTABLE"));
  EXPECT_EQ(src, &TdmDBTestDoor::DataSource(*db, QStringLiteral("Alter3")));
  EXPECT_FALSE(src->DataSet->Active());
  EXPECT_EQ(db->GetPointedValue(QStringLiteral("SELECT BAD SQL")), QString());
  // After a disconnect every operation fails cleanly.
  db->DisconnectDB();
  EXPECT_EQ(db->SetSysParam(QStringLiteral("A")), QString());
  EXPECT_FALSE(db->IsFBEmbedded());
  EXPECT_EQ(db->ConnectionsCount(), 1);
  EXPECT_TRUE(db->ConnectDB());
  EXPECT_EQ(db->SetDBVersion(), ProgramDBVersion());
}

TEST_F(DataModule, BatchesCommitOnlyWhenNothingFailed) {
  const auto insert = [&](int id) {
    return TestExecute(*db, false, [&] {
      TestExec(*db, QStringLiteral("INSERT INTO ITEMS (ID, NAME) VALUES (:ID, :NAME)"), {{"ID", id}, {"NAME", QStringLiteral("n")}});
      return true;
    });
  };
  // Rolled back on purpose: several calls undone.
  ASSERT_TRUE(db->BeginBatch());
  EXPECT_TRUE(insert(10)) << db->GetLastError().toStdString();
  EXPECT_TRUE(insert(11));
  EXPECT_FALSE(db->EndBatch(false));
  EXPECT_EQ(Count(QStringLiteral("ITEMS")), 5);

  // A failure that does not say -1 (here: false from a duplicate key) still spoils the batch.
  ASSERT_TRUE(db->BeginBatch());
  EXPECT_TRUE(insert(12));
  EXPECT_FALSE(insert(1));
  EXPECT_TRUE(db->BatchFailed());
  EXPECT_FALSE(db->EndBatch(true));
  EXPECT_EQ(Count(QStringLiteral("ITEMS")), 5);
  EXPECT_FALSE(TdmDBTestDoor::NoStartEndTransaction(*db));

  // A clean batch commits.
  ASSERT_TRUE(db->BeginBatch());
  EXPECT_TRUE(insert(13));
  EXPECT_TRUE(insert(14));
  EXPECT_TRUE(db->EndBatch(true));
  EXPECT_EQ(Count(QStringLiteral("ITEMS")), 7);
}

TEST_F(DataModule, UncommittedRowsAreSeenOnlyInTheExecuteTransaction) {
  ASSERT_TRUE(db->BeginBatch());
  TestExecute(*db, false, [&] {
    TestExec(*db, QStringLiteral("INSERT INTO ITEMS (ID, NAME) VALUES (20, 'новое')"));
    return true;
  });
  db->LinkData(QStringLiteral("Alter1"));
  EXPECT_EQ(TdmDBTestDoor::Browse(*db, QStringLiteral("SELECT * FROM ITEMS"))->DataSet->RecordCount(), 5);
  TdmDBTestDoor::BrowseInExecuteTransaction(*db) = true;
  EXPECT_EQ(TdmDBTestDoor::Browse(*db, QStringLiteral("SELECT * FROM ITEMS"))->DataSet->RecordCount(), 6);
  TdmDBTestDoor::BrowseInExecuteTransaction(*db) = false;
  // Another connection does not see it either.
  {
    fb::TConnection other;
    other.Attach(db->ConnectParams());
    EXPECT_EQ(other.ExecuteImmediate(QStringLiteral("SELECT COUNT(*) FROM ITEMS")).Rows[0][0].toInt(), 5);
  }
  EXPECT_TRUE(db->EndBatch(true));
  EXPECT_EQ(TdmDBTestDoor::Browse(*db, QStringLiteral("SELECT * FROM ITEMS"))->DataSet->RecordCount(), 6);
}

TEST_F(DataModule, LinkingAndSlotsAreIndependent) {
  db->LinkData(QStringLiteral("NoSuchSlot"));
  EXPECT_EQ(TdmDBTestDoor::LinkedDataSet(*db), &TdmDBTestDoor::DataSet(*db, QStringLiteral("Main")));
  EXPECT_EQ(TdmDBTestDoor::LinkedDataSource(*db), &TdmDBTestDoor::DataSource(*db, QStringLiteral("Main")));
  EXPECT_EQ(TdmDBTestDoor::DataLinkedTo(*db), QStringLiteral("Main"));

  db->LinkData(QStringLiteral("Alter1"));
  EXPECT_EQ(TdmDBTestDoor::DataLinkedTo(*db), QStringLiteral("Alter1"));
  TIBDataSet* a = TdmDBTestDoor::Browse(*db, QStringLiteral("SELECT ID, NAME FROM ITEMS ORDER BY ID"))->DataSet;
  TdmDBTestDoor::SetFilter(*db, {{QStringLiteral("ID"), QStringLiteral(">"), QStringLiteral("3")}});
  a->SetFiltered(true);
  db->LinkData(QStringLiteral("Alter2"));
  TIBDataSet* b = TdmDBTestDoor::Browse(*db, QStringLiteral("SELECT CODE FROM ITEMS WHERE ID < :N ORDER BY ID"), {{"N", 3}})->DataSet;
  EXPECT_TRUE(b->FilterOptions().isEmpty());  // each data set keeps its own filter
  EXPECT_EQ(a->RecordCount(), 2);
  EXPECT_EQ(b->RecordCount(), 2);
  a->SetRecNo(2);
  b->First();
  EXPECT_EQ(a->FieldText(QStringLiteral("NAME")), QStringLiteral("Спортивная школа"));
  EXPECT_EQ(b->FieldText(QStringLiteral("CODE")), QStringLiteral("0100"));
  EXPECT_EQ(TdmDBTestDoor::ConvertColumnToStringList(*db, QStringLiteral("CODE")), (QStringList{"0100", "0200"}));
  EXPECT_TRUE(b->Eof());
  db->LinkData(QStringLiteral("Alter4"));
  EXPECT_EQ(db->GetPointedValue(QStringLiteral("SELECT NAME AS RES FROM ITEMS WHERE ID = 2")), QStringLiteral("Больница"));
  EXPECT_EQ(a->RecordCount(), 2);  // untouched by the other slots
}

TEST_F(DataModule, ReopenRunsANewTextWithTheSameParameters) {
  db->LinkData(QStringLiteral("Alter3"));
  TIBDataSet* ds = TdmDBTestDoor::Browse(*db, QStringLiteral("SELECT ID, NAME FROM ITEMS WHERE ID >= :N /*X*/ ORDER BY ID"), {{"N", 2}})->DataSet;
  ASSERT_EQ(ds->RecordCount(), 4);
  EXPECT_EQ(ds->FieldType(0), fb::TFieldType::Integer);
  EXPECT_EQ(ds->FieldType(7), fb::TFieldType::Unknown);
  db->LinkData(QStringLiteral("Main"));  // the link plays no part
  ASSERT_TRUE(TdmDBTestDoor::Reopen(*db, ds, QStringLiteral("SELECT ID, NAME FROM ITEMS WHERE ID >= :N AND ID <> 3 ORDER BY ID")));
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_EQ(ds->SelectSQL, QStringLiteral("SELECT ID, NAME FROM ITEMS WHERE ID >= :N AND ID <> 3 ORDER BY ID"));
  EXPECT_EQ(TdmDBTestDoor::DataLinkedTo(*db), QStringLiteral("Main"));
  EXPECT_FALSE(TdmDBTestDoor::DataSet(*db, QStringLiteral("Main")).Active());
  // A failing text leaves the data set closed; the parameters stay for the next try.
  EXPECT_FALSE(TdmDBTestDoor::Reopen(*db, ds, QStringLiteral("SELECT NOSUCH FROM ITEMS WHERE ID >= :N")));
  EXPECT_FALSE(ds->Active());
  EXPECT_FALSE(db->GetLastError().isEmpty());
  ASSERT_TRUE(TdmDBTestDoor::Reopen(*db, ds, QStringLiteral("SELECT ID FROM ITEMS WHERE ID >= :N")));
  EXPECT_EQ(ds->RecordCount(), 4);
  TIBDataSet stranger(QStringLiteral("Stranger"));
  EXPECT_FALSE(TdmDBTestDoor::Reopen(*db, &stranger, QStringLiteral("SELECT ID FROM ITEMS")));
  EXPECT_FALSE(stranger.Active());
}

TEST_F(DataModule, FilterTable) {
  db->LinkData(QStringLiteral("Main"));
  TIBDataSet* ds = TdmDBTestDoor::Browse(*db, QStringLiteral("SELECT ID, CODE, DATEACCEPT FROM ITEMS ORDER BY ID"))->DataSet;
  const struct {
    TFilterOptions options;
    QStringList codes;
  } cases[] = {
      {{{"DATEACCEPT", "=", ""}}, {"0100", "0300", "0500"}},
      {{{"DATEACCEPT", "<>", ""}}, {"0200", "0400"}},
      {{{"CODE", ">", "0200"}}, {"0300", "0400", "0500"}},
      {{{"CODE", "<=", "0200"}}, {"0100", "0200"}},
      {{{"CODE", ">=", "0300"}, {"DATEACCEPT", "=", ""}}, {"0300", "0500"}},
      {{{"CODE", "#", "zzz"}}, {"0100", "0200", "0300", "0400", "0500"}},
      {{{"CODE", "~", "0100"}}, {"0100", "0200", "0300", "0400", "0500"}},  // unknown operator: no verdict
      {{{"DATEACCEPT", "=", "05.03.2024"}}, {"0200"}},
      {{}, {"0100", "0200", "0300", "0400", "0500"}},
  };
  for (const auto& c : cases) {
    ds->SetFiltered(false);
    TdmDBTestDoor::SetFilter(*db, c.options);
    ds->SetFiltered(true);
    QStringList codes;
    for (ds->First(); !ds->Eof(); ds->Next()) codes << ds->FieldText(QStringLiteral("CODE"));
    EXPECT_EQ(codes, c.codes);
  }
}

TEST_F(DataModule, BookmarksAndFindNext) {
  db->LinkData(QStringLiteral("Alter5"));
  TIBDataSet* ds = TdmDBTestDoor::Browse(*db, QStringLiteral("SELECT ID, NAME FROM ITEMS ORDER BY ID"))->DataSet;
  // With no bookmark the search starts at the first record even when the cursor is further down.
  ds->SetRecNo(4);
  TBookmark bm = kNoBookmark;
  ASSERT_TRUE(db->FindNext(bm, ds, QStringLiteral("NAME"), QStringLiteral("ШКОЛ")));
  EXPECT_EQ(ds->FieldText(QStringLiteral("ID")), QStringLiteral("1"));
  ASSERT_TRUE(db->FindNext(bm, ds, QStringLiteral("NAME"), QStringLiteral("ШКОЛ")));
  EXPECT_EQ(ds->FieldText(QStringLiteral("ID")), QStringLiteral("3"));
  ASSERT_TRUE(db->FindNext(bm, ds, QStringLiteral("NAME"), QStringLiteral("ШКОЛ")));
  EXPECT_EQ(ds->FieldText(QStringLiteral("ID")), QStringLiteral("5"));
  ASSERT_TRUE(db->FindNext(bm, ds, QStringLiteral("NAME"), QStringLiteral("ШКОЛ")));  // wraps round to the first
  EXPECT_EQ(ds->FieldText(QStringLiteral("ID")), QStringLiteral("1"));
  // The user moved the cursor: the search restarts there.
  ds->SetRecNo(2);
  ASSERT_TRUE(db->FindNext(bm, ds, QStringLiteral("NAME"), QStringLiteral("школ")));
  EXPECT_EQ(ds->FieldText(QStringLiteral("ID")), QStringLiteral("3"));
  // A match only before the cursor is found after wrapping.
  bm = kNoBookmark;
  ds->SetRecNo(5);
  ASSERT_TRUE(db->FindNext(bm, ds, QStringLiteral("NAME"), QStringLiteral("больн")));
  EXPECT_EQ(ds->FieldText(QStringLiteral("ID")), QStringLiteral("2"));
  // The only match: the next search comes round to it again and reports nothing new.
  EXPECT_FALSE(db->FindNext(bm, ds, QStringLiteral("NAME"), QStringLiteral("больн")));
  bm = kNoBookmark;
  EXPECT_FALSE(db->FindNext(bm, ds, QStringLiteral("NAME"), QStringLiteral("нет такого")));

  // Fix / Restore keep the cursor on the same record across a refresh.
  ds->SetRecNo(3);
  TdmDBTestDoor::Fix(*db);
  TdmDBTestDoor::Browse(*db, QStringLiteral("SELECT ID, NAME FROM ITEMS ORDER BY ID"));
  EXPECT_EQ(ds->RecNo(), 1);
  TdmDBTestDoor::Restore(*db);
  EXPECT_EQ(ds->FieldText(QStringLiteral("ID")), QStringLiteral("3"));
  TdmDBTestDoor::Reset(*db);
  ds->SetRecNo(1);
  TdmDBTestDoor::Restore(*db);
  EXPECT_EQ(ds->RecNo(), 1);
}

TEST(DataModuleConnection, BadPathGivesFirebirdsText) {
  TTempHome home;
  TdmDB db;
  db.SetDatabaseName(TestDbName(TestDbFolder() + QStringLiteral("/no/such/folder/x.fdb")));
  EXPECT_FALSE(db.ConnectDB());
  EXPECT_TRUE(db.GetLastError().contains(QStringLiteral("x.fdb"))) << db.GetLastError().toStdString();
  EXPECT_FALSE(db.Connected());
}

TEST(DataModuleModel, TableModelFollowsTheDataSet) {
  TTestDb tdb;
  TdmDB& db = tdb.db();
  db.LinkData(QStringLiteral("Main"));
  TDataSetModel model(&TdmDBTestDoor::DataSet(db, QStringLiteral("Main")));
  EXPECT_EQ(model.rowCount(), 0);
  TdmDBTestDoor::Browse(db, QStringLiteral("SELECT PARAMNAME, CAST(1.5 AS DOUBLE PRECISION) AS V, DATE '2024-03-05' AS D FROM SYSPARAMS"));
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("PARAMNAME"));
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("1,5"));
  EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("05.03.2024"));
  // Chosen columns in their own order; an unknown field gives an empty column.
  model.SetColumns({QStringLiteral("d"), QStringLiteral("NOSUCH"), QStringLiteral("PARAMNAME")});
  ASSERT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("05.03.2024"));
  EXPECT_TRUE(model.data(model.index(0, 1)).toString().isEmpty());
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("PARAMNAME"));
  EXPECT_EQ(model.ColumnField(0), QStringLiteral("d"));
  EXPECT_EQ(model.ColumnOf(QStringLiteral("paramname")), 2);
  // The mapping follows a new query with other column positions.
  TdmDBTestDoor::Browse(db, QStringLiteral("SELECT DATE '2020-01-02' AS D, 'x' AS PARAMNAME FROM RDB$DATABASE"));
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("02.01.2020"));
  EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("x"));
  model.SetColumns({});
  EXPECT_EQ(model.columnCount(), 2);
}

}  // namespace
