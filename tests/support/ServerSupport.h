#pragma once
// The exchange server as tests meet it: a certificate authority of the test
// with a certificate for the loopback address, and the rdx-server program of
// the build running on a free loopback port with its own storage root.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A CA and a server certificate for 127.0.0.1 and localhost, made with the
// openssl command in a temporary folder. Valid() is false (and Error says why)
// when they could not be made.
class TTestCa {
 public:
  TTestCa();
  bool Valid() const { return valid_; }
  QString Error() const { return error_; }
  QString CaFile() const;    // the authority's certificate (PEM)
  QString CertFile() const;  // the server's certificate
  QString KeyFile() const;   // the server's key
  QString Folder() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  bool valid_ = false;
  QString error_;
};

// rdx-server from the program folder of the build, over HTTPS with the test
// CA. Stopped (SIGTERM, then killed) when destroyed; what it logged is kept.
class TTestServer {
 public:
  TTestServer();
  ~TTestServer();
  // Starts it and waits until it answers; false with the reason in Error().
  bool Start();
  void Stop();
  // "rdx-server user add CODE" with the password; false with its output in Error().
  bool AddUser(const QString& code, const QString& password);
  QString Url() const;     // https://127.0.0.1:PORT
  QString Root() const;    // storage root
  QString CaFile() const { return ca_.CaFile(); }
  QString Error() const { return error_; }
  QString Log();           // what the server wrote to stderr so far
  int Port() const { return port_; }

 private:
  QTemporaryDir dir_;
  TTestCa ca_;
  std::unique_ptr<QProcess> process_;
  QString log_;
  QString error_;
  int port_ = 0;
};

// A TCP port on 127.0.0.1 that nobody listens on right now.
int FreeLoopbackPort();
