// The data entry window's side of the checks: the "Контроль" command, and what
// the check windows ask of it to lead the user to a check's report, sheet and
// cells.

#include "checks/CheckControl.h"
#include "checks/CheckExpression.h"
#include "core/Session.h"
#include "report/Template.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QToolBar>

TInputCheckCommand& InputCheckCommand() {
  static TInputCheckCommand command;
  return command;
}

void TfrmInputModeLow::Control() {
  if (!engine_ || !checks_ || !InputCheckCommand()) return;
  if (SaveToContinue()) InputCheckCommand()(*this);
}

bool TfrmInputModeLow::SaveToContinue() {
  if (!engine_ || !engine_->ReportOpened()) return true;
  if (asgInputModeLowReportEditor->Editing()) {
    asgInputModeLowReportEditor->CommitEdit();
    engine_->SetReportChanged(true);
  }
  if (!engine_->ReportChanged()) return true;
  if (!TUtils::YesNoDialog(QStringLiteral("Сохранить отчет и продолжить?"))) return false;
  return Save();
}

bool TfrmInputModeLow::SelectReportById(qint64 reportId) {
  if (!engine_) return false;
  const QList<TCatalogEntity>& list = engine_->ReportList().List();
  for (int i = 0; i < list.size(); ++i) {
    if (list[i].Id != reportId) continue;
    if (i != lbInputModeLowReportSelector->currentRow()) SelectReportIndex(i);
    return engine_->ReportOpened() && engine_->ReportId() == reportId;
  }
  return false;
}

bool TfrmInputModeLow::SelectSheetByFin(const QString& finCode, int orgType) {
  if (!engine_ || !engine_->ReportOpened()) return false;
  int sheet = 0;
  const QStringList& names = engine_->SheetNames();
  for (int i = 0; i < names.size(); ++i)
    if (names[i].section(QLatin1Char(';'), 0, 0).trimmed() == finCode.trimmed()) {
      sheet = i;
      break;
    }
  const int type = orgType > 0 ? orgType : engine_->OrgType();
  if (sheet == engine_->SheetIndex() && type == engine_->OrgType()) return true;
  if (!AskSave(QStringLiteral("Сохранить отчет?"))) return false;
  Busy(true);
  const bool ok = engine_->SelectSheet(sheet, type);
  Busy(false);
  if (!ok) TUtils::ErrorDialog(engine_->GetLastError());
  SyncParams();
  lblInputModeLowGridError->hide();
  if (cbAccount->isVisible()) ApplyAccountFilter();
  Redraw();
  UpdateCommands();
  return ok;
}

QStringList TfrmInputModeLow::ExecuteExpression(const QString& expression) {
  QList<TCheckCell> cells;
  // An operand the engine cannot read ends the list; the ones before it still count.
  SplitCheckExpression(expression, &cells);
  My_Array.clear();
  for (const TCheckCell& c : cells) {
    if (c.Kind == TCheckOperandKind::Empty) continue;
    My_Array << (c.Kind == TCheckOperandKind::Field ? c.Code : c.Text);
  }
  return My_Array;
}

int TfrmInputModeLow::ShowCellKS(const QString& name) {
  if (!engine_ || !engine_->ReportOpened()) return 0;
  const TColor fill = FromWindowsColor(Session ? Session->ColorControl : 128);
  const TColor font = FromWindowsColor(Session ? Session->ColorFControl : 0xFFFFFF);
  int painted = 0, firstRow = -1, firstCol = -1;
  for (const QString& operand : ExecuteExpression(name.toUpper())) {
    int row = -1, col = -1;
    if (!engine_->Model().Fields.GetCellCoordByCode(operand, row, col) || row < 0 || col < 0) continue;
    grid_->SetCellFill(row, col, fill);
    grid_->SetCellFontColor(row, col, font);
    ++painted;
    if (firstRow < 0) {
      firstRow = row;
      firstCol = col;
    }
  }
  asgInputModeLowReportEditor->RefreshCells();
  if (firstRow >= 0) {
    engine_->SetCursor(firstRow, firstCol);
    GoToCellWithLineName(firstRow, firstCol);
  }
  asgInputModeLowReportEditor->setFocus();
  return painted;
}

bool TfrmInputModeLow::RemoveCheckPainting() {
  if (!engine_ || !engine_->ReportOpened()) return true;
  if (asgInputModeLowReportEditor->Editing()) {
    asgInputModeLowReportEditor->CommitEdit();
    engine_->SetReportChanged(true);
  }
  if (!AskSave(QStringLiteral("Сохранить отчет?"))) return false;
  Busy(true);
  const bool ok = engine_->SelectReport(false);
  Busy(false);
  if (!ok) {
    TUtils::ErrorDialog(engine_->GetLastError());
    return false;
  }
  Redraw();
  UpdateCommands();
  return true;
}
