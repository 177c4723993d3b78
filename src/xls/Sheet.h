#pragma once
// One worksheet substream of a workbook, parsed into a compact list of cells
// and the sheet's layout records (rows, columns, merges, page breaks). The
// workbook (Workbook.h) turns it into cell texts and styles.

#include "util/Result.h"
#include "xls/Globals.h"

#include <QByteArray>
#include <QString>

#include <vector>

struct TXlsCell {
  enum TKind : quint8 { Blank, Number, SharedString, OwnString, Bool, Error };
  quint16 Row = 0;
  quint16 Col = 0;
  quint16 Xf = 0;
  TKind Kind = Blank;
  union {
    double Num;       // Number; Bool (0/1); Error (the BIFF error code)
    quint32 Str;      // SharedString: index into the SST; OwnString: into TXlsSheet::Strings
  };
  TXlsCell() : Num(0) {}
};

struct TXlsRowInfo {
  quint16 Row = 0;
  quint16 Height = 0;  // twips
  bool Hidden = false;
};

struct TXlsColInfo {
  quint16 First = 0, Last = 0;
  quint16 Width = 0;  // 1/256 of a character
  bool Hidden = false;
};

struct TXlsRange {
  quint16 Row1 = 0, Row2 = 0, Col1 = 0, Col2 = 0;
};

struct TXlsSheet {
  std::vector<TXlsCell> Cells;  // sorted by row, then column; one entry per cell
  std::vector<QString> Strings;  // texts that are not in the SST (LABEL, formula results)
  std::vector<TXlsRowInfo> Rows;  // ROW records, in file order
  std::vector<TXlsColInfo> Cols;
  std::vector<TXlsRange> Merges;
  std::vector<int> PageBreaks;  // first row below each horizontal break, 0-based sheet rows
  int DefaultColWidth = -1;     // 1/256 of a character (STANDARDWIDTH, else DEFCOLWIDTH * 256)
  int DefaultRowHeight = -1;    // twips
  int LastRow = -1;             // highest row / column holding a cell or a merge, -1 when none
  int LastCol = -1;

  // The cell at (row, col), 0-based, or nullptr.
  const TXlsCell* Find(int row, int col) const;
};

// Parses the worksheet substream whose BOF record starts at `offset` in
// `stream`. Fails with a short Russian reason when the records are damaged; a sheet without an EOF record at the end of the stream is taken
// as far as it goes.
TResult ParseSheet(const TXlsGlobals& globals, const QByteArray& stream, quint32 offset, TXlsSheet& out);
