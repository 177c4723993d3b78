// The outside formats' export (treasury, tax service, portal) against the
// floor: plain code that reads the same rows with one SELECT and writes the
// same number of lines to a file, in the same run.
//
// Multi-row: the budget-funded school's report 0503769D of the demo's current
// quarter gets N records (then 10N) of group 1, added by INSERT ... SELECT; a
// treasury script of the bench's own (the shipped block's layout and sort, the
// header's financing type) is run over it. Printed: both rates, their ratio
// (target: the run at least 0.5 of the plain rate), the 10x ratio of the run's
// time (target: at most 11) and each run's peak memory (VmHWM, reset before
// each run: flat means the 10N run's peak at most 1.5 times the N run's).
// The exit code is 0 when every target is met, 3 when one is missed.
// Single-value: report 0503737 of the same institution with M lines (its
// template made again with M lines of section 1 by the shipped template's
// generator, templates/src, through /usr/bin/python3 with xlwt), through a
// treasury block like the shipped one, the shipped tax and portal scripts and
// their skeletons, whose data lines are replaced by one per template line (the
// shipped data line's pattern with the new line and analytic codes). The plain
// code reads the same sums (the line directory the run left in the
// connection's scratch tables) and writes one line per line of the form, per
// file (the portal: one file per financing type).
//
// Run: build/bench/bench_outside [records] [lines] [runs]   (default 20,000, 3,000 and 3)
// The database is the demo (rdxctl demo create) in a temporary folder.

#include "app/demo/Demo.h"
#include "app/demo/DemoConfig.h"
#include "app/demo/DemoForms.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "db/DBSeeding.h"
#include "db/DataSet.h"
#include "db/FieldRecord.h"
#include "exchange/ScriptExport.h"
#include "report/TemplateDb.h"
#include "util/CodePage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr qint64 kReport737 = 55, kReport769D = 56;

[[noreturn]] void Die(const QString& what) {
  std::fprintf(stderr, "%s\n", qUtf8Printable(what));
  std::exit(1);
}

// The process's peak resident memory since the last reset, in MB.
void ResetPeak() {
  malloc_trim(0);  // what earlier runs freed is not counted as this run's
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}
long PeakMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
  return -1;
}

struct TMeasure {
  double Ms = 0;  // median
  long PeakMb = 0;  // the largest of the runs
  int Lines = 0;
};

TMeasure Measure(int runs, const std::function<int()>& body) {
  std::vector<double> ms;
  TMeasure m;
  for (int i = 0; i < runs; ++i) {
    ResetPeak();
    QElapsedTimer t;
    t.start();
    m.Lines = body();
    ms.push_back(t.nsecsElapsed() / 1e6);
    m.PeakMb = std::max(m.PeakMb, PeakMb());
  }
  std::sort(ms.begin(), ms.end());
  m.Ms = ms[ms.size() / 2];
  return m;
}

void WriteCp1251(const QString& path, const QString& text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) Die(QStringLiteral("cannot write ") + path);
  QString crlf = text;
  crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  f.write(ToCp1251(crlf));
}

void EmptyFolder(const QString& folder) {
  for (const QString& f : QDir(folder).entryList(QDir::Files)) QFile::remove(QDir(folder).filePath(f));
}

}  // namespace

