// The shipped forms of budget-funded and autonomous institutions (0503737,
// 0503769D, 0503769K): their templates as the editing engine reads them, how
// their debt rows behave when typed, the demo figures stored through the demo
// writer against every control ratio of the forms, and the one deliberate error.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "app/demo/DemoCatalogs.h"
#include "app/demo/DemoConfig.h"
#include "app/demo/DemoForms.h"
#include "app/demo/DemoWriter.h"
#include "checks/CheckControl.h"
#include "db/DBManager.h"
#include "report/CellChoices.h"
#include "report/FieldRender.h"
#include "report/InputControl.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace {

constexpr qint64 kPlan = 55, kReceivables = 56, kPayables = 57;
const QDate kPeriod(2026, 9, 1);
const QStringList kSheets = {QStringLiteral("2;Собственные доходы"), QStringLiteral("3;Временное распоряжение"),
                             QStringLiteral("4;Госзадание"),        QStringLiteral("5;Иные цели"),
                             QStringLiteral("6;Капвложения"),       QStringLiteral("7;ОМС")};
// 0503737 in the layout in force: no report of money in temporary disposal.
const QStringList kPlanSheets = {QStringLiteral("2;Собственные доходы"), QStringLiteral("4;Госзадание"),
                                 QStringLiteral("5;Иные цели"), QStringLiteral("6;Капвложения"), QStringLiteral("7;ОМС")};
const QStringList& SheetsOf(qint64 report) { return report == kPlan ? kPlanSheets : kSheets; }

// The three forms installed by the demo's installer (reports with their fixed
// ids, versions, the report sets with their check sets, the catalog elements and
// account combinations the forms need) and three institutions of the demo's tree.
class ShippedInstitutionForms : public ::testing::Test {
 protected:
  void SetUp() override {
    forms = ::InstitutionForms();
    ASSERT_EQ(forms.size(), 3);
    ASSERT_NO_FATAL_FAILURE(Install());
    context.TemplatesDir = qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates/");
    context.ReportSetId = reportSet;
    context.Period = kPeriod;
  }

  void Install() {
    TFormsInstallResult installed;
    QString error;
    ASSERT_TRUE(InstallForms(db, forms, &installed, &error)) << error.toStdString();
    reportSet = installed.QuarterlySetId;
    for (const TDemoForm& f : forms) checkRows += int(f.Checks.size());
    // Two schools and a kindergarten of the demo's tree: budget-funded and autonomous.
    for (TOrg* o : {&school, &gymnasium, &kindergarten}) {
      o->Id = db.Organizations_Add(o->Code, o->Name, o->Name, QStringLiteral("4612004111"), o->Type, QString(), QString());
      ASSERT_GT(o->Id, 0) << db.GetLastError().toStdString();
      TRekvArray rekv;
      rekv[REKV_RUKFIO] = QStringLiteral("Васильева Г. М.");
      rekv[REKV_GLBUHFIO] = QStringLiteral("Николаева Л. А.");
      ASSERT_TRUE(db.OrgRekv_Syn(o->Id, rekv));
    }
  }

  struct TOrg {
    QString Code, Name;
    int Type;
    int Index;
    double Scale;
    qint64 Id = -1;
  };

  // A preparation-mode engine of `org` on report `id`, sheet `sheet`.
  std::unique_ptr<TInputControl> Open(const TOrg& org, qint64 id, int sheet, const QDate& period = kPeriod) {
    TWorkContext c = context;
    c.OrganizationId = org.Id;
    c.Period = period;
    auto engine = std::make_unique<TInputControl>(*dmDB, grid, shadow, c);
    const QList<TCatalogEntity>& list = engine->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == id) engine->SetReportIndex(i);
    EXPECT_TRUE(engine->SelectSheet(sheet, org.Type)) << engine->GetLastError().toStdString();
    return engine;
  }

  // Every sheet of every form the institution files, stored through the demo writer.
  void WriteAll(const TOrg& org, bool deliberateError = false, const QDate& period = kPeriod) {
    TDemoWriter writer(context);
    for (const TDemoForm& form : forms) {
      const QStringList sheets = writer.Sheets(form, org.Id, period);
      ASSERT_EQ(sheets, SheetsOf(form.Def.Id)) << writer.GetLastError().toStdString();
      for (int i = 0; i < sheets.size(); ++i) {
        TDemoFillContext fill;
        fill.OrgCode = org.Code;
        fill.OrgType = org.Type;
        fill.Index = org.Index;
        fill.Scale = org.Scale;
        fill.Period = period;
        fill.FinCode = sheets[i].section(QLatin1Char(';'), 0, 0);
        fill.SheetIndex = i;
        fill.DeliberateError = deliberateError;
        TDemoValues values;
        if (!form.Fill(fill, &values)) continue;
        ASSERT_TRUE(writer.Write(form, org.Id, fill, values)) << writer.GetLastError().toStdString();
        ++written;
      }
    }
  }

  QList<TCheckField> RunChecks(const TOrg& org, const QDate& period = kPeriod) {
    TCheckControl checks(db, reportSet, period, org.Id);
    checks.SetTemplatesDir(context.TemplatesDir);  // fields nothing stored holds are looked up there
    TCheckOptions options;
    options.OrgType = org.Type;
    EXPECT_TRUE(checks.CheckReportSet(options)) << checks.GetLastError().toStdString();
    return checks.Results();
  }

  TTestDb tdb;
  TdmDB& db = tdb.db();
  TDialogRecorder dialogs;
  QList<TDemoForm> forms;
  qint64 reportSet = -1;
  int checkRows = 0, written = 0;
  TWorkContext context;
  TGrid grid, shadow;
  TOrg school{QStringLiteral("4600000100010000"), QStringLiteral("СОШ № 1"), 2, 0, 1.0};
  TOrg gymnasium{QStringLiteral("4600000100020000"), QStringLiteral("Гимназия № 3"), 3, 3, 1.3};
  TOrg kindergarten{QStringLiteral("4600000100040000"), QStringLiteral("Детский сад № 12"), 2, 1, 0.55};
};

