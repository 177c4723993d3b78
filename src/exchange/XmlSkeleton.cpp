/*
 * Fills a line-based XML skeleton with report figures and passes each finished output line to a
 * sink. Loading checks the encoding: windows-1251 for the tax format, UTF-8 without BOM otherwise.
 * It then sorts lines into header, section, data and plain lines, scans each for where
 * placeholders may stand and for the "&" pairs around optional attributes, and indexes data lines
 * by line code and analytic code, both across the file and per section. Writing runs in order: a
 * header method fills the header lines; WriteBlock, once per report block, moves the shared cursor
 * FCursor forward, writing passed lines with zeros and rows into their data lines; Finish writes
 * the rest. Lines from the first one holding "ALLITOG" onward are held until Finish, which swaps
 * that line for totals summed from the blocks' total rows, while FLast carries FINID and DATESOZD
 * from the header into the blocks.
 */
#include "exchange/XmlSkeleton.h"

#include "util/CodePage.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Number of leading characters cut from a skeleton line before its body is read; tax data lines
// are the exception, since their body starts after the "=" that follows the line code.
constexpr int kPrefix = 12;
// Tax data lines begin with this; the line code runs from its end up to the next "=", so
// "CODESTR=010=<...>" gives the code "010".
const QString kTaxDataPrefix = QStringLiteral("CODESTR=");
// Outside the header, a line containing this word is a section line unless it is first taken as a
// tax data line.
const QString kSectionWord = QStringLiteral("Раздел");
// The analytic code of a tax data line is the three characters starting 11 characters after this
// marker begins, trimmed.
const QString kAnalyticMarker = QStringLiteral("КодАналит");
// Joins line code, analytic code and section into one hash key, so parts such as "1"+"23" and
// "12"+"3" give different keys.
const QChar kKeySep = QChar(0x1f);

// How a data line is filled: with a row's values; as a zero line; with "0.00"
// and the marks gone (`#OUTPRED`, `#DEMPTY`); or only "FINID"/"DATESOZD".
enum TFillMode { MODE_ROW, MODE_ZERO, MODE_PRED, MODE_PLAIN };

// Word characters for the boundary test in FindKeys: a match touching one of these on either side
// is part of a longer word and is not taken.
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Zero is judged by text, not by parsing: "0" and "0.00" count, while "0.0" or "-0" do not.
bool IsZeroText(const QString& t) {
  return t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("0.00");
}

// Code point for error messages, at least four hex digits in upper case: 0x1 gives "U+0001" and
// 0xFFFE gives "U+FFFE".
QString Hex(char32_t u) { return QStringLiteral("U+%1").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper(); }

QString Digits(const QString& s) {
  QString d;
  for (QChar c : s)
    if (c.isDigit()) d += c;
  return d;
}

// A section number as blocks and skeleton lines are compared: its digits
// without leading zeros ("01" is section 1); empty when it has none.
QString SectionKey(const QString& s) {
  // "Раздел 03" gives "03", then "3". "00" stops at "0", so section zero still has a key. A text
  // without digits gives "", which equals only other empty keys.
  QString d = Digits(s);
  while (d.size() > 1 && d.startsWith(QLatin1Char('0'))) d.remove(0, 1);
  return d;
}

// The characters windows-1251 holds: those its 256 bytes decode to, less
// U+0098, which only carries the unassigned byte 0x98 through the table.
const std::array<bool, 65536>& Cp1251Holds() {
  // Built once, on first call. It covers only the Basic Multilingual Plane, so CheckValue turns
  // surrogate pairs away before it looks a code point up here.
  static const std::array<bool, 65536> table = [] {
    std::array<bool, 65536> t{};
    QByteArray bytes(256, '\0');
    for (int b = 0; b < 256; ++b) bytes[b] = char(b);
    for (QChar c : FromCp1251(bytes)) t[c.unicode()] = true;
    t[0x98] = false;
    return t;
  }();
  return table;
}

// An entity or character reference starting at `i` ("&amp;", "&#38;"): its
// length, or 0 when the "&" starts none.
int EntityLength(const QString& s, int i) {
  // "&amp;" gives 5 and "&#x41;" gives 6. "&#;" and "&#x;" give 0 for want of a digit, and "&lt"
  // at the end of the line gives 0 for want of ";". Names are ASCII only, so "&ё;" is no entity.
  int j = i + 1;
  const int n = s.size();
  if (j >= n) return 0;
  if (s[j] == QLatin1Char('#')) {
    ++j;
    const bool hex = j < n && (s[j] == QLatin1Char('x') || s[j] == QLatin1Char('X'));
    if (hex) ++j;
    const int from = j;
    auto digit = [hex](QChar c) {
      const char16_t u = c.unicode();
      return (u >= '0' && u <= '9') || (hex && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
    };
    while (j < n && digit(s[j])) ++j;
    if (j == from || j >= n || s[j] != QLatin1Char(';')) return 0;
    return j - i + 1;
  }
  auto nameStart = [](QChar c) { return (c.unicode() < 128 && (c.isLetter() || c == '_' || c == ':')); };
  auto nameChar = [](QChar c) {
    return c.unicode() < 128 && (c.isLetterOrNumber() || c == '_' || c == ':' || c == '.' || c == '-');
  };
  if (!nameStart(s[j])) return 0;
  while (j < n && nameChar(s[j])) ++j;
  if (j >= n || s[j] != QLatin1Char(';')) return 0;
  return j - i + 1;
}

// Where a line of XML may take placeholders and where its "&" marks stand.
// The state runs on from line to line, so a tag split over two lines is read
// as one.
struct TScanState {
  // Text and Value are the only states whose characters form placeholder runs. Quote keeps the
  // opening quote of the current value, so the other kind of quote inside it does not end it.
  enum { Text, TagName, TagAttrs, Value, Comment, Pi, CData } St = Text;
  QChar Quote;
};

// Appends to `ranges` half-open [start, end) runs of text content and attribute-value characters,
// broken at every tag, entity reference and "&". Appends to `marks` the position of each bare "&"
// in text or between attributes. For `<R a="SUM1">PRE2</R>` the ranges are {6, 10} and {12, 16}. A
// run still open at the end of the line is closed there, so ranges never span lines even though
// the state does.
void Scan(const QString& s, TScanState& st, QList<QPair<int, int>>* ranges, QList<int>* marks) {
  const int n = s.size();
  int runStart = -1;
  auto open = [&](int i) {
    if (runStart < 0) runStart = i;
  };
  auto close = [&](int i) {
    if (runStart >= 0 && i > runStart) ranges->append({runStart, i});
    runStart = -1;
  };
  // True when the literal begins at position i; a literal that would run past the end of the line
  // does not match.
  auto at = [&](int i, const char* lit) { return QStringView(s).mid(i).startsWith(QLatin1String(lit)); };
  for (int i = 0; i < n;) {
    const QChar c = s[i];
    switch (st.St) {
      case TScanState::Text:
        if (c == QLatin1Char('<')) {
          close(i);
          // Comment, CDATA and declaration bodies produce no ranges, so text that looks like a
          // placeholder there is left as written.
          if (at(i, "<!--")) {
            st.St = TScanState::Comment;
            i += 4;
          } else if (at(i, "<![CDATA[")) {
            st.St = TScanState::CData;
            i += 9;
          } else if (at(i, "<?") || at(i, "<!")) {
            st.St = TScanState::Pi;
            i += 2;
          } else {
            st.St = TScanState::TagName;
            ++i;
          }
        } else if (c == QLatin1Char('&')) {
          close(i);
          const int e = EntityLength(s, i);
          if (e > 0) {
            i += e;
          } else {
            // A "&" that starts no entity is an optional-attribute mark. It also ends the current
            // run, so a placeholder never spans a mark.
            marks->append(i);
            ++i;
          }
        } else {
          open(i);
          ++i;
        }
        break;
      case TScanState::TagName:
        if (c == QLatin1Char('>')) st.St = TScanState::Text;
        else if (c.isSpace()) st.St = TScanState::TagAttrs;
        ++i;
        break;
      case TScanState::TagAttrs:
        // Between attributes only quotes, ">" and "&" matter; attribute names and "=" never form
        // runs.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
          st.St = TScanState::Value;
          st.Quote = c;
        } else if (c == QLatin1Char('>')) {
          st.St = TScanState::Text;
        } else if (c == QLatin1Char('&')) {
          marks->append(i);
        }
        ++i;
        break;
      case TScanState::Value:
        if (c == st.Quote) {
          close(i);
          st.St = TScanState::TagAttrs;
          ++i;
        } else if (c == QLatin1Char('&')) {
          // Inside a value an "&" is never a mark.
          close(i);
          const int e = EntityLength(s, i);
          i += e > 0 ? e : 1;
        } else {
          open(i);
          ++i;
        }
        break;
      case TScanState::Comment:
        if (at(i, "-->")) {
          st.St = TScanState::Text;
          i += 3;
        } else {
          ++i;
        }
        break;
      case TScanState::Pi:
        if (c == QLatin1Char('>')) st.St = TScanState::Text;
        ++i;
        break;
      case TScanState::CData:
        if (at(i, "]]>")) {
          st.St = TScanState::Text;
          i += 3;
        } else {
          ++i;
        }
        break;
    }
  }
  close(n);
}

