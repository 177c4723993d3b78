// Running the export-settings scripts over the demo database. Treasury: blocks,
// sections, the envelope and the footer, the empty-row modes with LAST, bare
// lines, the section start mode, totals and accumulators, disabled blocks, the
// output filter with the 0503769 option, what a stored value may not carry, a
// data-module failure half-way, the written sums against the stored reports
// read by SQL and the shipped script's files. Tax service and portal: the
// shipped scripts and skeletons, their file names, requisites and values read
// back with libxml2.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "app/demo/Demo.h"
#include "app/demo/DemoConfig.h"
#include "app/demo/DemoForms.h"
#include "db/DBManager.h"
#include "exchange/ExportScript.h"
#include "exchange/ScriptExport.h"
#include "report/FieldEntity.h"
#include "util/CodePage.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <map>

namespace {

const QDate kToday(2026, 12, 13);
const QDate kCurrent(2026, 9, 1);  // the demo's current quarter on kToday
const QDate kOwn(2026, 12, 1);     // the month of the test's own report
constexpr qint64 kReport127 = 58, kReport169D = 48, kReport737 = 55, kReport769D = 56;

// The test's own stored report of form 0503169D: rows whose every value the
// expectations below know (group, order key, line code, name, sums by number).
struct TOwnRow {
  int Group;
  const char* Key;  // FLD_STR2: the rows are sorted by it
  double Code;
  const char* Name;  // FLD_STR1
  std::map<int, double> Sums;
};
const TOwnRow kOwnRows[] = {
    {1, "01", 100, "Поставщик ё", {{1, 1234.5}, {2, 0.1 + 0.2 - 0.3}, {3, 100}}},
    {1, "02", 100, "Второй", {{1, 0}}},
    {1, "03", 200, "", {{1, 50.25}, {3, -0.001}}},
    {2, "04", 300, "Группа два", {{1, 10}}},
    {3, "05", 400, "Только двенадцатая", {{12, 77}}},
};

QString Joined(const QStringList& lines) { return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"); }

class ScriptExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new TTempHome;
    tdb = new TTestDb;
    templates = new QTemporaryDir;
    const QString source = qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates/");
    // The templates of the forms beside the script: the row directory of a
    // single-value report is read from them.
    for (const QString& name : QDir(source).entryList({QStringLiteral("*.xls")}, QDir::Files))
      QFile::copy(source + name, templates->filePath(name));
    TDemoOptions o;
    o.Database = TestDbName(TestDbFolder() + QStringLiteral("/script-export-") +
                            QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".fdb"));
    o.Today = kToday;
    o.Forms = ManagerForms() + InstitutionForms();
    o.TemplatesDir = source;
    o.ExchangeDir = home->File(QStringLiteral("exchange"));
    o.PrgVersion = QStringLiteral("24.3.001");
    ok = CreateDemo(o, &demo, &error);
    if (ok) ok = StoreOwnReport(&error);
  }
  static void TearDownTestSuite() {
    delete templates;
    delete tdb;
    delete home;
  }
  void SetUp() override {
    ASSERT_TRUE(ok) << error.toStdString();
    ASSERT_TRUE(out.isValid());
  }

  static TdmDB& db() { return *dmDB; }

  static const TDemoInstitution& Institution(const QString& code) {
    for (const TDemoInstitution& i : demo.Institutions)
      if (i.Code == code) return i;
    static const TDemoInstitution none;
    return none;
  }
  // The state-run kindergarten (forms 0503127, 0503169), the budget-funded
  // school (0503737, 0503769) and the library that carries the own report.
  static const TDemoInstitution& Kindergarten() { return Institution(QStringLiteral("4600000100030000")); }
  static const TDemoInstitution& School() { return Institution(QStringLiteral("4600000100010000")); }
  static const TDemoInstitution& Library() { return Institution(QStringLiteral("4600000200010000")); }

  static bool StoreOwnReport(QString* why) {
    TdmDB& d = db();
    const TDemoInstitution& lib = Library();
    TRekvArray rekv;
    if (!d.OrgRekv_GetRekv(lib.Id, rekv)) return Why(why, d);
    rekv[REKV_GLBK] = QStringLiteral("00112233");
    rekv[REKV_OKATO] = QStringLiteral("45000000");
    rekv[REKV_RUKFIO] = QStringLiteral("Петрова А. А.");
    rekv[REKV_GLBUHFIO] = QStringLiteral("Сидорова Б. Б.");
    rekv[REKV_ISPFIO] = QStringLiteral("Кузнецов В. В.");
    rekv[REKV_ISPDOLG] = QStringLiteral("экономист");
    rekv[REKV_ISPTEL] = QStringLiteral("+7 (495) 000-00-00");
    if (!d.OrgRekv_Syn(lib.Id, rekv)) return Why(why, d);
    TFieldAttribEnumArray select;
    if (!ParseAttribList(d.Catalog_GetFieldById(QStringLiteral("REPORTS"), kReport169D, QStringLiteral("SELECTCOLS")).toString(),
                         &select))
      return Why(why, d);
    if (!d.BeginBatch()) return Why(why, d);
    ownHeader = d.FormHeaders_Syn(lib.Id, kReport169D, kOwn, 1, lib.Type);
    int n = 0;
    for (const TOwnRow& r : kOwnRows) {
      TFieldMR rec;
      rec[FLD_NUMGROUP] = double(r.Group);
      rec[FLD_NUMSTR] = double(++n);
      rec[FLD_CODESTR] = r.Code;
      rec[FLD_STR2] = QString::fromUtf8(r.Key);
      if (*r.Name) rec[FLD_STR1] = QString::fromUtf8(r.Name);
      for (const auto& [number, value] : r.Sums) rec[FLD_SUM1 + number - 1] = value;
      if (ownHeader <= 0 || d.FormMetaDataMR_Syn(kReport169D, ownHeader, QStringLiteral("US_%1").arg(r.Group),
                                                 QStringLiteral("Группа %1").arg(r.Group), 0, rec, select) == -1) {
        d.EndBatch(false);
        return Why(why, d);
      }
    }
    return d.EndBatch(true) || Why(why, d);
  }
  static bool Why(QString* why, TdmDB& d) {
    *why = d.GetLastError();
    return false;
  }

  // Writes FK_EXPORT.TXT (windows-1251, CR LF) into the templates folder.
  static void WriteScript(const QStringList& lines) {
    QFile f(templates->filePath(QStringLiteral("FK_EXPORT.TXT")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ToCp1251(Joined(lines)));
  }

  TExchangeContext Context(const QDate& period) const {
    TExchangeContext c;
    c.Period = period;
    c.ReportSetId = demo.QuarterlySetId;
    c.ReportSetName = kQuarterlySetName;
    c.TemplatesDir = templates->path() + QLatin1Char('/');
    c.Clock = [] { return QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30)); };
    return c;
  }
  static TOrganizationEntity Org(const TDemoInstitution& i) {
    TOrganizationEntity o;
    o.Id = i.Id;
    o.OrgCode = i.Code;
    o.OrgName = i.Name;
    o.OrgType = i.Type;
    return o;
  }

  // Runs the script for the institution; false with *why.
  bool Export(const TDemoInstitution& who, const QDate& period, TScriptExportResult* result, QString* why,
              const std::function<void(TExchangeContext&)>& adjust = {}, TScriptKind kind = TScriptKind::Treasury) {
    TExchangeContext c = Context(period);
    if (adjust) adjust(c);
    TScriptExport e(db(), c, kind);
    const bool done = e.Run(Org(who), out.path(), result);
    if (why) *why = e.GetLastError();
    return done;
  }
  // The script over the own report: true when it ran.
  bool ExportOwn(TScriptExportResult* result = nullptr, QString* why = nullptr,
                 const std::function<void(TExchangeContext&)>& adjust = {}) {
    TScriptExportResult r;
    return Export(Library(), kOwn, result ? result : &r, why, adjust);
  }

  QStringList Files() const { return QDir(out.path()).entryList(QDir::Files, QDir::Name); }
  QByteArray Bytes(const QString& name) const { return ReadBytes(out.filePath(name)); }
  QString Text(const QString& name) const { return FromCp1251(Bytes(name)); }
  void Clear() {
    for (const QString& f : Files()) QFile::remove(out.filePath(f));
  }

  // The envelope of the library's files of the own month.
  static QStringList Header(const QString& form) {
    return {QStringLiteral("#%"),        QStringLiteral("КОДФ=") + form, QStringLiteral("ПРД=4"),
            QStringLiteral("РДТ=01.01.2027"), QStringLiteral("ВИД=3"),       QStringLiteral("ИСТ=00112233"),
            QStringLiteral("#")};
  }
  static QStringList Section(const QString& number, const QStringList& rows) {
    return QStringList{QStringLiteral("#@"), QStringLiteral("ТБ=") + number, QStringLiteral("#$")} + rows +
           QStringList{QStringLiteral("#")};
  }
  static QStringList Footer() {
    return {QStringLiteral("#&"),
            QStringLiteral("Руководитель=Петрова А. А."),
            QStringLiteral("Гл.бух.=Сидорова Б. Б."),
            QStringLiteral("Исполнитель=Кузнецов В. В."),
            QStringLiteral("Должность=экономист"),
            QStringLiteral("Тел.=+7 (495) 000-00-00"),
            QStringLiteral("#"),
            QStringLiteral("#~"),
            QStringLiteral("ППО=\"RDX Vestra\" Версия:1.0"),
            QStringLiteral("#"),
            QStringLiteral("##")};
  }

  // Replaces a stored value of the own report for one test; put back after it.
  void SetOwnName(const QString& key, const QVariant& name) {
    const bool done = TestExecute(db(), false, [&] {
      TestExec(db(), QStringLiteral("UPDATE FORMDATAMR SET STR1 = :N WHERE ID_FORMHEADER = :H AND STR2 = :K"),
               {{QStringLiteral("N"), name}, {QStringLiteral("H"), ownHeader}, {QStringLiteral("K"), key}});
      return true;
    });
    ASSERT_TRUE(done) << db().GetLastError().toStdString();
  }

  QTemporaryDir out;

  static inline TTempHome* home = nullptr;
  static inline TTestDb* tdb = nullptr;
  static inline QTemporaryDir* templates = nullptr;
  static inline TDemoResult demo;
  static inline bool ok = false;
  static inline QString error;
  static inline qint64 ownHeader = -1;
};

