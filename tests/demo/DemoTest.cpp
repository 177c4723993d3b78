// The demo configuration: the reporting periods, the installer of the report
// configuration, the demo built on two small forms (the test templates and
// their field codes), and rdxctl demo create run as a user runs it.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"

#include "app/demo/Demo.h"
#include "app/demo/DemoCatalogs.h"
#include "app/demo/DemoConfig.h"
#include "app/demo/DemoFormsUpdate.h"
#include "app/demo/DemoTree.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "exchange/ImportControl.h"
#include "util/Passwords.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

// Ids of the two test forms: plain numbers that no form-specific behaviour of
// the program is keyed on.
constexpr qint64 kPlanId = 701;   // the test template 0503737: single values, sheets per financing type
constexpr qint64 kDebtsId = 702;  // the test template 0503169: records of receivables

// What the fillers were asked: institution, period and the deliberate-error flag.
struct TAsked {
  QString OrgCode;
  QDate Period;
  bool DeliberateError;
};
QList<TAsked>& Asked() {
  static QList<TAsked> list;
  return list;
}

TFormDef Def(qint64 id, const char* code, const char* name, int type, int subType) {
  TFormDef d;
  d.Id = id;
  d.Code = QLatin1String(code);
  d.Name = QString::fromUtf8(name);
  d.Type = type;
  d.OrgSubType = subType;
  d.Versions = {{QStringLiteral("001"), QDate(2020, 1, 1), QDate(2099, 12, 31), QStringLiteral("M")}};
  return d;
}

// Plan execution of budget-funded and autonomous institutions, on the sheets
// of the state assignment and of own income; the deliberate error pays staff
// above the plan.
TDemoForm PlanForm() {
  TDemoForm f;
  f.Def = Def(kPlanId, "0503737", "Отчет об исполнении учреждением плана его финансово-хозяйственной деятельности", 0, 2);
  TFormCheck staff;
  staff.ReportL = kPlanId;
  staff.FinL = 4;
  staff.ExprL = QStringLiteral("UF_21005+UF_21006+UF_21007+UF_21008");
  staff.TextL = QStringLiteral("Выплаты персоналу, исполнено");
  staff.Cond = QStringLiteral("<=");
  staff.FinR = 4;
  staff.ExprR = QStringLiteral("UF_21004");
  staff.TextR = QStringLiteral("Выплаты персоналу, утверждено");
  f.Checks << staff;
  // One compound ratio over the two financing types.
  for (int fin : {4, 2}) {
    TFormCheck c = staff;
    c.Group = 1;
    c.FinL = c.FinR = fin;
    f.Checks << c;
  }
  TFormCheck annualOnly = staff;
  annualOnly.Quarterly = false;
  f.Checks << annualOnly;
  f.Fill = [](const TDemoFillContext& c, TDemoValues* v) {
    Asked().append({c.OrgCode, c.Period, c.DeliberateError});
    if (c.OrgType != 2 && c.OrgType != 3) return false;
    if (c.FinCode != QLatin1String("4") && c.FinCode != QLatin1String("2")) return false;
    const double plan = 1000000 * c.Scale * (c.FinCode == QLatin1String("4") ? 1 : 0.2);
    v->Fields[QStringLiteral("UF_21004")] = plan;
    v->Fields[QStringLiteral("UF_21005")] = c.DeliberateError ? plan * 1.1 : plan * 0.7;
    v->Fields[QStringLiteral("UF_3004")] = plan * 0.1;
    v->Fields[QStringLiteral("UF_3005")] = plan * 0.05;
    return true;
  };
  return f;
}

// Receivables of every institution and body, with a catalog element of its own.
TDemoForm DebtsForm() {
  TDemoForm f;
  f.Def = Def(kDebtsId, "0503169", "Сведения по дебиторской и кредиторской задолженности", 1, 0);
  f.Def.SelectCols = QStringLiteral("FLD_FIN,FLD_ACCD,FLD_KOSGU,FLD_SUM1,FLD_SUM2,FLD_SUM3,FLD_SUM4,FLD_SUM5,FLD_SUM6,"
                                    "FLD_SUM7,FLD_SUM8,FLD_SUM9,FLD_SUM10,FLD_CODESTR,FLD_NUMGROUP,FLD_NUMSTR");
  f.Def.GroupByCols = QStringLiteral("FLD_FIN,FLD_ACCD,FLD_KOSGU,FLD_NUMGROUP");
  TFormCheck end;
  end.ReportL = kDebtsId;
  end.FinL = 1;
  end.ExprL = QStringLiteral("$sch0_5");
  end.TextL = QStringLiteral("Задолженность на конец периода");
  end.Cond = QStringLiteral("=");
  end.ReportR = kDebtsId;
  end.FinR = 1;
  end.ExprR = QStringLiteral("$sch0_1+$sch0_3-$sch0_4");
  end.TextR = QStringLiteral("На начало года + увеличение - уменьшение");
  f.Checks << end;
  f.Elements << TDemoElement{QStringLiteral("CREASON"), QStringLiteral("01"), QStringLiteral("Нарушение сроков оплаты"), 1, -1, 2019};
  // An element the common catalogs have already: installed once.
  f.Elements << TDemoElement{QStringLiteral("KOSGU"), QStringLiteral("131"), QStringLiteral("Доходы от оказания платных услуг (работ)"), 0, -1, -1};
  f.Combinations << TDemoCombination{QStringLiteral("205"), QStringLiteral("31"), QStringLiteral("000"),
                                     QStringLiteral("Расчеты по доходам от оказания платных работ, услуг"), 0};
  f.Combinations << f.Combinations.first();
  f.Fill = [](const TDemoFillContext& c, TDemoValues* v) {
    Asked().append({c.OrgCode, c.Period, c.DeliberateError});
    TDemoRecord r;
    r.Values[FLD_ACCD] = QStringLiteral("120531000");
    r.Values[FLD_KOSGU] = QStringLiteral("131");
    r.Values[FLD_SUM1] = 10000 * c.Scale;
    r.Values[FLD_SUM3] = 4000 * c.Scale;
    r.Values[FLD_SUM4] = 2500 * c.Scale;
    v->Records << r;
    return true;
  };
  return f;
}

QList<TDemoForm> TestForms() { return {PlanForm(), DebtsForm()}; }

qint64 Count(TdmDB& db, const QString& sql, const fb::TParams& params = {}) {
  return TestExecute(db, qint64(-1), [&] { return TestExec(db, sql, params).Rows.value(0).value(0).toLongLong(); });
}

// ---------------------------------------------------------------------------

