// rdxctl org ... and rdxctl combination ...: the institutions and combinations
// windows without the windows. The checks and the lists of what a deletion or
// recoding reaches are the windows' own (the data module's).

#include "Commands.h"
#include "db/DBManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool Open(const QString& path) {
  dmDB->SetDatabaseName(path);
  return dmDB->ConnectDB();
}

void Print(const QJsonObject& o) { Out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)); }

// Refused or failed: the message in the JSON and on stderr, exit 1.
int Refuse(const QString& text) {
  Print(QJsonObject{{QStringLiteral("error"), text}});
  Out().flush();
  return Fail(text);
}

const QString kNoSubordinates = QStringLiteral("Невозможно удалить учреждение: у него есть подведомственные учреждения");

const QStringList kOrgFields = {QStringLiteral("--name"), QStringLiteral("--full"), QStringLiteral("--inn"),
                                QStringLiteral("--type"), QStringLiteral("--sch"),  QStringLiteral("--email")};

bool ReadType(const TOptions& o, int def, int* type) {
  bool ok = true;
  *type = o.Value(QStringLiteral("--type"), QString::number(def)).toInt(&ok);
  return ok && *type >= 0 && *type <= 3;
}

// The stored institution with this code as a row of Organizations_GetAll; -1 when none.
int FindOrg(const TDataRows& rows, const QString& code) {
  const int c = rows.ColumnIndex(QStringLiteral("ORGCODE"));
  for (int r = 0; r < rows.Rows.size(); ++r)
    if (rows.Value(r, c).toString() == code) return r;
  return -1;
}

int OrgList(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 1, 1}, &o)) return 2;
  if (!Open(o.Positional[0])) return Refuse(dmDB->GetLastError());
  TDataRows rows;
  if (!dmDB->Organizations_GetAll(QStringLiteral("1=1"), false, &rows)) return Refuse(dmDB->GetLastError());
  QJsonArray list;
  const auto v = [&](int r, const char* c) { return rows.Value(r, rows.ColumnIndex(QLatin1String(c))); };
  for (int r = 0; r < rows.Rows.size(); ++r)
    list.append(QJsonObject{{QStringLiteral("id"), v(r, "ID").toLongLong()},
                            {QStringLiteral("code"), v(r, "ORGCODE").toString()},
                            {QStringLiteral("name"), v(r, "ORGNAME").toString()},
                            {QStringLiteral("full_name"), v(r, "ORGFULLNAME").toString()},
                            {QStringLiteral("type"), v(r, "ORGTYPE").toInt()},
                            {QStringLiteral("type_name"), v(r, "ORGTYPESTR").toString()},
                            {QStringLiteral("inn"), v(r, "ORGINN").toString()},
                            {QStringLiteral("sch"), v(r, "ORGSCH").toString()},
                            {QStringLiteral("email"), v(r, "ORGEMAIL").toString()}});
  Print(QJsonObject{{QStringLiteral("organizations"), list}});
  return 0;
}

int OrgAdd(const QStringList& args) {
  TOptions o;
  QStringList valued = kOrgFields;
  valued.removeAll(QStringLiteral("--name"));
  if (!ParseOptions(args, {valued, {}, {}, 3, 3}, &o)) return 2;
  const QString code = o.Positional[1], name = o.Positional[2];
  int type = 0;
  if (!ReadType(o, 0, &type)) return Refuse(QStringLiteral("Тип учреждения: 0, 1, 2 или 3"));
  if (!Open(o.Positional[0])) return Refuse(dmDB->GetLastError());
  QString why = dmDB->Organizations_CheckCode(code, -1);
  if (why.isEmpty()) why = TdmDB::Organizations_CheckInn(o.Value(QStringLiteral("--inn")));
  if (!why.isEmpty()) return Refuse(why);
  const qint64 id = dmDB->Organizations_Add(code, name, o.Value(QStringLiteral("--full"), name),
                                            o.Value(QStringLiteral("--inn")), type, o.Value(QStringLiteral("--sch")),
                                            o.Value(QStringLiteral("--email")));
  if (id < 0) return Refuse(dmDB->GetLastError());
  Print(QJsonObject{{QStringLiteral("id"), id}});
  return 0;
}

