// Single-value fields (TFieldList) and the group lookups of TRepHeader.

#include "FieldTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Builds a field at the given row and column, with the type defaulting to FLT; only the
// identifying and position members are set.
TField MakeField(int index, const char* code, int row, int col, TValTypeEnum type = TValTypeEnum::FLT) {
  TField f;
  f.Index = index;
  f.Code = QLatin1String(code);
  f.Name = NamePart(f.Code);
  f.Row = row;
  f.Col = col;
  f.ValType = type;
  return f;
}

// Input cells U1 (2,3), U2 (2,5), U3 text (4,1); computed A1 = U1 + U2 at (6,3).
class FieldListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    list.UserFieldList() = {MakeField(1, "UF_1", 2, 3), MakeField(2, "UF_2", 2, 5),
                            MakeField(3, "US_3", 4, 1, TValTypeEnum::STR)};
    list.AutoFieldList() = {MakeField(4, "AF_4=UF_1+UF_2", 6, 3)};
    list.ConstFieldList() = {MakeField(5, "CS_5=REKV_INN", 0, 0, TValTypeEnum::STR)};
  }
  TFieldList list;
};

TEST_F(FieldListFixture, LookupsByCodeCellAndName) {
  // Index lookups return the position in the list, so UF_2, the second entry, gives 1; a code from
  // another list gives -1.
  EXPECT_EQ(list.GetUserFieldIndexByCode(QStringLiteral("UF_2")), 1);
  EXPECT_EQ(list.GetUserFieldIndexByCode(QStringLiteral("AF_4")), -1);
  EXPECT_EQ(list.GetAutoFieldIndexByCode(QStringLiteral("AF_4")), 0);  // the code before "="
  EXPECT_EQ(list.GetAutoFieldIndexByCode(QStringLiteral("AF_4=UF_1+UF_2")), -1);

  int row = 0, col = 0;
  EXPECT_TRUE(list.GetCellCoordByCode(QStringLiteral("UF_2"), row, col));
  EXPECT_EQ(std::pair(row, col), std::pair(2, 5));
  EXPECT_TRUE(list.GetCellCoordByCode(QStringLiteral("AF_4"), row, col));
  EXPECT_EQ(std::pair(row, col), std::pair(6, 3));
  // A failed coordinate lookup returns false and sets both outputs to -1, so the earlier 6,3 does
  // not survive.
  EXPECT_FALSE(list.GetCellCoordByCode(QStringLiteral("UF_9"), row, col));
  EXPECT_EQ(std::pair(row, col), std::pair(-1, -1));

  // Cell lookups take the column first: (5, 2) is row 2, column 5, which is UF_2. A miss returns a
  // field whose Col is -1.
  EXPECT_EQ(list.GetUserFieldByCellCoord(5, 2).Code, QStringLiteral("UF_2"));
  EXPECT_EQ(list.GetUserFieldByCellCoord(3, 6).Col, -1);  // a computed cell is no input cell
  EXPECT_EQ(list.GetAutoFieldByCellCoord(3, 6).Index, 4);
  // Row -1 finds US_3 on any row, while row 2 misses it because US_3 sits on row 4.
  EXPECT_EQ(list.GetUserFieldByNameAndRow(QStringLiteral("US_3"), -1).Index, 3);
  EXPECT_EQ(list.GetUserFieldByNameAndRow(QStringLiteral("US_3"), 2).Col, -1);
  EXPECT_EQ(list.GetAutoFieldByNameAndRow(QStringLiteral("AF_4"), 6).Index, 4);
}

