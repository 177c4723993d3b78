#include "TestSupport.h"
#include "core/Session.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QDate>

namespace {

struct OrgCase {
  const char* code;
  const char* mask;
  int level;
  const char* higher;
};

TEST(UtilsOrganization, MaskLevelAndHigherCode) {
  const OrgCase cases[] = {
      {"0000000000000000", "0000%", 4, "0000000000000000"},
      {"0100000000000000", "0100%", 4, "0000000000000000"},
      {"0100020000000000", "01000200%", 3, "0100000000000000"},
      {"0100020003000000", "010002000300%", 2, "0100020000000000"},
      {"0100020003000004", "%", 1, "0100020003000000"},
      // Groups are taken by position: a short code has empty groups that count as used.
      {"01000200", "%", 1, "010002000000"},
      {"010002", "%", 1, "0100020000"},
      {"0000020003000004", "%", 1, "0000000000000000"},
  };
  for (const OrgCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TUtils::GetOrganizationMask(QString::fromLatin1(c.code)), QString::fromLatin1(c.mask));
    EXPECT_EQ(TUtils::GetOrganizationLevel(QString::fromLatin1(c.code)), c.level);
    EXPECT_EQ(TUtils::MakeOrganizationHigherCode(QString::fromLatin1(c.code)), QString::fromLatin1(c.higher));
  }
}

struct IncCase {
  QDate from;
  int days, months, years;
  QDate expected;
};

TEST(UtilsPeriod, IncDate) {
  const IncCase cases[] = {
      {{2024, 1, 31}, 0, 1, 0, {2024, 2, 29}},
      {{2023, 1, 31}, 0, 1, 0, {2023, 2, 28}},
      {{2024, 3, 31}, 0, -1, 0, {2024, 2, 29}},
      {{2023, 3, 31}, 0, -1, 0, {2023, 2, 28}},
      {{2024, 3, 31}, 0, -13, 0, {2023, 2, 28}},
      {{2024, 12, 15}, 0, 1, 0, {2025, 1, 15}},
      {{2024, 1, 15}, 0, -1, 0, {2023, 12, 15}},
      {{2024, 5, 10}, 0, 25, 0, {2026, 6, 10}},
      {{2024, 5, 10}, 0, -25, 0, {2022, 4, 10}},
      {{2024, 2, 29}, 0, 0, 1, {2025, 2, 28}},
      {{2024, 1, 31}, 1, 1, 0, {2024, 3, 1}},  // days are added after the month is limited
      {{2024, 1, 1}, -1, 0, 0, {2023, 12, 31}},
  };
  for (const IncCase& c : cases) {
    SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString() + " " + std::to_string(c.days) + "/" +
                 std::to_string(c.months) + "/" + std::to_string(c.years));
    EXPECT_EQ(TUtils::IncDate(c.from, c.days, c.months, c.years), c.expected);
  }
  // The time of day is kept.
  const QDateTime dt(QDate(2024, 1, 31), QTime(13, 45, 7));
  EXPECT_EQ(TUtils::IncDate(dt, 0, 1, 0), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 7)));
}

TEST(UtilsPeriod, GeneratePeriodAndMonthNames) {
  EXPECT_EQ(TUtils::GeneratePeriod(QStringLiteral("03"), QStringLiteral("2024")), QDate(2024, 3, 1));
  EXPECT_EQ(TUtils::GeneratePeriod(QStringLiteral("xx"), QStringLiteral("2024")), QDate(2024, 1, 1));
  EXPECT_EQ(TUtils::GeneratePeriod(QStringLiteral("05"), QStringLiteral("year")), QDate(2012, 5, 1));
  EXPECT_THROW(TUtils::GeneratePeriod(QStringLiteral("13"), QStringLiteral("2024")), std::invalid_argument);
  EXPECT_EQ(TUtils::GetMonthName(1), QStringLiteral("Январь"));
  EXPECT_EQ(TUtils::GetMonthName(12), QStringLiteral("Декабрь"));
  EXPECT_EQ(TUtils::GetMonthName(0), QString());
  EXPECT_EQ(TUtils::GetMonthName(13), QString());
}

