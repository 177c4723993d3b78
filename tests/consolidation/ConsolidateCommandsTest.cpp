// rdxctl demo scale and rdxctl consolidate, driven from the outside on a
// demonstration database with a small generated tree.

#include "TestSupport.h"
#include "core/Session.h"
#include "db/DBManager.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

using TRun = TRdxctlRun;

class ConsolidateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    const TRun created = Run({QStringLiteral("sample"), QStringLiteral("create"), Db()});
    ASSERT_EQ(created.Code, 0) << created.Err.toStdString();
  }
  QString Db() const { return dir.filePath(QStringLiteral("demo.fdb")); }
  QString Templates() const { return dir.filePath(QStringLiteral("templates")); }
  TRun Run(const QStringList& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
    return RunRdxctl(args, env, 120000);
  }
  TRun Consolidate(const QStringList& more) const {
    return Run(QStringList{QStringLiteral("consolidate"), Db(), QStringLiteral("--period"), QStringLiteral("2024-12"),
                           QStringLiteral("--set"), QStringLiteral("SCALE"), QStringLiteral("--templates"), Templates()} +
               more);
  }
  // One statement's first column over the database file, outside rdxctl.
  QList<QVariant> Query(const QString& sql) const {
    TdmDB db;
    db.IBDatabaseMain.DatabaseName = Db();
    EXPECT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
    QList<QVariant> out = db.Execute(QList<QVariant>(), [&] {
      QList<QVariant> values;
      for (const auto& row : db.Exec(sql).Rows) values << row[0];
      return values;
    });
    db.DisconnectDB();
    return out;
  }
  QTemporaryDir dir;
};

