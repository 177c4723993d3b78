/*
 * Turns the bytes of an export-settings script into a TExportScript of #FK_FORM blocks, prelude
 * directives, errors and warnings, for one of four interpreters: the treasury, tax-service and
 * portal exports, and the treasury import. ParseExportScript first refuses the whole file for an
 * over-long line, an oversized file, a UTF-8 byte order mark or UTF-8 content. It then decodes
 * each windows-1251 line, refuses any line holding control characters and passes the rest to
 * TParser::ParseLine. ParseLine finds the key in kKeys for the script's kind, reads the value by
 * its TValue rule and files the directive in the open block or in the prelude. Bad lines add
 * messages and parsing goes on; TParser::Finish then checks the block structure once and stops at
 * the first structural error. ParseOutputItems uses the same parser to check a single #OUTPUT_DATA
 * value on its own.
 */
#include "exchange/ExportScript.h"

#include "db/FieldRecord.h"
#include "util/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Which interpreters know a key.
enum : int { KT = 1, KX = 2, KG = 4, KI = 8, KTX = KT | KX, KTXG = KT | KX | KG, KALL = KT | KX | KG | KI };

// Gives the one bit of the KT/KX/KG/KI set that stands for the kind. A value outside the four
// enumerators gives 0, so FindKey and the filter and function tables match nothing for it.
int KindBit(TScriptKind kind) {
  switch (kind) {
    case TScriptKind::Treasury: return KT;
    case TScriptKind::Tax: return KX;
    case TScriptKind::Portal: return KG;
    case TScriptKind::TreasuryImport: return KI;
  }
  return 0;
}

// How a key's value is read and checked.
enum class TValue {
  FkForm,        // FORM,SECTION
  ReportId,      // ID[,VERSION]
  Number,        // one number within the rule's bounds
  FirstWord,     // a number as the first word (the rest is a comment)
  InputRange,    // SHEET,FIRST,LAST
  Columns,       // a list of template columns (at most Max entries)
  RowFilter,     // KEYWORD[,ARG...]
  OutputFilter,  // KEYWORD[,ARG...]
  Anything,      // read as written, "=" not needed
  Text,          // text up to the second "=" (a second "=" is an error)
  Line,          // everything after the first "="
  OutputData,    // items separated by "|"
  ColumnList,    // #SORT, #COLS
  Template,      // a file name with one extension
  BareName,      // a name that becomes part of a file name
  Placeholders,  // names separated by "|"
  CodeList,      // texts separated by ","
  Execute,       // "#$": no value
};

// One directive: its name as written (upper case), the set of interpreters that accept it, and how
// its value is read.
struct TKeyRule {
  const char* Key;
  int Kinds;
  TValue Value;
  // Only Number and FirstWord use Min and Max, as bounds. Columns uses Max as the entry count, for
  // example 16 for #INPUT_STRS. Every other rule leaves both at 0.
  qint64 Min = 0, Max = 0;  // Number, FirstWord; Columns: Max entries
};

// Every bound must stay within this value, because ReadNumber casts the result to int.
constexpr qint64 kIntMax = 2147483647;

// The directives of the four interpreters: the treasury export's, those the
// tax-service and portal exports add, and the treasury import's.
const TKeyRule kKeys[] = {
    {"#FK_FORM", KALL, TValue::FkForm},
    {"#REPORTID", KALL, TValue::ReportId},
    {"#FINID", KALL, TValue::Number, 0, kIntMax},
    {"#FORMATTYPE", KTXG, TValue::Number, 0, 99},
    {"#EMPTY", KTXG, TValue::Number, 0, 2},
    {"#INPUT_RANGE", KALL, TValue::InputRange},
    {"#INPUT_STRS", KALL, TValue::Columns, 0, 16},
    {"#INPUT_SUMS", KALL, TValue::Columns, 0, 14},
    {"#NUM_GROUP", KALL, TValue::Number, 0, 1000},
    {"#FILTER", KTXG, TValue::RowFilter},
    {"#OUTPUT_FILTER", KTX, TValue::OutputFilter},
    {"#RESET_PREVALUES", KTXG, TValue::Anything},
    {"#OUTPUT_HEAD", KTX, TValue::Line},
    {"#OUTPUT_DATA", KALL, TValue::OutputData},
    {"#SORT", KTXG, TValue::ColumnList},
    {"#TOTALSONTOP", KTXG, TValue::Number, 0, 1},
    {"#TOTALS_COUNT", KTXG, TValue::Number, 0, 20},
    {"#TOTAL", KTXG, TValue::Number, 1, 20},
    {"#COLS", KTXG, TValue::ColumnList},
    {"#HIDE", KTXG, TValue::Text},
    {"#ALGORITHM", KTXG, TValue::Number, 0, 100},
    {"#WRITEFKBEGIN", KTXG, TValue::Number, 0, 2},
    // Tax service and portal.
    {"#TEMPLATE", KX | KG, TValue::Template},
    {"#PREFIXNAME", KX | KG, TValue::BareName},
    {"#DEMPTY", KX, TValue::Number, 0, kIntMax},
    {"#FORPARAM", KX | KG, TValue::Number, 0, 64},
    {"#STARTBLOCK", KX | KG, TValue::Text},
    {"#ENDBLOCK", KX | KG, TValue::Text},
    {"#OUTSINTSCHET", KX | KG, TValue::Line},
    {"#NEWFORM769", KX, TValue::Line},
    {"#RAZDPART1", KX, TValue::Line},
    {"#RAZDPART2", KX, TValue::Line},
    {"#RAZDPART3", KX, TValue::Line},
    {"#RAZDPART4", KX, TValue::Line},
    {"#OUTHEAD", KX | KG, TValue::Line},
    {"#OUTBODY", KX | KG, TValue::Line},
    {"#OUTHEADITOG", KG, TValue::Line},
    {"#STARTRAZDEL", KX, TValue::Line},
    {"#ALLITOG", KX, TValue::Line},
    {"#COUNTSUM", KX, TValue::Number, 0, 64},
    {"#COUNTPART", KX, TValue::Number, 0, kIntMax},
    {"#OUTPRED", KX | KG, TValue::Placeholders},
    {"#TYPEVALUE", KX | KG, TValue::Text},
    // Treasury import.
    {"#CODE_STR_DOP", KI, TValue::Number, 0, 1000},
    {"#UPDATE", KI, TValue::Number, 0, kIntMax},
    {"#FINUPD", KI, TValue::Number, 0, kIntMax},
    {"#DYNAMIC", KI, TValue::FirstWord, 0, kIntMax},
    {"#FDK", KI, TValue::Anything},
    {"#FKFILTER", KI, TValue::CodeList},
    {"#$", KI, TValue::Execute},
};

// A plain linear search. The key must already be upper case, which ParseLine ensures. A key that
// only other interpreters know gives null; for example "#TEMPLATE" under Treasury gives null, and
// the line is then skipped with an "unknown key" warning.
const TKeyRule* FindKey(const QString& key, TScriptKind kind) {
  const int bit = KindBit(kind);
  for (const TKeyRule& r : kKeys)
    if ((r.Kinds & bit) && key == QLatin1String(r.Key)) return &r;
  return nullptr;
}

