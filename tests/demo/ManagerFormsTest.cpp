// The forms of state-run institutions and budget managers (0503127, 0503169D,
// 0503169K, 0503387): their templates as the editing engine reads them, and
// the demo's figures stored through the demo writer and checked by the forms'
// control ratios.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "app/demo/DemoCatalogs.h"
#include "app/demo/DemoConfig.h"
#include "app/demo/DemoForms.h"
#include "app/demo/DemoTree.h"
#include "app/demo/DemoWriter.h"
#include "checks/CheckControl.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldRender.h"
#include "report/FieldEntity.h"
#include "report/InputControl.h"
#include "report/ReportModel.h"
#include "report/TotalData.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

constexpr qint64 k127 = 58, k169D = 48, k169K = 50, k387 = 54;
const QDate kPeriod(2026, 9, 1);
const QDate kEarlier(2026, 6, 1);

// A check named by its report and expressions ("58: L | R").
QString CheckName(qint64 report, const QString& left, const QString& right) {
  return QStringLiteral("%1: %2 | %3").arg(report).arg(left, right);
}

// Institutions of the demo's tree: the financial body (it files its own reports,
// with sources of financing by code) and two state-run institutions of
// different size.
const char* const kOrgCodes[] = {"4600000000000000", "4600000100030000", "4600000200010000"};

class ManagerFormsDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    forms = ::ManagerForms();
    TFormsInstallResult installed;
    QString error;
    ASSERT_TRUE(InstallForms(db, forms, &installed, &error)) << error.toStdString();
    // The financial body's own set: the only one with 0503387.
    set = installed.BodyQuarterlySetId;
    for (const char* code : kOrgCodes) {
      const QList<TDemoOrg>& tree = DemoOrganizations();
      const auto o = std::find_if(tree.cbegin(), tree.cend(), [&](const TDemoOrg& x) { return x.Code == QLatin1String(code); });
      ASSERT_NE(o, tree.cend()) << code;
      const qint64 id = db.Organizations_Add(o->Code, o->Name, o->FullName, o->Inn, o->Type, QString(), QString());
      ASSERT_GT(id, 0) << db.GetLastError().toStdString();
      orgs << id;
      demo << *o;
      index << int(o - tree.cbegin());
    }
    context.TemplatesDir = qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates/");
    context.ReportSetId = set;
    Session->MonthStr = QStringLiteral("09");
    Session->YearStr = QStringLiteral("2026");
  }
  void TearDown() override { delete engine; }

  TDemoFillContext Fill(int org, const QDate& period) const {
    TDemoFillContext c;
    c.OrgCode = demo[org].Code;
    c.OrgType = demo[org].Type;
    c.Index = index[org];
    c.Scale = demo[org].Scale;
    c.Period = period;
    c.FinCode = QStringLiteral("1");
    return c;
  }
  // Every form of the institution for the period, through the demo writer. A body's
  // reports are stored as those of a state-run institution (a body's own type is
  // its subordinates' consolidated view).
  void WriteAll(int org, const QDate& period) {
    TDemoWriter writer(context);
    for (const TDemoForm& f : forms) {
      TDemoFillContext c = Fill(org, period);
      TDemoValues values;
      ASSERT_TRUE(f.Fill(c, &values)) << f.Def.Code.toStdString();
      c.OrgType = 1;
      ASSERT_TRUE(writer.Write(f, orgs[org], c, values)) << writer.GetLastError().toStdString();
    }
  }
  qint64 Header(int org, qint64 report, const QDate& period = kPeriod) {
    return db.FormHeaders_Get(orgs[org], report, period, db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("1")), 1);
  }
  // The checks of the institution for the period: name -> result.
  QMap<QString, TCheckField> RunChecks(int org) {
    TCheckControl run(db, set, kPeriod, orgs[org]);
    TCheckOptions o;
    o.OrgType = 1;
    EXPECT_TRUE(run.CheckReportSet(o)) << run.GetLastError().toStdString();
    QMap<QString, TCheckField> out;
    for (const TCheckField& f : run.Results()) out.insert(CheckName(f.Id_Report_L, f.Expr_L, f.Expr_R), f);
    return out;
  }
  // Runs `sql` with the header bound as :H.
  void Change(const QString& sql, qint64 header) {
    ASSERT_TRUE(TestExecute(db, false, [&] {
      TestExec(db, sql, {{QStringLiteral("H"), header}});
      return true;
    })) << db.GetLastError().toStdString();
  }
  // Opens a form for the institution in a data entry engine.
  TInputControl& Open(qint64 report, int org, const QDate& period = kPeriod) {
    delete engine;
    grid = TGrid();
    shadow = TGrid();
    TWorkContext c = context;
    c.OrganizationId = orgs[org];
    c.Period = period;
    engine = new TInputControl(*dmDB, grid, shadow, c);
    const QList<TCatalogEntity>& list = engine->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == report) engine->SetReportIndex(i);
    EXPECT_TRUE(engine->SelectSheet(0, 1)) << engine->GetLastError().toStdString();
    EXPECT_EQ(engine->ReportId(), report);
    return *engine;
  }
  // The grid text of a static field.
  QString Text(const char* code) {
    int row = -1, col = -1;
    engine->Model().Fields.GetCellCoordByCode(QLatin1String(code), row, col);
    return row < 0 ? QStringLiteral("<нет поля %1>").arg(QLatin1String(code)) : grid.Text(row, col);
  }
  // The 0-based grid rows showing detail records (true) and total rows (false) of group g, in order.
  QList<std::pair<int, bool>> GroupRows(int g) {
    QList<std::pair<int, bool>> out;
    const TFieldMRList& records = *engine->Model().Records;
    for (int r = 0; r < grid.RowCount(); ++r) {
      const int idx = records.GetIndexByRow(g, r);
      if (idx < 0) continue;
      if (!out.isEmpty() && out.last().first == r) continue;
      out.append({r, FieldValueToInt64(records.FieldMRList()[idx][CACHE_NUMTOTAL]) == 0});
    }
    return out;
  }

  TTestDb tdb;
  TdmDB& db = tdb.db();
  QList<TDemoForm> forms;
  qint64 set = -1;
  QList<qint64> orgs;
  QList<TDemoOrg> demo;  // the institutions of `orgs` in the demo's tree
  QList<int> index;      // their numbers in the tree
  TWorkContext context;
  TGrid grid, shadow;
  TInputControl* engine = nullptr;
};

