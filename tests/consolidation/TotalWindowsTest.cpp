// The consolidation windows, driven offscreen the way a user drives them, on
// the demonstration hierarchy (a ministry, a department, a school of type 2 and
// a kindergarten of type 1 below it) with figures stored for the institutions
// below the department: the parameters dialog, the consolidation window and
// its choices, saving, writing to .xls, the breakdown of a cell and the data
// entry window it leads to, and the main window's command.

#include "DbSupport.h"
#include "ModalSupport.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "app/SampleData.h"
#include "app/ui/Main.h"
#include "app/ui/MainSetting.h"
#include "consolidation/TotalControl.h"
#include "consolidation/ui/TotalMode.h"
#include "consolidation/ui/TotalParameters.h"
#include "consolidation/ui/TotalRas.h"
#include "consolidation/ui/TotalReplace.h"
#include "consolidation/ui/TotalWindows.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/PrintDialogEx.h"
#include "dialogs/ui/SelectionDialog.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "report/InputControl.h"
#include "report/ReportModel.h"
#include "report/ui/InputModeLow.h"
#include "report/Template.h"
#include "xls/Workbook.h"
#include "xls/ui/GridView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QToolBar>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <memory>

namespace {

const QDate kPeriod(2024, 12, 1);

class TotalWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(SeedSampleData(&ids, &error)) << error.toStdString();
    // The shipped templates and a one-sheet form of every institution type.
    templates = std::make_unique<QTemporaryDir>();
    const QString shipped = qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/");
    for (const char* name : {"0503737_001.xls", "0503169_001.xls"})
      ASSERT_TRUE(QFile::copy(shipped + QLatin1String(name), templates->filePath(QLatin1String(name))));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/tests/consolidation/make_total_fixtures.py"),
              templates->filePath(QStringLiteral("9000002_001.xls"))});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    oneSheet = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("9000002"), QStringLiteral("Баланс тестовый"),
                              QString(), 0, 0);
    ASSERT_GT(oneSheet, 0);
    ASSERT_GT(db.ReportVersions_Add(oneSheet, QDate(2020, 1, 1), QDate(2099, 12, 31), QStringLiteral("001")), 0);
    ASSERT_EQ(db.Reports_Include(oneSheet, ids.ReportSet), 1);

    Session->TemplatesDir = templates->path() + QLatin1Char('/');
    Session->ReportSetId = ids.ReportSet;
    Session->MonthStr = QStringLiteral("12");
    Session->YearStr = QStringLiteral("2024");
    Session->IsThousandSeparator = false;
    Session->ColorControl = 0x0000FF;
    Session->ColorFControl = 0x00FF00;
    fin4 = db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("4"));
    fin5 = db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("5"));
    ASSERT_GT(fin4, 0);
    ASSERT_GT(fin5, 0);

    // What the institutions below the department stored: the school (type 2)
    // its plan on two financing types and the test form, the kindergarten
    // (type 1) the test form.
    Store(ids.School, ids.Report737, "4", 2, {{"UF_3004", 1000}, {"UF_3005", 600}, {"UF_4004", 100}});
    Store(ids.School, ids.Report737, "5", 2, {{"UF_3004", 250}});
    Store(ids.School, oneSheet, "4", 2, {{"UF_1", 70.5}, {"UI_2", 3}});
    Store(ids.Kindergarten, oneSheet, "4", 1, {{"UF_1", 30}, {"UI_2", 2}});

    // The department's accountant works on the consolidation.
    Session->OrganizationId = ids.Department;
    Session->Organization = QStringLiteral("Управление образования");
    Session->Mode = 2;
    UiHooks().OpenWithShell = [this](const QString& file) {
      opened << file;
      return true;
    };
  }
  void TearDown() override {
    const std::weak_ptr<const TTotalControl> engine = t ? t->EngineLifetime() : std::weak_ptr<const TTotalControl>();
    if (t) t->close();
    Flush();
    delete t.data();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TfrmInputModeLow*>(w) || qobject_cast<TfrmTotalRas*>(w)) delete w;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(engine.expired());
    UiHooks().OpenWithShell = nullptr;
    DestroySharedSelectionDialogs();
  }

  // Figures typed into an institution's report as its data entry would store them.
  void Store(qint64 orgId, qint64 reportId, const char* fin, int orgType, const QList<QPair<const char*, double>>& values) {
    TGrid grid, shadow;
    TWorkContext context = TWorkContext::FromSession(*Session);
    context.OrganizationId = orgId;
    context.Period = kPeriod;
    TInputControl engine(*dmDB, grid, shadow, context);
    const QList<TCatalogEntity>& list = engine.ReportList().List();
    int report = -1;
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == reportId) report = i;
    ASSERT_GE(report, 0);
    engine.SetReportIndex(report);
    ASSERT_TRUE(engine.SelectReport(false)) << engine.GetLastError().toStdString();
    int sheet = -1;
    for (int i = 0; i < engine.SheetNames().size(); ++i)
      if (engine.SheetNames()[i].section(QLatin1Char(';'), 0, 0) == QLatin1String(fin)) sheet = i;
    ASSERT_GE(sheet, 0);
    ASSERT_TRUE(engine.SelectSheet(sheet, orgType)) << engine.GetLastError().toStdString();
    for (const auto& [code, value] : values) {
      int row = -1, col = -1;
      ASSERT_TRUE(engine.Model().Fields.GetCellCoordByCode(QLatin1String(code), row, col)) << code;
      ASSERT_TRUE(engine.ApplyCellEdit(row, col, QString::number(value))) << engine.GetLastError().toStdString();
    }
    ASSERT_TRUE(engine.Save()) << engine.GetLastError().toStdString();
  }

  // The consolidation window of the department for December 2024, as the parameters dialog opens it.
  TfrmTotalMode& Open(qint64 orgId = -1) {
    t = new TfrmTotalMode;
    t->setAttribute(Qt::WA_DeleteOnClose, false);
    t->resize(1200, 800);
    t->show();
    EXPECT_TRUE(t->StartTotalController(orgId, kPeriod));
    Flush();
    return *t;
  }
  void CloseWindow() {
    t->close();
    Flush();
    delete t.data();
  }
  // Clicks the report of that code in the list.
  void ChooseReport(qint64 reportId) {
    const QList<TCatalogEntity>& list = t->Engine()->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == reportId) {
        QListWidgetItem* item = t->lbTotalModeReportSelector->item(i);
        QTest::mouseClick(t->lbTotalModeReportSelector->viewport(), Qt::LeftButton, {},
                          t->lbTotalModeReportSelector->visualItemRect(item).center());
      }
    Flush();
    ASSERT_EQ(t->Engine()->ReportId(), reportId);
  }
  static QStringList Items(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
  }
  // Chooses the list item with this text as a user does (the list closes on it).
  static void Choose(QComboBox* c, const QString& text) {
    const int index = c->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    c->setCurrentIndex(index);
    Flush();
  }
  std::pair<int, int> Cell(const char* code) {
    int row = -1, col = -1;
    t->Engine()->Model().Fields.GetCellCoordByCode(QLatin1String(code), row, col);
    return {row, col};
  }
  QString Shown(const char* code) {
    const auto [r, c] = Cell(code);
    return t->asgTotalModeReportEditor->model()->index(r, c).data().toString();
  }
  // A double click as the mouse gives it: the first press, then the second.
  void DoubleClick(int row, int col) {
    TGridView* g = t->asgTotalModeReportEditor;
    g->scrollTo(g->model()->index(row, col));
    Flush();
    const QPoint at = g->visualRect(g->model()->index(row, col)).center();
    ASSERT_EQ(g->indexAt(at), g->model()->index(row, col)) << at.x() << "," << at.y();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
    Flush();
  }
  double Stored(qint64 orgId, qint64 reportId, qint64 finId, int orgType, const char* code) {
    return db.FormData_GetFieldValueByCode(orgId, reportId, kPeriod, finId, orgType, QLatin1String(code));
  }

  TTempHome home;
  TDialogRecorder dialogs;
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TSampleIds ids;
  qint64 oneSheet = -1, fin4 = -1, fin5 = -1;
  std::unique_ptr<QTemporaryDir> templates;
  QPointer<TfrmTotalMode> t;
  QStringList opened;
};

