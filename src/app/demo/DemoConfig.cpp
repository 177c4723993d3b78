#include "app/demo/DemoConfig.h"

#include "app/demo/DemoCatalogs.h"
#include "db/DBSeeding.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

namespace {

// A failure inside the install transaction: the batch is rolled back and the
// text becomes the data module's last error.
[[noreturn]] void Refuse(const QString& text) { throw std::runtime_error(text.toStdString()); }

QVariant OrNull(int v) { return v < 0 ? QVariant() : QVariant(v); }

// Catalogs whose elements the program looks up by code and year; in the
// others an element is found by its code alone, so one code is one element.
bool LookedUpByYear(const QString& catalog) {
  static const QSet<QString> byYear = {QStringLiteral("ACCOUNT"), QStringLiteral("SUBSIDIC"), QStringLiteral("GOSUSL"),
                                       QStringLiteral("CREASON")};
  return byYear.contains(catalog);
}

// What a list of forms must satisfy before anything is written; empty when it does.
QString CheckList(const QList<TDemoForm>& forms) {
  QSet<qint64> ids;
  QSet<QString> codes;
  for (const TDemoForm& f : forms) {
    const TFormDef& d = f.Def;
    if (d.Id <= 0 || d.Code.isEmpty()) return QStringLiteral("Отчет «%1» без идентификатора или кода").arg(d.Name);
    if (ids.contains(d.Id)) return QStringLiteral("Идентификатор отчета %1 повторяется").arg(d.Id);
    if (codes.contains(d.Code)) return QStringLiteral("Код отчета %1 повторяется").arg(d.Code);
    ids.insert(d.Id);
    codes.insert(d.Code);
    if (d.Versions.isEmpty()) return QStringLiteral("У отчета %1 нет ни одной версии").arg(d.Code);
    if (!d.Quarterly && !d.Annual) return QStringLiteral("Отчет %1 не входит ни в один набор отчетов").arg(d.Code);
  }
  for (const TDemoForm& f : forms)
    for (const TFormCheck& c : f.Checks) {
      const qint64 right = c.ReportR < 0 ? c.ReportL : c.ReportR;
      if (!ids.contains(c.ReportL) || !ids.contains(right))
        return QStringLiteral("Контрольное соотношение отчета %1 «%2» ссылается на отчет, которого нет среди устанавливаемых")
            .arg(f.Def.Code, c.TextL);
    }
  // Catalog names become table names in the statements.
  static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
  QList<TDemoElement> elements = DemoCommonElements();
  for (const TDemoForm& f : forms) elements += f.Elements;
  for (const TDemoElement& e : elements) {
    if (!plain.match(e.Catalog).hasMatch()) return QStringLiteral("Недопустимое имя справочника: ") + e.Catalog;
    if (e.Code.isEmpty()) return QStringLiteral("Элемент справочника %1 без кода").arg(e.Catalog);
  }
  return QString();
}

class TInstaller {
 public:
  TInstaller(TdmDB& db, const QList<TDemoForm>& forms, TFormsInstallResult& result)
      : db_(db), forms_(forms), r_(result) {}

  void Run() {
    RefuseWhatIsThere();
    InstallElements();
    InstallReports();
    r_.QuarterlySetId = InstallSet(kQuarterlySetCode, kQuarterlySetName, false, false);
    r_.AnnualSetId = InstallSet(kAnnualSetCode, kAnnualSetName, true, false);
    r_.BodyQuarterlySetId = InstallSet(kBodyQuarterlySetCode, kBodyQuarterlySetName, false, true);
    r_.BodyAnnualSetId = InstallSet(kBodyAnnualSetCode, kBodyAnnualSetName, true, true);
    RaiseReportsGenerator();
  }

 private:
  void RefuseWhatIsThere() {
    for (const TDemoForm& f : forms_) {
      const fb::TRowSet r = SeedExec(db_, QStringLiteral("SELECT FIRST 1 ID, CATELCODE FROM REPORTS WHERE ID = :ID OR CATELCODE = :CODE"),
                                     {{QStringLiteral("ID"), f.Def.Id}, {QStringLiteral("CODE"), f.Def.Code}});
      if (!r.Rows.isEmpty())
        Refuse(QStringLiteral("Отчетные формы уже установлены: в базе есть отчет %1 (идентификатор %2). "
                              "Повторная установка не выполнена, база не изменена.")
                   .arg(r.Rows[0][1].toString())
                   .arg(r.Rows[0][0].toLongLong()));
    }
    for (const QString& name : {kQuarterlySetName, kAnnualSetName, kBodyQuarterlySetName, kBodyAnnualSetName}) {
      const fb::TRowSet r = SeedExec(db_, QStringLiteral("SELECT FIRST 1 ID FROM REPORTSETS WHERE UPPER(CATELNAME) = UPPER(:NAME)"),
                                     {{QStringLiteral("NAME"), name}});
      if (!r.Rows.isEmpty())
        Refuse(QStringLiteral("Отчетные формы уже установлены: в базе есть набор отчетов «%1». "
                              "Повторная установка не выполнена, база не изменена.")
                   .arg(name));
    }
  }

