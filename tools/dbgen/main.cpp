// dbgen: assembles the database scripts of the program folder's UPDATE/ from db/.
//
//   dbgen SOURCE_DIR OUTPUT_DIR
//
// Every file of SOURCE_DIR is copied, and the generated parts are appended:
// - each catalog of catalogs.tsv gets its table (DBO_Tables.SQL), generator
//   (DBO_Generators.SQL), insert trigger (DBO_Triggers.SQL) and procedure family
//   (DBO_Procedures.SQL) from the templates in templates/;
// - every other table of DBO_Tables.SQL whose first column is ID gets a
//   generator GEN_<TABLE>_ID and the same insert trigger;
// - users.tsv becomes TBL_USERS.SQL: the users table's insert statements,
//   scrambled on one line. It fills the users table of a new database and is the
//   reference the program checks that table against until the database keeps an
//   image of its own (TdmDB::Check_UsersMD5).

#include "util/Passwords.h"
#include "core/Session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

namespace {

[[noreturn]] void Die(const QString& text) {
  std::fprintf(stderr, "dbgen: %s\n", qUtf8Printable(text));
  std::exit(1);
}

QString ReadText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) Die(QStringLiteral("cannot read ") + path);
  return QString::fromUtf8(f.readAll());
}

void WriteText(const QString& path, const QString& text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) Die(QStringLiteral("cannot write ") + path);
  f.write(text.toUtf8());
}

QString Expand(QString text, const QMap<QString, QString>& values) {
  for (auto it = values.begin(); it != values.end(); ++it) text.replace(QLatin1Char('@') + it.key() + QLatin1Char('@'), it.value());
  static const QRegularExpression left(QStringLiteral("@[A-Z_]+@"));
  const QRegularExpressionMatch m = left.match(text);
  if (m.hasMatch()) Die(QStringLiteral("unknown placeholder ") + m.captured(0));
  return text;
}

struct TCatalog {
  QString name, key, args, extra;
};

QList<TCatalog> ReadCatalogs(const QString& path) {
  QList<TCatalog> list;
  for (const QString& raw : ReadText(path).split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")));
    if (parts.size() < 4) Die(QStringLiteral("bad catalog line: ") + line);
    TCatalog c{parts[0], parts[1], parts[2], parts.mid(3).join(QLatin1Char(' '))};
    if (c.key != QLatin1String("CODE") && c.key != QLatin1String("NAME")) Die(QStringLiteral("bad key: ") + line);
    list.append(c);
  }
  return list;
}

