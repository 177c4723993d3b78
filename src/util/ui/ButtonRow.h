#pragma once
// The OK and "Отмена" buttons at the foot of a dialog, made one way for every
// dialog that has them.

class QDialog;
class QHBoxLayout;
class QPushButton;
class QString;

struct TOkCancelButtons {
  QPushButton* OK = nullptr;      // objectName "btnOK"
  QPushButton* Cancel = nullptr;  // objectName "btnCancel", caption "Отмена"
};

// Makes the two buttons of `dialog`. OK says `okCaption`: each dialog keeps its
// own ("OK" in Latin letters in some, "ОК" in Cyrillic in others). OK is the
// dialog's default button unless `okDefault` is false; the caller connects
// its click. Cancel rejects the dialog.
TOkCancelButtons MakeOkCancelButtons(QDialog* dialog, const QString& okCaption, bool okDefault = true);

// The row of the buttons: a stretch, then OK and Cancel on the right. The
// caller adds it to the dialog's layout (and may put more widgets before).
QHBoxLayout* OkCancelRow(const TOkCancelButtons& buttons);
