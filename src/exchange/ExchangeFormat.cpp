#include "exchange/ExchangeFormat.h"

#include "core/OrgCode.h"
#include "util/Amount.h"

#include <QRegularExpression>

#include <algorithm>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

bool IsGroupSpace(QChar c) {
  return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009);
}

}  // namespace

QString ExchangeNumberText(double value) {
  if (!std::isfinite(value)) return QString();
  if (value == 0) return QStringLiteral("0");
  // Round to 15 significant digits first, then write the shortest fixed text
  // that reads back as that value: no exponent, no trailing zeros.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  double rounded = 0;
  std::from_chars(buf, r.ptr, rounded);
  r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed);
  QString text = QString::fromLatin1(buf, int(r.ptr - buf));
  text.replace(QLatin1Char('.'), QLatin1Char(','));
  return text;
}

QString ExchangeIntText(qint64 value) { return QString::number(value); }

QString ExchangeDateText(const QDate& date) {
  return (date.isValid() ? date : kExchangeZeroDate).toString(QStringLiteral("dd.MM.yyyy"));
}

bool ParseExchangeNumber(const QString& text, double* value) {
  QString s = text.trimmed();
  s.removeIf(IsGroupSpace);
  if (s.isEmpty()) {
    *value = 0;
    return true;
  }
  s.replace(QLatin1Char(','), QLatin1Char('.'));
  static const QRegularExpression number(QStringLiteral("\\A[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]{1,3})?\\z"));
  if (!number.match(s).hasMatch()) return false;
  const std::string ascii = s.toStdString();
  const char* begin = ascii.data() + (ascii[0] == '+' ? 1 : 0);
  double v = 0;
  const auto r = std::from_chars(begin, ascii.data() + ascii.size(), v);
  if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

TAmountParse ParseExchangeAmount(const QString& text, double* value) {
  QString s = text.trimmed();
  s.removeIf(IsGroupSpace);
  if (s.isEmpty()) {
    *value = 0;
    return TAmountParse::Ok;
  }
  s.replace(QLatin1Char(','), QLatin1Char('.'));
  static const QRegularExpression number(
      QStringLiteral("\\A[+-]?(?<int>[0-9]*)\\.?(?<frac>[0-9]*)([eE](?<exp>[+-]?[0-9]{1,5}))?\\z"));
  const QRegularExpressionMatch m = number.match(s);
  if (!m.hasMatch() || (m.captured(u"int").isEmpty() && m.captured(u"frac").isEmpty())) return TAmountParse::NotNumber;
  const std::string ascii = s.toStdString();
  const char* begin = ascii.data() + (ascii[0] == '+' ? 1 : 0);
  double v = 0;
  const auto r = std::from_chars(begin, ascii.data() + ascii.size(), v);
  if (r.ptr != ascii.data() + ascii.size()) return TAmountParse::NotNumber;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: which one, the decimal exponent of
    // the first significant digit tells.
    const QString digits = m.captured(u"int") + m.captured(u"frac");
    const qsizetype first = digits.indexOf(QRegularExpression(QStringLiteral("[1-9]")));
    if (first < 0) return TAmountParse::NotNumber;
    const qint64 magnitude = m.captured(u"int").size() - first + m.captured(u"exp").toLongLong();
    if (magnitude > 0) return TAmountParse::TooLarge;
    *value = 0;
    return TAmountParse::Ok;
  }
  if (r.ec != std::errc() || !std::isfinite(v)) return TAmountParse::NotNumber;
  const double rounded = RoundAmount(v);
  if (!AmountInRange(rounded)) return TAmountParse::TooLarge;
  *value = rounded;
  return TAmountParse::Ok;
}

bool ParseExchangeInt(const QString& text, qint64 minimum, qint64 maximum, qint64* value) {
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok);
  if (!ok || v < minimum || v > maximum) return false;
  *value = v;
  return true;
}

