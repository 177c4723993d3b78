#include "report/ui/InputModeLow.h"

#include "checks/CheckControl.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "exchange/ui/ExportMode.h"
#include "report/FieldRender.h"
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
#include <QStatusBar>
#include <QTime>
#include <QScrollBar>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TfrmInputModeLow::TfrmInputModeLow(QWidget* parent)
    : TReportWindow(QStringLiteral("frmInputModeLow"), QStringLiteral("Ввод"), parent), grid_(std::make_unique<TGrid>()) {
  CreateComponents();
  if (Session) Session->SubMode = 0;
  FLastIndex = -1;
  FlagSvod = false;
  if (parentWidget()) PlaceChildForm(this);
}

TfrmInputModeLow::~TfrmInputModeLow() = default;

void TfrmInputModeLow::CreateComponents() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  tbInputModeLow = MakeToolBar("tbInputModeLow");
  const auto add = [&](const char* name, const char* caption, QStyle::StandardPixmap icon) {
    return AddTool(tbInputModeLow, name, caption, icon);
  };
  tlbtnInputModeLowStrAdd = add("tlbtnInputModeLowStrAdd", "Добавить стр.", QStyle::SP_FileDialogNewFolder);
  tlbtnInputModeLowStrRem = add("tlbtnInputModeLowStrRem", "Удалить стр.", QStyle::SP_TrashIcon);
  tlbtnSeparator1 = tbInputModeLow->addSeparator();
  tlbtnInputModeLowPrint = add("tlbtnInputModeLowPrint", "Печать", QStyle::SP_FileDialogDetailedView);
  tlbtnInputModeLowSave = add("tlbtnInputModeLowSave", "Сохранить", QStyle::SP_DialogSaveButton);
  tlbtnInputModeLowUpdate = add("tlbtnInputModeLowUpdate", "Обновить", QStyle::SP_BrowserReload);
  tbInputModeLow->addSeparator();
  tlbtnInputModeLowControl = add("tlbtnInputModeLowControl", "Контроль", QStyle::SP_DialogApplyButton);
  tlbtnInputModeLowExport = add("tlbtnInputModeLowExport", "Экспорт", QStyle::SP_ArrowRight);
  tlbtnInputModeLowOther = add("tlbtnInputModeLowOther", "Разное", QStyle::SP_FileDialogListView);
  tbInputModeLow->addSeparator();
  tlbtnInputModeLowClose = add("tlbtnInputModeLowClose", "Закрыть", QStyle::SP_DialogCloseButton);

  pmOther = MakeOtherMenu(tbInputModeLow, tlbtnInputModeLowOther);
  const auto item = [&](const char* name, const char* caption) { return AddMenuItem(pmOther, name, caption); };
  pmiFill769g1214 = item("pmiFill769g1214", "Заполнение граф 12-14");
  pmiCopyPrev = item("pmiCopyPrev", "Копия из предыдущего");
  pmiCopy737 = item("pmiCopy737", "Копия из формы 0503737");
  pmiCopy127 = item("pmiCopy127", "Копия из формы 0503127");
  pmiCopy730from830 = item("pmiCopy730from830", "Копия из формы 0503830");
  pmiCopy130from230 = item("pmiCopy130from230", "Копия из формы 0503230");
  pmiCopy773from730 = item("pmiCopy773from730", "Копия из формы 0503730/830");
  pmiCopy173from130 = item("pmiCopy173from130", "Копия из формы 0503130/230");
  pmiCopy387 = item("pmiCopy387", "Копия из формы 0503387");
  pmiClear = item("pmiClear", "Очистка");
  pmiExportXLS = item("pmiExportXLS", "Запись в XLS");
  root->addWidget(tbInputModeLow);

  MakePane(QStringLiteral("InputModeLow"),
           {QStringLiteral("все"), QStringLiteral("030404000"), QStringLiteral("030406000"), QStringLiteral("040110180"),
            QStringLiteral("040120241"), QStringLiteral("040120281")},
           root);
  gbInputModeLowReportSelector = pane_->ReportSelectorBox;
  lbInputModeLowReportSelector = pane_->ReportSelector;
  gbInputModeLow = pane_->ReportBox;
  lblInputModeLowGridError = pane_->GridError;
  asgInputModeLowReportEditor = pane_->Grid;

  tbInputModeLow->hide();

  // Commands.
  connect(tlbtnInputModeLowStrAdd, &QAction::triggered, this, &TfrmInputModeLow::StrAdd);
  connect(tlbtnInputModeLowStrRem, &QAction::triggered, this, &TfrmInputModeLow::StrRem);
  connect(tlbtnInputModeLowPrint, &QAction::triggered, this, &TfrmInputModeLow::Print);
  connect(tlbtnInputModeLowSave, &QAction::triggered, this, [this] { Save(); });
  connect(tlbtnInputModeLowUpdate, &QAction::triggered, this, &TfrmInputModeLow::Update);
  connect(tlbtnInputModeLowControl, &QAction::triggered, this, &TfrmInputModeLow::Control);
  connect(tlbtnInputModeLowClose, &QAction::triggered, this, &QWidget::close);
  connect(pmiCopyPrev, &QAction::triggered, this, &TfrmInputModeLow::CopyPrev);
  connect(pmiClear, &QAction::triggered, this, &TfrmInputModeLow::Clear);
  connect(pmiExportXLS, &QAction::triggered, this, [this] { ExportXLS(); });
  connect(tlbtnInputModeLowExport, &QAction::triggered, this, &TfrmInputModeLow::Export);

  // The grid.
  asgInputModeLowReportEditor->SetEditorProvider([this](int row, int col) { return EditorFor(row, col); });
  connect(asgInputModeLowReportEditor, &TGridView::CellSelected, this, &TfrmInputModeLow::CellSelected);
  connect(asgInputModeLowReportEditor, &TGridView::EditDone, this, &TfrmInputModeLow::EditDone);
  connect(asgInputModeLowReportEditor, &TGridView::CellsPasted, this, &TfrmInputModeLow::PasteCells);
  connect(asgInputModeLowReportEditor, &TGridView::RowChanging, this, &TfrmInputModeLow::RowChanging);
  connect(asgInputModeLowReportEditor, &TGridView::EllipsClicked, this, &TfrmInputModeLow::EllipsClick);
  connect(asgInputModeLowReportEditor, &TGridView::InsertPressed, this, [this] {
    if (tlbtnInputModeLowStrAdd->isVisible()) tlbtnInputModeLowStrAdd->trigger();
  });
  connect(asgInputModeLowReportEditor, &TGridView::DeletePressed, this, [this] {
    if (tlbtnInputModeLowStrRem->isVisible()) tlbtnInputModeLowStrRem->trigger();
  });
}