int PairOf(const TSkeletonLine& line, int pos) {
  // Marks pair up in order: the first with the second, the third with the fourth. The result is
  // the index of the pair that strictly encloses `pos`, or -1. With marks {9, 18, 25, 40}, pos 13
  // gives 0, pos 30 gives 1 and pos 20 gives -1.
  for (int p = 0; p + 1 < line.Marks.size(); p += 2)
    if (line.Marks[p] < pos && pos < line.Marks[p + 1]) return p / 2;
  return -1;
}

// The text between <tag ...> and </tag> of a line, trimmed.
QString ElementText(const QString& s, const QString& tag) {
  // Uses the first "<tag", the first ">" after it and the first "</tag" after that, and gives
  // empty text when any of them is missing. For `<lineCode> 010 </lineCode>` it gives "010".
  const int open = s.indexOf(QLatin1Char('<') + tag);
  if (open < 0) return {};
  const int gt = s.indexOf(QLatin1Char('>'), open);
  const int end = s.indexOf(QStringLiteral("</") + tag, gt);
  if (gt < 0 || end < 0) return {};
  return s.mid(gt + 1, end - gt - 1).trimmed();
}

QString DeclaredEncoding(const QString& text) {
  // Looks only inside the XML declaration, up to its "?>" or the end of the text. It returns ""
  // when there is no declaration and "?" when the declaration has no encoding attribute, so
  // callers can tell the two apart.
  const int decl = text.indexOf(QStringLiteral("<?xml"));
  if (decl < 0) return {};
  const int end = text.indexOf(QStringLiteral("?>"), decl);
  static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
  const auto m = re.match(text.mid(decl, end < 0 ? -1 : end - decl));
  return m.hasMatch() ? m.captured(1) : QStringLiteral("?");
}

// A placeholder to search for. With DigitTail the match runs on over the digits that follow and
// needs at least MinDigits of them: {"SUM", true, true, 1} matches "sum12" as five characters but
// not a bare "SUM".
struct TKey {
  QString Text;
  bool CaseFree = false;
  bool DigitTail = false;  // the text followed by digits ("SUM01", "PRE12")
  int MinDigits = 0;
};

// A placeholder found in a line body: where it starts, its length with any digit tail, and its
// index in the key list.
struct TOcc {
  int Pos = 0, Len = 0, Key = 0;
};

// A replacement: Len characters of the body from Pos give way to Text, which is already escaped.
struct TOp {
  int Pos = 0, Len = 0;
  QString Text;
};

// Placeholders of `keys` where a line may hold them (attribute values, text
// content): one pass, the longest key first at each position, never a part of
// a longer word, never inside text already found.
std::vector<TOcc> FindKeys(const TSkeletonLine& line, QList<TKey> keys) {
  // Keys are tried longest first and, at equal length, in list order; empty keys are left out. The
  // left boundary is tested only for keys that start with a word character; the right boundary is
  // tested on the last matched character. With the keys "SUM1" and the generic "SUM", "SUM12"
  // fails "SUM1" at the right boundary ('1' then '2'), so "SUM" takes all five characters. In
  // "XSUM1" nothing matches.
  std::vector<TOcc> found;
  QList<int> order;
  for (int k = 0; k < keys.size(); ++k)
    if (!keys[k].Text.isEmpty()) order.append(k);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return keys[a].Text.size() > keys[b].Text.size(); });
  const QString& s = line.Body;
  for (const auto& r : line.Ranges) {
    for (int p = r.first; p < r.second;) {
      int hit = -1, len = 0;
      for (int k : order) {
        const TKey& key = keys[k];
        int l = key.Text.size();
        // A key that would run past the end of the range is skipped, so a match never crosses into
        // markup.
        if (p + l > r.second) continue;
        if (QStringView(s).mid(p, l).compare(key.Text, key.CaseFree ? Qt::CaseInsensitive : Qt::CaseSensitive) != 0)
          continue;
        if (key.DigitTail) {
          while (p + l < r.second && s[p + l].isDigit()) ++l;
          if (l - key.Text.size() < key.MinDigits) continue;
        }
        if (p > 0 && IsWordChar(key.Text.front()) && IsWordChar(s[p - 1])) continue;
        if (p + l < s.size() && IsWordChar(s[p + l - 1]) && IsWordChar(s[p + l])) continue;
        hit = k;
        len = l;
        break;
      }
      // After a hit the scan jumps past it, so found placeholders never overlap.
      if (hit < 0) {
        ++p;
        continue;
      }
      found.push_back({p, len, hit});
      p += len;
    }
  }
  return found;
}

QString PiecesText(const std::vector<std::pair<QString, bool>>& pieces) {
  QString t;
  for (const auto& p : pieces) t += p.first;
  return t;
}

}  // namespace

TXmlSkeleton::TXmlSkeleton(TSkeletonFormat format, const QString& institution)
    : FFormat(format), FInstitution(institution) {}

// Stores the message in FLastError and returns false, so failing paths can end with `return
// Fail(...)`.
bool TXmlSkeleton::Fail(const QString& text) {
  FLastError = text;
  return false;
}

// Escapes the five XML special characters and writes CR, LF and TAB as character references. A
// value thus keeps them through attribute-value normalization and never breaks its output line:
// "A&B" followed by a line feed becomes "A&amp;B&#10;".
QString TXmlSkeleton::EscapeValue(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (QChar c : value) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += QLatin1String("&apos;"); break;
      case '\r': out += QLatin1String("&#13;"); break;
      case '\n': out += QLatin1String("&#10;"); break;
      case '\t': out += QLatin1String("&#9;"); break;
      default: out += c;
    }
  }
  return out;
}

QString TXmlSkeleton::FormatSum(double value) {
  // NaN and infinities are written as zero.
  if (!std::isfinite(value)) return QStringLiteral("0.00");
  QString s = QString::number(value, 'f', 2);
  // Rounding can leave a negative zero, for example -0.004 gives "-0.00"; that is written as
  // "0.00".
  if (s == QLatin1String("-0.00")) s = QStringLiteral("0.00");
  return s;
}

// ---------------------------------------------------------------- loading

bool TXmlSkeleton::LoadFile(const QString& path) {
  // Reads at most kMaxBytes + 1 bytes, one more than allowed, so Load's own size test still
  // catches a file that is too big.
  QFile f(path);
  if (f.size() > kMaxBytes) return Fail(QStringLiteral("Файл шаблона %1 больше 4 МБ").arg(path));
  if (!f.open(QIODevice::ReadOnly)) return Fail(QStringLiteral("Не найден файл шаблона %1").arg(path));
  const QByteArray bytes = f.read(kMaxBytes + 1);
  return Load(bytes, path);
}

