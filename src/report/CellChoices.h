#pragma once
// The catalog choices of the data entry window, one row of a table per
// attribute (and per report where a report has its own variant).
//
// For an input cell a choice says what the user chooses from: a caption and
// one to three lists, each a browse of the data module with its bound
// parameters, the columns shown, the filter groups (conditions and names), the
// group applied at first and the row to stand on (the cell's current value).
// Given the rows the user chose, it says what the choice writes: the cell's
// text (parsed into the record like a typed text), texts of neighbouring cells
// and values stored straight into the record. The window opens the selection
// dialog a choice describes, hands the chosen rows back and writes the result
// with ApplyChoiceResult.
//
// QtCore only. The filter conditions come from the data module the context names.

#include "db/DBManager.h"
#include "report/InputControl.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// What a choice depends on.
struct TChoiceContext {
  TdmDB* Db = nullptr;     // builds the lists' conditions (not owned); none: no lists
  TFieldAttribEnum Attrib = FLD_STANDARD;
  qint64 ReportId = -1;    // REPORTS id of the open report
  QString ReportSubCode;   // the template's #REPORTSUBCODE
  int Group = 0;           // 1-based group number of the cell's field; 0 outside groups
  int Year = 0;            // year of the reporting period
  int OrgType = 0;         // the engine's institution type
  QString FinCode;         // financing-type code of the open sheet
  bool AccWoFin = false;   // accounts are shown without the financing-type digit
  QString CellText;        // the cell's text, trimmed
  QString RightText;       // the text of the cell three columns to the right, trimmed
  std::optional<TFieldMR> Record;  // the record shown in the row; none for a static cell
};

// The row a list stands on when the dialog opens: the first row whose Fields
// (each trimmed, joined) equal Value, or begin with it with Prefix. No row
// (the first one is shown) when Value is empty or nothing matches.
struct TChoicePosition {
  QStringList Fields;
  QString Value;
  bool Prefix = false;
};

// A list narrowed by the current row of another list of the same dialog: the
// extra condition WhenKey when the first character of the leader's Field is
// Key, else Otherwise; WhenLeaderEmpty while the leader has no rows. Without a
// Field the list is narrowed only when the dialog opens, and only when the
// leader is empty.
struct TChoiceFollow {
  int Leader = -1;  // index of the leading list; -1 when the list follows none
  QString Field;
  QString Key;
  QString WhenKey, Otherwise, WhenLeaderEmpty;  // extra conditions: " and (...)"
};

struct TChoiceList {
  TdmDB::TChoiceBrowse Browse = TdmDB::TChoiceBrowse::Catalog;
  QString Catalog;                 // the table of the Catalog* browses
  fb::TParams Params;              // bound by the browse; every filter runs with them
  QStringList Fields, Titles;      // the columns; an empty title hides its column
  QStringList Conditions, Names;   // the filter groups
  int Selected = 0;                // the group applied when the dialog opens
  TChoicePosition Position;        // also identifies the chosen row of a following list
  // A list the user may leave out: its row counts only when the user went into
  // the list or it stood on the cell's current value.
  bool Optional = false;
  TChoiceFollow Follow;
};

// The row chosen in one list: its fields by upper-case name; none when nothing
// was chosen there.
using TChosenRow = std::optional<QVariantMap>;

// What a choice writes. Neighbours are written first, then the record values
// are stored, then the cell's text is parsed into the record.
struct TChoiceResult {
  std::optional<QString> CellText;
  QList<QPair<int, QString>> Neighbours;  // column offset from the cell -> text
  QList<QPair<TFieldAttribEnum, QVariant>> RecordValues;
  bool Empty() const { return !CellText && Neighbours.isEmpty() && RecordValues.isEmpty(); }
};

struct TChoice {
  QString Caption;
  QList<TChoiceList> Lists;  // one to three; empty when the cell offers no catalog choice
  TChoiceContext Context;
  TChoiceResult (*Result)(const TChoiceContext&, const QList<TChosenRow>&) = nullptr;
};

// The context of the input cell (row, col) of the engine's open report; its
// Attrib is FLD_STANDARD when the cell takes no input.
TChoiceContext ChoiceContextAt(TInputControl& engine, int row, int col);
// The choice of a cell; no lists for an attribute without a catalog choice (the
// source document and the memo lines have dialogs of their own) or without the
// context's data module.
TChoice CellChoice(const TChoiceContext& context);
// What the rows chosen in the lists of `choice` (one per list, in list order)
// write; empty when a list that must be chosen from has no row.
TChoiceResult ChoiceResult(const TChoice& choice, const QList<TChosenRow>& rows);
// Writes a result into the cell (row, col) through the engine: neighbour texts
// into the grid, record values with SetRecordValues (skipped for a static
// cell), the cell's text with ApplyCellEdit. False, with the engine's
// GetLastError() when it refused, when nothing was written.
bool ApplyChoiceResult(TInputControl& engine, int row, int col, const TChoiceResult& result);

// The 0-based visible row of `dataSet` the position names; -1 when none.
int ChoicePositionRow(const TIBDataSet& dataSet, const TChoicePosition& position);
// The extra condition of a following list for the leader's current row.
QString ChoiceFollowCondition(const TChoiceFollow& follow, const TIBDataSet& leader);
// The beginning of the catalog code a cell's KBK stands for: a code shorter
// than 18 characters that does not start with "710" gets "710" in front.
QString KbkLookupPrefix(const QString& code);