// ---------------------------------------------------------------------------
// Starting and switching reports

bool TfrmInputModeLow::StartInputController(qint64 orgId) {
  const TWorkContext context = Session ? TWorkContext::FromSession(*Session) : TWorkContext();
  engine_ = orgId < 0 ? std::make_unique<TInputControl>(*dmDB, *grid_, asgShadow, context)
                      : std::make_unique<TInputControl>(*dmDB, *grid_, asgShadow, context, orgId);
  checks_ = std::make_shared<TCheckControl>(*dmDB, context.ReportSetId, context.Period, engine_->OrganizationId());
  engine_->OnCursorMoved = [this](int row, int col) { asgInputModeLowReportEditor->GoToCell(row, col); };
  Busy(false);
  asgInputModeLowReportEditor->SetGrid(grid_.get());

  tbInputModeLow->hide();
  pnlReportParams->hide();
  QStringList titles;
  for (const TCatalogEntity& e : engine_->ReportList().List()) titles << TReportPane::FormTitle(e.CatElCode, e.CatElName);
  const int last = pane_->SetReports(titles, int(RegReadIntCU(QStringLiteral("Input_LastReport"), 0)));
  engine_->SetReportIndex(last);
  FLastIndex = last;
  Busy(true);
  const bool opened = engine_->SelectReport(false);
  Busy(false);
  if (!opened) {
    pane_->ShowError(engine_->GetLastError());
    if (!engine_->ReportList().List().isEmpty()) TUtils::ErrorDialog(engine_->GetLastError());
    else TUtils::InformationDialog(QStringLiteral("Нет отчетов для заполнения за выбранный период!"));
    close();
    return false;
  }
  pane_->SetChoices(OrgTypes(), int(RegReadIntCU(QStringLiteral("Input_LastOrgType"), 2)), engine_->SheetNames(),
                    int(RegReadIntCU(QStringLiteral("Input_LastFin"), 0)));
  ShowParams();
  const int orgType = pane_->ChosenOrgType(engine_->OrgType());
  if ((cbFin->count() > 0 && cbFin->currentIndex() != engine_->SheetIndex()) || orgType != engine_->OrgType()) {
    Busy(true);
    const bool ok = engine_->SelectSheet(cbFin->currentIndex(), orgType);
    Busy(false);
    if (!ok) {
      TUtils::ErrorDialog(engine_->GetLastError());
      SyncParams();
    }
  }
  if (cbAccount->isVisible()) ApplyAccountFilter();
  Redraw();
  UpdateCommands();
  asgInputModeLowReportEditor->setFocus();
  return true;
}

