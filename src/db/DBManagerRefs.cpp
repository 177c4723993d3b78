// The data module's operations on reference data: users, generic catalogs and
// the budget-classification lookups, institutions, combinations, recoding.

#include "util/Passwords.h"
#include "core/OrgCode.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "db/OrgTypes.h"
#include "util/Md5.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <limits>

namespace {

const char* const kCatalogDuplicate = "Элемент справочника с заданным кодом уже существует!";

// ---------------------------------------------------------------------------
// The image of the users table kept with the database: a keyed digest
// (HMAC-SHA-256) of the table, stored in SYSPARAMS. The key is held by the
// program, so a change made with plain SQL cannot simply recompute the image;
// it is no secret from someone who reads the program itself.

const char* const kUsersImageParam = "USERSIMAGE";
const char* const kUsersModified = "Обнаружена модификация таблицы пользователей. \r\rОбратитесь к разработчику!";

const QByteArray& UsersImageKey() {
  static const QByteArray key =
      QByteArray::fromHex("8adbdd693e665651311305fb74db4c2b78649c2f2e4ccfa3477b16256a498403");
  return key;
}

const QString kUsersQuery = QStringLiteral("SELECT ID, USERNAME, USERPASSWORD, MODE FROM USERS ORDER BY ID");

// Every value of every row, each with its length, so that no two tables give the same text.
QString UsersImage(const fb::TRowSet& users) {
  QByteArray text("RDX users 1\n");
  for (const auto& row : users.Rows) {
    for (const QVariant& v : row) {
      if (v.isNull()) {
        text += "-;";
        continue;
      }
      const QByteArray b = v.toString().toUtf8();
      text += QByteArray::number(b.size()) + ':' + b + ';';
    }
    text += '\n';
  }
  return QStringLiteral("HMAC-SHA256:") +
         QString::fromLatin1(QMessageAuthenticationCode::hash(text, UsersImageKey(), QCryptographicHash::Sha256).toHex());
}

// Whether the table text is the one the reference file was made from: its
// first line, unscrambled; an unreadable file leaves `error`.
bool MatchesReferenceFile(const QString& table, const QString& fileName, QString* error) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Не удалось прочитать файл ") + fileName;
    return false;
  }
  const QString firstLine = QString::fromLatin1(f.readLine()).trimmed();
  const QString reference = UnscramblePassword(firstLine, FixedScrambleKey());
  return !table.trimmed().isEmpty() && MD5String(reference.trimmed()) == MD5String(table.trimmed());
}

// The table as the reference file of the update folder holds it (before scrambling).
QString UsersScript(const fb::TRowSet& users) {
  QString text;
  for (const auto& row : users.Rows) {
    text += QStringLiteral("INSERT INTO USERS (ID, USERNAME, USERPASSWORD, MODE) VALUES ('%1', '%2', '%3', '%4');\r\n")
                .arg(TIBDataSet::DisplayText(row[0]), TIBDataSet::DisplayText(row[1]), TIBDataSet::DisplayText(row[2]),
                     TIBDataSet::DisplayText(row[3]));
  }
  return text;
}

