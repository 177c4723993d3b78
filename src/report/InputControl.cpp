#include "report/InputControl.h"

#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldRender.h"
#include "report/Template.h"
#include "report/TemplateDb.h"
#include "util/Utils.h"

#include <algorithm>
#include <limits>

TInputControl* CurrentInputControl = nullptr;

namespace {

QDate SessionPeriod() { return Session ? Session->GetPeriod() : QDate(); }

// The rows of the data set a browse filled; false (with the data module's
// message) when the browse failed.
bool TakeRows(TDataSource* source, TDataRows* rows) {
  if (!source || !source->DataSet || !source->DataSet->Active()) return false;
  *rows = TdmDB::RowsOf(*source->DataSet);
  return true;
}

// The sorted input columns of a group.
QList<int> InputColumns(const TGrp& grp) {
  QList<int> cols;
  for (const TField& f : grp.UserFieldList)
    if (!cols.contains(f.Col)) cols << f.Col;
  std::sort(cols.begin(), cols.end());
  return cols;
}

// A cell value as its field's type reads it.
void ParseByType(const QString& text, TValTypeEnum type, int* i, double* d) {
  *i = 0;
  *d = 0;
  if (type == TValTypeEnum::INT) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    *i = ok ? n : 0;
  } else if (type == TValTypeEnum::FLT) {
    *d = StrToFloatTolerant(text);
  }
}

}  // namespace

TInputControl::TInputControl(TGrid& grid, TGrid& shadowGrid) : FGrid(&grid), FShadowGrid(&shadowGrid) {
  FReportFromHigh = false;
  Init(Session ? Session->OrganizationId : -1);
}

TInputControl::TInputControl(TGrid& grid, TGrid& shadowGrid, qint64 organizationId)
    : FGrid(&grid), FShadowGrid(&shadowGrid) {
  FReportFromHigh = true;
  Init(organizationId);
}

void TInputControl::Init(qint64 organizationId) {
  delete CurrentFieldList;
  delete CurrentRepHeader;
  delete CurrentFieldMRList;
  CurrentFieldMRList = nullptr;
  CurrentFieldList = new TFieldList;
  CurrentRepHeader = new TRepHeader;
  FOrganizationId = organizationId;
  FOrganization = dmDB->Organizations_GetNameById(organizationId);
  FOrganizationType = int(dmDB->Catalog_GetFieldById(QStringLiteral("ORGANIZATIONS"), organizationId,
                                                     QStringLiteral("ORGTYPE"))
                              .toInt());
  FOrgType = FOrganizationType;
  FReportId = -1;
  FSheetIndex = 0;
  FAccIndex = 0;
  FFieldIndex = 0;
  FHeadId = 0;
  FReportAccepted = false;
  FReportChanged = false;
  RefreshReports();
}

TInputControl::~TInputControl() {
  delete CurrentFieldList;
  delete CurrentRepHeader;
  delete CurrentFieldMRList;
  CurrentFieldList = nullptr;
  CurrentRepHeader = nullptr;
  CurrentFieldMRList = nullptr;
  if (CurrentInputControl == this) CurrentInputControl = nullptr;
}

QString TInputControl::GetWindowCaption(bool noToggle) {
  const QString mode = FReportFromHigh ? QStringLiteral("Ввод (прием отчетов)") : QStringLiteral("Ввод (подготовка отчетов)");
  if (!FNormalState || noToggle) {
    FNormalState = true;
    return mode + QStringLiteral(" - ") + FOrganization;
  }
  FNormalState = false;
  return mode + QStringLiteral(" --- Подождите! Идет обработка данных...");
}

void TInputControl::RefreshReports() {
  dmDB->Reset();
  dmDB->LinkData(QStringLiteral("Main"));
  TDataSource* source = dmDB->Reports_GetFromSetByPeriod(Session ? Session->ReportSetId : -1, SessionPeriod(),
                                                         FOrganizationType, false);
  FReportList.Load(source ? source->DataSet : nullptr);
  FReportIndex = std::clamp(FReportIndex, 0, std::max(int(FReportList.List().size()) - 1, 0));
}

QStringList TInputControl::ReportNames() const {
  QStringList names;
  for (const TCatalogEntity& e : FReportList.List()) names << e.CatElName;
  return names;
}

bool TInputControl::ReportDynamics() const { return CurrentRepHeader && !CurrentRepHeader->GrpList().isEmpty(); }

bool TInputControl::MultiRow() const {
  const int i = ReportListIndex();
  return i >= 0 && FReportList.List()[i].CatElType == 1;
}

int TInputControl::ReportListIndex() const { return int(FReportList.GetItemIndexById(FReportId)); }

bool TInputControl::IsEditable() const {
  return ReportOpened() && !FReportAccepted && FOrgType != 0 && FFinId != 0;
}