// The blocks of one form in two sections: one file, each section opened by
// "#@", "ТБ=", "#$" and closed by "#", a header again where the section
// changes, one footer; amounts at two decimals, zero "0" or "" with "#".
TEST_F(ScriptExportTest, TwoSectionsOfOneFormMakeOneFileWithOneFooter) {
  WriteScript({QStringLiteral("// two sections"), QStringLiteral("#FK_FORM=TWO,1"), QStringLiteral("#REPORTID=48"),
               QStringLiteral("#NUM_GROUP=1"), QStringLiteral("#SORT=FLD_STR2"),
               QStringLiteral("#OUTPUT_DATA=CODE_STR|SUM01|SUM02#|SUM03"), QStringLiteral("#FK_FORM=TWO,2"),
               QStringLiteral("#REPORTID=48"), QStringLiteral("#NUM_GROUP=2"), QStringLiteral("#OUTPUT_DATA=CODE_STR|NAME|SUM01"),
               QStringLiteral("#FK_FORM=")});
  TScriptExportResult r;
  QString why;
  ASSERT_TRUE(ExportOwn(&r, &why)) << why.toStdString();
  ASSERT_EQ(Files(), QStringList{QStringLiteral("TWOQ01.TXT")});
  const QStringList expected = Header(QStringLiteral("TWO")) +
                               Section(QStringLiteral("1"), {QStringLiteral("100|1234.50||100.00|"), QStringLiteral("200|50.25||0|")}) +
                               QStringList{QStringLiteral("#%"), QStringLiteral("#")} +
                               Section(QStringLiteral("2"), {QStringLiteral("300||10.00|")}) + Footer();
  EXPECT_EQ(Text(QStringLiteral("TWOQ01.TXT")), Joined(expected));
  ASSERT_EQ(r.Files.size(), 1);
  EXPECT_EQ(r.Files[0].Name, QStringLiteral("TWOQ01.TXT"));
  EXPECT_EQ(r.Files[0].Rows, 3);
  EXPECT_EQ(r.Files[0].Bytes, Bytes(QStringLiteral("TWOQ01.TXT")).size());
  // "NAME" is no attribute: listed as a warning with its line, written empty.
  ASSERT_EQ(r.Warnings.size(), 1);
  EXPECT_EQ(r.Warnings[0].Line, 10);
  // windows-1251 with CR LF: "ё" is one byte 0xB8, no bare LF.
  const QByteArray bytes = Bytes(QStringLiteral("TWOQ01.TXT"));
  EXPECT_TRUE(bytes.contains("\xCA\xCE\xC4\xD4=TWO\r\n"));
  EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
}

// The envelope by form and report set: "ПРП=500" for forms with 225, 227 or
// 278; "ОКТМО=" and "КСБУ=" (the row filter's first argument) for 225 and 325,
// again in a continued header; the period's letter and "ПРД=" by the set's
// name. The head line comes before the rows of its block.
TEST_F(ScriptExportTest, EnvelopeFollowsTheFormAndTheReportSet) {
  const QStringList rows = {QStringLiteral("100|1234.50|"), QStringLiteral("200|50.25|")};
  const QStringList body = {QStringLiteral("#REPORTID=48"), QStringLiteral("#NUM_GROUP=1"), QStringLiteral("#FILTER=TRUE,2"),
                            QStringLiteral("#SORT=FLD_STR2"), QStringLiteral("#OUTPUT_DATA=CODE_STR|SUM01")};
  WriteScript(QStringList{QStringLiteral("#FK_FORM=R225,1")} + body +
              QStringList{QStringLiteral("#OUTPUT_HEAD=Раздел=1|Итого")} + QStringList{QStringLiteral("#FK_FORM=R225,2")} + body +
              QStringList{QStringLiteral("#FK_FORM=R227,1")} + body + QStringList{QStringLiteral("#FK_FORM=R325,1")} + body +
              QStringList{QStringLiteral("#FK_FORM=")});
  struct TCase {
    QString setName;
    QString letter, prd;
  } sets[] = {{QStringLiteral("Квартальная отчетность"), QStringLiteral("Q"), QStringLiteral("4")},
              {QStringLiteral("Месячная отчетность"), QStringLiteral("M"), QStringLiteral("3")},
              {QStringLiteral("Годовая отчетность"), QStringLiteral("Y"), QStringLiteral("5")}};
  const QStringList territory = {QStringLiteral("ОКТМО=45000000"), QStringLiteral("КСБУ=2")};
  for (const TCase& c : sets) {
    SCOPED_TRACE(c.setName.toStdString());
    Clear();
    QString why;
    ASSERT_TRUE(ExportOwn(nullptr, &why, [&](TExchangeContext& ctx) { ctx.ReportSetName = c.setName; })) << why.toStdString();
    const auto head = [&](const QString& form, const QStringList& extra) {
      QStringList h = Header(form);
      h[2] = QStringLiteral("ПРД=") + c.prd;
      return h.mid(0, h.size() - 1) + extra + QStringList{QStringLiteral("#")};
    };
    const QString f225 = QStringLiteral("R225") + c.letter + QStringLiteral("01.TXT");
    EXPECT_EQ(Files(), (QStringList{f225, QStringLiteral("R227") + c.letter + QStringLiteral("01.TXT"),
                                    QStringLiteral("R325") + c.letter + QStringLiteral("01.TXT")}));
    EXPECT_EQ(Text(f225),
              Joined(head(QStringLiteral("R225"), QStringList{QStringLiteral("ПРП=500")} + territory) +
                     Section(QStringLiteral("1"), QStringList{QStringLiteral("Раздел=1|Итого")} + rows) +
                     QStringList{QStringLiteral("#%"), QStringLiteral("ПРП=500")} + territory + QStringList{QStringLiteral("#")} +
                     Section(QStringLiteral("2"), rows) + Footer()));
    EXPECT_EQ(Text(QStringLiteral("R227") + c.letter + QStringLiteral("01.TXT")),
              Joined(head(QStringLiteral("R227"), {QStringLiteral("ПРП=500")}) + Section(QStringLiteral("1"), rows) + Footer()));
    EXPECT_EQ(Text(QStringLiteral("R325") + c.letter + QStringLiteral("01.TXT")),
              Joined(head(QStringLiteral("R325"), territory) + Section(QStringLiteral("1"), rows) + Footer()));
  }
  // Stopped from the progress: nothing is left.
  Clear();
  QString why;
  TExchangeContext c = Context(kOwn);
  TScriptExport e(db(), c, TScriptKind::Treasury);
  int calls = 0;
  e.OnProgress = [&](const QString&, int) { return ++calls < 3; };
  TScriptExportResult r;
  EXPECT_FALSE(e.Run(Org(Library()), out.path(), &r));
  EXPECT_EQ(e.GetLastError(), QStringLiteral("Отправка файла прервана"));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Files(), QStringList());
}

