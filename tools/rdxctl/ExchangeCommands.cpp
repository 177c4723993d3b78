// rdxctl export / import: exchange files for superior bodies that automate,
// and the outside receivers' files (treasury, tax service, portal). Both print
// JSON. The exit code is 0 when the run itself went through (a refused file is
// a handled file), 1 when it failed or was refused (database, disk, script,
// the month's earlier treasury files without --replace), 2 for a usage error.

#include "Commands.h"
#include "app/AppControl.h"
#include "core/Hooks.h"
#include "core/ProgramPaths.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ExportControl.h"
#include "exchange/ExportScript.h"
#include "exchange/ImportControl.h"
#include "update/HTTPManager.h"
#include "util/Utils.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// What each command accepts: anything else is a usage error (exit 2) before
// the database is opened, so a mistyped option never exports or imports.
const TOptionRules kExportOptions{{QStringLiteral("--org"), QStringLiteral("--period"), QStringLiteral("--to"),
                                  QStringLiteral("--set"), QStringLiteral("--user"), QStringLiteral("--ca"),
                                  QStringLiteral("--format"), QStringLiteral("--templates"), QStringLiteral("--now"),
                                  QStringLiteral("--guid-seed")},
                                 {QStringLiteral("--zip"), QStringLiteral("--progress"), QStringLiteral("--replace")},
                                 {}};
const TOptionRules kImportOptions{{QStringLiteral("--org"), QStringLiteral("--period"), QStringLiteral("--from"),
                                  QStringLiteral("--user"), QStringLiteral("--ca")},
                                 {QStringLiteral("--own"), QStringLiteral("--dry-run"), QStringLiteral("--progress")},
                                 {}};

// Parses the arguments; false (the command returns 2) for what `rules` does not
// take (see ParseOptions) or a required option that is missing.
bool ParseCommand(const QStringList& args, const TOptionRules& rules, const QStringList& required, TOptions* options) {
  if (!ParseOptions(args, rules, options)) return false;
  for (const QString& name : required)
    if (!options->Has(name)) {
      UsageError(QStringLiteral("Не указан параметр %1").arg(name));
      return false;
    }
  return true;
}

void PrintJson(const QJsonObject& o) { Out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)); }

// "--progress": the progress of the engines as lines on stderr ("progress 37 text").
class TStderrProgress : public TProgressSink {
 public:
  void Progress(int pos, const QString& text, const QString&, bool, bool) override {
    if (pos < 0) return;
    Err() << "progress " << pos << ' ' << text << Qt::endl;
  }
  bool Stopped() override { return false; }
};

