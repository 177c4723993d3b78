#pragma once
// Window tests: acting on a modal dialog once its own event loop runs.

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

// Acts on the next modal dialog of type T that opens (gives up after two
// seconds); the timer, so that a test can see whether it is still waiting.
template <class T>
QPointer<QTimer> OnModal(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, act, ticks] {
    auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!d && ++*ticks < 200) return;
    timer->stop();
    timer->deleteLater();
    if (d) act(d);
  });
  timer->start(10);
  return timer;
}
