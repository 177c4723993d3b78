// Reading and checking the export-settings scripts: hostile and valid scripts
// in one table (each with the line its first error names), the parsed shape
// the interpreters walk, the file limits, and `rdxctl script check`.

#include "TestSupport.h"
#include "db/FieldRecord.h"
#include "exchange/ExportScript.h"
#include "util/CodePage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// A script as it lies in a file: windows-1251 with CR LF.
QByteArray W(const QString& text) { return ToCp1251(QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n"))); }
// Lets the table write scripts as UTF-8 literals and still get the windows-1251, CR LF bytes that
// the parser reads from disk.
QByteArray W(const char* utf8) { return W(QString::fromUtf8(utf8)); }

// Lists every error and then every warning, one per line with an E or W mark and the formatted
// message, so a failing case shows the whole parse result and not just the first message.
QString Dump(const TExportScript& s) {
  QString out;
  for (const TScriptMessage& m : s.Errors) out += QStringLiteral("E ") + FormatScriptMessage(m) + QLatin1Char('\n');
  for (const TScriptMessage& m : s.Warnings) out += QStringLiteral("W ") + FormatScriptMessage(m) + QLatin1Char('\n');
  return out;
}

// A templates folder with one skeleton in it.
class ScriptFiles : public ::testing::Test {
 protected:
  // The tax cases that set WithTemplates name FNS_0503737.xml, so it must exist before they run,
  // while NONE.xml must not. ASSERT here stops the test early if the temporary folder could not be
  // made.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("templates"));
    WriteBytes(Templates() + QStringLiteral("/FNS_0503737.xml"), "<x/>");
  }
  // Hands this path to the parser only for cases that ask for it; the rest get an empty string
  // instead.
  QString Templates() const { return dir.filePath(QStringLiteral("templates")); }
  QTemporaryDir dir;
};

struct TCase {
  const char* Name;
  TScriptKind Kind;
  QByteArray Bytes;
  int Line;              // line of the first error; 0 with Fragment empty: no error at all
  const char* Fragment;  // a part of the first error's text
  // When false, an empty templates path is passed. The portal case names GMU_0503737.xml, which is
  // never written, and still passes that way.
  bool WithTemplates = false;
};

// Every row goes through the same parse-and-compare loop, so adding a case only means adding a
// row.
TEST_F(ScriptFiles, HostileAndValidScripts) {
  const TScriptKind T = TScriptKind::Treasury, X = TScriptKind::Tax, G = TScriptKind::Portal,
                    I = TScriptKind::TreasuryImport;
  // A block that reads report 55; the tests add lines and the closing line.
  const QString open = QStringLiteral("#FK_FORM=F0503737,1\n#REPORTID=55\n");
  // A closing line with a new form name ends the open block without starting a runnable one, as
  // the "only a closing line" case shows.
  const QString close = QStringLiteral("#FK_FORM=END\n");
  const auto S = [&](const QString& body) { return W(open + body + close); };
  const auto S1 = [&](const char* body) { return S(QString::fromUtf8(body)); };
  // One SUM01 plus 9999 more after commas gives exactly 10,000 operands for the "SUM of 10,000
  // operands" row.
  QString tenThousand = QStringLiteral("SUM01");
  for (int i = 1; i < 10000; ++i) tenThousand += QStringLiteral(",SUM01");
  // Builds "1,2,…,15": fifteen column numbers, one more than the 14 that #INPUT_SUMS accepts.
  QString fifteen = QStringLiteral("1");
  for (int i = 2; i <= 15; ++i) fifteen += QStringLiteral(",%1").arg(i);
  const QByteArray exactLine = "// " + QByteArray(kMaxScriptLineBytes - 3, 'x');

  // Rows with an error name only the first error, so each row puts its hostile line where it is
  // the first thing wrong. For example, "#REPORTID=58 OR 1=1" is checked for its second "=" before
  // its digits.
  const std::vector<TCase> cases = {
      // Valid scripts of each interpreter.
      {"every treasury directive", T,
       W("// настройки\n\n   #fk_form=F0503737,1   \n#REPORTID=55,1\n#FINID=0\n#FORMATTYPE=1\n#EMPTY=2\n"
         "#INPUT_RANGE=1,5,0\n#INPUT_STRS=1,2,3\n#INPUT_SUMS=4,5,6\n#NUM_GROUP=1\n#FILTER=CODE_STR,010,200\n"
         "#OUTPUT_FILTER=SUM,11,nastr\n#RESET_PREVALUES=1\n#OUTPUT_HEAD=Раздел=1=итоги\n"
         "#OUTPUT_DATA=CODE_STR|KBK|SUM01#|PRE12|SUM(SUM01,-SUM14,PRE01)|NEISP(SUM01,-SUM02)|PADR(KBK,0,20)|"
         "PADL(CODE_STR,0,3)|ACCZ(ACCD,0,8)|ACCS(ACCDF,1,9)|ACCDR(ACCDF,2,5)|LAST(KOSGU)|PERC(SUM01,SUM02)|"
         "MID(NAME_STR,1,10)||CRLF|0|*\n"
         "#SORT=FLD_KBK,ACTPAS(FLD_ACCD,1,1),SUBSTR(FLD_KOSGU,1,2)\n#TOTALSONTOP=1\n#TOTALS_COUNT=2\n#TOTAL=2\n"
         "#COLS=FLD_KBK\n#HIDE=1\n#ALGORITHM=1\n#OUTPUT_DATA=SUBTOTAL(SUM1,KOSGU,211)\n#WRITEFKBEGIN=1\n"
         "#FK_FORM=F0503737,2\n#FK_FORM=F0503769,1\n#FK_FORM=END\n"),
       0, ""},
      {"tax lines keep their \"=\"", X,
       S1("#TEMPLATE=FNS_0503737.xml\n#PREFIXNAME=NO_OTCH-ФХД\n#RAZDPART1=<Раздел1 Код=\"1\">\n"
          "#STARTRAZDEL=<Строка Код=\"010\" Сумма=\"SUM01\"/>\n#ALLITOG=<Итог Сумма=\"SUM\"/>\n#COUNTSUM=2\n"
          "#OUTPRED=SUM01|SUM02\n#TYPEVALUE=1\n#DEMPTY=1\n#FORPARAM=2\n#STARTBLOCK=<Раздел2>\n#ENDBLOCK=</Раздел2>\n"
          "#OUTPUT_DATA=CODE_STR|SUM|SUM01|PADR(KBK,0,20)|SUBTOTAL(SUM1,KOSGU,211)\n"),
       0, "", true},
      {"portal script", G,
       S1("#TEMPLATE=GMU_0503737.xml\n#PREFIXNAME=GMU\n#OUTHEADITOG=<itog a=\"1\"/>\n#FILTER=TRUE,0\n"
          "#OUTPUT_DATA=CODE_STR|SUM01|PADR(KBK,0,20)\n"),
       0, ""},
      {"treasury import needs no closing line", I,
       W("#FK_FORM=0503737,1\n#REPORTID=55\n#DYNAMIC=1 многострочный\n#FDK\n#FKFILTER=010,020\n"
         "#CODE_STR_DOP=1\n#UPDATE=1\n#OUTPUT_DATA=PADR(CODE_STR1,0,3)|LAST(CODE_STRL)|SUM1|KBK\n#$\n"),
       0, ""},
      {"windows-1251 pairs that look like UTF-8 stay windows-1251", T, S1("#OUTPUT_HEAD=Пётр ВЁЛ №1\n"), 0, ""},
      {"a 64 KB comment line", T, W(open) + exactLine + "\r\n" + W(close), 0, ""},
      {"LF line ends", T, QByteArray("#FK_FORM=A,1\n#REPORTID=1\n#FK_FORM=B,1\n"), 0, ""},

      // The file itself.
      {"a line over 64 KB", T, W(open) + exactLine + "x\r\n" + W(close), 3, "64 КБ"},
      {"saved as UTF-8", T, (open + QStringLiteral("#OUTPUT_HEAD=Раздел 1\n") + close).toUtf8(), 3, "UTF-8"},
      {"saved as UTF-8 with a BOM", T, "\xEF\xBB\xBF" + W(open + close), 1, "UTF-8"},

      {"a control character", X, W(open) + "#STARTBLOCK=<a>\x01</a>\r\n" + W(close), 3, "U+0001"},
      {"a lone CR inside a line", T, QByteArray("#FK_FORM=A,1\r#REPORTID=55\n#FK_FORM=B,1\n"), 1, "U+000D"},
      {"byte 0x98, unassigned in windows-1251", T, W(open) + "#OUTPUT_HEAD=a\x98\r\n" + W(close), 3, "U+0098"},
      {"a tab is a blank", T, W(open) + "#OUTPUT_HEAD=a\tb\r\n" + W(close), 0, ""},

      // Values cut at a second "=".
      {"#REPORTID=58 OR 1=1", T, W("#FK_FORM=A,1\n#REPORTID=58 OR 1=1\n#FK_FORM=B,1\n"), 2, "Второй знак «=»"},
      {"#STARTBLOCK with a second \"=\"", X, S1("#STARTBLOCK=<Раздел Номер=\"2\">\n"), 3, "часть «=\"2\">» была бы"},
      {"#ENDBLOCK with a second \"=\"", G, S1("#ENDBLOCK=</a b=c>\n"), 3, "Второй знак «=»"},
      {"#HIDE with a second \"=\"", T, S1("#TOTALS_COUNT=1\n#TOTAL=1\n#HIDE=1=0\n"), 5, "Второй знак «=»"},

      // Numbers.
      {"#REPORTID=58 OR 1", T, S1("#REPORTID=58 OR 1\n"), 3, "номер отчета пишется цифрами"},
      {"#REPORTID with a hostile version", T, S1("#REPORTID=58,1;DROP\n"), 3, "версия"},
      {"#FINID that is no number", T, S1("#FINID=abc\n"), 3, "целым числом от 0"},
      {"#EMPTY out of its modes", T, S1("#EMPTY=3\n"), 3, "от 0 до 2"},
      {"#FINID negative", X, S1("#FINID=-1\n"), 3, "«#FINID»"},
      {"#INPUT_RANGE last row before the first", T, S1("#INPUT_RANGE=1,10,5\n"), 3, "#INPUT_RANGE"},
      {"#INPUT_RANGE past the sheet", T, S1("#INPUT_RANGE=1,1,1000000\n"), 3, "#INPUT_RANGE"},
      {"#INPUT_STRS column 999", T, S1("#INPUT_STRS=1,2,999\n"), 3, "номера столбцов"},
      {"#INPUT_SUMS fifteen columns", T, S(QStringLiteral("#INPUT_SUMS=%1\n").arg(fifteen)), 3, "не больше 14"},
      {"a known key without a value", T, S1("#FINID\n"), 3, "нет знака «=»"},
      {"#DYNAMIC that is no number", I, W("#FK_FORM=0503737,1\n#DYNAMIC=да\n#$\n"), 2, "#DYNAMIC"},

      // Names that become paths.
      {"#FK_FORM=../x", T, W("#FK_FORM=../x,1\n#REPORTID=55\n" + close), 1, "именем файла"},
      {"#FK_FORM=/x/y", T, W("#FK_FORM=/x/y,1\n#REPORTID=55\n" + close), 1, "именем файла"},
      {"#FK_FORM=a/b", T, W("#FK_FORM=a/b,1\n#REPORTID=55\n" + close), 1, "именем файла"},
      {"#FK_FORM=C:\\x", T, W("#FK_FORM=C:\\x,1\n#REPORTID=55\n" + close), 1, "именем файла"},
      {"#FK_FORM without a form", T, W("#FK_FORM=,1\n#REPORTID=55\n" + close), 1, "не указано имя формы"},
      {"#FK_FORM without a section", T, W("#FK_FORM=F0503737\n#REPORTID=55\n" + close), 1, "номер раздела"},
      {"a closing line without a form", T, W(open + "#FK_FORM=\n"), 0, ""},
      {"#PREFIXNAME=../x", X, S1("#PREFIXNAME=../x\n"), 3, "частью имени файла"},
      {"#PREFIXNAME=a/b", G, S1("#PREFIXNAME=a/b\n"), 3, "частью имени файла"},
      {"#TEMPLATE=../x.xml", X, S1("#TEMPLATE=../x.xml\n"), 3, "без папок"},
      {"#TEMPLATE=/x/y.xml", X, S1("#TEMPLATE=/x/y.xml\n"), 3, "без папок"},
      {"#TEMPLATE=a/b.xml", G, S1("#TEMPLATE=a/b.xml\n"), 3, "без папок"},
      {"#TEMPLATE=C:\\x.xml", G, S1("#TEMPLATE=C:\\x.xml\n"), 3, "без папок"},
      {"#TEMPLATE without an extension", X, S1("#TEMPLATE=FNS\n"), 3, "одним расширением"},
      {"#TEMPLATE with two extensions", X, S1("#TEMPLATE=FNS.xml.bak\n"), 3, "одним расширением"},
      {"#TEMPLATE missing in the templates folder", X, S1("#TEMPLATE=NONE.xml\n"), 3, "не найден в папке", true},

      // Block structure.
      {"no closing #FK_FORM", T, W("#FK_FORM=A,1\n#REPORTID=55\n#FK_FORM=B,1\n#REPORTID=56\n#FINID=2\n"), 5,
       "не закрыт"},
      {"a directive after the closing line", T, W(open + close + "#FINID=2\n"), 4, "не закрыт"},
      {"the closing line repeats the open block", T, W(open + "#FK_FORM=F0503737,1\n"), 2, "не закрыт"},
      {"directives but no block", T, W("#REPORTID=55\n#FINID=1\n"), 2, "ни одного блока"},
      {"only a closing line", T, W("#FK_FORM=A,1\n"), 1, "ни одного выполняемого"},
      {"form A, B, then A again", T,
       W("#FK_FORM=A,1\n#REPORTID=55\n#FK_FORM=B,1\n#REPORTID=56\n#FK_FORM=a,2\n#REPORTID=57\n#FK_FORM=END\n"), 5,
       "должны идти подряд"},
      {"form A, B, then A as the closing line", T,
       W("#FK_FORM=A,1\n#REPORTID=55\n#FK_FORM=A,2\n#FK_FORM=B,1\n#REPORTID=56\n#FK_FORM=A,1\n"), 0, ""},
      {"#TOTAL past the group's totals", T, S1("#TOTALS_COUNT=1\n#TOTAL=2\n"), 4, "#TOTAL=2"},
      {"#REPORTID drops the totals", T, S1("#TOTALS_COUNT=1\n#REPORTID=56\n#TOTAL=1\n"), 5, "#TOTAL=1"},
      {"#COLS before any #TOTAL", T, S1("#COLS=FLD_KBK\n"), 3, "«#TOTAL»"},

      // Output items.
      {"SUM99", T, S1("#OUTPUT_DATA=CODE_STR|SUM99\n"), 3, "SUM99"},
      {"PRE13", T, S1("#OUTPUT_DATA=PRE13\n"), 3, "PRE13"},
      {"SUM without a number in the treasury", T, S1("#OUTPUT_DATA=SUM\n"), 3, "от 1 до 14"},
      {"SUM(…) with SUM99", T, S1("#OUTPUT_DATA=SUM(SUM01,-SUM99)\n"), 3, "-SUM99"},
      {"SUM(…) with PRE13", T, S1("#OUTPUT_DATA=NEISP(SUM01,PRE13)\n"), 3, "PRE13"},
      {"SUM(…) with another prefix", T, S1("#OUTPUT_DATA=SUM(SUM01,ABC01)\n"), 3, "ABC01"},
      {"SUM of 10,000 operands", T, S(QStringLiteral("#OUTPUT_DATA=SUM(%1)\n").arg(tenThousand)), 3, "10000 аргументов"},
      {"PADR width 10^9", T, S1("#OUTPUT_DATA=PADR(KBK,0,1000000000)\n"), 3, "ширина"},
      {"a \"%\" in a refused item stays as written", T, S1("#OUTPUT_DATA=PADR(K%1%2,0,1000000000)\n"), 3,
       "«PADR(K%1%2,0,1000000000)»: ширина — целое число от 0 до 1000, а не «1000000000»"},
      {"PADL width 1001", T, S1("#OUTPUT_DATA=PADL(KBK,0,1001)\n"), 3, "ширина"},
      {"ACCZ width 10^9", X, S1("#OUTPUT_DATA=ACCZ(ACCD,0,1000000000)\n"), 3, "ширина"},
      {"PADR without its fill character", T, S1("#OUTPUT_DATA=PADR(KBK,,20)\n"), 3, "знак заполнения"},
      {"substring from a negative position", T, S1("#OUTPUT_DATA=MID(NAME_STR,-1,5)\n"), 3, "начальная позиция"},
      {"substring from position 0", T, S1("#OUTPUT_DATA=MID(NAME_STR,0,5)\n"), 3, "начальная позиция"},
      {"substring length 10^9", T, S1("#OUTPUT_DATA=MID(NAME_STR,1,1000000000)\n"), 3, "длина"},
      {"ACCS length past 1000", G, S1("#OUTPUT_DATA=ACCS(ACCD,1,1001)\n"), 3, "длина"},
      {"ACCDR from position 0", X, S1("#OUTPUT_DATA=ACCDR(ACCD,0,5)\n"), 3, "начальная позиция"},
      {"PADR(KBK,0,20 unclosed", T, S1("#OUTPUT_DATA=CODE_STR|PADR(KBK,0,20\n"), 3, "не закрыта скобка"},
      {"a \")\" without its \"(\"", T, S1("#OUTPUT_DATA=KBK)|SUM01\n"), 3, "без открывающей"},
      {"text after the call", T, S1("#OUTPUT_DATA=PADR(KBK,0,20)X\n"), 3, "лишний текст"},
      {"a call inside a call", T, S1("#OUTPUT_DATA=PADR(LAST(KBK),0,20)\n"), 3, "не вызов"},
      {"PADR with two arguments", T, S1("#OUTPUT_DATA=PADR(KBK,20)\n"), 3, "нужно аргументов: 3"},
      {"SUM(…) in the tax file", X, S1("#OUTPUT_DATA=SUM(SUM01,SUM02)\n"), 3, "не выполняется"},
      {"NEISP in the portal file", G, S1("#OUTPUT_DATA=NEISP(SUM01,SUM02)\n"), 3, "не выполняется"},
      {"SUBTOTAL in the portal file", G, S1("#OUTPUT_DATA=SUBTOTAL(SUM1,KOSGU,211)\n"), 3, "не выполняется"},
      {"a substring in the tax file", X, S1("#OUTPUT_DATA=MID(NAME_STR,1,5)\n"), 3, "«MID»"},
      {"#SORT substring from 0", T, S1("#SORT=SUBSTR(FLD_KBK,0,3)\n"), 3, "началом от 1"},
      {"#COLS with a call inside a call", T, S1("#TOTALS_COUNT=1\n#TOTAL=1\n#COLS=SUBSTR(ACTPAS(FLD_ACCD),1,2)\n"), 5,
       "ИМЯ(СТОЛБЕЦ,НАЧАЛО,ДЛИНА)"},
      {"#SORT unclosed", T, S1("#SORT=FLD_KBK,ACTPAS(FLD_ACCD,1,1\n"), 3, "не закрыта скобка"},

      // Filters.
      {"CODE_STR filter without its upper bound", T, S1("#FILTER=CODE_STR,010\n"), 3, "аргументов: 2"},
      {"ONE filter without its argument", X, S1("#FILTER=ONE\n"), 3, "аргументов: 1"},
  };
  // Every row is parsed under the fixed name SCRIPT.TXT, and the name is checked against each
  // error's File.
  for (const TCase& c : cases) {
    const TExportScript s =
        ParseExportScript(c.Bytes, QStringLiteral("SCRIPT.TXT"), c.Kind, c.WithTemplates ? Templates() : QString());
    // Attaches the row name and the full dump to any failure below, so the message shows which row
    // failed.
    SCOPED_TRACE(std::string(c.Name) + "\n" + Dump(s).toStdString());
    // A valid row must give no errors and at least one block; warnings are allowed and not
    // counted.
    if (c.Line == 0 && QByteArray(c.Fragment).isEmpty()) {
      EXPECT_TRUE(s.Ok());
      EXPECT_FALSE(s.Blocks.isEmpty());
      continue;
    }
    // An ASSERT inside the loop returns from the whole test, so the rows after a row that wrongly
    // parses cleanly are not checked in that run.
    ASSERT_FALSE(s.Errors.isEmpty());
    // Only the first error is compared; rows such as the one with a lone CR may produce more.
    EXPECT_EQ(s.Errors.first().Line, c.Line);
    EXPECT_EQ(s.Errors.first().File, QStringLiteral("SCRIPT.TXT"));
    // The fragment is a substring match, so a row can pin either a short key phrase or, as in the
    // "%" row, the whole message to show that "%1" is not replaced.
    EXPECT_TRUE(s.Errors.first().Text.contains(QString::fromUtf8(c.Fragment)));
  }
}

// What is ignored is still listed: unknown keys, columns and filters, each
// with its line, and the script runs.
TEST(ExportScriptWarnings, IgnoredLinesAreListedWithTheirLines) {
  // Script lines: 3 is #TEMPLATE, which the treasury kind ignores; 4 through 7 name an unknown
  // column, item, filter and output filter. 8 reopens form A section 1 before the closing line.
  // Each gives one warning and no error.
  const TExportScript s = ParseExportScript(
      W("#FK_FORM=A,1\n#REPORTID=55\n#TEMPLATE=x.xml\n#SORT=FLD_KBK,FLD_NOSUCH\n#OUTPUT_DATA=KBK|NOSUCH\n"
        "#FILTER=NOSUCH,1\n#OUTPUT_FILTER=NOSUCH\n#FK_FORM=A,1\n#FK_FORM=END\n"),
      QStringLiteral("FK_EXPORT.TXT"), TScriptKind::Treasury);
  // Warnings must not turn into errors: the script still has to be Ok.
  ASSERT_TRUE(s.Ok()) << Dump(s).toStdString();
  const struct {
    int line;
    const char* fragment;
  } expected[] = {
      {3, "«#TEMPLATE»"}, {4, "«FLD_NOSUCH»"}, {5, "«NOSUCH»"}, {6, "Фильтр строк «NOSUCH»"}, {7, "Фильтр вывода"},
      {8, "продолжается"},
  };
  // The count must match exactly and the order must follow the script lines, so one extra or
  // missing warning fails here.
  ASSERT_EQ(s.Warnings.size(), std::size(expected)) << Dump(s).toStdString();
  for (int i = 0; i < s.Warnings.size(); ++i) {
    EXPECT_EQ(s.Warnings[i].Line, expected[i].line) << i;
    EXPECT_TRUE(s.Warnings[i].Text.contains(QString::fromUtf8(expected[i].fragment))) << s.Warnings[i].Text.toStdString();
  }
  // The portal knows four row filters only; the import warns of a block that never runs.
  const TExportScript portal =
      ParseExportScript(W("#FK_FORM=A,1\n#FILTER=ONE,0\n#FK_FORM=B,1\n"), QStringLiteral("GMU_EXPORT.TXT"), TScriptKind::Portal);
  ASSERT_EQ(portal.Warnings.size(), 1);
  EXPECT_EQ(portal.Warnings[0].Line, 2);
  const TExportScript import =
      ParseExportScript(W("#FK_FORM=A,1\n#REPORTID=55\n#FK_FORM=B,1\n#$\n"), QStringLiteral("FK_IMPORT.TXT"),
                        TScriptKind::TreasuryImport);
  ASSERT_TRUE(import.Ok());
  ASSERT_EQ(import.Warnings.size(), 1);
  EXPECT_EQ(import.Warnings[0].Line, 1);
  EXPECT_TRUE(import.Warnings[0].Text.contains(QStringLiteral("«#$»")));
}

// The parsed form the interpreters walk: blocks with their lines, every
// directive in order, items, operands, columns and filters split.
TEST(ExportScriptShape, BlocksKeepTheirDirectivesInOrder) {
  // Script lines: 1 is a comment and 2 is a #REPORTID before any #FK_FORM, so it goes into
  // Prelude. Blocks start at 3, 11 and 13, and 14 is the closing line.
  const TExportScript s = ParseExportScript(
      W("// заголовок\n#REPORTID=48,2019\n#FK_FORM=F0503769,1\n#FINID=2\n#TOTALS_COUNT=1\n#TOTAL=1\n"
        "#COLS=FLD_KBK,ACTPAS(FLD_ACCD),SUBSTR(FLD_KOSGU,2,3)\n#OUTPUT_DATA=SUM01#|SUM(sum01,-PRE12)|PADR(KBK,0,20)||"
        "MID(NAME_STR,3,4)\n#FILTER=code_str,010,200\n#OUTPUT_HEAD=Итог=всего\n#FK_FORM=F0503769,2\n#EMPTY=1\n"
        "#FK_FORM=F0503127,1\n#FK_FORM=END\n"),
      QStringLiteral("FK_EXPORT.TXT"), TScriptKind::Treasury);
  ASSERT_TRUE(s.Ok()) << Dump(s).toStdString();
  // Only directives that come before the first #FK_FORM land in Prelude; the leading comment is
  // not kept.
  ASSERT_EQ(s.Prelude.size(), 1);
  EXPECT_EQ(s.Prelude[0].Key, QStringLiteral("#REPORTID"));
  // "48,2019" splits at the comma: the report number goes to Numbers and the text after it goes to
  // Version.
  EXPECT_EQ(s.Prelude[0].Numbers, QList<int>{48});
  EXPECT_EQ(s.Prelude[0].Version, QStringLiteral("2019"));
  ASSERT_EQ(s.Blocks.size(), 3);
  EXPECT_EQ(s.Blocks[0].Form, QStringLiteral("F0503769"));
  EXPECT_EQ(s.Blocks[0].Section, QStringLiteral("1"));
  EXPECT_EQ(s.Blocks[0].FirstLine, 3);
  // A block's LastLine is the line just before the next #FK_FORM; here that is 10, because 11
  // opens section 2.
  EXPECT_EQ(s.Blocks[0].LastLine, 10);
  EXPECT_EQ(s.Blocks[1].Section, QStringLiteral("2"));
  EXPECT_EQ(s.Blocks[1].FirstLine, 11);
  EXPECT_EQ(s.Blocks[2].Form, QStringLiteral("F0503127"));
  // The last real block holds only its #FK_FORM line. LastLine 13 shows that the closing line on
  // 14 belongs to no block.
  EXPECT_TRUE(s.Blocks[2].Directives.isEmpty());
  EXPECT_EQ(s.Blocks[2].LastLine, 13);

  const QList<TParsedDirective>& d = s.Blocks[0].Directives;
  QStringList keys;
  // Joins key and line as "KEY@LINE" so that a single list comparison checks the order, the lines
  // and the absence of the #FK_FORM lines themselves.
  for (const TParsedDirective& x : d) keys << QStringLiteral("%1@%2").arg(x.Key).arg(x.Line);
  EXPECT_EQ(keys, (QStringList{"#FINID@4", "#TOTALS_COUNT@5", "#TOTAL@6", "#COLS@7", "#OUTPUT_DATA@8", "#FILTER@9",
                               "#OUTPUT_HEAD@10"}));
  EXPECT_EQ(d[0].Numbers, QList<int>{2});
  // #OUTPUT_HEAD keeps everything after the first "=", second "=" included, unlike the keys
  // refused in the table.
  EXPECT_EQ(d[6].Value, QStringLiteral("Итог=всего"));

  // A plain column gets FuncKind 0 and its attribute. ACTPAS(…) gets 1 and keeps its column name.
  // SUBSTR(FLD_KOSGU,2,3) gets 2 with start A=2 and length B=3.
  ASSERT_EQ(d[3].Columns.size(), 3);
  EXPECT_EQ(d[3].Columns[0].Attrib, int(FLD_KBK));
  EXPECT_EQ(d[3].Columns[0].FuncKind, 0);
  EXPECT_EQ(d[3].Columns[1].Name, QStringLiteral("FLD_ACCD"));
  EXPECT_EQ(d[3].Columns[1].FuncKind, 1);
  EXPECT_EQ(d[3].Columns[2].Attrib, int(FLD_KOSGU));
  EXPECT_EQ(d[3].Columns[2].FuncKind, 2);
  EXPECT_EQ(d[3].Columns[2].A, 2);
  EXPECT_EQ(d[3].Columns[2].B, 3);

  const QList<TOutputItem>& items = d[4].Items;
  ASSERT_EQ(items.size(), 5);
  // A trailing "#" stays part of the keyword instead of being cut off or read as a comment.
  EXPECT_EQ(items[0].Keyword, QStringLiteral("SUM01#"));
  EXPECT_EQ(items[0].Func, int(ITEMFUNC_NONE));
  EXPECT_EQ(items[1].Func, int(ITEMFUNC_SUM));
  // A holds the argument text as written, lowercase "sum01" included. The parsed operands below
  // show that case is ignored: sum01 reads as current column 1.
  EXPECT_EQ(items[1].A, QStringLiteral("sum01,-PRE12"));
  ASSERT_EQ(items[1].Operands.size(), 2);
  EXPECT_FALSE(items[1].Operands[0].Negated);
  // The PRE prefix sets Accumulator and the leading "-" sets Negated, so "-PRE12" is column 12,
  // negated, from the accumulated values.
  EXPECT_FALSE(items[1].Operands[0].Accumulator);
  EXPECT_EQ(items[1].Operands[0].Number, 1);
  EXPECT_TRUE(items[1].Operands[1].Negated);
  EXPECT_TRUE(items[1].Operands[1].Accumulator);
  EXPECT_EQ(items[1].Operands[1].Number, 12);
  EXPECT_EQ(items[2].Func, int(ITEMFUNC_PADR));
  EXPECT_EQ(items[2].FuncName, QStringLiteral("PADR"));
  EXPECT_EQ(items[2].Keyword, QStringLiteral("KBK"));
  // The fill argument of PADR stays text in A ("0"), while the width is parsed into IntB (20).
  EXPECT_EQ(items[2].A, QStringLiteral("0"));
  EXPECT_EQ(items[2].IntB, 20);
  // The empty item between "||" is kept as an item with no text and no keyword, which is why there
  // are 5 items and not 4.
  EXPECT_TRUE(items[3].Text.isEmpty());
  EXPECT_TRUE(items[3].Keyword.isEmpty());
  // MID maps to the same substring function as the other substring forms, with start 3 and length
  // 4 parsed into IntA and IntB.
  EXPECT_EQ(items[4].Func, int(ITEMFUNC_SUBSTR));
  EXPECT_EQ(items[4].IntA, 3);
  EXPECT_EQ(items[4].IntB, 4);
  // Each item carries the script line of its #OUTPUT_DATA so that later messages can name it.
  EXPECT_EQ(items[4].Line, 8);

  // The filter keyword is uppercased ("code_str" becomes CODE_STR), while the arguments stay text
  // so the leading zero of "010" survives.
  EXPECT_EQ(d[5].Filter.Keyword, QStringLiteral("CODE_STR"));
  EXPECT_EQ(d[5].Filter.Args, (QStringList{"010", "200"}));

  // One #OUTPUT_DATA value alone, as the item evaluator's callers make them.
  QList<TOutputItem> one;
  QList<TScriptMessage> warnings;
  QString error;
  // The line argument, 7 here, is given to every item and to every warning, so callers that parse
  // one value alone still get messages that point at the right line.
  ASSERT_TRUE(ParseOutputItems(QStringLiteral("KBK|NEISP(SUM01,-PRE02)|NOSUCH"), TScriptKind::Treasury, 7, &one,
                               &warnings, &error));
  ASSERT_EQ(one.size(), 3);
  EXPECT_EQ(one[1].Func, int(ITEMFUNC_NEISP));
  EXPECT_EQ(one[1].Operands.size(), 2);
  // An unknown keyword like NOSUCH still becomes an item and adds one warning rather than failing
  // the parse.
  EXPECT_EQ(one[2].Line, 7);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_EQ(warnings[0].Line, 7);
  // The tax kind has no SUM(…) function, so the whole value is refused. The list filled by the
  // previous call is emptied and the reason goes to error; a null warnings pointer is accepted.
  EXPECT_FALSE(ParseOutputItems(QStringLiteral("KBK|SUM(SUM01)"), TScriptKind::Tax, 1, &one, nullptr, &error));
  EXPECT_TRUE(one.isEmpty());
  EXPECT_TRUE(error.contains(QStringLiteral("«SUM»"))) << error.toStdString();
}

// The file's size and lines are capped before anything is decoded; a file
// that is not there is the interpreters' own message.
TEST_F(ScriptFiles, LargeAndMissingFilesAreRefused) {
  // 100 MB of ordinary lines: refused by its size, after reading 4 MB.
  const QString big = dir.filePath(QStringLiteral("big.txt"));
  {
    // Writes five 1 MB chunks of ordinary comment lines and then grows the file to 100 MB, so only
    // the size can be the reason it is refused.
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray line = "// комментарий\r\n";
    QByteArray chunk;
    while (chunk.size() < 1024 * 1024) chunk += line;
    for (int i = 0; i < 5; ++i) f.write(chunk);
    ASSERT_TRUE(f.resize(100LL * 1024 * 1024));  // the rest sparse
  }
  TExportScript s = ReadExportScript(big, TScriptKind::Treasury);
  ASSERT_EQ(s.Errors.size(), 1);
  EXPECT_EQ(s.Errors[0].Line, 0);
  EXPECT_TRUE(s.Errors[0].Text.contains(QStringLiteral("больше 4 МБ"))) << s.Errors[0].Text.toStdString();
  EXPECT_TRUE(s.Blocks.isEmpty());

  // A 10 MB line on line 3: named, though the file is too large as well.
  const QString longLine = dir.filePath(QStringLiteral("line.txt"));
  WriteBytes(longLine, W("#FK_FORM=A,1\n#REPORTID=55\n#OUTPUT_DATA=") + QByteArray(10 * 1024 * 1024, 'K') + "\r\n" +
                           W("#FK_FORM=END\n"));
  s = ReadExportScript(longLine, TScriptKind::Treasury);
  ASSERT_EQ(s.Errors.size(), 1);
  EXPECT_EQ(s.Errors[0].Line, 3);
  // The formatted message starts with the file's base name and the line, then the text, so the
  // folder path of the temporary directory does not appear.
  EXPECT_TRUE(FormatScriptMessage(s.Errors[0]).startsWith(QStringLiteral("line.txt, строка 3: Строка длиннее 64 КБ")))
      << FormatScriptMessage(s.Errors[0]).toStdString();

  // A missing file and a folder give the same single message.
  s = ReadExportScript(dir.filePath(QStringLiteral("FK_EXPORT.TXT")), TScriptKind::Treasury);
  ASSERT_EQ(s.Errors.size(), 1);
  EXPECT_EQ(s.Errors[0].Text, QStringLiteral("Не найден файл с настройками экспорта!"));
  s = ReadExportScript(dir.path(), TScriptKind::Treasury);  // a folder is no script either
  ASSERT_EQ(s.Errors.size(), 1);
  EXPECT_EQ(s.Errors[0].Text, QStringLiteral("Не найден файл с настройками экспорта!"));
}

// The first table column is the answer without the extension flag and the second is the answer
// with it. A name with a dot passes only when one extension is required, and then "x.", ".xml" and
// "a.b.xml" fail. Cyrillic letters, "_" and "-" pass; blanks, tabs, slashes, drive letters, an
// empty name and "€" do not.
TEST(ExportScriptNames, OnlyBareNamesBecomeFileNames) {
  const struct {
    const char* name;
    bool bare, withExtension;
  } cases[] = {
      {"F0503737", true, false},   {"ГМУ_шаблон-1", true, false}, {"FNS.xml", false, true}, {"Ёлка.XML", false, true},
      {"../x", false, false},      {"..", false, false},           {"/x/y", false, false},   {"a/b", false, false},
      {"C:\\x", false, false},     {"a b", false, false},          {"", false, false},       {"x.", false, false},
      {".xml", false, false},      {"a.b.xml", false, false},      {"a\tb", false, false},   {"€", false, false},
  };
  for (const auto& c : cases) {
    const QString n = QString::fromUtf8(c.name);
    EXPECT_EQ(IsBareFileName(n), c.bare) << c.name;
    EXPECT_EQ(IsBareFileName(n, true), c.withExtension) << c.name;
  }
  // Only the base name of "/x/a%1.txt" is shown, and "%1" and "%2" stay as written rather than
  // being filled in.
  EXPECT_EQ(FormatScriptMessage({QStringLiteral("/x/a%1.txt"), 3, QStringLiteral("t%2")}),
            QStringLiteral("a%1.txt, строка 3: t%2"));
  EXPECT_EQ(FormatScriptMessage({QStringLiteral("FK_EXPORT.TXT"), 0, QStringLiteral("Не найден")}),
            QStringLiteral("FK_EXPORT.TXT: Не найден"));
  // kMaxNameLength characters is the longest bare name; one more is refused.
  EXPECT_TRUE(IsBareFileName(QString(kMaxNameLength, QLatin1Char('a'))));
  EXPECT_FALSE(IsBareFileName(QString(kMaxNameLength + 1, QLatin1Char('a'))));
}

// rdxctl script check: 0 without errors, 1 with them (JSON and stderr), 2 for
// wrong arguments with nothing on stdout.
TEST_F(ScriptFiles, RdxctlScriptCheck) {
  // XDG_CONFIG_HOME points into the temporary folder so that the run reads no config from outside
  // the test, and RDX_HOME is taken from RDX_PROGRAM_DIR.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
  const QString good = WriteBytes(dir.filePath(QStringLiteral("FNS_EXPORT.TXT")),
                                  W("#FK_FORM=A,1\n#REPORTID=55\n#TEMPLATE=FNS_0503737.xml\n#FOO=1\n#FK_FORM=B,1\n"
                                    "#REPORTID=56\n#FK_FORM=END\n"));
  TRdxctlRun r = RunRdxctl({"script", "check", good, "--kind", "tax", "--templates", Templates()}, env);
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString() << r.Out.toStdString();
  EXPECT_EQ(r.Json.value("kind").toString(), QStringLiteral("tax"));
  EXPECT_EQ(r.Json.value("file").toString(), good);
  EXPECT_EQ(r.Json.value("blocks").toInt(), 2);
  EXPECT_TRUE(r.Json.value("errors").toArray().isEmpty());
  ASSERT_EQ(r.Json.value("warnings").toArray().size(), 1);
  EXPECT_EQ(r.Json.value("warnings").toArray()[0].toObject().value("line").toInt(), 4);
  // A clean run has no "error" member in its JSON; only failing runs add it.
  EXPECT_FALSE(r.Json.contains("error"));

  // The same script against a folder without its skeleton, then a hostile one.
  r = RunRdxctl({"script", "check", good, "--kind", "tax", "--templates", dir.path()}, env);
  EXPECT_EQ(r.Code, 1);
  // Each of the first three lines has its own fault: a path as form name, a second "=", and SUM99.
  // The three errors show that parsing goes on past the first faulty line.
  const QString bad = WriteBytes(dir.filePath(QStringLiteral("FK_EXPORT.TXT")),
                                 W("#FK_FORM=../x,1\n#REPORTID=58 OR 1=1\n#OUTPUT_DATA=SUM99\n#FK_FORM=END\n"));
  r = RunRdxctl({"script", "check", bad, "--kind", "treasury"}, env);
  EXPECT_EQ(r.Code, 1) << r.Err.toStdString();
  const QJsonArray errors = r.Json.value("errors").toArray();
  ASSERT_EQ(errors.size(), 3) << r.Out.toStdString();
  EXPECT_EQ(errors[0].toObject().value("line").toInt(), 1);
  EXPECT_EQ(errors[1].toObject().value("line").toInt(), 2);
  EXPECT_EQ(errors[2].toObject().value("line").toInt(), 3);
  // The "error" member and stderr both carry the first error, formatted with file and line.
  EXPECT_TRUE(r.Json.value("error").toString().startsWith(QStringLiteral("FK_EXPORT.TXT, строка 1: ")));
  EXPECT_TRUE(r.Err.contains(QStringLiteral("FK_EXPORT.TXT, строка 1: ")));
  // A script file that does not exist is reported with code 1, while a templates folder that does
  // not exist is reported with code 2 in the list below.
  r = RunRdxctl({"script", "check", dir.filePath(QStringLiteral("NONE.TXT")), "--kind", "portal"}, env);
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("Не найден файл с настройками экспорта!")));

  // Each entry breaks the argument rules in one way: no --kind, an unknown kind, --kind twice, an
  // unknown option, --kind with no value, no file, two files, or a templates folder that does not
  // exist.
  const QList<QStringList> wrong = {
      {"script", "check", good},
      {"script", "check", good, "--kind", "xml"},
      {"script", "check", good, "--kind", "tax", "--kind", "tax"},
      {"script", "check", good, "--kind", "tax", "--bogus"},
      {"script", "check", good, "--kind"},
      {"script", "check", "--kind", "tax"},
      {"script", "check", good, good, "--kind", "tax"},
      {"script", "check", good, "--kind", "tax", "--templates", dir.filePath(QStringLiteral("nowhere"))},
  };
  // Every wrong call must give exit code 2, print nothing on stdout and show the usage line on
  // stderr.
  for (const QStringList& args : wrong) {
    r = RunRdxctl(args, env);
    EXPECT_EQ(r.Code, 2) << args.join(' ').toStdString() << "\n" << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty()) << args.join(' ').toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Использование: rdxctl script check"))) << r.Err.toStdString();
  }
}

}  // namespace
