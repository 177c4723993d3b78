#include "xls/Formats.h"

#include "util/Utils.h"

#include <QDate>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const TColor kPalette8[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

const char* const kMonthShort[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                     "июл", "авг", "сен", "окт", "ноя", "дек"};
const char* const kMonthLong[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                    "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
const char* const kDayShort[7] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
const char* const kDayLong[7] = {"понедельник", "вторник", "среда", "четверг", "пятница", "суббота", "воскресенье"};

}  // namespace

TColor DefaultPaletteColor(int index, int biffVersion) {
  if (index >= 0 && index < 8) return kPalette8[index];
  if (index >= 8 && index < 64) {
    if (biffVersion < 8 && index == 47) return 0xE3E3E3;  // the one entry Excel 5's palette differs in
    return kPalette8[index - 8];
  }
  return kNoColor;
}

QString BuiltinFormatCode(int index) {
  switch (index) {
    case 0: return QStringLiteral("General");
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 5: return QStringLiteral("#,##0\" р.\";-#,##0\" р.\"");
    case 6: return QStringLiteral("#,##0\" р.\";[Red]-#,##0\" р.\"");
    case 7: return QStringLiteral("#,##0.00\" р.\";-#,##0.00\" р.\"");
    case 8: return QStringLiteral("#,##0.00\" р.\";[Red]-#,##0.00\" р.\"");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 11: return QStringLiteral("0.00E+00");
    case 12: return QStringLiteral("# ?/?");
    case 13: return QStringLiteral("# ?\?/?\?");
    case 14: return QStringLiteral("dd.mm.yyyy");  // the locale's short date
    case 15: return QStringLiteral("d-mmm-yy");
    case 16: return QStringLiteral("d-mmm");
    case 17: return QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return QStringLiteral("dd.mm.yyyy h:mm");
    case 37: return QStringLiteral("#,##0 ;(#,##0)");
    case 38: return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40: return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 41: return QStringLiteral("_-* #,##0_-;-* #,##0_-;_-* \"-\"_-;_-@_-");
    case 42: return QStringLiteral("_-* #,##0\" р.\"_-;-* #,##0\" р.\"_-;_-* \"-\"\" р.\"_-;_-@_-");
    case 43: return QStringLiteral("_-* #,##0.00_-;-* #,##0.00_-;_-* \"-\"??_-;_-@_-");
    case 44: return QStringLiteral("_-* #,##0.00\" р.\"_-;-* #,##0.00\" р.\"_-;_-* \"-\"??\" р.\"_-;_-@_-");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mm:ss.0");
    case 48: return QStringLiteral("##0.0E+0");
    case 49: return QStringLiteral("@");
    default:
      // 27-36 and 50-58: East Asian date formats; shown as the locale's date.
      if ((index >= 27 && index <= 36) || (index >= 50 && index <= 58)) return QStringLiteral("dd.mm.yyyy");
      return QString();
  }
}

// ---------------------------------------------------------------------------

