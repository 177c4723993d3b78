// The institutions' forms 0503737 and 0503769D/K as the layouts in force print
// them, read from the shipped workbooks: the tables below are written from the
// published layouts (sheets by financing type, section titles, line codes with
// their analytic codes, graph numbers with their headings), never from our
// templates. The earlier layout stays installed for the periods before it.

#include "app/demo/DemoForms.h"
#include "xls/Grid.h"
#include "xls/Workbook.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString Template(const QString& name) { return qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates/") + name; }

// Every sheet of a shipped workbook as the program reads it.
std::unique_ptr<TGridBook> Load(const QString& name) {
  TXlsWorkbook book;
  auto sheets = std::make_unique<TGridBook>();
  EXPECT_TRUE(book.Open(Template(name))) << book.GetLastError().toStdString();
  if (book.IsOpen()) EXPECT_TRUE(book.ImportAll(*sheets)) << book.GetLastError().toStdString();
  return sheets;
}

// The text of a cell; inside a merged range, the range's text.
QString At(const TGrid& g, int r, int c) {
  if (const TMerge* m = g.MergeAt(r, c)) return g.Text(m->Row1, m->Col1).trimmed();
  return g.Text(r, c).trimmed();
}

int FindRow(const TGrid& g, const QString& text, int from = 0) {
  for (int r = from; r < g.RowCount(); ++r)
    for (int c = 0; c < g.ColCount(); ++c)
      if (g.Text(r, c).trimmed() == text) return r;
  return -1;
}

// Any cell of the form (the directive lines above it aside) holding `text`.
bool AnyCellContains(const TGrid& g, const QString& text) {
  for (int r = 0; r < g.RowCount(); ++r)
    for (int c = 0; c < g.ColCount(); ++c)
      if (!g.Text(r, c).startsWith(QLatin1Char('#')) && g.Text(r, c).contains(text, Qt::CaseInsensitive)) return true;
  return false;
}

QStringList SheetFins(const TGridBook& book) {
  QStringList fins;
  for (const auto& g : book.Sheets) fins << g->SheetName.section(QLatin1Char(';'), 0, 0);
  return fins;
}

// ---------------------------------------------------------------------------
// 0503737

struct TPublishedLine {
  const char* code;
  const char* analytic;  // "x" where the layout crosses the cell out
};

// Sections 1-3 as the layout numbers its lines, section 4 on the returns of
// past years (line 951, analytic code 510).
const TPublishedLine kLines737[] = {
    {"010", "x"},   {"030", "120"}, {"040", "130"}, {"041", "131"}, {"042", "134"}, {"043", "135"}, {"050", "140"},
    {"060", "150"}, {"061", "152"}, {"062", "155"}, {"070", "160"}, {"071", "162"}, {"090", "180"}, {"100", "400"},
    {"110", "410"}, {"120", "420"}, {"130", "430"}, {"140", "440"}, {"200", "x"},   {"210", "100"}, {"211", "111"},
    {"212", "112"}, {"213", "119"}, {"220", "200"}, {"221", "243"}, {"222", "244"}, {"223", "247"}, {"230", "300"},
    {"231", "321"}, {"232", "340"}, {"233", "350"}, {"240", "850"}, {"241", "851"}, {"242", "852"}, {"243", "853"},
    {"250", "800"}, {"251", "831"}, {"260", "400"}, {"261", "406"}, {"262", "407"}, {"450", "x"},   {"500", "x"},
    {"520", "x"},   {"620", "x"},   {"700", "x"},   {"710", "510"}, {"720", "610"}, {"730", "x"},   {"731", "510"},
    {"732", "610"}, {"820", "x"},   {"821", "510"}, {"822", "610"}, {"951", "510"},
};
const char* const kSections737[] = {
    "1. Доходы учреждения", "2. Расходы учреждения", "3. Источники финансирования дефицита средств",
    "4. Сведения о возвратах остатков субсидий и расходов прошлых лет"};
// The table heading: graph number -> its title (5..9 under "Исполнено плановых назначений").
const struct {
  int graph;
  const char* title;
} kGraphs737[] = {
    {1, "Наименование показателя"},
    {2, "Код строки"},
    {3, "Код аналитики"},
    {4, "Утверждено плановых назначений"},
    {5, "через лицевые счета"},
    {6, "через банковские счета"},
    {7, "через кассу учреждения"},
    {8, "некассовыми операциями"},
    {9, "итого"},
    {10, "Не исполнено плановых назначений"},
};

