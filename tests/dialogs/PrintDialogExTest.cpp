#include "TestSupport.h"
#include "dialogs/ui/PrintDialogEx.h"
#include "xls/ui/GridPaint.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QRegularExpression>

#include <memory>

namespace {

// A grid of `rows` rows `rowInches` high each (in twips) and `cols` columns.
TGrid MakeGrid(int rows, int cols, qreal rowInches = 1.0) {
  TGrid g;
  g.SetSize(rows, cols);
  for (int r = 0; r < rows; ++r) {
    g.SetRowHeight(r, int(rowInches * 1440));
    for (int c = 0; c < cols; ++c) g.SetText(r, c, QStringLiteral("Строка %1").arg(r + 1));
  }
  return g;
}

// Pages of a PDF file: its page objects.
int PdfPageCount(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray pdf = f.readAll();
  if (!pdf.startsWith("%PDF")) return -1;
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
  return int(QString::fromLatin1(pdf).count(page));
}

TEST(Paginate, RowsAreNeverSplitAndBreaksStartPages) {
  // At 72 dpi a row of h twips is h/20 pixels.
  const auto grid = [](std::vector<int> heights, std::vector<int> breaks, std::vector<int> hidden = {}) {
    TGrid g;
    g.SetSize(int(heights.size()), 1);
    for (int r = 0; r < int(heights.size()); ++r) g.SetRowHeight(r, heights[size_t(r)] * 20);
    for (int r : hidden) g.SetRowHidden(r, true);
    g.SetPageBreaks(breaks);
    return g;
  };
  const struct {
    const char* name;
    TGrid g;
    qreal height;
    std::vector<TPrintPage> pages;
  } cases[] = {
      {"fits", grid({10, 10, 10}, {}), 30, {{0, 2}}},
      {"by height", grid({10, 10, 10, 10, 10}, {}), 25, {{0, 1}, {2, 3}, {4, 4}}},
      {"break", grid({10, 10, 10, 10}, {1, 3}), 100, {{0, 0}, {1, 2}, {3, 3}}},
      {"break and height", grid({10, 10, 10, 10, 10, 10}, {2}), 30, {{0, 1}, {2, 4}, {5, 5}}},
      {"break at 0 and past the end", grid({10, 10}, {0, 5}), 100, {{0, 1}}},
      {"tall row alone", grid({10, 50, 10}, {}), 30, {{0, 0}, {1, 1}, {2, 2}}},
      {"hidden rows take no room", grid({10, 10, 10, 10}, {}, {1, 2}), 20, {{0, 3}}},
      {"no rows", grid({}, {}), 30, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(PaginateGrid(c.g, c.height, 72), c.pages) << c.name;
}

TEST(Paginate, PageNumberTexts) {
  const struct {
    int style, page, count;
    const char* text;
  } cases[] = {{0, 2, 5, ""}, {1, 2, 5, "Стр. 2"}, {2, 2, 5, "Стр. 2/5"}, {3, 1, 1, ""}, {-1, 1, 1, ""}};
  for (const auto& c : cases) EXPECT_EQ(PageNumberText(c.style, c.page, c.count), QString::fromUtf8(c.text)) << c.style;
}

class PrintGrid : public ::testing::Test {
 protected:
  std::unique_ptr<TPrintDialogEx> Dialog(const QString& pdf) {
    auto d = std::make_unique<TPrintDialogEx>();
    QPrinter* p = d->Printer();
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(pdf);
    p->setPageSize(QPageSize(QPageSize::A4));
    p->setPageOrientation(QPageLayout::Portrait);
    return d;
  }
  TTempHome home;
};

TEST_F(PrintGrid, PagesFollowBreaksHeightAndRange) {
  // A4 is 297 mm high; with the 15 mm and 10 mm margins 272 mm (10.7 in) are
  // left: ten rows of one inch a page.
  TGrid g = MakeGrid(30, 3);
  g.AddPageBreak(5);
  const struct {
    const char* name;
    int from, to;  // 0: all pages
    int pages;
  } cases[] = {
      {"all", 0, 0, 4},  // rows 0-4 | 5-14 | 15-24 | 25-29
      {"range", 2, 3, 2},
      {"range past the end", 3, 99, 2},
      {"single", 4, 4, 1},
  };
  for (const auto& c : cases) {
    const QString pdf = home.File(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
    auto d = Dialog(pdf);
    if (c.from > 0) {
      d->Printer()->setPrintRange(QPrinter::PageRange);
      d->Printer()->setFromTo(c.from, c.to);
    }
    d->ComboBox2Index = 2;
    ASSERT_TRUE(d->PrintGrid(g)) << c.name << " " << d->GetLastError().toStdString();
    EXPECT_EQ(PdfPageCount(pdf), c.pages) << c.name;
  }
  // A range with no pages prints nothing and says why.
  const QString none = home.File(QStringLiteral("none.pdf"));
  auto d = Dialog(none);
  d->Printer()->setPrintRange(QPrinter::PageRange);
  d->Printer()->setFromTo(5, 9);
  EXPECT_FALSE(d->PrintGrid(g));
  EXPECT_FALSE(d->GetLastError().isEmpty());
  EXPECT_FALSE(QFile::exists(none));
  EXPECT_FALSE(Dialog(none)->PrintGrid(TGrid()));
}

TEST_F(PrintGrid, AGridWiderThanThePageIsScaledDown) {
  // Four columns twice as wide as the 185 mm between the margins: drawn at half
  // size, so 21 one-inch rows fit a page instead of 10.
  const qreal columnPixels96 = 2 * 185 / 25.4 * 96 / 4;
  TGrid g = MakeGrid(30, 4);
  for (int c = 0; c < 4; ++c) g.SetColWidth(c, int((columnPixels96 - 5) * 256 / 7));
  g.AddPageBreak(5);
  const QString pdf = home.File(QStringLiteral("wide.pdf"));
  auto d = Dialog(pdf);
  ASSERT_TRUE(d->PrintGrid(g));
  EXPECT_EQ(PdfPageCount(pdf), 3);  // rows 0-4 | 5-25 | 26-29
  // A narrow grid keeps its size.
  const QString narrow = home.File(QStringLiteral("narrow.pdf"));
  auto n = Dialog(narrow);
  ASSERT_TRUE(n->PrintGrid(MakeGrid(30, 2)));
  EXPECT_EQ(PdfPageCount(narrow), 3);  // rows 0-9 | 10-19 | 20-29
}

// The leftmost column with ink (a non-white pixel) inside `r`, -1 when none.
int FirstInkColumn(const QImage& img, const QRect& r) {
  for (int x = r.left(); x <= r.right(); ++x)
    for (int y = r.top(); y <= r.bottom(); ++y)
      if (qGray(img.pixel(x, y)) < 160) return x;
  return -1;
}

TEST(PrintPage, NumberAtTheTopRightAndNothingInTheMargins) {
  TGrid g = MakeGrid(30, 3);
  TPrintDialogEx d;
  const QSizeF a4(210 / 25.4 * 96, 297 / 25.4 * 96);
  const TPrintLayout layout = d.Layout(g, a4, 96, 96);
  ASSERT_EQ(layout.Pages.size(), 3u);
  EXPECT_EQ(layout.Scale, 1.0);
  const QRect area = layout.Area.toRect();
  const QRect numberBand(area.center().x(), 0, area.right() - area.center().x(), area.top() - 1);
  const QRect leftMargin(0, 0, area.left() - 2, int(a4.height()) - 1);
  const QRect bottomMargin(0, area.bottom() + 2, int(a4.width()) - 1, int(a4.height()) - area.bottom() - 3);
  int inkStart[3] = {-1, -1, -1};
  for (int style = 0; style < 3; ++style) {
    d.ComboBox2Index = style;
    QImage img(a4.toSize(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter p(&img);
      d.PaintPage(p, g, layout, 2);
    }
    inkStart[style] = FirstInkColumn(img, numberBand);
    EXPECT_EQ(FirstInkColumn(img, leftMargin), -1) << style;
    EXPECT_EQ(FirstInkColumn(img, bottomMargin), -1) << style;
    EXPECT_NE(FirstInkColumn(img, area), -1) << style;  // the grid's texts
  }
  EXPECT_EQ(inkStart[0], -1);  // "отсутствует"
  ASSERT_NE(inkStart[1], -1);
  EXPECT_GT(inkStart[1], area.center().x());
  EXPECT_LT(inkStart[2], inkStart[1]);  // "Стр. 2/3" is longer than "Стр. 2", both ending at the right margin
}

// A header line stands at the top left of every page, above the grid, and only when given.
TEST(PrintPage, HeaderLineAtTheTopLeftOfEveryPage) {
  TGrid g = MakeGrid(30, 3);
  TPrintDialogEx d;
  d.ComboBox2Index = 0;  // no page numbers: the top margin holds the header alone
  const QSizeF a4(210 / 25.4 * 96, 297 / 25.4 * 96);
  const TPrintLayout layout = d.Layout(g, a4, 96, 96);
  ASSERT_EQ(layout.Pages.size(), 3u);
  const QRect area = layout.Area.toRect();
  const QRect topMargin(0, 0, int(a4.width()) - 1, area.top() - 2);
  for (const QString& header : {QString(), QStringLiteral("Контроль 01.02.2025 10:00:00, Школа №1")}) {
    d.PageHeaderLeft = header;
    for (int page = 1; page <= 3; ++page) {
      QImage img(a4.toSize(), QImage::Format_RGB32);
      img.fill(Qt::white);
      {
        QPainter p(&img);
        d.PaintPage(p, g, layout, page);
      }
      const int ink = FirstInkColumn(img, topMargin);
      if (header.isEmpty()) {
        EXPECT_EQ(ink, -1) << page;
      } else {
        EXPECT_GE(ink, area.left()) << page;
        EXPECT_LT(ink, area.left() + 10) << page;
      }
    }
  }
}

TEST(PrintDialogEx, ListsAndTheNumberingRememberedForTheRun) {
  {
    TPrintDialogEx d;
    EXPECT_EQ(d.ComboBox1Item, QStringList{QStringLiteral("Выбранная часть отчета")});
    EXPECT_EQ(d.ComboBox2Item,
              (QStringList{QStringLiteral("отсутствует"), QStringLiteral("Стр. M"), QStringLiteral("Стр. M/N")}));
    EXPECT_EQ(d.ComboBox1Index, 0);
    EXPECT_EQ(d.MinPage, 1);
    EXPECT_EQ(d.MaxPage, 99);
    std::unique_ptr<QWidget> panel(d.CreatePanel(nullptr));
    auto* list1 = panel->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    auto* list2 = panel->findChild<QComboBox*>(QStringLiteral("ComboBox2"));
    ASSERT_TRUE(list1 && list2);
    EXPECT_EQ(list1->count(), 1);
    EXPECT_EQ(list2->currentIndex(), d.ComboBox2Index);
    list2->setCurrentIndex(1);  // stored at once
    EXPECT_EQ(d.ComboBox2Index, 1);
  }
  EXPECT_EQ(TPrintDialogEx::RememberedNumbering(), 1);
  {
    TPrintDialogEx d;
    EXPECT_EQ(d.ComboBox2Index, 1);
    d.ComboBox1Visible = false;
    d.ComboBox2Enabled = false;
    std::unique_ptr<QWidget> panel(d.CreatePanel(nullptr));
    panel->show();
    auto* list1 = panel->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    auto* list2 = panel->findChild<QComboBox*>(QStringLiteral("ComboBox2"));
    EXPECT_FALSE(list1->isVisible());
    EXPECT_TRUE(list2->isVisible());
    EXPECT_FALSE(list2->isEnabled());
    EXPECT_EQ(list2->currentIndex(), 1);
    d.ComboBox2Index = 2;
  }
  TPrintDialogEx again;
  EXPECT_EQ(again.ComboBox2Index, 2);
}

}  // namespace
