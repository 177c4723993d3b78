// The start page behind the main window's work windows, on the demo: the
// financial body sees the acceptance list's counts and each opens the list
// filtered to its state; an institution sees its forms with their states and
// each opens the data entry window on that form; the page is never a
// sub-window and follows what the work windows change. With
// RDX_SCREENSHOT_DIR set, the main window is drawn into files there.

#include "DbSupport.h"
#include "TestSupport.h"
#include "app/demo/Demo.h"
#include "app/demo/DemoForms.h"
#include "app/ui/Main.h"
#include "app/ui/StartPage.h"
#include "checks/CheckControl.h"
#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "exchange/ExchangeFormat.h"
#include "report/ui/InputModeHigh.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCommandLinkButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QToolBar>

namespace {

// Lets posted events run, closed windows go (deferred deletion) and what follows them run.
void Settle() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QApplication::processEvents();
}

void Shot(QWidget* w, const char* name) {
  const QString dir = qEnvironmentVariable("RDX_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  w->grab().save(dir + QLatin1Char('/') + QLatin1String(name));
}

// ---------------------------------------------------------------------------
// The state a form's link names

TEST(StartPageState, TheLatestOfSaveCheckExportAndAcceptanceIsSaid) {
  const QDateTime saved(QDate(2026, 10, 5), QTime(10, 0));
  const QDateTime before = saved.addSecs(-60), after = saved.addSecs(60);
  struct {
    const char* what;
    int sheets;
    QDateTime accepted, exported, run;
    int errors;
    const char* text;
  } cases[] = {
      {"nothing stored", 0, {}, {}, {}, 0, "не заполнен"},
      {"stored only", 2, {}, {}, {}, 0, "сохранен"},
      {"checked after the save", 1, {}, {}, after, 0, "проверен: ошибок нет"},
      {"one error", 1, {}, {}, after, 1, "проверен: 1 ошибка по набору"},
      {"two errors", 1, {}, {}, after, 2, "проверен: 2 ошибки по набору"},
      {"five errors", 1, {}, {}, after, 5, "проверен: 5 ошибок по набору"},
      {"twenty-one errors", 1, {}, {}, after, 21, "проверен: 21 ошибка по набору"},
      {"checked before the save", 1, {}, {}, before, 3, "сохранен"},
      {"exported after the check", 1, {}, after.addSecs(60), after, 1, "экспортирован 05.10.2026"},
      {"exported before the save", 1, {}, before, after, 1, "проверен: 1 ошибка по набору"},
      {"accepted beats the rest", 1, QDateTime(QDate(2026, 10, 7), QTime(9, 0)), after, after, 1, "принят 07.10.2026"},
      {"a run or file means nothing without a report", 0, {}, after, after, 1, "не заполнен"},
  };
  for (const auto& c : cases) {
    TStartFormState s;
    s.Sheets = c.sheets;
    s.Changed = c.sheets > 0 ? saved : QDateTime();
    s.Accepted = c.accepted;
    s.Exported = c.exported;
    s.CheckRun = c.run;
    s.CheckErrors = c.errors;
    EXPECT_EQ(StartFormStateText(s), QString::fromUtf8(c.text)) << c.what;
  }
}

// ---------------------------------------------------------------------------
// The page on the demo

class StartPageDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    TDemoOptions o;
    o.Database = TestDbName(TestDbFolder() + QStringLiteral("/start-") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                            QStringLiteral(".fdb"));
    o.Today = QDate(2026, 12, 13);
    o.Forms = InstitutionForms() + ManagerForms();
    o.TemplatesDir = qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates/");
    o.ExchangeDir = IncludeTrailingPathDelimiter(home.File(QStringLiteral("exchange")));
    o.PrgVersion = QStringLiteral("1.0.500");
    QString error;
    ASSERT_TRUE(CreateDemo(o, &r, &error)) << error.toStdString();
    exportDir = IncludeTrailingPathDelimiter(home.File(QStringLiteral("export")));
    QDir().mkpath(exportDir);
    RegWriteCU(kRegKey, QStringLiteral("LastExportFolder"), exportDir);
    Session->TemplatesDir = o.TemplatesDir;
    Session->MonthStr = QStringLiteral("09");
    Session->YearStr = QStringLiteral("2026");
    Session->NoRemovableDrives = true;
    Session->PrgVersion = o.PrgVersion;
    LogOn(r.SuperiorUser, r.Superior);
  }
  void TearDown() override {
    if (main) {
      main->mdiArea->closeAllSubWindows();
      Settle();
      main.reset();
    }
    Settle();
    DestroySharedSelectionDialogs();
  }
  // The session as a log-on of this user leaves it.
  void LogOn(const TDemoUser& user, const TDemoInstitution& org) {
    Session->User = user.Name;
    Session->Password = user.Password;
    Session->Mode = uint8_t(user.Mode);
    Session->OrganizationId = org.Id;
    Session->Organization = org.Name;
    Session->ReportSetId = user.ReportSetId;
    Session->ReportSet = dmDB->ReportSets_GetNameById(user.ReportSetId);
  }
  // The main window, shown without its start-up sequence, on the session.
  TfrmMain& Main() {
    if (!main) {
      main = std::make_unique<TfrmMain>();
      main->Initialized = true;
      main->show();
      Settle();
    }
    main->SwitchMode();
    Settle();
    return *main;
  }
  TStartPage* Page() { return main->findChild<TStartPage*>(QStringLiteral("StartPage")); }
  QCommandLinkButton* Link(const QString& name) { return Page()->findChild<QCommandLinkButton*>(name); }
  void Click(QAbstractButton* b) {
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->isVisible()) << b->objectName().toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
    Settle();
  }
  const TDemoInstitution& Institution(const QString& code) {
    for (const TDemoInstitution& i : r.Institutions)
      if (i.Code == code) return i;
    static TDemoInstitution none;
    ADD_FAILURE() << "no institution " << code.toStdString();
    return none;
  }
  const TDemoUser& UserOf(const QString& orgCode) {
    for (const TDemoUser& u : r.Users)
      if (u.OrgCode == orgCode) return u;
    static TDemoUser none;
    ADD_FAILURE() << "no user of " << orgCode.toStdString();
    return none;
  }
  void Check(const TDemoInstitution& i) {
    TCheckControl checks(*dmDB, r.CurrentSetId, r.Current, i.Id);
    TCheckOptions options;
    options.OrgType = i.Type;
    ASSERT_TRUE(checks.CheckReportSet(options)) << checks.GetLastError().toStdString();
  }
  TfrmInputModeHigh* AcceptanceShown() {
    if (main->mdiArea->subWindowList().size() != 1) return nullptr;
    return qobject_cast<TfrmInputModeHigh*>(main->mdiArea->subWindowList().first()->widget());
  }
  // The counts of the acceptance list's summary line, in the order of its states.
  static QList<int> SummaryCounts(const QString& summary) {
    static const QRegularExpression re(
        QStringLiteral("не представлен: (\\d+), представлен: (\\d+), контроль: (\\d+), принят: (\\d+)"));
    const QRegularExpressionMatch m = re.match(summary);
    QList<int> counts;
    for (int i = 1; m.hasMatch() && i <= 4; ++i) counts << m.captured(i).toInt();
    return counts;
  }
  QList<int> PageCounts() { return {Page()->Counts()[0], Page()->Counts()[1], Page()->Counts()[2], Page()->Counts()[3]}; }

  TTempHome home;
  TTestDb tdb;
  TDemoResult r;
  TDialogRecorder dialogs;
  QString exportDir;
  std::unique_ptr<TfrmMain> main;
};

