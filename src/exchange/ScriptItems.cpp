/*
 * Turns rows of report data into export text and decides which rows take part. `ScaledDigits`
 * gives locale-free decimal rounding, and the amount formatters, the zero tests and the row
 * filters all rest on it. Catalog reads go through `TDbScriptLookup`, which notices database
 * errors by the change in the recorded error count; `TCachedScriptLookup` keeps successful reads.
 * `TEval` resolves one item's keyword, then applies its function. `EvalTreasuryLine` joins the
 * items of a line. `TRowFilter` accepts rows and may add their sums into the context's
 * accumulators, which PRE keywords and operands read back. `TOutputFilter` and `RowSkipped` drop
 * rows whose sums are zero. Failures come back as Russian message strings.
 */
#include "exchange/ScriptItems.h"

#include "db/DBManager.h"
#include "util/CodePage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Decimal rounding without a locale

// Room for the digits of the largest double scaled by 10^6.
constexpr int kDigitsRoom = 340;

// The digits of |value| x 10^decimals (0..6), rounded half away from zero after
// the value has been taken at 15 significant digits, written into `out`
// without leading zeros; returns their count, 0 when that is 0 (and for a value
// that is not finite). Called for every sum of every row: no allocation.
int ScaledDigits(double value, int decimals, char* out) {
  // Zero, infinities and NaN all give no digits, so callers treat them alike as a zero amount.
  if (!std::isfinite(value) || value == 0) return 0;
  char buf[40];
  // Scientific notation with precision 14 gives exactly 15 significant digits. Taking the value
  // there first makes 1234.565, stored as 1234.56499..., read as 123456500000000e-11, so it rounds
  // up as written.
  const auto written = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  // buf: d.ddddddddddddddde±XX
  char digits[15];
  // The layout is fixed as "d.ddddddddddddddde±XX": the first digit, a point at index 1, then 14
  // digits, so 'e' is always at index 16.
  digits[0] = buf[0];
  std::memcpy(digits + 1, buf + 2, 14);
  const char* e = buf + 16;  // 'e'
  const bool negExp = e[1] == '-';
  int exponent = 0;
  // The sign is read separately, so parsing starts after it; the exponent has two or three digits.
  std::from_chars(e + 2, written.ptr, exponent);
  if (negExp) exponent = -exponent;
  // The 15 digits read as an integer D satisfy |value| = D x 10^(exponent-14). Scaling by
  // 10^decimals adds `decimals` to that power. Example: 1234.565 with 2 decimals gives exponent 3
  // and shift 3-14+2 = -9.
  const int shift = exponent - 14 + decimals;  // scaled = digits x 10^shift
  int n = 0;
  // A non-negative shift means the scaled value is a whole number: the 15 digits followed by
  // `shift` zeros. For the largest double this is 315 characters, within kDigitsRoom.
  if (shift >= 0) {
    std::memcpy(out, digits, 15);
    std::memset(out + 15, '0', size_t(shift));
    n = 15 + shift;
  } else {
    // With a negative shift, the last `drop` digits fall below the last kept decimal. Example:
    // drop 9 keeps "123456" and looks at the dropped '5'.
    const int drop = -shift;
    // More than 15 dropped digits means the value is under half a unit of the last decimal, so it
    // is zero. With exactly 15, no digit is kept, but the rounding below can still give "1": 0.005
    // at 2 decimals becomes 0.01.
    if (drop > 15) return 0;
    n = 15 - drop;
    std::memcpy(out, digits, size_t(n));
    // Only the first dropped digit decides, which is half away from zero because the digits are of
    // |value|. The nines carry: 9.995 at 2 decimals gives "999", carries to "000", and becomes
    // "1000", that is 10.00.
    if (digits[n] >= '5') {
      int i = n - 1;
      while (i >= 0 && out[i] == '9') out[i--] = '0';
      if (i >= 0) {
        ++out[i];
      } else {
        // Every kept digit was a nine, so the number gains a digit: it is shifted right and a
        // leading '1' is written.
        std::memmove(out + 1, out, size_t(n));
        out[0] = '1';
        ++n;
      }
    }
  }
  // The result has no leading zeros. With a count of 0, callers print a plain zero.
  int first = 0;
  while (first < n && out[first] == '0') ++first;
  if (first > 0) std::memmove(out, out + first, size_t(n - first));
  return n - first;
}

// Normalises catalog and row texts for one-line output. CR is dropped, LF becomes a space, and
// trailing whitespace is cut; leading whitespace stays.
QString CleanText(const QString& text) {
  QString t = text;
  t.remove(QLatin1Char('\r'));
  t.replace(QLatin1Char('\n'), QLatin1Char(' '));
  qsizetype n = t.size();
  while (n > 0 && t.at(n - 1).isSpace()) --n;
  t.truncate(n);
  return t;
}

// The attribute's entry in FieldMRDescTable decides whether it holds text. The enum value is used
// directly as the table index.
bool IsTextAttrib(TFieldAttribEnum a) { return FieldMRDescTable[size_t(a)].FldType == kKindText; }

// The catalog name of an attribute comes from the same table. It is empty when the attribute is
// not backed by a catalog.
QString CatalogOf(TFieldAttribEnum a) { return QString(FieldMRDescTable[size_t(a)].Sprav); }

// Script keywords map to attributes by the "FLD_" prefix: "KVR" looks up "FLD_KVR". An unknown
// name gives an empty optional.
std::optional<TFieldAttribEnum> AttribOfKeyword(const QString& upper) {
  return AttribByName(QStringLiteral("FLD_") + upper);
}

// The script file's name, or a generic phrase when it has none. The line number is added only when
// positive.
QString ScriptPlace(const TItemContext& ctx, int line) {
  QString s = ctx.ScriptFile.isEmpty() ? QStringLiteral("Файл настроек экспорта") : QStringLiteral("Файл ") + ctx.ScriptFile;
  if (line > 0) s += QStringLiteral(", строка ") + QString::number(line);
  return s;
}

// A script error names its place, the message, and the item's own text in parentheses, so the
// faulty item can be found in the script.
QString ScriptError(const TItemContext& ctx, const TOutputItem& item, const QString& text) {
  return ScriptPlace(ctx, item.Line) + QStringLiteral(": ") + text + QStringLiteral(" (") + item.Text + QStringLiteral(")");
}

// When the context names no line, the row's cleaned line code stands in for it, so data errors
// still point at a report line.
TDataPlace PlaceOf(const TItemContext& ctx, const TFieldMR& row) {
  TDataPlace p = ctx.Place;
  if (p.Line.isEmpty()) p.Line = CleanText(FieldValueToText(row[FLD_CODESTR]));
  return p;
}

// A data error carries the place after a colon. It is the bare text when the place has no parts at
// all.
QString DataError(const TItemContext& ctx, const TFieldMR& row, const QString& text) {
  const QString place = DataPlaceText(PlaceOf(ctx, row));
  return place.isEmpty() ? text : text + QStringLiteral(": ") + place;
}

// Widths and positions the functions take: the parser refuses anything beyond
// 1000; checked again so that no item can ask for a huge text.
constexpr int kMaxWidth = 1000;

}  // namespace

// ---------------------------------------------------------------------------
// Amounts

bool AmountIsZero(double value) {
  // Zero means the value rounds to 0.00: 0.0049 is zero, and 0.005 is not, because it rounds to
  // 0.01.
  char digits[kDigitsRoom];
  return ScaledDigits(value, 2, digits) == 0;
}

