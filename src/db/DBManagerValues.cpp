// The data module's operations on single-value report values, the sums over
// multi-row records, and the aggregation over subordinate institutions.

#include "db/DBManager.h"
#include "db/OrgTypes.h"

#include "util/Amount.h"

#include <algorithm>

#include <stdexcept>

namespace {

const QString kOrgTypeCase = OrgTypeSqlCase("H.ORGTYPE") + QStringLiteral(" AS ORGTYPESTR ");

// Whose values: the subtree below the institution (itself excluded), or with an
// empty mask the institution's own.
QString OrgCondition(const QString& mask) {
  return mask.isEmpty() ? QStringLiteral("WHERE ID = :ORGANIZATIONID) ")
                        : QStringLiteral("WHERE ORGCODE like :MASK and ID <> :ORGANIZATIONID) ");
}

fb::TParams AggregateParams(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType,
                            const QString& mask) {
  return {{QStringLiteral("ORGANIZATIONID"), organizationId}, {QStringLiteral("REPORTID"), reportId},
          {QStringLiteral("PERIOD"), period},                 {QStringLiteral("FINID"), finId},
          {QStringLiteral("ORGTYPE"), orgType},               {QStringLiteral("MASK"), mask}};
}

// "SUM(CASE M.NUM_COL WHEN c THEN D.VALUExxx ELSE 0 END) SUMk" for every listed column.
QString TableItems(const QList<int>& columns) {
  QStringList items;
  for (int k = 0; k < columns.size(); ++k) {
    const int n = columns[k];
    items << QStringLiteral("SUM(CASE M.NUM_COL WHEN %1 THEN D.%2 ELSE 0 END) SUM%3")
                 .arg(n <= 0 ? -n : n)
                 .arg(n <= 0 ? QStringLiteral("VALUEINT") : QStringLiteral("VALUEFLT"))
                 .arg(k + 1);
  }
  return items.join(QStringLiteral(", "));
}

double ValueOf(const fb::TRowSet& r, int typeCol, int intCol, int fltCol) {
  if (r.Rows.isEmpty()) return 0;
  const int type = r.Rows[0][typeCol].toInt();
  if (type == 1) return r.Rows[0][intCol].toDouble();
  if (type == 2) return r.Rows[0][fltCol].toDouble();
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Single values

qint64 TdmDB::FormData_Syn(qint64 formHeaderId, qint64 formMetaId, const QString& valueStr, int valueInt, double valueFlt) {
  try {
    CheckTextLength(valueStr, kValueStrMaxLength, QStringLiteral("значения (поле № %1)").arg(formMetaId));
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    return -1;
  }
  return CallId(QStringLiteral("EXECUTE PROCEDURE FORMDATA_SYN(:FORMHEADERID, :FORMMETAID, :VALUESTR, :VALUEINT, :VALUEFLT)"),
                {{QStringLiteral("FORMHEADERID"), formHeaderId},
                 {QStringLiteral("FORMMETAID"), formMetaId},
                 {QStringLiteral("VALUESTR"), valueStr},
                 {QStringLiteral("VALUEINT"), valueInt},
                 {QStringLiteral("VALUEFLT"), valueFlt}},
                {{-1, "Ошибка синхронизации пользовательских данных!"}});
}

qint64 TdmDB::FormMetaData_Syn(qint64 reportId, qint64 formHeaderId, const QString& metaCode, const QString& metaName,
                               int valType, const QString& valueStr, int valueInt, double valueFlt) {
  bool noMeta = false;
  const qint64 r = Execute(qint64(-1), [&] {
    CheckTextLength(valueStr, kValueStrMaxLength, QStringLiteral("поля ") + metaCode);
    // A report is saved as one batch of thousands of values: inside a batch a
    // known definition comes from memory and the value is one statement.
    qint64 metaId = NoStartEndTransaction ? BatchMetaLookup(reportId, metaCode, metaName, valType) : 0;
    if (metaId > 0) {
      Exec(QStringLiteral("UPDATE OR INSERT INTO FORMDATA (ID_FORMHEADER, ID_FORMMETA, VALUESTR, VALUEINT, VALUEFLT) "
                          "VALUES (:FORMHEADERID, :FORMMETAID, :VALUESTR, :VALUEINT, :VALUEFLT) "
                          "MATCHING (ID_FORMHEADER, ID_FORMMETA)"),
           {{QStringLiteral("FORMHEADERID"), formHeaderId},
            {QStringLiteral("FORMMETAID"), metaId},
            {QStringLiteral("VALUESTR"), valueStr},
            {QStringLiteral("VALUEINT"), valueInt},
            {QStringLiteral("VALUEFLT"), valueFlt}});
    } else {
      const fb::TRowSet res = Exec(QStringLiteral("EXECUTE PROCEDURE FORMMETADATA_SYN(:REPORTID, :FORMHEADERID, :METACODE, "
                                                  ":METANAME, :VALTYPE, :VALUESTR, :VALUEINT, :VALUEFLT)"),
                                   {{QStringLiteral("REPORTID"), reportId},
                                    {QStringLiteral("FORMHEADERID"), formHeaderId},
                                    {QStringLiteral("METACODE"), metaCode},
                                    {QStringLiteral("METANAME"), metaName},
                                    {QStringLiteral("VALTYPE"), valType},
                                    {QStringLiteral("VALUESTR"), valueStr},
                                    {QStringLiteral("VALUEINT"), valueInt},
                                    {QStringLiteral("VALUEFLT"), valueFlt}});
      metaId = res.Rows.isEmpty() || res.Rows[0][0].isNull() ? -1 : res.Rows[0][0].toLongLong();
      RememberBatchMeta(reportId, metaCode, metaName, valType, metaId);
    }
    if (metaId <= 0) {
      noMeta = true;
      return qint64(-1);
    }
    return metaId;
  });
  if (noMeta) SetLastError(QStringLiteral("Ошибка синхронизации метаданных!"));
  return r;
}

bool TdmDB::FormMeta_GetByReport(qint64 reportId, QHash<QString, TFormMetaDef>* definitions) {
  definitions->clear();
  return Execute(false, [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT ID, METACODE, METANAME, VALTYPE FROM FORMMETA WHERE ID_REPORT = :REPORTID"),
                               {{QStringLiteral("REPORTID"), reportId}});
    definitions->reserve(r.Rows.size());
    for (const auto& row : r.Rows)
      definitions->insert(row[1].toString(), TFormMetaDef{row[0].toLongLong(), row[2].toString(), row[3].toInt()});
    return true;
  });
}

qint64 TdmDB::FormData_RemAll(qint64 formHeaderId) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE FORMDATA_REMALL(:FORMHEADERID)"),
                {{QStringLiteral("FORMHEADERID"), formHeaderId}}, {{-1, "Ошибка полного удаления данных формы!"}});
}

