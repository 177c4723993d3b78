// The XML skeleton engine of the tax-service and portal files over small
// skeletons: loading and its refusals, the headers and their requisite
// checks, rows placed on their data lines whatever their order, optional
// attributes, placeholder substitution and escaping, the grand total. Every
// finished file is parsed with libxml2.

#include "TestSupport.h"
#include "exchange/XmlSkeleton.h"
#include "util/CodePage.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cmath>
#include <memory>
#include <ostream>

// Texts in failure messages.
std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

namespace {

// Every skeleton line except the CODESTR data lines starts with this prefix. The expected output
// lines never carry it, so the engine is expected to drop the first twelve characters of such
// lines.
const QString P = QStringLiteral("000000000000");  // the 12-character line prefix

// The trailing newline ends the last skeleton line like all the others, so the last line is read
// the same way as the rest.
QString Join(const QStringList& lines) { return lines.join(QLatin1Char('\n')) + QLatin1Char('\n'); }

// Tax skeletons must be windows-1251 bytes. The load cases show UTF-8 bytes or a BOM refused for
// the tax format.
QByteArray TaxBytes(const QStringList& lines) { return ToCp1251(Join(lines)); }

// A tax skeleton: header, section 1 with lines 010-030, closing lines.
QStringList TaxSkeleton(const QStringList& body) {
  // Six header lines, indices 0 to 5. Only the first five reach the output, because the /HEAD
  // marker line is not written. BodyOf therefore skips five lines at the front and two at the
  // back.
  QStringList s{
      P + R"(<?xml version="1.0" encoding="windows-1251"?>)",
      P + R"(<Файл ИдФайл="IDNAME" Форма="CATELN">)",
      P + R"(<Документ ДатаДок="DATA" Год="YEAR" Фин="FINID" Дата="DATESOZD">)",
      P + R"(<СвНП ИННЮЛ="INN" КПП="KPP" НаимОрг="ORGNAME" &ОКВЭД="OKVED"& &ОКПО="OKPO"& &ОКТМО="OKTMO"&/>)",
      P + R"(<Подписант Фамилия="FAM" Имя="IMY" Отчество="OTCH"/>)",
      P + "/HEAD",
  };
  // The body goes between the /HEAD marker and the two closing tags. That keeps the closing tags
  // as the last two output lines.
  s += body;
  // These two lines are always the last of the tax output, which is why BodyOf cuts exactly two
  // lines from the end.
  s += {P + "</Документ>", P + "</Файл>"};
  return s;
}

// The section comment keeps its prefix, while data lines start with CODESTR=code=. SUM02 sits
// inside &...& marks, so a zero previous-period sum drops that attribute while a zero current sum
// is still written as 0.00.
QStringList SimpleBody() {
  return {
      P + "<!-- Раздел=1 -->",
      R"(CODESTR=010=<Стр Код="010" Сумма="SUM01" &СуммаПред="SUM02"&/>)",
      R"(CODESTR=020=<Стр Код="020" Сумма="SUM01" &СуммаПред="SUM02"&/>)",
      R"(CODESTR=030=<Стр Код="030" Сумма="SUM01" &СуммаПред="SUM02"&/>)",
  };
}

// A header that passes every requisite check. The tests expect the Форма attribute to come out as
// only the part of ReportName before its first space.
TTaxHeader GoodTaxHeader() {
  TTaxHeader h;
  // The identifier is written verbatim into ИдФайл, as the XPath check on it shows.
  h.FileId = QStringLiteral("NO_BOUPR_7701_7701_7701234567770101001_20261214_1");
  h.ReportName = QStringLiteral("0503737 Отчет об исполнении плана");
  h.Today = QDate(2026, 12, 14);
  h.Year = QStringLiteral("2026");
  h.FinId = QStringLiteral("4");
  h.DateCreated = QStringLiteral("01.12.2026");
  h.FnsCode = QStringLiteral("7701");
  h.Inn = QStringLiteral("7701234567");
  h.Kpp = QStringLiteral("770101001");
  h.OrgName = QStringLiteral("ГБУ Школа 1");
  h.Okved = QStringLiteral("85.14");
  h.Okpo = QStringLiteral("12345678");
  h.Oktmo = QStringLiteral("45382000");
  h.HeadName = QStringLiteral("Иванов Иван Иванович");
  return h;
}

// A zero value is given as the literal text 0.00 instead of going through FormatSum. The value
// carries both the printed text and the number itself.
TSkeletonValue Sum(const QString& key, double v) {
  return {key, v == 0 ? QStringLiteral("0.00") : TXmlSkeleton::FormatSum(v), true, v};
}

// NonZero is set when either sum is non-zero. For example, Row("025", 0, 0) has NonZero false, and
// the engine may then skip a row that has no skeleton line without failing.
TSkeletonRow Row(const QString& code, double s1, double s2, const QString& analytic = QString()) {
  TSkeletonRow r;
  r.LineCode = code;
  r.Analytic = analytic;
  r.NonZero = s1 != 0 || s2 != 0;
  r.Values = {Sum(QStringLiteral("SUM01"), s1), Sum(QStringLiteral("SUM02"), s2)};
  return r;
}

// The keywords SUM01 and SUM02 match the skeleton placeholders, and FinId fills the FINID
// placeholder (expected as 4 in the output). Section 1 matches the single section of SimpleBody.
TSkeletonBlock Block(const QList<TSkeletonRow>& rows) {
  TSkeletonBlock b;
  b.ReportName = QStringLiteral("0503737");
  b.Section = QStringLiteral("1");
  b.Keywords = {QStringLiteral("SUM01"), QStringLiteral("SUM02")};
  b.FinId = QStringLiteral("4");
  b.Rows = rows;
  return b;
}

// Holds every line passed to the sink, the engine's last error text and whether the whole chain
// succeeded.
struct TRun {
  QStringList Lines;
  QString Error;
  // Stays false unless every step of the run returned true.
  bool Ok = false;
};

// Loads a skeleton, writes the tax header, the blocks and the end.
TRun RunTax(const QStringList& skeleton, const QList<TSkeletonBlock>& blocks,
            const TTaxHeader& header = GoodTaxHeader()) {
  // The steps are chained with &&, so the first failing step stops all later calls. Lines written
  // before the failure stay in Lines.
  TRun run;
  TXmlSkeleton x(TSkeletonFormat::Tax, QStringLiteral("ГБУ Школа 1"));
  // Each line reaches the sink without a line ending. Parse adds CRLF between lines before handing
  // them to libxml2.
  auto sink = [&](const QString& l) { run.Lines << l; };
  // Load has to succeed before the header is written, because the header fills placeholders of the
  // loaded skeleton.
  bool ok = x.Load(TaxBytes(skeleton), QStringLiteral("fns.xml")) && x.WriteTaxHeader(header, sink);
  for (const auto& b : blocks) ok = ok && x.WriteBlock(b, sink);
  ok = ok && x.Finish(sink);
  run.Ok = ok;
  // The error is read even on success. The requisite tests compare it exactly, so it must hold the
  // first failure's message.
  run.Error = x.GetLastError();
  return run;
}

using TDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// The output as its file: windows-1251 for the tax service, UTF-8 for the
// portal; parsed by libxml2 without network, entities or DTD.
TDoc Parse(const QStringList& lines, bool tax) {
  // The bytes are encoded as the skeleton declares, windows-1251 for tax and UTF-8 for portal, so
  // libxml2 decodes the Cyrillic text correctly.
  const QByteArray bytes = tax ? ToCp1251(lines.join(QStringLiteral("\r\n"))) : lines.join(QStringLiteral("\r\n")).toUtf8();
  return TDoc(xmlReadMemory(bytes.constData(), int(bytes.size()), "out.xml", nullptr, XML_PARSE_NONET),
              &xmlFreeDoc);
}

// Returns the text of a string() result, or a count() result printed by QString::number (a count
// of 3.0 prints as 3). Any other result type, or a failed evaluation with a null object, gives an
// empty string.
QString XPath(const TDoc& doc, const QString& expr) {
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc.get());
  const QByteArray e = expr.toUtf8();
  xmlXPathObjectPtr obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(e.constData()), ctx);
  QString out;
  // stringval is UTF-8 in libxml2, so it is decoded with fromUtf8 to compare against QStrings.
  if (obj && obj->type == XPATH_STRING) out = QString::fromUtf8(reinterpret_cast<const char*>(obj->stringval));
  if (obj && obj->type == XPATH_NUMBER) out = QString::number(obj->floatval);
  xmlXPathFreeObject(obj);
  xmlXPathFreeContext(ctx);
  return out;
}

