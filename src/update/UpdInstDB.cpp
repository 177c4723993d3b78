// Structure update of an existing database, and backup and restore through the
// server's services.

#include "update/UpdInst.h"

#include "core/ProgramPaths.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QRegularExpression>

#include <algorithm>

#include <sys/stat.h>

QString BackupDirPath() {
  const QString sub = Session ? Session->BackupDir : QStringLiteral("BACKUP/");
  return IncludeTrailingPathDelimiter(QDir::isAbsolutePath(sub) ? sub : JoinPath(ProgramDir(), sub));
}

namespace {

const QString kUpdateCaption = QStringLiteral("Обновление базы данных");

QString Stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmm")); }

// A backup name of the folder that is not taken yet: `base`, else base_2, base_3...
QString FreeBackupName(const QString& base) {
  QString name = base;
  for (int i = 2; QFileInfo::exists(BackupDirPath() + name + QStringLiteral(".FDK")); ++i)
    name = base + QLatin1Char('_') + QString::number(i);
  return name;
}

// A stamp down to the second, for names that must not meet an earlier run's.
QString LongStamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")); }

// The same file under two names (a link, a relative path, a hard link): both
// exist and share device and inode.
bool SameFile(const QString& a, const QString& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// `file` (a path on this or on the server's machine, "/" or "\" separated) with
// "_" + `tag` before its extension.
QString Tagged(const QString& file, const QString& tag) {
  const qsizetype slash = std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\')));
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  if (dot <= slash + 1) return file + QLatin1Char('_') + tag;
  return file.left(dot) + QLatin1Char('_') + tag + file.mid(dot);
}

// The files "<base>.restore-partial-<digits>.fdb" of a folder: copies left by a restore that was killed.
QStringList PartialRestores(const QString& folder, const QString& base) {
  static const QRegularExpression digits(QStringLiteral("^\\d+$"));
  const QString prefix = base + QStringLiteral(".restore-partial-");
  QStringList out;
  for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    const QString name = fi.fileName();
    if (!name.startsWith(prefix) || !name.endsWith(QLatin1String(".fdb"))) continue;
    if (!digits.match(name.mid(prefix.size(), name.size() - prefix.size() - 4)).hasMatch()) continue;
    out << fi.absoluteFilePath();
  }
  return out;
}

// The tables every RDX database has.
const char* const kRdxTables[] = {"SYSPARAMS", "ORGANIZATIONS", "REPORTS", "FORMHEADERS",
                                  "FORMMETA",  "FORMDATA",      "FORMDATAMR", "USERS"};

const QString kNotChanged = QStringLiteral("\r\rБаза данных не изменена.");

}  // namespace

bool TUpdInst::ExecDBScript(const QString& scriptName, bool canNotExist) {
  const QString path = FindFileNoCase(UpdateDirPath(), scriptName + QStringLiteral(".SQL"));
  if (!QFileInfo::exists(path)) {
    if (!canNotExist) FLastError = QStringLiteral("Не найден файл скрипта ") + path;
    return canNotExist;
  }
  bool ok = false;
  const QStringList lines = ReadLines(path, &ok);
  if (!ok) {
    FLastError = QStringLiteral("Не удалось прочитать файл ") + path;
    return false;
  }
  if (lines.value(0).contains(QLatin1String("EXECUTE METHOD"))) {
    // A program routine instead of SQL; this build has none of them, so the
    // update stops here rather than leave the conversion undone.
    const QString routine = lines[0].simplified().section(QLatin1Char(' '), 2, 2);
    FLastError = QStringLiteral("Скрипт %1 требует выполнения процедуры программы \"%2\", которой нет в этой версии "
                                "программы. Обновление базы данных остановлено.")
                     .arg(QFileInfo(path).fileName(), routine);
    return false;
  }
  return RunScriptFile(path);
}

