// rdx-restart: installs a downloaded program update and starts the program again.
//
//   rdx-restart PID LIST-OR-ARCHIVE EXE [ARGUMENTS...]
//
// Waits for the program (PID) to end, then installs either the patches named by
// the list file (one archive name a line, the archives beside the list) or the
// archive of the program's files "rdx-full.zip", and starts EXE from the
// program folder with ARGUMENTS unchanged. Writes its log to "rdx-restart.log"
// in the program folder.
//
// Safety of the install:
// - Nothing is installed unless the folder of the list or archive holds a
//   manifest signed by a trusted key that names the handed files with their
//   sizes and SHA-256 digests (no fall-back when the check fails).
// - The full archive brings program files only: an archive holding the
//   client's data (a database or backup, Export/, BACKUP/, settings, this log)
//   is refused before anything is touched.
// - Everything is unpacked into the work folder inside the program folder and
//   listed in the install journal (see update/InstallJournal.h) before the
//   first file moves; a killed install is finished or rolled back by the next
//   start of rdx-restart or of the program.
// - The replaced files are kept until the new program has started; when it
//   cannot be started, the old files are put back and the old program started.
//
// Exit codes: 0 installed and started; 1 the update was not installed (the old
// program was started); 2 wrong arguments; 3 the program folder cannot be
// written; 4 the program did not end or another install is at work; 5 no
// program could be started.

#include "core/ProgramPaths.h"
#include "update/InstallJournal.h"
#include "update/PrgPatch.h"
#include "update/UpdManifest.h"
#include "util/Archive.h"
#include "util/Md5.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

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

// One install: the work folder's journal, applied entry by entry.
class TInstall {
 public:
  QString Work() const { return InstallWorkDir(gProgramDir); }
  QString Rel(const QString& abs) const { return QDir(gProgramDir).relativeFilePath(abs); }

  // Adds (or, for a target already planned, replaces the source of) a target.
  bool Plan(const QString& relTarget, const QString& absSource) {
    if (relTarget.split(QLatin1Char('/')).first().compare(kInstallWorkFolder, Qt::CaseInsensitive) == 0)
      return Fail(QStringLiteral("файл обновления в служебной папке установки: ") + relTarget);
    const QString target = JoinPath(gProgramDir, relTarget);
    if (QFileInfo(target).isDir()) return Fail(QStringLiteral("на месте файла ") + relTarget + QStringLiteral(" находится папка"));
    // The installed mode is the unpacked one: 0755 with the execute bit, else 0644, never more.
    const bool exec = QFileInfo(absSource).permissions() & QFileDevice::ExeOwner;
    QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther | QFileDevice::ReadUser | QFileDevice::WriteUser;
    if (exec) mode |= QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (!QFile::setPermissions(absSource, mode)) return Fail(QStringLiteral("не удалось подготовить ") + absSource);
    const auto known = index_.find(relTarget);
    if (known != index_.end()) {
      journal_.Entries[known->second].Source = Rel(absSource);
      return true;
    }
    TInstallEntry e{relTarget, Rel(absSource), QString()};
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
      e.Backup = kInstallWorkFolder + QStringLiteral("/old/") + QString::number(journal_.Entries.size());
    index_[relTarget] = journal_.Entries.size();
    journal_.Entries << e;
    // The folders the install makes, so that a roll-back removes them again.
    QString dir = QFileInfo(relTarget).path();
    QStringList made;
    while (dir != QLatin1String(".") && !dir.isEmpty() && !QFileInfo(JoinPath(gProgramDir, dir)).exists()) {
      if (!journal_.CreatedDirs.contains(dir)) made.prepend(dir);
      dir = QFileInfo(dir).path();
    }
    for (const QString& d : made)
      if (!journal_.CreatedDirs.contains(d)) journal_.CreatedDirs << d;
    return true;
  }

