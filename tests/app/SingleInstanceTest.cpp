#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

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
  QThread::msleep(1500);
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
