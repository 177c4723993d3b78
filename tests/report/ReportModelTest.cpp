// How the grids write numbers.

#include "report/ReportModel.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ReportModel, NumbersAreWrittenWithTwoDecimalsAndOptionalGroups) {
  const QString nbsp(QChar(0x00A0));
  const struct {
    double value;
    bool grouped;
    QString text;
  } cases[] = {
      {0, false, QStringLiteral("0,00")},
      {-0.0, false, QStringLiteral("0,00")},
      {-0.004, false, QStringLiteral("0,00")},  // rounds to zero: no minus sign
      {-0.005, false, QStringLiteral("-0,01")},
      {1234.5, false, QStringLiteral("1234,50")},
      {-1234.5, true, QStringLiteral("-1") + nbsp + QStringLiteral("234,50")},
      {1234567.891, true, QStringLiteral("1") + nbsp + QStringLiteral("234") + nbsp + QStringLiteral("567,89")},
      {999.999, true, QStringLiteral("1") + nbsp + QStringLiteral("000,00")},
      {100, true, QStringLiteral("100,00")},
      {12345678901234.5, false, QStringLiteral("12345678901234,50")},
      {std::numeric_limits<double>::infinity(), false, QStringLiteral("0,00")},
      {std::nan(""), true, QStringLiteral("0,00")},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatGridNumber(c.value, c.grouped), c.text) << c.value;
  // What is written reads back as the same amount.
  for (double v : {0.01, 1234567.89, -98765.43, 0.1 + 0.2})
    for (bool grouped : {false, true}) {
      double back = 0;
      ASSERT_TRUE(ParseTypedNumber(FormatGridNumber(v, grouped), TNumberKind::Float, &back, nullptr));
      EXPECT_DOUBLE_EQ(back, std::round(v * 100) / 100);
    }
}

}  // namespace
