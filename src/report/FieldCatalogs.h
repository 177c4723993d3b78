#pragma once
// What the field model needs from the catalog storage, and the rows it loads.
//
// The model never talks to the database. The storage implements TFieldCatalogs
// and installs it with SetFieldCatalogs; a read hands its rows over as TDataRows.
// Tests install an in-memory catalog.

#include "db/FieldRecord.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// One catalog element as the model sees it.
struct TCatalogElement {
  qint64 Id = -1;
  QString Code;  // CATELCODE
};

class TFieldCatalogs {
 public:
  virtual ~TFieldCatalogs() = default;

  // The code (CATELCODE) of element `id` of catalog `catalog` ("KBK", "ACCOUNT",
  // "KOSGU", ...). Empty text when the element or the catalog does not exist.
  virtual QString CodeById(const QString& catalog, qint64 id) = 0;

  // Every element of the catalog, ordered by code. Empty when the catalog does not
  // exist or cannot be read.
  virtual QList<TCatalogElement> Elements(const QString& catalog) = 0;

  // The ACCOUNT element with that code valid for `year` (the chart of accounts
  // changes with the year). -1 when there is none or the code is empty.
  virtual qint64 AccountIdByCodeAndYear(const QString& code, int year) = 0;
};

// The installed catalogs; null until the storage (or a test) installs one. Not
// owned: the installer keeps the object alive while it is installed and
// uninstalls it (nullptr) before destroying it. Without catalogs every code is
// empty, every account is missing and every catalog has no elements.
TFieldCatalogs* FieldCatalogs();
void SetFieldCatalogs(TFieldCatalogs* catalogs);
