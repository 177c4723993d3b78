// Saving a single-value report of 20,000 values in one transaction through the
// data module (what the editing engine does: remove the stored values, then one
// FormMetaData_Syn per value), against plain prepared INSERTs of the same rows
// in one transaction: into FORMDATA itself, and into a lean table with the same
// columns (text VARCHAR(1024), primary key only) that the bench creates. Then
// reading: one SELECT of the 2,000 FORMDATAMR records of a header.
// Run: build/bench/bench_db_save
//
// Everything runs in one embedded database, created from the program's scripts
// in a temporary folder. The summary at the end puts the save rates side by side.

#include "core/Session.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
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
    db.IBDatabaseMain.DatabaseName = dir.filePath(QStringLiteral("bench.fdb"));
    TUpdInst inst;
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
  b.db.Execute(false, [&] {
    const fb::TRowSet r = b.db.Exec(QStringLiteral("SELECT ID FROM FORMMETA WHERE ID_REPORT = :R ORDER BY ID"),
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

// Plain prepared INSERTs of the same rows, each iteration after a DELETE of the
// previous ones, in one transaction.
void PlainInserts(benchmark::State& state, const char* name, const QString& table, bool withId) {
  TBenchDb& b = Db();
  const QList<qint64> metaIds = MetaIds(b);
  if (metaIds.size() != kValues) {
    state.SkipWithError("run the data-module benchmark first");
    return;
  }
  fb::TConnection& conn = b.db.IBDatabaseMain.Connection;
  qint64 nextId = 1;
  TimeSaves(state, name, [&] {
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
    return true;
  });
}

void BM_PlainPreparedInserts(benchmark::State& state) { PlainInserts(state, "FORMDATA", QStringLiteral("FORMDATA"), false); }
void BM_LeanTableInserts(benchmark::State& state) { PlainInserts(state, "lean table", QStringLiteral("LEAN"), true); }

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
    rows = b.db.Execute(0, [&] {
      return int(b.db.Exec(QStringLiteral("SELECT * FROM FORMDATAMR WHERE ID_FORMHEADER = :H"), {{QStringLiteral("H"), b.headerMR}})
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
  for (auto it = r.begin(); it != r.end(); ++it)
    std::printf("  %-12s %10.0f   %5.2fx\n", qPrintable(it.key()), it.value(), lean > 0 ? it.value() / lean : 0.0);
  return 0;
}
