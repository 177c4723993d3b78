#pragma once
// ZIP archives of exchange and update files.

#include <QString>
#include <QStringList>

// Builds a new archive whose entries are the listed files under their bare file
// names (deflated). True only when the archive was written completely; then, with
// `deleteSources`, the sources are deleted. Any error gives false and leaves no
// archive behind.
bool ZipFiles(const QString& archivePath, const QStringList& files, bool deleteSources);

// Extracts every entry into `folder` (created when missing). The archive is
// checked before anything is written: absolute names, "..", backslashes, drive
// letters, links and encrypted entries are refused, and the unpacked size is
// capped. Entries are unpacked into a staging folder and their CRCs checked;
// only a fully good archive is moved into place, so a refused or damaged
// archive writes nothing and gives false.
bool UnzipAll(const QString& archivePath, const QString& folder,
              qint64 maxUnpackedBytes = qint64(2) * 1024 * 1024 * 1024);

// The reason of the last failure of ZipFiles or UnzipAll (for logs and tests).
QString ArchiveLastError();

// True when an entry name from an archive (or any outside source) can safely
// become a relative path below a folder.
bool IsSafeRelativeName(const QString& name);
