/*
 * Supplies the fake network peers and fixtures that the HTTP client tests run against. TFakeServer
 * wraps a cpp-httplib server, plain or TLS with the test PKI, and serves on its own thread once
 * Start has bound a loopback port. Its logger callback copies every request into a mutex-guarded
 * list. TConnectProxy and TSilentListener sit on raw sockets from Listen, each with an acceptor
 * thread that polls a stop flag, so their destructors set the flag and then join.
 * TProgressRecorder and TPromptScript install themselves in global hooks for their lifetime, and
 * THttpTest clears proxy variables, the prompt and cookies around each test.
 */
#include "HttpFakes.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// A listening socket on 127.0.0.1 and a free port.
int Listen(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    // ADD_FAILURE rather than ASSERT because this function returns a value; `*port` is left
    // untouched, so the callers' port_ stays 0.
    ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
    return fd;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// Waits for a connection while `stop` is false; -1 when stopped.
int AcceptUnless(int listener, const std::atomic<bool>& stop) {
  // The 50 ms poll timeout means `stop` is rechecked at least that often, and accept only runs
  // once a connection is pending, so it never blocks past a stop. A failing accept also returns
  // -1, which callers treat like a stop.
  while (!stop) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) return ::accept(listener, nullptr, nullptr);
  }
  return -1;
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a closed peer into a
// false return instead of SIGPIPE.
bool SendAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    data += k;
    n -= size_t(k);
  }
  return true;
}

std::string Base64(const std::string& s) {
  return QByteArray::fromStdString(s).toBase64().toStdString();
}

}  // namespace

// For example, Page("vstr_auth", "0;OK") gives
// "<html><head><title>vstr_auth</title></head><body>0;OK</body></html>".
std::string Page(const std::string& marker, const std::string& body) {
  return "<html><head><title>" + marker + "</title></head><body>" + body + "</body></html>";
}

// A linear scan with case-insensitive names, returning the first match in multimap order. An
// absent header and an empty value both give "".
std::string TSeenRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : Headers)
    if (QString::fromStdString(k).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return v;
  return {};
}

std::string TSeenRequest::Param(const std::string& name) const {
  const auto it = Params.find(name);
  return it == Params.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------

TFakeServer::TFakeServer(bool tls) : tls_(tls) {
  if (tls) {
    const TTestPki& pki = TestPki();
    server_ = std::make_unique<httplib::SSLServer>(pki.CertFile.toUtf8().constData(), pki.KeyFile.toUtf8().constData());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  EXPECT_TRUE(server_->is_valid());
  // Idle keep-alive connections are dropped after one second.
  server_->set_keep_alive_timeout(1);
  server_->Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>rdx</body></html>", "text/html");
  });
  // Runs after each handled request, on the server's worker threads, hence the lock around seen_.
  server_->set_logger([this](const httplib::Request& req, const httplib::Response&) {
    TSeenRequest s{req.method, req.target, req.path, req.body, req.headers, req.params};
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(s));
  });
}

// stop() makes listen_after_bind return so the join can finish. If Start never ran, the thread is
// not joinable and the join is skipped.
TFakeServer::~TFakeServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void TFakeServer::Start() {
  // Returns -1 on failure, and then ASSERT_GT leaves Start before any thread is started.
  port_ = server_->bind_to_any_port("127.0.0.1");
  ASSERT_GT(port_, 0);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

QString TFakeServer::Base() const {
  return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? "https" : "http").arg(port_);
}

// Returns a copy taken under the lock, so callers can iterate it while the server keeps logging.
std::vector<TSeenRequest> TFakeServer::Seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Matches on Path, which has no query, so "/fileread.php" also catches "/fileread.php?filename=x".
std::vector<TSeenRequest> TFakeServer::Seen(const std::string& path) const {
  std::vector<TSeenRequest> r;
  for (const TSeenRequest& s : Seen())
    if (s.Path == path) r.push_back(s);
  return r;
}

// ---------------------------------------------------------------------------

TConnectProxy::TConnectProxy(const std::string& user, const std::string& password) {
  // With no credentials expected_ stays empty, which turns off the 407 check in Serve. With user
  // "u" and password "p" it becomes "Basic dTpw".
  if (!user.empty() || !password.empty()) expected_ = "Basic " + Base64(user + ":" + password);
  listener_ = Listen(&port_);
  // Spawns one worker per connection. Workers are only added under mutex_, and the destructor
  // joins this thread before it walks workers_.
  acceptor_ = std::thread([this] {
    for (;;) {
      const int client = AcceptUnless(listener_, stop_);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, client] { Serve(client); });
    }
  });
}

