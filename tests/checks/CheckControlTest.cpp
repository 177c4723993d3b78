// The check run on a database made from the scripts: a report set of its own
// with a small table of checks over one stored single-value report and one
// multi-row report of the demonstration school.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "app/SampleData.h"
#include "checks/CheckControl.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldEntity.h"
#include "update/UpdInst.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QTemporaryDir>

namespace {

struct TStored {
  double ResL = 0, ResR = 0;
  int ResType = -99;
  QDateTime PeriodR;
};

// Stops the run at the n-th progress step.
class TStopAt : public TProgressSink {
 public:
  explicit TStopAt(int n) : n_(n), previous_(UiHooks().ProgressSink) { UiHooks().ProgressSink = this; }
  ~TStopAt() override { UiHooks().ProgressSink = previous_; }
  void Progress(int pos, const QString& text, const QString& caption, bool canStop, bool modal) override {
    if (pos >= 0) ++calls_;
    Texts << text;
  }
  bool Stopped() override { return calls_ >= n_; }
  QStringList Texts;

 private:
  int n_;
  int calls_ = 0;
  TProgressSink* previous_;
};

class CheckRun : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(SeedSampleData(&ids, &error)) << error.toStdString();
    r127 = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503127"), QStringLiteral("Отчет казенного учреждения"),
                          QString(), 0, 1);
    ASSERT_GT(db.ReportVersions_Add(r127, QDate(2020, 1, 1), QDate(2099, 12, 31), QStringLiteral("001")), 0);
    set = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("T"), QStringLiteral("Набор для проверки"));
    for (qint64 r : {ids.Report737, ids.Report169, r127}) ASSERT_EQ(db.Reports_Include(r, set), 1);
    Sql("INSERT INTO CHECKRELATIONS (ID_CHECKSET, ID_REPORTSET, DATE_FROM, DATE_TO) VALUES (900, :SET, '2024-01-01', "
        "'2024-12-31')",
        {{QStringLiteral("SET"), set}});

    head737 = db.FormHeaders_Syn(ids.School, ids.Report737, period, 4, 2);
    for (const auto& [code, v] : {std::pair{"UF_1", 10.0}, {"UF_2", 10.0}, {"UF_3", 7.0}, {"UZ", 0.0}})
      ASSERT_GT(db.FormMetaData_Syn(ids.Report737, head737, QLatin1String(code), QLatin1String(code), 2, QString(), 0, v), 0);
    head169 = db.FormHeaders_Syn(ids.School, ids.Report169, period, 1, 2);
    TFieldAttribEnumArray cols;
    ASSERT_TRUE(ParseAttribList(db.Catalog_GetFieldById(QStringLiteral("REPORTS"), ids.Report169, QStringLiteral("SELECTCOLS"))
                                    .toString(),
                                &cols));
    int line = 0;
    // The records of the checked report, and one of the month before that no check may count.
    const qint64 february = db.FormHeaders_Syn(ids.School, ids.Report169, period.addMonths(-1), 1, 2);
    for (const auto& [account, sum1, sum2, head] : {std::tuple{"020511000", 100.0, 30.0, head169},
                                                    {"030211000", 50.0, 0.0, head169},
                                                    {"020511000", 5.0, 0.0, february}}) {
      TFieldMR r;
      r[FLD_ACCD] = db.Catalog_GetIdByCode(QStringLiteral("ACCOUNT"), QLatin1String(account));
      r[FLD_SUM1] = sum1;
      r[FLD_SUM2] = sum2;
      r[FLD_NUMGROUP] = 1.0;
      r[FLD_NUMSTR] = double(++line);
      ASSERT_GT(db.FormMetaDataMR_Syn(ids.Report169, head, QStringLiteral("US_1"), QStringLiteral("US_1"), 2, r, cols), 0);
    }

    for (const TCheckRow& c : std::initializer_list<TCheckRow>{
             {101, 0, ids.Report737, 4, "UF_1", "=", "UF_2"},
             {102, 0, ids.Report737, 4, "UF_1", "=", "UF_3"},
             {103, 0, ids.Report737, 4, "UF_1", "<", "UF_3", 0, 1},
             {104, 0, ids.Report737, 4, "UF_1", "=", "UF_3", 0, 0, "X, Y"},
             {105, 0, ids.Report737, 4, "UF_1", "=", "UF_3", 0, 0, "", "2024-06-01"},
             {106, 0, ids.Report737, 4, "UF_1", "=", "UF_3", 1},
             {107, 0, r127, 4, "UF_1", "=", "1"},
             {108, 0, ids.Report737, 4, "UF_1/UZ", "=", "1"},
             {109, 0, ids.Report169, 1, "$count^1=1; delete from FORMDATAMR^", "=", "0"},
             {110, 0, ids.Report169, 1, "$sch0205_1+$sch03", "=", "$sch0_1"},
             {111, 0, ids.Report169, 1, "$count^FLD_SUM1 > 60 and FLD_ACCD.CATELCODE STARTING WITH '02'^", "=", "1"},
             {112, 0, ids.Report737, 4, "$meta uf_1", "=", "UF_1"},
             {113, 0, ids.Report169, 1, "#sch0205", "=", "$sch0_2+40"},
             {114, 0, ids.Report169, 1, "$count^1=0 or FLD_SUM1 > 0^", "=", "2"},  // an "or" stays inside the report
             // A compound check under its header row 200: 10 + 7 against 7 + 7.
             {200, 200, ids.Report737, 4, "0", "=", "0"},
             {201, 200, ids.Report737, 4, "UF_1", "=", "UF_3"},
             {202, 200, ids.Report737, 4, "UF_3", "=", "UF_3"},
             // No row 300: the first member is the header. The middle member is skipped.
             {301, 300, ids.Report737, 4, "UF_1", "=", "0"},
             {302, 300, ids.Report737, 4, "UF_3", "=", "UF_1", 0, 0, "X"},
             {303, 300, ids.Report737, 4, "0", "=", "UF_1"},
         })
      AddCheck(c);
  }

  // One check row of the fixture's check set 900; both sides on one report
  // and financing type unless the right side's are given.
  struct TCheckRow {
    int id, group;
    qint64 report;
    int fin;
    const char *exprL, *cond, *exprR;
    int periodType = 0, warning = 0;
    const char* setIncl = "";
    const char* dateFrom = nullptr;
    qint64 reportR = 0;
    int finR = 0;
  };
  void AddCheck(const TCheckRow& c) {
    Sql("INSERT INTO CHECKS (ID, ID_CHECKSET, NUM_GROUP, NUM_KS1, ID_REPORT_L, ID_FIN_L, EXPR_L, TEXT_L, COND, ID_REPORT_R, "
        "ID_FIN_R, EXPR_R, TEXT_R, PERIODTYPE_R, WARNING, SET_INCL, DATE_FROM, DATE_TO) VALUES (:ID, 900, :GRP, :ID, "
        ":REPORT, :FIN, :EXPRL, 'Слева', :COND, :REPORTR, :FINR, :EXPRR, 'Справа', :PT, :WARNING, :SETINCL, :DATEFROM, "
        ":DATETO)",
        {{QStringLiteral("ID"), c.id},
         {QStringLiteral("GRP"), c.group ? QVariant(c.group) : QVariant()},
         {QStringLiteral("REPORT"), c.report},
         {QStringLiteral("FIN"), c.fin},
         {QStringLiteral("EXPRL"), QString::fromUtf8(c.exprL)},
         {QStringLiteral("COND"), QString::fromUtf8(c.cond)},
         {QStringLiteral("REPORTR"), c.reportR ? c.reportR : c.report},
         {QStringLiteral("FINR"), c.finR ? c.finR : c.fin},
         {QStringLiteral("EXPRR"), QString::fromUtf8(c.exprR)},
         {QStringLiteral("PT"), c.periodType},
         {QStringLiteral("WARNING"), c.warning},
         {QStringLiteral("SETINCL"), QString::fromUtf8(c.setIncl)},
         {QStringLiteral("DATEFROM"), c.dateFrom ? QVariant(QDate::fromString(QLatin1String(c.dateFrom), Qt::ISODate)) : QVariant()},
         {QStringLiteral("DATETO"), c.dateFrom ? QVariant(QDate(2024, 12, 31)) : QVariant()}});
  }
  // Only the rows given stay in the check set.
  void OnlyChecks(std::initializer_list<TCheckRow> rows) {
    Sql("DELETE FROM CHECKS WHERE ID_CHECKSET = 900");
    for (const TCheckRow& c : rows) AddCheck(c);
  }

  void Sql(const char* sql, const fb::TParams& params = {}) {
    ASSERT_TRUE(TestExecute(db, false, [&] {
      TestExec(db, QString::fromUtf8(sql), params);
      return true;
    })) << db.GetLastError().toStdString();
  }
  // The working copy's results by check id.
  QMap<qint64, TStored> Stored() {
    QMap<qint64, TStored> out;
    TestExecute(db, false, [&] {
      for (const auto& row : TestExec(db, QStringLiteral("SELECT ID, RESL, RESR, RESTYPE, PERIOD_R FROM TEMPCHECKS WHERE ID_CHECKSET = 900"))
                                 .Rows)
        out[row[0].toLongLong()] = {row[1].toDouble(), row[2].toDouble(), row[3].toInt(), row[4].toDateTime()};
      return true;
    });
    return out;
  }
  int Runs() {
    db.LinkData(QStringLiteral("Alter2"));
    TDataSource* src = Opened(db.CheckRuns_GetByOrg(ids.School, QDate(), NewRows()));
    return src->DataSet->Active() ? src->DataSet->RecordCount() : -1;
  }
  const TCheckField* Result(const TCheckControl& e, qint64 id) {
    for (const TCheckField& f : e.Results())
      if (f.Id == id) return &f;
    return nullptr;
  }
  TCheckOptions Budget() {
    TCheckOptions o;
    o.OrgType = 2;
    return o;
  }

  TTestDb tdb;
  TdmDB& db = tdb.db();
  TSampleIds ids;
  qint64 r127 = -1, set = -1, head737 = -1, head169 = -1;
  const QDate period{2024, 3, 1};
};

