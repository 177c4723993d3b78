// rdxctl export / import driven from the outside, and an importing process
// killed in the middle of a large file.

#include "DbSupport.h"
#include "ExchangeTestSupport.h"
#include "TestSupport.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "util/CodePage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <QCryptographicHash>

#include <csignal>

namespace {

using TRun = TRdxctlRun;

class ExchangeCommands : public ::testing::Test {
 protected:
  QProcessEnvironment Environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("RDX_HOME"), tmp.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("TMPDIR"), tmp.filePath(QStringLiteral("tmp")));
    QDir().mkpath(tmp.filePath(QStringLiteral("tmp")));
    return env;
  }
  // The messages of a run: its errors, then what it printed.
  TRun Run(const QStringList& args) {
    TRun r = RunRdxctl(args, Environment());
    r.Err += r.Out;
    return r;
  }
  static QStringList Where(const QString& db, const QString& org) {
    return {db, QStringLiteral("--org"), org, QStringLiteral("--period"), QStringLiteral("2024-12")};
  }
  QTemporaryDir tmp;
};

TEST_F(ExchangeCommands, ExportThenImportWithADryRunFirst) {
  TTestDb source;
  const TExchangeIds sourceIds = SeedExchangeConfig(source.db());
  StoreSampleReports(source.db(), sourceIds);
  source.db().DisconnectDB();
  TTestDb target;
  const TExchangeIds ids = SeedExchangeConfig(target.db());
  const QByteArray empty = FormTablesChecksum(target.db());
  target.db().DisconnectDB();
  const QString media = tmp.filePath(QStringLiteral("media"));
  QDir().mkpath(media);

  // No report set given and none configured.
  TRun r = Run(QStringList{QStringLiteral("export")} + Where(source.Name(), kSchoolCode) + QStringList{QStringLiteral("--to"), media});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("--set"))) << r.Err.toStdString();

  r = Run(QStringList{QStringLiteral("export")} + Where(source.Name(), kSchoolCode) +
          QStringList{QStringLiteral("--to"), media, QStringLiteral("--set"), QStringLiteral("$"), QStringLiteral("--zip")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  const QJsonArray exported = r.Json[QStringLiteral("files")].toArray();
  ASSERT_EQ(exported.size(), 1);
  EXPECT_EQ(exported[0][QStringLiteral("name")].toString(), QStringLiteral("0100010001000000_202412.xml.zip"));
  EXPECT_EQ(exported[0][QStringLiteral("reports")].toInt(), 3);
  EXPECT_EQ(exported[0][QStringLiteral("values")].toInt(), 10);
  EXPECT_EQ(QFileInfo(media + QStringLiteral("/0100010001000000_202412.xml.zip")).lastModified(), kCreated);

  const QStringList import = QStringList{QStringLiteral("import")} + Where(target.Name(), kMinistryCode) +
                             QStringList{QStringLiteral("--from"), media};
  r = Run(import + QStringList{QStringLiteral("--dry-run")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Json[QStringLiteral("dry_run")].toBool());
  ASSERT_EQ(r.Json[QStringLiteral("files")].toArray().size(), 1);
  const QJsonObject dry = r.Json[QStringLiteral("files")].toArray()[0].toObject();
  EXPECT_EQ(dry[QStringLiteral("name")].toString(), QStringLiteral("0100010001000000_202412.xml.zip"));
  EXPECT_EQ(dry[QStringLiteral("status")].toString(), QStringLiteral("imported"));
  EXPECT_EQ(dry[QStringLiteral("reason")].toString(), QString());
  EXPECT_EQ(dry[QStringLiteral("reports")].toInt(), 3);
  EXPECT_EQ(dry[QStringLiteral("values")].toInt(), 10);
  EXPECT_EQ(r.Json[QStringLiteral("imported")].toInt(), 1);
  EXPECT_EQ(r.Json[QStringLiteral("refused")].toInt(), 0);
  ASSERT_TRUE(target.db().ConnectDB());
  EXPECT_EQ(FormTablesChecksum(target.db()), empty);
  target.db().DisconnectDB();

  r = Run(import);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("files")].toArray()[0][QStringLiteral("status")].toString(), QStringLiteral("imported"));
  EXPECT_FALSE(r.Json[QStringLiteral("dry_run")].toBool());
  r = Run(import);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("files")].toArray()[0][QStringLiteral("status")].toString(), QStringLiteral("skipped"));
  EXPECT_EQ(r.Json[QStringLiteral("skipped")].toInt(), 1);
  ASSERT_TRUE(target.db().ConnectDB());
  source.db().ConnectDB();
  EXPECT_EQ(StoredValues(target.db(), ids.School).size(), StoredValues(source.db(), sourceIds.School).size() - 2);  // less two zeros
  target.db().DisconnectDB();

  // A refused file is handled (exit 0); a folder that is not there fails the run (exit 1).
  QFile bad(media + QStringLiteral("/0100010002000000_202412.xml"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("<RDX><ORG");
  bad.close();
  r = Run(import);
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("refused")].toInt(), 1);
  r = Run(QStringList{QStringLiteral("import")} + Where(target.Name(), kMinistryCode) +
          QStringList{QStringLiteral("--from"), tmp.filePath(QStringLiteral("no-such-folder"))});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Json[QStringLiteral("error")].toString().contains(QStringLiteral("недоступна"))) << r.Err.toStdString();
}

