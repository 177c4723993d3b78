// The consolidation engine on a database made from the scripts, seeded with the
// demonstration configuration and the shipped templates, and a small tree:
//
//   0100 ministry ─┬─ 0100.0001 department A ─┬─ school S1 (type 2)
//                  │                          ├─ kindergarten (type 1)
//                  │                          └─ school S3 (type 2)
//                  └─ 0100.0002 department B ─── school S4 (type 2)
//   0200 a sibling ministry ─ 0200.0001 ─ school S9
//
// Report 0503737 is single-value with one sheet per financing type (2, 4, 5,
// 6, 7: index 1 is type 4); 0503169 is multi-row with one sheet (type 1).

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "app/SampleData.h"
#include "checks/CheckControl.h"
#include "consolidation/TotalControl.h"
#include "report/TotalData.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldEntity.h"
#include "report/InputControl.h"
#include "update/UpdInst.h"

#include <gtest/gtest.h>

#include <QMap>

#include <cmath>

namespace {

const QDate kPeriod(2024, 12, 1);
constexpr int kFin4Sheet = 1;  // sheet "4" of 0503737
constexpr qint64 kFin1 = 1, kFin2 = 2, kFin4 = 4;

double Num(const QString& text) { return StrToFloatTolerant(text); }

class TotalControl : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(SeedSampleData(&ids, &error)) << error.toStdString();
    Session->TemplatesDir = qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/");
    ministry = ids.Ministry;
    deptA = ids.Department;
    s1 = ids.School;
    kinder = ids.Kindergarten;
    s3 = Org("0100010003000000", "Школа №3", 2);
    deptB = Org("0100020000000000", "Управление Б", 0);
    s4 = Org("0100020001000000", "Школа №4", 2);
    sibling = Org("0200000000000000", "Другое министерство", 0);
    s9 = Org("0200010001000000", "Школа №9", 2);
    r737 = ids.Report737;
    r169 = ids.Report169;
  }
  void TearDown() override { delete engine; }

  qint64 Org(const char* code, const char* name, int type) {
    const qint64 id = db.Organizations_Add(QLatin1String(code), QString::fromUtf8(name), QString::fromUtf8(name), QString(),
                                           type, QString(), QString());
    EXPECT_GT(id, 0) << db.GetLastError().toStdString();
    return id;
  }
  TWorkContext Context() const {
    TWorkContext c;
    c.Period = kPeriod;
    c.OrganizationId = ministry;
    c.ReportSetId = ids.ReportSet;
    c.TemplatesDir = Session->TemplatesDir;
    return c;
  }
  // Single values of 0503737 stored for an institution (a header per pair).
  qint64 Store737(qint64 org, qint64 fin, int type, const QMap<QString, double>& values, const QDate& period = kPeriod,
                  qint64 report = -1) {
    const qint64 rep = report > 0 ? report : r737;
    const qint64 h = db.FormHeaders_Syn(org, rep, period, fin, type);
    EXPECT_GT(h, 0) << db.GetLastError().toStdString();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
      EXPECT_GT(db.FormMetaData_Syn(rep, h, it.key(), it.key(), 2, QString(), 0, it.value()), 0);
    return h;
  }
  // A record of 0503169 (a template of one sheet) for an institution.
  void Store169(qint64 org, const char* account, double sum1, double sum3, int line, int type = 2, qint64 fin = kFin1) {
    qint64 h = db.FormHeaders_Get(org, r169, kPeriod, fin, type);
    if (h <= 0) h = db.FormHeaders_Syn(org, r169, kPeriod, fin, type);
    ASSERT_GT(h, 0);
    TFieldAttribEnumArray cols;
    ASSERT_TRUE(ParseAttribList(
        db.Catalog_GetFieldById(QStringLiteral("REPORTS"), r169, QStringLiteral("SELECTCOLS")).toString(), &cols));
    TFieldMR r;
    r[FLD_ACCD] = db.Catalog_GetIdByCode(QStringLiteral("ACCOUNT"), QLatin1String(account));
    r[FLD_SUM1] = sum1;
    r[FLD_SUM3] = sum3;
    r[FLD_NUMGROUP] = 1.0;
    r[FLD_NUMSTR] = double(line);
    r[FLD_CODESTR] = QStringLiteral("x%1").arg(line);
    ASSERT_GT(db.FormMetaDataMR_Syn(r169, h, QStringLiteral("US_1"), QStringLiteral("US_1"), 0, r, cols), 0);
  }
  // A header as a consolidation saved it, as an import stored it (a load
  // date), accepted (setting a date takes the mark away: mark afterwards).
  void Mark(qint64 h) { ASSERT_TRUE(db.FormHeaders_SetConsolidated(h)) << db.GetLastError().toStdString(); }
  void Loaded(qint64 h) {
    ASSERT_EQ(db.FormHeaders_SetDates(h, QDateTime(), QDateTime::currentDateTime(), QDateTime()), h);
  }
  void Accepted(qint64 h) {
    ASSERT_EQ(db.FormHeaders_SetDates(h, QDateTime(), QDateTime(), QDateTime::currentDateTime()), h);
  }
  // An engine of `org` on the report with that code, for a sheet and institution type.
  TTotalControl& Open(qint64 org, qint64 report, int sheet, int orgType) {
    delete engine;
    grid = TGrid();
    shadow = TGrid();
    engine = new TTotalControl(*dmDB, grid, shadow, Context(), org, kPeriod);
    const QList<TCatalogEntity>& list = engine->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == report) engine->SetReportIndex(i);
    EXPECT_TRUE(engine->SelectSheet(sheet, orgType)) << engine->GetLastError().toStdString();
    return *engine;
  }
  std::pair<int, int> Cell(const QString& code) const {
    int row = -1, col = -1;
    engine->Model().Fields.GetCellCoordByCode(code, row, col);
    return {row, col};
  }
  double Value(const char* code) const {
    const auto [r, c] = Cell(QLatin1String(code));
    EXPECT_GE(r, 0) << code;
    return Num(grid.Text(r, c));
  }
  // What the open single-value report would store: every input and computed
  // cell with a number that is not zero.
  QMap<QString, double> Shown() const {
    QMap<QString, double> out;
    const TReportModel& m = engine->Model();
    for (const TField& f : m.Fields.UserFieldList())
      if (Num(grid.Text(f.Row, f.Col)) != 0) out[f.Code] = Num(grid.Text(f.Row, f.Col));
    for (const TField& f : m.Fields.AutoFieldList())
      if (Num(grid.Text(f.Row, f.Col)) != 0) out[f.Code.section(QLatin1Char('='), 0, 0)] = Num(grid.Text(f.Row, f.Col));
    return out;
  }
  QMap<QString, double> StoredValues(qint64 header) {
    return TestExecute(db, QMap<QString, double>(), [&] {
      QMap<QString, double> out;
      const fb::TRowSet r =
          TestExec(db, QStringLiteral("SELECT M.METACODE, D.VALUEFLT FROM FORMDATA D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA "
                                 "WHERE D.ID_FORMHEADER = :H"),
                  {{QStringLiteral("H"), header}});
      for (const auto& row : r.Rows) out[row[0].toString()] = row[1].toDouble();
      return out;
    });
  }
  // "fin/type" of every header of an institution for a report.
  QStringList Pairs(qint64 org, qint64 report) {
    return TestExecute(db, QStringList(), [&] {
      QStringList out;
      const fb::TRowSet r = TestExec(db, QStringLiteral("SELECT ID_FIN, ORGTYPE FROM FORMHEADERS WHERE ID_ORGANIZATION = :O and "
                                                   "ID_REPORT = :R and PERIOD = :P ORDER BY 1, 2"),
                                    {{QStringLiteral("O"), org}, {QStringLiteral("R"), report}, {QStringLiteral("P"), kPeriod}});
      for (const auto& row : r.Rows) out << row[0].toString() + QLatin1Char('/') + row[1].toString();
      return out;
    });
  }
  // Every stored value and record of an institution's report, as text.
  QStringList Dump(qint64 org, qint64 report) {
    return TestExecute(db, QStringList(), [&] {
      QStringList out;
      const fb::TParams p = {{QStringLiteral("O"), org}, {QStringLiteral("R"), report}, {QStringLiteral("P"), kPeriod}};
      for (const auto& row :
           TestExec(db, QStringLiteral("SELECT H.ID_FIN, H.ORGTYPE, M.METACODE, D.VALUEFLT FROM FORMHEADERS H JOIN FORMDATA D ON "
                                  "D.ID_FORMHEADER = H.ID JOIN FORMMETA M ON M.ID = D.ID_FORMMETA WHERE H.ID_ORGANIZATION = "
                                  ":O and H.ID_REPORT = :R and H.PERIOD = :P ORDER BY 1, 2, 3"),
                   p)
               .Rows)
        out << QStringLiteral("%1/%2 %3=%4").arg(row[0].toString(), row[1].toString(), row[2].toString()).arg(row[3].toDouble());
      for (const auto& row :
           TestExec(db, QStringLiteral("SELECT H.ID_FIN, H.ORGTYPE, D.ID_ACCD, D.SUM1, D.SUM3 FROM FORMHEADERS H JOIN FORMDATAMR D "
                                  "ON D.ID_FORMHEADER = H.ID WHERE H.ID_ORGANIZATION = :O and H.ID_REPORT = :R and H.PERIOD "
                                  "= :P ORDER BY 1, 2, 3"),
                   p)
               .Rows)
        out << QStringLiteral("%1/%2 acc%3 %4 %5")
                   .arg(row[0].toString(), row[1].toString(), row[2].toString())
                   .arg(row[3].toDouble())
                   .arg(row[4].toDouble());
      return out;
    });
  }
  void Sql(const QString& sql) {
    ASSERT_TRUE(TestExecute(db, false, [&] {
      TestExec(db, sql);
      return true;
    })) << db.GetLastError().toStdString();
  }

  TTestDb tdb;
  TdmDB& db = tdb.db();
  TSampleIds ids;
  qint64 ministry = -1, deptA = -1, s1 = -1, kinder = -1, s3 = -1, deptB = -1, s4 = -1, sibling = -1, s9 = -1;
  qint64 r737 = -1, r169 = -1;
  TGrid grid, shadow;
  TTotalControl* engine = nullptr;
  TDialogRecorder dialogs;
};