void TfrmInputModeLow::KSDownload(const QString& reportName) {
  // The list shows code and name; the report is sought by its name.
  if (!engine_) return;
  const QList<TCatalogEntity>& list = engine_->ReportList().List();
  for (int i = 0; i < list.size(); ++i)
    if (list[i].CatElName == reportName) {
      SelectReportIndex(i);
      return;
    }
}

void TfrmInputModeLow::SelectReportIndex(int index) { lbInputModeLowReportSelector->setCurrentRow(index); }

QList<int> TfrmInputModeLow::OrgTypes() const {
  const int sub = engine_->ReportSubType();
  switch (engine_->OrganizationType()) {
    case 0:
      if (sub == 0) return {1, 2, 3};
      if (sub == 1) return {1};
      if (sub == 2) return {2, 3};
      if (sub == 3) return {2};
      return {};
    case 1: return sub == 0 || sub == 1 ? QList<int>{1} : QList<int>{};
    case 2: return sub == 0 || sub == 2 || sub == 3 ? QList<int>{2} : QList<int>{};
    case 3: return sub == 0 || sub == 2 || sub == 3 ? QList<int>{3} : QList<int>{};
    default: return {};
  }
}

void TfrmInputModeLow::ShowParams() {
  pane_->ShowParams(engine_ && engine_->ReportOpened() && engine_->Model().Header.Filter());
}

void TfrmInputModeLow::UpdateCommands() {
  tbInputModeLow->show();
  const bool editable = engine_ && engine_->IsEditable();
  const bool rows = editable && engine_->ReportDynamics();
  tlbtnInputModeLowStrAdd->setVisible(rows);
  tlbtnInputModeLowStrRem->setVisible(rows);
  tlbtnSeparator1->setVisible(rows);
  tlbtnInputModeLowUpdate->setVisible(Session && Session->Mode == 0);
  // An accepted report is shown as such: a line above the grid, the caption,
  // and "Сохранить" greyed with the reason, instead of a button that is just gone.
  const bool accepted = engine_ && engine_->ReportOpened() && engine_->ReportAccepted();
  QString acceptedOn;
  if (accepted) {
    const QDateTime date = dmDB->FormHeaders_GetDateAccept(engine_->OrganizationId(), engine_->Context().Period);
    if (date.isValid()) acceptedOn = QLatin1Char(' ') + date.toString(QStringLiteral("dd.MM.yyyy"));
  }
  pane_->ShowReadOnly(accepted ? QStringLiteral("Отчет принят%1: изменения не сохраняются").arg(acceptedOn) : QString());
  SetCaptionNote(accepted ? QStringLiteral("принят%1, только просмотр").arg(acceptedOn) : QString());
  tlbtnInputModeLowSave->setVisible(editable || accepted);
  tlbtnInputModeLowSave->setEnabled(editable);
  tlbtnInputModeLowSave->setToolTip(
      accepted ? QStringLiteral("Отчет принят%1 и открыт только для просмотра: изменения не сохраняются").arg(acceptedOn)
               : QStringLiteral("Сохранить"));
  pmiCopyPrev->setVisible(editable);
  pmiClear->setVisible(editable);
  tlbtnInputModeLowControl->setVisible(bool(InputCheckCommand()));
  tlbtnInputModeLowExport->setVisible(true);
  // The copies between particular forms come with their own windows.
  for (QAction* a : {pmiFill769g1214, pmiCopy737, pmiCopy127, pmiCopy730from830, pmiCopy130from230, pmiCopy773from730,
                     pmiCopy173from130, pmiCopy387})
    a->setVisible(false);
}

