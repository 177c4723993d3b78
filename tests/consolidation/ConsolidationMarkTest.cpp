// The consolidation mark of a report header, on the paths that write reports:
// a save in the data entry, rdxctl report set, an import of an exchange file and
// the header dialog's move each take it away (only a consolidation save leaves
// it, TotalControlTest), so that a report someone changed is never replaced as
// a consolidation.

#include "DbSupport.h"
#include "TestSupport.h"
#include "app/SampleData.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "exchange/ExportControl.h"
#include "exchange/ImportControl.h"
#include "report/InputControl.h"
#include "report/ui/FormHeaderMod.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>

namespace {

const QDate kPeriod(2024, 12, 1);
constexpr qint64 kFin4 = 4;
constexpr int kSheet4 = 1;  // sheet "4" of the test template 0503737

class ConsolidationMark : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(SeedSampleData(&ids, &error)) << error.toStdString();
    Session->TemplatesDir = qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/");
    Session->ReportSetId = ids.ReportSet;
    Session->MonthStr = QStringLiteral("12");
    Session->YearStr = QStringLiteral("2024");
    Session->OrganizationId = ids.Department;
    Session->PrgVersion = QStringLiteral("1.0.500");
    TypeIn(ids.School, QStringLiteral("100"));
  }
  TWorkContext Context(qint64 org) const {
    TWorkContext c = TWorkContext::FromSession(*Session);
    c.OrganizationId = org;
    c.Period = kPeriod;
    return c;
  }
  // The school's 0503737 of type 4, budget-funded, typed and saved in the data entry.
  void TypeIn(qint64 org, const QString& value) {
    TGrid grid, shadow;
    TInputControl engine(*dmDB, grid, shadow, Context(org));
    const QList<TCatalogEntity>& list = engine.ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == ids.Report737) engine.SetReportIndex(i);
    ASSERT_TRUE(engine.SelectSheet(kSheet4, 2)) << engine.GetLastError().toStdString();
    int row = -1, col = -1;
    ASSERT_TRUE(engine.Model().Fields.GetCellCoordByCode(QStringLiteral("UF_3004"), row, col));
    ASSERT_TRUE(engine.ApplyCellEdit(row, col, value)) << engine.GetLastError().toStdString();
    ASSERT_TRUE(engine.Save()) << engine.GetLastError().toStdString();
  }
  qint64 Header(const QDate& period = kPeriod) {
    return tdb.db().FormHeaders_Get(ids.School, ids.Report737, period, kFin4, 2);
  }
  TTestDb tdb;
  TDialogRecorder dialogs;
  TTempHome home;
  TSampleIds ids;
};

TEST_F(ConsolidationMark, EveryOtherWriterTakesTheMarkAway) {
  TdmDB& db = tdb.db();
  QTemporaryDir work;
  const struct {
    const char* writer;
    std::function<void()> write;
  } writers[] = {
      {"a save in the data entry", [&] { TypeIn(ids.School, QStringLiteral("101")); }},
      {"rdxctl report set",
       [&] {
         // The command opens the database itself: the test's connection steps aside meanwhile.
         db.DisconnectDB();
         QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
         env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.File(QStringLiteral("config")));
         env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
         const TRdxctlRun r = RunRdxctl({QStringLiteral("report"), QStringLiteral("set"), tdb.Name(), QStringLiteral("--org"),
                                         QStringLiteral("0100010001000000"), QStringLiteral("--report"),
                                         QStringLiteral("0503737"), QStringLiteral("--period"), QStringLiteral("12.2024"),
                                         QStringLiteral("--sheet"), QString::number(kSheet4), QStringLiteral("--orgtype"),
                                         QStringLiteral("2"), QStringLiteral("--templates"), Session->TemplatesDir,
                                         QStringLiteral("UF_3004=102")},
                                        env);
         ASSERT_TRUE(db.ConnectDB()) << db.GetLastError().toStdString();
         ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
       }},
      {"an import of the school's exchange file by its department",
       [&] {
         TExchangeContext c;
         c.Period = kPeriod;
         c.OrganizationId = ids.School;
         c.ReportSetId = ids.ReportSet;
         c.PrgVersion = Session->PrgVersion;
         c.TempDir = work.path();
         ASSERT_TRUE(QDir().mkpath(work.filePath(QStringLiteral("out"))));
         TExportControl exporter(db, c);
         ASSERT_TRUE(exporter.ExecuteExport(work.filePath(QStringLiteral("out")), false, ids.School, TExportControl::kFormatRdx))
             << exporter.GetLastError().toStdString();
         ASSERT_EQ(exporter.Files().size(), 1);
         c.OrganizationId = ids.Department;
         c.BackupOnImport = false;
         TImportControl importer(db, c);
         TImportOptions options;
         options.SkipImported = false;
         const TImportSummary s = importer.ImportFiles({exporter.Files().first().Path}, options);
         ASSERT_EQ(s.Files.size(), 1) << s.Error.toStdString();
         ASSERT_TRUE(s.Files[0].Status == TImportStatus::Replaced || s.Files[0].Status == TImportStatus::Imported)
             << s.Files[0].Reason.toStdString();
       }},
      {"the header dialog's move to November and back",
       [&] {
         for (const QDate& from : {kPeriod, kPeriod.addMonths(-1)}) {
           TFormHeaderRow row;
           row.HeadId = Header(from);
           row.ReportId = ids.Report737;
           row.ReportName = QStringLiteral("0503737");
           row.OrgId = ids.School;
           row.OrgType = 2;
           row.FinId = kFin4;
           row.Period = from;
           TfrmFormHeaderMod d(row);
           d.cbMonth->setCurrentIndex(from == kPeriod ? 10 : 11);
           d.btnOK->click();
           ASSERT_EQ(d.result(), QDialog::Accepted) << dialogs.Texts().join(QLatin1Char('|')).toStdString();
           if (from == kPeriod) EXPECT_EQ(db.FormHeaders_IsConsolidated(Header(kPeriod.addMonths(-1))), 0);
         }
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.writer);
    ASSERT_GT(Header(), 0);
    ASSERT_TRUE(db.FormHeaders_SetConsolidated(Header()));
    w.write();
    ASSERT_GT(Header(), 0);
    EXPECT_EQ(db.FormHeaders_IsConsolidated(Header()), 0);
  }
}

}  // namespace
