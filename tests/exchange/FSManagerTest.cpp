// File operations of exchange: complete copies that keep their time, moves
// that keep the source until the copy is whole, listings of exchange files.

#include "TestSupport.h"
#include "TimeZoneGuard.h"
#include "update/FSManager.h"
#include "util/CodePage.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <csignal>
#include <sys/resource.h>

namespace {

// Gives the marker "<missing>" when the file cannot be opened, so a comparison against expected
// bytes fails visibly instead of matching an empty array.
QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hidden files are listed too, so a hidden partial or temporary file left behind by a copy shows
// up in the leftover checks.
QStringList Names(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

TEST(FSManager, CopyIsCompleteAndKeepsTheModificationTime) {
  QTemporaryDir dir;
  // The time carries 345 milliseconds, so the lastModified comparison checks that the time is kept
  // to the millisecond, not just to the second.
  const QDateTime time(QDate(2024, 12, 20), QTime(10, 11, 12, 345));
  const QByteArray data(3 * 1024 * 1024 + 17, 'x');
  const QString src = WriteBytes(dir.filePath(QStringLiteral("src/a.xml")), data, time);
  const QString dst = WriteBytes(dir.filePath(QStringLiteral("dst/a.xml")), "old content");
  TFSManager fs;
  ASSERT_TRUE(fs.CopyFile(src, dst)) << fs.GetLastErrorDetail().toStdString();
  EXPECT_EQ(Read(dst), data);
  EXPECT_EQ(QFileInfo(dst).lastModified(), time);
  EXPECT_EQ(Names(dir.filePath(QStringLiteral("dst"))), QStringList{QStringLiteral("a.xml")});  // no leftovers

  // The move reuses the same manager after a successful copy; the source must disappear, and the
  // time must survive the move as well.
  ASSERT_TRUE(fs.MoveFile(src, dir.filePath(QStringLiteral("dst/b.xml"))));
  EXPECT_FALSE(QFile::exists(src));
  EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("dst/b.xml"))).lastModified(), time);
}

// A copy that breaks off half-way (here: the process may not write files
// larger than 1 MB) is no copy: the partial file goes, an existing
// destination stays as it was, and a move keeps its source.
TEST(FSManager, AnIncompleteCopyLeavesNothingAndAMoveKeepsItsSource) {
  QTemporaryDir dir;
  const QByteArray data(3 * 1024 * 1024, 'y');
  const QString src = WriteBytes(dir.filePath(QStringLiteral("src/a.xml")), data);
  const QString dst = WriteBytes(dir.filePath(QStringLiteral("dst/a.xml")), "old content");
  // The limit is saved so it can be restored. SIGXFSZ is ignored because a write past RLIMIT_FSIZE
  // would otherwise kill the test process; with the signal ignored, the write fails with an error
  // that CopyFile has to handle.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // A 1 MB cap against the 3 MB source makes both the copy and the move's copy step break off
  // part-way.
  small.rlim_cur = 1024 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  TFSManager fs;
  const bool copied = fs.CopyFile(src, dst);
  const bool moved = fs.MoveFile(src, dir.filePath(QStringLiteral("dst/new.xml")));
  // The limit and the handler are restored before any expectation runs, so failure output and
  // later tests are not cut off at 1 MB.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(copied);
  EXPECT_FALSE(moved);
  // After the failed move, the last error is still the copy error: the move stopped at its copy
  // step and never reached deleting the source.
  EXPECT_EQ(fs.GetLastError(), QStringLiteral("Ошибка копирования файла"));
  EXPECT_EQ(Read(dst), QByteArray("old content"));
  // Only the untouched a.xml remains: there is no new.xml and no partial or temporary file.
  EXPECT_EQ(Names(dir.filePath(QStringLiteral("dst"))), QStringList{QStringLiteral("a.xml")});
  EXPECT_EQ(Read(src), data);
}

TEST(FSManager, FailuresSayWhatFailed) {
  QTemporaryDir dir;
  const QString src = WriteBytes(dir.filePath(QStringLiteral("a.xml")), "data");
  TFSManager fs;
  // The cases are a missing source and a destination folder that does not exist, which CopyFile
  // does not create. A destination that is itself a directory reports a different text, the
  // temporary-catalog deletion error, so the message names the step that failed.
  EXPECT_FALSE(fs.CopyFile(dir.filePath(QStringLiteral("missing.xml")), dir.filePath(QStringLiteral("b.xml"))));
  EXPECT_EQ(fs.GetLastError(), QStringLiteral("Ошибка копирования файла"));
  EXPECT_FALSE(fs.CopyFile(src, dir.filePath(QStringLiteral("no/such/folder/b.xml"))));
  EXPECT_EQ(fs.GetLastError(), QStringLiteral("Ошибка копирования файла"));
  QDir().mkpath(dir.filePath(QStringLiteral("adir")));
  EXPECT_FALSE(fs.CopyFile(src, dir.filePath(QStringLiteral("adir"))));
  EXPECT_EQ(fs.GetLastError(), QStringLiteral("Ошибка удаления файла во временном каталоге"));
  EXPECT_TRUE(QFile::exists(src));

  // The copy arrived but the source cannot be deleted: the copy stays, the move says so.
  QDir().mkpath(dir.filePath(QStringLiteral("ro")));
  const QString locked = WriteBytes(dir.filePath(QStringLiteral("ro/c.xml")), "locked");
  // Taking away write permission on the folder blocks deleting its files. The plain remove probes
  // this, and the move is checked only if that remove really failed.
  QFile::setPermissions(dir.filePath(QStringLiteral("ro")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  if (!QFile(locked).remove()) {  // (a root run may delete anyway)
    EXPECT_FALSE(fs.MoveFile(locked, dir.filePath(QStringLiteral("c.xml"))));
    EXPECT_EQ(fs.GetLastError(), QStringLiteral("Ошибка удаления исходного файла"));
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("c.xml"))), QByteArray("locked"));
  }
  // Write permission is given back so that QTemporaryDir can delete the tree when it is destroyed.
  QFile::setPermissions(dir.filePath(QStringLiteral("ro")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Only the part up to the last separator is created. "X/Y/" makes Y, while "P/Q" makes P and
// treats Q as a file name. A chain that passes through the existing file F fails.
TEST(FSManager, FolderChainsAreCreatedUpToTheLastSeparator) {
  QTemporaryDir dir;
  TFSManager fs;
  ASSERT_TRUE(fs.CreateCatalogHierarchy(dir.filePath(QStringLiteral("X/Y/"))));
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("X/Y"))).isDir());
  ASSERT_TRUE(fs.CreateCatalogHierarchy(dir.filePath(QStringLiteral("P/Q"))));
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("P"))).isDir());
  EXPECT_FALSE(QFileInfo(dir.filePath(QStringLiteral("P/Q"))).exists());
  WriteBytes(dir.filePath(QStringLiteral("F")), "a file");
  EXPECT_FALSE(fs.CreateCatalogHierarchy(dir.filePath(QStringLiteral("F/G/h.xml"))));
}