// Blocks with nothing to write: a block without rows writes nothing and the
// file still ends properly; a form all of whose blocks are empty gets no
// file; a report that is not in the report set, or whose version is not the
// one asked for, disables its block.
TEST_F(ScriptExportTest, BlocksWithoutRowsAndDisabledBlocksWriteNothing) {
  // A report set of the library's month without 0503169D.
  const qint64 set = db().Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("E1TEST"), QStringLiteral("Квартальная проверка"));
  ASSERT_GT(set, 0) << db().GetLastError().toStdString();
  ASSERT_EQ(db().Reports_Include(kReport127, set), 1) << db().GetLastError().toStdString();
  const QStringList rows1 = {QStringLiteral("100|1234.50|"), QStringLiteral("200|50.25|")};
  const QStringList common = {QStringLiteral("#NUM_GROUP=1"), QStringLiteral("#SORT=FLD_STR2"),
                              QStringLiteral("#OUTPUT_DATA=CODE_STR|SUM01")};
  struct TCase {
    const char* name;
    QStringList script;
    qint64 reportSet;  // -1: the demo's quarterly set
    QStringList files;
    QString text;      // of the first file
  } cases[] = {
      {"a second section without rows",
       QStringList{QStringLiteral("#FK_FORM=EMP,1"), QStringLiteral("#REPORTID=48")} + common +
           QStringList{QStringLiteral("#FK_FORM=EMP,2"), QStringLiteral("#REPORTID=48"), QStringLiteral("#FINID=7"),
                       QStringLiteral("#FK_FORM=NONE,1"), QStringLiteral("#REPORTID=48"), QStringLiteral("#FINID=5"),
                       QStringLiteral("#FK_FORM=")},
       -1, {QStringLiteral("EMPQ01.TXT")}, Joined(Header(QStringLiteral("EMP")) + Section(QStringLiteral("1"), rows1) + Footer())},
      {"the version of the period",
       QStringList{QStringLiteral("#FK_FORM=VER,1"), QStringLiteral("#REPORTID=48,002")} + common +
           QStringList{QStringLiteral("#FK_FORM=")},
       -1, {QStringLiteral("VERQ01.TXT")}, Joined(Header(QStringLiteral("VER")) + Section(QStringLiteral("1"), rows1) + Footer())},
      {"another version", QStringList{QStringLiteral("#FK_FORM=VER,1"), QStringLiteral("#REPORTID=48,001")} + common +
                              QStringList{QStringLiteral("#FK_FORM=")},
       -1, {}, QString()},
      {"a report outside the set", QStringList{QStringLiteral("#FK_FORM=OUT,1"), QStringLiteral("#REPORTID=48")} + common +
                                       QStringList{QStringLiteral("#FK_FORM=")},
       set, {}, QString()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    WriteScript(c.script);
    QString why;
    TScriptExportResult r;
    ASSERT_TRUE(ExportOwn(&r, &why, [&](TExchangeContext& ctx) {
      if (c.reportSet > 0) ctx.ReportSetId = c.reportSet;
    })) << why.toStdString();
    EXPECT_EQ(Files(), c.files);
    EXPECT_EQ(r.Files.size(), c.files.size());
    if (!c.files.isEmpty()) {
      EXPECT_EQ(Text(c.files[0]), c.text);
    }
  }
}

// `#EMPTY`: 0 drops an all-zero row before it is evaluated, 2 evaluates it
// (LAST remembers its name) but does not write it, 1 writes it.
TEST_F(ScriptExportTest, EmptyRowModesAndTheMemoryOfLast) {
  struct TCase {
    int empty;
    QStringList rows;
  } cases[] = {
      {0, {QStringLiteral("100|Поставщик ё|1234.50|"), QStringLiteral("200|Поставщик ё|50.25|")}},
      {2, {QStringLiteral("100|Поставщик ё|1234.50|"), QStringLiteral("200|Второй|50.25|")}},
      {1, {QStringLiteral("100|Поставщик ё|1234.50|"), QStringLiteral("100|Второй|0|"), QStringLiteral("200|Второй|50.25|")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.empty);
    Clear();
    WriteScript({QStringLiteral("#FK_FORM=LAST,1"), QStringLiteral("#REPORTID=48"), QStringLiteral("#NUM_GROUP=1"),
                 QStringLiteral("#EMPTY=%1").arg(c.empty), QStringLiteral("#SORT=FLD_STR2"),
                 QStringLiteral("#OUTPUT_DATA=CODE_STR|LAST(STR1)|SUM01"), QStringLiteral("#FK_FORM=")});
    TScriptExportResult r;
    QString why;
    ASSERT_TRUE(ExportOwn(&r, &why)) << why.toStdString();
    EXPECT_EQ(Text(QStringLiteral("LASTQ01.TXT")),
              Joined(Header(QStringLiteral("LAST")) + Section(QStringLiteral("1"), c.rows) + Footer()));
    ASSERT_EQ(r.Files.size(), 1);
    EXPECT_EQ(r.Files[0].Rows, c.rows.size());
  }
  // The memory of LAST starts empty in every block: the second block's row
  // without a name does not take the first block's.
  Clear();
  WriteScript({QStringLiteral("#FK_FORM=LAST,1"), QStringLiteral("#REPORTID=48"), QStringLiteral("#NUM_GROUP=2"),
               QStringLiteral("#OUTPUT_DATA=CODE_STR|LAST(STR1)"), QStringLiteral("#FK_FORM=LAST,2"), QStringLiteral("#REPORTID=48"),
               QStringLiteral("#NUM_GROUP=1"), QStringLiteral("#SORT=FLD_STR2"), QStringLiteral("#FILTER=CODE_STR,200,200"),
               QStringLiteral("#OUTPUT_DATA=CODE_STR|LAST(STR1)"), QStringLiteral("#FK_FORM=")});
  QString why;
  ASSERT_TRUE(ExportOwn(nullptr, &why)) << why.toStdString();
  EXPECT_EQ(Text(QStringLiteral("LASTQ01.TXT")),
            Joined(Header(QStringLiteral("LAST")) + Section(QStringLiteral("1"), {QStringLiteral("300|Группа два|")}) +
                   QStringList{QStringLiteral("#%"), QStringLiteral("#")} +
                   Section(QStringLiteral("2"), {QStringLiteral("200||")}) + Footer()));
}

// `#FORMATTYPE`=1: bare lines, no envelope, no section lines, no separators.
// `#WRITEFKBEGIN`: 1 starts the section again before its block, 2 ends it
// after its block; without either two blocks of one section share it.
TEST_F(ScriptExportTest, BareLinesAndTheSectionStartMode) {
  WriteScript({QStringLiteral("#FK_FORM=BARE,1"), QStringLiteral("#REPORTID=48"), QStringLiteral("#FORMATTYPE=1"),
               QStringLiteral("#NUM_GROUP=1"), QStringLiteral("#SORT=FLD_STR2"), QStringLiteral("#OUTPUT_DATA=CODE_STR|-|SUM01|CRLF|*"),
               QStringLiteral("#FK_FORM=")});
  QString why;
  ASSERT_TRUE(ExportOwn(nullptr, &why)) << why.toStdString();
  EXPECT_EQ(Bytes(QStringLiteral("BAREQ01.TXT")), QByteArray("100-1234.50\r\n*\r\n200-50.25\r\n*\r\n"));

  const QStringList group1 = {QStringLiteral("100|1234.50|"), QStringLiteral("200|50.25|")};
  const QStringList group2 = {QStringLiteral("300|10.00|")};
  struct TCase {
    const char* first;   // the first block's #WRITEFKBEGIN line
    const char* second;  // the second block's
    QStringList body;
  } cases[] = {
      {"", "", Section(QStringLiteral("1"), group1 + group2)},
      {"", "#WRITEFKBEGIN=1", Section(QStringLiteral("1"), group1) + Section(QStringLiteral("1"), group2)},
      {"#WRITEFKBEGIN=2", "", Section(QStringLiteral("1"), group1) + Section(QStringLiteral("1"), group2)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "/" + c.second);
    Clear();
    // Two blocks of section 1 ("1b" has the same digits but opens a block of its own).
    WriteScript({QStringLiteral("#FK_FORM=WFB,1"), QStringLiteral("#REPORTID=48"), QStringLiteral("#NUM_GROUP=1"),
                 QStringLiteral("#SORT=FLD_STR2"), QString::fromUtf8(c.first), QStringLiteral("#OUTPUT_DATA=CODE_STR|SUM01"),
                 QStringLiteral("#FK_FORM=WFB,1b"), QStringLiteral("#REPORTID=48"), QStringLiteral("#NUM_GROUP=2"),
                 QString::fromUtf8(c.second), QStringLiteral("#OUTPUT_DATA=CODE_STR|SUM01"), QStringLiteral("#FK_FORM=")});
    ASSERT_TRUE(ExportOwn(nullptr, &why)) << why.toStdString();
    EXPECT_EQ(Text(QStringLiteral("WFBQ01.TXT")), Joined(Header(QStringLiteral("WFB")) + c.body + Footer()));
  }
}

// The group description of a block: totals by line code below their rows or
// on top, a hidden total without lines. The accumulators belong to the run: a
// row filter of one block feeds them, a later block prints them, and
// `#RESET_PREVALUES` sets them to zero.
TEST_F(ScriptExportTest, TotalsAndTheAccumulatorsOfTheRun) {
  const QStringList below = {QStringLiteral("100|1234.50|"), QStringLiteral("*|100|1234.50|"), QStringLiteral("200|50.25|"),
                             QStringLiteral("*|200|50.25|")};
  const QStringList top = {QStringLiteral("*|100|1234.50|"), QStringLiteral("100|1234.50|"), QStringLiteral("*|200|50.25|"),
                           QStringLiteral("200|50.25|")};
  for (const bool onTop : {false, true}) {
    SCOPED_TRACE(onTop);
    Clear();
    WriteScript({QStringLiteral("#FK_FORM=TOT,1"), QStringLiteral("#REPORTID=48"), QStringLiteral("#NUM_GROUP=1"),
                 QStringLiteral("#SORT=FLD_CODESTR,FLD_STR2"), onTop ? QStringLiteral("#TOTALSONTOP=1") : QString(),
                 QStringLiteral("#OUTPUT_DATA=CODE_STR|SUM01"), QStringLiteral("#TOTALS_COUNT=2"), QStringLiteral("#TOTAL=1"),
                 QStringLiteral("#COLS=FLD_CODESTR"), QStringLiteral("#OUTPUT_DATA=*|CODE_STR|SUM01"), QStringLiteral("#TOTAL=2"),
                 QStringLiteral("#COLS=FLD_CODESTR"), QStringLiteral("#HIDE=1"), QStringLiteral("#OUTPUT_DATA=**|SUM01"),
                 QStringLiteral("#FK_FORM=")});
    QString why;
    TScriptExportResult r;
    ASSERT_TRUE(ExportOwn(&r, &why)) << why.toStdString();
    EXPECT_EQ(Text(QStringLiteral("TOTQ01.TXT")),
              Joined(Header(QStringLiteral("TOT")) + Section(QStringLiteral("1"), onTop ? top : below) + Footer()));
    ASSERT_EQ(r.Files.size(), 1);
    EXPECT_EQ(r.Files[0].Rows, 4);
  }
  struct TCase {
    const char* reset;
    QString line;
  } cases[] = {{"", QStringLiteral("300|1284.75|100.00|")}, {"#RESET_PREVALUES=1", QStringLiteral("300|0|0|")}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.reset);
    Clear();
    // The first block's filter adds SUM1..SUM6 of every row it accepts while
    // the rows are loaded (before any row is left out as empty).
    WriteScript({QStringLiteral("#FK_FORM=PRE,1"), QStringLiteral("#REPORTID=48"), QStringLiteral("#NUM_GROUP=1"),
                 QStringLiteral("#FILTER=TRUE,0"), QStringLiteral("#OUTPUT_DATA=CODE_STR|SUM01"), QStringLiteral("#FK_FORM=PRE,2"),
                 QString::fromUtf8(c.reset), QStringLiteral("#REPORTID=48"), QStringLiteral("#NUM_GROUP=2"),
                 QStringLiteral("#OUTPUT_DATA=CODE_STR|PRE01|PRE03"), QStringLiteral("#FK_FORM=")});
    QString why;
    ASSERT_TRUE(ExportOwn(nullptr, &why)) << why.toStdString();
    const QStringList lines = Text(QStringLiteral("PREQ01.TXT")).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.contains(c.line)) << Text(QStringLiteral("PREQ01.TXT")).toStdString();
  }
}

