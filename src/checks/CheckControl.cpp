#include "checks/CheckControl.h"

#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldEntity.h"
#include "report/Template.h"
#include "report/TemplateDb.h"
#include "report/TotalData.h"
#include "util/Utils.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <map>
#include <memory>

const QString TCheckControl::kProgressCaption = QStringLiteral("Контроль");

namespace {

const QString kSummaryOk = QStringLiteral("Контроль успешно выполнен!\rОшибок и предупреждений не обнаружено.");
const QString kNothingChecked = QStringLiteral("Отчеты за период не найдены: контроль не выполнялся");

qint64 Int64Or(const QVariant& v, qint64 def) { return v.isNull() || !v.isValid() ? def : v.toLongLong(); }

}  // namespace

QString CheckStateName(TCheckState state) {
  switch (state) {
    case TCheckState::Ok: return QStringLiteral("ok");
    case TCheckState::Error: return QStringLiteral("error");
    case TCheckState::Warning: return QStringLiteral("warning");
    case TCheckState::Skipped: return QStringLiteral("skipped");
  }
  return QString();
}

double TCheckField::Difference() const { return RoundToKopecks(RoundToKopecks(Res_L) - RoundToKopecks(Res_R)); }

QString CheckSummaryText(const TCheckCounts& counts) {
  if (counts.NothingChecked()) return kNothingChecked;
  const QString text = !counts.Any() ? kSummaryOk : CheckFoundText(counts.Warnings, counts.Errors);
  return counts.SkippedNoReport > 0 ? text + QLatin1Char('\r') + CheckSkippedText(counts.SkippedNoReport) : text;
}

QString CheckFoundText(int warnings, int errors) {
  return QStringLiteral("Найдено ") + TUtils::CountText(warnings, QStringLiteral("предупреждение"), QStringLiteral("предупреждения"),
                                                        QStringLiteral("предупреждений")) +
         QStringLiteral(" и ") + TUtils::CountText(errors, QStringLiteral("ошибка"), QStringLiteral("ошибки"), QStringLiteral("ошибок"));
}

QString CheckSkippedText(int skippedNoReport) {
  return QStringLiteral("Не выполнено проверок: %1 (отчеты не найдены)").arg(skippedNoReport);
}

TCheckCounts CountsOf(const QList<TCheckField>& results) {
  TCheckCounts c;
  c.Checked = 0;
  for (const TCheckField& f : results) {
    if (f.ResType == 2)
      ++c.Warnings;
    else if (f.ResType != 0)
      ++c.Errors;
    if (f.State != TCheckState::Skipped) ++c.Checked;
    if (f.ReportMissing) ++c.SkippedNoReport;
  }
  return c;
}

// ---------------------------------------------------------------------------
// The stored reports of the institution, through the data module.

class TCheckControl::TDbCheckData : public TCheckData {
 public:
  TDbCheckData(TdmDB& db, qint64 organizationId, const QDate& period, int orgType, const QString& templatesDir)
      : FDb(db), FOrganizationId(organizationId), FPeriod(period), FOrgType(orgType), FTemplatesDir(templatesDir) {}

  // Many checks read the same stored report; the run's snapshot does not change
  // under it, so each is looked up once.
  qint64 Header(qint64 reportId, qint64 finId, int periodType, QDateTime* period) override {
    const QString key = QStringLiteral("%1/%2/%3").arg(reportId).arg(finId).arg(periodType);
    const auto known = FHeaders.constFind(key);
    if (known != FHeaders.constEnd()) {
      *period = known->second;
      return known->first;
    }
    const qint64 head = Guard([&] {
      return FDb.FormHeaders_GetWithPeriodType(FOrganizationId, reportId, FPeriod, periodType, finId, FOrgType, period);
    });
    if (FError.isEmpty()) FHeaders.insert(key, {head, *period});
    return head;
  }

  double Sum(TCheckOperandKind kind, qint64 headId, const QString& code, int column) override {
    return Guard([&] {
      switch (kind) {
        case TCheckOperandKind::AccountSum: return FDb.FormDataMR_GetSumByAcc(headId, code, column);
        case TCheckOperandKind::LineSum: return FDb.FormDataMR_GetSumByStr(headId, code, column);
        case TCheckOperandKind::Kosgu: return FDb.FormDataMR_GetSumByKosgu(headId, code, column);
        case TCheckOperandKind::Kvr: return FDb.FormDataMR_GetSumByKvr(headId, code, column);
        case TCheckOperandKind::Group: return FDb.FormDataMR_GetSumByGrp(headId, code, column);
        default: return 0.0;
      }
    });
  }