// ------------------------------------------------------------------ loading

TEST(XmlSkeletonLoad, RefusesWhatWouldBeMisreadOrUnsafe) {
  // Each variant below changes the loaded skeleton in exactly one way, and the last check shows
  // the unchanged skeleton loads.
  const QStringList good = TaxSkeleton(SimpleBody());
  QStringList doctype = good;
  doctype.insert(1, P + "<!DOCTYPE Файл [<!ENTITY x \"y\">]>");
  QStringList entity = good;
  // An external entity declaration on its own line is expected to be refused with the same message
  // as a DOCTYPE.
  entity.insert(1, P + "<!ENTITY x SYSTEM \"file:///etc/passwd\">");
  QStringList noDecl = good;
  // Removing the first line removes the encoding declaration, which a tax skeleton must carry as
  // windows-1251.
  noDecl.removeFirst();
  QStringList utf8Decl = good;
  utf8Decl[0] = P + R"(<?xml version="1.0" encoding="UTF-8"?>)";
  QStringList noHead = good;
  // Index 5 is the /HEAD marker, so the header end can no longer be found.
  noHead.removeAt(5);
  QStringList unpaired = good;
  // Index 7 follows the six header lines and the section comment, making it the eighth skeleton
  // line. It holds a single & with no partner.
  unpaired.insert(7, R"(CODESTR=015=<Стр Код="015" &Сумма="SUM01"/>)");
  const struct {
    const char* what;
    TSkeletonFormat format;
    QByteArray bytes;
    QString expected;
  } cases[] = {
      {"doctype", TSkeletonFormat::Tax, TaxBytes(doctype), QStringLiteral("строка 2: объявления DOCTYPE и ENTITY")},
      {"entity", TSkeletonFormat::Tax, TaxBytes(entity), QStringLiteral("строка 2: объявления DOCTYPE и ENTITY")},
      {"tax saved as UTF-8", TSkeletonFormat::Tax, Join(good).toUtf8(), QStringLiteral("сохранен в кодировке UTF-8")},
      {"tax with a BOM", TSkeletonFormat::Tax, "\xEF\xBB\xBF" + TaxBytes(good), QStringLiteral("UTF-8")},
      {"tax without declaration", TSkeletonFormat::Tax, TaxBytes(noDecl), QStringLiteral("windows-1251")},
      {"tax declaring UTF-8", TSkeletonFormat::Tax, TaxBytes(utf8Decl), QStringLiteral("windows-1251")},
      {"portal in windows-1251", TSkeletonFormat::Portal, TaxBytes(good), QStringLiteral("не в кодировке UTF-8")},
      {"portal with a BOM", TSkeletonFormat::Portal, "\xEF\xBB\xBF" + Join(utf8Decl).toUtf8(),
       QStringLiteral("без метки BOM")},
      {"portal declaring windows-1251", TSkeletonFormat::Portal, Join(good).toUtf8(), QStringLiteral("нужна UTF-8")},
      {"no /HEAD", TSkeletonFormat::Tax, TaxBytes(noHead), QStringLiteral("нет строки /HEAD")},
      {"unpaired mark", TSkeletonFormat::Tax, TaxBytes(unpaired), QStringLiteral("строка 8: непарный знак &")},
      {"too large", TSkeletonFormat::Tax, TaxBytes(good) + QByteArray(TXmlSkeleton::kMaxBytes, ' '),
       QStringLiteral("больше 4 МБ")},
  };
  // Each refusal must return false, mention its expected fragment and name the skeleton file
  // passed to Load.
  for (const auto& c : cases) {
    TXmlSkeleton x(c.format, QStringLiteral("ГБУ"));
    EXPECT_FALSE(x.Load(c.bytes, QStringLiteral("fns.xml"))) << c.what;
    EXPECT_TRUE(x.GetLastError().contains(c.expected)) << c.what << ": " << x.GetLastError().toStdString();
    EXPECT_TRUE(x.GetLastError().contains(QStringLiteral("fns.xml"))) << c.what;
  }
  // A fresh engine loads the unchanged skeleton, so each refusal above comes from its own single
  // change.
  TXmlSkeleton ok(TSkeletonFormat::Tax, QStringLiteral("ГБУ"));
  EXPECT_TRUE(ok.Load(TaxBytes(good), QStringLiteral("fns.xml"))) << ok.GetLastError().toStdString();
}

// ------------------------------------------------------------------ tax header

TEST(XmlSkeletonTaxHeader, RequisitesGiveTheExactMessageAndNoLine) {
  const QString head = QStringLiteral("Иванов Иван Иванович");
  const struct {
    QString fns, inn, kpp, fio, items;  // items empty: accepted
  } cases[] = {
      {"7701", "7701234567", "770101001", head, ""},
      {" 7701 ", " 7701234567 ", " 770101001 ", "  Иванов   Иван  Иванович ", ""},
      {"7701", "7701234567", "7701AB001", head, ""},
      {"7701", "770123456789", "770101001", "Иванов Иван", "ИНН/КПП, ФИО руководителя (полное)"},
      {"7701", "7701234567", "770101001", "Иванов  Иван", "ФИО руководителя (полное)"},
      {"77", "7701234567", "770101001", head, "код налогового органа"},
      {"77a1", "7701234567", "770101001", head, "код налогового органа"},
      {"7701", "77012345AB", "770101001", head, "ИНН/КПП"},
      {"7701", "7701234567", "77010100l", head, "ИНН/КПП"},
      {"7701", "7701234567", "77АБ01001", head, "ИНН/КПП"},
      {"7701", "7701234567", "7701010011", head, "ИНН/КПП"},
      {"", "", "", "", "код налогового органа, ИНН/КПП, ФИО руководителя (полное)"},
  };
  // Only the four requisites change between cases. Everything else comes from GoodTaxHeader, so
  // each failure points at these fields.
  for (const auto& c : cases) {
    TTaxHeader h = GoodTaxHeader();
    h.FnsCode = c.fns;
    h.Inn = c.inn;
    h.Kpp = c.kpp;
    h.HeadName = c.fio;
    // No blocks are given. A run that passes the header check still goes through Finish, which
    // must succeed on its own.
    const TRun run = RunTax(TaxSkeleton(SimpleBody()), {}, h);
    // The padded case expects values to be trimmed and the full name's extra spaces collapsed. The
    // case with Latin letters in KPP is expected to pass as well.
    if (c.items.isEmpty()) {
      EXPECT_TRUE(run.Ok) << c.fio << run.Error;
      continue;
    }
    EXPECT_FALSE(run.Ok) << c.fns << c.inn << c.kpp << c.fio;
    // Missing items are listed in a fixed order (tax office code, INN/KPP, full name) inside one
    // message with a CR before the bracket. The test compares the message exactly.
    EXPECT_EQ(run.Error, QStringLiteral("Не заполнены реквизиты учреждения\r(") + c.items + QStringLiteral(")!"));
    // The requisite check must come before any header line is written, so a refused header leaves
    // the output empty.
    EXPECT_TRUE(run.Lines.isEmpty()) << c.inn;
  }
}

