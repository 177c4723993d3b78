#include "db/DataSet.h"

#include "db/fb/Fb.h"
#include "util/Utils.h"

TIBDataSet::TIBDataSet(const QString& name, QObject* parent) : QObject(parent) { setObjectName(name); }

void TIBDataSet::Open(fb::TRowSet&& rows) {
  fields_ = std::move(rows.Fields);
  types_ = std::move(rows.Types);
  rows_ = std::move(rows.Rows);
  active_ = true;
  Rebuild();
}

void TIBDataSet::Open(const TDataRows& rows) {
  fields_ = rows.Columns;
  types_ = rows.Types.size() == fields_.size() ? rows.Types
                                                : QVector<fb::TFieldType>(fields_.size(), fb::TFieldType::Unknown);
  rows_.clear();
  rows_.reserve(rows.Rows.size());
  for (const QVariantList& row : rows.Rows) {
    QVector<QVariant> r = row;
    r.resize(fields_.size());
    rows_.append(std::move(r));
  }
  active_ = true;
  Rebuild();
}

void TIBDataSet::Close() {
  if (!active_ && rows_.isEmpty()) return;
  active_ = false;
  rows_.clear();
  visible_.clear();
  fields_.clear();
  types_.clear();
  pos_ = -1;
  eof_ = bof_ = true;
  Q_EMIT Reset();
  Q_EMIT CursorMoved(0);
}

