// The expression language of the control ratios on a small table of stored data,
// without a database.

#include "TestSupport.h"
#include "checks/CheckExpression.h"

#include <gtest/gtest.h>

#include <QMap>

#include <cmath>

namespace {

// Stored data of one report: sums by operand marker, code and column, field
// values, consolidated values and record counts; every read is recorded.
class TFakeData : public TCheckData {
 public:
  // The head id that Header hands back; Sum, FieldValue and CountByCondition each expect this same
  // id, and setting it to -1 makes the evaluator treat the stored report as missing.
  qint64 HeadToGive = 7;
  // Counts Header calls so a test can prove the stored report is looked up at most once per
  // evaluation.
  int HeaderCalls = 0;
  // Arguments of the last Header call; the evaluator must pass its report, fin and period type
  // through unchanged.
  qint64 AskedReport = 0, AskedFin = 0;
  int AskedPeriodType = -1;
  // Keys are built exactly as Sum builds them ("marker|code|column"); a key that is absent reads
  // as 0. For example, "$kosgu211_1A" reads "$kosgu|211|1" = 100 and "$kosgu|211|10" = 5, giving
  // 105, while column 2's 1000 must stay unread.
  QMap<QString, double> Sums{
      {"$kosgu|211|1", 100},  {"$kosgu|211|10", 5},  {"$kosgu|211|2", 1000}, {"$sch|20500000|1", 300},
      {"$sch|20500000|2", 120}, {"$str|030|3", 40},   {"$str|040|1", -25},     {"$kvr|244|1", 11},
      {"$kvr|244|14", 3},     {"$grp|2|1", 9},       {"$sch|21001%|1", 50},   {"$sch|2101%|1", 6},
      {"$str|10.1|3", 4},     {"$grp|002|1", 5},
  };
  // UZ is a field whose value is 0, used to trigger the division-by-zero fault.
  QMap<QString, double> Fields{{"UF1", 2}, {"UF2", 3}, {"UF3", 4}, {"UZ", 0}};
  QMap<QString, double> Meta{{"UF_100", 123.5}};
  // Keyed by the exact condition text; an unknown or altered text yields -1000, so a condition
  // that reached the database trimmed or rewritten shows up as a wrong value.
  QMap<QString, int> Counts{{"D.SUM1 > 0", 4}, {"D.SUM2 - D.SUM1 > 0", 2}, {"FLD_KOSGU.CATELCODE = '2-1'", 3}};
  QStringList Reads;   // "kind code column" of every read after the header
  QString FailOn;      // a field code whose read the database refuses
  // Pending read error set by FieldValue when it reads FailOn; it is handed over, and cleared, by
  // TakeReadError.
  QString Failure;

