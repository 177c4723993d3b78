// Multi-row records: loading, padding, padding procedures, order and totals.

#include "FieldMRListFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

// ---------------------------------------------------------------------------
// The whole path: load, pad, sort, totals.

class FieldMRLoadTotals : public FieldMRFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(FieldMRLoadTotals, LoadPadSortTotalsGivesTheExpectedList) {
  const bool onTop = GetParam();
  header.GrpList()[0].TotalsOnTop = onTop;
  header.GrpList()[1].TotalsOnTop = onTop;
  ASSERT_TRUE(list.LoadValues(StandardRows(), 1));

  // group|kind|line|account|KOSGU|SUM1|SUM2. In group 1, T1 totals an account
  // and T2 (hidden) an account class; T1 of group 2 totals the whole group.
  const QStringList totalsBelow = {
      "1|D|4|020121000|211|30|2",
      "1|D|2|020121000|310|20|",
      "1|T1||020121000||50|2",
      "1|T2||020121000||50|2",
      "1|D|6|030211000|213|40|",
      "1|T1||030211000||40|",
      "1|D|1|030404000|211|10|1",
      "1|T1||030404000||10|1",
      "1|T2||030211000||50|1",
      "2|D|7||||",
      "2|D|8||||",
      "2|D|3||226|5|",
      "2|T1||||5|",
      "3|D|9||||",
      "9|D|5|||99|",
  };
  const QStringList totalsOnTop = {
      "1|T2||020121000||50|2",
      "1|T1||020121000||50|2",
      "1|D|4|020121000|211|30|2",
      "1|D|2|020121000|310|20|",
      "1|T2||030211000||50|1",
      "1|T1||030211000||40|",
      "1|D|6|030211000|213|40|",
      "1|T1||030404000||10|1",
      "1|D|1|030404000|211|10|1",
      // Before the blank rows too, although their key equals the padded total key.
      "2|T1||||5|",
      "2|D|7||||",
      "2|D|8||||",
      "2|D|3||226|5|",
      "3|D|9||||",
      "9|D|5|||99|",
  };
  EXPECT_EQ(Dump(list), onTop ? totalsOnTop : totalsBelow);
  EXPECT_EQ(list.SkippedCount(), 2);

  // Totals are rebuilt, not added to: a second run, for all groups or one, changes nothing.
  const QList<TFieldMR> once = list.FieldMRList();
  list.CalcTotals(-1);
  EXPECT_EQ(list.FieldMRList(), once);
  list.CalcTotals(0);
  list.CalcTotals(1);
  EXPECT_EQ(list.FieldMRList(), once);

  // A changed amount reaches every total over it, and only in its group.
  for (TFieldMR& r : list.FieldMRList())
    if (FieldValueToInt64(r[FLD_NUMSTR]) == 4 && !FieldValueToInt64(r[CACHE_NUMTOTAL])) r[FLD_SUM1] = 130.0;
  list.CalcTotals(0);
  const QStringList after = Dump(list);
  EXPECT_TRUE(after.contains("1|T1||020121000||150|2"));
  EXPECT_TRUE(after.contains("1|T2||020121000||150|2"));
  EXPECT_EQ(after.count(), once.size());
}

