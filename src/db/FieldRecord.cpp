#include "db/FieldRecord.h"

#include "util/Utils.h"

#include <QDateTime>
#include <QLocale>

#include <atomic>
#include <cmath>

// ---------------------------------------------------------------------------
// Tables

#define RDX_ATTRIB_DESC(name, column, kind, op, sprav, length, show, lookup) \
  TFieldMRDesc{QLatin1String(column), kind, op, QLatin1String(sprav), length, show, lookup},
const std::array<TFieldMRDesc, kFieldAttribCount> FieldMRDescTable = {{RDX_FIELD_ATTRIBS(RDX_ATTRIB_DESC)}};
#undef RDX_ATTRIB_DESC

#define RDX_REKV_DESC(name, column, kind) TFieldMRDesc{QLatin1String(column), kind, TOT_NOP, QLatin1String(""), 0},
const std::array<TFieldMRDesc, kRekvAttribCount> RekvDescTable = {{RDX_REKV_ATTRIBS(RDX_REKV_DESC)}};
#undef RDX_REKV_DESC

namespace {

#define RDX_MEMBER_NAME(name, ...) #name,
constexpr const char* kAttribNames[] = {RDX_FIELD_ATTRIBS(RDX_MEMBER_NAME)};
constexpr const char* kRekvNames[] = {RDX_REKV_ATTRIBS(RDX_MEMBER_NAME)};
#undef RDX_MEMBER_NAME
static_assert(std::size(kAttribNames) == kFieldAttribCount && std::size(kRekvNames) == kRekvAttribCount);

template <typename E, size_t N>
std::optional<E> ByName(const char* const (&names)[N], const QString& name) {
  for (size_t i = 0; i < N; ++i)
    if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) return E(i);
  return std::nullopt;
}

const QDate kDateZero(1899, 12, 30);  // day 0 of the stored date values

// Blank: no value at all (empty, null or empty text) - "nothing" in sums.
bool IsBlank(const QVariant& v) {
  return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

bool IsIntegral(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
      return true;
    default:
      return false;
  }
}

bool IsNumber(const QVariant& v) { return IsIntegral(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }
bool IsDate(const QVariant& v) { return v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate; }

bool DateIsPositive(const QVariant& v) {
  const QDate d = FieldValueToDate(v);
  return d.isValid() && d > kDateZero;
}

int ParseIntDefault(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : 0;
}

}  // namespace

QString AttribName(TFieldAttribEnum attrib) {
  return attrib >= 0 && attrib < kFieldAttribCount ? QLatin1String(kAttribNames[attrib]) : QString();
}

QString RekvName(TRekvAttribEnum rekv) {
  return rekv >= 0 && rekv < kRekvAttribCount ? QLatin1String(kRekvNames[rekv]) : QString();
}

std::optional<TFieldAttribEnum> AttribByName(const QString& name) {
  return ByName<TFieldAttribEnum>(kAttribNames, name);
}

std::optional<TRekvAttribEnum> RekvByName(const QString& name) { return ByName<TRekvAttribEnum>(kRekvNames, name); }

QString LoadColumnName(TFieldAttribEnum attrib) {
  if (attrib == FLD_FIN) return QStringLiteral("ID_FIN");
  return attrib >= 0 && attrib < kFieldAttribCount ? QString(FieldMRDescTable[size_t(attrib)].FldName) : QString();
}

// ---------------------------------------------------------------------------
// Values

bool FieldValueIsEmpty(const QVariant& v) {
  if (IsDate(v)) return !DateIsPositive(v);
  return VarIsEmptyOrZero(v);
}

bool FieldValuesEqual(const QVariant& a, const QVariant& b) {
  if (IsBlank(a)) return IsBlank(b) || FieldValueIsEmpty(b);
  if (IsBlank(b)) return FieldValueIsEmpty(a);
  if (IsNumber(a) && IsNumber(b)) {
    if (IsIntegral(a) && IsIntegral(b)) return a.toLongLong() == b.toLongLong();
    return a.toDouble() == b.toDouble();
  }
  if (IsDate(a) && IsDate(b)) return FieldValueToDate(a) == FieldValueToDate(b);
  return FieldValueToText(a) == FieldValueToText(b);
}

namespace {
QVariant Numeric(const QVariant& v) {
  if (IsIntegral(v)) return QVariant(v.toLongLong());
  return QVariant(FieldValueToDouble(v));
}
}  // namespace

QVariant FieldValueAdd(const QVariant& a, const QVariant& b) {
  // Amounts are doubles: the common case of a total, summed for every record.
  if (a.metaType() == QMetaType::fromType<double>() && b.metaType() == QMetaType::fromType<double>())
    return QVariant(*static_cast<const double*>(a.constData()) + *static_cast<const double*>(b.constData()));
  if (IsBlank(b)) return a;
  if (IsBlank(a)) return Numeric(b);
  if (IsIntegral(a) && IsIntegral(b)) return QVariant(a.toLongLong() + b.toLongLong());
  return QVariant(FieldValueToDouble(a) + FieldValueToDouble(b));
}

