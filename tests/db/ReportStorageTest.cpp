#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "db/DBManager.h"

#include <gtest/gtest.h>

namespace {

class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    org = db.Organizations_Add(QStringLiteral("0100010000000000"), QStringLiteral("Школа"), QString(), QString(), 2, QString(),
                               QString());
    for (int sub = 0; sub <= 3; ++sub)
      byType[sub] = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("R%1").arg(sub),
                                   QStringLiteral("Отчет для типа %1").arg(sub), QString(), 0, sub);
    noSvod = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("RNS"), QStringLiteral("Отчет без свода"), QString(), 0, 0);
    ASSERT_TRUE(TestExecute(db, false, [&] {
      TestExec(db, QStringLiteral("UPDATE REPORTS SET NOSVOD = 1 WHERE ID = :ID"), {{QStringLiteral("ID"), noSvod}});
      return true;
    }));
    set = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("$"), QStringLiteral("Годовая отчетность"));
    ASSERT_GT(set, 0);
    for (qint64 r : byType) ASSERT_EQ(db.Reports_Include(r, set), 1);
    ASSERT_EQ(db.Reports_Include(noSvod, set), 1);
  }
  QStringList Codes(TDataSource* src) {
    QStringList out;
    for (src->DataSet->First(); !src->DataSet->Eof(); src->DataSet->Next()) out << src->DataSet->FieldText(QStringLiteral("CATELCODE"));
    out.sort();
    return out;
  }
  TTestDb tdb;
  TdmDB& db = tdb.db();
  qint64 org = -1, noSvod = -1, set = -1;
  qint64 byType[4] = {-1, -1, -1, -1};
};

