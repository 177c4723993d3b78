#pragma once
// The in-memory field model of an open report.
//
// A single-value report keeps its cells as TField records in a TFieldList. A
// multi-row report keeps every repeated row as a TFieldMR record (60 attribute
// values) in a TFieldMRList; the groups of repeated rows, their sort orders and
// totals live in a TRepHeader. The template reader fills the lists and the
// header; the editing and consolidation engines render, edit and store them.
//
// Nothing here throws. Lookups return a TField whose Col is -1 (or an index of
// -1) when nothing matches; operations on a group number that does not exist do
// nothing and return their "none" value.

#include "db/FieldRecord.h"
#include "report/FieldCatalogs.h"

#include <QDate>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>

struct TDynamicsField {
  int Parent = -1;      // always -1 in fields read from a template
  int GroupIndex = -1;  // 1-based group of the field; -1 or 0 outside groups
  int IndexStart = -1;  // always -1 in fields read from a template
  int IndexEnd = -1;    // the field's column when it belongs to a group, else -1
  int Code_Str = 0;     // numeric line code of the form line; 0 when none
  bool operator==(const TDynamicsField&) const = default;
};

// One template cell.
struct TField {
  int Index = 0;     // field number from the cell marker
  QString Code;      // the whole marker item (name, "=" and formula or requisite)
  QString Name;      // the item before "="
  int Col = -1;      // 0-based grid column; -1 marks "no field" in lookup results
  int Row = -1;      // 0-based grid row
  QString ValueStr;
  int ValueInt = 0;
  double ValueFlt = 0;
  TValTypeEnum ValType = TValTypeEnum::STR;
  TFieldAttribEnum Attrib = FLD_STANDARD;
  TDynamicsField Dynamics;
  bool Calculated = false;
  bool operator==(const TField&) const = default;
};
using TFieldVector = QList<TField>;


// A column function of a sort or total column: a substring of the column's key
// text, or the asset/liability class of an account code.
enum TColFuncKind : int { COLFUNC_NONE = 0, COLFUNC_SUBSTR = 1, COLFUNC_ACTPAS = 2 };
struct TColFunc {
  int Kind = COLFUNC_NONE;
  int From = 0;    // 1-based start of the substring
  int Length = 0;  // characters of the substring
  bool operator==(const TColFunc&) const = default;
};
// Parallel to a column list; a missing element means "no function".
using TColFuncList = QList<TColFunc>;


// ---------------------------------------------------------------------------
// Keys and conditions

bool AttribInArray(TFieldAttribEnum attrib, const TFieldAttribEnumArray& array);

// Splits a comma-separated list of member names (items trimmed and upper-cased,
// empty items skipped). Returns false, and the Russian message in *error when
// given, on the first name that is not an attribute; *out is then unchanged.
bool ParseAttribList(const QString& text, TFieldAttribEnumArray* out, QString* error = nullptr);

// The key text of a record over `cols`, one fixed-width part per column:
// FLD_KRDOCDATE "YYYYMMDD" (8 spaces for date 0), FLD_YEAR "YYYY" (4 spaces), a
// catalog attribute its element code cut/padded right to 21, a text that is not
// a whole number cut/padded right to 21, anything else the whole number cut/padded
// left to 21; then the column's function, if any (substring; or "1" for an asset
// account, second character below "3", and "2" otherwise). Codes come from the
// installed catalogs.
QString BuildKey(const TFieldMR& fieldMR, const TFieldAttribEnumArray& cols, const TColFuncList& colsFunc);

// "NAME=VALUE" or "!NAME=VALUE" over one record (NAME an attribute member name).
// False without "=" or with an unknown NAME, whatever the "!".
bool EvalIfCondition(const QString& ifStr, const TFieldMR& fieldMR);

// ---------------------------------------------------------------------------
// Groups and the report header

class TFieldMRList;

// A padding procedure: adds required rows to group nGrp (0-based) of the list.
using PadGroupFunc = void (*)(TFieldMRList& list, int nGrp, qint64 finId);