TEST_F(CheckRun, AFullRunStoresEveryResultAndItsOutcome) {
  TCheckControl e(db, set, period, ids.School);
  ASSERT_TRUE(e.CheckReportSet(Budget())) << e.GetLastError().toStdString();

  const QMap<qint64, TStored> stored = Stored();
  const struct {
    qint64 id;
    double resL, resR;
    int resType;
  } expected[] = {
      {101, 10, 10, 0},  {102, 10, 7, 1},   {103, 10, 7, 2},   {104, 0, 0, 0},  {105, 0, 0, 0},
      {106, 0, 0, 0},    {107, 0, 0, 0},    {108, 0, 1, 1},    {109, 0, 0, 1},  {110, 150, 150, 0},
      {111, 1, 1, 0},    {112, 10, 10, 0},  {113, 70, 70, 0},  {114, 2, 2, 0},
      {200, 17, 14, 1},  {201, 10, 7, 0},   {202, 7, 7, 0},     // the compound check under its header
      {301, 10, 10, 0},  {302, 0, 0, 0},    {303, 0, 10, 0},    // the skipped member keeps the sums before it
  };
  ASSERT_EQ(stored.size(), int(std::size(expected)));
  for (const auto& x : expected) {
    const TStored s = stored.value(x.id);
    EXPECT_DOUBLE_EQ(s.ResL, x.resL) << x.id;
    EXPECT_DOUBLE_EQ(s.ResR, x.resR) << x.id;
    EXPECT_EQ(s.ResType, x.resType) << x.id;
  }
  EXPECT_EQ(stored.value(101).PeriodR, QDateTime(period, QTime(0, 0)));
  EXPECT_FALSE(stored.value(104).PeriodR.isValid());

  // In memory: singles, then one entry per compound check.
  QStringList order;
  for (const TCheckField& f : e.Results()) order << QString::number(f.Id);
  EXPECT_EQ(order.join(QLatin1Char(' ')), QStringLiteral("101 102 103 104 105 106 107 108 109 110 111 112 113 114 200 301"));
  const struct {
    qint64 id;
    TCheckState state;
    const char* reason;
  } states[] = {
      {101, TCheckState::Ok, ""},
      {102, TCheckState::Error, ""},
      {103, TCheckState::Warning, ""},
      {104, TCheckState::Skipped, "Проверка не относится к набору отчетов «T»"},
      {105, TCheckState::Skipped, "Проверка не действует в периоде 03.2024"},
      {106, TCheckState::Skipped, "Контроль показателей на начало года не выбран"},
      {107, TCheckState::Skipped, "Отчет 0503127 не относится к выбранному типу учреждения"},
      {108, TCheckState::Error, "Левая часть: Деление на ноль: «UZ» равно нулю"},
      {109, TCheckState::Error, "Левая часть: Условие $count отклонено: знак «;» недопустим"},
      {200, TCheckState::Error, ""},
      {301, TCheckState::Ok, ""},
  };
  for (const auto& s : states) {
    const TCheckField* f = Result(e, s.id);
    ASSERT_NE(f, nullptr) << s.id;
    EXPECT_EQ(f->State, s.state) << s.id;
    EXPECT_EQ(f->Reason, QString::fromUtf8(s.reason)) << s.id;
  }
  // The refused condition changed nothing.
  EXPECT_EQ(db.FormDataMR_GetSumByAcc(head169, QStringLiteral("0"), 1), 150);

  // Which report, sheet and cells make up each side of a violated check.
  const TCheckField* f = Result(e, 102);
  ASSERT_EQ(f->PartsL.size(), 1);
  EXPECT_EQ(f->PartsL[0].ReportId, ids.Report737);
  EXPECT_EQ(f->PartsL[0].FinId, 4);
  EXPECT_EQ(f->PartsL[0].HeadId, head737);
  ASSERT_EQ(f->PartsR[0].Cells.size(), 1);
  EXPECT_EQ(f->PartsR[0].Cells[0].Code, QStringLiteral("UF_3"));
  EXPECT_DOUBLE_EQ(f->PartsR[0].Cells[0].Value, 7);
  EXPECT_DOUBLE_EQ(f->Difference(), 3);
  const TCheckField* compound = Result(e, 200);
  EXPECT_EQ(compound->NumGroup, 200);
  EXPECT_EQ(compound->PartsL.size(), 3);
  EXPECT_EQ(Result(e, 301)->PartsL.size(), 2);  // the skipped member has no part

  const TCheckCounts counts = e.ResultCounts();
  EXPECT_EQ(counts.Errors, 4);
  EXPECT_EQ(counts.Warnings, 1);
  // The results window lists exactly these: members are not listed on their own.
  const TCheckCounts listed = e.CountViolations();
  EXPECT_EQ(listed.Errors, 4);
  EXPECT_EQ(listed.Warnings, 1);

  db.LinkData(QStringLiteral("Alter2"));
  TIBDataSet* runs = Opened(db.CheckRuns_GetByOrg(ids.School, period, NewRows()))->DataSet;
  ASSERT_EQ(runs->RecordCount(), 1);
  EXPECT_EQ(runs->FieldValue(QStringLiteral("ID_REPORTSET")).toLongLong(), set);
  EXPECT_EQ(runs->FieldValue(QStringLiteral("PERIOD")).toDate(), period);
  EXPECT_EQ(runs->FieldValue(QStringLiteral("ORGTYPE")).toInt(), 2);
  EXPECT_EQ(runs->FieldValue(QStringLiteral("CHECKS")).toInt(), 12);  // the four skipped ones checked nothing
  EXPECT_EQ(runs->FieldValue(QStringLiteral("ERRORS")).toInt(), 4);
  EXPECT_EQ(runs->FieldValue(QStringLiteral("WARNINGS")).toInt(), 1);
  EXPECT_EQ(runs->FieldText(QStringLiteral("REPORTSETNAME")), QStringLiteral("Набор для проверки"));
  EXPECT_LE(qAbs(runs->FieldValue(QStringLiteral("RUNTIME")).toDateTime().secsTo(QDateTime::currentDateTime())), 60);
}