// `#OUTPUT_FILTER`=SUM,11,nastr: without the setting a row whose first eleven
// sums are zero is left out; with "ExportFK_0503769_1214_otd" there is no
// output filter and the empty-row test keeps a row with a twelfth sum.
TEST_F(ScriptExportTest, OutputFilterFollowsThe0503769Option) {
  WriteScript({QStringLiteral("#FK_FORM=OPT,1"), QStringLiteral("#REPORTID=48"), QStringLiteral("#NUM_GROUP=3"),
               QStringLiteral("#OUTPUT_FILTER=SUM,11,nastr"), QStringLiteral("#OUTPUT_DATA=CODE_STR|SUM12"),
               QStringLiteral("#FK_FORM=")});
  for (const bool option : {false, true}) {
    SCOPED_TRACE(option);
    Clear();
    QString why;
    ASSERT_TRUE(ExportOwn(nullptr, &why, [&](TExchangeContext& c) { c.ExportFK_0503769_1214_otd = option; })) << why.toStdString();
    EXPECT_EQ(Text(QStringLiteral("OPTQ01.TXT")),
              Joined(Header(QStringLiteral("OPT")) +
                     Section(QStringLiteral("1"), option ? QStringList{QStringLiteral("400|77.00|")} : QStringList{}) + Footer()));
  }
}

