// The data module's queries of the consolidation: what the institutions below
// a consolidating one store for a report and period, read once per report and
// grouped by financing type and institution type, and which stored reports
// make up one consolidated cell.
//
// The subtree is selected with STARTING WITH on the institution code (an index
// range on UQ_ORGANIZATIONS_CODE), its headers of the report and period through
// UQ_FORMHEADERS or IX_FORMHEADERS_REPORT; no condition depends on a parameter
// being 0, so the optimizer sees the real filters. The values are joined to the
// headers with LEFT JOIN, which keeps that order: they are reached through the
// headers' index (PK_FORMDATA, IX_FORMDATAMR_HEADER), never by reading every
// value of the database, whatever the statistics say.

#include "db/DBManager.h"
#include "db/OrgTypes.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const TFieldMRDesc& Desc(TFieldAttribEnum a) { return FieldMRDescTable[size_t(a)]; }
QString Column(TFieldAttribEnum a) { return QString(Desc(a).FldName); }

const QString kOrgTypeCase = OrgTypeSqlCase("H.ORGTYPE") + QStringLiteral(" AS ORGTYPESTR ");

// The subtree of a consolidating institution, its own headers excluded.
const QString kSubtree = QStringLiteral(
    "FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
    "WHERE H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD and O.ORGCODE STARTING WITH :PREFIX "
    "and H.ID_ORGANIZATION <> :ORGANIZATIONID ");

// " and H.ID NOT IN (...)" (or, with `listed`, "and (H.ID IN (...) or ...)")
// in chunks the server accepts; the ids are integers the database gave, never
// text from outside. An empty list excludes nothing, or lists nothing.
QString ExcludedCondition(const QList<qint64>& excluded, bool listed = false) {
  constexpr int kChunk = 1000;
  QStringList chunks;
  for (int i = 0; i < excluded.size(); i += kChunk) {
    QStringList ids;
    for (int k = i; k < std::min<int>(i + kChunk, excluded.size()); ++k) ids << QString::number(excluded[k]);
    chunks << ids.join(QLatin1Char(','));
  }
  if (listed) {
    if (chunks.isEmpty()) return QStringLiteral("and 1 = 0 ");
    return QStringLiteral("and (H.ID IN (") + chunks.join(QStringLiteral(") or H.ID IN (")) + QStringLiteral(")) ");
  }
  QString out;
  for (const QString& c : chunks) out += QStringLiteral("and H.ID NOT IN (") + c + QStringLiteral(") ");
  return out;
}


// Conditions on the financing and institution type when one is chosen.
QString PairCondition(qint64 finId, int orgType, fb::TParams& p) {
  QString out;
  if (finId != 0) {
    out += QStringLiteral("and H.ID_FIN = :FINID ");
    p.append({QStringLiteral("FINID"), finId});
  }
  if (orgType != 0) {
    out += QStringLiteral("and H.ORGTYPE = :ORGTYPE ");
    p.append({QStringLiteral("ORGTYPE"), orgType});
  }
  return out;
}

fb::TParams SubtreeParams(qint64 organizationId, qint64 reportId, const QDate& period, const QString& codePrefix) {
  return {{QStringLiteral("ORGANIZATIONID"), organizationId},
          {QStringLiteral("REPORTID"), reportId},
          {QStringLiteral("PERIOD"), period},
          {QStringLiteral("PREFIX"), codePrefix}};
}

TDataRows ToRows(const fb::TRowSet& r) {
  TDataRows rows;
  rows.Columns = r.Fields;
  rows.Rows.reserve(r.Rows.size());
  for (const auto& row : r.Rows) rows.Rows << row;
  return rows;
}

// The attributes of an aggregation: FLD_FIN (the header's ID_FIN) first when
// listed, then the stored columns, each once.
QList<TFieldAttribEnum> AggregateAttribs(const TFieldAttribEnumArray& cols) {
  QList<TFieldAttribEnum> out;
  if (cols.contains(FLD_FIN)) out << FLD_FIN;
  QSet<QString> seen;
  for (TFieldAttribEnum a : cols) {
    if (a == FLD_FIN) continue;
    const QString c = Column(a);
    if (c.isEmpty() || seen.contains(c)) continue;
    seen.insert(c);
    out << a;
  }
  return out;
}

