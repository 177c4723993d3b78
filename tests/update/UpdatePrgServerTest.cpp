// The whole program update against rdx-server: version 1.0.120 becomes 1.0.122
// through two patches, or through the full archive when a patch does not fit
// the installed files or is hostile; the hand-over runs the real rdx-restart on
// a temporary program folder with a stand-in program.

#include "PrgUpdateSupport.h"
#include "ServerSupport.h"
#include "TestSupport.h"

#include "core/Session.h"
#include "update/HTTPManager.h"
#include "update/UpdInst.h"

#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kP1 = QStringLiteral("patch_rdx_10120_10121.zip");
const QString kP2 = QStringLiteral("patch_rdx_10121_10122.zip");

class UpdatePrgServer : public ::testing::Test {
 protected:
  void SetUp() override {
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
      return answer;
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
  // The server's update folder: version 1.0.122, two patches and the full archive.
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
  }
  // A program folder at version 1.0.120 with rdx-restart and the stand-in.
  void InstallProgram(const TTempHome& home, const QByteArray& a = "a 120") {
    InstallRestartHelper(home.Path());
    WriteBytes(home.File(QStringLiteral("a.txt")), a);
    WriteBytes(home.File(QStringLiteral("sub/b.txt")), "b 120");
  }

  TRdxServerProcess server;
  std::unique_ptr<TSession> session;
  TPrgRestartTarget target;
  const QStringList programArgs = {QStringLiteral("-disableautoupdate"), QStringLiteral("/папка с пробелом/база 1.fdb")};
  QStringList asked;
  bool offered = true, tickFull = false, answer = true;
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

TEST_F(UpdatePrgServer, ProgramFolderThatCannotBeWrittenIsNotUpdated) {
  ServeRelease();
  TTempHome home;
  qputenv("RDX_HOME", QFile::encodeName(home.File(QStringLiteral("missing"))));
  TUpdInst upd;
  EXPECT_FALSE(upd.UpdatePrg(false));
  EXPECT_TRUE(upd.GetLastError().startsWith(QStringLiteral("Нет права записи в папку программы"))) << upd.GetLastError().toStdString();
}

}  // namespace
