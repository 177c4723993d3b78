// rdxctl catalog list|add|mod|rem: the catalog window's work from a script.
// The catalogs are those of the window (and REPORTS, REPORTSETS); an element
// passes the same check as in the element dialog. JSON out; a refusal prints
// {"error": ...} and the message on stderr and exits 1.

#include "Commands.h"
#include "db/DBManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void PrintJson(const QJsonObject& o) { Out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << Qt::endl; }

int Refuse(const QString& text) {
  PrintJson({{QStringLiteral("error"), text}});
  return Fail(text);
}

// Opens the database and finds the catalog; the refusal's exit code (0 when both went well).
int OpenCatalog(const TOptions& o, const TCatalogConfig** config) {
  *config = FindCommandCatalog(o.Positional[1]);
  if (!*config) return Refuse(QStringLiteral("Неизвестный справочник: ") + o.Positional[1]);
  dmDB->SetDatabaseName(o.Positional[0]);
  if (!dmDB->ConnectDB()) return Refuse(dmDB->GetLastError());
  return 0;
}

// "--type": the index of a type or its name; -1 when not given, -2 when it is
// neither (the check then says that no type is given).
int ChoiceIndex(const TOptions& o, const char* option, const QStringList& names) {
  const QString name = QLatin1String(option);
  if (!o.Has(name)) return -1;
  const QString v = o.Value(name);
  bool number = false;
  const int n = v.toInt(&number);
  if (number) return n >= 0 && n < names.size() ? n : -2;
  const int i = names.indexOf(v);
  return i >= 0 ? i : -2;
}

// The grid of the window as JSON rows: id, code, name, and the short name,
// type and subtype where the catalog has them.
QJsonArray RowsJson(const TCatalogConfig& config, const TDataRows& rows) {
  QJsonArray out;
  const auto text = [&](int r, const char* column) {
    return TIBDataSet::DisplayText(rows.Value(r, rows.ColumnIndex(QLatin1String(column))));
  };
  for (int r = 0; r < rows.Rows.size(); ++r) {
    QJsonObject row{{QStringLiteral("id"), rows.Value(r, rows.ColumnIndex(QStringLiteral("ID"))).toLongLong()},
                    {QStringLiteral("code"), text(r, "CATELCODE")},
                    {QStringLiteral("name"), text(r, "CATELNAME")}};
    if (config.ShortNames) row.insert(QStringLiteral("short"), text(r, "CATELNAMESHORT"));
    if (!config.Types.isEmpty()) row.insert(QStringLiteral("type"), text(r, "CATELTYPESTR"));
    if (!config.SubTypes.isEmpty()) row.insert(QStringLiteral("subtype"), text(r, "CATELSUBTYPESTR"));
    out.append(row);
  }
  return out;
}

int CatalogList(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 2, 2}, &o)) return 2;
  const TCatalogConfig* config = nullptr;
  if (const int refused = OpenCatalog(o, &config)) return refused;
  TDataRows rows;
  if (!dmDB->Catalog_GetWindowRows(*config, &rows)) return Refuse(dmDB->GetLastError());
  PrintJson({{QStringLiteral("catalog"), config->Table}, {QStringLiteral("rows"), RowsJson(*config, rows)}});
  return 0;
}

const QStringList kElementOptions = {QStringLiteral("--short"), QStringLiteral("--type"), QStringLiteral("--subtype")};

int CatalogAdd(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {kElementOptions, {}, {}, 4, 4}, &o)) return 2;
  const TCatalogConfig* config = nullptr;
  if (const int refused = OpenCatalog(o, &config)) return refused;
  TCatalogElementInput e;
  e.Code = o.Positional[2];
  e.Name = o.Positional[3];
  e.NameShort = o.Value(QStringLiteral("--short"));
  e.Type = ChoiceIndex(o, "--type", config->Types);
  e.SubType = ChoiceIndex(o, "--subtype", config->SubTypes);
  const QString fault = CheckCatalogElement(*config, &e);
  if (!fault.isEmpty()) return Refuse(fault);
  const qint64 id = dmDB->Catalog_Add(config->Table, e.Code, e.Name, e.NameShort, e.Type, e.SubType);
  if (id < 0) return Refuse(dmDB->GetLastError());
  PrintJson({{QStringLiteral("id"), id}});
  return 0;
}

