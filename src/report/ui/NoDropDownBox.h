#pragma once
// A combo box whose list never opens: a click, a double click, F4 or Alt+Down
// raise DropDown instead, and the owner opens a selection dialog there.

#include <QComboBox>

class TNoDropDownBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TNoDropDownBox(QWidget* parent = nullptr);
  void showPopup() override;

 Q_SIGNALS:
  void DropDown();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
};
