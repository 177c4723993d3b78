// The institution-code tree: one table of codes, every derivation of each.

#include "core/OrgCode.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

namespace {

TEST(OrgCode, TheTreeReadFromTheCode) {
  const struct {
    const char* Code;
    int Used, Leading, Level;
    const char* Prefix;
    const char* Parent;
    const char* Higher;
    const char* Mask;
  } cases[] = {
      // A code of zeros: the root above everybody.
      {"0000000000000000", 0, 1, 4, "", "0000000000000000", "0000000000000000", "0000%"},
      {"4600000000000000", 1, 1, 4, "4600", "0000000000000000", "0000000000000000", "4600%"},
      {"4600000100000000", 2, 2, 3, "46000001", "4600000000000000", "4600000000000000", "46000001%"},
      {"4600000100020000", 3, 3, 2, "460000010002", "4600000100000000", "4600000100000000", "460000010002%"},
      {"4600000100020003", 4, 4, 1, "4600000100020003", "4600000100020000", "4600000100020000", "%"},
      // Groups filled out of order (refused for new institutions, possible in old
      // data): the tree's masks stop at the first empty group, the prefix and
      // the parent at the last used one.
      {"4600000000020000", 3, 1, 4, "460000000002", "4600000000000000", "0000000000000000", "4600%"},
      {"0000000100000000", 2, 2, 3, "00000001", "0000000000000000", "0000000000000000", "00000001%"},
      // A short code: a missing group is not empty (and has nothing to clear).
      {"4600", 4, 4, 1, "4600", "4600", "46000000", "%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    const TOrgCode code{std::string(c.Code)};
    EXPECT_EQ(code.UsedGroups(), c.Used);
    EXPECT_EQ(code.LeadingGroups(), c.Leading);
    EXPECT_EQ(code.Level(), c.Level);
    EXPECT_EQ(code.Prefix(), c.Prefix);
    EXPECT_EQ(code.Parent(), c.Parent);
    EXPECT_EQ(code.HigherCode(), c.Higher);
    EXPECT_EQ(code.LikeMask(), c.Mask);
    // The program's helpers read the same tree.
    const QString q = QString::fromLatin1(c.Code);
    EXPECT_EQ(TUtils::GetOrganizationLevel(q), c.Level);
    EXPECT_EQ(TUtils::MakeOrganizationHigherCode(q).toStdString(), c.Higher);
    EXPECT_EQ(TUtils::GetOrganizationMask(q).toStdString(), c.Mask);
  }
}

TEST(OrgCode, WhichCodesAreBelowABody) {
  const struct {
    const char* Body;
    const char* Code;
    bool Below;
  } cases[] = {
      {"4600000000000000", "4600000000000000", true},  // itself
      {"4600000000000000", "4600000100020003", true},
      {"4600000100000000", "4600000100020000", true},
      {"4600000100000000", "4600000200010000", false},  // a neighbour's institution
      {"4600000100000000", "4600000000000000", false},  // its superior body
      {"4600000100000000", "4700000100000000", false},
      {"4600000100020003", "4600000100020004", false},  // the lowest level has nobody below
      {"0000000000000000", "9900000000000000", true},   // the root has everybody below
      {"4600000100000000", "4600000", false},           // shorter than the body's prefix
  };
  for (const auto& c : cases)
    EXPECT_EQ(TOrgCode(c.Body).Contains(c.Code), c.Below) << c.Body << " " << c.Code;
}

TEST(OrgCode, OnlySixteenDigitsAreACode) {
  EXPECT_TRUE(TOrgCode::IsValid("4600000100020003"));
  EXPECT_TRUE(TOrgCode::IsValid("0000000000000000"));
  for (const char* bad : {"", "460000010002000", "46000001000200030", "46000001000200a3", "4600 00100020003"})
    EXPECT_FALSE(TOrgCode::IsValid(bad)) << bad;
}

}  // namespace
