#pragma once
// Runs the test process on another time zone's clock while it lives (TZ and
// tzset), then puts the previous zone back.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class TTimeZoneGuard {
 public:
  explicit TTimeZoneGuard(const char* zone) : previous_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~TTimeZoneGuard() {
    if (had_) qputenv("TZ", previous_);
    else qunsetenv("TZ");
    tzset();
  }
  TTimeZoneGuard(const TTimeZoneGuard&) = delete;
  TTimeZoneGuard& operator=(const TTimeZoneGuard&) = delete;

 private:
  QByteArray previous_;
  bool had_;
};
