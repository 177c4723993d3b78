#pragma once
// What the export-settings interpreters do with one row: the value of every
// output item (keyword, then function), the row filters that run while rows are
// loaded (with the previous-value accumulators PRE01..PRE12 they feed), the
// output filters that decide which rows are written, the printing of amounts,
// the windows-1251 check of what goes into a file and the assembly of a
// treasury data line.
//
// Nothing here reads the database directly: catalog codes and names come
// through TScriptLookup; TDbScriptLookup asks the data module and
// TCachedScriptLookup keeps every answer for the run. Nothing throws: an
// operation that cannot give a value returns false with a Russian message.

#include "db/FieldRecord.h"
#include "exchange/ScriptModel.h"
#include "report/FieldEntity.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>

class TdmDB;

// ---------------------------------------------------------------------------
// Amounts as the outside files print them

// Every amount is compared and printed at two decimals: a value is rounded to
// its kopecks (15 significant digits first, so that float residue such as
// 0.1 + 0.2 - 0.3 or 1234.504999999 reads as the amount it stands for; then
// half away from zero). A value that rounds to 0 is zero everywhere, and a
// value that is not finite counts as zero. No locale is involved.

// True when the amount rounds to 0 at two decimals (or is not finite).
bool AmountIsZero(double value);
// The amount with `decimals` (0..6) digits after "." ("-1234.50", "1235"); a zero
// result is written without a sign ("0.00", "0").
QString AmountFixed(double value, int decimals);
// Treasury sum item: two decimals; zero "0", or "" when the item's text has "#".
QString TreasurySumText(double value, bool hashItem);
// Accumulators and the results of SUM, SUBTOTAL, PERC, NEISP: two decimals, zero "0".
QString AmountOrZeroText(double value);
// Tax and portal sum item: two decimals, zero "0.00"; with the integer setting
// (`#TYPEVALUE`) the amount rounded half away from zero to a whole number
// (1234.5 -> "1235"), zero "0".
QString TaxSumText(double value, bool typeValue);

// The sum of all values, from 0.
double SumValues(const QList<double>& values);
// With F the first value and R the sum of the others: F + R when F is not zero
// and F + R is not below zero (both at two decimals), else 0; plan minus
// execution, never below zero. 0 for an empty list.
double NeispValues(const QList<double>& values);

// ---------------------------------------------------------------------------
// windows-1251

// Index of the first character of `text` that windows-1251 cannot hold (-1 when
// every one can) and its code point in *codePoint (a pair of surrogates is one
// code point). Byte 0x98 is no character of windows-1251, so U+0098 is refused.
qsizetype FirstNonCp1251(const QString& text, uint* codePoint = nullptr);
// "U+20AD", "U+1F600".
QString CodePointName(uint codePoint);

// Where a value of the data comes from, for messages: the institution, the
// report and the row's line code (either may be empty).
struct TDataPlace {
  QString Org;
  QString Report;
  QString Line;
};
// "учреждение «…», отчет …, строка …" (the parts that are known).
QString DataPlaceText(const TDataPlace& place);

// The text in windows-1251 in *out. False, *out untouched and the message in
// *error, when a character cannot be held: it names the place and the character
// as U+XXXX.
bool EncodeCp1251Checked(const QString& text, const TDataPlace& place, QByteArray* out, QString* error);

// ---------------------------------------------------------------------------
// Catalogs as the evaluation reads them

class TScriptLookup {
 public:
  virtual ~TScriptLookup() = default;
  // Code (CATELCODE) and name (CATELNAME) of element `id` of the catalog; empty
  // when there is no such element (and for an id of 0 or less).
  virtual QString Code(const QString& catalog, qint64 id) = 0;
  virtual QString Name(const QString& catalog, qint64 id) = 0;
  // Column `field` of the element; an invalid QVariant when there is none.
  virtual QVariant Field(const QString& catalog, qint64 id, const QString& field) = 0;
  // The account with its financing source written first ("2" + "10501"...);
  // empty when the account is empty.
  virtual QString AccWithFin(qint64 accId, qint64 finId) = 0;
  // Non-empty once a read has failed: its message. Whatever a failed read
  // returned must not be written; the evaluation stops with this message.
  virtual QString LastError() const = 0;

