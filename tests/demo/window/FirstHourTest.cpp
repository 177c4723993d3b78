// The demo's first hour, as the README walks it: the financial body's
// acceptance list shows who sent what, the museum's file is imported through
// the import window, the checks find school No. 1's error and pass on the
// others, a report is accepted from the list, and the consolidation window sums
// the 0503737 of a department's institutions, saves the department's
// consolidations over the ones the demo made, and the financial body's 0503127
// counts each figure once, naming the departments' consolidations it leaves
// out; a report the department typed itself is replaced only when the user
// says so. The figures are those README step 5 quotes. With
// RDX_SCREENSHOT_DIR set, the windows are drawn into files there.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "ModalSupport.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "app/demo/Demo.h"
#include "app/ui/Main.h"
#include "app/ui/StartPage.h"
#include "checks/CheckControl.h"
#include "consolidation/ui/TotalMode.h"
#include "consolidation/ui/TotalRas.h"
#include "consolidation/ui/TotalReplace.h"
#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "exchange/ui/Confirm.h"
#include "exchange/ui/ExportMode.h"
#include "exchange/ui/ImportMode.h"
#include "report/FieldPlace.h"
#include "report/InputControl.h"
#include "report/ui/InputModeHigh.h"
#include "report/ReportModel.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"
#include "xls/ui/GridView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <cmath>

namespace {

constexpr qint64 kReport127 = 58;  // the demo's 0503127

void Shot(QWidget* w, const char* name) {
  if (!qEnvironmentVariable("RDX_SCREENSHOT_DIR").isEmpty())
    w->grab().save(qEnvironmentVariable("RDX_SCREENSHOT_DIR") + QLatin1Char('/') + QLatin1String(name));
}

class FirstHour : public ::testing::Test {
 protected:
  void SetUp() override {
    TDemoOptions o;
    o.Database = TestDbName(TestDbFolder() + QStringLiteral("/first-hour-") +
                            QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".fdb"));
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
    Session->ReportSetId = r.SuperiorSetId;  // the financial body works in its own set
    Session->ReportSet = dmDB->ReportSets_GetNameById(r.SuperiorSetId);
    Session->OrganizationId = r.Superior.Id;
    Session->Organization = r.Superior.Name;
    Session->User = r.SuperiorUser.Name;
    Session->Password = r.SuperiorUser.Password;
    Session->Mode = 2;
    Session->NoRemovableDrives = true;
    Session->SubdirsOnImport = false;
    Session->BackupOnImport = false;
    Session->PrgVersion = o.PrgVersion;
    RegWriteCU(kRegKey, QStringLiteral("LastExportFolder"), o.ExchangeDir);
  }
  void TearDown() override {
    // Closing one window may delete others: each is deleted only while it still lives.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TfrmInputModeHigh*>(w) || qobject_cast<TfrmTotalMode*>(w) || qobject_cast<TfrmInputModeLow*>(w))
        windows << w;
    for (const QPointer<QWidget>& w : windows)
      if (w) {
        w->close();
        delete w.data();
      }
    Flush();
    DestroySharedSelectionDialogs();
  }
  const TDemoInstitution& Institution(const char* name) {
    for (const TDemoInstitution& i : r.Institutions)
      if (i.Name == QString::fromUtf8(name)) return i;
    static TDemoInstitution none;
    ADD_FAILURE() << "no institution " << name;
    return none;
  }
  QTableView* Grid() { return acceptance->dbgInputModeHigh; }
  int Column(const QString& title) {
    for (int c = 0; c < Grid()->model()->columnCount(); ++c)
      if (Grid()->model()->headerData(c, Qt::Horizontal).toString() == title) return c;
    return -1;
  }
  int RowOf(const QString& code) {
    const int c = Column(QStringLiteral("Код учреждения"));
    for (int row = 0; row < Grid()->model()->rowCount(); ++row)
      if (Grid()->model()->index(row, c).data().toString() == code) return row;
    return -1;
  }
  QString StateOf(const QString& code) {
    const int row = RowOf(code);
    return row < 0 ? QString() : Grid()->model()->index(row, Column(QStringLiteral("Состояние"))).data().toString();
  }
  void Check(const TDemoInstitution& i) {
    TCheckControl checks(*dmDB, r.CurrentSetId, r.Current, i.Id);
    TCheckOptions options;
    options.OrgType = i.Type;
    ASSERT_TRUE(checks.CheckReportSet(options)) << checks.GetLastError().toStdString();
  }
  double Stored(qint64 org, const char* code, int fin) {
    const fb::TRowSet rows = TestExec(*dmDB, 
        QStringLiteral("SELECT COALESCE(SUM(D.VALUEFLT), 0) FROM FORMDATA D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA JOIN "
                       "FORMHEADERS H ON H.ID = D.ID_FORMHEADER WHERE H.ID_ORGANIZATION = :ORG AND H.ID_REPORT = 55 AND "
                       "H.PERIOD = :P AND H.ID_FIN = :FIN AND M.METACODE = :CODE"),
        {{QStringLiteral("ORG"), org}, {QStringLiteral("P"), r.Current}, {QStringLiteral("FIN"), fin},
         {QStringLiteral("CODE"), QLatin1String(code)}});
    return rows.Rows[0][0].toDouble();
  }

