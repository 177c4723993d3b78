// The consolidation over the synthetic trees of `rdxctl demo scale`: opening one
// consolidated report (template, query and drawing together, a single-value and
// a multi-row one), "save all" of the 40 reports, and one cell breakdown, each
// against one plain SELECT ... GROUP BY over the same rows in the same run.
// Prints wall and CPU seconds (another build may hold a core; with a server
// the CPU column is this process only), the ratios to the plain query, the
// growth from the first database to the second and the change the noise
// database makes against the first.
//
// Run: build/bench/bench_consolidate [--runs R] LABEL:DB:TEMPLATES[:N[:K]] ...
//   DB is a file (the embedded engine) or host/port:/path (a server). A local
//   file that is not there is built first with N institutions, 40 reports and
//   K units of noise (rdxctl demo create + demo scale).
// Example:
//   bench_consolidate n100:/tmp/b/n100.fdb:/tmp/b/tpl:100 n1000:/tmp/b/n1000.fdb:/tmp/b/tpl:1000
//                     noise:/tmp/b/noise.fdb:/tmp/b/tpl:100:2   (one command line)

#include "app/SampleData.h"
#include "db/DBSeeding.h"
#include "consolidation/ScaleData.h"
#include "consolidation/TotalControl.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldCatalogsDb.h"
#include "update/UpdInst.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

[[noreturn]] void Die(const QString& what) {
  std::fprintf(stderr, "%s\n", qUtf8Printable(what));
  std::exit(1);
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct TTime {
  double Wall = 0, Cpu = 0;
};

// The median of `runs` timed runs (after one run that warms the caches).
TTime Measure(int runs, const std::function<void()>& body) {
  body();
  std::vector<TTime> times;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    const double cpu = CpuSeconds();
    t.start();
    body();
    times.push_back({t.nsecsElapsed() / 1e9, CpuSeconds() - cpu});
  }
  std::sort(times.begin(), times.end(), [](const TTime& a, const TTime& b) { return a.Wall < b.Wall; });
  return times[times.size() / 2];
}

struct TSpec {
  QString Label, Db, Templates;
  int N = 100, Noise = 0;
};

struct TFigures {
  TTime OpenSV, OpenSVPlain, OpenMR, OpenMRPlain, SaveAll, SaveAllPlain, Breakdown, BreakdownPlain;
};

// The plain queries reach the values through their headers as the engine's do
// (LEFT JOIN keeps that order): with an inner join the optimizer walks the
// whole value table in field order (PLAN ... D ORDER FK_FORMDATA_META), 50 times
// slower already at 100 institutions.
const char* const kSVPlain =
    "SELECT D.ID_FORMMETA, SUM(D.VALUEFLT) FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
    "LEFT JOIN FORMDATA D ON D.ID_FORMHEADER = H.ID WHERE H.ID_REPORT = :R and H.PERIOD = :P and O.ORGCODE STARTING WITH "
    "'7700' and O.ID <> :M GROUP BY D.ID_FORMMETA";
const char* const kMRPlain =
    "SELECT H.ID_FIN, H.ORGTYPE, D.ID_ACCD, D.ID_KOSGU, SUM(D.SUM1), SUM(D.SUM2), SUM(D.SUM3), SUM(D.SUM4), SUM(D.SUM5), "
    "SUM(D.SUM6) FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION LEFT JOIN FORMDATAMR D ON "
    "D.ID_FORMHEADER = H.ID WHERE H.ID_REPORT = :R and H.PERIOD = :P and O.ORGCODE STARTING WITH '7700' and O.ID <> :M "
    "GROUP BY 1, 2, 3, 4";
const char* const kCellPlain =
    "SELECT O.ORGCODE, SUM(D.VALUEFLT) FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION LEFT JOIN "
    "FORMDATA D ON D.ID_FORMHEADER = H.ID WHERE H.ID_REPORT = :R and H.PERIOD = :P and O.ORGCODE STARTING WITH '7700' and O.ID <> "
    ":M and H.ID_FIN = 4 and H.ORGTYPE = 2 and D.ID_FORMMETA = :F GROUP BY O.ORGCODE";

qint64 PlainRows(TdmDB& db, const char* sql, const fb::TParams& p) {
  const qint64 n = SeedExecute(db, qint64(-1), [&] { return qint64(SeedExec(db, QString::fromLatin1(sql), p).Rows.size()); });
  if (n < 0) Die(db.GetLastError());
  return n;
}