INSTANTIATE_TEST_SUITE_P(TotalsOnTop, FieldMRLoadTotals, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnTop" : "Below"; });

// ---------------------------------------------------------------------------
// Loading

TEST_F(FieldMRFixture, LoadConvertsColumnsByKind) {
  TDataRows rows;
  rows.Append({{"NUM_GROUP", 3}, {"NUM_STR", 77}, {"YEARZ", "31.12.19"}, {"DATE1", "05.02.2021"},
               {"STR1", "строка"}, {"ID_ACCD", qint64(kAcc020121)}, {"SUM1", "12,5"}, {"KRDOCNUM", "15"}});
  rows.Append({{"NUM_GROUP", 3}, {"YEARZ", "не дата"}});
  ASSERT_TRUE(list.LoadValues(rows, 1));
  QList<TFieldMR> group3;  // sorted by group only: in load order
  for (const TFieldMR& r : list.FieldMRList())
    if (FieldValueToInt64(r[FLD_NUMGROUP]) == 3) group3.append(r);
  ASSERT_EQ(group3.size(), 2);
  const TFieldMR& a = group3[0];
  EXPECT_EQ(FieldValueToDate(a[FLD_KRDOCDATE]), QDate(2019, 12, 31));
  EXPECT_EQ(FieldValueToDate(a[FLD_YEAR]), QDate(2019, 12, 31));
  EXPECT_EQ(FieldValueToDate(a[FLD_DATE1]), QDate(2021, 2, 5));
  EXPECT_EQ(a[FLD_STR1].toString(), QStringLiteral("строка"));
  EXPECT_EQ(a[FLD_STRMEMO].toString(), QStringLiteral("строка"));
  EXPECT_EQ(a[FLD_ACCD].toLongLong(), kAcc020121);
  EXPECT_EQ(a[FLD_ACCDFIN].toLongLong(), kAcc020121);
  EXPECT_EQ(a[FLD_SUM1].typeId(), QMetaType::Double);
  EXPECT_EQ(a[FLD_SUM1].toDouble(), 12.5);
  EXPECT_EQ(a[FLD_KRDOCNUM], QVariant(15));
  EXPECT_EQ(FieldValueToInt64(a[FLD_NUMSTR]), 1);  // the load order, not the stored line
  EXPECT_EQ(a[FLD_FIN].toLongLong(), 1);           // no ID_FIN column: the given type
  const TFieldMR& b = group3[1];
  EXPECT_TRUE(FieldValueIsEmpty(b[FLD_KRDOCDATE]));  // unparsable: date 0
  EXPECT_EQ(header.GrpList()[2].Count, 2);

  TDataRows withFin;
  withFin.Append({{"NUM_GROUP", 3}, {"ID_FIN", 2}});
  ASSERT_TRUE(list.LoadValues(withFin, 1));
  for (const TFieldMR& r : list.FieldMRList()) {
    if (FieldValueToInt64(r[FLD_NUMGROUP]) == 3) {
      EXPECT_EQ(r[FLD_FIN].toLongLong(), 2);
    }
  }
}

TEST_F(FieldMRFixture, RowsOfGroupsThatDoNotExistAreSkippedAndReported) {
  header.SetStaticGrp(-1);
  TDataRows rows;
  for (const QVariant& g : {QVariant(0), QVariant(-1), QVariant(-5), QVariant(4), QVariant(), QVariant(2)})
    rows.Append({{"NUM_GROUP", g}, {"SUM1", 1.0}});
  ASSERT_TRUE(list.LoadValues(rows, 1));
  EXPECT_EQ(list.SkippedCount(), 3 + 1);  // 0, -5, 4 and the missing number
  EXPECT_TRUE(list.GetLastError().contains(QStringLiteral("группы 0:"))) << list.GetLastError().toStdString();
  QStringList groups;
  for (const TFieldMR& r : list.FieldMRList())
    if (FieldValueToInt64(r[FLD_NUMGROUP]) == -1) groups << QStringLiteral("static");
  EXPECT_EQ(groups, QStringList{QStringLiteral("static")});  // -1 is the static group here

  // A new load starts a new report: the counts and the error are its own.
  ASSERT_TRUE(list.LoadValues(StandardRows(), 1));
  EXPECT_EQ(list.SkippedCount(), 3);  // groups 0, 9 (no longer static) and 4
  EXPECT_TRUE(list.GetLastError().contains(QStringLiteral("группы 4:")));
}

TEST_F(FieldMRFixture, WithoutHeaderLoadFails) {
  TFieldMRList lonely;
  lonely.FieldMRList().append(TFieldMR());
  EXPECT_FALSE(lonely.LoadValues(StandardRows(), 1));
  EXPECT_TRUE(lonely.FieldMRList().isEmpty());
  EXPECT_FALSE(lonely.GetLastError().isEmpty());
}

TEST_F(FieldMRFixture, PaddingGivesEveryGroupItsMinimumRows) {
  header.GrpList()[1].RowPadNum = 5;
  TDataRows rows;
  rows.Append({{"NUM_GROUP", 2}, {"SUM1", 1.0}});
  rows.Append({{"NUM_GROUP", 2}, {"SUM1", 2.0}});
  for (int pass = 0; pass < 2; ++pass) {  // loading again does not count the old rows
    SCOPED_TRACE(pass);
    ASSERT_TRUE(list.LoadValues(rows, 7));
    int perGroup[4] = {};
    for (const TFieldMR& r : list.FieldMRList())
      if (!FieldValueToInt64(r[CACHE_NUMTOTAL])) ++perGroup[FieldValueToInt64(r[FLD_NUMGROUP])];
    EXPECT_EQ(perGroup[1], 1);
    EXPECT_EQ(perGroup[2], 5);
    EXPECT_EQ(perGroup[3], 1);
    EXPECT_EQ(header.GrpList()[0].Count, 1);
    EXPECT_EQ(header.GrpList()[1].Count, 5);
    EXPECT_EQ(header.GrpList()[2].Count, 1);
  }
  // A blank row: the group, the financing type and its line number, nothing else.
  const TFieldMR& blank = list.FieldMRList()[0];
  EXPECT_EQ(FieldValueToInt64(blank[FLD_NUMGROUP]), 1);
  EXPECT_EQ(blank[FLD_FIN].toLongLong(), 7);
  EXPECT_TRUE(TFieldMRList::IsEmpty(blank));
  EXPECT_EQ(blank[CACHE_SORTKEY].toString(), BuildKey(blank, header.GrpList()[0].SortCols, header.GrpList()[0].SortColsFunc));
}

TEST_F(FieldMRFixture, Form177ListsEveryBudgetLine) {
  header.SetReportSubCode(QStringLiteral("177"));
  catalogs.Add(QStringLiteral("ITSTR"), 601, QStringLiteral("01001"));
  catalogs.Add(QStringLiteral("ITSTR"), 602, QStringLiteral("01002"));
  catalogs.Add(QStringLiteral("ITSTR"), 603, QStringLiteral("03001"));
  catalogs.Add(QStringLiteral("ITSTR"), 604, QStringLiteral("05001"));  // group 5: not in this template
  TDataRows rows;
  rows.Append({{"NUM_GROUP", 1}, {"ID_ITSTR", qint64(602)}, {"SUM1", 3.0}});
  ASSERT_TRUE(list.LoadValues(rows, 1));
  QMap<qint64, int> seen;  // ITSTR id -> group
  for (const TFieldMR& r : list.FieldMRList())
    if (!FieldValueToInt64(r[CACHE_NUMTOTAL]) && FieldValueToInt64(r[FLD_ITSTR]) > 0)
      seen[FieldValueToInt64(r[FLD_ITSTR])] = int(FieldValueToInt64(r[FLD_NUMGROUP]));
  EXPECT_EQ(seen, (QMap<qint64, int>{{601, 1}, {602, 1}, {603, 3}}));
  EXPECT_EQ(list.SkippedCount(), 1);
  EXPECT_TRUE(list.GetLastError().contains(QStringLiteral("05001")));
  EXPECT_EQ(header.GrpList()[0].Count, 2);
  EXPECT_EQ(header.GrpList()[2].Count, 1);  // the ITSTR row: no padding row besides it
}

TEST_F(FieldMRFixture, LoadValuesFilterTakesOneGroupUnderAnotherNumber) {
  list.SetFilterFunc([](const TFieldMR& r) { return FieldValueToInt64(r[FLD_ACCD]) != kAcc030404; });
  // Group 1 rows taken as group 2: that group's keys and totals, no padding.
  ASSERT_TRUE(list.LoadValuesFilter(StandardRows(), 1, 1, 2));
  EXPECT_EQ(Dump(list), (QStringList{"2|D|2|020121000|211|30|2", "2|D|3|030211000|213|40|",
                                     "2|D|1|020121000|310|20|", "2|T1||||90|2"}));
  EXPECT_EQ(header.GrpList()[1].Count, 3);
  EXPECT_EQ(header.GrpList()[0].Count, 0);
  EXPECT_EQ(list.SkippedCount(), 0);
}

// ---------------------------------------------------------------------------
// Totals

// Rows of one group with one total; records given as (account, SUM1).
class TotalsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FillStandardCatalogs(catalogs);
    header.GrpList().resize(1);
    header.GrpList()[0].SortCols = {FLD_NUMGROUP, FLD_ACCD};
    header.GrpList()[0].Totals.resize(1);
    list.SetRepHeaderLink(&header);
  }
  void Load(const QList<std::pair<qint64, double>>& rows) {
    TDataRows data;
    for (const auto& [acc, sum] : rows) data.Append({{"NUM_GROUP", 1}, {"ID_ACCD", acc}, {"SUM1", sum}});
    ASSERT_TRUE(list.LoadValues(data, 1));
  }
  TTotal& Total() { return header.GrpList()[0].Totals[0]; }
  TFakeCatalogs catalogs;
  TRepHeader header;
  TFieldMRList list;
};

