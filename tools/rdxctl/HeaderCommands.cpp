// rdxctl headers list: the stored report headers as the report management
// window lists them, narrowed by the window's filter cells (--filter COLUMN
// TEXT, the same reading of the text and every value bound).
// rdxctl headers rem: removes one header with its values.

#include "Commands.h"
#include "db/DBManager.h"
#include "db/DataSet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void PrintJson(const QJsonObject& o) { Out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)); }

// A refusal or failure: the message in the JSON and on stderr; exit 1.
int Refuse(const QString& message) {
  PrintJson({{QStringLiteral("error"), message}});
  return Fail(message);
}

bool Connect(const QString& database) {
  dmDB->SetDatabaseName(TdmDB::NormalizeDatabaseName(database));
  return dmDB->ConnectDB();
}

QString Text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

int HeadersList(const QStringList& args) {
  // "--filter COLUMN TEXT" takes two words: they travel as one value through
  // the option parser, which then checks the rest as usual.
  QStringList joined;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--filter")) {
      if (i + 2 >= args.size()) return UsageError(QStringLiteral("--filter требует столбец и текст"));
      joined << args[i] << args[i + 1] + QChar(0x1f) + args[i + 2];
      i += 2;
    } else {
      joined << args[i];
    }
  }
  TOptions o;
  if (!ParseOptions(joined, {{QStringLiteral("--filter")}, {}, {QStringLiteral("--filter")}, 1, 1}, &o)) return 2;
  QList<TdmDB::THeaderCondition> conditions;
  for (const QString& value : o.Values(QStringLiteral("--filter"))) {
    const QString column = value.section(QChar(0x1f), 0, 0);
    const QString text = value.section(QChar(0x1f), 1);
    if (!TdmDB::FormHeaders_FilterColumns().contains(column))
      return UsageError(QStringLiteral("неизвестный столбец фильтра «%1»: допустимы %2")
                            .arg(column, TdmDB::FormHeaders_FilterColumns().join(QStringLiteral(", "))));
    TdmDB::THeaderCondition c;
    QString error;
    if (!TdmDB::FormHeaders_ParseFilter(column, text, &c, &error)) return Refuse(error);
    conditions << c;
  }
  if (!Connect(o.Positional[0])) return Refuse(dmDB->GetLastError());
  TDataRows rows;
  if (!dmDB->FormHeaders_List(conditions, QString(), &rows)) return Refuse(dmDB->GetLastError());
  QJsonArray list;
  for (int r = 0; r < rows.Rows.size(); ++r) {
    const auto v = [&](const char* field) { return rows.Value(r, rows.ColumnIndex(QLatin1String(field))); };
    const QDateTime created = v("DATECREATE").toDateTime();
    list.append(QJsonObject{
        {QStringLiteral("headid"), v("HEADID").toLongLong()},
        {QStringLiteral("period"), v("PERIOD").toDate().toString(QStringLiteral("yyyy-MM"))},
        {QStringLiteral("orgid"), v("ORGID").toLongLong()},
        {QStringLiteral("orgcode"), Text(v("ORGCODE"))},
        {QStringLiteral("orgname"), Text(v("ORGNAME"))},
        {QStringLiteral("orgtype"), v("ORGTYPE").toInt()},
        {QStringLiteral("orgtypestr"), Text(v("ORGTYPESTR"))},
        {QStringLiteral("reportid"), v("REPORTID").toLongLong()},
        {QStringLiteral("report"), Text(v("REPORTNAME"))},
        {QStringLiteral("finid"), v("FINID").toLongLong()},
        {QStringLiteral("fin"), Text(v("FINCODE"))},
        {QStringLiteral("datecreate"),
         created.isValid() ? created.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QJsonValue(QJsonValue::Null)},
    });
  }
  PrintJson({{QStringLiteral("count"), list.size()}, {QStringLiteral("headers"), list}});
  return 0;
}

int HeadersRem(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 2, 2}, &o)) return 2;
  bool ok = false;
  const qint64 head = o.Positional[1].toLongLong(&ok);
  if (!ok || head <= 0) return UsageError(QStringLiteral("HEADID должен быть положительным числом"));
  if (!Connect(o.Positional[0])) return Refuse(dmDB->GetLastError());
  if (dmDB->FormHeaders_Rem(head) < 0) return Refuse(dmDB->GetLastError());
  PrintJson({{QStringLiteral("removed"), head}});
  return 0;
}

const TCommandRegistration list({"headers", "list"}, "DB [--filter COLUMN TEXT]...",
                                "заголовки отчетов, как их показывает окно «Управление отчетами», JSON; COLUMN: period, "
                                "orgname, report, fin; TEXT как в строке фильтра окна (оператор <>, >=, <=, =, >, < "
                                "или % для LIKE; период ДД.ММ.ГГГГ или ММ.ГГГГ)",
                                HeadersList);
const TCommandRegistration rem({"headers", "rem"}, "DB HEADID", "удаляет заголовок отчета вместе с его значениями",
                               HeadersRem);

}  // namespace
