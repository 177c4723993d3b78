#include "report/InputControl.h"

#include "db/DBManager.h"
#include "report/AttribCodec.h"
#include "report/FieldRender.h"
#include "report/ReportStore.h"
#include "report/Template.h"
#include "report/TemplateDb.h"
#include "report/TotalData.h"
#include "util/Utils.h"

#include <QSet>

#include <algorithm>
#include <limits>

// What one opening reads. It replaces the open report only when all of it was read.
struct TInputControl::TOpening : TReportDraft {
  qint64 HeadId = 0;         // 0: the institution's own values; -1: none; else that header's
  bool ReloadSprav = false;  // copying from another period: catalog references re-resolved
  bool Resync = false;       // the field definitions are registered again
  bool Accepted = false;
  bool Consolidated() const { return Info.FinId == 0 || OrgType == 0; }
};

namespace {

// The sorted input columns of a group.
QList<int> InputColumns(const TGrp& grp) {
  QList<int> cols;
  for (const TField& f : grp.UserFieldList)
    if (!cols.contains(f.Col)) cols << f.Col;
  std::sort(cols.begin(), cols.end());
  return cols;
}

// The text the cell three columns right of an account cell (FLD_SCH) shows for
// the record: the KOSGU the account cell is read with. The group's input cells
// are drawn in list order, each with what it writes beside it; the last one
// written there counts.
QString KosguBeside(const TReportModel& m, const TGrp& grp, const TField& field, const TFieldMR& r) {
  if (field.Attrib != FLD_SCH) return QString();
  const TCodecContext ctx = CodecContext(m);
  const int col = field.Col + 3;
  QString text;
  for (const TField& f : grp.UserFieldList) {
    if (f.Row != field.Row) continue;
    const TCellTexts t = Format(r, f.Attrib, f.ValType, ctx);
    if (f.Col == col) text = t.Text;
    for (const auto& [offset, beside] : t.Beside)
      if (f.Col + offset == col) text = beside;
  }
  return text;
}

}  // namespace

TInputControl::TInputControl(TdmDB& db, TGrid& grid, TGrid& shadowGrid, const TWorkContext& context)
    : TInputControl(db, grid, shadowGrid, context, context.OrganizationId) {
  FReportFromHigh = false;
}

TInputControl::TInputControl(TdmDB& db, TGrid& grid, TGrid& shadowGrid, const TWorkContext& context,
                             qint64 organizationId)
    : TReportEngine(db, grid, shadowGrid, context, organizationId),
      FModel(FDoc.ModelHolder()),
      FReportId(FDoc.Open().ReportId),
      FFinId(FDoc.Open().FinId),
      FGrid(&grid),
      FShadowGrid(&shadowGrid) {
  FReportFromHigh = true;
  FDoc.StartWith(0, FDoc.OrganizationType());
  RefreshReports();
}

TInputControl::~TInputControl() = default;

QString TInputControl::GetWindowCaption(bool noToggle) {
  return FDoc.Caption(FReportFromHigh ? QStringLiteral("Ввод (прием отчетов)") : QStringLiteral("Ввод (подготовка отчетов)"),
                      noToggle);
}

bool TInputControl::IsEditable() const {
  return ReportOpened() && !FReportAccepted && OrgType() != 0 && FFinId != 0;
}

// ---------------------------------------------------------------------------
// Opening

bool TInputControl::SelectReport(bool resync) {
  TOpening o;
  Aim(o, SheetIndex(), OrgType());
  o.Resync = resync;
  return Open(o);
}

bool TInputControl::Open(TOpening& o) {
  if (!FDoc.BeginOpening(o.ReportIndex, o.SheetIndex, &o, &FLastError,
                         QStringLiteral("Отчет по этому виду обеспечения нельзя открыть: обновите справочники или шаблоны.")))
    return false;
  if (o.Resync && !SyncTemplateWithDB(FDb, o.Model->Fields, o.ReportId)) {
    FLastError = QStringLiteral("Не удалось записать описание полей отчета: ") + FDb.GetLastError();
    return false;
  }
  o.Accepted = ReadAccepted(o);
  FDoc.ReadConst(o, o.Info.FinId, o.Info.FinCode, o.OrgType);
  if (!ReadDataFromDB(o)) return false;

  // Everything is read: the new report replaces the open one.
  const TOpenReport open = o.Opened();
  FReportAccepted = o.Accepted;
  FDoc.Commit(std::move(o), open);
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
  Aim(o, std::max(index, 0), orgType);
  return Open(o);
}

