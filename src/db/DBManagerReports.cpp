// The data module's operations on the report configuration (reports, sets,
// versions, templates), field definitions, report headers and the scratch
// tables of template cells and lines.

#include "db/DBManager.h"
#include "db/OrgTypes.h"

namespace {

const QString kOrgTypeStr = OrgTypeSqlCase("H.ORGTYPE") + QStringLiteral(" AS ORGTYPESTR");

QVariant DateOrNull(const QDateTime& d) { return d.isValid() ? QVariant(d) : QVariant(); }

// The end of the month of a date: last day, 23:59:59.999.
QDateTime MonthEnd(const QDate& d) {
  return QDateTime(QDate(d.year(), d.month(), d.daysInMonth()), QTime(23, 59, 59, 999));
}

fb::TParams HeaderKey(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType) {
  return {{QStringLiteral("ORGANIZATIONID"), organizationId},
          {QStringLiteral("REPORTID"), reportId},
          {QStringLiteral("PERIOD"), period},
          {QStringLiteral("FINID"), finId},
          {QStringLiteral("ORGTYPE"), orgType}};
}

}  // namespace

// ---------------------------------------------------------------------------
// Reports, sets, versions

namespace {
QString ReportsFromSet(const QString& inner, int orgType, bool forSvod) {
  return QStringLiteral("SELECT * FROM REPORTS WHERE ID IN (") + inner +
         QStringLiteral(") AND (:ORGTYPE = 0 OR CATELSUBTYPE = 0 OR CATELSUBTYPE = :ORGTYPE") +
         (orgType == 2 ? QStringLiteral(" OR CATELSUBTYPE = 3") : QString()) + QStringLiteral(") ") +
         (forSvod ? QStringLiteral("AND (NOSVOD = 0) ") : QString()) + QStringLiteral("ORDER BY CATELNAME, CATELCODE ASC");
}
}  // namespace

bool TdmDB::Reports_GetFromSet(qint64 reportSetId, int orgType, bool forSvod, TDataRows* rows) {
  if (orgType == 3) orgType = 2;
  return BrowseRows(ReportsFromSet(QStringLiteral("SELECT ID_REPORT FROM REPORTRELATIONS WHERE ID_REPORTSET = :REPORTSETID"),
                                   orgType, forSvod),
                    {{QStringLiteral("REPORTSETID"), reportSetId}, {QStringLiteral("ORGTYPE"), orgType}}, rows);
}

bool TdmDB::Reports_GetFromSetByPeriod(qint64 reportSetId, const QDate& period, int orgType, bool forSvod, TDataRows* rows) {
  if (orgType == 3) orgType = 2;
  return BrowseRows(ReportsFromSet(QStringLiteral("SELECT R.ID_REPORT FROM REPORTRELATIONS R JOIN REPORTVERSIONS V ON "
                                                  "V.ID_REPORT = R.ID_REPORT WHERE R.ID_REPORTSET = :REPORTSETID AND "
                                                  ":PERIOD >= V.DATE_FROM AND :PERIOD <= V.DATE_TO"),
                                   orgType, forSvod),
                    {{QStringLiteral("REPORTSETID"), reportSetId},
                     {QStringLiteral("PERIOD"), period},
                     {QStringLiteral("ORGTYPE"), orgType}}, rows);
}

bool TdmDB::Reports_GetVersionsByReportId(qint64 reportId, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT ID, DATE_FROM, DATE_TO, VER FROM REPORTVERSIONS WHERE ID_REPORT = :REPORTID"),
                    {{QStringLiteral("REPORTID"), reportId}}, rows);
}

QString TdmDB::Reports_GetVersionByReportIdAndPeriod(qint64 reportId, const QDate& period) {
  return CallText(QStringLiteral("SELECT VER FROM REPORTVERSIONS WHERE ID_REPORT = :REPORTID and :PERIOD >= DATE_FROM and "
                                 ":PERIOD <= DATE_TO"),
                  {{QStringLiteral("REPORTID"), reportId}, {QStringLiteral("PERIOD"), period}});
}

bool TdmDB::Reports_VersionsEqual(qint64 reportId, const QString& verFrom, const QString& verTo) {
  return Execute(false, [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT CHGTYPE FROM REPORTVERSIONS WHERE ID_REPORT = :REPORTID and VER > "
                                              ":VER_FROM and VER <= :VER_TO"),
                               {{QStringLiteral("REPORTID"), reportId},
                                {QStringLiteral("VER_FROM"), verFrom},
                                {QStringLiteral("VER_TO"), verTo}});
    for (const auto& row : r.Rows)
      if (!row[0].toString().contains(QLatin1Char('M'))) return false;
    return true;
  });
}

