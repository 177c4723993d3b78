#include "report/ui/NoDropDownBox.h"

#include <QKeyEvent>
#include <QMouseEvent>

TNoDropDownBox::TNoDropDownBox(QWidget* parent) : QComboBox(parent) {}

void TNoDropDownBox::showPopup() { Q_EMIT DropDown(); }

void TNoDropDownBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    setFocus(Qt::MouseFocusReason);
    Q_EMIT DropDown();
    e->accept();
    return;
  }
  QComboBox::mousePressEvent(e);
}

void TNoDropDownBox::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    Q_EMIT DropDown();
    e->accept();
    return;
  }
  QComboBox::mouseDoubleClickEvent(e);
}

void TNoDropDownBox::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  const bool alt = e->modifiers() & Qt::AltModifier;
  if (key == Qt::Key_F4 || (alt && key == Qt::Key_Down)) {
    Q_EMIT DropDown();
    e->accept();
    return;
  }
  // No stepping through the entries: the choice is made in the dialog.
  if (key == Qt::Key_Up || key == Qt::Key_Down || (!isEditable() && (key == Qt::Key_Left || key == Qt::Key_Right))) {
    e->accept();
    return;
  }
  QComboBox::keyPressEvent(e);
}

void TNoDropDownBox::wheelEvent(QWheelEvent* e) { e->accept(); }
