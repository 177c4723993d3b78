#pragma once
// Fake peers for the HTTP client's tests: an exchange server that can misbehave
// (cpp-httplib over TLS with a certificate authority made at test time), a
// CONNECT proxy on raw sockets, a listener that accepts and never answers, and
// a progress window recorder that can press stop.

#include "TestSupport.h"
#include "core/Hooks.h"
#include "update/HTTPManager.h"

#include <QString>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A page of the server: the marker in the title, the result in the body.
std::string Page(const std::string& marker, const std::string& body);

// One request as the fake server saw it.
struct TSeenRequest {
  std::string Method;
  std::string Target;  // path and query as sent
  std::string Path;
  std::string Body;
  httplib::Headers Headers;
  httplib::Params Params;
  std::string Header(const std::string& name) const;
  std::string Param(const std::string& name) const;  // the first value, empty when absent
};

// An exchange server on 127.0.0.1: register handlers on Http(), then Start().
// "GET /" (the client's probe) answers a short page unless a test replaces it.
class TFakeServer {
 public:
  explicit TFakeServer(bool tls = true);
  ~TFakeServer();
  httplib::Server& Http() { return *server_; }
  void Start();
  int Port() const { return port_; }
  QString Base() const;  // scheme, host and port
  std::vector<TSeenRequest> Seen() const;
  // The requests whose path is `path`.
  std::vector<TSeenRequest> Seen(const std::string& path) const;

 private:
  bool tls_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<TSeenRequest> seen_;
};

// A CONNECT proxy on 127.0.0.1. With credentials set it answers 407 until the
// request carries "Proxy-Authorization: Basic" with them. Records every request
// line and its headers.
class TConnectProxy {
 public:
  TConnectProxy(const std::string& user = {}, const std::string& password = {});
  ~TConnectProxy();
  int Port() const { return port_; }
  struct TSeen {
    std::string RequestLine;
    std::string Headers;  // the raw header block
    int Answer = 0;
  };
  std::vector<TSeen> Seen() const;

 private:
  void Serve(int client);
  std::string expected_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  std::vector<TSeen> seen_;
};

// Accepts connections and never says a word.
class TSilentListener {
 public:
  TSilentListener();
  ~TSilentListener();
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<int> clients_;
};

// Stands in for the progress window while it lives.
class TProgressRecorder : public TProgressSink {
 public:
  struct TStep {
    int Pos;
    QString Text;
  };
  TProgressRecorder();
  ~TProgressRecorder() override;
  void Progress(int pos, const QString& text, const QString& caption, bool canStop, bool modal) override;
  bool Stopped() override { return stopped_; }
  std::vector<TStep> Steps;
  // Presses stop (for good) on the first step it is true for.
  std::function<bool(const TStep&)> StopWhen;
  // The distinct texts shown, in order.
  QStringList Texts() const;

 private:
  bool stopped_ = false;
  TProgressSink* previous_;
};

// ---------------------------------------------------------------------------
// What every client test starts from.

// Answers the credentials prompt from a script and records what it was asked.
// An empty answer (std::nullopt) refuses; an exhausted script refuses too.
class TPromptScript {
 public:
  using TAnswer = std::optional<std::pair<QString, QString>>;
  explicit TPromptScript(std::deque<TAnswer> answers);
  ~TPromptScript();
  std::vector<TCredentialRequest> Asked;

 private:
  std::deque<TAnswer> answers_;
};

// A private settings store, no proxy from the environment, an empty cookie jar
// and no prompt; progress goes to a recorder.
class THttpTest : public ::testing::Test {
 protected:
  THttpTest();
  ~THttpTest() override;
  // Settings that reach `server` with the test authority trusted and short
  // time-outs, as the institution 0101000000000000 with password "secret".
  static THttpSettings SettingsFor(const TFakeServer& server);
  TTempHome home_;
  TProgressRecorder progress_;
};

// Adds the login endpoint (account 0101000000000000 / "secret", cookie
// rdx_session=good) and a "fileread.php" that needs that cookie.
void AddIdentity(TFakeServer& server);