TEST(DemoPeriods, TheLastTwoCompletedQuartersBeforeTheDay) {
  struct TCase {
    QDate today, current, previous;
  };
  const TCase cases[] = {
      {QDate(2026, 12, 13), QDate(2026, 9, 1), QDate(2026, 6, 1)},
      {QDate(2026, 1, 15), QDate(2025, 12, 1), QDate(2025, 9, 1)},
      {QDate(2026, 3, 31), QDate(2025, 12, 1), QDate(2025, 9, 1)},
      {QDate(2026, 4, 1), QDate(2026, 3, 1), QDate(2025, 12, 1)},
      {QDate(2026, 6, 30), QDate(2026, 3, 1), QDate(2025, 12, 1)},
      {QDate(2026, 7, 1), QDate(2026, 6, 1), QDate(2026, 3, 1)},
      {QDate(2026, 9, 30), QDate(2026, 6, 1), QDate(2026, 3, 1)},
      {QDate(2026, 10, 1), QDate(2026, 9, 1), QDate(2026, 6, 1)},
      {QDate(2026, 12, 31), QDate(2026, 9, 1), QDate(2026, 6, 1)},
  };
  for (const TCase& c : cases) {
    const QPair<QDate, QDate> p = DemoPeriods(c.today);
    EXPECT_EQ(p.first, c.current) << c.today.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(p.second, c.previous) << c.today.toString(Qt::ISODate).toStdString();
  }
}

TEST(DemoCatalogs, EveryCodeAnInstitutionIsGivenIsInTheCatalogInBothForms) {
  QSet<QString> kbk;
  QHash<QString, int> types;
  for (const TDemoElement& e : DemoCommonElements())
    if (e.Catalog == QLatin1String("KBK")) {
      EXPECT_EQ(e.Code.size(), 20) << e.Code.toStdString();
      EXPECT_FALSE(kbk.contains(e.Code)) << "twice: " << e.Code.toStdString();
      kbk.insert(e.Code);
      types.insert(e.Code, e.Type);
    }
  EXPECT_GE(kbk.size(), 200);
  for (const TDemoOrg& org : DemoOrganizations())
    for (int type : {0, 1, 2}) {
      const QStringList codes = DemoKbkCodes(org.Code, type);
      EXPECT_FALSE(codes.isEmpty()) << org.Code.toStdString() << " type " << type;
      EXPECT_EQ(codes, DemoKbkCodes(org.Code, type));
      for (const QString& code : codes) {
        EXPECT_TRUE(code.startsWith(org.Grbs)) << code.toStdString();
        EXPECT_EQ(types.value(code, -1), type) << code.toStdString();
        // An account cell carries the code without its chief administrator and is read back with "710".
        EXPECT_TRUE(kbk.contains(QStringLiteral("710") + code.mid(3))) << code.toStdString();
      }
    }
  EXPECT_TRUE(DemoKbkCodes(QStringLiteral("9999000000000000"), 1).isEmpty());
}

// ---------------------------------------------------------------------------

class FormsInstaller : public ::testing::Test {
 protected:
  TTempHome home;
  TTestDb tdb;
  TdmDB& db = tdb.db();
};

TEST_F(FormsInstaller, ReportsKeepTheirIdsAndLaterReportsComeAfterThem) {
  TFormsInstallResult r;
  QString error;
  ASSERT_TRUE(InstallForms(db, TestForms(), &r, &error)) << error.toStdString();
  EXPECT_EQ(r.Reports, 2);
  EXPECT_EQ(db.Catalog_GetIdByCode(QStringLiteral("REPORTS"), QStringLiteral("0503737")), kPlanId);
  EXPECT_EQ(db.Catalog_GetIdByCode(QStringLiteral("REPORTS"), QStringLiteral("0503169")), kDebtsId);
  EXPECT_EQ(db.Reports_GetVersionByReportIdAndPeriod(kDebtsId, QDate(2026, 9, 1)), QStringLiteral("001"));
  EXPECT_TRUE(db.Reports_VersionsEqual(kDebtsId, QStringLiteral("000"), QStringLiteral("001")));
  EXPECT_EQ(TestExecute(db, QString(), [&] { return TestExec(db, QStringLiteral("SELECT GROUPBYCOLS FROM REPORTS WHERE ID = 702")).Rows[0][0].toString(); }),
            QStringLiteral("FLD_FIN,FLD_ACCD,FLD_KOSGU,FLD_NUMGROUP"));
  // A report added through the catalog afterwards.
  const qint64 later = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503000"), QStringLiteral("Новый отчет"), QString(), 0, 0);
  EXPECT_GT(later, kDebtsId);

  // Both report sets with their members; the annual-only ratio only in the annual check set.
  ASSERT_GT(r.QuarterlySetId, 0);
  ASSERT_GT(r.AnnualSetId, 0);
  EXPECT_EQ(db.ReportSets_GetNameById(r.QuarterlySetId), kQuarterlySetName);
  EXPECT_EQ(db.ReportSets_GetNameById(r.AnnualSetId), kAnnualSetName);
  for (qint64 set : {r.QuarterlySetId, r.AnnualSetId})
    EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM REPORTRELATIONS WHERE ID_REPORTSET = :S"), {{QStringLiteral("S"), set}}), 2);
  const QString checksOfSet = QStringLiteral(
      "SELECT COUNT(*) FROM CHECKS C JOIN CHECKRELATIONS R ON R.ID_CHECKSET = C.ID_CHECKSET WHERE R.ID_REPORTSET = :S");
  EXPECT_EQ(Count(db, checksOfSet, {{QStringLiteral("S"), r.QuarterlySetId}}), 4);
  EXPECT_EQ(Count(db, checksOfSet, {{QStringLiteral("S"), r.AnnualSetId}}), 5);
  // The financial body's own sets have the same forms here (no form is the body's only) and their ratios.
  EXPECT_EQ(db.ReportSets_GetNameById(r.BodyQuarterlySetId), kBodyQuarterlySetName);
  EXPECT_EQ(db.ReportSets_GetNameById(r.BodyAnnualSetId), kBodyAnnualSetName);
  EXPECT_EQ(Count(db, checksOfSet, {{QStringLiteral("S"), r.BodyQuarterlySetId}}), 4);
  EXPECT_EQ(Count(db, checksOfSet, {{QStringLiteral("S"), r.BodyAnnualSetId}}), 5);
  EXPECT_EQ(r.Checks, 18);
  EXPECT_GT(db.CheckSets_GetIdByReportSetAndPeriod(r.QuarterlySetId, QDate(2026, 9, 1)), 0);
  // The compound ratio: both members carry the id of the first one, in each check set.
  const fb::TRowSet groups = TestExecute(db, fb::TRowSet(), [&] {
    return TestExec(db, QStringLiteral("SELECT MIN(ID), MIN(NUM_GROUP), MAX(NUM_GROUP), COUNT(*) FROM CHECKS WHERE NUM_GROUP IS NOT NULL "
                                  "GROUP BY ID_CHECKSET"));
  });
  ASSERT_EQ(groups.Rows.size(), 4);
  for (const auto& g : groups.Rows) {
    EXPECT_EQ(g[0].toLongLong(), g[1].toLongLong());
    EXPECT_EQ(g[1].toLongLong(), g[2].toLongLong());
    EXPECT_EQ(g[3].toInt(), 2);
  }

  // Catalogs: the common ones, the forms' own elements once, the combination once.
  EXPECT_GT(db.Catalog_GetIdByCode(QStringLiteral("DEALTYPES"), QStringLiteral("0")), 0);
  EXPECT_GT(db.Account_GetIdByCodeAndYear(QStringLiteral("040160000"), 2026), 0);
  EXPECT_GT(db.Kbk_GetIdByCodeLike(DemoKbkCodes(QStringLiteral("4600000200010000"), 1).first().mid(3)), 0);
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM CREASON WHERE CATELCODE = '01'")), 1);
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM KOSGU WHERE CATELCODE = '131'")), 1);
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM COMBINATIONS")), 1);
  EXPECT_EQ(r.Combinations, 1);
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM ACCOUNT WHERE CATELSUBTYPE = 0 AND YEARZ = 2019")),
            Count(db, QStringLiteral("SELECT COUNT(*) FROM ACCOUNT WHERE CHAR_LENGTH(CATELCODE) = 9")));
}

