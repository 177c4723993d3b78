// rdxctl update keygen / sign, run as the publisher runs them on the build
// machine: a key that is never replaced, a signed folder the program accepts,
// a version that must come from somewhere, and arguments it does not know.

#include "TestSupport.h"

#include "update/UpdManifest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  TRdxctlRun Run(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    return RunRdxctl(args, env, 60000);
  }
  QString F(const char* name) const { return dir.filePath(QLatin1String(name)); }
  // An update folder with a version file and two files.
  QString Folder(const char* name, const QByteArray& prgversion) {
    const QString folder = F(name);
    if (!prgversion.isNull()) WriteBytes(QDir(folder).filePath(QStringLiteral("prgversion")), prgversion);
    WriteBytes(QDir(folder).filePath(QStringLiteral("rdx-full.zip")), QByteArray(5000, 'f'));
    WriteBytes(QDir(folder).filePath(QStringLiteral("patch_rdx_10121_10122.zip")), "patch");
    return folder;
  }
  QTemporaryDir dir;
};

TEST_F(UpdateCommands, KeygenWritesANewKeyOnly) {
  const TRdxctlRun made = Run({QStringLiteral("update"), QStringLiteral("keygen"), QStringLiteral("--out"), F("k.pem")});
  ASSERT_EQ(made.Code, 0) << made.Err.toStdString();
  const QString pub = made.Json.value(QStringLiteral("publicKey")).toString();
  QString again, error;
  ASSERT_TRUE(UpdPublicKeyOf(F("k.pem"), &again, &error)) << error.toStdString();
  EXPECT_EQ(pub, again);
  EXPECT_EQ(QFile::permissions(F("k.pem")) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

  const QByteArray key = ReadBytes(F("k.pem"));
  const TRdxctlRun twice = Run({QStringLiteral("update"), QStringLiteral("keygen"), QStringLiteral("--out"), F("k.pem")});
  EXPECT_EQ(twice.Code, 1);
  EXPECT_TRUE(twice.Err.contains(QStringLiteral("уже существует"))) << twice.Err.toStdString();
  EXPECT_EQ(ReadBytes(F("k.pem")), key);
}

TEST_F(UpdateCommands, SignWritesAManifestTheProgramAccepts) {
  const QString pub = Run({QStringLiteral("update"), QStringLiteral("keygen"), QStringLiteral("--out"), F("k.pem")})
                          .Json.value(QStringLiteral("publicKey")).toString();
  ASSERT_FALSE(pub.isEmpty());
  struct TCase {
    const char* Title;
    QByteArray PrgVersion;  // null: no prgversion file
    QStringList Extra;
    QString Version;        // expected signed version; empty: refused with exit 1
    const char* Message;
  };
  const std::vector<TCase> cases = {
      {"version from prgversion", "1.0.122\r\nlater lines\r\n", {}, QStringLiteral("1.0.122"), ""},
      {"version given and equal to prgversion", "1.0.122\n", {QStringLiteral("--version"), QStringLiteral("1.0.122")},
       QStringLiteral("1.0.122"), ""},
      {"version given, no prgversion", QByteArray(), {QStringLiteral("--version"), QStringLiteral("1.0.123")},
       QStringLiteral("1.0.123"), ""},
      {"neither", QByteArray(), {}, QString(), "Версия программы не указана"},
      {"given version differs from prgversion", "1.0.122\n", {QStringLiteral("--version"), QStringLiteral("1.0.121")},
       QString(), "не совпадает с объявленной в prgversion"},
      {"not a version", QByteArray(), {QStringLiteral("--version"), QStringLiteral("1.0")}, QString(),
       "Неверная версия"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    const QString folder = Folder(QByteArray("u" + QByteArray::number(++n)).constData(), c.PrgVersion);
    const TRdxctlRun r = Run(QStringList{QStringLiteral("update"), QStringLiteral("sign"), QStringLiteral("--key"),
                                         F("k.pem")} + c.Extra + QStringList{folder});
    const QString manifest = QDir(folder).filePath(kUpdManifest);
    if (c.Version.isEmpty()) {
      EXPECT_EQ(r.Code, 1);
      EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.Message))) << r.Err.toStdString();
      EXPECT_FALSE(QFileInfo::exists(manifest));
      EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(kUpdManifestSig)));
      continue;
    }
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Json.value(QStringLiteral("version")).toString(), c.Version);
    EXPECT_EQ(r.Json.value(QStringLiteral("publicKey")).toString(), pub);
    QStringList names;
    for (const auto& f : r.Json.value(QStringLiteral("files")).toArray()) names << f.toObject().value(QStringLiteral("name")).toString();
    QStringList expected = {QStringLiteral("patch_rdx_10121_10122.zip"), QStringLiteral("rdx-full.zip")};
    if (!c.PrgVersion.isNull()) expected.insert(1, QStringLiteral("prgversion"));
    EXPECT_EQ(names, expected);
    // What the program checks: the signature by the printed key, the version, every file.
    const QByteArray text = ReadBytes(manifest);
    QString error;
    EXPECT_TRUE(CheckUpdSignature(text, ReadBytes(QDir(folder).filePath(kUpdManifestSig)), {pub}, &error))
        << error.toStdString();
    TUpdManifest m;
    ASSERT_TRUE(ParseUpdManifest(text, &m, &error)) << error.toStdString();
    EXPECT_EQ(m.Version, c.Version);
    ASSERT_NE(m.Find(QStringLiteral("rdx-full.zip")), nullptr);
    EXPECT_EQ(m.Find(QStringLiteral("rdx-full.zip"))->Sha256, FileSha256Hex(QDir(folder).filePath(QStringLiteral("rdx-full.zip"))));
  }
}

TEST_F(UpdateCommands, WrongArgumentsChangeNothing) {
  ASSERT_EQ(Run({QStringLiteral("update"), QStringLiteral("keygen"), QStringLiteral("--out"), F("k.pem")}).Code, 0);
  const QString folder = Folder("u", "1.0.122\n");
  const QString key = F("k.pem");
  const QList<QStringList> cases = {
      {QStringLiteral("keygen")},
      {QStringLiteral("keygen"), QStringLiteral("--out")},
      {QStringLiteral("keygen"), QStringLiteral("--out"), F("k2.pem"), QStringLiteral("--force")},
      {QStringLiteral("keygen"), QStringLiteral("--out"), F("k2.pem"), QStringLiteral("extra")},
      {QStringLiteral("sign"), folder},
      {QStringLiteral("sign"), QStringLiteral("--key"), key},
      {QStringLiteral("sign"), QStringLiteral("--key"), key, folder, QStringLiteral("--bogus")},
      {QStringLiteral("sign"), QStringLiteral("--key"), key, QStringLiteral("--version"), folder},
      {QStringLiteral("sign"), QStringLiteral("--key"), key, QStringLiteral("--key"), key, folder},
      {QStringLiteral("sign"), QStringLiteral("--key"), key, folder, folder},
  };
  for (const QStringList& c : cases) {
    SCOPED_TRACE(c.join(QLatin1Char(' ')).toStdString());
    const TRdxctlRun r = Run(QStringList{QStringLiteral("update")} + c);
    EXPECT_EQ(r.Code, 2) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("rdxctl update"))) << "the usage line: " << r.Err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(F("k2.pem")));
  EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(kUpdManifest)));
}

}  // namespace
