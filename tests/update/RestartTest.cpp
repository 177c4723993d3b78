// rdx-restart in a temporary program folder: it waits for the program, checks
// the signed manifest, installs patches or the archive of the program's files,
// refuses the client's data, keeps the old files until the new program has
// started (and puts them back when it cannot start), and an install killed
// half-way is finished or rolled back by the next start.

#include "PrgUpdateSupport.h"
#include "TestSupport.h"

#include "update/InstallJournal.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

// A new program that says which version it is, then records its arguments
// like the stand-in does.
const QByteArray kNewProgram =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/args.txt\"\n"
    "echo 'version 1.0.122' > \"$out.part\"\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
    "mv \"$out.part\" \"$out\"\n";
// A new program that fails at once.
const QByteArray kFailingProgram = "#!/bin/sh\necho 'cannot open library' >&2\nexit 3\n";

class Restart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the machine-wide settings that trust the key count only when root owns them";
    ASSERT_TRUE(program.isValid() && downloads.isValid() && keys.isValid() && config.isValid() && noKeys.isValid());
    // SignAndTrust sets XDG_CONFIG_DIRS for the whole test process with qputenv, so the value from
    // before is kept here and put back in TearDown. Otherwise one test's trusted settings would
    // stay in the environment of the tests after it. qgetenv gives a null array when the variable
    // is unset.
    oldXdg = qgetenv("XDG_CONFIG_DIRS");
    InstallRestartHelper(program.path());
    WriteBytes(P("a.txt"), "a 120");
    WriteBytes(P("sub/b.txt"), "b 120");
  }
  void TearDown() override {
    // A null value means the variable was unset before, so it is removed again rather than set to
    // an empty string.
    if (oldXdg.isNull())
      qunsetenv("XDG_CONFIG_DIRS");
    else
      qputenv("XDG_CONFIG_DIRS", oldXdg);
  }
  // P and D turn a relative path into one inside the program folder or the downloads folder.
  QString P(const QString& rel) const { return program.filePath(rel); }
  QString D(const QString& rel) const { return downloads.filePath(rel); }
  // Signs the download folder as the publisher would and trusts the key.
  void Sign() { SignAndTrust(downloads.path(), QStringLiteral("1.0.122"), keys.path(), config.path()); }
  // Runs the helper to its end; its exit code (-1: it was killed).
  int Run(const QString& source, const QStringList& programArgs, const QMap<QString, QString>& extraEnv = {}) {
    QProcess p;
    // systemEnvironment reads the current process environment, so it includes the XDG_CONFIG_DIRS
    // that Sign set with qputenv; that is how the helper finds the trusted key.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // RDX_HOME points the helper at the temporary program folder instead of a real install.
    env.insert(QStringLiteral("RDX_HOME"), program.path());
    // Extra variables are added last so they win over inherited ones; the killed-install test
    // passes RDX_RESTART_STOP_AFTER this way.
    for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it) env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    // Argument order is: the pid to wait for, the source (a list or an archive), the program name,
    // then the program's own arguments. ShortLivedPid keeps the helper's wait for the old program
    // short.
    p.start(P(QStringLiteral("rdx-restart")),
            QStringList{QString::number(ShortLivedPid()), source, QStringLiteral("rdx")} + programArgs);
    // EXPECT rather than ASSERT, so that stderr is still read and the exit code is still returned
    // when the helper overruns the 30 s limit.
    EXPECT_TRUE(p.waitForFinished(30000));
    output = QString::fromUtf8(p.readAllStandardError());
    // A crash maps to -1 so that the killed-install cases can tell a kill apart from any real exit
    // code.
    return p.exitStatus() == QProcess::CrashExit ? -1 : p.exitCode();
  }
  // The list is one patch name per line with a trailing newline. The patches are applied in this
  // order, so n1 must come before n2.
  void WriteList(const QStringList& names) { WriteBytes(D("patch_rdx.lst"), names.join(QLatin1Char('\n')).toUtf8() + "\n"); }
  // The program folder's files (helper, stand-in, log and record aside) with their contents.
  QMap<QString, QByteArray> Files() const {
    // Files only looks at four fixed paths plus the top level of the program folder. An extra file
    // deeper down goes unseen here; Tree covers that case.
    QMap<QString, QByteArray> m;
    const QDir root(program.path());
    for (const QString f : {"a.txt", "sub/b.txt", "c.txt", "new/d.txt"})
      if (QFileInfo::exists(P(f))) m[f] = ReadBytes(P(f));
    // Hidden is needed because entries starting with '.' are hidden on Unix. Any such entry, or
    // any ".rdxnew" one, counts as "left behind", so a comparison fails on work leftovers at the
    // top level.
    for (const QString& e : root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
      if (e.startsWith(QLatin1Char('.')) || e.endsWith(QLatin1String(".rdxnew"))) m[e] = "left behind";
    return m;
  }
  // Every file and folder of the program folder but the log and the stand-in's
  // record: path -> contents and mode (folders: "<dir>").
  QMap<QString, QByteArray> Tree() const {
    QMap<QString, QByteArray> m;
    const QDir root(program.path());
    QDirIterator it(program.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QString rel = root.relativeFilePath(path);
      if (rel == QLatin1String("rdx-restart.log") || rel == QLatin1String("args.txt")) continue;
      const QFileInfo fi(path);
      // The permission bits are part of each value, so a comparison also catches a file restored
      // with the wrong mode.
      m[rel] = fi.isDir() ? QByteArray("<dir>") : ReadBytes(path) + " mode " + QByteArray::number(int(fi.permissions()), 16);
    }
    return m;
  }
  QByteArray Log() const { return ReadBytes(P("rdx-restart.log")); }

  // noKeys stays empty; pointing XDG_CONFIG_DIRS at it leaves no trusted key.
  QTemporaryDir program, downloads, keys, config, noKeys;
  QByteArray oldXdg;
  QString output;
  const QString n1 = QStringLiteral("patch_rdx_10120_10121.zip"), n2 = QStringLiteral("patch_rdx_10121_10122.zip");
  // A Cyrillic path with spaces checks that each argument reaches the restarted program unchanged
  // and as one argument.
  const QStringList args = {QStringLiteral("-noupd"), QStringLiteral("C:/Мои отчеты/база 1.fdb")};
};

