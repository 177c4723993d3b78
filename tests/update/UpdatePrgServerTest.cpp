// The whole program update against rdx-server: version 1.0.120 becomes 1.0.122
// through two patches, or through the full archive when a patch does not fit
// the installed files or is hostile; the hand-over runs the real rdx-restart on
// a temporary program folder with a stand-in program. Every release is signed;
// a forged or replayed one is refused with the program untouched.

#include "PrgUpdateSupport.h"
#include "ServerSupport.h"
#include "TestSupport.h"
#include "UpdSigningSupport.h"

#include "core/Session.h"
#include "update/HTTPManager.h"
#include "update/UpdInst.h"
#include "update/UpdManifest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace {

const QString kP1 = QStringLiteral("patch_rdx_10120_10121.zip");
const QString kP2 = QStringLiteral("patch_rdx_10121_10122.zip");

class UpdatePrgServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanTrustMachineWide()) GTEST_SKIP() << "a publisher key is trusted only through root's machine-wide settings";
    ASSERT_TRUE(keys.isValid());
    ASSERT_TRUE(server.Start()) << server.Error().toStdString();
    THttpSettings s;
    s.ServerHost = server.Url();
    s.CAFile = server.CaFile();
    s.UserAgent = QStringLiteral("rdx-test");
    THTTPManager::Instance().SetSettings(s);
    session = std::make_unique<TSession>();
    Session = session.get();
    Session->PrgVersion = Session->PrgVersionDistrib = QStringLiteral("1.0.120");
    Session->Mode = 1;
    ConfirmUpdateHandler() = [this](const QString& text, bool offerFull, bool* full) {
      asked << text;
      offered = offerFull;
      *full = tickFull;
      if (answers.empty()) return answer;
      const bool a = answers.front();
      answers.pop_front();
      return a;
    };
    target.Pid = ShortLivedPid();
    target.ExeName = QStringLiteral("rdx");
    target.Arguments = programArgs;
    target.UseArguments = true;
    PrgRestartTarget() = target;
  }
  void TearDown() override {
    ConfirmUpdateHandler() = nullptr;
    PrgRestartTarget() = TPrgRestartTarget();
    Session = nullptr;
  }
  QString U(const QString& name) const { return QDir(server.Root()).filePath(QStringLiteral("update/") + name); }
  // The server's update folder: version 1.0.122, two patches and the full
  // archive, signed by the publisher.
  void ServeRelease(const TZipEntries& p1Extra = {}, const QStringList& p2Extra = {}) {
    WriteBytes(U("prgversion"), "1.0.122\r\n");
    TZipEntries f1 = {{QStringLiteral("a.txt"), "a 121"}};
    f1 += p1Extra;
    MakePatch(U(kP1), f1, {"a.txt;;file;" + UpperMd5("a 120")});
    MakePatch(U(kP2), {{QStringLiteral("a.txt"), "a 122"}, {QStringLiteral("b.txt"), "b 122"},
                       {QStringLiteral("escaped-rdx-prgupd.txt"), "x"}},
              QStringList{"a.txt;;patch;", "b.txt;sub/;file;" + UpperMd5("b 120")} + p2Extra);
    QByteArray noise(200000, '\0');
    for (char& c : noise) c = char(QRandomGenerator::global()->bounded(256));
    MakeZip(U("rdx-full.zip"), {{QStringLiteral("a.txt"), "a full"}, {QStringLiteral("sub/b.txt"), "b full"},
                                {QStringLiteral("full.bin"), noise}});
    Sign(QStringLiteral("1.0.122"));
  }
  // Signs the server's update folder: by the publisher, whose key is then
  // trusted machine-wide for this process and rdx-restart, or by another key.
  void Sign(const QString& version, const char* key = "publisher.pem") {
    const QString dir = QDir(server.Root()).filePath(QStringLiteral("update"));
    if (QLatin1String(key) == QLatin1String("publisher.pem"))
      SignAndTrust(dir, version, keys.path(), TrustDir());
    else
      SignTestRelease(dir, version, keys.filePath(QLatin1String(key)));
  }
  QString TrustDir() const { return keys.filePath(QStringLiteral("xdg")); }
  // A new test home points the machine-wide settings at itself: back to the trusted key.
  void TrustPublisher() { QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, TrustDir()); }
  // A program folder at version 1.0.120 with rdx-restart and the stand-in.
  void InstallProgram(const TTempHome& home, const QByteArray& a = "a 120") {
    TrustPublisher();
    InstallRestartHelper(home.Path());
    WriteBytes(home.File(QStringLiteral("a.txt")), a);
    WriteBytes(home.File(QStringLiteral("sub/b.txt")), "b 120");
  }

  QTemporaryDir keys;
  TRdxServerProcess server;
  std::unique_ptr<TSession> session;
  TPrgRestartTarget target;
  const QStringList programArgs = {QStringLiteral("-disableautoupdate"), QStringLiteral("/папка с пробелом/база 1.fdb")};
  QStringList asked;
  bool offered = true, tickFull = false, answer = true;
  std::deque<bool> answers;  // answers before `answer`, in order
};

