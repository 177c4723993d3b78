#pragma once
// The print dialog of the report windows: the system print dialog with two
// extra lists, "Вид печати" and "Нумерация страниц", and the printing of a
// report grid with those choices. Created for each print command.
//
//   TPrintDialogEx dlg(this);
//   if (dlg.Execute() && dlg.ComboBox1Index == 0) dlg.PrintGrid(grid);
//
// Tests and callers without a user print without Execute(): set up Printer()
// (PDF output, page range) and call PrintGrid.

#include "xls/Grid.h"

#include <QObject>
#include <QPrinter>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QPainter;
class QWidget;

// One printed page: rows FirstRow..LastRow of the grid.
struct TPrintPage {
  int FirstRow = 0;
  int LastRow = -1;
  bool operator==(const TPrintPage&) const = default;
};

// Splits the grid's rows into pages at most `pageHeight` device pixels high,
// rows measured at `dpiY`: a page ends before each horizontal page break and
// before a row that would not fit. Rows are never split; a row higher than a
// page gets a page of its own. No rows, no pages.
std::vector<TPrintPage> PaginateGrid(const TGrid& grid, qreal pageHeight, qreal dpiY);

// The page number printed at the top right for numbering `style`: 0 none,
// 1 "Стр. M", 2 "Стр. M/N"; empty for an unknown style.
QString PageNumberText(int style, int page, int pageCount);

// Where the grid goes on the paper, in device pixels: the area inside the
// margins, the scale that fits the columns into its width, and the pages.
struct TPrintLayout {
  qreal DpiX = 96;
  qreal DpiY = 96;
  QRectF Area;        // inside the margins, from the paper's top left corner
  qreal Scale = 1;    // 1, or less when the columns are wider than Area
  std::vector<TPrintPage> Pages;
};

class TPrintDialogEx : public QObject {
  Q_OBJECT
 public:
  // List 2 starts at the choice of the previous print dialog of the run (0 at start).
  explicit TPrintDialogEx(QWidget* parent = nullptr);
  // Remembers ComboBox2Index for the next print dialog of the run.
  ~TPrintDialogEx() override;
  TPrintDialogEx(const TPrintDialogEx&) = delete;
  TPrintDialogEx& operator=(const TPrintDialogEx&) = delete;

  QStringList ComboBox1Item;       // "Вид печати": "Выбранная часть отчета"
  QStringList ComboBox2Item;       // "Нумерация страниц": "отсутствует", "Стр. M", "Стр. M/N"
  bool ComboBox1Visible = true;
  bool ComboBox1Enabled = true;
  bool ComboBox2Visible = true;
  bool ComboBox2Enabled = true;
  int ComboBox1Index = 0;
  int ComboBox2Index = 0;

  // The page range the dialog offers, and whether the user may choose one.
  int MinPage = 1;
  int MaxPage = 99;
  bool PageRangeEnabled = true;

  // Margins measured from the paper's edge, in tenths of a millimetre; the page
  // number stands in the top margin.
  int LeftMargin = 150;
  int RightMargin = 100;
  int TopMargin = 150;
  int BottomMargin = 100;

  // A line printed at the top left of every page, in the top margin (none when empty).
  QString PageHeaderLeft;

  // The printer the dialog sets up and PrintGrid prints on (high resolution).
  QPrinter* Printer() { return &printer_; }

  // Shows the system print dialog with the two lists on a tab of their own;
  // true when the user confirmed. A change of either list is stored at once.
  bool Execute();
  // The panel with the two lists as Execute shows it (owned by `parent`).
  QWidget* CreatePanel(QWidget* parent);

  // Prints `grid` on Printer(): pages by the grid's page breaks and the page
  // height, rows never split; columns as wide as on screen, scaled down
  // together with the rows when they are wider than the page; page numbers by
  // list 2; only the pages of the printer's page range when one is chosen.
  // False, with GetLastError(), when there is nothing to print or the printer
  // cannot start.
  bool PrintGrid(const TGrid& grid);
  QString GetLastError() const { return lastError_; }

  // The layout of `grid` on paper of `paper` device pixels at the given resolution.
  TPrintLayout Layout(const TGrid& grid, QSizeF paper, qreal dpiX, qreal dpiY) const;
  // Draws page `page` (from 1) of the layout with its page number; `p`'s origin
  // is the paper's top left corner.
  void PaintPage(QPainter& p, const TGrid& grid, const TPrintLayout& layout, int page) const;

  // The numbering the next print dialog of the run starts with.
  static int RememberedNumbering();

 private:
  QPrinter printer_;
  QWidget* parent_;
  QString lastError_;
};

// The print command of the report windows: the dialog with pages 1 to 99 and
// the page range choice; when confirmed with "Вид печати" at its first item,
// the grid is printed. An error is shown. True when printed.
bool PrintReportGrid(QWidget* owner, const TGrid& grid);
// How the print command asks the user: empty runs Execute(); tests put a runner
// here that sets up the printer (a PDF file) and confirms.
std::function<bool(TPrintDialogEx&)>& PrintDialogRunner();
