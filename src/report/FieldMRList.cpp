// TFieldMRList: loading, padding, order, totals, row geometry and the sums of
// the multi-row records.

#include "report/FieldEntity.h"

#include "util/Utils.h"

#include <QSet>

#include <algorithm>

namespace {

int NumTotal(const TFieldMR& fieldMR) { return int(FieldValueToInt64(fieldMR[CACHE_NUMTOTAL])); }
bool IsTotalRow(const TFieldMR& fieldMR) { return NumTotal(fieldMR) != 0; }
QString SortKey(const TFieldMR& fieldMR) { return fieldMR[CACHE_SORTKEY].toString(); }

int CompareKeys(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive); }

// Pads to `width` with `ch`; never cuts.
QString PadTo(const QString& s, int width, QChar ch) {
  return s.size() >= width ? s : s + QString(width - s.size(), ch);
}

bool NoKosgu(const QVariant& v) { return VarIsEmptyOrZero(v, true); }

double Ostz(const TFieldMR& r) {
  return FieldValueToDouble(r[FLD_SUM3]) + FieldValueToDouble(r[FLD_SUM8]) - FieldValueToDouble(r[FLD_SUM10]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Groups of records

bool TFieldMRList::IsStatic(const TFieldMR& fieldMR) const {
  return FRepHeaderLink && FieldValueToInt64(fieldMR[FLD_NUMGROUP]) == FRepHeaderLink->StaticGrp();
}

int TFieldMRList::GroupOf(const TFieldMR& fieldMR) const {
  if (!FRepHeaderLink || IsStatic(fieldMR)) return -1;
  const qint64 n = FieldValueToInt64(fieldMR[FLD_NUMGROUP]);
  return n >= 1 && n <= FRepHeaderLink->GrpList().size() ? int(n - 1) : -1;
}

int TFieldMRList::FirstIndexOfGroup(int nGrp) const {
  for (int i = 0; i < FFieldMRList.size(); ++i)
    if (GroupOf(FFieldMRList[i]) == nGrp) return i;
  return -1;
}

void TFieldMRList::BuildKeys(TFieldMR& fieldMR) const {
  const int g = GroupOf(fieldMR);
  if (g < 0) {
    fieldMR[CACHE_SORTKEY] = BuildKey(fieldMR, {FLD_NUMGROUP}, {});
    fieldMR[CACHE_TOTALKEY] = QVariant();
    return;
  }
  const TGrp& grp = FRepHeaderLink->GrpList()[g];
  fieldMR[CACHE_SORTKEY] = BuildKey(fieldMR, grp.SortCols, grp.SortColsFunc);
  QStringList keys;
  for (const TTotal& t : grp.Totals) keys.append(BuildKey(fieldMR, t.Cols, t.ColsFunc));
  fieldMR[CACHE_TOTALKEY] = keys;
}

bool TFieldMRList::EvalFilter(const TFieldMR& fieldMR) const { return !FFilterFunc || FFilterFunc(fieldMR); }

// ---------------------------------------------------------------------------
// Loading

void TFieldMRList::ResetCounts() {
  if (FRepHeaderLink)
    for (TGrp& g : FRepHeaderLink->GrpList()) g.Count = 0;
}

void TFieldMRList::Skip(const QString& reason) {
  ++FSkippedCount;
  FLastError = reason;
}

TFieldMRList::TColumnMap TFieldMRList::MapColumns(const TDataRows& rows) {
  TColumnMap columns;
  for (int a = 0; a < kFieldAttribCount; ++a) {
    const QString name = LoadColumnName(TFieldAttribEnum(a));
    columns[size_t(a)] = name.isEmpty() ? -1 : rows.ColumnIndex(name);
  }
  return columns;
}

TFieldMR TFieldMRList::BuildRecord(const TDataRows& rows, const TColumnMap& columns, int row, qint64 finId) {
  TFieldMR fieldMR;
  for (int a = 0; a < kFieldAttribCount; ++a) {
    if (columns[size_t(a)] < 0) continue;
    const QVariant raw = rows.Value(row, columns[size_t(a)]);
    const quint16 kind = FieldMRDescTable[size_t(a)].FldType;
    // An amount never entered is stored as NULL and reads back empty, so that a
    // reopened report shows its blank cells blank.
    if (kind == kKindDouble && raw.isNull()) continue;
    fieldMR[a] = ReadFieldValue(raw, kind);
  }
  if (columns[FLD_FIN] < 0) fieldMR[FLD_FIN] = QVariant(finId);
  return fieldMR;
}

TFieldMR TFieldMRList::RecordOf(const TDataRows& rows, int row, qint64 finId) {
  return BuildRecord(rows, MapColumns(rows), row, finId);
}

bool TFieldMRList::AcceptGroup(TFieldMR& fieldMR) {
  if (IsStatic(fieldMR)) {
    BuildKeys(fieldMR);
    return true;
  }
  const int g = GroupOf(fieldMR);
  if (g < 0) {
    Skip(QStringLiteral("Пропущена строка с номером группы %1: в шаблоне отчета нет такой группы")
             .arg(FieldValueToInt64(fieldMR[FLD_NUMGROUP])));
    return false;
  }
  BuildKeys(fieldMR);
  ++FRepHeaderLink->GrpList()[g].Count;
  return true;
}

TFieldMR TFieldMRList::BlankRecord(int nGrp, qint64 finId) const {
  TFieldMR r;
  r[FLD_NUMGROUP] = MakeFieldValue(FLD_NUMGROUP, nGrp + 1);
  r[FLD_FIN] = QVariant(finId);
  return r;
}

bool TFieldMRList::AppendBlank(int nGrp, qint64 finId, qint64 accId) {
  TGrp* grp = FRepHeaderLink ? FRepHeaderLink->Grp(nGrp) : nullptr;
  if (!grp) return false;
  TFieldMR r = BlankRecord(nGrp, finId);
  if (accId > 0) r[FLD_ACCD] = QVariant(accId);
  BuildKeys(r);
  r[FLD_NUMSTR] = MakeFieldValue(FLD_NUMSTR, FFieldMRList.size() + 1);
  r.RowId = NewRowId();
  FFieldMRList.append(std::move(r));
  ++grp->Count;
  return true;
}

bool TFieldMRList::LoadValues(const TDataRows& rows, qint64 finId) {
  FFieldMRList.clear();
  ClearLastError();
  if (!FRepHeaderLink) {
    FLastError = QStringLiteral("Список строк отчета не связан с заголовком отчета");
    return false;
  }
  ResetCounts();
  const TColumnMap columns = MapColumns(rows);
  for (int r = 0; r < rows.Rows.size(); ++r) {
    TFieldMR rec = BuildRecord(rows, columns, r, finId);
    if (!AcceptGroup(rec)) continue;
    rec[FLD_NUMSTR] = MakeFieldValue(FLD_NUMSTR, FFieldMRList.size() + 1);
    rec.RowId = NewRowId();
    FFieldMRList.append(std::move(rec));
  }

  // Form 177 lists every budget line of the ITSTR catalog, filled or not.
  if (FRepHeaderLink->ReportSubCode() == QLatin1String("177")) {
    const QList<TCatalogElement> elements =
        FieldCatalogs() ? FieldCatalogs()->Elements(QStringLiteral("ITSTR")) : QList<TCatalogElement>();
    QSet<qint64> present;
    for (const TFieldMR& rec : FFieldMRList) present.insert(FieldValueToInt64(rec[FLD_ITSTR]));
    for (const TCatalogElement& e : elements) {
      if (present.contains(e.Id)) continue;
      bool ok = false;
      const int n = e.Code.left(2).toInt(&ok);
      TFieldMR rec = BlankRecord((ok ? n : 0) - 1, finId);
      if (GroupOf(rec) < 0) {
        Skip(QStringLiteral("Пропущена строка справочника ITSTR с кодом %1: в шаблоне отчета нет группы %2")
                 .arg(e.Code)
                 .arg(ok ? n : 0));
        continue;
      }
      rec[FLD_ITSTR] = QVariant(e.Id);
      BuildKeys(rec);
      rec[FLD_NUMSTR] = MakeFieldValue(FLD_NUMSTR, 0);
      rec.RowId = NewRowId();
      FFieldMRList.append(std::move(rec));
      ++FRepHeaderLink->GrpList()[n - 1].Count;
    }
  }

  PadGroups(finId);
  Sort();
  CalcTotals(-1);
  return true;
}

bool TFieldMRList::LoadValuesFilter(const TDataRows& rows, qint64 finId, int numGroup, int substNumGroup) {
  FFieldMRList.clear();
  ClearLastError();
  if (!FRepHeaderLink) {
    FLastError = QStringLiteral("Список строк отчета не связан с заголовком отчета");
    return false;
  }
  ResetCounts();
  const TColumnMap columns = MapColumns(rows);
  for (int r = 0; r < rows.Rows.size(); ++r) {
    TFieldMR rec = BuildRecord(rows, columns, r, finId);
    if (numGroup != 0 && FieldValueToInt64(rec[FLD_NUMGROUP]) != numGroup) continue;
    if (!EvalFilter(rec)) continue;
    if (substNumGroup != 0) rec[FLD_NUMGROUP] = MakeFieldValue(FLD_NUMGROUP, substNumGroup);
    if (!AcceptGroup(rec)) continue;
    rec[FLD_NUMSTR] = MakeFieldValue(FLD_NUMSTR, FFieldMRList.size() + 1);
    rec.RowId = NewRowId();
    FFieldMRList.append(std::move(rec));
  }
  Sort();
  CalcTotals(-1);
  return true;
}

void TFieldMRList::PadGroups(qint64 finId) {
  if (!FRepHeaderLink) return;
  for (int g = 0; g < FRepHeaderLink->GrpList().size(); ++g) {
    const TGrp& grp = FRepHeaderLink->GrpList()[g];
    if (!(grp.Count == 0 || grp.Count < grp.RowPadNum || grp.RowPadFunc)) continue;
    if (grp.RowPadFunc) grp.RowPadFunc(*this, g, finId);
    const TGrp& after = FRepHeaderLink->GrpList()[g];
    const int target = after.Count < after.RowPadNum ? after.RowPadNum : 1;
    while (FRepHeaderLink->GrpList()[g].Count < target) AppendBlank(g, finId);
  }
}

// ---------------------------------------------------------------------------
// Order and totals

void TFieldMRList::Sort() {
  // The keys are read once and the records moved once: a record is sixty values.
  struct TItem {
    QString Key;
    qint64 Line;
    qsizetype Index;
  };
  std::vector<TItem> items;
  items.reserve(size_t(FFieldMRList.size()));
  // Case-folded once, the keys compare as plain texts (the same order as CompareKeys).
  for (qsizetype i = 0; i < FFieldMRList.size(); ++i)
    items.push_back({SortKey(FFieldMRList[i]).toCaseFolded(), FieldValueToInt64(FFieldMRList[i][FLD_NUMSTR]), i});
  std::stable_sort(items.begin(), items.end(), [](const TItem& a, const TItem& b) {
    if (const int c = QString::compare(a.Key, b.Key, Qt::CaseSensitive); c != 0) return c < 0;
    return a.Line < b.Line;
  });
  bool inOrder = true;
  for (size_t k = 0; k < items.size() && inOrder; ++k) inOrder = items[k].Index == qsizetype(k);
  if (inOrder) return;
  QList<TFieldMR> sorted;
  sorted.reserve(FFieldMRList.size());
  for (const TItem& item : items) sorted.append(std::move(FFieldMRList[item.Index]));
  FFieldMRList = std::move(sorted);
}

void TFieldMRList::Renumber() {
  for (int i = 0; i < FFieldMRList.size(); ++i) FFieldMRList[i][FLD_NUMSTR] = MakeFieldValue(FLD_NUMSTR, i + 1);
}

int TFieldMRList::IndexOfRowId(quint64 rowId) const {
  if (rowId == 0) return -1;
  for (int i = 0; i < FFieldMRList.size(); ++i)
    if (FFieldMRList[i].RowId == rowId) return i;
  return -1;
}

int TFieldMRList::FindSortPosUp(int nStartPos, const QString& sortKey) const {
  for (int i = std::min(nStartPos, int(FFieldMRList.size()) - 1); i >= 0; --i)
    if (CompareKeys(SortKey(FFieldMRList[i]), sortKey) <= 0) return i + 1;
  return 0;
}

void TFieldMRList::CalcTotals(int nGrp) {
  if (!FRepHeaderLink) return;
  QList<TGrp>& groups = FRepHeaderLink->GrpList();
  if (nGrp != -1 && !FRepHeaderLink->Grp(nGrp)) return;
  for (int g = 0; g < groups.size(); ++g) {
    if (nGrp != -1 && g != nGrp) continue;
    for (TTotal& t : groups[g].Totals) {
      t.KeyValue.clear();
      t.KeyStarted = false;
    }
  }

  int i = nGrp == -1 ? 0 : FirstIndexOfGroup(nGrp);
  if (i < 0) return;

  while (i < FFieldMRList.size()) {
    const int g = GroupOf(FFieldMRList[i]);
    if (g < 0) {  // a static record
      ++i;
      continue;
    }
    if (nGrp != -1 && g != nGrp) break;
    TGrp& grp = groups[g];

    // Below: at the current record, right after the rows it sums. On top: before
    // every row of its key. The walk is FindSortPosUp's, but it also passes rows
    // whose key equals the total's: a blank row (empty key columns) has exactly
    // the space-padded key, and a total must not land below it.
    const auto insertTotal = [&](const TTotal& t) {
      int pos = i;
      if (grp.TotalsOnTop) {
        const QString key = SortKey(t.CalcValue);
        pos = std::min(i, int(FFieldMRList.size()) - 1);
        while (pos >= 0 && CompareKeys(SortKey(FFieldMRList[pos]), key) >= 0) --pos;
        ++pos;
      }
      TFieldMR row = t.CalcValue;
      row.RowId = NewRowId();
      FFieldMRList.insert(pos, std::move(row));
      ++i;
    };

    bool hadDetail = false;
    while (i < FFieldMRList.size() && GroupOf(FFieldMRList[i]) == g) {
      if (IsTotalRow(FFieldMRList[i])) {
        FFieldMRList.removeAt(i);
        continue;
      }
      hadDetail = true;
      const TFieldMR rec = FFieldMRList[i];  // inserting totals moves the records
      const QStringList recKeys = rec[CACHE_TOTALKEY].toStringList();
      std::optional<bool> subtract;  // looked up once per record, when a total asks
      for (int t = 0; t < grp.Totals.size(); ++t) {
        TTotal& tot = grp.Totals[t];
        const QString key = t < recKeys.size() ? recKeys[t] : BuildKey(rec, tot.Cols, tot.ColsFunc);
        if (!tot.KeyStarted || key != tot.KeyValue) {
          if (tot.KeyStarted) insertTotal(tot);
          tot.KeyValue = key;
          tot.KeyStarted = true;
          tot.CalcValue = TFieldMR();
          for (TFieldAttribEnum a : tot.Cols) tot.CalcValue[a] = rec[a];
          // The group number keeps the total row inside its group whatever the columns.
          tot.CalcValue[FLD_NUMGROUP] = MakeFieldValue(FLD_NUMGROUP, g + 1);
          tot.CalcValue[CACHE_NUMTOTAL] = t + 1;
          tot.CalcValue[CACHE_TOTALKEY] = QVariant();
          // Spaces sort before every detail row of the key, "X" after them.
          tot.CalcValue[CACHE_SORTKEY] =
              PadTo(key, SortKey(rec).size(), grp.TotalsOnTop ? QLatin1Char(' ') : QLatin1Char('X'));
        }
        if (tot.Algorithm != 0 && !subtract) {
          const QString account = FieldCatalogs() && FieldValueToInt64(rec[FLD_ACCD]) > 0
                                      ? FieldCatalogs()->CodeById(QStringLiteral("ACCOUNT"), FieldValueToInt64(rec[FLD_ACCD]))
                                      : QString();
          subtract = account.contains(QLatin1String("0104"));
        }
        const bool minus = tot.Algorithm != 0 && *subtract;
        for (int a = kFirstSumAttrib; a <= kLastSumAttrib; ++a)
          tot.CalcValue[a] = minus ? FieldValueSub(tot.CalcValue[a], rec[a]) : FieldValueAdd(tot.CalcValue[a], rec[a]);
      }
      ++i;
    }
    if (hadDetail)
      for (TTotal& tot : grp.Totals)
        if (tot.KeyStarted) insertTotal(tot);
    if (nGrp != -1) break;
  }
}

// ---------------------------------------------------------------------------
// Row geometry

int TFieldMRList::TotalRows(const TGrp& grp, const TFieldMR& fieldMR) const {
  const int t = NumTotal(fieldMR) - 1;
  return t >= 0 && t < grp.Totals.size() ? grp.Totals[t].RowsShown() : 0;
}

void TFieldMRList::WalkGroupRows(int nGrp, const std::function<bool(int, int, int)>& visit) const {
  const TGrp* grp = FRepHeaderLink ? FRepHeaderLink->Grp(nGrp) : nullptr;
  if (!grp) return;
  int row = grp->R1 - 1;
  for (int i = FirstIndexOfGroup(nGrp); i >= 0 && i < FFieldMRList.size() && GroupOf(FFieldMRList[i]) == nGrp; ++i) {
    const TFieldMR& rec = FFieldMRList[i];
    if (!EvalFilter(rec)) continue;
    const int rows = IsTotalRow(rec) ? TotalRows(*grp, rec) : grp->BodyRows();
    if (!visit(i, row, rows)) return;
    row += rows;
  }
}

int TFieldMRList::GetIndexByRow(int nGrp, int aRow) const {
  if (nGrp == -1 && FRepHeaderLink) nGrp = FRepHeaderLink->GetGrpByRow(aRow);
  int found = -1;
  WalkGroupRows(nGrp, [&](int index, int first, int rows) {
    if (aRow >= first && aRow < first + rows) {
      found = index;
      return false;
    }
    return true;
  });
  return found;
}

bool TFieldMRList::GetLastIndexAndRow(int nGrp, int& nIndex, int& aRow) const {
  bool found = false;
  WalkGroupRows(nGrp, [&](int index, int first, int) {
    if (!IsTotalRow(FFieldMRList[index])) {
      nIndex = index;
      aRow = first;
      found = true;
    }
    return true;
  });
  return found;
}

namespace {
// The field of a group body list shown in (col, row) of a detail record whose
// rows start at firstRow.
TField BodyFieldAt(const TGrp& grp, const TFieldVector& list, int col, int row, int firstRow) {
  const int offset = row - firstRow;
  for (const TField& f : list)
    if (f.Col == col && (grp.BodyRows() <= 1 || f.Row - (grp.BodyR1 - 1) == offset)) return f;
  return TField();
}
}  // namespace

TField TFieldMRList::FieldByGrpCellCoord(int nGrp, int col, int row, bool user) const {
  if (nGrp == -1 && FRepHeaderLink) nGrp = FRepHeaderLink->GetGrpByRow(row);
  TField result;
  WalkGroupRows(nGrp, [&](int index, int first, int rows) {
    if (row < first || row >= first + rows) return true;
    if (!IsTotalRow(FFieldMRList[index])) {
      const TGrp& grp = FRepHeaderLink->GrpList()[nGrp];
      result = BodyFieldAt(grp, user ? grp.UserFieldList : grp.AutoFieldList, col, row, first);
    }
    return false;
  });
  return result;
}

TField TFieldMRList::GetUserFieldByGrpCellCoord(int nGrp, int col, int row) const {
  return FieldByGrpCellCoord(nGrp, col, row, true);
}

TField TFieldMRList::GetAutoFieldByGrpCellCoord(int nGrp, int col, int row) const {
  return FieldByGrpCellCoord(nGrp, col, row, false);
}

int TFieldMRList::GetFieldMRCountByGrp(int nGrp, bool onlyUser) const {
  int n = 0;
  WalkGroupRows(nGrp, [&](int index, int, int) {
    if (!onlyUser || !IsTotalRow(FFieldMRList[index])) ++n;
    return true;
  });
  return n;
}

int TFieldMRList::GetRowByFieldMR(int nGrp, const TFieldMR* fieldMR) const {
  if (!fieldMR) return -1;
  int found = -1;
  WalkGroupRows(nGrp, [&](int index, int first, int) {
    const TFieldMR& rec = FFieldMRList[index];
    // A record is found by its identity; one without (a copy made outside the
    // list) by its line number.
    const bool same = fieldMR->RowId != 0 ? rec.RowId == fieldMR->RowId
                                          : FieldValuesEqual(rec[FLD_NUMSTR], (*fieldMR)[FLD_NUMSTR]);
    if (IsTotalRow(rec) || !same) return true;
    found = first;
    return false;
  });
  return found;
}

int TFieldMRList::GetRowByFieldMRCols(const TFieldMR& fieldMR, const TFieldAttribEnumArray& groupByCols) const {
  const int g = GroupOf(fieldMR);
  if (g < 0) return -1;
  int found = -1;
  WalkGroupRows(g, [&](int index, int first, int) {
    const TFieldMR& rec = FFieldMRList[index];
    if (IsTotalRow(rec)) return true;
    for (TFieldAttribEnum a : groupByCols)
      if (FieldMRDescTable[size_t(a)].FldType != kKindText && !FieldValuesEqual(rec[a], fieldMR[a])) return true;
    found = first;
    return false;
  });
  return found;
}

// ---------------------------------------------------------------------------
// Emptiness and clearing

bool TFieldMRList::IsEmpty(const TFieldMR& fieldMR) {
  for (int a = kFirstDataAttrib; a <= kLastDataAttrib; ++a)
    if (!FieldValueIsEmpty(fieldMR[a])) return false;
  return true;
}

bool TFieldMRList::IsEmpty(const TFieldMR& fieldMR, const TFieldAttribEnumArray& selectCols,
                           const TFieldAttribEnumArray& groupByCols) {
  for (TFieldAttribEnum a : selectCols)
    if (!groupByCols.contains(a) && a >= kFirstDataAttrib && a <= kLastDataAttrib && !FieldValueIsEmpty(fieldMR[a]))
      return false;
  return true;
}

bool TFieldMRList::IsEmptySum(const TFieldMR& fieldMR) {
  for (int a = kFirstSumAttrib; a <= kLastSumAttrib; ++a)
    if (!FieldValueIsEmpty(fieldMR[a])) return false;
  return true;
}

TFieldMR TFieldMRList::ClearFieldMR(const TFieldMR& fieldMR, const QVariant& clearValue, bool full) {
  TFieldMR r = fieldMR;
  const int from = full ? 0 : kFirstDataAttrib;
  const int to = full ? kFieldAttribCount - 1 : kLastDataAttrib;
  for (int a = from; a <= to; ++a) r[a] = clearValue;
  return r;
}

// ---------------------------------------------------------------------------
// Values for formulas

QVariant TFieldMRList::GetTotal(int nGrp, int nTotal, TFieldAttribEnum fld) const {
  for (int i = FirstIndexOfGroup(nGrp); i >= 0 && i < FFieldMRList.size() && GroupOf(FFieldMRList[i]) == nGrp; ++i)
    if (NumTotal(FFieldMRList[i]) == nTotal + 1) return FFieldMRList[i][fld];
  return QVariant(0);
}

QVariant TFieldMRList::GetTotalIf(const TFieldMR& fieldMR, TFieldAttribEnum fld, const QString& ifStr) const {
  QVariant sum(0);
  const int g = GroupOf(fieldMR);
  const int t = NumTotal(fieldMR) - 1;
  if (g < 0 || t < 0 || t >= FRepHeaderLink->GrpList()[g].Totals.size()) return sum;
  const TTotal& tot = FRepHeaderLink->GrpList()[g].Totals[t];
  const QString key = BuildKey(fieldMR, tot.Cols, tot.ColsFunc);
  for (int i = FirstIndexOfGroup(g); i >= 0 && i < FFieldMRList.size() && GroupOf(FFieldMRList[i]) == g; ++i) {
    const TFieldMR& rec = FFieldMRList[i];
    if (IsTotalRow(rec)) continue;
    const QStringList keys = rec[CACHE_TOTALKEY].toStringList();
    const QString recKey = t < keys.size() ? keys[t] : BuildKey(rec, tot.Cols, tot.ColsFunc);
    if (recKey == key && EvalIfCondition(ifStr, rec)) sum = FieldValueAdd(sum, rec[fld]);
  }
  return sum;
}

TField TFieldMRList::GetUserFieldByGrpName(int nGrp, const QString& name, const TFieldMR* fieldMR) const {
  const TGrp* grp = FRepHeaderLink ? FRepHeaderLink->Grp(nGrp) : nullptr;
  if (!grp) return TField();
  for (TField f : grp->UserFieldList) {
    if (f.Name != name) continue;
    if (fieldMR) {
      const QVariant& v = (*fieldMR)[f.Attrib];
      switch (f.ValType) {
        case TValTypeEnum::STR: f.ValueStr = FieldValueToText(v); break;
        case TValTypeEnum::INT: f.ValueInt = int(FieldValueToInt64(v)); break;
        case TValTypeEnum::FLT: f.ValueFlt = FieldValueToDouble(v); break;
      }
    }
    return f;
  }
  return TField();
}

TField TFieldMRList::GetAutoFieldByGrpName(int nGrp, const QString& name) const {
  const TGrp* grp = FRepHeaderLink ? FRepHeaderLink->Grp(nGrp) : nullptr;
  if (!grp) return TField();
  for (const TField& f : grp->AutoFieldList)
    if (f.Name == name) return f;
  for (const TTotal& t : grp->Totals)
    for (const TField& f : t.AutoFieldList)
      if (f.Name == name) return f;
  return TField();
}

double TFieldMRList::GetSumOstz(const TFieldMR& fieldMR) const {
  const int g = GroupOf(fieldMR);
  if (g < 0) return 0;
  const bool withoutKosgu = NoKosgu(fieldMR[FLD_KOSGU]);
  double sum = 0;
  for (int i = FirstIndexOfGroup(g); i >= 0 && i < FFieldMRList.size() && GroupOf(FFieldMRList[i]) == g; ++i) {
    const TFieldMR& r = FFieldMRList[i];
    if (IsTotalRow(r) || !FieldValuesEqual(r[FLD_ACCD], fieldMR[FLD_ACCD]) ||
        !FieldValuesEqual(r[FLD_KBKD], fieldMR[FLD_KBKD]))
      continue;
    if (withoutKosgu)
      sum += Ostz(r);
    else if (NoKosgu(r[FLD_KOSGU]))
      return 0;  // the debt is shown on the row without KOSGU
  }
  return withoutKosgu ? sum : Ostz(fieldMR);
}

// ---------------------------------------------------------------------------
// Memo form: a text kept one line per record of group 1.

bool TFieldMRList::PutMemo(const QStringList& strings) {
  TGrp* grp = FRepHeaderLink ? FRepHeaderLink->Grp(0) : nullptr;
  if (!grp) return false;
  FFieldMRList.clear();
  ResetCounts();
  constexpr qint64 kMemoFin = 1;
  for (const QString& line : strings) {
    TFieldMR r = BlankRecord(0, kMemoFin);
    r[FLD_STRMEMO] = line;
    BuildKeys(r);
    r[FLD_NUMSTR] = MakeFieldValue(FLD_NUMSTR, FFieldMRList.size() + 1);
    r.RowId = NewRowId();
    FFieldMRList.append(std::move(r));
  }
  grp->Count = int(FFieldMRList.size());
  while (grp->Count < std::max(grp->RowPadNum, 1)) AppendBlank(0, kMemoFin);
  return true;
}

QStringList TFieldMRList::GetMemo() const {
  QStringList lines;
  for (const TFieldMR& r : FFieldMRList) lines.append(FieldValueToText(r[FLD_STRMEMO]));
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}
