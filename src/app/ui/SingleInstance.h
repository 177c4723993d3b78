#pragma once
// One running copy per executable. A second start of the same executable file
// asks the running copy to come to the front and ends; a copy of the program in
// another folder is another executable and runs on its own.
//
// The running copy holds a lock file and listens on a local socket, both named
// after the executable's canonical path and the user.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <functional>
#include <memory>

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(const QString& executablePath, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // True when another copy of this executable runs; it has then been sent the
  // activation message (1123). False when this process is the first: it now
  // holds the lock and listens, and `onActivate` runs whenever a later copy asks.
  bool AnotherIsRunning(std::function<void()> onActivate);

  QString Name() const { return name_; }

 private:
  bool SendActivation();
  QString name_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
  std::function<void()> onActivate_;
};
