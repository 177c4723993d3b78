#pragma once
// The expression language of the control ratios, and its evaluator.
//
// An expression is a chain of operands joined by "+", "-", "*", "/" and "!",
// evaluated strictly from left to right (no precedence: "a+b*c" is (a+b)*c).
// "!" negates the result so far; the operand after it is read but not used.
// An expression that starts with an operator has an empty first operand (0).
//
// The kind of an operand is decided by its own beginning (letter case of the
// markers does not matter):
//
//   $sch ACCOUNT[_N]      column N (1..14, default 1) summed over the records whose
//                         account matches ACCOUNT (a prefix or a LIKE mask); for
//                         "21001%" the records of "2101%" are added
//   #sch ACCOUNT          column 1 minus column 2 of those records
//   $str CODE[_N]         column N summed over the records of line CODE
//   #str CODE[_N]         the same, as an absolute value
//   $kosgu CODE[_COLS]    the listed columns summed over the records of a KOSGU
//   $kvr CODE[_COLS]      ... of an expense type
//   $grp NUMBER[_COLS]    ... of a group of rows; COLS is one hexadecimal digit per
//                         column, "1".."9" and "A".."E" for 1..14 (default "1")
//   $meta CODE            a single-value field summed over the institution and
//                         its subordinates (not tied to one stored report)
//   $count^CONDITION^     the number of records meeting CONDITION; the operand ends
//                         at its own closing "^"
//   digits [. or , digits] a number (15 significant digits at most)
//   anything else         the code of a single-value field (upper-cased): a
//                         letter or "_", then letters, digits, "_" and "."
//
// Every operand but numbers and $meta reads the stored report of the side's
// report, financing type and period kind; it is looked up once per expression,
// by the first operand that needs it. Without a stored report those operands
// are 0 (the check engine decides what a side without its report means).
//
// A $count condition is read by the condition parser (CheckCondition.h): its
// text alone when the expression is split, and against the attributes of the
// report (SELECTCOLS) before it is counted. What the parser refuses never
// reaches the database.
//
// Errors do not throw: the evaluation reports them in TCheckEvaluation::Error
// and its value is 0. They are an unknown "$" or "#" marker, a bad column, a
// line code or group number that is not a number, a number written otherwise
// (1e3) or longer than 15 significant digits, a field code with a sign no code
// has (a parenthesis, a blank), a code that is no field of the report, an
// unclosed or refused condition, a division by zero and a read the database
// failed. A field of the report without a stored value is 0, not an error.
//
// QtCore only; the stored data comes in through TCheckData, so the evaluator runs
// without a database in tests.

#include "checks/CheckCondition.h"

#include <QDateTime>
#include <QList>
#include <QString>

enum class TCheckOperandKind {
  Empty,        // nothing between two operators: 0
  Number,       // a number written in the expression
  Field,        // a single-value field
  AccountSum,   // $sch
  AccountDiff,  // #sch
  LineSum,      // $str
  LineSumAbs,   // #str
  Kosgu,        // $kosgu
  Kvr,          // $kvr
  Group,        // $grp
  Meta,         // $meta
  Count,        // $count
};

// The marker of a kind as written in expressions ("$sch", ...); "" for Empty,
// Number and Field.
QString CheckOperandMarker(TCheckOperandKind kind);

// One operand of an expression as the evaluator read it: what it refers to in
// the stored report, so that a window can show the cells a side is made of.
struct TCheckCell {
  TCheckOperandKind Kind = TCheckOperandKind::Empty;
  QChar Operator;       // the operator before it ("+", "-", "*", "/", "!"); null for the first
  QString Text;         // the operand as written
  QString Code;         // account mask, line code, KOSGU, KVR, group number, field or
                        // meta code (upper case), or the $count condition
  QList<int> Columns;   // the amount columns summed (1..14); empty for fields, meta, count, numbers
  double Value = 0;     // its value (for "#sch", column 1 minus column 2)
};