QString SourceOf(TFieldAttribEnum a) { return a == FLD_FIN ? QStringLiteral("H.ID_FIN") : QStringLiteral("D.") + Column(a); }
QString NameOf(TFieldAttribEnum a) { return a == FLD_FIN ? QStringLiteral("ID_FIN") : Column(a); }

// " and COL IS NULL" / " and D.COL = :K_COL" for the key of a consolidated record.
QString KeyCondition(const TFieldMR& fieldMR, const TFieldAttribEnumArray& keyCols, fb::TParams& params) {
  QString cond;
  for (TFieldAttribEnum a : AggregateAttribs(keyCols)) {
    const QString src = SourceOf(a);
    const QString c = NameOf(a);
    const QVariant& v = fieldMR[a];
    const bool idColumn = c.contains(QLatin1String("ID_"));
    const bool empty = !v.isValid() || v.isNull() ||
                       (idColumn && (FieldValueToInt64(v) == 0 || FieldValueToInt64(v) == -1));
    if (empty && a != FLD_FIN) {
      cond += QStringLiteral(" and ") + src + QStringLiteral(" IS NULL");
      continue;
    }
    QVariant bound;
    switch (Desc(a).FldType) {
      case kKindInt: bound = int(FieldValueToInt64(v)); break;
      case kKindDouble: bound = FieldValueToDouble(v); break;
      case kKindId: bound = FieldValueToInt64(v); break;
      case kKindDate: bound = FieldValueToDate(v); break;
      case kKindText: bound = FieldValueToText(v); break;
      default: bound = v; break;
    }
    if (a == FLD_FIN) bound = FieldValueToInt64(v);
    cond += QStringLiteral(" and ") + src + QStringLiteral(" = :K_") + c;
    params.append({QStringLiteral("K_") + c, bound});
  }
  return cond + QLatin1Char(' ');
}

}  // namespace

QString TdmDB::TotalHeaders_Sql(bool withMark) {
  return QStringLiteral("SELECT H.ID, O.ORGCODE, O.ORGNAME, O.ORGSCH, H.ID_FIN, H.ORGTYPE, ") +
         (withMark ? QStringLiteral("H.ISSVOD") : QStringLiteral("0 ISSVOD")) +
         QStringLiteral(", H.DATELOAD, H.DATEACCEPT ") + kSubtree;
}

int TdmDB::FormHeaders_HasMark() {
  return Execute(-1, [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                                              "'FORMHEADERS' and RDB$FIELD_NAME = 'ISSVOD'"));
    return r.Rows.isEmpty() ? -1 : (r.Rows[0][0].toInt() > 0 ? 1 : 0);
  });
}

bool TdmDB::TotalHeaders_Get(qint64 organizationId, qint64 reportId, const QDate& period, const QString& codePrefix,
                             TDataRows* rows, bool withMark) {
  *rows = TDataRows();
  if (codePrefix.isEmpty()) return true;  // no subtree: "STARTING WITH ''" would take in every institution
  bool ok = false;
  *rows = Execute(TDataRows(), [&] {
    TDataRows r = ToRows(Exec(TotalHeaders_Sql(withMark), SubtreeParams(organizationId, reportId, period, codePrefix)));
    ok = true;
    return r;
  });
  return ok;
}

