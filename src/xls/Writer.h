#pragma once
// Writing grids as the sheets of a new .xls workbook (BIFF8 in a compound
// file), and adding a grid as a new sheet to an existing workbook.
//
// Cells with a number value are written as numbers (the displayed text comes
// back from the style's number format), other cells with text as shared
// strings, styled empty cells as blanks. Styles become fonts, formats and XF
// records; colours are mapped onto a custom palette (exact colours replace
// unused entries of the default palette; beyond 56 colours the nearest entry
// is used). Sheet names are made valid and unique (see ValidSheetNames).
// BIFF8 limits apply: rows past 65,536 and columns past 256 are not written,
// texts are cut to 32,767 characters, at most 1,026 page breaks a sheet.

#include "xls/Grid.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class TXlsWriter {
 public:
  // Writes `sheets` (at least one) to `path`, replacing the file only when
  // the whole workbook is written (through a temporary file renamed over it).
  // Only a new name or a regular file is replaced; a link to a regular file
  // keeps being a link to it. A folder, device, FIFO or socket, a link to one
  // of them or a dangling link is left as it is. False with LastError()
  // ("Ошибка записи в файл <path>...") otherwise. `activeSheet` is the sheet
  // selected when opened.
  bool Write(const QString& path, const std::vector<const TGrid*>& sheets, int activeSheet = 0);
  // Reads the workbook at `path` (every sheet, as the reader sees it: values,
  // formatting, merges, widths, heights, breaks; formulas become their cached
  // results), appends `grid` as the last sheet and writes all back, the new
  // sheet active. False with LastError() when the file cannot be read or written.
  bool AddSheet(const QString& path, const TGrid& grid);
  // The file image of a workbook with `sheets` (empty for no sheets).
  static QByteArray Build(const std::vector<const TGrid*>& sheets, int activeSheet = 0);
  const QString& LastError() const { return lastError_; }

 private:
  // Replaces the file at `path` by `image` (see Write for what may be replaced).
  bool WriteImage(const QString& path, const QByteArray& image);
  QString lastError_;
};

// Names Excel accepts, in order, for the wanted names: the characters
// : \ / ? * [ ] become "_", leading and trailing apostrophes are dropped, the
// length is cut to 31, an empty name becomes "Лист<n>", and a name equal to an
// earlier one ignoring case (or to the reserved "History") gets " (2)", " (3)"...
// with the base cut so that the whole stays within 31 characters.
QStringList ValidSheetNames(const QStringList& wanted);
