#include "checks/ui/CheckModeResults.h"
#include "report/ui/ReportPane.h"

#include "checks/CheckControl.h"
#include "checks/ui/CheckWindows.h"
#include "report/FieldPlace.h"
#include "checks/ui/VidFO.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/PrintDialogEx.h"
#include "report/InputControl.h"
#include "report/ReportModel.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"
#include "util/ui/UiHooks.h"
#include "xls/ui/GridPaint.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

QPointer<TfrmCheckModeResults> CurrentCheckResultsWindow;

namespace {

enum class TColKind { Hidden, Text, Wrap, Amount, ReportL, ReportR };

struct TResultColumn {
  const char* Field;
  const char* Title;
  TColKind Kind;
  Qt::Alignment Align;
  int PrintWidth;   // pixels on paper (0: not printed)
  int ScreenShare;  // share of the window's width beyond the titles (0: hidden)
};

// The grid's columns in order; the hidden ones keep their places, which "К
// вводу" reads the side from (before or after the condition).
const TResultColumn kColumns[] = {
    {"ID", "", TColKind::Hidden, Qt::AlignLeft, 0, 0},
    {"NUM_KS1", "№ КС", TColKind::Text, Qt::AlignLeft, 34, 5},
    {"ID_REPORT_L", "", TColKind::Hidden, Qt::AlignLeft, 0, 0},
    {"NAME_L", "Отчет 1", TColKind::ReportL, Qt::AlignLeft, 85, 40},
    {"FIN_L_CODE", "Вид ФО 1", TColKind::Text, Qt::AlignHCenter, 35, 0},
    {"EXPR_L", "", TColKind::Hidden, Qt::AlignLeft, 0, 0},
    {"TEXT_L", "Показатели 1", TColKind::Wrap, Qt::AlignLeft, 140, 30},
    {"RES_L", "Сумма 1", TColKind::Amount, Qt::AlignRight, 85, 8},
    {"COND", "Условие", TColKind::Text, Qt::AlignHCenter, 45, 0},
    {"ID_REPORT_R", "", TColKind::Hidden, Qt::AlignLeft, 0, 0},
    {"NAME_R", "Отчет 2", TColKind::ReportR, Qt::AlignLeft, 85, 40},
    {"FIN_R_CODE", "Вид ФО 2", TColKind::Text, Qt::AlignHCenter, 35, 0},
    {"EXPR_R", "", TColKind::Hidden, Qt::AlignLeft, 0, 0},
    {"TEXT_R", "Показатели 2", TColKind::Wrap, Qt::AlignLeft, 140, 30},
    {"RES_R", "Сумма 2", TColKind::Amount, Qt::AlignRight, 85, 8},
    {"RESTYPESTR", "Результат", TColKind::Text, Qt::AlignHCenter, 88, 6},
    {"RES_DELTA", "Расхождение", TColKind::Amount, Qt::AlignRight, 100, 6},
};
constexpr int kColumnCount = int(std::size(kColumns));

const QColor kCream(0xFF, 0xFB, 0xF0);

bool Grouped() { return Session && Session->IsThousandSeparator; }

// Amounts as the grids show them: "%.2f", or with digit groups when the session asks for them.
QString Amount(double v) { return FormatGridNumber(v, Grouped()); }

QString FinCode(qint64 finId) {
  const QString code = dmDB ? dmDB->Catalog_GetCodeById(QStringLiteral("FIN"), finId) : QString();
  return code.isEmpty() ? QString::number(finId) : code;
}

// A report as the lists show it: its code first, then its name ("0503737 Отчет об исполнении ...").
QString ReportTitle(qint64 reportId, const QString& name) {
  const QString code = dmDB && reportId > 0 ? dmDB->CatalogCodeCached(QStringLiteral("REPORTS"), reportId).trimmed() : QString();
  return TReportPane::FormTitle(code, name);
}

}  // namespace

// The results over the data module's data set, each column formatted as the list shows it.
class TCheckResultsModel : public QAbstractTableModel {
 public:
  explicit TCheckResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

  // Shows the rows of `dataSet` (null: none) and follows its changes.
  void Attach(TIBDataSet* dataSet) {
    beginResetModel();
    QObject::disconnect(link_);
    dataSet_ = dataSet;
    if (dataSet_)
      link_ = QObject::connect(dataSet_, &TIBDataSet::Reset, this, [this] {
        beginResetModel();
        endResetModel();
      });
    endResetModel();
  }
  TIBDataSet* DataSet() const { return dataSet_; }

