// The importer and the exchange server judge an entry of an exchange archive by
// one rule: an entry without file-type bits is a plain file; folders, links,
// devices and pipes are refused with their true reason, and a damaged entry is
// reported as damaged. The execute bit of program files survives unpacking.

#include "TestSupport.h"

#include "server/ArchiveCheck.h"
#include "util/Archive.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

struct TEntry {
  QByteArray Name, Content;
  zip_uint8_t Opsys;
  zip_uint32_t Mode;  // the upper 16 bits of the external attributes
};

QString MakeZipWithModes(const QString& path, const QList<TEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const TEntry& e : entries) {
    void* copy = malloc(size_t(e.Content.size()) + 1);
    memcpy(copy, e.Content.constData(), size_t(e.Content.size()));
    zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(e.Content.size()), 1);
    const zip_int64_t idx = zip_file_add(z, e.Name.constData(), src, ZIP_FL_ENC_RAW);
    EXPECT_GE(idx, 0);
    zip_file_set_external_attributes(z, zip_uint64_t(idx), 0, e.Opsys, e.Mode << 16);
  }
  EXPECT_EQ(zip_close(z), 0);
  return path;
}

bool ServerAccepts(const QString& zip, const std::string& entry, std::string* why) {
  const int fd = ::open(QFile::encodeName(zip).constData(), O_RDONLY);
  const bool ok = CheckExchangeArchive(fd, entry, 1 << 20, why);
  ::close(fd);
  return ok;
}

TEST(ZipEntryRule, ImporterAndServerAgree) {
  struct TCase {
    const char* Title;
    zip_uint8_t Opsys;
    zip_uint32_t Mode;
    bool Damage;
    const char* ImporterSays;  // nullptr: accepted
  };
  const std::vector<TCase> cases = {
      {"no file-type bits (zipfile.writestr)", ZIP_OPSYS_UNIX, 0600, false, nullptr},
      {"plain file", ZIP_OPSYS_UNIX, S_IFREG | 0644, false, nullptr},
      {"DOS attributes", ZIP_OPSYS_DOS, 0, false, nullptr},
      {"symbolic link", ZIP_OPSYS_UNIX, S_IFLNK | 0777, false, "ссылка"},
      {"directory type", ZIP_OPSYS_UNIX, S_IFDIR | 0755, false, "папка"},
      {"character device", ZIP_OPSYS_UNIX, S_IFCHR | 0644, false, "специальный"},
      {"named pipe", ZIP_OPSYS_UNIX, S_IFIFO | 0644, false, "специальный"},
      {"no type bits and a CRC error", ZIP_OPSYS_UNIX, 0600, true, "контрольная сумма"},
  };
  QTemporaryDir dir;
  const QByteArray content = QByteArray("0123456789abcdef").repeated(512);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    const QString zip = MakeZipWithModes(dir.filePath(QStringLiteral("r.zip")), {{"R.TXT", content, c.Opsys, c.Mode}});
    if (c.Damage) {
      QByteArray bytes = ReadBytes(zip);
      const qsizetype at = bytes.indexOf("R.TXT") + 30;
      bytes[at] = char(bytes[at] ^ 0x55);
      WriteBytes(zip, bytes);
    }
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    QFile::remove(out);
    const TResult unzipped = UnzipEntry(zip, QStringLiteral("r.txt"), out, 1 << 20);
    const bool imported = unzipped.Ok;
    std::string why;
    const bool served = ServerAccepts(zip, "r.txt", &why);
    EXPECT_EQ(imported, served) << "server: " << why << "; importer: " << unzipped.Error.toStdString();
    if (!c.ImporterSays) {
      EXPECT_TRUE(imported) << unzipped.Error.toStdString();
      EXPECT_EQ(ReadBytes(out), content);
    } else {
      EXPECT_FALSE(imported);
      EXPECT_TRUE(unzipped.Error.contains(QString::fromUtf8(c.ImporterSays))) << unzipped.Error.toStdString();
      EXPECT_FALSE(QFileInfo::exists(out));
    }
  }
}

TEST(ZipEntryRule, UnpackedProgramFilesKeepTheirExecuteBitAndNoMore) {
  QTemporaryDir dir;
  const QString zip = MakeZipWithModes(dir.filePath(QStringLiteral("p.zip")),
                                       {{"rdx", "#!/bin/sh\n", ZIP_OPSYS_UNIX, S_IFREG | 0755},
                                        {"bin/tool", "x", ZIP_OPSYS_UNIX, S_IFREG | 04777},  // set-uid, writable by all
                                        {"a.txt", "a", ZIP_OPSYS_UNIX, S_IFREG | 0666},
                                        {"b.txt", "b", ZIP_OPSYS_UNIX, 0600},
                                        {"c.txt", "c", ZIP_OPSYS_DOS, 0}});
  const QString out = dir.filePath(QStringLiteral("out"));
  const TResult unzipped = UnzipAll(zip, out);
  ASSERT_TRUE(unzipped) << unzipped.Error.toStdString();
  const std::vector<std::pair<const char*, mode_t>> expected = {
      {"rdx", 0755}, {"bin/tool", 0755}, {"a.txt", 0644}, {"b.txt", 0644}, {"c.txt", 0644}};
  for (const auto& [name, mode] : expected) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(out + QLatin1Char('/') + QLatin1String(name)).constData(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  }
}

}  // namespace