  void InstallElements() {
    QList<TDemoElement> all = DemoCommonElements();
    QList<TDemoCombination> combinations;
    for (const TDemoForm& f : forms_) {
      all += f.Elements;
      combinations += f.Combinations;
    }
    QSet<QString> seen;
    for (const TDemoElement& e : all) {
      const bool byYear = LookedUpByYear(e.Catalog);
      const QString key = e.Catalog + QLatin1Char('\x1f') + e.Code + QLatin1Char('\x1f') +
                          (byYear ? QString::number(e.Year) : QString());
      if (seen.contains(key)) continue;
      seen.insert(key);
      // The catalog name was checked to be a plain identifier.
      const QString table = e.Catalog;
      const fb::TRowSet there =
          byYear ? SeedExec(db_, QStringLiteral("SELECT FIRST 1 ID FROM ") + table +
                                QStringLiteral(" WHERE CATELCODE = :CODE AND YEARZ IS NOT DISTINCT FROM :YEAR"),
                            {{QStringLiteral("CODE"), e.Code}, {QStringLiteral("YEAR"), OrNull(e.Year)}})
                 : SeedExec(db_, QStringLiteral("SELECT FIRST 1 ID FROM ") + table + QStringLiteral(" WHERE CATELCODE = :CODE"),
                            {{QStringLiteral("CODE"), e.Code}});
      if (!there.Rows.isEmpty()) {
        ++r_.ElementsKept;
        continue;
      }
      SeedExec(db_, QStringLiteral("INSERT INTO ") + table +
                   QStringLiteral(" (CATELCODE, CATELNAME, CATELTYPE, CATELSUBTYPE, YEARZ) VALUES (:CODE, :NAME, :TYPE, "
                                  ":SUBTYPE, :YEAR)"),
               {{QStringLiteral("CODE"), e.Code},
                {QStringLiteral("NAME"), e.Name},
                {QStringLiteral("TYPE"), OrNull(e.Type)},
                {QStringLiteral("SUBTYPE"), OrNull(e.SubType)},
                {QStringLiteral("YEAR"), OrNull(e.Year)}});
      ++r_.Elements;
    }
    QSet<QString> seenCombinations;
    for (const TDemoCombination& c : combinations) {
      const QString key = QStringList{c.SchDk1, c.SchDk2, c.SchDk3, QString::number(c.Dk)}.join(QLatin1Char('\x1f'));
      if (seenCombinations.contains(key)) continue;
      seenCombinations.insert(key);
      const fb::TParams p = {{QStringLiteral("DK1"), c.SchDk1},
                             {QStringLiteral("DK2"), c.SchDk2},
                             {QStringLiteral("DK3"), c.SchDk3},
                             {QStringLiteral("DK"), c.Dk}};
      if (!SeedExec(db_, QStringLiteral("SELECT FIRST 1 ID FROM COMBINATIONS WHERE SCH_DK1 = :DK1 AND SCH_DK2 = :DK2 AND "
                                   "SCH_DK3 = :DK3 AND DK = :DK"),
                    p)
               .Rows.isEmpty())
        continue;
      fb::TParams insert = p;
      insert.append({QStringLiteral("NAME"), c.Name});
      SeedExec(db_, QStringLiteral("INSERT INTO COMBINATIONS (SCH_DK1, SCH_DK2, SCH_DK3, COMBNAME, DK) VALUES (:DK1, :DK2, "
                              ":DK3, :NAME, :DK)"),
               insert);
      ++r_.Combinations;
    }
  }

