// The report editing engine on a database made from the scripts and seeded with
// the demonstration configuration and the shipped templates.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "app/SampleData.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldRender.h"
#include "report/InputControl.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>

namespace {

// Every non-empty cell as "row,col=text", for comparing two renderings.
QStringList Picture(const TGrid& g) {
  QStringList out;
  for (int r = 0; r < g.RowCount(); ++r)
    for (int c = 0; c < g.ColCount(); ++c)
      if (!g.Text(r, c).isEmpty()) out << QStringLiteral("%1,%2=%3").arg(r).arg(c).arg(g.Text(r, c));
  return out;
}

// The cells that differ between two pictures ("-" only in a, "+" only in b).
QStringList Diff(const QStringList& a, const QStringList& b) {
  QStringList out;
  for (const QString& x : a)
    if (!b.contains(x)) out << QStringLiteral("-") + x;
  for (const QString& x : b)
    if (!a.contains(x)) out << QStringLiteral("+") + x;
  return out;
}

QString Num(double v) { return FormatGridNumber(v, false); }

class InputControl : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(UseSampleSchool(&ids, &error)) << error.toStdString();
    Session->IsThousandSeparator = false;
  }
  void TearDown() override { delete engine; }

  // A preparation-mode engine of the school, on the report with that code.
  TInputControl& Open(const char* code, int sheet, int orgType = 2) {
    delete engine;
    grid = TGrid();
    shadow = TGrid();
    engine = new TInputControl(db, grid, shadow, TWorkContext::FromSession(*Session));
    const QList<TCatalogEntity>& list = engine->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].CatElCode == QLatin1String(code)) engine->SetReportIndex(i);
    EXPECT_TRUE(engine->SelectSheet(sheet, orgType)) << engine->GetLastError().toStdString();
    return *engine;
  }
  // The cell of a static field.
  std::pair<int, int> Cell(const char* code) {
    int row = -1, col = -1;
    engine->Model().Fields.GetCellCoordByCode(QLatin1String(code), row, col);
    return {row, col};
  }
  void Edit(const char* code, const QString& text) {
    const auto [r, c] = Cell(code);
    ASSERT_TRUE(engine->ApplyCellEdit(r, c, text)) << code;
  }
  QString Text(const char* code) {
    const auto [r, c] = Cell(code);
    return grid.Text(r, c);
  }
  qint64 Header(qint64 finId, int orgType = 2) {
    return db.FormHeaders_Get(ids.School, engine->ReportId(), Session->GetPeriod(), finId, orgType);
  }
  // METACODE=value of every stored single-value row of a header, sorted.
  QStringList StoredValues(qint64 header) {
    return TestExecute(db, QStringList(), [&] {
      QStringList out;
      const fb::TRowSet r =
          TestExec(db, QStringLiteral("SELECT M.METACODE, D.VALUEFLT FROM FORMDATA D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA "
                                 "WHERE D.ID_FORMHEADER = :H ORDER BY M.METACODE"),
                  {{QStringLiteral("H"), header}});
      for (const QVariantList& row : r.Rows) out << row[0].toString() + QLatin1Char('=') + QString::number(row[1].toDouble());
      return out;
    });
  }

  TTestDb tdb;
  TdmDB& db = tdb.db();
  TSampleIds ids;
  TGrid grid, shadow;
  TInputControl* engine = nullptr;
};

// ---------------------------------------------------------------------------
// Single-value report

TEST_F(InputControl, ListsTheReportsOfTheSetForTheInstitution) {
  TGrid g, s;
  TInputControl school(db, g, s, TWorkContext::FromSession(*Session));
  EXPECT_EQ(school.ReportNames().size(), 2);
  EXPECT_FALSE(school.ReportFromHigh());
  EXPECT_EQ(school.GetWindowCaption(true), QStringLiteral("Ввод (подготовка отчетов) - Школа №1"));
  EXPECT_EQ(school.GetWindowCaption(), QStringLiteral("Ввод (подготовка отчетов) --- Подождите! Идет обработка данных..."));
  EXPECT_EQ(school.GetWindowCaption(), QStringLiteral("Ввод (подготовка отчетов) - Школа №1"));
  TInputControl kindergarten(db, g, s, TWorkContext::FromSession(*Session), ids.Kindergarten);
  // The kindergarten is of type 1: the plan of a type-2 institution is not offered.
  EXPECT_EQ(kindergarten.ReportNames(), QStringList{QStringLiteral("Сведения по дебиторской и кредиторской задолженности")});
  EXPECT_TRUE(kindergarten.ReportFromHigh());
  EXPECT_EQ(kindergarten.GetWindowCaption(true), QStringLiteral("Ввод (прием отчетов) - Детский сад №5"));
}