// A form of the financial body only is in the body's sets and their check sets, not in the others.
TEST_F(FormsInstaller, AFormOfTheFinancialBodyOnlyIsInItsSetsAlone) {
  QList<TDemoForm> forms = TestForms();
  forms[1].Def.FinancialBodyOnly = true;
  for (const TFormCheck& c : forms[1].Checks) ASSERT_EQ(c.ReportL, kDebtsId);
  TFormsInstallResult r;
  QString error;
  ASSERT_TRUE(InstallForms(db, forms, &r, &error)) << error.toStdString();
  const QString members = QStringLiteral("SELECT COUNT(*) FROM REPORTRELATIONS WHERE ID_REPORTSET = :S AND ID_REPORT = :R");
  const QString checks = QStringLiteral(
      "SELECT COUNT(*) FROM CHECKS C JOIN CHECKRELATIONS R ON R.ID_CHECKSET = C.ID_CHECKSET WHERE R.ID_REPORTSET = :S "
      "AND C.ID_REPORT_L = :R");
  for (qint64 set : {r.QuarterlySetId, r.AnnualSetId}) {
    EXPECT_EQ(Count(db, members, {{QStringLiteral("S"), set}, {QStringLiteral("R"), kDebtsId}}), 0);
    EXPECT_EQ(Count(db, members, {{QStringLiteral("S"), set}, {QStringLiteral("R"), kPlanId}}), 1);
    EXPECT_EQ(Count(db, checks, {{QStringLiteral("S"), set}, {QStringLiteral("R"), kDebtsId}}), 0);
  }
  for (qint64 set : {r.BodyQuarterlySetId, r.BodyAnnualSetId}) {
    EXPECT_EQ(Count(db, members, {{QStringLiteral("S"), set}, {QStringLiteral("R"), kDebtsId}}), 1);
    EXPECT_EQ(Count(db, members, {{QStringLiteral("S"), set}, {QStringLiteral("R"), kPlanId}}), 1);
  }
  if (!forms[1].Checks.isEmpty())
    EXPECT_GT(Count(db, checks, {{QStringLiteral("S"), r.BodyQuarterlySetId}, {QStringLiteral("R"), kDebtsId}}), 0);
  // The filed forms of a period follow the same sets.
  EXPECT_EQ(FormsOfPeriod(forms, QDate(2026, 9, 1)).size(), 1);
  EXPECT_EQ(FormsOfPeriod(forms, QDate(2026, 9, 1), true).size(), 2);
}

// A database made by an earlier installation of the managers' forms: one
// version each, 0503127 consolidated without row names, no sets of the
// financial body, the ratio of graph 10 an equality; a 0503387 stored for March
// 2026. The update brings it up to date without touching the stored report.
TEST_F(FormsInstaller, AnUpdateBringsAnEarlierInstallationUpToDateAndKeepsStoredReports) {
  QList<TDemoForm> earlier = ManagerForms();
  for (TDemoForm& f : earlier) {
    f.Def.Versions = {{QStringLiteral("001"), QDate(2020, 1, 1), QDate(2099, 12, 31), QString()}};
    f.Def.FinancialBodyOnly = false;
    f.Def.GroupByCols.replace(QStringLiteral(",FLD_STR1"), QString());
    for (TFormCheck& c : f.Checks)
      if (c.ExprL == QLatin1String("$grp2_7")) c.Cond = QStringLiteral("=");
  }
  TFormsInstallResult installed;
  QString error;
  ASSERT_TRUE(InstallForms(db, earlier, &installed, &error)) << error.toStdString();
  const QString setIds = QStringLiteral("(%1, %2)").arg(installed.BodyQuarterlySetId).arg(installed.BodyAnnualSetId);
  ASSERT_TRUE(TestExecute(db, false, [&] {
    TestExec(db, QStringLiteral("DELETE FROM CHECKS WHERE ID_CHECKSET IN (SELECT ID_CHECKSET FROM CHECKRELATIONS WHERE ID_REPORTSET IN ") + setIds + ")");
    TestExec(db, QStringLiteral("DELETE FROM CHECKRELATIONS WHERE ID_REPORTSET IN ") + setIds);
    TestExec(db, QStringLiteral("DELETE FROM REPORTRELATIONS WHERE ID_REPORTSET IN ") + setIds);
    TestExec(db, QStringLiteral("DELETE FROM REPORTSETS WHERE ID IN ") + setIds);
    return true;
  })) << db.GetLastError().toStdString();
  const qint64 org = db.Organizations_Add(QStringLiteral("4600000000000000"), QStringLiteral("Финансовое управление"),
                                         QStringLiteral("Финансовое управление"), QStringLiteral("4612001015"), 0, QString(), QString());
  ASSERT_GT(org, 0);
  const qint64 fin = db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("1"));
  const qint64 stored = db.FormHeaders_Syn(org, 54, QDate(2026, 3, 1), fin, 1);
  ASSERT_GT(stored, 0) << db.GetLastError().toStdString();
  const QString headers = QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS");
  const qint64 headersBefore = Count(db, headers);

  TFormsUpdateResult r;
  ASSERT_TRUE(UpdateForms(db, ManagerForms(), &r, &error)) << error.toStdString();
  EXPECT_EQ(r.ReportsAdded, 0);
  EXPECT_EQ(r.ReportsChanged, 1);  // 0503127: its rows are consolidated by name too
  EXPECT_EQ(r.VersionsAdded, 4);
  EXPECT_EQ(r.VersionsMoved, QStringList{QStringLiteral("0503387 002 с 01.04.2026")});
  EXPECT_EQ(r.SetsAdded, 2);
  EXPECT_GE(r.ChecksChanged, 1);
  EXPECT_GT(r.ChecksAdded, 0);
  EXPECT_EQ(TestExecute(db, QString(), [&] { return TestExec(db, QStringLiteral("SELECT GROUPBYCOLS FROM REPORTS WHERE ID = 58")).Rows[0][0].toString(); }),
            ManagerForms()[0].Def.GroupByCols);
  // The stored report keeps the version it was made with; the new layout follows it.
  EXPECT_EQ(db.Reports_GetVersionByReportIdAndPeriod(54, QDate(2026, 3, 1)), QStringLiteral("001"));
  EXPECT_EQ(db.Reports_GetVersionByReportIdAndPeriod(54, QDate(2026, 6, 1)), QStringLiteral("002"));
  EXPECT_EQ(db.Reports_GetVersionByReportIdAndPeriod(58, QDate(2025, 12, 1)), QStringLiteral("001"));
  EXPECT_EQ(db.Reports_GetVersionByReportIdAndPeriod(58, QDate(2026, 3, 1)), QStringLiteral("002"));
  EXPECT_EQ(Count(db, headers), headersBefore);
  EXPECT_EQ(db.FormHeaders_Get(org, 54, QDate(2026, 3, 1), fin, 1), stored);
  // The ratio of graph 10 is the shipped one now; the body's set has 0503387 and its ratios.
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM CHECKS WHERE EXPR_L = '$grp2_7' AND COND <> '>='")), 0);
  const QString bodySet = QStringLiteral("SELECT ID FROM REPORTSETS WHERE CATELNAME = '%1'").arg(kBodyQuarterlySetName);
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM REPORTRELATIONS WHERE ID_REPORT = 54 AND ID_REPORTSET = (") + bodySet + ")"), 1);
  EXPECT_GT(Count(db, QStringLiteral("SELECT COUNT(*) FROM CHECKS C JOIN CHECKRELATIONS R ON R.ID_CHECKSET = C.ID_CHECKSET "
                                     "WHERE C.ID_REPORT_L = 54 AND R.ID_REPORTSET = (") + bodySet + ")"), 5);

  // A second update finds nothing to do.
  TFormsUpdateResult again;
  ASSERT_TRUE(UpdateForms(db, ManagerForms(), &again, &error)) << error.toStdString();
  EXPECT_EQ(again.ReportsChanged + again.VersionsAdded + again.SetsAdded + again.MembersAdded + again.ChecksAdded +
                again.ChecksChanged,
            0);
}

