// The data entry window's side of the consolidation: the breakdown of a
// consolidated cell opens an institution's report here on the cell it explains.

#include "core/Session.h"
#include "report/Template.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"
#include "xls/ui/GridView.h"

bool TfrmInputModeLow::SettingsSvod(qint64 reportId, const QString& fin, int orgType) {
  FlagSvod = true;
  if (!SelectReportById(reportId)) return false;
  const QStringList& names = engine_->SheetNames();
  QString code = fin.section(QLatin1Char(';'), 0, 0).trimmed();
  for (const QString& name : names)
    if (name == fin) code = name.section(QLatin1Char(';'), 0, 0).trimmed();
  return SelectSheetByFin(code, orgType);
}

bool TfrmInputModeLow::ShowCellSvod(int col, int row, const std::optional<TFieldMR>& fieldMR,
                                    const TFieldAttribEnumArray& groupByCols) {
  if (!engine_ || !engine_->ReportOpened()) return false;
  const TReportModel& model = engine_->Model();
  if (fieldMR && engine_->ReportDynamics() && model.Records) {
    // The institution's record of the group: its rows differ from the consolidation's.
    TFieldMR record = *fieldMR;
    if (AttribInArray(FLD_FIN, groupByCols)) record[FLD_FIN] = engine_->FinId();
    row = model.Records->GetRowByFieldMRCols(record, groupByCols);
  }
  if (row < 0 || col < 0 || row >= grid_->RowCount()) return false;
  grid_->SetCellFill(row, col, FromWindowsColor(Session ? Session->ColorControl : 128));
  grid_->SetCellFontColor(row, col, FromWindowsColor(Session ? Session->ColorFControl : 0xFFFFFF));
  asgInputModeLowReportEditor->RefreshCells();
  engine_->SetCursor(row, col);
  GoToCellWithLineName(row, col);
  asgInputModeLowReportEditor->setFocus();
  return true;
}
