// rdx-restart: installs a downloaded program update and starts the program again.
//
//   rdx-restart PID LIST-OR-ARCHIVE EXE [ARGUMENTS...]
//
// Waits for the program (PID) to end, then installs either the patches named by
// the list file (one archive name a line, the archives beside the list) or the
// full archive of the program folder, and starts EXE from the program folder
// with ARGUMENTS unchanged. Every file it replaces is kept until the whole
// update is in place; any failing step puts every file back as it was. Writes
// its log to "rdx-restart.log" in the program folder.

#include "core/ProgramPaths.h"
#include "update/PrgPatch.h"
#include "util/Archive.h"
#include "util/Md5.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

#include <sys/types.h>

namespace {

QString gProgramDir;
QFile gLog;

void Log(const QString& text) {
  const QByteArray line =
      (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text + QLatin1Char('\n')).toUtf8();
  if (gLog.isOpen()) {
    gLog.write(line);
    gLog.flush();
  }
  std::fputs(line.constData(), stderr);
}

// A process that has ended but was not reaped yet (a zombie) counts as ended.
bool ProcessAlive(qint64 pid) {
  if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const int close = line.lastIndexOf(')');
  return close < 0 || line.mid(close + 2, 1) != "Z";
}

// The installation: every file written into the program folder, with the copy
// of what it replaced, so that a failure can put everything back.
class TInstall {
 public:
  explicit TInstall(const QString& backupDir) : backupDir_(backupDir) {}

  // Puts `source` at `relTarget` below the program folder.
  bool Place(const QString& source, const QString& relTarget) {
    const QString target = JoinPath(gProgramDir, relTarget);
    const QFileInfo ti(target);
    if (!QDir().mkpath(ti.absolutePath())) return Fail(QStringLiteral("не удалось создать папку ") + ti.absolutePath());
    // Written beside the target first, then renamed over it: a running file can
    // be replaced and a half-written file never takes the target's name.
    const QString fresh = target + QStringLiteral(".rdxnew");
    QFile::remove(fresh);
    if (!QFile::copy(source, fresh)) return Fail(QStringLiteral("не удалось записать ") + fresh);
    QFile::setPermissions(fresh, QFileInfo(source).permissions());
    if (!saved_.count(target)) {
      QString backup;
      if (ti.exists()) {
        backup = JoinPath(backupDir_, QString::number(saved_.size()));
        if (!QFile::rename(target, backup)) {
          QFile::remove(fresh);
          return Fail(QStringLiteral("не удалось сохранить копию ") + target);
        }
      }
      saved_[target] = backup;
      order_.push_back(target);
    } else {
      QFile::remove(target);
    }
    if (!QFile::rename(fresh, target)) return Fail(QStringLiteral("не удалось заменить ") + target);
    Log(QStringLiteral("Установлен ") + relTarget);
    return true;
  }

  // Restores every replaced file and removes every new one, latest first.
  void Rollback() {
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
      const QString& backup = saved_[*it];
      QFile::remove(*it);
      if (!backup.isEmpty() && !QFile::rename(backup, *it))
        Log(QStringLiteral("ОШИБКА: не удалось восстановить ") + *it + QStringLiteral(" из ") + backup);
      else
        Log(QStringLiteral("Восстановлен ") + *it);
    }
    order_.clear();
    saved_.clear();
  }

  QString Error() const { return error_; }
  bool Fail(const QString& text) {
    error_ = text;
    return false;
  }

 private:
  QString backupDir_;
  std::map<QString, QString> saved_;  // target -> copy of the original (empty: there was none)
  std::vector<QString> order_;
  QString error_;
};