// The command exports reports that failed their checks, or were not checked
// since they changed, as it always did (exit 0), naming them as the window
// would under "warnings"; a passed run gives none.
TEST_F(ExchangeCommands, ExportNamesReportsThatFailedTheChecksWithoutRefusing) {
  TTestDb source;
  const TExchangeIds ids = SeedExchangeConfig(source.db());
  StoreSampleReports(source.db(), ids);
  const QString school = kSchoolCode + QLatin1Char(' ') + source.db().Organizations_GetNameById(ids.School).trimmed();
  const QDateTime later = QDateTime::currentDateTime().addSecs(60);
  source.db().DisconnectDB();
  const struct {
    const char* name;
    int errors;  // of a run after the reports were made; -1: no run
    QString warning;
  } cases[] = {
      {"no run", -1, school + QStringLiteral(": контроль не выполнялся после изменения")},
      {"failed", 4, school + QStringLiteral(": контроль не пройден — 4 ошибки, 1 предупреждение")},
      {"passed", 0, QString()},
  };
  int minute = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(source.db().ConnectDB());
    if (c.errors >= 0)
      ASSERT_GT(source.db().CheckRuns_Add(ids.School, kPeriod, ids.ReportSet, 2, later.addSecs(++minute * 60), 10, c.errors,
                                          c.errors > 0 ? 1 : 0),
                0);
    source.db().DisconnectDB();
    const QString media = tmp.filePath(QStringLiteral("media-%1").arg(minute));
    QDir().mkpath(media);
    const TRun r = Run(QStringList{QStringLiteral("export")} + Where(source.Name(), kSchoolCode) +
                       QStringList{QStringLiteral("--to"), media, QStringLiteral("--set"), QStringLiteral("$")});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Json[QStringLiteral("exported")].toInt(), 1);
    EXPECT_EQ(r.Json[QStringLiteral("warnings")].toArray().toVariantList(),
              c.warning.isEmpty() ? QVariantList() : QVariantList{c.warning});
  }
}

