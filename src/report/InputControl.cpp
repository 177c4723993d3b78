#include "report/InputControl.h"

#include "db/DBManager.h"
#include "report/FieldRender.h"
#include "report/Template.h"
#include "report/TemplateDb.h"
#include "report/TotalData.h"
#include "util/Utils.h"

#include <QSet>

#include <algorithm>
#include <limits>

TInputControl* CurrentInputControl = nullptr;

// What one opening reads. It replaces the open report only when all of it was read.
struct TInputControl::TOpening {
  int ReportIndex = 0;
  int SheetIndex = 0;
  int OrgType = 0;
  qint64 HeadId = 0;         // 0: the institution's own values; -1: none; else that header's
  bool ReloadSprav = false;  // copying from another period: catalog references re-resolved
  bool Resync = false;       // the field definitions are registered again
  qint64 ReportId = -1;
  bool MultiRow = false;
  std::unique_ptr<TReportModel> Model = std::make_unique<TReportModel>();
  TGrid Grid, Shadow;
  TTemplateInfo Info;
  TRekvArray Rekv;
  bool Accepted = false;
  bool Consolidated() const { return Info.FinId == 0 || OrgType == 0; }
};

namespace {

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

// A typed date: dd.MM.yyyy or dd.MM.yy.
bool IsTypedDate(const QString& text) {
  const QStringList parts = text.trimmed().split(QLatin1Char('.'));
  if (parts.size() != 3) return false;
  QString year = parts[2];
  if (year.size() <= 2) year = QStringLiteral("20") + PadLeft(year, QLatin1Char('0'), 2);
  bool d = false, mo = false, y = false;
  const QDate date(year.toInt(&y), parts[1].toInt(&mo), parts[0].toInt(&d));
  return d && mo && y && date.isValid();
}

// A typed catalog code that the record did not resolve to an element: such a
// code is refused, never read as "none". Elements chosen by name or in their
// own dialogs are not typed as codes.
bool UnknownTypedCode(const TField& field, const QString& shown, const TFieldMR& r) {
  const TFieldAttribEnum chosen = field.Attrib == FLD_SCH ? FLD_ACCD : field.Attrib;
  const bool typedCode = !FieldMRDescTable[size_t(chosen)].Sprav.isEmpty() && chosen != FLD_SUBSIDIC &&
                         chosen != FLD_CREASON && chosen != FLD_GOSUSL && chosen != FLD_KRDOCTYPE;
  return typedCode && !shown.trimmed().isEmpty() && FieldValueIsEmpty(r[chosen]);
}

// The text a cell of `field` shows for the typed `text`; false with the reason
// when the cell cannot take it.
bool CheckTypedText(const TReportModel& m, const TField& field, bool inGroup, const QString& text, QString* shown,
                    QString* error) {
  const QString t = text.trimmed();
  const TFieldMRDesc& desc = FieldMRDescTable[size_t(field.Attrib)];
  switch (field.Attrib) {
    case FLD_KRDOCDATE:
    case FLD_DATE1:
      if (!t.isEmpty() && t != QLatin1String("0") && !IsTypedDate(t)) {
        *error = QStringLiteral("«%1»: это не дата. Пишите дату так: 31.12.2024").arg(t);
        return false;
      }
      *shown = t;
      return true;
    case FLD_YEAR: {
      bool ok = false;
      const int y = t.toInt(&ok);
      if (!t.isEmpty() && t != QLatin1String("0") && (!ok || y < 0 || (t.size() != 4 && t.size() > 2))) {
        *error = QStringLiteral("«%1»: это не год. Пишите год четырьмя цифрами, например: 2024").arg(t);
        return false;
      }
      *shown = t;
      return true;
    }
    default: break;
  }
  // Catalog cells and memo lines are chosen in dialogs, which give their texts as they are.
  if (inGroup && (!desc.Sprav.isEmpty() || field.Attrib == FLD_STRMEMO)) {
    *shown = text;
    return true;
  }
  switch (field.ValType) {
    case TValTypeEnum::FLT: {
      if (t.isEmpty()) {
        shown->clear();
        return true;
      }
      double v = 0;
      if (!ParseTypedNumber(t, TNumberKind::Float, &v, error)) return false;
      *shown = m.FormatFloat(v);
      return true;
    }
    case TValTypeEnum::INT: {
      if (t.isEmpty()) {
        shown->clear();
        return true;
      }
      const bool positive = !m.Header.GrpList().isEmpty() && m.Header.NumbersPositive();
      double v = 0;
      if (!ParseTypedNumber(t, positive ? TNumberKind::PositiveInteger : TNumberKind::Integer, &v, error)) return false;
      *shown = QString::number(qint64(v));
      return true;
    }
    default: {
      const int max = inGroup ? desc.MaxLength : kValueStrMaxLength;
      if (max > 0 && TextLength(text) > max) {
        *error = QStringLiteral("Текст длиннее %1 знаков не помещается в эту графу (в нем %2 знаков).")
                     .arg(max)
                     .arg(TextLength(text));
        return false;
      }
      *shown = text;
      return true;
    }
  }
}

}  // namespace

TInputControl::TInputControl(TGrid& grid, TGrid& shadowGrid, const TWorkContext& context)
    : FContext(context), FModel(std::make_unique<TReportModel>()), FGrid(&grid), FShadowGrid(&shadowGrid) {
  FReportFromHigh = false;
  Init(context.OrganizationId);
}