TEST_F(TotalsFixture, AlgorithmSubtractsAccounts0104) {
  Total().Cols = {FLD_NUMGROUP};
  Total().Algorithm = 1;
  Load({{kAcc020121, 100}, {kAcc010410, 30}});
  EXPECT_EQ(list.GetTotal(0, 0, FLD_SUM1).toDouble(), 70.0);
  Total().Algorithm = 0;
  list.CalcTotals(0);
  EXPECT_EQ(list.GetTotal(0, 0, FLD_SUM1).toDouble(), 130.0);
}

TEST_F(TotalsFixture, GrandTotalWithoutColumnsIsBuiltOnceAndStaysInItsGroup) {
  Total().Cols = {};
  Load({{kAcc020121, 100}, {kAcc020122, 30}});
  QStringList expected = {"1|D|1|020121000||100|", "1|D|2|020122000||30|", "1|T1||||130|"};
  EXPECT_EQ(Dump(list), expected);
  list.CalcTotals(-1);
  list.CalcTotals(0);
  EXPECT_EQ(Dump(list), expected);
}

TEST_F(TotalsFixture, RecordsWithoutTotalKeysAreTotalledByTheirValues) {
  // A record added without keys for the group's totals (for instance before the
  // total was defined) is totalled by its values instead of failing.
  Total().Cols = {FLD_NUMGROUP, FLD_ACCD};
  Load({{kAcc020121, 1}, {kAcc020121, 2}});
  for (TFieldMR& r : list.FieldMRList()) r[CACHE_TOTALKEY] = QVariant();
  list.CalcTotals(0);
  EXPECT_EQ(Dump(list), (QStringList{"1|D|1|020121000||1|", "1|D|2|020121000||2|", "1|T1||020121000||3|"}));
  EXPECT_EQ(FieldValueToDouble(list.GetTotalIf(list.FieldMRList()[2], FLD_SUM1, QStringLiteral("FLD_SUM1=2"))), 2.0);
}