// ---------------------------------------------------------------------------
// Templates

TEST_F(ManagerFormsDemo, TemplatesOpenAsDesigned) {
  struct TGroupExpect {
    int totals;
    bool onTop;
    QList<bool> hidden;
    QStringList user;  // a few input fields: "NAME ATTRIB"
    int line = 0;      // the line code of the group's rows
    bool padded = false;
  };
  struct TExpect {
    qint64 report;
    QString subCode;
    int filter, staticGroup;
    bool numbersPositive;
    QList<TGroupExpect> groups;
    QStringList staticUser;  // a few static input fields: "NAME ATTRIB LINE"
    QStringList staticAuto;  // a few static computed fields (names)
  };
  const TExpect expects[] = {
      {k127, "", 0, 9, false,
       {{1, true, {false}, {"US_91001 FLD_STR1", "US_91003 FLD_KBK", "UF_91004 FLD_SUM1", "UF_91007 FLD_SUM5"}, 10},
        {1, true, {false}, {"US_92003 FLD_KBK", "UF_92005 FLD_SUM2", "UF_92008 FLD_SUM5"}, 200},
        {1, false, {true}, {"US_93003 FLD_KBK", "UF_93004 FLD_SUM1", "UF_93007 FLD_SUM5"}, 520},
        // The external sources by source code under line 620.
        {1, false, {true}, {"US_94001 FLD_STR1", "US_94003 FLD_KBK", "UF_94004 FLD_SUM1", "UF_94007 FLD_SUM5"}, 620}},
       {"UF_45006 FLD_SUM3 450", "UF_45008 FLD_SUM5 450", "UF_71005 FLD_SUM3 710",
        "UF_81206 FLD_SUM4 812", "UF_82207 FLD_SUM5 822"},
       {"AF_45009", "AF_50005", "AF_52004", "AF_62008", "AF_70005", "AF_80008", "AF_82008"}},
      {k169D, "D", 1, -1, true,
       {{3, false, {false, false, false},
         {"US_101 FLD_SCH", "US_102 FLD_KOSGU", "UF_103 FLD_SUM3", "UF_115 FLD_SUM5", "UF_107 FLD_SUM10", "UF_111 FLD_SUM7"}},
        {0, false, {}, {"US_201 FLD_SCH", "UF_214 FLD_SUM14"}},
        {1, false, {false}, {"US_301 FLD_ACCD", "UF_303 FLD_SUM6", "US_304 FLD_DATE1", "US_306 FLD_STR2", "US_308 FLD_CREASON"}}},
       {},
       {}},
      {k169K, "K", 1, -1, true,
       {{3, false, {false, false, false}, {"US_101 FLD_SCH", "UF_105 FLD_SUM8", "UF_110 FLD_SUM2", "UF_115 FLD_SUM5"}},
        {1, false, {false}, {"US_201 FLD_SCH", "US_202 FLD_KOSGU"}, 0, true},
        {1, false, {false}, {"US_301 FLD_ACCD", "US_309 FLD_REASON"}}},
       {},
       {}},
      {k387, "", 0, -1, false, {},
       {"UF_11004 FLD_STANDARD 110", "UF_11008 FLD_STANDARD 110", "UI_140004 FLD_STANDARD 1400", "UF_750304 FLD_STANDARD 7503"},
       {"AF_10003", "AF_10004", "AF_17008", "AI_140003", "AF_700003", "AF_720005"}},
  };
  for (const TExpect& x : expects) {
    SCOPED_TRACE(x.report);
    TInputControl& e = Open(x.report, 1);
    ASSERT_TRUE(e.ReportOpened());
    // One sheet "-1": stored under financing type 1.
    EXPECT_TRUE(e.SheetNames().isEmpty());
    EXPECT_EQ(e.FinCode(), QStringLiteral("1"));
    EXPECT_TRUE(e.IsEditable());
    const TRepHeader& h = e.Model().Header;
    EXPECT_EQ(h.ReportSubCode(), x.subCode);
    EXPECT_EQ(h.Filter(), x.filter);
    EXPECT_EQ(h.StaticGrp(), x.staticGroup);
    EXPECT_EQ(h.NumbersPositive(), x.numbersPositive);
    EXPECT_EQ(e.MultiRow(), !x.groups.isEmpty());
    ASSERT_EQ(h.GrpList().size(), x.groups.size());
    for (int g = 0; g < x.groups.size(); ++g) {
      SCOPED_TRACE(g + 1);
      const TGrp& grp = h.GrpList()[g];
      const TGroupExpect& ge = x.groups[g];
      EXPECT_EQ(grp.TotalsOnTop, ge.onTop);
      ASSERT_EQ(grp.Totals.size(), ge.totals);
      for (int t = 0; t < ge.totals; ++t) EXPECT_EQ(grp.Totals[t].Hide, ge.hidden[t]) << "total " << t + 1;
      // Sorted within the group, so that the group stays together and totals sit by their rows.
      ASSERT_FALSE(grp.SortCols.isEmpty());
      EXPECT_EQ(grp.SortCols.first(), FLD_NUMGROUP);
      EXPECT_FALSE(grp.RowValidCols.isEmpty());
      EXPECT_TRUE(grp.RowsUnique);
      QStringList user;
      for (const TField& f : grp.UserFieldList) user << f.Name + QLatin1Char(' ') + AttribName(f.Attrib);
      for (const QString& u : ge.user) EXPECT_TRUE(user.contains(u)) << u.toStdString();
      for (const TField& f : grp.UserFieldList) EXPECT_EQ(f.Dynamics.Code_Str, ge.line) << f.Name.toStdString();
      EXPECT_EQ(grp.RowPadFunc != nullptr, ge.padded);
      // The KOSGU cell is three columns to the right of the account cell.
      const auto sch = std::find_if(grp.UserFieldList.cbegin(), grp.UserFieldList.cend(),
                                    [](const TField& f) { return f.Attrib == FLD_SCH; });
      if (sch != grp.UserFieldList.cend()) {
        const TField kosgu = e.Model().Header.GetUserFieldByGrpCol(g, sch->Col + 3);
        EXPECT_EQ(kosgu.Attrib, FLD_KOSGU);
      }
    }
    QStringList staticUser, staticAuto;
    for (const TField& f : e.Model().Fields.UserFieldList())
      staticUser << QStringLiteral("%1 %2 %3").arg(f.Name, AttribName(f.Attrib)).arg(f.Dynamics.Code_Str);
    for (const TField& f : e.Model().Fields.AutoFieldList()) staticAuto << f.Name;
    for (const QString& u : x.staticUser) EXPECT_TRUE(staticUser.contains(u)) << u.toStdString();
    for (const QString& a : x.staticAuto) EXPECT_TRUE(staticAuto.contains(a)) << a.toStdString();
    // The head shows the report's requisites: the institution's name.
    bool orgShown = false;
    for (int r = 0; r < 8 && !orgShown; ++r)
      for (int c = 0; c < grid.ColCount(); ++c) orgShown = orgShown || grid.Text(r, c) == demo[1].Name;
    EXPECT_TRUE(orgShown);
  }
  // The reference table is the large single-value form: many input and computed cells.
  Open(k387, 1);
  EXPECT_GE(engine->Model().Fields.UserFieldList().size(), 150);
  EXPECT_GE(engine->Model().Fields.AutoFieldList().size(), 90);
}

