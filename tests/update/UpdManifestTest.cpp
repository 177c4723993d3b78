// Signed manifests of the update folder: what the publisher signs, what a
// tampered folder looks like to the check, and which keys are trusted.

#include "TestSupport.h"

#include "update/UpdManifest.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

// Fixture with two key pairs, publisher and other. Their public keys are kept as strings for the
// trust settings. A release folder is rebuilt on demand, and system-scope INI settings are
// redirected into a temporary folder.
class UpdManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys.isValid() && update.isValid() && settings.isValid());
    QString error;
    ASSERT_TRUE(GenerateUpdKeyPair(keys.filePath(QStringLiteral("publisher.pem")), &publisher, &error)) << error.toStdString();
    ASSERT_TRUE(GenerateUpdKeyPair(keys.filePath(QStringLiteral("other.pem")), &other, &error)) << error.toStdString();
    Release();
    // After this redirection, TrustMachineWide and VerifyUpdateFolder both read a system-scope
    // file inside the temporary settings folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, settings.path());
  }
  // /etc/xdg is Qt's usual system-scope location on Unix, so the redirection does not leak into
  // later tests.
  void TearDown() override { QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("/etc/xdg")); }
  QString U(const QString& name) const { return update.filePath(name); }
  // The update folder of a release, nothing else in it.
  void Release() {
    QDir(update.path()).removeRecursively();
    QDir().mkpath(update.path());
    WriteBytes(U("prgversion"), "1.0.122\n");
    // The archive is 70,000 bytes, so a tamper case can flip byte 40,000 inside it and the success
    // case can check the recorded size.
    WriteBytes(U("rdx-full.zip"), QByteArray(70000, 'z'));
    WriteBytes(U("patch_rdx_10121_10122.zip"), "patch");
  }
  // Signs with the named private key. A failure is reported through EXPECT, and the result is
  // returned so callers can ASSERT on it.
  bool Sign(const QString& key = QStringLiteral("publisher.pem")) {
    QString error;
    const bool ok = SignUpdateFolder(update.path(), QStringLiteral("1.0.122"), keys.filePath(key), nullptr, &error);
    EXPECT_TRUE(ok) << error.toStdString();
    return ok;
  }
  // Trusts `keyList` through the machine-wide settings file.
  void TrustMachineWide(const QString& keyList) {
    // The settings are stored under organization RDX and application RDX, which puts the file at
    // <settings>/RDX/RDX.ini.
    QSettings s(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("RDX"), QStringLiteral("RDX"));
    s.setValue(QStringLiteral("UpdateKeys"), keyList);
    s.sync();
  }
  // The files handed to the check; the manifest and its signature are not among them.
  const QStringList all = {QStringLiteral("prgversion"), QStringLiteral("rdx-full.zip"),
                           QStringLiteral("patch_rdx_10121_10122.zip")};
  QTemporaryDir keys, update, settings;
  QString publisher, other;
};

TEST_F(UpdManifestTest, SignedFolderPassesAndEveryTamperingIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "the machine-wide settings count only when root owns them";
  TrustMachineWide(publisher);
  struct TCase {
    const char* Title;
    std::function<void()> Tamper;
    QStringList Names;
    const char* Expected;  // part of the message; nullptr: accepted
  };
  // Names is the list handed to the check. In the "added" case only the new file is handed, and it
  // must be refused because the manifest does not list it. Expected nullptr means the folder must
  // be accepted.
  const std::vector<TCase> cases = {
      {"untouched", [] {}, all, nullptr},
      {"one byte of a file changed", [&] {
         QByteArray b = ReadBytes(U("rdx-full.zip"));
         b[40000] = 'y';
         WriteBytes(U("rdx-full.zip"), b);
       }, all, "не совпадает"},
      {"a file added after signing", [&] { WriteBytes(U("patch_rdx_10122_10123.zip"), "new"); },
       {QStringLiteral("patch_rdx_10122_10123.zip")}, "не указан"},
      {"re-signed with another key", [&] { Sign(QStringLiteral("other.pem")); }, all, "доверенному"},
      {"manifest edited after signing", [&] {
         QByteArray m = ReadBytes(U("manifest"));
         m.replace("1.0.122", "1.0.999");
         WriteBytes(U("manifest"), m);
       }, all, "доверенному"},
      {"signature missing", [&] { QFile::remove(U("manifest.sig")); }, all, "Нет подписанного"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    // Each case starts from a fresh release that is signed again, so no change carries over to the
    // next case.
    Release();
    ASSERT_TRUE(Sign());
    c.Tamper();
    TUpdManifest m;
    QString error;
    // On success the check fills m with the version and the per-file entries from the manifest.
    const bool ok = VerifyUpdateFolder(update.path(), c.Names, &m, &error);
    if (!c.Expected) {
      EXPECT_TRUE(ok) << error.toStdString();
      EXPECT_EQ(m.Version, QStringLiteral("1.0.122"));
      ASSERT_NE(m.Find(QStringLiteral("rdx-full.zip")), nullptr);
      EXPECT_EQ(m.Find(QStringLiteral("rdx-full.zip"))->Size, 70000);
      EXPECT_EQ(m.Find(QStringLiteral("manifest")), nullptr) << "the manifest does not list itself";
    } else {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(error.contains(QString::fromUtf8(c.Expected))) << error.toStdString();
    }
  }
}

TEST_F(UpdManifestTest, KeysThatAreNotTrustedRefuseTheUpdate) {
  if (::geteuid() != 0) GTEST_SKIP() << "the machine-wide settings count only when root owns them";
  ASSERT_TRUE(Sign());
  QString error;
  // No key at all (the build has none by default): refused with its own message.
  EXPECT_FALSE(VerifyUpdateFolder(update.path(), all, nullptr, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("Нет ни одного доверенного ключа"))) << error.toStdString();

  // A settings file that others may write does not count, and the message says why.
  TrustMachineWide(QStringLiteral("junk;") + publisher);
  const QString file = QSettings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("RDX"), QStringLiteral("RDX")).fileName();
  // Owner read and write plus read and write for others gives 0606, a file that others may write.
  ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                                              QFileDevice::WriteOther));
  EXPECT_FALSE(VerifyUpdateFolder(update.path(), all, nullptr, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("может изменить не только администратор"))) << error.toStdString();

  // The file is 0604 once the write bit for others is removed, and the same key list is then
  // accepted.
  ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
  EXPECT_TRUE(VerifyUpdateFolder(update.path(), all, nullptr, &error)) << error.toStdString() << " (a junk key beside does no harm)";
}

