#pragma once
// The exchange server as tests meet it: the rdx-server program of the build
// running on a free loopback port with its own storage root.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// rdx-server from the program folder of the build, over HTTPS with the test
// authority (TestPki). Stopped (SIGTERM, then killed) when destroyed; what it
// logged is kept.
class TRdxServerProcess {
 public:
  TRdxServerProcess();
  ~TRdxServerProcess();
  // Starts it and waits until it answers; false with the reason in Error().
  bool Start();
  void Stop();
  // "rdx-server user add CODE" with the password; false with its output in Error().
  bool AddUser(const QString& code, const QString& password);
  QString Url() const;     // https://127.0.0.1:PORT
  QString Root() const;    // storage root
  QString CaFile() const;
  QString Error() const { return error_; }
  QString Log();           // what the server wrote to stderr so far
  int Port() const { return port_; }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<QProcess> process_;
  QString log_;
  QString error_;
  int port_ = 0;
};

// A TCP port on 127.0.0.1 that nobody listens on right now.
int FreeLoopbackPort();
