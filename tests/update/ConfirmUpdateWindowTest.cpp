// The question window before a program update, used the way a person does:
// the text and the full-archive box, "Что нового", an administrator's tick
// that makes the update take the full archive although a patch chain exists,
// and the second question before a lower version is installed.

#include "PrgUpdateSupport.h"
#include "ServerSupport.h"
#include "TestSupport.h"

#include "core/Session.h"
#include "core/Hooks.h"
#include "update/HTTPManager.h"
#include "update/UpdInst.h"
#include "update/ui/ConfirmUpdate.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <unistd.h>

namespace {

// Runs `act` on the question window once it is shown. The update downloads
// its signed manifest first, and the progress of that download lets timers
// run before the window exists: look again until it is there.
void WhenShown(std::function<void(TfrmConfirmUpdate*)> act, int triesLeft = 200) {
  QTimer::singleShot(50, [act, triesLeft] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TfrmConfirmUpdate*>(w); f && f->isVisible()) return act(f);
    if (triesLeft > 0) return WhenShown(act, triesLeft - 1);
    ADD_FAILURE() << "the question window is not shown";
  });
}

class ConfirmUpdateWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a publisher key is trusted only through root's machine-wide settings";
    ASSERT_TRUE(server.Start()) << server.Error().toStdString();
    THttpSettings s;
    s.ServerHost = server.Url();
    s.CAFile = server.CaFile();
    THTTPManager::Instance().SetSettings(s);
    session = std::make_unique<TSession>();
    Session = session.get();
    Session->ServerHost = server.Url();
    Session->PrgVersion = QStringLiteral("1.0.120");
    Session->Mode = 0;
    InstallConfirmUpdateWindow();
    const QString u = QDir(server.Root()).filePath(QStringLiteral("update/"));
    WriteBytes(u + QStringLiteral("prgversion"), "1.0.121\n");
    MakePatch(u + QStringLiteral("patch_rdx_10120_10121.zip"), {{QStringLiteral("a.txt"), "a 121"}},
              {"a.txt;;file;" + UpperMd5("a 120")});
    // Noise does not deflate: the full archive stays larger than the patch, so
    // only the tick makes the update take it.
    QByteArray noise(100000, '\0');
    for (char& c : noise) c = char(QRandomGenerator::global()->bounded(256));
    MakeZip(u + QStringLiteral("rdx-full.zip"), {{QStringLiteral("a.txt"), "a full"}, {QStringLiteral("full.bin"), noise}});
    SignAndTrust(u, QStringLiteral("1.0.121"), keys.path(), keys.filePath(QStringLiteral("xdg")));
    InstallRestartHelper(home.Path());
    WriteBytes(home.File(QStringLiteral("a.txt")), "a 120");
    TPrgRestartTarget t;
    t.Pid = ShortLivedPid();
    t.ExeName = QStringLiteral("rdx");
    t.UseArguments = true;
    t.Arguments = {QStringLiteral("два слова")};
    PrgRestartTarget() = t;
  }
  void TearDown() override {
    ConfirmUpdateHandler() = nullptr;
    PrgRestartTarget() = TPrgRestartTarget();
    UiHooks().OpenWithShell = previousOpen;
    Session = nullptr;
  }
  QTemporaryDir keys;
  TTempHome home;
  TDialogRecorder dialogs;
  TRdxServerProcess server;
  std::unique_ptr<TSession> session;
  std::function<bool(const QString&)> previousOpen = UiHooks().OpenWithShell;
};

TEST_F(ConfirmUpdateWindow, AdministratorTicksTheFullArchive) {
  bool seen = false;
  WhenShown([&](TfrmConfirmUpdate* f) {
    seen = true;
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Вопрос"));
    EXPECT_EQ(f->lblConfirmUpdate->text(), QStringLiteral("Найдено обновление программы (версия 1.0.121).\n\nВыполнить обновление?"));
    EXPECT_TRUE(f->edFullDistrib->isVisible());
    EXPECT_EQ(f->edFullDistrib->text(), QStringLiteral("Загрузка полного дострибутива"));
    QTest::mouseClick(f->edFullDistrib, Qt::LeftButton);
    QTest::mouseClick(f->btnOK, Qt::LeftButton);
  });
  TUpdInst upd;
  ASSERT_TRUE(upd.UpdatePrg(true)) << upd.GetLastError().toStdString();
  EXPECT_TRUE(seen);
  EXPECT_EQ(WaitForStandInArgs(home.Path()), QStringList{QStringLiteral("два слова")});
  EXPECT_EQ(ReadBytes(home.File(QStringLiteral("a.txt"))), QByteArray("a full"));
  EXPECT_TRUE(QFileInfo::exists(home.File(QStringLiteral("full.bin"))));
}

