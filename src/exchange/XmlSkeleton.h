#pragma once
// The XML skeleton engine of the tax-service and portal files. A skeleton is a
// text file of XML lines, each with a 12-character prefix that is cut before
// writing; the header runs up to the first line containing "/HEAD", the body
// is grouped in sections introduced by lines containing "Раздел", and its data
// lines (those that hold "SUM" or "PRE" placeholders) are where the rows of a
// report land. Optional attributes stand between two "&" marks and go away
// when their value is zero or empty.
//
// The engine does not know how rows are computed: a block gives its settings
// (the directive values of the script) and its rows, each with its line code,
// analytic code, non-zero flag and the placeholder values already formatted by
// the item evaluator. It writes finished lines to a sink as it goes (the
// skeleton is indexed once, the output is streamed) and returns QStrings; the
// caller encodes them (windows-1251 for the tax service, UTF-8 for the
// portal). Values the target cannot hold are refused here, naming the
// institution, report, line and the character as U+XXXX.
//
// Placeholders are found where the skeleton is loaded, in attribute values and
// text content only, as whole words (never glued to letters or digits), and
// replaced in one pass: an inserted value is never read again, and every value
// is escaped. Every "&" mark leaves the output; a sum or accumulator
// placeholder ("SUM01", "PRE03") that no value fills is written as a zero.
// From the first line holding "ALLITOG" on, output waits in memory until
// Finish fills the grand total.
//
// Lines already passed to the sink before a failure belong to a file the
// caller must discard: every operation that returns false leaves the reason in
// GetLastError and the file is not to be delivered.

#include "exchange/ScriptModel.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <vector>

enum class TSkeletonFormat { Tax, Portal };

// One value of a row: the placeholder keyword of the output item and its text
// as the item evaluator printed it. Sums also carry the number for the grand
// total of `#ALLITOG`.
struct TSkeletonValue {
  QString Keyword;
  QString Text;
  bool IsSum = false;
  double Number = 0;
};

struct TSkeletonRow {
  // Rows of a multi-row report choose their line template by kind.
  enum TKind { Body, Head, HeadTotal, SintSchet };
  int Kind = Body;
  QString LineCode;
  QString Analytic;
  bool NonZero = false;  // at least one sum is not zero (every row with `#EMPTY`)
  QList<TSkeletonValue> Values;  // in the order of the block's output items
};

// The directive values of one block as the interpreter holds them when the
// block runs. Empty texts and zero numbers mean "not set".
struct TSkeletonBlock {
  QString ReportName;  // for messages
  QString Section;     // SECTION of `#FK_FORM` (its digits are compared)
  QStringList Keywords;  // placeholder keywords of the `#OUTPUT_DATA` items, in order
  QString FinId;         // replaces "FINID"
  QString DateCreated;   // replaces "DATESOZD"
  QString RazdPart1, RazdPart2, RazdPart3, RazdPart4;
  QString StartBlock, EndBlock, StartRazdel;
  QStringList OutPred;   // `#OUTPRED` placeholders
  int ForParam = 0;
  int DEmpty = 0;
  // `#COUNTSUM` and `#ALLITOG` hold for the rest of the file once set; the
  // script file and the line of `#COUNTSUM` name a mismatch.
  int CountSum = 0;
  QString AllItog;
  QString ScriptFile;
  int CountSumLine = 0;
  // A multi-row report (the 0503769 layout) is not walked through the
  // skeleton: each row is written through the line template of its kind
  // (`#OUTHEAD`, `#OUTHEADITOG`, `#OUTSINTSCHET`; body rows `#NEWFORM769`
  // when set, else `#OUTBODY`) where the walk stands.
  bool MultiRow = false;
  QString NewForm769, OutSintSchet, OutHead, OutHeadItog, OutBody;
  QList<TSkeletonRow> Rows;
};

// The requisites of the institution (ImportFNS_GetRekvOrg) and the header's
// other values.
struct TTaxHeader {
  QString FileId;       // IDNAME: the file name without ".xml"
  QString ReportName;   // CATELN: its first word
  QDate Today;          // DATA
  QString Year;         // YEAR
  QString FinId;        // FINID
  QString DateCreated;  // DATESOZD
  QString FnsCode, Inn, Kpp, OrgName, Okved, Okpo, Oktmo, HeadName;
};

struct TPortalHeader {
  QDateTime Now;          // DATA, CHANGEDATE (the caller's clock)
  QDate Period;           // DATE: the first day of the month after it
  QString Year;           // FORPERIOD
  QString ReportSetName;  // PERIODICITY
  QString FinId;          // FIN, FINID
  QString DateCreated;    // DATESOZD
  QString Inn, OrgName, Okpo, Oktmo;
  std::function<QUuid()> NewGuid;  // ID, POSIT (tests fix it)
};

// One skeleton line as loaded: the text written (its prefix cut), what kind of
// line it is, and where placeholders may stand. Positions found when the
// skeleton is loaded, so an entity in the skeleton is never taken for a mark
// and an element or attribute name is never rewritten.
struct TSkeletonLine {
  enum TKind { Head, Dropped, Section, Data, Plain };
  TKind Kind = Plain;
  int Number = 0;  // 1-based line of the file
  QString Body;    // the text written
  QString SectionNo;     // digits after "=" of a "Раздел" line
  QString LineCode, Analytic;  // data lines
  QList<QPair<int, int>> Ranges;  // [start, end) of attribute values and text content
  QList<int> Marks;               // the "&" marks, in pairs
};

