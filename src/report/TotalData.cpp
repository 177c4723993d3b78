#include "report/TotalData.h"

#include "db/DBManager.h"
#include "util/Utils.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

constexpr int kSegment = 4;
const QString kEmptySegment = QStringLiteral("0000");

// The used segments of a code: 1..4 (a code of 16 characters).
int UsedSegments(const QString& code) {
  int used = 0;
  for (int s = 0; s < 4; ++s)
    if (code.mid(s * kSegment, kSegment) != kEmptySegment) used = s + 1;
  return used;
}

bool IsNumeric(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
  }
}

bool IsNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Ascending with NULL first, as the server orders.
int Compare(const QVariant& a, const QVariant& b) {
  const bool na = IsNull(a), nb = IsNull(b);
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  if (IsNumeric(a) && IsNumeric(b)) {
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate)
    return a.toDate() < b.toDate() ? -1 : (b.toDate() < a.toDate() ? 1 : 0);
  return a.toString().compare(b.toString());
}

// a + b keeping NULL for "no value anywhere"; integers stay integers.
QVariant Add(const QVariant& a, const QVariant& b) {
  if (IsNull(a)) return b;
  if (IsNull(b)) return a;
  if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) return a.toDouble() + b.toDouble();
  return a.toLongLong() + b.toLongLong();
}

QVariant Min(const QVariant& a, const QVariant& b) {
  if (IsNull(a)) return b;
  if (IsNull(b)) return a;
  return Compare(b, a) < 0 ? b : a;
}

QString KeyText(const QVariantList& row, const QList<int>& cols) {
  QString key;
  for (int c : cols) {
    const QVariant& v = row.value(c);
    key += IsNull(v) ? QStringLiteral("\x01") : v.toString();
    key += QChar(0x1F);
  }
  return key;
}

bool Selected(const QVariantList& row, int finCol, int typeCol, qint64 finId, int orgType) {
  return (finId == 0 || row.value(finCol).toLongLong() == finId) && (orgType == 0 || row.value(typeCol).toInt() == orgType);
}

}  // namespace

QString SubordinatePrefix(const QString& orgCode) {
  const int used = UsedSegments(orgCode);
  if (used >= 4 || orgCode.size() < 4 * kSegment) return QString();
  return orgCode.left(std::max(used, 1) * kSegment);
}

QList<qint64> ExcludedHeaders(const QList<TTotalHeader>& headers) {
  // Every (prefix of a proper ancestor, financing type, institution type) that a header below provides.
  QSet<QString> providedBelow;
  const auto key = [](const QString& prefix, qint64 fin, int type) {
    return prefix + QLatin1Char('|') + QString::number(fin) + QLatin1Char('|') + QString::number(type);
  };
  for (const TTotalHeader& h : headers) {
    const int used = UsedSegments(h.OrgCode);
    for (int s = 1; s < used; ++s) providedBelow.insert(key(h.OrgCode.left(s * kSegment), h.FinId, h.OrgType));
  }
  QList<qint64> out;
  for (const TTotalHeader& h : headers) {
    const QString prefix = SubordinatePrefix(h.OrgCode);
    if (!prefix.isEmpty() && providedBelow.contains(key(prefix, h.FinId, h.OrgType))) out << h.Id;
  }
  std::sort(out.begin(), out.end());
  return out;
}

TTotalData::TTotalData(qint64 organizationId, const QString& orgCode, qint64 reportId, const QDate& period)
    : FOrganizationId(organizationId), FPrefix(SubordinatePrefix(orgCode)), FReportId(reportId), FPeriod(period) {}

bool TTotalData::ReadHeaders() {
  FHeaders.clear();
  FExcluded.clear();
  TDataRows rows;
  if (!dmDB->TotalHeaders_Get(FOrganizationId, FReportId, FPeriod, FPrefix, &rows)) {
    FLastError = QStringLiteral("Не удалось прочитать отчеты подведомственных учреждений: ") + dmDB->GetLastError();
    return false;
  }
  const int id = rows.ColumnIndex(QStringLiteral("ID")), code = rows.ColumnIndex(QStringLiteral("ORGCODE")),
            fin = rows.ColumnIndex(QStringLiteral("ID_FIN")), type = rows.ColumnIndex(QStringLiteral("ORGTYPE"));
  for (const QVariantList& r : rows.Rows)
    FHeaders.append({r.value(id).toLongLong(), r.value(code).toString().trimmed(), r.value(fin).toLongLong(),
                     r.value(type).toInt()});
  FExcluded = ExcludedHeaders(FHeaders);
  return true;
}

bool TTotalData::ReadValues() {
  if (!dmDB->TotalData_GetGrouped(FOrganizationId, FReportId, FPeriod, FPrefix, FExcluded, &FValues)) {
    FLastError = QStringLiteral("Не удалось прочитать данные подведомственных учреждений: ") + dmDB->GetLastError();
    return false;
  }
  return true;
}

bool TTotalData::ReadRecords(const TReportCols& cols) {
  FCols = cols;
  if (!dmDB->TotalDataMR_GetGrouped(FOrganizationId, FReportId, FPeriod, FPrefix, FExcluded, cols.SelectCols,
                                    cols.GroupByCols, &FRecords)) {
    FLastError = QStringLiteral("Не удалось прочитать данные подведомственных учреждений: ") + dmDB->GetLastError();
    return false;
  }
  return true;
}