  // The expenditures of an institution's stored 0503127 for the period: approved (column 4) and executed (column 9).
  QPair<double, double> Expenditures127(qint64 org) {
    const fb::TRowSet rows = TestExec(*dmDB, 
        QStringLiteral("SELECT COALESCE(SUM(D.SUM1), 0), COALESCE(SUM(D.SUM6), 0) FROM FORMDATAMR D JOIN FORMHEADERS H ON "
                       "H.ID = D.ID_FORMHEADER WHERE H.ID_ORGANIZATION = :ORG AND H.ID_REPORT = :R AND H.PERIOD = :P AND "
                       "D.NUM_GROUP = 2"),
        {{QStringLiteral("ORG"), org}, {QStringLiteral("R"), kReport127}, {QStringLiteral("P"), r.Current}});
    return {std::round(rows.Rows[0][0].toDouble() * 100) / 100, std::round(rows.Rows[0][1].toDouble() * 100) / 100};
  }
  // The consolidation window's line "Расходы бюджета - всего" of 0503127 (approved and
  // executed amounts as shown), and the grid cell of the first approved amount of a line.
  QStringList ExpenditureTotal(TfrmTotalMode* total, int* firstRow, int* firstCol) {
    TTotalControl& e = *total->Engine();
    *firstRow = *firstCol = -1;
    int executedCol = -1;
    // The columns of the amounts, from the lines of the expenditures.
    for (int row = 0; row < e.Grid().RowCount(); ++row) {
      const int g = e.Model().Header.GetGrpByRow(row);
      const auto rec = e.RecordAt(row);
      if (g != 1 || !rec || FieldValueToInt64((*rec)[CACHE_NUMTOTAL]) > 0) continue;
      for (int col = 0; col < e.Grid().ColCount(); ++col) {
        if (*firstRow < 0 && e.Model().Records->GetUserFieldByGrpCellCoord(g, col, row).Attrib == FLD_SUM1 &&
            FieldValueToDouble((*rec)[FLD_SUM1]) != 0) {
          *firstRow = row;
          *firstCol = col;
        }
        if (e.Model().Records->GetAutoFieldByGrpCellCoord(g, col, row).Attrib == FLD_SUM6) executedCol = col;
      }
    }
    for (int row = 0; row < e.Grid().RowCount(); ++row)
      if (e.Grid().Text(row, 0).trimmed() == QStringLiteral("Расходы бюджета - всего") && *firstCol >= 0 && executedCol >= 0)
        return {e.Grid().Text(row, *firstCol), e.Grid().Text(row, executedCol)};
    return {};
  }
  // Clicks the report of that id in the consolidation window's list.
  void ChooseReport(TfrmTotalMode* total, qint64 reportId) {
    const QList<TCatalogEntity>& list = total->Engine()->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == reportId) {
        QListWidgetItem* item = total->lbTotalModeReportSelector->item(i);
        QTest::mouseClick(total->lbTotalModeReportSelector->viewport(), Qt::LeftButton, {},
                          total->lbTotalModeReportSelector->visualItemRect(item).center());
      }
    Flush();
    ASSERT_EQ(total->Engine()->ReportId(), reportId);
  }

  TTempHome home;
  TTestDb tdb;
  TDemoResult r;
  QPointer<TfrmInputModeHigh> acceptance;
  TDialogRecorder dialogs;
};

