// The table of institution types and what is made of it.

#include "db/OrgTypes.h"

#include <gtest/gtest.h>

namespace {

TEST(OrgTypes, NamesForEveryUse) {
  const struct {
    int Code;
    const char* Name;
    const char* Plural;
    const char* Stored;
  } cases[] = {
      {0, "По всем типам", "", "-"},
      {1, "Казенное", "Казенные", "Казенное"},
      {2, "Бюджетное", "Бюджетные", "Бюджетное"},
      {3, "Автономное", "Автономные", "Автономное"},
      {4, "", "", "-"},
      {-1, "", "", "-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OrgTypeName(c.Code), QString::fromUtf8(c.Name)) << c.Code;
    EXPECT_EQ(OrgTypePluralName(c.Code), QString::fromUtf8(c.Plural)) << c.Code;
    EXPECT_EQ(StoredOrgTypeName(c.Code), QString::fromUtf8(c.Stored)) << c.Code;
  }
}

// The lists' ORGTYPESTR: every type in words, no ELSE (NULL for a code that is no type).
TEST(OrgTypes, TheSqlOfTheListsIsMadeOfTheTable) {
  EXPECT_EQ(OrgTypeSqlCase("H.ORGTYPE"),
            QStringLiteral("CASE H.ORGTYPE WHEN 0 THEN '-' WHEN 1 THEN 'Казенное' WHEN 2 THEN 'Бюджетное' WHEN 3 THEN "
                           "'Автономное' END"));
}

}  // namespace
