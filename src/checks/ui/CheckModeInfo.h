#pragma once
// The summary after a check run that found violations ("Контроль"): how many
// warnings and errors, "Просмотреть" for the results list, "Выйти".

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class TfrmInputModeLow;

class TfrmCheckModeInfo : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCheckModeInfo(QWidget* parent = nullptr);

  // Stores the counts the next showing reads (larger counts show as 65535);
  // checks skipped for want of their reports get a line of their own.
  void InitCheckMode(int warningsCount, int errorsCount, int skippedNoReport = 0);
  // The data entry window whose run is summed up: "Просмотреть" opens the
  // results window owned by it.
  QPointer<TfrmInputModeLow> Input;

  QLabel* lblCheckModeInfo;
  QPushButton* btnView;  // "Просмотреть"
  QPushButton* btnExit;  // "Выйти"

  // "Просмотреть": the results window of Input, published as
  // CurrentCheckResultsWindow and shown beside the data entry window; the
  // summary closes.
  void View();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  quint16 FWarningsCount = 0;
  quint16 FErrorsCount = 0;
  int FSkippedNoReport = 0;
};

// The summary window of the run: made on first use, it lives until the
// process ends.
TfrmCheckModeInfo& CheckModeInfoWindow();
