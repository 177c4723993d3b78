#include "report/FieldCatalogs.h"

namespace {
TFieldCatalogs* installedCatalogs = nullptr;
}  // namespace

TFieldCatalogs* FieldCatalogs() { return installedCatalogs; }
void SetFieldCatalogs(TFieldCatalogs* catalogs) { installedCatalogs = catalogs; }

int TDataRows::ColumnIndex(const QString& name) const {
  for (int i = 0; i < Columns.size(); ++i)
    if (Columns[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QVariant TDataRows::Value(int row, int column) const {
  if (row < 0 || row >= Rows.size() || column < 0) return QVariant();
  const QVariantList& r = Rows[row];
  return column < r.size() ? r[column] : QVariant();
}

void TDataRows::Append(const QVariantMap& row) {
  for (auto it = row.cbegin(); it != row.cend(); ++it)
    if (ColumnIndex(it.key()) < 0) Columns.append(it.key());
  QVariantList values(Columns.size());
  for (auto it = row.cbegin(); it != row.cend(); ++it) values[ColumnIndex(it.key())] = it.value();
  Rows.append(values);
}