TInputControl::TInputControl(TGrid& grid, TGrid& shadowGrid, const TWorkContext& context, qint64 organizationId)
    : FContext(context), FModel(std::make_unique<TReportModel>()), FGrid(&grid), FShadowGrid(&shadowGrid) {
  FReportFromHigh = true;
  Init(organizationId);
}

void TInputControl::Init(qint64 organizationId) {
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
  FReportAccepted = false;
  FReportChanged = false;
  FModel->Year = FContext.Year();
  RefreshReports();
}

TInputControl::~TInputControl() {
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
  TDataSource* source =
      dmDB->Reports_GetFromSetByPeriod(FContext.ReportSetId, FContext.Period, FOrganizationType, false);
  FReportList.Load(source ? source->DataSet : nullptr);
  FReportIndex = std::clamp(FReportIndex, 0, std::max(int(FReportList.List().size()) - 1, 0));
}

QStringList TInputControl::ReportNames() const {
  QStringList names;
  for (const TCatalogEntity& e : FReportList.List()) names << e.CatElName;
  return names;
}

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
  TOpening o;
  o.ReportIndex = FReportIndex;
  o.SheetIndex = FSheetIndex;
  o.OrgType = FOrgType;
  o.Resync = resync;
  return Open(o);
}

bool TInputControl::Open(TOpening& o) {
  const QList<TCatalogEntity>& reports = FReportList.List();
  if (reports.isEmpty()) {
    FLastError = QStringLiteral("Нет отчетов для выбранного периода!");
    return false;
  }
  o.ReportIndex = std::clamp(o.ReportIndex, 0, int(reports.size()) - 1);
  const TCatalogEntity& report = reports[o.ReportIndex];
  o.ReportId = report.Id;
  o.MultiRow = report.CatElType == 1;
  TReportModel& m = *o.Model;
  m.Year = FContext.Year();
  m.FloatFormat = FContext.ThousandSeparator ? QStringLiteral("%.2n") : QStringLiteral("%.2f");

  // The template.
  TTemplateLoader loader;
  loader.FinIdOf = [](const QString& code) {
    const qint64 id = dmDB->Catalog_GetIdByCode(QStringLiteral("FIN"), code);
    return id > 0 ? id : qint64(0);
  };
  loader.AutosumFill = FromWindowsColor(FContext.ColorAutosum);
  loader.AutosumFont = FromWindowsColor(FContext.ColorFAutosum);
  loader.FloatFormat = m.FloatFormat;
  const QString path = TemplatePath(report.Id, FContext.Period, FContext.TemplatesDir);
  if (path.isEmpty() || !loader.Load(path, o.SheetIndex, o.Grid, o.Shadow, m.Fields, m.Header)) {
    FLastError = path.isEmpty() ? QStringLiteral("Файл с шаблоном не найден!") : loader.GetLastError();
    return false;
  }
  o.Info = loader.Info();
  // A sheet of a financing type the catalog does not know cannot be entered or summed.
  if (o.Info.FinId == 0 && o.Info.FinCode != QLatin1String("0")) {
    FLastError = QStringLiteral("В справочнике видов финансового обеспечения нет кода «%1», к которому относится лист "
                                "«%2» шаблона отчета. Отчет по этому виду обеспечения нельзя открыть: обновите "
                                "справочники или шаблоны.")
                     .arg(o.Info.FinCode, o.Info.SheetNames.value(o.Info.SheetIndex));
    return false;
  }
  if (o.Resync && !SyncTemplateWithDB(m.Fields, o.ReportId)) {
    FLastError = QStringLiteral("Не удалось записать описание полей отчета: ") + dmDB->GetLastError();
    return false;
  }

  o.Accepted = ReadAccepted(o);
  TConstContext ctx;
  ctx.OrganizationId = FOrganizationId;
  ctx.ReportId = o.ReportId;
  ctx.Period = FContext.Period;
  ctx.FinId = o.Info.FinId;
  ctx.FinCode = o.Info.FinCode;
  ctx.OrgType = o.OrgType;
  ctx.FullOrgName = FContext.FullOrgName;
  ::ReadConst(m.Fields, ctx, o.Grid, o.Rekv);
  if (!ReadDataFromDB(o)) return false;

  // Everything is read: the new report replaces the open one.
  *FGrid = std::move(o.Grid);
  *FShadowGrid = std::move(o.Shadow);
  FModel = std::move(o.Model);
  FReportIndex = o.ReportIndex;
  FReportId = o.ReportId;
  FFileName = o.Info.FileName;
  FReportVer = o.Info.ReportVer;
  FSheetNames = o.Info.SheetNames;
  FSheetIndex = o.Info.SheetIndex;
  FFinCode = o.Info.FinCode;
  FFinId = o.Info.FinId;
  FActiveSheet = o.Info.ActiveSheet;
  FFieldIndex = o.Info.FieldIndex;
  FOrgType = o.OrgType;
  FRekv = o.Rekv;
  FReportAccepted = o.Accepted;
  FReportChanged = false;
  FCircularFields.clear();
  RecalcAutoFields();
  FCurRow = 0;
  FCurCol = 0;
  GotoNextField();
  return true;
}

bool TInputControl::SelectSheet(int index, int orgType) {
  TOpening o;
  o.ReportIndex = FReportIndex;
  o.SheetIndex = std::max(index, 0);
  o.OrgType = orgType;
  return Open(o);
}