qint64 TdmDB::ReportVersions_Add(qint64 reportId, const QDate& dateFrom, const QDate& dateTo, const QString& ver) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE REPORTVERSIONS_ADD(:REPORTID, :DATEFROM, :DATETO, :VER)"),
                {{QStringLiteral("REPORTID"), reportId},
                 {QStringLiteral("DATEFROM"), dateFrom},
                 {QStringLiteral("DATETO"), dateTo},
                 {QStringLiteral("VER"), ver}},
                {{-1, "Ошибка при добавлении версии отчета!"}});
}

qint64 TdmDB::ReportVersions_Mod(qint64 id, const QDate& dateFrom, const QDate& dateTo, const QString& ver) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE REPORTVERSIONS_MOD(:ID, :DATEFROM, :DATETO, :VER)"),
                {{QStringLiteral("ID"), id},
                 {QStringLiteral("DATEFROM"), dateFrom},
                 {QStringLiteral("DATETO"), dateTo},
                 {QStringLiteral("VER"), ver}},
                {{-1, "Ошибка при изменении версии отчета!"}});
}

qint64 TdmDB::ReportVersions_Rem(qint64 id) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE REPORTVERSIONS_REM(:ID)"), {{QStringLiteral("ID"), id}},
                {{-1, "Ошибка при удалении версии отчета!"}});
}

QString TdmDB::ReportVersions_GetVerByIdAndPeriod(qint64 reportId, const QDate& period) {
  return CallText(QStringLiteral("EXECUTE PROCEDURE REPORTVERSIONS_GETVERBYID(:ID, :PERIOD)"),
                  {{QStringLiteral("ID"), reportId}, {QStringLiteral("PERIOD"), period}});
}

int TdmDB::Reports_Include(qint64 reportId, qint64 reportSetId) {
  return int(CallId(QStringLiteral("EXECUTE PROCEDURE REPORTRELATIONS_ADD(:REPORTID, :REPORTSETID)"),
                    {{QStringLiteral("REPORTID"), reportId}, {QStringLiteral("REPORTSETID"), reportSetId}},
                    {{-1, "Отчет уже включен в данный набор!"}}));
}

int TdmDB::Reports_Exclude(qint64 reportId, qint64 reportSetId) {
  return int(CallId(QStringLiteral("EXECUTE PROCEDURE REPORTRELATIONS_REM(:REPORTID, :REPORTSETID)"),
                    {{QStringLiteral("REPORTID"), reportId}, {QStringLiteral("REPORTSETID"), reportSetId}},
                    {{-1, "Невозможно исключить отчет!"}}));
}

bool TdmDB::ReportSets_GetAll(TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT ID, '' AS CATELCODE, CATELNAME FROM REPORTSETS"), {}, rows);
}

QString TdmDB::ReportSets_GetNameById(qint64 id) {
  return CallText(QStringLiteral("EXECUTE PROCEDURE REPORTSETS_GETNAMEBYID(:ID)"), {{QStringLiteral("ID"), id}});
}

QString TdmDB::Template_GetFileName(qint64 reportId, const QDate& period) {
  return CallText(QStringLiteral("EXECUTE PROCEDURE TEMPLATE_GETFILENAME(:REPORTID, :PERIOD)"),
                  {{QStringLiteral("REPORTID"), reportId}, {QStringLiteral("PERIOD"), period}});
}

// ---------------------------------------------------------------------------
// Field definitions

qint64 TdmDB::FormMeta_Syn(qint64 reportId, const QString& metaCode, const QString& metaName, int valType) {
  const qint64 id = CallId(QStringLiteral("EXECUTE PROCEDURE FORMMETA_SYN(:REPORTID, :METACODE, :METANAME, :VALTYPE)"),
                {{QStringLiteral("REPORTID"), reportId},
                 {QStringLiteral("METACODE"), metaCode},
                 {QStringLiteral("METANAME"), metaName},
                 {QStringLiteral("VALTYPE"), valType}},
                {{-1, "Ошибка синхронизации метаданных!"}});
  RememberBatchMeta(reportId, metaCode, metaName, valType, id);
  return id;
}