  // CATELTYPE of the element; -1 when there is no element or no type.
  int CatelType(const QString& catalog, qint64 id);
};

// The data module's answers (src/db). A failed read is told apart from an empty
// answer by the data module's error count.
class TDbScriptLookup : public TScriptLookup {
 public:
  explicit TDbScriptLookup(TdmDB& db) : FDb(db) {}
  QString Code(const QString& catalog, qint64 id) override;
  QString Name(const QString& catalog, qint64 id) override;
  QVariant Field(const QString& catalog, qint64 id, const QString& field) override;
  QString AccWithFin(qint64 accId, qint64 finId) override;
  QString LastError() const override { return FLastError; }

 private:
  template <class F>
  auto Checked(F read) -> decltype(read());
  TdmDB& FDb;
  QString FLastError;
};

// Every answer of another lookup kept for the run, so that 20,000 rows ask the
// database once per element and column, not once per row. A failed read is not
// kept. The inner lookup is not owned and outlives this one.
class TCachedScriptLookup : public TScriptLookup {
 public:
  explicit TCachedScriptLookup(TScriptLookup& inner) : FInner(inner) {}
  QString Code(const QString& catalog, qint64 id) override;
  QString Name(const QString& catalog, qint64 id) override;
  QVariant Field(const QString& catalog, qint64 id, const QString& field) override;
  QString AccWithFin(qint64 accId, qint64 finId) override;
  QString LastError() const override { return FInner.LastError(); }

 private:
  TScriptLookup& FInner;
  QHash<QString, QVariant> FCache;
};

// ---------------------------------------------------------------------------
// Evaluating the items of a line

// The previous-value accumulators PRE01..PRE12 (index 0 is PRE01).
using TPreValues = std::array<double, 12>;

// Everything an item reads besides the row. The interpreter keeps one per run
// and sets the block's fields when a block starts.
struct TItemContext {
  int Year = 0;          // of the reporting period
  int ReportId = 0;      // the block's report
  qint64 FinId = 1;      // the block's `#FINID`
  bool MultiRow = true;  // the block's report is a multi-row one
  // Tax and portal files: "KOSGU" is the plain code, sums print "0.00" (and
  // rounded integers with `#TYPEVALUE`).
  bool Tax = false;
  bool TypeValue = false;
  // The data set of the block has an ID_FIN1 column: account texts take their
  // financing source from FLD_FIN1 rather than FLD_FIN.
  bool HasFin1 = false;
  // The sum columns of the block's data in data-set order: SUMnn is the row's
  // value of SumAttribs[nn - 1].
  QList<TFieldAttribEnum> SumAttribs;
  // The accumulators (global to the run; not owned, may be null: all zero).
  TPreValues* Pre = nullptr;
  // The memory of LAST, shared by all LAST items of the block; cleared at the
  // start of every block.
  QString LastValue;
  // The block's row list (SUBTOTAL reads its detail rows); not owned, may be null.
  const TFieldMRList* List = nullptr;
  TScriptLookup* Lookup = nullptr;  // not owned
  // For messages: the script and the place of the data.
  QString ScriptFile;
  TDataPlace Place;

  // SUBTOTAL's sums per total key, made in one pass over the list for each
  // total, column and value, so that a long list is not walked once per total
  // row. Kept by the evaluation itself: a new load of the list (told by its
  // first row's identity and its size) starts it again.
  struct TSubtotalCache {
    const TFieldMRList* List = nullptr;
    quint64 FirstRowId = 0;
    qsizetype Count = -1;
    QHash<QString, QHash<QString, double>> Sums;
  } Subtotals;
};

// The row's sum nn (1-based) from the context's sum columns; false when the
// data has no nn-th sum column.
bool RowSum(const TFieldMR& row, const TItemContext& ctx, int number, double* value);

// Reads "SUM03", "-PRE01" ("-" negates; a three-letter prefix other than SUM
// names an accumulator). False for anything else.
bool ParseSumOperand(const QString& text, TSumOperand* operand);

