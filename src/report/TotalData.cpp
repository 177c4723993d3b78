#include "report/TotalData.h"

#include "core/OrgCode.h"
#include "db/DBManager.h"
#include "util/Utils.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSegment = TOrgCode::kGroupLength;

// The used segments of a code: 1..4 (a code of 16 characters).
int UsedSegments(const QString& code) { return TOrgCode(code.toStdString()).UsedGroups(); }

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

QString ExclusionText(TExclusion reason) {
  switch (reason) {
    case TExclusion::Consolidation: return QStringLiteral("свод — учтены отчеты подведомственных");
    case TExclusion::StaleConsolidation: return QStringLiteral("устаревший свод — не учтен");
    case TExclusion::ImportedCopy: return QStringLiteral("загруженная копия свода — учтены отчеты подведомственных");
  }
  return QString();
}

QList<TExcludedHeader> ExcludedHeaders(const QList<TTotalHeader>& headers) {
  // Every (prefix of a proper ancestor, financing type, institution type) that a header below provides.
  QSet<QString> providedBelow;
  const auto key = [](const QString& prefix, qint64 fin, int type) {
    return prefix + QLatin1Char('|') + QString::number(fin) + QLatin1Char('|') + QString::number(type);
  };
  for (const TTotalHeader& h : headers) {
    const int used = UsedSegments(h.OrgCode);
    for (int s = 1; s < used; ++s) providedBelow.insert(key(h.OrgCode.left(s * kSegment), h.FinId, h.OrgType));
  }
  QList<TExcludedHeader> out;
  for (const TTotalHeader& h : headers) {
    const QString prefix = SubordinatePrefix(h.OrgCode);
    const bool below = !prefix.isEmpty() && providedBelow.contains(key(prefix, h.FinId, h.OrgType));
    if (h.Consolidated)
      out.append({h.Id, below ? TExclusion::Consolidation : TExclusion::StaleConsolidation});
    else if (below && h.Loaded)
      out.append({h.Id, TExclusion::ImportedCopy});
  }
  std::sort(out.begin(), out.end(), [](const TExcludedHeader& a, const TExcludedHeader& b) { return a.Id < b.Id; });
  return out;
}

TTotalData::TTotalData(TdmDB& db, qint64 organizationId, const QString& orgCode, qint64 reportId, const QDate& period)
    : FDb(db),
      FOrganizationId(organizationId),
      FPrefix(SubordinatePrefix(orgCode)),
      FReportId(reportId),
      FPeriod(period) {}

bool TTotalData::ReadHeaders() {
  FHeaders.clear();
  FExcluded.clear();
  FExcludedList.clear();
  const int mark = FDb.FormHeaders_HasMark();
  TDataRows rows;
  if (mark < 0 || !FDb.TotalHeaders_Get(FOrganizationId, FReportId, FPeriod, FPrefix, &rows, mark == 1)) {
    FLastError = QStringLiteral("Не удалось прочитать отчеты подведомственных учреждений: ") + FDb.GetLastError();
    return false;
  }
  FHasMark = mark == 1;
  const int id = rows.ColumnIndex(QStringLiteral("ID")), code = rows.ColumnIndex(QStringLiteral("ORGCODE")),
            name = rows.ColumnIndex(QStringLiteral("ORGNAME")), sch = rows.ColumnIndex(QStringLiteral("ORGSCH")), fin = rows.ColumnIndex(QStringLiteral("ID_FIN")),
            type = rows.ColumnIndex(QStringLiteral("ORGTYPE")), mark1 = rows.ColumnIndex(QStringLiteral("ISSVOD")),
            load = rows.ColumnIndex(QStringLiteral("DATELOAD")), accept = rows.ColumnIndex(QStringLiteral("DATEACCEPT"));
  for (const QVariantList& r : rows.Rows) {
    TTotalHeader h;
    h.Id = r.value(id).toLongLong();
    h.OrgCode = r.value(code).toString().trimmed();
    h.OrgName = r.value(name).toString().trimmed();
    h.OrgSch = r.value(sch).toString().trimmed();
    h.FinId = r.value(fin).toLongLong();
    h.OrgType = r.value(type).toInt();
    h.Consolidated = r.value(mark1).toInt() != 0;
    h.Loaded = !IsNull(r.value(load));
    h.Accepted = !IsNull(r.value(accept));
    FHeaders.append(h);
  }
  FExcludedList = ExcludedHeaders(FHeaders);
  for (const TExcludedHeader& e : FExcludedList) FExcluded << e.Id;
  return true;
}

const TTotalHeader* TTotalData::Header(qint64 id) const {
  for (const TTotalHeader& h : FHeaders)
    if (h.Id == id) return &h;
  return nullptr;
}