TEST_F(StartPageDemo, TheBodysCountsAreTheListsAndEachOpensTheListFilteredToItsState) {
  // School No. 1's checks find its error, another institution is accepted and a
  // department's reports are gone: every state has rows.
  Check(r.DeliberateError);
  const TDemoInstitution* accepted = nullptr;
  const TDemoInstitution* department = nullptr;
  for (const TDemoInstitution& i : r.Institutions) {
    if (i.Level == 3 && i.Id != r.DeliberateError.Id && i.Id != r.NotSent.Id && !accepted) accepted = &i;
    if (i.Level == 2 && !department) department = &i;
  }
  ASSERT_TRUE(accepted && department);
  ASSERT_TRUE(dmDB->FormHeaders_SetDateAccept(accepted->Id, r.Current, QDateTime::currentDateTime()))
      << dmDB->GetLastError().toStdString();
  ASSERT_GE(dmDB->FormHeaders_RemByOrgIdAndPeriod(department->Id, r.Current), 0) << dmDB->GetLastError().toStdString();
  TfrmMain& w = Main();
  TStartPage* page = Page();
  ASSERT_TRUE(page);
  // The background of the work area, not a window in it.
  EXPECT_TRUE(w.mdiArea->subWindowList().isEmpty());
  EXPECT_EQ(page->parentWidget(), w.mdiArea->viewport());
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->size(), w.mdiArea->viewport()->size());
  EXPECT_TRUE(page->ForBody());
  Shot(&w, "start-page-body.png");

  // The counts of the list's own summary line.
  w.Action(QStringLiteral("tlbtnInputMode"))->trigger();
  Settle();
  TfrmInputModeHigh* list = AcceptanceShown();
  ASSERT_TRUE(list);
  const QList<int> listed = SummaryCounts(list->SummaryText());
  ASSERT_EQ(listed.size(), 4) << list->SummaryText().toStdString();
  const int total = list->dbgInputModeHigh->model()->rowCount();
  list->close();
  Settle();
  ASSERT_TRUE(w.mdiArea->subWindowList().isEmpty());
  EXPECT_EQ(PageCounts(), listed);
  for (int s = 0; s < 4; ++s) EXPECT_GT(listed[s], 0) << "state " << s;

  const struct {
    const char* link;
    const char* caption;
  } links[] = {{"btnStartNotSent", "Не представлен"},
               {"btnStartSent", "Представлен"},
               {"btnStartChecked", "С ошибками контроля"},
               {"btnStartAccepted", "Принят"}};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(links[s].link);
    QCommandLinkButton* b = Link(QLatin1String(links[s].link));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text(), QString::fromUtf8(links[s].caption) + QStringLiteral(": ") + QString::number(listed[s]));
    Click(b);
    list = AcceptanceShown();
    ASSERT_TRUE(list);
    // Only the rows of that state, all of them; the bar says a filter hides the others.
    TIBDataSet* ds = list->DataSet();
    EXPECT_EQ(list->dbgInputModeHigh->model()->rowCount(), listed[s]);
    for (int row = 0; row < ds->RecordCount(); ++row)
      EXPECT_EQ(ds->Value(row, ds->FieldIndex(QStringLiteral("STATE"))).toInt(), s) << "row " << row;
    EXPECT_TRUE(list->pnlInputModeHighFilter->isVisible());
    Shot(&w, "start-page-filtered.png");
    // "Показать все" shows every institution again and the bar goes.
    Click(list->btnInputModeHighFilterClear);
    EXPECT_EQ(list->dbgInputModeHigh->model()->rowCount(), total);
    EXPECT_FALSE(list->pnlInputModeHighFilter->isVisible());
    EXPECT_TRUE(list->miAllReports->isChecked());
    list->close();
    Settle();
  }
  EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join('\n').toStdString();
}

