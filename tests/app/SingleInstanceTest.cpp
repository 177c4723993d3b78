#include "TestSupport.h"
#include "core/Version.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace {

QString ProbePath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/rdx_single_instance_probe");
}

bool WaitForLine(QProcess& p, const QByteArray& line, int ms = 10000) {
  QByteArray seen;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    p.waitForReadyRead(100);
    seen += p.readAllStandardOutput();
    if (seen.contains(line)) return true;
    if (p.state() == QProcess::NotRunning) {
      seen += p.readAllStandardOutput();
      return seen.contains(line);
    }
  }
  return false;
}

TEST(SingleInstance, SecondStartActivatesTheFirstAndACopyElsewhereRuns) {
  QProcess first;
  first.start(ProbePath(), {QStringLiteral("20000")});
  ASSERT_TRUE(WaitForLine(first, "first"));

  // The same program copied into another folder is another executable: it runs.
  QTemporaryDir other;
  const QString copy = other.filePath(QStringLiteral("rdx_single_instance_probe"));
  ASSERT_TRUE(QFile::copy(ProbePath(), copy));
  QFile::setPermissions(copy, QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QProcess elsewhere;
  elsewhere.start(copy, {QStringLiteral("300")});
  ASSERT_TRUE(elsewhere.waitForFinished(10000));
  EXPECT_TRUE(elsewhere.readAllStandardOutput().contains("first"));
  EXPECT_EQ(elsewhere.exitCode(), 3);  // it ran until its own time-out

  // A second start of the same file ends at once and the first one is activated.
  QProcess second;
  second.start(ProbePath(), {QStringLiteral("20000")});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_TRUE(second.readAllStandardOutput().contains("second"));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(WaitForLine(first, "activated"));
  ASSERT_TRUE(first.waitForFinished(10000));
  EXPECT_EQ(first.exitCode(), 0);

  // Once the first one has ended, the next start is a first start again.
  QProcess again;
  again.start(ProbePath(), {QStringLiteral("200")});
  ASSERT_TRUE(again.waitForFinished(10000));
  EXPECT_TRUE(again.readAllStandardOutput().contains("first"));
}

// The lock a running copy of `program` holds (named as the program names it).
QString LockFileOf(const QString& program) {
  const QString path = QFileInfo(program).canonicalFilePath();
  const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex().left(16);
  return QDir::temp().filePath(QStringLiteral("rdx-%1-%2.lock").arg(QString::fromLatin1(hash)).arg(getuid()));
}

// Waits until a copy of `program` holds its lock (it has started as the running copy).
bool WaitForLock(const QString& program, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QLockFile probe(LockFileOf(program));
    if (QFile::exists(LockFileOf(program)) && !probe.tryLock(0)) return true;
    if (probe.isLocked()) probe.unlock();
    QThread::msleep(100);
  }
  return false;
}

// A termination request while a database is open ends the program in order: the
// database is closed and can be opened again.
TEST(SingleInstance, TerminationClosesTheDatabaseAndEnds) {
  const QString dir = qEnvironmentVariable("RDX_PROGRAM_DIR");
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  const QString db = home.filePath(QStringLiteral("demo.fdb"));
  QProcess create;
  create.setProcessEnvironment(env);
  create.start(dir + QStringLiteral("/rdxctl"), {QStringLiteral("sample"), QStringLiteral("create"), db, QStringLiteral("--use")});
  ASSERT_TRUE(create.waitForFinished(120000));
  ASSERT_EQ(create.exitCode(), 0) << create.readAllStandardError().toStdString();
  {
    // This version was started before: no question about what is new stands open.
    QSettings settings(home.filePath(QStringLiteral("config/RDX/RDX.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("LastPrgVersion"), FormatVersion(OwnFileVersion()));
  }

  QProcess rdx;
  rdx.setProcessEnvironment(env);
  rdx.start(dir + QStringLiteral("/rdx"), {QStringLiteral("-nologo"), QStringLiteral("-base") + db});
  ASSERT_TRUE(rdx.waitForStarted());
  ASSERT_TRUE(WaitForLock(dir + QStringLiteral("/rdx")));
  QThread::msleep(6000);  // the start-up opens the database and logs the user on
  ASSERT_EQ(rdx.state(), QProcess::Running) << rdx.readAllStandardError().toStdString();
  rdx.terminate();
  const bool ended = rdx.waitForFinished(20000);
  if (!ended) rdx.kill();
  ASSERT_TRUE(ended) << "the program did not end after SIGTERM";
  EXPECT_EQ(rdx.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(rdx.exitCode(), 0);

  QProcess info;
  info.setProcessEnvironment(env);
  info.start(dir + QStringLiteral("/rdxctl"), {QStringLiteral("db"), QStringLiteral("info"), db});
  ASSERT_TRUE(info.waitForFinished(60000));
  EXPECT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
}

TEST(SingleInstance, TheProgramItselfRefusesASecondCopy) {
  const QString rdx = qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/rdx");
  ASSERT_TRUE(QFileInfo(rdx).isExecutable()) << rdx.toStdString();
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(rdx, {QStringLiteral("-nologo")});
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(WaitForLock(rdx));  // it runs as the first copy
  ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(rdx, {QStringLiteral("-nologo")});
  EXPECT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  // A termination request ends it in order.
  first.terminate();
  EXPECT_TRUE(first.waitForFinished(10000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  if (first.state() != QProcess::NotRunning) first.kill();
}

}  // namespace