int TIBDataSet::FieldIndex(const QString& name) const {
  for (int i = 0; i < fields_.size(); ++i)
    if (fields_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

fb::TFieldType TIBDataSet::FieldType(int col) const {
  return col >= 0 && col < types_.size() ? types_[col] : fb::TFieldType::Unknown;
}

void TIBDataSet::SetFilterOptions(const TFilterOptions& options) {
  filter_ = options;
  if (filtered_) Rebuild();
}

void TIBDataSet::SetFiltered(bool on) {
  if (filtered_ == on) return;
  filtered_ = on;
  Rebuild();
}

bool TIBDataSet::Accepts(int row) const {
  if (!filtered_) return true;
  bool accept = true;
  for (const TFilterOption& o : filter_) {
    const int col = FieldIndex(o.FilterField);
    const QString text = col < 0 ? QString() : DisplayText(rows_[row][col]);
    const int cmp = QString::compare(text, o.FilterString, Qt::CaseSensitive);
    const QString& op = o.FilterOperator;
    if (op == QLatin1String("=")) accept = cmp == 0;
    else if (op == QLatin1String("<>")) accept = cmp != 0;
    else if (op == QLatin1String(">")) accept = cmp > 0;
    else if (op == QLatin1String("<")) accept = cmp < 0;
    else if (op == QLatin1String(">=")) accept = cmp >= 0;
    else if (op == QLatin1String("<=")) accept = cmp <= 0;
    else if (op == QLatin1String("#")) accept = true;
    // An unknown operator leaves the verdict as it was.
    if (!accept) return false;
  }
  return accept;
}

void TIBDataSet::Append(const TDataRows& rows) {
  if (!active_) {
    Open(rows);
    return;
  }
  QVector<int> added;
  const int base = int(rows_.size());
  for (int i = 0; i < rows.Rows.size(); ++i) {
    QVector<QVariant> r = rows.Rows[i];
    r.resize(fields_.size());
    rows_.append(std::move(r));
    if (Accepts(base + i)) added.append(base + i);
  }
  if (added.isEmpty()) return;
  const int first = int(visible_.size());
  Q_EMIT AboutToAppend(first, first + int(added.size()) - 1);
  visible_ += added;
  Q_EMIT Appended();
  if (pos_ < 0) MoveTo(0);
}

void TIBDataSet::Rebuild() {
  const int keep = pos_ >= 0 && pos_ < visible_.size() ? visible_[pos_] : -1;
  visible_.clear();
  visible_.reserve(rows_.size());
  for (int i = 0; i < rows_.size(); ++i)
    if (Accepts(i)) visible_.append(i);
  Q_EMIT Reset();
  const int again = keep >= 0 ? int(visible_.indexOf(keep)) : -1;
  MoveTo(again >= 0 ? again : 0);
}

void TIBDataSet::MoveTo(int pos) {
  if (visible_.isEmpty()) {
    pos_ = -1;
    eof_ = bof_ = true;
  } else {
    pos_ = qBound(0, pos, int(visible_.size()) - 1);
    eof_ = bof_ = false;
  }
  Q_EMIT CursorMoved(RecNo());
}

void TIBDataSet::First() { MoveTo(0); }
void TIBDataSet::Last() { MoveTo(int(visible_.size()) - 1); }

void TIBDataSet::Next() {
  if (visible_.isEmpty()) return;
  if (pos_ + 1 >= visible_.size()) {
    eof_ = true;
    return;
  }
  MoveTo(pos_ + 1);
}

void TIBDataSet::Prior() {
  if (visible_.isEmpty()) return;
  if (pos_ <= 0) {
    bof_ = true;
    return;
  }
  MoveTo(pos_ - 1);
}

void TIBDataSet::SetRecNo(int recNo) { MoveTo(recNo - 1); }

QVariant TIBDataSet::FieldValue(const QString& field) const {
  const int col = FieldIndex(field);
  if (col < 0 || pos_ < 0) return QVariant();
  return rows_[visible_[pos_]][col];
}

QString TIBDataSet::FieldText(const QString& field) const { return DisplayText(FieldValue(field)); }

QVector<QVariant> TIBDataSet::RowValues(int visibleRow) const {
  if (visibleRow < 0 || visibleRow >= visible_.size()) return {};
  return rows_[visible_[visibleRow]];
}

QVariant TIBDataSet::Value(int visibleRow, int column) const {
  if (visibleRow < 0 || visibleRow >= visible_.size() || column < 0 || column >= fields_.size()) return QVariant();
  return rows_[visible_[visibleRow]][column];
}

QString TIBDataSet::Text(int visibleRow, int column) const { return DisplayText(Value(visibleRow, column)); }

bool TIBDataSet::Locate(const QString& field, const QVariant& value, bool caseInsensitive) {
  const int col = FieldIndex(field);
  if (col < 0) return false;
  const QString wanted = DisplayText(value);
  for (int i = 0; i < visible_.size(); ++i) {
    if (QString::compare(DisplayText(rows_[visible_[i]][col]), wanted,
                         caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0) {
      MoveTo(i);
      return true;
    }
  }
  return false;
}

TBookmark TIBDataSet::GetBookmark() const { return pos_ >= 0 ? visible_[pos_] : kNoBookmark; }

bool TIBDataSet::BookmarkValid(TBookmark bm) const { return bm >= 0 && visible_.contains(bm); }

bool TIBDataSet::GotoBookmark(TBookmark bm) {
  const int i = bm >= 0 ? int(visible_.indexOf(bm)) : -1;
  if (i < 0) return false;
  MoveTo(i);
  return true;
}

QString TIBDataSet::DisplayText(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return QString();
  switch (v.typeId()) {
    case QMetaType::QDate:
      return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime();
      return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                       : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::Double: {
      QString s = QString::number(v.toDouble(), 'g', 15);
      s.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
      return s;
    }
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
      return v.toString();
  }
}

// ---------------------------------------------------------------------------

TDataSetModel::TDataSetModel(TIBDataSet* dataSet, QObject* parent) : QAbstractTableModel(parent), dataSet_(dataSet) {
  connect(dataSet_, &TIBDataSet::Reset, this, [this] {
    beginResetModel();
    MapColumns();
    endResetModel();
  });
  connect(dataSet_, &TIBDataSet::AboutToAppend, this,
          [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
  connect(dataSet_, &TIBDataSet::Appended, this, [this] { endInsertRows(); });
}

void TDataSetModel::SetColumns(const QStringList& fields) {
  beginResetModel();
  columns_ = fields;
  MapColumns();
  endResetModel();
}

void TDataSetModel::MapColumns() {
  sourceOf_.clear();
  for (const QString& f : columns_) sourceOf_.append(dataSet_->FieldIndex(f));
}

int TDataSetModel::SourceColumn(int column) const {
  if (columns_.isEmpty()) return column;
  return column >= 0 && column < sourceOf_.size() ? sourceOf_[column] : -1;
}

QString TDataSetModel::ColumnField(int column) const {
  if (columns_.isEmpty()) return dataSet_->Fields().value(column);
  return columns_.value(column);
}

int TDataSetModel::ColumnOf(const QString& field) const {
  const QStringList& names = columns_.isEmpty() ? dataSet_->Fields() : columns_;
  for (int i = 0; i < names.size(); ++i)
    if (names[i].compare(field, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : dataSet_->RecordCount();
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return columns_.isEmpty() ? int(dataSet_->Fields().size()) : int(columns_.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const int col = SourceColumn(index.column());
  if (role == Qt::DisplayRole) return dataSet_->Text(index.row(), col);
  if (role == Qt::EditRole) return dataSet_->Value(index.row(), col);
  return QVariant();
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Vertical) return section + 1;
  if (section < titles_.size() && !titles_[section].isEmpty()) return titles_[section];
  return ColumnField(section);
}