// A command line export or import takes the options it knows and nothing
// else: a mistyped or unknown option, a missing value, a repeat or a missing
// required option ends with the usage line (exit 2) before anything is written
// or imported.
TEST_F(ExchangeCommands, UnknownOptionsAreRefusedBeforeAnythingIsDone) {
  TTestDb source;
  const TExchangeIds sourceIds = SeedExchangeConfig(source.db());
  StoreSampleReports(source.db(), sourceIds);
  source.db().DisconnectDB();
  TTestDb target;
  SeedExchangeConfig(target.db());
  const QByteArray empty = FormTablesChecksum(target.db());
  target.db().DisconnectDB();
  const QString media = tmp.filePath(QStringLiteral("media"));
  const QString ready = tmp.filePath(QStringLiteral("ready"));
  QDir().mkpath(media);
  QDir().mkpath(ready);
  // A file the import would take.
  TRun r = Run(QStringList{QStringLiteral("export")} + Where(source.Name(), kSchoolCode) +
               QStringList{QStringLiteral("--to"), ready, QStringLiteral("--set"), QStringLiteral("$")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  ASSERT_EQ(FilesBelow(ready).size(), 1);

  const QStringList exportTo = QStringList{QStringLiteral("export")} + Where(source.Name(), kSchoolCode) +
                               QStringList{QStringLiteral("--to"), media, QStringLiteral("--set"), QStringLiteral("$")};
  const QStringList importFrom = QStringList{QStringLiteral("import")} + Where(target.Name(), kMinistryCode) +
                                 QStringList{QStringLiteral("--from"), ready};
  const struct {
    QStringList args;
    const char* why;
  } cases[] = {
      {exportTo + QStringList{QStringLiteral("--format"), QStringLiteral("fk")}, "Неизвестный формат «fk»"},
      {exportTo + QStringList{QStringLiteral("--format"), QStringLiteral("treasury-import")},
       "Неизвестный формат «treasury-import»"},
      {exportTo + QStringList{QStringLiteral("--format"), QStringLiteral("tax"), QStringLiteral("--format"), QStringLiteral("tax")},
       "Параметр «--format» указан дважды"},
      {exportTo + QStringList{QStringLiteral("--format")}, "Для параметра «--format» не указано значение"},
      {exportTo + QStringList{QStringLiteral("--now"), QStringLiteral("2025-01-15")}, "Время пишут как"},
      {exportTo + QStringList{QStringLiteral("--now"), QStringLiteral("2025-02-30T10:00:00")}, "Время пишут как"},
      {exportTo + QStringList{QStringLiteral("--guid-seed"), QStringLiteral("-1")}, "--guid-seed"},
      {exportTo + QStringList{QStringLiteral("--guid-seed"), QStringLiteral("x")}, "--guid-seed"},
      {exportTo + QStringList{QStringLiteral("--replace"), QStringLiteral("--replace")}, "Параметр «--replace» указан дважды"},
      {exportTo + QStringList{QStringLiteral("--bogus"), QStringLiteral("1")}, "Неизвестный параметр «--bogus»"},
      {exportTo + QStringList{QStringLiteral("--zip"), QStringLiteral("--zip")}, "Параметр «--zip» указан дважды"},
      {exportTo + QStringList{QStringLiteral("--ca")}, "Для параметра «--ca» не указано значение"},
      {exportTo + QStringList{QStringLiteral("extra")}, "Лишний аргумент «extra»"},
      {QStringList{QStringLiteral("export")} + Where(source.Name(), kSchoolCode), "Не указан параметр --to"},
      {QStringList{QStringLiteral("export"), source.Name(), QStringLiteral("--to"), media}, "Не указан параметр --org"},
      {importFrom + QStringList{QStringLiteral("--dry-rum")}, "Неизвестный параметр «--dry-rum»"},
      {importFrom + QStringList{QStringLiteral("--own"), QStringLiteral("--own")}, "Параметр «--own» указан дважды"},
      {importFrom + QStringList{QStringLiteral("--from"), media}, "Параметр «--from» указан дважды"},
      {importFrom + QStringList{QStringLiteral("--user")}, "Для параметра «--user» не указано значение"},
      {QStringList{QStringLiteral("import")} + Where(target.Name(), kMinistryCode), "Не указан параметр --from"},
      {QStringList{QStringLiteral("import"), QStringLiteral("--from"), ready, QStringLiteral("--org"), kMinistryCode,
                   QStringLiteral("--period"), QStringLiteral("2024-12")},
       "Не хватает аргументов"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    r = Run(c.args);
    EXPECT_EQ(r.Code, 2) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.why))) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Использование: rdxctl ") + c.args[0] + QLatin1Char(' '))) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
  }
  EXPECT_EQ(FilesBelow(media), QStringList());
  ASSERT_TRUE(target.db().ConnectDB());
  EXPECT_EQ(FormTablesChecksum(target.db()), empty);
  target.db().DisconnectDB();

  // The same commands without the mistakes do their work.
  r = Run(exportTo + QStringList{QStringLiteral("--zip")});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(FilesBelow(media), QStringList{QStringLiteral("0100010001000000_202412.xml.zip")});
  r = Run(importFrom + QStringList{QStringLiteral("--dry-run")});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Json[QStringLiteral("dry_run")].toBool());
}