namespace {

enum class TTok : quint8 { Lit, Digit, Dot, Comma, Percent, Exp, Date, AmPm, General, At, Elapsed };

struct TToken {
  TTok Kind;
  QString Text;   // literal text, or the date code in lower case ("yyyy", "mm", "am/pm")
  QChar Ch;       // digit placeholder ('0', '#', '?'), exponent sign
};

// Decimal digits of |v| rounded to `decimals` places (at most 30), the way
// Excel rounds: the value is first taken to 15 significant digits, then rounded
// half up. `intOut` gets at least one digit (no leading zeros), `fracOut`
// exactly `decimals`. std::to_chars is exact and does not depend on the C locale.
constexpr int kMaxIntDigits = 330;
void DecimalDigitsRaw(double v, int decimals, char* intOut, int& intLen, char* fracOut) {
  v = std::fabs(v);
  decimals = std::clamp(decimals, 0, 30);
  std::memset(fracOut, '0', size_t(decimals));
  intOut[0] = '0';
  intLen = 1;
  if (v == 0 || !std::isfinite(v)) return;
  char e[40];
  const auto res = std::to_chars(e, e + sizeof e - 1, v, std::chars_format::scientific, 14);
  *res.ptr = 0;  // d.dddddddddddddde[+-]XX
  const char* ePos = std::strchr(e, 'e');
  const int exp = std::atoi(ePos + 1);
  int point = exp + 1;  // digits before the decimal point
  if (point < -decimals - 1) return;
  char buf[kMaxIntDigits + 80];
  int n = 0;
  for (int i = point; i < 0; ++i) buf[n++] = '0';
  if (point < 0) point = 0;
  buf[n++] = e[0];
  for (const char* q = e + 2; q < ePos; ++q) buf[n++] = *q;
  const int keep = point + decimals;
  while (n < keep + 1) buf[n++] = '0';
  bool carry = buf[keep] >= '5';
  for (int i = keep - 1; carry && i >= 0; --i) {
    if (buf[i] == '9') {
      buf[i] = '0';
    } else {
      ++buf[i];
      carry = false;
    }
  }
  const char* digits = buf;
  if (carry) {
    std::memmove(buf + 1, buf, size_t(keep));
    buf[0] = '1';
    ++point;
  }
  int start = 0;
  while (start < point - 1 && digits[start] == '0') ++start;
  if (point > 0) {
    intLen = point - start;
    std::memcpy(intOut, digits + start, size_t(intLen));
  }
  std::memcpy(fracOut, digits + point, size_t(decimals));
}

void DecimalDigits(double v, int decimals, QString& intPart, QString& fracPart) {
  char ip[kMaxIntDigits], fp[32];
  int il = 0;
  decimals = std::clamp(decimals, 0, 30);
  DecimalDigitsRaw(v, decimals, ip, il, fp);
  intPart = QString::fromLatin1(ip, il);
  fracPart = QString::fromLatin1(fp, decimals);
}

QString Group(const QString& digits) {
  const QChar sep = FormatSettings().ThousandSeparator;
  QString out;
  const int n = int(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.append(sep);
    out.append(digits[i]);
  }
  return out;
}

}  // namespace

struct TNumberFormat::TSection {
  std::vector<TToken> Tokens;
  bool IsDate = false, IsGeneral = false, IsText = false, HasAmPm = false;
  bool HasCondition = false;
  // The common shape "prefix, 0/# digits with optional grouping, optional
  // decimals, suffix" is formatted without walking the tokens.
  bool Simple = false;
  QString Prefix, Suffix;
  int MinInt = 0, Decimals = 0, OptionalDecimals = 0, Scale = 0, Percent = 0;
  bool Grouping = false, HasDot = false;
};

namespace {

void Tokenize(const QString& code, TNumberFormat::TSection& s);

}  // namespace

