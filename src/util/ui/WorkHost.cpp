#include "util/ui/WorkHost.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSet>

#include <optional>

TWorkCommand& ReportTotalCommand() {
  static TWorkCommand command;
  return command;
}

// What a window opened over the work area remembers: the work window in front
// and the work windows there were.
struct TWorkAreaKeeper::TOpener {
  QPointer<QMdiSubWindow> Front;
  QSet<QMdiSubWindow*> Before;
};

struct TWorkAreaKeeper::TState {
  QPointer<QMdiSubWindow> lastActive;
  QPointer<QMdiSubWindow> previousActive;  // in front before lastActive
  QHash<QWidget*, TOpener> openers;             // by the window opened over the area
  QHash<QMdiSubWindow*, QPointer<QMdiSubWindow>> subOpeners;  // by the work window
  QSet<QMdiSubWindow*> closing;                 // removed from the area, not yet gone
  std::optional<TOpener> pending;               // to come back once the frame is active
};

TWorkAreaKeeper::TWorkAreaKeeper(QMdiArea* area, QWidget* frame)
    : QObject(frame), area_(area), frame_(frame), d_(new TState) {
  area_->viewport()->installEventFilter(this);
  frame_->installEventFilter(this);
  qApp->installEventFilter(this);
  connect(area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
    if (!sub || sub == d_->lastActive) return;
    d_->previousActive = d_->lastActive;
    d_->lastActive = sub;
  });
}

TWorkAreaKeeper::~TWorkAreaKeeper() {
  if (qApp) qApp->removeEventFilter(this);
  delete d_;
}

QMdiSubWindow* TWorkAreaKeeper::Front() const {
  if (QMdiSubWindow* active = area_->activeSubWindow()) return active;
  // The frame is not active (a window over it is): the last one in front.
  return d_->lastActive && area_->subWindowList().contains(d_->lastActive) ? d_->lastActive.data() : nullptr;
}

int TWorkAreaKeeper::OpenWorkWindows() const {
  int n = 0;
  for (QMdiSubWindow* sub : area_->subWindowList())
    if (!d_->closing.contains(sub) && sub->widget()) ++n;
  return n;
}

bool TWorkAreaKeeper::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::ChildPolished:  // a sub-window is complete only by then
    case QEvent::ChildRemoved:
      if (watched == area_->viewport()) {
        auto* sub = qobject_cast<QMdiSubWindow*>(static_cast<QChildEvent*>(e)->child());
        if (sub && e->type() == QEvent::ChildPolished) SubWindowAdded(sub);
        else if (sub) SubWindowRemoved(sub);
      }
      break;
    case QEvent::WindowActivate:
      if (watched == frame_ && d_->pending)
        // After the frame's own focus comes back (which may put another work window in front).
        QMetaObject::invokeMethod(this, &TWorkAreaKeeper::RestorePending, Qt::QueuedConnection);
      break;
    case QEvent::Show:
    case QEvent::Hide:
      if (watched->isWidgetType() && !e->spontaneous()) {
        auto* w = static_cast<QWidget*>(watched);
        const Qt::WindowType type = w->windowType();
        if (w != frame_ && w->isWindow() && (type == Qt::Window || type == Qt::Dialog)) {
          if (e->type() == QEvent::Show) WindowShown(w);
          else WindowHidden(w);
        }
      }
      break;
    default: break;
  }
  return QObject::eventFilter(watched, e);
}

void TWorkAreaKeeper::WindowShown(QWidget* window) {
  if (d_->openers.contains(window)) return;
  TOpener o;
  o.Front = Front();
  for (QMdiSubWindow* sub : area_->subWindowList()) o.Before.insert(sub);
  d_->openers.insert(window, o);
  connect(window, &QObject::destroyed, this, [this, window] { d_->openers.remove(window); });
}

void TWorkAreaKeeper::WindowHidden(QWidget* window) {
  auto it = d_->openers.find(window);
  if (it == d_->openers.end()) return;
  d_->pending = it.value();
  d_->openers.erase(it);
  // The frame may be active already (a dialog of its own closed); otherwise
  // its activation brings the work window back.
  QMetaObject::invokeMethod(this, &TWorkAreaKeeper::RestorePending, Qt::QueuedConnection);
}

void TWorkAreaKeeper::RestorePending() {
  if (!d_->pending) return;
  const TOpener o = *d_->pending;
  QMdiSubWindow* front = o.Front;
  const QList<QMdiSubWindow*> now = area_->subWindowList();
  if (!front || !now.contains(front) || d_->closing.contains(front)) {
    d_->pending.reset();
    return;
  }
  // A work window opened meanwhile (a data entry window from a breakdown) stays in front.
  for (QMdiSubWindow* sub : now)
    if (!o.Before.contains(sub) && !d_->closing.contains(sub)) {
      d_->pending.reset();
      return;
    }
  // Kept until the frame is active: its activation may put another window in front first.
  if (frame_->isActiveWindow()) d_->pending.reset();
  if (area_->activeSubWindow() != front) area_->setActiveSubWindow(front);
}

void TWorkAreaKeeper::SubWindowAdded(QMdiSubWindow* sub) {
  if (d_->subOpeners.contains(sub)) return;
  // It may be in front already by the time it is complete.
  QMdiSubWindow* opener = Front();
  if (opener == sub) opener = d_->previousActive;
  d_->subOpeners.insert(sub, opener);
  connect(sub, &QObject::destroyed, this, [this, sub] {
    d_->subOpeners.remove(sub);
    d_->closing.remove(sub);
  });
  Q_EMIT WorkWindowsChanged();
}

void TWorkAreaKeeper::SubWindowRemoved(QMdiSubWindow* sub) {
  if (d_->closing.contains(sub)) return;
  d_->closing.insert(sub);
  QPointer<QMdiSubWindow> opener = d_->subOpeners.take(sub);
  // A work window gone gives the front back to the one it was opened from.
  QMetaObject::invokeMethod(
      this,
      [this, opener] {
        if (opener && area_->subWindowList().contains(opener) && !d_->closing.contains(opener))
          area_->setActiveSubWindow(opener);
        Q_EMIT WorkWindowsChanged();
      },
      Qt::QueuedConnection);
  Q_EMIT WorkWindowsChanged();
}
