// The outside formats' files of the demo, byte for byte: the demo made by
// rdxctl with a fixed day, exported with a fixed clock and GUID seed under a C
// and a Russian locale, each file equal to its golden copy in
// tests/fixtures/golden (RDX_WRITE_GOLDEN=1 writes the copies instead). The
// treasury files read back by tests/tools/treasury_reader.py, the tax and
// portal files parsed by libxml2 and read back by python3's xml.etree; their
// figures against the stored reports read by SQL.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "db/DBManager.h"
#include "util/CodePage.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <memory>

namespace {

const QString kPeriod = QStringLiteral("2026-09");
const QDate kPeriodDate(2026, 9, 1);
const QString kSchool = QStringLiteral("4600000100010000");

// One export of the golden set: its folder under golden/, institution, report set, format.
struct TGoldenRun {
  const char* Folder;
  const char* Org;
  const char* Set;
  const char* Format;
};
// The financial body (0503127, 0503169D/K, 0503387 on its own set), a
// state-run kindergarten (0503127, 0503169D/K), a budget-funded school and
// kindergarten (0503737 per kind of financing, with capital investments at
// the second; 0503769D/K), an autonomous gymnasium; the school's tax and
// portal files.
const TGoldenRun kRuns[] = {
    {"treasury/body", "4600000000000000", "QUARTER_FO", "treasury"},
    {"treasury/state-run", "4600000100030000", "QUARTER", "treasury"},
    {"treasury/budget-funded", "4600000100010000", "QUARTER", "treasury"},
    {"treasury/budget-funded-2", "4600000100040000", "QUARTER", "treasury"},
    {"treasury/autonomous", "4600000100020000", "QUARTER", "treasury"},
    {"tax/budget-funded", "4600000100010000", "QUARTER", "tax"},
    {"portal/budget-funded", "4600000100010000", "QUARTER", "portal"},
};

QString Source() { return qEnvironmentVariable("RDX_SOURCE_DIR"); }
QString GoldenDir() { return Source() + QStringLiteral("/tests/fixtures/golden"); }

struct TProcessRun {
  int Code = -1;
  QByteArray Out, Err;
};
TProcessRun RunProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  TProcessRun r;
  if (!p.waitForStarted() || !p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    r.Err = "did not run: " + program.toUtf8();
    return r;
  }
  r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = p.readAllStandardOutput();
  r.Err = p.readAllStandardError();
  return r;
}
QJsonObject RunPython(const QString& script, const QStringList& args) {
  const TProcessRun r = RunProcess(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  return QJsonDocument::fromJson(r.Out).object();
}

class GoldenExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tdb = new TTestDb;
    tmp = new QTemporaryDir;
    env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("RDX_HOME"));  // the demo is made from the build's program folder
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), tmp->filePath(QStringLiteral("tmp")));
    QDir().mkpath(tmp->filePath(QStringLiteral("tmp")));
    // A Russian locale of our own where the system has none.
    QDir().mkpath(tmp->filePath(QStringLiteral("locale")));
    QProcess def;
    def.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("ru_RU"), QStringLiteral("-f"),
                                           QStringLiteral("UTF-8"), tmp->filePath(QStringLiteral("locale/ru_RU.UTF-8"))});
    def.waitForFinished(120000);
    dbName = TestDbName(TestDbFolder() + QStringLiteral("/golden-") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                        QStringLiteral(".fdb"));
    const TRdxctlRun r = RunRdxctl({QStringLiteral("demo"), QStringLiteral("create"), dbName, QStringLiteral("--today"),
                                    QStringLiteral("2026-12-13")},
                                   env);
    made = r.Code == 0;
    if (!made) why = r.Err + r.Out;
  }
  // The demo database for reading back; an embedded engine of this process
  // keeps rdxctl out of it, so Export closes it first.
  static TdmDB& Demo() {
    if (!demo) {
      demo = new TdmDB;
      demo->SetDatabaseName(dbName);
    }
    if (!demo->Connected()) EXPECT_TRUE(demo->ConnectDB()) << demo->GetLastError().toStdString();
    return *demo;
  }
  static void TearDownTestSuite() {
    if (demo && demo->Connected()) demo->DisconnectDB();
    delete demo;
    demo = nullptr;
    delete tmp;
    delete tdb;
  }
  void SetUp() override { ASSERT_TRUE(made) << why.toStdString(); }

  static QProcessEnvironment Locale(bool russian) {
    QProcessEnvironment e = env;
    if (russian) {
      e.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
      e.insert(QStringLiteral("LOCPATH"), tmp->filePath(QStringLiteral("locale")));
    } else {
      e.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    }
    return e;
  }

  // Exports one run into `to`; the names of the files made.
  static QStringList Export(const TGoldenRun& run, const QString& to, const QProcessEnvironment& e) {
    QDir().mkpath(to);
    if (demo && demo->Connected()) demo->DisconnectDB();
    const TRdxctlRun r = RunRdxctl(
        {QStringLiteral("export"), dbName, QStringLiteral("--org"), QString::fromLatin1(run.Org), QStringLiteral("--period"),
         kPeriod, QStringLiteral("--set"), QString::fromLatin1(run.Set), QStringLiteral("--format"),
         QString::fromLatin1(run.Format), QStringLiteral("--to"), to, QStringLiteral("--templates"),
         Source() + QStringLiteral("/templates"), QStringLiteral("--now"), QStringLiteral("2026-12-14T10:00:00"),
         QStringLiteral("--guid-seed"), QStringLiteral("7")},
        e);
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString() << r.Out.toStdString();
    return QDir(to).entryList(QDir::Files, QDir::Name);
  }

  // Stored sums of a multi-row report: SUM1 ... SUM14 summed over the rows
  // of the group (0: every group) whose line code lies in [low, high] (high
  // 0: any), by line code (CODE_STR printed as a number) or all in one ("").
  static std::map<QString, std::vector<double>> StoredMR(const QString& org, qint64 report, qint64 fin, int group,
                                                         double low, double high, bool byCode) {
    std::map<QString, std::vector<double>> out;
    QString sums;
    for (int n = 1; n <= 14; ++n) sums += QStringLiteral(", SUM(D.SUM%1)").arg(n);
    const bool done = TestExecute(Demo(), false, [&] {
      const fb::TRowSet rows = TestExec(
          Demo(),
          QStringLiteral("SELECT D.CODE_STR") + sums +
              QStringLiteral(" FROM FORMDATAMR D JOIN FORMHEADERS H ON D.ID_FORMHEADER = H.ID JOIN ORGANIZATIONS O ON "
                             "O.ID = H.ID_ORGANIZATION WHERE O.ORGCODE = :O AND H.ID_REPORT = :R AND H.PERIOD = :P AND "
                             "(:F = 0 OR H.ID_FIN = :F) AND (:G = 0 OR D.NUM_GROUP = :G) AND (:HI = 0 OR D.CODE_STR "
                             "BETWEEN :LO AND :HI) GROUP BY D.CODE_STR"),
          {{QStringLiteral("O"), org},
           {QStringLiteral("R"), report},
           {QStringLiteral("P"), kPeriodDate},
           {QStringLiteral("F"), fin},
           {QStringLiteral("G"), group},
           {QStringLiteral("LO"), low},
           {QStringLiteral("HI"), high}});
      for (const QVariantList& row : rows.Rows) {
        std::vector<double>& v = out[byCode ? QString::number(row[0].toDouble()) : QString()];
        v.resize(14);
        for (int n = 0; n < 14; ++n) v[n] += row[n + 1].toDouble();
      }
      return true;
    });
    EXPECT_TRUE(done) << demo->GetLastError().toStdString();
    return out;
  }
  // Stored single values of 0503737 of the financing type (0: all), by the
  // field's number without its prefix ("3004" of UF_3004).
  static QHash<QString, double> Stored737(const QString& org, qint64 fin) {
    QHash<QString, double> fields;
    const bool done = TestExecute(Demo(), false, [&] {
      const fb::TRowSet rows = TestExec(
          Demo(),
          QStringLiteral("SELECT M.METACODE, SUM(D.VALUEFLT) FROM FORMDATA D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA JOIN "
                         "FORMHEADERS H ON D.ID_FORMHEADER = H.ID JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION WHERE "
                         "O.ORGCODE = :O AND H.ID_REPORT = 55 AND H.PERIOD = :P AND (:F = 0 OR H.ID_FIN = :F) GROUP BY "
                         "M.METACODE"),
          {{QStringLiteral("O"), org}, {QStringLiteral("P"), kPeriodDate}, {QStringLiteral("F"), fin}});
      for (const QVariantList& row : rows.Rows)
        fields[row[0].toString().trimmed().section(QLatin1Char('_'), 1)] += row[1].toDouble();
      return true;
    });
    EXPECT_TRUE(done) << demo->GetLastError().toStdString();
    return fields;
  }

  static inline TTestDb* tdb = nullptr;
  static inline QTemporaryDir* tmp = nullptr;
  static inline TdmDB* demo = nullptr;
  static inline QProcessEnvironment env;
  static inline QString dbName;
  static inline bool made = false;
  static inline QString why;
};