bool TXmlSkeleton::Load(const QByteArray& bytes, const QString& name) {
  // FName is set first so that later messages from the writers name this skeleton.
  FName = name;
  if (bytes.size() > kMaxBytes) return Fail(QStringLiteral("Файл шаблона %1 больше 4 МБ").arg(name));
  const bool bom = bytes.startsWith("\xEF\xBB\xBF");
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The bytes are decoded once as UTF-8; whether that decoding met an error decides both branches
  // below.
  const QString asUtf8 = utf8.decode(bytes);
  const bool validUtf8 = !utf8.hasError();
  QString text;
  if (FFormat == TSkeletonFormat::Tax) {
    // A file of pure ASCII is both valid UTF-8 and valid windows-1251, so only valid UTF-8 that
    // also has non-ASCII bytes is turned away.
    bool nonAscii = false;
    for (char c : bytes)
      if (static_cast<unsigned char>(c) >= 0x80) nonAscii = true;
    // Russian text in windows-1251 is never valid UTF-8; a file that is was
    // saved in UTF-8 and would be misread.
    if (bom || (validUtf8 && nonAscii))
      return Fail(QStringLiteral("Файл шаблона %1 сохранен в кодировке UTF-8, а должен быть в windows-1251").arg(name));
    text = FromCp1251(bytes);
    const QString enc = DeclaredEncoding(text);
    // Both a missing declaration ("") and a declaration without an encoding ("?") fail this test.
    if (enc.compare(QLatin1String("windows-1251"), Qt::CaseInsensitive) != 0)
      return Fail(QStringLiteral("В объявлении XML файла шаблона %1 должна быть указана кодировка "
                                 "encoding=\"windows-1251\"")
                      .arg(name));
  } else {
    if (bom) return Fail(QStringLiteral("Файл шаблона %1 должен быть в кодировке UTF-8 без метки BOM").arg(name));
    if (!validUtf8) return Fail(QStringLiteral("Файл шаблона %1 не в кодировке UTF-8").arg(name));
    text = asUtf8;
    const QString enc = DeclaredEncoding(text);
    // Text without a declaration passes; a declaration without an encoding yields "?" and fails.
    if (!enc.isEmpty() && enc.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0)
      return Fail(QStringLiteral("В объявлении XML файла шаблона %1 указана кодировка %2, а нужна UTF-8").arg(name, enc));
  }
  return LoadText(text, name);
}

bool TXmlSkeleton::LoadText(const QString& text, const QString& name) {
  // State from an earlier load is cleared first, so the indexes never point into lines of another
  // skeleton.
  FLines.clear();
  FIndex.clear();
  FSectionIndex.clear();
  FHasSections = false;
  FCursor = FBodyStart = 0;
  QStringList raw = text.split(QLatin1Char('\n'));
  // A final newline leaves an empty last piece, which is dropped; the CR of CRLF endings is cut
  // off below.
  if (!raw.isEmpty() && raw.last().isEmpty()) raw.removeLast();
  int headEnd = -1;
  for (int i = 0; i < raw.size(); ++i) {
    QString& r = raw[i];
    if (r.endsWith(QLatin1Char('\r'))) r.chop(1);
    // DOCTYPE and ENTITY are refused anywhere in the file, in any letter case, before any line is
    // classified.
    if (r.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive) ||
        r.contains(QLatin1String("<!ENTITY"), Qt::CaseInsensitive))
      return Fail(QStringLiteral("Файл шаблона %1, строка %2: объявления DOCTYPE и ENTITY в шаблоне не допускаются")
                      .arg(name)
                      .arg(i + 1));
    // The header ends at the first line containing "/HEAD"; a skeleton without such a line is
    // refused below.
    if (headEnd < 0 && r.contains(QLatin1String("/HEAD"))) headEnd = i;
  }
  if (headEnd < 0) return Fail(QStringLiteral("В файле шаблона %1 нет строки /HEAD, которой кончается заголовок").arg(name));

  TScanState state;
  QString section;  // the section the lines being read belong to
  FLines.reserve(size_t(raw.size()));
  for (int i = 0; i < raw.size(); ++i) {
    const QString& r = raw[i];
    TSkeletonLine line;
    line.Number = i + 1;
    if (i <= headEnd) {
      // Inside the header, a line containing "HEAD" is Dropped, the closing "/HEAD" line included:
      // it is neither scanned nor written.
      line.Kind = r.contains(QLatin1String("HEAD")) ? TSkeletonLine::Dropped : TSkeletonLine::Head;
      line.Body = r.mid(kPrefix);
    } else if (FFormat == TSkeletonFormat::Tax && r.startsWith(kTaxDataPrefix)) {
      // The data-line prefix is unambiguous, even when the line's text says "Раздел".
      line.Kind = TSkeletonLine::Data;
      // The "=" is searched for after the prefix, so the one that ends "CODESTR=" is not taken.
      const int eq = r.indexOf(QLatin1Char('='), kTaxDataPrefix.size());
      if (eq < 0)
        return Fail(QStringLiteral("Файл шаблона %1, строка %2: после кода строки нет знака \"=\"").arg(name).arg(i + 1));
      line.LineCode = r.mid(kTaxDataPrefix.size(), eq - kTaxDataPrefix.size()).trimmed();
      line.Body = r.mid(eq + 1);
      const int a = r.indexOf(kAnalyticMarker);
      if (a >= 0) line.Analytic = r.mid(a + 11, 3).trimmed();
    } else if (r.contains(kSectionWord)) {
      line.Kind = TSkeletonLine::Section;
      line.Body = r.mid(kPrefix);
      // The section number is the first run of digits after the first "=" of the raw line, such as
      // "03" in "...Раздел=03...". With no "=" or no digits it stays empty.
      const int eq = r.indexOf(QLatin1Char('='));
      if (eq >= 0) {
        static const QRegularExpression digits(QStringLiteral("\\d+"));
        const auto m = digits.match(r, eq + 1);
        if (m.hasMatch()) line.SectionNo = m.captured(0);
      }
    } else if (FFormat == TSkeletonFormat::Portal &&
               (r.contains(QLatin1String("SUM")) || r.contains(QLatin1String("PRE")))) {
      // Portal data lines are recognised only by containing "SUM" or "PRE"; their codes come from
      // the lineCode and analyticCode elements.
      line.Kind = TSkeletonLine::Data;
      line.Body = r.mid(kPrefix);
      line.LineCode = ElementText(line.Body, QStringLiteral("lineCode"));
      line.Analytic = ElementText(line.Body, QStringLiteral("analyticCode"));
    } else {
      line.Kind = TSkeletonLine::Plain;
      line.Body = r.mid(kPrefix);
    }
    if (line.Kind != TSkeletonLine::Dropped) {
      // The scan state carries over from line to line, but Dropped lines are never fed to it. Each
      // optional attribute is framed by two marks, so an odd count is refused.
      Scan(line.Body, state, &line.Ranges, &line.Marks);
      if (line.Marks.size() % 2 != 0)
        return Fail(QStringLiteral("Файл шаблона %1, строка %2: непарный знак & необязательного атрибута")
                        .arg(name)
                        .arg(i + 1));
    }
    if (line.Kind == TSkeletonLine::Section) {
      // Data lines take the section of the nearest section line above them; those before any
      // section line get an empty section.
      section = SectionKey(line.SectionNo);
      FHasSections = true;
    }
    if (line.Kind == TSkeletonLine::Data) {
      const QString key = line.LineCode + kKeySep + line.Analytic;
      // Lines are indexed in file order, so each index vector stays sorted, which FindCandidate's
      // lower_bound relies on. The section index uses the same key with the section in front.
      FIndex[key].push_back(int(FLines.size()));
      FSectionIndex[section + kKeySep + key].push_back(int(FLines.size()));
    }
    FLines.push_back(std::move(line));
  }
  // The cursor starts at the first line after the header; FBodyStart also bounds the lines
  // WriteHead fills.
  FBodyStart = FCursor = headEnd + 1;
  return true;
}

// ---------------------------------------------------------------- lines