bool TdmDB::TotalOwnHeaders_Get(qint64 organizationId, qint64 reportId, const QDate& period, TDataRows* rows,
                                bool withMark) {
  bool ok = false;
  *rows = Execute(TDataRows(), [&] {
    TDataRows r = ToRows(Exec(QStringLiteral("SELECT H.ID, H.ID_FIN, H.ORGTYPE, ") +
                                  (withMark ? QStringLiteral("H.ISSVOD") : QStringLiteral("0 ISSVOD")) +
                                  QStringLiteral(", H.DATELOAD, H.DATEACCEPT FROM FORMHEADERS H WHERE H.ID_ORGANIZATION "
                                                 "= :ORGANIZATIONID and H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD "
                                                 "ORDER BY H.ID_FIN, H.ORGTYPE"),
                              {{QStringLiteral("ORGANIZATIONID"), organizationId},
                               {QStringLiteral("REPORTID"), reportId},
                               {QStringLiteral("PERIOD"), period}}));
    ok = true;
    return r;
  });
  return ok;
}

int TdmDB::Organizations_CountBelow(const QString& codePrefix, qint64 organizationId) {
  if (codePrefix.isEmpty()) return 0;
  return Execute(-1, [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT COUNT(*) FROM ORGANIZATIONS WHERE ORGCODE STARTING WITH :PREFIX "
                                              "and ID <> :ORGANIZATIONID"),
                               {{QStringLiteral("PREFIX"), codePrefix}, {QStringLiteral("ORGANIZATIONID"), organizationId}});
    return r.Rows.isEmpty() ? -1 : r.Rows[0][0].toInt();
  });
}

bool TdmDB::TotalData_ByHeader(const QList<qint64>& headerIds, TDataRows* rows) {
  TDataRows empty;
  empty.Columns = {QStringLiteral("ID_FORMHEADER"), QStringLiteral("METACODE"), QStringLiteral("VALTYPE"),
                   QStringLiteral("VALUEINT"), QStringLiteral("VALUEFLT")};
  *rows = empty;
  if (headerIds.isEmpty()) return true;
  bool ok = false;
  *rows = Execute(empty, [&] {
    TDataRows r = ToRows(Exec(QStringLiteral("SELECT H.ID ID_FORMHEADER, M.METACODE, M.VALTYPE, D.VALUEINT, D.VALUEFLT "
                                             "FROM FORMHEADERS H JOIN FORMDATA D ON D.ID_FORMHEADER = H.ID JOIN FORMMETA M "
                                             "ON M.ID = D.ID_FORMMETA WHERE 1 = 1 ") +
                              ExcludedCondition(headerIds, true)));
    ok = true;
    return r;
  });
  return ok;
}

bool TdmDB::TotalDataMR_ByHeader(const QList<qint64>& headerIds, const TFieldAttribEnumArray& selectCols,
                                 const TFieldAttribEnumArray& groupByCols, TDataRows* rows) {
  QStringList items{QStringLiteral("H.ID ID_FORMHEADER")}, groupBy{QStringLiteral("H.ID")};
  TDataRows empty;
  empty.Columns << QStringLiteral("ID_FORMHEADER");
  const QList<TFieldAttribEnum> keys = AggregateAttribs(groupByCols);
  for (TFieldAttribEnum a : keys) {
    items << SourceOf(a) + QLatin1Char(' ') + NameOf(a);
    groupBy << SourceOf(a);
    empty.Columns << NameOf(a);
  }
  for (TFieldAttribEnum a : AggregateAttribs(selectCols))
    if (!keys.contains(a) && Desc(a).TotalOp == TOT_SUM) {
      items << QStringLiteral("SUM(%1) %2").arg(SourceOf(a), NameOf(a));
      empty.Columns << NameOf(a);
    }
  *rows = empty;
  if (headerIds.isEmpty()) return true;
  const QString sql = QStringLiteral("SELECT ") + items.join(QStringLiteral(", ")) +
                      QStringLiteral(" FROM FORMHEADERS H JOIN FORMDATAMR D ON D.ID_FORMHEADER = H.ID WHERE 1 = 1 ") +
                      ExcludedCondition(headerIds, true) + QStringLiteral("GROUP BY ") + groupBy.join(QStringLiteral(", "));
  bool ok = false;
  *rows = Execute(empty, [&] {
    TDataRows r = ToRows(Exec(sql));
    ok = true;
    return r;
  });
  return ok;
}