int OrgMod(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {kOrgFields + QStringList{QStringLiteral("--code")}, {QStringLiteral("--force")}, {}, 2, 2}, &o))
    return 2;
  if (!Open(o.Positional[0])) return Refuse(dmDB->GetLastError());
  TDataRows rows;
  if (!dmDB->Organizations_GetAll(QStringLiteral("1=1"), false, &rows)) return Refuse(dmDB->GetLastError());
  const QString code = o.Positional[1];
  const int r = FindOrg(rows, code);
  if (r < 0) return Refuse(QStringLiteral("Учреждение с кодом «%1» не найдено").arg(code));
  const auto stored = [&](const char* c) { return rows.Value(r, rows.ColumnIndex(QLatin1String(c))); };
  const qint64 id = stored("ID").toLongLong();
  int type = 0;
  if (!ReadType(o, stored("ORGTYPE").toInt(), &type)) return Refuse(QStringLiteral("Тип учреждения: 0, 1, 2 или 3"));
  const QString newCode = o.Value(QStringLiteral("--code"), code);
  const QString inn = o.Value(QStringLiteral("--inn"), stored("ORGINN").toString());
  QString why = dmDB->Organizations_CheckCode(newCode, id);
  if (why.isEmpty()) why = TdmDB::Organizations_CheckInn(inn);
  if (why.isEmpty() && o.Value(QStringLiteral("--name"), QStringLiteral("-")).isEmpty())
    why = QStringLiteral("Не указано наименование учреждения!");
  if (!why.isEmpty()) return Refuse(why);
  if (newCode != code && !o.Has(QStringLiteral("--force"))) {
    TOrgDependents dependents;
    if (!dmDB->Organizations_GetDependents(id, &dependents)) return Refuse(dmDB->GetLastError());
    const QString touches = dependents.RecodingTouches();
    if (!touches.isEmpty())
      return Refuse(QStringLiteral("Код учреждения «%1» не изменен: с ним связаны: %2. Чтобы изменить его, добавьте --force")
                        .arg(code, touches));
  }
  const qint64 res = dmDB->Organizations_Mod(
      id, newCode, o.Value(QStringLiteral("--name"), stored("ORGNAME").toString()),
      o.Value(QStringLiteral("--full"), stored("ORGFULLNAME").toString()), inn, type,
      o.Value(QStringLiteral("--sch"), stored("ORGSCH").toString()),
      o.Value(QStringLiteral("--email"), stored("ORGEMAIL").toString()));
  if (res < 0) return Refuse(dmDB->GetLastError());
  Print(QJsonObject{{QStringLiteral("id"), id}});
  return 0;
}

int OrgRem(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {QStringLiteral("--cascade")}, {}, 2, 2}, &o)) return 2;
  if (!Open(o.Positional[0])) return Refuse(dmDB->GetLastError());
  const QString code = o.Positional[1];
  const qint64 errors = dmDB->ErrorsRecorded();
  const qint64 id = dmDB->Organizations_GetIdByCode(code);
  if (dmDB->ErrorsRecorded() != errors) return Refuse(dmDB->GetLastError());
  if (id <= 0) return Refuse(QStringLiteral("Учреждение с кодом «%1» не найдено").arg(code));
  TOrgDependents dependents;
  if (!dmDB->Organizations_GetDependents(id, &dependents)) return Refuse(dmDB->GetLastError());
  if (dependents.Subordinates > 0) return Refuse(kNoSubordinates);
  const QString takes = dependents.DeletionTakes();
  if (!takes.isEmpty() && !o.Has(QStringLiteral("--cascade")))
    return Refuse(QStringLiteral("Учреждение «%1» не удалено: вместе с ним будут удалены: %2. Чтобы удалить, добавьте --cascade")
                      .arg(code, takes));
  if (dmDB->Organizations_Rem(id) < 0) return Refuse(dmDB->GetLastError());
  Print(QJsonObject{{QStringLiteral("id"), id}});
  return 0;
}

// ---------------------------------------------------------------------------

int CombinationList(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 1, 1}, &o)) return 2;
  if (!Open(o.Positional[0])) return Refuse(dmDB->GetLastError());
  TDataRows rows;
  if (!dmDB->Combinations_GetAll(&rows)) return Refuse(dmDB->GetLastError());
  QJsonArray list;
  const auto v = [&](int r, const char* c) { return rows.Value(r, rows.ColumnIndex(QLatin1String(c))); };
  for (int r = 0; r < rows.Rows.size(); ++r)
    list.append(QJsonObject{{QStringLiteral("id"), v(r, "ID").toLongLong()},
                            {QStringLiteral("sch_dk1"), v(r, "SCH_DK1").toString()},
                            {QStringLiteral("sch_dk2"), v(r, "SCH_DK2").toString()},
                            {QStringLiteral("sch_dk3"), v(r, "SCH_DK3").toString()},
                            {QStringLiteral("name"), v(r, "COMBNAME").toString()},
                            {QStringLiteral("dk"), v(r, "DK").toInt()}});
  Print(QJsonObject{{QStringLiteral("combinations"), list}});
  return 0;
}

int CombinationAdd(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 6, 6}, &o)) return 2;
  const QStringList& p = o.Positional;
  int dk = 0, field = -1;
  const QString why = TdmDB::Combinations_Check(p[1], p[2], p[3], p[4], p[5], &dk, &field);
  if (!why.isEmpty()) return Refuse(why);
  if (!Open(p[0])) return Refuse(dmDB->GetLastError());
  const qint64 id = dmDB->Combinations_Add(p[1], p[2], p[3], p[4], dk);
  if (id < 0) return Refuse(dmDB->GetLastError());
  Print(QJsonObject{{QStringLiteral("id"), id}});
  return 0;
}

