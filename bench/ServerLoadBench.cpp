// Load on the exchange server: concurrent uploads of valid archives from as many
// accounts (each logs in first, then all upload at once), with the rate and the
// latency percentiles of the uploads, then the rate of listings of the folder
// they filled. HTTPS with a throw-away CA made by the openssl command.
//
//   build/bench/bench_server_load [clients] [archive KB] [server threads]   (default 200 200 32)

#include "server/Accounts.h"
#include "server/ExchangeServer.h"

#include <httplib.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string StoredZip(const std::string& entry, size_t bytes, unsigned seed) {
  std::mt19937 gen(seed);
  std::string content(bytes, '\0');
  for (char& c : content) c = static_cast<char>(gen() & 0xff);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &error);
  zip_source_keep(src);
  const zip_int64_t idx = zip_file_add(z, entry.c_str(), zip_source_buffer(z, content.data(), content.size(), 0), 0);
  zip_set_file_compression(z, idx, ZIP_CM_STORE, 0);
  zip_close(z);
  zip_stat_t st;
  zip_source_stat(src, &st);
  std::string out(st.size, '\0');
  zip_source_open(src);
  zip_source_read(src, out.data(), st.size);
  zip_source_close(src);
  zip_source_free(src);
  return out;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 200;
  const size_t kb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 32;
  if (clients < 1 || clients > 9999 || kb < 1 || threads < 1) {
    std::fprintf(stderr, "usage: bench_server_load [clients] [archive KB] [server threads]\n");
    return 2;
  }
  char tmpl[] = "/tmp/rdx-server-bench-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string root = dir + "/root";
  fs::create_directories(root);
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  Run("openssl req -x509" + ec + " -keyout " + dir + "/ca.key -out " + dir +
      "/ca.pem -days 1 -subj '/CN=bench CA' -addext basicConstraints=critical,CA:TRUE");
  Run("openssl req" + ec + " -keyout " + dir + "/server.key -out " + dir + "/server.csr -subj '/CN=localhost'");
  std::ofstream(dir + "/ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
  Run("openssl x509 -req -in " + dir + "/server.csr -CA " + dir + "/ca.pem -CAkey " + dir +
      "/ca.key -CAcreateserial -out " + dir + "/server.pem -days 1 -extfile " + dir + "/ext.cnf");

  auto code = [](int i) {
    char group[8];
    std::snprintf(group, sizeof group, "%04d", (i + 1) % 10000);
    return "0202" + std::string(group) + "00000000";
  };
  std::vector<std::string> archives(clients);
  for (int i = 0; i < clients; ++i) {
    std::string error;
    // Few PBKDF2 iterations: logins are not what is measured here.
    TAccountFile(root + "/accounts").SetPassword(code(i), "p", 1000, false, &error);
    archives[i] = StoredZip(code(i) + "_202401.xml", kb * 1024, i);
  }

  TServerOptions o;
  o.Root = root;
  o.Cert = dir + "/server.pem";
  o.Key = dir + "/server.key";
  o.Threads = threads;
  o.Log = [](const std::string&) {};
  TExchangeServer server(o);
  std::string error;
  if (!server.Init(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int port = server.Bind("127.0.0.1", 0);
  std::thread serving([&] { server.Run(); });
  const std::string url = "https://localhost:" + std::to_string(port);
  auto client = [&] {
    auto c = std::make_unique<httplib::Client>(url);
    c->set_ca_cert_path(dir + "/ca.pem");
    c->enable_server_certificate_verification(true);
    c->set_read_timeout(120, 0);
    c->set_write_timeout(120, 0);
    return c;
  };

  std::vector<double> latencies(clients, -1);
  std::atomic<int> failures{0};
  std::barrier start(clients + 1);
  std::vector<std::thread> workers;
  for (int i = 0; i < clients; ++i)
    workers.emplace_back([&, i] {
      auto c = client();
      auto login = c->Post("/auth.php", httplib::Params{{"user", code(i)}, {"psw", "p"}});
      std::string cookie;
      if (login && login->status == 200) {
        cookie = login->get_header_value("Set-Cookie");
        cookie = cookie.substr(0, cookie.find(';'));
      }
      // A fresh connection for the upload, as the program's client makes one.
      auto up = client();
      start.arrive_and_wait();
      const auto t0 = Clock::now();
      auto r = up->Post("/upload.php", httplib::Headers{{"Cookie", cookie}},
                        httplib::MultipartFormDataItems{
                            {"userfile", archives[i], code(i) + "_202401.xml.zip", "application/octet-stream"}});
      latencies[i] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (!r || r->status != 200) ++failures;
    });
  start.arrive_and_wait();
  const auto t0 = Clock::now();
  for (auto& t : workers) t.join();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  int intact = 0;
  for (int i = 0; i < clients; ++i) {
    std::ifstream in(root + "/0202000000000000/202401/" + code(i) + "_202401.xml.zip", std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), {});
    intact += got == archives[i];
  }
  std::printf("uploads: %d x %zu KB from %d accounts, %d server threads, HTTPS\n", clients, kb, clients, threads);
  std::printf("  %.1f uploads/s (%.1f MB/s), wall %.2f s; latency p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
              clients / wall, clients * kb / 1024.0 / wall, wall, Percentile(latencies, 0.5),
              Percentile(latencies, 0.99), Percentile(latencies, 1.0));
  std::printf("  failed %d, stored byte-identical %d of %d\n", failures.load(), intact, clients);

  // Listings of the filled folder by the superior body over kept-alive connections.
  TAccountFile(root + "/accounts").SetPassword("0202000000000000", "p", 1000, false, &error);
  std::string superCookie;
  {
    auto c = client();
    auto login = c->Post("/auth.php", httplib::Params{{"user", "0202000000000000"}, {"psw", "p"}});
    superCookie = login->get_header_value("Set-Cookie");
    superCookie = superCookie.substr(0, superCookie.find(';'));
  }
  constexpr int kListers = 8, kListsEach = 250;
  std::atomic<int> listFailures{0};
  std::vector<std::thread> listers;
  const auto l0 = Clock::now();
  for (int t = 0; t < kListers; ++t)
    listers.emplace_back([&] {
      auto c = client();
      for (int k = 0; k < kListsEach; ++k) {
        auto r = c->Get("/filelist.php?dirname=0202000000000000/202401", httplib::Headers{{"Cookie", superCookie}});
        if (!r || r->status != 200) ++listFailures;
      }
    });
  for (auto& t : listers) t.join();
  const double listWall = std::chrono::duration<double>(Clock::now() - l0).count();
  std::printf("listings of %d archives: %.0f requests/s (%d requests, %d failed)\n", clients,
              kListers * kListsEach / listWall, kListers * kListsEach, listFailures.load());

  server.Stop();
  serving.join();
  fs::remove_all(dir);
  return failures == 0 && intact == clients && listFailures == 0 ? 0 : 1;
}
