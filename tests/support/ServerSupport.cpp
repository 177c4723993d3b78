#include "ServerSupport.h"

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace {

QString ProgramFolder() { return qEnvironmentVariable("RDX_PROGRAM_DIR"); }

// Runs a command to its end; its combined output in *out. True when it exited 0.
bool RunTool(const QString& program, const QStringList& args, QString* out,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), const QString& input = QString()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(10000)) {
    *out = program + QStringLiteral(": не запускается");
    return false;
  }
  if (!input.isEmpty()) p.write(input.toUtf8());
  p.closeWriteChannel();
  p.waitForFinished(60000);
  *out = QString::fromUtf8(p.readAll());
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

int FreeLoopbackPort() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
  return server.serverPort();
}

TRdxServerProcess::TRdxServerProcess() { QDir().mkpath(Root()); }

TRdxServerProcess::~TRdxServerProcess() { Stop(); }

QString TRdxServerProcess::Root() const { return dir_.filePath(QStringLiteral("root")); }
QString TRdxServerProcess::Url() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }

QString TRdxServerProcess::CaFile() const { return TestPki().CaFile; }

bool TRdxServerProcess::Start() {
  const TTestPki& pki = TestPki();
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreeLoopbackPort();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    // A test that dies takes its server with it.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_->start(ProgramFolder() + QStringLiteral("/rdx-server"),
                    {QStringLiteral("--root"), Root(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port_),
                     QStringLiteral("--cert"), pki.CertFile, QStringLiteral("--key"), pki.KeyFile});
    if (!process_->waitForStarted(10000)) {
      error_ = QStringLiteral("rdx-server не запускается: ") + process_->errorString();
      return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && process_->state() == QProcess::Running) {
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, quint16(port_));
      if (socket.waitForConnected(200)) return true;
      QThread::msleep(50);
    }
    Log();
    error_ = QStringLiteral("rdx-server не отвечает на порту %1: %2").arg(port_).arg(log_);
    Stop();
  }
  return false;
}

void TRdxServerProcess::Stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }
  Log();
  process_.reset();
}

QString TRdxServerProcess::Log() {
  if (process_) log_ += QString::fromUtf8(process_->readAllStandardError() + process_->readAllStandardOutput());
  return log_;
}

bool TRdxServerProcess::AddUser(const QString& code, const QString& password) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("RDX_PASSWORD"), password);
  QString out;
  if (RunTool(ProgramFolder() + QStringLiteral("/rdx-server"),
              {QStringLiteral("user"), QStringLiteral("add"), code, QStringLiteral("--root"), Root()}, &out, env))
    return true;
  error_ = out;
  return false;
}