TEST_F(TotalsFixture, EmptyAmountsStayEmptyInTheTotal) {
  Total().Cols = {FLD_NUMGROUP};
  TDataRows data;
  data.Append({{"NUM_GROUP", 1}, {"ID_ACCD", qint64(kAcc020121)}});  // no amount columns at all
  ASSERT_TRUE(list.LoadValues(data, 1));
  const TFieldMR total = list.FieldMRList().last();
  ASSERT_EQ(FieldValueToInt64(total[CACHE_NUMTOTAL]), 1);
  for (int a = FLD_SUM1; a <= FLD_SUM14; ++a) EXPECT_FALSE(total[a].isValid()) << a;
}

TEST_F(TotalsFixture, TotalKeySortsAroundItsDetailRows) {
  // Below: padded with "X", after every detail row whose key starts with the
  // total's key; on top: padded with spaces, before them.
  Total().Cols = {FLD_NUMGROUP};
  Load({{kAcc020121, 1}, {kAcc030404, 2}});
  const QString detailKey = list.FieldMRList()[1][CACHE_SORTKEY].toString();
  const QString totalKey = list.FieldMRList()[2][CACHE_SORTKEY].toString();
  EXPECT_EQ(totalKey.size(), detailKey.size());
  EXPECT_GT(QString::compare(totalKey, detailKey, Qt::CaseInsensitive), 0);
  EXPECT_TRUE(totalKey.endsWith(QStringLiteral("XXX")));

  header.GrpList()[0].TotalsOnTop = true;
  list.CalcTotals(0);
  const QString topKey = list.FieldMRList()[0][CACHE_SORTKEY].toString();
  EXPECT_EQ(FieldValueToInt64(list.FieldMRList()[0][CACHE_NUMTOTAL]), 1);
  EXPECT_LT(QString::compare(topKey, list.FieldMRList()[1][CACHE_SORTKEY].toString(), Qt::CaseInsensitive), 0);
  // Sorting a list with its totals keeps them in place.
  const QList<TFieldMR> before = list.FieldMRList();
  list.Sort();
  EXPECT_EQ(list.FieldMRList(), before);
}

// ---------------------------------------------------------------------------
// Padding procedures

struct PadCase {
  const char* what;
  const char* subCode;
  int nGrp;
  QList<qint64> present;     // accounts already in the group
  QStringList expectedAdded; // codes of the accounts added, in order
};