// ---------------------------------------------------------------------------

TEST_F(TotalControl, EachCellIsTheSumOfTheSubtreeForTheChosenFinancingAndInstitutionType) {
  Store737(s1, kFin4, 2, {{"UF_3004", 100}, {"UF_4004", 10}});
  Store737(s3, kFin4, 2, {{"UF_3004", 20.5}});
  Store737(kinder, kFin4, 1, {{"UF_3004", 1000}});
  Store737(s1, kFin2, 2, {{"UF_3004", 40}});
  // Never summed: the ministry's own report, a sibling tree, another month, another report.
  Store737(ministry, kFin4, 2, {{"UF_3004", 5000}});
  Store737(s9, kFin4, 2, {{"UF_3004", 7000}});
  Store737(s1, kFin4, 2, {{"UF_3004", 300}}, kPeriod.addMonths(-1));
  const qint64 other = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503127"), QStringLiteral("Другой"),
                                      QString(), 0, 0);
  Store737(s1, kFin4, 2, {{"UF_3004", 900}}, kPeriod, other);

  const struct {
    int sheet, orgType;
    double uf3004, af1004;
  } cases[] = {
      {kFin4Sheet, 2, 120.5, 130.5},   // type 4, institutions of type 2
      {kFin4Sheet, 0, 1120.5, 1130.5}, // type 4, every institution type
      {5, 2, 160.5, 170.5},            // past the last sheet: every financing type
      {5, 0, 1160.5, 1170.5},
      {0, 2, 40, 40},                  // type 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "sheet " << c.sheet << " type " << c.orgType);
    Open(ministry, r737, c.sheet, c.orgType);
    EXPECT_DOUBLE_EQ(Value("UF_3004"), c.uf3004);
    // The computed total is recomputed from the summed inputs.
    EXPECT_DOUBLE_EQ(Value("AF_1004"), c.af1004);
  }
  // A department sums its own subtree only.
  Open(deptA, r737, kFin4Sheet, 2);
  EXPECT_DOUBLE_EQ(Value("UF_3004"), 120.5);
  EXPECT_EQ(engine->GetWindowCaption(true), QStringLiteral("Свод - Управление образования"));
  EXPECT_EQ(engine->GetWindowCaption(), QStringLiteral("Свод --- Подождите! Идет обработка данных..."));
  EXPECT_EQ(engine->GetWindowCaption(), QStringLiteral("Свод - Управление образования"));
}

