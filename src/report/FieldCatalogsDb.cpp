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
  return db_.Execute(QList<TCatalogElement>(), [&] {
    QList<TCatalogElement> out;
    const fb::TRowSet r = db_.Exec(QStringLiteral("SELECT ID, CATELCODE FROM ") + table + QStringLiteral(" ORDER BY CATELCODE"));
    for (const auto& row : r.Rows) out.append({row[0].toLongLong(), row[1].toString()});
    return out;
  });
}

qint64 TDbFieldCatalogs::AccountIdByCodeAndYear(const QString& code, int year) {
  return db_.Account_GetIdByCodeAndYear(code, year);
}
