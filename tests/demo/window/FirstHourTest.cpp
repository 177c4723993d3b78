// The demo's first hour, as the README walks it: the financial body's
// acceptance list shows who sent what, the museum's file is imported through
// the import window, the checks find school No. 1's error and pass on the
// others, a report is accepted from the list, and the consolidation window sums
// the 0503737 of a department's institutions. With RDX_SCREENSHOT_DIR set, the
// windows are drawn into files there.

#include "DbSupport.h"
#include "ModalSupport.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "app/demo/Demo.h"
#include "checks/CheckControl.h"
#include "consolidation/ui/TotalMode.h"
#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "exchange/ui/Confirm.h"
#include "exchange/ui/ImportMode.h"
#include "report/ui/InputModeHigh.h"
#include "report/ReportModel.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"
#include "xls/ui/GridView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

namespace {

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
    Session->ReportSetId = r.CurrentSetId;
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
    TCheckControl checks(r.CurrentSetId, r.Current, i.Id, dmDB);
    TCheckOptions options;
    options.OrgType = i.Type;
    ASSERT_TRUE(checks.CheckReportSet(options)) << checks.GetLastError().toStdString();
  }
  double Stored(qint64 org, const char* code, int fin) {
    const fb::TRowSet rows = dmDB->Exec(
        QStringLiteral("SELECT COALESCE(SUM(D.VALUEFLT), 0) FROM FORMDATA D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA JOIN "
                       "FORMHEADERS H ON H.ID = D.ID_FORMHEADER WHERE H.ID_ORGANIZATION = :ORG AND H.ID_REPORT = 55 AND "
                       "H.PERIOD = :P AND H.ID_FIN = :FIN AND M.METACODE = :CODE"),
        {{QStringLiteral("ORG"), org}, {QStringLiteral("P"), r.Current}, {QStringLiteral("FIN"), fin},
         {QStringLiteral("CODE"), QLatin1String(code)}});
    return rows.Rows[0][0].toDouble();
  }

  TTempHome home;
  TTestDb tdb;
  TDemoResult r;
  QPointer<TfrmInputModeHigh> acceptance;
  TDialogRecorder dialogs;
};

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
    f->lvImportModeResources->setCurrentItem(f->lvImportModeResources->topLevelItem(1));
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
  EXPECT_EQ(StateOf(school.Code), QStringLiteral("контроль: ошибок 1, предупреждений 0"));
  // Without errors a checked institution stays "представлен" (with the date of its reports).
  EXPECT_TRUE(StateOf(gymnasium.Code).startsWith(QStringLiteral("представлен"))) << StateOf(gymnasium.Code).toStdString();
  EXPECT_EQ(StateOf(museum.Code), QStringLiteral("представлен ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));

  // The gymnasium's reports are accepted from the list: its row, "Принять", OK.
  const QModelIndex cell = Grid()->model()->index(RowOf(gymnasium.Code), 0);
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualRect(cell).center());
  dialogs.Shown.clear();
  dialogs.Answers = {mrOk};
  acceptance->tlbtnInputModeHighAccept->trigger();
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Принять отчет?")});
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
  ASSERT_GT(expected, 0);
  int row = -1, col = -1;
  ASSERT_TRUE(total->Engine()->Model().Fields.GetCellCoordByCode(QStringLiteral("AF_1009"), row, col));
  EXPECT_EQ(total->asgTotalModeReportEditor->model()->index(row, col).data().toString(), FormatGridNumber(expected, false));
  Shot(total, "first-hour-consolidation.png");
}

}  // namespace