// The one element with that code; -1 with the refusal printed otherwise.
qint64 FindElement(const TCatalogConfig& config, const QString& code, TDataRows* rows, int* row) {
  if (!dmDB->Catalog_GetWindowRows(config, rows)) {
    Refuse(dmDB->GetLastError());
    return -1;
  }
  const int codeCol = rows->ColumnIndex(QStringLiteral("CATELCODE"));
  *row = -1;
  for (int r = 0; r < rows->Rows.size(); ++r) {
    if (rows->Value(r, codeCol).toString() != code) continue;
    if (*row >= 0) {
      Refuse(QStringLiteral("Код \"") + code + QStringLiteral("\" есть у нескольких элементов справочника ") + config.Table +
             QStringLiteral("; измените элемент в окне справочника."));
      return -1;
    }
    *row = r;
  }
  if (*row < 0) {
    Refuse(QStringLiteral("В справочнике ") + config.Table + QStringLiteral(" нет элемента с кодом \"") + code +
           QStringLiteral("\"."));
    return -1;
  }
  return rows->Value(*row, rows->ColumnIndex(QStringLiteral("ID"))).toLongLong();
}

int CatalogMod(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {QStringList{QStringLiteral("--code"), QStringLiteral("--name")} + kElementOptions, {}, {}, 3, 3}, &o))
    return 2;
  const TCatalogConfig* config = nullptr;
  if (const int refused = OpenCatalog(o, &config)) return refused;
  TDataRows rows;
  int row = -1;
  const qint64 id = FindElement(*config, o.Positional[2], &rows, &row);
  if (id < 0) return 1;
  const auto stored = [&](const char* column) { return rows.Value(row, rows.ColumnIndex(QLatin1String(column))); };
  const auto storedIndex = [&](const char* column) {
    const QVariant v = stored(column);
    return !v.isValid() || v.isNull() ? -1 : v.toInt();
  };
  TCatalogElementInput e;
  e.Code = o.Value(QStringLiteral("--code"), stored("CATELCODE").toString());
  e.Name = o.Value(QStringLiteral("--name"), stored("CATELNAME").toString());
  e.NameShort = o.Value(QStringLiteral("--short"), stored("CATELNAMESHORT").toString());
  e.Type = o.Has(QStringLiteral("--type")) ? ChoiceIndex(o, "--type", config->Types) : storedIndex("CATELTYPE");
  e.SubType = o.Has(QStringLiteral("--subtype")) ? ChoiceIndex(o, "--subtype", config->SubTypes) : storedIndex("CATELSUBTYPE");
  const QString fault = CheckCatalogElement(*config, &e);
  if (!fault.isEmpty()) return Refuse(fault);
  const qint64 res = dmDB->Catalog_Mod(config->Table, id, e.Code, e.Name, e.NameShort, e.Type, e.SubType);
  if (res < 0) return Refuse(dmDB->GetLastError());
  PrintJson({{QStringLiteral("id"), res}});
  return 0;
}

int CatalogRem(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 3, 3}, &o)) return 2;
  const TCatalogConfig* config = nullptr;
  if (const int refused = OpenCatalog(o, &config)) return refused;
  TDataRows rows;
  int row = -1;
  const qint64 id = FindElement(*config, o.Positional[2], &rows, &row);
  if (id < 0) return 1;
  const qint64 res = dmDB->Catalog_Rem(config->Table, id);
  if (res < 0) return Refuse(dmDB->GetLastError());
  PrintJson({{QStringLiteral("id"), res}});
  return 0;
}

const TCommandRegistration catList({"catalog", "list"}, "DB NAME",
                                   "элементы справочника в JSON: ид, код, наименование, краткое наименование и тип, где они есть",
                                   CatalogList);
const TCommandRegistration catAdd({"catalog", "add"}, "DB NAME CODE TEXT [--short S] [--type T] [--subtype T]",
                                  "добавить элемент справочника (тип: номер с 0 или название); печатает {\"id\":N}", CatalogAdd);
const TCommandRegistration catMod({"catalog", "mod"}, "DB NAME CODE [--code NEW] [--name N] [--short S] [--type T] [--subtype T]",
                                  "изменить элемент справочника с этим кодом; печатает {\"id\":N}", CatalogMod);
const TCommandRegistration catRem({"catalog", "rem"}, "DB NAME CODE",
                                  "удалить элемент справочника с этим кодом (справочник отказывает, пока элемент используется)",
                                  CatalogRem);

}  // namespace