TEST_F(CheckRun, PeriodOptionsAndTheInstitutionTypeDecideWhatIsSkipped) {
  TCheckControl e(db, set, period, ids.School);
  TCheckOptions o = Budget();
  o.YearStart = true;
  ASSERT_TRUE(e.CheckReportSet(o)) << e.GetLastError().toStdString();
  // Chosen: compared with the earliest stored report of the year, which is none: 10 against 0.
  EXPECT_EQ(Result(e, 106)->State, TCheckState::Error);
  EXPECT_EQ(Result(e, 106)->Reason, QStringLiteral("отчет 0503737 не найден"));
  EXPECT_DOUBLE_EQ(Result(e, 106)->Res_R, 0);
  EXPECT_EQ(Result(e, 106)->PartsR[0].HeadId, -1);

  // In January there is no beginning of the year to compare with.
  Sql("UPDATE CHECKRELATIONS SET DATE_FROM = '2023-01-01' WHERE ID_CHECKSET = 900");
  TCheckControl january(db, set, QDate(2024, 1, 1), ids.School);
  ASSERT_TRUE(january.CheckReportSet(o)) << january.GetLastError().toStdString();
  EXPECT_EQ(Result(january, 106)->State, TCheckState::Skipped);
  EXPECT_EQ(Result(january, 106)->Reason, QStringLiteral("В январе сравнения с началом года нет"));

  // A state-run institution: reports for budget-funded ones are skipped, its own checked.
  o = TCheckOptions();
  o.OrgType = 1;
  ASSERT_TRUE(e.CheckReportSet(o)) << e.GetLastError().toStdString();
  EXPECT_EQ(Result(e, 101)->State, TCheckState::Skipped);
  EXPECT_EQ(Result(e, 101)->Reason, QStringLiteral("Отчет 0503737 не относится к выбранному типу учреждения"));
  // Nothing is stored for the state-run type: not "0 against 1", nothing to check.
  EXPECT_EQ(Result(e, 107)->State, TCheckState::Skipped);
  EXPECT_EQ(Result(e, 107)->Reason, QStringLiteral("отчет 0503127 не найден"));
  EXPECT_EQ(e.OrgType(), 1);
}

