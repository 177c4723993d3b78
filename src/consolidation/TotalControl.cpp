#include "consolidation/TotalControl.h"

#include "report/TotalData.h"
#include "db/DBManager.h"
#include "report/FieldRender.h"
#include "report/ReportStore.h"
#include "report/Template.h"
#include "report/TemplateDb.h"
#include "util/Utils.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

// A database of structure version 1 cannot tell consolidations from the
// institution's own reports: saving would replace them blindly.
const QString kNoMark = QStringLiteral(
    "Свод не сохранен: в базе данных нет отметки сводных отчетов (поле ISSVOD таблицы FORMHEADERS), ее структура не "
    "обновлена.\rОбновите базу данных: «Сервис → Для администратора → Обновление базы данных» (или rdxctl db update).");

const QString kNoBreakdown = QStringLiteral(
    "Для этой ячейки свода невозможно просмотреть \rрасшифровку по учреждениям или данные отсутствуют!");

// A parsed template sheet as it was read, so that a model can be put back to it
// before it shows the figures of another selection (rendering moves group rows
// and the fields below them).
struct TTemplateSnapshot {
  TTemplateInfo Info;
  TGrid Grid, Shadow;
  TFieldVector User, Auto, Const;
  QList<TGrp> Groups;

  void Take(const TReportModel& m, const TGrid& grid, const TGrid& shadow, const TTemplateInfo& info) {
    Info = info;
    Grid = grid;
    Shadow = shadow;
    User = m.Fields.UserFieldList();
    Auto = m.Fields.AutoFieldList();
    Const = m.Fields.ConstFieldList();
    Groups = m.Header.GrpList();
  }
  void Restore(TReportModel& m, TGrid& grid, TGrid& shadow) const {
    grid = Grid;
    shadow = Shadow;
    m.Fields.UserFieldList() = User;
    m.Fields.AutoFieldList() = Auto;
    m.Fields.ConstFieldList() = Const;
    m.Header.GrpList() = Groups;
    m.Records.reset();
  }
};

// The stored columns of a multi-row report; false with the reason.
bool ReadReportCols(TdmDB& db, qint64 reportId, TReportCols* cols, QString* error) {
  const QString select =
      db.Catalog_GetFieldById(QStringLiteral("REPORTS"), reportId, QStringLiteral("SELECTCOLS")).toString();
  const QString groupBy =
      db.Catalog_GetFieldById(QStringLiteral("REPORTS"), reportId, QStringLiteral("GROUPBYCOLS")).toString();
  QString why;
  if (!ParseAttribList(select, &cols->SelectCols, &why) || !ParseAttribList(groupBy, &cols->GroupByCols, &why)) {
    *error = QStringLiteral("Ошибка в описании отчета: ") + why;
    return false;
  }
  if (cols->SelectCols.isEmpty()) {
    *error = QStringLiteral("Ошибка в описании отчета: не заданы хранимые графы (SELECTCOLS)");
    return false;
  }
  return true;
}

// The figures of a selection into a model freshly read (or restored) from its template.
void ShowConsolidated(TReportModel& m, TGrid& grid, TGrid& shadow, const TTotalData& data, qint64 finId, int orgType,
                      bool multiRow, const TFilterFunc& filter) {
  if (!multiRow) {
    for (TField& f : m.Fields.UserFieldList()) {
      f.ValueStr.clear();
      f.ValueInt = 0;
      f.ValueFlt = 0;
    }
    m.Fields.LoadValues(data.Values(finId, orgType));
    ShowUserFields(m, grid);
  } else {
    TFieldMRList& records = m.NewRecords();
    if (filter) records.SetFilterFunc(filter);
    records.LoadValues(data.Records(finId, orgType), finId);
    ShowAllData(m, grid, shadow);
  }
  RecalcStaticAutoFields(m, grid, nullptr);
}

// Replaces the values of a header by those of the model, as its cells show
// them: every input and computed field (a number only when it is not zero), or
// every record. Inside the caller's batch; false when a write failed.
bool StoreShown(TdmDB& db, TReportModel& m, qint64 reportId, qint64 headerId, bool multiRow) {
  if (multiRow) {
    if (db.FormDataMR_RemAll(headerId) == -1) return false;
    return SaveFieldMRList(db, m, headerId, reportId);
  }
  if (db.FormData_RemAll(headerId) == -1) return false;
  return SaveFieldValues(db, m, headerId, reportId, false);
}

