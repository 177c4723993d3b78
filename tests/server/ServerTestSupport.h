#pragma once
// A server instance for tests: a temporary storage root beside an "outside"
// folder, accounts made with few PBKDF2 iterations, HTTPS with a test CA made by
// the openssl command, and clients that trust only that CA.

#include "server/ExchangeServer.h"

#include <httplib.h>

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Iterations for test accounts: the hashing is the real one, only cheaper.
constexpr int kTestIterations = 1000;

// The test CA and a server certificate for localhost/127.0.0.1, made once per
// test program.
struct TTestCerts {
  std::string CaFile, CertFile, KeyFile;
};
const TTestCerts& TestCerts();

// A ZIP archive in memory with the given entries (name, content).
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate = true);
// `n` pseudo-random bytes (seeded).
std::string RandomBytes(size_t n, unsigned seed);
// The bytes of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Every regular file, link and folder below `dir`, as relative paths, sorted.
std::vector<std::string> TreeOf(const std::string& dir);

class TTestServer {
 public:
  struct TSetup {
    bool Tls = true;
    size_t MaxBody = size_t(64) << 20;
    int64_t MaxUnpacked = int64_t(512) << 20;
    int Threads = 32;
    std::string TrustedProxy;
    int HeadTimeoutMs = 10000;
    int HeadsPerAddress = 0;
  };
  TTestServer() : TTestServer(TSetup{}) {}
  explicit TTestServer(TSetup setup);
  ~TTestServer();

  std::string Root() const { return dir_.path().toStdString() + "/root"; }
  std::string Outside() const { return dir_.path().toStdString() + "/outside"; }
  std::string Base() const { return dir_.path().toStdString(); }
  std::string AccountsFile() const { return Root() + "/accounts"; }
  int Port() const { return port_; }
  bool Tls() const { return setup_.Tls; }

  // Adds an account (few iterations).
  void AddAccount(const std::string& code, const std::string& password);
  // A fresh client trusting the test CA.
  std::unique_ptr<httplib::Client> Client() const;
  // Logs in; the cookie value "rdx_session=..." or empty when refused.
  std::string Login(const std::string& code, const std::string& password) const;
  // Uploads `bytes` under `fileName` with the cookie header value (may be empty).
  httplib::Result Upload(const std::string& cookie, const std::string& fileName, const std::string& bytes) const;
  httplib::Result Get(const std::string& cookie, const std::string& target) const;

  // The lines logged so far.
  std::vector<std::string> LogLines() const;

 private:
  TSetup setup_;
  QTemporaryDir dir_;
  std::unique_ptr<TExchangeServer> server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex logMutex_;
  std::vector<std::string> log_;
};

// The body between <body> and </body>, and the title.
std::string BodyOf(const std::string& page);
std::string TitleOf(const std::string& page);
