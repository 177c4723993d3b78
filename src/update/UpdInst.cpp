#include "update/UpdInst.h"
#include "util/Passwords.h"

#include "core/Session.h"
#include "db/DBManager.h"
#include "core/ProgramPaths.h"
#include "util/Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>

QString UpdateDirPath() {
  const QString sub = Session ? Session->UpdateDir : QStringLiteral("UPDATE/");
  return IncludeTrailingPathDelimiter(QDir::isAbsolutePath(sub) ? sub : JoinPath(ProgramDir(), sub));
}

QString FindFileNoCase(const QString& folder, const QString& name) {
  const QDir dir(folder);
  if (dir.exists(name)) return dir.filePath(name);
  for (const QString& entry : dir.entryList(QDir::Files))
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
  return dir.filePath(name);
}

QStringList ReadLines(const QString& path, bool* ok) {
  QFile f(path);
  *ok = f.open(QIODevice::ReadOnly);
  if (!*ok) return {};
  QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  for (QString& l : lines)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  return lines;
}

namespace {

// Table names come from a list file; they end up in SQL text, so only plain identifiers pass.
bool IsPlainIdentifier(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
  return re.match(name).hasMatch();
}

}  // namespace

int ReadDBVersionFile(QString* minPrgVersion) {
  bool ok = false;
  const QStringList lines = ReadLines(FindFileNoCase(UpdateDirPath(), QStringLiteral("DBVERSION")), &ok);
  if (minPrgVersion) *minPrgVersion = lines.size() > 1 ? lines[1].trimmed() : QString();
  return lines.isEmpty() ? 0 : lines[0].trimmed().toInt();
}

bool TUpdInst::RunScriptFile(const QString& path) {
  bool ok = false;
  const QStringList lines = ReadLines(path, &ok);
  if (!ok) {
    FLastError = QStringLiteral("Не найден файл скрипта ") + path;
    return false;
  }
  if (!dmDB->ExecScript(lines.join(QLatin1Char('\n')))) {
    FLastError = QFileInfo(path).fileName() + QStringLiteral(": ") + dmDB->GetLastError();
    return false;
  }
  return true;
}

bool TUpdInst::CreateDBObjects(const QString& objName) {
  return RunScriptFile(FindFileNoCase(UpdateDirPath(), QStringLiteral("DBO_") + objName + QStringLiteral(".SQL")));
}

namespace {

// Names of one kind of user object, trimmed and upper-cased; false on a database error.
bool ObjectNames(const QString& sql, QSet<QString>* names, QString* error) {
  try {
    const fb::TRowSet r = dmDB->IBDatabaseMain.Connection.ExecuteImmediate(sql);
    for (const auto& row : r.Rows) names->insert(row[0].toString().trimmed().toUpper());
    return true;
  } catch (const std::exception& e) {
    *error = QString::fromStdString(e.what());
    return false;
  }
}

}  // namespace

bool TUpdInst::CreateTablesNotExist() {
  QSet<QString> tables;
  if (!ObjectNames(QStringLiteral("select rdb$relation_name from rdb$relations where rdb$system_flag = 0"), &tables,
                   &FLastError))
    return false;
  const QString path = FindFileNoCase(UpdateDirPath(), QStringLiteral("DBO_Tables.SQL"));
  bool ok = false;
  const QStringList lines = ReadLines(path, &ok);
  if (!ok) {
    FLastError = QStringLiteral("Не найден файл скрипта ") + path;
    return false;
  }
  static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+(?:GLOBAL\\s+TEMPORARY\\s+)?TABLE\\s+(\\w+)"),
                                         QRegularExpression::CaseInsensitiveOption);
  QStringList script;
  bool copy = false;
  for (const QString& line : lines) {
    const QRegularExpressionMatch m = create.match(line);
    if (m.hasMatch()) copy = !tables.contains(m.captured(1).toUpper());
    if (copy) script << line;
  }
  if (script.isEmpty()) return true;
  if (!dmDB->ExecScript(script.join(QLatin1Char('\n')))) {
    FLastError = QStringLiteral("DBO_Tables.SQL: ") + dmDB->GetLastError();
    return false;
  }
  return true;
}

bool TUpdInst::CreateLinesNotExist(const QString& namesQuery, const QString& scriptName, const QRegularExpression& create) {
  QSet<QString> names;
  if (!ObjectNames(namesQuery, &names, &FLastError)) return false;
  const QString path = FindFileNoCase(UpdateDirPath(), scriptName);
  bool ok = false;
  const QStringList lines = ReadLines(path, &ok);
  if (!ok) {
    FLastError = QStringLiteral("Не найден файл скрипта ") + path;
    return false;
  }
  QStringList script;
  for (const QString& line : lines) {
    const QRegularExpressionMatch m = create.match(line);
    if (m.hasMatch() && !names.contains(m.captured(1).toUpper())) script << line;
  }
  if (script.isEmpty()) return true;
  if (!dmDB->ExecScript(script.join(QLatin1Char('\n')))) {
    FLastError = scriptName + QStringLiteral(": ") + dmDB->GetLastError();
    return false;
  }
  return true;
}