TEST_F(Restart, AppliesTwoPatchesAndRestartsWithTheSameArguments) {
  // As these lines are used, each one reads name;subfolder;kind;digest. "a.txt;;file;MD5" replaces
  // a top-level a.txt whose current content must have that MD5. "d.txt;new/;patch;" adds d.txt
  // under new/ and gives no digest.
  MakePatch(D(n1), {{QStringLiteral("a.txt"), "a 121"}, {QStringLiteral("d.txt"), "d 121"}},
            {"a.txt;;file;" + UpperMd5("a 120"), "d.txt;new/;patch;"});
  // n2 expects a.txt to hold "a 121", which only n1 produces, so the run passes only if the
  // patches are applied in list order.
  MakePatch(D(n2), {{QStringLiteral("a.txt"), "a 122"}, {QStringLiteral("b.txt"), "b 122"}},
            {"a.txt;;file;" + UpperMd5("a 121"), "b.txt;sub/;file;" + UpperMd5("b 120")});
  WriteList({n1, n2});
  Sign();
  EXPECT_EQ(Run(D("patch_rdx.lst"), args), 0) << output.toStdString();
  const QMap<QString, QByteArray> want = {{"a.txt", "a 122"}, {"sub/b.txt", "b 122"}, {"new/d.txt", "d 121"}};
  // The result is a 122, b 122 from n2, and new/d.txt from n1; no c.txt and no leftovers.
  EXPECT_EQ(Files(), want);
  EXPECT_EQ(WaitForStandInArgs(program.path()), args);
  EXPECT_TRUE(Log().contains("Обновление установлено"));
}