TEST_F(ConfirmUpdateWindow, OthersGetNoBoxAndCancelLeavesTheProgramAlone) {
  Session->Mode = 1;
  QStringList opened;
  bool openResult = false;
  UiHooks().OpenWithShell = [&](const QString& url) {
    opened << url;
    return openResult;
  };
  WhenShown([&](TfrmConfirmUpdate* f) {
    EXPECT_FALSE(f->edFullDistrib->isVisible());
    QTest::mouseClick(f->btnWhatsnew, Qt::LeftButton);  // cannot open: an error
    openResult = true;
    QTest::mouseClick(f->btnWhatsnew, Qt::LeftButton);
    QTest::keyClick(f, Qt::Key_Escape);
  });
  TUpdInst upd;
  EXPECT_TRUE(upd.UpdatePrg(true));
  EXPECT_EQ(upd.GetLastError(), QString());
  EXPECT_EQ(opened, QStringList(2, server.Url() + QStringLiteral("/update/whatsnew.htm")));
  ASSERT_EQ(dialogs.Texts().size(), 1);
  EXPECT_EQ(dialogs.Texts().first(), QStringLiteral("Ошибка просмотра файла"));
  QTest::qWait(800);
  EXPECT_FALSE(QFileInfo::exists(home.File(QStringLiteral("args.txt"))));
  EXPECT_EQ(ReadBytes(home.File(QStringLiteral("a.txt"))), QByteArray("a 120"));
}

// An administrator with 1.0.122 installed and 1.0.121 on the server: the first
// window offers to repeat the update, the second names both versions; only OK
// in both installs the lower version, Cancel in the second leaves the program.
TEST_F(ConfirmUpdateWindow, GoingBackNeedsASecondOK) {
  Session->PrgVersion = QStringLiteral("1.0.122");
  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree ? "OK twice" : "Cancel in the second window");
    QStringList texts;
    WhenShown([&](TfrmConfirmUpdate* f) {
      texts << f->lblConfirmUpdate->text();
      EXPECT_FALSE(f->edFullDistrib->isVisible());
      QTest::mouseClick(f->btnOK, Qt::LeftButton);
      WhenShown([&](TfrmConfirmUpdate* second) {
        texts << second->lblConfirmUpdate->text();
        EXPECT_FALSE(second->edFullDistrib->isVisible());
        QTest::mouseClick(agree ? second->btnOK : second->btnCancel, Qt::LeftButton);
      });
    });
    TUpdInst upd;
    ASSERT_TRUE(upd.UpdatePrg(true)) << upd.GetLastError().toStdString();
    EXPECT_EQ(upd.GetLastError(), QString());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Найдено обновление программы (версия 1.0.121).\n\nПовторить обновление?"),
                                  QStringLiteral("Версия программы на сервере обновления (1.0.121) ниже установленной "
                                                 "(1.0.122).\n\nУстановить более старую версию 1.0.121 вместо 1.0.122?")}));
    EXPECT_EQ(upd.HandedOver(), agree);
    if (agree) {
      EXPECT_EQ(WaitForStandInArgs(home.Path()), QStringList{QStringLiteral("два слова")});
      EXPECT_EQ(ReadBytes(home.File(QStringLiteral("a.txt"))), QByteArray("a full"));
    } else {
      EXPECT_EQ(ReadBytes(home.File(QStringLiteral("a.txt"))), QByteArray("a 120"));
      EXPECT_FALSE(QFileInfo::exists(home.File(QStringLiteral("args.txt"))));
    }
  }
}

}  // namespace
