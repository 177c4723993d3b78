#include "app/demo/Demo.h"

#include "app/demo/DemoConfig.h"
#include "app/demo/DemoTree.h"
#include "app/demo/DemoWriter.h"
#include "consolidation/TotalControl.h"
#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "db/DBSeeding.h"
#include "exchange/ExportControl.h"
#include "update/UpdInst.h"
#include "util/Md5.h"
#include "util/Passwords.h"
#include "util/Utils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

const QString kAdminName = QStringLiteral("admin");
// The founder of every institution of the district.
const QString kFounder = QStringLiteral("Администрация Озерского муниципального района");
const char* const kFounderOkpo = "02100005";
const char* const kFounderInn = "4612000998";
const char* const kTaxOffice = "4612";

// The demo's deliberate choices among its institutions.
const char* const kDeliberateErrorCode = "4600000100010000";  // a budget-funded school
const char* const kNotSentCode = "4600000200020000";          // the museum

[[noreturn]] void Fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

QString Month(const QDate& period) { return period.toString(QStringLiteral("MM.yyyy")); }

// Whether an institution of `orgType` files the form; bodies are offered every
// form and file those their figures exist for.
bool Files(const TFormDef& def, int orgType) {
  if (orgType == 0 || def.OrgSubType == 0) return true;
  const int t = orgType == 3 ? 2 : orgType;
  return def.OrgSubType == t || (t == 2 && def.OrgSubType == 3);
}

// The financing type of a template sheet ("4;Госзадание"); "1" for the
// single "-1" sheet of a form without per-type sheets.
QString FinOfSheet(const QString& sheet) {
  const QString code = sheet.section(QLatin1Char(';'), 0, 0).trimmed();
  return code == QLatin1String("-1") || code.isEmpty() ? QStringLiteral("1") : code;
}

// When the reports of a period were made and (when they came by exchange)
// loaded: a few days after the period, an institution after another, never
// later than now.
void ReportDates(const QDate& period, int index, const QDateTime& now, QDateTime* created, QDateTime* loaded) {
  const QDate end(period.year(), period.month(), period.daysInMonth());
  QDateTime c(end.addDays(4 + index % 6), QTime(9, 30).addSecs(index * 17 * 60));
  QDateTime l = c.addSecs(26 * 3600);
  const QDateTime latest = now.addSecs(-600);
  if (l > latest) {
    l = latest;
    if (c >= l) c = l.addSecs(-3600 + index * 60);
  }
  *created = c;
  *loaded = l;
}

TRekvArray Requisites(const TDemoOrg& org) {
  TRekvArray r;
  const TDemoOrg* parent = DemoParent(org);
  r[REKV_OKPO] = org.Okpo;
  r[REKV_INN] = org.Inn;
  r[REKV_OKATO] = org.Oktmo;
  r[REKV_KPP] = org.Kpp;
  r[REKV_FNSCOD] = QLatin1String(kTaxOffice);
  r[REKV_OKVED] = org.Okved;
  r[REKV_NAMEU] = kFounder;
  // The body that acts as founder: the main manager for an institution, the
  // administration itself for the bodies.
  r[REKV_ORGANU] = org.Level == 3 && parent ? parent->FullName : kFounder;
  r[REKV_OKPOU] = org.Level == 3 && parent ? parent->Okpo : QString::fromLatin1(kFounderOkpo);
  r[REKV_INNU] = org.Level == 3 && parent ? parent->Inn : QString::fromLatin1(kFounderInn);
  r[REKV_GLBK] = org.Grbs;
  r[REKV_RUKDOLG] = org.HeadPost;
  r[REKV_RUKFIO] = org.Head;
  r[REKV_RFEFIO] = org.EconomistHead;
  r[REKV_GLBUHFIO] = org.ChiefAccountant;
  r[REKV_ISPDOLG] = org.ExecutorPost;
  r[REKV_ISPFIO] = org.Executor;
  r[REKV_ISPTEL] = org.Phone;
  return r;
}

class TDemoBuilder {
 public:
  TDemoBuilder(const TDemoOptions& o, TDemoResult& r) : o_(o), r_(r), db_(*dmDB) {}

