#pragma once
// Reading a report template: an .xls workbook that is at once the picture of a
// form and its definition.
//
// Directive rows at the top of a sheet ("#KEY=VALUE" in the first column)
// describe the groups of repeated rows, their sort orders and totals; cell
// markers ("visible text&ITEM;ITEM...&") declare the input, computed and
// constant cells and the record attribute a group column shows. The first row
// that is not a directive is grid row 1 (0 in the grid's own numbering).
//
// A template that contradicts itself (a directive outside the declared groups
// or totals, an unknown attribute, a field number that is not a number) is
// refused with a message; nothing here throws.

#include "report/FieldEntity.h"
#include "xls/Grid.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class TXlsWorkbook;

// What a loaded template says about its sheets and financing types.
struct TTemplateInfo {
  QString FileName;        // full path
  QString ReportVer;       // the three characters before ".xls"
  QStringList SheetNames;  // every sheet; empty when the first sheet is "-1"
  int SheetIndex = 0;      // the sheet asked for, 0 when it was out of range
  QString FinCode;         // financing type of the sheet; "0" for all, "1" for a "-1" template
  qint64 FinId = 0;        // its FIN id (0 for all)
  int ActiveSheet = 0;     // the sheet that was imported
  int XlsStartRow = 1;     // first sheet row in the grid (1-based)
  int FieldIndex = 0;      // first static input field's number - 1 (0 when none)
};

// Parses the marker of one cell into a field. `lineCode` is the running line
// code carried from cell to cell in reading order. Returns false when the text
// holds no marker (field untouched), true when it does; `error` is set (and the
// template must be refused) when a field number is not a number.
bool ParseCellMarker(const QString& text, int col, int row, int& lineCode, TField& field, QString* visible,
                     QString* error);

// True for a field whose code starts with "C" (a constant); a code with "="
// otherwise is computed, without one an input.
inline bool IsConstField(const TField& f) { return f.Code.startsWith(QLatin1Char('C')); }
inline bool IsAutoField(const TField& f) { return !IsConstField(f) && f.Code.contains(QLatin1Char('=')); }

// Reads the directive rows of the selected sheet of an open workbook into the
// header and returns the first sheet row that is not a directive (1-based).
// False with `error` for a directive that the template cannot mean.
bool ReadTemplateDirectives(TXlsWorkbook& book, TRepHeader& header, int* startRow, QString* error);

class TTemplateLoader {
 public:
  // The FIN id of a financing-type code (the database's catalog); without one
  // every id is 0.
  std::function<qint64(const QString& finCode)> FinIdOf;
  // Background and font colour of computed cells (0xRRGGBB).
  TColor AutosumFill = 0xFFFF00;
  TColor AutosumFont = 0x000000;
  // The float format of the grids ("%.2f" or "%.2n").
  QString FloatFormat = QStringLiteral("%.2f");

  // Loads sheet `sheetIndex` of the template into `grid` (and, for a template
  // with groups, its picture into `shadow`), resets `header` and fills `fields`
  // and the groups. False with GetLastError(): "Файл с шаблоном не найден!" for a
  // missing file, the reader's message for a damaged one, or the template
  // error; the grid is untouched when the file is missing.
  bool Load(const QString& path, int sheetIndex, TGrid& grid, TGrid& shadow, TFieldList& fields, TRepHeader& header);
  const TTemplateInfo& Info() const { return info_; }
  const QString& GetLastError() const { return lastError_; }

  // Builds the field lists and completes the groups from the loaded grid.
  bool ReadTemplateFromXLS(TGrid& grid, TGrid& shadow, TFieldList& fields, TRepHeader& header);

 private:
  bool Fail(const QString& text);
  TTemplateInfo info_;
  QString lastError_;
};

// Colours of the settings store (Windows RGB, low byte red) as 0xRRGGBB.
TColor FromWindowsColor(uint32_t c);
// The grid row (0-based) of every group's rows: body, totals and the rows between.
int GrpRowsEnd(const TGrp& g);