QList<QPair<qint64, int>> TTotalData::CountedPairs() const {
  const QSet<qint64> left(FExcluded.cbegin(), FExcluded.cend());
  QList<QPair<qint64, int>> out;
  for (const TTotalHeader& h : FHeaders) {
    const QPair<qint64, int> p(h.FinId, h.OrgType);
    if (!left.contains(h.Id) && !out.contains(p)) out << p;
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool TTotalData::CompareExcluded(qint64 finId, int orgType, const TReportCols* cols, QList<TExcludedReport>* out) {
  out->clear();
  const QSet<qint64> left(FExcluded.cbegin(), FExcluded.cend());
  // The reports left out of the selection and, for each, the headers that count below it.
  QList<QPair<TExcludedReport, QList<qint64>>> work;
  QList<qint64> ids;
  for (const TExcludedHeader& e : FExcludedList) {
    const TTotalHeader* h = Header(e.Id);
    if (!h || (finId != 0 && h->FinId != finId) || (orgType != 0 && h->OrgType != orgType)) continue;
    TExcludedReport r;
    r.Header = *h;
    r.Reason = e.Reason;
    QList<qint64> below;
    const QString prefix = SubordinatePrefix(h->OrgCode);
    for (const TTotalHeader& g : FHeaders)
      if (!prefix.isEmpty() && g.Id != h->Id && !left.contains(g.Id) && g.FinId == h->FinId && g.OrgType == h->OrgType &&
          g.OrgCode != h->OrgCode && g.OrgCode.startsWith(prefix))
        below << g.Id;
    ids << h->Id << below;
    work.append({r, below});
  }
  if (work.isEmpty()) return true;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  // Every figure of every header read: (key, column) -> value, per header.
  using TFigures = QMap<QPair<QString, QString>, double>;
  QHash<qint64, TFigures> figures;
  TDataRows rows;
  if (!cols) {
    if (!FDb.TotalData_ByHeader(ids, &rows)) {
      FLastError = QStringLiteral("Не удалось прочитать данные отчетов: ") + FDb.GetLastError();
      return false;
    }
    const int head = rows.ColumnIndex(QStringLiteral("ID_FORMHEADER")), code = rows.ColumnIndex(QStringLiteral("METACODE")),
              type = rows.ColumnIndex(QStringLiteral("VALTYPE")), vint = rows.ColumnIndex(QStringLiteral("VALUEINT")),
              vflt = rows.ColumnIndex(QStringLiteral("VALUEFLT"));
    for (const QVariantList& r : rows.Rows) {
      const int t = r.value(type).toInt();
      if (t == 0) continue;  // text fields are not summed
      const double v = t == 1 ? r.value(vint).toDouble() : r.value(vflt).toDouble();
      figures[r.value(head).toLongLong()][{r.value(code).toString().trimmed(), QString()}] += v;
    }
  } else {
    if (!FDb.TotalDataMR_ByHeader(ids, cols->SelectCols, cols->GroupByCols, &rows)) {
      FLastError = QStringLiteral("Не удалось прочитать данные отчетов: ") + FDb.GetLastError();
      return false;
    }
    // The key columns (the grouping attributes but the financing type, which
    // is the header's) and the summed ones, by the attribute they hold.
    QList<QPair<int, TFieldAttribEnum>> keys, sums;
    for (int c = 1; c < rows.Columns.size(); ++c) {
      for (int a = 0; a < kFieldAttribCount; ++a) {
        const TFieldMRDesc& d = FieldMRDescTable[size_t(a)];
        if (QString(d.FldName) != rows.Columns[c] && !(a == FLD_FIN && rows.Columns[c] == QLatin1String("ID_FIN")))
          continue;
        bool grouped = false;
        for (TFieldAttribEnum g : cols->GroupByCols)
          if (g == a || QString(FieldMRDescTable[size_t(g)].FldName) == rows.Columns[c]) grouped = true;
        if (!grouped) sums.append({c, TFieldAttribEnum(a)});
        else if (a != FLD_FIN && rows.Columns[c] != QLatin1String("ID_FIN")) keys.append({c, TFieldAttribEnum(a)});
        break;
      }
    }
    for (const QVariantList& r : rows.Rows) {
      QStringList parts;
      for (const auto& [c, a] : keys) {
        const QVariant& v = r.value(c);
        const TFieldMRDesc& d = FieldMRDescTable[size_t(a)];
        QString text;
        if (IsNull(v)) text = QString();
        else if (!d.Sprav.isEmpty()) text = FDb.CatalogCodeCached(QString(d.Sprav), v.toLongLong());
        else if (v.typeId() == QMetaType::QDate) text = v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
        else text = v.toString().trimmed();
        parts << rows.Columns[c] + QLatin1Char('=') + text;
      }
      const QString key = parts.join(QStringLiteral(", "));
      TFigures& f = figures[r.value(0).toLongLong()];
      for (const auto& [c, a] : sums) f[{key, rows.Columns[c]}] += r.value(c).toDouble();
    }
  }

  for (auto& [report, below] : work) {
    const TFigures own = figures.value(report.Header.Id);
    TFigures sum;
    for (qint64 id : below) {
      const TFigures& f = figures[id];
      for (auto it = f.cbegin(); it != f.cend(); ++it) sum[it.key()] += it.value();
    }
    QList<QPair<QString, QString>> keys = own.keys() + sum.keys();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const auto& k : keys) {
      const double v = own.value(k), b = sum.value(k);
      if (std::abs(v - b) > kFigureTolerance) report.Differences.append({k.first, k.second, v, b});
    }
    out->append(report);
  }
  return true;
}

bool TTotalData::ReadValues() {
  if (!FDb.TotalData_GetGrouped(FOrganizationId, FReportId, FPeriod, FPrefix, FExcluded, &FValues)) {
    FLastError = QStringLiteral("Не удалось прочитать данные подведомственных учреждений: ") + FDb.GetLastError();
    return false;
  }
  return true;
}

bool TTotalData::ReadRecords(const TReportCols& cols) {
  FCols = cols;
  if (!FDb.TotalDataMR_GetGrouped(FOrganizationId, FReportId, FPeriod, FPrefix, FExcluded, cols.SelectCols,
                                    cols.GroupByCols, &FRecords)) {
    FLastError = QStringLiteral("Не удалось прочитать данные подведомственных учреждений: ") + FDb.GetLastError();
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
