// rdxctl org ...: seeding and inspecting institutions without the windows.

#include "Commands.h"
#include "db/DBManager.h"

namespace {

bool Open(const QString& path) {
  dmDB->SetDatabaseName(path);
  return dmDB->ConnectDB();
}

void PrintRows(const TDataRows& rows, const QStringList& columns) {
  for (int r = 0; r < rows.Rows.size(); ++r) {
    QStringList values;
    for (const QString& c : columns) values << TIBDataSet::DisplayText(rows.Value(r, rows.ColumnIndex(c)));
    Out() << values.join(QLatin1Char('\t')) << '\n';
  }
}

int OrgAdd(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args,
                    {{QStringLiteral("--full"), QStringLiteral("--inn"), QStringLiteral("--type"), QStringLiteral("--sch"),
                      QStringLiteral("--email")},
                     {},
                     {},
                     3,
                     3},
                    &o))
    return 2;
  const QString code = o.Positional[1], name = o.Positional[2];
  bool ok = true;
  const int type = o.Value(QStringLiteral("--type"), QStringLiteral("0")).toInt(&ok);
  if (!ok || type < 0 || type > 3) return Fail(QStringLiteral("Тип учреждения: 0, 1, 2 или 3"));
  if (!Open(o.Positional[0])) return Fail(dmDB->GetLastError());
  const QString refused = dmDB->Organizations_CheckNewCode(code);
  if (!refused.isEmpty()) return Fail(refused);
  const qint64 id = dmDB->Organizations_Add(code, name, o.Value(QStringLiteral("--full"), name),
                                            o.Value(QStringLiteral("--inn")), type, o.Value(QStringLiteral("--sch")),
                                            o.Value(QStringLiteral("--email")));
  if (id < 0) return Fail(dmDB->GetLastError());
  Out() << id << '\n';
  return 0;
}

int OrgList(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 1, 1}, &o)) return 2;
  if (!Open(o.Positional[0])) return Fail(dmDB->GetLastError());
  TDataRows rows;
  if (!dmDB->Organizations_GetAll(QStringLiteral("1=1"), false, &rows)) return Fail(dmDB->GetLastError());
  PrintRows(rows, {"ID", "ORGCODE", "ORGNAME", "ORGTYPE", "ORGINN"});
  return 0;
}

const TCommandRegistration orgAdd({"org", "add"}, "DB CODE NAME [--full NAME] [--inn INN] [--type 0-3] [--sch S] [--email E]",
                                  "добавить учреждение с кодом из 16 цифр, под существующим вышестоящим; печатает его идентификатор", OrgAdd);
const TCommandRegistration orgList({"org", "list"}, "DB", "учреждения: ид, код, наименование, тип, ИНН", OrgList);

}  // namespace