TEST_F(UpdatePrgServer, PatchChainOrFullArchive) {
  struct TCase {
    const char* Title;
    QByteArray InstalledA;
    TZipEntries P1Extra;
    QStringList P2Extra;
    bool Full;
  };
  const std::vector<TCase> cases = {
      {"two patches", "a 120", {}, {}, false},
      {"installed file with another MD5", "a 120 changed here", {}, {}, true},
      {"list line leaving the program folder", "a 120", {}, {"b.txt;sub/;patch;", "escaped-rdx-prgupd.txt;../;patch;"}, true},
      {"archive entry leaving the scratch folder", "a 120", {{QStringLiteral("../x"), "x"}}, {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    ServeRelease(c.P1Extra, c.P2Extra);
    TTempHome home;
    InstallProgram(home, c.InstalledA);
    asked.clear();
    PrgRestartTarget().Pid = ShortLivedPid();
    TUpdInst upd;
    ASSERT_TRUE(upd.UpdatePrg(false)) << upd.GetLastError().toStdString();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Найдено обновление программы (версия 1.0.122).\r\rВыполнить обновление?")});
    EXPECT_FALSE(offered) << "the full-archive box is only for an administrator's own request";
    EXPECT_EQ(Session->PrgVersionDistrib, QStringLiteral("1.0.122"));
    EXPECT_EQ(WaitForStandInArgs(home.Path()), programArgs);
    EXPECT_EQ(ReadBytes(home.File(QStringLiteral("a.txt"))), c.Full ? QByteArray("a full") : QByteArray("a 122"));
    EXPECT_EQ(ReadBytes(home.File(QStringLiteral("sub/b.txt"))), c.Full ? QByteArray("b full") : QByteArray("b 122"));
    EXPECT_EQ(QFileInfo::exists(home.File(QStringLiteral("full.bin"))), c.Full);
    EXPECT_FALSE(QFileInfo::exists(home.File(QStringLiteral("../escaped-rdx-prgupd.txt"))));
    QFile::remove(home.File(QStringLiteral("../escaped-rdx-prgupd.txt")));
    EXPECT_FALSE(QFileInfo::exists(home.File(QStringLiteral("../x"))));
  }
}

TEST_F(UpdatePrgServer, QuestionsAndRefusals) {
  ServeRelease();
  TTempHome home;
  InstallProgram(home);
  TUpdInst upd;

  answer = false;  // the user cancels: nothing happens
  EXPECT_TRUE(upd.UpdatePrg(false));
  EXPECT_EQ(upd.GetLastError(), QString());
  EXPECT_EQ(asked.size(), 1);

  Session->PrgVersion = QStringLiteral("1.0.122");  // up to date: nobody is asked
  EXPECT_TRUE(upd.UpdatePrg(true));
  EXPECT_EQ(upd.GetLastError(), QStringLiteral("Установлена последняя версия программы"));
  EXPECT_EQ(asked.size(), 1);

  Session->Mode = 0;  // an administrator's own request offers the reinstall
  EXPECT_TRUE(upd.UpdatePrg(true));
  ASSERT_EQ(asked.size(), 2);
  EXPECT_TRUE(asked.last().endsWith(QStringLiteral("Повторить обновление?")));
  EXPECT_FALSE(offered);
  Session->PrgVersion = QStringLiteral("1.0.120");
  EXPECT_TRUE(upd.UpdatePrg(true));
  EXPECT_TRUE(offered);
  EXPECT_FALSE(QFileInfo::exists(home.File(QStringLiteral("args.txt")))) << "no hand-over after a cancel";
  EXPECT_EQ(ReadBytes(home.File(QStringLiteral("a.txt"))), QByteArray("a 120"));

  QFile::remove(U("prgversion"));  // no version on the server
  EXPECT_FALSE(upd.UpdatePrg(true));
  EXPECT_FALSE(upd.GetLastError().isEmpty());
}

// A package install (a program folder the user cannot write: here one that
// does not exist) is not written into: the check says where the new package
// lies and how to install it, as information.
TEST_F(UpdatePrgServer, ProgramFolderThatCannotBeWrittenIsNotUpdated) {
  for (const bool withDeb : {true, false}) {
    SCOPED_TRACE(withDeb ? "the release lists its package" : "no package in the release");
    QFile::remove(U("rdx_1.0.122_amd64.deb"));
    if (withDeb) WriteBytes(U("rdx_1.0.122_amd64.deb"), "deb package");
    ServeRelease();
    TTempHome home;
    TrustPublisher();
    qputenv("RDX_HOME", QFile::encodeName(home.File(QStringLiteral("missing"))));
    asked.clear();
    TUpdInst upd;
    EXPECT_TRUE(upd.UpdatePrg(false)) << upd.GetLastError().toStdString();
    EXPECT_FALSE(upd.HandedOver());
    EXPECT_TRUE(asked.isEmpty()) << "nothing to agree to: the program installs nothing itself";
    const QString text = upd.GetLastError();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Найдена новая версия программы 1.0.122."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("sudo apt-get install ./rdx_1.0.122_amd64.deb"))) << text.toStdString();
    if (withDeb) {
      EXPECT_TRUE(text.contains(server.Url() + QStringLiteral("/update/rdx_1.0.122_amd64.deb"))) << text.toStdString();
      EXPECT_TRUE(text.contains(QString::fromLatin1(FileSha256Hex(U("rdx_1.0.122_amd64.deb"))))) << text.toStdString();
    } else {
      EXPECT_TRUE(text.contains(server.Url() + QStringLiteral("/update/\r"))) << text.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(home.File(QStringLiteral("missing"))));

    Session->PrgVersion = QStringLiteral("1.0.122");  // the package is installed: nothing new
    Session->Mode = 0;
    EXPECT_TRUE(upd.UpdatePrg(true));
    EXPECT_EQ(upd.GetLastError(), QStringLiteral("Установлена последняя версия программы"));
    EXPECT_TRUE(asked.isEmpty());
    Session->PrgVersion = QStringLiteral("1.0.120");
    Session->Mode = 1;
  }
}

// What a forged or replayed release looks like to the automatic update: each
// is refused with its reason, rdx-restart is never started and the program
// folder stays byte for byte as it was.
TEST_F(UpdatePrgServer, ForgedOrReplayedReleaseIsRefused) {
  const auto flipByte = [this](const QString& name, int at) {
    QByteArray b = ReadBytes(U(name));
    ASSERT_GT(b.size(), at);
    b[at] = char(b[at] ^ 0x20);
    WriteBytes(U(name), b);
  };
  struct TCase {
    const char* Title;
    std::function<void()> Tamper;  // on the signed release of the server
    QByteArray InstalledA;         // another content makes the chain fall back to the full archive
    const char* Expected;          // part of the refusal
    bool Asked;                    // the user was asked before the refusal
  };
  const std::vector<TCase> cases = {
      {"one byte of a patch changed", [&] { flipByte(kP1, 30); }, "a 120", "не совпадает", true},
      {"one byte of the full archive changed", [&] { flipByte(QStringLiteral("rdx-full.zip"), 100000); },
       "a 120 changed here", "не совпадает", true},
      {"a patch added after signing", [&] {
         const QString aside = QDir(keys.path()).filePath(kP2);
         ASSERT_TRUE(QFile::rename(U(kP2), aside));
         Sign(QStringLiteral("1.0.122"));
         ASSERT_TRUE(QFile::rename(aside, U(kP2)));
       }, "a 120", "не указан в подписанном описании", true},
      {"the manifest re-signed with another key", [&] { Sign(QStringLiteral("1.0.122"), "other.pem"); }, "a 120",
       "не принадлежит доверенному", false},
      {"an older signed manifest while 1.0.122 is announced", [&] { Sign(QStringLiteral("1.0.121")); }, "a 120",
       "ниже объявленной сервером", false},
      {"a signed manifest below the installed version", [&] { Sign(QStringLiteral("1.0.119")); }, "a 120",
       "ниже объявленной сервером", false},
      {"no manifest on the server", [&] {
         QFile::remove(U(kUpdManifest));
         QFile::remove(U(kUpdManifestSig));
       }, "a 120", "подписанное описание обновления", false},
      {"no trusted key", [&] { TrustUpdateKeys({}); }, "a 120", "Нет ни одного доверенного ключа", false},
  };
  std::vector<std::unique_ptr<TTempHome>> homes;
  std::vector<QMap<QString, QByteArray>> before;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    ServeRelease();
    homes.push_back(std::make_unique<TTempHome>());
    InstallProgram(*homes.back(), c.InstalledA);
    before.push_back(FolderSnapshot(homes.back()->Path()));
    c.Tamper();
    asked.clear();
    PrgRestartTarget().Pid = ShortLivedPid();
    TUpdInst upd;
    EXPECT_FALSE(upd.UpdatePrg(false));
    EXPECT_TRUE(upd.GetLastError().contains(QString::fromUtf8(c.Expected))) << upd.GetLastError().toStdString();
    EXPECT_FALSE(upd.HandedOver());
    EXPECT_EQ(asked.size(), c.Asked ? 1 : 0);
  }
  // rdx-restart, had it been started, would have installed by now.
  QThread::msleep(1500);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Title);
    EXPECT_EQ(FolderSnapshot(homes[i]->Path()), before[i]);
  }
}

