// The data module's operations on multi-row records and requisites: the
// statements are built from the attribute lists of the field model.

#include "db/DBManager.h"
#include "db/OrgTypes.h"
#include "util/Utils.h"

#include <QSet>

namespace {

const TFieldMRDesc& Desc(TFieldAttribEnum a) { return FieldMRDescTable[size_t(a)]; }
QString Column(TFieldAttribEnum a) { return QString(Desc(a).FldName); }

bool IsIdColumn(const QString& column) { return column.contains(QLatin1String("ID_")); }

// An id column with 0 or -1 holds no catalog element.
bool IsNoElement(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return true;
  const qint64 n = FieldValueToInt64(v);
  return n == 0 || n == -1;
}

// A record value bound as its attribute's kind; empty values and id columns
// without an element become NULL.
QVariant ParamValue(const QString& column, const QVariant& value, quint16 kind) {
  if (!value.isValid() || value.isNull()) return QVariant();
  if (IsIdColumn(column) && IsNoElement(value)) return QVariant();
  switch (kind) {
    case kKindInt: return QVariant(int(FieldValueToInt64(value)));
    case kKindDouble: return QVariant(FieldValueToDouble(value));
    case kKindId: return QVariant(FieldValueToInt64(value));
    case kKindDate: {
      const QDate d = FieldValueToDate(value);
      return d.isValid() ? QVariant(d) : QVariant();
    }
    case kKindText: return QVariant(FieldValueToText(value));
    default: return value;
  }
}

// The stored columns of a list, in order, without FLD_FIN, attributes without a
// column and repeated columns (two attributes may share one).
QList<TFieldAttribEnum> StoredAttribs(const TFieldAttribEnumArray& cols, bool skipRowIdentity) {
  QList<TFieldAttribEnum> out;
  QSet<QString> seen;
  for (TFieldAttribEnum a : cols) {
    if (a == FLD_FIN) continue;
    if (skipRowIdentity && (a == FLD_NUMGROUP || a == FLD_NUMSTR)) continue;
    const QString c = Column(a);
    if (c.isEmpty() || seen.contains(c)) continue;
    seen.insert(c);
    out.append(a);
  }
  return out;
}

// " and COL IS NULL" / " and COL = :COL" for the key of a record; the bound values go to `params`.
QString KeyCondition(const TFieldMR& fieldMR, const TFieldAttribEnumArray& keyCols, fb::TParams& params) {
  QString cond;
  for (TFieldAttribEnum a : StoredAttribs(keyCols, false)) {
    const QString c = Column(a);
    const QVariant& v = fieldMR[a];
    if (!v.isValid() || v.isNull() || (IsIdColumn(c) && IsNoElement(v))) {
      cond += QStringLiteral(" and ") + c + QStringLiteral(" IS NULL");
    } else {
      cond += QStringLiteral(" and ") + c + QStringLiteral(" = :") + c;
      params.append({c, ParamValue(c, v, Desc(a).FldType)});
    }
  }
  return cond + QLatin1Char(' ');
}

QString InsertStatement(const QList<TFieldAttribEnum>& attribs) {
  QStringList cols, values;
  for (TFieldAttribEnum a : attribs) {
    cols << Column(a);
    values << QLatin1Char(':') + Column(a);
  }
  QString sql = QStringLiteral("INSERT INTO FORMDATAMR (ID_FORMHEADER, ID_FORMMETA, NUM_GROUP, NUM_STR");
  for (const QString& c : cols) sql += QStringLiteral(", ") + c;
  sql += QStringLiteral(") VALUES (:FORMHEADERID, :FORMMETAID, :NUM_GROUP, :NUM_STR");
  for (const QString& v : values) sql += QStringLiteral(", ") + v;
  return sql + QLatin1Char(')');
}

// The parameters of InsertStatement; throws when a text is longer than its attribute allows.
fb::TParams InsertParams(qint64 headerId, qint64 metaId, const TFieldMR& fieldMR, const QList<TFieldAttribEnum>& attribs) {
  for (TFieldAttribEnum a : attribs)
    if (Desc(a).FldType == kKindText && Desc(a).MaxLength > 0 && !FieldValueIsEmpty(fieldMR[a]))
      CheckTextLength(FieldValueToText(fieldMR[a]), Desc(a).MaxLength, QStringLiteral("графы ") + Column(a));
  fb::TParams p = {{QStringLiteral("FORMHEADERID"), headerId},
                   {QStringLiteral("FORMMETAID"), metaId},
                   {QStringLiteral("NUM_GROUP"), int(FieldValueToInt64(fieldMR[FLD_NUMGROUP]))},
                   {QStringLiteral("NUM_STR"), int(FieldValueToInt64(fieldMR[FLD_NUMSTR]))}};
  for (TFieldAttribEnum a : attribs) p.append({Column(a), ParamValue(Column(a), fieldMR[a], Desc(a).FldType)});
  return p;
}

// The column list of an aggregation: the grouped columns bare, the others by
// their total operation. `dateNull`: date columns without aggregation read NULL.
QString OuterColumns(const QList<TFieldAttribEnum>& attribs, const TFieldAttribEnumArray& groupByCols, bool dateNull) {
  QStringList items;
  for (TFieldAttribEnum a : attribs) {
    const QString name = a == FLD_FIN ? QStringLiteral("ID_FIN") : Column(a);
    if (groupByCols.contains(a)) {
      items << name;
      continue;
    }
    switch (Desc(a).TotalOp) {
      case TOT_SUM: items << QStringLiteral("SUM(%1) %1").arg(name); break;
      case TOT_MIN: items << QStringLiteral("MIN(%1) %1").arg(name); break;
      default:
        if (Desc(a).FldType == kKindText) items << QStringLiteral("'' ") + name;
        else if (dateNull && Desc(a).FldType == kKindDate) items << QStringLiteral("NULL ") + name;
        else items << QStringLiteral("0 ") + name;
        break;
    }
  }
  return items.join(QStringLiteral(", "));
}

// The attributes of an aggregation list: FLD_FIN kept (it reads the header's
// ID_FIN), the rest as stored.
QList<TFieldAttribEnum> AggregateAttribs(const TFieldAttribEnumArray& cols) {
  QList<TFieldAttribEnum> out;
  if (cols.contains(FLD_FIN)) out << FLD_FIN;
  out << StoredAttribs(cols, false);
  return out;
}

QString GroupByNames(const TFieldAttribEnumArray& groupByCols, bool withFin) {
  QStringList names;
  for (TFieldAttribEnum a : groupByCols) {
    if (a == FLD_FIN) {
      if (withFin && !names.contains(QStringLiteral("ID_FIN"))) names << QStringLiteral("ID_FIN");
      continue;
    }
    const QString c = Column(a);
    if (!c.isEmpty() && !names.contains(c)) names << c;
  }
  return names.join(QStringLiteral(", "));
}

const QString kOrgTypeCase = OrgTypeSqlCase("H.ORGTYPE") + QStringLiteral(" AS ORGTYPESTR ");

}  // namespace

