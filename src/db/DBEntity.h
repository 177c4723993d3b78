#pragma once
// Small in-memory lists of catalog elements and institutions, filled from the
// rows of a browse so that they can be looked up by id.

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
  // Replaces the list by the rows, first to last.
  void Load(const TDataRows& rows);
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
  static T FromRow(const TDataRows& rows, int row);
  QList<T> FList;
};

template <>
TCatalogEntity TEntityList<TCatalogEntity>::FromRow(const TDataRows& rows, int row);
template <>
TOrganizationEntity TEntityList<TOrganizationEntity>::FromRow(const TDataRows& rows, int row);

using TCatalogEntityList = TEntityList<TCatalogEntity>;
using TOrganizationEntityList = TEntityList<TOrganizationEntity>;

template <typename T>
void TEntityList<T>::Load(const TDataRows& rows) {
  FList.clear();
  for (int i = 0; i < rows.Rows.size(); ++i) FList.append(FromRow(rows, i));
}