QList<QPair<qint64, int>> TTotalData::Pairs() const {
  QList<QPair<qint64, int>> out;
  const auto collect = [&out](const TDataRows& rows, const QString& finName, const QString& typeName) {
    const int fin = rows.ColumnIndex(finName), type = rows.ColumnIndex(typeName);
    if (fin < 0 || type < 0) return;
    for (const QVariantList& r : rows.Rows) {
      const QPair<qint64, int> p(r.value(fin).toLongLong(), r.value(type).toInt());
      if (!out.contains(p)) out << p;
    }
  };
  collect(FValues, QStringLiteral("ID_FIN"), QStringLiteral("ORGTYPE"));
  collect(FRecords, QStringLiteral("GRP_FIN"), QStringLiteral("GRP_ORGTYPE"));
  std::sort(out.begin(), out.end());
  return out;
}

TDataRows TTotalData::Values(qint64 finId, int orgType) const {
  TDataRows out;
  out.Columns = {QStringLiteral("VALUESTR"), QStringLiteral("VALUEINT"), QStringLiteral("VALUEFLT"),
                 QStringLiteral("METACODE"), QStringLiteral("METANAME"), QStringLiteral("VALTYPE"),
                 QStringLiteral("ID_FORMMETA")};
  const TDataRows& in = FValues;
  const int fin = in.ColumnIndex(QStringLiteral("ID_FIN")), type = in.ColumnIndex(QStringLiteral("ORGTYPE")),
            vint = in.ColumnIndex(QStringLiteral("VALUEINT")), vflt = in.ColumnIndex(QStringLiteral("VALUEFLT")),
            code = in.ColumnIndex(QStringLiteral("METACODE")), name = in.ColumnIndex(QStringLiteral("METANAME")),
            vtype = in.ColumnIndex(QStringLiteral("VALTYPE")), meta = in.ColumnIndex(QStringLiteral("ID_FORMMETA"));
  QHash<QString, int> index;
  for (const QVariantList& r : in.Rows) {
    if (!Selected(r, fin, type, finId, orgType)) continue;
    const QString key = KeyText(r, {code, name, vtype});
    const auto it = index.constFind(key);
    if (it == index.constEnd()) {
      index.insert(key, int(out.Rows.size()));
      out.Rows.append(QVariantList{QStringLiteral("0"), r.value(vint), r.value(vflt), r.value(code), r.value(name),
                                   r.value(vtype), r.value(meta)});
      continue;
    }
    QVariantList& o = out.Rows[*it];
    o[1] = Add(o[1], r.value(vint));
    o[2] = Add(o[2], r.value(vflt));
    o[6] = Min(o[6], r.value(meta));
  }
  return out;
}

TDataRows TTotalData::Records(qint64 finId, int orgType) const {
  const TDataRows& in = FRecords;
  TDataRows out;
  if (in.Columns.size() < 3) return out;
  out.Columns = in.Columns.mid(2);  // ID_FORMMETA and the attributes
  const int fin = 0, type = 1;
  // Columns of the grouping attributes (in their order) and how the others combine.
  QList<int> keyCols;
  for (TFieldAttribEnum a : FCols.GroupByCols) {
    const QString name = a == FLD_FIN ? QStringLiteral("ID_FIN") : QString(FieldMRDescTable[size_t(a)].FldName);
    const int c = name.isEmpty() ? -1 : out.Columns.indexOf(name);
    if (c >= 0 && !keyCols.contains(c)) keyCols << c;
  }
  QList<TTotalOpEnum> ops(out.Columns.size(), TOT_NOP);
  ops[0] = TOT_MIN;  // ID_FORMMETA
  for (int c = 1; c < out.Columns.size(); ++c) {
    if (keyCols.contains(c)) continue;
    for (int a = 0; a < kFieldAttribCount; ++a)
      if (QString(FieldMRDescTable[size_t(a)].FldName) == out.Columns[c]) {
        ops[c] = FieldMRDescTable[size_t(a)].TotalOp;
        break;
      }
  }
  QHash<QString, int> index;
  for (const QVariantList& r : in.Rows) {
    if (!Selected(r, fin, type, finId, orgType)) continue;
    const QVariantList row = r.mid(2);
    const QString key = KeyText(row, keyCols);
    const auto it = index.constFind(key);
    if (it == index.constEnd()) {
      index.insert(key, int(out.Rows.size()));
      out.Rows.append(row);
      continue;
    }
    QVariantList& o = out.Rows[*it];
    for (int c = 0; c < o.size(); ++c) {
      if (ops[c] == TOT_SUM) o[c] = Add(o[c], row.value(c));
      else if (ops[c] == TOT_MIN) o[c] = Min(o[c], row.value(c));
    }
  }
  std::stable_sort(out.Rows.begin(), out.Rows.end(), [&keyCols](const QVariantList& a, const QVariantList& b) {
    for (int c : keyCols) {
      const int d = Compare(a.value(c), b.value(c));
      if (d != 0) return d < 0;
    }
    return false;
  });
  return out;
}
