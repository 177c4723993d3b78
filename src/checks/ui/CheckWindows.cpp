#include "checks/ui/CheckWindows.h"

#include "checks/CheckControl.h"
#include "checks/ui/CheckModeInfo.h"
#include "checks/ui/CheckModeResults.h"
#include "checks/ui/CheckOrgType.h"
#include "db/DBManager.h"
#include "report/ui/InputModeHigh.h"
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
  info.InitCheckMode(counts.Warnings, counts.Errors, counts.SkippedNoReport);
  info.exec();
}

// The acceptance window's look at an institution's checks: the results list
// belongs to a data entry window's run, so the recorded runs of the period are
// shown, latest first (the first one is what the list's state is made from).
void ShowCheckRuns(QWidget*, qint64 orgId, const QDate& period) {
  if (!dmDB) return;
  TDataRows runs;
  const bool read = dmDB->CheckRuns_GetByOrg(orgId, period, &runs);
  QStringList lines;
  lines << QStringLiteral("Проверки учреждения %1 за %2:")
               .arg(dmDB->Organizations_GetNameById(orgId), period.toString(QStringLiteral("MM.yyyy")));
  for (int r = 0; r < runs.Rows.size(); ++r) {
    const auto v = [&](const char* f) { return runs.Value(r, runs.ColumnIndex(QLatin1String(f))); };
    lines << QStringLiteral("%1, %2: проверено %3, ошибок %4, предупреждений %5")
                 .arg(v("RUNTIME").toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")), v("REPORTSETNAME").toString())
                 .arg(v("CHECKS").toInt())
                 .arg(v("ERRORS").toInt())
                 .arg(v("WARNINGS").toInt());
  }
  if (!read) {
    TUtils::ErrorDialog(dmDB->GetLastError());
    return;
  }
  if (runs.Rows.isEmpty()) lines << QStringLiteral("проверки не выполнялись");
  TUtils::InformationDialog(lines.join(QLatin1Char('\r')));
}

}  // namespace

void InstallCheckWindows() {
  InputCheckCommand() = InputControlCommand;
  CheckRunsCommand() = ShowCheckRuns;
}

bool RunCheckSet(TCheckControl& engine, QWidget* parent) {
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
  // for a run without violations. A run that checked nothing says so instead
  // of reporting a success.
  const TCheckCounts counts = engine->ResultCounts();
  if (!counts.Any()) {
    TUtils::InformationDialog(CheckSummaryText(counts));
    return;
  }
  gSummaryInput = &input;
  ShowSummary(counts);
  gSummaryInput = nullptr;
}