// The order matters: the acceptor leaves within one 50 ms poll, the workers notice stop_ just as
// fast, and the listener is closed only after nothing can accept on it.
TConnectProxy::~TConnectProxy() {
  stop_ = true;
  acceptor_.join();
  for (std::thread& t : workers_) t.join();
  ::close(listener_);
}

std::vector<TConnectProxy::TSeen> TConnectProxy::Seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Reads request heads one at a time, so a client can get a 407 and retry with credentials on the
// same connection. After a 200 it relays bytes both ways.
void TConnectProxy::Serve(int client) {
  std::string buffer;
  // Fills buffer until a blank line and hands back the head with its terminator. Any bytes after
  // it, such as the start of a TLS handshake, stay in buffer.
  const auto readHead = [&](std::string* head) {
    for (;;) {
      const size_t end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        *head = buffer.substr(0, end + 4);
        buffer.erase(0, end + 4);
        return true;
      }
      pollfd p{client, POLLIN, 0};
      // A poll timeout leaves revents at 0 and loops again; a stop or a poll error ends the read.
      if (stop_ || ::poll(&p, 1, 50) < 0) return false;
      if (!(p.revents & (POLLIN | POLLHUP))) continue;
      char chunk[4096];
      const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, size_t(n));
    }
  };
  int target = -1;
  std::string head;
  while (target < 0 && readHead(&head)) {
    TSeen seen;
    seen.RequestLine = head.substr(0, head.find("\r\n"));
    // Headers keeps the closing "\r\n\r\n". For example, "CONNECT h:1 HTTP/1.1\r\nA: b\r\n\r\n"
    // gives RequestLine "CONNECT h:1 HTTP/1.1" and Headers "A: b\r\n\r\n".
    seen.Headers = head.substr(seen.RequestLine.size() + 2);
    std::string authorization;
    // Splits on CRLF, compares the key in lower case and strips leading spaces from the value. If
    // the header repeats, the last one wins.
    for (size_t at = 0; at < seen.Headers.size();) {
      const size_t eol = seen.Headers.find("\r\n", at);
      const std::string line = seen.Headers.substr(at, eol - at);
      at = eol + 2;
      const std::string key = "proxy-authorization:";
      if (QString::fromStdString(line.substr(0, key.size())).toLower().toStdString() == key) {
        authorization = line.substr(key.size());
        authorization.erase(0, authorization.find_first_not_of(' '));
      }
    }
    const bool connect = seen.RequestLine.rfind("CONNECT ", 0) == 0;
    if (!connect) {
      seen.Answer = 405;
    } else if (!expected_.empty() && authorization != expected_) {
      seen.Answer = 407;
    } else {
      const std::string authority = seen.RequestLine.substr(8, seen.RequestLine.find(' ', 8) - 8);
      const int port = std::stoi(authority.substr(authority.rfind(':') + 1));
      target = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // the tests' servers all live here
      addr.sin_port = htons(uint16_t(port));
      if (::connect(target, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(target);
        target = -1;
        seen.Answer = 502;
      } else {
        seen.Answer = 200;
      }
    }
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer is sent, so Seen() lists it even if the send fails.
      seen_.push_back(seen);
    }
    std::string answer;
    switch (seen.Answer) {
      case 200: answer = "HTTP/1.1 200 Connection established\r\n\r\n"; break;
      case 407:
        answer = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                 "Content-Length: 0\r\n\r\n";
        break;
      default: answer = "HTTP/1.1 " + std::to_string(seen.Answer) + " No\r\nContent-Length: 0\r\n\r\n"; break;
    }
    // Only a 407 keeps the loop reading more heads. After a 200 the loop ends because target is
    // set, and 405 or 502 closes the connection.
    if (!SendAll(client, answer.data(), answer.size()) || (seen.Answer != 200 && seen.Answer != 407)) break;
  }
  if (target >= 0) {
    // Bytes that arrived after the CONNECT head already belong to the tunnel, so they go first.
    if (!buffer.empty()) SendAll(target, buffer.data(), buffer.size());
    char chunk[16384];
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      bool closed = false;
      for (int i = 0; i < 2 && !closed; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(p[i].fd, chunk, sizeof chunk, 0);
        // Reads from side i and writes to the other side. An end of stream or a failed send on
        // either side closes both.
        closed = n <= 0 || !SendAll(p[1 - i].fd, chunk, size_t(n));
      }
      if (closed) break;
    }
    ::close(target);
  }
  ::close(client);
}