TEST_F(TotalControl, EveryValueOfAReportMatchesAPlainSqlSum) {
  // Every input cell of sheet 4 in three schools, distinct amounts.
  Open(ministry, r737, kFin4Sheet, 2);
  const TFieldVector fields = engine->Model().Fields.UserFieldList();
  ASSERT_GT(fields.size(), 30);
  int k = 0;
  for (qint64 org : {s1, s3, s4}) {
    QMap<QString, double> values;
    for (const TField& f : fields) values[f.Code] = (++k % 97) * 10.25;
    Store737(org, kFin4, 2, values);
  }
  Open(ministry, r737, kFin4Sheet, 2);
  const QMap<QString, double> expected = TestExecute(db, QMap<QString, double>(), [&] {
    QMap<QString, double> out;
    for (const auto& row : TestExec(db, QStringLiteral("SELECT M.METACODE, SUM(D.VALUEFLT) FROM FORMDATA D JOIN FORMMETA M ON "
                                                  "M.ID = D.ID_FORMMETA JOIN FORMHEADERS H ON H.ID = D.ID_FORMHEADER JOIN "
                                                  "ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION WHERE O.ORGCODE LIKE '0100%' "
                                                  "and O.ID <> :M and H.ID_REPORT = :R and H.PERIOD = :P and H.ID_FIN = 4 "
                                                  "and H.ORGTYPE = 2 GROUP BY M.METACODE"),
                                   {{QStringLiteral("M"), ministry}, {QStringLiteral("R"), r737}, {QStringLiteral("P"), kPeriod}})
                            .Rows)
      out[row[0].toString()] = row[1].toDouble();
    return out;
  });
  ASSERT_EQ(expected.size(), fields.size());
  for (const TField& f : fields) EXPECT_NEAR(Value(f.Code.toLatin1().constData()), expected.value(f.Code), 0.005) << f.Code.toStdString();
}

TEST_F(TotalControl, MultiRowRecordsAreGroupedSummedAndTheRestLeftEmpty) {
  Store169(s1, "020511000", 100, 10, 1);
  Store169(s3, "020511000", 50, 0, 7);
  Store169(s3, "030211000", 7, 1, 2);
  Store169(s9, "030211000", 1000, 0, 1);  // another tree

  TTotalData data(*dmDB, ministry, QStringLiteral("0100000000000000"), r169, kPeriod);
  TReportCols cols;
  ASSERT_TRUE(ParseAttribList(db.Catalog_GetFieldById(QStringLiteral("REPORTS"), r169, QStringLiteral("SELECTCOLS")).toString(),
                              &cols.SelectCols));
  ASSERT_TRUE(ParseAttribList(db.Catalog_GetFieldById(QStringLiteral("REPORTS"), r169, QStringLiteral("GROUPBYCOLS")).toString(),
                              &cols.GroupByCols));
  ASSERT_TRUE(data.ReadHeaders());
  ASSERT_TRUE(data.ReadRecords(cols));
  const TDataRows rows = data.Records(kFin1, 2);
  ASSERT_EQ(rows.Rows.size(), 2);
  const int sum1 = rows.ColumnIndex(QStringLiteral("SUM1")), sum3 = rows.ColumnIndex(QStringLiteral("SUM3")),
            line = rows.ColumnIndex(QStringLiteral("NUM_STR")), code = rows.ColumnIndex(QStringLiteral("CODE_STR")),
            acc = rows.ColumnIndex(QStringLiteral("ID_ACCD"));
  // Ordered by account: 0205... first; amounts summed, the line number the least, the rest 0.
  EXPECT_EQ(rows.Value(0, acc).toLongLong(), db.Catalog_GetIdByCode(QStringLiteral("ACCOUNT"), QStringLiteral("020511000")));
  EXPECT_DOUBLE_EQ(rows.Value(0, sum1).toDouble(), 150);
  EXPECT_DOUBLE_EQ(rows.Value(0, sum3).toDouble(), 10);
  EXPECT_EQ(rows.Value(0, line).toInt(), 1);
  EXPECT_EQ(rows.Value(0, code).toInt(), 0);  // neither grouped nor summed
  EXPECT_DOUBLE_EQ(rows.Value(1, sum1).toDouble(), 7);
  // Another institution type has nothing.
  EXPECT_TRUE(data.Records(kFin1, 3).Rows.isEmpty());

  // The engine shows both consolidated records.
  Open(ministry, r169, 0, 2);
  int shown = 0;
  for (int r = 0; r < grid.RowCount(); ++r)
    if (const auto rec = engine->RecordAt(r); rec && FieldValueToInt64((*rec)[CACHE_NUMTOTAL]) == 0 &&
                                               !TFieldMRList::IsEmpty(*rec))
      ++shown;
  EXPECT_EQ(shown, 2);
}

TEST_F(TotalControl, SaveAllStoresThePairsWithDataAsTheOpenReportShowsThem) {
  Store737(s1, kFin4, 2, {{"UF_3004", 100}, {"UF_3005", 3}, {"UF_20004", 8}});
  Store737(s3, kFin4, 2, {{"UF_3004", 20}, {"UF_3006", 4}});
  Store737(s1, kFin2, 2, {{"UF_3004", 40}});
  Store737(kinder, kFin4, 1, {{"UF_3004", 1}});
  // Type 1 has no sheet in the template: its sums are stored as they are.
  Store737(s1, kFin1, 2, {{"UF_3004", 6}, {"AF_1004", 6}});
  Store169(s1, "020511000", 100, 10, 1);
  // A previous consolidation of a pair that has no data any more goes.
  Mark(Store737(ministry, 5, 2, {{"UF_3004", 77}}));

  Open(ministry, r737, 0, 2);
  ASSERT_TRUE(engine->SaveAll()) << engine->GetLastError().toStdString();
  EXPECT_EQ(Pairs(ministry, r737), QStringList({"1/2", "2/2", "4/1", "4/2"}));
  EXPECT_EQ(Pairs(ministry, r169), QStringList({"1/2"}));
  const struct {
    int sheet;
    qint64 fin;
    int type;
  } pairs[] = {{0, kFin2, 2}, {kFin4Sheet, kFin4, 1}, {kFin4Sheet, kFin4, 2}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(testing::Message() << "pair " << p.fin << "/" << p.type);
    Open(ministry, r737, p.sheet, p.type);
    const QMap<QString, double> shown = Shown();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(StoredValues(db.FormHeaders_Get(ministry, r737, kPeriod, p.fin, p.type)), shown);
  }
  EXPECT_EQ(StoredValues(db.FormHeaders_Get(ministry, r737, kPeriod, kFin1, 2)),
            (QMap<QString, double>{{"UF_3004", 6}, {"AF_1004", 6}}));

  // A second run stores the same.
  const QStringList first = Dump(ministry, r737) + Dump(ministry, r169);
  ASSERT_TRUE(engine->SaveAll()) << engine->GetLastError().toStdString();
  EXPECT_EQ(Dump(ministry, r737) + Dump(ministry, r169), first);
  EXPECT_EQ(Pairs(ministry, r737), QStringList({"1/2", "2/2", "4/1", "4/2"}));
}