// ---------------------------------------------------------------------------
// Templates

const TField* Find(const TFieldVector& list, const QString& name) {
  for (const TField& f : list)
    if (f.Name == name) return &f;
  return nullptr;
}

TEST_F(ShippedInstitutionForms, PlanTemplateHasTheFormsLinesOnEverySheet) {
  struct TCell {
    const char* name;
    bool input;
    int codeStr;
    const char* formula;  // computed cells: the formula after "="
  };
  const TCell cells[] = {
      {"UF_3004", true, 30, nullptr},
      {"UF_4105", true, 41, nullptr},
      {"UF_21305", true, 213, nullptr},
      {"UF_71005", true, 710, nullptr},
      {"UF_95105", true, 951, nullptr},
      {"AF_1009", false, 10, "AF_1005+AF_1006+AF_1007+AF_1008"},
      {"AF_1004", false, 10, "UF_3004+UF_4004+UF_5004+UF_6004+UF_7004+UF_9004+UF_10004"},
      {"AF_20004", false, 200, "UF_21004+UF_22004+UF_23004+UF_24004+UF_25004+UF_26004"},
      {"AF_21010", false, 210, "UF_21004-AF_21009"},
      {"AF_45004", false, 450, "AF_1004-AF_20004"},
      {"AF_45009", false, 450, "AF_45005+AF_45006+AF_45007+AF_45008"},
      {"AF_50005", false, 500, "UF_52005+UF_62005+AF_70005+AF_73005+AF_82005"},
      {"AF_70004", false, 700, "UF_71004+UF_72004"},
  };
  for (int sheet = 0; sheet < kPlanSheets.size(); ++sheet) {
    SCOPED_TRACE(kPlanSheets[sheet].toStdString());
    auto engine = Open(school, kPlan, sheet);
    ASSERT_TRUE(engine->ReportOpened());
    EXPECT_EQ(engine->SheetNames(), kPlanSheets);
    EXPECT_EQ(engine->FinCode(), kPlanSheets[sheet].left(1));
    EXPECT_FALSE(engine->MultiRow());
    const TFieldList& fields = engine->Model().Fields;
    // 47 input lines (columns 4-8 typed, 9 and 10 computed) and 7 computed lines.
    EXPECT_EQ(fields.UserFieldList().size(), 47 * 5);
    EXPECT_EQ(fields.AutoFieldList().size(), 47 * 2 + 7 * 7);
    for (const TCell& c : cells) {
      const QString name = QLatin1String(c.name);
      const TField* f = Find(c.input ? fields.UserFieldList() : fields.AutoFieldList(), name);
      ASSERT_TRUE(f) << c.name;
      EXPECT_EQ(f->Dynamics.Code_Str, c.codeStr) << c.name;
      if (c.formula) {
        EXPECT_EQ(f->Code, name + QLatin1Char('=') + QLatin1String(c.formula));
      }
    }
    // Line code in column C, analytic code in column D, as the copy operations read them.
    const TField* wages = Find(fields.UserFieldList(), QStringLiteral("UF_21104"));
    ASSERT_TRUE(wages);
    EXPECT_EQ(wages->Col, 4);
    EXPECT_EQ(engine->Grid().Text(wages->Row, 2), QStringLiteral("211"));
    EXPECT_EQ(engine->Grid().Text(wages->Row, 3), QStringLiteral("111"));
  }
  // A period before the layout in force opens the earlier version: its sheet of
  // money in temporary disposal and its lines 910/920 are still there to read.
  auto old = Open(school, kPlan, 1, QDate(2025, 9, 1));
  ASSERT_TRUE(old->ReportOpened());
  EXPECT_EQ(old->SheetNames(), kSheets);
  EXPECT_TRUE(Find(old->Model().Fields.UserFieldList(), QStringLiteral("UF_91005")));
  EXPECT_FALSE(Find(old->Model().Fields.UserFieldList(), QStringLiteral("UF_95105")));
}