// A picture of a window for the documentation, when asked for (RDX_SCREENSHOT_DIR).
void Screenshot(QWidget* w, const char* name) {
  const QString dir = qEnvironmentVariable("RDX_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  w->grab().save(dir + QLatin1Char('/') + QLatin1String(name));
}

// ---------------------------------------------------------------------------
// The parameters dialog

TEST_F(TotalWindows, ParametersTakeTheTypedYearTheMonthAndTheInstitution) {
  // A group of the kindergarten: the kindergarten has someone below it, the school nobody.
  ASSERT_GT(db.Organizations_Add(QStringLiteral("0100010002000100"), QStringLiteral("Группа"), QStringLiteral("Группа"),
                                 QStringLiteral("7701000011"), 1, QString(), QString()),
            0);
  TfrmTotalParameters d;
  d.show();
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Сводный отчет (параметры)"));
  EXPECT_EQ(d.edtTotalYear->text(), QStringLiteral("2024"));
  EXPECT_EQ(d.cbTotalMonth->currentText(), TUtils::GetMonthName(12));
  // "Все учреждения", then the institutions below the department that have institutions below them.
  ASSERT_EQ(Items(d.cbTotalOrganization), QStringList({"Все учреждения", "Детский сад №5"}));
  EXPECT_EQ(d.cbTotalOrganization->itemText(0), QStringLiteral("Все учреждения"));
  EXPECT_EQ(d.cbTotalOrganization->currentIndex(), 0);

  // Year typed over the old one (letters are not taken), March, the kindergarten chosen in the selection dialog.
  d.edtTotalYear->selectAll();
  QTest::keyClicks(d.edtTotalYear, QStringLiteral("20x23"));
  EXPECT_EQ(d.edtTotalYear->text(), QStringLiteral("2023"));
  d.cbTotalMonth->setCurrentIndex(2);
  QString caption;
  {
    auto choose = WhenModal<TfrmSelectionDialog>([&](TfrmSelectionDialog& s) {
      caption = s.windowTitle();
      // The code column (the first one holds the hidden id).
      QTableView* grid = s.Grid();
      int found = -1;
      for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, 1).data().toString().trimmed() == QLatin1String("0100010002000000")) found = r;
      ASSERT_GE(found, 0);
      grid->setFocus();
      grid->setCurrentIndex(grid->model()->index(found, 1));
      s.accept();
    });
    d.cbTotalOrganization->showPopup();
    Flush();
  }
  EXPECT_EQ(caption, QStringLiteral("Выбор организации"));
  EXPECT_EQ(d.cbTotalOrganization->currentText(), QStringLiteral("Детский сад №5"));
  Screenshot(&d, "consolidation-parameters.png");
  d.btnOK->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.OrganizationId(), ids.Kindergarten);
  EXPECT_EQ(d.Period(), QDate(2023, 3, 1));
}

TEST_F(TotalWindows, AllInstitutionsMeansTheSessionsAndAnUnreadableYearCountsAs2012) {
  TfrmTotalParameters d;
  d.show();
  d.edtTotalYear->clear();
  d.btnOK->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.OrganizationId(), -1);
  EXPECT_EQ(d.Period(), QDate(2012, 12, 1));

  TfrmTotalParameters cancelled;
  cancelled.show();
  cancelled.btnCancel->click();
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

// ---------------------------------------------------------------------------
// The consolidation window

TEST_F(TotalWindows, ListsAndChoicesFollowTheInstitutionAndTheReport) {
  TfrmTotalMode& w = Open();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Свод - Управление образования"));
  ASSERT_EQ(w.lbTotalModeReportSelector->count(), 3);
  ASSERT_TRUE(w.tbTotalMode->isVisible());
  EXPECT_TRUE(w.asgTotalModeReportEditor->isVisible());

  // Institution types a department (type 0) is offered, by the report's subtype.
  const struct {
    qint64 report;
    QStringList types;
  } cases[] = {
      {ids.Report737, {QStringLiteral("Бюджетное"), QStringLiteral("Автономное"), QStringLiteral("По всем типам")}},
      {ids.Report169,
       {QStringLiteral("Казенное"), QStringLiteral("Бюджетное"), QStringLiteral("Автономное"), QStringLiteral("По всем типам")}},
      {oneSheet,
       {QStringLiteral("Казенное"), QStringLiteral("Бюджетное"), QStringLiteral("Автономное"), QStringLiteral("По всем типам")}},
  };
  for (const auto& c : cases) {
    ChooseReport(c.report);
    EXPECT_EQ(Items(w.cbOrgType), c.types) << c.report;
    EXPECT_TRUE(w.cbOrgType->isVisible());
    EXPECT_EQ(w.cbAccount->isVisible(), w.Engine()->Model().Header.Filter() == 1);
  }
  // One sheet: one financing type, named by its code and short name, and no "по всем видам".
  ASSERT_EQ(w.cbFin->count(), 1);
  EXPECT_TRUE(w.cbFin->itemText(0).startsWith(QStringLiteral("4  ")));
  EXPECT_GT(w.cbFin->itemText(0).size(), 3);
  // The remembered type (none yet: "Бюджетное") sums the school alone; all types add the kindergarten.
  EXPECT_EQ(w.cbOrgType->currentText(), QStringLiteral("Бюджетное"));
  EXPECT_EQ(Shown("UF_1"), FormatGridNumber(70.5, false));
  EXPECT_EQ(Shown("AF_3"), FormatGridNumber(141, false));
  Choose(w.cbOrgType, QStringLiteral("По всем типам"));
  EXPECT_EQ(w.Engine()->OrgType(), 0);
  EXPECT_EQ(Shown("UF_1"), FormatGridNumber(100.5, false));
  EXPECT_EQ(Shown("AF_3"), FormatGridNumber(201, false));

  // The plan has several sheets: the last choice is all of them.
  ChooseReport(ids.Report737);
  ASSERT_GT(w.cbFin->count(), 2);
  EXPECT_EQ(w.cbFin->itemText(w.cbFin->count() - 1), QStringLiteral("   по всем видам"));
  w.cbFin->setCurrentIndex(w.cbFin->count() - 1);
  Flush();
  EXPECT_EQ(w.Engine()->FinId(), 0);
  EXPECT_EQ(Shown("UF_3004"), FormatGridNumber(1250, false));
}

TEST_F(TotalWindows, ASchoolConsolidatingGetsNoInstitutionTypeChoice) {
  // A branch of the school (type 2) stores the test form.
  const qint64 branch = db.Organizations_Add(QStringLiteral("0100010001000001"), QStringLiteral("Филиал школы"),
                                             QStringLiteral("Филиал школы №1"), QStringLiteral("7701000009"), 2, QString(),
                                             QString());
  ASSERT_GT(branch, 0);
  Store(branch, oneSheet, "4", 2, {{"UF_1", 12}});
  TfrmTotalMode& w = Open(ids.School);
  ChooseReport(oneSheet);
  // Type 2 and a report for every type: "Бюджетное" only, so the choice is not shown.
  EXPECT_EQ(Items(w.cbOrgType), QStringList{QStringLiteral("Бюджетное")});
  EXPECT_FALSE(w.cbOrgType->isVisible());
  EXPECT_FALSE(w.lblOrgType->isVisible());
  EXPECT_EQ(Shown("UF_1"), FormatGridNumber(12, false));
  // The offered types by institution type and report subtype ("-" rows give none at all).
  EXPECT_TRUE(OfferedOrgTypes(2, 1).isEmpty());
  EXPECT_TRUE(OfferedOrgTypes(1, 2).isEmpty());
}