int TdmDB::FormMeta_GetById(qint64 metaId, QString* metaCode, QString* metaName, int* valType) {
  *metaCode = QString();
  *metaName = QString();
  *valType = 0;
  return Execute(-1, [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT METACODE, METANAME, VALTYPE FROM FORMMETA WHERE ID = :METAID"),
                               {{QStringLiteral("METAID"), metaId}});
    if (r.Rows.isEmpty()) return -1;
    *metaCode = r.Rows[0][0].toString();
    *metaName = r.Rows[0][1].toString();
    *valType = r.Rows[0][2].toInt();
    return 1;
  });
}

// ---------------------------------------------------------------------------
// Report headers

qint64 TdmDB::FormHeaders_Syn(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE FORMHEADERS_SYN(:ORGANIZATIONID, :REPORTID, :PERIOD, :FINID, :ORGTYPE)"),
                HeaderKey(organizationId, reportId, period, finId, orgType), {{-1, "Ошибка синхронизации заголовков!"}});
}

qint64 TdmDB::FormHeaders_Get(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType) {
  return CallId(QStringLiteral("SELECT ID FROM FORMHEADERS WHERE ID_ORGANIZATION = :ORGANIZATIONID and ID_REPORT = "
                               ":REPORTID and PERIOD = :PERIOD and ID_FIN = :FINID and ORGTYPE = :ORGTYPE"),
                HeaderKey(organizationId, reportId, period, finId, orgType), {{-1, "Ошибка получения заголовков!"}});
}

bool TdmDB::FormHeaders_Exist(qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId, int orgType) {
  return Execute(false, [&] {
    return !Exec(QStringLiteral("SELECT ID FROM FORMHEADERS WHERE ID_REPORT = :REPORTID and ID_ORGANIZATION = "
                                ":ORGANIZATIONID and PERIOD = :PERIOD and ID_FIN = :FINID and ORGTYPE = :ORGTYPE"),
                 HeaderKey(organizationId, reportId, period, finId, orgType))
                .Rows.isEmpty();
  });
}

qint64 TdmDB::FormHeaders_GetWithPeriodType(qint64 organizationId, qint64 reportId, const QDate& period, int periodType,
                                            qint64 finId, int orgType, QDateTime* rPeriod) {
  QString sql;
  fb::TParams p = HeaderKey(organizationId, reportId, period, finId, orgType);
  if (periodType == 1 || periodType == 2) {
    const int year = period.year() - (periodType == 2 ? 1 : 0);
    *rPeriod = periodType == 1 ? QDateTime(QDate(year, 1, 1), QTime(0, 0))
                               : QDateTime(QDate(year, 12, 31), QTime(23, 59, 59, 999));
    sql = QStringLiteral("SELECT ID, PERIOD FROM FORMHEADERS WHERE ID_ORGANIZATION = :ORGANIZATIONID and ID_REPORT = "
                         ":REPORTID and PERIOD < :PERIOD and EXTRACT(YEAR FROM PERIOD) = :YEAR and ID_FIN = :FINID and "
                         "ORGTYPE = :ORGTYPE ORDER BY 2") +
          (periodType == 2 ? QStringLiteral(" DESC") : QString());
    p.append({QStringLiteral("YEAR"), year});
  } else {
    *rPeriod = QDateTime(period, QTime(0, 0));
    sql = QStringLiteral("SELECT ID, PERIOD FROM FORMHEADERS WHERE ID_ORGANIZATION = :ORGANIZATIONID and ID_REPORT = "
                         ":REPORTID and PERIOD = :PERIOD and ID_FIN = :FINID and ORGTYPE = :ORGTYPE");
  }
  const qint64 id = Execute(qint64(-1), [&] {
    const fb::TRowSet r = Exec(sql, p);
    if (r.Rows.isEmpty()) return qint64(-1);
    const QDate found = r.Rows[0][1].toDate();
    *rPeriod = (periodType == 1 || periodType == 2) ? MonthEnd(found) : QDateTime(found, QTime(0, 0));
    return r.Rows[0][0].toLongLong();
  });
  if (id == -1) SetLastError(QStringLiteral("Ошибка получения заголовков!"));
  return id;
}

bool TdmDB::FormHeaders_Upd(qint64 headId, qint64 organizationId, qint64 reportId, const QDate& period, qint64 finId,
                            int orgType) {
  fb::TParams p = HeaderKey(organizationId, reportId, period, finId, orgType);
  p.append({QStringLiteral("HEADID"), headId});
  return Execute(false, [&] {
    Exec(QStringLiteral("UPDATE FORMHEADERS SET ID_REPORT = :REPORTID, ID_ORGANIZATION = :ORGANIZATIONID, PERIOD = "
                        ":PERIOD, ID_FIN = :FINID, ORGTYPE = :ORGTYPE, ISSVOD = 0 WHERE ID = :HEADID"),
         p);
    return true;
  });
}

