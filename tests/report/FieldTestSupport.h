#pragma once
// Shared pieces of the field-model tests: an in-memory catalog, a session with a
// reporting year, record builders and a readable dump of a record list.

#include "report/FieldEntity.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

// Catalogs held in memory; installed for the lifetime of the object.
class TFakeCatalogs : public TFieldCatalogs {
 public:
  TFakeCatalogs();
  ~TFakeCatalogs() override;

  void Add(const QString& catalog, qint64 id, const QString& code);
  void Remove(const QString& catalog, qint64 id);

  QString CodeById(const QString& catalog, qint64 id) override;
  QList<TCatalogElement> Elements(const QString& catalog) override;
  // Accounts are the ACCOUNT elements; every year sees the same chart.
  qint64 AccountIdByCodeAndYear(const QString& code, int year) override;

  QList<int> AccountYearsAsked;

 private:
  QHash<QString, QList<TCatalogElement>> catalogs_;
  TFieldCatalogs* previous_;
};

// The catalog contents every test can count on (ids by the names below).
enum : qint64 {
  kAcc020121 = 101,  // asset
  kAcc020122 = 102,  // asset
  kAcc030404 = 103,  // liability
  kAcc010410 = 104,  // asset, contains "0104"
  kAcc030211 = 105,  // liability
  kKosgu211 = 201,
  kKosgu310 = 202,
  kKosgu226 = 203,
  kKosgu213 = 204,
  kKbk1 = 301,
  kKbk2 = 302,
};
void FillStandardCatalogs(TFakeCatalogs& catalogs);

// A record from (attribute, value) pairs.
TFieldMR Rec(std::initializer_list<std::pair<TFieldAttribEnum, QVariant>> values);
// A column function.
TColFunc Substr(int from, int length);
TColFunc ActPas();

// One line per record: group|kind|line|account|KOSGU|SUM1|SUM2, kind "D" for a
// detail row and "Tn" for a row of total n; codes through the installed catalogs.
QString DumpRecord(const TFieldMR& r);
QStringList Dump(const TFieldMRList& list);
