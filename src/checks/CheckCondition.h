#pragma once
// The condition of a "$count" operand: which records of a multi-row report a
// check counts. Check rows arrive with updates, so their text is never run as
// it stands: it is read by a parser of its own and rewritten as an SQL
// condition whose every literal is a bound parameter. What the parser does not
// know is refused with the reason, before anything reaches the database.
//
// The language (keywords and names in any letter case):
//
//   operands     numbers (digits with at most one "."; 15 significant digits at
//                most), texts in single quotes ('' inside is a quote),
//                FLD_xxx         an attribute the report stores (its SELECTCOLS)
//                FLD_xxx.CATELCODE, FLD_xxx.CATELNAME
//                                the code or name of the catalog element a
//                                catalog attribute refers to (the element is
//                                joined under the member name)
//                D.column        a column of the records (SUM1, CODE_STR, ID_KBK, ...)
//   arithmetic   + - * / and unary minus, parentheses
//   predicates   = <> != < > <= >=, [NOT] BETWEEN a AND b, [NOT] LIKE,
//                [NOT] CONTAINING, [NOT] STARTING [WITH], [NOT] IN (literals),
//                IS [NOT] NULL
//   logic        AND, OR, NOT, parentheses
//
// Anything else is refused: other literal forms (q'{...}', N'...', x'...'),
// comments, ";", parameters, quoted names, functions, sub-selects, generators,
// system names (with "$") and every other name.
//
// QtCore only; the SQL goes to TdmDB::FormDataMR_GetCountByCond.

#include "db/FieldRecord.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// A condition as the data module runs it.
struct TCheckCondition {
  QString Text;  // as written in the check
  // SQL over the records (alias D) and the joined catalog elements; literals
  // are the parameters :C1, :C2, ... cast to BIGINT, DOUBLE PRECISION or VARCHAR.
  QString Sql;
  QList<QPair<QString, QVariant>> Params;  // the literals by parameter name
  TFieldAttribEnumArray Joins;             // catalog attributes whose element the condition reads
};

// Reads `text`. With `columns` the attribute names must be among them (the
// report's SELECTCOLS); without, any attribute stored in a column is taken
// (the check of the text alone, before the report is known). Empty, and *out
// filled, when the condition may run; otherwise the reason (Russian, starting
// in lower case) and *out is unspecified.
QString ParseCheckCondition(const QString& text, const TFieldAttribEnumArray* columns, TCheckCondition* out);

// The most significant digits a number written in a check may have: amounts
// are kept to 15 significant digits.
inline constexpr int kMaxCheckNumberDigits = 15;
// The significant digits of a number written as digits with at most one
// decimal separator ("." or ","): leading zeros and the trailing zeros of the
// fraction do not count.
int SignificantDigits(const QString& number);