// An update refuses a database whose report under a shipped id has another code,
// or that has none of the shipped forms, and changes nothing.
TEST_F(FormsInstaller, AnUpdateRefusesWhatItDoesNotKnow) {
  TFormsUpdateResult r;
  QString error;
  EXPECT_FALSE(UpdateForms(db, ManagerForms(), &r, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("forms install"))) << error.toStdString();
  QList<TDemoForm> earlier = ManagerForms();
  earlier[0].Def.GroupByCols = QStringLiteral("FLD_FIN,FLD_KBK,FLD_NUMGROUP");
  earlier[1].Def.Code = QStringLiteral("0503169X");
  for (TDemoForm& f : earlier) f.Def.Versions = {{QStringLiteral("001"), QDate(2020, 1, 1), QDate(2099, 12, 31), QString()}};
  TFormsInstallResult installed;
  ASSERT_TRUE(InstallForms(db, earlier, &installed, &error)) << error.toStdString();
  error.clear();
  EXPECT_FALSE(UpdateForms(db, ManagerForms(), &r, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("0503169X"))) << error.toStdString();
  EXPECT_EQ(TestExecute(db, QString(), [&] { return TestExec(db, QStringLiteral("SELECT GROUPBYCOLS FROM REPORTS WHERE ID = 58")).Rows[0][0].toString(); }),
            QStringLiteral("FLD_FIN,FLD_KBK,FLD_NUMGROUP"));
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM REPORTVERSIONS WHERE VER = '002'")), 0);
}

TEST_F(FormsInstaller, ASecondInstallOrABadListChangesNothing) {
  TFormsInstallResult r;
  QString error;
  ASSERT_TRUE(InstallForms(db, TestForms(), &r, &error)) << error.toStdString();
  const auto snapshot = [&] {
    QStringList counts;
    for (const char* table : {"REPORTS", "REPORTVERSIONS", "REPORTSETS", "REPORTRELATIONS", "CHECKS", "CHECKRELATIONS",
                              "KBK", "KOSGU", "ACCOUNT", "CREASON", "COMBINATIONS"})
      counts << QString::number(Count(db, QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)));
    return counts.join(QLatin1Char(' '));
  };
  const QString before = snapshot();

  EXPECT_FALSE(InstallForms(db, TestForms(), &r, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("уже установлены"))) << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("0503737"))) << error.toStdString();

  // The reports under other ids but with the codes of the database: refused as well.
  QList<TDemoForm> moved = TestForms();
  moved[0].Def.Id = 801;
  moved[1].Def.Id = 802;
  moved[0].Checks.clear();
  moved[1].Checks.clear();
  error.clear();
  EXPECT_FALSE(InstallForms(db, moved, &r, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("уже установлены"))) << error.toStdString();

  // New reports, but the report sets are there.
  moved[0].Def.Code = QStringLiteral("0503001");
  moved[1].Def.Code = QStringLiteral("0503002");
  error.clear();
  EXPECT_FALSE(InstallForms(db, moved, &r, &error));
  EXPECT_TRUE(error.contains(kQuarterlySetName)) << error.toStdString();
  EXPECT_EQ(snapshot(), before);

  // Lists that do not hold together are refused before anything is written.
  struct TBad {
    const char* what;
    std::function<void(QList<TDemoForm>&)> spoil;
  };
  const TBad bad[] = {
      {"повторяется", [](QList<TDemoForm>& l) { l[1].Def.Id = l[0].Def.Id; }},
      {"ссылается на отчет", [](QList<TDemoForm>& l) { l[0].Checks[0].ReportR = 999; }},
      {"нет ни одной версии", [](QList<TDemoForm>& l) { l[1].Def.Versions.clear(); }},
      {"Недопустимое имя справочника", [](QList<TDemoForm>& l) { l[1].Elements[0].Catalog = QStringLiteral("KBK; DROP"); }},
  };
  TTestDb fresh;
  for (const TBad& b : bad) {
    QList<TDemoForm> list = TestForms();
    b.spoil(list);
    error.clear();
    EXPECT_FALSE(InstallForms(fresh.db(), list, &r, &error)) << b.what;
    EXPECT_TRUE(error.contains(QString::fromUtf8(b.what))) << error.toStdString();
    EXPECT_EQ(Count(fresh.db(), QStringLiteral("SELECT COUNT(*) FROM KBK")), 0) << b.what;
  }
}

// ---------------------------------------------------------------------------
// One demo for the suite, on the test forms.

