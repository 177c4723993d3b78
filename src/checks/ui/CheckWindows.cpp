#include "checks/ui/CheckWindows.h"

#include "checks/CheckControl.h"
#include "checks/ui/CheckModeInfo.h"
#include "checks/ui/CheckModeResults.h"
#include "checks/ui/CheckOrgType.h"
#include "db/DBManager.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>

namespace {

// The data entry window whose run the summary window sums up.
QPointer<TfrmInputModeLow> gSummaryInput;

QWidget* MainWindowOr(QWidget* fallback) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return fallback;
}

void ShowSummary(const TCheckCounts& counts) {
  TfrmCheckModeInfo& info = CheckModeInfoWindow();
  info.Input = gSummaryInput;
  info.InitCheckMode(counts.Warnings, counts.Errors);
  info.exec();
}

}  // namespace

void InstallCheckWindows() {
  InputCheckCommand() = InputControlCommand;
  CheckSummaryHook() = ShowSummary;
}

bool RunCheckSet(TCheckControl& engine, QWidget* parent) {
  // The run reads the check rows through the data set the results list
  // filters: it must see all of them.
  if (dmDB) dmDB->IBDataSetAlter4.SetFiltered(false);
  const std::optional<TCheckOptions> options = AskCheckOptions(engine.OrgTypesPresent(), MainWindowOr(parent));
  if (!options) return false;
  if (engine.CheckReportSet(*options)) return true;
  TUtils::ErrorDialog(engine.GetLastError(), QStringLiteral("Ошибка"));
  return false;
}

void InputControlCommand(TfrmInputModeLow& input) {
  TCheckControl* engine = input.CheckEngine();
  if (!engine) return;
  if (TfrmCheckModeResults* open = CurrentCheckResultsWindow) {
    // Back from the task bar it reads itself again; otherwise it is refreshed here.
    if (open->isMinimized())
      open->showNormal();
    else
      open->FormShow();
    open->raise();
    open->activateWindow();
    return;
  }
  if (engine->Started()) return;
  engine->SetStarted(true);
  const bool ran = RunCheckSet(*engine, &input);
  engine->SetStarted(false);
  if (!ran) return;
  // The counts of the run itself: what it stored, all or nothing. A list that
  // cannot be read afterwards is reported by the results window, never taken
  // for a run without violations.
  const TCheckCounts counts = engine->ResultCounts();
  if (!counts.Any()) {
    TUtils::InformationDialog(CheckSummaryText(counts));
    return;
  }
  gSummaryInput = &input;
  ShowSummary(counts);
  gSummaryInput = nullptr;
}