class TXmlSkeleton {
 public:
  using TSink = std::function<void(const QString& line)>;

  // Largest skeleton accepted.
  static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

  TXmlSkeleton(TSkeletonFormat format, const QString& institution);
  TXmlSkeleton(const TXmlSkeleton&) = delete;
  TXmlSkeleton& operator=(const TXmlSkeleton&) = delete;

  // Reads and indexes a skeleton. Tax: windows-1251 whose XML declaration says
  // so; portal: UTF-8 without BOM. A DOCTYPE or an entity declaration, an
  // unpaired "&" mark, a missing "/HEAD" line or more than kMaxBytes are
  // refused. False with the reason (naming `name` and the line) on failure.
  bool Load(const QByteArray& bytes, const QString& name);
  bool LoadFile(const QString& path);

  // Checks the requisites, then writes the header lines. False with the
  // message "Не заполнены реквизиты учреждения\r(...)!" (or the reason a value
  // cannot be written) and nothing written.
  bool WriteTaxHeader(const TTaxHeader& header, const TSink& sink);
  bool WritePortalHeader(const TPortalHeader& header, const TSink& sink);

  // Writes the rows of one block on their data lines in skeleton order,
  // whatever the order of the rows; the data lines passed over become zero
  // lines. In a skeleton of "Раздел" sections a block's rows match only the
  // data lines of its own section (the number of `#FK_FORM`); without
  // sections, any data line. False when a non-zero row has no data line ahead
  // of the walk (in its section), a
  // value cannot be written, or the block does not give `#COUNTSUM` sums.
  bool WriteBlock(const TSkeletonBlock& block, const TSink& sink);

  // Takes one script directive of the skeleton writers into `block` (the
  // value as the script parser gives it). False for any other key.
  static bool SetDirective(TSkeletonBlock* block, const TScriptDirective& directive);

  // Copies the rest of the skeleton and fills the grand-total lines.
  bool Finish(const TSink& sink);

  QString GetLastError() const { return FLastError; }

  // The text of an inserted value inside XML: & < > " ' as entities, CR, LF
  // and TAB as character references.
  static QString EscapeValue(const QString& value);
  // A sum as the files print it: two decimals, "." and never "-0.00".
  static QString FormatSum(double value);

 private:
  struct TPiece {
    QString Text;
    bool Inserted = false;
  };
  using TPieces = std::vector<TPiece>;

  bool LoadText(const QString& text, const QString& name);
  bool Fail(const QString& text);
  // The first data line at or after `from` for the row; with `section` set,
  // only among the data lines of that section.
  int FindCandidate(const TSkeletonRow& row, int from, const QString& section) const;
  bool CheckValue(const QString& value, const QString& where);
  QString RowPlace(const TSkeletonBlock& block, const QString& code, const QString& analytic) const;
  void Emit(const TPieces& pieces, bool split, const TSink& sink);
  void EmitLine(const TPieces& pieces, const TSink& sink);
  bool FillLine(const TSkeletonLine& line, const TSkeletonBlock& block, const QList<TSkeletonValue>* values,
                const QStringList& keys, int first, int count, int mode, const QString& where, TPieces* out);
  bool WriteRow(const TSkeletonBlock& block, const TSkeletonRow& row, int at, bool useStart, const TSink& sink);
  bool WriteTemplateRows(const TSkeletonBlock& block, const QList<TSkeletonRow>& rows, const TSink& sink);
  bool WriteZeroLine(const TSkeletonBlock& block, const TSink& sink);
  bool PassLine(const TSkeletonBlock& block, const TSink& sink);
  bool WritePlain(const TSkeletonLine& line, const TSkeletonBlock& block, const TSink& sink);
  bool WriteHead(const QList<QPair<QString, QString>>& values, const QStringList& optional,
                 const std::function<QString(const QString&)>& dynamic, const TSink& sink);

  TSkeletonFormat FFormat;
  QString FInstitution;
  QString FName;
  QString FLastError;
  std::vector<TSkeletonLine> FLines;
  int FBodyStart = 0;
  int FCursor = 0;
  // "code\x1fanalytic" -> positions of the data lines, ascending.
  QHash<QString, std::vector<int>> FIndex;
  // "section\x1fcode\x1fanalytic" -> the same, per section ("" before the first).
  QHash<QString, std::vector<int>> FSectionIndex;
  bool FHasSections = false;
  bool FPart3Written = false;
  bool FSeenSection = false;  // a "Раздел" line was passed in the current block's walk
  TSkeletonBlock FLast;  // settings of the last block (rows dropped), for the rest of the skeleton
  int FCountSum = 0;
  QString FAllItog, FScriptFile;
  int FCountSumLine = 0;
  QList<double> FGrandTotal;
  // From the first line holding "ALLITOG" on, output waits here for the totals.
  bool FHolding = false;
  std::vector<std::pair<QString, bool>> FHeld;  // line, is a grand-total line
};