  void Run() {
    const QDate today = o_.Today.isValid() ? o_.Today : QDate::currentDate();
    const QPair<QDate, QDate> periods = DemoPeriods(today);
    r_.Current = periods.first;
    r_.Previous = periods.second;
    if (o_.Today.isValid()) {
      // A given day: the same stamps on every run.
      now_ = QDateTime(today, QTime(10, 0));
    } else {
      now_ = QDateTime(today, QTime::currentTime());
      if (now_ > QDateTime::currentDateTime()) now_ = QDateTime::currentDateTime();
    }

    Step(5, QStringLiteral("Установка отчетных форм"));
    TFormsInstallResult installed;
    QString error;
    if (!InstallForms(db_, o_.Forms, &installed, &error)) Fail(error);
    r_.QuarterlySetId = installed.QuarterlySetId;
    r_.AnnualSetId = installed.AnnualSetId;
    r_.BodyQuarterlySetId = installed.BodyQuarterlySetId;
    r_.BodyAnnualSetId = installed.BodyAnnualSetId;
    r_.CurrentSetId = SetOf(r_.Current);
    r_.SuperiorSetId = SetOf(r_.Current, true);

    Step(10, QStringLiteral("Учреждения и пользователи"));
    Batch([&] { AddTreeAndUsers(); });

    int step = 0;
    const int steps = 2 * DemoOrganizations().size();
    for (const QDate& period : {r_.Previous, r_.Current}) {
      for (int i = 0; i < DemoOrganizations().size(); ++i) {
        const TDemoOrg& org = DemoOrganizations()[i];
        Step(15 + 75 * step++ / qMax(1, steps),
             QStringLiteral("Отчеты за %1: %2").arg(Month(period), org.Name));
        // The financial body files in its own set (with the forms of the consolidated budget).
        const bool body = org.Level == 1;
        TDemoWriter& writer = Writer(period, body);
        for (const TDemoForm& form : FormsOfPeriod(o_.Forms, period, body))
          if (Files(form.Def, org.Type)) WriteForm(writer, form, org, i, period);
        FreshStatements();
      }
    }

    Step(92, QStringLiteral("Даты загрузки отчетов"));
    Batch([&] { SetReportDates(); });
    Step(95, QStringLiteral("Файл обмена неотправленных отчетов"));
    LeaveNotSent();
    Step(97, QStringLiteral("Сводные отчеты главных распорядителей"));
    ConsolidateManagers();
    TUtils::Progress(-1, QString(), QString(), false, true);
  }

  // The exchange file written by this run (removed again when the run fails).
  QString WrittenFile;

 private:
  void Step(int pos, const QString& text) {
    TUtils::Progress(pos, text, QStringLiteral("Создание демонстрационной базы"), false, true);
  }

  // Runs `body` in one transaction; any failure rolls it back and ends the run.
  template <typename F>
  void Batch(F&& body) {
    if (!db_.BeginBatch()) Fail(db_.GetLastError());
    const bool ok = SeedExecute(db_, false, [&] {
      body();
      return true;
    });
    if (!db_.EndBatch(ok)) Fail(db_.GetLastError());
  }

  // The data module keeps its statements prepared for the whole connection,
  // with the plans the optimizer chose for the tables as they were then. The
  // demo starts on empty tables: a plan made for them (a table read in full)
  // would make every later report slower than the one before. A new connection
  // prepares them again for the tables as they are now.
  void FreshStatements() {
    db_.DisconnectDB();
    if (!db_.ConnectDB()) Fail(db_.GetLastError());
  }

  // The report set of a period: the institutions' one, or the financial body's own.
  qint64 SetOf(const QDate& period, bool body = false) const {
    if (body) return IsAnnualPeriod(period) ? r_.BodyAnnualSetId : r_.BodyQuarterlySetId;
    return IsAnnualPeriod(period) ? r_.AnnualSetId : r_.QuarterlySetId;
  }

  TDemoWriter& Writer(const QDate& period, bool body) {
    const qint64 set = SetOf(period, body);
    auto it = writers_.find(set);
    if (it == writers_.end()) {
      TWorkContext context;
      context.Period = period;
      context.ReportSetId = set;
      context.TemplatesDir = o_.TemplatesDir;
      it = writers_.insert(set, std::make_shared<TDemoWriter>(context));
    }
    return **it;
  }

