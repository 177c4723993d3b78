// The export engine with the outside receivers' formats: what it refuses, and
// how it places a script's files into a folder (all or none; the month's
// earlier treasury files replaced only when the caller gave them up).

#include "DbSupport.h"
#include "ExchangeTestSupport.h"
#include "TestSupport.h"
#include "core/Hooks.h"
#include "db/DBManager.h"
#include "exchange/ExportControl.h"
#include "util/CodePage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

namespace {

// Every entry below a folder (hidden ones too) with the digest of its bytes.
QMap<QString, QByteArray> Snapshot(const QString& root) {
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = QDir(root).relativeFilePath(path);
    if (QFileInfo(path).isDir()) {
      files[rel + QLatin1Char('/')] = QByteArray();
      continue;
    }
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    files[rel] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
  }
  return files;
}

void Write(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(data);
}

QByteArray Cp(const QString& text) { return ToCp1251(text); }

// A treasury file as another export of a month would leave it: the report date
// is the first day of the month after it.
QByteArray TreasuryText(const QString& reportDate, const QString& form = QStringLiteral("0503737")) {
  return Cp(QStringLiteral("#%\r\nКОДФ=") + form + QStringLiteral("\r\nПРД=4\r\nРДТ=") + reportDate +
            QStringLiteral("\r\nВИД=3\r\n#\r\n#@\r\nТБ=1\r\n#$\r\n010|1234.50|\r\n#\r\n##\r\n"));
}

// December 2024: the treasury files of the month carry 01.01.2025.
const QString kMonthDate = QStringLiteral("01.01.2025");

class ExportScriptFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    ids = SeedExchangeConfig(db);
    StoreSampleReports(db, ids);
    context = TestContext(ids, ids.School, tmp.filePath(QStringLiteral("tmp")));
    QDir().mkpath(context.TempDir);
    context.TemplatesDir = tmp.filePath(QStringLiteral("templates/"));
    for (const char* script : {"FK_EXPORT.TXT", "FNS_EXPORT.TXT", "GMU_EXPORT.TXT"})
      Write(context.TemplatesDir + QLatin1String(script), "// a script\r\n");
    out = tmp.filePath(QStringLiteral("out/"));
    QDir().mkpath(out);
  }

  // An engine whose script writes `files` (name, bytes) and reports them; a
  // name whose bytes are "<folder>" is written as a folder, which cannot be
  // copied (a failure while placing).
  std::unique_ptr<TExportControl> Engine(const QList<QPair<QString, QByteArray>>& files) {
    auto e = std::make_unique<TExportControl>(db, context);
    e->ScriptRunner = [this, files](TScriptKind kind, const TOrganizationEntity& org, const QString& folder,
                                    TScriptExportResult* result, QString*) {
      ran << kind;
      EXPECT_EQ(org.Id, ids.School);
      for (const auto& [name, data] : files) {
        if (data == "<folder>") QDir().mkpath(folder + QLatin1Char('/') + name);
        else Write(folder + QLatin1Char('/') + name, data);
        result->Files << TScriptFile{name, data.size(), 1};
      }
      result->Warnings << TScriptMessage{QStringLiteral("FK_EXPORT.TXT"), 3, QStringLiteral("Неизвестный ключ #XYZ")};
      return true;
    };
    return e;
  }

  TTestDb tdb;
  TdmDB& db = tdb.db();
  TExchangeIds ids;
  QTemporaryDir tmp;
  TExchangeContext context;
  QString out;
  QList<TScriptKind> ran;
};