int TXmlSkeleton::FindCandidate(const TSkeletonRow& row, int from, const QString& section) const {
  // Finds the first data line at or after `from` that matches the row. It tries the row's own
  // code, then "7777" unless the code already is that. Each code is tried with the row's analytic,
  // the empty analytic, "COD" and "***", skipping repeats of the row's analytic. The earliest line
  // among all hits wins, not the most exact key: with "010"+"COD" at 40 and "010"+"A" at 55, row
  // 010/A searched from 30 gets 40. A non-empty `section` confines the search to that section's
  // index.
  const QString code = row.LineCode.trimmed();
  const QString analytic = row.Analytic.trimmed();
  int best = -1;
  const QString codes[] = {code, QStringLiteral("7777")};
  const QString analytics[] = {analytic, QString(), QStringLiteral("COD"), QStringLiteral("***")};
  for (int c = 0; c < 2; ++c) {
    if (c == 1 && code == codes[1]) break;
    for (int a = 0; a < 4; ++a) {
      if (a > 0 && analytics[a] == analytic) continue;
      const QHash<QString, std::vector<int>>& index = section.isEmpty() ? FIndex : FSectionIndex;
      const QString key = codes[c] + kKeySep + analytics[a];
      const auto it = index.constFind(section.isEmpty() ? key : section + kKeySep + key);
      if (it == index.constEnd()) continue;
      const auto pos = std::lower_bound(it->begin(), it->end(), from);
      if (pos != it->end() && (best < 0 || *pos < best)) best = *pos;
    }
  }
  return best;
}

