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
  if (!HasDb()) return false;
  bool ok = false;
  const QStringList lines = ReadLines(path, &ok);
  if (!ok) {
    FLastError = QStringLiteral("Не найден файл скрипта ") + path;
    return false;
  }
  if (!FDb->ExecScript(lines.join(QLatin1Char('\n')))) {
    FLastError = QFileInfo(path).fileName() + QStringLiteral(": ") + FDb->GetLastError();
    return false;
  }
  return true;
}

bool TUpdInst::CreateDBObjects(const QString& objName) {
  if (!HasDb()) return false;
  return RunScriptFile(FindFileNoCase(UpdateDirPath(), QStringLiteral("DBO_") + objName + QStringLiteral(".SQL")));
}

TUpdInst::TUpdInst(TdmDB& db) : FDb(&db) {}

bool TUpdInst::HasDb() {
  if (FDb) return true;
  FLastError = QStringLiteral("Нет подключения к базе данных");
  return false;
}

bool TUpdInst::ObjectNames(TdmDB::TDbObjects kind, QSet<QString>* names) {
  if (FDb->System_ObjectNames(kind, names)) return true;
  FLastError = FDb->GetLastError();
  return false;
}

bool TUpdInst::CreateTablesNotExist() {
  if (!HasDb()) return false;
  QSet<QString> tables;
  if (!ObjectNames(TdmDB::TDbObjects::Tables, &tables)) return false;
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
  if (!FDb->ExecScript(script.join(QLatin1Char('\n')))) {
    FLastError = QStringLiteral("DBO_Tables.SQL: ") + FDb->GetLastError();
    return false;
  }
  return true;
}

bool TUpdInst::CreateLinesNotExist(TdmDB::TDbObjects kind, const QString& scriptName, const QRegularExpression& create) {
  if (!HasDb()) return false;
  QSet<QString> names;
  if (!ObjectNames(kind, &names)) return false;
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
  if (!FDb->ExecScript(script.join(QLatin1Char('\n')))) {
    FLastError = scriptName + QStringLiteral(": ") + FDb->GetLastError();
    return false;
  }
  return true;
}

bool TUpdInst::CreateIndexesNotExist() {
  static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+(?:UNIQUE\\s+)?(?:ASC\\w*\\s+|DESC\\w*\\s+)?INDEX\\s+(\\w+)\\s+ON\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
  return CreateLinesNotExist(TdmDB::TDbObjects::Indexes, QStringLiteral("DBO_Tables.SQL"), create);
}

bool TUpdInst::CreateGeneratorsNotExist() {
  static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+(?:SEQUENCE|GENERATOR)\\s+(\\w+)\\s*;"),
                                         QRegularExpression::CaseInsensitiveOption);
  return CreateLinesNotExist(TdmDB::TDbObjects::Generators, QStringLiteral("DBO_Generators.SQL"), create);
}

bool TUpdInst::CreateMissingObjects() {
  FLastError.clear();
  if (!HasDb()) return false;
  // A program folder without the scripts has nothing to compare the database with.
  const auto present = [](const char* name) {
    return QFileInfo::exists(FindFileNoCase(UpdateDirPath(), QLatin1String(name)));
  };
  if (present("DBO_Tables.SQL") && (!CreateTablesNotExist() || !CreateIndexesNotExist())) return false;
  return !present("DBO_Generators.SQL") || CreateGeneratorsNotExist();
}

bool TUpdInst::LoadDBTable(const QString& tableName, bool isEncrypted) {
  if (!HasDb()) return false;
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
  QStringList generators;
  if (!FDb->System_Generators(tableName, &generators)) {
    FLastError = FDb->GetLastError();
    return false;
  }
  QStringList resets;
  for (const QString& g : generators) resets << QStringLiteral("execute procedure GENERATOR_RESET('%1');").arg(g);
  const QString script = QStringLiteral("DELETE FROM ") + tableName + QStringLiteral(";\n") +
                         lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + resets.join(QLatin1Char('\n'));
  if (!FDb->ExecScript(script)) {
    FLastError = QStringLiteral("TBL_") + tableName + QStringLiteral(": ") + FDb->GetLastError();
    return false;
  }
  return true;
}

// Removes the database that the data module's connection has just created:
// dropped through that attachment (for a server database the only way), or
// through a new one when it was lost; a local file that cannot be dropped is
// deleted. Empty on success, else why the database is still there.
QString TUpdInst::DropCreatedDatabase(const QString& name) {
  if (FDb->DropDatabase()) return QString();
  if (!TdmDB::IsRemoteDatabaseName(name) && (!QFileInfo::exists(name) || QFile::remove(name))) return QString();
  return FDb->GetLastError();
}

bool TUpdInst::CreateNewDB() {
  FLastError.clear();
  FDatabaseExisted = false;
  if (!HasDb()) return false;
  const QString caption = QStringLiteral("Создание базы данных");
  TUtils::Progress(0, QStringLiteral("Начато создание базы данных"), caption, false, true);

  FDb->DisconnectDB();
  const QString name = TdmDB::NormalizeDatabaseName(FDb->ConnectParams().Database);
  bool created = false;
  // Every way out: the database is closed; after a failure the database this
  // call created is removed again, so that nothing half-made is left to open.
  auto finish = [&](bool ok) {
    if (!ok && created) {
      const QString left = DropCreatedDatabase(name);
      if (!left.isEmpty())
        FLastError += QStringLiteral("\r\rНедостроенную базу данных ") + name + QStringLiteral(" удалить не удалось: ") + left;
    }
    FDb->DisconnectDB();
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

  // A database that is already there is never overwritten or reused. A local
  // file is seen directly; a server's file is there when it can be opened (when
  // it cannot, the creation below shows a real problem).
  const bool exists = TdmDB::IsRemoteDatabaseName(name) ? FDb->CanOpen(name) : QFileInfo::exists(name);
  if (exists) {
    FDatabaseExisted = true;
    return fail(QStringLiteral("База данных уже существует! \r\rDatabase file exists: ") + name);
  }
  if (!FDb->CreateDatabase(&FDatabaseExisted))
    return fail(FDatabaseExisted ? QStringLiteral("База данных уже существует! \r\r") + FDb->GetLastError()
                                 : FDb->GetLastError());
  created = true;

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
  if (!FDb->BeginBatch()) return fail(QStringLiteral("Не удалось записать версию базы данных: ") + FDb->GetLastError());
  const bool versionOk = FDb->SetDBVersion(QString::number(version)) != QLatin1String("00000");
  if (versionOk && !minPrg.isEmpty()) FDb->SetSysParam(QStringLiteral("MINPRGVERSION"), minPrg);
  if (!FDb->EndBatch(versionOk) || !versionOk)
    return fail(QStringLiteral("Не удалось записать версию базы данных: ") + FDb->GetLastError());

  TUtils::Progress(100, QStringLiteral("Завершение создания базы данных"), caption, false, true);
  return finish(true);
}