// The organisation name holds XML special characters and placeholder names. The expected line
// shows them escaped and left unsubstituted, so inserted values are not scanned again.
TEST(XmlSkeletonTaxHeader, FillsThePlaceholdersOnceAndEscapesEveryValue) {
  TTaxHeader h = GoodTaxHeader();
  h.OrgName = QStringLiteral("\"Рога & Копыта\" <1> FAM ID OKPO INN 'ё€'");
  // Words are split on any whitespace, including the tab. The expected surname, first name and
  // patronymic are the first three words, and the fourth word is not written.
  h.HeadName = QStringLiteral("Петров  FAMилия\tOTCH  Сергеевич");
  // An empty OKVED drops the whole ОКВЭД attribute together with its marks. The filled ОКПО and
  // ОКТМО only lose their & marks.
  h.Okved.clear();
  QStringList skeleton = TaxSkeleton(SimpleBody());
  // An entity of the skeleton is no optional-attribute mark.
  skeleton.insert(5, P + R"(<Прим Текст="A &amp; B" &Доп="OKVED"& Год="YEAR"/>)");
  const TRun run = RunTax(skeleton, {}, h);
  ASSERT_TRUE(run.Ok) << run.Error;
  // Index 3 is the СвНП line. The apostrophes and € survive because the windows-1251 code page can
  // hold them.
  EXPECT_EQ(run.Lines.value(3), QStringLiteral("<СвНП ИННЮЛ=\"7701234567\" КПП=\"770101001\" НаимОрг=\"&quot;Рога &amp; "
                                               "Копыта&quot; &lt;1&gt; FAM ID OKPO INN &apos;ё€&apos;\" ОКПО=\"12345678\" "
                                               "ОКТМО=\"45382000\"/>"));
  EXPECT_EQ(run.Lines.value(5), QStringLiteral("<Прим Текст=\"A &amp; B\" Год=\"2026\"/>"));
  // Parsing the finished header checks that the escaped values round-trip: the XPath value equals
  // the raw OrgName.
  const TDoc doc = Parse(run.Lines, true);
  ASSERT_TRUE(doc);
  EXPECT_EQ(XPath(doc, "string(//СвНП/@НаимОрг)"), h.OrgName);
  EXPECT_EQ(XPath(doc, "string(//Файл/@ИдФайл)"), h.FileId);
  EXPECT_EQ(XPath(doc, "string(//Файл/@Форма)"), QStringLiteral("0503737"));
  // The DATA placeholder is expected to hold Today as day.month.year, and DATESOZD to hold
  // DateCreated unchanged.
  EXPECT_EQ(XPath(doc, "string(//Документ/@ДатаДок)"), QStringLiteral("14.12.2026"));
  EXPECT_EQ(XPath(doc, "string(//Документ/@Фин)"), QStringLiteral("4"));
  EXPECT_EQ(XPath(doc, "string(//Документ/@Дата)"), QStringLiteral("01.12.2026"));
  EXPECT_EQ(XPath(doc, "string(//Подписант/@Фамилия)"), QStringLiteral("Петров"));
  EXPECT_EQ(XPath(doc, "string(//Подписант/@Имя)"), QStringLiteral("FAMилия"));
  EXPECT_EQ(XPath(doc, "string(//Подписант/@Отчество)"), QStringLiteral("OTCH"));
  EXPECT_EQ(XPath(doc, "count(//СвНП/@ОКВЭД)"), QStringLiteral("0"));
}

// The three names hold a symbol outside windows-1251, a control character and a character outside
// the basic plane. The error must name the whole code point (U+1F600, not two surrogates) and the
// institution, and nothing may be written.
TEST(XmlSkeletonTaxHeader, RefusesCharactersTheFileCannotHold) {
  const struct {
    QString name, code;
  } cases[] = {{QStringLiteral("Школа \u2603"), QStringLiteral("U+2603")},
               {QStringLiteral("Школа \u0001"), QStringLiteral("U+0001")},
               {QStringLiteral("Школа \U0001F600"), QStringLiteral("U+1F600")}};
  for (const auto& c : cases) {
    TTaxHeader h = GoodTaxHeader();
    h.OrgName = c.name;
    const TRun run = RunTax(TaxSkeleton(SimpleBody()), {}, h);
    EXPECT_FALSE(run.Ok);
    EXPECT_TRUE(run.Error.contains(c.code)) << run.Error;
    EXPECT_TRUE(run.Error.contains(QStringLiteral("ГБУ Школа 1"))) << run.Error;
    EXPECT_TRUE(run.Lines.isEmpty());
  }
}

// ------------------------------------------------------------------ tax body

QStringList BodyOf(const TRun& run) { return run.Lines.mid(5, run.Lines.size() - 7); }

TEST(XmlSkeletonTaxBody, RowsLandOnTheirLinesWhateverTheirOrder) {
  const TRun run = RunTax(TaxSkeleton(SimpleBody()), {Block({Row("030", 3, 0), Row("010", 1, 11)})});
  ASSERT_TRUE(run.Ok) << run.Error;
  EXPECT_EQ(BodyOf(run), (QStringList{
                             "<!-- Раздел=1 -->",
                             R"(<Стр Код="010" Сумма="1.00" СуммаПред="11.00"/>)",
                             R"(<Стр Код="020" Сумма="0.00"/>)",
                             R"(<Стр Код="030" Сумма="3.00"/>)",
                         }));
  // The closing tags stay last even after blocks are written.
  EXPECT_EQ(run.Lines.mid(run.Lines.size() - 2), (QStringList{"</Документ>", "</Файл>"}));
  const TDoc doc = Parse(run.Lines, true);
  ASSERT_TRUE(doc);
  EXPECT_EQ(XPath(doc, "string(//Стр[@Код='010']/@СуммаПред)"), QStringLiteral("11.00"));
}

// There are 3000 data lines with four-digit codes. A row goes to each code not divisible by 3,
// prepended so the row list runs backwards, which gives 2000 rows in reverse order.
TEST(XmlSkeletonTaxBody, ThreeThousandLinesInReverseOrder) {
  QStringList body{P + "<!-- Раздел=1 -->"};
  QList<TSkeletonRow> rows;
  for (int i = 1; i <= 3000; ++i) {
    const QString code = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
    body << QStringLiteral(R"(CODESTR=%1=<Стр Код="%1" Сумма="SUM01" &СуммаПред="SUM02"&/>)").arg(code);
    if (i % 3 != 0) rows.prepend(Row(code, i, 0));
  }
  const TRun run = RunTax(TaxSkeleton(body), {Block(rows)});
  ASSERT_TRUE(run.Ok) << run.Error;
  const QStringList out = BodyOf(run);
  // The expected size is 3001: the section comment plus one output line per skeleton data line,
  // whether it has a row or not.
  ASSERT_EQ(out.size(), 3001);
  for (int i = 1; i <= 3000; ++i)
    ASSERT_EQ(out[i], QStringLiteral(R"(<Стр Код="%1" Сумма="%2"/>)")
                          .arg(i, 4, 10, QLatin1Char('0'))
                          .arg(i % 3 ? TXmlSkeleton::FormatSum(i) : QStringLiteral("0.00")));
}

// Two lines share code 100 and differ by analytic code. COD and *** stand for any analytic code.
// Code 7777 takes the row 7001, which has no line of its own.
TEST(XmlSkeletonTaxBody, MatchesAnalyticCodesAndWildcardLines) {
  const QStringList body{
      P + "<!-- Раздел=1 -->",
      R"(CODESTR=100=<Стр Код="100" КодАналит="510" С="SUM01"/>)",
      R"(CODESTR=100=<Стр Код="100" КодАналит="610" С="SUM01"/>)",
      R"(CODESTR=200=<Стр Код="200" КодАналит="COD" С="SUM01"/>)",
      R"(CODESTR=300=<Стр Код="300" КодАналит="***" С="SUM01"/>)",
      R"(CODESTR=7777=<Стр Код="7777" С="SUM01"/>)",
  };
  // The rows are listed in reverse. The two code 100 rows must go to their own analytic lines, not
  // to the first free 100 line.
  TSkeletonBlock b = Block({Row("7001", 9, 0), Row("300", 4, 0, "130"), Row("200", 3, 0, "999"),
                            Row("100", 2, 0, "610"), Row("100", 1, 0, "510")});
  b.Keywords = {QStringLiteral("SUM01")};
  // Only SUM01 is a keyword, so the SUM02 value is removed from each row. Otherwise it would have
  // no place on these lines.
  for (auto& r : b.Rows) r.Values.removeLast();
  const TRun run = RunTax(TaxSkeleton(body), {b});
  ASSERT_TRUE(run.Ok) << run.Error;
  // The wildcard lines keep their COD and *** text as written. Only the sums are filled.
  EXPECT_EQ(BodyOf(run), (QStringList{
                             "<!-- Раздел=1 -->",
                             R"(<Стр Код="100" КодАналит="510" С="1.00"/>)",
                             R"(<Стр Код="100" КодАналит="610" С="2.00"/>)",
                             R"(<Стр Код="200" КодАналит="COD" С="3.00"/>)",
                             R"(<Стр Код="300" КодАналит="***" С="4.00"/>)",
                             R"(<Стр Код="7777" С="9.00"/>)",
                         }));
}