// The summed values of a pair stored as they are, for a financing type that
// has no sheet of its own in the template (nothing to recompute them with).
bool StoreRaw(TdmDB& db, const TTotalData& data, const TReportCols& cols, qint64 reportId, qint64 headerId, qint64 finId,
              int orgType, bool multiRow) {
  if (!multiRow) {
    const TDataRows rows = data.Values(finId, orgType);
    const int code = rows.ColumnIndex(QStringLiteral("METACODE")), name = rows.ColumnIndex(QStringLiteral("METANAME")),
              type = rows.ColumnIndex(QStringLiteral("VALTYPE")), vint = rows.ColumnIndex(QStringLiteral("VALUEINT")),
              vflt = rows.ColumnIndex(QStringLiteral("VALUEFLT")), vstr = rows.ColumnIndex(QStringLiteral("VALUESTR"));
    for (int r = 0; r < rows.Rows.size(); ++r) {
      const int t = rows.Value(r, type).toInt();
      const qint64 i = rows.Value(r, vint).toLongLong();
      const double d = rows.Value(r, vflt).toDouble();
      if (t != 0 && i == 0 && d == 0) continue;
      if (db.FormMetaData_Syn(reportId, headerId, rows.Value(r, code).toString(), rows.Value(r, name).toString(), t,
                                 rows.Value(r, vstr).toString(), int(i), d) == -1)
        return false;
    }
    return true;
  }
  const TDataRows rows = data.Records(finId, orgType);
  const int meta = rows.ColumnIndex(QStringLiteral("ID_FORMMETA"));
  for (int r = 0; r < rows.Rows.size(); ++r) {
    QString code, name;
    int valType = 0;
    if (db.FormMeta_GetById(rows.Value(r, meta).toLongLong(), &code, &name, &valType) == -1) return false;
    const TFieldMR record = TFieldMRList::RecordOf(rows, r, finId);
    if (db.FormMetaDataMR_Syn(reportId, headerId, code, name, valType, record, cols.SelectCols) == -1) return false;
  }
  return true;
}

}  // namespace

namespace {

TWorkContext AtPeriod(TWorkContext context, const QDate& period) {
  context.Period = period;
  return context;
}

}  // namespace

// What one opening reads. It replaces the open report only when all of it was read.
struct TTotalControl::TOpening : TReportDraft {};

TTotalControl::TTotalControl(TdmDB& db, TGrid& grid, TGrid& shadowGrid, const TWorkContext& context,
                             qint64 organizationId, const QDate& period)
    : TReportEngine(db, grid, shadowGrid, AtPeriod(context, period),
                    organizationId == -1 ? context.OrganizationId : organizationId) {
  FOrganizationCode = FDb.Organizations_GetCodeById(OrganizationId()).trimmed();
  FDoc.StartWith(0, 0);
  if (!FOrganizationCode.isEmpty()) {
    FBelow = FDb.Organizations_CountBelow(SubordinatePrefix(FOrganizationCode), OrganizationId());
    if (FBelow < 0) FBelowError = FDb.GetLastError();
  }
  RefreshReports();
}

TTotalControl::~TTotalControl() = default;

QString TTotalControl::GetWindowCaption(bool noToggle) { return FDoc.Caption(QStringLiteral("Свод"), noToggle); }