qint64 TdmDB::FormHeaders_Rem(qint64 id) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE FORMHEADERS_REM(:ID)"), {{QStringLiteral("ID"), id}},
                {{-1, "Невозможно удалить заголовок отчета!"}});
}

qint64 TdmDB::FormHeaders_RemByOrgIdAndPeriod(qint64 organizationId, const QDate& period) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE FORMHEADERS_REMBYORGIDANDPERIOD(:ORGANIZATIONID, :PERIOD)"),
                {{QStringLiteral("ORGANIZATIONID"), organizationId}, {QStringLiteral("PERIOD"), period}},
                {{-1, "Невозможно удалить заголовок отчета!"}});
}

bool TdmDB::FormHeaders_RemByOrgRepPeriod(qint64 organizationId, qint64 reportId, const QDate& period) {
  const bool ok = Execute(false, [&] {
    Exec(QStringLiteral("DELETE FROM FORMHEADERS WHERE ID_ORGANIZATION = :ORGID and ID_REPORT = :REPORTID and PERIOD = "
                        ":PERIOD"),
         {{QStringLiteral("ORGID"), organizationId}, {QStringLiteral("REPORTID"), reportId}, {QStringLiteral("PERIOD"), period}});
    return true;
  });
  if (!ok) SetLastError(QStringLiteral("Ошибка удаления заголовков!"));
  return ok;
}

qint64 TdmDB::FormHeaders_SetDates(qint64 id, const QDateTime& dateCreate, const QDateTime& dateLoad,
                                   const QDateTime& dateAccept) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE FORMHEADERS_SETDATES(:ID, :DATECREATE, :DATELOAD, :DATEACCEPT)"),
                {{QStringLiteral("ID"), id},
                 {QStringLiteral("DATECREATE"), DateOrNull(dateCreate)},
                 {QStringLiteral("DATELOAD"), DateOrNull(dateLoad)},
                 {QStringLiteral("DATEACCEPT"), DateOrNull(dateAccept)}},
                {{-1, "Ошибка установки дат заголовков!"}});
}

bool TdmDB::FormHeaders_SetConsolidated(qint64 id) {
  return Execute(false, [&] {
    Exec(QStringLiteral("UPDATE FORMHEADERS SET ISSVOD = 1 WHERE ID = :ID"), {{QStringLiteral("ID"), id}});
    return !Exec(QStringLiteral("SELECT 1 FROM FORMHEADERS WHERE ID = :ID"), {{QStringLiteral("ID"), id}}).Rows.isEmpty();
  });
}

int TdmDB::FormHeaders_IsConsolidated(qint64 id) {
  return Execute(-1, [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT ISSVOD FROM FORMHEADERS WHERE ID = :ID"), {{QStringLiteral("ID"), id}});
    return r.Rows.isEmpty() ? -1 : (r.Rows[0][0].toInt() != 0 ? 1 : 0);
  });
}

bool TdmDB::FormHeaders_SetDateList(qint64 id, const QDateTime& listed) {
  return Execute(false, [&] {
    const QVariant value = listed.isValid() ? QVariant(listed.toUTC()) : QVariant();
    Exec(QStringLiteral("UPDATE FORMHEADERS SET DATELIST = :DATELIST WHERE ID = :ID"),
         {{QStringLiteral("DATELIST"), value}, {QStringLiteral("ID"), id}});
    return !Exec(QStringLiteral("SELECT 1 FROM FORMHEADERS WHERE ID = :ID"), {{QStringLiteral("ID"), id}}).Rows.isEmpty();
  });
}

qint64 TdmDB::FormHeaders_ReverseAccept(qint64 id, const QDateTime& dateAccept) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE FORMHEADERS_REVERSEACCEPT(:ID, :DATEACCEPT)"),
                {{QStringLiteral("ID"), id}, {QStringLiteral("DATEACCEPT"), DateOrNull(dateAccept)}},
                {{-1, "Ошибка установки признака принятия для заголовков!"}});
}

