// The data module's reads for the export-settings scripts.

#include "db/DBManager.h"

bool TdmDB::TempFormStrs_GetAll(qint64 reportId, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT NUM_STR, CODE_STR, CODE_STR_DOP, NAME_STR FROM TEMPFORMSTRS WHERE ID_REPORT = "
                                   ":REPORTID ORDER BY NUM_STR"),
                    {{QStringLiteral("REPORTID"), reportId}}, rows);
}