qint64 TdmDB::FormData_RemNotWritten(qint64 formHeaderId) {
  return Execute(qint64(-1), [&] {
    // A row version carries the number of the transaction that wrote it.
    Exec(QStringLiteral("DELETE FROM FORMDATA WHERE ID_FORMHEADER = :H AND RDB$RECORD_VERSION <> CURRENT_TRANSACTION"),
         {{QStringLiteral("H"), formHeaderId}});
    return qint64(0);
  });
}

bool TdmDB::FormData_GetAll(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT D.VALUESTR, D.VALUEINT, D.VALUEFLT, M.METACODE, M.METANAME, M.VALTYPE FROM FORMDATA D "
                                   "JOIN FORMMETA M ON D.ID_FORMMETA = M.ID JOIN FORMHEADERS H ON D.ID_FORMHEADER = H.ID WHERE "
                                   "H.ID_ORGANIZATION = :ORGANIZATIONID and H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD and "
                                   "H.ID_FIN = :FINID and H.ORGTYPE = :ORGTYPE"),
                    {{QStringLiteral("ORGANIZATIONID"), organizationId},
                     {QStringLiteral("REPORTID"), reportId},
                     {QStringLiteral("PERIOD"), period},
                     {QStringLiteral("FINID"), finId},
                     {QStringLiteral("ORGTYPE"), orgType}}, rows);
}

