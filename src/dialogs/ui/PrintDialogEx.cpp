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

TPrintLayout TPrintDialogEx::Layout(const TGrid& grid, QSizeF paper, qreal dpiX, qreal dpiY) const {
  TPrintLayout l;
  l.DpiX = dpiX;
  l.DpiY = dpiY;
  const qreal left = LeftMargin * dpiX / kTenthsMmPerInch;
  const qreal right = RightMargin * dpiX / kTenthsMmPerInch;
  const qreal top = TopMargin * dpiY / kTenthsMmPerInch;
  const qreal bottom = BottomMargin * dpiY / kTenthsMmPerInch;
  l.Area = QRectF(left, top, paper.width() - left - right, paper.height() - top - bottom);
  if (l.Area.width() <= 0 || l.Area.height() <= 0 || grid.ColCount() <= 0) return l;
  qreal gridWidth = 0;
  for (int c = 0; c < grid.ColCount(); ++c) gridWidth += ColumnPixels(grid, c, dpiX);
  l.Scale = gridWidth > l.Area.width() ? l.Area.width() / gridWidth : 1.0;
  l.Pages = PaginateGrid(grid, l.Area.height() / l.Scale, dpiY);
  return l;
}

void TPrintDialogEx::PaintPage(QPainter& p, const TGrid& grid, const TPrintLayout& layout, int page) const {
  if (page < 1 || page > int(layout.Pages.size())) return;
  const QString number = PageNumberText(ComboBox2Index, page, int(layout.Pages.size()));
  if (!number.isEmpty() || !PageHeaderLeft.isEmpty()) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    p.save();
    p.setFont(font);
    p.setPen(Qt::black);
    const qreal gap = 20 * layout.DpiY / kTenthsMmPerInch;  // 2 mm above the grid
    const QRectF margin(layout.Area.left(), 0, layout.Area.width(), std::max<qreal>(layout.Area.top() - gap, 0));
    if (!number.isEmpty()) p.drawText(margin, Qt::AlignRight | Qt::AlignBottom, number);
    if (!PageHeaderLeft.isEmpty()) p.drawText(margin, Qt::AlignLeft | Qt::AlignBottom, PageHeaderLeft);
    p.restore();
  }
  const TPrintPage& rows = layout.Pages[size_t(page - 1)];
  p.save();
  p.setClipRect(layout.Area);
  p.translate(layout.Area.topLeft());
  p.scale(layout.Scale, layout.Scale);
  PaintGridRange(p, grid, rows.FirstRow, rows.LastRow, 0, grid.ColCount() - 1, QPoint(0, 0), layout.DpiX, layout.DpiY,
                 false);
  p.restore();
}

bool TPrintDialogEx::PrintGrid(const TGrid& grid) {
  lastError_.clear();
  printer_.setFullPage(true);  // coordinates and margins count from the paper's edge
  const TPrintLayout layout = Layout(grid, printer_.paperRect(QPrinter::DevicePixel).size(), printer_.logicalDpiX(),
                                     printer_.logicalDpiY());
  const int count = int(layout.Pages.size());
  if (count == 0) {
    lastError_ = QStringLiteral("Нет данных для печати");
    return false;
  }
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
  for (int page = from; page <= to; ++page) {
    if (page > from) printer_.newPage();
    PaintPage(p, grid, layout, page);
  }
  p.end();
  return true;
}

std::function<bool(TPrintDialogEx&)>& PrintDialogRunner() {
  static std::function<bool(TPrintDialogEx&)> runner;
  return runner;
}

bool PrintReportGrid(QWidget* owner, const TGrid& grid) {
  TPrintDialogEx dlg(owner);
  dlg.MinPage = 1;
  dlg.MaxPage = 99;
  dlg.PageRangeEnabled = true;
  const bool confirmed = PrintDialogRunner() ? PrintDialogRunner()(dlg) : dlg.Execute();
  if (!confirmed || dlg.ComboBox1Index != 0) return false;
  if (dlg.PrintGrid(grid)) return true;
  TUtils::ErrorDialog(dlg.GetLastError());
  return false;
}
