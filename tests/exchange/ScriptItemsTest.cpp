// The item evaluator of the export-settings scripts: amounts as the outside
// files print them, the windows-1251 check, the catalog cache, every output
// keyword and function over a small fixture of rows, the row filters with their
// accumulators, the output filters and the assembly of treasury data lines.

#include "DbSupport.h"
#include "TestSupport.h"
#include "db/DBManager.h"
#include "exchange/ScriptItems.h"
#include "report/FieldCatalogs.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <map>

namespace {

// ---------------------------------------------------------------------------
// Fixture: catalogs, rows, items

struct TElement {
  // Code and Name answer the Code and Name calls, Fields answers Field by column name; an id
  // absent from Catalogs() reads as a default TElement, so every answer is empty.
  QString Code, Name;
  QVariantMap Fields;
};

// The catalogs of the fixture, keyed by (catalog, id).
const std::map<std::pair<QString, qint64>, TElement>& Catalogs() {
  // Built once on first call and shared by TFakeLookup and TFakeFieldCatalogs, so the lookup and
  // the grouping machinery always see the same codes; ids not listed here, such as KBK 999 or any
  // id 0, read as empty.
  static const std::map<std::pair<QString, qint64>, TElement> m = {
      {{"KBK", 1}, {"00001130000000000130", "КБК доходов", {{"CATELTYPE", 0}}}},
      {{"KBK", 2}, {"18210102010011000110", "КБК налога", {{"CATELTYPE", 1}}}},
      {{"KOSGU", 10}, {"561", "", {}}},
      {{"KOSGU", 11}, {"211", "", {}}},
      {{"KOSGU", 12}, {"730", "", {}}},
      {{"KOSGU", 13}, {"832", "", {}}},
      {{"KOSGU", 14}, {"661", "", {}}},
      {{"FIN", 2}, {"2", "Приносящая доход", {}}},
      {{"FIN", 4}, {"4", "Субсидия", {}}},
      {{"ACCOUNT", 100}, {"010510340", "", {}}},
      {{"ACCOUNT", 101}, {"030406730", "", {}}},
      {{"ACCOUNT", 102}, {"040110172", "", {}}},
      {{"ACCOUNT", 103}, {"040120211", "", {}}},
      {{"ACCOUNT", 104}, {"020611560", "", {}}},
      {{"ITSTR", 20}, {"01", "Доходы", {}}},
      {{"DEALTYPES", 30}, {"D1", "Поставка", {}}},
      {{"KRDOCTYPE", 31}, {"K1", "Договор", {}}},
      {{"CTRLTYPE", 32}, {"5", "Контроль", {}}},
      {{"SUBSIDIC", 40}, {"0510", "", {{"CATELNAME", "Субсидия на задание"}, {"CATELNAMESHORT", "Субс."}}}},
      {{"KVR", 50}, {"244", "", {}}},
      {{"OKATO", 51}, {"45000000", "", {}}},
      {{"OKATO", 52}, {"46000000", "", {}}},
      {{"KGBK", 53}, {"07", "", {}}},
      {{"KGBK", 54}, {"08", "", {}}},
      {{"RAZDB", 55}, {"0702", "", {}}},
      {{"ELEMB", 56}, {"E1", "", {}}},
      {{"FINVL", 57}, {"643", "", {{"CATELNAME", "Рубль"}}}},
      {{"CREASON", 58}, {"R1", "", {}}},
      {{"GOSUSL", 59}, {"S01", "", {{"CATELNAME", "Услуга"}, {"CATELNAMESHORT", "Усл."}}}},
      {{"OKVED", 60}, {"85.11", "", {}}},
      {{"BACC", 61}, {"40701810", "", {}}},
  };
  return m;
}

// Answers from the fixture; counts the reads; fails every read once told to.
class TFakeLookup : public TScriptLookup {
 public:
  // Every Find adds one, so the cache tests can assert how many questions got through to the inner
  // lookup; AccWithFin undoes one of its two finds so that it counts as a single read.
  int Reads = 0;
  // While set, every Find returns an empty element and writes Error; clearing it does not clear
  // Error, which the tests reset themselves.
  bool FailReads = false;
  // Message of the last failed read, returned by LastError; nothing clears it but the test.
  QString Error;

  // Code, Name and Field each make exactly one counted read through Find.
  QString Code(const QString& catalog, qint64 id) override { return Find(catalog, id).Code; }
  QString Name(const QString& catalog, qint64 id) override { return Find(catalog, id).Name; }
  QVariant Field(const QString& catalog, qint64 id, const QString& field) override {
    return Find(catalog, id).Fields.value(field);
  }
  // As the data module writes it: the financing code in place of the account's first character.
  QString AccWithFin(qint64 accId, qint64 finId) override {
    // Worked example: account 100 is "010510340" and FIN 4 is "4", so the answer is "4" +
    // "10510340" = "410510340", the text that ACCDF and the cache test expect.
    const QString acc = Find(QStringLiteral("ACCOUNT"), accId).Code;
    --Reads;  // one read of the data module
    // The financing code is read only when the account was found, so an unknown account returns an
    // empty string and, after the decrement, leaves Reads where it was.
    return acc.isEmpty() ? QString() : Find(QStringLiteral("FIN"), finId).Code + acc.mid(1);
  }
  QString LastError() const override { return Error; }

 private:
  // Every catalog read passes here, so the counting and the failure switch cover Code, Name, Field
  // and AccWithFin alike.
  TElement Find(const QString& catalog, qint64 id) {
    ++Reads;
    // A failing read hands back an empty element, so callers only learn of the failure through
    // LastError.
    if (FailReads) {
      Error = QStringLiteral("соединение с базой данных потеряно");
      return {};
    }
    const auto it = Catalogs().find({catalog, id});
    return it == Catalogs().end() ? TElement{} : it->second;
  }
};

// The same catalogs for the grouping machinery (keys of totals).
class TFakeFieldCatalogs : public TFieldCatalogs {
 public:
  // Reads the same map as TFakeLookup but counts nothing and never fails; the grouping uses these
  // codes to build the keys of totals.
  QString CodeById(const QString& catalog, qint64 id) override {
    const auto it = Catalogs().find({catalog, id});
    return it == Catalogs().end() ? QString() : it->second.Code;
  }
  // Both give fixed answers: an empty list and -1.
  QList<TCatalogElement> Elements(const QString&) override { return {}; }
  qint64 AccountIdByCodeAndYear(const QString&, int) override { return -1; }
};

// Attributes are assigned in order, so a repeated attribute keeps its last value.
TFieldMR Row(std::initializer_list<std::pair<TFieldAttribEnum, QVariant>> values) {
  TFieldMR r;
  for (const auto& [a, v] : values) r[a] = v;
  return r;
}

// Midnight of the given day; used for the report year and the document dates of FullRow.
QDateTime Date(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); }

// An item as the parser gives it: "KEYWORD" or "NAME(KEYWORD,A,B)".
TOutputItem Item(const QString& text, int line = 7) {
  TOutputItem it;
  it.Line = line;
  it.Text = text;
  // Text without "(" is a bare keyword: no function, no arguments.
  const qsizetype open = text.indexOf(QLatin1Char('('));
  if (open < 0) {
    it.Keyword = text;
    return it;
  }
  // The function name is uppercased before the table lookup. Worked example: "SUBSTR(KBK,4,3)"
  // gives FuncName "SUBSTR", Keyword "KBK", A "4", B "3", IntA 4, IntB 3.
  it.FuncName = text.left(open).toUpper();
  // Takes everything between the first "(" and the last ")" and splits on commas without trimming,
  // so "PADR(KBK,,20)" yields an empty A, which the evaluator must report as a missing pad
  // character.
  const QStringList args = text.mid(open + 1, text.lastIndexOf(QLatin1Char(')')) - open - 1).split(QLatin1Char(','));
  it.Keyword = args.value(0);
  it.A = args.value(1);
  it.B = args.value(2);
  // toInt gives 0 for text that is no number, so in "PADR(STR2,_,10)" IntA is 0 while A keeps the
  // "_" that the evaluator pads with.
  it.IntA = it.A.toInt();
  it.IntB = it.B.toInt();
  // Any name missing from this table, SUBSTR, MID and COPY among them, falls back to
  // ITEMFUNC_SUBSTR.
  static const QMap<QString, int> funcs = {
      {"PADR", ITEMFUNC_PADR},   {"PADL", ITEMFUNC_PADL}, {"LAST", ITEMFUNC_LAST}, {"SUBTOTAL", ITEMFUNC_SUBTOTAL},
      {"SUM", ITEMFUNC_SUM},     {"PERC", ITEMFUNC_PERC}, {"ACCZ", ITEMFUNC_ACCZ}, {"ACCS", ITEMFUNC_ACCS},
      {"ACCDR", ITEMFUNC_ACCDR}, {"NEISP", ITEMFUNC_NEISP}};
  it.Func = funcs.value(it.FuncName, ITEMFUNC_SUBSTR);
  // For SUM and NEISP every argument, the first one included, is tried as an operand and those
  // that do not parse are dropped; "SUM(SUM01,-SUM03,PRE01)" therefore carries three operands, and
  // "PRE13" still parses so the evaluator can refuse its number.
  if (it.Func == ITEMFUNC_SUM || it.Func == ITEMFUNC_NEISP)
    for (const QString& a : args) {
      TSumOperand op;
      if (ParseSumOperand(a, &op)) it.Operands.append(op);
    }
  return it;
}

