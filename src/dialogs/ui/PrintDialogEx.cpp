#include "dialogs/ui/PrintDialogEx.h"

#include "util/Utils.h"
#include "xls/ui/GridPaint.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The numbering chosen in the last print dialog of the run.
int gNumbering = 0;

constexpr qreal kTenthsMmPerInch = 254.0;

}  // namespace

std::vector<TPrintPage> PaginateGrid(const TGrid& grid, qreal pageHeight, qreal dpiY) {
  std::vector<TPrintPage> pages;
  const std::vector<int>& breaks = grid.PageBreaks();
  int first = 0;
  qreal used = 0;
  for (int r = 0; r < grid.RowCount(); ++r) {
    const int h = RowPixels(grid, r, dpiY);
    const bool pageBreak = r > first && std::binary_search(breaks.begin(), breaks.end(), r);
    const bool full = used > 0 && used + h > pageHeight;
    if (pageBreak || full) {
      pages.push_back({first, r - 1});
      first = r;
      used = 0;
    }
    used += h;
  }
  if (grid.RowCount() > 0) pages.push_back({first, grid.RowCount() - 1});
  return pages;
}

QString PageNumberText(int style, int page, int pageCount) {
  switch (style) {
    case 1: return QStringLiteral("Стр. %1").arg(page);
    case 2: return QStringLiteral("Стр. %1/%2").arg(page).arg(pageCount);
    default: return QString();
  }
}

TPrintDialogEx::TPrintDialogEx(QWidget* parent)
    : QObject(parent), printer_(QPrinter::HighResolution), parent_(parent) {
  ComboBox1Item << QStringLiteral("Выбранная часть отчета");
  ComboBox2Item << QStringLiteral("отсутствует") << QStringLiteral("Стр. M") << QStringLiteral("Стр. M/N");
  ComboBox2Index = gNumbering;
}

TPrintDialogEx::~TPrintDialogEx() { gNumbering = ComboBox2Index; }

int TPrintDialogEx::RememberedNumbering() { return gNumbering; }

QWidget* TPrintDialogEx::CreatePanel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("pnlExtra"));
  panel->setWindowTitle(QStringLiteral("Дополнительно"));
  auto* form = new QFormLayout(panel);
  const auto list = [&](const char* name, const QString& caption, const QStringList& items, int index, bool visible,
                        bool enabled, int* store) {
    auto* box = new QComboBox(panel);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    box->setCurrentIndex(index);
    box->setEnabled(enabled);
    form->addRow(caption, box);
    form->setRowVisible(box, visible);
    connect(box, &QComboBox::currentIndexChanged, this, [store](int i) { *store = i; });
    return box;
  };
  list("ComboBox1", QStringLiteral("Вид печати"), ComboBox1Item, ComboBox1Index, ComboBox1Visible, ComboBox1Enabled,
       &ComboBox1Index);
  list("ComboBox2", QStringLiteral("Нумерация страниц"), ComboBox2Item, ComboBox2Index, ComboBox2Visible,
       ComboBox2Enabled, &ComboBox2Index);
  return panel;
}

bool TPrintDialogEx::Execute() {
  QPrintDialog dlg(&printer_, parent_);
  dlg.setMinMax(MinPage, MaxPage);
  dlg.setOption(QAbstractPrintDialog::PrintPageRange, PageRangeEnabled);
  dlg.setOptionTabs({CreatePanel(&dlg)});
  return dlg.exec() == QDialog::Accepted;
}

bool TPrintDialogEx::PrintGrid(const TGrid& grid) {
  lastError_.clear();
  printer_.setFullPage(true);  // coordinates and margins count from the paper's edge
  const qreal dpiX = printer_.logicalDpiX();
  const qreal dpiY = printer_.logicalDpiY();
  const QRectF paper = printer_.paperRect(QPrinter::DevicePixel);
  const qreal left = LeftMargin * dpiX / kTenthsMmPerInch;
  const qreal right = RightMargin * dpiX / kTenthsMmPerInch;
  const qreal top = TopMargin * dpiY / kTenthsMmPerInch;
  const qreal bottom = BottomMargin * dpiY / kTenthsMmPerInch;
  const qreal width = paper.width() - left - right;
  const qreal height = paper.height() - top - bottom;
  if (grid.ColCount() <= 0 || grid.RowCount() <= 0 || width <= 0 || height <= 0) {
    lastError_ = QStringLiteral("Нет данных для печати");
    return false;
  }

  qreal gridWidth = 0;
  for (int c = 0; c < grid.ColCount(); ++c) gridWidth += ColumnPixels(grid, c, dpiX);
  const qreal scale = gridWidth > width ? width / gridWidth : 1.0;
  const std::vector<TPrintPage> pages = PaginateGrid(grid, height / scale, dpiY);
  const int count = int(pages.size());
  int from = 1;
  int to = count;
  if (printer_.printRange() == QPrinter::PageRange && printer_.fromPage() > 0) {
    from = printer_.fromPage();
    to = printer_.toPage() > 0 ? std::min(printer_.toPage(), count) : count;
  }
  if (from > to) {
    lastError_ = QStringLiteral("В выбранном диапазоне нет страниц: в отчете %1 стр.").arg(count);
    return false;
  }

  QPainter p;
  if (!p.begin(&printer_)) {
    lastError_ = QStringLiteral("Не удалось начать печать");
    return false;
  }
  QFont numberFont(QStringLiteral("Arial"));
  numberFont.setPointSizeF(9);
  const qreal gap = 20 * dpiY / kTenthsMmPerInch;  // between the page number and the grid
  for (int page = from; page <= to; ++page) {
    if (page > from) printer_.newPage();
    const QString number = PageNumberText(ComboBox2Index, page, count);
    if (!number.isEmpty()) {
      p.setFont(numberFont);
      p.setPen(Qt::black);
      p.drawText(QRectF(left, 0, width, std::max<qreal>(top - gap, 0)), Qt::AlignRight | Qt::AlignBottom, number);
    }
    const TPrintPage& rows = pages[size_t(page - 1)];
    p.save();
    p.setClipRect(QRectF(left, top, width, height));
    p.translate(left, top);
    p.scale(scale, scale);
    PaintGridRange(p, grid, rows.FirstRow, rows.LastRow, 0, grid.ColCount() - 1, QPoint(0, 0), dpiX, dpiY, false);
    p.restore();
  }
  p.end();
  return true;
}

bool PrintReportGrid(QWidget* owner, const TGrid& grid) {
  TPrintDialogEx dlg(owner);
  dlg.MinPage = 1;
  dlg.MaxPage = 99;
  dlg.PageRangeEnabled = true;
  if (!dlg.Execute() || dlg.ComboBox1Index != 0) return false;
  if (dlg.PrintGrid(grid)) return true;
  TUtils::ErrorDialog(dlg.LastError());
  return false;
}
