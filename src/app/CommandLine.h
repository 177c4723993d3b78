#pragma once
// The program's command-line options.

#include <QString>
#include <QStringList>

struct TCommandLine {
  bool Maximize = false;           // "-maximize"
  bool FullScreen = false;         // "-fullscreen"
  bool NoLogo = false;             // "-nologo"
  bool NoUpd = false;              // "-noupd": no automatic database update at start
  bool DisableAutoUpdate = false;  // "-disableautoupdate"
  bool HasBase = false;
  QString Base;                    // "-base<path>"
  bool HasOrg = false;
  QString Org;                     // "-org<institution code>"

  // `args` without the program name. Options are compared in lower case; the
  // first four must be the whole argument, "-base" and "-org" must start it and
  // are followed by their value without a blank. A value that contains a double
  // quote is the text between the first and the second quote. The first "-base"
  // and the first "-org" win.
  static TCommandLine Parse(const QStringList& args);
};

// The options of this run (parsed once from the application's arguments).
const TCommandLine& CommandLine();
// Replaces the options of this run (tests).
void SetCommandLine(const TCommandLine& cl);
