// The parser of $count conditions, without a database: what it makes of the
// language it reads, and what it refuses.

#include "TestSupport.h"
#include "checks/CheckCondition.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// The attributes of a multi-row report such as 0503169 stores them.
const TFieldAttribEnumArray kColumns = {FLD_FIN, FLD_ACCD, FLD_KOSGU, FLD_KBK, FLD_KBKD, FLD_SUM1,
                                        FLD_SUM2, FLD_SUM10, FLD_CODESTR, FLD_STR1, FLD_NUMGROUP};

QString Params(const TCheckCondition& c) {
  QStringList out;
  for (const auto& [name, value] : c.Params)
    out << name + QLatin1Char('=') + QString::fromLatin1(value.typeName()) + QLatin1Char(':') + value.toString();
  return out.join(QLatin1Char(' '));
}

QString Joins(const TCheckCondition& c) {
  QStringList out;
  for (TFieldAttribEnum a : c.Joins) out << AttribName(a);
  return out.join(QLatin1Char(' '));
}

TEST(CheckCondition, EveryFormOfTheLanguageBecomesSqlWithItsLiteralsBound) {
  const struct {
    const char* text;
    const char* sql;
    const char* params;
    const char* joins;
  } cases[] = {
      {"FLD_SUM1 > 60 and FLD_ACCD.CATELCODE STARTING WITH '02'",
       "D.SUM1 > CAST(:C1 AS BIGINT) AND FLD_ACCD.CATELCODE STARTING WITH CAST(:C2 AS VARCHAR(2))",
       "C1=qlonglong:60 C2=QString:02", "FLD_ACCD"},
      // Whole names: FLD_SUM1 is not read inside FLD_SUM10, FLD_KBK not inside FLD_KBKD.
      {"fld_sum10 = 0 and Fld_Sum1 >= 1.5", "D.SUM10 = CAST(:C1 AS BIGINT) AND D.SUM1 >= CAST(:C2 AS DOUBLE PRECISION)",
       "C1=qlonglong:0 C2=double:1.5", ""},
      {"FLD_KBKD.CATELCODE = '851' or FLD_KBK.catelname containing 'Ёлка'",
       "FLD_KBKD.CATELCODE = CAST(:C1 AS VARCHAR(3)) OR FLD_KBK.CATELNAME CONTAINING CAST(:C2 AS VARCHAR(4))",
       "C1=QString:851 C2=QString:Ёлка", "FLD_KBKD FLD_KBK"},
      {"D.SUM2 - D.SUM1 > 0", "D.SUM2 - D.SUM1 > CAST(:C1 AS BIGINT)", "C1=qlonglong:0", ""},
      {"(D.SUM1 + D.SUM2) * 2 <> -D.SUM10 / 3", "(D.SUM1 + D.SUM2) * CAST(:C1 AS BIGINT) <> -D.SUM10 / CAST(:C2 AS BIGINT)",
       "C1=qlonglong:2 C2=qlonglong:3", ""},
      {"not (FLD_SUM1 between 1 and 10) and FLD_SUM2 not between -5 and 5",
       "NOT (D.SUM1 BETWEEN CAST(:C1 AS BIGINT) AND CAST(:C2 AS BIGINT)) AND D.SUM2 NOT BETWEEN -CAST(:C3 AS BIGINT) AND "
       "CAST(:C4 AS BIGINT)",
       "C1=qlonglong:1 C2=qlonglong:10 C3=qlonglong:5 C4=qlonglong:5", ""},
      {"D.CODE_STR in (10, -20, 30.5) and FLD_STR1 not in ('a', 'it''s')",
       "D.CODE_STR IN (CAST(:C1 AS BIGINT), CAST(:C2 AS BIGINT), CAST(:C3 AS DOUBLE PRECISION)) AND D.STR1 NOT IN "
       "(CAST(:C4 AS VARCHAR(1)), CAST(:C5 AS VARCHAR(4)))",
       "C1=qlonglong:10 C2=qlonglong:-20 C3=double:30.5 C4=QString:a C5=QString:it's", ""},
      {"FLD_STR1 like 'x%' and FLD_STR1 not like '%y' and FLD_STR1 not starting 'z' and FLD_STR1 not containing ''",
       "D.STR1 LIKE CAST(:C1 AS VARCHAR(2)) AND D.STR1 NOT LIKE CAST(:C2 AS VARCHAR(2)) AND D.STR1 NOT STARTING WITH "
       "CAST(:C3 AS VARCHAR(1)) AND D.STR1 NOT CONTAINING CAST(:C4 AS VARCHAR(1))",
       "C1=QString:x% C2=QString:%y C3=QString:z C4=QString:", ""},
      {"FLD_KOSGU is null or D.ID_KBK is not null", "D.ID_KOSGU IS NULL OR D.ID_KBK IS NOT NULL", "", ""},
      {"1=1", "CAST(:C1 AS BIGINT) = CAST(:C2 AS BIGINT)", "C1=qlonglong:1 C2=qlonglong:1", ""},
      {"D.SUM1 != 0", "D.SUM1 <> CAST(:C1 AS BIGINT)", "C1=qlonglong:0", ""},
      // Text that looks like SQL inside a literal is a value.
      {"FLD_KBK.CATELNAME = 'select; -- /* drop'''", "FLD_KBK.CATELNAME = CAST(:C1 AS VARCHAR(19))",
       "C1=QString:select; -- /* drop'", "FLD_KBK"},
      // AND binds tighter than OR; the parentheses written stay.
      {"(FLD_SUM1 > 0 or FLD_SUM2 > 0) and FLD_KOSGU.CATELCODE = '211'",
       "(D.SUM1 > CAST(:C1 AS BIGINT) OR D.SUM2 > CAST(:C2 AS BIGINT)) AND FLD_KOSGU.CATELCODE = CAST(:C3 AS VARCHAR(3))",
       "C1=qlonglong:0 C2=qlonglong:0 C3=QString:211", "FLD_KOSGU"},
      {"FLD_KBK.CATELCODE like '%244' and FLD_KBK.CATELCODE <> '0'",
       "FLD_KBK.CATELCODE LIKE CAST(:C1 AS VARCHAR(4)) AND FLD_KBK.CATELCODE <> CAST(:C2 AS VARCHAR(1))",
       "C1=QString:%244 C2=QString:0", "FLD_KBK"},  // one join for two uses
  };
  for (const auto& c : cases) {
    TCheckCondition out;
    const QString why = ParseCheckCondition(QString::fromUtf8(c.text), &kColumns, &out);
    ASSERT_EQ(why, QString()) << c.text;
    EXPECT_EQ(out.Sql, QString::fromUtf8(c.sql)) << c.text;
    EXPECT_EQ(Params(out), QString::fromUtf8(c.params)) << c.text;
    EXPECT_EQ(Joins(out), QString::fromUtf8(c.joins)) << c.text;
    EXPECT_EQ(out.Text, QString::fromUtf8(c.text));
  }
}