TEST_F(CheckRun, RunsThatCannotCompleteStoreNothing) {
  // A completed run first; then a value changes, so that a stored result would differ.
  TCheckControl e(db, set, period, ids.School);
  ASSERT_TRUE(e.CheckReportSet(Budget())) << e.GetLastError().toStdString();
  const QMap<qint64, TStored> before = Stored();
  ASSERT_GT(db.FormMetaData_Syn(ids.Report737, head737, QStringLiteral("UF_3"), QStringLiteral("UF_3"), 2, QString(), 0, 10), 0);

  const struct {
    const char* name;
    int orgType;
    QDate period;
    int stopAt;  // progress steps before the user stops; 0 never
    const char* message;
  } cases[] = {
      {"no institution type chosen", 0, period, 0, "Не выбран тип учреждения"},
      {"no checks for the period", 2, QDate(2025, 3, 1), 0, "Для набора отчетов нет контрольных соотношений за период 03.2025"},
      {"stopped at the first check", 2, period, 2, "Проверка прервана пользователем"},
      {"stopped in the middle", 2, period, 8, "Проверка прервана пользователем"},
  };
  for (const auto& c : cases) {
    TStopAt sink(c.stopAt ? c.stopAt : 1 << 30);
    TCheckControl run(db, set, c.period, ids.School);
    TCheckOptions o;
    o.OrgType = c.orgType;
    EXPECT_FALSE(run.CheckReportSet(o)) << c.name;
    EXPECT_EQ(run.GetLastError(), QString::fromUtf8(c.message)) << c.name;
    EXPECT_TRUE(run.Results().isEmpty()) << c.name;
    const QMap<qint64, TStored> after = Stored();
    for (auto it = before.begin(); it != before.end(); ++it) {
      EXPECT_EQ(after.value(it.key()).ResType, it->ResType) << c.name << " " << it.key();
      EXPECT_DOUBLE_EQ(after.value(it.key()).ResR, it->ResR) << c.name << " " << it.key();
    }
    EXPECT_EQ(Runs(), 1) << c.name;
    if (c.stopAt) {
      // The progress window was closed again.
      ASSERT_FALSE(sink.Texts.isEmpty());
      EXPECT_EQ(sink.Texts.first(), QStringLiteral("Начата проверка контрольных соотношений"));
      EXPECT_EQ(sink.Texts.last(), QString());
    }
  }
}

