#pragma once
// The stored record of a report: the attributes of a multi-row record with the
// column each is stored in, the requisites of a report header, the record
// itself, and how its values are compared, converted and added. The storage
// and the field model share this vocabulary; nothing here reaches a database.

#include "db/FieldAttribTable.h"
#include "db/fb/Fb.h"

#include <QDate>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>

// ---------------------------------------------------------------------------
// Enumerations and descriptor tables

// Value type of a single-value field: text, 32-bit integer, double.
enum class TValTypeEnum : int { STR = 0, INT = 1, FLT = 2 };

// How consolidation aggregates an attribute.
enum TTotalOpEnum : int { TOT_NOP, TOT_SUM, TOT_MIN };

// How a cell shows an attribute and reads it back, and how a code becomes an
// element id (see FieldAttribTable.h).
enum TShowKind : quint8 {
  SHOW_VALUE, SHOW_SCH, SHOW_ACCOUNT, SHOW_KBK, SHOW_NAME, SHOW_DOCUMENT, SHOW_CODE,
  SHOW_CODE_NAME, SHOW_SUBSIDY, SHOW_SERVICE, SHOW_REASON, SHOW_DATE, SHOW_YEAR
};
enum TLookupKind : quint8 { LOOKUP_NONE, LOOKUP_CODE, LOOKUP_CODE_YEAR, LOOKUP_REASON, LOOKUP_ACCOUNT };

#define RDX_ENUM_MEMBER(name, ...) name,
// The attributes of a multi-row record, in table order (FLD_STANDARD = 0 ...
// CACHE_NUMTOTAL = 59).
enum TFieldAttribEnum : int { RDX_FIELD_ATTRIBS(RDX_ENUM_MEMBER) };
// The requisites of a report header (REKV_NONE = 0 ... REKV_DATEC = 22).
enum TRekvAttribEnum : int { RDX_REKV_ATTRIBS(RDX_ENUM_MEMBER) };
#undef RDX_ENUM_MEMBER

inline constexpr int kFieldAttribCount = CACHE_NUMTOTAL + 1;
inline constexpr int kRekvAttribCount = REKV_DATEC + 1;
static_assert(kFieldAttribCount == 60 && kRekvAttribCount == 23);

// Ranges of the record with a role: the data columns (emptiness tests and
// clearing act on them) and the fourteen amounts.
inline constexpr int kFirstDataAttrib = FLD_SCH;     // 4
inline constexpr int kLastDataAttrib = FLD_SUM14;    // 53
inline constexpr int kFirstSumAttrib = FLD_SUM1;     // 40
inline constexpr int kLastSumAttrib = FLD_SUM14;     // 53

// Value-kind codes of the descriptors.
inline constexpr quint16 kKindNone = 0, kKindInt = 3, kKindDouble = 5, kKindDate = 7, kKindId = 20,
                         kKindText = 256;

struct TFieldMRDesc {
  QLatin1String FldName;  // column of the multi-row data tables; empty when not stored
  quint16 FldType;        // value kind (kKind*)
  TTotalOpEnum TotalOp;
  QLatin1String Sprav;    // catalog whose element id the attribute holds; empty when none
  int MaxLength;          // maximum text length, 0 for non-text
  TShowKind Show = SHOW_VALUE;
  TLookupKind Lookup = LOOKUP_NONE;
};

extern const std::array<TFieldMRDesc, kFieldAttribCount> FieldMRDescTable;
extern const std::array<TFieldMRDesc, kRekvAttribCount> RekvDescTable;

// Member names ("FLD_KBK", "REKV_INN"); empty for a value outside the enumeration.
QString AttribName(TFieldAttribEnum attrib);
QString RekvName(TRekvAttribEnum rekv);
// Conversion by member name, without regard to case (no trimming). Nothing when
// the name is not a member.
std::optional<TFieldAttribEnum> AttribByName(const QString& name);
std::optional<TRekvAttribEnum> RekvByName(const QString& name);
// The column a data set carries the attribute in: the descriptor's column, and
// ID_FIN for FLD_FIN. Empty when the attribute is never read.
QString LoadColumnName(TFieldAttribEnum attrib);

// ---------------------------------------------------------------------------
// Records