  // Writes the journal, then moves every file into place. A test may ask
  // (RDX_RESTART_STOP_AFTER=N) for the process to be killed once N files have
  // moved, as a power failure or kill -9 would.
  bool Apply() {
    if (journal_.Entries.isEmpty()) return Fail(QStringLiteral("обновление не содержит файлов"));
    QDir().mkpath(JoinPath(Work(), QStringLiteral("old")));
    QString error;
    if (!WriteInstallJournal(gProgramDir, journal_, &error)) return Fail(error);
    journalWritten_ = true;
    bool stopOk = false;
    const int stopAfter = qEnvironmentVariableIntValue("RDX_RESTART_STOP_AFTER", &stopOk);
    int moved = 0;
    for (const TInstallEntry& e : journal_.Entries) {
      if (stopOk && moved == stopAfter) ::raise(SIGKILL);
      if (!ApplyInstallEntry(gProgramDir, e, &error)) return Fail(error);
      Log(QStringLiteral("Установлен ") + e.Target);
      ++moved;
    }
    if (stopOk && moved == stopAfter) ::raise(SIGKILL);
    return true;
  }

  // Puts every original back (after a failed step or a program that did not start).
  void RollBack() {
    if (journalWritten_) {
      QStringList problems;
      RollBackInstall(gProgramDir, journal_, &problems);
      for (const QString& p : problems) Log(QStringLiteral("ОШИБКА: ") + p);
      if (!problems.isEmpty()) {
        Log(QStringLiteral("Сохранённые файлы программы оставлены в папке ") + Work());
        return;
      }
    }
    RemoveInstallWork(gProgramDir);
  }
  // The new version stays: the originals and the journal go.
  void Commit() { RemoveInstallWork(gProgramDir); }

  QString Error() const { return error_; }
  bool Fail(const QString& text) {
    error_ = text;
    return false;
  }

 private:
  TInstallJournal journal_;
  std::map<QString, qsizetype> index_;
  bool journalWritten_ = false;
  QString error_;
};

// Names of the client's data that a full archive must never bring (compared
// without regard to case): a list of what to refuse, not of what to allow, so
// that files a later version ships pass an older rdx-restart.
QString ClientDataEntry(const QString& rel) {
  const QString name = QFileInfo(rel).fileName().toLower();
  const QString top = rel.section(QLatin1Char('/'), 0, 0).toLower();
  const bool inFolder = rel.contains(QLatin1Char('/'));
  for (const char* ext : {".fdb", ".gdb", ".fdk", ".fbk", ".ini"})
    if (name.endsWith(QLatin1String(ext))) return rel;
  if (name == QLatin1String("rdx-restart.log")) return rel;
  if (inFolder && (top == QLatin1String("export") || top == QLatin1String("backup"))) return rel;
  return QString();
}

bool ApplyPatches(const QString& listPath, TInstall& install) {
  QFile list(listPath);
  if (!list.open(QIODevice::ReadOnly)) return install.Fail(QStringLiteral("не удалось прочитать ") + listPath);
  const QStringList names = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (names.isEmpty()) return install.Fail(QStringLiteral("список обновлений пуст"));
  const QString folder = QFileInfo(listPath).absolutePath();
  QStringList trimmed;
  for (const QString& name : names) {
    trimmed << name.trimmed();
    if (!IsPrgPatchName(trimmed.last())) return install.Fail(QStringLiteral("недопустимое имя обновления ") + trimmed.last());
  }
  QString error;
  if (!VerifyUpdateFolder(folder, trimmed, nullptr, &error)) return install.Fail(error);
  Log(QStringLiteral("Подпись обновления проверена"));
  QStringList seen;
  int n = 0;
  for (const QString& name : trimmed) {
    const QString unpacked = JoinPath(install.Work(), QStringLiteral("new/%1").arg(n++));
    if (const TResult unzipped = UnzipAll(JoinPath(folder, name), unpacked); !unzipped)
      return install.Fail(name + QStringLiteral(": ") + unzipped.Error);
    QList<TPatchLine> lines;
    if (!ReadPatchList(unpacked, &lines, &error)) return install.Fail(name + QStringLiteral(": ") + error);
    Log(QStringLiteral("Обновление ") + name);
    for (const TPatchLine& line : lines) {
      const QString rel = QDir::cleanPath(line.Target());
      const QString target = JoinPath(gProgramDir, rel);
      // The installed file is checked again: it may have changed since the
      // program checked the chain.
      if (!line.IsPatchKind() && !seen.contains(target) && FileMD5(target) != line.Md5)
        return install.Fail(name + QStringLiteral(": файл ") + line.Target() + QStringLiteral(" отличается от ожидаемого"));
      seen << target;
      if (!install.Plan(rel, JoinPath(unpacked, line.File))) return false;
    }
  }
  return true;
}