// The financial body logs on: the start page behind the work area counts its
// institutions by state, and a count opens the acceptance list on those rows.
TEST_F(FirstHour, TheFinancialBodyStartsOnItsStartPage) {
  auto main = std::make_unique<TfrmMain>();
  main->Initialized = true;
  main->resize(1280, 800);
  main->show();
  main->SwitchMode();
  Flush();
  TStartPage* page = main->findChild<TStartPage*>(QStringLiteral("StartPage"));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(main->mdiArea->subWindowList().isEmpty());
  EXPECT_EQ(page->lblStartTitle->text(), QStringLiteral("Прием отчетов за сентябрь 2026"));
  QStringList links;
  for (const char* name : {"btnStartNotSent", "btnStartSent", "btnStartChecked", "btnStartAccepted"})
    links << page->findChild<QCommandLinkButton*>(QLatin1String(name))->text();
  EXPECT_EQ(links, QStringList({"Не представлен: 0", "Представлен: 10", "С ошибками контроля: 0", "Принят: 0"}));
  Shot(main.get(), "first-hour-start.png");
  QTest::mouseClick(page->findChild<QCommandLinkButton*>(QStringLiteral("btnStartSent")), Qt::LeftButton);
  Flush();
  ASSERT_EQ(main->mdiArea->subWindowList().size(), 1);
  auto* list = qobject_cast<TfrmInputModeHigh*>(main->mdiArea->subWindowList().first()->widget());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->dbgInputModeHigh->model()->rowCount(), 10);
  main->mdiArea->closeAllSubWindows();
  Flush();
}

// Every shipped form opens in the data entry window with the demo's figures of
// the current period, in the layout of 2026 (version 002). With
// RDX_SCREENSHOT_DIR set, each is drawn as the README's table of forms shows it.
TEST_F(FirstHour, EveryFormOpensInItsCurrentLayoutWithTheDemosFigures) {
  const TDemoInstitution& school = Institution("СОШ № 1");
  const TDemoInstitution& kindergarten = Institution("Детский сад № 5 «Солнышко»");
  const struct {
    const char* code;
    const TDemoInstitution* org;
    bool body;
  } forms[] = {{"0503127", &kindergarten, false}, {"0503169D", &kindergarten, false}, {"0503169K", &kindergarten, false},
               {"0503387", &r.Superior, true},    {"0503737", &school, false},       {"0503769D", &school, false},
               {"0503769K", &school, false}};
  Session->Mode = 1;
  for (const auto& f : forms) {
    SCOPED_TRACE(f.code);
    Session->OrganizationId = f.org->Id;
    Session->Organization = f.org->Name;
    Session->ReportSetId = f.body ? r.SuperiorSetId : r.CurrentSetId;
    auto* w = new TfrmInputModeLow;
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(w->StartInputController(-1));
    Flush();
    const QList<TCatalogEntity>& list = w->Engine()->ReportList().List();
    int index = -1;
    for (int i = 0; i < list.size(); ++i)
      if (list[i].CatElCode == QLatin1String(f.code)) index = i;
    ASSERT_GE(index, 0);
    w->lbInputModeLowReportSelector->setCurrentRow(index);
    Flush();
    TInputControl& e = *w->Engine();
    EXPECT_EQ(e.ReportVer(), QStringLiteral("002"));
    // The demo's figures are there: some amount of the sheet is not zero.
    static const QRegularExpression amount(QStringLiteral("^-?[0-9][0-9\\s]*,[0-9]{2}$"));
    bool figures = false;
    for (int row = 0; row < e.Grid().RowCount() && !figures; ++row)
      for (int col = 0; col < e.Grid().ColCount() && !figures; ++col) {
        const QString text = e.Grid().Text(row, col).trimmed();
        figures = amount.match(text).hasMatch() && text != QLatin1String("0,00");
      }
    EXPECT_TRUE(figures);
    Shot(w, (QStringLiteral("form-") + QLatin1String(f.code) + QStringLiteral(".png")).toUtf8().constData());
    w->close();
    Flush();
    delete w;
  }
}