// ---------------------------------------------------------------------------

TSilentListener::TSilentListener() {
  // Keeps every accepted socket open and never reads it, so a client connects but gets no answer
  // until it times out.
  listener_ = Listen(&port_);
  acceptor_ = std::thread([this] {
    for (;;) {
      const int client = AcceptUnless(listener_, stop_);
      if (client < 0) return;
      clients_.push_back(client);
    }
  });
}

// The acceptor is joined first because it is the thread that appends to clients_.
TSilentListener::~TSilentListener() {
  stop_ = true;
  acceptor_.join();
  for (int c : clients_) ::close(c);
  ::close(listener_);
}

// ---------------------------------------------------------------------------

TProgressRecorder::TProgressRecorder() : previous_(UiHooks().ProgressSink) { UiHooks().ProgressSink = this; }
// Restoring the previous sink lets recorders nest, provided they are destroyed in reverse order.
TProgressRecorder::~TProgressRecorder() { UiHooks().ProgressSink = previous_; }

// Every call is recorded. stopped_ latches and is never reset, so Stopped() stays true from then
// on.
void TProgressRecorder::Progress(int pos, const QString& text, const QString&, bool, bool) {
  Steps.push_back({pos, text});
  if (StopWhen && StopWhen(Steps.back())) stopped_ = true;
}

// Only drops consecutive repeats, so A, A, B, A gives A, B, A.
QStringList TProgressRecorder::Texts() const {
  QStringList texts;
  for (const TStep& s : Steps)
    if (texts.isEmpty() || texts.back() != s.Text) texts << s.Text;
  return texts;
}

// ---------------------------------------------------------------------------

TPromptScript::TPromptScript(std::deque<TAnswer> answers) : answers_(std::move(answers)) {
  // Each call records the request and uses up one answer. An empty script or a nullopt answer
  // returns false and leaves user and password untouched.
  CredentialPrompt() = [this](const TCredentialRequest& ask, QString* user, QString* password) {
    Asked.push_back(ask);
    if (answers_.empty()) return false;
    const TAnswer a = answers_.front();
    answers_.pop_front();
    if (!a) return false;
    *user = a->first;
    *password = a->second;
    return true;
  };
}

// Cleared so the global prompt can no longer call a lambda whose `this` is gone.
TPromptScript::~TPromptScript() { CredentialPrompt() = nullptr; }

// Removes both spellings of each proxy variable, so the client connects directly unless a test
// sets up a proxy.
THttpTest::THttpTest() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"})
    qunsetenv(name);
  // Cleared both here and in the destructor so no prompt or cookie carries over between tests.
  CredentialPrompt() = nullptr;
  THTTPManager::ClearCookies();
}

THttpTest::~THttpTest() {
  CredentialPrompt() = nullptr;
  THTTPManager::ClearCookies();
}

// The User and Password set here are the ones the AddIdentity login handler accepts.
THttpSettings THttpTest::SettingsFor(const TFakeServer& server) {
  THttpSettings s;
  s.ServerHost = server.Base();
  s.CAFile = TestPki().CaFile;
  s.User = QStringLiteral("0101000000000000");
  s.Password = QStringLiteral("secret");
  s.Timeouts = QStringLiteral("0.05;0.1;0.1");
  return s;
}

void AddIdentity(TFakeServer& server) {
  // Reads user and psw through httplib's params. On success it sets the session cookie and answers
  // "0;OK"; otherwise the body starts with "1;".
  server.Http().Post("/auth.php", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("user") == "0101000000000000" && req.get_param_value("psw") == "secret") {
      res.set_header("Set-Cookie", "rdx_session=good; Path=/; Secure; HttpOnly");
      res.set_content(Page("vstr_auth", "0;OK"), "text/html");
    } else {
      res.set_content(Page("vstr_auth", "1;Код или пароль не подходят"), "text/html");
    }
  });
  server.Http().Get("/fileread.php", [](const httplib::Request& req, httplib::Response& res) {
    // A plain substring test on the Cookie header. Without the session cookie the answer is 401,
    // and with it the page echoes the filename parameter after a fixed prefix.
    if (req.get_header_value("Cookie").find("rdx_session=good") == std::string::npos) {
      res.status = 401;
      res.set_content(Page("vstr_error", "Требуется вход"), "text/html");
      return;
    }
    res.set_content(Page("vstr_fileread", "24.3.0.1<br><br>" + req.get_param_value("filename")), "text/html");
  });
}
