// The demo as `rdxctl demo create` makes it, checked from the outside: every
// control ratio of the shipped forms holds on every institution whose figures
// are consistent, every ratio compares real amounts somewhere, and the one
// deliberate error fails exactly once. The institution that has not sent its
// reports yet can import them, and they pass too.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class DemoChecks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    // The exchange file of the institution that has not sent its reports goes
    // where the import window looks: a folder of this test.
    QSettings s(dir->filePath(QStringLiteral("config/RDX/RDX.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("LastExportFolder"), dir->filePath(QStringLiteral("exchange")) + QLatin1Char('/'));
    s.sync();
    *demo = Run({QStringLiteral("demo"), QStringLiteral("create"), Db()});
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static QString Db() { return dir->filePath(QStringLiteral("demo.fdb")); }
  static TRdxctlRun Run(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
    return RunRdxctl(args, env, 120000);
  }
  static QString Period(const char* key) { return demo->Json[QStringLiteral("periods")][QLatin1String(key)].toString(); }
  static QString Code(const char* key) { return demo->Json[QLatin1String(key)][QStringLiteral("code")].toString(); }
  // rdxctl check run over a report set (the institutions' QUARTER unless named).
  static TRdxctlRun CheckRun(const QString& org, const QString& period, const QStringList& more = {},
                             const QString& set = QStringLiteral("QUARTER")) {
    return Run(QStringList{QStringLiteral("check"), QStringLiteral("run"), Db(), QStringLiteral("--org"), org,
                           QStringLiteral("--period"), period, QStringLiteral("--set"), set} +
               more);
  }
  // The check run of one institution and period: check id -> its result object.
  static QMap<int, QJsonObject> Checks(const QString& org, const QString& period,
                                       const QString& set = QStringLiteral("QUARTER")) {
    const TRdxctlRun r = CheckRun(org, period, {}, set);
    EXPECT_EQ(r.Code, 0) << org.toStdString() << " " << period.toStdString() << ": " << r.Err.toStdString();
    QMap<int, QJsonObject> out;
    for (const QJsonValue& c : r.Json[QStringLiteral("checks")].toArray()) out.insert(c[QStringLiteral("id")].toInt(), c.toObject());
    return out;
  }
  static QStringList Failed(const QMap<int, QJsonObject>& checks) {
    QStringList out;
    for (const QJsonObject& c : checks)
      if (c[QStringLiteral("result")].toString() != QLatin1String("ok") &&
          c[QStringLiteral("result")].toString() != QLatin1String("skipped"))
        out << c[QStringLiteral("text_l")].toString() + QStringLiteral(": ") + c[QStringLiteral("result")].toString();
    return out;
  }
  static QTemporaryDir* dir;
  static TRdxctlRun* demo;
};
QTemporaryDir* DemoChecks::dir = nullptr;
TRdxctlRun* DemoChecks::demo = new TRdxctlRun;

TEST_F(DemoChecks, EveryRatioHoldsOnConsistentFiguresAndTheDeliberateErrorFailsOnce) {
  ASSERT_EQ(demo->Code, 0) << demo->Err.toStdString();
  const QString current = Period("current"), previous = Period("previous");
  const QString faulty = Code("deliberate_error"), notSent = Code("not_yet_sent");
  ASSERT_FALSE(faulty.isEmpty());
  ASSERT_NE(faulty, notSent);
  QSet<int> all, compared;
  int institutions = 0;
  for (const QJsonValue& inst : demo->Json[QStringLiteral("institutions")].toArray()) {
    const QString org = inst[QStringLiteral("code")].toString();
    for (const QString& period : {current, previous}) {
      SCOPED_TRACE((org + QLatin1Char(' ') + period).toStdString());
      if (org == notSent && period == current) continue;  // nothing stored yet
      const QMap<int, QJsonObject> checks = Checks(org, period);
      ASSERT_FALSE(checks.isEmpty());
      for (const QJsonObject& c : checks) {
        all.insert(c[QStringLiteral("id")].toInt());
        if (c[QStringLiteral("result")].toString() != QLatin1String("skipped") &&
            (c[QStringLiteral("left")].toDouble() != 0 || c[QStringLiteral("right")].toDouble() != 0))
          compared.insert(c[QStringLiteral("id")].toInt());
      }
      const QStringList failed = Failed(checks);
      if (org == faulty && period == current) {
        // Contributions (line 213) typed with two digits swapped: the parts of line 210 exceed it.
        EXPECT_EQ(failed, QStringList{QStringLiteral("Стр. 210, гр. 9, КФО 4: error")});
      } else {
        EXPECT_TRUE(failed.isEmpty()) << failed.join(QLatin1Char('\n')).toStdString();
      }
    }
    ++institutions;
  }
  EXPECT_GE(institutions, 9);  // a superior body, two main managers, at least six institutions
  // Every ratio compared amounts on some institution: none holds only as 0 = 0.
  EXPECT_GT(all.size(), 60);
  EXPECT_EQ(compared, all) << "ratios that never compare amounts: " << (all - compared).size();
}

// Each user starts on its report set: the financial body on its own, with the
// reference table 0503387 and its ratios; every other user on the institutions'
// set, which has no 0503387. The financial body's reports pass its set's ratios
// in both periods, those of the reference table among them.
TEST_F(DemoChecks, TheFinancialBodyChecksItsOwnSetWithTheReferenceTable) {
  ASSERT_EQ(demo->Code, 0) << demo->Err.toStdString();
  const QString superior = demo->Json[QStringLiteral("institutions")].toArray().first()[QStringLiteral("code")].toString();
  EXPECT_EQ(demo->Json[QStringLiteral("superior_report_set")].toString(), QStringLiteral("QUARTER_FO"));
  for (const QJsonValue& u : demo->Json[QStringLiteral("users")].toArray()) {
    const QString org = u[QStringLiteral("institution")].toString();
    const bool body = org.isEmpty() || org == superior;  // the administrator works as the financial body
    EXPECT_EQ(u[QStringLiteral("report_set")].toString(), body ? QStringLiteral("QUARTER_FO") : QStringLiteral("QUARTER"))
        << u[QStringLiteral("name")].toString().toStdString();
  }
  const auto referenceRatios = [](const QMap<int, QJsonObject>& checks) {
    int n = 0;
    for (const QJsonObject& c : checks) n += c[QStringLiteral("text_l")].toString().contains(QStringLiteral("гр. 16"));
    return n;
  };
  for (const QString& period : {Period("current"), Period("previous")}) {
    SCOPED_TRACE(period.toStdString());
    const QMap<int, QJsonObject> own = Checks(superior, period, QStringLiteral("QUARTER_FO"));
    EXPECT_TRUE(Failed(own).isEmpty()) << Failed(own).join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(referenceRatios(own), 18);
    for (const QJsonObject& c : own)
      if (c[QStringLiteral("text_l")].toString().startsWith(QStringLiteral("Стр. 07000")))
        EXPECT_NE(c[QStringLiteral("left")].toDouble(), 0);
    EXPECT_EQ(referenceRatios(Checks(superior, period)), 0);
  }
}

// Reports that are not stored are not checked, and a run that checks nothing
// says so: the institution that has not sent its reports yet, and the school
// with the deliberate error checked as an autonomous institution, which it is not.
TEST_F(DemoChecks, ARunOverReportsNotStoredSaysThatNothingWasChecked) {
  ASSERT_EQ(demo->Code, 0) << demo->Err.toStdString();
  const QString current = Period("current");
  const struct {
    QString org;
    QStringList more;
  } cases[] = {
      {Code("not_yet_sent"), {}},
      {Code("deliberate_error"), {QStringLiteral("--orgtype"), QStringLiteral("3")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.org + QLatin1Char(' ') + c.more.join(QLatin1Char(' '))).toStdString());
    const TRdxctlRun r = CheckRun(c.org, current, c.more);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Json[QStringLiteral("checked")].toInt(-1), 0);
    EXPECT_EQ(r.Json[QStringLiteral("errors")].toInt(-1), 0);
    EXPECT_EQ(r.Json[QStringLiteral("summary")].toString(), QStringLiteral("Отчеты за период не найдены: контроль не выполнялся"));
    const QJsonArray checks = r.Json[QStringLiteral("checks")].toArray();
    ASSERT_FALSE(checks.isEmpty());
    int noReport = 0;
    for (const QJsonValue& check : checks) {
      EXPECT_EQ(check[QStringLiteral("result")].toString(), QStringLiteral("skipped"));
      if (check[QStringLiteral("reason")].toString().startsWith(QStringLiteral("отчет 0503"))) ++noReport;
    }
    EXPECT_GT(noReport, 0);
    EXPECT_EQ(r.Json[QStringLiteral("skipped_no_report")].toInt(), noReport);
  }
  // Of its own type the school's error is found.
  const TRdxctlRun own = CheckRun(Code("deliberate_error"), current);
  EXPECT_EQ(own.Json[QStringLiteral("errors")].toInt(), 1);
  EXPECT_GT(own.Json[QStringLiteral("checked")].toInt(), 20);
}

TEST_F(DemoChecks, TheReportsNotYetSentImportAndPass) {
  ASSERT_EQ(demo->Code, 0) << demo->Err.toStdString();
  const QString current = Period("current");
  const QString notSent = Code("not_yet_sent");
  const QString superior = demo->Json[QStringLiteral("institutions")].toArray()[0][QStringLiteral("code")].toString();
  const QString file = demo->Json[QStringLiteral("not_yet_sent")][QStringLiteral("file")].toString();
  ASSERT_TRUE(file.startsWith(dir->filePath(QStringLiteral("exchange")))) << file.toStdString();
  const TRdxctlRun imported = Run({QStringLiteral("import"), Db(), QStringLiteral("--org"), superior, QStringLiteral("--period"),
                                   current, QStringLiteral("--from"), dir->filePath(QStringLiteral("exchange"))});
  ASSERT_EQ(imported.Code, 0) << imported.Err.toStdString() << imported.Out.toStdString();
  const QMap<int, QJsonObject> checks = Checks(notSent, current);
  int compared = 0;
  for (const QJsonObject& c : checks)
    if (c[QStringLiteral("left")].toDouble() != 0 || c[QStringLiteral("right")].toDouble() != 0) ++compared;
  EXPECT_GT(compared, 20);
  EXPECT_TRUE(Failed(checks).isEmpty()) << Failed(checks).join(QLatin1Char('\n')).toStdString();
}

TEST_F(DemoChecks, ACheckRunWithoutASetNamesTheSetsToChooseFrom) {
  ASSERT_EQ(demo->Code, 0) << demo->Err.toStdString();
  const TRdxctlRun r = Run({QStringLiteral("check"), QStringLiteral("run"), Db(), QStringLiteral("--org"), Code("deliberate_error"),
                            QStringLiteral("--period"), Period("current")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("QUARTER «Квартальная отчетность», YEAR «Годовая отчетность»"))) << r.Err.toStdString();
}

}  // namespace
