// rdxctl catalog ...: seeding and inspecting catalogs without the windows
// (institutions: OrgCommands.cpp).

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

int CatalogList(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 2, 2}, &o)) return 2;
  if (!Open(o.Positional[0])) return Fail(dmDB->GetLastError());
  TDataRows rows;
  if (!dmDB->Catalog_GetAll(o.Positional[1], QStringLiteral("CatElCode"), QStringLiteral("1=1"), &rows))
    return Fail(dmDB->GetLastError());
  PrintRows(rows, {"ID", "CATELCODE", "CATELNAME"});
  return 0;
}

int CatalogAdd(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args,
                    {{QStringLiteral("--short"), QStringLiteral("--type"), QStringLiteral("--subtype"), QStringLiteral("--year")},
                     {},
                     {},
                     4,
                     4},
                    &o))
    return 2;
  bool ok = true;
  const auto number = [&](const char* name) {
    const QString v = o.Value(QLatin1String(name), QStringLiteral("-1"));
    bool good = false;
    const int n = v.toInt(&good);
    ok = ok && good;
    return n;
  };
  const int type = number("--type");
  const int subType = number("--subtype");
  const int year = number("--year");
  if (!ok) return Fail(QStringLiteral("Тип, подтип и год задаются числами"));
  if (!Open(o.Positional[0])) return Fail(dmDB->GetLastError());
  const qint64 id = dmDB->Catalog_Add(o.Positional[1], o.Positional[2], o.Positional[3], o.Value(QStringLiteral("--short")),
                                      type, subType, year);
  if (id < 0) return Fail(dmDB->GetLastError());
  Out() << id << '\n';
  return 0;
}

const TCommandRegistration catList({"catalog", "list"}, "DB NAME", "элементы справочника: ид, код, наименование", CatalogList);
const TCommandRegistration catAdd({"catalog", "add"}, "DB NAME CODE TEXT [--short S] [--type N] [--subtype N] [--year Y]",
                                  "добавить элемент справочника; печатает его идентификатор", CatalogAdd);

}  // namespace