// One total rule of a group.
struct TTotal {
  TFieldAttribEnumArray Cols;  // the columns whose key defines the total's breaks
  TColFuncList ColsFunc;
  int BodyR1 = 0;  // 1-based grid rows of the template rows showing the total
  int BodyR2 = 0;
  bool Hide = false;        // computed, but takes no rows in the grid
  QString KeyValue;         // key of the detail rows being accumulated (CalcTotals)
  TFieldVector AutoFieldList;
  TFieldMR CalcValue;       // the accumulated total row (CalcTotals)
  TFieldAttribEnumArray Data_Cols;  // kept for the template format; no behaviour
  TColFuncList Data_ColsFunc;       // kept for the template format; no behaviour
  int Algorithm = 0;  // non-zero: rows whose account code contains "0104" are subtracted
  bool KeyStarted = false;  // CalcTotals: KeyValue holds the key of a started total

  // Grid rows a total row of this rule takes: 0 when hidden.
  int RowsShown() const;
};

// One group of repeated rows.
struct TGrp {
  int BodyR1 = 0;  // 1-based grid rows of the template rows of one record
  int BodyR2 = 0;
  TFieldAttribEnumArray SortCols;
  TColFuncList SortColsFunc;
  bool TotalsOnTop = false;
  bool RowsUnique = false;
  QStringList RowValidCols;
  QList<TTotal> Totals;
  TFieldVector UserFieldList;
  TFieldVector AutoFieldList;
  int R1 = 0;  // 1-based first and last grid rows occupied by the group
  int R2 = 0;
  PadGroupFunc RowPadFunc = nullptr;
  int RowPadNum = 0;  // minimum number of rows
  int Mode = 0;       // bit 0: no deleting rows; bit 1: no adding rows
  int Count = 0;      // records of the group in the list

  // Grid rows one detail record takes (at least 0).
  int BodyRows() const;
};

class TRepHeader {
 public:
  TRepHeader() = default;
  TRepHeader(const TRepHeader&) = delete;
  TRepHeader& operator=(const TRepHeader&) = delete;

  const QString& ReportSubCode() const { return FReportSubCode; }
  void SetReportSubCode(const QString& v) { FReportSubCode = v; }
  // FLD_NUMGROUP of the static records (fixed cells outside any group).
  int StaticGrp() const { return FStaticGrp; }
  void SetStaticGrp(int v) { FStaticGrp = v; }
  int Filter() const { return FFilter; }
  void SetFilter(int v) { FFilter = v; }
  int AccWoFin() const { return FAccWoFin; }
  void SetAccWoFin(int v) { FAccWoFin = v; }
  bool NumbersPositive() const { return FNumbersPositive; }
  void SetNumbersPositive(bool v) { FNumbersPositive = v; }
  // The groups, in group-number order (index = number - 1). Owned by the header.
  QList<TGrp>& GrpList() { return FGrpList; }
  const QList<TGrp>& GrpList() const { return FGrpList; }

  // The group at a 0-based index; null when there is none.
  TGrp* Grp(int nGrp);
  const TGrp* Grp(int nGrp) const;
  // 0-based index of the first group with R1 - 1 <= row <= R2 - 1; -1 when none.
  int GetGrpByRow(int row) const;
  // Index of the first group (in list order) whose R1 - 1 is greater than row; -1 when none.
  int GetGrpNearByRow(int row) const;
  // Empties the group's field lists and its totals (with their field lists).
  void GrpFree(int nGrp);
  // The group's first user field, or the one in that column; Col = -1 when none.
  TField GetUserFieldByGrpFirst(int nGrp) const;
  TField GetUserFieldByGrpCol(int nGrp, int col) const;
  // Before the next template is read: frees every group and clears the list,
  // ReportSubCode empty, StaticGrp -1, Filter, AccWoFin 0, NumbersPositive false.
  void Reset();

 private:
  QString FReportSubCode;
  int FStaticGrp = -1;
  int FFilter = 0;
  QList<TGrp> FGrpList;
  int FAccWoFin = 0;
  bool FNumbersPositive = false;
};

// ---------------------------------------------------------------------------
// Single-value fields

class TFieldList {
 public:
  TFieldList() = default;
  TFieldList(const TFieldList&) = delete;
  TFieldList& operator=(const TFieldList&) = delete;

  TFieldVector& UserFieldList() { return FUserFieldList; }    // input cells
  TFieldVector& AutoFieldList() { return FAutoFieldList; }    // computed cells
  TFieldVector& ConstFieldList() { return FConstFieldList; }  // constant cells
  const TFieldVector& UserFieldList() const { return FUserFieldList; }
  const TFieldVector& AutoFieldList() const { return FAutoFieldList; }
  const TFieldVector& ConstFieldList() const { return FConstFieldList; }