bool IsPlainIdentifier(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
  return re.match(name).hasMatch();
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

qint64 TdmDB::CallId(const QString& sql, const fb::TParams& params,
                     std::initializer_list<std::pair<qint64, const char*>> messages, qint64 fail) {
  const qint64 result = Execute(fail, [&] {
    const fb::TRowSet r = Exec(sql, params);
    if (r.Rows.isEmpty() || r.Rows[0].isEmpty() || r.Rows[0][0].isNull()) return fail;
    return r.Rows[0][0].toLongLong();
  });
  for (const auto& m : messages)
    if (result == m.first) SetLastError(QString::fromUtf8(m.second));
  return result;
}

QString TdmDB::CallText(const QString& sql, const fb::TParams& params) {
  return Execute(QString(), [&] {
    const fb::TRowSet r = Exec(sql, params);
    return r.Rows.isEmpty() || r.Rows[0].isEmpty() ? QString() : TIBDataSet::DisplayText(r.Rows[0][0]);
  });
}

QString TdmDB::CatalogTable(const QString& catalogName) {
  if (!IsPlainIdentifier(catalogName)) {
    RecordError(QStringLiteral("Недопустимое имя справочника: ") + catalogName);
    return QString();
  }
  return catalogName.toUpper();
}

bool TdmDB::Catalog_GetCodes(const QString& catalogName, TDataRows* rows) {
  *rows = TDataRows();
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return false;
  return BrowseRows(QStringLiteral("SELECT ID, CATELCODE FROM ") + table + QStringLiteral(" ORDER BY CATELCODE"), {}, rows);
}

// ---------------------------------------------------------------------------
// Users

namespace {
const QString kUsersSql = QStringLiteral(
    "SELECT ID, USERNAME, USERPASSWORD, MODE, CASE MODE   WHEN 0 THEN 'Администратор'   WHEN 1 THEN 'Подготовка "
    "отчетов'   WHEN 2 THEN 'Прием отчетов' END AS MODESTR FROM USERS ");
}  // namespace

bool TdmDB::Users_GetAll(TDataRows* rows) { return BrowseRows(kUsersSql, {}, rows); }

int TdmDB::Users_CheckPassword(const QString& userName, const QString& userPassword) {
  // The one operation that commits even after an error: a failed check must not
  // leave the execute transaction open.
  const bool own = !NoStartEndTransaction;
  int result = -1;
  try {
    if (own) IBTransactionExecute.Start();
    const fb::TRowSet r = Exec(QStringLiteral("EXECUTE PROCEDURE USERS_CHECK(:USERNAME, :USERPASSWORD)"),
                               {{QStringLiteral("USERNAME"), userName},
                                {QStringLiteral("USERPASSWORD"), UserPasswordForm(userName, userPassword)}});
    result = r.Rows.isEmpty() || r.Rows[0][0].isNull() ? -1 : r.Rows[0][0].toInt();
    if (result == -1) SetLastError(QStringLiteral("Неверное имя пользователя или пароль!"));
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    result = -1;
  }
  if (own) {
    try {
      IBTransactionExecute.Commit();
    } catch (...) {
      try {
        IBTransactionExecute.Rollback();
      } catch (...) {
      }
    }
  }
  return result;
}

qint64 TdmDB::UsersChange(const QString& sql, const fb::TParams& params,
                          std::initializer_list<std::pair<qint64, const char*>> messages) {
  bool modified = false;
  // A statement that failed keeps the database's own message: the procedure's
  // results name their refusals below, a failure is none of them.
  constexpr qint64 kFailed = std::numeric_limits<qint64>::min();
  const qint64 result = Execute(kFailed, [&] {
    const fb::TParams name = {{QStringLiteral("PARAMNAME"), QLatin1String(kUsersImageParam)}};
    // The image row stays locked to the end of the transaction: changes from
    // two workstations cannot both renew it from what each one saw.
    const fb::TRowSet image =
        Exec(QStringLiteral("SELECT PARAMVALUE FROM SYSPARAMS WHERE PARAMNAME = :PARAMNAME WITH LOCK"), name);
    // A table changed behind the program's back is not taken over into a new
    // image: it must match its image, or without one the reference file the
    // last check used (when no check has run, there is nothing to hold it to).
    QString ignored;
    if (!image.Rows.isEmpty() ? image.Rows[0][0].toString() != UsersImage(Exec(kUsersQuery))
                              : !FUsersReferenceFile.isEmpty() &&
                                    !MatchesReferenceFile(UsersScript(Exec(kUsersQuery)), FUsersReferenceFile, &ignored)) {
      modified = true;
      return qint64(-1);
    }
    const fb::TRowSet r = Exec(sql, params);
    const qint64 id = r.Rows.isEmpty() || r.Rows[0].isEmpty() || r.Rows[0][0].isNull() ? -1 : r.Rows[0][0].toLongLong();
    if (id > 0)
      Exec(QStringLiteral("UPDATE OR INSERT INTO SYSPARAMS (PARAMNAME, PARAMVALUE) VALUES (:PARAMNAME, :PARAMVALUE) "
                          "MATCHING (PARAMNAME)"),
           {name[0], {QStringLiteral("PARAMVALUE"), UsersImage(Exec(kUsersQuery))}});
    return id;
  });
  if (modified) {
    SetLastError(QString::fromUtf8(kUsersModified));
    return -1;
  }
  if (result == kFailed) return -1;
  for (const auto& m : messages)
    if (result == m.first) SetLastError(QString::fromUtf8(m.second));
  return result;
}

qint64 TdmDB::Users_Add(const QString& userName, const QString& userPassword, int mode) {
  return UsersChange(QStringLiteral("EXECUTE PROCEDURE USERS_ADD(:USERNAME, :USERPASSWORD, :MODE)"),
                     {{QStringLiteral("USERNAME"), userName},
                      {QStringLiteral("USERPASSWORD"), UserPasswordForm(userName, userPassword)},
                      {QStringLiteral("MODE"), mode}},
                     {{-1, "Пользователь с заданным именем уже существует!"}});
}

qint64 TdmDB::Users_Rem(qint64 id) {
  return UsersChange(QStringLiteral("EXECUTE PROCEDURE USERS_REM(:ID)"), {{QStringLiteral("ID"), id}},
                     {{-1, "Невозможно удалить пользователя!"}});
}

qint64 TdmDB::Users_Mod(qint64 id, const QString& userName, const QString& userPassword, int mode, bool keepPassword) {
  const qint64 result = UsersChange(QStringLiteral("EXECUTE PROCEDURE USERS_MOD(:ID, :USERNAME, :USERPASSWORD, :MODE)"),
                     {{QStringLiteral("ID"), id},
                      {QStringLiteral("USERNAME"), userName},
                      {QStringLiteral("USERPASSWORD"),
                       keepPassword ? QVariant() : QVariant(UserPasswordForm(userName, userPassword))},
                      {QStringLiteral("MODE"), mode}},
                     {{-1, "Пользователь с заданным именем уже существует!"},
                      {-2, "Невозможно переименовать пользователя по умолчнанию!"}});
  // The procedure gives -2 for a user that is not there too: say which it was.
  if (result == -2 && Users_GetNameById(id).isEmpty())
    SetLastError(QStringLiteral("Пользователь не найден: его удалили на другом рабочем месте."));
  return result;
}

QString TdmDB::Users_GetNameById(qint64 id) {
  return CallText(QStringLiteral("EXECUTE PROCEDURE USERS_GETNAMEBYID(:ID)"), {{QStringLiteral("ID"), id}});
}

QString TdmDB::Users_GetIdByName(const QString& userName) {
  const qint64 id = CallId(QStringLiteral("EXECUTE PROCEDURE USERS_GETIDBYNAME(:USERNAME)"),
                           {{QStringLiteral("USERNAME"), userName}}, {}, -2);
  return id == -2 ? QString() : QString::number(id);
}

int TdmDB::Users_GetModeById(qint64 id) {
  return int(CallId(QStringLiteral("EXECUTE PROCEDURE USERS_GETMODEBYID(:ID)"), {{QStringLiteral("ID"), id}}));
}

bool TdmDB::Check_UsersMD5(const QString& fileName) {
  FUsersReferenceFile = fileName;
  QString table, image, stored;
  const auto read = [&] {
    return Execute(false, [&] {
      const fb::TRowSet r = Exec(QStringLiteral("SELECT PARAMVALUE FROM SYSPARAMS WHERE PARAMNAME = :PARAMNAME"),
                                 {{QStringLiteral("PARAMNAME"), QLatin1String(kUsersImageParam)}});
      stored = r.Rows.isEmpty() ? QString() : r.Rows[0][0].toString();
      const fb::TRowSet users = Exec(kUsersQuery);
      table = UsersScript(users);
      image = UsersImage(users);
      return true;
    });
  };
  if (!read()) return false;
  // A change committed by another workstation between the two reads shows as a
  // difference once; read again before calling the table modified.
  if (!stored.isEmpty() && stored != image && !read()) return false;
  if (!stored.isEmpty()) return stored == image;

  // No image yet: the table must be the one the reference file was made from.
  QString error;
  if (!MatchesReferenceFile(table, fileName, &error)) {
    if (!error.isEmpty()) SetLastError(error);
    return false;
  }
  // From now on the database keeps its own image. Another workstation may have
  // stored one meanwhile (then this insert fails and that image stays).
  Execute(false, [&] {
    Exec(QStringLiteral("INSERT INTO SYSPARAMS (PARAMNAME, PARAMVALUE) VALUES (:PARAMNAME, :PARAMVALUE)"),
         {{QStringLiteral("PARAMNAME"), QLatin1String(kUsersImageParam)}, {QStringLiteral("PARAMVALUE"), image}});
    return true;
  });
  return true;
}

// ---------------------------------------------------------------------------
// Generic catalogs

bool TdmDB::Catalog_GetAll(const QString& catalogName, const QString& orderFieldName, const QString& where, TDataRows* rows) {
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) {
    *rows = TDataRows();
    return false;
  }
  return BrowseRows(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + where + QStringLiteral(" ORDER BY ") +
                    orderFieldName, {}, rows);
}

