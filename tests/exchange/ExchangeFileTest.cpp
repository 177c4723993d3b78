// The exchange file: what the writer puts into it (byte for byte), what a
// round trip into a fresh database gives back, and how files of older programs
// are read.

#include "DbSupport.h"
#include "ExchangeTestSupport.h"
#include "TestSupport.h"
#include "consolidation/Conversions.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ExportControl.h"
#include "exchange/ImportControl.h"
#include "exchange/XMLManager.h"
#include "report/FieldEntity.h"
#include "util/CodePage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <clocale>

namespace {

// Exports the school's file of December 2024 into `folder`; its path.
QString ExportSchool(TdmDB& db, const TExchangeIds& ids, const QString& temp, const QString& folder) {
  TExportControl exp(db, TestContext(ids, ids.School, temp));
  QDir().mkpath(folder);
  EXPECT_TRUE(exp.ExecuteExport(folder, false, ids.School, TExportControl::kFormatRdx)) << exp.GetLastError().toStdString();
  return folder + QLatin1Char('/') + ExchangeFileName(kSchoolCode, kPeriod);
}

class ExchangeFile : public ::testing::Test {
 protected:
  void SetUp() override { ids = SeedExchangeConfig(db); }
  TTempHome home;
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TExchangeIds ids;
  QTemporaryDir tmp;
};

// The writer's output is fixed whatever the machine's locale: the golden file
// holds every value kind, a zero number left out, an empty text kept, text
// needing escapes (CR LF, "&", "<", quotes, tab), catalog references by code
// and an empty date as the zero date. RDX_UPDATE_GOLDEN=1 rewrites the file.
TEST_F(ExchangeFile, WriterOutputMatchesTheGoldenFile) {
  StoreSampleReports(db, ids);
  const QLocale savedLocale;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  std::setlocale(LC_ALL, "C.UTF-8");
  const QString file = ExportSchool(db, ids, tmp.path(), tmp.filePath(QStringLiteral("out")));
  QLocale::setDefault(savedLocale);
  const QByteArray written = ReadBytes(file);
  const QString golden = FixturePath(QStringLiteral("exchange/golden_0100010001000000_202412.xml"));
  if (qEnvironmentVariableIsSet("RDX_UPDATE_GOLDEN")) WriteBytes(golden, written);
  EXPECT_EQ(QString::fromUtf8(written), QString::fromUtf8(ReadBytes(golden)));
  EXPECT_EQ(written, ReadBytes(golden));
  // The file carries the reports' creation date.
  EXPECT_EQ(QFileInfo(file).lastModified(), kCreated);
}

TEST_F(ExchangeFile, TheWriterRefusesWhatNoDocumentCanCarry) {
  TXMLManager xml(db);
  xml.CreateXMLDocument();
  ASSERT_TRUE(xml.AddRootTag(QStringLiteral("1.0.500")));
  ASSERT_TRUE(xml.AddOrganizationTag(kSchoolCode, QStringLiteral("Школа")));
  ASSERT_TRUE(xml.AddReportTag(QStringLiteral("0503387"), QStringLiteral("Отчет"), kPeriod, QStringLiteral("4"),
                               QStringLiteral("2"), QStringLiteral("001"), kPeriod));
  EXPECT_EQ(xml.AddDataTag_Common(QStringLiteral("UF_1"), QStringLiteral("Поле"), 0, QStringLiteral("a\x01" "b"), 0, 0), -1);
  EXPECT_TRUE(xml.GetLastError().contains(QStringLiteral("UF_1"))) << xml.GetLastError().toStdString();
  EXPECT_EQ(xml.AddDataTag_Common(QStringLiteral("UF_2"), QStringLiteral("Поле"), 2, QString(), 0, 0.0), 0);
  EXPECT_EQ(xml.AddDataTag_Common(QStringLiteral("UF_3"), QStringLiteral("Поле"), 7, QStringLiteral("x"), 5, 5.0), 0);
  TFieldMR record;
  record[FLD_KBK] = qint64(999999);  // no such element
  EXPECT_FALSE(xml.AddDataTag_MR(QStringLiteral("US_1"), QStringLiteral("Строки"), 0, record));
  EXPECT_TRUE(xml.GetLastError().contains(QStringLiteral("KBK"))) << xml.GetLastError().toStdString();
}

// Every failure of an export is reported as one: here the archive cannot be
// made (something else takes its name in the folder where files are prepared).
TEST_F(ExchangeFile, AnArchiveThatCannotBeMadeFailsTheExport) {
  StoreSampleReports(db, ids);
  TExportControl exp(db, TestContext(ids, ids.School, tmp.path()));
  exp.Zip = true;
  ASSERT_TRUE(QDir().mkpath(exp.TempFolder() + QLatin1Char('/') + ExchangeFileName(kSchoolCode, kPeriod) + QStringLiteral(".zip")));
  const QString media = tmp.filePath(QStringLiteral("media"));
  QDir().mkpath(media);
  EXPECT_FALSE(exp.ExecuteExport(media, false, ids.School, TExportControl::kFormatRdx));
  EXPECT_TRUE(exp.GetLastError().startsWith(QStringLiteral("Ошибка архивации перед отправкой файла"))) << exp.GetLastError().toStdString();
  EXPECT_TRUE(exp.Files().isEmpty());
  EXPECT_TRUE(QDir(media).entryList(QDir::Files).isEmpty());
}

// Round trip into a fresh database: every stored value comes back apart from
// the zero numbers a file leaves out; the creation date is the file's time;
// importing the same file again changes nothing.
TEST(ExchangeRoundTrip, AFileBringsBackWhatWasStored) {
  TTempHome home;
  QTemporaryDir tmp;
  TTestDb source;
  const TExchangeIds sourceIds = SeedExchangeConfig(source.db());
  StoreSampleReports(source.db(), sourceIds);
  const QString file = ExportSchool(source.db(), sourceIds, tmp.path(), tmp.filePath(QStringLiteral("media")));
  QStringList expected = StoredValues(source.db(), sourceIds.School);
  ASSERT_EQ(expected.size(), 3 + 10 + 2);  // headers, values, records
  expected.removeIf([](const QString& line) {
    return line.contains(QLatin1String(" value UF_4 |")) || line.contains(QLatin1String(" value UF_5 |"));
  });

  TTestDb target;
  const TExchangeIds ids = SeedExchangeConfig(target.db());
  TImportControl imp(target.db(), TestContext(ids, ids.Ministry, tmp.path()));
  const TImportSummary first = imp.ImportFiles({file}, TImportOptions());
  ASSERT_EQ(first.Files.size(), 1);
  ASSERT_FALSE(first.RunFailed) << first.Error.toStdString();
  EXPECT_EQ(first.Files[0].Status, TImportStatus::Imported) << first.Files[0].Reason.toStdString();
  EXPECT_EQ(first.Files[0].Reports, 3);
  EXPECT_EQ(first.Files[0].Values, 6 + 2 + 2);
  EXPECT_TRUE(first.Files[0].Warnings.isEmpty()) << first.Files[0].Warnings.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(StoredValues(target.db(), ids.School), expected);
  EXPECT_EQ(QFileInfo(file).lastModified(), kCreated);  // and so the stored creation date (in the lines above)

  // Again: already imported, skipped, nothing touched.
  const QByteArray before = FormTablesChecksum(target.db());
  const TImportSummary second = imp.ImportFiles({file}, TImportOptions());
  ASSERT_EQ(second.Files.size(), 1);
  EXPECT_EQ(second.Files[0].Status, TImportStatus::Skipped);
  EXPECT_EQ(FormTablesChecksum(target.db()), before);
  // Forced: the stored reports are replaced by the same values.
  TImportOptions force;
  force.SkipImported = false;
  const TImportSummary third = imp.ImportFiles({file}, force);
  ASSERT_EQ(third.Files.size(), 1);
  EXPECT_EQ(third.Files[0].Status, TImportStatus::Replaced);
  EXPECT_EQ(StoredValues(target.db(), ids.School), expected);
  // The backup taken before the replacement holds the institution's file of that month.
  const QString backups = tmp.filePath(QStringLiteral("BACKUP/"));
  bool withReports = false;
  for (const QString& name : QDir(backups).entryList(QDir::Files)) {
    EXPECT_TRUE(name.startsWith(kSchoolCode + QStringLiteral("_202412_"))) << name.toStdString();
    withReports |= ReadBytes(backups + name).contains("CODE=\"0503769\"");
  }
  EXPECT_TRUE(withReports);
}

}  // namespace

