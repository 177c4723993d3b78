// rdxctl report ...: a stored report as the data entry window shows it, and
// values typed into it and saved, through the report editing engine (so a value
// is read exactly as a person's typing is, or refused).

#include "Commands.h"
#include "report/FieldPlace.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/InputControl.h"
#include "report/Template.h"
#include "core/ProgramPaths.h"
#include "util/Utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <memory>

namespace {

const TOptionRules kReportOptions = {{QStringLiteral("--org"), QStringLiteral("--report"), QStringLiteral("--period"),
                                     QStringLiteral("--sheet"), QStringLiteral("--orgtype"), QStringLiteral("--templates")},
                                    {},
                                    {},
                                    1,
                                    1};

void PrintJson(const QJsonObject& o) { Out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)); }

// The engine on the report of the institution and period the arguments name;
// null with the reason in *error.
std::unique_ptr<TInputControl> OpenReport(const TOptions& o, TGrid& grid, TGrid& shadow, QString* error) {
  const QString org = o.Value(QStringLiteral("--org")), report = o.Value(QStringLiteral("--report")),
                period = o.Value(QStringLiteral("--period"));
  TWorkContext context;
  context.Period = ParsePeriodArg(period);
  if (!context.Period.isValid()) {
    *error = QStringLiteral("Период пишут как ГГГГ-ММ, например 2024-12");
    return nullptr;
  }
  bool okSheet = true, okType = true;
  const int sheet = o.Value(QStringLiteral("--sheet"), QStringLiteral("0")).toInt(&okSheet);
  const QString typeText = o.Value(QStringLiteral("--orgtype"));
  const int typeGiven = typeText.isEmpty() ? -1 : typeText.toInt(&okType);
  if (!okSheet || sheet < 0 || !okType || (!typeText.isEmpty() && (typeGiven < 0 || typeGiven > 3))) {
    *error = QStringLiteral("Лист (--sheet) — номер от 0, тип учреждения (--orgtype) — 0, 1, 2 или 3");
    return nullptr;
  }
  dmDB->SetDatabaseName(o.Positional.value(0));
  if (!dmDB->ConnectDB()) {
    *error = dmDB->GetLastError();
    return nullptr;
  }
  const qint64 orgId = dmDB->Organizations_GetIdByCode(org);
  if (orgId <= 0) {
    *error = QStringLiteral("Учреждение с кодом «%1» не найдено").arg(org);
    return nullptr;
  }
  context.OrganizationId = orgId;
  context.TemplatesDir = o.Value(QStringLiteral("--templates"), JoinPath(ProgramDir(), QStringLiteral("TEMPLATES/")));
  // The report is looked for in every report set.
  TDataRows sets;
  QList<qint64> setIds;
  if (dmDB->ReportSets_GetAll(&sets))
    for (int r = 0; r < sets.Rows.size(); ++r) setIds << sets.Value(r, sets.ColumnIndex(QStringLiteral("ID"))).toLongLong();
  for (qint64 set : setIds) {
    context.ReportSetId = set;
    auto engine = std::make_unique<TInputControl>(*dmDB, grid, shadow, context);
    const QList<TCatalogEntity>& list = engine->ReportList().List();
    for (int i = 0; i < list.size(); ++i) {
      if (list[i].CatElCode != report) continue;
      engine->SetReportIndex(i);
      const int orgType = typeGiven >= 0 ? typeGiven : engine->OrganizationType();
      if (!engine->SelectSheet(sheet, orgType)) {
        *error = engine->GetLastError();
        return nullptr;
      }
      if (sheet >= engine->SheetNames().size() && !engine->SheetNames().isEmpty()) {
        *error = QStringLiteral("В шаблоне нет листа %1 (листы считаются от 0, их %2)").arg(sheet).arg(engine->SheetNames().size());
        return nullptr;
      }
      return engine;
    }
  }
  *error = QStringLiteral("Отчет «%1» не входит ни в один набор отчетов за период %2").arg(report, period);
  return nullptr;
}