// Fixed-point text with 0 to 6 decimals and a point as the separator, whatever the locale.
// Example: -0.05 at 2 decimals gives digits "5", lead 0, one fraction zero, so "-0.05".
QString AmountFixed(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 6);
  char digits[kDigitsRoom];
  const int n = ScaledDigits(value, decimals, digits);
  // sign, at least one digit before the point, the point
  char text[kDigitsRoom + 16];
  int len = 0;
  // The minus sign is written only for a non-zero rounded result, so -0.001 prints as "0.00" and
  // not "-0.00".
  if (n > 0 && value < 0) text[len++] = '-';
  // Digits beyond `decimals` form the integer part. When there are none, a single '0' stands
  // before the point.
  const int lead = n > decimals ? n - decimals : 0;  // digits before the point
  if (lead == 0) text[len++] = '0';
  std::memcpy(text + len, digits, size_t(lead));
  len += lead;
  if (decimals > 0) {
    text[len++] = '.';
    // With fewer digits than decimals, the fraction is left-padded with zeros: 5 at 2 decimals
    // gives "05".
    const int zeros = decimals - (n - lead);  // the fraction's leading zeros
    std::memset(text + len, '0', size_t(zeros));
    len += zeros;
    std::memcpy(text + len, digits + lead, size_t(n - lead));
    len += n - lead;
  }
  return QString::fromLatin1(text, len);
}

// Treasury sums: a zero sum is empty in an item whose text holds '#' and "0" elsewhere; any other
// sum has two decimals, as in "1500.00".
QString TreasurySumText(double value, bool hashItem) {
  if (AmountIsZero(value)) return hashItem ? QString() : QStringLiteral("0");
  return AmountFixed(value, 2);
}

// Zero prints as a bare "0" and not "0.00"; used for accumulators, SUM, NEISP, PERC and subtotals.
QString AmountOrZeroText(double value) { return AmountIsZero(value) ? QStringLiteral("0") : AmountFixed(value, 2); }

QString TaxSumText(double value, bool typeValue) {
  // #TYPEVALUE rounds half away from zero: 1234.5 -> 1235, -0.5 -> -1.
  if (typeValue) return AmountIsZero(value) ? QStringLiteral("0") : AmountFixed(value, 0);
  // Without #TYPEVALUE, even a zero keeps two decimals, "0.00", unlike the treasury forms.
  return AmountFixed(value, 2);
}

// A plain sum with no rounding; rounding happens only when the result is formatted.
double SumValues(const QList<double>& values) {
  double s = 0;
  for (double v : values) s += v;
  return s;
}

// Gives the total only when the first operand is non-zero and the total is positive at two
// decimals. Example: {100, -30} gives 70, while {0, 50} and {10, -20} give 0; an empty list gives
// 0.
double NeispValues(const QList<double>& values) {
  if (values.isEmpty()) return 0;
  const double first = values.first();
  const double total = SumValues(values);
  if (AmountIsZero(first) || AmountIsZero(total) || total < 0) return 0;
  return total;
}

// ---------------------------------------------------------------------------
// windows-1251

qsizetype FirstNonCp1251(const QString& text, uint* codePoint) {
  const QString back = FromCp1251(ToCp1251(text));  // one byte per UTF-16 unit, so indices agree
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A unit that changes in the windows-1251 round trip cannot be encoded. U+0098 is always
    // reported as well, even when it comes back unchanged.
    if (back.at(i) == c && c.unicode() != 0x98) continue;
    // A valid surrogate pair is reported as its full code point, but the index returned is that of
    // its high surrogate.
    if (codePoint) {
      *codePoint = c.unicode();
      if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        *codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    return i;
  }
  // -1 means every character can be written, including for an empty text.
  return -1;
}

