#pragma once
// What an engine works on: the reporting period, the institution and report set
// of the work, the templates folder and the display options. An engine is given
// its context when it is created and never reads the global session, so that
// several engines (data entry, consolidation, checks) can be open side by side,
// each on its own period or institution.

#include <QDate>
#include <QString>

#include <cstdint>

class TSession;

struct TWorkContext {
  QDate Period;                // first day of the reporting month
  qint64 OrganizationId = -1;  // the institution the work is for (preparation mode)
  qint64 ReportSetId = -1;
  QString TemplatesDir = QStringLiteral("TEMPLATES/");  // absolute, or relative to the program folder
  bool ThousandSeparator = false;  // amounts shown with digit grouping
  bool FullOrgName = false;        // constant cells show the institution's full name
  // Colours of computed cells (Windows RGB values, low byte red, as the settings keep them).
  uint32_t ColorAutosum = 65535;
  uint32_t ColorFAutosum = 0;

  int Year() const { return Period.isValid() ? Period.year() : 0; }

  // The context of the session's current choice (period, institution, report set,
  // folders and options). An invalid period in the session gives an invalid Period.
  static TWorkContext FromSession(const TSession& session);
};