bool TUpdInst::DropDBObjects(const QString& objName) {
  if (!HasDb()) return false;
  const QString kind = objName.toUpper();
  static const struct {
    const char* name;
    TdmDB::TDbObjects kind;
  } kinds[] = {{"FOREIGNKEYS", TdmDB::TDbObjects::ForeignKeys}, {"GENERATORS", TdmDB::TDbObjects::Generators},
               {"TRIGGERS", TdmDB::TDbObjects::Triggers},       {"PROCEDURES", TdmDB::TDbObjects::Procedures},
               {"TABLES", TdmDB::TDbObjects::Tables}};
  if (kind == QLatin1String("GENERATORS_DEP"))
    return true;  // the dependencies go with the objects; system tables are not written to
  const auto found = std::find_if(std::begin(kinds), std::end(kinds),
                                  [&](const auto& k) { return kind == QLatin1String(k.name); });
  if (found == std::end(kinds)) {
    FLastError = QStringLiteral("Неизвестный вид объектов базы данных: ") + objName;
    return false;
  }
  QStringList pending;
  if (!FDb->System_DropStatements(found->kind, &pending)) {
    FLastError = FDb->GetLastError();
    return false;
  }
  // An object used by another of its kind (a procedure calling a procedure)
  // cannot go first: each pass drops what it can until nothing changes.
  QString lastError;
  while (!pending.isEmpty()) {
    QStringList left;
    for (const QString& stmt : pending) {
      if (!FDb->ExecScript(stmt + QLatin1Char(';'))) {
        left << stmt;
        lastError = FDb->GetLastError();
      }
    }
    if (left.size() == pending.size()) {
      FLastError = QStringLiteral("Не удалось удалить объекты базы данных (%1): %2").arg(left.join(QStringLiteral(", ")), lastError);
      return false;
    }
    pending = left;
  }
  return true;
}

bool TUpdInst::ResetGenerators() {
  if (!HasDb()) return false;
  QStringList generators;
  if (!FDb->System_Generators(QString(), &generators)) {
    FLastError = FDb->GetLastError();
    return false;
  }
  QStringList lines;
  for (const QString& g : generators) lines << QStringLiteral("execute procedure GENERATOR_RESET('%1');").arg(g);
  if (lines.isEmpty()) return true;
  if (!FDb->ExecScript(lines.join(QStringLiteral("\r\n")))) {
    FLastError = FDb->GetLastError();
    return false;
  }
  return true;
}

bool TUpdInst::BackupDB(const QString& backupName, int period) {
  return BackupImpl(BackupDirPath() + backupName + QStringLiteral(".FDK"), period, false);
}

bool TUpdInst::BackupDBFile(const QString& file, int period) { return BackupImpl(file, period, true); }