class Demo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new TTempHome;
    tdb = new TTestDb;
    Asked().clear();
    TDemoOptions o;
    o.Database = TestDbName(TestDbFolder() + QStringLiteral("/demo-") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                            QStringLiteral(".fdb"));
    o.Today = QDate(2026, 12, 13);
    o.Forms = TestForms();
    o.TemplatesDir = FixturePath(QStringLiteral("templates")) + QLatin1Char('/');
    o.ExchangeDir = home->File(QStringLiteral("exchange"));
    o.PrgVersion = QStringLiteral("24.3.001");
    QElapsedTimer clock;
    clock.start();
    ok = CreateDemo(o, &r, &error);
    seconds = clock.elapsed() / 1000.0;
  }
  static void TearDownTestSuite() {
    delete tdb;
    delete home;
  }
  void SetUp() override { ASSERT_TRUE(ok) << error.toStdString(); }

  static const TDemoInstitution* Find(const QString& code) {
    for (const TDemoInstitution& i : r.Institutions)
      if (i.Code == code) return &i;
    return nullptr;
  }
  static qint64 Headers(qint64 orgId, const QDate& period) {
    return Count(*dmDB, QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE ID_ORGANIZATION = :O AND PERIOD = :P"),
                 {{QStringLiteral("O"), orgId}, {QStringLiteral("P"), period}});
  }

  static inline TTempHome* home = nullptr;
  static inline TTestDb* tdb = nullptr;
  static inline TDemoResult r;
  static inline bool ok = false;
  static inline QString error;
  static inline double seconds = 0;
};

TEST_F(Demo, TheTreeHasBodiesOverInstitutionsOfEveryType) {
  TdmDB& db = *dmDB;
  EXPECT_EQ(r.Current, QDate(2026, 9, 1));
  EXPECT_EQ(r.Previous, QDate(2026, 6, 1));
  ASSERT_EQ(r.Institutions.size(), DemoOrganizations().size());
  ASSERT_GE(r.Institutions.size(), 9);
  QMap<int, int> levels;
  QSet<int> types;
  for (const TDemoInstitution& i : r.Institutions) {
    levels[i.Level]++;
    if (i.Level == 3) types.insert(i.Type);
    // Bodies have type 0, institutions 1..3; every one below its body in the code tree.
    EXPECT_EQ(i.Type == 0, i.Level < 3) << i.Code.toStdString();
    EXPECT_EQ(db.Organizations_GetIdByCode(i.Code), i.Id);
    if (i.Level > 1) {
      EXPECT_NE(Find(TUtils::MakeOrganizationHigherCode(i.Code)), nullptr) << i.Code.toStdString();
    }
    TRekvArray rekv;
    ASSERT_TRUE(db.OrgRekv_GetRekv(i.Id, rekv));
    EXPECT_EQ(rekv[REKV_INN].toString().size(), 10) << i.Code.toStdString();
    EXPECT_FALSE(rekv[REKV_RUKFIO].toString().isEmpty());
    EXPECT_FALSE(rekv[REKV_GLBUHFIO].toString().isEmpty());
    EXPECT_FALSE(rekv[REKV_ISPTEL].toString().isEmpty());
  }
  EXPECT_EQ(levels.value(1), 1);
  EXPECT_EQ(levels.value(2), 2);
  EXPECT_GE(levels.value(3), 6);
  EXPECT_EQ(types, (QSet<int>{1, 2, 3}));
  EXPECT_EQ(r.Superior.Level, 1);
  // Institutions of the three types under both managers.
  for (const char* manager : {"4600000100000000", "4600000200000000"}) {
    QSet<int> under;
    for (const TDemoInstitution& i : r.Institutions)
      if (i.Level == 3 && TUtils::MakeOrganizationHigherCode(i.Code) == QLatin1String(manager)) under.insert(i.Type);
    EXPECT_EQ(under, (QSet<int>{1, 2, 3})) << manager;
  }
}

TEST_F(Demo, EveryUserLogsOnWithTheCodeAndTheUsersCheckPasses) {
  TdmDB& db = *dmDB;
  ASSERT_EQ(r.Users.size(), r.Institutions.size() + 1);
  EXPECT_EQ(r.Users[0].Name, QStringLiteral("admin"));
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("admin"), r.Users[0].Password), 0);
  EXPECT_EQ(db.Users_CheckPassword(QStringLiteral("admin"), QStringLiteral("admin")), -1);
  QSet<QString> passwords;
  for (const TDemoUser& u : r.Users) {
    EXPECT_GE(u.Password.size(), 10) << u.Name.toStdString();
    passwords.insert(u.Password);
    EXPECT_EQ(db.Users_CheckPassword(u.Name, u.Password), u.Mode) << u.Name.toStdString();
    EXPECT_EQ(db.Users_CheckPassword(u.Name, u.Password + QLatin1Char('x')), -1) << u.Name.toStdString();
    EXPECT_EQ(u.Password, DemoPassword(u.Name));
    if (u.Name == QLatin1String("admin")) continue;
    const TDemoInstitution* inst = Find(u.Name);
    ASSERT_NE(inst, nullptr) << u.Name.toStdString();
    EXPECT_EQ(u.Mode, inst->Type == 0 ? 2 : 1) << u.Name.toStdString();
  }
  EXPECT_EQ(passwords.size(), r.Users.size());
  EXPECT_EQ(r.SuperiorUser.Name, r.Superior.Code);
  // The program's start-up check of the users table.
  const QString reference = qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/UPDATE/TBL_USERS.SQL");
  EXPECT_TRUE(db.Check_UsersMD5(reference)) << db.GetLastError().toStdString();
}

TEST_F(Demo, ReportsOfBothPeriodsCameByExchangeAndNoneIsAccepted) {
  TdmDB& db = *dmDB;
  EXPECT_LT(seconds, 10.0);
  EXPECT_GT(r.Reports, 0);
  for (const TDemoInstitution& i : r.Institutions) {
    // Every institution filed the receivables form, the budget-funded and autonomous ones the plan too.
    const qint64 expected = i.Type == 2 || i.Type == 3 ? 3 : 1;
    EXPECT_EQ(Headers(i.Id, r.Previous), expected) << i.Code.toStdString();
    if (i.Code != r.NotSent.Code) {
      EXPECT_EQ(Headers(i.Id, r.Current), expected) << i.Code.toStdString();
    }
  }
  // Load dates on everything but the superior body's own reports and the
  // departments' consolidations of the receivables their institutions file too.
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE DATELOAD IS NULL AND ISSVOD = 0")), 2);
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE DATELOAD IS NULL AND ID_ORGANIZATION = :O"),
                  {{QStringLiteral("O"), r.Superior.Id}}),
            2);
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
                                     "WHERE H.ISSVOD = 1 AND H.DATELOAD IS NULL AND H.ID_REPORT = 702 AND O.ORGCODE IN "
                                     "('4600000100000000', '4600000200000000')")),
            4);
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE ISSVOD = 1")), 4);
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE DATECREATE IS NULL OR DATECREATE > DATELOAD "
                                     "OR DATELOAD > CURRENT_TIMESTAMP")),
            0);
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE DATEACCEPT IS NOT NULL")), 0);
  // The figures are there: the stored amounts of a plan.
  const TDemoInstitution* gymnasium = Find(QStringLiteral("4600000100020000"));
  ASSERT_NE(gymnasium, nullptr);
  EXPECT_GT(Count(db, QStringLiteral("SELECT COUNT(*) FROM FORMDATA D JOIN FORMHEADERS H ON H.ID = D.ID_FORMHEADER WHERE "
                                     "H.ID_ORGANIZATION = :O AND H.ID_REPORT = 701"),
                  {{QStringLiteral("O"), gymnasium->Id}}),
            0);
  // The database writes through again.
  EXPECT_EQ(Count(db, QStringLiteral("SELECT MON$FORCED_WRITES FROM MON$DATABASE")), 1);
}

