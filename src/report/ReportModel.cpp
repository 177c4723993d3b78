#include "report/ReportModel.h"

#include "util/Utils.h"

#include <cmath>

TFieldMRList& TReportModel::NewRecords() {
  Records = std::make_unique<TFieldMRList>();
  Records->SetRepHeaderLink(&Header);
  Records->SetYear(Year);
  return *Records;
}

QString TReportModel::FormatFloat(double v) const { return FormatGridNumber(v, FloatFormat == QLatin1String("%.2n")); }

QString FormatGridNumber(double v, bool grouped) {
  if (!std::isfinite(v)) v = 0;
  QString s = QString::number(v, 'f', 2);
  if (s == QLatin1String("-0.00")) s = QStringLiteral("0.00");
  const bool negative = s.startsWith(QLatin1Char('-'));
  if (negative) s.remove(0, 1);
  QString intPart = s.section(QLatin1Char('.'), 0, 0);
  const QString frac = s.section(QLatin1Char('.'), 1, 1);
  if (grouped) {
    QString out;
    for (qsizetype i = 0; i < intPart.size(); ++i) {
      if (i > 0 && (intPart.size() - i) % 3 == 0) out += FormatSettings().ThousandSeparator;
      out += intPart[i];
    }
    intPart = out;
  }
  return (negative ? QStringLiteral("-") : QString()) + intPart + FormatSettings().DecimalSeparator + frac;
}
