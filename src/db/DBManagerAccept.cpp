// The data module's operations for the report acceptance window: the list of
// institutions of a period with what became of their reports, and the subtree
// of a superior body that its acceptance work covers.

#include "db/DBManager.h"

#include "core/OrgCode.h"

namespace {

bool IsOrganizationCode(const QString& code) {
  return TOrgCode::IsValid(code.toStdString()) && code != QLatin1String("0000000000000000");
}

// The LIKE pattern of a subtree (TOrgCode::LikeMask), except for an
// institution with every code segment used: it has nobody below it, and the
// mask answers "%" (everything) for it.
QString SubtreeMask(const QString& rootCode) {
  const TOrgCode root(rootCode.toStdString());
  return root.Level() == 1 ? rootCode : QString::fromStdString(root.LikeMask());
}

}  // namespace

bool TdmDB::Organizations_InSubtree(const QString& orgCode, const QString& rootCode) {
  const QString code = orgCode.trimmed(), root = rootCode.trimmed();
  if (!IsOrganizationCode(code) || !IsOrganizationCode(root)) return false;
  const QString mask = SubtreeMask(root);
  return mask.endsWith(QLatin1Char('%')) ? code.startsWith(mask.chopped(1)) : code == mask;
}

namespace {

// The acceptance list's query and its parameters.
QString AcceptListSql(const QDate& period, const QString& parentOrgCode, bool allInstitutions, fb::TParams* out) {
  // Institutions with headers of the period, as FormHeaders_GetByPeriod groups
  // them, then the direct subordinates of the parent without any. The latest
  // check run of the period gives the control counts; STATE sums it up.
  const QString root = parentOrgCode.trimmed();
  const QString tree = root.isEmpty() ? QStringLiteral("(1<>1)") : TdmDB::Organizations_WhereLevel(root, false);
  fb::TParams params{{QStringLiteral("PERIOD"), period}};
  QString sentScope = QStringLiteral("1=1");
  if (!allInstitutions) {
    if (IsOrganizationCode(root)) {
      sentScope = QStringLiteral("O.ORGCODE LIKE :SUBTREE");
      params.append({QStringLiteral("SUBTREE"), SubtreeMask(root)});
    } else {
      sentScope = QStringLiteral("1<>1");
    }
  }
  const QString latestRun = QStringLiteral(
      "(SELECT FIRST 1 C.%1 FROM CHECKRUNS C WHERE C.ID_ORGANIZATION = G.ID and C.PERIOD = :PERIOD ORDER BY C.RUNTIME "
      "DESC, C.ID DESC)");
  *out = params;
  return QStringLiteral("SELECT L.*, CASE WHEN L.SENT = 0 THEN 0 WHEN L.DATEACCEPT IS NOT NULL THEN 3 WHEN "
                     "COALESCE(L.CHECKERRORS, 0) + COALESCE(L.CHECKWARNINGS, 0) > 0 THEN 2 ELSE 1 END STATE FROM (SELECT "
                     "G.*, ") +
          latestRun.arg(QStringLiteral("ERRORS")) + QStringLiteral(" CHECKERRORS, ") + latestRun.arg(QStringLiteral("WARNINGS")) +
          QStringLiteral(
              " CHECKWARNINGS FROM (SELECT MIN(H.ID) HEADID, MIN(H.PERIOD) PERIOD, MAX(H.DATECREATE) DATECREATE, "
              "MAX(H.DATELOAD) DATELOAD, MAX(H.DATEACCEPT) DATEACCEPT, MIN(O.ID) ID, O.ORGCODE, O.ORGNAME, O.ORGFULLNAME, "
              "O.ORGTYPE, O.ORGSCH, O.ORGEMAIL, 1 SENT FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
              "WHERE H.PERIOD = :PERIOD and (") +
          sentScope +
          QStringLiteral(
              ") GROUP BY O.ORGCODE, O.ORGNAME, O.ORGFULLNAME, O.ORGTYPE, O.ORGSCH, O.ORGEMAIL "
              "UNION ALL SELECT CAST(NULL AS BIGINT), CAST(NULL AS DATE), CAST(NULL AS TIMESTAMP), CAST(NULL AS TIMESTAMP), "
              "CAST(NULL AS TIMESTAMP), O.ID, O.ORGCODE, O.ORGNAME, O.ORGFULLNAME, O.ORGTYPE, O.ORGSCH, O.ORGEMAIL, 0 FROM "
              "ORGANIZATIONS O WHERE ") +
          tree +
          QStringLiteral(" and NOT EXISTS (SELECT 1 FROM FORMHEADERS H WHERE H.ID_ORGANIZATION = O.ID and H.PERIOD = "
                         ":PERIOD)) G) L ORDER BY L.SENT DESC, L.ORGCODE");
}

}  // namespace

bool TdmDB::FormHeaders_GetAcceptList(const QDate& period, const QString& parentOrgCode, bool allInstitutions,
                              TDataRows* rows) {
  fb::TParams params;
  const QString sql = AcceptListSql(period, parentOrgCode, allInstitutions, &params);
  return BrowseRows(sql, params, rows);
}
