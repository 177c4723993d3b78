// The rdx-server program: its command line, its account commands and a
// plain-HTTP run stopped by SIGTERM.

#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

QString Program() { return qEnvironmentVariable("RDX_PROGRAM_DIR") + "/rdx-server"; }

struct TRun {
  int Code = -1;
  std::string Out, Err;
};

TRun RunProgram(const QStringList& args, const QString& password = QString()) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("RDX_PASSWORD");
  if (!password.isNull()) env.insert("RDX_PASSWORD", password);
  p.setProcessEnvironment(env);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(Program(), args);
  EXPECT_TRUE(p.waitForFinished(60000)) << args.join(' ').toStdString();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
          p.readAllStandardError().toStdString()};
}

int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

TEST(ServerProgram, CommandLineAndAccountCommands) {
  QTemporaryDir dir;
  const QString root = dir.path();
  const QString code = "0101000100000000";
  struct TCase {
    QStringList args;
    QString password;
    int code;
    std::string message;  // expected in the output or errors
  };
  const TCase cases[] = {
      {{}, QString(), 2, "Использование"},
      {{"--listen", "127.0.0.1:1"}, QString(), 2, "--root"},
      {{"--root", root, "--listen", "nowhere"}, QString(), 2, "АДРЕС:ПОРТ"},
      {{"--root", root, "--listen", "127.0.0.1:1", "--threads", "0"}, QString(), 2, "потоков"},
      {{"--root", root + "/missing", "--listen", "127.0.0.1:1"}, QString(), 1, "не найдена"},
      {{"--root", root, "--listen", "127.0.0.1:1", "--cert", "/nonexistent.pem"}, QString(), 1, "--key"},
      {{"--root", root, "--listen", "127.0.0.1:1", "--bogus", "1"}, QString(), 2, "Неизвестный параметр"},
      {{"--root", root, "--listen", "127.0.0.1:1", "--head-timeout", "0"}, QString(), 2, "заголовки"},
      {{"--root", root, "--listen", "127.0.0.1:1", "--heads-per-address", "x"}, QString(), 2, "одного адреса"},
      {{"--root", root, "--listen", "127.0.0.1:1", "--trusted-proxy", "10.0.0.5,,10.0.0.6"}, QString(), 2,
       "--trusted-proxy"},
      {{"user", "add", "123", "--root", root}, "p", 2, "16 цифр"},
      {{"user", "rename", code, "--root", root}, "p", 2, "Неизвестная команда"},
      {{"user", "add", code}, "p", 2, "--accounts"},
      {{"user", "add", code, "--root", root}, QString(), 1, "RDX_PASSWORD"},  // no terminal, no variable
      {{"user", "add", code, "--root", root}, "first", 0, "добавлена"},
      {{"user", "add", code, "--root", root}, "again", 1, "уже существует"},
      {{"user", "passwd", "0101000200000000", "--root", root}, "x", 1, "не найдена"},
      {{"user", "passwd", code, "--accounts", root + "/accounts"}, "second", 0, "Пароль изменён"},
      {{"user", "del", code, "--root", root}, QString(), 0, "удалена"},
      {{"user", "del", code, "--root", root}, QString(), 1, "не найдена"},
  };
  for (const TCase& c : cases) {
    const TRun r = RunProgram(c.args, c.password);
    EXPECT_EQ(r.Code, c.code) << c.args.join(' ').toStdString() << "\n" << r.Err;
    EXPECT_NE((r.Out + r.Err).find(c.message), std::string::npos) << c.args.join(' ').toStdString() << "\n"
                                                                  << r.Out << r.Err;
  }
}

