// rdxctl export / import: exchange files for superior bodies that automate.
// Both print JSON. The exit code is 0 when the run itself went through (a
// refused file is a handled file), 1 when it failed (database, disk), 2 for a
// usage error.

#include "Commands.h"
#include "app/AppControl.h"
#include "core/Hooks.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ExportControl.h"
#include "exchange/ImportControl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString Option(const QStringList& args, const QString& name) {
  const qsizetype i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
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

// YYYY-MM as the first day of the month; invalid otherwise.
QDate ParseMonth(const QString& text) {
  static const QRegularExpression re(QStringLiteral("\\A([0-9]{4})-([0-9]{2})\\z"));
  const QRegularExpressionMatch m = re.match(text);
  return m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), 1) : QDate();
}

// Opens the database and fills the context of the institution and month the
// arguments name; the reason in *error otherwise.
bool Prepare(const QStringList& args, TExchangeContext* context, QString* error) {
  dmDB->IBDatabaseMain.DatabaseName = fb::NormalizeDatabaseName(args.value(0));
  if (!dmDB->ConnectDB()) {
    *error = dmDB->GetLastError();
    return false;
  }
  Session->DBConnected = true;
  TAppControl control;
  control.LoadOtherSettings();
  control.LoadDefaultReportSet();
  const QString org = Option(args, QStringLiteral("--org"));
  const qint64 orgId = dmDB->Organizations_GetIdByCode(org);
  if (orgId <= 0) {
    *error = QStringLiteral("Учреждение с кодом «%1» не найдено").arg(org);
    return false;
  }
  const QDate period = ParseMonth(Option(args, QStringLiteral("--period")));
  if (!period.isValid()) {
    *error = QStringLiteral("Период пишут как ГГГГ-ММ, например 2024-12");
    return false;
  }
  *context = TExchangeContext::FromSession(*Session);
  context->Period = period;
  context->OrganizationId = orgId;
  return true;
}

int ExportCommand(const QStringList& args) {
  const QString to = Option(args, QStringLiteral("--to"));
  if (args.isEmpty() || args[0].startsWith(QLatin1String("--")) || to.isEmpty()) return Usage();
  TExchangeContext context;
  QString error;
  if (!Prepare(args, &context, &error)) return Fail(error);
  const QString set = Option(args, QStringLiteral("--set"));
  if (!set.isEmpty()) {
    context.ReportSetId = dmDB->Catalog_GetIdByCode(QStringLiteral("REPORTSETS"), set);
    if (context.ReportSetId <= 0) return Fail(QStringLiteral("Набор отчетов с кодом «%1» не найден").arg(set));
  } else if (context.ReportSetId <= 0) {
    return Fail(QStringLiteral("Набор отчетов не выбран в настройках: укажите --set КОД"));
  }
  TExportControl exp(*dmDB, context);
  exp.Zip = args.contains(QStringLiteral("--zip"));
  TStderrProgress progress;
  if (args.contains(QStringLiteral("--progress"))) UiHooks().ProgressSink = &progress;
  const bool ok = exp.ExecuteExport(to, false, context.OrganizationId, TExportControl::kFormatRdx);
  UiHooks().ProgressSink = nullptr;
  QJsonArray files;
  for (const TExportedFile& f : exp.Files()) {
    QJsonObject o;
    o[QStringLiteral("name")] = QFileInfo(f.Path).fileName();
    o[QStringLiteral("path")] = f.Path;
    o[QStringLiteral("institution")] = f.OrgCode;
    o[QStringLiteral("reports")] = f.Reports;
    o[QStringLiteral("values")] = f.Values;
    files.append(o);
  }
  QJsonObject out;
  out[QStringLiteral("files")] = files;
  out[QStringLiteral("exported")] = int(files.size());
  if (!ok) out[QStringLiteral("error")] = QString(exp.GetLastError()).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  PrintJson(out);
  return ok ? 0 : 1;
}

int ImportCommand(const QStringList& args) {
  const QString from = Option(args, QStringLiteral("--from"));
  if (args.isEmpty() || args[0].startsWith(QLatin1String("--")) || from.isEmpty()) return Usage();
  TExchangeContext context;
  QString error;
  if (!Prepare(args, &context, &error)) return Fail(error);
  TImportControl imp(*dmDB, context);
  TImportSummary summary;
  summary.DryRun = args.contains(QStringLiteral("--dry-run"));
  if (!imp.LoadFilesListFolder(from, 0, QString())) {
    summary.RunFailed = true;
    summary.Error = imp.GetLastError();
  } else {
    QStringList paths;
    for (const QString& entry : imp.FilesList) paths << TImportControl::EntryPath(entry);
    TImportOptions options;
    options.DryRun = summary.DryRun;
    TStderrProgress progress;
    if (args.contains(QStringLiteral("--progress"))) UiHooks().ProgressSink = &progress;
    summary = imp.ImportFiles(paths, options);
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
    {"export"}, QStringLiteral("DB --org CODE --period YYYY-MM --to DIR [--set CODE] [--zip] [--progress]"),
    "записать отчеты учреждения за месяц в файл обмена в папке DIR (набор отчетов из настроек, если не указан); JSON",
    ExportCommand);
const TCommandRegistration importCommand(
    {"import"}, QStringLiteral("DB --org CODE --period YYYY-MM --from DIR [--dry-run] [--progress]"),
    "загрузить файлы обмена месяца из папки DIR от имени учреждения CODE (уже загруженные пропускаются); "
    "--dry-run: только проверить; JSON-итог по каждому файлу; код 1, если не удалась сама загрузка",
    ImportCommand);

}  // namespace
