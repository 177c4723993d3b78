// How the evaluated check rows become checks and stored values: singles as
// they are, consecutive rows of one group one compound check.

#include "checks/CheckControl.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// One row and what evaluating it gave.
struct TIn {
  qint64 Id;
  qint64 Group;        // -1: a single check
  const char* Cond;
  bool Warning;
  double Left, Right;
  const char* Skip;    // a skip reason; "missing:" starts the reason of a report that is not stored
  const char* Fail;    // a reason it could not be evaluated
};

// One check of the fold.
struct TOut {
  qint64 Id;
  TCheckState State;
  int ResType;
  double Left, Right;
  const char* Reason;
  bool ReportMissing;
  int Parts;  // evaluated members
};

// One stored row: id, both sides, ResType.
struct TSaved {
  qint64 Id;
  double Left, Right;
  int ResType;
};

struct TCase {
  const char* Name;
  std::vector<TIn> Rows;
  std::vector<TOut> Checks;
  std::vector<TSaved> Stored;
};

const QDateTime kPeriod(QDate(2024, 3, 1), QTime(0, 0));

TCheckFold Fold(const std::vector<TIn>& in) {
  QList<TCheckRow> rows;
  QList<TCheckRowResult> evaluated;
  for (const TIn& i : in) {
    TCheckRow row;
    row.Id = i.Id;
    row.NumGroup = i.Group;
    row.NumKs1 = int(i.Id);
    row.Cond = QString::fromUtf8(i.Cond);
    row.Warning = i.Warning;
    rows << row;
    TCheckRowResult r;
    if (i.Skip) {
      QString reason = QString::fromUtf8(i.Skip);
      r.Skipped = true;
      r.ReportMissing = reason.startsWith(QLatin1String("missing:"));
      r.Reason = reason;
    } else {
      r.Left.CheckId = r.Right.CheckId = i.Id;
      r.Left.Value = i.Left;
      r.Right.Value = i.Right;
      r.Right.Period = kPeriod.addMonths(int(i.Id % 12));
      if (i.Fail) r.Reason = QString::fromUtf8(i.Fail);
    }
    evaluated << r;
  }
  return FoldCheckResults(rows, evaluated);
}

using S = TCheckState;

