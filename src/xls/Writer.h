#pragma once
// Writing grids as the sheets of a new .xls workbook (BIFF8 in a compound
// file), and adding grids as new sheets to an existing workbook.
//
// Cells with a number value are written as numbers (the displayed text comes
// back from the style's number format), booleans as booleans, other cells with
// text as shared strings, styled empty cells as blanks. Styles become fonts,
// formats and XF records; in a new workbook colours are mapped onto a custom
// palette (exact colours replace unused entries of the default palette; beyond
// 56 colours the nearest entry is used). Sheet names are made valid and unique
// (see ValidSheetNames). BIFF8 limits apply: rows past 65,536 and columns past
// 256 are not written, texts are cut to 32,767 characters, at most 1,026 page
// breaks a sheet.
//
// A file is only ever replaced whole, through a temporary file renamed over
// it, and only a new name or a regular file is replaced (see Write).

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
  // of them or a dangling link is left as it is. False with GetLastError()
  // ("Ошибка записи в файл <path>...") otherwise. `activeSheet` is the sheet
  // selected when opened.
  bool Write(const QString& path, const std::vector<const TGrid*>& sheets, int activeSheet = 0);
  // Adds `sheets` (at least one) after the last sheet of the workbook at
  // `path` by patching it, never by reading and rewriting it:
  //  - the records of the sheets already there are copied unchanged, byte for
  //    byte (formulas, comments, drawings, validations, anything the reader
  //    does not model); only the stream positions in their INDEX records move
  //    with them;
  //  - the workbook globals keep every record and gain only what the new sheets
  //    need: their BOUNDSHEET records (every sheet's offset corrected), FONT,
  //    FORMAT and XF records not already there (equal ones are reused), their
  //    texts at the end of the shared string table (EXTSST rebuilt); XFCRC,
  //    TABID and the workbook's SUPBOOK to itself are kept consistent. Defined
  //    names and references to sheets stay valid, since no sheet moves;
  //  - colours come from the workbook's own palette, which is not changed (the
  //    old sheets use it): a colour missing from it gets the nearest entry;
  //  - new names are made valid and unique among all sheets (ValidSheetNames);
  //    the active sheet stays the one it was (its tab selection lives in that
  //    sheet's own records);
  //  - the other streams of the compound file are kept as they are.
  // Refused with the file untouched and GetLastError() set: a file that cannot be
  // read (see ReadXlsFile) or is no workbook ("Файл поврежден или не является
  // книгой Excel: ..."), and "Нельзя добавить лист в книгу <path>: <reason>" for
  // a workbook that cannot be patched safely: Excel 5.0/95 (BIFF5) and older,
  // encrypted ("Файл зашифрован паролем: ..."), with storages in the compound
  // file (macros, embedded objects), records in an unexpected order or damaged,
  // or more fonts, number formats or XF records than the format allows. The
  // result is read back before it replaces the file; writing fails as in Write.
  bool AddSheets(const QString& path, const std::vector<const TGrid*>& sheets);
  bool AddSheet(const QString& path, const TGrid& grid);
  // The file image of a workbook with `sheets` (empty for no sheets).
  static QByteArray Build(const std::vector<const TGrid*>& sheets, int activeSheet = 0);
  const QString& GetLastError() const { return lastError_; }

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
