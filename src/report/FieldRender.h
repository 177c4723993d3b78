#pragma once
// Rendering the field model of an open report into its grid, reading edited
// cells back into records, storing records, and the formula language of
// computed cells. Shared by the editing and the consolidation engines; every
// function works on the report model it is given.

#include "report/ReportModel.h"
#include "xls/Grid.h"

// Writes one record attribute (or the field's formula over the record) into a cell.
void ShowFieldMRCell(TReportModel& model, TGrid& grid, TField& field, const TFieldMR& fieldMR, int aRow, int aCol);
// Renders group nGrp (0-based): rows added or removed so the group fits its
// visible records, template rows copied from the shadow grid, values shown.
// onlyIndex -1 redraws everything, otherwise only the detail record with that
// list index (totals are always shown).
void DrawGroup(TReportModel& model, int nGrp, TGrid& grid, const TGrid& shadow, int onlyIndex = -1);
// The computed columns of group nGrp (0-based) that are record attributes,
// evaluated over the record and kept in it (before its totals are summed).
void StoreComputedAttribs(TReportModel& model, int nGrp, TFieldMR& fieldMR);
// Every static input field's value into its cell.
void ShowUserFields(TReportModel& model, TGrid& grid);
// Every group, the static records, then the static input fields.
void ShowAllData(TReportModel& model, TGrid& grid, const TGrid& shadow);
// Reads a cell into a record (the inverse of ShowFieldMRCell).
void CellToFieldMR(TReportModel& model, const TGrid& grid, int aCol, int aRow, bool rebuildKeys, TFieldMR& fieldMR,
                   const TField& field);
// Writes the records of the model under a header; false when any write failed.
bool SaveFieldMRList(TReportModel& model, const TGrid& grid, qint64 formHeaderId, qint64 reportId);
// Every horizontal page break at a row >= fromRow moves by delta.
void ShiftPageBreaks(TGrid& grid, int fromRow, int delta);

// Recalculates the static computed cells of the model into the grid until a
// pass calculates nothing new (every pass that makes progress calculates at
// least one cell, so this ends). The names of cells whose formulas refer to
// each other in a circle, left uncalculated, go to `circular`.
void RecalcStaticAutoFields(TReportModel& model, TGrid& grid, QStringList* circular);
// A cell text as its field's value type stores it: an integer, a float, or
// (text) neither. The texts are the grid's own, so the tolerant reading is exact.
void ParseCellByType(const QString& text, TValTypeEnum type, int* i, double* d);

// Evaluates a computed field's formula, over a record in a group context (null
// for a static field). An invalid QVariant is "not computable yet"; any failing
// operation gives 0.
QVariant EvalFormula(const TReportModel& model, const TField& field, const TFieldMR* fieldMR);
