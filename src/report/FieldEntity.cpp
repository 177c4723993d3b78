#include "report/FieldEntity.h"

#include "util/Utils.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr int kKeyWidth = 21;
const QDate kDateZero(1899, 12, 30);  // day 0 of the stored date values

bool IsBlank(const QVariant& v) {
  return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

bool DateIsPositive(const QVariant& v) {
  const QDate d = FieldValueToDate(v);
  return d.isValid() && d > kDateZero;
}

QString CutPadRight(const QString& s) { return PadRight(s, QLatin1Char(' '), kKeyWidth); }
QString CutPadLeft(const QString& s) { return PadLeft(s, QLatin1Char(' '), kKeyWidth); }

// The code of a catalog element; empty for ids that name no element.
QString CatalogCode(const QString& catalog, const QVariant& v) {
  const qint64 id = FieldValueToInt64(v);
  TFieldCatalogs* catalogs = FieldCatalogs();
  if (id <= 0 || !catalogs) return QString();
  return catalogs->CodeById(catalog, id);
}

QString KeyPart(const TFieldMR& fieldMR, TFieldAttribEnum attrib) {
  const QVariant& v = fieldMR[attrib];
  if (attrib == FLD_KRDOCDATE)
    return DateIsPositive(v) ? FieldValueToDate(v).toString(QStringLiteral("yyyyMMdd")) : QString(8, QLatin1Char(' '));
  if (attrib == FLD_YEAR)
    return DateIsPositive(v) ? QStringLiteral("%1").arg(FieldValueToDate(v).year(), 4, 10, QLatin1Char('0'))
                             : QString(4, QLatin1Char(' '));
  const TFieldMRDesc& desc = FieldMRDescTable[size_t(attrib)];
  if (!desc.Sprav.isEmpty()) return CutPadRight(CatalogCode(desc.Sprav, v));
  if (v.typeId() == QMetaType::QString) {
    // Text that is not a whole number cannot be read as one; it keys as a code.
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (!ok && !v.toString().trimmed().isEmpty()) return CutPadRight(v.toString());
    return CutPadLeft(QString::number(ok ? n : 0));
  }
  return CutPadLeft(QString::number(FieldValueToInt64(v)));
}

QString ApplyColFunc(const QString& part, const TColFunc& f) {
  switch (f.Kind) {
    case COLFUNC_SUBSTR:
      return part.mid(std::max(f.From, 1) - 1, std::max(f.Length, 0));
    case COLFUNC_ACTPAS:
      // Accounts of classes 0..2 are assets, the rest liabilities.
      return part.size() >= 2 && part[1] >= QLatin1Char('3') ? QStringLiteral("2") : QStringLiteral("1");
    default:
      return part;
  }
}

int ParseIntDefault(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Keys and conditions

bool AttribInArray(TFieldAttribEnum attrib, const TFieldAttribEnumArray& array) { return array.contains(attrib); }

bool ParseAttribList(const QString& text, TFieldAttribEnumArray* out, QString* error) {
  TFieldAttribEnumArray result;
  for (const QString& item : text.split(QLatin1Char(','))) {
    const QString name = item.trimmed().toUpper();
    if (name.isEmpty()) continue;
    const std::optional<TFieldAttribEnum> a = AttribByName(name);
    if (!a) {
      if (error) *error = QStringLiteral("Неизвестный атрибут \"%1\" в списке \"%2\"").arg(name, text);
      return false;
    }
    result.append(*a);
  }
  if (out) *out = result;
  return true;
}

QString BuildKey(const TFieldMR& fieldMR, const TFieldAttribEnumArray& cols, const TColFuncList& colsFunc) {
  QString key;
  for (int i = 0; i < cols.size(); ++i) {
    QString part = KeyPart(fieldMR, cols[i]);
    if (i < colsFunc.size()) part = ApplyColFunc(part, colsFunc[i]);
    key += part;
  }
  return key;
}

bool EvalIfCondition(const QString& ifStr, const TFieldMR& fieldMR) {
  const qsizetype eq = ifStr.indexOf(QLatin1Char('='));
  if (eq < 0) return false;
  QString name = ifStr.left(eq).trimmed().toUpper();
  const QString value = ifStr.mid(eq + 1).trimmed();
  const bool negate = name.startsWith(QLatin1Char('!'));
  if (negate) name = name.mid(1).trimmed();
  const std::optional<TFieldAttribEnum> attrib = AttribByName(name);
  if (!attrib) return false;

  const TFieldMRDesc& desc = FieldMRDescTable[size_t(*attrib)];
  const QVariant& v = fieldMR[*attrib];
  bool result;
  if (desc.FldType == kKindDouble) {
    result = FieldValueToDouble(v) == StrToFloatTolerant(value);
  } else if (desc.FldType == kKindId && !desc.Sprav.isEmpty()) {
    const QString code = CatalogCode(desc.Sprav, v);
    if (value.endsWith(QLatin1Char('%'))) {
      const QString prefix = value.chopped(1);
      result = code.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
    } else {
      result = code == value;
    }
  } else if (desc.FldType == kKindId) {
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    result = FieldValueToInt64(v) == (ok ? n : 0);
  } else {
    result = FieldValueToText(v) == value;
  }
  return negate ? !result : result;
}

// ---------------------------------------------------------------------------
// Groups and the report header

int TTotal::RowsShown() const { return Hide ? 0 : std::max(BodyR2 - BodyR1 + 1, 0); }

int TGrp::BodyRows() const { return std::max(BodyR2 - BodyR1 + 1, 0); }

TGrp* TRepHeader::Grp(int nGrp) { return nGrp >= 0 && nGrp < FGrpList.size() ? &FGrpList[nGrp] : nullptr; }

const TGrp* TRepHeader::Grp(int nGrp) const {
  return nGrp >= 0 && nGrp < FGrpList.size() ? &FGrpList[nGrp] : nullptr;
}

int TRepHeader::GetGrpByRow(int row) const {
  for (int i = 0; i < FGrpList.size(); ++i)
    if (FGrpList[i].R1 - 1 <= row && row <= FGrpList[i].R2 - 1) return i;
  return -1;
}

int TRepHeader::GetGrpNearByRow(int row) const {
  for (int i = 0; i < FGrpList.size(); ++i)
    if (FGrpList[i].R1 - 1 > row) return i;
  return -1;
}

void TRepHeader::GrpFree(int nGrp) {
  TGrp* grp = Grp(nGrp);
  if (!grp) return;
  grp->Totals.clear();
  grp->UserFieldList.clear();
  grp->AutoFieldList.clear();
}

TField TRepHeader::GetUserFieldByGrpFirst(int nGrp) const {
  const TGrp* grp = Grp(nGrp);
  return grp && !grp->UserFieldList.isEmpty() ? grp->UserFieldList.first() : TField();
}

TField TRepHeader::GetUserFieldByGrpCol(int nGrp, int col) const {
  if (const TGrp* grp = Grp(nGrp))
    for (const TField& f : grp->UserFieldList)
      if (f.Col == col) return f;
  return TField();
}

void TRepHeader::Reset() {
  for (int i = 0; i < FGrpList.size(); ++i) GrpFree(i);
  FGrpList.clear();
  FReportSubCode.clear();
  FStaticGrp = -1;
  FFilter = 0;
  FAccWoFin = 0;
  FNumbersPositive = false;
}

// ---------------------------------------------------------------------------
// Single-value fields

int TFieldList::GetUserFieldIndexByCode(const QString& code) const {
  for (int i = 0; i < FUserFieldList.size(); ++i)
    if (FUserFieldList[i].Code == code) return i;
  return -1;
}

int TFieldList::GetAutoFieldIndexByCode(const QString& code) const {
  for (int i = 0; i < FAutoFieldList.size(); ++i)
    if (NamePart(FAutoFieldList[i].Code) == code) return i;
  return -1;
}

bool TFieldList::GetCellCoordByCode(const QString& code, int& row, int& col) const {
  const TField* f = nullptr;
  if (const int i = GetUserFieldIndexByCode(code); i >= 0)
    f = &FUserFieldList[i];
  else if (const int j = GetAutoFieldIndexByCode(code); j >= 0)
    f = &FAutoFieldList[j];
  row = f ? f->Row : -1;
  col = f ? f->Col : -1;
  return f != nullptr;
}

namespace {
TField FindField(const TFieldVector& list, const std::function<bool(const TField&)>& match) {
  for (const TField& f : list)
    if (match(f)) return f;
  return TField();
}
}  // namespace

TField TFieldList::GetUserFieldByCellCoord(int col, int row) const {
  return FindField(FUserFieldList, [&](const TField& f) { return f.Col == col && f.Row == row; });
}

TField TFieldList::GetAutoFieldByCellCoord(int col, int row) const {
  return FindField(FAutoFieldList, [&](const TField& f) { return f.Col == col && f.Row == row; });
}

TField TFieldList::GetUserFieldNearByCellCoord(int col, int row) const {
  return FindField(FUserFieldList, [&](const TField& f) { return std::tie(f.Row, f.Col) > std::tie(row, col); });
}

TField TFieldList::GetUserFieldByNameAndRow(const QString& name, int row) const {
  return FindField(FUserFieldList, [&](const TField& f) { return f.Name == name && (row == -1 || f.Row == row); });
}

TField TFieldList::GetAutoFieldByNameAndRow(const QString& name, int row) const {
  return FindField(FAutoFieldList, [&](const TField& f) { return f.Name == name && (row == -1 || f.Row == row); });
}

int TFieldList::LoadValues(const TDataRows& rows) {
  const int cCode = rows.ColumnIndex(QStringLiteral("METACODE"));
  const int cStr = rows.ColumnIndex(QStringLiteral("VALUESTR"));
  const int cInt = rows.ColumnIndex(QStringLiteral("VALUEINT"));
  const int cFlt = rows.ColumnIndex(QStringLiteral("VALUEFLT"));
  const int cType = rows.ColumnIndex(QStringLiteral("VALTYPE"));
  int taken = 0;
  for (int r = 0; r < rows.Rows.size(); ++r) {
    const int i = GetUserFieldIndexByCode(rows.Value(r, cCode).toString());
    if (i < 0) continue;
    TField& f = FUserFieldList[i];
    f.ValueStr = ReadFieldValue(rows.Value(r, cStr), kKindText).toString();
    f.ValueInt = ReadFieldValue(rows.Value(r, cInt), kKindInt).toInt();
    f.ValueFlt = ReadFieldValue(rows.Value(r, cFlt), kKindDouble).toDouble();
    const QVariant type = rows.Value(r, cType);
    if (!IsBlank(type)) {
      const qint64 t = FieldValueToInt64(type);
      if (t >= 0 && t <= 2) f.ValType = TValTypeEnum(t);
    }
    ++taken;
  }
  return taken;
}

namespace {
int UpdateValue(TFieldVector& list, int col, int row, const QString& valueStr) {
  int changed = 0;
  for (TField& f : list) {
    if (f.Col != col || f.Row != row) continue;
    switch (f.ValType) {
      case TValTypeEnum::STR: f.ValueStr = valueStr; break;
      case TValTypeEnum::INT: f.ValueInt = ParseIntDefault(valueStr); break;
      case TValTypeEnum::FLT: f.ValueFlt = StrToFloatTolerant(valueStr); break;
    }
    ++changed;
  }
  return changed;
}
}  // namespace

int TFieldList::UpdateUserFieldValue(int col, int row, const QString& valueStr) {
  return UpdateValue(FUserFieldList, col, row, valueStr);
}

int TFieldList::UpdateAutoFieldValue(int col, int row, const QString& valueStr) {
  return UpdateValue(FAutoFieldList, col, row, valueStr);
}

void TFieldList::SortByIndex(TFieldVector& list) {
  std::stable_sort(list.begin(), list.end(), [](const TField& a, const TField& b) { return a.Index < b.Index; });
}

void TFieldList::SortByRowColIndex(TFieldVector& list) {
  std::stable_sort(list.begin(), list.end(), [](const TField& a, const TField& b) {
    return std::tie(a.Row, a.Col, a.Index) < std::tie(b.Row, b.Col, b.Index);
  });
}

bool TFieldList::AddField(TFieldVector& list, const TField& field) {
  if (list.contains(field)) return false;
  list.append(field);
  return true;
}

void TFieldList::ClearFields(TFieldVector& list, int row) {
  for (TField& f : list) {
    if (f.Row != row) continue;
    f.ValueStr.clear();
    f.ValueInt = 0;
    f.ValueFlt = 0;
  }
}

void TFieldList::ReIndexFields(int fromRow, int modifier) {
  for (TFieldVector* list : {&FUserFieldList, &FAutoFieldList, &FConstFieldList})
    for (TField& f : *list)
      if (f.Row >= fromRow) f.Row += modifier;
}
