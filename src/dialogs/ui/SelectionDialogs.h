#pragma once
// The selection dialogs the windows share: one instance of each kind, made on
// first use and reused for the rest of the run (they keep their filter group,
// current column and search mode from one opening to the next). Their owner
// destroys them when the application object goes away, so that they store
// their search mode at the end as they do when it is chosen.

class TfrmSelectionDialog;
class TfrmSelection2Dialog;
class TfrmSelection3Dialog;

// The shared instances. A QApplication must exist.
TfrmSelectionDialog& SharedSelectionDialog();
TfrmSelection2Dialog& SharedSelection2Dialog();
TfrmSelection3Dialog& SharedSelection3Dialog();
// Destroys the shared instances now (the next call makes new ones); done
// before the application object is destroyed at the latest.
void DestroySharedSelectionDialogs();
// True while any shared instance exists.
bool SharedSelectionDialogsExist();