// ---------------------------------------------------------------------------

TDataRows TdmDB::RowsOf(const TIBDataSet& dataSet) {
  TDataRows rows;
  rows.Columns = dataSet.Fields();
  rows.Rows.reserve(dataSet.RecordCount());
  // The rows are shared with the data set, not copied.
  for (int r = 0; r < dataSet.RecordCount(); ++r) rows.Rows << dataSet.RowValues(r);
  return rows;
}

qint64 TdmDB::FormMetaDataMR_Syn(qint64 reportId, qint64 formHeaderId, const QString& metaCode, const QString& metaName,
                                 int valType, const TFieldMR& fieldMR, const TFieldAttribEnumArray& selectCols) {
  bool noMeta = false;
  const qint64 r = Execute(qint64(-1), [&] {
    // Inside a batch every record of a report names the same few definitions.
    qint64 metaId = NoStartEndTransaction ? BatchMetaLookup(reportId, metaCode, metaName, valType) : 0;
    if (metaId <= 0) {
      const fb::TRowSet meta = Exec(QStringLiteral("EXECUTE PROCEDURE FORMMETAMR_SYN(:REPORTID, :METACODE, :METANAME, :VALTYPE)"),
                                    {{QStringLiteral("REPORTID"), reportId},
                                     {QStringLiteral("METACODE"), metaCode},
                                     {QStringLiteral("METANAME"), metaName},
                                     {QStringLiteral("VALTYPE"), valType}});
      metaId = meta.Rows.isEmpty() || meta.Rows[0][0].isNull() ? -1 : meta.Rows[0][0].toLongLong();
      RememberBatchMeta(reportId, metaCode, metaName, valType, metaId);
    }
    if (metaId <= 0) {
      noMeta = true;
      return qint64(-1);
    }
    const QList<TFieldAttribEnum> attribs = StoredAttribs(selectCols, true);
    Exec(InsertStatement(attribs), InsertParams(formHeaderId, metaId, fieldMR, attribs));
    return metaId;
  });
  // A database error keeps its own message.
  if (noMeta) SetLastError(QStringLiteral("Ошибка синхронизации метаданных формы с множ строками!"));
  return r;
}

