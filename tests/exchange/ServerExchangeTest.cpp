// Exchange through rdx-server end to end: an institution sends its reports with
// rdxctl from its own program folder and database, its superior body takes them
// from its own; the server keeps each to what its account may do.

#include "DbSupport.h"
#include "ExchangeTestSupport.h"
#include "ServerSupport.h"
#include "TestSupport.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

const QString kSchoolPassword = QStringLiteral("школа-пароль-1");
const QString kDepartmentPassword = QStringLiteral("отдел пароль 2");
const QString kKindergartenPassword = QStringLiteral("сад-3");

class ServerExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.Error().toStdString();
    ASSERT_TRUE(server.AddUser(kSchoolCode, kSchoolPassword)) << server.Error().toStdString();
    ASSERT_TRUE(server.AddUser(kDepartmentCode, kDepartmentPassword)) << server.Error().toStdString();
    ASSERT_TRUE(server.AddUser(kKindergartenCode, kKindergartenPassword)) << server.Error().toStdString();
  }
  // Each side runs from its own program folder, settings and temporary folder.
  QProcessEnvironment Side(const QString& name, const QString& password) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(name + QStringLiteral("/config")));
    env.insert(QStringLiteral("RDX_HOME"), tmp.filePath(name + QStringLiteral("/home")));
    env.insert(QStringLiteral("TMPDIR"), tmp.filePath(name + QStringLiteral("/tmp")));
    env.insert(QStringLiteral("RDX_PASSWORD"), password);
    QDir().mkpath(tmp.filePath(name + QStringLiteral("/tmp")));
    return env;
  }
  TRdxctlRun Run(const QStringList& args, const QProcessEnvironment& env) {
    TRdxctlRun r = RunRdxctl(args, env);
    r.Err += r.Out;
    return r;
  }
  QStringList Where(const QString& db, const QString& org, const QString& user) {
    return {db,          QStringLiteral("--org"),  org,  QStringLiteral("--period"), QStringLiteral("2024-12"),
            QStringLiteral("--user"), user, QStringLiteral("--ca"), server.CaFile()};
  }
  // No file of the server's storage lies outside its root, and no upload was left half-written.
  void ExpectOnlyWholeArchives() {
    for (const QString& f : FilesBelow(server.Root())) {
      if (f == QLatin1String("accounts") || f.startsWith(QLatin1String("accounts."))) continue;
      EXPECT_TRUE(f.endsWith(QLatin1String(".xml.zip"))) << f.toStdString();
    }
  }

  TRdxServerProcess server;
  QTemporaryDir tmp;
};

