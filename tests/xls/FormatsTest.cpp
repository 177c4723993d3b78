// Number formats: the text Excel shows for a value, with the program's Russian
// separators (decimal comma, no-break space between thousands).
#include "TestSupport.h"
#include "xls/Formats.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatsTest, DisplayedText) {
  const QString nb = QStringLiteral("\u00A0");
  const struct {
    const char* Code;
    double Value;
    QString Text;
  } cases[] = {
      {"General", 42, "42"},
      {"General", -1234567, "-1234567"},
      {"General", 1.0 / 3, "0,333333333"},
      {"General", 123456.789012345, "123456,789"},
      {"General", 0.1 + 0.2, "0,3"},
      {"General", 1.5e12, "1,5E+12"},
      {"General", 1e-10, "1E-10"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0.00", 2.675, "2,68"},  // Excel rounds the decimal value, not the binary one
      {"0.00", -0.001, "0,00"},  // no sign on a negative that rounds to zero
      {"#,##0.00", 1234567.891, "1" + nb + "234" + nb + "567,89"},
      {"#,##0", -999.5, "-1" + nb + "000"},
      {"000", 42, "042"},
      {"0.0#", 1.5, "1,5"},
      {"0.0#", 1.25, "1,25"},
      {"#.##", 0.5, ",5"},
      {"0%", 0.256, "26%"},
      {"0.00%", 0.1234, "12,34%"},
      {"0.00E+00", 12345, "1,23E+04"},
      {"#,##0;(#,##0)", -1234, "(1" + nb + "234)"},
      {"0.00;-0.00;\"ноль\"", 0, "ноль"},
      {"0.00\\ \"руб.\"", 3, "3,00 руб."},
      {"[Red]#,##0.00_);[Blue]\\(#,##0.00\\)", -1, "(1,00)"},
      {"_-* #,##0.00_-", 5, " 5,00 "},
      {"@", 5, "5"},
      {"dd.mm.yyyy", 45366, "15.03.2024"},
      {"d-mmm-yy", 39934, "1-май-09"},
      {"mmmm yyyy", 45366, "Март 2024"},
      {"dd.mm.yyyy", 60, "29.02.1900"},  // the day only Excel's 1900 calendar has
      {"dd.mm.yyyy", 59, "28.02.1900"},
      {"h:mm:ss", 0.459375, "11:01:30"},
      {"h:mm AM/PM", 0.75, "6:00 PM"},
      {"[h]:mm", 1.5, "36:00"},
      {"dd.mm.yyyy hh:mm", 45366.5, "15.03.2024 12:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatNumber(c.Value, QString::fromUtf8(c.Code)), c.Text) << c.Code << " " << c.Value;
  }
  EXPECT_EQ(FormatNumber(0, QStringLiteral("dd.mm.yyyy"), true), QStringLiteral("01.01.1904"));
  // More decimals than Excel allows (30), in both the common and the general shape.
  EXPECT_EQ(FormatNumber(1.5, QStringLiteral("0.") + QString(40, QLatin1Char('0'))), "1,5" + QString(29, QLatin1Char('0')));
  EXPECT_EQ(FormatNumber(1.5, QStringLiteral("0.") + QString(40, QLatin1Char('?'))), "1,5" + QString(29, QLatin1Char(' ')));
}

TEST(FormatsTest, KindsAndBuiltins) {
  EXPECT_TRUE(TNumberFormat(BuiltinFormatCode(14)).IsDate());
  EXPECT_TRUE(TNumberFormat(QStringLiteral("[$-419]d mmmm yyyy")).IsDate());
  EXPECT_FALSE(TNumberFormat(QStringLiteral("#,##0.00\"р.\"")).IsDate());
  EXPECT_TRUE(TNumberFormat(QStringLiteral("@")).IsText());
  EXPECT_EQ(BuiltinFormatCode(4), QStringLiteral("#,##0.00"));
  EXPECT_TRUE(BuiltinFormatCode(100).isEmpty());
  EXPECT_EQ(ErrorCode(ErrorText(0x07)), 0x07);
  EXPECT_EQ(ErrorCode(QStringLiteral("текст")), -1);
  EXPECT_EQ(DefaultPaletteColor(13), 0xFFFF00);
  EXPECT_EQ(DefaultPaletteColor(64), kNoColor);
}

}  // namespace
