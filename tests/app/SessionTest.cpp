#include "DbSupport.h"
#include "util/Passwords.h"
#include "TestSupport.h"
#include "db/DBManager.h"
#include "app/AppControl.h"
#include "app/CommandLine.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "core/ProgramPaths.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QSettings>

namespace {

// A session and controller for one test, in a private program folder and store.
class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Session;
    session_ = new TSession;
    Session = session_;
  }
  void TearDown() override {
    Session = saved_;
    delete session_;
  }
  TTempHome home;
  TDialogRecorder dialogs;
  TSession* session_ = nullptr;
  TSession* saved_ = nullptr;
  TdmDB db_;  // not connected: the settings alone
  TAppControl control{db_};
};

TEST_F(SessionFixture, InitialValues) {
  const TSession s;
  EXPECT_FALSE(s.DBConnected);
  EXPECT_EQ(s.UserId, 0);
  EXPECT_EQ(s.SubMode, 0);
  EXPECT_EQ(s.UpdateDir, QStringLiteral("UPDATE/"));
  EXPECT_EQ(s.BackupDir, QStringLiteral("BACKUP/"));
  EXPECT_TRUE(s.BackupOnImport);
  EXPECT_EQ(s.ColorAutosum, 65535u);
  EXPECT_EQ(s.ColorControl, 128u);
  EXPECT_EQ(s.ColorFAutosum, 0u);
  EXPECT_EQ(s.ColorFControl, 16777215u);
  EXPECT_EQ(s.UpdatePrgInterval, 0);
  EXPECT_EQ(s.PeriodBackUp, 0);
  EXPECT_EQ(s.ExeVersion, FormatVersion(OwnFileVersion()));
  EXPECT_EQ(s.PrgVersion, s.ExeVersion);  // no PRGVERSION file in the program folder
  EXPECT_EQ(s.PrgVersionDistrib, s.PrgVersion);
  EXPECT_TRUE(s.NeedExeVersion.isEmpty());
  EXPECT_TRUE(s.HTTPUserAgent.startsWith(QStringLiteral("Mozilla/5.0 (Windows; U; MSIE 8.0; Windows NT ")));
  EXPECT_TRUE(s.HTTPUserAgent.endsWith(QStringLiteral("; ru-RU)")));
}

TEST_F(SessionFixture, OtherSettingsDefaultsWhenTheStoreIsEmpty) {
  control.LoadOtherSettings();
  const TSession& s = *Session;
  EXPECT_EQ(s.ServerHost, kDefaultServerHost);
  EXPECT_EQ(s.UpdatePrgInterval, 30);
  EXPECT_EQ(s.UpdateOtchInterval, 30);
  EXPECT_EQ(s.PeriodBackUp, 1);
  EXPECT_FALSE(s.IsThousandSeparator);
  EXPECT_FALSE(s.NoRemovableDrives);
  EXPECT_EQ(s.ColorAutosum, 65535u);
  EXPECT_EQ(s.ColorFControl, 16777215u);
  EXPECT_FALSE(s.ExportFK_0503769_1214_otd);
}

