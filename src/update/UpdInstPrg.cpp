// Program updates: the version check, the choice between the patch chain and
// the full archive, the download with its checks and the hand-over to rdx-restart.

#include "update/UpdInst.h"

#include "core/ProgramPaths.h"
#include "core/Session.h"
#include "update/HTTPManager.h"
#include "update/PrgPatch.h"
#include "util/Archive.h"
#include "util/Md5.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>

namespace {

QString EntryName(const QString& entry) {
  QString name = entry.section(QLatin1Char('='), 0, 0);
  return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

qint64 EntrySize(const QString& entry) { return entry.section(QLatin1Char('='), 2, 2).trimmed().toLongLong(); }

const QString kRestartHelper = QStringLiteral("rdx-restart");

}  // namespace

TPrgChain ChoosePrgChain(const QString& installed, const QString& server, const QStringList& entries,
                         bool adminFromUser, bool fullWanted) {
  TPrgChain chain;
  const bool lower = VersionLess(installed, server);
  if (!lower && !adminFromUser) return chain;
  chain.Kind = TPrgChain::Full;
  if (fullWanted || !lower) return chain;

  qint64 fullSize = 0;
  QStringList kept;
  for (const QString& e : entries) {
    const QString name = EntryName(e);
    if (name == kPrgFullArchive) fullSize = EntrySize(e);
    else if (IsPrgPatchName(name)) kept << e;
  }
  std::sort(kept.begin(), kept.end());
  const QString from = PrgVersionDigits(installed);
  const QString to = PrgVersionDigits(server);
  QStringList patches;
  qint64 total = 0;
  for (const QString& e : kept) {
    const QString name = EntryName(e);
    if (PatchSourceDigits(name) < from || PatchTargetDigits(name) > to) continue;
    patches << e;
    total += EntrySize(e);
  }
  if (patches.isEmpty()) return chain;
  if (PatchSourceDigits(EntryName(patches.first())) != from) return chain;
  if (PatchTargetDigits(EntryName(patches.last())) != to) return chain;
  if (total >= fullSize) return chain;
  for (int i = 1; i < patches.size(); ++i)
    if (PatchSourceDigits(EntryName(patches[i])) != PatchTargetDigits(EntryName(patches[i - 1]))) return chain;
  chain.Kind = TPrgChain::PatchChain;
  chain.Patches = patches;
  return chain;
}

bool TPrgPatchCheck::operator()(const QString& patchFile) {
  FLastError.clear();
  const QFileInfo fi(patchFile);
  if (!IsPrgPatchName(fi.fileName())) {
    FLastError = QStringLiteral("Недопустимое имя файла обновления: ") + fi.fileName();
    return false;
  }
  QDir scratch(fi.absolutePath() + QStringLiteral("/patch_rdx"));
  scratch.removeRecursively();
  if (!QDir().mkpath(scratch.path())) {
    FLastError = QStringLiteral("Не удалось создать папку ") + scratch.path();
    return false;
  }
  if (!UnzipAll(patchFile, scratch.path())) {
    FLastError = ArchiveLastError();
    return false;
  }
  QList<TPatchLine> lines;
  if (!ReadPatchList(scratch.path(), &lines, &FLastError)) return false;
  for (const TPatchLine& line : lines) {
    const QString target = JoinPath(FProgramDir, line.Target());
    if (line.IsPatchKind()) {
      FSeen << target;
      continue;
    }
    if (FSeen.contains(target)) continue;
    FSeen << target;
    if (!QFileInfo(target).isFile() || FileMD5(target) != line.Md5) {
      FLastError = QStringLiteral("Установленный файл отличается от ожидаемого: ") + line.Target();
      return false;
    }
  }
  return true;
}

TConfirmUpdateHandler& ConfirmUpdateHandler() {
  static TConfirmUpdateHandler handler;
  return handler;
}

TPrgRestartTarget& PrgRestartTarget() {
  static TPrgRestartTarget target;
  return target;
}

bool FolderWritable(const QString& folder) {
  QTemporaryFile probe(JoinPath(folder, QStringLiteral(".rdx-write-XXXXXX")));
  return probe.open();
}

bool TUpdInst::UpdatePrg(bool fromUser) {
  FLastError.clear();
  FHandedOver = false;
  THTTPManager& http = THTTPManager::Instance();
  const QStringList version = http.FileRead(QStringLiteral("update/prgversion"));
  if (version.isEmpty()) {
    FLastError = http.GetLastError();
    if (FLastError.isEmpty()) FLastError = QStringLiteral("Ошибка подключения к серверу обновления");
    return false;
  }
  const QString server = version.first().trimmed();
  const QString installed = Session ? Session->PrgVersion : QString();
  if (Session) Session->PrgVersionDistrib = server;
  const bool admin = Session && Session->Mode == 0;
  const bool lower = VersionLess(installed, server);
  if (!lower && !(admin && fromUser)) {
    FLastError = QStringLiteral("Установлена последняя версия программы");
    return true;
  }

  const QString text = QStringLiteral("Найдено обновление программы (версия ") + server + QStringLiteral(").\r\r") +
                       (lower ? QStringLiteral("Выполнить обновление?") : QStringLiteral("Повторить обновление?"));
  bool full = false;
  const TConfirmUpdateHandler& ask = ConfirmUpdateHandler();
  if (!ask || !ask(text, admin && fromUser && lower, &full)) return true;

  // Self-update replaces files of the program folder: without the right to
  // write there nothing is downloaded.
  const QString programDir = ProgramDir();
  if (!FolderWritable(programDir) || !QFileInfo::exists(JoinPath(programDir, kRestartHelper))) {
    FLastError = FolderWritable(programDir)
                     ? QStringLiteral("Не найдена программа обновления ") + JoinPath(programDir, kRestartHelper)
                     : QStringLiteral("Нет права записи в папку программы ") + QDir::toNativeSeparators(programDir) +
                           QStringLiteral(". Обновление программы невозможно.");
    return false;
  }

  TPrgChain chain;
  chain.Kind = TPrgChain::Full;
  if (!full && lower) {
    const QStringList entries = http.GetFileList(QStringLiteral("update"), QString());
    chain = ChoosePrgChain(installed, server, entries, admin && fromUser, full);
  }

  // A private download folder (mode 0700, unique name), kept for rdx-restart.
  QTemporaryDir downloads(QDir::tempPath() + QStringLiteral("/rdx-update-XXXXXX"));
  if (!downloads.isValid()) {
    FLastError = QStringLiteral("Не удалось создать временную папку для обновления");
    return false;
  }
  QString handOver;
  if (chain.Kind == TPrgChain::PatchChain) {
    QStringList names;
    for (const QString& e : chain.Patches) names << EntryName(e);
    const QString listPath = downloads.filePath(QStringLiteral("patch_rdx.lst"));
    QFile list(listPath);
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        list.write(names.join(QLatin1Char('\n')).toUtf8() + '\n') < 0 || !list.flush()) {
      FLastError = QStringLiteral("Не удалось записать файл ") + listPath;
      return false;
    }
    list.close();
    TPrgPatchCheck check(programDir);
    if (http.GetFiles(chain.Patches, downloads.path(), [&check](const QString& f) { return check(f); })) {
      handOver = listPath;
    } else if (!http.GetLastError().contains(QStringLiteral("Ошибка проверки"))) {
      FLastError = http.GetLastError();
      return false;
    }
    // A patch that does not fit the installed files: the full archive instead.
  }
  if (handOver.isEmpty()) {
    const QString archive = downloads.filePath(kPrgFullArchive);
    QFile::remove(archive);
    if (!http.GetFile(QStringLiteral("update/") + kPrgFullArchive, archive)) {
      FLastError = http.GetLastError();
      return false;
    }
    handOver = archive;
  }

  const TPrgRestartTarget& t = PrgRestartTarget();
  QStringList args;
  args << QString::number(t.Pid ? t.Pid : QCoreApplication::applicationPid()) << handOver
       << (t.ExeName.isEmpty() ? QFileInfo(ExecutablePath()).fileName() : t.ExeName);
  args << (t.UseArguments ? t.Arguments : QCoreApplication::arguments().mid(1));
  if (!QProcess::startDetached(JoinPath(programDir, kRestartHelper), args, programDir)) {
    FLastError = QStringLiteral("Ошибка запуска приложения rdx-restart");
    return false;
  }
  downloads.setAutoRemove(false);
  FHandedOver = true;
  return true;
}
