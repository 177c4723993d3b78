// The demo writer on the sample configuration: a filler's values and records
// go into a report as typed values, computed cells and totals follow, and a
// value the report does not take leaves nothing stored.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "app/SampleData.h"
#include "app/demo/DemoWriter.h"
#include "core/Session.h"
#include "db/DBManager.h"

#include <gtest/gtest.h>

namespace {

class DemoWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(SeedSampleData(&ids, &error)) << error.toStdString();
    context.TemplatesDir = qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/");
    context.ReportSetId = ids.ReportSet;
    plan.Def.Id = ids.Report737;
    plan.Def.Code = QStringLiteral("0503737");
    debts.Def.Id = ids.Report169;
    debts.Def.Code = QStringLiteral("0503169");
    fill.OrgCode = QStringLiteral("0100010001000000");
    fill.OrgType = 2;
    fill.Period = QDate(2024, 9, 1);
  }
  // Stored single values of the school's report: code -> number.
  QMap<QString, double> Values(qint64 report, int fin) {
    QMap<QString, double> out;
    const fb::TRowSet rows = TestExec(db, 
        QStringLiteral("SELECT M.METACODE, D.VALUEFLT FROM FORMDATA D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA JOIN FORMHEADERS H "
                       "ON H.ID = D.ID_FORMHEADER WHERE H.ID_ORGANIZATION = :ORG AND H.ID_REPORT = :REPORT AND H.ID_FIN = :FIN"),
        {{QStringLiteral("ORG"), ids.School}, {QStringLiteral("REPORT"), report}, {QStringLiteral("FIN"), fin}});
    for (const auto& r : rows.Rows) out.insert(r[0].toString().trimmed(), r[1].toDouble());
    return out;
  }
  int Records(qint64 report) {
    return TestExec(db, QStringLiteral("SELECT COUNT(*) FROM FORMDATAMR D JOIN FORMHEADERS H ON H.ID = D.ID_FORMHEADER WHERE "
                                  "H.ID_ORGANIZATION = :ORG AND H.ID_REPORT = :REPORT"),
                   {{QStringLiteral("ORG"), ids.School}, {QStringLiteral("REPORT"), report}})
        .Rows[0][0]
        .toInt();
  }
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TSampleIds ids;
  TWorkContext context;
  TDemoForm plan, debts;
  TDemoFillContext fill;
};

TEST_F(DemoWriter, SingleValuesAreTypedAndComputedCellsFollow) {
  TDemoWriter writer(context);
  EXPECT_EQ(writer.Sheets(plan, ids.School, fill.Period).size(), 5);
  fill.SheetIndex = 1;  // financing type 4
  TDemoValues v;
  v.Fields = {{QStringLiteral("UF_3005"), 1000.5}, {QStringLiteral("UF_4005"), 2000.0}, {QStringLiteral("UF_21004"), 900.0},
              {QStringLiteral("UF_21005"), 850.25}};
  ASSERT_TRUE(writer.Write(plan, ids.School, fill, v)) << writer.GetLastError().toStdString();
  const QMap<QString, double> stored = Values(ids.Report737, 4);
  EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("UF_3005")), 1000.5);
  EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("UF_21005")), 850.25);
  EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("AF_1005")), 3000.5);   // revenues total, column 5
  EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("AF_21009")), 850.25);  // executed = the ways of execution
  EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("AF_21010")), 49.75);   // not executed = plan - executed
}

TEST_F(DemoWriter, RecordsAreTypedIntoTheirGroupWithTotals) {
  TDemoWriter writer(context);
  TDemoValues v;
  for (const auto& [account, start, increase, decrease] :
       {std::tuple{"120521000", 100.0, 50.0, 30.0}, std::tuple{"120541000", 10.0, 5.0, 0.0}}) {
    TDemoRecord r;
    r.Values = {{FLD_ACCD, QString::fromLatin1(account)}, {FLD_KOSGU, QStringLiteral("130")}, {FLD_SUM1, start},
                {FLD_SUM3, increase}, {FLD_SUM4, decrease}};
    v.Records << r;
  }
  ASSERT_TRUE(writer.Write(debts, ids.School, fill, v)) << writer.GetLastError().toStdString();
  // Both records are stored, each with its computed end-of-period amount.
  const fb::TRowSet rows = TestExec(db, QStringLiteral("SELECT A.CATELCODE, D.SUM5 FROM FORMDATAMR D JOIN ACCOUNT A ON A.ID = D.ID_ACCD "
                                                  "ORDER BY 1"));
  ASSERT_EQ(rows.Rows.size(), 2u);
  EXPECT_EQ(rows.Rows[0][0].toString().trimmed(), QStringLiteral("020521000"));
  EXPECT_DOUBLE_EQ(rows.Rows[0][1].toDouble(), 120.0);
  EXPECT_DOUBLE_EQ(rows.Rows[1][1].toDouble(), 15.0);
}

TEST_F(DemoWriter, RefusedValuesStoreNothing) {
  TDemoWriter writer(context);
  struct TCase {
    const char* what;
    TDemoForm* form;
    TDemoValues values;
    const char* error;
  };
  TDemoRecord unknownAccount;
  unknownAccount.Values = {{FLD_ACCD, QStringLiteral("199999000")}, {FLD_SUM1, 10.0}};
  TDemoRecord noSuchCell;
  noSuchCell.Values = {{FLD_KVR, QStringLiteral("244")}};
  TDemoRecord letters;
  letters.Values = {{FLD_ACCD, QStringLiteral("120521000")}, {FLD_SUM1, QStringLiteral("7A")}};
  const TCase cases[] = {
      {"amount with letters", &plan, {{{QStringLiteral("UF_3005"), 5.0}, {QStringLiteral("UF_4005"), QStringLiteral("7A")}}, {}}, "7A"},
      {"unknown field", &plan, {{{QStringLiteral("UF_99999"), 5.0}}, {}}, "UF_99999"},
      {"unknown account", &debts, {{}, {unknownAccount}}, "такого кода нет в справочнике"},
      {"no cell for the attribute", &debts, {{}, {noSuchCell}}, "нет ячейки"},
      {"record amount with letters", &debts, {{}, {letters}}, "7A"},
  };
  fill.SheetIndex = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(writer.Write(*c.form, ids.School, fill, c.values));
    EXPECT_TRUE(writer.GetLastError().contains(QString::fromUtf8(c.error))) << writer.GetLastError().toStdString();
  }
  EXPECT_TRUE(Values(ids.Report737, 4).isEmpty());
  EXPECT_EQ(Records(ids.Report169), 0);
  EXPECT_EQ(TestExec(db, QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS")).Rows[0][0].toInt(), 0);
}

TEST_F(DemoWriter, AReportOutsideTheInstitutionsSetIsRefused) {
  TDemoWriter writer(context);
  TDemoForm other;
  other.Def.Id = 999999;
  other.Def.Code = QStringLiteral("0000000");
  EXPECT_FALSE(writer.Write(other, ids.School, fill, {}));
  EXPECT_TRUE(writer.GetLastError().contains(QStringLiteral("не входит в набор"))) << writer.GetLastError().toStdString();
}

}  // namespace
