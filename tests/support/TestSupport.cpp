#include "TestSupport.h"
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

TDialogRecorder::TDialogRecorder() {
  previous_ = UiHooks().Dialog;
  UiHooks().Dialog = [this](const TDialogRequest& r) {
    Shown.append(r);
    if (!Answers.empty()) {
      const int a = Answers.front();
      Answers.pop_front();
      return a;
    }
    return r.Kind == TDialogKind::YesNoCancel || r.Kind == TDialogKind::YesNo ? int(mrYes) : int(mrOk);
  };
}

TDialogRecorder::~TDialogRecorder() { UiHooks().Dialog = previous_; }

QStringList TDialogRecorder::Texts() const {
  QStringList out;
  for (const TDialogRequest& r : Shown) out << r.Text;
  return out;
}

TTempHome::TTempHome() {
  oldHome_ = qgetenv("RDX_HOME");
  qputenv("RDX_HOME", dir_.path().toUtf8());
  QDir(dir_.path()).mkpath(QStringLiteral("config/user"));
  QDir(dir_.path()).mkpath(QStringLiteral("config/system"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.filePath(QStringLiteral("config/user")));
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir_.filePath(QStringLiteral("config/system")));
}

TTempHome::~TTempHome() {
  if (oldHome_.isEmpty())
    qunsetenv("RDX_HOME");
  else
    qputenv("RDX_HOME", oldHome_);
}

QString TTempHome::WriteFile(const QString& name, const QByteArray& data) const {
  const QString path = dir_.filePath(name);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(data);
  return path;
}

QString FixturePath(const QString& name) {
  return QDir(qEnvironmentVariable("RDX_TEST_FIXTURES")).filePath(name);
}

TRdxctlRun RunRdxctl(const QStringList& args, const QProcessEnvironment& env, int timeoutMs) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/rdxctl"), args);
  const bool ended = p.waitForFinished(timeoutMs);
  EXPECT_TRUE(ended) << "rdxctl " << args.join(QLatin1Char(' ')).toStdString();
  if (!ended) {
    p.kill();
    p.waitForFinished();
  }
  TRdxctlRun r;
  r.Code = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  const QByteArray out = p.readAllStandardOutput();
  r.Out = QString::fromUtf8(out);
  r.Json = QJsonDocument::fromJson(out).object();
  r.Err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString WriteBytes(const QString& path, const QByteArray& data, const QDateTime& time) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  EXPECT_EQ(f.write(data), data.size()) << path.toStdString();
  f.flush();
  if (time.isValid()) EXPECT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime)) << path.toStdString();
  f.close();
  return path;
}

namespace {

void RunOpenssl(const QString& dir, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("openssl"), args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0)
    ADD_FAILURE() << "openssl " << args.join(' ').toStdString() << ": " << p.readAll().toStdString();
}

}  // namespace

const TTestPki& TestPki() {
  static QTemporaryDir dir;
  static TTestPki pki = [] {
    const QString d = dir.path();
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    RunOpenssl(d, QStringList{"req", "-x509"} + ec +
                      QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=RDX Test CA",
                                  "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                  "keyUsage=critical,keyCertSign,cRLSign"});
    RunOpenssl(d, QStringList{"req"} + ec +
                      QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
    QFile ext(QDir(d).filePath(QStringLiteral("server.ext")));
    if (ext.open(QIODevice::WriteOnly))
      ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n");
    ext.close();
    RunOpenssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                   "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
    return TTestPki{QDir(d).filePath("ca.pem"), QDir(d).filePath("server.pem"), QDir(d).filePath("server.key")};
  }();
  return pki;
}