qint64 TdmDB::FormDataMR_Syn(qint64 formHeaderId, qint64 metaId, const TFieldMR& fieldMR,
                             const TFieldAttribEnumArray& selectCols, const TFieldAttribEnumArray& groupByCols) {
  bool failed = true;  // false once the body has run to its end
  const qint64 r = Execute(qint64(-1), [&] {
    fb::TParams keyParams = {{QStringLiteral("FORMHEADERID"), formHeaderId}, {QStringLiteral("FORMMETAID"), metaId}};
    const QString where = QStringLiteral("WHERE ID_FORMHEADER = :FORMHEADERID and ID_FORMMETA = :FORMMETAID") +
                          KeyCondition(fieldMR, groupByCols, keyParams);
    const qint64 count = Exec(QStringLiteral("SELECT COUNT(*) FROM FORMDATAMR ") + where, keyParams).Rows[0][0].toLongLong();
    if (count != 0) {
      QStringList sets;
      fb::TParams p = keyParams;
      for (TFieldAttribEnum a : StoredAttribs(selectCols, true)) {
        // An empty amount adds nothing (and leaves a stored NULL alone); a stored
        // NULL that gets an amount takes it.
        if (Desc(a).TotalOp != TOT_SUM || FieldValueIsEmpty(fieldMR[a])) continue;
        const QString c = Column(a);
        sets << QStringLiteral("%1 = COALESCE(%1, 0) + :%1").arg(c);
        p.append({c, FieldValueToDouble(fieldMR[a])});
      }
      if (!sets.isEmpty())  // else nothing to add
        Exec(QStringLiteral("UPDATE FORMDATAMR SET ") + sets.join(QStringLiteral(", ")) + QLatin1Char(' ') + where, p);
    } else {
      const QList<TFieldAttribEnum> attribs = StoredAttribs(selectCols, true);
      Exec(InsertStatement(attribs), InsertParams(formHeaderId, metaId, fieldMR, attribs));
    }
    failed = false;
    return metaId;
  });
  // A database error, or a text too long, keeps its own message.
  if (r == -1 && !failed) SetLastError(QStringLiteral("Ошибка синхронизации метаданных формы с множ строками!"));
  return r;
}

qint64 TdmDB::FormMetaDataMR_SynExt(qint64 reportId, qint64 formHeaderId, const QString& metaCode, const QString& metaName,
                                    int valType, const TFieldMR& fieldMR, const TFieldAttribEnumArray& selectCols,
                                    const TFieldAttribEnumArray& groupByCols) {
  const qint64 metaId = CallId(QStringLiteral("EXECUTE PROCEDURE FORMMETAMR_SYN(:REPORTID, :METACODE, :METANAME, :VALTYPE)"),
                               {{QStringLiteral("REPORTID"), reportId},
                                {QStringLiteral("METACODE"), metaCode},
                                {QStringLiteral("METANAME"), metaName},
                                {QStringLiteral("VALTYPE"), valType}});
  if (metaId <= 0) {
    SetLastError(QStringLiteral("Ошибка синхронизации метаданных формы с множ строками!"));
    return -1;
  }
  return FormDataMR_Syn(formHeaderId, metaId, fieldMR, selectCols, groupByCols);
}

namespace {
QString SelectedColumns(const TFieldAttribEnumArray& selectCols) {
  QString s;
  for (TFieldAttribEnum a : selectCols) {
    if (a == FLD_FIN || Column(a).isEmpty()) continue;
    s += QStringLiteral("D.") + Column(a) + QStringLiteral(", ");
  }
  return s;
}
}  // namespace