// Upper-case hex padded to at least four digits: 0x401 gives "U+0401" and 0x1F600 gives "U+1F600".
QString CodePointName(uint codePoint) {
  return QStringLiteral("U+") + QString::number(codePoint, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// Only the non-empty parts are joined, in the order institution, report, line. All empty gives "",
// which callers use to leave the place out.
QString DataPlaceText(const TDataPlace& place) {
  QStringList parts;
  if (!place.Org.isEmpty()) parts << QStringLiteral("учреждение «") + place.Org + QStringLiteral("»");
  if (!place.Report.isEmpty()) parts << QStringLiteral("отчет ") + place.Report;
  if (!place.Line.isEmpty()) parts << QStringLiteral("строка ") + place.Line;
  return parts.join(QStringLiteral(", "));
}

// Nothing is written to `out` when a character fails, and the message names the first bad
// character's code point and the data place.
bool EncodeCp1251Checked(const QString& text, const TDataPlace& place, QByteArray* out, QString* error) {
  uint cp = 0;
  if (FirstNonCp1251(text, &cp) >= 0) {
    if (error) {
      *error = QStringLiteral("Символ ") + CodePointName(cp) + QStringLiteral(" нельзя записать в кодировке windows-1251");
      const QString where = DataPlaceText(place);
      if (!where.isEmpty()) *error += QStringLiteral(": ") + where;
    }
    return false;
  }
  if (out) *out = ToCp1251(text);
  return true;
}

// ---------------------------------------------------------------------------
// Lookups

int TScriptLookup::CatelType(const QString& catalog, qint64 id) {
  const QVariant v = Field(catalog, id, QStringLiteral("CATELTYPE"));
  // -1 stands for "no type": a missing, null or non-integer CATELTYPE all give it, so filters
  // comparing with a real type reject such rows.
  if (!v.isValid() || v.isNull()) return -1;
  bool ok = false;
  const int t = v.toInt(&ok);
  return ok ? t : -1;
}

// Whether a database read failed is judged by the growth of the manager's error counter, not by
// the value returned, since an empty code is a valid result. A failure leaves its message in
// FLastError, or a generic one when the manager gives none.
template <class F>
auto TDbScriptLookup::Checked(F read) -> decltype(read()) {
  const qint64 before = FDb.ErrorsRecorded();
  auto result = read();
  if (FDb.ErrorsRecorded() != before) {
    FLastError = FDb.GetLastError();
    if (FLastError.isEmpty()) FLastError = QStringLiteral("Ошибка чтения справочника");
  }
  return result;
}

QString TDbScriptLookup::Code(const QString& catalog, qint64 id) {
  // Non-positive ids mean "no reference" and return empty without touching the database; Name,
  // Field and AccWithFin follow the same rule.
  if (id <= 0) return QString();
  return Checked([&] { return FDb.Catalog_GetCodeById(catalog, id); });
}

QString TDbScriptLookup::Name(const QString& catalog, qint64 id) {
  if (id <= 0) return QString();
  return Checked([&] { return FDb.Catalog_GetNameById(catalog, id); });
}

QVariant TDbScriptLookup::Field(const QString& catalog, qint64 id, const QString& field) {
  if (id <= 0) return QVariant();
  return Checked([&] { return FDb.Catalog_GetFieldById(catalog, id, field); });
}

QString TDbScriptLookup::AccWithFin(qint64 accId, qint64 finId) {
  if (accId <= 0) return QString();
  return Checked([&] { return FDb.GetAccWithFinById(accId, finId, true); });
}

namespace {
// The 0x1F separators keep catalog, id and extra apart, so two different combinations cannot join
// into the same key. The kind letter keeps Code, Name, Field and AccWithFin results for the same
// id apart.
QString CacheKey(QChar kind, const QString& catalog, qint64 id, const QString& extra = QString()) {
  return QString(kind) + catalog + QChar(0x1F) + QString::number(id) + QChar(0x1F) + extra;
}
}  // namespace

QString TCachedScriptLookup::Code(const QString& catalog, qint64 id) {
  if (id <= 0) return QString();
  const QString key = CacheKey(QLatin1Char('C'), catalog, id);
  // A cached value is returned without asking the inner lookup again, so the same catalog id costs
  // one database read per run of this object.
  if (const auto it = FCache.constFind(key); it != FCache.constEnd()) return it->toString();
  const QString v = FInner.Code(catalog, id);
  // A value read while the inner lookup reports an error is not cached, so it never answers a
  // later request.
  if (FInner.LastError().isEmpty()) FCache.insert(key, v);
  return v;
}

QString TCachedScriptLookup::Name(const QString& catalog, qint64 id) {
  if (id <= 0) return QString();
  const QString key = CacheKey(QLatin1Char('N'), catalog, id);
  if (const auto it = FCache.constFind(key); it != FCache.constEnd()) return it->toString();
  const QString v = FInner.Name(catalog, id);
  if (FInner.LastError().isEmpty()) FCache.insert(key, v);
  return v;
}

QVariant TCachedScriptLookup::Field(const QString& catalog, qint64 id, const QString& field) {
  if (id <= 0) return QVariant();
  // The field name is upper-cased in the key, so "catelname" and "CATELNAME" share one entry.
  const QString key = CacheKey(QLatin1Char('F'), catalog, id, field.toUpper());
  if (const auto it = FCache.constFind(key); it != FCache.constEnd()) return *it;
  const QVariant v = FInner.Field(catalog, id, field);
  if (FInner.LastError().isEmpty()) FCache.insert(key, v);
  return v;
}

QString TCachedScriptLookup::AccWithFin(qint64 accId, qint64 finId) {
  if (accId <= 0) return QString();
  // The catalog slot is empty here and the financing id goes into the extra part, so each account
  // and financing pair has its own entry.
  const QString key = CacheKey(QLatin1Char('A'), QString(), accId, QString::number(finId));
  if (const auto it = FCache.constFind(key); it != FCache.constEnd()) return it->toString();
  const QString v = FInner.AccWithFin(accId, finId);
  if (FInner.LastError().isEmpty()) FCache.insert(key, v);
  return v;
}

// ---------------------------------------------------------------------------
// Items

bool RowSum(const TFieldMR& row, const TItemContext& ctx, int number, double* value) {
  // Sum numbers are 1-based into ctx.SumAttribs: SUM1 reads the first sum attribute. False when
  // the row format has no such sum.
  if (number < 1 || number > ctx.SumAttribs.size()) return false;
  if (value) *value = FieldValueToDouble(row[ctx.SumAttribs[number - 1]]);
  return true;
}

// Accepts an optional '-', then three letters and one or two digits, case-insensitively. "-sum3"
// is a negated row sum 3, "PRE12" is accumulator 12, and "SUM0" and "SUM123" are refused.
bool ParseSumOperand(const QString& text, TSumOperand* operand) {
  QString t = text.trimmed().toUpper();
  TSumOperand op;
  if (t.startsWith(QLatin1Char('-'))) {
    op.Negated = true;
    t = t.mid(1).trimmed();
  }
  // After the sign, the operand must be 4 or 5 characters long: three letters plus one or two
  // digits.
  if (t.size() < 4 || t.size() > 5) return false;
  for (int i = 0; i < 3; ++i)
    if (!t.at(i).isLetter()) return false;
  for (int i = 3; i < t.size(); ++i)
    if (t.at(i) < QLatin1Char('0') || t.at(i) > QLatin1Char('9')) return false;
  // Any three letters other than "SUM", not only "PRE", name an accumulator; their range is
  // checked when the operand is evaluated.
  op.Accumulator = !t.startsWith(QLatin1String("SUM"));
  op.Number = t.mid(3).toInt();
  if (op.Number < 1) return false;
  if (operand) *operand = op;
  return true;
}

namespace {

// One evaluation: the row, the context and the first failure.
struct TEval {
  const TOutputItem& Item;
  const TFieldMR& Row;
  TItemContext& Ctx;
  QString* Error;

  // Stores the message and returns false, so every failure path can end with `return Fail(...)`.
  bool Fail(const QString& text) {
    if (Error) *Error = text;
    return false;
  }
  bool FailScript(const QString& text) { return Fail(ScriptError(Ctx, Item, text)); }
  // True once the lookup has recorded an error. The message then names the data place rather than
  // the script line, because the data caused it.
  bool LookupFailed() {
    if (!Ctx.Lookup || Ctx.Lookup->LastError().isEmpty()) return false;
    Fail(DataError(Ctx, Row, QStringLiteral("Ошибка чтения справочника: ") + Ctx.Lookup->LastError()));
    return true;
  }

  // Catalog references are stored as ids in the row. A non-positive id means none, and the lookup
  // then gives empty text.
  qint64 Id(TFieldAttribEnum a) const { return FieldValueToInt64(Row[a]); }
  QString Code(const QString& catalog, TFieldAttribEnum a) {
    return Ctx.Lookup ? Ctx.Lookup->Code(catalog, Id(a)) : QString();
  }
  QString Name(const QString& catalog, TFieldAttribEnum a) {
    return Ctx.Lookup ? Ctx.Lookup->Name(catalog, Id(a)) : QString();
  }
  QString FieldText(const QString& catalog, TFieldAttribEnum a, const QString& field) {
    return Ctx.Lookup ? Ctx.Lookup->Field(catalog, Id(a), field).toString() : QString();
  }
  // The debit or credit account: its code, or its account-with-financing text.
  QString Account(bool debit, bool withFin) {
    // A keyword with 'D' takes the debit account and any other takes the credit one.
    const TFieldAttribEnum a = debit ? FLD_ACCD : FLD_ACCC;
    if (Id(a) <= 0 || !Ctx.Lookup) return QString();
    if (!withFin) return Ctx.Lookup->Code(QStringLiteral("ACCOUNT"), Id(a));
    // The financing is FLD_FIN1 when the context says the format has it, otherwise FLD_FIN.
    return Ctx.Lookup->AccWithFin(Id(a), Id(Ctx.HasFin1 ? FLD_FIN1 : FLD_FIN));
  }

  // The value of an operand SUMnn / PREnn.
  bool Operand(const TSumOperand& op, double* value) {
    double v = 0;
    if (op.Accumulator) {
      // Accumulators are numbered 1 to 12. Without an accumulator array in the context, each one
      // reads as 0.
      if (op.Number < 1 || op.Number > 12)
        return FailScript(QStringLiteral("нет накопителя с номером ") + QString::number(op.Number) +
                          QStringLiteral(" (их двенадцать)"));
      // A row sum number outside the format's sums is a script error here, not a silent zero.
      v = Ctx.Pre ? (*Ctx.Pre)[size_t(op.Number - 1)] : 0;
    } else if (!RowSum(Row, Ctx, op.Number, &v)) {
      return FailScript(QStringLiteral("в данных отчета нет суммы с номером ") + QString::number(op.Number));
    }
    *value = op.Negated ? -v : v;
    return true;
  }
  // PERC gives its operands as plain texts, so they are parsed here one at a time.
  bool OperandText(const QString& text, double* value) {
    TSumOperand op;
    if (!ParseSumOperand(text, &op)) return FailScript(QStringLiteral("аргумент «") + text + QStringLiteral("» не сумма"));
    return Operand(op, value);
  }
  // The operands of SUM and NEISP: as the parser split them, else from the text.
  bool Operands(QList<double>* values) {
    // Operands the parser already split are used as they are. Otherwise the text between the first
    // '(' and the last ')' is split at commas: "SUM(SUM1,-PRE2)" gives SUM1 and -PRE2.
    QList<TSumOperand> ops = Item.Operands;
    if (ops.isEmpty()) {
      const qsizetype open = Item.Text.indexOf(QLatin1Char('('));
      const qsizetype close = Item.Text.lastIndexOf(QLatin1Char(')'));
      if (open < 0 || close < open) return FailScript(QStringLiteral("нет списка аргументов"));
      // An empty list, as in "SUM()", yields one empty argument, which ParseSumOperand refuses, so
      // it fails as "not a sum".
      for (const QString& a : Item.Text.mid(open + 1, close - open - 1).split(QLatin1Char(','))) {
        TSumOperand op;
        if (!ParseSumOperand(a, &op)) return FailScript(QStringLiteral("аргумент «") + a.trimmed() + QStringLiteral("» не сумма"));
        ops.append(op);
      }
    }
    for (const TSumOperand& op : ops) {
      double v = 0;
      if (!Operand(op, &v)) return false;
      values->append(v);
    }
    return true;
  }

  // Two characters after `marker` as a number: the sum or accumulator number.
  static int NumberAfter(const QString& upper, const QString& marker) {
    // Called only after the keyword was found to contain the marker, so `at` is not -1.
    const qsizetype at = upper.indexOf(marker);
    QString digits;
    for (qsizetype i = at + marker.size(); i < upper.size() && i < at + marker.size() + 2; ++i) {
      if (!upper.at(i).isDigit()) break;
      digits += upper.at(i);
    }
    // At most two digits after the first occurrence count, and none means 1: "SUM12" gives 12,
    // "SUM" gives 1, and "SUM123" gives 12.
    return digits.isEmpty() ? 1 : digits.toInt();
  }

  bool Keyword(const QString& k, QString* out);
  bool Function(QString* text);
  bool Subtotal(QString* text);
};

// Keywords whose value is the catalog code of the attribute FLD_<keyword>. Each entry must name an
// existing attribute, because Keyword dereferences the lookup result without a check.
const QStringList& CodeKeywords() {
  static const QStringList list = {
      QStringLiteral("KVR"),   QStringLiteral("ITSTR"),    QStringLiteral("RAZDB"),   QStringLiteral("SUBSIDIC"),
      QStringLiteral("FINVL"), QStringLiteral("OKATO"),    QStringLiteral("OKATO2"),  QStringLiteral("ELEMB"),
      QStringLiteral("KGBK"),  QStringLiteral("KGBK2"),    QStringLiteral("CTRLTYPE"), QStringLiteral("CREASON"),
      QStringLiteral("GOSUSL"), QStringLiteral("OKVED")};
  return list;
}

// Literal keywords made only of ASCII digits, '*' and '-', such as "***" or "12-34", are written
// as they stand.
bool OnlyDigitsStarsDashes(const QString& k) {
  if (k.isEmpty()) return false;
  for (QChar c : k)
    if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('*') && c != QLatin1Char('-')) return false;
  return true;
}

// The branches are tested in order, and the ones using `contains` catch whatever the exact names
// before them missed. For example, "BACC" contains "ACC" and so gives the credit account's code,
// and a keyword holding both ACC and SUM is read as an account.
bool TEval::Keyword(const QString& k, QString* out) {
  QString& t = *out;
  t.clear();
  // Multi-row data carries the financing per row as a catalog code. Otherwise the context's
  // financing id is written as a number.
  if (k == QLatin1String("FIN")) {
    t = Ctx.MultiRow ? Code(QStringLiteral("FIN"), FLD_FIN) : QString::number(Ctx.FinId);
  } else if (k == QLatin1String("KOSGU")) {
    t = Code(QStringLiteral("KOSGU"), FLD_KOSGU);
    // Forms 0503169 and 0503769 (ids 48, 50, 56, 57) write the KOSGU of an
    // asset or liability account from 2021 as "00" and its third character.
    static const int forms[] = {48, 50, 56, 57};
    const bool form = std::find(std::begin(forms), std::end(forms), Ctx.ReportId) != std::end(forms);
    // Tax runs are never rewritten. A KOSGU shorter than three characters is left as it is.
    if (!Ctx.Tax && form && Ctx.Year >= 2021 && t.size() >= 3) {
      const QString head = t.left(2);
      if (head == QLatin1String("56") || head == QLatin1String("66") || head == QLatin1String("73") ||
          head == QLatin1String("83"))
        t = QStringLiteral("00") + t.at(2);
    }
  } else if (CodeKeywords().contains(k)) {
    // The catalog comes from the attribute's table entry, so these keywords need no catalog names
    // of their own.
    const TFieldAttribEnum a = *AttribOfKeyword(k);
    t = Code(CatalogOf(a), a);
  } else if (k == QLatin1String("BAC")) {
    t = Code(QStringLiteral("BACC"), FLD_BACC);
  } else if (k == QLatin1String("NAME_ITSTR")) {
    t = Name(QStringLiteral("ITSTR"), FLD_ITSTR);
  } else if (k == QLatin1String("DEALTYPE")) {
    t = Name(QStringLiteral("DEALTYPES"), FLD_DEALTYPE);
  } else if (k == QLatin1String("KRDOCTYPE")) {
    t = Name(QStringLiteral("KRDOCTYPE"), FLD_KRDOCTYPE);
  } else if (k == QLatin1String("NAME_CTRLTYPE")) {
    t = Name(QStringLiteral("CTRLTYPE"), FLD_CTRLTYPE);
  } else if (k == QLatin1String("NAME_SUBSIDIC") || k == QLatin1String("NAME_FINVL") ||
             k == QLatin1String("NAME_GOSUSL")) {
    // Dropping "NAME_" leaves the attribute keyword: "NAME_GOSUSL" reads CATELNAME from the GOSUSL
    // attribute's catalog.
    const TFieldAttribEnum a = *AttribOfKeyword(k.mid(5));
    t = FieldText(CatalogOf(a), a, QStringLiteral("CATELNAME"));
  } else if (k == QLatin1String("NAMESHORT_SUBSIDIC") || k == QLatin1String("NAMESHORT_GOSUSL")) {
    // Dropping the ten characters of "NAMESHORT_" leaves the attribute keyword, and the short name
    // field is read instead.
    const TFieldAttribEnum a = *AttribOfKeyword(k.mid(10));
    t = FieldText(CatalogOf(a), a, QStringLiteral("CATELNAMESHORT"));
  } else if (k == QLatin1String("KBK") || k == QLatin1String("KBKD")) {
    t = Code(QStringLiteral("KBK"), k == QLatin1String("KBK") ? FLD_KBK : FLD_KBKD);
    // A missing KBK is written as twenty zeros, but not when the lookup failed, so a read error is
    // not hidden behind a valid-looking code.
    if (!LookupFailed() && t.isEmpty()) t = QString(20, QLatin1Char('0'));
  } else if (k.contains(QLatin1String("ACC"))) {
    // 'F' in the keyword asks for the account with its financing, as AccWithFin builds it.
    t = Account(k.contains(QLatin1Char('D')), k.contains(QLatin1Char('F')));
  } else if (k == QLatin1String("NUM_STR")) {
    t = QString::number(FieldValueToInt64(Row[FLD_NUMSTR]));
  } else if (k == QLatin1String("CODE_STR")) {
    t = CleanText(FieldValueToText(Row[FLD_CODESTR]));
  } else if (k == QLatin1String("CODE_STR_DOP")) {
    t = CleanText(FieldValueToText(Row[FLD_STR1]));
  } else if (k == QLatin1String("NAME_STR")) {
    t = CleanText(FieldValueToText(Row[FLD_DK]));
  } else if (k.contains(QLatin1String("SUM"))) {
    double v = 0;
    const int n = NumberAfter(k, QStringLiteral("SUM"));
    if (!RowSum(Row, Ctx, n, &v))
      return FailScript(QStringLiteral("в данных отчета нет суммы с номером ") + QString::number(n));
    // Tax formats follow #TYPEVALUE. Treasury items with '#' in their text write an empty field
    // for a zero sum.
    t = Ctx.Tax ? TaxSumText(v, Ctx.TypeValue) : TreasurySumText(v, Item.Text.contains(QLatin1Char('#')));
  } else if (k.contains(QLatin1String("PRE"))) {
    TSumOperand op;
    op.Accumulator = true;
    op.Number = NumberAfter(k, QStringLiteral("PRE"));
    double v = 0;
    if (!Operand(op, &v)) return false;
    // PREnn reads accumulator nn, which the row filters (TRUE, KBKTRUE, ACCDTYPE, FRM779) add to
    // when they accept rows.
    t = AmountOrZeroText(v);
  } else if (k == QLatin1String("YEARZ")) {
    const QDate d = FieldValueToDate(Row[FLD_YEAR]);
    if (d.isValid()) t = QString::number(d.year());
  } else if (k == QLatin1String("KRDOCNUM")) {
    if (!FieldValueIsEmpty(Row[FLD_KRDOCNUM])) t = CleanText(FieldValueToText(Row[FLD_KRDOCNUM]));
  } else if (k == QLatin1String("KRDOCDATE") || k == QLatin1String("DATE1")) {
    const QDate d = FieldValueToDate(Row[k == QLatin1String("DATE1") ? FLD_DATE1 : FLD_KRDOCDATE]);
    if (d.isValid()) t = d.toString(QStringLiteral("dd.MM.yyyy"));
  } else if (k == QLatin1String("CRLF")) {
    t = QStringLiteral("\r\n");
  } else if (k == QLatin1String("EMPTY")) {
  } else if (k == QLatin1String("0") || k == QLatin1String("0.0") || OnlyDigitsStarsDashes(k)) {
    // These literals are checked only after every named keyword, so "0" or "12" are copied as text
    // and never looked up as attributes.
    t = k;
  } else if (const auto a = AttribOfKeyword(k)) {
    const QVariant& v = Row[*a];
    // Attributes declared as text, and values held as strings, are cleaned to one line; other
    // values keep the manager's own text form.
    t = IsTextAttrib(*a) || v.typeId() == QMetaType::QString ? CleanText(FieldValueToText(v)) : FieldValueToText(v);
  }
  // Unknown keywords give "" (the parser lists them as warnings).
  return !LookupFailed();
}

// For a total row (CACHE_NUMTOTAL n ≥ 1), sums the Keyword column over the detail rows of its
// group whose column A equals B, limited to those sharing the total's level-n key. The result
// replaces the text; a data row keeps its own text.
bool TEval::Subtotal(QString* text) {
  const int n = int(FieldValueToInt64(Row[CACHE_NUMTOTAL]));
  if (n <= 0) return true;  // a data line keeps its text
  // Both the sum column and the key column must be data attributes, or the item is a script error,
  // but only on total rows.
  const auto sumAttrib = AttribOfKeyword(Item.Keyword.trimmed().toUpper());
  const auto colAttrib = AttribOfKeyword(Item.A.trimmed().toUpper());
  if (!sumAttrib) return FailScript(QStringLiteral("«") + Item.Keyword + QStringLiteral("» не столбец данных"));
  if (!colAttrib) return FailScript(QStringLiteral("«") + Item.A + QStringLiteral("» не столбец данных"));
  // The wanted value is compared with the catalog code when column A has a catalog and a lookup is
  // set, otherwise with its cleaned text.
  const QString wanted = Item.B.trimmed();
  double sum = 0;
  const TFieldMRList* list = Ctx.List;
  const TRepHeader* header = list ? list->RepHeaderLink() : nullptr;
  // Group numbers in rows are 1-based and the header's groups are indexed from 0.
  const int g = int(FieldValueToInt64(Row[FLD_NUMGROUP])) - 1;
  const TGrp* grp = header ? header->Grp(g) : nullptr;
  // A group without a definition for this level leaves the sum at 0, which is written as "0".
  if (grp && n <= grp->Totals.size()) {
    const TTotal& tot = grp->Totals[n - 1];
    TItemContext::TSubtotalCache& cache = Ctx.Subtotals;
    const QList<TFieldMR>& rows = list->FieldMRList();
    const quint64 firstId = rows.isEmpty() ? 0 : rows.first().RowId;
    // The cache belongs to one state of one list: a different list pointer, first row or row count
    // clears every stored sum.
    if (cache.List != list || cache.FirstRowId != firstId || cache.Count != rows.size()) {
      cache.List = list;
      cache.FirstRowId = firstId;
      cache.Count = rows.size();
      cache.Sums.clear();
    }
    // One map of sums per group, level, columns and wanted value. It is built once and reused by
    // every total row that asks the same question.
    const QString sumsKey = QString::number(g) + QLatin1Char('/') + QString::number(n) + QLatin1Char('/') +
                            QString::number(*sumAttrib) + QLatin1Char('/') + QString::number(*colAttrib) +
                            QLatin1Char('/') + wanted;
    auto it = cache.Sums.find(sumsKey);
    if (it == cache.Sums.end()) {
      QHash<QString, double> byKey;
      const QString catalog = CatalogOf(*colAttrib);
      for (const TFieldMR& rec : rows) {
        // Only detail rows of the same group count. Total rows are skipped, so a total never adds
        // other totals.
        if (FieldValueToInt64(rec[CACHE_NUMTOTAL]) != 0) continue;
        if (FieldValueToInt64(rec[FLD_NUMGROUP]) != g + 1) continue;
        const QString value = catalog.isEmpty() || !Ctx.Lookup
                                  ? CleanText(FieldValueToText(rec[*colAttrib]))
                                  : Ctx.Lookup->Code(catalog, FieldValueToInt64(rec[*colAttrib]));
        // A lookup failure stops the scan before the map is stored, so a partial sum is never
        // cached.
        if (LookupFailed()) return false;
        if (value != wanted) continue;
        const QStringList keys = rec[CACHE_TOTALKEY].toStringList();
        // The key computed in advance for this level is preferred, and it is built from the
        // total's columns only when the row lacks it.
        const QString recKey = n - 1 < keys.size() ? keys[n - 1] : BuildKey(rec, tot.Cols, tot.ColsFunc);
        byKey[recKey] += FieldValueToDouble(rec[*sumAttrib]);
      }
      it = cache.Sums.insert(sumsKey, byKey);
    }
    // The total row carries its key columns, so its key is the one of its detail rows.
    sum = it->value(BuildKey(Row, tot.Cols, tot.ColsFunc));
  }
  *text = AmountOrZeroText(sum);
  // Totals whose key has no matching detail rows come out as "0".
  return true;
}

// Applies the item's function to the text its keyword produced. Width and position arguments are
// checked against 0 to 1000 before any text is built.
bool TEval::Function(QString* text) {
  QString& t = *text;
  // Failing width checks name the argument in Russian. A negative value or one over kMaxWidth is
  // refused.
  const auto width = [&](int w, const char* what) {
    if (w < 0 || w > kMaxWidth)
      return FailScript(QString::fromUtf8(what) + QStringLiteral(" ") + QString::number(w) +
                        QStringLiteral(" вне пределов 0..") + QString::number(kMaxWidth));
    return true;
  };
  // The pad character is the first character of argument A after trimming, and an empty argument
  // is a script error.
  const auto padChar = [&](QChar* c) {
    const QString s = Item.A.trimmed();
    if (s.isEmpty()) return FailScript(QStringLiteral("не задан символ дополнения"));
    *c = s.at(0);
    return true;
  };
  // Positions are 1-based. A position below 1 counts as 1 and a negative count as 0:
  // substr("40110", 2, 3) gives "011".
  const auto substr = [](const QString& s, int from, int count) {
    return s.mid(std::max(from, 1) - 1, std::max(count, 0));
  };
  switch (Item.Func) {
    case ITEMFUNC_NONE:
      return true;
    // Keeps only ASCII digits, and for PADR also X in Latin or Cyrillic, then pads to the width.
    // PADL of "1-2" to width 5 with '0' gives "00012". A longer result is kept whole, not cut.
    case ITEMFUNC_PADR:
    case ITEMFUNC_PADL: {
      QChar c;
      if (!width(Item.IntB, "ширина") || !padChar(&c)) return false;
      QString kept;
      for (QChar ch : t) {
        const bool digit = ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        const bool x = ch == QLatin1Char('X') || ch == QChar(0x0425);  // Latin and Cyrillic capital X
        if (digit || (Item.Func == ITEMFUNC_PADR && x)) kept += ch;
      }
      if (kept.size() < Item.IntB)
        kept = Item.Func == ITEMFUNC_PADR ? kept.leftJustified(Item.IntB, c) : kept.rightJustified(Item.IntB, c);
      t = kept;
      return true;
    }
    // An empty value repeats the last non-empty one seen, and a non-empty value becomes the new
    // last value. The value lives in the context, so it carries from item to item and row to row.
    case ITEMFUNC_LAST:
      if (t.isEmpty()) t = Ctx.LastValue;
      else Ctx.LastValue = t;
      return true;
    case ITEMFUNC_SUBTOTAL:
      return Subtotal(&t);
    case ITEMFUNC_SUM:
    case ITEMFUNC_NEISP: {
      QList<double> values;
      if (!Operands(&values)) return false;
      t = AmountOrZeroText(Item.Func == ITEMFUNC_SUM ? SumValues(values) : NeispValues(values));
      return true;
    }
    // Keyword and A hold the two operands. A zero divisor gives 0: 25 of 200 gives 12.5, written
    // "12.50".
    case ITEMFUNC_PERC: {
      double a = 0, b = 0;
      if (!OperandText(Item.Keyword, &a) || !OperandText(Item.A, &b)) return false;
      const double p = AmountIsZero(b) ? 0 : a * 100 / b;
      // An overflowing quotient gives infinity, which is written as "0".
      t = std::isfinite(p) ? AmountOrZeroText(p) : QStringLiteral("0");
      return true;
    }
    // ACCZ keeps the ASCII digits of the keyword's text, or of the row's line code when that text
    // is empty. It cuts them to the width and right-pads: "401.10" at width 8 with '0' gives
    // "40110000".
    case ITEMFUNC_ACCZ: {
      QChar c;
      if (!width(Item.IntB, "ширина") || !padChar(&c)) return false;
      const QString source = t.isEmpty() ? CleanText(FieldValueToText(Row[FLD_CODESTR])) : t;
      QString digits;
      for (QChar ch : source)
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) digits += ch;
      t = digits.left(Item.IntB).leftJustified(Item.IntB, c);
      return true;
    }
    case ITEMFUNC_ACCS:
    case ITEMFUNC_ACCDR: {
      if (!width(Item.IntA, "позиция") || !width(Item.IntB, "длина")) return false;
      // Without keyword text, the debit account with financing is used; a lookup failure there
      // ends the item.
      QString source = t;
      if (source.isEmpty()) {
        source = Account(true, true);
        if (LookupFailed()) return false;
      }
      // ACCS keeps the first 4 characters and ACCDR the first 5, then zero-fills to 9: "10134000"
      // under ACCS gives "101300000", which IntA and IntB then cut.
      const QString base = Item.Func == ITEMFUNC_ACCS ? source.left(4) + QStringLiteral("00000")
                                                      : source.left(5) + QStringLiteral("0000");
      t = substr(base, Item.IntA, Item.IntB);
      return true;
    }
    default:  // any other name: a substring of the text
      if (!width(Item.IntA, "позиция") || !width(Item.IntB, "длина")) return false;
      t = substr(t, Item.IntA, Item.IntB);
      return true;
  }
}

}  // namespace

