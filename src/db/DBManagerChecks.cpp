// The data module's operations for the check engine (the connection's working
// copy of the checks and their results) and the look-ups of import and export.

#include "db/DBManager.h"

namespace {

const QString kCheckSets = QStringLiteral(
    "SELECT ID_CHECKSET FROM CHECKRELATIONS WHERE ID_REPORTSET = :REPORTSETID and :PERIOD >= DATE_FROM and :PERIOD <= "
    "DATE_TO");

// Both reports of a check must be in the report set and have a version valid for the period.
const QString kChecksInSet = QStringLiteral(
    "WHERE C.ID_CHECKSET in (") + kCheckSets + QStringLiteral(
    ") and C.ID_REPORT_R in (SELECT ID_REPORT FROM REPORTRELATIONS WHERE ID_REPORTSET = :REPORTSETID) and C.ID_REPORT_R in "
    "(SELECT ID_REPORT FROM REPORTVERSIONS WHERE :PERIOD >= DATE_FROM and :PERIOD <= DATE_TO) and C.ID_REPORT_L in (SELECT "
    "ID_REPORT FROM REPORTRELATIONS WHERE ID_REPORTSET = :REPORTSETID) and C.ID_REPORT_L in (SELECT ID_REPORT FROM "
    "REPORTVERSIONS WHERE :PERIOD >= DATE_FROM and :PERIOD <= DATE_TO) ");

const QString kResTypeStr = QStringLiteral(
    "CASE RESTYPE   WHEN -1 THEN 'Не проверен'   WHEN 0 THEN 'Успех'   WHEN 1 THEN 'Ошибка'   WHEN 2 THEN 'Предупреждение' "
    "END AS RESTYPESTR, (SELECT CATELNAMESHORT FROM FIN WHERE ID = ID_FIN_L) FIN_L_STR, (SELECT CATELNAMESHORT FROM FIN "
    "WHERE ID = ID_FIN_R) FIN_R_STR");

fb::TParams SetAndPeriod(qint64 reportSetId, const QDate& period) {
  return {{QStringLiteral("REPORTSETID"), reportSetId}, {QStringLiteral("PERIOD"), period}};
}

}  // namespace

QStringList TdmDB::FormMeta_GetCodes(qint64 reportId) {
  return Execute(QStringList(), [&] {
    QStringList codes;
    for (const auto& row :
         Exec(QStringLiteral("SELECT METACODE FROM FORMMETA WHERE ID_REPORT = :REPORTID"), {{QStringLiteral("REPORTID"), reportId}})
             .Rows)
      codes << row[0].toString();
    return codes;
  });
}

qint64 TdmDB::CheckSets_GetIdByReportSetAndPeriod(qint64 reportSetId, const QDate& period) {
  return CallId(QStringLiteral("SELECT ID_CHECKSET FROM CHECKRELATIONS WHERE ID_REPORTSET = :REPORTSETID and (:PERIOD >= "
                               "DATE_FROM and :PERIOD <= DATE_TO)"),
                SetAndPeriod(reportSetId, period));
}

bool TdmDB::Checks_Copy(qint64 reportSetId, const QDate& period) {
  return Execute(false, [&] {
    const fb::TParams p = SetAndPeriod(reportSetId, period);
    if (!Exec(QStringLiteral("SELECT FIRST 1 ID FROM TEMPCHECKS WHERE ID_CHECKSET in (") + kCheckSets + QLatin1Char(')'), p)
             .Rows.isEmpty())
      return true;  // the working copy is there, with the results of the last run
    const QString columns = Exec(QStringLiteral("SELECT FIRST 0 * FROM CHECKS")).Fields.join(QLatin1Char(','));
    Exec(QStringLiteral("INSERT INTO TEMPCHECKS (") + columns + QStringLiteral(") SELECT ") + columns +
             QStringLiteral(" FROM CHECKS WHERE ID_CHECKSET in (") + kCheckSets + QLatin1Char(')'),
         p);
    return true;
  });
}

