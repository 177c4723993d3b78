#include "consolidation/ui/TotalMode.h"

#include "consolidation/ui/TotalRas.h"
#include "consolidation/ui/TotalReplace.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/PrintDialogEx.h"
#include "report/FieldPlace.h"
#include "report/WorkContext.h"
#include "report/ui/GridXls.h"
#include "report/ui/ReportPane.h"
#include "util/Utils.h"
#include "util/ui/UiHooks.h"
#include "xls/Writer.h"
#include "xls/ui/GridView.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TfrmTotalMode::TfrmTotalMode(QWidget* parent)
    : TReportWindow(QStringLiteral("frmTotalMode"), QStringLiteral("Свод "), parent), grid_(std::make_unique<TGrid>()) {
  CreateComponents();
  if (Session) Session->SubMode = 1;
  if (parentWidget()) PlaceChildForm(this);
}

TfrmTotalMode::~TfrmTotalMode() {
  closing_ = true;
  if (ras_) delete ras_.data();
}

void TfrmTotalMode::CreateComponents() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  tbTotalMode = MakeToolBar("tbTotalMode");
  const auto add = [&](const char* name, const char* caption, QStyle::StandardPixmap icon) {
    return AddTool(tbTotalMode, name, caption, icon);
  };
  tlbtnTotalModePrint = add("tlbtnTotalModePrint", "Печать", QStyle::SP_FileDialogDetailedView);
  tlbtnTotalModeSave = add("tlbtnTotalModeSave", "Сохранить", QStyle::SP_DialogSaveButton);
  tlbtnTotalModeDecode = add("tlbtnTotalModeDecode", "Расшифровка", QStyle::SP_FileDialogInfoView);
  tlbtnTotalModeDecode->setToolTip(QStringLiteral("Расшифровка текущей ячейки свода по учреждениям"));
  tlbtnTotalModeOther = add("tlbtnTotalModeOther", "Разное", QStyle::SP_FileDialogListView);
  tbTotalMode->addSeparator();
  tlbtnTotalModeClose = add("tlbtnTotalModeClose", "Закрыть", QStyle::SP_DialogCloseButton);
  pmOther = MakeOtherMenu(tbTotalMode, tlbtnTotalModeOther);
  pmiExportXLS = AddMenuItem(pmOther, "pmiExportXLS", "Запись в XLS");
  root->addWidget(tbTotalMode);

  MakePane(QStringLiteral("TotalMode"),
           {QStringLiteral("все"), QStringLiteral("030404000"), QStringLiteral("030406000"), QStringLiteral("040110180"),
            QStringLiteral("040120241")},
           root);
  gbTotalModeReportSelector = pane_->ReportSelectorBox;
  lbTotalModeReportSelector = pane_->ReportSelector;
  lblTotalModeGridError = pane_->GridError;
  lblTotalModeGridError->setText(QStringLiteral("Файл с шаблоном не найден!"));
  asgTotalModeReportEditor = pane_->Grid;

  tbTotalMode->hide();

  connect(tlbtnTotalModePrint, &QAction::triggered, this, &TfrmTotalMode::Print);
  connect(tlbtnTotalModeSave, &QAction::triggered, this, &TfrmTotalMode::Save);
  connect(tlbtnTotalModeClose, &QAction::triggered, this, &QWidget::close);
  connect(pmiExportXLS, &QAction::triggered, this, [this] { ExportXLS(); });
  // Read-only: no cell offers an editor.
  asgTotalModeReportEditor->SetEditorProvider([](int, int) { return TCellEditor(); });
  connect(asgTotalModeReportEditor, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { DecodeCell(index.row(), index.column()); });
  connect(tlbtnTotalModeDecode, &QAction::triggered, this, &TfrmTotalMode::DecodeCurrentCell);
  // The breakdown is also in the grid's context menu, for the cell clicked.
  pmGrid = new QMenu(this);
  pmGrid->setObjectName(QStringLiteral("pmGrid"));
  pmiDecode = AddMenuItem(pmGrid, "pmiDecode", "Расшифровка ячейки по учреждениям");
  connect(pmiDecode, &QAction::triggered, this, &TfrmTotalMode::DecodeCurrentCell);
  asgTotalModeReportEditor->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(asgTotalModeReportEditor, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex index = asgTotalModeReportEditor->indexAt(pos);
    if (!index.isValid() || !engine_ || !engine_->ReportOpened()) return;
    asgTotalModeReportEditor->setCurrentIndex(index);
    pmGrid->popup(asgTotalModeReportEditor->viewport()->mapToGlobal(pos));
  });
}

