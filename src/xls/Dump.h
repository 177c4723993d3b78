#pragma once
// A JSON picture of a workbook as the reader sees it, for `rdxctl xls dump` and
// for comparing the reader with an independent one in tests:
// {"sheets":[{"name","active","last_row","last_col","merges":[[r1,c1,r2,c2]...],
//   "col_widths":{"c":w}, "row_heights":{"r":twips}, "hidden_rows":[r...],
//   "page_breaks":[r...], "cells":[{"r","c","text","value","bg","fg","bold",
//   "italic","indent","halign"}]}]}
// Rows and columns are 0-based; last_row/last_col are -1 for an empty sheet.
// "bg" is left out for cells without a fill; "value" is a number, a string or
// null. Cells are those that hold a value or text or have a style other than
// the grid's default.

#include "xls/Grid.h"

#include <QJsonObject>
#include <QString>

class TXlsWorkbook;

// The JSON object of one imported sheet.
QJsonObject DumpGrid(const TGrid& grid, bool active, int lastRow, int lastCol);

// Opens `path` and dumps every sheet, or only sheet `sheet` (0-based) when it is
// not negative. False with `error` set when the file cannot be read or the
// sheet does not exist.
bool DumpWorkbook(const QString& path, int sheet, QJsonObject& out, QString& error);

// "#RRGGBB".
QString ColorName(TColor c);
