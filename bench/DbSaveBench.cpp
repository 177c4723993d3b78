// Saving a single-value report of 20,000 values in one transaction through the
// data module (what the editing engine does: remove the stored values, then one
// FormMetaData_Syn per value), against plain prepared INSERTs of the same rows
// in one transaction: into FORMDATA itself, and into a lean table with the same
// columns (text VARCHAR(1024), primary key only) that the bench creates. Then
// reading: one SELECT of the 2,000 FORMDATAMR records of a header. On a shared
// machine the ratio of the run that takes the two saves in turns is the one to
// quote.
// Run: build/bench/bench_db_save
//
// Everything runs in one embedded database, created from the program's scripts
// in a temporary folder. The summary at the end puts the save rates side by side.

#include "core/Session.h"
#include "db/DBSeeding.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <utility>

namespace {

constexpr int kValues = 20000;
constexpr int kRecords = 2000;

// Values per second of real time, by benchmark, for the summary.
QMap<QString, double>& Rates() {
  static QMap<QString, double> rates;
  return rates;
}

struct TBenchDb {
  QTemporaryDir dir;
  TSession session;
  TdmDB db;
  qint64 org = -1, report = -1, header = -1, reportMR = -1, headerMR = -1;
  TBenchDb() {
    Session = &session;
    dmDB = &db;
    session.UpdateDir = QStringLiteral(RDX_PROGRAM_DIR) + QStringLiteral("/UPDATE/");
    db.SetDatabaseName(dir.filePath(QStringLiteral("bench.fdb")));
    TUpdInst inst(*dmDB);
    if (!inst.CreateNewDB() || !db.ConnectDB()) {
      std::fprintf(stderr, "cannot create the database: %s\n", qUtf8Printable(inst.GetLastError() + db.GetLastError()));
      std::exit(1);
    }
    org = db.Organizations_Add(QStringLiteral("0100000000000000"), QStringLiteral("Учреждение"), QString(),
                                            QString(), 2, QString(), QString());
    report = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503387"), QStringLiteral("Отчет"), QString(), 0, 0);
    header = db.FormHeaders_Syn(org, report, QDate(2024, 1, 1), 4, 2);
    reportMR = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503169"), QStringLiteral("Отчет"), QString(), 1, 0);
    headerMR = db.FormHeaders_Syn(org, reportMR, QDate(2024, 1, 1), 4, 2);
    if (!db.ExecScript(QStringLiteral("CREATE TABLE LEAN (ID BIGINT NOT NULL PRIMARY KEY, ID_FORMHEADER BIGINT, "
                                      "ID_FORMMETA BIGINT, VALUESTR VARCHAR(1024), VALUEINT INTEGER, "
                                      "VALUEFLT DOUBLE PRECISION);"))) {
      std::fprintf(stderr, "cannot create the lean table: %s\n", qUtf8Printable(db.GetLastError()));
      std::exit(1);
    }
  }
};

TBenchDb& Db() {
  static TBenchDb db;
  return db;
}

QString Code(int i) { return QStringLiteral("UF%1_%2").arg(i / 100).arg(i % 100, 3, 10, QLatin1Char('0')); }

// The field definitions the data-module run made, in code order.
QList<qint64> MetaIds(TBenchDb& b) {
  QList<qint64> ids;
  SeedExecute(b.db, false, [&] {
    const fb::TRowSet r = SeedExec(b.db, QStringLiteral("SELECT ID FROM FORMMETA WHERE ID_REPORT = :R ORDER BY ID"),
                                    {{QStringLiteral("R"), b.report}});
    for (const auto& row : r.Rows) ids << row[0].toLongLong();
    return true;
  });
  return ids;
}

// Runs `prepare` (untimed) and `save` (timed) once per iteration and records the rate of the saves.
template <typename P, typename F>
void TimeSaves(benchmark::State& state, const char* name, P&& prepare, F&& save) {
  qint64 ns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    QElapsedTimer t;
    t.start();
    if (!save()) break;
    ns += t.nsecsElapsed();
  }
  state.counters["values/s"] = benchmark::Counter(double(kValues) * state.iterations(), benchmark::Counter::kIsRate);
  if (ns > 0) Rates()[QLatin1String(name)] = double(kValues) * double(state.iterations()) / (double(ns) / 1e9);
}

template <typename F>
void TimeSaves(benchmark::State& state, const char* name, F&& save) {
  TimeSaves(state, name, [] {}, std::forward<F>(save));
}

