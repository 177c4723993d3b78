#pragma once
// Rendering the field model of an open report into its grid, reading edited
// cells back into records, storing records, and the formula language of
// computed cells. Shared by the editing and the consolidation engines; all of
// it works on the current objects of the field model (CurrentFieldList,
// CurrentRepHeader, CurrentFieldMRList).

#include "report/FieldEntity.h"
#include "xls/Grid.h"

// The number format of the grids: "%.2f" (two decimals) or "%.2n" (two decimals
// with digit grouping). Set when a report is opened.
QString& GridFloatFormat();
// A number as the grids show it, with the program's separators.
QString FormatGridFloat(double v);

// Writes one record attribute (or the field's formula over the record) into a cell.
void ShowFieldMRCell(TGrid& grid, TField& field, const TFieldMR& fieldMR, int aRow, int aCol);
// Renders group nGrp (0-based): rows added or removed so the group fits its
// visible records, template rows copied from the shadow grid, values shown.
// onlyIndex -1 redraws everything, otherwise only the detail record with that
// list index (totals are always shown).
void DrawGroup(int nGrp, TGrid& grid, const TGrid& shadow, int onlyIndex = -1);
// The computed columns of group nGrp (0-based) that are record attributes,
// evaluated over the record and kept in it (before its totals are summed).
void StoreComputedAttribs(int nGrp, TFieldMR& fieldMR);
// Every static input field's value into its cell.
void ShowUserFields(TGrid& grid);
// Every group, the static records, then the static input fields.
void ShowAllData(TGrid& grid, const TGrid& shadow);
// Reads a cell into a record (the inverse of ShowFieldMRCell).
void CellToFieldMR(const TGrid& grid, int aCol, int aRow, bool rebuildKeys, TFieldMR& fieldMR, const TField& field);
// Writes the records of the open multi-row report under a header; false when
// any write failed.
bool SaveFieldMRList(const TGrid& grid, qint64 formHeaderId, qint64 reportId);
// Every horizontal page break at a row >= fromRow moves by delta.
void ShiftPageBreaks(TGrid& grid, int fromRow, int delta);

// Evaluates a computed field's formula, over a record in a group context (null
// for a static field). An invalid QVariant is "not computable yet"; any failing
// operation gives 0.
QVariant EvalFormula(const TField& field, const TFieldMR* fieldMR);

// The attributes a report stores and groups by (SELECTCOLS, GROUPBYCOLS of the
// open report); set by the engine that opened it.
struct TReportCols {
  TFieldAttribEnumArray SelectCols;
  TFieldAttribEnumArray GroupByCols;
};
TReportCols& CurrentReportCols();
