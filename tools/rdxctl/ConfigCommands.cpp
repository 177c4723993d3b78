// rdxctl reportset list|include|exclude: the reports a set is made of.
// rdxctl version list|add|mod|rem: the versions of a report form and their dates.
// A set is named by its code or, when no set has that code, by its exact name;
// a report by its code. Where the window would ask (a change of a version that
// leaves stored reports without a template), the command refuses and says how
// many unless it is given --force (a change) or --cascade (a deletion).

#include "Commands.h"
#include "db/DBManager.h"
#include "util/Utils.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void PrintJson(const QJsonObject& o) { Out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)); }

// The message on stderr and in the JSON; exit 1.
int Refuse(const QString& text) {
  PrintJson({{QStringLiteral("error"), QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n'))}});
  return Fail(text);
}

bool Connect(const QString& database) {
  dmDB->SetDatabaseName(database);
  return dmDB->ConnectDB();
}

qint64 ReportId(const QString& code, QString* error) {
  TDataRows rows;
  if (!dmDB->ReportConfig_GetReports(&rows)) {
    *error = dmDB->GetLastError();
    return -1;
  }
  for (int r = 0; r < rows.Rows.size(); ++r)
    if (rows.Value(r, 1).toString() == code) return rows.Value(r, 0).toLongLong();
  *error = QStringLiteral("Отчет с кодом «%1» не найден").arg(code);
  return -1;
}

QJsonArray ReportsJson(const TDataRows& rows) {
  QJsonArray out;
  const int id = rows.ColumnIndex(QStringLiteral("ID")), code = rows.ColumnIndex(QStringLiteral("CATELCODE")),
            name = rows.ColumnIndex(QStringLiteral("CATELNAME"));
  for (int r = 0; r < rows.Rows.size(); ++r)
    out.append(QJsonObject{{QStringLiteral("id"), rows.Value(r, id).toLongLong()},
                           {QStringLiteral("code"), rows.Value(r, code).toString()},
                           {QStringLiteral("name"), rows.Value(r, name).toString()}});
  return out;
}

int ReportSetList(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 1, 2}, &o)) return 2;
  if (!Connect(o.Positional[0])) return Refuse(dmDB->GetLastError());
  qint64 only = -1;
  if (o.Positional.size() > 1) {
    only = dmDB->ReportSets_IdByCodeOrName(o.Positional[1]);
    if (only < 0) return Refuse(dmDB->GetLastError());
  }
  TDataRows sets;
  if (!dmDB->Catalog_GetAll(QStringLiteral("REPORTSETS"), QStringLiteral("ID"), QStringLiteral("1=1"), &sets))
    return Refuse(dmDB->GetLastError());
  QJsonArray out;
  for (int r = 0; r < sets.Rows.size(); ++r) {
    const qint64 id = sets.Value(r, sets.ColumnIndex(QStringLiteral("ID"))).toLongLong();
    if (only >= 0 && id != only) continue;
    TDataRows reports;
    if (!dmDB->Reports_GetFromSet(id, 0, false, &reports)) return Refuse(dmDB->GetLastError());
    out.append(QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("code"), sets.Value(r, sets.ColumnIndex(QStringLiteral("CATELCODE"))).toString()},
                           {QStringLiteral("name"), sets.Value(r, sets.ColumnIndex(QStringLiteral("CATELNAME"))).toString()},
                           {QStringLiteral("reports"), ReportsJson(reports)}});
  }
  PrintJson({{QStringLiteral("sets"), out}});
  return 0;
}

int ReportSetMembership(const QStringList& args, bool include) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 3, 3}, &o)) return 2;
  if (!Connect(o.Positional[0])) return Refuse(dmDB->GetLastError());
  const qint64 setId = dmDB->ReportSets_IdByCodeOrName(o.Positional[1]);
  if (setId < 0) return Refuse(dmDB->GetLastError());
  QString error;
  const qint64 reportId = ReportId(o.Positional[2], &error);
  if (reportId < 0) return Refuse(error);
  const int res = include ? dmDB->Reports_Include(reportId, setId) : dmDB->Reports_Exclude(reportId, setId);
  if (res < 0) return Refuse(dmDB->GetLastError());
  PrintJson({{QStringLiteral("set"), setId}, {QStringLiteral("report"), reportId},
             {include ? QStringLiteral("included") : QStringLiteral("excluded"), true}});
  return 0;
}

// A date option: YYYY-MM-DD or DD.MM.YYYY; invalid for anything else.
QDate ParseDay(const QString& text) {
  QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
  if (!d.isValid()) d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
  return d;
}