bool ParseExchangeDate(const QString& text, QDate* date) {
  const QString s = text.trimmed();
  if (s.isEmpty()) {
    *date = QDate();
    return true;
  }
  int day = 0, month = 0, year = 0;
  QChar sep;
  for (QChar c : {QLatin1Char('.'), QLatin1Char('-'), QLatin1Char('/')})
    if (s.contains(c)) {
      sep = c;
      break;
    }
  if (sep.isNull()) {
    // A day count from the zero date; the fraction is the time of day.
    double days = 0;
    if (!ParseExchangeNumber(s, &days) || days < -657434 || days > 2958465) return false;
    *date = kExchangeZeroDate.addDays(qint64(std::floor(days)));
    if (*date == kExchangeZeroDate) *date = QDate();
    return true;
  }
  const QStringList parts = s.split(sep);
  if (parts.size() != 3) return false;
  for (const QString& p : parts)
    if (p.isEmpty() || p.size() > 4 || !std::all_of(p.cbegin(), p.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
      return false;
  const auto num = [&](int i) { return parts[i].toInt(); };
  if (parts[0].size() == 4) {  // year first
    year = num(0);
    month = num(1);
    day = num(2);
  } else if (sep == QLatin1Char('/')) {
    month = num(0);
    day = num(1);
    year = num(2);
  } else {
    day = num(0);
    month = num(1);
    year = num(2);
  }
  const int yearDigits = int(parts[parts[0].size() == 4 ? 0 : 2].size());
  if (yearDigits == 2) year += 2000;
  else if (yearDigits != 4) return false;
  const QDate d(year, month, day);
  if (!d.isValid()) return false;
  *date = d == kExchangeZeroDate ? QDate() : d;
  return true;
}

QString ExchangeFileName(const QString& orgCode, const QDate& period) {
  return orgCode + QLatin1Char('_') + period.toString(QStringLiteral("yyyyMM")) + QStringLiteral(".xml");
}

QString BackupFileName(const QString& orgCode, const QDate& period, const QDateTime& moment) {
  return orgCode + QLatin1Char('_') + period.toString(QStringLiteral("yyyyMM")) + QLatin1Char('_') +
         moment.toString(QStringLiteral("yyyyMMddhhmm")) + QStringLiteral(".xml");
}

bool ParseExchangeFileName(const QString& fileName, TExchangeFileName* out) {
  static const QRegularExpression re(QStringLiteral("\\A([0-9]{16})_([0-9]{4})([0-9]{2})\\.xml(\\.zip)?\\z"),
                                     QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = re.match(fileName);
  if (!m.hasMatch()) return false;
  const QDate period(m.captured(2).toInt(), m.captured(3).toInt(), 1);
  if (!period.isValid() || period.year() < 1900) return false;
  if (out) {
    out->OrgCode = m.captured(1);
    out->Period = period;
    out->Zipped = m.hasCaptured(4) && !m.captured(4).isEmpty();
    out->XmlName = out->Zipped ? fileName.left(fileName.size() - 4) : fileName;
  }
  return true;
}

QString ExchangeParentCode(const QString& orgCode) {
  return QString::fromStdString(TOrgCode(orgCode.toStdString()).Parent());
}

QString MakeExchangePath(const QString& orgCode, const QDate& period, const QString& fileName) {
  return ExchangeParentCode(orgCode) + QLatin1Char('/') + period.toString(QStringLiteral("yyyyMM")) + QLatin1Char('/') +
         fileName;
}

bool ReportSelected(const QStringList& list, const QString& reportCode, const QString& finCode) {
  for (const QString& entry : list) {
    if (!entry.contains(QLatin1Char(';'))) {
      if (entry == reportCode) return true;
      continue;
    }
    const QString report = entry.section(QLatin1Char(';'), 0, 0);
    const QString fin = entry.section(QLatin1Char(';'), 1, 1);
    if (report == reportCode && (fin.isEmpty() || fin == finCode)) return true;
  }
  return false;
}

bool IsXmlSafeText(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x20) {
      if (c != 0x09 && c != 0x0A && c != 0x0D) return false;
    } else if (c == 0xFFFE || c == 0xFFFF) {
      return false;
    } else if (QChar::isHighSurrogate(c)) {
      if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return false;
      ++i;
    } else if (QChar::isLowSurrogate(c)) {
      return false;
    }
  }
  return true;
}