QJsonObject Describe(TInputControl& e) {
  const TReportModel& m = e.Model();
  const TGrid& grid = e.Grid();
  QJsonObject o;
  o[QStringLiteral("report")] = e.ReportList().List()[e.ReportIndex()].CatElCode;
  o[QStringLiteral("name")] = e.ReportList().List()[e.ReportIndex()].CatElName;
  o[QStringLiteral("institution")] = e.Organization();
  o[QStringLiteral("period")] = e.Context().Period.toString(QStringLiteral("MM.yyyy"));
  o[QStringLiteral("sheet")] = e.SheetIndex();
  o[QStringLiteral("fin_code")] = e.FinCode();
  o[QStringLiteral("org_type")] = e.OrgType();
  o[QStringLiteral("accepted")] = e.ReportAccepted();
  o[QStringLiteral("editable")] = e.IsEditable();
  QJsonArray cells;
  const auto cell = [&](const TField& f, bool input) {
    QJsonObject c;
    c[QStringLiteral("code")] = f.Name;
    if (f.Dynamics.Code_Str > 0) {
      c[QStringLiteral("code_str")] = f.Dynamics.Code_Str;  // as stored
      c[QStringLiteral("line_code")] = PrintedLineCode(grid, f.Row, f.Dynamics.Code_Str);  // as printed
    }
    c[QStringLiteral("row")] = f.Row;
    c[QStringLiteral("col")] = f.Col;
    c[QStringLiteral("text")] = grid.Text(f.Row, f.Col);
    c[QStringLiteral("input")] = input;
    cells.append(c);
  };
  for (const TField& f : m.Fields.UserFieldList()) cell(f, true);
  for (const TField& f : m.Fields.AutoFieldList()) cell(f, false);
  o[QStringLiteral("cells")] = cells;
  QJsonArray groups;
  for (int g = 0; g < m.Header.GrpList().size() && m.Records; ++g) {
    const TGrp& grp = m.Header.GrpList()[g];
    QJsonArray rows;
    int n = 0;
    for (int r = grp.R1 - 1; r <= grp.R2 - 1; ++r) {
      const int idx = m.Records->GetIndexByRow(g, r);
      if (idx < 0) continue;
      const int total = int(FieldValueToInt64(m.Records->FieldMRList()[idx][CACHE_NUMTOTAL]));
      QJsonObject row;
      row[QStringLiteral("row")] = r;
      if (total > 0) row[QStringLiteral("total")] = total;
      else row[QStringLiteral("n")] = ++n;
      QJsonObject values;
      for (const TField& f : grp.UserFieldList) values[f.Name] = grid.Text(r, f.Col);
      for (const TField& f : grp.AutoFieldList) values[f.Name] = grid.Text(r, f.Col);
      for (const TTotal& t : grp.Totals)
        if (total > 0)
          for (const TField& f : t.AutoFieldList) values[f.Name] = grid.Text(r, f.Col);
      row[QStringLiteral("cells")] = values;
      rows.append(row);
    }
    QJsonObject go;
    go[QStringLiteral("group")] = g + 1;
    go[QStringLiteral("rows")] = rows;
    groups.append(go);
  }
  o[QStringLiteral("groups")] = groups;
  return o;
}

// --org, --report and --period are required.
bool HasWhere(const TOptions& o) {
  for (const char* name : {"--org", "--report", "--period"})
    if (o.Value(QLatin1String(name)).isEmpty()) {
      UsageError(QStringLiteral("Не указан параметр %1").arg(QLatin1String(name)));
      return false;
    }
  return true;
}

int ReportShow(const QStringList& args) {
  TOptions o;
  if (!ParseOptions(args, kReportOptions, &o) || !HasWhere(o)) return 2;
  TGrid grid, shadow;
  QString error;
  const std::unique_ptr<TInputControl> engine = OpenReport(o, grid, shadow, &error);
  if (!engine) return Fail(error);
  PrintJson(Describe(*engine));
  return 0;
}

// The grid cell of "CODE" (a single-value field) or "G.N:NAME" (field NAME of the
// N-th detail row of group G; the row after the last is added); false when none.
bool FindCell(TInputControl& e, const QString& ref, int* row, int* col, QString* error, QStringList* messages) {
  TReportModel& m = e.Model();
  if (!ref.contains(QLatin1Char(':'))) {
    if (m.Fields.GetUserFieldIndexByCode(ref) < 0) {
      *error = QStringLiteral("В форме нет поля ввода «%1»").arg(ref);
      return false;
    }
    return m.Fields.GetCellCoordByCode(ref, *row, *col);
  }
  bool okG = false, okN = false;
  const int g = ref.section(QLatin1Char(':'), 0, 0).section(QLatin1Char('.'), 0, 0).toInt(&okG) - 1;
  const int n = ref.section(QLatin1Char(':'), 0, 0).section(QLatin1Char('.'), 1, 1).toInt(&okN);
  const QString name = ref.section(QLatin1Char(':'), 1);
  const TGrp* grp = m.Header.Grp(g);
  if (!okG || !okN || n < 1 || !grp || !m.Records) {
    *error = QStringLiteral("«%1»: нет такой строки группы (пишут ГРУППА.СТРОКА:ПОЛЕ, например 1.2:UF_3)").arg(ref);
    return false;
  }
  const auto detailRow = [&](int k) {
    int seen = 0;
    for (int r = grp->R1 - 1; r <= grp->R2 - 1; ++r)
      if (e.RecordAt(r) && ++seen == k) return r;
    return -1;
  };
  int r = detailRow(n);
  if (r < 0 && n == m.Records->GetFieldMRCountByGrp(g, true) + 1) {
    e.SetCursor(detailRow(n - 1), grp->UserFieldList.isEmpty() ? 0 : grp->UserFieldList.first().Col);
    if (!e.StrAdd()) {
      if (!e.GetLastError().isEmpty()) *messages << e.GetLastError();
      *error = QStringLiteral("«%1»: строку нельзя добавить").arg(ref);
      return false;
    }
    r = detailRow(n);
  }
  const TField f = m.Records->GetUserFieldByGrpName(g, name, nullptr);
  if (r < 0 || f.Col < 0) {
    *error = QStringLiteral("«%1»: нет такой строки или поля ввода").arg(ref);
    return false;
  }
  *row = r + (f.Row - (grp->BodyR1 - 1));
  *col = f.Col;
  return true;
}

