// Opening, recalculating and saving a multi-row report of 2,000 stored rows
// through the editing engine, against the floor: reading the same rows with one
// plain SELECT. Run: build/bench/bench_input [rows]
//
// The database is created from the program's scripts in a temporary folder and
// seeded with the demonstration configuration; the report is the shipped 0503169.

#include "app/SampleData.h"
#include "db/DBSeeding.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldRender.h"
#include "report/InputControl.h"
#include "update/UpdInst.h"
#include "report/FieldCatalogsDb.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Median of `runs` timings of `body`, in milliseconds.
double Median(int runs, const std::function<void()>& body) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    body();
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

[[noreturn]] void Die(const QString& what) {
  std::fprintf(stderr, "%s\n", qUtf8Printable(what));
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
  // A second argument repeats only the opening that many times (for a profiler).
  const int openOnly = argc > 2 ? std::max(1, atoi(argv[2])) : 0;
  QTemporaryDir dir;
  TSession session;
  TdmDB db;
  Session = &session;
  dmDB = &db;
  TDbFieldCatalogs fieldCatalogs(db);  // the field model looks its catalog codes up here
  session.UpdateDir = QStringLiteral(RDX_PROGRAM_DIR) + QStringLiteral("/UPDATE/");
  session.TemplatesDir = QStringLiteral(RDX_SOURCE_DIR) + QStringLiteral("/tests/fixtures/templates/");
  db.SetDatabaseName(dir.filePath(QStringLiteral("bench.fdb")));
  TUpdInst inst(*dmDB);
  if (!inst.CreateNewDB() || !db.ConnectDB()) Die(inst.GetLastError() + db.GetLastError());
  TSampleIds ids;
  QString error;
  if (!SeedSampleData(&ids, &error)) Die(error);
  session.OrganizationId = ids.School;
  session.ReportSetId = ids.ReportSet;
  session.MonthStr = QStringLiteral("12");
  session.YearStr = QStringLiteral("2024");
  const QDate period = session.GetPeriod();

  // The stored report: every account with every KOSGU, then again, up to `rows` records.
  QList<qint64> accounts, kosgu;
  for (const char* c : {"020511000", "020521000", "020541000", "020611000", "020621000", "020623000", "020626000",
                        "020931000", "030211000", "030221000", "030223000", "030226000"})
    accounts << db.Account_GetIdByCodeAndYear(QLatin1String(c), 2024);
  for (const char* c : {"120", "130", "140", "150", "180", "211", "213", "221", "223", "225", "226", "310", "340"})
    kosgu << db.Catalog_GetIdByCode(QStringLiteral("KOSGU"), QLatin1String(c));
  TFieldAttribEnumArray select;
  ParseAttribList(db.Catalog_GetFieldById(QStringLiteral("REPORTS"), ids.Report169, QStringLiteral("SELECTCOLS")).toString(),
                  &select);
  const qint64 header = db.FormHeaders_Syn(ids.School, ids.Report169, period, 1, 2);
  if (header <= 0 || !db.BeginBatch()) Die(db.GetLastError());
  for (int i = 0; i < rows; ++i) {
    TFieldMR r;
    r[FLD_NUMGROUP] = 1.0;
    r[FLD_NUMSTR] = double(i + 1);
    r[FLD_CODESTR] = 0.0;
    r[FLD_ACCD] = accounts[i % accounts.size()];
    r[FLD_KOSGU] = kosgu[(i / accounts.size()) % kosgu.size()];
    for (int s = FLD_SUM1; s <= FLD_SUM10; ++s) r[s] = 100.0 + i + s;
    db.FormMetaDataMR_Syn(ids.Report169, header, QStringLiteral("US_1"), QStringLiteral("US_1"), 0, r, select);
  }
  if (!db.EndBatch(true)) Die(db.GetLastError());

  const int runs = openOnly > 0 ? openOnly : 5;
  int selected = 0;
  const double floorMs = Median(runs, [&] {
    selected = SeedExecute(db, 0, [&] {
      return int(SeedExec(db, QStringLiteral("SELECT * FROM FORMDATAMR WHERE ID_FORMHEADER = :H"), {{QStringLiteral("H"), header}})
                     .Rows.size());
    });
  });
  if (selected != rows) Die(QStringLiteral("the plain SELECT read %1 rows").arg(selected));

  TGrid grid, shadow;
  TInputControl* engine = nullptr;
  const double openMs = Median(runs, [&] {
    delete engine;
    engine = new TInputControl(db, grid, shadow, TWorkContext::FromSession(session));
    const QList<TCatalogEntity>& list = engine->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == ids.Report169) engine->SetReportIndex(i);
    if (!engine->SelectSheet(0, 2)) Die(engine->GetLastError());
  });
  if (openOnly > 0) {
    std::printf("open (template, read, render): %8.1f ms, %d runs\n", openMs, runs);
    delete engine;
    return 0;
  }
  const int shown = engine->Model().Records->GetFieldMRCountByGrp(0, true);
  if (shown < rows) Die(QStringLiteral("the engine shows %1 rows").arg(shown));
  const double recalcMs = Median(runs, [&] {
    engine->RedrawAll();
  });
  const double saveMs = Median(runs, [&] {
    engine->SetReportChanged(true);
    if (!engine->WriteDataToDB()) Die(engine->GetLastError());
  });
  delete engine;

  // The write floor: the same rows removed and inserted again with one plain
  // prepared INSERT each, in one transaction.
  QString columns = QStringLiteral("ID_FORMHEADER, ID_FORMMETA, NUM_GROUP, NUM_STR, ID_ACCD, ID_KOSGU, CODE_STR");
  QString values = QStringLiteral(":H, :M, 1, :N, :A, :K, 0");
  for (int s = 1; s <= 10; ++s) {
    columns += QStringLiteral(", SUM%1").arg(s);
    values += QStringLiteral(", :S%1").arg(s);
  }
  const QString insert = QStringLiteral("INSERT INTO FORMDATAMR (%1) VALUES (%2)").arg(columns, values);
  const qint64 meta = SeedExecute(db, qint64(-1), [&] {
    return SeedExec(db, QStringLiteral("SELECT MIN(ID_FORMMETA) FROM FORMDATAMR WHERE ID_FORMHEADER = :H"), {{QStringLiteral("H"), header}})
        .Rows[0][0]
        .toLongLong();
  });
  const double writeFloorMs = Median(runs, [&] {
    if (!db.BeginBatch()) Die(db.GetLastError());
    SeedExecute(db, 0, [&] {
      SeedExec(db, QStringLiteral("DELETE FROM FORMDATAMR WHERE ID_FORMHEADER = :H"), {{QStringLiteral("H"), header}});
      for (int i = 0; i < rows; ++i) {
        fb::TParams p = {{QStringLiteral("H"), header},
                         {QStringLiteral("M"), meta},
                         {QStringLiteral("N"), i + 1},
                         {QStringLiteral("A"), accounts[i % accounts.size()]},
                         {QStringLiteral("K"), kosgu[(i / accounts.size()) % kosgu.size()]}};
        for (int s = 1; s <= 10; ++s) p.append({QStringLiteral("S%1").arg(s), 100.0 + i + s});
        SeedExec(db, insert, p);
      }
      return 0;
    });
    if (!db.EndBatch(true)) Die(db.GetLastError());
  });

  std::printf("rows: %d (grid rows %d)\n", rows, grid.RowCount());
  std::printf("plain SELECT (floor): %8.1f ms\n", floorMs);
  std::printf("open (template, read, render): %8.1f ms  = %5.1f x floor\n", openMs, openMs / floorMs);
  std::printf("recalculate (totals, redraw, computed cells): %8.1f ms  = %5.1f x floor\n", recalcMs, recalcMs / floorMs);
  std::printf("save (one transaction): %8.1f ms  = %5.1f x floor\n", saveMs, saveMs / floorMs);
  std::printf("plain DELETE + INSERTs of the same rows (write floor): %8.1f ms; save = %4.2f x write floor\n",
              writeFloorMs, saveMs / writeFloorMs);
  return 0;
}
