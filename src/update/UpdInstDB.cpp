// Structure update of an existing database, and backup and restore through the
// server's services.

#include "update/UpdInst.h"

#include "core/ProgramPaths.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "db/fb/Services.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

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

// While it lives, the standard input reads from /dev/null: a restore in the
// embedded engine that meets a backup cut short asks on the standard input for
// the next volume and would wait there for ever.
class TNoStdin {
 public:
  TNoStdin() {
    const int nul = ::open("/dev/null", O_RDONLY);
    if (nul < 0) return;
    saved_ = ::dup(0);
    ::dup2(nul, 0);
    ::close(nul);
  }
  ~TNoStdin() {
    if (saved_ < 0) return;
    ::dup2(saved_, 0);
    ::close(saved_);
  }
  TNoStdin(const TNoStdin&) = delete;
  TNoStdin& operator=(const TNoStdin&) = delete;

 private:
  int saved_ = -1;
};

fb::TServiceParams ServiceParams(const fb::TConnectParams& p) { return {p.Database, p.User, p.Password}; }

QString ErrorText(const std::exception& e) { return QString::fromStdString(e.what()); }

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
  const QString kind = objName.toUpper();
  QString sql;
  if (kind == QLatin1String("FOREIGNKEYS"))
    sql = QStringLiteral("select 'alter table '||trim(c.rdb$relation_name)||' drop constraint '||trim(c.rdb$constraint_name) "
                         "from rdb$relation_constraints c where c.rdb$constraint_type = 'FOREIGN KEY'");
  else if (kind == QLatin1String("GENERATORS_DEP"))
    return true;  // the dependencies go with the objects; system tables are not written to
  else if (kind == QLatin1String("GENERATORS"))
    sql = QStringLiteral("select 'drop generator '||trim(c.rdb$generator_name) from rdb$generators c where c.rdb$system_flag = 0");
  else if (kind == QLatin1String("TRIGGERS"))
    sql = QStringLiteral("select 'drop trigger '||trim(c.rdb$trigger_name) from rdb$triggers c "
                         "where coalesce(c.rdb$system_flag, 0) = 0");
  else if (kind == QLatin1String("PROCEDURES"))
    sql = QStringLiteral("select 'drop procedure '||trim(c.rdb$procedure_name) from rdb$procedures c "
                         "where coalesce(c.rdb$system_flag, 0) = 0");
  else if (kind == QLatin1String("TABLES"))
    sql = QStringLiteral("select 'drop table '||trim(c.rdb$relation_name) from rdb$relations c "
                         "where c.rdb$system_flag = 0 and c.rdb$view_blr is null");
  else {
    FLastError = QStringLiteral("Неизвестный вид объектов базы данных: ") + objName;
    return false;
  }
  QStringList pending;
  try {
    const fb::TRowSet r = dmDB->IBDatabaseMain.Connection.ExecuteImmediate(sql);
    for (const auto& row : r.Rows) pending << row[0].toString().trimmed();
  } catch (const std::exception& e) {
    FLastError = ErrorText(e);
    return false;
  }
  // An object used by another of its kind (a procedure calling a procedure)
  // cannot go first: each pass drops what it can until nothing changes.
  QString lastError;
  while (!pending.isEmpty()) {
    QStringList left;
    for (const QString& stmt : pending) {
      if (!dmDB->ExecScript(stmt + QLatin1Char(';'))) {
        left << stmt;
        lastError = dmDB->GetLastError();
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
  QStringList lines;
  try {
    const fb::TRowSet r = dmDB->IBDatabaseMain.Connection.ExecuteImmediate(
        QStringLiteral("select trim(c.rdb$generator_name) from rdb$generators c where c.rdb$system_flag = 0"));
    for (const auto& row : r.Rows)
      lines << QStringLiteral("execute procedure GENERATOR_RESET('%1');").arg(row[0].toString());
  } catch (const std::exception& e) {
    FLastError = ErrorText(e);
    return false;
  }
  if (lines.isEmpty()) return true;
  if (!dmDB->ExecScript(lines.join(QStringLiteral("\r\n")))) {
    FLastError = dmDB->GetLastError();
    return false;
  }
  return true;
}

bool TUpdInst::BackupDB(const QString& backupName, int period) {
  return BackupDBFile(BackupDirPath() + backupName + QStringLiteral(".FDK"), period);
}

bool TUpdInst::BackupDBFile(const QString& file, int period) {
  FLastError.clear();
  const fb::TConnectParams params = dmDB->ConnectParams();
  dmDB->DisconnectDB();
  const QString folder = QFileInfo(file).absolutePath();
  QDir().mkpath(folder);
  const auto reopen = [&](bool ok) {
    if (!dmDB->ConnectDB() && ok) {
      FLastError = QStringLiteral("Архив создан, но база данных не открывается: ") + dmDB->GetLastError();
      return false;
    }
    return ok;
  };
  try {
    fb::BackupDatabase(ServiceParams(params), file, [](const QString&) { QCoreApplication::processEvents(); });
  } catch (const std::exception& e) {
    FLastError = ErrorText(e);
    QFile::remove(file);  // a broken copy is no backup
    return reopen(false);
  }
  // Only now, with a good new copy, the old ones may go.
  if (period > 0) {
    const QDateTime cutoff = QDateTime::currentDateTime().addMonths(-12 * period);
    const QDir dir(folder);
    for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*.fdk"), QStringLiteral("*.FDK")}, QDir::Files)) {
      if (fi.suffix().compare(QLatin1String("fdk"), Qt::CaseInsensitive) != 0) continue;
      if (fi.absoluteFilePath() == QFileInfo(file).absoluteFilePath()) continue;
      if (fi.lastModified() < cutoff) QFile::remove(fi.absoluteFilePath());
    }
  }
  return reopen(true);
}

bool TUpdInst::RestoreDB(const QString& backupName, bool deleteFileAfter, bool showProgress) {
  return RestoreDBFile(BackupDirPath() + backupName + QStringLiteral(".FDK"), deleteFileAfter, showProgress);
}

bool TUpdInst::RestoreDBFile(const QString& file, bool deleteFileAfter, bool showProgress) {
  FLastError.clear();
  FRestoredDatabase.clear();
  const QString caption = QStringLiteral("Восстановление базы данных");
  if (!QFileInfo::exists(file)) {
    FLastError = QStringLiteral("Не найден файл архива ") + file;
    return false;
  }
  if (showProgress) TUtils::Progress(0, QStringLiteral("Начато восстановление базы данных"), caption, false, true);
  const auto finish = [&](bool ok) {
    if (!dmDB->ConnectDB() && ok) {
      FLastError = QStringLiteral("База данных восстановлена, но не открывается: ") + dmDB->GetLastError();
      ok = false;
    }
    if (showProgress) TUtils::Progress(-1, QString(), QString(), false, true);
    return ok;
  };
  const fb::TConnectParams params = dmDB->ConnectParams();
  dmDB->DisconnectDB();
  QString server, path;
  fb::SplitDatabaseName(params.Database, &server, &path);

  // The copy is made beside the database under a name nobody uses.
  const QFileInfo dbInfo(path);
  const QString base = dbInfo.path() + QLatin1Char('/') + dbInfo.completeBaseName() + QStringLiteral("_restore_") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
  QString target = base + QStringLiteral(".fdb");
  for (int i = 2; server.isEmpty() && QFileInfo::exists(target); ++i)
    target = base + QLatin1Char('_') + QString::number(i) + QStringLiteral(".fdb");

  try {
    // A backup cut short may end the service without an error, having restored
    // only part of the data: only the closing line of a full run counts.
    QStringList tail;
    bool finished = false;
    const TNoStdin noStdin;
    fb::RestoreDatabaseAs(ServiceParams(params), file, target, [&](const QString& line) {
      tail << line.trimmed();
      if (tail.size() > 3) tail.removeFirst();
      if (line.contains(QLatin1String("finishing, closing, and going home"))) finished = true;
      if (showProgress) TUtils::Progress(50, QStringLiteral("Выполняется восстановление"), caption, false, true);
      QCoreApplication::processEvents();
    });
    if (!finished)
      throw std::runtime_error((QStringLiteral("Архив %1 восстановлен не полностью (поврежден или неполон): ").arg(file) +
                                tail.join(QLatin1Char(' ')))
                                   .toStdString());
    // The copy must open before it may take the database's place.
    fb::TConnectParams probeParams = params;
    probeParams.Database = server.isEmpty() ? target : server + QLatin1Char(':') + target;
    fb::TConnection probe;
    probe.Attach(probeParams);
    probe.Detach();
  } catch (const std::exception& e) {
    // The database and the backup stay as they were; only the unfinished copy goes.
    FLastError = ErrorText(e);
    if (server.isEmpty()) {
      QFile::remove(target);
    } else {
      try {
        fb::TConnectParams p = params;
        p.Database = server + QLatin1Char(':') + target;
        fb::TConnection c;
        c.Attach(p);
        c.Drop();
      } catch (const std::exception&) {
        // nothing was created, or it cannot be opened: nothing to remove
      }
    }
    return finish(false);
  }

  if (!server.isEmpty()) {
    // The program cannot replace a file on the server's machine while others may
    // be working with it: the administrator does that.
    FRestoredDatabase = server + QLatin1Char(':') + target;
    FLastError = QStringLiteral("Архив восстановлен в новую базу данных %1 на сервере %2.\r\rРабочая база данных не "
                                "заменена: замените ее этим файлом, когда все пользователи закроют программу.")
                     .arg(target, server);
  } else if (std::rename(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0) {
    // rename() replaces the database in one step: it is either the old or the restored one.
    FLastError = QStringLiteral("Не удалось заменить базу данных %1 восстановленной копией %2: %3")
                     .arg(path, target, QString::fromLocal8Bit(std::strerror(errno)));
    return finish(false);
  }
  if (deleteFileAfter) QFile::remove(file);
  if (showProgress) TUtils::Progress(100, QStringLiteral("Завершение восстановления базы данных"), caption, false, true);
  return finish(true);
}

// doSweep asks for nothing more: a local database is always compacted, a server one never.
bool TUpdInst::UpdateDB(bool fullUpd, bool doBackup, [[maybe_unused]] bool doSweep) {
  FLastError.clear();
  FRestoredDatabase.clear();
  if (!dmDB->IBDatabaseMain.Connected() && !dmDB->ConnectDB()) {
    FLastError = dmDB->GetLastError();
    return false;
  }
  // A program folder without "DBVERSION" has nothing to update to (target 0).
  const int target = ReadDBVersionFile();
  int current = 0;
  if (!fullUpd) {
    // A version that cannot be read is not taken for 0: that would run every script again.
    // After an update that stopped half-way the version procedure may be gone:
    // the stored value is then read from its table.
    const qint64 errors = dmDB->ErrorsRecorded();
    QString stored = dmDB->SetDBVersion();
    if (dmDB->ErrorsRecorded() != errors) {
      try {
        const fb::TRowSet r = dmDB->IBDatabaseMain.Connection.ExecuteImmediate(
            QStringLiteral("select paramvalue from sysparams where paramname = 'DBVERSION'"));
        stored = r.Rows.isEmpty() ? QStringLiteral("0") : r.Rows[0][0].toString();
      } catch (const std::exception& e) {
        FLastError = QStringLiteral("Не удалось прочитать версию базы данных: ") + ErrorText(e);
        return false;
      }
    }
    current = stored.trimmed().toInt();
  }
  if (current >= target) {
    FLastError = QStringLiteral("Обновление базы данных не требуется!");
    return true;
  }
  if (dmDB->ConnectionsCount() > 1 && !dmDB->IsFBEmbedded()) {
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
  fb::SplitDatabaseName(dmDB->ConnectParams().Database, &server, &path);

  if (doBackup) {
    step(5, QStringLiteral("Создание архива"));
    const QString name = FreeBackupName(QFileInfo(path).completeBaseName() + QLatin1Char('_') + Stamp());
    if (!BackupDB(name, Session ? Session->PeriodBackUp : 0)) return false;
  }
  // A fresh attachment: statements the program prepared would hold the objects dropped below.
  dmDB->DisconnectDB();
  if (!dmDB->ConnectDB()) {
    FLastError = dmDB->GetLastError();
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
    if (!RestoreDB(tmp, true, false)) return false;
  }

  step(100, QStringLiteral("Запись версии"));
  QString minPrg;
  ReadDBVersionFile(&minPrg);
  if (!dmDB->BeginBatch()) {
    FLastError = QStringLiteral("Не удалось записать версию базы данных: ") + dmDB->GetLastError();
    return false;
  }
  const bool versionOk = dmDB->SetDBVersion(QString::number(target)) != QLatin1String("00000");
  if (versionOk && !minPrg.isEmpty()) dmDB->SetSysParam(QStringLiteral("MINPRGVERSION"), minPrg);
  if (!dmDB->EndBatch(versionOk) || !versionOk) {
    FLastError = QStringLiteral("Не удалось записать версию базы данных: ") + dmDB->GetLastError();
    return false;
  }
  return true;
}