// The stored data an expression reads, for one institution and checked period.
// Each read returns 0 when it fails and leaves the reason for ReadError().
class TCheckData {
 public:
  virtual ~TCheckData() = default;
  // The stored report of `reportId` and financing type `finId` in the period
  // that `periodType` selects (0 the checked period, 1 the earliest of the same
  // year before it, 2 the latest of the previous year); -1 when none. *period
  // gets the period that side stands for.
  virtual qint64 Header(qint64 reportId, qint64 finId, int periodType, QDateTime* period) = 0;
  // Amount column `column` summed over the records of stored report `headId`
  // that match `code` by the operand kind (AccountSum, LineSum, Kosgu, Kvr, Group).
  virtual double Sum(TCheckOperandKind kind, qint64 headId, const QString& code, int column) = 0;
  // The number stored for a single-value field (0 for none or text).
  virtual double FieldValue(qint64 headId, qint64 reportId, const QString& code) = 0;
  // A single-value field summed over the institution and its subordinates for
  // the checked period and financing type `finId`.
  virtual double MetaTotal(qint64 reportId, qint64 finId, const QString& code) = 0;
  // Whether the institution or a subordinate that $meta counts stores report
  // `reportId` of financing type `finId` (0: any) for the checked period: a
  // check read by $meta has its report there even when the institution has
  // none of its own.
  virtual bool MetaStored(qint64 reportId, qint64 finId) {
    (void)reportId;
    (void)finId;
    return false;
  }
  // Whether `code` (upper case) is a single-value field of report `reportId`
  // in the checked period. When it is not, *detail may say more (a template
  // that could not be read).
  virtual bool HasField(qint64 reportId, const QString& code, QString* detail) = 0;
  // The attributes report `reportId` stores (its SELECTCOLS); false, with the
  // reason for TakeReadError(), when they cannot be read.
  virtual bool ReportColumns(qint64 reportId, TFieldAttribEnumArray* columns) = 0;
  // Records of stored report `headId` meeting a condition the parser accepted.
  virtual int CountByCondition(qint64 headId, const TCheckCondition& condition) = 0;
  // Why the last read failed; empty when it succeeded. Taking it clears it.
  virtual QString TakeReadError() = 0;
};

// One evaluated expression.
struct TCheckEvaluation {
  double Value = 0;
  QString Error;          // why the expression has no value; empty when it has one
  bool HeaderLooked = false;  // an operand needed the stored report
  qint64 HeadId = -1;     // the stored report read; -1 when none was found or needed
  QDateTime Period;       // the period of that report (valid when HeaderLooked)
  QList<TCheckCell> Cells;  // every operand, in order (up to the failing one)
  bool Ok() const { return Error.isEmpty(); }
};

// Evaluates `expr` for one side of a check: the stored report `reportId` of
// financing type `finId` in the period `periodType` selects.
TCheckEvaluation EvalCheckExpression(const QString& expr, qint64 reportId, qint64 finId, int periodType, TCheckData& data);

// The operands of `expr` as the evaluator reads them (kind, operator, code and
// columns; no values and no reads), so that a window can find the cells a side
// is made of. Empty when the expression can be read, else the reason; *cells
// then holds the operands before the one that could not be read.
QString SplitCheckExpression(const QString& expr, QList<TCheckCell>* cells);

// Why the text of a $count condition is refused whatever the report
// (ParseCheckCondition without the report's attributes); empty when it reads.
QString CheckCountCondition(const QString& condition);

// The comparison of two sides: both rounded to kopecks (half to even on the
// value times 100), then compared by `cond` ("=", "<>", ">", ">=", "<", "<=";
// any other text counts as violated). 0 satisfied, 1 error, 2 warning (a
// violation of a check marked as a warning).
int HasErrorsByCondition(double left, const QString& cond, double right, bool warning);
// A value rounded as the comparison rounds it.
double RoundToKopecks(double value);
