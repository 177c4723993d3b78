#pragma once
// Formatting of a workbook: the default colour palette and Excel number formats
// (built-in format codes, and turning a cell value into the text Excel shows).
// Displayed numbers follow the program's Russian conventions (FormatSettings():
// decimal comma, no-break space between thousands; dates dd.mm.yyyy for the
// locale date format).

#include "xls/Color.h"

#include <QString>

#include <memory>
#include <vector>

// The colour of palette index `index` in a workbook without a PALETTE record:
// 0-7 the fixed colours, 8-63 the default palette of the BIFF version
// (biffVersion 5 or 8). kNoColor for system colours and unknown indices.
TColor DefaultPaletteColor(int index, int biffVersion = 8);

// The code of a built-in number format (0-49), or an empty string.
QString BuiltinFormatCode(int index);

// A number format code compiled once and applied to many values.
class TNumberFormat {
 public:
  explicit TNumberFormat(const QString& code);
  ~TNumberFormat();
  TNumberFormat(const TNumberFormat&) = delete;
  TNumberFormat& operator=(const TNumberFormat&) = delete;

  // The text Excel shows for the number `v` (dates count days from 1899-12-30,
  // or from 1904-01-01 with `date1904`).
  QString Format(double v, bool date1904 = false) const;
  // True when the positive section formats dates or times.
  bool IsDate() const;
  // True for the text format "@".
  bool IsText() const;
  bool IsGeneral() const;

  struct TSection;  // one ";"-separated part of the code (defined in Formats.cpp)

 private:
  std::vector<std::unique_ptr<TSection>> sections_;
};

// The text Excel shows for a cell error code (#ДЕЛ/0! and so on), and back
// (-1 for a text that is no error).
QString ErrorText(int code);
int ErrorCode(const QString& text);

// Excel's General format: integers as they are, other numbers with up to ten
// significant digits, very large or small ones in scientific notation.
QString FormatGeneral(double v);

// Formats `v` with the format code `code` (compiled formats are cached).
QString FormatNumber(double v, const QString& code, bool date1904 = false);
