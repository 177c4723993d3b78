#include "server/Accounts.h"

#include "server/ServerPaths.h"

#include <algorithm>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr int kMaxIterations = 10000000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

struct TParsedHash {
  int Iterations = 0;
  std::vector<unsigned char> Salt, Hash;
};

std::optional<TParsedHash> ParseStored(const std::string& stored) {
  std::vector<std::string> f;
  std::stringstream ss(stored);
  for (std::string part; std::getline(ss, part, '$');) f.push_back(part);
  if (f.size() != 4 || f[0] != kScheme || f[1].empty() || f[1].size() > 8) return std::nullopt;
  for (char c : f[1])
    if (c < '0' || c > '9') return std::nullopt;
  TParsedHash p;
  p.Iterations = std::stoi(f[1]);
  p.Salt = FromHex(f[2]);
  p.Hash = FromHex(f[3]);
  if (p.Iterations < 1 || p.Iterations > kMaxIterations || p.Salt.size() < 8 || p.Hash.size() != kHashBytes)
    return std::nullopt;
  return p;
}

bool Derive(const std::string& password, const std::vector<unsigned char>& salt, int iterations,
            unsigned char* out) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes, out) == 1;
}

// "<code>:<stored>" lines; the code part must be 16 digits and the stored part well-formed.
bool ParseLine(const std::string& line, TAccount* a) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  a->Code = line.substr(0, colon);
  a->Stored = line.substr(colon + 1);
  return IsCode16(a->Code) && ParseStored(a->Stored).has_value();
}

bool ReadLines(const std::string& path, std::vector<std::string>* lines, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  *exists = static_cast<bool>(in);
  if (!in) return errno == ENOENT;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(line);
  }
  return !in.bad();
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string RandomSuffix() {
  unsigned char b[8];
  if (RAND_bytes(b, sizeof b) != 1) return std::to_string(::getpid());
  return ToHex(b, sizeof b);
}

// Writes `data` to `path` through a temporary file in the same folder (0600).
bool WriteAtomically(const std::string& path, const std::string& data, std::string* error) {
  const std::string temp = path + ".tmp-" + RandomSuffix();
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "Не удалось записать файл учётных записей: " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  const bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    *error = "Не удалось записать файл учётных записей: " + path;
    return false;
  }
  return true;
}

}  // namespace

std::string ToHex(const unsigned char* data, size_t len) {
  static const char* kHex = "0123456789abcdef";
  std::string s;
  s.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    s += kHex[data[i] >> 4];
    s += kHex[data[i] & 15];
  }
  return s;
}

std::vector<unsigned char> FromHex(const std::string& hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2) return {};
  std::vector<unsigned char> out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return out;
}

bool EqualConstantTime(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string HashPassword(const std::string& password, int iterations) {
  if (iterations < 1 || iterations > kMaxIterations) return {};
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return {};
  unsigned char hash[kHashBytes];
  if (!Derive(password, salt, iterations, hash)) return {};
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + ToHex(salt.data(), salt.size()) + "$" +
         ToHex(hash, kHashBytes);
}

bool VerifyPassword(const std::string& stored, const std::string& password) {
  const auto p = ParseStored(stored);
  if (!p) return false;
  unsigned char hash[kHashBytes];
  if (!Derive(password, p->Salt, p->Iterations, hash)) return false;
  return CRYPTO_memcmp(hash, p->Hash.data(), kHashBytes) == 0;
}

bool TAccountFile::Load(std::map<std::string, TAccount>* accounts, int* bad, std::string* error) const {
  accounts->clear();
  if (bad) *bad = 0;
  std::vector<std::string> lines;
  bool exists = false;
  if (!ReadLines(path_, &lines, &exists)) {
    *error = "Не удалось прочитать файл учётных записей: " + path_;
    return false;
  }
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    TAccount a;
    if (ParseLine(line, &a)) {
      (*accounts)[a.Code] = a;
    } else if (bad) {
      ++*bad;
    }
  }
  return true;
}