// Which files of a folder are the month's earlier treasury files: the name's
// extension, its first three characters and the report date in the first
// 2048 bytes decide; subfolders are not looked into.
TEST_F(ExportScriptFormats, TheMonthsTreasuryFilesAreFoundByNameAndReportDate) {
  const QByteArray month = TreasuryText(kMonthDate);
  const struct {
    const char* name;
    QByteArray data;
    bool stale;
  } cases[] = {
      {"0503737Q01.TXT", month, true},
      {"0503769Q01.txt", month, true},  // the extension in any case
      {"+12abc.TXT", month, true},       // reads as the integer 12
      {"0503127Q01.TXT", TreasuryText(QStringLiteral("01.10.2024")), false},  // another month
      {"0503387Q01.TXT", TreasuryText(QStringLiteral("01.01.2024")), false},  // the same month a year before
      {"notes.TXT", month, false},                                             // "not" is no number
      {"000report.TXT", month, false},                                         // zero
      {"1a2.TXT", month, false},
      {"0503738Q01.CSV", month, false},
      {"0503739Q01.TXT.bak", month, false},
      {"0503740Q01.TXT", Cp(QStringLiteral("КОДФ=0503740\r\n")), false},      // no report date
      {"0503741Q01.TXT", Cp(QStringLiteral("рдт=01.01.2025\r\n")), false},  // the key as written, upper case
      // The date as UTF-8 is not the date in windows-1251.
      {"0503742Q01.TXT", QStringLiteral("РДТ=01.01.2025\r\n").toUtf8(), false},
      // Beyond the first 2048 bytes; and just inside them.
      {"0503743Q01.TXT", QByteArray(2048 - 3, ' ') + Cp(QStringLiteral("РДТ=01.01.2025")), false},
      {"0503744Q01.TXT", QByteArray(2048 - 14, ' ') + Cp(QStringLiteral("РДТ=01.01.2025")), true},
  };
  QStringList expected;
  for (const auto& c : cases) {
    Write(out + QLatin1String(c.name), c.data);
    if (c.stale) expected << QLatin1String(c.name);
  }
  Write(out + QStringLiteral("sub/0503745Q01.TXT"), month);
  QDir().mkpath(out + QStringLiteral("0503746Q01.TXT.d"));
  expected.sort();
  TExportControl e(db, context);
  EXPECT_EQ(e.StaleTreasuryFiles(out), expected);
  for (const auto& c : cases)
    EXPECT_EQ(TExportControl::IsStaleTreasuryFile(out + QLatin1String(c.name), kPeriod), c.stale) << c.name;
  // The month decides: November's files carry 01.12.2024.
  EXPECT_TRUE(TExportControl::IsStaleTreasuryFile(out + QStringLiteral("0503127Q01.TXT"), QDate(2024, 9, 1)));
}

