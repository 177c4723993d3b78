// The account file, password hashes, session cookies and the login throttle.

#include "server/Accounts.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

const std::string kA = "0101000100000000";
const std::string kB = "0101000200000000";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Accounts, PasswordHashIsSaltedAndChecked) {
  const std::string h1 = HashPassword("пароль-1", 1000), h2 = HashPassword("пароль-1", 1000);
  EXPECT_NE(h1, h2);  // fresh salt each time
  EXPECT_EQ(h1.rfind("pbkdf2-sha256$1000$", 0), 0u) << h1;
  EXPECT_TRUE(VerifyPassword(h1, "пароль-1"));
  EXPECT_TRUE(VerifyPassword(h2, "пароль-1"));
  for (const std::string wrong : {"пароль-2", "", "пароль-1 ", "ПАРОЛЬ-1"}) EXPECT_FALSE(VerifyPassword(h1, wrong));
  // A stored text that is not well-formed never matches.
  for (const std::string bad : {std::string(), std::string("pbkdf2-sha256$0$00$00"), h1.substr(0, h1.size() - 2),
                                "md5$1000$" + h1.substr(19), "pbkdf2-sha256$99999999$" + h1.substr(19)})
    EXPECT_FALSE(VerifyPassword(bad, "пароль-1")) << bad;
  EXPECT_EQ(HashPassword("x", 0), "");
}

TEST(Accounts, FileAddPasswdDel) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("accounts").toStdString();
  TAccountFile file(path);
  std::string error;
  ASSERT_TRUE(file.SetPassword(kA, "one", 1000, false, &error)) << error;
  ASSERT_TRUE(file.SetPassword(kB, "two", 1000, false, &error)) << error;
  EXPECT_FALSE(file.SetPassword(kA, "again", 1000, false, &error));  // add of an existing account
  EXPECT_NE(error.find("уже существует"), std::string::npos) << error;
  EXPECT_FALSE(file.SetPassword("0101000300000000", "x", 1000, true, &error));  // passwd of a missing one
  EXPECT_FALSE(file.SetPassword("12345", "x", 1000, false, &error));
  EXPECT_FALSE(file.SetPassword("0101000300000000", "", 1000, false, &error));

  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::map<std::string, TAccount> accounts;
  ASSERT_TRUE(file.Load(&accounts, nullptr, &error));
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_TRUE(VerifyPassword(accounts[kA].Stored, "one"));
  EXPECT_TRUE(VerifyPassword(accounts[kB].Stored, "two"));

  ASSERT_TRUE(file.SetPassword(kA, "three", 1000, true, &error)) << error;
  ASSERT_TRUE(file.Remove(kB, &error)) << error;
  EXPECT_FALSE(file.Remove(kB, &error));
  ASSERT_TRUE(file.Load(&accounts, nullptr, &error));
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_TRUE(VerifyPassword(accounts[kA].Stored, "three"));
  EXPECT_FALSE(VerifyPassword(accounts[kA].Stored, "one"));
}

TEST(Accounts, DamagedLineIsSkippedByTheServerAndNeverRewrittenAway) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("accounts").toStdString();
  const std::string good = kA + ":" + HashPassword("one", 1000);
  const std::string text = "# accounts\n" + good + "\n0101000200000000:pbkdf2-sha256$1000$zz$00\n";
  std::ofstream(path) << text;
  TAccountFile file(path);
  std::map<std::string, TAccount> accounts;
  int bad = 0;
  std::string error;
  ASSERT_TRUE(file.Load(&accounts, &bad, &error));
  EXPECT_EQ(accounts.size(), 1u);
  EXPECT_EQ(bad, 1);
  EXPECT_FALSE(file.SetPassword(kB, "x", 1000, false, &error));
  EXPECT_NE(error.find("Строка 3"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(path), text);
}

TEST(Accounts, ConcurrentChangesAreAllKept) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("accounts").toStdString();
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      std::string error;
      char code[17];
      std::snprintf(code, sizeof code, "02%02d000000000000", i);
      EXPECT_TRUE(TAccountFile(path).SetPassword(code, "p", 10, false, &error)) << error;
    });
  for (auto& t : threads) t.join();
  std::map<std::string, TAccount> accounts;
  std::string error;
  ASSERT_TRUE(TAccountFile(path).Load(&accounts, nullptr, &error));
  EXPECT_EQ(accounts.size(), 16u);
}