TEST_F(ConsolidateCommands, ScaleBuildsATreeAndConsolidateSumsIt) {
  TRun r = Run({QStringLiteral("demo"), QStringLiteral("scale"), Db(), QStringLiteral("--institutions"), QStringLiteral("6"),
                QStringLiteral("--reports"), QStringLiteral("2"), QStringLiteral("--noise"), QStringLiteral("1"),
                QStringLiteral("--templates"), Templates()});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("ministry")].toString(), QStringLiteral("7700000000000000"));
  EXPECT_EQ(r.Json[QStringLiteral("institutions")].toInt(), 16);  // two trees of 1 + 1 + 6
  // Two trees x 6 institutions x 2 financing types, per report.
  EXPECT_EQ(r.Json[QStringLiteral("headers")].toInt(), 2 * 6 * 2 * 2);
  EXPECT_EQ(r.Json[QStringLiteral("values")].toInt(), 2 * 6 * 2 * 300);
  EXPECT_EQ(r.Json[QStringLiteral("records")].toInt(), 2 * 6 * 2 * 100);
  EXPECT_TRUE(r.Json.contains(QStringLiteral("seconds")));
  // A second run is refused.
  EXPECT_NE(Run({QStringLiteral("demo"), QStringLiteral("scale"), Db(), QStringLiteral("--institutions"), QStringLiteral("2"),
                 QStringLiteral("--templates"), Templates()})
                .Code,
            0);

  // Type 4 of the single-value report over institutions of type 2 (four of the six).
  r = Consolidate({QStringLiteral("--org"), QStringLiteral("7700000000000000"), QStringLiteral("--report"),
                   QStringLiteral("SYN001"), QStringLiteral("--fin"), QStringLiteral("4"), QStringLiteral("--orgtype"),
                   QStringLiteral("2")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("report")].toString(), QStringLiteral("SYN001"));
  QMap<QString, double> values;
  for (const QJsonValue& v : r.Json[QStringLiteral("values")].toArray())
    values[v[QStringLiteral("code")].toString()] = v[QStringLiteral("value")].toDouble();
  ASSERT_EQ(values.size(), 300);
  const QList<QVariant> sums = Query(QStringLiteral(
      "SELECT SUM(D.VALUEFLT) FROM FORMDATA D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA JOIN FORMHEADERS H ON H.ID = "
      "D.ID_FORMHEADER JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION JOIN REPORTS R ON R.ID = H.ID_REPORT WHERE "
      "R.CATELCODE = 'SYN001' and O.ORGCODE STARTING WITH '7700' and O.ORGTYPE = 2 and H.ID_FIN = 4 and M.METACODE IN "
      "('UF_11', 'UF_12', 'UF_13', 'UF_14') GROUP BY M.METACODE ORDER BY M.METACODE"));
  ASSERT_EQ(sums.size(), 4);
  for (int c = 1; c <= 4; ++c) EXPECT_DOUBLE_EQ(values[QStringLiteral("UF_1%1").arg(c)], sums[c - 1].toDouble());
  // The computed cell is the sum of its line, whatever the institutions stored there.
  EXPECT_DOUBLE_EQ(values[QStringLiteral("AF_15")],
                   values[QStringLiteral("UF_11")] + values[QStringLiteral("UF_12")] + values[QStringLiteral("UF_13")] +
                       values[QStringLiteral("UF_14")]);

  // Every report, as an array; the multi-row one with its records; then stored.
  r = Consolidate({QStringLiteral("--org"), QStringLiteral("7700000000000000"), QStringLiteral("--save")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  const QJsonArray reports = QJsonDocument::fromJson(r.Out.toUtf8()).array();
  ASSERT_EQ(reports.size(), 2);
  EXPECT_EQ(reports[1][QStringLiteral("report")].toString(), QStringLiteral("SYN002"));
  EXPECT_EQ(reports[1][QStringLiteral("records")].toArray().size(), 100);
  EXPECT_TRUE(reports[1][QStringLiteral("records")].toArray()[0].toObject().contains(QStringLiteral("SUM1")));
  // Stored: both reports, for financing types 1 and 4 and institution types 2 and 3.
  const QList<QVariant> stored = Query(QStringLiteral(
      "SELECT COUNT(*) FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION WHERE O.ORGCODE = "
      "'7700000000000000'"));
  EXPECT_EQ(stored.value(0).toInt(), 2 * 2 * 2);
}

TEST_F(ConsolidateCommands, BadInputEndsWithAMessageAndAnErrorCode) {
  ASSERT_EQ(Run({QStringLiteral("org"), QStringLiteral("add"), Db(), QStringLiteral("0100010001000100"),
                 QStringLiteral("Филиал"), QStringLiteral("--type"), QStringLiteral("2")})
                .Code,
            0);
  const struct {
    QStringList args;
    const char* message;
  } cases[] = {
      {{QStringLiteral("--org"), QStringLiteral("9999000000000000")}, "не найдено"},
      {{QStringLiteral("--org"), QStringLiteral("0100010001000100")}, "нижнего уровня"},
      {{QStringLiteral("--org"), QStringLiteral("0100000000000000"), QStringLiteral("--orgtype"), QStringLiteral("7")},
       "Тип учреждения"},
  };
  for (const auto& c : cases) {
    const TRun r = Run(QStringList{QStringLiteral("consolidate"), Db(), QStringLiteral("--period"), QStringLiteral("2024-12")} +
                       c.args);
    EXPECT_NE(r.Code, 0) << c.message;
    EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.message))) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty());
  }
  const TRun badPeriod = Run({QStringLiteral("consolidate"), Db(), QStringLiteral("--org"), QStringLiteral("0100000000000000"),
                              QStringLiteral("--period"), QStringLiteral("12.2024x")});
  EXPECT_NE(badPeriod.Code, 0);
  EXPECT_TRUE(badPeriod.Err.contains(QStringLiteral("ГГГГ-ММ")));
  // The sample ministry: its reports, an object for one report.
  const TRun ok = Run({QStringLiteral("consolidate"), Db(), QStringLiteral("--org"), QStringLiteral("0100000000000000"),
                       QStringLiteral("--period"), QStringLiteral("2024-12"), QStringLiteral("--report"),
                       QStringLiteral("0503737"), QStringLiteral("--fin"), QStringLiteral("4"), QStringLiteral("--orgtype"),
                       QStringLiteral("2"), QStringLiteral("--templates"),
                       qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/")});
  ASSERT_EQ(ok.Code, 0) << ok.Err.toStdString();
  EXPECT_EQ(ok.Json[QStringLiteral("report")].toString(), QStringLiteral("0503737"));
  EXPECT_GT(ok.Json[QStringLiteral("values")].toArray().size(), 30);
}

}  // namespace
