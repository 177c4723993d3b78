// rdxctl demo create: a new database with the demo configuration (the shipped
// forms, a district's institutions with their users, the figures of the last
// two quarters), printed as JSON; with --use the current user's settings point
// at it so that the program opens on it logged on as the superior body.
// rdxctl forms install: the shipped forms, their catalogs and control ratios
// in a working database, without figures.
// rdxctl forms update: what the shipped forms have and a database made by an
// earlier installation lacks (columns, template versions, report sets, ratios),
// without touching stored reports.

#include "Commands.h"
#include "app/AppControl.h"
#include "app/demo/Demo.h"
#include "app/demo/DemoConfig.h"
#include "app/demo/DemoForms.h"
#include "app/demo/DemoFormsUpdate.h"
#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "db/OrgTypes.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void PrintJson(const QJsonObject& o) { Out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)); }

QString ModeName(int mode) {
  switch (mode) {
    case 1: return QStringLiteral("Подготовка отчетов");
    case 2: return QStringLiteral("Прием отчетов");
    default: return QStringLiteral("Администратор");
  }
}

QJsonObject InstitutionJson(const TDemoInstitution& i) {
  return {{QStringLiteral("id"), i.Id},
          {QStringLiteral("code"), i.Code},
          {QStringLiteral("name"), i.Name},
          {QStringLiteral("type"), i.Type},
          {QStringLiteral("type_name"), StoredOrgTypeName(i.Type)},
          {QStringLiteral("level"), i.Level}};
}

QString Month(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM")); }

QJsonObject SetJson(qint64 id, const QString& code, const QString& name) {
  return {{QStringLiteral("id"), id}, {QStringLiteral("code"), code}, {QStringLiteral("name"), name}};
}

QList<TDemoForm> ShippedForms() { return ManagerForms() + InstitutionForms(); }

int DemoCreate(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{QStringLiteral("--today")}, {QStringLiteral("--use")}, {}, 1, 1}, &o)) return 2;
  const bool use = o.Has(QStringLiteral("--use"));
  // A fixed day makes the same periods and figures whatever the day of the run.
  QDate today;
  if (o.Has(QStringLiteral("--today"))) {
    today = QDate::fromString(o.Value(QStringLiteral("--today")), QStringLiteral("yyyy-MM-dd"));
    if (!today.isValid() || today.year() < 2000) {
      Err() << QStringLiteral("Неверная дата --today: %1 (ожидается ГГГГ-ММ-ДД)\n").arg(o.Value(QStringLiteral("--today")));
      return Usage();
    }
  }
  const QStringList rest = o.Positional;

  TAppControl control(*dmDB);
  control.LoadTemplatesDir();
  control.LoadOtherSettings();
  TDemoOptions options;
  options.Database = rest[0];
  options.Forms = ShippedForms();
  options.TemplatesDir = Session->TemplatesDir;
  // Where the import window of this user looks first.
  const QString last = RegReadCU(kRegKey, QStringLiteral("LastExportFolder"));
  options.ExchangeDir = last.isEmpty() ? ExportFolder() : last;
  options.SubdirsOnImport = Session->SubdirsOnImport;
  options.PrgVersion = Session->PrgVersion;
  options.Today = today;

  TDemoResult r;
  QString error;
  if (!CreateDemo(options, &r, &error)) return Fail(error);

  const QHash<qint64, QString> setCodes = {{r.QuarterlySetId, kQuarterlySetCode},
                                           {r.AnnualSetId, kAnnualSetCode},
                                           {r.BodyQuarterlySetId, kBodyQuarterlySetCode},
                                           {r.BodyAnnualSetId, kBodyAnnualSetCode}};
  QJsonArray institutions, users;
  for (const TDemoInstitution& i : r.Institutions) institutions.append(InstitutionJson(i));
  for (const TDemoUser& u : r.Users)
    users.append(QJsonObject{{QStringLiteral("name"), u.Name},
                             {QStringLiteral("password"), u.Password},
                             {QStringLiteral("mode"), u.Mode},
                             {QStringLiteral("mode_name"), ModeName(u.Mode)},
                             {QStringLiteral("institution"), u.OrgCode},
                             {QStringLiteral("report_set"), setCodes.value(u.ReportSetId)}});
  QJsonObject notSent = InstitutionJson(r.NotSent);
  notSent[QStringLiteral("file")] = r.NotSentFile;
  const bool annual = r.CurrentSetId == r.AnnualSetId;
  QJsonObject out{
      {QStringLiteral("database"), r.Database},
      {QStringLiteral("periods"),
       QJsonObject{{QStringLiteral("current"), Month(r.Current)}, {QStringLiteral("previous"), Month(r.Previous)}}},
      {QStringLiteral("report_sets"),
       QJsonArray{SetJson(r.QuarterlySetId, kQuarterlySetCode, kQuarterlySetName),
                  SetJson(r.AnnualSetId, kAnnualSetCode, kAnnualSetName),
                  SetJson(r.BodyQuarterlySetId, kBodyQuarterlySetCode, kBodyQuarterlySetName),
                  SetJson(r.BodyAnnualSetId, kBodyAnnualSetCode, kBodyAnnualSetName)}},
      // The institutions' set of the current period, and the financial body's own one.
      {QStringLiteral("current_report_set"), annual ? kAnnualSetCode : kQuarterlySetCode},
      {QStringLiteral("superior_report_set"), setCodes.value(r.SuperiorSetId)},
      {QStringLiteral("institutions"), institutions},
      {QStringLiteral("users"), users},
      {QStringLiteral("deliberate_error"), InstitutionJson(r.DeliberateError)},
      {QStringLiteral("not_yet_sent"), notSent},
      {QStringLiteral("reports"), r.Reports},
      {QStringLiteral("seconds"), double(r.Milliseconds / 100) / 10.0},
      {QStringLiteral("settings"), use ? QStringLiteral("set") : QStringLiteral("untouched")},
  };
  if (use && !UseDemoSettings(r)) {
    out[QStringLiteral("settings")] = QStringLiteral("failed");
    PrintJson(out);
    return Fail(QStringLiteral("Демонстрационная база создана, но настройки пользователя не записаны"));
  }
  PrintJson(out);
  return 0;
}

