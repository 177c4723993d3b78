// Row geometry, values for formulas (IF sums, totals, remaining debt), emptiness
// and the memo form.

#include "FieldMRListFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The standard report loaded with totals below their rows. List and grid rows:
//   0 line 4        row 4      9 line 7 (blank)  row 12
//   1 line 2        row 5     10 line 8 (blank)  row 13
//   2 total 1       row 6     11 line 3          row 14
//   3 total 2 (hidden)        12 group 2 total   row 15
//   4 line 6        row 7     13 line 9 (blank)  rows 17-18
//   5 total 1       row 8     14 static line 5
//   6 line 1        row 9
//   7 total 1       row 10
//   8 total 2 (hidden)
class FieldRowsFixture : public FieldMRFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(list.LoadValues(StandardRows(), 1));
    ASSERT_EQ(list.FieldMRList().size(), 15);
  }
  const TFieldMR& At(int i) const { return list.FieldMRList()[i]; }
};

TEST_F(FieldRowsFixture, RowsMapToRecordsPastHiddenTotals) {
  struct Case {
    int nGrp, row, index;
  };
  const Case cases[] = {
      {0, 3, -1}, {0, 4, 0},   {0, 5, 1},   {0, 6, 2},   {0, 7, 4},   {0, 8, 5},  {0, 9, 6},
      {0, 10, 7}, {0, 11, -1}, {-1, 7, 4},  {-1, 10, 7}, {-1, 12, 9}, {-1, 14, 11}, {-1, 15, 12},
      {-1, 16, -1}, {-1, 17, 13}, {-1, 18, 13}, {1, 7, -1}, {5, 7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nGrp) + " row " + std::to_string(c.row));
    EXPECT_EQ(list.GetIndexByRow(c.nGrp, c.row), c.index);
  }

  int index = -7, row = -7;
  EXPECT_TRUE(list.GetLastIndexAndRow(0, index, row));
  EXPECT_EQ(std::pair(index, row), std::pair(6, 9));
  EXPECT_TRUE(list.GetLastIndexAndRow(1, index, row));
  EXPECT_EQ(std::pair(index, row), std::pair(11, 14));
  EXPECT_TRUE(list.GetLastIndexAndRow(2, index, row));
  EXPECT_EQ(std::pair(index, row), std::pair(13, 17));
  EXPECT_FALSE(list.GetLastIndexAndRow(3, index, row));
  EXPECT_EQ(std::pair(index, row), std::pair(13, 17));  // unchanged

  EXPECT_EQ(list.GetRowByFieldMR(0, &At(4)), 7);
  EXPECT_EQ(list.GetRowByFieldMR(0, &At(6)), 9);
  EXPECT_EQ(list.GetRowByFieldMR(1, &At(11)), 14);
  EXPECT_EQ(list.GetRowByFieldMR(0, &At(11)), -1);  // line 3 is not in group 1

  EXPECT_EQ(list.GetFieldMRCountByGrp(0, false), 9);
  EXPECT_EQ(list.GetFieldMRCountByGrp(0, true), 4);
  EXPECT_EQ(list.GetFieldMRCountByGrp(1, false), 4);
  EXPECT_EQ(list.GetFieldMRCountByGrp(1, true), 3);
}

TEST_F(FieldRowsFixture, GroupFieldsOfACellOnlyOnDetailRows) {
  EXPECT_EQ(list.GetUserFieldByGrpCellCoord(0, 3, 7).Code, QStringLiteral("UF_3"));
  EXPECT_EQ(list.GetUserFieldByGrpCellCoord(-1, 1, 9).Code, QStringLiteral("US_1"));
  EXPECT_EQ(list.GetUserFieldByGrpCellCoord(0, 3, 8).Col, -1);  // a total row
  EXPECT_EQ(list.GetUserFieldByGrpCellCoord(0, 9, 7).Col, -1);  // no field in that column
  EXPECT_EQ(list.GetAutoFieldByGrpCellCoord(0, 5, 9).Code, QStringLiteral("AF_5=UF_3+UF_4"));
  EXPECT_EQ(list.GetAutoFieldByGrpCellCoord(0, 5, 10).Col, -1);
  // A record of two rows: each row has its own field in the same column.
  EXPECT_EQ(list.GetUserFieldByGrpCellCoord(2, 1, 17).Code, QStringLiteral("UF_9"));
  EXPECT_EQ(list.GetUserFieldByGrpCellCoord(2, 1, 18).Code, QStringLiteral("UF_10"));
}