// Relies on FLD_SUM1 to FLD_SUM14 being consecutive enum values; the fourteen attributes become
// the block's sum columns, which is why SUM15 is refused later.
QList<TFieldAttribEnum> Sums14() {
  QList<TFieldAttribEnum> s;
  for (int a = FLD_SUM1; a <= FLD_SUM14; ++a) s.append(TFieldAttribEnum(a));
  return s;
}

// The main row of the fixture: every keyword has something to read.
TFieldMR FullRow() {
  // Ids point into Catalogs(); the texts carry trailing blanks and a CR LF to exercise trimming,
  // the sums include -0.001 and 0.1 + 0.2 - 0.3, which must print as zero, and DATE1 is a null
  // date.
  return Row({{FLD_FIN, qlonglong(4)},       {FLD_FIN1, qlonglong(2)},        {FLD_KBK, qlonglong(1)},
              {FLD_KBKD, qlonglong(2)},      {FLD_KOSGU, qlonglong(10)},      {FLD_ACCD, qlonglong(100)},
              {FLD_ACCC, qlonglong(101)},    {FLD_ITSTR, qlonglong(20)},      {FLD_DEALTYPE, qlonglong(30)},
              {FLD_KRDOCTYPE, qlonglong(31)}, {FLD_CTRLTYPE, qlonglong(32)},  {FLD_SUBSIDIC, qlonglong(40)},
              {FLD_KVR, qlonglong(50)},      {FLD_OKATO, qlonglong(51)},      {FLD_OKATO2, qlonglong(52)},
              {FLD_KGBK, qlonglong(53)},     {FLD_KGBK2, qlonglong(54)},      {FLD_RAZDB, qlonglong(55)},
              {FLD_ELEMB, qlonglong(56)},    {FLD_FINVL, qlonglong(57)},      {FLD_CREASON, qlonglong(58)},
              {FLD_GOSUSL, qlonglong(59)},   {FLD_OKVED, qlonglong(60)},      {FLD_BACC, qlonglong(61)},
              {FLD_NUMSTR, 3.0},             {FLD_CODESTR, QStringLiteral("010")},
              {FLD_STR1, QStringLiteral("доп  ")}, {FLD_DK, QStringLiteral("Итого\r\nпо строке  ")},
              {FLD_STR2, QStringLiteral("1Х2X-3a")}, {FLD_REASON, QStringLiteral("причина\n  ")},
              {FLD_SUM1, 1234.5},            {FLD_SUM2, 0.0},                 {FLD_SUM3, -0.001},
              {FLD_SUM4, 0.1 + 0.2 - 0.3},   {FLD_SUM5, 2469.0},              {FLD_YEAR, Date(2024, 1, 1)},
              {FLD_KRDOCNUM, 17},            {FLD_KRDOCDATE, Date(2024, 3, 5)}, {FLD_DATE1, QDateTime()}});
}

// Ctx holds pointers to this object's own Pre and Lookup, so a fixture must be used where it was
// built: a copy would still point at the original's members.
struct TEvalFixture {
  TFakeLookup Lookup;
  TPreValues Pre{};
  TItemContext Ctx;
  TEvalFixture() {
    // Accumulator 1 starts at 1.5, so PRE01 prints "1.50" while PRE02, left at zero, prints "0".
    Pre[0] = 1.5;
    Ctx.Year = 2024;
    // Report 56 in 2024 is one of the forms whose KOSGU is rewritten, which is why KOSGU prints
    // "001" for code 561 in the default case.
    Ctx.ReportId = 56;
    Ctx.FinId = 1;
    Ctx.SumAttribs = Sums14();
    Ctx.Pre = &Pre;
    Ctx.Lookup = &Lookup;
    // ScriptFile and Place end up in error messages, as "Файл FK_EXPORT.TXT, строка 12: ..." and
    // "учреждение «Школа № 1», отчет 0503769"; the empty third field leaves the line code to come
    // from the row's CODE_STR, "010".
    Ctx.ScriptFile = QStringLiteral("FK_EXPORT.TXT");
    Ctx.Place = {QStringLiteral("Школа № 1"), QStringLiteral("0503769"), QString()};
  }
  QString Eval(const QString& text, const TFieldMR& row) {
    QString out, error;
    // A failed item is recorded as a test failure together with its error, and the possibly empty
    // text is still returned so the caller's comparison runs.
    EXPECT_TRUE(EvalItem(Item(text), row, Ctx, &out, &error)) << text.toStdString() << ": " << error.toStdString();
    return out;
  }
};

// ---------------------------------------------------------------------------
// Amounts

TEST(ScriptAmounts, RoundedToKopecksBeforeEveryTestAndPrint) {
  // The table expects NaN and both infinities to print exactly as a zero amount does.
  const double nan = std::nan(""), inf = HUGE_VAL;
  // Each column is one printer: fixed two decimals, treasury text plain and with the "#" form,
  // amount-or-zero, tax text, and tax text as an integer. Halves are expected to round away from
  // zero (0.005 gives "0.01", -0.5 gives "-1" as an integer), 2.675 gives "2.68" although its
  // double lies just below, and tiny negatives print without a minus.
  const struct {
    double value;
    const char *fixed2, *treasury, *treasuryHash, *orZero, *tax, *taxInteger;
  } cases[] = {
      {1234.5, "1234.50", "1234.50", "1234.50", "1234.50", "1234.50", "1235"},
      {-1234.5, "-1234.50", "-1234.50", "-1234.50", "-1234.50", "-1234.50", "-1235"},
      {0, "0.00", "0", "", "0", "0.00", "0"},
      {-0.001, "0.00", "0", "", "0", "0.00", "0"},
      {-0.004999, "0.00", "0", "", "0", "0.00", "0"},
      {0.1 + 0.2 - 0.3, "0.00", "0", "", "0", "0.00", "0"},
      {0.005, "0.01", "0.01", "0.01", "0.01", "0.01", "0"},
      {-0.005, "-0.01", "-0.01", "-0.01", "-0.01", "-0.01", "0"},
      {2.675, "2.68", "2.68", "2.68", "2.68", "2.68", "3"},
      {1234.5 + 0.005, "1234.51", "1234.51", "1234.51", "1234.51", "1234.51", "1235"},
      {0.4, "0.40", "0.40", "0.40", "0.40", "0.40", "0"},
      {-0.5, "-0.50", "-0.50", "-0.50", "-0.50", "-0.50", "-1"},
      {99999999999.995, "100000000000.00", "100000000000.00", "100000000000.00", "100000000000.00",
       "100000000000.00", "100000000000"},
      {0.05, "0.05", "0.05", "0.05", "0.05", "0.05", "0"},
      {-9.995, "-10.00", "-10.00", "-10.00", "-10.00", "-10.00", "-10"},
      {0.999, "1.00", "1.00", "1.00", "1.00", "1.00", "1"},
      {1e15, "1000000000000000.00", "1000000000000000.00", "1000000000000000.00", "1000000000000000.00",
       "1000000000000000.00", "1000000000000000"},
      {1e-300, "0.00", "0", "", "0", "0.00", "0"},
      {nan, "0.00", "0", "", "0", "0.00", "0"},
      {inf, "0.00", "0", "", "0", "0.00", "0"},
      {-inf, "0.00", "0", "", "0", "0.00", "0"},
  };
  // SCOPED_TRACE names the failing row by its expected fixed text, since several rows share a
  // value near zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixed2);
    EXPECT_EQ(AmountFixed(c.value, 2), QLatin1String(c.fixed2));
    EXPECT_EQ(TreasurySumText(c.value, false), QLatin1String(c.treasury));
    EXPECT_EQ(TreasurySumText(c.value, true), QLatin1String(c.treasuryHash));
    EXPECT_EQ(AmountOrZeroText(c.value), QLatin1String(c.orZero));
    EXPECT_EQ(TaxSumText(c.value, false), QLatin1String(c.tax));
    EXPECT_EQ(TaxSumText(c.value, true), QLatin1String(c.taxInteger));
    // AmountIsZero must agree with the treasury printer: true exactly where that text is "0".
    EXPECT_EQ(AmountIsZero(c.value), QLatin1String(c.treasury) == QLatin1String("0"));
  }
}

