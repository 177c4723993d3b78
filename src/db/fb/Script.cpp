#include "db/fb/Script.h"

#include <QRegularExpression>

namespace fb {

namespace {

// isql commands that the server would not understand and that change nothing here.
bool IsClientOnlySet(const QString& upper) {
  static const QRegularExpression re(
      QStringLiteral("^SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL|ECHO|LIST|STATS|BAIL|WARNINGS|COUNT|HEADING|PLAN|TIME|BLOB(DISPLAY)?|WIDTH)\\b"));
  return re.match(upper).hasMatch();
}

bool IsDdl(const QString& upper) {
  static const QRegularExpression re(
      QStringLiteral("^(CREATE|ALTER|DROP|RECREATE|DECLARE|GRANT|REVOKE|COMMENT|SET\\s+GENERATOR|SET\\s+STATISTICS)\\b"));
  return re.match(upper).hasMatch();
}

}  // namespace

QList<TScriptStatement> SplitScript(const QString& script) {
  QList<TScriptStatement> out;
  QString terminator = QStringLiteral(";");
  QString current;
  bool blank = true;  // nothing but blanks and comments in `current` so far
  int line = 1;
  int startLine = 0;
  const qsizetype n = script.size();
  static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);

  auto finish = [&]() {
    const QString sql = current.trimmed();
    current.clear();
    blank = true;
    if (sql.isEmpty()) return;
    const QRegularExpressionMatch m = setTerm.match(sql);
    if (m.hasMatch()) {
      terminator = m.captured(1);
      return;
    }
    out.append({sql, startLine});
  };

  qsizetype i = 0;
  while (i < n) {
    const QChar c = script[i];
    if (c == QLatin1Char('\n')) ++line;
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      if (blank) startLine = line;
      blank = false;
      qsizetype j = i + 1;
      for (;;) {
        if (j >= n) throw TFbError(QStringLiteral("Незакрытая строка в скрипте (строка %1)").arg(line));
        if (script[j] == QLatin1Char('\n')) ++line;
        if (script[j] == c) {
          if (j + 1 < n && script[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      current += script.mid(i, j - i + 1);
      i = j + 1;
      continue;
    }
    if (c == QLatin1Char('-') && i + 1 < n && script[i + 1] == QLatin1Char('-')) {
      while (i < n && script[i] != QLatin1Char('\n')) ++i;
      current += QLatin1Char(' ');
      continue;
    }
    if (c == QLatin1Char('/') && i + 1 < n && script[i + 1] == QLatin1Char('*')) {
      const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
      if (end < 0) throw TFbError(QStringLiteral("Незакрытый комментарий в скрипте (строка %1)").arg(line));
      line += int(script.mid(i, end - i).count(QLatin1Char('\n')));
      current += QLatin1Char(' ');
      i = end + 2;
      continue;
    }
    if (QStringView(script).mid(i, terminator.size()).compare(terminator, Qt::CaseInsensitive) == 0) {
      finish();
      i += terminator.size();
      continue;
    }
    if (!c.isSpace() && blank) {
      startLine = line;
      blank = false;
    }
    current += c;
    ++i;
  }
  finish();  // a last statement without terminator
  return out;
}

void ExecuteScript(TConnection& connection, TTransaction& tr, const QString& script) {
  const QList<TScriptStatement> statements = SplitScript(script);
  if (!tr.Active()) tr.Start();
  for (const TScriptStatement& s : statements) {
    const QString upper = s.Sql.simplified().toUpper();
    if (upper == QLatin1String("COMMIT") || upper == QLatin1String("COMMIT WORK")) {
      tr.Commit();
      tr.Start();
      continue;
    }
    if (upper == QLatin1String("ROLLBACK") || upper == QLatin1String("ROLLBACK WORK")) {
      tr.Rollback();
      tr.Start();
      continue;
    }
    if (IsClientOnlySet(upper)) continue;
    if (upper.startsWith(QLatin1String("CREATE DATABASE")) || upper.startsWith(QLatin1String("CONNECT ")))
      throw TFbError(QStringLiteral("Скрипт не может создавать базу данных или подключаться к ней (строка %1)").arg(s.Line));
    try {
      // Scripts bind no parameters: ":name" inside procedure bodies is PSQL.
      TStatement stmt(connection, tr, s.Sql, false);
      stmt.Run(tr);
    } catch (const TFbError& e) {
      if (tr.Active()) tr.Rollback();
      const QString head = s.Sql.left(200).simplified();
      throw TFbError(QStringLiteral("%1\r\n(скрипт, строка %2: %3)").arg(e.Text()).arg(s.Line).arg(head), e.Codes(),
                     e.OsErrors());
    }
    if (IsDdl(upper)) {
      tr.Commit();
      tr.Start();
    }
  }
}

}  // namespace fb