bool ApplyPatches(const QString& listPath, TInstall& install) {
  QFile list(listPath);
  if (!list.open(QIODevice::ReadOnly)) return install.Fail(QStringLiteral("не удалось прочитать ") + listPath);
  const QStringList names = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (names.isEmpty()) return install.Fail(QStringLiteral("список обновлений пуст"));
  const QString folder = QFileInfo(listPath).absolutePath();
  QStringList seen;
  for (QString name : names) {
    name = name.trimmed();
    if (!IsPrgPatchName(name)) return install.Fail(QStringLiteral("недопустимое имя обновления ") + name);
    QTemporaryDir unpacked(JoinPath(folder, QStringLiteral("apply-XXXXXX")));
    if (!unpacked.isValid() || !UnzipAll(JoinPath(folder, name), unpacked.path()))
      return install.Fail(name + QStringLiteral(": ") + ArchiveLastError());
    QList<TPatchLine> lines;
    QString error;
    if (!ReadPatchList(unpacked.path(), &lines, &error)) return install.Fail(name + QStringLiteral(": ") + error);
    Log(QStringLiteral("Обновление ") + name);
    for (const TPatchLine& line : lines) {
      const QString target = JoinPath(gProgramDir, line.Target());
      // The installed file is checked again: it may have changed since the
      // program checked the chain.
      if (!line.IsPatchKind() && !seen.contains(target) && FileMD5(target) != line.Md5)
        return install.Fail(name + QStringLiteral(": файл ") + line.Target() + QStringLiteral(" отличается от ожидаемого"));
      seen << target;
      if (!install.Place(JoinPath(unpacked.path(), line.File), line.Target())) return false;
    }
  }
  return true;
}

bool ApplyFull(const QString& archive, TInstall& install) {
  QTemporaryDir unpacked(JoinPath(gProgramDir, QStringLiteral(".rdx-full-XXXXXX")));
  if (!unpacked.isValid()) return install.Fail(QStringLiteral("не удалось создать временную папку"));
  // UnzipAll refuses entries that would leave the folder (absolute, "..", links).
  if (!UnzipAll(archive, unpacked.path())) return install.Fail(ArchiveLastError());
  const QDir root(unpacked.path());
  QDirIterator it(unpacked.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  QStringList files;
  while (it.hasNext()) files << root.relativeFilePath(it.next());
  files.sort();
  if (files.isEmpty()) return install.Fail(QStringLiteral("архив пуст"));
  for (const QString& rel : files)
    if (!install.Place(root.filePath(rel), rel)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() < 3) {
    std::fputs("Использование: rdx-restart PID СПИСОК|АРХИВ ПРОГРАММА [ПАРАМЕТРЫ...]\n", stderr);
    return 2;
  }
  gProgramDir = ProgramDir();
  bool pidOk = false;
  const qint64 pid = args[0].toLongLong(&pidOk);
  const QString source = QFileInfo(args[1]).absoluteFilePath();
  const QString exe = args[2];
  const QStringList programArgs = args.mid(3);

  QTemporaryFile probe(JoinPath(gProgramDir, QStringLiteral(".rdx-write-XXXXXX")));
  if (!probe.open()) {
    std::fprintf(stderr, "%s\n",
                 (QStringLiteral("Нет права записи в папку программы ") + gProgramDir +
                  QStringLiteral(". Обновление невозможно."))
                     .toLocal8Bit()
                     .constData());
    return 3;
  }
  probe.close();
  gLog.setFileName(JoinPath(gProgramDir, QStringLiteral("rdx-restart.log")));
  gLog.open(QIODevice::WriteOnly | QIODevice::Append);
  if (!pidOk || pid <= 0 || exe.isEmpty() || exe.contains(QLatin1Char('/')) || exe == QLatin1String("..")) {
    Log(QStringLiteral("Неверные параметры запуска"));
    return 2;
  }
  Log(QStringLiteral("Ожидание завершения программы (процесс %1)").arg(pid));
  // The program closes itself after the hand-over; two minutes are plenty.
  for (int i = 0; ProcessAlive(pid); ++i) {
    if (i >= 1200) {
      Log(QStringLiteral("Программа не завершилась: обновление не установлено"));
      return 4;
    }
    QThread::msleep(100);
  }

  int rc = 0;
  {
    QTemporaryDir backups(JoinPath(gProgramDir, QStringLiteral(".rdx-backup-XXXXXX")));
    TInstall install(backups.path());
    const bool patches = source.endsWith(QLatin1String(".lst"), Qt::CaseInsensitive);
    bool ok = backups.isValid() && (patches ? ApplyPatches(source, install) : ApplyFull(source, install));
    if (ok) {
      Log(QStringLiteral("Обновление установлено"));
    } else {
      Log(QStringLiteral("ОШИБКА: ") + install.Error() + QStringLiteral("; изменения отменены"));
      install.Rollback();
      rc = 1;
    }
  }

  const QString program = JoinPath(gProgramDir, exe);
  Log(QStringLiteral("Запуск ") + program);
  if (!QProcess::startDetached(program, programArgs, gProgramDir)) {
    Log(QStringLiteral("ОШИБКА: не удалось запустить ") + program);
    return 5;
  }
  return rc;
}