TEST_F(TotalControl, AFailedReportKeepsItsPreviousConsolidation) {
  Store737(s1, kFin4, 2, {{"UF_3004", 100}});
  Store169(s1, "020511000", 100, 10, 1);
  Open(ministry, r737, kFin4Sheet, 2);
  ASSERT_TRUE(engine->SaveAll()) << engine->GetLastError().toStdString();
  const QStringList old169 = Dump(ministry, r169);
  ASSERT_FALSE(old169.isEmpty());

  // The database refuses a new header of 0503169 for the ministry.
  Sql(QStringLiteral("CREATE EXCEPTION E_TEST_REFUSED 'refused by the test'"));
  Sql(QStringLiteral("CREATE TRIGGER TEST_REFUSE FOR FORMHEADERS BEFORE INSERT AS BEGIN IF (NEW.ID_REPORT = %1 and "
                     "NEW.ID_ORGANIZATION = %2) THEN EXCEPTION E_TEST_REFUSED; END")
          .arg(r169)
          .arg(ministry));
  Store737(s3, kFin4, 2, {{"UF_3004", 1}});
  Store169(s3, "020511000", 5, 0, 1);
  Open(ministry, r737, kFin4Sheet, 2);
  EXPECT_FALSE(engine->SaveAll());
  EXPECT_TRUE(engine->GetLastError().contains(QStringLiteral("0503169"))) << engine->GetLastError().toStdString();
  EXPECT_EQ(Dump(ministry, r169), old169);
  // The other report is stored anew.
  EXPECT_EQ(StoredValues(db.FormHeaders_Get(ministry, r737, kPeriod, kFin4, 2)).value(QStringLiteral("UF_3004")), 101);
}

TEST_F(TotalControl, BreakdownRowsAddUpToTheCell) {
  Store737(s1, kFin4, 2, {{"UF_3004", 100.25}});
  Store737(s3, kFin4, 2, {{"UF_3004", 20}});
  Store737(s4, kFin4, 2, {{"UF_3004", 3}});
  Store737(s1, kFin2, 2, {{"UF_3004", 1000}});
  Open(ministry, r737, kFin4Sheet, 2);
  TDataRows rows;
  const auto [r, c] = Cell(QStringLiteral("UF_3004"));
  ASSERT_TRUE(engine->CellBreakdown(r, c, false, &rows)) << engine->GetLastError().toStdString();
  double sum = 0;
  QStringList codes;
  for (int i = 0; i < rows.Rows.size(); ++i) {
    sum += rows.Value(i, rows.ColumnIndex(QStringLiteral("VALUE1"))).toDouble();
    codes << rows.Value(i, rows.ColumnIndex(QStringLiteral("ORGCODE"))).toString().left(12);
  }
  EXPECT_DOUBLE_EQ(sum, Value("UF_3004"));
  EXPECT_EQ(codes, QStringList({"010001000100", "010001000300", "010002000100"}));
  EXPECT_EQ(rows.Value(0, rows.ColumnIndex(QStringLiteral("ORGTYPESTR"))).toString(), QStringLiteral("Бюджетное"));

  // A label cell has nothing to explain.
  EXPECT_FALSE(engine->CellBreakdown(r, 0, false, &rows));
  EXPECT_EQ(engine->GetLastError(),
            QStringLiteral("Для этой ячейки свода невозможно просмотреть \rрасшифровку по учреждениям или данные отсутствуют!"));

  // A cell of a consolidated record.
  Store169(s1, "020511000", 100, 10, 1);
  Store169(s3, "020511000", 50, 0, 1);
  Store169(s3, "030211000", 7, 0, 2);
  Open(ministry, r169, 0, 2);
  int row = -1;
  for (int g = 0; g < grid.RowCount() && row < 0; ++g)
    if (const auto rec = engine->RecordAt(g); rec && FieldValueToInt64((*rec)[CACHE_NUMTOTAL]) == 0 &&
                                              FieldValueToDouble((*rec)[FLD_SUM1]) == 150)
      row = g;
  ASSERT_GE(row, 0);
  const TField sum1 = engine->Model().Records->GetUserFieldByGrpCellCoord(0, 2, row);
  ASSERT_EQ(sum1.Attrib, FLD_SUM1);
  ASSERT_TRUE(engine->CellBreakdown(row, 2, false, &rows)) << engine->GetLastError().toStdString();
  sum = 0;
  for (int i = 0; i < rows.Rows.size(); ++i) sum += rows.Value(i, rows.ColumnIndex(QStringLiteral("VALUE1"))).toDouble();
  EXPECT_EQ(rows.Rows.size(), 2);
  EXPECT_DOUBLE_EQ(sum, Num(grid.Text(row, 2)));
}