// The receivables and payables forms in the engine as a person fills them: the
// account cell reads the KOSGU cell beside it, the end of the period is computed
// in the row, the per-account totals are kept but not shown, and the payables
// form always lists the accounts of its "справочно" part.
TEST_F(ManagerFormsDemo, PayablesRowsTotalsAndPadding) {
  TInputControl& e = Open(k169K, 1);
  const TGrp& g1 = e.Model().Header.GrpList()[0];
  const int accountCol = std::find_if(g1.UserFieldList.cbegin(), g1.UserFieldList.cend(), [](const TField& f) {
                           return f.Attrib == FLD_SCH;
                         })->Col;
  // Group 2 shows the future income and the reserves although nothing was entered.
  QStringList padded;
  for (const auto& [row, detail] : GroupRows(1))
    if (detail) padded << grid.Text(row, accountCol);
  EXPECT_EQ(padded, (QStringList{"140140", "140160"}));

  const QString kbk = DemoKbkCodes(demo[1].Code, 1).first();
  const auto type = [&](const QList<QPair<TFieldAttribEnum, QString>>& cells) {
    ASSERT_TRUE(e.AppendTypedRecord(0, cells)) << e.GetLastError().toStdString();
  };
  type({{FLD_SCH, kbk + QStringLiteral(" 130226")}, {FLD_KOSGU, QStringLiteral("731")}, {FLD_SUM3, QStringLiteral("100")},
        {FLD_SUM8, QStringLiteral("50")}, {FLD_SUM10, QStringLiteral("30")}});
  type({{FLD_SCH, kbk + QStringLiteral(" 130223")}, {FLD_KOSGU, QStringLiteral("731")}, {FLD_SUM3, QStringLiteral("7")},
        {FLD_SUM8, QStringLiteral("1")}});
  type({{FLD_SCH, kbk + QStringLiteral(" 130301")}, {FLD_KOSGU, QStringLiteral("732")}, {FLD_SUM3, QStringLiteral("5")}});
  e.Model().Records->Sort();
  ASSERT_TRUE(e.Save()) << e.GetLastError().toStdString();
  // Reopening replaces the engine: `e` is gone from here on.
  TInputControl& reopened = Open(k169K, 1);
  // Three detail rows in account order, each followed by "Итого по коду счета"; "Итого по коду
  // синтетического счета" after the last account of 0 302 and of 0 303; "Всего задолженности" last.
  const QList<std::pair<int, bool>> rows = GroupRows(0);
  ASSERT_EQ(rows.size(), 9);
  const QList<bool> details = {true, false, true, false, false, true, false, false, false};
  for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].second, details[i]) << i;
  const int end = accountCol + 11;  // graph 9 (grid column L)
  const double ends[] = {8, 8, 120, 120, 128, 5, 5, 5, 133};
  for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(grid.Text(rows[i].first, end), FormatGridNumber(ends[i], false)) << i;
  EXPECT_EQ(grid.Text(rows[1].first, accountCol), QStringLiteral("Итого по коду счета"));
  EXPECT_EQ(grid.Text(rows[4].first, accountCol), QStringLiteral("Итого по коду синтетического счета"));
  EXPECT_EQ(grid.Text(rows[8].first, accountCol), QStringLiteral("Всего задолженности"));
  EXPECT_EQ(grid.Text(rows[8].first, accountCol + 4), FormatGridNumber(112, false));  // graph 2
  // The record carries the account, the code, the KOSGU chosen beside it and the deal type.
  const std::optional<TFieldMR> r = reopened.RecordAt(rows[2].first);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(db.Catalog_GetCodeById(QStringLiteral("ACCOUNT"), FieldValueToInt64((*r)[FLD_ACCD])), QStringLiteral("030226000"));
  EXPECT_EQ(db.Catalog_GetCodeById(QStringLiteral("KBK"), FieldValueToInt64((*r)[FLD_KBKD])), kbk);
  EXPECT_EQ(db.Catalog_GetCodeById(QStringLiteral("KOSGU"), FieldValueToInt64((*r)[FLD_KOSGU])), QStringLiteral("731"));
  EXPECT_GT(FieldValueToInt64((*r)[FLD_DEALTYPE]), 0);
  // Padded rows without amounts are not stored.
  EXPECT_EQ(TestExec(db, QStringLiteral("SELECT COUNT(*) FROM FORMDATAMR WHERE ID_FORMHEADER = :H"), {{QStringLiteral("H"), Header(1, k169K)}})
                .Rows[0][0]
                .toInt(),
            3);
}

