#pragma once
// The catalog look-ups of the field model, answered by the data module.

#include "report/FieldCatalogs.h"

class TdmDB;

class TDbFieldCatalogs : public TFieldCatalogs {
 public:
  // Answers through `db` (not owned); installs itself for the field model and,
  // when destroyed, puts back the catalogs installed before it.
  explicit TDbFieldCatalogs(TdmDB& db);
  ~TDbFieldCatalogs() override;
  TDbFieldCatalogs(const TDbFieldCatalogs&) = delete;
  TDbFieldCatalogs& operator=(const TDbFieldCatalogs&) = delete;

  QString CodeById(const QString& catalog, qint64 id) override;
  QList<TCatalogElement> Elements(const QString& catalog) override;
  qint64 AccountIdByCodeAndYear(const QString& code, int year) override;

 private:
  TdmDB& db_;
  TFieldCatalogs* previous_;
};
