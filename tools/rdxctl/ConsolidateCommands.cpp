// rdxctl consolidate: the consolidated report of a superior institution as the
// consolidation window shows it (the figures of the subtree, the computed cells
// recomputed), as JSON, and with --save stored as "save all" stores it.
// rdxctl demo scale: a large synthetic tree with stored reports to measure it on.

#include "Commands.h"
#include "consolidation/ScaleData.h"
#include "consolidation/TotalControl.h"
#include "core/ProgramPaths.h"
#include "db/DBManager.h"
#include "util/Utils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

QString TemplatesDir(const TOptions& options) {
  const QString dir = options.Value(QStringLiteral("--templates"));
  return IncludeTrailingPathDelimiter(dir.isEmpty() ? ProgramDir() + QStringLiteral("TEMPLATES/") : QDir(dir).absolutePath());
}

// The report set named by its code, or the only one there is.
qint64 FindSet(const QString& code, QString* error) {
  if (!code.isEmpty()) {
    // Its code, or when no set has that code its exact name (one set only).
    const qint64 id = dmDB->ReportSets_IdByCodeOrName(code);
    if (id <= 0) *error = dmDB->GetLastError();
    return id;
  }
  TDataRows sets;
  QList<qint64> ids;
  if (dmDB->ReportSets_GetAll(&sets))
    for (int r = 0; r < sets.Rows.size(); ++r) ids << sets.Value(r, sets.ColumnIndex(QStringLiteral("ID"))).toLongLong();
  if (ids.size() == 1) return ids[0];
  *error = ids.isEmpty() ? QStringLiteral("В базе нет наборов отчетов")
                         : QStringLiteral("В базе несколько наборов отчетов: укажите --set");
  return -1;
}

// Amounts to the kopeck, as the grid shows them.
double Kopecks(double v) { return std::nearbyint(v * 100.0) / 100.0; }

QJsonValue NumberOrText(const QString& text, TValTypeEnum type) {
  if (type == TValTypeEnum::STR) return text;
  return Kopecks(StrToFloatTolerant(text));
}

// The open report as JSON: every input and computed cell, every record.
QJsonObject ReportJson(TTotalControl& engine) {
  TReportModel& m = engine.Model();
  QJsonObject o;
  o[QStringLiteral("report")] = engine.ReportList().List()[engine.ReportIndex()].CatElCode;
  o[QStringLiteral("fin")] = engine.FinId();
  o[QStringLiteral("orgtype")] = engine.OrgType();
  QJsonArray values;
  const auto add = [&](const TField& f, const QString& code) {
    QJsonObject v;
    v[QStringLiteral("code")] = code;
    v[QStringLiteral("value")] = NumberOrText(engine.Grid().Text(f.Row, f.Col), f.ValType);
    values.append(v);
  };
  for (const TField& f : m.Fields.UserFieldList()) add(f, f.Code);
  for (const TField& f : m.Fields.AutoFieldList()) add(f, f.Code.section(QLatin1Char('='), 0, 0));
  o[QStringLiteral("values")] = values;
  QJsonArray records;
  if (m.Records) {
    for (const TFieldMR& r : m.Records->FieldMRList()) {
      if (FieldValueToInt64(r[CACHE_NUMTOTAL]) > 0 || TFieldMRList::IsEmpty(r)) continue;
      QJsonObject rec;
      for (TFieldAttribEnum a : m.Cols.SelectCols) {
        const TFieldMRDesc& d = FieldMRDescTable[size_t(a)];
        const QString column = a == FLD_FIN ? QStringLiteral("ID_FIN") : QString(d.FldName);
        if (column.isEmpty()) continue;
        const QVariant& v = r[a];
        if (!d.Sprav.isEmpty() && a != FLD_FIN) {
          const qint64 id = FieldValueToInt64(v);
          rec[column] = id > 0 ? QJsonValue(dmDB->Catalog_GetCodeById(QString(d.Sprav), id)) : QJsonValue();
        } else if (d.FldType == kKindText) {
          rec[column] = FieldValueToText(v);
        } else if (d.FldType == kKindDouble) {
          rec[column] = Kopecks(FieldValueToDouble(v));
        } else {
          rec[column] = FieldValueToInt64(v);
        }
      }
      records.append(rec);
    }
  }
  o[QStringLiteral("records")] = records;
  // The reports left out of the sums, each with the figures in which it
  // differs from the sum below it.
  QJsonArray excluded;
  for (const TExcludedReport& r : engine.ExcludedReports()) {
    QJsonObject e;
    e[QStringLiteral("institution")] = r.Header.OrgCode;
    e[QStringLiteral("report")] = o[QStringLiteral("report")];
    e[QStringLiteral("fin")] = r.Header.FinId;
    e[QStringLiteral("type")] = r.Header.OrgType;
    e[QStringLiteral("reason")] = ExclusionText(r.Reason);
    QJsonArray differences;
    for (const TFigureDifference& d : r.Differences) {
      QJsonObject j;
      if (d.Column.isEmpty()) {
        j[QStringLiteral("code")] = d.Key;
      } else {
        j[QStringLiteral("key")] = d.Key;
        j[QStringLiteral("column")] = d.Column;
      }
      j[QStringLiteral("value")] = Kopecks(d.Value);
      j[QStringLiteral("below")] = Kopecks(d.Below);
      differences.append(j);
    }
    e[QStringLiteral("differences")] = differences;
    excluded.append(e);
  }
  o[QStringLiteral("excluded")] = excluded;
  return o;
}