TEST(XmlSkeletonTaxBody, ANonZeroRowWithoutALineFailsAZeroOneIsLeftOut) {
  // A zero row 025 with no skeleton line is dropped without error.
  TRun run = RunTax(TaxSkeleton(SimpleBody()), {Block({Row("010", 1, 0), Row("025", 0, 0)})});
  EXPECT_TRUE(run.Ok) << run.Error;
  // A non-zero row with no line fails. The message names the report, the line code and the
  // analytic code.
  run = RunTax(TaxSkeleton(SimpleBody()), {Block({Row("010", 1, 0), Row("025", 5, 0, "130")})});
  EXPECT_FALSE(run.Ok);
  EXPECT_TRUE(run.Error.contains(QStringLiteral("отчет «0503737», строка 025, аналитический код 130"))) << run.Error;
  // A later block cannot go back to a line the walk has passed.
  run = RunTax(TaxSkeleton(SimpleBody()), {Block({Row("020", 1, 0)}), Block({Row("010", 1, 0)})});
  EXPECT_FALSE(run.Ok);
  EXPECT_TRUE(run.Error.contains(QStringLiteral("строка 010"))) << run.Error;
}

TEST(XmlSkeletonTaxBody, OptionalAttributeGoesWithItsBlankWhenZeroLosesOnlyItsMarksOtherwise) {
  // Row 010 has a zero SUM02 and row 020 a zero SUM01. Row 030 is all zeros.
  const TRun run = RunTax(TaxSkeleton(SimpleBody()), {Block({Row("010", 5, 0), Row("020", 0, 7), Row("030", 0, 0)})});
  ASSERT_TRUE(run.Ok) << run.Error;
  // Index 0 of the body is the section comment, which is skipped here. A zero required sum prints
  // 0.00, while a zero optional sum removes its attribute.
  EXPECT_EQ(BodyOf(run).mid(1), (QStringList{
                                    R"(<Стр Код="010" Сумма="5.00"/>)",
                                    R"(<Стр Код="020" Сумма="0.00" СуммаПред="7.00"/>)",
                                    R"(<Стр Код="030" Сумма="0.00"/>)",
                                }));
}

// The vertical bar splits one skeleton line into two output lines. SUM01 appears twice on that
// line and must be filled in both places.
TEST(XmlSkeletonTaxBody, ValuesAreInsertedOnceEscapedAndNeverSplit) {
  const QStringList body{
      P + "<!-- Раздел=1 -->",
      R"(CODESTR=010=<Стр Наим="NAME" Сумма="SUM01" Пред="SUM02"/>|<SUM01>SUM01</SUM01>)",
  };
  TSkeletonBlock b = Block({});
  // The keyword list repeats SUM01, and one value is keyed sum01 in lower case. Neither may cause
  // a second substitution or a failure.
  b.Keywords = {QStringLiteral("NAME"), QStringLiteral("SUM01"), QStringLiteral("SUM02"), QStringLiteral("SUM01")};
  TSkeletonRow r;
  r.LineCode = QStringLiteral("010");
  r.NonZero = true;
  // The NAME text holds a bar, markup characters, CR LF and the names SUM02 and FINID. All must be
  // written literally, escaped, and never split at the bar.
  r.Values = {{QStringLiteral("NAME"), QStringLiteral("SUM02 | A&B <c>\r\nFINID")}, Sum(QStringLiteral("SUM01"), 5),
              Sum(QStringLiteral("SUM02"), 7), Sum(QStringLiteral("sum01"), 5)};
  b.Rows = {r};
  const TRun run = RunTax(TaxSkeleton(body), {b});
  ASSERT_TRUE(run.Ok) << run.Error;
  // Tag names equal to a placeholder stay as they are. Only the text between the tags is replaced.
  // CR and LF become character references so the attribute keeps them.
  EXPECT_EQ(BodyOf(run), (QStringList{
                             "<!-- Раздел=1 -->",
                             R"(<Стр Наим="SUM02 | A&amp;B &lt;c&gt;&#13;&#10;FINID" Сумма="5.00" Пред="7.00"/>)",
                             R"(<SUM01>5.00</SUM01>)",
                         }));
  const TDoc doc = Parse(run.Lines, true);
  ASSERT_TRUE(doc);
  // Because of the character references, libxml2 gives back the exact original text, including the
  // CR LF pair.
  EXPECT_EQ(XPath(doc, "string(//Стр/@Наим)"), r.Values[0].Text);
}

// One name uses only characters found in windows-1251. The other is a snowman, which windows-1251
// cannot encode.
TEST(XmlSkeletonTaxBody, RefusesValuesTheFileCannotHoldAndWritesEverythingElseExactly) {
  const QStringList body{P + "<!-- Раздел=1 -->", R"(CODESTR=010=<Стр Наим="NAME" Сумма="SUM01"/>)"};
  for (const QString& name : {QStringLiteral("ё€№ – «»"), QStringLiteral("☃")}) {
    TSkeletonBlock b = Block({});
    b.Keywords = {QStringLiteral("NAME"), QStringLiteral("SUM01")};
    TSkeletonRow r;
    r.LineCode = QStringLiteral("010");
    r.NonZero = true;
    r.Values = {{QStringLiteral("NAME"), name}, Sum(QStringLiteral("SUM01"), 1)};
    b.Rows = {r};
    const TRun run = RunTax(TaxSkeleton(body), {b});
    if (name == QStringLiteral("☃")) {
      EXPECT_FALSE(run.Ok);
      // The message names the institution, report, line and code point, and the target encoding.
      EXPECT_EQ(run.Error, QStringLiteral("Учреждение «ГБУ Школа 1», отчет «0503737», строка 010: символ U+2603 нельзя "
                                          "записать в кодировке windows-1251"));
      continue;
    }
    ASSERT_TRUE(run.Ok) << run.Error;
    // Index 6 is the data line, after five header lines and the section comment. Round-tripping it
    // through windows-1251 must change nothing.
    EXPECT_EQ(FromCp1251(ToCp1251(run.Lines.value(6))), run.Lines.value(6));
    EXPECT_TRUE(run.Lines.value(6).contains(name));
  }
}

TEST(XmlSkeletonTaxBody, AFigureWithNoPlaceholderOnItsLineFails) {
  const QStringList body{P + "<!-- Раздел=1 -->", R"(CODESTR=010=<Стр Код="010" Сумма="SUM01"/>)"};
  // A zero SUM02 needs no place on the line.
  TRun run = RunTax(TaxSkeleton(body), {Block({Row("010", 1, 0)})});
  EXPECT_TRUE(run.Ok) << run.Error;
  // A non-zero SUM02 with no placeholder on the line would be lost, so the run is refused and the
  // message names the keyword.
  run = RunTax(TaxSkeleton(body), {Block({Row("010", 1, 2)})});
  EXPECT_FALSE(run.Ok);
  EXPECT_TRUE(run.Error.contains(QStringLiteral("нет места для значения SUM02"))) << run.Error;
}

// The CODESTR=001 line before the section is filled from OutPred. ForParam 1 spreads each row's
// two sums over the two consecutive lines of its code.
TEST(XmlSkeletonTaxBody, SectionPartsStartAndEndLinesOutPredAndForParam) {
  const QStringList body{
      R"(CODESTR=001=<Пред Было="PRE01" &Ещё="PRE02"&/>)",
      P + "<!-- Раздел=1 -->",
      R"(CODESTR=010=<Стр Код="010" А="SUM01"/>)",
      R"(CODESTR=010=<Доп Б="SUM02"/>)",
      R"(CODESTR=020=<Стр Код="020" А="SUM01"/>)",
      R"(CODESTR=020=<Доп Б="SUM02"/>)",
  };
  // The rows are given in reverse order again. Each row fills both of its lines, А from SUM01 and
  // Б from SUM02.
  TSkeletonBlock b = Block({Row("020", 2, 22), Row("010", 1, 11)});
  b.RazdPart2 = QStringLiteral("<Часть2>");
  b.StartBlock = QStringLiteral("<Блок>");
  b.EndBlock = QStringLiteral("</Блок></Часть2>");
  b.OutPred = {QStringLiteral("PRE01"), QStringLiteral("PRE02")};
  b.ForParam = 1;
  const TRun run = RunTax(TaxSkeleton(body), {b});
  ASSERT_TRUE(run.Ok) << run.Error;
  // Expected order: the part line, then the StartBlock line, then the OutPred line with both
  // placeholders at 0.00 (optional marks included), then the skeleton body, then EndBlock.
  EXPECT_EQ(BodyOf(run), (QStringList{
                             "<Часть2>",
                             "<Блок>",
                             R"(<Пред Было="0.00" Ещё="0.00"/>)",
                             "<!-- Раздел=1 -->",
                             R"(<Стр Код="010" А="1.00"/>)",
                             R"(<Доп Б="11.00"/>)",
                             R"(<Стр Код="020" А="2.00"/>)",
                             R"(<Доп Б="22.00"/>)",
                             "</Блок></Часть2>",
                         }));
}

