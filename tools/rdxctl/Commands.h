#pragma once
// rdxctl's command table. Each subsystem registers its commands from its own file:
//   static TCommandRegistration reg({"db", "create"}, "PATH", "...", DbCreate);

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

using TCommandFn = std::function<int(const QStringList& args)>;

struct TCommand {
  QStringList Words;  // "db", "create"
  QString Args;       // "PATH [--sheet N]"
  QString Help;
  TCommandFn Run;
};

QList<TCommand>& Commands();

struct TCommandRegistration {
  TCommandRegistration(QStringList words, QString args, QString help, TCommandFn run) {
    Commands().append({std::move(words), std::move(args), std::move(help), std::move(run)});
  }
};

QTextStream& Out();
QTextStream& Err();
// Prints the error (with the program's "\r" line breaks made real) and returns 1.
int Fail(const QString& text);
// Prints the usage and returns 2.
int Usage();

// What a command accepts besides its positional words: options that take a
// value ("--org CODE"), flags ("--save"), and which of the valued options may
// be given more than once.
struct TOptionRules {
  QStringList Valued;
  QStringList Flags;
  QStringList Repeated;
  int MinPositional = 1;
  int MaxPositional = 1;  // -1: any number
};

// The parsed arguments of a command.
class TOptions {
 public:
  QStringList Positional;
  // The value of a valued option (the default when it was not given).
  QString Value(const QString& name, const QString& def = QString()) const;
  // Every value of a repeated option, in the order given.
  QStringList Values(const QString& name) const;
  // True when the flag or the valued option was given.
  bool Has(const QString& name) const;

 private:
  friend bool ParseOptions(const QStringList& args, const TOptionRules& rules, TOptions* out);
  QList<QPair<QString, QString>> FGiven;  // name, value ("" for a flag)
};

// Splits `args` by `rules`. An unknown option, a valued option without its
// value (a word starting with "--" is never a value), a non-repeatable option
// given twice, or too few or too many positional words: prints what is wrong
// and the command's usage line, returns false, and the command returns 2 so
// that a typo never runs the real thing.
bool ParseOptions(const QStringList& args, const TOptionRules& rules, TOptions* out);
// The period of a command, "YYYY-MM" (or "MM.YYYY" as older scripts write it),
// as the first day of its month; an invalid date for anything else.
QDate ParsePeriodArg(const QString& text);

// Prints `why` and the running command's usage line; returns 2.
int UsageError(const QString& why);
// "FILE [--sheet N]": false (the usage error is printed; the command returns 2)
// for anything else or a sheet that is not a number of at least 0. *sheet
// keeps its value when no sheet is given.
bool ParseFileAndSheet(const QStringList& args, QString* path, int* sheet);
