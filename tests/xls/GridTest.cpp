// TGrid: styles, merges and the row operations the editing engine relies on.
#include "TestSupport.h"
#include "xls/Grid.h"

#include <gtest/gtest.h>

namespace {

// A 10x4 grid with row r holding "r<r>" in column 0, height 300+r, row 5 hidden,
// merges [1..2]x[0..1], [4..6]x[2..3], [8..8]x[0..2], breaks before rows 3 and 7.
TGrid Sample() {
  TGrid g;
  g.SetSize(10, 4);
  for (int r = 0; r < 10; ++r) {
    g.SetText(r, 0, QStringLiteral("r%1").arg(r));
    g.SetRowHeight(r, 300 + r);
  }
  g.SetRowHidden(5, true);
  EXPECT_TRUE(g.AddMerge({1, 0, 2, 1}));
  EXPECT_TRUE(g.AddMerge({4, 2, 6, 3}));
  EXPECT_TRUE(g.AddMerge({8, 0, 8, 2}));
  g.SetPageBreaks({7, 3});
  return g;
}

std::vector<TMerge> Sorted(std::vector<TMerge> m) {
  std::sort(m.begin(), m.end(), [](const TMerge& a, const TMerge& b) {
    return std::tie(a.Row1, a.Col1) < std::tie(b.Row1, b.Col1);
  });
  return m;
}

TEST(GridTest, StylesAreSharedAndAColourChangeMakesANewEntry) {
  TGrid g;
  g.SetSize(2, 2);
  TCellStyle bold;
  bold.Bold = true;
  const int b = g.AddStyle(bold);
  EXPECT_GE(b, 1);
  EXPECT_EQ(g.AddStyle(bold), b);
  EXPECT_NE(g.AddStyle(TCellStyle()), 0) << "index 0 is reserved for unformatted cells";
  g.SetCellStyle(0, 0, b);
  g.SetCellStyle(0, 1, b);
  const int count = g.StyleCount();
  g.SetCellFill(0, 0, 0xFFFF00);
  EXPECT_EQ(g.StyleCount(), count + 1);
  EXPECT_EQ(g.CellStyle(0, 0).Fill, 0xFFFF00);
  EXPECT_TRUE(g.CellStyle(0, 0).Bold);
  EXPECT_EQ(g.CellStyle(0, 1).Fill, kNoColor) << "the other cell keeps the shared style";
  g.SetCellFill(0, 1, 0xFFFF00);
  EXPECT_EQ(g.CellStyleIndex(0, 1), g.CellStyleIndex(0, 0)) << "the same change finds the same entry";
  g.SetCellFontColor(0, 1, 0xFF0000);
  EXPECT_EQ(g.CellStyle(0, 1).FontColor, 0xFF0000);
  EXPECT_EQ(g.CellStyle(0, 0).FontColor, 0);
}

TEST(GridTest, ValuesAndTexts) {
  TGrid g;
  g.SetSize(3, 3);
  TCellStyle money;
  money.NumFormat = QStringLiteral("#,##0.00");
  g.SetCellStyle(0, 0, money);
  g.SetNumber(0, 0, 1234.5);
  EXPECT_EQ(g.Text(0, 0), QStringLiteral("1\u00A0234,50")) << "text from the cell's number format";
  EXPECT_EQ(g.Value(0, 0), QVariant(1234.5));
  g.SetText(1, 1, QStringLiteral("текст"));
  EXPECT_EQ(g.Value(1, 1), QVariant(QStringLiteral("текст")));
  g.SetDisplayOnly(2, 2, QStringLiteral("#ДЕЛ/0!"));
  EXPECT_FALSE(g.Value(2, 2).isValid());
  g.SetValue(1, 1, QVariant(7));
  EXPECT_TRUE(g.HasNumber(1, 1));
  EXPECT_EQ(g.Text(1, 1), QStringLiteral("7"));
  g.SetValue(1, 1, QVariant());
  EXPECT_TRUE(g.Text(1, 1).isEmpty());
  g.SetText(5, 5, QStringLiteral("вне"));  // outside: ignored
  EXPECT_TRUE(g.Text(5, 5).isEmpty());
  EXPECT_EQ(g.LastUsedRow(), 2);
  EXPECT_EQ(g.LastUsedCol(), 2);
}

TEST(GridTest, InsertRowsShiftsEverythingBelow) {
  TGrid g = Sample();
  g.InsertRows(4, 2);  // just above merge [4..6]x[2..3]: it moves down whole
  EXPECT_EQ(g.RowCount(), 12);
  EXPECT_EQ(g.Text(3, 0), QStringLiteral("r3"));
  EXPECT_TRUE(g.Text(4, 0).isEmpty());
  EXPECT_EQ(g.Text(6, 0), QStringLiteral("r4"));
  EXPECT_EQ(g.RowHeight(4), -1);
  EXPECT_EQ(g.RowHeight(6), 304);
  EXPECT_TRUE(g.RowHidden(7));
  EXPECT_FALSE(g.RowHidden(5));
  EXPECT_EQ(Sorted(g.Merges()), (std::vector<TMerge>{{1, 0, 2, 1}, {6, 2, 8, 3}, {10, 0, 10, 2}}));
  EXPECT_EQ(g.PageBreaks(), (std::vector<int>{3, 9}));
  // Inserting inside a merge grows it.
  g.InsertRows(7, 1);
  EXPECT_EQ(Sorted(g.Merges())[1], (TMerge{6, 2, 9, 3}));
  ASSERT_NE(g.MergeAt(9, 3), nullptr) << "the lookup follows the change";
  EXPECT_EQ(*g.MergeAt(9, 3), (TMerge{6, 2, 9, 3}));
  EXPECT_EQ(g.MergeAt(5, 3), nullptr);
}

TEST(GridTest, DeleteRowsShrinksStraddlingMerges) {
  struct TCase {
    int Row, Count;
    std::vector<TMerge> Merges;
    std::vector<int> Breaks;
    QString FirstAfter;  // text of grid row `Row` afterwards
  };
  const TCase cases[] = {
      // Rows 5..6: merge [4..6] keeps row 4 only and stays (two columns wide); break 7 moves to 5.
      {5, 2, {{1, 0, 2, 1}, {4, 2, 4, 3}, {6, 0, 6, 2}}, {3, 5}, "r7"},
      // Row 2 of merge [1..2]x[0..1] goes: one row of two columns is left.
      {2, 1, {{1, 0, 1, 1}, {3, 2, 5, 3}, {7, 0, 7, 2}}, {2, 6}, "r3"},
      // Rows 3..8: [4..6] vanishes, the one-row merge at 8 vanishes, breaks 3 and 7 collapse to 3.
      {3, 6, {{1, 0, 2, 1}}, {3}, "r9"},
      // Rows 0..1: [1..2] keeps row 2 (now 0) only.
      {0, 2, {{0, 0, 0, 1}, {2, 2, 4, 3}, {6, 0, 6, 2}}, {1, 5}, "r2"},
  };
  for (const TCase& c : cases) {
    TGrid g = Sample();
    g.DeleteRows(c.Row, c.Count);
    SCOPED_TRACE(testing::Message() << "delete " << c.Row << "+" << c.Count);
    EXPECT_EQ(g.RowCount(), 10 - c.Count);
    EXPECT_EQ(Sorted(g.Merges()), c.Merges);
    EXPECT_EQ(g.PageBreaks(), c.Breaks);
    EXPECT_EQ(g.Text(c.Row, 0), c.FirstAfter);
    EXPECT_EQ(g.RowHeight(c.Row), 300 + c.FirstAfter.mid(1).toInt());
  }
  TGrid g = Sample();
  g.DeleteRows(4, 1);
  EXPECT_TRUE(g.RowHidden(4)) << "the hidden row 5 moved up";
}

TEST(GridTest, CopyRowFromShadowGrid) {
  TGrid shadow;
  shadow.SetSize(3, 5);
  TCellStyle yellow;
  yellow.Fill = 0xFFFF00;
  yellow.Indent = 2;
  shadow.SetCellStyle(1, 0, yellow);
  shadow.SetText(1, 0, QStringLiteral("шаблон"));
  shadow.SetNumber(1, 4, 2.5);
  shadow.SetRowHeight(1, 420);
  ASSERT_TRUE(shadow.AddMerge({1, 1, 1, 3}));  // wholly within the row: copied
  ASSERT_TRUE(shadow.AddMerge({0, 0, 0, 4}));  // another row: not copied

  TGrid g = Sample();
  TCellStyle other;
  other.Italic = true;
  g.AddStyle(other);  // the style tables differ
  g.CopyRowFrom(shadow, 1, 8);  // row 8 had the one-row merge [8]x[0..2]: replaced
  EXPECT_EQ(g.Text(8, 0), QStringLiteral("шаблон"));
  EXPECT_EQ(g.CellStyle(8, 0).Fill, 0xFFFF00);
  EXPECT_EQ(g.CellStyle(8, 0).Indent, 2);
  EXPECT_FALSE(g.CellStyle(8, 0).Italic);
  EXPECT_EQ(g.RowHeight(8), 420);
  EXPECT_EQ(Sorted(g.Merges()), (std::vector<TMerge>{{1, 0, 2, 1}, {4, 2, 6, 3}, {8, 1, 8, 3}}));
  EXPECT_FALSE(g.CopyRowFrom(shadow, 3, 0));
  // Copying within one grid works on a copy of the source row.
  g.CopyRowFrom(g, 8, 9);
  EXPECT_EQ(g.Text(9, 0), QStringLiteral("шаблон"));
  EXPECT_NE(g.MergeAt(9, 2), nullptr);
}

TEST(GridTest, ShrinkingClipsMergesAndRejectsOverlaps) {
  TGrid g = Sample();
  EXPECT_FALSE(g.AddMerge({2, 1, 3, 1})) << "overlaps [1..2]x[0..1]";
  EXPECT_FALSE(g.AddMerge({0, 3, 0, 3})) << "a single cell is no merge";
  g.SetSize(5, 3);
  // [4..6]x[2..3] is cut to one cell and goes; [8]x[0..2] lies outside.
  EXPECT_EQ(Sorted(g.Merges()), (std::vector<TMerge>{{1, 0, 2, 1}}));
  g.Clear();
  EXPECT_EQ(g.RowCount(), 0);
  EXPECT_TRUE(g.Merges().empty());
  EXPECT_TRUE(g.PageBreaks().empty());
  EXPECT_EQ(g.StyleCount(), 1);
}

}  // namespace
