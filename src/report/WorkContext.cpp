#include "report/WorkContext.h"

#include "core/Session.h"


TWorkContext TWorkContext::FromSession(const TSession& session) {
  TWorkContext c;
  c.Period = session.PeriodOrInvalid();
  c.OrganizationId = session.OrganizationId;
  c.ReportSetId = session.ReportSetId;
  if (!session.TemplatesDir.isEmpty()) c.TemplatesDir = session.TemplatesDir;
  c.ThousandSeparator = session.IsThousandSeparator;
  c.FullOrgName = session.FullOrgName;
  c.ColorAutosum = session.ColorAutosum;
  c.ColorFAutosum = session.ColorFAutosum;
  return c;
}