bool TdmDB::Catalog_GetAllWithTypesParsing(const QString& catalogName, const QStringList& typeNames,
                                           const QStringList& subTypeNames, const QString& orderFieldName, TDataRows* rows) {
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) {
    *rows = TDataRows();
    return false;
  }
  // Type names are literals of the program's own, but quotes are doubled all the same.
  const auto cases = [](const QStringList& names) {
    QString s;
    for (int i = 0; i < names.size(); ++i)
      s += QStringLiteral(" WHEN %1 THEN '%2' ").arg(i).arg(QString(names[i]).replace(QLatin1Char('\''), QStringLiteral("''")));
    return s;
  };
  QString sql = QStringLiteral("SELECT C.*, CASE C.CATELTYPE ") + cases(typeNames) + QStringLiteral("END AS CATELTYPESTR ");
  if (!subTypeNames.isEmpty())
    sql += QStringLiteral(", CASE C.CATELSUBTYPE ") + cases(subTypeNames) + QStringLiteral("END AS CATELSUBTYPESTR ");
  sql += QStringLiteral("FROM ") + table + QStringLiteral(" C ORDER BY ") + orderFieldName;
  return BrowseRows(sql, {}, rows);
}

namespace {

// The optional arguments of a catalog's _ADD and _MOD procedures, in their
// order, each only when given; closes the argument list.
void AppendOptionalArgs(QString& sql, fb::TParams& p, const QString& nameShort, int type, int subType, int year) {
  const auto add = [&](const char* name, const QVariant& value) {
    sql += QStringLiteral(", :") + QLatin1String(name);
    p.append({QLatin1String(name), value});
  };
  if (!nameShort.isEmpty()) add("CATELNAMESHORT", nameShort);
  if (type >= 0) add("CATELTYPE", type);
  if (subType >= 0) add("CATELSUBTYPE", subType);
  if (year >= 0) add("YEARZ", year);
  sql += QLatin1Char(')');
}

}  // namespace

