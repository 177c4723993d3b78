// The HTTP client against fake servers: addresses, escaping, listings, login
// and the session cookie, the credentials prompt, maintenance, time-outs, the
// certificate authority and the proxy.

#include "HttpFakes.h"

#include "core/RegManager.h"
#include "core/Session.h"
#include "update/HTTPManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

using namespace std::chrono_literals;

namespace {

const QString kRefused = QStringLiteral("Отказ при вводе данных авторизации");
const QString kMaintenance = QStringLiteral("Сервер находится на обслуживании!\r\rПопытайтесь подключиться позже.");

class HttpClientTest : public THttpTest {};

// ---------------------------------------------------------------------------
// Address parts

TEST_F(HttpClientTest, BaseUrlParts) {
  struct Case {
    const char* url;
    bool https;
    const char* host;
    int port;
  } cases[] = {
      {"https://upd.example.ru/rdx", true, "upd.example.ru", 443},
      {"HTTPS://UPD.example.ru", true, "UPD.example.ru", 443},
      {"HtTpS://upd.example.ru:8443/prefix/deeper", true, "upd.example.ru", 8443},
      {"http://upd.example.ru/rdx", false, "upd.example.ru", 80},
      {"upd.example.ru:8080", false, "upd.example.ru", 8080},
      {"https://code:pw@upd.example.ru:9443/rdx", true, "upd.example.ru", 9443},
      {"http://upd.example.ru/a@b", false, "upd.example.ru", 80},
      {"https://[::1]:8443/x", true, "[::1]", 8443},
  };
  THTTPManager m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    m.SetServerPath(QString::fromLatin1(c.url));
    EXPECT_EQ(m.IsHttps(), c.https);
    EXPECT_EQ(m.ServerName(), QString::fromLatin1(c.host));
    EXPECT_EQ(m.ServerPort(), c.port);
  }
}

// The request goes to the written port under the prefix, whatever the case of
// the scheme; a user part of the address never reaches the server.
TEST_F(HttpClientTest, RequestsUseThePortAndPrefixOfTheBaseUrl) {
  TFakeServer server;
  server.Http().Get("/rdx/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.Http().Get("/rdx/fileread.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Page("vstr_fileread", "line"), "text/html");
  });
  server.Start();
  const QString port = QString::number(server.Port());
  const QString bases[] = {
      "https://127.0.0.1:" + port + "/rdx",
      "HTTPS://127.0.0.1:" + port + "/rdx/",
      "https://someone:pw@127.0.0.1:" + port + "/rdx",
  };
  for (const QString& base : bases) {
    SCOPED_TRACE(base.toStdString());
    THTTPManager m;
    THttpSettings s = SettingsFor(server);
    s.ServerHost = base;
    m.SetSettings(s);
    EXPECT_EQ(m.FileRead("update/PRGVERSION"), QStringList{"line"}) << m.GetLastError().toStdString();
  }
  const auto reads = server.Seen("/rdx/fileread.php");
  ASSERT_EQ(reads.size(), 3u);
  for (const TSeenRequest& r : server.Seen()) {
    EXPECT_EQ(r.Path.rfind("/rdx/", 0), 0u) << r.Path;
    EXPECT_EQ(r.Header("Authorization"), "");
    EXPECT_EQ(r.Target.find("someone"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// Query values and listings

TEST_F(HttpClientTest, QueryValuesArriveExactlyAsGiven) {
  TFakeServer server;
  server.Http().Get("/fileread.php", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(Page("vstr_fileread", "ok"), "text/html");
  });
  server.Http().Get("/filelist.php", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(Page("vstr_dir", ""), "text/html");
  });
  server.Start();
  THTTPManager m;
  m.SetSettings(SettingsFor(server));
  const QString values[] = {
      "update/a b+c.txt", "x&psw=1", "a=b#frag", "Отчет 2024/март.zip", "100%?", "../..\\etc",
  };
  for (const QString& v : values) m.FileRead(v);
  ASSERT_EQ(m.GetFileList("0101000000000000/202403&x=1", "0101000100000000 #"), QStringList());
  const auto reads = server.Seen("/fileread.php");
  ASSERT_EQ(reads.size(), std::size(values));
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(QString::fromStdString(reads[i].Param("filename")), values[i]);
    EXPECT_EQ(reads[i].Params.size(), 1u) << reads[i].Target;
  }
  const auto lists = server.Seen("/filelist.php");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].Param("dirname"), "0101000000000000/202403&x=1");
  EXPECT_EQ(lists[0].Param("code"), "0101000100000000 #");
  EXPECT_EQ(lists[0].Params.size(), 2u);
}

