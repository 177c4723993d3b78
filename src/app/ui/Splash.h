#pragma once
// The About window, which also serves as the splash at start.

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class TThreadedTimer;

class TfrmSplash : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSplash(QWidget* parent = nullptr);
  // Turns the window into a borderless stay-on-top splash that closes itself
  // after one second (five with a greeting picture).
  void Splash();

  QLabel* imgLogo;
  QLabel* lblProduct;
  QLabel* lblVersion;
  QLabel* lblDBVersion;
  QLabel* lblSiteAddr;
  QLabel* lblMailAddr;
  QLabel* imgGreeting;
  QPushButton* btnOK;
  TThreadedTimer* Timer;

  // The database version line of the About window; empty while not connected.
  // Set by the database layer once it exists.
  static inline std::function<QString()> DatabaseVersionText;
};