TEST_F(TotalControl, EachFigureCountsOnceByTheConsolidationMarkAndTheLoadDate) {
  // Department A saved a consolidation of its schools that no longer matches them (125 against 120).
  Store737(s1, kFin4, 2, {{"UF_3004", 100}});
  Store737(s3, kFin4, 2, {{"UF_3004", 20}});
  Mark(Store737(deptA, kFin4, 2, {{"UF_3004", 125}}));
  // Department B: a consolidation whose school's report has gone since, an
  // imported copy of its consolidation of type 2 (its school stores type 2),
  // and figures of its own typed in over type 6, which its school stores too.
  Mark(Store737(deptB, kFin4, 2, {{"UF_3004", 55}}));
  Store737(s4, kFin2, 2, {{"UF_3004", 4}});
  Loaded(Store737(deptB, kFin2, 2, {{"UF_3004", 800}}));
  Store737(s4, 6, 2, {{"UF_3004", 3}});
  Store737(deptB, 6, 2, {{"UF_3004", 30}});

  const QString consolidation = QStringLiteral("свод — учтены отчеты подведомственных");
  const struct {
    int sheet;  // of 0503737: 0 type 2, 1 type 4, 3 type 6
    double uf3004;
    QStringList excluded;  // code, reason, then the differing figures as "code value/below"
  } cases[] = {
      {kFin4Sheet,
       120,
       {"0100010000000000 " + consolidation + " UF_3004 125/120",
        "0100020000000000 устаревший свод — не учтен UF_3004 55/0"}},
      {0, 4, {"0100020000000000 загруженная копия свода — учтены отчеты подведомственных UF_3004 800/4"}},
      {3, 33, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "sheet " << c.sheet);
    Open(ministry, r737, c.sheet, 2);
    EXPECT_DOUBLE_EQ(Value("UF_3004"), c.uf3004);
    QStringList excluded;
    for (const TExcludedReport& e : engine->ExcludedReports()) {
      QString text = e.Header.OrgCode + QLatin1Char(' ') + ExclusionText(e.Reason);
      for (const TFigureDifference& d : e.Differences)
        text += QStringLiteral(" %1 %2/%3").arg(d.Key).arg(d.Value).arg(d.Below);
      excluded << text;
    }
    EXPECT_EQ(excluded, c.excluded);
  }
  Open(ministry, r737, kFin4Sheet, 2);
  EXPECT_EQ(engine->DifferenceNotice(),
            QStringLiteral("1 показатель отчета Управление образования отличается от суммы подведомственных; "
                           "1 показатель отчета Управление Б отличается от суммы подведомственных"));
  // The breakdown: the schools make up the cell, the departments are listed apart with their reason.
  TDataRows rows, left;
  const auto [r, c] = Cell(QStringLiteral("UF_3004"));
  ASSERT_TRUE(engine->CellBreakdown(r, c, false, &rows, &left)) << engine->GetLastError().toStdString();
  double sum = 0;
  for (int i = 0; i < rows.Rows.size(); ++i) sum += rows.Value(i, rows.ColumnIndex(QStringLiteral("VALUE1"))).toDouble();
  EXPECT_DOUBLE_EQ(sum, 120);
  ASSERT_EQ(left.Rows.size(), 2);
  EXPECT_EQ(left.Value(0, left.ColumnIndex(QStringLiteral("ORGCODE"))).toString(), QStringLiteral("0100010000000000"));
  EXPECT_DOUBLE_EQ(left.Value(0, left.ColumnIndex(QStringLiteral("VALUE1"))).toDouble(), 125);
  EXPECT_EQ(left.Value(1, left.ColumnIndex(QStringLiteral("REASON"))).toString(), QStringLiteral("устаревший свод — не учтен"));

  // Department A saves its consolidation again, then a school changes: the
  // ministry counts the fresh figure from below, and so does its saving.
  Open(deptA, r737, kFin4Sheet, 2);
  ASSERT_TRUE(engine->SaveAll()) << engine->GetLastError().toStdString();
  EXPECT_EQ(db.FormHeaders_IsConsolidated(db.FormHeaders_Get(deptA, r737, kPeriod, kFin4, 2)), 1);
  Store737(s1, kFin4, 2, {{"UF_3004", 101}});
  Open(ministry, r737, kFin4Sheet, 2);
  EXPECT_DOUBLE_EQ(Value("UF_3004"), 121);
  ASSERT_TRUE(engine->SaveAll()) << engine->GetLastError().toStdString();
  EXPECT_DOUBLE_EQ(StoredValues(db.FormHeaders_Get(ministry, r737, kPeriod, kFin4, 2)).value(QStringLiteral("UF_3004")), 121);

  // Records are compared by their key, column by column.
  Store169(s1, "020511000", 100, 10, 1);
  Store169(s3, "020511000", 50, 0, 7);
  Store169(deptA, "020511000", 140, 10, 1);
  Mark(db.FormHeaders_Get(deptA, r169, kPeriod, kFin1, 2));
  Open(ministry, r169, 0, 2);
  ASSERT_EQ(engine->ExcludedReports().size(), 1);
  const QList<TFigureDifference> d = engine->ExcludedReports()[0].Differences;
  ASSERT_EQ(d.size(), 1);
  EXPECT_TRUE(d[0].Key.contains(QStringLiteral("ID_ACCD=020511000"))) << d[0].Key.toStdString();
  EXPECT_EQ(d[0].Column, QStringLiteral("SUM1"));
  EXPECT_DOUBLE_EQ(d[0].Value, 140);
  EXPECT_DOUBLE_EQ(d[0].Below, 150);
}

TEST(TotalRule, ConsolidationsAndImportedCopiesAreLeftOutAndTypedFiguresCount) {
  const auto h = [](qint64 id, const char* code, qint64 fin, bool marked, bool loaded) {
    TTotalHeader t;
    t.Id = id;
    t.OrgCode = QLatin1String(code);
    t.FinId = fin;
    t.OrgType = 2;
    t.Consolidated = marked;
    t.Loaded = loaded;
    return t;
  };
  const QList<TTotalHeader> headers = {
      h(1, "0100010000000000", 4, true, false),   // a consolidation with a school below: from below
      h(2, "0100010001000000", 4, false, true),
      h(3, "0100020000000000", 4, true, false),   // a consolidation with nothing below it: stale
      h(4, "0100020000000000", 2, false, true),   // imported over a school's report: a copy of a consolidation
      h(5, "0100020001000000", 2, false, true),
      h(6, "0100020000000000", 6, false, false),  // typed in over a school's report: its own figures
      h(7, "0100020001000000", 6, false, true),
      h(8, "0100010000000000", 5, false, true),   // imported, nothing below: counts
      h(9, "0100010001000000", 4, true, true),    // a school's marked report with no branch below: stale
  };
  QStringList out;
  for (const TExcludedHeader& e : ExcludedHeaders(headers)) out << QString::number(e.Id) + QLatin1Char(' ') + ExclusionText(e.Reason);
  EXPECT_EQ(out, QStringList({"1 свод — учтены отчеты подведомственных", "3 устаревший свод — не учтен",
                              "4 загруженная копия свода — учтены отчеты подведомственных", "9 устаревший свод — не учтен"}));
}