// Row filters with the arguments each needs; the portal knows four of them.
struct TFilterRule {
  const char* Keyword;
  int Kinds;
  // How many non-empty arguments ReadFilter requires after the keyword; for example "CODE_STR"
  // needs two.
  int MinArgs;
};
const TFilterRule kRowFilters[] = {
    {"CODE_STR", KTX, 2}, {"ACTPAS", KTXG, 1}, {"TRUE", KTXG, 0},   {"ONE", KTX, 1},    {"KBKTRUE", KTX, 0},
    {"KBKDTYPE", KTX, 1}, {"ACCDTYPE", KTX, 1}, {"ACCD", KTX, 1}, {"FRM779", KTXG, 2}, {"KSBU", KTXG, 1},
};
// #OUTPUT_FILTER itself is known only to the treasury and tax kinds, so the portal never reaches
// this table.
const TFilterRule kOutputFilters[] = {{"BACC", KTX, 0}, {"SUM", KTX, 0}};

// The functions of output items: kind and the interpreters that know them. A
// name the treasury does not know is a substring; the other interpreters
// refuse it.
struct TFuncRule {
  const char* Name;
  int Func;
  int Kinds;
};
// A name not listed here is read by ReadItem as ITEMFUNC_SUBSTR, which only the treasury kind
// accepts.
const TFuncRule kFuncs[] = {
    {"PADR", ITEMFUNC_PADR, KTXG}, {"PADL", ITEMFUNC_PADL, KTXG},   {"LAST", ITEMFUNC_LAST, KTXG},
    {"SUBTOTAL", ITEMFUNC_SUBTOTAL, KTX}, {"SUM", ITEMFUNC_SUM, KT}, {"PERC", ITEMFUNC_PERC, KTXG},
    {"ACCZ", ITEMFUNC_ACCZ, KTXG}, {"ACCS", ITEMFUNC_ACCS, KTXG},   {"ACCDR", ITEMFUNC_ACCDR, KTX},
    {"NEISP", ITEMFUNC_NEISP, KT},
};

// Output keywords with a meaning of their own; anything else is a sum, an
// accumulator, a literal or an attribute name.
const char* const kKeywords[] = {
    "FIN",       "KOSGU",         "KVR",          "ITSTR",         "RAZDB",         "SUBSIDIC",
    "FINVL",     "OKATO",         "OKATO2",       "ELEMB",         "KGBK",          "KGBK2",
    "CTRLTYPE",  "CREASON",       "GOSUSL",       "OKVED",         "BAC",           "NAME_ITSTR",
    "DEALTYPE",  "KRDOCTYPE",     "NAME_CTRLTYPE", "NAME_SUBSIDIC", "NAME_FINVL",   "NAME_GOSUSL",
    "NAMESHORT_SUBSIDIC", "NAMESHORT_GOSUSL", "KBK", "KBKD", "NUM_STR", "CODE_STR",
    "CODE_STR_DOP", "NAME_STR",   "YEARZ",        "KRDOCNUM",      "KRDOCDATE",     "DATE1",
    "CRLF",      "EMPTY",         "0",            "0.0",
};

// An empty string fails, and only '0' to '9' pass, so a sign, a blank inside the text or a
// non-ASCII digit is refused.
bool IsAsciiDigits(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// A whole number written with digits only (no sign, no blanks inside) within
// [lo, hi].
bool ReadNumber(const QString& text, qint64 lo, qint64 hi, int* out) {
  // Blanks around the number are allowed; blanks inside it are not.
  const QString s = text.trimmed();
  // Ten digits at most (no more than 9999999999) cannot overflow toLongLong, so the range check
  // that follows always sees the true value.
  if (!IsAsciiDigits(s) || s.size() > 10) return false;
  const qint64 v = s.toLongLong();
  // For example "2147483648" passes the digit and length checks but exceeds kIntMax, so it is
  // refused.
  if (v < lo || v > hi) return false;
  // out may be null when the caller only needs the check, as CheckKeyword does.
  if (out) *out = int(v);
  return true;
}

// Accepts Latin letters, digits, '_' and '-'. It also accepts the Russian alphabet: the basic
// Cyrillic capitals and small letters, plus Ё and ё, which lie outside 0x0410–0x044F.
bool IsNameChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
         (u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451;
}

// Splits at `sep` outside parentheses. False, with the reason, for a ")"
// without its "(" or a "(" never closed.
bool SplitOutside(const QString& text, QChar sep, QStringList* items, QString* why) {
  // The output list is cleared first, so a failed split never leaves items from an earlier call.
  items->clear();
  int depth = 0;
  QString cur;
  // Parentheses and any separators inside them stay in the item text. For example
  // "PADR(FIN,0,5)|SUM1" split at '|' gives "PADR(FIN,0,5)" and "SUM1".
  for (QChar c : text) {
    if (c == QLatin1Char('(')) {
      ++depth;
    } else if (c == QLatin1Char(')')) {
      if (--depth < 0) {
        *why = QStringLiteral("закрывающая скобка «)» без открывающей в «%1»").arg(text);
        return false;
      }
    } else if (c == sep && depth == 0) {
      // Each item is trimmed. Two separators in a row give an empty item, which the callers either
      // keep or skip.
      items->append(cur.trimmed());
      cur.clear();
      continue;
    }
    cur.append(c);
  }
  if (depth != 0) {
    *why = QStringLiteral("не закрыта скобка в «%1»").arg(text);
    return false;
  }
  // The last piece is always appended, so an empty text gives one empty item rather than none.
  items->append(cur.trimmed());
  return true;
}

// 0 when the bytes are not valid UTF-8 or hold no byte above 0x7F; otherwise
// the 1-based line of the first multi-byte sequence. A windows-1251 text of
// Russian words is practically never valid UTF-8 as a whole (a small letter,
// 0xE0..0xFF, would have to be followed by bytes 0x80..0xBF), so a script that
// is valid UTF-8 and has non-ASCII bytes was saved as UTF-8.
int Utf8FirstLine(const QByteArray& b) {
  // Stays 0 until the first valid multi-byte sequence is seen. Scanning then goes on, because any
  // later invalid byte makes the whole text non-UTF-8 and the result 0.
  int firstLine = 0;
  int line = 1;
  // Returns false past the end of the bytes, so a sequence cut off at the end makes the text
  // non-UTF-8.
  const auto cont = [&](qsizetype i) { return i < b.size() && (uchar(b[i]) & 0xC0) == 0x80; };
  for (qsizetype i = 0; i < b.size();) {
    const uchar c = uchar(b[i]);
    if (c < 0x80) {
      // Only ASCII bytes are counted as newlines. Lead and continuation bytes are always 0x80 or
      // above, so they can never be '\n'.
      if (c == '\n') ++line;
      ++i;
      continue;
    }
    int n = 0;
    // 0xC0 and 0xC1 are left out: they could only begin overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (i + 1 >= b.size()) return 0;
      const uchar c1 = uchar(b[i + 1]);
      // After 0xE0 the next byte must be at least 0xA0, which excludes overlong forms. After 0xED
      // it must be at most 0x9F, which excludes the surrogate code points.
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;
      n = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (i + 1 >= b.size()) return 0;
      const uchar c1 = uchar(b[i + 1]);
      // After 0xF0 the next byte must be at least 0x90 (no overlong forms). After 0xF4 it must be
      // at most 0x8F, which keeps the code point at or below U+10FFFF.
      if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;
      n = 3;
    } else {
      // A continuation byte in lead position, or a byte from 0xF5 to 0xFF, cannot start a
      // sequence, so the text is not UTF-8.
      return 0;
    }
    for (int k = 1; k <= n; ++k)
      if (!cont(i + k)) return 0;
    if (firstLine == 0) firstLine = line;
    i += n + 1;
  }
  return firstLine;
}