// A Russian locale writes "1234,50" through printf; the files never do.
TEST(ScriptAmounts, NoLocaleReachesThePrint) {
  // Compiles a Russian locale into a temporary directory and points LOCPATH at it, so the test
  // does not depend on locales installed on the machine.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcess def;
  def.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("ru_RU"), QStringLiteral("-f"),
                                         QStringLiteral("UTF-8"), dir.filePath(QStringLiteral("ru_RU.UTF-8"))});
  // The exit status is not checked here; a failed build shows up as a null result from setlocale,
  // asserted below.
  def.waitForFinished(60000);
  qputenv("LOCPATH", dir.path().toLocal8Bit());
  // Both the C library locale and Qt's default locale are switched, so the amount printers are
  // exercised under both at once.
  const char* set = std::setlocale(LC_ALL, "ru_RU.UTF-8");
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  char probe[32];
  // The probe proves the C locale really uses a decimal comma before the printers are judged.
  std::snprintf(probe, sizeof probe, "%.2f", 1.5);
  // Evaluated while the Russian settings are in effect; the three calls cover fixed, treasury and
  // integer tax printing.
  const QString texts[] = {AmountFixed(1234.5, 2), TreasurySumText(-1234.567, false), TaxSumText(0.5, true)};
  // Every setting is restored before any ASSERT can return early, so a failure here leaves no
  // Russian locale behind for later tests.
  std::setlocale(LC_ALL, "C");
  qunsetenv("LOCPATH");
  QLocale::setDefault(before);
  ASSERT_NE(set, nullptr) << "no Russian locale could be made";
  ASSERT_STREQ(probe, "1,50");  // the locale was in effect
  EXPECT_EQ(texts[0], QStringLiteral("1234.50"));
  // -1234.567 rounds to "-1234.57" with a point, and 0.5 as an integer tax amount rounds up to
  // "1".
  EXPECT_EQ(texts[1], QStringLiteral("-1234.57"));
  EXPECT_EQ(texts[2], QStringLiteral("1"));
}

TEST(ScriptAmounts, SumAndNeispValues) {
  // An empty list sums to zero.
  EXPECT_EQ(SumValues({}), 0);
  EXPECT_DOUBLE_EQ(SumValues({1.5, -0.5, 2}), 3);
  const struct {
    QList<double> values;
    double result;
  } neisp[] = {
      {{}, 0},
      {{100, -30, -20}, 50},        // plan minus execution
      {{100, -70, -40}, 0},         // never below zero
      {{100, -100}, 0},             // exactly spent
      {{0, 50}, 0},                 // no plan
      {{0.001, 50}, 0},             // a plan that rounds to 0 is none
      {{0.3, -0.1, -0.2}, 0},       // residue of an exact spend
      {{-10, 30}, 20},              // F >= -R
      {{-10, 5}, 0},
  };
  // The expected values fit one rule: zero when the first value (the plan) rounds to zero,
  // otherwise the sum of all values clamped at zero; for example 100 - 30 - 20 = 50, while -10 + 5
  // = -5 becomes 0.
  for (const auto& c : neisp) EXPECT_DOUBLE_EQ(NeispValues(c.values), c.result) << c.values.size();
}

// ---------------------------------------------------------------------------
// windows-1251

TEST(ScriptCp1251, HeldCharactersAreWrittenExactlyOthersAreNamed) {
  QByteArray bytes;
  QString error;
  // Every character of this text is expected to encode, leaving the error empty; the expected
  // bytes follow.
  ASSERT_TRUE(EncodeCp1251Checked(QStringLiteral("ёЁ€№ Аа|&<"), {}, &bytes, &error)) << error.toStdString();
  EXPECT_EQ(bytes, QByteArray("\xB8\xA8\x88\xB9 \xC0\xE0|&<"));

  const struct {
    QString text;
    qsizetype index;
    const char* name;
  } cases[] = {
      {QStringLiteral("Код ₭ 1"), 4, "U+20AD"},
      {QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600"), 2, "U+1F600"},
      {QStringLiteral("x") + QChar(0x0098), 1, "U+0098"},  // byte 0x98 is no character
      {QStringLiteral("Ĳ"), 0, "U+0132"},
      {QStringLiteral("plain ёжик"), -1, ""},
  };
  // The index is expected in UTF-16 units ("ab" before the emoji gives 2) and -1 when every
  // character fits; cp receives the whole code point even for a surrogate pair, and CodePointName
  // writes it as "U+" with at least four hex digits.
  for (const auto& c : cases) {
    uint cp = 0;
    EXPECT_EQ(FirstNonCp1251(c.text, &cp), c.index) << c.name;
    if (c.index >= 0) EXPECT_EQ(CodePointName(cp), QLatin1String(c.name));
  }

  // Preset so the test can show that a failed encoding leaves the output bytes as they were.
  bytes = "untouched";
  EXPECT_FALSE(EncodeCp1251Checked(QStringLiteral("Рога ₭"), {QStringLiteral("Школа № 1"), QStringLiteral("0503737"),
                                                               QStringLiteral("010")},
                                   &bytes, &error));
  EXPECT_EQ(bytes, QByteArray("untouched"));
  // The message names the character by its code point and then the three fields of the place:
  // institution, report and line.
  EXPECT_EQ(error, QStringLiteral("Символ U+20AD нельзя записать в кодировке windows-1251: учреждение «Школа № 1», "
                                  "отчет 0503737, строка 010"));
}

// ---------------------------------------------------------------------------
// Catalog lookups

TEST(ScriptLookup, AnswersAreKeptForTheRunFailuresAreNot) {
  // The cache wraps the counting fake, so inner.Reads shows every question that reached it.
  TFakeLookup inner;
  TCachedScriptLookup cache(inner);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(cache.Code(QStringLiteral("KBK"), 1), QStringLiteral("00001130000000000130"));
    EXPECT_EQ(cache.Name(QStringLiteral("ITSTR"), 20), QStringLiteral("Доходы"));
    EXPECT_EQ(cache.Field(QStringLiteral("SUBSIDIC"), 40, QStringLiteral("CATELNAME")).toString(),
              QStringLiteral("Субсидия на задание"));
    EXPECT_EQ(cache.AccWithFin(100, 4), QStringLiteral("410510340"));
    EXPECT_EQ(cache.CatelType(QStringLiteral("KBK"), 2), 1);
    EXPECT_EQ(cache.Code(QStringLiteral("KBK"), 999), QString());  // no element: remembered too
  }
  // Six distinct questions in a thousand rounds, six reads: KBK 1 code, ITSTR 20 name, the
  // SUBSIDIC field, the account with source 4 (one read), KBK 2 type, and the missing KBK 999,
  // whose empty answer is kept as well.
  EXPECT_EQ(inner.Reads, 6);
  // Code, name and field of one element, and the account under two sources, are apart.
  EXPECT_EQ(cache.AccWithFin(100, 2), QStringLiteral("210510340"));
  EXPECT_EQ(cache.Name(QStringLiteral("KBK"), 1), QStringLiteral("КБК доходов"));
  EXPECT_EQ(cache.CatelType(QStringLiteral("KBK"), 999), -1);
  EXPECT_EQ(inner.Reads, 9);
  // Id 0 is answered as empty without asking the inner lookup, so the count stays at 9.
  EXPECT_EQ(cache.Code(QStringLiteral("KBK"), 0), QString());  // no id: no read
  EXPECT_EQ(inner.Reads, 9);

  // A failed read returns empty and passes on the inner error; after the failure is lifted the
  // same question reads again, proving the failure was not stored.
  inner.FailReads = true;
  EXPECT_EQ(cache.Code(QStringLiteral("KOSGU"), 11), QString());
  EXPECT_EQ(cache.LastError(), QStringLiteral("соединение с базой данных потеряно"));
  inner.FailReads = false;
  inner.Error.clear();
  EXPECT_EQ(cache.Code(QStringLiteral("KOSGU"), 11), QStringLiteral("211"));  // the failed read was not kept
}