QStringList TfrmTotalMode::ReportTitles() const {
  QStringList titles;
  if (!engine_) return titles;
  for (const TCatalogEntity& e : engine_->ReportList().List()) titles << TReportPane::FormTitle(e.CatElCode, e.CatElName);
  return titles;
}

void TfrmTotalMode::DecodeCurrentCell() {
  DecodeCell(asgTotalModeReportEditor->CurRow(), asgTotalModeReportEditor->CurCol());
}

QString TfrmTotalMode::DecodeCaption(int row, int col) const {
  QStringList parts;
  if (engine_ && engine_->ReportOpened()) {
    const QList<TCatalogEntity>& list = engine_->ReportList().List();
    const int index = engine_->ReportIndex();
    if (index >= 0 && index < list.size()) parts << list[index].CatElCode.trimmed();
    // A single cell by its field's line; a repeated row by its first filled cell (the account or the code).
    TField f = engine_->Model().Fields.GetUserFieldByCellCoord(col, row);
    if (f.Col < 0) f = engine_->Model().Fields.GetAutoFieldByCellCoord(col, row);
    QString place = CellPlaceText(*grid_, row, col, f.Col >= 0 ? f.Dynamics.Code_Str : 0);
    if (f.Col < 0) {
      QString first;
      for (int c = 0; c < grid_->ColCount() && first.isEmpty(); ++c) {
        const TMerge* m = grid_->MergeAt(row, c);
        first = grid_->Text(m ? m->Row1 : row, m ? m->Col1 : c).simplified();
      }
      if (first.size() > 40) first = first.left(39) + QChar(0x2026);
      if (!first.isEmpty()) place = QStringLiteral("строка «%1»").arg(first) + (place.isEmpty() ? QString() : QStringLiteral(", ") + place);
    }
    if (!place.isEmpty()) parts << place;
    parts << (engine_->FinId() == 0 ? QStringLiteral("все КФО") : QStringLiteral("КФО ") + engine_->FinCode());
  }
  parts.removeAll(QString());
  return QStringLiteral("Расшифровка ячейки свода по учреждениям") +
         (parts.isEmpty() ? QString() : QStringLiteral(": ") + parts.join(QStringLiteral(", ")));
}

TfrmTotalRas* TfrmTotalMode::RasWindow() const { return ras_; }

void TfrmTotalMode::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (parentWidget()) PlaceChildForm(this);
}

// ---------------------------------------------------------------------------
// Starting and opening

bool TfrmTotalMode::StartTotalController(qint64 organizationId, const QDate& period) {
  FOrganizationId = organizationId;
  FPeriod = period;
  if (ras_) ras_->close();
  engine_.reset();
  const TWorkContext context = Session ? TWorkContext::FromSession(*Session) : TWorkContext();
  engine_ = std::make_shared<TTotalControl>(*dmDB, *grid_, asgShadow, context, organizationId, period);
  tbTotalMode->hide();
  pnlReportParams->hide();
  setWindowTitle(engine_->GetWindowCaption(true));
  if (!engine_->CanConsolidate()) {
    TUtils::ErrorDialog(engine_->GetLastError(), QStringLiteral("Ошибка"));
    return false;
  }
  asgTotalModeReportEditor->SetGrid(grid_.get());
  const int last =
      pane_->SetReports(ReportTitles(), int(RegReadIntCU(QStringLiteral("Total_LastReport"), 0)));
  engine_->SetReportIndex(last);
  OpenReport(int(RegReadIntCU(QStringLiteral("Total_LastFin"), 0)), int(RegReadIntCU(QStringLiteral("Total_LastOrgType"), 2)));
  return true;
}

