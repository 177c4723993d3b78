// rdxctl org ... and rdxctl catalog ...: seeding and inspecting institutions and
// catalogs without the windows.

#include "Commands.h"
#include "db/DBManager.h"

namespace {

bool Open(const QString& path) {
  dmDB->IBDatabaseMain.DatabaseName = path;
  return dmDB->ConnectDB();
}

// "--name value" options after the positional arguments.
QString Option(const QStringList& args, const QString& name, const QString& def = QString()) {
  const qsizetype i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : def;
}

void PrintRows(TIBDataSet* ds, const QStringList& columns) {
  for (ds->First(); !ds->Eof(); ds->Next()) {
    QStringList values;
    for (const QString& c : columns) values << ds->FieldText(c);
    Out() << values.join(QLatin1Char('\t')) << '\n';
  }
}

int OrgAdd(const QStringList& args) {
  if (args.size() < 3) return Usage();
  if (!Open(args[0])) return Fail(dmDB->GetLastError());
  bool ok = true;
  const int type = Option(args, QStringLiteral("--type"), QStringLiteral("0")).toInt(&ok);
  if (!ok || type < 0 || type > 3) return Fail(QStringLiteral("Тип учреждения: 0, 1, 2 или 3"));
  const qint64 id = dmDB->Organizations_Add(args[1], args[2], Option(args, QStringLiteral("--full"), args[2]),
                                            Option(args, QStringLiteral("--inn")), type, Option(args, QStringLiteral("--sch")),
                                            Option(args, QStringLiteral("--email")));
  if (id < 0) return Fail(dmDB->GetLastError());
  Out() << id << '\n';
  return 0;
}

int OrgList(const QStringList& args) {
  if (args.size() != 1) return Usage();
  if (!Open(args[0])) return Fail(dmDB->GetLastError());
  TDataSource* src = dmDB->Organizations_GetAll();
  if (!src->DataSet->Active()) return Fail(dmDB->GetLastError());
  PrintRows(src->DataSet, {"ID", "ORGCODE", "ORGNAME", "ORGTYPE", "ORGINN"});
  return 0;
}

int CatalogList(const QStringList& args) {
  if (args.size() != 2) return Usage();
  if (!Open(args[0])) return Fail(dmDB->GetLastError());
  TDataSource* src = dmDB->Catalog_GetAll(args[1]);
  if (!src->DataSet->Active()) return Fail(dmDB->GetLastError());
  PrintRows(src->DataSet, {"ID", "CATELCODE", "CATELNAME"});
  return 0;
}

int CatalogAdd(const QStringList& args) {
  if (args.size() < 4) return Usage();
  if (!Open(args[0])) return Fail(dmDB->GetLastError());
  bool ok = true;
  const auto number = [&](const char* name) {
    const QString v = Option(args, QLatin1String(name), QStringLiteral("-1"));
    bool good = false;
    const int n = v.toInt(&good);
    ok = ok && good;
    return n;
  };
  const int type = number("--type");
  const int subType = number("--subtype");
  const int year = number("--year");
  if (!ok) return Fail(QStringLiteral("Тип, подтип и год задаются числами"));
  const qint64 id = dmDB->Catalog_Add(args[1], args[2], args[3], Option(args, QStringLiteral("--short")), type, subType, year);
  if (id < 0) return Fail(dmDB->GetLastError());
  Out() << id << '\n';
  return 0;
}

const TCommandRegistration orgAdd({"org", "add"}, "DB CODE NAME [--full NAME] [--inn INN] [--type 0-3] [--sch S] [--email E]",
                                  "добавить учреждение; печатает его идентификатор", OrgAdd);
const TCommandRegistration orgList({"org", "list"}, "DB", "учреждения: ид, код, наименование, тип, ИНН", OrgList);
const TCommandRegistration catList({"catalog", "list"}, "DB NAME", "элементы справочника: ид, код, наименование", CatalogList);
const TCommandRegistration catAdd({"catalog", "add"}, "DB NAME CODE TEXT [--short S] [--type N] [--subtype N] [--year Y]",
                                  "добавить элемент справочника; печатает его идентификатор", CatalogAdd);

}  // namespace