TEST_F(FirstHour, ImportCheckAcceptAndConsolidateTheDemo) {
  const TDemoInstitution& museum = Institution("Краеведческий музей");
  const TDemoInstitution& school = Institution("СОШ № 1");
  const TDemoInstitution& gymnasium = Institution("Гимназия № 3");
  ASSERT_EQ(r.NotSent.Code, museum.Code);
  ASSERT_EQ(r.DeliberateError.Code, school.Code);

  // The acceptance list: every institution that has sent its reports; the
  // museum has not (it is no direct subordinate, so no "не представлен" row).
  acceptance = new TfrmInputModeHigh;
  acceptance->setAttribute(Qt::WA_DeleteOnClose, false);
  acceptance->resize(1300, 480);
  acceptance->show();
  Flush();
  EXPECT_LT(RowOf(museum.Code), 0);
  EXPECT_TRUE(StateOf(school.Code).startsWith(QStringLiteral("представлен"))) << StateOf(school.Code).toStdString();

  // "Импорт": the museum's file from the folder the import window offers.
  ImportWindowCommand() = [](QWidget* parent, bool selfMode, bool lastOtch) { OpenImportWindow(parent, selfMode, lastOtch); };
  bool imported = false;
  OnModal<TfrmImportMode>([&](TfrmImportMode* f) {
    // The folder the program exports to is chosen already: "Вперед" at once.
    ASSERT_NE(f->lvImportModeResources->currentItem(), nullptr);
    f->tlbtnImportModeNext->trigger();
    ASSERT_EQ(f->FPageNumber, 3) << dialogs.Texts().join('\n').toStdString();
    ASSERT_EQ(f->lvImportModeOrg->topLevelItemCount(), 1);
    Shot(f, "first-hour-import.png");
    OnModal<TfrmConfirm>([&](TfrmConfirm* c) {
      imported = c->lblConfirm->text() == QStringLiteral("Импорт отчетов успешно завершен!");
      c->btnOK->click();
    });
    f->miImportModeExecuteAll->trigger();
  });
  acceptance->tlbtnInputModeHighImport->trigger();
  Flush();
  ImportWindowCommand() = nullptr;
  ASSERT_TRUE(imported) << dialogs.Texts().join('\n').toStdString();
  EXPECT_TRUE(StateOf(museum.Code).startsWith(QStringLiteral("представлен"))) << StateOf(museum.Code).toStdString();

  // The checks: school No. 1 has its one error, the gymnasium and the museum none.
  Check(school);
  Check(gymnasium);
  Check(museum);
  acceptance->RefreshOrgList();
  EXPECT_EQ(StateOf(school.Code), QStringLiteral("контроль: 1 ошибка, 0 предупреждений"));
  // Without errors a checked institution stays "представлен" (with the date of its reports).
  EXPECT_TRUE(StateOf(gymnasium.Code).startsWith(QStringLiteral("представлен"))) << StateOf(gymnasium.Code).toStdString();
  EXPECT_EQ(StateOf(museum.Code), QStringLiteral("представлен ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));

  // The check details name the error's cell as the form prints it.
  EXPECT_EQ(FieldPlaceText(*dmDB, 55, r.Current, Session->TemplatesDir, QStringLiteral("AF_21009")),
            QStringLiteral("стр. 210, гр. 9"));

  // School No. 1's reports are not accepted by mistake: the question names it
  // and warns of its error, "Отмена" by default; the answer "Отмена" keeps them as they are.
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualRect(Grid()->model()->index(RowOf(school.Code), 0)).center());
  dialogs.Shown.clear();
  dialogs.Answers = {mrCancel};
  acceptance->tlbtnInputModeHighAccept->trigger();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].DefButton, 2);
  EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Принять отчет?\r\rУчреждение: 4600000100010000 «СОШ № 1»\r"
                                                  "Отчетный период: сентябрь 2026\r\r"
                                                  "Внимание! Контроль отчета нашел 1 ошибку и 0 предупреждений."));
  EXPECT_EQ(StateOf(school.Code), QStringLiteral("контроль: 1 ошибка, 0 предупреждений"));

  // The gymnasium's reports are accepted from the list: its row, "Принять", OK.
  const QModelIndex cell = Grid()->model()->index(RowOf(gymnasium.Code), 0);
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualRect(cell).center());
  dialogs.Shown.clear();
  dialogs.Answers = {mrOk};
  acceptance->tlbtnInputModeHighAccept->trigger();
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Принять отчет?\r\rУчреждение: 4600000100020000 «Гимназия № 3»\r"
                                                        "Отчетный период: сентябрь 2026")});
  EXPECT_TRUE(StateOf(gymnasium.Code).startsWith(QStringLiteral("принят "))) << StateOf(gymnasium.Code).toStdString();
  Shot(acceptance, "first-hour-acceptance.png");

  // The education department consolidates the 0503737 of its budget-funded
  // institutions on the state assignment: revenues executed are their sum.
  const TDemoInstitution& department = Institution("Управление образования");
  QPointer<TfrmTotalMode> total = new TfrmTotalMode;
  total->setAttribute(Qt::WA_DeleteOnClose, false);
  total->resize(1300, 800);
  total->show();
  ASSERT_TRUE(total->StartTotalController(department.Id, r.Current));
  Flush();
  const QList<TCatalogEntity>& list = total->Engine()->ReportList().List();
  for (int i = 0; i < list.size(); ++i)
    if (list[i].Id == 55) {
      QListWidgetItem* item = total->lbTotalModeReportSelector->item(i);
      QTest::mouseClick(total->lbTotalModeReportSelector->viewport(), Qt::LeftButton, {},
                        total->lbTotalModeReportSelector->visualItemRect(item).center());
    }
  Flush();
  ASSERT_EQ(total->Engine()->ReportId(), 55);
  QStringList types, fins;
  for (int i = 0; i < total->cbOrgType->count(); ++i) types << total->cbOrgType->itemText(i);
  ASSERT_GE(total->cbOrgType->findText(QStringLiteral("Бюджетное")), 0) << types.join(QLatin1Char('|')).toStdString();
  total->cbOrgType->setCurrentIndex(total->cbOrgType->findText(QStringLiteral("Бюджетное")));
  Flush();
  for (int i = 0; i < total->cbFin->count(); ++i) fins << total->cbFin->itemText(i);
  const int fin4 = total->cbFin->findText(QStringLiteral("Госзадание"));  // the sheet of financing type 4
  ASSERT_GE(fin4, 0) << fins.join(QLatin1Char('|')).toStdString();
  total->cbFin->setCurrentIndex(fin4);
  Flush();
  double expected = 0;
  for (const TDemoInstitution& i : r.Institutions)
    if (i.Level == 3 && i.Type == 2 && i.Code.startsWith(department.Code.left(8))) expected += Stored(i.Id, "AF_1009", 4);
  EXPECT_NEAR(expected, 65455000, 0.005);  // as README step 5 quotes it
  int row = -1, col = -1;
  ASSERT_TRUE(total->Engine()->Model().Fields.GetCellCoordByCode(QStringLiteral("AF_1009"), row, col));
  EXPECT_EQ(total->asgTotalModeReportEditor->model()->index(row, col).data().toString(), FormatGridNumber(expected, false));
  Shot(total, "first-hour-consolidation.png");

  // "Сохранить" → "Да": the department's reports over its institutions' are its
  // consolidations already (the demo saved them), so they are replaced without
  // a question. Its 0503127 is the kindergarten's: expenditures approved 7 156 525,15, executed 4 802 545,95.
  dialogs.Shown.clear();
  dialogs.Answers = {mrYes};
  bool asked = false;
  QPointer<QTimer> guard = OnModal<TfrmTotalReplace>([&](TfrmTotalReplace* d) {
    asked = true;
    d->btnKeep->click();
  });
  total->tlbtnTotalModeSave->trigger();
  Flush();
  EXPECT_FALSE(asked);
  EXPECT_EQ(dialogs.Shown.size(), 1) << dialogs.Texts().join('\n').toStdString();
  while (guard) QTest::qWait(20);
  EXPECT_EQ(Expenditures127(department.Id), (QPair<double, double>(7156525.15, 4802545.95)));
  EXPECT_EQ(dmDB->FormHeaders_IsConsolidated(dmDB->FormHeaders_Get(department.Id, kReport127, r.Current, 1, 1)), 1);
  total->close();
  Flush();
  delete total.data();

  // The financial body's 0503127: its institutions' reports, expenditures approved
  // 11 931 241,05, executed 8 053 612,50; the departments' consolidations are named
  // in the breakdown, not added.
  total = new TfrmTotalMode;
  total->setAttribute(Qt::WA_DeleteOnClose, false);
  total->resize(1300, 800);
  total->show();
  ASSERT_TRUE(total->StartTotalController(r.Superior.Id, r.Current));
  Flush();
  QStringList status;
  QObject::connect(total.data(), &TfrmTotalMode::StatusMessage, [&](const QString& s) { status << s; });
  ChooseReport(total, kReport127);
  int sumRow = -1, sumCol = -1;
  EXPECT_EQ(ExpenditureTotal(total, &sumRow, &sumCol),
            QStringList({FormatGridNumber(11931241.05, false), FormatGridNumber(8053612.50, false)}));
  EXPECT_TRUE(status.isEmpty()) << status.join('|').toStdString();  // the consolidations match their institutions
  ASSERT_GE(sumRow, 0);
  // The cell clicked, then "Расшифровка" on the tool bar; the title says which cell it breaks down.
  QTableView* editor = total->asgTotalModeReportEditor;
  const QModelIndex sumCell = editor->model()->index(sumRow, sumCol);
  editor->scrollTo(sumCell);
  QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, editor->visualRect(sumCell).center());
  total->tlbtnTotalModeDecode->trigger();
  Flush();
  TfrmTotalRas* ras = total->RasWindow();
  ASSERT_NE(ras, nullptr);
  EXPECT_EQ(ras->windowTitle(), QStringLiteral("Расшифровка ячейки свода по учреждениям: 0503127, строка «Фонд оплаты "
                                               "труда учреждений», гр. 4, КФО 1"));
  QStringList left;
  for (int i = 0; i < ras->ExcludedCount(); ++i)
    left << ras->ExcludedCell(i, QStringLiteral("ORGCODE")) + QLatin1Char(' ') + ras->ExcludedCell(i, QStringLiteral("REASON"));
  EXPECT_EQ(left, QStringList({"4600000100000000 свод — учтены отчеты подведомственных",
                               "4600000200000000 свод — учтены отчеты подведомственных"}));
  Shot(ras, "first-hour-breakdown.png");
  ras->close();
  Flush();
}