// Only an administrator's own request goes back to a lower signed version, and
// only after a second question that names both versions.
TEST_F(UpdatePrgServer, AdministratorGoesBackOnlyAfterASecondQuestion) {
  ServeRelease();
  WriteBytes(U("prgversion"), "1.0.121\r\n");
  Sign(QStringLiteral("1.0.121"));
  TTempHome home;
  InstallProgram(home);
  const auto program = FolderSnapshot(home.Path());
  Session->PrgVersion = QStringLiteral("1.0.122");
  TUpdInst upd;

  for (const bool fromUser : {false, true}) {  // anybody else, automatic or from the menu: nothing new
    EXPECT_TRUE(upd.UpdatePrg(fromUser));
    EXPECT_EQ(upd.GetLastError(), QStringLiteral("Установлена последняя версия программы"));
  }
  Session->Mode = 0;
  EXPECT_TRUE(upd.UpdatePrg(false));
  EXPECT_EQ(upd.GetLastError(), QStringLiteral("Установлена последняя версия программы"));
  EXPECT_TRUE(asked.isEmpty());

  const QStringList questions = {
      QStringLiteral("Найдено обновление программы (версия 1.0.121).\r\rПовторить обновление?"),
      QStringLiteral("Версия программы на сервере обновления (1.0.121) ниже установленной (1.0.122).\r\r"
                     "Установить более старую версию 1.0.121 вместо 1.0.122?")};
  answers = {true, false};  // the second question declined
  EXPECT_TRUE(upd.UpdatePrg(true));
  EXPECT_EQ(upd.GetLastError(), QString());
  EXPECT_EQ(asked, questions);
  EXPECT_FALSE(offered);
  EXPECT_FALSE(upd.HandedOver());
  EXPECT_EQ(FolderSnapshot(home.Path()), program);

  asked.clear();
  answers = {true, true};
  ASSERT_TRUE(upd.UpdatePrg(true)) << upd.GetLastError().toStdString();
  EXPECT_EQ(asked, questions);
  EXPECT_TRUE(upd.HandedOver());
  EXPECT_EQ(WaitForStandInArgs(home.Path()), programArgs);
  EXPECT_EQ(ReadBytes(home.File(QStringLiteral("a.txt"))), QByteArray("a full"));
  EXPECT_NE(FolderSnapshot(home.Path()), program);
}