TEST_F(Restart, SecondPatchFailingPutsEverythingBack) {
  MakePatch(D(n1), {{QStringLiteral("a.txt"), "a 121"}, {QStringLiteral("d.txt"), "d 121"}},
            {"a.txt;;file;" + UpperMd5("a 120"), "d.txt;new/;patch;"});
  // Replaces b.txt, then expects c.txt that is not installed.
  MakePatch(D(n2), {{QStringLiteral("b.txt"), "b 122"}, {QStringLiteral("c.txt"), "c 122"}},
            {"b.txt;sub/;file;" + UpperMd5("b 120"), "c.txt;;file;" + UpperMd5("c 121")});
  WriteList({n1, n2});
  Sign();
  const QMap<QString, QByteArray> before = Files();
  // Exit code 1 marks a refused or rolled-back update, yet the old program is still started below.
  EXPECT_EQ(Run(D("patch_rdx.lst"), args), 1) << output.toStdString();
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(WaitForStandInArgs(program.path()), args) << "the old program is started again";
}

TEST_F(Restart, RefusedSourcesChangeNothing) {
  struct TCase {
    const char* Title;
    QString Source;
  };
  // n2's list line puts a.txt into "../", which is outside the program folder.
  MakePatch(D(n1), {{QStringLiteral("a.txt"), "a 121"}}, {"a.txt;;file;" + UpperMd5("a 120")});
  // The archive's "../escaped.txt" entry would land next to the program folder if it were unpacked
  // as named.
  MakePatch(D(n2), {{QStringLiteral("a.txt"), "a 122"}}, {"a.txt;../;patch;"});
  MakeZip(D("evil-full.zip"), {{QStringLiteral("a.txt"), "a full"}, {QStringLiteral("../escaped.txt"), "x"}});
  // This archive carries an entry inside the install's own work folder.
  MakeZip(D("work-full.zip"), {{QStringLiteral("a.txt"), "a full"}, {QStringLiteral(".rdx-install/journal"), "{}"}});
  const std::vector<TCase> cases = {
      {"list line leaving the folder", QStringLiteral("two")},
      {"patch name not allowed", QStringLiteral("badname")},
      {"full archive with a '..' entry", D("evil-full.zip")},
      {"full archive writing into the install's work folder", D("work-full.zip")},
      {"missing list", D("none.lst")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    QString source = c.Source;
    if (source == QLatin1String("two")) {
      WriteList({n1, n2});
      source = D("patch_rdx.lst");
    } else if (source == QLatin1String("badname")) {
      // a.zip has valid patch content, but its name does not follow the patch_rdx_X_Y.zip form.
      QFile::copy(D(n1), D("a.zip"));
      WriteList({n1, QStringLiteral("a.zip")});
      source = D("patch_rdx.lst");
    }
    // Signing again after the files of this case are written means the manifest covers them. The
    // refusal then comes from the case's own cause, not from the signature check.
    Sign();
    // The previous case's record is removed so that WaitForStandInArgs reads this run's arguments.
    QFile::remove(P("args.txt"));
    const QMap<QString, QByteArray> before = Files();
    EXPECT_EQ(Run(source, {QStringLiteral("x y")}), 1) << output.toStdString();
    EXPECT_EQ(Files(), before);
    // The check looks in the parent of the program folder, where a "../escaped.txt" entry would
    // end up.
    EXPECT_FALSE(QFileInfo::exists(QDir(program.path()).filePath(QStringLiteral("../escaped.txt"))));
    EXPECT_EQ(WaitForStandInArgs(program.path()), QStringList{QStringLiteral("x y")});
  }
}

TEST_F(Restart, FullArchiveReplacesTheProgramFiles) {
  // c.txt does not exist before the run, so the full archive must add files as well as replace
  // them.
  MakeZip(D("rdx-full.zip"), {{QStringLiteral("a.txt"), "a full"}, {QStringLiteral("sub/b.txt"), "b full"},
                             {QStringLiteral("c.txt"), "c full"}});
  Sign();
  EXPECT_EQ(Run(D("rdx-full.zip"), {}), 0) << output.toStdString();
  const QMap<QString, QByteArray> want = {{"a.txt", "a full"}, {"sub/b.txt", "b full"}, {"c.txt", "c full"}};
  EXPECT_EQ(Files(), want);
  EXPECT_EQ(WaitForStandInArgs(program.path()), QStringList{});
}

TEST_F(Restart, RefusesAProgramFolderItCannotWrite) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // RDX_HOME names a folder that does not exist, so the helper cannot write to it.
  env.insert(QStringLiteral("RDX_HOME"), P("missing/folder"));
  p.setProcessEnvironment(env);
  // Nothing is signed and n1 is never built; exit code 3 and the no-write-permission message must
  // appear anyway.
  WriteList({n1});
  p.start(P(QStringLiteral("rdx-restart")), {QString::number(ShortLivedPid()), D("patch_rdx.lst"), QStringLiteral("rdx")});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 3);
  EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains(QStringLiteral("Нет права записи в папку программы")));
  // No record means no program was started.
  EXPECT_FALSE(QFileInfo::exists(P("args.txt")));
}