TEST_F(SessionFixture, OtherSettingsRoundTripAndBadValues) {
  const struct {
    const char* name;
    const char* value;
  } stored[] = {
      {"ServerHost", "https://exchange.example/"}, {"ProxyUser", "proxy"}, {"ProxyPsw", "secret"},
      {"NoLoginAsUchr", "1"}, {"SubdirsOnImport", "true"},  // only "1" is true
      {"IsThousandSeparator", "1"}, {"FullOrgName", "yes"}, {"NoRemovableDrives", "1"},
      {"UpdatePrgInterval", "abc"}, {"UpdateOtchInterval", "5"}, {"PeriodBackUp", "0"},
      {"ColorAutosum", "255"}, {"ColorControl", "red"}, {"ColorFAutosum", "99999999"},
      {"ExportFK_0503769_1214_otd", "1"},
  };
  for (const auto& v : stored)
    ASSERT_TRUE(RegWriteCU(kRegKey, QString::fromLatin1(v.name), QString::fromLatin1(v.value)));
  control.LoadOtherSettings();
  const TSession& s = *Session;
  EXPECT_EQ(s.ServerHost, QStringLiteral("https://exchange.example/"));
  EXPECT_EQ(s.ProxyUser, QStringLiteral("proxy"));
  EXPECT_EQ(s.ProxyPsw, QStringLiteral("secret"));
  EXPECT_TRUE(s.NoLoginAsUchr);
  EXPECT_FALSE(s.SubdirsOnImport);
  EXPECT_TRUE(s.IsThousandSeparator);
  EXPECT_FALSE(s.FullOrgName);
  EXPECT_TRUE(s.NoRemovableDrives);
  EXPECT_EQ(s.UpdatePrgInterval, 30);
  EXPECT_EQ(s.UpdateOtchInterval, 5);
  EXPECT_EQ(s.PeriodBackUp, 0);
  EXPECT_EQ(s.ColorAutosum, 255u);
  EXPECT_EQ(s.ColorControl, 128u);      // not a number: default
  EXPECT_EQ(s.ColorFAutosum, 0u);       // not a colour: default
  EXPECT_TRUE(s.ExportFK_0503769_1214_otd);
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

TEST_F(SessionFixture, MonthYearTemplatesAndDatabaseDefaults) {
  control.LoadDefaultMonth();
  control.LoadDefaultYear();
  EXPECT_EQ(Session->MonthStr, QDate::currentDate().toString(QStringLiteral("MM")));
  EXPECT_EQ(Session->YearStr, QDate::currentDate().toString(QStringLiteral("yyyy")));
  RegWriteCU(kRegKey, QStringLiteral("DefaultMonth"), QStringLiteral("3"));
  RegWriteCU(kRegKey, QStringLiteral("DefaultYear"), QStringLiteral("2023"));
  control.LoadDefaultMonth();
  control.LoadDefaultYear();
  EXPECT_EQ(Session->MonthStr, QStringLiteral("03"));
  EXPECT_EQ(Session->YearStr, QStringLiteral("2023"));
  EXPECT_EQ(Session->GetPeriod(), QDate(2023, 3, 1));
  RegWriteCU(kRegKey, QStringLiteral("DefaultMonth"), QStringLiteral("13"));
  control.LoadDefaultMonth();
  EXPECT_EQ(Session->MonthStr, QDate::currentDate().toString(QStringLiteral("MM")));

  control.LoadTemplatesDir();
  EXPECT_EQ(Session->TemplatesDir, ProgramDir() + QStringLiteral("TEMPLATES/"));
  RegWriteCU(kRegKey, QStringLiteral("TemplatesDir"), QStringLiteral("/srv/templates"));
  control.LoadTemplatesDir();
  EXPECT_EQ(Session->TemplatesDir, QStringLiteral("/srv/templates/"));

  SetCommandLine(TCommandLine());
  control.LoadDBConfig();
  EXPECT_EQ(Session->DBPath, QDir::current().absoluteFilePath(QStringLiteral("rdx.fdb")));  // made absolute
  ASSERT_TRUE(RegWriteLM(kRegKey, QStringLiteral("Base"), QStringLiteral("/data/rdx.fdb")));
  control.LoadDBConfig();
  EXPECT_EQ(Session->DBPath, QStringLiteral("/data/rdx.fdb"));
  SetCommandLine(TCommandLine::Parse({QStringLiteral("-base/other.fdb")}));
  control.LoadDBConfig();
  EXPECT_EQ(Session->DBPath, QStringLiteral("/other.fdb"));
  SetCommandLine(TCommandLine::Parse({QStringLiteral("-baseserver/3051:/data/x.fdb")}));
  control.LoadDBConfig();
  EXPECT_EQ(Session->DBPath, QStringLiteral("server/3051:/data/x.fdb"));  // a server's path stays as it is
  SetCommandLine(TCommandLine());
}

TEST_F(SessionFixture, StoreKeysGroupsAndDeletes) {
  ASSERT_TRUE(RegWriteCU(QStringLiteral("Software\\RDX\\History_Logon"), QStringLiteral("H0"), QStringLiteral("user")));
  EXPECT_EQ(RegReadCU(QStringLiteral("\\SOFTWARE\\RDX\\History_Logon\\"), QStringLiteral("H0")), QStringLiteral("user"));
  EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("H0")), QString());  // another key
  EXPECT_EQ(RegReadLM(QStringLiteral("Software\\RDX\\History_Logon"), QStringLiteral("H0")), QString());  // another scope
  EXPECT_TRUE(RegDeleteCU(QStringLiteral("Software\\RDX\\History_Logon"), QStringLiteral("H0")));
  EXPECT_FALSE(RegDeleteCU(QStringLiteral("Software\\RDX\\History_Logon"), QStringLiteral("H0")));
  ASSERT_TRUE(RegWriteLM(kRegKey, QStringLiteral("Base"), QStringLiteral("a, b; \"c\"")));
  EXPECT_EQ(RegReadLM(kRegKey, QStringLiteral("Base")), QStringLiteral("a, b; \"c\""));
  EXPECT_TRUE(RegDeleteLM(kRegKey, QStringLiteral("Base")));
  EXPECT_EQ(RegReadLM(kRegKey, QStringLiteral("Base")), QString());
}

