#pragma once
// The institution types: one table of codes and names for the windows, the
// data module's lists (the SQL that names a stored report's type) and the
// command line. ORGTYPE of institutions and report headers holds the code.

#include <QString>

struct TOrgTypeRow {
  int Code;             // 1, 2, 3; 0 stands for every type
  const char* Name;     // as the consolidation and data entry windows offer it
  const char* Plural;   // as the check parameters window offers it
  const char* Stored;   // as the lists of stored reports show it
};

// 0 "По всем типам", 1 "Казенное", 2 "Бюджетное", 3 "Автономное".
inline constexpr TOrgTypeRow kOrgTypes[] = {
    {0, "По всем типам", "", "-"},
    {1, "Казенное", "Казенные", "Казенное"},
    {2, "Бюджетное", "Бюджетные", "Бюджетное"},
    {3, "Автономное", "Автономные", "Автономное"},
};

// The row of `orgType`; null for a code that is no type.
const TOrgTypeRow* OrgTypeRow(int orgType);

// Institution-type names of the consolidation and data entry windows: 0 "По
// всем типам", 1 "Казенное", 2 "Бюджетное", 3 "Автономное"; empty for any
// other code.
QString OrgTypeName(int orgType);
// "Казенные", "Бюджетные", "Автономные"; empty for any other code.
QString OrgTypePluralName(int orgType);
// A stored type as the report lists show it: "-" for 0 and for a code that is
// no type, else OrgTypeName.
QString StoredOrgTypeName(int orgType);

// The SQL expression of the lists' ORGTYPESTR: `column` (H.ORGTYPE, ORGTYPE)
// in words as StoredOrgTypeName gives them, NULL for a code that is no type.
// Made of this table only: nothing from outside gets into it.
QString OrgTypeSqlCase(const char* column);