// A treasury export and the files already in the folder. Kept: everything that
// is not the month's treasury file. The month's files: replaced (same name) or
// deleted (other names) only when the caller gave them up, and then only after
// every new file is in its place; otherwise nothing is written.
TEST_F(ExportScriptFormats, ATreasuryExportReplacesTheMonthsEarlierFilesOnlyWhenAllowed) {
  const QByteArray month = TreasuryText(kMonthDate);
  const QMap<QString, QByteArray> kept{
      {QStringLiteral("0503127Q01.TXT"), TreasuryText(QStringLiteral("01.10.2024"))},
      {QStringLiteral("notes.TXT"), month},
      {QStringLiteral("1a2.TXT"), month},
      {QStringLiteral("0503743Q01.TXT"), QByteArray(3000, ' ') + Cp(QStringLiteral("РДТ=01.01.2025"))},
      {QStringLiteral("sub/0503737Q01.TXT"), month},
      {QStringLiteral("0100010001000000_202412.xml"), "<RDX/>"},
  };
  const QMap<QString, QByteArray> stale{
      {QStringLiteral("0503737Q01.TXT"), TreasuryText(kMonthDate, QStringLiteral("old"))},  // written over
      {QStringLiteral("0503769Q01.TXT"), month},                                             // deleted
  };
  const QByteArray fresh = TreasuryText(kMonthDate, QStringLiteral("new 0503737"));
  const QByteArray second = TreasuryText(kMonthDate, QStringLiteral("new 0503387"));
  const QList<QPair<QString, QByteArray>> written{{QStringLiteral("0503737Q01.TXT"), fresh},
                                                  {QStringLiteral("0503387Q01.TXT"), second}};
  const auto arrange = [&] {
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    for (auto it = kept.begin(); it != kept.end(); ++it) Write(out + it.key(), it.value());
    for (auto it = stale.begin(); it != stale.end(); ++it) Write(out + it.key(), it.value());
  };

  // Not given up (none, or one of the two): refused with their names, nothing written.
  for (const QStringList& allowed : {QStringList(), QStringList{QStringLiteral("0503737Q01.TXT")}}) {
    arrange();
    const auto before = Snapshot(out);
    auto e = Engine(written);
    EXPECT_EQ(e->StaleTreasuryFiles(out), (QStringList{QStringLiteral("0503737Q01.TXT"), QStringLiteral("0503769Q01.TXT")}));
    e->ReplaceAllowed = allowed;
    EXPECT_FALSE(e->ExecuteExport(out, false, ids.School, TExportControl::kFormatFK));
    EXPECT_TRUE(e->GetLastError().contains(QStringLiteral("0503769Q01.TXT"))) << e->GetLastError().toStdString();
    EXPECT_EQ(e->GetLastError().contains(QStringLiteral("0503737Q01.TXT")), allowed.isEmpty());
    EXPECT_EQ(Snapshot(out), before);
    EXPECT_TRUE(e->Files().isEmpty());
    EXPECT_TRUE(e->Deleted().isEmpty());
  }

  // Given up: the new files in place, the other month file deleted, the rest untouched.
  arrange();
  auto e = Engine(written);
  e->ReplaceAllowed = e->StaleTreasuryFiles(out);
  ASSERT_TRUE(e->ExecuteExport(out, false, ids.School, TExportControl::kFormatFK)) << e->GetLastError().toStdString();
  EXPECT_EQ(ran, QList<TScriptKind>{TScriptKind::Treasury});
  QMap<QString, QByteArray> expected;
  for (auto it = kept.begin(); it != kept.end(); ++it)
    expected[it.key()] = QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex();
  expected[QStringLiteral("sub/")] = QByteArray();
  for (const auto& [name, data] : written) expected[name] = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
  EXPECT_EQ(Snapshot(out), expected);
  EXPECT_EQ(e->Deleted(), QStringList{QStringLiteral("0503769Q01.TXT")});
  ASSERT_EQ(e->Files().size(), 2);
  EXPECT_EQ(e->Files()[0].Path, out + QStringLiteral("0503737Q01.TXT"));
  EXPECT_EQ(e->Files()[0].Bytes, fresh.size());
  EXPECT_EQ(e->Files()[1].Path, out + QStringLiteral("0503387Q01.TXT"));
  EXPECT_EQ(e->Files()[1].Bytes, second.size());
  ASSERT_EQ(e->Warnings().size(), 1);
  EXPECT_EQ(e->Warnings()[0].Line, 3);

  // Another name of a file just written (as a drive that ignores case shows
  // "0503387q01.txt" for "0503387Q01.TXT") is never deleted as an earlier file.
  ASSERT_TRUE(QFile::link(QStringLiteral("0503387Q01.TXT"), out + QStringLiteral("0503387q01.txt")));
  e->ReplaceAllowed = e->StaleTreasuryFiles(out);
  EXPECT_EQ(e->ReplaceAllowed, (QStringList{QStringLiteral("0503387Q01.TXT"), QStringLiteral("0503387q01.txt"),
                                            QStringLiteral("0503737Q01.TXT")}));
  ASSERT_TRUE(e->ExecuteExport(out, false, ids.School, TExportControl::kFormatFK)) << e->GetLastError().toStdString();
  EXPECT_TRUE(e->Deleted().isEmpty());
  EXPECT_TRUE(QFileInfo(out + QStringLiteral("0503387q01.txt")).isSymLink());
  ASSERT_TRUE(QFile::remove(out + QStringLiteral("0503387q01.txt")));
  EXPECT_EQ(Snapshot(out), expected);

  // The same export again: the files it wrote are the month's now, and are replaced, not deleted.
  e->ReplaceAllowed = e->StaleTreasuryFiles(out);
  EXPECT_EQ(e->ReplaceAllowed, (QStringList{QStringLiteral("0503387Q01.TXT"), QStringLiteral("0503737Q01.TXT")}));
  ASSERT_TRUE(e->ExecuteExport(out, false, ids.School, TExportControl::kFormatFK)) << e->GetLastError().toStdString();
  EXPECT_EQ(Snapshot(out), expected);
  EXPECT_TRUE(e->Deleted().isEmpty());
}

