// The texts of the exchange file and the upgrade rules, without a database.

#include "TestSupport.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/UpgradeRules.h"

#include "exchange/ExportControl.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>

namespace {

TEST(ExchangeFormat, NumbersAreShortestFixedTextWithCommaWhateverTheLocale) {
  // A locale with other separators must change nothing.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  std::setlocale(LC_NUMERIC, "C.UTF-8");
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},          {-0.0, "0"},           {-5, "-5"},
      {0.1, "0,1"},        {0.1 + 0.2, "0,3"},    {1234567890123.45, "1234567890123,45"},
      {-0.5, "-0,5"},      {1e-5, "0,00001"},     {1e20, "100000000000000000000"},
      {2147483648.0, "2147483648"}, {123456789012345678.0, "123456789012346000"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExchangeNumberText(c.value), QString::fromLatin1(c.text)) << c.value;
  EXPECT_TRUE(ExchangeNumberText(std::nan("")).isEmpty());
  QLocale::setDefault(saved);
}

TEST(ExchangeFormat, NumbersAreReadInEitherNotationAndNothingElse) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1234567890123,45", true, 1234567890123.45},
      {"1234567890123.45", true, 1234567890123.45},
      {"1 234,5", true, 1234.5},
      {"1\xc2\xa0" "234,5", true, 1234.5},  // no-break space between groups
      {"-0,5", true, -0.5},
      {"+3", true, 3},
      {"", true, 0},
      {"1,5E-5", true, 1.5e-5},  // older writers put exponents
      {"1E20", true, 1e20},
      {"1,2,3", false, 0},
      {"abc", false, 0},
      {"12abc", false, 0},
      {"0x10", false, 0},
      {"1e999", false, 0},
      {"nan", false, 0},
      {"inf", false, 0},
  };
  for (const auto& c : cases) {
    double v = -1;
    EXPECT_EQ(ParseExchangeNumber(QString::fromUtf8(c.text), &v), c.ok) << c.text;
    if (c.ok) EXPECT_DOUBLE_EQ(v, c.value) << c.text;
  }
  qint64 n = 0;
  EXPECT_TRUE(ParseExchangeInt(QStringLiteral(" -42 "), INT_MIN, INT_MAX, &n));
  EXPECT_EQ(n, -42);
  EXPECT_FALSE(ParseExchangeInt(QStringLiteral("2147483648"), INT_MIN, INT_MAX, &n));
  EXPECT_FALSE(ParseExchangeInt(QStringLiteral("4,0"), INT_MIN, INT_MAX, &n));
  EXPECT_FALSE(ParseExchangeInt(QStringLiteral("4"), 0, 3, &n));
}