// ---------------------------------------------------------------------------
// Figures

TEST_F(ManagerFormsDemo, FillersAreDeterministicScaleAndSkipOtherTypes) {
  for (const TDemoForm& f : forms) {
    SCOPED_TRACE(f.Def.Code.toStdString());
    TDemoValues a, b, big, other;
    TDemoFillContext c = Fill(1, kPeriod);
    ASSERT_TRUE(f.Fill(c, &a));
    ASSERT_TRUE(f.Fill(c, &b));
    EXPECT_EQ(a.Fields, b.Fields);
    ASSERT_EQ(a.Records.size(), b.Records.size());
    for (int i = 0; i < a.Records.size(); ++i) EXPECT_EQ(a.Records[i].Values, b.Records[i].Values);
    EXPECT_FALSE(a.Fields.isEmpty() && a.Records.isEmpty());
    // Twice the size, about twice the amounts (kopecks are rounded).
    c.Scale *= 2;
    ASSERT_TRUE(f.Fill(c, &big));
    double sumA = 0, sumBig = 0;
    for (const QVariant& v : a.Fields) sumA += v.toDouble();
    for (const QVariant& v : big.Fields) sumBig += v.toDouble();
    for (const TDemoRecord& r : a.Records)
      for (auto it = r.Values.cbegin(); it != r.Values.cend(); ++it)
        if (it.value().typeId() == QMetaType::Double) sumA += it.value().toDouble();
    for (const TDemoRecord& r : big.Records)
      for (auto it = r.Values.cbegin(); it != r.Values.cend(); ++it)
        if (it.value().typeId() == QMetaType::Double) sumBig += it.value().toDouble();
    EXPECT_NEAR(sumBig / sumA, 2.0, 0.02);
    // Another institution has other figures.
    TDemoValues second;
    ASSERT_TRUE(f.Fill(Fill(2, kPeriod), &second));
    if (a.Records.isEmpty())
      EXPECT_NE(a.Fields, second.Fields);
    else
      EXPECT_NE(a.Records.first().Values, second.Records.first().Values);
    // Budget-funded and autonomous institutions file other forms.
    for (int type : {2, 3}) {
      c.OrgType = type;
      EXPECT_FALSE(f.Fill(c, &other));
    }
  }
}