bool TdmDB::Checks_GetAllFromReportSetAndPeriod(qint64 reportSetId, const QDate& period, TDataRows* rows) {
  // The copy is looked for every time: after a reconnect the connection's copy
  // is gone even though the remembered pair says otherwise.
  if (Checks_Copy(reportSetId, period)) {
    FLastReportSet = reportSetId;
    FLastPeriod = period;
  }
  return BrowseRows(QStringLiteral("SELECT C.NUM_GROUP, C.ID, C.ID_CHECKSET, C.ID_REPORT_L, RL.CATELNAME NAME_L, C.ID_FIN_L, "
                                   "C.EXPR_L, C.TEXT_L, C.RESL RES_L, C.COND, C.ID_REPORT_R, RR.CATELNAME NAME_R, C.ID_FIN_R, "
                                   "C.EXPR_R, C.TEXT_R, C.PERIODTYPE_R, C.PERIOD_R, C.RESR RES_R, C.RESTYPE, C.NUM_GROUP, "
                                   "C.WARNING, C.INFORMATION, C.SET_INCL, C.DATE_FROM, C.DATE_TO, C.NUM_KS1, ") +
                        kResTypeStr +
                        QStringLiteral(" FROM TEMPCHECKS C JOIN REPORTS RL ON RL.ID = C.ID_REPORT_L JOIN REPORTS RR ON RR.ID = "
                                       "C.ID_REPORT_R ") +
                        kChecksInSet + QStringLiteral("ORDER BY C.NUM_GROUP, C.ID"),
                    SetAndPeriod(reportSetId, period), rows);
}

bool TdmDB::Checks_GetErrorsFromReportSetAndPeriod(qint64 reportSetId, const QDate& period, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT C.NUM_GROUP, C.ID, C.ID_CHECKSET, C.ID_REPORT_L, RL.CATELNAME NAME_L, C.ID_FIN_L, "
                                   "C.EXPR_L, C.TEXT_L, C.RESL RES_L, C.COND, C.ID_REPORT_R, RR.CATELNAME NAME_R, C.ID_FIN_R, "
                                   "C.EXPR_R, C.TEXT_R, C.PERIODTYPE_R, C.PERIOD_R, C.RESR RES_R, C.RESTYPE, ABS(C.RESL - "
                                   "C.RESR) AS RES_DELTA, C.NUM_KS1, C.INFORMATION, ") +
                        kResTypeStr +
                        QStringLiteral(", (SELECT CATELCODE FROM FIN WHERE ID = ID_FIN_L) FIN_L_CODE, (SELECT CATELCODE FROM FIN "
                                       "WHERE ID = ID_FIN_R) FIN_R_CODE FROM TEMPCHECKS C JOIN REPORTS RL ON RL.ID = "
                                       "C.ID_REPORT_L JOIN REPORTS RR ON RR.ID = C.ID_REPORT_R ") +
                        kChecksInSet + QStringLiteral("and RESTYPE <> 0 ORDER BY C.NUM_KS1"),
                    SetAndPeriod(reportSetId, period), rows);
}

qint64 TdmDB::Checks_SetResById(qint64 checkId, double resL, double resR, int resType, const QDateTime& periodR) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE CHECKS_SETRESTYPEBYID(:CHECKID, :RESL, :RESR, :RESTYPE, :PERIODR)"),
                {{QStringLiteral("CHECKID"), checkId},
                 {QStringLiteral("RESL"), resL},
                 {QStringLiteral("RESR"), resR},
                 {QStringLiteral("RESTYPE"), resType},
                 {QStringLiteral("PERIODR"), periodR.isValid() ? QVariant(periodR) : QVariant()}});
}

bool TdmDB::Checks_UpdateRes(qint64 id, double res) {
  return Execute(false, [&] {
    Exec(QStringLiteral("UPDATE TEMPCHECKS SET RES = :RES WHERE ID = :ID"), {{QStringLiteral("RES"), res}, {QStringLiteral("ID"), id}});
    return true;
  });
}

bool TdmDB::Checks_GetFromChecksForNumGrp(qint64 numGroup, bool flagL, TDataRows* rows) {
  return BrowseRows((flagL ? QStringLiteral("SELECT C.ID, C.ID_REPORT_L ID_REPORT, C.EXPR_L EXPR, 0 PERIODTYPE, C.ID_FIN_L ID_FIN "
                                            "FROM TEMPCHECKS C WHERE C.NUM_GROUP = ")
                           : QStringLiteral("SELECT C.ID, C.ID_REPORT_R ID_REPORT, C.EXPR_R EXPR, C.PERIODTYPE_R PERIODTYPE, "
                                            "C.ID_FIN_R ID_FIN FROM TEMPCHECKS C WHERE C.NUM_GROUP = ")) +
                    QString::number(numGroup), {}, rows);
}

