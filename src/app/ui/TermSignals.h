#pragma once
// Ends the program in order when the desktop session or a user asks it to
// (SIGTERM, SIGINT, SIGHUP).
//
// The signals are blocked in every thread (BlockTermSignals, first thing in
// main, so that every thread created later inherits the mask) and read from a
// signal descriptor on the UI thread. No handler ever runs: the database
// client's own handlers (which stop the engine but leave the process running)
// never see the signals, and no thread of the engine is interrupted in the
// middle of its work, which could leave the closing detach spinning.

#include <QObject>

#include <functional>

class QSocketNotifier;

// Blocks the three signals in the calling thread and in the threads it starts
// afterwards. Call before anything starts a thread.
void BlockTermSignals();

class TTermSignals : public QObject {
  Q_OBJECT
 public:
  // `onSignal` runs on the UI thread, once per signal received.
  explicit TTermSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~TTermSignals() override;

 private:
  std::function<void()> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
  int fd_ = -1;
};