// The settings file as an administrator writes it by hand: several keys on the
// line (";" is what people write, and Qt's INI reader takes it for a comment),
// quoted or not; a key of another section does not count.
TEST_F(UpdManifestTest, KeysWrittenByHandInTheSettingsFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "the machine-wide settings count only when root owns them";
  ASSERT_TRUE(Sign());
  const QString file = QSettings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("RDX"), QStringLiteral("RDX")).fileName();
  const struct {
    QString Text;
    bool Trusted;
  } cases[] = {
      {QStringLiteral("[General]\nUpdateKeys=%1;%2\n").arg(other, publisher), true},
      {QStringLiteral("[General]\r\nUpdateKeys = %1, %2\r\n").arg(other, publisher), true},
      {QStringLiteral("[General]\nUpdateKeys=\"%1;%2\"\n").arg(other, publisher), true},
      {QStringLiteral("UpdateKeys=%1 %2\n").arg(other, publisher), true},
      {QStringLiteral("[General]\nUpdateKeys=%1\n[Other]\nUpdateKeys=%2\n").arg(other, publisher), false},
      {QStringLiteral("[General]\nUpdateKeys=%1\n").arg(other), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    // The text is written directly rather than through QSettings, so the file holds exactly what
    // an administrator would type.
    WriteBytes(file, c.Text.toUtf8());
    QString error;
    EXPECT_EQ(VerifyUpdateFolder(update.path(), all, nullptr, &error), c.Trusted) << error.toStdString();
  }
}

TEST(UpdManifestFormat, ParsingRefusesAnythingButTheFormat) {
  const QByteArray sha(64, 'a');
  // The format has a header with format number 1, a three-part version, and file lines holding a
  // 64-character lowercase hex digest, a size and a name. The name may contain spaces. Formatting
  // the parsed manifest must give the same bytes back.
  const QByteArray good = "RDX-UPDATE-MANIFEST 1\nversion 1.0.122\nfile " + sha + " 5 a b.zip\n";
  TUpdManifest m;
  QString error;
  ASSERT_TRUE(ParseUpdManifest(good, &m, &error)) << error.toStdString();
  EXPECT_EQ(m.Files.size(), 1);
  EXPECT_EQ(m.Files[0].Name, QStringLiteral("a b.zip"));
  EXPECT_EQ(FormatUpdManifest(m), good);
  // The bad inputs are an unknown format number, a missing version, a two-part version, a folder
  // in the name, a duplicate name, an upper-case digest, a negative size, an empty line and an
  // unknown keyword.
  const QList<QByteArray> bad = {
      "RDX-UPDATE-MANIFEST 2\nversion 1.0.122\n",
      "RDX-UPDATE-MANIFEST 1\nfile " + sha + " 5 a.zip\n",                              // no version
      "RDX-UPDATE-MANIFEST 1\nversion 1.0\n",                                            // not major.minor.build
      "RDX-UPDATE-MANIFEST 1\nversion 1.0.122\nfile " + sha + " 5 ../a.zip\n",          // a folder part
      "RDX-UPDATE-MANIFEST 1\nversion 1.0.122\nfile " + sha + " 5 a.zip\nfile " + sha + " 6 a.zip\n",
      "RDX-UPDATE-MANIFEST 1\nversion 1.0.122\nfile " + sha.toUpper() + " 5 a.zip\n",   // digest case
      "RDX-UPDATE-MANIFEST 1\nversion 1.0.122\nfile " + sha + " -5 a.zip\n",
      "RDX-UPDATE-MANIFEST 1\nversion 1.0.122\n\nfile " + sha + " 5 a.zip\n",
      "RDX-UPDATE-MANIFEST 1\nversion 1.0.122\nrun rm -rf /\n",
  };
  for (const QByteArray& b : bad) {
    SCOPED_TRACE(b.toStdString());
    EXPECT_FALSE(ParseUpdManifest(b, &m, &error));
    EXPECT_FALSE(error.isEmpty());
  }
}

TEST(UpdManifestKeys, AKeyFileIsNeverReplaced) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("k.pem"));
  QString pub, again, error;
  ASSERT_TRUE(GenerateUpdKeyPair(file, &pub, &error));
  // The new private key file must not be readable by group or others.
  EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
  const QByteArray before = ReadBytes(file);
  // Generating again on an existing file fails and leaves its bytes unchanged.
  EXPECT_FALSE(GenerateUpdKeyPair(file, &again, &error));
  EXPECT_EQ(ReadBytes(file), before);
  // The public key read back from the file matches the one returned at generation, and it is 32
  // bytes once decoded from Base64.
  ASSERT_TRUE(UpdPublicKeyOf(file, &again, &error));
  EXPECT_EQ(again, pub);
  EXPECT_EQ(QByteArray::fromBase64(pub.toLatin1()).size(), 32);
}

}  // namespace