bool TdmDB::FormData_GetAll(qint64 headId, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT D.VALUESTR, D.VALUEINT, D.VALUEFLT, M.METACODE, M.METANAME, M.VALTYPE, M.ID ID_FORMMETA "
                                   "FROM FORMDATA D JOIN FORMMETA M ON D.ID_FORMMETA = M.ID JOIN FORMHEADERS H ON "
                                   "D.ID_FORMHEADER = H.ID WHERE D.ID_FORMHEADER = :HEADID"),
                    {{QStringLiteral("HEADID"), headId}}, rows);
}

double TdmDB::FormData_GetFieldValueByCode(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId,
                                           int orgType, const QString& metaCode) {
  return Execute(0.0, [&] {
    return ValueOf(Exec(QStringLiteral("SELECT D.VALUESTR, D.VALUEINT, D.VALUEFLT, M.VALTYPE FROM FORMDATA D JOIN FORMMETA M "
                                       "ON D.ID_FORMMETA = M.ID JOIN FORMHEADERS H ON D.ID_FORMHEADER = H.ID WHERE "
                                       "H.ID_ORGANIZATION = :ORGANIZATIONID and H.ID_REPORT = :REPORTID and H.PERIOD = "
                                       ":PERIOD and H.ID_FIN = :FINID and H.ORGTYPE = :ORGTYPE and M.METACODE = :METACODE"),
                        {{QStringLiteral("ORGANIZATIONID"), organizationId},
                         {QStringLiteral("REPORTID"), reportId},
                         {QStringLiteral("PERIOD"), period},
                         {QStringLiteral("FINID"), finId},
                         {QStringLiteral("ORGTYPE"), orgType},
                         {QStringLiteral("METACODE"), metaCode}}),
                   3, 1, 2);
  });
}

double TdmDB::FormData_GetFieldValueByCodeExt(qint64 headId, qint64 reportId, const QString& metaCode) {
  return Execute(0.0, [&] {
    return ValueOf(Exec(QStringLiteral("SELECT M.VALTYPE, D.VALUESTR, D.VALUEINT, D.VALUEFLT FROM FORMDATA D JOIN FORMMETA M "
                                       "ON D.ID_FORMMETA = M.ID WHERE D.ID_FORMHEADER = :HEADID and M.ID_REPORT = :REPORTID "
                                       "and M.METACODE = :METACODE"),
                        {{QStringLiteral("HEADID"), headId},
                         {QStringLiteral("REPORTID"), reportId},
                         {QStringLiteral("METACODE"), metaCode}}),
                   0, 2, 3);
  });
}

// ---------------------------------------------------------------------------
// Multi-row records without the field model

qint64 TdmDB::FormDataMR_Rem(qint64 formHeaderId, int numStr) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE FORMDATAMR_REM(:FORMHEADERID, :NUM_STR)"),
                {{QStringLiteral("FORMHEADERID"), formHeaderId}, {QStringLiteral("NUM_STR"), numStr}},
                {{-1, "Ошибка удаления метаданных формы по номеру строки!"}});
}

qint64 TdmDB::FormDataMR_RemAll(qint64 formHeaderId) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE FORMDATAMR_REMALL(:FORMHEADERID)"),
                {{QStringLiteral("FORMHEADERID"), formHeaderId}},
                {{-1, "Ошибка полного удаления данных формы с множ строками!"}});
}