TEST_F(ShippedInstitutionForms, DebtTemplatesHaveTheirGroupsAndAttributes) {
  struct TExpect {
    qint64 id;
    const char* sub;
    bool padded;  // group 2 padded by PAD_169769K
  };
  const QList<TFieldAttribEnum> overdue = {FLD_ACCD, FLD_SUM5, FLD_DATE1, FLD_KRDOCDATE, FLD_STR2, FLD_STR1, FLD_CREASON, FLD_REASON};
  for (const TExpect& x : {TExpect{kReceivables, "D", false}, TExpect{kPayables, "K", true}}) {
    for (int sheet = 0; sheet < kSheets.size(); ++sheet) {
      SCOPED_TRACE(std::string(x.sub) + " " + kSheets[sheet].toStdString());
      auto engine = Open(gymnasium, x.id, sheet);
      ASSERT_TRUE(engine->MultiRow());
      const TRepHeader& h = engine->Model().Header;
      EXPECT_EQ(h.ReportSubCode(), QLatin1String(x.sub));
      EXPECT_EQ(h.Filter(), 1);
      EXPECT_TRUE(h.NumbersPositive());
      EXPECT_EQ(h.StaticGrp(), 4);
      ASSERT_EQ(h.GrpList().size(), 3);
      for (int g : {0, 1}) {
        const TGrp& grp = h.GrpList()[g];
        const TField account = h.GetUserFieldByGrpFirst(g);
        EXPECT_EQ(account.Attrib, FLD_SCH);
        // No KOSGU graph: nothing in the row holds a KOSGU.
        for (const TField& f : grp.UserFieldList) EXPECT_NE(f.Attrib, FLD_KOSGU) << f.Name.toStdString();
        EXPECT_EQ(grp.UserFieldList.size(), 13);  // the account and twelve typed amounts
        EXPECT_TRUE(grp.RowsUnique);
        EXPECT_EQ(grp.RowValidCols, QStringList{account.Name});
        ASSERT_EQ(grp.AutoFieldList.size(), 1);
        EXPECT_EQ(grp.AutoFieldList[0].Attrib, FLD_SUM1);
        // Section 1: by account, by synthetic account, in all; the reference
        // part: by account, and a hidden grand total.
        ASSERT_EQ(grp.Totals.size(), g == 0 ? 3 : 2);
        for (int t = 0; t < int(grp.Totals.size()); ++t) EXPECT_EQ(grp.Totals[t].Hide, g == 1 && t == 1) << t;
      }
      EXPECT_EQ(h.GrpList()[1].RowPadFunc != nullptr, x.padded);
      QList<TFieldAttribEnum> attribs;
      for (const TField& f : h.GrpList()[2].UserFieldList) attribs << f.Attrib;
      EXPECT_EQ(attribs, overdue);
      EXPECT_FALSE(h.GrpList()[2].RowsUnique);
      // The off-balance line: four static cells of line 900.
      QStringList statics;
      for (const TField& f : engine->Model().Fields.UserFieldList()) {
        EXPECT_EQ(f.Dynamics.Code_Str, 900) << f.Name.toStdString();
        statics << f.Name;
      }
      EXPECT_EQ(statics, (QStringList{QStringLiteral("UF_90003"), QStringLiteral("UF_90005"), QStringLiteral("UF_90007"),
                                      QStringLiteral("UF_90009")}));
      // An empty report: one blank row in groups 1 and 3; the payables' reference
      // part gets 0401 40 and 0401 60, the receivables' one blank row.
      QStringList reference;
      for (const TFieldMR& r : engine->Model().Records->FieldMRList())
        if (FieldValueToInt64(r[FLD_NUMGROUP]) == 2 && FieldValueToInt64(r[CACHE_NUMTOTAL]) == 0)
          reference << dmDB->Catalog_GetCodeById(QStringLiteral("ACCOUNT"), FieldValueToInt64(r[FLD_ACCD]));
      EXPECT_EQ(reference, x.padded ? (QStringList{QStringLiteral("040140000"), QStringLiteral("040160000")})
                                    : QStringList{QString()});
    }
  }
}