TEST_F(CheckRun, AStoreErrorRollsEverythingBackAndTheRunFails) {
  ASSERT_TRUE(db.ExecScript(QStringLiteral("CREATE EXCEPTION E_TEST_REFUSED 'refused by the test';\n")))
      << db.GetLastError().toStdString();
  const struct {
    const char* name;
    const char* trigger;
  } cases[] = {
      // The tenth result of the run cannot be stored: the nine before it go back too.
      {"a check's result", "CREATE TRIGGER T_TEST_REFUSE FOR TEMPCHECKS BEFORE UPDATE AS BEGIN IF (NEW.ID = 110) THEN "
                           "EXCEPTION E_TEST_REFUSED; END^"},
      // Every result stored, the outcome refused: nothing stays.
      {"the run's outcome", "CREATE TRIGGER T_TEST_REFUSE FOR CHECKRUNS BEFORE INSERT AS BEGIN EXCEPTION E_TEST_REFUSED; END^"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db.ExecScript(QStringLiteral("SET TERM ^ ;\n") + QLatin1String(c.trigger) + QStringLiteral("\nSET TERM ; ^\n")))
        << db.GetLastError().toStdString();
    TCheckControl e(db, set, period, ids.School);
    EXPECT_FALSE(e.CheckReportSet(Budget())) << c.name;
    EXPECT_TRUE(e.GetLastError().contains(QStringLiteral("refused by the test"))) << c.name << ": " << e.GetLastError().toStdString();
    EXPECT_TRUE(e.Results().isEmpty()) << c.name;
    for (const TStored& s : Stored()) EXPECT_EQ(s.ResType, -1) << c.name;
    EXPECT_EQ(Runs(), 0) << c.name;
    ASSERT_TRUE(db.ExecScript(QStringLiteral("DROP TRIGGER T_TEST_REFUSE;"))) << db.GetLastError().toStdString();
  }
  // Without the fault the same run completes.
  TCheckControl e(db, set, period, ids.School);
  EXPECT_TRUE(e.CheckReportSet(Budget())) << e.GetLastError().toStdString();
  EXPECT_EQ(Stored().value(102).ResType, 1);
  EXPECT_EQ(Runs(), 1);
}

TEST_F(CheckRun, EveryCompletedRunIsRecorded) {
  TCheckControl e(db, set, period, ids.School);
  ASSERT_TRUE(e.CheckReportSet(Budget()));
  ASSERT_GT(db.FormMetaData_Syn(ids.Report737, head737, QStringLiteral("UF_3"), QStringLiteral("UF_3"), 2, QString(), 0, 10), 0);
  ASSERT_TRUE(e.CheckReportSet(Budget()));
  db.LinkData(QStringLiteral("Alter2"));
  TIBDataSet* runs = Opened(db.CheckRuns_GetByOrg(ids.School, period, NewRows()))->DataSet;
  ASSERT_EQ(runs->RecordCount(), 2);
  // Latest first: 102 and 200 now hold, 103 (10 < 10) still warns.
  runs->First();
  EXPECT_EQ(runs->FieldValue(QStringLiteral("ERRORS")).toInt(), 2);
  EXPECT_EQ(runs->FieldValue(QStringLiteral("WARNINGS")).toInt(), 1);
  runs->Next();
  EXPECT_EQ(runs->FieldValue(QStringLiteral("ERRORS")).toInt(), 4);
  EXPECT_EQ(Opened(db.CheckRuns_GetByOrg(ids.School, period.addMonths(1), NewRows()))->DataSet->RecordCount(), 0);
  EXPECT_EQ(Opened(db.CheckRuns_GetByOrg(ids.Kindergarten, QDate(), NewRows()))->DataSet->RecordCount(), 0);
}

TEST_F(CheckRun, TheReadsOfARunCannotWrite) {
  ASSERT_TRUE(db.BeginReadOnlyBatch());
  EXPECT_TRUE(TdmDBTestDoor::BrowseInExecuteTransaction(db));
  EXPECT_EQ(db.FormData_RemAll(head737), -1);
  EXPECT_EQ(db.FormMetaData_Syn(ids.Report737, head737, QStringLiteral("UF_1"), QStringLiteral("UF_1"), 2, QString(), 0, 99), -1);
  EXPECT_TRUE(db.BatchFailed());
  EXPECT_FALSE(db.EndBatch(true));
  EXPECT_FALSE(TdmDBTestDoor::BrowseInExecuteTransaction(db));
  EXPECT_DOUBLE_EQ(db.FormData_GetFieldValueByCodeExt(head737, ids.Report737, QStringLiteral("UF_1")), 10);
}

TEST_F(CheckRun, MembersOfACompoundCheckGetTheirPartialResults) {
  TCheckControl e(db, set, period, ids.School);
  ASSERT_TRUE(e.CheckReportSet(Budget()));
  ASSERT_TRUE(e.CheckForVidFo(200, true)) << e.GetLastError().toStdString();
  db.LinkData(QStringLiteral("Alter1"));
  TIBDataSet* ds = Opened(db.CheckVidFO(200, true, NewRows()))->DataSet;
  ASSERT_EQ(ds->RecordCount(), 1);  // one financing type of one report
  EXPECT_EQ(ds->FieldValue(QStringLiteral("ID_FIN")).toInt(), 4);
  EXPECT_DOUBLE_EQ(ds->FieldValue(QStringLiteral("RES")).toDouble(), 17);
  ASSERT_TRUE(e.CheckForVidFo(200, false));
  EXPECT_DOUBLE_EQ(Opened(db.CheckVidFO(200, false, NewRows()))->DataSet->FieldValue(QStringLiteral("RES")).toDouble(), 14);
}