// The already-imported rule as an rdxctl import on a computer on Moscow time
// sees it: a correction listed a minute after the import is taken, even when
// the superior body has saved the report since (which moves its creation date
// to its own clock); an unchanged file is skipped.
TEST_F(ExchangeCommands, ACorrectionListedAfterTheImportIsTakenOnMoscowTime) {
  TTestDb source;
  const TExchangeIds sourceIds = SeedExchangeConfig(source.db());
  StoreSampleReports(source.db(), sourceIds);
  source.db().DisconnectDB();
  TTestDb target;
  const TExchangeIds ids = SeedExchangeConfig(target.db());
  target.db().DisconnectDB();
  const QString media = tmp.filePath(QStringLiteral("media"));
  QDir().mkpath(media);
  TRun r = Run(QStringList{QStringLiteral("export")} + Where(source.Name(), kSchoolCode) +
               QStringList{QStringLiteral("--to"), media, QStringLiteral("--set"), QStringLiteral("$")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  const QString file = media + QLatin1Char('/') + ExchangeFileName(kSchoolCode, kPeriod);
  const QByteArray content = ReadBytes(file);

  QProcessEnvironment moscow = Environment();
  moscow.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Moscow"));
  const QStringList import = QStringList{QStringLiteral("import")} + Where(target.Name(), kMinistryCode) +
                             QStringList{QStringLiteral("--from"), media};
  const auto status = [&] {
    TRun run = RunRdxctl(import, moscow);
    EXPECT_EQ(run.Code, 0) << run.Err.toStdString() << run.Out.toStdString();
    return run.Json[QStringLiteral("files")].toArray()[0][QStringLiteral("status")].toString();
  };
  EXPECT_EQ(status(), QStringLiteral("imported"));
  EXPECT_EQ(status(), QStringLiteral("skipped"));
  // The superior body saves the school's report now.
  ASSERT_TRUE(target.db().ConnectDB());
  ASSERT_TRUE(target.db().FormHeaders_SetDateCreate(ids.School, kPeriod, QDateTime::currentDateTime()));
  target.db().DisconnectDB();
  EXPECT_EQ(status(), QStringLiteral("skipped"));
  // The school's correction, listed a minute after the file that was imported.
  WriteBytes(file, content, kCreated.addSecs(60));
  EXPECT_EQ(status(), QStringLiteral("replaced"));
  EXPECT_EQ(status(), QStringLiteral("skipped"));
}

// An importing process killed in the middle of a large file: the database
// opens afterwards and holds exactly what it held before.
TEST_F(ExchangeCommands, AKilledImportLeavesTheDatabaseAsItWas) {
  TTestDb tdb;
  const TExchangeIds ids = SeedExchangeConfig(tdb.db());
  StoreSampleReports(tdb.db(), ids);
  const QByteArray before = FormTablesChecksum(tdb.db());
  // A large file of the school (it replaces the stored reports), newer than them.
  const QString media = tmp.filePath(QStringLiteral("media/"));
  QDir().mkpath(media);
  QFile f(media + ExchangeFileName(kSchoolCode, kPeriod));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RDX VER=\"1.0.500\">\n <ORG CODE=\"0100010001000000\" NAME=\"Школа\">\n"
          "  <REPORT CODE=\"0503387\" NAME=\"О\" PERIOD=\"01.12.2024\" FIN=\"4\" ORGTYPE=\"2\" VER=\"001\" TODAY=\"15.01.2025\">\n");
  // Number fields of their own (the stored report's UF_1 is text).
  for (int i = 1000; i < 151000; ++i)
    f.write(QStringLiteral("   <DATA CODE=\"UF_%1\" NAME=\"Поле %1\" VALTYPE=\"2\" VALUESTR=\"\" VALUEINT=\"0\" VALUEFLT=\"%1,25\"/>\n")
                .arg(i)
                .toUtf8());
  f.write("  </REPORT>\n </ORG>\n</RDX>\n");
  f.flush();
  ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2025, 3, 1), QTime(9, 0)), QFileDevice::FileModificationTime));
  f.close();
  tdb.db().DisconnectDB();

  QProcess p;
  // The killed process's lock files stay in a folder of its own, so that no
  // other test process (they share one lock folder) meets what it left.
  // Nothing else has the database open while it runs.
  QTemporaryDir lockDir;
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("FIREBIRD_LOCK"), lockDir.path());
  p.setProcessEnvironment(env);
  p.start(qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/rdxctl"),
          QStringList{QStringLiteral("import")} + Where(tdb.Name(), kMinistryCode) +
              QStringList{QStringLiteral("--from"), media, QStringLiteral("--progress")});
  ASSERT_TRUE(p.waitForStarted());
  // Progress runs from 50 to 100 over the file: wait until a fifth of it is stored.
  bool inTheMiddle = false;
  QByteArray err;
  while (!inTheMiddle && p.state() == QProcess::Running) {
    p.waitForReadyRead(1000);
    err += p.readAllStandardError();
    for (const QByteArray& line : err.split('\n'))
      if (line.startsWith("progress ") && line.split(' ').value(1).toInt() >= 60) inTheMiddle = true;
  }
  ASSERT_TRUE(inTheMiddle) << err.constData() << p.readAllStandardOutput().constData();
  ASSERT_EQ(p.state(), QProcess::Running);
  ::kill(pid_t(p.processId()), SIGKILL);
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);

  ASSERT_TRUE(tdb.db().ConnectDB()) << tdb.db().GetLastError().toStdString();
  EXPECT_EQ(FormTablesChecksum(tdb.db()), before);
}