TEST_F(Demo, TheDeliberateErrorReachesOneBudgetInstitutionInTheCurrentPeriod) {
  EXPECT_EQ(r.DeliberateError.Type, 2);
  QSet<QString> flagged;
  for (const TAsked& a : Asked())
    if (a.DeliberateError) {
      flagged.insert(a.OrgCode);
      EXPECT_EQ(a.Period, r.Current);
    }
  EXPECT_EQ(flagged, QSet<QString>{r.DeliberateError.Code});
  // The filler was asked for every institution and both periods.
  QSet<QString> asked;
  for (const TAsked& a : Asked()) asked.insert(a.OrgCode + a.Period.toString(Qt::ISODate));
  EXPECT_EQ(asked.size(), 2 * r.Institutions.size());
}

TEST_F(Demo, TheReportsNotYetSentImportFromTheExchangeFolder) {
  TdmDB& db = *dmDB;
  const TDemoInstitution& museum = r.NotSent;
  ASSERT_GT(museum.Id, 0);
  EXPECT_EQ(Headers(museum.Id, r.Current), 0);
  ASSERT_TRUE(QFile::exists(r.NotSentFile)) << r.NotSentFile.toStdString();
  EXPECT_EQ(QFileInfo(r.NotSentFile).absolutePath(), QFileInfo(home->File(QStringLiteral("exchange/x"))).absolutePath());

  // The superior body's import window, on the folder it offers.
  QTemporaryDir work;
  TExchangeContext c;
  c.Period = r.Current;
  c.OrganizationId = r.Superior.Id;
  c.ReportSetId = r.CurrentSetId;
  c.TempDir = work.path();
  c.BackupDir = work.filePath(QStringLiteral("BACKUP"));
  TImportControl imp(db, c);
  ASSERT_TRUE(imp.LoadFilesListFolder(home->File(QStringLiteral("exchange")) + QLatin1Char('/'), 0, QString()))
      << imp.GetLastError().toStdString();
  ASSERT_EQ(imp.FilesList.size(), 1);
  const QString entry = imp.FilesList.first();
  bool failed = false;
  EXPECT_FALSE(imp.OrganizationImported(museum.Code, r.Current, TImportControl::EntryTime(entry), &failed));
  const TImportSummary s = imp.ImportFiles({TImportControl::EntryPath(entry)}, TImportOptions());
  ASSERT_EQ(s.Files.size(), 1);
  EXPECT_EQ(s.Files[0].Status, TImportStatus::Imported) << s.Files[0].Reason.toStdString() << s.Error.toStdString();
  EXPECT_EQ(s.Files[0].Reports, 3);
  EXPECT_TRUE(s.Files[0].Warnings.isEmpty()) << s.Files[0].Warnings.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(Headers(museum.Id, r.Current), 3);
  EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE ID_ORGANIZATION = :O AND PERIOD = :P AND "
                                     "DATELOAD IS NOT NULL"),
                  {{QStringLiteral("O"), museum.Id}, {QStringLiteral("P"), r.Current}}),
            3);
  EXPECT_TRUE(imp.OrganizationImported(museum.Code, r.Current, TImportControl::EntryTime(entry), &failed));
}

// ---------------------------------------------------------------------------
// rdxctl demo create, with a settings store of its own.

class DemoCommand : public ::testing::Test {
 protected:
  TRdxctlRun Run(const QStringList& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
    return RunRdxctl(args, env, 120000);
  }
  QString SettingsFile() const { return dir.filePath(QStringLiteral("config/RDX/RDX.ini")); }
  // The user's settings before the run: an export folder of their own and a
  // default institution that is not the demo's.
  void Settle() const {
    QSettings s(SettingsFile(), QSettings::IniFormat);
    s.setValue(QStringLiteral("LastExportFolder"), dir.filePath(QStringLiteral("exchange")) + QLatin1Char('/'));
    s.setValue(QStringLiteral("DefaultOrganization"), QStringLiteral("77"));
    s.setValue(QStringLiteral("DefaultUser"), QStringLiteral("-1"));
  }
  QString Setting(const char* name) const {
    return QSettings(SettingsFile(), QSettings::IniFormat).value(QLatin1String(name)).toString();
  }
  QTemporaryDir dir;
};

TEST_F(DemoCommand, SettingsStayWithoutUseAndPointAtTheDemoWithIt) {
  Settle();
  const QByteArray before = ReadBytes(SettingsFile());
  const QString first = dir.filePath(QStringLiteral("first.fdb"));
  TRdxctlRun run = Run({QStringLiteral("demo"), QStringLiteral("create"), first});
  ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
  EXPECT_EQ(ReadBytes(SettingsFile()), before);
  EXPECT_EQ(run.Json[QStringLiteral("settings")].toString(), QStringLiteral("untouched"));
  EXPECT_EQ(run.Json[QStringLiteral("database")].toString(), first);
  EXPECT_LT(run.Json[QStringLiteral("seconds")].toDouble(), 10.0);
  // The file of the institution that has not sent its reports lies where this user's import window looks.
  const QString file = run.Json[QStringLiteral("not_yet_sent")][QStringLiteral("file")].toString();
  EXPECT_TRUE(file.startsWith(dir.filePath(QStringLiteral("exchange")))) << file.toStdString();
  EXPECT_TRUE(QFile::exists(file));

  // The same path again: refused, the database left as it is.
  const QByteArray made = ReadBytes(first);
  run = Run({QStringLiteral("demo"), QStringLiteral("create"), first, QStringLiteral("--use")});
  EXPECT_EQ(run.Code, 1);
  EXPECT_TRUE(run.Err.startsWith(QStringLiteral("Демонстрационная база не создана: База данных уже существует!")))
      << run.Err.toStdString();
  EXPECT_EQ(ReadBytes(first), made);
  EXPECT_EQ(ReadBytes(SettingsFile()), before);

  const QString second = dir.filePath(QStringLiteral("second.fdb"));
  run = Run({QStringLiteral("demo"), QStringLiteral("create"), second, QStringLiteral("--use")});
  ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Json[QStringLiteral("settings")].toString(), QStringLiteral("set"));
  const QJsonObject periods = run.Json[QStringLiteral("periods")].toObject();
  const QDate current = QDate::fromString(periods[QStringLiteral("current")].toString(), QStringLiteral("yyyy-MM"));
  EXPECT_EQ(current, DemoPeriods(QDate::currentDate()).first);
  EXPECT_EQ(Setting("DefaultMonth"), current.toString(QStringLiteral("MM")));
  EXPECT_EQ(Setting("DefaultYear"), current.toString(QStringLiteral("yyyy")));
  EXPECT_EQ(Setting("LastExportFolder"), dir.filePath(QStringLiteral("exchange")) + QLatin1Char('/'));

  // What the program reads at start-up: the superior body, the report set of the
  // period, its user with the password the JSON gives.
  TSession session;
  TSession* savedSession = Session;
  TdmDB* savedDb = dmDB;
  Session = &session;
  TdmDB db;
  dmDB = &db;
  db.SetDatabaseName(second);
  ASSERT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
  const QString superior = run.Json[QStringLiteral("institutions")].toArray().first()[QStringLiteral("code")].toString();
  EXPECT_EQ(Setting("DefaultOrganization").toLongLong(), db.Organizations_GetIdByCode(superior));
  // The financial body starts on its own set.
  EXPECT_EQ(db.ReportSets_GetNameById(Setting("DefaultReportSet").toLongLong()),
            IsAnnualPeriod(current) ? kBodyAnnualSetName : kBodyQuarterlySetName);
  EXPECT_EQ(db.Users_GetNameById(Setting("DefaultUser").toLongLong()), superior);
  QString password;
  for (const QJsonValue& u : run.Json[QStringLiteral("users")].toArray())
    if (u[QStringLiteral("name")].toString() == superior) password = u[QStringLiteral("password")].toString();
  EXPECT_EQ(UnscramblePassword(Setting("DefaultPsw"), ScrambleKey()), password);
  EXPECT_EQ(db.Users_CheckPassword(superior, password), 2);
  db.DisconnectDB();
  dmDB = savedDb;
  Session = savedSession;
}

