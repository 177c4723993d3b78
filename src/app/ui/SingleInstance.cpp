#include "app/ui/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace {
const QByteArray kActivate = "1123\n";
}

TSingleInstance::TSingleInstance(const QString& executablePath, QObject* parent) : QObject(parent) {
  QString path = QFileInfo(executablePath).canonicalFilePath();
  if (path.isEmpty()) path = QFileInfo(executablePath).absoluteFilePath();
  const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex().left(16);
  name_ = QStringLiteral("rdx-%1-%2").arg(QString::fromLatin1(hash)).arg(getuid());
}

TSingleInstance::~TSingleInstance() {
  server_.close();
  if (lock_) lock_->unlock();
}

bool TSingleInstance::SendActivation() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(1000)) return false;
  socket.write(kActivate);
  socket.waitForBytesWritten(1000);
  socket.waitForReadyRead(1000);  // the running copy confirms; harmless if it does not
  socket.disconnectFromServer();
  return true;
}

bool TSingleInstance::AnotherIsRunning(std::function<void()> onActivate) {
  lock_ = std::make_unique<QLockFile>(QDir::temp().filePath(name_ + QStringLiteral(".lock")));
  lock_->setStaleLockTime(0);  // a lock whose process is gone is taken over at once
  if (!lock_->tryLock(0)) {
    // The running copy may still be starting: give it a few seconds to listen.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
      if (SendActivation()) return true;
      QThread::msleep(100);
    }
    // The holder never answered; fall through and run as the first copy is not
    // possible while it holds the lock, so report it as running.
    return true;
  }
  onActivate_ = std::move(onActivate);
  QLocalServer::removeServer(name_);  // a socket file left by a crashed copy
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.listen(name_);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_.nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        if (s->readAll().contains("1123")) {
          s->write("ok\n");
          s->flush();
          if (onActivate_) onActivate_();
        }
      });
    }
  });
  return false;
}
