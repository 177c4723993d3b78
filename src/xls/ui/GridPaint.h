#pragma once
// How a TGrid looks on screen and on paper: fonts, colours, alignment, borders,
// column widths and row heights in device pixels, and the painting of one cell
// range. The editing view and the grid printing both draw through here, so a
// printed form looks like the one on screen.

#include "xls/Grid.h"

#include <QColor>
#include <QFont>
#include <QRect>

class QPainter;

// A colour of the grid model (0xRRGGBB).
QColor ToQColor(TColor c);
// The cell font at `dpi` (point sizes scale with the device).
QFont CellFont(const TCellStyle& s);
// Horizontal and vertical alignment; General aligns numbers right and texts left.
Qt::Alignment CellAlignment(const TCellStyle& s, bool isNumber);

// Column width and row height in pixels of a device with `dpiX`/`dpiY` dots per inch.
// Hidden rows are 0 high.
int ColumnPixels(const TGrid& grid, int col, qreal dpiX = 96);
int RowPixels(const TGrid& grid, int row, qreal dpiY = 96);
// The height of a row without one of its own.
int DefaultRowPixels(const TGrid& grid, qreal dpiY = 96);

// Paints one cell (the first cell of a merged range for the whole range) into
// `rect`: fill, text, borders. Sizes scale by dpiX/dpiY (96 = screen size).
void PaintGridCell(QPainter& p, const TGrid& grid, int row, int col, const QRect& rect, qreal dpiX, qreal dpiY);
// True when the text shown in (row, col), its own or one running over from
// the left, goes on into the next cell (no grid line is drawn between them).
bool TextRunsOn(const TGrid& grid, int row, int col);
// Paints rows r1..r2 and columns c1..c2 of the grid with its top left corner at
// `origin`, scaled by dpiX/dpiY (96 = screen size): fills, texts (merged cells
// span their range; a merge starting outside the range is drawn from its part
// inside), borders. Light grid lines are drawn only when `gridLines` is set.
void PaintGridRange(QPainter& p, const TGrid& grid, int r1, int r2, int c1, int c2, QPoint origin, qreal dpiX,
                    qreal dpiY, bool gridLines);