struct TVersion {
  qint64 Id = -1;
  QDate From, To;
  QString Ver;
};

bool Versions(qint64 reportId, QList<TVersion>* out) {
  TDataRows rows;
  if (!dmDB->Reports_GetVersionsByReportId(reportId, &rows)) return false;
  for (int r = 0; r < rows.Rows.size(); ++r)
    out->append({rows.Value(r, rows.ColumnIndex(QStringLiteral("ID"))).toLongLong(),
                 rows.Value(r, rows.ColumnIndex(QStringLiteral("DATE_FROM"))).toDate(),
                 rows.Value(r, rows.ColumnIndex(QStringLiteral("DATE_TO"))).toDate(),
                 rows.Value(r, rows.ColumnIndex(QStringLiteral("VER"))).toString()});
  std::sort(out->begin(), out->end(), [](const TVersion& a, const TVersion& b) { return a.From < b.From; });
  return true;
}

// The report's version VER; -1 in Id with *error when it has none or several.
TVersion FindVersion(qint64 reportId, const QString& ver, QString* error) {
  QList<TVersion> all;
  if (!Versions(reportId, &all)) {
    *error = dmDB->GetLastError();
    return {};
  }
  QList<TVersion> found;
  for (const TVersion& v : all)
    if (v.Ver == ver) found.append(v);
  if (found.size() == 1) return found[0];
  *error = found.isEmpty() ? QStringLiteral("У отчета нет версии «%1»").arg(ver)
                           : QStringLiteral("У отчета несколько версий «%1»: измените их в окне «Конфигурация отчетов»").arg(ver);
  return {};
}

QString Day(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

int VersionList(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 2, 2}, &o)) return 2;
  if (!Connect(o.Positional[0])) return Refuse(dmDB->GetLastError());
  QString error;
  const qint64 reportId = ReportId(o.Positional[1], &error);
  if (reportId < 0) return Refuse(error);
  QList<TVersion> all;
  if (!Versions(reportId, &all)) return Refuse(dmDB->GetLastError());
  QJsonArray out;
  for (const TVersion& v : all)
    out.append(QJsonObject{{QStringLiteral("id"), v.Id},
                           {QStringLiteral("ver"), v.Ver},
                           {QStringLiteral("from"), Day(v.From)},
                           {QStringLiteral("to"), Day(v.To)}});
  PrintJson({{QStringLiteral("report"), o.Positional[1]}, {QStringLiteral("versions"), out}});
  return 0;
}

// --from and --to of a command: false (usage error printed) for an unreadable date.
bool DatesOf(const TOptions& o, QDate* from, QDate* to) {
  for (const auto& [name, date] : {std::pair{QStringLiteral("--from"), from}, std::pair{QStringLiteral("--to"), to}}) {
    if (!o.Has(name)) continue;
    *date = ParseDay(o.Value(name));
    if (!date->isValid()) {
      UsageError(QStringLiteral("Дату %1 пишут как ГГГГ-ММ-ДД, например 2025-01-01").arg(name));
      return false;
    }
  }
  return true;
}

int VersionAdd(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{QStringLiteral("--from"), QStringLiteral("--to")}, {}, {}, 3, 3}, &o)) return 2;
  if (!o.Has(QStringLiteral("--from")) || !o.Has(QStringLiteral("--to")))
    return UsageError(QStringLiteral("Укажите даты версии: --from и --to"));
  QDate from, to;
  if (!DatesOf(o, &from, &to)) return 2;
  const QString ver = o.Positional[2];
  const QString refused = TdmDB::ReportConfig_CheckVersion(from, to, ver);
  if (!refused.isEmpty()) return Refuse(refused);
  if (!Connect(o.Positional[0])) return Refuse(dmDB->GetLastError());
  QString error;
  const qint64 reportId = ReportId(o.Positional[1], &error);
  if (reportId < 0) return Refuse(error);
  const qint64 id = dmDB->ReportVersions_Add(reportId, from, to, ver);
  if (id < 0) return Refuse(dmDB->GetLastError());
  PrintJson({{QStringLiteral("id"), id}});
  return 0;
}