namespace {

// The reports the upgrade rules address, with the ids of the shipped catalog.
class LegacyFiles : public ExchangeFile {
 protected:
  void SetUp() override {
    ExchangeFile::SetUp();
    AddReport(db, 63, QStringLiteral("0503063"), 0);
    AddReport(db, 67, QStringLiteral("0503773"), 0);
    AddReport(db, 94, QStringLiteral("0503773M"), 1, QStringLiteral("FLD_FIN,FLD_KBK,FLD_ACCD,FLD_SUM1,FLD_CODESTR,FLD_NUMGROUP,FLD_NUMSTR"),
              QStringLiteral("FLD_FIN,FLD_KBK,FLD_ACCD,FLD_NUMGROUP"));
    AddReport(db, 124, QStringLiteral("0503723"), 0);
    AddReport(db, 48, QStringLiteral("0503169"), 1,
              QStringLiteral("FLD_FIN,FLD_DEALTYPE,FLD_YEAR,FLD_DATE1,FLD_SUM1,FLD_NUMGROUP,FLD_NUMSTR"));
    AddReport(db, 87, QStringLiteral("0503087"), 1, QStringLiteral("FLD_FIN,FLD_KBK,FLD_KOSGU,FLD_SUM1,FLD_NUMGROUP,FLD_NUMSTR"));
    ExecSql(db, QStringLiteral("UPDATE REPORTS SET OLDCODE = '387-OLD' WHERE ID = 10"));
    AddElement(db, QStringLiteral("KBK"), QStringLiteral("7100113Г000000000851"), QStringLiteral("КБК с нулем"));
    AddElement(db, QStringLiteral("ACCOUNT"), QStringLiteral("030211000"), QStringLiteral("Счет до 2018 года"));
    for (const char* code : {"71007090700050270000a", "71007090700050270000c", "71007090220080250000a"})
      AddElement(db, QStringLiteral("GOSUSL"), QString::fromLatin1(code), QStringLiteral("Услуга"), 0, 2024);
  }
  // Imports a fixture (copied with a known time) and returns what the school has stored.
  QStringList Import(const QString& fixture, TImportFileResult* result) {
    const QString file = tmp.filePath(QStringLiteral("in/") + QFileInfo(fixture).fileName());
    WriteBytes(file, ReadBytes(FixturePath(fixture)), QDateTime(QDate(2015, 1, 20), QTime(9, 0)));
    TImportControl imp(db, TestContext(ids, ids.Ministry, tmp.path()));
    const TImportSummary s = imp.ImportFiles({file}, TImportOptions());
    EXPECT_FALSE(s.RunFailed) << s.Error.toStdString();
    if (s.Files.size() == 1) *result = s.Files[0];
    return StoredValues(db, ids.School);
  }
};

// Lines of the stored values that start with `prefix`.
QStringList Lines(const QStringList& all, const QString& prefix) {
  QStringList out;
  for (const QString& l : all)
    if (l.startsWith(prefix)) out << l;
  return out;
}

// A file of the first versions: windows-1251, no VER (so every rule applies),
// periods in every notation, no institution type, an old report code.
TEST_F(LegacyFiles, AnOldWindows1251FileIsReadWithEveryUpgradeRule) {
  TImportFileResult r;
  const QStringList stored = Import(QStringLiteral("exchange/legacy/0100010001000000_201412.xml"), &r);
  ASSERT_EQ(r.Status, TImportStatus::Imported) << r.Reason.toStdString();
  EXPECT_TRUE(r.Warnings.isEmpty()) << r.Warnings.join(QLatin1Char('\n')).toStdString();
  // Recoded report, windows-1251 text, the part of the code before "=", grouped digits.
  EXPECT_EQ(Lines(stored, QStringLiteral("0503387/4/2/2014-12-01 value")),
            (QStringList{QStringLiteral("0503387/4/2/2014-12-01 value UF_1 | Наименование | 0 | Текст в кодировке windows-1251: ёЁ № | 0 | 0"),
                         QStringLiteral("0503387/4/2/2014-12-01 value UF_2 | Сумма | 2 |  | 0 | 1234.5")}));
  // Report 63: UF_117 and UF_113 moved down by four, once; UF_121 stays.
  EXPECT_EQ(Lines(stored, QStringLiteral("0503063/4/2/2014-12-01 value")),
            (QStringList{QStringLiteral("0503063/4/2/2014-12-01 value UF_109 | Строка 113 | 2 |  | 0 | 113"),
                         QStringLiteral("0503063/4/2/2014-12-01 value UF_113 | Строка 117 | 2 |  | 0 | 117"),
                         QStringLiteral("0503063/4/2/2014-12-01 value UF_121 | Строка 121 | 2 |  | 0 | 121")}));
  // Reports 67 and 94 merged into financing type 2, report 124 into type 1.
  EXPECT_TRUE(Lines(stored, QStringLiteral("0503773/4/")).isEmpty());
  EXPECT_EQ(Lines(stored, QStringLiteral("0503773/2/2/2014-12-01 value")),
            QStringList{QStringLiteral("0503773/2/2/2014-12-01 value UF_10 | Остаток | 2 |  | 0 | 1000.25")});
  EXPECT_TRUE(Lines(stored, QStringLiteral("0503773M/4/")).isEmpty());
  const QStringList r94 = Lines(stored, QStringLiteral("0503773M/2/2/2014-12-01 record"));
  ASSERT_EQ(r94.size(), 1);
  // The account's class gives group 2 and line 200; the KBK's Cyrillic "О" became a zero.
  EXPECT_TRUE(r94[0].contains(QStringLiteral("NUM_GROUP=2 |")) && r94[0].contains(QStringLiteral("CODE_STR=200")) &&
              r94[0].contains(QStringLiteral("ID_KBK=KBK:7100113Г000000000851")) && r94[0].contains(QStringLiteral("SUM1=500")))
      << r94[0].toStdString();
  EXPECT_TRUE(Lines(stored, QStringLiteral("0503723/4/")).isEmpty());
  EXPECT_EQ(Lines(stored, QStringLiteral("0503723/1/2/2014-12-01 value")),
            QStringList{QStringLiteral("0503723/1/2/2014-12-01 value UF_20 | Поступления | 1 |  | 77 | 0")});
  // Report 48 of version 002: dates cleared outside group 3, deal type 2 everywhere.
  const QStringList r48 = Lines(stored, QStringLiteral("0503169/4/2/2014-12-01 record"));
  ASSERT_EQ(r48.size(), 2);
  for (const QString& line : r48) {
    EXPECT_TRUE(line.contains(QStringLiteral("ID_DEALTYPE=DEALTYPES:2"))) << line.toStdString();
    const bool group3 = line.contains(QStringLiteral("NUM_GROUP=3"));
    EXPECT_EQ(line.contains(QStringLiteral("YEARZ=NULL")), !group3) << line.toStdString();
    EXPECT_EQ(line.contains(QStringLiteral("DATE1=NULL")), !group3) << line.toStdString();
  }
  // Report 87 without KBK has no KOSGU.
  const QStringList r87 = Lines(stored, QStringLiteral("0503087/4/2/2014-12-01 record"));
  ASSERT_EQ(r87.size(), 1);
  EXPECT_TRUE(r87[0].contains(QStringLiteral("ID_KOSGU=NULL"))) << r87[0].toStdString();
}

// Version 1.0.381 wrote service codes that are two elements now.
TEST_F(LegacyFiles, ServiceCodesOfVersion381AreSplit) {
  TImportFileResult r;
  const QStringList stored = Import(QStringLiteral("exchange/legacy/v381/0100010001000000_202412.xml"), &r);
  ASSERT_EQ(r.Status, TImportStatus::Imported) << r.Reason.toStdString();
  const QStringList records = Lines(stored, QStringLiteral("0503769/4/2/2024-12-01 record"));
  ASSERT_EQ(records.size(), 3);
  QStringList codes;
  for (const QString& l : records) codes << l.section(QStringLiteral("ID_GOSUSL=GOSUSL:"), 1).section(QLatin1Char(' '), 0, 0);
  codes.sort();
  EXPECT_EQ(codes, (QStringList{QStringLiteral("71007090220080250000a"), QStringLiteral("71007090700050270000a"),
                                QStringLiteral("71007090700050270000c")}));
}

// The merge of financing types rewrites reports before 2015 only.
TEST_F(LegacyFiles, Union773LeavesReportsFrom2015Alone) {
  for (const QDate& period : {QDate(2014, 12, 1), QDate(2015, 1, 1)}) {
    const qint64 h = db.FormHeaders_Syn(ids.School, 67, period, 4, 2);
    ASSERT_GT(db.FormMetaData_Syn(67, h, QStringLiteral("UF_10"), QStringLiteral("Остаток"), 2, QString(), 0, 7.0), 0);
    ASSERT_TRUE(Union773(db, ids.School, period)) << db.GetLastError().toStdString();
  }
  const QStringList stored = StoredValues(db, ids.School);
  EXPECT_EQ(Lines(stored, QStringLiteral("0503773/2/2/2014-12-01 value UF_10")).size(), 1);
  EXPECT_TRUE(Lines(stored, QStringLiteral("0503773/4/2/2014-12-01")).isEmpty());
  EXPECT_EQ(Lines(stored, QStringLiteral("0503773/4/2/2015-01-01 value UF_10")).size(), 1);
  EXPECT_TRUE(Lines(stored, QStringLiteral("0503773/2/2/2015-01-01")).isEmpty());
}

// The merge adds amounts of kopecks, which a double does not always hold as
// kopecks (860289.78 + 232.18 is 860521.9600000001): the merged reports keep
// the 15 significant digits of the exchange format, as an imported one does.
TEST_F(LegacyFiles, Union773KeepsTheFormatsPrecision) {
  const QDate period(2014, 12, 1);
  TFieldAttribEnumArray select;
  ASSERT_TRUE(ParseAttribList(QStringLiteral("FLD_FIN,FLD_KBK,FLD_ACCD,FLD_SUM1,FLD_CODESTR,FLD_NUMGROUP,FLD_NUMSTR"), &select));
  const struct {
    qint64 fin;
    double sum;
  } sources[] = {{4, 860289.78}, {1, 232.18}};
  for (const auto& src : sources) {
    const qint64 h = db.FormHeaders_Syn(ids.School, 94, period, src.fin, 2);
    TFieldMR record;
    record[FLD_SUM1] = src.sum;
    record[FLD_CODESTR] = 100.0;
    record[FLD_NUMGROUP] = 1.0;
    record[FLD_NUMSTR] = 1.0;
    ASSERT_GT(db.FormMetaDataMR_Syn(94, h, QStringLiteral("US_1"), QStringLiteral("Группа"), 0, record, select), 0);
  }
  ASSERT_EQ(860289.78 + 232.18, 860521.9600000001);  // what the database's addition gives
  // A single value stored unrounded by an older program.
  const qint64 h67 = db.FormHeaders_Syn(ids.School, 67, period, 4, 2);
  ASSERT_GT(db.FormMetaData_Syn(67, h67, QStringLiteral("UF_10"), QStringLiteral("Остаток"), 2, QString(), 0, 912683.6200000001), 0);

  ASSERT_TRUE(Union773(db, ids.School, period)) << db.GetLastError().toStdString();
  const QStringList stored = StoredValues(db, ids.School);
  const QStringList merged = Lines(stored, QStringLiteral("0503773M/2/2/2014-12-01 record"));
  ASSERT_EQ(merged.size(), 1) << stored.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(merged[0].contains(QStringLiteral(" SUM1=") + QString::number(860521.96, 'g', 17) + QStringLiteral(" |")))
      << merged[0].toStdString();
  EXPECT_EQ(Lines(stored, QStringLiteral("0503773/2/2/2014-12-01 value")),
            QStringList{QStringLiteral("0503773/2/2/2014-12-01 value UF_10 | Остаток | 2 |  | 0 | ") +
                        QString::number(912683.62, 'g', 17)});
}

// A newer file gets no rule of an older version: report 63 of 1.0.058 keeps its codes.
TEST_F(LegacyFiles, NewerFilesKeepTheirCodes) {
  QByteArray doc = ReadBytes(FixturePath(QStringLiteral("exchange/legacy/0100010001000000_201412.xml")));
  doc.replace("<RDX>", "<RDX VER=\"1.0.058\">");
  const QString fixture = tmp.filePath(QStringLiteral("src/0100010001000000_201412.xml"));
  WriteBytes(fixture, doc);
  TImportFileResult r;
  const QString file = tmp.filePath(QStringLiteral("in/0100010001000000_201412.xml"));
  WriteBytes(file, doc, QDateTime(QDate(2015, 1, 20), QTime(9, 0)));
  TImportControl imp(db, TestContext(ids, ids.Ministry, tmp.path()));
  const TImportSummary s = imp.ImportFiles({file}, TImportOptions());
  ASSERT_EQ(s.Files.size(), 1);
  // 1.0.058 is later than 1.0.057: UF_117 stays (the old report code is still recoded: up to 1.0.322).
  EXPECT_EQ(s.Files[0].Status, TImportStatus::Imported) << s.Files[0].Reason.toStdString();
  const QStringList stored = StoredValues(db, ids.School);
  EXPECT_EQ(Lines(stored, QStringLiteral("0503063/4/2/2014-12-01 value UF_117 |")).size(), 1);
  EXPECT_TRUE(Lines(stored, QStringLiteral("0503063/4/2/2014-12-01 value UF_109")).isEmpty());
}

}  // namespace