TEST_F(TotalControl, TheDataEntryViewOfEveryTypeSumsAsTheConsolidation) {
  // The data entry window's view of a superior body over every institution type
  // takes the same figures: a department's stale consolidation is not added.
  Store737(s1, kFin4, 2, {{"UF_3004", 100}});
  Store737(kinder, kFin4, 1, {{"UF_3004", 7}});
  Mark(Store737(deptA, kFin4, 2, {{"UF_3004", 999}}));
  Store737(s9, kFin4, 2, {{"UF_3004", 5000}});
  Open(ministry, r737, kFin4Sheet, 0);
  EXPECT_DOUBLE_EQ(Value("UF_3004"), 107);

  TGrid inputGrid, inputShadow;
  TInputControl input(*dmDB, inputGrid, inputShadow, Context());
  const QList<TCatalogEntity>& list = input.ReportList().List();
  for (int i = 0; i < list.size(); ++i)
    if (list[i].Id == r737) input.SetReportIndex(i);
  ASSERT_TRUE(input.SelectSheet(kFin4Sheet, 0)) << input.GetLastError().toStdString();
  int row = -1, col = -1;
  input.Model().Fields.GetCellCoordByCode(QStringLiteral("UF_3004"), row, col);
  ASSERT_GE(row, 0);
  EXPECT_DOUBLE_EQ(Num(inputGrid.Text(row, col)), 107);
  EXPECT_FALSE(input.IsEditable());
}