TEST_F(TotalWindows, ABottomLevelInstitutionGetsTheMessageAndNoWindow) {
  const qint64 leaf = db.Organizations_Add(QStringLiteral("0100010003000001"), QStringLiteral("Кружок"), QStringLiteral("Кружок"),
                                           QStringLiteral("7701000010"), 2, QString(), QString());
  ASSERT_GT(leaf, 0);
  // Every segment used, or nobody below it in the catalog (the kindergarten).
  for (const qint64 org : {leaf, ids.Kindergarten}) {
    SCOPED_TRACE(org);
    // The main window is not shown: that would run the program's start-up.
    TfrmMain main;
    main.resize(1200, 800);
    dialogs.Shown.clear();
    EXPECT_EQ(OpenTotalMode(main, org, kPeriod), nullptr);
    Flush();
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
    EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("нижнего уровня"))) << dialogs.Shown[0].Text.toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main.mdiArea->subWindowList().isEmpty());
    EXPECT_EQ(Session->SubMode, -1);
  }
}

TEST_F(TotalWindows, SavingAskedFirstRefusesTheAllTypesStateAndStores) {
  TfrmTotalMode& w = Open();
  ChooseReport(ids.Report737);
  w.cbFin->setCurrentIndex(w.cbFin->count() - 1);  // "   по всем видам"
  Flush();
  QString status;
  QObject::connect(&w, &TfrmTotalMode::StatusMessage, [&](const QString& s) { status = s; });

  // Cancel: nothing.
  dialogs.Shown.clear();
  dialogs.Answers = {mrCancel};
  w.tlbtnTotalModeSave->trigger();
  Flush();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::YesNoCancel);
  EXPECT_EQ(dialogs.Shown[0].Text,
            QStringLiteral("Внимание! Данные будут записаны в учреждение \r\r0100010000000000  УПРАВЛЕНИЕ ОБРАЗОВАНИЯ\r\r\r"
                           "Сохранить данные всех отчетов?\r\r(при выборе ДА - сохраняются все отчеты,\rпри выборе НЕТ - "
                           "сохраняется текущий отчет)"));
  EXPECT_LE(db.FormHeaders_Get(ids.Department, ids.Report737, kPeriod, fin4, 2), 0);

  // No in the "по всем" state: refused with the message.
  dialogs.Shown.clear();
  dialogs.Answers = {mrNo};
  w.tlbtnTotalModeSave->trigger();
  Flush();
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_EQ(dialogs.Shown[1].Text, QStringLiteral("Невозможно сохранение текущего отчета\rв режиме \"по всем\"!"));
  EXPECT_EQ(dialogs.Shown[1].Title, QStringLiteral("Ошибка"));
  EXPECT_LE(db.FormHeaders_Get(ids.Department, ids.Report737, kPeriod, fin4, 2), 0);

  // No on one financing type and institution type: the open report is stored.
  w.cbFin->setCurrentIndex(w.Engine()->SheetNames().indexOf(QRegularExpression(QStringLiteral("^5(;.*)?$"))));
  Flush();
  ASSERT_EQ(w.Engine()->FinCode(), QStringLiteral("5"));
  ASSERT_EQ(w.Engine()->OrgType(), 2);
  dialogs.Shown.clear();
  dialogs.Answers = {mrNo};
  w.tlbtnTotalModeSave->trigger();
  Flush();
  EXPECT_EQ(dialogs.Shown.size(), 1) << dialogs.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_DOUBLE_EQ(Stored(ids.Department, ids.Report737, fin5, 2, "UF_3004"), 250);
  EXPECT_LE(db.FormHeaders_Get(ids.Department, ids.Report737, kPeriod, fin4, 2), 0);
  EXPECT_TRUE(status.contains(QStringLiteral("сохранен"))) << status.toStdString();

  // Yes: every report, every financing type and institution type with figures below.
  status.clear();
  dialogs.Shown.clear();
  dialogs.Answers = {mrYes};
  w.tlbtnTotalModeSave->trigger();
  Flush();
  EXPECT_EQ(dialogs.Shown.size(), 1) << dialogs.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_DOUBLE_EQ(Stored(ids.Department, ids.Report737, fin4, 2, "UF_3004"), 1000);
  EXPECT_DOUBLE_EQ(Stored(ids.Department, ids.Report737, fin4, 2, "UF_4004"), 100);
  EXPECT_DOUBLE_EQ(Stored(ids.Department, ids.Report737, fin5, 2, "UF_3004"), 250);
  EXPECT_DOUBLE_EQ(Stored(ids.Department, oneSheet, fin4, 2, "UF_1"), 70.5);
  EXPECT_DOUBLE_EQ(Stored(ids.Department, oneSheet, fin4, 1, "UF_1"), 30);
  EXPECT_TRUE(status.contains(QStringLiteral("сохранены"))) << status.toStdString();
}

TEST_F(TotalWindows, SavingAllAsksBeforeReplacingTheInstitutionsOwnReports) {
  // The department typed its own plan of type 4 in, budget-funded.
  Store(ids.Department, ids.Report737, "4", 2, {{"UF_3004", 5}});
  TfrmTotalMode& w = Open();
  ChooseReport(ids.Report737);
  const auto save = [&](bool replace) {
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    QStringList listed;
    bool asked = false;
    OnModal<TfrmTotalReplace>([&](TfrmTotalReplace* d) {
      asked = true;
      for (int i = 0; i < d->lbReports->count(); ++i) listed << d->lbReports->item(i)->text();
      EXPECT_TRUE(d->btnKeep->isDefault());
      (replace ? d->btnReplace : d->btnKeep)->click();
    });
    w.tlbtnTotalModeSave->trigger();
    Flush();
    EXPECT_TRUE(asked);
    return listed;
  };
  // "Оставить": its own plan stays, the other reports are stored, the skipped one is named.
  QStringList listed = save(false);
  ASSERT_EQ(listed.size(), 1);
  EXPECT_TRUE(listed[0].startsWith(QStringLiteral("0503737 "))) << listed[0].toStdString();
  EXPECT_TRUE(listed[0].contains(QStringLiteral("КФО 4, бюджетное"))) << listed[0].toStdString();
  EXPECT_DOUBLE_EQ(Stored(ids.Department, ids.Report737, fin4, 2, "UF_3004"), 5);
  EXPECT_DOUBLE_EQ(Stored(ids.Department, oneSheet, fin4, 2, "UF_1"), 70.5);
  ASSERT_EQ(dialogs.Shown.size(), 2) << dialogs.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(dialogs.Shown[1].Kind, TDialogKind::Information);
  EXPECT_TRUE(dialogs.Shown[1].Text.contains(QStringLiteral("0503737"))) << dialogs.Shown[1].Text.toStdString();
  // "Заменить": the consolidation takes its place.
  save(true);
  EXPECT_DOUBLE_EQ(Stored(ids.Department, ids.Report737, fin4, 2, "UF_3004"), 1000);
  EXPECT_EQ(db.FormHeaders_IsConsolidated(db.FormHeaders_Get(ids.Department, ids.Report737, kPeriod, fin4, 2)), 1);
  // Now a consolidation: saved again without a question.
  dialogs.Shown.clear();
  dialogs.Answers = {mrYes};
  bool askedAgain = false;
  QPointer<QTimer> guard = OnModal<TfrmTotalReplace>([&](TfrmTotalReplace* d) {
    askedAgain = true;
    d->btnKeep->click();
  });
  w.tlbtnTotalModeSave->trigger();
  Flush();
  EXPECT_FALSE(askedAgain);
  EXPECT_EQ(dialogs.Shown.size(), 1) << dialogs.Texts().join(QLatin1Char('|')).toStdString();
  while (guard) QTest::qWait(20);
}

