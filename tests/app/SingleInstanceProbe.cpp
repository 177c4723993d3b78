// A tiny program around the single-instance guard, started twice by the tests:
// prints "first" or "second", and "activated" when a later copy asked for it.
#include "app/ui/SingleInstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const int timeoutMs = argc > 1 ? atoi(argv[1]) : 10000;
  TSingleInstance guard(QCoreApplication::applicationFilePath());
  if (guard.AnotherIsRunning([] {
        std::printf("activated\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
      })) {
    std::printf("second\n");
    return 0;
  }
  std::printf("first\n");
  std::fflush(stdout);
  QTimer::singleShot(timeoutMs, [] { QCoreApplication::exit(3); });
  return app.exec();
}
