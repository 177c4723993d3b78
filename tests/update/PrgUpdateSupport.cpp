/*
 * Helpers for the program update tests. They build zip archives with libzip, optionally with Unix
 * modes, and patch archives that carry a CRLF-separated patch.lst. They install the built restart
 * helper next to an "rdx" shell script that writes its arguments to args.txt, and give the id of a
 * process that exits soon. They also sign an update folder and register the publisher key in a
 * system-scope INI that Qt and XDG lookups are pointed at.
 */
#include "PrgUpdateSupport.h"

#include "TestSupport.h"

#include "update/UpdManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>
#include <zip.h>

#include <csignal>
#include <memory>
#include <sys/wait.h>

void MakeZip(const QString& path, const TZipEntries& entries, const QMap<QString, int>& unixModes) {
  // ZIP_TRUNCATE starts an empty archive. ASSERT failures below return early and leave the archive
  // unwritten.
  QFile::remove(path);
  int err = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    // libzip keeps the buffer until zip_close: give it its own copy.
    void* copy = malloc(size_t(e.second.size()) + 1);
    memcpy(copy, e.second.constData(), size_t(e.second.size()));
    zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(e.second.size()), 1);
    ASSERT_NE(src, nullptr);
    // ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry.
    const zip_int64_t index = zip_file_add(z, e.first.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    if (unixModes.contains(e.first)) {
      // Unix mode bits go in the upper 16 bits. For 0755: (0100000 | 0755) << 16 = 0x81ED0000.
      const zip_uint32_t attributes = zip_uint32_t(0100000 | unixModes.value(e.first)) << 16;  // S_IFREG | mode
      ASSERT_EQ(zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, attributes), 0);
    }
  }
  ASSERT_EQ(zip_close(z), 0);
}

QString UpperMd5(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

void MakePatch(const QString& path, const TZipEntries& files, const QStringList& listLines,
               const QMap<QString, int>& unixModes) {
  TZipEntries all = files;
  // {"a", "b"} becomes "a\r\nb\r\n". The list is added last, so a "patch.lst" among `files` is
  // replaced by it.
  all.append({QStringLiteral("patch.lst"), listLines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n"});
  MakeZip(path, all, unixModes);
}

void InstallRestartHelper(const QString& dir) {
  const QString built = QDir(qEnvironmentVariable("RDX_PROGRAM_DIR")).filePath(QStringLiteral("rdx-restart"));
  ASSERT_TRUE(QFileInfo(built).isExecutable()) << built.toStdString();
  const QString helper = QDir(dir).filePath(QStringLiteral("rdx-restart"));
  // QFile::copy does not overwrite, so any old helper is removed first.
  QFile::remove(helper);
  ASSERT_TRUE(QFile::copy(built, helper));
  const QString standIn = QDir(dir).filePath(QStringLiteral("rdx"));
  // The script writes args.txt.part and then renames it, so WaitForStandInArgs never reads a
  // half-written file.
  WriteBytes(standIn,
             "#!/bin/sh\n"
             "out=\"$(dirname \"$0\")/args.txt\"\n"
             ": > \"$out.part\"\n"
             "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
             "mv \"$out.part\" \"$out\"\n");
  QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList WaitForStandInArgs(const QString& dir, int ms) {
  const QString path = QDir(dir).filePath(QStringLiteral("args.txt"));
  QElapsedTimer t;
  t.start();
  while (!QFileInfo::exists(path) && t.elapsed() < ms) QThread::msleep(50);
  if (!QFileInfo::exists(path)) return {};
  return QString::fromUtf8(ReadBytes(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

qint64 ShortLivedPid() {
  // Double fork: the grandchild is not ours, so it does not linger as a zombie
  // that still answers to its id.
  int fds[2];
  // Returns 0 if the pipe cannot be made. Otherwise the grandchild's id travels through the pipe,
  // and the grandchild exits after 300 ms.
  if (pipe(fds) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      close(fds[0]);
      close(fds[1]);
      usleep(300000);
      _exit(0);
    }
    (void)!write(fds[1], &grandchild, sizeof grandchild);
    _exit(0);
  }
  pid_t grandchild = 0;
  (void)!read(fds[0], &grandchild, sizeof grandchild);
  close(fds[0]);
  close(fds[1]);
  // Reaps the intermediate child. The grandchild is then no longer ours, so it is reaped by
  // someone else once it exits.
  waitpid(child, nullptr, 0);
  return grandchild;
}

QString SignAndTrust(const QString& updateDir, const QString& version, const QString& keyDir,
                     const QString& configDir) {
  QString error, publicKey;
  const QString keyFile = QDir(keyDir).filePath(QStringLiteral("publisher.pem"));
  // Reuses publisher.pem if it exists, so several calls with one keyDir share a key; otherwise it
  // makes the folder and a new pair.
  const bool keyOk = QFileInfo::exists(keyFile) ? UpdPublicKeyOf(keyFile, &publicKey, &error)
                                                : (QDir().mkpath(keyDir) && GenerateUpdKeyPair(keyFile, &publicKey, &error));
  EXPECT_TRUE(keyOk) << error.toStdString();
  EXPECT_TRUE(SignUpdateFolder(updateDir, version, keyFile, nullptr, &error)) << error.toStdString();
  // The file and its folder must be writable by root only, as on a real machine.
  const QString folder = QDir(configDir).filePath(QStringLiteral("RDX"));
  EXPECT_TRUE(QDir().mkpath(folder));
  const QFileDevice::Permissions rootOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther;
  // Mode 0755 on both folders: only the owner can write.
  QFile::setPermissions(configDir, rootOnly);
  QFile::setPermissions(folder, rootOnly);
  const QString file = QDir(folder).filePath(QStringLiteral("RDX.ini"));
  {
    QSettings ini(file, QSettings::IniFormat);
    ini.setValue(QStringLiteral("UpdateKeys"), publicKey);
    ini.sync();
    EXPECT_EQ(ini.status(), QSettings::NoError);
  }
  // Mode 0644 on the INI, set after the key has been written and synced.
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                  QFileDevice::ReadOther);
  // Points Qt's system-scope INI path and the XDG config folders at configDir, so the key file
  // above is the one that gets looked up.
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, configDir);
  qputenv("XDG_CONFIG_DIRS", QFile::encodeName(configDir));
  return configDir;
}
