#include "db/OrgTypes.h"

const TOrgTypeRow* OrgTypeRow(int orgType) {
  for (const TOrgTypeRow& r : kOrgTypes)
    if (r.Code == orgType) return &r;
  return nullptr;
}

QString OrgTypeName(int orgType) {
  const TOrgTypeRow* r = OrgTypeRow(orgType);
  return r ? QString::fromUtf8(r->Name) : QString();
}

QString OrgTypePluralName(int orgType) {
  const TOrgTypeRow* r = orgType > 0 ? OrgTypeRow(orgType) : nullptr;
  return r ? QString::fromUtf8(r->Plural) : QString();
}

QString StoredOrgTypeName(int orgType) {
  const TOrgTypeRow* r = OrgTypeRow(orgType);
  return QString::fromUtf8(r ? r->Stored : "-");
}

QString OrgTypeSqlCase(const char* column) {
  QString sql = QStringLiteral("CASE ") + QLatin1String(column);
  for (const TOrgTypeRow& r : kOrgTypes)
    sql += QStringLiteral(" WHEN %1 THEN '%2'").arg(r.Code).arg(QString::fromUtf8(r.Stored));
  return sql + QStringLiteral(" END");
}