TEST_F(FieldRowsFixture, FilterHidesRecordsFromTheGeometry) {
  // Hides line 6 and the totals that start on it (they carry its account).
  list.SetFilterFunc([](const TFieldMR& r) { return FieldValueToInt64(r[FLD_ACCD]) != kAcc030211; });
  EXPECT_EQ(list.GetIndexByRow(0, 6), 2);
  EXPECT_EQ(list.GetIndexByRow(0, 7), 6);
  EXPECT_EQ(list.GetIndexByRow(0, 8), 7);
  EXPECT_EQ(list.GetIndexByRow(0, 9), -1);
  EXPECT_EQ(list.GetFieldMRCountByGrp(0, false), 6);
  EXPECT_EQ(list.GetFieldMRCountByGrp(0, true), 3);
  EXPECT_EQ(list.GetRowByFieldMR(0, &At(4)), -1);
  EXPECT_EQ(list.GetRowByFieldMR(0, &At(6)), 7);
  EXPECT_FALSE(list.EvalFilter(At(4)));
  EXPECT_TRUE(list.EvalFilter(At(6)));
}

TEST_F(FieldRowsFixture, HiddenTotalOnTopTakesNoRow) {
  header.GrpList()[0].TotalsOnTop = true;
  list.CalcTotals(0);
  // 0 hidden class total, 1 account total, 2 line 4 ...
  ASSERT_EQ(FieldValueToInt64(At(0)[CACHE_NUMTOTAL]), 2);
  EXPECT_EQ(list.GetIndexByRow(0, 4), 1);
  EXPECT_EQ(list.GetIndexByRow(0, 5), 2);
}

TEST_F(FieldRowsFixture, RowByGroupingColumnsIgnoresTextColumns) {
  const TFieldAttribEnumArray cols = {FLD_NUMGROUP, FLD_ACCD, FLD_KOSGU, FLD_STR1};
  TFieldMR probe = Rec({{FLD_NUMGROUP, 1.0}, {FLD_ACCD, qint64(kAcc030404)}, {FLD_KOSGU, qint64(kKosgu211)},
                        {FLD_STR1, "не сравнивается"}});
  EXPECT_EQ(list.GetRowByFieldMRCols(probe, cols), 9);
  probe[FLD_ACCD] = qint64(kAcc020121);
  EXPECT_EQ(list.GetRowByFieldMRCols(probe, cols), 4);
  probe[FLD_KOSGU] = qint64(kKosgu226);
  EXPECT_EQ(list.GetRowByFieldMRCols(probe, cols), -1);
  // Blank rows match a record whose grouping values are zero.
  EXPECT_EQ(list.GetRowByFieldMRCols(Rec({{FLD_NUMGROUP, 2.0}, {FLD_KOSGU, qint64(0)}}), cols), 12);
}

struct IfCase {
  int index;
  TFieldAttribEnum fld;
  const char* condition;
  double expected;
};

TEST_F(FieldRowsFixture, ConditionalSumsOverTheRowsOfATotal) {
  const IfCase cases[] = {
      {2, FLD_SUM1, "FLD_KOSGU=211", 30},   // account 020121000
      {2, FLD_SUM1, "!FLD_KOSGU=2%", 20},
      {2, FLD_SUM1, "FLD_KOSGU=3%", 20},
      {2, FLD_SUM2, "FLD_KOSGU=2%", 2},
      {2, FLD_SUM1, "FLD_KOSGU", 0},
      {8, FLD_SUM1, "FLD_KOSGU=21%", 50},   // liability class: lines 6 and 1
      {8, FLD_SUM1, "FLD_SUM2=1", 10},
      {8, FLD_SUM1, "FLD_ACCD=0302%", 40},
      {12, FLD_SUM1, "FLD_KOSGU=226", 5},   // group 2 over blank rows too
      {0, FLD_SUM1, "FLD_KOSGU=211", 0},    // a detail row has no total
      {14, FLD_SUM1, "FLD_SUM1=99", 0},     // nor has a static row
  };
  for (const IfCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + c.condition);
    EXPECT_EQ(FieldValueToDouble(list.GetTotalIf(At(c.index), c.fld, QLatin1String(c.condition))), c.expected);
  }
}