TEST_F(DemoCommand, FormsInstallIntoAWorkingDatabaseOnlyOnce) {
  const QString db = dir.filePath(QStringLiteral("work.fdb"));
  TRdxctlRun run = Run({QStringLiteral("db"), QStringLiteral("create"), db});
  ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
  run = Run({QStringLiteral("forms"), QStringLiteral("install"), db});
  ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
  EXPECT_GT(run.Json[QStringLiteral("elements_added")].toInt(), 500);
  EXPECT_EQ(run.Json[QStringLiteral("report_sets")].toArray().size(), 4);
  run = Run({QStringLiteral("forms"), QStringLiteral("install"), db});
  EXPECT_EQ(run.Code, 1);
  EXPECT_TRUE(run.Err.contains(QStringLiteral("уже установлены"))) << run.Err.toStdString();
  EXPECT_TRUE(run.Json.isEmpty());
  // An update of forms that are up to date changes nothing; an unknown option is refused.
  run = Run({QStringLiteral("forms"), QStringLiteral("update"), db});
  ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
  for (const char* key : {"reports_added", "reports_changed", "versions_added", "report_sets_added", "members_added",
                          "checks_added", "checks_changed"})
    EXPECT_EQ(run.Json[QLatin1String(key)].toInt(-1), 0) << key;
  EXPECT_EQ(Run({QStringLiteral("forms"), QStringLiteral("update"), db, QStringLiteral("--all")}).Code, 2);
}

// ---------------------------------------------------------------------------
// A given day makes the same demo on any day: its periods, the reports'
// creation stamps and every figure.
TEST_F(DemoCommand, AGivenDayMakesTheSameDemoEveryTime) {
  Settle();
  const auto fingerprint = [](const QString& path) {
    TdmDB db;
    db.SetDatabaseName(path);
    EXPECT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
    const QStringList out = TestExecute(db, QStringList(), [&] {
      QStringList lines;
      for (const auto& row : TestExec(db, QStringLiteral(
               "SELECT O.ORGCODE, R.CATELCODE, H.PERIOD, H.DATECREATE, H.DATELOAD, "
               "(SELECT COUNT(*) || '/' || COALESCE(SUM(D.VALUEFLT), 0) FROM FORMDATA D WHERE D.ID_FORMHEADER = H.ID) "
               "FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION JOIN REPORTS R ON R.ID = H.ID_REPORT "
               "ORDER BY 1, 2, 3, H.ID_FIN, H.ORGTYPE")).Rows) {
        QStringList cells;
        for (const QVariant& v : row) cells << v.toString();
        lines << cells.join(QLatin1Char('|'));
      }
      return lines;
    });
    db.DisconnectDB();
    return out;
  };
  QStringList made[2];
  for (int i = 0; i < 2; ++i) {
    const QString path = dir.filePath(QStringLiteral("day%1.fdb").arg(i));
    const TRdxctlRun run =
        Run({QStringLiteral("demo"), QStringLiteral("create"), path, QStringLiteral("--today"), QStringLiteral("2026-05-20")});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const QJsonObject periods = run.Json[QStringLiteral("periods")].toObject();
    EXPECT_EQ(periods[QStringLiteral("current")].toString(), QStringLiteral("2026-03"));
    made[i] = fingerprint(path);
    ASSERT_FALSE(made[i].isEmpty());
  }
  EXPECT_EQ(made[0], made[1]);
  // Not a day: refused before anything is made.
  for (const char* bad : {"2026-13-01", "20.05.2026", ""}) {
    const QString path = dir.filePath(QStringLiteral("bad.fdb"));
    const TRdxctlRun run =
        Run({QStringLiteral("demo"), QStringLiteral("create"), path, QStringLiteral("--today"), QString::fromLatin1(bad)});
    EXPECT_EQ(run.Code, 2) << bad;
    EXPECT_FALSE(QFile::exists(path)) << bad;
  }
}

// The demo's consolidations from the command line, as README describes them.

class DemoConsolidation : public DemoCommand {
 protected:
  void SetUp() override {
    const TRdxctlRun run = Run({QStringLiteral("demo"), QStringLiteral("create"), Db()});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    period = run.Json[QStringLiteral("periods")].toObject()[QStringLiteral("current")].toString();
    ASSERT_FALSE(period.isEmpty());
  }
  QString Db() const { return dir.filePath(QStringLiteral("demo.fdb")); }
  TRdxctlRun Consolidate(const QString& org, const QStringList& more = {}) const {
    return Run(QStringList{QStringLiteral("consolidate"), Db(), QStringLiteral("--org"), org, QStringLiteral("--period"),
                           period, QStringLiteral("--set"), QStringLiteral("QUARTER")} +
               more);
  }
  // The rows of one statement over the database file, outside rdxctl.
  QList<QVariantList> Query(const QString& sql, const fb::TParams& params = {}) const {
    TdmDB db;
    db.SetDatabaseName(Db());
    EXPECT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
    const QList<QVariantList> rows = TestExecute(db, QList<QVariantList>(), [&] {
      QList<QVariantList> out;
      for (const auto& row : TestExec(db, sql, params).Rows) out << row;
      return out;
    });
    db.DisconnectDB();
    return rows;
  }
  QString period;
};

