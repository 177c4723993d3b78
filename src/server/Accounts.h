#pragma once
// Accounts of the exchange server: the account file, slow password hashes,
// session cookies and the throttle of failed logins.
//
// The account file has one line per account,
//   <code16>:pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>
// Blank lines and lines starting with '#' are kept as they are.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

constexpr int kDefaultPbkdf2Iterations = 200000;
constexpr int64_t kSessionSeconds = 12 * 3600;
constexpr const char* kSessionCookie = "rdx_session";

struct TAccount {
  std::string Code;
  std::string Stored;  // "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
};

// A new stored hash of `password` with a fresh random salt; empty when the
// random source fails.
std::string HashPassword(const std::string& password, int iterations);
// True when `password` matches the stored hash (compared in constant time). A
// malformed stored text never matches.
bool VerifyPassword(const std::string& stored, const std::string& password);

// The account file on disk. Changes are made under an exclusive lock on
// "<file>.lock" and written to a temporary file renamed over the old one
// (mode 0600), so a server reading it never sees half a file.
class TAccountFile {
 public:
  explicit TAccountFile(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  // Reads every well-formed account. A missing file is an empty list. Lines
  // that are not well-formed are skipped and counted in `bad` when given.
  // False only when the file exists and cannot be read.
  bool Load(std::map<std::string, TAccount>* accounts, int* bad, std::string* error) const;

  // Sets the password of `code`. `mustExist`: the account must be there
  // (passwd); otherwise it must not be (add). False with a message.
  bool SetPassword(const std::string& code, const std::string& password, int iterations, bool mustExist,
                   std::string* error) const;
  // Deletes the account. False with a message when it is absent.
  bool Remove(const std::string& code, std::string* error) const;

 private:
  bool Rewrite(const std::string& code, const std::string* newStored, bool mustExist, std::string* error) const;
  std::string path_;
};

// The server's view of the account file: re-read whenever the file changes
// (its inode, size or modification time). Thread-safe.
class TAccountStore {
 public:
  explicit TAccountStore(std::string path) : file_(std::move(path)) {}
  // The stored hash of `code`, or nothing.
  std::optional<std::string> Find(const std::string& code);

 private:
  void Refresh();
  TAccountFile file_;
  std::shared_mutex mutex_;
  std::map<std::string, TAccount> accounts_;
  bool loaded_ = false;
  uint64_t inode_ = 0;
  int64_t size_ = -1;
  int64_t mtimeNs_ = -1;
};

// The secret that signs session cookies, kept in a key file shared by every
// instance of the server.
class TSessionKey {
 public:
  // Reads the key file, making it (0600, 32 random bytes as hex) when it does not
  // exist. Two instances starting at once agree on one key: the file is made
  // under a temporary name and linked into place only when absent.
  bool LoadOrCreate(const std::string& path, std::string* error);
  // Uses the given secret (tests).
  void Set(std::string secret) { secret_ = std::move(secret); }

  // "<code>.<expiry>.<mac>" for the account's stored hash.
  std::string MakeCookie(const std::string& code, const std::string& storedHash, int64_t expiry) const;
  // The code a cookie value proves, or nothing when it is malformed, expired,
  // signed with another key or made for a password that has since changed.
  std::optional<std::string> CheckCookie(const std::string& value, TAccountStore& accounts, int64_t now) const;

 private:
  std::string Mac(const std::string& code, const std::string& storedHash, int64_t expiry) const;
  std::string secret_;
};

// Failed logins per account and per address, in memory: after `kLimit` failures
// within the window further attempts are refused for the window's length.
class TLoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kLimit = 5;
  static constexpr std::chrono::seconds kWindow{15 * 60};

  bool Blocked(const std::string& code, const std::string& address, Clock::time_point now);
  // Reserves a login attempt before its password is checked, so that parallel
  // attempts cannot all pass the check: attempts in flight count against the
  // limit with the failures, and a further one waits (at most `wait`) until
  // one of them ends. False (nothing reserved) when the account or the address
  // is blocked, or the wait ran out.
  bool Reserve(const std::string& code, const std::string& address, Clock::time_point now,
               std::chrono::milliseconds wait = std::chrono::seconds(30));
  // Ends a reserved attempt: a wrong password counts as a failure; a right
  // one clears the account's count (not the address's).
  void Failed(const std::string& code, const std::string& address, Clock::time_point now);
  void Succeeded(const std::string& code, const std::string& address);

 private:
  struct TEntry {
    std::vector<Clock::time_point> Failures;
    Clock::time_point BlockedUntil{};
    int InFlight = 0;
  };
  // Whether one more attempt under `key` would fit the limit.
  bool RoomKey(const std::string& key, Clock::time_point now);
  void EndKey(const std::string& key);
  bool BlockedKey(const std::string& key, Clock::time_point now);
  void FailureKey(const std::string& key, Clock::time_point now);
  void Prune(Clock::time_point now);
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::string, TEntry> entries_;
};

// Constant-time comparison of two texts (their lengths may differ).
bool EqualConstantTime(const std::string& a, const std::string& b);
// Lower-case hexadecimal of bytes, and back (empty on a malformed text).
std::string ToHex(const unsigned char* data, size_t len);
std::vector<unsigned char> FromHex(const std::string& hex);