TEST_F(TotalWindows, SavingTheOpenReportOverTheInstitutionsOwnAsksToo) {
  Store(ids.Department, ids.Report737, "4", 2, {{"UF_3004", 5}});
  TfrmTotalMode& w = Open();
  ChooseReport(ids.Report737);
  w.cbFin->setCurrentIndex(w.Engine()->FinSheets().indexOf(QRegularExpression(QStringLiteral("^4(;.*)?$"))));
  Flush();
  ASSERT_EQ(w.Engine()->FinCode(), QStringLiteral("4"));
  for (bool replace : {false, true}) {
    dialogs.Shown.clear();
    dialogs.Answers = {mrNo};
    bool asked = false;
    OnModal<TfrmTotalReplace>([&](TfrmTotalReplace* d) {
      asked = true;
      (replace ? d->btnReplace : d->btnKeep)->click();
    });
    w.tlbtnTotalModeSave->trigger();
    Flush();
    EXPECT_TRUE(asked);
    EXPECT_DOUBLE_EQ(Stored(ids.Department, ids.Report737, fin4, 2, "UF_3004"), replace ? 1000 : 5) << replace;
  }
}

TEST_F(TotalWindows, TheStatusLineAndTheBreakdownNameTheReportsTheSumLeavesOut) {
  // The department's saved consolidation of the test form no longer matches its school.
  Store(ids.Department, oneSheet, "4", 2, {{"UF_1", 60}, {"UI_2", 3}});
  ASSERT_TRUE(db.FormHeaders_SetConsolidated(db.FormHeaders_Get(ids.Department, oneSheet, kPeriod, fin4, 2)));
  TfrmTotalMode& w = Open(ids.Ministry);
  QStringList status;
  QObject::connect(&w, &TfrmTotalMode::StatusMessage, [&](const QString& s) { status << s; });
  ChooseReport(ids.Report737);
  EXPECT_TRUE(status.isEmpty()) << status.join(QLatin1Char('|')).toStdString();
  ChooseReport(oneSheet);
  Choose(w.cbOrgType, QStringLiteral("Бюджетное"));
  EXPECT_EQ(Shown("UF_1"), FormatGridNumber(70.5, false));
  // UF_1 and the computed AF_3 differ; UI_2 is the same.
  ASSERT_FALSE(status.isEmpty());
  EXPECT_EQ(status.last(), QStringLiteral("2 показателя отчета Управление образования отличаются от суммы подведомственных"));

  const auto [row, col] = Cell("UF_1");
  DoubleClick(row, col);
  TfrmTotalRas* ras = w.RasWindow();
  ASSERT_NE(ras, nullptr);
  ASSERT_EQ(ras->RowCount(), 1);
  EXPECT_EQ(ras->Cell(0, QStringLiteral("ORGCODE")), QStringLiteral("0100010001000000"));
  EXPECT_TRUE(ras->dbgTotalRasExcluded->isVisible());
  ASSERT_EQ(ras->ExcludedCount(), 1);
  EXPECT_EQ(ras->ExcludedCell(0, QStringLiteral("ORGCODE")), QStringLiteral("0100010000000000"));
  EXPECT_EQ(ras->ExcludedCell(0, QStringLiteral("VALUE1")), FormatGridNumber(60, false));
  EXPECT_EQ(ras->ExcludedCell(0, QStringLiteral("REASON")), QStringLiteral("свод — учтены отчеты подведомственных"));
  EXPECT_EQ(ras->ExcludedCell(0, QStringLiteral("DIFFERENCES")), QStringLiteral("2"));
  EXPECT_DOUBLE_EQ(ras->Total(), 70.5);
}

TEST_F(TotalWindows, AOneSheetTemplateOffersEveryFinancingTypeWithFigures) {
  // A "-1" template: one sheet for every financing type; figures of types 1 and 4 came by import.
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"),
           {qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/tests/consolidation/make_total_fixtures.py"),
            templates->filePath(QStringLiteral("9000003_001.xls")), QStringLiteral("-1")});
  ASSERT_TRUE(py.waitForFinished(30000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const qint64 report = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("9000003"), QStringLiteral("Справка тестовая"),
                                       QString(), 0, 0);
  ASSERT_GT(report, 0);
  ASSERT_GT(db.ReportVersions_Add(report, QDate(2020, 1, 1), QDate(2099, 12, 31), QStringLiteral("001")), 0);
  ASSERT_EQ(db.Reports_Include(report, ids.ReportSet), 1);
  const qint64 fin1 = db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("1"));
  for (const auto& [fin, value] : {std::pair{fin1, 11.0}, {fin4, 40.0}}) {
    const qint64 h = db.FormHeaders_Syn(ids.School, report, kPeriod, fin, 2);
    ASSERT_GT(db.FormMetaData_Syn(report, h, QStringLiteral("UF_1"), QStringLiteral("UF_1"), 2, QString(), 0, value), 0);
    ASSERT_EQ(db.FormHeaders_SetDates(h, QDateTime::currentDateTime(), QDateTime::currentDateTime(), QDateTime()), h);
  }
  TfrmTotalMode& w = Open();
  ChooseReport(report);
  Choose(w.cbOrgType, QStringLiteral("Бюджетное"));
  const QStringList fins = Items(w.cbFin);
  ASSERT_EQ(fins.size(), 3) << fins.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(fins[0].startsWith(QStringLiteral("1  ")));
  EXPECT_TRUE(fins[1].startsWith(QStringLiteral("4  ")));
  EXPECT_EQ(fins[2], QStringLiteral("   по всем видам"));
  EXPECT_TRUE(w.cbFin->isVisible());
  const struct {
    int index;
    double uf1;
  } cases[] = {{0, 11}, {1, 40}, {2, 51}};
  for (const auto& c : cases) {
    w.cbFin->setCurrentIndex(c.index);
    Flush();
    EXPECT_EQ(Shown("UF_1"), FormatGridNumber(c.uf1, false)) << c.index;
  }
  // The breakdown of type 4.
  w.cbFin->setCurrentIndex(1);
  Flush();
  const auto [row, col] = Cell("UF_1");
  DoubleClick(row, col);
  ASSERT_NE(w.RasWindow(), nullptr);
  ASSERT_EQ(w.RasWindow()->RowCount(), 1);
  EXPECT_EQ(w.RasWindow()->Cell(0, QStringLiteral("ID_FIN")), QStringLiteral("4"));
  EXPECT_EQ(w.RasWindow()->Cell(0, QStringLiteral("VALUE1")), FormatGridNumber(40, false));
}