int VersionMod(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{QStringLiteral("--from"), QStringLiteral("--to"), QStringLiteral("--ver")}, {QStringLiteral("--force")}, {}, 3, 3},
                    &o))
    return 2;
  QDate from, to;
  if (!DatesOf(o, &from, &to)) return 2;
  if (!Connect(o.Positional[0])) return Refuse(dmDB->GetLastError());
  QString error;
  const qint64 reportId = ReportId(o.Positional[1], &error);
  if (reportId < 0) return Refuse(error);
  const TVersion v = FindVersion(reportId, o.Positional[2], &error);
  if (v.Id < 0) return Refuse(error);
  if (!from.isValid()) from = v.From;
  if (!to.isValid()) to = v.To;
  const QString ver = o.Has(QStringLiteral("--ver")) ? o.Value(QStringLiteral("--ver")) : v.Ver;
  const QString refused = TdmDB::ReportConfig_CheckVersion(from, to, ver);
  if (!refused.isEmpty()) return Refuse(refused);
  const qint64 uncovered = dmDB->ReportVersions_CountUncovered(v.Id, from, to);
  if (uncovered < 0) return Refuse(dmDB->GetLastError());
  if (uncovered > 0 && !o.Has(QStringLiteral("--force")))
    return Refuse(QStringLiteral("После изменения дат версии «%1» %2 за периоды вне новых дат останутся без шаблона; "
                                 "чтобы изменить все же, добавьте --force")
                      .arg(v.Ver, TUtils::CountText(uncovered, QStringLiteral("сохраненный отчет"),
                                                    QStringLiteral("сохраненных отчета"), QStringLiteral("сохраненных отчетов"))));
  if (dmDB->ReportVersions_Mod(v.Id, from, to, ver) < 0) return Refuse(dmDB->GetLastError());
  PrintJson({{QStringLiteral("id"), v.Id}, {QStringLiteral("ver"), ver}, {QStringLiteral("from"), Day(from)}, {QStringLiteral("to"), Day(to)}});
  return 0;
}

int VersionRem(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {QStringLiteral("--cascade")}, {}, 3, 3}, &o)) return 2;
  if (!Connect(o.Positional[0])) return Refuse(dmDB->GetLastError());
  QString error;
  const qint64 reportId = ReportId(o.Positional[1], &error);
  if (reportId < 0) return Refuse(error);
  const TVersion v = FindVersion(reportId, o.Positional[2], &error);
  if (v.Id < 0) return Refuse(error);
  const qint64 uncovered = dmDB->ReportVersions_CountUncovered(v.Id, QDate(), QDate());
  if (uncovered < 0) return Refuse(dmDB->GetLastError());
  if (uncovered > 0 && !o.Has(QStringLiteral("--cascade")))
    return Refuse(QStringLiteral("Без версии «%1» %2 за ее периоды останутся без шаблона; чтобы удалить все же, добавьте --cascade")
                      .arg(v.Ver, TUtils::CountText(uncovered, QStringLiteral("сохраненный отчет"),
                                                    QStringLiteral("сохраненных отчета"), QStringLiteral("сохраненных отчетов"))));
  if (dmDB->ReportVersions_Rem(v.Id) < 0) return Refuse(dmDB->GetLastError());
  PrintJson({{QStringLiteral("id"), v.Id}, {QStringLiteral("removed"), true}});
  return 0;
}

TCommandRegistration regSetList({QStringLiteral("reportset"), QStringLiteral("list")}, QStringLiteral("DB [SET]"),
                                QStringLiteral("наборы отчетов и их состав (JSON)"), ReportSetList);
TCommandRegistration regSetInclude({QStringLiteral("reportset"), QStringLiteral("include")}, QStringLiteral("DB SET REPORT"),
                                   QStringLiteral("включить отчет в набор"),
                                   [](const QStringList& a) { return ReportSetMembership(a, true); });
TCommandRegistration regSetExclude({QStringLiteral("reportset"), QStringLiteral("exclude")}, QStringLiteral("DB SET REPORT"),
                                   QStringLiteral("исключить отчет из набора"),
                                   [](const QStringList& a) { return ReportSetMembership(a, false); });
TCommandRegistration regVerList({QStringLiteral("version"), QStringLiteral("list")}, QStringLiteral("DB REPORT"),
                                QStringLiteral("версии отчета (JSON)"), VersionList);
TCommandRegistration regVerAdd({QStringLiteral("version"), QStringLiteral("add")},
                               QStringLiteral("DB REPORT VER --from YYYY-MM-DD --to YYYY-MM-DD"),
                               QStringLiteral("добавить версию отчета"), VersionAdd);
TCommandRegistration regVerMod({QStringLiteral("version"), QStringLiteral("mod")},
                               QStringLiteral("DB REPORT VER [--ver NEW] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--force]"),
                               QStringLiteral("изменить версию отчета"), VersionMod);
TCommandRegistration regVerRem({QStringLiteral("version"), QStringLiteral("rem")}, QStringLiteral("DB REPORT VER [--cascade]"),
                               QStringLiteral("удалить версию отчета"), VersionRem);

}  // namespace