bool TdmDB::FormDataMR_GetAll(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType,
                              const TFieldAttribEnumArray& selectCols, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT ") + SelectedColumns(selectCols) +
                        QStringLiteral("H.ID_FIN, M.METACODE, M.METANAME, M.VALTYPE FROM FORMDATAMR D JOIN FORMMETA M ON "
                                       "D.ID_FORMMETA = M.ID JOIN FORMHEADERS H ON D.ID_FORMHEADER = H.ID WHERE H.ID_ORGANIZATION "
                                       "= :ORGANIZATIONID and H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD and H.ID_FIN = :FINID "
                                       "and H.ORGTYPE = :ORGTYPE"),
                    {{QStringLiteral("ORGANIZATIONID"), organizationId},
                     {QStringLiteral("REPORTID"), reportId},
                     {QStringLiteral("PERIOD"), period},
                     {QStringLiteral("FINID"), finId},
                     {QStringLiteral("ORGTYPE"), orgType}}, rows);
}

bool TdmDB::FormDataMR_GetAll(qint64 headId, const TFieldAttribEnumArray& selectCols, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT ") + SelectedColumns(selectCols) +
                        QStringLiteral("H.ID_FIN, M.METACODE, M.METANAME, M.VALTYPE, M.ID ID_FORMMETA FROM FORMDATAMR D JOIN "
                                       "FORMMETA M ON D.ID_FORMMETA = M.ID JOIN FORMHEADERS H ON D.ID_FORMHEADER = H.ID WHERE "
                                       "D.ID_FORMHEADER = :HEADID"),
                    {{QStringLiteral("HEADID"), headId}}, rows);
}

bool TdmDB::FormDataMR_GetRecords(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId,
                                  int orgType, const TFieldAttribEnumArray& selectCols, TDataRows* rows) {
  // From the one header to its records by the header index: no per-record join.
  return BrowseRows(QStringLiteral("SELECT ") + SelectedColumns(selectCols) +
                        QStringLiteral("D.ID_FORMHEADER FROM FORMHEADERS H JOIN FORMDATAMR D ON D.ID_FORMHEADER = H.ID WHERE "
                                       "H.ID_ORGANIZATION = :ORGANIZATIONID and H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD "
                                       "and H.ID_FIN = :FINID and H.ORGTYPE = :ORGTYPE ORDER BY D.NUM_STR"),
                    {{QStringLiteral("ORGANIZATIONID"), organizationId},
                     {QStringLiteral("REPORTID"), reportId},
                     {QStringLiteral("PERIOD"), period},
                     {QStringLiteral("FINID"), finId},
                     {QStringLiteral("ORGTYPE"), orgType}}, rows);
}

bool TdmDB::FormDataMR_GetRecords(qint64 headId, const TFieldAttribEnumArray& selectCols, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT ") + SelectedColumns(selectCols) +
                        QStringLiteral("D.ID_FORMHEADER FROM FORMDATAMR D WHERE D.ID_FORMHEADER = :HEADID ORDER BY D.NUM_STR"),
                    {{QStringLiteral("HEADID"), headId}}, rows);
}

int TdmDB::FormDataMR_GetCountByCond(qint64 headId, const TFieldAttribEnumArray& catalogJoins, const QString& where,
                                     const fb::TParams& params) {
  QString sql = QStringLiteral("SELECT COUNT(*) FROM FORMDATAMR D JOIN FORMHEADERS H ON D.ID_FORMHEADER = H.ID ");
  TFieldAttribEnumArray joined;
  for (TFieldAttribEnum a : catalogJoins) {
    const QString column = Column(a), catalog = QString(Desc(a).Sprav), name = AttribName(a);
    if (column.isEmpty() || catalog.isEmpty() || name.isEmpty() || joined.contains(a)) continue;
    joined.append(a);
    sql += QStringLiteral("JOIN %1 %2 ON D.%3 = %2.ID ").arg(catalog, name, column);
  }
  // In parentheses: an "or" of the condition must not reach the records of other reports.
  sql += QStringLiteral("WHERE D.ID_FORMHEADER = :HEADID and (") + where + QLatin1Char(')');
  fb::TParams all = params;
  all.append({QStringLiteral("HEADID"), headId});
  return Execute(0, [&] {
    const fb::TRowSet r = Exec(sql, all);
    return r.Rows.isEmpty() ? 0 : r.Rows[0][0].toInt();
  });
}