int ReportSet(const QStringList& args) {
  TOptionRules rules = kReportOptions;
  rules.Flags << QStringLiteral("--drop-hidden");
  rules.MinPositional = 2;
  rules.MaxPositional = -1;
  TOptions o;
  if (!ParseOptions(args, rules, &o) || !HasWhere(o)) return 2;
  const QStringList assignments = o.Positional.mid(1);
  TGrid grid, shadow;
  QString error;
  const std::unique_ptr<TInputControl> engine = OpenReport(o, grid, shadow, &error);
  if (!engine) return Fail(error);
  if (!engine->IsEditable())
    return Fail(engine->ReportAccepted() ? QStringLiteral("Отчет принят, изменения не сохраняются!")
                                         : QStringLiteral("Сводные данные не сохраняются: выберите вид финансового "
                                                          "обеспечения и тип учреждения!"));
  // Stored values the template does not show are dropped only when asked to.
  const bool drop = o.Has(QStringLiteral("--drop-hidden"));
  QStringList messages;
  QJsonArray refused;
  for (const QString& a : assignments) {
    const qsizetype eq = a.indexOf(QLatin1Char('='));
    int row = -1, col = -1;
    QString why;
    if (eq <= 0) why = QStringLiteral("«%1»: пишут ПОЛЕ=ЗНАЧЕНИЕ").arg(a);
    else if (FindCell(*engine, a.left(eq), &row, &col, &why, &messages) && !engine->ApplyCellEdit(row, col, a.mid(eq + 1)))
      why = engine->GetLastError();
    if (why.isEmpty()) continue;
    QJsonObject r;
    r[QStringLiteral("cell")] = eq > 0 ? a.left(eq) : a;
    r[QStringLiteral("error")] = why;
    refused.append(r);
  }
  // All or nothing: a refused value stores nothing.
  bool saved = false;
  if (refused.isEmpty()) {
    TSaveResult result = engine->Save();
    if (result.Status == TSaveResult::HiddenFound) {
      messages << result.HiddenQuestion().replace(QLatin1Char('\r'), QLatin1Char('\n'));
      result = engine->Save(drop ? THiddenValues::Drop : THiddenValues::Keep);
    }
    if (result.Status == TSaveResult::Failed && !result.Reason.isEmpty())
      messages << QString(result.Reason).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    saved = result.Ok();
  }
  QJsonObject out = Describe(*engine);
  out[QStringLiteral("saved")] = saved;
  out[QStringLiteral("refused")] = refused;
  if (!saved && refused.isEmpty()) out[QStringLiteral("error")] = engine->GetLastError();
  if (!messages.isEmpty()) out[QStringLiteral("messages")] = QJsonArray::fromStringList(messages);
  PrintJson(out);
  return saved ? 0 : 1;
}

const QString kWhere = QStringLiteral("DB --org CODE --report CODE --period YYYY-MM [--sheet N] [--orgtype T] [--templates DIR]");
const TCommandRegistration show({"report", "show"}, kWhere,
                                "отчет учреждения за период, как его показывает окно ввода (JSON); листы (--sheet) "
                                "считаются от 0: 0 — первый лист шаблона",
                                ReportShow);
const TCommandRegistration set({"report", "set"}, kWhere + QStringLiteral(" [--drop-hidden] ПОЛЕ=ЗНАЧЕНИЕ ..."),
                               "ввести значения (поле формы UF_3004 или строка группы 1.2:UF_3) и сохранить отчет; "
                               "неверное значение не сохраняет ничего (код 1)",
                               ReportSet);

}  // namespace