TEST_F(ServerExchange, AnInstitutionSendsAndItsSuperiorBodyImportsTheSameValues) {
  TTestDb school;
  const TExchangeIds schoolIds = SeedExchangeConfig(school.db());
  StoreSampleReports(school.db(), schoolIds);
  const QStringList sent = StoredValues(school.db(), schoolIds.School);
  school.db().DisconnectDB();
  TTestDb department;
  const TExchangeIds ids = SeedExchangeConfig(department.db());
  department.db().DisconnectDB();
  const QProcessEnvironment schoolSide = Side(QStringLiteral("school"), kSchoolPassword);
  const QProcessEnvironment departmentSide = Side(QStringLiteral("department"), kDepartmentPassword);

  TRdxctlRun r = Run(QStringList{QStringLiteral("export")} + Where(school.Name(), kSchoolCode, kSchoolCode) +
                         QStringList{QStringLiteral("--to"), server.Url(), QStringLiteral("--set"), QStringLiteral("$")},
                     schoolSide);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << server.Log().toStdString();
  const QString stored = server.Root() + QStringLiteral("/0100010000000000/202412/0100010001000000_202412.xml.zip");
  ASSERT_TRUE(QFileInfo(stored).isFile()) << FilesBelow(server.Root()).join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("files")].toArray()[0][QStringLiteral("path")].toString(),
            QStringLiteral("0100010000000000/202412/0100010001000000_202412.xml.zip"));
  // Nothing is left behind in the sender's temporary folder.
  EXPECT_EQ(FilesBelow(tmp.filePath(QStringLiteral("school/tmp"))), QStringList());

  const QStringList import = QStringList{QStringLiteral("import")} +
                             Where(department.Name(), kDepartmentCode, kDepartmentCode) +
                             QStringList{QStringLiteral("--from"), server.Url()};
  r = Run(import, departmentSide);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << server.Log().toStdString();
  ASSERT_EQ(r.Json[QStringLiteral("files")].toArray().size(), 1) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("files")].toArray()[0][QStringLiteral("status")].toString(), QStringLiteral("imported"));
  EXPECT_EQ(r.Json[QStringLiteral("files")].toArray()[0][QStringLiteral("values")].toInt(), 10);
  ASSERT_TRUE(department.db().ConnectDB());
  const QStringList received = StoredValues(department.db(), ids.School);
  department.db().DisconnectDB();
  // The writer leaves out the two zero values; everything else arrives as it
  // was, except that the headers are created at the archive's upload time.
  const auto headers = [](const QStringList& lines) {
    QStringList h;
    for (const QString& line : lines)
      if (line.contains(QLatin1String(" header "))) h << line.section(QLatin1String(" created="), 0, 0);
    return h;
  };
  const auto content = [](QStringList lines) {
    lines.removeIf([](const QString& line) { return line.contains(QLatin1String(" header ")); });
    return lines;
  };
  EXPECT_EQ(headers(received), headers(sent));
  const QString today = QStringLiteral(" created=") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  for (const QString& line : received) {
    if (line.contains(QLatin1String(" header "))) {
      EXPECT_TRUE(line.contains(today)) << line.toStdString();
    }
  }
  QStringList expected = content(sent);
  expected.removeIf([&](const QString& line) { return !received.contains(line); });
  EXPECT_EQ(expected.size(), content(sent).size() - 2);
  EXPECT_EQ(content(received), expected);

  // The same archive again is known as imported (its time is the server's upload time).
  r = Run(import, departmentSide);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("files")].toArray()[0][QStringLiteral("status")].toString(), QStringLiteral("skipped"));
  ExpectOnlyWholeArchives();
}

// The server lists its files on the UTC clock. A superior body on Moscow time
// compares those instants with the listing times of what it imported: a
// correction uploaded ten seconds after the imported file is taken, an
// unchanged file is skipped.
TEST_F(ServerExchange, ACorrectionUploadedAfterTheImportIsTakenOnMoscowTime) {
  TTestDb school;
  const TExchangeIds schoolIds = SeedExchangeConfig(school.db());
  StoreSampleReports(school.db(), schoolIds);
  school.db().DisconnectDB();
  TTestDb department;
  SeedExchangeConfig(department.db());
  department.db().DisconnectDB();
  const QProcessEnvironment schoolSide = Side(QStringLiteral("school"), kSchoolPassword);
  QProcessEnvironment departmentSide = Side(QStringLiteral("department"), kDepartmentPassword);
  departmentSide.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Moscow"));
  const QStringList send = QStringList{QStringLiteral("export")} + Where(school.Name(), kSchoolCode, kSchoolCode) +
                           QStringList{QStringLiteral("--to"), server.Url(), QStringLiteral("--set"), QStringLiteral("$")};
  const QStringList import = QStringList{QStringLiteral("import")} + Where(department.Name(), kDepartmentCode, kDepartmentCode) +
                             QStringList{QStringLiteral("--from"), server.Url()};
  const auto status = [&] {
    const TRdxctlRun r = Run(import, departmentSide);
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString() << server.Log().toStdString();
    return r.Json[QStringLiteral("files")].toArray()[0][QStringLiteral("status")].toString();
  };
  TRdxctlRun r = Run(send, schoolSide);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  const QString stored = server.Root() + QStringLiteral("/0100010000000000/202412/0100010001000000_202412.xml.zip");
  const QDateTime uploaded = QFileInfo(stored).lastModified();
  EXPECT_EQ(status(), QStringLiteral("imported"));
  EXPECT_EQ(status(), QStringLiteral("skipped"));

  r = Run(send, schoolSide);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  QFile archive(stored);
  ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
  ASSERT_TRUE(archive.setFileTime(uploaded.addSecs(10), QFileDevice::FileModificationTime));
  archive.close();
  EXPECT_EQ(status(), QStringLiteral("replaced"));
  EXPECT_EQ(status(), QStringLiteral("skipped"));
}