bool TdmDB::CheckVidFO(qint64 numGroup, bool flagFO, TDataRows* rows) {
  return BrowseRows(flagFO ? QStringLiteral("SELECT C.ID_FIN_L ID_FIN, L.CATELNAME, MIN(C.ID), SUM(C.RES) AS RES FROM TEMPCHECKS C, "
                                            "REPORTS L WHERE C.Num_Group = %1 AND L.ID = C.ID_REPORT_L GROUP BY 1,2 ORDER BY 3")
                                 .arg(numGroup)
                           : QStringLiteral("SELECT distinct C.ID_FIN_R ID_FIN, R.CATELNAME, MIN(C.ID), SUM(C.RES) AS RES FROM "
                                            "TEMPCHECKS C, REPORTS R WHERE C.Num_Group = %1 AND R.ID = C.ID_REPORT_R GROUP BY 1,2 "
                                            "ORDER BY 3")
                                 .arg(numGroup), {}, rows);
}

int TdmDB::SetCountVidFO(qint64 numGroup, bool flagRight) {
  return Execute(0, [&] {
    const QString sql = flagRight ? QStringLiteral("SELECT DISTINCT C.ID_FIN_L, L.CATELNAME FROM TEMPCHECKS C, REPORTS L WHERE "
                                                   "C.NUM_GROUP = %1 AND L.ID = C.ID_REPORT_L ")
                                  : QStringLiteral("SELECT DISTINCT C.ID_FIN_R, L.CATELNAME FROM TEMPCHECKS C, REPORTS L WHERE "
                                                   "C.Num_Group = %1 AND L.ID = C.ID_REPORT_R ");
    return int(Exec(sql.arg(numGroup)).Rows.size());
  });
}

qint64 TdmDB::CheckRuns_Add(qint64 organizationId, const QDate& period, qint64 reportSetId, int orgType,
                            const QDateTime& runTime, int checks, int errors, int warnings) {
  // The id is taken here rather than by an insert trigger: a database that got
  // the table from a later build has its generator but may lack the trigger.
  return CallId(QStringLiteral("INSERT INTO CHECKRUNS (ID, ID_ORGANIZATION, ID_REPORTSET, PERIOD, ORGTYPE, RUNTIME, CHECKS, "
                               "ERRORS, WARNINGS) VALUES (GEN_ID(GEN_CHECKRUNS_ID, 1), :ORGANIZATIONID, :REPORTSETID, "
                               ":PERIOD, :ORGTYPE, :RUNTIME, :CHECKS, :ERRORS, :WARNINGS) RETURNING ID"),
                {{QStringLiteral("ORGANIZATIONID"), organizationId},
                 {QStringLiteral("REPORTSETID"), reportSetId},
                 {QStringLiteral("PERIOD"), period},
                 {QStringLiteral("ORGTYPE"), orgType},
                 {QStringLiteral("RUNTIME"), runTime},
                 {QStringLiteral("CHECKS"), checks},
                 {QStringLiteral("ERRORS"), errors},
                 {QStringLiteral("WARNINGS"), warnings}});
}

namespace {
// The recorded runs of an institution (of one period when `period` is valid), latest first.
QString CheckRunsSql(const QDate& period, fb::TParams* params, qint64 organizationId) {
  *params = {{QStringLiteral("ORGANIZATIONID"), organizationId}};
  if (period.isValid()) params->append({QStringLiteral("PERIOD"), period});
  return QStringLiteral("SELECT C.ID, C.ID_ORGANIZATION, C.ID_REPORTSET, S.CATELNAME REPORTSETNAME, C.PERIOD, C.ORGTYPE, "
                        "C.RUNTIME, C.CHECKS, C.ERRORS, C.WARNINGS FROM CHECKRUNS C LEFT JOIN REPORTSETS S ON S.ID = "
                        "C.ID_REPORTSET WHERE C.ID_ORGANIZATION = :ORGANIZATIONID ") +
         (period.isValid() ? QStringLiteral("and C.PERIOD = :PERIOD ") : QString()) +
         QStringLiteral("ORDER BY C.RUNTIME DESC, C.ID DESC");
}
}  // namespace

bool TdmDB::CheckRuns_GetByOrg(qint64 organizationId, const QDate& period, TDataRows* rows) {
  fb::TParams p;
  const QString sql = CheckRunsSql(period, &p, organizationId);
  return BrowseRows(sql, p, rows);
}