  QVariant Value(int row, const QString& field) const {
    return dataSet_ ? dataSet_->Value(row, dataSet_->FieldIndex(field)) : QVariant();
  }

  QString Text(int row, int col) const {
    if (!dataSet_ || col < 0 || col >= kColumnCount) return QString();
    const TResultColumn& c = kColumns[col];
    const QVariant v = Value(row, QLatin1String(c.Field));
    switch (c.Kind) {
      case TColKind::Amount: return v.isNull() ? QString() : Amount(v.toDouble());
      case TColKind::ReportL: return ReportTitle(Value(row, QStringLiteral("ID_REPORT_L")).toLongLong(), v.toString());
      case TColKind::ReportR: {
        // A comparison with another period names that period on a second line.
        QString text = ReportTitle(Value(row, QStringLiteral("ID_REPORT_R")).toLongLong(), v.toString());
        if (Value(row, QStringLiteral("PERIODTYPE_R")).toInt() != 0) {
          const QDateTime period = Value(row, QStringLiteral("PERIOD_R")).toDateTime();
          text += QStringLiteral("\n(на ") + (period.isValid() ? period.date().toString(QStringLiteral("dd.MM.yyyy")) : QString()) +
                  QLatin1Char(')');
        }
        return text;
      }
      default: return TIBDataSet::DisplayText(v);
    }
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() || !dataSet_ || !dataSet_->Active() ? 0 : dataSet_->RecordCount();
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : kColumnCount; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return QVariant();
    switch (role) {
      case Qt::DisplayRole:
      case Qt::ToolTipRole: return Text(index.row(), index.column());
      case Qt::TextAlignmentRole: return int(kColumns[index.column()].Align | Qt::AlignVCenter);
      default: return QVariant();
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
      return QString::fromUtf8(kColumns[section].Title);
    return QAbstractTableModel::headerData(section, orientation, role);
  }

 private:
  QPointer<TIBDataSet> dataSet_;  // the data module's; it may go first at the end of the run
  QMetaObject::Connection link_;
};

// ---------------------------------------------------------------------------

TfrmCheckModeResults::TfrmCheckModeResults(TfrmInputModeLow* input) : QWidget(input, Qt::Window), input_(input) {
  setObjectName(QStringLiteral("frmCheckModeResults"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Контроль"));
  resize(900, 450);
  CreateComponents();
}

TfrmCheckModeResults::~TfrmCheckModeResults() = default;

void TfrmCheckModeResults::CreateComponents() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  tbCheckModeResults = new QToolBar(this);
  tbCheckModeResults->setObjectName(QStringLiteral("tbCheckModeResults"));
  tbCheckModeResults->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  const auto add = [&](const char* name, const char* caption, QStyle::StandardPixmap icon) {
    QAction* a = tbCheckModeResults->addAction(style()->standardIcon(icon), QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    return a;
  };
  tlbtnRecheck = add("tlbtnRecheck", "Повторная проверка", QStyle::SP_BrowserReload);
  tlbtnToInput = add("tlbtnToInput", "К вводу", QStyle::SP_ArrowBack);
  tlbtnPrint = add("tlbtnPrint", "Печать", QStyle::SP_FileDialogDetailedView);
  tlbtnFilter = add("tlbtnFilter", "Фильтр", QStyle::SP_FileDialogContentsView);
  tbCheckModeResults->addSeparator();
  tlbtnClose = add("tlbtnClose", "Закрыть", QStyle::SP_DialogCloseButton);

  pmFilter = new QMenu(this);
  pmFilter->setObjectName(QStringLiteral("pmFilter"));
  const auto item = [&](QActionGroup* group, const char* name, const char* caption) {
    QAction* a = pmFilter->addAction(QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    a->setCheckable(true);
    group->addAction(a);
    connect(a, &QAction::triggered, this, &TfrmCheckModeResults::ApplyFilter);
    return a;
  };
  auto* types = new QActionGroup(this);
  miAllTypes = item(types, "miAllTypes", "Все типы");
  miErrors = item(types, "miErrors", "Ошибки");
  miWarnings = item(types, "miWarnings", "Предупреждения");
  pmFilter->addSeparator();
  auto* periods = new QActionGroup(this);
  miAllPeriods = item(periods, "miAllPeriods", "Все периоды");
  miCurrentPeriod = item(periods, "miCurrentPeriod", "Текущий период");
  miYearStart = item(periods, "miYearStart", "На начало года");
  miPrevYearEnd = item(periods, "miPrevYearEnd", "На конец пред. года");
  miAllTypes->setChecked(true);
  miAllPeriods->setChecked(true);
  tlbtnFilter->setMenu(pmFilter);
  if (auto* b = qobject_cast<QToolButton*>(tbCheckModeResults->widgetForAction(tlbtnFilter)))
    b->setPopupMode(QToolButton::InstantPopup);  // a click on the button drops the menu down too
  layout->addWidget(tbCheckModeResults);

  dbgCheckModeResults = new QTableView(this);
  dbgCheckModeResults->setObjectName(QStringLiteral("dbgCheckModeResults"));
  model_ = new TCheckResultsModel(this);
  results_ = new TIBDataSet(QStringLiteral("dsCheckModeResults"), this);
  dbgCheckModeResults->setModel(model_);
  dbgCheckModeResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgCheckModeResults->setSelectionBehavior(QAbstractItemView::SelectItems);
  dbgCheckModeResults->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgCheckModeResults->setAlternatingRowColors(true);
  QPalette pal = dbgCheckModeResults->palette();
  pal.setColor(QPalette::AlternateBase, kCream);
  dbgCheckModeResults->setPalette(pal);
  dbgCheckModeResults->setWordWrap(true);
  dbgCheckModeResults->verticalHeader()->setDefaultSectionSize(30);
  dbgCheckModeResults->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  dbgCheckModeResults->verticalHeader()->hide();
  dbgCheckModeResults->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  for (int c = 0; c < kColumnCount; ++c)
    dbgCheckModeResults->setColumnHidden(c, kColumns[c].Kind == TColKind::Hidden);
  layout->addWidget(dbgCheckModeResults, 1);
  dbgCheckModeResults->viewport()->installEventFilter(this);  // the columns follow the grid's width

  lblInformation = new QLabel(this);
  lblInformation->setObjectName(QStringLiteral("lblInformation"));
  lblInformation->setWordWrap(true);
  lblInformation->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(lblInformation);
  lblCheckParts = new QLabel(this);
  lblCheckParts->setObjectName(QStringLiteral("lblCheckParts"));
  lblCheckParts->setWordWrap(true);
  lblCheckParts->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblCheckParts->setStyleSheet(QStringLiteral("color: #404040;"));
  layout->addWidget(lblCheckParts);

  connect(tlbtnRecheck, &QAction::triggered, this, &TfrmCheckModeResults::Recheck);
  connect(tlbtnToInput, &QAction::triggered, this, &TfrmCheckModeResults::ToInput);
  connect(tlbtnPrint, &QAction::triggered, this, &TfrmCheckModeResults::Print);
  connect(tlbtnClose, &QAction::triggered, this, &QWidget::close);
  connect(dbgCheckModeResults->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TfrmCheckModeResults::RowChanged);
  connect(model_, &QAbstractItemModel::modelReset, this, &TfrmCheckModeResults::RowChanged);
  connect(dbgCheckModeResults, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid() && Value(index.row(), QStringLiteral("ID")).toLongLong() > 0) ToInput();
  });
}

TfrmInputModeLow* TfrmCheckModeResults::Input() const { return input_; }

TIBDataSet* TfrmCheckModeResults::DataSet() const { return model_->DataSet(); }

TCheckControl* TfrmCheckModeResults::Engine() const { return input_ ? input_->CheckEngine() : nullptr; }

int TfrmCheckModeResults::ColumnOf(const QString& field) {
  for (int c = 0; c < kColumnCount; ++c)
    if (field.compare(QLatin1String(kColumns[c].Field), Qt::CaseInsensitive) == 0) return c;
  return -1;
}

int TfrmCheckModeResults::RowCount() const { return model_->rowCount(); }

QVariant TfrmCheckModeResults::Value(int row, const QString& field) const { return model_->Value(row, field); }

int TfrmCheckModeResults::CurrentRow() const {
  const QModelIndex i = dbgCheckModeResults->currentIndex();
  return i.isValid() ? i.row() : -1;
}

// ---------------------------------------------------------------------------
// Showing

bool TfrmCheckModeResults::LoadResults() {
  TCheckControl* engine = Engine();
  if (!engine || !dmDB) {
    model_->Attach(nullptr);
    return false;
  }
  TDataRows rows;
  const bool read = dmDB->Checks_GetErrorsFromReportSetAndPeriod(engine->ReportSetId(), engine->Period(), &rows);
  if (read)
    results_->Open(rows);
  else
    results_->Close();
  model_->Attach(results_);
  if (!read) {
    TUtils::ErrorDialog(QStringLiteral("Не удалось прочитать результаты проверки: ") + dmDB->GetLastError());
    return false;
  }
  return RowCount() == 0;
}

void TfrmCheckModeResults::PlaceNearMainWindow() {
  QWidget* main = input_ ? qobject_cast<QMainWindow*>(input_->window()) : nullptr;
  if (!main)
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMainWindow*>(w) && w->isVisible()) {
        main = w;
        break;
      }
  if (!main) return;
  const QRect g = main->geometry();
  setGeometry(g.left() + 15, g.top() + 35, g.width() - 30, height());
}

void TfrmCheckModeResults::FormShow() {
  LoadResults();
  PlaceNearMainWindow();
  // The filter of the menu holds again over the rows read anew.
  ApplyFilter();
  if (nSaved != 0)
    GoToId(nSaved);
  else if (RowCount() > 0)
    dbgCheckModeResults->setCurrentIndex(model_->index(0, ColumnOf(QStringLiteral("NUM_KS1"))));
  RowChanged();
}

void TfrmCheckModeResults::GoToId(qint64 id) {
  for (int r = 0; r < RowCount(); ++r)
    if (Value(r, QStringLiteral("ID")).toLongLong() == id) {
      const int col = dbgCheckModeResults->currentIndex().isValid() ? dbgCheckModeResults->currentIndex().column()
                                                                     : ColumnOf(QStringLiteral("NUM_KS1"));
      dbgCheckModeResults->setCurrentIndex(model_->index(r, col));
      return;
    }
}

void TfrmCheckModeResults::RowChanged() {
  const int row = CurrentRow();
  if (row < 0) {
    lblInformation->clear();
    lblCheckParts->clear();
    return;
  }
  lblInformation->setText(Value(row, QStringLiteral("INFORMATION")).toString());
  QString parts;
  if (TCheckControl* engine = Engine()) {
    const qint64 id = Value(row, QStringLiteral("ID")).toLongLong();
    for (const TCheckField& f : engine->Results())
      if (f.Id == id) parts = PartsText(f);
  }
  lblCheckParts->setText(parts);
}

void TfrmCheckModeResults::FitColumns() {
  // Every shown column as wide as its title, and the unwrapped ones as their
  // widest text; the rest of the width shared out.
  QHeaderView* header = dbgCheckModeResults->horizontalHeader();
  const QAbstractItemView* view = dbgCheckModeResults;
  int shares = 0, least = 0;
  QList<int> minimum(kColumnCount, 0);
  for (int c = 0; c < kColumnCount; ++c) {
    if (kColumns[c].Kind == TColKind::Hidden) continue;
    minimum[c] = header->fontMetrics().horizontalAdvance(QString::fromUtf8(kColumns[c].Title)) +
                 4 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    if (kColumns[c].Kind == TColKind::Text || kColumns[c].Kind == TColKind::Amount)
      minimum[c] = std::max(minimum[c], view->sizeHintForColumn(c));
    shares += kColumns[c].ScreenShare;
    least += minimum[c];
  }
  const int spare = std::max(0, dbgCheckModeResults->viewport()->width() - least);
  for (int c = 0; c < kColumnCount; ++c)
    if (kColumns[c].Kind != TColKind::Hidden)
      dbgCheckModeResults->setColumnWidth(c, minimum[c] + (shares > 0 ? kColumns[c].ScreenShare * spare / shares : 0));
  // Rows as high as their wrapped texts (a period on the second line of "Отчет 2" among them), 30 pixels at least.
  dbgCheckModeResults->resizeRowsToContents();
  for (int r = 0; r < RowCount(); ++r)
    if (dbgCheckModeResults->rowHeight(r) < 30) dbgCheckModeResults->setRowHeight(r, 30);
}

bool TfrmCheckModeResults::eventFilter(QObject* watched, QEvent* e) {
  if (watched == dbgCheckModeResults->viewport() && e->type() == QEvent::Resize) FitColumns();
  return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// Filter

void TfrmCheckModeResults::FilterOff() {
  if (TIBDataSet* ds = DataSet()) ds->SetFiltered(false);
}

void TfrmCheckModeResults::ApplyFilter() {
  TIBDataSet* ds = DataSet();
  if (!ds || !dmDB) return;
  const qint64 id = CurrentRow() >= 0 ? Value(CurrentRow(), QStringLiteral("ID")).toLongLong() : 0;
  // The type: 0 all, 1 errors, 2 warnings. The period: 0 all, 3 current, 1 beginning of the year, 2 end of the previous year.
  const int type = miErrors->isChecked() ? 1 : miWarnings->isChecked() ? 2 : 0;
  const int period = miCurrentPeriod->isChecked() ? 3 : miYearStart->isChecked() ? 1 : miPrevYearEnd->isChecked() ? 2 : 0;
  FilterOff();
  if (type != 0 || period != 0) {
    TFilterOptions options;
    if (type != 0) options.append({QStringLiteral("ResType"), QStringLiteral("="), QString::number(type)});
    if (period != 0)
      options.append({QStringLiteral("PeriodType_R"), QStringLiteral("="),
                      period == 3 ? QStringLiteral("0") : QString::number(period)});
    ds->SetFilterOptions(options);
    ds->SetFiltered(true);
  }
  FitColumns();
  if (id != 0) GoToId(id);
  if (CurrentRow() < 0 && RowCount() > 0)
    dbgCheckModeResults->setCurrentIndex(model_->index(0, ColumnOf(QStringLiteral("NUM_KS1"))));
  RowChanged();
}

// ---------------------------------------------------------------------------
// Commands

void TfrmCheckModeResults::Recheck() {
  TCheckControl* engine = Engine();
  if (!engine || engine->Started()) return;
  if (input_ && !input_->SaveToContinue()) return;
  engine->SetStarted(true);
  // The grid lets go of the list while the run writes the results.
  dbgCheckModeResults->setUpdatesEnabled(false);
  FilterOff();
  model_->Attach(nullptr);
  miAllTypes->setChecked(true);
  miAllPeriods->setChecked(true);
  const bool ran = RunCheckSet(*engine, this);
  dbgCheckModeResults->setUpdatesEnabled(true);
  const bool empty = LoadResults();
  FitColumns();
  if (nSaved != 0) GoToId(nSaved);
  if (CurrentRow() < 0 && RowCount() > 0)
    dbgCheckModeResults->setCurrentIndex(model_->index(0, ColumnOf(QStringLiteral("NUM_KS1"))));
  RowChanged();
  engine->SetStarted(false);
  if (ran && empty) {
    // Success, or a run that found no reports to check.
    TUtils::InformationDialog(CheckSummaryText(engine->ResultCounts()));
    close();
  }
}

void TfrmCheckModeResults::FocusInput() {
  showMinimized();
  if (!input_) return;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(input_->parentWidget()))
    if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
  input_->window()->activateWindow();
  input_->asgInputModeLowReportEditor->setFocus();
}

void TfrmCheckModeResults::ToInput() {
  const int row = CurrentRow();
  TCheckControl* engine = Engine();
  if (row < 0 || !input_ || !engine) return;
  nSaved = Value(row, QStringLiteral("ID")).toLongLong();
  const int condCol = ColumnOf(QStringLiteral("COND"));
  const int resultCol = ColumnOf(QStringLiteral("RESTYPESTR"));
  if (condCol < 0) return;
  const int selected = dbgCheckModeResults->currentIndex().column();
  const auto field = [&](const char* name) { return Value(row, QLatin1String(name)); };

  const QString noErrors = RegReadCU(kRegKey, QStringLiteral("NoErrorVisible"));
  if (!noErrors.isEmpty() && noErrors != QLatin1String("0")) {
    // The report and sheet only, without the cells.
    const bool left = selected < condCol;
    const bool right = selected > condCol && selected < resultCol;
    FilterOff();
    lblInformation->clear();
    lblCheckParts->clear();
    if (!left && !right) return;
    FocusInput();
    if (input_->SelectReportById(field(left ? "ID_REPORT_L" : "ID_REPORT_R").toLongLong()))
      input_->SelectSheetByFin(field(left ? "FIN_L_CODE" : "FIN_R_CODE").toString(), engine->OrgType());
    return;
  }
  if (selected == condCol) return;
  const bool left = selected < condCol;
  const QVariant groupValue = field("NUM_GROUP");
  const qint64 group = groupValue.isNull() ? -1 : groupValue.toLongLong();
  const QString expr = field(left ? "EXPR_L" : "EXPR_R").toString();
  if (group != -1 && dmDB->SetCountVidFO(group, left) != 1) {
    // Sides on several financing types or reports: the user picks one.
    TfrmVidFO choice(input_, this);
    if (!choice.LoadVidFO(group, left, expr)) return;
    if (choice.exec() == QDialog::Accepted) FocusInput();
    return;
  }
  input_->Update();
  const qint64 report = field(left ? "ID_REPORT_L" : "ID_REPORT_R").toLongLong();
  if (!input_->SelectReportById(report)) input_->KSDownload(field(left ? "NAME_L" : "NAME_R").toString());
  if (!input_->Engine() || input_->Engine()->ReportId() != report) return;  // the report could not be opened: it said why
  input_->SelectSheetByFin(field(left ? "FIN_L_CODE" : "FIN_R_CODE").toString(), engine->OrgType());
  // Every member of a compound check adds its operands to the side.
  QString cells = expr;
  if (group != -1) {
    QStringList exprs;
    for (const TCheckMember& m : CheckGroupMembers(group, left)) exprs << m.Expr;
    if (!exprs.isEmpty()) cells = exprs.join(QLatin1Char('+'));
  }
  FocusInput();
  input_->ShowCellKS(cells);
}

// ---------------------------------------------------------------------------
// Printing

QString TfrmCheckModeResults::PrintHeaderText() const {
  TCheckControl* engine = Engine();
  const QString org = engine && dmDB ? dmDB->Organizations_GetNameById(engine->OrganizationId()) : QString();
  return QStringLiteral("Контроль ") + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) +
         QStringLiteral(", ") + org + QStringLiteral(", за отчетный период: ") + (Session ? Session->MonthStr : QString()) +
         QLatin1Char('.') + (Session ? Session->YearStr : QString()) + QStringLiteral(" (") +
         (Session ? Session->ReportSet : QString()) + QLatin1Char(')');
}