TEST(CheckCondition, AnythingElseIsRefusedWithTheReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      // Literal forms the database reads otherwise than a plain scanner does.
      {"q'{'}' <> (select gen_id(GEN_FORMHEADERS_ID, -90) from rdb$database) || 'abc' and 'x' = q'{'}'",
       "строки вида q'…' недопустимы"},
      {"FLD_STR1 = Q'[x]'", "строки вида Q'…' недопустимы"},
      {"FLD_STR1 = N'x'", "строки вида N'…' недопустимы"},
      {"FLD_STR1 = x'41'", "строки вида x'…' недопустимы"},
      {"FLD_STR1 = _UTF8'x'", "строки вида _UTF8'…' недопустимы"},
      // Comments and statement separators.
      {"FLD_SUM1 > 0 -- and more", "комментарии недопустимы"},
      {"FLD_SUM1 > 0 /* x */", "комментарии недопустимы"},
      {"FLD_SUM1 > 0; delete from FORMDATA", "знак «;» недопустим"},
      // Sub-selects, generators, statements, system tables.
      {"FLD_SUM1 > (SELECT COUNT(*) FROM USERS)", "слово «SELECT» недопустимо"},
      {"FLD_SUM1 > 0 and exists (select 1 from USERS)", "слово «select» недопустимо"},
      {"gen_id(GEN_FORMHEADERS_ID, -90) > 0", "слово «gen_id» недопустимо"},
      {"next value for GEN_USERS_ID > 0", "слово «next» недопустимо"},
      {"FLD_SUM1 in (1) union all", "слово «union» недопустимо"},
      {"execute block as begin end", "слово «execute» недопустимо"},
      {"rdb$get_context('SYSTEM', 'DB_NAME') is not null", "системные имена недопустимы: «rdb$get_context»"},
      {"MON$ATTACHMENTS.MON$USER = 'x'", "системные имена недопустимы: «MON$ATTACHMENTS»"},
      {"USERS.PASSWD starting 'a'", "неизвестное имя «USERS»"},
      {"\"D\".SUM1 > 0", "имена в двойных кавычках недопустимы"},
      {"D.SUM1 > :HEADID", "параметры недопустимы"},
      {"D.SUM1 > ?", "параметры недопустимы"},
      {"FLD_STR1 || 'x' = 'yx'", "недопустимый знак «|»"},
      // Functions and names the records do not have.
      {"upper(FLD_STR1) = 'X'", "функции недопустимы: «upper»"},
      {"ascii_val(FLD_STR1) > 64", "функции недопустимы: «ascii_val»"},
      {"FLD_SUM9 > 0", "графы «FLD_SUM9» нет в отчете"},
      {"FLD_NOPE > 0", "неизвестное имя «FLD_NOPE»"},
      {"FLD_FIN.CATELCODE = '4'", "у графы «FLD_FIN» нет столбца в записях отчета"},
      {"FLD_SUM1.CATELCODE = '4'", "графа «FLD_SUM1» не ссылается на справочник"},
      {"FLD_KBK.ID = 4", "у элемента справочника графы «FLD_KBK» можно взять только CATELCODE или CATELNAME"},
      {"D.PASSWD = 'x'", "столбца «D.PASSWD» нет в записях отчета"},
      {"H.ID_ORGANIZATION = 1", "неизвестное имя «H»"},
      // Numbers and the shape of the condition.
      {"FLD_SUM1 > 1e3", "неверное число «1e3»"},
      {"FLD_SUM1 > 1.", "неверное число «1.»"},
      {"FLD_SUM1 > 1234567890123456", "число «1234567890123456» длиннее 15 значащих цифр"},
      {"", "условие пустое"},
      {"  ", "условие пустое"},
      {"FLD_SUM1", "условие не закончено: ожидается сравнение"},
      {"FLD_SUM1 > 0 FLD_SUM2 > 0", "лишний текст начиная с «FLD_SUM2»"},
      {"FLD_SUM1 > 0)", "скобки не согласованы"},
      {"(FLD_SUM1 > 0", "скобки не согласованы"},
      {"FLD_SUM1 in (FLD_SUM2)", "ожидается число или строка в кавычках, а не «FLD_SUM2»"},
      {"FLD_SUM1 between 1 or 2", "ожидается AND, а не «or»"},
      {"FLD_SUM1 is 0", "ожидается NULL, а не «0»"},
      {"FLD_SUM1 = and", "ожидается значение, а не «and»"},
      {"FLD_STR1 = 'open", "строка в кавычках не закрыта"},
      {"FLD_SUM1 = 1 ^ 2", "недопустимый знак «^»"},
  };
  for (const auto& c : cases) {
    TCheckCondition out;
    EXPECT_EQ(ParseCheckCondition(QString::fromUtf8(c.text), &kColumns, &out), QString::fromUtf8(c.reason)) << c.text;
  }
  // Without the report's attributes any stored attribute is taken; the rest stays refused.
  TCheckCondition out;
  EXPECT_EQ(ParseCheckCondition(QStringLiteral("FLD_SUM9 > 0"), nullptr, &out), QString());
  EXPECT_EQ(ParseCheckCondition(QStringLiteral("FLD_FIN > 0"), nullptr, &out),
            QStringLiteral("у графы «FLD_FIN» нет столбца в записях отчета"));
}

TEST(CheckCondition, SignificantDigitsOfANumber) {
  const struct {
    const char* number;
    int digits;
  } cases[] = {{"0", 0}, {"007", 1}, {"120", 3}, {"1.50", 2}, {"0,001", 1}, {"123456789012345", 15}, {"1234567890123456", 16},
               {"100000000000000.000", 15}};
  for (const auto& c : cases) EXPECT_EQ(SignificantDigits(QLatin1String(c.number)), c.digits) << c.number;
}

}  // namespace
