#pragma once
// Shared test fixtures: a private program folder and settings store per test,
// and a recorder in place of the message boxes.

#include "util/Utils.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <ostream>

// Readable QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os);

// Records every dialog and answers from a queue (OK / Yes when the queue is empty).
class TDialogRecorder {
 public:
  TDialogRecorder();
  ~TDialogRecorder();
  QList<TDialogRequest> Shown;
  std::deque<int> Answers;
  // The texts shown, in order.
  QStringList Texts() const;

 private:
  TDialogHandler previous_;
};

// A temporary program folder (RDX_HOME) and settings store (both scopes) that
// live as long as the object.
class TTempHome {
 public:
  TTempHome();
  ~TTempHome();
  QString Path() const { return dir_.path(); }
  // Path inside the temporary folder.
  QString File(const QString& name) const { return dir_.filePath(name); }
  // Writes a text file (creating folders) and returns its path.
  QString WriteFile(const QString& name, const QByteArray& data) const;

 private:
  QTemporaryDir dir_;
  QByteArray oldHome_;
};

// The bytes of a file; empty when it cannot be read.
QByteArray ReadBytes(const QString& path);
// Writes a file (making its folder), with the given modification time when
// valid; the path. A file that cannot be written fails the test.
QString WriteBytes(const QString& path, const QByteArray& data, const QDateTime& time = QDateTime());

// The folder of the test fixtures in the source tree.
QString FixturePath(const QString& name);

// What a run of the program's rdxctl gave: its exit code, its standard output
// (and that output read as a JSON object, empty when it is none) and its errors.
struct TRdxctlRun {
  int Code = -1;
  QJsonObject Json;
  QString Out;
  QString Err;
};

// Runs the rdxctl of the build's program folder with `args` in `env`; a run
// that has not ended in `timeoutMs` fails the test and is killed.
TRdxctlRun RunRdxctl(const QStringList& args, const QProcessEnvironment& env, int timeoutMs = 120000);

// A test certificate authority and a server certificate for 127.0.0.1 and
// localhost, made once per test program by the openssl command (a failure is
// a test failure).
struct TTestPki {
  QString CaFile;
  QString CertFile;
  QString KeyFile;
};
const TTestPki& TestPki();