// Two sections, each with one data line. Two blocks set different section parts, and the table
// pins down exactly which part and StartBlock lines come before each block.
TEST(XmlSkeletonTaxBody, SectionPartLinesByPart) {
  const QStringList body{
      P + "<!-- Раздел=1 -->",
      R"(CODESTR=010=<Стр Код="010" Сумма="SUM01"/>)",
      P + "<!-- Раздел=2 -->",
      R"(CODESTR=020=<Стр Код="020" Сумма="SUM01"/>)",
  };
  // Two blocks; what each sets and the lines written before each block's rows.
  const struct {
    // The four strings become RazdPart1 to RazdPart4 of the first block. An empty string leaves
    // that part unset.
    const char* first[4];
    const char* second[4];
    // These are the lines expected right before each block's section comment. In the last case
    // neither list holds the StartBlock line.
    QStringList before1, before2;
  } cases[] = {
      {{"<Ч1>", "<Ч2>", "", ""}, {"", "", "", "<Ч4>"}, {"<Ч2>", "<Б>"}, {"<Б>"}},
      {{"<Ч1>", "", "<Ч3>", ""}, {"<Ч1>", "", "", "<Ч4>"}, {"<Ч3>", "<Б>"}, {"<Б>"}},
      {{"<Ч1>", "", "", "<Ч4>"}, {"<Ч1>", "", "", "<Ч4>"}, {"<Ч1>", "<Б>"}, {"<Ч1>", "<Б>"}},
      {{"<Ч1>", "", "", ""}, {"", "", "", ""}, {}, {}},
  };
  for (const auto& c : cases) {
    QList<TSkeletonBlock> blocks;
    for (int n = 0; n < 2; ++n) {
      // Block n gets section n+1 and one SUM01 row on that section's line.
      TSkeletonBlock b = Block({Row(n == 0 ? "010" : "020", 1, 0)});
      b.Section = QString::number(n + 1);
      b.Keywords = {QStringLiteral("SUM01")};
      b.Rows[0].Values.removeLast();
      const auto& parts = n == 0 ? c.first : c.second;
      b.RazdPart1 = QString::fromUtf8(parts[0]);
      b.RazdPart2 = QString::fromUtf8(parts[1]);
      b.RazdPart3 = QString::fromUtf8(parts[2]);
      b.RazdPart4 = QString::fromUtf8(parts[3]);
      b.StartBlock = QStringLiteral("<Б>");
      blocks << b;
    }
    const TRun run = RunTax(TaxSkeleton(body), blocks);
    ASSERT_TRUE(run.Ok) << run.Error;
    // The expected body is built from each case's part lines followed by the section comment and
    // the filled data line.
    QStringList expected = c.before1;
    expected << "<!-- Раздел=1 -->" << R"(<Стр Код="010" Сумма="1.00"/>)";
    expected += c.before2;
    expected << "<!-- Раздел=2 -->" << R"(<Стр Код="020" Сумма="1.00"/>)";
    EXPECT_EQ(BodyOf(run), expected) << c.first[0] << c.first[1] << c.first[2] << c.first[3];
  }
}

// Sections that repeat the same line codes (one per kind of financing): the
// rows of a block land in the section of its number only, whatever sections
// come before; a row whose line is not in its section is refused by name.
TEST(XmlSkeletonTaxBody, RowsMatchTheLinesOfTheirBlocksSectionOnly) {
  QStringList body;
  for (const char* s : {"2", "04", "5"}) {
    body << P + QStringLiteral("<!-- Раздел=%1 -->").arg(QLatin1String(s));
    body << QStringLiteral(R"(CODESTR=010=<Стр Р="%1" Код="010" Сумма="SUM01"/>)").arg(QLatin1String(s));
    body << QStringLiteral(R"(CODESTR=030=<Стр Р="%1" Код="030" КодАналит="120" Сумма="SUM01"/>)").arg(QLatin1String(s));
  }
  // Builds a SUM01-only block for the given section. Removing SUM02 from each row keeps every
  // value placeable.
  auto block = [](const QString& section, const QList<TSkeletonRow>& rows) {
    TSkeletonBlock b = Block(rows);
    b.Section = section;
    b.Keywords = {QStringLiteral("SUM01")};
    for (auto& r : b.Rows) r.Values.removeLast();
    return b;
  };
  const struct {
    QList<TSkeletonBlock> blocks;
    QStringList body;  // the data lines written, in order
  } cases[] = {
      // The second block's rows go to section 4, not to the first 010 and 030 after the cursor.
      {{block("2", {Row("010", 1, 0)}), block("4", {Row("030", 3, 0, "120"), Row("010", 2, 0)})},
       {R"(<Стр Р="2" Код="010" Сумма="1.00"/>)", R"(<Стр Р="2" Код="030" КодАналит="120" Сумма="0.00"/>)",
        R"(<Стр Р="04" Код="010" Сумма="2.00"/>)", R"(<Стр Р="04" Код="030" КодАналит="120" Сумма="3.00"/>)",
        R"(<Стр Р="5" Код="010" Сумма="0.00"/>)", R"(<Стр Р="5" Код="030" КодАналит="120" Сумма="0.00"/>)"}},
      // A block of the last section after a block without rows: sections 2 and 4 are zeros.
      {{block("2", {}), block("5", {Row("030", 7, 0, "120")})},
       {R"(<Стр Р="2" Код="010" Сумма="0.00"/>)", R"(<Стр Р="2" Код="030" КодАналит="120" Сумма="0.00"/>)",
        R"(<Стр Р="04" Код="010" Сумма="0.00"/>)", R"(<Стр Р="04" Код="030" КодАналит="120" Сумма="0.00"/>)",
        R"(<Стр Р="5" Код="010" Сумма="0.00"/>)", R"(<Стр Р="5" Код="030" КодАналит="120" Сумма="7.00"/>)"}},
      // A block without a section number keeps the whole-skeleton match.
      {{block("", {Row("010", 1, 0)}), block("", {Row("010", 2, 0)})},
       {R"(<Стр Р="2" Код="010" Сумма="1.00"/>)", R"(<Стр Р="2" Код="030" КодАналит="120" Сумма="0.00"/>)",
        R"(<Стр Р="04" Код="010" Сумма="2.00"/>)", R"(<Стр Р="04" Код="030" КодАналит="120" Сумма="0.00"/>)",
        R"(<Стр Р="5" Код="010" Сумма="0.00"/>)", R"(<Стр Р="5" Код="030" КодАналит="120" Сумма="0.00"/>)"}},
  };
  // Only the data lines are compared here. Section comments and part lines are filtered out.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TRun run = RunTax(TaxSkeleton(body), cases[i].blocks);
    ASSERT_TRUE(run.Ok) << i << ": " << run.Error;
    QStringList data;
    for (const QString& l : BodyOf(run))
      if (l.startsWith(QStringLiteral("<Стр"))) data << l;
    EXPECT_EQ(data, cases[i].body) << "case " << i;
    // Each finished file must also parse as XML.
    EXPECT_TRUE(Parse(run.Lines, true)) << i;
  }

  // A non-zero row with no line in its section (section 4 has no 040; section
  // 3 does not exist; section 2 is behind the walk) names the place.
  const struct {
    QList<TSkeletonBlock> blocks;
    const char* error;
  } refused[] = {
      {{block("4", {Row("040", 1, 0, "130")})},
       "Учреждение «ГБУ Школа 1», отчет «0503737», строка 040, аналитический код 130: в разделе 4 шаблона "
       "fns.xml нет строки для этой строки отчета после уже записанных"},
      {{block("3", {Row("010", 1, 0)})},
       "Учреждение «ГБУ Школа 1», отчет «0503737», строка 010: в разделе 3 шаблона fns.xml нет строки для "
       "этой строки отчета после уже записанных"},
      {{block("4", {Row("010", 1, 0)}), block("2", {Row("030", 1, 0, "120")})},
       "Учреждение «ГБУ Школа 1», отчет «0503737», строка 030, аналитический код 120: в разделе 2 шаблона "
       "fns.xml нет строки для этой строки отчета после уже записанных"},
  };
  // Each refusal message must match exactly. It names the section, the skeleton file and the place
  // in the report.
  for (const auto& r : refused) {
    const TRun run = RunTax(TaxSkeleton(body), r.blocks);
    EXPECT_FALSE(run.Ok);
    EXPECT_EQ(run.Error, QString::fromUtf8(r.error));
  }
  // A zero row with no line in its section is left out quietly.
  const TRun zero = RunTax(TaxSkeleton(body), {block("4", {Row("040", 0, 0), Row("010", 6, 0)})});
  ASSERT_TRUE(zero.Ok) << zero.Error;
  EXPECT_TRUE(BodyOf(zero).contains(QStringLiteral(R"(<Стр Р="04" Код="010" Сумма="6.00"/>)")));
}

