// rdxgui: opens one work window of the program on its own, against the
// configured database (or --db PATH), for developers and for screenshots.
//
//   rdxgui input [--db PATH] [--org ID] [--report CODE] [--sheet N] [--shot FILE.png]
//
// The session is loaded as at start-up (user, institution, report set, period).
// With --shot the window is drawn into FILE.png and the program ends.

#include "app/AppControl.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/ui/InputModeLow.h"
#include "util/ui/UiHooks.h"
#include "report/FieldCatalogsDb.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTimer>

#include <cstdio>

namespace {

QString Option(const QStringList& args, const char* name) {
  const qsizetype i = args.indexOf(QLatin1String(name));
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("RDX"));
  QApplication::setOrganizationName(QStringLiteral("RDX"));
  const QStringList args = app.arguments().mid(1);
  if (args.value(0) != QLatin1String("input")) {
    std::fprintf(stderr, "usage: rdxgui input [--db PATH] [--org ID] [--report CODE] [--sheet N] [--shot FILE.png]\n");
    return 2;
  }
  InstallUiHooks();
  TSession session;
  Session = &session;
  TdmDB db;
  dmDB = &db;
  TDbFieldCatalogs fieldCatalogs(db);  // the field model looks its catalog codes up here
  TAppControl control(db);
  control.LoadDBConfig();
  if (!Option(args, "--db").isEmpty()) {
    db.SetDatabaseName(Option(args, "--db"));
    session.DBPath = db.DatabaseName();
  }
  if (!control.ConnectDB()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(db.GetLastError()));
    return 1;
  }
  control.LoadDefaultUser();
  control.LoadDefaultOrganization();
  control.LoadDefaultReportSet();
  control.LoadDefaultMonth();
  control.LoadDefaultYear();
  control.LoadTemplatesDir();
  control.LoadOtherSettings();
  session.Mode = 1;

  auto* window = new TfrmInputModeLow;
  window->resize(1200, 760);
  window->show();
  const QString org = Option(args, "--org");
  if (!window->StartInputController(org.isEmpty() ? -1 : org.toLongLong())) return 1;
  const QString code = Option(args, "--report");
  if (!code.isEmpty()) {
    const QList<TCatalogEntity>& list = window->Engine()->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].CatElCode == code) window->SelectReportIndex(i);
  }
  const QString sheet = Option(args, "--sheet");
  if (!sheet.isEmpty()) window->cbFin->setCurrentIndex(sheet.toInt());
  const QString shot = Option(args, "--shot");
  if (!shot.isEmpty()) {
    QTimer::singleShot(300, [window, shot] {
      window->grab().save(shot);
      QApplication::quit();
    });
  }
  const int rc = app.exec();
  dmDB = nullptr;
  Session = nullptr;
  return rc;
}