QString TdmDB::TotalData_GroupedSql(const QList<qint64>& excluded) {
  // Summed per field id first (the values are reached through the headers
  // only), then named: a field code is unique within its report.
  return QStringLiteral(
             "SELECT X.ID_FIN, X.ORGTYPE, '0' VALUESTR, X.VALUEINT, X.VALUEFLT, M.METACODE, M.METANAME, M.VALTYPE, "
             "X.ID_FORMMETA FROM (SELECT H.ID_FIN, H.ORGTYPE, D.ID_FORMMETA, SUM(D.VALUEINT) VALUEINT, SUM(D.VALUEFLT) "
             "VALUEFLT FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
             "LEFT JOIN FORMDATA D ON D.ID_FORMHEADER = H.ID "
             "WHERE H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD and O.ORGCODE STARTING WITH :PREFIX "
             "and H.ID_ORGANIZATION <> :ORGANIZATIONID ") +
         ExcludedCondition(excluded) +
         QStringLiteral("GROUP BY H.ID_FIN, H.ORGTYPE, D.ID_FORMMETA) X JOIN FORMMETA M ON M.ID = X.ID_FORMMETA");
}

bool TdmDB::TotalData_GetGrouped(qint64 organizationId, qint64 reportId, const QDate& period, const QString& codePrefix,
                                 const QList<qint64>& excluded, TDataRows* rows) {
  bool ok = false;
  *rows = Execute(TDataRows(), [&] {
    TDataRows r = ToRows(Exec(TotalData_GroupedSql(excluded), SubtreeParams(organizationId, reportId, period, codePrefix)));
    ok = true;
    return r;
  });
  return ok;
}

QString TdmDB::TotalDataMR_GroupedSql(const QList<qint64>& excluded, const TFieldAttribEnumArray& selectCols,
                                     const TFieldAttribEnumArray& groupByCols) {
  QStringList items, groupBy = {QStringLiteral("H.ID_FIN"), QStringLiteral("H.ORGTYPE")};
  for (TFieldAttribEnum a : AggregateAttribs(selectCols)) {
    const QString src = SourceOf(a), name = NameOf(a);
    if (groupByCols.contains(a)) {
      items << src + QLatin1Char(' ') + name;
      continue;
    }
    switch (Desc(a).TotalOp) {
      case TOT_SUM: items << QStringLiteral("SUM(%1) %2").arg(src, name); break;
      case TOT_MIN: items << QStringLiteral("MIN(%1) %2").arg(src, name); break;
      default: items << (Desc(a).FldType == kKindText ? QStringLiteral("'' ") : QStringLiteral("0 ")) + name; break;
    }
  }
  for (TFieldAttribEnum a : AggregateAttribs(groupByCols))
    if (a != FLD_FIN) groupBy << SourceOf(a);
  return QStringLiteral("SELECT H.ID_FIN GRP_FIN, H.ORGTYPE GRP_ORGTYPE, MIN(D.ID_FORMMETA) ID_FORMMETA, ") +
         items.join(QStringLiteral(", ")) +
         QStringLiteral(" FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
                        "LEFT JOIN FORMDATAMR D ON D.ID_FORMHEADER = H.ID "
                        "WHERE H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD and O.ORGCODE STARTING WITH "
                        ":PREFIX and H.ID_ORGANIZATION <> :ORGANIZATIONID ") +
         ExcludedCondition(excluded) + QStringLiteral("GROUP BY ") + groupBy.join(QStringLiteral(", ")) +
         QStringLiteral(" HAVING COUNT(D.ID) > 0");
}

bool TdmDB::TotalDataMR_GetGrouped(qint64 organizationId, qint64 reportId, const QDate& period, const QString& codePrefix,
                                   const QList<qint64>& excluded, const TFieldAttribEnumArray& selectCols,
                                   const TFieldAttribEnumArray& groupByCols, TDataRows* rows) {
  const QString sql = TotalDataMR_GroupedSql(excluded, selectCols, groupByCols);
  bool ok = false;
  *rows = Execute(TDataRows(), [&] {
    TDataRows r = ToRows(Exec(sql, SubtreeParams(organizationId, reportId, period, codePrefix)));
    ok = true;
    return r;
  });
  return ok;
}

