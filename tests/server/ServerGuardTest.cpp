// The server under clients that send their request heads slowly, huge or
// wrong, and under logins raced in parallel: the deadline of a head, the cap on
// unfinished heads per address, the head limits, prompt refusals of methods
// not served, and the login throttle counting before it hashes.

#include "ServerTestSupport.h"

#include "server/Accounts.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - t).count();
}

// A TCP connection to the loopback server from a chosen loopback address.
int Connect(int port, const char* from = "127.0.0.1") {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(s);
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

bool SendAll(int s, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(s, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Everything the server sends until it closes, or until `timeoutMs` passes.
std::string ReadUntilClosed(int s, int timeoutMs) {
  std::string out;
  const auto until = Clock::now() + milliseconds(timeoutMs);
  char buf[4096];
  for (;;) {
    const int left = static_cast<int>(std::chrono::duration_cast<milliseconds>(until - Clock::now()).count());
    pollfd p{s, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
    const ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// One request over a fresh plain connection: the answer's status (0: none
// within the time) and its text.
std::pair<int, std::string> Exchange(int port, const std::string& request, int timeoutMs,
                                     const char* from = "127.0.0.1") {
  const int s = Connect(port, from);
  if (s < 0) return {0, "connect failed"};
  SendAll(s, request);
  const std::string answer = ReadUntilClosed(s, timeoutMs);
  ::close(s);
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return {0, answer};
  return {std::stoi(answer.substr(9, 3)), answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4))};
}

const std::string kProbe = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// A client that sends a request head a line at a time and never finishes it;
// it notes when the server closed the connection.
struct TSlowClient {
  std::thread Thread;
  std::atomic<long long> ClosedAfterMs{-1};
  void Start(int port, int stopAfterMs) {
    Thread = std::thread([this, port, stopAfterMs] {
      const auto start = Clock::now();
      const int s = Connect(port);
      if (s < 0) return;
      bool open = SendAll(s, "GET / HTTP/1.1\r\nHost: x\r\n");
      while (open && MsSince(start) < stopAfterMs) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
          char c;
          if (::recv(s, &c, 1, 0) <= 0) break;
        }
        open = SendAll(s, "X-Slow: 1\r\n");
      }
      if (MsSince(start) < stopAfterMs) ClosedAfterMs = MsSince(start);
      ::close(s);
    });
  }
};

TEST(ServerSlowClients, SlowHeadsEndAtTheDeadlineAndHoldOnlyTheirAddress) {
  constexpr int kDeadline = 1000;
  // Six slow heads from one address against four workers: two are served
  // (and cut at the deadline) at a time, the rest wait in the queue, while
  // another address is answered at once.
  {
    TTestServer::TSetup setup;
    setup.Tls = false;
    setup.Threads = 4;
    setup.HeadsPerAddress = 2;
    setup.HeadTimeoutMs = kDeadline;
    TTestServer server(setup);
    std::vector<TSlowClient> slow(6);
    for (TSlowClient& c : slow) c.Start(server.Port(), 6000);
    std::this_thread::sleep_for(milliseconds(300));
    // A whole request from the attacked address waits behind them, is not refused.
    const auto sameStart = Clock::now();
    std::pair<int, std::string> same;
    std::thread sameClient([&] { same = Exchange(server.Port(), kProbe, 5000); });
    long long worstProbe = 0;
    for (int i = 0; i < 3; ++i) {
      const auto t = Clock::now();
      const auto probe = Exchange(server.Port(), kProbe, 1000, "127.0.0.2");
      worstProbe = std::max(worstProbe, MsSince(t));
      EXPECT_EQ(probe.first, 200) << "probe " << i << " from another address: " << probe.second;
      std::this_thread::sleep_for(milliseconds(300));
    }
    std::cout << "probe from another address during the attack: worst " << worstProbe << " ms\n";
    sameClient.join();
    EXPECT_EQ(same.first, 200) << "a request from the attacked address";
    EXPECT_LT(MsSince(sameStart), 4500);
    for (TSlowClient& c : slow) c.Thread.join();
    for (size_t i = 0; i < slow.size(); ++i) {
      // Each is served in its turn, then cut at its deadline: two at a time.
      EXPECT_GE(slow[i].ClosedAfterMs, kDeadline - 100) << i;
      EXPECT_LE(slow[i].ClosedAfterMs, 3 * kDeadline + 1500) << i;
    }
  }
  // From a trusted proxy the connections are not capped (it stands for many
  // clients), but the deadline holds.
  {
    TTestServer::TSetup setup;
    setup.Tls = false;
    setup.Threads = 4;
    setup.HeadsPerAddress = 1;
    setup.HeadTimeoutMs = kDeadline;
    setup.TrustedProxy = "127.0.0.1";
    TTestServer server(setup);
    std::vector<TSlowClient> slow(2);
    for (TSlowClient& c : slow) c.Start(server.Port(), 4000);
    std::this_thread::sleep_for(milliseconds(200));
    const auto t = Clock::now();
    EXPECT_EQ(Exchange(server.Port(), kProbe, 2000).first, 200);
    EXPECT_LT(MsSince(t), kDeadline / 2) << "a proxied request waited behind slow heads";
    for (TSlowClient& c : slow) {
      c.Thread.join();
      EXPECT_GE(c.ClosedAfterMs, kDeadline - 100);
      EXPECT_LE(c.ClosedAfterMs, kDeadline + 1000);
    }
  }
  // Over TLS the deadline covers the handshake: a silent connection is cut.
  {
    TTestServer::TSetup setup;
    setup.HeadTimeoutMs = kDeadline;
    TTestServer server(setup);
    const int s = Connect(server.Port());
    ASSERT_GE(s, 0);
    const auto t = Clock::now();
    ReadUntilClosed(s, 4000);
    ::close(s);
    EXPECT_GE(MsSince(t), kDeadline - 100);
    EXPECT_LE(MsSince(t), kDeadline + 1000) << "a silent TLS connection outlived the head deadline";
  }
}

TEST(ServerAnswers, RefusedHeadsAndMethodsGetTheirStatusAndPageAtOnce) {
  TTestServer::TSetup setup;
  setup.Tls = false;
  TTestServer server(setup);
  std::ofstream(server.Root() + "/update/x") << "x";
  auto headers = [](int count, size_t valueSize) {
    std::string h;
    for (int i = 0; i < count; ++i) h += "X-H" + std::to_string(i) + ": " + std::string(valueSize, 'v') + "\r\n";
    return h;
  };
  struct TCase {
    std::string what, request;
    int status;
    std::string body;  // the page's body; empty: not checked
  };
  const std::string host = "Host: x\r\nConnection: close\r\n";
  const TCase cases[] = {
      {"long URI", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414,
       "Слишком длинный адрес запроса"},
      {"101 header lines", "GET / HTTP/1.1\r\n" + host + headers(99, 4) + "\r\n", 431,
       "Слишком большие заголовки запроса"},
      {"9 KB of headers", "GET / HTTP/1.1\r\n" + host + headers(9, 1000) + "\r\n", 431,
       "Слишком большие заголовки запроса"},
      {"100 header lines", "GET / HTTP/1.1\r\n" + host + headers(98, 4) + "\r\n", 200, ""},
      {"8 KB of headers", "GET / HTTP/1.1\r\n" + host + headers(7, 1000) + "\r\n", 200, ""},
      {"PUT", "PUT /update/x HTTP/1.1\r\n" + host + "\r\n", 405, "Метод запроса не поддерживается"},
      {"PATCH with a body", "PATCH /update/x HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 405,
       "Метод запроса не поддерживается"},
      {"PUT announcing a body it does not send", "PUT /update/x HTTP/1.1\r\n" + host + "Content-Length: 100\r\n\r\n",
       405, "Метод запроса не поддерживается"},
      {"DELETE", "DELETE /update/x HTTP/1.1\r\n" + host + "\r\n", 405, "Метод запроса не поддерживается"},
      {"malformed request line", "GET\r\n" + host + "\r\n", 400, "Неверный запрос"},
  };
  for (const TCase& c : cases) {
    const auto t = Clock::now();
    const auto [status, page] = Exchange(server.Port(), c.request, 5000);
    EXPECT_EQ(status, c.status) << c.what << ": " << page;
    EXPECT_LT(MsSince(t), 1500) << c.what;
    if (!c.body.empty()) {
      EXPECT_EQ(TitleOf(page), "vstr_error") << c.what;
      EXPECT_EQ(BodyOf(page), c.body) << c.what;
    }
  }
  // The same through TLS and the library's client.
  TTestServer tls;
  auto client = tls.Client();
  client->set_read_timeout(5, 0);
  auto r = client->Get("/" + std::string(9000, 'a'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 414);
  EXPECT_EQ(BodyOf(r->body), "Слишком длинный адрес запроса");
  httplib::Headers many;
  for (int i = 0; i < 120; ++i) many.emplace("X-H" + std::to_string(i), "v");
  r = client->Get("/", many);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 431);
  const auto t = Clock::now();
  r = client->Put("/update/x", "", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  EXPECT_LT(MsSince(t), 1500);
  r = client->Get("/update/x");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);  // not a file of this root; the connection after refusals still serves
  bool logged = false;
  for (const std::string& line : tls.LogLines()) logged = logged || line.find(" 431 ") != std::string::npos;
  EXPECT_TRUE(logged) << "a refused head is logged like any request";
}

TEST(ServerLogin, ParallelWrongLoginsCheckNoMoreThanTheLimit) {
  TTestServer server;
  const std::string unknown = "0101000900000000";  // costs the full default hashing
  constexpr int kParallel = 64;
  std::atomic<int> wrong{0}, blocked{0}, other{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kParallel; ++i)
    clients.emplace_back([&] {
      auto c = server.Client();
      auto r = c->Post("/auth.php", httplib::Params{{"user", unknown}, {"psw", "guess"}});
      if (r && r->status == 200 && BodyOf(r->body).rfind("1;", 0) == 0)
        ++wrong;
      else if (r && r->status == 429)
        ++blocked;
      else
        ++other;
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong, TLoginThrottle::kLimit);
  EXPECT_EQ(blocked, kParallel - TLoginThrottle::kLimit);
  EXPECT_EQ(other, 0);
}

}  // namespace