TEST_F(ServerExchange, AccountsStayWithinTheirOwnPartOfTheTree) {
  TTestDb department;
  const TExchangeIds ids = SeedExchangeConfig(department.db());
  StoreSampleReports(department.db(), ids);  // the school's reports, as a superior body holds them
  department.db().DisconnectDB();
  const QProcessEnvironment departmentSide = Side(QStringLiteral("department"), kDepartmentPassword);

  // The superior body cannot send under its institution's code.
  TRdxctlRun r = Run(QStringList{QStringLiteral("export")} + Where(department.Name(), kSchoolCode, kDepartmentCode) +
                         QStringList{QStringLiteral("--to"), server.Url(), QStringLiteral("--set"), QStringLiteral("$")},
                     departmentSide);
  EXPECT_EQ(r.Code, 1) << r.Err.toStdString();
  EXPECT_TRUE(r.Json[QStringLiteral("error")].toString().contains(QStringLiteral("Ошибка отправки файла"))) << r.Err.toStdString();
  EXPECT_EQ(FilesBelow(server.Root() + QStringLiteral("/0100010000000000")), QStringList());

  // The school sends; its sibling cannot list or take what lies in their superior body's folder.
  TTestDb school;
  const TExchangeIds schoolIds = SeedExchangeConfig(school.db());
  StoreSampleReports(school.db(), schoolIds);
  school.db().DisconnectDB();
  r = Run(QStringList{QStringLiteral("export")} + Where(school.Name(), kSchoolCode, kSchoolCode) +
              QStringList{QStringLiteral("--to"), server.Url(), QStringLiteral("--set"), QStringLiteral("$")},
          Side(QStringLiteral("school"), kSchoolPassword));
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  // The school finds its own file in its superior body's folder (the own-reports mode).
  r = Run(QStringList{QStringLiteral("import")} + Where(school.Name(), kSchoolCode, kSchoolCode) +
              QStringList{QStringLiteral("--from"), server.Url(), QStringLiteral("--own"), QStringLiteral("--dry-run")},
          Side(QStringLiteral("school"), kSchoolPassword));
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << server.Log().toStdString();
  ASSERT_EQ(r.Json[QStringLiteral("files")].toArray().size(), 1) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("files")].toArray()[0][QStringLiteral("name")].toString(),
            QStringLiteral("0100010001000000_202412.xml.zip"));
  EXPECT_EQ(r.Json[QStringLiteral("files")].toArray()[0][QStringLiteral("status")].toString(), QStringLiteral("replaced"));
  // Its sibling sees nothing of it there, and cannot list the folder as a whole.
  r = Run(QStringList{QStringLiteral("import")} + Where(department.Name(), kKindergartenCode, kKindergartenCode) +
              QStringList{QStringLiteral("--from"), server.Url(), QStringLiteral("--own"), QStringLiteral("--dry-run")},
          Side(QStringLiteral("kindergarten"), kKindergartenPassword));
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("files")].toArray().size(), 0) << r.Err.toStdString();
  r = Run(QStringList{QStringLiteral("import")} + Where(department.Name(), kDepartmentCode, kKindergartenCode) +
              QStringList{QStringLiteral("--from"), server.Url()},
          Side(QStringLiteral("kindergarten"), kKindergartenPassword));
  EXPECT_EQ(r.Code, 1) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("files")].toArray().size(), 0);

  // A wrong password is told as such, and nothing is listed.
  r = Run(QStringList{QStringLiteral("import")} + Where(department.Name(), kDepartmentCode, kDepartmentCode) +
              QStringList{QStringLiteral("--from"), server.Url()},
          Side(QStringLiteral("department"), QStringLiteral("не тот")));
  EXPECT_EQ(r.Code, 1) << r.Err.toStdString();
  EXPECT_FALSE(r.Json[QStringLiteral("error")].toString().isEmpty());
  EXPECT_EQ(r.Json[QStringLiteral("files")].toArray().size(), 0);
  ExpectOnlyWholeArchives();
}

}  // namespace