int main(int argc, char** argv) {
  const auto number = [](const char* s) { return std::strlen(s) > 0 && std::strspn(s, "0123456789") == std::strlen(s); };
  if (argc > 4 || (argc > 1 && !number(argv[1])) || (argc > 2 && !number(argv[2])) || (argc > 3 && !number(argv[3]))) {
    std::fprintf(stderr, "usage: bench_outside [records] [lines] [runs]\n");
    return 2;
  }
  const int records = argc > 1 ? std::max(100, atoi(argv[1])) : 20000;
  const int formLines = argc > 2 ? std::clamp(atoi(argv[2]), 10, 8999) : 3000;
  const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  TSession session;
  TdmDB db;
  Session = &session;
  dmDB = &db;
  session.UpdateDir = QStringLiteral(RDX_PROGRAM_DIR) + QStringLiteral("/UPDATE/");
  const QString source = QStringLiteral(RDX_SOURCE_DIR) + QStringLiteral("/templates/");

  QElapsedTimer seedTime;
  seedTime.start();
  TDemoOptions o;
  o.Database = dir.filePath(QStringLiteral("bench.fdb"));
  o.Today = QDate(2026, 12, 13);
  o.Forms = ManagerForms() + InstitutionForms();
  o.TemplatesDir = source;
  o.ExchangeDir = dir.filePath(QStringLiteral("exchange"));
  o.PrgVersion = QStringLiteral("24.3.001");
  TDemoResult demo;
  QString error;
  if (!CreateDemo(o, &demo, &error)) Die(error);
  TDemoInstitution school;
  for (const TDemoInstitution& i : demo.Institutions)
    if (i.Code == QLatin1String("4600000100010000")) school = i;
  if (school.Id <= 0) Die(QStringLiteral("the demo has no school"));

  fb::TConnection& conn = TdmDBSeedDoor::Connection(db);
  const auto run = [&](const QString& sql, const fb::TParams& params) {
    fb::TTransaction tr(conn);
    tr.Start();
    fb::TStatement s(conn, tr, sql);
    fb::TRowSet r = s.Run(tr, params);
    tr.Commit();
    return r;
  };
  // The school's stored 0503769D of the quarter and one of its group-1 records to copy.
  const fb::TRowSet head = run(QStringLiteral("SELECT FIRST 1 H.ID, H.ID_FIN, D.ID_FORMMETA, D.ID_KOSGU, D.ID_ACCD, D.ID_KBKD "
                                              "FROM FORMHEADERS H JOIN FORMDATAMR D ON D.ID_FORMHEADER = H.ID WHERE "
                                              "H.ID_ORGANIZATION = :O AND H.ID_REPORT = :R AND H.PERIOD = :P AND D.NUM_GROUP = 1 "
                                              "ORDER BY H.ID_FIN"),
                               {{QStringLiteral("O"), school.Id},
                                {QStringLiteral("R"), kReport769D},
                                {QStringLiteral("P"), demo.Current}});
  if (head.Rows.isEmpty()) Die(QStringLiteral("the school has no 0503769D record of group 1"));
  const QVariantList& h = head.Rows[0];
  const qint64 headId = h.value(0).toLongLong(), finId = h.value(1).toLongLong();
  qint64 nextId = 500000000;
  int added = 0;
  // `count` more records of group 1: sums that differ by record, the copied
  // record's form field and catalog elements. A recursion of Firebird goes
  // 1,024 deep at most: 1,000 x K rows.
  const auto addRecords = [&](int count) {
    run(QStringLiteral(
            "INSERT INTO FORMDATAMR (ID, ID_FORMHEADER, ID_FORMMETA, NUM_GROUP, NUM_STR, ID_KOSGU, ID_ACCD, ID_KBKD, "
            "SUM1, SUM2, SUM3, SUM4, SUM5, SUM6, SUM7, SUM8, SUM9, SUM10, SUM11, SUM12, SUM13, SUM14) "
            "WITH RECURSIVE A (X) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT X + 1 FROM A WHERE X < 999), "
            "B (Y) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT Y + 1 FROM B WHERE Y < :LASTB), "
            "N (I) AS (SELECT FIRST (:CNT) B.Y * 1000 + A.X FROM B CROSS JOIN A ORDER BY 1) "
            "SELECT CAST(:BASE AS BIGINT) + N.I, CAST(:H AS BIGINT), CAST(:M AS BIGINT), 1, 100000 + :DONE + N.I, "
            "CAST(:K AS BIGINT), CAST(:A AS BIGINT), CAST(:KB AS BIGINT), "
            "N.I + 0.25, N.I + 1.5, MOD(N.I, 977) + 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, N.I * 0.01 + 14 FROM N"),
        {{QStringLiteral("LASTB"), (count - 1) / 1000},
         {QStringLiteral("CNT"), count},
         {QStringLiteral("BASE"), nextId},
         {QStringLiteral("H"), headId},
         {QStringLiteral("M"), h.value(2)},
         {QStringLiteral("DONE"), added},
         {QStringLiteral("K"), h.value(3)},
         {QStringLiteral("A"), h.value(4)},
         {QStringLiteral("KB"), h.value(5)}});
    nextId += count;
    added += count;
  };
  addRecords(records);
  std::printf("demo and %d records in %.1f s\n", records, seedTime.elapsed() / 1000.0);

  // The templates folder: the forms' templates (the single-value rows are read
  // through them), the shipped tax and portal scripts and skeletons, and a
  // treasury script of ours with the shipped layouts.
  QTemporaryDir templates, out;
  for (const QString& name : QDir(source).entryList({QStringLiteral("*.xls"), QStringLiteral("*.XML")}, QDir::Files))
    QFile::copy(source + name, templates.filePath(name));
  for (const QString& name : {QStringLiteral("FNS_EXPORT.TXT"), QStringLiteral("GMU_EXPORT.TXT")})
    QFile::copy(source + name, templates.filePath(name));
  const QString multiRowScript = QStringLiteral(
                                     "#FK_FORM=369D,1\n#REPORTID=56\n#FINID=%1\n#NUM_GROUP=1\n"
                                     "#SORT=FLD_FIN,FLD_ACCD,FLD_KBKD,FLD_KOSGU\n"
                                     "#OUTPUT_DATA=FIN|ACCD|KOSGU|KBKD|SUM03|SUM04|SUM06|SUM08|SUM09|SUM10|SUM11|SUM01|SUM02|"
                                     "SUM07|SUM12|SUM13|SUM14\n#FK_FORM=END,0\n")
                                     .arg(finId);
  const QString singleValueScript = QStringLiteral(
      "#FK_FORM=737,1\n#REPORTID=55\n#FINID=0\n#INPUT_RANGE=1,1,0\n#INPUT_STRS=3,1,4\n#INPUT_SUMS=5,6,7,8,9,10,11\n"
      "#OUTPUT_DATA=CODE_STR|CODE_STR_DOP|SUM01|SUM02|SUM03|SUM04|SUM05|SUM06|SUM07\n#FK_FORM=END,0\n");

  TExchangeContext c;
  c.Period = demo.Current;
  c.ReportSetId = demo.QuarterlySetId;
  c.ReportSetName = kQuarterlySetName;
  c.TemplatesDir = templates.path() + QLatin1Char('/');
  c.Clock = [] { return QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30)); };
  c.NewGuid = TExchangeContext::SeededGuids(1);
  TOrganizationEntity org;
  org.Id = school.Id;
  org.OrgCode = school.Code;
  org.OrgName = school.Name;
  org.OrgType = school.Type;

  // One run of a script: the data lines it wrote.
  const auto exportRun = [&](TScriptKind kind) {
    EmptyFolder(out.path());
    TScriptExport e(db, c, kind);
    TScriptExportResult r;
    if (!e.Run(org, out.path(), &r)) Die(e.GetLastError());
    int lines = 0;
    for (const TScriptFile& f : r.Files) lines += f.Rows;
    return lines;
  };
  // The floor: one prepared SELECT, each row written as one line to a file.
  const auto plainRun = [&](fb::TStatement& s, const fb::TParams& params, const std::function<QString(const QVariantList&)>& line) {
    fb::TTransaction tr(conn);
    tr.StartReadOnly();
    const fb::TRowSet rows = s.Run(tr, params);
    tr.Commit();
    QFile f(out.filePath(QStringLiteral("plain.txt")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) Die(QStringLiteral("cannot write the plain file"));
    for (const QVariantList& r : rows.Rows) f.write(ToCp1251(line(r) + QStringLiteral("\r\n")));
    return int(rows.Rows.size());
  };
  const auto sum = [](const QVariant& v) { return QString::number(v.toDouble(), 'f', 2); };

  fb::TTransaction prepareTr(conn);
  prepareTr.StartReadOnly();
  fb::TStatement multiRowPlain(
      conn, prepareTr,
      QStringLiteral("SELECT F.CATELCODE, A.CATELCODE, K.CATELCODE, KB.CATELCODE, D.SUM3, D.SUM4, D.SUM6, D.SUM8, D.SUM9, "
                     "D.SUM10, D.SUM11, D.SUM1, D.SUM2, D.SUM7, D.SUM12, D.SUM13, D.SUM14 FROM FORMHEADERS H "
                     "JOIN FORMDATAMR D ON D.ID_FORMHEADER = H.ID JOIN FIN F ON F.ID = H.ID_FIN "
                     "LEFT JOIN ACCOUNT A ON A.ID = D.ID_ACCD LEFT JOIN KOSGU K ON K.ID = D.ID_KOSGU "
                     "LEFT JOIN KBK KB ON KB.ID = D.ID_KBKD WHERE H.ID = :H AND D.NUM_GROUP = 1 "
                     "ORDER BY 1, 2, 4, 3"));
  const auto multiRowLine = [&](const QVariantList& r) {
    QString s;
    for (int i = 0; i < 4; ++i) s += r.value(i).toString().trimmed() + QLatin1Char('|');
    for (int i = 4; i < r.size(); ++i) s += sum(r[i]) + QLatin1Char('|');
    return s;
  };

  {
    QFile load(QStringLiteral("/proc/loadavg"));
    std::printf("load average: %s", load.open(QIODevice::ReadOnly) ? load.readAll().constData() : "?\n");
  }
  bool within = true;

  // Multi-row: N records, then 10N.
  WriteCp1251(templates.filePath(QStringLiteral("FK_EXPORT.TXT")), multiRowScript);
  TMeasure runAt[2], plainAt[2];
  for (int step = 0; step < 2; ++step) {
    if (step == 1) addRecords(records * 9);
    runAt[step] = Measure(runs, [&] { return exportRun(TScriptKind::Treasury); });
    plainAt[step] = Measure(runs, [&] { return plainRun(multiRowPlain, {{QStringLiteral("H"), headId}}, multiRowLine); });
    if (runAt[step].Lines != plainAt[step].Lines)
      Die(QStringLiteral("0503769D: %1 lines written, %2 rows selected").arg(runAt[step].Lines).arg(plainAt[step].Lines));
    const double ratio = plainAt[step].Ms / std::max(runAt[step].Ms, 0.001);  // run rate / plain rate
    within = within && ratio >= 0.5;
    std::printf("treasury 0503769D %7d records: run %9.1f ms (%8.0f rows/s, peak %4ld MB)  plain %9.1f ms (%8.0f rows/s, "
                "peak %4ld MB)  rate ratio %.2f\n",
                runAt[step].Lines, runAt[step].Ms, runAt[step].Lines * 1000.0 / std::max(runAt[step].Ms, 0.001),
                runAt[step].PeakMb, plainAt[step].Ms, plainAt[step].Lines * 1000.0 / std::max(plainAt[step].Ms, 0.001),
                plainAt[step].PeakMb, ratio);
  }
  // Where the run's time goes: the data module's read of the same records
  // (the rest is the list with its sort and the lines).
  {
    TFieldAttribEnumArray select;
    if (!ParseAttribList(db.Catalog_GetFieldById(QStringLiteral("REPORTS"), kReport769D, QStringLiteral("SELECTCOLS")).toString(),
                         &select))
      Die(QStringLiteral("the select columns of 0503769D"));
    const TMeasure read = Measure(runs, [&] {
      TDataRows rows;
      if (!db.FormDataMR_GetAll(school.Id, kReport769D, demo.Current, finId, school.Type, select, &rows)) Die(db.GetLastError());
      return int(rows.Rows.size());
    });
    std::printf("treasury 0503769D %7d records: of the run, the data module's read %.1f ms (peak %ld MB)\n", read.Lines,
                read.Ms, read.PeakMb);
  }
  const double growth = runAt[1].Ms / std::max(runAt[0].Ms, 0.001);
  const double plainGrowth = plainAt[1].Ms / std::max(plainAt[0].Ms, 0.001);
  // Flat: ten times the records take at most half as much memory again.
  const bool flat = runAt[1].PeakMb * 2 <= runAt[0].PeakMb * 3;
  within = within && growth <= 11 && flat;
  std::printf("treasury 0503769D 10x records: run time x%.2f (plain x%.2f); run peak %ld MB -> %ld MB (%s)\n", growth,
              plainGrowth, runAt[0].PeakMb, runAt[1].PeakMb, flat ? "flat" : "not flat");

  // Single-value: 0503737 with `formLines` lines through the three formats.
  // The template of those lines, made by the shipped templates' generator.
  QElapsedTimer seedLines;
  seedLines.start();
  {
    const QString made = templates.filePath(QStringLiteral("0503737_bench.xls"));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\nsys.path.insert(0, sys.argv[1])\nimport forms_institution as f\n"
                                 "n = int(sys.argv[3])\n"
                                 "lines = [('', '1. Доходы', '', 'section', 0)] + "
                                 "[(str(1000 + i), 'Строка %d' % (i + 1), str(100 + i % 900), 'in', 1) for i in range(n)]\n"
                                 "f.KIND_737.update({l[0]: 'in' for l in lines if l[0]})\n"
                                 "f.make_0503737(sys.argv[2], lines, f.FIN_SHEETS[:1])\n"),
                  source + QStringLiteral("src"), made, QString::number(formLines)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
      Die(QStringLiteral("the template of %1 lines was not made: ").arg(formLines) + QString::fromUtf8(python.readAllStandardError()));
    for (const QString& name : {QStringLiteral("0503737_001.xls"), QStringLiteral("0503737_002.xls")}) {
      QFile::remove(templates.filePath(name));
      if (!QFile::copy(made, templates.filePath(name))) Die(QStringLiteral("cannot copy the template"));
    }
  }
  // The form's fields of those lines, and a value in every cell of every
  // stored 0503737 of the school in the quarter (the line directory stays in
  // the connection's scratch tables for the INSERT ... SELECT).
  if (!db.TempFormMetaStrs_Clear()) Die(db.GetLastError());
  if (!BuildTemplateLineTable(db, 0, 1, 0, true, {3, 1, 4}, demo.Current, kReport737, c.TemplatesDir, &error)) Die(error);
  run(QStringLiteral("INSERT INTO FORMDATA (ID_FORMHEADER, ID_FORMMETA, VALUEFLT) SELECT H.ID, M.ID, "
                     "M.NUM_STR * 10 + M.NUM_COL + H.ID_FIN * 0.01 FROM TEMPFORMMETA M CROSS JOIN FORMHEADERS H WHERE "
                     "M.ID_REPORT = :R AND H.ID_ORGANIZATION = :O AND H.ID_REPORT = :R AND H.PERIOD = :P AND NOT EXISTS "
                     "(SELECT 1 FROM FORMDATA X WHERE X.ID_FORMHEADER = H.ID AND X.ID_FORMMETA = M.ID)"),
      {{QStringLiteral("O"), school.Id}, {QStringLiteral("R"), kReport737}, {QStringLiteral("P"), demo.Current}});
  // The skeletons: the data lines of every section replaced by one per
  // template line, made from the shipped data line with a line and an
  // analytic code (the tax skeleton has a section per kind of financing).
  const auto skeleton = [&](const QString& name, bool cp1251, const QString& code0, const QString& analytic0) {
    QFile f(source + name);
    if (!f.open(QIODevice::ReadOnly)) Die(QStringLiteral("cannot read ") + name);
    const QByteArray bytes = f.readAll();
    const QString text = cp1251 ? FromCp1251(bytes) : QString::fromUtf8(bytes);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    const QString prefix = QStringLiteral("CODESTR=") + code0 + QLatin1Char('=');
    QString pattern;
    for (const QString& l : lines)
      if (l.startsWith(prefix)) pattern = l;
    if (pattern.isEmpty()) Die(QStringLiteral("no data line %1 in %2").arg(code0, name));
    QStringList result;
    bool placed = false;
    for (const QString& l : lines) {
      if (!l.startsWith(QLatin1String("CODESTR="))) {
        if (l.startsWith(QStringLiteral("Раздел"))) placed = false;
        result << l;
        continue;
      }
      if (placed) continue;
      placed = true;
      for (int i = 0; i < formLines; ++i) {
        const QString code = QString::number(1000 + i), analytic = QString::number(100 + i % 900);
        QString line = pattern.mid(prefix.size());
        for (const QString& q : {QStringLiteral("\"%1\""), QStringLiteral(">%1<")}) {
          line.replace(q.arg(code0), q.arg(code));
          line.replace(q.arg(analytic0), q.arg(analytic));
        }
        result << QStringLiteral("CODESTR=") + code + QLatin1Char('=') + line;
      }
    }
    QFile o(templates.filePath(name));
    if (!o.open(QIODevice::WriteOnly | QIODevice::Truncate)) Die(QStringLiteral("cannot write ") + name);
    const QString joined = result.join(QStringLiteral("\r\n"));
    o.write(cp1251 ? ToCp1251(joined) : joined.toUtf8());
  };
  skeleton(QStringLiteral("FNS_0503737.XML"), true, QStringLiteral("030"), QStringLiteral("120"));
  skeleton(QStringLiteral("GMU_0503737.XML"), false, QStringLiteral("212"), QStringLiteral("112"));
  std::printf("0503737 of %d lines (template, fields, values, skeletons) in %.1f s\n", formLines, seedLines.elapsed() / 1000.0);

  WriteCp1251(templates.filePath(QStringLiteral("FK_EXPORT.TXT")), singleValueScript);
  exportRun(TScriptKind::Treasury);  // leaves the line directory for the floor's SELECT
  fb::TStatement singleValuePlain(
      conn, prepareTr,
      QStringLiteral("SELECT M.NUM_STR, MAX(S.CODE_STR), MAX(S.CODE_STR_DOP), "
                     "SUM(CASE M.NUM_COL WHEN 5 THEN D.VALUEFLT ELSE 0 END), SUM(CASE M.NUM_COL WHEN 6 THEN D.VALUEFLT ELSE 0 END), "
                     "SUM(CASE M.NUM_COL WHEN 7 THEN D.VALUEFLT ELSE 0 END), SUM(CASE M.NUM_COL WHEN 8 THEN D.VALUEFLT ELSE 0 END), "
                     "SUM(CASE M.NUM_COL WHEN 9 THEN D.VALUEFLT ELSE 0 END), SUM(CASE M.NUM_COL WHEN 10 THEN D.VALUEFLT ELSE 0 END), "
                     "SUM(CASE M.NUM_COL WHEN 11 THEN D.VALUEFLT ELSE 0 END) FROM FORMDATA D JOIN TEMPFORMMETA M ON "
                     "D.ID_FORMMETA = M.ID JOIN FORMHEADERS H ON D.ID_FORMHEADER = H.ID LEFT JOIN TEMPFORMSTRS S ON "
                     "S.ID_REPORT = M.ID_REPORT AND S.NUM_STR = M.NUM_STR WHERE H.ID_ORGANIZATION = :O AND "
                     "H.ID_REPORT = :R AND H.PERIOD = :P AND (:F = 0 OR H.ID_FIN = :F) GROUP BY 1 ORDER BY 1"));
  const auto singleLine = [&](const QVariantList& r) {
    QString s = r.value(1).toString().trimmed() + QLatin1Char('|') + r.value(2).toString().trimmed() + QLatin1Char('|');
    for (int i = 3; i < r.size(); ++i) s += sum(r[i]) + QLatin1Char('|');
    return s;
  };
  const struct {
    const char* Name;
    TScriptKind Kind;
    QList<int> Fins;  // one plain file per financing type; 0: all together
  } kinds[] = {{"treasury", TScriptKind::Treasury, {0}},
               {"tax", TScriptKind::Tax, {2, 4, 5, 6, 7}},
               {"portal", TScriptKind::Portal, {2, 4, 5, 6, 7}}};
  // Where a single-value run's time goes: the line directory read from the
  // template (each run builds it again) against the rest.
  const TMeasure directory = Measure(runs, [&] {
    if (!db.TempFormMetaStrs_Clear() ||
        !BuildTemplateLineTable(db, 0, 1, 0, false, {3, 1, 4}, demo.Current, kReport737, c.TemplatesDir, &error))
      Die(error + db.GetLastError());
    return formLines;
  });
  const TMeasure batched = Measure(runs, [&] {
    if (!db.TempFormMetaStrs_Clear() || !db.BeginBatch()) Die(db.GetLastError());
    if (!BuildTemplateLineTable(db, 0, 1, 0, false, {3, 1, 4}, demo.Current, kReport737, c.TemplatesDir, &error))
      Die(error + db.GetLastError());
    if (!db.EndBatch(true)) Die(db.GetLastError());
    return formLines;
  });
  std::printf("0503737 line directory from the template (in every run): %.1f ms, in one transaction %.1f ms\n", directory.Ms, batched.Ms);
  for (const auto& k : kinds) {
    const TMeasure r = Measure(runs, [&] { return exportRun(k.Kind); });
    const TMeasure p = Measure(runs, [&] {
      int n = 0;
      for (int fin : k.Fins)
        n += plainRun(singleValuePlain,
                      {{QStringLiteral("O"), school.Id}, {QStringLiteral("R"), kReport737}, {QStringLiteral("P"), demo.Current},
                       {QStringLiteral("F"), fin}},
                      singleLine);
      return n;
    });
    const double ratio = p.Ms / std::max(r.Ms, 0.001);
    within = within && ratio >= 0.5;
    std::printf("%-8s 0503737: run %6d lines %8.1f ms (peak %4ld MB)  plain %6d lines %8.1f ms (peak %4ld MB)  rate ratio %.2f\n",
                k.Name, r.Lines, r.Ms, r.PeakMb, p.Lines, p.Ms, p.PeakMb, ratio);
  }
  std::printf("%s\n", within ? "every target met" : "a target missed");
  return within ? 0 : 3;
}