bool TXmlSkeleton::CheckValue(const QString& value, const QString& where) {
  // Walks UTF-16 units, joining a high and a low surrogate into one code point. Every format
  // refuses control characters other than TAB, LF and CR, U+FFFE, U+FFFF and unpaired surrogates.
  // The tax format also refuses everything outside the BMP and anything the windows-1251 table
  // lacks. The first bad character ends the check, so a value holding U+0001 fails with "U+0001".
  const auto& holds = Cp1251Holds();
  for (int i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    char32_t u = c.unicode();
    bool pair = false;
    if (c.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
      u = QChar::surrogateToUcs4(c, value[i + 1]);
      pair = true;
    }
    const bool xmlBad = (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF ||
                        (!pair && (c.isSurrogate()));
    if (xmlBad) return Fail(QStringLiteral("%1: символ %2 недопустим в XML").arg(where, Hex(u)));
    if (FFormat == TSkeletonFormat::Tax && (pair || !holds[size_t(u)]))
      return Fail(QStringLiteral("%1: символ %2 нельзя записать в кодировке windows-1251").arg(where, Hex(u)));
    if (pair) ++i;
  }
  return true;
}

QString TXmlSkeleton::RowPlace(const TSkeletonBlock& block, const QString& code, const QString& analytic) const {
  // Place prefix for messages; the analytic part is added only when there is an analytic code.
  QString s = QStringLiteral("Учреждение «%1», отчет «%2», строка %3").arg(FInstitution, block.ReportName, code);
  if (!analytic.isEmpty()) s += QStringLiteral(", аналитический код %1").arg(analytic);
  return s;
}

// Builds the written text of `line` from the replacements `ops` (positions in
// its body) and the optional attributes to remove. Every "&" mark goes; a
// removed attribute takes its text and the blank before it.
static std::vector<std::pair<QString, bool>> Compose(const TSkeletonLine& line, std::vector<TOp> ops,
                                                     const std::vector<bool>& removePair) {
  // For the body `<R x="1" &y="SUM1"&/>` the marks are 9 and 18. With the pair removed, the skip
  // runs from the blank at 8 to 18 and the line becomes `<R x="1"/>`. With the pair kept and SUM1
  // at 13 replaced by "5.00", it becomes `<R x="1" y="5.00"/>`. The result alternates literal runs
  // (false) and inserted values (true), which Emit and EmitLine tell apart.
  const QString& s = line.Body;
  std::vector<char> skip(size_t(s.size()), 0);
  for (int m : line.Marks) skip[size_t(m)] = 1;
  for (size_t p = 0; p < removePair.size(); ++p) {
    if (!removePair[p]) continue;
    int from = line.Marks[int(2 * p)];
    const int to = line.Marks[int(2 * p + 1)];
    if (from > 0 && s[from - 1] == QLatin1Char(' ')) --from;
    for (int i = from; i <= to; ++i) skip[size_t(i)] = 1;
  }
  // Sorting lets one forward pass apply the replacements in body order.
  std::sort(ops.begin(), ops.end(), [](const TOp& a, const TOp& b) { return a.Pos < b.Pos; });
  std::vector<std::pair<QString, bool>> out;
  QString run;
  size_t o = 0;
  for (int i = 0; i < s.size();) {
    while (o < ops.size() && ops[o].Pos < i) ++o;
    if (o < ops.size() && ops[o].Pos == i) {
      // A replacement at a skipped position is dropped, together with the characters it covers.
      if (!skip[size_t(i)]) {
        if (!run.isEmpty()) out.push_back({run, false});
        run.clear();
        out.push_back({ops[o].Text, true});
      }
      i += ops[o].Len;
      ++o;
      continue;
    }
    if (!skip[size_t(i)]) run += s[i];
    ++i;
  }
  if (!run.isEmpty()) out.push_back({run, false});
  return out;
}

void TXmlSkeleton::EmitLine(const TPieces& pieces, const TSink& sink) {
  // Output is held from the first line whose skeleton text, not an inserted value, contains
  // "ALLITOG". That line and all later ones go to FHeld, flagged true for ALLITOG lines, until
  // Finish knows the grand total.
  QString text;
  bool allItog = false;
  for (const auto& p : pieces) {
    text += p.Text;
    if (!p.Inserted && p.Text.contains(QLatin1String("ALLITOG"))) allItog = true;
  }
  if (allItog) FHolding = true;
  if (FHolding) FHeld.push_back({text, allItog});
  else sink(text);
}

// A finished data line is written as one line per part between the
// skeleton's own "|" marks; a "|" inside a value never splits.
void TXmlSkeleton::Emit(const TPieces& pieces, bool split, const TSink& sink) {
  // Literal `<A>|<B v="`, value `1.00` and literal `"/>` give the two lines `<A>` and `<B
  // v="1.00"/>`. An empty bit adds nothing but still ends a line.
  if (!split) return EmitLine(pieces, sink);
  TPieces part;
  for (const auto& p : pieces) {
    if (p.Inserted) {
      part.push_back(p);
      continue;
    }
    const QStringList bits = p.Text.split(QLatin1Char('|'));
    for (int b = 0; b < bits.size(); ++b) {
      if (b > 0) {
        EmitLine(part, sink);
        part.clear();
      }
      if (!bits[b].isEmpty()) part.push_back({bits[b], false});
    }
  }
  EmitLine(part, sink);
}

// Fills one line. The keys are FINID and DATESOZD (case-sensitive), then the `count` keywords from
// `first` on, taken from `values` in MODE_ROW and from `keys` otherwise (case-free), then, unless
// in MODE_PLAIN, the generic SUM and PRE with a digit tail. FINID and DATESOZD get the block's
// values. Each keyword claims the first unclaimed occurrence of the same text, so a keyword listed
// twice fills two occurrences. Leftover sum placeholders are then zeroed, and Compose builds the
// pieces in `out`. A failed value check returns false with FLastError set.
bool TXmlSkeleton::FillLine(const TSkeletonLine& line, const TSkeletonBlock& block,
                            const QList<TSkeletonValue>* values, const QStringList& keys, int first, int count,
                            int mode, const QString& where, TPieces* out) {
  QList<TKey> keyset{{QStringLiteral("FINID")}, {QStringLiteral("DATESOZD")}};
  const int fixed = keyset.size();
  for (int i = first; i < first + count; ++i)
    keyset.append({mode == MODE_ROW ? (*values)[i].Keyword : keys[i], true});
  // Sum and accumulator placeholders that no item fills are zeros too: a
  // placeholder is never written as it stands.
  const int generic = keyset.size();
  if (mode != MODE_PLAIN) {
    keyset.append({QStringLiteral("SUM"), true, true, 1});
    keyset.append({QStringLiteral("PRE"), true, true, 1});
  }
  const std::vector<TOcc> occ = FindKeys(line, keyset);
  std::vector<bool> claimed(occ.size(), false);
  std::vector<bool> removePair(size_t(line.Marks.size() / 2), false);
  std::vector<TOp> ops;
  for (size_t k = 0; k < occ.size(); ++k) {
    if (occ[k].Key >= fixed) continue;
    claimed[k] = true;
    const QString& v = occ[k].Key == 0 ? block.FinId : block.DateCreated;
    if (!CheckValue(v, where)) return false;
    ops.push_back({occ[k].Pos, occ[k].Len, EscapeValue(v)});
  }
  for (int i = 0; i < count; ++i) {
    const QString& kw = keyset[fixed + i].Text;
    int hit = -1;
    // Only occurrences found through keyword keys count here, not generic SUM or PRE matches, and
    // texts are compared ignoring case.
    for (size_t k = 0; k < occ.size() && hit < 0; ++k)
      if (!claimed[k] && occ[k].Key >= fixed && occ[k].Key < generic &&
          keyset[occ[k].Key].Text.compare(kw, Qt::CaseInsensitive) == 0)
        hit = int(k);
    const TSkeletonValue* value = mode == MODE_ROW ? &(*values)[first + i] : nullptr;
    if (hit < 0) {
      // A figure with nowhere to go would leave the file short of it.
      if (value && value->IsSum && !IsZeroText(value->Text))
        return Fail(QStringLiteral("%1: в строке %2 шаблона %3 нет места для значения %4")
                        .arg(where)
                        .arg(line.Number)
                        .arg(FName, kw));
      continue;
    }
    claimed[size_t(hit)] = true;
    const int pair = PairOf(line, occ[size_t(hit)].Pos);
    // Outside MODE_ROW a keyword is written as "0.00" unless its attribute is removed below.
    QString text = QStringLiteral("0.00");
    bool remove = false;
    if (value) {
      text = value->Text;
      if (!CheckValue(text, where)) return false;
      // An optional attribute goes away when its value is zero ("", "0" or "0.00") in the tax
      // format, but only when it is empty in the other format. A value outside any mark pair is
      // always written.
      if (FFormat == TSkeletonFormat::Tax) remove = IsZeroText(text) && pair >= 0;
      else remove = text.isEmpty() && pair >= 0;
    } else if (mode == MODE_ZERO && FFormat == TSkeletonFormat::Tax) {
      // A tax-format zero line drops every optional attribute that holds a keyword; MODE_PRED
      // keeps them and writes "0.00".
      remove = pair >= 0;
    }
    if (remove) removePair[size_t(pair)] = true;
    else ops.push_back({occ[size_t(hit)].Pos, occ[size_t(hit)].Len, EscapeValue(text)});
  }
  static const QRegularExpression sumLike(QStringLiteral("^(SUM|PRE)\\d+$"), QRegularExpression::CaseInsensitiveOption);
  for (size_t k = 0; k < occ.size(); ++k) {
    // Left over are unclaimed generic SUM/PRE matches and unclaimed keyword matches shaped like
    // SUM or PRE followed by digits.
    if (claimed[k] || (occ[k].Key < generic && !sumLike.match(keyset[occ[k].Key].Text).hasMatch())) continue;
    const int pair = PairOf(line, occ[k].Pos);
    // In the tax format these drop their optional attribute, except in MODE_PRED, which writes
    // "0.00" as it does for unmarked ones.
    if (FFormat == TSkeletonFormat::Tax && mode != MODE_PRED && pair >= 0) removePair[size_t(pair)] = true;
    else ops.push_back({occ[k].Pos, occ[k].Len, QStringLiteral("0.00")});
  }
  out->clear();
  for (auto& p : Compose(line, ops, removePair)) out->push_back({p.first, p.second});
  return true;
}

bool TXmlSkeleton::WritePlain(const TSkeletonLine& line, const TSkeletonBlock& block, const TSink& sink) {
  // A non-data line gets only FINID and DATESOZD. It goes through EmitLine, so a "|" in it does
  // not split the line.
  TPieces pieces;
  if (!FillLine(line, block, nullptr, {}, 0, 0, MODE_PLAIN,
                QStringLiteral("Учреждение «%1», отчет «%2»").arg(FInstitution, block.ReportName), &pieces))
    return false;
  EmitLine(pieces, sink);
  return true;
}

// The data line at the cursor without a row: each value placeholder becomes
// "0.00" or, in the tax file, takes its optional attribute away.
bool TXmlSkeleton::WriteZeroLine(const TSkeletonBlock& block, const TSink& sink) {
  // Expects FCursor on a data line, as PassLine and Finish ensure. With #FORPARAM k between 1 and
  // n-1, two lines share the keywords: with six keywords and k = 4, four go on this line and two
  // on the next, and the cursor moves two lines. Otherwise all keywords go on this line.
  const TSkeletonLine& line = FLines[size_t(FCursor)];
  const QString where = RowPlace(block, line.LineCode, line.Analytic);
  const int n = block.Keywords.size();
  const int k = block.ForParam;
  TPieces pieces;
  if (k >= 1 && k < n) {
    if (size_t(FCursor + 1) >= FLines.size())
      return Fail(QStringLiteral("Файл шаблона %1, строка %2: #FORPARAM=%3 требует следующей строки, а шаблон кончился")
                      .arg(FName)
                      .arg(line.Number)
                      .arg(k));
    if (!FillLine(line, block, nullptr, block.Keywords, 0, k, MODE_ZERO, where, &pieces)) return false;
    Emit(pieces, true, sink);
    if (!FillLine(FLines[size_t(FCursor + 1)], block, nullptr, block.Keywords, k, n - k, MODE_ZERO, where, &pieces))
      return false;
    Emit(pieces, true, sink);
    FCursor += 2;
    return true;
  }
  if (!FillLine(line, block, nullptr, block.Keywords, 0, n, MODE_ZERO, where, &pieces)) return false;
  Emit(pieces, true, sink);
  ++FCursor;
  return true;
}

// One skeleton line passed over by the walk towards a row's data line.
bool TXmlSkeleton::PassLine(const TSkeletonBlock& block, const TSink& sink) {
  // The cursor moves before WritePlain is called; WriteZeroLine moves it by one or two lines
  // itself. Each successful branch therefore leaves the cursor further on.
  const TSkeletonLine& line = FLines[size_t(FCursor)];
  if (line.Kind == TSkeletonLine::Section) {
    // From here on in this block, data lines are zero lines instead of #OUTPRED lines.
    FSeenSection = true;
    ++FCursor;
    return WritePlain(line, block, sink);
  }
  if (line.Kind == TSkeletonLine::Data) {
    // Data lines before the block's first section line are filled from the #OUTPRED keywords in
    // MODE_PRED, provided the block has any.
    if (!FSeenSection && !block.OutPred.isEmpty()) {
      TPieces pieces;
      if (!FillLine(line, block, nullptr, block.OutPred, 0, block.OutPred.size(), MODE_PRED,
                    RowPlace(block, line.LineCode, line.Analytic), &pieces))
        return false;
      Emit(pieces, true, sink);
      ++FCursor;
      return true;
    }
    return WriteZeroLine(block, sink);
  }
  ++FCursor;
  return WritePlain(line, block, sink);
}

bool TXmlSkeleton::WriteRow(const TSkeletonBlock& block, const TSkeletonRow& row, int at, bool useStart,
                            const TSink& sink) {
  // With `useStart`, the block's #STARTRAZDEL text, scanned with a fresh state, stands in for the
  // skeleton line at `at`; a second #FORPARAM line still comes from the skeleton. Values split by
  // #FORPARAM as in WriteZeroLine, and the cursor ends just past the lines used.
  TSkeletonLine start;
  const TSkeletonLine* line = &FLines[size_t(at)];
  if (useStart) {
    start.Number = line->Number;
    start.Body = block.StartRazdel;
    TScanState st;
    Scan(start.Body, st, &start.Ranges, &start.Marks);
    if (start.Marks.size() % 2 != 0)
      return Fail(QStringLiteral("Строка #STARTRAZDEL: непарный знак & необязательного атрибута"));
    line = &start;
  }
  const QString where = RowPlace(block, row.LineCode, row.Analytic);
  const int n = row.Values.size();
  const int k = block.ForParam;
  TPieces pieces;
  if (k >= 1 && k < n) {
    if (size_t(at + 1) >= FLines.size())
      return Fail(QStringLiteral("Файл шаблона %1, строка %2: #FORPARAM=%3 требует следующей строки, а шаблон кончился")
                      .arg(FName)
                      .arg(FLines[size_t(at)].Number)
                      .arg(k));
    if (!FillLine(*line, block, &row.Values, {}, 0, k, MODE_ROW, where, &pieces)) return false;
    Emit(pieces, true, sink);
    if (!FillLine(FLines[size_t(at + 1)], block, &row.Values, {}, k, n - k, MODE_ROW, where, &pieces)) return false;
    Emit(pieces, true, sink);
    FCursor = at + 2;
    return true;
  }
  if (!FillLine(*line, block, &row.Values, {}, 0, n, MODE_ROW, where, &pieces)) return false;
  Emit(pieces, true, sink);
  FCursor = at + 1;
  return true;
}

// ---------------------------------------------------------------- header

bool TXmlSkeleton::WriteHead(const QList<QPair<QString, QString>>& values, const QStringList& optional,
                             const std::function<QString(const QString&)>& dynamic, const TSink& sink) {
  // All values are checked before anything is built. Header placeholders are matched
  // case-sensitively and exactly, and only Head lines with a body are filled. When given,
  // `dynamic` is asked once per occurrence in line order and overrides the value unless it returns
  // a null string. An empty value listed in `optional` drops its attribute when it stands between
  // marks; otherwise the value is written, even when empty.
  const QString where = QStringLiteral("Учреждение «%1», заголовок файла").arg(FInstitution);
  QList<TKey> keys;
  for (const auto& v : values) {
    if (!CheckValue(v.second, where)) return false;
    keys.append({v.first});
  }
  std::vector<TPieces> lines;
  for (int i = 0; i < FBodyStart; ++i) {
    const TSkeletonLine& line = FLines[size_t(i)];
    if (line.Kind != TSkeletonLine::Head || line.Body.isEmpty()) continue;
    const std::vector<TOcc> occ = FindKeys(line, keys);
    std::vector<bool> removePair(size_t(line.Marks.size() / 2), false);
    std::vector<TOp> ops;
    for (const TOcc& o : occ) {
      const QString& key = values[o.Key].first;
      QString v = values[o.Key].second;
      if (dynamic) {
        const QString d = dynamic(key);
        if (!d.isNull()) v = d;
      }
      const int pair = PairOf(line, o.Pos);
      if (v.isEmpty() && optional.contains(key) && pair >= 0) removePair[size_t(pair)] = true;
      else ops.push_back({o.Pos, o.Len, EscapeValue(v)});
    }
    TPieces pieces;
    for (auto& p : Compose(line, ops, removePair)) pieces.push_back({p.first, p.second});
    lines.push_back(std::move(pieces));
  }
  for (const auto& l : lines) EmitLine(l, sink);
  return true;
}

bool TXmlSkeleton::WriteTaxHeader(const TTaxHeader& h, const TSink& sink) {
  // Before anything is written: the tax office code must be four digits, INN ten digits, KPP nine
  // digits or capital Latin letters, and the head's name at least three words. Missing items are
  // listed with ", " between them and the last separator chopped, as in "(ИНН/КПП, ФИО
  // руководителя (полное))".
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  static const QRegularExpression fns(QStringLiteral("^\\d{4}$"));
  static const QRegularExpression inn(QStringLiteral("^\\d{10}$"));
  static const QRegularExpression kpp(QStringLiteral("^[0-9A-Z]{9}$"));
  const QString fnsCode = h.FnsCode.trimmed(), innText = h.Inn.trimmed(), kppText = h.Kpp.trimmed();
  const QStringList words = h.HeadName.split(blanks, Qt::SkipEmptyParts);
  QString missing;
  if (!fns.match(fnsCode).hasMatch()) missing += QStringLiteral("код налогового органа, ");
  if (!inn.match(innText).hasMatch() || !kpp.match(kppText).hasMatch()) missing += QStringLiteral("ИНН/КПП, ");
  if (words.size() < 3) missing += QStringLiteral("ФИО руководителя (полное), ");
  if (!missing.isEmpty()) {
    missing.chop(2);
    return Fail(QStringLiteral("Не заполнены реквизиты учреждения\r(") + missing + QStringLiteral(")!"));
  }
  // FINID and DATESOZD are kept in FLast so that blocks without their own values inherit them.
  FLast.FinId = h.FinId;
  FLast.DateCreated = h.DateCreated;
  // FAM, IMY and OTCH take the first three words of the name, and any further words are not
  // written. CATELN is the first word of the report name, and DATA is today's date as dd.MM.yyyy.
  const QList<QPair<QString, QString>> values{
      {QStringLiteral("IDNAME"), h.FileId},
      {QStringLiteral("CATELN"), h.ReportName.trimmed().section(blanks, 0, 0)},
      {QStringLiteral("DATA"), h.Today.toString(QStringLiteral("dd.MM.yyyy"))},
      {QStringLiteral("INN"), innText},
      {QStringLiteral("KPP"), kppText},
      {QStringLiteral("ORGNAME"), h.OrgName},
      {QStringLiteral("YEAR"), h.Year},
      {QStringLiteral("OKVED"), h.Okved.trimmed()},
      {QStringLiteral("OKPO"), h.Okpo.trimmed()},
      {QStringLiteral("OKTMO"), h.Oktmo.trimmed()},
      {QStringLiteral("FAM"), words.value(0)},
      {QStringLiteral("IMY"), words.value(1)},
      {QStringLiteral("OTCH"), words.value(2)},
      {QStringLiteral("FINID"), h.FinId},
      {QStringLiteral("DATESOZD"), h.DateCreated},
  };
  // Only OKVED, OKPO and OKTMO may lose their optional attributes when they are empty.
  return WriteHead(values, {QStringLiteral("OKVED"), QStringLiteral("OKPO"), QStringLiteral("OKTMO")}, {}, sink);
}

bool TXmlSkeleton::WritePortalHeader(const TPortalHeader& h, const TSink& sink) {
  // The INN text is cut at its first blank, so only its first word is checked and written.
  const QString innText = h.Inn.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
  const QString okpo = h.Okpo.trimmed(), oktmo = h.Oktmo.trimmed();
  QString missing;
  if (oktmo.isEmpty()) missing += QStringLiteral("ОКТМО, ");
  if (innText.isEmpty()) missing += QStringLiteral("ИНН/КПП, ");
  if (okpo.isEmpty()) missing += QStringLiteral("ОКПО, ");
  if (!missing.isEmpty()) {
    missing.chop(2);
    return Fail(QStringLiteral("Не заполнены реквизиты учреждения\r(") + missing + QStringLiteral(")!"));
  }
  // Periodicity comes from the lowercased set name: "квар" means quarter, and "год" not inside
  // "полугод" means annual. A name matching both or neither is refused, so a half-year set name
  // fails.
  const QString set = h.ReportSetName.toLower();
  QString periodicity;
  const bool quarter = set.contains(QStringLiteral("квар"));
  const bool year = set.contains(QStringLiteral("год")) && !set.contains(QStringLiteral("полугод"));
  if (quarter && !year) periodicity = QStringLiteral("quarter");
  else if (year && !quarter) periodicity = QStringLiteral("annual");
  else
    return Fail(QStringLiteral("Периодичность отчета для сайта ГМУ определяется по названию набора отчетов: "
                               "квартальный или годовой. Набор «%1» ни тот, ни другой.")
                    .arg(h.ReportSetName));
  if (!h.NewGuid) return Fail(QStringLiteral("Не задан источник идентификаторов GUID"));
  FLast.FinId = h.FinId;
  FLast.DateCreated = h.DateCreated;
  const QString stamp = h.Now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  // The first day of the month after the period; addMonths rolls December over into January of the
  // next year.
  const QDate next = QDate(h.Period.year(), h.Period.month(), 1).addMonths(1);
  // ID, POSIT and REGNUM have no static text: the first two come from `dynamic`, and REGNUM is
  // written empty. FOUAUTOKP repeats OKPO.
  const QList<QPair<QString, QString>> values{
      {QStringLiteral("ID"), QString()},
      {QStringLiteral("POSIT"), QString()},
      {QStringLiteral("DATA"), stamp},
      {QStringLiteral("CHANGEDATE"), stamp},
      {QStringLiteral("INN"), innText},
      {QStringLiteral("FOUNDERNAME"), h.OrgName},
      {QStringLiteral("DATE"), next.toString(QStringLiteral("yyyy-MM-dd"))},
      {QStringLiteral("REGNUM"), QString()},
      {QStringLiteral("FORPERIOD"), h.Year},
      {QStringLiteral("OKPO"), okpo},
      {QStringLiteral("FOUAUTOKP"), okpo},
      {QStringLiteral("OKTMO"), oktmo},
      {QStringLiteral("PERIODICITY"), periodicity},
      {QStringLiteral("FIN"), h.FinId},
      {QStringLiteral("FINID"), h.FinId},
      {QStringLiteral("DATESOZD"), h.DateCreated},
  };
  // Every "ID" takes a new GUID; "POSIT" repeats the last one.
  QString lastGuid;
  auto guid = [&]() { return h.NewGuid().toString(QUuid::WithoutBraces).toLower(); };
  auto dynamic = [&](const QString& key) -> QString {
    if (key == QLatin1String("ID")) return lastGuid = guid();
    // A POSIT that comes before any ID makes a GUID and keeps it, so the next ID replaces it
    // rather than repeating it.
    if (key == QLatin1String("POSIT")) return lastGuid.isEmpty() ? (lastGuid = guid()) : lastGuid;
    return QString();
  };
  return WriteHead(values, {QStringLiteral("FOUAUTOKP")}, dynamic, sink);
}

// ---------------------------------------------------------------- body

bool TXmlSkeleton::WriteBlock(const TSkeletonBlock& block, const TSink& sink) {
  // FLast becomes a copy of the block without its rows and later serves Finish's zero lines. A
  // block lacking FINID or DATESOZD keeps the earlier ones, which the header sets first.
  const QString finId = FLast.FinId, dateCreated = FLast.DateCreated;
  FLast = block;
  FLast.Rows.clear();
  if (FLast.FinId.isEmpty()) FLast.FinId = finId;
  if (FLast.DateCreated.isEmpty()) FLast.DateCreated = dateCreated;
  const TSkeletonBlock& b = FLast;
  // #COUNTSUM, its line and script file, and #ALLITOG change only when a block sets them, so they
  // carry on into later blocks.
  if (block.CountSum > 0) {
    FCountSum = block.CountSum;
    FCountSumLine = block.CountSumLine;
    FScriptFile = block.ScriptFile;
  }
  if (!block.AllItog.isEmpty()) FAllItog = block.AllItog;
  FSeenSection = false;
  const QList<TSkeletonRow>& rows = block.Rows;

  if (rows.isEmpty()) {
    // A block without rows writes nothing unless #DEMPTY is non-zero and the block is neither
    // multi-row nor #NEWFORM769.
    if (block.DEmpty == 0 || block.MultiRow || !block.NewForm769.isEmpty()) return true;
    // A block without rows still copies the skeleton up to its own section,
    // with zeros.
    const QString section = SectionKey(block.Section);
    // Data lines are filled from #OUTPRED when it is set, else from the block's keywords, all as
    // "0.00".
    const QStringList& keys = block.OutPred.isEmpty() ? block.Keywords : block.OutPred;
    while (size_t(FCursor) < FLines.size()) {
      const TSkeletonLine& line = FLines[size_t(FCursor++)];
      // Section lines on the way are consumed without being written. The walk stops just past the
      // block's own section line, or runs to the end of the skeleton when none matches.
      if (line.Kind == TSkeletonLine::Section) {
        if (SectionKey(line.SectionNo) == section) break;
        continue;
      }
      if (line.Kind == TSkeletonLine::Data) {
        TPieces pieces;
        if (!FillLine(line, b, nullptr, keys, 0, keys.size(), MODE_PRED, RowPlace(b, line.LineCode, line.Analytic),
                      &pieces))
          return false;
        Emit(pieces, true, sink);
      } else if (!WritePlain(line, b, sink)) {
        return false;
      }
    }
    return true;
  }

  bool anyNonZero = false;
  for (const auto& r : rows) anyNonZero = anyNonZero || r.NonZero;

  auto text = [&](const QString& t) { EmitLine({{t, false}}, sink); };
  auto startBlock = [&] {
    if (!block.StartBlock.isEmpty()) text(block.StartBlock);
  };
  // At most one section opener is written, with #RAZDPART2 tried first. #RAZDPART1 goes before
  // #RAZDPART4 only when FPart3Written has not been set by an earlier #RAZDPART3.
  if (!block.RazdPart2.isEmpty()) {
    text(block.RazdPart2);
    startBlock();
  } else if (!block.RazdPart3.isEmpty()) {
    text(block.RazdPart3);
    startBlock();
    FPart3Written = true;
  } else if (!block.RazdPart4.isEmpty()) {
    if (!FPart3Written && !block.RazdPart1.isEmpty()) text(block.RazdPart1);
    startBlock();
  }

  // The total row, last in the list, comes first; its sums feed the grand total.
  QList<int> order;
  for (int i = 0; i < rows.size(); ++i) order.append(i);
  // With #COUNTSUM=3 and totals 1, 2, 3 in one block and 4, 5, 6 in another, FGrandTotal holds 1
  // to 6, and Finish folds it by position into 5, 7, 9. The total row must carry exactly #COUNTSUM
  // sums.
  if (FCountSum > 0) {
    order.prepend(order.takeLast());
    int sums = 0;
    for (const auto& v : rows[order.first()].Values) sums += v.IsSum ? 1 : 0;
    if (sums != FCountSum)
      return Fail(QStringLiteral("Файл %1, строка %2: #COUNTSUM=%3, а итоговая строка отчета «%4» дает сумм: %5")
                      .arg(FScriptFile)
                      .arg(FCountSumLine)
                      .arg(FCountSum)
                      .arg(block.ReportName)
                      .arg(sums));
    for (const auto& v : rows[order.first()].Values)
      if (v.IsSum) FGrandTotal.append(v.Number);
  }

  if (block.MultiRow) {
    // Head lines of the layout, then every row through its template.
    if (block.RazdPart2.isEmpty() && block.RazdPart3.isEmpty() && block.RazdPart4.isEmpty()) startBlock();
    if (!WriteTemplateRows(b, rows, sink)) return false;
    if (anyNonZero && !block.EndBlock.isEmpty()) text(block.EndBlock);
    return true;
  }

  // In a skeleton of sections, the rows of a block match only the data lines
  // of the block's own section: the same line codes may stand in several
  // sections (one per kind of financing, say). A block without a section
  // number, or a skeleton without sections, matches across the whole skeleton.
  const QString section = FHasSections ? SectionKey(block.Section) : QString();
  auto unmatched = [&](const TSkeletonRow& r) {
    if (section.isEmpty())
      return Fail(RowPlace(block, r.LineCode, r.Analytic) +
                  QStringLiteral(": в шаблоне %1 нет строки для этой строки отчета после уже записанных").arg(FName));
    return Fail(RowPlace(block, r.LineCode, r.Analytic) +
                QStringLiteral(": в разделе %1 шаблона %2 нет строки для этой строки отчета после уже записанных")
                    .arg(section, FName));
  };
  // Rows go in skeleton order, whatever order they came in.
  std::vector<std::pair<int, int>> placed;
  // First pass: each row's first candidate from the cursor only decides the order. A row with no
  // candidate is skipped when zero and refused otherwise.
  for (int i : order) {
    const int pos = FindCandidate(rows[i], FCursor, section);
    if (pos < 0) {
      if (rows[i].NonZero) return unmatched(rows[i]);
      continue;
    }
    placed.push_back({pos, i});
  }
  // The sort is stable, so rows aiming at the same line keep their incoming order.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  bool first = true;
  for (const auto& p : placed) {
    const TSkeletonRow& row = rows[p.second];
    int pos = -1;
    for (;;) {
      // The candidate is looked up again on each pass because passing lines moves the cursor.
      // PassLine always moves it forward when it succeeds, so the loop ends.
      pos = FindCandidate(row, FCursor, section);
      if (pos < 0 || pos == FCursor) break;
      if (!PassLine(b, sink)) return false;
    }
    if (pos < 0) {
      // An earlier row can take the only candidate, leaving none after the cursor; here too only
      // zero rows may be skipped.
      if (row.NonZero) return unmatched(row);
      continue;
    }
    // #STARTRAZDEL replaces the skeleton line only for the first row written, and only when some
    // row is non-zero.
    if (!WriteRow(b, row, pos, first && anyNonZero && !block.StartRazdel.isEmpty(), sink)) return false;
    first = false;
  }
  // Skeleton lines after the last row are not written here; the next block or Finish passes them.
  if (anyNonZero && !block.EndBlock.isEmpty()) text(block.EndBlock);
  return true;
}

bool TXmlSkeleton::WriteTemplateRows(const TSkeletonBlock& block, const QList<TSkeletonRow>& rows,
                                     const TSink& sink) {
  // Each row goes through its own template: Head rows use #OUTHEAD, HeadTotal and SintSchet rows
  // use their own template or else #OUTHEAD, and all other rows use #NEWFORM769 when set, else
  // #OUTBODY. A row without a template is skipped when zero and refused otherwise; `key` only
  // names the directive in messages.
  for (const TSkeletonRow& row : rows) {
    QString tpl;
    const char* key = "#OUTBODY";
    switch (row.Kind) {
      case TSkeletonRow::Head:
        tpl = block.OutHead;
        key = "#OUTHEAD";
        break;
      case TSkeletonRow::HeadTotal:
        tpl = block.OutHeadItog.isEmpty() ? block.OutHead : block.OutHeadItog;
        key = "#OUTHEADITOG";
        break;
      case TSkeletonRow::SintSchet:
        tpl = block.OutSintSchet.isEmpty() ? block.OutHead : block.OutSintSchet;
        key = "#OUTSINTSCHET";
        break;
      default:
        if (!block.NewForm769.isEmpty()) {
          tpl = block.NewForm769;
          key = "#NEWFORM769";
        } else {
          tpl = block.OutBody;
        }
    }
    const QString where = RowPlace(block, row.LineCode, row.Analytic);
    if (tpl.isEmpty()) {
      if (row.NonZero)
        return Fail(where + QStringLiteral(": в сценарии %1 не задан шаблон строки %2").arg(block.ScriptFile, QLatin1String(key)));
      continue;
    }
    TSkeletonLine line;
    line.Body = tpl;
    TScanState st;
    // Each template is scanned with a fresh state, filled with all of the row's values and split
    // at its "|" marks.
    Scan(line.Body, st, &line.Ranges, &line.Marks);
    if (line.Marks.size() % 2 != 0)
      return Fail(QStringLiteral("Сценарий %1, шаблон строки %2: непарный знак & необязательного атрибута")
                      .arg(block.ScriptFile, QLatin1String(key)));
    TPieces pieces;
    if (!FillLine(line, block, &row.Values, {}, 0, row.Values.size(), MODE_ROW, where, &pieces)) return false;
    Emit(pieces, true, sink);
  }
  return true;
}

bool TXmlSkeleton::SetDirective(TSkeletonBlock* b, const TScriptDirective& d) {
  // Keys must match exactly, letter case included. An unknown key returns false and leaves the
  // block unchanged.
  const QString& v = d.Value;
  auto number = [&v] {
    bool ok = false;
    // Numbers are trimmed, and text that is not an integer counts as 0, which switches #FORPARAM,
    // #DEMPTY and #COUNTSUM off.
    const int n = v.trimmed().toInt(&ok);
    return ok ? n : 0;
  };
  const QString& k = d.Key;
  if (k == QLatin1String("#RAZDPART1")) b->RazdPart1 = v;
  else if (k == QLatin1String("#RAZDPART2")) b->RazdPart2 = v;
  else if (k == QLatin1String("#RAZDPART3")) b->RazdPart3 = v;
  else if (k == QLatin1String("#RAZDPART4")) b->RazdPart4 = v;
  else if (k == QLatin1String("#STARTBLOCK")) b->StartBlock = v;
  else if (k == QLatin1String("#ENDBLOCK")) b->EndBlock = v;
  else if (k == QLatin1String("#STARTRAZDEL")) b->StartRazdel = v;
  else if (k == QLatin1String("#OUTPRED")) {
    // Each #OUTPRED replaces the earlier list: " SUM1 | |PRE2" gives SUM1 and PRE2.
    b->OutPred.clear();
    for (const QString& item : v.split(QLatin1Char('|')))
      if (!item.trimmed().isEmpty()) b->OutPred << item.trimmed();
  } else if (k == QLatin1String("#FORPARAM")) b->ForParam = number();
  else if (k == QLatin1String("#DEMPTY")) b->DEmpty = number();
  else if (k == QLatin1String("#COUNTSUM")) {
    b->CountSum = number();
    // The directive's line is kept for #COUNTSUM error messages.
    b->CountSumLine = d.Line;
  } else if (k == QLatin1String("#ALLITOG")) b->AllItog = v;
  else if (k == QLatin1String("#NEWFORM769")) b->NewForm769 = v;
  else if (k == QLatin1String("#OUTSINTSCHET")) b->OutSintSchet = v;
  else if (k == QLatin1String("#OUTHEAD")) b->OutHead = v;
  else if (k == QLatin1String("#OUTHEADITOG")) b->OutHeadItog = v;
  else if (k == QLatin1String("#OUTBODY")) b->OutBody = v;
  else return false;
  return true;
}

bool TXmlSkeleton::Finish(const TSink& sink) {
  // The rest of the skeleton is written with the last block's settings: section lines are skipped
  // unwritten, data lines become zero lines and other lines are copied.
  while (size_t(FCursor) < FLines.size()) {
    const TSkeletonLine& line = FLines[size_t(FCursor)];
    if (line.Kind == TSkeletonLine::Section) {
      ++FCursor;
    } else if (line.Kind == TSkeletonLine::Data) {
      if (!WriteZeroLine(FLast, sink)) return false;
    } else {
      ++FCursor;
      if (!WritePlain(line, FLast, sink)) return false;
    }
  }
  bool anyTotal = false;
  for (const auto& h : FHeld) anyTotal = anyTotal || h.second;
  QString total;
  if (anyTotal) {
    // An ALLITOG line needs both #COUNTSUM and #ALLITOG from the script.
    if (FCountSum <= 0 || FAllItog.isEmpty())
      return Fail(QStringLiteral("В шаблоне %1 есть строка ALLITOG, а сценарий не задает #COUNTSUM и #ALLITOG").arg(FName));
    QList<double> sums(FCountSum, 0.0);
    // Sum i goes to total i % #COUNTSUM, so each block's k-th total-row sum adds to the k-th grand
    // total.
    for (int i = 0; i < FGrandTotal.size(); ++i) sums[i % FCountSum] += FGrandTotal[i];
    TSkeletonLine line;
    line.Body = FAllItog;
    TScanState st;
    Scan(line.Body, st, &line.Ranges, &line.Marks);
    // Here the generic SUM key has MinDigits 0, so a bare "SUM" is also a slot. FINID and DATESOZD
    // come from FLast.
    const QList<TKey> keys{{QStringLiteral("FINID")}, {QStringLiteral("DATESOZD")}, {QStringLiteral("SUM"), true, true}};
    const std::vector<TOcc> occ = FindKeys(line, keys);
    std::vector<TOp> ops;
    int j = 0;
    for (const TOcc& o : occ) {
      if (o.Key == 2) {
        // Slots are filled in order; surplus slots still count, so the check below refuses them.
        if (j < FCountSum) ops.push_back({o.Pos, o.Len, FormatSum(sums[j])});
        ++j;
      } else {
        ops.push_back({o.Pos, o.Len, EscapeValue(o.Key == 0 ? FLast.FinId : FLast.DateCreated)});
      }
    }
    if (j != FCountSum)
      return Fail(QStringLiteral("Файл %1, строка %2: #COUNTSUM=%3, а в строке #ALLITOG мест для сумм: %4")
                      .arg(FScriptFile)
                      .arg(FCountSumLine)
                      .arg(FCountSum)
                      .arg(j));
    // Marks are dropped, but no optional attribute is removed.
    total = PiecesText(Compose(line, ops, std::vector<bool>(size_t(line.Marks.size() / 2), false)));
  }
  // Every held ALLITOG line is replaced by the same total; other held lines go out unchanged and
  // in order.
  for (const auto& h : FHeld) sink(h.second ? total : h.first);
  FHeld.clear();
  FHolding = false;
  FCountSum = 0;
  return true;
}
