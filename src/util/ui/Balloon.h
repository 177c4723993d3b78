#pragma once
// Balloon notices pointing at a tool-bar button: "new reports on the server",
// "a new program version". One balloon per button; a click on it closes it.

#include <QMessageBox>
#include <QString>

class QWidget;

// True when a visible balloon points at `button`.
bool IsBalloonShown(const QWidget* button);
// Shows a balloon under the bottom centre of `button` unless one is shown.
void ShowBalloon(QWidget* button, QMessageBox::Icon icon, const QString& title, const QString& text);
// Hides the balloon of `button`, if any.
void HideBalloon(const QWidget* button);
