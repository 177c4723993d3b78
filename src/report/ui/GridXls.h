#pragma once
// "Запись в XLS" of the report windows: the shown form as a sheet of an .xls
// file, its amounts as numbers.

#include "xls/Grid.h"

#include <QString>

// A copy of `grid` named `sheetName` in which every text that shows an amount
// as the grids show it ("1234,50", with digit groups for "%.2n") is a number
// again, formatted as it was shown.
TGrid GridAsXlsSheet(const TGrid& grid, const QString& sheetName, const QString& floatFormat);
