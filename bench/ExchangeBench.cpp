// Export and import of exchange files against plain prepared INSERTs of the
// same values into the same tables, timed in the same run.
//
// Run: build/bench/bench_exchange [files] [values per file] [first]   (default 50 x 10,000)
// ("first": the first import only, for comparing runs of different sizes)
//
// A source database gets `files` institutions whose reports are stored with
// plain prepared INSERTs (the floor: 90% single values into FORMDATA, 10%
// multi-row records into FORMDATAMR, one transaction per institution); they are
// exported into one file each; a second database imports the files (first
// import), imports them again replacing what is stored (with the backup taken
// before each replacement, as the program does by default, and without it).
// The process's memory is sampled after every imported file: it must stay flat
// across files. Compare two runs (e.g. 50 and 500 files) for the growth.

#include "core/Session.h"
#include "db/DBSeeding.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ExportControl.h"
#include "exchange/ImportControl.h"
#include "update/UpdInst.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sys/resource.h>

namespace {

[[noreturn]] void Die(const QString& what) {
  std::fprintf(stderr, "%s\n", qUtf8Printable(what));
  std::exit(1);
}

// Resident and peak resident memory of the process, in kB.
qint64 Memory(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
  return 0;
}

// CPU seconds of the whole process (every thread, the embedded database
// engine's included): unlike the clock, it does not count waiting for a core
// that other programs hold.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

const QDate kPeriod(2024, 12, 1);
constexpr int kCatalogSize = 10;

struct TBench {
  int Files = 50;
  int Values = 10000;
  int Singles() const { return Values - Records(); }
  int Records() const { return Values / 10; }
};

struct TIds {
  qint64 Ministry = -1, Single = -1, Multi = -1, Set = -1, MultiMeta = -1;
  QList<qint64> Orgs, SingleMeta, Kbk, Kosgu, Acc;
};

QString OrgCode(int i) { return QStringLiteral("0100%1").arg(i + 1, 4, 10, QLatin1Char('0')) + QStringLiteral("00000000"); }

void Exec(TdmDB& db, const QString& sql, const fb::TParams& p = {}) {
  if (!SeedExecute(db, false, [&] {
        SeedExec(db, sql, p);
        return true;
      }))
    Die(sql + QStringLiteral(": ") + db.GetLastError());
}

qint64 Element(TdmDB& db, const char* catalog, const QString& code, int year) {
  qint64 id = -1;
  SeedExecute(db, false, [&] {
    id = SeedExec(db, QStringLiteral("INSERT INTO %1 (CATELCODE, CATELNAME, YEARZ) VALUES (:C, :C, :Y) RETURNING ID").arg(QLatin1String(catalog)),
                 {{QStringLiteral("C"), code}, {QStringLiteral("Y"), year < 0 ? QVariant() : QVariant(year)}})
             .Rows[0][0]
             .toLongLong();
    return true;
  });
  if (id <= 0) Die(QStringLiteral("element: ") + db.GetLastError());
  return id;
}

// The configuration both databases share: institutions, catalogs, reports, field definitions.
TIds Configure(TdmDB& db, const TBench& b) {
  TIds ids;
  ids.Ministry = db.Organizations_Add(QStringLiteral("0100000000000000"), QStringLiteral("Министерство"), QString(), QString(), 0,
                                      QString(), QString());
  for (int i = 0; i < b.Files; ++i)
    ids.Orgs << db.Organizations_Add(OrgCode(i), QStringLiteral("Учреждение %1").arg(i + 1), QString(), QString(), 2, QString(), QString());
  for (int i = 0; i < kCatalogSize; ++i) {
    ids.Kbk << Element(db, "KBK", QStringLiteral("7100113000000000%1").arg(i, 4, 10, QLatin1Char('0')), -1);
    ids.Kosgu << Element(db, "KOSGU", QString::number(211 + i), -1);
    ids.Acc << Element(db, "ACCOUNT", QStringLiteral("0205%1000").arg(11 + i), 2019);
  }
  Exec(db, QStringLiteral("INSERT INTO REPORTS (ID, CATELCODE, CATELNAME, CATELTYPE, CATELSUBTYPE) VALUES (10, '0503387', 'Отчет', 0, 0)"));
  Exec(db, QStringLiteral("INSERT INTO REPORTS (ID, CATELCODE, CATELNAME, CATELTYPE, CATELSUBTYPE, SELECTCOLS, GROUPBYCOLS) VALUES "
                          "(11, '0503169', 'Отчет', 1, 0, 'FLD_FIN,FLD_KBK,FLD_KOSGU,FLD_ACCD,FLD_DK,FLD_SUM1,FLD_SUM2,FLD_SUM3,"
                          "FLD_SUM4,FLD_CODESTR,FLD_NUMGROUP,FLD_NUMSTR', 'FLD_FIN,FLD_KBK,FLD_KOSGU,FLD_ACCD,FLD_NUMGROUP')"));
  ids.Single = 10;
  ids.Multi = 11;
  ids.Set = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("$"), QStringLiteral("Набор"));
  for (qint64 r : {ids.Single, ids.Multi}) {
    db.ReportVersions_Add(r, QDate(2010, 1, 1), QDate(2099, 12, 31), QStringLiteral("001"));
    db.Reports_Include(r, ids.Set);
  }
  db.BeginBatch();
  for (int i = 0; i < b.Singles(); ++i)
    ids.SingleMeta << db.FormMeta_Syn(ids.Single, QStringLiteral("UF_%1").arg(i), QStringLiteral("Поле %1").arg(i), i % 10 == 0 ? 0 : 2);
  ids.MultiMeta = db.FormMeta_Syn(ids.Multi, QStringLiteral("US_1"), QStringLiteral("Строки"), 0);
  if (!db.EndBatch(true) || ids.Set <= 0) Die(QStringLiteral("configuration: ") + db.GetLastError());
  return ids;
}