// The new program itself comes from the server, by a patch or in the full
// archive: installed with its execute bit, it is what starts afterwards; a new
// program that cannot start is rolled back and the old one starts instead.
TEST_F(UpdatePrgServer, NewProgramStartsOrTheOldOneComesBack) {
  const QByteArray works = "#!/bin/sh\necho 1.0.122 > \"$(dirname \"$0\")/version.txt\"\n";
  const QByteArray broken = "#!/bin/sh\nexit 3\n";
  struct TCase {
    const char* Title;
    bool Patch;
    QByteArray NewProgram;
  };
  const std::vector<TCase> cases = {
      {"patch, the new program runs", true, works},
      {"full archive, the new program runs", false, works},
      {"patch, the new program fails at once", true, broken},
      {"full archive, the new program fails at once", false, broken},
  };
  const QMap<QString, int> executable = {{QStringLiteral("rdx"), 0755}};
  // A temporary folder of this test's own, to see the downloads go once used.
  QTemporaryDir tmp;
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(tmp.path()));
  const auto downloads = [&] {
    return QDir(tmp.path()).entryList({QStringLiteral("rdx-update-*")}, QDir::Dirs | QDir::Hidden);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    QDir(QDir(server.Root()).filePath(QStringLiteral("update"))).removeRecursively();
    QDir().mkpath(QDir(server.Root()).filePath(QStringLiteral("update")));
    WriteBytes(U("prgversion"), "1.0.122\r\n");
    QByteArray noise(200000, '\0');
    for (char& ch : noise) ch = char(QRandomGenerator::global()->bounded(256));
    MakeZip(U("rdx-full.zip"), {{QStringLiteral("rdx"), c.NewProgram}, {QStringLiteral("full.bin"), noise}}, executable);
    if (c.Patch)
      MakePatch(U("patch_rdx_10120_10122.zip"), {{QStringLiteral("rdx"), c.NewProgram}}, {"rdx;;patch;"}, executable);
    Sign(QStringLiteral("1.0.122"));

    TTempHome home;
    InstallProgram(home);
    const QByteArray oldProgram = ReadBytes(home.File(QStringLiteral("rdx")));
    PrgRestartTarget().Pid = ShortLivedPid();
    TUpdInst upd;
    ASSERT_TRUE(upd.UpdatePrg(false)) << upd.GetLastError().toStdString();
    ASSERT_TRUE(upd.HandedOver());
    const QString version = home.File(QStringLiteral("version.txt"));
    if (c.NewProgram == works) {
      QElapsedTimer t;
      t.start();
      while (!QFileInfo::exists(version) && t.elapsed() < 20000) QThread::msleep(50);
      EXPECT_EQ(ReadBytes(version), QByteArray("1.0.122\n")) << "the new program has not started";
      EXPECT_EQ(ReadBytes(home.File(QStringLiteral("rdx"))), works);
      EXPECT_TRUE(QFileInfo(home.File(QStringLiteral("rdx"))).isExecutable());
      EXPECT_EQ(QFileInfo::exists(home.File(QStringLiteral("full.bin"))), !c.Patch);
    } else {
      EXPECT_EQ(WaitForStandInArgs(home.Path()), programArgs) << "the old program has not started again";
      EXPECT_FALSE(QFileInfo::exists(version));
      EXPECT_EQ(ReadBytes(home.File(QStringLiteral("rdx"))), oldProgram);
      EXPECT_FALSE(QFileInfo::exists(home.File(QStringLiteral("full.bin"))));
      EXPECT_TRUE(QString::fromUtf8(ReadBytes(home.File(QStringLiteral("rdx-restart.log"))))
                      .contains(QStringLiteral("восстановлена прежняя версия")));
    }
    QElapsedTimer t;
    t.start();
    while (!downloads().isEmpty() && t.elapsed() < 10000) QThread::msleep(50);
    EXPECT_EQ(downloads(), QStringList()) << "the download folder is removed once the update is done";
  }
  if (oldTmp.isNull()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", oldTmp);
}

}  // namespace