bool TUpdInst::BackupImpl(const QString& file, int period, bool stampOnServer) {
  FLastError.clear();
  FBackupFile.clear();
  if (!HasDb()) return false;
  QString server, dbPath;
  TdmDB::SplitDatabaseName(FDb->ConnectParams().Database, &server, &dbPath);
  const bool local = server.isEmpty();
  QString target = local ? QFileInfo(file).absoluteFilePath() : file;
  // A link is followed: the copy replaces the file it leads to, and the link stays.
  if (local && QFileInfo(target).isSymLink() && !QFileInfo(target).canonicalFilePath().isEmpty())
    target = QFileInfo(target).canonicalFilePath();
  // Whatever name leads to it: writing the backup there would destroy the database.
  if (QDir::cleanPath(target) == QDir::cleanPath(dbPath) || SameFile(target, dbPath)) {
    FLastError = QStringLiteral("Файл архива %1 — это файл самой базы данных %2. Архив не создан: укажите другой файл.")
                     .arg(file, dbPath) +
                 kNotChanged;
    return false;
  }
  // Local: a scratch name beside the target, renamed when complete. Server: the
  // file cannot be renamed or seen there, so the name itself must be new.
  QString written;
  if (local) {
    written = target + QStringLiteral(".part-") + LongStamp();
    for (int i = 2; QFileInfo::exists(written); ++i)
      written = target + QStringLiteral(".part-") + LongStamp() + QLatin1Char('_') + QString::number(i);
  } else if (stampOnServer) {
    written = Tagged(target, LongStamp());
    // A server on this machine shows its files: a name visibly taken gets a number.
    for (int i = 2; QFileInfo::exists(written); ++i)
      written = Tagged(target, LongStamp() + QLatin1Char('_') + QString::number(i));
  } else {
    written = target;
  }
  QDir().mkpath(QFileInfo(local ? target : written).absolutePath());
  FDb->DisconnectDB();
  const auto reopen = [&](bool ok) {
    if (!FDb->ConnectDB() && ok) {
      FLastError = QStringLiteral("Архив создан, но база данных не открывается: ") + FDb->GetLastError();
      return false;
    }
    return ok;
  };
  if (!FDb->BackupDatabase(written, [](const QString&) { QCoreApplication::processEvents(); })) {
    FLastError = QStringLiteral("Не удалось создать архив базы данных: ") + FDb->GetLastError();
    if (local) {
      QFile::remove(written);  // only the unfinished copy: the target is as it was
      if (QFileInfo::exists(target))
        FLastError += QStringLiteral("\r\rПрежний файл %1 сохранен.").arg(target);
    } else {
      FLastError += QStringLiteral("\r\rЕсли сервер %1 успел создать файл %2, он неполон.").arg(server, written);
    }
    return reopen(false);
  }
  if (local && std::rename(QFile::encodeName(written).constData(), QFile::encodeName(target).constData()) != 0) {
    FLastError = QStringLiteral("Не удалось записать архив в файл %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
    QFile::remove(written);
    return reopen(false);
  }
  FBackupFile = local ? target : written;
  // Only now, with a good new copy, the old ones may go; a server's copies lie on
  // its machine, and the files of this one are none of them.
  if (period > 0 && local) {
    const QDateTime cutoff = QDateTime::currentDateTime().addMonths(-12 * period);
    const QFileInfo made(FBackupFile);
    const QDir dir(made.absolutePath());
    for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*.fdk"), QStringLiteral("*.FDK")}, QDir::Files)) {
      if (fi.suffix().compare(QLatin1String("fdk"), Qt::CaseInsensitive) != 0) continue;
      if (fi.absoluteFilePath() == made.absoluteFilePath()) continue;
      if (fi.lastModified() < cutoff) QFile::remove(fi.absoluteFilePath());
    }
  }
  return reopen(true);
}

bool TUpdInst::RestoreDB(const QString& backupName, bool deleteFileAfter, bool showProgress) {
  return RestoreDBFile(BackupDirPath() + backupName + QStringLiteral(".FDK"), deleteFileAfter, showProgress);
}

bool TUpdInst::RestoreDBFile(const QString& file, bool deleteFileAfter, bool showProgress) {
  return RestoreImpl(file, deleteFileAfter, showProgress, true);
}

bool TUpdInst::CheckRestoredDatabase(const QString& database, const QString& backupFile) {
  QStringList tables;
  QString version;
  bool hasVersion = false;
  if (!FDb->ReadStructure(database, &tables, &hasVersion, &version)) {
    FLastError = QStringLiteral("База данных, восстановленная из архива %1, не открывается: ").arg(backupFile) +
                 FDb->GetLastError() + kNotChanged;
    return false;
  }
  QStringList missing;
  for (const char* t : kRdxTables)
    if (!tables.contains(QLatin1String(t))) missing << QLatin1String(t);
  bool numeric = false;
  const int archived = version.toInt(&numeric);
  if (!missing.isEmpty() || !hasVersion || !numeric) {
    FLastError = QStringLiteral("Архив %1 не является архивом базы данных RDX: ").arg(backupFile) +
                 (!missing.isEmpty() ? QStringLiteral("в нем нет таблиц %1.").arg(missing.join(QStringLiteral(", ")))
                                     : QStringLiteral("в таблице SYSPARAMS нет версии структуры (DBVERSION).")) +
                 kNotChanged;
    return false;
  }
  const int ours = ReadDBVersionFile();
  if (archived > ours) {
    FLastError = QStringLiteral("Архив %1 сделан более новой версией программы: версия структуры базы данных в архиве %2, "
                                "а эта программа работает с версией %3 (UPDATE/DBVERSION). Обновите программу и "
                                "повторите восстановление.")
                     .arg(backupFile)
                     .arg(archived)
                     .arg(ours) +
                 kNotChanged;
    return false;
  }
  FRestoredVersion = archived;
  return true;
}

