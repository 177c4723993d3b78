// libFuzzer target for the .xls reader. An input that starts like a compound
// file is opened as a file; anything else is taken as the workbook stream and
// wrapped in a compound file, so that mutations reach the record parsers.
// Every sheet is imported, read cell by cell, written with our writer and read
// back; and a sheet is added to the input by patching it.

#include "xls/Cfb.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"
#include "xls/WriterRecords.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  if (!input.startsWith("\xD0\xCF\x11\xE0")) input = BuildCfb({{QStringLiteral("Workbook"), input}});
  TXlsWorkbook book;
  if (!book.OpenData(input, QStringLiteral("fuzz"))) return 0;
  TGridBook grids;
  for (int i = 0; i < book.SheetCount(); ++i) {
    auto grid = std::make_unique<TGrid>();
    TXlsImportOptions options;
    options.OnStartImport = [](TXlsWorkbook& wb, int& start) {
      for (int r = 1; r <= std::min(wb.LastRow(), 5); ++r)
        for (int c = 1; c <= std::min(wb.LastCol(), 5); ++c) {
          wb.CellValue(r, c);
          wb.CellText(r, c);
          wb.CellIndent(r, c);
        }
      start = 2;
    };
    if (!book.ImportSheet(i, *grid, options)) continue;
    grids.Sheets.push_back(std::move(grid));
  }
  std::vector<const TGrid*> sheets;
  for (const auto& g : grids.Sheets) sheets.push_back(g.get());
  if (!sheets.empty()) {
    TXlsWorkbook again;
    TGridBook back;
    if (again.OpenData(TXlsWriter::Build(sheets), QStringLiteral("again"))) again.ImportAll(back);
    QByteArray patched;
    if (xlswrite::PatchAddSheets(input, QStringLiteral("fuzz"), {sheets.front()}, patched)) {
      TXlsWorkbook more;
      if (!more.OpenData(patched, QStringLiteral("patched")) || more.SheetCount() != book.SheetCount() + 1) __builtin_trap();
    }
  }
  return 0;
}