// ---------------------------------------------------------------------------
// Opening

bool TInputControl::SelectReport(bool resync) {
  const QList<TCatalogEntity>& reports = FReportList.List();
  if (reports.isEmpty()) {
    FLastError = QStringLiteral("Нет отчетов для выбранного периода!");
    return false;
  }
  FReportChanged = false;
  FReportIndex = std::clamp(FReportIndex, 0, int(reports.size()) - 1);
  const TCatalogEntity& report = reports[FReportIndex];
  const QDate period = SessionPeriod();

  // The template. The current multi-row list belongs to the header that is reset now.
  delete CurrentFieldMRList;
  CurrentFieldMRList = nullptr;
  FCircularFields.clear();
  TTemplateLoader loader;
  loader.FinIdOf = [](const QString& code) {
    const qint64 id = dmDB->Catalog_GetIdByCode(QStringLiteral("FIN"), code);
    return id > 0 ? id : qint64(0);
  };
  if (Session) {
    loader.AutosumFill = FromWindowsColor(Session->ColorAutosum);
    loader.AutosumFont = FromWindowsColor(Session->ColorFAutosum);
  }
  loader.FloatFormat = Session && Session->IsThousandSeparator ? QStringLiteral("%.2n") : QStringLiteral("%.2f");
  GridFloatFormat() = loader.FloatFormat;
  const QString path = TemplatePath(report.Id, period);
  if (path.isEmpty() || !loader.Load(path, FSheetIndex, *FGrid, *FShadowGrid, *CurrentFieldList, *CurrentRepHeader)) {
    FLastError = path.isEmpty() ? QStringLiteral("Файл с шаблоном не найден!") : loader.LastError();
    FReportId = -1;
    return false;
  }
  const TTemplateInfo& info = loader.Info();
  FReportId = report.Id;
  FFileName = info.FileName;
  FReportVer = info.ReportVer;
  FSheetNames = info.SheetNames;
  FSheetIndex = info.SheetIndex;
  FFinCode = info.FinCode;
  FFinId = info.FinId;
  FActiveSheet = info.ActiveSheet;
  FFieldIndex = info.FieldIndex;
  if (resync && !SyncTemplateWithDB(*CurrentFieldList, FReportId)) {
    FLastError = dmDB->GetLastError();
    FReportId = -1;
    return false;
  }

  ReadAccepted();
  ReadConst();
  if (!ReadDataFromDB()) {
    FReportId = -1;
    return false;
  }
  RecalcAutoFields();
  FCurRow = 0;
  FCurCol = 0;
  GotoNextField();
  return true;
}

bool TInputControl::SelectSheet(int index, int orgType) {
  FSheetIndex = std::max(index, 0);
  FOrgType = orgType;
  const bool ok = SelectReport(false);
  FReportChanged = false;
  return ok;
}

void TInputControl::ReadAccepted() {
  // A report is accepted when its header carries an acceptance date.
  FReportAccepted = dmDB->FormHeaders_GetDateAccept(FOrganizationId, SessionPeriod()).isValid();
}

void TInputControl::ReadConst() {
  TConstContext ctx;
  ctx.OrganizationId = FOrganizationId;
  ctx.ReportId = FReportId;
  ctx.Period = SessionPeriod();
  ctx.FinId = FFinId;
  ctx.FinCode = FFinCode;
  ctx.OrgType = FOrgType;
  ctx.FullOrgName = Session && Session->FullOrgName;
  ::ReadConst(*CurrentFieldList, ctx, *FGrid, FRekv);
}

QString TInputControl::ConsolidationMask() const {
  // A superior body sums its subordinates; an institution's consolidated view
  // (all financing types, or any institution type) sums its own reports.
  if (FOrganizationType != 0) return QString();
  return TUtils::GetOrganizationMask(dmDB->Organizations_GetCodeById(FOrganizationId));
}

bool TInputControl::ReadDataFromDB() {
  dmDB->LinkData(QStringLiteral("Alter2"));
  const bool ok = MultiRow() ? ReadDataFromDB_MR() : ReadDataFromDB_Common();
  dmDB->UnlinkData();
  return ok;
}

bool TInputControl::ReadDataFromDB_Common() {
  delete CurrentFieldMRList;
  CurrentFieldMRList = nullptr;
  const QDate period = SessionPeriod();
  TDataRows rows;
  bool ok = true;
  if (Consolidated())
    ok = TakeRows(dmDB->TotalData_GetAll(FOrganizationId, FReportId, period, FFinId, FOrgType, ConsolidationMask()), &rows);
  else if (FHeadId == -1)
    ok = true;  // the template alone
  else if (FHeadId != 0)
    ok = TakeRows(dmDB->FormData_GetAll(FHeadId), &rows);
  else
    ok = TakeRows(dmDB->FormData_GetAll(FOrganizationId, FReportId, period, FFinId, FOrgType), &rows);
  if (!ok) {
    FLastError = QStringLiteral("Не удалось прочитать данные отчета: ") + dmDB->GetLastError();
    return false;
  }
  CurrentFieldList->LoadValues(rows);
  ShowUserFields(*FGrid);
  return true;
}

