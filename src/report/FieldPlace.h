#pragma once
// Where a cell of a report stands, in the words of the printed form: "стр.
// 210, гр. 9" (the line code as the form prints it and the number of its
// graph), so that windows never show a user a field code such as "AF_21009".
// QtCore only.

#include <QDate>
#include <QString>

class TGrid;
class TFieldList;
class TdmDB;

// The place of the cell (row, col) of a template or report grid whose line
// number is `lineCode` (0: none): "стр. <line code as printed>, гр. <graph>",
// or only one of the two when only one can be told; empty when neither can.
// The graph is the number written over the column in the nearest row above
// that numbers the graphs (at least three whole numbers ascending from left to
// right); the line code is the cell of the row that holds the line number, as
// written ("010"); a row that prints no such cell names no line (a field's
// line number may be one it took over from a row above).
QString CellPlaceText(const TGrid& grid, int row, int col, int lineCode);

// The line code `lineCode` as row `row` prints it ("010", "00100"); empty when
// no cell of the row holds it.
QString PrintedLineCodeIn(const TGrid& grid, int row, int lineCode);
// The same, or the number itself when the row prints none; empty for 0 (no line).
QString PrintedLineCode(const TGrid& grid, int row, int lineCode);

// The place of field `code` (its name before "=", any case) of a loaded
// template sheet, as CellPlaceText tells it; empty when the sheet has no such field.
QString FieldPlaceText(const TGrid& grid, const TFieldList& fields, const QString& code);

// The same from the template of report `reportId` valid for `period`
// (`templatesDir` as TemplatePath takes it; each sheet tried in turn).
// Templates read once are kept while their file stays the same; empty when the
// template or the field is not found.
QString FieldPlaceText(TdmDB& db, qint64 reportId, const QDate& period, const QString& templatesDir, const QString& code);