bool TTotalControl::CanConsolidate() const {
  if (FOrganizationCode.isEmpty()) {
    FLastError = QStringLiteral("Учреждение для свода не найдено!");
    return false;
  }
  if (FBelow < 0) {
    FLastError = QStringLiteral("Не удалось узнать, есть ли у учреждения подведомственные: ") + FBelowError;
    return false;
  }
  // Nothing below it in the catalog: no institution's code starts with its used segments.
  if (SubordinatePrefix(FOrganizationCode).isEmpty() || FBelow == 0) {
    FLastError = QStringLiteral("Учреждение «%1» (код %2) — учреждение нижнего уровня: у него нет подведомственных "
                                "учреждений, и свод для него не составляется.")
                     .arg(Organization(), FOrganizationCode);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Opening

bool TTotalControl::SelectReport() {
  TOpening o;
  Aim(o, SheetIndex(), OrgType());
  return Open(o);
}

bool TTotalControl::SelectSheet(int index, int orgType) {
  TOpening o;
  Aim(o, std::max(index, 0), orgType);
  return Open(o);
}

bool TTotalControl::SelectFinancing(qint64 finId, int orgType) {
  if (!SelectSheet(SheetIndex(), orgType)) return false;
  const QString code = finId == 0 ? QString() : FDb.Catalog_GetCodeById(QStringLiteral("FIN"), finId);
  int index = -1;
  if (finId == 0) {
    index = FFinSheets.size() > 1 ? int(FFinSheets.size()) : 0;
  } else {
    for (int s = 0; s < FFinSheets.size(); ++s)
      if (FFinSheets[s].section(QLatin1Char(';'), 0, 0).trimmed() == code) index = s;
  }
  if (index < 0) {
    QStringList codes;
    for (const QString& sheet : FFinSheets) codes << sheet.section(QLatin1Char(';'), 0, 0).trimmed();
    FLastError = QStringLiteral("В отчете «%1» нет вида финансового обеспечения %2; есть: %3")
                     .arg(FDoc.ReportList().List().value(ReportIndex()).CatElCode,
                          code.isEmpty() ? QString::number(finId) : code, codes.join(QStringLiteral(", ")));
    return false;
  }
  return index == SheetIndex() ? true : SelectSheet(index, orgType);
}

bool TTotalControl::Open(TOpening& o) {
  const auto fail = [this](const QString& error) {
    FLastError = error;
    FDoc.Forget();
    return false;
  };
  if (!CanConsolidate()) return fail(FLastError);
  QString error;
  if (!FDoc.BeginOpening(o.ReportIndex, o.SheetIndex, &o, &error, QStringLiteral("Обновите справочники или шаблоны.")))
    return fail(error);
  TReportModel& m = *o.Model;
  // Directives of data entry only: a consolidation is never edited.
  m.Header.SetNumbersPositive(false);
  for (TGrp& g : m.Header.GrpList()) g.RowsUnique = false;

  TTotalData data(FDb, OrganizationId(), FOrganizationCode, o.ReportId, Period());
  if (o.MultiRow && !ReadReportCols(FDb, o.ReportId, &m.Cols, &error)) return fail(error);
  if (!data.ReadHeaders() || !(o.MultiRow ? data.ReadRecords(m.Cols) : data.ReadValues())) return fail(data.GetLastError());

  // The financing type shown. A template of one sheet serves every type: the
  // choices are the types with figures below (its own type when there are none).
  const bool single = o.Info.SheetNames.isEmpty();
  QStringList finSheets = o.Info.SheetNames;
  QString finCode = o.Info.FinCode;
  qint64 finId = o.Info.FinId;
  int sheetIndex = o.Info.SheetIndex;
  if (!o.Info.SheetNames.isEmpty() && o.SheetIndex >= o.Info.SheetNames.size()) sheetIndex = o.SheetIndex;
  if (single) {
    QList<QPair<int, QString>> codes;  // numeric order of the codes
    for (const QPair<qint64, int>& pair : data.Pairs()) {
      const QString code = FDb.CatalogCodeCached(QStringLiteral("FIN"), pair.first);
      if (!code.isEmpty() && std::none_of(codes.cbegin(), codes.cend(), [&](const auto& c) { return c.second == code; }))
        codes.append({code.toInt(), code});
    }
    std::sort(codes.begin(), codes.end());
    finSheets.clear();
    for (const auto& c : codes) finSheets << c.second;
    if (finSheets.isEmpty()) finSheets << o.Info.FinCode;
    if (o.SheetIndex < finSheets.size()) {
      sheetIndex = o.SheetIndex;
      finCode = finSheets[sheetIndex];
    } else if (finSheets.size() > 1) {
      sheetIndex = int(finSheets.size());  // every financing type
      finCode = QStringLiteral("0");
    } else {
      sheetIndex = 0;
      finCode = finSheets[0];
    }
    finId = finCode == QLatin1String("0") ? 0 : FDb.Catalog_GetIdByCode(QStringLiteral("FIN"), finCode);
    if (finId < 0) finId = 0;
  }

  FDoc.ReadConst(o, finId, finCode, o.OrgType);

  const TRepHeader* header = &m.Header;
  TFilterFunc filter = [this, header](const TFieldMR& r) { return header->Filter() != 1 || FDoc.AccountVisible(r); };
  ShowConsolidated(m, o.Grid, o.Shadow, data, finId, o.OrgType, o.MultiRow, filter);
  QList<TExcludedReport> excluded;
  if (!data.CompareExcluded(finId, o.OrgType, o.MultiRow ? &m.Cols : nullptr, &excluded)) return fail(data.GetLastError());

  // Everything is read: the new report replaces the open one.
  TOpenReport open = o.Opened();
  // An index past the last sheet is "every financing type" and stays so.
  open.SheetIndex = sheetIndex;
  open.FinCode = finCode;
  open.FinId = finId;
  FFinSheets = finSheets;
  FSingleSheet = single;
  FExcluded = data.Excluded();
  FExcludedReports = excluded;
  FDoc.Commit(std::move(o), open);
  FLastError.clear();
  return true;
}

QString TTotalControl::DifferenceNotice() const {
  QStringList parts;
  for (const TExcludedReport& r : FExcludedReports)
    if (!r.Differences.isEmpty())
      parts << QStringLiteral("%1 отчета %2 %3 от суммы подведомственных")
                   .arg(TUtils::CountText(r.Differences.size(), QStringLiteral("показатель"), QStringLiteral("показателя"),
                                          QStringLiteral("показателей")),
                        r.Header.OrgName.isEmpty() ? r.Header.OrgCode : r.Header.OrgName,
                        r.Differences.size() % 10 == 1 && r.Differences.size() % 100 != 11 ? QStringLiteral("отличается")
                                                                                          : QStringLiteral("отличаются"));
  return parts.join(QStringLiteral("; "));
}

void TTotalControl::RecalcAutoFields() {
  QStringList circular;
  const QString circle = FDoc.RecalcAutoFields(&circular);
  if (!circle.isEmpty()) FLastError = circle;
}

// ---------------------------------------------------------------------------
// Account filter

void TTotalControl::SetAccountFilter(int index, const QString& text) {
  index = std::max(index, 0);
  FDoc.SetAccount(index, index == 0 ? QString() : text);
  TReportModel& m = FDoc.Model();
  if (m.Records && !m.Header.GrpList().isEmpty()) DrawGroup(m, 0, FDoc.Grid(), FDoc.ShadowGrid(), -1);
}

// ---------------------------------------------------------------------------
// Explaining a cell

std::optional<TFieldMR> TTotalControl::RecordAt(int row) const {
  const TReportModel& m = FDoc.Model();
  if (!m.Records) return std::nullopt;
  const int g = m.Header.GetGrpByRow(row);
  const int index = g < 0 ? -1 : m.Records->GetIndexByRow(g, row);
  if (index < 0) return std::nullopt;
  return m.Records->FieldMRList()[index];
}

bool TTotalControl::CellBreakdown(int row, int col, bool sortByLic, TDataRows* rows, TDataRows* excluded) {
  *rows = TDataRows();
  if (excluded) *excluded = TDataRows();
  if (!ReportOpened()) {
    FLastError = kNoBreakdown;
    return false;
  }
  TReportModel& m = FDoc.Model();
  // A merged area is explained by its top-left cell.
  if (const TMerge* area = FDoc.Grid().MergeAt(row, col)) {
    row = area->Row1;
    col = area->Col1;
  }
  TField field;
  int g = -1;
  if (!m.Header.GrpList().isEmpty() && m.Records) {
    g = m.Header.GetGrpByRow(row);
    if (g >= 0) {
      field = m.Records->GetUserFieldByGrpCellCoord(g, col, row);
      if (field.Col < 0) field = m.Records->GetAutoFieldByGrpCellCoord(g, col, row);
    } else {
      field = m.Fields.GetUserFieldByCellCoord(col, row);
      if (field.Col < 0) field = m.Fields.GetAutoFieldByCellCoord(col, row);
    }
  } else {
    field = m.Fields.GetUserFieldByCellCoord(col, row);
    if (field.Col < 0) field = m.Fields.GetAutoFieldByCellCoord(col, row);
  }
  if (field.Col < 0 || (field.ValType == TValTypeEnum::STR && field.Attrib != FLD_SCH && field.Attrib != FLD_ACCD)) {
    FLastError = kNoBreakdown;
    return false;
  }
  const QString prefix = SubordinatePrefix(FOrganizationCode);
  bool ok = false;
  TDataRows cellValues;  // the cell in the reports left out
  if (MultiRow()) {
    TFieldMR record;
    if (g >= 0) {
      const int index = m.Records->GetIndexByRow(g, row);
      if (index >= 0) record = m.Records->FieldMRList()[index];
    } else {
      record[FLD_NUMGROUP] = double(m.Header.StaticGrp());
    }
    QString code = field.Code.section(QLatin1Char('='), 1);
    if (field.Attrib == FLD_STANDARD && !code.isEmpty() && g >= 0) {
      // A formula over the group's input fields reads their record columns.
      const TGrp& grp = m.Header.GrpList()[g];
      QStringList words = code.split(QRegularExpression(QStringLiteral("(?=[^A-Za-z0-9_])|(?<=[^A-Za-z0-9_])")));
      for (QString& w : words) {
        if (!w.contains(QLatin1String("UF"))) continue;
        for (const TField& u : grp.UserFieldList)
          if (u.Name == w && !QString(FieldMRDescTable[size_t(u.Attrib)].FldName).isEmpty()) {
            w = QString(FieldMRDescTable[size_t(u.Attrib)].FldName);
            break;
          }
      }
      code = words.join(QString());
    } else {
      code = field.Code;
    }
    // Rows of a static record have no key but their group.
    const TFieldAttribEnumArray key = g >= 0 ? m.Cols.GroupByCols : TFieldAttribEnumArray{FLD_NUMGROUP};
    ok = FDb.TotalDataMR_Breakdown(OrganizationId(), ReportId(), Period(), prefix, FExcluded, FinId(), OrgType(), key,
                                     field.Attrib, code, field.ValType, record, sortByLic, rows);
    if (ok && excluded && !FExcludedReports.isEmpty())
      ok = FDb.TotalDataMR_Breakdown(OrganizationId(), ReportId(), Period(), prefix, FExcluded, FinId(), OrgType(), key,
                                       field.Attrib, code, field.ValType, record, sortByLic, &cellValues, true);
  } else {
    const QString code = field.Code.section(QLatin1Char('='), 0, 0);
    ok = FDb.TotalData_Breakdown(OrganizationId(), ReportId(), Period(), prefix, FExcluded, FinId(), OrgType(), code,
                                   int(field.ValType), sortByLic, rows);
    if (ok && excluded && !FExcludedReports.isEmpty())
      ok = FDb.TotalData_Breakdown(OrganizationId(), ReportId(), Period(), prefix, FExcluded, FinId(), OrgType(), code,
                                     int(field.ValType), sortByLic, &cellValues, true);
  }
  if (!ok) {
    FLastError = QStringLiteral("Не удалось прочитать расшифровку: ") + FDb.GetLastError();
    return false;
  }
  if (excluded) {
    // Every report left out of the selection, with its value of the cell when it has one.
    excluded->Columns = {QStringLiteral("ID_FIN"),     QStringLiteral("ORGTYPE"), QStringLiteral("ORGCODE"),
                         QStringLiteral("ORGSCH"),     QStringLiteral("ORGNAME"), QStringLiteral("VALUE1"),
                         QStringLiteral("ORGTYPESTR"), QStringLiteral("ID_FORMHEADER"), QStringLiteral("REASON"),
                         QStringLiteral("DIFFERENCES")};
    const int head = cellValues.ColumnIndex(QStringLiteral("ID_FORMHEADER")),
              value = cellValues.ColumnIndex(QStringLiteral("VALUE1"));
    QList<TExcludedReport> list = FExcludedReports;
    std::sort(list.begin(), list.end(), [sortByLic](const TExcludedReport& a, const TExcludedReport& b) {
      const QString ka = sortByLic ? a.Header.OrgSch : a.Header.OrgCode, kb = sortByLic ? b.Header.OrgSch : b.Header.OrgCode;
      return ka != kb ? ka < kb : a.Header.OrgType < b.Header.OrgType;
    });
    for (const TExcludedReport& r : list) {
      QVariant v;
      for (int i = 0; i < cellValues.Rows.size(); ++i)
        if (cellValues.Value(i, head).toLongLong() == r.Header.Id) v = cellValues.Value(i, value);
      excluded->Rows.append({r.Header.FinId, r.Header.OrgType, r.Header.OrgCode, r.Header.OrgSch, r.Header.OrgName, v,
                             r.Header.OrgType == 0 ? QStringLiteral("-") : OrgTypeName(r.Header.OrgType), r.Header.Id,
                             ExclusionText(r.Reason), int(r.Differences.size())});
    }
  }
  if (rows->Rows.isEmpty() && (!excluded || excluded->Rows.isEmpty())) {
    FLastError = kNoBreakdown;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Storing

namespace {

// The institution's own headers of a report and period, and what a save of
// its consolidation does to them.
struct TOwnPlan {
  QList<qint64> Replaced;    // headers the save removes: the consolidations, and the own ones with replaceOwn
  QList<qint64> Own;         // reports of its own where the consolidation stores
  QStringList OwnPairs;
  bool AcceptedHit = false;  // an accepted header among those the save would remove
  QStringList AcceptedPairs;
};

QString PairText(TdmDB& db, qint64 finId, int orgType) {
  return QStringLiteral("КФО %1, %2")
      .arg(db.CatalogCodeCached(QStringLiteral("FIN"), finId),
           orgType == 0 ? QStringLiteral("все типы") : OrgTypeName(orgType).toLower());
}

// `stored`: the pairs the consolidation stores (those of the reports that
// count below); with `replaceOwn` the own reports there are removed too.
bool PlanOwn(TdmDB& db, qint64 organizationId, qint64 reportId, const QDate& period, bool withMark,
             const QList<QPair<qint64, int>>& stored, bool replaceOwn, TOwnPlan* plan, QString* error) {
  *plan = TOwnPlan();
  TDataRows own;
  if (!db.TotalOwnHeaders_Get(organizationId, reportId, period, &own, withMark)) {
    *error = QStringLiteral("Не удалось прочитать отчеты учреждения: ") + db.GetLastError();
    return false;
  }
  const int id = own.ColumnIndex(QStringLiteral("ID")), fin = own.ColumnIndex(QStringLiteral("ID_FIN")),
            type = own.ColumnIndex(QStringLiteral("ORGTYPE")), mark = own.ColumnIndex(QStringLiteral("ISSVOD")),
            accept = own.ColumnIndex(QStringLiteral("DATEACCEPT"));
  for (const QVariantList& r : own.Rows) {
    const qint64 h = r.value(id).toLongLong(), f = r.value(fin).toLongLong();
    const int t = r.value(type).toInt();
    const bool marked = r.value(mark).toInt() != 0;
    const bool accepted = r.value(accept).isValid() && !r.value(accept).isNull();
    const bool ownThere = !marked && stored.contains(QPair<qint64, int>(f, t));
    if (ownThere) {
      plan->Own << h;
      plan->OwnPairs << PairText(db, f, t);
    }
    if (marked || (ownThere && replaceOwn)) {
      plan->Replaced << h;
      if (accepted) {
        plan->AcceptedHit = true;
        plan->AcceptedPairs << PairText(db, f, t);
      }
    }
  }
  return true;
}

}  // namespace

bool TTotalControl::CanMark() {
  const int mark = FDb.FormHeaders_HasMark();
  if (mark == 1) return true;
  FLastError = mark < 0 ? QStringLiteral("Свод не сохранен: ") + FDb.GetLastError() : kNoMark;
  return false;
}

int TTotalControl::SelectionOwnState() {
  if (!ReportOpened()) return 0;
  const int mark = FDb.FormHeaders_HasMark();
  TDataRows own;
  if (mark < 0 || !FDb.TotalOwnHeaders_Get(OrganizationId(), ReportId(), Period(), &own, mark == 1)) {
    FLastError = QStringLiteral("Не удалось прочитать отчеты учреждения: ") + FDb.GetLastError();
    return -1;
  }
  for (int r = 0; r < own.Rows.size(); ++r) {
    if (own.Value(r, own.ColumnIndex(QStringLiteral("ID_FIN"))).toLongLong() != FinId() ||
        own.Value(r, own.ColumnIndex(QStringLiteral("ORGTYPE"))).toInt() != OrgType())
      continue;
    const QVariant accepted = own.Value(r, own.ColumnIndex(QStringLiteral("DATEACCEPT")));
    if (accepted.isValid() && !accepted.isNull()) return 2;
    return own.Value(r, own.ColumnIndex(QStringLiteral("ISSVOD"))).toInt() != 0 ? 0 : 1;
  }
  return 0;
}

bool TTotalControl::WriteDataToDB(bool replaceOwn) {
  if (!CanConsolidate()) return false;
  if (!ReportOpened() || FDoc.ReportList().GetItemIndexById(ReportId()) < 0) {
    FLastError = QStringLiteral("Отчет не открыт!");
    return false;
  }
  if (FinId() == 0 || OrgType() == 0) {
    FLastError = QStringLiteral("Невозможно сохранение текущего отчета\rв режиме \"по всем\"!");
    return false;
  }
  if (!CanMark()) return false;
  const TCatalogEntity& report = FDoc.ReportList().List()[FDoc.ReportList().GetItemIndexById(ReportId())];
  const int state = SelectionOwnState();
  if (state < 0) return false;
  if (state == 2) {
    FLastError = QStringLiteral("Отчет «%1» учреждения (%2) принят: свод его не заменяет.")
                     .arg(report.CatElCode, PairText(FDb, FinId(), OrgType()));
    return false;
  }
  if (state == 1 && !replaceOwn) {
    FLastError = QStringLiteral("У учреждения есть собственный отчет «%1» (%2), составленный не сводом: свод его не "
                                "заменяет без согласия.")
                     .arg(report.CatElCode, PairText(FDb, FinId(), OrgType()));
    return false;
  }
  const QDateTime now = QDateTime::currentDateTime();
  if (!FDb.BeginBatch()) {
    FLastError = FDb.GetLastError();
    return false;
  }
  // The stored report goes whole (its dates too): the consolidation is a new report.
  bool ok = true;
  const qint64 old = FDb.FormHeaders_Get(OrganizationId(), ReportId(), Period(), FinId(), OrgType());
  if (old > 0) ok = FDb.FormHeaders_Rem(old) != -1;
  const qint64 header = ok ? FDb.FormHeaders_Syn(OrganizationId(), ReportId(), Period(), FinId(), OrgType()) : -1;
  ok = ok && header > 0 && FDb.FormHeaders_SetRekv(header, Rekv());
  if (ok) ok = StoreShown(FDb, FDoc.Model(), ReportId(), header, MultiRow());
  if (ok) ok = FDb.FormHeaders_SetDates(header, now, QDateTime(), QDateTime()) != -1;
  if (ok) ok = FDb.FormHeaders_SetConsolidated(header);
  const QString error = FDb.GetLastError();
  if (!FDb.EndBatch(ok)) {
    FLastError = FDb.GetLastError().isEmpty() ? error : FDb.GetLastError();
    return false;
  }
  return true;
}

bool TTotalControl::SaveAll(bool replaceOwn) {
  QList<int> all;
  for (int i = 0; i < FDoc.ReportList().List().size(); ++i) all << i;
  return SaveReports(all, replaceOwn);
}

bool TTotalControl::OwnReports(const QList<int>& indexes, QList<TOwnReport>* out) {
  out->clear();
  if (!CanConsolidate()) return false;
  const int mark = FDb.FormHeaders_HasMark();
  if (mark < 0) {
    FLastError = FDb.GetLastError();
    return false;
  }
  for (int i : indexes) {
    if (i < 0 || i >= FDoc.ReportList().List().size()) continue;
    const TCatalogEntity& report = FDoc.ReportList().List()[i];
    TTotalData data(FDb, OrganizationId(), FOrganizationCode, report.Id, Period());
    if (!data.ReadHeaders()) {
      FLastError = data.GetLastError();
      return false;
    }
    TOwnPlan plan;
    if (!PlanOwn(FDb, OrganizationId(), report.Id, Period(), mark == 1, data.CountedPairs(), true, &plan, &FLastError))
      return false;
    if (plan.Own.isEmpty() && !plan.AcceptedHit) continue;
    TOwnReport r;
    r.Index = i;
    r.Code = report.CatElCode;
    r.Name = report.CatElName;
    r.Accepted = plan.AcceptedHit;
    r.Pairs = plan.AcceptedHit ? plan.AcceptedPairs : plan.OwnPairs;
    out->append(r);
  }
  return true;
}

bool TTotalControl::SaveReports(const QList<int>& indexes, bool replaceOwn) {
  FSkipped.clear();
  if (!CanConsolidate() || !CanMark()) return false;
  FLastError.clear();
  QStringList errors;
  TUtils::Progress(0, QStringLiteral("Начато сохранение"), QStringLiteral("Сохранение свода"));
  const int n = int(indexes.size());
  for (int k = 0; k < n; ++k) {
    TUtils::Progress(int(std::lround(k * 100.0 / std::max(n, 1))), QStringLiteral("Выполняется сохранение"));
    const int i = indexes[k];
    if (i < 0 || i >= FDoc.ReportList().List().size()) continue;
    const TCatalogEntity report = FDoc.ReportList().List()[i];
    QString error, skipped;
    if (!SaveReport(report, replaceOwn, &error, &skipped)) errors << report.CatElCode + QStringLiteral(": ") + error;
    else if (!skipped.isEmpty()) FSkipped.append({report.CatElCode, report.CatElName, skipped});
  }
  TUtils::Progress(-1);
  if (!errors.isEmpty()) {
    FLastError = errors.join(QLatin1Char('\r'));
    return false;
  }
  return true;
}

bool TTotalControl::SaveReport(const TCatalogEntity& report, bool replaceOwn, QString* error, QString* skipped) {
  const bool multiRow = report.CatElType == 1;
  TReportCols cols;
  if (multiRow && !ReadReportCols(FDb, report.Id, &cols, error)) return false;
  TTotalData data(FDb, OrganizationId(), FOrganizationCode, report.Id, Period());
  if (!data.ReadHeaders() || !(multiRow ? data.ReadRecords(cols) : data.ReadValues())) {
    *error = data.GetLastError();
    return false;
  }
  const QList<QPair<qint64, int>> pairs = data.Pairs();
  TOwnPlan plan;
  if (!PlanOwn(FDb, OrganizationId(), report.Id, Period(), data.HasMark(), data.CountedPairs(), replaceOwn, &plan, error))
    return false;
  if (!plan.Own.isEmpty() && !replaceOwn) {
    *skipped = QStringLiteral("у учреждения есть собственный отчет (%1), составленный не сводом; он оставлен")
                   .arg(plan.OwnPairs.join(QStringLiteral("; ")));
    return true;
  }
  if (plan.AcceptedHit) {
    *skipped = QStringLiteral("отчет учреждения принят (%1); свод его не заменяет")
                   .arg(plan.AcceptedPairs.join(QStringLiteral("; ")));
    return true;
  }

  // The template's sheets: which financing type each one shows. A "-1"
  // template has one sheet for every financing type.
  const QString floatFormat = FDoc.FloatFormat();
  const QString path = TemplatePath(FDb, report.Id, Period(), Context().TemplatesDir);
  struct TSheetModel {
    std::unique_ptr<TReportModel> Model = std::make_unique<TReportModel>();
    TTemplateSnapshot Snapshot;
    TGrid Grid, Shadow;
  };
  QHash<int, std::shared_ptr<TSheetModel>> sheets;  // parsed once per sheet
  QStringList sheetNames;
  bool singleSheet = false;
  const auto sheetOf = [&](qint64 finId, QString* why) -> std::shared_ptr<TSheetModel> {
    int index = -1;
    if (!singleSheet) {
      const QString code = FDb.Catalog_GetCodeById(QStringLiteral("FIN"), finId);
      for (int s = 0; s < sheetNames.size(); ++s)
        if (sheetNames[s].section(QLatin1Char(';'), 0, 0).trimmed() == code) index = s;
      if (index < 0) return nullptr;
    } else {
      index = 0;
    }
    if (sheets.contains(index)) return sheets[index];
    auto s = std::make_shared<TSheetModel>();
    TReportModel& m = *s->Model;
    m.Year = Context().Year();
    m.Db = &FDb;
    m.FloatFormat = floatFormat;
    m.Cols = cols;
    TTemplateLoader loader = FDoc.Loader();
    if (!loader.Load(path, index, s->Grid, s->Shadow, m.Fields, m.Header)) {
      *why = loader.GetLastError();
      return nullptr;
    }
    m.Header.SetNumbersPositive(false);
    for (TGrp& g : m.Header.GrpList()) g.RowsUnique = false;
    s->Snapshot.Take(m, s->Grid, s->Shadow, loader.Info());
    sheets.insert(index, s);
    return s;
  };
  if (!pairs.isEmpty()) {
    if (path.isEmpty()) {
      *error = QStringLiteral("Файл с шаблоном не найден!");
      return false;
    }
    TTemplateLoader probe = FDoc.Loader();
    TReportModel scratch;
    TGrid g, s;
    if (!probe.Load(path, 0, g, s, scratch.Fields, scratch.Header)) {
      *error = probe.GetLastError();
      return false;
    }
    sheetNames = probe.Info().SheetNames;
    singleSheet = sheetNames.isEmpty();
  }

  TRekvArray rekv;
  FDb.OrgRekv_GetRekv(OrganizationId(), rekv);
  const QDateTime now = QDateTime::currentDateTime();
  // One transaction per report: the previous consolidation goes only when the new one is stored.
  if (!FDb.BeginBatch()) {
    *error = FDb.GetLastError();
    return false;
  }
  bool ok = true;
  for (qint64 h : plan.Replaced)
    if (ok) ok = FDb.FormHeaders_Rem(h) != -1;
  for (const auto& [finId, orgType] : pairs) {
    if (!ok) break;
    QString why;
    std::shared_ptr<TSheetModel> sheet = sheetOf(finId, &why);
    if (!sheet && !why.isEmpty()) {
      *error = why;
      ok = false;
      break;
    }
    const qint64 header = FDb.FormHeaders_Syn(OrganizationId(), report.Id, Period(), finId, orgType);
    ok = header > 0 && FDb.FormHeaders_SetDates(header, now, QDateTime(), QDateTime()) != -1 &&
         FDb.FormHeaders_SetConsolidated(header) && FDb.FormHeaders_SetRekv(header, rekv);
    if (!ok) break;
    if (!sheet) {
      ok = StoreRaw(FDb, data, cols, report.Id, header, finId, orgType, multiRow);
      continue;
    }
    TReportModel& m = *sheet->Model;
    TGrid grid, shadow;
    sheet->Snapshot.Restore(m, grid, shadow);
    ShowConsolidated(m, grid, shadow, data, finId, orgType, multiRow, TFilterFunc());
    ok = StoreShown(FDb, m, report.Id, header, multiRow);
  }
  const QString dbError = FDb.GetLastError();
  if (!FDb.EndBatch(ok)) {
    if (error->isEmpty()) *error = FDb.GetLastError().isEmpty() ? dbError : FDb.GetLastError();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Institution types

QList<int> OfferedOrgTypes(int orgType, int subType) {
  switch (orgType) {
    case 0:
      switch (subType) {
        case 0: return {1, 2, 3};
        case 1: return {1};
        case 2: return {2, 3};
        case 3: return {2};
        default: return {};
      }
    case 1: return subType == 0 || subType == 1 ? QList<int>{1} : QList<int>{};
    case 2: return subType == 0 || subType == 2 ? QList<int>{2} : QList<int>{};
    case 3: return subType == 0 || subType == 2 ? QList<int>{3} : QList<int>{};
    default: return {};
  }
}
