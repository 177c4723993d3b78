#include "TestSupport.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "util/Drives.h"
#include "core/ProgramPaths.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>

namespace {

// A fake root with /proc/mounts and the /sys entries of a few disks.
class FakeRoot {
 public:
  FakeRoot() { Write(QStringLiteral("proc/mounts"), QByteArray()); }
  void Write(const QString& rel, const QByteArray& data) {
    const QString p = dir.filePath(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(data);
  }
  // A disk (and optionally one partition) under a device path; class/block links to it.
  void AddDisk(const QString& devicePath, const QString& disk, bool removable, const QString& partition = {}) {
    const QString diskDir = QStringLiteral("sys/devices/") + devicePath + QStringLiteral("/block/") + disk;
    Write(diskDir + QStringLiteral("/removable"), removable ? "1\n" : "0\n");
    Link(disk, diskDir);
    if (!partition.isEmpty()) {
      Write(diskDir + QLatin1Char('/') + partition + QStringLiteral("/partition"), "1\n");
      Link(partition, diskDir + QLatin1Char('/') + partition);
    }
  }
  void Mount(const QByteArray& line) {
    QFile f(dir.filePath(QStringLiteral("proc/mounts")));
    f.open(QIODevice::Append);
    f.write(line + "\n");
  }
  QTemporaryDir dir;

 private:
  void Link(const QString& name, const QString& target) {
    QDir().mkpath(dir.filePath(QStringLiteral("sys/class/block")));
    // Relative, as the kernel makes them, so that the link stays inside the fake root.
    QFile::link(QStringLiteral("../../") + target.mid(4), dir.filePath(QStringLiteral("sys/class/block/") + name));
  }
};

TEST(Drives, RemovableAndExternalBusMountsFromAFakeRoot) {
  FakeRoot root;
  root.AddDisk(QStringLiteral("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0"), QStringLiteral("sda"), false,
               QStringLiteral("sda1"));
  root.AddDisk(QStringLiteral("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0"),
               QStringLiteral("sdb"), false, QStringLiteral("sdb1"));  // USB hard disk, not flagged removable
  root.AddDisk(QStringLiteral("platform/mmc0/mmc0:0001"), QStringLiteral("mmcblk0"), true, QStringLiteral("mmcblk0p1"));
  root.AddDisk(QStringLiteral("pci0000:00/0000:00:1c.0/fw1/fw1.0/host7/target7:0:0/7:0:0:0"), QStringLiteral("sdc"),
               false);
  root.Mount("/dev/sda1 / ext4 rw,relatime 0 0");
  root.Mount("proc /proc proc rw 0 0");
  root.Mount("/dev/sdb1 /media/user/USB\\040DISK vfat rw 0 0");
  root.Mount("/dev/mmcblk0p1 /media/user/card vfat rw 0 0");
  root.Mount("/dev/sdc /mnt/firewire ext4 rw 0 0");
  root.Mount("/dev/sdb1 /media/user/USB\\040DISK vfat rw 0 0");  // mounted twice: listed once
  root.Mount("/dev/unknown1 /mnt/unknown ext4 rw 0 0");

  EXPECT_EQ(RemovableMountPoints(root.dir.path()),
            (QStringList{QStringLiteral("/media/user/USB DISK/"), QStringLiteral("/media/user/card/"),
                         QStringLiteral("/mnt/firewire/")}));
  EXPECT_TRUE(IsExternalBusDrive(QStringLiteral("/media/user/USB DISK"), root.dir.path()));
  EXPECT_TRUE(IsExternalBusDrive(QStringLiteral("/mnt/firewire/"), root.dir.path()));
  EXPECT_FALSE(IsExternalBusDrive(QStringLiteral("/media/user/card"), root.dir.path()));  // removable, but not USB
  EXPECT_FALSE(IsExternalBusDrive(QStringLiteral("/"), root.dir.path()));
  EXPECT_FALSE(IsExternalBusDrive(QStringLiteral("/not/mounted"), root.dir.path()));
  EXPECT_TRUE(RemovableMountPoints(QStringLiteral("/nonexistent-root")).isEmpty());
}

TEST(Drives, GetRemovableDrivesStartsWithServerAndExportFolder) {
  TTempHome home;
  TSession session;
  TSession* saved = Session;
  Session = &session;
  session.NoRemovableDrives = true;
  QStringList drives = TUtils::GetRemovableDrives();
  EXPECT_EQ(drives, (QStringList{QStringLiteral("Сервер обмена"), ProgramDir() + QStringLiteral("Export/")}));
  ASSERT_TRUE(RegWriteCU(kRegKey, QStringLiteral("LastExportFolder"), QStringLiteral("/home/user/exchange/")));
  drives = TUtils::GetRemovableDrives();
  EXPECT_EQ(drives.value(1), QStringLiteral("/home/user/exchange/"));
  EXPECT_EQ(drives.size(), 2);
  Session = saved;
}

TEST(Files, ForceDeleteFile) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("ro.txt"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  f.setPermissions(QFileDevice::ReadOwner);
  EXPECT_TRUE(ForceDeleteFile(file));
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_FALSE(ForceDeleteFile(file));

  // A link to a folder is removed as a link; the folder and its contents stay.
  const QString folder = dir.filePath(QStringLiteral("folder"));
  QDir().mkpath(folder);
  QFile inside(folder + QStringLiteral("/keep.txt"));
  ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
  inside.close();
  const QString link = dir.filePath(QStringLiteral("link"));
  ASSERT_TRUE(QFile::link(folder, link));
  EXPECT_TRUE(ForceDeleteFile(link));
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/keep.txt")));
  EXPECT_FALSE(ForceDeleteFile(folder));  // a real folder is not a file
}

TEST(Files, WalkFilesReportsRelativePathsAndFolders) {
  QTemporaryDir dir;
  for (const char* p : {"a.xml", "b.txt", "sub/c.xml", "sub/deeper/d.xml"}) {
    const QString path = dir.filePath(QString::fromLatin1(p));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
  }
  QStringList seen;
  WalkFiles(dir.path(), QString(), QStringLiteral("*.*"), [&](const QString& p) { seen << p; }, true);
  seen.sort();
  EXPECT_EQ(seen, (QStringList{"a.xml", "b.txt", "sub/", "sub/c.xml", "sub/deeper/", "sub/deeper/d.xml"}));
  seen.clear();
  WalkFiles(dir.path(), QString(), QStringLiteral("*.xml"), [&](const QString& p) { seen << p; }, false);
  EXPECT_EQ(seen, QStringList{"a.xml"});  // a mask that folders do not match keeps the walk at the top
}

TEST(Process, ExecCmdReportsStartFailuresAndWaits) {
  QTemporaryDir dir;
  const QString marker = dir.filePath(QStringLiteral("done"));
  EXPECT_EQ(TUtils::ExecCmd(QStringLiteral("/bin/sh -c \"sleep 0.2; touch '") + marker + QStringLiteral("'\""), true), 0);
  EXPECT_TRUE(QFile::exists(marker));  // waited for the end
  EXPECT_EQ(TUtils::ExecCmd(QStringLiteral("/bin/sh -c \"exit 3\""), true), 0);
  EXPECT_EQ(TUtils::ExecCmd(QStringLiteral("/nonexistent/program arg"), true), ENOENT);
  EXPECT_EQ(TUtils::ExecCmd(QStringLiteral("no-such-program-rdx"), false), ENOENT);
  EXPECT_EQ(TUtils::ExecCmd(dir.path(), false), EACCES);
  EXPECT_EQ(TUtils::ExecCmd(QStringLiteral("true"), false), 0);
}

class RecordingSink : public TProgressSink {
 public:
  struct Call {
    int pos;
    QString text, caption;
    bool canStop, modal;
  };
  void Progress(int pos, const QString& text, const QString& caption, bool canStop, bool modal) override {
    calls.append({pos, text, caption, canStop, modal});
  }
  bool Stopped() override { return stop; }
  QList<Call> calls;
  bool stop = false;
};

TEST(ProgressAndDialogs, GoThroughTheInstalledHooks) {
  RecordingSink sink;
  TProgressSink* saved = UiHooks().ProgressSink;
  UiHooks().ProgressSink = &sink;
  TUtils::Progress(0, QStringLiteral("Импорт"), QStringLiteral("Загрузка"), true, true);
  EXPECT_FALSE(TUtils::ProgressStopped());
  sink.stop = true;
  EXPECT_TRUE(TUtils::ProgressStopped());
  TUtils::Progress(-1, QString(), QString(), false, true);
  ASSERT_EQ(sink.calls.size(), 2);
  EXPECT_EQ(sink.calls[0].caption, QStringLiteral("Загрузка"));
  EXPECT_TRUE(sink.calls[0].canStop);
  EXPECT_EQ(sink.calls[1].pos, -1);
  UiHooks().ProgressSink = saved;

  TDialogRecorder rec;
  rec.Answers = {mrCancel, mrOk, mrNo};
  EXPECT_FALSE(TUtils::ConfirmationDialog(QStringLiteral("Продолжить?"), 2));
  EXPECT_TRUE(TUtils::ConfirmationDialog(QStringLiteral("Еще раз?")));
  EXPECT_EQ(TUtils::YesNoCancelDialog(QStringLiteral("Сохранить?")), int(mrNo));
  TUtils::ErrorDialog(QStringLiteral("Плохо"), QStringLiteral("Ошибка импорта"));
  TUtils::InformationDialog(QStringLiteral("Готово"));
  ASSERT_EQ(rec.Shown.size(), 5);
  EXPECT_EQ(rec.Shown[0].Title, QStringLiteral("Вопрос"));
  EXPECT_EQ(rec.Shown[0].DefButton, 2);
  EXPECT_EQ(rec.Shown[3].Title, QStringLiteral("Ошибка импорта"));
  EXPECT_EQ(rec.Shown[3].Kind, TDialogKind::Error);
  EXPECT_EQ(rec.Shown[4].Title, QStringLiteral("Сообщение"));
}

TEST(ProgressAndDialogs, WithoutHandlersQuestionsAnswerNo) {
  const TDialogHandler saved = UiHooks().Dialog;
  UiHooks().Dialog = nullptr;
  EXPECT_FALSE(TUtils::ConfirmationDialog(QStringLiteral("Удалить все?")));
  EXPECT_EQ(TUtils::YesNoCancelDialog(QStringLiteral("Удалить все?")), int(mrNo));
  UiHooks().Dialog = saved;
}

}  // namespace