  // Index in the user list of the first field whose Code equals `code`; -1 when none.
  int GetUserFieldIndexByCode(const QString& code) const;
  // Index in the auto list of the first field whose code before "=" equals `code`; -1.
  int GetAutoFieldIndexByCode(const QString& code) const;
  // Cell of the user field with that code, else of the auto field with that code
  // part. False, with row and col -1, when none.
  bool GetCellCoordByCode(const QString& code, int& row, int& col) const;
  TField GetUserFieldByCellCoord(int col, int row) const;
  TField GetAutoFieldByCellCoord(int col, int row) const;
  // The next input cell in reading order: the first user field after (row, col).
  // The user list is kept sorted by row, column and index.
  TField GetUserFieldNearByCellCoord(int col, int row) const;
  // First field with that Name, in that row unless row is -1.
  TField GetUserFieldByNameAndRow(const QString& name, int row) const;
  TField GetAutoFieldByNameAndRow(const QString& name, int row) const;

  // Stored values: columns METACODE, VALUESTR, VALUEINT, VALUEFLT, VALTYPE. The
  // user field whose Code equals METACODE takes the values and the type (a
  // VALTYPE outside 0..2 keeps the field's own). Unknown codes are ignored;
  // automatic and constant fields are never loaded. Returns the rows taken.
  int LoadValues(const TDataRows& rows);

  // Every field of the list in that cell takes the text converted by its type
  // (integer parse default 0; StrToFloatTolerant). Returns the fields changed.
  int UpdateUserFieldValue(int col, int row, const QString& valueStr);
  int UpdateAutoFieldValue(int col, int row, const QString& valueStr);

  // Ascending Index (stable).
  static void SortByIndex(TFieldVector& list);
  // Ascending row, then column, then index (stable). Compared as a tuple, so no
  // row, column or index is too large.
  static void SortByRowColIndex(TFieldVector& list);
  // Appends the field unless an identical one is in the list; true when added.
  static bool AddField(TFieldVector& list, const TField& field);
  // Clears the values of every field of the list in that row.
  static void ClearFields(TFieldVector& list, int row);
  // In all three lists, every field with Row >= fromRow moves by `modifier` rows.
  void ReIndexFields(int fromRow, int modifier);

 private:
  TFieldVector FUserFieldList;
  TFieldVector FAutoFieldList;
  TFieldVector FConstFieldList;
};

// ---------------------------------------------------------------------------
// Multi-row records

// False hides a record from rendering, row geometry and row counts.
using TFilterFunc = std::function<bool(const TFieldMR&)>;

class TFieldMRList {
 public:
  TFieldMRList() = default;
  TFieldMRList(const TFieldMRList&) = delete;
  TFieldMRList& operator=(const TFieldMRList&) = delete;

  QList<TFieldMR>& FieldMRList() { return FFieldMRList; }
  const QList<TFieldMR>& FieldMRList() const { return FFieldMRList; }
  const TFilterFunc& FilterFunc() const { return FFilterFunc; }
  void SetFilterFunc(TFilterFunc f) { FFilterFunc = std::move(f); }
  // The header whose groups the records belong to; not owned.
  TRepHeader* RepHeaderLink() const { return FRepHeaderLink; }
  void SetRepHeaderLink(TRepHeader* header) { FRepHeaderLink = header; }
  // Year of the reporting period: the padding procedures look accounts up for it.
  int Year() const { return FYear; }
  void SetYear(int year) { FYear = year; }

  // Rows a load left out (group numbers that name no group) and the reason of
  // the last one; reset by every load. Also notes required accounts a padding
  // procedure could not find.
  int SkippedCount() const { return FSkippedCount; }
  const QString& GetLastError() const { return FLastError; }
  void ClearLastError() { FLastError.clear(); FSkippedCount = 0; }
  // Notes a problem without skipping a row (used by the padding procedures).
  void SetLastError(const QString& text) { FLastError = text; }