// Twenty thousand rows of two elements ask the catalogs twice per keyword.
TEST(ScriptLookup, ManyRowsFewReads) {
  // Twenty thousand rows alternate KBK 1 and 2 with one ITSTR, so only three distinct questions
  // exist and inner.Reads ends at 3.
  TFakeLookup inner;
  TCachedScriptLookup cache(inner);
  TEvalFixture f;
  // The cache replaces the fixture's own fake, which therefore stays unread in this test.
  f.Ctx.Lookup = &cache;
  const TOutputItem kbk = Item(QStringLiteral("KBK")), name = Item(QStringLiteral("NAME_ITSTR"));
  QString text, error;
  for (int i = 0; i < 20000; ++i) {
    const TFieldMR row = Row({{FLD_KBK, qlonglong(1 + i % 2)}, {FLD_ITSTR, qlonglong(20)}});
    ASSERT_TRUE(EvalItem(kbk, row, f.Ctx, &text, &error));
    ASSERT_EQ(text, i % 2 ? QStringLiteral("18210102010011000110") : QStringLiteral("00001130000000000130"));
    ASSERT_TRUE(EvalItem(name, row, f.Ctx, &text, &error));
  }
  EXPECT_EQ(inner.Reads, 3);
}

// A data module that cannot read tells its failure; an empty answer is no answer.
TEST(ScriptLookup, DataModuleFailureIsAnError) {
  // Asking for id 0 sets no error, while a real id on a data module without a database leaves a
  // message.
  TdmDB db;  // attached to no database: every read fails
  TDbScriptLookup lookup(db);
  EXPECT_EQ(lookup.Code(QStringLiteral("KBK"), 0), QString());
  EXPECT_TRUE(lookup.LastError().isEmpty());  // an empty element reads nothing
  EXPECT_EQ(lookup.Code(QStringLiteral("KBK"), 5), QString());
  EXPECT_FALSE(lookup.LastError().isEmpty());

  // A fresh lookup shows that Field reports the failure by itself, not through an error left by
  // the Code call above.
  TDbScriptLookup other(db);
  other.Field(QStringLiteral("KBK"), 5, QStringLiteral("CATELTYPE"));
  EXPECT_FALSE(other.LastError().isEmpty());
}

// The data module's answers, kept for the run; a column that is none is a failure.
TEST(ScriptLookup, ReadsTheDataModule) {
  // A real test database; Catalog_Add returns the new element's id, checked to be positive before
  // use.
  TTestDb tdb;
  TdmDB& db = tdb.db();
  const qint64 kbk = db.Catalog_Add(QStringLiteral("KBK"), QStringLiteral("18210102010011000110"),
                                    QStringLiteral("Налог на прибыль"), QString(), 1);
  const qint64 acc = db.Catalog_Add(QStringLiteral("ACCOUNT"), QStringLiteral("020511000"), QStringLiteral("Расчеты"),
                                    QString(), 0);
  ASSERT_GT(kbk, 0) << db.GetLastError().toStdString();
  ASSERT_GT(acc, 0) << db.GetLastError().toStdString();
  TDbScriptLookup raw(db);
  TCachedScriptLookup lookup(raw);
  EXPECT_EQ(lookup.Code(QStringLiteral("KBK"), kbk), QStringLiteral("18210102010011000110"));
  EXPECT_EQ(lookup.Name(QStringLiteral("KBK"), kbk), QStringLiteral("Налог на прибыль"));
  EXPECT_EQ(lookup.Field(QStringLiteral("KBK"), kbk, QStringLiteral("CATELNAME")).toString(),
            QStringLiteral("Налог на прибыль"));
  EXPECT_EQ(lookup.CatelType(QStringLiteral("KBK"), kbk), 1);
  // Worked example: account "020511000" under source 4 becomes "420511000".
  EXPECT_EQ(lookup.AccWithFin(acc, 4), QStringLiteral("420511000"));
  EXPECT_EQ(lookup.Code(QStringLiteral("KBK"), 987654), QString());
  EXPECT_EQ(lookup.CatelType(QStringLiteral("KBK"), 987654), -1);
  EXPECT_TRUE(lookup.LastError().isEmpty()) << lookup.LastError().toStdString();

  // One run reads an element once: a change made meanwhile is not seen by it.
  ASSERT_GT(db.Catalog_Mod(QStringLiteral("KBK"), kbk, QStringLiteral("18210102010011000120"),
                           QStringLiteral("Налог на прибыль"), QString(), 1), 0);
  EXPECT_EQ(lookup.Code(QStringLiteral("KBK"), kbk), QStringLiteral("18210102010011000110"));
  EXPECT_EQ(raw.Code(QStringLiteral("KBK"), kbk), QStringLiteral("18210102010011000120"));

  // A column the catalog does not have gives an invalid variant and leaves an error in LastError.
  EXPECT_FALSE(lookup.Field(QStringLiteral("KBK"), kbk, QStringLiteral("NO_SUCH_COLUMN")).isValid());
  EXPECT_FALSE(lookup.LastError().isEmpty());
}

// ---------------------------------------------------------------------------
// Output keywords

