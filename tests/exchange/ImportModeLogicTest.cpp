// The decisions of the export and import windows, without a window: pages,
// the messages for empty choices, the rows of the institutions list, and the
// final message and log of an import.

#include "TestSupport.h"
#include "TimeZoneGuard.h"
#include "exchange/ImportModeLogic.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

TEST(ExchangePages, ServerAndSeveralInstitutionsSkipTheFormatPage) {
  const struct {
    int row, checked;
    TExportStep step;
  } cases[] = {
      {0, 1, TExportStep::Execute},    {0, 5, TExportStep::Execute},    {1, 0, TExportStep::FormatPage},
      {1, 1, TExportStep::FormatPage}, {1, 2, TExportStep::Execute},    {2, 1, TExportStep::FormatPage},
      {3, 3, TExportStep::Execute},
  };
  for (const auto& c : cases) EXPECT_EQ(ExportStepAfterResource(c.row, c.checked), c.step) << c.row << " " << c.checked;
  EXPECT_EQ(ImportResourceOf(-1), TImportResource::None);
  EXPECT_EQ(ImportResourceOf(0), TImportResource::Server);
  EXPECT_EQ(ImportResourceOf(1), TImportResource::Folder);
  EXPECT_EQ(ImportResourceOf(4), TImportResource::Folder);
}

TEST(ExchangeMessages, AFailedExportNamesWhatWasWrittenBeforeIt) {
  EXPECT_EQ(ExportFailureMessage(QStringLiteral("Ошибка копирования файла"), {}), QStringLiteral("Ошибка копирования файла"));
  EXPECT_EQ(ExportFailureMessage(QString(), {}), QStringLiteral("Экспорт отчетов не выполнен"));
  EXPECT_EQ(ExportFailureMessage(QStringLiteral("Ошибка"), {QStringLiteral("a.xml"), QStringLiteral("b.xml")}),
            QStringLiteral("Ошибка\r\rДо ошибки записаны файлы:\ra.xml\rb.xml"));
}

TEST(ImportMessages, EmptyChoicesHaveTheirOwnTexts) {
  const struct {
    TImportResource resource;
    const char* engineError;
    bool folderExists;
    const char* message;
  } lists[] = {
      {TImportResource::Server, "", true, "Не найдены данные на сервере обмена!\rВозможно отсутствует подключение к Интернет."},
      {TImportResource::Server, "Сервер ответил 500", true, "Сервер ответил 500"},
      {TImportResource::Folder, "", true, "Не найдены файлы с данными!"},
      {TImportResource::Folder, "Папка /x/ недоступна!", false, "Папка /x/ недоступна!"},
      {TImportResource::Folder, "", false, ""},  // the window names the folder
  };
  for (const auto& c : lists)
    EXPECT_EQ(EmptyListMessage(c.resource, QString::fromUtf8(c.engineError), c.folderExists), QString::fromUtf8(c.message));

  const struct {
    bool self;
    int files, rows, checked;
    const char* message;
  } executes[] = {
      {false, 0, 0, 0, "Файлы с данными не найдены!"},
      {true, 0, 0, 0, "Файлы с данными не найдены!"},
      {false, 3, 2, 0, "Не выбраны учреждения для импорта!"},
      {true, 3, 0, 0, "Не заданы периоды для импорта!"},
      {false, 3, 2, 1, ""},
      {true, 1, 1, 1, ""},
  };
  for (const auto& c : executes)
    EXPECT_EQ(ImportExecuteRefusal(c.self, c.files, c.rows, c.checked), QString::fromUtf8(c.message))
        << c.self << c.files << c.rows << c.checked;
}

// Institution A's reports are in the database (its December file is
// imported), B's are not, C is unknown.
class ImportRows : public ::testing::Test {
 protected:
  const QString A = QStringLiteral("0100010001000000"), B = QStringLiteral("0100010002000000"),
                C = QStringLiteral("0900000000000000");
  const QDate dec{2024, 12, 1}, nov{2024, 11, 1};
  TImportLookup lookup{
      [this](const QString& code) {
        return code == A ? QStringLiteral("Школа") : code == B ? QStringLiteral("Сад") : QString();
      },
      [this](const QString& code, const QDate& period, const QDateTime&) { return code == A && period == dec; }};
  static QString Entry(const QString& name, const char* time = "20.12.2024 10:11:12") {
    return QStringLiteral("/in/") + name + QLatin1Char('=') + QLatin1String(time);
  }
  static QStringList Names(const QList<TImportRow>& rows) {
    QStringList out;
    for (const TImportRow& r : rows)
      out << QStringLiteral("%1 %2 %3%4").arg(r.Name, r.PeriodText(), r.Checked ? QStringLiteral("checked") : QStringLiteral("-"),
                                              r.Fixed ? QStringLiteral(" fixed") : QString());
    return out;
  }
};

