#pragma once
// The application controller: fills the session from the command line, the
// settings store and the database, and ends the run.

#include <QString>

#include <functional>

class TdmDB;

class TAppControl {
 public:
  // Works with the data module `db` (the program's instance), which outlives it.
  explicit TAppControl(TdmDB& db) : FDb(db) {}
  TAppControl(const TAppControl&) = delete;
  TAppControl& operator=(const TAppControl&) = delete;

  // Database path: "-base", else the machine-wide "Base", else "rdx.fdb" in the
  // working folder; a local path is made absolute. Given to the data module and
  // stored in the session.
  void LoadDBConfig();
  // Opens the database. On failure the session says not connected and
  // OnConnectFailed (the database dialog) gets the data module's error.
  bool ConnectDB();
  std::function<void(const QString& error)> OnConnectFailed;
  // The automatic user ("DefaultUser", "DefaultPsw"); "---" and -1 when there is
  // none or its stored password no longer fits.
  void LoadDefaultUser();
  // The institution of "-org" or of "DefaultOrganization"; "---" and -1 when
  // unknown. `commandLine` false: the stored one alone (a choice made in the
  // main settings window outweighs "-org" for the rest of the run).
  void LoadDefaultOrganization(bool commandLine = true);
  // The report set of "DefaultReportSet"; "---" and -1 when unknown.
  void LoadDefaultReportSet();
  // Reporting month and year from the store; today's when empty or unreadable.
  void LoadDefaultMonth();
  void LoadDefaultYear();
  // "TemplatesDir" with a trailing delimiter; TEMPLATES/ in the program folder by default.
  void LoadTemplatesDir();
  // Server, proxy, display, exchange and interval settings with their defaults,
  // then the thousands-separator rule.
  void LoadOtherSettings();
  // Disconnects the database and ends the message loop.
  void Term();

 private:
  TdmDB& FDb;
};

extern TAppControl* AppControl;

// The maker's exchange and update server, used until the user sets another one.
inline const QString kDefaultServerHost = QStringLiteral("https://obmen.rdx.example/");
// Database file used when neither the command line nor the store names one.
inline const QString kDefaultDatabase = QStringLiteral("./rdx.fdb");