bool TdmDB::TotalData_Breakdown(qint64 organizationId, qint64 reportId, const QDate& period, const QString& codePrefix,
                                const QList<qint64>& excluded, qint64 finId, int orgType, const QString& metaCode,
                                int valType, bool sortByLic, TDataRows* rows, bool onlyListed) {
  QString column, test;
  ValueColumnAndTest(valType, &column, &test);
  fb::TParams p = SubtreeParams(organizationId, reportId, period, codePrefix);
  const qint64 metaId = FormMeta_IdByCode(reportId, metaCode);
  if (metaId < 0) {
    *rows = TDataRows();
    return false;
  }
  p.append({QStringLiteral("FORMMETAID"), metaId});
  const QString sql = QStringLiteral("SELECT H.ID_FIN, H.ORGTYPE, O.ORGCODE, O.ORGSCH, O.ORGNAME, ") + column +
                      QStringLiteral(" VALUE1, ") + kOrgTypeCase + QStringLiteral(", H.ID ID_FORMHEADER ") + kSubtree +
                      ExcludedCondition(excluded, onlyListed) +
                      PairCondition(finId, orgType, p) + QStringLiteral("and D.ID_FORMMETA = :FORMMETAID and ") + test +
                      (sortByLic ? QStringLiteral("ORDER BY O.ORGSCH, H.ORGTYPE") : QStringLiteral("ORDER BY O.ORGCODE, H.ORGTYPE"));
  // The values join the headers of the subtree.
  QString joined = sql;
  joined.replace(QStringLiteral("FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "),
                 QStringLiteral("FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
                                "LEFT JOIN FORMDATA D ON D.ID_FORMHEADER = H.ID "));
  bool ok = false;
  *rows = Execute(TDataRows(), [&] {
    TDataRows r = ToRows(Exec(joined, p));
    ok = true;
    return r;
  });
  return ok;
}

bool TdmDB::TotalDataMR_Breakdown(qint64 organizationId, qint64 reportId, const QDate& period, const QString& codePrefix,
                                  const QList<qint64>& excluded, qint64 finId, int orgType,
                                  const TFieldAttribEnumArray& groupByCols, TFieldAttribEnum fieldAttrib,
                                  const QString& fieldCode, TValTypeEnum fieldValType, const TFieldMR& fieldMR,
                                  bool sortByLic, TDataRows* rows, bool onlyListed) {
  const TFieldAttribEnum attrib = fieldAttrib == FLD_SCH ? FLD_ACCD : fieldAttrib;
  const QString column = Column(attrib);
  QString expression = column.isEmpty() ? QString() : QStringLiteral("D.") + column;
  if (column.isEmpty() && !fieldCode.contains(QLatin1String("UF")) && !fieldCode.contains(QLatin1String("AF"))) {
    // A formula of the template goes into the query only as arithmetic over
    // record columns; any other text explains nothing.
    if (!IsRecordColumnArithmetic(fieldCode)) {
      *rows = TDataRows();
      return true;
    }
    expression = QStringLiteral("(") + fieldCode + QStringLiteral(")");
  }
  QString test;
  if (fieldValType != TValTypeEnum::STR) {
    if (expression.isEmpty()) expression = QStringLiteral("0");
    test = QStringLiteral("COALESCE(") + expression + QStringLiteral(", 0) <> 0 ");
  } else {
    if (expression.isEmpty()) {
      expression = QStringLiteral("''");
    } else if (column.contains(QLatin1String("ID_"))) {
      // The catalog code of the consolidated record's element, as a literal with its quotes doubled.
      const QString code = Catalog_GetCodeById(QString(Desc(attrib).Sprav), FieldValueToInt64(fieldMR[attrib]));
      expression = QLatin1Char('\'') + QString(code).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    }
    test = QStringLiteral("COALESCE(") + expression + QStringLiteral(", '') <> '' ");
  }
  fb::TParams p = SubtreeParams(organizationId, reportId, period, codePrefix);
  const QString key = KeyCondition(fieldMR, groupByCols, p);
  const QString sql = QStringLiteral("SELECT H.ID_FIN, H.ORGTYPE, O.ORGCODE, O.ORGSCH, O.ORGNAME, ") + expression +
                      QStringLiteral(" VALUE1, ") + kOrgTypeCase + QStringLiteral(", H.ID ID_FORMHEADER ") +
                      QStringLiteral("FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
                                     "LEFT JOIN FORMDATAMR D ON D.ID_FORMHEADER = H.ID "
                                     "WHERE H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD and O.ORGCODE STARTING WITH "
                                     ":PREFIX and H.ID_ORGANIZATION <> :ORGANIZATIONID ") +
                      ExcludedCondition(excluded, onlyListed) + PairCondition(finId, orgType, p) + QStringLiteral("and ") +
                      test +
                      key.trimmed() + QLatin1Char(' ') +
                      (sortByLic ? QStringLiteral("ORDER BY O.ORGSCH, H.ORGTYPE") : QStringLiteral("ORDER BY O.ORGCODE, H.ORGTYPE"));
  bool ok = false;
  *rows = Execute(TDataRows(), [&] {
    TDataRows r = ToRows(Exec(sql, p));
    ok = true;
    return r;
  });
  return ok;
}

