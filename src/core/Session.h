#pragma once
// The single global state of the running program: connection flag, logged-on
// user and mode, current institution, report set and period, folders, server
// settings, display and exchange options, versions.

#include <QDate>
#include <QString>

#include <cstdint>

class TSession {
 public:
  // Fills the version fields from the executable and the "PRGVERSION" file beside
  // it; everything else takes the initial values below.
  TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // First day of the reporting month (MonthStr, YearStr).
  QDate GetPeriod() const;
  // The same, or an invalid date when the month or year does not make one.
  QDate PeriodOrInvalid() const;

  bool DBConnected = false;
  bool LoggedOn = false;
  QString DBPath;
  QString User;              // "---": no user
  qint64 UserId = 0;         // -1: none
  QString Password;          // plain text, for the checks before import and export
  uint8_t Mode = 0;          // 0 administrator, 1 report preparation, 2 report acceptance
  int8_t SubMode = 0;        // open work window: -1 none, 0 data entry, 1 consolidation
  QString Organization;      // "---": none
  qint64 OrganizationId = 0; // -1: none
  QString ReportSet;         // "---": none
  qint64 ReportSetId = 0;    // -1: none
  QString MonthStr;          // "01".."12"
  QString YearStr;           // four digits
  QString TemplatesDir;      // with trailing "/"
  QString UpdateDir = QStringLiteral("UPDATE/");  // relative to the program folder
  QString BackupDir = QStringLiteral("BACKUP/");  // relative to the program folder
  QString ServerHost;
  QString ProxyUser;
  QString ProxyPsw;
  bool ShowAllForms = false;
  bool NoLoginAsUchr = false;
  bool SubdirsOnImport = false;
  bool IsThousandSeparator = false;
  bool FullOrgName = false;
  bool BackupOnImport = true;
  bool NoRemovableDrives = false;
  QString PrgVersion;
  QString PrgVersionDistrib;
  QString ExeVersion;
  QString NeedExeVersion;
  int UpdatePrgInterval = 0;   // minutes, 0 = off
  int UpdateOtchInterval = 0;  // minutes, 0 = off
  int PeriodBackUp = 0;        // 1 = keep archives one year, 0 = unlimited
  // Windows RGB values (low byte red), as the settings store keeps them.
  uint32_t ColorAutosum = 65535;
  uint32_t ColorControl = 128;
  uint32_t ColorFAutosum = 0;
  uint32_t ColorFControl = 16777215;
  bool ExportFK_0503769_1214_otd = false;
  QString HTTPUserAgent;
};

// The first day of a reporting month given as texts: a month that is not a
// number counts as 1, a year that is not a number as 2012. Throws
// std::invalid_argument with "Неверный отчетный период: m.y" when no such month exists.
QDate MakePeriod(const QString& month, const QString& year);

// The session of the run; null before start-up creates it and after it ends.
extern TSession* Session;

// Program version file beside the executable.
inline const QString kPrgVersionFile = QStringLiteral("PRGVERSION");

// Reads "PRGVERSION": line 1 the program version, line 3 (optional) the
// executable version it belongs to. False when the file is missing, unreadable or
// has an empty first line (then it counts as absent).
bool ReadPrgVersionFile(const QString& path, QString* prgVersion, QString* needExeVersion);

// Ordinal comparison of version texts, as everywhere in the program: true when a < b.
inline bool VersionLess(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; }
