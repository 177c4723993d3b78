// The import engine: which files it refuses, and that a refused, failed or
// stopped file leaves the database exactly as it was; the dry run and the
// summary; the folder listing.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "ExchangeTestSupport.h"
#include "TestSupport.h"
#include "TimeZoneGuard.h"
#include "core/Hooks.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ExportControl.h"
#include "exchange/ImportControl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// A small exchange document: one institution, one report, its DATA elements.
QByteArray Doc(const QString& orgCode, const QString& period, const QString& report, const QString& fin,
               const QString& data, const QString& extraReportAttributes = QString()) {
  return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RDX VER=\"1.0.500\">\n <ORG CODE=\"%1\" NAME=\"У\">\n"
                         "  <REPORT CODE=\"%3\" NAME=\"О\" PERIOD=\"%2\" FIN=\"%4\" ORGTYPE=\"2\" VER=\"001\" TODAY=\"15.01.2025\"%6>\n"
                         "%5  </REPORT>\n </ORG>\n</RDX>\n")
              .arg(orgCode, period, report, fin, data, extraReportAttributes))
      .toUtf8();
}

QString Value(const QString& code, const QString& flt) {
  return QStringLiteral("   <DATA CODE=\"%1\" NAME=\"Поле\" VALTYPE=\"2\" VALUESTR=\"\" VALUEINT=\"0\" VALUEFLT=\"%2\"/>\n").arg(code, flt);
}

// A single value of any type, with its own name.
QString Field(const char* code, const char* name, int valType, const char* str, const char* valueInt, const char* valueFlt) {
  return QStringLiteral("   <DATA CODE=\"%1\" NAME=\"%2\" VALTYPE=\"%3\" VALUESTR=\"%4\" VALUEINT=\"%5\" VALUEFLT=\"%6\"/>\n")
      .arg(QLatin1String(code), QString::fromUtf8(name))
      .arg(valType)
      .arg(QString::fromUtf8(str), QLatin1String(valueInt), QLatin1String(valueFlt));
}

// Stops the progress after a number of polls.
class TStopAfter : public TProgressSink {
 public:
  explicit TStopAfter(int polls) : polls_(polls) { UiHooks().ProgressSink = this; }
  ~TStopAfter() override { UiHooks().ProgressSink = nullptr; }
  void Progress(int, const QString&, const QString&, bool, bool) override {}
  bool Stopped() override { return --polls_ < 0; }

 private:
  int polls_;
};

class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    ids = SeedExchangeConfig(db);
    StoreSampleReports(db, ids);
    // The school's own file, as its program would have written it.
    TExportControl exp(db, TestContext(ids, ids.School, tmp.path()));
    QDir().mkpath(tmp.filePath(QStringLiteral("school")));
    ASSERT_TRUE(exp.ExecuteExport(tmp.filePath(QStringLiteral("school")), false, ids.School, 0)) << exp.GetLastError().toStdString();
    schoolFile = tmp.filePath(QStringLiteral("school/") + ExchangeFileName(kSchoolCode, kPeriod));
  }
  TImportControl& Importer() {
    if (!imp) {
      TExchangeContext c = TestContext(ids, ids.Ministry, tmp.path());
      c.BackupDir = tmp.filePath(QStringLiteral("BACKUP"));
      imp = std::make_unique<TImportControl>(db, c);
    }
    return *imp;
  }
  TImportSummary Run(const QStringList& files, bool dryRun = false, bool skipImported = true) {
    TImportOptions o;
    o.DryRun = dryRun;
    o.SkipImported = skipImported;
    return Importer().ImportFiles(files, o);
  }
  // Accepts everything the institution stored for the month.
  void Accept(qint64 org, const QDate& period) {
    ASSERT_TRUE(db.FormHeaders_SetDateAccept(org, period, QDateTime(QDate(2025, 1, 10), QTime(12, 0))));
  }
  // Stores one value for another institution or month, so that a wrong file has something to damage.
  void StoreOther(qint64 org, const QDate& period) {
    const qint64 h = db.FormHeaders_Syn(org, ids.Single, period, 4, 2);
    ASSERT_GT(h, 0);
    ASSERT_GT(db.FormMetaData_Syn(ids.Single, h, QStringLiteral("UF_3"), QStringLiteral("Поле"), 2, QString(), 0, 555.0), 0);
    ASSERT_GT(db.FormHeaders_SetDates(h, kCreated, kCreated, QDateTime()), 0);
  }

  TTempHome home;
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TExchangeIds ids;
  QTemporaryDir tmp;
  QString schoolFile;
  std::unique_ptr<TImportControl> imp;
};