// The floor: the institutions' values with plain prepared INSERTs. Seconds
// (and CPU seconds in *cpu).
double PlainInserts(TdmDB& db, const TBench& b, const TIds& ids, double* cpu) {
  fb::TConnection& conn = TdmDBSeedDoor::Connection(db);
  QElapsedTimer t;
  qint64 ns = 0;
  *cpu = 0;
  for (int o = 0; o < b.Files; ++o) {
    const qint64 h1 = db.FormHeaders_Syn(ids.Orgs[o], ids.Single, kPeriod, 4, 2);
    const qint64 h2 = db.FormHeaders_Syn(ids.Orgs[o], ids.Multi, kPeriod, 4, 2);
    const QDateTime created(QDate(2024, 12, 20), QTime(10, 0).addSecs(o));
    db.FormHeaders_SetDates(h1, created, created, QDateTime());
    db.FormHeaders_SetDates(h2, created, created, QDateTime());
    t.start();
    const double cpuStart = CpuSeconds();
    fb::TTransaction tr(conn);
    tr.Start();
    fb::TStatement single(conn, tr, QStringLiteral("INSERT INTO FORMDATA (ID_FORMHEADER, ID_FORMMETA, VALUESTR, VALUEINT, VALUEFLT) "
                                                   "VALUES (:H, :M, :S, :I, :F)"));
    for (int i = 0; i < b.Singles(); ++i)
      single.Run(tr, {{QStringLiteral("H"), h1},
                      {QStringLiteral("M"), ids.SingleMeta[i]},
                      {QStringLiteral("S"), i % 10 == 0 ? QStringLiteral("Текст значения %1").arg(i) : QString()},
                      {QStringLiteral("I"), 0},
                      {QStringLiteral("F"), i % 10 == 0 ? 0.0 : 1000.25 + i}});
    fb::TStatement multi(conn, tr, QStringLiteral("INSERT INTO FORMDATAMR (ID_FORMHEADER, ID_FORMMETA, NUM_GROUP, NUM_STR, ID_KBK, "
                                                  "ID_KOSGU, ID_ACCD, DEBKRE, SUM1, SUM2, SUM3, SUM4, CODE_STR) VALUES (:H, :M, :G, :N, "
                                                  ":KBK, :KOSGU, :ACC, :DK, :S1, :S2, :S3, :S4, :C)"));
    for (int i = 0; i < b.Records(); ++i)
      multi.Run(tr, {{QStringLiteral("H"), h2},
                     {QStringLiteral("M"), ids.MultiMeta},
                     {QStringLiteral("G"), 1 + i % 2},
                     {QStringLiteral("N"), i + 1},
                     {QStringLiteral("KBK"), ids.Kbk[i % kCatalogSize]},
                     {QStringLiteral("KOSGU"), ids.Kosgu[(i / 3) % kCatalogSize]},
                     {QStringLiteral("ACC"), ids.Acc[(i / 7) % kCatalogSize]},
                     {QStringLiteral("DK"), QStringLiteral("Д")},
                     {QStringLiteral("S1"), 100.5 + i},
                     {QStringLiteral("S2"), -2.25 * i},
                     {QStringLiteral("S3"), 1e6 + i},
                     {QStringLiteral("S4"), 0.01 * i},
                     {QStringLiteral("C"), 10.0 * (i % 40)}});
    tr.Commit();
    ns += t.nsecsElapsed();
    *cpu += CpuSeconds() - cpuStart;
  }
  return double(ns) / 1e9;
}

