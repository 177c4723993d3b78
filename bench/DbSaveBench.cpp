// Saving a single-value report of 20,000 values in one transaction through the
// data module (what the editing engine does: remove the stored values, then one
// FormMetaData_Syn per value), against plain prepared INSERTs of the same rows
// in one transaction. Run: build/bench/bench_db_save
//
// Both runs write into the same embedded database, created from the program's
// scripts in a temporary folder.

#include "core/Session.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kValues = 20000;

struct TBenchDb {
  QTemporaryDir dir;
  TSession session;
  TdmDB db;
  qint64 report = -1, header = -1;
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
    const qint64 org = db.Organizations_Add(QStringLiteral("0100000000000000"), QStringLiteral("Учреждение"), QString(),
                                            QString(), 2, QString(), QString());
    report = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503387"), QStringLiteral("Отчет"), QString(), 0, 0);
    header = db.FormHeaders_Syn(org, report, QDate(2024, 1, 1), 4, 2);
  }
};

TBenchDb& Db() {
  static TBenchDb db;
  return db;
}

QString Code(int i) { return QStringLiteral("UF%1_%2").arg(i / 100).arg(i % 100, 3, 10, QLatin1Char('0')); }

void BM_SaveThroughDataModule(benchmark::State& state) {
  TBenchDb& b = Db();
  for (auto _ : state) {
    if (!b.db.BeginBatch()) state.SkipWithError("batch");
    b.db.FormData_RemAll(b.header);
    for (int i = 0; i < kValues; ++i)
      b.db.FormMetaData_Syn(b.report, b.header, Code(i), Code(i), 2, QString(), 0, i * 1.25);
    if (!b.db.EndBatch(true)) state.SkipWithError(qPrintable(b.db.GetLastError()));
  }
  state.counters["values/s"] = benchmark::Counter(double(kValues) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_PlainPreparedInserts(benchmark::State& state) {
  TBenchDb& b = Db();
  // The field definitions exist already (the data-module run made them): only the values are written.
  QList<qint64> metaIds;
  b.db.Execute(false, [&] {
    const fb::TRowSet r = b.db.Exec(QStringLiteral("SELECT ID FROM FORMMETA WHERE ID_REPORT = :R ORDER BY ID"),
                                    {{QStringLiteral("R"), b.report}});
    for (const auto& row : r.Rows) metaIds << row[0].toLongLong();
    return true;
  });
  if (metaIds.size() != kValues) {
    state.SkipWithError("run the data-module benchmark first");
    return;
  }
  fb::TConnection& conn = b.db.IBDatabaseMain.Connection;
  for (auto _ : state) {
    fb::TTransaction tr(conn);
    tr.Start();
    conn.ExecuteImmediate(QStringLiteral("DELETE FROM FORMDATA WHERE ID_FORMHEADER = :H"), {{QStringLiteral("H"), b.header}});
    fb::TStatement ins(conn, tr,
                       QStringLiteral("INSERT INTO FORMDATA (ID_FORMHEADER, ID_FORMMETA, VALUESTR, VALUEINT, VALUEFLT) "
                                      "VALUES (:H, :M, :S, :I, :F)"));
    for (int i = 0; i < kValues; ++i)
      ins.Run(tr, {{QStringLiteral("H"), b.header},
                   {QStringLiteral("M"), metaIds[i]},
                   {QStringLiteral("S"), QString()},
                   {QStringLiteral("I"), 0},
                   {QStringLiteral("F"), i * 1.25}});
    tr.Commit();
  }
  state.counters["values/s"] = benchmark::Counter(double(kValues) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SaveThroughDataModule)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_PlainPreparedInserts)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
