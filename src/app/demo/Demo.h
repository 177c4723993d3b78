#pragma once
// The demo: a new database with the shipped report configuration, the
// institution tree of a district (a financial body, two main managers and
// their institutions of all three types), a user for every institution, and
// the figures of the last two completed quarters as the institutions would have
// sent them: one institution's current reports still wait as an exchange file
// where the import window looks, one budget institution's current reports
// carry a control-ratio error, nothing is accepted. A main manager's report of
// a financing and institution type its institutions report too is its saved
// consolidation of theirs (marked, without a load date); the financial body
// has consolidated nothing yet.

#include "app/demo/DemoForms.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

struct TDemoOptions {
  QString Database;         // the new database (a path, or host:path for a server)
  QDate Today;              // the day the reporting periods are counted from; invalid: today
  QList<TDemoForm> Forms;   // the report configuration and its figures
  QString TemplatesDir;     // the templates of the forms
  // Where the exchange file of the institution that has not sent its current
  // reports is put: the folder the import window offers ("LastExportFolder", or
  // the program's Export/ folder), in RDX/<superior code>/<yyyyMM>/ below it
  // when the user's SubdirsOnImport is on.
  QString ExchangeDir;
  bool SubdirsOnImport = false;
  QString PrgVersion;       // written into the exchange file
};

struct TDemoInstitution {
  qint64 Id = -1;
  QString Code, Name;
  int Type = 0;   // 0 body, 1 state-run, 2 budget-funded, 3 autonomous
  int Level = 1;  // 1 the superior body, 2 a main manager, 3 an institution
};

struct TDemoUser {
  qint64 Id = -1;
  QString Name, Password;
  int Mode = 0;     // 0 administrator, 1 report preparation, 2 report acceptance
  QString OrgCode;  // the institution the user works for; empty for the administrator
  qint64 ReportSetId = -1;  // the report set the user starts on (of the current period)
};

struct TDemoResult {
  QString Database;
  QDate Current, Previous;   // first days of the reporting months
  qint64 QuarterlySetId = -1, AnnualSetId = -1;
  qint64 CurrentSetId = -1;  // the institutions' report set of the current period
  qint64 BodyQuarterlySetId = -1, BodyAnnualSetId = -1;  // the financial body's own sets
  qint64 SuperiorSetId = -1;  // the financial body's own set of the current period
  QList<TDemoInstitution> Institutions;
  QList<TDemoUser> Users;    // the administrator first, then one per institution
  TDemoInstitution Superior;
  TDemoUser SuperiorUser;
  TDemoInstitution DeliberateError;  // carries the control-ratio error in the current period
  TDemoInstitution NotSent;          // its current reports lie in NotSentFile only
  QString NotSentFile;
  int Reports = 0;  // report sheets stored
  qint64 Milliseconds = 0;
};

// The reporting periods on `today`: the last quarter completed before that day
// and the quarter before it (on 13.12.2026: 01.09.2026 and 01.06.2026).
QPair<QDate, QDate> DemoPeriods(const QDate& today);

// The password of a demo user: fixed by the name, 13 characters.
QString DemoPassword(const QString& userName);

// Builds the demo in a new database through the data module dmDB (left
// connected to it). False with the reason in *error; then nothing of the demo
// is left behind (a database file this call made is removed again).
bool CreateDemo(const TDemoOptions& options, TDemoResult* result, QString* error);

// Points the per-user defaults at the demo: the superior body, its own report
// set and the month of the current period, and the superior body's user with its
// password, so that the program logs on by itself. False when the settings
// store cannot be written.
bool UseDemoSettings(const TDemoResult& result);
