#pragma once
// Ends the program in order when the desktop session or a user asks it to
// (SIGTERM, SIGINT, SIGHUP). The Firebird client installs its own handlers for
// these signals that stop the engine but leave the process running; ours take
// their place so that the database is closed and the process ends.

#include <QObject>

#include <functional>

class QSocketNotifier;

class TTermSignals : public QObject {
  Q_OBJECT
 public:
  // `onSignal` runs on the UI thread, once per signal.
  explicit TTermSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~TTermSignals() override;

 private:
  std::function<void()> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};
