// rdxctl's arguments: a typo never runs the real thing, and a new institution
// gets only a code that fits the tree.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// Every test in the suite shares one temporary directory and the sample database in it, so a case
// that wrongly wrote to that database could change what later cases see.
class RdxctlOptions : public ::testing::Test {
 protected:
  // Runs once before the first test. Every command below expects this sample database to exist, so
  // a failed creation is reported with rdxctl's stderr.
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    const TRdxctlRun created = Run({QStringLiteral("sample"), QStringLiteral("create"), Db()});
    ASSERT_EQ(created.Code, 0) << created.Err.toStdString();
  }
  // Deleting the QTemporaryDir removes the directory and everything the runs left in it.
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static QString Db() { return dir->filePath(QStringLiteral("sample.fdb")); }
  // Builds a path inside the temporary directory for a file that no run has created yet, so its
  // existence afterwards can be checked.
  static QString Fresh(const char* name) { return dir->filePath(QLatin1String(name)); }
  // Points XDG_CONFIG_HOME into the temporary directory so that runs do not read or write the
  // user's own configuration, and sets RDX_HOME from RDX_PROGRAM_DIR.
  static TRdxctlRun Run(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
    return RunRdxctl(args, env, 60000);
  }
  static QTemporaryDir* dir;
};
QTemporaryDir* RdxctlOptions::dir = nullptr;

// Every command, given what it needs plus one thing it does not know, stops
// with exit 2 and its usage line before it opens, creates or writes anything.
TEST_F(RdxctlOptions, EveryCommandRefusesWhatItDoesNotKnow) {
  // Cases with an empty mustNotExist work on this shared database, so only the exit code, stderr
  // and stdout are checked for them.
  const QString db = Db();
  const QString out = Fresh("out");
  // This string is later split on spaces, so it becomes four separate arguments.
  const QString where = QStringLiteral("--org 0100010001000000 --period 2024-12");
  const struct {
    QString args;
    QString mustNotExist;  // a file the real run would create
  } cases[] = {
      {QStringLiteral("db create %1 --bogus 1").arg(Fresh("new1.fdb")), Fresh("new1.fdb")},
      {QStringLiteral("db create %1 --full").arg(Fresh("new2.fdb")), Fresh("new2.fdb")},
      {QStringLiteral("db info %1 --verbose").arg(db), {}},
      {QStringLiteral("db update %1 --ful").arg(db), {}},
      {QStringLiteral("db backup %1 --to %2 --bogus").arg(db, Fresh("b.fbk")), Fresh("b.fbk")},
      {QStringLiteral("db restore %1 --from %2 --replace").arg(Fresh("r.fdb"), Fresh("none.fbk")), Fresh("r.fdb")},
      {QStringLiteral("demo create %1 --uze").arg(Fresh("demo.fdb")), Fresh("demo.fdb")},
      {QStringLiteral("sample create %1 --bogus 1").arg(Fresh("s.fdb")), Fresh("s.fdb")},
      {QStringLiteral("forms install %1 --force").arg(db), {}},
      {QStringLiteral("org add %1 0100010003000000 Школа --typ 2").arg(db), {}},
      {QStringLiteral("org list %1 --all").arg(db), {}},
      {QStringLiteral("catalog list %1 FIN --bogus 1").arg(db), {}},
      {QStringLiteral("catalog add %1 FIN 9 Девятый --shrt 9").arg(db), {}},
      {QStringLiteral("report show %1 %2 --report 0503737 --bogus 1").arg(db, where), {}},
      {QStringLiteral("report set %1 %2 --report 0503737 --drop UF_3004=1").arg(db, where), {}},
      {QStringLiteral("check run %1 %2 --bogus 1").arg(db, where), {}},
      {QStringLiteral("consolidate %1 --org 0100000000000000 --period 2024-12 --sav").arg(db), {}},
      {QStringLiteral("demo scale %1 --institutions 5 --bogus 1").arg(db), {}},
      {QStringLiteral("export %1 %2 --to %3 --format treasuri").arg(db, where, out), out},
      {QStringLiteral("export %1 %2 --to %3 --format treasury --replce").arg(db, where, out), out},
      {QStringLiteral("import %1 %2 --from %3 --dry-rum").arg(db, where, out), {}},
      {QStringLiteral("template dump x.xls --sheet 1 --bogus"), {}},
      {QStringLiteral("xls dump x.xls --shet 1"), {}},
      {QStringLiteral("xls copy x.xls --bogus"), Fresh("--bogus")},
      // A value missing, or an option given twice.
      {QStringLiteral("report show %1 --org --period 2024-12 --report 0503737").arg(db), {}},
      {QStringLiteral("check run %1 %2 --org 0100010002000000").arg(db, where), {}},
  };
  for (const auto& c : cases) {
    // Splitting on single spaces means each argument in a case must be a single word, which is why
    // the names in the cases contain no spaces.
    const TRdxctlRun r = Run(c.args.split(QLatin1Char(' ')));
    EXPECT_EQ(r.Code, 2) << c.args.toStdString() << "\n" << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Использование: rdxctl"))) << c.args.toStdString() << "\n" << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty()) << c.args.toStdString() << "\n" << r.Out.toStdString();
    // The file check runs only for cases that name a file.
    if (!c.mustNotExist.isEmpty()) EXPECT_FALSE(QFileInfo::exists(c.mustNotExist)) << c.args.toStdString();
  }
}

