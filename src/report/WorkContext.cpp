#include "report/WorkContext.h"

#include "core/Session.h"

#include <stdexcept>

TWorkContext TWorkContext::FromSession(const TSession& session) {
  TWorkContext c;
  try {
    c.Period = session.GetPeriod();
  } catch (const std::exception&) {
    c.Period = QDate();
  }
  c.OrganizationId = session.OrganizationId;
  c.ReportSetId = session.ReportSetId;
  if (!session.TemplatesDir.isEmpty()) c.TemplatesDir = session.TemplatesDir;
  c.ThousandSeparator = session.IsThousandSeparator;
  c.FullOrgName = session.FullOrgName;
  c.ColorAutosum = session.ColorAutosum;
  c.ColorFAutosum = session.ColorFAutosum;
  return c;
}