bool ApplyFull(const QString& archive, TInstall& install) {
  QString error;
  if (!VerifyUpdateFolder(QFileInfo(archive).absolutePath(), {QFileInfo(archive).fileName()}, nullptr, &error))
    return install.Fail(error);
  Log(QStringLiteral("Подпись обновления проверена"));
  const QString unpacked = JoinPath(install.Work(), QStringLiteral("new"));
  // UnzipAll refuses entries that would leave the folder (absolute, "..", links).
  if (const TResult unzipped = UnzipAll(archive, unpacked); !unzipped) return install.Fail(unzipped.Error);
  const QDir root(unpacked);
  QDirIterator it(unpacked, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  QStringList files;
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = root.relativeFilePath(path);
    // Files are named by their own path; a folder only when it is empty.
    const bool dir = QFileInfo(path).isDir();
    if (dir && !QDir(path).isEmpty()) continue;
    const QString data = ClientDataEntry(dir ? rel + QLatin1Char('/') : rel);
    if (!data.isEmpty())
      return install.Fail(QStringLiteral("архив программы содержит данные пользователя (") + data +
                          QStringLiteral("): такой архив не устанавливается"));
    if (!dir) files << rel;
  }
  files.sort();
  if (files.isEmpty()) return install.Fail(QStringLiteral("архив пуст"));
  for (const QString& rel : files)
    if (!install.Plan(rel, root.filePath(rel))) return false;
  return true;
}

// Starts the program detached from rdx-restart and decides whether it has
// started. It has started when, within kStartWaitMs, it writes the ready mark
// whose path it finds in RDX_READY_MARK (the program does so once its start-up
// is done), or ends with exit code 0 (it handed over to a running copy, or
// printed its version), or is still running when the wait is over (it got past
// loading and its first steps). It has not started when it cannot be executed
// (missing, no execute bit, not a program) or ends with another code or a
// signal within the wait. `why` says what happened.
constexpr int kStartWaitMs = 5000;

bool StartProgram(const QString& program, const QStringList& arguments, QString* why) {
  const QString mark = JoinPath(InstallWorkDir(gProgramDir), QStringLiteral("ready"));
  QDir().mkpath(QFileInfo(mark).absolutePath());
  QFile::remove(mark);
  std::vector<QByteArray> argBytes{QFile::encodeName(program)}, envBytes;
  for (const QString& a : arguments) argBytes.push_back(a.toLocal8Bit());
  const QByteArray markVar = QByteArray(kReadyMarkVariable) + '=';
  for (char** e = environ; *e; ++e)
    if (!QByteArray(*e).startsWith(markVar)) envBytes.emplace_back(*e);
  envBytes.push_back(markVar + QFile::encodeName(mark));
  std::vector<char*> argv, envp;
  for (QByteArray& a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (QByteArray& e : envBytes) envp.push_back(e.data());
  envp.push_back(nullptr);
  const QByteArray dir = QFile::encodeName(gProgramDir);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *why = QStringLiteral("не удалось создать канал");
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    *why = QStringLiteral("не удалось создать процесс");
    return false;
  }
  if (pid == 0) {
    ::setsid();
    if (::chdir(dir.constData()) == 0) ::execve(argv[0], argv.data(), envp.data());
    const int err = errno;
    (void)!::write(fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(fds[1]);
  int execError = 0;
  const ssize_t got = ::read(fds[0], &execError, sizeof execError);
  ::close(fds[0]);
  if (got == sizeof execError) {
    ::waitpid(pid, nullptr, 0);
    *why = QStringLiteral("программа не может быть запущена (%1)").arg(QString::fromLocal8Bit(std::strerror(execError)));
    return false;
  }
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < kStartWaitMs) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        *why = QStringLiteral("программа завершилась успешно");
        return true;
      }
      *why = WIFEXITED(status) ? QStringLiteral("программа завершилась с кодом %1 сразу после запуска").arg(WEXITSTATUS(status))
                               : QStringLiteral("программа аварийно завершилась сразу после запуска (сигнал %1)").arg(WTERMSIG(status));
      return false;
    }
    if (QFileInfo::exists(mark)) {
      *why = QStringLiteral("программа сообщила о запуске");
      return true;
    }
    QThread::msleep(25);
  }
  *why = QStringLiteral("программа работает");
  return true;
}