// What a stored value may carry into a treasury file: "ё" and "€" exactly
// (windows-1251), "&" and "<" as they are (the file is no XML), CR LF of a text column as a blank; "|" (it would shift
// every later field), other control characters, characters windows-1251
// lacks and a line break in a requisite of the envelope are refused with
// the place named, and no file is left.
TEST_F(ScriptExportTest, StoredValuesAreWrittenExactlyOrRefused) {
  WriteScript({QStringLiteral("#FK_FORM=NAMES,1"), QStringLiteral("#REPORTID=48"), QStringLiteral("#NUM_GROUP=1"),
               QStringLiteral("#SORT=FLD_STR2"), QStringLiteral("#OUTPUT_DATA=CODE_STR|STR1|SUM01"), QStringLiteral("#FK_FORM=")});
  TRekvArray rekv;
  ASSERT_TRUE(db().OrgRekv_GetRekv(Library().Id, rekv));
  struct TCase {
    const char* name;
    QString value;                // the first row's name
    TRekvAttribEnum rekv;         // a requisite set to `value` instead (REKV_NONE: the name)
    QByteArray line;              // the first data line as written; empty: refused
    QStringList message;          // parts of the refusal
  } cases[] = {
      {"ё, € and marks of XML", QStringLiteral("Ёлка ё € № & <1>"), REKV_NONE,
       QByteArray("100|\xA8\xEB\xEA\xE0 \xB8 \x88 \xB9 & <1>|1234.50|"), {}},
      {"CR LF in a text column", QStringLiteral("Первая\r\nвторая"), REKV_NONE,
       ToCp1251(QStringLiteral("100|Первая вторая|1234.50|")), {}},
      {"a separator", QStringLiteral("ООО «Рога|Копыта»"), REKV_NONE, {},
       {QStringLiteral("«|»"), QStringLiteral("4600000200010000"), QStringLiteral("0503169D"), QStringLiteral("строка 100")}},
      {"a control character", QStringLiteral("Имя\x01"), REKV_NONE, {}, {QStringLiteral("U+0001"), QStringLiteral("строка 100")}},
      {"no such character", QStringLiteral("Поставщик 漢"), REKV_NONE, {},
       {QStringLiteral("U+6F22"), QStringLiteral("windows-1251"), QStringLiteral("Центральная библиотека"),
        QStringLiteral("отчет 0503169D"), QStringLiteral("строка 100")}},
      {"a line break in the head's name", QStringLiteral("Петрова\r\nА. А."), REKV_RUKFIO, {},
       {QStringLiteral("Руководитель"), QStringLiteral("перевод строки"), QStringLiteral("Центральная библиотека")}},
      {"a line break in the source", QStringLiteral("001\n122"), REKV_GLBK, {}, {QStringLiteral("ИСТ")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    if (c.rekv == REKV_NONE) {
      SetOwnName(QStringLiteral("01"), c.value);
    } else {
      TRekvArray changed = rekv;
      changed[c.rekv] = c.value;
      ASSERT_TRUE(db().OrgRekv_Syn(Library().Id, changed));
    }
    QString why;
    TScriptExportResult r;
    const bool done = ExportOwn(&r, &why);
    SetOwnName(QStringLiteral("01"), QStringLiteral("Поставщик ё"));
    ASSERT_TRUE(db().OrgRekv_Syn(Library().Id, rekv));
    if (!c.line.isEmpty()) {
      ASSERT_TRUE(done) << why.toStdString();
      EXPECT_TRUE(Bytes(QStringLiteral("NAMESQ01.TXT")).contains("\r\n" + c.line + "\r\n"))
          << Bytes(QStringLiteral("NAMESQ01.TXT")).toStdString();
    } else {
      EXPECT_FALSE(done);
      EXPECT_EQ(Files(), QStringList());
      EXPECT_TRUE(r.Files.isEmpty());
      for (const QString& part : c.message) EXPECT_TRUE(why.contains(part)) << why.toStdString() << " / " << part.toStdString();
    }
  }
}

// A script the parser refuses runs nothing: the message names the file and
// the line. A missing script says so.
TEST_F(ScriptExportTest, ScriptErrorsStopBeforeAnythingIsWritten) {
  WriteScript({QStringLiteral("#FK_FORM=OK,1"), QStringLiteral("#REPORTID=48"), QStringLiteral("#NUM_GROUP=1"),
               QStringLiteral("#OUTPUT_DATA=CODE_STR|SUM01"), QStringLiteral("#FK_FORM=BAD,1"),
               QStringLiteral("#REPORTID=58 OR 1=1"), QStringLiteral("#FK_FORM=")});
  QString why;
  EXPECT_FALSE(ExportOwn(nullptr, &why));
  EXPECT_TRUE(why.startsWith(QStringLiteral("FK_EXPORT.TXT, строка 6: "))) << why.toStdString();
  EXPECT_EQ(Files(), QStringList());

  QFile::remove(templates->filePath(QStringLiteral("FK_EXPORT.TXT")));
  EXPECT_FALSE(ExportOwn(nullptr, &why));
  EXPECT_EQ(why, QStringLiteral("FK_EXPORT.TXT: Не найден файл с настройками экспорта!"));
  EXPECT_EQ(Files(), QStringList());
}

// A failure of the data module half-way (the row directory of the second
// form cannot be stored) stops the run: the first form's complete file is
// removed too. A closed connection fails at once.
TEST_F(ScriptExportTest, DataModuleFailureLeavesNoFile) {
  WriteScript({QStringLiteral("#FK_FORM=0503769D,1"), QStringLiteral("#REPORTID=56"), QStringLiteral("#FINID=2"),
               QStringLiteral("#NUM_GROUP=1"), QStringLiteral("#OUTPUT_DATA=CODE_STR|ACCD|SUM01"),
               QStringLiteral("#FK_FORM=0503737,1"), QStringLiteral("#REPORTID=55"), QStringLiteral("#FINID=2"),
               QStringLiteral("#INPUT_RANGE=1,1,0"), QStringLiteral("#INPUT_STRS=3,1,4"), QStringLiteral("#INPUT_SUMS=5,6"),
               QStringLiteral("#OUTPUT_DATA=CODE_STR|CODE_STR_DOP|SUM01|SUM02"), QStringLiteral("#FK_FORM=")});
  QString why;
  TScriptExportResult r;
  ASSERT_TRUE(Export(School(), kCurrent, &r, &why)) << why.toStdString();
  EXPECT_EQ(Files(), (QStringList{QStringLiteral("0503737Q01.TXT"), QStringLiteral("0503769DQ01.TXT")}));
  Clear();

  const auto sql = [&](const QString& text) {
    const bool done = TestExecute(db(), false, [&] {
      TestExec(db(), text);
      return true;
    });
    ASSERT_TRUE(done) << db().GetLastError().toStdString();
  };
  sql(QStringLiteral("CREATE EXCEPTION E1_NO_LINES 'Справочник строк недоступен'"));
  sql(QStringLiteral("CREATE TRIGGER E1_NO_LINES FOR TEMPFORMSTRS BEFORE INSERT AS BEGIN EXCEPTION E1_NO_LINES; END"));
  const bool done = Export(School(), kCurrent, &r, &why);
  sql(QStringLiteral("DROP TRIGGER E1_NO_LINES"));
  sql(QStringLiteral("DROP EXCEPTION E1_NO_LINES"));
  EXPECT_FALSE(done);
  EXPECT_TRUE(why.contains(QStringLiteral("0503737"))) << why.toStdString();
  EXPECT_TRUE(why.contains(QStringLiteral("Справочник строк недоступен"))) << why.toStdString();
  EXPECT_EQ(Files(), QStringList());

  ASSERT_TRUE(db().DisconnectDB());
  EXPECT_FALSE(Export(School(), kCurrent, &r, &why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_EQ(Files(), QStringList());
  ASSERT_TRUE(db().ConnectDB()) << db().GetLastError().toStdString();
}

// The written sums against the stored reports, read by SQL: a multi-row
// report in two sections with totals per line code, and a single-value one
// through its row directory.
TEST_F(ScriptExportTest, WrittenSumsEqualTheStoredReports) {
  WriteScript({QStringLiteral("#FK_FORM=0503127,1"), QStringLiteral("#REPORTID=58,002"), QStringLiteral("#NUM_GROUP=1"),
               QStringLiteral("#SORT=FLD_CODESTR,FLD_KBK"), QStringLiteral("#OUTPUT_DATA=CODE_STR|PADR(KBK,0,20)|SUM01|SUM03"),
               QStringLiteral("#TOTALS_COUNT=1"), QStringLiteral("#TOTAL=1"), QStringLiteral("#COLS=FLD_CODESTR"),
               QStringLiteral("#OUTPUT_DATA=*|CODE_STR|SUM01|SUM03"), QStringLiteral("#FK_FORM=0503127,2"),
               QStringLiteral("#REPORTID=58"), QStringLiteral("#NUM_GROUP=2"), QStringLiteral("#SORT=FLD_KBK"),
               QStringLiteral("#OUTPUT_DATA=CODE_STR|KBK|SUM01|SUM03"), QStringLiteral("#FK_FORM=")});
  QString why;
  TScriptExportResult r;
  ASSERT_TRUE(Export(Kindergarten(), kCurrent, &r, &why)) << why.toStdString();
  const QString name = QStringLiteral("0503127Q01.TXT");
  ASSERT_EQ(Files(), QStringList{name});
  // The report date the next export of the month looks for, within the first 2048 bytes.
  EXPECT_TRUE(Bytes(name).left(2048).contains(ToCp1251(QStringLiteral("РДТ=01.10.2026"))));

  // Reads the file: per section the detail and total lines' sums by line code.
  struct TSums {
    double Sum1 = 0, Sum3 = 0;
  };
  std::map<QString, std::map<QString, TSums>> detail, totals;  // section -> code -> sums
  QString section;
  bool inSection = false;
  int lines = 0;
  for (const QString& line : Text(name).split(QStringLiteral("\r\n"))) {
    if (line == QLatin1String("#$")) inSection = true;
    else if (line == QLatin1String("#")) inSection = false;
    else if (line.startsWith(QStringLiteral("ТБ="))) section = line.mid(3);
    else if (inSection) {
      // CODE|KBK|SUM1|SUM3| or *|CODE|SUM1|SUM3|: four fields, each followed by "|".
      const QStringList f = line.split(QLatin1Char('|'));
      ASSERT_EQ(f.size(), 5) << line.toStdString();
      EXPECT_EQ(f.last(), QString());
      const bool total = f[0] == QLatin1String("*");
      if (!total) {
        EXPECT_EQ(f[1].size(), 20) << line.toStdString();
      }
      TSums& s = (total ? totals : detail)[section][total ? f[1] : f[0]];
      s.Sum1 += f[2].toDouble();
      s.Sum3 += f[3].toDouble();
      ++lines;
    }
  }
  ASSERT_EQ(r.Files.size(), 1);
  EXPECT_EQ(r.Files[0].Rows, lines) << Text(name).toStdString();
  const auto stored = [&](int group) {
    std::map<QString, TSums> m;
    const bool done = TestExecute(db(), false, [&] {
      const fb::TRowSet rows = TestExec(
          db(),
          QStringLiteral("SELECT D.CODE_STR, SUM(D.SUM1), SUM(D.SUM3) FROM FORMDATAMR D JOIN FORMHEADERS H ON "
                         "D.ID_FORMHEADER = H.ID WHERE H.ID_ORGANIZATION = :O AND H.ID_REPORT = 58 AND H.PERIOD = :P AND "
                         "H.ID_FIN = 1 AND D.NUM_GROUP = :G GROUP BY D.CODE_STR"),
          {{QStringLiteral("O"), Kindergarten().Id}, {QStringLiteral("P"), kCurrent}, {QStringLiteral("G"), group}});
      for (const QVariantList& row : rows.Rows) {
        // A line whose sums are zero is not written.
        if (std::fabs(row[1].toDouble()) < 0.005 && std::fabs(row[2].toDouble()) < 0.005) continue;
        m[QString::number(row[0].toDouble())] = {row[1].toDouble(), row[2].toDouble()};
      }
      return true;
    });
    EXPECT_TRUE(done);
    return m;
  };
  for (const auto& [group, section] : {std::pair{1, QStringLiteral("1")}, std::pair{2, QStringLiteral("2")}}) {
    const std::map<QString, TSums> want = stored(group);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(detail[section].size(), want.size()) << section.toStdString() << Text(name).toStdString();
    for (const auto& [code, sums] : want) {
      EXPECT_NEAR(detail[section][code].Sum1, sums.Sum1, 0.006) << code.toStdString();
      EXPECT_NEAR(detail[section][code].Sum3, sums.Sum3, 0.006) << code.toStdString();
      if (group == 1) {
        EXPECT_NEAR(totals[section][code].Sum1, sums.Sum1, 0.006) << code.toStdString();
        EXPECT_NEAR(totals[section][code].Sum3, sums.Sum3, 0.006) << code.toStdString();
      }
    }
  }
  EXPECT_TRUE(totals[QStringLiteral("2")].empty());

  // The single-value 0503737: line code and analytic code from the template's
  // row directory, the plan (column 5) and the execution (column 6) of the
  // financing type's sheet; line 0XY holds the fields ?F_XY04 and ?F_XY05.
  Clear();
  WriteScript({QStringLiteral("#FK_FORM=0503737,1"), QStringLiteral("#REPORTID=55"), QStringLiteral("#FINID=4"),
               QStringLiteral("#INPUT_RANGE=1,1,0"), QStringLiteral("#INPUT_STRS=3,1,4"), QStringLiteral("#INPUT_SUMS=5,6"),
               QStringLiteral("#OUTPUT_DATA=CODE_STR|CODE_STR_DOP|SUM01|SUM02"), QStringLiteral("#FK_FORM=")});
  ASSERT_TRUE(Export(School(), kCurrent, &r, &why)) << why.toStdString();
  QHash<QString, double> fields;
  ASSERT_TRUE(TestExecute(db(), false, [&] {
    const fb::TRowSet rows = TestExec(
        db(),
        QStringLiteral("SELECT M.METACODE, D.VALUEFLT FROM FORMDATA D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA JOIN FORMHEADERS "
                       "H ON D.ID_FORMHEADER = H.ID WHERE H.ID_ORGANIZATION = :O AND H.ID_REPORT = 55 AND H.PERIOD = :P AND "
                       "H.ID_FIN = 4"),
        {{QStringLiteral("O"), School().Id}, {QStringLiteral("P"), kCurrent}});
    // Input (UF_) and computed (AF_) fields alike, by the number after the prefix.
    for (const QVariantList& row : rows.Rows) fields.insert(row[0].toString().trimmed().section(QLatin1Char('_'), 1), row[1].toDouble());
    return true;
  }));
  QSet<QString> expectedCodes, writtenCodes;
  for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
    const QString code = it.key();
    if (!(code.endsWith(QLatin1String("04")) || code.endsWith(QLatin1String("05")))) continue;
    if (std::fabs(it.value()) >= 0.005) expectedCodes.insert(code.chopped(2));
  }
  inSection = false;
  for (const QString& line : Text(QStringLiteral("0503737Q01.TXT")).split(QStringLiteral("\r\n"))) {
    if (line == QLatin1String("#$")) inSection = true;
    else if (line == QLatin1String("#")) inSection = false;
    else if (inSection) {
      const QStringList f = line.split(QLatin1Char('|'));
      ASSERT_EQ(f.size(), 5) << line.toStdString();
      EXPECT_EQ(f[0].size(), 3) << line.toStdString();
      EXPECT_TRUE(f[1].size() == 3 || f[1] == QLatin1String("x")) << line.toStdString();  // the analytic code
      const QString stem = QString::number(f[0].toInt());
      writtenCodes.insert(stem);
      EXPECT_NEAR(f[2].toDouble(), fields.value(stem + QStringLiteral("04")), 0.006) << line.toStdString();
      EXPECT_NEAR(f[3].toDouble(), fields.value(stem + QStringLiteral("05")), 0.006) << line.toStdString();
    }
  }
  EXPECT_FALSE(writtenCodes.isEmpty());
  EXPECT_EQ(writtenCodes, expectedCodes);
}

// The shipped treasury script over the demo's institutions of every kind:
// each file read back has the envelope keys in their order, every section
// opened by "#@", "ТБ=", "#$" and closed by "#", every data line as many
// "|"-terminated fields as its block's `#OUTPUT_DATA` has items, and the
// footer at its end.
TEST_F(ScriptExportTest, ShippedTreasuryScriptWritesWellFormedFiles) {
  const QString shipped = qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates/FK_EXPORT.TXT");
  const TExportScript script = ParseExportScript(ReadBytes(shipped), shipped, TScriptKind::Treasury);
  ASSERT_TRUE(script.Ok()) << FormatScriptMessage(script.Errors.value(0)).toStdString();
  // Fields of a data line by form and section digits.
  QHash<QString, QSet<int>> fields;
  for (const TScriptBlock& b : script.Blocks)
    for (const TParsedDirective& d : b.Directives)
      if (d.Key == QLatin1String("#OUTPUT_DATA")) {
        int n = 0;
        for (const TOutputItem& item : d.Items)
          if (!item.Keyword.trimmed().isEmpty() && item.Keyword.trimmed().toUpper() != QLatin1String("CRLF")) ++n;
        QString digits;
        for (QChar c : b.Section)
          if (c.isDigit()) digits += c;
        fields[b.Form + QLatin1Char('/') + digits].insert(n);
      }
  QFile::remove(templates->filePath(QStringLiteral("FK_EXPORT.TXT")));
  ASSERT_TRUE(QFile::copy(shipped, templates->filePath(QStringLiteral("FK_EXPORT.TXT"))));
  int files = 0;
  for (const TDemoInstitution* who : {&School(), &Kindergarten(), &Institution(QStringLiteral("4600000100000000"))}) {
    SCOPED_TRACE(who->Name.toStdString());
    Clear();
    QString why;
    TScriptExportResult r;
    ASSERT_TRUE(Export(*who, kCurrent, &r, &why)) << why.toStdString();
    ASSERT_FALSE(r.Files.isEmpty());
    for (const TScriptFile& f : r.Files) {
      SCOPED_TRACE(f.Name.toStdString());
      ++files;
      const QByteArray bytes = Bytes(f.Name);
      ASSERT_TRUE(bytes.endsWith("\r\n##\r\n"));
      EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
      QStringList lines = FromCp1251(bytes).split(QStringLiteral("\r\n"));
      lines.removeLast();
      const QString form = f.Name.chopped(QStringLiteral("Q01.TXT").size());
      ASSERT_GE(lines.size(), 7);
      EXPECT_EQ(lines.mid(0, 5), (QStringList{QStringLiteral("#%"), QStringLiteral("КОДФ=") + form, QStringLiteral("ПРД=4"),
                                              QStringLiteral("РДТ=01.10.2026"), QStringLiteral("ВИД=3")}));
      EXPECT_TRUE(lines[5].startsWith(QStringLiteral("ИСТ=")));
      int at = 6;
      while (at < lines.size() && lines[at] != QLatin1String("#")) ++at;
      ++at;
      int dataLines = 0;
      // Sections, each maybe after a continued header, up to the footer.
      while (at < lines.size() && lines[at] != QLatin1String("#&")) {
        if (lines[at] == QLatin1String("#%")) {
          while (at < lines.size() && lines[at] != QLatin1String("#")) ++at;
          ++at;
          continue;
        }
        ASSERT_EQ(lines[at], QStringLiteral("#@"));
        ASSERT_TRUE(lines.value(at + 1).startsWith(QStringLiteral("ТБ=")));
        const QString key = form + QLatin1Char('/') + lines[at + 1].mid(3);
        ASSERT_TRUE(fields.contains(key)) << key.toStdString();
        ASSERT_EQ(lines.value(at + 2), QStringLiteral("#$"));
        at += 3;
        for (; at < lines.size() && lines[at] != QLatin1String("#"); ++at, ++dataLines) {
          EXPECT_TRUE(lines[at].endsWith(QLatin1Char('|'))) << lines[at].toStdString();
          EXPECT_TRUE(fields[key].contains(int(lines[at].count(QLatin1Char('|'))))) << lines[at].toStdString();
        }
        ++at;
      }
      EXPECT_EQ(dataLines, f.Rows);
      EXPECT_EQ(lines.mid(at).size(), 11);
      EXPECT_EQ(lines.value(at + 8), QStringLiteral("ППО=\"RDX Vestra\" Версия:1.0"));
    }
  }
  EXPECT_GE(files, 9);
}

// ---------------------------------------------------------------------------
// The tax-service and portal files of the shipped scripts and skeletons

// Every element matching `xpath` with its attributes and the texts of its
// child elements, by name.
QList<QHash<QString, QString>> Elements(const QByteArray& xml, const QString& xpath, QString* parseError) {
  QList<QHash<QString, QString>> out;
  xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "out.xml", nullptr, XML_PARSE_NONET);
  if (!doc) {
    *parseError = QStringLiteral("not well-formed");
    return out;
  }
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  const QByteArray e = xpath.toUtf8();
  xmlXPathObjectPtr obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(e.constData()), ctx);
  const auto text = [](const xmlChar* t) { return QString::fromUtf8(reinterpret_cast<const char*>(t)); };
  if (obj && obj->nodesetval)
    for (int i = 0; i < obj->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = obj->nodesetval->nodeTab[i];
      QHash<QString, QString> m;
      for (xmlAttrPtr a = n->properties; a; a = a->next) {
        xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
        m.insert(text(a->name), text(v));
        xmlFree(v);
      }
      for (xmlNodePtr c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) {
          xmlChar* v = xmlNodeGetContent(c);
          m.insert(text(c->name), text(v));
          xmlFree(v);
        }
      out << m;
    }
  xmlXPathFreeObject(obj);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return out;
}

// The stored single values of form 0503737 of the school, summed over the
// financing types asked for (0: all), by the field's number without its
// prefix ("3004" of UF_3004, "1004" of AF_1004).
QHash<QString, double> Stored737(TdmDB& d, qint64 orgId, qint64 fin) {
  QHash<QString, double> fields;
  TestExecute(d, false, [&] {
    const fb::TRowSet rows = TestExec(
        d,
        QStringLiteral("SELECT M.METACODE, SUM(D.VALUEFLT) FROM FORMDATA D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA JOIN "
                       "FORMHEADERS H ON D.ID_FORMHEADER = H.ID WHERE H.ID_ORGANIZATION = :O AND H.ID_REPORT = 55 AND "
                       "H.PERIOD = :P AND (:F = 0 OR H.ID_FIN = :F) GROUP BY M.METACODE"),
        {{QStringLiteral("O"), orgId}, {QStringLiteral("P"), kCurrent}, {QStringLiteral("F"), fin}});
    for (const QVariantList& row : rows.Rows)
      fields.insert(row[0].toString().trimmed().section(QLatin1Char('_'), 1), row[1].toDouble());
    return true;
  });
  return fields;
}

class OutsideFormatsTest : public ScriptExportTest {
 protected:
  void SetUp() override {
    ScriptExportTest::SetUp();
    const QString source = qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates/");
    for (const char* name : {"FNS_EXPORT.TXT", "FNS_0503737.XML", "GMU_EXPORT.TXT", "GMU_0503737.XML"}) {
      QFile::remove(templates->filePath(QString::fromLatin1(name)));
      ASSERT_TRUE(QFile::copy(source + QString::fromLatin1(name), templates->filePath(QString::fromLatin1(name)))) << name;
    }
  }
  // The school's requisites changed for one check; put back after it.
  void WithRekv(const std::function<void(TRekvArray&)>& change, const std::function<void()>& check) {
    TRekvArray rekv, changed;
    ASSERT_TRUE(db().OrgRekv_GetRekv(School().Id, rekv));
    changed = rekv;
    change(changed);
    ASSERT_TRUE(db().OrgRekv_Syn(School().Id, changed));
    check();
    ASSERT_TRUE(db().OrgRekv_Syn(School().Id, rekv));
  }
};

// The tax file of 0503737: its name from the requisites and the clock, a
// windows-1251 declaration, well-formed, the file's id its name, the head's
// name in three words, and one report per kind of financing whose lines'
// values equal the stored report of that kind; incomplete requisites give the
// message and no file.
TEST_F(OutsideFormatsTest, TaxFileOfThePlanReport) {
  QString why;
  TScriptExportResult r;
  ASSERT_TRUE(Export(School(), kCurrent, &r, &why, {}, TScriptKind::Tax)) << why.toStdString();
  const QString name = QStringLiteral("NO_OTCHPFHD_4612_4612_4612004111461201001_20261213_1.xml");
  ASSERT_EQ(Files(), QStringList{name});
  const QByteArray bytes = Bytes(name);
  EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"));
  QString parseError;
  const auto file = Elements(bytes, QStringLiteral("/*"), &parseError);
  ASSERT_TRUE(parseError.isEmpty()) << FromCp1251(bytes).toStdString();
  ASSERT_EQ(file.size(), 1);
  EXPECT_EQ(file[0].value(QStringLiteral("ИдФайл")), name.chopped(4));
  // The report date: the creation date of the first kind's stored report (the month's reports of one day).
  const auto doc = Elements(bytes, QStringLiteral("//Документ"), &parseError);
  ASSERT_EQ(doc.size(), 1);
  const QDateTime created = db().FormHeaders_GetDateCreateByOrgIdAndPeriod(School().Id, kCurrent);
  ASSERT_TRUE(created.isValid());
  EXPECT_EQ(doc[0].value(QStringLiteral("ДатаОтч")), created.date().toString(QStringLiteral("dd.MM.yyyy")));
  EXPECT_EQ(doc[0].value(QStringLiteral("ДатаДок")), QStringLiteral("13.12.2026"));
  const auto fio = Elements(bytes, QStringLiteral("//ФИО"), &parseError);
  ASSERT_EQ(fio.size(), 1);
  EXPECT_EQ(fio[0].value(QStringLiteral("Фамилия")), QStringLiteral("Васильева"));
  EXPECT_EQ(fio[0].value(QStringLiteral("Отчество")), QStringLiteral("Михайловна"));
  // One "ОтчетПланФХД" per kind of financing of the layout, each with the
  // stored report of its kind (the school has no kind 6: zeros there).
  const QList<qint64> kinds = {2, 4, 5, 6, 7};
  const auto reports = Elements(bytes, QStringLiteral("//ОтчетПланФХД"), &parseError);
  ASSERT_EQ(reports.size(), kinds.size());
  for (int k = 0; k < kinds.size(); ++k) EXPECT_EQ(reports[k].value(QStringLiteral("ВидФО")), QString::number(kinds[k]));
  const auto kindLines = [&](const QByteArray& b, qint64 kind) {
    return Elements(b, QStringLiteral("//ОтчетПланФХД[@ВидФО='%1']//*[@КодСтр]").arg(kind), &parseError);
  };
  const auto lines = Elements(bytes, QStringLiteral("//*[@КодСтр]"), &parseError);
  ASSERT_EQ(lines.size(), kinds.size() * kindLines(bytes, 2).size());
  int filledKinds = 0;
  for (const qint64 kind : kinds) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    const QHash<QString, double> stored = Stored737(db(), School().Id, kind);
    const auto of = kindLines(bytes, kind);
    ASSERT_GT(of.size(), 20);
    int filled = 0;
    for (const auto& line : of) {
      const QString stem = QString::number(line.value(QStringLiteral("КодСтр")).toInt());
      SCOPED_TRACE(stem.toStdString());
      EXPECT_NEAR(line.value(QStringLiteral("УтвПлан")).toDouble(), stored.value(stem + QStringLiteral("04")), 0.006);
      EXPECT_NEAR(line.value(QStringLiteral("ИспЛицСч")).toDouble(), stored.value(stem + QStringLiteral("05")), 0.006);
      if (line.value(QStringLiteral("УтвПлан")) != QLatin1String("0.00")) ++filled;
    }
    if (kind == 6) EXPECT_EQ(filled, 0);
    else EXPECT_GT(filled, 5);
    filledKinds += filled > 0 ? 1 : 0;
  }
  EXPECT_EQ(filledKinds, 4);
  ASSERT_EQ(r.Files.size(), 1);
  EXPECT_EQ(r.Files[0].Bytes, bytes.size());
  // Rows: the filled data lines, those with a value that is not zero.
  int nonZero = 0;
  for (const auto& line : lines) {
    bool any = false;
    for (const char* a : {"УтвПлан", "ИспЛицСч", "ИспБанкСч", "ИспКасса", "ИспНекас", "ИспВсего", "НеИсп"})
      any = any || line.value(QString::fromUtf8(a)) != QLatin1String("0.00");
    nonZero += any ? 1 : 0;
  }
  EXPECT_EQ(r.Files[0].Rows, nonZero);

  // `#TYPEVALUE`: whole numbers, zero "0".
  Clear();
  QByteArray script = ReadBytes(templates->filePath(QStringLiteral("FNS_EXPORT.TXT")));
  script.replace("#OUTPUT_DATA=", "#TYPEVALUE=1\r\n#OUTPUT_DATA=");
  WriteBytes(templates->filePath(QStringLiteral("FNS_EXPORT.TXT")), script);
  ASSERT_TRUE(Export(School(), kCurrent, &r, &why, {}, TScriptKind::Tax)) << why.toStdString();
  const QByteArray wholeBytes = Bytes(name);
  ASSERT_EQ(Elements(wholeBytes, QStringLiteral("//*[@КодСтр]"), &parseError).size(), lines.size());
  for (const qint64 kind : kinds) {
    const QHash<QString, double> stored = Stored737(db(), School().Id, kind);
    for (const auto& line : kindLines(wholeBytes, kind)) {
      const QString stem = QString::number(line.value(QStringLiteral("КодСтр")).toInt());
      SCOPED_TRACE(std::to_string(kind) + " " + stem.toStdString());
      // A kind without a stored report has only the skeleton's zero lines ("0.00").
      if (kind == 6) EXPECT_EQ(line.value(QStringLiteral("УтвПлан")).toDouble(), 0.0);
      else EXPECT_EQ(line.value(QStringLiteral("УтвПлан")), QString::number(std::llround(stored.value(stem + QStringLiteral("04")))));
    }
  }

  Clear();
  WithRekv(
      [](TRekvArray& k) {
        k[REKV_FNSCOD] = QStringLiteral("46");
        k[REKV_RUKFIO] = QStringLiteral("Васильева   Галина");
      },
      [&] {
        EXPECT_FALSE(Export(School(), kCurrent, &r, &why, {}, TScriptKind::Tax));
        EXPECT_EQ(why, QStringLiteral("Не заполнены реквизиты учреждения\r(код налогового органа, ФИО руководителя (полное))!"));
        EXPECT_EQ(Files(), QStringList());
      });
  // An INN that would leave the folder is refused as the requisites' check refuses it.
  WithRekv([](TRekvArray& k) { k[REKV_INN] = QStringLiteral("../../x"); },
           [&] {
             EXPECT_FALSE(Export(School(), kCurrent, &r, &why, {}, TScriptKind::Tax));
             EXPECT_EQ(why, QStringLiteral("Не заполнены реквизиты учреждения\r(ИНН/КПП)!"));
             EXPECT_EQ(Files(), QStringList());
           });
  // A script without the file name's prefix names the block.
  script = ReadBytes(templates->filePath(QStringLiteral("FNS_EXPORT.TXT")));
  script.replace("#PREFIXNAME=NO_OTCHPFHD", "// no prefix");
  WriteBytes(templates->filePath(QStringLiteral("FNS_EXPORT.TXT")), script);
  EXPECT_FALSE(Export(School(), kCurrent, &r, &why, {}, TScriptKind::Tax));
  EXPECT_TRUE(why.startsWith(QStringLiteral("FNS_EXPORT.TXT, блок «#FK_FORM=737» (строка "))) << why.toStdString();
  EXPECT_TRUE(why.contains(QStringLiteral("«#PREFIXNAME»"))) << why.toStdString();
  EXPECT_EQ(Files(), QStringList());
}

