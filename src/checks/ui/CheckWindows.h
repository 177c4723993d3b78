#pragma once
// The check windows' entry points: installing them into the data entry
// window's "Контроль" command and the check engine's summary, and the run that
// the command and "Повторная проверка" share.

class QWidget;
class TCheckControl;
class TfrmInputModeLow;

// Installs the "Контроль" command of the data entry window and the look at an
// institution's check runs. Called once at start (and by window tests).
void InstallCheckWindows();

// Asks the parameters of a run (TfrmCheckOrgType) and runs the checks of
// `engine`. True when the run completed. False when the user cancelled
// (nothing is shown) or the run failed: then the engine's message is shown
// titled "Ошибка", never a success.
bool RunCheckSet(TCheckControl& engine, QWidget* parent);

// The "Контроль" command for `input` after its report was saved: an open
// results window is brought back and refreshed; otherwise, unless a run is in
// progress, the checks run and their summary follows.
void InputControlCommand(TfrmInputModeLow& input);
