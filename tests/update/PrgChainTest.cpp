// The choice between the patch chain and the full archive, and the check of a
// downloaded patch against the installed program.

#include "PrgUpdateSupport.h"
#include "TestSupport.h"

#include "update/PrgPatch.h"
#include "update/UpdInst.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a listing line in the form "update/<name>=<date>=<size>".
QString Entry(const QString& name, qint64 size) {
  return QStringLiteral("update/%1=01.02.2026 10:00:00=%2").arg(name).arg(size);
}

struct TChainCase {
  const char* Title;
  QString Installed, Server;
  QStringList Entries;
  bool AdminFromUser, FullWanted;
  TPrgChain::TKind Kind;
  QStringList Names;  // the chain when Kind is PatchChain
};

TEST(PrgChain, ChoiceTable) {
  const QString full = Entry(QStringLiteral("rdx-full.zip"), 1000);
  const QString p0 = Entry(QStringLiteral("patch_rdx_10119_10120.zip"), 50);
  const QString p1 = Entry(QStringLiteral("patch_rdx_10120_10121.zip"), 400);
  const QString p2 = Entry(QStringLiteral("patch_rdx_10121_10122.zip"), 300);
  // Its 600 plus p1's 400 makes 1000, the full archive's size. The "total equal" case expects Full
  // for that, while p1 plus p2 (700) chooses the chain.
  const QString p2big = Entry(QStringLiteral("patch_rdx_10121_10122.zip"), 600);
  const QString p3 = Entry(QStringLiteral("patch_rdx_10122_10123.zip"), 100);
  const QString junk1 = Entry(QStringLiteral("prgversion"), 8);
  const QString junk2 = Entry(QStringLiteral("patch_rdx_10120_10121.txt"), 1);
  // The first number has four digits and the second six, so this name does not count as a patch.
  const QString junk3 = Entry(QStringLiteral("patch_rdx_1012_100121.zip"), 1);
  const QString v120 = QStringLiteral("1.0.120"), v122 = QStringLiteral("1.0.122"), v123 = QStringLiteral("1.0.123");
  const QStringList good = {QStringLiteral("patch_rdx_10120_10121.zip"), QStringLiteral("patch_rdx_10121_10122.zip")};
  const std::vector<TChainCase> cases = {
      {"good chain, listing unsorted with other files", v120, v122, {junk1, p2, full, junk2, p1, junk3, p0}, false, false,
       TPrgChain::PatchChain, good},
      {"patches past the server version are left out", v120, v122, {p3, p1, p2, full}, false, false,
       TPrgChain::PatchChain, good},
      {"no patches", v120, v122, {full, junk1}, false, false, TPrgChain::Full, {}},
      {"a gap in the chain", v120, v123, {p1, p3, full}, false, false, TPrgChain::Full, {}},
      {"total equal to the full archive", v120, v122, {p1, p2big, full}, false, false, TPrgChain::Full, {}},
      {"no full archive listed", v120, v122, {p1, p2}, false, false, TPrgChain::Full, {}},
      {"wrong first source", v120, v122, {p2, full}, false, false, TPrgChain::Full, {}},
      {"chain ends before the server version", v120, v123, {p1, p2, full}, false, false, TPrgChain::Full, {}},
      {"full archive asked for", v120, v122, {p1, p2, full}, true, true, TPrgChain::Full, {}},
      {"administrator reinstalls the same version", v122, v122, {p1, p2, full}, true, false, TPrgChain::Full, {}},
      {"same version, not asked by an administrator", v122, v122, {p1, p2, full}, false, false, TPrgChain::UpToDate, {}},
      {"installed newer than the server", v123, v122, {p1, p2, full}, false, false, TPrgChain::UpToDate, {}},
  };
  for (const TChainCase& c : cases) {
    SCOPED_TRACE(c.Title);
    const TPrgChain got = ChoosePrgChain(c.Installed, c.Server, c.Entries, c.AdminFromUser, c.FullWanted);
    EXPECT_EQ(got.Kind, c.Kind);
    QStringList names;
    // Recovers the file name from a listing line: the text before the first '=', then the part
    // after the last '/'. For example "update/patch_rdx_10120_10121.zip=...=400" gives
    // "patch_rdx_10120_10121.zip".
    for (const QString& e : got.Patches) names << e.section(QLatin1Char('='), 0, 0).section(QLatin1Char('/'), -1);
    EXPECT_EQ(names, c.Names);
  }
}

