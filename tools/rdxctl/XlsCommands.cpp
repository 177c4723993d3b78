// rdxctl xls ...: looking into .xls workbooks and copying them through the
// program's own reader and writer.

#include "Commands.h"
#include "xls/Dump.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"

#include <QFile>

namespace {

int XlsDump(const QStringList& args) {
  QString path;
  int sheet = -1;
  if (!ParseFileAndSheet(args, &path, &sheet)) return 2;
  // Straight to stdout as the sheets are read: a large sheet's JSON is never held.
  Out().flush();
  QFile out;
  if (!out.open(stdout, QIODevice::WriteOnly)) return Fail(QStringLiteral("Ошибка записи: %1").arg(out.errorString()));
  if (const TResult dumped = DumpWorkbook(path, sheet, out); !dumped) return Fail(dumped.Error);
  if (!out.flush()) return Fail(QStringLiteral("Ошибка записи: %1").arg(out.errorString()));
  return 0;
}

int XlsCopy(const QStringList& cmdArgs) {
  TOptions o;
  if (!ParseOptions(cmdArgs, {{}, {}, {}, 2, 2}, &o)) return 2;
  const QStringList& args = o.Positional;
  TXlsWorkbook book;
  TGridBook grids;
  if (!book.Open(args[0]) || !book.ImportAll(grids)) return Fail(book.GetLastError());
  std::vector<const TGrid*> sheets;
  for (const auto& g : grids.Sheets) sheets.push_back(g.get());
  if (sheets.empty()) return Fail(QStringLiteral("В книге %1 нет листов").arg(args[0]));
  TXlsWriter writer;
  if (!writer.Write(args[1], sheets, grids.ActiveSheet)) return Fail(writer.GetLastError());
  return 0;
}

const TCommandRegistration dump({"xls", "dump"}, "FILE [--sheet N]",
                                "книга .xls в JSON: листы, объединения, ширины, высоты, разрывы, ячейки (строки и "
                                "столбцы с 0)",
                                XlsDump);
const TCommandRegistration copy({"xls", "copy"}, "IN OUT", "прочитать все листы книги и записать их своим писателем",
                                XlsCopy);

}  // namespace