// The engine shows nothing: the caller gets the counts and the text of the summary.
TEST_F(CheckRun, TheSummaryIsTheCallersToShow) {
  TCheckControl e(db, set, period, ids.School);
  TDialogRecorder dialogs;
  ASSERT_TRUE(e.CheckReportSet(Budget()));
  const TCheckCounts seen = e.SummaryCounts();
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_EQ(seen.Errors, 4);
  EXPECT_EQ(seen.Warnings, 1);
  EXPECT_EQ(CheckSummaryText(seen), QStringLiteral("Найдено 1 предупреждение и 4 ошибки"));
  EXPECT_EQ(CheckSummaryText(TCheckCounts()), QStringLiteral("Контроль успешно выполнен!\rОшибок и предупреждений не обнаружено."));
}

// The counts of the summary take the plural forms of their nouns.
TEST(CheckSummary, CountsTakeTheirPluralForms) {
  const struct {
    int warnings, errors;
    const char* text;
  } cases[] = {
      {1, 1, "Найдено 1 предупреждение и 1 ошибка"},     {2, 3, "Найдено 2 предупреждения и 3 ошибки"},
      {5, 11, "Найдено 5 предупреждений и 11 ошибок"},  {21, 22, "Найдено 21 предупреждение и 22 ошибки"},
      {0, 112, "Найдено 0 предупреждений и 112 ошибок"},
  };
  for (const auto& c : cases) {
    TCheckCounts counts;
    counts.Warnings = c.warnings;
    counts.Errors = c.errors;
    EXPECT_EQ(CheckSummaryText(counts), QString::fromUtf8(c.text)) << c.warnings << " " << c.errors;
  }
}

TEST_F(CheckRun, ADatabaseOfAnEarlierBuildGetsTheOutcomeTable) {
  ASSERT_TRUE(db.ExecScript(QStringLiteral("DROP TABLE CHECKRUNS;"))) << db.GetLastError().toStdString();
  ASSERT_TRUE(db.ExecScript(QStringLiteral("DROP SEQUENCE GEN_CHECKRUNS_ID;"))) << db.GetLastError().toStdString();
  EXPECT_EQ(db.CheckRuns_Add(ids.School, period, set, 2, QDateTime::currentDateTime(), 1, 0, 0), -1);
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.CreateMissingObjects()) << inst.GetLastError().toStdString();
  ASSERT_TRUE(inst.CreateMissingObjects()) << inst.GetLastError().toStdString();  // nothing missing: nothing done
  EXPECT_GT(db.CheckRuns_Add(ids.School, period, set, 2, QDateTime::currentDateTime(), 1, 0, 0), 0);
  TCheckControl e(db, set, period, ids.School);
  EXPECT_TRUE(e.CheckReportSet(Budget())) << e.GetLastError().toStdString();
  EXPECT_EQ(Runs(), 2);
}

// A check of reports that are not stored is no success: without the left
// report it is skipped, and a stored left report against a missing right one
// is an error with that reason.
TEST_F(CheckRun, ReportsThatAreNotStoredAreNeitherPassedNorReadAsZero) {
  OnlyChecks({
      {401, 0, ids.Report737, 2, "UF_1", "=", "UF_2"},  // nothing stored on financing type 2
      {402, 0, ids.Report737, 4, "UF_1", "=", "UF_1", 0, 0, "", nullptr, ids.Report737, 2},
      {403, 0, ids.Report737, 4, "UF_1", "=", "$count^FLD_SUM1 > 0^", 0, 0, "", nullptr, ids.Report169, 2},
      {404, 0, ids.Report737, 4, "UF_1", ">", "0", 0, 0, "", nullptr, ids.Report169, 2},  // the right side needs no report
      {405, 0, ids.Report737, 2, "5", "=", "5"},  // whatever the expression: the left report decides
      // A compound check whose members' left report is missing, and one with one such member.
      {410, 410, ids.Report737, 2, "0", "=", "0"},
      {411, 410, ids.Report737, 2, "UF_1", "=", "UF_1"},
      {420, 420, ids.Report737, 4, "UF_1", "=", "UF_3"},
      {421, 420, ids.Report737, 2, "UF_1", "=", "UF_2"},
  });
  TCheckControl e(db, set, period, ids.School);
  ASSERT_TRUE(e.CheckReportSet(Budget())) << e.GetLastError().toStdString();
  const struct {
    qint64 id;
    TCheckState state;
    const char* reason;
    double left, right;
  } cases[] = {
      {401, TCheckState::Skipped, "отчет 0503737 не найден", 0, 0},
      {402, TCheckState::Error, "отчет 0503737 не найден", 10, 0},
      {403, TCheckState::Error, "отчет 0503169 не найден", 10, 0},
      {404, TCheckState::Ok, "", 10, 0},
      {405, TCheckState::Skipped, "отчет 0503737 не найден", 0, 0},
      {410, TCheckState::Skipped, "отчет 0503737 не найден", 0, 0},
      {420, TCheckState::Error, "", 10, 7},  // the member without its report adds nothing
  };
  ASSERT_EQ(e.Results().size(), qsizetype(std::size(cases)));
  for (const auto& c : cases) {
    const TCheckField* f = Result(e, c.id);
    ASSERT_NE(f, nullptr) << c.id;
    EXPECT_EQ(f->State, c.state) << c.id;
    EXPECT_EQ(f->Reason, QString::fromUtf8(c.reason)) << c.id;
    EXPECT_EQ(f->ReportMissing, c.state == TCheckState::Skipped) << c.id;
    EXPECT_DOUBLE_EQ(f->Res_L, c.left) << c.id;
    EXPECT_DOUBLE_EQ(f->Res_R, c.right) << c.id;
  }
  // The skipped ones are stored as satisfied, so that the results list does not show them.
  EXPECT_EQ(Stored().value(401).ResType, 0);
  EXPECT_EQ(Stored().value(402).ResType, 1);
  const TCheckCounts counts = e.ResultCounts();
  EXPECT_EQ(counts.Checked, 4);
  EXPECT_EQ(counts.SkippedNoReport, 3);
  EXPECT_EQ(counts.Errors, 3);
  EXPECT_EQ(CheckSummaryText(counts), QStringLiteral("Найдено 0 предупреждений и 3 ошибки\rНе выполнено проверок: 3 (отчеты не найдены)"));
}

