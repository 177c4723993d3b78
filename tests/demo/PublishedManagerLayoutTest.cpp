// The managers' forms in force (template version 002) against their published
// layouts: the line codes of 0503127 and 0503387, the graph numbers of
// 0503127, 0503169 and 0503387, the headings that name the graphs, and the
// lines the published control ratios define as sums. The tables below are
// written from the published forms, not read from our templates.

#include "DbSupport.h"
#include "TestSupport.h"
#include "app/demo/DemoConfig.h"
#include "app/demo/DemoForms.h"
#include "app/demo/DemoTree.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldRender.h"
#include "report/InputControl.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

constexpr qint64 k127 = 58, k169D = 48, k169K = 50, k387 = 54;
const QDate kPeriod(2026, 9, 1);

QStringList Range(int from, int to) {
  QStringList out;
  for (int i = from; i <= to; ++i) out << QString::number(i);
  return out;
}

class PublishedManagerLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    TFormsInstallResult installed;
    QString error;
    ASSERT_TRUE(InstallForms(db, ManagerForms(), &installed, &error)) << error.toStdString();
    const TDemoOrg* o = DemoOrganization(QStringLiteral("4600000100030000"));  // a state-run kindergarten
    ASSERT_NE(o, nullptr);
    org = db.Organizations_Add(o->Code, o->Name, o->FullName, o->Inn, o->Type, QString(), QString());
    ASSERT_GT(org, 0);
    context.TemplatesDir = qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates/");
    context.ReportSetId = installed.BodyQuarterlySetId;
    context.OrganizationId = org;
    context.Period = kPeriod;
    Session->MonthStr = QStringLiteral("09");
    Session->YearStr = QStringLiteral("2026");
  }
  void TearDown() override { delete engine; }

  TInputControl& Open(qint64 report) {
    delete engine;
    grid = TGrid();
    shadow = TGrid();
    engine = new TInputControl(*dmDB, grid, shadow, context);
    const QList<TCatalogEntity>& list = engine->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == report) engine->SetReportIndex(i);
    EXPECT_TRUE(engine->SelectSheet(0, 1)) << engine->GetLastError().toStdString();
    EXPECT_EQ(engine->ReportId(), report);
    return *engine;
  }
  // The texts of a grid column, top to bottom, that match `pattern`.
  QStringList Column(int col, const QString& pattern) const {
    const QRegularExpression re(QStringLiteral("^(?:") + pattern + QStringLiteral(")$"));
    QStringList out;
    for (int r = 0; r < grid.RowCount(); ++r)
      if (re.match(grid.Text(r, col).trimmed()).hasMatch()) out << grid.Text(r, col).trimmed();
    return out;
  }
  // The rows of graph numbers: each the texts of a row that starts with "1" and counts on.
  QList<QStringList> NumberRows() const {
    QList<QStringList> out;
    for (int r = 0; r < grid.RowCount(); ++r) {
      if (grid.Text(r, 0).trimmed() != QLatin1String("1")) continue;
      QStringList row;
      for (int c = 0; c < grid.ColCount(); ++c)
        if (!grid.Text(r, c).trimmed().isEmpty()) row << grid.Text(r, c).trimmed();
      if (row.size() > 2 && row[1] == QLatin1String("2")) out << row;
    }
    return out;
  }
  bool Shows(const QString& text) const {
    for (int r = 0; r < grid.RowCount(); ++r)
      for (int c = 0; c < grid.ColCount(); ++c)
        if (grid.Text(r, c).trimmed().compare(text, Qt::CaseInsensitive) == 0) return true;
    return false;
  }
  // Types `value` into the static field `code` through the cell, as a person does.
  void Type(const QString& code, const QString& value) {
    int row = -1, col = -1;
    engine->Model().Fields.GetCellCoordByCode(code, row, col);
    ASSERT_GE(row, 0) << code.toStdString();
    ASSERT_TRUE(engine->ApplyCellEdit(row, col, value)) << code.toStdString() << ": " << engine->GetLastError().toStdString();
  }
  QString Text(const QString& code) {
    int row = -1, col = -1;
    engine->Model().Fields.GetCellCoordByCode(code, row, col);
    return row < 0 ? QStringLiteral("<нет поля %1>").arg(code) : grid.Text(row, col);
  }

  TTestDb tdb;
  TdmDB& db = tdb.db();
  qint64 org = -1;
  TWorkContext context;
  TGrid grid, shadow;
  TInputControl* engine = nullptr;
};