// Every run under the C and the Russian locale gives exactly the golden
// files: the same names, the same bytes. The treasury runs together give a
// file of every form of the shipped script.
TEST_F(GoldenExportTest, EveryFileEqualsItsGoldenCopyUnderEitherLocale) {
  const bool write = qEnvironmentVariable("RDX_WRITE_GOLDEN") == QLatin1String("1");
  // The Russian locale is in effect for a program started with it.
  const TProcessRun probe = RunProcess(QStringLiteral("/usr/bin/printf"), {QStringLiteral("%.2f"), QStringLiteral("1.5")}, Locale(true));
  ASSERT_EQ(probe.Out, QByteArray("1,50")) << "no Russian locale: " << probe.Err.toStdString();
  QSet<QString> treasuryForms;
  for (const bool russian : {false, true}) {
    for (const TGoldenRun& run : kRuns) {
      SCOPED_TRACE(std::string(run.Folder) + (russian ? " ru_RU.UTF-8" : " C"));
      const QString to = tmp->filePath(QStringLiteral("out/%1/").arg(russian ? QStringLiteral("ru") : QStringLiteral("c")) +
                                       QString::fromLatin1(run.Folder));
      const QStringList files = Export(run, to, Locale(russian));
      ASSERT_FALSE(files.isEmpty());
      const QString golden = GoldenDir() + QLatin1Char('/') + QString::fromLatin1(run.Folder);
      if (write && !russian) {
        QDir(golden).removeRecursively();
        for (const QString& f : files) WriteBytes(golden + QLatin1Char('/') + f, ReadBytes(to + QLatin1Char('/') + f));
      }
      EXPECT_EQ(files, QDir(golden).entryList(QDir::Files, QDir::Name));
      for (const QString& f : files) {
        const QByteArray want = ReadBytes(golden + QLatin1Char('/') + f);
        EXPECT_FALSE(want.isEmpty()) << "no golden copy of " << f.toStdString();
        EXPECT_TRUE(ReadBytes(to + QLatin1Char('/') + f) == want) << f.toStdString() << " differs from its golden copy";
        if (QLatin1String(run.Format) == QLatin1String("treasury")) treasuryForms << f.chopped(QStringLiteral("Q01.TXT").size());
      }
    }
  }
  // The forms of the shipped script; 337v (temporary funds) exists only in the
  // earlier layout of 0503737, which no period of the demo has.
  QSet<QString> scriptForms;
  const QString script = FromCp1251(ReadBytes(Source() + QStringLiteral("/templates/FK_EXPORT.TXT")));
  static const QRegularExpression block(QStringLiteral("^#FK_FORM=([^,\\r\\n]+),0?[1-9]"), QRegularExpression::MultilineOption);
  for (auto it = block.globalMatch(script); it.hasNext();) scriptForms << it.next().captured(1).trimmed();
  ASSERT_TRUE(scriptForms.contains(QStringLiteral("337v")));
  scriptForms.remove(QStringLiteral("337v"));
  EXPECT_EQ(treasuryForms, scriptForms);
}

