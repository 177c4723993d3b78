#include "app/demo/DemoFormsUpdate.h"

#include "app/demo/DemoConfig.h"
#include "db/DBSeeding.h"

#include <QHash>
#include <QSet>

#include <stdexcept>

namespace {

[[noreturn]] void Refuse(const QString& text) { throw std::runtime_error(text.toStdString()); }

QString Day(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

QVariant OrNull(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

class TUpdater {
 public:
  TUpdater(TdmDB& db, const QList<TDemoForm>& forms, TFormsUpdateResult& r) : db_(db), forms_(forms), r_(r) {}

  void Run() {
    int installed = 0;
    for (const TDemoForm& f : forms_) {
      const fb::TRowSet there = SeedExec(db_, QStringLiteral("SELECT ID, CATELCODE FROM REPORTS WHERE ID = :ID OR CATELCODE = :CODE"),
                                         {{QStringLiteral("ID"), f.Def.Id}, {QStringLiteral("CODE"), f.Def.Code}});
      for (const auto& row : there.Rows)
        if (row[0].toLongLong() != f.Def.Id || row[1].toString() != f.Def.Code)
          Refuse(QStringLiteral("В базе отчет %1 записан под идентификатором %2, а поставляемый отчет %3 имеет "
                                "идентификатор %4: обновление не выполнено, база не изменена.")
                     .arg(row[1].toString())
                     .arg(row[0].toLongLong())
                     .arg(f.Def.Code)
                     .arg(f.Def.Id));
      if (!there.Rows.isEmpty()) ++installed;
    }
    if (installed == 0)
      Refuse(QStringLiteral("В базе нет ни одной из поставляемых отчетных форм: обновлять нечего, установите их командой "
                            "forms install."));
    for (const TDemoForm& f : forms_) UpdateReport(f.Def);
    UpdateSet(kQuarterlySetCode, kQuarterlySetName, false, false);
    UpdateSet(kAnnualSetCode, kAnnualSetName, true, false);
    UpdateSet(kBodyQuarterlySetCode, kBodyQuarterlySetName, false, true);
    UpdateSet(kBodyAnnualSetCode, kBodyAnnualSetName, true, true);
  }

 private:
  void UpdateReport(const TFormDef& d) {
    const fb::TRowSet r = SeedExec(db_, QStringLiteral("SELECT SELECTCOLS, GROUPBYCOLS FROM REPORTS WHERE ID = :ID"),
                                   {{QStringLiteral("ID"), d.Id}});
    if (r.Rows.isEmpty()) {
      InsertFormReport(db_, d);
      ++r_.ReportsAdded;
    } else if (r.Rows[0][0].toString() != d.SelectCols || r.Rows[0][1].toString() != d.GroupByCols) {
      SeedExec(db_, QStringLiteral("UPDATE REPORTS SET SELECTCOLS = :SELECTCOLS, GROUPBYCOLS = :GROUPBYCOLS WHERE ID = :ID"),
               {{QStringLiteral("ID"), d.Id},
                {QStringLiteral("SELECTCOLS"), OrNull(d.SelectCols)},
                {QStringLiteral("GROUPBYCOLS"), OrNull(d.GroupByCols)}});
      ++r_.ReportsChanged;
    }
    // Versions by their number; a missing one starts no earlier than the month after the
    // last stored report of the form, and the version before it ends the day before.
    QSet<QString> have;
    for (const auto& row : SeedExec(db_, QStringLiteral("SELECT VER FROM REPORTVERSIONS WHERE ID_REPORT = :ID"),
                                    {{QStringLiteral("ID"), d.Id}})
                               .Rows)
      have.insert(row[0].toString().trimmed());
    const QDate lastStored =
        SeedExec(db_, QStringLiteral("SELECT MAX(PERIOD) FROM FORMHEADERS WHERE ID_REPORT = :ID"), {{QStringLiteral("ID"), d.Id}})
            .Rows.value(0)
            .value(0)
            .toDate();
    for (const TFormVersion& v : d.Versions) {
      if (have.contains(v.Ver)) continue;
      QDate from = v.DateFrom;
      if (lastStored.isValid() && lastStored >= from) {
        from = QDate(lastStored.year(), lastStored.month(), 1).addMonths(1);
        r_.VersionsMoved << QStringLiteral("%1 %2 с %3").arg(d.Code, v.Ver, Day(from));
      }
      if (from > v.DateTo) continue;  // its whole period is covered by stored reports of the earlier version
      SeedExec(db_, QStringLiteral("UPDATE REPORTVERSIONS SET DATE_TO = :LAST WHERE ID_REPORT = :ID AND DATE_FROM < :FROM "
                                   "AND DATE_TO >= :FROM"),
               {{QStringLiteral("LAST"), from.addDays(-1)}, {QStringLiteral("ID"), d.Id}, {QStringLiteral("FROM"), from}});
      if (db_.ReportVersions_Add(d.Id, from, v.DateTo, v.Ver) <= 0)
        Refuse(QStringLiteral("Версия %1 отчета %2 (%3 - %4) не добавлена: %5")
                   .arg(v.Ver, d.Code, Day(from), Day(v.DateTo), db_.GetLastError()));
      ++r_.VersionsAdded;
    }
  }

  // A set of the shipped configuration: made when missing; otherwise the forms it lacks are
  // included (none is taken out) and its check set gets the ratios it lacks.
  void UpdateSet(const QString& code, const QString& name, bool annual, bool financialBody) {
    const fb::TRowSet s = SeedExec(db_, QStringLiteral("SELECT FIRST 1 ID FROM REPORTSETS WHERE UPPER(CATELNAME) = UPPER(:NAME)"),
                                   {{QStringLiteral("NAME"), name}});
    qint64 set = s.Rows.value(0).value(0).toLongLong();
    if (set <= 0) {
      set = SeedExec(db_, QStringLiteral("INSERT INTO REPORTSETS (CATELCODE, CATELNAME) VALUES (:CODE, :NAME) RETURNING ID"),
                     {{QStringLiteral("CODE"), code}, {QStringLiteral("NAME"), name}})
                .Rows.value(0)
                .value(0)
                .toLongLong();
      if (set <= 0) Refuse(QStringLiteral("Набор отчетов «%1» не добавлен").arg(name));
      ++r_.SetsAdded;
    }
    QSet<qint64> members;
    for (const auto& row : SeedExec(db_, QStringLiteral("SELECT ID_REPORT FROM REPORTRELATIONS WHERE ID_REPORTSET = :S"),
                                    {{QStringLiteral("S"), set}})
                               .Rows)
      members.insert(row[0].toLongLong());
    for (const TDemoForm& f : forms_) {
      if (!(annual ? f.Def.Annual : f.Def.Quarterly) || (!financialBody && f.Def.FinancialBodyOnly)) continue;
      if (members.contains(f.Def.Id)) continue;
      if (db_.Reports_Include(f.Def.Id, set) != 1)
        Refuse(QStringLiteral("Отчет %1 не включен в набор «%2»: %3").arg(f.Def.Code, name, db_.GetLastError()));
      members.insert(f.Def.Id);
      ++r_.MembersAdded;
    }
    qint64 checkSet = SeedExec(db_, QStringLiteral("SELECT FIRST 1 ID_CHECKSET FROM CHECKRELATIONS WHERE ID_REPORTSET = :S "
                                                   "ORDER BY DATE_TO DESC"),
                               {{QStringLiteral("S"), set}})
                          .Rows.value(0)
                          .value(0)
                          .toLongLong();
    if (checkSet <= 0) checkSet = InsertCheckSet(db_, set);
    for (const TDemoForm& f : forms_)
      for (const TFormCheck& c : f.Checks) {
        const qint64 right = c.ReportR < 0 ? c.ReportL : c.ReportR;
        if (!(annual ? c.Annual : c.Quarterly) || !members.contains(c.ReportL) || !members.contains(right)) continue;
        // Compound ratios are installed whole by a new installation only.
        if (c.Group) continue;
        UpdateCheck(checkSet, c, right);
      }
  }

  // A ratio is the same ratio when it ties the same expressions of the same reports and
  // financing types; its condition, texts and kind follow the shipped ones.
  void UpdateCheck(qint64 checkSet, const TFormCheck& c, qint64 right) {
    const fb::TParams key = {{QStringLiteral("CHECKSET"), checkSet}, {QStringLiteral("REPORTL"), c.ReportL},
                             {QStringLiteral("FINL"), c.FinL},       {QStringLiteral("EXPRL"), c.ExprL},
                             {QStringLiteral("REPORTR"), right},     {QStringLiteral("FINR"), c.FinR},
                             {QStringLiteral("EXPRR"), c.ExprR},     {QStringLiteral("PERIODTYPE"), c.PeriodTypeR}};
    const QString where = QStringLiteral(
        " WHERE ID_CHECKSET = :CHECKSET AND ID_REPORT_L = :REPORTL AND ID_FIN_L = :FINL AND EXPR_L = :EXPRL AND "
        "ID_REPORT_R = :REPORTR AND ID_FIN_R = :FINR AND EXPR_R = :EXPRR AND PERIODTYPE_R = :PERIODTYPE");
    const fb::TRowSet there =
        SeedExec(db_, QStringLiteral("SELECT ID, COND, TEXT_L, TEXT_R, WARNING, INFORMATION FROM CHECKS") + where, key);
    const QVariant info = c.Information.isEmpty() ? QVariant() : QVariant(c.Information);
    if (!there.Rows.isEmpty()) {
      const auto& row = there.Rows[0];
      if (row[1].toString().trimmed() == c.Cond && row[2].toString() == c.TextL && row[3].toString() == c.TextR &&
          (row[4].toInt() != 0) == c.Warning && row[5].toString() == c.Information)
        return;
      SeedExec(db_, QStringLiteral("UPDATE CHECKS SET COND = :COND, TEXT_L = :TEXTL, TEXT_R = :TEXTR, WARNING = :WARNING, "
                                   "INFORMATION = :INFO WHERE ID = :ID"),
               {{QStringLiteral("COND"), c.Cond},
                {QStringLiteral("TEXTL"), c.TextL},
                {QStringLiteral("TEXTR"), c.TextR},
                {QStringLiteral("WARNING"), c.Warning ? 1 : 0},
                {QStringLiteral("INFO"), info},
                {QStringLiteral("ID"), row[0]}});
      ++r_.ChecksChanged;
      return;
    }
    const qint64 number =
        SeedExec(db_, QStringLiteral("SELECT COALESCE(MAX(NUM_KS1), 0) + 1 FROM CHECKS WHERE ID_CHECKSET = :S"),
                 {{QStringLiteral("S"), checkSet}})
            .Rows[0][0]
            .toLongLong();
    InsertFormCheck(db_, checkSet, c, right, number);
    ++r_.ChecksAdded;
  }

  TdmDB& db_;
  const QList<TDemoForm>& forms_;
  TFormsUpdateResult& r_;
};

}  // namespace

bool UpdateForms(TdmDB& db, const QList<TDemoForm>& forms, TFormsUpdateResult* result, QString* error) {
  TFormsUpdateResult r;
  if (!db.BeginBatch()) {
    *error = db.GetLastError();
    return false;
  }
  TUpdater updater(db, forms, r);
  const bool ran = SeedExecute(db, false, [&] {
    updater.Run();
    return true;
  });
  if (!db.EndBatch(ran)) {
    *error = QStringLiteral("Отчетные формы не обновлены: ") + db.GetLastError();
    return false;
  }
  if (result) *result = r;
  return true;
}
