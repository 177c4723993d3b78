#include "consolidation/Conversions.h"

#include "db/DBManager.h"
#include "report/FieldEntity.h"
#include "util/Amount.h"

#include <QList>

#include <algorithm>

namespace {

// Reports of the shipped catalog that the conversions rewrite.
constexpr qint64 kReport67 = 67;    // single-value, merged with 94
constexpr qint64 kReport94 = 94;    // multi-row
constexpr qint64 kReport124 = 124;  // single-value

struct THead {
  qint64 Id = 0, Org = 0, Fin = 0;
  int OrgType = 0;
  QDate Period;
};

// The headers of a report in the scope of a conversion; false when they cannot be read.
bool Headers(TdmDB& db, qint64 reportId, qint64 organizationId, const QDate& period, QList<THead>* out) {
  TDataRows ds;
  const bool read = organizationId != 0 ? db.FormHeaders_GetFinOrgType(organizationId, reportId, period, &ds)
                                        : db.FormHeaders_GetAll(QStringLiteral("REPORTID = %1").arg(reportId), &ds);
  if (!read) return false;
  const int head = ds.ColumnIndex(QStringLiteral("HEADID")), org = ds.ColumnIndex(QStringLiteral("ORGID")),
            fin = ds.ColumnIndex(QStringLiteral("FINID")), type = ds.ColumnIndex(QStringLiteral("ORGTYPE")),
            per = ds.ColumnIndex(QStringLiteral("PERIOD"));
  for (int r = 0; r < ds.Rows.size(); ++r) {
    THead h;
    h.Id = ds.Value(r, head).toLongLong();
    h.Org = ds.Value(r, org).toLongLong();
    h.Fin = ds.Value(r, fin).toLongLong();
    h.OrgType = ds.Value(r, type).toInt();
    h.Period = ds.Value(r, per).toDate();
    out->append(h);
  }
  return true;
}

// Copies every single value of header `from` into header `to` (stored over),
// amounts rounded as an import rounds them.
bool CopyValues(TdmDB& db, qint64 from, qint64 to) {
  TDataRows ds;
  if (!db.FormData_GetAll(from, &ds)) return false;
  const int str = ds.ColumnIndex(QStringLiteral("VALUESTR")), in = ds.ColumnIndex(QStringLiteral("VALUEINT")),
            flt = ds.ColumnIndex(QStringLiteral("VALUEFLT")), meta = ds.ColumnIndex(QStringLiteral("ID_FORMMETA"));
  bool ok = true;
  for (int r = 0; r < ds.Rows.size(); ++r)
    ok &= db.FormData_Syn(to, ds.Value(r, meta).toLongLong(), ds.Value(r, str).toString(), ds.Value(r, in).toInt(),
                          RoundAmount(ds.Value(r, flt).toDouble())) != -1;
  return ok;
}

// Merges every record of header `from` into header `to`, with the financing
// type `fin`. The amounts a merge adds up are rounded afterwards as an import
// rounds them: a sum of two amounts in kopecks is not always one in a double.
bool MergeRecords(TdmDB& db, qint64 from, qint64 to, qint64 fin, const TFieldAttribEnumArray& selectCols,
                  const TFieldAttribEnumArray& groupByCols) {
  TDataRows ds;
  if (!db.FormDataMR_GetAll(from, selectCols, &ds)) return false;
  const int meta = ds.ColumnIndex(QStringLiteral("ID_FORMMETA"));
  bool ok = true;
  for (int r = 0; r < ds.Rows.size(); ++r) {
    TFieldMR record;
    for (int a = 0; a < kFieldAttribCount; ++a) {
      const int col = ds.ColumnIndex(LoadColumnName(TFieldAttribEnum(a)));
      if (col >= 0) record[a] = ReadFieldValue(ds.Value(r, col), FieldMRDescTable[size_t(a)].FldType);
    }
    record[FLD_FIN] = fin;
    for (int a = kFirstSumAttrib; a <= kLastSumAttrib; ++a)
      if (record[a].isValid() && !record[a].isNull()) record[a] = RoundAmount(record[a].toDouble());
    ok &= db.FormDataMR_Syn(to, ds.Value(r, meta).toLongLong(), record, selectCols, groupByCols) != -1;
  }
  return ok && db.FormDataMR_RoundSums(to) != -1;
}

bool ReportColumns(TdmDB& db, qint64 reportId, TFieldAttribEnumArray* selectCols, TFieldAttribEnumArray* groupByCols) {
  QString error;
  const QString select = db.Catalog_GetFieldById(QStringLiteral("REPORTS"), reportId, QStringLiteral("SELECTCOLS")).toString();
  const QString group = db.Catalog_GetFieldById(QStringLiteral("REPORTS"), reportId, QStringLiteral("GROUPBYCOLS")).toString();
  if (!ParseAttribList(select, selectCols, &error) || !ParseAttribList(group, groupByCols, &error)) {
    db.SetLastError(QStringLiteral("Ошибка в описании отчета %1: %2").arg(reportId).arg(error));
    return false;
  }
  return true;
}

}  // namespace

bool Union773(TdmDB& db, qint64 organizationId, const QDate& period) {
  const qint64 fin2 = db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("2"));
  const qint64 fin5 = db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("5"));
  if (fin2 < 0 || fin5 < 0) return false;
  const auto merged = [](const THead& h) { return h.Period.year() < 2015 && h.Fin != 2 && h.Fin != 3 && h.Fin != 5; };
  bool ok = true;
  QList<qint64> removed;

  QList<THead> heads;
  ok &= Headers(db, kReport67, organizationId, period, &heads);
  for (const THead& h : heads) {
    if (!merged(h)) continue;
    const qint64 target = db.FormHeaders_Syn(h.Org, kReport67, h.Period, h.Fin == 6 ? fin5 : fin2, h.OrgType);
    if (target == -1) {
      ok = false;
      continue;
    }
    ok &= CopyValues(db, h.Id, target);
    removed << h.Id;
  }

  heads.clear();
  TFieldAttribEnumArray selectCols, groupByCols;
  if (Headers(db, kReport94, organizationId, period, &heads)) {
    const bool any = std::any_of(heads.cbegin(), heads.cend(), merged);
    if (any && !ReportColumns(db, kReport94, &selectCols, &groupByCols)) return false;
    for (const THead& h : heads) {
      if (!merged(h)) continue;
      const qint64 fin = h.Fin == 6 ? fin5 : fin2;
      const qint64 target = db.FormHeaders_Syn(h.Org, kReport94, h.Period, fin, h.OrgType);
      if (target == -1) {
        ok = false;
        continue;
      }
      ok &= MergeRecords(db, h.Id, target, fin, selectCols, groupByCols);
      removed << h.Id;
    }
  } else {
    ok = false;
  }

  for (qint64 id : removed) ok &= db.FormHeaders_Rem(id) != -1;
  return ok;
}

bool Union723(TdmDB& db, qint64 organizationId, const QDate& period) {
  const qint64 fin1 = db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("1"));
  if (fin1 < 0) return false;
  QList<THead> heads;
  if (!Headers(db, kReport124, organizationId, period, &heads)) return false;
  bool ok = true;
  QList<qint64> removed;
  for (const THead& h : heads) {
    if (h.Fin == 1) continue;
    const qint64 target = db.FormHeaders_Syn(h.Org, kReport124, h.Period, fin1, h.OrgType);
    if (target == -1) {
      ok = false;
      continue;
    }
    ok &= CopyValues(db, h.Id, target);
    removed << h.Id;
  }
  for (qint64 id : removed) ok &= db.FormHeaders_Rem(id) != -1;
  return ok;
}
