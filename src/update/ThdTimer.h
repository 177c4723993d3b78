#pragma once
// A periodic timer whose ticks run on the user-interface thread. The waiting is
// done by Qt's event loop rather than a worker thread of our own: what callers
// rely on is the same (the handler runs on the UI thread, synchronously, never
// overlapping itself; enabling restarts the interval).

#include <QObject>
#include <QTimer>

#include <functional>

class TThreadedTimer : public QObject {
  Q_OBJECT
 public:
  explicit TThreadedTimer(QObject* owner = nullptr);
  ~TThreadedTimer() override;

  bool Enabled() const { return enabled_; }
  // True starts a fresh interval; with interval 0 and AllowZero false it does nothing.
  void SetEnabled(bool enabled);
  int Interval() const { return interval_; }
  // Disables, stores the interval and restores the previous enabled state.
  void SetInterval(int ms);
  bool AllowZero = false;
  // Called on each tick while enabled; an exception it throws is swallowed.
  std::function<void()> OnTimer;

 private:
  void Tick();
  QTimer timer_;
  bool enabled_ = false;
  int interval_ = 1000;
  bool destroying_ = false;
};