// Relies on the first test's refused "org add ... --typ 2" having written nothing. If it had added
// 0100010003000000, this test would get "уже есть" instead of 0 for that code.
TEST_F(RdxctlOptions, AnInstitutionCodeFitsTheTree) {
  const struct {
    const char* code;
    int exitCode;
    const char* says;  // part of the message (empty: accepted)
  } cases[] = {
      {"010001000300000", 1, "16 цифр"},         // 15 digits
      {"01000100030000001", 1, "16 цифр"},       // 17 digits
      {"01000100O3000000", 1, "16 цифр"},        // a letter O
      {"0000000100000000", 1, "Первая группа"},  // an empty first group
      {"0100000000010000", 1, "слева направо"},  // group 4 used, groups 2-3 empty
      {"0100020001000000", 1, "вышестоящего"},   // 0100020000000000 is not there
      {"0100010001000000", 1, "уже есть"},
      {"0100010003000000", 0, ""},  // under the district's department
      {"0200000000000000", 0, ""},  // a new top of a tree
  };
  for (const auto& c : cases) {
    // Each case uses the same name. Both accepted cases succeed with it, so a repeated name is not
    // refused.
    const TRdxctlRun r = Run({QStringLiteral("org"), QStringLiteral("add"), Db(), QLatin1String(c.code), QStringLiteral("Новое")});
    EXPECT_EQ(r.Code, c.exitCode) << c.code << "\n" << r.Err.toStdString();
    // The message is checked only for refusals. Exit 1 is a refusal of the code itself, while exit
    // 2 is a usage error as in the first test.
    if (c.exitCode != 0) EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.says))) << c.code << "\n" << r.Err.toStdString();
  }
  const TRdxctlRun list = Run({QStringLiteral("org"), QStringLiteral("list"), Db()});
  ASSERT_EQ(list.Code, 0) << list.Err.toStdString();
  // Only the accepted code under an existing parent is checked here.
  EXPECT_TRUE(list.Out.contains(QStringLiteral("0100010003000000")));
  EXPECT_FALSE(list.Out.contains(QStringLiteral("0100020001000000")));
  // The tab is needed because 010001000300000 is a prefix of the accepted 0100010003000000, so a
  // bare search would match that line. The tab makes the check match only an entry that ends after
  // 15 digits.
  EXPECT_FALSE(list.Out.contains(QStringLiteral("010001000300000\t")));
}

}  // namespace