// Collects everything into FScript. The caller calls ParseLine once per line in order, then Finish
// once. FBlock, FFormFailed, FTotals and FTotal carry state from one line to the next.
class TParser {
 public:
  // An empty templatesDir skips the check that a #TEMPLATE file exists; ParseOutputItems passes an
  // empty one.
  TParser(const QString& file, TScriptKind kind, const QString& templatesDir)
      : FTemplatesDir(templatesDir) {
    FScript.File = file;
    FScript.Kind = kind;
  }

  // Each message carries the file name and line. ParseOutputItems treats any entry in Errors as a
  // refusal.
  void Error(int line, const QString& text) { FScript.Errors.append({FScript.File, line, text}); }
  // A line refused before it was read: it may have opened a block, so the
  // block structure is not judged.
  void RefuseLine(int line, const QString& text) {
    Error(line, text);
    FFormFailed = true;
  }
  void Warning(int line, const QString& text) { FScript.Warnings.append({FScript.File, line, text}); }

  void ParseLine(int n, const QString& raw);
  // One #OUTPUT_DATA value alone: its items, and the messages about it.
  TExportScript ParseOne(const QString& key, const QString& value, int line, QList<TOutputItem>* items) {
    TParsedDirective d;
    d.Line = line;
    d.Key = key;
    d.Value = value;
    // The dereference is sound for "#OUTPUT_DATA", which every kind knows. Items are copied out
    // only when the whole value reads without a refusal.
    if (ReadValue(*FindKey(key, FScript.Kind), &d)) *items = d.Items;
    return FScript;
  }
  TExportScript Finish(int lastLine);

 private:
  // The import checks less: it keeps no group counts, reads items as written, and Finish applies
  // different block rules to it.
  bool Export() const { return FScript.Kind != TScriptKind::TreasuryImport; }
  bool ReadValue(const TKeyRule& rule, TParsedDirective* d);
  bool ReadItem(const QString& text, int line, TOutputItem* item);
  bool CheckKeyword(const QString& keyword, int line);
  bool ReadOperand(const QString& text, int line, TSumOperand* op);
  bool ReadColumn(const QString& text, int line, TColumnItem* col);
  bool ReadFilter(const QString& key, const QString& value, bool rows, int line, TFilterCall* f);
  void TrackGroup(const TParsedDirective& d);

  TExportScript FScript;
  QString FTemplatesDir;
  int FBlock = -1;  // the block directives go to; none before the first #FK_FORM
  bool FFormFailed = false;  // an #FK_FORM line was refused: the block structure is unknown
  // The group description as the directives build it: totals appended by
  // #TOTALS_COUNT since the last #REPORTID, and the one #TOTAL selected.
  int FTotals = 0;
  // 0 means no total is selected. It is reset at each #REPORTID; #TOTAL's own rule (1 to 20) keeps
  // it from being set back to 0.
  int FTotal = 0;
};

void TParser::ParseLine(int n, const QString& raw) {
  const QString t = raw.trimmed();
  // The line is trimmed first, so indented blank lines and indented "//" lines are also skipped.
  if (t.isEmpty() || t.startsWith(QLatin1String("//"))) return;
  const qsizetype eq = t.indexOf(QLatin1Char('='));
  TParsedDirective d;
  d.Line = n;
  // The key is everything before the first '='; a line without '=', such as "#$", is all key. It
  // is upper-cased, so "#fk_form" matches too.
  d.Key = (eq < 0 ? t : t.left(eq)).trimmed().toUpper();
  const TKeyRule* rule = FindKey(d.Key, FScript.Kind);
  if (!rule) {
    // An unknown key is only a warning, and the key is cut to 60 characters in the message.
    Warning(n, QStringLiteral("Неизвестный ключ «%1» пропущен").arg(d.Key.left(60)));
    return;
  }
  const QString rest = eq < 0 ? QString() : t.mid(eq + 1);
  // Only Anything and Execute keys may stand without '='.
  if (eq < 0 && rule->Value != TValue::Anything && rule->Value != TValue::Execute) {
    Error(n, QStringLiteral("После ключа «%1» нет знака «=» и значения").arg(d.Key));
    // The refused line may have been meant to open a block, so Finish must not judge the block
    // structure.
    if (d.Key == QLatin1String("#FK_FORM")) FFormFailed = true;
    return;
  }
  // These three rules keep the value exactly as written, including any further '=' and surrounding
  // blanks.
  if (rule->Value == TValue::Line || rule->Value == TValue::Anything || rule->Value == TValue::Execute) {
    d.Value = rest;
  } else {
    // The value ends at a second "=": what follows would be dropped without a word.
    const qsizetype eq2 = rest.indexOf(QLatin1Char('='));
    // For example "#HIDE=a=b" is refused, since a Text value stops at a second '='.
    if (eq2 >= 0) {
      Error(n, QStringLiteral("Второй знак «=» в значении ключа «%1»: часть «%2» была бы отброшена")
                   .arg(d.Key, rest.mid(eq2).left(60)));
      if (d.Key == QLatin1String("#FK_FORM")) FFormFailed = true;
      return;
    }
    // The value is stored untrimmed. ReadValue trims it for most rules, and SplitOutside trims the
    // #OUTPUT_DATA items.
    d.Value = rest;
  }
  // ReadValue has already written the reason; the directive is dropped, so it reaches neither a
  // block nor the prelude.
  if (!ReadValue(*rule, &d)) {
    if (d.Key == QLatin1String("#FK_FORM")) FFormFailed = true;
    return;
  }

  if (d.Key == QLatin1String("#FK_FORM")) {
    // A line repeating the open block's value does not end it: the block runs
    // on with the directives that follow.
    if (FBlock >= 0 && FScript.Blocks[FBlock].Form == d.Form && FScript.Blocks[FBlock].Section == d.Section) {
      Warning(n, QStringLiteral("Строка «#FK_FORM» повторяет открытый блок (строка %1): блок продолжается")
                     .arg(FScript.Blocks[FBlock].FirstLine));
      return;
    }
    // The form may be empty here. A closing line such as "#FK_FORM=" is valid, and Finish checks
    // names only in the blocks that remain after it is removed.
    TScriptBlock b;
    b.Form = d.Form;
    b.Section = d.Section;
    b.FirstLine = b.LastLine = n;
    FScript.Blocks.append(b);
    // From here on, directives go into the new block.
    FBlock = int(FScript.Blocks.size()) - 1;
    return;
  }
  // Run for every directive that is kept, in a block or in the prelude; its errors do not stop the
  // directive from being stored.
  TrackGroup(d);
  if (FBlock >= 0) {
    FScript.Blocks[FBlock].Directives.append(d);
    // Finish uses LastLine to name where an unclosed last block ends.
    FScript.Blocks[FBlock].LastLine = n;
  } else {
    if (d.Key == QLatin1String("#$")) Warning(n, QStringLiteral("Строка «#$» стоит до первого блока «#FK_FORM»"));
    // Directives before the first #FK_FORM belong to no block.
    FScript.Prelude.append(d);
  }
}

