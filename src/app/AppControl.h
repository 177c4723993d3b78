#pragma once
// The application controller: fills the session from the command line, the
// settings store and the database, and ends the run.

#include <QString>

class TAppControl {
 public:
  TAppControl() = default;
  TAppControl(const TAppControl&) = delete;
  TAppControl& operator=(const TAppControl&) = delete;

  // Database path: "-base", else the machine-wide "Base", else "rdx.fdb" in the
  // working folder. Stored in the session.
  void LoadDBConfig();
  // Reporting month and year from the store; today's when empty or unreadable.
  void LoadDefaultMonth();
  void LoadDefaultYear();
  // "TemplatesDir" with a trailing delimiter; TEMPLATES/ in the program folder by default.
  void LoadTemplatesDir();
  // Server, proxy, display, exchange and interval settings with their defaults,
  // then the thousands-separator rule.
  void LoadOtherSettings();
  // Ends the message loop (the database is disconnected first once it exists).
  void Term();
};

extern TAppControl* AppControl;

// The maker's exchange and update server, used until the user sets another one.
inline const QString kDefaultServerHost = QStringLiteral("https://obmen.rdx.example/");
// Database file used when neither the command line nor the store names one.
inline const QString kDefaultDatabase = QStringLiteral("./rdx.fdb");