TEST_F(ManagerFormsDemo, StoredFiguresPassEveryRatio) {
  for (int org = 0; org < 3; ++org) WriteAll(org, kPeriod);
  WriteAll(1, kEarlier);
  int checks = 0;
  for (const TDemoForm& f : forms) checks += int(f.Checks.size());
  for (int org = 0; org < 3; ++org) {
    SCOPED_TRACE(demo[org].Name.toStdString());
    const QMap<QString, TCheckField> results = RunChecks(org);
    EXPECT_EQ(results.size(), checks);
    for (const TCheckField& c : results) {
      EXPECT_EQ(c.State, TCheckState::Ok) << c.Text_L.toStdString() << " " << c.Cond.toStdString() << " "
                                          << c.Text_R.toStdString() << ": " << c.Res_L << " / " << c.Res_R << " "
                                          << c.Reason.toStdString();
      // Every ratio compares figures, never 0 with 0 (a body has no staff of state-run institutions),
      // except the reference table's lines of what the district does not spend on (subsidies to
      // non-profit organisations, capital investments, transfers to other budgets, court acts, its
      // reserve fund) and of what only some institutions have (subsidies, debt service, ICT).
      static const QSet<QString> kNotInDistrict = {"AF_253003", "AF_280003", "AF_292003", "AF_292503", "AF_370003",
                                                  "AF_420003", "AF_250003", "AF_300003", "AF_600003"};
      if (c.Id_Report_L == k387 && kNotInDistrict.contains(c.Expr_L)) continue;
      if (demo[org].Type == 0 && c.Expr_L == QLatin1String("AI_140003")) continue;
      EXPECT_NE(c.Res_L, 0) << c.Expr_L.toStdString();
      EXPECT_NE(c.Res_R, 0) << c.Expr_R.toStdString();
    }
  }
  // The earlier quarter of the same year passes too.
  TCheckControl earlier(db, set, kEarlier, orgs[1]);
  TCheckOptions o;
  o.OrgType = 1;
  ASSERT_TRUE(earlier.CheckReportSet(o)) << earlier.GetLastError().toStdString();
  EXPECT_FALSE(earlier.ResultCounts().Any());
}

