// Where a field stands on the printed form ("стр. 210, гр. 9"), as the check
// details and the breakdown's title name it instead of a field code.

#include "report/FieldEntity.h"
#include "report/FieldPlace.h"
#include "report/Template.h"
#include "xls/Grid.h"

#include <gtest/gtest.h>

namespace {

TField Field(const QString& code, int row, int col, int line) {
  TField f;
  f.Code = code;
  f.Name = code.section(QLatin1Char('='), 0, 0);
  f.Row = row;
  f.Col = col;
  f.Dynamics.Code_Str = line;
  return f;
}

// A small form: a heading over two rows, the graph numbers (the name merged
// over two columns), lines printed with their leading zeros, an analytic code
// beside the line code, and a second table further down numbered on its own.
class FieldPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    grid.SetSize(14, 7);
    grid.SetText(0, 0, QStringLiteral("ОТЧЕТ"));
    grid.SetText(1, 0, QStringLiteral("Наименование"));
    grid.SetText(1, 2, QStringLiteral("Код строки"));
    grid.SetText(1, 3, QStringLiteral("Код аналитики"));
    grid.SetText(1, 4, QStringLiteral("Утверждено"));
    grid.SetText(1, 5, QStringLiteral("Исполнено"));
    ASSERT_TRUE(grid.AddMerge(TMerge{2, 0, 2, 1}));
    grid.SetText(2, 0, QStringLiteral("1"));
    for (int c = 2; c < 7; ++c) grid.SetText(2, c, QString::number(c));
    grid.SetText(3, 0, QStringLiteral("Доходы - всего"));
    grid.SetText(3, 2, QStringLiteral("010"));
    grid.SetText(4, 0, QStringLiteral("доходы от собственности"));
    grid.SetText(4, 2, QStringLiteral("030"));
    grid.SetText(4, 3, QStringLiteral("120"));
    grid.SetText(5, 0, QStringLiteral("выплаты персоналу"));
    grid.SetNumber(5, 2, 210);  // a line code stored as a number
    grid.SetText(5, 3, QStringLiteral("100"));
    // The second table: its own numbering, then a line without a printed code.
    grid.SetText(8, 1, QStringLiteral("1"));
    grid.SetText(8, 3, QStringLiteral("2"));
    grid.SetText(8, 5, QStringLiteral("3"));
    grid.SetText(9, 0, QStringLiteral("Поступления"));
    // A row of years is no numbering of graphs.
    grid.SetText(11, 3, QStringLiteral("2024"));
    grid.SetText(11, 4, QStringLiteral("2023"));
    grid.SetText(11, 5, QStringLiteral("2022"));
    fields.UserFieldList() << Field(QStringLiteral("UF_3004"), 4, 4, 30) << Field(QStringLiteral("UF_21005"), 5, 5, 210)
                           << Field(QStringLiteral("UF_91005"), 9, 5, 910) << Field(QStringLiteral("US_1"), 12, 3, 0);
    fields.AutoFieldList() << Field(QStringLiteral("AF_1006=UF_1004+UF_1005"), 3, 6, 10)
                           << Field(QStringLiteral("AF_8=UF_1"), 6, 1, 0) << Field(QStringLiteral("UF_9"), 13, 0, 0);
  }
  TGrid grid;
  TFieldList fields;
};

TEST_F(FieldPlace, AFieldIsNamedByItsLineAsPrintedAndItsGraph) {
  const struct {
    const char* code;
    const char* place;
  } cases[] = {
      {"UF_3004", "стр. 030, гр. 4"},          // the analytic code "120" beside it is no line code
      {"uf_3004", "стр. 030, гр. 4"},          // any case
      {"AF_1006", "стр. 010, гр. 6"},          // a computed field by its name before "="
      {"AF_1006=UF_1004+UF_1005", "стр. 010, гр. 6"},
      {"UF_21005", "стр. 210, гр. 5"},         // the line code a number cell holds
      {"UF_91005", "гр. 3"},                   // the nearest numbering above; a line the row does not print is not named
      {"US_1", "гр. 2"},                       // no line: the graph only (the years are no numbering)
      {"AF_8", "гр. 1"},                       // a merged number covers the column
      {"UF_9", ""},                            // the nearest numbering leaves its column out: nothing to tell
      {"UF_4004", ""},                         // no such field
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FieldPlaceText(grid, fields, QString::fromUtf8(c.code)), QString::fromUtf8(c.place)) << c.code;
}

TEST_F(FieldPlace, ACellWithoutANumberingAboveIsNamedByItsLineOnly) {
  EXPECT_EQ(CellPlaceText(grid, 1, 4, 0), QString());  // the heading: above the numbering
  EXPECT_EQ(CellPlaceText(grid, 4, 0, 30), QStringLiteral("стр. 030, гр. 1"));
  EXPECT_EQ(CellPlaceText(grid, 0, 0, 30), QString());
  EXPECT_EQ(CellPlaceText(grid, 20, 0, 30), QString());  // outside the grid
}

// The line code as printed, for the commands that name it beside the stored
// number: five-digit codes too; without a printed cell the number itself.
TEST_F(FieldPlace, ALineCodeIsGivenAsTheRowPrintsIt) {
  grid.SetText(6, 2, QStringLiteral("00100"));
  const struct {
    int row, line;
    const char* in;       // PrintedLineCodeIn
    const char* printed;  // PrintedLineCode
  } cases[] = {
      {3, 10, "010", "010"}, {6, 100, "00100", "00100"}, {5, 210, "210", "210"},
      {9, 910, "", "910"},   {4, 120, "120", "120"},      {3, 0, "", ""},      {-1, 10, "", "10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrintedLineCodeIn(grid, c.row, c.line), QString::fromUtf8(c.in)) << c.row << " " << c.line;
    EXPECT_EQ(PrintedLineCode(grid, c.row, c.line), QString::fromUtf8(c.printed)) << c.row << " " << c.line;
  }
}

// The shipped layout of 0503737 as the test templates print it.
TEST(FieldPlaceOfATemplate, TheFieldsOfThePlanReportAreNamedAsTheFormPrintsThem) {
  const QString path = qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/0503737_001.xls");
  TTemplateLoader loader;
  TGrid grid, shadow;
  TFieldList fields;
  TRepHeader header;
  ASSERT_TRUE(loader.Load(path, 0, grid, shadow, fields, header)) << loader.GetLastError().toStdString();
  const struct {
    const char* code;
    const char* place;
  } cases[] = {
      {"UF_3004", "стр. 030, гр. 4"}, {"UF_3005", "стр. 030, гр. 5"},  {"AF_1009", "стр. 010, гр. 9"},
      {"AF_20010", "стр. 200, гр. 10"}, {"UF_21008", "стр. 210, гр. 8"}, {"AF_50004", "стр. 500, гр. 4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FieldPlaceText(grid, fields, QString::fromUtf8(c.code)), QString::fromUtf8(c.place)) << c.code;
}

}  // namespace
