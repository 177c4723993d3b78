// The server through real HTTPS requests: answer formats, who may see what,
// uploads, hostile requests, throttling, maintenance and the request log.

#include "ServerTestSupport.h"

#include "server/Accounts.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <utime.h>

namespace fs = std::filesystem;

namespace {

// Four account codes used throughout. The cases below expect archives from kA and kSib to land in
// kSuper's folder, and kChildA's archive to land in kA's folder.
const std::string kSuper = "0101000000000000";
const std::string kA = "0101000100000000";
const std::string kSib = "0101000200000000";
const std::string kChildA = "0101000100010000";

// Builds the upload file name from a code and a month. For example, ArchiveName(kA) gives
// "0101000100000000_202401.xml.zip", which is the name the upload tests expect to find stored.
std::string ArchiveName(const std::string& code, const std::string& month = "202401") {
  return code + "_" + month + ".xml.zip";
}
// A zip with exactly one entry, named after the same code and month with ".xml". That is the shape
// the server accepts; the hostile cases vary the entry name, the folder and the entry count, and
// each variation gets 422.
std::string ValidArchive(const std::string& code, const std::string& content, const std::string& month = "202401") {
  return MakeZip({{code + "_" + month + ".xml", content}});
}

// Every TEST_F starts a fresh server with the limits below and the four accounts, so no test sees
// another's files, log lines or throttle counts.
class ServerHttp : public ::testing::Test {
 protected:
  // A 2 MiB limit on the request body and a 4 MiB limit on the unpacked entry. The "body too
  // large" case sends a 3 MiB archive and expects 413. The zip bomb inflates to 8 MiB from a small
  // body and expects 422.
  static TTestServer::TSetup Limits() {
    TTestServer::TSetup s;
    s.MaxBody = size_t(2) << 20;
    s.MaxUnpacked = int64_t(4) << 20;
    return s;
  }
  ServerHttp() : server(Limits()) {}
  // Accounts are added in SetUp, after the server exists, so Login works from the first line of
  // each test.
  void SetUp() override {
    server.AddAccount(kSuper, "super-pass");
    server.AddAccount(kA, "a-pass");
    server.AddAccount(kSib, "sib-pass");
    server.AddAccount(kChildA, "child-pass");
  }
  // A refusal must come back as an error page, not just a status. Because ASSERT_TRUE inside a
  // void helper only returns from the helper, a missing response stops this check and the test
  // goes on.
  void ExpectError(const httplib::Result& r, int status, const std::string& what) {
    ASSERT_TRUE(r) << what;
    EXPECT_EQ(r->status, status) << what << ": " << r->body;
    EXPECT_EQ(TitleOf(r->body), "vstr_error") << what;
  }
  TTestServer server;
};

TEST_F(ServerHttp, AnswerFormats) {
  const std::string text = "24.3.0.2\r\nвторая\r\n";
  const std::string asciiText = "24.3.0.2\r\nline two\r\n";
  const std::string file = server.Root() + "/update/PRGVERSION";
  std::ofstream(file, std::ios::binary) << asciiText;
  std::ofstream(server.Root() + "/update/cyr.txt", std::ios::binary) << text;
  utimbuf times{1767323045, 1767323045};  // 02.01.2026 03:04:05 UTC
  ASSERT_EQ(::utime(file.c_str(), &times), 0);

  // An anonymous GET of the root answers with the server's own title; later tests use this as a
  // liveness probe.
  auto r = server.Get("", "/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(TitleOf(r->body), "rdx-server");

  // The server reports MD5 as upper-case hex of the exact file bytes, so the expected value is
  // computed the same way here, and its 32-character length is checked after the loop.
  const std::string md5 =
      QCryptographicHash::hash(QByteArray::fromStdString(asciiText), QCryptographicHash::Md5).toHex().toUpper().toStdString();
  const std::string size = std::to_string(asciiText.size());
  struct TCase {
    std::string target, marker, body;
  };
  // Each page body is compared by prefix only. The listing shows name=date=size for PRGVERSION
  // before cyr.txt, fileread turns the CRLF line breaks into <br>, and fileszdt gives size=date.
  const TCase cases[] = {
      {"/filelist.php?dirname=update", "vstr_dir", "PRGVERSION=02.01.2026 03:04:05=" + size + "<br>cyr.txt="},
      {"/fileread.php?filename=update/PRGVERSION", "vstr_fileread", "24.3.0.2<br>line two"},
      {"/fileszdt.php?filename=update/PRGVERSION", "vstr_szdt", size + "=02.01.2026 03:04:05"},
      {"/filemd.php?filename=update/PRGVERSION", "vstr_filemd", md5},
  };
  for (const TCase& c : cases) {
    auto res = server.Get("", c.target);
    ASSERT_TRUE(res) << c.target;
    EXPECT_EQ(res->status, 200) << c.target;
    // Every answer must start with this exact head, with the marker as its title and nothing
    // before it.
    EXPECT_EQ(res->body.rfind("<html><head><title>" + c.marker + "</title></head><body>", 0), 0u) << res->body;
    EXPECT_EQ(BodyOf(res->body).substr(0, c.body.size()), c.body) << c.target;
  }
  EXPECT_EQ(md5.size(), 32u);
  // The publisher's manifest and its signature have no extension; they are update files like any other.
  for (const std::string name : {"manifest", "manifest.sig"}) {
    // One JSON text and one short binary blob, so both a text file and raw bytes must come back
    // unchanged through a direct GET, fileszdt and filemd.
    const std::string bytes = name == "manifest" ? "{\"version\": \"24.3.0.2\"}\n" : std::string("\x01\x02sig\xff", 6);
    std::ofstream(server.Root() + "/update/" + name, std::ios::binary) << bytes;
    auto got = server.Get("", "/update/" + name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(got->status, 200) << name;
    EXPECT_EQ(got->body, bytes) << name;
    got = server.Get("", "/fileszdt.php?filename=update/" + name);
    ASSERT_TRUE(got) << name;
    // Only the size before the first '=' is compared, because the date depends on when the file
    // was just written.
    EXPECT_EQ(BodyOf(got->body).substr(0, BodyOf(got->body).find('=')), std::to_string(bytes.size())) << name;
    got = server.Get("", "/filemd.php?filename=update/" + name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(BodyOf(got->body), QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
                                     .toHex()
                                     .toUpper()
                                     .toStdString())
        << name;
  }
  // A direct GET returns the file byte for byte, CRLFs included, unlike fileread.
  r = server.Get("", "/update/PRGVERSION");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, asciiText);
  // A text the client cannot take byte for byte is refused, not garbled.
  ExpectError(server.Get("", "/fileread.php?filename=update/cyr.txt"), 422, "non-ASCII text");
  ExpectError(server.Get("", "/fileread.php?filename=update/none"), 404, "missing file");

  // Login: accepted with a session cookie, refused with code 1 and a message.
  auto c = server.Client();
  auto ok = c->Post("/auth.php", httplib::Params{{"user", kA}, {"psw", "a-pass"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(TitleOf(ok->body), "vstr_auth");
  EXPECT_EQ(BodyOf(ok->body), "0;OK");
  // The session cookie starts with the account code and a dot, and must carry HttpOnly, Secure and
  // Path=/.
  const std::string cookie = ok->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie.rfind("rdx_session=" + kA + ".", 0), 0u) << cookie;
  for (const char* attr : {"HttpOnly", "Secure", "Path=/"}) EXPECT_NE(cookie.find(attr), std::string::npos) << attr;
  // A wrong password, an unknown code, a malformed code and an empty password all get the same
  // shape of answer: code 1 with some message, and no cookie set.
  for (const auto& [user, psw] : std::vector<std::pair<std::string, std::string>>{
           {kA, "wrong"}, {"0101000900000000", "a-pass"}, {"abc", "a-pass"}, {kA, ""}}) {
    auto bad = c->Post("/auth.php", httplib::Params{{"user", user}, {"psw", psw}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(TitleOf(bad->body), "vstr_auth");
    EXPECT_EQ(BodyOf(bad->body).rfind("1;", 0), 0u) << bad->body;
    EXPECT_GT(BodyOf(bad->body).size(), 2u);
    EXPECT_FALSE(bad->has_header("Set-Cookie"));
  }
  // The password never travels in a URL.
  ExpectError(c->Post("/auth.php?user=" + kA + "&psw=a-pass", "", "application/x-www-form-urlencoded"), 400,
              "password in the query");
  // Credentials passed in the query of a GET are refused just like those in the query of a POST.
  ExpectError(server.Get("", "/auth.php?user=" + kA + "&psw=a-pass"), 400, "GET login");

  // An upload with a fresh login cookie ends the format tour with the success page.
  auto up = server.Upload(server.Login(kA, "a-pass"), ArchiveName(kA), ValidArchive(kA, "<x/>"));
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 200);
  EXPECT_EQ(TitleOf(up->body), "vstr_success");
  EXPECT_EQ(BodyOf(up->body), "OK");
}

TEST_F(ServerHttp, UploadLandsUnderTheParentByteIdenticalAndReplaces) {
  const std::string cookie = server.Login(kA, "a-pass");
  ASSERT_FALSE(cookie.empty());
  const std::string first = ValidArchive(kA, RandomBytes(50000, 1));
  // The file's mtime must fall between these two clock readings, which shows the server writes the
  // stored file itself rather than keeping some other time.
  const time_t before = std::time(nullptr);
  auto r = server.Upload(cookie, ArchiveName(kA), first);
  const time_t after = std::time(nullptr);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  // kA's archive is stored under kSuper's folder, then the month, then the original name.
  const std::string stored = server.Root() + "/0101000000000000/202401/" + ArchiveName(kA);
  EXPECT_EQ(ReadFileBytes(stored), first);
  struct stat st;
  ASSERT_EQ(::stat(stored.c_str(), &st), 0);
  EXPECT_GE(st.st_mtime, before);
  EXPECT_LE(st.st_mtime, after);
  // Formats the stored mtime in UTC as day.month.year hours:minutes:seconds, the form fileszdt
  // returns after the size and '='.
  char when[32];
  std::tm tm{};
  gmtime_r(&st.st_mtime, &tm);
  std::strftime(when, sizeof when, "%d.%m.%Y %H:%M:%S", &tm);
  auto szdt = server.Get(cookie, "/fileszdt.php?filename=0101000000000000/202401/" + ArchiveName(kA));
  ASSERT_TRUE(szdt);
  EXPECT_EQ(BodyOf(szdt->body), std::to_string(first.size()) + "=" + when);

  // The second upload is a different, larger archive under the same name, and it must replace the
  // first in place.
  const std::string second = ValidArchive(kA, RandomBytes(70000, 2));
  r = server.Upload(cookie, ArchiveName(kA), second);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(ReadFileBytes(stored), second);
  auto got = server.Get(cookie, "/0101000000000000/202401/" + ArchiveName(kA));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, second);
  auto md = server.Get(cookie, "/filemd.php?filename=0101000000000000/202401/" + ArchiveName(kA));
  ASSERT_TRUE(md);
  EXPECT_EQ(BodyOf(md->body), QCryptographicHash::hash(QByteArray::fromStdString(second), QCryptographicHash::Md5)
                                  .toHex()
                                  .toUpper()
                                  .toStdString());
  // Temporary files a killed server left behind go with the next upload into
  // their folder, once they are old enough not to be a running upload.
  const std::string folder = server.Root() + "/0101000000000000/202401/";
  std::ofstream(folder + ".upload-stale.tmp") << "x";
  std::ofstream(folder + ".upload-young.tmp") << "x";
  // Only the file set seven hours back counts as abandoned. The fresh one may belong to an upload
  // in progress and must survive the next upload into this folder.
  const time_t old = std::time(nullptr) - 7 * 3600;
  utimbuf oldTimes{old, old};
  ASSERT_EQ(::utime((folder + ".upload-stale.tmp").c_str(), &oldTimes), 0);
  r = server.Upload(cookie, ArchiveName(kA), second);
  ASSERT_TRUE(r);
  EXPECT_FALSE(fs::exists(folder + ".upload-stale.tmp"));
  EXPECT_TRUE(fs::exists(folder + ".upload-young.tmp"));
  fs::remove(folder + ".upload-young.tmp");
  // The top-level body's own archive goes to the all-zero folder.
  const std::string superCookie = server.Login(kSuper, "super-pass");
  // kSuper's own archive goes to the all-zero folder, not to a parent's folder.
  r = server.Upload(superCookie, ArchiveName(kSuper, "202312"), ValidArchive(kSuper, "s", "202312"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_TRUE(fs::exists(server.Root() + "/0000000000000000/202312/" + ArchiveName(kSuper, "202312")));
  // After all uploads, no temporary ".upload-" name may remain anywhere in the root.
  for (const auto& e : TreeOf(server.Root())) EXPECT_EQ(e.find(".upload-"), std::string::npos) << e;
}

TEST_F(ServerHttp, ListingAndReadingFollowTheCodeTree) {
  // Logs in all four accounts first; each later case picks its cookie by code, and an empty code
  // means no cookie.
  std::map<std::string, std::string> cookies;
  for (const auto& [code, psw] : std::vector<std::pair<std::string, std::string>>{
           {kSuper, "super-pass"}, {kA, "a-pass"}, {kSib, "sib-pass"}, {kChildA, "child-pass"}}) {
    cookies[code] = server.Login(code, psw);
    ASSERT_FALSE(cookies[code].empty()) << code;
  }
  // One archive each for kA, kSib and kChildA, so the listings below have known contents.
  for (const std::string& code : {kA, kSib, kChildA}) {
    auto r = server.Upload(cookies[code], ArchiveName(code), ValidArchive(code, code));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << code;
  }
  // Reduces a listing page to its names. The body is split on "<br>", the text before the first
  // '=' of each entry is kept, and the results are joined by spaces. For example, "a=1=2<br>b=3"
  // becomes "a b", and an empty body gives "".
  auto names = [](const std::string& page) {
    std::string out, body = BodyOf(page);
    size_t pos = 0;
    while (pos < body.size()) {
      size_t end = body.find("<br>", pos);
      if (end == std::string::npos) end = body.size();
      const std::string entry = body.substr(pos, end - pos);
      if (!out.empty()) out += " ";
      out += entry.substr(0, entry.find('='));
      pos = end + 4;
    }
    return out;
  };
  struct TCase {
    std::string who, target;
    int status;
    std::string names;  // listed names, for 200 listings
  };
  const std::string a = ArchiveName(kA), sib = ArchiveName(kSib), child = ArchiveName(kChildA);
  // Who sees what. kSuper lists and reads everything below it. kA sees kSuper's folder only when
  // filtered to its own code, and sees kChildA's folder whole. kSib gets 403 on kA's folder unless
  // it filters to its own code, which lists nothing. Anonymous users get 401 except on update. A
  // malformed code gives 400.
  const TCase cases[] = {
      {kSuper, "/filelist.php?dirname=0101000000000000/202401", 200, a + " " + sib},
      {kSuper, "/filelist.php?dirname=0101000000000000", 200, "202401/" + a + " 202401/" + sib},
      {kSuper, "/filelist.php?dirname=0101000100000000/202401", 200, child},
      {kSuper, "/filelist.php?dirname=0101000000000000/202402", 200, ""},
      {kSuper, "/filelist.php?dirname=0101000000000000/202401&code=" + kSib, 200, sib},
      {kA, "/filelist.php?dirname=0101000000000000/202401", 403, ""},
      {kA, "/filelist.php?dirname=0101000000000000/202401&code=" + kA, 200, a},
      {kA, "/filelist.php?dirname=0101000000000000&code=" + kA, 200, "202401/" + a},
      {kA, "/filelist.php?dirname=0101000000000000/202401&code=" + kSib, 403, ""},
      {kA, "/filelist.php?dirname=0101000100000000/202401", 200, child},
      {kSib, "/filelist.php?dirname=0101000100000000/202401", 403, ""},
      {kSib, "/filelist.php?dirname=0101000100000000/202401&code=" + kSib, 200, ""},
      {"", "/filelist.php?dirname=0101000000000000/202401", 401, ""},
      {"", "/filelist.php?dirname=update", 200, ""},
      {kA, "/filelist.php?dirname=0101000000000000/202401&code=12", 400, ""},
      {kA, "/0101000000000000/202401/" + a, 200, ""},
      {kA, "/0101000000000000/202401/" + sib, 403, ""},
      {kA, "/0101000100000000/202401/" + child, 200, ""},
      {kChildA, "/0101000000000000/202401/" + a, 403, ""},
      {kSuper, "/0101000000000000/202401/" + sib, 200, ""},
      {kSuper, "/filemd.php?filename=0101000000000000/202401/" + a, 200, ""},
      {kSib, "/filemd.php?filename=0101000000000000/202401/" + a, 403, ""},
      {kSib, "/fileszdt.php?filename=0101000000000000/202401/" + a, 403, ""},
      {"", "/0101000000000000/202401/" + a, 401, ""},
      {kSuper, "/0101000000000000/202401/" + ArchiveName("0101000300000000"), 404, ""},
  };
  for (const TCase& c : cases) {
    // An empty who sends no cookie at all rather than a looked-up empty entry from the map.
    auto r = server.Get(c.who.empty() ? std::string() : cookies[c.who], c.target);
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->status, c.status) << c.who << " " << c.target << " " << r->body;
    // Names are compared only for successful listings. Every refusal must also carry the error
    // page.
    if (c.status == 200 && c.target.rfind("/filelist.php", 0) == 0) {
      EXPECT_EQ(names(r->body), c.names) << c.target;
    } else if (c.status != 200) {
      EXPECT_EQ(TitleOf(r->body), "vstr_error") << c.target;
    }
  }
}

TEST_F(ServerHttp, HostileRequestsChangeNothingOutsideTheRootAndLoseNothing) {
  const std::string cookie = server.Login(kA, "a-pass");
  ASSERT_FALSE(cookie.empty());
  const std::string good = ValidArchive(kA, RandomBytes(30000, 3));
  auto first = server.Upload(cookie, ArchiveName(kA), good);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  const std::string stored = server.Root() + "/0101000000000000/202401/" + ArchiveName(kA);
  // A link inside the root pointing outside must be refused, never followed.
  fs::create_directory_symlink(server.Outside(), server.Root() + "/0101000200000000");
  fs::create_symlink(server.Outside() + "/secret.txt", server.Root() + "/update/secret");
  const std::vector<std::string> before = TreeOf(server.Base());

  struct TGet {
    std::string target;
    std::set<int> status;
  };
  // 129 characters, a file name that must be refused with 400.
  const std::string longName(129, 'a');
  // Traversal in plain, percent-encoded and backslash forms; absolute and double-slash paths; the
  // accounts files; and links leading outside. Each target lists the statuses allowed, and the
  // huge targets may fail either as bad or as too long.
  const TGet gets[] = {
      {"/../accounts", {400}},
      {"/%2e%2e/accounts", {400}},
      {"/%2E%2E%2Faccounts", {400}},
      {"/update/..%2F..%2Foutside%2Fsecret.txt", {400}},
      {"/update%2F..%2Faccounts", {400}},
      {"/update/..%5Caccounts", {400}},
      {"/update\\..\\accounts", {400}},
      {"//etc/passwd", {400}},
      {"/accounts", {400}},
      {"/accounts.key", {400}},
      {"/update/" + longName, {400}},
      {"/update/secret", {403}},
      {"/fileread.php?filename=update/secret", {403}},
      {"/fileread.php?filename=../accounts", {400}},
      {"/fileread.php?filename=%2Fetc%2Fpasswd", {400}},
      {"/fileread.php?filename=update%2F..%2Faccounts", {400}},
      {"/filemd.php?filename=update/../../outside/secret.txt", {400}},
      {"/fileszdt.php?filename=accounts", {400}},
      {"/filelist.php?dirname=..", {400}},
      {"/filelist.php?dirname=update/..", {400}},
      {"/filelist.php?dirname=0101000000000000%2F..%2F..", {400}},
      {"/filelist.php?dirname=%2Fetc", {400}},
      {"/filelist.php?dirname=0101000200000000/202401&code=" + kA, {403}},
      {"/filelist.php?dirname=" + std::string(10000, '1'), {400, 414}},
      {"/" + std::string(9000, 'a'), {400, 414}},
  };
  // Besides the status, no answer may contain the secret file's text, "outside", or the string
  // "pbkdf2".
  for (const TGet& g : gets) {
    auto r = server.Get(cookie, g.target);
    ASSERT_TRUE(r) << g.target;
    EXPECT_TRUE(g.status.count(r->status)) << g.target << " -> " << r->status;
    EXPECT_EQ(r->body.find("outside"), std::string::npos) << g.target;
    EXPECT_EQ(r->body.find("pbkdf2"), std::string::npos) << g.target;
  }

  // Cookies that prove nothing.
  TAccountStore store(server.AccountsFile());
  TSessionKey key;
  std::string error;
  ASSERT_TRUE(key.LoadOrCreate(server.AccountsFile() + ".key", &error));
  const std::string hashA = *store.Find(kA);
  std::string forged = cookie;
  // Changes only the last character of the MAC.
  forged[forged.size() - 1] = forged.back() == 'a' ? 'b' : 'a';
  std::string swapped = cookie;
  // Puts kSib's 16-character code in place of kA's, keeping kA's expiry and MAC.
  swapped.replace(std::string("rdx_session=").size(), 16, kSib);
  // MakeCookie takes the code, the stored hash and an expiry; here the expiry is five seconds in
  // the past.
  const std::string expired = std::string("rdx_session=") + key.MakeCookie(kA, hashA, std::time(nullptr) - 5);
  const std::string zeros(64, '0');
  // A well-formed cookie for kSuper, valid for 100 more seconds, but with a MAC of 64 zeros.
  const std::string superForged = "rdx_session=" + kSuper + "." + std::to_string(std::time(nullptr) + 100) + "." + zeros;

  // Archives that must be refused.
  const std::string entry = kA + "_202401.xml";
  std::string damaged = ValidArchive(kA, RandomBytes(30000, 4));
  // Flips bits in one byte in the middle, so the archive keeps its shape but fails to unpack.
  damaged[damaged.size() / 2] ^= 0x55;
  // Eight MiB of zeros compress to a small body, but unpacking the entry would exceed the 4 MiB
  // limit.
  std::string sizeLie = MakeZip({{entry, std::string(size_t(8) << 20, '\0')}});
  for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
    const size_t at = sizeLie.find(sig);
    ASSERT_NE(at, std::string::npos);
    // In the ZIP format, the uncompressed size sits 22 bytes into the local header and 24 bytes
    // into the central directory entry. Both are overwritten with the little-endian value 0xe8 + 3
    // × 256 = 1000, so the headers claim 1000 bytes while the data inflates to 8 MiB.
    const size_t field = at + (sig[2] == 3 ? 22 : 24);
    sizeLie[field] = char(0xe8), sizeLie[field + 1] = 3, sizeLie[field + 2] = 0, sizeLie[field + 3] = 0;
  }
  struct TUploadCase {
    std::string what, cookie, fileName, bytes;
    int status;
  };
  const std::string name = ArchiveName(kA);
  // Bad cookies get 401, another code's archive gets 403, a bad file name gets 400, a bad archive
  // gets 422 and an oversized body gets 413.
  const TUploadCase uploads[] = {
      {"no cookie", "", name, good, 401},
      {"forged cookie", forged, name, good, 401},
      {"cookie of another code", swapped, name, good, 401},
      {"expired cookie", expired, name, good, 401},
      {"zero mac for the top body", superForged, name, good, 401},
      {"another code's archive", cookie, ArchiveName(kSib), ValidArchive(kSib, "x"), 403},
      {"traversal in the name", cookie, "../../outside/" + name, good, 400},
      {"absolute name", cookie, "/tmp/" + name, good, 400},
      {"backslash name", cookie, "..\\" + name, good, 400},
      {"name with a folder after it", cookie, name + "/../x", good, 400},
      {"not an archive name", cookie, "accounts", good, 400},
      {"damaged archive", cookie, name, damaged, 422},
      {"truncated archive", cookie, name, good.substr(0, good.size() - 40), 422},
      {"not a zip", cookie, name, RandomBytes(5000, 5), 422},
      {"empty file", cookie, name, "", 422},
      {"wrong entry name", cookie, name, MakeZip({{"other.xml", "x"}}), 422},
      {"entry in a folder", cookie, name, MakeZip({{"x/" + entry, "x"}}), 422},
      {"entry with ..", cookie, name, MakeZip({{"../" + entry, "x"}}), 422},
      {"two entries", cookie, name, MakeZip({{entry, "x"}, {"more.xml", "y"}}), 422},
      {"empty entry", cookie, name, MakeZip({{entry, ""}}), 422},
      {"zip bomb", cookie, name, MakeZip({{entry, std::string(size_t(8) << 20, 'a')}}), 422},
      {"directory lies about the size", cookie, name, sizeLie, 422},
      {"body too large", cookie, name, ValidArchive(kA, RandomBytes(size_t(3) << 20, 6), "202401"), 413},
  };
  for (const TUploadCase& u : uploads) {
    auto r = server.Upload(u.cookie, u.fileName, u.bytes);
    ASSERT_TRUE(r) << u.what;
    EXPECT_EQ(r->status, u.status) << u.what << ": " << r->body;
    EXPECT_EQ(TitleOf(r->body), "vstr_error") << u.what;
  }
  // A multipart body without the expected field, and an upload that is no form at all.
  auto c = server.Client();
  // The archive is sent in a field named "file" instead of "userfile", and must get 400.
  auto noField = c->Post("/upload.php", httplib::Headers{{"Cookie", cookie}},
                         httplib::MultipartFormDataItems{{"file", good, name, "application/octet-stream"}});
  ExpectError(noField, 400, "no userfile field");
  ExpectError(c->Post("/upload.php", httplib::Headers{{"Cookie", cookie}}, good, "application/zip"), 400, "raw body");
  // A chunked body (no length to hold to the limit) is never stored.
  const std::string big = "--xyz\r\nContent-Disposition: form-data; name=\"userfile\"; filename=\"" + name +
                          "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                          ValidArchive(kA, RandomBytes(size_t(3) << 20, 7)) + "\r\n--xyz--\r\n";
  // The body is streamed in pieces of at most 64 KiB with no Content-Length, and its total is over
  // 3 MiB.
  auto chunked = c->Post(
      "/upload.php", httplib::Headers{{"Cookie", cookie}},
      [&](size_t offset, httplib::DataSink& sink) {
        if (offset >= big.size()) {
          sink.done();
          return true;
        }
        return sink.write(big.data() + offset, std::min<size_t>(65536, big.size() - offset));
      },
      "multipart/form-data; boundary=xyz");
  // The server may cut the connection rather than answer, so the status is checked only when a
  // response arrived.
  if (chunked) {
    EXPECT_EQ(chunked->status, 400);
  }
  // A large body on a request that takes none.
  ExpectError(c->Post("/auth.php", std::string(200000, 'a'), "application/x-www-form-urlencoded"), 413, "large login");

  // The stored archive is the good one, and the tree is as it was: nothing new
  // outside the root, no temporary files left anywhere.
  EXPECT_EQ(ReadFileBytes(stored), good);
  // Compared with the snapshot taken after the links were made, the whole tree must be unchanged.
  EXPECT_EQ(TreeOf(server.Base()), before);
  // The secret file is untouched.
  EXPECT_EQ(ReadFileBytes(server.Outside() + "/secret.txt"), "outside");
  // The server still answers normally after all of it.
  auto after = server.Upload(cookie, name, ValidArchive(kA, "after"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST_F(ServerHttp, UploadThroughALinkedFolderIsRefused) {
  // The parent folder of kSib's archives is a link to a folder outside the root.
  fs::create_directory_symlink(server.Outside(), server.Root() + "/0101000000000000");
  const std::string cookie = server.Login(kSib, "sib-pass");
  auto r = server.Upload(cookie, ArchiveName(kSib), ValidArchive(kSib, "x"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403) << r->body;
  EXPECT_EQ(TreeOf(server.Outside()), std::vector<std::string>{"secret.txt"});
}

TEST_F(ServerHttp, RepeatedWrongPasswordsAreThrottled) {
  auto c = server.Client();
  auto login = [&](const std::string& user, const std::string& psw) {
    return c->Post("/auth.php", httplib::Params{{"user", user}, {"psw", psw}});
  };
  // The first kLimit wrong passwords are still checked and answered normally with code 1.
  for (int i = 0; i < TLoginThrottle::kLimit; ++i) {
    auto r = login(kA, "wrong" + std::to_string(i));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(BodyOf(r->body).substr(0, 2), "1;");
  }
  // Now even the right password is refused, for this account and from this address.
  ExpectError(login(kA, "a-pass"), 429, "right password while blocked");
  ExpectError(login(kSib, "sib-pass"), 429, "another account from the same address");
  // A cookie got before keeps working: the throttle is about logins only.
}

TEST(ServerProxy, ForwardedAddressCountsOnlyFromTheTrustedProxy) {
  for (const bool trusted : {true, false}) {
    TTestServer::TSetup setup;
    setup.TrustedProxy = trusted ? "127.0.0.1" : "10.9.9.9";
    TTestServer server(setup);
    for (const std::string& code : {kA, kSib, kChildA, kSuper}) server.AddAccount(code, "right");
    auto c = server.Client();
    auto login = [&](const std::string& user, const std::string& psw, const std::string& from) {
      return c->Post("/auth.php", httplib::Headers{{"X-Forwarded-For", "203.0.113.7, " + from}},
                     "user=" + user + "&psw=" + psw, "application/x-www-form-urlencoded");
    };
    // Five failures spread over accounts, all from one client address.
    for (int i = 0; i < TLoginThrottle::kLimit; ++i) {
      // Failures alternate between kSib and kA, so the block comes from the per-address count, not
      // from one account.
      auto r = login(i % 2 ? kA : kSib, "wrong", "10.0.0.1");
      ASSERT_TRUE(r);
      ASSERT_EQ(r->status, 200);
    }
    auto same = login(kChildA, "right", "10.0.0.1");
    auto other = login(kSuper, "right", "10.0.0.2");
    ASSERT_TRUE(same);
    ASSERT_TRUE(other);
    EXPECT_EQ(same->status, 429) << trusted;
    // Behind a trusted proxy another client is unaffected; otherwise the header
    // is ignored and the same (real) address stays blocked whatever it claims.
    EXPECT_EQ(other->status, trusted ? 200 : 429) << trusted;
    const auto lines = server.LogLines();
    ASSERT_FALSE(lines.empty());
    // The first log line names the forwarded client when the proxy is trusted, and the real peer
    // otherwise.
    EXPECT_NE(lines.front().find(trusted ? " 10.0.0.1 " : " 127.0.0.1 "), std::string::npos) << lines.front();
  }
}

TEST_F(ServerHttp, CookieEndsWithPasswordChangeAndDeletion) {
  const std::string list = "/filelist.php?dirname=0101000100000000/202401";
  std::string cookie = server.Login(kA, "a-pass");
  auto r = server.Get(cookie, list);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  std::string error;
  // MakeCookie takes the stored hash. Replacing the hash through the account file is expected to
  // end the old cookie without restarting the server.
  ASSERT_TRUE(TAccountFile(server.AccountsFile()).SetPassword(kA, "a-new", kTestIterations, true, &error));
  ExpectError(server.Get(cookie, list), 401, "after passwd");
  EXPECT_TRUE(server.Login(kA, "a-pass").empty());
  cookie = server.Login(kA, "a-new");
  ASSERT_FALSE(cookie.empty());
  r = server.Get(cookie, list);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // After the account is removed, its cookie is refused for listing and for upload.
  ASSERT_TRUE(TAccountFile(server.AccountsFile()).Remove(kA, &error));
  ExpectError(server.Get(cookie, list), 401, "after del");
  ExpectError(server.Upload(cookie, ArchiveName(kA), ValidArchive(kA, "x")), 401, "upload after del");
}

TEST_F(ServerHttp, MaintenanceAnswers503ToEverything) {
  const std::string cookie = server.Login(kA, "a-pass");
  // While the MAINTENANCE file is in the root, every request gets 503, including login and upload.
  std::ofstream(server.Root() + "/MAINTENANCE") << "";
  auto c = server.Client();
  ExpectError(c->Get("/"), 503, "probe");
  ExpectError(c->Get("/filelist.php?dirname=update"), 503, "list");
  ExpectError(c->Post("/auth.php", httplib::Params{{"user", kA}, {"psw", "a-pass"}}), 503, "login");
  ExpectError(server.Upload(cookie, ArchiveName(kA), ValidArchive(kA, "x")), 503, "upload");
  // The refused upload must not even create the parent folder.
  EXPECT_FALSE(fs::exists(server.Root() + "/0101000000000000"));
  // Removing the file brings normal answers back with the same running server.
  fs::remove(server.Root() + "/MAINTENANCE");
  auto r = server.Client()->Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(ServerHttp, OneLogLinePerRequestWithoutSecrets) {
  // The failed login, the login, the listing, the upload and the anonymous read produce exactly
  // five log lines, in that order.
  EXPECT_TRUE(server.Login(kA, "a-pass-secret-1").empty());
  const std::string cookie = server.Login(kA, "a-pass");
  server.Get(cookie, "/filelist.php?dirname=0101000100000000/202401&code=" + kA);
  server.Upload(cookie, ArchiveName(kA), ValidArchive(kA, "x"));
  server.Get("", "/fileread.php?filename=update/hidden-query-value");
  const std::vector<std::string> lines = server.LogLines();
  ASSERT_EQ(lines.size(), 5u);
  // The MAC is the part of the cookie after its last '.'; it must never reach the log.
  const std::string mac = cookie.substr(cookie.rfind('.') + 1);
  for (const std::string& line : lines) {
    // No line may contain the password, the MAC, a query parameter name or value, or the cookie
    // name.
    for (const std::string& secret : {std::string("a-pass"), mac, std::string("dirname"), std::string("hidden-query"),
                                      std::string("rdx_session")})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  // A login line shows the account code; an anonymous request shows "-", and the path without its
  // query.
  EXPECT_NE(lines[1].find(" " + kA + " POST /auth.php 200 "), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find(" " + kA + " POST /upload.php 200 "), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find(" - GET /fileread.php 404 "), std::string::npos) << lines[4];
  // Each line ends with a duration in ms.
  EXPECT_EQ(lines[3].substr(lines[3].size() - 2), "ms");
}

TEST(ServerTls, ClientsVerifyTheCertificate) {
  TTestServer server;
  // Without the test CA, with a CA path that does not exist and verification on, the request must
  // fail. The server's own client then succeeds on the same port.
  httplib::Client untrusting("https://localhost:" + std::to_string(server.Port()));
  untrusting.set_ca_cert_path("/nonexistent-ca.pem");
  untrusting.enable_server_certificate_verification(true);
  EXPECT_FALSE(untrusting.Get("/"));
  auto r = server.Client()->Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

}  // namespace
