#include "DbUpdateFixture.h"
#include "update/ui/DBUpdate.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `act` on the modal window that the next call opens.
void OnModal(std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [act] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    act(w);
  });
}

class DbUpdateWindow : public DbUpdate {
 protected:
  QString Version() { return Scalar(QStringLiteral("SELECT PARAMVALUE FROM SYSPARAMS WHERE PARAMNAME = 'DBVERSION'")); }
};

TEST_F(DbUpdateWindow, ShowsTheVersionsAndRunsTheUpdateWithTheCheckedOptions) {
  WriteVersion3();
  const struct {
    const char* name;
    bool backup;   // cbDoBackup clicked
    bool ok;       // OK rather than Cancel
    const char* version;
    int backups;
  } cases[] = {{"cancel", true, false, "1", 0}, {"backup", true, true, "3", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString current, distrib;
    bool uncheckedAtStart = false;
    OnModal([&](QWidget* w) {
      auto* form = qobject_cast<TfrmDBUpdate*>(w);
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->windowTitle(), QStringLiteral("Обновление базы данных"));
      current = form->findChild<QLineEdit*>(QStringLiteral("edtCurrent"))->text();
      distrib = form->findChild<QLineEdit*>(QStringLiteral("edtDistrib"))->text();
      uncheckedAtStart = true;
      for (const char* name : {"cbFullUpd", "cbDoBackup", "cbDoSweep"})
        uncheckedAtStart = uncheckedAtStart && !form->findChild<QCheckBox*>(QLatin1String(name))->isChecked();
      if (c.backup) QTest::mouseClick(form->findChild<QCheckBox*>(QStringLiteral("cbDoBackup")), Qt::LeftButton);
      QTest::mouseClick(form->findChild<QPushButton*>(c.ok ? QStringLiteral("btnOK") : QStringLiteral("btnCancel")),
                        Qt::LeftButton);
    });
    dialogs.Shown.clear();
    DBUpdateCommand(nullptr);
    EXPECT_EQ(current, QStringLiteral("1"));
    EXPECT_EQ(distrib, QStringLiteral("3"));
    EXPECT_TRUE(uncheckedAtStart);
    EXPECT_EQ(Version(), QLatin1String(c.version));
    EXPECT_EQ(Backups().size(), c.backups);
    if (c.ok) {
      ASSERT_EQ(dialogs.Shown.size(), 1);
      EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Обновление базы данных успешно выполнено!"));
    } else {
      EXPECT_TRUE(dialogs.Shown.isEmpty());
    }
  }
}

TEST_F(DbUpdateWindow, RestoreFromTheArchivePicksAFileRestoresAndUpdates) {
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.BackupDB(QStringLiteral("arch"), 0)) << inst.GetLastError().toStdString();
  WriteBytes(BackupDirPath() + QStringLiteral("broken.FDK"), QByteArray(3000, 'b'));
  Run(QStringLiteral("DELETE FROM DATA"));
  WriteVersion3();
  const auto pick = [&](const QString& name) {
    OnModal([name](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      // Typed into the file name box, as a person would.
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(edit, nullptr);
      edit->clear();
      QTest::keyClicks(edit, name);
      QTest::keyClick(edit, Qt::Key_Return);
    });
  };

  QFile::copy(ForeignArchive(), BackupDirPath() + QStringLiteral("foreign.FDK"));

  // A broken archive and another program's: an error, and the database as it was.
  const struct {
    const char* file;
    const char* message;
  } refused[] = {{"broken.FDK", "broken.FDK"}, {"foreign.FDK", "не является архивом базы данных RDX"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file);
    dialogs.Shown.clear();
    pick(QLatin1String(c.file));
    DBRestoreCommand(nullptr);
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка восстановления БД"));
    EXPECT_TRUE(dialogs.Shown[0].Text.contains(QString::fromUtf8(c.message))) << dialogs.Shown[0].Text.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DATA")), QStringLiteral("0"));
    EXPECT_EQ(Version(), QStringLiteral("1"));
  }

  dialogs.Shown.clear();
  pick(QStringLiteral("arch.FDK"));
  DBRestoreCommand(nullptr);
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_TRUE(QFileInfo::exists(BackupDirPath() + QStringLiteral("arch.FDK")));
  if (!TestDbServerMode()) {
    EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Восстановление из архива успешно выполнено!"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DATA")), QStringLiteral("2"));
    EXPECT_EQ(Version(), QStringLiteral("3"));  // updated after the restore
    // The emptied database was kept before the restore replaced it.
    EXPECT_EQ(Backups().filter(QFileInfo(file).completeBaseName() + QStringLiteral("_before_restore_")).size(), 1)
        << Backups().join(QLatin1Char(' ')).toStdString();
  } else {
    // The working server database is not replaced; the message names the copy.
    EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("_restore_"))) << dialogs.Shown[0].Text.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DATA")), QStringLiteral("0"));
  }
}

// A restore whose update fails says that the archive was restored, and where the
// database as it was before lies. A server database is not replaced, so not updated.
TEST_F(DbUpdateWindow, ARestoreWhoseUpdateFailsSaysSoAndNamesTheCopyTakenBefore) {
  if (TestDbServerMode()) GTEST_SKIP() << "a server database is restored beside the working one and not updated";
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.BackupDB(QStringLiteral("arch"), 0)) << inst.GetLastError().toStdString();
  WriteVersion3();
  Write("UPD_00003.SQL", "THIS IS NOT SQL;\n");
  OnModal([](QWidget* w) {
    auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("arch.FDK"));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  DBRestoreCommand(nullptr);
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка обновления БД"));
  const QString text = dialogs.Shown[0].Text;
  EXPECT_TRUE(text.contains(QStringLiteral("восстановлена из архива"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("UPD_00003.SQL"))) << text.toStdString();
  const QStringList before = Backups().filter(QFileInfo(file).completeBaseName() + QStringLiteral("_before_restore_"));
  ASSERT_EQ(before.size(), 1);
  EXPECT_TRUE(text.contains(before[0])) << text.toStdString();
}

TEST_F(DbUpdateWindow, StartupUpdateReportsFailuresUnderItsTitle) {
  WriteVersion3();
  Write("UPD_00003.SQL", "THIS IS NOT SQL;\n");
  EXPECT_FALSE(StartupDBUpdate());
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка обновления БД"));
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("UPD_00003.SQL")));
  EXPECT_EQ(Backups().size(), 1);  // the backup taken first is the way back
}

TEST_F(DbUpdateWindow, StartupUpdateBringsTheDatabaseToTheDistribution) {
  WriteVersion3();
  EXPECT_TRUE(StartupDBUpdate());
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_EQ(Version(), QStringLiteral("3"));
  EXPECT_EQ(Backups().size(), 1);
  EXPECT_FALSE(StartupDBUpdate());  // nothing more to do: no new update
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

}  // namespace
