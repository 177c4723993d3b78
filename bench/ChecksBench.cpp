// The check run over a report set of 40 stored reports (20 single-value reports
// of 60 fields, 20 multi-row reports of 200 records) with 500 and with 2,000
// checks whose operands go through every kind (fields, numbers, account, line,
// KOSGU, expense-type and group sums, consolidated values, record counts,
// compound checks). Prints checks/s for both and the ratio of the two times:
// four times the checks, so 4.0 is linear growth.
// Run: build/bench/bench_checks [runs]
//
// The database is created from the program's scripts in a temporary folder and
// seeded with the demonstration configuration for its catalogs and institutions.

#include "app/SampleData.h"
#include "db/DBSeeding.h"
#include "checks/CheckControl.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldEntity.h"
#include "update/UpdInst.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

[[noreturn]] void Die(const QString& what) {
  std::fprintf(stderr, "%s\n", qUtf8Printable(what));
  std::exit(1);
}

double Ms(const std::function<void()>& body) {
  QElapsedTimer t;
  t.start();
  body();
  return t.nsecsElapsed() / 1e6;
}

const char* const kAccounts[] = {"020511000", "020521000", "020611000", "020626000", "030211000", "030226000"};
const char* const kKosgu[] = {"211", "213", "221", "226", "310"};
const char* const kKvr[] = {"111", "119", "244", "851"};

// One check: a left and a right expression and the kind of report they read.
struct TCheckText {
  QString Left, Cond, Right;
  bool MultiRow;
};

