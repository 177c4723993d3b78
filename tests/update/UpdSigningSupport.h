#pragma once
// Signed releases for program-update tests: a publisher key, the signed
// manifest of a server's update folder, and the key trusted the way an
// administrator trusts it (the machine-wide settings, which count only when
// root owns them: the tests that need it run as root).

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// The public key of `keyFile`, made first when the file does not exist.
QString TestUpdKey(const QString& keyFile);
// Signs `updateDir` for `version` with `keyFile` (made when missing); the public key.
QString SignTestRelease(const QString& updateDir, const QString& version, const QString& keyFile);
// Writes "UpdateKeys" into the machine-wide settings (the system scope the
// test home points to); an empty list removes the value.
void TrustUpdateKeys(const QStringList& keys);
// Whether this run can trust a key through the machine-wide settings (root).
bool CanTrustMachineWide();

// Every file below `dir` (relative path -> bytes, with its permissions folded
// in), to compare a whole program folder before and after.
QMap<QString, QByteArray> FolderSnapshot(const QString& dir);