TEST_F(TotalWindows, WritesTheGridToXlsAndAddsASheetToAnExistingFile) {
  TfrmTotalMode& w = Open();
  ChooseReport(ids.Report737);
  Choose(w.cbOrgType, QStringLiteral("Бюджетное"));
  w.cbFin->setCurrentIndex(w.Engine()->SheetNames().indexOf(QRegularExpression(QStringLiteral("^4(;.*)?$"))));
  Flush();
  // The report's name is long: the sheet name is cut to 31 characters.
  const QString name = QStringLiteral("Отчет об исполнении учреждением плана его финансово-хозяйственной деятельности (4 "
                                      "Бюджетное)")
                           .left(31);
  EXPECT_EQ(w.XlsSheetName(), name);
  Screenshot(&w, "consolidation.png");
  const QString file = home.File(QStringLiteral("svod.xls"));
  ASSERT_TRUE(w.ExportXLS(file));
  EXPECT_EQ(opened, QStringList{file});
  TXlsWorkbook book;
  ASSERT_TRUE(book.Open(file));
  ASSERT_EQ(book.SheetNames(), QStringList{name});
  TGrid sheet;
  ASSERT_TRUE(book.ImportSheet(0, sheet));
  const auto [r, c] = Cell("UF_3004");
  EXPECT_DOUBLE_EQ(sheet.Number(r, c), 1000);

  // Again into the same file after the confirmation: a second sheet of all financing types.
  w.cbFin->setCurrentIndex(w.cbFin->count() - 1);
  Flush();
  dialogs.Shown.clear();
  ASSERT_TRUE(w.ExportXLS(file));
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Text,
            QStringLiteral("Файл с заданным именем уже существует. \r\rДобавить лист в существующий файл?"));
  TXlsWorkbook again;
  ASSERT_TRUE(again.Open(file));
  ASSERT_EQ(again.SheetCount(), 2);
  TGrid second;
  ASSERT_TRUE(again.ImportSheet(1, second));
  EXPECT_DOUBLE_EQ(second.Number(r, c), 1250);

  // Refused: the file stays as it was.
  const QByteArray before = ReadBytes(file);
  dialogs.Answers = {mrCancel};
  EXPECT_FALSE(w.ExportXLS(file));
  EXPECT_EQ(ReadBytes(file), before);

  // The desktop cannot open the file: said so, the file is written all the same.
  UiHooks().OpenWithShell = [](const QString&) { return false; };
  dialogs.Shown.clear();
  const QString other = home.File(QStringLiteral("other.xls"));
  EXPECT_TRUE(w.ExportXLS(other));
  EXPECT_TRUE(QFile::exists(other));
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Ошибка открытия файла ") + other);
}

// ---------------------------------------------------------------------------
// The breakdown of a cell

TEST_F(TotalWindows, BreakdownListsTheInstitutionsOfACellAndLeadsToTheirReport) {
  TfrmTotalMode& w = Open();
  ChooseReport(oneSheet);
  Choose(w.cbOrgType, QStringLiteral("По всем типам"));
  ASSERT_EQ(Shown("UF_1"), FormatGridNumber(100.5, false));

  // A label cell explains nothing.
  dialogs.Shown.clear();
  DoubleClick(2, 0);
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Text,
            QStringLiteral("Для этой ячейки свода невозможно просмотреть \rрасшифровку по учреждениям или данные отсутствуют!"));
  EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
  EXPECT_EQ(w.RasWindow(), nullptr);
  EXPECT_TRUE(w.isEnabled());

  // The amount: the school and the kindergarten, adding up to the cell.
  const auto [row, col] = Cell("UF_1");
  DoubleClick(row, col);
  TfrmTotalRas* ras = w.RasWindow();
  ASSERT_NE(ras, nullptr);
  // The test form prints no line codes and no graph numbers: the form and the financing type name the cell.
  EXPECT_EQ(ras->windowTitle(), QStringLiteral("Расшифровка ячейки свода по учреждениям: 9000002, КФО 4"));
  EXPECT_FALSE(w.isEnabled());
  ASSERT_EQ(ras->RowCount(), 2);
  EXPECT_EQ(ras->Cell(0, QStringLiteral("ORGCODE")), QStringLiteral("0100010001000000"));
  EXPECT_EQ(ras->Cell(0, QStringLiteral("ORGNAME")), QStringLiteral("Школа №1"));
  EXPECT_EQ(ras->Cell(0, QStringLiteral("ORGTYPESTR")), QStringLiteral("Бюджетное"));
  EXPECT_EQ(ras->Cell(0, QStringLiteral("ID_FIN")), QStringLiteral("4"));
  EXPECT_EQ(ras->Cell(0, QStringLiteral("VALUE1")), FormatGridNumber(70.5, false));
  EXPECT_EQ(ras->Cell(1, QStringLiteral("ORGNAME")), QStringLiteral("Детский сад №5"));
  EXPECT_DOUBLE_EQ(ras->Total(), 100.5);
  EXPECT_EQ(ras->lblTotalRasFooter->text(), QStringLiteral("Итого: ") + FormatGridNumber(100.5, false));
  Screenshot(ras, "consolidation-breakdown.png");

  // "Найти": the kindergarten by a part of its code; nothing after it.
  QTest::keyClicks(ras->edtSearch, QStringLiteral("0002"));
  ras->tlbtnFind->trigger();
  EXPECT_EQ(ras->dbgTotalRas->currentRow(), 1);
  EXPECT_TRUE(ras->edtSearch->styleSheet().isEmpty());
  EXPECT_FALSE(ras->FindNext());
  EXPECT_FALSE(ras->edtSearch->styleSheet().isEmpty());

  // "К вводу" on the kindergarten: its own data entry, on the report, sheet and type, at the cell.
  ras->tlbtnToInput->trigger();
  Flush();
  QPointer<TfrmInputModeLow> input = ras->InputWindow();
  ASSERT_NE(input, nullptr);
  ASSERT_NE(input->Engine(), nullptr);
  EXPECT_EQ(input->Engine()->OrganizationId(), ids.Kindergarten);
  EXPECT_EQ(input->Engine()->ReportId(), oneSheet);
  EXPECT_EQ(input->Engine()->FinCode(), QStringLiteral("4"));
  EXPECT_EQ(input->Engine()->OrgType(), 1);
  EXPECT_TRUE(input->FlagSvod);
  TGridView* grid = input->asgInputModeLowReportEditor;
  EXPECT_EQ(grid->CurRow(), row);
  EXPECT_EQ(grid->CurCol(), col);
  EXPECT_EQ(grid->model()->index(row, col).data().toString(), FormatGridNumber(30, false));
  EXPECT_EQ(grid->Grid()->CellStyle(row, col).Fill, FromWindowsColor(0x0000FF));
  EXPECT_TRUE(ras->isMinimized());

  // Closing the breakdown closes that data entry window and gives the consolidation back.
  ras->tlbtnClose->trigger();
  Flush();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(input.isNull());
  EXPECT_EQ(w.RasWindow(), nullptr);
  EXPECT_TRUE(w.isEnabled());
  EXPECT_EQ(w.Engine()->ReportId(), oneSheet);
  EXPECT_EQ(w.Engine()->OrgType(), 0);
}

