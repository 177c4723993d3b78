#pragma once
// The replaceable hooks through which code below the windows reaches them:
// message boxes, the progress window, counting visible windows, opening a file
// with the desktop. The user interface installs them at start (util/ui/UiHooks);
// tests replace them with recorders.

#include <QString>

#include <functional>

enum class TDialogKind { Information, Error, Confirmation, YesNoCancel, YesNo };

// Button codes returned by the dialogs (the values the program has always used).
enum TDialogResult : int { mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

struct TDialogRequest {
  TDialogKind Kind = TDialogKind::Information;
  QString Text;   // as written: "\r" and "\r\n" are line breaks
  QString Title;
  int DefButton = 1;
};

// Shows a dialog and returns the button code. Without a handler dialogs go to
// stderr; a confirmation then answers Cancel (No for Yes/No/Cancel) so that a
// headless run never takes a destructive branch by default.
using TDialogHandler = std::function<int(const TDialogRequest&)>;

// The progress window as the engines see it.
class TProgressSink {
 public:
  virtual ~TProgressSink() = default;
  virtual void Progress(int pos, const QString& text, const QString& caption, bool canStop,
                        bool modal) = 0;
  virtual bool Stopped() = 0;
};

struct TUiHooks {
  TDialogHandler Dialog;
  TProgressSink* ProgressSink = nullptr;            // not owned
  std::function<int()> VisibleFormCount;            // windows shown by the application
  std::function<bool(const QString&)> OpenWithShell;  // open a file or address
};

// The installed hooks; replace the members to redirect. Returns the previous value
// on set so that tests can restore it.
TUiHooks& UiHooks();

// Shows a dialog through the installed hook. Without a handler the text goes to
// stderr and a question answers Cancel (No for Yes/No and Yes/No/Cancel).
int ShowDialog(TDialogKind kind, const QString& text, const QString& title, int defButton = 1);
