#pragma once
// What the data entry window and the consolidation window do alike around
// their report engine: their place among the main window's children, the status
// line, the busy caption and the account filter of the shared pane.

#include <QStringList>
#include <QStyle>
#include <QWidget>

// The windows built on this base name these in their members.
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QToolBar;
class QVBoxLayout;
class TGridView;
class TReportEngine;
class TReportPane;

class TReportWindow : public QWidget {
  Q_OBJECT
 public:
  // Named `name`, captioned `caption` until its engine names the institution;
  // it is deleted when it closes.
  TReportWindow(const QString& name, const QString& caption, QWidget* parent);

  // The choices of the open report (parts of the pane), by their names.
  QWidget* pnlReportParams = nullptr;
  QLabel* lblOrgType = nullptr;
  QComboBox* cbOrgType = nullptr;
  QLabel* lblFin = nullptr;
  QComboBox* cbFin = nullptr;
  QLabel* lblAccount = nullptr;
  QComboBox* cbAccount = nullptr;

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
  // The caption says the window is busy, or names the institution again
  // (followed by the note, when there is one).
  void Busy(bool busy);
  // A few words after the institution in the caption ("принят ..."); empty: none.
  void SetCaptionNote(const QString& note);
  // The engine takes the account chosen in the pane.
  void ApplyAccountFilter();
  // The user chose another account: the groups are drawn again.
  void AccountChanged(int index);
  // The user chose another report in the list, or another financing or institution type.
  virtual void ReportListClicked(int index) = 0;
  virtual void ParamsChanged() = 0;

  // Building the window: a tool bar `name` of buttons with captions under
  // their icons, its buttons, the menu "pmOther" behind a button, its items.
  QToolBar* MakeToolBar(const char* name);
  QAction* AddTool(QToolBar* bar, const char* name, const char* caption, QStyle::StandardPixmap icon);
  QMenu* MakeOtherMenu(QToolBar* bar, QAction* button);
  QAction* AddMenuItem(QMenu* menu, const char* name, const char* caption);
  // The shared pane named after the window (`name`), with the account filter's
  // choices `accounts` ("все" first), under `root`; its choices hidden until a
  // report is open and its signals connected to the handlers above.
  void MakePane(const QString& name, const QStringList& accounts, QVBoxLayout* root);

  TReportPane* pane_ = nullptr;

 private:
  void ShowCaption();

  QString caption_;  // the engine's caption: the institution, or the busy words
  QString note_;
  bool busy_ = false;
};