TEST_F(StartPageDemo, TheBodysPageFollowsWhatTheListChanges) {
  Main();
  const QList<int> before = PageCounts();
  ASSERT_GT(before[TfrmInputModeHigh::Sent], 0);
  // A sent report is accepted in the list; when the list closes the page counts it.
  Click(Link(QStringLiteral("btnStartSent")));
  TfrmInputModeHigh* list = AcceptanceShown();
  ASSERT_TRUE(list);
  list->dbgInputModeHigh->setFocus();
  list->dbgInputModeHigh->setCurrentIndex(list->dbgInputModeHigh->model()->index(0, 0));
  Settle();
  QWidget* accept = list->tbInputModeHigh->widgetForAction(list->tlbtnInputModeHighAccept);
  ASSERT_TRUE(accept);
  QTest::mouseClick(accept, Qt::LeftButton);
  Settle();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_TRUE(dialogs.Texts().first().startsWith(QStringLiteral("Принять отчет?")));
  // The filter stays: the accepted institution has left the filtered rows.
  EXPECT_EQ(list->dbgInputModeHigh->model()->rowCount(), before[TfrmInputModeHigh::Sent] - 1);
  EXPECT_EQ(PageCounts(), before);  // covered by the list, read again when it closes
  list->close();
  Settle();
  QList<int> expected = before;
  --expected[TfrmInputModeHigh::Sent];
  ++expected[TfrmInputModeHigh::Accepted];
  EXPECT_EQ(PageCounts(), expected);
  EXPECT_EQ(Link(QStringLiteral("btnStartAccepted"))->text(),
            QStringLiteral("Принят: ") + QString::number(expected[TfrmInputModeHigh::Accepted]));
}