// The breakdown is on the tool bar and in the grid's context menu, for the
// current cell; its title names the form, the line and graph, the financing
// type. The report list shows each form by its code first.
TEST_F(TotalWindows, BreakdownOpensFromTheToolBarAndTheContextMenuAndNamesItsCell) {
  TfrmTotalMode& w = Open();
  const QList<TCatalogEntity>& list = w.Engine()->ReportList().List();
  ASSERT_EQ(w.lbTotalModeReportSelector->count(), list.size());
  for (int i = 0; i < list.size(); ++i)
    EXPECT_EQ(w.lbTotalModeReportSelector->item(i)->text(), list[i].CatElCode.trimmed() + QLatin1Char(' ') + list[i].CatElName);
  ChooseReport(ids.Report737);
  int sheet = -1;
  for (int i = 0; i < w.Engine()->FinSheets().size(); ++i)
    if (w.Engine()->FinSheets()[i].section(QLatin1Char(';'), 0, 0).trimmed() == QLatin1String("4")) sheet = i;
  ASSERT_GE(sheet, 0);
  w.cbFin->setCurrentIndex(sheet);
  Flush();
  ASSERT_EQ(w.Engine()->FinCode(), QStringLiteral("4"));
  const QString title = QStringLiteral("Расшифровка ячейки свода по учреждениям: 0503737, стр. 030, гр. 5, КФО 4");
  const auto [row, col] = Cell("UF_3005");
  TGridView* g = w.asgTotalModeReportEditor;

  // The tool bar: the current cell.
  QWidget* button = w.tbTotalMode->widgetForAction(w.tlbtnTotalModeDecode);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  g->setCurrentIndex(g->model()->index(row, col));
  QTest::mouseClick(button, Qt::LeftButton);
  Flush();
  ASSERT_NE(w.RasWindow(), nullptr);
  EXPECT_EQ(w.RasWindow()->windowTitle(), title);
  EXPECT_DOUBLE_EQ(w.RasWindow()->Total(), 600);
  w.RasWindow()->tlbtnClose->trigger();
  Flush();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(w.RasWindow(), nullptr);

  // The context menu: the cell clicked with the right button, whatever cell was current.
  g->setCurrentIndex(g->model()->index(0, 0));
  g->scrollTo(g->model()->index(row, col));
  Flush();
  const QPoint at = g->visualRect(g->model()->index(row, col)).center();
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, g->viewport()->mapToGlobal(at));
  QApplication::sendEvent(g->viewport(), &menu);
  Flush();
  ASSERT_TRUE(w.pmGrid->isVisible());
  QTest::mouseClick(w.pmGrid, Qt::LeftButton, {}, w.pmGrid->actionGeometry(w.pmiDecode).center());
  Flush();
  ASSERT_NE(w.RasWindow(), nullptr);
  EXPECT_EQ(w.RasWindow()->windowTitle(), title);
  ASSERT_EQ(w.RasWindow()->RowCount(), 1);
  EXPECT_EQ(w.RasWindow()->Cell(0, QStringLiteral("ORGCODE")), QStringLiteral("0100010001000000"));
}

// "К вводу" inside the main window's work area, beside another work window:
// the data entry window comes to the front, maximized, with the cell current
// and in view together with its line's name on the left. A cell near the form's
// left edge shows with the names unscrolled; one further right than the
// window is wide shows beside the names, which stay in view over the left edge.
TEST_F(TotalWindows, ToInputBringsTheDataEntryWindowToTheFrontWithTheCellAndItsLineName) {
  Store(ids.School, ids.Report737, "4", 2, {{"UF_3008", 250}});
  QMainWindow main;
  auto* area = new QMdiArea(&main);
  main.setCentralWidget(area);
  main.resize(1024, 740);
  QMdiSubWindow* other = area->addSubWindow(new QWidget);  // stands for the acceptance list
  other->show();
  t = new TfrmTotalMode;
  QMdiSubWindow* totalSub = area->addSubWindow(t);
  totalSub->showMaximized();
  main.show();
  ASSERT_TRUE(t->StartTotalController(-1, kPeriod));
  Flush();
  ChooseReport(ids.Report737);
  for (int i = 0; i < t->Engine()->FinSheets().size(); ++i)
    if (t->Engine()->FinSheets()[i].section(QLatin1Char(';'), 0, 0).trimmed() == QLatin1String("4")) t->cbFin->setCurrentIndex(i);
  Flush();
  ASSERT_EQ(t->Engine()->FinCode(), QStringLiteral("4"));

  const struct {
    const char* Code;
    double Value;
    bool Scrolled;  // the form scrolls sideways to show the cell
  } cases[] = {{"UF_3005", 600, false}, {"UF_3008", 250, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    const auto [row, col] = Cell(c.Code);
    t->asgTotalModeReportEditor->setCurrentIndex(t->asgTotalModeReportEditor->model()->index(row, col));
    t->tlbtnTotalModeDecode->trigger();
    Flush();
    TfrmTotalRas* ras = t->RasWindow();
    ASSERT_NE(ras, nullptr);
    ASSERT_EQ(ras->RowCount(), 1);
    // The other work window was clicked meanwhile: it is in front when "К вводу" is pressed.
    area->setActiveSubWindow(other);
    Flush();
    ras->tlbtnToInput->trigger();
    Flush();

    TfrmInputModeLow* input = ras->InputWindow();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(area->activeSubWindow(), nullptr);
    EXPECT_EQ(area->activeSubWindow()->widget(), input);
    EXPECT_TRUE(area->activeSubWindow()->isMaximized());
    EXPECT_TRUE(main.isActiveWindow());
    TGridView* g = input->asgInputModeLowReportEditor;
    EXPECT_TRUE(g->hasFocus());
    ASSERT_EQ(g->CurRow(), row);
    ASSERT_EQ(g->CurCol(), col);
    EXPECT_EQ(g->model()->index(row, col).data().toString(), FormatGridNumber(c.Value, false));
    EXPECT_EQ(g->horizontalScrollBar()->value() > 0, c.Scrolled);
    // The line's name where the user sees it: in the grid, or in the frozen
    // columns standing over its left edge once it is scrolled.
    const QModelIndex nameIndex = g->model()->index(row, 0);
    EXPECT_EQ(nameIndex.data().toString().trimmed(), QStringLiteral("доходы от собственности"));
    QRect name = g->visualRect(nameIndex);
    auto* frozen = g->findChild<QTableView*>(QStringLiteral("frozenColumns"));
    if (frozen && frozen->isVisible()) {
      const QRect inFrozen = frozen->visualRect(nameIndex);
      name = QRect(g->viewport()->mapFromGlobal(frozen->viewport()->mapToGlobal(inFrozen.topLeft())), inFrozen.size());
    }
    const QRect viewport = g->viewport()->rect();
    const QRect cell = g->visualRect(g->model()->index(row, col));
    EXPECT_TRUE(viewport.contains(cell)) << cell.x() << "," << cell.y() << " " << cell.width() << "x" << cell.height();
    EXPECT_TRUE(viewport.contains(name)) << name.x() << "," << name.y() << " " << name.width() << "x" << name.height();
    EXPECT_FALSE(name.intersects(cell));
    Screenshot(&main, c.Scrolled ? "to-input-scrolled.png" : "to-input.png");

    ras->close();
    Flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(t->RasWindow(), nullptr);
  }
}

TEST_F(TotalWindows, BreakdownOfARepeatedRowLeadsToTheInstitutionsRowOfThatRecord) {
  // Debts by account: the school has two accounts, the kindergarten the second of them, so
  // that the kindergarten's row of it is not where the consolidation shows it.
  TFieldAttribEnumArray cols;
  ASSERT_TRUE(ParseAttribList(
      db.Catalog_GetFieldById(QStringLiteral("REPORTS"), ids.Report169, QStringLiteral("SELECTCOLS")).toString(), &cols));
  const qint64 receivable = db.Catalog_GetIdByCode(QStringLiteral("ACCOUNT"), QStringLiteral("020511000"));
  const qint64 other = db.Catalog_GetIdByCode(QStringLiteral("ACCOUNT"), QStringLiteral("020521000"));
  ASSERT_GT(receivable, 0);
  ASSERT_GT(other, 0);
  const struct {
    qint64 org;
    int type;
    qint64 account;
    double sum;
  } records[] = {{ids.School, 2, receivable, 100}, {ids.School, 2, other, 60}, {ids.Kindergarten, 1, other, 40}};
  // The form has one sheet for every financing type: its records are stored under type "1".
  const qint64 fin1 = db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("1"));
  int line = 0;
  for (const auto& rec : records) {
    const qint64 head = db.FormHeaders_Syn(rec.org, ids.Report169, kPeriod, fin1, rec.type);
    ASSERT_GT(head, 0) << db.GetLastError().toStdString();
    TFieldMR r;
    r[FLD_ACCD] = rec.account;
    r[FLD_SUM1] = rec.sum;
    r[FLD_NUMGROUP] = 1.0;
    r[FLD_NUMSTR] = double(++line);
    ASSERT_GT(db.FormMetaDataMR_Syn(ids.Report169, head, QStringLiteral("US_1"), QStringLiteral("US_1"), 2, r, cols), 0)
        << db.GetLastError().toStdString();
  }
  TfrmTotalMode& w = Open();
  ChooseReport(ids.Report169);
  Choose(w.cbOrgType, QStringLiteral("По всем типам"));
  // The consolidated row of the second account and its first amount.
  const TGrp& group = w.Engine()->Model().Header.GrpList().at(0);
  int sumCol = -1;
  for (const TField& f : group.UserFieldList)
    if (f.Attrib == FLD_SUM1 && sumCol < 0) sumCol = f.Col;
  ASSERT_GE(sumCol, 0);
  int row = -1;
  for (int r = group.R1 - 1; r < group.R2 && row < 0; ++r) {
    const std::optional<TFieldMR> rec = w.Engine()->RecordAt(r);
    if (rec && FieldValueToInt64((*rec)[FLD_ACCD]) == other) row = r;
  }
  ASSERT_GE(row, 0);
  EXPECT_EQ(t->asgTotalModeReportEditor->model()->index(row, sumCol).data().toString(), FormatGridNumber(100, false));

  DoubleClick(row, sumCol);
  TfrmTotalRas* ras = w.RasWindow();
  ASSERT_NE(ras, nullptr);
  ASSERT_EQ(ras->RowCount(), 2);
  EXPECT_DOUBLE_EQ(ras->Total(), 100);
  EXPECT_EQ(ras->Cell(1, QStringLiteral("ORGNAME")), QStringLiteral("Детский сад №5"));
  ras->dbgTotalRas->setCurrentCell(1, 0);
  ras->tlbtnToInput->trigger();
  Flush();
  TfrmInputModeLow* input = ras->InputWindow();
  ASSERT_NE(input, nullptr);
  ASSERT_NE(input->Engine(), nullptr);
  EXPECT_EQ(input->Engine()->OrganizationId(), ids.Kindergarten);
  EXPECT_EQ(input->Engine()->ReportId(), ids.Report169);
  // The cursor is on the kindergarten's own row of that account, painted.
  TGridView* grid = input->asgInputModeLowReportEditor;
  const std::optional<TFieldMR> shown = input->Engine()->RecordAt(grid->CurRow());
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(FieldValueToInt64((*shown)[FLD_ACCD]), other);
  EXPECT_NE(grid->CurRow(), row);
  EXPECT_EQ(grid->CurCol(), sumCol);
  EXPECT_EQ(grid->model()->index(grid->CurRow(), sumCol).data().toString(), FormatGridNumber(40, false));
  EXPECT_EQ(grid->Grid()->CellStyle(grid->CurRow(), sumCol).Fill, FromWindowsColor(0x0000FF));
}