int Consolidate(const QStringList& args) {
  TOptionRules rules;
  rules.Valued = {QStringLiteral("--org"),     QStringLiteral("--period"), QStringLiteral("--report"),
                 QStringLiteral("--fin"),     QStringLiteral("--orgtype"), QStringLiteral("--set"),
                 QStringLiteral("--templates")};
  rules.Flags = {QStringLiteral("--save"), QStringLiteral("--replace-own")};
  TOptions options;
  if (!ParseOptions(args, rules, &options)) return 2;
  const QString orgCode = options.Value(QStringLiteral("--org")), periodText = options.Value(QStringLiteral("--period"));
  if (orgCode.isEmpty() || periodText.isEmpty()) return UsageError(QStringLiteral("Укажите --org и --period"));
  if (options.Has(QStringLiteral("--replace-own")) && !options.Has(QStringLiteral("--save")))
    return UsageError(QStringLiteral("--replace-own действует только вместе с --save"));
  const QDate period = ParsePeriodArg(periodText);
  if (!period.isValid()) return Fail(QStringLiteral("Период пишут как ГГГГ-ММ, например 2024-12"));
  bool ok = true;
  const QString finText = options.Value(QStringLiteral("--fin"));
  const qint64 finId = finText.isEmpty() ? 0 : finText.toLongLong(&ok);
  if (!ok || finId < 0) return Fail(QStringLiteral("Вид обеспечения (--fin) — номер из справочника FIN, 0 — все виды"));
  const QString typeText = options.Value(QStringLiteral("--orgtype"));
  const int orgType = typeText.isEmpty() ? 0 : typeText.toInt(&ok);
  if (!ok || orgType < 0 || orgType > 3) return Fail(QStringLiteral("Тип учреждения (--orgtype): 0, 1, 2 или 3"));

  dmDB->SetDatabaseName(options.Positional[0]);
  if (!dmDB->ConnectDB()) return Fail(dmDB->GetLastError());
  const qint64 orgId = dmDB->Organizations_GetIdByCode(orgCode);
  if (orgId <= 0) return Fail(QStringLiteral("Учреждение с кодом «%1» не найдено").arg(orgCode));
  QString error;
  const qint64 setId = FindSet(options.Value(QStringLiteral("--set")), &error);
  if (setId <= 0) return Fail(error);

  TWorkContext ctx;
  ctx.Period = period;
  ctx.OrganizationId = orgId;
  ctx.ReportSetId = setId;
  ctx.TemplatesDir = TemplatesDir(options);
  TGrid grid, shadow;
  TTotalControl engine(*dmDB, grid, shadow, ctx, orgId, period);
  if (!engine.CanConsolidate()) return Fail(engine.GetLastError());
  const QString reportCode = options.Value(QStringLiteral("--report"));
  QList<int> indexes;
  const QList<TCatalogEntity>& list = engine.ReportList().List();
  for (int i = 0; i < list.size(); ++i)
    if (reportCode.isEmpty() || list[i].CatElCode == reportCode) indexes << i;
  if (indexes.isEmpty())
    return Fail(reportCode.isEmpty() ? QStringLiteral("Нет отчетов для свода за этот период")
                                     : QStringLiteral("Отчета «%1» нет среди отчетов для свода за этот период").arg(reportCode));

  QJsonArray out;
  for (int i : indexes) {
    engine.SetReportIndex(i);
    // The financing type's sheet (a template of one sheet offers every type
    // with figures); 0: every type.
    if (!engine.SelectFinancing(finId, orgType)) return Fail(engine.GetLastError());
    out.append(ReportJson(engine));
  }
  const bool save = options.Has(QStringLiteral("--save")), replaceOwn = options.Has(QStringLiteral("--replace-own"));
  if (save) {
    // The institution's own reports are replaced only when asked for, before anything is stored.
    QList<TOwnReport> own;
    if (!engine.OwnReports(indexes, &own)) return Fail(engine.GetLastError());
    QStringList mine;
    for (const TOwnReport& r : own)
      if (!r.Accepted) mine << QStringLiteral("%1 (%2)").arg(r.Code, r.Pairs.join(QStringLiteral("; ")));
    if (!mine.isEmpty() && !replaceOwn)
      return Fail(QStringLiteral("Свод не сохранен: у учреждения есть собственные отчеты, составленные не сводом: %1.\r"
                                 "Чтобы заменить их сводом, добавьте --replace-own.")
                      .arg(mine.join(QStringLiteral(", "))));
    if (!engine.SaveReports(indexes, replaceOwn)) return Fail(engine.GetLastError());
  }
  if (!reportCode.isEmpty()) Out() << QString::fromUtf8(QJsonDocument(out[0].toObject()).toJson(QJsonDocument::Indented));
  else Out() << QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented));
  if (save && !engine.SkippedReports().isEmpty()) {
    QStringList lines;
    for (const TSkippedReport& r : engine.SkippedReports()) lines << r.Code + QStringLiteral(": ") + r.Reason;
    Out().flush();
    return Fail(QStringLiteral("Не сохранены сводные отчеты:\r") + lines.join(QLatin1Char('\r')));
  }
  return 0;
}

