// The lists of the selection dialogs: the catalog lists the data entry window
// offers for a cell, their filter conditions, the typed search text of the
// dialogs, and the earlier stored reports offered for copying. Every value is a
// bound parameter; the dialogs insert the conditions at "/*FILTER*/" and run the
// query again with the parameters the browse bound.

#include "db/DBManager.h"
#include "db/OrgTypes.h"

#include <QRegularExpression>

namespace {

// The session-year rules, each written once over the bound YEAR and PREVYEAR.
QString YearCondition(TdmDB::TChoiceYear year) {
  using Y = TdmDB::TChoiceYear;
  switch (year) {
    case Y::A: return QStringLiteral("(YEARZ = :YEAR or (:YEAR > 2016 and YEARZ >= 2016) or YEARZ IS NULL)");
    case Y::B:
      return QStringLiteral("((:YEAR >= 2019 and YEARZ >= 2019) or (:YEAR = 2018 and YEARZ = 2018) or "
                            "(:YEAR < 2018 and (YEARZ < 2018 or YEARZ IS NULL)))");
    case Y::C: return QStringLiteral("(YEARZ = :YEAR or YEARZ IS NULL)");
    case Y::D: return QStringLiteral("(YEARZ = :YEAR or YEARZ IS NULL or (:YEAR > 2016 and YEARZ = :PREVYEAR))");
    case Y::None: break;
  }
  return QString();
}

// "нижнего уровня": the first and the second character are not "0" and the
// third is not "0" either, unless the code of the first two characters and "1"
// does not exist in the same catalog (then the "0" level is the lowest).
QString LowerLevel(const QString& table) {
  return QStringLiteral("(SUBSTRING(CATELCODE FROM 1 FOR 1) <> '0' and SUBSTRING(CATELCODE FROM 2 FOR 1) <> '0' and "
                        "(SUBSTRING(CATELCODE FROM 3 FOR 1) <> '0' or NOT EXISTS (SELECT 1 FROM %1 X WHERE "
                        "X.CATELCODE = SUBSTRING(%1.CATELCODE FROM 1 FOR 2) || '1')))")
      .arg(table);
}

const char* const kNothing = "1=0";

// An institution type in words, as the header lists show it.
const QString kOrgTypeStr = OrgTypeSqlCase("H.ORGTYPE");

// A two-digit text of a date part.
QString TwoDigits(const char* part, const char* column) {
  return QStringLiteral("LPAD(CAST(EXTRACT(%1 FROM %2) AS VARCHAR(2)), 2, '0')").arg(QLatin1String(part), QLatin1String(column));
}

}  // namespace

TDataSource* TdmDB::Choice_Browse(TChoiceBrowse browse, const QString& catalog, const fb::TParams& params) {
  QString sql;
  const auto ofCatalog = [&](const char* where) {
    const QString table = CatalogTable(catalog);
    if (table.isEmpty()) return QString();
    return QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + QLatin1String(where) +
           QStringLiteral("/*FILTER*/ ORDER BY CATELCODE");
  };
  switch (browse) {
    case TChoiceBrowse::Catalog: sql = ofCatalog("1=1"); break;
    case TChoiceBrowse::CatalogOfType: sql = ofCatalog("CATELTYPE = :CATELTYPE"); break;
    case TChoiceBrowse::CatalogCodePrefix: sql = ofCatalog("CATELCODE STARTING WITH :CODEPREFIX"); break;
    case TChoiceBrowse::Accounts:
      sql = QStringLiteral("SELECT * FROM ACCOUNT WHERE CATELSUBTYPE = 0/*FILTER*/ ORDER BY CATELSUBTYPE, CATELCODE");
      break;
    case TChoiceBrowse::AccountsAll:
      sql = QStringLiteral("SELECT * FROM ACCOUNT WHERE 1=1/*FILTER*/ ORDER BY CATELSUBTYPE, CATELCODE");
      break;
    case TChoiceBrowse::Fin:
      sql = QStringLiteral("SELECT ID, CATELCODE, CATELNAME, CATELNAMESHORT FROM FIN WHERE CATELCODE <> '0'/*FILTER*/ "
                           "ORDER BY CATELCODE");
      break;
    case TChoiceBrowse::Combinations:
      sql = QStringLiteral("SELECT * FROM COMBINATIONS WHERE DK = :DK/*FILTER*/ ORDER BY SCH_DK1, SCH_DK2, SCH_DK3");
      break;
    // The row "000" comes from a one-row system table, so that it is there in any database.
    case TChoiceBrowse::KosguWithZero:
      sql = QStringLiteral("SELECT * FROM (SELECT ID, CATELCODE, CATELNAME FROM KOSGU UNION "
                           "SELECT 0, '000', 'Все' FROM RDB$DATABASE) K WHERE 1=1/*FILTER*/ ORDER BY CATELCODE");
      break;
    case TChoiceBrowse::KosguIzmWithZero:
      sql = QStringLiteral("SELECT * FROM (SELECT ID, CATELCODE, '00' || SUBSTRING(CATELCODE FROM 3 FOR 1) AS CATELIZM "
                           "FROM KOSGU UNION SELECT 0, '000', '000' FROM RDB$DATABASE) K WHERE 1=1/*FILTER*/ "
                           "ORDER BY CATELCODE");
      break;
  }
  if (sql.isEmpty()) {
    FIBDataset->Close();
    return FDataSource;
  }
  return Browse(sql, params);
}