TEST(ServerProgram, ServesAndStopsOnSigterm) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const QString code = "0101000100000000";
  ASSERT_EQ(RunProgram({"user", "add", code, "--root", dir.path()}, "pass-1").Code, 0);
  const int port = FreePort();
  QProcess server;
  server.start(Program(), {"--root", dir.path(), "--listen", "127.0.0.1:" + QString::number(port), "--threads", "4"});
  ASSERT_TRUE(server.waitForStarted());
  httplib::Client c("127.0.0.1", port);
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = static_cast<bool>(c.Get("/"));
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(up);

  auto login = c.Post("/auth.php", httplib::Params{{"user", code.toStdString()}, {"psw", "pass-1"}});
  ASSERT_TRUE(login);
  ASSERT_EQ(BodyOf(login->body), "0;OK");
  const std::string setCookie = login->get_header_value("Set-Cookie");
  EXPECT_EQ(setCookie.find("Secure"), std::string::npos);  // plain HTTP
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  const std::string archive = MakeZip({{code.toStdString() + "_202405.xml", "<x/>"}});
  auto r = c.Post("/upload.php", httplib::Headers{{"Cookie", cookie}},
                  httplib::MultipartFormDataItems{
                      {"userfile", archive, code.toStdString() + "_202405.xml.zip", "application/octet-stream"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(ReadFileBytes(root + "/0101000000000000/202405/" + code.toStdString() + "_202405.xml.zip"), archive);

  // The administrator deletes the account: its cookie stops working at once.
  ASSERT_EQ(RunProgram({"user", "del", code, "--root", dir.path()}).Code, 0);
  r = c.Get("/0101000000000000/202405/" + code.toStdString() + "_202405.xml.zip", httplib::Headers{{"Cookie", cookie}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);

  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  ASSERT_TRUE(server.waitForFinished(10000));
  EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(server.exitCode(), 0);
  const std::string err = server.readAllStandardError().toStdString();
  EXPECT_NE(err.find("POST /upload.php 200"), std::string::npos) << err;
  EXPECT_NE(err.find("остановлен"), std::string::npos) << err;
  EXPECT_EQ(err.find("pass-1"), std::string::npos);
}

// The peak resident memory of a process, in KB (VmHWM).
long PeakRssKb(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(ServerProgram, HugeHeadersKeepTheServerSmall) {
  QTemporaryDir dir;
  const int port = FreePort();
  constexpr int kThreads = 4;
  QProcess server;
  server.start(Program(), {"--root", dir.path(), "--listen", "127.0.0.1:" + QString::number(port), "--threads",
                           QString::number(kThreads)});
  ASSERT_TRUE(server.waitForStarted());
  httplib::Client c("127.0.0.1", port);
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = static_cast<bool>(c.Get("/"));
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(up);
  for (int i = 0; i < 2 * kThreads; ++i) ASSERT_TRUE(c.Get("/"));
  const long idle = PeakRssKb(server.processId());
  ASSERT_GT(idle, 0);

  // One request whose headers are 66 MB, sent as fast as the server takes them.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string chunk;
  while (chunk.size() < (64 << 10)) chunk += "X-Filler: " + std::string(100, 'f') + "\r\n";
  std::string sent = "GET / HTTP/1.1\r\nHost: x\r\n";
  size_t total = 0;
  bool open = ::send(s, sent.data(), sent.size(), MSG_NOSIGNAL) > 0;
  while (open && total < (size_t(66) << 20)) {
    const ssize_t n = ::send(s, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    open = n > 0;
    if (open) total += static_cast<size_t>(n);
  }
  if (open) ::send(s, "\r\n", 2, MSG_NOSIGNAL);
  timeval tv{5, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char answer[64] = {};
  ::recv(s, answer, sizeof answer - 1, 0);
  ::close(s);
  // The refusal is 431 when the client gets to read it; it may also meet a
  // reset once the server stops listening to the rest.
  if (answer[0]) {
    EXPECT_EQ(std::string(answer).substr(0, 12), "HTTP/1.1 431") << answer;
  }

  const long peak = PeakRssKb(server.processId());
  std::cout << "rdx-server peak RSS: idle " << idle << " KB, after 66 MB of headers " << peak << " KB (bound "
            << idle + kThreads * 64 << " KB, " << total / 1024 << " KB sent)\n";
  EXPECT_LE(peak, idle + kThreads * 64) << "idle " << idle << " KB";
  auto r = c.Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  ASSERT_TRUE(server.waitForFinished(10000));
}

}  // namespace
