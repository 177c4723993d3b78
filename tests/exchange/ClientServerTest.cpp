// The HTTP client against the real rdx-server of the build over HTTPS: what
// goes up arrives byte for byte, what comes down carries the server's time,
// a request without a login asks for one, maintenance is told.

#include "ServerSupport.h"
#include "TestSupport.h"
#include "update/HTTPManager.h"
#include "util/Archive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

const QString kCode = QStringLiteral("0100010001000000");
const QString kPassword = QStringLiteral("пароль школы");

class ClientServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.Error().toStdString();
    ASSERT_TRUE(server.AddUser(kCode, kPassword)) << server.Error().toStdString();
    THttpSettings s;
    s.ServerHost = server.Url();
    s.User = kCode;
    s.Password = kPassword;
    s.CAFile = server.CaFile();
    s.UserAgent = QStringLiteral("rdx-test");
    http.SetSettings(s);
    THTTPManager::ClearCookies();
    CredentialPrompt() = nullptr;
  }
  void TearDown() override {
    CredentialPrompt() = nullptr;
    THTTPManager::ClearCookies();
  }
  // An exchange archive of the school with `size` bytes of incompressible content.
  QString MakeArchive(qsizetype size) {
    const QString xml = tmp.filePath(kCode + QStringLiteral("_202412.xml"));
    QFile f(xml);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray data(size, Qt::Uninitialized);
    for (char& c : data) c = char(QRandomGenerator::global()->bounded(256));
    f.write(data);
    f.close();
    const QString zip = xml + QStringLiteral(".zip");
    const TResult zipped = ZipFiles(zip, {xml}, true);
    EXPECT_TRUE(zipped) << zipped.Error.toStdString();
    return zip;
  }
  QString Stored() const {
    return server.Root() + QStringLiteral("/0100010000000000/202412/0100010001000000_202412.xml.zip");
  }

  TRdxServerProcess server;
  QTemporaryDir tmp;
  THTTPManager http;
};

TEST_F(ClientServer, AnUploadArrivesWholeAndComesBackWithTheServersTime) {
  const QString zip = MakeArchive(300 * 1024);
  const QByteArray sent = ReadBytes(zip);
  ASSERT_TRUE(http.Auth()) << http.GetLastError().toStdString();
  ASSERT_TRUE(http.PutFile(zip, QStringLiteral("ignored"))) << http.GetLastError().toStdString() << server.Log().toStdString();
  EXPECT_EQ(ReadBytes(Stored()), sent);

  const QStringList listed = http.GetFileList(QStringLiteral("0100010000000000/202412"), kCode);
  ASSERT_EQ(listed.size(), 1) << http.GetLastError().toStdString();
  const QStringList words = listed[0].split(QLatin1Char('='));
  ASSERT_EQ(words.size(), 3);
  EXPECT_EQ(words[0], QStringLiteral("0100010000000000/202412/0100010001000000_202412.xml.zip"));
  EXPECT_EQ(words[2].toLongLong(), sent.size());
  QDateTime serverTime = QDateTime::fromString(words[1], QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  serverTime.setTimeZone(QTimeZone::utc());
  ASSERT_TRUE(serverTime.isValid()) << words[1].toStdString();
  EXPECT_LE(qAbs(serverTime.secsTo(QDateTime::currentDateTimeUtc())), 60);

  const QString back = tmp.filePath(QStringLiteral("back.zip"));
  ASSERT_TRUE(http.GetFile(words[0], back)) << http.GetLastError().toStdString();
  EXPECT_EQ(ReadBytes(back), sent);
  EXPECT_EQ(QFileInfo(back).lastModified().toUTC(), serverTime);

  // A file that is not there: the size question fails, with the exact text.
  EXPECT_FALSE(http.GetFile(QStringLiteral("0100010000000000/202411/0100010001000000_202411.xml.zip"),
                            tmp.filePath(QStringLiteral("none.zip"))));
  EXPECT_EQ(http.GetLastError(), QStringLiteral("Ошибка загрузки файла none.zip (размер)"));
}

TEST_F(ClientServer, ARequestWithoutALoginAsksForOneAndIsRepeated) {
  const QString zip = MakeArchive(1000);
  ASSERT_TRUE(http.Auth());
  ASSERT_TRUE(http.PutFile(zip, QString())) << http.GetLastError().toStdString();
  THTTPManager::ClearCookies();

  // Refused: the exact text, and nothing listed.
  int asked = 0;
  CredentialPrompt() = [&](const TCredentialRequest& r, QString*, QString*) {
    ++asked;
    EXPECT_FALSE(r.Proxy);
    EXPECT_EQ(r.User, kCode);
    return false;
  };
  EXPECT_EQ(http.GetFileList(QStringLiteral("0100010000000000/202412"), kCode), QStringList());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(http.GetLastError(), QStringLiteral("Отказ при вводе данных авторизации"));

  // A background caller never asks.
  http.Interactive = false;
  EXPECT_EQ(http.GetFileList(QStringLiteral("0100010000000000/202412"), kCode), QStringList());
  EXPECT_EQ(asked, 1);
  http.Interactive = true;

  // Answered: the login is made and the request repeated.
  CredentialPrompt() = [&](const TCredentialRequest&, QString* user, QString* password) {
    ++asked;
    *user = kCode;
    *password = kPassword;
    return true;
  };
  EXPECT_EQ(http.GetFileList(QStringLiteral("0100010000000000/202412"), kCode).size(), 1) << http.GetLastError().toStdString();
  EXPECT_EQ(asked, 2);
  // The cookie now serves another client of the process without a question.
  THTTPManager other;
  THttpSettings s = http.Settings();
  s.Password.clear();
  other.SetSettings(s);
  other.Interactive = false;
  EXPECT_EQ(other.GetFileList(QStringLiteral("0100010000000000/202412"), kCode).size(), 1) << other.GetLastError().toStdString();
  // No password ever appears in the server's log.
  EXPECT_FALSE(server.Log().contains(kPassword));
}

TEST_F(ClientServer, MaintenanceIsToldWithTheServersText) {
  QFile flag(server.Root() + QStringLiteral("/MAINTENANCE"));
  ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
  flag.close();
  EXPECT_FALSE(http.Auth());
  EXPECT_EQ(http.GetLastError(), QStringLiteral("Сервер находится на обслуживании!\r\rПопытайтесь подключиться позже."));
  EXPECT_EQ(http.FileRead(QStringLiteral("update/prgversion")), QStringList());
  EXPECT_EQ(http.GetLastError(), QStringLiteral("Сервер находится на обслуживании!\r\rПопытайтесь подключиться позже."));
  ASSERT_TRUE(flag.remove());
  EXPECT_TRUE(http.Auth()) << http.GetLastError().toStdString();
}

// The server's certificate is checked: without the test's authority the
// connection fails and nothing is sent.
TEST_F(ClientServer, AnUnknownAuthorityIsNotTrusted) {
  THttpSettings s = http.Settings();
  s.CAFile.clear();
  http.SetSettings(s);
  EXPECT_FALSE(http.Auth());
  EXPECT_FALSE(http.GetLastError().isEmpty());
  EXPECT_FALSE(server.Log().contains(QStringLiteral("auth.php")));
}

}  // namespace