void TfrmInputModeLow::Redraw() {
  const bool opened = engine_ && engine_->ReportOpened();
  pane_->Redraw(opened);
  asgInputModeLowReportEditor->SetFrozenColumns(opened ? NameColumns() : 0);
  FollowCursor();
}

int TfrmInputModeLow::NameColumns() const {
  const TReportModel& m = engine_->Model();
  const auto inFirst = [](const TFieldVector& fields) {
    return std::any_of(fields.begin(), fields.end(), [](const TField& f) { return f.Col == 0; });
  };
  if (inFirst(m.Fields.UserFieldList()) || inFirst(m.Fields.AutoFieldList())) return 0;
  for (const TGrp& g : m.Header.GrpList())
    if (inFirst(g.UserFieldList) || inFirst(g.AutoFieldList)) return 0;
  return grid_->ColCount() > 1 ? 1 : 0;
}

void TfrmInputModeLow::FollowCursor() {
  if (engine_ && engine_->ReportOpened()) asgInputModeLowReportEditor->GoToCell(engine_->Row(), engine_->Col());
}

void TfrmInputModeLow::GoToCellWithLineName(int row, int col) {
  // The layout is settled first: scrolled in a view that has not yet its final
  // size, the cell would push the line names out of sight.
  if (layout()) layout()->activate();
  asgInputModeLowReportEditor->horizontalScrollBar()->setValue(0);
  asgInputModeLowReportEditor->GoToCell(row, col);
}

bool TfrmInputModeLow::AskSave(const QString& question) {
  if (!engine_ || !engine_->ReportOpened() || !engine_->ReportChanged()) return true;
  if (!TUtils::YesNoDialog(question)) return true;
  return Save();
}

void TfrmInputModeLow::ReportListClicked(int index) {
  if (!engine_ || index < 0 || index == FLastIndex) return;
  // A report whose save failed stays open with its edits: the choice is taken back.
  if (!AskSave(QStringLiteral("Сохранить отчет?"))) {
    pane_->SelectReport(FLastIndex);
    return;
  }
  FLastIndex = index;
  engine_->SetReportIndex(index);
  Busy(true);
  const bool ok = engine_->SelectReport(false);
  if (!ok) {
    tbInputModeLow->hide();
    pnlReportParams->hide();
    asgInputModeLowReportEditor->hide();
    pane_->ShowReadOnly(QString());
    SetCaptionNote(QString());
    pane_->ShowError(engine_->GetLastError());
    Busy(false);
    return;
  }
  pane_->SetChoices(OrgTypes(), engine_->OrgType(), engine_->SheetNames(), engine_->SheetIndex());
  ShowParams();
  UpdateCommands();
  const int orgType = pane_->ChosenOrgType(engine_->OrgType());
  if ((cbFin->count() > 0 && cbFin->currentIndex() != engine_->SheetIndex()) || orgType != engine_->OrgType())
    engine_->SelectSheet(cbFin->currentIndex(), orgType);
  if (cbAccount->isVisible()) ApplyAccountFilter();
  lblInputModeLowGridError->hide();
  Redraw();
  UpdateCommands();
  Busy(false);
  asgInputModeLowReportEditor->setFocus();
}