void TfrmTotalMode::Refresh() {
  if (!engine_ || closing_) return;
  const int report = engine_->ReportIndex(), sheet = engine_->SheetIndex(), orgType = engine_->OrgType();
  const int account = cbAccount->currentIndex();
  // The old engine goes first: the new one reads everything again.
  engine_.reset();
  const TWorkContext context = Session ? TWorkContext::FromSession(*Session) : TWorkContext();
  engine_ = std::make_shared<TTotalControl>(*dmDB, *grid_, asgShadow, context, FOrganizationId, FPeriod);
  if (Session) Session->SubMode = 1;
  const int row = pane_->SetReports(ReportTitles(), report);
  pane_->SetAccount(account);
  engine_->SetReportIndex(row);
  OpenReport(sheet, orgType);
}

bool TfrmTotalMode::OpenReport(int sheet, int orgType) {
  Busy(true);
  // The institution types offered follow from the report's entry, so the
  // report is read once, on the wanted type and sheet; only a remembered sheet
  // that this template does not have costs a second reading.
  QList<int> types = OfferedOrgTypes(engine_->OrganizationType(), engine_->ReportSubType());
  if (types.size() >= 2) types << 0;
  const int type = types.isEmpty() ? 0 : (types.contains(orgType) ? orgType : types.first());
  bool ok = engine_->SelectSheet(std::max(sheet, 0), type);
  if (ok) {
    const int sheets = int(engine_->FinSheets().size());
    const int last = sheets > 1 ? sheets : 0;  // after the sheets: every financing type
    if (sheet > last) ok = engine_->SelectSheet(0, type);
  }
  if (!ok) {
    tbTotalMode->hide();
    pnlReportParams->hide();
    asgTotalModeReportEditor->hide();
    ShowError(engine_->GetLastError());
    Busy(false);
    return false;
  }
  pane_->SetChoices(OfferedOrgTypes(engine_->OrganizationType(), engine_->ReportSubType()), engine_->OrgType(),
                    engine_->FinSheets(), engine_->SheetIndex());
  ShowParams();
  if (!cbAccount->isHidden()) ApplyAccountFilter();
  lblTotalModeGridError->hide();
  tbTotalMode->show();
  Redraw();
  Busy(false);
  ShowDifferences();
  asgTotalModeReportEditor->setFocus();
  return true;
}

void TfrmTotalMode::ShowParams() {
  pane_->ShowParams(engine_ && engine_->ReportOpened() && engine_->Model().Header.Filter() == 1);
}

int TfrmTotalMode::ChosenOrgType() const { return pane_->ChosenOrgType(engine_ ? engine_->OrgType() : 0); }

void TfrmTotalMode::ShowError(const QString& text) { pane_->ShowError(DisplayText(text)); }

void TfrmTotalMode::Redraw() {
  const bool opened = engine_ && engine_->ReportOpened();
  pane_->Redraw(opened);
  if (opened) asgTotalModeReportEditor->GoToCell(0, 0);
}

// ---------------------------------------------------------------------------
// Handlers

void TfrmTotalMode::ReportListClicked(int index) {
  if (!engine_ || index < 0) return;
  const int sheet = engine_->SheetIndex(), orgType = engine_->OrgType();
  engine_->SetReportIndex(index);
  OpenReport(sheet, orgType);
}