TEST_F(FieldListFixture, NextInputCellInReadingOrder) {
  struct Case {
    int col, row;
    int expectedIndex;  // 0: none
  };
  // Each case is (col, row, expected Index). The result is the first input field after the cell in
  // reading order. So (3, 2), UF_1's own cell, gives UF_2; (5, 2) gives US_3 on row 4; and
  // anything at or past US_3 gives none.
  const Case cases[] = {{0, 0, 1}, {3, 2, 2}, {4, 2, 2}, {5, 2, 3}, {99, 2, 3}, {1, 4, 0}, {0, 100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    const TField f = list.GetUserFieldNearByCellCoord(c.col, c.row);
    EXPECT_EQ(c.expectedIndex ? f.Index : f.Col, c.expectedIndex ? c.expectedIndex : -1);
  }
}

TEST(FieldListSort, RowColIndexOrderHasNoOverflow) {
  // Row 30000 * 100000 no longer fits 32 bits; a column past 99 or an index past
  // 999 must not spill into the next position either.
  TFieldVector v = {MakeField(1, "a", 30000, 0), MakeField(2, "b", 20000, 5), MakeField(1500, "c", 7, 1),
                    MakeField(999, "d", 7, 1), MakeField(1, "e", 7, 150), MakeField(3, "f", 7, 99)};
  // Order is row, then column, then index. The row-7 fields come first: d (col 1, index 999), c
  // (col 1, index 1500), f (col 99), e (col 150). Then come b (row 20000) and a (row 30000).
  TFieldList::SortByRowColIndex(v);
  QStringList order;
  for (const TField& f : v) order << f.Code;
  EXPECT_EQ(order.join(QString()), QStringLiteral("dcfeba"));

  TFieldList::SortByIndex(v);
  order.clear();
  for (const TField& f : v) order << f.Code;
  EXPECT_EQ(order.join(QString()), QStringLiteral("eabfdc"));  // stable: e before a
}

TEST_F(FieldListFixture, LoadValuesTakesOnlyInputCells) {
  TDataRows rows;
  rows.Append({{"METACODE", "UF_1"}, {"VALUESTR", ""}, {"VALUEINT", 0}, {"VALUEFLT", 12.5}, {"VALTYPE", 2}});
  rows.Append({{"METACODE", "US_3"}, {"VALUESTR", "текст"}, {"VALUEINT", QVariant()}, {"VALUEFLT", QVariant()},
               {"VALTYPE", 0}});
  rows.Append({{"METACODE", "UF_2"}, {"VALUEINT", 7}, {"VALTYPE", 1}});   // the stored type wins
  rows.Append({{"METACODE", "AF_4"}, {"VALUEFLT", 99.0}, {"VALTYPE", 2}});  // computed: never loaded
  rows.Append({{"METACODE", "UF_9"}, {"VALUEFLT", 1.0}, {"VALTYPE", 2}});
  rows.Append({{"METACODE", "UF_1"}, {"VALUEFLT", 13.0}, {"VALTYPE", 7}});  // a bad type keeps the field's
  // Of six rows, four are loaded: UF_1 twice, US_3 and UF_2. AF_4 is computed and UF_9 matches no
  // field. The later UF_1 row overwrites the earlier one, giving 13.0.
  EXPECT_EQ(list.LoadValues(rows), 4);

  const TFieldVector& u = list.UserFieldList();
  EXPECT_EQ(u[0].ValueFlt, 13.0);
  EXPECT_EQ(u[0].ValType, TValTypeEnum::FLT);
  EXPECT_EQ(u[1].ValueInt, 7);
  EXPECT_EQ(u[1].ValType, TValTypeEnum::INT);
  EXPECT_EQ(u[2].ValueStr, QStringLiteral("текст"));
  EXPECT_EQ(u[2].ValueInt, 0);
  EXPECT_EQ(list.AutoFieldList()[0].ValueFlt, 0.0);
}

TEST_F(FieldListFixture, UpdateValueConvertsByType) {
  TFieldVector& u = list.UserFieldList();
  u[1] = MakeField(2, "UI_2", 2, 5, TValTypeEnum::INT);
  // Arguments are (col, row, text), and the return is 1 when an input cell was found there. Both
  // comma and dot work as decimal separators, and unparsable text gives 0.
  EXPECT_EQ(list.UpdateUserFieldValue(3, 2, QStringLiteral("12,5")), 1);
  EXPECT_EQ(u[0].ValueFlt, 12.5);
  list.UpdateUserFieldValue(3, 2, QStringLiteral("12.25"));
  EXPECT_EQ(u[0].ValueFlt, 12.25);
  list.UpdateUserFieldValue(3, 2, QStringLiteral("abc"));
  EXPECT_EQ(u[0].ValueFlt, 0.0);
  // An INT field accepts surrounding spaces but not a decimal comma, which yields 0.
  list.UpdateUserFieldValue(5, 2, QStringLiteral(" 42 "));
  EXPECT_EQ(u[1].ValueInt, 42);
  list.UpdateUserFieldValue(5, 2, QStringLiteral("4,2"));
  EXPECT_EQ(u[1].ValueInt, 0);
  list.UpdateUserFieldValue(1, 4, QStringLiteral("Иванов"));
  EXPECT_EQ(u[2].ValueStr, QStringLiteral("Иванов"));
  EXPECT_EQ(list.UpdateUserFieldValue(9, 9, QStringLiteral("1")), 0);
  EXPECT_EQ(list.UpdateAutoFieldValue(3, 6, QStringLiteral("3,5")), 1);
  EXPECT_EQ(list.AutoFieldList()[0].ValueFlt, 3.5);
}

TEST_F(FieldListFixture, AddClearAndReIndex) {
  TFieldVector& u = list.UserFieldList();
  // An exact copy of an existing field is refused, while the same field with only its Index
  // changed to 10 is appended.
  EXPECT_FALSE(TFieldList::AddField(u, u[0]));
  TField other = u[0];
  other.Index = 10;
  EXPECT_TRUE(TFieldList::AddField(u, other));
  EXPECT_EQ(u.size(), 4);

  u[0].ValueFlt = 5;
  u[1].ValueStr = QStringLiteral("x");
  u[2].ValueFlt = 6;
  // Only the values of fields on row 2 are cleared, here u[0] and u[1].
  TFieldList::ClearFields(u, 2);
  EXPECT_EQ(u[0].ValueFlt, 0.0);
  EXPECT_TRUE(u[1].ValueStr.isEmpty());
  EXPECT_EQ(u[2].ValueFlt, 6.0);  // another row

  // Rows inserted above row 4 move every list's fields at or below it.
  list.ReIndexFields(4, 3);
  EXPECT_EQ(u[0].Row, 2);
  EXPECT_EQ(u[2].Row, 7);
  EXPECT_EQ(list.AutoFieldList()[0].Row, 9);
  EXPECT_EQ(list.ConstFieldList()[0].Row, 0);
  // A negative count moves fields back: US_3 goes from 7 to 4 and AF_4 from 9 to 6, undoing the
  // insert.
  list.ReIndexFields(7, -3);
  EXPECT_EQ(u[2].Row, 4);
  EXPECT_EQ(list.AutoFieldList()[0].Row, 6);
}

TEST(FieldRepHeader, GroupLookupsAndReset) {
  TRepHeader header;
  header.GrpList().resize(2);
  TGrp& g1 = header.GrpList()[0];
  g1.R1 = 5;
  g1.R2 = 8;
  g1.UserFieldList = {MakeField(1, "UF_1", 4, 2), MakeField(2, "UF_2", 4, 6)};
  g1.Totals.resize(1);
  g1.Totals[0].AutoFieldList = {MakeField(3, "AF_3=1", 5, 2)};
  TGrp& g2 = header.GrpList()[1];
  g2.R1 = 12;
  g2.R2 = 12;

  struct Case {
    int row, byRow, nearBy;
  };
  // Each case is (row, GetGrpByRow, GetGrpNearByRow). GetGrpByRow finds the group whose R1-1..R2-1
  // holds the row, so group 0 covers 4..7 and group 1 only 11. GetGrpNearByRow gives the first
  // group starting after the row: 3 gives 0, 4 to 8 give 1, and 11 or later give -1.
  const Case cases[] = {{3, -1, 0}, {4, 0, 1}, {7, 0, 1}, {8, -1, 1}, {11, 1, -1}, {12, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(header.GetGrpByRow(c.row), c.byRow);
    EXPECT_EQ(header.GetGrpNearByRow(c.row), c.nearBy);
  }
  // Group 0's first user field is UF_1. A group without user fields, or one out of range, yields a
  // field with Col -1.
  EXPECT_EQ(header.GetUserFieldByGrpFirst(0).Index, 1);
  EXPECT_EQ(header.GetUserFieldByGrpFirst(1).Col, -1);
  EXPECT_EQ(header.GetUserFieldByGrpFirst(7).Col, -1);
  EXPECT_EQ(header.GetUserFieldByGrpCol(0, 6).Index, 2);
  EXPECT_EQ(header.GetUserFieldByGrpCol(0, 5).Col, -1);

  header.GrpFree(0);
  EXPECT_TRUE(header.GrpList()[0].UserFieldList.isEmpty());
  EXPECT_TRUE(header.GrpList()[0].Totals.isEmpty());
  header.GrpFree(9);  // no such group: nothing happens

  header.SetReportSubCode(QStringLiteral("177"));
  header.SetStaticGrp(3);
  header.SetFilter(1);
  header.SetAccWoFin(1);
  header.SetNumbersPositive(true);
  // Reset empties the group list and returns each setting just changed to its default: empty sub
  // code, static group -1, zero filter and AccWoFin, and numbers not forced positive.
  header.Reset();
  EXPECT_TRUE(header.GrpList().isEmpty());
  EXPECT_TRUE(header.ReportSubCode().isEmpty());
  EXPECT_EQ(header.StaticGrp(), -1);
  EXPECT_EQ(header.Filter(), 0);
  EXPECT_EQ(header.AccWoFin(), 0);
  EXPECT_FALSE(header.NumbersPositive());
}

}  // namespace
