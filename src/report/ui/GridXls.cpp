#include "report/ui/GridXls.h"

#include "util/Utils.h"

#include <QRegularExpression>

TGrid GridAsXlsSheet(const TGrid& grid, const QString& sheetName, const QString& floatFormat) {
  TGrid sheet = grid;
  sheet.SheetName = sheetName;
  static const QRegularExpression amount(QStringLiteral("^-?[0-9][0-9 \\x{00A0}]*,[0-9]{2}$"));
  const QString format = floatFormat == QLatin1String("%.2n") ? QStringLiteral("#,##0.00") : QStringLiteral("0.00");
  for (int r = sheet.NextStoredRow(0); r < sheet.RowCount(); r = sheet.NextStoredRow(r + 1)) {
    for (int c = 0; c < sheet.StoredCols(r); ++c) {
      const QString text = sheet.Text(r, c);
      if (text.isEmpty() || sheet.HasNumber(r, c) || !amount.match(text).hasMatch()) continue;
      TCellStyle style = sheet.CellStyle(r, c);
      style.NumFormat = format;
      sheet.SetCellStyle(r, c, style);
      sheet.SetNumber(r, c, StrToFloatTolerant(text));
    }
  }
  return sheet;
}
