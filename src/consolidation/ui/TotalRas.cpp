#include "consolidation/ui/TotalRas.h"

#include "consolidation/ui/TotalMode.h"
#include "core/RegManager.h"
#include "db/DBManager.h"
#include "report/ReportModel.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"
#include "xls/Writer.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRandomGenerator>
#include <QScreen>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The grid's columns: field of the breakdown rows and title.
struct TRasColumn {
  const char* Field;
  const char* Title;
};
const TRasColumn kColumns[] = {{"ORGCODE", "Код"},
                               {"ORGSCH", "Лицевой счет"},
                               {"ORGNAME", "Наименование"},
                               {"ORGTYPESTR", "Тип учреждения"},
                               {"ID_FIN", "Вид фин.обесп."},
                               {"VALUE1", "Значение ячейки"}};
constexpr int kCodeCol = 0, kLicCol = 1, kFinCol = 4, kValueCol = 5;
// The list of the reports left out of the consolidation.
const TRasColumn kExcludedColumns[] = {{"ORGCODE", "Код"},
                                       {"ORGNAME", "Наименование"},
                                       {"ORGTYPESTR", "Тип учреждения"},
                                       {"ID_FIN", "Вид фин.обесп."},
                                       {"VALUE1", "Значение ячейки"},
                                       {"REASON", "Почему не учтен"},
                                       {"DIFFERENCES", "Отличий от суммы"}};
constexpr int kSourceRole = Qt::UserRole + 1;  // the row of rows_ a grid row shows

// Whether a cell value is a number the footer adds up.
bool NumericValue(const QVariant& v, double* out) {
  if (!v.isValid() || v.isNull()) return false;
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      *out = v.toDouble();
      return true;
    default: break;
  }
  return false;
}

QWidget* MainWindowOf(QWidget* w) {
  QWidget* top = w ? w->window() : nullptr;
  return top && top->inherits("QMainWindow") ? top : nullptr;
}

}  // namespace