bool TInputControl::ReadAccepted(const TOpening&) const {
  // A report is accepted when its header carries an acceptance date.
  return dmDB->FormHeaders_GetDateAccept(FOrganizationId, FContext.Period).isValid();
}

bool TInputControl::ReadSubordinates(const TOpening& o, const TReportCols* cols, TDataRows* rows) {
  // A superior body's consolidated view sums its subordinates as the
  // consolidation does (each stored figure once); one without subordinates
  // (every code segment used) has nothing to sum.
  *rows = TDataRows();
  TTotalData data(FOrganizationId, dmDB->Organizations_GetCodeById(FOrganizationId), o.ReportId, FContext.Period);
  if (data.Prefix().isEmpty()) return true;
  if (!data.ReadHeaders() || !(cols ? data.ReadRecords(*cols) : data.ReadValues())) {
    dmDB->SetLastError(data.GetLastError());
    return false;
  }
  *rows = cols ? data.Records(o.Info.FinId, o.OrgType) : data.Values(o.Info.FinId, o.OrgType);
  return true;
}

bool TInputControl::ReadDataFromDB(TOpening& o) {
  dmDB->LinkData(QStringLiteral("Alter2"));
  const bool ok = o.MultiRow ? ReadDataFromDB_MR(o) : ReadDataFromDB_Common(o);
  dmDB->UnlinkData();
  return ok;
}

bool TInputControl::ReadDataFromDB_Common(TOpening& o) {
  TReportModel& m = *o.Model;
  TDataRows rows;
  bool ok = true;
  if (o.Consolidated() && FOrganizationType == 0)
    ok = ReadSubordinates(o, nullptr, &rows);
  else if (o.Consolidated())
    ok = TakeRows(dmDB->TotalData_GetAll(FOrganizationId, o.ReportId, FContext.Period, o.Info.FinId, o.OrgType,
                                         QString()),
                  &rows);
  else if (o.HeadId == -1)
    ok = true;  // the template alone
  else if (o.HeadId != 0)
    ok = TakeRows(dmDB->FormData_GetAll(o.HeadId), &rows);
  else
    ok = TakeRows(dmDB->FormData_GetAll(FOrganizationId, o.ReportId, FContext.Period, o.Info.FinId, o.OrgType), &rows);
  if (!ok) {
    FLastError = QStringLiteral("Не удалось прочитать данные отчета: ") + dmDB->GetLastError();
    return false;
  }
  m.Fields.LoadValues(rows);
  ShowUserFields(m, o.Grid);
  return true;
}