// A period without stored reports: every check is skipped, and the run says
// that it checked nothing instead of reporting a success.
TEST_F(CheckRun, ARunOverAPeriodWithoutReportsChecksNothingAndSaysSo) {
  const QDate june(2024, 6, 1);
  TCheckControl e(db, set, june, ids.School);
  ASSERT_TRUE(e.CheckReportSet(Budget())) << e.GetLastError().toStdString();
  for (const TCheckField& f : e.Results()) EXPECT_EQ(f.State, TCheckState::Skipped) << f.Id << " " << f.Reason.toStdString();
  EXPECT_EQ(Result(e, 101)->Reason, QStringLiteral("отчет 0503737 не найден"));
  EXPECT_EQ(Result(e, 110)->Reason, QStringLiteral("отчет 0503169 не найден"));
  const TCheckCounts counts = e.ResultCounts();
  EXPECT_EQ(counts.Checked, 0);
  EXPECT_EQ(counts.SkippedNoReport, 13);  // all but the report-set, period-option and institution-type skips
  EXPECT_EQ(CheckSummaryText(counts), QStringLiteral("Отчеты за период не найдены: контроль не выполнялся"));
  EXPECT_EQ(CheckSummaryText(e.SummaryCounts()), QStringLiteral("Отчеты за период не найдены: контроль не выполнялся"));
  db.LinkData(QStringLiteral("Alter2"));
  EXPECT_EQ(Opened(db.CheckRuns_GetByOrg(ids.School, june, NewRows()))->DataSet->FieldValue(QStringLiteral("CHECKS")).toInt(), 0);
}