bool TAccountFile::Rewrite(const std::string& code, const std::string* newStored, bool mustExist,
                           std::string* error) const {
  const std::string lockPath = path_ + ".lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) ::close(lock);
    *error = "Не удалось заблокировать файл учётных записей: " + lockPath;
    return false;
  }
  std::vector<std::string> lines;
  bool exists = false;
  bool ok = ReadLines(path_, &lines, &exists);
  if (!ok) *error = "Не удалось прочитать файл учётных записей: " + path_;
  std::string out;
  bool found = false;
  for (size_t i = 0; ok && i < lines.size(); ++i) {
    const std::string& line = lines[i];
    TAccount a;
    if (!line.empty() && line[0] != '#' && !ParseLine(line, &a)) {
      // A line we cannot read might be an account; rewriting around it could lose it.
      *error = "Строка " + std::to_string(i + 1) + " файла учётных записей " + path_ + " повреждена";
      ok = false;
      break;
    }
    if (!line.empty() && line[0] != '#' && a.Code == code) {
      found = true;
      if (newStored) out += code + ":" + *newStored + "\n";
      continue;
    }
    out += line + "\n";
  }
  if (ok && mustExist && !found) {
    *error = "Учётная запись " + code + " не найдена";
    ok = false;
  } else if (ok && !mustExist && found) {
    *error = "Учётная запись " + code + " уже существует";
    ok = false;
  }
  if (ok && !found && newStored) out += code + ":" + *newStored + "\n";
  if (ok) ok = WriteAtomically(path_, out, error);
  ::close(lock);
  return ok;
}

bool TAccountFile::SetPassword(const std::string& code, const std::string& password, int iterations,
                               bool mustExist, std::string* error) const {
  if (!IsCode16(code)) {
    *error = "Код учреждения должен состоять из 16 цифр";
    return false;
  }
  if (password.empty()) {
    *error = "Пароль не может быть пустым";
    return false;
  }
  const std::string stored = HashPassword(password, iterations);
  if (stored.empty()) {
    *error = "Не удалось вычислить хеш пароля";
    return false;
  }
  return Rewrite(code, &stored, mustExist, error);
}

bool TAccountFile::Remove(const std::string& code, std::string* error) const {
  if (!IsCode16(code)) {
    *error = "Код учреждения должен состоять из 16 цифр";
    return false;
  }
  return Rewrite(code, nullptr, true, error);
}

void TAccountStore::Refresh() {
  struct stat st;
  const bool exists = ::stat(file_.Path().c_str(), &st) == 0;
  const uint64_t inode = exists ? st.st_ino : 0;
  const int64_t size = exists ? st.st_size : -1;
  const int64_t mtime = exists ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
  {
    std::shared_lock lock(mutex_);
    if (loaded_ && inode == inode_ && size == size_ && mtime == mtimeNs_) return;
  }
  std::map<std::string, TAccount> fresh;
  std::string error;
  int bad = 0;
  const bool ok = file_.Load(&fresh, &bad, &error);
  std::unique_lock lock(mutex_);
  if (!ok) return;  // keep the previous view; the next request tries again
  accounts_.swap(fresh);
  loaded_ = true;
  inode_ = inode;
  size_ = size;
  mtimeNs_ = mtime;
}

std::optional<std::string> TAccountStore::Find(const std::string& code) {
  Refresh();
  std::shared_lock lock(mutex_);
  const auto it = accounts_.find(code);
  if (it == accounts_.end()) return std::nullopt;
  return it->second.Stored;
}

bool TSessionKey::LoadOrCreate(const std::string& path, std::string* error) {
  auto readKey = [&]() -> bool {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (!in || !std::getline(in, text)) return false;
    const auto bytes = FromHex(text);
    if (bytes.size() < 32) return false;
    secret_.assign(bytes.begin(), bytes.end());
    return true;
  };
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    unsigned char key[32];
    if (RAND_bytes(key, sizeof key) != 1) {
      *error = "Не удалось получить случайный ключ";
      return false;
    }
    const std::string temp = path + ".tmp-" + RandomSuffix();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      *error = "Не удалось создать файл ключа: " + path + " (" + std::strerror(errno) + ")";
      return false;
    }
    const bool ok = WriteAll(fd, ToHex(key, sizeof key) + "\n") && ::fsync(fd) == 0;
    ::close(fd);
    // link() fails when another instance made the key first; then its key is used.
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
      ::unlink(temp.c_str());
      *error = "Не удалось создать файл ключа: " + path;
      return false;
    }
    ::unlink(temp.c_str());
  }
  if (!readKey()) {
    *error = "Файл ключа повреждён или не читается: " + path;
    return false;
  }
  return true;
}

std::string TSessionKey::Mac(const std::string& code, const std::string& storedHash, int64_t expiry) const {
  const std::string msg = code + "." + std::to_string(expiry) + "." + storedHash;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
            reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), mac, &len))
    return {};
  return ToHex(mac, len);
}