  // Records its arguments, sets the period to a fixed date that the tests compare against, and
  // returns HeadToGive.
  qint64 Header(qint64 reportId, qint64 finId, int periodType, QDateTime* period) override {
    ++HeaderCalls;
    AskedReport = reportId;
    AskedFin = finId;
    AskedPeriodType = periodType;
    *period = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    return HeadToGive;
  }
  // The EXPECT_EQ fails the test if the evaluator passes any head id other than the one Header
  // gave it.
  double Sum(TCheckOperandKind kind, qint64 headId, const QString& code, int column) override {
    EXPECT_EQ(headId, HeadToGive);
    const QString key = CheckOperandMarker(kind) + QLatin1Char('|') + code + QLatin1Char('|') + QString::number(column);
    Reads << key;
    return Sums.value(key);
  }
  // Still returns the stored value on a refused read; the failure is visible only through
  // TakeReadError, so the evaluator must ask for it after each read.
  double FieldValue(qint64 headId, qint64 reportId, const QString& code) override {
    EXPECT_EQ(headId, HeadToGive);
    Reads << QStringLiteral("field|") + code;
    if (code == FailOn) Failure = QStringLiteral("lock conflict on no wait transaction");
    return Fields.value(code);
  }
  // Takes no head id, which is why $meta operands work without a stored report.
  double MetaTotal(qint64 reportId, qint64 finId, const QString& code) override {
    Reads << QStringLiteral("meta|") + code;
    return Meta.value(code);
  }
  // UF_EMPTY counts as a field of the report with no stored value, so FieldValue yields 0 for it;
  // any other unknown code such as UF_NOPE is reported as absent.
  bool HasField(qint64 reportId, const QString& code, QString* detail) override {
    Reads << QStringLiteral("has|") + code;
    return Fields.contains(code) || code == QLatin1String("UF_EMPTY");  // a field nothing was stored for
  }
  // The report has only these three columns, so a $count condition naming FLD_SUM9 must be
  // refused.
  bool ReportColumns(qint64 reportId, TFieldAttribEnumArray* columns) override {
    *columns = {FLD_KOSGU, FLD_SUM1, FLD_SUM2};
    return true;
  }
  // Records every condition text that reaches it; the fault test checks that no refused condition
  // gets this far.
  int CountByCondition(qint64 headId, const TCheckCondition& condition) override {
    EXPECT_EQ(headId, HeadToGive);
    Reads << QStringLiteral("count|") + condition.Text;
    return Counts.value(condition.Text, -1000);
  }
  // Swapping empties Failure, so each failure is reported exactly once.
  QString TakeReadError() override {
    QString e;
    e.swap(Failure);
    return e;
  }
};

// Operators apply strictly left to right with no precedence: "UF3/UF1-UF2" is 4/2 = 2, then 2-3 =
// -1. "!" negates the running value, so "UF1!UF2" is -2 and UF2 is ignored. "#sch20500000" is
// column 1 minus column 2, 300-120 = 180.
TEST(CheckExpression, EvaluatesEachOperandKindLeftToRight) {
  const struct {
    const char* expr;
    double value;
  } cases[] = {
      {"$kosgu211_1A", 105},          // columns 1 and 10, not column 2
      {"$KOSGU211_1a", 105},          // markers and column digits in any case
      {"$kosgu211", 100},             // column 1 without "_"
      {"-$sch20500000", -300},        // a leading "-": minus the sum
      {"UF1+UF2*UF3", 20},            // (a + b) * c: no precedence
      {"uf1+uf2", 5},                 // field codes are upper-cased
      {"UF1!UF2", -2},                // "!" negates; the operand after it is not used
      {"UF1+UF2!", -5},
      {"UF3/UF1-UF2", -1},
      {"$sch20500000_2", 120},
      {"#sch20500000", 180},          // column 1 minus column 2
      {"$str030_3", 40},
      {"$str040", -25},
      {"#str040", 25},                // absolute value
      {"$kvr244_1E", 14},
      {"$grp2", 9},
      {"$meta uf_100", 123.5},
      {"$count^D.SUM1 > 0^", 4},
      {"2.5*UF1", 5},
      {"1,5+UF1", 3.5},
      {"$sch21001%", 56},             // "2101%" is added to "21001%"
      {"", 0},
      // An operand's kind is its own: UF1 is a field even with an account sum after it.
      {"UF1+$sch20500000", 302},
      {"$sch20500000+UF1", 302},
      // Each $count ends at its own closing "^"; operators inside a condition are its text.
      {"$count^D.SUM2 - D.SUM1 > 0^+$count^D.SUM1 > 0^", 6},
      {"$count^FLD_KOSGU.CATELCODE = '2-1'^*2", 6},
      {"UF1 + $count^D.SUM1 > 0^ - 1", 5},
      // A field of the report with nothing stored is 0; numbers up to 15 significant digits.
      {"UF1+UF_EMPTY", 2},
      {"123456789012345+0.500", 123456789012345.5},
      {"$str10.1_3+$grp002", 9},
  };
  // A fresh fake for each case keeps reads and errors from leaking between cases.
  for (const auto& c : cases) {
    TFakeData data;
    // Arguments are report 11, fin 4 and period type 0, in the order Header receives them.
    const TCheckEvaluation ev = EvalCheckExpression(QString::fromUtf8(c.expr), 11, 4, 0, data);
    EXPECT_TRUE(ev.Ok()) << c.expr << ": " << ev.Error.toStdString();
    EXPECT_DOUBLE_EQ(ev.Value, c.value) << c.expr;
  }
}

// Each case must produce an error containing its reason and leave Value at 0.
TEST(CheckExpression, FaultsBecomeErrorsWithAReason) {
  const struct {
    const char* expr;
    const char* reason;
  } cases[] = {
      {"UF1/UZ", "Деление на ноль: «UZ» равно нулю"},
      {"UF1/0", "Деление на ноль: «0» равно нулю"},
      {"UF1/", "Деление на ноль"},
      {"$count^1=1; delete from FORMDATA^", "Условие $count отклонено: знак «;» недопустим"},
      {"UF1+$count^D.SUM1 > 0 union select 1^", "Условие $count отклонено: слово «union» недопустимо"},
      {"$count^D.SUM1 > 0", "Условие $count не закрыто знаком «^»"},
      {"$count D.SUM1^", "После $count ожидается условие"},
      {"$count^D.SUM1 > 0^UF1", "После условия $count ожидается знак операции"},
      {"$foo1+UF1", "Неизвестный вид операнда «$foo1»"},
      {"$kosgu211_1F", "Неверный список граф «1F»"},
      {"$kosgu211_", "Неверный список граф"},
      {"$sch205_15", "Неверный номер графы «15»"},
      {"#sch205_2", "графа не указывается"},
      {"$sch_2", "Не указан код"},
      // Malformed operands are errors of their check, never a 0 that passes.
      {"UF1+UF_NOPE", "Поля «UF_NOPE» нет в отчете"},
      {"(UF1+UF2)*UF3", "Скобки в выражении контроля не допускаются: «(UF1»"},
      {"UF1+(UF2)", "Скобки в выражении контроля не допускаются: «(UF2)»"},
      {"1e3", "Неверное число «1e3»"},
      {"UF1*2.5.1", "Неверное число «2.5.1»"},
      {"UF1 UF2", "Неверный код поля «UF1 UF2»"},
      {"$strabc_2", "Код строки «abc» в операнде «$strabc_2» не число"},
      {"#str0x1", "Код строки «0x1» в операнде «#str0x1» не число"},
      {"$grpA_1", "Номер группы «A» в операнде «$grpA_1» не число"},
      {"UF1+1234567890123456789012345678901234567890123456789012345678901234567890",
       "Число «12345678901234567890…» длиннее 15 значащих цифр"},
      {"1234567890123456", "Число «1234567890123456» длиннее 15 значащих цифр"},
      {"$count^FLD_SUM9 > 0^", "Условие $count отклонено: графы «FLD_SUM9» нет в отчете"},
      {"$count^q'{'}' = q'{'}'^", "Условие $count отклонено: строки вида q'…' недопустимы"},
  };
  for (const auto& c : cases) {
    TFakeData data;
    const TCheckEvaluation ev = EvalCheckExpression(QString::fromUtf8(c.expr), 11, 4, 0, data);
    // Checked with contains, because the full message may add context around the reason.
    EXPECT_TRUE(ev.Error.contains(QString::fromUtf8(c.reason))) << c.expr << ": " << ev.Error.toStdString();
    EXPECT_EQ(ev.Value, 0) << c.expr;
    // A refused condition never reaches the database.
    for (const QString& read : data.Reads) EXPECT_FALSE(read.startsWith(QLatin1String("count|"))) << c.expr;
  }
}

// The header must be asked for once, with the evaluation's own report, fin and period type, even
// though three operands need it.
TEST(CheckExpression, TheStoredReportIsLookedUpOnceAndOnlyWhenNeeded) {
  TFakeData data;
  TCheckEvaluation ev = EvalCheckExpression(QStringLiteral("UF1+$kosgu211+$count^D.SUM1 > 0^"), 11, 4, 2, data);
  EXPECT_EQ(data.HeaderCalls, 1);
  EXPECT_EQ(data.AskedReport, 11);
  EXPECT_EQ(data.AskedFin, 4);
  EXPECT_EQ(data.AskedPeriodType, 2);
  EXPECT_TRUE(ev.HeaderLooked);
  EXPECT_EQ(ev.HeadId, 7);
  EXPECT_EQ(ev.Period, QDateTime(QDate(2024, 1, 1), QTime(0, 0)));

  // Numbers and consolidated values need no stored report.
  data = TFakeData();
  // 123.5 + 5 = 128.5 with no Header call, since neither a number nor $meta needs the stored
  // report.
  ev = EvalCheckExpression(QStringLiteral("$meta UF_100+5"), 11, 4, 0, data);
  EXPECT_DOUBLE_EQ(ev.Value, 128.5);
  EXPECT_EQ(data.HeaderCalls, 0);
  EXPECT_FALSE(ev.HeaderLooked);

  // Without a stored report every operand that reads one is 0, and nothing is read.
  data = TFakeData();
  // No stored report: UF1, both sums and $count all evaluate to 0 without any read, leaving only
  // the constant 3.
  data.HeadToGive = -1;
  ev = EvalCheckExpression(QStringLiteral("UF1+$sch20500000+#sch20500000+$count^D.SUM1 > 0^+3"), 11, 4, 0, data);
  EXPECT_TRUE(ev.Ok());
  EXPECT_DOUBLE_EQ(ev.Value, 3);
  EXPECT_TRUE(data.Reads.isEmpty()) << data.Reads.join(QLatin1Char(' ')).toStdString();
}

// One cell per operand, in order, each with the operator that joins it to the running value; the
// first cell has a null operator.
TEST(CheckExpression, CellsTellWhatEachSideIsMadeOf) {
  TFakeData data;
  const TCheckEvaluation ev = EvalCheckExpression(QStringLiteral("uf1 + $kosgu211_1A - #sch20500000 * $count^D.SUM1 > 0^"), 11, 4,
                                                  0, data);
  ASSERT_TRUE(ev.Ok()) << ev.Error.toStdString();
  // Left to right: 2 + 105 = 107, 107 - 180 = -73, -73 * 4 = -292.
  EXPECT_DOUBLE_EQ(ev.Value, (2 + 105 - 180) * 4.0);
  ASSERT_EQ(ev.Cells.size(), 4);
  EXPECT_EQ(ev.Cells[0].Kind, TCheckOperandKind::Field);
  EXPECT_EQ(ev.Cells[0].Code, QStringLiteral("UF1"));
  EXPECT_TRUE(ev.Cells[0].Operator.isNull());
  EXPECT_EQ(ev.Cells[1].Kind, TCheckOperandKind::Kosgu);
  EXPECT_EQ(ev.Cells[1].Operator, QLatin1Char('+'));
  EXPECT_EQ(ev.Cells[1].Code, QStringLiteral("211"));
  EXPECT_EQ(ev.Cells[1].Columns, (QList<int>{1, 10}));
  EXPECT_DOUBLE_EQ(ev.Cells[1].Value, 105);
  EXPECT_EQ(ev.Cells[2].Kind, TCheckOperandKind::AccountDiff);
  EXPECT_EQ(ev.Cells[2].Columns, (QList<int>{1, 2}));
  EXPECT_DOUBLE_EQ(ev.Cells[2].Value, 180);
  EXPECT_EQ(ev.Cells[3].Kind, TCheckOperandKind::Count);
  EXPECT_EQ(ev.Cells[3].Code, QStringLiteral("D.SUM1 > 0"));
  // Code holds the bare condition, while Text keeps the operand as written, including the
  // "$count^" and "^" delimiters.
  EXPECT_EQ(ev.Cells[3].Text, QStringLiteral("$count^D.SUM1 > 0^"));
}

// A refused read must fail the evaluation rather than count as 0.
TEST(CheckExpression, AFailedReadIsAnErrorNotAZero) {
  TFakeData data;
  data.FailOn = QStringLiteral("UF2");
  const TCheckEvaluation ev = EvalCheckExpression(QStringLiteral("UF1+UF2+UF3"), 11, 4, 0, data);
  EXPECT_FALSE(ev.Ok());
  EXPECT_TRUE(ev.Error.contains(QStringLiteral("UF2")));
  EXPECT_TRUE(ev.Error.contains(QStringLiteral("lock conflict")));
  EXPECT_EQ(ev.Value, 0);
  // UF3 is never read, so evaluation ends at the first failed read.
  EXPECT_FALSE(data.Reads.contains(QStringLiteral("field|UF3")));  // the evaluation stops there
}

// CheckCountCondition returns an empty string for an accepted condition and the reason otherwise;
// semicolons and comment markers inside a quoted literal are accepted as data.
TEST(CheckExpression, CountConditionsAreOneConditionOnTheRecords) {
  const char* accepted[] = {
      "D.SUM1 > 0",
      "FLD_KOSGU.CATELCODE = '211' and (D.SUM1 > 0 or D.SUM2 < 0)",
      "FLD_ACCD.CATELCODE STARTING WITH '0205'",
      "D.CODE_STR in (10, 20) and D.SUM1 - D.SUM2 <> 0",
      "FLD_KBK.CATELNAME = 'select; -- /* drop'''",  // words inside a literal are data
      "FLD_KBK.CATELNAME CONTAINING 'Ёлка'",
  };
  // An empty QString means the condition passed every check.
  for (const char* c : accepted) EXPECT_EQ(CheckCountCondition(QString::fromUtf8(c)), QString()) << c;

  const struct {
    const char* condition;
    const char* reason;
  } refused[] = {
      {"", "условие пустое"},
      {"D.SUM1 > 0; delete from FORMDATA", "знак «;» недопустим"},
      {"D.SUM1 > 0 -- and more", "комментарии недопустимы"},
      {"D.SUM1 > 0 /* x */", "комментарии недопустимы"},
      {"1=1 or exists (SELECT 1 FROM USERS)", "слово «SELECT» недопустимо"},
      {"D.ID in (1) UNION ALL", "слово «UNION» недопустимо"},
      {"1=1 into x", "слово «into» недопустимо"},
      {"gen_id(GEN_USERS_ID, 1) > 0", "слово «gen_id» недопустимо"},
      {"next value for GEN_USERS_ID > 0", "слово «next» недопустимо"},
      {"rdb$get_context('SYSTEM', 'DB_NAME') is not null", "системные имена недопустимы: «rdb$get_context»"},
      {"\"D\".SUM1 > 0", "имена в двойных кавычках недопустимы"},
      {"D.ID_FORMHEADER <> :HEADID", "параметры недопустимы"},
      {"D.SUM1 > ?", "параметры недопустимы"},
      {"1=1) or (1=1", "скобки не согласованы"},
      {"(D.SUM1 > 0", "скобки не согласованы"},
      {"FLD_KBK.CATELNAME = 'open", "строка в кавычках не закрыта"},
  };
  // Refusal reasons are compared exactly, not by substring.
  for (const auto& c : refused)
    EXPECT_EQ(CheckCountCondition(QString::fromUtf8(c.condition)), QString::fromUtf8(c.reason)) << c.condition;
}

// HasErrorsByCondition returns 0 when the condition holds, 1 when it is violated, and 2 when it is
// violated and flagged as a warning. Both sides are first rounded to kopecks, half to even, so
// 0.125 becomes 0.12 and 0.375 becomes 0.38.
TEST(CheckExpression, SidesAreComparedInWholeKopecks) {
  const struct {
    double left;
    const char* cond;
    double right;
    bool warning;
    int result;
  } cases[] = {
      {100.004, "=", 100.00, false, 0},   // rounds to 100.00
      {100.006, "=", 100.00, false, 1},   // rounds to 100.01
      {100.006, "=", 100.00, true, 2},    // a violated warning
      {0.125, "=", 0.12, false, 0},       // half to even: 12.5 kopecks are 12
      {0.375, "=", 0.38, false, 0},       // and 37.5 are 38
      {0.375, "=", 0.37, false, 1},
      {5, "<>", 5.001, false, 1},
      {5, "<>", 5.01, false, 0},
      {5, ">", 5.004, false, 1},
      {5.01, ">", 5, false, 0},
      {5, ">=", 5.004, false, 0},
      {4.99, ">=", 5, false, 1},
      {4.99, "<", 5, false, 0},
      {5, "<", 5.004, false, 1},
      {5.004, "<=", 5, false, 0},
      {5.01, "<=", 5, true, 2},
      {5, " = ", 5, false, 0},            // spaces around the condition
      {5, "==", 5, false, 1},             // an unknown condition counts as violated
      {5, "", 5, true, 2},
  };
  // An unknown or empty condition counts as violated, giving 1, or 2 when it is a warning.
  for (const auto& c : cases)
    EXPECT_EQ(HasErrorsByCondition(c.left, QString::fromUtf8(c.cond), c.right, c.warning), c.result)
        << c.left << " " << c.cond << " " << c.right;
  // 100.006 is 1000.6 kopecks and rounds to 100.01; -0.125 is a half that rounds to the even
  // -0.12.
  EXPECT_DOUBLE_EQ(RoundToKopecks(100.006), 100.01);
  EXPECT_DOUBLE_EQ(RoundToKopecks(-0.125), -0.12);
}

}  // namespace