TEST_F(SessionFixture, UnwritableStoreShowsTheRightsError) {
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("/proc/rdx-not-writable"));
  EXPECT_FALSE(RegWriteLM(kRegKey, QStringLiteral("Base"), QStringLiteral("x")));
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Недостаточно прав доступа для записи в реестр Windows!"));
  EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
  EXPECT_EQ(RegReadLM(kRegKey, QStringLiteral("Base")), QString());
}

TEST_F(SessionFixture, PrgVersionFile) {
  const struct {
    const char* content;
    bool present;
    const char* prg;
    const char* need;
  } cases[] = {
      {"24.3.105\r\nnotes\r\n24.3.007\r\n", true, "24.3.105", "24.3.007"},
      {"24.3.105\nnotes\n", true, "24.3.105", ""},
      {"24.3.105", true, "24.3.105", ""},
      {"", false, "", ""},
      {"\n\n24.3.007\n", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const QString path = home.WriteFile(kPrgVersionFile, c.content);
    QString prg, need;
    EXPECT_EQ(ReadPrgVersionFile(path, &prg, &need), c.present);
    if (c.present) {
      EXPECT_EQ(prg, QString::fromLatin1(c.prg));
      EXPECT_EQ(need, QString::fromLatin1(c.need));
    }
    const TSession s;  // an empty or useless file counts as absent
    EXPECT_EQ(s.PrgVersion, c.present ? QString::fromLatin1(c.prg) : s.ExeVersion);
  }
  // A file that cannot be read (a folder of that name) does not break start-up either.
  QFile::remove(home.File(kPrgVersionFile));
  QDir(home.Path()).mkdir(kPrgVersionFile);
  const TSession s;
  EXPECT_EQ(s.PrgVersion, s.ExeVersion);
}

// The defaults that need the database: user, institution, report set.
TEST(StartUpDefaults, UserInstitutionAndReportSet) {
  TTempHome home;
  TDialogRecorder dialogs;
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TAppControl control(db);
  TSession& s = *Session;
  SetCommandLine(TCommandLine());

  control.LoadDefaultUser();
  EXPECT_EQ(s.User, QStringLiteral("---"));
  EXPECT_EQ(s.UserId, -1);
  EXPECT_TRUE(s.Password.isEmpty());

  // The shipped administrator whose password still equals the name.
  RegWriteCU(kRegKey, QStringLiteral("DefaultUser"), QStringLiteral("1"));
  control.LoadDefaultUser();
  EXPECT_EQ(s.User, QStringLiteral("admin"));
  EXPECT_EQ(s.UserId, 1);
  EXPECT_EQ(s.Password, QStringLiteral("admin"));
  // Its password changed since: without a stored password the automatic logon is refused.
  ASSERT_EQ(db.Users_Mod(1, QStringLiteral("admin"), QStringLiteral("Новый-пароль-1"), 0), 1);
  control.LoadDefaultUser();
  EXPECT_EQ(s.User, QStringLiteral("---"));
  EXPECT_EQ(s.UserId, -1);
  // A stored (scrambled) password is taken as it is; it is checked only before import and export.
  RegWriteCU(kRegKey, QStringLiteral("DefaultPsw"), ScramblePassword(QStringLiteral("Новый-пароль-1"), ScrambleKey()));
  control.LoadDefaultUser();
  EXPECT_EQ(s.UserId, 1);
  EXPECT_EQ(s.Password, QStringLiteral("Новый-пароль-1"));
  RegWriteCU(kRegKey, QStringLiteral("DefaultUser"), QStringLiteral("77"));
  control.LoadDefaultUser();
  EXPECT_EQ(s.UserId, -1);
  RegWriteCU(kRegKey, QStringLiteral("DefaultUser"), QStringLiteral("abc"));
  control.LoadDefaultUser();
  EXPECT_EQ(s.User, QStringLiteral("---"));

  const qint64 top = db.Organizations_Add(QStringLiteral("0100000000000000"), QStringLiteral("Министерство"), QString(),
                                          QString(), 0, QString(), QString());
  const qint64 school = db.Organizations_Add(QStringLiteral("0100010000000000"), QStringLiteral("Школа"), QString(),
                                             QString(), 2, QString(), QString());
  control.LoadDefaultOrganization();
  EXPECT_EQ(s.Organization, QStringLiteral("---"));
  EXPECT_EQ(s.OrganizationId, -1);
  RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QString::number(top));
  control.LoadDefaultOrganization();
  EXPECT_EQ(s.Organization, QStringLiteral("Министерство"));
  EXPECT_EQ(s.OrganizationId, top);
  SetCommandLine(TCommandLine::Parse({QStringLiteral("-org0100010000000000")}));
  control.LoadDefaultOrganization();
  EXPECT_EQ(s.Organization, QStringLiteral("Школа"));
  EXPECT_EQ(s.OrganizationId, school);
  SetCommandLine(TCommandLine::Parse({QStringLiteral("-org9999999999999999")}));
  control.LoadDefaultOrganization();
  EXPECT_EQ(s.OrganizationId, -1);
  EXPECT_TRUE(s.Organization.isEmpty());
  SetCommandLine(TCommandLine());

  control.LoadDefaultReportSet();
  EXPECT_EQ(s.ReportSet, QStringLiteral("---"));
  const qint64 set = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("$"), QStringLiteral("Годовая"));
  RegWriteCU(kRegKey, QStringLiteral("DefaultReportSet"), QString::number(set));
  control.LoadDefaultReportSet();
  EXPECT_EQ(s.ReportSet, QStringLiteral("Годовая"));
  EXPECT_EQ(s.ReportSetId, set);
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