qint64 TdmDB::Catalog_Add(const QString& catalogName, const QString& code, const QString& name,
                          const QString& nameShort, int type, int subType, int year) {
  codeCache_.clear();  // codes seen before may change
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return -1;
  QString sql = QStringLiteral("EXECUTE PROCEDURE ") + table + QStringLiteral("_ADD(:CATELCODE, :CATELNAME");
  fb::TParams p = {{QStringLiteral("CATELCODE"), code}, {QStringLiteral("CATELNAME"), name}};
  AppendOptionalArgs(sql, p, nameShort, type, subType, year);
  return CallId(sql, p, {{-1, kCatalogDuplicate}});
}

qint64 TdmDB::Catalog_Mod(const QString& catalogName, qint64 id, const QString& code, const QString& name,
                          const QString& nameShort, int type, int subType) {
  codeCache_.clear();  // codes seen before may change
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return -1;
  QString sql = QStringLiteral("EXECUTE PROCEDURE ") + table + QStringLiteral("_MOD(:ID, :CATELCODE, :CATELNAME");
  fb::TParams p = {{QStringLiteral("ID"), id}, {QStringLiteral("CATELCODE"), code}, {QStringLiteral("CATELNAME"), name}};
  AppendOptionalArgs(sql, p, nameShort, type, subType, -1);
  return CallId(sql, p, {{-1, kCatalogDuplicate}, {-2, "Невозможно изменить элемент справочника!"}});
}

qint64 TdmDB::Catalog_Rem(const QString& catalogName, qint64 id) {
  codeCache_.clear();  // codes seen before may change
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return -1;
  const qint64 res = CallId(QStringLiteral("EXECUTE PROCEDURE ") + table + QStringLiteral("_REM(:ID)"),
                            {{QStringLiteral("ID"), id}}, {{-1, "Невозможно удалить элемент справочника!"}});
  // The scratch lines of a removed report's template (temporary tables have no cascading keys).
  if (res != -1 && table == QLatin1String("REPORTS")) {
    Execute(false, [&] {
      Exec(QStringLiteral("DELETE FROM TEMPFORMMETA WHERE ID_REPORT = :ID"), {{QStringLiteral("ID"), id}});
      Exec(QStringLiteral("DELETE FROM TEMPFORMSTRS WHERE ID_REPORT = :ID"), {{QStringLiteral("ID"), id}});
      return true;
    });
  }
  return res;
}

QString TdmDB::Catalog_GetNameById(const QString& catalogName, qint64 id) {
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return QString();
  return CallText(QStringLiteral("EXECUTE PROCEDURE ") + table + QStringLiteral("_GETNAMEBYID(:ID)"),
                  {{QStringLiteral("ID"), id}});
}

QString TdmDB::Catalog_GetCodeById(const QString& catalogName, qint64 id) {
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return QString();
  return CallText(QStringLiteral("EXECUTE PROCEDURE ") + table + QStringLiteral("_GETCODEBYID(:ID)"),
                  {{QStringLiteral("ID"), id}});
}