// Bytes the C heap has handed out and not taken back (what the program's own
// objects, Qt, libxml2 and the database client hold), in kB.
qint64 Heap() { return qint64(mallinfo2().uordblks / 1024); }

struct TPhase {
  double Seconds = 0;
  double Cpu = 0;
  qint64 Values = 0;
  qint64 RssFirstFile = 0, RssLastFile = 0, RssMax = 0;
  qint64 HeapFirstFile = 0, HeapLastFile = 0, HeapMax = 0;
};

// Imports every file through one engine, file by file, sampling the memory after each.
TPhase Import(TdmDB& db, const TExchangeContext& context, const QStringList& files, bool skipImported, TImportStatus expected) {
  TImportControl imp(db, context);
  TImportOptions options;
  options.SkipImported = skipImported;
  TPhase p;
  QElapsedTimer t;
  for (int i = 0; i < files.size(); ++i) {
    t.start();
    const double cpuStart = CpuSeconds();
    const TImportSummary s = imp.ImportFiles({files[i]}, options);
    p.Seconds += double(t.nsecsElapsed()) / 1e9;
    p.Cpu += CpuSeconds() - cpuStart;
    if (s.RunFailed || s.Files.size() != 1 || s.Files[0].Status != expected)
      Die(QStringLiteral("import of %1: %2 %3").arg(files[i], s.Error, s.Files.value(0).Reason));
    p.Values += s.Files[0].Values;
    const qint64 rss = Memory("VmRSS:"), heap = Heap();
    if (i == 0) {
      p.RssFirstFile = rss;
      p.HeapFirstFile = heap;
    }
    p.RssLastFile = rss;
    p.RssMax = std::max(p.RssMax, rss);
    p.HeapLastFile = heap;
    p.HeapMax = std::max(p.HeapMax, heap);
    if (qEnvironmentVariableIsSet("RDX_BENCH_TRACE")) std::printf("  file %d: RSS %.1f MB, heap %.1f MB\n", i + 1, rss / 1024.0, heap / 1024.0);
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  TBench b;
  if (argc > 1) b.Files = std::max(1, atoi(argv[1]));
  if (argc > 2) b.Values = std::max(10, atoi(argv[2]));
  const bool firstOnly = argc > 3 && qstrcmp(argv[3], "first") == 0;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const qint64 rssStart = Memory("VmRSS:");
  QTemporaryDir dir;
  TSession session;
  Session = &session;
  session.UpdateDir = QStringLiteral(RDX_PROGRAM_DIR) + QStringLiteral("/UPDATE/");
  const auto create = [&](TdmDB& db, const QString& name) {
    dmDB = &db;
    db.SetDatabaseName(dir.filePath(name));
    TUpdInst inst(*dmDB);
    if (!inst.CreateNewDB() || !db.ConnectDB()) Die(inst.GetLastError() + db.GetLastError());
  };
  TdmDB source, target;
  create(source, QStringLiteral("source.fdb"));
  const TIds sourceIds = Configure(source, b);
  create(target, QStringLiteral("target.fdb"));
  const TIds targetIds = Configure(target, b);
  std::printf("%d files x %d values (%d single values, %d multi-row records)\n", b.Files, b.Values, b.Singles(), b.Records());

  dmDB = &source;
  double plainCpu = 0;
  const double plain = PlainInserts(source, b, sourceIds, &plainCpu);

  TExchangeContext exportContext;
  exportContext.Period = kPeriod;
  exportContext.ReportSetId = sourceIds.Set;
  exportContext.TempDir = dir.path();
  exportContext.PrgVersion = QStringLiteral("1.0.500");
  const QString media = dir.filePath(QStringLiteral("media"));
  QDir().mkpath(media);
  TExportControl exp(source, exportContext);
  TOrganizationEntityList orgs;
  for (int i = 0; i < b.Files; ++i) {
    TOrganizationEntity e;
    e.Id = sourceIds.Orgs[i];
    e.OrgCode = OrgCode(i);
    e.OrgType = 2;
    orgs.AddItem(e);
  }
  QElapsedTimer t;
  t.start();
  const double exportCpuStart = CpuSeconds();
  if (!exp.ExecuteExport(media, false, orgs, TExportControl::kFormatRdx)) Die(exp.GetLastError());
  const double exportSeconds = double(t.nsecsElapsed()) / 1e9;
  const double exportCpu = CpuSeconds() - exportCpuStart;
  QStringList files;
  qint64 largest = 0;
  for (const TExportedFile& f : exp.Files()) {
    files << f.Path;
    largest = std::max(largest, QFileInfo(f.Path).size());
  }
  source.DisconnectDB();

  dmDB = &target;
  TExchangeContext importContext = exportContext;
  importContext.OrganizationId = targetIds.Ministry;
  importContext.ReportSetId = targetIds.Set;
  importContext.BackupDir = dir.filePath(QStringLiteral("backup"));
  const qint64 rssImport = Memory("VmRSS:"), heapImport = Heap();
  const TPhase first = Import(target, importContext, files, true, TImportStatus::Imported);
  TPhase again, againNoBackup;
  if (!firstOnly) {
    again = Import(target, importContext, files, false, TImportStatus::Replaced);
    importContext.BackupOnImport = false;
    againNoBackup = Import(target, importContext, files, false, TImportStatus::Replaced);
  }
  const qint64 peak = Memory("VmHWM:");
  // The database engine's page cache lives in this process: its size bounds
  // what the engine's side of the memory can grow by.
  double cacheMb = 0;
  SeedExecute(target, false, [&] {
    const auto r = SeedExec(target, QStringLiteral("SELECT MON$PAGE_BUFFERS, MON$PAGE_SIZE FROM MON$DATABASE"), {});
    if (!r.Rows.isEmpty()) cacheMb = r.Rows[0][0].toDouble() * r.Rows[0][1].toDouble() / 1048576.0;
    return true;
  });

  const qint64 values = qint64(b.Files) * b.Values;
  const auto rate = [](qint64 n, double s) { return s > 0 ? double(n) / s : 0.0; };
  std::printf("\n%-44s %9s %11s %7s %9s %11s %7s\n", "", "seconds", "values/s", "ratio", "CPU s", "values/CPUs", "ratio");
  const auto row = [&](const char* name, double seconds, double cpu, qint64 n) {
    std::printf("%-44s %9.2f %11.0f %7.2f %9.2f %11.0f %7.2f\n", name, seconds, rate(n, seconds), rate(n, seconds) / rate(values, plain),
                cpu, rate(n, cpu), rate(n, cpu) / rate(values, plainCpu));
  };
  row("plain prepared INSERTs (the floor)", plain, plainCpu, values);
  row("export", exportSeconds, exportCpu, values);
  row("first import", first.Seconds, first.Cpu, first.Values);
  if (!firstOnly) {
    row("re-import (replacing, backup before each)", again.Seconds, again.Cpu, again.Values);
    row("re-import (replacing, no backup)", againNoBackup.Seconds, againNoBackup.Cpu, againNoBackup.Values);
  }
  const TPhase& last = firstOnly ? first : againNoBackup;
  const qint64 rssMax = std::max({first.RssMax, again.RssMax, againNoBackup.RssMax});
  const qint64 heapMax = std::max({first.HeapMax, again.HeapMax, againNoBackup.HeapMax});
  std::printf("\nlargest file %.1f MB; the database engine's page cache %.1f MB\n", largest / 1048576.0, cacheMb);
  std::printf("memory (RSS, MB): process start %.1f, before the imports %.1f, after the first file %.1f, after the last %.1f, "
              "highest after a file %.1f, peak of the process %.1f\n",
              rssStart / 1024.0, rssImport / 1024.0, first.RssFirstFile / 1024.0, last.RssLastFile / 1024.0, rssMax / 1024.0,
              peak / 1024.0);
  std::printf("growth across the files of the imports: %.1f MB (first to last file); over the start of the imports: %.1f MB "
              "= %.1f x the largest file (the page cache filling included)\n",
              (last.RssLastFile - first.RssFirstFile) / 1024.0, (rssMax - rssImport) / 1024.0,
              double(rssMax - rssImport) * 1024.0 / double(largest));
  std::printf("C heap in use (MB): before the imports %.1f, after the first file %.1f, after the last %.1f, highest after a "
              "file %.1f: %.1f MB over the start of the imports = %.1f x the largest file\n",
              heapImport / 1024.0, first.HeapFirstFile / 1024.0, last.HeapLastFile / 1024.0, heapMax / 1024.0,
              (heapMax - heapImport) / 1024.0, double(heapMax - heapImport) * 1024.0 / double(largest));
  std::printf("total import time %.2f s (CPU %.2f s)\n", first.Seconds + again.Seconds + againNoBackup.Seconds,
              first.Cpu + again.Cpu + againNoBackup.Cpu);
  return 0;
}