bool TInputControl::ReadDataFromDB_MR(TOpening& o) {
  TReportModel& m = *o.Model;
  QString error;
  const QString select =
      dmDB->Catalog_GetFieldById(QStringLiteral("REPORTS"), o.ReportId, QStringLiteral("SELECTCOLS")).toString();
  const QString groupBy =
      dmDB->Catalog_GetFieldById(QStringLiteral("REPORTS"), o.ReportId, QStringLiteral("GROUPBYCOLS")).toString();
  if (!ParseAttribList(select, &m.Cols.SelectCols, &error) || !ParseAttribList(groupBy, &m.Cols.GroupByCols, &error)) {
    FLastError = QStringLiteral("Ошибка в описании отчета: ") + error;
    return false;
  }
  if (m.Cols.SelectCols.isEmpty()) {
    FLastError = QStringLiteral("Ошибка в описании отчета: не заданы хранимые графы (SELECTCOLS)");
    return false;
  }
  TDataRows rows;
  bool ok = true;
  if (o.Consolidated() && FOrganizationType == 0)
    ok = ReadSubordinates(o, &m.Cols, &rows);
  else if (o.Consolidated())
    ok = TakeRows(dmDB->TotalDataMR_GetAll(FOrganizationId, o.ReportId, FContext.Period, o.Info.FinId, o.OrgType,
                                           QString(), m.Cols.SelectCols, m.Cols.GroupByCols),
                  &rows);
  else if (o.HeadId == -1)
    ok = true;
  else if (o.HeadId != 0)
    ok = TakeRows(dmDB->FormDataMR_GetRecords(o.HeadId, m.Cols.SelectCols), &rows);
  else
    ok = TakeRows(dmDB->FormDataMR_GetRecords(FOrganizationId, o.ReportId, FContext.Period, o.Info.FinId, o.OrgType,
                                              m.Cols.SelectCols),
                  &rows);
  if (!ok) {
    FLastError = QStringLiteral("Не удалось прочитать данные отчета: ") + dmDB->GetLastError();
    return false;
  }
  TFieldMRList& records = m.NewRecords();
  // The window's account filter applies to reports whose template asks for it.
  const TRepHeader* header = &m.Header;
  records.SetFilterFunc([this, header](const TFieldMR& r) { return header->Filter() != 1 || AccountVisible(r); });
  // Rows come back in their stored line order, whatever order the database returns them in.
  const int line = rows.ColumnIndex(LoadColumnName(FLD_NUMSTR));
  const auto byLine = [line](const QVariantList& a, const QVariantList& b) {
    return FieldValueToInt64(a.value(line)) < FieldValueToInt64(b.value(line));
  };
  if (line >= 0 && !std::is_sorted(rows.Rows.cbegin(), rows.Rows.cend(), byLine))
    std::stable_sort(rows.Rows.begin(), rows.Rows.end(), byLine);
  records.LoadValues(rows, o.Info.FinId);
  if (o.ReloadSprav) ReloadCatalogRefs(m);
  ShowAllData(m, o.Grid, o.Shadow);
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

void TInputControl::SetAccountFilter(int index, const QString& text) {
  FAccIndex = index;
  FAccText = text;
  if (FModel->Records && !FModel->Header.GrpList().isEmpty()) DrawGroup(*FModel, 0, *FGrid, *FShadowGrid, -1);
  FCurRow = 0;
  FCurCol = 0;
  GotoNextField();
}

void TInputControl::ReloadCatalogRefs(TReportModel& model) {
  // A copy from another period: catalog references are those of the current year.
  const int year = FContext.Year();
  for (TFieldMR& r : model.Records->FieldMRList()) {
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
  RecalcStaticAutoFields(*FModel, *FGrid, &FCircularFields);
  if (!FCircularFields.isEmpty())
    FLastError = QStringLiteral("Формулы ячеек ссылаются друг на друга по кругу и не вычислены: ") +
                 FCircularFields.join(QStringLiteral(", "));
}

void TInputControl::RedrawAll() {
  if (FModel->Records) FModel->Records->CalcTotals(-1);
  ShowAllData(*FModel, *FGrid, *FShadowGrid);
  RecalcAutoFields();
}

// ---------------------------------------------------------------------------
// Editing

bool TInputControl::ApplyCellEdit(int row, int col, const QString& text, bool recalc) {
  FLastError.clear();
  if (!IsEditable()) {
    FLastError = QStringLiteral("Отчет нельзя изменить.");
    return false;
  }
  TReportModel& m = *FModel;
  const int g = m.Header.GetGrpByRow(row);
  if (g >= 0) {
    if (!m.Records) return false;
    TFieldMRList& records = *m.Records;
    const TField field = records.GetUserFieldByGrpCellCoord(g, col, row);
    const int index = records.GetIndexByRow(g, row);
    if (field.Col < 0 || index < 0) return false;
    QString shown;
    if (!CheckTypedText(m, field, true, text, &shown, &FLastError)) return false;
    QList<TFieldMR>& list = records.FieldMRList();
    const QString oldText = FGrid->Text(row, col);
    const TFieldMR oldRecord = list[index];
    FGrid->SetText(row, col, shown);
    const QString oldKey = list[index][CACHE_SORTKEY].toString();
    CellToFieldMR(m, *FGrid, col, row, true, list[index], field);
    // A code that names no catalog element is refused, never read as "none".
    if (UnknownTypedCode(field, shown, list[index])) {
      list[index] = oldRecord;
      FGrid->SetText(row, col, oldText);
      FLastError = QStringLiteral("«%1»: такого кода нет в справочнике").arg(shown.trimmed());
      return false;
    }
    StoreComputedAttribs(m, g, list[index]);
    const TFieldMR edited = list[index];
    const bool resorted = edited[CACHE_SORTKEY].toString() != oldKey;
    const int rowsBefore = int(list.size());
    if (resorted) records.Sort();
    records.CalcTotals(g);
    const QString sub = m.Header.ReportSubCode();
    const bool full = resorted || int(list.size()) != rowsBefore || sub == QLatin1String("D") || sub == QLatin1String("K");
    DrawGroup(m, g, *FGrid, *FShadowGrid, full ? -1 : records.IndexOfRowId(edited.RowId));
    if (resorted) {
      const int newRow = records.GetRowByFieldMR(g, &edited);
      if (newRow >= 0) MoveCursor(newRow, col);
    }
  } else {
    const TField field = m.Fields.GetUserFieldByCellCoord(col, row);
    if (field.Col < 0) return false;
    QString shown;
    if (!CheckTypedText(m, field, false, text, &shown, &FLastError)) return false;
    FGrid->SetText(row, col, shown);
    UpdateCurrentFieldValue(col, row);
  }
  if (recalc) RecalcAutoFields();
  FReportChanged = true;
  return true;
}

TField TInputControl::InputFieldAt(int row, int col) const {
  const TReportModel& m = *FModel;
  const int g = m.Header.GetGrpByRow(row);
  if (g >= 0) return m.Records ? m.Records->GetUserFieldByGrpCellCoord(g, col, row) : TField();
  return m.Fields.GetUserFieldByCellCoord(col, row);
}

QString TInputControl::RowLeaveQuestion(int row) const {
  const TReportModel& m = *FModel;
  if (!m.Records) return QString();
  const TFieldMRList& records = *m.Records;
  const int g = m.Header.GetGrpByRow(row);
  if (g < 0) return QString();
  const TGrp& grp = m.Header.GrpList()[g];
  const int index = records.GetIndexByRow(g, row);
  if (index < 0) return QString();
  const QList<TFieldMR>& list = records.FieldMRList();
  const TFieldMR& r = list[index];
  if (FieldValueToInt64(r[CACHE_NUMTOTAL]) > 0) return QString();
  // The only row of a group, left empty, is never questioned.
  if (records.GetFieldMRCountByGrp(g, true) <= 1 && TFieldMRList::IsEmpty(r)) return QString();
  if (!grp.RowValidCols.isEmpty()) {
    for (const QString& name : grp.RowValidCols) {
      const TField f = records.GetUserFieldByGrpName(g, name.trimmed().toUpper(), nullptr);
      if (f.Col < 0) continue;
      const TFieldAttribEnum a = f.Attrib == FLD_SCH ? FLD_ACCD : f.Attrib;
      if (VarIsEmptyOrZero(r[a]))
        return QStringLiteral("Некоторые необходимые поля в строке не заполнены. \r\rПерейти к другой строке?");
    }
    if (m.Header.NumbersPositive()) {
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
      const TFieldAttribEnumArray& key = m.Cols.GroupByCols;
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
  const TReportModel& m = *FModel;
  if (!m.Records) return std::nullopt;
  const int g = m.Header.GetGrpByRow(row);
  const int index = g < 0 ? -1 : m.Records->GetIndexByRow(g, row);
  if (index < 0 || FieldValueToInt64(m.Records->FieldMRList()[index][CACHE_NUMTOTAL]) > 0) return std::nullopt;
  return m.Records->FieldMRList()[index];
}

bool TInputControl::SetRecordValues(int row, const QList<QPair<TFieldAttribEnum, QVariant>>& values) {
  if (!IsEditable() || !RecordAt(row)) return false;
  TReportModel& m = *FModel;
  TFieldMRList& records = *m.Records;
  const int g = m.Header.GetGrpByRow(row);
  const int index = records.GetIndexByRow(g, row);
  TFieldMR& r = records.FieldMRList()[index];
  for (const auto& [attrib, value] : values) r[attrib] = value;
  records.BuildKeys(r);
  StoreComputedAttribs(m, g, r);
  records.Sort();
  records.CalcTotals(g);
  DrawGroup(m, g, *FGrid, *FShadowGrid, -1);
  RecalcAutoFields();
  FReportChanged = true;
  return true;
}

bool TInputControl::AppendTypedRecord(int g, const QList<QPair<TFieldAttribEnum, QString>>& texts) {
  FLastError.clear();
  TReportModel& m = *FModel;
  const TGrp* grp = m.Header.Grp(g);
  if (!IsEditable() || !m.Records || !grp) {
    FLastError = QStringLiteral("В отчет нельзя добавить строку группы %1.").arg(g + 1);
    return false;
  }
  // The texts go into a scratch copy of the body row, where CellToFieldMR reads
  // them (the account cell also reads the KOSGU cell three columns to its right).
  QList<QPair<TField, QString>> cells;
  int rows = 0, cols = 0;
  for (const auto& [attrib, text] : texts) {
    const auto it = std::find_if(grp->UserFieldList.cbegin(), grp->UserFieldList.cend(),
                                 [&](const TField& f) { return f.Attrib == attrib; });
    if (it == grp->UserFieldList.cend()) {
      FLastError = QStringLiteral("В строке группы %1 нет ячейки для «%2».")
                       .arg(g + 1)
                       .arg(AttribName(attrib));
      return false;
    }
    QString shown;
    if (!CheckTypedText(m, *it, true, text, &shown, &FLastError)) return false;
    cells.append({*it, shown});
    rows = std::max(rows, it->Row + 1);
    cols = std::max(cols, it->Col + 4);
  }
  TGrid scratch;
  scratch.SetSize(rows, cols);
  for (const auto& [field, shown] : cells) scratch.SetText(field.Row, field.Col, shown);
  TFieldMRList& records = *m.Records;
  if (!records.AppendBlank(g, FFinId)) return false;
  TFieldMR& r = records.FieldMRList().last();
  for (const auto& [field, shown] : cells) {
    CellToFieldMR(m, scratch, field.Col, field.Row, true, r, field);
    if (UnknownTypedCode(field, shown, r)) {
      records.FieldMRList().removeLast();
      --m.Header.GrpList()[g].Count;
      FLastError = QStringLiteral("«%1»: такого кода нет в справочнике").arg(shown.trimmed());
      return false;
    }
  }
  StoreComputedAttribs(m, g, r);
  FReportChanged = true;
  return true;
}

void TInputControl::UpdateCurrentFieldValue(int col, int row) {
  FModel->Fields.UpdateUserFieldValue(col, row, FGrid->Text(row, col));
}

void TInputControl::MoveCursor(int row, int col) {
  FCurRow = row;
  FCurCol = col;
  if (OnCursorMoved) OnCursorMoved(row, col);
}

void TInputControl::GotoNextField() {
  const TReportModel& m = *FModel;
  if (FFieldIndex == -1) return;
  int row = FCurRow;
  int col = FCurCol;
  const auto detailRow = [&](int g, int r) {
    if (!m.Records) return false;
    const TGrp* grp = m.Header.Grp(g);
    return grp && !grp->UserFieldList.isEmpty() &&
           m.Records->GetUserFieldByGrpCellCoord(g, grp->UserFieldList.first().Col, r).Col >= 0;
  };
  // 1. Inside a group.
  int g = m.Header.GetGrpByRow(row);
  if (g >= 0 && m.Records) {
    const TGrp& grp = m.Header.GrpList()[g];
    const QList<int> cols = InputColumns(grp);
    if (!cols.isEmpty() && detailRow(g, row)) {
      if (m.Records->GetUserFieldByGrpCellCoord(g, col, row).Col < 0) return MoveCursor(row, cols.first());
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
  const TField next = m.Fields.GetUserFieldNearByCellCoord(col, row);
  int target = -1;
  int targetCol = -1;
  for (int n = m.Header.GetGrpNearByRow(row); n >= 0 && n < m.Header.GrpList().size(); ++n) {
    const TGrp& grp = m.Header.GrpList()[n];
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

void TInputControl::ShiftAfterGroup(int g, int oldLast, int rows) {
  TReportModel& m = *FModel;
  for (int n = g + 1; n < m.Header.GrpList().size(); ++n) {
    TGrp& later = m.Header.GrpList()[n];
    if (later.R1 - 1 > oldLast) {
      later.R1 += rows;
      later.R2 += rows;
    }
  }
  m.Fields.ReIndexFields(oldLast + 1, rows);
}

bool TInputControl::StrAdd() {
  TReportModel& m = *FModel;
  if (!IsEditable() || !m.Records) return false;
  TFieldMRList& records = *m.Records;
  const int g = m.Header.GetGrpByRow(FCurRow);
  if (g < 0) {
    if (m.Header.Filter() && FAccIndex != 0 && records.GetFieldMRCountByGrp(0, true) == 0)
      TUtils::InformationDialog(QStringLiteral(" Добавьте строки в режиме \"все\"! "));
    else
      TUtils::InformationDialog(QStringLiteral(" Предварительно установите курсор в область добавления строк! "));
    return false;
  }
  TGrp& grp = m.Header.GrpList()[g];
  if (grp.Mode & 2) return false;
  QList<TFieldMR>& list = records.FieldMRList();
  const QString sub = m.Header.ReportSubCode();
  int modelIndex = -1, modelRow = -1;
  bool fromCursor = false;
  if (sub == QLatin1String("D") || sub == QLatin1String("K")) {
    const int idx = records.GetIndexByRow(g, FCurRow);
    if (idx >= 0 && FieldValueToInt64(list[idx][CACHE_NUMTOTAL]) == 0) {
      modelIndex = idx;
      modelRow = records.GetRowByFieldMR(g, &list[idx]);
      fromCursor = modelRow >= 0;
    }
  }
  if (!fromCursor && !records.GetLastIndexAndRow(g, modelIndex, modelRow)) return false;
  const TFieldMR model = list[modelIndex];
  // An empty row is never duplicated.
  if (records.GetFieldMRCountByGrp(g, true) <= 1 && TFieldMRList::IsEmpty(model)) return false;

  TFieldMR added = TFieldMRList::ClearFieldMR(model, QVariant(), false);
  const bool hasAccount = !FieldValueIsEmpty(model[FLD_ACCD]) || !FieldValueIsEmpty(model[FLD_KBKD]) ||
                          !FieldValueIsEmpty(model[FLD_KOSGU]);
  if ((fromCursor || m.Header.Filter()) && hasAccount) {
    for (int a = kFirstDataAttrib; a <= kLastDataAttrib; ++a)
      if (!FieldMRDescTable[size_t(a)].Sprav.isEmpty()) added[a] = model[a];
    added[FLD_ACCD] = model[FLD_ACCD];
    added[FLD_KBKD] = model[FLD_KBKD];
    added[FLD_KOSGU] = model[FLD_KOSGU];
  }
  added[FLD_FIN] = MakeFieldValue(FLD_FIN, FFinId);
  added[CACHE_NUMTOTAL] = 0;
  added.RowId = NewRowId();  // a row of its own, whatever it was copied from
  records.BuildKeys(added);
  list.insert(modelIndex + 1, added);
  // Line numbers follow the list, so that sorting keeps the new row where it was put.
  records.Renumber();

  // One grid row under the model's body, drawn like the template's body row.
  const int bodyTop = grp.BodyR1 - 1;
  const int rows = std::max(grp.BodyRows(), 1);
  const int newRow = modelRow + rows;
  FGrid->InsertRows(newRow, rows);
  for (int k = 0; k < rows; ++k) FGrid->CopyRowFrom(*FShadowGrid, bodyTop + k, newRow + k);
  const TFieldMR& shownRecord = list[modelIndex + 1];
  for (TField& f : grp.UserFieldList) ShowFieldMRCell(m, *FGrid, f, shownRecord, newRow + (f.Row - bodyTop), f.Col);
  for (TField& f : grp.AutoFieldList) ShowFieldMRCell(m, *FGrid, f, shownRecord, newRow + (f.Row - bodyTop), f.Col);

  const int oldLast = grp.R2 - 1;
  grp.R2 += rows;
  grp.Count += 1;
  ShiftAfterGroup(g, oldLast, rows);

  FCurRow = newRow;
  FCurCol = 0;
  if (records.GetUserFieldByGrpCellCoord(g, 0, newRow).Col < 0) GotoNextField();
  else MoveCursor(newRow, 0);
  FReportChanged = true;
  return true;
}

bool TInputControl::StrRem() {
  TReportModel& m = *FModel;
  if (!IsEditable() || !m.Records) return false;
  TFieldMRList& records = *m.Records;
  const int g = m.Header.GetGrpByRow(FCurRow);
  if (g < 0) return false;
  const int index = records.GetIndexByRow(g, FCurRow);
  if (index < 0) return false;
  QList<TFieldMR>& list = records.FieldMRList();
  if (FieldValueToInt64(list[index][CACHE_NUMTOTAL]) > 0) return false;
  TGrp& grp = m.Header.GrpList()[g];
  if (grp.Mode & 1) return false;
  if (records.GetFieldMRCountByGrp(g, true) < 2) {
    // The last row of a group is cleared, never removed.
    list[index] = TFieldMRList::ClearFieldMR(list[index], QVariant(), false);
    records.BuildKeys(list[index]);
    records.Sort();
  } else {
    const int first = records.GetRowByFieldMR(g, &list[index]);
    const int rows = std::max(grp.BodyRows(), 1);
    list.removeAt(index);
    records.Renumber();
    if (first >= 0) {
      FGrid->DeleteRows(first, rows);
      const int oldLast = grp.R2 - 1;
      grp.R2 -= rows;
      grp.Count = std::max(grp.Count - 1, 0);
      ShiftAfterGroup(g, oldLast, -rows);
      if (FCurRow >= FGrid->RowCount()) FCurRow = std::max(FGrid->RowCount() - 1, 0);
    }
  }
  records.CalcTotals(g);
  DrawGroup(m, g, *FGrid, *FShadowGrid, -1);
  RecalcAutoFields();
  FReportChanged = true;
  return true;
}

bool TInputControl::ClearReport() {
  TOpening o;
  o.ReportIndex = FReportIndex;
  o.SheetIndex = FSheetIndex;
  o.OrgType = FOrgType;
  o.HeadId = -1;
  if (!Open(o)) return false;
  FReportChanged = true;
  return true;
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
  const QString current = sourceReport == FReportId
                              ? FReportVer
                              : dmDB->Reports_GetVersionByReportIdAndPeriod(sourceReport, FContext.Period);
  const QString source = dmDB->Reports_GetVersionByReportIdAndPeriod(sourceReport, sourcePeriod);
  if (!dmDB->Reports_VersionsEqual(sourceReport, source, current)) {
    FLastError = QStringLiteral("Невозможно копирование из отчета с несовпадающей версией!");
    TUtils::ErrorDialog(FLastError, QStringLiteral("Ошибка"));
    return false;
  }
  TOpening o;
  o.ReportIndex = FReportIndex;
  o.SheetIndex = FSheetIndex;
  o.OrgType = FOrgType;
  o.HeadId = headId;
  o.ReloadSprav = true;
  if (!Open(o)) {
    // The report on the screen stays as it was.
    TUtils::ErrorDialog(FLastError, QStringLiteral("Ошибка"));
    return false;
  }
  FReportChanged = true;
  return true;
}

// ---------------------------------------------------------------------------
// Saving

bool TInputControl::Save() {
  if (!ReportOpened()) return false;
  // Totals rebuilt from the records may add or drop total rows: the groups are
  // drawn again so that every grid row shows the record it maps to.
  if (FModel->Records) {
    FModel->Records->CalcTotals(-1);
    ShowAllData(*FModel, *FGrid, *FShadowGrid);
  }
  RecalcAutoFields();
  FReportChanged = true;
  return WriteDataToDB();
}

bool TInputControl::ReadOrphans(qint64 headerId, TOrphans* orphans) {
  *orphans = TOrphans();
  if (headerId <= 0) return true;
  const TReportModel& m = *FModel;
  // Rows of groups the template has, with input columns to show them, and static
  // rows of lines the template shows, are its own; anything else is not shown.
  QSet<int> staticLines;
  for (const TField& f : m.Fields.UserFieldList()) staticLines.insert(f.Dynamics.Code_Str);
  const auto shownRecord = [&](const TDataRows& rows, int r) {
    const int group = int(FieldValueToInt64(rows.Value(r, rows.ColumnIndex(LoadColumnName(FLD_NUMGROUP)))));
    if (group == m.Header.StaticGrp())
      return staticLines.contains(int(FieldValueToInt64(rows.Value(r, rows.ColumnIndex(LoadColumnName(FLD_CODESTR))))));
    return m.Header.Grp(group - 1) && !m.Header.Grp(group - 1)->UserFieldList.isEmpty();
  };
  const bool multi = MultiRow();
  dmDB->LinkData(QStringLiteral("Alter2"));
  TDataRows rows;
  bool ok = true;
  if (multi) {
    // Whether anything is hidden is told by two columns; the whole rows are read only then.
    ok = TakeRows(dmDB->FormDataMR_GetRecords(headerId, {FLD_NUMGROUP, FLD_CODESTR}), &rows);
    bool hidden = false;
    for (int r = 0; ok && r < rows.Rows.size() && !hidden; ++r) hidden = !shownRecord(rows, r);
    rows = TDataRows();
    if (ok && hidden) ok = TakeRows(dmDB->FormDataMR_GetAll(headerId, m.Cols.SelectCols), &rows);
  } else {
    ok = TakeRows(dmDB->FormData_GetAll(headerId), &rows);
  }
  dmDB->UnlinkData();
  if (!ok) {
    FLastError = QStringLiteral("Не удалось прочитать сохраненные данные отчета: ") + dmDB->GetLastError();
    return false;
  }
  TDataRows& out = multi ? orphans->Records : orphans->Values;
  out.Columns = rows.Columns;
  if (!multi) {
    // Codes of the fields the template shows (computed cells are stored too).
    QSet<QString> codes;
    for (const TField& f : m.Fields.UserFieldList()) codes.insert(f.Code);
    for (const TField& f : m.Fields.AutoFieldList()) codes.insert(f.Code.section(QLatin1Char('='), 0, 0));
    const int code = rows.ColumnIndex(QStringLiteral("METACODE"));
    for (int r = 0; r < rows.Rows.size(); ++r)
      if (!codes.contains(rows.Value(r, code).toString())) out.Rows.append(rows.Rows[r]);
    return true;
  }
  for (int r = 0; r < rows.Rows.size(); ++r)
    if (!shownRecord(rows, r)) out.Rows.append(rows.Rows[r]);
  return true;
}

bool TInputControl::WriteOrphans(qint64 headerId, const TOrphans& orphans) {
  const TDataRows& v = orphans.Values;
  const int code = v.ColumnIndex(QStringLiteral("METACODE")), name = v.ColumnIndex(QStringLiteral("METANAME")),
            type = v.ColumnIndex(QStringLiteral("VALTYPE")), str = v.ColumnIndex(QStringLiteral("VALUESTR")),
            vint = v.ColumnIndex(QStringLiteral("VALUEINT")), vflt = v.ColumnIndex(QStringLiteral("VALUEFLT"));
  for (int r = 0; r < v.Rows.size(); ++r)
    if (dmDB->FormMetaData_Syn(FReportId, headerId, v.Value(r, code).toString(), v.Value(r, name).toString(),
                               v.Value(r, type).toInt(), v.Value(r, str).toString(), v.Value(r, vint).toInt(),
                               v.Value(r, vflt).toDouble()) == -1)
      return false;
  const TDataRows& mr = orphans.Records;
  const int mcode = mr.ColumnIndex(QStringLiteral("METACODE")), mname = mr.ColumnIndex(QStringLiteral("METANAME")),
            mtype = mr.ColumnIndex(QStringLiteral("VALTYPE"));
  for (int r = 0; r < mr.Rows.size(); ++r) {
    const TFieldMR record = TFieldMRList::RecordOf(mr, r, FFinId);
    if (dmDB->FormMetaDataMR_Syn(FReportId, headerId, mr.Value(r, mcode).toString(), mr.Value(r, mname).toString(),
                                 mr.Value(r, mtype).toInt(), record, FModel->Cols.SelectCols) == -1)
      return false;
  }
  return true;
}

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
  const QDate period = FContext.Period;
  const QDateTime now = QDateTime::currentDateTime();
  qint64 header = dmDB->FormHeaders_Get(FOrganizationId, FReportId, period, FFinId, FOrgType);

  // What is stored but not shown is kept unless the user says otherwise.
  TOrphans orphans;
  if (!ReadOrphans(header, &orphans)) {
    TUtils::ErrorDialog(FLastError, QStringLiteral("Ошибка"));
    return false;
  }
  bool keepOrphans = false;
  if (orphans.Count() > 0) {
    // Keeping them is the answer that loses nothing: it is the default, and what a
    // run without a person to ask gets.
    const int answer = TUtils::YesNoCancelDialog(
        QStringLiteral("В базе данных для этого отчета хранятся данные, которых нет в его шаблоне и которые не "
                       "показаны в окне (значений: %1, строк: %2).\r\rУдалить их при сохранении отчета?\r"
                       "«Да» — удалить их, «Нет» — сохранить их вместе с отчетом, «Отмена» — не сохранять отчет.")
            .arg(orphans.Values.Rows.size())
            .arg(orphans.Records.Rows.size()),
        2);
    if (answer == mrCancel) {
      FLastError = QStringLiteral("Сохранение отменено.");
      return false;
    }
    keepOrphans = answer != mrYes;
  }

  if (!dmDB->BeginBatch()) {
    FLastError = dmDB->GetLastError();
    TUtils::ErrorDialog(FLastError, QStringLiteral("Ошибка"));
    return false;
  }
  bool ok = true;
  if (header <= 0) {
    header = dmDB->FormHeaders_Syn(FOrganizationId, FReportId, period, FFinId, FOrgType);
    ok = header > 0 && dmDB->FormHeaders_SetRekv(header, FRekv);
  }
  if (ok) ok = MultiRow() ? WriteDataToDB_MR(header) : WriteDataToDB_Common(header);
  if (ok && keepOrphans) ok = WriteOrphans(header, orphans);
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
  const TReportModel& m = *FModel;
  for (const TField& f : m.Fields.UserFieldList()) {
    const QString text = FGrid->Text(f.Row, f.Col);
    int i = 0;
    double d = 0;
    ParseCellByType(text, f.ValType, &i, &d);
    if ((f.ValType == TValTypeEnum::INT && i == 0) || (f.ValType == TValTypeEnum::FLT && d == 0)) continue;
    if (dmDB->FormMetaData_Syn(FReportId, headerId, f.Code, f.Name, int(f.ValType), text, i, d) == -1) return false;
  }
  for (const TField& f : m.Fields.AutoFieldList()) {
    const QString text = FGrid->Text(f.Row, f.Col);
    int i = 0;
    double d = 0;
    ParseCellByType(text, f.ValType, &i, &d);
    if (dmDB->FormMetaData_Syn(FReportId, headerId, f.Code.section(QLatin1Char('='), 0, 0), f.Name, int(f.ValType), text,
                               i, d) == -1)
      return false;
  }
  return true;
}

bool TInputControl::WriteDataToDB_MR(qint64 headerId) {
  if (dmDB->FormDataMR_RemAll(headerId) == -1) return false;
  return SaveFieldMRList(*FModel, *FGrid, headerId, FReportId);
}