// #TOTAL must name a total that #TOTALS_COUNT has made, and #COLS, #HIDE and
// #ALGORITHM need a selected total: otherwise they would reach past the
// group's totals.
void TParser::TrackGroup(const TParsedDirective& d) {
  // The import kind has no report groups, so nothing is tracked for it.
  if (!Export()) return;
  if (d.Key == QLatin1String("#REPORTID")) {
    // A #REPORTID starts a new report's group, so earlier totals no longer count.
    FTotals = FTotal = 0;
  } else if (d.Key == QLatin1String("#TOTALS_COUNT")) {
    // Counts add up across lines: "#TOTALS_COUNT=3" then "#TOTALS_COUNT=2" give 5, so "#TOTAL=5"
    // is accepted and "#TOTAL=6" is refused.
    FTotals += d.Numbers.value(0);
  } else if (d.Key == QLatin1String("#TOTAL")) {
    const int n = d.Numbers.value(0);
    // On a refusal FTotal keeps its earlier selection.
    if (n > FTotals)
      Error(d.Line, QStringLiteral("«#TOTAL=%1»: в группе отчета %2 итогов (см. «#TOTALS_COUNT» после «#REPORTID»)")
                        .arg(n)
                        .arg(FTotals));
    else
      FTotal = n;
  } else if (d.Key == QLatin1String("#COLS") || d.Key == QLatin1String("#HIDE") ||
             d.Key == QLatin1String("#ALGORITHM")) {
    // The directive is still stored after this error, since ParseLine appends it anyway.
    if (FTotal == 0) Error(d.Line, QStringLiteral("Перед «%1» не выбран итог строкой «#TOTAL»").arg(d.Key));
  }
}