TEST(ExchangeFormat, DatesTravelAsDayMonthYearAndTheZeroDateMeansNone) {
  EXPECT_EQ(ExchangeDateText(QDate(2024, 12, 1)), QStringLiteral("01.12.2024"));
  EXPECT_EQ(ExchangeDateText(QDate()), QStringLiteral("30.12.1899"));
  const struct {
    const char* text;
    bool ok;
    QDate date;
  } cases[] = {
      {"01.12.2024", true, QDate(2024, 12, 1)},
      {"1.2.2024", true, QDate(2024, 2, 1)},
      {"01.12.24", true, QDate(2024, 12, 1)},
      {"2024-12-01", true, QDate(2024, 12, 1)},  // year-month-day with "-"
      {"12/01/2024", true, QDate(2024, 12, 1)},  // month/day/year with "/"
      {"45627", true, QDate(2024, 12, 1)},        // a day count from 30.12.1899
      {"45627,75", true, QDate(2024, 12, 1)},     // with a time of day
      {"30.12.1899", true, QDate()},              // how an empty date travels
      {"0", true, QDate()},
      {"", true, QDate()},
      {"31.02.2024", false, QDate()},
      {"01.13.2024", false, QDate()},
      {"01.12", false, QDate()},
      {"1.2.3.4", false, QDate()},
      {"дата", false, QDate()},
  };
  for (const auto& c : cases) {
    QDate d(2000, 1, 1);
    EXPECT_EQ(ParseExchangeDate(QString::fromUtf8(c.text), &d), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(d, c.date) << c.text;
  }
}

TEST(ExchangeFormat, OnlyExchangeFileNamesAreAccepted) {
  TExchangeFileName n;
  ASSERT_TRUE(ParseExchangeFileName(QStringLiteral("0100010001000000_202412.xml"), &n));
  EXPECT_EQ(n.OrgCode, QStringLiteral("0100010001000000"));
  EXPECT_EQ(n.Period, QDate(2024, 12, 1));
  EXPECT_FALSE(n.Zipped);
  ASSERT_TRUE(ParseExchangeFileName(QStringLiteral("0100010001000000_202412.XML.ZIP"), &n));
  EXPECT_TRUE(n.Zipped);
  EXPECT_EQ(n.XmlName, QStringLiteral("0100010001000000_202412.XML"));
  for (const char* bad : {"../0100010001000000_202412.xml", "/tmp/0100010001000000_202412.xml",
                          "0100010001000000_202412.xml/..", "010001000100000_202412.xml", "0100010001000000_202413.xml",
                          "0100010001000000_202412.xml.zip.zip", "0100010001000000_202412_202501011200.xml",
                          "0100010001000000_202412.xmlx", "0100010001000000_2024121.xml", "a100010001000000_202412.xml",
                          "0100010001000000_202412.xml\n", "0100010001000000_000012.xml"})
    EXPECT_FALSE(ParseExchangeFileName(QString::fromLatin1(bad), &n)) << bad;
  EXPECT_EQ(ExchangeFileName(QStringLiteral("0100010001000000"), QDate(2024, 12, 1)),
            QStringLiteral("0100010001000000_202412.xml"));
  EXPECT_EQ(BackupFileName(QStringLiteral("0100010001000000"), QDate(2024, 12, 1), QDateTime(QDate(2025, 1, 2), QTime(3, 4))),
            QStringLiteral("0100010001000000_202412_202501020304.xml"));
}

TEST(ExchangeFormat, FilesLieUnderTheParentCodeOfTheirInstitution) {
  const struct {
    const char* code;
    const char* parent;
  } cases[] = {{"0100010001000100", "0100010001000000"}, {"0100010001000000", "0100010000000000"},
               {"0100010000000000", "0100000000000000"}, {"0100000000000000", "0000000000000000"},
               {"0000000000000000", "0000000000000000"}, {"0100000000010000", "0100000000000000"}};
  for (const auto& c : cases) EXPECT_EQ(ExchangeParentCode(QString::fromLatin1(c.code)), QString::fromLatin1(c.parent)) << c.code;
  EXPECT_EQ(MakeExchangePath(QStringLiteral("0100010001000000"), QDate(2024, 12, 1), QStringLiteral("f.xml")),
            QStringLiteral("0100010000000000/202412/f.xml"));
}

TEST(ExchangeFormat, SelectionListsNameReportsAndFinancingTypes) {
  const QStringList list = {QStringLiteral("0503387"), QStringLiteral("0503769;4"), QStringLiteral("0503737;")};
  EXPECT_TRUE(ReportSelected(list, QStringLiteral("0503387"), QStringLiteral("2")));
  EXPECT_TRUE(ReportSelected(list, QStringLiteral("0503769"), QStringLiteral("4")));
  EXPECT_FALSE(ReportSelected(list, QStringLiteral("0503769"), QStringLiteral("2")));
  EXPECT_TRUE(ReportSelected(list, QStringLiteral("0503737"), QStringLiteral("7")));
  EXPECT_FALSE(ReportSelected(list, QStringLiteral("0503127"), QStringLiteral("4")));
}

TEST(ExchangeFormat, TextsThatNoXmlDocumentCanCarryAreFound) {
  EXPECT_TRUE(IsXmlSafeText(QStringLiteral("Текст\r\n\t&<>\"' 😀")));
  EXPECT_FALSE(IsXmlSafeText(QStringLiteral("a\x01" "b")));
  EXPECT_FALSE(IsXmlSafeText(QString(QChar(0xD800))));
  EXPECT_FALSE(IsXmlSafeText(QString(QChar(0xFFFE))));
}

TEST(UpgradeRules, FieldCodesMoveOnceInOldFilesOfReport63) {
  const QString old = QStringLiteral("1.0.057"), newer = QStringLiteral("1.0.058");
  EXPECT_EQ(UpgradeFieldCode(63, old, QStringLiteral("UF_117")), QStringLiteral("UF_113"));  // not on to UF_109
  EXPECT_EQ(UpgradeFieldCode(63, old, QStringLiteral("UF_113")), QStringLiteral("UF_109"));
  EXPECT_EQ(UpgradeFieldCode(63, old, QStringLiteral("UF_120")), QStringLiteral("UF_116"));
  EXPECT_EQ(UpgradeFieldCode(63, old, QStringLiteral("UF_121")), QStringLiteral("UF_121"));
  EXPECT_EQ(UpgradeFieldCode(63, old, QStringLiteral("UF_112")), QStringLiteral("UF_112"));
  EXPECT_EQ(UpgradeFieldCode(63, newer, QStringLiteral("UF_117")), QStringLiteral("UF_117"));
  EXPECT_EQ(UpgradeFieldCode(64, old, QStringLiteral("UF_117")), QStringLiteral("UF_117"));
  EXPECT_EQ(UpgradeFieldCode(63, QStringLiteral("1.0.000"), QStringLiteral("UF_115")), QStringLiteral("UF_111"));
  EXPECT_TRUE(NeedsUnion773(67, QStringLiteral("1.0.114")));
  EXPECT_FALSE(NeedsUnion773(67, QStringLiteral("1.0.115")));
  EXPECT_TRUE(NeedsUnion723(124, QStringLiteral("1.0.331")));
  EXPECT_FALSE(NeedsUnion723(124, QStringLiteral("1.0.332")));
  EXPECT_EQ(UpgradeKbkCode(QStringLiteral("1.0.162"), QStringLiteral("7100113ГО00")), QStringLiteral("7100113Г000"));
  EXPECT_EQ(UpgradeKbkCode(QStringLiteral("1.0.163"), QStringLiteral("7100113ГО00")), QStringLiteral("7100113ГО00"));
  TGosuslUpgrade gosusl;
  const QString v381 = QStringLiteral("1.0.381");
  EXPECT_EQ(gosusl.Apply(v381, QStringLiteral("71007090220080250000")), QStringLiteral("71007090220080250000a"));
  EXPECT_EQ(gosusl.Apply(v381, QStringLiteral("71007090700050270000")), QStringLiteral("71007090700050270000a"));
  EXPECT_EQ(gosusl.Apply(v381, QStringLiteral("71007090700050270000")), QStringLiteral("71007090700050270000c"));
  EXPECT_EQ(TGosuslUpgrade().Apply(QStringLiteral("1.0.382"), QStringLiteral("71007090700050270000")),
            QStringLiteral("71007090700050270000"));
}

// One record rule case: report, version, period, account code, record before, what is expected after.
TEST(UpgradeRules, RecordRulesCompleteRecordsOfOlderForms) {
  const QDate p2024(2024, 12, 1), p2015(2015, 12, 1);
  const auto rec = [](std::initializer_list<std::pair<TFieldAttribEnum, QVariant>> values) {
    TFieldMR r;
    for (const auto& [a, v] : values) r[a] = v;
    return r;
  };
  const QVariant date = QDateTime(QDate(2020, 1, 1), QTime(0, 0));
  const struct {
    qint64 report;
    const char* ver;
    QDate period;
    const char* account;
    TFieldMR before;
    TFieldMR after;
  } cases[] = {
      // 48/50 of a version other than 769: dates cleared outside group 3, deal type 2.
      {48, "002", p2024, "", rec({{FLD_NUMGROUP, 1.0}, {FLD_YEAR, date}, {FLD_KRDOCDATE, date}, {FLD_DATE1, date}}),
       rec({{FLD_NUMGROUP, 1.0}, {FLD_DEALTYPE, qint64(2)}})},
      {50, "002", p2024, "", rec({{FLD_NUMGROUP, 3.0}, {FLD_YEAR, date}, {FLD_KRDOCDATE, date}, {FLD_DEALTYPE, qint64(7)}}),
       rec({{FLD_NUMGROUP, 3.0}, {FLD_YEAR, date}, {FLD_KRDOCDATE, date}, {FLD_DEALTYPE, qint64(7)}})},
      {48, "769", p2024, "", rec({{FLD_NUMGROUP, 1.0}, {FLD_DATE1, date}}), rec({{FLD_NUMGROUP, 1.0}, {FLD_DATE1, date}})},
      {48, "001", p2024, "", rec({{FLD_NUMGROUP, 1.0}, {FLD_DATE1, date}}), rec({{FLD_NUMGROUP, 1.0}, {FLD_DATE1, date}})},
      {57, "769", p2024, "", rec({{FLD_NUMGROUP, 2.0}, {FLD_DATE1, date}}), rec({{FLD_NUMGROUP, 2.0}, {FLD_DEALTYPE, qint64(2)}})},
      {56, "169", p2024, "", rec({{FLD_NUMGROUP, 2.0}, {FLD_DATE1, date}}), rec({{FLD_NUMGROUP, 2.0}, {FLD_DATE1, date}})},
      // Line codes by group.
      {82, "001", p2024, "", rec({{FLD_NUMGROUP, 2.0}}), rec({{FLD_NUMGROUP, 2.0}, {FLD_CODESTR, 511.0}})},
      {75, "001", p2024, "", rec({{FLD_NUMGROUP, 1.0}, {FLD_CODESTR, 0.0}}), rec({{FLD_NUMGROUP, 1.0}, {FLD_CODESTR, 201.0}})},
      {131, "001", p2024, "", rec({{FLD_NUMGROUP, 5.0}}), rec({{FLD_NUMGROUP, 5.0}, {FLD_CODESTR, 851.0}})},
      {126, "001", p2024, "", rec({{FLD_NUMGROUP, 2.0}}), rec({{FLD_NUMGROUP, 2.0}, {FLD_CODESTR, 9900.0}})},
      {125, "001", p2024, "", rec({{FLD_NUMGROUP, 2.0}, {FLD_CODESTR, 5.0}}), rec({{FLD_NUMGROUP, 2.0}, {FLD_CODESTR, 5.0}})},
      // 94/95: group and line code by the second character of the debit account.
      {94, "001", p2024, "020511000", rec({}), rec({{FLD_NUMGROUP, 1.0}, {FLD_CODESTR, 100.0}})},
      {95, "001", p2024, "030211000", rec({}), rec({{FLD_NUMGROUP, 2.0}, {FLD_CODESTR, 200.0}})},
      {94, "773", p2024, "030211000", rec({}), rec({})},
      // KOSGU dropped.
      {87, "001", p2024, "", rec({{FLD_KOSGU, qint64(5)}}), rec({{FLD_KOSGU, qint64(0)}})},
      {87, "001", p2024, "", rec({{FLD_KBK, qint64(3)}, {FLD_KOSGU, qint64(5)}}), rec({{FLD_KBK, qint64(3)}, {FLD_KOSGU, qint64(5)}})},
      {58, "001", p2024, "", rec({{FLD_KOSGU, qint64(5)}}), rec({{FLD_KOSGU, qint64(0)}})},
      {58, "001", p2015, "", rec({{FLD_KOSGU, qint64(5)}}), rec({{FLD_KOSGU, qint64(5)}})},
      {75, "001", p2024, "", rec({{FLD_KVR, qint64(9)}, {FLD_KOSGU, qint64(5)}, {FLD_CODESTR, 30.0}}),
       rec({{FLD_KVR, qint64(9)}, {FLD_KOSGU, qint64(0)}, {FLD_CODESTR, 30.0}})},
      // 75 in December 2019: line 910 is 800.
      {75, "001", QDate(2019, 12, 1), "", rec({{FLD_CODESTR, 910.0}}), rec({{FLD_CODESTR, 800.0}})},
      {75, "001", QDate(2019, 11, 1), "", rec({{FLD_CODESTR, 910.0}}), rec({{FLD_CODESTR, 910.0}})},
  };
  int n = 0;
  for (const auto& c : cases) {
    TFieldMR r = c.before;
    ApplyRecordRules(c.report, QString::fromLatin1(c.ver), c.period, QString::fromLatin1(c.account), r);
    for (int a = 0; a < kFieldAttribCount; ++a)
      EXPECT_TRUE(FieldValuesEqual(r[a], c.after[a]) && r[a].isValid() == c.after[a].isValid())
          << "case " << n << " attribute " << AttribName(TFieldAttribEnum(a)).toStdString();
    ++n;
  }
}

// The export's question about reports that failed their checks: every line
// while they fit, then the first ones and how many more, so the buttons stay on the screen.
TEST(ExportCheckQuestion, ListsTheFirstInstitutionsAndCountsTheRest) {
  const auto lines = [](int n) {
    QStringList l;
    for (int i = 1; i <= n; ++i) l << QStringLiteral("%1: контроль не выполнялся после изменения").arg(i);
    return l;
  };
  const struct {
    int n;
    int shown;
    const char* tail;  // the line after the shown ones; empty: none
  } cases[] = {{1, 1, ""}, {15, 15, ""}, {16, 15, "и еще 1 учреждение"}, {17, 15, "и еще 2 учреждения"},
               {10000, 15, "и еще 9985 учреждений"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const QString q = TExportControl::CheckWarningQuestion(lines(c.n));
    ASSERT_TRUE(q.startsWith(QStringLiteral("Отчеты за период не прошли контроль:\r\r")));
    ASSERT_TRUE(q.endsWith(QStringLiteral("\r\rВсе равно выполнить экспорт?")));
    const QStringList body = q.section(QStringLiteral("\r\r"), 1, 1).split(QLatin1Char('\r'));
    EXPECT_EQ(body.mid(0, c.shown), lines(c.n).mid(0, c.shown));
    EXPECT_EQ(body.size(), c.shown + (*c.tail ? 1 : 0));
    if (*c.tail) EXPECT_EQ(body.last(), QString::fromUtf8(c.tail));
  }
}

}  // namespace
