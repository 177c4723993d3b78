// rdxctl sample create: a new database with the small sample configuration the
// engine tests are built on (two simple test reports whose templates are in
// tests/fixtures/templates, an institution tree, the catalog elements they use);
// with --use the current user's settings point at it (the administrator logs on
// automatically).

#include "Commands.h"
#include "app/SampleData.h"
#include "core/RegManager.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"

namespace {

int SampleCreate(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {QStringLiteral("--use")}, {}, 1, 1}, &o)) return 2;
  const bool use = o.Has(QStringLiteral("--use"));
  dmDB->SetDatabaseName(o.Positional[0]);
  TUpdInst inst(*dmDB);
  if (!inst.CreateNewDB()) return Fail(inst.GetLastError());
  if (!dmDB->ConnectDB()) return Fail(dmDB->GetLastError());
  QString error;
  TSampleIds ids;
  if (!SeedSampleData(&ids, &error)) return Fail(QStringLiteral("Не удалось заполнить базу: ") + error);
  if (use) {
    // The settings of the user who runs the program.
    RegWriteCU(kRegKey, QStringLiteral("DefaultUser"), QStringLiteral("1"));
    RegWriteCU(kRegKey, QStringLiteral("DefaultPsw"), QString());
    RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QString::number(ids.School));
    RegWriteCU(kRegKey, QStringLiteral("DefaultReportSet"), QString::number(ids.ReportSet));
  }
  Out() << "База с пробной настройкой создана: " << o.Positional[0] << Qt::endl;
  return 0;
}

const TCommandRegistration sample({"sample", "create"}, "PATH [--use]",
                                  "новая база с пробной настройкой тестов (два простых отчета, шаблоны в "
                                  "tests/fixtures/templates); с --use настройки пользователя указывают на нее",
                                  SampleCreate);

}  // namespace
