#include "report/ui/ReportWindow.h"

#include "report/ReportDocument.h"
#include "report/ui/ReportPane.h"
#include "util/ui/UiHooks.h"
#include "xls/ui/GridView.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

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
  TReportEngine* engine = ReportEngine();
  if (!engine) return;
  caption_ = engine->GetWindowCaption(!busy);
  busy_ = busy;
  ShowCaption();
}

void TReportWindow::SetCaptionNote(const QString& note) {
  note_ = note;
  if (caption_.isEmpty()) caption_ = windowTitle();
  ShowCaption();
}

void TReportWindow::ShowCaption() {
  setWindowTitle(busy_ || note_.isEmpty() ? caption_ : caption_ + QStringLiteral(" - ") + note_);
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

QToolBar* TReportWindow::MakeToolBar(const char* name) {
  auto* bar = new QToolBar(this);
  bar->setObjectName(QLatin1String(name));
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  return bar;
}

QAction* TReportWindow::AddTool(QToolBar* bar, const char* name, const char* caption, QStyle::StandardPixmap icon) {
  QAction* a = bar->addAction(style()->standardIcon(icon), QString::fromUtf8(caption));
  a->setObjectName(QLatin1String(name));
  return a;
}

QMenu* TReportWindow::MakeOtherMenu(QToolBar* bar, QAction* button) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("pmOther"));
  button->setMenu(menu);
  if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(button))) b->setPopupMode(QToolButton::InstantPopup);
  return menu;
}

QAction* TReportWindow::AddMenuItem(QMenu* menu, const char* name, const char* caption) {
  QAction* a = menu->addAction(QString::fromUtf8(caption));
  a->setObjectName(QLatin1String(name));
  return a;
}

void TReportWindow::MakePane(const QString& name, const QStringList& accounts, QVBoxLayout* root) {
  pane_ = new TReportPane(name, accounts, this);
  root->addWidget(pane_, 1);
  pnlReportParams = pane_->Params;
  lblOrgType = pane_->LblOrgType;
  cbOrgType = pane_->OrgType;
  lblFin = pane_->LblFin;
  cbFin = pane_->Fin;
  lblAccount = pane_->LblAccount;
  cbAccount = pane_->Account;
  pnlReportParams->hide();
  connect(pane_, &TReportPane::ReportChosen, this, [this](int index) { ReportListClicked(index); });
  connect(pane_, &TReportPane::ChoiceChanged, this, [this] { ParamsChanged(); });
  connect(pane_, &TReportPane::AccountChosen, this, &TReportWindow::AccountChanged);
}