TEST_F(TotalControl, AnInstitutionWithNothingBelowItInTheCatalogIsRefusedAndKeepsItsReports) {
  const qint64 branch = Org("0100010001000100", "Филиал школы", 2);
  Store737(s1, kFin4, 2, {{"UF_3004", 100}});
  const struct {
    const char* what;
    qint64 org;
    bool refused;
  } cases[] = {
      {"a school: three segments used, no code below it", s3, true},
      {"the school with a branch below it that stored nothing", s1, false},
      {"a department whose institutions stored nothing", deptB, false},
      {"a branch: every segment used", branch, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store737(c.org, kFin2, 2, {{"UF_3004", 7}});
    Mark(Store737(c.org, 5, 2, {{"UF_3004", 8}}));
    TTotalControl e(*dmDB, grid, shadow, Context(), c.org, kPeriod);
    EXPECT_EQ(e.CanConsolidate(), !c.refused);
    if (c.refused) {
      EXPECT_TRUE(e.GetLastError().contains(QStringLiteral("нижнего уровня"))) << e.GetLastError().toStdString();
      EXPECT_FALSE(e.SelectReport());
      EXPECT_FALSE(e.WriteDataToDB(true));
      EXPECT_FALSE(e.SaveAll(true));
      EXPECT_EQ(Pairs(c.org, r737), QStringList({"2/2", "5/2"}));
    } else {
      // Zeros where nothing is stored below; saving removes only its consolidations.
      Open(c.org, r737, 0, 2);
      EXPECT_DOUBLE_EQ(Value("UF_3004"), 0);
      ASSERT_TRUE(engine->SaveAll()) << engine->GetLastError().toStdString();
      EXPECT_EQ(Pairs(c.org, r737), c.org == s1 ? QStringList({"2/2", "4/2"}) : QStringList({"2/2"}));
    }
  }
}

TEST_F(TotalControl, SavingReplacesOnlyConsolidationsUnlessTheInstitutionsOwnReportsMayGo) {
  Store737(s1, kFin4, 2, {{"UF_3004", 100}});
  Store737(s3, kFin4, 2, {{"UF_3004", 20}});
  // What department A stored itself for type 4 before the save, and what the save does.
  enum { Marked, Typed, Imported, MarkedAccepted, TypedAccepted };
  const struct {
    const char* what;
    int state;
    bool replaceOwn;
    bool listed;    // among OwnReports: asked about (own) or named (accepted)
    bool replaced;  // the consolidation (120, marked) is stored in its place
  } cases[] = {
      {"its previous consolidation", Marked, false, false, true},
      {"typed in, kept", Typed, false, true, false},
      {"typed in, replaced on request", Typed, true, true, true},
      {"imported, kept", Imported, false, true, false},
      {"an accepted consolidation", MarkedAccepted, true, true, false},
      {"an accepted own report", TypedAccepted, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(db.FormHeaders_RemByOrgRepPeriod(deptA, r737, kPeriod));
    const qint64 h = Store737(deptA, kFin4, 2, {{"UF_3004", 7}});
    if (c.state == Imported) Loaded(h);
    if (c.state == MarkedAccepted || c.state == TypedAccepted) Accepted(h);
    if (c.state == Marked || c.state == MarkedAccepted) Mark(h);
    // Its own report of a type nothing below stores stays whatever happens.
    Store737(deptA, kFin2, 2, {{"UF_3004", 9}});

    Open(deptA, r737, kFin4Sheet, 2);
    QList<TOwnReport> own;
    ASSERT_TRUE(engine->OwnReports({engine->ReportIndex()}, &own)) << engine->GetLastError().toStdString();
    ASSERT_EQ(own.size(), c.listed ? 1 : 0);
    if (c.listed) {
      EXPECT_EQ(own[0].Code, QStringLiteral("0503737"));
      EXPECT_EQ(own[0].Accepted, c.state == MarkedAccepted || c.state == TypedAccepted);
      EXPECT_EQ(own[0].Pairs, QStringList{QStringLiteral("КФО 4, бюджетное")});
    }
    // The open report alone, then every report.
    EXPECT_EQ(engine->WriteDataToDB(c.replaceOwn), c.replaced) << engine->GetLastError().toStdString();
    const qint64 single = db.FormHeaders_Get(deptA, r737, kPeriod, kFin4, 2);
    EXPECT_DOUBLE_EQ(StoredValues(single).value(QStringLiteral("UF_3004")), c.replaced ? 120 : 7);
    if (c.replaced) {
      EXPECT_EQ(db.FormHeaders_IsConsolidated(single), 1);
    }

    ASSERT_TRUE(engine->SaveAll(c.replaceOwn)) << engine->GetLastError().toStdString();
    const qint64 after = db.FormHeaders_Get(deptA, r737, kPeriod, kFin4, 2);
    EXPECT_DOUBLE_EQ(StoredValues(after).value(QStringLiteral("UF_3004")), c.replaced ? 120 : 7);
    EXPECT_EQ(db.FormHeaders_IsConsolidated(after), c.replaced ? 1 : (c.state == Marked || c.state == MarkedAccepted));
    EXPECT_DOUBLE_EQ(StoredValues(db.FormHeaders_Get(deptA, r737, kPeriod, kFin2, 2)).value(QStringLiteral("UF_3004")), 9);
    const QList<TSkippedReport>& skipped = engine->SkippedReports();
    ASSERT_EQ(skipped.size(), c.replaced ? 0 : 1);
    if (!c.replaced) {
      EXPECT_EQ(skipped[0].Code, QStringLiteral("0503737"));
      EXPECT_TRUE(skipped[0].Reason.contains(c.state == MarkedAccepted || c.state == TypedAccepted ? QStringLiteral("принят")
                                                                                                   : QStringLiteral("собственный")))
          << skipped[0].Reason.toStdString();
    }
  }
}

TEST_F(TotalControl, ADatabaseWithoutTheConsolidationMarkShowsButSavesNothing) {
  Store737(s1, kFin4, 2, {{"UF_3004", 100}});
  Store737(deptA, kFin4, 2, {{"UF_3004", 7}});
  // Structure version 1: the procedure setting dates knows no mark, the table has none.
  ASSERT_TRUE(db.ExecScript(QStringLiteral(
      "SET TERM ^ ;\n"
      "CREATE OR ALTER PROCEDURE FORMHEADERS_SETDATES (ID BIGINT, DATECREATE TIMESTAMP, DATELOAD TIMESTAMP, DATEACCEPT "
      "TIMESTAMP) RETURNS (RES BIGINT) AS BEGIN RES = -1; UPDATE FORMHEADERS SET DATECREATE = COALESCE(:DATECREATE, "
      "DATECREATE), DATELOAD = COALESCE(:DATELOAD, DATELOAD), DATEACCEPT = COALESCE(:DATEACCEPT, DATEACCEPT) WHERE ID = "
      ":ID; IF (ROW_COUNT > 0) THEN RES = ID; SUSPEND; END^\n"
      "SET TERM ; ^\n"
      "ALTER TABLE FORMHEADERS DROP ISSVOD;\n")))
      << db.GetLastError().toStdString();
  ASSERT_EQ(db.FormHeaders_HasMark(), 0);
  Open(deptA, r737, kFin4Sheet, 2);
  EXPECT_DOUBLE_EQ(Value("UF_3004"), 100);
  const QStringList before = Dump(deptA, r737);
  EXPECT_FALSE(engine->SaveAll(true));
  EXPECT_TRUE(engine->GetLastError().contains(QStringLiteral("нет отметки сводных отчетов"))) << engine->GetLastError().toStdString();
  EXPECT_FALSE(engine->WriteDataToDB(true));
  EXPECT_TRUE(engine->GetLastError().contains(QStringLiteral("нет отметки сводных отчетов")));
  EXPECT_EQ(Dump(deptA, r737), before);
}

TEST_F(TotalControl, ATemplateOfOneSheetOffersEveryFinancingTypeWithFigures) {
  Store169(s1, "020511000", 100, 10, 1, 2, kFin1);
  Store169(s3, "020511000", 50, 0, 1, 2, kFin4);
  Open(ministry, r169, 0, 2);
  EXPECT_TRUE(engine->SingleSheet());
  EXPECT_EQ(engine->FinSheets(), QStringList({"1", "4"}));
  const auto sum1 = [&] {
    double total = 0;
    for (int r = 0; r < grid.RowCount(); ++r)
      if (const auto rec = engine->RecordAt(r); rec && FieldValueToInt64((*rec)[CACHE_NUMTOTAL]) == 0 && !TFieldMRList::IsEmpty(*rec))
        total += FieldValueToDouble((*rec)[FLD_SUM1]);
    return total;
  };
  const struct {
    qint64 fin;
    double sum1;
  } cases[] = {{kFin1, 100}, {kFin4, 50}, {0, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fin);
    ASSERT_TRUE(engine->SelectFinancing(c.fin, 2)) << engine->GetLastError().toStdString();
    EXPECT_EQ(engine->FinId(), c.fin);
    EXPECT_DOUBLE_EQ(sum1(), c.sum1);
  }
  // The breakdown of type 4 names the school that stored it.
  ASSERT_TRUE(engine->SelectFinancing(kFin4, 2));
  int row = -1;
  for (int r = 0; r < grid.RowCount() && row < 0; ++r)
    if (const auto rec = engine->RecordAt(r); rec && FieldValueToDouble((*rec)[FLD_SUM1]) == 50) row = r;
  ASSERT_GE(row, 0);
  TDataRows rows;
  ASSERT_TRUE(engine->CellBreakdown(row, 2, false, &rows)) << engine->GetLastError().toStdString();
  ASSERT_EQ(rows.Rows.size(), 1);
  EXPECT_EQ(rows.Value(0, rows.ColumnIndex(QStringLiteral("ORGCODE"))).toString().trimmed(), QStringLiteral("0100010003000000"));
  // A type without figures is refused with the types there are.
  EXPECT_FALSE(engine->SelectFinancing(5, 2));
  EXPECT_TRUE(engine->GetLastError().contains(QStringLiteral("есть: 1, 4"))) << engine->GetLastError().toStdString();
}

TEST_F(TotalControl, MetaCountsTheInstitutionAndItsSubordinatesEachFigureOnce) {
  // A report set of its own with one check: $meta of a 0503737 field, type 4.
  const qint64 set = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("META"), QStringLiteral("Проверка $meta"));
  ASSERT_EQ(db.Reports_Include(r737, set), 1);
  Sql(QStringLiteral("INSERT INTO CHECKRELATIONS (ID_CHECKSET, ID_REPORTSET, DATE_FROM, DATE_TO) VALUES (901, %1, "
                     "'2024-01-01', '2024-12-31')")
          .arg(set));
  Sql(QStringLiteral("INSERT INTO CHECKS (ID, ID_CHECKSET, NUM_KS1, ID_REPORT_L, ID_FIN_L, EXPR_L, TEXT_L, COND, ID_REPORT_R, "
                     "ID_FIN_R, EXPR_R, TEXT_R, PERIODTYPE_R, WARNING) VALUES (9001, 901, 1, %1, 4, '$meta UF_3004', 'Свод', "
                     "'=', %1, 4, '0', 'Ноль', 0, 0)")
          .arg(r737));
  const auto meta = [&](qint64 org) {
    TCheckControl checks(db, set, kPeriod, org);
    TCheckOptions options;
    options.OrgType = 2;
    EXPECT_TRUE(checks.CheckReportSet(options)) << checks.GetLastError().toStdString();
    return checks.Results().isEmpty() ? -1.0 : checks.Results()[0].Res_L;
  };
  Store737(s1, kFin4, 2, {{"UF_3004", 100}});
  Store737(s3, kFin4, 2, {{"UF_3004", 20}});
  Store737(s4, kFin4, 2, {{"UF_3004", 3}});
  // The department's saved consolidation is its subordinates' figures: not added to them.
  Open(deptA, r737, kFin4Sheet, 2);
  ASSERT_TRUE(engine->SaveAll()) << engine->GetLastError().toStdString();
  // Department B's own figures, typed in.
  Store737(deptB, kFin4, 2, {{"UF_3004", 30}});
  const struct {
    const char* what;
    qint64 org;
    double value;
  } cases[] = {
      {"a department and its consolidation", deptA, 120},
      {"a department's own figures and its school's", deptB, 33},
      {"a school without anything below", s1, 100},
      {"the ministry over both", ministry, 153},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(meta(c.org), c.value) << c.what;
}

TEST(TotalFormulas, OnlyArithmeticOverRecordColumnsMayBecomePartOfAQuery) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"SUM1+SUM3", true},
               {"(sum1 - SUM3) * 2.5 / SUM14", true},
               {"SUM1", true},
               {"1+2", false},                            // no column: nothing to explain
               {"SUM1) OR (1=1", false},                  // unbalanced, a comparison
               {"SUM1; DELETE FROM FORMDATA", false},     // a second statement
               {"SUM1 + (SELECT MAX(ID) FROM USERS)", false},
               {"SUM1 || 'x'", false},
               {"SUM1 -- comment", false},
               {"SUM1 -- SUM3", false},                   // the rest of the query commented out
               {"SUM1 /* SUM3 */ + SUM2", false},
               {"UNKNOWNCOL + SUM1", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(TdmDB::IsRecordColumnArithmetic(QLatin1String(c.text)), c.ok) << c.text;
}

TEST_F(TotalControl, ABottomLevelInstitutionIsRefused) {
  const qint64 bottom = Org("0100010001000100", "Филиал школы", 2);
  Store737(s1, kFin4, 2, {{"UF_3004", 100}});
  TTotalControl e(*dmDB, grid, shadow, Context(), bottom, kPeriod);
  EXPECT_FALSE(e.CanConsolidate());
  EXPECT_TRUE(e.GetLastError().contains(QStringLiteral("нижнего уровня"))) << e.GetLastError().toStdString();
  EXPECT_FALSE(e.SelectReport());
  EXPECT_FALSE(e.ReportOpened());
  EXPECT_FALSE(e.WriteDataToDB());
  EXPECT_FALSE(e.SaveAll());
  EXPECT_TRUE(Pairs(bottom, r737).isEmpty());
  EXPECT_EQ(SubordinatePrefix(QStringLiteral("0100010001000100")), QString());
  EXPECT_EQ(SubordinatePrefix(QStringLiteral("0100010001000000")), QStringLiteral("010001000100"));
  EXPECT_EQ(SubordinatePrefix(QStringLiteral("0100000000000000")), QStringLiteral("0100"));
}

TEST_F(TotalControl, WritingWithTheAccountFilterOnStoresEveryRecord) {
  Store169(s1, "020511000", 100, 10, 1);
  Store169(s3, "030211000", 7, 1, 2);
  Open(ministry, r169, 0, 2);
  engine->SetAccountFilter(1, QStringLiteral("030404000"));  // hides both accounts
  ASSERT_TRUE(engine->WriteDataToDB()) << engine->GetLastError().toStdString();
  EXPECT_EQ(Dump(ministry, r169).size(), 2);
  EXPECT_TRUE(Dump(ministry, r169).join(QLatin1Char(' ')).contains(QStringLiteral(" 100 10")));

  // Every type at once is never stored as a report.
  Open(ministry, r169, 0, 0);
  EXPECT_FALSE(engine->WriteDataToDB());
  EXPECT_EQ(engine->GetLastError(), QStringLiteral("Невозможно сохранение текущего отчета\rв режиме \"по всем\"!"));
}

TEST_F(TotalControl, InstitutionTypesOfferedByOrganizationAndReport) {
  const struct {
    int org, sub;
    QList<int> offered;
  } cases[] = {{0, 0, {1, 2, 3}}, {0, 1, {1}}, {0, 2, {2, 3}}, {0, 3, {2}}, {1, 0, {1}}, {1, 2, {}},
               {2, 0, {2}},       {2, 1, {}},  {2, 2, {2}},    {3, 0, {3}},    {3, 2, {3}}, {3, 3, {}}};
  for (const auto& c : cases) EXPECT_EQ(OfferedOrgTypes(c.org, c.sub), c.offered) << c.org << " " << c.sub;
  EXPECT_EQ(OrgTypeName(0), QStringLiteral("По всем типам"));
  EXPECT_EQ(OrgTypeName(3), QStringLiteral("Автономное"));
}

TEST_F(TotalControl, TheSubtreeQueriesReadThroughIndexesAndAnOlderDatabaseGetsTheReportIndex) {
  // Headers and values are reached through indexes, never by reading a whole table.
  const QString plans = db.QueryPlan(TdmDB::TotalHeaders_Sql()) + QLatin1Char('\n') +
                        db.QueryPlan(TdmDB::TotalData_GroupedSql({1, 2}));
  EXPECT_FALSE(plans.contains(QStringLiteral("H NATURAL")) || plans.contains(QStringLiteral("D NATURAL"))) << plans.toStdString();
  const auto hasIndex = [&] {
    return TestExecute(db, 0, [&] {
      return TestExec(db, QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_FORMHEADERS_REPORT'"))
          .Rows[0][0]
          .toInt();
    });
  };
  EXPECT_EQ(hasIndex(), 1);
  ASSERT_TRUE(db.ExecScript(QStringLiteral("DROP INDEX IX_FORMHEADERS_REPORT;"))) << db.GetLastError().toStdString();
  EXPECT_EQ(hasIndex(), 0);
  TUpdInst inst(*dmDB);
  ASSERT_TRUE(inst.CreateMissingObjects()) << inst.GetLastError().toStdString();
  ASSERT_TRUE(inst.CreateMissingObjects()) << inst.GetLastError().toStdString();  // nothing missing: nothing done
  EXPECT_EQ(hasIndex(), 1);
}

}  // namespace