int DemoScale(const QStringList& args) {
  TOptionRules rules;
  rules.Valued = {QStringLiteral("--institutions"), QStringLiteral("--reports"), QStringLiteral("--noise"),
                 QStringLiteral("--period"), QStringLiteral("--templates")};
  TOptions options;
  if (!ParseOptions(args, rules, &options)) return 2;
  if (!options.Has(QStringLiteral("--institutions"))) return UsageError(QStringLiteral("Укажите --institutions"));
  TScaleOptions o;
  bool ok1 = true, ok2 = true, ok3 = true;
  o.Institutions = options.Value(QStringLiteral("--institutions")).toInt(&ok1);
  if (options.Has(QStringLiteral("--reports"))) o.Reports = options.Value(QStringLiteral("--reports")).toInt(&ok2);
  if (options.Has(QStringLiteral("--noise"))) o.Noise = options.Value(QStringLiteral("--noise")).toInt(&ok3);
  if (!ok1 || !ok2 || !ok3 || o.Institutions <= 0 || o.Reports <= 0 || o.Noise < 0)
    return UsageError(QStringLiteral("--institutions и --reports — целые числа больше 0, --noise — не меньше 0"));
  if (options.Has(QStringLiteral("--period"))) {
    o.Period = ParsePeriodArg(options.Value(QStringLiteral("--period")));
    if (!o.Period.isValid()) return Fail(QStringLiteral("Период пишут как ГГГГ-ММ, например 2024-12"));
  }
  o.TemplatesDir = TemplatesDir(options);
  dmDB->SetDatabaseName(options.Positional[0]);
  if (!dmDB->ConnectDB()) return Fail(dmDB->GetLastError());
  TScaleResult r;
  QString error;
  if (!BuildScaleData(o, &r, &error)) return Fail(QStringLiteral("Не удалось построить данные: ") + error);
  QJsonObject j;
  j[QStringLiteral("ministry")] = r.MinistryCode;
  j[QStringLiteral("set")] = QStringLiteral("SCALE");
  j[QStringLiteral("period")] = o.Period.toString(QStringLiteral("yyyy-MM"));
  j[QStringLiteral("institutions")] = r.Institutions;
  j[QStringLiteral("reports")] = r.Reports;
  j[QStringLiteral("headers")] = r.Headers;
  j[QStringLiteral("values")] = r.Values;
  j[QStringLiteral("records")] = r.Records;
  j[QStringLiteral("seconds")] = std::round(r.Seconds * 100) / 100;
  j[QStringLiteral("templates")] = o.TemplatesDir;
  Out() << QString::fromUtf8(QJsonDocument(j).toJson(QJsonDocument::Indented));
  return 0;
}

const TCommandRegistration consolidate(
    {"consolidate"},
    "DB --org CODE --period YYYY-MM [--report CODE] [--fin ID] [--orgtype N] [--set CODE] [--templates DIR] [--save "
    "[--replace-own]]",
    "свод отчетов подведомственных учреждений (JSON: объект отчета с --report, иначе массив; в excluded — не учтенные "
    "отчеты с причиной и расхождениями с суммой подведомственных); --fin и --orgtype 0 или без них — все виды и типы; "
    "с --save свод сохраняется, как «Сохранить» -> «Да» (все пары вида обеспечения и типа учреждения, по которым есть "
    "данные), заменяя прежний свод; собственные отчеты учреждения заменяются только с --replace-own, принятые — никогда",
    Consolidate);

const TCommandRegistration scale({"demo", "scale"},
                                 "DB --institutions N [--reports R] [--noise K] [--period YYYY-MM] [--templates DIR]",
                                 "в подготовленной базе (rdxctl demo create): дерево из N учреждений под министерством "
                                 "7700000000000000 с R синтетическими отчетами (шаблоны пишутся в папку шаблонов) и K "
                                 "единиц постороннего шума; JSON с количествами и секундами",
                                 DemoScale);

}  // namespace