  double FieldValue(qint64 headId, qint64 reportId, const QString& code) override {
    return Guard([&] { return FDb.FormData_GetFieldValueByCodeExt(headId, reportId, code); });
  }

  // The institution's own value (unless that report is its consolidation, whose
  // figures come from below) plus its subordinates' figures counted as the
  // consolidation counts them: each figure once.
  double MetaTotal(qint64 reportId, qint64 finId, const QString& code) override {
    TMeta* meta = Meta(reportId);
    if (!meta) return 0;
    double sum = 0;
    for (auto it = meta->Own.cbegin(); it != meta->Own.cend(); ++it)
      if ((finId == 0 || it.key().first == finId) && it.key().second == code) sum += it.value();
    const TDataRows below = meta->Below->Values(finId, 0);
    const int c = below.ColumnIndex(QStringLiteral("METACODE")), v = below.ColumnIndex(QStringLiteral("VALUEFLT"));
    for (int r = 0; r < below.Rows.size(); ++r)
      if (below.Value(r, c).toString().trimmed() == code) sum += below.Value(r, v).toDouble();
    return sum;
  }

  // The fields a report has: the definitions stored for it (FORMMETA: every
  // field a stored report holds, and the input fields of the templates opened
  // with their definitions renewed); for a code not among them, the fields of
  // the template valid for the checked period, as the template reader reads
  // them (input and computed cells of every sheet), read only then.
  bool HasField(qint64 reportId, const QString& code, QString* detail) override {
    TFieldCodes& known = FFieldCodes[reportId];
    if (!known.DefinitionsRead) {
      const QStringList codes = Guard([&] { return FDb.FormMeta_GetCodes(reportId); });
      if (!FError.isEmpty()) return false;
      for (const QString& c : codes) known.Codes.insert(c.trimmed().toUpper());
      known.DefinitionsRead = true;
    }
    while (!known.Codes.contains(code) && known.TemplateError.isEmpty() &&
           (known.SheetsRead == 0 || known.SheetsRead < known.Sheets))
      ReadTemplateSheet(reportId, &known);
    if (known.Codes.contains(code)) return true;
    if (!known.TemplateError.isEmpty()) *detail = QStringLiteral("шаблон отчета не прочитан: ") + known.TemplateError;
    return false;
  }

  bool ReportColumns(qint64 reportId, TFieldAttribEnumArray* columns) override {
    auto it = FSelectCols.find(reportId);
    if (it == FSelectCols.end()) {
      const QString text = Guard([&] {
        return FDb.Catalog_GetFieldById(QStringLiteral("REPORTS"), reportId, QStringLiteral("SELECTCOLS")).toString();
      });
      if (!FError.isEmpty()) return false;
      TFieldAttribEnumArray cols;
      QString why;
      if (!ParseAttribList(text, &cols, &why)) {
        FError = QStringLiteral("Ошибка в описании отчета (SELECTCOLS): ") + why;
        return false;
      }
      it = FSelectCols.insert(reportId, cols);
    }
    *columns = *it;
    return true;
  }

  int CountByCondition(qint64 headId, const TCheckCondition& condition) override {
    return Guard([&] { return FDb.FormDataMR_GetCountByCond(headId, condition.Joins, condition.Sql, condition.Params); });
  }

  bool MetaStored(qint64 reportId, qint64 finId) override {
    TMeta* meta = Meta(reportId);
    if (!meta) return false;
    if (finId == 0 ? !meta->OwnFins.isEmpty() : meta->OwnFins.contains(finId)) return true;
    const QList<qint64>& excluded = meta->Below->Excluded();
    for (const TTotalHeader& h : meta->Below->Headers())
      if ((finId == 0 || h.FinId == finId) && !std::binary_search(excluded.begin(), excluded.end(), h.Id)) return true;
    return false;
  }

