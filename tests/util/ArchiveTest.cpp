#include "TestSupport.h"
#include "util/Archive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <zip.h>

namespace {

// Builds an archive with exactly the given entries (name -> content), optionally
// marking one entry as a symbolic link. Written with libzip directly so that the
// names are whatever a hostile sender would put there.
QString MakeZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries,
                const QByteArray& linkEntry = {}) {
  int err = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const auto& e : entries) {
    void* copy = malloc(size_t(e.second.size()) + 1);
    memcpy(copy, e.second.constData(), size_t(e.second.size()));
    zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(e.second.size()), 1);
    const zip_int64_t idx = zip_file_add(z, e.first.constData(), src, ZIP_FL_ENC_RAW);
    EXPECT_GE(idx, 0) << e.first.constData();
    if (e.first == linkEntry)
      zip_file_set_external_attributes(z, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
  }
  EXPECT_EQ(zip_close(z), 0);
  return path;
}

// Every file below `root`, relative, sorted.
QStringList FilesBelow(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
  out.sort();
  return out;
}

TEST(Archive, ZipAndUnzipRoundTripDeletesSourcesOnlyOnSuccess) {
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("src/a.xml"));
  const QString b = dir.filePath(QStringLiteral("src/Отчет.txt"));
  QDir().mkpath(dir.filePath(QStringLiteral("src")));
  QFile fa(a), fb(b);
  ASSERT_TRUE(fa.open(QIODevice::WriteOnly));
  fa.write(QByteArray(100000, 'a'));
  fa.close();
  ASSERT_TRUE(fb.open(QIODevice::WriteOnly));
  fb.write("содержимое");
  fb.close();

  const QString zip = dir.filePath(QStringLiteral("out.zip"));
  const TResult zipped = ZipFiles(zip, {a, b}, true);
  ASSERT_TRUE(zipped) << zipped.Error.toStdString();
  EXPECT_TRUE(zipped.Error.isEmpty());
  EXPECT_FALSE(QFile::exists(a));
  EXPECT_FALSE(QFile::exists(b));

  const QString target = dir.filePath(QStringLiteral("dst"));
  const TResult unzipped = UnzipAll(zip, target);
  ASSERT_TRUE(unzipped) << unzipped.Error.toStdString();
  EXPECT_EQ(FilesBelow(target), (QStringList{QStringLiteral("a.xml"), QStringLiteral("Отчет.txt")}));
  QFile back(target + QStringLiteral("/a.xml"));
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(back.readAll(), QByteArray(100000, 'a'));

  // A missing source: no archive, and the existing source stays.
  const QString c = dir.filePath(QStringLiteral("c.txt"));
  QFile fc(c);
  ASSERT_TRUE(fc.open(QIODevice::WriteOnly));
  fc.close();
  const TResult missing = ZipFiles(dir.filePath(QStringLiteral("bad.zip")), {c, dir.filePath(QStringLiteral("missing"))}, true);
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.Error, QStringLiteral("Файл не найден: ") + dir.filePath(QStringLiteral("missing")));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("bad.zip"))));
  EXPECT_TRUE(QFile::exists(c));
}

TEST(Archive, HostileArchivesAreRefusedAndWriteNothing) {
  const struct {
    const char* what;
    QList<QPair<QByteArray, QByteArray>> entries;
    QByteArray link;
  } cases[] = {
      {"parent", {{"ok.txt", "x"}, {"../escape.txt", "evil"}}, {}},
      {"nested parent", {{"ok.txt", "x"}, {"sub/../../escape.txt", "evil"}}, {}},
      {"absolute", {{"ok.txt", "x"}, {"/tmp/rdx-absolute-escape.txt", "evil"}}, {}},
      {"backslash", {{"ok.txt", "x"}, {"..\\escape.txt", "evil"}}, {}},
      {"drive letter", {{"ok.txt", "x"}, {"C:escape.txt", "evil"}}, {}},
      {"link", {{"ok.txt", "x"}, {"link", "/etc/passwd"}}, "link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString zip = MakeZip(dir.filePath(QStringLiteral("h.zip")), c.entries, c.link);
    const QString target = dir.filePath(QStringLiteral("a/b/target"));
    const TResult unzipped = UnzipAll(zip, target);
    EXPECT_FALSE(unzipped);
    EXPECT_FALSE(unzipped.Error.isEmpty());
    EXPECT_EQ(FilesBelow(dir.path()), QStringList{QStringLiteral("h.zip")});
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/rdx-absolute-escape.txt")));
  }
}

TEST(Archive, DamagedTruncatedAndOversizedArchivesFail) {
  QTemporaryDir dir;
  const QByteArray payload = QByteArray("0123456789abcdef").repeated(4096);
  const QString zip = MakeZip(dir.filePath(QStringLiteral("good.zip")), {{"first.txt", "small"}, {"data.bin", payload}});
  QFile f(zip);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray good = f.readAll();
  f.close();

  // Flip a byte inside the compressed data of the second entry: its CRC no longer matches.
  QByteArray damaged = good;
  const qsizetype at = damaged.indexOf("data.bin") + 40;
  damaged[at] = char(damaged[at] ^ 0x55);
  const QString damagedPath = dir.filePath(QStringLiteral("damaged.zip"));
  QFile d(damagedPath);
  ASSERT_TRUE(d.open(QIODevice::WriteOnly));
  d.write(damaged);
  d.close();
  const QString t1 = dir.filePath(QStringLiteral("t1"));
  EXPECT_FALSE(UnzipAll(damagedPath, t1));
  EXPECT_TRUE(FilesBelow(t1).isEmpty()) << "the good first entry must not be left behind";

  const QString truncatedPath = dir.filePath(QStringLiteral("truncated.zip"));
  QFile t(truncatedPath);
  ASSERT_TRUE(t.open(QIODevice::WriteOnly));
  t.write(good.left(good.size() / 2));
  t.close();
  EXPECT_FALSE(UnzipAll(truncatedPath, dir.filePath(QStringLiteral("t2"))));
  EXPECT_TRUE(FilesBelow(dir.filePath(QStringLiteral("t2"))).isEmpty());

  EXPECT_FALSE(UnzipAll(zip, dir.filePath(QStringLiteral("t3")), 1000));
  EXPECT_TRUE(FilesBelow(dir.filePath(QStringLiteral("t3"))).isEmpty());
  EXPECT_TRUE(UnzipAll(zip, dir.filePath(QStringLiteral("t4")), payload.size() + 5));
}

TEST(Archive, ExistingLinkInsideTargetIsNotFollowed) {
  QTemporaryDir dir;
  QTemporaryDir outside;
  const QString target = dir.filePath(QStringLiteral("target"));
  QDir().mkpath(target);
  ASSERT_TRUE(QFile::link(outside.path(), target + QStringLiteral("/sub")));
  const QString zip = MakeZip(dir.filePath(QStringLiteral("l.zip")), {{"sub/file.txt", "evil"}});
  EXPECT_FALSE(UnzipAll(zip, target));
  EXPECT_TRUE(FilesBelow(outside.path()).isEmpty());
}

}  // namespace