// Section I and II of the reference table as published, in their order.
const char* const kLines387 =
    "00100 00110 00120 00130 00170 00140 00150 00160 00180 00181 00182 00183 00200 00210 00220 00230 00270 00240 00250 "
    "00260 00280 00281 00282 00283 00290 00291 00292 00293 00300 00301 00302 00303 00500 00501 00502 00503 00600 00601 "
    "00602 00603 01400 01401 02500 02501 02511 02512 02513 02514 02515 02516 02517 02530 02550 02531 02532 02533 02534 "
    "02535 02536 02538 02539 02541 02800 02801 02810 02900 02910 02911 02912 02913 02914 02916 02917 02918 02920 02921 "
    "02922 02923 02924 02925 02926 02927 03000 03001 03002 03003 03004 03010 03700 03701 04200 04201 06000 06001 06002 "
    "07000 07100 07200 07210 07211 07212 07213 07214 07215 07220 07300 07310 07311 07312 07313 07314 07320 07400 07410 "
    "07411 07412 07413 07414 07415 07416 07420 07500 07501 07502 07503 08200 08201 08202 08203 08300 08301 08302";

TEST_F(PublishedManagerLayout, ReferenceTableHasThePublishedLinesGraphsAndSums) {
  Open(k387);
  EXPECT_EQ(Column(1, QStringLiteral("\\d{5}")), QString::fromLatin1(kLines387).split(QLatin1Char(' ')));
  // Graphs: 1 name, 2 line code, 3 code of expenditure, then "Запланировано" and "Исполнено" by budget level.
  const QList<QStringList> numbers = NumberRows();
  ASSERT_EQ(numbers.size(), 1);
  EXPECT_EQ(numbers[0], Range(1, 27));
  for (const char* heading :
       {"Код расхода по классификации расходов бюджетов", "Запланировано", "Исполнено", "Бюджет субъекта Российской Федерации",
        "Бюджеты муниципальных округов", "Бюджеты городских округов", "Бюджеты муниципальных районов",
        "Бюджеты городских поселений", "Бюджеты сельских поселений",
        "Бюджет территориального государственного внебюджетного фонда"})
    EXPECT_TRUE(Shows(QString::fromUtf8(heading))) << heading;
  bool excluded = false;
  for (int c = 0; c < grid.ColCount(); ++c)
    for (int r = 0; r < grid.RowCount(); ++r) excluded = excluded || grid.Text(r, c).startsWith(QStringLiteral("Суммы, подлежащие исключению"));
  EXPECT_TRUE(excluded);

  // The sums of the published ratios, typed in the municipal districts' executed figures (field
  // number 6): the total shows the sum of its parts.
  struct TSum {
    const char* total;
    QStringList parts;
  };
  const TSum sums[] = {
      {"07210", {"07211", "07212", "07213", "07214", "07215"}},
      {"07310", {"07311", "07312", "07313", "07314"}},
      {"07300", {"07310", "07320"}},
      {"07410", {"07411", "07412", "07413", "07414", "07415", "07416"}},
      {"07400", {"07410", "07420"}},
      {"07500", {"07501", "07502", "07503"}},
      {"02916", {"02917", "02918"}},
      {"02910", {"02911", "02912", "02913", "02914", "02916"}},
      {"02900", {"02910", "02920"}},
      {"08200", {"08201", "08202", "08203"}},
      {"08300", {"08301", "08302"}},
  };
  const auto field = [](const QString& line, int number, bool input) {
    return QStringLiteral("%1F_%2").arg(input ? QLatin1Char('U') : QLatin1Char('A')).arg(line.toInt() * 100 + number);
  };
  QSet<QString> totals;
  for (const TSum& s : sums) totals.insert(QLatin1String(s.total));
  int value = 1;
  QMap<QString, double> typed;
  for (const TSum& s : sums)
    for (const QString& p : s.parts)
      if (!totals.contains(p) && !typed.contains(p)) {
        Type(field(p, 6, true), QString::number(value));
        typed[p] = value++;
      }
  engine->RecalcAutoFields();
  // Expected totals, inner sums first (the table lists them so).
  QMap<QString, double> expected = typed;
  for (int pass = 0; pass < 3; ++pass)
    for (const TSum& s : sums) {
      double sum = 0;
      for (const QString& p : s.parts) sum += expected.value(p);
      expected[QLatin1String(s.total)] = sum;
    }
  for (const TSum& s : sums) {
    SCOPED_TRACE(s.total);
    EXPECT_EQ(Text(field(QLatin1String(s.total), 6, false)), FormatGridNumber(expected[QLatin1String(s.total)], false));
  }
  // The consolidated budget: the budgets of the levels less the amounts to be excluded.
  Type(field(QStringLiteral("07211"), 4, true), QStringLiteral("1000"));
  Type(field(QStringLiteral("07211"), 9, true), QStringLiteral("300"));
  engine->RecalcAutoFields();
  EXPECT_EQ(Text(field(QStringLiteral("07211"), 3, false)), FormatGridNumber(1000 + typed[QStringLiteral("07211")] - 300, false));
}

