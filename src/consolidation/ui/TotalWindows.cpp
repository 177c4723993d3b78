#include "consolidation/ui/TotalWindows.h"

#include "consolidation/ui/TotalMode.h"
#include "consolidation/ui/TotalParameters.h"
#include "core/Session.h"
#include "util/ui/WorkHost.h"

#include <QMdiArea>
#include <QMdiSubWindow>

void InstallTotalWindows() { ReportTotalCommand() = ReportTotalCommandOf; }

void ReportTotalCommandOf(TWorkHost& host) {
  if (!Session) return;
  for (QMdiSubWindow* sub : host.WorkArea()->subWindowList())
    if (qobject_cast<TfrmTotalMode*>(sub->widget())) {
      host.WorkArea()->setActiveSubWindow(sub);
      return;
    }
  TfrmTotalParameters params(host.HostWidget());
  if (params.exec() != QDialog::Accepted) return;
  OpenTotalMode(host, params.OrganizationId(), params.Period());
}

TfrmTotalMode* OpenTotalMode(TWorkHost& host, qint64 organizationId, const QDate& period) {
  QMdiArea* area = host.WorkArea();
  auto* window = new TfrmTotalMode;
  QMdiSubWindow* sub = area->addSubWindow(window, Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(window, &TfrmTotalMode::SubModeChanged, area, [&host] { host.SubModeChanged(); });
  QObject::connect(window, &QObject::destroyed, sub, [sub] { sub->close(); });
  host.SubModeChanged();
  sub->resize(area->size());
  sub->show();
  if (!window->StartTotalController(organizationId, period)) {
    window->close();
    return nullptr;
  }
  sub->showMaximized();
  return window;
}
