#include "report/ReportModel.h"

#include "util/Utils.h"

#include <charconv>
#include <cmath>
#include <string_view>

TFieldMRList& TReportModel::NewRecords() {
  Records = std::make_unique<TFieldMRList>();
  Records->SetRepHeaderLink(&Header);
  Records->SetYear(Year);
  return *Records;
}

QString TReportModel::FormatFloat(double v) const { return FormatGridNumber(v, FloatFormat == QLatin1String("%.2n")); }

QString FormatGridNumber(double v, bool grouped) {
  if (!std::isfinite(v)) v = 0;
  // Two decimals, correctly rounded, without a locale; a whole report formats
  // thousands of them, so no intermediate strings.
  char digits[400];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof(digits), v, std::chars_format::fixed, 2);
  std::string_view text(digits, size_t(r.ptr - digits));
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const size_t dot = text.find('.');
  const std::string_view intPart = text.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view("00") : text.substr(dot + 1);
  if (negative && intPart.find_first_not_of('0') == std::string_view::npos &&
      frac.find_first_not_of('0') == std::string_view::npos)
    negative = false;  // no "-0,00"
  const char16_t group = FormatSettings().ThousandSeparator.unicode();
  char16_t out[sizeof(digits) * 2];
  size_t n = 0;
  if (negative) out[n++] = u'-';
  for (size_t i = 0; i < intPart.size(); ++i) {
    if (grouped && i > 0 && (intPart.size() - i) % 3 == 0) out[n++] = group;
    out[n++] = char16_t(intPart[i]);
  }
  out[n++] = FormatSettings().DecimalSeparator.unicode();
  for (char c : frac) out[n++] = char16_t(c);
  return QString(reinterpret_cast<const QChar*>(out), qsizetype(n));
}