// A row of section 1 typed as a person types it: the account cell with its
// KOSGU three columns to the right, the amounts, the end of the period and the
// totals that follow; the row checks of the form.
TEST_F(ShippedInstitutionForms, DebtRowsFollowWhatIsTyped) {
  auto engine = Open(school, kPayables, 2);  // financing type 4
  TInputControl& e = *engine;
  const TRepHeader& h = e.Model().Header;
  const int row = h.GrpList()[0].R1 - 1;
  const TField account = h.GetUserFieldByGrpFirst(0);
  const auto col = [&](TFieldAttribEnum a) {
    for (const TField& f : h.GrpList()[0].UserFieldList)
      if (f.Attrib == a) return f.Col;
    for (const TField& f : h.GrpList()[0].AutoFieldList)
      if (f.Attrib == a) return f.Col;
    ADD_FAILURE() << AttribName(a).toStdString();
    return -1;
  };
  const QString kbk = DemoKbkCodes(school.Code, 1).filter(QRegularExpression(QStringLiteral("111$"))).value(0);
  ASSERT_TRUE(e.ApplyCellEdit(row, account.Col, (kbk.isEmpty() ? QString() : kbk + QLatin1Char(' ')) + QStringLiteral("430211")))
      << e.GetLastError().toStdString();
  for (const auto& [attrib, text] :
       {std::pair{FLD_SUM3, "1000"}, {FLD_SUM6, "120"}, {FLD_SUM8, "500,50"}, {FLD_SUM10, "300"}, {FLD_SUM11, "39"}})
    ASSERT_TRUE(e.ApplyCellEdit(row, col(attrib), QLatin1String(text))) << e.GetLastError().toStdString();
  const std::optional<TFieldMR> r = e.RecordAt(row);
  ASSERT_TRUE(r);
  EXPECT_EQ(dmDB->Catalog_GetCodeById(QStringLiteral("ACCOUNT"), FieldValueToInt64((*r)[FLD_ACCD])), QStringLiteral("030211000"));
  EXPECT_EQ(FieldValueToInt64((*r)[FLD_FIN]), 4);
  // The layout has no KOSGU graph: the record carries none.
  EXPECT_EQ(FieldValueToInt64((*r)[FLD_KOSGU]), 0);
  EXPECT_DOUBLE_EQ(FieldValueToDouble((*r)[FLD_SUM6]), 120);
  EXPECT_EQ(dmDB->Catalog_GetCodeById(QStringLiteral("DEALTYPES"), FieldValueToInt64((*r)[FLD_DEALTYPE])), QStringLiteral("0"));
  if (!kbk.isEmpty()) {
    EXPECT_EQ(dmDB->Catalog_GetCodeById(QStringLiteral("KBK"), FieldValueToInt64((*r)[FLD_KBKD])), kbk);
  }
  EXPECT_DOUBLE_EQ(FieldValueToDouble((*r)[FLD_SUM1]), 1200.5);
  const TGrid& g = e.Grid();
  EXPECT_TRUE(g.Text(row, account.Col).endsWith(QStringLiteral("430211")));
  EXPECT_EQ(g.Text(row, col(FLD_SUM1)), FormatGridNumber(1200.5, false));
  // Below the row: the total of account 0302 11, of synthetic account 0302, then the grand total.
  EXPECT_EQ(g.Text(row + 1, 0), QStringLiteral("Итого по коду счета"));
  EXPECT_EQ(g.Text(row + 1, 2), QStringLiteral("430211"));
  EXPECT_EQ(g.Text(row + 1, col(FLD_SUM1)), FormatGridNumber(1200.5, false));
  EXPECT_EQ(g.Text(row + 2, 0), QStringLiteral("Итого по коду синтетического счета"));
  EXPECT_EQ(g.Text(row + 2, 2), QStringLiteral("430200"));
  EXPECT_EQ(g.Text(row + 2, col(FLD_SUM6)), FormatGridNumber(120, false));
  EXPECT_EQ(g.Text(row + 3, 0), QStringLiteral("Всего задолженности"));
  EXPECT_EQ(g.Text(row + 3, col(FLD_SUM11)), FormatGridNumber(39, false));
  // The reference part shows its two padded accounts and their total rows, never its hidden grand total.
  const TGrp& ref = h.GrpList()[1];
  EXPECT_EQ(ref.R2 - ref.R1 + 1, 4);
  for (int rr = ref.R1 - 1; rr < ref.R2; ++rr) EXPECT_NE(g.Text(rr, 0), QStringLiteral("Всего (справочно)"));

  // The row checks: payables on 0302 may be negative; a receivable may not; a
  // row without account; a repeated row.
  EXPECT_TRUE(e.ApplyCellEdit(row, col(FLD_SUM3), QStringLiteral("-5")));
  EXPECT_TRUE(e.RowLeaveQuestion(row).isEmpty()) << e.RowLeaveQuestion(row).toStdString();
  auto receivables = Open(school, kReceivables, 2);
  TInputControl& d = *receivables;
  const int drow = d.Model().Header.GrpList()[0].R1 - 1;
  const int dcol = d.Model().Header.GetUserFieldByGrpFirst(0).Col;
  ASSERT_TRUE(d.ApplyCellEdit(drow, dcol + 4, QStringLiteral("10")));
  EXPECT_TRUE(d.RowLeaveQuestion(drow).startsWith(QStringLiteral("Некоторые необходимые поля"))) << d.RowLeaveQuestion(drow).toStdString();
  ASSERT_TRUE(d.ApplyCellEdit(drow, dcol, QStringLiteral("420531")));
  ASSERT_TRUE(d.ApplyCellEdit(drow, dcol + 4, QStringLiteral("-10")));
  EXPECT_TRUE(d.RowLeaveQuestion(drow).startsWith(QStringLiteral("Суммы для данного счета"))) << d.RowLeaveQuestion(drow).toStdString();
  ASSERT_TRUE(d.ApplyCellEdit(drow, dcol + 4, QStringLiteral("10")));
  ASSERT_TRUE(d.AppendTypedRecord(0, {{FLD_SCH, QStringLiteral("420531")}, {FLD_SUM3, QStringLiteral("20")}}));
  d.RedrawAll();
  EXPECT_TRUE(d.RowLeaveQuestion(drow).startsWith(QStringLiteral("Эта строка дублирует"))) << d.RowLeaveQuestion(drow).toStdString();
}

