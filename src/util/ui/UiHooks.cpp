#include "util/ui/UiHooks.h"

#include "util/Utils.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

QString DisplayText(const QString& text) {
  QString s = text;
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

namespace {

int ShowMessageBox(const TDialogRequest& r) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(r.Title);
  box.setText(DisplayText(r.Text));
  switch (r.Kind) {
    case TDialogKind::Information: {
      box.setIcon(QMessageBox::Information);
      box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
      box.exec();
      return mrOk;
    }
    case TDialogKind::Error: {
      box.setIcon(QMessageBox::Critical);
      box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
      box.exec();
      return mrOk;
    }
    case TDialogKind::Confirmation: {
      box.setIcon(QMessageBox::Question);
      QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
      QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
      box.setDefaultButton(r.DefButton == 1 ? ok : cancel);
      box.setEscapeButton(cancel);
      box.exec();
      return box.clickedButton() == ok ? mrOk : mrCancel;
    }
    case TDialogKind::YesNoCancel: {
      box.setIcon(QMessageBox::Question);
      QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
      QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
      QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
      box.setDefaultButton(r.DefButton == 1 ? yes : no);
      box.setEscapeButton(cancel);
      box.exec();
      if (box.clickedButton() == yes) return mrYes;
      if (box.clickedButton() == no) return mrNo;
      return mrCancel;
    }
    case TDialogKind::YesNo: {
      box.setIcon(QMessageBox::Question);
      QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
      QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
      box.setDefaultButton(r.DefButton == 1 ? yes : no);
      box.setEscapeButton(no);
      box.exec();
      return box.clickedButton() == yes ? mrYes : mrNo;
    }
  }
  return mrCancel;
}

class TProgressWindowSink : public TProgressSink {
 public:
  void Progress(int pos, const QString& text, const QString& caption, bool canStop, bool modal) override {
    if (pos == -1) {
      if (!window_) return;
      if (modal) {
        for (const QPointer<QWidget>& w : disabled_)
          if (w) w->setEnabled(true);
        disabled_.clear();
      }
      window_->close();
      delete window_;
      return;
    }
    if (!window_) {
      window_ = new TfrmProgress(MainWindow());
    }
    window_->Stopped = false;
    if (window_->lblProgress->text() != DisplayText(text)) window_->lblProgress->setText(DisplayText(text));
    if (pos == 0) window_->setWindowTitle(caption);
    if (!caption.isEmpty() && caption != window_->windowTitle()) window_->setWindowTitle(caption);
    window_->prgBar->setValue(qBound(0, pos, 100));
    window_->btnCancel->setEnabled(canStop);
    if (modal) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == window_ || !w->isEnabled() || !w->isVisible()) continue;
        w->setEnabled(false);
        disabled_.append(w);
      }
      // The progress window's parent may have been disabled with the rest; keep it usable.
      window_->setEnabled(true);
    }
    window_->show();
    QCoreApplication::processEvents();
  }

  bool Stopped() override { return window_ && window_->Stopped; }

 private:
  static QWidget* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("QMainWindow")) return w;
    return nullptr;
  }
  QPointer<TfrmProgress> window_;
  QList<QPointer<QWidget>> disabled_;
};

int CountVisibleWindows() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w->inherits("QMenu")) continue;
    ++n;
    // Frame children count as windows of their own.
    for (QMdiArea* area : w->findChildren<QMdiArea*>())
      for (QMdiSubWindow* sub : area->subWindowList())
        if (sub->isVisible()) ++n;
  }
  return n;
}

}  // namespace

TfrmProgress::TfrmProgress(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  lblProgress = new QLabel(this);
  lblProgress->setObjectName(QStringLiteral("lblProgress"));
  lblProgress->setWordWrap(true);
  lblProgress->setMinimumWidth(360);
  prgBar = new QProgressBar(this);
  prgBar->setObjectName(QStringLiteral("prgBar"));
  prgBar->setRange(0, 100);
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  connect(btnCancel, &QPushButton::clicked, this, [this] { Stopped = true; });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblProgress);
  layout->addWidget(prgBar);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  setFixedSize(sizeHint().expandedTo(QSize(400, 0)));
}

void TfrmProgress::reject() {}

void InstallUiHooks() {
  static TProgressWindowSink sink;
  TUiHooks& hooks = UiHooks();
  hooks.Dialog = ShowMessageBox;
  hooks.ProgressSink = &sink;
  hooks.VisibleFormCount = CountVisibleWindows;
}

int CheckedItemIndex(const QMenu* menu) {
  const QList<QAction*> actions = menu->actions();
  for (int i = 0; i < actions.size(); ++i)
    if (actions[i]->isChecked()) return i;
  return -1;
}

void PlaceChildForm(QWidget* child) {
  QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(child);
  if (!sub) sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
  QWidget* target = sub ? static_cast<QWidget*>(sub) : child;
  QWidget* area = target->parentWidget();
  if (!area) return;
  // QMdiArea places children inside its viewport, which is already the free
  // client area between tool bar and status bar: a small margin is enough.
  const QSize client = area->size();
  target->setGeometry(0, 0, qMax(100, client.width() - 5), qMax(100, client.height() - 5));
}