void Build(const TSpec& s) {
  TUpdInst inst(*dmDB);
  dmDB->SetDatabaseName(s.Db);
  if (!inst.CreateNewDB() || !dmDB->ConnectDB()) Die(inst.GetLastError() + dmDB->GetLastError());
  TSampleIds ids;
  QString error;
  if (!SeedSampleData(&ids, &error)) Die(error);
  TScaleOptions o;
  o.Institutions = s.N;
  o.Reports = 40;
  o.Noise = s.Noise;
  o.TemplatesDir = s.Templates;
  TScaleResult r;
  if (!BuildScaleData(o, &r, &error)) Die(error);
  std::printf("%s: built %lld headers, %lld values, %lld records in %.1f s\n", qUtf8Printable(s.Label),
              (long long)r.Headers, (long long)r.Values, (long long)r.Records, r.Seconds);
  dmDB->DisconnectDB();
}

TFigures Run(const TSpec& s, int runs) {
  TdmDB& db = *dmDB;
  db.SetDatabaseName(s.Db);
  if (!db.ConnectDB()) Die(db.GetLastError());
  const QDate period(2024, 12, 1);
  const qint64 ministry = db.Organizations_GetIdByCode(QStringLiteral("7700000000000000"));
  const qint64 set = db.Catalog_GetIdByCode(QStringLiteral("REPORTSETS"), QStringLiteral("SCALE"));
  if (ministry <= 0 || set <= 0) Die(s.Db + QStringLiteral(": no synthetic tree (rdxctl demo scale)"));
  TWorkContext ctx;
  ctx.Period = period;
  ctx.OrganizationId = ministry;
  ctx.ReportSetId = set;
  ctx.TemplatesDir = s.Templates;
  TGrid grid, shadow;
  TTotalControl engine(db, grid, shadow, ctx, ministry, period);
  const QList<TCatalogEntity>& reports = engine.ReportList().List();
  if (reports.size() < 2) Die(QStringLiteral("too few reports"));
  const qint64 sv = reports[0].Id, mr = reports[1].Id;  // SYN001, SYN002
  const auto params = [&](qint64 report) {
    return fb::TParams{{QStringLiteral("R"), report}, {QStringLiteral("P"), period}, {QStringLiteral("M"), ministry}};
  };
  TFigures f;
  qint64 rows = 0;
  const auto open = [&](int index, int sheet) {
    engine.SetReportIndex(index);
    if (!engine.SelectSheet(sheet, 2)) Die(engine.GetLastError());
  };
  f.OpenSV = Measure(runs, [&] { open(0, 1); });
  f.OpenSVPlain = Measure(runs, [&] { rows = PlainRows(db, kSVPlain, params(sv)); });
  std::printf("  %s: SYN001 %lld field sums\n", qUtf8Printable(s.Label), (long long)rows);
  f.OpenMR = Measure(runs, [&] { open(1, 0); });
  f.OpenMRPlain = Measure(runs, [&] { rows = PlainRows(db, kMRPlain, params(mr)); });
  std::printf("  %s: SYN002 %lld record groups\n", qUtf8Printable(s.Label), (long long)rows);

  open(0, 1);
  int row = -1, col = -1;
  engine.Model().Fields.GetCellCoordByCode(QStringLiteral("UF_11"), row, col);
  TDataRows breakdown;
  f.Breakdown = Measure(runs, [&] {
    if (!engine.CellBreakdown(row, col, false, &breakdown)) Die(engine.GetLastError());
  });
  const qint64 meta = SeedExecute(db, qint64(0), [&] {
    return SeedExec(db, QStringLiteral("SELECT ID FROM FORMMETA WHERE ID_REPORT = :R and METACODE = 'UF_11'"),
                   {{QStringLiteral("R"), sv}})
        .Rows[0][0]
        .toLongLong();
  });
  fb::TParams cell = params(sv);
  cell.append({QStringLiteral("F"), meta});
  f.BreakdownPlain = Measure(runs, [&] { rows = PlainRows(db, kCellPlain, cell); });
  std::printf("  %s: breakdown %lld rows, plain %lld rows\n", qUtf8Printable(s.Label), (long long)breakdown.Rows.size(),
              (long long)rows);

  const int saveRuns = std::max(1, runs / 2);
  f.SaveAll = Measure(saveRuns, [&] {
    if (!engine.SaveAll()) Die(engine.GetLastError());
  });
  f.SaveAllPlain = Measure(saveRuns, [&] {
    for (const TCatalogEntity& r : reports) PlainRows(db, r.CatElType == 1 ? kMRPlain : kSVPlain, params(r.Id));
  });

  open(1, 0);  // the plan of the records needs the columns of the multi-row report
  std::printf("  plans (%s):\n    headers: %s\n    values:  %s\n    records: %s\n    plain:   %s\n",
              qUtf8Printable(s.Label), qUtf8Printable(db.QueryPlan(TdmDB::TotalHeaders_Sql()).simplified()),
              qUtf8Printable(db.QueryPlan(TdmDB::TotalData_GroupedSql({})).simplified()),
              qUtf8Printable(db.QueryPlan(TdmDB::TotalDataMR_GroupedSql({}, engine.Model().Cols.SelectCols,
                                                                         engine.Model().Cols.GroupByCols))
                                 .simplified()),
              qUtf8Printable(db.QueryPlan(QString::fromLatin1(kSVPlain)).simplified()));
  db.DisconnectDB();
  return f;
}

