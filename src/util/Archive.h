#pragma once
// ZIP archives of exchange and update files.

#include "util/Result.h"

#include <QString>
#include <QStringList>

// Each operation gives its outcome with the reason of a failure ("Архив
// поврежден: ...", "Недопустимое имя в архиве: ...").

// Builds a new archive whose entries are the listed files under their bare file
// names (deflated). Ok only when the archive was written completely; then, with
// `deleteSources`, the sources are deleted. Any error fails with its reason and
// leaves no archive behind.
TResult ZipFiles(const QString& archivePath, const QStringList& files, bool deleteSources);

// Extracts every entry into `folder` (created when missing). The archive is
// checked before anything is written: absolute names, "..", backslashes, drive
// letters, links and encrypted entries are refused, and the unpacked size is
// capped. Entries are unpacked into a staging folder and their CRCs checked;
// only a fully good archive is moved into place, so a refused or damaged
// archive writes nothing and fails with its reason.
TResult UnzipAll(const QString& archivePath, const QString& folder,
                 qint64 maxUnpackedBytes = qint64(2) * 1024 * 1024 * 1024);

// Extracts the only entry of an archive into `destFile`. The archive must hold
// exactly one entry, a plain file named `entryName` (compared without regard to
// case, no folder part); a second entry, a folder, a link, an encrypted entry,
// an entry larger than `maxBytes` (by the directory or by what really comes
// out) and a damaged archive (truncated, bad directory, CRC) are refused. The
// entry is unpacked into a temporary file beside `destFile` and renamed only
// when it is complete and checked, so a refused archive leaves nothing behind.
// A failure carries its reason.
TResult UnzipEntry(const QString& archivePath, const QString& entryName, const QString& destFile, qint64 maxBytes);

// True when an entry name from an archive (or any outside source) can safely
// become a relative path below a folder.
bool IsSafeRelativeName(const QString& name);