TEST(Versions, FormatReadAndCompare) {
  EXPECT_EQ(FormatVersion({5, 2, 0, 7}), QStringLiteral("5.2.007"));
  EXPECT_EQ(FormatVersion({24, 3, 1, 105}), QStringLiteral("24.3.105"));
  EXPECT_EQ(FormatVersion({1, 0, 0, 1234}), QStringLiteral("1.0.1234"));
  EXPECT_TRUE(VersionLess(QStringLiteral("24.3.105"), QStringLiteral("24.3.2")));  // text, not numbers
  EXPECT_TRUE(VersionLess(QStringLiteral("24.3.002"), QStringLiteral("24.3.105")));
  EXPECT_FALSE(VersionLess(QStringLiteral("24.3.105"), QStringLiteral("24.3.105")));

  // Our own executable carries its version record; a file without one is refused.
  const TFileVersion own = ReadFileVersion(QCoreApplication::applicationFilePath());
  EXPECT_EQ(FormatVersion(own), FormatVersion(OwnFileVersion()));
  EXPECT_EQ(own.Release, OwnFileVersion().Release);
  TTempHome home;
  const QString plain = home.WriteFile(QStringLiteral("plain.bin"), "\1RDX-FILE-VERSION:garbage\1");
  try {
    ReadFileVersion(plain);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(QString::fromStdString(e.what()), QStringLiteral("Can't get file version information for ") + plain);
  }
}

