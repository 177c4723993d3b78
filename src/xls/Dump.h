#pragma once
// A JSON picture of a workbook as the reader sees it, for `rdxctl xls dump` and
// for comparing the reader with an independent one in tests:
// {"sheets":[{"name","active","last_row","last_col","merges":[[r1,c1,r2,c2]...],
//   "col_widths":{"c":w}, "row_heights":{"r":twips}, "hidden_rows":[r...],
//   "page_breaks":[r...], "cells":[{"r","c","text","value","bg","fg","bold",
//   "italic","indent","halign"}]}]}
// Rows and columns are 0-based; last_row/last_col are -1 for an empty sheet.
// "bg" is left out for cells without a fill; "value" is a number, true/false,
// a string or null. Cells are those that hold a value or text or have a style
// other than the grid's default.

#include "util/Result.h"
#include "xls/Grid.h"

#include <QJsonObject>
#include <QString>

class QIODevice;

// Opens `path` and writes the picture of every sheet, or only of sheet `sheet`
// (0-based) when it is not negative, to `out` as it goes: one sheet is held in
// memory at a time and the JSON text never is. Every sheet asked for is read
// once before the first byte is written, so a file that cannot be read, a
// damaged sheet or a sheet that does not exist writes nothing. Fails with the
// reason then, or when writing to `out` fails ("Ошибка записи: ...").
TResult DumpWorkbook(const QString& path, int sheet, QIODevice& out);

// The same picture as a JSON object, for tests and small files.
TResult DumpWorkbook(const QString& path, int sheet, QJsonObject& out);

// "#RRGGBB".
QString ColorName(TColor c);
