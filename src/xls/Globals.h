#pragma once
// The workbook globals: what a workbook stream holds before its first sheet
// (string table, fonts, cell formats, number formats, palette, sheet list).
// On its own so that the sheet parser, which needs them, and the workbook,
// which owns them, do not include each other.

#include "xls/Color.h"

#include <QHash>
#include <QString>

#include <vector>

// A BIFF8 sheet holds 65,536 rows of 256 columns.
constexpr int kXlsMaxRows = 65536;
constexpr int kXlsMaxCols = 256;

struct TXlsFont {
  QString Name;
  int Height = 200;  // twentieths of a point
  bool Bold = false;
  bool Italic = false;
  quint8 Underline = 0;
  int Color = 0x7FFF;  // palette index
};

struct TXlsXf {
  int Font = 0;
  int Format = 0;
  quint8 HAlign = 0, VAlign = 2;
  bool Wrap = false;
  quint8 Indent = 0;
  quint8 Border[4] = {0, 0, 0, 0};      // left, right, top, bottom line styles
  int BorderColor[4] = {64, 64, 64, 64};
  int Pattern = 0;
  int PatternColor = 64;
};

struct TXlsBoundSheet {
  QString Name;
  quint32 Offset = 0;  // of the sheet's BOF in the workbook stream
  quint8 Type = 0;     // 0 worksheet, 2 chart, 6 VBA module
  quint8 Hidden = 0;
};

// The workbook globals: everything before the first sheet's BOF.
struct TXlsGlobals {
  int Biff = 8;          // 8 or 5
  int CodePage = 1252;   // for BIFF5 byte strings
  bool Date1904 = false;
  int ActiveSheet = 0;   // index among all BOUNDSHEET records
  std::vector<QString> Sst;
  std::vector<TXlsFont> Fonts;  // in file order; font index 4 does not exist (see FontAt)
  std::vector<TXlsXf> Xfs;
  QHash<int, QString> Formats;
  TColor Palette[64];
  std::vector<TXlsBoundSheet> Sheets;

  const TXlsFont* FontAt(int index) const;
  QString FormatCode(int index) const;
  TColor Color(int index) const;  // kNoColor for system and unknown colours
};