TEST_F(FieldRowsFixture, TotalsAndFieldsByName) {
  EXPECT_EQ(FieldValueToDouble(list.GetTotal(0, 0, FLD_SUM1)), 50.0);
  EXPECT_EQ(FieldValueToDouble(list.GetTotal(0, 1, FLD_SUM1)), 50.0);
  EXPECT_EQ(FieldValueToDouble(list.GetTotal(1, 0, FLD_SUM1)), 5.0);
  EXPECT_EQ(list.GetTotal(0, 5, FLD_SUM1), QVariant(0));
  EXPECT_EQ(list.GetTotal(2, 0, FLD_SUM1), QVariant(0));
  EXPECT_EQ(list.GetTotal(7, 0, FLD_SUM1), QVariant(0));

  const TField sum = list.GetUserFieldByGrpName(0, QStringLiteral("UF_3"), &At(0));
  EXPECT_EQ(sum.ValueFlt, 30.0);
  const TField acc = list.GetUserFieldByGrpName(0, QStringLiteral("US_1"), &At(0));
  EXPECT_EQ(acc.ValueStr, QString::number(kAcc020121));
  EXPECT_EQ(list.GetUserFieldByGrpName(0, QStringLiteral("UF_3"), nullptr).ValueFlt, 0.0);
  EXPECT_EQ(list.GetUserFieldByGrpName(0, QStringLiteral("UF_99"), &At(0)).Col, -1);
  EXPECT_EQ(list.GetAutoFieldByGrpName(0, QStringLiteral("AF_5")).Index, 5);
  EXPECT_EQ(list.GetAutoFieldByGrpName(0, QStringLiteral("AF_8")).Index, 8);  // from the total's rows
  EXPECT_EQ(list.GetAutoFieldByGrpName(1, QStringLiteral("AF_5")).Col, -1);
}

