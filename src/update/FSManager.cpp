/*
 * Does the local file work of the exchange and backup procedures: it lists a folder as "path=date"
 * entries (database archives, exchange XML files, files matching a mask, or treasury text files
 * chosen by the date written inside them), creates folder chains, and copies files so that the
 * destination is replaced only by a complete copy. Each failure goes through Fail, which stores
 * the short message and the detail in the manager and returns false, so a caller reads
 * GetLastError after a false result. MoveFile builds on CopyFile and removes the source only once
 * the copy is in place.
 */
#include "update/FSManager.h"

#include "util/CodePage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Keeps the trailing slash, so callers append a file name directly: "/mnt/x/ab*" gives "/mnt/x/".
QString FolderOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QStringLiteral(".") : path.left(slash + 1);
}

// The time of an exchange file in a listing: its modification time on the UTC
// clock, as the exchange server lists its files, so that an entry means one
// instant whatever the time zone of the computer that reads it.
QString ListedTime(const QFileInfo& f) {
  // Converting to UTC before formatting makes two readers in different time zones see the same
  // text for the same file.
  return f.lastModified().toUTC().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Name masks are matched without regard to case, hidden files are included, and entries are sorted
// by name ignoring case; a missing folder gives an empty list rather than an error.
QStringList Listing(const QString& folder, const QStringList& masks, const QString& dateFormat) {
  QDir dir(folder);
  if (!dir.exists()) return {};
  QStringList out;
  const QFileInfoList files =
      dir.entryInfoList(masks, QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
  QString base = folder;
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  // Unlike ListedTime, the date here is formatted from the local modification time with the
  // caller's format.
  for (const QFileInfo& f : files) out << base + f.fileName() + QLatin1Char('=') + f.lastModified().toString(dateFormat);
  return out;
}

// The date of the first "РДТ" line of a treasury file that names a date of
// 2015 or later and equals `wanted`; an invalid date when there is none.
bool TreasuryFileOfMonth(const QString& path, const QDate& wanted) {
  // An unreadable file counts as not matching.
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  // The files are in cp1251, so the marker is encoded the same way before the byte search.
  const QByteArray marker = ToCp1251(QStringLiteral("РДТ"));
  while (!f.atEnd()) {
    // Reads at most 64 KiB per call, so one very long line is handled in pieces instead of being
    // held whole.
    const QByteArray line = f.readLine(65536);
    if (!line.contains(marker)) continue;
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) continue;
    // The date is the ten characters right after the first "=" of the line.
    const QDate d = QDate::fromString(QString::fromLatin1(line.mid(eq + 1, 10)), QStringLiteral("dd.MM.yyyy"));
    // Lines with no valid date, or a date before 2015, are skipped and the search goes on; any
    // later qualifying line equal to `wanted` still gives true.
    if (!d.isValid() || d < QDate(2015, 1, 1)) continue;
    if (d == wanted) return true;
  }
  return false;
}

}  // namespace

// Returns false so that callers can write "return Fail(...)".
bool TFSManager::Fail(const QString& text, const QString& detail) {
  FLastError = text;
  FLastErrorDetail = detail;
  return false;
}

bool TFSManager::CreateCatalogHierarchy(const QString& pathDst) {
  const qsizetype slash = pathDst.lastIndexOf(QLatin1Char('/'));
  // A path with no folder part ("name") or only the root ("/name") needs nothing created.
  if (slash <= 0) return true;
  // For "a/b/c.txt" the folder "a/b" is made with every missing parent; the file name itself is
  // never created.
  const QString folder = pathDst.left(slash);
  if (QFileInfo(folder).isDir()) return true;
  if (!QDir().mkpath(folder)) return Fail(QStringLiteral("Невозможно создать папку!"), folder);
  return true;
}

// The date format has no time, so only the day of each archive shows.
QStringList TFSManager::GetAllFilesBackUpDB(const QString& path) {
  // Name filters without QDir::CaseSensitive match in any case.
  return Listing(path, {QStringLiteral("*.fdk")}, QStringLiteral("dd.MM.yyyy"));
}

QStringList TFSManager::GetAllFiles(const QString& path) {
  // A missing or unreadable folder gives an empty list, the same as a folder with no files.
  if (!DriveReady(path)) return {};
  QStringList out;
  QString base = path;
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  const QFileInfoList files =
      QDir(path).entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& f : files) out << base + f.fileName() + QLatin1Char('=') + ListedTime(f);
  return out;
}

QStringList TFSManager::GetFilesLike(const QString& path, int formatFile, const QDate& period) {
  const QString folder = FolderOf(path);
  if (!DriveReady(folder)) return {};
  QStringList out;
  if (formatFile == 0) {
    // The text after the folder is the wildcard mask: for "/mnt/x/ab" the folder is "/mnt/x/" and
    // the mask "ab", matched as "ab*.xml" or "ab*.xml.zip".
    const QString mask = path.mid(folder.size());
    // Wildcards of the mask, matched without regard to case.
    const auto pattern = [&](const char* tail) {
      return QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                    mask + QLatin1String(tail)),
                                QRegularExpression::CaseInsensitiveOption);
    };
    const QRegularExpression reXml = pattern("*.xml"), reZip = pattern("*.xml.zip");
    // All files are listed and filtered by the two patterns, since a name filter would not combine
    // mask and suffix this way.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name);
    for (const QFileInfo& f : files) {
      if (!reXml.match(f.fileName()).hasMatch() && !reZip.match(f.fileName()).hasMatch()) continue;
      out << folder + f.fileName() + QLatin1Char('=') + ListedTime(f);
    }
  } else {
    // The wanted date is the same day one month after `period`; with no valid period no treasury
    // file is listed.
    const QDate wanted = period.isValid() ? period.addMonths(1) : QDate();
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& f : files) {
      if (f.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) != 0) continue;
      if (wanted.isValid() && TreasuryFileOfMonth(f.absoluteFilePath(), wanted))
        out << folder + f.fileName() + QLatin1Char('_') + wanted.toString(QStringLiteral("dd.MM.yyyy"));
    }
  }
  // Both kinds of listing are sorted as whole entry strings.
  out.sort();
  return out;
}