QString TdmDB::Catalog_GetNameByCode(const QString& catalogName, const QString& code) {
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return QString();
  return CallText(QStringLiteral("EXECUTE PROCEDURE ") + table + QStringLiteral("_GETNAMEBYCODE(:CATELCODE)"),
                  {{QStringLiteral("CATELCODE"), code}});
}

QString TdmDB::Catalog_GetNameShortByCode(const QString& catalogName, const QString& code) {
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return QString();
  return CallText(QStringLiteral("EXECUTE PROCEDURE ") + table + QStringLiteral("_GETNAMESHORTBYCODE(:CATELCODE)"),
                  {{QStringLiteral("CATELCODE"), code}});
}

qint64 TdmDB::Catalog_GetIdByCode(const QString& catalogName, const QString& code) {
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return -1;
  return CallId(QStringLiteral("EXECUTE PROCEDURE ") + table + QStringLiteral("_GETIDBYCODE(:CATELCODE)"),
                {{QStringLiteral("CATELCODE"), code}});
}

int TdmDB::Catalog_GetTypeByCode(const QString& catalogName, const QString& code) {
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return -1;
  return int(CallId(QStringLiteral("EXECUTE PROCEDURE ") + table + QStringLiteral("_GETTYPEBYCODE(:CATELCODE)"),
                    {{QStringLiteral("CATELCODE"), code}}));
}

qint64 TdmDB::Catalog_GetIdByName(const QString& catalogName, const QString& name) {
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return -1;
  return CallId(QStringLiteral("EXECUTE PROCEDURE ") + table + QStringLiteral("_GETIDBYNAME(:CATELNAME)"),
                {{QStringLiteral("CATELNAME"), name}});
}

QString TdmDB::Catalog_GetKBKById(const QString& catalogName, qint64 kbkId, qint64 kosguId) {
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return QString();
  return CallText(QStringLiteral("EXECUTE PROCEDURE ") + table + QStringLiteral("_GETKBKBYID(:KBKID, :KOSGUID)"),
                  {{QStringLiteral("KBKID"), kbkId}, {QStringLiteral("KOSGUID"), kosguId}});
}

qint64 TdmDB::Catalog_GetIdByCodeLike(const QString& catalogName, const QString& code) {
  if (code.isEmpty()) return -1;
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return -1;
  return CallId(QStringLiteral("SELECT ID FROM ") + table + QStringLiteral(" WHERE CATELCODE LIKE :CATELCODE"),
                {{QStringLiteral("CATELCODE"), code + QLatin1Char('%')}});
}

QVariant TdmDB::Catalog_GetFieldById(const QString& catalogName, qint64 id, const QString& fldName, bool notConvertNulls) {
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return QVariant();
  if (!IsPlainIdentifier(fldName)) {
    RecordError(QStringLiteral("Недопустимое имя поля: ") + fldName);
    return QVariant();
  }
  return Execute(QVariant(), [&] {
    const fb::TRowSet r =
        Exec(QStringLiteral("SELECT ") + fldName + QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ID=:ID"),
             {{QStringLiteral("ID"), id}});
    if (r.Rows.isEmpty()) return QVariant();
    const QVariant v = r.Rows[0][0];
    if (v.isNull()) return notConvertNulls ? QVariant::fromValue(nullptr) : QVariant();
    return v;
  });
}

qint64 TdmDB::Catalog_GetIdByCodeAndYear(const QString& catalogName, const QString& code, int year) {
  if (code.isEmpty()) return -1;
  const QString table = CatalogTable(catalogName);
  if (table.isEmpty()) return -1;
  return CallId(QStringLiteral("SELECT ID FROM ") + table + QStringLiteral(" WHERE (CATELCODE = :CATELCODE) and (YEARZ = :YEAR)"),
                {{QStringLiteral("CATELCODE"), code}, {QStringLiteral("YEAR"), year}});
}

qint64 TdmDB::CReason_GetIdByCodeAndYear(qint64 reportId, const QString& code, int year) {
  if (reportId != 86 || code.isEmpty()) return -1;
  return CallId(QStringLiteral("SELECT ID FROM CREASON WHERE (CATELCODE = :CATELCODE) and (CATELTYPE = :CATELTYPE) and "
                               "((YEARZ = :YEAR) OR (YEARZ IS NULL))"),
                {{QStringLiteral("CATELCODE"), code}, {QStringLiteral("CATELTYPE"), 0}, {QStringLiteral("YEAR"), year}});
}

