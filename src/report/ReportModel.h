#pragma once
// The field model of one open report: its single-value cells, its groups and
// totals, its multi-row records and the options it is shown with. Each engine
// (data entry, consolidation) owns its model and passes it to the rendering
// functions, so that several reports can be open at once.

#include "report/FieldEntity.h"

#include <QHash>
#include <QString>

#include <memory>

struct TParsedFormula;

// The attributes a multi-row report stores and groups by (SELECTCOLS and
// GROUPBYCOLS of its catalog entry).
struct TReportCols {
  TFieldAttribEnumArray SelectCols;
  TFieldAttribEnumArray GroupByCols;
};

class TdmDB;

class TReportModel {
 public:
  TReportModel() = default;
  TReportModel(const TReportModel&) = delete;
  TReportModel& operator=(const TReportModel&) = delete;

  TFieldList Fields;  // single-value cells: input, computed, constant
  TRepHeader Header;  // groups, totals and the options of the template
  // Multi-row records linked to Header; null until a multi-row report is read.
  std::unique_ptr<TFieldMRList> Records;
  TReportCols Cols;
  // "%.2f" (two decimals) or "%.2n" (two decimals with digit grouping).
  QString FloatFormat = QStringLiteral("%.2f");
  // Year of the reporting period: codes and checks that changed with the year follow it.
  int Year = 0;
  // The data module behind the catalog codes the cells show and the formulas read
  // (not owned); none: catalog cells show nothing and formulas read no catalog.
  TdmDB* Db = nullptr;
  // Formulas of computed cells as EvalFormula reads them, by field code (each is
  // read once, then evaluated for every record).
  mutable QHash<QString, std::shared_ptr<const TParsedFormula>> Formulas;

  bool MultiRow() const { return Records != nullptr; }
  // A new empty record list linked to Header (the old one is dropped).
  TFieldMRList& NewRecords();
  // A number as the grids show it: two decimals, "," as the decimal sign, and
  // with "%.2n" digit groups separated by no-break spaces; never "-0,00".
  QString FormatFloat(double v) const;
};

// A number with two decimals as the grids show it (see TReportModel::FormatFloat).
QString FormatGridNumber(double v, bool grouped);
