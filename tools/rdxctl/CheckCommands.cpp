// rdxctl check run: the check run of an institution's stored reports for a
// period, as the data entry window's "Контроль" makes it, with every check's
// result as JSON.

#include "Commands.h"
#include "checks/CheckControl.h"
#include "db/DBManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The report set named by its code, or the only one with checks for the period.
qint64 FindReportSet(const QString& code, const QDate& period, QString* error) {
  if (!code.isEmpty()) {
    // Its code, or when no set has that code its exact name (one set only).
    const qint64 id = dmDB->ReportSets_IdByCodeOrName(code);
    if (id <= 0) *error = dmDB->GetLastError();
    return id;
  }
  TDataRows sets;
  QList<QPair<qint64, QString>> all;
  if (dmDB->ReportSets_GetAll(&sets))
    for (int r = 0; r < sets.Rows.size(); ++r)
      all.append({sets.Value(r, sets.ColumnIndex(QStringLiteral("ID"))).toLongLong(),
                  TIBDataSet::DisplayText(sets.Value(r, sets.ColumnIndex(QStringLiteral("CATELNAME"))))});
  // The list of sets has no codes: each is named by its code and name.
  for (auto& s : all)
    s.second = QStringLiteral("%1 «%2»").arg(dmDB->Catalog_GetCodeById(QStringLiteral("REPORTSETS"), s.first), s.second);
  QList<QPair<qint64, QString>> withChecks;
  for (const auto& s : all)
    if (dmDB->CheckSets_GetIdByReportSetAndPeriod(s.first, period) > 0) withChecks.append(s);
  if (withChecks.size() == 1) return withChecks[0].first;
  if (withChecks.isEmpty()) {
    *error = QStringLiteral("Ни для одного набора отчетов нет контрольных соотношений за период %1")
                 .arg(period.toString(QStringLiteral("MM.yyyy")));
  } else {
    QStringList codes;
    for (const auto& s : withChecks) codes << s.second;
    *error = QStringLiteral("Контрольные соотношения есть у нескольких наборов отчетов (%1): укажите --set")
                 .arg(codes.join(QStringLiteral(", ")));
  }
  return -1;
}

double Amount(double v) { return RoundToKopecks(v); }

int CheckRun(const QStringList& args) {
  TOptionRules rules;
  rules.Valued = {QStringLiteral("--org"), QStringLiteral("--period"), QStringLiteral("--set"), QStringLiteral("--orgtype"),
                 QStringLiteral("--templates")};
  rules.Flags = {QStringLiteral("--year-start"), QStringLiteral("--year-end")};
  TOptions opt;
  if (!ParseOptions(args, rules, &opt)) return 2;
  const QString org = opt.Value(QStringLiteral("--org")), periodText = opt.Value(QStringLiteral("--period"));
  if (org.isEmpty()) return UsageError(QStringLiteral("Не указано учреждение (--org)"));
  if (periodText.isEmpty()) return UsageError(QStringLiteral("Не указан период (--period)"));
  const QDate period = ParsePeriodArg(periodText);
  if (!period.isValid()) return Fail(QStringLiteral("Период пишут как ГГГГ-ММ, например 2024-12"));
  int orgType = 0;
  const QString orgTypeText = opt.Value(QStringLiteral("--orgtype"));
  if (!orgTypeText.isEmpty()) {
    bool ok = false;
    orgType = orgTypeText.toInt(&ok);
    if (!ok || orgType < 1 || orgType > 3) return Fail(QStringLiteral("Тип учреждения: 1, 2 или 3"));
  }

  dmDB->SetDatabaseName(opt.Positional[0]);
  if (!dmDB->ConnectDB()) return Fail(dmDB->GetLastError());
  const qint64 orgId = dmDB->Organizations_GetIdByCode(org);
  if (orgId <= 0) return Fail(QStringLiteral("Учреждение с кодом «%1» не найдено").arg(org));
  QString error;
  const qint64 setId = FindReportSet(opt.Value(QStringLiteral("--set")), period, &error);
  if (setId <= 0) return Fail(error);

  TCheckControl engine(*dmDB, setId, period, orgId);
  // Field codes no stored report has are looked for in the templates (the program's by default).
  if (opt.Has(QStringLiteral("--templates"))) engine.SetTemplatesDir(opt.Value(QStringLiteral("--templates")));
  TCheckOptions options;
  // As the parameters window preselects: the first institution type with stored reports.
  options.OrgType = orgType > 0 ? orgType : engine.OrgTypesPresent().left(1).toInt();
  options.YearStart = opt.Has(QStringLiteral("--year-start"));
  options.YearEnd = opt.Has(QStringLiteral("--year-end"));
  if (!engine.CheckReportSet(options)) return Fail(engine.GetLastError());

  QJsonArray checks;
  for (const TCheckField& f : engine.Results()) {
    QJsonObject c;
    c[QStringLiteral("id")] = f.Id;
    c[QStringLiteral("text_l")] = f.Text_L;
    c[QStringLiteral("text_r")] = f.Text_R;
    c[QStringLiteral("cond")] = f.Cond;
    c[QStringLiteral("left")] = Amount(f.Res_L);
    c[QStringLiteral("right")] = Amount(f.Res_R);
    c[QStringLiteral("difference")] = f.Difference();
    c[QStringLiteral("result")] = CheckStateName(f.State);
    c[QStringLiteral("reason")] = f.Reason;
    checks.append(c);
  }
  const TCheckCounts counts = engine.ResultCounts();
  QJsonObject o;
  o[QStringLiteral("set")] = dmDB->Catalog_GetCodeById(QStringLiteral("REPORTSETS"), setId);
  o[QStringLiteral("period")] = period.toString(QStringLiteral("yyyy-MM"));
  o[QStringLiteral("org_type")] = options.OrgType;
  o[QStringLiteral("checks")] = checks;
  o[QStringLiteral("errors")] = counts.Errors;
  o[QStringLiteral("warnings")] = counts.Warnings;
  // A run over reports that are not stored checks nothing: the summary says so.
  o[QStringLiteral("checked")] = counts.Checked;
  o[QStringLiteral("skipped_no_report")] = counts.SkippedNoReport;
  o[QStringLiteral("summary")] = CheckSummaryText(counts).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  Out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
  return 0;
}

const TCommandRegistration run({"check", "run"},
                               "DB --org CODE --period YYYY-MM [--set CODE] [--orgtype N] [--year-start] [--year-end] "
                               "[--templates DIR]",
                               "контроль соотношений отчетов учреждения за период; результат каждой проверки (JSON; "
                               "checked — выполненные проверки, skipped_no_report — пропущенные: отчета нет); код 0, когда "
                               "контроль выполнен, что бы он ни нашел",
                               CheckRun);

}  // namespace