  // What $meta reads of a report, once per run.
  struct TMeta {
    QHash<QPair<qint64, QString>, double> Own;  // (financing type, field code) -> the float value
    QSet<qint64> OwnFins;                       // financing types of the own reports counted
    std::unique_ptr<TTotalData> Below;
  };
  TMeta* Meta(qint64 reportId) {
    auto known = FMeta.find(reportId);
    if (known != FMeta.end()) return known->second.get();
    if (FOrgCode.isEmpty()) {
      FOrgCode = Guard([&] { return FDb.Organizations_GetCodeById(FOrganizationId); }).trimmed();
      if (!FError.isEmpty()) return nullptr;
      if (FOrgCode.isEmpty()) {
        FError = QStringLiteral("Учреждение не найдено");
        return nullptr;
      }
    }
    auto meta = std::make_unique<TMeta>();
    meta->Below = std::make_unique<TTotalData>(FDb, FOrganizationId, FOrgCode, reportId, FPeriod);
    if (!meta->Below->ReadHeaders() || !meta->Below->ReadValues()) {
      FError = meta->Below->GetLastError();
      return nullptr;
    }
    // The institution's own reports that are not its consolidations.
    TDataRows own, values;
    const bool ok = Guard([&] {
      return FDb.TotalOwnHeaders_Get(FOrganizationId, reportId, FPeriod, &own, meta->Below->HasMark());
    });
    if (!ok || !FError.isEmpty()) return nullptr;
    QHash<qint64, qint64> finOf;
    for (int r = 0; r < own.Rows.size(); ++r)
      if (own.Value(r, own.ColumnIndex(QStringLiteral("ISSVOD"))).toInt() == 0)
        finOf.insert(own.Value(r, own.ColumnIndex(QStringLiteral("ID"))).toLongLong(),
                     own.Value(r, own.ColumnIndex(QStringLiteral("ID_FIN"))).toLongLong());
    for (qint64 fin : finOf) meta->OwnFins.insert(fin);
    if (!Guard([&] { return FDb.TotalData_ByHeader(finOf.keys(), &values); }) || !FError.isEmpty()) return nullptr;
    const int head = values.ColumnIndex(QStringLiteral("ID_FORMHEADER")), mcode = values.ColumnIndex(QStringLiteral("METACODE")),
              flt = values.ColumnIndex(QStringLiteral("VALUEFLT"));
    for (int r = 0; r < values.Rows.size(); ++r)
      meta->Own[{finOf.value(values.Value(r, head).toLongLong()), values.Value(r, mcode).toString().trimmed()}] +=
          values.Value(r, flt).toDouble();
    return FMeta.emplace(reportId, std::move(meta)).first->second.get();
  }

  QString TakeReadError() override {
    QString e;
    e.swap(FError);
    return e;
  }

 private:
  // Runs a read; a failure shows in the data module's count of recorded errors,
  // since the default result (0, -1) is also an answer.
  template <typename F>
  auto Guard(F f) -> decltype(f()) {
    const qint64 before = FDb.ErrorsRecorded();
    auto result = f();
    if (FDb.ErrorsRecorded() != before && FError.isEmpty()) FError = FDb.GetLastError();
    return result;
  }

  struct TFieldCodes {
    QSet<QString> Codes;  // upper case
    bool DefinitionsRead = false;
    int Sheets = 0;       // sheets of the template (known once the first is read)
    int SheetsRead = 0;
    QString TemplateError;
  };
  // Adds the fields of the next sheet of the report's template.
  void ReadTemplateSheet(qint64 reportId, TFieldCodes* known) {
    const QString path = TemplatePath(FDb, reportId, FPeriod, FTemplatesDir);
    if (path.isEmpty()) {
      known->TemplateError = QStringLiteral("для периода не указан файл шаблона");
      return;
    }
    TTemplateLoader loader;
    TGrid grid, shadow;
    TFieldList fields;
    TRepHeader header;
    if (!loader.Load(path, known->SheetsRead, grid, shadow, fields, header)) {
      known->TemplateError = loader.GetLastError();
      return;
    }
    for (const TField& f : fields.UserFieldList()) known->Codes.insert(f.Code.trimmed().toUpper());
    for (const TField& f : fields.AutoFieldList()) known->Codes.insert(f.Code.section(QLatin1Char('='), 0, 0).trimmed().toUpper());
    known->Sheets = std::max<int>(1, int(loader.Info().SheetNames.size()));
    ++known->SheetsRead;
  }