bool TInputControl::ReadAccepted(const TOpening&) const {
  // A report is accepted when its header carries an acceptance date.
  return FDb.FormHeaders_GetDateAccept(OrganizationId(), Context().Period).isValid();
}

bool TInputControl::ReadSubordinates(const TOpening& o, const TReportCols* cols, TDataRows* rows) {
  // A superior body's consolidated view sums its subordinates as the
  // consolidation does (each stored figure once); one without subordinates
  // (every code segment used) has nothing to sum.
  *rows = TDataRows();
  TTotalData data(FDb, OrganizationId(), FDb.Organizations_GetCodeById(OrganizationId()), o.ReportId, Context().Period);
  if (data.Prefix().isEmpty()) return true;
  if (!data.ReadHeaders() || !(cols ? data.ReadRecords(*cols) : data.ReadValues())) {
    FDb.SetLastError(data.GetLastError());
    return false;
  }
  *rows = cols ? data.Records(o.Info.FinId, o.OrgType) : data.Values(o.Info.FinId, o.OrgType);
  return true;
}

bool TInputControl::ReadDataFromDB(TOpening& o) {
  return o.MultiRow ? ReadDataFromDB_MR(o) : ReadDataFromDB_Common(o);
}

bool TInputControl::ReadDataFromDB_Common(TOpening& o) {
  TReportModel& m = *o.Model;
  TDataRows rows;
  bool ok = true;
  if (o.Consolidated() && OrganizationType() == 0)
    ok = ReadSubordinates(o, nullptr, &rows);
  else if (o.Consolidated())
    ok = FDb.TotalData_GetAll(OrganizationId(), o.ReportId, Context().Period, o.Info.FinId, o.OrgType, QString(),
                              &rows);
  else if (o.HeadId == -1)
    ok = true;  // the template alone
  else if (o.HeadId != 0)
    ok = FDb.FormData_GetAll(o.HeadId, &rows);
  else
    ok = FDb.FormData_GetAll(OrganizationId(), o.ReportId, Context().Period, o.Info.FinId, o.OrgType, &rows);
  if (!ok) {
    FLastError = QStringLiteral("Не удалось прочитать данные отчета: ") + FDb.GetLastError();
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
      FDb.Catalog_GetFieldById(QStringLiteral("REPORTS"), o.ReportId, QStringLiteral("SELECTCOLS")).toString();
  const QString groupBy =
      FDb.Catalog_GetFieldById(QStringLiteral("REPORTS"), o.ReportId, QStringLiteral("GROUPBYCOLS")).toString();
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
  if (o.Consolidated() && OrganizationType() == 0)
    ok = ReadSubordinates(o, &m.Cols, &rows);
  else if (o.Consolidated())
    ok = FDb.TotalDataMR_GetAll(OrganizationId(), o.ReportId, Context().Period, o.Info.FinId, o.OrgType, QString(),
                                m.Cols.SelectCols, m.Cols.GroupByCols, &rows);
  else if (o.HeadId == -1)
    ok = true;
  else if (o.HeadId != 0)
    ok = FDb.FormDataMR_GetRecords(o.HeadId, m.Cols.SelectCols, &rows);
  else
    ok = FDb.FormDataMR_GetRecords(OrganizationId(), o.ReportId, Context().Period, o.Info.FinId, o.OrgType,
                                   m.Cols.SelectCols, &rows);
  if (!ok) {
    FLastError = QStringLiteral("Не удалось прочитать данные отчета: ") + FDb.GetLastError();
    return false;
  }
  TFieldMRList& records = m.NewRecords();
  // The window's account filter applies to reports whose template asks for it.
  const TRepHeader* header = &m.Header;
  records.SetFilterFunc([this, header](const TFieldMR& r) { return header->Filter() != 1 || FDoc.AccountVisible(r); });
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

void TInputControl::SetAccountFilter(int index, const QString& text) {
  FDoc.SetAccount(index, text);
  if (FModel->Records && !FModel->Header.GrpList().isEmpty()) DrawGroup(*FModel, 0, *FGrid, *FShadowGrid, -1);
  FCurRow = 0;
  FCurCol = 0;
  GotoNextField();
}

void TInputControl::ReloadCatalogRefs(TReportModel& model) {
  // A copy from another period: catalog references are those of the current year.
  const int year = Context().Year();
  for (TFieldMR& r : model.Records->FieldMRList()) {
    for (int a = kFirstDataAttrib; a <= kLastDataAttrib; ++a) {
      if (!LookupByYear(TFieldAttribEnum(a))) continue;
      const qint64 id = FieldValueToInt64(r[a]);
      if (id <= 0) continue;
      const QString code = FDb.Catalog_GetCodeById(QString(FieldMRDescTable[size_t(a)].Sprav), id);
      if (code.isEmpty()) continue;
      const qint64 found = LookupId(FDb, TFieldAttribEnum(a), code, year, FReportId);
      // An element the current year does not know keeps the old reference.
      if (found > 0 && found != id) r[a] = MakeFieldValue(TFieldAttribEnum(a), found);
    }
  }
}

void TInputControl::RecalcAutoFields() {
  const QString circle = FDoc.RecalcAutoFields(&FCircularFields);
  if (!circle.isEmpty()) FLastError = circle;
}

void TInputControl::RedrawAll() {
  if (FModel->Records) FModel->Records->CalcTotals(-1);
  ShowAllData(*FModel, *FGrid, *FShadowGrid);
  RecalcAutoFields();
}

// ---------------------------------------------------------------------------
// Editing

bool TInputControl::ApplyCellEdit(int row, int col, const QString& text, bool recalc,
                                  const std::optional<QString>& kosguGiven) {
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
    // The text is read once, into the record; the row is drawn from it.
    QList<TFieldMR>& list = records.FieldMRList();
    const QString oldKey = list[index][CACHE_SORTKEY].toString();
    const QString kosgu = kosguGiven ? *kosguGiven : KosguBeside(m, m.Header.GrpList()[g], field, list[index]);
    QString shown;
    if (!Parse(text, field.Attrib, field.ValType, CodecContext(m), kosgu, field.Dynamics.Code_Str, list[index], &shown,
               &FLastError))
      return false;
    records.BuildKeys(list[index]);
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
    TField field = m.Fields.GetUserFieldByCellCoord(col, row);
    if (field.Col < 0) return false;
    const TCodecContext ctx = CodecContext(m);
    QString shown;
    if (!ParseField(text, field, ctx, &shown, &FLastError)) return false;
    // Every field of the cell takes the value (one in practice).
    for (TField& f : m.Fields.UserFieldList())
      if (f.Col == col && f.Row == row) ParseField(text, f, ctx, &shown, &FLastError);
    FGrid->SetText(row, col, shown);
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
      const QString acc = FDb.CatalogCodeCached(QStringLiteral("ACCOUNT"), FieldValueToInt64(r[FLD_ACCD]));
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
  // Every text is checked before anything is added; an account cell reads the
  // KOSGU typed three columns to its right.
  struct TTyped {
    TField Field;
    QString Text, Shown;
  };
  QList<TTyped> cells;
  const TCodecContext ctx = CodecContext(m);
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
    if (!CheckTyped(text, it->Attrib, it->ValType, true, ctx, &shown, &FLastError)) return false;
    cells.append({*it, text, shown});
  }
  const auto typedAt = [&](int row, int col) {
    QString shown;
    for (const TTyped& c : cells)
      if (c.Field.Row == row && c.Field.Col == col) shown = c.Shown;
    return shown;
  };
  TFieldMRList& records = *m.Records;
  if (!records.AppendBlank(g, FFinId)) return false;
  TFieldMR& r = records.FieldMRList().last();
  for (const TTyped& c : cells) {
    const QString kosgu = c.Field.Attrib == FLD_SCH ? typedAt(c.Field.Row, c.Field.Col + 3) : QString();
    QString shown;
    if (!Parse(c.Text, c.Field.Attrib, c.Field.ValType, ctx, kosgu, c.Field.Dynamics.Code_Str, r, &shown, &FLastError)) {
      records.FieldMRList().removeLast();
      --m.Header.GrpList()[g].Count;
      return false;
    }
  }
  records.BuildKeys(r);
  StoreComputedAttribs(m, g, r);
  FReportChanged = true;
  return true;
}

void TInputControl::MoveCursor(int row, int col) {
  FCurRow = row;
  FCurCol = col;
  if (OnCursorMoved) OnCursorMoved(row, col);
}

void TInputControl::GotoNextField() {
  const TReportModel& m = *FModel;
  if (FieldIndex() == -1) return;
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
  FLastError.clear();
  TReportModel& m = *FModel;
  if (!IsEditable() || !m.Records) return false;
  TFieldMRList& records = *m.Records;
  const int g = m.Header.GetGrpByRow(FCurRow);
  if (g < 0) {
    if (m.Header.Filter() && FDoc.AccIndex() != 0 && records.GetFieldMRCountByGrp(0, true) == 0)
      FLastError = QStringLiteral(" Добавьте строки в режиме \"все\"! ");
    else
      FLastError = QStringLiteral(" Предварительно установите курсор в область добавления строк! ");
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
  Aim(o, SheetIndex(), OrgType());
  o.HeadId = -1;
  if (!Open(o)) return false;
  FReportChanged = true;
  return true;
}

bool TInputControl::CopyFromReport(qint64 headId) {
  const qint64 sourceReport =
      FDb.Catalog_GetFieldById(QStringLiteral("FORMHEADERS"), headId, QStringLiteral("ID_REPORT")).toLongLong();
  const QDate sourcePeriod =
      FDb.Catalog_GetFieldById(QStringLiteral("FORMHEADERS"), headId, QStringLiteral("PERIOD")).toDate();
  if (sourceReport <= 0 || !sourcePeriod.isValid()) {
    FLastError = QStringLiteral("Отчет для копирования не найден!");
    return false;
  }
  const QString current = sourceReport == FReportId
                              ? ReportVer()
                              : FDb.Reports_GetVersionByReportIdAndPeriod(sourceReport, Context().Period);
  const QString source = FDb.Reports_GetVersionByReportIdAndPeriod(sourceReport, sourcePeriod);
  if (!FDb.Reports_VersionsEqual(sourceReport, source, current)) {
    FLastError = QStringLiteral("Невозможно копирование из отчета с несовпадающей версией!");
    return false;
  }
  TOpening o;
  Aim(o, SheetIndex(), OrgType());
  o.HeadId = headId;
  o.ReloadSprav = true;
  if (!Open(o)) return false;  // the report on the screen stays as it was
  FReportChanged = true;
  return true;
}

// ---------------------------------------------------------------------------
// Saving

TSaveResult TInputControl::Save(THiddenValues hidden) {
  if (!ReportOpened()) return Failed(QString());
  // Totals rebuilt from the records may add or drop total rows: the groups are
  // drawn again so that every grid row shows the record it maps to.
  if (FModel->Records) {
    FModel->Records->CalcTotals(-1);
    ShowAllData(*FModel, *FGrid, *FShadowGrid);
  }
  RecalcAutoFields();
  FReportChanged = true;
  return WriteDataToDB(hidden);
}

QString TSaveResult::HiddenQuestion() const {
  return QStringLiteral("В базе данных для этого отчета хранятся данные, которых нет в его шаблоне и которые не "
                        "показаны в окне (значений: %1, строк: %2).\r\rУдалить их при сохранении отчета?\r"
                        "«Да» — удалить их, «Нет» — сохранить их вместе с отчетом, «Отмена» — не сохранять отчет.")
      .arg(HiddenValues)
      .arg(HiddenRows);
}

TSaveResult TInputControl::Failed(const QString& reason) {
  FLastError = reason;
  TSaveResult r;
  r.Status = TSaveResult::Failed;
  r.Reason = reason;
  return r;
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
  TDataRows rows;
  bool ok = true;
  if (multi) {
    // Whether anything is hidden is told by two columns; the whole rows are read only then.
    ok = FDb.FormDataMR_GetRecords(headerId, {FLD_NUMGROUP, FLD_CODESTR}, &rows);
    bool hidden = false;
    for (int r = 0; ok && r < rows.Rows.size() && !hidden; ++r) hidden = !shownRecord(rows, r);
    rows = TDataRows();
    if (ok && hidden) ok = FDb.FormDataMR_GetAll(headerId, m.Cols.SelectCols, &rows);
  } else {
    ok = FDb.FormData_GetAll(headerId, &rows);
  }
  if (!ok) {
    FLastError = QStringLiteral("Не удалось прочитать сохраненные данные отчета: ") + FDb.GetLastError();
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
    if (FDb.FormMetaData_Syn(FReportId, headerId, v.Value(r, code).toString(), v.Value(r, name).toString(),
                               v.Value(r, type).toInt(), v.Value(r, str).toString(), v.Value(r, vint).toInt(),
                               v.Value(r, vflt).toDouble()) == -1)
      return false;
  const TDataRows& mr = orphans.Records;
  const int mcode = mr.ColumnIndex(QStringLiteral("METACODE")), mname = mr.ColumnIndex(QStringLiteral("METANAME")),
            mtype = mr.ColumnIndex(QStringLiteral("VALTYPE"));
  for (int r = 0; r < mr.Rows.size(); ++r) {
    const TFieldMR record = TFieldMRList::RecordOf(mr, r, FFinId);
    if (FDb.FormMetaDataMR_Syn(FReportId, headerId, mr.Value(r, mcode).toString(), mr.Value(r, mname).toString(),
                                 mr.Value(r, mtype).toInt(), record, FModel->Cols.SelectCols) == -1)
      return false;
  }
  return true;
}

TSaveResult TInputControl::WriteDataToDB(THiddenValues hidden) {
  if (ReportListIndex() < 0) return Failed(QString());
  if (FReportAccepted) return Failed(QStringLiteral("Отчет принят, изменения не сохраняются!"));
  // A view summed over financing or institution types is never stored as a report of its own.
  if (Consolidated())
    return Failed(
        QStringLiteral("Сводные данные не сохраняются: выберите вид финансового обеспечения и тип учреждения!"));
  const QDate period = Context().Period;
  const QDateTime now = QDateTime::currentDateTime();
  qint64 header = FDb.FormHeaders_Get(OrganizationId(), FReportId, period, FFinId, OrgType());

  // What is stored but not shown is kept unless the caller says otherwise; a
  // caller that has not said gets their counts and nothing is stored.
  TOrphans orphans;
  if (hidden != THiddenValues::Drop && !ReadOrphans(header, &orphans)) return Failed(FLastError);
  if (orphans.Count() > 0 && hidden == THiddenValues::Ask) {
    TSaveResult r;
    r.Status = TSaveResult::HiddenFound;
    r.HiddenValues = int(orphans.Values.Rows.size());
    r.HiddenRows = int(orphans.Records.Rows.size());
    return r;
  }
  const bool keepOrphans = orphans.Count() > 0;

  if (!FDb.BeginBatch()) return Failed(FDb.GetLastError());
  bool ok = true;
  if (header <= 0) {
    header = FDb.FormHeaders_Syn(OrganizationId(), FReportId, period, FFinId, OrgType());
    ok = header > 0 && FDb.FormHeaders_SetRekv(header, Rekv());
  }
  if (ok) ok = MultiRow() ? WriteDataToDB_MR(header) : WriteDataToDB_Common(header);
  if (ok && keepOrphans) ok = WriteOrphans(header, orphans);
  if (ok) ok = FDb.FormHeaders_SetDates(header, now, QDateTime(), QDateTime()) != -1;
  const QString error = FDb.GetLastError();
  if (!FDb.EndBatch(ok)) return Failed(FDb.GetLastError().isEmpty() ? error : FDb.GetLastError());
  FReportChanged = false;
  // The institution's reports of the period count as changed (only once the values are stored).
  FDb.FormHeaders_SetDateCreate(OrganizationId(), period, now);
  TSaveResult r;
  r.Status = TSaveResult::Saved;
  return r;
}

bool TInputControl::WriteDataToDB_Common(qint64 headerId) {
  if (FDb.FormData_RemAll(headerId) == -1) return false;
  return SaveFieldValues(FDb, *FModel, headerId, FReportId, true);
}

bool TInputControl::WriteDataToDB_MR(qint64 headerId) {
  if (FDb.FormDataMR_RemAll(headerId) == -1) return false;
  return SaveFieldMRList(FDb, *FModel, headerId, FReportId);
}