TEST(CheckFold, RowsBecomeChecksAndStoredValues) {
  const TCase cases[] = {
      {"a satisfied single", {{1, -1, "=", false, 5, 5, nullptr, nullptr}}, {{1, S::Ok, 0, 5, 5, "", false, 1}}, {{1, 5, 5, 0}}},
      {"a violated single", {{1, -1, "=", false, 5, 4, nullptr, nullptr}}, {{1, S::Error, 1, 5, 4, "", false, 1}}, {{1, 5, 4, 1}}},
      {"a violated warning", {{1, -1, ">", true, 4, 5, nullptr, nullptr}}, {{1, S::Warning, 2, 4, 5, "", false, 1}}, {{1, 4, 5, 2}}},
      {"kopecks decide", {{1, -1, "=", false, 0.001, 0.004, nullptr, nullptr}}, {{1, S::Ok, 0, 0.001, 0.004, "", false, 1}},
       {{1, 0.001, 0.004, 0}}},
      {"a skipped single is stored as satisfied",
       {{1, -1, "=", false, 0, 0, "не действует", nullptr}},
       {{1, S::Skipped, 0, 0, 0, "не действует", false, 0}},
       {{1, 0, 0, 0}}},
      {"a single without its report",
       {{1, -1, "=", false, 0, 0, "missing:0503737", nullptr}},
       {{1, S::Skipped, 0, 0, 0, "missing:0503737", true, 0}},
       {{1, 0, 0, 0}}},
      {"a single that cannot be evaluated is an error whatever its sides",
       {{1, -1, "=", false, 3, 3, nullptr, "деление на ноль"}},
       {{1, S::Error, 1, 3, 3, "деление на ноль", false, 1}},
       {{1, 3, 3, 1}}},
      {"members add up under the header; the others keep their parts",
       {{10, 10, "=", false, 1, 2, nullptr, nullptr},
        {11, 10, "=", false, 2, 2, nullptr, nullptr},
        {12, 10, "=", false, 3, 2, nullptr, nullptr}},
       {{10, S::Ok, 0, 6, 6, "", false, 3}},
       {{11, 2, 2, 0}, {12, 3, 2, 0}, {10, 6, 6, 0}}},
      {"the header need not come first",
       {{21, 20, "=", false, 1, 0, nullptr, nullptr}, {20, 20, "=", false, 1, 0, nullptr, nullptr}},
       {{20, S::Error, 1, 2, 0, "", false, 2}},
       {{21, 1, 0, 0}, {20, 2, 0, 1}}},
      {"without a member named by the group the first member is the header",
       {{31, 30, "=", false, 1, 1, nullptr, nullptr}, {32, 30, "=", false, 1, 1, nullptr, nullptr}},
       {{31, S::Ok, 0, 2, 2, "", false, 2}},
       {{32, 1, 1, 0}, {31, 2, 2, 0}}},
      {"condition and warning come from the last member",
       {{40, 40, "=", false, 1, 2, nullptr, nullptr}, {41, 40, ">", true, 1, 0, nullptr, nullptr}},
       {{40, S::Warning, 2, 2, 2, "", false, 2}},
       {{41, 1, 0, 0}, {40, 2, 2, 2}}},
      {"a skipped member adds nothing and is stored empty",
       {{50, 50, "=", false, 4, 4, nullptr, nullptr},
        {51, 50, "=", false, 9, 1, "missing:0503169", nullptr},
        {52, 50, "=", false, 1, 1, nullptr, nullptr}},
       {{50, S::Ok, 0, 5, 5, "", false, 2}},
       {{51, 0, 0, 0}, {52, 1, 1, 0}, {50, 5, 5, 0}}},
      {"all members skipped: a missing report is the reason before any other",
       {{60, 60, "=", false, 0, 0, "не выбран", nullptr},
        {61, 60, "=", false, 0, 0, "missing:первый", nullptr},
        {62, 60, "=", false, 0, 0, "missing:второй", nullptr}},
       {{60, S::Skipped, 0, 0, 0, "missing:первый", true, 0}},
       {{61, 0, 0, 0}, {62, 0, 0, 0}, {60, 0, 0, 0}}},
      {"all members skipped for other reasons: the last one's",
       {{70, 70, "=", false, 0, 0, "первая", nullptr}, {71, 70, "=", false, 0, 0, "вторая", nullptr}},
       {{70, S::Skipped, 0, 0, 0, "вторая", false, 0}},
       {{71, 0, 0, 0}, {70, 0, 0, 0}}},
      {"the first failing member fails the compound check",
       {{80, 80, "=", false, 1, 1, nullptr, nullptr},
        {81, 80, "=", false, 2, 2, nullptr, "нет поля"},
        {82, 80, "=", false, 3, 3, nullptr, "деление на ноль"}},
       {{80, S::Error, 1, 6, 6, "Проверка 81 группы 80: нет поля", false, 3}},
       {{81, 2, 2, 0}, {82, 3, 3, 0}, {80, 6, 6, 1}}},
      {"singles and groups keep their order; a group ends where its rows do",
       {{1, -1, "=", false, 1, 1, nullptr, nullptr},
        {90, 90, "=", false, 1, 1, nullptr, nullptr},
        {91, 90, "=", false, 1, 1, nullptr, nullptr},
        {2, -1, "=", false, 1, 2, nullptr, nullptr},
        {95, 95, "=", false, 7, 7, nullptr, nullptr}},
       {{1, S::Ok, 0, 1, 1, "", false, 1},
        {90, S::Ok, 0, 2, 2, "", false, 2},
        {2, S::Error, 1, 1, 2, "", false, 1},
        {95, S::Ok, 0, 7, 7, "", false, 1}},
       {{1, 1, 1, 0}, {91, 1, 1, 0}, {90, 2, 2, 0}, {2, 1, 2, 1}, {95, 7, 7, 0}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TCheckFold fold = Fold(c.Rows);
    ASSERT_EQ(fold.Results.size(), qsizetype(c.Checks.size()));
    for (size_t i = 0; i < c.Checks.size(); ++i) {
      const TOut& want = c.Checks[i];
      const TCheckField& f = fold.Results[qsizetype(i)];
      SCOPED_TRACE(want.Id);
      EXPECT_EQ(f.Id, want.Id);
      EXPECT_EQ(f.State, want.State);
      EXPECT_EQ(f.ResType, want.ResType);
      EXPECT_DOUBLE_EQ(f.Res_L, want.Left);
      EXPECT_DOUBLE_EQ(f.Res_R, want.Right);
      EXPECT_EQ(f.Reason, QString::fromUtf8(want.Reason));
      EXPECT_EQ(f.ReportMissing, want.ReportMissing);
      EXPECT_EQ(f.PartsL.size(), want.Parts);
      EXPECT_EQ(f.PartsR.size(), want.Parts);
      // The right side's period is the last evaluated member's.
      if (want.Parts > 0) {
        EXPECT_EQ(f.Period_R, f.PartsR.last().Period);
      } else {
        EXPECT_FALSE(f.Period_R.isValid());
      }
    }
    ASSERT_EQ(fold.Store.size(), qsizetype(c.Stored.size()));
    for (size_t i = 0; i < c.Stored.size(); ++i) {
      const TSaved& want = c.Stored[i];
      const TCheckStoreRow& s = fold.Store[qsizetype(i)];
      SCOPED_TRACE(want.Id);
      EXPECT_EQ(s.Id, want.Id);
      EXPECT_DOUBLE_EQ(s.ResL, want.Left);
      EXPECT_DOUBLE_EQ(s.ResR, want.Right);
      EXPECT_EQ(s.ResType, want.ResType);
    }
  }
}

// The rows of a check describe it: the header's texts, the last member's condition.
TEST(CheckFold, ACompoundCheckIsDescribedByItsHeaderRow) {
  QList<TCheckRow> rows(2);
  QList<TCheckRowResult> evaluated(2);
  rows[0].Id = 7;
  rows[0].NumGroup = 8;
  rows[0].Cond = QStringLiteral("=");
  rows[0].TextL = QStringLiteral("член");
  rows[1].Id = 8;
  rows[1].NumGroup = 8;
  rows[1].NumKs1 = 42;
  rows[1].TextL = QStringLiteral("заголовок");
  rows[1].Cond = QStringLiteral("<=");
  rows[1].PeriodTypeR = 2;
  const TCheckFold fold = FoldCheckResults(rows, evaluated);
  ASSERT_EQ(fold.Results.size(), 1);
  const TCheckField& f = fold.Results[0];
  EXPECT_EQ(f.Id, 8);
  EXPECT_EQ(f.NumGroup, 8);
  EXPECT_EQ(f.NumKs1, 42);
  EXPECT_EQ(f.Text_L, QStringLiteral("заголовок"));
  EXPECT_EQ(f.Cond, QStringLiteral("<="));
  EXPECT_EQ(f.PeriodType_R, 2);
}

}  // namespace