  void AddTreeAndUsers() {
    // The administrator keeps the default account; it gets a password of the
    // required length in place of the shipped one.
    const qint64 admin = db_.Users_GetIdByName(kAdminName).toLongLong();
    if (admin <= 0) Fail(QStringLiteral("В новой базе нет пользователя ") + kAdminName);
    TDemoUser adminUser;
    adminUser.Id = admin;
    adminUser.Name = kAdminName;
    adminUser.Password = DemoPassword(kAdminName);
    adminUser.Mode = 0;
    adminUser.ReportSetId = r_.SuperiorSetId;
    if (db_.Users_Mod(admin, kAdminName, adminUser.Password, 0) != admin)
      Fail(QStringLiteral("Пароль администратора не изменен: ") + db_.GetLastError());
    r_.Users << adminUser;

    for (const TDemoOrg& org : DemoOrganizations()) {
      const qint64 id = db_.Organizations_Add(org.Code, org.Name, org.FullName, org.Inn, org.Type, org.Account, org.Email);
      if (id <= 0) Fail(QStringLiteral("Учреждение %1 не добавлено: %2").arg(org.Code, db_.GetLastError()));
      if (!db_.OrgRekv_Syn(id, Requisites(org)))
        Fail(QStringLiteral("Реквизиты учреждения %1 не записаны: %2").arg(org.Code, db_.GetLastError()));
      TDemoInstitution inst;
      inst.Id = id;
      inst.Code = org.Code;
      inst.Name = org.Name;
      inst.Type = org.Type;
      inst.Level = org.Level;
      r_.Institutions << inst;
      if (org.Level == 1) r_.Superior = inst;
      if (org.Code == QLatin1String(kDeliberateErrorCode)) r_.DeliberateError = inst;
      if (org.Code == QLatin1String(kNotSentCode)) r_.NotSent = inst;

      // Network exchange knows an institution's user by the institution's code.
      TDemoUser user;
      user.Name = org.Code;
      user.Password = DemoPassword(org.Code);
      user.Mode = org.Type == 0 ? 2 : 1;
      user.OrgCode = org.Code;
      user.ReportSetId = org.Level == 1 ? r_.SuperiorSetId : r_.CurrentSetId;
      user.Id = db_.Users_Add(user.Name, user.Password, user.Mode);
      if (user.Id <= 0) Fail(QStringLiteral("Пользователь %1 не добавлен: %2").arg(user.Name, db_.GetLastError()));
      r_.Users << user;
      if (org.Level == 1) r_.SuperiorUser = user;
    }
  }

  qint64 OrgId(const QString& code) const {
    for (const TDemoInstitution& i : r_.Institutions)
      if (i.Code == code) return i.Id;
    return -1;
  }

  void WriteForm(TDemoWriter& writer, const TDemoForm& form, const TDemoOrg& org, int index, const QDate& period) {
    const qint64 orgId = OrgId(org.Code);
    const QStringList sheets = writer.Sheets(form, orgId, period);
    if (sheets.isEmpty())
      Fail(QStringLiteral("Шаблон отчета %1 не прочитан: %2").arg(form.Def.Code, writer.GetLastError()));
    for (int s = 0; s < sheets.size(); ++s) {
      TDemoFillContext fill;
      fill.OrgCode = org.Code;
      fill.OrgType = org.Type;
      fill.Index = index;
      fill.Scale = org.Scale;
      fill.Period = period;
      fill.FinCode = FinOfSheet(sheets[s]);
      fill.SheetIndex = s;
      fill.DeliberateError = org.Code == QLatin1String(kDeliberateErrorCode) && period == r_.Current;
      TDemoValues values;
      if (!form.Fill || !form.Fill(fill, &values)) continue;
      // A body is a state-run institution in its own reports: type 0 stands
      // for all types together, which is seen but never edited.
      TDemoFillContext stored = fill;
      if (stored.OrgType == 0) stored.OrgType = 1;
      if (!writer.Write(form, orgId, stored, values))
        Fail(QStringLiteral("Отчет %1 (лист «%2») учреждения %3 за %4 не записан: %5")
                 .arg(form.Def.Code, sheets[s], org.Code, Month(period), writer.GetLastError()));
      ++r_.Reports;
    }
  }

  // Reports of the institutions below the superior body came to it by
  // exchange: they carry a load date. The superior body made its own.
  void SetReportDates() {
    for (int i = 0; i < DemoOrganizations().size(); ++i) {
      const TDemoOrg& org = DemoOrganizations()[i];
      for (const QDate& period : {r_.Previous, r_.Current}) {
        QDateTime created, loaded;
        ReportDates(period, i, now_, &created, &loaded);
        const bool exchanged = org.Level > 1 && !(org.Code == QLatin1String(kNotSentCode) && period == r_.Current);
        SeedExec(db_, QStringLiteral("UPDATE FORMHEADERS SET DATECREATE = :CREATED, DATELOAD = :LOADED WHERE ID_ORGANIZATION = "
                                ":ORG AND PERIOD = :PERIOD"),
                 {{QStringLiteral("CREATED"), created},
                  {QStringLiteral("LOADED"), exchanged ? QVariant(loaded) : QVariant()},
                  {QStringLiteral("ORG"), OrgId(org.Code)},
                  {QStringLiteral("PERIOD"), period}});
      }
    }
  }