bool TdmDB::FormHeaders_SetDateAccept(qint64 organizationId, const QDate& period, const QDateTime& setDate) {
  return Execute(false, [&] {
    Exec(QStringLiteral("UPDATE FORMHEADERS SET DATEACCEPT = :DATEACCEPT WHERE ID_ORGANIZATION = :ORGANIZATIONID and "
                        "PERIOD = :PERIOD"),
         {{QStringLiteral("DATEACCEPT"), DateOrNull(setDate)},
          {QStringLiteral("ORGANIZATIONID"), organizationId},
          {QStringLiteral("PERIOD"), period}});
    return true;
  });
}

bool TdmDB::FormHeaders_SetDateCreate(qint64 organizationId, const QDate& period, const QDateTime& setDate) {
  return Execute(false, [&] {
    Exec(QStringLiteral("UPDATE FORMHEADERS SET DATECREATE = :DATECREATE WHERE ID_ORGANIZATION = :ORGANIZATIONID and "
                        "PERIOD = :PERIOD"),
         {{QStringLiteral("DATECREATE"), DateOrNull(setDate)},
          {QStringLiteral("ORGANIZATIONID"), organizationId},
          {QStringLiteral("PERIOD"), period}});
    return true;
  });
}

QDateTime TdmDB::FormHeaders_GetDateAccept(qint64 organizationId, const QDate& period) {
  return Execute(QDateTime(), [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT MIN(DATEACCEPT) FROM FORMHEADERS WHERE ID_ORGANIZATION = "
                                              ":ORGANIZATIONID and PERIOD = :PERIOD"),
                               {{QStringLiteral("ORGANIZATIONID"), organizationId}, {QStringLiteral("PERIOD"), period}});
    return r.Rows.isEmpty() ? QDateTime() : r.Rows[0][0].toDateTime();
  });
}

QDateTime TdmDB::FormHeaders_GetDateCreateByOrgIdAndPeriod(qint64 organizationId, const QDate& period) {
  return Execute(QDateTime(), [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT MAX(DATECREATE) DATECREATE FROM FORMHEADERS WHERE ID_ORGANIZATION = "
                                              ":ORGANIZATIONID and PERIOD = :PERIOD"),
                               {{QStringLiteral("ORGANIZATIONID"), organizationId}, {QStringLiteral("PERIOD"), period}});
    return r.Rows.isEmpty() ? QDateTime() : r.Rows[0][0].toDateTime();
  });
}

QString TdmDB::FormHeaders_OrgTypes(qint64 organizationId, const QDate& period) {
  return Execute(QString(), [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT ORGTYPE FROM FORMHEADERS WHERE ID_ORGANIZATION = :ORGANIZATIONID and "
                                              "PERIOD = :PERIOD GROUP BY ORGTYPE ORDER BY 1"),
                               {{QStringLiteral("ORGANIZATIONID"), organizationId}, {QStringLiteral("PERIOD"), period}});
    QString s;
    for (const auto& row : r.Rows) s += row[0].toString();
    return s;
  });
}

bool TdmDB::FormHeaders_GetFinOrgType(qint64 organizationId, qint64 reportId, const QDate& period, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT ID_FIN FINID, ORGTYPE, ID HEADID, ID_ORGANIZATION ORGID, PERIOD, ID_REPORT REPORTID "
                                   "FROM FORMHEADERS WHERE ID_ORGANIZATION = :ORGANIZATIONID and ID_REPORT = :REPORTID and "
                                   "PERIOD = :PERIOD"),
                    {{QStringLiteral("ORGANIZATIONID"), organizationId},
                     {QStringLiteral("REPORTID"), reportId},
                     {QStringLiteral("PERIOD"), period}}, rows);
}

bool TdmDB::FormHeaders_GetByPeriod(const QDate& period, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT MIN(H.ID) HEADID, MIN(H.PERIOD) PERIOD, MAX(H.DATECREATE) DATECREATE, "
                                   "MAX(H.DATELOAD) DATELOAD, MAX(H.DATEACCEPT) DATEACCEPT, MIN(O.ID) ID, O.ORGCODE, O.ORGNAME, "
                                   "O.ORGFULLNAME, O.ORGTYPE, O.ORGSCH, O.ORGEMAIL FROM FORMHEADERS H JOIN ORGANIZATIONS O ON "
                                   "O.ID = ID_ORGANIZATION WHERE H.PERIOD = :PERIOD GROUP BY ORGCODE, ORGNAME, ORGFULLNAME, "
                                   "ORGTYPE, ORGSCH, ORGEMAIL"),
                    {{QStringLiteral("PERIOD"), period}}, rows);
}

