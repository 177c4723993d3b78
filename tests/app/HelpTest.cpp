// The user's guide and its window: every link of the guide leads to a page of
// it; F1 in each window of the first hour and in the administrator's windows
// and dialogs opens that window's page; "Помощь"
// and "Что нового" of the main window and "Помощь" of the login window open
// theirs; the first start of an install stores its version silently and a newer
// program asks whether to show what is new.

#include "MainWindowSupport.h"
#include "ModalSupport.h"
#include "admin/ui/Catalog.h"
#include "admin/ui/CatalogDialog.h"
#include "admin/ui/Combinations.h"
#include "admin/ui/Organizations.h"
#include "admin/ui/OtchManager.h"
#include "admin/ui/RekvSetting.h"
#include "admin/ui/ReportConfig.h"
#include "admin/ui/ReportConfigElementDialog.h"
#include "admin/ui/ReportVersionDialog.h"
#include "admin/ui/Users.h"
#include "app/demo/Demo.h"
#include "app/demo/DemoForms.h"
#include "app/ui/Help.h"
#include "app/ui/MainSetting.h"
#include "app/ui/Others.h"
#include "checks/ui/CheckModeResults.h"
#include "consolidation/ui/TotalMode.h"
#include "consolidation/ui/TotalRas.h"
#include "core/ProgramPaths.h"
#include "exchange/ui/ExportMode.h"
#include "exchange/ui/ImportMode.h"
#include "report/ui/InputModeHigh.h"

#include <QComboBox>
#include <QDirIterator>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTextBrowser>

namespace {

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// The help windows on the screen.
QList<TfrmHelp*> ShownHelp() {
  QList<TfrmHelp*> shown;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* h = dynamic_cast<TfrmHelp*>(w); h && h->isVisible()) shown << h;
  return shown;
}