// Each false return here has already added an Error; a true return may still have added warnings.
bool TParser::ReadValue(const TKeyRule& rule, TParsedDirective* d) {
  const int n = d->Line;
  const QString v = d->Value.trimmed();
  switch (rule.Value) {
    case TValue::FkForm: {
      // A split on ',' always gives at least one part, so parts.value(0) is never missing.
      const QStringList parts = v.split(QLatin1Char(','));
      d->Form = parts.value(0).trimmed();
      // The section is everything after the first comma, joined back: "F1, 2,a" gives form "F1"
      // and section "2,a".
      d->Section = parts.mid(1).join(QLatin1Char(',')).trimmed();
      // An empty FORM is left to the block check: a closing line needs none.
      if (!d->Form.isEmpty() && !IsBareFileName(d->Form)) {
        Error(n, QStringLiteral("Имя формы «%1» в «#FK_FORM» становится именем файла: допустимы только буквы, "
                                "цифры, «_» и «-»")
                     .arg(d->Form.left(60)));
        return false;
      }
      return true;
    }
    case TValue::ReportId: {
      const QStringList parts = v.split(QLatin1Char(','));
      int id = 0;
      // parts[0] always exists. More than one comma is refused: "12,v1" gives Numbers {12} and
      // Version "v1".
      if (parts.size() > 2 || !ReadNumber(parts[0], 0, kIntMax, &id)) {
        Error(n, QStringLiteral("«#REPORTID»: номер отчета пишется цифрами, версия — через запятую; «%1» не таков")
                     .arg(v.left(60)));
        return false;
      }
      d->Numbers = {id};
      if (parts.size() == 2) {
        d->Version = parts[1].trimmed();
        // The version may be up to 20 characters of letters or digits (in any script), '.', '_' or
        // '-'.
        bool ok = !d->Version.isEmpty() && d->Version.size() <= 20;
        for (QChar c : d->Version)
          ok = ok && (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-'));
        if (!ok) {
          Error(n, QStringLiteral("«#REPORTID»: версия отчета «%1» — не код версии").arg(d->Version.left(60)));
          return false;
        }
      }
      return true;
    }
    case TValue::Number:
    case TValue::FirstWord: {
      // FirstWord takes the text before the first blank: "5 rows" reads as 5. A tab does not
      // separate words here.
      const QString word = rule.Value == TValue::FirstWord ? v.section(QLatin1Char(' '), 0, 0) : v;
      int x = 0;
      if (!ReadNumber(word, rule.Min, rule.Max, &x)) {
        Error(n, QStringLiteral("Значение «%1» должно быть целым числом от %2 до %3, а не «%4»")
                     .arg(d->Key)
                     .arg(rule.Min)
                     .arg(rule.Max)
                     .arg(v.left(60)));
        return false;
      }
      d->Numbers = {x};
      return true;
    }
    case TValue::InputRange: {
      // SHEET (0..255), FIRST and LAST row (0..65536; LAST 0 = the last used row).
      const QStringList parts = v.split(QLatin1Char(','));
      // The upper bound depends on position: sheet, then first row, then last row.
      const qint64 hi[] = {255, 65536, 65536};
      // One or two parts are also accepted; for example "1" gives only the sheet. An empty value
      // gives one empty part, which ReadNumber refuses.
      bool ok = parts.size() <= 3;
      for (int i = 0; ok && i < parts.size(); ++i) {
        int x = 0;
        ok = ReadNumber(parts[i], 0, hi[i], &x);
        // The number is appended even when its read fails; the error that follows makes that
        // harmless.
        d->Numbers << x;
      }
      // "0,10,5" is refused because its last row comes before its first; "0,10,0" is accepted,
      // since 0 means the last used row.
      if (ok && d->Numbers.size() == 3 && d->Numbers[2] != 0 && d->Numbers[2] < d->Numbers[1]) ok = false;
      if (!ok) {
        Error(n, QStringLiteral("«#INPUT_RANGE»: ожидаются лист (0–255), первая и последняя строка (0–65536, "
                                "последняя не раньше первой), а не «%1»")
                     .arg(v.left(60)));
        return false;
      }
      return true;
    }
    case TValue::Columns: {
      const QStringList parts = v.split(QLatin1Char(','));
      // At most rule.Max entries, each from 1 to 256. An empty value is refused because an empty
      // part fails ReadNumber.
      bool ok = parts.size() <= rule.Max;
      for (int i = 0; ok && i < parts.size(); ++i) {
        int x = 0;
        ok = ReadNumber(parts[i], 1, 256, &x);
        d->Numbers << x;
      }
      if (!ok) {
        Error(n, QStringLiteral("«%1»: ожидаются номера столбцов шаблона (1–256, не больше %2), а не «%3»")
                     .arg(d->Key)
                     .arg(rule.Max)
                     .arg(v.left(60)));
        return false;
      }
      return true;
    }
    case TValue::RowFilter:
    case TValue::OutputFilter:
      return ReadFilter(d->Key, v, rule.Value == TValue::RowFilter, n, &d->Filter);
    // These need nothing more at this point: Text has already been checked for a second '=' in
    // ParseLine, and Execute's value is not used.
    case TValue::Anything:
    case TValue::Text:
    case TValue::Line:
    case TValue::Execute:
      return true;
    case TValue::OutputData: {
      QStringList parts;
      QString why;
      // Splits the untrimmed value; SplitOutside trims each item.
      if (!SplitOutside(d->Value, QLatin1Char('|'), &parts, &why)) {
        Error(n, QStringLiteral("«#OUTPUT_DATA»: %1").arg(why.left(200)));
        return false;
      }
      bool ok = true;
      for (const QString& p : parts) {
        TOutputItem item;
        // Stops at the first bad item. Items may then hold only the earlier items, but ParseOne
        // copies them out only on success.
        if (!ReadItem(p, n, &item)) {
          ok = false;
          break;
        }
        d->Items.append(item);
      }
      return ok;
    }
    case TValue::ColumnList: {
      QStringList parts;
      QString why;
      if (!SplitOutside(v, QLatin1Char(','), &parts, &why)) {
        Error(n, QStringLiteral("«%1»: %2").arg(d->Key, why.left(200)));
        return false;
      }
      for (const QString& p : parts) {
        // Empty pieces are skipped, so "A,,B" gives two columns and an empty value gives none.
        if (p.isEmpty()) continue;
        TColumnItem col;
        if (!ReadColumn(p, n, &col)) return false;
        d->Columns.append(col);
      }
      return true;
    }
    case TValue::Template: {
      // Requires exactly one extension and no folder parts.
      if (!IsBareFileName(v, true)) {
        Error(n, QStringLiteral("Имя шаблона «%1» в «#TEMPLATE»: допустимо только имя файла из букв, цифр, «_» и "
                                "«-» с одним расширением, без папок")
                     .arg(v.left(60)));
        return false;
      }
      // Checked only when a templates folder was given.
      if (!FTemplatesDir.isEmpty() && !QFileInfo(QDir(FTemplatesDir).filePath(v)).isFile()) {
        Error(n, QStringLiteral("Шаблон «%1» не найден в папке «%2»").arg(v, QDir::toNativeSeparators(FTemplatesDir)));
        return false;
      }
      d->Value = v;
      return true;
    }
    case TValue::BareName:
      if (!IsBareFileName(v)) {
        Error(n, QStringLiteral("Значение «%1» становится частью имени файла: допустимы только буквы, цифры, «_» "
                                "и «-», а не «%2»")
                     .arg(d->Key, v.left(60)));
        return false;
      }
      d->Value = v;
      return true;
    // Empty pieces are dropped; these values are never refused.
    case TValue::Placeholders:
    case TValue::CodeList: {
      const QChar sep = rule.Value == TValue::Placeholders ? QLatin1Char('|') : QLatin1Char(',');
      for (const QString& p : v.split(sep)) {
        const QString s = p.trimmed();
        if (!s.isEmpty()) d->Texts << s;
      }
      return true;
    }
  }
  // Reached only by a TValue that the switch does not handle.
  return true;
}

bool TParser::ReadFilter(const QString& key, const QString& value, bool rows, int line, TFilterCall* f) {
  const QStringList parts = value.split(QLatin1Char(','));
  // parts[0] always exists. The keyword is upper-cased; arguments are trimmed but kept even when
  // empty.
  f->Keyword = parts[0].trimmed().toUpper();
  for (int i = 1; i < parts.size(); ++i) f->Args << parts[i].trimmed();
  // An empty value means no filter and is accepted; ",x" has arguments without a keyword and is
  // refused.
  if (f->Keyword.isEmpty()) {
    if (!f->Args.isEmpty()) {
      Error(line, QStringLiteral("«%1»: не указано ключевое слово фильтра").arg(key));
      return false;
    }
    return true;
  }
  const int bit = KindBit(FScript.Kind);
  const TFilterRule* found = nullptr;
  // Keeps the last match for the kind. The keywords within each table are distinct, so at most one
  // matches.
  const auto find = [&](const auto& table) {
    for (const TFilterRule& r : table)
      if ((r.Kinds & bit) && f->Keyword == QLatin1String(r.Keyword)) found = &r;
  };
  if (rows)
    find(kRowFilters);
  else
    find(kOutputFilters);
  // An unknown keyword is only a warning, and the call is still stored with that keyword.
  if (!found) {
    Warning(line, rows ? QStringLiteral("Фильтр строк «%1» неизвестен и не применяется").arg(f->Keyword.left(60))
                       : QStringLiteral("Фильтр вывода «%1» неизвестен и не применяется").arg(f->Keyword.left(60)));
    return true;
  }
  int given = 0;
  for (const QString& a : f->Args)
    if (!a.isEmpty()) ++given;
  // Both the number of arguments and the number of non-empty ones must reach MinArgs. For example
  // "CODE_STR,5," gives ["5", ""]: two arguments but one non-empty, so it is refused.
  if (f->Args.size() < found->MinArgs || given < found->MinArgs) {
    Error(line, QStringLiteral("«%1=%2»: фильтру нужно аргументов: %3").arg(key, f->Keyword).arg(found->MinArgs));
    return false;
  }
  return true;
}

// A column is either a plain attribute name or FUNC(NAME[,A[,B]]); false only with an error.
bool TParser::ReadColumn(const QString& text, int line, TColumnItem* col) {
  const qsizetype open = text.indexOf(QLatin1Char('('));
  QString name = text;
  if (open >= 0) {
    // The text must end at the closing parenthesis, so "ACTPAS(X)y" is refused.
    if (!text.endsWith(QLatin1Char(')'))) {
      Error(line, QStringLiteral("После скобки «)» в «%1» лишний текст").arg(text.left(60)));
      return false;
    }
    const QString func = text.left(open).trimmed().toUpper();
    // The arguments lie between the first '(' and the final ')'.
    const QStringList args = text.mid(open + 1, text.size() - open - 2).split(QLatin1Char(','));
    name = args[0];
    // ACTPAS is kind 1; any other function name is read as a substring (kind 2).
    col->FuncKind = func == QLatin1String("ACTPAS") ? 1 : 2;
    // A '(' inside the name means a nested call, such as "F(G(X),1,2)", which is refused.
    bool ok = !func.isEmpty() && args.size() <= 3 && !args[0].contains(QLatin1Char('('));
    if (col->FuncKind == 2) {
      // A substring: a position from 1 and a length.
      ok = ok && args.size() == 3 && ReadNumber(args[1], 1, kMaxItemWidth, &col->A) &&
           ReadNumber(args[2], 0, kMaxItemWidth, &col->B);
    } else {
      // ACTPAS may add up to two numbers, each counted from 0.
      if (ok && args.size() > 1) ok = ReadNumber(args[1], 0, kMaxItemWidth, &col->A);
      if (ok && args.size() > 2) ok = ReadNumber(args[2], 0, kMaxItemWidth, &col->B);
    }
    if (!ok) {
      Error(line, QStringLiteral("Столбец «%1»: ожидается ИМЯ(СТОЛБЕЦ,НАЧАЛО,ДЛИНА) с началом от 1 и длиной до %2")
                      .arg(text.left(60), QString::number(kMaxItemWidth)));
      return false;
    }
  }
  // The name is looked up upper-cased and trimmed.
  col->Name = name.trimmed().toUpper();
  const auto attrib = AttribByName(col->Name);
  if (attrib) {
    col->Attrib = *attrib;
  } else {
    // An unknown column is kept with Attrib -1, which marks it to be skipped, and a warning is
    // written; the line is not refused.
    col->Attrib = -1;
    Warning(line, QStringLiteral("Столбец «%1» не найден среди реквизитов строки и пропускается").arg(col->Name.left(60)));
  }
  return true;
}

bool TParser::ReadOperand(const QString& text, int line, TSumOperand* op) {
  QString s = text.trimmed().toUpper();
  // A leading '-' negates the operand: "-SUM3" gives Negated, Number 3 and not an accumulator.
  op->Negated = s.startsWith(QLatin1Char('-'));
  if (op->Negated) s = s.mid(1).trimmed();
  const QString prefix = s.left(3), digits = s.mid(3);
  const bool sum = prefix == QLatin1String("SUM"), pre = prefix == QLatin1String("PRE");
  // At most two digits after the prefix: "SUM01" reads as 1, "SUM014" is refused, and "PRE12" is
  // accumulator 12.
  if ((sum || pre) && digits.size() <= 2 && ReadNumber(digits, 1, sum ? 14 : 12, &op->Number)) {
    op->Accumulator = pre;
    return true;
  }
  Error(line, QStringLiteral("«%1» — не сумма строки SUMnn (nn от 1 до 14) и не накопитель PREnn (nn от 1 до 12)")
                  .arg(text.trimmed().left(60)));
  return false;
}

// The keyword of an item as the evaluator will read it: a sum must name one of
// the 14 sums and an accumulator one of the 12; a name that is no attribute
// gives an empty value (a warning).
bool TParser::CheckKeyword(const QString& keyword, int line) {
  // The checks run in order: listed keywords, anything containing "ACC", sums, accumulators,
  // literals, then attributes. The first that matches decides the result.
  const QString k = keyword.trimmed().toUpper();
  if (k.isEmpty()) {
    Error(line, QStringLiteral("Пустое ключевое слово в вызове функции"));
    return false;
  }
  for (const char* kw : kKeywords)
    if (k == QLatin1String(kw)) return true;
  // A keyword containing "ACC" anywhere is accepted without further checks.
  if (k.contains(QLatin1String("ACC"))) return true;
  const qsizetype sum = k.indexOf(QLatin1String("SUM"));
  if (sum >= 0) {
    QString digits;
    // Up to two digits are read right after the first "SUM": "XSUM12" gives 12, and "SUM15" is
    // refused.
    for (qsizetype i = sum + 3; i < k.size() && digits.size() < 2 && k[i].isDigit(); ++i) digits += k[i];
    // The tax and portal files read "SUM" without a number as the first sum.
    if (digits.isEmpty() && FScript.Kind != TScriptKind::Treasury) return true;
    // With no digits, the treasury kind fails here, because ReadNumber refuses an empty text.
    if (!ReadNumber(digits, 1, 14, nullptr)) {
      Error(line, QStringLiteral("«%1»: сумма строки SUMnn — с номером nn от 1 до 14").arg(keyword.left(60)));
      return false;
    }
    return true;
  }
  if (k.contains(QLatin1String("PRE"))) {
    // "PRE" must start the keyword, and the next two characters must be the number: "PRE7" gives
    // 7, while "PRE7X" is refused.
    if (!k.startsWith(QLatin1String("PRE")) || !ReadNumber(k.mid(3, 2), 1, 12, nullptr)) {
      Error(line, QStringLiteral("«%1»: накопитель PREnn — с номером nn от 1 до 12").arg(keyword.left(60)));
      return false;
    }
    return true;
  }
  bool literal = true;
  // A literal is made only of digits, '*' and '-', such as "000" or "--". "1.5" is not one, so it
  // goes on to the attribute lookup.
  for (QChar c : k) literal = literal && (c.isDigit() || c == QLatin1Char('*') || c == QLatin1Char('-'));
  if (literal) return true;
  // Attributes are looked up with a "FLD_" prefix. A missing one is only a warning, and the item
  // is still accepted.
  if (!AttribByName(QStringLiteral("FLD_") + k))
    Warning(line, QStringLiteral("Ключевое слово «%1» не найдено среди реквизитов строки: значение будет пустым")
                      .arg(keyword.left(60)));
  return true;
}

bool TParser::ReadItem(const QString& text, int line, TOutputItem* item) {
  item->Line = line;
  item->Text = text;
  // An empty item, as between "||", is kept and accepted.
  if (text.isEmpty()) return true;
  const qsizetype open = text.indexOf(QLatin1Char('('));
  if (open < 0 || !Export()) {
    // The import reads its items by what they contain; only their
    // parentheses are checked (SplitOutside).
    item->Keyword = text;
    // An import item is accepted as written; an export item without parentheses must pass
    // CheckKeyword.
    return !Export() || CheckKeyword(text, line);
  }
  if (!text.endsWith(QLatin1Char(')'))) {
    Error(line, QStringLiteral("После скобки «)» в «%1» лишний текст").arg(text.left(60)));
    return false;
  }
  const QString name = text.left(open).trimmed().toUpper();
  bool nameOk = !name.isEmpty();
  // The name is checked after upper-casing: Latin letters, digits and '_' only.
  for (QChar c : name) nameOk = nameOk && ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c.isDigit() || c == QLatin1Char('_'));
  const QString inner = text.mid(open + 1, text.size() - open - 2);
  QStringList args;
  QString why;
  // A '(' left inside the arguments would be a nested call, which is refused.
  if (!nameOk || !SplitOutside(inner, QLatin1Char(','), &args, &why) || inner.contains(QLatin1Char('('))) {
    Error(line, QStringLiteral("«%1» — не вызов ИМЯ(КЛЮЧ,А,Б)").arg(text.left(60)));
    return false;
  }
  item->FuncName = name;
  item->Func = ITEMFUNC_SUBSTR;
  // A name not found in kFuncs stays a substring, which only the treasury accepts; so
  // "LEFT(KBK,1,3)" is refused for the tax kind.
  int kinds = KT;  // a substring is the treasury's
  for (const TFuncRule& f : kFuncs)
    if (name == QLatin1String(f.Name)) {
      item->Func = f.Func;
      kinds = f.Kinds;
    }
  if (!(kinds & KindBit(FScript.Kind))) {
    Error(line, QStringLiteral("Функция «%1» в этом формате не выполняется").arg(name.left(60)));
    return false;
  }
  // The first argument is the item's keyword for every function.
  item->Keyword = args[0];
  const auto count = [&](int want) {
    if (args.size() == want) return true;
    Error(line, QStringLiteral("«%1»: функции %2 нужно аргументов: %3").arg(text.left(60), name, QString::number(want)));
    return false;
  };
  const auto number = [&](const QString& a, int lo, int hi, int* out, const char* what) {
    if (ReadNumber(a, lo, hi, out)) return true;
    Error(line, QStringLiteral("«%1»: %2 — целое число от %3 до %4, а не «%5»")
                    .arg(text.left(60), QString::fromUtf8(what), QString::number(lo), QString::number(hi), a.left(20)));
    return false;
  };
  switch (item->Func) {
    case ITEMFUNC_SUM:
    case ITEMFUNC_NEISP: {
      // A keeps the whole argument text. Each argument must be an SUMnn or PREnn operand, and the
      // first one is not passed to CheckKeyword.
      item->A = inner;
      if (args.size() > kMaxSumOperands) {
        Error(line, QStringLiteral("«%1(…)»: %2 аргументов, допустимо не больше %3").arg(name).arg(args.size()).arg(kMaxSumOperands));
        return false;
      }
      for (const QString& a : args) {
        TSumOperand op;
        if (!ReadOperand(a, line, &op)) return false;
        item->Operands.append(op);
      }
      return true;
    }
    case ITEMFUNC_PERC: {
      // Exactly two operands; A and B keep their texts as written.
      if (!count(2)) return false;
      item->A = args[0];
      item->B = args[1];
      for (const QString& a : args) {
        TSumOperand op;
        if (!ReadOperand(a, line, &op)) return false;
        item->Operands.append(op);
      }
      return true;
    }
    case ITEMFUNC_PADR:
    case ITEMFUNC_PADL:
    case ITEMFUNC_ACCZ:
      // "PADL(FIN,0,10)" gives fill "0" and IntB 10. The fill is checked only for being non-empty.
      if (!count(3)) return false;
      item->A = args[1];
      item->B = args[2];
      if (item->A.isEmpty()) {
        Error(line, QStringLiteral("«%1»: не указан знак заполнения").arg(text.left(60)));
        return false;
      }
      if (!number(item->B, 0, kMaxItemWidth, &item->IntB, "ширина")) return false;
      return CheckKeyword(item->Keyword, line);
    case ITEMFUNC_SUBSTR:
    case ITEMFUNC_ACCS:
    case ITEMFUNC_ACCDR:
      // The start counts from 1 and the length from 0; both are also kept as text in A and B.
      if (!count(3)) return false;
      item->A = args[1];
      item->B = args[2];
      if (!number(item->A, 1, kMaxItemWidth, &item->IntA, "начальная позиция") ||
          !number(item->B, 0, kMaxItemWidth, &item->IntB, "длина"))
        return false;
      return CheckKeyword(item->Keyword, line);
    case ITEMFUNC_LAST:
      if (!count(1)) return false;
      return CheckKeyword(item->Keyword, line);
    case ITEMFUNC_SUBTOTAL:
      // The keyword and A are looked up as FLD_ attributes, and a missing one is only a warning. B
      // is not checked.
      if (!count(3)) return false;
      item->A = args[1];
      item->B = args[2];
      for (const QString& col : {item->Keyword, item->A})
        if (!AttribByName(QStringLiteral("FLD_") + col.toUpper()))
          Warning(line, QStringLiteral("«%1»: столбец «%2» не найден среди реквизитов строки").arg(text.left(60), col.left(60)));
      return true;
  }
  return true;
}