TEST_F(DemoConsolidation, TheFinancialBodyCountsEachFigureOnceAndNamesTheDepartmentsConsolidations) {
  // The departments' reports over their institutions' are their consolidations: marked, no load date.
  const QList<QVariantList> departments = Query(QStringLiteral(
      "SELECT R.CATELCODE, H.ISSVOD, CASE WHEN H.DATELOAD IS NULL THEN 0 ELSE 1 END FROM FORMHEADERS H JOIN ORGANIZATIONS O "
      "ON O.ID = H.ID_ORGANIZATION JOIN REPORTS R ON R.ID = H.ID_REPORT WHERE O.ORGCODE = '4600000100000000' ORDER BY 1"));
  ASSERT_FALSE(departments.isEmpty());
  for (const QVariantList& h : departments) {
    EXPECT_EQ(h[1].toInt(), 1) << h[0].toString().toStdString();
    EXPECT_EQ(h[2].toInt(), 0) << h[0].toString().toStdString();
  }

  const TRdxctlRun r = Consolidate(QStringLiteral("4600000000000000"), {QStringLiteral("--report"), QStringLiteral("0503127")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  // Left out: both departments' consolidations, each equal to the sum of its institutions.
  QStringList left;
  for (const QJsonValue& e : r.Json[QStringLiteral("excluded")].toArray()) {
    left << e[QStringLiteral("institution")].toString() + QLatin1Char(' ') + e[QStringLiteral("reason")].toString();
    EXPECT_EQ(e[QStringLiteral("report")].toString(), QStringLiteral("0503127"));
    EXPECT_TRUE(e[QStringLiteral("differences")].toArray().isEmpty()) << e[QStringLiteral("institution")].toString().toStdString();
  }
  EXPECT_EQ(left, QStringList({"4600000100000000 свод — учтены отчеты подведомственных",
                               "4600000200000000 свод — учтены отчеты подведомственных"}));
  // Every summed column of the records is the SQL sum over the headers it counts: the institutions'.
  QMap<QString, double> shown;
  for (const QJsonValue& rec : r.Json[QStringLiteral("records")].toArray()) {
    for (const QString& column : {QStringLiteral("SUM1"), QStringLiteral("SUM3"), QStringLiteral("SUM6"), QStringLiteral("SUM7")})
      shown[column] += rec[column].toDouble();
  }
  const QList<QVariantList> sums = Query(
      QStringLiteral("SELECT 0, SUM(D.SUM1), SUM(D.SUM3), SUM(D.SUM6), SUM(D.SUM7) FROM FORMDATAMR D JOIN FORMHEADERS H ON H.ID = D.ID_FORMHEADER JOIN "
                     "ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION JOIN REPORTS R ON R.ID = H.ID_REPORT WHERE R.CATELCODE "
                     "= '0503127' and H.PERIOD = :P and O.ORGCODE STARTING WITH '4600' and O.ORGCODE NOT IN "
                     "('4600000000000000', '4600000100000000', '4600000200000000')"),
      {{QStringLiteral("P"), QDate::fromString(period + QStringLiteral("-01"), Qt::ISODate)}});
  ASSERT_EQ(sums.size(), 1);
  EXPECT_GT(shown[QStringLiteral("SUM1")], 0);
  EXPECT_NEAR(shown[QStringLiteral("SUM1")], sums[0][1].toDouble(), 0.005);
  EXPECT_NEAR(shown[QStringLiteral("SUM3")], sums[0][2].toDouble(), 0.005);
  EXPECT_NEAR(shown[QStringLiteral("SUM6")], sums[0][3].toDouble(), 0.005);
  EXPECT_NEAR(shown[QStringLiteral("SUM7")], sums[0][4].toDouble(), 0.005);
}

TEST_F(DemoConsolidation, SchoolNo1HasNothingBelowItAndKeepsItsReports) {
  const auto headers = [&] {
    return Query(QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION WHERE "
                                "O.ORGCODE = '4600000100010000' and H.PERIOD = :P"),
                 {{QStringLiteral("P"), QDate::fromString(period + QStringLiteral("-01"), Qt::ISODate)}})
        .value(0)
        .value(0)
        .toInt();
  };
  ASSERT_EQ(headers(), 13);  // 0503737 without a type-3 report in the layout in force
  for (const QStringList& more : {QStringList{QStringLiteral("--save")}, QStringList{QStringLiteral("--save"), QStringLiteral("--replace-own")},
                                  QStringList{}}) {
    const TRdxctlRun r = Consolidate(QStringLiteral("4600000100010000"), more);
    EXPECT_EQ(r.Code, 1) << more.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("нижнего уровня"))) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty());
  }
  EXPECT_EQ(headers(), 13);
}

TEST_F(DemoConsolidation, TheEducationDepartmentsOwn0503127IsReplacedOnlyOnRequest) {
  // The department types its own figures into its 0503127: no longer its consolidation.
  const TRdxctlRun typed =
      Run({QStringLiteral("report"), QStringLiteral("set"), Db(), QStringLiteral("--org"), QStringLiteral("4600000100000000"),
           QStringLiteral("--report"), QStringLiteral("0503127"), QStringLiteral("--period"),
           period.section(QLatin1Char('-'), 1, 1) + QLatin1Char('.') + period.section(QLatin1Char('-'), 0, 0),
           QStringLiteral("--orgtype"), QStringLiteral("1"), QStringLiteral("1.1:UF_91004=300000")});
  ASSERT_EQ(typed.Code, 0) << typed.Err.toStdString();
  const auto own = [&] {
    const QVariantList row = Query(QStringLiteral("SELECT H.ISSVOD, (SELECT COUNT(*) FROM FORMDATAMR D WHERE D.ID_FORMHEADER = H.ID and D.SUM1 "
                                "= 300000) FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION JOIN REPORTS R ON "
                                "R.ID = H.ID_REPORT WHERE O.ORGCODE = '4600000100000000' and R.CATELCODE = '0503127' and "
                                "H.PERIOD = :P"),
                 {{QStringLiteral("P"), QDate::fromString(period + QStringLiteral("-01"), Qt::ISODate)}})
                                   .value(0);
    // The mark, and whether the typed figure is there.
    return QList<int>{row.value(0).toInt(), row.value(1).toInt()};
  };
  ASSERT_EQ(own(), (QList<int>{0, 1}));

  TRdxctlRun r = Consolidate(QStringLiteral("4600000100000000"), {QStringLiteral("--save")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("0503127"))) << r.Err.toStdString();
  EXPECT_FALSE(r.Err.contains(QStringLiteral("0503169"))) << r.Err.toStdString();
  EXPECT_EQ(own(), (QList<int>{0, 1}));

  r = Consolidate(QStringLiteral("4600000100000000"), {QStringLiteral("--save"), QStringLiteral("--replace-own")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(own(), (QList<int>{1, 0}));
}

}  // namespace