// The statement of receivables and payables numbers its graphs as the 2018 layout:
// 1 the account; 2-4 at the start of the year; 5-6 increase; 7-8 decrease; 9-11 at
// the end of the period; 12-14 at the same date last year. No graph of the KOSGU.
TEST_F(PublishedManagerLayout, DebtStatementsNumberGraphsOneToFourteen) {
  for (qint64 report : {k169D, k169K}) {
    SCOPED_TRACE(report);
    Open(report);
    const QList<QStringList> numbers = NumberRows();
    ASSERT_GE(numbers.size(), 1);
    EXPECT_EQ(numbers[0], Range(1, 14));
    EXPECT_FALSE(Shows(QStringLiteral("Код по КОСГУ")));
    for (const char* text : {"Сумма задолженности на начало года", "Изменение задолженности", "увеличение", "уменьшение",
                             "Сумма задолженности на конец отчетного периода",
                             "Сумма задолженности на конец аналогичного периода прошлого финансового года",
                             "из нее долгосрочная", "из нее просроченная", "из них неденежные расчеты",
                             "Итого по коду счета", "Итого по коду синтетического счета", "Всего задолженности"})
      EXPECT_TRUE(Shows(QString::fromUtf8(text))) << text;
    // The graphs' columns hold the attributes in the graphs' meaning.
    const TGrp& g = engine->Model().Header.GrpList()[0];
    const int account = std::find_if(g.UserFieldList.cbegin(), g.UserFieldList.cend(), [](const TField& f) {
                          return f.Attrib == FLD_SCH;
                        })->Col;
    const QList<QPair<int, TFieldAttribEnum>> graphs = {{2, FLD_SUM3}, {3, FLD_SUM4},  {4, FLD_SUM5},  {5, FLD_SUM8},
                                                        {6, FLD_SUM9}, {7, FLD_SUM10}, {8, FLD_SUM11}, {10, FLD_SUM2},
                                                        {11, FLD_SUM7}, {12, FLD_SUM12}, {13, FLD_SUM13}, {14, FLD_SUM14}};
    for (const auto& [graph, attrib] : graphs)
      EXPECT_EQ(engine->Model().Header.GetUserFieldByGrpCol(0, account + graph + 2).Attrib, attrib) << "graph " << graph;
  }
  // The payables show their "справочно" accounts with a total of each: 0 401 40 and 0 401 60.
  Open(k169K);
  EXPECT_EQ(engine->Model().Header.GrpList()[1].Totals.size(), 1);
  EXPECT_TRUE(Shows(QStringLiteral("Всего по счету")));
}

// The budget execution report: its fixed lines, its sections' graphs, and the
// external sources by source code under line 620 as the internal ones under 520.
TEST_F(PublishedManagerLayout, BudgetExecutionReportHasThePublishedLinesAndGraphs) {
  Open(k127);
  EXPECT_EQ(Column(1, QStringLiteral("\\d{3}")),
            QString::fromLatin1("010 010 200 200 450 500 520 520 620 620 700 710 720 800 810 811 812 820 821 822").split(QLatin1Char(' ')));
  QList<QStringList> numbers = NumberRows();
  ASSERT_EQ(numbers.size(), 3);
  EXPECT_EQ(numbers[0], Range(1, 9));   // revenues
  EXPECT_EQ(numbers[1], Range(1, 11));  // expenditures: limits and two kinds of unexecuted assignments
  EXPECT_EQ(numbers[2], Range(1, 9));   // sources
  const QList<TGrp>& groups = engine->Model().Header.GrpList();
  ASSERT_EQ(groups.size(), 4);
  const QList<int> lines = {10, 200, 520, 620};
  for (int g = 0; g < groups.size(); ++g) {
    SCOPED_TRACE(g + 1);
    bool code = false;
    for (const TField& f : groups[g].UserFieldList) {
      EXPECT_EQ(f.Dynamics.Code_Str, lines[g]) << f.Name.toStdString();
      code = code || f.Attrib == FLD_KBK;
    }
    EXPECT_TRUE(code);
  }
}

}  // namespace