QString TdmDB::Choice_Condition(TChoiceFilter filter, TChoiceYear year, const QString& catalog) {
  using F = TChoiceFilter;
  QString c;
  switch (filter) {
    case F::All: c = QStringLiteral("1=1"); break;
    case F::Type0: c = QStringLiteral("CATELTYPE = 0"); break;
    case F::Type1: c = QStringLiteral("CATELTYPE = 1"); break;
    case F::Type2: c = QStringLiteral("CATELTYPE = 2"); break;
    case F::Type3: c = QStringLiteral("CATELTYPE = 3"); break;
    case F::LowerLevel:
    case F::Type0Lower:
    case F::Type1Lower: {
      const QString table = CatalogTable(catalog);
      if (table.isEmpty()) return QLatin1String(kNothing);
      c = LowerLevel(table);
      if (filter == F::Type0Lower) c = QStringLiteral("CATELTYPE = 0 and ") + c;
      if (filter == F::Type1Lower) c = QStringLiteral("CATELTYPE = 1 and ") + c;
      break;
    }
    case F::AccountMain: c = QStringLiteral("SUBSTRING(CATELCODE FROM 7 FOR 3) = '000'"); break;
    case F::AccountOffBalance: c = QStringLiteral("CATELSUBTYPE = 1"); break;
    case F::AccountListed:
      c = QStringLiteral("CATELCODE IN (:PADCODE1, :PADCODE2, :PADCODE3, :PADCODE4, :PADCODE5, :PADCODE6)");
      break;
    case F::Account050211: c = QStringLiteral("CATELCODE STARTING WITH '050211'"); break;
    case F::Account050212: c = QStringLiteral("CATELCODE STARTING WITH '050212'"); break;
    case F::Account050207:
      c = QStringLiteral("CATELCODE STARTING WITH '0502' and SUBSTRING(CATELCODE FROM 5 FOR 1) <> '0' and "
                         "SUBSTRING(CATELCODE FROM 6 FOR 1) = '7'");
      break;
    case F::KbkSections: c = QStringLiteral("SUBSTRING(CATELCODE FROM 8 FOR 10) = '0000000000'"); break;
    case F::KbkSectionsCsr: c = QStringLiteral("SUBSTRING(CATELCODE FROM 15 FOR 3) = '000'"); break;
    case F::KbkNational: c = QStringLiteral("SUBSTRING(CATELCODE FROM 11 FOR 1) SIMILAR TO '[A-Z]'"); break;
    case F::RazdSections: c = QStringLiteral("SUBSTRING(CATELCODE FROM 3 FOR 2) = '00'"); break;
    case F::RazdSubsections: c = QStringLiteral("SUBSTRING(CATELCODE FROM 3 FOR 2) <> '00'"); break;
    case F::SubsidicBudget: c = QStringLiteral("(CATELSUBTYPE = 0 or CATELSUBTYPE = 2)"); break;
    case F::SubsidicAutonomous: c = QStringLiteral("(CATELSUBTYPE = 1 or CATELSUBTYPE = 2)"); break;
    // The KOSGU a synthetic account of class 2 (assets) or another class may carry;
    // from 2021 the analytic groups ("560", "730") themselves are left out.
    case F::KosguOfAssets:
      c = QStringLiteral("(CATELCODE = '000' or (:YEAR < 2021 and (CATELCODE STARTING WITH '56' or "
                         "CATELCODE STARTING WITH '66')) or (:YEAR >= 2021 and CATELCODE STARTING WITH '56' and "
                         "CATELCODE > '560'))");
      break;
    case F::KosguOfLiabilities:
      c = QStringLiteral("(CATELCODE = '000' or (:YEAR < 2021 and (CATELCODE STARTING WITH '73' or "
                         "CATELCODE STARTING WITH '83')) or (:YEAR >= 2021 and CATELCODE STARTING WITH '73' and "
                         "CATELCODE > '730'))");
      break;
    case F::SameFinAndOrgType: c = QStringLiteral("FINID = :FINID and ORGTYPE = :ORGTYPE"); break;
    case F::Nothing: c = QLatin1String(kNothing); break;
  }
  if (year == TChoiceYear::None) return c;
  return QLatin1Char('(') + c + QStringLiteral(") and ") + YearCondition(year);
}