TEST_F(HttpClientTest, FileListIsPrefixedSortedAndSafe) {
  TFakeServer server;
  server.Http().Get("/filelist.php", [](const httplib::Request& req, httplib::Response& res) {
    // Without a code the server lists; with one it answers an empty folder.
    if (req.has_param("code")) {
      res.set_content(Page("vstr_dir", ""), "text/html");
      return;
    }
    res.set_content(Page("vstr_dir",
                         "b.xml.zip=01.03.2024 10:00:00=20<br><br>a.xml.zip=02.03.2024 11:00:00=10<br>"
                         "202403/c.xml.zip=03.03.2024 12:00:00=30<br>../evil=1=2<br>x\\..\\y=1=2<br>"
                         "202403/../../z=1=2<br>=1=2<br>/abs=1=2<br>sub//d=1=2"),
                    "text/html");
  });
  server.Http().Get("/fileread.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Page("vstr_fileread", "first<br><br>second<br>"), "text/html");
  });
  server.Start();
  THTTPManager m;
  m.SetSettings(SettingsFor(server));
  EXPECT_EQ(m.GetFileList("0101000000000000", ""),
            (QStringList{"0101000000000000/202403/c.xml.zip=03.03.2024 12:00:00=30",
                         "0101000000000000/a.xml.zip=02.03.2024 11:00:00=10",
                         "0101000000000000/b.xml.zip=01.03.2024 10:00:00=20"}));
  EXPECT_TRUE(m.GetFileList("0101000000000000", "0101000100000000").isEmpty());
  EXPECT_EQ(m.FileRead("update/list.txt"), (QStringList{"first", "second"}));
}

// ---------------------------------------------------------------------------
// Login and the session cookie

TEST_F(HttpClientTest, AuthReadsTheServersVerdict) {
  struct Case {
    std::string body;
    bool ok;
    QString error;
  } cases[] = {
      {"0;OK", true, ""},
      {"1;Учреждение не зарегистрировано", false, "Учреждение не зарегистрировано"},
      {"OK", false, ""},
      {"0;OK;more", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    TFakeServer server;
    server.Http().Post("/auth.php", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(Page("vstr_auth", c.body), "text/html");
    });
    server.Start();
    THTTPManager m;
    m.SetSettings(SettingsFor(server));
    EXPECT_EQ(m.Auth(), c.ok);
    EXPECT_EQ(m.GetLastError(), c.error);
    // The password travels in the body of a POST only.
    const auto logins = server.Seen("/auth.php");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].Method, "POST");
    EXPECT_EQ(logins[0].Target, "/auth.php");
    EXPECT_EQ(QString::fromStdString(logins[0].Body), "user=0101000000000000&psw=secret");
  }
}

// One jar for the process: the cookie of a login is sent by another client
// instance later; ClearCookies empties the jar.
TEST_F(HttpClientTest, SessionCookieIsSharedAcrossInstancesUntilCleared) {
  TFakeServer server;
  AddIdentity(server);
  server.Start();
  {
    THTTPManager first;
    first.SetSettings(SettingsFor(server));
    ASSERT_TRUE(first.Auth()) << first.GetLastError().toStdString();
  }
  THTTPManager second;
  second.Interactive = false;
  second.SetSettings(SettingsFor(server));
  EXPECT_EQ(second.FileRead("update/PRGVERSION"), (QStringList{"24.3.0.1", "update/PRGVERSION"}))
      << second.GetLastError().toStdString();
  THTTPManager::ClearCookies();
  EXPECT_TRUE(second.FileRead("update/PRGVERSION").isEmpty());
  EXPECT_EQ(second.GetLastError(), kRefused);
  const auto reads = server.Seen("/fileread.php");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_NE(reads[0].Header("Cookie").find("rdx_session=good"), std::string::npos);
  EXPECT_EQ(reads[1].Header("Cookie"), "");
}

// Over plain http the password is sent only when the settings allow it.
TEST_F(HttpClientTest, PasswordStaysOffPlainHttpUnlessAllowed) {
  TFakeServer server(false);
  AddIdentity(server);
  server.Http().Post("/auth.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Page("vstr_auth", "0;OK"), "text/html");
  });
  server.Start();
  THTTPManager m;
  THttpSettings s = SettingsFor(server);
  m.SetSettings(s);
  EXPECT_FALSE(m.Auth());
  EXPECT_TRUE(m.GetLastError().startsWith("Пароль не передается по незащищенному соединению"));
  EXPECT_TRUE(server.Seen("/auth.php").empty());
  s.AllowInsecureAuth = true;
  m.SetSettings(s);
  EXPECT_TRUE(m.Auth()) << m.GetLastError().toStdString();
  EXPECT_EQ(server.Seen("/auth.php").size(), 1u);
}