bool TUpdInst::CreateIndexesNotExist() {
  static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+(?:UNIQUE\\s+)?(?:ASC\\w*\\s+|DESC\\w*\\s+)?INDEX\\s+(\\w+)\\s+ON\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
  return CreateLinesNotExist(QStringLiteral("select rdb$index_name from rdb$indices where coalesce(rdb$system_flag, 0) = 0"),
                             QStringLiteral("DBO_Tables.SQL"), create);
}

bool TUpdInst::CreateGeneratorsNotExist() {
  static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+(?:SEQUENCE|GENERATOR)\\s+(\\w+)\\s*;"),
                                         QRegularExpression::CaseInsensitiveOption);
  return CreateLinesNotExist(QStringLiteral("select rdb$generator_name from rdb$generators where rdb$system_flag = 0"),
                             QStringLiteral("DBO_Generators.SQL"), create);
}

bool TUpdInst::CreateMissingObjects() {
  FLastError.clear();
  // A program folder without the scripts has nothing to compare the database with.
  const auto present = [](const char* name) {
    return QFileInfo::exists(FindFileNoCase(UpdateDirPath(), QLatin1String(name)));
  };
  if (present("DBO_Tables.SQL") && (!CreateTablesNotExist() || !CreateIndexesNotExist())) return false;
  return !present("DBO_Generators.SQL") || CreateGeneratorsNotExist();
}

bool TUpdInst::LoadDBTable(const QString& tableName, bool isEncrypted) {
  const QString path = FindFileNoCase(UpdateDirPath(), QStringLiteral("TBL_") + tableName + QStringLiteral(".SQL"));
  if (!QFile::exists(path)) return false;
  if (!IsPlainIdentifier(tableName)) {
    FLastError = QStringLiteral("Недопустимое имя таблицы: ") + tableName;
    return false;
  }
  bool ok = false;
  QStringList lines = ReadLines(path, &ok);
  if (!ok) {
    FLastError = QStringLiteral("Не удалось прочитать файл ") + path;
    return false;
  }
  if (isEncrypted) {
    const QString plain = UnscramblePassword(lines.value(0).trimmed(), FixedScrambleKey());
    lines = plain.split(QLatin1Char('\n'));
    for (QString& l : lines)
      if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  }
  // The table's generators ("..._<TABLE>_...") continue after the loaded ids.
  QStringList resets;
  try {
    const fb::TRowSet gens = dmDB->IBDatabaseMain.Connection.ExecuteImmediate(
        QStringLiteral("select trim(c.rdb$generator_name) from rdb$generators c where c.rdb$system_flag = 0 "
                       "and c.rdb$generator_name like :PAT escape '\\'"),
        {{QStringLiteral("PAT"), QStringLiteral("%\\_") + tableName.toUpper() + QStringLiteral("\\_%")}});
    for (const auto& row : gens.Rows)
      resets << QStringLiteral("execute procedure GENERATOR_RESET('%1');").arg(row[0].toString());
  } catch (const std::exception& e) {
    FLastError = QString::fromStdString(e.what());
    return false;
  }
  const QString script = QStringLiteral("DELETE FROM ") + tableName + QStringLiteral(";\n") +
                         lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + resets.join(QLatin1Char('\n'));
  if (!dmDB->ExecScript(script)) {
    FLastError = QStringLiteral("TBL_") + tableName + QStringLiteral(": ") + dmDB->GetLastError();
    return false;
  }
  return true;
}

namespace {

// Removes the database that the data module's connection has just created:
// dropped through that attachment (for a server database the only way), or
// through a new one when it was lost; a local file that cannot be dropped is
// deleted. Empty on success, else why the database is still there.
QString DropCreatedDatabase(const fb::TConnectParams& params, const QString& name) {
  fb::TConnection& conn = dmDB->IBDatabaseMain.Connection;
  QString why;
  try {
    if (!conn.Attached()) conn.Attach(params);
    conn.Drop();
  } catch (const std::exception& e) {
    why = QString::fromStdString(e.what());
  }
  dmDB->DisconnectDB();  // forgets the statements prepared on it
  if (why.isEmpty()) return QString();
  if (!fb::IsRemoteDatabaseName(name) && (!QFileInfo::exists(name) || QFile::remove(name))) return QString();
  return why;
}

}  // namespace