// "http://..." or "https://...": the exchange server rather than a folder.
bool IsServerUrl(const QString& resource) {
  return resource.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         resource.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Points the shared client at the server of `url` as account --user (the
// institution's code by default) with the password of RDX_PASSWORD. Nobody
// is asked anything: a refused login is a failure of the command.
bool PrepareServer(const TOptions& args, const QString& url, const QString& defaultUser, QString* error) {
  THttpSettings settings = THttpSettings::FromSession();
  settings.ServerHost = url;
  const QString user = args.Value(QStringLiteral("--user"));
  settings.User = user.isEmpty() ? defaultUser : user;
  settings.Password = qEnvironmentVariable("RDX_PASSWORD");
  if (settings.Password.isEmpty()) {
    *error = QStringLiteral("Пароль для сервера обмена не задан: передайте его в переменной окружения RDX_PASSWORD");
    return false;
  }
  const QString ca = args.Value(QStringLiteral("--ca"));
  if (!ca.isEmpty()) settings.CAFile = ca;
  THTTPManager& http = THTTPManager::Instance();
  http.SetSettings(settings);
  http.Interactive = false;
  return true;
}

// Opens the database and fills the context of the institution and month the
// arguments name; the reason in *error otherwise.
bool Prepare(const TOptions& args, TExchangeContext* context, QString* error) {
  dmDB->SetDatabaseName(TdmDB::NormalizeDatabaseName(args.Positional.value(0)));
  if (!dmDB->ConnectDB()) {
    *error = dmDB->GetLastError();
    return false;
  }
  Session->DBConnected = true;
  TAppControl control(*dmDB);
  control.LoadOtherSettings();
  control.LoadDefaultReportSet();
  control.LoadTemplatesDir();
  const QString org = args.Value(QStringLiteral("--org"));
  const qint64 orgId = dmDB->Organizations_GetIdByCode(org);
  if (orgId <= 0) {
    *error = QStringLiteral("Учреждение с кодом «%1» не найдено").arg(org);
    return false;
  }
  const QDate period = ParsePeriodArg(args.Value(QStringLiteral("--period")));
  if (!period.isValid()) {
    *error = QStringLiteral("Период пишут как ГГГГ-ММ, например 2024-12");
    return false;
  }
  *context = TExchangeContext::FromSession(*Session);
  context->Period = period;
  context->OrganizationId = orgId;
  return true;
}

// The export's format from "--format": rdx (the default), treasury, tax, portal.
bool ExportFormatOf(const QString& name, int* format) {
  if (name.isEmpty() || name == QLatin1String("rdx")) {
    *format = TExportControl::kFormatRdx;
    return true;
  }
  TScriptKind kind;
  if (!ScriptKindByName(name, &kind)) return false;
  for (int f : {int(TExportControl::kFormatFK), int(TExportControl::kFormatFNS), int(TExportControl::kFormatGMU)}) {
    TScriptKind k;
    if (TExportControl::ScriptKindOf(f, &k) && k == kind) {
      *format = f;
      return true;
    }
  }
  return false;
}

int ExportCommand(const QStringList& arguments) {
  TOptions args;
  if (!ParseCommand(arguments, kExportOptions, {QStringLiteral("--org"), QStringLiteral("--period"), QStringLiteral("--to")},
                    &args))
    return 2;
  const QString formatName = args.Value(QStringLiteral("--format"), QStringLiteral("rdx"));
  int format = TExportControl::kFormatRdx;
  if (!ExportFormatOf(formatName, &format))
    return UsageError(QStringLiteral("Неизвестный формат «%1»: rdx, treasury, tax или portal").arg(formatName));
  QDateTime now;
  if (args.Has(QStringLiteral("--now"))) {
    now = QDateTime::fromString(args.Value(QStringLiteral("--now")), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!now.isValid())
      return UsageError(QStringLiteral("Время пишут как ГГГГ-ММ-ДДTчч:мм:сс, например 2025-01-15T10:30:00"));
  }
  quint64 guidSeed = 0;
  if (args.Has(QStringLiteral("--guid-seed"))) {
    bool ok = false;
    guidSeed = args.Value(QStringLiteral("--guid-seed")).toULongLong(&ok);
    if (!ok) return UsageError(QStringLiteral("--guid-seed: нужно целое неотрицательное число"));
  }
  const QString to = args.Value(QStringLiteral("--to"));
  const bool server = IsServerUrl(to);
  const bool script = format != TExportControl::kFormatRdx;
  // The outside receivers' files go into a folder, as they are.
  if (script && server)
    return Fail(QStringLiteral("Файлы формата %1 записываются только в папку, не на сервер обмена").arg(formatName));
  if (script && args.Has(QStringLiteral("--zip")))
    return Fail(QStringLiteral("Файлы формата %1 не упаковываются в архив: --zip не применяется").arg(formatName));
  TExchangeContext context;
  QString error;
  if (!Prepare(args, &context, &error)) return Fail(error);
  const QString set = args.Value(QStringLiteral("--set"));
  if (!set.isEmpty()) {
    // Its code, or when no set has that code its exact name (one set only).
    context.ReportSetId = dmDB->ReportSets_IdByCodeOrName(set);
    if (context.ReportSetId <= 0) return Fail(dmDB->GetLastError());
  } else if (context.ReportSetId <= 0) {
    return Fail(QStringLiteral("Набор отчетов не выбран в настройках: укажите --set КОД"));
  }
  context.ReportSetName = dmDB->ReportSets_GetNameById(context.ReportSetId);
  if (args.Has(QStringLiteral("--templates")))
    context.TemplatesDir = IncludeTrailingPathDelimiter(QFileInfo(args.Value(QStringLiteral("--templates"))).absoluteFilePath());
  if (now.isValid()) context.Clock = [now] { return now; };
  if (args.Has(QStringLiteral("--guid-seed"))) context.NewGuid = TExchangeContext::SeededGuids(guidSeed);
  TExportControl exp(*dmDB, context);
  exp.Zip = args.Has(QStringLiteral("--zip"));
  QJsonObject out;
  if (script) out[QStringLiteral("format")] = formatName;
  const auto finish = [&](bool ok, const QString& failure) {
    if (!ok) {
      const QString text = QString(failure).replace(QLatin1Char('\r'), QLatin1Char('\n'));
      out[QStringLiteral("error")] = text;
      Err() << text << Qt::endl;
    }
    PrintJson(out);
    return ok ? 0 : 1;
  };
  // The month's earlier treasury files are given up with --replace only; without it nothing is written.
  if (format == TExportControl::kFormatFK) {
    const QStringList stale = exp.StaleTreasuryFiles(to);
    if (!stale.isEmpty() && !args.Has(QStringLiteral("--replace"))) {
      out[QStringLiteral("files")] = QJsonArray();
      out[QStringLiteral("exported")] = 0;
      out[QStringLiteral("deleted")] = QJsonArray();
      out[QStringLiteral("warnings")] = QJsonArray();
      out[QStringLiteral("stale")] = QJsonArray::fromStringList(stale);
      return finish(false, QStringLiteral("В папке %1 уже есть файлы формата ФК за этот период: %2. Ничего не записано; "
                                          "чтобы заменить их, укажите --replace")
                               .arg(to, stale.join(QStringLiteral(", "))));
    }
    exp.ReplaceAllowed = stale;
  }
  exp.ReplaceSameNamed = args.Has(QStringLiteral("--replace"));
  TStderrProgress progress;
  if (args.Has(QStringLiteral("--progress"))) UiHooks().ProgressSink = &progress;
  if (server && !PrepareServer(args, to, dmDB->Organizations_GetCodeById(context.OrganizationId), &error))
    return Fail(error);
  // Reports that failed the checks are exported all the same, with the warning the window would give.
  QStringList warnings = exp.CheckWarnings(context.OrganizationId);
  const bool ok = exp.ExecuteExport(to, server, context.OrganizationId, format);
  UiHooks().ProgressSink = nullptr;
  QJsonArray files;
  for (const TExportedFile& f : exp.Files()) {
    QJsonObject o;
    o[QStringLiteral("name")] = QFileInfo(f.Path).fileName();
    o[QStringLiteral("path")] = f.Path;
    o[QStringLiteral("institution")] = f.OrgCode;
    o[QStringLiteral("reports")] = f.Reports;
    o[QStringLiteral("values")] = f.Values;
    if (script) {
      o[QStringLiteral("bytes")] = f.Bytes;
      o[QStringLiteral("rows")] = f.Rows;
    }
    files.append(o);
  }
  out[QStringLiteral("files")] = files;
  out[QStringLiteral("exported")] = int(files.size());
  for (const TScriptMessage& m : exp.Warnings()) warnings << FormatScriptMessage(m);
  if (script) out[QStringLiteral("deleted")] = QJsonArray::fromStringList(exp.Deleted());
  if (script || !warnings.isEmpty()) out[QStringLiteral("warnings")] = QJsonArray::fromStringList(warnings);
  QString failure = exp.GetLastError();
  if (!exp.Conflicts().isEmpty()) failure += QStringLiteral("\rЧтобы заменить их, укажите --replace");
  return finish(ok, failure);
}

int ImportCommand(const QStringList& arguments) {
  TOptions args;
  if (!ParseCommand(arguments, kImportOptions,
                    {QStringLiteral("--org"), QStringLiteral("--period"), QStringLiteral("--from")}, &args))
    return 2;
  const QString from = args.Value(QStringLiteral("--from"));
  TExchangeContext context;
  QString error;
  if (!Prepare(args, &context, &error)) return Fail(error);
  const bool server = IsServerUrl(from);
  const QString ownCode = dmDB->Organizations_GetCodeById(context.OrganizationId);
  if (server && !PrepareServer(args, from, ownCode, &error)) return Fail(error);
  // The own-reports mode: the institution's own files, of every month, from
  // where its superior body collects them.
  const bool own = args.Has(QStringLiteral("--own"));
  if (own) {
    const QString higher = TUtils::MakeOrganizationHigherCode(ownCode);
    context.OrganizationId = dmDB->Organizations_GetIdByCode(higher);
    if (context.OrganizationId <= 0)
      return Fail(QStringLiteral("Вышестоящее учреждение с кодом «%1» не найдено").arg(higher));
  }
  const QString listCode = own ? ownCode : QString();
  TImportControl imp(*dmDB, context);
  TImportSummary summary;
  summary.DryRun = args.Has(QStringLiteral("--dry-run"));
  // The server is asked as the importing body after a login, so that a wrong
  // password is told as such and not as an empty folder.
  const bool listed = server ? (THTTPManager::Instance().Auth() && imp.LoadFilesList(listCode))
                             : imp.LoadFilesListFolder(from, 0, listCode);
  if (!listed) {
    summary.RunFailed = true;
    summary.Error = imp.GetLastError().isEmpty() ? THTTPManager::Instance().GetLastError() : imp.GetLastError();
    if (summary.Error.isEmpty()) summary.Error = QStringLiteral("Ошибка подключения к серверу обмена");
  } else {
    TImportOptions options;
    options.DryRun = summary.DryRun;
    TStderrProgress progress;
    if (args.Has(QStringLiteral("--progress"))) UiHooks().ProgressSink = &progress;
    if (server) {
      summary = imp.ImportServerFiles(imp.FilesList, options);
    } else {
      QStringList paths;
      for (const QString& entry : imp.FilesList) paths << TImportControl::EntryPath(entry);
      summary = imp.ImportFiles(paths, options);
    }
    UiHooks().ProgressSink = nullptr;
  }
  const auto text = [](QString s) { return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')); };
  QJsonArray files;
  for (const TImportFileResult& f : summary.Files) {
    QJsonObject o;
    o[QStringLiteral("name")] = f.Name;
    o[QStringLiteral("status")] = ImportStatusName(f.Status);
    o[QStringLiteral("reason")] = text(f.Reason);
    o[QStringLiteral("reports")] = f.Reports;
    o[QStringLiteral("values")] = f.Values;
    if (f.Accepted) o[QStringLiteral("accepted")] = true;
    if (!f.Warnings.isEmpty()) o[QStringLiteral("warnings")] = QJsonArray::fromStringList(f.Warnings);
    files.append(o);
  }
  QJsonObject out;
  out[QStringLiteral("files")] = files;
  out[QStringLiteral("imported")] = summary.Count(TImportStatus::Imported) + summary.Count(TImportStatus::Replaced);
  out[QStringLiteral("skipped")] = summary.Count(TImportStatus::Skipped);
  out[QStringLiteral("refused")] = summary.Count(TImportStatus::Refused);
  out[QStringLiteral("dry_run")] = summary.DryRun;
  if (summary.RunFailed) out[QStringLiteral("error")] = text(summary.Error);
  PrintJson(out);
  return summary.RunFailed ? 1 : 0;
}

const TCommandRegistration exportCommand(
    {"export"},
    QStringLiteral("DB --org CODE --period YYYY-MM --to DIR|URL [--format rdx|treasury|tax|portal] [--set CODE] "
                   "[--templates DIR] [--replace] [--now YYYY-MM-DDThh:mm:ss] [--guid-seed N] [--zip] [--user CODE] "
                   "[--ca FILE] [--progress]"),
    "записать отчеты учреждения за месяц в файл обмена в папке DIR (набор отчетов из настроек, если не указан) "
    "или отправить архивом на сервер обмена URL (вход под --user, по умолчанию код учреждения; пароль в "
    "RDX_PASSWORD; --ca: сертификат центра сертификации сервера); --format treasury|tax|portal: файлы для "
    "казначейства, налоговой службы или сайта ГМУ по файлам настроек из --templates (только в папку, без --zip); "
    "прежние файлы казначейства за месяц в папке и файлы с именами новых заменяются только с --replace; --now и "
    "--guid-seed фиксируют "
    "время и идентификаторы файлов; JSON",
    ExportCommand);
const TCommandRegistration importCommand(
    {"import"},
    QStringLiteral("DB --org CODE --period YYYY-MM --from DIR|URL [--own] [--user CODE] [--ca FILE] [--dry-run] [--progress]"),
    "загрузить файлы обмена месяца из папки DIR или с сервера обмена URL (пароль в RDX_PASSWORD) от имени "
    "учреждения CODE (уже загруженные пропускаются); --own: собственные отчеты учреждения за все месяцы оттуда, "
    "где их собирает вышестоящее учреждение; "
    "--dry-run: только проверить; JSON-итог по каждому файлу; код 1, если не удалась сама загрузка",
    ImportCommand);

}  // namespace