bool TInputControl::ReadDataFromDB_MR() {
  TReportCols& cols = CurrentReportCols();
  cols = TReportCols();
  QString error;
  const QString select = dmDB->Catalog_GetFieldById(QStringLiteral("REPORTS"), FReportId, QStringLiteral("SELECTCOLS")).toString();
  const QString groupBy = dmDB->Catalog_GetFieldById(QStringLiteral("REPORTS"), FReportId, QStringLiteral("GROUPBYCOLS")).toString();
  if (!ParseAttribList(select, &cols.SelectCols, &error) || !ParseAttribList(groupBy, &cols.GroupByCols, &error)) {
    FLastError = QStringLiteral("Ошибка в описании отчета: ") + error;
    return false;
  }
  if (cols.SelectCols.isEmpty()) {
    FLastError = QStringLiteral("Ошибка в описании отчета: не заданы хранимые графы (SELECTCOLS)");
    return false;
  }
  const QDate period = SessionPeriod();
  TDataRows rows;
  bool ok = true;
  if (Consolidated())
    ok = TakeRows(dmDB->TotalDataMR_GetAll(FOrganizationId, FReportId, period, FFinId, FOrgType, ConsolidationMask(),
                                           cols.SelectCols, cols.GroupByCols),
                  &rows);
  else if (FHeadId == -1)
    ok = true;
  else if (FHeadId != 0)
    ok = TakeRows(dmDB->FormDataMR_GetAll(FHeadId, cols.SelectCols), &rows);
  else
    ok = TakeRows(dmDB->FormDataMR_GetAll(FOrganizationId, FReportId, period, FFinId, FOrgType, cols.SelectCols), &rows);
  if (!ok) {
    FLastError = QStringLiteral("Не удалось прочитать данные отчета: ") + dmDB->GetLastError();
    return false;
  }
  delete CurrentFieldMRList;
  CurrentFieldMRList = new TFieldMRList;
  CurrentFieldMRList->SetRepHeaderLink(CurrentRepHeader);
  if (CurrentRepHeader->Filter() == 1)
    CurrentFieldMRList->SetFilterFunc([this](const TFieldMR& r) { return AccountVisible(r); });
  CurrentFieldMRList->LoadValues(rows, FFinId);
  if (FReloadSprav) ReloadCatalogRefs();
  ShowAllData(*FGrid, *FShadowGrid);
  return true;
}

bool TInputControl::AccountVisible(const TFieldMR& fieldMR) const {
  if (FAccIndex == 0) return true;
  QString prefix = FAccText;
  while (!prefix.isEmpty() && prefix.back() <= QLatin1Char('0')) prefix.chop(1);
  const qint64 acc = FieldValueToInt64(fieldMR[FLD_ACCD]);
  const QString code = acc > 0 ? dmDB->CatalogCodeCached(QStringLiteral("ACCOUNT"), acc) : QString();
  return code.startsWith(prefix, Qt::CaseInsensitive);
}

void TInputControl::ReloadCatalogRefs() {
  // A copy from another period: catalog references are those of the current year.
  const int year = SessionPeriod().year();
  for (TFieldMR& r : CurrentFieldMRList->FieldMRList()) {
    for (TFieldAttribEnum a : {FLD_SUBSIDIC, FLD_GOSUSL, FLD_CREASON, FLD_ACCD, FLD_ACCC, FLD_ACCDFIN}) {
      const qint64 id = FieldValueToInt64(r[a]);
      if (id <= 0) continue;
      const QString catalog = QString(FieldMRDescTable[size_t(a)].Sprav);
      const QString code = dmDB->Catalog_GetCodeById(catalog, id);
      if (code.isEmpty()) continue;
      qint64 found = -1;
      if (a == FLD_SUBSIDIC || a == FLD_GOSUSL)
        found = dmDB->Catalog_GetIdByCodeAndYear(catalog, code, year);
      else if (a == FLD_CREASON)
        found = dmDB->CReason_GetIdByCodeAndYear(FReportId, code, year);
      else
        found = dmDB->Account_GetIdByCodeAndYear(code, year);
      // An element the current year does not know keeps the old reference.
      if (found > 0 && found != id) r[a] = MakeFieldValue(a, found);
    }
  }
}

