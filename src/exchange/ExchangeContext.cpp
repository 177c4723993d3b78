#include "exchange/ExchangeContext.h"

#include "core/ProgramPaths.h"
#include "core/Session.h"

#include <QDir>


TExchangeContext TExchangeContext::FromSession(const TSession& session) {
  TExchangeContext c;
  c.Period = session.PeriodOrInvalid();
  c.OrganizationId = session.OrganizationId;
  c.ReportSetId = session.ReportSetId;
  c.TempDir = QDir::tempPath();
  c.BackupDir = BackupFolder();
  c.PrgVersion = session.PrgVersion;
  c.SubdirsOnImport = session.SubdirsOnImport;
  c.BackupOnImport = session.BackupOnImport;
  return c;
}