void CloseHelp() {
  for (TfrmHelp* h : ShownHelp()) h->close();
  Settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The one help window shown, with the page it shows as a person reads it:
// its caption, and the page's title in its text.
QString ShownTitle() {
  const QList<TfrmHelp*> shown = ShownHelp();
  if (shown.size() != 1) return QStringLiteral("<%1 help windows>").arg(shown.size());
  TfrmHelp* h = shown.first();
  const QString title = Help::PageTitle(h->CurrentPage());
  if (h->windowTitle() != QStringLiteral("Помощь — ") + title) return QStringLiteral("<caption ") + h->windowTitle() + '>';
  if (!h->txtHelp->toPlainText().startsWith(title)) return QStringLiteral("<text ") + h->txtHelp->toPlainText().left(60) + '>';
  return title;
}

// F1 pressed where the user's focus is in that window.
void PressF1(QWidget* w) {
  QWidget* target = w->focusWidget() ? w->focusWidget() : w;
  QTest::keyClick(target, Qt::Key_F1);
  Settle();
}

QString GuideDir() { return qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/docs/guide/"); }

// ---------------------------------------------------------------------------
// The guide itself

TEST(HelpGuide, EveryLinkLeadsToAPageAndEveryPageIsInTheContentsAndTheProgram) {
  const QStringList files = QDir(GuideDir()).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
  ASSERT_GE(files.size(), 12) << GuideDir().toStdString();
  // The program carries exactly the pages of the folder.
  QStringList compiled;
  for (QDirIterator it(QStringLiteral(":/guide"), QDir::Files); it.hasNext();) compiled << QFileInfo(it.next()).fileName();
  compiled.sort();
  EXPECT_EQ(compiled, files);

  static const QRegularExpression link(QStringLiteral(R"(\]\(([^)]*)\))"));
  QStringList broken, untitled;
  for (const QString& file : files) {
    QFile f(GuideDir() + file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    const QString text = QString::fromUtf8(f.readAll());
    if (!text.startsWith(QStringLiteral("# ")) || Help::PageTitle(file.chopped(3)).isEmpty()) untitled << file;
    for (auto it = link.globalMatch(text); it.hasNext();) {
      const QString target = it.next().captured(1);
      // A page of the guide by its file name; an anchor inside it would not be followed.
      const bool page = target.endsWith(QLatin1String(".md")) && !target.contains(QLatin1Char('/')) &&
                        !target.contains(QLatin1Char('#')) && files.contains(target);
      if (!page && !target.startsWith(QLatin1String("https://"))) broken << file + QStringLiteral(" -> ") + target;
    }
  }
  EXPECT_TRUE(broken.isEmpty()) << broken.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(untitled.isEmpty()) << untitled.join(QLatin1Char(' ')).toStdString();

  // Every page is reachable from the contents, the start page first.
  QStringList contents = Help::Contents();
  ASSERT_FALSE(contents.isEmpty());
  EXPECT_EQ(contents.first(), Help::kIndexPage);
  for (QString& key : contents) key += QStringLiteral(".md");
  contents.sort();
  EXPECT_EQ(contents, files);
}

TEST(HelpGuide, AProgramVersionGrowsPartByPartAsNumbers) {
  const struct {
    const char* stored;
    const char* current;
    bool grew;
  } cases[] = {
      {"", "24.3.001", false},          // the first start: nothing to compare with
      {"24.3.001", "24.3.001", false},  // the same program
      {"24.3.001", "24.3.002", true},   {"24.3.001", "24.10.001", true},  // 10 after 3, not before it
      {"24.10.001", "24.3.001", false}, {"99", "24.3.001", false},
      {"0", "24.3.001", true},          {"24.3", "24.3.001", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Help::ProgramVersionGrew(QString::fromLatin1(c.stored), QString::fromLatin1(c.current)), c.grew)
        << c.stored << " -> " << c.current;
}

TEST(HelpGuide, LinksAndTheContentsTurnThePagesOfTheWindow) {
  TfrmHelp* help = TfrmHelp::ShowPage(QStringLiteral("no-such-page"));
  Settle();
  EXPECT_EQ(help->CurrentPage(), Help::kIndexPage);
  EXPECT_EQ(ShownTitle(), QStringLiteral("Руководство пользователя RDX"));
  // The first link of the start page, followed from the keyboard; then a link of that page.
  help->txtHelp->setFocus();
  QTest::keyClick(help->txtHelp, Qt::Key_Tab);
  QTest::keyClick(help->txtHelp, Qt::Key_Return);
  Settle();
  EXPECT_EQ(help->CurrentPage(), QStringLiteral("first-hour"));
  EXPECT_EQ(ShownTitle(), QStringLiteral("Первый час с демонстрационной базой"));
  EXPECT_EQ(help->lstHelpContents->currentItem()->text(), QStringLiteral("Первый час с демонстрационной базой"));
  // A link elsewhere on the page, resolved against the page as a click on it is.
  help->txtHelp->setSource(help->txtHelp->source().resolved(QUrl(QStringLiteral("import.md"))));
  Settle();
  EXPECT_EQ(help->CurrentPage(), QStringLiteral("import"));
  EXPECT_EQ(ShownTitle(), QStringLiteral("Импорт отчетов"));
  EXPECT_EQ(help->lstHelpContents->currentItem()->text(), QStringLiteral("Импорт отчетов"));
  // A click on the contents.
  const QList<QListWidgetItem*> items = help->lstHelpContents->findItems(QStringLiteral("Что нового"), Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  QTest::mouseClick(help->lstHelpContents->viewport(), Qt::LeftButton, {},
                    help->lstHelpContents->visualItemRect(items.first()).center());
  Settle();
  EXPECT_EQ(ShownTitle(), QStringLiteral("Что нового"));
  CloseHelp();
}

// ---------------------------------------------------------------------------
// F1 in the windows of the first hour, on the demo

class HelpWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    Help::InstallHelpKey();
    TDemoOptions o;
    o.Database = TestDbName(TestDbFolder() + QStringLiteral("/help-") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                            QStringLiteral(".fdb"));
    o.Today = QDate(2026, 12, 13);
    o.Forms = InstitutionForms() + ManagerForms();
    o.TemplatesDir = qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates/");
    o.ExchangeDir = IncludeTrailingPathDelimiter(home.File(QStringLiteral("exchange")));
    o.PrgVersion = QStringLiteral("1.0.500");
    QString error;
    ASSERT_TRUE(CreateDemo(o, &r, &error)) << error.toStdString();
    Session->TemplatesDir = o.TemplatesDir;
    Session->MonthStr = QStringLiteral("09");
    Session->YearStr = QStringLiteral("2026");
    Session->ReportSetId = r.CurrentSetId;
    Session->OrganizationId = r.Superior.Id;
    Session->Organization = r.Superior.Name;
    Session->User = r.SuperiorUser.Name;
    Session->Password = r.SuperiorUser.Password;
    Session->Mode = 2;
    Session->NoRemovableDrives = true;
    Session->PrgVersion = o.PrgVersion;
    RegWriteCU(kRegKey, QStringLiteral("LastExportFolder"), o.ExchangeDir);
  }
  void TearDown() override {
    CloseHelp();
    for (QPointer<QWidget>& w : windows)
      if (w) {
        w->close();
        delete w.data();
      }
    Settle();
    DestroySharedSelectionDialogs();
  }
  // A window of the test, shown.
  template <class W>
  W* Keep(W* w) {
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    windows << QPointer<QWidget>(w);
    w->show();
    Settle();
    return w;
  }
  qint64 InstitutionId(const char* name) {
    for (const TDemoInstitution& i : r.Institutions)
      if (i.Name == QString::fromUtf8(name)) return i.Id;
    ADD_FAILURE() << "no institution " << name;
    return -1;
  }

  TTempHome home;
  TTestDb tdb;
  TDemoResult r;
  TDialogRecorder dialogs;
  QList<QPointer<QWidget>> windows;
};

TEST_F(HelpWindows, F1InEachWindowOfTheFirstHourOpensItsPage) {
  // The data entry window of school No. 1 and the consolidation of the
  // education department's 0503737, which the results, the breakdown and the
  // consolidation rows need.
  TfrmInputModeLow* input = nullptr;
  TfrmTotalMode* total = nullptr;
  const auto openInput = [&] {
    if (!input) {
      input = Keep(new TfrmInputModeLow);
      EXPECT_TRUE(input->StartInputController(InstitutionId("СОШ № 1")));
      Settle();
    }
    return input;
  };
  const auto openTotal = [&] {
    if (!total) {
      total = Keep(new TfrmTotalMode);
      EXPECT_TRUE(total->StartTotalController(InstitutionId("Управление образования"), r.Current));
      Settle();
    }
    return total;
  };
  const struct {
    const char* window;
    std::function<QWidget*()> open;  // the widget F1 is pressed in
    const char* title;
  } cases[] = {
      {"login", [&]() -> QWidget* { return Keep(new TfrmAuth)->edtPassword; }, "Вход в систему"},
      {"main settings", [&]() -> QWidget* { return Keep(new TfrmMainSetting); }, "Главная настройка"},
      {"others", [&]() -> QWidget* { return Keep(new TfrmOthers); }, "Разное (настройки программы)"},
      {"acceptance list", [&]() -> QWidget* { return Keep(new TfrmInputModeHigh)->dbgInputModeHigh; },
       "Прием отчетов: список учреждений"},
      {"data entry", [&]() -> QWidget* { return openInput()->asgInputModeLowReportEditor; }, "Ввод отчета"},
      {"check results", [&]() -> QWidget* { return Keep(new TfrmCheckModeResults(openInput())); }, "Результаты контроля"},
      {"consolidation", [&]() -> QWidget* { return openTotal()->lbTotalModeReportSelector; }, "Сводный отчет"},
      {"cell breakdown",
       [&]() -> QWidget* {
         TfrmTotalMode* t = openTotal();
         const QList<TCatalogEntity>& list = t->Engine()->ReportList().List();
         for (int i = 0; i < list.size(); ++i)
           if (list[i].Id == 55) t->lbTotalModeReportSelector->setCurrentRow(i);
         Settle();
         int row = -1, col = -1;
         if (!t->Engine()->Model().Fields.GetCellCoordByCode(QStringLiteral("AF_1009"), row, col)) return nullptr;
         t->DecodeCell(row, col);
         Settle();
         if (t->RasWindow()) windows << QPointer<QWidget>(t->RasWindow());
         return t->RasWindow();
       },
       "Расшифровка ячейки свода"},
      {"import", [&]() -> QWidget* { return Keep(new TfrmImportMode); }, "Импорт отчетов"},
      {"export", [&]() -> QWidget* { return Keep(new TfrmExportMode); }, "Экспорт отчетов"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    QWidget* w = c.open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    w->activateWindow();
    PressF1(w);
    EXPECT_EQ(ShownTitle(), QString::fromUtf8(c.title));
    CloseHelp();
  }
}

// The administrator's windows and each of their dialogs, shown on their own
// (a dialog without a parent window, so that its own page is what F1 finds):
// the administration page; the users' window and dialog keep theirs.
TEST_F(HelpWindows, F1InTheAdministratorsWindowsAndDialogsOpensTheAdministrationPage) {
  const QString administration = Help::PageTitle(QStringLiteral("administration"));
  ASSERT_EQ(administration,
            QStringLiteral("Администрирование: справочники, учреждения, конфигурация отчетов, управление отчетами, реквизиты"));
  const QString users = QStringLiteral("Пользователи, база данных и сервер обмена");
  const struct {
    const char* window;
    std::function<QWidget*()> open;  // the widget F1 is pressed in
    QString title;
  } cases[] = {
      {"catalog",
       [&]() -> QWidget* {
         auto* w = new TfrmCatalog;
         w->Configure(*FindAdminCatalog(QStringLiteral("KBK")));
         return Keep(w)->Grid();
       },
       administration},
      {"catalog element", [&]() -> QWidget* { return Keep(new TfrmCatalogDialog); }, administration},
      {"institutions", [&]() -> QWidget* { return Keep(new TfrmOrganizations)->Grid(); }, administration},
      {"institution", [&]() -> QWidget* { return Keep(new TfrmOrganizationsDialog); }, administration},
      {"combinations", [&]() -> QWidget* { return Keep(new TfrmCombinations)->Grid(); }, administration},
      {"combination", [&]() -> QWidget* { return Keep(new TfrmCombinationsDialog); }, administration},
      {"report configuration",
       [&]() -> QWidget* {
         auto* w = new TfrmReportConfig;
         w->Prepare();
         return Keep(w)->dbgReports;
       },
       administration},
      {"report or set", [&]() -> QWidget* { return Keep(new TfrmReportConfigElementDialog); }, administration},
      {"report version", [&]() -> QWidget* { return Keep(new TfrmReportVersionDialog); }, administration},
      {"report management",
       [&]() -> QWidget* {
         auto* w = new TfrmOtchManager;
         w->RefreshHeadList();
         return Keep(w)->dbgHeaders;
       },
       administration},
      {"requisites", [&]() -> QWidget* { return Keep(new TfrmRekvSetting); }, administration},
      {"users", [&]() -> QWidget* { return Keep(new TfrmUsers)->Grid(); }, users},
      {"user", [&]() -> QWidget* { return Keep(new TfrmUsersDialog); }, users},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    QWidget* w = c.open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    w->activateWindow();
    w->setFocus();
    PressF1(w);
    EXPECT_EQ(ShownTitle(), c.title);
    CloseHelp();
  }
}

TEST_F(HelpWindows, HelpOverAModalWindowTakesClicksAndTheLoginsButtonOpensItsPage) {
  bool reached = false;
  QPointer<QTimer> watch = OnModal<TfrmAuth>([&](TfrmAuth* d) {
    d->btnHelp->click();
    Settle();
    EXPECT_EQ(ShownTitle(), QStringLiteral("Вход в систему"));
    // The help window takes clicks while the login window waits for its answer.
    const QList<TfrmHelp*> shown = ShownHelp();
    if (shown.size() == 1) {
      TfrmHelp* h = shown.first();
      const QList<QListWidgetItem*> items = h->lstHelpContents->findItems(QStringLiteral("Главное окно"), Qt::MatchExactly);
      if (items.size() == 1) {
        QTest::mouseClick(h->lstHelpContents->viewport(), Qt::LeftButton, {},
                          h->lstHelpContents->visualItemRect(items.first()).center());
        Settle();
        reached = h->CurrentPage() == QStringLiteral("main-window");
      }
    }
    CloseHelp();
    d->reject();
  });
  TfrmAuth login;
  login.exec();
  while (watch) QTest::qWait(20);
  EXPECT_TRUE(reached);
  EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join('\n').toStdString();
}

// ---------------------------------------------------------------------------
// The main window: "Помощь", "Что нового" and the first start

TEST_F(MainWindowModes, HelpOpensTheGuideOrThePageOfTheWorkWindowAndWhatsNewTheReleaseNotes) {
  Start({QStringLiteral("-nologo")});
  PrepareDemo();
  TfrmMain w;
  StartUp(w);
  Session->Mode = 2;
  w.SwitchMode();
  // Nothing open: the guide's start page, from the menu and the tool bar alike; F1 the main window's page.
  for (const char* action : {"miHelp", "tlbtnHelp"}) {
    SCOPED_TRACE(action);
    w.Action(QString::fromLatin1(action))->trigger();
    Settle();
    EXPECT_EQ(ShownTitle(), QStringLiteral("Руководство пользователя RDX"));
    CloseHelp();
  }
  PressF1(&w);
  EXPECT_EQ(ShownTitle(), QStringLiteral("Главное окно"));
  CloseHelp();
  // The acceptance list open: its page.
  w.Action(QStringLiteral("tlbtnInputMode"))->trigger();
  Settle();
  ASSERT_EQ(w.mdiArea->subWindowList().size(), 1);
  w.Action(QStringLiteral("tlbtnHelp"))->trigger();
  Settle();
  EXPECT_EQ(ShownTitle(), QStringLiteral("Прием отчетов: список учреждений"));
  CloseHelp();
  // "Что нового": the release notes, which speak of this version.
  w.Action(QStringLiteral("miWhatsnew"))->trigger();
  Settle();
  EXPECT_EQ(ShownTitle(), QStringLiteral("Что нового"));
  ASSERT_EQ(ShownHelp().size(), 1);
  EXPECT_TRUE(ShownHelp().first()->txtHelp->toPlainText().contains(QStringLiteral("Версия ") + Session->PrgVersion))
      << Session->PrgVersion.toStdString();
  CloseHelp();
  EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join('\n').toStdString();
  w.mdiArea->closeAllSubWindows();
  Settle();
}

const QString kWhatsNewQuestion = QStringLiteral("Внимание! Программа была обновлена до версии ");

TEST_F(MainWindowModes, TheFirstStartOfAnInstallStoresItsVersionWithoutAQuestion) {
  RegWriteCU(kRegKey, QStringLiteral("LastPrgVersion"), QString());
  Start({QStringLiteral("-nologo")});
  TfrmMain w;
  StartUp(w);
  Settle();
  for (const QString& text : dialogs.Texts()) EXPECT_FALSE(text.startsWith(kWhatsNewQuestion)) << text.toStdString();
  EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("LastPrgVersion")), Session->PrgVersion);
  EXPECT_TRUE(ShownHelp().isEmpty());
}

TEST_F(MainWindowModes, ANewerProgramAsksAndYesShowsTheReleaseNotes) {
  RegWriteCU(kRegKey, QStringLiteral("LastPrgVersion"), QStringLiteral("1.0.000"));
  Start({QStringLiteral("-nologo")});
  dialogs.Answers = {mrYes};
  TfrmMain w;
  StartUp(w);
  Settle();
  ASSERT_EQ(dialogs.Texts().size(), 1) << dialogs.Texts().join('\n').toStdString();
  EXPECT_TRUE(dialogs.Texts()[0].startsWith(kWhatsNewQuestion + Session->PrgVersion)) << dialogs.Texts()[0].toStdString();
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::YesNo);  // "Да" shows the notes, "Нет" does not
  EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("LastPrgVersion")), Session->PrgVersion);
  EXPECT_EQ(ShownTitle(), QStringLiteral("Что нового"));
  CloseHelp();
}

}  // namespace