  TdmDB& FDb;
  qint64 FOrganizationId;
  QDate FPeriod;
  int FOrgType;
  QString FTemplatesDir;
  QString FOrgCode;
  std::map<qint64, std::unique_ptr<TMeta>> FMeta;
  QHash<qint64, TFieldAttribEnumArray> FSelectCols;
  QHash<qint64, TFieldCodes> FFieldCodes;
  QHash<QString, QPair<qint64, QDateTime>> FHeaders;
  QString FError;
};

// ---------------------------------------------------------------------------

TCheckControl::TCheckControl(TdmDB& db, qint64 reportSetId, const QDate& period, qint64 organizationId)
    : FDb(db), FOrganizationId(organizationId), FReportSetId(reportSetId), FPeriod(period) {
  if (Session) FTemplatesDir = Session->TemplatesDir;
}

TCheckControl::~TCheckControl() = default;

QString TCheckControl::OrgTypesPresent() {
  const QString types = FDb.FormHeaders_OrgTypes(FOrganizationId, FPeriod);
  return types.isEmpty() ? QStringLiteral("2") : types;
}

bool TCheckControl::ReadRows(QList<TCheckRow>* rows) {
  TDataRows data;
  // The working copy is made first; a failure there fails the reading too.
  const qint64 before = FDb.ErrorsRecorded();
  const bool ok = FDb.Checks_GetAllFromReportSetAndPeriod(FReportSetId, FPeriod, &data) && FDb.ErrorsRecorded() == before;
  if (ok) {
    const auto col = [&](const char* f) { return data.ColumnIndex(QLatin1String(f)); };
    const int cNumGroup = col("NUM_GROUP"), cId = col("ID"), cNumKs1 = col("NUM_KS1"), cReportL = col("ID_REPORT_L"),
              cFinL = col("ID_FIN_L"), cExprL = col("EXPR_L"), cTextL = col("TEXT_L"), cCond = col("COND"),
              cWarning = col("WARNING"), cExprR = col("EXPR_R"), cTextR = col("TEXT_R"), cReportR = col("ID_REPORT_R"),
              cFinR = col("ID_FIN_R"), cPeriodTypeR = col("PERIODTYPE_R"), cSetIncl = col("SET_INCL"),
              cDateFrom = col("DATE_FROM"), cDateTo = col("DATE_TO");
    for (int i = 0; i < data.Rows.size(); ++i) {
      const auto value = [&](int c) { return data.Value(i, c); };
      TCheckRow r;
      r.NumGroup = Int64Or(value(cNumGroup), -1);
      r.Id = Int64Or(value(cId), -1);
      r.NumKs1 = int(Int64Or(value(cNumKs1), 0));
      r.ReportL = Int64Or(value(cReportL), -1);
      r.FinL = Int64Or(value(cFinL), 0);
      r.ExprL = value(cExprL).toString();
      r.TextL = value(cTextL).toString();
      r.Cond = value(cCond).toString();
      r.Warning = Int64Or(value(cWarning), 0) == 1;
      r.ExprR = value(cExprR).toString();
      r.TextR = value(cTextR).toString();
      r.ReportR = Int64Or(value(cReportR), -1);
      r.FinR = Int64Or(value(cFinR), 0);
      r.PeriodTypeR = int(Int64Or(value(cPeriodTypeR), 0));
      r.SetIncl = value(cSetIncl).toString().trimmed();
      r.DateFrom = value(cDateFrom).toDate();
      r.DateTo = value(cDateTo).toDate();
      rows->append(r);
    }
  }
  if (!ok) FLastError = QStringLiteral("Не удалось прочитать контрольные соотношения: ") + FDb.GetLastError();
  return ok;
}

