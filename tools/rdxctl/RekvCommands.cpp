// rdxctl rekv show: an institution's stored requisites (JSON, by column).
// rdxctl rekv set: changes some of them, checked as the requisites window
// checks its fields, and with --headers writes them into the institution's
// reports of that period that are not accepted yet.

#include "Commands.h"
#include "db/DBManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void PrintJson(const QJsonObject& o) { Out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)); }

// Refused or failed: the message in the JSON and on stderr; exit 1.
int Refuse(const QString& why) {
  PrintJson({{QStringLiteral("error"), why}});
  return Fail(why);
}

QString Column(const TRekvField& f) { return QString(RekvDescTable[size_t(f.Rekv)].FldName); }

QJsonObject RekvJson(const TRekvArray& rekv) {
  QJsonObject o;
  for (const TRekvField& f : RekvFields()) o[Column(f)] = rekv[size_t(f.Rekv)].toString();
  return o;
}

// Connects to the database and finds the institution; false with the message.
bool Open(const TOptions& o, qint64* orgId, QString* error) {
  dmDB->SetDatabaseName(TdmDB::NormalizeDatabaseName(o.Positional[0]));
  if (!dmDB->ConnectDB()) {
    *error = dmDB->GetLastError();
    return false;
  }
  const QString code = o.Value(QStringLiteral("--org"));
  *orgId = dmDB->Organizations_GetIdByCode(code);
  if (*orgId <= 0) {
    *error = QStringLiteral("Учреждение с кодом «%1» не найдено").arg(code);
    return false;
  }
  return true;
}

int RekvShow(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{QStringLiteral("--org")}, {}, {}, 1, 1}, &o)) return 2;
  if (!o.Has(QStringLiteral("--org"))) return UsageError(QStringLiteral("Не указано учреждение (--org)"));
  qint64 orgId = -1;
  QString error;
  if (!Open(o, &orgId, &error)) return Refuse(error);
  TRekvArray rekv;
  if (!dmDB->OrgRekv_GetRekv(orgId, rekv)) return Refuse(dmDB->GetLastError());
  PrintJson({{QStringLiteral("org"), o.Value(QStringLiteral("--org"))},
             {QStringLiteral("id"), orgId},
             {QStringLiteral("rekv"), RekvJson(rekv)}});
  return 0;
}

int RekvSet(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{QStringLiteral("--org"), QStringLiteral("--headers")}, {}, {}, 1, -1}, &o)) return 2;
  if (!o.Has(QStringLiteral("--org"))) return UsageError(QStringLiteral("Не указано учреждение (--org)"));
  // FIELD=VALUE by column ("INN") or field name ("edtINN"); each field once.
  QList<QPair<const TRekvField*, QString>> given;
  for (const QString& word : o.Positional.mid(1)) {
    const qsizetype eq = word.indexOf(QLatin1Char('='));
    const TRekvField* f = eq > 0 ? RekvFieldByName(word.left(eq)) : nullptr;
    if (!f) return UsageError(QStringLiteral("Неизвестный реквизит: «%1»").arg(word));
    for (const auto& [seen, value] : given)
      if (seen == f) return UsageError(QStringLiteral("Реквизит %1 указан дважды").arg(Column(*f)));
    given.append({f, word.mid(eq + 1)});
  }
  const bool headers = o.Has(QStringLiteral("--headers"));
  const QDate period = headers ? ParsePeriodArg(o.Value(QStringLiteral("--headers"))) : QDate();
  if (headers && !period.isValid())
    return UsageError(QStringLiteral("Период (--headers) пишут как ГГГГ-ММ, например 2024-12"));
  if (given.isEmpty() && !headers) return UsageError(QStringLiteral("Не указано ни одного реквизита"));

  qint64 orgId = -1;
  QString error;
  if (!Open(o, &orgId, &error)) return Refuse(error);
  TRekvArray rekv;
  if (!dmDB->OrgRekv_GetRekv(orgId, rekv)) return Refuse(dmDB->GetLastError());
  // A stored text stays as it is; what is changed is checked, every refusal named.
  QStringList refused;
  QJsonArray changed;
  TRekvArray next = rekv;
  for (const auto& [f, value] : given) {
    if (value == rekv[size_t(f->Rekv)].toString()) continue;
    const QString why = RekvFieldError(*f, value);
    if (!why.isEmpty()) refused << why;
    next[size_t(f->Rekv)] = value;
    changed.append(Column(*f));
  }
  if (!refused.isEmpty()) return Refuse(refused.join(QLatin1Char('\n')));
  if (!changed.isEmpty() && !dmDB->OrgRekv_Syn(orgId, next))
    return Refuse(QStringLiteral("Реквизиты учреждения не сохранены: %1").arg(dmDB->GetLastError()));
  QJsonObject out{{QStringLiteral("org"), o.Value(QStringLiteral("--org"))},
                  {QStringLiteral("id"), orgId},
                  {QStringLiteral("changed"), changed},
                  {QStringLiteral("rekv"), RekvJson(next)}};
  if (headers) {
    qint64 updated = 0, kept = 0;
    if (!dmDB->FormHeaders_SetRekvUnaccepted(orgId, period, next, &updated, &kept)) {
      const QString why = QStringLiteral("%1, но в отчетах за %2 не обновлены: %3")
                              .arg(changed.isEmpty() ? QStringLiteral("Реквизиты учреждения не изменились")
                                                     : QStringLiteral("Реквизиты учреждения сохранены"),
                                   period.toString(QStringLiteral("MM.yyyy")), dmDB->GetLastError());
      out[QStringLiteral("error")] = why;
      PrintJson(out);
      return Fail(why);
    }
    out[QStringLiteral("headers")] = QJsonObject{{QStringLiteral("period"), period.toString(QStringLiteral("yyyy-MM"))},
                                                 {QStringLiteral("updated"), updated},
                                                 {QStringLiteral("kept_accepted"), kept}};
  }
  PrintJson(out);
  return 0;
}

const TCommandRegistration show({"rekv", "show"}, "DB --org CODE",
                                "реквизиты учреждения (JSON, по именам колонок: OKPO, INN, KPP ...)", RekvShow);
const TCommandRegistration set({"rekv", "set"}, "DB --org CODE [ПОЛЕ=ЗНАЧЕНИЕ ...] [--headers YYYY-MM]",
                               "изменить реквизиты учреждения (ПОЛЕ — имя колонки, например INN=7701234567; "
                               "проверки те же, что в окне «Реквизиты учреждения»); --headers: записать их в "
                               "непринятые отчеты учреждения за период, принятые остаются как были; JSON",
                               RekvSet);

}  // namespace