// Every account combination the forms install names an account of the chart;
// chosen in the account dialog of section 1 (with a KOSGU) or of the reference
// part, a combination gives the record that account.
TEST_F(ShippedInstitutionForms, AccountChoicesGiveAccountsOfTheChart) {
  const auto count = [&](const char* where) {
    return TestExec(db, QStringLiteral("SELECT COUNT(*) FROM COMBINATIONS C ") + QLatin1String(where)).Rows.value(0).value(0).toInt();
  };
  const int all = count("");
  EXPECT_GE(all, 30);
  EXPECT_EQ(count("WHERE EXISTS (SELECT 1 FROM ACCOUNT A WHERE A.CATELCODE = '0' || TRIM(C.SCH_DK1) || TRIM(C.SCH_DK2) || "
                  "'000' AND A.YEARZ >= 2019 AND A.CATELSUBTYPE = 0)"),
            all);
  for (const bool payables : {false, true}) {
    auto engine = Open(school, payables ? kPayables : kReceivables, 2);  // financing type 4
    for (const int g : {0, 1}) {
      const int dk = (payables ? 1 : 0) + 2 * g;
      SCOPED_TRACE(QStringLiteral("DK %1").arg(dk).toStdString());
      const fb::TRowSet combinations = TestExec(db, 
          QStringLiteral("SELECT FIRST 1 SCH_DK1, SCH_DK2, SCH_DK3 FROM COMBINATIONS WHERE DK = :DK ORDER BY SCH_DK1 DESC"),
          {{QStringLiteral("DK"), dk}});
      ASSERT_FALSE(combinations.Rows.empty());
      const auto& c = combinations.Rows[0];
      const TRepHeader& h = engine->Model().Header;
      const int row = h.GrpList()[g].R1 - 1, col = h.GetUserFieldByGrpFirst(g).Col;
      const TChoice choice = CellChoice(ChoiceContextAt(*engine, row, col));
      ASSERT_EQ(choice.Lists.size(), g == 0 ? 3 : 2);
      QList<TChosenRow> rows = {QVariantMap{{QStringLiteral("SCH_DK1"), c[0]}, {QStringLiteral("SCH_DK2"), c[1]},
                                            {QStringLiteral("SCH_DK3"), c[2]}}};
      const QString kosgu = payables ? QStringLiteral("731") : QStringLiteral("561");
      if (g == 0) rows << QVariantMap{{QStringLiteral("CATELCODE"), kosgu}};
      rows << std::nullopt;  // no KBK
      ASSERT_TRUE(ApplyChoiceResult(*engine, row, col, ChoiceResult(choice, rows))) << engine->GetLastError().toStdString();
      const QString account = QLatin1Char('0') + c[0].toString().trimmed() + c[1].toString().trimmed() + QStringLiteral("000");
      bool found = false;
      for (const TFieldMR& r : engine->Model().Records->FieldMRList()) {
        if (FieldValueToInt64(r[FLD_NUMGROUP]) != g + 1 || FieldValueToInt64(r[CACHE_NUMTOTAL]) != 0 ||
            dmDB->Catalog_GetCodeById(QStringLiteral("ACCOUNT"), FieldValueToInt64(r[FLD_ACCD])) != account)
          continue;
        found = true;
        EXPECT_EQ(FieldValueToInt64(r[FLD_FIN]), 4);
        if (g == 0) {
          EXPECT_EQ(dmDB->Catalog_GetCodeById(QStringLiteral("KOSGU"), FieldValueToInt64(r[FLD_KOSGU])), kosgu);
        }
      }
      EXPECT_TRUE(found) << account.toStdString();
    }
  }
}

