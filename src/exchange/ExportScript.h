#pragma once
// Reading and checking the export-settings scripts (the treasury, tax-service
// and portal scripts and the treasury import script) before anything runs.
//
// A script is read whole and checked whole: every line that the interpreter
// would misread (a value cut at a second "=", a name that would leave its
// folder, a block that never runs, a form written in two pieces) is an error
// naming its line, and an interpreter runs a script only when it has none.
// The parsed form keeps every directive in script order with its line, so
// that the interpreter walks it directive by directive as the text reads.

#include "exchange/ScriptModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One directive with its value already split and checked. Which of the parts
// is filled depends on the key; the rest stay empty.
struct TParsedDirective : TScriptDirective {
  // Numbers of a numeric key: one for `#FINID`, `#EMPTY`, `#TOTAL` ...;
  // SHEET, FIRST, LAST of `#INPUT_RANGE` (as many as written); the columns of
  // `#INPUT_STRS` and `#INPUT_SUMS`; ID of `#REPORTID`.
  QList<int> Numbers;
  QString Version;                 // `#REPORTID`=ID,VERSION: VERSION; empty without one
  QString Form, Section;           // `#FK_FORM`=FORM,SECTION
  QList<TOutputItem> Items;        // `#OUTPUT_DATA`
  QList<TColumnItem> Columns;      // `#SORT`, `#COLS`
  TFilterCall Filter;              // `#FILTER`, `#OUTPUT_FILTER`
  QStringList Texts;               // `#OUTPRED` placeholders, `#FKFILTER` line codes
};

// The directives from one `#FK_FORM` to the next differing one. The opening
// `#FK_FORM` line is not among the directives (Form and Section carry it).
struct TScriptBlock {
  QString Form;     // FORM: names the treasury file
  QString Section;  // SECTION as written (only its digits are written)
  int FirstLine = 0;  // the opening `#FK_FORM` line
  int LastLine = 0;   // the last directive line of the block (FirstLine when it has none)
  QList<TParsedDirective> Directives;
};

struct TExportScript {
  QString File;  // the path the script was read from (or the name given to the parser)
  TScriptKind Kind = TScriptKind::Treasury;
  // Directives before the first `#FK_FORM`: they set the state the first block
  // starts with.
  QList<TParsedDirective> Prelude;
  // The blocks that run, in order. An export script's closing `#FK_FORM` line
  // opens no block here.
  QList<TScriptBlock> Blocks;
  QList<TScriptMessage> Errors;
  QList<TScriptMessage> Warnings;

  bool Ok() const { return Errors.isEmpty(); }
};

// The limits of a script file: a larger file or a longer line is refused.
inline constexpr qint64 kMaxScriptBytes = 4 * 1024 * 1024;
inline constexpr int kMaxScriptLineBytes = 64 * 1024;
// Limits of the values inside a script.
inline constexpr int kMaxSumOperands = 64;  // arguments of SUM(...) and NEISP(...)
inline constexpr int kMaxItemWidth = 1000;  // PADR/PADL/ACCZ widths, substring lengths
inline constexpr int kMaxNameLength = 100;  // names that become file names

// Reads the script file at `path` and checks it for the interpreter `kind`.
// With `templatesDir` not empty, every `#TEMPLATE` name must be a file in that
// folder. Never fails silently: a file that cannot be read gives the error
// "Не найден файл с настройками экспорта!" (line 0), a file over
// kMaxScriptBytes or a line over kMaxScriptLineBytes an error, and the result
// then has no blocks. Errors and warnings carry `path` as their file.
TExportScript ReadExportScript(const QString& path, TScriptKind kind, const QString& templatesDir = QString());

// The same over the bytes of a script as stored in a file (windows-1251,
// CR LF or LF); `file` is the name that messages carry.
TExportScript ParseExportScript(const QByteArray& bytes, const QString& file, TScriptKind kind,
                                const QString& templatesDir = QString());

// The items of one `#OUTPUT_DATA` value for the interpreter `kind`, checked as
// in a script at line `line`. False, with the first error's text in *error and
// no items, when an item is refused; *warnings (when given) gets what is ignored.
bool ParseOutputItems(const QString& value, TScriptKind kind, int line, QList<TOutputItem>* items,
                      QList<TScriptMessage>* warnings = nullptr, QString* error = nullptr);

// "FK_EXPORT.TXT, строка 12: <text>" (the file's name without its folder; no
// line part for line 0). The form in which a message is shown to a user.
QString FormatScriptMessage(const TScriptMessage& message);

// "treasury", "tax", "portal", "treasury-import"; and back (false for any other text).
QString ScriptKindName(TScriptKind kind);
bool ScriptKindByName(const QString& name, TScriptKind* kind);

// True for a name that may become a file name inside its folder: 1 to
// kMaxNameLength letters (Latin or Russian), digits, "_" and "-". With
// `oneExtension`, exactly one "." that splits two such names ("SKEL.xml").
bool IsBareFileName(const QString& name, bool oneExtension = false);