qint64 TdmDB::Account_GetIdByCodeAndYear(const QString& code, int year) {
  if (code.isEmpty()) return -1;
  QString sql;
  if (year >= 2019)
    sql = QStringLiteral("SELECT ID FROM ACCOUNT WHERE (CATELCODE = :CATELCODE) and (YEARZ >= 2019)");
  else if (year == 2018)
    sql = QStringLiteral("SELECT ID FROM ACCOUNT WHERE (CATELCODE = :CATELCODE) and (YEARZ = 2018)");
  else
    sql = QStringLiteral("SELECT ID FROM ACCOUNT WHERE (CATELCODE = :CATELCODE) and (YEARZ < 2018 or (YEARZ IS NULL))");
  return CallId(sql, {{QStringLiteral("CATELCODE"), code}});
}

bool TdmDB::Fin_GetAll(const QString& where, bool all, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT ID, CATELCODE, CATELNAME, CATELNAMESHORT FROM FIN WHERE ") + where + QLatin1Char(' ') +
                    (all ? QStringLiteral("UNION SELECT 0, '0', 'Все виды', 'Все виды' FROM SYSPARAMS ") : QString()) +
                    QStringLiteral("ORDER BY 2"), {}, rows);
}

bool TdmDB::Kosgu_GetAll(const QString& where, bool all, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT ID, CATELCODE, CATELNAME FROM KOSGU WHERE ") + where + QLatin1Char(' ') +
                    (all ? QStringLiteral("UNION SELECT 0, '000', 'Все' FROM SYSPARAMS ") : QString()) +
                    QStringLiteral("ORDER BY 2"), {}, rows);
}

bool TdmDB::Kosgu_GetIzm(const QString& where, bool all, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT ID, CATELCODE, ('00' || substring(CATELCODE FROM 3 FOR 1)) AS CATELIZM FROM KOSGU "
                                   "WHERE ") +
                    where + QLatin1Char(' ') + (all ? QStringLiteral("UNION SELECT 0, '000', '000' FROM SYSPARAMS ") : QString()) +
                    QStringLiteral("ORDER BY 2"), {}, rows);
}

bool TdmDB::Account_GetAll(const QString& where, bool all, TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT * FROM ACCOUNT WHERE ") + (all ? QString() : QStringLiteral("CATELSUBTYPE = 0 AND ")) +
                    where + QStringLiteral(" ORDER BY CATELSUBTYPE, CATELCODE"), {}, rows);
}

qint64 TdmDB::Kbk_GetIdByCodeLike(const QString& code) {
  if (code.isEmpty()) return -1;
  QString c = code;
  if (c.size() <= 17 && !c.startsWith(QLatin1String("710"))) c = QStringLiteral("710") + c;
  if (c.size() < 20) c += QLatin1Char('%');
  return CallId(QStringLiteral("SELECT ID FROM KBK WHERE CATELCODE LIKE :CATELCODE"), {{QStringLiteral("CATELCODE"), c}});
}

QString TdmDB::Kbk_GetCodeForAccById(qint64 id) {
  int year = 0;
  try {
    year = Session ? Session->GetPeriod().year() : 0;
  } catch (const std::exception&) {
  }
  return Kbk_GetCodeForAccById(id, year);
}

QString TdmDB::Kbk_GetCodeForAccById(qint64 id, int year) {
  return Execute(QString(), [&] {
    const fb::TRowSet r =
        Exec(QStringLiteral("SELECT CATELCODE, CATELTYPE, YEARZ FROM KBK WHERE ID=:ID"), {{QStringLiteral("ID"), id}});
    if (r.Rows.isEmpty()) return QString();
    const QString code = r.Rows[0][0].toString();
    return KbkYearForm(code, year);
  });
}

// Both are asked for every account cell of a report: the codes come from the
// cache, which every catalog change empties.
QString TdmDB::GetFinById(qint64 finId) {
  const QString code = CatalogCodeCached(QStringLiteral("FIN"), finId);
  return code.isEmpty() ? QStringLiteral("0") : code;
}

QString TdmDB::GetAccWithFinById(qint64 accId, qint64 finId, bool zFinFirst) {
  const QString a = CatalogCodeCached(QStringLiteral("ACCOUNT"), accId);
  if (a.isEmpty()) return a;
  const QString f = GetFinById(finId);
  if (a.size() != 2) return f + a.mid(1);
  if (zFinFirst) return f + a;
  return finId != 0 ? a + QLatin1Char('-') + f : a;
}

// ---------------------------------------------------------------------------
// Institutions