void TInputControl::RecalcAutoFields() {
  if (!CurrentFieldList) return;
  TFieldVector& autos = CurrentFieldList->AutoFieldList();
  for (TField& f : autos) f.Calculated = false;
  // Passes until one leaves nothing open or calculates nothing new: every pass
  // that makes progress calculates at least one field, so this ends.
  bool progress = true;
  int open = int(autos.size());
  while (open > 0 && progress) {
    progress = false;
    for (int i = 0; i < autos.size(); ++i) {
      TField& f = autos[i];
      if (f.Calculated) continue;
      const QVariant v = EvalFormula(f, nullptr);
      if (!v.isValid()) continue;
      QString text;
      switch (f.ValType) {
        case TValTypeEnum::INT: text = QString::number(FieldValueToInt64(v)); break;
        case TValTypeEnum::FLT: text = FormatGridFloat(FieldValueToDouble(v)); break;
        default: text = FieldValueToText(v); break;
      }
      FGrid->SetText(f.Row, f.Col, text);
      CurrentFieldList->UpdateAutoFieldValue(f.Col, f.Row, text);
      f.Calculated = true;
      --open;
      progress = true;
    }
  }
  FCircularFields.clear();
  for (const TField& f : autos)
    if (!f.Calculated) FCircularFields << f.Name;
  if (!FCircularFields.isEmpty())
    FLastError = QStringLiteral("Формулы ячеек ссылаются друг на друга по кругу и не вычислены: ") +
                 FCircularFields.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------------------
// Editing

bool TInputControl::ApplyCellEdit(int row, int col, const QString& text) {
  if (!IsEditable()) return false;
  const int g = CurrentRepHeader->GetGrpByRow(row);
  if (g >= 0) {
    if (!CurrentFieldMRList) return false;
    const TField field = CurrentFieldMRList->GetUserFieldByGrpCellCoord(g, col, row);
    const int index = CurrentFieldMRList->GetIndexByRow(g, row);
    if (field.Col < 0 || index < 0) return false;
    QString shown = text;
    if (field.ValType == TValTypeEnum::FLT && FieldMRDescTable[size_t(field.Attrib)].Sprav.isEmpty())
      shown = text.trimmed().isEmpty() ? QString() : FormatGridFloat(StrToFloatTolerant(text));
    FGrid->SetText(row, col, shown);
    QList<TFieldMR>& list = CurrentFieldMRList->FieldMRList();
    const QString oldKey = list[index][CACHE_SORTKEY].toString();
    CellToFieldMR(*FGrid, col, row, true, list[index], field);
    StoreComputedAttribs(g, list[index]);
    const TFieldMR edited = list[index];
    const bool resorted = edited[CACHE_SORTKEY].toString() != oldKey;
    // The record's position among the group's detail records survives the totals' rebuild.
    const auto detailOrdinal = [&](int idx) {
      int n = 0;
      for (int i = 0; i < idx; ++i)
        if (FieldValueToInt64(list[i][FLD_NUMGROUP]) == g + 1 && FieldValueToInt64(list[i][CACHE_NUMTOTAL]) == 0) ++n;
      return n;
    };
    const int ordinal = detailOrdinal(index);
    const int rowsBefore = int(list.size());
    if (resorted) CurrentFieldMRList->Sort();
    CurrentFieldMRList->CalcTotals(g);
    const QString sub = CurrentRepHeader->ReportSubCode();
    const bool full = resorted || int(list.size()) != rowsBefore || sub == QLatin1String("D") || sub == QLatin1String("K");
    int only = -1;
    if (!full) {
      for (int i = 0, n = 0; i < list.size(); ++i) {
        if (FieldValueToInt64(list[i][FLD_NUMGROUP]) != g + 1 || FieldValueToInt64(list[i][CACHE_NUMTOTAL]) != 0) continue;
        if (n++ == ordinal) {
          only = i;
          break;
        }
      }
    }
    DrawGroup(g, *FGrid, *FShadowGrid, full ? -1 : only);
    if (resorted) {
      const int newRow = CurrentFieldMRList->GetRowByFieldMR(g, &edited);
      if (newRow >= 0) MoveCursor(newRow, col);
    }
  } else {
    const TField field = CurrentFieldList->GetUserFieldByCellCoord(col, row);
    if (field.Col < 0) return false;
    QString shown = text;
    if (field.ValType == TValTypeEnum::FLT)
      shown = text.trimmed().isEmpty() ? QString() : FormatGridFloat(StrToFloatTolerant(text));
    FGrid->SetText(row, col, shown);
    UpdateCurrentFieldValue(col, row);
  }
  RecalcAutoFields();
  FReportChanged = true;
  return true;
}

TField TInputControl::InputFieldAt(int row, int col) const {
  if (!CurrentRepHeader || !CurrentFieldList) return TField();
  const int g = CurrentRepHeader->GetGrpByRow(row);
  if (g >= 0) return CurrentFieldMRList ? CurrentFieldMRList->GetUserFieldByGrpCellCoord(g, col, row) : TField();
  return CurrentFieldList->GetUserFieldByCellCoord(col, row);
}

QString TInputControl::RowLeaveQuestion(int row) const {
  if (!CurrentRepHeader || !CurrentFieldMRList) return QString();
  const int g = CurrentRepHeader->GetGrpByRow(row);
  if (g < 0) return QString();
  const TGrp& grp = CurrentRepHeader->GrpList()[g];
  const int index = CurrentFieldMRList->GetIndexByRow(g, row);
  if (index < 0) return QString();
  const QList<TFieldMR>& list = CurrentFieldMRList->FieldMRList();
  const TFieldMR& r = list[index];
  if (FieldValueToInt64(r[CACHE_NUMTOTAL]) > 0) return QString();
  // The only row of a group, left empty, is never questioned.
  if (CurrentFieldMRList->GetFieldMRCountByGrp(g, true) <= 1 && TFieldMRList::IsEmpty(r)) return QString();
  if (!grp.RowValidCols.isEmpty()) {
    for (const QString& name : grp.RowValidCols) {
      const TField f = CurrentFieldMRList->GetUserFieldByGrpName(g, name.trimmed().toUpper(), nullptr);
      if (f.Col < 0) continue;
      const TFieldAttribEnum a = f.Attrib == FLD_SCH ? FLD_ACCD : f.Attrib;
      if (VarIsEmptyOrZero(r[a]))
        return QStringLiteral("Некоторые необходимые поля в строке не заполнены. \r\rПерейти к другой строке?");
    }
    if (CurrentRepHeader->NumbersPositive()) {
      const QString acc = dmDB->CatalogCodeCached(QStringLiteral("ACCOUNT"), FieldValueToInt64(r[FLD_ACCD]));
      const bool exempt = acc.startsWith(QLatin1String("0304")) || acc.startsWith(QLatin1String("0302")) ||
                          acc.startsWith(QLatin1String("0206")) || acc.startsWith(QLatin1String("04014"));
      if (!exempt)
        for (int a : {FLD_SUM1, FLD_SUM2, FLD_SUM3, FLD_SUM4, FLD_SUM6, FLD_SUM7, FLD_SUM12, FLD_SUM13, FLD_SUM14})
          if (!FieldValueIsEmpty(r[a]) && FieldValueToDouble(r[a]) < 0)
            return QStringLiteral(
                "Суммы для данного счета (кроме граф 5-8) должны быть положительными!\r\rПерейти к другой строке?");
    }
    if (grp.RowsUnique) {
      const TFieldAttribEnumArray& key = CurrentReportCols().GroupByCols;
      for (int i = 0; i < list.size(); ++i) {
        if (i == index || FieldValueToInt64(list[i][FLD_NUMGROUP]) != g + 1 || FieldValueToInt64(list[i][CACHE_NUMTOTAL]) > 0)
          continue;
        bool same = !key.isEmpty();
        for (TFieldAttribEnum a : key)
          if (!FieldValuesEqual(list[i][a], r[a])) {
            same = false;
            break;
          }
        if (same) return QStringLiteral("Эта строка дублирует другую, удалите или измените ее!\r\rПерейти к другой строке?");
      }
    }
  }
  return QString();
}

std::optional<TFieldMR> TInputControl::RecordAt(int row) const {
  if (!CurrentRepHeader || !CurrentFieldMRList) return std::nullopt;
  const int g = CurrentRepHeader->GetGrpByRow(row);
  const int index = g < 0 ? -1 : CurrentFieldMRList->GetIndexByRow(g, row);
  if (index < 0 || FieldValueToInt64(CurrentFieldMRList->FieldMRList()[index][CACHE_NUMTOTAL]) > 0) return std::nullopt;
  return CurrentFieldMRList->FieldMRList()[index];
}

bool TInputControl::SetRecordValues(int row, const QList<QPair<TFieldAttribEnum, QVariant>>& values) {
  if (!IsEditable() || !RecordAt(row)) return false;
  const int g = CurrentRepHeader->GetGrpByRow(row);
  const int index = CurrentFieldMRList->GetIndexByRow(g, row);
  TFieldMR& r = CurrentFieldMRList->FieldMRList()[index];
  for (const auto& [attrib, value] : values) r[attrib] = value;
  CurrentFieldMRList->BuildKeys(r);
  StoreComputedAttribs(g, r);
  CurrentFieldMRList->Sort();
  CurrentFieldMRList->CalcTotals(g);
  DrawGroup(g, *FGrid, *FShadowGrid, -1);
  RecalcAutoFields();
  FReportChanged = true;
  return true;
}

void TInputControl::UpdateCurrentFieldValue(int col, int row) {
  CurrentFieldList->UpdateUserFieldValue(col, row, FGrid->Text(row, col));
}

void TInputControl::MoveCursor(int row, int col) {
  FCurRow = row;
  FCurCol = col;
  if (OnCursorMoved) OnCursorMoved(row, col);
}

void TInputControl::GotoNextField() {
  if (FFieldIndex == -1 || !CurrentRepHeader || !CurrentFieldList) return;
  int row = FCurRow;
  int col = FCurCol;
  const auto detailRow = [&](int g, int r) {
    if (!CurrentFieldMRList) return false;
    const TGrp* grp = CurrentRepHeader->Grp(g);
    return grp && !grp->UserFieldList.isEmpty() &&
           CurrentFieldMRList->GetUserFieldByGrpCellCoord(g, grp->UserFieldList.first().Col, r).Col >= 0;
  };
  // 1. Inside a group.
  int g = CurrentRepHeader->GetGrpByRow(row);
  if (g >= 0 && CurrentFieldMRList) {
    const TGrp& grp = CurrentRepHeader->GrpList()[g];
    const QList<int> cols = InputColumns(grp);
    if (!cols.isEmpty() && detailRow(g, row)) {
      if (CurrentFieldMRList->GetUserFieldByGrpCellCoord(g, col, row).Col < 0) return MoveCursor(row, cols.first());
      for (int c : cols)
        if (c > col) return MoveCursor(row, c);
    }
    // The next detail row of the group, or out of it.
    for (int r = row + 1; r <= grp.R2 - 1; ++r)
      if (!cols.isEmpty() && detailRow(g, r)) return MoveCursor(r, cols.first());
    row = grp.R2 - 1;
    col = std::numeric_limits<int>::max() / 2;
  }
  // 2. Outside: the nearer of the next static input cell and the next group's first input cell.
  const TField next = CurrentFieldList->GetUserFieldNearByCellCoord(col, row);
  int target = -1;
  int targetCol = -1;
  for (int n = CurrentRepHeader->GetGrpNearByRow(row); n >= 0 && n < CurrentRepHeader->GrpList().size(); ++n) {
    const TGrp& grp = CurrentRepHeader->GrpList()[n];
    if (grp.R1 - 1 <= row) continue;
    const QList<int> cols = InputColumns(grp);
    if (cols.isEmpty()) continue;
    for (int r = grp.R1 - 1; r <= grp.R2 - 1 && target < 0; ++r)
      if (detailRow(n, r)) {
        target = r;
        targetCol = cols.first();
      }
    if (target >= 0) break;
  }
  if (target >= 0 && (next.Col < 0 || target < next.Row || (target == next.Row && targetCol < next.Col)))
    return MoveCursor(target, targetCol);
  if (next.Col >= 0) return MoveCursor(next.Row, next.Col);
  // Nothing further: the cursor stays.
}

bool TInputControl::StrAdd() {
  if (!IsEditable() || !CurrentFieldMRList) return false;
  const int g = CurrentRepHeader->GetGrpByRow(FCurRow);
  if (g < 0) {
    if (CurrentRepHeader->Filter() && FAccIndex != 0 && CurrentFieldMRList->GetFieldMRCountByGrp(0, true) == 0)
      TUtils::InformationDialog(QStringLiteral(" Добавьте строки в режиме \"все\"! "));
    else
      TUtils::InformationDialog(QStringLiteral(" Предварительно установите курсор в область добавления строк! "));
    return false;
  }
  TGrp& grp = CurrentRepHeader->GrpList()[g];
  if (grp.Mode & 2) return false;
  QList<TFieldMR>& list = CurrentFieldMRList->FieldMRList();
  const QString sub = CurrentRepHeader->ReportSubCode();
  int modelIndex = -1, modelRow = -1;
  bool fromCursor = false;
  if (sub == QLatin1String("D") || sub == QLatin1String("K")) {
    const int idx = CurrentFieldMRList->GetIndexByRow(g, FCurRow);
    if (idx >= 0 && FieldValueToInt64(list[idx][CACHE_NUMTOTAL]) == 0) {
      modelIndex = idx;
      modelRow = CurrentFieldMRList->GetRowByFieldMR(g, &list[idx]);
      fromCursor = modelRow >= 0;
    }
  }
  if (!fromCursor && !CurrentFieldMRList->GetLastIndexAndRow(g, modelIndex, modelRow)) return false;
  const TFieldMR model = list[modelIndex];
  // An empty row is never duplicated.
  if (CurrentFieldMRList->GetFieldMRCountByGrp(g, true) <= 1 && TFieldMRList::IsEmpty(model)) return false;

  TFieldMR added = TFieldMRList::ClearFieldMR(model, QVariant(), false);
  const bool hasAccount = !FieldValueIsEmpty(model[FLD_ACCD]) || !FieldValueIsEmpty(model[FLD_KBKD]) ||
                          !FieldValueIsEmpty(model[FLD_KOSGU]);
  if ((fromCursor || CurrentRepHeader->Filter()) && hasAccount) {
    for (int a = kFirstDataAttrib; a <= kLastDataAttrib; ++a)
      if (!FieldMRDescTable[size_t(a)].Sprav.isEmpty()) added[a] = model[a];
    added[FLD_ACCD] = model[FLD_ACCD];
    added[FLD_KBKD] = model[FLD_KBKD];
    added[FLD_KOSGU] = model[FLD_KOSGU];
  }
  added[FLD_FIN] = MakeFieldValue(FLD_FIN, FFinId);
  added[FLD_NUMSTR] = double(list.size() + 1);
  added[CACHE_NUMTOTAL] = 0;
  CurrentFieldMRList->BuildKeys(added);
  list.insert(modelIndex + 1, added);

  // One grid row under the model's body, drawn like the template's body row.
  const int bodyTop = grp.BodyR1 - 1;
  const int rows = std::max(grp.BodyRows(), 1);
  const int newRow = modelRow + rows;
  FGrid->InsertRows(newRow, rows);
  for (int k = 0; k < rows; ++k) FGrid->CopyRowFrom(*FShadowGrid, bodyTop + k, newRow + k);
  for (TField& f : grp.UserFieldList) ShowFieldMRCell(*FGrid, f, added, newRow + (f.Row - bodyTop), f.Col);
  for (TField& f : grp.AutoFieldList) ShowFieldMRCell(*FGrid, f, added, newRow + (f.Row - bodyTop), f.Col);

  const int oldLast = grp.R2 - 1;
  grp.R2 += rows;
  grp.Count += 1;
  for (int n = g + 1; n < CurrentRepHeader->GrpList().size(); ++n) {
    TGrp& later = CurrentRepHeader->GrpList()[n];
    if (later.R1 - 1 > oldLast) {
      later.R1 += rows;
      later.R2 += rows;
    }
  }
  CurrentFieldList->ReIndexFields(oldLast + 1, rows);

  FCurRow = newRow;
  FCurCol = 0;
  if (CurrentFieldMRList->GetUserFieldByGrpCellCoord(g, 0, newRow).Col < 0) GotoNextField();
  else MoveCursor(newRow, 0);
  FReportChanged = true;
  return true;
}

bool TInputControl::StrRem() {
  if (!IsEditable() || !CurrentFieldMRList) return false;
  const int g = CurrentRepHeader->GetGrpByRow(FCurRow);
  if (g < 0) return false;
  const int index = CurrentFieldMRList->GetIndexByRow(g, FCurRow);
  if (index < 0) return false;
  QList<TFieldMR>& list = CurrentFieldMRList->FieldMRList();
  if (FieldValueToInt64(list[index][CACHE_NUMTOTAL]) > 0) return false;
  TGrp& grp = CurrentRepHeader->GrpList()[g];
  if (grp.Mode & 1) return false;
  if (CurrentFieldMRList->GetFieldMRCountByGrp(g, true) < 2) {
    // The last row of a group is cleared, never removed.
    list[index] = TFieldMRList::ClearFieldMR(list[index], QVariant(), false);
    CurrentFieldMRList->BuildKeys(list[index]);
    CurrentFieldMRList->Sort();
  } else {
    const int first = CurrentFieldMRList->GetRowByFieldMR(g, &list[index]);
    const int rows = std::max(grp.BodyRows(), 1);
    list.removeAt(index);
    if (first >= 0) {
      FGrid->DeleteRows(first, rows);
      const int oldLast = grp.R2 - 1;
      grp.R2 -= rows;
      grp.Count = std::max(grp.Count - 1, 0);
      for (int n = g + 1; n < CurrentRepHeader->GrpList().size(); ++n) {
        TGrp& later = CurrentRepHeader->GrpList()[n];
        if (later.R1 - 1 > oldLast) {
          later.R1 -= rows;
          later.R2 -= rows;
        }
      }
      CurrentFieldList->ReIndexFields(oldLast + 1, -rows);
      if (FCurRow >= FGrid->RowCount()) FCurRow = std::max(FGrid->RowCount() - 1, 0);
    }
  }
  CurrentFieldMRList->CalcTotals(g);
  DrawGroup(g, *FGrid, *FShadowGrid, -1);
  RecalcAutoFields();
  FReportChanged = true;
  return true;
}

void TInputControl::ClearReport() {
  FHeadId = -1;
  SelectReport(false);
  FHeadId = 0;
  FReportChanged = true;
}

bool TInputControl::CopyFromReport(qint64 headId) {
  const qint64 sourceReport =
      dmDB->Catalog_GetFieldById(QStringLiteral("FORMHEADERS"), headId, QStringLiteral("ID_REPORT")).toLongLong();
  const QDate sourcePeriod =
      dmDB->Catalog_GetFieldById(QStringLiteral("FORMHEADERS"), headId, QStringLiteral("PERIOD")).toDate();
  if (sourceReport <= 0 || !sourcePeriod.isValid()) {
    FLastError = QStringLiteral("Отчет для копирования не найден!");
    TUtils::ErrorDialog(FLastError);
    return false;
  }
  const QString current = sourceReport == FReportId ? FReportVer
                                                    : dmDB->Reports_GetVersionByReportIdAndPeriod(sourceReport, SessionPeriod());
  const QString source = dmDB->Reports_GetVersionByReportIdAndPeriod(sourceReport, sourcePeriod);
  if (!dmDB->Reports_VersionsEqual(sourceReport, source, current)) {
    FLastError = QStringLiteral("Невозможно копирование из отчета с несовпадающей версией!");
    TUtils::ErrorDialog(FLastError, QStringLiteral("Ошибка"));
    return false;
  }
  FHeadId = headId;
  FReloadSprav = true;
  const bool ok = SelectReport(false);
  FReloadSprav = false;
  FHeadId = 0;
  FReportChanged = true;
  return ok;
}

// ---------------------------------------------------------------------------
// Saving

bool TInputControl::WriteDataToDB() {
  if (ReportListIndex() < 0) return false;
  if (FReportAccepted) {
    FLastError = QStringLiteral("Отчет принят, изменения не сохраняются!");
    TUtils::ErrorDialog(FLastError);
    return false;
  }
  if (Consolidated()) {
    // A view summed over financing or institution types is never stored as a report of its own.
    FLastError = QStringLiteral("Сводные данные не сохраняются: выберите вид финансового обеспечения и тип учреждения!");
    TUtils::ErrorDialog(FLastError);
    return false;
  }
  const QDate period = SessionPeriod();
  const QDateTime now = QDateTime::currentDateTime();
  if (!dmDB->BeginBatch()) {
    FLastError = dmDB->GetLastError();
    TUtils::ErrorDialog(FLastError, QStringLiteral("Ошибка"));
    return false;
  }
  bool ok = true;
  qint64 header = dmDB->FormHeaders_Get(FOrganizationId, FReportId, period, FFinId, FOrgType);
  if (header <= 0) {
    header = dmDB->FormHeaders_Syn(FOrganizationId, FReportId, period, FFinId, FOrgType);
    ok = header > 0 && dmDB->FormHeaders_SetRekv(header, FRekv);
  }
  if (ok) ok = MultiRow() ? WriteDataToDB_MR(header) : WriteDataToDB_Common(header);
  if (ok) ok = dmDB->FormHeaders_SetDates(header, now, QDateTime(), QDateTime()) != -1;
  const QString error = dmDB->GetLastError();
  if (!dmDB->EndBatch(ok)) {
    FLastError = dmDB->GetLastError().isEmpty() ? error : dmDB->GetLastError();
    TUtils::ErrorDialog(FLastError, QStringLiteral("Ошибка"));
    return false;
  }
  FReportChanged = false;
  // The institution's reports of the period count as changed (only once the values are stored).
  dmDB->FormHeaders_SetDateCreate(FOrganizationId, period, now);
  return true;
}

bool TInputControl::WriteDataToDB_Common(qint64 headerId) {
  if (dmDB->FormData_RemAll(headerId) == -1) return false;
  for (const TField& f : CurrentFieldList->UserFieldList()) {
    const QString text = FGrid->Text(f.Row, f.Col);
    int i = 0;
    double d = 0;
    ParseByType(text, f.ValType, &i, &d);
    if ((f.ValType == TValTypeEnum::INT && i == 0) || (f.ValType == TValTypeEnum::FLT && d == 0)) continue;
    if (dmDB->FormMetaData_Syn(FReportId, headerId, f.Code, f.Name, int(f.ValType), text, i, d) == -1) return false;
  }
  for (const TField& f : CurrentFieldList->AutoFieldList()) {
    const QString text = FGrid->Text(f.Row, f.Col);
    int i = 0;
    double d = 0;
    ParseByType(text, f.ValType, &i, &d);
    if (dmDB->FormMetaData_Syn(FReportId, headerId, f.Code.section(QLatin1Char('='), 0, 0), f.Name, int(f.ValType), text,
                               i, d) == -1)
      return false;
  }
  return true;
}

bool TInputControl::WriteDataToDB_MR(qint64 headerId) {
  if (dmDB->FormDataMR_RemAll(headerId) == -1) return false;
  return SaveFieldMRList(*FGrid, headerId, FReportId);
}
