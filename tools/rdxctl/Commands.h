#pragma once
// rdxctl's command table. Each subsystem registers its commands from its own file:
//   static TCommandRegistration reg({"db", "create"}, "PATH", "...", DbCreate);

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
// "FILE [--sheet N]": false (a usage error) for anything else or a sheet that is
// not a number of at least 0. *sheet keeps its value when no sheet is given.
bool ParseFileAndSheet(const QStringList& args, QString* path, int* sheet);
