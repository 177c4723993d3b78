// A superior body's desk end to end in one process: an institution's reports
// come as an exchange file in a folder, are imported through the import
// window, show up in the acceptance list as sent, then as checked with the
// errors its check run found, and are accepted from the list.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "ExchangeTestSupport.h"
#include "ModalSupport.h"
#include "TestSupport.h"
#include "checks/CheckControl.h"
#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ExportControl.h"
#include "exchange/ui/Confirm.h"
#include "exchange/ui/ImportMode.h"
#include "report/ui/InputModeHigh.h"
#include "util/Utils.h"
#include "util/ui/UiHooks.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

void Flush() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

class DeskFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ids = SeedExchangeConfig(db);
    StoreSampleReports(db, ids);
    // One control ratio of the report set that the school's figures break:
    // UF_2 (-42) = UF_3 (1234567890123.45) in the single-value report.
    Sql("INSERT INTO CHECKRELATIONS (ID_CHECKSET, ID_REPORTSET, DATE_FROM, DATE_TO) VALUES (900, :SET, '2024-01-01', "
        "'2024-12-31')",
        {{QStringLiteral("SET"), ids.ReportSet}});
    Sql("INSERT INTO CHECKS (ID, ID_CHECKSET, NUM_GROUP, NUM_KS1, ID_REPORT_L, ID_FIN_L, EXPR_L, TEXT_L, COND, ID_REPORT_R, "
        "ID_FIN_R, EXPR_R, TEXT_R, PERIODTYPE_R, WARNING, SET_INCL) VALUES (101, 900, NULL, 101, :R, 4, 'UF_2', 'Слева', '=', "
        ":R, 4, 'UF_3', 'Справа', 0, 0, '')",
        {{QStringLiteral("R"), ids.Single}});
    // The school's file as it arrives from the school; the superior body's
    // database does not hold its reports yet.
    in = IncludeTrailingPathDelimiter(tmp.filePath(QStringLiteral("in")));
    QDir().mkpath(in);
    TExportControl exp(db, TestContext(ids, ids.School, tmp.path()));
    ASSERT_TRUE(exp.ExecuteExport(in, false, ids.School, 0)) << exp.GetLastError().toStdString();
    sent = StoredValues(db, ids.School);
    ASSERT_GT(db.FormHeaders_RemByOrgIdAndPeriod(ids.School, kPeriod), 0);

    Session->MonthStr = QStringLiteral("12");
    Session->YearStr = QStringLiteral("2024");
    Session->ReportSetId = ids.ReportSet;
    Session->OrganizationId = ids.Department;
    Session->Mode = 2;
    Session->NoRemovableDrives = true;
    Session->SubdirsOnImport = false;
    Session->BackupOnImport = false;
    Session->PrgVersion = QStringLiteral("1.0.500");
    RegWriteCU(kRegKey, QStringLiteral("LastExportFolder"), in);
    qputenv("TMPDIR", tmp.filePath(QStringLiteral("t")).toUtf8());
    QDir().mkpath(tmp.filePath(QStringLiteral("t")));
  }
  void TearDown() override {
    if (acceptance) acceptance->close();
    Flush();
    delete acceptance;
    qunsetenv("TMPDIR");
  }
  void Sql(const char* sql, const fb::TParams& params) {
    ASSERT_TRUE(TestExecute(db, false, [&] {
      TestExec(db, QString::fromUtf8(sql), params);
      return true;
    })) << db.GetLastError().toStdString();
  }
  QTableView* Grid() { return acceptance->dbgInputModeHigh; }
  int Column(const QString& title) {
    for (int c = 0; c < Grid()->model()->columnCount(); ++c)
      if (Grid()->model()->headerData(c, Qt::Horizontal).toString() == title) return c;
    return -1;
  }
  int RowOf(const QString& code) {
    const int c = Column(QStringLiteral("Код учреждения"));
    for (int r = 0; r < Grid()->model()->rowCount(); ++r)
      if (Grid()->model()->index(r, c).data().toString() == code) return r;
    return -1;
  }
  QString StateOf(const QString& code) {
    const int r = RowOf(code);
    return r < 0 ? QString() : Grid()->model()->index(r, Column(QStringLiteral("Состояние"))).data().toString();
  }

  TTempHome home;
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TExchangeIds ids;
  QTemporaryDir tmp;
  QString in;
  QStringList sent;
  QPointer<TfrmInputModeHigh> acceptance;
  TDialogRecorder dialogs;
};