// ---------------------------------------------------------------------------
// 401: the prompt, the login and one repetition

TEST_F(HttpClientTest, UnauthorizedRequestAsksLogsInAndRepeats) {
  using P = std::pair<QString, QString>;
  struct Case {
    const char* name;
    std::deque<TPromptScript::TAnswer> answers;
    bool interactive;
    bool installPrompt;
    bool ok;
    QString error;
    size_t asked;
    size_t logins;
  } cases[] = {
      {"right at once", {P{"0101000000000000", "secret"}}, true, true, true, "", 1, 1},
      {"wrong, then right", {P{"0101000000000000", "bad"}, P{"0101000000000000", "secret"}}, true, true, true, "", 2, 2},
      {"wrong three times", {P{"x", "1"}, P{"x", "2"}, P{"x", "3"}, P{"x", "4"}}, true, true, false,
       "Код или пароль не подходят", 3, 3},
      {"user refuses", {std::nullopt}, true, true, false, kRefused, 1, 0},
      {"wrong, then refuses", {P{"x", "1"}, std::nullopt}, true, true, false, kRefused, 2, 1},
      {"background caller", {P{"0101000000000000", "secret"}}, false, true, false, kRefused, 0, 0},
      {"no prompt installed", {}, true, false, false, kRefused, 0, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    THTTPManager::ClearCookies();
    TFakeServer server;
    AddIdentity(server);
    server.Start();
    std::optional<TPromptScript> prompt;
    if (c.installPrompt) prompt.emplace(c.answers);
    THTTPManager m;
    m.Interactive = c.interactive;
    THttpSettings s = SettingsFor(server);
    s.User = QStringLiteral("0101000000000000");
    s.Password.clear();
    m.SetSettings(s);
    const QStringList lines = m.FileRead("update/PRGVERSION");
    EXPECT_EQ(!lines.isEmpty(), c.ok);
    EXPECT_EQ(m.GetLastError(), c.error);
    EXPECT_EQ(server.Seen("/auth.php").size(), c.logins);
    if (c.ok) {
      EXPECT_EQ(lines, (QStringList{"24.3.0.1", "update/PRGVERSION"}));
    }
    if (!prompt) continue;
    ASSERT_EQ(prompt->Asked.size(), c.asked);
    for (size_t i = 0; i < prompt->Asked.size(); ++i) {
      EXPECT_FALSE(prompt->Asked[i].Proxy);
      EXPECT_EQ(prompt->Asked[i].Server, "127.0.0.1");
      // The first question proposes the settings' user; later ones say why they ask again.
      if (i == 0) {
        EXPECT_EQ(prompt->Asked[i].User, "0101000000000000");
        EXPECT_EQ(prompt->Asked[i].Message, "");
      } else {
        EXPECT_EQ(prompt->Asked[i].Message, "Код или пароль не подходят");
      }
    }
    // The request is repeated once after the login.
    EXPECT_EQ(server.Seen("/fileread.php").size(), c.ok ? 2u : 1u);
  }
}

// ---------------------------------------------------------------------------
// Maintenance, time-outs, certificates

TEST_F(HttpClientTest, MaintenanceAnswerGivesItsText) {
  for (const bool onProbe : {true, false}) {
    SCOPED_TRACE(onProbe ? "probe" : "request");
    TFakeServer server;
    server.Http().set_pre_routing_handler([onProbe](const httplib::Request& req, httplib::Response& res) {
      if (onProbe || req.path != "/") {
        res.status = 503;
        res.set_content(Page("vstr_error", "Сервер на обслуживании"), "text/html");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Start();
    THTTPManager m;
    m.SetSettings(SettingsFor(server));
    EXPECT_TRUE(m.GetFileList("0101000000000000", "").isEmpty());
    EXPECT_EQ(m.GetLastError(), kMaintenance);
    EXPECT_FALSE(m.GetFile("update/x.zip", home_.File("x.zip")));
    EXPECT_EQ(m.GetLastError(), kMaintenance);
    EXPECT_FALSE(m.Auth());
    EXPECT_EQ(m.GetLastError(), kMaintenance);
  }
}

// "0.02;0.05;0.05" minutes: connecting may take 1.2 s, an answer may pause 3 s.
TEST_F(HttpClientTest, StalledServerFailsWithinTheTimeouts) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  TFakeServer server;
  server.Http().Get("/fileread.php", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    released.wait_for(lock, 10s, [&] { return release; });
    res.set_content(Page("vstr_fileread", "late"), "text/html");
  });
  server.Start();
  TSilentListener silent;

  THTTPManager m;
  THttpSettings s = SettingsFor(server);
  s.Timeouts = QStringLiteral("0.02;0.05;0.05");
  m.SetSettings(s);
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(m.FileRead("update/PRGVERSION").isEmpty());
  const auto receiveElapsed = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(m.GetLastError().startsWith("Ошибка подключения к серверу\r\rИстекло время ожидания ответа"))
      << m.GetLastError().toStdString();
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  EXPECT_GE(receiveElapsed, 2900ms);
  EXPECT_LT(receiveElapsed, 5500ms);

  s.ServerHost = QStringLiteral("https://127.0.0.1:%1").arg(silent.Port());
  m.SetSettings(s);
  started = std::chrono::steady_clock::now();
  EXPECT_TRUE(m.FileRead("update/PRGVERSION").isEmpty());
  const auto connectElapsed = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(m.GetLastError().startsWith("Ошибка подключения к серверу\r\r")) << m.GetLastError().toStdString();
  EXPECT_GE(connectElapsed, 1100ms);
  EXPECT_LT(connectElapsed, 3000ms);
}

// No silent fallback to an unverified connection: the authority must be known.
TEST_F(HttpClientTest, UnknownAuthorityFailsAndTheCaFileAdmitsIt) {
  TFakeServer server;
  server.Http().Get("/fileread.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Page("vstr_fileread", "ok"), "text/html");
  });
  server.Start();
  THTTPManager m;
  THttpSettings s = SettingsFor(server);
  s.CAFile.clear();
  m.SetSettings(s);
  EXPECT_TRUE(m.FileRead("a.txt").isEmpty());
  EXPECT_TRUE(m.GetLastError().startsWith("Ошибка подключения к серверу\r\rСертификат сервера не подтвержден"))
      << m.GetLastError().toStdString();
  EXPECT_TRUE(server.Seen().empty());
  s.CAFile = TestPki().CaFile;
  m.SetSettings(s);
  EXPECT_EQ(m.FileRead("a.txt"), QStringList{"ok"}) << m.GetLastError().toStdString();
}

// ---------------------------------------------------------------------------
// Proxy

TEST_F(HttpClientTest, ProxyCredentialsGoToTheProxyOnly) {
  TFakeServer server;
  AddIdentity(server);
  server.Start();
  TConnectProxy proxy("proxyuser", "proxy-secret");
  THTTPManager m;
  THttpSettings s = SettingsFor(server);
  s.Proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.Port());
  s.ProxyUser = QStringLiteral("proxyuser");
  s.ProxyPassword = QStringLiteral("proxy-secret");
  m.SetSettings(s);
  ASSERT_TRUE(m.Auth()) << m.GetLastError().toStdString();
  EXPECT_EQ(m.FileRead("update/PRGVERSION").size(), 2) << m.GetLastError().toStdString();

  const std::string basic = "Basic " + QByteArray("proxyuser:proxy-secret").toBase64().toStdString();
  const auto seen = proxy.Seen();
  ASSERT_FALSE(seen.empty());
  bool tunnelled = false;
  for (const auto& p : seen) {
    EXPECT_EQ(p.RequestLine, "CONNECT 127.0.0.1:" + std::to_string(server.Port()) + " HTTP/1.1");
    if (p.Answer == 200) {
      tunnelled = true;
      EXPECT_NE(p.Headers.find("Proxy-Authorization: " + basic), std::string::npos) << p.Headers;
    }
  }
  EXPECT_TRUE(tunnelled);
  ASSERT_GE(server.Seen().size(), 3u);
  for (const TSeenRequest& r : server.Seen()) {
    EXPECT_EQ(r.Target.find("proxy"), std::string::npos) << r.Target;
    for (const auto& [name, value] : r.Headers) {
      EXPECT_EQ(value.find("proxy-secret"), std::string::npos) << name;
      EXPECT_EQ(value.find(basic.substr(6)), std::string::npos) << name;
    }
  }
}