  void InstallReports() {
    for (const TDemoForm& f : forms_) {
      const TFormDef& d = f.Def;
      InsertFormReport(db_, d);
      ++r_.Reports;
      for (const TFormVersion& v : d.Versions) {
        const qint64 id = db_.ReportVersions_Add(d.Id, v.DateFrom, v.DateTo, v.Ver);
        if (id <= 0)
          Refuse(QStringLiteral("Версия %1 отчета %2 (%3 - %4) не добавлена: %5")
                     .arg(v.Ver, d.Code, v.DateFrom.toString(QStringLiteral("dd.MM.yyyy")),
                          v.DateTo.toString(QStringLiteral("dd.MM.yyyy")), db_.GetLastError()));
        if (!v.ChgType.isEmpty())
          SeedExec(db_, QStringLiteral("UPDATE REPORTVERSIONS SET CHGTYPE = :CHGTYPE WHERE ID = :ID"),
                   {{QStringLiteral("CHGTYPE"), v.ChgType}, {QStringLiteral("ID"), id}});
        ++r_.Versions;
      }
    }
  }

  // A report set with its members and its check set; the ratios of the forms
  // that belong to it (compound ratios keep their members together). The
  // financial body's sets have every form, the others those not only the body's.
  qint64 InstallSet(const QString& code, const QString& name, bool annual, bool financialBody) {
    const fb::TRowSet s = SeedExec(db_, QStringLiteral("INSERT INTO REPORTSETS (CATELCODE, CATELNAME) VALUES (:CODE, :NAME) RETURNING ID"),
                                   {{QStringLiteral("CODE"), code}, {QStringLiteral("NAME"), name}});
    const qint64 set = s.Rows.value(0).value(0).toLongLong();
    if (set <= 0) Refuse(QStringLiteral("Набор отчетов «%1» не добавлен").arg(name));
    QSet<qint64> members;
    for (const TDemoForm& f : forms_)
      if ((annual ? f.Def.Annual : f.Def.Quarterly) && (financialBody || !f.Def.FinancialBodyOnly)) {
        if (db_.Reports_Include(f.Def.Id, set) != 1)
          Refuse(QStringLiteral("Отчет %1 не включен в набор «%2»: %3").arg(f.Def.Code, name, db_.GetLastError()));
        members.insert(f.Def.Id);
      }
    const qint64 checkSet = InsertCheckSet(db_, set);
    int number = 0;
    for (int fi = 0; fi < forms_.size(); ++fi) {
      // NUM_GROUP of a compound ratio: the id of its first member.
      QHash<int, qint64> groups;
      for (const TFormCheck& c : forms_[fi].Checks) {
        const qint64 right = c.ReportR < 0 ? c.ReportL : c.ReportR;
        if (!(annual ? c.Annual : c.Quarterly) || !members.contains(c.ReportL) || !members.contains(right)) continue;
        const qint64 id = InsertFormCheck(db_, checkSet, c, right, ++number,
                                          c.Group && groups.contains(c.Group) ? QVariant(groups[c.Group]) : QVariant());
        if (c.Group && !groups.contains(c.Group)) {
          groups.insert(c.Group, id);
          SeedExec(db_, QStringLiteral("UPDATE CHECKS SET NUM_GROUP = ID WHERE ID = :ID"), {{QStringLiteral("ID"), id}});
        }
        ++r_.Checks;
      }
    }
    return set;
  }

  // Reports added later through the catalog take ids from the generator: it
  // must stand above every fixed id. A generator moves outside transactions;
  // moving it up is harmless even when the install is rolled back.
  void RaiseReportsGenerator() {
    const fb::TRowSet r = SeedExec(db_, QStringLiteral(
        "SELECT COALESCE((SELECT MAX(ID) FROM REPORTS), 0), GEN_ID(GEN_REPORTS_ID, 0) FROM RDB$DATABASE"));
    const qint64 largest = r.Rows[0][0].toLongLong(), current = r.Rows[0][1].toLongLong();
    if (current < largest)
      SeedExec(db_, QStringLiteral("SELECT GEN_ID(GEN_REPORTS_ID, %1) FROM RDB$DATABASE").arg(largest - current));
  }

  TdmDB& db_;
  const QList<TDemoForm>& forms_;
  TFormsInstallResult& r_;
};

}  // namespace

bool InstallForms(TdmDB& db, const QList<TDemoForm>& forms, TFormsInstallResult* result, QString* error) {
  TFormsInstallResult r;
  const QString wrong = CheckList(forms);
  if (!wrong.isEmpty()) {
    *error = QStringLiteral("Отчетные формы не установлены: ") + wrong;
    return false;
  }
  if (!db.BeginBatch()) {
    *error = db.GetLastError();
    return false;
  }
  TInstaller installer(db, forms, r);
  const bool ran = SeedExecute(db, false, [&] {
    installer.Run();
    return true;
  });
  if (!db.EndBatch(ran)) {
    *error = db.GetLastError();
    return false;
  }
  if (result) *result = r;
  return true;
}

