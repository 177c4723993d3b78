#pragma once
// Showing and reading the values of a report, one rule per attribute: the text a
// cell shows for a record attribute or a single value (Format), the value a text
// typed into a cell stands for, or why it is refused (Parse), the tolerant
// reading of a text the program wrote itself (Read), and the catalog lookup of a
// code from a file or another period (LookupId). The rule of an attribute is
// chosen by the show and lookup kinds of its row in FieldAttribTable.h.
//
// Catalog codes, names and ids come from the data module in the context. Nothing
// here touches a grid: callers put the texts where they belong.

#include "db/FieldRecord.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class TdmDB;
class TReportModel;
struct TField;

// What the rules depend on besides the value.
struct TCodecContext {
  TdmDB* Db = nullptr;        // catalogs; null: catalog attributes show and read nothing
  bool Grouped = false;       // amounts with digit groups (the thousands separator setting)
  int Year = 0;               // year of the reporting period
  bool AccWoFin = false;      // account cells without the financing-type prefix
  QString SubCode;            // report sub-code (where names go beside a subsidy code)
  bool PositiveIntegers = false;  // integer cells of a multi-row report take no negative number
};
// The context of a model: its float format, year and header options, with the
// program's data module.
TCodecContext CodecContext(const TReportModel& model);

// --- single values -------------------------------------------------------------

// A value as a cell of that value type shows it: an integer in decimal, an amount
// with two decimals (grouped as the context says), a text as it is; empty for an
// invalid or null value.
QString FormatValue(const QVariant& v, TValTypeEnum type, const TCodecContext& ctx);
// The value a field holds (ValueStr, ValueInt or ValueFlt by its type), shown.
QString FormatField(const TField& field, const TCodecContext& ctx);
// An amount rounded as it is shown: to two decimals, the nearest double of the
// shown text (never minus zero, 0 for a value that is not finite).
double RoundAsShown(double v);
// Sets the field's value member (by its type) to `v`, rounded as shown for an
// amount; a number beyond 32 bits is 0 in an integer field.
void SetFieldValue(TField& field, const QVariant& v);

// --- record attributes ---------------------------------------------------------

// The texts of one cell: its own and those it writes beside it (column offset,
// text), such as an element's name next to its code.
struct TCellTexts {
  QString Text;
  QList<QPair<int, QString>> Beside;
};
// A record attribute as its cell shows it; `type` is the cell's value type
// (used by SHOW_VALUE attributes).
TCellTexts Format(const TFieldMR& record, TFieldAttribEnum attrib, TValTypeEnum type, const TCodecContext& ctx);

// Reads a text the program showed (or a person chose) into the record, tolerantly:
// an unknown code is "none", a number that cannot be read 0. Only the attributes
// the cell stands for change (an account cell sets account, KBK, financing type
// and for FLD_SCH the KOSGU read from `kosguText`, the text of the cell three
// columns to the right). Sets FLD_CODESTR to codeStr.
void Read(const QString& text, TFieldAttribEnum attrib, TValTypeEnum type, const TCodecContext& ctx,
          const QString& kosguText, int codeStr, TFieldMR& record);

// Checks a text typed into a cell of that attribute and value type: a number cell
// takes only a number written as people write amounts (ParseTypedNumber: at most
// two decimals and 15 significant digits, so below the amount limit), an integer
// cell a whole number (no negative one when ctx.PositiveIntegers), a date cell
// only a date, a year cell a year, a text cell no more than its length (the
// attribute's in a group, a stored value's outside). Catalog cells of a group
// take their text as it is (Parse checks the code). True with the text the cell
// then shows in *shown (and a typed number in *number, 0 for an empty cell);
// false with the Russian reason in *error.
bool CheckTyped(const QString& text, TFieldAttribEnum attrib, TValTypeEnum type, bool inGroup,
                const TCodecContext& ctx, QString* shown, QString* error, double* number = nullptr);

// A typed text into the record of a group cell: CheckTyped, then Read; a code
// that names no catalog element is refused ("«code»: такого кода нет в
// справочнике"), never read as "none". On success the record holds the new
// values and *shown the cell's text; on failure the record is unchanged and
// *error says why.
bool Parse(const QString& text, TFieldAttribEnum attrib, TValTypeEnum type, const TCodecContext& ctx,
           const QString& kosguText, int codeStr, TFieldMR& record, QString* shown, QString* error);

// A typed text into a single-value field (the field's value member by its type).
// False, with the reason and the field unchanged, when the text is refused.
bool ParseField(const QString& text, TField& field, const TCodecContext& ctx, QString* shown, QString* error);

// The value of a single-value field into its attribute of a static record, as
// the field's cell shows it: an amount rounded as shown, an integer, or the
// text read as Read reads it (a code becomes its element). Sets FLD_CODESTR.
void FieldToRecord(const TField& field, const TCodecContext& ctx, TFieldMR& record);

// True when the attribute's element is chosen in its own dialog rather than
// typed as a code (subsidies, services, reasons, documents).
bool ChosenInDialog(TFieldAttribEnum attrib);

// --- catalog lookup --------------------------------------------------------------

// The element id of `code` for the attribute as its lookup kind finds it (the
// year and, for reasons, the report matter to some); -1 when none. Codes of
// LOOKUP_NONE attributes find nothing.
qint64 LookupId(TdmDB& db, TFieldAttribEnum attrib, const QString& code, int year, qint64 reportId);
// True when the attribute's elements depend on the year (looked up again when
// values are copied from another period).
bool LookupByYear(TFieldAttribEnum attrib);