// 407 without credentials: the user is asked for the proxy's; the answer is
// kept for the rest of the run.
TEST_F(HttpClientTest, ProxyAsksForCredentialsOnce) {
  TFakeServer server;
  server.Http().Get("/fileread.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(Page("vstr_fileread", "through"), "text/html");
  });
  server.Start();
  TConnectProxy proxy("pu", "pp");
  TPromptScript prompt({std::pair<QString, QString>{"pu", "wrong"}, std::pair<QString, QString>{"pu", "pp"}});
  THTTPManager m;
  THttpSettings s = SettingsFor(server);
  s.Proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.Port());
  m.SetSettings(s);
  EXPECT_EQ(m.FileRead("a.txt"), QStringList{"through"}) << m.GetLastError().toStdString();
  ASSERT_EQ(prompt.Asked.size(), 2u);
  EXPECT_TRUE(prompt.Asked[0].Proxy);
  EXPECT_EQ(prompt.Asked[0].Message, "");
  EXPECT_TRUE(prompt.Asked[1].Proxy);
  EXPECT_FALSE(prompt.Asked[1].Message.isEmpty());
  // Another client of the same run goes through without asking.
  THTTPManager other;
  other.SetSettings(s);
  EXPECT_EQ(other.FileRead("b.txt"), QStringList{"through"}) << other.GetLastError().toStdString();
  EXPECT_EQ(prompt.Asked.size(), 2u);

  // A background caller is never asked.
  THTTPManager::ClearCookies();
  THTTPManager background;
  background.Interactive = false;
  background.SetSettings(s);
  EXPECT_TRUE(background.FileRead("c.txt").isEmpty());
  EXPECT_EQ(background.GetLastError(), kRefused);
  EXPECT_EQ(prompt.Asked.size(), 2u);
}