// ---------------------------------------------------------------------------
// Figures and ratios

TEST_F(ShippedInstitutionForms, DemoFiguresPassEveryRatioWithAmountsOnBothSides) {
  const QDate june(2026, 6, 1);
  ASSERT_NO_FATAL_FAILURE(WriteAll(school));
  ASSERT_NO_FATAL_FAILURE(WriteAll(gymnasium));
  // The school files 0503737 for 2,4,5,6, the gymnasium for 2,4,5,7; both
  // 0503769 payables on these and 3, receivables on these.
  EXPECT_EQ(written, 4 + 4 + 5 + 4 + 4 + 5);
  ASSERT_NO_FATAL_FAILURE(WriteAll(school, false, june));
  for (const auto& [org, period] : {std::pair{&school, kPeriod}, {&gymnasium, kPeriod}, {&school, june}}) {
    SCOPED_TRACE((org->Name + period.toString(QStringLiteral(" MM.yyyy"))).toStdString());
    const QList<TCheckField> results = RunChecks(*org, period);
    // Every row is one ratio but for the compound ones (two rows each).
    EXPECT_EQ(results.size(), checkRows - 3);
    for (const TCheckField& c : results) {
      SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4 (КФО %5)").arg(c.Expr_L, c.Cond, c.Expr_R).arg(c.Id_Report_L).arg(c.Id_Fin_L).toStdString());
      // The ratios of capital investment (6) and medical insurance (7) are
      // skipped where the institution has no such report: the school files 6, the gymnasium 7.
      const int notFiled = org == &school ? 7 : 6;
      if (c.Id_Fin_L == notFiled) {
        EXPECT_EQ(CheckStateName(c.State), QStringLiteral("skipped"));
        continue;
      }
      EXPECT_EQ(CheckStateName(c.State), QStringLiteral("ok")) << c.Res_L << " " << c.Res_R << " " << c.Reason.toStdString();
      EXPECT_GT(std::fabs(c.Res_L), 0.005);
      EXPECT_GT(std::fabs(c.Res_R), 0.005);
    }
  }
  // The stored figures are those the engine computes: the result of sheet 4
  // is revenues less expenses.
  const QMap<QString, double> plan = [&] {
    QMap<QString, double> m;
    const fb::TRowSet rows = TestExec(db, QStringLiteral("SELECT M.METACODE, D.VALUEFLT FROM FORMDATA D JOIN FORMMETA M ON M.ID = "
                                                    "D.ID_FORMMETA JOIN FORMHEADERS H ON H.ID = D.ID_FORMHEADER WHERE "
                                                    "H.ID_ORGANIZATION = :ORG AND H.ID_REPORT = 55 AND H.ID_FIN = 4"),
                                     {{QStringLiteral("ORG"), school.Id}});
    for (const auto& r : rows.Rows) m.insert(r[0].toString().trimmed(), r[1].toDouble());
    return m;
  }();
  EXPECT_GT(plan.value(QStringLiteral("AF_1009")), 0);
  EXPECT_NEAR(plan.value(QStringLiteral("AF_45009")), plan.value(QStringLiteral("AF_1009")) - plan.value(QStringLiteral("AF_20009")), 0.005);
  // Records carry the institution's KBK where its budget has one for the account.
  const int withKbk = TestExec(db, QStringLiteral("SELECT COUNT(*) FROM FORMDATAMR D JOIN FORMHEADERS H ON H.ID = D.ID_FORMHEADER "
                                             "WHERE H.ID_ORGANIZATION = :ORG AND D.ID_KBKD > 0"),
                              {{QStringLiteral("ORG"), school.Id}})
                          .Rows[0][0]
                          .toInt();
  EXPECT_EQ(withKbk > 0, !DemoKbkCodes(school.Code, 0).isEmpty());
}