// The portal files of 0503737: one per financing type with data, one time
// stamp and the numbers _001, _002 ...; UTF-8, well-formed, every row on its
// lineCode and analyticCode line with the stored values of its financing
// type; the same clock and seed give the same bytes; missing OKTMO, INN and
// OKPO give one message and no file.
TEST_F(OutsideFormatsTest, PortalFilesOfThePlanReport) {
  const auto adjust = [](TExchangeContext& c) { c.NewGuid = TExchangeContext::SeededGuids(34); };
  QString why;
  TScriptExportResult r;
  ASSERT_TRUE(Export(School(), kCurrent, &r, &why, adjust, TScriptKind::Portal)) << why.toStdString();
  // The school reports financing types 2, 4, 5 and 7.
  const QList<qint64> fins = {2, 4, 5, 7};
  QStringList names;
  for (int n = 1; n <= fins.size(); ++n) names << QStringLiteral("F0503737_20261213102030_00%1.xml").arg(n);
  ASSERT_EQ(Files(), names);
  QHash<QString, QByteArray> first;
  for (int n = 0; n < names.size(); ++n) {
    SCOPED_TRACE(names[n].toStdString());
    const QByteArray bytes = Bytes(names[n]);
    first.insert(names[n], bytes);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    QString parseError;
    const auto head = Elements(bytes, QStringLiteral("//position"), &parseError);
    ASSERT_TRUE(parseError.isEmpty()) << bytes.toStdString();
    ASSERT_EQ(head.size(), 1);
    EXPECT_EQ(head[0].value(QStringLiteral("financialSupport")), QString::number(fins[n]));
    EXPECT_EQ(head[0].value(QStringLiteral("periodicity")), QStringLiteral("quarter"));
    EXPECT_EQ(head[0].value(QStringLiteral("reportDate")), QStringLiteral("2026-10-01"));
    const QHash<QString, double> stored = Stored737(db(), School().Id, fins[n]);
    const auto lines = Elements(bytes, QStringLiteral("//line"), &parseError);
    ASSERT_GT(lines.size(), 20);
    for (const auto& line : lines) {
      const QString stem = QString::number(line.value(QStringLiteral("lineCode")).toInt());
      SCOPED_TRACE(stem.toStdString());
      EXPECT_NEAR(line.value(QStringLiteral("approvedPlan")).toDouble(), stored.value(stem + QStringLiteral("04")), 0.006);
      EXPECT_NEAR(line.value(QStringLiteral("execPersonalAccounts")).toDouble(), stored.value(stem + QStringLiteral("05")),
                  0.006);
    }
  }
  Clear();
  ASSERT_TRUE(Export(School(), kCurrent, &r, &why, adjust, TScriptKind::Portal)) << why.toStdString();
  for (const QString& name : names) EXPECT_EQ(Bytes(name), first.value(name)) << name.toStdString();

  Clear();
  WithRekv(
      [](TRekvArray& k) {
        k[REKV_OKATO] = QString();
        k[REKV_INN] = QString();
        k[REKV_OKPO] = QString();
      },
      [&] {
        EXPECT_FALSE(Export(School(), kCurrent, &r, &why, adjust, TScriptKind::Portal));
        EXPECT_EQ(why, QStringLiteral("Не заполнены реквизиты учреждения\r(ОКТМО, ИНН/КПП, ОКПО)!"));
        EXPECT_EQ(Files(), QStringList());
      });
}

