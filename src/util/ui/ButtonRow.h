#pragma once
// The OK and "Отмена" buttons at the foot of a dialog, made one way for every
// dialog that has them.

class QDialog;
class QHBoxLayout;
class QPushButton;

struct TOkCancelButtons {
  QPushButton* OK = nullptr;      // objectName "btnOK", caption "OK"
  QPushButton* Cancel = nullptr;  // objectName "btnCancel", caption "Отмена"
};

// Makes the two buttons of `dialog`. Every dialog spells OK the same way, in
// Latin letters, as the message boxes do. OK is the dialog's default button
// unless `okDefault` is false; the caller connects its click. Cancel rejects
// the dialog.
TOkCancelButtons MakeOkCancelButtons(QDialog* dialog, bool okDefault = true);

// The row of the buttons: a stretch, then OK and Cancel on the right. The
// caller adds it to the dialog's layout (and may put more widgets before).
QHBoxLayout* OkCancelRow(const TOkCancelButtons& buttons);