// Either '_' or '-' may separate the two version numbers. Each rejected name differs from a valid
// one in a single way: digit count, suffix, path, prefix, letter or doubled separator.
TEST(PrgChain, PatchNames) {
  EXPECT_TRUE(IsPrgPatchName(QStringLiteral("patch_rdx_10120_10121.zip")));
  EXPECT_TRUE(IsPrgPatchName(QStringLiteral("patch_rdx_10120-10121.zip")));
  for (const char* bad : {"patch_rdx_1012_10121.zip", "patch_rdx_10120_10121.zip.sh", "../patch_rdx_10120_10121.zip",
                          "xpatch_rdx_10120_10121.zip", "patch_rdx_10120_1012a.zip", "patch_rdx_10120__10121.zip"})
    EXPECT_FALSE(IsPrgPatchName(QString::fromLatin1(bad))) << bad;
}

// A patch checked against a program folder holding "a.txt" and "sub/b.txt".
class PatchCheck : public ::testing::Test {
 protected:
  // Puts a.txt and sub/b.txt in place, whose MD5 sums the patch lines are checked against.
  void SetUp() override {
    ASSERT_TRUE(program.isValid() && downloads.isValid());
    WriteBytes(program.filePath(QStringLiteral("a.txt")), a);
    WriteBytes(program.filePath(QStringLiteral("sub/b.txt")), b);
  }
  // Writes the patch into downloads under `name` and returns its path, so tests can name the
  // archive exactly.
  QString Patch(const QString& name, const TZipEntries& files, const QStringList& lines) {
    const QString path = downloads.filePath(name);
    MakePatch(path, files, lines);
    return path;
  }
  QTemporaryDir program, downloads;
  const QByteArray a = "a version 120\n", b = "b version 120\n";
  const QString n1 = QStringLiteral("patch_rdx_10120_10121.zip");
};