bool TUpdInst::CreateNewDB() {
  FLastError.clear();
  FDatabaseExisted = false;
  const QString caption = QStringLiteral("Создание базы данных");
  TUtils::Progress(0, QStringLiteral("Начато создание базы данных"), caption, false, true);

  dmDB->DisconnectDB();
  const fb::TConnectParams params = dmDB->ConnectParams();
  const QString name = fb::NormalizeDatabaseName(params.Database);
  bool created = false;
  // Every way out: the database is closed; after a failure the database this
  // call created is removed again, so that nothing half-made is left to open.
  auto finish = [&](bool ok) {
    if (!ok && created) {
      const QString left = DropCreatedDatabase(params, name);
      if (!left.isEmpty())
        FLastError += QStringLiteral("\r\rНедостроенную базу данных ") + name + QStringLiteral(" удалить не удалось: ") + left;
    }
    dmDB->DisconnectDB();
    TUtils::Progress(-1, QString(), QString(), false, true);
    return ok;
  };
  const auto fail = [&](const QString& message) {
    FLastError = message;
    return finish(false);
  };

  // The files the creation reads, before anything is created.
  QString minPrg;
  const QString versionFile = FindFileNoCase(UpdateDirPath(), QStringLiteral("DBVERSION"));
  if (!QFileInfo::exists(versionFile)) return fail(QStringLiteral("Не найден файл ") + versionFile);
  const int version = ReadDBVersionFile(&minPrg);
  bool listOk = false;
  const QString listFile = FindFileNoCase(UpdateDirPath(), QStringLiteral("LST_CRETBL.LST"));
  const QStringList tables = ReadLines(listFile, &listOk);
  if (!listOk) return fail(QStringLiteral("Не найден файл ") + listFile);

  try {
    // A database that is already there is never overwritten or reused. A local
    // file is seen directly; a server's file is there when it can be opened.
    bool exists = !fb::IsRemoteDatabaseName(name) && QFileInfo::exists(name);
    if (!exists && fb::IsRemoteDatabaseName(name)) {
      try {
        fb::TConnection probe;
        probe.Attach(params);
        exists = true;
      } catch (const fb::TFbError&) {
        // cannot be opened: create it below (a real problem shows up there)
      }
    }
    if (exists) throw fb::TFbError(QStringLiteral("Database file exists: ") + name, {}, {EEXIST});
    dmDB->IBDatabaseMain.Connection.Create(params, QStringLiteral("UTF8"));
    created = true;
  } catch (const fb::TFbError& e) {
    FDatabaseExisted = e.HasOsError(EEXIST);
    return fail(FDatabaseExisted ? QStringLiteral("База данных уже существует! \r\r") + e.Text() : e.Text());
  } catch (const std::exception& e) {
    return fail(QString::fromStdString(e.what()));
  }

  const struct {
    int pos;
    const char* text;
    const char* kind;
  } firstSteps[] = {{10, "Создание таблиц", "Tables"}, {20, "Создание генераторов", "Generators"},
                    {30, "Создание процедур", "Procedures"}};
  for (const auto& s : firstSteps) {
    TUtils::Progress(s.pos, QString::fromUtf8(s.text), caption, false, true);
    if (!CreateDBObjects(QString::fromLatin1(s.kind))) return finish(false);
  }

  TUtils::Progress(50, QStringLiteral("Загрузка постоянных справочников"), caption, false, true);
  for (QString line : tables) {
    line = line.trimmed();
    bool encrypted = false;
    if (line.contains(QLatin1Char(';'))) {
      line = line.section(QLatin1Char(';'), 0, 0).trimmed();
      encrypted = true;
    }
    if (line.isEmpty()) continue;
    TUtils::Progress(50, QStringLiteral("Загрузка справочника ") + line, caption, false, true);
    FLastError.clear();
    if (!LoadDBTable(line, encrypted)) {
      if (FLastError.isEmpty()) FLastError = QStringLiteral("Не найден файл справочника TBL_") + line + QStringLiteral(".SQL");
      return finish(false);
    }
  }

  const struct {
    int pos;
    const char* text;
    const char* kind;
  } lastSteps[] = {{70, "Создание внешних ключей", "ForeignKeys"}, {80, "Создание триггеров", "Triggers"}};
  for (const auto& s : lastSteps) {
    TUtils::Progress(s.pos, QString::fromUtf8(s.text), caption, false, true);
    if (!CreateDBObjects(QString::fromLatin1(s.kind))) return finish(false);
  }

  // The version and the lowest program version are written together or not at all.
  TUtils::Progress(90, QStringLiteral("Запись версии"), caption, false, true);
  if (!dmDB->BeginBatch()) return fail(QStringLiteral("Не удалось записать версию базы данных: ") + dmDB->GetLastError());
  const bool versionOk = dmDB->SetDBVersion(QString::number(version)) != QLatin1String("00000");
  if (versionOk && !minPrg.isEmpty()) dmDB->SetSysParam(QStringLiteral("MINPRGVERSION"), minPrg);
  if (!dmDB->EndBatch(versionOk) || !versionOk)
    return fail(QStringLiteral("Не удалось записать версию базы данных: ") + dmDB->GetLastError());

  TUtils::Progress(100, QStringLiteral("Завершение создания базы данных"), caption, false, true);
  return finish(true);
}