// Files the import must not take: each is refused with its reason, the run
// goes on, nothing stored changes, and no question is asked.
TEST_F(Import, FilesThatMustNotBeTakenAreRefusedAndChangeNothing) {
  // Reports another file could overwrite: the kindergarten's (accepted) and the school's November (accepted).
  StoreOther(ids.Kindergarten, kPeriod);
  Accept(ids.Kindergarten, kPeriod);
  StoreOther(ids.School, QDate(2024, 11, 1));
  Accept(ids.School, QDate(2024, 11, 1));
  const QString valid = Value(QStringLiteral("UF_3"), QStringLiteral("1"));
  const struct {
    const char* name;
    QByteArray content;
    const char* reason;
  } cases[] = {
      {"school.xml", Doc(kSchoolCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"), valid),
       "не является именем файла обмена"},
      {"0900000000000000_202412.xml", Doc(QStringLiteral("0900000000000000"), QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"), valid),
       "не найдено в справочнике учреждений"},
      {"0200010001000000_202412.xml", Doc(kOtherCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"), valid),
       "не подчинено"},
      // Named after the school, holding the (accepted) kindergarten's reports.
      {"0100010001000000_202412.xml", Doc(kKindergartenCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"), valid),
       "содержит отчеты учреждения"},
      // A December file holding the (accepted) November.
      {"0100010001000000_202412.xml", Doc(kSchoolCode, QStringLiteral("01.11.2024"), QStringLiteral("0503387"), QStringLiteral("4"), valid),
       "относится к периоду 01.11.2024"},
      {"0100010001000000_202412.xml", Doc(kSchoolCode, QStringLiteral("01.12.2024"), QStringLiteral("0509999"), QStringLiteral("4"), valid),
       "Отчет с кодом «0509999» не найден"},
      {"0100010001000000_202412.xml", Doc(kSchoolCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("9"), valid),
       "Вид финансового обеспечения «9»"},
      {"0100010001000000_202412.xml", Doc(kSchoolCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"),
                                          valid + Value(QStringLiteral("UF_4"), QStringLiteral("12abc"))),
       "«12abc» не является числом"},
      {"0100010001000000_202412.xml", Doc(kSchoolCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"),
                                          QStringLiteral("   <DATA CODE=\"UF_1\" NAME=\"П\" VALTYPE=\"0\" VALUESTR=\"%1\"/>\n")
                                              .arg(QString(1025, QChar(0x0416)))),
       "длиннее 1024 символов"},
      {"0100010001000000_202412.xml", Doc(kSchoolCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"),
                                          QStringLiteral("   <DATA CODE=\"UF_1\" NAME=\"П\" VALTYPE=\"7\"/>\n")),
       "Неверный тип значения"},
      {"0100010001000000_202412.xml", Doc(kSchoolCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"),
                                          valid, QStringLiteral(" ORGTYPE2=\"1\"")).replace("ORGTYPE=\"2\"", "ORGTYPE=\"8\""),
       "Неверный тип учреждения"},
      {"0100010001000000_202412.xml", "<?xml version=\"1.0\"?><ROOT/>", "Неожиданный элемент «ROOT»"},
      {"0100010001000000_202412.xml",
       QByteArray("<RDX><ORG CODE=\"0100010001000000\"><DATA CODE=\"UF_1\" VALTYPE=\"0\"/></ORG></RDX>"), "Неожиданный элемент «DATA»"},
      {"0100010001000000_202412.xml", "", "Файл обмена пуст (0 байт)"},
      {"0100010001000000_202412.xml", "<?xml version=\"1.0\"?>\r\n \r\n", "Файл обмена не содержит данных"},
  };
  const QByteArray before = FormTablesChecksum(db);
  const QStringList storedBefore = StoredValues(db, ids.School);
  TDialogRecorder dialogs;
  int n = 0;
  for (const auto& c : cases) {
    const QString path = WriteBytes(tmp.filePath(QStringLiteral("case%1/").arg(n++) + QLatin1String(c.name)), c.content,
                               QDateTime(QDate(2025, 2, 1), QTime(8, 0)));
    const TImportSummary s = Run({path});
    ASSERT_EQ(s.Files.size(), 1) << c.name;
    EXPECT_FALSE(s.RunFailed) << c.name << ": " << s.Error.toStdString();
    EXPECT_EQ(s.Files[0].Status, TImportStatus::Refused) << c.name << " " << c.reason;
    EXPECT_TRUE(s.Files[0].Reason.contains(QString::fromUtf8(c.reason))) << s.Files[0].Reason.toStdString();
  }
  EXPECT_EQ(FormTablesChecksum(db), before);
  EXPECT_EQ(StoredValues(db, ids.School), storedBefore);
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(QDir(tmp.filePath(QStringLiteral("BACKUP"))).exists());  // a refused file costs no backup
  // Working copies are gone.
  EXPECT_TRUE(FilesBelow(tmp.path()).filter(QStringLiteral("rdx-import")).isEmpty()) << FilesBelow(tmp.path()).join(' ').toStdString();
}

// An accepted report is never overwritten; the check asks about the month the
// file carries, and the message names the acceptance date and the institution.
TEST_F(Import, AcceptedReportsOfTheFilesMonthAreProtected) {
  Accept(ids.School, kPeriod);
  // The importer works on November; the December file still meets the December acceptance.
  TExchangeContext c = TestContext(ids, ids.Ministry, tmp.path());
  c.Period = QDate(2024, 11, 1);
  TImportControl november(db, c);
  WriteBytes(schoolFile, ReadBytes(schoolFile), QDateTime(QDate(2025, 3, 1), QTime(9, 0)));  // newer than the stored reports
  const QByteArray before = FormTablesChecksum(db);
  TImportFileResult r;
  ASSERT_TRUE(november.ExecuteImport(schoolFile, false, {}, 0, 0, &r));
  EXPECT_EQ(r.Status, TImportStatus::Refused);
  EXPECT_TRUE(r.Accepted);
  EXPECT_EQ(r.Reason, QStringLiteral("Внимание! Отчет по указанному ниже учреждению принят 10.01.2025:\r0100010001000000 "
                                     "Школа №1 «Солнышко» & Ко.\r\rИмпорт отчетов по этому учреждению не выполнен."));
  EXPECT_EQ(FormTablesChecksum(db), before);
  EXPECT_FALSE(QDir(tmp.filePath(QStringLiteral("BACKUP"))).exists());  // nothing was backed up either
}

// The backup before an import is the file's month, not the importer's.
TEST_F(Import, TheBackupIsOfTheFilesMonth) {
  const QString november = tmp.filePath(QStringLiteral("nov/0100010001000000_202411.xml"));
  WriteBytes(november, Doc(kSchoolCode, QStringLiteral("01.11.2024"), QStringLiteral("0503387"), QStringLiteral("4"),
                      Value(QStringLiteral("UF_3"), QStringLiteral("7"))),
        QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
  StoreOther(ids.School, QDate(2024, 11, 1));
  const TImportSummary s = Run({november});
  ASSERT_EQ(s.Files.size(), 1);
  EXPECT_EQ(s.Files[0].Status, TImportStatus::Replaced) << s.Files[0].Reason.toStdString();
  const QStringList backups = QDir(tmp.filePath(QStringLiteral("BACKUP"))).entryList(QDir::Files);
  ASSERT_EQ(backups.size(), 1);
  EXPECT_TRUE(backups[0].startsWith(QStringLiteral("0100010001000000_202411_"))) << backups[0].toStdString();
  EXPECT_TRUE(ReadBytes(tmp.filePath(QStringLiteral("BACKUP/")) + backups[0]).contains("VALUEFLT=\"555\""));
}

// Codes the catalogs do not know are named; the record is stored without them.
TEST_F(Import, UnknownCatalogCodesAreReported) {
  const QString file = tmp.filePath(QStringLiteral("k/0100010002000000_202412.xml"));
  WriteBytes(file,
        Doc(kKindergartenCode, QStringLiteral("01.12.2024"), QStringLiteral("0503769"), QStringLiteral("4"),
            QStringLiteral("   <DATA CODE=\"US_1\" NAME=\"С\" VALTYPE=\"0\" ID_KBK=\"99999\" ID_KOSGU=\"211\" ID_OKATO=\"99999\" "
                           "SUM1=\"5\" NUM_GROUP=\"1\" NUM_STR=\"1\"/>\n"
                           "   <DATA CODE=\"US_1\" NAME=\"С\" VALTYPE=\"0\" ID_KBK=\"99999\" SUM1=\"6\" NUM_GROUP=\"1\" NUM_STR=\"2\"/>\n")),
        QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
  const TImportSummary s = Run({file});
  ASSERT_EQ(s.Files.size(), 1);
  EXPECT_EQ(s.Files[0].Status, TImportStatus::Imported) << s.Files[0].Reason.toStdString();
  EXPECT_EQ(s.Files[0].Warnings.size(), 2) << s.Files[0].Warnings.join(QLatin1Char('\n')).toStdString();  // each code once
  EXPECT_TRUE(s.Files[0].Warnings.join(QLatin1Char(' ')).contains(QStringLiteral("«99999» не найден в справочнике KBK")));
  EXPECT_TRUE(s.Files[0].Warnings.join(QLatin1Char(' ')).contains(QStringLiteral("справочнике OKATO")));
  const QStringList stored = StoredValues(db, ids.Kindergarten);
  EXPECT_EQ(stored.filter(QStringLiteral("ID_KBK=NULL")).size(), 2);
  EXPECT_EQ(stored.filter(QStringLiteral("ID_KOSGU=KOSGU:211")).size(), 1);
}

// A database failure at any write of a file rolls the whole file back and is
// a failure of the run, never a success; the next import works.
TEST_F(Import, ADatabaseFaultAtAnyWriteRollsTheFileBack) {
  ASSERT_TRUE(db.ExecScript(QStringLiteral(
      "CREATE SEQUENCE G_FAULT;\nCREATE EXCEPTION E_FAULT 'injected fault';\nCOMMIT;\nSET TERM ^ ;\n"
      "CREATE TRIGGER FAULT_H FOR FORMHEADERS BEFORE INSERT OR UPDATE AS BEGIN IF (GEN_ID(G_FAULT, 1) = "
      "RDB$GET_CONTEXT('USER_SESSION', 'FAULT_AT')) THEN EXCEPTION E_FAULT; END^\n"
      "CREATE TRIGGER FAULT_D FOR FORMDATA BEFORE INSERT OR UPDATE AS BEGIN IF (GEN_ID(G_FAULT, 1) = "
      "RDB$GET_CONTEXT('USER_SESSION', 'FAULT_AT')) THEN EXCEPTION E_FAULT; END^\n"
      "CREATE TRIGGER FAULT_M FOR FORMDATAMR BEFORE INSERT OR UPDATE AS BEGIN IF (GEN_ID(G_FAULT, 1) = "
      "RDB$GET_CONTEXT('USER_SESSION', 'FAULT_AT')) THEN EXCEPTION E_FAULT; END^\nSET TERM ; ^\n")))
      << db.GetLastError().toStdString();
  const auto faultAt = [&](int n) {
    ExecSql(db, QStringLiteral("ALTER SEQUENCE G_FAULT RESTART WITH 0"));
    ASSERT_TRUE(TestExecute(db, false, [&] {
      TestExec(db, QStringLiteral("SELECT RDB$SET_CONTEXT('USER_SESSION', 'FAULT_AT', :N) FROM RDB$DATABASE"), {{QStringLiteral("N"), n}});
      return true;
    }));
  };
  TExchangeContext c = TestContext(ids, ids.Ministry, tmp.path());
  c.BackupOnImport = false;
  TImportControl importer(db, c);
  WriteBytes(schoolFile, ReadBytes(schoolFile), QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
  const QByteArray before = FormTablesChecksum(db);
  int n = 1;
  for (;; ++n) {
    faultAt(n);
    TImportFileResult r;
    TDialogRecorder dialogs;
    const bool ok = importer.ExecuteImport(schoolFile, false, {}, 0, 0, &r);
    if (ok) break;  // past the last write: the file went in
    EXPECT_EQ(r.Status, TImportStatus::Refused);
    EXPECT_TRUE(importer.GetLastError().contains(QStringLiteral("0100010001000000_202412.xml не загружен")))
        << importer.GetLastError().toStdString();
    EXPECT_TRUE(dialogs.Shown.isEmpty());
    faultAt(0);
    EXPECT_EQ(FormTablesChecksum(db), before) << "fault at write " << n;
    ASSERT_LT(n, 100);
  }
  // Every write of the file was a place to fail: 3 headers dated and given
  // their listing time (they exist), 8 values, 2 records.
  EXPECT_EQ(n, 3 * 2 + 8 + 2 + 1);
}

// A stop in the middle of a file keeps nothing of it, and the file does not
// count as imported: the next run takes it whole.
TEST_F(Import, AStopInTheMiddleOfAFileKeepsNothing) {
  QString data;
  for (int i = 0; i < 3000; ++i) data += Value(QStringLiteral("UF_%1").arg(1000 + i), QStringLiteral("%1,5").arg(i));
  const QString file = tmp.filePath(QStringLiteral("big/0100010002000000_202412.xml"));
  WriteBytes(file, Doc(kKindergartenCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"), data),
        QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
  const QByteArray before = FormTablesChecksum(db);
  {
    TStopAfter stop(3);  // the report's start, then two steps of 500 values
    const TImportSummary s = Run({file});
    ASSERT_EQ(s.Files.size(), 1);
    EXPECT_TRUE(s.RunFailed);
    EXPECT_EQ(s.Error, QStringLiteral("Загрузка файла прервана"));
  }
  EXPECT_EQ(FormTablesChecksum(db), before);
  const TImportSummary again = Run({file});
  ASSERT_EQ(again.Files.size(), 1);
  EXPECT_EQ(again.Files[0].Status, TImportStatus::Imported) << again.Files[0].Reason.toStdString();
  EXPECT_EQ(again.Files[0].Values, 3000);
}

// The dry run reads every file as the import would and stores nothing; its
// summary is what the import then does.
TEST_F(Import, TheDryRunTellsWhatTheImportWillDo) {
  StoreOther(ids.Department, kPeriod);
  Accept(ids.Department, kPeriod);
  const QString in = tmp.filePath(QStringLiteral("in/"));
  const QDateTime later(QDate(2025, 3, 1), QTime(9, 0));
  // The school's file as stored (already imported), the kindergarten's (new), a
  // newer school file in an archive (replaces), the department's (accepted), the ministry's (damaged).
  WriteBytes(in + QStringLiteral("0100010001000000_202412.xml"), ReadBytes(schoolFile), QFileInfo(schoolFile).lastModified());
  WriteBytes(in + QStringLiteral("0100010002000000_202412.xml"),
        Doc(kKindergartenCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"),
            Value(QStringLiteral("UF_3"), QStringLiteral("1"))),
        later);
  WriteBytes(in + QStringLiteral("0100010000000000_202412.xml"),
        Doc(kDepartmentCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"),
            Value(QStringLiteral("UF_3"), QStringLiteral("1"))),
        later);
  WriteBytes(in + QStringLiteral("0100000000000000_202412.xml"), "<RDX><ORG CODE=\"0100000000000000\"><REPORT", later);
  const QStringList files = {in + QStringLiteral("0100000000000000_202412.xml"), in + QStringLiteral("0100010000000000_202412.xml"),
                             in + QStringLiteral("0100010001000000_202412.xml"), in + QStringLiteral("0100010002000000_202412.xml")};
  const QByteArray before = FormTablesChecksum(db);
  const TImportSummary dry = Run(files, true);
  EXPECT_EQ(FormTablesChecksum(db), before);
  EXPECT_FALSE(QDir(tmp.filePath(QStringLiteral("BACKUP"))).exists());
  const auto statuses = [](const TImportSummary& s) {
    QStringList out;
    for (const TImportFileResult& f : s.Files) out << f.Name.left(16) + QLatin1Char(' ') + ImportStatusName(f.Status);
    return out;
  };
  const QStringList expected = {QStringLiteral("0100000000000000 refused"), QStringLiteral("0100010000000000 refused"),
                                QStringLiteral("0100010001000000 skipped"), QStringLiteral("0100010002000000 imported")};
  EXPECT_EQ(statuses(dry), expected) << dry.Files.value(2).Reason.toStdString();
  EXPECT_TRUE(dry.Files[1].Accepted);
  EXPECT_FALSE(dry.Files[0].Accepted);
  EXPECT_EQ(dry.Files[3].Values, 1);

  // The school's file, newer now: it would replace what is stored.
  WriteBytes(files[2], ReadBytes(files[2]), later);
  EXPECT_EQ(Run({files[2]}, true).Files.value(0).Status, TImportStatus::Replaced);
  EXPECT_EQ(FormTablesChecksum(db), before);

  const TImportSummary real = Run(files);
  QStringList realExpected = expected;
  realExpected[2] = QStringLiteral("0100010001000000 replaced");
  EXPECT_EQ(statuses(real), realExpected);
  EXPECT_EQ(real.Count(TImportStatus::Imported) + real.Count(TImportStatus::Replaced), 2);
  EXPECT_NE(FormTablesChecksum(db), before);
}

// A selection list takes only the reports (and financing types) it names.
TEST_F(Import, ASelectionTakesOnlyTheNamedReports) {
  ASSERT_GT(db.FormHeaders_RemByOrgIdAndPeriod(ids.School, kPeriod), -1);
  TExchangeContext c = TestContext(ids, ids.Ministry, tmp.path());
  c.BackupOnImport = false;
  TImportControl importer(db, c);
  const auto headers = [&] {
    QStringList out;
    for (const QString& l : StoredValues(db, ids.School))
      if (l.contains(QLatin1String(" header "))) out << l.section(QLatin1Char(' '), 0, 0);
    return out;
  };
  TImportFileResult r;
  ASSERT_TRUE(importer.ExecuteImport(schoolFile, false, {QStringLiteral("0503387;2")}, 0, 0, &r));
  EXPECT_EQ(r.Status, TImportStatus::Imported) << r.Reason.toStdString();
  EXPECT_EQ(r.Reports, 1);
  EXPECT_EQ(headers(), QStringList{QStringLiteral("0503387/2/2/2024-12-01")});
  ASSERT_TRUE(importer.ExecuteImport(schoolFile, false, {QStringLiteral("0503769")}, 0, 0, &r));
  EXPECT_EQ(r.Reports, 1);
  EXPECT_EQ(headers(), (QStringList{QStringLiteral("0503387/2/2/2024-12-01"), QStringLiteral("0503769/4/2/2024-12-01")}));
}

// A stored report is replaced by the file's: values the file changes or adds
// are stored, values it no longer holds are gone; a report met twice in one
// file ends as its last occurrence. (The fields are the number fields of the
// stored report; their names are the database's, whatever the file calls them.)
TEST_F(Import, AReplacedReportHoldsExactlyTheFilesValues) {
  const QString file = tmp.filePath(QStringLiteral("in/") + ExchangeFileName(kSchoolCode, kPeriod));
  const auto values = [&] {
    QStringList out;
    for (const QString& l : StoredValues(db, ids.School))
      if (l.startsWith(QLatin1String("0503387/4/2/2024-12-01 value "))) out << l.section(QLatin1Char(' '), 2);
    out.sort();
    return out;
  };
  const auto doc = [&](const QString& data) { return Doc(kSchoolCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"), data); };
  const QByteArray twice = doc(Value(QStringLiteral("UF_3"), QStringLiteral("1")) + Value(QStringLiteral("UF_4"), QStringLiteral("2")))
                               .replace("  </REPORT>\n",
                                        "  </REPORT>\n  <REPORT CODE=\"0503387\" NAME=\"О\" PERIOD=\"01.12.2024\" FIN=\"4\" ORGTYPE=\"2\" "
                                        "VER=\"001\" TODAY=\"15.01.2025\">\n" +
                                            Value(QStringLiteral("UF_7"), QStringLiteral("9")).toUtf8() + "  </REPORT>\n");
  const struct {
    QByteArray content;
    QStringList expected;
  } steps[] = {
      {doc(Value(QStringLiteral("UF_3"), QStringLiteral("1")) + Value(QStringLiteral("UF_4"), QStringLiteral("2")) +
           Value(QStringLiteral("UF_7"), QStringLiteral("3"))),
       {QStringLiteral("UF_3 | Поле UF_3 | 2 |  | 0 | 1"), QStringLiteral("UF_4 | Поле UF_4 | 2 |  | 0 | 2"),
        QStringLiteral("UF_7 | Поле UF_7 | 2 |  | 0 | 3")}},
      {doc(Value(QStringLiteral("UF_3"), QStringLiteral("5")) + Value(QStringLiteral("UF_8"), QStringLiteral("7"))),
       {QStringLiteral("UF_3 | Поле UF_3 | 2 |  | 0 | 5"), QStringLiteral("UF_8 | Поле UF_8 | 2 |  | 0 | 7")}},
      {twice, {QStringLiteral("UF_7 | Поле UF_7 | 2 |  | 0 | 9")}},
  };
  for (const auto& step : steps) {
    WriteBytes(file, step.content);
    const TImportSummary s = Run({file}, false, false);
    ASSERT_EQ(s.Files.size(), 1);
    ASSERT_TRUE(s.Files[0].Status == TImportStatus::Imported || s.Files[0].Status == TImportStatus::Replaced)
        << s.Files[0].Reason.toStdString();
    EXPECT_EQ(values(), step.expected);
  }
}

TEST_F(Import, ADatabaseThatCannotAnswerFailsTheRun) {
  db.DisconnectDB();
  const TImportSummary s = Run({schoolFile});
  EXPECT_TRUE(s.RunFailed);
  EXPECT_FALSE(s.Error.isEmpty());
  ASSERT_TRUE(db.ConnectDB());
}

// The folder listing offers exchange files only, in the RDX/ layout when asked.
TEST_F(Import, TheListingOffersExchangeFilesOfTheMonth) {
  const QString media = tmp.filePath(QStringLiteral("media/"));
  const QString sub = media + QStringLiteral("RDX/") + kMinistryCode + QStringLiteral("/202412/");
  WriteBytes(sub + QStringLiteral("0100010001000000_202412.xml"), "x");
  WriteBytes(sub + QStringLiteral("0100010002000000_202412.xml.zip"), "x");
  WriteBytes(sub + QStringLiteral("0100010001000000_202412_202501011200.xml"), "backup");
  WriteBytes(sub + QStringLiteral("0100010001000000_202411.xml"), "other month");
  WriteBytes(media + QStringLiteral("0100010001000000_202412.xml"), "x");
  TExchangeContext c = TestContext(ids, ids.Ministry, tmp.path());
  c.SubdirsOnImport = true;
  TImportControl subdirs(db, c);
  ASSERT_TRUE(subdirs.LoadFilesListFolder(media, 0, QString()));
  QStringList names;
  for (const QString& e : subdirs.FilesList) names << QFileInfo(TImportControl::EntryPath(e)).fileName();
  EXPECT_EQ(names, (QStringList{QStringLiteral("0100010001000000_202412.xml"), QStringLiteral("0100010002000000_202412.xml.zip")}));
  EXPECT_TRUE(TImportControl::EntryTime(subdirs.FilesList[0]).isValid());
  c.SubdirsOnImport = false;
  TImportControl flat(db, c);
  ASSERT_TRUE(flat.LoadFilesListFolder(media, 0, QString()));
  EXPECT_EQ(flat.FilesList.size(), 1);
  EXPECT_FALSE(flat.LoadFilesListFolder(tmp.filePath(QStringLiteral("no-such-drive")), 0, QString()));
  EXPECT_TRUE(flat.GetLastError().contains(QStringLiteral("недоступна")));
}

// One institution's file never changes how a field is read: the definitions
// (FORMMETA) stay as the database has them for every institution. A value is
// taken in the definition's type when nothing is lost, text against a number
// refuses the file, a differing name is ignored, and a field the database does
// not know is stored and named.
TEST_F(Import, AFileReadsItsValuesByTheDefinitionsTheDatabaseHas) {
  const QStringList schoolBefore = StoredValues(db, ids.School);  // its lines carry the definitions' names and types
  const QString file = tmp.filePath(QStringLiteral("k/0100010002000000_202412.xml"));
  const QString key = QStringLiteral("0503387/4/2/2024-12-01 value ");
  const struct {
    QString data;
    const char* refusal;  // empty: stored
    const char* stored;   // the kindergarten's line of the field
    const char* warning;
  } cases[] = {
      {Field("UF_3", "Поле UF_3", 0, "сто", "0", "0"), "Поле UF_3 отчета 0503387: в файле это текст, а в шаблоне — дробное число", "", ""},
      {Field("UF_2", "Поле UF_2", 0, "7", "0", "0"), "Поле UF_2 отчета 0503387: в файле это текст, а в шаблоне — целое число", "", ""},
      {Field("UF_1", "Поле UF_1", 2, "", "0", "5"), "Поле UF_1 отчета 0503387: в файле это дробное число, а в шаблоне — текст", "", ""},
      {Field("UF_2", "Поле UF_2", 2, "", "0", "8,5"), "Поле UF_2 отчета 0503387: в шаблоне это целое число, а в файле — 8,5", "", ""},
      {Field("UF_2", "Поле UF_2", 2, "", "0", "3000000000"), "в шаблоне это целое число, а в файле — 3000000000", "", ""},
      {Field("UF_2", "Поле UF_2", 2, "", "0", "8,0"), "", "UF_2 | Поле UF_2 | 1 |  | 8 | 0", ""},
      {Field("UF_3", "Поле UF_3", 1, "", "7", "0"), "", "UF_3 | Поле UF_3 | 2 |  | 0 | 7", ""},
      {Field("UF_3", "Другое название", 2, "", "0", "1,5"), "", "UF_3 | Поле UF_3 | 2 |  | 0 | 1.5", ""},
      {Field("UF_99", "Новое поле", 2, "", "0", "3"), "", "UF_99 | Новое поле | 2 |  | 0 | 3",
       "Поле UF_99 отчета 0503387 нет в шаблоне"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.toStdString());
    const QStringList kindergartenBefore = StoredValues(db, ids.Kindergarten);
    WriteBytes(file, Doc(kKindergartenCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"), c.data),
               QDateTime(QDate(2025, 3, 1), QTime(9, n++)));
    const TImportSummary s = Run({file});
    ASSERT_EQ(s.Files.size(), 1);
    ASSERT_FALSE(s.RunFailed) << s.Error.toStdString();
    const TImportFileResult& r = s.Files[0];
    if (*c.refusal) {
      EXPECT_EQ(r.Status, TImportStatus::Refused);
      EXPECT_TRUE(r.Reason.contains(QString::fromUtf8(c.refusal))) << r.Reason.toStdString();
      EXPECT_EQ(StoredValues(db, ids.Kindergarten), kindergartenBefore);
    } else {
      EXPECT_NE(r.Status, TImportStatus::Refused) << r.Reason.toStdString();
      const QString code = c.data.section(QLatin1Char('"'), 1, 1);
      EXPECT_EQ(StoredValues(db, ids.Kindergarten).filter(key + code + QStringLiteral(" |")),
                QStringList{key + QString::fromUtf8(c.stored)});
      EXPECT_EQ(r.Warnings, *c.warning ? QStringList{QString::fromUtf8(c.warning)} : QStringList());
    }
  }
  // The school's values read as they did: no definition was changed.
  EXPECT_EQ(StoredValues(db, ids.School), schoolBefore);

  // Many unknown fields: ten are named, the others counted.
  QString many;
  for (int i = 100; i < 112; ++i) many += Value(QStringLiteral("UF_%1").arg(i), QStringLiteral("1"));
  WriteBytes(file, Doc(kKindergartenCode, QStringLiteral("01.12.2024"), QStringLiteral("0503387"), QStringLiteral("4"), many),
             QDateTime(QDate(2025, 3, 1), QTime(10, 0)));
  const TImportSummary s = Run({file});
  ASSERT_EQ(s.Files.size(), 1);
  EXPECT_NE(s.Files[0].Status, TImportStatus::Refused) << s.Files[0].Reason.toStdString();
  ASSERT_EQ(s.Files[0].Warnings.size(), 11) << s.Files[0].Warnings.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(s.Files[0].Warnings[0], QStringLiteral("Поле UF_100 отчета 0503387 нет в шаблоне"));
  EXPECT_EQ(s.Files[0].Warnings[10], QStringLiteral("Других полей отчета 0503387, которых нет в шаблоне: 2"));
}

// A report the database has no definitions of yet (its template was never
// opened here) takes the file's definitions without a warning: nothing tells
// which fields its template has.
TEST_F(Import, AReportWithoutDefinitionsTakesTheFilesSilently) {
  AddReport(db, 11, QStringLiteral("0503388"), 0);
  const QString file = tmp.filePath(QStringLiteral("k/0100010002000000_202412.xml"));
  WriteBytes(file, Doc(kKindergartenCode, QStringLiteral("01.12.2024"), QStringLiteral("0503388"), QStringLiteral("4"),
                       Field("UF_1", "Текст", 0, "а", "0", "0") + Field("UF_2", "Сумма", 2, "", "0", "2,5")),
             QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
  const TImportSummary s = Run({file});
  ASSERT_EQ(s.Files.size(), 1);
  EXPECT_EQ(s.Files[0].Status, TImportStatus::Imported) << s.Files[0].Reason.toStdString();
  EXPECT_TRUE(s.Files[0].Warnings.isEmpty()) << s.Files[0].Warnings.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(StoredValues(db, ids.Kindergarten).filter(QStringLiteral("0503388/")),
            (QStringList{QStringLiteral("0503388/4/2/2024-12-01 header created=2025-03-01T09:00:00.000 accepted=NULL"),
                         QStringLiteral("0503388/4/2/2024-12-01 value UF_1 | Текст | 0 | а | 0 | 0"),
                         QStringLiteral("0503388/4/2/2024-12-01 value UF_2 | Сумма | 2 |  | 0 | 2.5")}));
}

// Amounts a file carries can be summed over any number of reports: each is
// below 10^15 in magnitude (a file with a larger one is refused, naming the
// field and the text), taken at the 15 significant digits the format writes,
// and below half a kopeck it is 0.
TEST_F(Import, AmountsAreBoundedAndTakenAtTheFormatsPrecision) {
  const QString file = tmp.filePath(QStringLiteral("k/0100010002000000_202412.xml"));
  const auto single = [](const char* flt) { return Field("UF_3", "Поле UF_3", 2, "", "0", flt); };
  const auto record = [](const char* sum) {
    return QStringLiteral("   <DATA CODE=\"US_1\" NAME=\"Группа 1\" VALTYPE=\"0\" SUM1=\"%1\" NUM_GROUP=\"1\" NUM_STR=\"1\"/>\n")
        .arg(QLatin1String(sum));
  };
  const struct {
    bool multi;
    const char* text;
    const char* stored;   // what the field or SUM1 holds; empty: refused
    const char* refusal;
  } cases[] = {
      {false, "1e308", "", "Поле UF_3: число «1e308» слишком велико"},
      {false, "-1.797e308", "", "Поле UF_3: число «-1.797e308» слишком велико"},
      {false, "1E400", "", "Поле UF_3: число «1E400» слишком велико"},
      {false, "1000000000000000", "", "Поле UF_3: число «1000000000000000» слишком велико"},
      {false, "999999999999999,7", "", "слишком велико"},  // 15 digits make it 10^15
      {true, "1e308", "", "Поле US_1, графа SUM1: число «1e308» слишком велико"},
      {true, "-2e15", "", "графа SUM1: число «-2e15» слишком велико"},
      {false, "999999999999999", "999999999999999", ""},
      {false, "-999 999 999 999 999,4", "-999999999999999", ""},
      {false, "912683.6200000001", "912683.62", ""},
      {false, "4.9e-324", "0", ""},
      {false, "1e-400", "0", ""},
      {false, "0,0049", "0", ""},
      {false, "-0,004", "0", ""},
      {false, "0,005", "0.005", ""},
      {true, "860521.9600000001", "860521.96", ""},
      {true, "4.9e-324", "0", ""},
      {true, "-0,01", "-0.01", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QStringList before = StoredValues(db, ids.Kindergarten);
    WriteBytes(file,
               Doc(kKindergartenCode, QStringLiteral("01.12.2024"), c.multi ? QStringLiteral("0503769") : QStringLiteral("0503387"),
                   QStringLiteral("4"), c.multi ? record(c.text) : single(c.text)),
               QDateTime(QDate(2025, 3, 1), QTime(9, n++)));
    const TImportSummary s = Run({file});
    ASSERT_EQ(s.Files.size(), 1);
    const TImportFileResult& r = s.Files[0];
    if (*c.refusal) {
      EXPECT_EQ(r.Status, TImportStatus::Refused);
      EXPECT_TRUE(r.Reason.contains(QString::fromUtf8(c.refusal))) << r.Reason.toStdString();
      EXPECT_EQ(StoredValues(db, ids.Kindergarten), before);
      continue;
    }
    ASSERT_NE(r.Status, TImportStatus::Refused) << r.Reason.toStdString();
    const QStringList stored = StoredValues(db, ids.Kindergarten);
    // The stored double, as StoredValues writes it.
    const QString value = QString::number(QByteArray(c.stored).toDouble(), 'g', 17);
    if (c.multi) {
      const QStringList records = stored.filter(QStringLiteral("0503769/4/2/2024-12-01 record"));
      ASSERT_EQ(records.size(), 1);
      EXPECT_TRUE(records[0].contains(QStringLiteral(" SUM1=%1 |").arg(value))) << records[0].toStdString();
    } else {
      EXPECT_EQ(stored.filter(QStringLiteral(" value UF_3 |")),
                QStringList{QStringLiteral("0503387/4/2/2024-12-01 value UF_3 | Поле UF_3 | 2 |  | 0 | ") + value});
    }
  }
}

// The already-imported rule compares listing times, as instants: a file
// listed after the import is new, whatever was saved here since (a save moves
// the creation date to this computer's clock) and whatever the time zone.
// Reports without a listing time keep the rule of their creation date.
TEST_F(Import, AFileListedAfterTheImportIsNewWhateverHappenedHere) {
  TTimeZoneGuard moscow("Europe/Moscow");
  const QDateTime listed(QDate(2025, 3, 1), QTime(9, 0), QTimeZone::utc());
  const QString file = tmp.filePath(QStringLiteral("in/") + ExchangeFileName(kSchoolCode, kPeriod));
  const QByteArray content = ReadBytes(schoolFile);
  const auto status = [&](int afterSeconds) {
    WriteBytes(file, content, listed.addSecs(afterSeconds));
    const TImportSummary s = Run({file});
    return s.Files.size() == 1 ? ImportStatusName(s.Files[0].Status) + QLatin1Char(' ') + s.Files[0].Reason : s.Error;
  };
  EXPECT_EQ(status(0), QStringLiteral("replaced "));
  bool failed = false;
  EXPECT_TRUE(Importer().OrganizationImported(kSchoolCode, kPeriod, listed, &failed));
  EXPECT_FALSE(failed);
  // The superior body saves the school's report: the creation date is now.
  ASSERT_TRUE(db.FormHeaders_SetDateCreate(ids.School, kPeriod, QDateTime::currentDateTime()));
  const struct {
    int after;
    const char* status;
  } steps[] = {{0, "skipped"}, {3, "skipped"}, {60, "replaced"}, {60, "skipped"}, {64, "skipped"}, {70, "replaced"}};
  for (const auto& step : steps)
    EXPECT_TRUE(status(step.after).startsWith(QLatin1String(step.status))) << step.after << " " << step.status;

  // Reports stored without a listing time: their creation date, read as local time.
  const QDateTime created(QDate(2025, 4, 1), QTime(12, 0));  // Moscow's clock
  ASSERT_TRUE(TestExecute(db, false, [&] {
    TestExec(db, QStringLiteral("UPDATE FORMHEADERS SET DATELIST = NULL WHERE ID_ORGANIZATION = :O"), {{QStringLiteral("O"), ids.School}});
    return true;
  }));
  ASSERT_TRUE(db.FormHeaders_SetDateCreate(ids.School, kPeriod, created));
  const struct {
    int after;
    bool imported;
  } legacy[] = {{-60, true}, {0, true}, {3, true}, {10, false}};
  for (const auto& c : legacy)
    EXPECT_EQ(Importer().OrganizationImported(kSchoolCode, kPeriod, created.toUTC().addSecs(c.after), &failed), c.imported) << c.after;
}

}  // namespace