void TdmDB::ValueColumnAndTest(int valType, QString* column, QString* test) {
  const QString c = valType == 0   ? QStringLiteral("D.VALUESTR")
                    : valType == 1 ? QStringLiteral("D.VALUEINT")
                                   : QStringLiteral("D.VALUEFLT");
  *column = c;
  *test = c + QStringLiteral(" IS NOT NULL and ") + c + (valType == 0 ? QStringLiteral(" <> '' ") : QStringLiteral(" <> 0 "));
}

qint64 TdmDB::FormMeta_IdByCode(qint64 reportId, const QString& metaCode) {
  return Execute(qint64(-1), [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT ID FROM FORMMETA WHERE ID_REPORT = :REPORTID and METACODE = :METACODE"),
                               {{QStringLiteral("REPORTID"), reportId}, {QStringLiteral("METACODE"), metaCode}});
    return r.Rows.isEmpty() ? qint64(0) : r.Rows[0][0].toLongLong();
  });
}

bool TdmDB::IsRecordColumnArithmetic(const QString& expression) {
  static const QRegularExpression token(QStringLiteral("\\s+|[A-Za-z_][A-Za-z0-9_]*|[0-9]+(\\.[0-9]+)?|[-+*/()]"));
  // Comment markers would hide the rest of the query.
  for (const char* marker : {"--", "/*", "*/"})
    if (expression.contains(QLatin1String(marker))) return false;
  QSet<QString> columns;
  for (int a = 0; a < kFieldAttribCount; ++a)
    if (!Column(TFieldAttribEnum(a)).isEmpty()) columns.insert(Column(TFieldAttribEnum(a)).toUpper());
  int pos = 0, depth = 0;
  bool any = false;
  while (pos < expression.size()) {
    const QRegularExpressionMatch m = token.match(expression, pos, QRegularExpression::NormalMatch,
                                                  QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch() || m.capturedLength() == 0) return false;
    const QString t = m.captured();
    if (t.front().isLetter() || t.front() == QLatin1Char('_')) {
      if (!columns.contains(t.toUpper())) return false;
      any = true;
    } else if (t == QLatin1String("(")) {
      ++depth;
    } else if (t == QLatin1String(")") && --depth < 0) {
      return false;
    }
    pos += int(m.capturedLength());
  }
  return any && depth == 0;
}

QString TdmDB::QueryPlan(const QString& sql) {
  return Execute(QString(), [&] {
    fb::TStatement st(IBDatabaseMain.Connection, IBTransactionExecute, sql);
    return st.Plan();
  });
}