namespace {
QString OrganizationsSql(const QString& where, bool all) {
  return QStringLiteral("SELECT ID, ORGCODE, ORGNAME, ORGFULLNAME, ORGINN, ORGTYPE, ORGSCH, ORGEMAIL, ") +
         OrgTypeSqlCase("ORGTYPE") + QStringLiteral(" AS ORGTYPESTR FROM ORGANIZATIONS WHERE ") + where + QLatin1Char(' ') +
         (all ? QStringLiteral("UNION SELECT 0, '', 'Все учреждения', 'Все учреждения', '', 0, '', '', '-' FROM SYSPARAMS ")
              : QString()) +
         QStringLiteral("ORDER BY 2");
}
}  // namespace

bool TdmDB::Organizations_GetAll(const QString& where, bool all, TDataRows* rows) {
  return BrowseRows(OrganizationsSql(where, all), {}, rows);
}

TDataSource* TdmDB::Organizations_GetAll(const QString& where, bool all) { return Browse(OrganizationsSql(where, all)); }

qint64 TdmDB::Organizations_Add(const QString& orgCode, const QString& orgName, const QString& orgFullName,
                                const QString& orgInn, int orgType, const QString& orgSch, const QString& orgEMail) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE ORGANIZATIONS_ADD(:ORGCODE, :ORGNAME, :ORGFULLNAME, :ORGINN, :ORGTYPE, "
                               ":ORGSCH, :ORGEMAIL)"),
                {{QStringLiteral("ORGCODE"), orgCode},
                 {QStringLiteral("ORGNAME"), orgName},
                 {QStringLiteral("ORGFULLNAME"), orgFullName},
                 {QStringLiteral("ORGINN"), orgInn},
                 {QStringLiteral("ORGTYPE"), orgType},
                 {QStringLiteral("ORGSCH"), orgSch},
                 {QStringLiteral("ORGEMAIL"), orgEMail}},
                {{-1, "Учреждение с заданным кодом уже существует!"}});
}

qint64 TdmDB::Organizations_Rem(qint64 id) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE ORGANIZATIONS_REM(:ID)"), {{QStringLiteral("ID"), id}},
                {{-1, "Невозможно удалить учреждение!"}});
}

qint64 TdmDB::Organizations_Mod(qint64 id, const QString& orgCode, const QString& orgName, const QString& orgFullName,
                                const QString& orgInn, int orgType, const QString& orgSch, const QString& orgEMail) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE ORGANIZATIONS_MOD(:ID, :ORGCODE, :ORGNAME, :ORGFULLNAME, :ORGINN, "
                               ":ORGTYPE, :ORGSCH, :ORGEMAIL)"),
                {{QStringLiteral("ID"), id},
                 {QStringLiteral("ORGCODE"), orgCode},
                 {QStringLiteral("ORGNAME"), orgName},
                 {QStringLiteral("ORGFULLNAME"), orgFullName},
                 {QStringLiteral("ORGINN"), orgInn},
                 {QStringLiteral("ORGTYPE"), orgType},
                 {QStringLiteral("ORGSCH"), orgSch},
                 {QStringLiteral("ORGEMAIL"), orgEMail}},
                {{-1, "Учреждение с заданным кодом уже существует!"}, {-2, "Невозможно изменить учреждение!"}});
}

QString TdmDB::Organizations_GetNameById(qint64 id) {
  return CallText(QStringLiteral("EXECUTE PROCEDURE ORGANIZATIONS_GETNAMEBYID(:ID)"), {{QStringLiteral("ID"), id}});
}

QString TdmDB::Organizations_GetCodeById(qint64 id) {
  return CallText(QStringLiteral("EXECUTE PROCEDURE ORGANIZATIONS_GETCODEBYID(:ID)"), {{QStringLiteral("ID"), id}});
}

QString TdmDB::Organizations_GetInnById(qint64 id) {
  return CallText(QStringLiteral("EXECUTE PROCEDURE ORGANIZATIONS_GETINNBYID(:ID)"), {{QStringLiteral("ID"), id}});
}

QString TdmDB::Organizations_GetNameByCode(const QString& orgCode) {
  return CallText(QStringLiteral("EXECUTE PROCEDURE ORGANIZATIONS_GETNAMEBYCODE(:ORGCODE)"),
                  {{QStringLiteral("ORGCODE"), orgCode}});
}

qint64 TdmDB::Organizations_GetIdByCode(const QString& orgCode) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE ORGANIZATIONS_GETIDBYCODE(:ORGCODE)"),
                {{QStringLiteral("ORGCODE"), orgCode}});
}

QString TdmDB::Organizations_CheckNewCode(const QString& orgCode) { return Organizations_CheckCode(orgCode, -1); }