bool TdmDB::CheckRuns_LatestOfPeriod(qint64 organizationId, const QDate& period, TDataRows* rows) {
  return BrowseRows(
      QStringLiteral("SELECT FIRST 1 C.RUNTIME, C.CHECKS, C.ERRORS, C.WARNINGS, CASE WHEN EXISTS (SELECT 1 FROM FORMHEADERS H "
                     "WHERE H.ID_ORGANIZATION = C.ID_ORGANIZATION and H.PERIOD = C.PERIOD and (H.DATECREATE > C.RUNTIME or "
                     "H.DATELOAD > C.RUNTIME)) THEN 1 ELSE 0 END CHANGED FROM CHECKRUNS C WHERE C.ID_ORGANIZATION = "
                     ":ORGANIZATIONID and C.PERIOD = :PERIOD ORDER BY C.RUNTIME DESC, C.ID DESC"),
      {{QStringLiteral("ORGANIZATIONID"), organizationId}, {QStringLiteral("PERIOD"), period}}, rows);
}

bool TdmDB::ImportFNS_GetRekvOrg(qint64 orgId, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT S.ORGNAME, O.INN, O.RUKFIO, O.OKPO, O.OKATO, O.FNSCOD, O.KPP, O.OKVED FROM ORGREKV O, "
                                   "ORGANIZATIONS S WHERE O.ID_ORGANIZATION = S.ID AND O.ID_ORGANIZATION = ") +
                    QString::number(orgId), {}, rows);
}

QString TdmDB::ImportFNS_GetDateCreate(qint64 headId) {
  return Execute(QString(), [&] {
    const fb::TRowSet r =
        Exec(QStringLiteral("SELECT DATECREATE FROM FORMHEADERS WHERE ID = :HEADID"), {{QStringLiteral("HEADID"), headId}});
    if (r.Rows.isEmpty() || r.Rows[0][0].isNull()) return QString();
    return r.Rows[0][0].toDateTime().date().toString(QStringLiteral("dd.MM.yyyy"));
  });
}

bool TdmDB::Import_CheckNewOtch(const QDateTime& period, const QString& code, const QDateTime& listed) {
  // DATELIST is written by the import alone, in UTC, from the same clock that
  // lists the file (the folder's file system or the exchange server), so a
  // later listing compares with it whatever the zone of this computer and
  // whatever happened to the reports here since. DATECREATE is the sender's
  // clock, and a save here moves it: it counts only for a month none of whose
  // reports carries a listing time.
  if (!listed.isValid()) return false;
  return Execute(false, [&] {
    return !Exec(QStringLiteral("SELECT FIRST 1 H.ID FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
                                "WHERE H.PERIOD = :PERIOD AND O.ORGCODE = :CODE AND (H.DATEACCEPT IS NOT NULL OR "
                                "(H.DATELIST IS NOT NULL AND (H.DATELIST >= :LISTED OR ABS(DATEDIFF(SECOND, H.DATELIST, "
                                ":LISTED)) < 5)) OR (H.DATELIST IS NULL AND NOT EXISTS (SELECT 1 FROM FORMHEADERS L WHERE "
                                "L.ID_ORGANIZATION = H.ID_ORGANIZATION AND L.PERIOD = H.PERIOD AND L.DATELIST IS NOT NULL) "
                                "AND (H.DATECREATE >= :LOCALTIME OR ABS(DATEDIFF(SECOND, H.DATECREATE, :LOCALTIME)) < 5)))"),
                 {{QStringLiteral("PERIOD"), period},
                  {QStringLiteral("CODE"), code},
                  {QStringLiteral("LISTED"), listed.toUTC()},
                  {QStringLiteral("LOCALTIME"), listed.toLocalTime()}})
                .Rows.isEmpty();
  });
}

QString TdmDB::ImportFK_SetMC(const QString& codeStr, int numCol, const QString& codeStrDop) {
  QString sql = QStringLiteral("SELECT m.metacode FROM tempformstrs s, tempformmeta m WHERE s.num_str = m.num_str ");
  fb::TParams p = {{QStringLiteral("NUM_COL"), numCol}};
  if (!codeStr.isEmpty()) {
    sql += QStringLiteral("and s.code_str = :CODE_STR ");
    p.append({QStringLiteral("CODE_STR"), codeStr});
  }
  sql += QStringLiteral("and m.num_col = :NUM_COL ");
  if (!codeStrDop.isEmpty() && codeStrDop != QLatin1String("***")) {
    sql += QStringLiteral("and s.code_str_dop = :CODE_STR_DOP ");
    p.append({QStringLiteral("CODE_STR_DOP"), codeStrDop});
  }
  return CallText(sql, p);
}
