#include "exchange/UpgradeRules.h"

#include "exchange/ExchangeFormat.h"
#include "util/Utils.h"

QString UpgradeFieldCode(qint64 reportId, const QString& fileVersion, const QString& code) {
  if (reportId != 63 || !VersionAtMost(fileVersion, QStringLiteral("1.0.057"))) return code;
  if (!code.startsWith(QLatin1String("UF_"))) return code;
  bool ok = false;
  const int n = code.mid(3).toInt(&ok);
  if (!ok || n < 113 || n > 120 || code.mid(3) != QString::number(n)) return code;
  return QStringLiteral("UF_") + QString::number(n - 4);
}

bool NeedsUnion773(qint64 reportId, const QString& fileVersion) {
  return reportId == 67 && VersionAtMost(fileVersion, QStringLiteral("1.0.114"));
}

bool NeedsUnion723(qint64 reportId, const QString& fileVersion) {
  return reportId == 124 && VersionAtMost(fileVersion, QStringLiteral("1.0.331"));
}

QString UpgradeKbkCode(const QString& fileVersion, const QString& code) {
  if (!VersionAtMost(fileVersion, QStringLiteral("1.0.162"))) return code;
  QString c = code;
  return c.replace(QStringLiteral("ГО"), QStringLiteral("Г0"));
}

QString TGosuslUpgrade::Apply(const QString& fileVersion, const QString& code) {
  if (fileVersion != QLatin1String("1.0.381")) return code;
  if (code == QLatin1String("71007090220080250000")) return code + QLatin1Char('a');
  if (code == QLatin1String("71007090700050270000")) {
    const bool first = !firstSeen_;
    firstSeen_ = true;
    return code + (first ? QLatin1Char('a') : QLatin1Char('c'));
  }
  return code;
}

namespace {

qint64 Group(const TFieldMR& r) { return FieldValueToInt64(r[FLD_NUMGROUP]); }

// An empty line code is given by the record's group (pairs group -> code).
void LineCodeByGroup(TFieldMR& r, std::initializer_list<std::pair<int, int>> codes) {
  if (!FieldValueIsEmpty(r[FLD_CODESTR])) return;
  for (const auto& [group, code] : codes)
    if (Group(r) == group) r[FLD_CODESTR] = double(code);
}

}  // namespace

void ApplyRecordRules(qint64 reportId, const QString& reportVersion, const QDate& period,
                      const QString& debitAccountCode, TFieldMR& r) {
  const bool above001 = QString::compare(reportVersion, QStringLiteral("001")) > 0;
  if (((reportId == 48 || reportId == 50) && reportVersion != QLatin1String("769") && above001) ||
      ((reportId == 56 || reportId == 57) && reportVersion != QLatin1String("169") && above001)) {
    if (Group(r) != 3) {
      r[FLD_KRDOCDATE] = QVariant();
      r[FLD_YEAR] = QVariant();
      r[FLD_DATE1] = QVariant();
    }
    if (VarIsEmptyOrZero(r[FLD_DEALTYPE])) r[FLD_DEALTYPE] = qint64(2);
  }
  if (reportId == 75 || reportId == 82) LineCodeByGroup(r, {{1, 201}, {2, 511}});
  if (reportId == 130 || reportId == 131)
    LineCodeByGroup(r, {{1, 201}, {2, 811}, {3, 821}, {4, 831}, {5, 851}, {6, 861}});
  if (reportId == 125 || reportId == 126) LineCodeByGroup(r, {{1, 9000}, {2, 9900}});
  if ((reportId == 94 || reportId == 95) && reportVersion != QLatin1String("773") &&
      reportVersion != QLatin1String("173") && FieldValueIsEmpty(r[FLD_CODESTR])) {
    const bool assets = QString::compare(debitAccountCode.mid(1, 1), QStringLiteral("3")) < 0;
    r[FLD_NUMGROUP] = assets ? 1.0 : 2.0;
    r[FLD_CODESTR] = assets ? 100.0 : 200.0;
  }
  if (reportId == 87 && VarIsEmptyOrZero(r[FLD_KBK])) r[FLD_KOSGU] = qint64(0);
  if (reportId == 58 && period.year() > 2015 && !VarIsEmptyOrZero(r[FLD_KOSGU])) r[FLD_KOSGU] = qint64(0);
  if (reportId == 75 && period.year() > 2015 && !VarIsEmptyOrZero(r[FLD_KVR])) r[FLD_KOSGU] = qint64(0);
  if (reportId == 75 && period == QDate(2019, 12, 1) && FieldValueToDouble(r[FLD_CODESTR]) == 910)
    r[FLD_CODESTR] = 800.0;
}