// The k-th check: the operand kinds in turn, with codes that vary with k.
TCheckText CheckText(int k) {
  const auto n = [&](int mod, int add = 1) { return QString::number(k % mod + add); };
  switch (k % 10) {
    case 0: return {QStringLiteral("UF_%1+UF_%2").arg(n(60)).arg((k * 7) % 60 + 1), QStringLiteral("="), QStringLiteral("UF_%1*2").arg(n(60)), false};
    case 1: return {QStringLiteral("$sch%1_1").arg(QLatin1String(kAccounts[k % 6]).left(4)), QStringLiteral("<="), QStringLiteral("$sch0_1"), true};
    case 2: return {QStringLiteral("#sch%1").arg(QLatin1String(kAccounts[k % 6]).left(4)), QStringLiteral("="),
                    QStringLiteral("$sch%1_1-$sch%1_2").arg(QLatin1String(kAccounts[k % 6]).left(4)), true};
    case 3: return {QStringLiteral("$str%1_2").arg(n(9, 1) + QStringLiteral("0")), QStringLiteral("="),
                    QStringLiteral("#str%1_2").arg(n(9, 1) + QStringLiteral("0")), true};
    case 4: return {QStringLiteral("$kosgu%1_1A").arg(QLatin1String(kKosgu[k % 5])), QStringLiteral(">="),
                    QStringLiteral("$kosgu%1_12-$kosgu%1_2").arg(QLatin1String(kKosgu[k % 5])), true};
    case 5: return {QStringLiteral("$kvr%1_13").arg(QLatin1String(kKvr[k % 4])), QStringLiteral(">"), QStringLiteral("0"), true};
    case 6: return {QStringLiteral("$grp%1_1234").arg(n(3)), QStringLiteral("<="), QStringLiteral("$sch0_1+$sch0_2+$sch0_3+$sch0_4"), true};
    case 7: return {QStringLiteral("$meta UF_%1").arg(n(60)), QStringLiteral("="), QStringLiteral("UF_%1").arg(n(60)), false};
    case 8: return {QStringLiteral("$count^FLD_SUM1 > %1^").arg(n(10)), QStringLiteral("<="),
                    QStringLiteral("$count^FLD_ACCD.CATELCODE STARTING WITH '02' or FLD_SUM2 > 0^"), true};
    default: return {QStringLiteral("UF_%1/UF_%2!").arg(n(60)).arg(n(59, 2)), QStringLiteral("<"), QStringLiteral("1000"), false};
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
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
  const QDate period(2024, 12, 1);

  // 40 reports in two report sets (one per check set), each with a stored report.
  const QString selectCols = QStringLiteral("FLD_FIN,FLD_ACCD,FLD_KOSGU,FLD_KVR,FLD_SUM1,FLD_SUM2,FLD_SUM3,FLD_SUM4,FLD_SUM5,"
                                            "FLD_SUM6,FLD_SUM7,FLD_SUM8,FLD_SUM9,FLD_SUM10,FLD_SUM11,FLD_SUM12,FLD_SUM13,"
                                            "FLD_CODESTR,FLD_NUMGROUP,FLD_NUMSTR");
  TFieldAttribEnumArray cols;
  if (!ParseAttribList(selectCols, &cols, &error)) Die(error);
  QList<qint64> accounts, kosgu, kvr;
  for (const char* c : kAccounts) accounts << db.Account_GetIdByCodeAndYear(QLatin1String(c), 2024);
  for (const char* c : kKosgu) kosgu << db.Catalog_GetIdByCode(QStringLiteral("KOSGU"), QLatin1String(c));
  for (const char* c : kKvr) kvr << db.Catalog_GetIdByCode(QStringLiteral("KVR"), QLatin1String(c));
  const qint64 set500 = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("B500"), QStringLiteral("500 проверок"));
  const qint64 set2000 = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("B2000"), QStringLiteral("2000 проверок"));
  QList<qint64> single, multi;
  QElapsedTimer seeding;
  seeding.start();
  for (int i = 0; i < 40; ++i) {
    const bool mr = i % 2 == 1;
    const qint64 r = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("B%1").arg(i, 2, 10, QLatin1Char('0')),
                                    QStringLiteral("Отчет %1").arg(i), QString(), mr ? 1 : 0, 0);
    if (r <= 0 || db.ReportVersions_Add(r, QDate(2020, 1, 1), QDate(2099, 12, 31), QStringLiteral("001")) <= 0 ||
        db.Reports_Include(r, set500) != 1 || db.Reports_Include(r, set2000) != 1)
      Die(db.GetLastError());
    (mr ? multi : single) << r;
    if (!db.BeginBatch()) Die(db.GetLastError());
    if (mr) SeedExec(db, QStringLiteral("UPDATE REPORTS SET SELECTCOLS = :S WHERE ID = :ID"), {{QStringLiteral("S"), selectCols}, {QStringLiteral("ID"), r}});
    const qint64 head = db.FormHeaders_Syn(ids.School, r, period, 4, 2);
    if (!mr) {
      for (int f = 1; f <= 60; ++f)
        db.FormMetaData_Syn(r, head, QStringLiteral("UF_%1").arg(f), QStringLiteral("Поле %1").arg(f), 2, QString(), 0,
                            f * 10.0 + i);
    } else {
      for (int k = 0; k < 200; ++k) {
        TFieldMR rec;
        rec[FLD_ACCD] = accounts[k % accounts.size()];
        rec[FLD_KOSGU] = kosgu[k % kosgu.size()];
        rec[FLD_KVR] = kvr[k % kvr.size()];
        for (int s = 0; s < 13; ++s) rec[TFieldAttribEnum(FLD_SUM1 + s)] = double((k * 13 + s) % 17);
        rec[FLD_CODESTR] = double((k % 9 + 1) * 10);
        rec[FLD_NUMGROUP] = double(k % 3 + 1);
        rec[FLD_NUMSTR] = double(k + 1);
        db.FormMetaDataMR_Syn(r, head, QStringLiteral("US_1"), QStringLiteral("US_1"), 2, rec, cols);
      }
    }
    if (!db.EndBatch(true)) Die(QStringLiteral("Не удалось записать отчет: ") + db.GetLastError());
  }

  // The check sets: every tenth group of three checks is one compound check.
  const auto addChecks = [&](qint64 set, int checkSet, int count) {
    if (!db.BeginBatch()) Die(db.GetLastError());
    SeedExec(db, QStringLiteral("INSERT INTO CHECKRELATIONS (ID_CHECKSET, ID_REPORTSET, DATE_FROM, DATE_TO) VALUES (:CS, :SET, "
                           "'2020-01-01', '2099-12-31')"),
            {{QStringLiteral("CS"), checkSet}, {QStringLiteral("SET"), set}});
    for (int k = 0; k < count; ++k) {
      const TCheckText t = CheckText(k);
      const qint64 report = t.MultiRow ? multi[k % multi.size()] : single[k % single.size()];
      const int id = checkSet * 100000 + k + 1;
      const int group = (k / 3) % 10 == 0 ? checkSet * 100000 + (k / 3) * 3 + 1 : 0;
      SeedExec(db, QStringLiteral("INSERT INTO CHECKS (ID, ID_CHECKSET, NUM_GROUP, NUM_KS1, ID_REPORT_L, ID_FIN_L, EXPR_L, TEXT_L, "
                             "COND, ID_REPORT_R, ID_FIN_R, EXPR_R, TEXT_R) VALUES (:ID, :CS, :GRP, :N, :R, 4, :L, 'L', :C, "
                             ":R, 4, :RR, 'R')"),
              {{QStringLiteral("ID"), id},
               {QStringLiteral("CS"), checkSet},
               {QStringLiteral("GRP"), group ? QVariant(group) : QVariant()},
               {QStringLiteral("N"), k + 1},
               {QStringLiteral("R"), report},
               {QStringLiteral("L"), t.Left},
               {QStringLiteral("C"), t.Cond},
               {QStringLiteral("RR"), t.Right}});
    }
    if (!db.EndBatch(true)) Die(QStringLiteral("Не удалось записать проверки: ") + db.GetLastError());
  };
  addChecks(set500, 1, 500);
  addChecks(set2000, 2, 2000);
  std::printf("seeded 40 reports (20 x 60 fields, 20 x 200 records) and 2,500 checks in %.0f ms\n", seeding.nsecsElapsed() / 1e6);

  TCheckOptions options;
  options.OrgType = 2;
  const auto measure = [&](qint64 set, int count) {
    TCheckControl engine(db, set, period, ids.School);
    double first = Ms([&] {
      if (!engine.CheckReportSet(options)) Die(engine.GetLastError());
    });
    if (engine.Results().isEmpty()) Die(QStringLiteral("Проверки не выполнены"));
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
      ms.push_back(Ms([&] {
        if (!engine.CheckReportSet(options)) Die(engine.GetLastError());
      }));
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const TCheckCounts c = engine.ResultCounts();
    std::printf("%5d checks (%lld results, %d errors, %d warnings): first run %.0f ms, median of %d runs %.0f ms, %.0f checks/s\n",
                count, (long long)engine.Results().size(), c.Errors, c.Warnings, first, runs, median, count / (median / 1000.0));
    return median;
  };
  const double t500 = measure(set500, 500);
  const double t2000 = measure(set2000, 2000);
  std::printf("time 2,000 / 500 checks: %.2f (4.00 = linear)\n", t2000 / t500);
  db.DisconnectDB();
  return 0;
}