TEST_F(StartPageDemo, TheInstitutionsFormsShowTheirStatesAndEachOpensTheDataEntryWindow) {
  const TDemoInstitution& school = r.DeliberateError;
  LogOn(UserOf(school.Code), school);
  ASSERT_EQ(Session->Mode, 1);
  TfrmMain& w = Main();
  TStartPage* page = Page();
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->ForBody());
  EXPECT_TRUE(w.mdiArea->subWindowList().isEmpty());
  EXPECT_EQ(Link(QStringLiteral("btnStartSent")), nullptr);  // no body's counts here

  // The forms of its set, in the data entry window's order, code first.
  TDataRows reports;
  const int orgType = dmDB->Catalog_GetFieldById(QStringLiteral("ORGANIZATIONS"), school.Id, QStringLiteral("ORGTYPE")).toInt();
  ASSERT_TRUE(dmDB->Reports_GetFromSetByPeriod(Session->ReportSetId, r.Current, orgType, false, &reports));
  const QList<TStartPage::TForm>& forms = page->Forms();
  ASSERT_EQ(forms.size(), reports.Rows.size());
  ASSERT_GE(forms.size(), 2);
  const auto form = [&](const QString& code) -> const TStartPage::TForm* {
    for (const TStartPage::TForm& f : forms)
      if (f.Code == code) return &f;
    return nullptr;
  };
  const TStartPage::TForm* plan = form(QStringLiteral("0503737"));
  ASSERT_TRUE(plan);
  QCommandLinkButton* planLink = Link(QStringLiteral("btnStartForm_0503737"));
  ASSERT_TRUE(planLink);
  EXPECT_TRUE(planLink->text().startsWith(QStringLiteral("0503737 Отчет об исполнении"))) << planLink->text().toStdString();
  // The demo stored every form of the school: saved, not yet checked.
  for (const TStartPage::TForm& f : forms) EXPECT_EQ(f.State, QStringLiteral("сохранен")) << f.Code.toStdString();
  EXPECT_EQ(planLink->description(), QStringLiteral("сохранен"));

  // The checks find the one error; a form removed is not filled; an exchange file written
  // after them marks the stored forms exported.
  Check(school);
  const TStartPage::TForm removed = forms.last();
  ASSERT_TRUE(dmDB->FormHeaders_RemByOrgRepPeriod(school.Id, removed.ReportId, r.Current));
  Main();
  ASSERT_TRUE(form(removed.Code));
  EXPECT_EQ(form(removed.Code)->State, QStringLiteral("не заполнен"));
  EXPECT_EQ(form(QStringLiteral("0503737"))->State, QStringLiteral("проверен: 1 ошибка по набору"));
  Shot(&w, "start-page-institution.png");
  QFile file(exportDir + ExchangeFileName(school.Code, r.Current) + QStringLiteral(".zip"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  Main();
  EXPECT_TRUE(form(QStringLiteral("0503737"))->State.startsWith(QStringLiteral("экспортирован ")));
  EXPECT_EQ(form(removed.Code)->State, QStringLiteral("не заполнен"));

  // A click opens the data entry window on that form, over the page.
  for (const TStartPage::TForm& f : QList<TStartPage::TForm>(forms)) {
    if (f.ReportId == removed.ReportId) continue;
    SCOPED_TRACE(f.Code.toStdString());
    Click(Link(QStringLiteral("btnStartForm_") + f.Code));
    ASSERT_EQ(w.mdiArea->subWindowList().size(), 1);
    auto* input = qobject_cast<TfrmInputModeLow*>(w.mdiArea->subWindowList().first()->widget());
    ASSERT_TRUE(input);
    ASSERT_TRUE(input->Engine());
    EXPECT_EQ(input->Engine()->ReportId(), f.ReportId);
    input->close();
    Settle();
    EXPECT_TRUE(w.mdiArea->subWindowList().isEmpty());
  }
  EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join('\n').toStdString();
}

}  // namespace