// Every file of a folder with the digest of its bytes.
QStringList Hashes(const QString& folder) {
  QStringList lines;
  for (const QString& name : FilesBelow(folder)) {
    QFile f(folder + QLatin1Char('/') + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    lines << name + QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
  }
  return lines;
}

// The outside formats from the command line: a treasury file written by a
// script of the templates folder; the month's earlier treasury files replaced
// only with --replace (exit 1 and nothing written without it); what a script
// format refuses; a script error with its file and line.
TEST_F(ExchangeCommands, ExportToTheTreasuryFormat) {
  TTestDb source;
  const TExchangeIds ids = SeedExchangeConfig(source.db());
  StoreSampleReports(source.db(), ids);
  source.db().DisconnectDB();
  const QString templates = tmp.filePath(QStringLiteral("templates"));
  QDir().mkpath(templates);
  const auto writeScript = [&](const QString& name, const QString& text) {
    QFile f(templates + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ToCp1251(text));
  };
  writeScript(QStringLiteral("FK_EXPORT.TXT"),
              QStringLiteral("// строки отчета 0503769\r\n#FK_FORM=0503769,1\r\n#REPORTID=86\r\n#FINID=4\r\n#EMPTY=1\r\n"
                             "#OUTPUT_DATA=CODE_STR|SUM01\r\n#NEWKEY=1\r\n#FK_FORM=END\r\n"));
  const QString media = tmp.filePath(QStringLiteral("media"));
  QDir().mkpath(media);
  const QStringList treasury = QStringList{QStringLiteral("export")} + Where(source.Name(), kSchoolCode) +
                               QStringList{QStringLiteral("--to"), media, QStringLiteral("--set"), QStringLiteral("$"),
                                           QStringLiteral("--format"), QStringLiteral("treasury"), QStringLiteral("--templates"),
                                           templates, QStringLiteral("--now"), QStringLiteral("2025-01-15T10:30:00")};
  // Files of other months and of others stay whatever happens.
  const auto put = [&](const QString& name, const QByteArray& data) {
    QFile f(media + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  };
  put(QStringLiteral("0503769Y01.old"), "kept");
  put(QStringLiteral("0503127Y01.TXT"), ToCp1251(QStringLiteral("КОДФ=0503127\r\nРДТ=01.01.2024\r\n")));

  TRdxctlRun r = RunRdxctl(treasury, Environment());
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << r.Out.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("format")].toString(), QStringLiteral("treasury"));
  ASSERT_EQ(r.Json[QStringLiteral("files")].toArray().size(), 1);
  const QJsonObject file = r.Json[QStringLiteral("files")].toArray()[0].toObject();
  const QString written = media + QStringLiteral("/0503769Y01.TXT");
  EXPECT_EQ(file[QStringLiteral("name")].toString(), QStringLiteral("0503769Y01.TXT"));
  EXPECT_EQ(file[QStringLiteral("path")].toString(), written);
  EXPECT_EQ(file[QStringLiteral("institution")].toString(), kSchoolCode);
  EXPECT_EQ(file[QStringLiteral("bytes")].toInteger(), QFileInfo(written).size());
  EXPECT_EQ(file[QStringLiteral("rows")].toInt(), 2);
  EXPECT_EQ(r.Json[QStringLiteral("exported")].toInt(), 1);
  EXPECT_EQ(r.Json[QStringLiteral("deleted")].toArray(), QJsonArray());
  // The reports were never checked (named as ever), and the script's line that was ignored.
  const QJsonArray warnings = r.Json[QStringLiteral("warnings")].toArray();
  ASSERT_EQ(warnings.size(), 2) << QJsonDocument(warnings).toJson().toStdString();
  EXPECT_TRUE(warnings[0].toString().endsWith(QStringLiteral(": контроль не выполнялся после изменения")));
  EXPECT_EQ(warnings[1].toString(), QStringLiteral("FK_EXPORT.TXT, строка 7: Неизвестный ключ «#NEWKEY» пропущен"));
  EXPECT_FALSE(r.Json.contains(QStringLiteral("error")));
  QFile txt(written);
  ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
  const QString text = FromCp1251(txt.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("КОДФ=0503769\r\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("РДТ=01.01.2025\r\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\r\n100|1234567890123.45|\r\n200|-250.75|\r\n"))) << text.toStdString();

  // Again: the file of the month is there. Without --replace: refused, named, nothing written.
  put(QStringLiteral("0503737Y01.TXT"), ToCp1251(QStringLiteral("#%\r\nКОДФ=0503737\r\nРДТ=01.01.2025\r\n#\r\n")));
  const QStringList before = Hashes(media);
  r = RunRdxctl(treasury, Environment());
  EXPECT_EQ(r.Code, 1) << r.Out.toStdString();
  const QString error = r.Json[QStringLiteral("error")].toString();
  EXPECT_TRUE(error.contains(QStringLiteral("0503737Y01.TXT, 0503769Y01.TXT")) && error.contains(QStringLiteral("--replace")))
      << error.toStdString();
  EXPECT_TRUE(r.Err.contains(error)) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("files")].toArray(), QJsonArray());
  EXPECT_EQ(Hashes(media), before);

  // With --replace: the month's file of the same name written over, the other one deleted.
  r = RunRdxctl(treasury + QStringList{QStringLiteral("--replace")}, Environment());
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << r.Out.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("deleted")].toArray(), QJsonArray{QStringLiteral("0503737Y01.TXT")});
  QStringList expected = before;
  expected.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("0503737Y01.TXT ")); });
  EXPECT_EQ(Hashes(media), expected);  // the new file is byte for byte the first one

  // What a script format refuses (exit 1), and a script error naming its file and line: nothing written.
  writeScript(QStringLiteral("GMU_EXPORT.TXT"), QStringLiteral("#FK_FORM=../x,1\r\n#REPORTID=86\r\n#FK_FORM=END\r\n"));
  const struct {
    QStringList args;
    QString message;
  } refusals[] = {
      {{QStringLiteral("--format"), QStringLiteral("tax"), QStringLiteral("--zip")}, QStringLiteral("не упаковываются в архив")},
      {{QStringLiteral("--format"), QStringLiteral("portal")},
       QStringLiteral("GMU_EXPORT.TXT, строка 1")},
      {{QStringLiteral("--format"), QStringLiteral("tax")}, QStringLiteral("Не найден файл с настройками экспорта!")},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    r = RunRdxctl(QStringList{QStringLiteral("export")} + Where(source.Name(), kSchoolCode) +
                      QStringList{QStringLiteral("--to"), media, QStringLiteral("--set"), QStringLiteral("$"),
                                  QStringLiteral("--templates"), templates} +
                      c.args,
                  Environment());
    EXPECT_EQ(r.Code, 1) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.contains(c.message)) << r.Err.toStdString();
    EXPECT_EQ(Hashes(media), expected);
  }
  r = RunRdxctl(QStringList{QStringLiteral("export")} + Where(source.Name(), kSchoolCode) +
                    QStringList{QStringLiteral("--to"), QStringLiteral("https://127.0.0.1:1/"), QStringLiteral("--set"),
                                QStringLiteral("$"), QStringLiteral("--format"), QStringLiteral("treasury")},
                Environment());
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("не на сервер обмена"))) << r.Err.toStdString();
}