// Evaluates one item against one row into text. On failure, `text` is left untouched and `error`
// holds the message.
bool EvalItem(const TOutputItem& item, const TFieldMR& row, TItemContext& ctx, QString* text, QString* error) {
  TEval e{item, row, ctx, error};
  QString t;
  // An item with neither keyword nor function is an empty field, not an error.
  if (item.Keyword.trimmed().isEmpty() && item.Func == ITEMFUNC_NONE) {
    if (text) text->clear();
    return true;
  }
  // SUM, NEISP and PERC compute from their arguments only.
  const bool fromArgs = item.Func == ITEMFUNC_SUM || item.Func == ITEMFUNC_NEISP || item.Func == ITEMFUNC_PERC;
  // For the other items the keyword is upper-cased and trimmed first, then the function works on
  // its text.
  if (!fromArgs && !e.Keyword(item.Keyword.trimmed().toUpper(), &t)) return false;
  if (!e.Function(&t)) return false;
  if (text) *text = t;
  return true;
}

// ---------------------------------------------------------------------------
// Treasury lines

bool AssembleTreasuryLine(const QList<TLinePart>& parts, int formatType, const TDataPlace& place, QString* line,
                          QString* error) {
  // Joins the evaluated parts of one treasury line. Format 0 ends each field with '|', and any
  // other format simply concatenates.
  QString out;
  const QString where = DataPlaceText(place);
  // The message shows the value with CR and LF escaped, the script item it came from, and the data
  // place, because the raw value could break the message itself.
  const auto fail = [&](const TLinePart& p, const QString& why) {
    if (error) {
      *error = QStringLiteral("Значение «") + QString(p.Text).replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n")) +
               QStringLiteral("»") + (p.Item.isEmpty() ? QString() : QStringLiteral(" (") + p.Item + QStringLiteral(")")) +
               QStringLiteral(" нельзя записать в файл казначейства: ") + why;
      if (!where.isEmpty()) *error += QStringLiteral("; ") + where;
    }
    return false;
  };
  // Checking stops at the first refused part, and `line` is then left as it was.
  for (const TLinePart& p : parts) {
    // Empty parts add nothing, not even a separator, so they do not shift the '|' fields.
    if (p.Empty) continue;
    // A CRLF part breaks the line without a separator, so an item can split one row over several
    // lines.
    if (p.Crlf) {
      out += QStringLiteral("\r\n");
      continue;
    }
    // Line breaks are checked before other control characters, so CR and LF get their own message
    // and only a tab or similar gets the generic one.
    if (p.Text.contains(QLatin1Char('\r')) || p.Text.contains(QLatin1Char('\n')))
      return fail(p, QStringLiteral("оно содержит перевод строки"));
    // Only the '|'-separated format refuses '|', because there it would split the value into two
    // fields.
    if (formatType == 0 && p.Text.contains(QLatin1Char('|')))
      return fail(p, QStringLiteral("оно содержит знак «|», разделяющий поля"));
    // Other control characters have no place in a text line either.
    for (QChar ch : p.Text)
      if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
        return fail(p, QStringLiteral("оно содержит управляющий символ ") + CodePointName(ch.unicode()));
    out += p.Text;
    // The separator follows every field, so a format-0 line ends with '|': fields "A" and "B" give
    // "A|B|".
    if (formatType == 0) out += QLatin1Char('|');
  }
  if (line) *line = out;
  return true;
}