bool TFSManager::DriveReady(const QString& path) const {
  // An empty path stands for the current folder.
  const QFileInfo fi(path.isEmpty() ? QStringLiteral(".") : path);
  return fi.isDir() && fi.isReadable();
}

bool TFSManager::CopyFile(const QString& pathSrc, const QString& pathDst, bool durable) {
  // Cleared first, so a successful copy leaves no stale message from an earlier call.
  FLastError.clear();
  FLastErrorDetail.clear();
  const QString copyError = QStringLiteral("Ошибка копирования файла");
  QFile src(pathSrc);
  if (!src.open(QIODevice::ReadOnly)) return Fail(copyError, pathSrc + QStringLiteral(": ") + src.errorString());
  const QFileInfo srcInfo(pathSrc);
  const QDateTime modified = srcInfo.lastModified();
  const QFileInfo dst(pathDst);
  // A folder at the destination ends the copy before anything is written.
  if (dst.isDir()) return Fail(QStringLiteral("Ошибка удаления файла во временном каталоге"), pathDst + QStringLiteral(": это папка"));
  // The destination folder must already exist; CreateCatalogHierarchy makes it.
  if (!QFileInfo(dst.absolutePath()).isDir()) return Fail(copyError, dst.absolutePath() + QStringLiteral(": папки нет"));

  // Into a temporary file beside the destination; renamed over it only when complete.
  const QString partPath = dst.absolutePath() + QStringLiteral("/.") + dst.fileName() + QStringLiteral(".part-") +
                           QString::number(::getpid()) + QLatin1Char('-') + QString::number(++partCounter_);
  QFile part(partPath);
  // The hidden name carries the process id and a per-manager counter, so copies by other processes
  // or earlier calls do not share it; a leftover file of that name is removed first.
  QFile::remove(partPath);
  if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) return Fail(copyError, partPath + QStringLiteral(": ") + part.errorString());
  // Every failure after the part file is open closes and deletes it, so a partial copy never stays
  // beside the destination.
  const auto abandon = [&](const QString& why) {
    part.close();
    QFile::remove(partPath);
    return Fail(copyError, why);
  };
  qint64 copied = 0;
  // Copies in 1 MiB blocks, so memory use does not grow with the file size.
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 n = src.read(buffer.data(), buffer.size());
    if (n < 0) return abandon(pathSrc + QStringLiteral(": ") + src.errorString());
    if (n == 0) break;
    if (part.write(buffer.constData(), n) != n) return abandon(partPath + QStringLiteral(": ") + part.errorString());
    copied += n;
  }
  // The fsync runs only for durable copies; flush alone hands data to the system without waiting
  // for the disk.
  if (!part.flush() || (durable && ::fsync(part.handle()) != 0)) return abandon(partPath + QStringLiteral(": ") + part.errorString());
  part.close();
  // Both the byte count read and the size of the part file on disk must equal the source's size
  // taken at the start, so a source that shrank or grew during the copy, or a short write, is
  // rejected.
  if (copied != srcInfo.size() || QFileInfo(partPath).size() != copied)
    return abandon(QStringLiteral("%1: скопировано %2 байт из %3").arg(pathSrc).arg(copied).arg(srcInfo.size()));
  // The already-imported rule compares this time with the stored creation date.
  const bool timeKept = part.open(QIODevice::ReadWrite) && part.setFileTime(modified, QFileDevice::FileModificationTime);
  part.close();
  if (!timeKept) return abandon(partPath + QStringLiteral(": не удалось установить время изменения"));
  // std::rename replaces an existing destination in one step on the same file system, so a reader
  // sees either the old file or the complete new one.
  if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(pathDst).constData()) != 0) {
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    QFile::remove(partPath);
    // The failure to replace the destination is reported with the same text as the folder check
    // above, with the system's reason as detail.
    return Fail(QStringLiteral("Ошибка удаления файла во временном каталоге"), pathDst + QStringLiteral(": ") + why);
  }
  return true;
}

bool TFSManager::MoveFile(const QString& pathSrc, const QString& pathDst) {
  if (!CopyFile(pathSrc, pathDst)) return false;
  // When source and destination are the same file, the copy has just been renamed over the source,
  // so deleting it would lose the only copy.
  if (QFileInfo(pathSrc).canonicalFilePath() == QFileInfo(pathDst).canonicalFilePath()) return true;
  if (!QFile::remove(pathSrc))
    return Fail(QStringLiteral("Ошибка удаления исходного файла"), pathSrc);
  return true;
}