// The golden treasury files read back by the python3 reader (envelope,
// sections, footer, fields per data line) and their sums per section and line
// code equal to the stored reports.
TEST_F(GoldenExportTest, TreasuryFilesReadBackToTheStoredReports) {
  const QString reader = Source() + QStringLiteral("/tests/tools/treasury_reader.py");
  const QString script = Source() + QStringLiteral("/templates/FK_EXPORT.TXT");
  int files = 0, compared = 0;
  // 0503737 by form letter: the financing type.
  const QHash<QString, qint64> fin737 = {{QStringLiteral("337d"), 2}, {QStringLiteral("337z"), 4}, {QStringLiteral("337i"), 5},
                                         {QStringLiteral("337c"), 6}, {QStringLiteral("337m"), 7}};
  // 0503127 sections by line-code range.
  const std::map<QString, std::pair<double, double>> range127 = {
      {QStringLiteral("1"), {1, 199}}, {QStringLiteral("2"), {200, 499}}, {QStringLiteral("3"), {500, 999}}};
  // 0503169 / 0503769 sections by group: 1 -> 1, 2 -> 3 (overdue debts), 3 -> 2.
  const QHash<QString, int> group169 = {{QStringLiteral("1"), 1}, {QStringLiteral("2"), 3}, {QStringLiteral("3"), 2}};
  const QHash<QString, qint64> report169 = {
      {QStringLiteral("269D"), 48}, {QStringLiteral("269K"), 50}, {QStringLiteral("369D"), 56}, {QStringLiteral("369K"), 57}};
  for (const TGoldenRun& run : kRuns) {
    if (QLatin1String(run.Format) != QLatin1String("treasury")) continue;
    const QString folder = GoldenDir() + QLatin1Char('/') + QString::fromLatin1(run.Folder);
    const QString org = QString::fromLatin1(run.Org);
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
      SCOPED_TRACE((org + QLatin1Char(' ') + name).toStdString());
      ++files;
      const QString form = name.chopped(QStringLiteral("Q01.TXT").size());
      const QJsonObject read = RunPython(reader, {folder + QLatin1Char('/') + name, script, form});
      ASSERT_EQ(read[QStringLiteral("form")].toString(), form);
      ASSERT_GT(read[QStringLiteral("lines")].toInt(), 0);
      const QJsonObject sections = read[QStringLiteral("sections")].toObject();
      for (auto s = sections.begin(); s != sections.end(); ++s) {
        // "ТБ=01": the section by its number.
        const QString section = QString::number(s.key().toInt());
        const QJsonObject codes = s.value().toObject()[QStringLiteral("codes")].toObject();
        // The sum items the section writes, from its lines.
        QSet<QString> items;
        for (const QJsonValue& c : codes)
          for (const QString& k : c.toObject().keys()) items << k;
        const auto itemNumber = [](const QString& item) { return item.mid(3).toInt(); };
        if (fin737.contains(form)) {
          const QHash<QString, double> stored = Stored737(org, fin737[form]);
          for (auto c = codes.begin(); c != codes.end(); ++c) {
            const QString stem = QString::number(c.key().toInt());
            const QJsonObject sums = c.value().toObject();
            for (const QString& item : sums.keys()) {
              // SUMk is graph 3 + k: the field stem + "04" ... stem + "10".
              const QString field = stem + QStringLiteral("%1").arg(3 + itemNumber(item), 2, 10, QLatin1Char('0'));
              EXPECT_NEAR(sums[item].toDouble(), stored.value(field), 0.006) << c.key().toStdString() << ' ' << item.toStdString();
              ++compared;
            }
          }
          // Every stored line with a figure of the section's range is in the file.
          const int low = section == QLatin1String("1") ? 1 : section == QLatin1String("2") ? 200 : section == QLatin1String("3") ? 500 : 900;
          const int high = section == QLatin1String("1") ? 199 : section == QLatin1String("2") ? 499 : section == QLatin1String("3") ? 899 : 999;
          for (auto f = stored.cbegin(); f != stored.cend(); ++f) {
            const int stem = f.key().chopped(2).toInt(), graph = f.key().right(2).toInt();
            if (stem < low || stem > high || graph < 4 || graph > 10 || std::fabs(f.value()) < 0.005) continue;
            const QString code = QStringLiteral("%1").arg(stem, 3, 10, QLatin1Char('0'));
            EXPECT_TRUE(codes.contains(code)) << "stored line " << code.toStdString() << " missing";
          }
        } else if (form == QLatin1String("227")) {
          ASSERT_TRUE(range127.count(section));
          const auto [low, high] = range127.at(section);
          const auto stored = StoredMR(org, 58, 1, 0, low, high, true);
          QSet<QString> keys;
          for (const auto& [code, v] : stored) keys << code;
          // The file writes the line code with its three digits ("010"), the store keeps the number.
          QHash<QString, QJsonObject> written;
          for (auto c = codes.begin(); c != codes.end(); ++c) {
            EXPECT_EQ(c.key().size(), 3) << c.key().toStdString();
            written.insert(QString::number(c.key().toInt()), c.value().toObject());
          }
          for (const QString& k : written.keys()) keys << k;
          for (const QString& code : keys) {
            const std::vector<double> want = stored.count(code) ? stored.at(code) : std::vector<double>(14);
            for (const QString& item : items) {
              EXPECT_NEAR(written.value(code)[item].toDouble(), want[itemNumber(item) - 1], 0.006)
                  << "line " << code.toStdString() << ' ' << item.toStdString();
              ++compared;
            }
          }
        } else if (report169.contains(form)) {
          ASSERT_TRUE(group169.contains(section));
          const qint64 fin = form.startsWith(QLatin1Char('2')) ? 1 : 0;
          const auto stored = StoredMR(org, report169[form], fin, group169[section], 0, 0, false);
          const std::vector<double> want = stored.count(QString()) ? stored.at(QString()) : std::vector<double>(14);
          for (const QString& item : items) {
            double total = 0;
            for (const QJsonValue& c : codes) total += c.toObject()[item].toDouble();
            EXPECT_NEAR(total, want[itemNumber(item) - 1], 0.006) << "section " << section.toStdString() << ' ' << item.toStdString();
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GE(files, 20);
  EXPECT_GT(compared, 300);
}

// python3's xml.etree over a golden XML file: per element that carries
// `code` (as an attribute or a child element), its attributes and the texts
// of its child elements; the same of the root and of the first element named
// `head` (none when empty).
const char* const kEtreeReader = R"PY(
import json, sys
import xml.etree.ElementTree as ET
def values(e):
    d = dict(e.attrib)
    d.update({c.tag: (c.text or "") for c in e})
    return d
root = ET.parse(sys.argv[1]).getroot()
code, head = sys.argv[2], sys.argv[3]
def lines(e):
    return [values(x) for x in e.iter() if code in values(x)]
# The parts of the file: each element named `head` with its own lines.
parts = [{"head": values(p), "lines": lines(p)} for p in root.iter(head)]
print(json.dumps({"root": values(root), "lines": lines(root), "parts": parts}, ensure_ascii=False))
)PY";

// The golden tax and portal files: well-formed for libxml2, the tax file's
// windows-1251 declaration and its ИдФайл equal to its name, and the values
// python3 reads back equal to the stored 0503737: every "ОтчетПланФХД" of
// the tax file to the report of the kind in its "ВидФО" (each kind of the
// layout once), each portal file to the report of its own kind.
TEST_F(GoldenExportTest, XmlFilesReadBackToTheStoredReport) {
  const QString reader = tmp->filePath(QStringLiteral("etree_reader.py"));
  WriteBytes(reader, kEtreeReader);
  struct TXmlCase {
    const char* Folder;
    const char* CodeAttribute;
    const char* Plan;
    const char* Execution;
    const char* Head;
    const char* Kind;  // the element or attribute of the head that holds the kind of financing
  };
  const TXmlCase cases[] = {
      {"tax/budget-funded", "КодСтр", "УтвПлан", "ИспЛицСч", "ОтчетПланФХД", "ВидФО"},
      {"portal/budget-funded", "lineCode", "approvedPlan", "execPersonalAccounts", "position", "financialSupport"},
  };
  for (const TXmlCase& c : cases) {
    const QString folder = GoldenDir() + QLatin1Char('/') + QString::fromLatin1(c.Folder);
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << c.Folder;
    const bool tax = QLatin1String(c.Folder).startsWith(QLatin1String("tax"));
    for (const QString& name : names) {
      SCOPED_TRACE(name.toStdString());
      const QByteArray bytes = ReadBytes(folder + QLatin1Char('/') + name);
      xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), "golden.xml", nullptr, XML_PARSE_NONET);
      ASSERT_NE(doc, nullptr) << "not well-formed";
      xmlFreeDoc(doc);
      EXPECT_TRUE(bytes.startsWith(tax ? "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                                       : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
      const QJsonObject read = RunPython(reader, {folder + QLatin1Char('/') + name, QString::fromUtf8(c.CodeAttribute),
                                                  QString::fromUtf8(c.Head)});
      if (tax) EXPECT_EQ(read[QStringLiteral("root")].toObject()[QStringLiteral("ИдФайл")].toString(), name.chopped(4));
      const QJsonArray parts = read[QStringLiteral("parts")].toArray();
      // Every line of the file belongs to one part.
      qsizetype inParts = 0;
      QList<qint64> kinds;
      int filled = 0, filledParts = 0;
      for (const QJsonValue& pv : parts) {
        const QJsonObject part = pv.toObject();
        const qint64 fin = part[QStringLiteral("head")].toObject()[QString::fromUtf8(c.Kind)].toString().toLongLong();
        SCOPED_TRACE("kind " + std::to_string(fin));
        ASSERT_GT(fin, 0);
        kinds << fin;
        const QHash<QString, double> stored = Stored737(kSchool, fin);
        const QJsonArray lines = part[QStringLiteral("lines")].toArray();
        ASSERT_GT(lines.size(), 20);
        inParts += lines.size();
        int partFilled = 0;
        for (const QJsonValue& v : lines) {
          const QJsonObject line = v.toObject();
          const QString stem = QString::number(line[QString::fromUtf8(c.CodeAttribute)].toString().toInt());
          SCOPED_TRACE(stem.toStdString());
          EXPECT_NEAR(line[QString::fromUtf8(c.Plan)].toString().toDouble(), stored.value(stem + QStringLiteral("04")), 0.006);
          EXPECT_NEAR(line[QString::fromUtf8(c.Execution)].toString().toDouble(), stored.value(stem + QStringLiteral("05")), 0.006);
          if (std::fabs(stored.value(stem + QStringLiteral("04"))) >= 0.005) ++partFilled;
        }
        filled += partFilled;
        filledParts += partFilled > 0 ? 1 : 0;
      }
      EXPECT_EQ(inParts, read[QStringLiteral("lines")].toArray().size());
      if (tax) {
        // One report per kind of the layout in force, in order; the school
        // has figures of more than one, so a sum over kinds cannot pass.
        EXPECT_EQ(kinds, (QList<qint64>{2, 4, 5, 6, 7}));
        EXPECT_GE(filledParts, 2);
      } else {
        EXPECT_EQ(kinds.size(), 1);
      }
      EXPECT_GT(filled, 5);
    }
  }
}

// The reader itself refuses what breaks the layout: a golden file with one
// fault each gives exit 1 and names it.
TEST_F(GoldenExportTest, TreasuryReaderRefusesABrokenLayout) {
  const QString reader = Source() + QStringLiteral("/tests/tools/treasury_reader.py");
  const QString script = Source() + QStringLiteral("/templates/FK_EXPORT.TXT");
  const QByteArray good = ReadBytes(GoldenDir() + QStringLiteral("/treasury/state-run/227Q01.TXT"));
  ASSERT_FALSE(good.isEmpty());
  const auto cp = [](const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); };
  struct TCase {
    const char* Fault;
    QByteArray From, To;
    const char* Message;
  };
  const TCase cases[] = {
      {"envelope keys swapped", cp("ПРД=4\r\nРДТ=01.10.2026\r\n"), cp("РДТ=01.10.2026\r\nПРД=4\r\n"), "ПРД= expected"},
      {"another form", cp("КОДФ=227\r\n"), cp("КОДФ=269D\r\n"), "form"},
      {"section without #$", cp("ТБ=01\r\n#$\r\n"), cp("ТБ=01\r\n"), "'#$' expected"},
      {"a field too many", "|0|0|", "|0|0|0|", "fields, the section's blocks have"},
      {"a line without its last bar", "|\r\n#\r\n", "\r\n#\r\n", "ending by '|'"},
      {"a bare LF", "#@\r\n", "#@\n", "CR LF"},
      {"no end mark", "\r\n##\r\n", "\r\n", "'##'"},
      {"a section of no block", cp("ТБ=01\r\n"), cp("ТБ=07\r\n"), "has no block"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fault);
    QByteArray bad = good;
    const qsizetype at = bad.indexOf(c.From);
    ASSERT_GE(at, 0);
    bad.replace(at, c.From.size(), c.To);
    const QString file = tmp->filePath(QStringLiteral("broken.TXT"));
    WriteBytes(file, bad);
    const TProcessRun r = RunProcess(QStringLiteral("/usr/bin/python3"), {reader, file, script, QStringLiteral("227")});
    EXPECT_EQ(r.Code, 1) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.contains(c.Message)) << r.Err.toStdString();
  }
  WriteBytes(tmp->filePath(QStringLiteral("good.TXT")), good);
  EXPECT_EQ(RunProcess(QStringLiteral("/usr/bin/python3"), {reader, tmp->filePath(QStringLiteral("good.TXT")), script, QStringLiteral("227")}).Code, 0);
}

}  // namespace