std::string TSessionKey::MakeCookie(const std::string& code, const std::string& storedHash, int64_t expiry) const {
  return code + "." + std::to_string(expiry) + "." + Mac(code, storedHash, expiry);
}

std::optional<std::string> TSessionKey::CheckCookie(const std::string& value, TAccountStore& accounts,
                                                    int64_t now) const {
  if (secret_.empty() || value.size() > 200) return std::nullopt;
  const size_t d1 = value.find('.');
  const size_t d2 = d1 == std::string::npos ? d1 : value.find('.', d1 + 1);
  if (d2 == std::string::npos) return std::nullopt;
  const std::string code = value.substr(0, d1);
  const std::string expiryText = value.substr(d1 + 1, d2 - d1 - 1);
  const std::string mac = value.substr(d2 + 1);
  if (!IsCode16(code) || expiryText.empty() || expiryText.size() > 12) return std::nullopt;
  for (char c : expiryText)
    if (c < '0' || c > '9') return std::nullopt;
  const int64_t expiry = std::stoll(expiryText);
  if (expiry <= now || expiry > now + kSessionSeconds + 60) return std::nullopt;
  const auto stored = accounts.Find(code);
  if (!stored) return std::nullopt;
  if (!EqualConstantTime(Mac(code, *stored, expiry), mac)) return std::nullopt;
  return code;
}

bool TLoginThrottle::BlockedKey(const std::string& key, Clock::time_point now) {
  const auto it = entries_.find(key);
  return it != entries_.end() && it->second.BlockedUntil > now;
}

void TLoginThrottle::FailureKey(const std::string& key, Clock::time_point now) {
  TEntry& e = entries_[key];
  std::erase_if(e.Failures, [&](Clock::time_point t) { return t + kWindow <= now; });
  e.Failures.push_back(now);
  if (static_cast<int>(e.Failures.size()) >= kLimit) {
    e.BlockedUntil = now + kWindow;
    e.Failures.clear();
  }
}

void TLoginThrottle::Prune(Clock::time_point now) {
  // Bounded memory under a flood of distinct names or addresses.
  if (entries_.size() < 100000) return;
  std::erase_if(entries_, [&](const auto& kv) {
    const TEntry& e = kv.second;
    return e.InFlight == 0 && e.BlockedUntil <= now && (e.Failures.empty() || e.Failures.back() + kWindow <= now);
  });
}

bool TLoginThrottle::Blocked(const std::string& code, const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return BlockedKey("c:" + code, now) || BlockedKey("a:" + address, now);
}


bool TLoginThrottle::RoomKey(const std::string& key, Clock::time_point now) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return true;
  const TEntry& e = it->second;
  const auto recent = std::count_if(e.Failures.begin(), e.Failures.end(), [&](Clock::time_point t) {
    return t + kWindow > now;
  });
  return recent + e.InFlight < kLimit;
}

void TLoginThrottle::EndKey(const std::string& key) {
  const auto it = entries_.find(key);
  if (it != entries_.end() && it->second.InFlight > 0) --it->second.InFlight;
}

bool TLoginThrottle::Reserve(const std::string& code, const std::string& address, Clock::time_point now,
                             std::chrono::milliseconds wait) {
  const std::string c = "c:" + code, a = "a:" + address;
  std::unique_lock lock(mutex_);
  const auto until = Clock::now() + wait;
  for (;;) {
    if (BlockedKey(c, now) || BlockedKey(a, now)) return false;
    if (RoomKey(c, now) && RoomKey(a, now)) break;
    if (ended_.wait_until(lock, until) == std::cv_status::timeout) return false;
  }
  Prune(now);
  ++entries_[c].InFlight;
  ++entries_[a].InFlight;
  return true;
}

void TLoginThrottle::Failed(const std::string& code, const std::string& address, Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    EndKey("c:" + code);
    EndKey("a:" + address);
    FailureKey("c:" + code, now);
    FailureKey("a:" + address, now);
  }
  ended_.notify_all();
}

void TLoginThrottle::Succeeded(const std::string& code, const std::string& address) {
  {
    std::lock_guard lock(mutex_);
    EndKey("a:" + address);
    // The account's count is cleared; its other attempts in flight still count.
    const auto it = entries_.find("c:" + code);
    if (it != entries_.end()) {
      if (it->second.InFlight > 0) --it->second.InFlight;
      it->second.Failures.clear();
      it->second.BlockedUntil = {};
      if (it->second.InFlight == 0) entries_.erase(it);
    }
  }
  ended_.notify_all();
}