QString TCheckControl::SkipReason(const TCheckRow& row, const QString& reportSetCode) {
  if (!row.SetIncl.isEmpty()) {
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    if (!row.SetIncl.split(separators, Qt::SkipEmptyParts).contains(reportSetCode))
      return QStringLiteral("Проверка не относится к набору отчетов «%1»").arg(reportSetCode);
  }
  if (row.DateFrom.isValid() && (FPeriod < row.DateFrom || (row.DateTo.isValid() && FPeriod > row.DateTo)))
    return QStringLiteral("Проверка не действует в периоде %1").arg(FPeriod.toString(QStringLiteral("MM.yyyy")));
  if (row.PeriodTypeR != 0) {
    const bool chosen = row.PeriodTypeR > 0 && row.PeriodTypeR <= 30 && (FPeriodTypes & (1 << (row.PeriodTypeR - 1))) != 0;
    if (!chosen) {
      if (row.PeriodTypeR == 1) return QStringLiteral("Контроль показателей на начало года не выбран");
      if (row.PeriodTypeR == 2) return QStringLiteral("Контроль показателей на конец предыдущего года не выбран");
      return QStringLiteral("Сравнение с периодом вида %1 не выбрано").arg(row.PeriodTypeR);
    }
    if (row.PeriodTypeR == 1 && FPeriod.month() == 1) return QStringLiteral("В январе сравнения с началом года нет");
  }
  // A report meant for one kind of institution: sub-type 1 for state-run ones,
  // above 1 for budget-funded and autonomous ones.
  for (qint64 report : {row.ReportL, row.ReportR}) {
    auto it = FReportSubTypes.find(report);
    if (it == FReportSubTypes.end())
      it = FReportSubTypes.insert(
          report, int(Int64Or(FDb.Catalog_GetFieldById(QStringLiteral("REPORTS"), report, QStringLiteral("CATELSUBTYPE")), 0)));
    const int sub = *it;
    if (sub > 0 && ((FOrgType == 1 && sub > 1) || (FOrgType > 1 && sub == 1)))
      return QStringLiteral("Отчет %1 не относится к выбранному типу учреждения")
          .arg(FDb.Catalog_GetCodeById(QStringLiteral("REPORTS"), report));
  }
  return QString();
}

QString TCheckControl::ReportNotFound(qint64 reportId) {
  return QStringLiteral("отчет %1 не найден").arg(FDb.Catalog_GetCodeById(QStringLiteral("REPORTS"), reportId));
}

void TCheckControl::Evaluate(const TCheckRow& row, TCheckData& data, TCheckRowResult* result) {
  const auto side = [&](TCheckPart* part, qint64 report, qint64 fin, int periodType, const QString& expr) {
    part->CheckId = row.Id;
    part->ReportId = report;
    part->FinId = fin;
    part->PeriodType = periodType;
    part->Expr = expr;
    TCheckEvaluation ev = EvalCheckExpression(expr, report, fin, periodType, data);
    part->Value = ev.Value;
    part->HeadId = ev.HeadId;
    part->Cells = ev.Cells;
    if (ev.HeaderLooked)
      part->Period = ev.Period;
    else if (periodType == 0)
      part->Period = QDateTime(FPeriod, QTime(0, 0));
    return ev;
  };
  // Without the left side's report (whatever its expression reads) the check
  // has nothing to check: skipped, never a success. A right side whose report
  // its expression needs and does not find is a finding of a stored left side.
  QDateTime period;
  const qint64 leftHead = data.Header(row.ReportL, row.FinL, 0, &period);
  const QString readError = data.TakeReadError();
  if (!readError.isEmpty()) {
    result->Reason = QStringLiteral("Левая часть: не удалось найти отчет: ") + readError;
    return;
  }
  // A left side read by $meta finds its report in the subtree too.
  const bool byMeta = row.ExprL.contains(QLatin1String("$meta"), Qt::CaseInsensitive);
  if (leftHead <= 0 && !(byMeta && data.MetaStored(row.ReportL, row.FinL))) {
    const QString metaError = data.TakeReadError();
    if (!metaError.isEmpty()) {
      result->Reason = QStringLiteral("Левая часть: не удалось найти отчет: ") + metaError;
      return;
    }
    result->Skipped = true;
    result->ReportMissing = true;
    result->Reason = ReportNotFound(row.ReportL);
    return;
  }
  const TCheckEvaluation l = side(&result->Left, row.ReportL, row.FinL, 0, row.ExprL);
  const TCheckEvaluation r = side(&result->Right, row.ReportR, row.FinR, row.PeriodTypeR, row.ExprR);
  if (!l.Ok())
    result->Reason = QStringLiteral("Левая часть: ") + l.Error;
  else if (!r.Ok())
    result->Reason = QStringLiteral("Правая часть: ") + r.Error;
  else if (r.HeaderLooked && r.HeadId <= 0)
    result->Reason = ReportNotFound(row.ReportR);
}