// Exchange files are listed with their time on the UTC clock, as the exchange
// server lists its files, on a computer of any time zone.
TEST(FSManager, ListingsGiveMatchingFilesWithTheirTimes) {
  // Moscow is three hours ahead of UTC, so a listing in local time would show 06:04:05 instead of
  // the expected 03:04:05.
  TTimeZoneGuard moscow("Europe/Moscow");
  QTemporaryDir dir;
  const QDateTime t(QDate(2025, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
  const QString f = dir.path() + QLatin1Char('/');
  WriteBytes(f + QStringLiteral("0100010001000000_202412.xml"), "a", t);
  WriteBytes(f + QStringLiteral("0100010002000000_202412.XML.ZIP"), "b", t);
  WriteBytes(f + QStringLiteral("0100010003000000_202411.xml"), "c", t);
  WriteBytes(f + QStringLiteral("notes.txt"), "d", t);
  WriteBytes(f + QStringLiteral("base.FDK"), "e", t);
  TFSManager fs;
  // In mode 0 the ? pattern matches the stem, and both .xml and .XML.ZIP are accepted. Each entry
  // has the form "path=dd.MM.yyyy hh:mm:ss". The 202411 file and notes.txt are left out.
  EXPECT_EQ(fs.GetFilesLike(f + QStringLiteral("????????????????_202412"), 0),
            (QStringList{f + QStringLiteral("0100010001000000_202412.xml=02.01.2025 03:04:05"),
                         f + QStringLiteral("0100010002000000_202412.XML.ZIP=02.01.2025 03:04:05")}));
  EXPECT_EQ(fs.GetFilesLike(f + QStringLiteral("0100010003000000_??????"), 0),
            QStringList{f + QStringLiteral("0100010003000000_202411.xml=02.01.2025 03:04:05")});
  // A folder that does not exist gives an empty list, not a failure.
  EXPECT_TRUE(fs.GetFilesLike(f + QStringLiteral("missing/????????????????_202412"), 0).isEmpty());
  // The backup listing gives only the .FDK file, with its date alone. GetAllFiles gives only the
  // .xml files and skips the .XML.ZIP.
  EXPECT_EQ(fs.GetAllFilesBackUpDB(dir.path()), QStringList{f + QStringLiteral("base.FDK=02.01.2025")});
  EXPECT_EQ(fs.GetAllFiles(dir.path()), (QStringList{f + QStringLiteral("0100010001000000_202412.xml=02.01.2025 03:04:05"),
                                                     f + QStringLiteral("0100010003000000_202411.xml=02.01.2025 03:04:05")}));

  // Treasury files: the month after the period, and never before 2015.
  WriteBytes(f + QStringLiteral("t1.txt"), ToCp1251(QStringLiteral("ФК\r\nРДТ=01.01.2025\r\n")));
  WriteBytes(f + QStringLiteral("t2.txt"), ToCp1251(QStringLiteral("РДТ=01.12.2014\r\n")));
  WriteBytes(f + QStringLiteral("t3.txt"), ToCp1251(QStringLiteral("РДТ=01.12.2024\r\nРДТ=01.01.2025\r\n")));
  // Each file's РДТ= lines are read from cp1251 text. For period 2024-12, the date 01.01.2025
  // qualifies t1, and t3 through its second line; each is listed with a "_01.01.2025" suffix.
  EXPECT_EQ(fs.GetFilesLike(f + QStringLiteral("*"), 1, QDate(2024, 12, 1)),
            (QStringList{f + QStringLiteral("t1.txt_01.01.2025"), f + QStringLiteral("t3.txt_01.01.2025")}));
  // For period 2014-11, t2's 01.12.2014 is the month after, yet the list is empty because dates
  // before 2015 are refused.
  EXPECT_TRUE(fs.GetFilesLike(f + QStringLiteral("*"), 1, QDate(2014, 11, 1)).isEmpty());
}

}  // namespace