TfrmTotalRas::TfrmTotalRas(TfrmTotalMode* owner) : QWidget(nullptr, Qt::Window), owner_(owner) {
  // Not a child widget of the consolidation window: that one is disabled
  // while this one is open, and a disabled parent disables its children.
  setObjectName(QStringLiteral("frmTotalRas"));
  setWindowTitle(QStringLiteral("Расшифровка ячейки свода по учреждениям"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  tbTotalRas = new QToolBar(this);
  tbTotalRas->setObjectName(QStringLiteral("tbTotalRas"));
  tbTotalRas->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  const auto add = [&](const char* name, const char* caption) {
    QAction* a = tbTotalRas->addAction(QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    return a;
  };
  tlbtnToInput = add("tlbtnToInput", "К вводу");
  tbTotalRas->addSeparator();
  edtSearch = new QLineEdit(tbTotalRas);
  edtSearch->setObjectName(QStringLiteral("edtSearch"));
  edtSearch->setMaxLength(255);
  edtSearch->setFixedWidth(160);
  tbTotalRas->addWidget(edtSearch);
  tlbtnFind = add("tlbtnFind", "Найти");
  tbTotalRas->addSeparator();
  tlbtnShow = add("tlbtnShow", "Показать");
  pmShow = new QMenu(this);
  pmShow->setObjectName(QStringLiteral("pmShow"));
  auto* group = new QActionGroup(pmShow);
  pmiShowCode = pmShow->addAction(QStringLiteral("Код учреждения"));
  pmiShowCode->setObjectName(QStringLiteral("pmiShowCode"));
  pmiShowLic = pmShow->addAction(QStringLiteral("Лицевой счет учреждения"));
  pmiShowLic->setObjectName(QStringLiteral("pmiShowLic"));
  for (QAction* a : {pmiShowCode, pmiShowLic}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  tlbtnShow->setMenu(pmShow);
  if (auto* b = qobject_cast<QToolButton*>(tbTotalRas->widgetForAction(tlbtnShow))) b->setPopupMode(QToolButton::InstantPopup);
  tlbtnXLS = add("tlbtnXLS", "XLS");
  tbTotalRas->addSeparator();
  tlbtnClose = add("tlbtnClose", "Закрыть");
  root->addWidget(tbTotalRas);

  dbgTotalRas = new QTableWidget(this);
  dbgTotalRas->setObjectName(QStringLiteral("dbgTotalRas"));
  dbgTotalRas->setColumnCount(int(std::size(kColumns)));
  QStringList titles;
  for (const TRasColumn& c : kColumns) titles << QString::fromUtf8(c.Title);
  dbgTotalRas->setHorizontalHeaderLabels(titles);
  dbgTotalRas->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgTotalRas->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgTotalRas->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgTotalRas->setAlternatingRowColors(true);
  dbgTotalRas->verticalHeader()->hide();
  dbgTotalRas->horizontalHeader()->setStretchLastSection(true);
  dbgTotalRas->setColumnWidth(kCodeCol, 140);
  dbgTotalRas->setColumnWidth(kLicCol, 140);
  dbgTotalRas->setColumnWidth(2, 320);
  dbgTotalRas->setColumnWidth(3, 140);
  dbgTotalRas->setColumnWidth(kFinCol, 130);
  root->addWidget(dbgTotalRas, 1);
  lblTotalRasFooter = new QLabel(this);
  lblTotalRasFooter->setObjectName(QStringLiteral("lblTotalRasFooter"));
  lblTotalRasFooter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblTotalRasFooter->setStyleSheet(QStringLiteral("font-weight: bold; padding: 2px 6px;"));
  root->addWidget(lblTotalRasFooter);
  lblTotalRasExcluded = new QLabel(QStringLiteral("Не учтены в своде:"), this);
  lblTotalRasExcluded->setObjectName(QStringLiteral("lblTotalRasExcluded"));
  root->addWidget(lblTotalRasExcluded);
  dbgTotalRasExcluded = new QTableWidget(this);
  dbgTotalRasExcluded->setObjectName(QStringLiteral("dbgTotalRasExcluded"));
  dbgTotalRasExcluded->setColumnCount(int(std::size(kExcludedColumns)));
  QStringList excludedTitles;
  for (const TRasColumn& c : kExcludedColumns) excludedTitles << QString::fromUtf8(c.Title);
  dbgTotalRasExcluded->setHorizontalHeaderLabels(excludedTitles);
  dbgTotalRasExcluded->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgTotalRasExcluded->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgTotalRasExcluded->verticalHeader()->hide();
  dbgTotalRasExcluded->horizontalHeader()->setStretchLastSection(true);
  for (const auto& [c, width] : {std::pair{0, 130}, {1, 180}, {2, 110}, {3, 100}, {4, 110}, {5, 290}})
    dbgTotalRasExcluded->setColumnWidth(c, width);
  dbgTotalRasExcluded->setMaximumHeight(130);
  root->addWidget(dbgTotalRasExcluded);
  lblTotalRasExcluded->hide();
  dbgTotalRasExcluded->hide();

  // The personal account replaces the code when the user chose so.
  const bool byLic = RegReadCU(kRegKey, QStringLiteral("TotalRasLic")) == QLatin1String("1");
  (byLic ? pmiShowLic : pmiShowCode)->setChecked(true);
  dbgTotalRas->setColumnHidden(kCodeCol, byLic);
  dbgTotalRas->setColumnHidden(kLicCol, !byLic);

  connect(tlbtnToInput, &QAction::triggered, this, &TfrmTotalRas::ToInput);
  connect(tlbtnFind, &QAction::triggered, this, [this] { FindNext(); });
  connect(edtSearch, &QLineEdit::returnPressed, this, [this] { FindNext(); });
  connect(group, &QActionGroup::triggered, this, &TfrmTotalRas::ShowChanged);
  connect(tlbtnXLS, &QAction::triggered, this, [this] { ExportXLS(); });
  connect(tlbtnClose, &QAction::triggered, this, &QWidget::close);
  connect(dbgTotalRas, &QTableWidget::cellDoubleClicked, this, [this] { ToInput(); });
  dbgTotalRas->installEventFilter(this);
  resize(1040, 480);
  if (QWidget* main = MainWindowOf(owner)) move(main->geometry().center() - rect().center());
}

TfrmTotalRas::~TfrmTotalRas() {
  // Going with the consolidation window: the data entry window opened here goes
  // too (unless its report could not be saved: then it stays, with the edits).
  closing_ = true;
  owner_ = nullptr;
  CloseInput();
}

void TfrmTotalRas::CoordinYch(int col, int row, const std::optional<TFieldMR>& fieldMR,
                              const TFieldAttribEnumArray& groupByCols) {
  col_ = col;
  row_ = row;
  fieldMR_ = fieldMR;
  groupByCols_ = groupByCols;
}

void TfrmTotalRas::SetData(const TDataRows& rows, bool grouped, const TDataRows& excluded) {
  rows_ = rows;
  excluded_ = excluded;
  grouped_ = grouped;
  FillGrid();
  FillExcluded();
}

void TfrmTotalRas::FillExcluded() {
  dbgTotalRasExcluded->clearContents();
  dbgTotalRasExcluded->setRowCount(int(excluded_.Rows.size()));
  for (int r = 0; r < excluded_.Rows.size(); ++r)
    for (int c = 0; c < int(std::size(kExcludedColumns)); ++c) {
      const QString field = QLatin1String(kExcludedColumns[c].Field);
      const QVariant v = excluded_.Value(r, excluded_.ColumnIndex(field));
      double number = 0;
      QString text;
      if (field == QLatin1String("ID_FIN"))
        text = dmDB ? dmDB->CatalogCodeCached(QStringLiteral("FIN"), v.toLongLong()) : v.toString();
      else if (field == QLatin1String("VALUE1") && NumericValue(v, &number))
        text = FormatGridNumber(number, grouped_);
      else
        text = v.toString().trimmed();
      auto* item = new QTableWidgetItem(text);
      if (field == QLatin1String("VALUE1")) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      dbgTotalRasExcluded->setItem(r, c, item);
    }
  const bool any = !excluded_.Rows.isEmpty();
  lblTotalRasExcluded->setVisible(any);
  dbgTotalRasExcluded->setVisible(any);
}

int TfrmTotalRas::ExcludedCount() const { return dbgTotalRasExcluded->rowCount(); }

QString TfrmTotalRas::ExcludedCell(int row, const QString& field) const {
  for (int c = 0; c < int(std::size(kExcludedColumns)); ++c)
    if (field.compare(QLatin1String(kExcludedColumns[c].Field), Qt::CaseInsensitive) == 0) {
      const QTableWidgetItem* item = dbgTotalRasExcluded->item(row, c);
      return item ? item->text() : QString();
    }
  return QString();
}

int TfrmTotalRas::Column(const QString& field) const {
  for (int i = 0; i < int(std::size(kColumns)); ++i)
    if (field.compare(QLatin1String(kColumns[i].Field), Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void TfrmTotalRas::FillGrid() {
  dbgTotalRas->clearContents();
  dbgTotalRas->setRowCount(int(rows_.Rows.size()));
  total_ = 0;
  bool anyNumber = false;
  QHash<qint64, QString> finCodes;
  for (int r = 0; r < rows_.Rows.size(); ++r) {
    for (int c = 0; c < int(std::size(kColumns)); ++c) {
      const QVariant v = rows_.Value(r, rows_.ColumnIndex(QLatin1String(kColumns[c].Field)));
      QString text;
      double number = 0;
      if (c == kFinCol) {
        // The financing type by its code, as the user knows it.
        const qint64 id = v.toLongLong();
        auto it = finCodes.find(id);
        if (it == finCodes.end()) it = finCodes.insert(id, dmDB ? dmDB->Catalog_GetCodeById(QStringLiteral("FIN"), id) : QString());
        text = it->isEmpty() ? v.toString() : *it;
      } else if (c == kValueCol && NumericValue(v, &number)) {
        text = FormatGridNumber(number, grouped_);
        total_ += number;
        anyNumber = true;
      } else {
        text = v.toString().trimmed();
      }
      auto* item = new QTableWidgetItem(text);
      if (c == kFinCol) item->setTextAlignment(Qt::AlignCenter);
      if (c == kValueCol) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (c == 0) item->setData(kSourceRole, r);
      dbgTotalRas->setItem(r, c, item);
    }
  }
  lblTotalRasFooter->setText(anyNumber ? QStringLiteral("Итого: ") + FormatGridNumber(total_, grouped_) : QString());
  if (dbgTotalRas->rowCount() > 0) dbgTotalRas->setCurrentCell(0, dbgTotalRas->isColumnHidden(kCodeCol) ? kLicCol : kCodeCol);
}

int TfrmTotalRas::RowCount() const { return dbgTotalRas->rowCount(); }

TfrmInputModeLow* TfrmTotalRas::InputWindow() const { return input_; }

QString TfrmTotalRas::Cell(int row, const QString& field) const {
  const int c = Column(field);
  const QTableWidgetItem* item = c >= 0 ? dbgTotalRas->item(row, c) : nullptr;
  return item ? item->text() : QString();
}

void TfrmTotalRas::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  edtSearch->setStyleSheet(QString());
}

bool TfrmTotalRas::eventFilter(QObject* watched, QEvent* e) {
  // Enter in the grid does what a double click does.
  if (watched == dbgTotalRas && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ToInput();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

bool TfrmTotalRas::FindNext() {
  const QString text = edtSearch->text().trimmed();
  if (text.isEmpty()) return false;
  int col = dbgTotalRas->currentColumn();
  if (col < 0 || dbgTotalRas->isColumnHidden(col)) col = dbgTotalRas->isColumnHidden(kCodeCol) ? kLicCol : kCodeCol;
  for (int r = dbgTotalRas->currentRow() + 1; r < dbgTotalRas->rowCount(); ++r) {
    const QTableWidgetItem* item = dbgTotalRas->item(r, col);
    if (item && item->text().contains(text, Qt::CaseInsensitive)) {
      edtSearch->setStyleSheet(QString());
      dbgTotalRas->setCurrentCell(r, col);
      dbgTotalRas->setFocus();
      return true;
    }
  }
  edtSearch->setStyleSheet(QStringLiteral("background-color: #ffc0c0;"));
  dbgTotalRas->setFocus();
  return false;
}

void TfrmTotalRas::ShowChanged(QAction* chosen) {
  const bool byLic = chosen == pmiShowLic;
  if (byLic == dbgTotalRas->isColumnHidden(kCodeCol)) return;
  dbgTotalRas->setColumnHidden(kCodeCol, byLic);
  dbgTotalRas->setColumnHidden(kLicCol, !byLic);
  RegWriteCU(kRegKey, QStringLiteral("TotalRasLic"), RegBoolText(byLic));
  // The rows are ordered by the shown column: that takes a new breakdown.
  TUtils::InformationDialog(QStringLiteral("Для изменения отображения заново откройте\r форму расшифровки ячейки!"));
  close();
}

bool TfrmTotalRas::CloseInput() {
  if (!input_) return true;
  // Closed here, it is not the user's closing that brings this window back.
  disconnect(inputGone_);
  if (!input_->close()) {
    inputGone_ = connect(input_, &QObject::destroyed, this, [this] { InputClosedByUser(); });
    return false;
  }
  input_ = nullptr;
  return true;
}

void TfrmTotalRas::InputClosedByUser() {
  // The consolidation reads its figures again (they may have been changed
  // there), then this window, which comes back.
  if (closing_ || !owner_) return;
  owner_->Refresh();
  ownerStale_ = false;
  Refresh();
  showNormal();
}

void TfrmTotalRas::ToInput() {
  if (!owner_ || !owner_->Engine() || !dmDB) return;
  const int current = dbgTotalRas->currentRow();
  const QTableWidgetItem* first = current >= 0 ? dbgTotalRas->item(current, 0) : nullptr;
  if (!first) return;
  if (!CloseInput()) return;  // its report could not be saved: it stays
  const int src = first->data(kSourceRole).toInt();
  const QString code = rows_.Value(src, rows_.ColumnIndex(QStringLiteral("ORGCODE"))).toString().trimmed();
  const qint64 finId = rows_.Value(src, rows_.ColumnIndex(QStringLiteral("ID_FIN"))).toLongLong();
  const int orgType = rows_.Value(src, rows_.ColumnIndex(QStringLiteral("ORGTYPE"))).toInt();
  const qint64 orgId = dmDB->Organizations_GetIdByCode(code);
  if (orgId <= 0) {
    TUtils::ErrorDialog(QStringLiteral("Учреждение с кодом ") + code + QStringLiteral(" не найдено!"), QStringLiteral("Ошибка"));
    return;
  }
  TTotalControl& engine = *owner_->Engine();
  const qint64 reportId = engine.ReportId();
  // The cell as the data entry window has it: a single cell by its field code
  // (rows below repeated groups move), a repeated row by its record.
  QString fieldCode;
  if (!fieldMR_) {
    TField f = engine.Model().Fields.GetUserFieldByCellCoord(col_, row_);
    if (f.Col < 0) f = engine.Model().Fields.GetAutoFieldByCellCoord(col_, row_);
    if (f.Col >= 0) fieldCode = f.Name;
  }
  showMinimized();
  auto* window = new TfrmInputModeLow;
  QMdiSubWindow* sub = nullptr;
  QMdiArea* area = nullptr;
  if (auto* ownerSub = qobject_cast<QMdiSubWindow*>(owner_->parentWidget())) area = ownerSub->mdiArea();
  if (area) {
    sub = area->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &QObject::destroyed, sub, [sub] { sub->close(); });
    // At its final size before the report is drawn: the cell is scrolled to in it.
    sub->showMaximized();
    area->setActiveSubWindow(sub);
  } else {
    window->resize(1100, 700);
    window->show();
  }
  input_ = window;
  inputGone_ = connect(window, &QObject::destroyed, this, [this] { InputClosedByUser(); });
  ownerStale_ = true;
  editCode_ = code;
  editType_ = orgType;
  editFin_ = finId;
  if (!window->StartInputController(orgId)) return;  // it has closed itself with its message
  window->SettingsSvod(reportId, dmDB->Catalog_GetCodeById(QStringLiteral("FIN"), finId), orgType);
  int row = row_, col = col_;
  if (!fieldCode.isEmpty() && window->Engine()) window->Engine()->Model().Fields.GetCellCoordByCode(fieldCode, row, col);
  window->ShowCellSvod(col, row, fieldMR_, groupByCols_);
  // This window is minimized: the frame with the data entry window in front
  // takes the user's eyes and keys, not whatever window was behind this one.
  if (area && sub) area->setActiveSubWindow(sub);
  if (QWidget* frame = window->window()) {
    frame->raise();
    frame->activateWindow();
  }
  window->asgInputModeLowReportEditor->setFocus();
}

void TfrmTotalRas::Refresh() {
  if (!owner_ || !owner_->Engine()) return;
  TDataRows rows, excluded;
  const bool byLic = pmiShowLic->isChecked();
  if (!owner_->Engine()->CellBreakdown(row_, col_, byLic, &rows, &excluded)) rows = excluded = TDataRows();
  SetData(rows, grouped_, excluded);
  // Back on the institution that was opened for editing.
  for (int r = 0; r < rows_.Rows.size(); ++r) {
    if (rows_.Value(r, rows_.ColumnIndex(QStringLiteral("ORGCODE"))).toString().trimmed() == editCode_ &&
        rows_.Value(r, rows_.ColumnIndex(QStringLiteral("ORGTYPE"))).toInt() == editType_ &&
        rows_.Value(r, rows_.ColumnIndex(QStringLiteral("ID_FIN"))).toLongLong() == editFin_) {
      dbgTotalRas->setCurrentCell(r, dbgTotalRas->currentColumn() < 0 ? 0 : dbgTotalRas->currentColumn());
      break;
    }
  }
}

bool TfrmTotalRas::ExportXLS(const QString& requested) {
  QString fileName = requested;
  // A name nobody has taken in the shared temporary folder (a link put there is never followed).
  for (int attempt = 0; fileName.isEmpty() && attempt < 100; ++attempt) {
    const QString name = QDir::tempPath() + QStringLiteral("/rdx_ras") +
                         QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QLatin1Char('0')).toUpper() +
                         QStringLiteral(".xls");
    const QFileInfo info(name);
    if (!info.exists() && !info.isSymLink()) fileName = name;
  }
  if (fileName.isEmpty()) {
    TUtils::ErrorDialog(QStringLiteral("Ошибка записи в файл ") + QDir::tempPath() + QStringLiteral("/rdx_ras....xls"),
                        QStringLiteral("Ошибка"));
    return false;
  }
  TGrid sheet;
  sheet.SheetName = QStringLiteral("Расшифровка");
  int c = 0;
  QList<int> shown;
  for (int i = 0; i < dbgTotalRas->columnCount(); ++i)
    if (!dbgTotalRas->isColumnHidden(i)) shown << i;
  sheet.SetSize(dbgTotalRas->rowCount() + 1, int(shown.size()));
  for (int i : shown) {
    sheet.SetColWidth(c, dbgTotalRas->columnWidth(i) * 36);  // screen pixels to 1/256 of a character
    sheet.SetText(0, c++, QString::fromUtf8(kColumns[i].Title));
  }
  for (int r = 0; r < dbgTotalRas->rowCount(); ++r) {
    c = 0;
    for (int i : shown) {
      const QTableWidgetItem* item = dbgTotalRas->item(r, i);
      const QString text = item ? item->text() : QString();
      const QVariant v = rows_.Value(item && i == kValueCol ? dbgTotalRas->item(r, 0)->data(kSourceRole).toInt() : -1,
                                     rows_.ColumnIndex(QStringLiteral("VALUE1")));
      double number = 0;
      if (i == kValueCol && NumericValue(v, &number))
        sheet.SetNumber(r + 1, c++, number);
      else
        sheet.SetText(r + 1, c++, text);
    }
  }
  TXlsWriter writer;
  if (!writer.Write(fileName, {&sheet}, 0)) {
    TUtils::ErrorDialog(QStringLiteral("Ошибка записи в файл ") + fileName +
                            QStringLiteral("\r\rВозможно этот файл открыт в другой программе!"),
                        QStringLiteral("Ошибка"));
    return false;
  }
  if (!TUtils::OpenFileWithShell(fileName))
    TUtils::ErrorDialog(QStringLiteral("Ошибка открытия файла ") + fileName, QStringLiteral("Ошибка"));
  return true;
}

void TfrmTotalRas::closeEvent(QCloseEvent* e) {
  // Closing the data entry window here re-reads the consolidation once, below.
  closing_ = true;
  if (!CloseInput()) {
    // Its report could not be saved: it stays, and so does this window.
    closing_ = false;
    e->ignore();
    return;
  }
  if (owner_) {
    owner_->setEnabled(true);
    if (ownerStale_) owner_->Refresh();
    ownerStale_ = false;
  }
  e->accept();
}
