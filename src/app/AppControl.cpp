#include "app/AppControl.h"
#include "util/Passwords.h"

#include "app/CommandLine.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "core/ProgramPaths.h"
#include "util/Utils.h"

#include <QCoreApplication>
#include <QDate>

TAppControl* AppControl = nullptr;

void TAppControl::LoadDBConfig() {
  QString path;
  if (CommandLine().HasBase) path = CommandLine().Base;
  if (path.isEmpty()) path = RegReadLM(kRegKey, QStringLiteral("Base"));
  if (path.isEmpty()) path = kDefaultDatabase;
  path = TdmDB::NormalizeDatabaseName(path);
  FDb.SetDatabaseName(path);
  Session->DBPath = path;
}

bool TAppControl::ConnectDB() {
  const bool ok = FDb.ConnectDB();
  Session->DBConnected = ok;
  if (!ok && OnConnectFailed) {
    // The dialog may see the program ended (and this object released): call a
    // copy of the hook and touch nothing afterwards.
    const auto hook = OnConnectFailed;
    hook(FDb.GetLastError());
  }
  return ok;
}

namespace {

// A stored id whose name the database knows, or nothing.
bool KnownId(const QString& value, const std::function<QString(qint64)>& nameOf, qint64* id, QString* name) {
  bool ok = false;
  const qint64 v = value.trimmed().toLongLong(&ok);
  if (!ok) return false;
  const QString n = nameOf(v);
  if (n.isEmpty()) return false;
  *id = v;
  *name = n;
  return true;
}

}  // namespace

void TAppControl::LoadDefaultUser() {
  TSession& s = *Session;
  if (!KnownId(RegReadCU(kRegKey, QStringLiteral("DefaultUser")), [this](qint64 id) { return FDb.Users_GetNameById(id); },
               &s.UserId, &s.User)) {
    s.User = QStringLiteral("---");
    s.UserId = -1;
  }
  if (s.UserId == -1) {
    s.Password.clear();
    return;
  }
  s.Password = s.User;
  const QString stored = RegReadCU(kRegKey, QStringLiteral("DefaultPsw"));
  if (!stored.isEmpty()) {
    s.Password = UnscramblePassword(stored, ScrambleKey());
  } else if (FDb.Users_CheckPassword(s.User, s.Password) == -1) {
    s.User = QStringLiteral("---");
    s.UserId = -1;
  }
}

void TAppControl::LoadDefaultOrganization(bool commandLine) {
  TSession& s = *Session;
  s.Organization.clear();
  if (commandLine && CommandLine().HasOrg) {
    s.OrganizationId = FDb.Organizations_GetIdByCode(CommandLine().Org);
    s.Organization = FDb.Organizations_GetNameById(s.OrganizationId);
    return;
  }
  if (!KnownId(RegReadCU(kRegKey, QStringLiteral("DefaultOrganization")),
               [this](qint64 id) { return FDb.Organizations_GetNameById(id); }, &s.OrganizationId, &s.Organization)) {
    s.Organization = QStringLiteral("---");
    s.OrganizationId = -1;
  }
}

void TAppControl::LoadDefaultReportSet() {
  TSession& s = *Session;
  if (!KnownId(RegReadCU(kRegKey, QStringLiteral("DefaultReportSet")),
               [this](qint64 id) { return FDb.ReportSets_GetNameById(id); }, &s.ReportSetId, &s.ReportSet)) {
    s.ReportSet = QStringLiteral("---");
    s.ReportSetId = -1;
  }
}

void TAppControl::LoadDefaultMonth() {
  bool ok = false;
  const QString v = RegReadCU(kRegKey, QStringLiteral("DefaultMonth")).trimmed();
  const int m = v.toInt(&ok);
  Session->MonthStr = ok && m >= 1 && m <= 12 ? QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'))
                                              : QDate::currentDate().toString(QStringLiteral("MM"));
}

void TAppControl::LoadDefaultYear() {
  bool ok = false;
  const QString v = RegReadCU(kRegKey, QStringLiteral("DefaultYear")).trimmed();
  const int y = v.toInt(&ok);
  Session->YearStr = ok && y >= 1 && y <= 9999 ? QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0'))
                                               : QDate::currentDate().toString(QStringLiteral("yyyy"));
}

void TAppControl::LoadTemplatesDir() {
  const QString v = RegReadCU(kRegKey, QStringLiteral("TemplatesDir"));
  Session->TemplatesDir = v.isEmpty() ? ProgramDir() + QStringLiteral("TEMPLATES/") : IncludeTrailingPathDelimiter(v);
}

void TAppControl::LoadOtherSettings() {
  TSession& s = *Session;
  const QString host = RegReadCU(kRegKey, QStringLiteral("ServerHost"));
  s.ServerHost = host.isEmpty() ? kDefaultServerHost : host;
  s.ProxyUser = RegReadCU(kRegKey, QStringLiteral("ProxyUser"));
  s.ProxyPsw = RegReadCU(kRegKey, QStringLiteral("ProxyPsw"));
  s.NoLoginAsUchr = RegReadBoolCU(QStringLiteral("NoLoginAsUchr"), false);
  s.SubdirsOnImport = RegReadBoolCU(QStringLiteral("SubdirsOnImport"), false);
  s.IsThousandSeparator = RegReadBoolCU(QStringLiteral("IsThousandSeparator"), false);
  s.FullOrgName = RegReadBoolCU(QStringLiteral("FullOrgName"), false);
  s.NoRemovableDrives = RegReadBoolCU(QStringLiteral("NoRemovableDrives"), false);
  s.UpdatePrgInterval = int(RegReadIntCU(QStringLiteral("UpdatePrgInterval"), 30));
  s.UpdateOtchInterval = int(RegReadIntCU(QStringLiteral("UpdateOtchInterval"), 30));
  s.PeriodBackUp = int(RegReadIntCU(QStringLiteral("PeriodBackUp"), 1));
  const auto colour = [](const QString& name, uint32_t def) {
    const qint64 v = RegReadIntCU(name, -1);
    return v >= 0 && v <= 0xFFFFFF ? uint32_t(v) : def;
  };
  s.ColorAutosum = colour(QStringLiteral("ColorAutosum"), 65535);
  s.ColorFAutosum = colour(QStringLiteral("ColorFAutosum"), 0);
  s.ColorControl = colour(QStringLiteral("ColorControl"), 128);
  s.ColorFControl = colour(QStringLiteral("ColorFControl"), 16777215);
  s.ExportFK_0503769_1214_otd = RegReadBoolCU(QStringLiteral("ExportFK_0503769_1214_otd"), false);

  TFormatSettings& fs = FormatSettings();
  if (s.IsThousandSeparator && (fs.ThousandSeparator == QLatin1Char(',') || fs.ThousandSeparator == QLatin1Char('.')))
    fs.ThousandSeparator = QChar(0x00A0);
}

void TAppControl::Term() {
  FDb.DisconnectDB();
  QCoreApplication::quit();
}
