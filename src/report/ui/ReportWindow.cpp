#include "report/ui/ReportWindow.h"

#include "report/ReportDocument.h"
#include "report/ui/ReportPane.h"
#include "util/ui/UiHooks.h"
#include "xls/ui/GridView.h"

#include <QComboBox>
#include <QEvent>
#include <QMainWindow>
#include <QStatusBar>

namespace {

// A private message of the main window: every child places itself again.
constexpr int kChildPlaceEvent = 1122;

}  // namespace

TReportWindow::TReportWindow(const QString& name, const QString& caption, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(caption);
}

bool TReportWindow::event(QEvent* e) {
  if (e->type() == QEvent::Type(kChildPlaceEvent)) {
    PlaceChildForm(this);
    return true;
  }
  return QWidget::event(e);
}

void TReportWindow::ShowStatus(const QString& text) {
  Q_EMIT StatusMessage(text);
  if (auto* main = qobject_cast<QMainWindow*>(window())) main->statusBar()->showMessage(text, 15000);
}

void TReportWindow::Busy(bool busy) {
  if (TReportEngine* engine = ReportEngine()) setWindowTitle(engine->GetWindowCaption(!busy));
}

void TReportWindow::ApplyAccountFilter() {
  if (TReportEngine* engine = ReportEngine()) engine->SetAccountFilter(pane_->Account->currentIndex(), pane_->Account->currentText());
}

void TReportWindow::AccountChanged(int index) {
  TReportEngine* engine = ReportEngine();
  if (!engine || !engine->ReportOpened() || index == engine->AccIndex()) return;
  ApplyAccountFilter();
  Redraw();
  pane_->Grid->setFocus();
}
