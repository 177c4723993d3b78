// Report configuration: what deleting a set, a report or a version would take
// with it, so that the window and its commands can name it before asking.

#include "db/DBManager.h"

bool TdmDB::ReportSets_GetDependents(qint64 reportSetId, TReportSetDependents* out) {
  *out = TReportSetDependents();
  TDataRows rows;
  if (!BrowseRows(QStringLiteral("SELECT (SELECT COUNT(*) FROM REPORTRELATIONS WHERE ID_REPORTSET = :ID) AS REPORTS, "
                                 "(SELECT COUNT(*) FROM CHECKRUNS WHERE ID_REPORTSET = :ID) AS CHECKRUNS FROM RDB$DATABASE"),
                  {{QStringLiteral("ID"), reportSetId}}, &rows) ||
      rows.Rows.isEmpty())
    return false;
  out->Reports = rows.Value(0, 0).toLongLong();
  out->CheckRuns = rows.Value(0, 1).toLongLong();
  return true;
}

bool TdmDB::Reports_GetDependents(qint64 reportId, TReportDependents* out) {
  *out = TReportDependents();
  TDataRows rows;
  if (!BrowseRows(QStringLiteral("SELECT (SELECT COUNT(*) FROM REPORTVERSIONS WHERE ID_REPORT = :ID) AS VERSIONS, "
                                 "(SELECT COUNT(*) FROM REPORTRELATIONS WHERE ID_REPORT = :ID) AS SETS, "
                                 "(SELECT COUNT(*) FROM FORMHEADERS WHERE ID_REPORT = :ID) AS HEADERS FROM RDB$DATABASE"),
                  {{QStringLiteral("ID"), reportId}}, &rows) ||
      rows.Rows.isEmpty())
    return false;
  out->Versions = rows.Value(0, 0).toLongLong();
  out->Sets = rows.Value(0, 1).toLongLong();
  out->Headers = rows.Value(0, 2).toLongLong();
  return true;
}

qint64 TdmDB::ReportVersions_CountUncovered(qint64 versionId, const QDate& newFrom, const QDate& newTo) {
  const bool narrowing = newFrom.isValid() && newTo.isValid();
  QString sql = QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS H JOIN REPORTVERSIONS V ON V.ID_REPORT = H.ID_REPORT "
                               "WHERE V.ID = :ID AND H.PERIOD BETWEEN V.DATE_FROM AND V.DATE_TO");
  fb::TParams p = {{QStringLiteral("ID"), versionId}};
  if (narrowing) {
    sql += QStringLiteral(" AND (H.PERIOD < :NEWFROM OR H.PERIOD > :NEWTO)");
    p.append({QStringLiteral("NEWFROM"), newFrom});
    p.append({QStringLiteral("NEWTO"), newTo});
  }
  TDataRows rows;
  if (!BrowseRows(sql, p, &rows) || rows.Rows.isEmpty()) return -1;
  return rows.Value(0, 0).toLongLong();
}

bool TdmDB::ReportConfig_GetReports(TDataRows* rows) {
  return BrowseRows(QStringLiteral("SELECT ID, CATELCODE, CATELNAME, CATELTYPE, CATELSUBTYPE FROM REPORTS ORDER BY CATELCODE"),
                    {}, rows);
}

bool TdmDB::ReportSets_FindByCodeOrName(const QString& text, TDataRows* rows) {
  if (!BrowseRows(QStringLiteral("SELECT ID, CATELCODE, CATELNAME FROM REPORTSETS WHERE CATELCODE = :TEXT ORDER BY ID"),
                  {{QStringLiteral("TEXT"), text}}, rows))
    return false;
  if (!rows->Rows.isEmpty()) return true;
  return BrowseRows(QStringLiteral("SELECT ID, CATELCODE, CATELNAME FROM REPORTSETS WHERE CATELNAME = :TEXT ORDER BY ID"),
                    {{QStringLiteral("TEXT"), text}}, rows);
}

namespace {
bool HasControlCharacter(const QString& text) {
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control) return true;
  return false;
}
}  // namespace

QString TdmDB::ReportConfig_CheckCode(const QString& code) {
  if (code.isEmpty()) return QStringLiteral("Не указан код отчета!");
  if (code.size() > kReportCodeLength)
    return QStringLiteral("Код отчета длиннее %1 символов (%2): он не помещается в справочник и не принят.")
        .arg(kReportCodeLength)
        .arg(code.size());
  if (HasControlCharacter(code)) return QStringLiteral("Код отчета не может содержать переводы строк и другие управляющие символы.");
  return QString();
}

QString TdmDB::ReportConfig_CheckVersion(const QDate& dateFrom, const QDate& dateTo, const QString& ver) {
  if (ver.isEmpty()) return QStringLiteral("Не указана версия отчета!");
  if (ver.size() > kReportVersionLength)
    return QStringLiteral("Версия отчета длиннее %1 символов: \"%2\" не принята.").arg(kReportVersionLength).arg(ver);
  if (HasControlCharacter(ver)) return QStringLiteral("Версия отчета не может содержать переводы строк и другие управляющие символы.");
  if (!dateFrom.isValid() || !dateTo.isValid()) return QStringLiteral("Не указаны даты действия версии отчета!");
  if (dateFrom > dateTo) return QStringLiteral("Дата начала должна быть меньше или равна дате окончания!");
  return QString();
}

qint64 TdmDB::ReportSets_IdByCodeOrName(const QString& text) {
  TDataRows rows;
  if (!ReportSets_FindByCodeOrName(text, &rows)) return -1;
  if (rows.Rows.isEmpty()) {
    SetLastError(QStringLiteral("Набор отчетов с кодом «%1» не найден, и ни один набор не называется так").arg(text));
    return -1;
  }
  if (rows.Rows.size() > 1) {
    QStringList ids;
    for (int r = 0; r < rows.Rows.size(); ++r) ids << rows.Value(r, 0).toString();
    SetLastError(QStringLiteral("«%1» называет несколько наборов отчетов (id %2): укажите код, который есть только у одного")
                     .arg(text, ids.join(QStringLiteral(", "))));
    return -1;
  }
  return rows.Value(0, 0).toLongLong();
}