TEST(ScriptKeywords, EveryKeywordOverARow) {
  // Each case names a keyword, a change to the context and whether it runs on FullRow or on an
  // empty row; several keywords are expected to read one field differently, as ACC the credit and
  // ACCD the debit account, ACCF and ACCDF the same with the source code in front, and "#" sums
  // blank where plain sums print "0".
  const TFieldMR full = FullRow();
  const TFieldMR empty;
  enum Variant { Treasury, Tax, TaxInteger, SingleValue, Report55, Year2020, Fin1 };
  const struct {
    const char* item;
    Variant variant;
    bool emptyRow;
    const char* text;
  } cases[] = {
      {"FIN", Treasury, false, "4"},
      {"FIN", SingleValue, false, "2"},  // the block's #FINID
      {"KOSGU", Treasury, false, "001"},  // 561 on form 56 from 2021
      {"KOSGU", Report55, false, "561"},
      {"KOSGU", Year2020, false, "561"},
      {"KOSGU", Tax, false, "561"},
      {"KVR", Treasury, false, "244"},
      {"ITSTR", Treasury, false, "01"},
      {"RAZDB", Treasury, false, "0702"},
      {"SUBSIDIC", Treasury, false, "0510"},
      {"FINVL", Treasury, false, "643"},
      {"OKATO", Treasury, false, "45000000"},
      {"OKATO2", Treasury, false, "46000000"},
      {"ELEMB", Treasury, false, "E1"},
      {"KGBK", Treasury, false, "07"},
      {"KGBK2", Treasury, false, "08"},
      {"CTRLTYPE", Treasury, false, "5"},
      {"CREASON", Treasury, false, "R1"},
      {"GOSUSL", Treasury, false, "S01"},
      {"OKVED", Treasury, false, "85.11"},
      {"KVR", Treasury, true, ""},
      {"BAC", Treasury, false, "40701810"},
      {"NAME_ITSTR", Treasury, false, "Доходы"},
      {"DEALTYPE", Treasury, false, "Поставка"},
      {"KRDOCTYPE", Treasury, false, "Договор"},
      {"NAME_CTRLTYPE", Treasury, false, "Контроль"},
      {"NAME_SUBSIDIC", Treasury, false, "Субсидия на задание"},
      {"NAME_FINVL", Treasury, false, "Рубль"},
      {"NAME_GOSUSL", Treasury, false, "Услуга"},
      {"NAMESHORT_SUBSIDIC", Treasury, false, "Субс."},
      {"NAMESHORT_GOSUSL", Treasury, false, "Усл."},
      {"KBK", Treasury, false, "00001130000000000130"},
      {"KBKD", Treasury, false, "18210102010011000110"},
      {"KBK", Treasury, true, "00000000000000000000"},
      {"ACC", Treasury, false, "030406730"},
      {"ACCD", Treasury, false, "010510340"},
      {"ACCF", Treasury, false, "430406730"},
      {"ACCDF", Treasury, false, "410510340"},
      {"ACCDF", Fin1, false, "210510340"},  // the data has ID_FIN1
      {"ACCDF", Treasury, true, ""},
      {"NUM_STR", Treasury, false, "3"},
      {"CODE_STR", Treasury, false, "010"},
      {"CODE_STR_DOP", Treasury, false, "доп"},
      {"NAME_STR", Treasury, false, "Итого по строке"},
      {"SUM01", Treasury, false, "1234.50"},
      {"#SUM01", Treasury, false, "1234.50"},
      {"SUM1", Treasury, false, "1234.50"},
      {"SUM02", Treasury, false, "0"},
      {"#SUM02", Treasury, false, ""},
      {"SUM03", Treasury, false, "0"},  // -0.001
      {"SUM04", Treasury, false, "0"},  // 0.1 + 0.2 - 0.3
      {"#SUM04", Treasury, false, ""},
      {"SUM01", Tax, false, "1234.50"},
      {"SUM02", Tax, false, "0.00"},
      {"SUM03", Tax, false, "0.00"},
      {"SUM", Tax, false, "1234.50"},  // no number: the first sum
      {"SUM01", TaxInteger, false, "1235"},
      {"SUM04", TaxInteger, false, "0"},
      {"PRE01", Treasury, false, "1.50"},
      {"PRE02", Treasury, false, "0"},
      {"YEARZ", Treasury, false, "2024"},
      {"YEARZ", Treasury, true, ""},
      {"KRDOCNUM", Treasury, false, "17"},
      {"KRDOCNUM", Treasury, true, ""},
      {"KRDOCDATE", Treasury, false, "05.03.2024"},
      {"DATE1", Treasury, false, ""},
      {"CRLF", Treasury, false, "\r\n"},
      {"EMPTY", Treasury, false, ""},
      {"0", Treasury, false, "0"},
      {"0.0", Treasury, false, "0.0"},
      {"12-*", Treasury, false, "12-*"},
      {"***", Treasury, false, "***"},
      {"STR2", Treasury, false, "1Х2X-3a"},
      {"reason", Treasury, false, "причина"},  // FLD_REASON: LF a blank, trimmed
      {"NOSUCH", Treasury, false, ""},
  };
  // A fresh fixture per case keeps one variant's settings and the LAST memory out of the next
  // case.
  for (const auto& c : cases) {
    TEvalFixture f;
    switch (c.variant) {
      // TypeValue together with Tax selects integer tax amounts, so 1234.5 prints "1235".
      case Tax: f.Ctx.Tax = true; break;
      case TaxInteger: f.Ctx.Tax = f.Ctx.TypeValue = true; break;
      // MultiRow off makes FIN come from the context's FinId, 2, not from the row.
      case SingleValue: f.Ctx.MultiRow = false; f.Ctx.FinId = 2; break;
      case Report55: f.Ctx.ReportId = 55; break;
      case Year2020: f.Ctx.Year = 2020; break;
      case Fin1: f.Ctx.HasFin1 = true; break;
      default: break;
    }
    EXPECT_EQ(f.Eval(QString::fromUtf8(c.item), c.emptyRow ? empty : full), QString::fromUtf8(c.text))
        << c.item << " variant " << c.variant;
  }
}

// Forms 48, 50, 56 and 57 from 2021: "56", "66", "73", "83" become "00" + the third character.
TEST(ScriptKeywords, KosguOfTheFormsWithAssetAccounts) {
  // Worked cases: 561 and 661 become "001", 730 "000", 832 "002"; 211 starts with none of the four
  // prefixes and stays; 2020, or forms 54 and 58, keep the code as it is.
  const struct {
    int report, year;
    qint64 kosgu;
    const char* text;
  } cases[] = {
      {48, 2021, 10, "001"}, {50, 2022, 14, "001"}, {56, 2021, 12, "000"}, {57, 2021, 13, "002"},
      {57, 2021, 11, "211"}, {56, 2020, 12, "730"}, {54, 2024, 10, "561"}, {58, 2024, 13, "832"},
  };
  for (const auto& c : cases) {
    TEvalFixture f;
    f.Ctx.ReportId = c.report;
    f.Ctx.Year = c.year;
    EXPECT_EQ(f.Eval(QStringLiteral("KOSGU"), Row({{FLD_KOSGU, c.kosgu}})), QLatin1String(c.text)) << c.report << " " << c.year;
  }
}

// ---------------------------------------------------------------------------
// Output functions

TEST(ScriptFunctions, EveryFunctionOverARow) {
  // Expected results, worked: SUBSTR counts from 1, so characters 4 to 6 of "00001130000000000130"
  // are "011"; SUM(SUM01,-SUM03,PRE01) is 1234.5 + 0.001 + 1.5 = 1236.001, printed "1236.00";
  // PERC(SUM01,SUM05) is 1234.5 / 2469 × 100 = 50.
  const TFieldMR full = FullRow();
  const struct {
    const char* item;
    const char* text;
  } cases[] = {
      {"SUBSTR(KBK,4,3)", "011"},
      {"MID(NAME_ITSTR,2,3)", "охо"},
      {"COPY(KBK,19,10)", "30"},     // past the end: what there is
      {"COPY(KBK,30,2)", ""},
      {"PADR(KBK,0,25)", "0000113000000000013000000"},
      {"PADR(STR2,_,10)", "1Х2X3_____"},  // digits and both capital X kept
      {"PADR(KBK,0,5)", "00001130000000000130"},  // longer: kept whole
      {"PADL(STR2,0,8)", "00000123"},
      {"PADL(EMPTY,*,3)", "***"},
      {"SUM(SUM01,-SUM03,PRE01)", "1236.00"},
      {"SUM(SUM02)", "0"},
      {"SUM(SUM01,-SUM01)", "0"},
      {"SUM(-SUM04)", "0"},
      {"PERC(SUM01,SUM05)", "50.00"},
      {"PERC(SUM01,SUM02)", "0"},  // by zero
      {"PERC(SUM01,SUM04)", "0"},  // by float residue
      {"PERC(SUM02,SUM05)", "0"},
      {"ACCZ(CODE_STR,0,6)", "010000"},
      {"ACCZ(EMPTY,0,5)", "01000"},  // empty: the line code
      {"ACCZ(KBK,0,4)", "0000"},
      {"ACCZ(ACCDF,#,12)", "410510340###"},
      {"ACCS(ACCD,2,6)", "105000"},
      {"ACCS(EMPTY,1,9)", "410500000"},  // empty: the debit account with its source
      {"ACCDR(ACCD,1,9)", "010510000"},
      {"ACCDR(EMPTY,1,20)", "410510000"},
      {"NEISP(SUM05,-SUM01)", "1234.50"},
      {"NEISP(SUM01,-SUM05)", "0"},
      {"NEISP(SUM02,SUM01)", "0"},
      {"SUBTOTAL(SUM01,KOSGU,561)", "1234.50"},  // a data line keeps its text
  };
  // Each function runs in its own fixture, so no case sees an accumulator or LAST memory left by
  // another.
  for (const auto& c : cases) {
    TEvalFixture f;
    EXPECT_EQ(f.Eval(QString::fromUtf8(c.item), full), QString::fromUtf8(c.text)) << c.item;
  }
}