// The stored 0503127 in the engine: totals on top of their sections, the
// section of sources summed from the hidden totals of its groups and the fixed
// lines, the columns computed in the rows.
TEST_F(ManagerFormsDemo, BudgetExecutionReportShowsItsTotalsAndLines) {
  WriteAll(0, kPeriod);
  TInputControl& e = Open(k127, 0);
  const TFieldMRList& records = *e.Model().Records;
  const auto sum = [&](int group, TFieldAttribEnum a) {
    double s = 0;
    for (const TFieldMR& r : records.FieldMRList())
      if (FieldValueToInt64(r[FLD_NUMGROUP]) == group && FieldValueToInt64(r[CACHE_NUMTOTAL]) == 0) s += FieldValueToDouble(r[a]);
    return s;
  };
  const auto num = [](double v) { return FormatGridNumber(v, false); };
  // Revenues and expenditures: the total row comes first and shows the sums.
  for (int g = 0; g < 2; ++g) {
    const QList<std::pair<int, bool>> rows = GroupRows(g);
    ASSERT_GE(rows.size(), 2);
    EXPECT_FALSE(rows.first().second);
    for (int i = 1; i < rows.size(); ++i) EXPECT_TRUE(rows[i].second);
    EXPECT_EQ(grid.Text(rows.first().first, 3), num(sum(g + 1, FLD_SUM1)));
  }
  // Expenditures: executed = the three ways; not executed = assignments - executed.
  for (const auto& [row, detail] : GroupRows(1)) {
    if (!detail) continue;
    const std::optional<TFieldMR> r = e.RecordAt(row);
    ASSERT_TRUE(r.has_value());
    const double executed = FieldValueToDouble((*r)[FLD_SUM3]) + FieldValueToDouble((*r)[FLD_SUM4]) + FieldValueToDouble((*r)[FLD_SUM5]);
    EXPECT_NEAR(FieldValueToDouble((*r)[FLD_SUM6]), executed, 0.005);
    EXPECT_NEAR(FieldValueToDouble((*r)[FLD_SUM7]), FieldValueToDouble((*r)[FLD_SUM1]) - executed, 0.005);
    EXPECT_NEAR(FieldValueToDouble((*r)[FLD_SUM8]), FieldValueToDouble((*r)[FLD_SUM2]) - executed, 0.005);
    EXPECT_EQ(grid.Text(row, 8), num(executed));
  }
  // The internal sources (a body's) show in line 520 from the group's hidden total, which
  // takes no row: group 3 shows its detail rows only.
  ASSERT_NE(sum(3, FLD_SUM3), 0);
  for (const auto& [row, detail] : GroupRows(2)) EXPECT_TRUE(detail);
  EXPECT_EQ(Text("AF_52004"), num(sum(3, FLD_SUM1)));
  EXPECT_EQ(Text("AF_52005"), num(sum(3, FLD_SUM3)));
  EXPECT_EQ(Text("AF_52008"), num(sum(3, FLD_SUM6)));
  EXPECT_EQ(Text("AF_62008"), num(0));
  // Line 500 = 520 + 620 + 700 + 800, and it covers the result 450.
  const double l500 = StrToFloatTolerant(Text("AF_50008"));
  const double l450 = StrToFloatTolerant(Text("AF_45009"));
  EXPECT_NE(l450, 0);
  EXPECT_NEAR(l500, -l450, 0.005);
  EXPECT_NEAR(l500, StrToFloatTolerant(Text("AF_52008")) + StrToFloatTolerant(Text("AF_62008")) +
                        StrToFloatTolerant(Text("AF_70008")) + StrToFloatTolerant(Text("AF_80008")),
              0.005);
  EXPECT_EQ(Text("AF_81008"), num(StrToFloatTolerant(Text("AF_81108")) + StrToFloatTolerant(Text("AF_81208"))));
}