// The ratios as installed: ties between two forms, which no published list
// requires, are warnings; the "из них" lines are parts (">="); no ratio
// restates a cell the template computes; types 6 and 7 have ratios of their own.
TEST_F(ShippedInstitutionForms, RatiosAreInstalledWithTheirKinds) {
  const fb::TRowSet rows = TestExec(db, QStringLiteral("SELECT ID_REPORT_L, ID_REPORT_R, ID_FIN_L, EXPR_L, COND, EXPR_R, WARNING, "
                                                       "TEXT_L FROM CHECKS"));
  ASSERT_FALSE(rows.Rows.empty());
  QSet<int> planFins;
  int ties = 0, parts = 0;
  for (const auto& r : rows.Rows) {
    const qint64 left = r[0].toLongLong(), right = r[1].toLongLong();
    const QString exprL = r[3].toString().trimmed(), cond = r[4].toString().trimmed(), exprR = r[5].toString().trimmed();
    SCOPED_TRACE((exprL + QLatin1Char(' ') + cond + QLatin1Char(' ') + exprR).toStdString());
    const bool tie = left != right;
    EXPECT_EQ(r[6].toInt(), tie ? 1 : 0);
    ties += tie;
    if (left == kPlan && right == kPlan) planFins.insert(r[2].toInt());
    // Line 210 and its parts 211-213: the parts may not exceed the line.
    if (exprL.startsWith(QLatin1String("AF_210")) || exprL.startsWith(QLatin1String("UF_210"))) {
      EXPECT_EQ(cond, QStringLiteral(">="));
      ++parts;
    }
    EXPECT_FALSE(exprL.startsWith(QLatin1String("AF_450")) && cond == QLatin1String("="));  // 450 is 010 - 200 by formula
    EXPECT_NE(exprR, QStringLiteral("$grp1_38-$grp1_A"));                                  // graph 9 is 2 + 5 - 7 in the row
  }
  EXPECT_GT(ties, 10);
  EXPECT_GE(parts, 8);  // graphs 4 and 9 of types 2, 4, 5 and 7
  EXPECT_EQ(planFins, (QSet<int>{2, 4, 5, 6, 7}));
}

TEST_F(ShippedInstitutionForms, TheDeliberateErrorBreaksExactlyOneRatio) {
  ASSERT_NO_FATAL_FAILURE(WriteAll(kindergarten, true));
  QStringList failed;
  for (const TCheckField& c : RunChecks(kindergarten))
    if (c.State != TCheckState::Ok && c.State != TCheckState::Skipped)
      failed << QStringLiteral("%1 %2 %3 (%4, КФО %5)").arg(c.Expr_L, c.Cond, c.Expr_R).arg(c.Id_Report_L).arg(c.Id_Fin_L);
  EXPECT_EQ(failed, QStringList{QStringLiteral("AF_21009 >= AF_21109+AF_21209+AF_21309 (55, КФО 4)")});
}

// ---------------------------------------------------------------------------
// The filler without a database

TDemoFillContext Ctx(int orgType, int index, const QString& fin, double scale = 1, QDate period = kPeriod) {
  TDemoFillContext c;
  c.OrgCode = QStringLiteral("4600000100010000");
  c.OrgType = orgType;
  c.Index = index;
  c.Scale = scale;
  c.Period = period;
  c.FinCode = fin;
  return c;
}

TEST(InstitutionFiller, SheetsFollowTheInstitutionsType) {
  const QList<TDemoForm> forms = ::InstitutionForms();
  struct TCase {
    int orgType, index;
    const char* payables;  // financing types with a 0503769 payables sheet
  } const cases[] = {
      {2, 0, "23456"}, {2, 1, "245"}, {2, 2, "23456"}, {3, 0, "2345"}, {3, 3, "23457"}, {3, 1, "245"}, {1, 0, ""}, {0, 0, ""},
  };
  for (const TCase& c : cases)
    for (const QDate& period : {kPeriod, QDate(2025, 9, 1)}) {
      QString plan, receivables, payables;
      for (const char* fin : {"2", "3", "4", "5", "6", "7"}) {
        TDemoValues p, r, k;
        if (forms[0].Fill(Ctx(c.orgType, c.index, QLatin1String(fin), 1, period), &p)) plan += QLatin1String(fin);
        if (forms[1].Fill(Ctx(c.orgType, c.index, QLatin1String(fin), 1, period), &r)) receivables += QLatin1String(fin);
        if (forms[2].Fill(Ctx(c.orgType, c.index, QLatin1String(fin), 1, period), &k)) payables += QLatin1String(fin);
      }
      SCOPED_TRACE(QStringLiteral("type %1, institution %2, %3").arg(c.orgType).arg(c.index).arg(period.year()).toStdString());
      EXPECT_EQ(payables, QLatin1String(c.payables));
      EXPECT_EQ(receivables, QString(payables).remove(QLatin1Char('3')));
      // The layout in force has no type-3 report of 0503737; the earlier one had.
      EXPECT_EQ(plan, period.year() >= 2026 ? receivables : payables);
    }
}

