#pragma once
// Reading an .xls workbook (BIFF8, Excel 97 and later; BIFF5, Excel 5/95, with
// text in its code page): sheet names, the active sheet, and one sheet at a
// time, either imported into a TGrid with formatting or read cell by cell
// without a grid.
//
// Every operation returns false (or an empty result) on failure and leaves a
// Russian message in GetLastError(): "Файл зашифрован паролем: <path>",
// "Файл поврежден или не является книгой Excel: <path> (<reason>)", and so on.
// Files are hostile input: every offset and count is bounded, nothing is
// allocated from a size field beyond what the file holds.

#include "util/Result.h"
#include "xls/Globals.h"
#include "xls/Grid.h"
#include "xls/Sheet.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// The largest file taken for a workbook: Excel itself stops at about 100 MB.
constexpr qint64 kXlsMaxFileSize = qint64(1) << 30;

// Reads the whole file at `path` for the spreadsheet layer. Only a regular file
// (or a link to one) of at most kXlsMaxFileSize bytes is read; a device, FIFO,
// socket or folder is refused without reading from it or waiting on it. Ok
// and the bytes in `image`; or fails with the reason: "Файл не найден: <path>",
// "Файл не является обычным файлом: <path>", "Файл слишком большой для книги
// Excel: <path> (...)", "Не удалось открыть файл: <path>" or "Не удалось
// прочитать файл: <path>".
TResult ReadXlsFile(const QString& path, QByteArray& image);

class TXlsWorkbook;

struct TXlsImportOptions {
  // First sheet row (1-based) copied into grid row 0.
  int StartRow = 1;
  // Called with the sheet selected before any cell is copied; may read the
  // workbook and change the start row.
  std::function<void(TXlsWorkbook& book, int& startRow)> OnStartImport;
};

class TXlsWorkbook {
 public:
  TXlsWorkbook();
  ~TXlsWorkbook();
  TXlsWorkbook(const TXlsWorkbook&) = delete;
  TXlsWorkbook& operator=(const TXlsWorkbook&) = delete;

  // Opens a file (read by ReadXlsFile) and reads the workbook globals; no
  // sheet is selected yet. False with GetLastError() when the file is missing,
  // no regular file, too large, encrypted, damaged or no .xls workbook. A
  // workbook stays usable until Close() or the next Open().
  bool Open(const QString& path);
  // The same for a file image already in memory; `name` appears in messages.
  bool OpenData(const QByteArray& fileImage, const QString& name);
  void Close();
  bool IsOpen() const { return open_; }
  const QString& GetLastError() const { return lastError_; }

  // Sheets are worksheets only (chart and module sheets are not listed).
  int SheetCount() const;
  QString SheetName(int index) const;  // empty for a bad index
  QStringList SheetNames() const;
  // The sheet that was active when the file was saved (0-based).
  int ActiveSheet() const;
  // The index of the sheet whose name equals `name` ignoring case, or -1.
  int FindSheet(const QString& name) const;
  // Makes `index` the sheet that the cell functions below read. False with
  // GetLastError() for a bad index or a damaged sheet (the workbook stays open).
  bool SelectSheet(int index);
  int SelectedSheet() const { return selected_; }

  // The selected sheet, 1-based as in Excel. LastRow()/LastCol(): the last row
  // and column holding any cell record (formatted blanks too) or merged range,
  // 0 when empty or when no sheet is selected.
  int LastRow() const;
  int LastCol() const;
  // A double for numbers, dates (the day number) and booleans (1/0), a QString
  // for texts, invalid for empty cells and errors.
  QVariant CellValue(int row, int col) const;
  // The text Excel shows for the cell (numbers through the cell's format).
  QString CellText(int row, int col) const;
  // The indent level of the cell's format (0 for empty cells).
  int CellIndent(int row, int col) const;

  using TImportOptions = TXlsImportOptions;
  // Replaces the contents of `grid` by sheet `index`: cells from the start row
  // on (texts as displayed, values, styles), merges, column widths, row
  // heights, hidden rows (all moved up by the rows above the start row), and
  // horizontal page breaks in sheet rows (not moved). Selects the sheet and
  // sets grid.SheetName. False with GetLastError() on failure (the grid is then
  // empty).
  bool ImportSheet(int index, TGrid& grid, const TImportOptions& options = {});
  // The same for the sheet named `name` (ignoring case), or the first sheet
  // when there is none with that name.
  bool ImportSheet(const QString& name, TGrid& grid, const TImportOptions& options = {});
  // Imports every sheet; book.ActiveSheet is the active sheet.
  bool ImportAll(TGridBook& book);

  const TXlsGlobals& Globals() const { return *globals_; }

 private:
  bool Fail(const QString& text);
  bool Damaged(const QString& reason);
  bool ParseGlobals();
  int StyleFor(int xf, TGrid& grid, std::vector<int>& map) const;
  QString DisplayText(const TXlsCell& c) const;
  const TXlsCell* CellAt(int row, int col) const;

  bool open_ = false;
  QString name_;
  QString lastError_;
  QByteArray stream_;
  std::unique_ptr<TXlsGlobals> globals_;
  std::vector<int> worksheets_;  // indices into globals_->Sheets
  int selected_ = -1;
  TXlsSheet sheet_;
  mutable QHash<int, std::shared_ptr<class TNumberFormat>> formats_;
};