TEST_F(TotalWindows, BreakdownWritesItsRowsToXlsAndShowsThePersonalAccountOnRequest) {
  TfrmTotalMode& w = Open();
  ChooseReport(ids.Report737);
  w.cbFin->setCurrentIndex(w.cbFin->count() - 1);  // all financing types: the school on two of them
  Flush();
  const auto [row, col] = Cell("UF_3004");
  DoubleClick(row, col);
  TfrmTotalRas* ras = w.RasWindow();
  ASSERT_NE(ras, nullptr);
  ASSERT_EQ(ras->RowCount(), 2);
  QStringList fins{ras->Cell(0, QStringLiteral("ID_FIN")), ras->Cell(1, QStringLiteral("ID_FIN"))};
  fins.sort();
  EXPECT_EQ(fins, (QStringList{QStringLiteral("4"), QStringLiteral("5")}));
  EXPECT_DOUBLE_EQ(ras->Total(), 1250);

  // "XLS": a temporary file, opened with the desktop, with the shown columns and the amounts as numbers.
  ras->tlbtnXLS->trigger();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("/rdx_ras[0-9A-F]{4}\\.xls$")).match(opened[0]).hasMatch())
      << opened[0].toStdString();
  TXlsWorkbook book;
  ASSERT_TRUE(book.Open(opened[0]));
  TGrid sheet;
  ASSERT_TRUE(book.ImportSheet(0, sheet));
  QFile::remove(opened[0]);
  EXPECT_EQ(sheet.Text(0, 0), QStringLiteral("Код"));
  EXPECT_EQ(sheet.Text(1, 0), QStringLiteral("0100010001000000"));
  EXPECT_EQ(sheet.Text(0, 4), QStringLiteral("Значение ячейки"));
  EXPECT_DOUBLE_EQ(sheet.Number(1, 4) + sheet.Number(2, 4), 1250);
  EXPECT_DOUBLE_EQ(qMax(sheet.Number(1, 4), sheet.Number(2, 4)), 1000);

  // "Показать" -> the personal account: said how it takes effect, the window closes, the choice is kept.
  dialogs.Shown.clear();
  ras->pmiShowLic->trigger();
  Flush();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Для изменения отображения заново откройте\r форму расшифровки ячейки!"));
  EXPECT_EQ(w.RasWindow(), nullptr);
  EXPECT_TRUE(w.isEnabled());
  EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("TotalRasLic")), QStringLiteral("1"));
  DoubleClick(row, col);
  ras = w.RasWindow();
  ASSERT_NE(ras, nullptr);
  EXPECT_TRUE(ras->dbgTotalRas->isColumnHidden(0));
  EXPECT_FALSE(ras->dbgTotalRas->isColumnHidden(1));
  EXPECT_TRUE(ras->pmiShowLic->isChecked());
  // Enter on a row leads to its data entry as the double click does.
  ras->dbgTotalRas->setFocus();
  QTest::keyClick(ras->dbgTotalRas, Qt::Key_Return);
  Flush();
  ASSERT_NE(ras->InputWindow(), nullptr);
  EXPECT_EQ(ras->InputWindow()->Engine()->OrganizationId(), ids.School);
}

TEST_F(TotalWindows, AMissingTemplateIsSaidInPlaceOfTheGrid) {
  ASSERT_TRUE(QFile::remove(templates->filePath(QStringLiteral("9000002_001.xls"))));
  TfrmTotalMode& w = Open();
  ChooseReport(ids.Report737);
  const QList<TCatalogEntity>& list = w.Engine()->ReportList().List();
  int index = -1;
  for (int i = 0; i < list.size(); ++i)
    if (list[i].Id == oneSheet) index = i;
  ASSERT_GE(index, 0);
  QTest::mouseClick(w.lbTotalModeReportSelector->viewport(), Qt::LeftButton, {},
                    w.lbTotalModeReportSelector->visualItemRect(w.lbTotalModeReportSelector->item(index)).center());
  Flush();
  EXPECT_FALSE(w.Engine()->ReportOpened());
  EXPECT_TRUE(w.lblTotalModeGridError->isVisible());
  EXPECT_EQ(w.lblTotalModeGridError->text(), QStringLiteral("Файл с шаблоном не найден!"));
  EXPECT_FALSE(w.asgTotalModeReportEditor->isVisible());
  EXPECT_FALSE(w.tbTotalMode->isVisible());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Свод - Управление образования"));
  // The rest of the window stays usable.
  ChooseReport(ids.Report737);
  EXPECT_FALSE(w.lblTotalModeGridError->isVisible());
  EXPECT_TRUE(w.asgTotalModeReportEditor->isVisible());
  EXPECT_TRUE(w.tbTotalMode->isVisible());
}