// A file of a name the export writes that the caller did not allow by name
// (another month's treasury file, another program's file) is not written over:
// the run is refused and names it; allowed, it is replaced (and a treasury
// export deletes the month's other file given up, a tax or portal one
// nothing). A folder of that name is never replaced.
TEST_F(ExportScriptFormats, ASameNamedFileIsWrittenOverOnlyWhenAllowedByName) {
  const QString name = QStringLiteral("0503737Q01.TXT");
  const QString other = QStringLiteral("0503769Q01.TXT");
  const QByteArray fresh = TreasuryText(kMonthDate, QStringLiteral("new"));
  const struct {
    const char* name;
    int format;
    std::function<void(const QString&)> arrange;
    bool folder;
  } cases[] = {
      {"another month", TExportControl::kFormatFK,
       [](const QString& p) { Write(p, TreasuryText(QStringLiteral("01.10.2024"))); }, false},
      {"not a treasury file", TExportControl::kFormatFK, [](const QString& p) { Write(p, "text"); }, false},
      {"a folder", TExportControl::kFormatFK, [](const QString& p) { QDir().mkpath(p); }, true},
      {"tax", TExportControl::kFormatFNS, [](const QString& p) { Write(p, "<old/>"); }, false},
      {"portal", TExportControl::kFormatGMU, [](const QString& p) { Write(p, "<old/>"); }, false},
      {"portal over a folder", TExportControl::kFormatGMU, [](const QString& p) { QDir().mkpath(p); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    c.arrange(out + name);
    Write(out + other, TreasuryText(kMonthDate));
    const auto before = Snapshot(out);
    auto e = Engine({{name, fresh}});
    e->ReplaceAllowed = e->StaleTreasuryFiles(out);
    EXPECT_EQ(e->ReplaceAllowed, QStringList{other});
    EXPECT_FALSE(e->ExecuteExport(out, false, ids.School, c.format));
    EXPECT_TRUE(e->GetLastError().contains((c.folder ? QStringLiteral("уже есть папка ") : QStringLiteral("уже есть файлы с именами новых файлов:\r")) + name))
        << e->GetLastError().toStdString();
    EXPECT_EQ(e->Conflicts(), c.folder ? QStringList() : QStringList{name});
    EXPECT_EQ(Snapshot(out), before);

    e->ReplaceAllowed << name;
    const bool ok = e->ExecuteExport(out, false, ids.School, c.format);
    EXPECT_EQ(ok, !c.folder) << e->GetLastError().toStdString();
    if (c.folder) {
      EXPECT_EQ(Snapshot(out), before);
      continue;
    }
    QMap<QString, QByteArray> expected = before;
    expected[name] = QCryptographicHash::hash(fresh, QCryptographicHash::Sha256).toHex();
    if (c.format == TExportControl::kFormatFK) expected.remove(other);
    EXPECT_EQ(Snapshot(out), expected);
    EXPECT_EQ(e->Deleted(), c.format == TExportControl::kFormatFK ? QStringList{other} : QStringList());
  }
}

// A failure before every new file is in its place leaves the folder as it was:
// the first file's copy and the file it was to replace included.
TEST_F(ExportScriptFormats, AFailureWhilePlacingTheSecondFileLeavesTheFolderAsItWas) {
  Write(out + QStringLiteral("0503737Q01.TXT"), TreasuryText(kMonthDate, QStringLiteral("old")));
  Write(out + QStringLiteral("0503769Q01.TXT"), TreasuryText(kMonthDate));
  Write(out + QStringLiteral("0503127Q01.TXT"), TreasuryText(QStringLiteral("01.10.2024")));
  const auto before = Snapshot(out);
  auto e = Engine({{QStringLiteral("0503737Q01.TXT"), TreasuryText(kMonthDate, QStringLiteral("new"))},
                   {QStringLiteral("0503387Q01.TXT"), "<folder>"}});
  e->ReplaceAllowed = e->StaleTreasuryFiles(out);
  ASSERT_EQ(e->ReplaceAllowed.size(), 2);
  EXPECT_FALSE(e->ExecuteExport(out, false, ids.School, TExportControl::kFormatFK));
  EXPECT_TRUE(e->GetLastError().contains(QStringLiteral("0503387Q01.TXT"))) << e->GetLastError().toStdString();
  EXPECT_TRUE(e->GetLastError().contains(QStringLiteral("Ни один файл не записан"))) << e->GetLastError().toStdString();
  EXPECT_EQ(Snapshot(out), before);
  EXPECT_TRUE(e->Files().isEmpty());
  EXPECT_TRUE(e->Deleted().isEmpty());
  // Nothing of the run stays in the engine's temporary folder either.
  EXPECT_TRUE(QDir(e->TempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Every copy made, then a file cannot be moved aside for its replacement: the
// file already replaced comes back, the folder is as it was. (The engine moves
// a file it replaces to ".<name>.old-<process>-<run>"; a folder of that name
// is in the way here.)
TEST_F(ExportScriptFormats, AFailureWhileRenamingBringsBackTheFilesAlreadyReplaced) {
  Write(out + QStringLiteral("0503737Q01.TXT"), TreasuryText(kMonthDate, QStringLiteral("old 0503737")));
  Write(out + QStringLiteral("0503387Q01.TXT"), TreasuryText(kMonthDate, QStringLiteral("old 0503387")));
  Write(out + QStringLiteral("0503769Q01.TXT"), TreasuryText(kMonthDate));
  Write(out + QStringLiteral(".0503387Q01.TXT.old-%1-1/in the way").arg(QCoreApplication::applicationPid()), "x");
  const auto before = Snapshot(out);
  auto e = Engine({{QStringLiteral("0503737Q01.TXT"), TreasuryText(kMonthDate, QStringLiteral("new 0503737"))},
                   {QStringLiteral("0503387Q01.TXT"), TreasuryText(kMonthDate, QStringLiteral("new 0503387"))}});
  e->ReplaceAllowed = e->StaleTreasuryFiles(out);
  ASSERT_EQ(e->ReplaceAllowed.size(), 3);
  EXPECT_FALSE(e->ExecuteExport(out, false, ids.School, TExportControl::kFormatFK));
  EXPECT_TRUE(e->GetLastError().startsWith(QStringLiteral("Не удалось заменить файл ") + out + QStringLiteral("0503387Q01.TXT")))
      << e->GetLastError().toStdString();
  EXPECT_EQ(Snapshot(out), before);
  EXPECT_TRUE(e->Files().isEmpty());
  EXPECT_TRUE(e->Deleted().isEmpty());
}

// The stop button pressed while the files are being placed: stopped, said so,
// and the folder as it was.
TEST_F(ExportScriptFormats, StopWhilePlacingLeavesTheFolderAsItWas) {
  struct TStopOnSaving : TProgressSink {
    QStringList Texts;
    void Progress(int pos, const QString& text, const QString&, bool, bool) override {
      if (pos >= 0) Texts << text;
    }
    bool Stopped() override { return !Texts.isEmpty() && Texts.last().startsWith(QStringLiteral("Идет сохранение файла")); }
  } sink;
  Write(out + QStringLiteral("0503737Q01.TXT"), TreasuryText(kMonthDate, QStringLiteral("old")));
  Write(out + QStringLiteral("0503769Q01.TXT"), TreasuryText(kMonthDate));
  const auto before = Snapshot(out);
  auto e = Engine({{QStringLiteral("0503737Q01.TXT"), TreasuryText(kMonthDate, QStringLiteral("new"))},
                   {QStringLiteral("0503387Q01.TXT"), TreasuryText(kMonthDate, QStringLiteral("new 2"))}});
  e->ReplaceAllowed = e->StaleTreasuryFiles(out);
  UiHooks().ProgressSink = &sink;
  const bool ok = e->ExecuteExport(out, false, ids.School, TExportControl::kFormatFK);
  UiHooks().ProgressSink = nullptr;
  EXPECT_FALSE(ok);
  EXPECT_EQ(e->GetLastError(), QStringLiteral("Отправка файла прервана"));
  EXPECT_EQ(sink.Texts, QStringList{QStringLiteral("Идет сохранение файла 0503737Q01.TXT")});
  EXPECT_EQ(Snapshot(out), before);
  EXPECT_TRUE(e->Files().isEmpty());
}

// The tax service's and the portal's exports delete nothing, whatever the caller allows.
TEST_F(ExportScriptFormats, TaxAndPortalExportsDeleteNothing) {
  for (const auto& [format, kind, name] :
       {std::tuple{int(TExportControl::kFormatFNS), TScriptKind::Tax, QStringLiteral("NO_BUHOTCH_1_1.xml")},
        std::tuple{int(TExportControl::kFormatGMU), TScriptKind::Portal, QStringLiteral("gmu_001.xml")}}) {
    SCOPED_TRACE(name.toStdString());
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    Write(out + QStringLiteral("0503737Q01.TXT"), TreasuryText(kMonthDate));
    auto before = Snapshot(out);
    ran.clear();
    auto e = Engine({{name, "<?xml version=\"1.0\"?><a/>"}});
    e->ReplaceAllowed = e->StaleTreasuryFiles(out);
    ASSERT_TRUE(e->ExecuteExport(out, false, ids.School, format)) << e->GetLastError().toStdString();
    EXPECT_EQ(ran, QList<TScriptKind>{kind});
    before[name] = QCryptographicHash::hash("<?xml version=\"1.0\"?><a/>", QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(Snapshot(out), before);
    EXPECT_TRUE(e->Deleted().isEmpty());
  }
}

// What the outside formats refuse, and a run that writes no file: a failure
// with its reason, never a success, and nothing in the folder.
TEST_F(ExportScriptFormats, RefusalsAndARunWithoutFilesAreFailures) {
  Write(out + QStringLiteral("keep.txt"), "mine");
  const auto before = Snapshot(out);
  TOrganizationEntityList two;
  TOrganizationEntity school, kindergarten;
  school.Id = ids.School;
  school.OrgCode = kSchoolCode;
  kindergarten.Id = ids.Kindergarten;
  kindergarten.OrgCode = kKindergartenCode;
  two.AddItem(school);
  two.AddItem(kindergarten);
  const QString noFile = QStringLiteral("не дали ни одного файла для учреждения ") + kSchoolCode;
  const struct {
    const char* name;
    std::function<bool(TExportControl&)> run;
    QString message;  // contained in the error
    bool scriptRuns;
  } cases[] = {
      {"exchange server", [&](TExportControl& e) { return e.ExecuteExport(QStringLiteral("Сервер обмена"), true, ids.School, 1); },
       QStringLiteral("только файлы в формате, используемом в системе RDX"), false},
      {"zip", [&](TExportControl& e) { e.Zip = true; return e.ExecuteExport(out, false, ids.School, 2); },
       QStringLiteral("не упаковываются в архив"), false},
      {"two institutions", [&](TExportControl& e) { return e.ExecuteExport(out, false, two, 3); },
       QStringLiteral("только для одного учреждения"), false},
      {"missing folder", [&](TExportControl& e) { return e.ExecuteExport(out + QStringLiteral("none/"), false, ids.School, 1); },
       QStringLiteral("недоступна!"), false},
      {"missing script", [&](TExportControl& e) {
         QFile::remove(context.TemplatesDir + QStringLiteral("GMU_EXPORT.TXT"));
         return e.ExecuteExport(out, false, ids.School, 3);
       },
       QStringLiteral("Не найден файл с настройками экспорта!\r") + QDir::toNativeSeparators(context.TemplatesDir) +
           QStringLiteral("GMU_EXPORT.TXT"),
       false},
      {"no file written", [&](TExportControl& e) { return e.ExecuteExport(out, false, ids.School, 1); }, noFile, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ran.clear();
    auto e = Engine({});
    EXPECT_FALSE(c.run(*e));
    EXPECT_TRUE(e->GetLastError().contains(c.message)) << e->GetLastError().toStdString();
    EXPECT_EQ(!ran.isEmpty(), c.scriptRuns);
    EXPECT_EQ(Snapshot(out), before);
    EXPECT_TRUE(e->Files().isEmpty());
  }

  // The script's own failure: its message, and what it had written stays out of the folder.
  auto e = std::make_unique<TExportControl>(db, context);
  e->ScriptRunner = [](TScriptKind, const TOrganizationEntity&, const QString& folder, TScriptExportResult* result,
                       QString* error) {
    Write(folder + QStringLiteral("/0503737Q01.TXT"), "half");
    result->Files << TScriptFile{QStringLiteral("0503737Q01.TXT"), 4, 0};
    *error = QStringLiteral("FK_EXPORT.TXT, строка 7: ошибка");
    return false;
  };
  EXPECT_FALSE(e->ExecuteExport(out, false, ids.School, 1));
  EXPECT_EQ(e->GetLastError(), QStringLiteral("FK_EXPORT.TXT, строка 7: ошибка"));
  EXPECT_EQ(Snapshot(out), before);
  // A name that is a path is refused.
  for (const QString& bad : {QStringLiteral("../x.TXT"), QStringLiteral("a/b.TXT"), QStringLiteral("x\\y.TXT")}) {
    auto p = Engine({{bad, "x"}});
    EXPECT_FALSE(p->ExecuteExport(out, false, ids.School, 1)) << bad.toStdString();
    EXPECT_TRUE(p->GetLastError().contains(QStringLiteral("Недопустимое имя файла"))) << p->GetLastError().toStdString();
  }
  EXPECT_EQ(Snapshot(out), before);
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("x.TXT"))));
}

}  // namespace