// Limits the parser guarantees are checked again; a missing value is a message.
TEST(ScriptFunctions, HostileItemsAreRefusedWithTheirLine) {
  const TFieldMR full = FullRow();
  const struct {
    const char* item;
    const char* message;
  } cases[] = {
      {"PADR(KBK,0,1000000000)", "ширина 1000000000 вне пределов 0..1000"},
      {"PADL(KBK,0,-1)", "ширина -1 вне пределов 0..1000"},
      {"ACCZ(KBK,0,1000000000)", "ширина 1000000000 вне пределов 0..1000"},
      {"SUBSTR(KBK,-5,3)", "позиция -5 вне пределов 0..1000"},
      {"SUBSTR(KBK,1,1000000000)", "длина 1000000000 вне пределов 0..1000"},
      {"PADR(KBK,,20)", "не задан символ дополнения"},
      {"SUM15", "в данных отчета нет суммы с номером 15"},
      {"SUM99", "в данных отчета нет суммы с номером 99"},
      {"PRE13", "нет накопителя с номером 13 (их двенадцать)"},
      {"SUM(SUM01,PRE13)", "нет накопителя с номером 13 (их двенадцать)"},
      {"PERC(SUM01,KBK)", "аргумент «KBK» не сумма"},
      {"SUBTOTAL(SUM1,NOSUCH,1)", "«NOSUCH» не столбец данных"},
      {"SUBTOTAL(SUM01,KOSGU,1)", "«SUM01» не столбец данных"},
  };
  for (const auto& c : cases) {
    TEvalFixture f;
    // Preset so the test can show that a refused item leaves its output untouched.
    QString text = QStringLiteral("untouched"), error;
    TFieldMR total = full;
    // Marking the row as a total makes SUBTOTAL reach its column checks; on a data row SUBTOTAL
    // just keeps its text, as the case at the end of the function table shows.
    total[CACHE_NUMTOTAL] = 1;
    EXPECT_FALSE(EvalItem(Item(QString::fromUtf8(c.item), 12), total, f.Ctx, &text, &error)) << c.item;
    EXPECT_EQ(text, QStringLiteral("untouched"));
    // The expected message is the file and line, the reason, and the item text in parentheses.
    EXPECT_EQ(error, QStringLiteral("Файл FK_EXPORT.TXT, строка 12: ") + QString::fromUtf8(c.message) +
                         QStringLiteral(" (") + QString::fromUtf8(c.item) + QStringLiteral(")"));
  }
}

TEST(ScriptFunctions, AFailedCatalogReadStopsTheItem) {
  // Each of these items needs a catalog read, so a failing lookup must stop every one of them.
  for (const char* item : {"KBK", "NAME_ITSTR", "ACCDF", "ACCS(EMPTY,1,9)", "NAME_SUBSIDIC", "FIN"}) {
    TEvalFixture f;
    f.Lookup.FailReads = true;
    QString text, error;
    EXPECT_FALSE(EvalItem(Item(QString::fromUtf8(item)), FullRow(), f.Ctx, &text, &error)) << item;
    // The lookup's message is wrapped with the place, whose line code "010" comes from the row.
    EXPECT_EQ(error, QStringLiteral("Ошибка чтения справочника: соединение с базой данных потеряно: "
                                    "учреждение «Школа № 1», отчет 0503769, строка 010"))
        << item;
  }
}

// One memory for every LAST item of a block; the writer evaluates a row that
// #EMPTY=2 does not write, so that row still sets the memory.
TEST(ScriptFunctions, LastSharesOneMemoryPerBlock) {
  // Both LAST items write to the context's LastValue, so what one of them sets, the other reads.
  TEvalFixture f;
  const TOutputItem last1 = Item(QStringLiteral("LAST(STR2)")), last2 = Item(QStringLiteral("LAST(REASON)"));
  const TFieldMR a = Row({{FLD_STR2, QStringLiteral("A")}, {FLD_SUM1, 5.0}});
  // SUM1 of 0.001 rounds to zero, which makes this the row the empty-row test drops.
  const TFieldMR zero = Row({{FLD_STR2, QString()}, {FLD_REASON, QStringLiteral("R")}, {FLD_SUM1, 0.001}});
  const TFieldMR b = Row({{FLD_SUM1, 1.0}});
  QString t1, t2, error;

  ASSERT_TRUE(EvalItem(last1, a, f.Ctx, &t1, &error));
  EXPECT_EQ(t1, QStringLiteral("A"));
  ASSERT_TRUE(EvalItem(last1, zero, f.Ctx, &t1, &error));
  ASSERT_TRUE(EvalItem(last2, zero, f.Ctx, &t2, &error));
  EXPECT_EQ(t1, QStringLiteral("A"));  // empty: the memory
  EXPECT_EQ(t2, QStringLiteral("R"));  // not empty: becomes the memory
  ASSERT_TRUE(EvalItem(last1, b, f.Ctx, &t1, &error));
  EXPECT_EQ(t1, QStringLiteral("R"));  // set by the other LAST item on the zero row

  // The zero row is left out only by the empty-row test (#EMPTY 0), and by
  // #EMPTY 2 when writing; #EMPTY 1 keeps it.
  const TOutputFilter none(TFilterCall{}, false);
  EXPECT_TRUE(RowSumsZero(zero, f.Ctx));
  EXPECT_TRUE(RowSkipped(zero, f.Ctx, none, 0));
  EXPECT_FALSE(RowSkipped(zero, f.Ctx, none, 1));
  EXPECT_FALSE(RowSkipped(zero, f.Ctx, none, 2));
  EXPECT_FALSE(RowSkipped(b, f.Ctx, none, 0));

  // Clearing LastValue is what starts a new block, after which LAST on a row without STR2 gives an
  // empty text.
  f.Ctx.LastValue.clear();  // a new block
  ASSERT_TRUE(EvalItem(last1, b, f.Ctx, &t1, &error));
  EXPECT_EQ(t1, QString());
}

// SUBTOTAL sums a column over the detail rows of a total row's key whose other
// column (its catalog code) has the value.
TEST(ScriptFunctions, SubtotalOverTheDetailRowsOfItsTotal) {
  // SetFieldCatalogs installs a global; it is reset to null once the loads are done, before the
  // final check.
  TFakeFieldCatalogs catalogs;
  SetFieldCatalogs(&catalogs);
  TRepHeader header;
  TGrp grp;
  // One group sorted by KBK with a total on KBK gives one total row per KBK value among the detail
  // rows.
  grp.SortCols = {FLD_KBK};
  TTotal total;
  total.Cols = {FLD_KBK};
  grp.Totals = {total};
  header.GrpList().append(grp);
  TFieldMRList list;
  list.SetRepHeaderLink(&header);
  TDataRows rows;
  const struct {
    qint64 kbk, kosgu;
    double sum;
  } data[] = {{1, 11, 100}, {1, 10, 20}, {2, 11, 7}, {1, 11, 3.5}, {2, 10, 1}};
  for (const auto& d : data)
    rows.Append({{"NUM_GROUP", 1}, {"ID_KBK", d.kbk}, {"ID_KOSGU", d.kosgu}, {"SUM1", d.sum}});
  ASSERT_TRUE(list.LoadValuesFilter(rows, 1, 0, 0));

  TEvalFixture f;
  f.Ctx.List = &list;
  QStringList seen;
  for (const TFieldMR& r : list.FieldMRList()) {
    // Only total rows are evaluated; detail rows carry CACHE_NUMTOTAL 0.
    if (FieldValueToInt64(r[CACHE_NUMTOTAL]) == 0) continue;
    seen << f.Eval(QStringLiteral("SUBTOTAL(SUM1,KOSGU,211)"), r) + QLatin1Char('/') +
                f.Eval(QStringLiteral("SUBTOTAL(SUM1,KOSGU,561)"), r) + QLatin1Char('/') +
                f.Eval(QStringLiteral("SUBTOTAL(SUM1,KOSGU,999)"), r) + QLatin1Char('/') +
                f.Eval(QStringLiteral("SUBTOTAL(SUM1,NUMGROUP,1)"), r);
  }
  EXPECT_EQ(seen, QStringList({"103.50/20.00/0/123.50", "7.00/1.00/0/8.00"}));

  // The next block loads other rows into the same list: the sums follow them.
  rows.Rows[0][rows.ColumnIndex(QStringLiteral("SUM1"))] = 1000.0;
  ASSERT_TRUE(list.LoadValuesFilter(rows, 1, 0, 0));
  seen.clear();
  for (const TFieldMR& r : list.FieldMRList())
    if (FieldValueToInt64(r[CACHE_NUMTOTAL]) != 0) seen << f.Eval(QStringLiteral("SUBTOTAL(SUM1,KOSGU,211)"), r);
  SetFieldCatalogs(nullptr);
  EXPECT_EQ(seen, QStringList({"1003.50", "7.00"}));
}

// ---------------------------------------------------------------------------
// Row filters and their accumulators