  // --- loading --------------------------------------------------------------
  // Replaces the records by the rows (see the .cpp for the steps): records of a
  // group get their keys, static records their group key; with report sub-code
  // "177" every ITSTR element missing from the rows gets a blank row; then
  // PadGroups, Sort and CalcTotals(-1). Rows whose group number names no group
  // (> group count or <= 0) and is not the static group are skipped and counted.
  // False, with the list emptied, when no header is linked.
  bool LoadValues(const TDataRows& rows, qint64 finId);
  // As LoadValues without the "177" step and without padding: only rows of
  // group numGroup (when not 0), only rows the filter accepts, the group number
  // replaced by substNumGroup (when not 0) before keys are built.
  bool LoadValuesFilter(const TDataRows& rows, qint64 finId, int numGroup, int substNumGroup);

  // The record of one row as a load builds it (attributes from their columns,
  // FLD_FIN from ID_FIN or `finId`), without keys or identity.
  static TFieldMR RecordOf(const TDataRows& rows, int row, qint64 finId);

  // Every group with no records, fewer than RowPadNum, or a padding procedure:
  // runs the procedure, then adds blank records up to RowPadNum (at least one).
  void PadGroups(qint64 finId);
  // Appends a blank record to group nGrp (0-based): data columns empty, group
  // number, FLD_FIN := finId, FLD_ACCD := accId when accId > 0, keys built,
  // FLD_NUMSTR := count + 1; the group's Count grows. False when no such group.
  bool AppendBlank(int nGrp, qint64 finId, qint64 accId = 0);
  // Rebuilds the record's sort key and total keys from its group (a static
  // record or an unknown group: the group-number key and no total keys).
  void BuildKeys(TFieldMR& fieldMR) const;

  // --- order and totals -----------------------------------------------------
  // Stable; ascending by sort key (case-insensitive), then FLD_NUMSTR.
  void Sort();
  // FLD_NUMSTR := the 1-based list position of every record, so that sorting
  // keeps the order in which rows were added and removed (saving stores the
  // same numbers).
  void Renumber();
  // List index of the record with that identity (TFieldMR::RowId); -1 when none.
  int IndexOfRowId(quint64 rowId) const;
  // From min(nStartPos, count - 1) towards the start, the first record whose sort
  // key is not greater than sortKey; its index + 1, or 0 when none.
  int FindSortPosUp(int nStartPos, const QString& sortKey) const;
  // Removes and rebuilds the total rows of group nGrp (0-based), or of every group
  // for -1: a total row after the detail rows it sums, or, with TotalsOnTop,
  // before every row of its key (blank rows included). Hidden totals get rows
  // like the others. Running it again changes nothing.
  void CalcTotals(int nGrp);

  // --- row geometry (grid rows 0-based; visible records only) ---------------
  // List index of the record shown at grid row aRow (a detail or a total row);
  // nGrp -1 takes the group containing the row. -1 when none.
  int GetIndexByRow(int nGrp, int aRow) const;
  // Index and first grid row of the group's last visible detail record; the
  // outputs stay unchanged (and false is returned) when the group has none.
  bool GetLastIndexAndRow(int nGrp, int& nIndex, int& aRow) const;
  // When the row shows a visible detail record: the group's field in column col
  // (for a body of several rows, in the same row of the body). Col = -1 otherwise.
  TField GetUserFieldByGrpCellCoord(int nGrp, int col, int row) const;
  TField GetAutoFieldByGrpCellCoord(int nGrp, int col, int row) const;
  // Visible records of the group; with onlyUser only detail records.
  int GetFieldMRCountByGrp(int nGrp, bool onlyUser) const;
  // First grid row of the visible detail record with the same identity (RowId;
  // FLD_NUMSTR for a record without one); -1.
  int GetRowByFieldMR(int nGrp, const TFieldMR* fieldMR) const;
  // In the record's own group, first grid row of the first visible detail record
  // equal to it in every non-text attribute of groupByCols; -1.
  int GetRowByFieldMRCols(const TFieldMR& fieldMR, const TFieldAttribEnumArray& groupByCols) const;

  // --- emptiness and clearing -------------------------------------------------
  // Every data attribute (FLD_SCH .. FLD_SUM14) empty.
  static bool IsEmpty(const TFieldMR& fieldMR);
  // Every attribute of selectCols outside groupByCols within the data range empty.
  static bool IsEmpty(const TFieldMR& fieldMR, const TFieldAttribEnumArray& selectCols,
                      const TFieldAttribEnumArray& groupByCols);
  // FLD_SUM1 .. FLD_SUM14 all empty.
  static bool IsEmptySum(const TFieldMR& fieldMR);
  // A copy with the data attributes (all 60 when full) set to clearValue.
  static TFieldMR ClearFieldMR(const TFieldMR& fieldMR, const QVariant& clearValue, bool full);

