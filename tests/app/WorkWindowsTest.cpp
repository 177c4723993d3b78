// The main window's work area as a person meets it: which work window is in
// front after a window opened over it goes, and which commands are on while
// work windows are open, whatever the path that opened and closed them.

#include "MainWindowSupport.h"
#include "app/ui/Application.h"
#include "report/ui/InputModeHigh.h"

#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

void Settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Enabled and visible state of every menu item and tool button of the frame.
QMap<QString, std::pair<bool, bool>> Commands(TfrmMain& w) {
  QMap<QString, std::pair<bool, bool>> out;
  for (QAction* a : w.findChildren<QAction*>())
    if (a->objectName().startsWith(QLatin1String("mi")) || a->objectName().startsWith(QLatin1String("tlbtn")))
      if (a->parent() == &w || qobject_cast<QMenu*>(a->parent()) || a->parent() == w.tbMain)
        out.insert(a->objectName(), {a->isEnabled(), a->isVisible()});
  return out;
}

// The commands whose state differs between two snapshots.
QString Changed(const QMap<QString, std::pair<bool, bool>>& a, const QMap<QString, std::pair<bool, bool>>& b) {
  QStringList out;
  for (auto it = a.begin(); it != a.end(); ++it)
    if (b.value(it.key()) != it.value()) out << it.key();
  return out.join(QLatin1Char(' '));
}

// A work window that keeps the session's sub-mode as the consolidation window
// does (1 while open, -1 and the frame told when it closes), with a "Сохранить".
class TConsolidationLike : public QWidget {
 public:
  explicit TConsolidationLike(TfrmMain& frame) : frame_(frame) {
    setObjectName(QStringLiteral("consolidation"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    save = new QPushButton(QStringLiteral("Сохранить"), this);
    save->setObjectName(QStringLiteral("btnSave"));
    layout->addWidget(save, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    Session->SubMode = 1;
  }
  QPushButton* save;

 protected:
  void closeEvent(QCloseEvent* e) override {
    Session->SubMode = -1;
    frame_.SubModeChanged();
    e->accept();
  }

 private:
  TfrmMain& frame_;
};

class WorkWindows : public MainWindowModes {
 protected:
  // The demo body's acceptance list, open from "Ввод".
  TfrmInputModeHigh* OpenAcceptance(TfrmMain& w) {
    Session->Mode = 2;
    w.SwitchMode();
    w.Action(QStringLiteral("tlbtnInputMode"))->trigger();
    Settle();
    return w.Acceptance();
  }
  QMdiSubWindow* OpenConsolidationLike(TfrmMain& w, TConsolidationLike** window) {
    *window = new TConsolidationLike(w);
    QMdiSubWindow* sub = w.mdiArea->addSubWindow(*window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(*window, &QObject::destroyed, sub, [sub] { sub->close(); });
    w.SubModeChanged();
    sub->showMaximized();
    Settle();
    return sub;
  }
};

// After a window opened over the consolidation goes, the consolidation is in
// front again even when something put the acceptance list in front meanwhile,
// so that a click aimed at the consolidation's "Сохранить" lands there and
// never on the list's "Удаление".
TEST_F(WorkWindows, AWindowThatGoesGivesTheFrontBackToItsOpener) {
  Start({QStringLiteral("-nologo")});
  PrepareDemo();
  TfrmMain w;
  StartUp(w);
  w.resize(1024, 700);
  TfrmInputModeHigh* list = OpenAcceptance(w);
  ASSERT_NE(list, nullptr);
  TConsolidationLike* consolidation = nullptr;
  QMdiSubWindow* front = OpenConsolidationLike(w, &consolidation);
  ASSERT_EQ(w.mdiArea->activeSubWindow(), front);

  const auto clickTarget = [&]() -> QWidget* {
    const QPoint at = consolidation->save->mapTo(w.mdiArea->viewport(), consolidation->save->rect().center());
    QWidget* hit = w.mdiArea->viewport()->childAt(at);
    return hit;
  };
  QWidget* remove = list->tbInputModeHigh->widgetForAction(list->tlbtnInputModeHighRem);

  // A breakdown-like window of its own, and a modal dialog: while each is up the
  // list is put in front (as the frame's focus coming back may do).
  for (const bool modal : {false, true}) {
    SCOPED_TRACE(modal ? "modal dialog" : "window of its own");
    if (modal) {
      QTimer::singleShot(50, [&] {
        w.mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list->parentWidget()));
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->accept();
      });
      QDialog dialog(&w);
      dialog.exec();
    } else {
      auto* breakdown = new QWidget(nullptr, Qt::Window);
      breakdown->setAttribute(Qt::WA_DeleteOnClose);
      breakdown->show();
      Settle();
      w.mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list->parentWidget()));
      Settle();
      breakdown->close();
    }
    Settle();
    EXPECT_EQ(w.mdiArea->activeSubWindow(), front);
    QWidget* hit = clickTarget();
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == consolidation->save || consolidation->isAncestorOf(hit));
    EXPECT_FALSE(hit == remove || list->isAncestorOf(hit));
  }
}