TEST(ScriptRowFilters, EachFilterWithItsAccumulators) {
  // Five rows: line code, debit account, KBK (type 0 or 1), KBKD, text, and sums n, 2n, ... 6n.
  const struct {
    // A QVariant so the first row can carry its line code as the number 10.0, as multi-row data
    // does, and the third row none.
    QVariant code;
    qint64 acc, kbk, kbkd;
    const char* text;
    double n;
  } data[] = {
      {10.0, 100, 1, 2, "Строка", 1},                         // multi-row data: the line code as a number
      {QStringLiteral("020"), 101, 2, 1, "", 10},
      {QString(), 102, 1, 0, "Всего по счету", 100},
      {QStringLiteral("0201200"), 103, 0, 0, "", 1000},
      {QStringLiteral("0210030"), 104, 0, 0, "", 10000},
  };
  QList<TFieldMR> rows;
  for (const auto& d : data) {
    TFieldMR r = Row({{FLD_CODESTR, d.code}, {FLD_ACCD, d.acc}, {FLD_DK, QString::fromUtf8(d.text)}});
    // A zero id means no value: the attribute is left out of the row.
    if (d.kbk) r[FLD_KBK] = d.kbk;
    if (d.kbkd) r[FLD_KBKD] = d.kbkd;
    // Sum k + 1 of a row is n × (k + 1), so the amounts added to each accumulator can be traced
    // back to the rows that fed it.
    for (int k = 0; k < 7; ++k) r[FLD_SUM1 + k] = d.n * (k + 1);
    rows.append(r);
  }
  // accepted lists the 1-based rows the filter keeps, accumulated how many accumulators it feeds,
  // and rowsAdded which rows' sums are added to them.
  const struct {
    const char* keyword;
    QStringList args;
    int year;
    const char* accepted;  // row numbers
    int accumulated;       // accumulators fed
    const char* rowsAdded;  // rows whose sums are added
  } cases[] = {
      {"CODE_STR", {"010", "20"}, 2024, "12", 0, ""},
      {"CODE_STR", {"100", "999"}, 2024, "", 0, ""},
      {"ACTPAS", {"0"}, 2024, "15", 0, ""},
      {"ACTPAS", {"1"}, 2024, "234", 0, ""},
      {"TRUE", {"0"}, 2024, "12345", 6, "12345"},
      {"TRUE", {"1"}, 2024, "12345", 0, ""},
      {"ONE", {"0"}, 2024, "1", 0, ""},
      {"ONE", {"1"}, 2024, "", 0, ""},
      {"KBKTRUE", {"0"}, 2024, "12345", 5, "13"},
      {"KBKTRUE", {"1"}, 2024, "12345", 0, ""},
      {"KBKDTYPE", {"1"}, 2024, "1", 0, ""},
      {"KBKDTYPE", {"0"}, 2024, "2", 0, ""},
      {"ACCDTYPE", {"0"}, 2024, "3", 5, "3"},
      {"ACCDTYPE", {"1"}, 2024, "4", 5, "4"},
      {"ACCDTYPE", {"3"}, 2024, "2", 5, "2"},
      {"ACCDTYPE", {"7"}, 2024, "", 5, ""},
      {"ACCD", {"0406"}, 2024, "2", 0, ""},
      {"FRM779", {"0", "1"}, 2024, "3", 0, ""},
      {"FRM779", {"по счету", "1"}, 2024, "3", 0, ""},
      {"FRM779", {"Строка", "1"}, 2024, "", 0, ""},  // row 1 has a line code
      {"FRM779", {"1", "0"}, 2024, "45", 4, "45"},
      {"FRM779", {"1", "0"}, 2015, "4", 4, "4"},
      {"FRM779", {"2", "0"}, 2015, "5", 4, "5"},
      {"FRM779", {"2", "0"}, 2016, "", 4, ""},
      {"FRM779", {"3", "0"}, 2024, "", 4, ""},
      {"FRM779", {"0", "0"}, 2024, "3", 4, "3"},
      {"KSBU", {"2206000"}, 2024, "5", 0, ""},
      {"KSBU", {"2105"}, 2024, "1", 0, ""},
      {"", {}, 2024, "12345", 0, ""},
      {"NOSUCH", {"0"}, 2024, "12345", 0, ""},
  };
  // Each case gets a fresh fixture, so accumulators never carry over between filters.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " " + c.args.join(',').toStdString() + " " + std::to_string(c.year));
    TEvalFixture f;
    f.Ctx.Year = c.year;
    // Starting every accumulator at 0.5 lets the check tell amounts added onto it from a value
    // overwriting it.
    f.Pre.fill(0.5);
    TRowFilter filter(TFilterCall{QString::fromUtf8(c.keyword), c.args}, f.Ctx);
    const TFilterFunc func = filter.AsFilterFunc();
    QString accepted;
    for (int i = 0; i < rows.size(); ++i)
      if (func(rows[i])) accepted += QString::number(i + 1);
    EXPECT_EQ(accepted, QLatin1String(c.accepted));
    EXPECT_TRUE(filter.Error().isEmpty());
    double added = 0;
    // Worked example: TRUE with "0" adds all five rows, n = 1 + 10 + 100 + 1000 + 10000 = 11111,
    // so PRE1 must be 11111.5 and PRE6 0.5 + 66666.
    for (QChar ch : QString::fromLatin1(c.rowsAdded)) added += data[ch.digitValue() - 1].n;
    for (int k = 0; k < 12; ++k)
      EXPECT_DOUBLE_EQ(f.Pre[size_t(k)], 0.5 + (k < c.accumulated ? added * (k + 1) : 0)) << "PRE" << k + 1;
  }
}

TEST(ScriptRowFilters, AFailedReadRejectsEveryRowAndSaysWhy) {
  // The first Accept reads the debit account and accepts; once a read has failed, the filter is
  // expected to reject even after reads recover and to keep the message in Error.
  TEvalFixture f;
  TRowFilter filter(TFilterCall{QStringLiteral("ACCD"), {QStringLiteral("0105")}}, f.Ctx);
  const TFieldMR row = Row({{FLD_ACCD, qlonglong(100)}});
  EXPECT_TRUE(filter.Accept(row));
  f.Lookup.FailReads = true;
  EXPECT_FALSE(filter.Accept(row));
  f.Lookup.FailReads = false;
  EXPECT_FALSE(filter.Accept(row));
  EXPECT_EQ(filter.Error(), QStringLiteral("Ошибка чтения справочника: соединение с базой данных потеряно"));
}

// The loader takes the filter as its filter function.
TEST(ScriptRowFilters, UsedWhileRowsAreLoaded) {
  TRepHeader header;
  header.GrpList().append(TGrp());
  TFieldMRList list;
  list.SetRepHeaderLink(&header);
  TEvalFixture f;
  f.Pre.fill(0);
  // ACCDTYPE "0" keeps only account 102 in the table above, so the middle row of three is dropped
  // during the load.
  TRowFilter filter(TFilterCall{QStringLiteral("ACCDTYPE"), {QStringLiteral("0")}}, f.Ctx);
  list.SetFilterFunc(filter.AsFilterFunc());
  TDataRows rows;
  rows.Append({{"NUM_GROUP", 1}, {"ID_ACCD", 102}, {"SUM1", 10.0}, {"SUM2", 1.0}});
  rows.Append({{"NUM_GROUP", 1}, {"ID_ACCD", 100}, {"SUM1", 20.0}, {"SUM2", 2.0}});
  rows.Append({{"NUM_GROUP", 1}, {"ID_ACCD", 102}, {"SUM1", 30.0}, {"SUM2", 3.0}});
  ASSERT_TRUE(list.LoadValuesFilter(rows, 1, 0, 0));
  EXPECT_EQ(list.FieldMRList().size(), 2);
  // Accumulators see only the kept rows: PRE1 = 10 + 30 = 40 and PRE2 = 1 + 3 = 4.
  EXPECT_DOUBLE_EQ(f.Pre[0], 40);
  EXPECT_DOUBLE_EQ(f.Pre[1], 4);
}

// ---------------------------------------------------------------------------
// Output filters

