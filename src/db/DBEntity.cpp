#include "db/DBEntity.h"

namespace {

QVariant Col(const TDataRows& rows, int row, const char* name) {
  const int c = rows.ColumnIndex(QLatin1String(name));
  return c < 0 ? QVariant() : rows.Value(row, c);
}

}  // namespace

template <>
TCatalogEntity TEntityList<TCatalogEntity>::FromRow(const TDataRows& rows, int row) {
  TCatalogEntity e;
  e.Id = Col(rows, row, "ID").toLongLong();
  e.CatElCode = Col(rows, row, "CATELCODE").toString();
  e.CatElName = Col(rows, row, "CATELNAME").toString();
  e.CatElType = Col(rows, row, "CATELTYPE").toInt();  // 0 when the data set has no such column
  e.CatElSubType = Col(rows, row, "CATELSUBTYPE").toInt();
  return e;
}

template <>
TOrganizationEntity TEntityList<TOrganizationEntity>::FromRow(const TDataRows& rows, int row) {
  TOrganizationEntity e;
  e.Id = Col(rows, row, "ID").toLongLong();
  e.OrgCode = Col(rows, row, "ORGCODE").toString();
  e.OrgName = Col(rows, row, "ORGNAME").toString();
  e.OrgFullName = Col(rows, row, "ORGFULLNAME").toString();
  e.OrgSch = Col(rows, row, "ORGSCH").toString();
  e.OrgEMail = Col(rows, row, "ORGEMAIL").toString();
  e.OrgType = Col(rows, row, "ORGTYPE").toInt();
  return e;
}
