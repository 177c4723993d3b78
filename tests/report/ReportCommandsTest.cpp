// rdxctl report show / set, driven from the outside on a demonstration database.

#include "TestSupport.h"
#include "db/DBManager.h"
#include "DbTestDoor.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using TRun = TRdxctlRun;

// One demonstration database for the suite: the tests work on different reports.
class ReportCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    const TRun created = Run({QStringLiteral("sample"), QStringLiteral("create"), Db()});
    ASSERT_EQ(created.Code, 0) << created.Err.toStdString();
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static QString Db() { return dir->filePath(QStringLiteral("demo.fdb")); }
  static TRun Run(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
    return RunRdxctl(args, env, 60000);
  }
  static QStringList Where(const char* report, int sheet) {
    return {Db(), QStringLiteral("--org"), QStringLiteral("0100010001000000"), QStringLiteral("--report"),
            QLatin1String(report), QStringLiteral("--period"), QStringLiteral("12.2024"), QStringLiteral("--sheet"),
            QString::number(sheet), QStringLiteral("--templates"),
            qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/")};
  }
  static QString Cell(const QJsonObject& o, const char* code) {
    for (const QJsonValue& c : o[QStringLiteral("cells")].toArray())
      if (c[QStringLiteral("code")].toString() == QLatin1String(code)) return c[QStringLiteral("text")].toString();
    return QStringLiteral("<none>");
  }
  static QTemporaryDir* dir;
};
QTemporaryDir* ReportCommands::dir = nullptr;

TEST_F(ReportCommands, ValuesAreReadLikeTypingAndSavedAllOrNothing) {
  // One value refused: nothing is stored, the exit code says so.
  TRun r = Run(QStringList{QStringLiteral("report"), QStringLiteral("set")} + Where("0503737", 1) +
               QStringList{QStringLiteral("UF_3004=1 234,50"), QStringLiteral("UF_3005=7A")});
  EXPECT_EQ(r.Code, 1) << r.Err.toStdString();
  EXPECT_FALSE(r.Json[QStringLiteral("saved")].toBool());
  ASSERT_EQ(r.Json[QStringLiteral("refused")].toArray().size(), 1);
  EXPECT_EQ(r.Json[QStringLiteral("refused")].toArray()[0][QStringLiteral("cell")].toString(), QStringLiteral("UF_3005"));
  r = Run(QStringList{QStringLiteral("report"), QStringLiteral("show")} + Where("0503737", 1));
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(Cell(r.Json, "UF_3004"), QStringLiteral("0,00"));

  // Both read: stored, and the computed cells follow.
  r = Run(QStringList{QStringLiteral("report"), QStringLiteral("set")} + Where("0503737", 1) +
          QStringList{QStringLiteral("UF_3004=1 234,50"), QStringLiteral("UF_3005=-200")});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_TRUE(r.Json[QStringLiteral("saved")].toBool());
  r = Run(QStringList{QStringLiteral("report"), QStringLiteral("show")} + Where("0503737", 1));
  EXPECT_EQ(Cell(r.Json, "UF_3004"), QStringLiteral("1234,50"));
  EXPECT_EQ(Cell(r.Json, "UF_3005"), QStringLiteral("-200,00"));
  // Each cell names its line as stored (a number) and as the form prints it.
  for (const QJsonValue& c : r.Json[QStringLiteral("cells")].toArray())
    if (c[QStringLiteral("code")].toString() == QLatin1String("UF_3004")) {
      EXPECT_EQ(c[QStringLiteral("code_str")].toInt(), 30);
      EXPECT_EQ(c[QStringLiteral("line_code")].toString(), QStringLiteral("030"));
    }
  EXPECT_TRUE(r.Json[QStringLiteral("editable")].toBool());
  EXPECT_EQ(r.Json[QStringLiteral("fin_code")].toString(), QStringLiteral("4"));
}