void TfrmTotalMode::ParamsChanged() {
  if (!engine_ || !engine_->ReportOpened()) return;
  Busy(true);
  const bool ok = engine_->SelectSheet(cbFin->count() > 0 ? cbFin->currentIndex() : engine_->SheetIndex(), ChosenOrgType());
  if (!ok) {
    tbTotalMode->hide();
    asgTotalModeReportEditor->hide();
    ShowError(engine_->GetLastError());
    Busy(false);
    return;
  }
  lblTotalModeGridError->hide();
  tbTotalMode->show();
  if (!cbAccount->isHidden()) ApplyAccountFilter();
  Redraw();
  Busy(false);
  ShowDifferences();
  asgTotalModeReportEditor->setFocus();
}

void TfrmTotalMode::ShowDifferences() {
  const QString notice = engine_ ? engine_->DifferenceNotice() : QString();
  if (!notice.isEmpty()) ShowStatus(notice);
}

// ---------------------------------------------------------------------------
// Commands

void TfrmTotalMode::Print() {
  if (!engine_ || !engine_->ReportOpened()) return;
  PrintReportGrid(this, *grid_);
}

void TfrmTotalMode::Save() {
  if (!engine_ || !engine_->ReportOpened()) return;
  const QString question =
      QStringLiteral("Внимание! Данные будут записаны в учреждение \r\r") + engine_->OrganizationCode().trimmed() +
      QStringLiteral("  ") + engine_->Organization().toUpper() +
      QStringLiteral("\r\r\rСохранить данные всех отчетов?\r\r(при выборе ДА - сохраняются все отчеты,\rпри выборе НЕТ - "
                     "сохраняется текущий отчет)");
  const int answer = TUtils::YesNoCancelDialog(question);
  if ((answer == mrYes || answer == mrNo) && !engine_->CanMark()) {
    TUtils::ErrorDialog(engine_->GetLastError(), QStringLiteral("Ошибка"));
    return;
  }
  if (answer == mrYes) {
    // Reports of the institution's own where the consolidation stores: replaced only when the user says so.
    QList<int> all;
    for (int i = 0; i < engine_->ReportList().List().size(); ++i) all << i;
    QList<TOwnReport> own, mine;
    if (!engine_->OwnReports(all, &own)) {
      TUtils::ErrorDialog(engine_->GetLastError(), QStringLiteral("Ошибка"));
      return;
    }
    for (const TOwnReport& r : own)
      if (!r.Accepted) mine << r;
    const bool replace = !mine.isEmpty() && TfrmTotalReplace::AskReplace(engine_->Organization(), mine, this);
    Busy(true);
    const bool ok = engine_->SaveAll(replace);
    Busy(false);
    if (!ok) {
      TUtils::ErrorDialog(engine_->GetLastError(), QStringLiteral("Ошибка"));
      ShowStatus(QStringLiteral("Сводные отчеты сохранены не полностью"));
      return;
    }
    if (!engine_->SkippedReports().isEmpty()) {
      QStringList lines;
      for (const TSkippedReport& r : engine_->SkippedReports()) lines << r.Code + QStringLiteral(": ") + r.Reason;
      TUtils::InformationDialog(QStringLiteral("Не сохранены сводные отчеты:\r") + lines.join(QLatin1Char('\r')));
      ShowStatus(QStringLiteral("Сводные отчеты сохранены в учреждение «%1» в %2, кроме %3")
                     .arg(engine_->Organization(), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                          TUtils::CountText(engine_->SkippedReports().size(), QStringLiteral("отчета"),
                                            QStringLiteral("отчетов"), QStringLiteral("отчетов"))));
      return;
    }
    ShowStatus(QStringLiteral("Сводные отчеты сохранены в учреждение «%1» в %2")
                   .arg(engine_->Organization(), QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    return;
  }
  if (answer != mrNo) return;
  if (engine_->FinId() == 0 || engine_->OrgType() == 0) {
    TUtils::ErrorDialog(QStringLiteral("Невозможно сохранение текущего отчета\rв режиме \"по всем\"!"), QStringLiteral("Ошибка"));
    return;
  }
  // The institution's own report there is replaced only when the user says so; an accepted one never.
  const int state = engine_->SelectionOwnState();
  bool replace = false;
  if (state == 1) {
    const QList<TCatalogEntity>& list = engine_->ReportList().List();
    TOwnReport r;
    r.Index = engine_->ReportIndex();
    r.Code = list.value(r.Index).CatElCode;
    r.Name = list.value(r.Index).CatElName;
    r.Pairs << QStringLiteral("КФО %1, %2").arg(engine_->FinCode(), OrgTypeName(engine_->OrgType()).toLower());
    if (!TfrmTotalReplace::AskReplace(engine_->Organization(), {r}, this)) return;
    replace = true;
  }
  Busy(true);
  const bool ok = engine_->WriteDataToDB(replace);
  Busy(false);
  if (!ok) {
    TUtils::ErrorDialog(engine_->GetLastError(), QStringLiteral("Ошибка"));
    ShowStatus(QStringLiteral("Сводный отчет не сохранен"));
    return;
  }
  const QListWidgetItem* item = lbTotalModeReportSelector->currentItem();
  ShowStatus(QStringLiteral("Сводный отчет «%1» сохранен в учреждение «%2» в %3")
                 .arg(item ? item->text() : QString(), engine_->Organization(),
                      QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
}

QString TfrmTotalMode::XlsSheetName() const {
  if (!engine_ || !engine_->ReportOpened()) return QString();
  const QList<TCatalogEntity>& list = engine_->ReportList().List();
  const int index = engine_->ReportIndex();
  const QString report = index >= 0 && index < list.size() ? list[index].CatElName : QString();
  return ReportXlsSheetName(report, engine_->FinId(), engine_->FinCode(), OrgTypeName(engine_->OrgType()));
}

bool TfrmTotalMode::ExportXLS(const QString& requested) {
  if (!engine_ || !engine_->ReportOpened()) return false;
  return WriteReportXls(this, *grid_, XlsSheetName(), engine_->Model().FloatFormat, requested, TXlsExisting::Cancel);
}

void TfrmTotalMode::DecodeCell(int row, int col) {
  if (!engine_ || !engine_->ReportOpened() || row < 0 || col < 0) return;
  // A merged area is explained by its top left cell.
  if (const TMerge* m = grid_->MergeAt(row, col)) {
    row = m->Row1;
    col = m->Col1;
  }
  const bool byLic = RegReadCU(kRegKey, QStringLiteral("TotalRasLic")) == QLatin1String("1");
  TDataRows rows, excluded;
  if (!engine_->CellBreakdown(row, col, byLic, &rows, &excluded)) {
    TUtils::ErrorDialog(engine_->GetLastError(), QStringLiteral("Ошибка"));
    return;
  }
  if (ras_) ras_->close();
  ras_ = new TfrmTotalRas(this);
  ras_->setWindowTitle(DecodeCaption(row, col));
  ras_->CoordinYch(col, row, engine_->RecordAt(row), engine_->Model().Cols.GroupByCols);
  ras_->SetData(rows, engine_->Model().FloatFormat == QLatin1String("%.2n"), excluded);
  ras_->show();
  setEnabled(false);
}

void TfrmTotalMode::closeEvent(QCloseEvent* e) {
  // An engine that never opened a report has no choice worth remembering.
  if (engine_ && engine_->CanConsolidate() && !engine_->ReportList().List().isEmpty()) {
    RegWriteCU(kRegKey, QStringLiteral("Total_LastReport"), QString::number(engine_->ReportIndex()));
    if (engine_->ReportOpened()) {
      RegWriteCU(kRegKey, QStringLiteral("Total_LastFin"), QString::number(engine_->SheetIndex()));
      RegWriteCU(kRegKey, QStringLiteral("Total_LastOrgType"), QString::number(engine_->OrgType()));
    }
  }
  closing_ = true;
  if (ras_) {
    if (!ras_->close()) {
      // A data entry window opened from it keeps its unsaved report: everything stays open.
      closing_ = false;
      e->ignore();
      return;
    }
  }
  if (Session) Session->SubMode = -1;
  Q_EMIT SubModeChanged();
  e->accept();
}