// The stored combination with this id as a row of Combinations_GetAll; -1 when none.
int FindCombination(const TDataRows& rows, const QString& idText) {
  bool ok = false;
  const qint64 id = idText.toLongLong(&ok);
  if (!ok) return -1;
  for (int r = 0; r < rows.Rows.size(); ++r)
    if (rows.Value(r, rows.ColumnIndex(QStringLiteral("ID"))).toLongLong() == id) return r;
  return -1;
}

int CombinationMod(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args,
                    {{QStringLiteral("--dk1"), QStringLiteral("--dk2"), QStringLiteral("--dk3"), QStringLiteral("--name"),
                      QStringLiteral("--dk")},
                     {},
                     {},
                     2,
                     2},
                    &o))
    return 2;
  if (!Open(o.Positional[0])) return Refuse(dmDB->GetLastError());
  TDataRows rows;
  if (!dmDB->Combinations_GetAll(&rows)) return Refuse(dmDB->GetLastError());
  const int r = FindCombination(rows, o.Positional[1]);
  if (r < 0) return Refuse(QStringLiteral("Комбинация с идентификатором «%1» не найдена").arg(o.Positional[1]));
  const auto stored = [&](const char* c) { return rows.Value(r, rows.ColumnIndex(QLatin1String(c))).toString(); };
  const QString dk1 = o.Value(QStringLiteral("--dk1"), stored("SCH_DK1")), dk2 = o.Value(QStringLiteral("--dk2"), stored("SCH_DK2")),
                dk3 = o.Value(QStringLiteral("--dk3"), stored("SCH_DK3")), name = o.Value(QStringLiteral("--name"), stored("COMBNAME")),
                dkText = o.Value(QStringLiteral("--dk"), stored("DK"));
  int dk = 0, field = -1;
  const QString why = TdmDB::Combinations_Check(dk1, dk2, dk3, name, dkText, &dk, &field);
  if (!why.isEmpty()) return Refuse(why);
  const qint64 id = rows.Value(r, rows.ColumnIndex(QStringLiteral("ID"))).toLongLong();
  if (dmDB->Combinations_Mod(id, dk1, dk2, dk3, name, dk) < 0) return Refuse(dmDB->GetLastError());
  Print(QJsonObject{{QStringLiteral("id"), id}});
  return 0;
}

int CombinationRem(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 2, 2}, &o)) return 2;
  if (!Open(o.Positional[0])) return Refuse(dmDB->GetLastError());
  TDataRows rows;
  if (!dmDB->Combinations_GetAll(&rows)) return Refuse(dmDB->GetLastError());
  const int r = FindCombination(rows, o.Positional[1]);
  if (r < 0) return Refuse(QStringLiteral("Комбинация с идентификатором «%1» не найдена").arg(o.Positional[1]));
  const qint64 id = rows.Value(r, rows.ColumnIndex(QStringLiteral("ID"))).toLongLong();
  if (dmDB->Combinations_Rem(id) < 0) return Refuse(dmDB->GetLastError());
  Print(QJsonObject{{QStringLiteral("id"), id}});
  return 0;
}

const TCommandRegistration orgList({"org", "list"}, "DB", "учреждения (JSON): каждая колонка окна «Учреждения»", OrgList);
const TCommandRegistration orgAdd({"org", "add"}, "DB CODE NAME [--full NAME] [--inn INN] [--type 0-3] [--sch S] [--email E]",
                                  "добавить учреждение с кодом из 16 цифр, под существующим вышестоящим; печатает {\"id\":N}",
                                  OrgAdd);
const TCommandRegistration orgMod({"org", "mod"},
                                  "DB CODE [--code NEW] [--name N] [--full N] [--inn INN] [--type 0-3] [--sch S] [--email E] "
                                  "[--force]",
                                  "изменить учреждение; смена кода учреждения с подведомственными, отчетами или "
                                  "пользователем — только с --force",
                                  OrgMod);
const TCommandRegistration orgRem({"org", "rem"}, "DB CODE [--cascade]",
                                  "удалить учреждение; с реквизитами или результатами проверок — только с --cascade",
                                  OrgRem);
const TCommandRegistration combList({"combination", "list"}, "DB", "комбинации для ввода задолженностей (JSON)",
                                    CombinationList);
const TCommandRegistration combAdd({"combination", "add"}, "DB SCH_DK1 SCH_DK2 SCH_DK3 NAME DK",
                                   "добавить комбинацию; печатает {\"id\":N}", CombinationAdd);
const TCommandRegistration combMod({"combination", "mod"}, "DB ID [--dk1 S] [--dk2 S] [--dk3 S] [--name N] [--dk N]",
                                   "изменить комбинацию", CombinationMod);
const TCommandRegistration combRem({"combination", "rem"}, "DB ID", "удалить комбинацию", CombinationRem);

}  // namespace
