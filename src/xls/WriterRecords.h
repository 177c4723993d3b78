#pragma once
// The building blocks of the writer, shared by a new workbook (TXlsWriter::Build)
// and a patched one (PatchAddSheets): colours onto palette entries, fonts,
// formats and XF records for grid styles on top of those a workbook already
// has, the shared string table, and the records of one sheet. Internal to
// src/xls.

#include "util/Result.h"
#include "xls/BiffRecords.h"
#include "xls/Grid.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace xlswrite {

// As Excel writes it, the workbook stream takes at least 4096 bytes (a stream
// of its own rather than a part of the mini stream); readers stop at the EOF.
QByteArray PaddedWorkbookStream(QByteArray stream);

// Colours mapped onto the 56 palette entries (indices 8-63). An editable
// palette starts as the default one and takes wanted colours that it lacks into
// entries from its end; a fixed palette (a workbook's own, which its sheets
// use) is never changed: a colour it lacks gets the nearest entry.
class TPaletteBuilder {
 public:
  TPaletteBuilder();
  explicit TPaletteBuilder(const TColor fixed[56]);
  void Want(TColor c);
  void WantColorsOf(const TGrid& g);
  void Build();
  // The palette index of `c` (64, the system colour, for kNoColor).
  int Index(TColor c) const { return c == kNoColor ? 64 : wanted_.value(c, 8); }
  TColor Entry(int i) const { return palette_[i]; }

 private:
  int Nearest(TColor c) const;
  TColor palette_[56];
  bool editable_ = true;
  QHash<TColor, int> wanted_;
};

// The FONT, FORMAT and XF records for the styles of some grids, after those a
// workbook already has: a record whose body equals an existing one is reused.
class TStyleTables {
 public:
  explicit TStyleTables(const TPaletteBuilder& pal) : pal_(pal) {}
  // The workbook's records, in file order (format codes by their index).
  void ExistingFont(const QByteArray& body);
  void ExistingFormat(int index, const QString& code);
  void ExistingXf(const QByteArray& body);
  // The XF index of every style of `g`, indexed by style.
  std::vector<int> Map(const TGrid& g);
  // Records to add, in order.
  const QList<QByteArray>& NewFonts() const { return newFonts_; }
  const QList<QByteArray>& NewFormats() const { return newFormats_; }
  const QList<QByteArray>& NewXfs() const { return newXfs_; }
  int FontRecords() const { return fontRecords_; }
  int FormatRecords() const { return formatRecords_; }
  int XfRecords() const { return xfRecords_; }

 private:
  const TPaletteBuilder& pal_;
  QHash<QByteArray, int> fonts_, xfs_;
  QHash<QString, int> formats_;
  QList<QByteArray> newFonts_, newFormats_, newXfs_;
  int fontRecords_ = 0, formatRecords_ = 0, xfRecords_ = 0;
  int nextFormat_ = 164;  // the first index of a custom number format
};

// Shared strings: those a workbook has (by text) and those to add.
struct TSstBuilder {
  QHash<QString, int> Index;
  QStringList New;   // texts to add, in order
  int Base = 0;      // the index of the first of them
  quint32 Refs = 0;  // LABELSST records written
  int Add(const QString& text);
};

// Where a string of the shared string table starts: its stream position and
// its offset from the start (header) of the record holding it.
struct TSstStart {
  quint32 Pos = 0;
  quint16 InRecord = 0;
};

// Appends `strings` to `out` (which starts at stream position `base`) as
// BIFF8 requires: a record of id `firstId` whose body starts with `head`, then
// CONTINUE records; a string's header never splits, its characters may (the
// next record then starts with the flag byte again). With an empty `head` and
// no strings nothing is written. The start of every string goes to `starts`.
void WriteSstStrings(QByteArray& out, quint32 base, quint16 firstId, const QByteArray& head, const QStringList& strings,
                     std::vector<TSstStart>& starts);
// The EXTSST record body for strings starting at `starts`.
QByteArray ExtSstBody(const std::vector<TSstStart>& starts);

// The body of a FONT record.
QByteArray FontBody(const QString& name, int height, bool bold, bool italic, quint8 underline, int color);

// One worksheet's records from BOF to EOF; `xfOf` maps the grid's style
// indices to XF indices, texts go to `sst`.
QByteArray SheetStream(const TGrid& g, const std::vector<int>& xfOf, TSstBuilder& sst, bool active);

void Rec(QByteArray& out, quint16 id, const biff::TRecordBuilder& b);
void Rec16(QByteArray& out, quint16 id, quint16 v);

// The file image of the workbook `image` (named `name` in messages) with
// `sheets` added after its sheets (TXlsWriter::AddSheets), or the reason it
// cannot be patched.
TResult PatchAddSheets(const QByteArray& image, const QString& name, const std::vector<const TGrid*>& sheets,
                       QByteArray& out);

}  // namespace xlswrite
