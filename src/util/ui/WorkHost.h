#pragma once
// The frame that work windows open in, as the subsystems' windows see it: they
// open their windows in its work area and tell it when the session's sub-mode
// changed. The main window implements it; the windows below it never include
// the main window itself.

#include <QComboBox>

#include <functional>

class QMdiArea;
class QWidget;

class TWorkHost {
 public:
  virtual ~TWorkHost() = default;
  // The multiple-document area work windows are children of.
  virtual QMdiArea* WorkArea() = 0;
  // The parent of dialogs opened on the host's behalf.
  virtual QWidget* HostWidget() = 0;
  // The session's sub-mode changed: the host derives its commands again.
  virtual void SubModeChanged() = 0;
};

// A command of the frame that a subsystem's windows install at start (the frame
// does not link them). Without it the command is not offered.
using TWorkCommand = std::function<void(TWorkHost&)>;
// "Сводный отчет", installed by the consolidation windows.
TWorkCommand& ReportTotalCommand();

// A list box that opens a window of its own (the selection dialog) where a
// combo box drops its list down.
class TChoiceComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TChoiceComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}
  std::function<void()> OnOpen;
  void showPopup() override {
    if (OnOpen) OnOpen();
  }
};

class QMdiSubWindow;

// Keeps the work area's front window where the user left it. A window opened
// over the work area (a dialog, a message, a breakdown, a data entry window of
// its own) remembers the work window that was in front when it opened; when it
// goes, that work window comes to the front again, once the frame is active, so
// that the next click lands where the user aimed it. A work window that opened
// meanwhile stays in front instead, and a work window that closes gives the
// front back to the one it was opened from. It also tells when the set of work
// windows changed (one gone or added), for the frame to derive its commands.
class TWorkAreaKeeper : public QObject {
  Q_OBJECT
 public:
  TWorkAreaKeeper(QMdiArea* area, QWidget* frame);
  ~TWorkAreaKeeper() override;
  // The work windows open now: every sub-window of the area, but one that is
  // closing.
  int OpenWorkWindows() const;

 Q_SIGNALS:
  void WorkWindowsChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  struct TOpener;
  void WindowShown(QWidget* window);
  void WindowHidden(QWidget* window);
  void SubWindowAdded(QMdiSubWindow* sub);
  void SubWindowRemoved(QMdiSubWindow* sub);
  void RestorePending();
  QMdiSubWindow* Front() const;

  QMdiArea* area_;
  QWidget* frame_;
  struct TState;
  TState* d_;
};