// Judges the block structure once, after the last line; at most one structural error is reported.
TExportScript TParser::Finish(int lastLine) {
  TExportScript& s = FScript;
  // No block is open after the script's end.
  FBlock = -1;
  // The import has no closing-line rule. Every block needs a form name (all such errors are
  // reported), and a block without "#$" gets only a warning.
  if (!Export()) {
    for (const TScriptBlock& b : s.Blocks)
      if (b.Form.isEmpty()) Error(b.FirstLine, QStringLiteral("В «#FK_FORM» не указано имя формы"));
    for (const TScriptBlock& b : s.Blocks) {
      bool runs = false;
      for (const TParsedDirective& d : b.Directives) runs = runs || d.Key == QLatin1String("#$");
      if (!runs) Warning(b.FirstLine, QStringLiteral("Блок «#FK_FORM=%1» не выполняется: в нем нет строки «#$»").arg(b.Form));
    }
    return s;
  }
  // A refused #FK_FORM line leaves the blocks unknown, so no structural error is added on top of
  // it.
  if (FFormFailed) return s;
  if (s.Blocks.isEmpty()) {
    Error(qMax(lastLine, 1), QStringLiteral("В файле нет ни одного блока «#FK_FORM»"));
    return s;
  }
  // A block runs when the next differing #FK_FORM is read: the last block must
  // be such a closing line with nothing after it, or its directives never run.
  const TScriptBlock& last = s.Blocks.last();
  // The closing line is recognised by having no directives after it.
  if (!last.Directives.isEmpty()) {
    Error(last.LastLine, QStringLiteral("Последний блок «#FK_FORM=%1» (строка %2) не закрыт: после него нужна строка "
                                        "«#FK_FORM» с другим значением, иначе блок не выполняется")
                             .arg(last.Form)
                             .arg(last.FirstLine));
    return s;
  }
  const int closing = last.FirstLine;
  // The closing line is removed, so callers see only blocks that run. For example A, B and a
  // closing line leave A and B; a single #FK_FORM line leaves nothing, which is the error below.
  s.Blocks.removeLast();
  if (s.Blocks.isEmpty()) {
    Error(closing, QStringLiteral("В файле нет ни одного выполняемого блока «#FK_FORM»"));
    return s;
  }
  for (const TScriptBlock& b : s.Blocks) {
    // A form name is needed in every running block; only the removed closing line may go without
    // one.
    if (b.Form.isEmpty()) {
      Error(b.FirstLine, QStringLiteral("В «#FK_FORM» не указано имя формы"));
      return s;
    }
    // The treasury file writes the section's digits as its table number.
    bool digit = false;
    // Any digit in the section is enough.
    for (QChar c : b.Section) digit = digit || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    if (s.Kind == TScriptKind::Treasury && !digit) {
      Error(b.FirstLine, QStringLiteral("В «#FK_FORM=%1» не указан номер раздела: ожидается ФОРМА,РАЗДЕЛ").arg(b.Form));
      return s;
    }
  }
  // One file per form, written while its blocks follow each other: a form
  // that comes back after another would have its file created again.
  QHash<QString, int> seen;
  for (int i = 0; i < s.Blocks.size(); ++i) {
    const TScriptBlock& b = s.Blocks[i];
    const QString form = b.Form.toUpper();
    // Consecutive blocks of the same form, compared without regard to case, share one file. "seen"
    // keeps the first line of the form's first run.
    if (i > 0 && form == s.Blocks[i - 1].Form.toUpper()) continue;
    // For example forms A, B, A are refused at the second A, naming the line where A first
    // appeared.
    if (seen.contains(form)) {
      Error(b.FirstLine, QStringLiteral("Блоки формы «%1» должны идти подряд: она уже выводилась (строка %2), "
                                        "а новый блок создал бы ее файл заново")
                             .arg(b.Form)
                             .arg(seen.value(form)));
      return s;
    }
    seen.insert(form, b.FirstLine);
  }
  return s;
}

}  // namespace