// The shipped scripts over the demo database, from the command line: the
// treasury files of the quarter; the second export of the quarter refused
// without --replace and with it writes the same bytes over them (the clock
// fixed), deleting nothing else; another month's treasury file and a file of
// someone else stay. Then the tax and portal files beside them.
TEST_F(ExchangeCommands, TheShippedScriptsOverTheDemoTwice) {
  const QString program = qEnvironmentVariable("RDX_PROGRAM_DIR");
  QProcessEnvironment env = Environment();
  env.remove(QStringLiteral("RDX_HOME"));  // the demo is made from the build's program folder
  const QString db = tmp.filePath(QStringLiteral("demo.fdb"));
  TRdxctlRun r = RunRdxctl({QStringLiteral("demo"), QStringLiteral("create"), db, QStringLiteral("--today"),
                            QStringLiteral("2026-12-13")},
                           env);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  const QString media = tmp.filePath(QStringLiteral("treasury"));
  QDir().mkpath(media);
  const auto put = [&](const QString& name, const QByteArray& data) {
    QFile f(media + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  };
  put(QStringLiteral("369KQ01.TXT.txt"), "someone's notes");
  put(QStringLiteral("369DY01.TXT"), ToCp1251(QStringLiteral("#%\r\nКОДФ=369D\r\nРДТ=01.01.2026\r\n#\r\n")));
  const QStringList others = Hashes(media);
  const QStringList args{QStringLiteral("export"), db, QStringLiteral("--org"), QStringLiteral("4600000100010000"),
                         QStringLiteral("--period"), QStringLiteral("2026-09"), QStringLiteral("--set"), QStringLiteral("QUARTER"),
                         QStringLiteral("--format"), QStringLiteral("treasury"), QStringLiteral("--to"), media,
                         QStringLiteral("--templates"), program + QStringLiteral("/TEMPLATES"), QStringLiteral("--now"),
                         QStringLiteral("2026-12-13T10:00:00")};
  r = RunRdxctl(args, env);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << r.Out.toStdString();
  const QJsonArray files = r.Json[QStringLiteral("files")].toArray();
  ASSERT_FALSE(files.isEmpty());
  QStringList names;
  for (const QJsonValue& f : files) {
    const QString name = f[QStringLiteral("name")].toString();
    names << name;
    EXPECT_TRUE(name.endsWith(QStringLiteral("Q01.TXT"))) << name.toStdString();
    EXPECT_EQ(f[QStringLiteral("bytes")].toInteger(), QFileInfo(media + QLatin1Char('/') + name).size());
    EXPECT_GT(f[QStringLiteral("rows")].toInt(), 0) << name.toStdString();
    QFile txt(media + QLatin1Char('/') + name);
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    EXPECT_TRUE(txt.read(2048).contains(ToCp1251(QStringLiteral("РДТ=01.10.2026\r\n")))) << name.toStdString();
  }
  EXPECT_EQ(r.Json[QStringLiteral("deleted")].toArray(), QJsonArray());
  const QStringList first = Hashes(media);
  EXPECT_EQ(first.size(), others.size() + names.size());

  r = RunRdxctl(args, env);
  EXPECT_EQ(r.Code, 1);
  names.sort();
  EXPECT_TRUE(r.Err.contains(names.join(QStringLiteral(", ")))) << r.Err.toStdString();
  EXPECT_EQ(Hashes(media), first);

  r = RunRdxctl(args + QStringList{QStringLiteral("--replace")}, env);
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << r.Out.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("deleted")].toArray(), QJsonArray());
  EXPECT_EQ(Hashes(media), first);

  // The tax service's and the portal's files into the same folder: the
  // treasury files stay; the same run again (clock and identifiers fixed)
  // meets files of its names: refused without --replace, the same bytes with it.
  for (const QString& format : {QStringLiteral("tax"), QStringLiteral("portal")}) {
    SCOPED_TRACE(format.toStdString());
    QStringList other = args;
    other[other.indexOf(QStringLiteral("treasury"))] = format;
    other << QStringLiteral("--guid-seed") << QStringLiteral("42");
    const QStringList before = Hashes(media);
    r = RunRdxctl(other, env);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << r.Out.toStdString();
    EXPECT_EQ(r.Json[QStringLiteral("format")].toString(), format);
    EXPECT_EQ(r.Json[QStringLiteral("deleted")].toArray(), QJsonArray());
    QStringList made;
    for (const QJsonValue& f : r.Json[QStringLiteral("files")].toArray()) {
      made << f[QStringLiteral("name")].toString();
      EXPECT_EQ(f[QStringLiteral("bytes")].toInteger(), QFileInfo(media + QLatin1Char('/') + made.last()).size());
    }
    ASSERT_FALSE(made.isEmpty());
    const QStringList after = Hashes(media);
    EXPECT_EQ(after.size(), before.size() + made.size());
    for (const QString& line : before) EXPECT_TRUE(after.contains(line)) << line.toStdString();
    r = RunRdxctl(other, env);
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.contains(made.first()) && r.Err.contains(QStringLiteral("--replace"))) << r.Err.toStdString();
    EXPECT_EQ(Hashes(media), after);
    r = RunRdxctl(other + QStringList{QStringLiteral("--replace")}, env);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString() << r.Out.toStdString();
    EXPECT_EQ(r.Json[QStringLiteral("deleted")].toArray(), QJsonArray());
    EXPECT_EQ(Hashes(media), after);
  }
}

}  // namespace