QVariant FieldValueSub(const QVariant& a, const QVariant& b) {
  if (IsBlank(b)) return a;
  if (IsBlank(a)) {
    const QVariant n = Numeric(b);
    return IsIntegral(n) ? QVariant(-n.toLongLong()) : QVariant(-n.toDouble());
  }
  if (IsIntegral(a) && IsIntegral(b)) return QVariant(a.toLongLong() - b.toLongLong());
  return QVariant(FieldValueToDouble(a) - FieldValueToDouble(b));
}

// The value of a variant holding exactly T; null when it holds something else.
template <typename T>
const T* Held(const QVariant& v) {
  return v.metaType() == QMetaType::fromType<T>() ? static_cast<const T*>(v.constData()) : nullptr;
}

qint64 FieldValueToInt64(const QVariant& v) {
  // The kinds records hold most, first (read for every record and every total).
  if (const double* d = Held<double>(v)) return std::isfinite(*d) ? qRound64(*d) : 0;
  if (const qlonglong* n = Held<qlonglong>(v)) return *n;
  if (const int* n = Held<int>(v)) return *n;
  if (IsBlank(v)) return 0;
  if (IsIntegral(v)) return v.toLongLong();
  if (IsDate(v)) {
    const QDate d = FieldValueToDate(v);
    return d.isValid() ? kDateZero.daysTo(d) : 0;
  }
  if (v.typeId() == QMetaType::QString) {
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (ok) return n;
  }
  const double d = FieldValueToDouble(v);
  return std::isfinite(d) ? qRound64(d) : 0;
}

double FieldValueToDouble(const QVariant& v) {
  if (const double* d = Held<double>(v)) return *d;
  if (IsBlank(v)) return 0;
  if (v.typeId() == QMetaType::QString) return StrToFloatTolerant(v.toString());
  if (IsDate(v)) return double(FieldValueToInt64(v));
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok ? d : 0;
}

QString FieldValueToText(const QVariant& v) {
  if (IsBlank(v)) return QString();
  if (IsDate(v)) {
    const QDate d = FieldValueToDate(v);
    return DateIsPositive(v) ? d.toString(FormatSettings().ShortDateFormat) : QString();
  }
  if (IsIntegral(v)) return QString::number(v.toLongLong());
  if (IsNumber(v)) return QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest);
  return v.toString();
}

QDate FieldValueToDate(const QVariant& v) {
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
  if (v.typeId() == QMetaType::QDate) return v.toDate();
  return QDate();
}

QVariant ReadFieldValue(const QVariant& raw, int kind) {
  if (kind == kKindDouble && raw.typeId() == QMetaType::QString) return QVariant(StrToFloatTolerant(raw.toString()));
  if (kind == kKindInt && raw.typeId() == QMetaType::QString) return QVariant(ParseIntDefault(raw.toString()));
  if (kind == kKindId && raw.typeId() == QMetaType::QString) {
    bool ok = false;
    const qint64 n = raw.toString().trimmed().toLongLong(&ok);
    return QVariant(ok ? n : qint64(0));
  }
  return FieldToVariant(raw, kind);
}

QVariant MakeFieldValue(TFieldAttribEnum attrib, qint64 n) {
  switch (FieldMRDescTable[size_t(attrib)].FldType) {
    case kKindDouble: return QVariant(double(n));
    case kKindInt: return QVariant(int(n));
    default: return QVariant(n);
  }
}

// ---------------------------------------------------------------------------
// Year forms

QString KbkYearForm(const QString& code, int year) {
  if (code.size() < 18) return code;
  return year >= 2016 ? code.mid(3, 17) : code.left(17);
}

QString KosguShownForm(const QString& code, QChar accountClass, int year) {
  if (year >= 2021 && (accountClass == QLatin1Char('2') || accountClass == QLatin1Char('3')))
    return QStringLiteral("00") + code.mid(2, 1);
  return code;
}

QString KosguCatalogForm(const QString& shown, QChar accountClass, int year) {
  if (year < 2021 || shown.isEmpty() || shown == QLatin1String("000")) return shown;
  if (accountClass == QLatin1Char('2')) return QStringLiteral("56") + shown.mid(2, 1);
  if (accountClass == QLatin1Char('3')) return QStringLiteral("73") + shown.mid(2, 1);
  return shown;
}

// ---------------------------------------------------------------------------
// Rows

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

quint64 NewRowId() {
  static std::atomic<quint64> next{0};
  return ++next;
}