TEST_F(ImportRows, NewFilesAreCheckedUnknownOnesLeftOut) {
  const QStringList files{Entry(A + QStringLiteral("_202412.xml")), Entry(B + QStringLiteral("_202412.xml.zip")),
                          Entry(C + QStringLiteral("_202412.xml")), Entry(QStringLiteral("readme.xml"))};
  TImportListOptions o;
  o.Period = dec;
  EXPECT_EQ(Names(BuildImportRows(files, o, lookup)), (QStringList{QStringLiteral("Школа 12.2024 -"), QStringLiteral("Сад 12.2024 checked")}));
  o.OnlyNew = true;
  const QList<TImportRow> fresh = BuildImportRows(files, o, lookup);
  EXPECT_EQ(Names(fresh), QStringList{QStringLiteral("Сад 12.2024 checked")});
  ASSERT_EQ(fresh.size(), 1);
  EXPECT_EQ(fresh[0].Entry, files[1]);
  EXPECT_EQ(fresh[0].Path, QStringLiteral("/in/") + B + QStringLiteral("_202412.xml.zip"));
  EXPECT_EQ(fresh[0].TimeText(), QStringLiteral("20.12.2024 10:11:12"));
}

TEST_F(ImportRows, OwnReportsAreTheOwnInstitutionsNewestFilePerMonthAllChecked) {
  const QStringList files{Entry(A + QStringLiteral("_202411.xml")), Entry(A + QStringLiteral("_202412.xml"), "01.12.2024 08:00:00"),
                          Entry(A + QStringLiteral("_202412.xml.zip"), "21.12.2024 09:00:00"),
                          Entry(B + QStringLiteral("_202412.xml"))};
  TImportListOptions o;
  o.SelfMode = true;
  o.OwnCode = A;
  o.Period = dec;
  const QList<TImportRow> rows = BuildImportRows(files, o, lookup);
  EXPECT_EQ(Names(rows), QStringList{QStringLiteral("Школа 12.2024 checked fixed")});
  ASSERT_EQ(rows.size(), 1);
  EXPECT_TRUE(rows[0].Path.endsWith(QStringLiteral(".zip")));  // the newer of the two
  o.AllPeriods = true;
  EXPECT_EQ(Names(BuildImportRows(files, o, lookup)),
            (QStringList{QStringLiteral("Школа 11.2024 checked fixed"), QStringLiteral("Школа 12.2024 checked fixed")}));
  o.Period = QDate(2025, 1, 1);
  o.AllPeriods = false;
  EXPECT_TRUE(BuildImportRows(files, o, lookup).isEmpty());
}

// A listing's time is an instant on the UTC clock (the exchange server lists
// so, and so does a folder): on a Moscow computer it is that instant, and the
// list shows it on the Moscow clock.
TEST_F(ImportRows, ListingTimesAreUtcInstantsShownOnThisComputersClock) {
  TTimeZoneGuard moscow("Europe/Moscow");
  const QString entry = Entry(B + QStringLiteral("_202412.xml"), "20.12.2024 10:11:12");
  EXPECT_EQ(TImportControl::EntryTime(entry), QDateTime(QDate(2024, 12, 20), QTime(10, 11, 12), QTimeZone::utc()));
  EXPECT_EQ(TImportControl::EntryTime(entry).toMSecsSinceEpoch(),
            QDateTime(QDate(2024, 12, 20), QTime(13, 11, 12)).toMSecsSinceEpoch());  // Moscow's wall clock
  EXPECT_FALSE(TImportControl::EntryTime(QStringLiteral("/in/x.xml=")).isValid());
  QDateTime seen;
  TImportLookup timed = lookup;
  timed.Imported = [&](const QString&, const QDate&, const QDateTime& time) {
    seen = time;
    return false;
  };
  TImportListOptions o;
  o.Period = dec;
  const QList<TImportRow> rows = BuildImportRows({entry}, o, timed);
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(seen, TImportControl::EntryTime(entry));
  EXPECT_EQ(rows[0].TimeText(), QStringLiteral("20.12.2024 13:11:12"));
}

TImportFileResult File(const char* name, TImportStatus status, const char* reason = "", int reports = 0) {
  TImportFileResult f;
  f.Name = QString::fromUtf8(name);
  f.Status = status;
  f.Reason = QString::fromUtf8(reason);
  f.Reports = reports;
  return f;
}

