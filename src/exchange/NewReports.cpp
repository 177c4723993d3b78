#include "exchange/NewReports.h"

#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ImportControl.h"
#include "update/HTTPManager.h"

bool NewReportsOnServer(TdmDB& db, const TExchangeContext& context, THTTPManager& http, QString* error) {
  if (error) error->clear();
  TImportControl import(db, context);
  import.Http = &http;
  if (!import.LoadFilesList(QString())) {
    if (error) *error = import.GetLastError();
    return false;
  }
  for (const QString& entry : import.FilesList) {
    TExchangeFileName name;
    if (!ParseExchangeFileName(TImportControl::EntryPath(entry).section(QLatin1Char('/'), -1), &name)) continue;
    if (db.Organizations_GetNameByCode(name.OrgCode).isEmpty()) continue;
    bool failed = false;
    if (!import.OrganizationImported(name.OrgCode, name.Period, TImportControl::EntryTime(entry), &failed) && !failed)
      return true;
  }
  return false;
}