bool IsBareFileName(const QString& name, bool oneExtension) {
  // The name must be non-empty and no longer than kMaxNameLength.
  if (name.isEmpty() || name.size() > kMaxNameLength) return false;
  const QStringList parts = name.split(QLatin1Char('.'));
  // Exactly one part without an extension, or two with one: "a.b.c", ".txt" and "x." are all
  // refused.
  if (parts.size() != (oneExtension ? 2 : 1)) return false;
  for (const QString& p : parts) {
    if (p.isEmpty()) return false;
    for (QChar c : p)
      if (!IsNameChar(c)) return false;
  }
  return true;
}

bool ParseOutputItems(const QString& value, TScriptKind kind, int line, QList<TOutputItem>* items,
                      QList<TScriptMessage>* warnings, QString* error) {
  // This parser has no file name and no templates folder, so messages have an empty file and no
  // template is looked up.
  TParser p(QString(), kind, QString());
  const TExportScript s = p.ParseOne(QStringLiteral("#OUTPUT_DATA"), value, line, items);
  if (warnings) *warnings = s.Warnings;
  if (!s.Errors.isEmpty()) {
    // Only the first error's text is passed back. Items are cleared so a caller never gets a
    // partial list.
    if (error) *error = s.Errors.first().Text;
    items->clear();
    return false;
  }
  return true;
}

