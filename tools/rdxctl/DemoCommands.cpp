// rdxctl demo create: a new database with a small configuration to try the
// program with: the shipped report templates in a report set, an institution
// tree, the catalog elements the templates use, and the current user's settings
// pointing at them (the administrator logs on automatically).

#include "Commands.h"
#include "app/SampleData.h"
#include "core/RegManager.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"

namespace {

int DemoCreate(const QStringList& args) {
  if (args.size() != 1) return Usage();
  dmDB->IBDatabaseMain.DatabaseName = args[0];
  TUpdInst inst;
  if (!inst.CreateNewDB()) return Fail(inst.GetLastError());
  if (!dmDB->ConnectDB()) return Fail(dmDB->GetLastError());
  QString error;
  TSampleIds ids;
  if (!SeedSampleData(&ids, &error)) return Fail(QStringLiteral("Не удалось заполнить демонстрационную базу: ") + error);
  // The settings of the user who runs the program.
  RegWriteCU(kRegKey, QStringLiteral("DefaultUser"), QStringLiteral("1"));
  RegWriteCU(kRegKey, QStringLiteral("DefaultPsw"), QString());
  RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QString::number(ids.School));
  RegWriteCU(kRegKey, QStringLiteral("DefaultReportSet"), QString::number(ids.ReportSet));
  Out() << "Демонстрационная база создана: " << args[0] << Qt::endl;
  return 0;
}

const TCommandRegistration demo({"demo", "create"}, "PATH",
                                "новая база с демонстрационной настройкой: отчеты, учреждения, справочники; "
                                "настройки пользователя указывают на них",
                                DemoCreate);

}  // namespace