void TfrmInputModeLow::SyncParams() { pane_->ShowChoice(engine_->OrgType(), engine_->SheetIndex()); }

void TfrmInputModeLow::ParamsChanged() {
  if (!engine_ || !engine_->ReportOpened()) return;
  if (!AskSave(QStringLiteral("Сохранить отчет?"))) {
    SyncParams();
    return;
  }
  const int orgType = pane_->ChosenOrgType(engine_->OrgType());
  Busy(true);
  if (!engine_->SelectSheet(cbFin->currentIndex(), orgType)) {
    // The sheet open before stays, with its edits.
    Busy(false);
    TUtils::ErrorDialog(engine_->GetLastError());
    SyncParams();
    return;
  }
  lblInputModeLowGridError->hide();
  if (cbAccount->isVisible()) ApplyAccountFilter();
  Redraw();
  UpdateCommands();
  Busy(false);
  asgInputModeLowReportEditor->setFocus();
}

// ---------------------------------------------------------------------------
// Commands

void TfrmInputModeLow::StrAdd() {
  if (!engine_) return;
  asgInputModeLowReportEditor->CommitEdit();
  engine_->SetCursor(asgInputModeLowReportEditor->CurRow(), asgInputModeLowReportEditor->CurCol());
  if (engine_->StrAdd()) Redraw();
  else if (!engine_->GetLastError().isEmpty()) TUtils::InformationDialog(engine_->GetLastError());
}

void TfrmInputModeLow::StrRem() {
  if (!engine_) return;
  asgInputModeLowReportEditor->CommitEdit();
  engine_->SetCursor(asgInputModeLowReportEditor->CurRow(), asgInputModeLowReportEditor->CurCol());
  if (engine_->StrRem()) Redraw();
}