  // --- values for formulas ----------------------------------------------------
  // Attribute fld of the group's first total row of total nTotal (0-based); 0 when none.
  QVariant GetTotal(int nGrp, int nTotal, TFieldAttribEnum fld) const;
  // For a total row: the sum of fld over the detail rows of its group under the
  // same total key that satisfy ifStr (EvalIfCondition). 0 for a record that is
  // not a total row of an existing total.
  QVariant GetTotalIf(const TFieldMR& fieldMR, TFieldAttribEnum fld, const QString& ifStr) const;
  // The group's user field with that name (Col = -1 when none); when found and a
  // record is given, its values are filled from the record's attribute Attrib.
  TField GetUserFieldByGrpName(int nGrp, const QString& name, const TFieldMR* fieldMR) const;
  // The group's auto field with that name, else the first of its totals' auto
  // fields with that name (total order); Col = -1 when none.
  TField GetAutoFieldByGrpName(int nGrp, const QString& name) const;
  // The filter's answer; true when no filter is set.
  bool EvalFilter(const TFieldMR& fieldMR) const;
  // Remaining debt of a record: SUM3 + SUM8 - SUM10 over the detail rows of its
  // group with the same FLD_ACCD and FLD_KBKD when the record has no KOSGU;
  // with a KOSGU its own amount, or 0 when such a row without KOSGU exists.
  double GetSumOstz(const TFieldMR& fieldMR) const;

  // --- memo form ----------------------------------------------------------------
  // One line per record of group 1 (FLD_STRMEMO), padded like PadGroups. False,
  // with the list unchanged, when the header has no group 1.
  bool PutMemo(const QStringList& strings);
  // FLD_STRMEMO of every record in list order, trailing empty lines removed.
  QStringList GetMemo() const;

 private:
  int GroupOf(const TFieldMR& fieldMR) const;  // 0-based group of a record; -1 static/unknown
  bool IsStatic(const TFieldMR& fieldMR) const;
  int FirstIndexOfGroup(int nGrp) const;
  // The user (or automatic) body field of group nGrp in the cell of a visible detail row.
  TField FieldByGrpCellCoord(int nGrp, int col, int row, bool user) const;
  // Walks the group's visible records in list order with their first grid rows;
  // `visit`(index, firstRow, rows) returns false to stop.
  void WalkGroupRows(int nGrp, const std::function<bool(int, int, int)>& visit) const;
  int TotalRows(const TGrp& grp, const TFieldMR& fieldMR) const;
  void ResetCounts();
  void Skip(const QString& reason);
  using TColumnMap = std::array<int, kFieldAttribCount>;  // attribute -> data-set column, -1 when absent
  static TColumnMap MapColumns(const TDataRows& rows);
  static TFieldMR BuildRecord(const TDataRows& rows, const TColumnMap& columns, int row, qint64 finId);
  bool AcceptGroup(TFieldMR& fieldMR);  // checks the group number, builds keys, counts
  TFieldMR BlankRecord(int nGrp, qint64 finId) const;

  QList<TFieldMR> FFieldMRList;
  TFilterFunc FFilterFunc;
  TRepHeader* FRepHeaderLink = nullptr;
  int FSkippedCount = 0;
  int FYear = 0;
  QString FLastError;
};

// ---------------------------------------------------------------------------
// Padding procedures (selected by #ROWPADFUNC). Each adds one blank record with
// FLD_ACCD := the account for every required account the group lacks; accounts
// are looked up for the list's year. An account the catalog does not know is
// not added and is noted in the list's GetLastError.
void PAD_779178(TFieldMRList& list, int nGrp, qint64 finId);
// The accounts PAD_779178 requires in group nGrp (0-based) of a form with that
// sub-code (at most six codes).
QStringList PAD_779178_Accounts(const QString& reportSubCode, int nGrp);
void PAD_169769K(TFieldMRList& list, int nGrp, qint64 finId);
// The procedure of that name (case-insensitive); null for any other name.
PadGroupFunc PadGroupFuncByName(const QString& name);