// The institution's name with the marks of XML stays well-formed and reads
// back as it is stored.
TEST_F(OutsideFormatsTest, NameWithMarksOfXmlStaysWellFormed) {
  const QString name = QStringLiteral("\"Рога & Копыта\" <1>");
  const auto rename = [&](const QString& to) {
    ASSERT_TRUE(TestExecute(db(), false, [&] {
      TestExec(db(), QStringLiteral("UPDATE ORGANIZATIONS SET ORGNAME = :N WHERE ID = :I"),
               {{QStringLiteral("N"), to}, {QStringLiteral("I"), School().Id}});
      return true;
    }));
  };
  rename(name);
  QString why;
  TScriptExportResult r;
  const bool tax = Export(School(), kCurrent, &r, &why, {}, TScriptKind::Tax);
  const QStringList taxFiles = Files();
  const QByteArray taxBytes = taxFiles.isEmpty() ? QByteArray() : Bytes(taxFiles[0]);
  Clear();
  const bool portal = Export(School(), kCurrent, &r, &why, {}, TScriptKind::Portal);
  const QStringList portalFiles = Files();
  const QByteArray portalBytes = portalFiles.isEmpty() ? QByteArray() : Bytes(portalFiles[0]);
  rename(School().Name);
  ASSERT_TRUE(tax);
  ASSERT_TRUE(portal) << why.toStdString();
  QString parseError;
  const auto org = Elements(taxBytes, QStringLiteral("//СвНП"), &parseError);
  ASSERT_TRUE(parseError.isEmpty()) << FromCp1251(taxBytes).toStdString();
  ASSERT_EQ(org.size(), 1);
  EXPECT_EQ(org[0].value(QStringLiteral("НаимОрг")), name);
  const auto founder = Elements(portalBytes, QStringLiteral("//founder"), &parseError);
  ASSERT_TRUE(parseError.isEmpty()) << portalBytes.toStdString();
  ASSERT_EQ(founder.size(), 1);
  EXPECT_EQ(founder[0].value(QStringLiteral("fullName")), name);
}

