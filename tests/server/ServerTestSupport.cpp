#include "ServerTestSupport.h"

#include "TestSupport.h"

#include "server/Accounts.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

const TTestCerts& TestCerts() {
  static const TTestCerts certs{TestPki().CaFile.toStdString(), TestPki().CertFile.toStdString(),
                                TestPki().KeyFile.toStdString()};
  return certs;
}

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &error);
  if (!z) throw std::runtime_error("zip_open_from_source");
  zip_source_keep(src);
  for (const auto& [name, content] : entries) {
    zip_source_t* data = zip_source_buffer(z, content.data(), content.size(), 0);
    const zip_int64_t idx = zip_file_add(z, name.c_str(), data, ZIP_FL_OVERWRITE);
    if (idx < 0) throw std::runtime_error("zip_file_add");
    zip_set_file_compression(z, idx, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  zip_stat_t st;
  zip_source_stat(src, &st);
  std::string out(st.size, '\0');
  zip_source_open(src);
  zip_source_read(src, out.data(), st.size);
  zip_source_close(src);
  zip_source_free(src);
  return out;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> TreeOf(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string BodyOf(const std::string& page) {
  const size_t a = page.find("<body>");
  const size_t b = page.find("</body>", a);
  if (a == std::string::npos || b == std::string::npos) return "<no body>";
  return page.substr(a + 6, b - a - 6);
}

std::string TitleOf(const std::string& page) {
  const size_t a = page.find("<title>");
  const size_t b = page.find("</title>", a);
  if (a == std::string::npos || b == std::string::npos) return "<no title>";
  return page.substr(a + 7, b - a - 7);
}

TTestServer::TTestServer(TSetup setup) : setup_(setup) {
  fs::create_directories(Root() + "/update");
  fs::create_directories(Outside());
  std::ofstream(Outside() + "/secret.txt") << "outside";
  TServerOptions o;
  o.Root = Root();
  o.Threads = setup.Threads;
  o.MaxBody = setup.MaxBody;
  o.MaxUnpacked = setup.MaxUnpacked;
  if (!setup.TrustedProxy.empty()) o.TrustedProxies = {setup.TrustedProxy};
  o.HeadTimeoutMs = setup.HeadTimeoutMs;
  o.HeadsPerAddress = setup.HeadsPerAddress;
  if (setup.Tls) {
    o.Cert = TestCerts().CertFile;
    o.Key = TestCerts().KeyFile;
  }
  o.Log = [this](const std::string& line) {
    std::lock_guard lock(logMutex_);
    log_.push_back(line);
  };
  server_ = std::make_unique<TExchangeServer>(o);
  std::string error;
  if (!server_->Init(&error)) throw std::runtime_error(error);
  port_ = server_->Bind("127.0.0.1", 0);
  if (port_ <= 0) throw std::runtime_error("bind");
  thread_ = std::thread([this] { server_->Run(); });
}

TTestServer::~TTestServer() {
  server_->Stop();
  thread_.join();
}

void TTestServer::AddAccount(const std::string& code, const std::string& password) {
  std::string error;
  ASSERT_TRUE(TAccountFile(AccountsFile()).SetPassword(code, password, kTestIterations, false, &error)) << error;
}

std::unique_ptr<httplib::Client> TTestServer::Client() const {
  const std::string url = (setup_.Tls ? "https://localhost:" : "http://localhost:") + std::to_string(port_);
  auto c = std::make_unique<httplib::Client>(url);
  if (setup_.Tls) {
    c->set_ca_cert_path(TestCerts().CaFile);
    c->enable_server_certificate_verification(true);
  }
  c->set_read_timeout(60, 0);
  c->set_write_timeout(60, 0);
  return c;
}

std::string TTestServer::Login(const std::string& code, const std::string& password) const {
  auto c = Client();
  httplib::Params form{{"user", code}, {"psw", password}};
  auto r = c->Post("/auth.php", form);
  if (!r || r->status != 200 || BodyOf(r->body) != "0;OK") return {};
  const std::string setCookie = r->get_header_value("Set-Cookie");
  return setCookie.substr(0, setCookie.find(';'));
}

httplib::Result TTestServer::Upload(const std::string& cookie, const std::string& fileName,
                                    const std::string& bytes) const {
  auto c = Client();
  httplib::Headers headers;
  if (!cookie.empty()) headers.emplace("Cookie", cookie);
  httplib::MultipartFormDataItems items{{"userfile", bytes, fileName, "application/octet-stream"}};
  return c->Post("/upload.php", headers, items);
}

httplib::Result TTestServer::Get(const std::string& cookie, const std::string& target) const {
  auto c = Client();
  httplib::Headers headers;
  if (!cookie.empty()) headers.emplace("Cookie", cookie);
  return c->Get(target.c_str(), headers);
}

std::vector<std::string> TTestServer::LogLines() const {
  std::lock_guard lock(logMutex_);
  return log_;
}
