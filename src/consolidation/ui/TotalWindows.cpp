#include "consolidation/ui/TotalWindows.h"

#include "app/ui/Main.h"
#include "consolidation/ui/TotalMode.h"
#include "consolidation/ui/TotalParameters.h"
#include "core/Session.h"

#include <QMdiArea>
#include <QMdiSubWindow>

void InstallTotalWindows() { ReportTotalCommand() = ReportTotalCommandOf; }

void ReportTotalCommandOf(TfrmMain& main) {
  if (!Session) return;
  for (QMdiSubWindow* sub : main.mdiArea->subWindowList())
    if (qobject_cast<TfrmTotalMode*>(sub->widget())) {
      main.mdiArea->setActiveSubWindow(sub);
      return;
    }
  TfrmTotalParameters params(&main);
  if (params.exec() != QDialog::Accepted) return;
  OpenTotalMode(main, params.OrganizationId(), params.Period());
}

TfrmTotalMode* OpenTotalMode(TfrmMain& main, qint64 organizationId, const QDate& period) {
  auto* window = new TfrmTotalMode;
  QMdiSubWindow* sub = main.mdiArea->addSubWindow(window, Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(window, &TfrmTotalMode::SubModeChanged, &main, &TfrmMain::SwitchSubMode);
  QObject::connect(window, &QObject::destroyed, sub, [sub] { sub->close(); });
  main.SwitchSubMode();
  sub->resize(main.mdiArea->size());
  sub->show();
  if (!window->StartTotalController(organizationId, period)) {
    window->close();
    return nullptr;
  }
  sub->showMaximized();
  return window;
}
