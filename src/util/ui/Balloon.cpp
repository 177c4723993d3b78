#include "util/ui/Balloon.h"

#include "util/ui/UiHooks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

namespace {

class TBalloon : public QWidget {
 public:
  TBalloon(QWidget* button, QMessageBox::Icon icon, const QString& title, const QString& text)
      : QWidget(button->window(), Qt::ToolTip | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("balloon"));
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("QWidget#balloon { background: #ffffe1; border: 1px solid #767676; }"));
    auto* iconLabel = new QLabel(this);
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
    if (icon == QMessageBox::Warning) pixmap = QStyle::SP_MessageBoxWarning;
    if (icon == QMessageBox::Critical) pixmap = QStyle::SP_MessageBoxCritical;
    iconLabel->setPixmap(style()->standardIcon(pixmap).pixmap(24, 24));
    auto* titleLabel = new QLabel(QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b>"), this);
    titleLabel->setObjectName(QStringLiteral("lblBalloonTitle"));
    auto* textLabel = new QLabel(DisplayText(text), this);
    textLabel->setObjectName(QStringLiteral("lblBalloonText"));
    auto* head = new QHBoxLayout;
    head->addWidget(iconLabel);
    head->addWidget(titleLabel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->addLayout(head);
    layout->addWidget(textLabel);
    adjustSize();
    const QPoint anchor = button->mapToGlobal(QPoint(button->width() / 2, button->height()));
    move(anchor.x() - width() / 2, anchor.y() + 2);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override { close(); }
};

QHash<const QWidget*, QPointer<TBalloon>>& Balloons() {
  static QHash<const QWidget*, QPointer<TBalloon>> balloons;
  return balloons;
}

}  // namespace

bool IsBalloonShown(const QWidget* button) {
  const QPointer<TBalloon> b = Balloons().value(button);
  return b && b->isVisible();
}

void ShowBalloon(QWidget* button, QMessageBox::Icon icon, const QString& title, const QString& text) {
  if (!button || IsBalloonShown(button)) return;
  auto* balloon = new TBalloon(button, icon, title, text);
  Balloons().insert(button, balloon);
  // A button that goes away takes its balloon with it.
  QObject::connect(button, &QObject::destroyed, balloon, [button] {
    if (const QPointer<TBalloon> b = Balloons().take(button)) b->close();
  });
  balloon->show();
}

void HideBalloon(const QWidget* button) {
  if (const QPointer<TBalloon> b = Balloons().take(button)) b->close();
}