// Remaining debt: one group, records (account, KBK, KOSGU, SUM3, SUM8, SUM10).
TEST(FieldOstz, RemainingDebtByAccountAndKbk) {
  TFakeCatalogs catalogs;
  FillStandardCatalogs(catalogs);
  TRepHeader header;
  header.GrpList().resize(1);
  TFieldMRList list;
  list.SetRepHeaderLink(&header);
  struct Row {
    qint64 acc, kbk;
    QVariant kosgu;
    double sum3, sum8, sum10;
  };
  const Row rows[] = {
      {kAcc020121, kKbk1, QVariant(), 100, 50, 30},        // 0: no KOSGU, own 120
      {kAcc020121, kKbk1, qint64(kKosgu211), 10, 0, 5},    // 1: own 5
      {kAcc020122, kKbk1, qint64(kKosgu211), 7, 3, 1},     // 2: own 9
      {kAcc020121, kKbk2, qint64(-1), 1, 0, 0},            // 3: KOSGU -1 counts as none
      {kAcc020122, kKbk1, qint64(kKosgu226), 2, 0, 0},     // 4: own 2
  };
  for (const Row& r : rows) {
    TFieldMR rec = Rec({{FLD_NUMGROUP, 1.0}, {FLD_ACCD, r.acc}, {FLD_KBKD, r.kbk}, {FLD_KOSGU, r.kosgu},
                        {FLD_SUM3, r.sum3}, {FLD_SUM8, r.sum8}, {FLD_SUM10, r.sum10}});
    list.BuildKeys(rec);
    list.FieldMRList().append(rec);
  }
  struct Case {
    int index;
    double expected;
  };
  const Case cases[] = {
      {0, 125},  // every row of the account and KBK: 120 + 5
      {1, 0},    // the debt is on the row without KOSGU
      {2, 9},    // no row without KOSGU for this account
      {3, 1},
      {4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(list.GetSumOstz(list.FieldMRList()[c.index]), c.expected);
  }
  EXPECT_EQ(list.GetSumOstz(Rec({{FLD_NUMGROUP, 5.0}})), 0.0);  // no such group
}

TEST(FieldEmptiness, EmptyTestsAndClearing) {
  const TFieldMR keysOnly = Rec({{FLD_FIN, qint64(3)}, {FLD_NUMGROUP, 1.0}, {FLD_NUMSTR, 4.0},
                                 {CACHE_SORTKEY, "key"}, {FLD_KOSGU, qint64(0)}, {FLD_STR1, ""}});
  EXPECT_TRUE(TFieldMRList::IsEmpty(keysOnly));
  EXPECT_TRUE(TFieldMRList::IsEmptySum(keysOnly));
  TFieldMR withCode = keysOnly;
  withCode[FLD_KOSGU] = qint64(kKosgu211);
  EXPECT_FALSE(TFieldMRList::IsEmpty(withCode));
  EXPECT_TRUE(TFieldMRList::IsEmptySum(withCode));
  EXPECT_FALSE(TFieldMRList::IsEmptySum(Rec({{FLD_SUM14, -0.01}})));

  // Only selected columns outside the grouping ones count.
  const TFieldAttribEnumArray select = {FLD_KOSGU, FLD_SUM1, FLD_NUMSTR};
  EXPECT_TRUE(TFieldMRList::IsEmpty(withCode, select, {FLD_KOSGU}));
  EXPECT_FALSE(TFieldMRList::IsEmpty(withCode, select, {FLD_SUM1}));
  EXPECT_TRUE(TFieldMRList::IsEmpty(keysOnly, select, {}));  // FLD_NUMSTR is no data column

  TFieldMR full = withCode;
  full[FLD_SUM1] = 5.0;
  const TFieldMR cleared = TFieldMRList::ClearFieldMR(full, QVariant(), false);
  EXPECT_TRUE(TFieldMRList::IsEmpty(cleared));
  EXPECT_EQ(cleared[FLD_FIN], full[FLD_FIN]);
  EXPECT_EQ(cleared[FLD_NUMSTR], full[FLD_NUMSTR]);
  const TFieldMR zeroed = TFieldMRList::ClearFieldMR(full, QVariant(0), true);
  for (int a = 0; a < kFieldAttribCount; ++a) EXPECT_EQ(zeroed[a], QVariant(0)) << a;
}

TEST(FieldMemo, TextOneLinePerRecordOfGroupOne) {
  TRepHeader header;
  TFieldMRList list;
  list.SetRepHeaderLink(&header);
  EXPECT_FALSE(list.PutMemo({QStringLiteral("a")}));  // no group 1

  header.GrpList().resize(2);
  header.GrpList()[0].SortCols = {FLD_NUMGROUP};
  header.GrpList()[1].Count = 4;
  const QStringList text = {"Пояснение", "", "вторая строка", "", ""};
  ASSERT_TRUE(list.PutMemo(text));
  EXPECT_EQ(list.FieldMRList().size(), 5);
  EXPECT_EQ(header.GrpList()[0].Count, 5);
  EXPECT_EQ(header.GrpList()[1].Count, 0);  // the list holds nothing else now
  EXPECT_EQ(list.GetMemo(), (QStringList{"Пояснение", "", "вторая строка"}));
  const TFieldMR& first = list.FieldMRList()[0];
  EXPECT_EQ(FieldValueToInt64(first[FLD_NUMGROUP]), 1);
  EXPECT_EQ(first[FLD_FIN].toLongLong(), 1);
  EXPECT_EQ(FieldValueToInt64(first[FLD_NUMSTR]), 1);
  EXPECT_EQ(first[CACHE_SORTKEY].toString(), QString(20, QLatin1Char(' ')) + "1");

  header.GrpList()[0].RowPadNum = 7;
  ASSERT_TRUE(list.PutMemo({QStringLiteral("одна")}));
  EXPECT_EQ(list.FieldMRList().size(), 7);
  EXPECT_EQ(header.GrpList()[0].Count, 7);
  EXPECT_EQ(list.GetMemo(), QStringList{QStringLiteral("одна")});

  header.GrpList()[0].RowPadNum = 0;
  ASSERT_TRUE(list.PutMemo({}));
  EXPECT_EQ(list.FieldMRList().size(), 1);  // at least one row
  EXPECT_TRUE(list.GetMemo().isEmpty());
}

}  // namespace
