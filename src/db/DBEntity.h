#pragma once
// Small in-memory lists of catalog elements and institutions, filled right after
// a browse so that rows can be looked up by id once the data set has moved on.

#include "db/DataSet.h"

#include <QList>
#include <QString>

struct TCatalogEntity {
  qint64 Id = 0;
  QString CatElCode;
  QString CatElName;
  int CatElType = 0;
  int CatElSubType = 0;
};

struct TOrganizationEntity {
  qint64 Id = 0;
  QString OrgCode;
  QString OrgName;
  QString OrgFullName;
  QString OrgSch;
  QString OrgEMail;
  int OrgType = 0;
};

template <typename T>
class TEntityList {
 public:
  // Replaces the list by the data set's visible rows, first to last; the data
  // set's cursor is put back where it was.
  void Load(TIBDataSet* dataSet);
  void AddItem(const T& item) { FList.append(item); }
  // Index of the first entry with this id; -1 when none.
  qint64 GetItemIndexById(qint64 id) const {
    for (qsizetype i = 0; i < FList.size(); ++i)
      if (FList[i].Id == id) return i;
    return -1;
  }
  const QList<T>& List() const { return FList; }
  void Clear() { FList.clear(); }

 private:
  static T FromRow(const TIBDataSet& ds, int row);
  QList<T> FList;
};

template <>
TCatalogEntity TEntityList<TCatalogEntity>::FromRow(const TIBDataSet& ds, int row);
template <>
TOrganizationEntity TEntityList<TOrganizationEntity>::FromRow(const TIBDataSet& ds, int row);

using TCatalogEntityList = TEntityList<TCatalogEntity>;
using TOrganizationEntityList = TEntityList<TOrganizationEntity>;

template <typename T>
void TEntityList<T>::Load(TIBDataSet* dataSet) {
  FList.clear();
  if (!dataSet) return;
  for (int i = 0; i < dataSet->RecordCount(); ++i) FList.append(FromRow(*dataSet, i));
}