qint64 TdmDB::FormDataMR_RoundSums(qint64 formHeaderId) {
  return Execute(qint64(-1), [&] {
    QStringList columns;
    for (int k = 1; k <= 14; ++k) columns << QStringLiteral("SUM%1").arg(k);
    const fb::TRowSet r = Exec(QStringLiteral("SELECT ID, ") + columns.join(QStringLiteral(", ")) +
                                   QStringLiteral(" FROM FORMDATAMR WHERE ID_FORMHEADER = :H"),
                               {{QStringLiteral("H"), formHeaderId}});
    qint64 changed = 0;
    for (const auto& row : r.Rows) {
      QStringList sets;
      fb::TParams p{{QStringLiteral("ID"), row[0]}};
      for (int k = 1; k <= 14; ++k) {
        if (row[k].isNull()) continue;
        const double stored = row[k].toDouble();
        const double rounded = RoundAmount(stored);
        if (rounded == stored) continue;
        sets << QStringLiteral("%1 = :%1").arg(columns[k - 1]);
        p.append({columns[k - 1], rounded});
      }
      if (sets.isEmpty()) continue;
      Exec(QStringLiteral("UPDATE FORMDATAMR SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ID = :ID"), p);
      ++changed;
    }
    return changed;
  });
}

double TdmDB::SumCall(const char* proc, const char* param, qint64 headerId, const QString& value, int sumNum) {
  return Execute(0.0, [&] {
    const fb::TRowSet r = Exec(QStringLiteral("EXECUTE PROCEDURE %1(:FORMHEADERID, :%2, :SUM_NUM)")
                                      .arg(QLatin1String(proc), QLatin1String(param)),
                                  {{QStringLiteral("FORMHEADERID"), headerId},
                                   {QString::fromLatin1(param), value},
                                   {QStringLiteral("SUM_NUM"), sumNum}});
    return r.Rows.isEmpty() ? 0.0 : r.Rows[0][0].toDouble();
  });
}

double TdmDB::FormDataMR_GetSumByAcc(qint64 formHeaderId, const QString& accStr, int sumNum) {
  return SumCall("FORMDATAMR_GETSUMBYACC", "ACCSTR", formHeaderId, accStr, sumNum);
}
double TdmDB::FormDataMR_GetSumByStr(qint64 formHeaderId, const QString& codeStr, int sumNum) {
  return SumCall("FORMDATAMR_GETSUMBYSTR", "CODESTR", formHeaderId, codeStr, sumNum);
}
double TdmDB::FormDataMR_GetSumByKosgu(qint64 formHeaderId, const QString& kosguStr, int sumNum) {
  return SumCall("FORMDATAMR_GETSUMBYKOSGU", "KOSGUSTR", formHeaderId, kosguStr, sumNum);
}
double TdmDB::FormDataMR_GetSumByKvr(qint64 formHeaderId, const QString& kvrStr, int sumNum) {
  return SumCall("FORMDATAMR_GETSUMBYKVR", "KVRSTR", formHeaderId, kvrStr, sumNum);
}
double TdmDB::FormDataMR_GetSumByGrp(qint64 formHeaderId, const QString& numGrpStr, int sumNum) {
  return SumCall("FORMDATAMR_GETSUMBYGRP", "NUMGRPSTR", formHeaderId, numGrpStr, sumNum);
}

// ---------------------------------------------------------------------------
// Aggregation

bool TdmDB::TotalData_GetAll(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType,
                             const QString& mask, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT '0' VALUESTR, SUM(VALUEINT) VALUEINT, SUM(VALUEFLT) VALUEFLT, METACODE, METANAME, "
                                   "VALTYPE, MIN(ID_FORMMETA) ID_FORMMETA FROM (SELECT D.VALUESTR, D. VALUEINT, D.VALUEFLT, "
                                   "M.METACODE, M.METANAME, M.VALTYPE, D.ID_FORMMETA FROM FORMDATA D JOIN FORMMETA M ON "
                                   "D.ID_FORMMETA = M.ID JOIN FORMHEADERS H ON D.ID_FORMHEADER = H.ID WHERE (:ORGTYPE = 0 or "
                                   "H.ORGTYPE = :ORGTYPE) and H.ID_ORGANIZATION IN (SELECT ID FROM ORGANIZATIONS ") +
                        OrgCondition(mask) +
                        QStringLiteral("and H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD and (:FINID = 0 or H.ID_FIN = :FINID)) "
                                       "GROUP BY METACODE, METANAME, VALTYPE"),
                    AggregateParams(organizationId, reportId, period, finId, orgType, mask), rows);
}