bool TUpdInst::RestoreImpl(const QString& file, bool deleteFileAfter, bool showProgress, bool checked) {
  FLastError.clear();
  FRestoredDatabase.clear();
  FPreRestoreBackup.clear();
  FRestoredVersion = 0;
  const QString caption = QStringLiteral("Восстановление базы данных");
  if (!HasDb()) return false;
  const QString database = FDb->ConnectParams().Database;
  QString server, path;
  TdmDB::SplitDatabaseName(database, &server, &path);
  const bool local = server.isEmpty();
  // A database reached through a link is replaced where it lies; the link stays.
  if (local && !QFileInfo(path).canonicalFilePath().isEmpty()) path = QFileInfo(path).canonicalFilePath();
  // A server reads the backup on its own machine and says itself when it is not there.
  if (local && !QFileInfo::exists(file)) {
    FLastError = QStringLiteral("Не найден файл архива ") + file + kNotChanged;
    return false;
  }
  // Is there a database to keep? A server database that does not open is
  // treated as none: the restore then creates it, and refuses a file that is there.
  bool existed = local ? QFileInfo::exists(path) : (FDb->Connected() || FDb->ConnectDB());
  const QString openError = existed ? QString() : FDb->GetLastError();

  if (showProgress) TUtils::Progress(0, QStringLiteral("Начато восстановление базы данных"), caption, false, true);
  bool created = false;  // the database is there now although it was not before
  const auto finish = [&](bool ok) {
    if ((existed || created) && !FDb->Connected() && !FDb->ConnectDB() && ok) {
      FLastError = QStringLiteral("База данных восстановлена, но не открывается: ") + FDb->GetLastError();
      ok = false;
    }
    if (showProgress) TUtils::Progress(-1, QString(), QString(), false, true);
    return ok;
  };
  FDb->DisconnectDB();

  // Where the copy is made.
  const QFileInfo dbInfo(path);
  const QString folder = dbInfo.path() + QLatin1Char('/');
  QString target;
  if (local) {
    // Copies left by a restore that was killed: nobody else makes such names.
    for (const QString& left : PartialRestores(dbInfo.absolutePath(), dbInfo.completeBaseName())) QFile::remove(left);
    const QString base = folder + dbInfo.completeBaseName() + QStringLiteral(".restore-partial-") + LongStamp();
    target = base + QStringLiteral(".fdb");
    for (int i = 2; QFileInfo::exists(target); ++i) target = base + QString::number(i) + QStringLiteral(".fdb");
  } else if (existed) {
    const QString base = folder + dbInfo.completeBaseName() + QStringLiteral("_restore_") + LongStamp();
    target = base + QStringLiteral(".fdb");
    for (int i = 2; QFileInfo::exists(target); ++i) target = base + QLatin1Char('_') + QString::number(i) + QStringLiteral(".fdb");
  } else {
    target = path;
  }
  const QString targetName = local ? target : server + QLatin1Char(':') + target;
  // Removes the copy this restore made; only called once the service made it.
  const auto discard = [&] {
    if (local) {
      QFile::remove(target);
      return;
    }
    // When it cannot be opened, the server removed it itself.
    FDb->DropOther(targetName);
  };

  bool finished = false;
  bool cutShort = false;
  const bool restored = FDb->RestoreDatabaseAs(file, target, [&](const QString& line) {
      // A backup cut short may end the service without an error, having restored
      // only part of the data: only the closing line of a full run counts.
      if (line.contains(QLatin1String("finishing, closing, and going home"))) finished = true;
      if (line.contains(QLatin1String("Backup incomplete")) || line.contains(QLatin1String("reopen that file")))
        cutShort = true;
      if (showProgress) TUtils::Progress(50, QStringLiteral("Выполняется восстановление"), caption, false, true);
      QCoreApplication::processEvents();
    });
  if (!restored) {
    // What the service began and left is ours and goes, unless the service
    // refused because the file was there already: then it is someone else's.
    const QString why = FDb->GetLastError();
    if (local)
      QFile::remove(target);
    else if (!why.contains(QLatin1String("already exists")))
      discard();
    FLastError = QStringLiteral("Не удалось восстановить базу данных из архива %1 (архив поврежден, неполон или "
                                "недоступен):\r")
                     .arg(file) +
                 why;
    if (!local && !existed && !openError.isEmpty())
      FLastError += QStringLiteral("\r\rБаза данных %1 не открывается: ").arg(database) + openError;
    FLastError += kNotChanged;
    return finish(false);
  }
  if (!finished || cutShort) {
    discard();
    FLastError = QStringLiteral("Архив %1 неполон или поврежден (например, файл обрезан при копировании): восстановить из "
                                "него базу данных нельзя.")
                     .arg(file) +
                 kNotChanged;
    return finish(false);
  }
  if (checked) {
    if (!CheckRestoredDatabase(targetName, file)) {
      discard();
      return finish(false);
    }
  } else {
    // The copy must open before it may take the database's place.
    if (!FDb->CanOpen(targetName)) {
      FLastError = FDb->GetLastError();
      discard();
      return finish(false);
    }
  }

  if (!local) {
    if (existed) {
      // The program cannot replace a file on the server's machine while others may
      // be working with it: the administrator does that.
      FRestoredDatabase = targetName;
      FLastError = QStringLiteral("Архив восстановлен в новую базу данных %1 на сервере %2.\r\rРабочая база данных не "
                                  "заменена: замените ее этим файлом, когда все пользователи закроют программу.")
                       .arg(target, server);
    } else {
      created = true;
    }
  } else {
    if (checked && existed) {
      // The database as it is now is kept before anything replaces it.
      const QString name =
          FreeBackupName(dbInfo.completeBaseName() + QStringLiteral("_before_restore_") + Stamp());
      if (!BackupDB(name, 0)) {
        const QString why = FLastError;
        discard();
        FDb->DisconnectDB();
        FLastError = QStringLiteral("Не удалось сохранить текущую базу данных в архив перед восстановлением:\r") + why +
                     QStringLiteral("\r\rВосстановление отменено, база данных не изменена. Архив можно восстановить "
                                    "в новую базу данных (rdxctl db restore НОВАЯ.fdb --from АРХИВ).");
        return finish(false);
      }
      FPreRestoreBackup = BackupFile();
      FDb->DisconnectDB();
    }
    // rename() replaces the database in one step: it is either the old or the restored one.
    if (std::rename(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0) {
      FLastError = QStringLiteral("Не удалось заменить базу данных %1 восстановленной копией %2: %3")
                       .arg(path, target, QString::fromLocal8Bit(std::strerror(errno)));
      discard();
      return finish(false);
    }
    created = true;
  }
  if (deleteFileAfter && local) QFile::remove(file);
  if (showProgress) TUtils::Progress(100, QStringLiteral("Завершение восстановления базы данных"), caption, false, true);
  return finish(true);
}

bool TUpdInst::RestoreDBFileAndUpdate(const QString& file, bool showProgress) {
  FUpdateFailed = false;
  if (!RestoreDBFile(file, false, showProgress)) return false;
  // A copy beside a server database is not the working one: it is updated when it takes its place.
  if (!FRestoredDatabase.isEmpty() || FRestoredVersion >= ReadDBVersionFile()) return true;
  // The update's own compaction restores too: what this restore found is kept aside.
  const QString before = FPreRestoreBackup;
  const int version = FRestoredVersion;
  const QString restored = FLastError;
  const bool ok = UpdateDB(false, true, false);
  const QString updateMessage = FLastError;
  FPreRestoreBackup = before;
  FRestoredVersion = version;
  if (ok && updateMessage == QStringLiteral("Обновление базы данных успешно выполнено!")) {
    FLastError = restored;
    return true;
  }
  FUpdateFailed = true;
  FLastError = QStringLiteral("База данных восстановлена из архива %1, но ее структура не обновлена:\r").arg(file) +
               updateMessage;
  if (!before.isEmpty())
    FLastError += QStringLiteral("\r\rКопия базы данных, сделанная перед восстановлением: ") + before;
  return false;
}

// doSweep asks for nothing more: a local database is always compacted, a server one never.
bool TUpdInst::UpdateDB(bool fullUpd, bool doBackup, [[maybe_unused]] bool doSweep) {
  FLastError.clear();
  if (!HasDb()) return false;
  FRestoredDatabase.clear();
  if (!FDb->Connected() && !FDb->ConnectDB()) {
    FLastError = FDb->GetLastError();
    return false;
  }
  // A program folder without "DBVERSION" has nothing to update to (target 0).
  const int target = ReadDBVersionFile();
  int current = 0;
  if (!fullUpd) {
    // A version that cannot be read is not taken for 0: that would run every script again.
    // After an update that stopped half-way the version procedure may be gone:
    // the stored value is then read from its table.
    const qint64 errors = FDb->ErrorsRecorded();
    QString stored = FDb->SetDBVersion();
    if (FDb->ErrorsRecorded() != errors) {
      if (!FDb->SysParams_ReadVersion(&stored)) {
        FLastError = QStringLiteral("Не удалось прочитать версию базы данных: ") + FDb->GetLastError();
        return false;
      }
    }
    current = stored.trimmed().toInt();
  }
  if (current >= target) {
    FLastError = QStringLiteral("Обновление базы данных не требуется!");
    return true;
  }
  if (FDb->ConnectionsCount() > 1 && !FDb->IsFBEmbedded()) {
    FLastError = QStringLiteral("Обновление базы данных невозможно!\r\rПопросите других пользователей закрыть программу!");
    return true;
  }
  // The scripts that re-create what the update drops must all be there before anything is dropped.
  for (const char* kind : {"Tables", "Generators", "Procedures", "ForeignKeys", "Triggers"}) {
    const QString script = FindFileNoCase(UpdateDirPath(), QStringLiteral("DBO_%1.SQL").arg(QLatin1String(kind)));
    if (!QFileInfo::exists(script)) {
      FLastError = QStringLiteral("Не найден файл скрипта ") + script + QStringLiteral("\r\rБаза данных не изменена.");
      return false;
    }
  }
  TUtils::Progress(0, QStringLiteral("Начато обновление базы данных"), kUpdateCaption, false, true);
  const bool ok = RunUpdateSteps(current, target, doBackup);
  TUtils::Progress(-1, QString(), QString(), false, true);
  if (ok) FLastError = QStringLiteral("Обновление базы данных успешно выполнено!");
  return ok;
}

bool TUpdInst::RunUpdateSteps(int current, int target, bool doBackup) {
  const auto step = [&](int pos, const QString& text) { TUtils::Progress(pos, text, kUpdateCaption, false, true); };
  QString server, path;
  TdmDB::SplitDatabaseName(FDb->ConnectParams().Database, &server, &path);

  if (doBackup) {
    step(5, QStringLiteral("Создание архива"));
    const QString name = FreeBackupName(QFileInfo(path).completeBaseName() + QLatin1Char('_') + Stamp());
    if (!BackupDB(name, Session ? Session->PeriodBackUp : 0)) return false;
  }
  // A fresh attachment: statements the program prepared would hold the objects dropped below.
  FDb->DisconnectDB();
  if (!FDb->ConnectDB()) {
    FLastError = FDb->GetLastError();
    return false;
  }
  // Triggers go before the procedures they call.
  const struct {
    int pos;
    const char* text;
    const char* kind;
  } drops[] = {{10, "Удаление триггеров", "Triggers"},
               {20, "Удаление процедур", "Procedures"},
               {25, "Удаление внешних ключей", "ForeignKeys"},
               {30, "Удаление генераторов", "Generators"}};
  for (const auto& d : drops) {
    step(d.pos, QString::fromUtf8(d.text));
    if (!DropDBObjects(QString::fromLatin1(d.kind))) return false;
  }

  const auto number = [](int v) { return QStringLiteral("%1").arg(v, 5, 10, QLatin1Char('0')); };
  step(35, QStringLiteral("Выполнение скриптов обновления"));
  QStringList scripts{QStringLiteral("UPD_PRE")};
  for (int v = current + 1; v <= target; ++v) scripts << QStringLiteral("UPD_") + number(v);
  scripts << QStringLiteral("UPD_POST");
  for (const QString& s : scripts) {
    step(35, QStringLiteral("Выполнение скрипта ") + s);
    if (!ExecDBScript(s, true)) return false;
  }

  step(45, QStringLiteral("Создание несуществующих таблиц"));
  if (!CreateTablesNotExist()) return false;
  step(50, QStringLiteral("Создание генераторов"));
  if (!CreateDBObjects(QStringLiteral("Generators"))) return false;
  step(55, QStringLiteral("Создание процедур"));
  if (!CreateDBObjects(QStringLiteral("Procedures"))) return false;
  step(65, QStringLiteral("Переустановка генераторов"));
  if (!ResetGenerators()) return false;

  step(70, QStringLiteral("Загрузка постоянных справочников"));
  bool listOk = false;
  const QStringList tables = ReadLines(FindFileNoCase(UpdateDirPath(), QStringLiteral("LST_UPDTBL.LST")), &listOk);
  for (QString line : tables) {
    line = line.trimmed();
    bool encrypted = false;
    if (line.contains(QLatin1Char(';'))) {
      line = line.section(QLatin1Char(';'), 0, 0).trimmed();
      encrypted = true;
    }
    if (line.isEmpty()) continue;
    step(70, QStringLiteral("Загрузка справочника ") + line);
    FLastError.clear();
    if (!LoadDBTable(line, encrypted)) {
      if (FLastError.isEmpty()) FLastError = QStringLiteral("Не найден файл справочника TBL_") + line + QStringLiteral(".SQL");
      return false;
    }
  }

  step(75, QStringLiteral("Создание внешних ключей"));
  if (!CreateDBObjects(QStringLiteral("ForeignKeys"))) return false;
  step(80, QStringLiteral("Создание триггеров"));
  if (!CreateDBObjects(QStringLiteral("Triggers"))) return false;

  for (int v = current + 1; v <= target; ++v) {
    const QString s = QStringLiteral("UPM_") + number(v);
    step(85, QStringLiteral("Выполнение скрипта ") + s);
    if (!ExecDBScript(s, true)) return false;
  }

  // Compacting rebuilds a local database from a fresh backup; the restore puts
  // the copy in place only after it succeeded. A server database is left to its administrator.
  if (server.isEmpty()) {
    step(90, QStringLiteral("Сжатие базы данных"));
    const QString tmp = FreeBackupName(QStringLiteral("TMP_") + Stamp());
    if (!BackupDB(tmp, 0)) return false;
    if (!RestoreImpl(BackupDirPath() + tmp + QStringLiteral(".FDK"), true, false, false)) return false;
  }

  step(100, QStringLiteral("Запись версии"));
  QString minPrg;
  ReadDBVersionFile(&minPrg);
  if (!FDb->BeginBatch()) {
    FLastError = QStringLiteral("Не удалось записать версию базы данных: ") + FDb->GetLastError();
    return false;
  }
  const bool versionOk = FDb->SetDBVersion(QString::number(target)) != QLatin1String("00000");
  if (versionOk && !minPrg.isEmpty()) FDb->SetSysParam(QStringLiteral("MINPRGVERSION"), minPrg);
  if (!FDb->EndBatch(versionOk) || !versionOk) {
    FLastError = QStringLiteral("Не удалось записать версию базы данных: ") + FDb->GetLastError();
    return false;
  }
  return true;
}