// One save as the editing engine does it; false (and the benchmark skipped) on a failure.
bool SaveThroughDataModule(benchmark::State& state, TBenchDb& b, qint64 report, qint64 header) {
  if (!b.db.BeginBatch()) {
    state.SkipWithError("batch");
    return false;
  }
  b.db.FormData_RemAll(header);
  for (int i = 0; i < kValues; ++i) b.db.FormMetaData_Syn(report, header, Code(i), Code(i), 2, QString(), 0, i * 1.25);
  if (!b.db.EndBatch(true)) {
    state.SkipWithError(qPrintable(b.db.GetLastError()));
    return false;
  }
  return true;
}

// A report saved again: its field definitions are there (the usual case: they
// are made by the first save of a report by any institution). One untimed save
// first makes them.
void BM_SaveThroughDataModule(benchmark::State& state) {
  TBenchDb& b = Db();
  if (!SaveThroughDataModule(state, b, b.report, b.header)) return;
  TimeSaves(state, "data module", [&] { return SaveThroughDataModule(state, b, b.report, b.header); });
}

// The first save of a report: every field definition is made as well.
void BM_FirstSaveThroughDataModule(benchmark::State& state) {
  TBenchDb& b = Db();
  int n = 0;
  qint64 report = -1, header = -1;
  TimeSaves(
      state, "first save",
      [&] {
        report = b.db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("F%1").arg(++n), QStringLiteral("Отчет"),
                                  QString(), 0, 0);
        header = b.db.FormHeaders_Syn(b.org, report, QDate(2024, 1, 1), 4, 2);
      },
      [&] { return SaveThroughDataModule(state, b, report, header); });
}

// Plain prepared INSERTs of the same rows into `table`, after a DELETE of the
// previous ones, in one transaction.
void PlainSave(TBenchDb& b, const QList<qint64>& metaIds, const QString& table, bool withId, qint64& nextId) {
  fb::TConnection& conn = TdmDBSeedDoor::Connection(b.db);
  fb::TTransaction tr(conn);
  tr.Start();
  fb::TStatement del(conn, tr, QStringLiteral("DELETE FROM %1 WHERE ID_FORMHEADER = :H").arg(table));
  del.Run(tr, {{QStringLiteral("H"), b.header}});
  fb::TStatement ins(conn, tr,
                     withId ? QStringLiteral("INSERT INTO %1 (ID, ID_FORMHEADER, ID_FORMMETA, VALUESTR, VALUEINT, VALUEFLT) "
                                             "VALUES (:ID, :H, :M, :S, :I, :F)").arg(table)
                            : QStringLiteral("INSERT INTO %1 (ID_FORMHEADER, ID_FORMMETA, VALUESTR, VALUEINT, VALUEFLT) "
                                             "VALUES (:H, :M, :S, :I, :F)").arg(table));
  for (int i = 0; i < kValues; ++i)
    ins.Run(tr, {{QStringLiteral("ID"), nextId++},
                 {QStringLiteral("H"), b.header},
                 {QStringLiteral("M"), metaIds[i]},
                 {QStringLiteral("S"), QString()},
                 {QStringLiteral("I"), 0},
                 {QStringLiteral("F"), i * 1.25}});
  tr.Commit();
}

qint64 gLeanId = 1;  // ids of the lean table's rows, never reused

void PlainInserts(benchmark::State& state, const char* name, const QString& table, bool withId) {
  TBenchDb& b = Db();
  const QList<qint64> metaIds = MetaIds(b);
  if (metaIds.size() != kValues) {
    state.SkipWithError("run the data-module benchmark first");
    return;
  }
  TimeSaves(state, name, [&] {
    PlainSave(b, metaIds, table, withId, gLeanId);
    return true;
  });
}

void BM_PlainPreparedInserts(benchmark::State& state) { PlainInserts(state, "FORMDATA", QStringLiteral("FORMDATA"), false); }
void BM_LeanTableInserts(benchmark::State& state) { PlainInserts(state, "lean table", QStringLiteral("LEAN"), true); }