bool TdmDB::TotalDataMR_GetAll(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType,
                               const QString& mask, const TFieldAttribEnumArray& selectCols,
                               const TFieldAttribEnumArray& groupByCols, TDataRows* rows) {
  const QList<TFieldAttribEnum> attribs = AggregateAttribs(selectCols);
  QStringList inner;
  for (TFieldAttribEnum a : attribs) inner << (a == FLD_FIN ? QStringLiteral("H.ID_FIN") : QStringLiteral("D.") + Column(a));
  const QString groupBy = GroupByNames(groupByCols, true);
  const QString sql =
      QStringLiteral("SELECT MIN(ID_FORMMETA) ID_FORMMETA, ") + OuterColumns(attribs, groupByCols, false) +
      QStringLiteral(" FROM (SELECT D.ID_FORMMETA, ") + inner.join(QStringLiteral(", ")) +
      QStringLiteral(" FROM FORMDATAMR D JOIN FORMHEADERS H ON D.ID_FORMHEADER = H.ID WHERE (:ORGTYPE = 0 or H.ORGTYPE = "
                     ":ORGTYPE) and H.ID_ORGANIZATION IN (SELECT ID FROM ORGANIZATIONS ") +
      (mask.isEmpty() ? QStringLiteral("WHERE ID = :ORGANIZATIONID) ")
                      : QStringLiteral("WHERE ORGCODE like :MASK and ID <> :ORGANIZATIONID) ")) +
      QStringLiteral("and H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD and (:FINID = 0 or H.ID_FIN = :FINID)) ") +
      (groupBy.isEmpty() ? QString() : QStringLiteral("GROUP BY ") + groupBy + QStringLiteral(" ORDER BY ") + groupBy);
  return BrowseRows(sql, {{QStringLiteral("ORGANIZATIONID"), organizationId},
                          {QStringLiteral("REPORTID"), reportId},
                          {QStringLiteral("PERIOD"), period},
                          {QStringLiteral("FINID"), finId},
                          {QStringLiteral("ORGTYPE"), orgType},
                          {QStringLiteral("MASK"), mask}}, rows);
}

bool TdmDB::TableDataMR_GetAll(qint64 organizationId, qint64 reportId, const QDate& period, const QString& mask,
                               const TFieldAttribEnumArray& selectCols, const TFieldAttribEnumArray& groupByCols, TDataRows* rows) {
  const QList<TFieldAttribEnum> attribs = StoredAttribs(selectCols, false);
  QStringList inner;
  for (TFieldAttribEnum a : attribs) inner << QStringLiteral("D.") + Column(a);
  QString groupBy = QStringLiteral("ID_ORGANIZATION, ID_FIN, ORGTYPE");
  const QString rest = GroupByNames(groupByCols, false);
  if (!rest.isEmpty()) groupBy += QStringLiteral(", ") + rest;
  const QString sql = QStringLiteral("SELECT ID_ORGANIZATION, ID_FIN, ORGTYPE, ") + OuterColumns(attribs, groupByCols, true) +
                      QStringLiteral(" FROM (SELECT H.ID_ORGANIZATION, H.ID_FIN, H.ORGTYPE, ") +
                      inner.join(QStringLiteral(", ")) +
                      QStringLiteral(" FROM FORMDATAMR D JOIN FORMHEADERS H ON D.ID_FORMHEADER = H.ID WHERE "
                                     "H.ID_ORGANIZATION IN (SELECT ID FROM ORGANIZATIONS WHERE ORGCODE like :MASK and ID <> "
                                     ":ORGANIZATIONID) and H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD) GROUP BY ") +
                      groupBy + (attribs.contains(FLD_NUMSTR) ? QStringLiteral(" ORDER BY NUM_STR") : QString());
  return BrowseRows(sql, {{QStringLiteral("ORGANIZATIONID"), organizationId},
                          {QStringLiteral("REPORTID"), reportId},
                          {QStringLiteral("PERIOD"), period},
                          {QStringLiteral("MASK"), mask}}, rows);
}

// ---------------------------------------------------------------------------
// Requisites

namespace {

// The requisites that have a column, with their column names.
QList<QPair<TRekvAttribEnum, QString>> RekvColumns() {
  QList<QPair<TRekvAttribEnum, QString>> out;
  for (int i = 0; i < kRekvAttribCount; ++i) {
    const QString c = QString(RekvDescTable[size_t(i)].FldName);
    if (!c.isEmpty()) out.append({TRekvAttribEnum(i), c});
  }
  return out;
}

void ReadRekv(const fb::TRowSet& r, TRekvArray& rekv) {
  for (const auto& [attrib, column] : RekvColumns()) {
    const int c = r.FieldIndex(column);
    const QVariant raw = r.Rows.isEmpty() || c < 0 ? QVariant() : r.Rows[0][c];
    rekv[size_t(attrib)] = ReadFieldValue(raw, RekvDescTable[size_t(attrib)].FldType);
  }
}

QString SetList() {
  QStringList items;
  for (const auto& [attrib, column] : RekvColumns()) items << column + QStringLiteral(" = :") + column;
  return items.join(QStringLiteral(", "));
}

void AddRekvParams(fb::TParams& p, const TRekvArray& rekv) {
  for (const auto& [attrib, column] : RekvColumns())
    p.append({column, ParamValue(column, rekv[size_t(attrib)], RekvDescTable[size_t(attrib)].FldType)});
}

}  // namespace

