// The data module keeps the database to itself: the Firebird layer is included
// only inside src/db, and raw SQL outside the data module goes only through the
// seeding door, from the seeding library's files.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

// Files of src/ and tools/ (relative to the source folder) that include `header`.
QStringList Includers(const QString& header) {
  const QString root = qEnvironmentVariable("RDX_SOURCE_DIR");
  QStringList out;
  const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"") + QRegularExpression::escape(header),
                                   QRegularExpression::MultilineOption);
  for (const char* top : {"src", "tools"}) {
    QDirIterator it(root + QLatin1Char('/') + QLatin1String(top), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile f(path);
      if (f.open(QIODevice::ReadOnly) && include.match(QString::fromUtf8(f.readAll())).hasMatch())
        out << QDir(root).relativeFilePath(path);
    }
  }
  out.sort();
  return out;
}

TEST(Layering, TheFirebirdLayerStaysInsideTheDataModule) {
  ASSERT_FALSE(qEnvironmentVariable("RDX_SOURCE_DIR").isEmpty());
  const QStringList users = Includers(QStringLiteral("db/fb/"));
  ASSERT_FALSE(users.isEmpty());  // the data module itself
  for (const QString& file : users) EXPECT_TRUE(file.startsWith(QLatin1String("src/db/"))) << file.toStdString();
}

TEST(Layering, OnlyTheSeedingLibraryUsesTheSeedingDoor) {
  const QStringList users = Includers(QStringLiteral("db/DBSeeding.h"));
  ASSERT_FALSE(users.isEmpty());
  for (const QString& file : users)
    EXPECT_TRUE(file.startsWith(QLatin1String("src/app/demo/")) || file == QLatin1String("src/app/SampleData.cpp") ||
                file == QLatin1String("src/consolidation/ScaleData.cpp"))
        << file.toStdString();
  EXPECT_TRUE(Includers(QStringLiteral("DbTestDoor.h")).isEmpty());
}

}  // namespace
