#include "app/ui/TermSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t TermSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
  return set;
}

}  // namespace

void BlockTermSignals() {
  const sigset_t set = TermSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TTermSignals::TTermSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  const sigset_t set = TermSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // (already blocked when main did its part)
  fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    signalfd_siginfo info;
    bool received = false;
    while (::read(fd_, &info, sizeof info) == ssize_t(sizeof info)) received = true;
    if (received && onSignal_) onSignal_();
  });
}

TTermSignals::~TTermSignals() {
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}