TGrid TfrmCheckModeResults::PrintGrid() const {
  QList<int> cols;
  for (int c = 0; c < kColumnCount; ++c)
    if (kColumns[c].PrintWidth > 0) cols << c;
  const int rows = RowCount();
  TGrid g;
  g.SetSize(rows + 1, int(cols.size()));
  TCellStyle base;
  base.FontHeight = 160;  // 8 pt
  base.Wrap = true;
  base.VAlign = TVAlign::Center;
  base.Left = base.Right = base.Top = base.Bottom = TBorder{1, 0};
  TCellStyle head = base;
  head.Bold = true;
  head.HAlign = THAlign::Center;
  const auto hAlign = [](Qt::Alignment a) {
    return a & Qt::AlignRight ? THAlign::Right : a & Qt::AlignHCenter ? THAlign::Center : THAlign::Left;
  };
  for (int i = 0; i < cols.size(); ++i) {
    const TResultColumn& c = kColumns[cols[i]];
    // Widths count in 1/256 of the width of "0" (7 pixels) plus 5 pixels of padding.
    g.SetColWidth(i, int(std::lround((c.PrintWidth - 5) * 256.0 / 7)));
    g.SetText(0, i, QString::fromUtf8(c.Title));
    g.SetCellStyle(0, i, head);
    TCellStyle cell = base;
    cell.HAlign = hAlign(c.Align);
    const int style = g.AddStyle(cell);
    for (int r = 0; r < rows; ++r) {
      g.SetText(r + 1, i, model_->Text(r, cols[i]));
      g.SetCellStyle(r + 1, i, style);
    }
  }
  // Rows as high as their wrapped texts.
  for (int r = 0; r <= rows; ++r) {
    int pixels = DefaultRowPixels(g);
    for (int i = 0; i < cols.size(); ++i) {
      const QFontMetrics fm(CellFont(g.CellStyle(r, i)));
      const QRect box = fm.boundingRect(QRect(0, 0, std::max(ColumnPixels(g, i) - 6, 10), 100000),
                                        Qt::TextWordWrap, g.Text(r, i));
      pixels = std::max(pixels, box.height() + 6);
    }
    g.SetRowHeight(r, pixels * 15);  // twips at 96 dpi
  }
  return g;
}

