#pragma once
// The colour type of the spreadsheet layer, on its own so that the grid model
// and the number formats (which need only this) do not include each other.

#include <QtGlobal>

// A colour as 0xRRGGBB; kNoColor where a fill is absent.
using TColor = qint32;
constexpr TColor kNoColor = -1;