// Several portal files of one run: without a fixed clock a pause comes before
// each file and every name still carries the run's one time stamp. A file
// that fails (a row its skeleton has no line for) takes the run's earlier
// files with it.
TEST_F(OutsideFormatsTest, PortalFilesShareOneStampAndFailTogether) {
  QString why;
  TScriptExportResult r;
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(Export(School(), kCurrent, &r, &why, [](TExchangeContext& c) { c.Clock = nullptr; }, TScriptKind::Portal))
      << why.toStdString();
  EXPECT_GE(clock.elapsed(), 4 * 800);
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 4);
  for (int n = 0; n < files.size(); ++n) {
    EXPECT_TRUE(files[n].startsWith(QStringLiteral("F0503737_"))) << files[n].toStdString();
    EXPECT_EQ(files[n].mid(9, 14), files[0].mid(9, 14));
    EXPECT_TRUE(files[n].endsWith(QStringLiteral("_00%1.xml").arg(n + 1))) << files[n].toStdString();
  }

  // The second block reads a skeleton without the line of 041 (analytic 131), which it fills.
  Clear();
  QByteArray skeleton = ReadBytes(templates->filePath(QStringLiteral("GMU_0503737.XML")));
  QList<QByteArray> kept;
  for (const QByteArray& line : skeleton.split('\n'))
    if (!line.startsWith("CODESTR=041=")) kept << line;
  WriteBytes(templates->filePath(QStringLiteral("GMU_NO030.XML")), kept.join('\n'));
  QByteArray script = ReadBytes(templates->filePath(QStringLiteral("GMU_EXPORT.TXT")));
  const qsizetype second = script.indexOf("#TEMPLATE=GMU_0503737.XML", script.indexOf("#FK_FORM=GMU737_4"));
  ASSERT_GT(second, 0);
  script.replace(second, qstrlen("#TEMPLATE=GMU_0503737.XML"), "#TEMPLATE=GMU_NO030.XML");
  WriteBytes(templates->filePath(QStringLiteral("GMU_EXPORT.TXT")), script);
  EXPECT_FALSE(Export(School(), kCurrent, &r, &why, {}, TScriptKind::Portal));
  EXPECT_TRUE(why.contains(QStringLiteral("041"))) << why.toStdString();
  EXPECT_TRUE(why.contains(QStringLiteral("131"))) << why.toStdString();
  EXPECT_EQ(Files(), QStringList());
  EXPECT_TRUE(r.Files.isEmpty());
}

}  // namespace