QString ScriptKindName(TScriptKind kind) {
  switch (kind) {
    case TScriptKind::Treasury: return QStringLiteral("treasury");
    case TScriptKind::Tax: return QStringLiteral("tax");
    case TScriptKind::Portal: return QStringLiteral("portal");
    case TScriptKind::TreasuryImport: return QStringLiteral("treasury-import");
  }
  return QString();
}

// An exact, case-sensitive match on the names ScriptKindName gives. An unknown name leaves *kind
// untouched and returns false.
bool ScriptKindByName(const QString& name, TScriptKind* kind) {
  for (TScriptKind k : {TScriptKind::Treasury, TScriptKind::Tax, TScriptKind::Portal, TScriptKind::TreasuryImport})
    if (name == ScriptKindName(k)) {
      *kind = k;
      return true;
    }
  return false;
}

QString FormatScriptMessage(const TScriptMessage& m) {
  const QString file = QFileInfo(m.File).fileName();
  return m.Line > 0 ? QStringLiteral("%1, строка %2: %3").arg(file, QString::number(m.Line), m.Text)
                    : QStringLiteral("%1: %2").arg(file, m.Text);
}

TExportScript ParseExportScript(const QByteArray& bytes, const QString& file, TScriptKind kind,
                                const QString& templatesDir) {
  TParser p(file, kind, templatesDir);
  TExportScript refused;
  refused.File = file;
  refused.Kind = kind;
  // A refusal returns a script with only that one error; no line is parsed.
  const auto refuse = [&](int line, const QString& text) {
    refused.Errors.append({file, line, text});
    return refused;
  };
  // Lines over the limit first, so that a single huge line is named even in
  // a file that is too large as a whole.
  const QByteArray head = bytes.left(kMaxScriptBytes + 1);
  int line = 1;
  for (qsizetype from = 0; from < head.size(); ++line) {
    qsizetype end = head.indexOf('\n', from);
    if (end < 0) end = head.size();
    qsizetype length = end - from;
    // The CR of a CR LF ending is not counted in the line length. A last line without LF keeps its
    // CR in the count.
    if (length > 0 && end < head.size() && head[end - 1] == '\r') --length;  // CR LF ends
    if (length > kMaxScriptLineBytes)
      return refuse(line, QStringLiteral("Строка длиннее %1 КБ: такой строки в файле настроек быть не может")
                              .arg(kMaxScriptLineBytes / 1024));
    from = end + 1;
  }
  if (bytes.size() > kMaxScriptBytes)
    return refuse(0, QStringLiteral("Файл настроек больше %1 МБ и не читается").arg(kMaxScriptBytes / (1024 * 1024)));
  // The scripts are windows-1251: a UTF-8 file would be read as other letters.
  if (bytes.startsWith("\xEF\xBB\xBF"))
    return refuse(1, QStringLiteral("Файл настроек сохранен в кодировке UTF-8 (с меткой BOM); он должен быть в "
                                    "кодировке windows-1251"));
  // A non-zero result is the line of the first UTF-8 sequence, which the error then names.
  if (const int utf8 = Utf8FirstLine(bytes))
    return refuse(utf8, QStringLiteral("Файл настроек сохранен в кодировке UTF-8; он должен быть в кодировке "
                                       "windows-1251"));
  // Lines are counted again, this time for the messages.
  line = 0;
  for (qsizetype from = 0; from < bytes.size();) {
    qsizetype end = bytes.indexOf('\n', from);
    if (end < 0) end = bytes.size();
    QByteArray raw = bytes.mid(from, end - from);
    // One CR before the LF is dropped; any other CR stays and is refused below as a control
    // character.
    if (raw.endsWith('\r')) raw.chop(1);
    ++line;
    // Control characters (a lone CR, NUL, byte 0x98 that windows-1251 leaves
    // unassigned) would reach the written files as they stand: refused.
    const QString text = FromCp1251(raw);
    const auto bad = std::find_if(text.begin(), text.end(), [](QChar c) {
      const char16_t u = c.unicode();
      // Refuses C0 control characters other than tab, DEL, and the C1 range.
      return (u < 0x20 && u != '\t') || (u >= 0x7F && u <= 0x9F);
    });
    if (bad != text.end()) {
      // The code is written as four upper-case hexadecimal digits; NUL, for example, shows as
      // "0000".
      const QString code = QString::number(bad->unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
      // The refused line might have been an #FK_FORM line, so RefuseLine also stops the block
      // check.
      p.RefuseLine(line, QStringLiteral("Недопустимый управляющий символ U+%1 в строке").arg(code));
    } else {
      p.ParseLine(line, text);
    }
    from = end + 1;
  }
  // Bytes ending in '\n' add no empty last line, so Finish gets the count of real lines.
  return p.Finish(line);
}

TExportScript ReadExportScript(const QString& path, TScriptKind kind, const QString& templatesDir) {
  QFile f(path);
  if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
    TExportScript s;
    s.File = path;
    s.Kind = kind;
    s.Errors.append({path, 0, QStringLiteral("Не найден файл с настройками экспорта!")});
    return s;
  }
  // One byte over the limit is enough to know the file is too large.
  return ParseExportScript(f.read(kMaxScriptBytes + 1), path, kind, templatesDir);
}
