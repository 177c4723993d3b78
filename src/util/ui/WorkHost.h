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
