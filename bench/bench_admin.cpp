// The report management window over many stored headers, against the floor:
// a plain SELECT of the same rows, in the list's order, in the same run.
// Times the first screen (the window reads the ids of the whole list and the
// rows of its first part), scrolling to the end (every part read), a filter by
// institution name and one by period (read to their ends), and prints the
// process's peak memory.
// Run: build/bench/bench_admin [headers]   (default 500,000)
//
// The database is created from the program's scripts in a temporary folder,
// seeded with the sample configuration and 1000 institutions, then with one
// header (and one value) per institution and month by INSERT ... SELECT
// statements of 100 months each.

#include "admin/ui/OtchManager.h"
#include "app/SampleData.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "db/DBSeeding.h"
#include "db/DataSet.h"
#include "db/OrgTypes.h"
#include "update/UpdInst.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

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

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (std::strlen(argv[1]) == 0 || std::strspn(argv[1], "0123456789") != std::strlen(argv[1])))) {
    std::fprintf(stderr, "usage: bench_admin [headers]\n");
    return 2;
  }
  const int headers = argc > 1 ? std::max(1000, atoi(argv[1])) : 500000;
  const int orgs = 1000;
  const int months = (headers + orgs - 1) / orgs;
  if (months > 1000) Die(QStringLiteral("at most 1,000,000 headers"));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  TSession session;
  TdmDB db;
  Session = &session;
  dmDB = &db;
  session.UpdateDir = QStringLiteral(RDX_PROGRAM_DIR) + QStringLiteral("/UPDATE/");
  db.SetDatabaseName(dir.filePath(QStringLiteral("bench.fdb")));
  TUpdInst inst(*dmDB);
  if (!inst.CreateNewDB() || !db.ConnectDB()) Die(inst.GetLastError() + db.GetLastError());
  TSampleIds ids;
  QString error;
  if (!SeedSampleData(&ids, &error)) Die(error);

  // Seeding: institutions 4600 0001 NNNN 0000, one header per institution and month.
  QElapsedTimer seedTime;
  seedTime.start();
  for (int i = 1; i <= orgs; ++i) {
    const QString code = QStringLiteral("46000001%1").arg(i, 4, 10, QLatin1Char('0')) + QStringLiteral("0000");
    if (db.Organizations_Add(code, QStringLiteral("Учреждение %1").arg(i), QString(), QString(), 2, QString(),
                             QString()) <= 0)
      Die(db.GetLastError());
  }
  fb::TConnection& conn = TdmDBSeedDoor::Connection(db);
  const auto run = [&](const QString& sql, const fb::TParams& params) {
    fb::TTransaction tr(conn);
    tr.Start();
    fb::TStatement s(conn, tr, sql);
    fb::TRowSet r = s.Run(tr, params);
    tr.Commit();
    return r;
  };
  const fb::TRowSet fin = run(QStringLiteral("SELECT FIRST 1 ID FROM FIN"), {});
  if (fin.Rows.isEmpty()) Die(QStringLiteral("no financing type"));
  const qint64 finId = fin.Rows[0].value(0).toLongLong();
  const qint64 reportId = ids.Report169;
  const qint64 metaId = db.FormMeta_Syn(reportId, QStringLiteral("BENCH"), QStringLiteral("Показатель"), 1);
  if (metaId <= 0) Die(db.GetLastError());
  const QDate firstMonth(1990, 1, 1);
  constexpr int kMonthsPerStatement = 100;
  for (int from = 0; from < months; from += kMonthsPerStatement) {
    const int count = std::min({kMonthsPerStatement, months - from});
    const int rows = std::min(count * orgs, headers - from * orgs);
    run(QStringLiteral(
            "INSERT INTO FORMHEADERS (ID, ID_ORGANIZATION, ID_REPORT, PERIOD, ID_FIN, ORGTYPE, DATECREATE) "
            "WITH RECURSIVE M (X) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT X + 1 FROM M WHERE X < :LASTM), "
            "ORGS AS (SELECT ID, ORGCODE FROM ORGANIZATIONS WHERE ORGCODE STARTING WITH '46000001') "
            "SELECT FIRST (:N) CAST(:BASE AS BIGINT) + ROW_NUMBER() OVER (ORDER BY M.X, ORGS.ORGCODE), ORGS.ID, CAST(:R AS BIGINT), "
            "DATEADD(M.X MONTH TO CAST(:P AS DATE)), CAST(:F AS BIGINT), 2, DATEADD(M.X MONTH TO CAST(:D AS TIMESTAMP)) "
            "FROM M CROSS JOIN ORGS ORDER BY M.X, ORGS.ORGCODE"),
        {{QStringLiteral("LASTM"), count - 1},
         {QStringLiteral("N"), rows},
         {QStringLiteral("BASE"), qint64(10000000) + qint64(from) * orgs},
         {QStringLiteral("R"), reportId},
         {QStringLiteral("P"), firstMonth.addMonths(from)},
         {QStringLiteral("F"), finId},
         {QStringLiteral("D"), QDateTime(firstMonth.addMonths(from), QTime(10, 0))}});
  }
  run(QStringLiteral("INSERT INTO FORMDATA (ID_FORMHEADER, ID_FORMMETA, VALUEFLT) SELECT ID, CAST(:M AS BIGINT), 1 FROM FORMHEADERS "
                     "WHERE ID > 10000000"),
      {{QStringLiteral("M"), metaId}});
  const int made =
      run(QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE ID > 10000000"), {}).Rows[0].value(0).toInt();
  if (made != headers) Die(QStringLiteral("seeded %1 headers, not %2").arg(made).arg(headers));
  std::printf("seeded %d headers in %.1f s\n", made, seedTime.elapsed() / 1000.0);
  const long seededKb = PeakKb();

  // The same columns and order as the list, straight from the engine.
  const QString plainColumns =
      QStringLiteral("SELECT H.ID HEADID, H.ID_REPORT REPORTID, H.ID_FIN FINID, F.CATELCODE FINCODE, R.CATELNAME "
                     "REPORTNAME, R.CATELTYPE REPORTTYPE, H.PERIOD PERIOD, H.DATECREATE, H.DATELOAD, H.DATEACCEPT, O.ID "
                     "ORGID, O.ORGCODE ORGCODE, O.ORGNAME, H.ORGTYPE, ") +
      OrgTypeSqlCase("H.ORGTYPE") + QStringLiteral(" AS ORGTYPESTR");
  const QString plainFrom =
      QStringLiteral(" FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION JOIN FIN F ON "
                     "F.ID = H.ID_FIN JOIN REPORTS R ON R.ID = H.ID_REPORT");
  const QString plainOrder = QStringLiteral(" ORDER BY H.PERIOD, O.ORGCODE, R.CATELNAME, F.CATELCODE, H.ID");
  // Prepared once, as the data module keeps its statements: only the runs are timed.
  fb::TTransaction prepareTr(conn);
  prepareTr.StartReadOnly();
  const auto plainCount = [&](fb::TStatement& s, const fb::TParams& params) {
    fb::TTransaction tr(conn);
    tr.StartReadOnly();
    const int n = int(s.Run(tr, params).Rows.size());
    tr.Commit();
    return n;
  };

  TfrmOtchManager window;
  QAbstractItemModel* model = window.dbgHeaders->model();
  const auto readToTheEnd = [&] {
    while (model->canFetchMore(QModelIndex())) model->fetchMore(QModelIndex());
  };
  const QDate somePeriod = firstMonth.addMonths(months / 2);
  const QString someName = QStringLiteral("Учреждение 500");
  const struct {
    const char* Name;
    QString OrgName, Period;  // the filter cells as typed; both empty: the whole list
    bool ToTheEnd;
    QString PlainSql;
    fb::TParams PlainParams;
  } cases[] = {
      {"first screen", QString(), QString(), false,
       plainColumns.left(7) + QStringLiteral("FIRST %1 ").arg(TdmDB::kHeaderListBatch) + plainColumns.mid(7) +
           plainFrom + plainOrder,
       {}},
      {"scroll to the end", QString(), QString(), true, plainColumns + plainFrom + plainOrder, {}},
      {"institution name", someName, QString(), true,
       plainColumns + plainFrom + QStringLiteral(" WHERE O.ORGNAME = :N") + plainOrder,
       {{QStringLiteral("N"), someName}}},
      {"period", QString(), somePeriod.toString(QStringLiteral("MM.yyyy")), true,
       plainColumns + plainFrom + QStringLiteral(" WHERE H.PERIOD = :P") + plainOrder,
       {{QStringLiteral("P"), somePeriod}}},
  };
  bool within = true;
  for (const auto& c : cases) {
    window.edtFilterOrgName->setText(c.OrgName);
    window.edtFilterPeriod->setText(c.Period);
    int listed = 0, plain = 0;
    const double listMs = Median(3, [&] {
      const bool ok = c.OrgName.isEmpty() && c.Period.isEmpty() ? window.RefreshHeadList() : window.ApplyFilter();
      if (!ok) Die(db.GetLastError());
      if (c.ToTheEnd) readToTheEnd();
      listed = window.DataSet()->RecordCount();
    });
    fb::TStatement statement(conn, prepareTr, c.PlainSql);
    const double plainMs = Median(3, [&] { plain = plainCount(statement, c.PlainParams); });
    if (listed != plain)
      Die(QStringLiteral("%1: %2 rows listed, %3 selected").arg(QLatin1String(c.Name)).arg(listed).arg(plain));
    const double ratio = listMs / std::max(plainMs, 0.001);
    within = within && ratio <= 2.0;
    std::printf("%-18s %8d rows  list %9.1f ms  plain SELECT %9.1f ms  ratio %.2f\n", c.Name, listed, listMs, plainMs,
                ratio);
  }
  std::printf("peak memory %ld MB (after seeding %ld MB)\n", PeakKb() / 1024, seededKb / 1024);
  std::printf("%s\n", within ? "every ratio at most 2" : "a ratio above 2");
  return within ? 0 : 3;
}