// ---------------------------------------------------------------------------
// Settings

TEST_F(HttpClientTest, SettingsComeFromTheSessionAndTheStore) {
  TSession session;
  session.ServerHost = QStringLiteral("https://upd.example.ru:8443/rdx");
  session.HTTPUserAgent = QStringLiteral("RDX/24.3");
  session.User = QStringLiteral("0101000000000000");
  session.Password = QStringLiteral("pw");
  session.ProxyUser = QStringLiteral("pu");
  session.ProxyPsw = QStringLiteral("pp");
  TSession* previous = Session;
  Session = &session;
  ASSERT_TRUE(RegWriteCU(kRegKey, QStringLiteral("Timeouts"), QStringLiteral("0,5;2;3")));
  ASSERT_TRUE(RegWriteCU(kRegKey, QStringLiteral("ServerCAFile"), QStringLiteral("/etc/rdx/ca.pem")));
  ASSERT_TRUE(RegWriteCU(kRegKey, QStringLiteral("AllowInsecureAuth"), QStringLiteral("1")));
  const THttpSettings s = THttpSettings::FromSession();
  THTTPManager m;
  const THttpSettings used = m.Settings();
  Session = previous;
  for (const THttpSettings& x : {s, used}) {
    EXPECT_EQ(x.ServerHost, "https://upd.example.ru:8443/rdx");
    EXPECT_EQ(x.UserAgent, "RDX/24.3");
    EXPECT_EQ(x.User, "0101000000000000");
    EXPECT_EQ(x.Password, "pw");
    EXPECT_EQ(x.ProxyUser, "pu");
    EXPECT_EQ(x.ProxyPassword, "pp");
    EXPECT_EQ(x.Timeouts, "0,5;2;3");
    EXPECT_EQ(x.CAFile, "/etc/rdx/ca.pem");
    EXPECT_TRUE(x.AllowInsecureAuth);
    EXPECT_EQ(x.Proxy, "");
  }
}

TEST_F(HttpClientTest, ProxyInfoComesFromTheEnvironment) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    bool found;
    QString text;
  } cases[] = {
      {{}, false, ""},
      {{{"no_proxy", "localhost"}}, false, ""},
      {{{"https_proxy", "http://proxy.local:3128"}}, true, "https=proxy.local:3128"},
      {{{"HTTP_PROXY", "proxy.local:8080"}}, true, "http=proxy.local:8080"},
      {{{"HTTPS_PROXY", "http://a:3128"}, {"http_proxy", "http://b:3128"}, {"NO_PROXY", ".local"}},
       true,
       "https=a:3128; http=b:3128; кроме: .local"},
      {{{"https_proxy", "http://user:secret@proxy.local:3128"}}, true, "https=proxy.local:3128"},
  };
  THTTPManager m;
  for (const Case& c : cases) {
    for (const auto& [name, value] : c.env) qputenv(name, value);
    QString text;
    EXPECT_EQ(m.GetProxyInfo(&text), c.found);
    EXPECT_EQ(text, c.text);
    for (const auto& [name, value] : c.env) qunsetenv(name);
  }
}

}  // namespace