TEST_F(ReportCommands, RowsOfAGroupAreAddedAndShownWithTheirTotals) {
  TRun r = Run(QStringList{QStringLiteral("report"), QStringLiteral("set")} + Where("0503169", 0) +
               QStringList{QStringLiteral("1.1:US_1=120511000"), QStringLiteral("1.1:UF_3=100"),
                           QStringLiteral("1.2:US_1=130211000"), QStringLiteral("1.2:UF_3=2 000")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  r = Run(QStringList{QStringLiteral("report"), QStringLiteral("show")} + Where("0503169", 0));
  ASSERT_EQ(r.Code, 0);
  const QJsonArray rows = r.Json[QStringLiteral("groups")].toArray()[0][QStringLiteral("rows")].toArray();
  QStringList shown;
  for (const QJsonValue& row : rows)
    shown << (row[QStringLiteral("total")].isUndefined() ? QStringLiteral("n") : QStringLiteral("t")) +
                 row[QStringLiteral("cells")][QStringLiteral("UF_3")].toString();
  EXPECT_EQ(shown, (QStringList{"n100,00", "t100,00", "n2000,00", "t2000,00", "t2100,00"}));
  // An account that is not in the chart is refused, not read as none.
  r = Run(QStringList{QStringLiteral("report"), QStringLiteral("set")} + Where("0503169", 0) +
          QStringList{QStringLiteral("1.1:US_1=199999000")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Json[QStringLiteral("refused")].toArray()[0][QStringLiteral("error")].toString().contains(
      QStringLiteral("199999000")));
}

// A value stored for the school's report 0503737 on financing type 5 that the
// template does not show ("UF_9999"): stored now when `store`; its value (0 when
// there is none).
double HiddenValue(const QString& dbPath, bool store) {
  TdmDB db;
  db.SetDatabaseName(dbPath);
  EXPECT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
  const qint64 report = db.Catalog_GetIdByCode(QStringLiteral("REPORTS"), QStringLiteral("0503737"));
  const qint64 fin = db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("5"));
  const qint64 org = db.Organizations_GetIdByCode(QStringLiteral("0100010001000000"));
  const QDate period(2024, 12, 1);
  if (store) {
    const qint64 header = db.FormHeaders_Get(org, report, period, fin, 2);
    EXPECT_GT(header, 0);
    EXPECT_GT(db.FormMetaData_Syn(report, header, QStringLiteral("UF_9999"), QStringLiteral("старая строка"), 2, QString(),
                                  0, 55),
              0)
        << db.GetLastError().toStdString();
  }
  const double value = db.FormData_GetFieldValueByCode(org, report, period, fin, 2, QStringLiteral("UF_9999"));
  db.DisconnectDB();
  return value;
}

// Stored values the template does not show are kept, and the question the
// window would ask is named in "messages", unless --drop-hidden drops them.
TEST_F(ReportCommands, StoredValuesTheTemplateDoesNotShowAreKeptUnlessDropped) {
  const QStringList set = QStringList{QStringLiteral("report"), QStringLiteral("set")} + Where("0503737", 2);
  TRun r = Run(set + QStringList{QStringLiteral("UF_3004=5")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  ASSERT_EQ(r.Json[QStringLiteral("fin_code")].toString(), QStringLiteral("5"));
  EXPECT_FALSE(r.Json.contains(QStringLiteral("messages")));
  ASSERT_EQ(HiddenValue(Db(), true), 55);

  const QString question = QStringLiteral(
      "В базе данных для этого отчета хранятся данные, которых нет в его шаблоне и которые не показаны в окне "
      "(значений: 1, строк: 0).\n\nУдалить их при сохранении отчета?\n«Да» — удалить их, «Нет» — сохранить их "
      "вместе с отчетом, «Отмена» — не сохранять отчет.");
  r = Run(set + QStringList{QStringLiteral("UF_3004=6")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json.value(QStringLiteral("messages")).toArray(), QJsonArray{question});
  EXPECT_EQ(HiddenValue(Db(), false), 55);

  r = Run(set + QStringList{QStringLiteral("--drop-hidden"), QStringLiteral("UF_3004=7")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json.value(QStringLiteral("messages")).toArray(), QJsonArray{question});
  EXPECT_EQ(HiddenValue(Db(), false), 0);
  r = Run(QStringList{QStringLiteral("report"), QStringLiteral("show")} + Where("0503737", 2));
  EXPECT_EQ(Cell(r.Json, "UF_3004"), QStringLiteral("7,00"));
}

// The period as every other command writes it, or as the report commands used to.
TEST_F(ReportCommands, ThePeriodIsWrittenEitherWay) {
  QStringList iso = Where("0503737", 1);
  iso[iso.indexOf(QStringLiteral("12.2024"))] = QStringLiteral("2024-12");
  const TRun a = Run(QStringList{QStringLiteral("report"), QStringLiteral("show")} + iso);
  const TRun b = Run(QStringList{QStringLiteral("report"), QStringLiteral("show")} + Where("0503737", 1));
  ASSERT_EQ(a.Code, 0) << a.Err.toStdString();
  EXPECT_EQ(a.Json[QStringLiteral("period")].toString(), QStringLiteral("12.2024"));
  EXPECT_EQ(a.Json, b.Json);
}

TEST_F(ReportCommands, BadArgumentsFailWithAReason) {
  const struct {
    QStringList args;
    int code;
  } cases[] = {
      {{QStringLiteral("report"), QStringLiteral("show"), QStringLiteral("x.fdb")}, 2},
      {QStringList{QStringLiteral("report"), QStringLiteral("show")} + Where("0509999", 0), 1},
      {QStringList{QStringLiteral("report"), QStringLiteral("show")} + Where("0503737", 99), 1},
      {{QStringLiteral("report"), QStringLiteral("show"), Db(), QStringLiteral("--org"), QStringLiteral("0100010001000000"),
        QStringLiteral("--report"), QStringLiteral("0503737"), QStringLiteral("--period"), QStringLiteral("13.2024")},
       1},
  };
  for (const auto& c : cases) {
    const TRun r = Run(c.args);
    EXPECT_EQ(r.Code, c.code) << c.args.join(QLatin1Char(' ')).toStdString();
    if (c.code == 1) EXPECT_FALSE(r.Err.trimmed().isEmpty()) << c.args.join(QLatin1Char(' ')).toStdString();
  }
}

}  // namespace
