// What saving a report stores, row for row: the single-value rows (FORMDATA) and
// the records (FORMDATAMR) of reports typed through the editing engine, with and
// without digit grouping. Exchange files carry VALUESTR to other parties, so the
// stored texts and numbers are fixed: the expected rows below are what the
// program has always stored for these edits.

#include "DbSupport.h"
#include "TestSupport.h"
#include "app/SampleData.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "DbTestDoor.h"
#include "report/InputControl.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class ReportStore : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(UseSampleSchool(&ids, &error)) << error.toStdString();
  }
  void TearDown() override { delete engine; }

  TInputControl& Open(const char* code, int sheet, bool grouped) {
    delete engine;
    grid = TGrid();
    shadow = TGrid();
    Session->IsThousandSeparator = grouped;
    engine = new TInputControl(db, grid, shadow, TWorkContext::FromSession(*Session));
    const QList<TCatalogEntity>& list = engine->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].CatElCode == QLatin1String(code)) engine->SetReportIndex(i);
    EXPECT_TRUE(engine->SelectSheet(sheet, 2)) << engine->GetLastError().toStdString();
    return *engine;
  }
  void Edit(const char* code, const QString& text) {
    int row = -1, col = -1;
    engine->Model().Fields.GetCellCoordByCode(QLatin1String(code), row, col);
    ASSERT_TRUE(engine->ApplyCellEdit(row, col, text)) << code << " " << engine->GetLastError().toStdString();
  }
  int DetailRow(int n) {
    for (int r = 0; r < grid.RowCount(); ++r) {
      const int idx = engine->Model().Records->GetIndexByRow(0, r);
      if (idx < 0 || FieldValueToInt64(engine->Model().Records->FieldMRList()[idx][CACHE_NUMTOTAL]) != 0) continue;
      if (n-- == 0) return r;
    }
    return -1;
  }
  void Type(int row, int col, const QString& text) {
    engine->SetCursor(row, col);
    ASSERT_TRUE(engine->ApplyCellEdit(row, col, text)) << col << " " << text.toStdString() << " "
                                                       << engine->GetLastError().toStdString();
  }
  qint64 Header(qint64 finId) {
    return db.FormHeaders_Get(ids.School, engine->ReportId(), Session->GetPeriod(), finId, 2);
  }
  // Every stored column of every row of a header, "NAME=value" with nulls left
  // out; numbers written with all their digits.
  QStringList Rows(const QString& sql, qint64 header) {
    return TestExecute(db, QStringList(), [&] {
      QStringList out;
      const fb::TRowSet r = TestExec(db, sql, {{QStringLiteral("H"), header}});
      for (const auto& row : r.Rows) {
        QStringList cells;
        for (int c = 0; c < r.Fields.size(); ++c) {
          const QVariant& v = row[c];
          if (v.isNull() || !v.isValid()) continue;
          QString text;
          if (v.typeId() == QMetaType::Double) text = QString::asprintf("%.17g", v.toDouble());
          else if (v.typeId() == QMetaType::QDate) text = v.toDate().toString(Qt::ISODate);
          else text = v.toString();
          cells << r.Fields[c] + QLatin1Char('=') + text;
        }
        out << cells.join(QLatin1Char('|'));
      }
      return out;
    });
  }
  QStringList ValueRows(qint64 header) {
    return Rows(QStringLiteral("SELECT M.METACODE, M.METANAME, M.VALTYPE, D.VALUESTR, D.VALUEINT, D.VALUEFLT FROM FORMDATA D "
                               "JOIN FORMMETA M ON M.ID = D.ID_FORMMETA WHERE D.ID_FORMHEADER = :H ORDER BY M.METACODE"),
                header);
  }
  QStringList RecordRows(qint64 header) {
    return Rows(QStringLiteral("SELECT M.METACODE, M.METANAME, M.VALTYPE, D.NUM_GROUP, D.NUM_STR, D.ID_DEALTYPE, D.ID_KBK, "
                               "D.ID_KOSGU, D.ID_ACCD, D.ID_ACCC, D.ID_KBKD, D.ID_KBKC, D.ID_SUBSIDIC, D.ID_FINVL, "
                               "D.ID_OKATO, D.ID_KRDOCTYPE, D.ID_CTRLTYPE, D.ID_CREASON, D.ID_GOSUSL, D.ID_FIN1, "
                               "D.KRDOCNUM, D.YEARZ, D.DATE1, D.DEBKRE, D.REASON, D.STR1, D.STR2, D.RESLT, D.SUM1, D.SUM2, "
                               "D.SUM3, D.SUM4, D.SUM5, D.SUM6, D.SUM7, D.SUM8, D.SUM9, D.SUM10, D.SUM11, D.SUM12, "
                               "D.CODE_STR FROM FORMDATAMR D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA "
                               "WHERE D.ID_FORMHEADER = :H ORDER BY D.NUM_GROUP, D.NUM_STR"),
                header);
  }
  // With RDX_PRINT_ROWS set the rows are printed as C++ text, to write the table
  // of expected rows from.
  static void Print(const char* name, const QStringList& rows) {
    if (qEnvironmentVariableIsEmpty("RDX_PRINT_ROWS")) return;
    std::printf("%s:\n", name);
    for (const QString& r : rows) std::printf("    \"%s\",\n", r.toUtf8().replace('"', "\\\"").constData());
  }

  TTestDb tdb;
  TdmDB& db = tdb.db();
  TSampleIds ids;
  TGrid grid, shadow;
  TInputControl* engine = nullptr;
};