// School No. 1 logs on and exports: its reports failed the check, so the
// export window says so before a file is written; "Отмена" (the default)
// writes nothing, OK writes the file all the same.
TEST_F(FirstHour, SchoolNo1IsToldOfItsErrorBeforeItsFileIsWritten) {
  const TDemoInstitution& school = Institution("СОШ № 1");
  Session->Mode = 1;
  Session->OrganizationId = school.Id;
  Session->Organization = school.Name;
  Session->ReportSetId = r.CurrentSetId;  // an institution works in the institutions' set
  Check(school);
  const QString out = IncludeTrailingPathDelimiter(home.File(QStringLiteral("school-out")));
  QDir().mkpath(out);
  RegWriteCU(kRegKey, QStringLiteral("LastExportFolder"), out);
  for (const bool go : {false, true}) {
    SCOPED_TRACE(go);
    TfrmExportMode w;
    w.show();
    Flush();
    // The folder is chosen already: the first button turns the page and says so.
    EXPECT_EQ(w.tlbtnExportModeNext->text(), QStringLiteral("Далее"));
    w.tlbtnExportModeNext->trigger();
    ASSERT_EQ(w.FPageNumber, 3) << dialogs.Texts().join('\n').toStdString();
    dialogs.Shown.clear();
    dialogs.Answers = {go ? mrOk : mrCancel};
    w.tlbtnExportModeExecute->trigger();
    Flush();
    ASSERT_GE(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0].DefButton, 2);
    EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Отчеты за период не прошли контроль:\r\r4600000100010000 СОШ № 1: "
                                                    "контроль не пройден — 1 ошибка, 0 предупреждений\r\r"
                                                    "Все равно выполнить экспорт?"));
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), go ? 1 : 0);
    w.close();
    Flush();
  }
}