  // The institution that has not sent its current reports yet: they are
  // written to its exchange file where the superior body's import window
  // looks, and taken out of the database.
  void LeaveNotSent() {
    const qint64 orgId = r_.NotSent.Id;
    QString folder = IncludeTrailingPathDelimiter(o_.ExchangeDir);
    if (o_.SubdirsOnImport)
      folder += QStringLiteral("RDX/") + r_.Superior.Code + QLatin1Char('/') + r_.Current.toString(QStringLiteral("yyyyMM")) +
                QLatin1Char('/');
    if (!QDir().mkpath(folder)) Fail(QStringLiteral("Папка %1 не создана").arg(folder));
    TExchangeContext context;
    context.Period = r_.Current;
    context.OrganizationId = orgId;
    context.ReportSetId = r_.CurrentSetId;
    context.PrgVersion = o_.PrgVersion;
    TExportControl exporter(db_, context);
    if (!exporter.ExecuteExport(folder, false, orgId, TExportControl::kFormatRdx) || exporter.Files().isEmpty())
      Fail(QStringLiteral("Файл обмена учреждения %1 не записан: %2").arg(r_.NotSent.Code, exporter.GetLastError()));
    WrittenFile = exporter.Files().first().Path;
    r_.NotSentFile = WrittenFile;
    if (db_.FormHeaders_RemByOrgIdAndPeriod(orgId, r_.Current) < 0)
      Fail(QStringLiteral("Отчеты учреждения %1 за %2 не удалены из базы: %3")
               .arg(r_.NotSent.Code, Month(r_.Current), db_.GetLastError()));
  }

  // A main manager's report of a financing and institution type that its
  // institutions report too is its consolidation of theirs, saved by the
  // consolidation (marked, no load date): the financial body counts those
  // figures from below. Its reports of other types are its own, as sent.
  void ConsolidateManagers() {
    for (const QDate& period : {r_.Previous, r_.Current})
      for (int i = 0; i < DemoOrganizations().size(); ++i) {
        const TDemoOrg& org = DemoOrganizations()[i];
        if (org.Level != 2) continue;
        const qint64 orgId = OrgId(org.Code);
        TWorkContext context;
        context.Period = period;
        context.OrganizationId = orgId;
        context.ReportSetId = SetOf(period);
        context.TemplatesDir = o_.TemplatesDir;
        TGrid grid, shadow;
        TTotalControl engine(db_, grid, shadow, context, orgId, period);
        // Made a few hours after the last of its institutions' reports had come in.
        QDateTime made;
        for (int j = 0; j < DemoOrganizations().size(); ++j) {
          const TDemoOrg* parent = DemoParent(DemoOrganizations()[j]);
          if (!parent || parent->Code != org.Code) continue;
          QDateTime created, loaded;
          ReportDates(period, j, now_, &created, &loaded);
          if (!made.isValid() || loaded > made) made = loaded;
        }
        made = std::min(made.addSecs(3 * 3600), now_);
        const QList<TCatalogEntity> reports = engine.ReportList().List();
        for (int k = 0; k < reports.size(); ++k) {
          TTotalData below(db_, orgId, org.Code, reports[k].Id, period);
          TDataRows own;
          if (!below.ReadHeaders()) Fail(below.GetLastError());
          if (!db_.TotalOwnHeaders_Get(orgId, reports[k].Id, period, &own))
            Fail(QStringLiteral("Отчеты учреждения %1 не прочитаны: %2").arg(org.Code, db_.GetLastError()));
          const QList<QPair<qint64, int>> counted = below.CountedPairs();
          for (int r = 0; r < own.Rows.size(); ++r) {
            const qint64 fin = own.Value(r, own.ColumnIndex(QStringLiteral("ID_FIN"))).toLongLong();
            const int type = own.Value(r, own.ColumnIndex(QStringLiteral("ORGTYPE"))).toInt();
            if (!counted.contains(QPair<qint64, int>(fin, type))) continue;
            engine.SetReportIndex(k);
            if (!engine.SelectFinancing(fin, type) || !engine.WriteDataToDB(true))
              Fail(QStringLiteral("Свод отчета %1 учреждения %2 за %3 не сохранен: %4")
                       .arg(reports[k].CatElCode, org.Code, Month(period), engine.GetLastError()));
            // Setting a date takes the mark away: it is put back.
            const qint64 header = db_.FormHeaders_Get(orgId, reports[k].Id, period, fin, type);
            if (header <= 0 || db_.FormHeaders_SetDates(header, made, QDateTime(), QDateTime()) == -1 ||
                !db_.FormHeaders_SetConsolidated(header))
              Fail(QStringLiteral("Дата свода %1 учреждения %2 не записана: %3").arg(reports[k].CatElCode, org.Code, db_.GetLastError()));
          }
        }
      }
  }