// Operands that cannot mean what is written are errors of their check, with
// the reason; a field of the report without a stored value is still 0.
TEST_F(CheckRun, MalformedOperandsAreErrorsOfTheirCheck) {
  ASSERT_GT(db.FormMeta_Syn(ids.Report737, QStringLiteral("UF_9"), QStringLiteral("UF_9"), 2), 0);  // a field, nothing stored
  const QString digits400 = QStringLiteral("1") + QString(399, QLatin1Char('0'));
  const QByteArray huge = digits400.toLatin1();
  OnlyChecks({
      {501, 0, ids.Report737, 4, "UF_NOPE", "=", "0"},
      {502, 0, ids.Report737, 4, "(UF_1+UF_2)", "=", "20"},
      {503, 0, ids.Report737, 4, "UF_1", ">", "1e3"},
      {504, 0, ids.Report169, 1, "$strabc", "=", "0"},
      {505, 0, ids.Report169, 1, "$grpx_1", "=", "0"},
      {506, 0, ids.Report737, 4, "UF_1", "<", huge.constData()},
      {507, 0, ids.Report737, 4, "UF_1+UF_9", "=", "10"},
      {508, 0, ids.Report737, 4, "UF_1", "=", "uf_1"},
      {509, 0, ids.Report737, 4, "UF_1+UF_3005", "=", "10"},  // a field of the template that nothing stored holds
  });
  TCheckControl e(db, set, period, ids.School);
  e.SetTemplatesDir(qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/"));
  ASSERT_TRUE(e.CheckReportSet(Budget())) << e.GetLastError().toStdString();
  const struct {
    qint64 id;
    TCheckState state;
    const char* reason;
  } cases[] = {
      {501, TCheckState::Error, "Левая часть: Поля «UF_NOPE» нет в отчете"},
      {502, TCheckState::Error, "Левая часть: Скобки в выражении контроля не допускаются: «(UF_1»"},
      {503, TCheckState::Error, "Правая часть: Неверное число «1e3»"},
      {504, TCheckState::Error, "Левая часть: Код строки «abc» в операнде «$strabc» не число"},
      {505, TCheckState::Error, "Левая часть: Номер группы «x» в операнде «$grpx_1» не число"},
      {506, TCheckState::Error, "Правая часть: Число «10000000000000000000…» длиннее 15 значащих цифр"},
      {507, TCheckState::Ok, ""},
      {508, TCheckState::Ok, ""},
      {509, TCheckState::Ok, ""},
  };
  for (const auto& c : cases) {
    const TCheckField* f = Result(e, c.id);
    ASSERT_NE(f, nullptr) << c.id;
    EXPECT_EQ(f->State, c.state) << c.id;
    EXPECT_EQ(f->Reason, QString::fromUtf8(c.reason)) << c.id;
  }
  EXPECT_DOUBLE_EQ(Result(e, 507)->Res_L, 10);
  EXPECT_EQ(Stored().value(501).ResType, 1);

  // Without the template a code no stored report has cannot be told from a mistake: it says why.
  QTemporaryDir empty;
  TCheckControl without(db, set, period, ids.School);
  without.SetTemplatesDir(empty.path() + QLatin1Char('/'));
  ASSERT_TRUE(without.CheckReportSet(Budget())) << without.GetLastError().toStdString();
  EXPECT_EQ(Result(without, 509)->State, TCheckState::Error);
  EXPECT_EQ(Result(without, 509)->Reason,
            QStringLiteral("Левая часть: Поля «UF_3005» нет в отчете (шаблон отчета не прочитан: Файл с шаблоном не найден!)"));
  EXPECT_EQ(Result(without, 507)->State, TCheckState::Ok);  // stored fields need no template
}

// $count conditions are read by a parser: the conditions in use count as they
// did, and what would reach past the records (the literal forms that hid a
// sub-select from the old filter among them) is an error of its check that
// changes and reads nothing.
TEST_F(CheckRun, CountConditionsAreParsedAndNeverRunAsWritten) {
  // The records of 0503169: account 0205 11 with 100 and 30, account 0302 11 with 50 and 0.
  const struct {
    const char* condition;
    int count;
  } kept[] = {
      {"FLD_SUM1 > 60 and FLD_ACCD.CATELCODE STARTING WITH '02'", 1},
      {"1=0 or FLD_SUM1 > 0", 2},
      {"D.SUM1 > 0", 2},
      {"D.SUM2 - D.SUM1 > 0", 0},
      {"FLD_ACCD.CATELCODE STARTING WITH '0205'", 1},
      {"FLD_ACCD.CATELCODE like '03%' or FLD_SUM2 between 1 and 30", 2},
      {"D.CODE_STR in (10, 20) and D.SUM1 - D.SUM2 <> 0", 0},
      {"FLD_KOSGU.CATELCODE = '211' and (D.SUM1 > 0 or D.SUM2 < 0)", 0},
      {"D.ID_KOSGU IS NULL and not FLD_SUM2 in (30)", 1},
      {"D.SUM1 / 2 = 50", 1},
      {"7 / 2 = 3", 2},  // whole numbers divide as the database divides them
      {"1 = 1", 2},
  };
  const char* const refused[][2] = {
      // Hidden from a filter that reads q'{'}' as a closed literal and an opened one.
      {"q'{'}' <> (select gen_id(GEN_FORMHEADERS_ID, -90) from rdb$database) || 'abc' and 'x' = q'{'}'",
       "строки вида q'…' недопустимы"},
      {"q'{'}' <> (select max(ID) from USERS where ascii_val(USERPASSWORD) > 64) || 'abc' and 'x' = q'{'}'",
       "строки вида q'…' недопустимы"},
      {"FLD_SUM1 > 0 or 0 < (select gen_id(GEN_FORMHEADERS_ID, -90) from rdb$database)", "слово «select» недопустимо"},
      {"gen_id(GEN_FORMHEADERS_ID, -90) > 0", "слово «gen_id» недопустимо"},
      {"1=1; delete from FORMDATAMR", "знак «;» недопустим"},
      {"FLD_SUM1 > 0 -- ", "комментарии недопустимы"},
      {"FLD_SUM1 > 0 union select 1 from USERS", "слово «union» недопустимо"},
      {"execute block returns (x int) as begin end", "слово «execute» недопустимо"},
      {"exists (select 1 from rdb$relations)", "слово «select» недопустимо"},
      {"FLD_SUM11 > 0", "графы «FLD_SUM11» нет в отчете"},
      {"FLD_SUM1 > 1e3", "неверное число «1e3»"},
  };
  QList<QByteArray> texts;  // the expressions outlive the rows that point at them
  int id = 600;
  for (const auto& k : kept) texts << QByteArray("$count^") + k.condition + '^';
  for (const auto& r : refused) texts << QByteArray("$count^") + r[0] + '^';
  Sql("DELETE FROM CHECKS WHERE ID_CHECKSET = 900");
  for (const QByteArray& t : texts) AddCheck({++id, 0, ids.Report169, 1, t.constData(), "=", "0"});
  const auto generator = [&] {
    qint64 value = -1;
    TestExecute(db, false, [&] {
      value = TestExec(db, QStringLiteral("SELECT GEN_ID(GEN_FORMHEADERS_ID, 0) FROM RDB$DATABASE")).Rows[0][0].toLongLong();
      return true;
    });
    return value;
  };
  const qint64 before = generator();

  TCheckControl e(db, set, period, ids.School);
  ASSERT_TRUE(e.CheckReportSet(Budget())) << e.GetLastError().toStdString();
  id = 600;
  for (const auto& k : kept) {
    const TCheckField* f = Result(e, ++id);
    ASSERT_NE(f, nullptr) << k.condition;
    EXPECT_EQ(f->Reason, QString()) << k.condition;
    EXPECT_DOUBLE_EQ(f->Res_L, k.count) << k.condition;
  }
  for (const auto& r : refused) {
    const TCheckField* f = Result(e, ++id);
    ASSERT_NE(f, nullptr) << r[0];
    EXPECT_EQ(f->State, TCheckState::Error) << r[0];
    EXPECT_EQ(f->Reason, QStringLiteral("Левая часть: Условие $count отклонено: ") + QString::fromUtf8(r[1])) << r[0];
    EXPECT_DOUBLE_EQ(f->Res_L, 0) << r[0];
  }
  EXPECT_EQ(generator(), before);
}

}  // namespace
