#include "dialogs/ui/Selection3Dialog.h"

TfrmSelection3Dialog::TfrmSelection3Dialog(QWidget* parent) : TSelectionGridsDialog(3, true, parent) {
  setObjectName(QStringLiteral("frmSelection3Dialog"));
}