// Hostile scripts and skeletons in a templates folder: each is refused with a
// message naming its file and line (a skeleton: its file), exit 1, nothing in
// --to and nothing left in the temporary folder.
TEST_F(ExchangeCommands, HostileScriptsAreRefusedAndLeaveNothingBehind) {
  TTestDb source;
  const TExchangeIds ids = SeedExchangeConfig(source.db());
  StoreSampleReports(source.db(), ids);
  source.db().DisconnectDB();
  const QString media = tmp.filePath(QStringLiteral("media"));
  QDir().mkpath(media);
  const QByteArray longLine = "#OUTPUT_HEAD=" + QByteArray(10 * 1024 * 1024, 'x') + "\r\n";
  const QString block = QStringLiteral("#REPORTID=86\r\n#FINID=4\r\n#OUTPUT_DATA=CODE_STR|SUM01\r\n");
  const QString skeleton = QStringLiteral(
      "            <?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
      "            <Файл ИдФайл=\"IDNAME\">\r\n            <HEAD/>\r\n"
      "CODESTR=100=<Стр Код=\"100\" Сумма=\"SUM01\"/>\r\n            </Файл>\r\n");
  const struct {
    const char* format;
    const char* file;
    QByteArray script;
    QByteArray skeleton;  // FNS.XML beside a tax script; empty: none
    QString message;
  } cases[] = {
      {"treasury", "FK_EXPORT.TXT", ToCp1251(QStringLiteral("#FK_FORM=../x,1\r\n") + block + QStringLiteral("#FK_FORM=END,0\r\n")),
       {}, QStringLiteral("FK_EXPORT.TXT, строка 1")},
      {"treasury", "FK_EXPORT.TXT", ToCp1251(QStringLiteral("#FK_FORM=/x/y,1\r\n") + block + QStringLiteral("#FK_FORM=END,0\r\n")),
       {}, QStringLiteral("FK_EXPORT.TXT, строка 1")},
      {"treasury", "FK_EXPORT.TXT",
       ToCp1251(QStringLiteral("#FK_FORM=A,1\r\n#REPORTID=86\r\n#OUTPUT_DATA=PADR(CODE_STR,0,1000000000)\r\n#FK_FORM=END,0\r\n")),
       {}, QStringLiteral("FK_EXPORT.TXT, строка 3")},
      {"treasury", "FK_EXPORT.TXT",
       ToCp1251(QStringLiteral("#FK_FORM=A,1\r\n#REPORTID=58 OR 1=1\r\n#FK_FORM=END,0\r\n")), {},
       QStringLiteral("FK_EXPORT.TXT, строка 2")},
      {"treasury", "FK_EXPORT.TXT", ToCp1251(QStringLiteral("#FK_FORM=A,1\r\n") + block), {},
       QStringLiteral("FK_EXPORT.TXT, строка 4")},
      {"treasury", "FK_EXPORT.TXT",
       ToCp1251(QStringLiteral("#FK_FORM=A,1\r\n") + block + QStringLiteral("#FK_FORM=B,1\r\n") + block +
                QStringLiteral("#FK_FORM=A,2\r\n") + block + QStringLiteral("#FK_FORM=END,0\r\n")),
       {}, QStringLiteral("FK_EXPORT.TXT, строка 9")},
      {"treasury", "FK_EXPORT.TXT",
       QStringLiteral("// отчёт\r\n#FK_FORM=A,1\r\n#FK_FORM=END,0\r\n").toUtf8(), {}, QStringLiteral("FK_EXPORT.TXT, строка 1")},
      {"treasury", "FK_EXPORT.TXT", "#FK_FORM=A,1\r\n" + longLine + "#FK_FORM=END,0\r\n", {},
       QStringLiteral("FK_EXPORT.TXT, строка 2")},
      {"tax", "FNS_EXPORT.TXT",
       ToCp1251(QStringLiteral("#FK_FORM=A,1\r\n#TEMPLATE=../FNS.XML\r\n#PREFIXNAME=NO_X\r\n") + block +
                QStringLiteral("#FK_FORM=END,0\r\n")),
       ToCp1251(skeleton), QStringLiteral("FNS_EXPORT.TXT, строка 2")},
      {"tax", "FNS_EXPORT.TXT",
       ToCp1251(QStringLiteral("#FK_FORM=A,1\r\n#TEMPLATE=FNS.XML\r\n#PREFIXNAME=NO_X\r\n") + block +
                QStringLiteral("#FK_FORM=END,0\r\n")),
       ToCp1251(QStringLiteral("            <!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\r\n") + skeleton),
       QStringLiteral("FNS.XML")},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n << " " << c.file);
    const QString templates = tmp.filePath(QStringLiteral("templates%1").arg(n++));
    QDir().mkpath(templates);
    QFile script(templates + QLatin1Char('/') + QLatin1String(c.file));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(c.script);
    script.close();
    if (!c.skeleton.isEmpty()) {
      QFile xml(templates + QStringLiteral("/FNS.XML"));
      ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
      xml.write(c.skeleton);
    }
    const TRdxctlRun r = RunRdxctl(QStringList{QStringLiteral("export")} + Where(source.Name(), kSchoolCode) +
                                       QStringList{QStringLiteral("--to"), media, QStringLiteral("--set"), QStringLiteral("$"),
                                                   QStringLiteral("--format"), QLatin1String(c.format),
                                                   QStringLiteral("--templates"), templates},
                                   Environment());
    EXPECT_EQ(r.Code, 1) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.contains(c.message)) << r.Err.left(400).toStdString();
    EXPECT_TRUE(FilesBelow(media).isEmpty()) << FilesBelow(media).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(FilesBelow(tmp.filePath(QStringLiteral("tmp"))).isEmpty())
        << FilesBelow(tmp.filePath(QStringLiteral("tmp"))).join(QLatin1Char(' ')).toStdString();
  }
}
