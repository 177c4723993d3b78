// The data module's operations for the main window's start page: what an
// institution stored of each of its reports for a period.

#include "db/DBManager.h"

bool TdmDB::FormHeaders_GetStartStates(qint64 organizationId, const QDate& period, TDataRows* rows) {
  // A save sets DATECREATE, an import DATELOAD: the later of them is the last change.
  return BrowseRows(
      QStringLiteral("SELECT H.ID_REPORT, COUNT(*) SHEETS, MAX(MAXVALUE(COALESCE(H.DATECREATE, H.DATELOAD), "
                     "COALESCE(H.DATELOAD, H.DATECREATE))) DATECHANGED, MAX(H.DATEACCEPT) DATEACCEPT FROM FORMHEADERS H "
                     "WHERE H.ID_ORGANIZATION = :ORGANIZATIONID and H.PERIOD = :PERIOD GROUP BY H.ID_REPORT"),
      {{QStringLiteral("ORGANIZATIONID"), organizationId}, {QStringLiteral("PERIOD"), period}}, rows);
}
