#pragma once
// What the data entry window and the consolidation window do alike around
// their report engine: their place among the main window's children, the status
// line, the busy caption and the account filter of the shared pane.

#include <QWidget>

class TReportEngine;
class TReportPane;

class TReportWindow : public QWidget {
  Q_OBJECT
 public:
  // Named `name`, captioned `caption` until its engine names the institution;
  // it is deleted when it closes.
  TReportWindow(const QString& name, const QString& caption, QWidget* parent);

 Q_SIGNALS:
  // The session's sub-mode changed (the window opened or closed).
  void SubModeChanged();
  // A short notice for the status bar ("Отчет ... сохранен ...", "Свод ...").
  void StatusMessage(const QString& text);

 protected:
  bool event(QEvent* e) override;
  // The window's engine; null before it is started.
  virtual TReportEngine* ReportEngine() const = 0;
  // The grid shows the engine's report again.
  virtual void Redraw() = 0;
  // A message in the main window's status bar (and StatusMessage).
  void ShowStatus(const QString& text);
  // The caption says the window is busy, or names the institution again.
  void Busy(bool busy);
  // The engine takes the account chosen in the pane.
  void ApplyAccountFilter();
  // The user chose another account: the groups are drawn again.
  void AccountChanged(int index);

  TReportPane* pane_ = nullptr;
};