TEST_F(TotalWindows, PrintsTheConsolidatedGrid) {
  TfrmTotalMode& w = Open();
  ChooseReport(ids.Report737);
  const QString pdf = home.File(QStringLiteral("svod.pdf"));
  int minPage = 0, maxPage = 0;
  PrintDialogRunner() = [&](TPrintDialogEx& d) {
    minPage = d.MinPage;
    maxPage = d.MaxPage;
    d.Printer()->setOutputFormat(QPrinter::PdfFormat);
    d.Printer()->setOutputFileName(pdf);
    return true;
  };
  w.tlbtnTotalModePrint->trigger();
  PrintDialogRunner() = nullptr;
  EXPECT_EQ(minPage, 1);
  EXPECT_EQ(maxPage, 99);
  EXPECT_TRUE(ReadBytes(pdf).startsWith("%PDF"));
}

TEST_F(TotalWindows, FiguresChangedInTheDataEntryOpenedFromTheBreakdownShowAfterItCloses) {
  TfrmTotalMode& w = Open();
  ChooseReport(oneSheet);
  Choose(w.cbOrgType, QStringLiteral("По всем типам"));
  const auto [row, col] = Cell("UF_1");
  DoubleClick(row, col);
  TfrmTotalRas* ras = w.RasWindow();
  ASSERT_NE(ras, nullptr);
  ras->dbgTotalRas->setCurrentCell(0, 0);  // the school
  ras->tlbtnToInput->trigger();
  Flush();
  QPointer<TfrmInputModeLow> input = ras->InputWindow();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->Engine()->OrganizationId(), ids.School);
  // The school's figure typed anew and saved on closing.
  TGridView* grid = input->asgInputModeLowReportEditor;
  grid->GoToCell(row, col);
  grid->edit(grid->model()->index(row, col));
  Flush();
  QLineEdit* editor = nullptr;
  for (QLineEdit* e : grid->findChildren<QLineEdit*>(QStringLiteral("cellEditor")))
    if (e->isVisible()) editor = e;
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("80"));
  QTest::keyClick(editor, Qt::Key_Return);
  Flush();
  dialogs.Answers = {mrYes};  // "Сохранить отчет?"
  input->close();
  Flush();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(input.isNull());
  // The consolidation read its figures again, keeping report and type; the breakdown too.
  EXPECT_EQ(w.Engine()->ReportId(), oneSheet);
  EXPECT_EQ(w.Engine()->OrgType(), 0);
  EXPECT_EQ(Shown("UF_1"), FormatGridNumber(110, false));
  ASSERT_EQ(w.RasWindow(), ras);
  EXPECT_DOUBLE_EQ(ras->Total(), 110);
  EXPECT_FALSE(ras->isMinimized());
}

// ---------------------------------------------------------------------------
// Side by side, remembered, and the main window

TEST_F(TotalWindows, AConsolidationAndADataEntryWindowEachShowTheirOwnReport) {
  TfrmTotalMode& w = Open();
  ChooseReport(ids.Report737);
  Choose(w.cbOrgType, QStringLiteral("Бюджетное"));
  w.cbFin->setCurrentIndex(w.Engine()->SheetNames().indexOf(QRegularExpression(QStringLiteral("^4(;.*)?$"))));
  Flush();
  // The school's accountant opens its test form next to it.
  Session->OrganizationId = ids.School;
  auto* input = new TfrmInputModeLow;
  input->setAttribute(Qt::WA_DeleteOnClose, false);
  input->show();
  ASSERT_TRUE(input->StartInputController(-1));
  ASSERT_TRUE(input->SelectReportById(oneSheet));
  Flush();
  int r = -1, c = -1;
  input->Engine()->Model().Fields.GetCellCoordByCode(QStringLiteral("UF_1"), r, c);
  EXPECT_EQ(input->asgInputModeLowReportEditor->model()->index(r, c).data().toString(), FormatGridNumber(70.5, false));
  // The consolidation keeps its own report and figures, and both keep working.
  EXPECT_EQ(w.Engine()->ReportId(), ids.Report737);
  EXPECT_EQ(Shown("UF_3004"), FormatGridNumber(1000, false));
  w.cbFin->setCurrentIndex(w.cbFin->count() - 1);
  Flush();
  EXPECT_EQ(Shown("UF_3004"), FormatGridNumber(1250, false));
  EXPECT_EQ(input->Engine()->ReportId(), oneSheet);
  EXPECT_EQ(input->asgInputModeLowReportEditor->model()->index(r, c).data().toString(), FormatGridNumber(70.5, false));
  input->close();
  Flush();
  delete input;
}

TEST_F(TotalWindows, TheChoiceIsRememberedForTheNextOpening) {
  {
    TfrmTotalMode& w = Open();
    ChooseReport(oneSheet);
    Choose(w.cbOrgType, QStringLiteral("Казенное"));
    EXPECT_EQ(Shown("UF_1"), FormatGridNumber(30, false));
    CloseWindow();
  }
  EXPECT_EQ(Session->SubMode, -1);
  // A remembered sheet this template does not have is its first one (not "every financing type").
  RegWriteCU(kRegKey, QStringLiteral("Total_LastFin"), QStringLiteral("7"));
  TfrmTotalMode& w = Open();
  EXPECT_EQ(w.Engine()->ReportId(), oneSheet);
  EXPECT_EQ(w.Engine()->FinCode(), QStringLiteral("4"));
  EXPECT_EQ(w.cbFin->currentIndex(), 0);
  EXPECT_EQ(w.cbOrgType->currentText(), QStringLiteral("Казенное"));
  EXPECT_EQ(w.Engine()->OrgType(), 1);
  EXPECT_EQ(Shown("UF_1"), FormatGridNumber(30, false));
  EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("Total_LastOrgType")), QStringLiteral("1"));
}

TEST_F(TotalWindows, TheMainWindowsCommandOpensOneConsolidationWindowAtATime) {
  InstallTotalWindows();
  TfrmMain main;  // not shown: that would run the program's start-up
  main.resize(1200, 800);
  main.SwitchMode();
  Flush();
  QAction* item = main.Action(QStringLiteral("miReportTotal"));
  ASSERT_TRUE(item->isEnabled());
  {
    auto ok = WhenModal<TfrmTotalParameters>([](TfrmTotalParameters& d) { d.btnOK->click(); });
    item->trigger();
    Flush();
  }
  ASSERT_EQ(main.mdiArea->subWindowList().size(), 1);
  auto* w = qobject_cast<TfrmTotalMode*>(main.mdiArea->subWindowList().first()->widget());
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->Engine(), nullptr);
  EXPECT_EQ(w->Engine()->OrganizationId(), ids.Department);
  EXPECT_EQ(w->Engine()->Period(), kPeriod);
  EXPECT_EQ(Session->SubMode, 1);
  EXPECT_FALSE(main.Action(QStringLiteral("miWork"))->isEnabled());
  EXPECT_FALSE(main.Action(QStringLiteral("tlbtnTotalMode"))->isEnabled());
  // The command again brings that window back instead of another.
  ReportTotalCommandOf(main);
  EXPECT_EQ(main.mdiArea->subWindowList().size(), 1);
  main.mdiArea->subWindowList().first()->close();
  Flush();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(main.mdiArea->subWindowList().isEmpty());
  EXPECT_EQ(Session->SubMode, -1);
  EXPECT_TRUE(main.Action(QStringLiteral("miWork"))->isEnabled());
  ReportTotalCommand() = nullptr;
}

}  // namespace
