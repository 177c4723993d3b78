#pragma once
// The parts of template reading that need the database: registering the input
// fields of a report, filling the constant cells, and the scratch tables of a
// template's cells and lines.

#include "report/FieldEntity.h"
#include "xls/Grid.h"

#include <QDate>

class TdmDB;

// Every function answers through `db`.

// Registers every static input field of the report (FormMeta_Syn), so that the
// database knows the cells before values are stored. False on the first failure.
bool SyncTemplateWithDB(TdmDB& db, const TFieldList& fields, qint64 reportId);

// What the constant cells of a form show.
struct TConstContext {
  qint64 OrganizationId = -1;
  qint64 ReportId = -1;
  QDate Period;          // first day of the reporting month
  qint64 FinId = 0;
  QString FinCode;
  int OrgType = 0;
  bool FullOrgName = false;
};

// Reads the requisites of the stored report (or the institution's current ones,
// with today as the date of the report) into `rekv`, and appends to every
// constant cell of the grid what its field names.
void ReadConst(TdmDB& db, const TFieldList& fields, const TConstContext& ctx, TGrid& grid, TRekvArray& rekv);

// Fills the scratch tables with the cells and lines of the template of a report
// valid for `period`: every marked cell of the sheet (except constants) and,
// for rows with a stored field, the line's code (column cols[0]), name (column
// cols[1]) and extra code (the other columns). Columns are 1-based sheet
// columns; firstRow/lastRow 0 mean the first/last row. False with `error` when
// the template cannot be read. `templatesDir` as for TemplatePath.
bool BuildTemplateLineTable(TdmDB& db, int sheet, int firstRow, int lastRow, bool full, const QList<int>& cols,
                            const QDate& period, qint64 reportId, const QString& templatesDir, QString* error);

// The full path of a report's template for a period (empty when none is
// configured). `templatesDir` is absolute or relative to the program folder.
QString TemplatePath(TdmDB& db, qint64 reportId, const QDate& period, const QString& templatesDir);