QString UsersScript(const QString& path) {
  QString out;
  for (const QString& raw : ReadText(path).split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList f = line.split(QLatin1Char('\t'));
    if (f.size() != 4) Die(QStringLiteral("bad users line (id, name, password, mode separated by tabs): ") + line);
    out += QStringLiteral("INSERT INTO USERS (ID, USERNAME, USERPASSWORD, MODE) VALUES ('%1', '%2', '%3', '%4');\r\n")
               .arg(f[0], f[1], UserPasswordForm(f[1], f[2]), f[3]);
  }
  return out;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 3) Die(QStringLiteral("usage: dbgen SOURCE_DIR OUTPUT_DIR"));
  const QDir src(args[1]);
  const QDir out(args[2]);
  QDir().mkpath(out.path());

  for (const QString& name : src.entryList(QDir::Files)) {
    if (name == QLatin1String("CMakeLists.txt") || name.endsWith(QLatin1String(".tsv"))) continue;
    WriteText(out.filePath(name), ReadText(src.filePath(name)));
  }

  const QList<TCatalog> catalogs = ReadCatalogs(src.filePath(QStringLiteral("catalogs.tsv")));
  const QString tableTpl = ReadText(src.filePath(QStringLiteral("templates/catalog_table.sql")));
  const QString procTpl = ReadText(src.filePath(QStringLiteral("templates/catalog_procedures.sql")));
  const QString idTpl = ReadText(src.filePath(QStringLiteral("templates/table_id.sql")));

  QString tables, generators, triggers, procedures;
  QStringList idTables;
  // Hand-written tables whose first column is ID get an id generator too.
  static const QRegularExpression createTable(
      QStringLiteral("CREATE\\s+(?:GLOBAL\\s+TEMPORARY\\s+)?TABLE\\s+(\\w+)\\s*\\(\\s*ID\\s"),
                                              QRegularExpression::CaseInsensitiveOption);
  auto it = createTable.globalMatch(ReadText(src.filePath(QStringLiteral("DBO_Tables.SQL"))));
  while (it.hasNext()) idTables << it.next().captured(1).toUpper();

  for (const TCatalog& c : catalogs) {
    QString addArgs, insertCols, insertValues, updateSet;
    const struct {
      QChar flag;
      const char* arg;
      const char* col;
    } optional[] = {{QLatin1Char('S'), "CATELNAMESHORT VARCHAR(255)", "CATELNAMESHORT"},
                    {QLatin1Char('T'), "CATELTYPE INTEGER", "CATELTYPE"},
                    {QLatin1Char('U'), "CATELSUBTYPE INTEGER", "CATELSUBTYPE"}};
    for (const auto& o : optional) {
      if (!c.args.contains(o.flag)) continue;
      addArgs += QStringLiteral(", ") + QLatin1String(o.arg);
      insertCols += QStringLiteral(", ") + QLatin1String(o.col);
      insertValues += QStringLiteral(", :") + QLatin1String(o.col);
      updateSet += QStringLiteral(", %1 = :%1").arg(QLatin1String(o.col));
    }
    const bool byName = c.key == QLatin1String("NAME");
    const QMap<QString, QString> v = {
        {QStringLiteral("NAME"), c.name},
        {QStringLiteral("EXTRA_COLUMNS"), c.extra == QLatin1String("-") ? QString() : QStringLiteral(",\n  ") + c.extra},
        {QStringLiteral("KEY_MATCH"), byName ? QStringLiteral("C.CATELNAME = :CATELNAME") : QStringLiteral("C.CATELCODE = :CATELCODE")},
        {QStringLiteral("KEY_TEXT"), byName ? QStringLiteral("same name and year") : QStringLiteral("same code and year")},
        {QStringLiteral("ADD_ARGS"), addArgs},
        {QStringLiteral("INSERT_COLS"), insertCols},
        {QStringLiteral("INSERT_VALUES"), insertValues},
        {QStringLiteral("UPDATE_SET"), updateSet},
    };
    tables += QLatin1Char('\n') + Expand(tableTpl, v);
    procedures += QLatin1Char('\n') + Expand(procTpl, v);
    idTables << c.name;
  }
  for (const QString& t : idTables) {
    generators += QStringLiteral("CREATE SEQUENCE GEN_%1_ID;\n").arg(t);
    triggers += QLatin1Char('\n') + Expand(idTpl, {{QStringLiteral("NAME"), t}});
  }

  const auto append = [&](const char* file, const QString& text, bool psql) {
    const QString path = out.filePath(QLatin1String(file));
    QString body = ReadText(path);
    body += QStringLiteral("\n/* ---- generated by dbgen ---- */\n");
    body += psql ? QStringLiteral("SET TERM ^ ;\n") + text + QStringLiteral("\nSET TERM ; ^\n") : text;
    WriteText(path, body);
  };
  append("DBO_Tables.SQL", tables, false);
  append("DBO_Generators.SQL", generators, false);
  append("DBO_Procedures.SQL", procedures, true);
  append("DBO_Triggers.SQL", triggers, true);

  const QString users = UsersScript(src.filePath(QStringLiteral("users.tsv")));
  WriteText(out.filePath(QStringLiteral("TBL_USERS.SQL")), ScramblePassword(users, FixedScrambleKey()) + QStringLiteral("\r\n"));
  return 0;
}
