#pragma once
// The exchange-and-update server: the HTTP(S) endpoints over the storage root
// and the accounts. One object is one listening instance; several instances
// (threads of one process or separate processes) may share a root, an account
// file and its key.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TServerOptions {
  std::string Root;           // storage root (must exist)
  std::string Accounts;       // account file; empty: ROOT/accounts
  std::string Cert, Key;      // PEM certificate chain and private key; both empty: plain HTTP
  int Threads = 32;           // worker threads
  size_t MaxBody = size_t(64) << 20;               // largest request body
  int64_t MaxUnpacked = int64_t(512) << 20;        // largest unpacked archive entry
  int ReadTimeoutSeconds = 30, WriteTimeoutSeconds = 30;
  // One deadline for the TLS handshake, the request line and the headers of a
  // request (milliseconds).
  int HeadTimeoutMs = 10000;
  // Connections of one address that may be sending their request head at a
  // time; further ones wait in the queue. 0: a quarter of the workers.
  int HeadsPerAddress = 0;
  // Reverse proxies: requests arriving from these addresses carry the client's
  // address in X-Forwarded-For (its last entry), and their connections are not
  // held to the per-address cap. Empty: none trusted.
  std::vector<std::string> TrustedProxies;
  // Receives one line per request (without the newline); default: standard error.
  std::function<void(const std::string&)> Log;
};

class TExchangeServer {
 public:
  explicit TExchangeServer(TServerOptions options);
  ~TExchangeServer();
  TExchangeServer(const TExchangeServer&) = delete;
  TExchangeServer& operator=(const TExchangeServer&) = delete;

  // Opens the root, reads (or makes) the key file, loads the certificate.
  // False with a Russian message.
  bool Init(std::string* error);
  // Binds to host:port (port 0: any free port). The bound port, or -1.
  int Bind(const std::string& host, int port);
  // Serves until Stop(); false when the listening socket fails.
  bool Run();
  // Stops accepting and lets running requests finish. Safe from any thread.
  void Stop();
  bool IsTls() const;
  // The account file in use.
  const std::string& AccountsPath() const;

 private:
  class TImpl;
  std::unique_ptr<TImpl> impl_;
};
