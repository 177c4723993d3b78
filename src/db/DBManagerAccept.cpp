// The data module's operations for the report acceptance window: the list of
// institutions of a period with what became of their reports.

#include "db/DBManager.h"

TDataSource* TdmDB::FormHeaders_GetAcceptList(const QDate& period, const QString& parentOrgCode) {
  // Institutions with headers of the period, as FormHeaders_GetByPeriod groups
  // them, then the direct subordinates of the parent without any. The latest
  // check run of the period gives the control counts; STATE sums it up.
  const QString tree = parentOrgCode.isEmpty() ? QStringLiteral("(1<>1)") : Organizations_WhereLevel(parentOrgCode, false);
  const QString latestRun = QStringLiteral(
      "(SELECT FIRST 1 C.%1 FROM CHECKRUNS C WHERE C.ID_ORGANIZATION = G.ID and C.PERIOD = :PERIOD ORDER BY C.RUNTIME "
      "DESC, C.ID DESC)");
  return Browse(
      QStringLiteral("SELECT L.*, CASE WHEN L.SENT = 0 THEN 0 WHEN L.DATEACCEPT IS NOT NULL THEN 3 WHEN "
                     "COALESCE(L.CHECKERRORS, 0) + COALESCE(L.CHECKWARNINGS, 0) > 0 THEN 2 ELSE 1 END STATE FROM (SELECT "
                     "G.*, ") +
          latestRun.arg(QStringLiteral("ERRORS")) + QStringLiteral(" CHECKERRORS, ") + latestRun.arg(QStringLiteral("WARNINGS")) +
          QStringLiteral(
              " CHECKWARNINGS FROM (SELECT MIN(H.ID) HEADID, MIN(H.PERIOD) PERIOD, MAX(H.DATECREATE) DATECREATE, "
              "MAX(H.DATELOAD) DATELOAD, MAX(H.DATEACCEPT) DATEACCEPT, MIN(O.ID) ID, O.ORGCODE, O.ORGNAME, O.ORGFULLNAME, "
              "O.ORGTYPE, O.ORGSCH, O.ORGEMAIL, 1 SENT FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
              "WHERE H.PERIOD = :PERIOD GROUP BY O.ORGCODE, O.ORGNAME, O.ORGFULLNAME, O.ORGTYPE, O.ORGSCH, O.ORGEMAIL "
              "UNION ALL SELECT CAST(NULL AS BIGINT), CAST(NULL AS DATE), CAST(NULL AS TIMESTAMP), CAST(NULL AS TIMESTAMP), "
              "CAST(NULL AS TIMESTAMP), O.ID, O.ORGCODE, O.ORGNAME, O.ORGFULLNAME, O.ORGTYPE, O.ORGSCH, O.ORGEMAIL, 0 FROM "
              "ORGANIZATIONS O WHERE ") +
          tree +
          QStringLiteral(" and NOT EXISTS (SELECT 1 FROM FORMHEADERS H WHERE H.ID_ORGANIZATION = O.ID and H.PERIOD = "
                         ":PERIOD)) G) L ORDER BY L.SENT DESC, L.ORGCODE"),
      {{QStringLiteral("PERIOD"), period}});
}