bool TdmDB::FormHeaders_GetAll(const QString& where, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT * FROM (SELECT H.ID HEADID, H.ID_REPORT REPORTID, H.ID_FIN FINID, F.CATELCODE "
                                   "FINCODE, R.CATELNAME REPORTNAME, R.CATELTYPE REPORTTYPE, H.PERIOD PERIOD, H.DATECREATE, "
                                   "H.DATELOAD, H.DATEACCEPT, O.ID ORGID, O.ORGCODE ORGCODE, O.ORGNAME, H.ORGTYPE, ") +
                    kOrgTypeStr +
                    QStringLiteral(" FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION JOIN FIN F ON F.ID = "
                                   "H.ID_FIN JOIN REPORTS R ON R.ID = H.ID_REPORT) WHERE ") +
                    where + QStringLiteral(" ORDER BY PERIOD, ORGCODE, REPORTNAME, FINCODE"), {}, rows);
}

bool TdmDB::FormHeaders_GetByOrg(qint64 organizationId, const QList<qint64>& reportIds, const QString& where, TDataRows* rows) {
  QStringList ids;
  for (qint64 id : reportIds) ids << QString::number(id);
  if (ids.isEmpty()) ids << QStringLiteral("-1");
  return BrowseRows(QStringLiteral("SELECT H.ID HEADID, H.ID_FIN FINID, H.ORGTYPE ORGTYPE, F.CATELCODE FINCODE, H.PERIOD "
                                   "PERIOD, H.DATECREATE, H.ID_REPORT REPORTID, ") +
                    kOrgTypeStr + QStringLiteral(" FROM FORMHEADERS H JOIN FIN F ON F.ID = H.ID_FIN WHERE H.ID_ORGANIZATION = ") +
                    QString::number(organizationId) + QStringLiteral(" and H.ID_REPORT IN (") + ids.join(QLatin1Char(',')) +
                    QStringLiteral(") and ") + where + QStringLiteral(" ORDER BY PERIOD DESC, FINCODE, ORGTYPE"), {}, rows);
}

// ---------------------------------------------------------------------------
// Scratch tables

bool TdmDB::TempFormMetaStrs_Clear() {
  return Execute(false, [&] {
    Exec(QStringLiteral("DELETE FROM TEMPFORMMETA"));
    Exec(QStringLiteral("DELETE FROM TEMPFORMSTRS"));
    return true;
  });
}

bool TdmDB::TempFormMeta_Exist(qint64 reportId) {
  return Execute(false, [&] {
    return !Exec(QStringLiteral("SELECT * FROM TEMPFORMMETA WHERE ID_REPORT = :REPORTID"), {{QStringLiteral("REPORTID"), reportId}})
                .Rows.isEmpty();
  });
}

qint64 TdmDB::TempFormMeta_Syn(qint64 reportId, const QString& metaCode, const QString& metaName, int valType, int numStr,
                               int numCol, bool full) {
  const QString proc = full ? QStringLiteral("TEMPFORMMETA_SYNFULL") : QStringLiteral("TEMPFORMMETA_SYN");
  const qint64 id = CallId(QStringLiteral("EXECUTE PROCEDURE ") + proc +
                    QStringLiteral("(:REPORTID, :METACODE, :METANAME, :VALTYPE, :NUM_STR, :NUM_COL)"),
                {{QStringLiteral("REPORTID"), reportId},
                 {QStringLiteral("METACODE"), metaCode},
                 {QStringLiteral("METANAME"), metaName},
                 {QStringLiteral("VALTYPE"), valType},
                 {QStringLiteral("NUM_STR"), numStr},
                 {QStringLiteral("NUM_COL"), numCol}},
                {{-1, "Ошибка синхронизации метаданных!"}});
  if (full) RememberBatchMeta(reportId, metaCode, metaName, valType, id);
  return id;
}

bool TdmDB::TempFormStrs_Syn(qint64 reportId, int numStr, const QString& codeStr, const QString& nameStr,
                             const QString& codeStrDop) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE TEMPFORMSTRS_SYN(:REPORTID, :NUM_STR, :CODE_STR, :NAME_STR, "
                               ":CODE_STR_DOP)"),
                {{QStringLiteral("REPORTID"), reportId},
                 {QStringLiteral("NUM_STR"), numStr},
                 {QStringLiteral("CODE_STR"), codeStr},
                 {QStringLiteral("NAME_STR"), nameStr},
                 {QStringLiteral("CODE_STR_DOP"), codeStrDop}}) > 0;
}