namespace {

TCheckField FieldOf(const TCheckRow& row) {
  TCheckField f;
  f.Id = row.Id;
  f.NumGroup = row.NumGroup;
  f.NumKs1 = row.NumKs1;
  f.Id_Report_L = row.ReportL;
  f.Id_Fin_L = row.FinL;
  f.Expr_L = row.ExprL;
  f.Text_L = row.TextL;
  f.Cond = row.Cond;
  f.Id_Report_R = row.ReportR;
  f.Id_Fin_R = row.FinR;
  f.Expr_R = row.ExprR;
  f.Text_R = row.TextR;
  f.PeriodType_R = row.PeriodTypeR;
  f.Warning = row.Warning;
  f.Set_Incl = row.SetIncl;
  f.Date_From = row.DateFrom;
  f.Date_To = row.DateTo;
  return f;
}

void Decide(TCheckField* f) {
  f->ResType = HasErrorsByCondition(f->Res_L, f->Cond, f->Res_R, f->Warning);
  f->State = f->ResType == 0 ? TCheckState::Ok : f->ResType == 2 ? TCheckState::Warning : TCheckState::Error;
}

}  // namespace

TCheckFold FoldCheckResults(const QList<TCheckRow>& rows, const QList<TCheckRowResult>& evaluated) {
  TCheckFold fold;
  QList<TCheckField>& results = fold.Results;
  QList<TCheckStoreRow>& store = fold.Store;
  for (qsizetype i = 0; i < rows.size();) {
    const TCheckRow& row = rows[i];
    if (row.NumGroup == -1) {
      const TCheckRowResult& r = evaluated[i];
      TCheckField f = FieldOf(row);
      if (r.Skipped) {
        f.State = TCheckState::Skipped;
        f.Reason = r.Reason;
        f.ReportMissing = r.ReportMissing;
      } else {
        f.Res_L = r.Left.Value;
        f.Res_R = r.Right.Value;
        f.Period_R = r.Right.Period;
        f.PartsL = {r.Left};
        f.PartsR = {r.Right};
        if (r.Failed()) {
          f.ResType = 1;
          f.State = TCheckState::Error;
          f.Reason = r.Reason;
        } else {
          Decide(&f);
        }
      }
      results.append(f);
      store.append({f.Id, f.Res_L, f.Res_R, f.ResType, f.Period_R});
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < rows.size() && rows[end].NumGroup == row.NumGroup) ++end;
    qsizetype header = i;
    for (qsizetype k = i; k < end; ++k)
      if (rows[k].Id == row.NumGroup) header = k;
    TCheckField f = FieldOf(rows[header]);
    const TCheckRow& last = rows[end - 1];
    f.Cond = last.Cond;
    f.Warning = last.Warning;
    f.PeriodType_R = last.PeriodTypeR;
    QString failure, skipReason, missingReason;
    int used = 0;
    for (qsizetype k = i; k < end; ++k) {
      const TCheckRowResult& r = evaluated[k];
      if (r.Skipped) {
        if (!r.ReportMissing)
          skipReason = r.Reason;
        else if (missingReason.isEmpty())
          missingReason = r.Reason;
        if (k != header) store.append({rows[k].Id, 0, 0, 0, QDateTime()});
        continue;
      }
      ++used;
      f.Res_L += r.Left.Value;
      f.Res_R += r.Right.Value;
      f.Period_R = r.Right.Period;
      f.PartsL.append(r.Left);
      f.PartsR.append(r.Right);
      if (r.Failed() && failure.isEmpty())
        failure = QStringLiteral("Проверка %1 группы %2: %3").arg(rows[k].Id).arg(row.NumGroup).arg(r.Reason);
      if (k != header) store.append({rows[k].Id, r.Left.Value, r.Right.Value, 0, r.Right.Period});
    }
    if (used == 0) {
      f.State = TCheckState::Skipped;
      f.ReportMissing = !missingReason.isEmpty();
      f.Reason = f.ReportMissing ? missingReason : skipReason;
    } else if (!failure.isEmpty()) {
      f.ResType = 1;
      f.State = TCheckState::Error;
      f.Reason = failure;
    } else {
      Decide(&f);
    }
    results.append(f);
    store.append({f.Id, f.Res_L, f.Res_R, f.ResType, f.Period_R});
    i = end;
  }
  return fold;
}