// The typed amounts of the single-value report: whole, with kopecks, negative, large.
void TypeSingleValues(const std::function<void(const char*, const QString&)>& edit) {
  edit("UF_3004", QStringLiteral("4996620"));
  edit("UF_3005", QStringLiteral("1 234,5"));
  edit("UF_3006", QStringLiteral("0,07"));
  edit("UF_4004", QStringLiteral("-200,10"));
  edit("UF_5004", QStringLiteral("123 456 789 012,34"));
  edit("UF_21004", QStringLiteral("1000"));
  edit("UF_21004", QString());  // typed and cleared: not stored
}

const char* const kValuesPlain[] = {
#include "ReportStoreValuesPlain.inc"
};
const char* const kValuesGrouped[] = {
#include "ReportStoreValuesGrouped.inc"
};
const char* const kRecords[] = {
#include "ReportStoreRecords.inc"
};

QStringList Table(const char* const* rows, size_t n) {
  QStringList out;
  for (size_t i = 0; i < n; ++i) out << QString::fromUtf8(rows[i]);
  return out;
}

}  // namespace

TEST_F(ReportStore, SingleValueRowsAreStoredAsAlways) {
  const struct {
    bool grouped;
    QStringList expected;
  } cases[] = {
      {false, Table(kValuesPlain, std::size(kValuesPlain))},
      {true, Table(kValuesGrouped, std::size(kValuesGrouped))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grouped ? "grouped" : "plain");
    TInputControl& e = Open("0503737", 1, c.grouped);
    ASSERT_TRUE(e.ClearReport());  // what an earlier case stored is not read
    TypeSingleValues([&](const char* code, const QString& text) { Edit(code, text); });
    ASSERT_TRUE(e.Save()) << e.GetLastError().toStdString();
    const QStringList rows = ValueRows(Header(4));
    Print(c.grouped ? "grouped" : "plain", rows);
    EXPECT_EQ(rows, c.expected);
    // Saved again after reopening, nothing changes.
    Open("0503737", 1, c.grouped);
    ASSERT_TRUE(engine->Save());
    EXPECT_EQ(ValueRows(Header(4)), c.expected);
  }
}

TEST_F(ReportStore, RecordsAndStaticRecordsAreStoredAsAlways) {
  for (bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "plain");
    TInputControl& e = Open("0503169", 0, grouped);
    ASSERT_TRUE(e.ClearReport());  // what an earlier case stored is not read
    // Two static cells on one line of the form (an amount and a KOSGU code): one static record.
    TReportModel& m = e.Model();
    m.Header.SetStaticGrp(9);
    const int row = 4;
    TField amount;
    amount.Code = amount.Name = QStringLiteral("UF_901");
    amount.Row = row;
    amount.Col = 4;
    amount.ValType = TValTypeEnum::FLT;
    amount.Attrib = FLD_SUM5;
    amount.Dynamics.Code_Str = 910;
    TField kosgu = amount;
    kosgu.Code = kosgu.Name = QStringLiteral("UF_902");
    kosgu.Col = 5;
    kosgu.ValType = TValTypeEnum::STR;
    kosgu.Attrib = FLD_KOSGU;
    m.Fields.UserFieldList() << amount << kosgu;
    Type(row, 4, QStringLiteral("1 500,25"));
    Type(row, 5, QStringLiteral("211"));

    const auto typeRow = [&](int r, const QString& account, const QString& k, const QString& s1, const QString& s3) {
      Type(r, 0, account);
      r = e.Row();
      Type(r, 1, k);
      r = e.Row();
      Type(r, 2, s1);
      r = e.Row();
      Type(r, 4, s3);
    };
    typeRow(DetailRow(0), QStringLiteral("120511000"), QStringLiteral("120"), QStringLiteral("4996620"),
            QStringLiteral("30,5"));
    e.SetCursor(DetailRow(0), 2);
    ASSERT_TRUE(e.StrAdd());
    typeRow(e.Row(), QStringLiteral("130211000"), QStringLiteral("211"), QStringLiteral("-0,07"),
            QStringLiteral("123 456 789,99"));
    e.SetCursor(DetailRow(1), 2);
    ASSERT_TRUE(e.StrAdd());  // an empty row: not stored
    ASSERT_TRUE(e.Save()) << e.GetLastError().toStdString();
    const QStringList rows = RecordRows(Header(1));
    Print(grouped ? "records grouped" : "records plain", rows);
    EXPECT_EQ(rows, Table(kRecords, std::size(kRecords)));
  }
}
