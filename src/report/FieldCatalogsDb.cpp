#include "report/FieldCatalogsDb.h"

#include "db/DBManager.h"

#include <QRegularExpression>

TDbFieldCatalogs::TDbFieldCatalogs(TdmDB& db) : db_(db), previous_(FieldCatalogs()) { SetFieldCatalogs(this); }

TDbFieldCatalogs::~TDbFieldCatalogs() {
  if (FieldCatalogs() == this) SetFieldCatalogs(previous_);
}

QString TDbFieldCatalogs::CodeById(const QString& catalog, qint64 id) { return db_.CatalogCodeCached(catalog, id); }

QList<TCatalogElement> TDbFieldCatalogs::Elements(const QString& catalog) {
  const QString table = catalog.toUpper();
  static const QRegularExpression identifier(QStringLiteral("^[A-Z_][A-Z0-9_$]*$"));
  if (!identifier.match(table).hasMatch()) return {};
  TDataRows rows;
  if (!db_.Catalog_GetCodes(table, &rows)) return {};
  QList<TCatalogElement> out;
  out.reserve(rows.Rows.size());
  for (const QVariantList& row : rows.Rows) out.append({row.value(0).toLongLong(), row.value(1).toString()});
  return out;
}

qint64 TDbFieldCatalogs::AccountIdByCodeAndYear(const QString& code, int year) {
  return db_.Account_GetIdByCodeAndYear(code, year);
}
