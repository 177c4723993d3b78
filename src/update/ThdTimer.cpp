#include "update/ThdTimer.h"

TThreadedTimer::TThreadedTimer(QObject* owner) : QObject(owner) {
  timer_.setSingleShot(false);
  connect(&timer_, &QTimer::timeout, this, &TThreadedTimer::Tick);
}

TThreadedTimer::~TThreadedTimer() {
  destroying_ = true;
  timer_.stop();
}

void TThreadedTimer::SetEnabled(bool enabled) {
  if (!enabled) {
    enabled_ = false;
    timer_.stop();
    return;
  }
  if (interval_ == 0 && !AllowZero) return;
  enabled_ = true;
  timer_.start(interval_);  // a fresh interval every time
}

void TThreadedTimer::SetInterval(int ms) {
  const bool was = enabled_;
  SetEnabled(false);
  interval_ = ms < 0 ? 0 : ms;
  if (was) SetEnabled(true);
}

void TThreadedTimer::Tick() {
  if (!enabled_ || !OnTimer || destroying_) return;
  try {
    OnTimer();
  } catch (...) {
    // A failing tick must not take the program down; the next tick tries again.
  }
}