TEST(FieldPadding, ProceduresAddTheMissingRequiredAccounts) {
  TFakeCatalogs catalogs;
  FillStandardCatalogs(catalogs);
  const QStringList chart = {"020123000", "020126000", "020127000", "021003000", "020111000",
                             "020113000", "020134000", "040140000", "040141000", "040149000", "040160000"};
  for (int i = 0; i < chart.size(); ++i) catalogs.Add(QStringLiteral("ACCOUNT"), 700 + i, chart[i]);
  const auto id = [&](const char* code) { return catalogs.AccountIdByCodeAndYear(QLatin1String(code), 2023); };

  const PadCase cases[] = {
      {"779 group 0", "779", 0, {kAcc020121, id("020126000")},
       {"020122000", "020123000", "020127000", "021003000"}},
      {"178 group 0", "178", 0, {}, {"020121000", "020122000", "020123000", "020126000", "020127000"}},
      {"779 group 1", "779", 1, {id("020113000")}, {"020111000"}},
      {"178 group 1", "178", 1, {}, {"020111000"}},
      {"any other group", "779", 2, {}, {"020134000"}},
      {"all present", "178", 2, {id("020134000")}, {}},
      {"169: both sets missing", "169", 0, {}, {"040140000", "040160000"}},
      {"169: one account of a set", "169", 1, {id("040149000")}, {"040160000"}},
      {"169: both sets present", "169", 2, {id("040141000"), id("040160000")}, {}},
  };
  for (const PadCase& c : cases) {
    SCOPED_TRACE(c.what);
    TRepHeader header;
    header.GrpList().resize(3);
    header.SetReportSubCode(QLatin1String(c.subCode));
    TFieldMRList list;
    list.SetRepHeaderLink(&header);
    list.SetYear(2023);  // accounts are looked up for the report's year
    for (qint64 acc : c.present) list.AppendBlank(c.nGrp, 1, acc);
    // A row of another group with a required account does not count.
    list.AppendBlank((c.nGrp + 1) % 3, 1, id("020122000"));
    const int before = int(list.FieldMRList().size());
    const PadGroupFunc pad = QByteArray(c.subCode) == "169" ? &PAD_169769K : &PAD_779178;
    pad(list, c.nGrp, 5);

    QStringList added;
    for (int i = before; i < list.FieldMRList().size(); ++i) {
      const TFieldMR& r = list.FieldMRList()[i];
      EXPECT_EQ(FieldValueToInt64(r[FLD_NUMGROUP]), c.nGrp + 1);
      EXPECT_EQ(r[FLD_FIN].toLongLong(), 5);
      EXPECT_EQ(FieldValueToInt64(r[FLD_NUMSTR]), i + 1);
      added << catalogs.CodeById(QStringLiteral("ACCOUNT"), r[FLD_ACCD].toLongLong());
    }
    EXPECT_EQ(added, c.expectedAdded);
    EXPECT_EQ(header.GrpList()[c.nGrp].Count, c.present.size() + c.expectedAdded.size());
  }
  for (int year : catalogs.AccountYearsAsked) EXPECT_EQ(year, 2023);
}

TEST(FieldPadding, AccountsMissingFromTheChartAreNotAddedButReported) {
  TFakeCatalogs catalogs;
  FillStandardCatalogs(catalogs);
  TRepHeader header;
  header.GrpList().resize(2);
  header.GrpList()[1].RowPadFunc = PadGroupFuncByName(QStringLiteral("pad_779178"));
  ASSERT_EQ(header.GrpList()[1].RowPadFunc, &PAD_779178);
  EXPECT_EQ(PadGroupFuncByName(QStringLiteral("PAD_OTHER")), nullptr);
  TFieldMRList list;
  list.SetRepHeaderLink(&header);
  list.SetYear(2024);
  ASSERT_TRUE(list.LoadValues(TDataRows(), 1));
  // Group 2 needs 020111000, which this chart lacks: only the ordinary blank row.
  int group2 = 0;
  for (const TFieldMR& r : list.FieldMRList()) group2 += FieldValueToInt64(r[FLD_NUMGROUP]) == 2;
  EXPECT_EQ(group2, 1);
  EXPECT_TRUE(list.GetLastError().contains(QStringLiteral("020111000"))) << list.GetLastError().toStdString();
  EXPECT_EQ(list.SkippedCount(), 0);
}

}  // namespace
