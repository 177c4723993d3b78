// rdxctl script check: reads an export-settings script as its interpreter
// would and lists every error and warning with its line, without a database.

#include "Commands.h"
#include "exchange/ExportScript.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonArray Messages(const QList<TScriptMessage>& list) {
  QJsonArray out;
  for (const TScriptMessage& m : list) {
    QJsonObject o;
    o[QStringLiteral("line")] = m.Line;
    o[QStringLiteral("text")] = m.Text;
    out.append(o);
  }
  return out;
}

int ScriptCheck(const QStringList& arguments) {
  TOptions args;
  if (!ParseOptions(arguments, {{QStringLiteral("--kind"), QStringLiteral("--templates")}, {}, {}, 1, 1}, &args))
    return 2;
  if (!args.Has(QStringLiteral("--kind"))) return UsageError(QStringLiteral("Не указан параметр --kind"));
  TScriptKind kind;
  if (!ScriptKindByName(args.Value(QStringLiteral("--kind")), &kind))
    return UsageError(QStringLiteral("Вид файла настроек (--kind): treasury, tax, portal или treasury-import"));
  const QString templates = args.Value(QStringLiteral("--templates"));
  if (args.Has(QStringLiteral("--templates")) && !QFileInfo(templates).isDir())
    return UsageError(QStringLiteral("Папка шаблонов «%1» не найдена").arg(templates));

  const TExportScript script = ReadExportScript(args.Positional[0], kind, templates);
  QJsonObject out;
  out[QStringLiteral("file")] = script.File;
  out[QStringLiteral("kind")] = ScriptKindName(kind);
  out[QStringLiteral("blocks")] = int(script.Blocks.size());
  out[QStringLiteral("errors")] = Messages(script.Errors);
  out[QStringLiteral("warnings")] = Messages(script.Warnings);
  if (!script.Ok()) {
    const QString first = FormatScriptMessage(script.Errors.first());
    out[QStringLiteral("error")] = first;
    Err() << first << Qt::endl;
  }
  Out() << QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented));
  return script.Ok() ? 0 : 1;
}

const TCommandRegistration scriptCheck(
    {"script", "check"}, QStringLiteral("FILE --kind treasury|tax|portal|treasury-import [--templates DIR]"),
    "проверить файл настроек экспорта (или импорта формата ФК) без базы данных: JSON со всеми ошибками и "
    "предупреждениями по строкам; --templates: имена «#TEMPLATE» должны быть файлами этой папки; код 1 при ошибках",
    ScriptCheck);

}  // namespace
