#pragma once
// The settings store: text values under the product key, either machine-wide
// ("Base") or per user (everything else). On Linux the store is a pair of INI
// files (QSettings, organisation and application "RDX"): the system scope for the
// machine-wide values, the user scope for the rest, with fallbacks off.
//
// Keys are written the way the program always wrote them ("\SOFTWARE\RDX\",
// "Software\RDX\History_Logon"): the product prefix selects the file, the rest of
// the key becomes a group inside it.

#include <QString>

// The product key every caller passes.
inline const QString kRegKey = QStringLiteral("\\SOFTWARE\\RDX\\");

// Reads a value; empty text when the key or the value is missing. Shows nothing.
QString RegReadLM(const QString& key, const QString& name);
QString RegReadCU(const QString& key, const QString& name);
// Writes a value, creating the key. When the store cannot be written, shows the
// error "Недостаточно прав доступа для записи в реестр Windows!" and returns false.
bool RegWriteLM(const QString& key, const QString& name, const QString& value);
bool RegWriteCU(const QString& key, const QString& name, const QString& value);
// Deletes a value; true when it was there and is gone. The same error when the
// store cannot be written.
bool RegDeleteLM(const QString& key, const QString& name);
bool RegDeleteCU(const QString& key, const QString& name);

// Typed reads of the per-user product key with the documented defaults.
// Booleans: only the exact text "1" is true; a missing value gives `def`.
bool RegReadBoolCU(const QString& name, bool def);
// A value that is not a decimal integer gives `def`.
qint64 RegReadIntCU(const QString& name, qint64 def);
inline QString RegBoolText(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
