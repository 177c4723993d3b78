#include "dialogs/ui/SelectionDialogs.h"

#include "dialogs/ui/Selection2Dialog.h"
#include "dialogs/ui/Selection3Dialog.h"
#include "dialogs/ui/SelectionDialog.h"

#include <QCoreApplication>

#include <utility>

namespace {

// Plain pointers: the owner runs before QApplication's own teardown, while
// widgets may still be destroyed; a static destructor would run after it.
struct TSharedSelection {
  TfrmSelectionDialog* One = nullptr;
  TfrmSelection2Dialog* Two = nullptr;
  TfrmSelection3Dialog* Three = nullptr;
  bool Registered = false;
};

TSharedSelection& Shared() {
  static TSharedSelection s;
  return s;
}

template <typename D>
D& Make(D*& slot) {
  TSharedSelection& s = Shared();
  if (!s.Registered) {
    // Called from the application object's destructor, before it takes the widgets down.
    qAddPostRoutine(DestroySharedSelectionDialogs);
    s.Registered = true;
  }
  if (!slot) slot = new D;
  return *slot;
}

}  // namespace

TfrmSelectionDialog& SharedSelectionDialog() { return Make(Shared().One); }
TfrmSelection2Dialog& SharedSelection2Dialog() { return Make(Shared().Two); }
TfrmSelection3Dialog& SharedSelection3Dialog() { return Make(Shared().Three); }

void DestroySharedSelectionDialogs() {
  TSharedSelection& s = Shared();
  delete std::exchange(s.One, nullptr);
  delete std::exchange(s.Two, nullptr);
  delete std::exchange(s.Three, nullptr);
}

bool SharedSelectionDialogsExist() {
  const TSharedSelection& s = Shared();
  return s.One || s.Two || s.Three;
}