TEST(InstitutionFiller, FiguresAreDeterministicScaledAndVaried) {
  const TDemoForm plan = ::InstitutionForms()[0];
  const auto fields = [&](const TDemoFillContext& c) {
    TDemoValues v;
    EXPECT_TRUE(plan.Fill(c, &v));
    return v.Fields;
  };
  const QString subsidy = QStringLiteral("UF_4104"), received = QStringLiteral("UF_4105");
  const auto base = fields(Ctx(2, 0, QStringLiteral("4")));
  EXPECT_EQ(fields(Ctx(2, 0, QStringLiteral("4"))), base);
  EXPECT_NEAR(fields(Ctx(2, 0, QStringLiteral("4"), 2)).value(subsidy).toDouble(), 2 * base.value(subsidy).toDouble(), 0.02);
  EXPECT_NE(fields(Ctx(2, 1, QStringLiteral("4"))).value(subsidy), base.value(subsidy));
  // Later in the year more of the plan is executed.
  EXPECT_GT(base.value(received).toDouble(), fields(Ctx(2, 0, QStringLiteral("4"), 1, QDate(2026, 6, 1))).value(received).toDouble());
  // The deliberate error changes one value of sheet 4 and nothing elsewhere.
  TDemoFillContext wrong = Ctx(2, 0, QStringLiteral("4"));
  wrong.DeliberateError = true;
  QStringList changed;
  const auto w = fields(wrong);
  for (auto it = base.cbegin(); it != base.cend(); ++it)
    if (w.value(it.key()) != it.value()) changed << it.key();
  EXPECT_EQ(changed, QStringList{QStringLiteral("UF_21305")});
  wrong.FinCode = QStringLiteral("2");
  EXPECT_EQ(fields(wrong), fields(Ctx(2, 0, QStringLiteral("2"))));
}

// Every debt record of every sheet, period and size is one a person could
// type: amounts not negative, parts within their totals, the end of the period
// not negative; each record names an account the forms install.
TEST(InstitutionFiller, DebtRecordsAreConsistentOnEverySheet) {
  const QList<TDemoForm> forms = ::InstitutionForms();
  QSet<QString> accounts;
  for (const TDemoForm& f : forms)
    for (const TDemoElement& e : f.Elements)
      if (e.Catalog == QLatin1String("ACCOUNT")) accounts.insert(e.Code);
  int records = 0;
  for (int form : {1, 2})
    for (int type : {2, 3})
      for (int index = 0; index < 4; ++index)
        for (const QDate& period : {QDate(2026, 3, 1), QDate(2026, 6, 1), QDate(2026, 12, 1)})
          for (const char* fin : {"2", "3", "4", "5", "6", "7"}) {
            TDemoValues v;
            if (!forms[form].Fill(Ctx(type, index, QLatin1String(fin), 0.3 + index, period), &v)) continue;
            for (const TDemoRecord& r : v.Records) {
              ++records;
              const auto sum = [&](TFieldAttribEnum a) { return r.Values.value(a).toDouble(); };
              SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(r.Values.value(r.Group == 3 ? FLD_ACCD : FLD_SCH).toString(), QLatin1String(fin),
                                                          period.toString(QStringLiteral("MM"))).toStdString());
              for (auto it = r.Values.cbegin(); it != r.Values.cend(); ++it) {
                if (it.value().typeId() == QMetaType::Double) {
                  EXPECT_GE(it.value().toDouble(), 0) << AttribName(it.key()).toStdString();
                }
              }
              const QString cell = r.Values.value(r.Group == 3 ? FLD_ACCD : FLD_SCH).toString().section(QLatin1Char(' '), -1);
              EXPECT_TRUE(cell.startsWith(QLatin1String(fin)));
              const QString account = QLatin1Char('0') + cell.mid(1) + (r.Group == 3 ? QString() : QStringLiteral("000"));
              EXPECT_TRUE(accounts.contains(account)) << account.toStdString();
              if (r.Group == 3) continue;
              const double end = sum(FLD_SUM3) + sum(FLD_SUM8) - sum(FLD_SUM10);
              EXPECT_GE(end, -0.005);
              EXPECT_LE(sum(FLD_SUM4), sum(FLD_SUM3) + 0.005);
              EXPECT_LE(sum(FLD_SUM6), sum(FLD_SUM3) + 0.005);
              EXPECT_FALSE(r.Values.contains(FLD_KOSGU));  // the layout in force has no KOSGU graph
              EXPECT_LE(sum(FLD_SUM9), sum(FLD_SUM8) + 0.005);
              EXPECT_LE(sum(FLD_SUM11), sum(FLD_SUM10) + 0.005);
              EXPECT_LE(sum(FLD_SUM2) + sum(FLD_SUM7), end + 0.005);
            }
          }
  EXPECT_GT(records, 500);
}

}  // namespace
