// The report management list over many stored headers, against the floor:
// a plain SELECT of the same rows in the same run. Times the whole list (what
// the window loads for its first screen), a filter by institution name and
// one by period, and prints the process's peak memory.
// Run: build/bench/bench_admin [headers]   (default 500,000)
//
// The database is created from the program's scripts in a temporary folder,
// seeded with the sample configuration, then with institutions and one header
// (and one value) per institution and month by plain prepared INSERTs.

#include "app/SampleData.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "db/DBSeeding.h"
#include "db/OrgTypes.h"
#include "update/UpdInst.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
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
  const int headers = argc > 1 ? std::max(1000, atoi(argv[1])) : 500000;
  const int orgs = 1000;
  const int months = (headers + orgs - 1) / orgs;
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
  QList<qint64> orgIds;
  for (int i = 1; i <= orgs; ++i) {
    const QString code = QStringLiteral("46000001%1").arg(i, 4, 10, QLatin1Char('0')) + QStringLiteral("0000");
    const qint64 id = db.Organizations_Add(code, QStringLiteral("Учреждение %1").arg(i), QString(), QString(), 2,
                                           QString(), QString());
    if (id <= 0) Die(db.GetLastError());
    orgIds << id;
  }
  fb::TConnection& conn = TdmDBSeedDoor::Connection(db);
  qint64 metaId = -1, reportId = -1, finId = -1;
  {
    fb::TTransaction tr(conn);
    tr.Start();
    fb::TStatement fin(conn, tr, QStringLiteral("SELECT FIRST 1 ID FROM FIN"));
    const fb::TRowSet f = fin.Run(tr);
    if (f.Rows.isEmpty()) Die(QStringLiteral("no financing type"));
    finId = f.Rows[0].value(0).toLongLong();
    tr.Commit();
  }
  reportId = ids.Report169;
  metaId = db.FormMeta_Syn(reportId, QStringLiteral("BENCH"), QStringLiteral("Показатель"), 1);
  if (metaId <= 0) Die(db.GetLastError());
  const QDate firstMonth(1990, 1, 1);
  qint64 headId = 10000000;
  int made = 0;
  for (int month = 0; month < months && made < headers; ++month) {
    fb::TTransaction tr(conn);
    tr.Start();
    fb::TStatement head(conn, tr,
                        QStringLiteral("INSERT INTO FORMHEADERS (ID, ID_ORGANIZATION, ID_REPORT, PERIOD, ID_FIN, ORGTYPE, "
                                       "DATECREATE) VALUES (:ID, :O, :R, :P, :F, 2, :D)"));
    fb::TStatement value(conn, tr,
                         QStringLiteral("INSERT INTO FORMDATA (ID_FORMHEADER, ID_FORMMETA, VALUEFLT) VALUES (:H, :M, 1)"));
    const QDate period = firstMonth.addMonths(month);
    for (int o = 0; o < orgs && made < headers; ++o, ++made) {
      ++headId;
      head.Run(tr, {{QStringLiteral("ID"), headId},
                    {QStringLiteral("O"), orgIds[o]},
                    {QStringLiteral("R"), reportId},
                    {QStringLiteral("P"), period},
                    {QStringLiteral("F"), finId},
                    {QStringLiteral("D"), QDateTime(period, QTime(10, 0))}});
      value.Run(tr, {{QStringLiteral("H"), headId}, {QStringLiteral("M"), metaId}});
    }
    tr.Commit();
  }
  std::printf("seeded %d headers in %.1f s\n", made, seedTime.elapsed() / 1000.0);

  // The same columns as the list, straight from the engine.
  const QString plainBase =
      QStringLiteral("SELECT H.ID HEADID, H.ID_REPORT REPORTID, H.ID_FIN FINID, F.CATELCODE FINCODE, R.CATELNAME "
                     "REPORTNAME, R.CATELTYPE REPORTTYPE, H.PERIOD PERIOD, H.DATECREATE, H.DATELOAD, H.DATEACCEPT, O.ID "
                     "ORGID, O.ORGCODE ORGCODE, O.ORGNAME, H.ORGTYPE, ") +
      OrgTypeSqlCase("H.ORGTYPE") +
      QStringLiteral(" AS ORGTYPESTR FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION JOIN FIN F ON "
                     "F.ID = H.ID_FIN JOIN REPORTS R ON R.ID = H.ID_REPORT");
  const QDate somePeriod = firstMonth.addMonths(months / 2);
  const struct {
    const char* Name;
    QList<QPair<QString, QString>> Filter;  // column, text as typed
    QString PlainWhere;
    fb::TParams PlainParams;
  } cases[] = {
      {"whole list", {}, QString(), {}},
      {"institution name", {{QStringLiteral("orgname"), QStringLiteral("Учреждение 500")}},
       QStringLiteral(" WHERE O.ORGNAME = :N"), {{QStringLiteral("N"), QStringLiteral("Учреждение 500")}}},
      {"period", {{QStringLiteral("period"), somePeriod.toString(QStringLiteral("MM.yyyy"))}},
       QStringLiteral(" WHERE H.PERIOD = :P"), {{QStringLiteral("P"), somePeriod}}},
  };
  bool within = true;
  for (const auto& c : cases) {
    QList<TdmDB::THeaderCondition> conditions;
    for (const auto& [column, text] : c.Filter) {
      TdmDB::THeaderCondition cond;
      if (!TdmDB::FormHeaders_ParseFilter(column, text, &cond, &error)) Die(error);
      conditions << cond;
    }
    int listed = 0, plain = 0;
    const double listMs = Median(3, [&] {
      TDataRows rows;
      if (!db.FormHeaders_List(conditions, QString(), &rows)) Die(db.GetLastError());
      listed = rows.Rows.size();
    });
    const double plainMs = Median(3, [&] {
      fb::TTransaction tr(conn);
      tr.StartReadOnly();
      fb::TStatement s(conn, tr, plainBase + c.PlainWhere);
      plain = s.Run(tr, c.PlainParams).Rows.size();
      tr.Commit();
    });
    if (listed != plain) Die(QStringLiteral("%1: %2 rows listed, %3 selected").arg(QLatin1String(c.Name)).arg(listed).arg(plain));
    const double ratio = listMs / std::max(plainMs, 0.001);
    within = within && ratio <= 2.0;
    std::printf("%-18s %8d rows  list %9.1f ms  plain SELECT %9.1f ms  ratio %.2f\n", c.Name, listed, listMs, plainMs,
                ratio);
  }
  std::printf("peak memory %ld MB\n", PeakKb() / 1024);
  std::printf("%s\n", within ? "every ratio at most 2" : "a ratio above 2");
  return within ? 0 : 3;
}
