#pragma once
// What stands between an accepted connection and the HTTP library: the TLS
// handshake, the reading of every request head with one deadline and hard
// limits, the per-address cap on connections still sending their head, and a
// prompt answer to methods the server does not serve. The library parses the
// head only after it has been read here in full, from a stream that first
// replays the bytes already read.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

struct TGateOptions {
  std::chrono::milliseconds HeadTimeout{10000};  // TLS handshake, request line and headers
  int HeadsPerAddress = 8;                       // connections of one address still sending a head
  std::vector<std::string> TrustedProxies;       // addresses without that cap
  int ReadTimeoutSeconds = 30, WriteTimeoutSeconds = 30;
  int KeepAliveSeconds = 5;
  int KeepAliveMaxCount = 100;
};

// The limits of a request head.
constexpr size_t kMaxRequestLine = 8192;  // with its line end; longer: 414
constexpr size_t kMaxHeaderBytes = 8192;  // every header line with its end; more: 431
constexpr size_t kMaxHeaderLines = 100;   // more: 431

class TConnectionGate {
 public:
  struct TConnection;
  // Hands a complete head (replayed by the stream) to the library:
  // process_request(stream, closeConnection, connectionClosed).
  using TProcess = std::function<bool(httplib::Stream&, bool, bool&)>;
  // Answers a head refused here (status, method, target, peer address) in the request log.
  using TLogRefusal = std::function<void(int, const std::string&, const std::string&, const std::string&)>;
  // The page of a refusal.
  using TRefusalPage = std::function<std::string(int)>;

  TConnectionGate(TGateOptions options, SSL_CTX* tls, TProcess process, TLogRefusal log, TRefusalPage page);
  ~TConnectionGate();

  // The worker queue the library asks for; connections held back for their
  // address are started on it later.
  httplib::TaskQueue* NewQueue(size_t threads);
  // Takes an accepted socket (on a worker thread of the queue).
  void Accept(int sock);

 private:
  class TQueue;
  friend class TQueue;
  // Serves a connection that holds its admission, until it ends or is held back.
  void Serve(std::unique_ptr<TConnection> c);
  // Lets a connection wait for its head now (true), or holds it back behind
  // its address's others (false; `c` is then taken).
  bool Admit(std::unique_ptr<TConnection>& c);
  // Gives back the admission of a connection whose head is complete or which ended.
  void Release(TConnection& c);
  void Close(std::unique_ptr<TConnection> c);
  void StopQueue();

  // The deadline watch: a socket past its deadline is shut down, which ends
  // any read or handshake waiting on it.
  void Arm(int fd, std::chrono::steady_clock::time_point deadline);
  void Disarm(int fd);
  void Watch();

  bool IsTrusted(const std::string& address) const;
  void Refuse(TConnection& c, int status, const std::string& method, const std::string& target);

  TGateOptions options_;
  SSL_CTX* tls_;
  TProcess process_;
  TLogRefusal log_;
  TRefusalPage page_;

  std::mutex mutex_;  // the admissions and the held-back connections
  std::map<std::string, int> pending_;
  std::map<std::string, std::deque<std::unique_ptr<TConnection>>> waiting_;
  TQueue* queue_ = nullptr;
  bool stopping_ = false;

  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  std::map<int, std::chrono::steady_clock::time_point> deadlines_;
  bool watchEnd_ = false;
  std::thread watcher_;
};