bool TdmDB::TotalData_GetByMetaCode(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId,
                                    int orgType, const QString& mask, const QString& metaCode, int valType,
                                    bool sortByLic, TDataRows* rows) {
  // A field that cannot be read matches no value.
  const qint64 metaId = std::max(FormMeta_IdByCode(reportId, metaCode), qint64(0));
  QString column, test;
  ValueColumnAndTest(valType, &column, &test);
  fb::TParams p = AggregateParams(organizationId, reportId, period, finId, orgType, mask);
  p.append({QStringLiteral("FORMMETAID"), metaId});
  return BrowseRows(QStringLiteral("SELECT H.ID_FIN, H.ORGTYPE, O.ORGCODE, O.ORGSCH, O.ORGNAME, ") + column +
                        QStringLiteral(" VALUE1, ") + kOrgTypeCase +
                        QStringLiteral("FROM FORMDATA D JOIN FORMHEADERS H ON D.ID_FORMHEADER = H.ID JOIN ORGANIZATIONS O ON "
                                       "H.ID_ORGANIZATION = O.ID WHERE (:ORGTYPE = 0 or H.ORGTYPE = :ORGTYPE) and "
                                       "H.ID_ORGANIZATION IN (SELECT ID FROM ORGANIZATIONS WHERE ORGCODE like :MASK and ID <> "
                                       ":ORGANIZATIONID) and H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD and (:FINID = 0 or "
                                       "H.ID_FIN = :FINID) and D.ID_FORMMETA = :FORMMETAID and ") +
                        test + (sortByLic ? QStringLiteral("ORDER BY O.ORGSCH, H.ORGTYPE") : QStringLiteral("ORDER BY O.ORGCODE, H.ORGTYPE")),
                    p, rows);
}

bool TdmDB::TableData_GetAll(const QString& mask, const QList<int>& columns, const QDate& period, qint64 reportId,
                             qint64 organizationId, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT H.ID_ORGANIZATION, H.ID_FIN, H.ORGTYPE, M.NUM_STR, ") + TableItems(columns) +
                        QStringLiteral(" FROM FORMDATA D JOIN TEMPFORMMETA M ON D.ID_FORMMETA = M.ID JOIN FORMHEADERS H ON "
                                       "D.ID_FORMHEADER = H.ID JOIN ORGANIZATIONS O ON H.ID_ORGANIZATION = O.ID WHERE O.ORGCODE "
                                       "LIKE :MASK and H.ID_ORGANIZATION <> :ORGANIZATIONID and H.ID_REPORT = :REPORTID and "
                                       "H.PERIOD = :PERIOD GROUP BY 1,2,3,4 ORDER BY 4"),
                    {{QStringLiteral("MASK"), mask},
                     {QStringLiteral("ORGANIZATIONID"), organizationId},
                     {QStringLiteral("REPORTID"), reportId},
                     {QStringLiteral("PERIOD"), period}}, rows);
}

bool TdmDB::TotalDataTable_GetAll(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId,
                                  int orgType, const QString& mask, const QList<int>& columns, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT M.NUM_STR, ") + TableItems(columns) +
                        QStringLiteral(" FROM FORMDATA D JOIN TEMPFORMMETA M ON D.ID_FORMMETA = M.ID JOIN FORMHEADERS H ON "
                                       "D.ID_FORMHEADER = H.ID JOIN ORGANIZATIONS O ON H.ID_ORGANIZATION = O.ID ") +
                        (mask.isEmpty() ? QStringLiteral("WHERE :MASK = '' and H.ID_ORGANIZATION = :ORGANIZATIONID ")
                                        : QStringLiteral("WHERE O.ORGCODE LIKE :MASK and H.ID_ORGANIZATION <> :ORGANIZATIONID ")) +
                        QStringLiteral("and (:ORGTYPE = 0 or H.ORGTYPE = :ORGTYPE) and H.ID_REPORT = :REPORTID and H.PERIOD = "
                                       ":PERIOD and (:FINID = 0 or H.ID_FIN = :FINID) GROUP BY 1 ORDER BY 1"),
                    AggregateParams(organizationId, reportId, period, finId, orgType, mask), rows);
}