TEST(PublishedInstitutionLayout, Plan0503737HasThePublishedSheetsSectionsLinesAndGraphs) {
  const auto loaded = Load(QStringLiteral("0503737_002.xls"));
  const TGridBook& book = *loaded;
  // Made for own income, the state assignment, other purposes, capital
  // investment and compulsory medical insurance: no sheet of money in temporary disposal.
  ASSERT_EQ(SheetFins(book), (QStringList{QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                          QStringLiteral("7")}));
  static const QRegularExpression lineCode(QStringLiteral("^\\d{3}$"));
  for (const auto& sheet : book.Sheets) {
    const TGrid& g = *sheet;
    SCOPED_TRACE(g.SheetName.toStdString());
    // Sections in order.
    int row = 0;
    for (const char* title : kSections737) {
      row = FindRow(g, QString::fromUtf8(title), row);
      ASSERT_GE(row, 0) << title;
    }
    EXPECT_EQ(FindRow(g, QStringLiteral("4. Сведения о поступлениях и выбытиях")), -1);
    // Every line code of column 2 with the analytic code of column 3, in order.
    const int first = FindRow(g, QString::fromUtf8(kSections737[0]));
    const int numbers = FindRow(g, QStringLiteral("10"), first);
    ASSERT_GT(numbers, first);
    QStringList codes, expected;
    int codeCol = -1;
    for (const auto& [graph, title] : kGraphs737) {
      int col = -1;
      for (int c = 0; c < g.ColCount(); ++c)
        if (At(g, numbers, c) == QString::number(graph)) {
          col = c;
          break;
        }
      ASSERT_GE(col, 0) << "graph " << graph;
      // The heading above the number: its own title, or the group's for 5..9.
      const QString own = At(g, numbers - 1, col);
      EXPECT_EQ(own, QString::fromUtf8(title)) << "graph " << graph;
      if (graph >= 5 && graph <= 9) {
        EXPECT_EQ(At(g, numbers - 2, col), QStringLiteral("Исполнено плановых назначений"));
      }
      if (graph == 2) codeCol = col;
    }
    ASSERT_GE(codeCol, 0);
    for (const TPublishedLine& l : kLines737) expected << QLatin1String(l.code) + QLatin1Char(' ') + QLatin1String(l.analytic);
    for (int r = numbers + 1; r < g.RowCount(); ++r)
      if (lineCode.match(g.Text(r, codeCol).trimmed()).hasMatch())
        codes << g.Text(r, codeCol).trimmed() + QLatin1Char(' ') + g.Text(r, codeCol + 1).trimmed();
    EXPECT_EQ(codes, expected);
  }
}

// ---------------------------------------------------------------------------
// 0503769

// Graph number -> the heading over it (group, the title of the graph itself)
// and the record attribute that holds it.
const struct {
  int graph;
  const char* group;
  const char* title;
  const char* attrib;
} kGraphs769[] = {
    {1, "Номер (код) счета бюджетного учета", "Номер (код) счета бюджетного учета", "FLD_SCH"},
    {2, "Сумма задолженности на начало года", "всего", "FLD_SUM3"},
    {3, "Сумма задолженности на начало года", "долгосрочная", "FLD_SUM4"},
    {4, "Сумма задолженности на начало года", "просроченная", "FLD_SUM6"},
    {5, "Изменение задолженности", "всего", "FLD_SUM8"},
    {6, "Изменение задолженности", "в том числе неденежные расчеты", "FLD_SUM9"},
    {7, "Изменение задолженности", "всего", "FLD_SUM10"},
    {8, "Изменение задолженности", "в том числе неденежные расчеты", "FLD_SUM11"},
    {9, "Сумма задолженности на конец отчетного периода", "всего", "FLD_SUM1"},
    {10, "Сумма задолженности на конец отчетного периода", "долгосрочная", "FLD_SUM2"},
    {11, "Сумма задолженности на конец отчетного периода", "просроченная", "FLD_SUM7"},
    {12, "Сумма задолженности на конец аналогичного периода прошлого финансового года", "всего", "FLD_SUM12"},
    {13, "Сумма задолженности на конец аналогичного периода прошлого финансового года", "долгосрочная", "FLD_SUM13"},
    {14, "Сумма задолженности на конец аналогичного периода прошлого финансового года", "просроченная", "FLD_SUM14"},
};

