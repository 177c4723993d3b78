#pragma once
// Fixtures of program-update tests: patch archives (names chosen freely, hostile
// ones too), a program folder with rdx-restart and a stand-in program that
// records the arguments it was started with.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

using TZipEntries = QList<QPair<QString, QByteArray>>;

// Writes a ZIP archive with exactly these entry names (no checks: "../x" too).
// Entries named in `unixModes` carry that Unix file mode (e.g. 0755, 0644).
void MakeZip(const QString& path, const TZipEntries& entries, const QMap<QString, int>& unixModes = {});
// Upper-case MD5 of bytes.
QString UpperMd5(const QByteArray& bytes);
// A patch archive: its files plus "patch.lst" with the given lines.
void MakePatch(const QString& path, const TZipEntries& files, const QStringList& listLines,
               const QMap<QString, int>& unixModes = {});

// Puts rdx-restart of the build and the stand-in program "rdx" into `dir`.
// The stand-in writes each argument on its own line into "args.txt".
void InstallRestartHelper(const QString& dir);
// Waits up to `ms` for "args.txt" of the stand-in; its lines, or an empty list.
QStringList WaitForStandInArgs(const QString& dir, int ms = 20000);
// The id of a process that ends by itself after a short while.
qint64 ShortLivedPid();

// Makes a key pair in `keyDir` (once), signs `updateDir` as version `version` and writes the
// machine-wide settings that trust the key into `configDir`/RDX/RDX.ini; returns the value to put
// into XDG_CONFIG_DIRS (and sets it with qputenv for this process and its children).
// The settings count only when root owns them: callers skip when geteuid() != 0.
QString SignAndTrust(const QString& updateDir, const QString& version, const QString& keyDir,
                     const QString& configDir);