TEST(Scrambling, RoundTripWithTheSameKeyOnly) {
  const QString key = QStringLiteral("workstation-17");
  for (const QString& pw : {QString(), QStringLiteral("a"), QStringLiteral("Пароль123"),
                            QStringLiteral("a very long password that is longer than the key itself, twice over"),
                            QString(300, QLatin1Char('x'))}) {
    const QString s = ScramblePassword(pw, key);
    EXPECT_FALSE(s.endsWith(QLatin1Char('=')));
    EXPECT_FALSE(s.contains(QLatin1Char('\n')));
    EXPECT_EQ(UnscramblePassword(s, key), pw);
    if (!pw.isEmpty()) {
      EXPECT_NE(s, pw);
      EXPECT_NE(UnscramblePassword(s, QStringLiteral("other-computer")), pw);
    }
  }
  // Byte i of the password is combined with byte i of the key (cycling): "AB" with key "AA".
  EXPECT_EQ(ScramblePassword(QStringLiteral("AB"), QStringLiteral("AA")), QStringLiteral("AAM"));  // bytes 00 03
  EXPECT_EQ(FixedScrambleKey().size(), 7);
  EXPECT_FALSE(ScrambleKey().isEmpty());
  EXPECT_EQ(UnscramblePassword(QStringLiteral("!!!"), key), QString());  // not Base64
}

TEST(CommandLineOptions, Table) {
  const struct {
    QStringList args;
    bool maximize, fullscreen, nologo, noupd, disable;
    const char* base;  // nullptr: none
    const char* org;
  } cases[] = {
      {{}, false, false, false, false, false, nullptr, nullptr},
      {{"-MAXIMIZE", "-NoLogo"}, true, false, true, false, false, nullptr, nullptr},
      {{"-fullscreen", "-noupd", "-disableautoupdate"}, false, true, false, true, true, nullptr, nullptr},
      {{"-maximized"}, false, false, false, false, false, nullptr, nullptr},  // whole arguments only
      {{"-base/data/Rdx.fdb"}, false, false, false, false, false, "/data/Rdx.fdb", nullptr},
      {{"-BASE/data/Rdx.fdb"}, false, false, false, false, false, "/data/Rdx.fdb", nullptr},
      {{"-base\"/my data/rdx.fdb\""}, false, false, false, false, false, "/my data/rdx.fdb", nullptr},
      {{"-base\"/unterminated"}, false, false, false, false, false, "/unterminated", nullptr},
      {{"-base/first.fdb", "-base/second.fdb"}, false, false, false, false, false, "/first.fdb", nullptr},
      {{"server:-base/x.fdb"}, false, false, false, false, false, nullptr, nullptr},  // not at the start
      {{"-org0100020000000000"}, false, false, false, false, false, nullptr, "0100020000000000"},
      {{"x-org0100", "-ORG\"0100000000000000\""}, false, false, false, false, false, nullptr, "0100000000000000"},
      {{"-base", "-org"}, false, false, false, false, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    const TCommandLine cl = TCommandLine::Parse(c.args);
    EXPECT_EQ(cl.Maximize, c.maximize);
    EXPECT_EQ(cl.FullScreen, c.fullscreen);
    EXPECT_EQ(cl.NoLogo, c.nologo);
    EXPECT_EQ(cl.NoUpd, c.noupd);
    EXPECT_EQ(cl.DisableAutoUpdate, c.disable);
    EXPECT_EQ(cl.HasBase, c.base != nullptr);
    if (c.base) {
      EXPECT_EQ(cl.Base, QString::fromUtf8(c.base));
    }
    EXPECT_EQ(cl.HasOrg, c.org != nullptr);
    if (c.org) {
      EXPECT_EQ(cl.Org, QString::fromUtf8(c.org));
    }
  }
}

}  // namespace