bool TdmDB::OrgRekv_GetRekv(qint64 organizationId, TRekvArray& rekv) {
  return Execute(false, [&] {
    // An institution without stored requisites gets empty ones.
    ReadRekv(Exec(QStringLiteral("SELECT * FROM ORGREKV WHERE ID_ORGANIZATION = :ORGID"),
                  {{QStringLiteral("ORGID"), organizationId}}),
             rekv);
    return true;
  });
}

bool TdmDB::OrgRekv_Syn(qint64 organizationId, const TRekvArray& rekv) {
  return Execute(false, [&] {
    const qint64 count = Exec(QStringLiteral("SELECT COUNT(*) FROM ORGREKV WHERE ID_ORGANIZATION = :ORGID"),
                              {{QStringLiteral("ORGID"), organizationId}})
                             .Rows[0][0]
                             .toLongLong();
    fb::TParams p = {{QStringLiteral("ORGID"), organizationId}};
    AddRekvParams(p, rekv);
    if (count == 0) {
      QStringList cols, values;
      for (const auto& [attrib, column] : RekvColumns()) {
        cols << column;
        values << QLatin1Char(':') + column;
      }
      Exec(QStringLiteral("INSERT INTO ORGREKV (ID_ORGANIZATION, ") + cols.join(QStringLiteral(", ")) +
               QStringLiteral(") VALUES (:ORGID, ") + values.join(QStringLiteral(", ")) + QLatin1Char(')'),
           p);
    } else {
      Exec(QStringLiteral("UPDATE ORGREKV SET ") + SetList() + QStringLiteral(" WHERE ID_ORGANIZATION = :ORGID"), p);
    }
    return true;
  });
}

bool TdmDB::FormHeaders_GetRekv(qint64 id, TRekvArray& rekv) {
  return Execute(false, [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT * FROM FORMHEADERS WHERE ID = :HEADID"), {{QStringLiteral("HEADID"), id}});
    ReadRekv(r, rekv);
    const int c = r.FieldIndex(QStringLiteral("DATECREATE"));
    const QDateTime created = r.Rows.isEmpty() || c < 0 ? QDateTime() : r.Rows[0][c].toDateTime();
    rekv[REKV_DATEC] = created.isValid() ? DateToGenitiveText(created.date()) : QString();
    return true;
  });
}

bool TdmDB::FormHeaders_SetRekv(qint64 id, const TRekvArray& rekv) {
  return Execute(false, [&] {
    fb::TParams p = {{QStringLiteral("HEADID"), id}};
    AddRekvParams(p, rekv);
    Exec(QStringLiteral("UPDATE FORMHEADERS SET ") + SetList() + QStringLiteral(" WHERE ID = :HEADID"), p);
    return true;
  });
}

bool TdmDB::FormHeaders_SetRekv(qint64 organizationId, const QDate& period, const TRekvArray& rekv) {
  return Execute(false, [&] {
    fb::TParams p = {{QStringLiteral("ORGID"), organizationId}, {QStringLiteral("PERIOD"), period}};
    AddRekvParams(p, rekv);
    Exec(QStringLiteral("UPDATE FORMHEADERS SET ") + SetList() +
             QStringLiteral(" WHERE ID_ORGANIZATION = :ORGID and PERIOD = :PERIOD"),
         p);
    return true;
  });
}

// ---------------------------------------------------------------------------

QString TdmDB::CatalogCodeCached(const QString& catalogName, qint64 id) {
  if (id <= 0) return QString();
  const QPair<QString, qint64> key(catalogName.toUpper(), id);
  const auto it = codeCache_.constFind(key);
  if (it != codeCache_.constEnd()) return *it;
  const QString code = Catalog_GetCodeById(catalogName, id);
  codeCache_.insert(key, code);
  return code;
}