// The commands while the acceptance list is open are the same whatever else
// opened and closed meanwhile: a consolidation over it, a data entry window
// opened from the list, one opened in the work area for an institution.
TEST_F(WorkWindows, TheCommandsBesideTheAcceptanceListAreTheSameOnEveryPath) {
  Start({QStringLiteral("-nologo")});
  PrepareDemo();
  TfrmMain w;
  StartUp(w);
  Session->Mode = 2;
  w.SwitchMode();
  const auto idle = Commands(w);
  TfrmInputModeHigh* list = OpenAcceptance(w);
  ASSERT_NE(list, nullptr);
  // Side by side rather than maximized: no window is hidden and shown again.
  w.mdiArea->subWindowList().first()->showNormal();
  Settle();
  const auto withList = Commands(w);
  ASSERT_NE(withList, idle);
  EXPECT_FALSE(w.Action(QStringLiteral("tlbtnImportMode"))->isEnabled());

  // A consolidation opened beside the list and closed.
  TConsolidationLike* consolidation = nullptr;
  OpenConsolidationLike(w, &consolidation)->showNormal();
  Settle();
  EXPECT_EQ(Changed(Commands(w), withList), QString());
  consolidation->close();
  Settle();
  EXPECT_EQ(w.mdiArea->subWindowList().size(), 1);
  EXPECT_EQ(Changed(Commands(w), withList), QString());

  // A data entry window opened in the work area for the school (as "К вводу"
  // of a breakdown opens it), closed.
  Session->TemplatesDir = qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/");
  auto* input = new TfrmInputModeLow;
  QMdiSubWindow* sub = w.mdiArea->addSubWindow(input);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(input, &QObject::destroyed, sub, [sub] { sub->close(); });
  sub->show();
  input->StartInputController(Session->OrganizationId);
  Settle();
  input->close();
  Settle();
  EXPECT_EQ(Changed(Commands(w), withList), QString());

  // A data entry window from the list's "Изменение", closed.
  list->Modify();
  Settle();
  if (list->InputWindow()) list->InputWindow()->close();
  Settle();
  EXPECT_EQ(Changed(Commands(w), withList), QString());

  // The list closed last gives every command back.
  ASSERT_EQ(w.mdiArea->subWindowList().size(), 1);
  w.mdiArea->subWindowList().first()->close();
  Settle();
  EXPECT_EQ(Changed(Commands(w), idle), QString());
  EXPECT_EQ(Session->SubMode, -1);
}

// The frame shows the program's own icon, not Qt's: the report sheet with the
// blue band, at every size a window manager asks for.
TEST_F(WorkWindows, TheFrameCarriesTheProgramsOwnIcon) {
  TfrmMain w;
  const QIcon icon = w.windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {16, 32, 64}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(size, size).toImage();
    ASSERT_EQ(image.width(), size);
    EXPECT_EQ(image.pixelColor(size * 8 / 64 + 1, size * 10 / 64 + 1), QColor(25, 85, 170));  // the band
    EXPECT_EQ(image.pixelColor(0, size - 1).alpha(), 0);  // outside the sheet
  }
  EXPECT_EQ(ProgramIcon().pixmap(32, 32).toImage(), icon.pixmap(32, 32).toImage());
  if (TApplication::Instance()) EXPECT_EQ(QApplication::windowIcon().pixmap(32, 32).toImage(), icon.pixmap(32, 32).toImage());
}

}  // namespace