// The text of one item over one row: the keyword's value, then the item's
// function. An empty item gives "". False, with the message in *error (naming
// the script and the item's line, or the place of the data), when a value
// cannot be given: a sum or accumulator that does not exist, a width beyond
// 1000, a catalog read that failed.
bool EvalItem(const TOutputItem& item, const TFieldMR& row, TItemContext& ctx, QString* text, QString* error);

// ---------------------------------------------------------------------------
// Treasury data lines

// One evaluated item of a line.
struct TLinePart {
  QString Text;
  QString Item;        // the item as written, for messages
  bool Empty = false;  // an empty item: nothing, not even a separator
  bool Crlf = false;   // the "CRLF" keyword: a line break, no separator after it
};

// Joins the parts of a data line: with format type 0 every part is followed by
// "|" (none after a line break, none for an empty item); other format types
// join them bare. A value holding "|" (format type 0: it would shift every later
// field), a CR or LF of its own or another control character is refused with a
// message naming the place and the item. False and *line untouched then.
bool AssembleTreasuryLine(const QList<TLinePart>& parts, int formatType, const TDataPlace& place, QString* line,
                          QString* error);

// Every item of the layout evaluated over the row and joined as above.
bool EvalTreasuryLine(const QList<TOutputItem>& items, const TFieldMR& row, TItemContext& ctx, int formatType,
                      QString* line, QString* error);

// A requisite written into the treasury envelope ("ИСТ=", "Руководитель="…): a
// CR or LF would add lines of its own, so it is refused with a message naming
// the requisite. True when the value may be written.
bool CheckEnvelopeValue(const QString& key, const QString& value, QString* error);

// ---------------------------------------------------------------------------
// Row filters (`#FILTER`)

// The filter of a block, called for every row while the rows are loaded
// (TFieldMRList's filter function, see AsFilterFunc). Filters that feed the
// accumulators add the accepted row's sums into them. Reads catalogs through
// the lookup; when a read fails the filter rejects every row from then on and
// Error() tells why.
class TRowFilter {
 public:
  // An empty or unknown keyword lets every row pass. The context (its year, sum
  // columns, accumulators and lookup) is not copied: it must outlive the filter;
  // without accumulators nothing is added.
  TRowFilter(const TFilterCall& rule, const TItemContext& ctx);

  bool Accept(const TFieldMR& row);
  // A filter function calling Accept on this object (which must outlive it).
  TFilterFunc AsFilterFunc();
  const QString& Error() const { return FError; }
  // The keyword is one of the filters above (an unknown one accepts every row).
  bool Known() const;

 private:
  QString Arg(int n) const;  // ARGn, "" when not given
  QString DebitAccountCode(const TFieldMR& row);
  int CatelTypeOf(const QString& catalog, const TFieldMR& row, TFieldAttribEnum attrib);
  void Accumulate(const TFieldMR& row, int count);
  bool LookupFailed();

  QString FKeyword;
  QStringList FArgs;
  const TItemContext& FCtx;
  QString FError;
};

// ---------------------------------------------------------------------------
// Output filters (`#OUTPUT_FILTER`) and the skip test of a row

class TOutputFilter {
 public:
  // `option1214` is the setting "ExportFK_0503769_1214_otd".
  TOutputFilter(const TFilterCall& rule, bool option1214);
  // False when the block has no output filter in effect: the empty-row test
  // decides instead.
  bool Active() const { return FMode != Mode::None; }
  // The row is written (the filter keeps it). True when not active.
  bool Keep(const TFieldMR& row, const TItemContext& ctx) const;

 private:
  enum class Mode { None, Bacc, Sum14, Sum11 };
  Mode FMode = Mode::None;
};

// Whether a row is left out: with an active output filter when the filter
// rejects it, otherwise when the block has sum columns and all of the row's
// sums are zero; never when `#EMPTY` is not 0.
bool RowSkipped(const TFieldMR& row, const TItemContext& ctx, const TOutputFilter& filter, int emptyMode);
// All of the row's sums (the context's sum columns) are zero.
bool RowSumsZero(const TFieldMR& row, const TItemContext& ctx);
