#pragma once
// Drawing the field model of an open report into its grid: record attributes and
// single values as the attribute codec shows them, groups laid out from the
// shadow grid, computed cells recalculated. Shared by the editing and the
// consolidation engines; every function works on the report model it is given.
// Nothing here reads a cell back: the model holds the values.

#include "report/Formula.h"
#include "report/ReportModel.h"
#include "xls/Grid.h"

// Writes one record attribute (or the field's formula over the record) into a
// cell, and what the attribute shows beside it (names next to codes).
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
// Every group, the static records (their fields take the values shown), then
// the static input fields.
void ShowAllData(TReportModel& model, TGrid& grid, const TGrid& shadow);
// Every horizontal page break at a row >= fromRow moves by delta.
void ShiftPageBreaks(TGrid& grid, int fromRow, int delta);

// Recalculates the static computed cells of the model into the grid until a
// pass calculates nothing new (every pass that makes progress calculates at
// least one cell, so this ends). Each calculated field keeps its value as its
// cell shows it and is marked Calculated. The names of cells whose formulas
// refer to each other in a circle, left uncalculated, go to `circular`.
void RecalcStaticAutoFields(TReportModel& model, TGrid& grid, QStringList* circular);