// The two saves taken in turns, so that a change in the load of a shared
// machine hits both alike; the ratio is the median of the rounds' ratios.
void BM_DataModuleAgainstLeanInTurns(benchmark::State& state) {
  TBenchDb& b = Db();
  const QList<qint64> metaIds = MetaIds(b);
  if (metaIds.size() != kValues) {
    state.SkipWithError("run the data-module benchmark first");
    return;
  }
  std::vector<double> ratios;
  double moduleNs = 0, leanNs = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    if (!SaveThroughDataModule(state, b, b.report, b.header)) break;
    const qint64 module = t.nsecsElapsed();
    t.restart();
    PlainSave(b, metaIds, QStringLiteral("LEAN"), true, gLeanId);
    const qint64 lean = t.nsecsElapsed();
    moduleNs += double(module);
    leanNs += double(lean);
    ratios.push_back(double(lean) / double(module));
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const double n = double(ratios.size());
  state.counters["module/s"] = kValues * n / (moduleNs / 1e9);
  state.counters["lean/s"] = kValues * n / (leanNs / 1e9);
  state.counters["ratio"] = ratios[ratios.size() / 2];
  Rates()[QStringLiteral("in turns: data module")] = kValues * n / (moduleNs / 1e9);
  Rates()[QStringLiteral("in turns: lean")] = kValues * n / (leanNs / 1e9);
  Rates()[QStringLiteral("in turns: median ratio")] = ratios[ratios.size() / 2];
}

// 2,000 records of a multi-row report, as a typical form keeps them: catalog
// references, ten amounts, a short text.
void BM_SelectMultiRowRecords(benchmark::State& state) {
  TBenchDb& b = Db();
  static bool seeded = false;
  if (!seeded) {
    const TFieldAttribEnumArray cols = {FLD_KBK, FLD_KOSGU, FLD_ACCD, FLD_DK, FLD_REASON, FLD_SUM1, FLD_SUM2, FLD_SUM3,
                                        FLD_SUM4, FLD_SUM5, FLD_SUM6, FLD_SUM7, FLD_SUM8, FLD_SUM9, FLD_SUM10,
                                        FLD_CODESTR, FLD_NUMGROUP, FLD_NUMSTR};
    b.db.BeginBatch();
    for (int i = 0; i < kRecords; ++i) {
      TFieldMR r;
      r[FLD_NUMGROUP] = 1.0;
      r[FLD_NUMSTR] = double(i + 1);
      r[FLD_CODESTR] = 10.0 * (i % 50);
      r[FLD_DK] = QStringLiteral("Д");
      r[FLD_REASON] = QStringLiteral("Договор поставки № %1").arg(i);
      for (int s = FLD_SUM1; s <= FLD_SUM10; ++s) r[s] = 100.0 + i + s;
      b.db.FormMetaDataMR_Syn(b.reportMR, b.headerMR, QStringLiteral("US_1"), QStringLiteral("US_1"), 0, r, cols);
    }
    if (!b.db.EndBatch(true)) {
      state.SkipWithError(qPrintable(b.db.GetLastError()));
      return;
    }
    seeded = true;
  }
  int rows = 0;
  for (auto _ : state) {
    rows = SeedExecute(b.db, 0, [&] {
      return int(SeedExec(b.db, QStringLiteral("SELECT * FROM FORMDATAMR WHERE ID_FORMHEADER = :H"), {{QStringLiteral("H"), b.headerMR}})
                     .Rows.size());
    });
  }
  if (rows != kRecords) state.SkipWithError("wrong row count");
  state.counters["rows/s"] = benchmark::Counter(double(rows) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SaveThroughDataModule)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_FirstSaveThroughDataModule)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_PlainPreparedInserts)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_LeanTableInserts)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_DataModuleAgainstLeanInTurns)->Unit(benchmark::kMillisecond)->MinTime(10)->UseRealTime();
BENCHMARK(BM_SelectMultiRowRecords)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const QMap<QString, double>& r = Rates();
  const double lean = r.value(QStringLiteral("lean table"));
  if (!r.isEmpty()) std::printf("\nsave rates (values/s, real time) and their ratio to the lean table:\n");
  for (const char* name : {"data module", "first save", "FORMDATA", "lean table"})
    if (r.contains(QLatin1String(name)))
      std::printf("  %-12s %10.0f   %5.2fx\n", name, r.value(QLatin1String(name)), lean > 0 ? r.value(QLatin1String(name)) / lean : 0.0);
  if (r.contains(QStringLiteral("in turns: median ratio")))
    std::printf("taken in turns: data module %.0f, lean table %.0f values/s; median ratio %.2fx\n",
                r.value(QStringLiteral("in turns: data module")), r.value(QStringLiteral("in turns: lean")),
                r.value(QStringLiteral("in turns: median ratio")));
  return 0;
}