TNumberFormat::TNumberFormat(const QString& code) {
  // Split into sections at ";" outside quotes, brackets and escapes.
  QStringList parts;
  QString cur;
  bool quoted = false, bracket = false;
  for (int i = 0; i < code.size(); ++i) {
    const QChar c = code[i];
    if (quoted) {
      cur += c;
      if (c == QLatin1Char('"')) quoted = false;
    } else if (bracket) {
      cur += c;
      if (c == QLatin1Char(']')) bracket = false;
    } else if (c == QLatin1Char('\\') && i + 1 < code.size()) {
      cur += c;
      cur += code[++i];
    } else if (c == QLatin1Char('"')) {
      cur += c;
      quoted = true;
    } else if (c == QLatin1Char('[')) {
      cur += c;
      bracket = true;
    } else if (c == QLatin1Char(';')) {
      parts << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts << cur;
  for (const QString& p : parts.mid(0, 4)) {
    auto s = std::make_unique<TSection>();
    Tokenize(p, *s);
    sections_.push_back(std::move(s));
  }
}

TNumberFormat::~TNumberFormat() = default;

bool TNumberFormat::IsDate() const { return !sections_.empty() && sections_[0]->IsDate; }
bool TNumberFormat::IsText() const { return !sections_.empty() && sections_[0]->IsText; }
bool TNumberFormat::IsGeneral() const { return sections_.empty() || sections_[0]->IsGeneral; }

namespace {

void Tokenize(const QString& code, TNumberFormat::TSection& s) {
  auto lit = [&](const QString& t) {
    if (!s.Tokens.empty() && s.Tokens.back().Kind == TTok::Lit)
      s.Tokens.back().Text += t;
    else
      s.Tokens.push_back({TTok::Lit, t, QChar()});
  };
  const int n = int(code.size());
  for (int i = 0; i < n; ++i) {
    const QChar c = code[i];
    const QChar lc = c.toLower();
    if (c == QLatin1Char('"')) {
      const int end = code.indexOf(QLatin1Char('"'), i + 1);
      lit(code.mid(i + 1, (end < 0 ? n : end) - i - 1));
      i = end < 0 ? n : end;
    } else if (c == QLatin1Char('\\')) {
      if (i + 1 < n) lit(QString(code[++i]));
    } else if (c == QLatin1Char('_')) {
      ++i;
      lit(QStringLiteral(" "));
    } else if (c == QLatin1Char('*')) {
      ++i;  // fill character: repeated to the column width on screen, nothing in text
    } else if (c == QLatin1Char('[')) {
      const int end = code.indexOf(QLatin1Char(']'), i + 1);
      const QString inner = code.mid(i + 1, (end < 0 ? n : end) - i - 1);
      i = end < 0 ? n : end;
      const QString li = inner.toLower();
      if (inner.startsWith(QLatin1Char('$'))) {
        const int dash = inner.indexOf(QLatin1Char('-'));
        lit(inner.mid(1, dash < 0 ? -1 : dash - 1));
      } else if (!li.isEmpty() && (li[0] == QLatin1Char('h') || li[0] == QLatin1Char('m') || li[0] == QLatin1Char('s')) &&
                 li.count(li[0]) == li.size()) {
        s.Tokens.push_back({TTok::Elapsed, li, QChar()});
        s.IsDate = true;
      } else if (!li.isEmpty() && (li[0] == QLatin1Char('<') || li[0] == QLatin1Char('>') || li[0] == QLatin1Char('='))) {
        s.HasCondition = true;
      }
      // colours and other bracketed switches change nothing in the text
    } else if (c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('?')) {
      s.Tokens.push_back({TTok::Digit, QString(), c});
    } else if (c == QLatin1Char('.')) {
      s.Tokens.push_back({TTok::Dot, QString(), c});
    } else if (c == QLatin1Char(',')) {
      s.Tokens.push_back({TTok::Comma, QString(), c});
    } else if (c == QLatin1Char('%')) {
      s.Tokens.push_back({TTok::Percent, QString(), c});
    } else if (lc == QLatin1Char('e') && i + 1 < n && (code[i + 1] == QLatin1Char('+') || code[i + 1] == QLatin1Char('-'))) {
      s.Tokens.push_back({TTok::Exp, QString(), code[i + 1]});
      ++i;
    } else if (code.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
      s.Tokens.push_back({TTok::AmPm, QStringLiteral("am/pm"), QChar()});
      s.HasAmPm = true;
      i += 4;
    } else if (code.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
      s.Tokens.push_back({TTok::AmPm, QStringLiteral("a/p"), QChar()});
      s.HasAmPm = true;
      i += 2;
    } else if (code.mid(i, 7).compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
      s.Tokens.push_back({TTok::General, QString(), QChar()});
      s.IsGeneral = true;
      i += 6;
    } else if (c == QLatin1Char('@')) {
      s.Tokens.push_back({TTok::At, QString(), c});
      s.IsText = true;
    } else if (lc == QLatin1Char('y') || lc == QLatin1Char('m') || lc == QLatin1Char('d') || lc == QLatin1Char('h') ||
               lc == QLatin1Char('s')) {
      int j = i;
      while (j < n && code[j].toLower() == lc) ++j;
      s.Tokens.push_back({TTok::Date, QString(j - i, lc), QChar()});
      s.IsDate = true;
      i = j - 1;
    } else {
      lit(QString(c));
    }
  }
  if (s.Tokens.empty()) s.IsGeneral = false;
  // The fast layout, when the section has the common shape.
  if (!s.IsDate && !s.IsGeneral && !s.IsText) {
    enum { Before, Int, Dec, After } part = Before;
    bool ok = true, anyDigit = false;
    int commas = 0;  // commas not yet followed by a digit: grouping if one follows, else scaling
    for (const TToken& t : s.Tokens) {
      if (t.Kind != TTok::Comma && t.Kind != TTok::Digit && (part == Int || part == Dec)) {
        if (t.Kind == TTok::Dot && part == Int) {
          s.Scale += commas;
          commas = 0;
          part = Dec;
          s.HasDot = true;
          continue;
        }
        part = After;
      }
      switch (t.Kind) {
        case TTok::Lit:
          (part == Before ? s.Prefix : s.Suffix) += t.Text;
          break;
        case TTok::Percent:
          ++s.Percent;
          (part == Before ? s.Prefix : s.Suffix) += QLatin1Char('%');
          break;
        case TTok::Digit:
          anyDigit = true;
          if (t.Ch == QLatin1Char('?') || part == After) ok = false;
          if (part == Before) part = Int;
          if (commas > 0) {
            if (part == Int && s.Scale == 0) s.Grouping = true;
            else ok = false;
            commas = 0;
          }
          if (part == Int) {
            if (t.Ch == QLatin1Char('0')) ++s.MinInt;
            else if (s.MinInt > 0) ok = false;  // "0#" is not the common shape
          } else {
            ++s.Decimals;
            if (t.Ch == QLatin1Char('#')) ++s.OptionalDecimals;
            else if (s.OptionalDecimals > 0) ok = false;
          }
          break;
        case TTok::Comma:
          if (part == Int || part == Dec) ++commas;
          else (part == Before ? s.Prefix : s.Suffix) += QLatin1Char(',');
          break;
        case TTok::Dot:
          if (part == Before) {
            part = Dec;
            s.HasDot = true;
          } else {
            ok = false;
          }
          break;
        default:
          ok = false;
      }
    }
    s.Scale += commas;
    s.Simple = ok && anyDigit && s.Decimals <= 30;
  }
  // "m" and "mm" right after hours or right before seconds are minutes.
  int prevDate = -1;
  for (int k = 0; k < int(s.Tokens.size()); ++k) {
    TToken& t = s.Tokens[size_t(k)];
    if (t.Kind != TTok::Date && t.Kind != TTok::Elapsed) continue;
    if (t.Kind == TTok::Date && t.Text[0] == QLatin1Char('m') && t.Text.size() <= 2) {
      bool minutes = prevDate >= 0 && (s.Tokens[size_t(prevDate)].Text[0] == QLatin1Char('h'));
      for (int j = k + 1; j < int(s.Tokens.size()) && !minutes; ++j) {
        const TToken& u = s.Tokens[size_t(j)];
        if (u.Kind == TTok::Date || u.Kind == TTok::Elapsed) {
          minutes = u.Text[0] == QLatin1Char('s');
          break;
        }
      }
      if (minutes) t.Text.replace(0, 1, QLatin1Char('n'));  // "n"/"nn": minutes
    }
    prevDate = k;
  }
}

QString Pad2(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

QString FormatDate(const TNumberFormat::TSection& s, double v, bool date1904) {
  const double dayPart = std::floor(v);
  double secs = std::round((v - dayPart) * 86400.0 * 1000.0) / 1000.0;
  qint64 days = qint64(dayPart);
  if (secs >= 86400.0) {
    secs -= 86400.0;
    ++days;
  }
  int y, mo, d, wd;
  if (date1904) {
    const QDate dt = QDate(1904, 1, 1).addDays(days);
    y = dt.year(), mo = dt.month(), d = dt.day(), wd = dt.dayOfWeek();
  } else if (days == 60) {
    y = 1900, mo = 2, d = 29, wd = 3;  // the day Excel's 1900 calendar has and the real one lacks
  } else {
    const QDate dt = days < 60 ? QDate(1899, 12, 31).addDays(days) : QDate(1899, 12, 30).addDays(days);
    y = dt.year(), mo = dt.month(), d = dt.day(), wd = dt.dayOfWeek();
  }
  const qint64 totalSecs = qint64(secs);
  const double fracSec = secs - double(totalSecs);
  const int hh = int(totalSecs / 3600), mi = int(totalSecs / 60 % 60), ss = int(totalSecs % 60);
  const qint64 elapsedSecs = days * 86400 + totalSecs;

  QString out;
  const auto& toks = s.Tokens;
  for (size_t k = 0; k < toks.size(); ++k) {
    const TToken& t = toks[k];
    switch (t.Kind) {
      case TTok::Lit:
      case TTok::Comma:
        out += t.Kind == TTok::Lit ? t.Text : QStringLiteral(",");
        break;
      case TTok::Percent:
        out += QLatin1Char('%');
        break;
      case TTok::Dot: {
        int zeros = 0;
        while (k + 1 < toks.size() && toks[k + 1].Kind == TTok::Digit) ++k, ++zeros;
        if (zeros == 0) {
          out += QLatin1Char('.');
        } else {
          QString ip, fp;
          DecimalDigits(fracSec, zeros, ip, fp);
          out += FormatSettings().DecimalSeparator + fp;
        }
        break;
      }
      case TTok::Elapsed: {
        const QChar u = t.Text[0];
        const qint64 val = u == QLatin1Char('h') ? elapsedSecs / 3600 : u == QLatin1Char('m') ? elapsedSecs / 60 : elapsedSecs;
        out += QString::number(val).rightJustified(t.Text.size(), QLatin1Char('0'));
        break;
      }
      case TTok::AmPm:
        if (t.Text == QLatin1String("a/p"))
          out += hh < 12 ? QLatin1Char('A') : QLatin1Char('P');
        else
          out += hh < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
        break;
      case TTok::Date: {
        const QChar u = t.Text[0];
        const int len = int(t.Text.size());
        if (u == QLatin1Char('y')) {
          out += len <= 2 ? Pad2(y % 100) : QString::number(y);
        } else if (u == QLatin1Char('m')) {
          if (len == 1) out += QString::number(mo);
          else if (len == 2) out += Pad2(mo);
          else if (len == 3) out += QString::fromUtf8(kMonthShort[mo - 1]);
          else if (len == 5) out += QString::fromUtf8(kMonthLong[mo - 1]).left(1);
          else out += QString::fromUtf8(kMonthLong[mo - 1]);
        } else if (u == QLatin1Char('d')) {
          if (len == 1) out += QString::number(d);
          else if (len == 2) out += Pad2(d);
          else if (len == 3) out += QString::fromUtf8(kDayShort[wd - 1]);
          else out += QString::fromUtf8(kDayLong[wd - 1]);
        } else if (u == QLatin1Char('h')) {
          int h = hh;
          if (s.HasAmPm) h = h % 12 == 0 ? 12 : h % 12;
          out += len == 1 ? QString::number(h) : Pad2(h);
        } else if (u == QLatin1Char('n')) {
          out += len == 1 ? QString::number(mi) : Pad2(mi);
        } else if (u == QLatin1Char('s')) {
          out += len == 1 ? QString::number(ss) : Pad2(ss);
        }
        break;
      }
      default:
        break;
    }
  }
  return out;
}

QString FormatScientific(double v, int decimals, int expDigits, QChar expSign, bool forceDecimalPoint) {
  if (v == 0) {
    QString m = QStringLiteral("0");
    if (decimals > 0 || forceDecimalPoint) m += FormatSettings().DecimalSeparator + QString(decimals, QLatin1Char('0'));
    return m + QStringLiteral("E") + (expSign == QLatin1Char('+') ? QStringLiteral("+") : QString()) +
           QString(expDigits, QLatin1Char('0'));
  }
  int exp = int(std::floor(std::log10(std::fabs(v))));
  double mant = std::fabs(v) / std::pow(10.0, exp);
  QString ip, fp;
  DecimalDigits(mant, decimals, ip, fp);
  if (ip.size() > 1) {  // rounding gave 10.0
    ++exp;
    DecimalDigits(std::fabs(v) / std::pow(10.0, exp), decimals, ip, fp);
  }
  QString out = ip;
  if (decimals > 0 || forceDecimalPoint) out += FormatSettings().DecimalSeparator + fp;
  out += QLatin1Char('E');
  if (exp < 0)
    out += QLatin1Char('-');
  else if (expSign == QLatin1Char('+'))
    out += QLatin1Char('+');
  out += QString::number(std::abs(exp)).rightJustified(expDigits, QLatin1Char('0'));
  return out;
}

QString FormatSimple(const TNumberFormat::TSection& s, double v, bool showSign) {
  double x = std::fabs(v);
  for (int i = 0; i < s.Percent; ++i) x *= 100.0;
  for (int i = 0; i < s.Scale; ++i) x /= 1000.0;
  char ip[kMaxIntDigits], fp[32];
  int il = 0;
  DecimalDigitsRaw(x, s.Decimals, ip, il, fp);
  int fl = s.Decimals;
  for (int k = 0; k < s.OptionalDecimals && fl > s.Decimals - s.OptionalDecimals && fp[fl - 1] == '0'; ++k) --fl;
  bool zero = true;
  for (int i = 0; i < il && zero; ++i) zero = ip[i] == '0';
  for (int i = 0; i < fl && zero; ++i) zero = fp[i] == '0';
  if (il == 1 && ip[0] == '0' && s.MinInt == 0) il = 0;
  char16_t out[kMaxIntDigits * 2 + 64];
  int n = 0;
  if (showSign && v < 0 && !zero) out[n++] = u'-';
  const int pad = std::max(0, s.MinInt - il);
  const int total = pad + il;
  const char16_t sep = FormatSettings().ThousandSeparator.unicode();
  for (int i = 0; i < total; ++i) {
    if (s.Grouping && i > 0 && (total - i) % 3 == 0) out[n++] = sep;
    out[n++] = i < pad ? u'0' : char16_t(ip[i - pad]);
  }
  if (s.HasDot) out[n++] = FormatSettings().DecimalSeparator.unicode();
  for (int i = 0; i < fl; ++i) out[n++] = char16_t(fp[i]);
  QString result;
  result.reserve(s.Prefix.size() + n + s.Suffix.size() + 1);
  if (showSign && v < 0 && !zero) {
    result += QLatin1Char('-');
    result += s.Prefix;
    result.append(reinterpret_cast<const QChar*>(out + 1), n - 1);
  } else {
    result += s.Prefix;
    result.append(reinterpret_cast<const QChar*>(out), n);
  }
  result += s.Suffix;
  return result;
}

QString FormatNumberSection(const TNumberFormat::TSection& s, double v, bool showSign) {
  if (s.Simple) return FormatSimple(s, v, showSign);
  const auto& toks = s.Tokens;
  // Where the number's placeholders are.
  int first = -1, last = -1, dot = -1, exp = -1;
  for (int k = 0; k < int(toks.size()); ++k) {
    const TTok kind = toks[size_t(k)].Kind;
    if (kind == TTok::Digit) {
      if (first < 0) first = k;
      last = k;
    } else if (kind == TTok::Dot && dot < 0 && exp < 0) {
      dot = k;
      if (first < 0) first = k;
      last = std::max(last, k);
    } else if (kind == TTok::Exp && first >= 0 && exp < 0) {
      exp = k;
    }
  }
  double x = std::fabs(v);
  for (const TToken& t : toks)
    if (t.Kind == TTok::Percent) x *= 100.0;
  const QString sign = showSign && v < 0 ? QStringLiteral("-") : QString();
  if (first < 0) {
    // No placeholders: literals only (and General, if any).
    QString out;
    for (const TToken& t : toks) {
      if (t.Kind == TTok::Lit) out += t.Text;
      else if (t.Kind == TTok::Percent) out += QLatin1Char('%');
      else if (t.Kind == TTok::General) out += FormatGeneral(x);
      else if (t.Kind == TTok::Comma) out += QLatin1Char(',');
    }
    return (showSign && v < 0 && s.IsGeneral ? sign : QString()) + out;
  }
  const int intEnd = dot >= 0 ? dot : (exp >= 0 ? exp : last + 1);
  std::vector<QChar> intPh, decPh;
  bool grouping = false, innerLiterals = false;
  int scale = 0;
  for (int k = first; k < intEnd; ++k) {
    const TToken& t = toks[size_t(k)];
    if (t.Kind == TTok::Digit) {
      intPh.push_back(t.Ch);
    } else if (t.Kind == TTok::Comma) {
      bool digitAfter = false;
      for (int j = k + 1; j < intEnd; ++j)
        if (toks[size_t(j)].Kind == TTok::Digit) digitAfter = true;
      if (digitAfter) grouping = true;
      else ++scale;
    } else if (t.Kind == TTok::Lit) {
      innerLiterals = true;
    }
  }
  // Commas right after the last placeholder scale by thousands.
  for (int k = last + 1; k < int(toks.size()) && toks[size_t(k)].Kind == TTok::Comma; ++k) ++scale;
  const int decEnd = exp >= 0 ? exp : last + 1;
  if (dot >= 0)
    for (int k = dot + 1; k < decEnd; ++k)
      if (toks[size_t(k)].Kind == TTok::Digit) decPh.push_back(toks[size_t(k)].Ch);
  for (int i = 0; i < scale; ++i) x /= 1000.0;
  if (decPh.size() > 30) decPh.resize(30);  // Excel allows 30 decimals

  QString number;
  if (exp >= 0) {
    int expDigits = 0;
    for (int k = exp + 1; k < int(toks.size()) && toks[size_t(k)].Kind == TTok::Digit; ++k) ++expDigits;
    number = FormatScientific(x, int(decPh.size()), std::max(expDigits, 1), toks[size_t(exp)].Ch, dot >= 0);
    last = exp + expDigits;
  } else {
    QString ip, fp;
    DecimalDigits(x, int(decPh.size()), ip, fp);
    if (ip == QLatin1String("0")) {
      bool zeroPh = false;
      for (QChar c : intPh)
        if (c == QLatin1Char('0')) zeroPh = true;
      if (!zeroPh) ip.clear();
    }
    // Integer placeholders are filled from the right; extra digits go to the leftmost.
    QString intText;
    if (innerLiterals && !grouping) {
      int di = int(ip.size());
      std::vector<QString> parts;
      for (int k = intEnd - 1; k >= first; --k) {
        const TToken& t = toks[size_t(k)];
        if (t.Kind == TTok::Lit) {
          parts.push_back(t.Text);
        } else if (t.Kind == TTok::Digit) {
          QString piece;
          const bool leftmost = std::none_of(toks.begin() + first, toks.begin() + k,
                                             [](const TToken& u) { return u.Kind == TTok::Digit; });
          if (leftmost && di > 0) {
            piece = ip.left(di);
            di = 0;
          } else if (di > 0) {
            piece = ip.mid(--di, 1);
          } else if (t.Ch == QLatin1Char('0')) {
            piece = QStringLiteral("0");
          } else if (t.Ch == QLatin1Char('?')) {
            piece = QStringLiteral(" ");
          }
          parts.push_back(piece);
        }
      }
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) intText += *it;
    } else {
      int zeros = 0, spaces = 0;
      for (size_t k = 0; k < intPh.size(); ++k) {
        const size_t fromRight = intPh.size() - k;
        if (fromRight > size_t(ip.size())) {
          if (intPh[k] == QLatin1Char('0')) ++zeros;
          else if (intPh[k] == QLatin1Char('?')) ++spaces;
        }
      }
      QString digits = QString(zeros, QLatin1Char('0')) + ip;
      intText = QString(spaces, QLatin1Char(' ')) + (grouping ? Group(digits) : digits);
    }
    // Trailing optional decimals: "#" drops a zero, "?" shows a space.
    for (int k = int(decPh.size()) - 1; k >= 0; --k) {
      if (fp[k] != QLatin1Char('0') || decPh[size_t(k)] == QLatin1Char('0')) break;
      if (decPh[size_t(k)] == QLatin1Char('#')) fp.chop(1);
      else fp[k] = QLatin1Char(' ');
    }
    number = intText;
    if (dot >= 0) number += FormatSettings().DecimalSeparator + fp;
    // A negative number that rounds to zero shows no sign.
    bool allZero = true;
    for (QChar c : ip + fp)
      if (c.isDigit() && c != QLatin1Char('0')) allZero = false;
    if (allZero && v != 0) return FormatNumberSection(s, 0.0, false);
  }
  QString prefix, suffix;
  for (int k = 0; k < int(toks.size()); ++k) {
    if (k >= first && k <= last) continue;
    const TToken& t = toks[size_t(k)];
    QString piece;
    if (t.Kind == TTok::Lit) piece = t.Text;
    else if (t.Kind == TTok::Percent) piece = QStringLiteral("%");
    else if (t.Kind == TTok::General) piece = QString();
    else continue;
    (k < first ? prefix : suffix) += piece;
  }
  return sign + prefix + number + suffix;
}

}  // namespace

QString TNumberFormat::Format(double v, bool date1904) const {
  if (!std::isfinite(v)) return QStringLiteral("#ЧИСЛО!");
  if (sections_.empty()) return FormatGeneral(v);
  // The text section (the fourth, or an "@" section) never formats numbers.
  int count = int(sections_.size());
  if (count == 4 || (count > 1 && sections_[size_t(count - 1)]->IsText)) --count;
  if (count == 0 || (count == 1 && sections_[0]->IsText)) return FormatGeneral(v);
  const TSection* s = sections_[0].get();
  bool showSign = true;
  if (count >= 2 && v < 0) {
    s = sections_[1].get();
    showSign = false;
  } else if (count >= 3 && v == 0) {
    s = sections_[2].get();
  }
  if (s->IsDate) {
    if (v < 0 || v >= 2958466.0) return FormatGeneral(v);  // outside Excel's calendar
    return FormatDate(*s, v, date1904);
  }
  if (s->IsGeneral) {
    bool onlyGeneral = true;
    for (const TToken& t : s->Tokens)
      if (t.Kind != TTok::General) onlyGeneral = false;
    if (onlyGeneral) return FormatGeneral(showSign ? v : std::fabs(v));
  }
  return FormatNumberSection(*s, v, showSign);
}

namespace {
const struct {
  int Code;
  const char* Text;
} kErrors[] = {{0x00, "#ПУСТО!"}, {0x07, "#ДЕЛ/0!"}, {0x0F, "#ЗНАЧ!"}, {0x17, "#ССЫЛКА!"},
               {0x1D, "#ИМЯ?"},   {0x24, "#ЧИСЛО!"}, {0x2A, "#Н/Д"}};
}  // namespace

QString ErrorText(int code) {
  for (const auto& e : kErrors)
    if (e.Code == code) return QString::fromUtf8(e.Text);
  return QStringLiteral("#Н/Д");
}

int ErrorCode(const QString& text) {
  for (const auto& e : kErrors)
    if (text == QString::fromUtf8(e.Text)) return e.Code;
  return -1;
}

QString FormatGeneral(double v) {
  if (!std::isfinite(v)) return QStringLiteral("#ЧИСЛО!");
  if (v == 0) return QStringLiteral("0");
  const double a = std::fabs(v);
  if (a < 1e11 && v == std::floor(v)) return QString::number(qint64(v));
  const QString sign = v < 0 ? QStringLiteral("-") : QString();
  if (a >= 1e11 || a < 1e-9) {
    QString m = FormatScientific(a, 5, 2, QLatin1Char('+'), false);
    // Drop trailing zeros of the mantissa: 1,50000E+12 -> 1,5E+12.
    const int e = int(m.indexOf(QLatin1Char('E')));
    QString mant = m.left(e);
    while (mant.endsWith(QLatin1Char('0'))) mant.chop(1);
    if (mant.endsWith(FormatSettings().DecimalSeparator)) mant.chop(1);
    return sign + mant + m.mid(e);
  }
  // Eleven characters at most, as in a standard column.
  char ip[kMaxIntDigits], fp[32];
  int il = 0;
  DecimalDigitsRaw(a, 0, ip, il, fp);
  const int decimals = std::max(0, 10 - il);
  DecimalDigitsRaw(a, decimals, ip, il, fp);
  int fl = decimals;
  while (fl > 0 && fp[fl - 1] == '0') --fl;
  QString out;
  out.reserve(il + fl + 2);
  if (v < 0) out += QLatin1Char('-');
  out += QLatin1StringView(ip, il);
  if (fl > 0) {
    out += FormatSettings().DecimalSeparator;
    out += QLatin1StringView(fp, fl);
  }
  return out;
}

QString FormatNumber(double v, const QString& code, bool date1904) {
  if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) return FormatGeneral(v);
  static QMutex mutex;
  static QHash<QString, std::shared_ptr<TNumberFormat>> cache;
  std::shared_ptr<TNumberFormat> f;
  {
    QMutexLocker lock(&mutex);
    f = cache.value(code);
    if (!f) {
      if (cache.size() > 1000) cache.clear();
      f = std::make_shared<TNumberFormat>(code);
      cache.insert(code, f);
    }
  }
  return f->Format(v, date1904);
}