  const TDemoOptions& o_;
  TDemoResult& r_;
  TdmDB& db_;
  QDateTime now_;
  QMap<qint64, std::shared_ptr<TDemoWriter>> writers_;
};

}  // namespace

QPair<QDate, QDate> DemoPeriods(const QDate& today) {
  // The quarter of `today` is not completed yet, even on its last day: the
  // current reporting period is the last month of the quarter before it
  // (month 0 is December of the year before).
  const int quarterEnd = (today.month() - 1) / 3 * 3;
  const QDate current = quarterEnd == 0 ? QDate(today.year() - 1, 12, 1) : QDate(today.year(), quarterEnd, 1);
  return {current, current.addMonths(-3)};
}

QString DemoPassword(const QString& userName) {
  return QStringLiteral("Demo-") + MD5DigestToHex(MD5String(QStringLiteral("RDX demo ") + userName)).left(8);
}

bool CreateDemo(const TDemoOptions& options, TDemoResult* result, QString* error) {
  QElapsedTimer clock;
  clock.start();
  TDemoResult r;
  const QString name = TdmDB::NormalizeDatabaseName(options.Database);
  r.Database = name;
  dmDB->SetDatabaseName(name);
  // The demo is written with the database's forced writes off (each of its
  // thousands of small writes would otherwise wait for the disk) and they are
  // switched on again when it is complete.
  struct TWritesGuard {
    ~TWritesGuard() { dmDB->ForcedWrites = -1; }
  } writesGuard;
  dmDB->ForcedWrites = 0;
  TUpdInst inst(*dmDB);
  if (!inst.CreateNewDB()) {
    *error = QStringLiteral("Демонстрационная база не создана: ") + inst.GetLastError();
    return false;
  }
  if (!dmDB->ConnectDB()) {
    *error = dmDB->GetLastError();
    return false;
  }
  TDemoBuilder builder(options, r);
  try {
    builder.Run();
    dmDB->DisconnectDB();
    dmDB->ForcedWrites = 1;
    if (!dmDB->ConnectDB()) Fail(dmDB->GetLastError());
  } catch (const std::exception& e) {
    TUtils::Progress(-1, QString(), QString(), false, true);
    *error = QStringLiteral("Демонстрационная база не создана: ") + QString::fromStdString(e.what());
    // Nothing half-made stays behind: the new database and the file of this run go.
    dmDB->DisconnectDB();
    if (!builder.WrittenFile.isEmpty()) QFile::remove(builder.WrittenFile);
    if (!TdmDB::IsRemoteDatabaseName(name) && !QFile::remove(name))
      *error += QStringLiteral("\rНедостроенную базу данных %1 удалить не удалось.").arg(name);
    return false;
  }
  r.Milliseconds = clock.elapsed();
  if (result) *result = r;
  return true;
}

bool UseDemoSettings(const TDemoResult& r) {
  bool ok = RegWriteCU(kRegKey, QStringLiteral("DefaultUser"), QString::number(r.SuperiorUser.Id));
  // The password differs from the name: it is kept scrambled with this computer's key.
  ok = ok && RegWriteCU(kRegKey, QStringLiteral("DefaultPsw"), ScramblePassword(r.SuperiorUser.Password, ScrambleKey()));
  ok = ok && RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QString::number(r.Superior.Id));
  ok = ok && RegWriteCU(kRegKey, QStringLiteral("DefaultReportSet"), QString::number(r.SuperiorUser.ReportSetId));
  ok = ok && RegWriteCU(kRegKey, QStringLiteral("DefaultMonth"), r.Current.toString(QStringLiteral("MM")));
  ok = ok && RegWriteCU(kRegKey, QStringLiteral("DefaultYear"), r.Current.toString(QStringLiteral("yyyy")));
  return ok;
}
