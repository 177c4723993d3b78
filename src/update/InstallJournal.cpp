/*
 * Carries out the install journal on disk. The journal is written as JSON through a flushed
 * temporary file and a rename, and read back with every path checked to stay in its place. Each
 * entry is applied or undone by renames inside the program folder. Recovery reads the journal and
 * asks CanFinishInstall whether the unmoved sources are all at hand. It then applies every entry
 * in order or rolls all of them back latest first, and removes the work folder only when the
 * outcome is whole. The flock on the program folder must be held around recovery;
 * RecoverInterruptedInstall takes it itself, while the Locked variant expects the caller to hold
 * it.
 */
#include "update/InstallJournal.h"

#include "util/Archive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kJournalName = QStringLiteral("journal");
// Set only by recoveries that end Finished, RolledBack or Failed, and read by
// InstallRecoveryMessage, so it holds the latest such outcome of this process.
QString gRecoveryMessage;

QString Abs(const QString& programDir, const QString& rel) { return QDir(programDir).filePath(rel); }

// Always returns false, so a caller can write return Fail(...); a null error just drops the text.
bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

// Flushes a file or folder to disk; false when it cannot be opened or synced.
bool SyncPath(const QString& path, bool folder) {
  // Both files and folders are opened read-only, because the descriptor only serves fsync;
  // O_DIRECTORY lets a folder's entries, such as a fresh rename, be flushed.
  const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// QFileInfo::exists follows a symlink, so a dangling link reads as absent; isSymLink makes such a
// link count as present.
bool Exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

// A path of the journal must stay below the program folder.
bool SafeRel(const QString& rel) {
  // Besides IsSafeRelativeName, the text must already be in cleaned form. "a/./b" cleans to "a/b"
  // and "bin/" to "bin", so both are refused, as is "." itself, which would name the program
  // folder.
  return IsSafeRelativeName(rel) && QDir::cleanPath(rel) == rel && rel != QLatin1String(".");
}

}  // namespace

QString InstallWorkDir(const QString& programDir) { return Abs(programDir, kInstallWorkFolder); }

TInstallLock::TInstallLock(const QString& programDir) : dir_(programDir) {}

TInstallLock::~TInstallLock() {
  if (fd_ >= 0) ::close(fd_);  // closing frees the lock
}

