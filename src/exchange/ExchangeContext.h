#pragma once
// What the exchange engines work on: the month, the institution on whose behalf
// files are written or read, the report set, the folders and the options. An
// engine is given its context when it is created and never reads the global
// session, so that a command-line run and a window can differ from the session.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

class TSession;

struct TExchangeContext {
  // Export: the month whose reports are written. Import: the month the listing
  // looks for (each file is read for the month its own name carries).
  QDate Period;
  // Export: the institution the window offers when none is chosen. Import: the
  // body that imports (files of institutions outside its part of the code tree
  // are refused; 0 or -1: any institution).
  qint64 OrganizationId = -1;
  qint64 ReportSetId = -1;
  // Where files are prepared and working copies made: the engines create a
  // private folder inside and remove it with them. Empty: the system's.
  QString TempDir;
  // Where the copy taken before an import goes (BACKUP/ beside the program).
  QString BackupDir;
  // Written into the files: the program version (VER) and the writing date
  // (TODAY; invalid: today).
  QString PrgVersion;
  QDate Today;
  // Files lie in RDX/<parent code>/<yyyyMM>/ below the chosen folder.
  bool SubdirsOnImport = false;
  // A backup copy of the stored reports is written before an import replaces them.
  bool BackupOnImport = true;

  // The outside formats: where their scripts and skeletons lie (with a
  // trailing "/"), the name of the report set (the treasury's and the portal's
  // periodicity is read from it), and the option that keeps the 0503769 lines
  // 12-14 in the treasury file.
  QString TemplatesDir;
  QString ReportSetName;
  bool ExportFK_0503769_1214_otd = false;
  // The moment written into the outside files and their names; null: the
  // clock. A fixed clock also skips the pause between two portal files.
  std::function<QDateTime()> Clock;
  // The identifiers of the portal's documents; null: random ones.
  std::function<QString()> NewGuid;

  QDate WritingDate() const { return Today.isValid() ? Today : QDate::currentDate(); }
  QDateTime Now() const { return Clock ? Clock() : QDateTime::currentDateTime(); }
  // A new identifier in lower case without braces.
  QString Guid() const;
  // Identifiers that follow from a seed, the same on every run (tests).
  static std::function<QString()> SeededGuids(quint64 seed);

  // The context of the session: its month, institution, report set, options,
  // the program's BACKUP/ folder and the system's temporary folder.
  static TExchangeContext FromSession(const TSession& session);
};