void TfrmCheckModeResults::Print() {
  TPrintDialogEx dialog(this);
  dialog.MinPage = 1;
  dialog.MaxPage = 99;
  dialog.PageRangeEnabled = true;
  dialog.ComboBox1Visible = false;  // the results print whole
  dialog.PageHeaderLeft = PrintHeaderText();
  dialog.Printer()->setPageOrientation(QPageLayout::Landscape);  // shown so in the dialog
  const bool confirmed = PrintDialogRunner() ? PrintDialogRunner()(dialog) : dialog.Execute();
  if (!confirmed) return;
  dialog.Printer()->setPageOrientation(QPageLayout::Landscape);  // whatever was chosen there: the columns need the width
  if (!dialog.PrintGrid(PrintGrid())) TUtils::ErrorDialog(dialog.GetLastError());
}

// ---------------------------------------------------------------------------
// What a result is made of

QString TfrmCheckModeResults::PartsText(const TCheckField& check) {
  const auto side = [](const QList<TCheckPart>& parts) {
    QStringList out;
    for (const TCheckPart& p : parts) {
      QString text = dmDB ? dmDB->Catalog_GetCodeById(QStringLiteral("REPORTS"), p.ReportId) : QString();
      text += QStringLiteral(", вид ФО ") + FinCode(p.FinId);
      if (p.PeriodType != 0 && p.Period.isValid())
        text += QStringLiteral(", на ") + p.Period.date().toString(QStringLiteral("dd.MM.yyyy"));
      bool stored = false;
      for (const TCheckCell& c : p.Cells)
        stored = stored || (c.Kind != TCheckOperandKind::Empty && c.Kind != TCheckOperandKind::Number &&
                            c.Kind != TCheckOperandKind::Meta);
      if (stored && p.HeadId <= 0) text += QStringLiteral(", отчет не найден");
      text += QStringLiteral(": ");
      QString operands;
      for (const TCheckCell& c : p.Cells) {
        if (!c.Operator.isNull()) operands += QLatin1Char(' ') + QString(c.Operator) + QLatin1Char(' ');
        if (c.Kind == TCheckOperandKind::Empty) continue;
        // A field by its place on the printed form ("стр. 210, гр. 9"); its code only when the template does not tell.
        QString name = c.Text;
        if (c.Kind == TCheckOperandKind::Field) {
          const QString place = dmDB ? FieldPlaceText(*dmDB, p.ReportId, p.Period.date(), Session ? Session->TemplatesDir : QString(), c.Code) : QString();
          name = place.isEmpty() ? c.Code : place;
        }
        operands += c.Kind == TCheckOperandKind::Number ? name : name + QStringLiteral(" (") + Amount(c.Value) + QLatin1Char(')');
      }
      out << text + operands.trimmed() + QStringLiteral(" = ") + Amount(p.Value);
    }
    return out.join(QStringLiteral("; "));
  };
  QStringList lines;
  if (!check.PartsL.isEmpty()) lines << QStringLiteral("Левая часть: ") + side(check.PartsL);
  if (!check.PartsR.isEmpty()) lines << QStringLiteral("Правая часть: ") + side(check.PartsR);
  if (!check.Reason.isEmpty()) lines << QStringLiteral("Причина: ") + check.Reason;
  return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------
// Window

void TfrmCheckModeResults::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(e);
  // Back from the task bar: read again and back to the row the user went from.
  if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized)) FormShow();
}

void TfrmCheckModeResults::closeEvent(QCloseEvent* e) {
  FilterOff();
  if (input_) input_->RemoveCheckPainting();
  e->accept();
}

TfrmCheckModeResults* ShowCheckResultsWindow(TfrmInputModeLow& input) {
  if (CurrentCheckResultsWindow) CurrentCheckResultsWindow->close();
  auto* window = new TfrmCheckModeResults(&input);
  CurrentCheckResultsWindow = window;
  window->showNormal();
  window->FormShow();
  return window;
}
