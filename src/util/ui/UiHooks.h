#pragma once
// The window side of the utility hooks: message boxes with Russian buttons, the
// progress window, counting the visible windows. Installed once by the program
// at start; tests of windows install them too and then replace the dialog hook
// with a recorder.

#include <QDialog>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QWidget;

void InstallUiHooks();

// Turns the program's "\r" / "\r\n" line breaks into "\n" for display.
QString DisplayText(const QString& text);

// The progress window of the progress protocol.
class TfrmProgress : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmProgress(QWidget* parent = nullptr);
  QLabel* lblProgress;
  QProgressBar* prgBar;
  QPushButton* btnCancel;
  bool Stopped = false;

 protected:
  void reject() override;  // Escape and the close box do nothing: only "Отмена" stops
};

// Index of the first checked action of a menu, -1 when none.
int CheckedItemIndex(const QMenu* menu);
// Moves a frame child to the top-left corner of the frame's client area and
// sizes it to the client area less the margins.
void PlaceChildForm(QWidget* child);