bool TInstallLock::TryLock() {
  // A second call while the lock is held just reports success; after a refused attempt the open
  // descriptor is reused, so a retry does not open the folder again.
  if (Locked()) return true;
  if (fd_ < 0) fd_ = ::open(QFile::encodeName(dir_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return false;
  // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; the lock lasts as long as
  // fd_ stays open.
  locked_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  return locked_;
}

bool WriteInstallJournal(const QString& programDir, const TInstallJournal& journal, QString* error) {
  QJsonArray entries;
  for (const TInstallEntry& e : journal.Entries)
    entries.append(QJsonObject{{QStringLiteral("target"), e.Target},
                               {QStringLiteral("source"), e.Source},
                               {QStringLiteral("backup"), e.Backup}});
  // This format string is the marker ReadInstallJournal demands; changing it makes existing
  // journals read as damaged.
  const QJsonObject root{{QStringLiteral("format"), QStringLiteral("rdx-install-journal 1")},
                         {QStringLiteral("dirs"), QJsonArray::fromStringList(journal.CreatedDirs)},
                         {QStringLiteral("entries"), entries}};
  const QString work = InstallWorkDir(programDir);
  if (!QDir().mkpath(work)) return Fail(error, QStringLiteral("не удалось создать папку ") + work);
  // The journal is written as journal.part and renamed over the real one, so a crash leaves either
  // the previous whole journal or the new one, never a half-written file.
  const QString path = Abs(work, kJournalName), part = path + QStringLiteral(".part");
  QFile f(part);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return Fail(error, QStringLiteral("не удалось записать журнал установки ") + part);
  const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
  // flush only empties Qt's buffer; fsync puts the bytes on disk before the rename makes them the
  // journal.
  const bool written = f.write(bytes) == bytes.size() && f.flush() && ::fsync(f.handle()) == 0;
  f.close();
  if (!written || ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
    QFile::remove(part);
    return Fail(error, QStringLiteral("не удалось записать журнал установки ") + path);
  }
  // Syncing the folder makes the rename itself durable; without it a power failure could lose the
  // journal after files had already moved.
  if (!SyncPath(work, true)) return Fail(error, QStringLiteral("не удалось сохранить на диск журнал установки ") + path);
  return true;
}

bool ReadInstallJournal(const QString& programDir, TInstallJournal* journal, QString* error) {
  // error stays empty when no journal exists, which is how callers tell "none" from "damaged".
  if (error) error->clear();
  QFile f(Abs(InstallWorkDir(programDir), kJournalName));
  if (!f.exists()) return false;
  const QString bad = QStringLiteral("журнал установки ") + f.fileName() + QStringLiteral(" повреждён");
  if (!f.open(QIODevice::ReadOnly)) return Fail(error, QStringLiteral("не удалось прочитать журнал установки ") + f.fileName());
  QJsonParseError parseError;
  // Reads at most 256 MiB; a longer file is cut short, fails to parse and is reported as damaged.
  const QJsonDocument doc = QJsonDocument::fromJson(f.read(256 << 20), &parseError);
  const QJsonObject root = doc.object();
  // A document that is not an object gives an empty root with no format, so it fails here too.
  if (parseError.error != QJsonParseError::NoError || root.value(QStringLiteral("format")).toString() != QLatin1String("rdx-install-journal 1"))
    return Fail(error, bad);
  TInstallJournal j;
  for (const QJsonValue& v : root.value(QStringLiteral("dirs")).toArray()) {
    if (!SafeRel(v.toString())) return Fail(error, bad);
    j.CreatedDirs << v.toString();
  }
  for (const QJsonValue& v : root.value(QStringLiteral("entries")).toArray()) {
    const QJsonObject o = v.toObject();
    TInstallEntry e{o.value(QStringLiteral("target")).toString(), o.value(QStringLiteral("source")).toString(),
                    o.value(QStringLiteral("backup")).toString()};
    // Sources and backups live in the work folder; targets anywhere but there.
    const QString workPrefix = kInstallWorkFolder + QLatin1Char('/');
    // Example: target "bin/rdx" with source ".rdx-install/new/bin/rdx" and backup
    // ".rdx-install/old/3" passes; a target inside .rdx-install or a source outside it refuses the
    // whole journal.
    if (!SafeRel(e.Target) || !SafeRel(e.Source) || (!e.Backup.isEmpty() && !SafeRel(e.Backup)) ||
        e.Target.startsWith(workPrefix) || !e.Source.startsWith(workPrefix) ||
        (!e.Backup.isEmpty() && !e.Backup.startsWith(workPrefix)))
      return Fail(error, bad);
    // Entries are gathered in j and copied out only after all have passed, so a refused journal
    // leaves *journal unchanged.
    j.Entries << e;
  }
  *journal = j;
  return true;
}

bool ApplyInstallEntry(const QString& programDir, const TInstallEntry& e, QString* error) {
  const QString target = Abs(programDir, e.Target), source = Abs(programDir, e.Source);
  // A missing source means the second rename already happened; a target that is present then
  // counts as done, which makes rerunning an entry harmless.
  if (!Exists(source)) {
    if (Exists(target)) return true;  // done before
    return Fail(error, QStringLiteral("нет распакованного файла ") + source);
  }
  if (!e.Backup.isEmpty()) {
    const QString backup = Abs(programDir, e.Backup);
    // An existing backup means an earlier run already moved the original aside; renaming the
    // target again would overwrite that original.
    if (Exists(target) && !Exists(backup)) {
      if (!QDir().mkpath(QFileInfo(backup).absolutePath()) ||
          ::rename(QFile::encodeName(target).constData(), QFile::encodeName(backup).constData()) != 0)
        return Fail(error, QStringLiteral("не удалось сохранить копию ") + target);
    }
  } else if (Exists(target)) {
    // With no backup, the journal recorded that the target did not exist; a file there now does
    // not belong to the install and is not replaced.
    return Fail(error, QStringLiteral("файл появился во время установки: ") + target);
  }
  if (!QDir().mkpath(QFileInfo(target).absolutePath()))
    return Fail(error, QStringLiteral("не удалось создать папку ") + QFileInfo(target).absolutePath());
  // A file cannot be renamed over a folder, so a folder at the target is refused up front with the
  // same message.
  if (QFileInfo(target).isDir() || ::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
    return Fail(error, QStringLiteral("не удалось заменить ") + target);
  return true;
}

bool RollBackInstall(const QString& programDir, const TInstallJournal& journal, QStringList* problems) {
  bool ok = true;
  // Walks latest entry first, the reverse of the order in which entries were applied.
  for (auto it = journal.Entries.crbegin(); it != journal.Entries.crend(); ++it) {
    const QString target = Abs(programDir, it->Target), source = Abs(programDir, it->Source);
    if (!it->Backup.isEmpty()) {
      const QString backup = Abs(programDir, it->Backup);
      if (!Exists(backup)) continue;  // the original was never moved
      // The new file is removed so the backup can take its place; a failed rename is recorded and
      // the remaining entries are still undone.
      QFile::remove(target);
      if (::rename(QFile::encodeName(backup).constData(), QFile::encodeName(target).constData()) != 0) {
        ok = false;
        if (problems) *problems << QStringLiteral("не удалось восстановить ") + target + QStringLiteral(" из ") + backup;
      }
    } else if (!Exists(source) && Exists(target)) {
      // A new file that is in place: it goes.
      if (!QFile::remove(target)) {
        ok = false;
        if (problems) *problems << QStringLiteral("не удалось удалить ") + target;
      }
    }
  }
  QStringList dirs = journal.CreatedDirs;
  // Deepest first by slash count: "a/b" (one slash) comes before "a" (none), so a parent is
  // already empty when its turn comes.
  std::sort(dirs.begin(), dirs.end(), [](const QString& a, const QString& b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
  for (const QString& d : dirs) QDir().rmdir(Abs(programDir, d));  // only when empty
  return ok;
}

bool CanFinishInstall(const QString& programDir, const TInstallJournal& journal) {
  for (const TInstallEntry& e : journal.Entries) {
    // An entry is done when its source is gone, its target exists and, if there was an original,
    // that original sits in its backup.
    const bool sourceThere = Exists(Abs(programDir, e.Source));
    const bool done = !sourceThere && Exists(Abs(programDir, e.Target)) &&
                      (e.Backup.isEmpty() || Exists(Abs(programDir, e.Backup)));
    // A source that is gone from an entry that is not done means the new files are no longer all
    // at hand, so the install cannot be finished.
    if (!sourceThere && !done) return false;
  }
  return true;
}

void RemoveInstallWork(const QString& programDir) {
  const QString work = InstallWorkDir(programDir);
  // The journal is removed first and that removal is flushed. A crash during the recursive removal
  // then leaves a work folder with no journal, which recovery simply deletes.
  if (QFile::remove(Abs(work, kJournalName))) SyncPath(work, true);
  QDir(work).removeRecursively();
}

void AppendUpdateLog(const QString& programDir, const QString& text) {
  const QByteArray line =
      (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text + QLatin1Char('\n')).toUtf8();
  QFile log(Abs(programDir, QStringLiteral("rdx-restart.log")));
  // If the log cannot be opened, only the file copy is lost; the line still goes to stderr.
  if (log.open(QIODevice::WriteOnly | QIODevice::Append)) log.write(line);
  std::fputs(line.constData(), stderr);
}

TInstallRecovery RecoverInterruptedInstallLocked(const QString& programDir, QString* message) {
  if (message) message->clear();
  TInstallJournal journal;
  QString error;
  if (!ReadInstallJournal(programDir, &journal, &error)) {
    // ReadInstallJournal leaves error empty only when no journal exists.
    if (error.isEmpty()) {
      // No journal: whatever is left in the work folder (an install killed
      // before its journal was written, or after it was removed) was never
      // part of the program.
      if (QFileInfo::exists(InstallWorkDir(programDir))) RemoveInstallWork(programDir);
      return TInstallRecovery::Nothing;
    }
    // A journal that cannot be trusted is neither finished nor undone, and the work folder is
    // kept.
    const QString text = QStringLiteral("Прерванное обновление программы не удалось ни завершить, ни отменить: ") + error +
                         QStringLiteral(". Переустановите программу.");
    AppendUpdateLog(programDir, QStringLiteral("ОШИБКА: ") + text);
    if (message) *message = text;
    gRecoveryMessage = text;
    return TInstallRecovery::Failed;
  }
  QStringList problems;
  TInstallRecovery result;
  QString text;
  if (CanFinishInstall(programDir, journal)) {
    for (const TInstallEntry& e : journal.Entries) {
      // Entries are applied in journal order and the first failure stops the loop, leaving the
      // later entries untouched for the roll-back.
      if (!ApplyInstallEntry(programDir, e, &error)) {
        problems << error;
        break;
      }
    }
    if (problems.isEmpty()) {
      result = TInstallRecovery::Finished;
      text = QStringLiteral("Прерванное обновление программы завершено: установлена новая версия.");
    } else {
      // A step of finishing failed: the old version is the one that can be had whole.
      problems.clear();
      // The roll-back undoes every entry, including those completed a moment ago, using their
      // backups and removing new files.
      RollBackInstall(programDir, journal, &problems);
      result = problems.isEmpty() ? TInstallRecovery::RolledBack : TInstallRecovery::Failed;
      text = QStringLiteral("Прерванное обновление программы отменено: восстановлена прежняя версия.");
    }
  } else {
    RollBackInstall(programDir, journal, &problems);
    result = problems.isEmpty() ? TInstallRecovery::RolledBack : TInstallRecovery::Failed;
    text = QStringLiteral("Прерванное обновление программы отменено (нет распакованных файлов обновления): "
                          "восстановлена прежняя версия.");
  }
  if (result == TInstallRecovery::Failed) {
    // The work folder stays: it holds the originals that could not be put back.
    text = QStringLiteral("Прерванное обновление программы не удалось отменить полностью: ") + problems.join(QStringLiteral("; ")) +
           QStringLiteral(". Сохранённые файлы остались в папке ") + InstallWorkDir(programDir) +
           QStringLiteral(". Переустановите программу.");
    AppendUpdateLog(programDir, QStringLiteral("ОШИБКА: ") + text);
  } else {
    // Only a whole outcome removes the work folder, and the backups with it.
    RemoveInstallWork(programDir);
    AppendUpdateLog(programDir, text);
  }
  if (message) *message = text;
  gRecoveryMessage = text;
  return result;
}

TInstallRecovery RecoverInterruptedInstall(const QString& programDir, QString* message) {
  if (message) message->clear();
  // A missing work folder is answered before taking the lock, so a normal start takes no flock.
  if (!QFileInfo::exists(InstallWorkDir(programDir))) return TInstallRecovery::Nothing;
  TInstallLock lock(programDir);
  // The lock being held elsewhere means an installer is at work, and its files are left alone.
  if (!lock.TryLock()) return TInstallRecovery::Busy;
  return RecoverInterruptedInstallLocked(programDir, message);
}

QString InstallRecoveryMessage() { return gRecoveryMessage; }

void MarkProgramStarted() {
  const QByteArray mark = qgetenv(kReadyMarkVariable);
  // An unset or empty variable leaves no mark to write.
  if (mark.isEmpty()) return;
  // The variable is unset before writing, so programs started later do not inherit it even when
  // the write fails.
  qunsetenv(kReadyMarkVariable);
  QFile f(QFile::decodeName(mark));
  if (f.open(QIODevice::WriteOnly)) f.write("started\n");
}