// The program itself comes in the update, by patch or in the full archive: it
// is installed with its execute bit (never more than 0755) and started.
TEST_F(Restart, NewProgramIsInstalledExecutableAndStarts) {
  const QByteArray oldRdx = ReadBytes(P("rdx"));
  struct TCase {
    const char* Title;
    bool Full;
    int ArchiveMode;
  };
  for (const TCase& c : std::vector<TCase>{{"patch", false, 0755}, {"full archive", true, 0755},
                                           {"full archive asking for more than 0755", true, 04777}}) {
    SCOPED_TRACE(c.Title);
    WriteBytes(P("rdx"), oldRdx);
    // Owner-only 0700 differs from the 0755 expected afterwards, so the final mode can only come
    // from the install.
    QFile::setPermissions(P("rdx"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(downloads.path()).removeRecursively();
    QDir().mkpath(downloads.path());
    QFile::remove(P("args.txt"));
    QString source;
    if (c.Full) {
      MakeZip(D("rdx-full.zip"), {{QStringLiteral("rdx"), kNewProgram}, {QStringLiteral("a.txt"), "a full"}},
              {{QStringLiteral("rdx"), c.ArchiveMode}});
      source = D("rdx-full.zip");
    } else {
      MakePatch(D(n2), {{QStringLiteral("rdx"), kNewProgram}}, {"rdx;;file;" + UpperMd5(oldRdx)},
                {{QStringLiteral("rdx"), c.ArchiveMode}});
      WriteList({n2});
      source = D("patch_rdx.lst");
    }
    Sign();
    EXPECT_EQ(Run(source, args), 0) << output.toStdString();
    EXPECT_EQ(ReadBytes(P("rdx")), kNewProgram);
    // The expected mode is 0755: the owner has rwx, group and others have r-x. Qt's User flags
    // describe the current user, who owns the file here, so they repeat the owner bits. With 04777
    // asked for, the set-user-id bit and the write bits for group and others must be dropped.
    EXPECT_EQ(QFileInfo(P("rdx")).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser |
                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    EXPECT_EQ(WaitForStandInArgs(program.path()), QStringList{QStringLiteral("version 1.0.122")} + args) << "the new program runs";
    EXPECT_FALSE(QFileInfo::exists(P(kInstallWorkFolder))) << "the kept originals go once the new program has started";
    EXPECT_TRUE(Log().contains("Обновление установлено"));
  }
}

// A new version that cannot start is rolled back, and the old one starts.
TEST_F(Restart, ProgramThatCannotStartIsRolledBackAndTheOldOneStarts) {
  const QByteArray oldRdx = ReadBytes(P("rdx"));
  struct TCase {
    const char* Title;
    bool Full;
    QByteArray Program;
    int Mode;
    const char* Why;
  };
  // Why is a piece of the log message that each reason for failing must produce; exit code 3 comes
  // from kFailingProgram.
  const std::vector<TCase> cases = {
      {"full archive whose program lacks the execute bit", true, kNewProgram, 0644, "не может быть запущена"},
      {"full archive whose program exits with an error at once", true, kFailingProgram, 0755, "с кодом 3"},
      {"patch whose program exits with an error at once", false, kFailingProgram, 0755, "с кодом 3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    QDir(downloads.path()).removeRecursively();
    QDir().mkpath(downloads.path());
    QFile::remove(P("args.txt"));
    QFile::remove(P("rdx-restart.log"));
    QString source;
    if (c.Full) {
      // lib/new.so adds a new file in a new folder, so the rollback must also remove new files and
      // folders, not only restore replaced ones.
      MakeZip(D("rdx-full.zip"), {{QStringLiteral("rdx"), c.Program}, {QStringLiteral("a.txt"), "a full"},
                                  {QStringLiteral("lib/new.so"), "new library"}},
              {{QStringLiteral("rdx"), c.Mode}});
      source = D("rdx-full.zip");
    } else {
      // The patch also changes a.txt, so the rollback must restore a file other than the program
      // itself.
      MakePatch(D(n2), {{QStringLiteral("rdx"), c.Program}, {QStringLiteral("a.txt"), "a 122"}},
                {"a.txt;;file;" + UpperMd5("a 120"), "rdx;;file;" + UpperMd5(oldRdx)}, {{QStringLiteral("rdx"), c.Mode}});
      WriteList({n2});
      source = D("patch_rdx.lst");
    }
    Sign();
    // Tree includes modes, so the old rdx must return with its old permission bits too.
    const QMap<QString, QByteArray> before = Tree();
    // The install itself succeeded; the exit code 1 comes from the new program failing to start.
    EXPECT_EQ(Run(source, args), 1) << output.toStdString();
    EXPECT_EQ(Tree(), before) << "the old version, byte for byte, nothing new left";
    EXPECT_EQ(WaitForStandInArgs(program.path()), args) << "the old program is started";
    const QString log = QString::fromUtf8(Log());
    EXPECT_TRUE(log.contains(QStringLiteral("не удалось запустить новую версию"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.Why))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("восстановлена прежняя версия"))) << log.toStdString();
    // The success message must be absent: it is only written once the new program has started.
    EXPECT_FALSE(log.contains(QStringLiteral("Обновление установлено"))) << log.toStdString();
  }
}

// The full archive brings the program's files only: the client's database,
// backups, exported files, settings and the log are never replaced.
TEST_F(Restart, FullArchiveHoldingClientDataIsRefused) {
  // These client files exist before every case, so the refused cases also show they are left
  // alone.
  WriteBytes(P("rdx.fdb"), "the client's database");
  WriteBytes(P("Export/report.xml"), "the client's export");
  WriteBytes(P("BACKUP/rdx.fbk"), "the client's backup");
  WriteBytes(P("rdx.ini"), "[General]\nclient=1\n");
  // The refused entries cover the .fdb, .gdb, .fdk and .fbk extensions in any case and at any
  // depth. They also cover Export and Backup as top-level folders in any case, .ini files at any
  // depth, and the helper's log by name.
  const std::vector<QString> refused = {
      QStringLiteral("rdx.fdb"),          QStringLiteral("data/OLD.GDB"),     QStringLiteral("shadow.Fdk"),
      QStringLiteral("deep/er/copy.FBK"), QStringLiteral("Export/report.xml"), QStringLiteral("export/new.txt"),
      QStringLiteral("BACKUP/rdx.fbk"),   QStringLiteral("Backup/readme.txt"),           QStringLiteral("rdx.ini"),
      QStringLiteral("conf/db.INI"),      QStringLiteral("rdx-restart.log"),
  };
  for (const QString& entry : refused) {
    SCOPED_TRACE(entry.toStdString());
    QFile::remove(P("args.txt"));
    QFile::remove(P("rdx-restart.log"));
    // Each archive also carries a harmless a.txt. Tree equality then shows the whole archive is
    // refused, not just the bad entry.
    MakeZip(D("rdx-full.zip"), {{QStringLiteral("a.txt"), "a full"}, {entry, "from the publisher's folder"}});
    Sign();
    const QMap<QString, QByteArray> before = Tree();
    EXPECT_EQ(Run(D("rdx-full.zip"), args), 1) << output.toStdString();
    EXPECT_EQ(Tree(), before);
    EXPECT_TRUE(QString::fromUtf8(Log()).contains(entry)) << "the log names the entry: " << Log().toStdString();
    EXPECT_EQ(WaitForStandInArgs(program.path()), args);
  }
  // What is not data is installed, also what an older rdx-restart has never seen.
  QFile::remove(P("args.txt"));
  // Each accepted name sits just outside a refusal rule. Export appears only below the top level,
  // "exporter" is not the folder, and "fdb" appears without being the extension.
  const TZipEntries accepted = {{QStringLiteral("a.txt"), "a full"},
                                {QStringLiteral("docs/Руководство пользователя.pdf"), "guide"},
                                {QStringLiteral("plugins/new-kind.qm"), "translations"},
                                {QStringLiteral("tools/Export/readme.txt"), "not at the top"},
                                {QStringLiteral("exporter.txt"), "not the folder"},
                                {QStringLiteral("fdb.txt"), "not a database"}};
  MakeZip(D("rdx-full.zip"), accepted);
  Sign();
  EXPECT_EQ(Run(D("rdx-full.zip"), args), 0) << output.toStdString();
  for (const auto& e : accepted) EXPECT_EQ(ReadBytes(P(e.first)), e.second) << e.first.toStdString();
  // The client files are not in the archive and stay untouched after a full install succeeds.
  EXPECT_EQ(ReadBytes(P("rdx.fdb")), QByteArray("the client's database"));
  EXPECT_EQ(ReadBytes(P("Export/report.xml")), QByteArray("the client's export"));
  EXPECT_EQ(ReadBytes(P("BACKUP/rdx.fbk")), QByteArray("the client's backup"));
  EXPECT_EQ(WaitForStandInArgs(program.path()), args);
}

// Nothing is installed without a manifest signed by a trusted key that names
// the handed files with their digests; the program stays as it was.
TEST_F(Restart, UpdatesFailingTheSignatureCheckInstallNothing) {
  struct TCase {
    const char* Title;
    bool Full;
    // Spoil runs after signing, so it changes a folder that was signed correctly.
    std::function<void()> Spoil;
    const char* Expected;
  };
  const std::vector<TCase> cases = {
      {"patches without a manifest", false, [&] { QFile::remove(D("manifest")); QFile::remove(D("manifest.sig")); },
       "Нет подписанного"},
      {"full archive without a manifest", true, [&] { QFile::remove(D("manifest")); QFile::remove(D("manifest.sig")); },
       "Нет подписанного"},
      {"patch changed after signing", false,
       [&] { MakePatch(D(n1), {{QStringLiteral("a.txt"), "a evil"}}, {"a.txt;;file;" + UpperMd5("a 120")}); },
       "не совпадает"},
      {"full archive changed after signing", true,
       [&] { MakeZip(D("rdx-full.zip"), {{QStringLiteral("a.txt"), "a evil"}}); }, "не совпадает"},
      {"no trusted key at all", true, [&] { qputenv("XDG_CONFIG_DIRS", QFile::encodeName(noKeys.path())); },
       "Нет ни одного доверенного ключа"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    QDir(downloads.path()).removeRecursively();
    QDir().mkpath(downloads.path());
    QFile::remove(P("args.txt"));
    QFile::remove(P("rdx-restart.log"));
    // Both a patch and a full archive are prepared every time, and the manifest covers both. Only
    // the chosen source differs between the cases.
    MakePatch(D(n1), {{QStringLiteral("a.txt"), "a 121"}}, {"a.txt;;file;" + UpperMd5("a 120")});
    WriteList({n1});
    MakeZip(D("rdx-full.zip"), {{QStringLiteral("a.txt"), "a full"}});
    Sign();
    c.Spoil();
    const QMap<QString, QByteArray> before = Tree();
    EXPECT_EQ(Run(c.Full ? D("rdx-full.zip") : D("patch_rdx.lst"), args), 1) << output.toStdString();
    EXPECT_EQ(Tree(), before);
    EXPECT_TRUE(QString::fromUtf8(Log()).contains(QString::fromUtf8(c.Expected))) << Log().toStdString();
    EXPECT_EQ(WaitForStandInArgs(program.path()), args) << "the old program is started";
  }
}

// An install killed after N files moved (3,000 files) is finished, or rolled
// back when its unpacked files are gone, by the next start: the program
// folder is then wholly the old or wholly the new version.
TEST_F(Restart, KilledInstallIsFinishedOrRolledBackByTheNextStart) {
  constexpr int kFiles = 3000;
  // The program folder is rebuilt with only the helper and the 3,000 files, so the trees compared
  // below hold just those.
  QDir(program.path()).removeRecursively();
  QDir().mkpath(program.path());
  InstallRestartHelper(program.path());
  TZipEntries archive;
  for (int i = 0; i < kFiles; ++i) {
    // Names are zero-padded to four digits, from f0000 to f2999, which keeps them sorted.
    const QString name = QStringLiteral("lib/f%1.dat").arg(i, 4, 10, QLatin1Char('0'));
    WriteBytes(P(name), "old " + QByteArray::number(i));
    // The new contents differ in length by i%7 extra bytes, so a file that is only partly copied
    // or mixed up would not match.
    archive.append({name, "new " + QByteArray::number(i) + QByteArray(i % 7, 'x')});
  }
  // Ten added files, each in a new folder p0 to p9 under a new plugins folder.
  for (int i = 0; i < 10; ++i) archive.append({QStringLiteral("plugins/p%1/x.dat").arg(i), "added " + QByteArray::number(i)});
  MakeZip(D("rdx-full.zip"), archive);
  Sign();
  const QMap<QString, QByteArray> oldTree = Tree();
  const QString oldDir = program.path() + QStringLiteral("-old"), newDir = program.path() + QStringLiteral("-new");

  // The new version as an undisturbed install leaves it.
  ASSERT_EQ(Run(D("rdx-full.zip"), {}), 0) << output.toStdString();
  const QMap<QString, QByteArray> newTree = Tree();
  ASSERT_NE(newTree, oldTree);
  // Tree counts folders as entries, so the count is 10 files + 10 pN folders + plugins = 21. No
  // leftovers such as the work folder may appear.
  ASSERT_EQ(newTree.size(), oldTree.size() + 20 + 1) << "ten new files in ten new folders and plugins/";

  struct TCase {
    int StopAfter;
    bool LoseUnpacked;   // the unpacked files are gone before recovery
    bool ByRestart;      // recovered by the next rdx-restart, else by the program's start
    bool ExpectNew;
  };
  // StopAfter 0 kills the helper before any file is moved. 1004 and 2999 kill it part-way. kFiles
  // + 10 = 3010 is after all 3,000 lib files and the 10 plugin files have been moved, just before
  // the start. Only the cases that lose the unpacked files expect the old version.
  const std::vector<TCase> cases = {
      {0, false, false, true},  {1004, false, true, true},          {1004, true, false, false},
      {2999, true, true, false}, {kFiles + 10, false, false, true},  // all moved, killed before the start
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "stop after " << c.StopAfter << (c.LoseUnpacked ? ", unpacked files lost" : "")
                                    << (c.ByRestart ? ", recovered by rdx-restart" : ", recovered by the program"));
    // Back to the old version.
    for (auto it = newTree.cbegin(); it != newTree.cend(); ++it)
      if (!oldTree.contains(it.key()) && it.value() != "<dir>") QFile::remove(P(it.key()));
    for (int i = 0; i < 10; ++i) QDir(P(QStringLiteral("plugins/p%1").arg(i))).removeRecursively();
    QDir(P(QStringLiteral("plugins"))).removeRecursively();
    for (int i = 0; i < kFiles; ++i)
      WriteBytes(P(QStringLiteral("lib/f%1.dat").arg(i, 4, 10, QLatin1Char('0'))), "old " + QByteArray::number(i));
    ASSERT_EQ(Tree(), oldTree);
    QFile::remove(P("rdx-restart.log"));

    // RDX_RESTART_STOP_AFTER makes the helper die after that many files; -1 confirms a crash
    // rather than an exit.
    EXPECT_EQ(Run(D("rdx-full.zip"), {}, {{QStringLiteral("RDX_RESTART_STOP_AFTER"), QString::number(c.StopAfter)}}), -1)
        << "killed: " << output.toStdString();
    // Without a journal left behind there would be nothing for recovery to finish or roll back.
    ASSERT_TRUE(QFileInfo::exists(P(kInstallWorkFolder + QStringLiteral("/journal"))));
    if (c.LoseUnpacked) {
      // Deleting the unpacked copies leaves recovery unable to finish, so it has to roll back.
      ASSERT_TRUE(QDir(P(kInstallWorkFolder + QStringLiteral("/new"))).removeRecursively());
    }

    QString message;
    if (c.ByRestart) {
      // rdx-restart handed an update it refuses still recovers first.
      EXPECT_EQ(Run(D("none.lst"), {}), 1) << output.toStdString();
      WaitForStandInArgs(program.path());
      QFile::remove(P("args.txt"));
    } else {
      // Recovery called directly, as the program's start would call it, returns Finished or
      // RolledBack and fills in message.
      EXPECT_EQ(RecoverInterruptedInstall(program.path(), &message),
                c.ExpectNew ? TInstallRecovery::Finished : TInstallRecovery::RolledBack);
      EXPECT_EQ(message, InstallRecoveryMessage());
    }
    EXPECT_EQ(Tree(), c.ExpectNew ? newTree : oldTree) << "wholly the " << (c.ExpectNew ? "new" : "old") << " version";
    const QString log = QString::fromUtf8(Log());
    EXPECT_TRUE(log.contains(c.ExpectNew ? QStringLiteral("Прерванное обновление программы завершено")
                                         : QStringLiteral("Прерванное обновление программы отменено")))
        << log.toStdString();
    if (!c.ByRestart) {
      // The message handed back is also written to the log.
      EXPECT_TRUE(log.contains(message));
    }
    // A second call finds no journal, so a recovery runs only once.
    EXPECT_EQ(RecoverInterruptedInstall(program.path(), &message), TInstallRecovery::Nothing) << "done once";
  }
}

// The program's start leaves an install that is at work alone, and finishes
// it once the installer is gone.
TEST_F(Restart, RecoveryLeavesAnInstallAtWorkAlone) {
  TInstallJournal journal;
  // As built here, an entry names the target, the unpacked new copy in the work folder and the
  // place where the old file is kept. Only the new copy exists on disk.
  journal.Entries << TInstallEntry{QStringLiteral("a.txt"), kInstallWorkFolder + QStringLiteral("/new/a.txt"),
                                   kInstallWorkFolder + QStringLiteral("/old/0")};
  WriteBytes(P(kInstallWorkFolder + QStringLiteral("/new/a.txt")), "a new");
  QString error;
  ASSERT_TRUE(WriteInstallJournal(program.path(), journal, &error)) << error.toStdString();
  {
    // Holding the installer's lock while recovery runs stands for an install still at work.
    TInstallLock installer(program.path());
    ASSERT_TRUE(installer.TryLock());
    // flock locks belong to the open folder: a second opening conflicts, as another process's would.
    EXPECT_EQ(RecoverInterruptedInstall(program.path(), nullptr), TInstallRecovery::Busy);
    EXPECT_EQ(ReadBytes(P("a.txt")), QByteArray("a 120"));
  }
  // The lock is released at the end of the block, so recovery now finishes the entry and removes
  // the work folder.
  EXPECT_EQ(RecoverInterruptedInstall(program.path(), nullptr), TInstallRecovery::Finished);
  EXPECT_EQ(ReadBytes(P("a.txt")), QByteArray("a new"));
  EXPECT_FALSE(QFileInfo::exists(P(kInstallWorkFolder)));
}

// A journal that cannot be read is neither finished nor rolled back by
// guesswork: the kept files stay, and no update goes on top of them.
TEST_F(Restart, UnreadableJournalStopsTheNextUpdate) {
  // The journal is cut off and cannot be parsed, and a kept original sits next to it.
  WriteBytes(P(kInstallWorkFolder + QStringLiteral("/journal")), "{ cut short");
  WriteBytes(P(kInstallWorkFolder + QStringLiteral("/old/0")), "a 119");
  MakeZip(D("rdx-full.zip"), {{QStringLiteral("a.txt"), "a full"}});
  Sign();
  const QMap<QString, QByteArray> before = Tree();
  // The update is refused, and Tree equality shows that the work folder and the kept file are left
  // as they were.
  EXPECT_EQ(Run(D("rdx-full.zip"), args), 1) << output.toStdString();
  EXPECT_EQ(Tree(), before);
  EXPECT_TRUE(QString::fromUtf8(Log()).contains(QStringLiteral("не удалось ни завершить, ни отменить"))) << Log().toStdString();
  EXPECT_EQ(WaitForStandInArgs(program.path()), args);
  QString message;
  // The direct recovery also gives up, returning Failed with a message that asks for a reinstall.
  EXPECT_EQ(RecoverInterruptedInstall(program.path(), &message), TInstallRecovery::Failed);
  EXPECT_TRUE(message.contains(QStringLiteral("Переустановите программу"))) << message.toStdString();
}

}  // namespace