void Line(const char* what, const TTime& t, const TTime& plain) {
  std::printf("  %-22s %8.3f s (cpu %6.3f)   plain GROUP BY %8.3f s (cpu %6.3f)   ratio %5.2f\n", what, t.Wall, t.Cpu,
              plain.Wall, plain.Cpu, plain.Wall > 0 ? t.Wall / plain.Wall : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int runs = 3;
  std::vector<TSpec> specs;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--runs")) {
      runs = std::max(1, args.value(++i).toInt());
      continue;
    }
    // The database part may hold "host/port:/path": the label first, then from the right.
    const QStringList parts = args[i].split(QLatin1Char(':'));
    if (parts.size() < 3) Die(QStringLiteral("LABEL:DB:TEMPLATES[:N[:K]] expected, got ") + args[i]);
    TSpec s;
    s.Label = parts[0];
    int tail = int(parts.size()) - 1;
    QStringList numbers;
    while (tail > 2 && !parts[tail].isEmpty() && parts[tail].toInt() >= 0 && parts[tail].toInt() < 100000 &&
           QString::number(parts[tail].toInt()) == parts[tail] && numbers.size() < 2)
      numbers.prepend(parts[tail--]);
    s.Templates = parts[tail];
    s.Db = parts.mid(1, tail - 1).join(QLatin1Char(':'));
    if (!numbers.isEmpty()) s.N = numbers[0].toInt();
    if (numbers.size() > 1) s.Noise = numbers[1].toInt();
    if (!s.Templates.endsWith(QLatin1Char('/'))) s.Templates += QLatin1Char('/');
    specs.push_back(s);
  }
  if (specs.empty()) Die(QStringLiteral("usage: bench_consolidate [--runs R] LABEL:DB:TEMPLATES[:N[:K]] ..."));

  TSession session;
  TdmDB db;
  Session = &session;
  dmDB = &db;
  TDbFieldCatalogs catalogs(db);
  session.UpdateDir = QStringLiteral(RDX_PROGRAM_DIR) + QStringLiteral("/UPDATE/");
  std::vector<TFigures> figures;
  for (const TSpec& s : specs) {
    if (!fb::IsRemoteDatabaseName(s.Db) && !QFileInfo::exists(s.Db)) Build(s);
    std::printf("%s (%s)\n", qUtf8Printable(s.Label), qUtf8Printable(s.Db));
    std::fflush(stdout);
    const TFigures f = Run(s, runs);
    Line("open single-value", f.OpenSV, f.OpenSVPlain);
    Line("open multi-row", f.OpenMR, f.OpenMRPlain);
    Line("save all (40 reports)", f.SaveAll, f.SaveAllPlain);
    Line("cell breakdown", f.Breakdown, f.BreakdownPlain);
    std::fflush(stdout);
    figures.push_back(f);
  }
  const auto compare = [&](const char* title, size_t a, size_t b) {
    if (b >= figures.size()) return;
    const TFigures &x = figures[a], &y = figures[b];
    std::printf("%s (%s against %s):\n", title, qUtf8Printable(specs[b].Label), qUtf8Printable(specs[a].Label));
    std::printf("  open single-value %5.2fx, open multi-row %5.2fx, save all %5.2fx, breakdown %5.2fx; plain GROUP BY %5.2fx\n",
                y.OpenSV.Wall / x.OpenSV.Wall, y.OpenMR.Wall / x.OpenMR.Wall, y.SaveAll.Wall / x.SaveAll.Wall,
                y.Breakdown.Wall / x.Breakdown.Wall, y.OpenSVPlain.Wall / x.OpenSVPlain.Wall);
  };
  compare("growth", 0, 1);
  compare("noise", 0, 2);
  dmDB = nullptr;
  Session = nullptr;
  return 0;
}
