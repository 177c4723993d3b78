#include "UpdSigningSupport.h"

#include "update/UpdManifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <unistd.h>

QString TestUpdKey(const QString& keyFile) {
  QString pub, error;
  const bool ok = QFileInfo::exists(keyFile) ? UpdPublicKeyOf(keyFile, &pub, &error)
                                             : GenerateUpdKeyPair(keyFile, &pub, &error);
  EXPECT_TRUE(ok) << error.toStdString();
  return pub;
}

QString SignTestRelease(const QString& updateDir, const QString& version, const QString& keyFile) {
  const QString pub = TestUpdKey(keyFile);
  QString error;
  EXPECT_TRUE(SignUpdateFolder(updateDir, version, keyFile, nullptr, &error)) << error.toStdString();
  return pub;
}

void TrustUpdateKeys(const QStringList& keys) {
  QSettings s(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("RDX"), QStringLiteral("RDX"));
  if (keys.isEmpty())
    s.remove(QStringLiteral("UpdateKeys"));
  else
    s.setValue(QStringLiteral("UpdateKeys"), keys.join(QLatin1Char(';')));
  s.sync();
  EXPECT_EQ(s.status(), QSettings::NoError);
}

bool CanTrustMachineWide() { return ::geteuid() == 0; }

QMap<QString, QByteArray> FolderSnapshot(const QString& dir) {
  QMap<QString, QByteArray> out;
  QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo fi(path);
    const QString rel = QDir(dir).relativeFilePath(path);
    QByteArray v = QByteArray::number(int(fi.permissions()), 16) + (fi.isDir() ? " dir" : " file") + '\n';
    if (fi.isFile()) {
      QFile f(path);
      if (f.open(QIODevice::ReadOnly)) v += f.readAll();
    }
    out.insert(rel, v);
  }
  return out;
}