// A figure changed in a stored report fails exactly the ratios that watch it.
TEST_F(ManagerFormsDemo, AChangedFigureFailsTheRatiosWatchingIt) {
  WriteAll(1, kPeriod);
  struct TCase {
    const char* what;
    qint64 report;
    const char* change;  // SQL with :H the stored report
    const char* undo;
    QStringList failing;  // CheckName of the ratios that must fail
  };
  const TCase cases[] = {
      {"receivables: a decrease of income debts", k169D,
       "UPDATE FORMDATAMR SET SUM10 = SUM10 + 1000 WHERE ID_FORMHEADER = :H AND NUM_GROUP = 1 AND ID_ACCD IN "
       "(SELECT ID FROM ACCOUNT WHERE CATELCODE = '020531000')",
       "UPDATE FORMDATAMR SET SUM10 = SUM10 - 1000 WHERE ID_FORMHEADER = :H AND NUM_GROUP = 1 AND ID_ACCD IN "
       "(SELECT ID FROM ACCOUNT WHERE CATELCODE = '020531000')",
       {CheckName(k169D, "$sch0205_10-$sch0205_11", "$grp1_3+$grp1_4")}},
      {"payables: the overdue part of section 1", k169K,
       "UPDATE FORMDATAMR SET SUM7 = SUM7 + 500 WHERE ID_FORMHEADER = :H AND NUM_GROUP = 1 AND SUM7 > 0",
       "UPDATE FORMDATAMR SET SUM7 = SUM7 - 500 WHERE ID_FORMHEADER = :H AND NUM_GROUP = 1 AND SUM7 > 0",
       {CheckName(k169K, "$grp3_6", "$grp1_7"), CheckName(k387, "AF_750003", "$grp1_7")}},
      {"reference table: the payables in total", k387,
       "UPDATE FORMDATA SET VALUEFLT = VALUEFLT + 100 WHERE ID_FORMHEADER = :H AND ID_FORMMETA IN "
       "(SELECT ID FROM FORMMETA WHERE ID_REPORT = 54 AND METACODE = 'AF_700003')",
       "UPDATE FORMDATA SET VALUEFLT = VALUEFLT - 100 WHERE ID_FORMHEADER = :H AND ID_FORMMETA IN "
       "(SELECT ID FROM FORMMETA WHERE ID_REPORT = 54 AND METACODE = 'AF_700003')",
       {CheckName(k387, "AF_700003", "$grp1_1")}},
      {"budget execution: the result 450", k127,
       "UPDATE FORMDATAMR SET SUM3 = SUM3 + 1000 WHERE ID_FORMHEADER = :H AND NUM_GROUP = 9 AND CODE_STR = 450",
       "UPDATE FORMDATAMR SET SUM3 = SUM3 - 1000 WHERE ID_FORMHEADER = :H AND NUM_GROUP = 9 AND CODE_STR = 450",
       {CheckName(k127, "$str450_3+$str450_4+$str450_5", "$grp1_6-$grp2_6"), CheckName(k127, "$str450_3", "$grp1_3-$grp2_3"),
        CheckName(k127, "$grp3_6+$grp4_6+$grp9_345-$str450_3-$str450_4-$str450_5", "0-$str450_3-$str450_4-$str450_5")}},
      {"budget execution: an expenditure executed in total", k127,
       "UPDATE FORMDATAMR SET SUM6 = SUM6 + 1 WHERE ID_FORMHEADER = :H AND NUM_GROUP = 2 AND NUM_STR = "
       "(SELECT MIN(NUM_STR) FROM FORMDATAMR WHERE ID_FORMHEADER = :H AND NUM_GROUP = 2)",
       "UPDATE FORMDATAMR SET SUM6 = SUM6 - 1 WHERE ID_FORMHEADER = :H AND NUM_GROUP = 2 AND NUM_STR = "
       "(SELECT MIN(NUM_STR) FROM FORMDATAMR WHERE ID_FORMHEADER = :H AND NUM_GROUP = 2)",
       {CheckName(k127, "$str450_3+$str450_4+$str450_5", "$grp1_6-$grp2_6")}},
      // A row executed over its assignment has nothing left unexecuted (graph 10 is 0): the
      // ratio of graph 10 does not alarm, the totals of execution do.
      {"budget execution: an expenditure row executed over its assignment", k127,
       "UPDATE FORMDATAMR SET SUM3 = SUM3 + SUM1, SUM6 = SUM6 + SUM1, SUM7 = 0 WHERE ID_FORMHEADER = :H AND "
       "NUM_GROUP = 2 AND NUM_STR = (SELECT MIN(NUM_STR) FROM FORMDATAMR WHERE ID_FORMHEADER = :H AND NUM_GROUP = 2)",
       "UPDATE FORMDATAMR SET SUM3 = SUM3 - SUM1, SUM6 = SUM6 - SUM1, SUM7 = 2 * SUM1 - SUM6 WHERE ID_FORMHEADER = :H AND "
       "NUM_GROUP = 2 AND NUM_STR = (SELECT MIN(NUM_STR) FROM FORMDATAMR WHERE ID_FORMHEADER = :H AND NUM_GROUP = 2)",
       {CheckName(k127, "$str450_3+$str450_4+$str450_5", "$grp1_6-$grp2_6"), CheckName(k127, "$str450_3", "$grp1_3-$grp2_3"),
        CheckName(k127, "$grp2_6", "$grp2_1"), CheckName(k127, "$grp2_6", "$grp2_2")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const qint64 header = Header(1, c.report);
    ASSERT_GT(header, 0);
    Change(QLatin1String(c.change), header);
    QStringList failing;
    for (const TCheckField& f : RunChecks(1))
      if (f.State != TCheckState::Ok) failing << CheckName(f.Id_Report_L, f.Expr_L, f.Expr_R);
    failing.sort();
    QStringList expected = c.failing;
    expected.sort();
    EXPECT_EQ(failing, expected);
    Change(QLatin1String(c.undo), header);
  }
  // Undone, every ratio holds again.
  for (const TCheckField& f : RunChecks(1)) EXPECT_EQ(f.State, TCheckState::Ok) << f.Text_L.toStdString();
}

}  // namespace

namespace {

// A 0503127 of budget execution rows only: (code, name, approved).
TDemoValues ExpenditureRows(const QList<std::tuple<QString, QString, double>>& rows) {
  TDemoValues v;
  for (const auto& [kbk, name, approved] : rows) {
    TDemoRecord r;
    r.Group = 2;
    r.Values.insert(FLD_KBK, kbk);
    r.Values.insert(FLD_STR1, name);
    r.Values.insert(FLD_SUM1, approved);
    v.Records << r;
  }
  return v;
}

}  // namespace

// The consolidated 0503127 keeps the names of its rows (the name is one of the
// columns rows are consolidated by); two institutions that name one budget code
// differently give two rows of that code, one per name, each with its own sum.
TEST_F(ManagerFormsDemo, ConsolidatedBudgetExecutionKeepsRowNamesAndSplitsDifferentNamesOfOneCode) {
  const TDemoForm& f127 = *std::find_if(forms.cbegin(), forms.cend(), [](const TDemoForm& f) { return f.Def.Id == k127; });
  ASSERT_TRUE(f127.Def.GroupByCols.split(QLatin1Char(',')).contains(QStringLiteral("FLD_STR1")));
  const QStringList codes = DemoKbkCodes(demo[1].Code, 1);
  ASSERT_GE(codes.size(), 2);
  const QString wages = codes[0], other = codes[1];
  TDemoWriter writer(context);
  const QList<QList<std::tuple<QString, QString, double>>> reports = {
      {{wages, QStringLiteral("Фонд оплаты труда учреждений"), 100}, {other, QStringLiteral("Прочая закупка"), 10}},
      {{wages, QStringLiteral("Оплата труда работников учреждений"), 50}, {other, QStringLiteral("Прочая закупка"), 20}}};
  for (int i = 0; i < 2; ++i) {
    TDemoFillContext c = Fill(i + 1, kPeriod);
    ASSERT_TRUE(writer.Write(f127, orgs[i + 1], c, ExpenditureRows(reports[i]))) << writer.GetLastError().toStdString();
  }
  TTotalData below(db, orgs[0], demo[0].Code, k127, kPeriod);
  ASSERT_TRUE(below.ReadHeaders()) << below.GetLastError().toStdString();
  TReportCols cols;
  ASSERT_TRUE(ParseAttribList(f127.Def.SelectCols, &cols.SelectCols));
  ASSERT_TRUE(ParseAttribList(f127.Def.GroupByCols, &cols.GroupByCols));
  ASSERT_TRUE(below.ReadRecords(cols)) << below.GetLastError().toStdString();
  const TDataRows rows = below.Records(db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("1")), 1);
  QMap<QString, double> sums;  // "code|name" -> approved
  for (int r = 0; r < rows.Rows.size(); ++r) {
    const QString kbk = db.Catalog_GetCodeById(QStringLiteral("KBK"), rows.Value(r, rows.ColumnIndex(QStringLiteral("ID_KBK"))).toLongLong());
    sums[kbk + QLatin1Char('|') + rows.Value(r, rows.ColumnIndex(QStringLiteral("STR1"))).toString()] +=
        rows.Value(r, rows.ColumnIndex(QStringLiteral("SUM1"))).toDouble();
  }
  const QMap<QString, double> expected = {{wages + QStringLiteral("|Фонд оплаты труда учреждений"), 100},
                                          {wages + QStringLiteral("|Оплата труда работников учреждений"), 50},
                                          {other + QStringLiteral("|Прочая закупка"), 30}};
  EXPECT_EQ(sums, expected);
}