TEST_F(FirstHour, TheEducationDepartmentsOwnReportIsKeptWhenTheUserSaysSo) {
  // The department types an approved expenditure into its own 0503127 in the
  // data entry: the report is no longer its consolidation.
  const TDemoInstitution& department = Institution("Управление образования");
  {
    TGrid grid, shadow;
    TWorkContext context = TWorkContext::FromSession(*Session);
    context.OrganizationId = department.Id;
    context.Period = r.Current;
    TInputControl input(*dmDB, grid, shadow, context);
    const QList<TCatalogEntity>& list = input.ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == kReport127) input.SetReportIndex(i);
    ASSERT_TRUE(input.SelectSheet(0, 1)) << input.GetLastError().toStdString();
    int row = -1;
    for (int g = 0; g < grid.RowCount() && row < 0; ++g)
      if (const int grp = input.Model().Header.GetGrpByRow(g); grp == 1 && input.Model().Records->GetIndexByRow(grp, g) >= 0 &&
                                                               FieldValueToInt64(input.Model().Records->FieldMRList()
                                                                                     [input.Model().Records->GetIndexByRow(grp, g)]
                                                                                         [CACHE_NUMTOTAL]) == 0)
        row = g;
    ASSERT_GE(row, 0);
    int col = -1;
    for (int c = 0; c < grid.ColCount() && col < 0; ++c)
      if (input.Model().Records->GetUserFieldByGrpCellCoord(1, c, row).Attrib == FLD_SUM1) col = c;
    ASSERT_GE(col, 0);
    ASSERT_TRUE(input.ApplyCellEdit(row, col, QStringLiteral("300000"))) << input.GetLastError().toStdString();
    ASSERT_TRUE(input.Save()) << input.GetLastError().toStdString();
  }
  const QPair<double, double> typed = Expenditures127(department.Id);
  ASSERT_NE(typed, (QPair<double, double>(7156525.15, 4802545.95)));

  QPointer<TfrmTotalMode> total = new TfrmTotalMode;
  total->setAttribute(Qt::WA_DeleteOnClose, false);
  total->resize(1300, 800);
  total->show();
  ASSERT_TRUE(total->StartTotalController(department.Id, r.Current));
  Flush();
  const auto save = [&](bool replace) {
    dialogs.Shown.clear();
    dialogs.Answers = {mrYes};
    QStringList listed;
    OnModal<TfrmTotalReplace>([&](TfrmTotalReplace* d) {
      for (int i = 0; i < d->lbReports->count(); ++i) listed << d->lbReports->item(i)->text();
      (replace ? d->btnReplace : d->btnKeep)->click();
    });
    total->tlbtnTotalModeSave->trigger();
    Flush();
    return listed;
  };
  // "Оставить": the typed report stays; the department's other reports are saved.
  const QStringList listed = save(false);
  ASSERT_EQ(listed.size(), 1) << listed.join('|').toStdString();
  EXPECT_TRUE(listed[0].startsWith(QStringLiteral("0503127 "))) << listed[0].toStdString();
  EXPECT_EQ(Expenditures127(department.Id), typed);
  // "Заменить": the consolidation takes its place.
  save(true);
  EXPECT_EQ(Expenditures127(department.Id), (QPair<double, double>(7156525.15, 4802545.95)));
  total->close();
  Flush();
  delete total.data();
}

}  // namespace