TEST_F(Reports, ListsBySetInstitutionTypeAndPeriod) {
  db.LinkData(QStringLiteral("Alter1"));
  const struct {
    int orgType;
    bool forSvod;
    QStringList codes;
  } cases[] = {
      {0, false, {"R0", "R1", "R2", "R3", "RNS"}}, {1, false, {"R0", "R1", "RNS"}}, {2, false, {"R0", "R2", "R3", "RNS"}},
      {3, false, {"R0", "R2", "R3", "RNS"}},       {0, true, {"R0", "R1", "R2", "R3"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Codes(Opened(db.Reports_GetFromSet(set, c.orgType, c.forSvod, NewRows()))), c.codes) << c.orgType << " " << c.forSvod;

  // Only reports with a version valid for the period.
  ASSERT_GT(db.ReportVersions_Add(byType[0], QDate(2024, 1, 1), QDate(2024, 12, 31), QStringLiteral("001")), 0);
  ASSERT_GT(db.ReportVersions_Add(byType[2], QDate(2023, 1, 1), QDate(2023, 12, 31), QStringLiteral("001")), 0);
  EXPECT_EQ(Codes(Opened(db.Reports_GetFromSetByPeriod(set, QDate(2024, 3, 1), 0, false, NewRows()))), QStringList{"R0"});
  EXPECT_EQ(Codes(Opened(db.Reports_GetFromSetByPeriod(set, QDate(2023, 3, 1), 2, false, NewRows()))), QStringList{"R2"});

  EXPECT_EQ(db.Reports_Include(byType[0], set), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Отчет уже включен в данный набор!"));
  EXPECT_EQ(db.Reports_Exclude(byType[1], set), 1);
  EXPECT_EQ(db.Reports_Exclude(byType[1], set), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Невозможно исключить отчет!"));
  EXPECT_EQ(db.ReportSets_GetNameById(set), QStringLiteral("Годовая отчетность"));
  EXPECT_EQ(db.ReportSets_GetNameById(987654), QString());
  // Sets are told apart by name: a second set with the same placeholder code is fine.
  EXPECT_GT(db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("$"), QStringLiteral("Квартальная")), 0);
  EXPECT_EQ(db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("$"), QStringLiteral("Квартальная")), -1);
  db.LinkData(QStringLiteral("Alter2"));
  EXPECT_EQ(Opened(db.ReportSets_GetAll(NewRows()))->DataSet->RecordCount(), 2);
}

TEST_F(Reports, VersionsAndTemplateNames) {
  const qint64 r = byType[0];
  const qint64 v1 = db.ReportVersions_Add(r, QDate(2023, 1, 1), QDate(2023, 12, 31), QStringLiteral("001"));
  const qint64 v2 = db.ReportVersions_Add(r, QDate(2024, 1, 1), QDate(2099, 12, 31), QStringLiteral("002"));
  ASSERT_GT(v1, 0);
  ASSERT_GT(v2, 0);
  // Overlapping or reversed periods are refused.
  EXPECT_EQ(db.ReportVersions_Add(r, QDate(2023, 6, 1), QDate(2023, 6, 30), QStringLiteral("003")), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Ошибка при добавлении версии отчета!"));
  EXPECT_EQ(db.ReportVersions_Add(r, QDate(2022, 6, 1), QDate(2022, 1, 1), QStringLiteral("003")), -1);
  EXPECT_EQ(db.ReportVersions_Mod(v1, QDate(2023, 1, 1), QDate(2024, 6, 30), QStringLiteral("001")), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Ошибка при изменении версии отчета!"));
  EXPECT_EQ(db.ReportVersions_Mod(v1, QDate(2022, 1, 1), QDate(2023, 12, 31), QStringLiteral("001")), v1);

  EXPECT_EQ(db.Reports_GetVersionByReportIdAndPeriod(r, QDate(2022, 5, 1)), QStringLiteral("001"));
  EXPECT_EQ(db.Reports_GetVersionByReportIdAndPeriod(r, QDate(2024, 5, 1)), QStringLiteral("002"));
  EXPECT_EQ(db.Reports_GetVersionByReportIdAndPeriod(r, QDate(2021, 5, 1)), QString());
  EXPECT_EQ(db.ReportVersions_GetVerByIdAndPeriod(r, QDate(2024, 5, 1)), QStringLiteral("002"));
  EXPECT_EQ(db.Template_GetFileName(r, QDate(2024, 5, 1)), QStringLiteral("R0_002.xls"));
  EXPECT_EQ(db.Template_GetFileName(r, QDate(2023, 12, 1)), QStringLiteral("R0_001.xls"));
  EXPECT_EQ(db.Template_GetFileName(r, QDate(2000, 1, 1)), QString());

  // Compatibility of stored data between versions: every change in between must be of kind "M".
  EXPECT_TRUE(db.Reports_VersionsEqual(r, QStringLiteral("001"), QStringLiteral("001")));
  ASSERT_TRUE(TestExecute(db, false, [&] {
    TestExec(db, QStringLiteral("UPDATE REPORTVERSIONS SET CHGTYPE = 'M' WHERE ID = :ID"), {{QStringLiteral("ID"), v2}});
    return true;
  }));
  EXPECT_TRUE(db.Reports_VersionsEqual(r, QStringLiteral("001"), QStringLiteral("002")));
  ASSERT_TRUE(TestExecute(db, false, [&] {
    TestExec(db, QStringLiteral("UPDATE REPORTVERSIONS SET CHGTYPE = 'S' WHERE ID = :ID"), {{QStringLiteral("ID"), v2}});
    return true;
  }));
  EXPECT_FALSE(db.Reports_VersionsEqual(r, QStringLiteral("001"), QStringLiteral("002")));

  db.LinkData(QStringLiteral("Alter1"));
  EXPECT_EQ(Opened(db.Reports_GetVersionsByReportId(r, NewRows()))->DataSet->RecordCount(), 2);
  EXPECT_EQ(db.ReportVersions_Rem(v1), v1);
  EXPECT_EQ(db.ReportVersions_Rem(v1), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Ошибка при удалении версии отчета!"));
}

TEST_F(Reports, FieldDefinitions) {
  const qint64 m = db.FormMeta_Syn(byType[0], QStringLiteral("UF1_010"), QStringLiteral("Строка 010"), 2);
  ASSERT_GT(m, 0);
  EXPECT_EQ(db.FormMeta_Syn(byType[0], QStringLiteral("UF1_010"), QStringLiteral("Строка 010 (новое имя)"), 1), m);
  QString code, name;
  int type = -5;
  EXPECT_EQ(db.FormMeta_GetById(m, &code, &name, &type), 1);
  EXPECT_EQ(code, QStringLiteral("UF1_010"));
  EXPECT_EQ(name, QStringLiteral("Строка 010 (новое имя)"));
  EXPECT_EQ(type, 1);
  EXPECT_EQ(db.FormMeta_GetById(987654, &code, &name, &type), -1);
  EXPECT_TRUE(code.isEmpty());
  EXPECT_EQ(type, 0);
  EXPECT_EQ(db.FormMeta_Syn(987654, QStringLiteral("X"), QStringLiteral("x"), 0), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Ошибка синхронизации метаданных!"));

  // Scratch cells: without "full" only the stored fields count.
  EXPECT_GT(db.TempFormMeta_Syn(byType[0], QStringLiteral("UF1_010"), QStringLiteral("n"), 2, 15, 4, false), 0);
  EXPECT_EQ(db.TempFormMeta_Syn(byType[0], QStringLiteral("AF1_020"), QStringLiteral("n"), 2, 16, 4, false), 0);
  EXPECT_GT(db.TempFormMeta_Syn(byType[0], QStringLiteral("AF1_020"), QStringLiteral("n"), 2, 16, 4, true), 0);
  EXPECT_TRUE(db.TempFormMeta_Exist(byType[0]));
  EXPECT_FALSE(db.TempFormMeta_Exist(byType[1]));
  EXPECT_TRUE(db.TempFormStrs_Syn(byType[0], 15, QStringLiteral("010"), QStringLiteral("Доходы"), QString()));
  EXPECT_TRUE(db.TempFormStrs_Syn(byType[0], 15, QStringLiteral("010"), QStringLiteral("Доходы, всего"), QStringLiteral("x")));
  db.LinkData(QStringLiteral("Alter1"));
  TIBDataSet* ds = Opened(db.Catalog_GetAll(QStringLiteral("TEMPFORMSTRS"), QStringLiteral("ID_REPORT, NUM_STR"),
                                     QStringLiteral("ID_REPORT = ") + QString::number(byType[0]), NewRows()))->DataSet;
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldText(QStringLiteral("NAME_STR")), QStringLiteral("Доходы, всего"));
  EXPECT_TRUE(db.TempFormMetaStrs_Clear());
  EXPECT_FALSE(db.TempFormMeta_Exist(byType[0]));
}

TEST_F(Reports, HeaderLifeCycle) {
  const QDate march(2024, 3, 1);
  const qint64 r = byType[2];
  const qint64 h = db.FormHeaders_Syn(org, r, march, 4, 2);
  ASSERT_GT(h, 0);
  EXPECT_EQ(db.FormHeaders_Syn(org, r, march, 4, 2), h);  // idempotent
  EXPECT_NE(db.FormHeaders_Syn(org, r, march, 5, 2), h);  // another financing type, another header
  EXPECT_EQ(db.FormHeaders_Get(org, r, march, 4, 2), h);
  EXPECT_TRUE(db.FormHeaders_Exist(org, r, march, 4, 2));
  EXPECT_FALSE(db.FormHeaders_Exist(org, r, march, 4, 3));
  EXPECT_EQ(db.FormHeaders_Get(org, r, march, 4, 3), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Ошибка получения заголовков!"));
  EXPECT_EQ(db.FormHeaders_Syn(987654, r, march, 4, 2), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Ошибка синхронизации заголовков!"));

  // Not accepted: no date at all, never a zero that looks like a date.
  EXPECT_FALSE(db.FormHeaders_GetDateAccept(org, march).isValid());
  const QDateTime created(march.addDays(20), QTime(10, 30));
  EXPECT_EQ(db.FormHeaders_SetDates(h, created, QDateTime(), QDateTime()), h);
  EXPECT_EQ(db.FormHeaders_SetDates(h, QDateTime(), QDateTime(), QDateTime()), h);  // changes nothing
  EXPECT_EQ(db.FormHeaders_GetDateCreateByOrgIdAndPeriod(org, march), created);
  const QDateTime accepted(march.addMonths(1), QTime(9, 0));
  EXPECT_TRUE(db.FormHeaders_SetDateAccept(org, march, accepted));
  EXPECT_EQ(db.FormHeaders_GetDateAccept(org, march), accepted);
  EXPECT_EQ(db.FormHeaders_GetDateCreateByOrgIdAndPeriod(org, march), created);  // kept
  EXPECT_EQ(db.FormHeaders_ReverseAccept(h, QDateTime()), h);
  EXPECT_EQ(db.FormHeaders_GetDateAccept(org, march), accepted);  // the other header is still accepted
  EXPECT_TRUE(db.FormHeaders_SetDateAccept(org, march, QDateTime()));
  EXPECT_FALSE(db.FormHeaders_GetDateAccept(org, march).isValid());
  EXPECT_EQ(db.FormHeaders_SetDates(987654, created, created, created), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Ошибка установки дат заголовков!"));

  db.FormHeaders_Syn(org, r, march, 4, 0);
  EXPECT_EQ(db.FormHeaders_OrgTypes(org, march), QStringLiteral("02"));
  EXPECT_EQ(db.FormHeaders_OrgTypes(org, march.addMonths(1)), QString());

  db.LinkData(QStringLiteral("Main"));
  EXPECT_EQ(Opened(db.FormHeaders_GetFinOrgType(org, r, march, NewRows()))->DataSet->RecordCount(), 3);
  TIBDataSet* byPeriod = Opened(db.FormHeaders_GetByPeriod(march, NewRows()))->DataSet;
  ASSERT_EQ(byPeriod->RecordCount(), 1);
  EXPECT_EQ(byPeriod->FieldText(QStringLiteral("ORGCODE")), QStringLiteral("0100010000000000"));
  TIBDataSet* all = Opened(db.FormHeaders_GetAll(QStringLiteral("FINCODE = '4'"), NewRows()))->DataSet;
  QStringList types;
  for (all->First(); !all->Eof(); all->Next()) types << all->FieldText(QStringLiteral("ORGTYPESTR"));
  types.sort();
  EXPECT_EQ(types, (QStringList{"-", "Бюджетное"}));
  TIBDataSet* byOrg = Opened(db.FormHeaders_GetByOrg(org, {r, byType[0]}, QStringLiteral("H.ORGTYPE = 2"), NewRows()))->DataSet;
  EXPECT_EQ(byOrg->RecordCount(), 2);
  EXPECT_EQ(byOrg->FieldText(QStringLiteral("ORGTYPESTR")), QStringLiteral("Бюджетное"));

  EXPECT_TRUE(db.FormHeaders_Upd(h, org, r, march.addMonths(1), 4, 2));
  EXPECT_EQ(db.FormHeaders_Get(org, r, march.addMonths(1), 4, 2), h);
  EXPECT_EQ(db.FormHeaders_Rem(h), h);
  EXPECT_EQ(db.FormHeaders_Rem(h), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Невозможно удалить заголовок отчета!"));
  EXPECT_EQ(db.FormHeaders_RemByOrgIdAndPeriod(org, march), 2);
  EXPECT_FALSE(db.FormHeaders_Exist(org, r, march, 5, 2));
  db.FormHeaders_Syn(org, r, march, 1, 1);
  db.FormHeaders_Syn(org, r, march, 2, 2);
  EXPECT_TRUE(db.FormHeaders_RemByOrgRepPeriod(org, r, march));
  EXPECT_EQ(db.FormHeaders_OrgTypes(org, march), QString());
}

TEST_F(Reports, HeadersOfEarlierPeriods) {
  const qint64 r = byType[0];
  const qint64 feb = db.FormHeaders_Syn(org, r, QDate(2024, 2, 1), 4, 0);
  const qint64 may = db.FormHeaders_Syn(org, r, QDate(2024, 5, 1), 4, 0);
  const qint64 oct23 = db.FormHeaders_Syn(org, r, QDate(2023, 10, 1), 4, 0);
  const qint64 dec23 = db.FormHeaders_Syn(org, r, QDate(2023, 12, 1), 4, 0);
  QDateTime rp;
  const struct {
    QDate period;
    int type;
    qint64 id;
    QDateTime rPeriod;
  } cases[] = {
      {QDate(2024, 6, 1), 1, feb, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999))},
      {QDate(2024, 1, 1), 1, -1, QDateTime(QDate(2024, 1, 1), QTime(0, 0))},
      {QDate(2024, 6, 1), 2, dec23, QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999))},
      {QDate(2023, 6, 1), 2, -1, QDateTime(QDate(2022, 12, 31), QTime(23, 59, 59, 999))},
      {QDate(2024, 5, 1), 0, may, QDateTime(QDate(2024, 5, 1), QTime(0, 0))},
      {QDate(2024, 4, 1), 0, -1, QDateTime(QDate(2024, 4, 1), QTime(0, 0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period.toString(Qt::ISODate).toStdString() + " type " + std::to_string(c.type));
    EXPECT_EQ(db.FormHeaders_GetWithPeriodType(org, r, c.period, c.type, 4, 0, &rp), c.id);
    EXPECT_EQ(rp, c.rPeriod);
  }
  Q_UNUSED(oct23);
}

}  // namespace