bool TCheckControl::BeginRun(QString* reportSetCode) {
  // The connection's working copy of the checks is made (when missing) before
  // the reads; every read of the run then sees one read-only snapshot.
  if (!FDb.Checks_Copy(FReportSetId, FPeriod) || !FDb.BeginReadOnlyBatch()) {
    FLastError = QStringLiteral("Не удалось прочитать контрольные соотношения: ") + FDb.GetLastError();
    return false;
  }
  const qint64 before = FDb.ErrorsRecorded();
  if (FDb.CheckSets_GetIdByReportSetAndPeriod(FReportSetId, FPeriod) <= 0) {
    FLastError = FDb.ErrorsRecorded() != before
                     ? FDb.GetLastError()
                     : QStringLiteral("Для набора отчетов нет контрольных соотношений за период %1")
                           .arg(FPeriod.toString(QStringLiteral("MM.yyyy")));
    FDb.EndBatch(false);
    return false;
  }
  *reportSetCode = FDb.Catalog_GetCodeById(QStringLiteral("REPORTSETS"), FReportSetId);
  return true;
}

bool TCheckControl::EvaluateRows(const QString& reportSetCode, QList<TCheckRow>* rows,
                                 QList<TCheckRowResult>* evaluated) {
  if (!ReadRows(rows)) {
    FDb.EndBatch(false);
    return false;
  }
  TDbCheckData data(FDb, FOrganizationId, FPeriod, FOrgType, FTemplatesDir);
  evaluated->reserve(rows->size());
  bool stopped = false;
  for (qsizetype i = 0; i < rows->size(); ++i) {
    TUtils::Progress(int(i * 90 / rows->size()), QStringLiteral("Выполняется проверка контрольных соотношений"),
                     kProgressCaption, true, true);
    if (TUtils::ProgressStopped()) {
      stopped = true;
      break;
    }
    TCheckRowResult r;
    r.Reason = SkipReason((*rows)[i], reportSetCode);
    r.Skipped = !r.Reason.isEmpty();
    if (!r.Skipped) Evaluate((*rows)[i], data, &r);
    evaluated->append(r);
  }
  FDb.EndBatch(false);  // nothing to commit
  if (stopped || TUtils::ProgressStopped()) {
    FLastError = QStringLiteral("Проверка прервана пользователем");
    return false;
  }
  return true;
}

bool TCheckControl::StoreRun(const TCheckFold& fold) {
  // Every result and the run's outcome, all or nothing.
  TUtils::Progress(100, QStringLiteral("Запись результатов проверки соотношений"), kProgressCaption, true, true);
  const TCheckCounts counts = CountsOf(fold.Results);
  if (!FDb.BeginBatch()) {
    FLastError = FDb.GetLastError();
    return false;
  }
  bool ok = true;
  const qint64 errorsBefore = FDb.ErrorsRecorded();
  QString error;
  for (const TCheckStoreRow& s : fold.Store) {
    ok = FDb.Checks_SetResById(s.Id, s.ResL, s.ResR, s.ResType, s.PeriodR) != -1;
    if (!ok) {
      error = QStringLiteral("Не удалось записать результат проверки %1").arg(s.Id);
      break;
    }
  }
  if (ok)
    ok = FDb.CheckRuns_Add(FOrganizationId, FPeriod, FReportSetId, FOrgType, QDateTime::currentDateTime(), counts.Checked,
                           counts.Errors, counts.Warnings) > 0;
  if (FDb.ErrorsRecorded() != errorsBefore) error = FDb.GetLastError();
  if (!FDb.EndBatch(ok)) {
    // Nothing refused while storing: the commit failed, with its own message.
    if (ok) error = FDb.GetLastError();
    FLastError = error.isEmpty() ? QStringLiteral("Не удалось записать результаты проверки") : error;
    return false;
  }
  return true;
}