// One multi-row record: a value per attribute. A value is empty (invalid
// QVariant), an int (kind 3), a qlonglong (kind 20), a double (kind 5), a
// QDateTime (kind 7; a null QDateTime is date 0) or a QString (kind 256).
// CACHE_SORTKEY holds a QString, CACHE_TOTALKEY a QStringList (one key per total
// of the group), CACHE_NUMTOTAL an int (0 or empty: a detail row; n > 0: a total
// row of total n of the group).
//
// RowId is the record's identity while a report is open (a record list gives
// every record it takes a new one; 0: none). It is never stored and never
// compared: two records are equal when their values are.
struct TFieldMR {
  std::array<QVariant, kFieldAttribCount> Values;
  quint64 RowId = 0;
  QVariant& operator[](int attrib) { return Values[size_t(attrib)]; }
  const QVariant& operator[](int attrib) const { return Values[size_t(attrib)]; }
  bool operator==(const TFieldMR& other) const { return Values == other.Values; }
};
// A record identity that no record of this run had before.
quint64 NewRowId();
Q_DECLARE_TYPEINFO(TFieldMR, Q_RELOCATABLE_TYPE);
using PFieldMR = TFieldMR*;

using TFieldAttribEnumArray = QList<TFieldAttribEnum>;

using TRekvArray = std::array<QVariant, kRekvAttribCount>;

// ---------------------------------------------------------------------------
// Values of a record

// True for empty, null, empty text, numeric zero and date 0.
bool FieldValueIsEmpty(const QVariant& v);
// Numbers compare by value whatever their kind, dates by date, anything else as
// text; empty equals empty, numeric zero, date 0 and empty text.
bool FieldValuesEqual(const QVariant& a, const QVariant& b);
// Addition and subtraction in which an empty value counts as nothing: empty +
// empty stays empty. Integers stay 64-bit integers, anything with a double (or
// text, read by StrToFloatTolerant) gives a double.
QVariant FieldValueAdd(const QVariant& a, const QVariant& b);
QVariant FieldValueSub(const QVariant& a, const QVariant& b);
// Conversions: numbers rounded to the nearest integer, text parsed (0 when not a
// number), a date as days since 30.12.1899; empty gives 0.
qint64 FieldValueToInt64(const QVariant& v);
double FieldValueToDouble(const QVariant& v);
// Text: numbers in decimal with "." (doubles as few digits as exact), dates
// dd.MM.yyyy, empty and date 0 as empty text.
QString FieldValueToText(const QVariant& v);
// The date of a date value; an invalid QDate for date 0 and non-dates.
QDate FieldValueToDate(const QVariant& v);
// The value of a data-set column converted to an attribute's kind: 3 int, 5 double
// (text through StrToFloatTolerant), 20 qlonglong, 256 text, 7 date (a text
// dd.mm.yy gets "20" before the year; unparsable text gives date 0); null gives
// 0, empty text or date 0. Other kinds keep the value.
QVariant ReadFieldValue(const QVariant& raw, int kind);
// A whole number stored as the attribute's kind prescribes (double for kind 5,
// int for 3, qlonglong otherwise).
QVariant MakeFieldValue(TFieldAttribEnum attrib, qint64 n);

// ---------------------------------------------------------------------------
// Codes whose written form changed with the year

// A KBK as account cells show it: from 2016 without its first three characters
// (17 characters), before that its first 17; a code shorter than 18 characters
// is shown as it is.
QString KbkYearForm(const QString& code, int year);
// A KOSGU code as the KOSGU cell of an account shows it: from 2021 an asset
// (account class "2") or liability (class "3") account shows "00" and the third
// character of the code. `accountClass` is the class digit of the account.
QString KosguShownForm(const QString& code, QChar accountClass, int year);
// The inverse: the catalog code of a KOSGU written in that form ("56" or "73"
// and the third character); "000", an empty text and other years as written.
QString KosguCatalogForm(const QString& shown, QChar accountClass, int year);

// ---------------------------------------------------------------------------
// Rows of a query, handed to the field model without the database layer.

struct TDataRows {
  QStringList Columns;       // column names as the query returns them
  QList<QVariantList> Rows;  // one value per column, in the order of Columns
  // The declared type of each column when the rows come from a query of the
  // data module; empty for rows made otherwise.
  QVector<fb::TFieldType> Types;

  // Index of a column, compared without regard to case; -1 when absent.
  int ColumnIndex(const QString& name) const;
  // The value of row `row` in column `column`; an invalid QVariant when the row
  // or the column does not exist (or the row is shorter than Columns).
  QVariant Value(int row, int column) const;
  // Appends a row given as column name -> value; columns not seen before are
  // added (earlier rows have no value there). Convenient for tests and imports.
  void Append(const QVariantMap& row);
};