// Evaluates every item of a treasury line for one row, then checks and joins them. The first item
// that fails stops the line with its error.
bool EvalTreasuryLine(const QList<TOutputItem>& items, const TFieldMR& row, TItemContext& ctx, int formatType,
                      QString* line, QString* error) {
  QList<TLinePart> parts;
  parts.reserve(items.size());
  for (const TOutputItem& item : items) {
    TLinePart p;
    p.Item = item.Text;
    const QString k = item.Keyword.trimmed().toUpper();
    // Empty and CRLF items are only marked; they are never evaluated, so CRLF never reaches
    // Keyword's own "\r\n" branch here.
    if (k.isEmpty() && item.Func == ITEMFUNC_NONE) {
      p.Empty = true;
    } else if (k == QLatin1String("CRLF")) {
      p.Crlf = true;
    } else if (!EvalItem(item, row, ctx, &p.Text, error)) {
      return false;
    }
    parts.append(p);
  }
  return AssembleTreasuryLine(parts, formatType, PlaceOf(ctx, row), line, error);
}

// Envelope values may hold any text but a line break, which would split the treasury file's header
// line.
bool CheckEnvelopeValue(const QString& key, const QString& value, QString* error) {
  if (!value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n'))) return true;
  if (error)
    *error = QStringLiteral("Реквизит «") + key + QStringLiteral("» содержит перевод строки и не может быть записан в файл казначейства");
  return false;
}

// ---------------------------------------------------------------------------
// Row filters

TRowFilter::TRowFilter(const TFilterCall& rule, const TItemContext& ctx)
    : FKeyword(rule.Keyword.trimmed().toUpper()), FArgs(rule.Args), FCtx(ctx) {
  // Arguments are trimmed once here, so every test in Accept compares clean values.
  for (QString& a : FArgs) a = a.trimmed();
}

// Arguments are 1-based, and a missing one reads as an empty text.
QString TRowFilter::Arg(int n) const { return n >= 1 && n <= FArgs.size() ? FArgs[n - 1] : QString(); }

// The ten keywords Accept tests. Any other keyword accepts every row there.
bool TRowFilter::Known() const {
  static const QStringList known = {QStringLiteral("CODE_STR"), QStringLiteral("ACTPAS"),  QStringLiteral("TRUE"),
                                    QStringLiteral("ONE"),      QStringLiteral("KBKTRUE"), QStringLiteral("KBKDTYPE"),
                                    QStringLiteral("ACCDTYPE"), QStringLiteral("ACCD"),    QStringLiteral("FRM779"),
                                    QStringLiteral("KSBU")};
  return known.contains(FKeyword);
}

// The returned function refers to this filter, so the filter must outlive every use of it.
TFilterFunc TRowFilter::AsFilterFunc() {
  return [this](const TFieldMR& row) { return Accept(row); };
}

bool TRowFilter::LookupFailed() {
  // The first lookup error sticks: it is kept in FError and returned again, so every later row is
  // refused.
  if (!FError.isEmpty()) return true;
  if (!FCtx.Lookup || FCtx.Lookup->LastError().isEmpty()) return false;
  FError = QStringLiteral("Ошибка чтения справочника: ") + FCtx.Lookup->LastError();
  return true;
}

// Rows without a debit account give an empty code, which contains only the empty string.
QString TRowFilter::DebitAccountCode(const TFieldMR& row) {
  const qint64 id = FieldValueToInt64(row[FLD_ACCD]);
  return FCtx.Lookup && id > 0 ? FCtx.Lookup->Code(QStringLiteral("ACCOUNT"), id) : QString();
}

int TRowFilter::CatelTypeOf(const QString& catalog, const TFieldMR& row, TFieldAttribEnum attrib) {
  const qint64 id = FieldValueToInt64(row[attrib]);
  return FCtx.Lookup && id > 0 ? FCtx.Lookup->CatelType(catalog, id) : -1;
}

// Adds row sums 1..count into accumulators 1..count. Sums the row format lacks are skipped, and
// nothing happens without an accumulator array.
void TRowFilter::Accumulate(const TFieldMR& row, int count) {
  if (!FCtx.Pre) return;
  for (int n = 1; n <= count; ++n) {
    double v = 0;
    if (RowSum(row, FCtx, n, &v)) (*FCtx.Pre)[size_t(n - 1)] += v;
  }
}

namespace {
// Line codes compare as numbers when both are numbers ("010" and 10 are one
// code: multi-row data carries the code as a number), otherwise as texts.
int CompareCodes(const QString& a, const QString& b) {
  // Both texts must parse as numbers to compare numerically: "010" equals 10 and "9" is below
  // "10". Otherwise a plain text comparison is used, so an empty lower bound admits every code.
  bool okA = false, okB = false;
  const double x = a.toDouble(&okA), y = b.toDouble(&okB);
  if (okA && okB) return x < y ? -1 : (x > y ? 1 : 0);
  return QString::compare(a, b);
}
}  // namespace

// Decides whether a row takes part. TRUE, KBKTRUE, ACCDTYPE and FRM779 also add the sums of the
// rows they accept to the accumulators.
bool TRowFilter::Accept(const TFieldMR& row) {
  // After a lookup error every row is refused, so a broken catalog read cannot let through a
  // partial selection.
  if (!FError.isEmpty()) return false;
  const QString arg1 = Arg(1), arg2 = Arg(2);
  const QString code = CleanText(FieldValueToText(row[FLD_CODESTR]));
  bool accept = true;
  // The line code must lie between the two arguments, both ends included.
  if (FKeyword == QLatin1String("CODE_STR")) {
    accept = CompareCodes(arg1, code) <= 0 && CompareCodes(code, arg2) <= 0;
  } else if (FKeyword == QLatin1String("ACTPAS")) {
    // The second character of the debit account code decides: argument "0" keeps the characters
    // below "3" and any other argument keeps "3" and above. An empty code counts as below.
    const QString second = DebitAccountCode(row).mid(1, 1);
    accept = arg1 == QLatin1String("0") ? second < QLatin1String("3") : second >= QLatin1String("3");
  } else if (FKeyword == QLatin1String("TRUE")) {
    // TRUE keeps every row. With argument "0" it also adds sums 1 to 6 to the accumulators.
    if (arg1 == QLatin1String("0")) Accumulate(row, 6);
  } else if (FKeyword == QLatin1String("ONE")) {
    // ONE accepts a row only while argument 1 is "0", then sets it to "1", so only the first row
    // offered passes.
    accept = arg1 == QLatin1String("0");
    if (accept) {
      while (FArgs.isEmpty()) FArgs.append(QString());
      FArgs[0] = QStringLiteral("1");
    }
  } else if (FKeyword == QLatin1String("KBKTRUE")) {
    // Every row is kept. Sums 1 to 5 are added only for rows whose KBK has catalog type 0, and
    // only when the lookup did not fail.
    if (arg1 == QLatin1String("0") && CatelTypeOf(QStringLiteral("KBK"), row, FLD_KBK) == 0 && !LookupFailed())
      Accumulate(row, 5);
  } else if (FKeyword == QLatin1String("KBKDTYPE")) {
    bool ok = false;
    const int wanted = arg1.toInt(&ok);
    // A non-integer argument refuses all rows. The row's KBKD type must match exactly, and a
    // missing KBKD has type -1.
    accept = ok && CatelTypeOf(QStringLiteral("KBK"), row, FLD_KBKD) == wanted;
  } else if (FKeyword == QLatin1String("ACCDTYPE")) {
    const QString acc = DebitAccountCode(row);
    QStringList marks;
    if (arg1 == QLatin1String("0")) marks = {QStringLiteral("040110")};
    else if (arg1 == QLatin1String("1")) marks = {QStringLiteral("040120")};
    else if (arg1 == QLatin1String("3"))
      marks = {QStringLiteral("030406"), QStringLiteral("030404"), QStringLiteral("030405"), QStringLiteral("021002")};
    // The debit account code must contain one of the marks for argument 1. Arguments other than 0,
    // 1 and 3 have no marks, so they refuse every row.
    accept = std::any_of(marks.cbegin(), marks.cend(), [&](const QString& m) { return acc.contains(m); });
    if (accept && !LookupFailed()) Accumulate(row, 5);
  } else if (FKeyword == QLatin1String("ACCD")) {
    // An empty argument is contained in every code, so it accepts every row.
    accept = DebitAccountCode(row).contains(arg1);
  } else if (FKeyword == QLatin1String("FRM779")) {
    // Rows whose description contains "Всего" count as totals.
    const QString text = FieldValueToText(row[FLD_DK]);
    const bool total = text.contains(QStringLiteral("Всего"));
    // Any second argument other than "0", including an empty one, selects rows without a code: the
    // total rows when argument 1 is "0", or rows whose text contains argument 1.
    if (arg2 != QLatin1String("0")) {
      accept = code.isEmpty() && (arg1 == QLatin1String("0") ? total : text.contains(arg1));
    } else {
      // Code 021003 belongs to argument 1 from 2016 on and to argument 2 before, so one script
      // serves both years.
      const int year = FCtx.Year;
      if (arg1 == QLatin1String("1"))
        accept = code.contains(QLatin1String("02012")) || (year > 2015 && code.contains(QLatin1String("021003")));
      else if (arg1 == QLatin1String("2"))
        accept = code.contains(QLatin1String("02011")) || (year < 2016 && code.contains(QLatin1String("021003")));
      else if (arg1 == QLatin1String("3"))
        accept = code.contains(QLatin1String("020134"));
      else
        accept = arg1 == QLatin1String("0") && total;
      // Only rows this branch accepts add sums 1 to 4.
      if (accept) Accumulate(row, 4);
    }
  } else if (FKeyword == QLatin1String("KSBU")) {
    // The first character of argument 1 becomes '0' and a trailing "000" is dropped: "1105000"
    // gives "0105000", then "0105", which the debit account code must contain.
    QString k = QStringLiteral("0") + arg1.mid(1);
    if (k.endsWith(QLatin1String("000"))) k.chop(3);
    accept = DebitAccountCode(row).contains(k);
  }
  // A lookup error raised while testing this row refuses it, even if the test itself passed.
  if (LookupFailed()) return false;
  return accept;
}

// ---------------------------------------------------------------------------
// Output filters

TOutputFilter::TOutputFilter(const TFilterCall& rule, bool option1214) {
  // Only BACC and SUM set a mode. Any other keyword leaves the default the class gives FMode.
  const QString k = rule.Keyword.trimmed().toUpper();
  const QString arg1 = rule.Args.value(0).trimmed(), arg2 = rule.Args.value(1).trimmed();
  // BACC keeps rows with a budget account or any non-zero sum among the first four.
  if (k == QLatin1String("BACC")) {
    FMode = Mode::Bacc;
  } else if (k == QLatin1String("SUM")) {
    // SUM with any argument but "11" tests 14 sums. "11" tests 11, except on total rows of level 2
    // and above, which test 14.
    if (arg1 != QLatin1String("11")) FMode = Mode::Sum14;
    // Forms 0503769/0503169 with "nastr": the setting ExportFK_0503769_1214_otd
    // writes every row that the empty-row test keeps.
    else if (arg2 == QLatin1String("nastr") && option1214) FMode = Mode::None;
    else FMode = Mode::Sum11;
  }
}

namespace {
// True when any of sums 1..count rounds to non-zero at two decimals. Sum numbers the row format
// lacks are ignored.
bool AnySum(const TFieldMR& row, const TItemContext& ctx, int count) {
  for (int n = 1; n <= count; ++n) {
    double v = 0;
    if (RowSum(row, ctx, n, &v) && !AmountIsZero(v)) return true;
  }
  return false;
}
}  // namespace

// Whether a row survives the output filter, by the mode the constructor chose.
bool TOutputFilter::Keep(const TFieldMR& row, const TItemContext& ctx) const {
  switch (FMode) {
    case Mode::None: return true;
    case Mode::Bacc: return !FieldValueIsEmpty(row[FLD_BACC]) || AnySum(row, ctx, 4);
    case Mode::Sum14: return AnySum(row, ctx, 14);
    // Total rows of level 2 and above are tested over 14 sums, and data rows and level-1 totals
    // over 11.
    case Mode::Sum11: return AnySum(row, ctx, FieldValueToInt64(row[CACHE_NUMTOTAL]) >= 2 ? 14 : 11);
  }
  return true;
}

// True when every sum of the row format rounds to zero at two decimals, including when the format
// has no sums.
bool RowSumsZero(const TFieldMR& row, const TItemContext& ctx) {
  return !AnySum(row, ctx, int(ctx.SumAttribs.size()));
}

// Whether a row is left out of the file.
bool RowSkipped(const TFieldMR& row, const TItemContext& ctx, const TOutputFilter& filter, int emptyMode) {
  // Any non-zero empty-row mode writes every row.
  if (emptyMode != 0) return false;
  // An active output filter replaces the plain zero test entirely.
  if (filter.Active()) return !filter.Keep(row, ctx);
  // Without a filter, rows whose sums are all zero are dropped. Formats without sums never drop a
  // row.
  return !ctx.SumAttribs.isEmpty() && RowSumsZero(row, ctx);
}
