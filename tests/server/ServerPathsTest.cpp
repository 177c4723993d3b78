// The allowed names, the parent code and the code tree.

#include "server/ServerPaths.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerPaths, OnlyTheAllowedShapesParse) {
  struct TCase {
    std::string path;
    TServerPathKind kind;
  };
  const std::string longName(128, 'a');
  const TCase cases[] = {
      {"update", TServerPathKind::UpdateFolder},
      {"/update", TServerPathKind::UpdateFolder},
      {"update/PRGVERSION", TServerPathKind::UpdateFile},
      {"update/rdx_24.3.0.2-patch.zip", TServerPathKind::UpdateFile},
      {"update/" + longName, TServerPathKind::UpdateFile},
      {"0101000000000000", TServerPathKind::CodeFolder},
      {"0101000000000000/202401", TServerPathKind::MonthFolder},
      {"/0101000000000000/202401/0101000100000000_202401.xml.zip", TServerPathKind::Archive},
      // refused
      {"", TServerPathKind::Invalid},
      {"/", TServerPathKind::Invalid},
      {"update/", TServerPathKind::Invalid},
      {"update/" + longName + "a", TServerPathKind::Invalid},
      {"update/.hidden", TServerPathKind::Invalid},
      {"update/..", TServerPathKind::Invalid},
      {"update/../accounts", TServerPathKind::Invalid},
      {"update/a/b", TServerPathKind::Invalid},
      {"update/a b", TServerPathKind::Invalid},
      {"update/a\\b", TServerPathKind::Invalid},
      {"update/%2e%2e", TServerPathKind::Invalid},
      {"UPDATE/PRGVERSION", TServerPathKind::Invalid},
      {"//update", TServerPathKind::Invalid},
      {"accounts", TServerPathKind::Invalid},
      {"accounts.key", TServerPathKind::Invalid},
      {"MAINTENANCE", TServerPathKind::Invalid},
      {"/etc/passwd", TServerPathKind::Invalid},
      {"010100000000000", TServerPathKind::Invalid},
      {"01010000000000001", TServerPathKind::Invalid},
      {"010100000000000a", TServerPathKind::Invalid},
      {"0101000000000000/20240", TServerPathKind::Invalid},
      {"0101000000000000/202401/", TServerPathKind::Invalid},
      {"0101000000000000/../0101000000000000", TServerPathKind::Invalid},
      {"0101000000000000/202401/0101000100000000_202401.xml", TServerPathKind::Invalid},
      {"0101000000000000/202401/0101000100000000_202401.XML.ZIP", TServerPathKind::Invalid},
      {"0101000000000000/202401/.upload-abc.tmp", TServerPathKind::Invalid},
      {"0101000000000000/202401/0101000100000000_202401.xml.zip/x", TServerPathKind::Invalid},
      {"0101000000000000\\202401", TServerPathKind::Invalid},
  };
  for (const TCase& c : cases) {
    const TServerPath p = ParseServerPath(c.path);
    EXPECT_EQ(p.Kind, c.kind) << c.path;
  }
  const TServerPath a = ParseServerPath("0101000000000000/202401/0101000100000000_202402.xml.zip");
  EXPECT_EQ(a.Folder, "0101000000000000");
  EXPECT_EQ(a.Month, "202401");
  EXPECT_EQ(a.Code, "0101000100000000");
}

TEST(ServerPaths, ParentCodeZeroesTheLastNonZeroGroup) {
  const std::pair<std::string, std::string> cases[] = {
      {"0101000100020003", "0101000100020000"}, {"0101000100020000", "0101000100000000"},
      {"0101000100000000", "0101000000000000"}, {"0101000000000000", "0000000000000000"},
      {"0000000000000000", "0000000000000000"}, {"0000000000000001", "0000000000000000"},
      {"1000000000000010", "1000000000000000"},
  };
  for (const auto& [code, parent] : cases) EXPECT_EQ(ParentCode(code), parent) << code;
}

TEST(ServerPaths, CodeTree) {
  struct TCase {
    std::string requester, folder;
    bool inside;
  };
  const TCase cases[] = {
      {"0101000000000000", "0101000000000000", true},
      {"0101000000000000", "0101000100000000", true},
      {"0101000000000000", "0101999900010000", true},
      {"0101000000000000", "0102000000000000", false},
      {"0101000100000000", "0101000000000000", false},  // the superior's folder
      {"0101000100000000", "0101000200000000", false},  // a sibling
      {"0101000100000000", "0101000100010000", true},
      {"0000000000000000", "9999000000000000", true},
      {"0101000000000000", "010100000000000", false},
      {"0101000000000010", "0101000000000011", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(InCodeTree(c.requester, c.folder), c.inside) << c.requester << " " << c.folder;
}

}  // namespace
