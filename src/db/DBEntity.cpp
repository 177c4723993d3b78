#include "db/DBEntity.h"

namespace {

QVariant Col(const TIBDataSet& ds, int row, const char* name) {
  const int c = ds.FieldIndex(QLatin1String(name));
  return c < 0 ? QVariant() : ds.Value(row, c);
}

}  // namespace

template <>
TCatalogEntity TEntityList<TCatalogEntity>::FromRow(const TIBDataSet& ds, int row) {
  TCatalogEntity e;
  e.Id = Col(ds, row, "ID").toLongLong();
  e.CatElCode = Col(ds, row, "CATELCODE").toString();
  e.CatElName = Col(ds, row, "CATELNAME").toString();
  e.CatElType = Col(ds, row, "CATELTYPE").toInt();  // 0 when the data set has no such column
  e.CatElSubType = Col(ds, row, "CATELSUBTYPE").toInt();
  return e;
}

template <>
TOrganizationEntity TEntityList<TOrganizationEntity>::FromRow(const TIBDataSet& ds, int row) {
  TOrganizationEntity e;
  e.Id = Col(ds, row, "ID").toLongLong();
  e.OrgCode = Col(ds, row, "ORGCODE").toString();
  e.OrgName = Col(ds, row, "ORGNAME").toString();
  e.OrgFullName = Col(ds, row, "ORGFULLNAME").toString();
  e.OrgSch = Col(ds, row, "ORGSCH").toString();
  e.OrgEMail = Col(ds, row, "ORGEMAIL").toString();
  e.OrgType = Col(ds, row, "ORGTYPE").toInt();
  return e;
}