TEST(UtilsPeriod, DateToGenitiveTextHasFixedRussianNames) {
  const struct {
    QDate date;
    const char* text;
  } cases[] = {
      {{2024, 3, 5}, "\"05\" марта 2024 года"},   {{2024, 5, 1}, "\"01\" мая 2024 года"},
      {{2024, 8, 1}, "\"01\" августа 2024 года"}, {{2023, 1, 31}, "\"31\" января 2023 года"},
      {{2023, 6, 9}, "\"09\" июня 2023 года"},    {{2023, 12, 25}, "\"25\" декабря 2023 года"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateToGenitiveText(c.date), QString::fromUtf8(c.text));
}

TEST(UtilsText, CountsTakeTheirRussianPluralForm) {
  const QString one = QStringLiteral("ошибка"), few = QStringLiteral("ошибки"), many = QStringLiteral("ошибок");
  const struct {
    qint64 n;
    const char* text;
  } cases[] = {{0, "0 ошибок"},   {1, "1 ошибка"},     {2, "2 ошибки"},     {4, "4 ошибки"},   {5, "5 ошибок"},
               {11, "11 ошибок"}, {12, "12 ошибок"},   {14, "14 ошибок"},   {21, "21 ошибка"}, {22, "22 ошибки"},
               {101, "101 ошибка"}, {111, "111 ошибок"}, {1012, "1012 ошибок"}, {-3, "-3 ошибки"}};
  for (const auto& c : cases) EXPECT_EQ(TUtils::CountText(c.n, one, few, many), QString::fromUtf8(c.text)) << c.n;
}

TEST(UtilsText, ExtractWordAndWordCount) {
  const struct {
    const char* text;
    const char* delims;
    int n;
    const char* word;
  } cases[] = {
      {"a;;b", ";", 1, "a"}, {"a;;b", ";", 2, ""},     {"a;;b", ";", 3, "b"},  {"a;;b", ";", 4, ""},
      {"a;b,c", ";,", 3, "c"}, {"", ";", 1, ""},        {"abc", ";", 1, "abc"}, {"abc", ";", 0, ""},
      {";x", ";", 2, "x"},   {"x;", ";", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " #" + std::to_string(c.n));
    EXPECT_EQ(TUtils::ExtractWord(QString::fromLatin1(c.text), QString::fromLatin1(c.delims), c.n),
              QString::fromLatin1(c.word));
  }
  EXPECT_EQ(TUtils::WordCount(QString(), QLatin1Char(';')), 1);
  EXPECT_EQ(TUtils::WordCount(QStringLiteral("a;;b"), QLatin1Char(';')), 3);
  EXPECT_EQ(TUtils::WordCount(QStringLiteral("a;b,c"), QStringLiteral(";,")), 3);
}

TEST(UtilsText, FiltersAndSmallHelpers) {
  EXPECT_EQ(TUtils::RemoveAllButHex(QStringLiteral("0x1f-AB")), QStringLiteral("01AB"));
  EXPECT_EQ(TUtils::RemoveAllButInts(QStringLiteral("a1-2.3٣")), QStringLiteral("123"));  // Arabic-Indic 3 is not a digit here
  EXPECT_EQ(TUtils::RemoveAllButNumbers(QStringLiteral("руб. -1 234,50")), QStringLiteral(".-1234,50"));
  EXPECT_EQ(TUtils::ReplaceAllButNumbers(QStringLiteral("1a2"), QLatin1Char(' ')), QStringLiteral("1 2"));
  EXPECT_EQ(TUtils::RemoveAllButSymbols(QStringLiteral("abcabc"), QStringLiteral("ca")), QStringLiteral("acac"));

  const struct {
    const char* in;
    const char* out;
  } inverse[] = {{"1,234.5", "1,234,5"}, {"1,5", "1.5"}, {"1.5.6", "1,5.6"}, {"15", "15"}, {"1,2,3", "1.2,3"}};
  for (const auto& c : inverse)
    EXPECT_EQ(TUtils::InverseDecimalSeparator(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;

  const struct {
    const char* in;
    const char* out;
  } trims[] = {{"10.500", "10.5"}, {"100", "1"}, {"10.000", "1"}, {"abc", "abc"}, {"000", ""}, {"", ""}};
  for (const auto& c : trims)
    EXPECT_EQ(TrimRightUpTo(QString::fromLatin1(c.in), QLatin1Char('0')), QString::fromLatin1(c.out)) << c.in;

  const struct {
    const char* sub;
    const char* text;
    int start;
    int pos;
  } last[] = {{"ab", "xxABxab", -1, 6}, {"ab", "xxABxab", 5, 3}, {"ab", "xxABxab", 2, 0},
              {"ab", "xxABxab", 3, 3},  {"zz", "xxABxab", -1, 0}, {"", "abc", -1, 0}};
  for (const auto& c : last)
    EXPECT_EQ(LastTextPos(QString::fromLatin1(c.sub), QString::fromLatin1(c.text), c.start), c.pos)
        << c.sub << " in " << c.text << " from " << c.start;

  EXPECT_EQ(PadLeft(QStringLiteral("7"), QLatin1Char('0'), 3), QStringLiteral("007"));
  EXPECT_EQ(PadRight(QStringLiteral("abcd"), QLatin1Char(' '), 2), QStringLiteral("ab"));
  EXPECT_EQ(PadLeft(QStringLiteral("abcd"), QLatin1Char(' '), 2), QStringLiteral("ab"));
  EXPECT_EQ(PadRight(QStringLiteral("7"), QLatin1Char('-'), 3), QStringLiteral("7--"));

  EXPECT_EQ(NamePart(QStringLiteral("a=b=c")), QStringLiteral("a"));
  EXPECT_EQ(ValuePart(QStringLiteral("a=b=c")), QStringLiteral("b=c"));
  EXPECT_EQ(NamePart(QStringLiteral("abc")), QStringLiteral("abc"));
  EXPECT_EQ(ValuePart(QStringLiteral("abc")), QString());
  EXPECT_EQ(IndexOfText({QStringLiteral("a"), QStringLiteral("B")}, QStringLiteral("b")), -1);
  EXPECT_EQ(IndexOfText({QStringLiteral("a"), QStringLiteral("B")}, QStringLiteral("B")), 1);

  EXPECT_EQ(MakeServerURL(QStringLiteral("HTTP://host/path"), true), QStringLiteral("https://host/path"));
  EXPECT_EQ(MakeServerURL(QStringLiteral("host"), false), QStringLiteral("http://host"));
}

TEST(UtilsNumbers, StrToFloatTolerant) {
  // Numbers from files and stored texts: either decimal sign, digit groups joined.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1234,56", 1234.56}, {"1234.56", 1234.56}, {"-0,5", -0.5}, {"abc", 0}, {"", 0}, {"1,234.5", 0},
      {"1\xC2\xA0" "234,5", 1234.5}, {"1 234,5", 1234.5}, {"inf", 0}, {"nan", 0}, {" 12 ", 12},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(StrToFloatTolerant(QString::fromUtf8(c.text)), c.value) << c.text;
}

// Amounts as accountants type and paste them: read exactly what a person reading
// the text means, or refuse it.
TEST(UtilsNumbers, TypedNumbersAreReadExactlyOrRefused) {
  constexpr double kRefused = -987654321.0;
  const struct {
    const char* text;
    TNumberKind kind;
    double value;  // kRefused: the text is refused
  } cases[] = {
      // digit groups: plain, no-break, thin and narrow no-break spaces
      {"1 234,50", TNumberKind::Float, 1234.5},
      {"1\xC2\xA0" "234,50", TNumberKind::Float, 1234.5},
      {"1\xE2\x80\x89" "234,50", TNumberKind::Float, 1234.5},
      {"12\xE2\x80\xAF" "345\xE2\x80\xAF" "678.9", TNumberKind::Float, 12345678.9},
      {"1 234 567", TNumberKind::Float, 1234567},
      // the decimal sign: "," or "."
      {"1234.5", TNumberKind::Float, 1234.5},
      {"0,05", TNumberKind::Float, 0.05},
      {",5", TNumberKind::Float, 0.5},
      {"12,", TNumberKind::Float, 12},
      {"1,500", TNumberKind::Float, 1.5},  // zeros after two decimals change nothing
      // signs are never dropped
      {"-200", TNumberKind::Float, -200},
      {"- 1 234,50", TNumberKind::Float, -1234.5},
      {"\xE2\x88\x92" "200", TNumberKind::Float, -200},  // the minus sign
      {"\xE2\x80\x93" "200", TNumberKind::Float, -200},  // an en dash
      {"+15", TNumberKind::Float, 15},
      {"(1 234,50)", TNumberKind::Float, -1234.5},
      {"-0", TNumberKind::Float, 0},
      // a currency word after the amount (the paste of "1 234,50 руб.")
      {"1 234,50 руб.", TNumberKind::Float, 1234.5},
      {"1 234,50 руб", TNumberKind::Float, 1234.5},
      {"500 р.", TNumberKind::Float, 500},
      {"99,99 \xE2\x82\xBD", TNumberKind::Float, 99.99},
      {"-500 RUB", TNumberKind::Float, -500},
      // refused: not a number, or not certainly the number a person means
      {"7A", TNumberKind::Float, kRefused},
      {"A7", TNumberKind::Float, kRefused},
      {"1.234,50", TNumberKind::Float, kRefused},  // two decimal signs
      {"1,234.50", TNumberKind::Float, kRefused},
      {"1 23", TNumberKind::Float, kRefused},      // a group of two
      {"12 3456", TNumberKind::Float, kRefused},
      {"1234 567", TNumberKind::Float, kRefused},  // a first group of four
      {"1  234", TNumberKind::Float, kRefused},    // two spaces
      {"1 234 ,5", TNumberKind::Float, kRefused},
      {"1,005", TNumberKind::Float, kRefused},     // the grid keeps two decimals
      {"200-", TNumberKind::Float, kRefused},
      {"--5", TNumberKind::Float, kRefused},
      {"(-5)", TNumberKind::Float, kRefused},
      {"1e5", TNumberKind::Float, kRefused},
      {"5%", TNumberKind::Float, kRefused},
      {"12 руб. 50 коп.", TNumberKind::Float, kRefused},
      {",", TNumberKind::Float, kRefused},
      {"-", TNumberKind::Float, kRefused},
      {"1234567890123456", TNumberKind::Float, kRefused},  // more than 15 digits
      // integers
      {"1 234", TNumberKind::Integer, 1234},
      {"-7", TNumberKind::Integer, -7},
      {"1,00", TNumberKind::Integer, 1},
      {"1.5", TNumberKind::Integer, kRefused},
      {"1,5", TNumberKind::Integer, kRefused},
      {"3000000000", TNumberKind::Integer, kRefused},
      {"15", TNumberKind::PositiveInteger, 15},
      {"0", TNumberKind::PositiveInteger, 0},
      {"-200", TNumberKind::PositiveInteger, kRefused},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    double v = kRefused;
    QString error;
    const bool ok = ParseTypedNumber(text, c.kind, &v, &error);
    if (c.value == kRefused) {
      EXPECT_FALSE(ok) << c.text << " read as " << v;
      EXPECT_TRUE(error.contains(text.trimmed())) << c.text << ": " << error.toStdString();
    } else {
      ASSERT_TRUE(ok) << c.text << ": " << error.toStdString();
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
      EXPECT_FALSE(std::signbit(v) && v == 0) << c.text;
    }
  }
}

TEST(UtilsDates, StrToDateOrMonthEnd) {
  EXPECT_EQ(StrToDateOrMonthEnd(QStringLiteral("05.03.2024")), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
  EXPECT_EQ(StrToDateOrMonthEnd(QStringLiteral("5.3.2024")), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
  EXPECT_EQ(StrToDateOrMonthEnd(QStringLiteral("02.2024")), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999)));
  EXPECT_FALSE(StrToDateOrMonthEnd(QStringLiteral("31.02.2024")).isValid());
  EXPECT_FALSE(StrToDateOrMonthEnd(QStringLiteral("hello")).isValid());
  EXPECT_FALSE(StrToDateOrMonthEnd(QString()).isValid());
}

TEST(UtilsVariants, FieldToVariantAndEmptiness) {
  EXPECT_EQ(FieldToVariant(QStringLiteral("42"), varInteger).toInt(), 42);
  EXPECT_EQ(FieldToVariant(QVariant(), varInteger).toInt(), 0);
  EXPECT_DOUBLE_EQ(FieldToVariant(QStringLiteral("2.5"), varDouble).toDouble(), 2.5);
  EXPECT_EQ(FieldToVariant(QStringLiteral("9000000000"), varInt64).toLongLong(), 9000000000LL);
  EXPECT_EQ(FieldToVariant(7, varString).toString(), QStringLiteral("7"));
  EXPECT_EQ(FieldToVariant(QStringLiteral("05.03.24"), varDate).toDateTime().date(), QDate(2024, 3, 5));
  EXPECT_EQ(FieldToVariant(QStringLiteral("05.03.2024"), varDate).toDateTime().date(), QDate(2024, 3, 5));
  EXPECT_EQ(FieldToVariant(QDate(2020, 1, 2), varDate).toDateTime().date(), QDate(2020, 1, 2));
  EXPECT_FALSE(FieldToVariant(QStringLiteral("not a date"), varDate).toDateTime().isValid());
  EXPECT_EQ(FieldToVariant(QStringLiteral("x"), 999).toString(), QStringLiteral("x"));

  EXPECT_TRUE(VarIsEmptyOrZero(QVariant()));
  EXPECT_TRUE(VarIsEmptyOrZero(QString()));
  EXPECT_FALSE(VarIsEmptyOrZero(QStringLiteral("0")));
  EXPECT_TRUE(VarIsEmptyOrZero(0));
  EXPECT_TRUE(VarIsEmptyOrZero(0.0));
  EXPECT_FALSE(VarIsEmptyOrZero(-1));
  EXPECT_TRUE(VarIsEmptyOrZero(-1, true));
  EXPECT_FALSE(VarIsEmptyOrZero(5, true));
}

}  // namespace
