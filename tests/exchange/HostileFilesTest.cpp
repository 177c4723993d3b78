// Files made to harm: each is refused with a clear reason, the stored reports
// stay exactly as they were, and nothing is written outside the import's
// temporary folder (no backup either). A database fault at any write of a
// file is in ImportTest (ADatabaseFaultAtAnyWriteRollsTheFileBack).

#include "DbSupport.h"
#include "ExchangeTestSupport.h"
#include "TestSupport.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ExportControl.h"
#include "exchange/ImportControl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <zip.h>

#include <functional>

namespace {

struct TEntry {
  QByteArray Name;
  QByteArray Data;
  bool Link = false;
};

// An archive with exactly these entries, written with libzip directly so that
// names and attributes are whatever a hostile sender puts there.
QByteArray Zip(const QString& scratch, const QList<TEntry>& entries) {
  int err = 0;
  QFile::remove(scratch);
  zip_t* z = zip_open(QFile::encodeName(scratch).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const TEntry& e : entries) {
    void* copy = malloc(size_t(e.Data.size()) + 1);
    memcpy(copy, e.Data.constData(), size_t(e.Data.size()));
    zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(e.Data.size()), 1);
    const zip_int64_t idx = zip_file_add(z, e.Name.constData(), src, ZIP_FL_ENC_RAW);
    EXPECT_GE(idx, 0) << e.Name.constData();
    if (e.Link) zip_file_set_external_attributes(z, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
  }
  EXPECT_EQ(zip_close(z), 0);
  return ReadBytes(scratch);
}

// The bytes with one of them inverted.
QByteArray Corrupted(QByteArray data, qsizetype at) {
  data[at] = char(~data[at]);
  return data;
}

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ids = SeedExchangeConfig(db);
    StoreSampleReports(db, ids);
    TExportControl exp(db, TestContext(ids, ids.School, tmp.path()));
    QDir().mkpath(tmp.filePath(QStringLiteral("src")));
    ASSERT_TRUE(exp.ExecuteExport(tmp.filePath(QStringLiteral("src")), false, ids.School, 0));
    schoolXml = ReadBytes(tmp.filePath(QStringLiteral("src/")) + ExchangeFileName(kSchoolCode, kPeriod));
    ASSERT_FALSE(schoolXml.isEmpty());
    QDir(tmp.filePath(QStringLiteral("src"))).removeRecursively();
  }

  TTempHome home;
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TExchangeIds ids;
  QTemporaryDir tmp;
  QByteArray schoolXml;
};

TEST_F(HostileFiles, EachIsRefusedAndChangesNothing) {
  const QByteArray name = "0100010001000000_202412.xml";
  const QString scratch = QDir::tempPath() + QStringLiteral("/rdx-hostile-scratch.zip");
  const QByteArray good = Zip(scratch, {{name, schoolXml}});
  const QByteArray billionLaughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE RDX [\n<!ENTITY a \"aaaaaaaaaa\">\n<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n]>\n"
      "<RDX VER=\"&h;\"><ORG CODE=\"0100010001000000\" NAME=\"&h;\"/></RDX>\n";
  const QByteArray external =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE RDX [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
      "<RDX VER=\"1.0.500\"><ORG CODE=\"0100010001000000\" NAME=\"&x;\"/></RDX>\n";
  const struct {
    const char* what;
    const char* file;  // the name it lies under
    QByteArray content;
    const char* reason;
    qint64 maxBytes;
  } cases[] = {
      {"a truncated archive", "0100010001000000_202412.xml.zip", good.left(good.size() / 2), "Архив поврежден", 0},
      {"an archive whose data do not fit its CRC", "0100010001000000_202412.xml.zip", Corrupted(good, 30 + name.size() + 40),
       "Архив поврежден", 0},
      {"two entries", "0100010001000000_202412.xml.zip", Zip(scratch, {{name, schoolXml}, {"other.xml", "x"}}),
       "должен быть один файл", 0},
      {"an entry ../", "0100010001000000_202412.xml.zip", Zip(scratch, {{"../" + name, schoolXml}}), "должен называться", 0},
      {"an absolute entry", "0100010001000000_202412.xml.zip", Zip(scratch, {{"/tmp/" + name, schoolXml}}), "должен называться",
       0},
      {"a link", "0100010001000000_202412.xml.zip", Zip(scratch, {{name, "/etc/passwd", true}}), "не является обычным файлом", 0},
      {"a bomb", "0100010001000000_202412.xml.zip", Zip(scratch, {{name, QByteArray(64 * 1024 * 1024, ' ')}}),
       "Слишком большой объем", 4 * 1024 * 1024},
      {"an XML cut short", "0100010001000000_202412.xml", schoolXml.left(schoolXml.size() * 2 / 3), "поврежден", 0},
      {"a DOCTYPE with nested entities", "0100010001000000_202412.xml", billionLaughs, "DOCTYPE", 0},
      {"a DOCTYPE with an external entity", "0100010001000000_202412.xml", external, "DOCTYPE", 0},
  };
  QFile::remove(scratch);
  const QString media = tmp.filePath(QStringLiteral("media/"));
  const QString work = tmp.filePath(QStringLiteral("work"));
  QDir().mkpath(work);
  TExchangeContext c = TestContext(ids, ids.Ministry, work);
  c.BackupDir = tmp.filePath(QStringLiteral("backup"));
  const QByteArray before = FormTablesChecksum(db);
  const QStringList parent = QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const auto& k : cases) {
    QDir(media).removeRecursively();
    WriteBytes(media + QLatin1String(k.file), k.content);
    const QStringList outside = FilesBelow(tmp.path());
    TImportControl imp(db, c);
    if (k.maxBytes > 0) imp.MaxDocumentBytes = k.maxBytes;
    const TImportSummary s = imp.ImportFiles({media + QLatin1String(k.file)}, TImportOptions());
    ASSERT_EQ(s.Files.size(), 1) << k.what;
    EXPECT_FALSE(s.RunFailed) << k.what << ": " << s.Error.toStdString();
    EXPECT_EQ(s.Files[0].Status, TImportStatus::Refused) << k.what;
    EXPECT_TRUE(s.Files[0].Reason.contains(QString::fromUtf8(k.reason))) << k.what << ": " << s.Files[0].Reason.toStdString();
    EXPECT_EQ(FormTablesChecksum(db), before) << k.what;
    // Nothing new anywhere but the import's own folder, and that is empty again.
    EXPECT_EQ(FilesBelow(tmp.path()), outside) << k.what;
    EXPECT_TRUE(FilesBelow(work).isEmpty()) << k.what << ": " << FilesBelow(work).join(' ').toStdString();
  }
  EXPECT_FALSE(QDir(c.BackupDir).exists());
  EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/") + QString::fromLatin1(name)));
  EXPECT_EQ(QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral("0100010001000000")),
            parent.filter(QStringLiteral("0100010001000000")));
}

}  // namespace
