#pragma once
// The export-settings scripts as the interpreters see them once read: every
// directive line parsed and checked (line number kept for messages), the
// output items and column lists split into their parts. The parser
// (ExportScript) fills these; the item evaluator (ScriptItems) and the
// writers (treasury text, tax and portal XML) only read them.
//
// The text of a script is windows-1251 with CR LF (or LF) line ends; values
// here are already decoded.

#include <QList>
#include <QString>
#include <QStringList>

// A message about a script: the file, the 1-based line and the text. An error
// stops the run before anything is written; a warning (an unknown key, a column
// name that is no attribute) is listed and the run goes on.
struct TScriptMessage {
  QString File;
  int Line = 0;
  QString Text;
};

// Which interpreter reads a script: the directives each accepts differ.
enum class TScriptKind { Treasury, Tax, Portal, TreasuryImport };

// The function of an output item: NAME(KEYWORD,A,B).
enum TItemFunc : int {
  ITEMFUNC_NONE = 0,
  ITEMFUNC_SUBSTR = 1,  // any other name: substring of the text from A, B characters
  ITEMFUNC_PADR = 2,
  ITEMFUNC_PADL = 3,
  ITEMFUNC_LAST = 4,
  ITEMFUNC_SUBTOTAL = 5,
  ITEMFUNC_SUM = 6,
  ITEMFUNC_PERC = 7,
  ITEMFUNC_ACCZ = 8,
  ITEMFUNC_ACCS = 9,
  ITEMFUNC_ACCDR = 10,
  ITEMFUNC_NEISP = 11,
};

// One operand of SUM(...) and NEISP(...): "SUMnn" (the row's sum nn) or a
// three-letter prefix with nn ("PREnn", an accumulator), optionally negated.
struct TSumOperand {
  bool Negated = false;
  bool Accumulator = false;  // PREnn (or another three-letter prefix) rather than SUMnn
  int Number = 0;            // nn, 1-based
};

// One item of `#OUTPUT_DATA`: a keyword, or a call NAME(KEYWORD,A,B).
struct TOutputItem {
  int Line = 0;
  QString Text;      // the item as written, trimmed
  QString Keyword;   // the keyword (the call's first argument); empty for an empty item
  int Func = ITEMFUNC_NONE;
  QString FuncName;  // upper-cased name of the call
  QString A, B;      // second and third argument as written (PADR(KBK,0,20): A "0", B "20")
  int IntA = 0, IntB = 0;        // the same as numbers where the function takes numbers
  QList<TSumOperand> Operands;   // SUM and NEISP
};

// A column of `#SORT` or `#COLS`: an attribute name, optionally with a column
// function NAME(COL,A,B) (ACTPAS kind 1, any other name kind 2).
struct TColumnItem {
  QString Name;  // "FLD_KBK"
  int Attrib = -1;  // the attribute, -1 for a name that is none (a warning)
  int FuncKind = 0;
  int A = 0, B = 0;
};

// `#FILTER` and `#OUTPUT_FILTER`: a keyword and its arguments (ARG1 is the
// second list item).
struct TFilterCall {
  QString Keyword;  // upper-cased; empty: no filter
  QStringList Args;
};

// One directive line: KEY=VALUE. Key upper-cased; Value the text between the
// first and the second "=" (for line-valued keys everything after the first).
struct TScriptDirective {
  int Line = 0;
  QString Key;
  QString Value;
};