TEST(Accounts, SessionCookies) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("accounts").toStdString();
  TAccountFile file(path);
  std::string error;
  ASSERT_TRUE(file.SetPassword(kA, "one", 10, false, &error));
  ASSERT_TRUE(file.SetPassword(kB, "two", 10, false, &error));
  TAccountStore store(path);
  TSessionKey key, otherKey, sameFile;
  ASSERT_TRUE(key.LoadOrCreate(path + ".key", &error)) << error;
  ASSERT_TRUE(otherKey.LoadOrCreate(dir.filePath("other.key").toStdString(), &error));
  ASSERT_TRUE(sameFile.LoadOrCreate(path + ".key", &error));  // a second instance on the same file
  struct stat st;
  ASSERT_EQ(::stat((path + ".key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const int64_t now = 1800000000;
  const std::string hashA = *store.Find(kA);
  const std::string good = key.MakeCookie(kA, hashA, now + 3600);
  std::string flipped = good;
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  std::string otherCode = good;
  otherCode.replace(0, 16, kB);
  std::string laterExpiry = good;
  laterExpiry.replace(17, 10, std::to_string(now + 7200));

  struct TCase {
    const char* what;
    std::string value;
    int64_t at;
    bool accepted;
  };
  const TCase cases[] = {
      {"valid", good, now, true},
      {"valid by a second instance's key object", good, now + 1, true},
      {"expired", good, now + 3600, false},
      {"expiry beyond the session length", key.MakeCookie(kA, hashA, now + kSessionSeconds + 3600), now, false},
      {"changed mac", flipped, now, false},
      {"another code with this mac", otherCode, now, false},
      {"expiry changed", laterExpiry, now, false},
      {"another key", otherKey.MakeCookie(kA, hashA, now + 3600), now, false},
      {"made for another hash", key.MakeCookie(kA, HashPassword("one", 10), now + 3600), now, false},
      {"unknown account", key.MakeCookie("0101000300000000", hashA, now + 3600), now, false},
      {"garbage", "x.y.z", now, false},
      {"empty", "", now, false},
      {"no mac", kA + "." + std::to_string(now + 10) + ".", now, false},
  };
  for (const TCase& c : cases) {
    const TSessionKey& k = std::string(c.what).find("second instance") != std::string::npos ? sameFile : key;
    EXPECT_EQ(k.CheckCookie(c.value, store, c.at).has_value(), c.accepted) << c.what;
  }
  EXPECT_EQ(key.CheckCookie(good, store, now).value_or(""), kA);

  // A password change, then a deletion, end every cookie of the account.
  ASSERT_TRUE(file.SetPassword(kA, "new", 10, true, &error));
  EXPECT_FALSE(key.CheckCookie(good, store, now).has_value());
  const std::string fresh = key.MakeCookie(kA, *store.Find(kA), now + 3600);
  EXPECT_TRUE(key.CheckCookie(fresh, store, now).has_value());
  ASSERT_TRUE(file.Remove(kA, &error));
  EXPECT_FALSE(key.CheckCookie(fresh, store, now).has_value());
}

// A whole login attempt as the server makes it: reserved, then ended.
void WrongLogin(TLoginThrottle& t, const std::string& code, const std::string& address,
                TLoginThrottle::Clock::time_point now) {
  ASSERT_TRUE(t.Reserve(code, address, now, std::chrono::milliseconds(0)));
  t.Failed(code, address, now);
}
void RightLogin(TLoginThrottle& t, const std::string& code, const std::string& address,
                TLoginThrottle::Clock::time_point now) {
  ASSERT_TRUE(t.Reserve(code, address, now, std::chrono::milliseconds(0)));
  t.Succeeded(code, address);
}

TEST(Accounts, ThrottleCountsPerAccountAndPerAddress) {
  using namespace std::chrono;
  TLoginThrottle t;
  const auto t0 = TLoginThrottle::Clock::now();
  for (int i = 0; i < TLoginThrottle::kLimit - 1; ++i) WrongLogin(t, kA, "10.0.0.1", t0 + seconds(i));
  EXPECT_FALSE(t.Blocked(kA, "10.0.0.1", t0 + seconds(10)));
  WrongLogin(t, kA, "10.0.0.1", t0 + seconds(10));
  EXPECT_TRUE(t.Blocked(kA, "10.0.0.1", t0 + seconds(11)));
  EXPECT_TRUE(t.Blocked(kA, "10.0.0.2", t0 + seconds(11)));   // the account, from anywhere
  EXPECT_TRUE(t.Blocked(kB, "10.0.0.1", t0 + seconds(11)));   // the address, for any account
  EXPECT_FALSE(t.Blocked(kB, "10.0.0.2", t0 + seconds(11)));
  EXPECT_TRUE(t.Blocked(kA, "10.0.0.2", t0 + seconds(10) + TLoginThrottle::kWindow - seconds(1)));
  EXPECT_FALSE(t.Blocked(kA, "10.0.0.2", t0 + seconds(10) + TLoginThrottle::kWindow));

  // Failures further apart than the window never add up.
  TLoginThrottle slow;
  for (int i = 0; i < 10; ++i) WrongLogin(slow, kA, "10.0.0.3", t0 + i * (TLoginThrottle::kWindow / 4 + seconds(1)));
  EXPECT_FALSE(slow.Blocked(kA, "10.0.0.3", t0 + 10 * (TLoginThrottle::kWindow / 4 + seconds(1))));

  // A success clears the account's count, not the address's.
  TLoginThrottle mixed;
  for (int i = 0; i < 4; ++i) WrongLogin(mixed, kA, "10.0.0.4", t0);
  RightLogin(mixed, kA, "10.0.0.4", t0);
  WrongLogin(mixed, kA, "10.0.0.5", t0);
  EXPECT_FALSE(mixed.Blocked(kA, "10.0.0.5", t0));
  WrongLogin(mixed, kB, "10.0.0.4", t0);
  EXPECT_TRUE(mixed.Blocked("0101000300000000", "10.0.0.4", t0));
}

TEST(Accounts, ThrottleReservesAttemptsBeforeTheyAreChecked) {
  using namespace std::chrono;
  const auto t0 = TLoginThrottle::Clock::now();
  // Attempts in flight fill the limit: one more waits, and is refused when
  // none of them ends in time.
  TLoginThrottle t;
  for (int i = 0; i < TLoginThrottle::kLimit; ++i) EXPECT_TRUE(t.Reserve(kA, "10.0.0.1", t0)) << i;
  EXPECT_FALSE(t.Reserve(kB, "10.0.0.1", t0, milliseconds(50)));  // the address's limit
  EXPECT_FALSE(t.Reserve(kA, "10.0.0.2", t0, milliseconds(50)));  // the account's limit
  EXPECT_TRUE(t.Reserve(kB, "10.0.0.2", t0, milliseconds(50)));
  // A waiting attempt goes on as soon as one in flight ends.
  bool waited = false;
  std::thread waiter([&] { waited = t.Reserve(kB, "10.0.0.1", t0, seconds(10)); });
  std::this_thread::sleep_for(milliseconds(50));
  t.Succeeded(kA, "10.0.0.1");
  waiter.join();
  EXPECT_TRUE(waited);
  // Failures of the ones in flight block, and then nothing waits.
  for (int i = 0; i < TLoginThrottle::kLimit - 1; ++i) t.Failed(kA, "10.0.0.1", t0);
  t.Failed(kB, "10.0.0.1", t0);
  const auto before = steady_clock::now();
  EXPECT_FALSE(t.Reserve(kB, "10.0.0.1", t0, seconds(10)));
  EXPECT_LT(steady_clock::now() - before, seconds(1));

  // Four typos and a right password: the account is clear, the address keeps its four.
  TLoginThrottle typos;
  for (int i = 0; i < TLoginThrottle::kLimit - 1; ++i) {
    ASSERT_TRUE(typos.Reserve(kA, "10.0.0.3", t0));
    typos.Failed(kA, "10.0.0.3", t0);
  }
  ASSERT_TRUE(typos.Reserve(kA, "10.0.0.3", t0));
  typos.Succeeded(kA, "10.0.0.3");
  EXPECT_FALSE(typos.Blocked(kA, "10.0.0.4", t0));
  ASSERT_TRUE(typos.Reserve(kB, "10.0.0.3", t0));
  typos.Failed(kB, "10.0.0.3", t0);
  EXPECT_TRUE(typos.Blocked("0101000300000000", "10.0.0.3", t0));
}

}  // namespace
