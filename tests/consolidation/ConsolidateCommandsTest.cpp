// rdxctl demo scale and rdxctl consolidate, driven from the outside on a
// demonstration database with a small generated tree.

#include "TestSupport.h"
#include "DbTestDoor.h"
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
    db.SetDatabaseName(Db());
    EXPECT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
    QList<QVariant> out = TestExecute(db, QList<QVariant>(), [&] {
      QList<QVariant> values;
      for (const auto& row : TestExec(db, sql).Rows) values << row[0];
      return values;
    });
    db.DisconnectDB();
    return out;
  }
  // Typed into the sample's 0503737, sheet of type 4, budget-funded, as the data entry window stores it.
  void TypeIn(const QString& org, const char* value) const {
    const TRun r = Run({QStringLiteral("report"), QStringLiteral("set"), Db(), QStringLiteral("--org"), org,
                        QStringLiteral("--report"), QStringLiteral("0503737"), QStringLiteral("--period"),
                        QStringLiteral("12.2024"), QStringLiteral("--sheet"), QStringLiteral("1"), QStringLiteral("--orgtype"),
                        QStringLiteral("2"), QStringLiteral("--templates"), Fixtures(), QStringLiteral("UF_3004=") + QLatin1String(value)});
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  }
  // rdxctl consolidate over the sample for December 2024.
  TRun ConsolidateSample(const QStringList& more) const {
    return Run(QStringList{QStringLiteral("consolidate"), Db(), QStringLiteral("--period"), QStringLiteral("2024-12"),
                           QStringLiteral("--templates"), Fixtures()} +
               more);
  }
  static QString Fixtures() { return qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/"); }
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

  // The multi-row report has one sheet for every financing type: each type with figures is offered.
  const auto recordSum = [&](const QString& fin) {
    const QList<QVariant> total = Query(QStringLiteral(
        "SELECT SUM(D.SUM1) FROM FORMDATAMR D JOIN FORMHEADERS H ON H.ID = D.ID_FORMHEADER JOIN ORGANIZATIONS O ON O.ID = "
        "H.ID_ORGANIZATION JOIN REPORTS R ON R.ID = H.ID_REPORT WHERE R.CATELCODE = 'SYN002' and O.ORGCODE STARTING WITH "
        "'7700' and O.ORGCODE <> '7700000000000000' and (%1 = 0 or H.ID_FIN = %1)")
                                            .arg(fin));
    return total.value(0).toDouble();
  };
  for (const char* fin : {"1", "4", "0"}) {
    r = Consolidate({QStringLiteral("--org"), QStringLiteral("7700000000000000"), QStringLiteral("--report"),
                     QStringLiteral("SYN002"), QStringLiteral("--fin"), QLatin1String(fin)});
    ASSERT_EQ(r.Code, 0) << fin << ": " << r.Err.toStdString();
    EXPECT_EQ(r.Json[QStringLiteral("fin")].toInt(), QByteArray(fin).toInt());
    double sum1 = 0;
    for (const QJsonValue& rec : r.Json[QStringLiteral("records")].toArray()) sum1 += rec[QStringLiteral("SUM1")].toDouble();
    EXPECT_GT(sum1, 0) << fin;
    EXPECT_NEAR(sum1, recordSum(QLatin1String(fin)), 0.01) << fin;
  }
  r = Consolidate({QStringLiteral("--org"), QStringLiteral("7700000000000000"), QStringLiteral("--report"),
                   QStringLiteral("SYN002"), QStringLiteral("--fin"), QStringLiteral("5")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("есть: 1, 4"))) << r.Err.toStdString();

  // Every report, as an array; the multi-row one with its records; then stored.
  r = Consolidate({QStringLiteral("--org"), QStringLiteral("7700000000000000"), QStringLiteral("--save")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  const QJsonArray reports = QJsonDocument::fromJson(r.Out.toUtf8()).array();
  ASSERT_EQ(reports.size(), 2);
  EXPECT_EQ(reports[1][QStringLiteral("report")].toString(), QStringLiteral("SYN002"));
  // Its one sheet serves both financing types: without --fin both are there.
  EXPECT_EQ(reports[1][QStringLiteral("records")].toArray().size(), 2 * 100);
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

TEST_F(ConsolidateCommands, TheArgumentsAreCheckedBeforeAnythingRuns) {
  const QString org = QStringLiteral("0100000000000000");
  const struct {
    QStringList args;
    const char* message;
  } cases[] = {
      {{"consolidate", Db(), "--org", org, "--period", "2024-12", "--colour", "red"}, "Неизвестный параметр «--colour»"},
      {{"consolidate", Db(), "--period", "2024-12", "--org"}, "не указано значение"},
      {{"consolidate", Db(), "--org", org, "--org", org, "--period", "2024-12"}, "указан дважды"},
      {{"consolidate", Db(), "--org", org, "--period", "2024-12", "--save", "--save"}, "указан дважды"},
      {{"consolidate", Db(), "--org", org, "--period", "2024-12", "--replace-own"}, "--replace-own"},
      {{"consolidate", "--org", org, "--period", "2024-12"}, "Не хватает аргументов"},
      {{"consolidate", Db(), Db(), "--org", org, "--period", "2024-12"}, "Лишний аргумент"},
      {{"demo", "scale", Db(), "--institutions", "2", "--colour", "red"}, "Неизвестный параметр «--colour»"},
      {{"demo", "scale", Db(), "--reports", "2"}, "--institutions"},
      {{"demo", "scale", Db(), "--institutions", "many"}, "--institutions"},
  };
  const QList<QVariant> before = Query(QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS"));
  for (const auto& c : cases) {
    const TRun r = Run(c.args);
    EXPECT_EQ(r.Code, 2) << c.args.join(QLatin1Char(' ')).toStdString() << ": " << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.message))) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Использование: rdxctl ") + c.args[0])) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty());
  }
  EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS")), before);
}

TEST_F(ConsolidateCommands, SavingKeepsTheBodysOwnReportsUnlessAskedAndNamesWhatTheSumLeavesOut) {
  const QString ministry = QStringLiteral("0100000000000000"), department = QStringLiteral("0100010000000000"),
                school = QStringLiteral("0100010001000000");
  const auto type = [&](const QString& org, const char* value) { TypeIn(org, value); };
  const auto consolidate = [&](const QStringList& more) { return ConsolidateSample(more); };
  const auto stored = [&](const QString& org) {
    return Query(QStringLiteral("SELECT D.VALUEFLT FROM FORMDATA D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA JOIN "
                                "FORMHEADERS H ON H.ID = D.ID_FORMHEADER JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
                                "JOIN REPORTS R ON R.ID = H.ID_REPORT WHERE R.CATELCODE = '0503737' and O.ORGCODE = '%1' "
                                "and M.METACODE = 'UF_3004' and H.ID_FIN = 4 and H.ORGTYPE = 2")
                     .arg(org))
        .value(0)
        .toDouble();
  };
  type(school, "100");
  type(department, "7");  // the department's own figures

  // Saving without leave is refused before anything is stored, naming the report.
  TRun r = consolidate({QStringLiteral("--org"), department, QStringLiteral("--save")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("0503737")) && r.Err.contains(QStringLiteral("--replace-own"))) << r.Err.toStdString();
  EXPECT_TRUE(r.Out.isEmpty());
  EXPECT_DOUBLE_EQ(stored(department), 7);
  r = consolidate({QStringLiteral("--org"), department, QStringLiteral("--save"), QStringLiteral("--replace-own")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_DOUBLE_EQ(stored(department), 100);
  EXPECT_EQ(Query(QStringLiteral("SELECT H.ISSVOD FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
                                 "WHERE O.ORGCODE = '%1' and H.ID_FIN = 4")
                      .arg(department)),
            QList<QVariant>{1});
  // Saved again it replaces its own consolidation without a word.
  r = consolidate({QStringLiteral("--org"), department, QStringLiteral("--save")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();

  // The ministry counts the school and names the department's consolidation it leaves out.
  const auto ministryJson = [&] {
    const TRun m = consolidate({QStringLiteral("--org"), ministry, QStringLiteral("--report"), QStringLiteral("0503737"),
                                QStringLiteral("--fin"), QStringLiteral("4"), QStringLiteral("--orgtype"), QStringLiteral("2")});
    EXPECT_EQ(m.Code, 0) << m.Err.toStdString();
    return m.Json;
  };
  QJsonObject j = ministryJson();
  QJsonArray excluded = j[QStringLiteral("excluded")].toArray();
  ASSERT_EQ(excluded.size(), 1);
  EXPECT_EQ(excluded[0][QStringLiteral("institution")].toString(), department);
  EXPECT_EQ(excluded[0][QStringLiteral("report")].toString(), QStringLiteral("0503737"));
  EXPECT_EQ(excluded[0][QStringLiteral("fin")].toInt(), 4);
  EXPECT_EQ(excluded[0][QStringLiteral("type")].toInt(), 2);
  EXPECT_EQ(excluded[0][QStringLiteral("reason")].toString(), QStringLiteral("свод — учтены отчеты подведомственных"));
  EXPECT_TRUE(excluded[0][QStringLiteral("differences")].toArray().isEmpty());
  // The school's figure changes: the department's consolidation now differs from it, figure by figure.
  type(school, "101,5");
  j = ministryJson();
  double uf3004 = 0;
  for (const QJsonValue& v : j[QStringLiteral("values")].toArray())
    if (v[QStringLiteral("code")].toString() == QLatin1String("UF_3004")) uf3004 = v[QStringLiteral("value")].toDouble();
  EXPECT_DOUBLE_EQ(uf3004, 101.5);
  const QJsonArray differences = j[QStringLiteral("excluded")].toArray()[0][QStringLiteral("differences")].toArray();
  QStringList texts;
  for (const QJsonValue& d : differences)
    texts << QStringLiteral("%1 %2/%3")
                 .arg(d[QStringLiteral("code")].toString())
                 .arg(d[QStringLiteral("value")].toDouble())
                 .arg(d[QStringLiteral("below")].toDouble());
  EXPECT_TRUE(texts.contains(QStringLiteral("UF_3004 100/101.5"))) << texts.join(QLatin1Char(' ')).toStdString();

  // The school has nothing below it: refused, its report stays.
  r = consolidate({QStringLiteral("--org"), school, QStringLiteral("--save"), QStringLiteral("--replace-own")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("нижнего уровня"))) << r.Err.toStdString();
  EXPECT_DOUBLE_EQ(stored(school), 101.5);
}

TEST_F(ConsolidateCommands, MetaOfABodyCountsItsSavedConsolidationOnce) {
  // A report set of its own with one check: $meta of the plan's revenue cell, type 4.
  {
    TdmDB db;
    db.SetDatabaseName(Db());
    ASSERT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
    const qint64 plan = db.Catalog_GetIdByCode(QStringLiteral("REPORTS"), QStringLiteral("0503737"));
    const qint64 set = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("META"), QStringLiteral("Проверка $meta"));
    ASSERT_GT(set, 0);
    ASSERT_EQ(db.Reports_Include(plan, set), 1);
    ASSERT_TRUE(TestExecute(db, false, [&] {
      TestExec(db, QStringLiteral("INSERT INTO CHECKRELATIONS (ID_CHECKSET, ID_REPORTSET, DATE_FROM, DATE_TO) VALUES (901, :SET, "
                             "'2024-01-01', '2024-12-31')"),
              {{QStringLiteral("SET"), set}});
      TestExec(db, QStringLiteral("INSERT INTO CHECKS (ID, ID_CHECKSET, NUM_KS1, ID_REPORT_L, ID_FIN_L, EXPR_L, TEXT_L, COND, "
                             "ID_REPORT_R, ID_FIN_R, EXPR_R, TEXT_R, PERIODTYPE_R, WARNING) VALUES (9001, 901, 1, :R, 4, "
                             "'$meta UF_3004', 'Свод', '=', :R, 4, '0', 'Ноль', 0, 0)"),
              {{QStringLiteral("R"), plan}});
      return true;
    })) << db.GetLastError().toStdString();
    db.DisconnectDB();
  }
  TypeIn(QStringLiteral("0100010001000000"), "100");
  // The department saves its consolidation of the school: 100 once, not 200.
  const TRun saved = ConsolidateSample({QStringLiteral("--org"), QStringLiteral("0100010000000000"), QStringLiteral("--set"),
                                        QStringLiteral("$"), QStringLiteral("--save")});
  ASSERT_EQ(saved.Code, 0) << saved.Err.toStdString();
  for (const char* org : {"0100010000000000", "0100000000000000", "0100010001000000"}) {
    const TRun r = Run({QStringLiteral("check"), QStringLiteral("run"), Db(), QStringLiteral("--org"), QLatin1String(org),
                        QStringLiteral("--period"), QStringLiteral("2024-12"), QStringLiteral("--set"), QStringLiteral("META"),
                        QStringLiteral("--orgtype"), QStringLiteral("2")});
    ASSERT_EQ(r.Code, 0) << org << ": " << r.Err.toStdString();
    const QJsonArray checks = r.Json[QStringLiteral("checks")].toArray();
    ASSERT_EQ(checks.size(), 1) << org;
    EXPECT_DOUBLE_EQ(checks[0][QStringLiteral("left")].toDouble(), 100) << org;
  }
}

}  // namespace