QString TdmDB::Choice_TextCondition(const QString& field) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*(\\.[A-Za-z_][A-Za-z0-9_$]*)?$"));
  if (!plain.match(field).hasMatch()) return QStringLiteral(" AND (1=0)");
  // The cast gives the parameter a length of its own: the field's would cut a longer text.
  return QStringLiteral(" AND (UPPER(") + field + QStringLiteral(") LIKE CAST(:") + kChoiceTextParam +
         QStringLiteral(" AS VARCHAR(300)))");
}

bool TdmDB::ReopenWith(TIBDataSet* dataSet, const QString& sql, const fb::TParams& extra) {
  TSlot* slot = nullptr;
  for (TSlot& s : slots_)
    if (s.dataSet == dataSet) slot = &s;
  if (!slot) {
    SetLastError(QStringLiteral("Набор данных не принадлежит модулю данных"));
    return false;
  }
  fb::TParams params = dataSet->Params;
  for (const auto& p : extra) {
    bool replaced = false;
    for (auto& q : params)
      if (q.first.compare(p.first, Qt::CaseInsensitive) == 0) {
        q.second = p.second;
        replaced = true;
      }
    if (!replaced) params.append(p);
  }
  BrowseInto(*slot, sql, params);
  return dataSet->Active();
}

TDataSource* TdmDB::FormHeaders_GetEarlier(qint64 organizationId, const QList<qint64>& reportIds, const QDate& period,
                                           bool includePeriod, qint64 finId, int orgType) {
  // The columns shown as texts are columns of a derived table, so that a typed search text can look into them.
  const QString sql =
      QStringLiteral("SELECT * FROM (SELECT H.ID HEADID, H.ID_FIN FINID, H.ORGTYPE ORGTYPE, F.CATELCODE FINCODE, ") +
      kOrgTypeStr + QStringLiteral(" AS ORGTYPESTR, H.PERIOD PERIOD, ") + TwoDigits("MONTH", "H.PERIOD") +
      QStringLiteral(" || '.' || CAST(EXTRACT(YEAR FROM H.PERIOD) AS VARCHAR(4)) AS PERIODSTR, H.DATECREATE DATECREATE, ") +
      TwoDigits("DAY", "H.DATECREATE") + QStringLiteral(" || '.' || ") + TwoDigits("MONTH", "H.DATECREATE") +
      QStringLiteral(" || '.' || CAST(EXTRACT(YEAR FROM H.DATECREATE) AS VARCHAR(4)) || ' ' || ") +
      TwoDigits("HOUR", "H.DATECREATE") + QStringLiteral(" || ':' || ") + TwoDigits("MINUTE", "H.DATECREATE") +
      QStringLiteral(" AS DATECREATESTR, H.ID_REPORT REPORTID FROM FORMHEADERS H JOIN FIN F ON F.ID = H.ID_FIN "
                     "WHERE H.ID_ORGANIZATION = :ORGID AND H.ID_REPORT IN (:REPORT1, :REPORT2) AND H.PERIOD ") +
      (includePeriod ? QStringLiteral("<=") : QStringLiteral("<")) +
      QStringLiteral(" :PERIOD) P WHERE 1=1/*FILTER*/ ORDER BY PERIOD DESC, FINCODE, ORGTYPE");
  const qint64 first = reportIds.value(0, -1);
  return Browse(sql, {{QStringLiteral("ORGID"), organizationId},
                      {QStringLiteral("REPORT1"), first},
                      {QStringLiteral("REPORT2"), reportIds.value(1, first)},
                      {QStringLiteral("PERIOD"), period},
                      {QStringLiteral("FINID"), finId},
                      {QStringLiteral("ORGTYPE"), orgType}});
}