void InsertFormReport(TdmDB& db, const TFormDef& d) {
  SeedExec(db, QStringLiteral("INSERT INTO REPORTS (ID, CATELCODE, CATELNAME, CATELTYPE, CATELSUBTYPE, SELECTCOLS, "
                              "GROUPBYCOLS) VALUES (:ID, :CODE, :NAME, :TYPE, :SUBTYPE, :SELECTCOLS, :GROUPBYCOLS)"),
           {{QStringLiteral("ID"), d.Id},
            {QStringLiteral("CODE"), d.Code},
            {QStringLiteral("NAME"), d.Name},
            {QStringLiteral("TYPE"), d.Type},
            {QStringLiteral("SUBTYPE"), d.OrgSubType},
            {QStringLiteral("SELECTCOLS"), d.SelectCols.isEmpty() ? QVariant() : QVariant(d.SelectCols)},
            {QStringLiteral("GROUPBYCOLS"), d.GroupByCols.isEmpty() ? QVariant() : QVariant(d.GroupByCols)}});
}

qint64 InsertCheckSet(TdmDB& db, qint64 reportSet) {
  const qint64 checkSet = SeedExec(db, QStringLiteral("SELECT COALESCE(MAX(ID_CHECKSET), 0) + 1 FROM CHECKRELATIONS")).Rows[0][0].toLongLong();
  SeedExec(db, QStringLiteral("INSERT INTO CHECKRELATIONS (ID_CHECKSET, ID_REPORTSET, DATE_FROM, DATE_TO) VALUES (:CHECKSET, "
                              ":REPORTSET, :DATEFROM, :DATETO)"),
           {{QStringLiteral("CHECKSET"), checkSet},
            {QStringLiteral("REPORTSET"), reportSet},
            {QStringLiteral("DATEFROM"), QDate(2020, 1, 1)},
            {QStringLiteral("DATETO"), QDate(2099, 12, 31)}});
  return checkSet;
}

qint64 InsertFormCheck(TdmDB& db, qint64 checkSet, const TFormCheck& c, qint64 right, qint64 number, const QVariant& group) {
  const fb::TRowSet r = SeedExec(
      db,
      QStringLiteral("INSERT INTO CHECKS (ID_CHECKSET, NUM_GROUP, NUM_KS1, ID_REPORT_L, ID_FIN_L, EXPR_L, TEXT_L, "
                     "COND, ID_REPORT_R, ID_FIN_R, EXPR_R, TEXT_R, PERIODTYPE_R, WARNING, INFORMATION) VALUES "
                     "(:CHECKSET, :NUMGROUP, :NUMKS, :REPORTL, :FINL, :EXPRL, :TEXTL, :COND, :REPORTR, :FINR, "
                     ":EXPRR, :TEXTR, :PERIODTYPE, :WARNING, :INFO) RETURNING ID"),
      {{QStringLiteral("CHECKSET"), checkSet},
       {QStringLiteral("NUMGROUP"), group},
       {QStringLiteral("NUMKS"), number},
       {QStringLiteral("REPORTL"), c.ReportL},
       {QStringLiteral("FINL"), c.FinL},
       {QStringLiteral("EXPRL"), c.ExprL},
       {QStringLiteral("TEXTL"), c.TextL},
       {QStringLiteral("COND"), c.Cond},
       {QStringLiteral("REPORTR"), right},
       {QStringLiteral("FINR"), c.FinR},
       {QStringLiteral("EXPRR"), c.ExprR},
       {QStringLiteral("TEXTR"), c.TextR},
       {QStringLiteral("PERIODTYPE"), c.PeriodTypeR},
       {QStringLiteral("WARNING"), c.Warning ? 1 : 0},
       {QStringLiteral("INFO"), c.Information.isEmpty() ? QVariant() : QVariant(c.Information)}});
  return r.Rows.value(0).value(0).toLongLong();
}

bool IsAnnualPeriod(const QDate& period) { return period.month() == 12; }

QList<TDemoForm> FormsOfPeriod(const QList<TDemoForm>& forms, const QDate& period, bool financialBody) {
  QList<TDemoForm> list;
  const bool annual = IsAnnualPeriod(period);
  for (const TDemoForm& f : forms)
    if ((annual ? f.Def.Annual : f.Def.Quarterly) && (financialBody || !f.Def.FinancialBodyOnly)) list << f;
  return list;
}
