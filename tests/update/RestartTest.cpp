// rdx-restart in a temporary program folder: it waits for the program, installs
// patches or the full archive, puts everything back when a step fails and
// starts the program again with its arguments.

#include "PrgUpdateSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Restart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.isValid() && downloads.isValid());
    InstallRestartHelper(program.path());
    WriteBytes(P("a.txt"), "a 120");
    WriteBytes(P("sub/b.txt"), "b 120");
  }
  QString P(const QString& rel) const { return program.filePath(rel); }
  QString D(const QString& rel) const { return downloads.filePath(rel); }
  // Runs the helper to its end; its exit code.
  int Run(const QString& source, const QStringList& programArgs) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RDX_HOME"), program.path());
    p.setProcessEnvironment(env);
    p.start(P(QStringLiteral("rdx-restart")),
            QStringList{QString::number(ShortLivedPid()), source, QStringLiteral("rdx")} + programArgs);
    EXPECT_TRUE(p.waitForFinished(30000));
    output = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
  }
  void WriteList(const QStringList& names) { WriteBytes(D("patch_rdx.lst"), names.join(QLatin1Char('\n')).toUtf8() + "\n"); }
  // The program folder's files (helper, stand-in, log and record aside) with their contents.
  QMap<QString, QByteArray> Files() const {
    QMap<QString, QByteArray> m;
    const QDir root(program.path());
    for (const QString f : {"a.txt", "sub/b.txt", "c.txt", "new/d.txt"})
      if (QFileInfo::exists(P(f))) m[f] = ReadBytes(P(f));
    for (const QString& e : root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
      if (e.startsWith(QLatin1Char('.')) || e.endsWith(QLatin1String(".rdxnew"))) m[e] = "left behind";
    return m;
  }

  QTemporaryDir program, downloads;
  QString output;
  const QString n1 = QStringLiteral("patch_rdx_10120_10121.zip"), n2 = QStringLiteral("patch_rdx_10121_10122.zip");
  const QStringList args = {QStringLiteral("-noupd"), QStringLiteral("C:/Мои отчеты/база 1.fdb")};
};

TEST_F(Restart, AppliesTwoPatchesAndRestartsWithTheSameArguments) {
  MakePatch(D(n1), {{QStringLiteral("a.txt"), "a 121"}, {QStringLiteral("d.txt"), "d 121"}},
            {"a.txt;;file;" + UpperMd5("a 120"), "d.txt;new/;patch;"});
  MakePatch(D(n2), {{QStringLiteral("a.txt"), "a 122"}, {QStringLiteral("b.txt"), "b 122"}},
            {"a.txt;;file;" + UpperMd5("a 121"), "b.txt;sub/;file;" + UpperMd5("b 120")});
  WriteList({n1, n2});
  EXPECT_EQ(Run(D("patch_rdx.lst"), args), 0) << output.toStdString();
  const QMap<QString, QByteArray> want = {{"a.txt", "a 122"}, {"sub/b.txt", "b 122"}, {"new/d.txt", "d 121"}};
  EXPECT_EQ(Files(), want);
  EXPECT_EQ(WaitForStandInArgs(program.path()), args);
  EXPECT_TRUE(ReadBytes(P("rdx-restart.log")).contains("Обновление установлено"));
}

TEST_F(Restart, SecondPatchFailingPutsEverythingBack) {
  MakePatch(D(n1), {{QStringLiteral("a.txt"), "a 121"}, {QStringLiteral("d.txt"), "d 121"}},
            {"a.txt;;file;" + UpperMd5("a 120"), "d.txt;new/;patch;"});
  // Replaces b.txt, then expects c.txt that is not installed.
  MakePatch(D(n2), {{QStringLiteral("b.txt"), "b 122"}, {QStringLiteral("c.txt"), "c 122"}},
            {"b.txt;sub/;file;" + UpperMd5("b 120"), "c.txt;;file;" + UpperMd5("c 121")});
  WriteList({n1, n2});
  const QMap<QString, QByteArray> before = Files();
  EXPECT_EQ(Run(D("patch_rdx.lst"), args), 1) << output.toStdString();
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(WaitForStandInArgs(program.path()), args) << "the old program is started again";
}

TEST_F(Restart, RefusedSourcesChangeNothing) {
  struct TCase {
    const char* Title;
    QString Source;
  };
  MakePatch(D(n1), {{QStringLiteral("a.txt"), "a 121"}}, {"a.txt;;file;" + UpperMd5("a 120")});
  MakePatch(D(n2), {{QStringLiteral("a.txt"), "a 122"}}, {"a.txt;../;patch;"});
  MakeZip(D("evil-full.zip"), {{QStringLiteral("a.txt"), "a full"}, {QStringLiteral("../escaped.txt"), "x"}});
  const std::vector<TCase> cases = {
      {"list line leaving the folder", QStringLiteral("two")},
      {"patch name not allowed", QStringLiteral("badname")},
      {"full archive with a '..' entry", D("evil-full.zip")},
      {"missing list", D("none.lst")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    QString source = c.Source;
    if (source == QLatin1String("two")) {
      WriteList({n1, n2});
      source = D("patch_rdx.lst");
    } else if (source == QLatin1String("badname")) {
      QFile::copy(D(n1), D("a.zip"));
      WriteList({n1, QStringLiteral("a.zip")});
      source = D("patch_rdx.lst");
    }
    QFile::remove(P("args.txt"));
    const QMap<QString, QByteArray> before = Files();
    EXPECT_EQ(Run(source, {QStringLiteral("x y")}), 1) << output.toStdString();
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(QFileInfo::exists(QDir(program.path()).filePath(QStringLiteral("../escaped.txt"))));
    EXPECT_EQ(WaitForStandInArgs(program.path()), QStringList{QStringLiteral("x y")});
  }
}

TEST_F(Restart, FullArchiveReplacesTheProgramFiles) {
  MakeZip(D("rdx-full.zip"), {{QStringLiteral("a.txt"), "a full"}, {QStringLiteral("sub/b.txt"), "b full"},
                             {QStringLiteral("c.txt"), "c full"}});
  EXPECT_EQ(Run(D("rdx-full.zip"), {}), 0) << output.toStdString();
  const QMap<QString, QByteArray> want = {{"a.txt", "a full"}, {"sub/b.txt", "b full"}, {"c.txt", "c full"}};
  EXPECT_EQ(Files(), want);
  EXPECT_EQ(WaitForStandInArgs(program.path()), QStringList{});
}

TEST_F(Restart, RefusesAProgramFolderItCannotWrite) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("RDX_HOME"), P("missing/folder"));
  p.setProcessEnvironment(env);
  WriteList({n1});
  p.start(P(QStringLiteral("rdx-restart")), {QString::number(ShortLivedPid()), D("patch_rdx.lst"), QStringLiteral("rdx")});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 3);
  EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains(QStringLiteral("Нет права записи в папку программы")));
  EXPECT_FALSE(QFileInfo::exists(P("args.txt")));
}

}  // namespace