// Success is said only when the run succeeded and every file was stored; any
// other outcome names what failed, file by file.
TEST(ImportOutcome, SuccessOnlyWhenEveryFileWasStored) {
  const TImportFileResult stored = File("a_202412.xml", TImportStatus::Imported, "", 3);
  const TImportFileResult replaced = File("b_202412.xml", TImportStatus::Replaced, "", 2);
  const TImportFileResult refused = File("c_202412.xml", TImportStatus::Refused, "Отчет принят\r10.01.2025");
  const TImportFileResult skipped = File("d_202412.xml", TImportStatus::Skipped, "Файл уже загружен");
  const struct {
    const char* what;
    bool ok;
    QList<TImportFileResult> files;
    const char* engineError;
    bool success;
    QStringList inMessage;
  } cases[] = {
      {"all stored", true, {stored, replaced}, "", true, {kImportSuccessText}},
      {"one refused", true, {stored, refused}, "", false, {QStringLiteral("c_202412.xml — Отчет принят 10.01.2025")}},
      {"run failed", false, {stored}, "Ошибка записи в базу", false, {QStringLiteral("Ошибка записи в базу")}},
      {"nothing", true, {}, "", false, {QStringLiteral("Ни один файл не загружен.")}},
      {"only skipped", true, {skipped}, "", false, {QStringLiteral("Ни один файл не загружен.")}},
  };
  for (const auto& c : cases) {
    TImportSummary s;
    s.Files = c.files;
    s.RunFailed = !c.ok;
    const TImportOutcome out = MakeImportOutcome(c.ok, s, QString::fromUtf8(c.engineError));
    EXPECT_EQ(out.Success, c.success) << c.what;
    for (const QString& part : c.inMessage) EXPECT_TRUE(out.Message.contains(part)) << c.what << ": " << out.Message.toStdString();
    if (!c.success) {
      EXPECT_FALSE(out.Message.contains(kImportSuccessText)) << c.what;
    }
    // One log line per file, then the totals.
    ASSERT_GE(out.LogLines.size(), c.files.size() + 1) << c.what;
    EXPECT_TRUE(out.LogLines.last().startsWith(QStringLiteral("Итого файлов: %1").arg(c.files.size()))) << c.what;
  }
}

TEST(ImportOutcome, LogLinesSayWhatBecameOfEachFile) {
  EXPECT_EQ(ImportLogLine(File("a_202412.xml", TImportStatus::Imported, "", 3)),
            QStringLiteral("Успешно: a_202412.xml — загружен, отчетов: 3, значений: 0"));
  EXPECT_EQ(ImportLogLine(File("b_202412.xml", TImportStatus::Replaced, "", 1)),
            QStringLiteral("Успешно: b_202412.xml — загружен с заменой, отчетов: 1, значений: 0"));
  EXPECT_EQ(ImportLogLine(File("c_202412.xml", TImportStatus::Refused, "Учреждение не найдено")),
            QStringLiteral("Ошибка: c_202412.xml — Учреждение не найдено"));
  EXPECT_EQ(ImportLogLine(File("d_202412.xml", TImportStatus::Skipped, "Файл уже загружен")),
            QStringLiteral("Пропущен: d_202412.xml — Файл уже загружен"));
  // A file's warnings follow its line, neither red nor green.
  TImportFileResult warned = File("a_202412.xml", TImportStatus::Imported, "", 1);
  warned.Warnings = {QStringLiteral("Поле UF_9 отчета 0503387 нет в шаблоне"), QStringLiteral("Код «9» не найден в справочнике KBK")};
  TImportSummary withWarnings;
  withWarnings.Files = {warned, File("b_202412.xml", TImportStatus::Imported, "", 1)};
  EXPECT_EQ(MakeImportOutcome(true, withWarnings, QString()).LogLines,
            (QStringList{QStringLiteral("Успешно: a_202412.xml — загружен, отчетов: 1, значений: 0"),
                         QStringLiteral("Предупреждение: a_202412.xml — Поле UF_9 отчета 0503387 нет в шаблоне"),
                         QStringLiteral("Предупреждение: a_202412.xml — Код «9» не найден в справочнике KBK"),
                         QStringLiteral("Успешно: b_202412.xml — загружен, отчетов: 1, значений: 0"),
                         QStringLiteral("Итого файлов: 2, загружено: 2, пропущено: 0, не загружено: 0")}));

  TImportSummary failed;
  failed.Files = {File("a_202412.xml", TImportStatus::Refused, "Ошибка чтения")};
  failed.RunFailed = true;
  const TImportOutcome out = MakeImportOutcome(false, failed, QString());
  EXPECT_FALSE(out.Success);
  EXPECT_TRUE(out.Message.startsWith(QStringLiteral("Импорт прерван из-за ошибки"))) << out.Message.toStdString();
}

}  // namespace