TEST_F(DeskFlow, AFileIsImportedListedAsSentCheckedAndAccepted) {
  acceptance = new TfrmInputModeHigh;
  acceptance->setAttribute(Qt::WA_DeleteOnClose, false);
  acceptance->resize(1300, 420);
  acceptance->show();
  Flush();
  EXPECT_EQ(StateOf(kSchoolCode), QStringLiteral("не представлен"));

  // "Импорт" of the acceptance window: the import window on the folder, every new file.
  ImportWindowCommand() = [](QWidget* parent, bool selfMode, bool lastOtch) {
    OpenImportWindow(parent, selfMode, lastOtch);
  };
  Session->User = QStringLiteral("admin");
  Session->Password = QStringLiteral("admin");
  bool imported = false;
  OnModal<TfrmImportMode>([&](TfrmImportMode* f) {
    f->lvImportModeResources->setCurrentItem(f->lvImportModeResources->topLevelItem(1));
    f->tlbtnImportModeNext->trigger();
    ASSERT_EQ(f->FPageNumber, 3) << dialogs.Texts().join('\n').toStdString();
    ASSERT_EQ(f->lvImportModeOrg->topLevelItemCount(), 1);
    EXPECT_EQ(f->lvImportModeOrg->topLevelItem(0)->checkState(0), Qt::Checked);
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
  // What the school sent is what the superior body holds (less the two zero values).
  const QStringList received = StoredValues(db, ids.School);
  EXPECT_EQ(received.size(), sent.size() - 2);
  for (const QString& line : received) {
    if (!line.contains(QLatin1String(" header "))) {
      EXPECT_TRUE(sent.contains(line)) << line.toStdString();
    }
  }

  // Listed as sent, with the file's time as its change date.
  ASSERT_GE(RowOf(kSchoolCode), 0);
  EXPECT_TRUE(StateOf(kSchoolCode).startsWith(QStringLiteral("представлен"))) << StateOf(kSchoolCode).toStdString();

  // The check run of the school records its outcome; the list shows it.
  TCheckControl checks(db, ids.ReportSet, kPeriod, ids.School);
  TCheckOptions options;
  options.OrgType = 2;
  ASSERT_TRUE(checks.CheckReportSet(options)) << checks.GetLastError().toStdString();
  acceptance->RefreshOrgList();
  EXPECT_EQ(StateOf(kSchoolCode), QStringLiteral("контроль: 1 ошибка, 0 предупреждений"));
  acceptance->SetFilterKind(TfrmInputModeHigh::CheckErrors);
  EXPECT_GE(RowOf(kSchoolCode), 0);
  acceptance->SetFilterKind(TfrmInputModeHigh::AllReports);

  // Accepted from the list, as a person does: click the row, "Принять", OK.
  const QModelIndex cell = Grid()->model()->index(RowOf(kSchoolCode), 0);
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualRect(cell).center());
  dialogs.Shown.clear();
  dialogs.Answers = {mrOk};
  acceptance->tlbtnInputModeHighAccept->trigger();
  // The question names the institution and the period and warns of the check's error.
  ASSERT_EQ(dialogs.Texts().size(), 1);
  const QString question = dialogs.Texts()[0];
  for (const char* part : {"Принять отчет?", "Учреждение: 0100010001000000", "Отчетный период: декабрь 2024",
                           "Внимание! Контроль отчета нашел 1 ошибку и 0 предупреждений."})
    EXPECT_TRUE(question.contains(QString::fromUtf8(part))) << part << " in " << question.toStdString();
  EXPECT_EQ(StateOf(kSchoolCode), QStringLiteral("принят ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
  EXPECT_TRUE(db.FormHeaders_GetDateAccept(ids.School, kPeriod).isValid());
  if (!qEnvironmentVariable("RDX_SCREENSHOT_DIR").isEmpty())  // a picture of the list, when asked for
    acceptance->grab().save(qEnvironmentVariable("RDX_SCREENSHOT_DIR") + QStringLiteral("/acceptance-flow.png"));
}

}  // namespace