// A patch.lst line reads name;folder;kind;md5. The cases expect "file" lines to match the
// installed file's MD5 in either case, "patch" lines to need no sum and allow a folder that does
// not exist, blank lines to be skipped, and any path that leaves the program folder to be refused.
TEST_F(PatchCheck, RefusalTable) {
  const QString ma = UpperMd5(a), mb = UpperMd5(b);
  struct TCase {
    const char* Title;
    TZipEntries Files;
    QStringList Lines;
    bool Ok;
  };
  const TZipEntries newA = {{QStringLiteral("a.txt"), "a 121"}};
  const std::vector<TCase> cases = {
      {"good: md5 matches, new file of kind patch",
       {{QStringLiteral("a.txt"), "a 121"}, {QStringLiteral("c.txt"), "c"}, {QStringLiteral("b.txt"), "b"}},
       {"a.txt;;file;" + ma, "c.txt;new/;patch;", "", "b.txt;sub/;file;" + mb.toLower()}, true},
      {"folder with a backslash separator", {{QStringLiteral("b.txt"), "b"}}, {"b.txt;sub\\;file;" + mb}, true},
      {"installed file differs", newA, {"a.txt;;file;" + mb}, false},
      {"installed file missing", newA, {"a.txt;gone/;file;" + ma}, false},
      {"folder leaves the program folder", newA, {"a.txt;../;patch;"}, false},
      {"folder leaves through a backslash", newA, {"a.txt;sub\\..\\..\\;patch;"}, false},
      {"absolute folder", newA, {"a.txt;/tmp/;patch;"}, false},
      {"folder without a closing separator", newA, {"a.txt;sub;patch;"}, false},
      {"file name with a folder part", {{QStringLiteral("x/a.txt"), "a"}}, {"x/a.txt;;patch;"}, false},
      {"file name going up", newA, {"../a.txt;;patch;"}, false},
      {"file not in the archive", newA, {"z.txt;;patch;"}, false},
      {"short line", newA, {"a.txt;"}, false},
      {"archive entry going up", {{QStringLiteral("../x"), "x"}, {QStringLiteral("a.txt"), "a"}}, {"a.txt;;patch;"}, false},
      {"absolute archive entry", {{program.filePath(QStringLiteral("evil")), "x"}, {QStringLiteral("a.txt"), "a"}}, {"a.txt;;patch;"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    // A fresh check for each case, so files seen in one case are not carried into the next.
    TPrgPatchCheck check(program.path());
    EXPECT_EQ(check(Patch(n1, c.Files, c.Lines)), c.Ok) << check.GetLastError().toStdString();
    // Whatever the verdict, the "../x" entry must leave no file in the downloads folder, and the
    // absolute entry must write nothing into the program folder.
    EXPECT_FALSE(QFileInfo::exists(downloads.filePath(QStringLiteral("x")))) << "an entry escaped the scratch folder";
    EXPECT_FALSE(QFileInfo::exists(program.filePath(QStringLiteral("evil")))) << "an absolute entry was written";
  }
  // After every case a.txt still holds its original bytes.
  EXPECT_EQ(ReadBytes(program.filePath(QStringLiteral("a.txt"))), a) << "the check never installs";
}

// A zip without patch.lst is refused, and so is a name ending in ".zip.zip" even when its list is
// good.
TEST_F(PatchCheck, MissingListAndBadNameAreRefused) {
  TPrgPatchCheck check(program.path());
  const QString noList = downloads.filePath(n1);
  MakeZip(noList, {{QStringLiteral("a.txt"), "a"}});
  EXPECT_FALSE(check(noList));
  const QString badName = Patch(QStringLiteral("patch_rdx_10120_10121.zip.zip"), {{QStringLiteral("a.txt"), "a"}},
                                {"a.txt;;patch;"});
  EXPECT_FALSE(check(badName));
}

// A program file named by a "patch" line of an earlier patch is not checked by
// later ones; a file checked once is not checked again.
TEST_F(PatchCheck, FilesSeenEarlierInTheChainAreNotCheckedAgain) {
  TPrgPatchCheck check(program.path());
  // a.txt is a "patch" line and so is not checked; b.txt is checked against the installed "b
  // version 120".
  EXPECT_TRUE(check(Patch(n1, {{QStringLiteral("a.txt"), "a 121"}, {QStringLiteral("b.txt"), "b 121"}},
                          {"a.txt;;patch;", "b.txt;sub/;file;" + UpperMd5(b)})));
  const QString n2 = QStringLiteral("patch_rdx_10121_10122.zip");
  // Both sums are of the 121 contents. a.txt passes because an earlier "patch" line named it, and
  // b.txt passes because it was already checked once.
  EXPECT_TRUE(check(Patch(n2, {{QStringLiteral("a.txt"), "a 122"}, {QStringLiteral("b.txt"), "b 122"}},
                          {"a.txt;;file;" + UpperMd5("a 121"), "b.txt;sub/;file;" + UpperMd5("b 121")})))
      << check.GetLastError().toStdString();
  // A fresh chain checks them again against what is installed.
  TPrgPatchCheck fresh(program.path());
  // Reuses the n2 archive written above. A new check compares against the installed 120 files, so
  // the sums no longer match.
  EXPECT_FALSE(fresh(downloads.filePath(n2)));
}

}  // namespace
