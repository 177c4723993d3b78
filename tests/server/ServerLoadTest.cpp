// Many institutions uploading at once, and readers racing a re-upload.

#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

std::string CodeOf(int i) {
  char group[8];
  std::snprintf(group, sizeof group, "%04d", (i + 1) % 10000);
  return "0202" + std::string(group) + "00000000";
}

TEST(ServerLoad, ConcurrentUploadsFromManyAccountsAreAllStoredWhole) {
  constexpr int kClients = 200;
  TTestServer server;
  std::vector<std::string> archives(kClients);
  for (int i = 0; i < kClients; ++i) {
    server.AddAccount(CodeOf(i), "p" + std::to_string(i));
    // Stored, not deflated: 200 KB on the wire each.
    archives[i] = MakeZip({{CodeOf(i) + "_202401.xml", RandomBytes(200 * 1024, 100 + i)}}, false);
  }
  std::vector<int> status(kClients, 0);
  std::barrier start(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] {
      const std::string cookie = server.Login(CodeOf(i), "p" + std::to_string(i));
      start.arrive_and_wait();
      if (cookie.empty()) return;
      auto r = server.Upload(cookie, CodeOf(i) + "_202401.xml.zip", archives[i]);
      status[i] = r ? r->status : -1;
    });
  for (auto& t : threads) t.join();

  int stored = 0;
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(status[i], 200) << CodeOf(i);
    const std::string path = server.Root() + "/0202000000000000/202401/" + CodeOf(i) + "_202401.xml.zip";
    if (ReadFileBytes(path) == archives[i]) ++stored;
  }
  EXPECT_EQ(stored, kClients);
  const auto tree = TreeOf(server.Root() + "/0202000000000000");
  EXPECT_EQ(tree.size(), size_t(kClients) + 1);  // the month folder and the archives
  for (const auto& e : tree) EXPECT_EQ(e.find(".upload-"), std::string::npos) << e;
}

TEST(ServerLoad, ReadersNeverSeeATornArchive) {
  TTestServer server;
  const std::string code = "0303000100000000";
  server.AddAccount(code, "p");
  const std::string cookie = server.Login(code, "p");
  const std::string name = code + "_202401.xml.zip";
  const std::string versions[2] = {MakeZip({{code + "_202401.xml", RandomBytes(400 * 1024, 1)}}, false),
                                   MakeZip({{code + "_202401.xml", RandomBytes(300 * 1024, 2)}}, false)};
  auto first = server.Upload(cookie, name, versions[0]);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      auto c = server.Client();
      httplib::Headers h{{"Cookie", cookie}};
      while (!done) {
        auto r = c->Get("/0303000000000000/202401/" + name, h);
        if (!r || r->status != 200 || (r->body != versions[0] && r->body != versions[1])) ++torn;
        ++reads;
      }
    });
  int uploadFailures = 0;
  for (int i = 1; i <= 20; ++i) {
    auto r = server.Upload(cookie, name, versions[i % 2]);
    if (!r || r->status != 200) ++uploadFailures;
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(uploadFailures, 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 20);
  EXPECT_EQ(ReadFileBytes(server.Root() + "/0303000000000000/202401/" + name), versions[0]);
}

}  // namespace