TEST(PublishedInstitutionLayout, Debts0503769HaveThePublishedGraphsAndTotals) {
  for (const char* sub : {"D", "K"}) {
    const auto loaded = Load(QStringLiteral("0503769%1_002.xls").arg(QLatin1String(sub)));
    const TGridBook& book = *loaded;
    ASSERT_EQ(SheetFins(book), (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                                            QStringLiteral("6"), QStringLiteral("7")}));
    for (const auto& sheet : book.Sheets) {
      const TGrid& g = *sheet;
      SCOPED_TRACE((QLatin1String(sub) + QLatin1Char(' ') + g.SheetName).toStdString());
      // Section 1: the row of graph numbers 1..14 under the heading.
      const int section = FindRow(g, QString::fromUtf8(sub[0] == 'D' ? "1. Сведения о дебиторской задолженности"
                                                                     : "1. Сведения о кредиторской задолженности"));
      ASSERT_GE(section, 0);
      const int numbers = FindRow(g, QStringLiteral("14"), section);
      ASSERT_GT(numbers, section);
      QStringList shown;
      for (int c = 0; c < g.ColCount(); ++c)
        if (!g.Text(numbers, c).trimmed().isEmpty()) shown << g.Text(numbers, c).trimmed();
      QStringList all;
      for (int n = 1; n <= 14; ++n) all << QString::number(n);
      EXPECT_EQ(shown, all);
      for (const auto& x : kGraphs769) {
        int col = -1;
        for (int c = 0; c < g.ColCount() && col < 0; ++c)
          if (g.Text(numbers, c).trimmed() == QString::number(x.graph)) col = c;
        ASSERT_GE(col, 0) << "graph " << x.graph;
        EXPECT_EQ(At(g, numbers - 1, col), QString::fromUtf8(x.title)) << "graph " << x.graph;
        EXPECT_EQ(At(g, numbers - 3, col), QString::fromUtf8(x.group)) << "graph " << x.graph;
        if (x.graph >= 5 && x.graph <= 8) {
          EXPECT_EQ(At(g, numbers - 2, col), x.graph <= 6 ? QStringLiteral("увеличение") : QStringLiteral("уменьшение"));
        }
        // The record row below the numbers holds the graph's attribute.
        EXPECT_TRUE(At(g, numbers + 1, col).contains(QLatin1String(x.attrib) + QLatin1Char('&')))
            << "graph " << x.graph << ": " << At(g, numbers + 1, col).toStdString();
      }
      // No KOSGU graph anywhere on the sheet.
      EXPECT_FALSE(AnyCellContains(g, QStringLiteral("КОСГУ")));
      EXPECT_FALSE(AnyCellContains(g, QStringLiteral("FLD_KOSGU")));
      // The totals of section 1 in the published order, then the reference part's.
      int row = numbers + 1;
      for (const QString& label : {QStringLiteral("Итого по коду счета"), QStringLiteral("Итого по коду синтетического счета"),
                                   QStringLiteral("Всего задолженности"), QStringLiteral("Всего по счету")}) {
        const int found = FindRow(g, label, row);
        EXPECT_EQ(found, row + 1) << label.toStdString();
        row = found < 0 ? row : found;
        if (label == QStringLiteral("Всего задолженности")) row += 2;  // the reference part's title and record row
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Versions

TEST(PublishedInstitutionLayout, EachFormKeepsItsEarlierLayoutForEarlierPeriods) {
  const QList<TDemoForm> forms = ::InstitutionForms();
  ASSERT_EQ(forms.size(), 3);
  for (const TDemoForm& f : forms) {
    SCOPED_TRACE(f.Def.Code.toStdString());
    ASSERT_EQ(f.Def.Versions.size(), 2);
    const TFormVersion &old = f.Def.Versions[0], &now = f.Def.Versions[1];
    EXPECT_EQ(old.Ver, QStringLiteral("001"));
    EXPECT_EQ(now.Ver, QStringLiteral("002"));
    EXPECT_EQ(old.DateTo.addDays(1), now.DateFrom);
    // The demo's periods use the layout in force.
    EXPECT_LE(now.DateFrom, QDate(2026, 6, 1));
    EXPECT_GE(now.DateTo, QDate(2026, 9, 30));
    // Stored data of the earlier layout are not read with the new one.
    EXPECT_FALSE(now.ChgType.contains(QLatin1Char('M')));
    for (const TFormVersion& v : f.Def.Versions)
      EXPECT_TRUE(QFileInfo::exists(Template(f.Def.Code + QLatin1Char('_') + v.Ver + QStringLiteral(".xls")))) << v.Ver.toStdString();
  }
  // The earlier 0503737 keeps its sheet of money in temporary disposal and its
  // section 4 on receipts and disposals.
  const auto loaded = Load(QStringLiteral("0503737_001.xls"));
  const TGridBook& old = *loaded;
  EXPECT_TRUE(SheetFins(old).contains(QStringLiteral("3")));
  for (const auto& g : old.Sheets) {
    EXPECT_GE(FindRow(*g, QStringLiteral("910")), 0);
    EXPECT_EQ(FindRow(*g, QStringLiteral("951")), -1);
  }
}

}  // namespace
