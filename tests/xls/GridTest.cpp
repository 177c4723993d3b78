// TGrid: styles, merges and the row operations the editing engine relies on.
#include "TestSupport.h"
#include "xls/Grid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

#include <unistd.h>

namespace {

// The resident memory of this process now, in KB.
long RssKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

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

// A grid's size costs nothing by itself: rows that hold no cell, height or
// hidden flag take no memory, and merges are found without a table per row.
// Every operation keeps working on rows millions apart.
TEST(GridTest, DeclaredRowsCostNothing) {
  const long before = RssKb();
  TGrid g;
  g.SetSize(5'000'000, 256);
  g.SetNumber(4'999'999, 255, 7);
  g.SetText(5, 1, QStringLiteral("пять"));
  g.SetRowHeight(2'000'000, 400);
  g.SetRowHidden(3'000'000, true);
  ASSERT_TRUE(g.AddMerge({0, 0, 4'999'999, 0}));
  ASSERT_TRUE(g.AddMerge({10, 2, 11, 3}));
  EXPECT_FALSE(g.AddMerge({4'000'000, 0, 4'000'001, 1})) << "overlaps the column-long merge";
  ASSERT_NE(g.MergeAt(4'321'000, 0), nullptr);
  EXPECT_EQ(g.MergeAt(4'321'000, 0)->Row2, 4'999'999);
  EXPECT_EQ(g.MergeAt(11, 3)->Row1, 10);
  EXPECT_EQ(g.MergeAt(12, 3), nullptr);
  EXPECT_EQ(g.LastUsedRow(), 4'999'999);
  EXPECT_EQ(g.LastUsedCol(), 255);
  g.InsertRows(6, 1'000'000);
  EXPECT_EQ(g.RowCount(), 6'000'000);
  EXPECT_EQ(g.Text(5, 1), QStringLiteral("пять"));
  EXPECT_EQ(g.Number(5'999'999, 255), 7.0);
  EXPECT_EQ(g.RowHeight(3'000'000), 400);
  EXPECT_EQ(g.RowHeight(2'000'000), -1);
  EXPECT_TRUE(g.RowHidden(4'000'000));
  EXPECT_EQ(g.MergeAt(1'000'010, 2)->Row1, 1'000'010) << "a merge below the insertion moved down";
  EXPECT_EQ(g.MergeAt(5'999'999, 0)->Row1, 0) << "the merge across the insertion grew";
  g.DeleteRows(0, 5'000'000);
  EXPECT_EQ(g.RowCount(), 1'000'000);
  EXPECT_EQ(g.Number(999'999, 255), 7.0);
  EXPECT_EQ(g.Text(5, 1), QString());
  EXPECT_TRUE(g.CopyRowFrom(g, 999'999, 0));
  EXPECT_EQ(g.Number(0, 255), 7.0);
  g.SetSize(500'000, 256);
  EXPECT_EQ(g.LastUsedRow(), 0);
  const long grownKb = RssKb() - before;
  EXPECT_LT(grownKb, 64 * 1024) << "memory grew with the declared rows";
}

// Random edits on a grid and on a plain dense model of it agree cell by cell;
// the walk over stored rows visits every row that is not plain and only
// stored ones; MergeAt agrees with a search of Merges().
TEST(GridTest, StoredRowsAgreeWithADenseModel) {
  struct TModelRow {
    std::map<int, QVariant> Cells;
    int Height = -1;
    bool Hidden = false;
  };
  std::mt19937 rng(20240315);
  const auto pick = [&](int n) { return n <= 0 ? 0 : int(rng() % unsigned(n)); };
  TGrid g;
  std::vector<TModelRow> model;
  int cols = 6;
  g.SetSize(40, cols);
  model.resize(40);
  for (int step = 0; step < 4000; ++step) {
    const int rows = int(model.size());
    const int r = pick(rows), c = pick(cols);
    const int op = pick(10);
    if (rows == 0 && op != 6 && op != 9) continue;  // nothing to edit in an empty grid
    switch (op) {
      case 0: g.SetNumber(r, c, step); model[size_t(r)].Cells[c] = double(step); break;
      case 1: g.SetText(r, c, QString::number(step)); model[size_t(r)].Cells[c] = QString::number(step); break;
      case 2: g.SetBool(r, c, step % 2); model[size_t(r)].Cells[c] = bool(step % 2); break;
      case 3: g.ClearCell(r, c); model[size_t(r)].Cells.erase(c); break;
      case 4: g.SetRowHeight(r, step % 3 ? 200 + step : -1); model[size_t(r)].Height = step % 3 ? 200 + step : -1; break;
      case 5: g.SetRowHidden(r, step % 2); model[size_t(r)].Hidden = step % 2; break;
      case 6: {
        const int at = pick(rows + 1), n = 1 + pick(5);
        g.InsertRows(at, n);
        model.insert(model.begin() + at, size_t(n), TModelRow());
        break;
      }
      case 7: {
        const int n = 1 + pick(6), end = std::min(rows, r + n);
        g.DeleteRows(r, n);
        model.erase(model.begin() + r, model.begin() + end);
        break;
      }
      case 8: {
        const int to = pick(rows);
        ASSERT_TRUE(g.CopyRowFrom(g, r, to));
        model[size_t(to)] = model[size_t(r)];
        break;
      }
      default: {
        const int newRows = std::max(0, rows + pick(21) - 10), newCols = 3 + pick(5);
        g.SetSize(newRows, newCols);
        model.resize(size_t(newRows));
        for (TModelRow& row : model) row.Cells.erase(row.Cells.lower_bound(newCols), row.Cells.end());
        cols = newCols;
        break;
      }
    }
    if (step % 50 != 49) continue;
    SCOPED_TRACE(step);
    ASSERT_EQ(g.RowCount(), int(model.size()));
    std::vector<int> stored;
    for (int row = g.NextStoredRow(0); row < g.RowCount(); row = g.NextStoredRow(row + 1)) stored.push_back(row);
    for (int row = 0; row < int(model.size()); ++row) {
      const TModelRow& m = model[size_t(row)];
      ASSERT_EQ(g.RowHeight(row), m.Height) << row;
      ASSERT_EQ(g.RowHidden(row), m.Hidden) << row;
      const bool isStored = std::binary_search(stored.begin(), stored.end(), row);
      if (!m.Cells.empty() || m.Height >= 0 || m.Hidden) {
        ASSERT_TRUE(isStored) << row;
      }
      for (int col = 0; col < cols + 2; ++col) {
        const auto it = m.Cells.find(col);
        ASSERT_EQ(g.Value(row, col), it == m.Cells.end() ? QVariant() : it->second) << row << "," << col;
        if (it != m.Cells.end() || !isStored) continue;
        ASSERT_TRUE(col < g.StoredCols(row) || (g.Text(row, col).isEmpty() && g.CellStyleIndex(row, col) == 0));
      }
    }
  }
  // Merges: random non-overlapping ones kept, overlapping ones refused.
  g.SetSize(300, 40);
  std::vector<TMerge> kept;
  for (int i = 0; i < 400; ++i) {
    const int r1 = pick(300), c1 = pick(40);
    const TMerge m{r1, c1, std::min(299, r1 + pick(i % 3 ? 3 : 40)), std::min(39, c1 + pick(i % 2 ? 3 : 20))};
    bool overlaps = m.Row1 == m.Row2 && m.Col1 == m.Col2;
    for (const TMerge& o : kept)
      if (!(m.Row2 < o.Row1 || o.Row2 < m.Row1 || m.Col2 < o.Col1 || o.Col2 < m.Col1)) overlaps = true;
    ASSERT_EQ(g.AddMerge(m), !overlaps) << i;
    if (!overlaps) kept.push_back(m);
  }
  ASSERT_EQ(g.Merges(), kept);
  for (int r = 0; r < 300; ++r)
    for (int c = 0; c < 40; ++c) {
      const TMerge* want = nullptr;
      for (const TMerge& m : g.Merges())
        if (m.Contains(r, c)) want = &m;
      ASSERT_EQ(g.MergeAt(r, c), want) << r << "," << c;
    }
}

}  // namespace