// StartRazdel stands in for the skeleton line of the first row placed, here 010 even though it
// comes second in the list. Its placeholders are filled like a data line's.
TEST(XmlSkeletonTaxBody, StartRazdelTakesThePlaceOfTheFirstRowsLine) {
  TSkeletonBlock b = Block({Row("020", 2, 0), Row("010", 1, 0)});
  b.StartRazdel = QStringLiteral(R"(<Перв Код="010" Сумма="SUM01" &Пред="SUM02"& Фин="FINID"/>)");
  const TRun run = RunTax(TaxSkeleton(SimpleBody()), {b});
  ASSERT_TRUE(run.Ok) << run.Error;
  // The zero optional Пред is dropped, and FINID takes the block's FinId.
  EXPECT_EQ(BodyOf(run).mid(1, 2), (QStringList{R"(<Перв Код="010" Сумма="1.00" Фин="4"/>)",
                                                R"(<Стр Код="020" Сумма="2.00"/>)"}));
}

// DEmpty is 1 and the block has no rows for section 2. The expected output has no section comment
// lines.
TEST(XmlSkeletonTaxBody, ABlockWithoutRowsAndDEmptyCopiesZerosUpToItsSection) {
  const QStringList body{
      P + "<!-- Раздел=1 -->",
      R"(CODESTR=010=<Стр Код="010" А="SUM01" &Б="SUM02"&/>)",
      P + "<!-- Раздел=2 -->",
      R"(CODESTR=210=<Стр Код="210" А="SUM01" &Б="SUM02"&/>)",
  };
  TSkeletonBlock empty = Block({});
  empty.Section = QStringLiteral("2");
  empty.DEmpty = 1;
  TSkeletonBlock second = Block({Row("210", 5, 0)});
  second.Section = QStringLiteral("2");
  const TRun run = RunTax(TaxSkeleton(body), {empty, second});
  ASSERT_TRUE(run.Ok) << run.Error;
  // The 010 line written as a copy keeps its optional Б at 0.00. The following block fills 210
  // normally, so its zero Б is dropped.
  EXPECT_EQ(BodyOf(run), (QStringList{
                             R"(<Стр Код="010" А="0.00" Б="0.00"/>)",
                             R"(<Стр Код="210" А="5.00"/>)",
                         }));
}

// Multi-row blocks write their rows through the block's templates, chosen by each row's Kind. The
// expected output puts them before the skeleton's own body lines.
TEST(XmlSkeletonTaxBody, MultiRowReportsGoThroughTheirLineTemplates) {
  const QStringList body{P + "<Сведения>", P + "</Сведения>"};
  TSkeletonBlock b = Block({});
  b.MultiRow = true;
  b.Keywords = {QStringLiteral("ACC"), QStringLiteral("SUM01"), QStringLiteral("SUM02")};
  b.StartBlock = QStringLiteral("<Счета>");
  b.EndBlock = QStringLiteral("</Счета>");
  b.OutHead = QStringLiteral(R"(<Счет Номер="ACC">)");
  b.OutSintSchet = QStringLiteral(R"(<Итог Счет="ACC" Начало="SUM01" &Конец="SUM02"&/></Счет>)");
  b.OutBody = QStringLiteral(R"(<Стр Счет="ACC" Начало="SUM01" &Конец="SUM02"&/>)");
  // Each row gets its account number as an ACC value ahead of the two sums. LineCode stays empty
  // because these rows are not matched to CODESTR lines.
  auto row = [](int kind, const QString& acc, double s1, double s2) {
    TSkeletonRow r = Row(QString(), s1, s2);
    r.Kind = kind;
    r.Values.prepend({QStringLiteral("ACC"), acc});
    return r;
  };
  b.Rows = {row(TSkeletonRow::Head, "205.00", 0, 0), row(TSkeletonRow::Body, "205.31 & <x>", 10, 0),
            row(TSkeletonRow::Body, "205.32", 5, 2), row(TSkeletonRow::SintSchet, "205.00", 15, 2)};
  const TRun run = RunTax(TaxSkeleton(body), {b});
  ASSERT_TRUE(run.Ok) << run.Error;
  // The Head and SintSchet rows use their own templates. Body rows drop the optional Конец when
  // SUM02 is zero, as for 205.31.
  EXPECT_EQ(BodyOf(run), (QStringList{
                             "<Счета>",
                             R"(<Счет Номер="205.00">)",
                             R"(<Стр Счет="205.31 &amp; &lt;x&gt;" Начало="10.00"/>)",
                             R"(<Стр Счет="205.32" Начало="5.00" Конец="2.00"/>)",
                             R"(<Итог Счет="205.00" Начало="15.00" Конец="2.00"/></Счет>)",
                             "</Счета>",
                             "<Сведения>",
                             "</Сведения>",
                         }));
  EXPECT_TRUE(Parse(run.Lines, true));
  // A non-zero row whose kind has no template would be lost: refused.
  b.OutSintSchet.clear();
  b.OutHead.clear();
  const TRun lost = RunTax(TaxSkeleton(body), {b});
  EXPECT_FALSE(lost.Ok);
  EXPECT_TRUE(lost.Error.contains(QStringLiteral("не задан шаблон строки #OUTSINTSCHET"))) << lost.Error;
}

TEST(XmlSkeletonDirectives, TheWritersKeysFillTheBlock) {
  TSkeletonBlock b;
  const struct {
    const char* key;
    const char* value;
  } keys[] = {{"#RAZDPART1", "<Р1>"}, {"#RAZDPART2", "<Р2>"}, {"#RAZDPART3", "<Р3>"}, {"#RAZDPART4", "<Р4>"},
              {"#STARTBLOCK", "<Б>"},  {"#ENDBLOCK", "</Б>"},  {"#STARTRAZDEL", "<С/>"}, {"#OUTPRED", "PRE01| PRE02 |"},
              {"#FORPARAM", "2"},      {"#DEMPTY", "1"},       {"#COUNTSUM", " 3 "},    {"#ALLITOG", "<И А=\"SUM\"/>"},
              {"#NEWFORM769", "<Н/>"}, {"#OUTHEAD", "<Г/>"},   {"#OUTBODY", "<Т/>"},    {"#OUTSINTSCHET", "<Сч/>"},
              {"#OUTHEADITOG", "<ГИ/>"}};
  // Each directive of the writer's script is accepted and stored in its own field of the block.
  // The number 7 is the script line the directive came from.
  for (const auto& k : keys)
    EXPECT_TRUE(TXmlSkeleton::SetDirective(&b, {7, QString::fromUtf8(k.key), QString::fromUtf8(k.value)})) << k.key;
  // #REPORTID is not a block directive, so SetDirective returns false and the block is unchanged.
  EXPECT_FALSE(TXmlSkeleton::SetDirective(&b, {8, QStringLiteral("#REPORTID"), QStringLiteral("55")}));
  EXPECT_EQ(b.RazdPart1 + b.RazdPart2 + b.RazdPart3 + b.RazdPart4, QStringLiteral("<Р1><Р2><Р3><Р4>"));
  EXPECT_EQ(b.StartBlock + b.EndBlock + b.StartRazdel, QStringLiteral("<Б></Б><С/>"));
  // The OutPred text is split at each bar, trimmed, and left without empty items: "PRE01| PRE02 |"
  // gives two names.
  EXPECT_EQ(b.OutPred, (QStringList{"PRE01", "PRE02"}));
  EXPECT_EQ(b.ForParam, 2);
  EXPECT_EQ(b.DEmpty, 1);
  // The spaces around 3 are ignored. The directive's script line is kept in CountSumLine for error
  // messages.
  EXPECT_EQ(b.CountSum, 3);
  EXPECT_EQ(b.CountSumLine, 7);
  EXPECT_EQ(b.AllItog, QStringLiteral("<И А=\"SUM\"/>"));
  EXPECT_EQ(b.NewForm769 + b.OutHead + b.OutBody + b.OutSintSchet + b.OutHeadItog,
            QStringLiteral("<Н/><Г/><Т/><Сч/><ГИ/>"));
  // Text that is not a number is still accepted, but it sets ForParam to 0.
  EXPECT_TRUE(TXmlSkeleton::SetDirective(&b, {9, QStringLiteral("#FORPARAM"), QStringLiteral("x")}));
  EXPECT_EQ(b.ForParam, 0);
}

