// Program updates: the version check, the choice between the patch chain and
// the full archive, the download with its checks and the hand-over to rdx-restart.

#include "update/UpdInst.h"

#include "core/ProgramPaths.h"
#include "core/Session.h"
#include "update/HTTPManager.h"
#include "update/PrgPatch.h"
#include "update/UpdManifest.h"
#include "util/Archive.h"
#include "util/Md5.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>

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
  if (const TResult unzipped = UnzipAll(patchFile, scratch.path()); !unzipped) {
    FLastError = unzipped.Error;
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

namespace {

// The folder the program cannot write into when it was installed by a package
// (under /opt/rdx, owned by root): the program folder or the executable's own.
QString ReadOnlyInstallFolder() {
  QStringList folders{ProgramDir()};
  if (QCoreApplication::instance()) folders << QCoreApplication::applicationDirPath();
  for (const QString& f : folders)
    if (!FolderWritable(f)) return f;
  return QString();
}

// The server's base URL as the user may see it (no user information).
QString ServerBaseForUser(const THTTPManager& http) {
  QString base = http.Settings().ServerHost.trimmed();
  if (base.isEmpty() && Session) base = Session->ServerHost.trimmed();
  base = QUrl(base).adjusted(QUrl::RemoveUserInfo).toString();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

// What a package install is told instead of an update: the version, where its
// package lies and how to install it.
QString PackageUpdateNotice(const TUpdManifest& m, const QString& folder, const QString& base) {
  const QString deb = QStringLiteral("rdx_") + m.Version + QStringLiteral("_amd64.deb");
  QString text = QStringLiteral("Найдена новая версия программы ") + m.Version + QStringLiteral(".\r") +
                 QStringLiteral("Программа установлена пакетом: в папку ") + QDir::toNativeSeparators(folder) +
                 QStringLiteral(" нельзя записывать, поэтому новая версия устанавливается тоже пакетом.\r\r");
  if (const TUpdFile* f = m.Find(deb)) {
    text += QStringLiteral("Пакет: ") + base + QStringLiteral("/update/") + deb + QStringLiteral("\rSHA-256: ") +
            QString::fromLatin1(f->Sha256) + QStringLiteral("\r\r");
  } else {
    text += QStringLiteral("Пакет новой версии — в папке обновлений сервера: ") + base + QStringLiteral("/update/\r\r");
  }
  text += QStringLiteral("Установка (от имени администратора, в папке со скачанным пакетом):\rsudo apt-get install ./") + deb;
  return text;
}

const QString kRefused = QStringLiteral(": обновление отклонено");

}  // namespace

// prgversion is the first look, as the periodic check uses it: when it
// announces nothing new, nothing else is fetched. Otherwise the signed manifest
// decides: its version is the one installed, it must not be below the
// announced one (an old signed manifest replayed) and, unless an administrator
// asked from the menu and agreed to a second question, not below the
// installed one; every downloaded file must match it.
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
  const QString announced = version.first().trimmed();
  const QString installed = Session ? Session->PrgVersion : QString();
  if (Session) Session->PrgVersionDistrib = announced;
  const bool adminAsks = Session && Session->Mode == 0 && fromUser;
  if (!VersionLess(installed, announced) && !adminAsks) {
    FLastError = QStringLiteral("Установлена последняя версия программы");
    return true;
  }

  // Nothing is fetched that could not be checked.
  QStringList notes;
  if (TrustedUpdateKeys(&notes).isEmpty()) {
    CheckUpdSignature(QByteArray(), QByteArray(), {}, &FLastError);
    if (!notes.isEmpty()) FLastError += QStringLiteral("\r\r") + notes.join(QStringLiteral("\r"));
    return false;
  }

  // A private download folder (mode 0700, unique name), kept for rdx-restart;
  // the manifest and its signature stay in it beside what they describe.
  QTemporaryDir downloads(QDir::tempPath() + QStringLiteral("/rdx-update-XXXXXX"));
  if (!downloads.isValid()) {
    FLastError = QStringLiteral("Не удалось создать временную папку для обновления");
    return false;
  }
  for (const QString& name : {kUpdManifest, kUpdManifestSig}) {
    if (!http.GetFile(QStringLiteral("update/") + name, downloads.filePath(name))) {
      FLastError = QStringLiteral("Не удалось загрузить подписанное описание обновления (") + name + QStringLiteral(")") +
                   kRefused + QStringLiteral(".\r\r") + http.GetLastError();
      return false;
    }
  }
  TUpdManifest manifest;
  if (!VerifyUpdateFolder(downloads.path(), {}, &manifest, &FLastError)) return false;
  const QString signedVersion = manifest.Version;
  if (VersionLess(signedVersion, announced)) {
    FLastError = QStringLiteral("Подписанная версия обновления (") + signedVersion +
                 QStringLiteral(") ниже объявленной сервером (") + announced + QStringLiteral(")") + kRefused;
    return false;
  }
  const bool lower = VersionLess(installed, signedVersion);
  const bool downgrade = VersionLess(signedVersion, installed);
  // Without the administrator's request announced > installed here, so an
  // automatic update always goes up: signed >= announced > installed.

  // A package install is updated by its package, never by writing into it.
  const QString readOnly = ReadOnlyInstallFolder();
  if (!readOnly.isEmpty()) {
    FLastError = lower ? PackageUpdateNotice(manifest, readOnly, ServerBaseForUser(http))
                       : QStringLiteral("Установлена последняя версия программы");
    return true;
  }

  const QString text = QStringLiteral("Найдено обновление программы (версия ") + signedVersion +
                       QStringLiteral(").\r\r") +
                       (lower ? QStringLiteral("Выполнить обновление?") : QStringLiteral("Повторить обновление?"));
  bool full = false;
  const TConfirmUpdateHandler& ask = ConfirmUpdateHandler();
  if (!ask || !ask(text, adminAsks && lower, &full)) return true;
  if (downgrade) {
    bool unused = false;
    const QString again = QStringLiteral("Версия программы на сервере обновления (") + signedVersion +
                          QStringLiteral(") ниже установленной (") + installed +
                          QStringLiteral(").\r\rУстановить более старую версию ") + signedVersion +
                          QStringLiteral(" вместо ") + installed + QStringLiteral("?");
    if (!ask(again, false, &unused)) return true;
  }

  const QString programDir = ProgramDir();
  if (!QFileInfo::exists(JoinPath(programDir, kRestartHelper))) {
    FLastError = QStringLiteral("Не найдена программа обновления ") + JoinPath(programDir, kRestartHelper);
    return false;
  }

  TPrgChain chain;
  chain.Kind = TPrgChain::Full;
  if (!full && lower) {
    const QStringList entries = http.GetFileList(QStringLiteral("update"), QString());
    chain = ChoosePrgChain(installed, signedVersion, entries, adminAsks, full);
  }
  // Whatever is to be fetched must be signed; a file the publisher did not list
  // ends the update before it is downloaded.
  const auto unsignedFile = [&](const QString& name) {
    if (manifest.Find(name)) return false;
    FLastError = QStringLiteral("Файл ") + name + QStringLiteral(" не указан в подписанном описании обновления") + kRefused;
    return true;
  };

  QString handOver;
  if (chain.Kind == TPrgChain::PatchChain) {
    QStringList names;
    for (const QString& e : chain.Patches) names << EntryName(e);
    for (const QString& n : names)
      if (unsignedFile(n)) return false;
    const QString listPath = downloads.filePath(QStringLiteral("patch_rdx.lst"));
    QFile list(listPath);
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        list.write(names.join(QLatin1Char('\n')).toUtf8() + '\n') < 0 || !list.flush()) {
      FLastError = QStringLiteral("Не удалось записать файл ") + listPath;
      return false;
    }
    list.close();
    // Each patch, once downloaded, is first compared with the signed manifest
    // (a mismatch ends the update), then with the installed files (a mismatch
    // means the full archive).
    TPrgPatchCheck check(programDir);
    QString forged;
    const auto each = [&](const QString& f) {
      if (!CheckUpdFile(manifest, downloads.path(), QFileInfo(f).fileName(), &forged)) return false;
      return check(f);
    };
    if (http.GetFiles(chain.Patches, downloads.path(), each)) {
      handOver = listPath;
    } else if (!forged.isEmpty()) {
      FLastError = forged;
      return false;
    } else if (!http.GetLastError().contains(QStringLiteral("Ошибка проверки"))) {
      FLastError = http.GetLastError();
      return false;
    }
  }
  if (handOver.isEmpty()) {
    if (unsignedFile(kPrgFullArchive)) return false;
    const QString archive = downloads.filePath(kPrgFullArchive);
    QFile::remove(archive);
    if (!http.GetFile(QStringLiteral("update/") + kPrgFullArchive, archive)) {
      FLastError = http.GetLastError();
      return false;
    }
    if (!CheckUpdFile(manifest, downloads.path(), kPrgFullArchive, &FLastError)) return false;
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