TEST(ScriptOutputFilters, EachFilterWithTheSettingOnAndOff) {
  // Seven rows chosen to split the filters: a row with an account but no sums, rows holding one
  // sum each, totals of two levels, and a row whose sums round to zero.
  const QList<TFieldMR> rows = {
      Row({{FLD_BACC, qlonglong(61)}}),                               // 1: account, no sums
      Row({{FLD_SUM4, 5.0}}),                                          // 2
      Row({{FLD_SUM5, 5.0}}),                                          // 3
      Row({{FLD_SUM12, 1.0}}),                                         // 4: data row, sum 12 only
      Row({{FLD_SUM12, 1.0}, {CACHE_NUMTOTAL, 2}}),                    // 5: total of level 2
      Row({{FLD_SUM12, 1.0}, {CACHE_NUMTOTAL, 1}}),                    // 6: total of level 1
      Row({{FLD_SUM1, 0.1 + 0.2 - 0.3}, {FLD_SUM2, -0.001}}),          // 7: zero at two decimals
  };
  // option is the setting passed to TOutputFilter, active whether the filter is expected to be in
  // force, and written the rows kept with #EMPTY 0.
  const struct {
    const char* keyword;
    QStringList args;
    bool option;
    bool active;
    const char* written;  // with #EMPTY 0
  } cases[] = {
      {"BACC", {}, false, true, "12"},
      {"SUM", {}, false, true, "23456"},
      {"SUM", {"12"}, false, true, "23456"},
      {"SUM", {"11"}, false, true, "235"},
      {"SUM", {"11"}, true, true, "235"},
      {"SUM", {"11", "nastr"}, false, true, "235"},
      {"SUM", {"11", "nastr"}, true, false, "23456"},  // no output filter: the empty-row test
      {"SUM", {"11", "other"}, true, true, "235"},
      {"XYZ", {}, false, false, "23456"},
      {"", {}, true, false, "23456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " " + c.args.join(',').toStdString() + (c.option ? " on" : " off"));
    TEvalFixture f;
    const TOutputFilter filter(TFilterCall{QString::fromUtf8(c.keyword), c.args}, c.option);
    // With #EMPTY 1 every one of the seven rows is expected to be written whatever the filter.
    EXPECT_EQ(filter.Active(), c.active);
    QString written, writtenEmpty1;
    for (int i = 0; i < rows.size(); ++i) {
      if (!RowSkipped(rows[i], f.Ctx, filter, 0)) written += QString::number(i + 1);
      if (!RowSkipped(rows[i], f.Ctx, filter, 1)) writtenEmpty1 += QString::number(i + 1);
    }
    EXPECT_EQ(written, QLatin1String(c.written));
    EXPECT_EQ(writtenEmpty1, QStringLiteral("1234567"));
  }
  // A block without sum columns skips nothing by the empty-row test.
  TEvalFixture f;
  // Without sum columns there is nothing to call zero, so the zero row is kept even under #EMPTY
  // 0.
  f.Ctx.SumAttribs.clear();
  EXPECT_FALSE(RowSkipped(rows[6], f.Ctx, TOutputFilter(TFilterCall{}, false), 0));
}

// ---------------------------------------------------------------------------
// Treasury data lines

TEST(ScriptTreasuryLines, SeparatorsAndLineBreaks) {
  const TFieldMR full = FullRow();
  // Items cover a catalog code, an empty item, a blank "#" sum, a sum, a line break and a code
  // after it.
  const QList<TOutputItem> items = {Item("KVR"), Item(""), Item("#SUM02"), Item("SUM01"), Item("CRLF"), Item("KGBK")};
  const struct {
    int formatType;
    const char* line;
  } cases[] = {
      {0, "244||1234.50|\r\n07|"},
      {1, "2441234.50\r\n07"},
      {2, "2441234.50\r\n07"},
  };
  // Format type 0 is expected to end fields with "|", and formats 1 and 2 to join them with no
  // separator; the CRLF item is expected to add no "|" of its own.
  for (const auto& c : cases) {
    TEvalFixture f;
    QString line, error;
    ASSERT_TRUE(EvalTreasuryLine(items, full, f.Ctx, c.formatType, &line, &error)) << error.toStdString();
    EXPECT_EQ(line, QLatin1String(c.line)) << c.formatType;
  }
}

// A "|" of a value would shift every later field, a line break would add a line.
TEST(ScriptTreasuryLines, ValuesThatWouldBreakTheLineAreRefused) {
  // Expected rules: "|" is refused only in format 0, where it separates fields; CR, LF and other
  // control characters are refused in every format; "&" and "<" pass.
  const struct {
    QString text;
    int formatType;
    bool ok;
    const char* why;
  } cases[] = {
      {QStringLiteral("ООО \"Рога|Копыта\""), 0, false, "оно содержит знак «|», разделяющий поля"},
      {QStringLiteral("ООО \"Рога|Копыта\""), 1, true, ""},
      {QStringLiteral("два\nслова"), 0, false, "оно содержит перевод строки"},
      {QStringLiteral("два\rслова"), 1, false, "оно содержит перевод строки"},
      {QStringLiteral("Рога & <Копыта>"), 0, true, ""},
      {QStringLiteral("a") + QChar(0x01) + QStringLiteral("b"), 0, false, "оно содержит управляющий символ U+0001"},
      {QStringLiteral("a\tb"), 1, false, "оно содержит управляющий символ U+0009"},
  };
  // The place's three fields end the error message as institution, report and line.
  const TDataPlace place{QStringLiteral("Школа"), QStringLiteral("0503127"), QStringLiteral("200")};
  for (const auto& c : cases) {
    QString line = QStringLiteral("untouched"), error;
    TLinePart part;
    part.Text = c.text;
    part.Item = QStringLiteral("NAME_STR");
    EXPECT_EQ(AssembleTreasuryLine({part}, c.formatType, place, &line, &error), c.ok) << c.text.toStdString();
    if (c.ok) {
      // A single field comes back as its text, followed by "|" in format 0.
      EXPECT_EQ(line, c.text + (c.formatType == 0 ? QStringLiteral("|") : QString()));
    } else {
      EXPECT_EQ(line, QStringLiteral("untouched"));
      EXPECT_TRUE(error.endsWith(QStringLiteral("(NAME_STR) нельзя записать в файл казначейства: ") +
                                 QString::fromUtf8(c.why) +
                                 QStringLiteral("; учреждение «Школа», отчет 0503127, строка 200")))
          << error.toStdString();
    }
  }

  // Text columns lose CR and LF themselves; a catalog name keeps them and is refused.
  TEvalFixture f;
  QString line, error;
  // NAME_STR reads FLD_DK, whose CR LF is expected to become a blank and whose trailing blanks to
  // go, giving "Итого по строке".
  EXPECT_TRUE(EvalTreasuryLine({Item("NAME_STR")}, FullRow(), f.Ctx, 0, &line, &error));
  EXPECT_EQ(line, QStringLiteral("Итого по строке|"));
  TFieldMR pipe = FullRow();
  pipe[FLD_DK] = QStringLiteral("a|b");
  // A "|" inside a text column is still refused, and the message carries the row's line code
  // "010".
  EXPECT_FALSE(EvalTreasuryLine({Item("KVR"), Item("NAME_STR")}, pipe, f.Ctx, 0, &line, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("строка 010"))) << error.toStdString();

  // A requisite of the file envelope may hold "|" but not a line break.
  EXPECT_TRUE(CheckEnvelopeValue(QStringLiteral("Руководитель"), QStringLiteral("Иванов И.И. | 1"), &error));
  EXPECT_FALSE(CheckEnvelopeValue(QStringLiteral("Руководитель"), QStringLiteral("Иванов\r\nИ.И."), &error));
  EXPECT_EQ(error, QStringLiteral("Реквизит «Руководитель» содержит перевод строки и не может быть записан в файл казначейства"));
}

TEST(ScriptOperands, SumAndAccumulatorOperands) {
  const struct {
    const char* text;
    bool ok, negated, accumulator;
    int number;
  } cases[] = {
      {"SUM01", true, false, false, 1}, {"-SUM14", true, true, false, 14}, {" pre03 ", true, false, true, 3},
      {"-ABC12", true, true, true, 12}, {"SUM", false, false, false, 0},    {"SUM00", false, false, false, 0},
      {"SUM123", false, false, false, 0}, {"S1M01", false, false, false, 0}, {"--SUM01", false, false, false, 0},
  };
  // Expected rules: an optional single minus, blanks around the operand ignored, letters in any
  // case, three letters and then exactly two digits from 01; SUM marks a sum, other letters are
  // expected to mark an accumulator.
  for (const auto& c : cases) {
    TSumOperand op;
    EXPECT_EQ(ParseSumOperand(QLatin1String(c.text), &op), c.ok) << c.text;
    // Only a parsed operand has fields worth checking.
    if (!c.ok) continue;
    EXPECT_EQ(op.Negated, c.negated) << c.text;
    EXPECT_EQ(op.Accumulator, c.accumulator) << c.text;
    EXPECT_EQ(op.Number, c.number) << c.text;
  }
}

}  // namespace