// ------------------------------------------------------------------ grand total

QStringList ThreeSections() {
  // Each section has a total line with code s*100 and a data line with code s*100+10. The ALLITOG
  // line at the end is where the grand total goes.
  QStringList body;
  for (int s = 1; s <= 3; ++s) {
    body << P + QStringLiteral("<!-- Раздел=%1 -->").arg(s);
    body << QStringLiteral(R"(CODESTR=%1=<Итог Р="%1" А="SUM01" Б="SUM02"/>)").arg(s * 100);
    body << QStringLiteral(R"(CODESTR=%1=<Стр Р="%1" А="SUM01" Б="SUM02"/>)").arg(s * 100 + 10);
  }
  body << P + "<ALLITOG/>";
  return body;
}

TEST(XmlSkeletonGrandTotal, CountSumTwoOverThreeBlocks) {
  QList<TSkeletonBlock> blocks;
  for (int s = 1; s <= 3; ++s) {
    // The total row comes last in the list and is moved first.
    TSkeletonBlock b = Block({Row(QString::number(s * 100 + 10), s, 10 * s), Row(QString::number(s * 100), s + 0.25, 10 * s + 1)});
    b.Section = QString::number(s);
    b.CountSum = 2;
    // The lower-case sum02 is expected to be replaced as well, giving 63.00.
    b.AllItog = QStringLiteral(R"(<Всего А="SUM01" Б="sum02" Фин="FINID"/>)");
    b.ScriptFile = QStringLiteral("FNS_EXPORT.TXT");
    b.CountSumLine = 12;
    blocks << b;
  }
  const TRun run = RunTax(TaxSkeleton(ThreeSections()), blocks);
  ASSERT_TRUE(run.Ok) << run.Error;
  // The grand total replaces the ALLITOG line, just before the two closing tags.
  EXPECT_EQ(run.Lines.value(run.Lines.size() - 3), QStringLiteral(R"(<Всего А="6.75" Б="63.00" Фин="4"/>)"));
  EXPECT_EQ(BodyOf(run).mid(0, 3), (QStringList{"<!-- Раздел=1 -->", R"(<Итог Р="100" А="1.25" Б="11.00"/>)",
                                                R"(<Стр Р="110" А="1.00" Б="10.00"/>)"}));
  EXPECT_TRUE(Parse(run.Lines, true));

  // A block whose first row gives another number of sums is a script error.
  QList<TSkeletonBlock> wrong = blocks;
  // Rows[1] is block 2's total row. A third sum makes it give three sums against #COUNTSUM=2, and
  // the message names the script file and the line from CountSumLine.
  wrong[1].Rows[1].Values.append(Sum(QStringLiteral("SUM03"), 1));
  const TRun bad = RunTax(TaxSkeleton(ThreeSections()), wrong);
  EXPECT_FALSE(bad.Ok);
  EXPECT_EQ(bad.Error, QStringLiteral("Файл FNS_EXPORT.TXT, строка 12: #COUNTSUM=2, а итоговая строка отчета «0503737» "
                                      "дает сумм: 3"));
  // So is an #ALLITOG line with another number of places.
  QList<TSkeletonBlock> places = blocks;
  // One place for sums against #COUNTSUM=2 is also refused, and the message gives the count of
  // places.
  for (auto& b : places) b.AllItog = QStringLiteral(R"(<Всего А="SUM01"/>)");
  const TRun few = RunTax(TaxSkeleton(ThreeSections()), places);
  EXPECT_FALSE(few.Ok);
  EXPECT_TRUE(few.Error.contains(QStringLiteral("в строке #ALLITOG мест для сумм: 1"))) << few.Error;
}

// ------------------------------------------------------------------ portal

QStringList PortalSkeleton() {
  // The portal skeleton is UTF-8 with header placeholders for ids, dates, the organisation and the
  // period. The &...& marks around <auto> make that element optional.
  return {
      P + R"(<?xml version="1.0" encoding="UTF-8"?>)",
      P + R"(<ns2:annualBalanceF0503737 xmlns:ns2="http://bus.gov.ru/types/1">)",
      P + R"(<header><id>ID</id><createDateTime>DATA</createDateTime></header>)",
      P + R"(<body><position><positionId>POSIT</positionId><changeDate>CHANGEDATE</changeDate>)",
      P + R"(<placer><inn>INN</inn><fullName>FOUNDERNAME</fullName><okpo>OKPO</okpo>&<auto>FOUAUTOKP</auto>&</placer>)",
      P + R"(<period>FORPERIOD</period><date>DATE</date><periodicity>PERIODICITY</periodicity><regNum>REGNUM</regNum>)",
      P + R"(<oktmo>OKTMO</oktmo><fin>FIN</fin><finId>FINID</finId><doc id="{ID}"/>)",
      P + "/HEAD",
      P + "<!-- Раздел=1 -->",
      P + R"(<row><lineCode>010</lineCode><analyticCode></analyticCode><sum>SUM01</sum><pre>SUM02</pre></row>)",
      P + R"(<row><lineCode>020</lineCode><analyticCode>130</analyticCode><sum>SUM01</sum><pre>SUM02</pre></row>)",
      P + R"(<row><lineCode>020</lineCode><analyticCode>140</analyticCode><sum>SUM01</sum><pre>SUM02</pre></row>)",
      P + "</position></body>",
      P + "</ns2:annualBalanceF0503737>",
  };
}

// NewGuid increments the caller's counter and builds a GUID from it, so the ids are predictable
// (1, 2, ...) and the caller can see how many were drawn.
TPortalHeader GoodPortalHeader(int* guids) {
  TPortalHeader h;
  h.Now = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7));
  h.Period = QDate(2026, 12, 1);
  h.Year = QStringLiteral("2026");
  h.ReportSetName = QStringLiteral("Годовая отчетность");
  h.FinId = QStringLiteral("4");
  h.Inn = QStringLiteral("7701234567");
  h.OrgName = QStringLiteral("\"Рога & Копыта\" <1>");
  h.Okpo = QStringLiteral("12345678");
  h.Oktmo = QStringLiteral("45382000");
  h.NewGuid = [guids] {
    ++*guids;
    return QUuid(QStringLiteral("{ABCDEF01-0000-0000-0000-%1}").arg(*guids, 12, 10, QLatin1Char('0')));
  };
  return h;
}

// Runs the portal chain in the same way as RunTax, but loads the skeleton as UTF-8 and names it
// gmu.xml.
TRun RunPortal(const TPortalHeader& h, const QList<TSkeletonBlock>& blocks) {
  TRun run;
  TXmlSkeleton x(TSkeletonFormat::Portal, QStringLiteral("ГБУ Школа 1"));
  auto sink = [&](const QString& l) { run.Lines << l; };
  bool ok = x.Load(Join(PortalSkeleton()).toUtf8(), QStringLiteral("gmu.xml")) && x.WritePortalHeader(h, sink);
  for (const auto& b : blocks) ok = ok && x.WriteBlock(b, sink);
  ok = ok && x.Finish(sink);
  run.Ok = ok;
  run.Error = x.GetLastError();
  return run;
}