// The program downloads each update into a private folder of its own
// ("rdx-update-XXXXXX" in the temporary folder, see the program's update). Once
// the update is installed or refused that folder has served its purpose; it
// goes, so that downloads do not pile up. Nothing else is ever removed: the
// folder must be such a folder directly in the temporary folder, and ours.
void RemoveDownloadFolder(const QString& source) {
  const QFileInfo folder(QFileInfo(source).absolutePath());
  if (!folder.fileName().startsWith(QLatin1String("rdx-update-")) || folder.isSymLink() || !folder.isDir()) return;
  if (QFileInfo(folder.absolutePath()).canonicalFilePath() != QFileInfo(QDir::tempPath()).canonicalFilePath()) return;
  struct stat st {};
  if (::lstat(QFile::encodeName(folder.absoluteFilePath()).constData(), &st) != 0 || st.st_uid != ::geteuid()) return;
  if (QDir(folder.absoluteFilePath()).removeRecursively())
    Log(QStringLiteral("Удалена папка загрузки обновления ") + folder.absoluteFilePath());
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

  // Only one installer at a time; an install cut short before is finished or
  // rolled back first.
  TInstallLock lock(gProgramDir);
  if (!lock.TryLock()) {
    Log(QStringLiteral("Другое обновление программы уже устанавливается: обновление не установлено"));
    return 4;
  }
  QString recovered;
  const bool recoveryFailed = RecoverInterruptedInstallLocked(gProgramDir, &recovered) == TInstallRecovery::Failed;

  int rc = 0;
  TInstall install;
  const bool patches = source.endsWith(QLatin1String(".lst"), Qt::CaseInsensitive);
  bool ok = false;
  if (recoveryFailed)  // its kept originals stay where they are; nothing goes on top
    install.Fail(QStringLiteral("прерванное ранее обновление не удалось отменить"));
  else
    ok = (patches ? ApplyPatches(source, install) : ApplyFull(source, install)) && install.Apply();
  if (ok) {
    Log(QStringLiteral("Файлы обновления на месте; запуск новой версии"));
  } else {
    Log(QStringLiteral("ОШИБКА: ") + install.Error() + QStringLiteral("; обновление не установлено, программа не изменена"));
    if (!recoveryFailed) install.RollBack();
    rc = 1;
  }

  const QString program = JoinPath(gProgramDir, exe);
  Log(QStringLiteral("Запуск ") + program);
  QString why;
  bool started = StartProgram(program, programArgs, &why);
  if (ok && started) {
    install.Commit();
    Log(QStringLiteral("Обновление установлено (") + why + QStringLiteral(")"));
  } else if (ok) {
    // The new version cannot start: the old one comes back and starts instead.
    Log(QStringLiteral("ОШИБКА: не удалось запустить новую версию: ") + why);
    install.RollBack();
    Log(QStringLiteral("Обновление отменено: восстановлена прежняя версия программы"));
    rc = 1;
    Log(QStringLiteral("Запуск прежней версии ") + program);
    started = StartProgram(program, programArgs, &why);
  }
  RemoveDownloadFolder(source);
  if (!started) {
    Log(QStringLiteral("ОШИБКА: не удалось запустить ") + program + QStringLiteral(": ") + why);
    return 5;
  }
  // The ready mark of the last start lives in the work folder.
  if (!QFileInfo::exists(JoinPath(InstallWorkDir(gProgramDir), QStringLiteral("journal"))))
    QDir(InstallWorkDir(gProgramDir)).removeRecursively();
  return rc;
}
