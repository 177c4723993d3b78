#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/Template.h"
#include "report/TemplateDb.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

namespace {

class TemplateDb : public ::testing::Test {
 protected:
  void SetUp() override {
    Session->TemplatesDir = qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/");
    org = db.Organizations_Add(QStringLiteral("0100010001000000"), QStringLiteral("Школа №1"),
                               QStringLiteral("Средняя школа №1"), QStringLiteral("7701000003"), 2, QString(), QString());
    report = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503737"), QStringLiteral("План ФХД"), QString(), 0, 2);
    ASSERT_GT(db.ReportVersions_Add(report, QDate(2020, 1, 1), QDate(2099, 12, 31), QStringLiteral("001")), 0);
    TRekvArray rekv;
    rekv[REKV_INN] = QStringLiteral("7701000003");
    rekv[REKV_OKPO] = QStringLiteral("12345678");
    rekv[REKV_RUKFIO] = QStringLiteral("Иванова А. П.");
    ASSERT_TRUE(db.OrgRekv_Syn(org, rekv));
    loader.FinIdOf = [this](const QString& code) { return db.Catalog_GetIdByCode(QStringLiteral("FIN"), code); };
    ASSERT_TRUE(loader.Load(TemplatePath(db, report, period, Session->TemplatesDir), 1, grid, shadow, fields, header)) << loader.GetLastError().toStdString();
  }
  // The text of the constant cell with that code.
  QString Const(const char* code) {
    for (const TField& f : fields.ConstFieldList())
      if (f.Code == QLatin1String(code)) return grid.Text(f.Row, f.Col);
    return QStringLiteral("<no field>");
  }
  TTestDb tdb;
  TdmDB& db = tdb.db();
  qint64 org = -1, report = -1;
  const QDate period{2024, 3, 1};
  TTemplateLoader loader;
  TGrid grid, shadow;
  TFieldList fields;
  TRepHeader header;
};

TEST_F(TemplateDb, InputFieldsAreRegistered) {
  EXPECT_EQ(loader.Info().FinCode, QStringLiteral("4"));
  EXPECT_EQ(loader.Info().FinId, 4);
  ASSERT_TRUE(SyncTemplateWithDB(db, fields, report));
  const int stored = TestExecute(db, -1, [&] {
    return TestExec(db, QStringLiteral("SELECT COUNT(*) FROM FORMMETA WHERE ID_REPORT = :R"), {{QStringLiteral("R"), report}})
        .Rows[0][0]
        .toInt();
  });
  EXPECT_EQ(stored, fields.UserFieldList().size());
  EXPECT_TRUE(SyncTemplateWithDB(db, fields, report));  // again: nothing new
}

TEST_F(TemplateDb, ConstantsFromTheInstitutionOrTheStoredReport) {
  TConstContext ctx{org, report, period, 4, QStringLiteral("4"), 2, false};
  TRekvArray rekv;
  ReadConst(db, fields, ctx, grid, rekv);
  EXPECT_EQ(Const("CS_1"), QStringLiteral("на 01.04.2024"));  // the day after the period
  EXPECT_EQ(Const("CS_2"), QStringLiteral("Учреждение: Школа №1"));
  EXPECT_EQ(Const("CS_3"), QStringLiteral("Вид финансового обеспечения (деятельности): ") +
                               db.Catalog_GetNameByCode(QStringLiteral("FIN"), QStringLiteral("4")));
  EXPECT_EQ(Const("CS_4=REKV_OKPO"), QStringLiteral("12345678"));
  EXPECT_EQ(Const("CS_6=REKV_RUKFIO"), QStringLiteral("Руководитель Иванова А. П."));
  EXPECT_EQ(Const("CS_9=REKV_DATEC"), DateToGenitiveText(QDate::currentDate()));

  // A stored report brings its own requisites and date; the full name when asked for.
  const qint64 h = db.FormHeaders_Syn(org, report, period, 4, 2);
  TRekvArray stored;
  stored[REKV_RUKFIO] = QStringLiteral("Петров П. П.");
  ASSERT_TRUE(db.FormHeaders_SetRekv(h, stored));
  ASSERT_EQ(db.FormHeaders_SetDates(h, QDateTime(QDate(2024, 4, 10), QTime(12, 0)), QDateTime(), QDateTime()), h);
  ASSERT_TRUE(loader.Load(TemplatePath(db, report, period, Session->TemplatesDir), 1, grid, shadow, fields, header));
  ctx.FullOrgName = true;
  ReadConst(db, fields, ctx, grid, rekv);
  EXPECT_EQ(Const("CS_2"), QStringLiteral("Учреждение: Средняя школа №1"));
  EXPECT_EQ(Const("CS_6=REKV_RUKFIO"), QStringLiteral("Руководитель Петров П. П."));
  EXPECT_EQ(Const("CS_9=REKV_DATEC"), QStringLiteral("\"10\" апреля 2024 года"));
}

TEST_F(TemplateDb, LineTableOfTheTemplate) {
  ASSERT_TRUE(SyncTemplateWithDB(db, fields, report));
  QString error;
  ASSERT_TRUE(BuildTemplateLineTable(db, 1, 0, 0, false, {2, 1, 3}, period, report, Session->TemplatesDir, &error)) << error.toStdString();
  db.LinkData(QStringLiteral("Alter1"));
  TIBDataSet* lines = Opened(db.Catalog_GetAll(QStringLiteral("TEMPFORMSTRS"), QStringLiteral("ID_REPORT, NUM_STR"),
                                        QStringLiteral("ID_REPORT = ") + QString::number(report), NewRows()))->DataSet;
  QStringList codes;
  for (lines->First(); !lines->Eof(); lines->Next()) codes << lines->FieldText(QStringLiteral("CODE_STR"));
  // Only lines with stored (input) fields: the totals 010, 200, 450, 500 are computed.
  EXPECT_EQ(codes, (QStringList{"030", "040", "050", "060", "090", "100", "210", "220", "230", "240", "260"}));
  ASSERT_TRUE(lines->Locate(QStringLiteral("CODE_STR"), QStringLiteral("030")));
  EXPECT_EQ(lines->FieldText(QStringLiteral("NAME_STR")), QStringLiteral("    доходы от собственности"));  // indent 1
  EXPECT_EQ(lines->FieldText(QStringLiteral("CODE_STR_DOP")), QStringLiteral("120"));
  EXPECT_TRUE(db.TempFormMeta_Exist(report));
  // A report without a template for the period.
  EXPECT_FALSE(BuildTemplateLineTable(db, 0, 0, 0, false, {2, 1}, QDate(2000, 1, 1), report, Session->TemplatesDir, &error));
  EXPECT_EQ(error, QStringLiteral("Файл с шаблоном не найден!"));
}

}  // namespace