int FormsInstall(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 1, 1}, &o)) return 2;
  dmDB->SetDatabaseName(TdmDB::NormalizeDatabaseName(o.Positional[0]));
  if (!dmDB->ConnectDB()) return Fail(dmDB->GetLastError());
  TFormsInstallResult r;
  QString error;
  if (!InstallForms(*dmDB, ShippedForms(), &r, &error)) return Fail(error);
  PrintJson({{QStringLiteral("reports"), r.Reports},
             {QStringLiteral("versions"), r.Versions},
             {QStringLiteral("checks"), r.Checks},
             {QStringLiteral("elements_added"), r.Elements},
             {QStringLiteral("elements_kept"), r.ElementsKept},
             {QStringLiteral("combinations"), r.Combinations},
             {QStringLiteral("report_sets"),
              QJsonArray{QJsonObject{{QStringLiteral("id"), r.QuarterlySetId}, {QStringLiteral("code"), kQuarterlySetCode}},
                         QJsonObject{{QStringLiteral("id"), r.AnnualSetId}, {QStringLiteral("code"), kAnnualSetCode}},
                         QJsonObject{{QStringLiteral("id"), r.BodyQuarterlySetId}, {QStringLiteral("code"), kBodyQuarterlySetCode}},
                         QJsonObject{{QStringLiteral("id"), r.BodyAnnualSetId}, {QStringLiteral("code"), kBodyAnnualSetCode}}}}});
  return 0;
}

int FormsUpdate(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, {{}, {}, {}, 1, 1}, &o)) return 2;
  dmDB->SetDatabaseName(TdmDB::NormalizeDatabaseName(o.Positional[0]));
  if (!dmDB->ConnectDB()) return Fail(dmDB->GetLastError());
  TFormsUpdateResult r;
  QString error;
  if (!UpdateForms(*dmDB, ShippedForms(), &r, &error)) return Fail(error);
  PrintJson({{QStringLiteral("reports_added"), r.ReportsAdded},
             {QStringLiteral("reports_changed"), r.ReportsChanged},
             {QStringLiteral("versions_added"), r.VersionsAdded},
             {QStringLiteral("versions_moved"), QJsonArray::fromStringList(r.VersionsMoved)},
             {QStringLiteral("report_sets_added"), r.SetsAdded},
             {QStringLiteral("members_added"), r.MembersAdded},
             {QStringLiteral("checks_added"), r.ChecksAdded},
             {QStringLiteral("checks_changed"), r.ChecksChanged}});
  return 0;
}

const TCommandRegistration demo({"demo", "create"}, "PATH [--use] [--today YYYY-MM-DD]",
                                "новая база с демонстрационной настройкой: отчетные формы, учреждения района с "
                                "пользователями, отчеты за два последних квартала; JSON с учреждениями, паролями и "
                                "периодами; --use: настройки пользователя указывают на нее (вход под вышестоящим "
                                "учреждением); --today: день, от которого считаются периоды (те же данные в любой день)",
                                DemoCreate);
const TCommandRegistration forms({"forms", "install"}, "DB",
                                 "установить в рабочую базу отчетные формы с наборами отчетов, контрольными "
                                 "соотношениями и справочниками (без данных); повторная установка не выполняется; JSON",
                                 FormsInstall);
const TCommandRegistration formsUpdate({"forms", "update"}, "DB",
                                       "дополнить отчетные формы базы, установленные раньше, тем, что есть в поставке: "
                                       "колонки, версии шаблонов (новая версия начинается после последнего периода с "
                                       "отчетами), наборы отчетов, контрольные соотношения; сохраненные отчеты не "
                                       "меняются; JSON",
                                       FormsUpdate);

}  // namespace