QString TdmDB::Organizations_WhereLevel(const QString& parentOrgCode, bool selfInclude) {
  // The code goes into SQL text: only digits are taken from it, so nothing else can get in.
  QString code;
  for (QChar c : parentOrgCode)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) code += c;
  const int n = TOrgCode(code.toStdString()).UsedGroups();
  QString cond;
  if (n == 0) {
    cond = QStringLiteral("(1<>1)");
  } else {
    const int p = 4 * n;
    cond = QStringLiteral("(SUBSTRING(ORGCODE FROM 1 FOR %1)='%2' and SUBSTRING(ORGCODE FROM %3 FOR 4)<>'0000'")
               .arg(p)
               .arg(code.left(p))
               .arg(p + 1);
    if (n == 4)
      cond += QLatin1Char(')');
    else
      cond += QStringLiteral(" and SUBSTRING(ORGCODE FROM %1 FOR %2)='%3')").arg(p + 5).arg((3 - n) * 4).arg(QString((3 - n) * 4, QLatin1Char('0')));
  }
  if (selfInclude) cond = QStringLiteral("(") + cond + QStringLiteral(" or ORGCODE = '") + code + QStringLiteral("')");
  return cond;
}

qint64 TdmDB::Organizations_GetIdByInn(const QString& orgInn, const QString& parentOrgCode) {
  const QString where = parentOrgCode.isEmpty() ? QStringLiteral("1=1") : Organizations_WhereLevel(parentOrgCode, false);
  return CallId(QStringLiteral("SELECT ID FROM ORGANIZATIONS WHERE ") + where + QStringLiteral(" and ORGINN = :ORGINN"),
                {{QStringLiteral("ORGINN"), orgInn}});
}

// ---------------------------------------------------------------------------
// Combinations and recoding

qint64 TdmDB::Combinations_Add(const QString& dk1, const QString& dk2, const QString& dk3, const QString& combName, int dk) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE COMBINATIONS_ADD(:SCH_DK1, :SCH_DK2, :SCH_DK3, :COMBNAME, :DK)"),
                {{QStringLiteral("SCH_DK1"), dk1},
                 {QStringLiteral("SCH_DK2"), dk2},
                 {QStringLiteral("SCH_DK3"), dk3},
                 {QStringLiteral("COMBNAME"), combName},
                 {QStringLiteral("DK"), dk}},
                {{-1, "Невозможно добавить комбинацию для ввода задолженностей!"}});
}

qint64 TdmDB::Combinations_Rem(qint64 id) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE COMBINATIONS_REM(:ID)"), {{QStringLiteral("ID"), id}},
                {{-1, "Невозможно удалить комбинацию для ввода задолженностей!"}});
}

qint64 TdmDB::Combinations_Mod(qint64 id, const QString& dk1, const QString& dk2, const QString& dk3,
                               const QString& combName, int dk) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE COMBINATIONS_MOD(:ID, :SCH_DK1, :SCH_DK2, :SCH_DK3, :COMBNAME, :DK)"),
                {{QStringLiteral("ID"), id},
                 {QStringLiteral("SCH_DK1"), dk1},
                 {QStringLiteral("SCH_DK2"), dk2},
                 {QStringLiteral("SCH_DK3"), dk3},
                 {QStringLiteral("COMBNAME"), combName},
                 {QStringLiteral("DK"), dk}},
                {{-1, "Невозможно изменить комбинацию для ввода задолженностей!"}});
}

qint64 TdmDB::Combinations_GetIdByCode(const QString& dk1, const QString& dk2, const QString& dk3) {
  return CallId(QStringLiteral("EXECUTE PROCEDURE COMBINATIONS_GETIDBYCODE(:SCH_DK1, :SCH_DK2, :SCH_DK3)"),
                {{QStringLiteral("SCH_DK1"), dk1}, {QStringLiteral("SCH_DK2"), dk2}, {QStringLiteral("SCH_DK3"), dk3}});
}

QString TdmDB::Combinations_GetCodeById(qint64 id) {
  return CallText(QStringLiteral("EXECUTE PROCEDURE COMBINATIONS_GETCODEBYID(:ID)"), {{QStringLiteral("ID"), id}});
}

QString TdmDB::Combinations_GetNameById(qint64 id) {
  return CallText(QStringLiteral("EXECUTE PROCEDURE COMBINATIONS_GETNAMEBYID(:ID)"), {{QStringLiteral("ID"), id}});
}

QString TdmDB::Recoding_GetCode(const QString& catelCode) {
  // The code comes from an imported file: bound, never pasted into the statement.
  const QString code = CallText(QStringLiteral("SELECT CATELCODE FROM REPORTS WHERE OLDCODE = :OLDCODE"),
                                {{QStringLiteral("OLDCODE"), catelCode}});
  return code.isEmpty() ? catelCode : code;
}