bool TCheckControl::CheckReportSet(const TCheckOptions& options) {
  FLastError.clear();
  FOrgType = options.OrgType;
  FPeriodTypes = options.PeriodTypes();
  FCheckFieldList.clear();
  FReportSubTypes.clear();
  if (FOrgType <= 0) {
    FLastError = QStringLiteral("Не выбран тип учреждения");
    return false;
  }
  QString reportSetCode;
  if (!BeginRun(&reportSetCode)) return false;
  TUtils::Progress(0, QStringLiteral("Начата проверка контрольных соотношений"), kProgressCaption, true, true);
  QList<TCheckRow> rows;
  QList<TCheckRowResult> evaluated;
  TCheckFold fold;
  const bool ok = EvaluateRows(reportSetCode, &rows, &evaluated);
  if (ok) fold = FoldCheckResults(rows, evaluated);
  const bool stored = ok && StoreRun(fold);
  TUtils::Progress(-1, QString(), QString(), true, true);
  if (!stored) return false;
  FCheckFieldList = fold.Results;
  FRan = true;
  return true;
}

TCheckCounts TCheckControl::ResultCounts() const {
  if (!FRan) return TCheckCounts();
  return CountsOf(FCheckFieldList);
}

TCheckCounts TCheckControl::CountViolations() {
  TCheckCounts c;
  TDataRows data;
  if (FDb.Checks_GetErrorsFromReportSetAndPeriod(FReportSetId, FPeriod, &data)) {
    const int col = data.ColumnIndex(QStringLiteral("RESTYPE"));
    for (int i = 0; i < data.Rows.size(); ++i) {
      const int type = data.Value(i, col).toInt();
      if (type == 2)
        ++c.Warnings;
      else if (type != 0)
        ++c.Errors;
    }
  }
  return c;
}

TCheckCounts TCheckControl::SummaryCounts() {
  TCheckCounts counts = CountViolations();
  // What the last run checked at all, which the list of violations cannot tell.
  const TCheckCounts run = ResultCounts();
  counts.Checked = run.Checked;
  counts.SkippedNoReport = run.SkippedNoReport;
  return counts;
}

bool TCheckControl::CheckForVidFo(qint64 numGroup, bool flagL) {
  FLastError.clear();
  struct TMember {
    qint64 Id, ReportId, FinId;
    int PeriodType;
    QString Expr;
    double Res = 0;
  };
  QList<TMember> members;
  if (!FDb.BeginReadOnlyBatch()) {
    FLastError = FDb.GetLastError();
    return false;
  }
  TDataRows groupRows;
  const bool read = FDb.Checks_GetFromChecksForNumGrp(numGroup, flagL, &groupRows);
  if (read) {
    const int cId = groupRows.ColumnIndex(QStringLiteral("ID")), cReport = groupRows.ColumnIndex(QStringLiteral("ID_REPORT")),
              cFin = groupRows.ColumnIndex(QStringLiteral("ID_FIN")), cPeriodType = groupRows.ColumnIndex(QStringLiteral("PERIODTYPE")),
              cExpr = groupRows.ColumnIndex(QStringLiteral("EXPR"));
    for (int i = 0; i < groupRows.Rows.size(); ++i)
      members.append({Int64Or(groupRows.Value(i, cId), -1), Int64Or(groupRows.Value(i, cReport), -1), Int64Or(groupRows.Value(i, cFin), 0),
                      int(Int64Or(groupRows.Value(i, cPeriodType), 0)), groupRows.Value(i, cExpr).toString()});
  }
  if (!read) {
    FLastError = FDb.GetLastError();
    FDb.EndBatch(false);
    return false;
  }
  TDbCheckData data(FDb, FOrganizationId, FPeriod, FOrgType, FTemplatesDir);
  for (TMember& m : members) m.Res = EvalCheckExpression(m.Expr, m.ReportId, m.FinId, m.PeriodType, data).Value;
  FDb.EndBatch(false);
  if (!FDb.BeginBatch()) {
    FLastError = FDb.GetLastError();
    return false;
  }
  bool ok = true;
  for (const TMember& m : members)
    if (!(ok = FDb.Checks_UpdateRes(m.Id, m.Res))) break;
  const QString error = FDb.GetLastError();
  if (!FDb.EndBatch(ok)) {
    FLastError = error;
    return false;
  }
  return true;
}
