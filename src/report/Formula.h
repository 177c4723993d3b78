#pragma once
// The formula language of computed cells: a formula after the "=" of a field's
// code is read once into steps and evaluated left to right without precedence,
// over a record in a group or over the single values of the report.

#include "report/ReportModel.h"

#include <QVariant>

// Evaluates a computed field's formula, over a record in a group context (null
// for a static field). An invalid QVariant is "not computable yet"; any failing
// operation gives 0.
QVariant EvalFormula(const TReportModel& model, const TField& field, const TFieldMR* fieldMR);
// True when the field's code holds a formula (a "=" that is not its last character).
bool HasFormula(const TField& field);