TEST_F(InputControl, EditSaveReopenSingleValueReport) {
  TInputControl& e = Open("0503737", 1);
  ASSERT_TRUE(e.ReportOpened());
  EXPECT_EQ(e.FinCode(), QStringLiteral("4"));
  EXPECT_TRUE(e.IsEditable());
  EXPECT_FALSE(e.ReportChanged());
  // The cursor starts on the first input cell.
  EXPECT_EQ(std::make_pair(e.Row(), e.Col()), Cell("UF_3004"));

  Edit("UF_3004", QStringLiteral("1000.5"));
  Edit("UF_3005", QStringLiteral("400"));
  Edit("UF_4004", QStringLiteral("200"));
  EXPECT_TRUE(e.ReportChanged());
  // Computed cells follow: line 030 column 9 = columns 5..8, column 10 = 4 - 9; line 010 sums lines.
  EXPECT_EQ(Text("UF_3004"), Num(1000.5));
  EXPECT_EQ(Text("AF_3009"), Num(400));
  EXPECT_EQ(Text("AF_3010"), Num(600.5));
  EXPECT_EQ(Text("AF_1004"), Num(1200.5));
  EXPECT_EQ(Text("AF_45004"), Num(1200.5));
  EXPECT_EQ(Text("AF_50004"), Num(-1200.5));
  EXPECT_TRUE(e.CircularFields().isEmpty());

  const QStringList before = Picture(grid);
  ASSERT_TRUE(e.WriteDataToDB()) << e.GetLastError().toStdString();
  EXPECT_FALSE(e.ReportChanged());
  const qint64 h = Header(4);
  ASSERT_GT(h, 0);
  // Inputs equal to 0 are not stored; every computed cell is.
  const QStringList stored = StoredValues(h);
  const QStringList inputs = stored.filter(QRegularExpression(QStringLiteral("^UF_")));
  EXPECT_EQ(inputs, (QStringList{"UF_3004=1000.5", "UF_3005=400", "UF_4004=200"}));
  EXPECT_EQ(stored.size() - inputs.size(), engine->Model().Fields.AutoFieldList().size());
  EXPECT_TRUE(stored.contains(QStringLiteral("AF_1004=1200.5")));
  EXPECT_TRUE(stored.contains(QStringLiteral("AF_50004=-1200.5")));
  EXPECT_TRUE(db.FormHeaders_GetDateCreateByOrgIdAndPeriod(ids.School, Session->GetPeriod()).isValid());

  // Reopened, the grid shows the same picture; another sheet shows nothing of it.
  Open("0503737", 1);
  EXPECT_EQ(Diff(before, Picture(grid)), QStringList());
  EXPECT_FALSE(engine->ReportChanged());
  Open("0503737", 2);
  EXPECT_EQ(engine->FinCode(), QStringLiteral("5"));
  EXPECT_EQ(Text("UF_3004"), Num(0));
  // The sheet of all financing types sums the institution's own sheets and is read-only.
  Open("0503737", 99);  // beyond the sheets
  EXPECT_EQ(engine->FinId(), 0);
  EXPECT_EQ(Text("UF_3004"), Num(1000.5));
  EXPECT_EQ(Text("AF_1004"), Num(1200.5));
  EXPECT_FALSE(engine->IsEditable());
  // Refused with the reason for the window to show; the engine itself shows nothing.
  TDialogRecorder dialogs;
  const TSaveResult summed = engine->WriteDataToDB();
  EXPECT_EQ(summed.Status, TSaveResult::Failed);
  EXPECT_EQ(summed.Reason,
            QStringLiteral("Сводные данные не сохраняются: выберите вид финансового обеспечения и тип учреждения!"));
  EXPECT_EQ(engine->GetLastError(), summed.Reason);
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

TEST_F(InputControl, AcceptedReportIsReadOnly) {
  TInputControl& e = Open("0503737", 1);
  EXPECT_FALSE(e.ReportAccepted());
  EXPECT_TRUE(e.IsEditable());
  Edit("UF_3004", QStringLiteral("10"));
  ASSERT_TRUE(e.WriteDataToDB());
  ASSERT_TRUE(db.FormHeaders_SetDateAccept(ids.School, Session->GetPeriod(), QDateTime::currentDateTime()));

  TInputControl& accepted = Open("0503737", 1);
  EXPECT_TRUE(accepted.ReportAccepted());
  EXPECT_FALSE(accepted.IsEditable());
  const auto [r, c] = Cell("UF_3004");
  EXPECT_FALSE(accepted.ApplyCellEdit(r, c, QStringLiteral("99")));
  EXPECT_EQ(grid.Text(r, c), Num(10));
  TDialogRecorder dialogs;
  EXPECT_EQ(accepted.WriteDataToDB().Reason, QStringLiteral("Отчет принят, изменения не сохраняются!"));
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_EQ(StoredValues(Header(4)).filter(QStringLiteral("UF_")), QStringList{QStringLiteral("UF_3004=10")});

  // The acceptance date taken back: editable again.
  const qint64 h = Header(4);
  ASSERT_EQ(db.FormHeaders_ReverseAccept(h, QDateTime()), h);
  EXPECT_TRUE(Open("0503737", 1).IsEditable());
}

TEST_F(InputControl, ClearAndCopyFromAnotherPeriod) {
  Open("0503737", 1);
  Edit("UF_3004", QStringLiteral("77"));
  ASSERT_TRUE(engine->WriteDataToDB());
  const qint64 source = Header(4);

  // December's report copied into the next year's January (same version).
  Session->MonthStr = QStringLiteral("01");
  Session->YearStr = QStringLiteral("2025");
  TInputControl& e = Open("0503737", 1);
  EXPECT_EQ(Text("UF_3004"), Num(0));
  ASSERT_TRUE(e.CopyFromReport(source));
  EXPECT_EQ(Text("UF_3004"), Num(77));
  EXPECT_EQ(Text("AF_1004"), Num(77));
  EXPECT_TRUE(e.ReportChanged());
  e.ClearReport();
  EXPECT_EQ(Text("UF_3004"), Num(0));
  EXPECT_TRUE(e.ReportChanged());

  // A report of another version is refused and nothing changes.
  ASSERT_GT(TestExecute(db, -1, [&] {
    TestExec(db, QStringLiteral("UPDATE REPORTVERSIONS SET DATE_TO = '2024-12-31' WHERE ID_REPORT = :R"), {{QStringLiteral("R"), ids.Report737}});
    return 1;
  }), 0);
  ASSERT_GT(db.ReportVersions_Add(ids.Report737, QDate(2025, 1, 1), QDate(2099, 12, 31), QStringLiteral("002")), 0);
  QTemporaryDir templates;
  const QString shipped = Session->TemplatesDir + QStringLiteral("0503737_001.xls");
  ASSERT_TRUE(QFile::copy(shipped, templates.filePath(QStringLiteral("0503737_002.xls"))));
  Session->TemplatesDir = templates.path() + QLatin1Char('/');
  TInputControl& v2 = Open("0503737", 1);
  EXPECT_EQ(v2.ReportVer(), QStringLiteral("002"));
  Edit("UF_3004", QStringLiteral("5"));
  TDialogRecorder dialogs;
  EXPECT_FALSE(v2.CopyFromReport(source));
  EXPECT_EQ(v2.GetLastError(), QStringLiteral("Невозможно копирование из отчета с несовпадающей версией!"));
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_EQ(Text("UF_3004"), Num(5));
}

TEST_F(InputControl, MissingTemplate) {
  Session->TemplatesDir = QStringLiteral("/nonexistent/");
  delete engine;
  engine = new TInputControl(db, grid, shadow, TWorkContext::FromSession(*Session));
  EXPECT_FALSE(engine->SelectReport(false));
  EXPECT_EQ(engine->GetLastError(), QStringLiteral("Файл с шаблоном не найден!"));
  EXPECT_FALSE(engine->ReportOpened());
}

// ---------------------------------------------------------------------------
// Recalculation

TEST_F(InputControl, RecalculationFollowsLongChainsAndReportsCircles) {
  Open("0503737", 1);
  TFieldVector& autos = engine->Model().Fields.AutoFieldList();
  autos.clear();
  grid.SetSize(grid.RowCount() + 2, std::max(grid.ColCount(), 12));
  const int chainRow = grid.RowCount() - 2, circleRow = grid.RowCount() - 1;
  // A chain of ten fields, each referring to the next one, listed so that one
  // pass calculates only one of them.
  for (int i = 1; i <= 10; ++i) {
    TField f;
    f.Name = QStringLiteral("AF_%1").arg(900 + i);
    f.Code = f.Name + (i < 10 ? QStringLiteral("=AF_%1+1").arg(901 + i) : QStringLiteral("=UF_3004+0"));
    f.ValType = TValTypeEnum::FLT;
    f.Row = chainRow;
    f.Col = i;
    autos << f;
  }
  // And a circle of two.
  for (const char* code : {"AF_990=AF_991+1", "AF_991=AF_990+1"}) {
    TField f;
    f.Code = QLatin1String(code);
    f.Name = f.Code.section(QLatin1Char('='), 0, 0);
    f.ValType = TValTypeEnum::FLT;
    f.Row = circleRow;
    f.Col = int(autos.size()) - 9;
    autos << f;
  }
  grid.SetText(circleRow, 1, QStringLiteral("старое"));
  Edit("UF_3004", QStringLiteral("5"));
  EXPECT_EQ(grid.Text(chainRow, 10), Num(5));
  EXPECT_EQ(grid.Text(chainRow, 1), Num(14));
  EXPECT_EQ(engine->CircularFields(), (QStringList{"AF_990", "AF_991"}));
  EXPECT_TRUE(engine->GetLastError().contains(QStringLiteral("AF_990, AF_991")));
  EXPECT_EQ(grid.Text(circleRow, 1), QStringLiteral("старое"));  // keeps its text
}

// ---------------------------------------------------------------------------
// Formulas

TEST_F(InputControl, FormulaTable) {
  Open("0503737", 1);
  Edit("UF_3004", QStringLiteral("3"));
  Edit("UF_3005", QStringLiteral("4"));
  Edit("UF_4004", QStringLiteral("5"));
  struct Case {
    const char* code;
    double expected;  // NAN: not computable
  };
  const Case cases[] = {
      {"AF_1=UF_3004+UF_3005*2", 14},        // left to right, no precedence
      {"AF_1=U3004+U3005*2", 14},            // short references
      {"AF_1=2*UF_3004-UF_3005", 2},
      {"AF_1=UF_3004/UF_3006", 0},           // division by zero (an empty field)
      {"AF_1=UF_3004/0+7", 7},
      {"AF_1=UF_3004-UF_3004", 0},
      {"AF_1=0-UF_3004*0", 0},               // no minus zero
      {"AF_1=UF_3004$0", 8},                 // every static input of column 4: 3 + 5
      {"AF_1=UF_3004$0+1", 9},
      {"AF_1=1,5+UF_3004", 4.5},             // numbers with a comma
      {"AF_1=AF_1004+1", NAN},               // a computed field not calculated yet
      {"AF_1=#SELECT COUNT(ID) RES FROM USERS", 1},  // a pointed value (the administrator)
      {"AF_1=ZZZ(1)", 0},                    // an unknown function
  };
  for (TField& f : engine->Model().Fields.AutoFieldList()) f.Calculated = false;
  for (const Case& c : cases) {
    TField f;
    f.Code = QLatin1String(c.code);
    f.Name = QStringLiteral("AF_1");
    f.ValType = TValTypeEnum::FLT;
    const QVariant v = EvalFormula(engine->Model(), f, nullptr);
    if (std::isnan(c.expected)) {
      EXPECT_FALSE(v.isValid()) << c.code;
    } else {
      ASSERT_TRUE(v.isValid()) << c.code;
      EXPECT_DOUBLE_EQ(v.toDouble(), c.expected) << c.code;
      EXPECT_FALSE(std::signbit(v.toDouble())) << c.code;
    }
  }
}

TEST_F(InputControl, FormulaFunctionsOverARecord) {
  Open("0503169", 0);
  ASSERT_NE(engine->Model().Records, nullptr);
  TFieldMR r;
  r[FLD_NUMGROUP] = 1.0;
  r[FLD_FIN] = MakeFieldValue(FLD_FIN, db.Catalog_GetIdByCode(QStringLiteral("FIN"), QStringLiteral("4")));
  r[FLD_ACCD] = MakeFieldValue(FLD_ACCD, db.Account_GetIdByCodeAndYear(QStringLiteral("030211000"), 2024));
  r[FLD_SUM1] = 10.0;
  r[FLD_SUM2] = 4.0;
  r[FLD_SUM3] = 6.0;
  r[FLD_SUM4] = 1.0;
  struct Case {
    const char* code;
    QVariant expected;
  };
  const Case cases[] = {
      {"AF_7=UF_3+UF_5-UF_6", 15.0},          // the record's amounts
      {"AF_7=ACC(FLD_ACCD)", QStringLiteral("430211000")},
      {"AF_7=SACC(FLD_ACCD)", QStringLiteral("430200")},
      {"AF_7=ACCDR(FLD_ACCD)", QStringLiteral("430211")},
      {"AF_7=ACTPAS(FLD_ACCD)", QStringLiteral("пассив")},
      {"AF_7=NEISP(UF_3,UF_4)", 6.0},         // 10 - 4
      {"AF_7=NEISP(UF_4,UF_3)", 0.0},         // X < Y
  };
  for (const Case& c : cases) {
    TField f;
    f.Code = QLatin1String(c.code);
    f.Name = QStringLiteral("AF_7");
    f.Attrib = FLD_ACCD;
    f.Dynamics.GroupIndex = 1;
    f.ValType = c.expected.typeId() == QMetaType::Double ? TValTypeEnum::FLT : TValTypeEnum::STR;
    const QVariant v = EvalFormula(engine->Model(), f, &r);
    if (c.expected.typeId() == QMetaType::Double)
      EXPECT_DOUBLE_EQ(FieldValueToDouble(v), c.expected.toDouble()) << c.code;
    else
      EXPECT_EQ(v.toString(), c.expected.toString()) << c.code;
  }
  // An asset account.
  r[FLD_ACCD] = MakeFieldValue(FLD_ACCD, db.Account_GetIdByCodeAndYear(QStringLiteral("020511000"), 2024));
  TField f;
  f.Code = QStringLiteral("AF_7=ACTPAS(FLD_ACCD)");
  f.Attrib = FLD_ACCD;
  f.Dynamics.GroupIndex = 1;
  EXPECT_EQ(EvalFormula(engine->Model(), f, &r).toString(), QStringLiteral("актив"));
  // A row without an account (an empty group's total) names no account, not a
  // fragment such as the financing type's digit.
  r[FLD_ACCD] = QVariant();
  for (const char* code : {"AF_7=ACC(FLD_ACCD)", "AF_7=SACC(FLD_ACCD)", "AF_7=ACCDR(FLD_ACCD)"}) {
    f.Code = QLatin1String(code);
    EXPECT_EQ(EvalFormula(engine->Model(), f, &r).toString(), QString()) << code;
  }
}

// ---------------------------------------------------------------------------
// Multi-row report

class InputControlMR : public InputControl {
 protected:
  // The 0-based grid row of the group's n-th visible detail record.
  int DetailRow(int n) {
    int found = -1;
    for (int r = 0; r < grid.RowCount() && found < 0; ++r) {
      const int idx = engine->Model().Records->GetIndexByRow(0, r);
      if (idx < 0 || FieldValueToInt64(engine->Model().Records->FieldMRList()[idx][CACHE_NUMTOTAL]) != 0) continue;
      if (n-- == 0) found = r;
    }
    return found;
  }
  // Types a row: account (with the financing-type digit), KOSGU and columns 3 and 5.
  void TypeRow(int row, const QString& account, const QString& kosgu, double sum1, double sum3) {
    ASSERT_GE(row, 0);
    // The cursor follows the record when an edit moves it with its sort key.
    const auto type = [&](int col, const QString& text) {
      engine->SetCursor(row, col);
      EXPECT_TRUE(engine->ApplyCellEdit(row, col, text)) << col << " " << text.toStdString();
      row = engine->Row();
    };
    type(0, account);
    type(1, kosgu);
    type(2, QString::number(sum1));
    type(4, QString::number(sum3));
  }
  // "ACCOUNT KOSGU SUM1 SUM3 SUM5 NUMSTR" of every stored record, in stored order.
  QStringList StoredRecords(qint64 header) {
    return TestExecute(db, QStringList(), [&] {
      QStringList out;
      const fb::TRowSet r = TestExec(db, 
          QStringLiteral("SELECT A.CATELCODE, K.CATELCODE, D.SUM1, D.SUM3, D.SUM5, D.NUM_STR, D.NUM_GROUP FROM FORMDATAMR D "
                         "LEFT JOIN ACCOUNT A ON A.ID = D.ID_ACCD LEFT JOIN KOSGU K ON K.ID = D.ID_KOSGU "
                         "WHERE D.ID_FORMHEADER = :H ORDER BY D.NUM_STR"),
          {{QStringLiteral("H"), header}});
      for (const QVariantList& row : r.Rows)
        out << QStringLiteral("%1 %2 %3 %4 %5 #%6 g%7")
                   .arg(row[0].toString(), row[1].toString())
                   .arg(row[2].toDouble())
                   .arg(row[3].toDouble())
                   .arg(row[4].toDouble())
                   .arg(row[5].toInt())
                   .arg(row[6].toInt());
      return out;
    });
  }
};

TEST_F(InputControlMR, AddEditRemoveRowsSaveAndReopen) {
  TInputControl& e = Open("0503169", 0);
  ASSERT_TRUE(e.MultiRow());
  EXPECT_EQ(e.FinCode(), QStringLiteral("1"));
  ASSERT_TRUE(e.IsEditable());
  // An empty report has one blank row, and a blank row is never duplicated.
  EXPECT_EQ(engine->Model().Records->GetFieldMRCountByGrp(0, true), 1);
  e.SetCursor(DetailRow(0), 0);
  EXPECT_FALSE(e.StrAdd());

  TypeRow(DetailRow(0), QStringLiteral("120511000"), QStringLiteral("120"), 100, 30);
  e.SetCursor(DetailRow(0), 2);
  ASSERT_TRUE(e.StrAdd());
  TypeRow(e.Row(), QStringLiteral("130211000"), QStringLiteral("211"), 50, 5);
  e.SetCursor(DetailRow(1), 2);
  ASSERT_TRUE(e.StrAdd());
  TypeRow(e.Row(), QStringLiteral("120521000"), QStringLiteral("130"), 7, 1);
  e.SetCursor(DetailRow(2), 2);
  ASSERT_TRUE(e.StrAdd());
  TypeRow(e.Row(), QStringLiteral("130226000"), QStringLiteral("226"), 9, 0);
  EXPECT_EQ(engine->Model().Records->GetFieldMRCountByGrp(0, true), 4);

  // Rows are kept in account order, each account class with its total, then the grand total.
  const int first = DetailRow(0);
  EXPECT_EQ(grid.Text(first, 0), QStringLiteral("120511000"));
  EXPECT_EQ(grid.Text(first + 1, 0), QStringLiteral("120521000"));
  EXPECT_EQ(grid.Text(first + 2, 2), Num(107));       // total of 0205
  EXPECT_EQ(grid.Text(first + 3, 0), QStringLiteral("130211000"));
  EXPECT_EQ(grid.Text(first + 4, 0), QStringLiteral("130226000"));
  EXPECT_EQ(grid.Text(first + 5, 2), Num(59));        // total of 0302
  EXPECT_EQ(grid.Text(first + 6, 2), Num(166));       // grand total
  // Column 7 is computed from 3, 5 and 6 and kept in the record.
  EXPECT_EQ(grid.Text(first, 6), Num(130));
  EXPECT_EQ(grid.Text(first + 6, 6), Num(166 + 36));

  // Remove the row of 0502 21 (the second detail row).
  e.SetCursor(DetailRow(1), 2);
  ASSERT_TRUE(e.StrRem());
  EXPECT_EQ(engine->Model().Records->GetFieldMRCountByGrp(0, true), 3);
  EXPECT_EQ(grid.Text(DetailRow(0) + 1, 2), Num(100));  // the 0205 total

  const QStringList before = Picture(grid);
  ASSERT_TRUE(e.WriteDataToDB()) << e.GetLastError().toStdString();
  const qint64 h = db.FormHeaders_Get(ids.School, e.ReportId(), Session->GetPeriod(), 1, 2);
  ASSERT_GT(h, 0);
  EXPECT_EQ(StoredRecords(h), (QStringList{"020511000 120 100 30 130 #1 g1", "030211000 211 50 5 55 #3 g1",
                                           "030226000 226 9 0 9 #4 g1"}));

  // Reopened: the same picture; the page breaks moved with the rows.
  Open("0503169", 0);
  EXPECT_EQ(Diff(before, Picture(grid)), QStringList());
  EXPECT_EQ(engine->Model().Records->GetFieldMRCountByGrp(0, true), 3);
}

TEST_F(InputControlMR, LastRowIsClearedAndModesForbid) {
  TInputControl& e = Open("0503169", 0);
  TypeRow(DetailRow(0), QStringLiteral("120511000"), QStringLiteral("120"), 100, 30);
  e.SetCursor(DetailRow(0), 2);
  ASSERT_TRUE(e.StrRem());
  EXPECT_EQ(engine->Model().Records->GetFieldMRCountByGrp(0, true), 1);
  EXPECT_EQ(grid.Text(DetailRow(0), 0), QString());
  EXPECT_EQ(grid.Text(DetailRow(0), 2), QString());

  // Mode 2 forbids adding, mode 1 removing.
  TypeRow(DetailRow(0), QStringLiteral("120511000"), QStringLiteral("120"), 1, 1);
  engine->Model().Header.GrpList()[0].Mode = 2;
  e.SetCursor(DetailRow(0), 2);
  EXPECT_FALSE(e.StrAdd());
  engine->Model().Header.GrpList()[0].Mode = 0;
  ASSERT_TRUE(e.StrAdd());
  engine->Model().Header.GrpList()[0].Mode = 1;
  e.SetCursor(DetailRow(0), 2);
  EXPECT_FALSE(e.StrRem());
  EXPECT_EQ(engine->Model().Records->GetFieldMRCountByGrp(0, true), 2);

  // Outside any group: a hint for the window to show, nothing else.
  TDialogRecorder dialogs;
  e.SetCursor(0, 0);
  EXPECT_FALSE(e.StrAdd());
  EXPECT_EQ(e.GetLastError(), QStringLiteral(" Предварительно установите курсор в область добавления строк! "));
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

TEST_F(InputControlMR, FailedSaveLeavesTheStoredReport) {
  TInputControl& e = Open("0503169", 0);
  TypeRow(DetailRow(0), QStringLiteral("120511000"), QStringLiteral("120"), 100, 30);
  ASSERT_TRUE(e.WriteDataToDB());
  const qint64 h = db.FormHeaders_Get(ids.School, e.ReportId(), Session->GetPeriod(), 1, 2);
  const QStringList stored = StoredRecords(h);
  const QDateTime created = db.FormHeaders_GetDateCreateByOrgIdAndPeriod(ids.School, Session->GetPeriod());
  ASSERT_EQ(stored.size(), 1);

  // The database refuses one record in the middle of the save.
  ASSERT_TRUE(db.ExecScript(QStringLiteral(
      "CREATE EXCEPTION E_TEST_REFUSED 'refused';\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T_TEST_REFUSE FOR FORMDATAMR BEFORE INSERT AS BEGIN "
      "IF (NEW.SUM1 = 666) THEN EXCEPTION E_TEST_REFUSED; END^\n"
      "SET TERM ; ^\n")))
      << db.GetLastError().toStdString();
  e.SetCursor(DetailRow(0), 2);
  ASSERT_TRUE(e.StrAdd());
  TypeRow(e.Row(), QStringLiteral("130211000"), QStringLiteral("211"), 666, 0);
  e.SetCursor(DetailRow(1), 2);
  ASSERT_TRUE(e.StrAdd());
  TypeRow(e.Row(), QStringLiteral("130226000"), QStringLiteral("226"), 1, 0);
  QThread::msleep(1100);  // a new creation time would differ
  TDialogRecorder dialogs;
  const TSaveResult result = e.WriteDataToDB();
  EXPECT_EQ(result.Status, TSaveResult::Failed);
  EXPECT_FALSE(result.Reason.isEmpty());
  EXPECT_EQ(e.GetLastError(), result.Reason);
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_TRUE(e.ReportChanged());
  EXPECT_EQ(StoredRecords(h), stored);
  EXPECT_EQ(db.FormHeaders_GetDateCreateByOrgIdAndPeriod(ids.School, Session->GetPeriod()), created);
}

TEST_F(InputControlMR, AccountFilterShowsTheAccountsOfThePrefix) {
  TInputControl& e = Open("0503169", 0);
  TypeRow(DetailRow(0), QStringLiteral("120511000"), QStringLiteral("120"), 1, 0);
  e.SetCursor(DetailRow(0), 2);
  ASSERT_TRUE(e.StrAdd());
  TypeRow(e.Row(), QStringLiteral("130211000"), QStringLiteral("211"), 2, 0);
  ASSERT_TRUE(e.WriteDataToDB());
  // A report with an account filter: "030200000" selects the accounts starting with "0302".
  engine->Model().Header.SetFilter(1);
  e.SetAccountFilter(1, QStringLiteral("030200000"));
  EXPECT_EQ(engine->Model().Records->GetFieldMRCountByGrp(0, true), 1);
  EXPECT_EQ(grid.Text(DetailRow(0), 0), QStringLiteral("130211000"));
  e.SetAccountFilter(0, QStringLiteral("все"));
  EXPECT_EQ(engine->Model().Records->GetFieldMRCountByGrp(0, true), 2);
}

// The grid and the record list agree: every visible detail row shows the record
// it maps to (amount column 3), and returns the amounts shown, top to bottom.
QStringList ShownAmounts(TInputControl& e, const TGrid& grid) {
  QStringList shown;
  const TFieldMRList& records = *e.Model().Records;
  const TGrp& grp = e.Model().Header.GrpList()[0];
  for (int r = grp.R1 - 1; r <= grp.R2 - 1; ++r) {
    const int idx = records.GetIndexByRow(0, r);
    EXPECT_GE(idx, 0) << "row " << r << " maps to no record";
    if (idx < 0) continue;
    const TFieldMR& rec = records.FieldMRList()[idx];
    const bool total = FieldValueToInt64(rec[CACHE_NUMTOTAL]) > 0;
    const QString expected = FieldValueIsEmpty(rec[FLD_SUM1]) ? QString() : Num(FieldValueToDouble(rec[FLD_SUM1]));
    EXPECT_EQ(grid.Text(r, 2), expected) << "row " << r << (total ? " (total)" : "");
    if (!total) shown << grid.Text(r, 2);
  }
  return shown;
}

// Rows are added, removed, typed into, saved and read again in any order, and
// every step leaves each grid row showing the record it maps to; the rows keep
// the order the user gave them.
TEST_F(InputControlMR, RowsStayInStepThroughAnySequence) {
  const char* sequences[] = {
      // A removal, then rows added after an earlier row and after the last one.
      "add@0 add@1 rem@0 add@0 add@2 edit@3=4 edit@2=3 edit@1=2",
      "add@0 add@0 add@0 rem@1 rem@1 add@1 edit@2=7 save refresh edit@0=9 add@2 edit@3=1",
      "add@0 edit@1=2 save add@1 rem@0 refresh add@0 edit@1=5 save refresh rem@1 add@0 edit@1=6 save refresh",
      "add@0 add@1 add@2 rem@3 rem@0 add@1 add@1 edit@0=1 edit@1=2 edit@2=3 edit@3=4 save refresh",
  };
  for (const char* sequence : sequences) {
    SCOPED_TRACE(sequence);
    TestExecute(db, 0, [&] { return int(TestExec(db, QStringLiteral("DELETE FROM FORMHEADERS")).Rows.size()); });
    TInputControl& e = Open("0503169", 0);
    // Every row carries the same account and KOSGU (an added row copies them), so
    // the sort keeps the order in which rows were put.
    TypeRow(DetailRow(0), QStringLiteral("120511000"), QStringLiteral("120"), 100, 0);
    QStringList expected{Num(100)}, saved;
    for (const QString& op : QString::fromLatin1(sequence).split(QLatin1Char(' '))) {
      SCOPED_TRACE(op.toStdString());
      const int k = op.section(QLatin1Char('@'), 1).section(QLatin1Char('='), 0, 0).toInt();
      if (op.startsWith(QLatin1String("add"))) {
        e.SetCursor(DetailRow(k), 2);
        ASSERT_TRUE(e.StrAdd());
        expected.insert(k + 1, QString());
        EXPECT_EQ(e.Row(), DetailRow(k + 1));  // the cursor is on the new row
      } else if (op.startsWith(QLatin1String("rem"))) {
        e.SetCursor(DetailRow(k), 2);
        ASSERT_TRUE(e.StrRem());
        expected.removeAt(k);
      } else if (op.startsWith(QLatin1String("edit"))) {
        const double v = op.section(QLatin1Char('='), 1).toDouble();
        e.SetCursor(DetailRow(k), 2);
        ASSERT_TRUE(e.ApplyCellEdit(DetailRow(k), 2, QString::number(v)));
        expected[k] = Num(v);
      } else if (op == QLatin1String("save")) {
        ASSERT_TRUE(e.Save()) << e.GetLastError().toStdString();
        saved = expected;
      } else if (op == QLatin1String("refresh")) {
        ASSERT_TRUE(e.SelectReport(true)) << e.GetLastError().toStdString();
        expected = saved;
      }
      ASSERT_EQ(ShownAmounts(e, grid), expected);
    }
  }
}

// Saving rebuilds the totals: a blank row added from a total row starts a total
// of its own there, and the rows drawn after the save still map to their records.
TEST_F(InputControlMR, SaveRedrawsTheTotalsItRebuilds) {
  TInputControl& e = Open("0503169", 0);
  TypeRow(DetailRow(0), QStringLiteral("120511000"), QStringLiteral("120"), 100, 0);
  const TGrp& grp = e.Model().Header.GrpList()[0];
  e.SetCursor(grp.R2 - 1, 2);  // the grand total
  ASSERT_TRUE(e.StrAdd());
  ASSERT_TRUE(e.Save()) << e.GetLastError().toStdString();
  EXPECT_EQ(ShownAmounts(e, grid), (QStringList{Num(100), QString()}));
  // What is typed after the save lands in the record of the row typed into.
  for (int n = 0; n < 2; ++n) {
    const int row = DetailRow(n);
    ASSERT_TRUE(e.ApplyCellEdit(row, 2, QString::number(7 + n)));
    ASSERT_TRUE(e.RecordAt(DetailRow(n)));
    EXPECT_EQ(FieldValueToDouble((*e.RecordAt(DetailRow(n)))[FLD_SUM1]), 7 + n);
  }
  EXPECT_EQ(ShownAmounts(e, grid), (QStringList{Num(7), Num(8)}));
}

// Stored values the template does not show are kept unless the user drops them.
TEST_F(InputControl, ValuesTheTemplateDoesNotShowAreNotDroppedSilently) {
  TInputControl& e = Open("0503737", 1);
  Edit("UF_3004", QStringLiteral("10"));
  ASSERT_TRUE(e.WriteDataToDB());
  const qint64 h = Header(4);
  // A value of a line the template no longer has (stored by an older version).
  ASSERT_GT(db.FormMetaData_Syn(e.ReportId(), h, QStringLiteral("UF_9999"), QStringLiteral("старая строка"), 2, QString(), 0, 55), 0);
  // The save asks first (nothing stored, the counts returned); the caller's
  // answer comes with the second save. Cancel is no second save at all.
  const struct {
    std::optional<THiddenValues> answer;
    bool saved;
    bool kept;
  } cases[] = {{std::nullopt, false, true}, {THiddenValues::Keep, true, true}, {THiddenValues::Drop, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer ? int(*c.answer) : -1);
    Open("0503737", 1);
    Edit("UF_3004", QStringLiteral("11"));
    TDialogRecorder dialogs;
    const QStringList before = StoredValues(h);
    const TSaveResult asked = engine->WriteDataToDB();
    EXPECT_EQ(asked.Status, TSaveResult::HiddenFound);
    EXPECT_EQ(asked.HiddenValues, 1);
    EXPECT_EQ(asked.HiddenRows, 0);
    EXPECT_TRUE(asked.HiddenQuestion().contains(QStringLiteral("значений: 1, строк: 0"))) << asked.HiddenQuestion().toStdString();
    EXPECT_TRUE(engine->ReportChanged());
    EXPECT_EQ(StoredValues(h), before);  // asking stores nothing
    if (c.answer) {
      EXPECT_EQ(engine->WriteDataToDB(*c.answer).Ok(), c.saved);
    }
    EXPECT_TRUE(dialogs.Shown.isEmpty());
    EXPECT_EQ(engine->ReportChanged(), !c.saved);
    const QStringList stored = StoredValues(h);
    EXPECT_EQ(stored.contains(QStringLiteral("UF_9999=55")), c.kept);
    EXPECT_EQ(stored.contains(QStringLiteral("UF_3004=11")), c.saved);
  }
  // Nothing left to ask about.
  Open("0503737", 1);
  TDialogRecorder dialogs;
  EXPECT_TRUE(engine->WriteDataToDB());
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

TEST_F(InputControlMR, RowsOfGroupsTheTemplateLacksAreNotDroppedSilently) {
  TInputControl& e = Open("0503169", 0);
  TypeRow(DetailRow(0), QStringLiteral("120511000"), QStringLiteral("120"), 100, 0);
  ASSERT_TRUE(e.WriteDataToDB());
  const qint64 h = db.FormHeaders_Get(ids.School, e.ReportId(), Session->GetPeriod(), 1, 2);
  // Rows of a second group, which this template has not (an older version had).
  TFieldMR r;
  r[FLD_NUMGROUP] = 2.0;
  r[FLD_NUMSTR] = 5.0;
  r[FLD_SUM1] = 42.0;
  r[FLD_ACCD] = MakeFieldValue(FLD_ACCD, db.Account_GetIdByCodeAndYear(QStringLiteral("030211000"), 2024));
  ASSERT_GT(db.FormMetaDataMR_Syn(e.ReportId(), h, QStringLiteral("US_1"), QStringLiteral("US_1"), 0, r, e.Model().Cols.SelectCols), 0);
  r[FLD_SUM1] = 43.0;
  ASSERT_GT(db.FormMetaDataMR_Syn(e.ReportId(), h, QStringLiteral("US_1"), QStringLiteral("US_1"), 0, r, e.Model().Cols.SelectCols), 0);
  ASSERT_EQ(StoredRecords(h).size(), 3);

  Open("0503169", 0);
  ASSERT_TRUE(engine->ApplyCellEdit(DetailRow(0), 2, QStringLiteral("101")));
  TDialogRecorder dialogs;
  const TSaveResult asked = engine->Save();
  ASSERT_EQ(asked.Status, TSaveResult::HiddenFound);
  EXPECT_EQ(asked.HiddenValues, 0);
  EXPECT_EQ(asked.HiddenRows, 2);
  EXPECT_TRUE(asked.HiddenQuestion().contains(QStringLiteral("значений: 0, строк: 2"))) << asked.HiddenQuestion().toStdString();
  EXPECT_EQ(StoredRecords(h).filter(QStringLiteral(" 101 ")).size(), 0);
  ASSERT_TRUE(engine->Save(THiddenValues::Keep));
  QStringList stored = StoredRecords(h);
  ASSERT_EQ(stored.size(), 3);
  EXPECT_TRUE(stored.filter(QStringLiteral("g2")).size() == 2) << stored.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(stored.filter(QStringLiteral(" 101 ")).size() == 1) << stored.join(QLatin1Char('|')).toStdString();

  Open("0503169", 0);
  engine->SetReportChanged(true);
  EXPECT_EQ(engine->WriteDataToDB().Status, TSaveResult::HiddenFound);
  ASSERT_TRUE(engine->WriteDataToDB(THiddenValues::Drop));
  EXPECT_EQ(StoredRecords(h).filter(QStringLiteral("g2")).size(), 0);
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

// Two engines open at once, on different reports and periods, each with its own
// model: what one opens, edits or saves never shows in the other.
TEST_F(InputControlMR, EnginesLiveSideBySide) {
  TWorkContext december = TWorkContext::FromSession(*Session);
  TWorkContext november = december;
  november.Period = QDate(2024, 11, 1);
  TGrid g1, s1, g2, s2;
  TInputControl plan(db, g1, s1, november);
  TInputControl debts(db, g2, s2, december);
  const auto select = [](TInputControl& e, const char* code, int sheet) {
    for (int i = 0; i < e.ReportList().List().size(); ++i)
      if (e.ReportList().List()[i].CatElCode == QLatin1String(code)) e.SetReportIndex(i);
    return e.SelectSheet(sheet, 2);
  };
  ASSERT_TRUE(select(debts, "0503169", 0)) << debts.GetLastError().toStdString();
  ASSERT_TRUE(select(plan, "0503737", 1)) << plan.GetLastError().toStdString();
  // The debts engine keeps its groups while the plan (no groups) is open beside it.
  ASSERT_TRUE(debts.ReportDynamics());
  EXPECT_FALSE(plan.ReportDynamics());
  const TGrp& grp = debts.Model().Header.GrpList()[0];
  const int row = grp.R1 - 1;
  ASSERT_TRUE(debts.ApplyCellEdit(row, 0, QStringLiteral("120511000")));
  ASSERT_TRUE(debts.ApplyCellEdit(row, 2, QStringLiteral("1 234,50")));
  int r = -1, c = -1;
  ASSERT_TRUE(plan.Model().Fields.GetCellCoordByCode(QStringLiteral("UF_3004"), r, c));
  ASSERT_TRUE(plan.ApplyCellEdit(r, c, QStringLiteral("77")));
  EXPECT_EQ(g2.Text(row, 2), Num(1234.5));
  ASSERT_TRUE(plan.Save()) << plan.GetLastError().toStdString();
  ASSERT_TRUE(debts.Save()) << debts.GetLastError().toStdString();
  // Each report went to its own period.
  const qint64 planHeader = db.FormHeaders_Get(ids.School, plan.ReportId(), november.Period, 4, 2);
  const qint64 debtsHeader = db.FormHeaders_Get(ids.School, debts.ReportId(), december.Period, 1, 2);
  ASSERT_GT(planHeader, 0);
  ASSERT_GT(debtsHeader, 0);
  EXPECT_TRUE(StoredValues(planHeader).contains(QStringLiteral("UF_3004=77")));
  EXPECT_EQ(db.FormHeaders_Get(ids.School, plan.ReportId(), december.Period, 4, 2), -1);
  EXPECT_EQ(StoredRecords(debtsHeader).size(), 1);
  EXPECT_TRUE(StoredRecords(debtsHeader).first().contains(QStringLiteral("1234.5")));
}

TEST_F(InputControlMR, CursorWalksInputCells) {
  TInputControl& e = Open("0503169", 0);
  const int row = DetailRow(0);
  // Opening puts the cursor on the first input cell of the group.
  EXPECT_EQ(std::make_pair(e.Row(), e.Col()), std::make_pair(row, 0));
  QList<int> cols;
  for (int i = 0; i < 11; ++i) {
    e.GotoNextField();
    cols << e.Col();
  }
  // Column 7 is computed and skipped; after the last input column the cursor stays
  // (nothing follows the group), the walk never leaves the row's input cells.
  EXPECT_EQ(cols.mid(0, 10), (QList<int>{1, 2, 3, 4, 5, 7, 8, 9, 10, 11}));
  EXPECT_EQ(cols[10], 11);
  EXPECT_EQ(e.Row(), row);
}

}  // namespace