bool TfrmInputModeLow::Save() {
  if (!engine_ || !engine_->ReportOpened()) return false;
  asgInputModeLowReportEditor->CommitEdit();
  Busy(true);
  const int rowsBefore = grid_->RowCount();
  TSaveResult result = engine_->Save();
  Busy(false);
  if (result.Status == TSaveResult::HiddenFound) {
    // Keeping them is the answer that loses nothing: it is the default.
    const int answer = TUtils::YesNoCancelDialog(result.HiddenQuestion(), 2);
    if (answer != mrCancel) {
      Busy(true);
      result = engine_->Save(answer == mrYes ? THiddenValues::Drop : THiddenValues::Keep);
      Busy(false);
    }
  }
  if (result.Status == TSaveResult::Failed && !result.Reason.isEmpty())
    TUtils::ErrorDialog(result.Reason, QStringLiteral("Ошибка"));
  const bool ok = result.Ok();
  if (grid_->RowCount() != rowsBefore) Redraw();
  else asgInputModeLowReportEditor->RefreshCells();
  if (ok) {
    const QString name = lbInputModeLowReportSelector->currentItem() ? lbInputModeLowReportSelector->currentItem()->text()
                                                                      : QString();
    ShowStatus(QStringLiteral("Отчет «%1» сохранен в %2").arg(name, QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
  } else {
    ShowStatus(QStringLiteral("Отчет не сохранен"));
  }
  return ok;
}

void TfrmInputModeLow::Update() {
  if (!engine_) return;
  if (!AskSave(QStringLiteral("Сохранить отчет?"))) return;
  Busy(true);
  const bool ok = engine_->SelectReport(true);
  Busy(false);
  // A report that cannot be read again stays as it was on the screen.
  if (!ok) {
    TUtils::ErrorDialog(engine_->GetLastError());
    return;
  }
  Redraw();
  UpdateCommands();
}

void TfrmInputModeLow::Clear() {
  if (!engine_ || !TUtils::YesNoDialog(QStringLiteral("Очистить данные текущего отчета?"))) return;
  if (!engine_->ClearReport()) {
    TUtils::ErrorDialog(engine_->GetLastError());
    return;
  }
  Redraw();
}

void TfrmInputModeLow::Export() {
  if (!engine_) return;
  asgInputModeLowReportEditor->CommitEdit();
  if (engine_->ReportOpened() && engine_->ReportChanged()) {
    if (!TUtils::YesNoDialog(QStringLiteral("Сохранить отчет и продолжить?"))) return;
    if (!Save()) return;
  }
  if (!Session || dmDB->Users_CheckPassword(Session->User, Session->Password) == -1) {
    TUtils::ErrorDialog(QStringLiteral("Экспорт невозможен из-за неверного пароля пользователя!\rСмените пароль или обратитесь к "
                                       "разработчику!"),
                        QStringLiteral("Ошибка"));
    return;
  }
  TfrmExportMode window(this);
  window.FOrganizationId = engine_->OrganizationId();
  window.FPeriod = engine_->Context().Period;
  window.exec();
}

bool TfrmInputModeLow::ExportXLS(const QString& requested) {
  if (!engine_ || !engine_->ReportOpened()) return false;
  const QString name = ReportXlsSheetName(dmDB->Catalog_GetNameById(QStringLiteral("REPORTS"), engine_->ReportId()),
                                          engine_->FinId(), engine_->FinCode(), OrgTypeName(engine_->OrgType()));
  return WriteReportXls(this, *grid_, name, engine_->Model().FloatFormat, requested, TXlsExisting::Replace);
}

// ---------------------------------------------------------------------------
// The grid

TCellEditor TfrmInputModeLow::EditorFor(int row, int col) const {
  TCellEditor e;
  if (!engine_ || !engine_->CanEditCell(row, col)) return e;
  const TField f = engine_->InputFieldAt(row, col);
  const TReportModel& model = engine_->Model();
  const TFieldMRDesc& desc = FieldMRDescTable[size_t(f.Attrib)];
  switch (f.Attrib) {
    case FLD_DEALTYPE:
    case FLD_CTRLTYPE: {
      // The view asks for editors on every repaint: the names are read once per window
      // (catalogs cannot be edited while a work window is open).
      e.Kind = TCellEditorKind::List;
      const QString catalog = QString(desc.Sprav);
      auto it = listItems_.find(catalog);
      if (it == listItems_.end()) {
        TDataRows rows;
        QStringList names;
        if (dmDB->Catalog_GetAll(catalog, QStringLiteral("CATELNAME"), QStringLiteral("1=1"), &rows)) {
          const int col = rows.ColumnIndex(QStringLiteral("CATELNAME"));
          for (int r = 0; r < rows.Rows.size(); ++r) names << TIBDataSet::DisplayText(rows.Value(r, col));
        }
        it = listItems_.insert(catalog, names);
      }
      e.Items = *it;
      return e;
    }
    case FLD_KRDOCDATE:
    case FLD_DATE1: e.Kind = TCellEditorKind::Date; return e;
    default: break;
  }
  if (!desc.Sprav.isEmpty() || f.Attrib == FLD_STRMEMO) {
    e.Kind = TCellEditorKind::Button;
    return e;
  }
  switch (f.ValType) {
    case TValTypeEnum::FLT: e.Kind = TCellEditorKind::Float; break;
    case TValTypeEnum::INT:
      e.Kind = engine_->ReportDynamics() && model.Header.NumbersPositive() ? TCellEditorKind::PositiveInteger
                                                                           : TCellEditorKind::Integer;
      break;
    default:
      e.Kind = TCellEditorKind::Text;
      // A group column holds what its attribute holds; a single cell what a stored value does.
      e.MaxLength = model.Header.GetGrpByRow(row) >= 0 ? desc.MaxLength : kValueStrMaxLength;
      break;
  }
  return e;
}

void TfrmInputModeLow::CellSelected(int row, int col) {
  if (!engine_) return;
  engine_->SetCursor(row, col);
  activeField_ = engine_->InputFieldAt(row, col);
}

void TfrmInputModeLow::EditDone(int row, int col, const QString& text) {
  if (!engine_) return;
  const bool enter = asgInputModeLowReportEditor->EnterPushed();
  asgInputModeLowReportEditor->SetEnterPushed(false);
  engine_->SetCursor(row, col);
  const int rowsBefore = grid_->RowCount();
  if (!engine_->ApplyCellEdit(row, col, text)) {
    const QString error = engine_->GetLastError();
    if (error.isEmpty()) return;
    // The cell keeps its value; the editor opens again with the refused text to be put right.
    QMetaObject::invokeMethod(
        this,
        [this, row, col, text, error] {
          asgInputModeLowReportEditor->RefreshCells();
          TUtils::ErrorDialog(error, QStringLiteral("Ошибка"));
          asgInputModeLowReportEditor->EditWithText(row, col, text);
        },
        Qt::QueuedConnection);
    return;
  }
  // The editor closes before the grid is rebuilt under it.
  QMetaObject::invokeMethod(
      this,
      [this, rowsBefore, enter] {
        if (grid_->RowCount() != rowsBefore) Redraw();
        else asgInputModeLowReportEditor->RefreshCells();
        if (enter) engine_->GotoNextField();
        FollowCursor();
      },
      Qt::QueuedConnection);
}

void TfrmInputModeLow::PasteCells(const QList<TPastedCell>& cells) {
  if (!engine_) return;
  const int rowsBefore = grid_->RowCount();
  QStringList refused;
  for (const TPastedCell& c : cells) {
    engine_->SetCursor(c.Row, c.Col);
    if (!engine_->ApplyCellEdit(c.Row, c.Col, c.Text) && !engine_->GetLastError().isEmpty())
      refused << QStringLiteral("строка %1, столбец %2: %3").arg(c.Row + 1).arg(c.Col + 1).arg(engine_->GetLastError());
  }
  if (grid_->RowCount() != rowsBefore) Redraw();
  else asgInputModeLowReportEditor->RefreshCells();
  FollowCursor();
  if (!refused.isEmpty())
    TUtils::ErrorDialog(QStringLiteral("Не вставлено (эти ячейки сохранили прежние значения):\r") +
                        refused.join(QLatin1Char('\r')));
}

void TfrmInputModeLow::RowChanging(int fromRow, int, bool* allow) {
  if (!engine_ || FInRowChanging) return;
  const QString question = engine_->RowLeaveQuestion(fromRow);
  if (question.isEmpty()) return;
  FInRowChanging = true;
  *allow = TUtils::YesNoDialog(question, 2);
  FInRowChanging = false;
}

void TfrmInputModeLow::closeEvent(QCloseEvent* e) {
  if (engine_) {
    RegWriteCU(kRegKey, QStringLiteral("Input_LastReport"), QString::number(engine_->ReportIndex()));
    RegWriteCU(kRegKey, QStringLiteral("Input_LastFin"), QString::number(engine_->SheetIndex()));
    RegWriteCU(kRegKey, QStringLiteral("Input_LastOrgType"), QString::number(engine_->OrgType()));
    if (asgInputModeLowReportEditor->Editing()) {
      asgInputModeLowReportEditor->CommitEdit();
      engine_->SetReportChanged(true);
    }
    // "Отмена" goes back to editing; a report whose save failed keeps its
    // window open, with the edits.
    if (engine_->ReportOpened() && engine_->ReportChanged()) {
      const int answer = TUtils::YesNoCancelDialog(QStringLiteral("Сохранить отчет?"));
      if (answer == mrCancel || (answer == mrYes && !Save())) {
        e->ignore();
        return;
      }
    }
  }
  // Preparation mode: the main window takes its commands back.
  if (!engine_ || !engine_->ReportFromHigh()) {
    if (Session) Session->SubMode = -1;
    Q_EMIT SubModeChanged();
  }
  e->accept();
}