TEST(XmlSkeletonPortal, HeaderFromTheGivenClockAndGuids) {
  int guids = 0;
  const TRun run = RunPortal(GoodPortalHeader(&guids), {});
  ASSERT_TRUE(run.Ok) << run.Error;
  // The first GUID fills ID and is written in lower case without braces. DATA is the given clock
  // in ISO form without a zone.
  EXPECT_EQ(run.Lines.value(2), QStringLiteral("<header><id>abcdef01-0000-0000-0000-000000000001</id>"
                                               "<createDateTime>2026-12-14T09:05:07</createDateTime></header>"));
  // The organisation name is escaped, and the optional <auto> element is kept, filled with the
  // OKPO value.
  EXPECT_EQ(run.Lines.value(4), QStringLiteral("<placer><inn>7701234567</inn><fullName>&quot;Рога &amp; Копыта&quot; "
                                               "&lt;1&gt;</fullName><okpo>12345678</okpo><auto>12345678</auto></placer>"));
  const TDoc doc = Parse(run.Lines, false);
  ASSERT_TRUE(doc);
  // POSIT gets the same first GUID as ID. The {ID} attribute gets the second GUID and keeps the
  // braces from the skeleton.
  EXPECT_EQ(XPath(doc, "string(//positionId)"), QStringLiteral("abcdef01-0000-0000-0000-000000000001"));
  EXPECT_EQ(XPath(doc, "string(//doc/@id)"), QStringLiteral("{abcdef01-0000-0000-0000-000000000002}"));
  EXPECT_EQ(XPath(doc, "string(//changeDate)"), QStringLiteral("2026-12-14T09:05:07"));
  // DATE is expected to be the first day of the year after Period. FORPERIOD is the year, and an
  // annual set gives annual periodicity.
  EXPECT_EQ(XPath(doc, "string(//date)"), QStringLiteral("2027-01-01"));
  EXPECT_EQ(XPath(doc, "string(//period)"), QStringLiteral("2026"));
  EXPECT_EQ(XPath(doc, "string(//periodicity)"), QStringLiteral("annual"));
  // REGNUM is filled with empty text, not left as the placeholder name.
  EXPECT_EQ(XPath(doc, "string(//regNum)"), QString());
  EXPECT_EQ(XPath(doc, "string(//fin)"), QStringLiteral("4"));
  EXPECT_EQ(XPath(doc, "string(//finId)"), QStringLiteral("4"));  // "ID" inside "FINID" is no placeholder
  EXPECT_EQ(XPath(doc, "string(//fullName)"), QStringLiteral("\"Рога & Копыта\" <1>"));
  // Without rows every data line carries zeros, no placeholder stays.
  EXPECT_EQ(XPath(doc, "count(//row[sum='0.00' and pre='0.00'])"), QStringLiteral("3"));
}

// Periodicity comes from the report set name without regard to letter case. Monthly and half-year
// sets are refused with the set's name.
TEST(XmlSkeletonPortal, RequisitesAndPeriodicity) {
  const struct {
    QString inn, okpo, oktmo, set, result;  // result: periodicity or the message
    bool ok;
  } cases[] = {
      {"7701234567", "1", "2", "Квартальная отчетность", "quarter", true},
      {"7701234567", "1", "2", "ГОДОВАЯ ОТЧЕТНОСТЬ", "annual", true},
      {"7701234567", "1", "2", "Месячная отчетность", "Набор «Месячная отчетность»", false},
      {"7701234567", "1", "2", "Полугодовая", "Набор «Полугодовая»", false},
      {"", "", "", "Годовая", "Не заполнены реквизиты учреждения\r(ОКТМО, ИНН/КПП, ОКПО)!", false},
      {" ", "1", "", "Годовая", "Не заполнены реквизиты учреждения\r(ОКТМО, ИНН/КПП)!", false},
      {"7701234567", "", "2", "Годовая", "Не заполнены реквизиты учреждения\r(ОКПО)!", false},
  };
  for (const auto& c : cases) {
    int guids = 0;
    TPortalHeader h = GoodPortalHeader(&guids);
    h.Inn = c.inn;
    h.Okpo = c.okpo;
    h.Oktmo = c.oktmo;
    h.ReportSetName = c.set;
    const TRun run = RunPortal(h, {});
    EXPECT_EQ(run.Ok, c.ok) << c.set << run.Error;
    if (c.ok) {
      // Index 5 is the line that carries the periodicity element.
      EXPECT_TRUE(run.Lines.value(5).contains("<periodicity>" + c.result + "</periodicity>")) << run.Lines.value(5);
    } else {
      EXPECT_TRUE(run.Lines.isEmpty());
      // A requisite message is compared exactly. A periodicity refusal only needs to contain the
      // quoted set name.
      if (c.result.startsWith(QStringLiteral("Не заполнены"))) EXPECT_EQ(run.Error, c.result);
      else EXPECT_TRUE(run.Error.contains(c.result)) << run.Error;
    }
  }
}

TEST(XmlSkeletonPortal, RowsLandOnTheirLineAndAnalyticCodesOtherLinesCarryZeros) {
  int guids = 0;
  // The 020 row with analytic 140 must go to the 140 line, not to the first 020 line (analytic
  // 130). The 130 line then carries zeros.
  TSkeletonBlock b = Block({Row("020", 2, 0, "140"), Row("010", 1, 11)});
  const TRun run = RunPortal(GoodPortalHeader(&guids), {b});
  ASSERT_TRUE(run.Ok) << run.Error;
  const TDoc doc = Parse(run.Lines, false);
  ASSERT_TRUE(doc);
  EXPECT_EQ(XPath(doc, "string(//row[lineCode='010']/sum)"), QStringLiteral("1.00"));
  EXPECT_EQ(XPath(doc, "string(//row[lineCode='010']/pre)"), QStringLiteral("11.00"));
  EXPECT_EQ(XPath(doc, "string(//row[analyticCode='130']/sum)"), QStringLiteral("0.00"));
  EXPECT_EQ(XPath(doc, "string(//row[analyticCode='130']/pre)"), QStringLiteral("0.00"));
  EXPECT_EQ(XPath(doc, "string(//row[analyticCode='140']/sum)"), QStringLiteral("2.00"));
  EXPECT_EQ(XPath(doc, "string(//row[analyticCode='140']/pre)"), QStringLiteral("0.00"));
  // Exactly three rows are written, with no extra lines for unmatched rows.
  EXPECT_EQ(XPath(doc, "count(//row)"), QStringLiteral("3"));

  TSkeletonBlock bad = Block({Row("020", 2, 0, "150")});
  const TRun miss = RunPortal(GoodPortalHeader(&guids), {bad});
  EXPECT_FALSE(miss.Ok);
  EXPECT_TRUE(miss.Error.contains(QStringLiteral("строка 020, аналитический код 150"))) << miss.Error;

  TSkeletonBlock control = Block({Row("010", 1, 0)});
  // The first value's text gets a control character, which XML cannot hold at all. The portal
  // message therefore speaks of XML, not of an encoding.
  control.Rows[0].Values[0].Text = QStringLiteral("x\u0001y");
  const TRun refused = RunPortal(GoodPortalHeader(&guids), {control});
  EXPECT_FALSE(refused.Ok);
  EXPECT_EQ(refused.Error, QStringLiteral("Учреждение «ГБУ Школа 1», отчет «0503737», строка 010: символ U+0001 "
                                          "недопустим в XML"));
}

TEST(XmlSkeletonFormat, SumsPrintTwoDecimalsAndNeverMinusZero) {
  // Sums always print with two decimals and a point.
  EXPECT_EQ(TXmlSkeleton::FormatSum(1234.5), QStringLiteral("1234.50"));
  // -0.001 rounds to zero and must print without a minus sign.
  EXPECT_EQ(TXmlSkeleton::FormatSum(-0.001), QStringLiteral("0.00"));
  // 0.1+0.2-0.3 is a tiny positive rounding error near 5.6e-17, which still prints as 0.00.
  EXPECT_EQ(TXmlSkeleton::FormatSum(0.1 + 0.2 - 0.3), QStringLiteral("0.00"));
  // -12.345678 rounds to two places, giving -12.35.
  EXPECT_EQ(TXmlSkeleton::FormatSum(-12.345678), QStringLiteral("-12.35"));
  // NaN prints as 0.00, not as text that could not be read as a number.
  EXPECT_EQ(TXmlSkeleton::FormatSum(std::nan("")), QStringLiteral("0.00"));
}

}  // namespace
