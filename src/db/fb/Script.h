#pragma once
// Runs SQL scripts as isql would: statements end with the terminator (";" until a
// SET TERM changes it), comments and string literals are respected, COMMIT ends
// the running transaction, and every DDL statement is committed at once so that
// later statements can use what it created.

#include "db/fb/Fb.h"

#include <QString>
#include <QStringList>

namespace fb {

struct TScriptStatement {
  QString Sql;   // without the terminator and comments
  int Line = 0;  // line of the script where it starts (1-based)
};

// Splits a script into statements, applying SET TERM. Throws TFbError for an
// unterminated literal or comment.
QList<TScriptStatement> SplitScript(const QString& script);

// Executes a script on the connection, in `tr` (started when needed). Throws
// TFbError whose text names the line of the failing statement; the transaction
// is rolled back then (DDL committed before stays).
void ExecuteScript(TConnection& connection, TTransaction& tr, const QString& script);

}  // namespace fb
