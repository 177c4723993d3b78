// Descriptor tables, conversion by member name, keys, sorting and conditions.

#include "FieldTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

QString Sp(int n) { return QString(n, QLatin1Char(' ')); }

TEST(FieldTables, MemberNamesConvertBothWays) {
  for (int a = 0; a < kFieldAttribCount; ++a) {
    const QString name = AttribName(TFieldAttribEnum(a));
    ASSERT_FALSE(name.isEmpty()) << a;
    EXPECT_EQ(AttribByName(name), TFieldAttribEnum(a)) << name.toStdString();
    EXPECT_EQ(AttribByName(name.toLower()), TFieldAttribEnum(a)) << name.toStdString();
  }
  for (int r = 0; r < kRekvAttribCount; ++r) {
    const QString name = RekvName(TRekvAttribEnum(r));
    EXPECT_EQ(RekvByName(name), TRekvAttribEnum(r)) << name.toStdString();
  }
  EXPECT_EQ(AttribByName(QStringLiteral("FLD_KBK")), FLD_KBK);
  EXPECT_EQ(AttribName(CACHE_NUMTOTAL), QStringLiteral("CACHE_NUMTOTAL"));
  EXPECT_EQ(RekvByName(QStringLiteral("REKV_INN")), REKV_INN);
  for (const char* unknown : {"FLD_NOPE", "", " FLD_KBK", "REKV_INN", "KBK"})
    EXPECT_FALSE(AttribByName(QLatin1String(unknown)).has_value()) << unknown;
  EXPECT_FALSE(RekvByName(QStringLiteral("FLD_KBK")).has_value());
  EXPECT_EQ(AttribName(TFieldAttribEnum(60)), QString());
}

TEST(FieldTables, ColumnsKindsAndTotalsOfTheDescriptors) {
  // Pairs that share a column, and the column loading reads FLD_FIN from.
  EXPECT_EQ(QString(FieldMRDescTable[FLD_KRDOCDATE].FldName), QStringLiteral("YEARZ"));
  EXPECT_EQ(QString(FieldMRDescTable[FLD_YEAR].FldName), QStringLiteral("YEARZ"));
  EXPECT_EQ(QString(FieldMRDescTable[FLD_STRMEMO].FldName), QStringLiteral("STR1"));
  EXPECT_EQ(QString(FieldMRDescTable[FLD_ACCDFIN].FldName), QStringLiteral("ID_ACCD"));
  EXPECT_TRUE(FieldMRDescTable[FLD_FIN].FldName.isEmpty());
  EXPECT_EQ(LoadColumnName(FLD_FIN), QStringLiteral("ID_FIN"));
  EXPECT_EQ(LoadColumnName(FLD_SCH), QString());
  // The fourteen amounts are summed; the other aggregates take the minimum.
  for (int a = FLD_SUM1; a <= FLD_SUM14; ++a) {
    EXPECT_EQ(QString(FieldMRDescTable[a].FldName), QStringLiteral("SUM%1").arg(a - FLD_SUM1 + 1));
    EXPECT_EQ(FieldMRDescTable[a].FldType, kKindDouble);
    EXPECT_EQ(FieldMRDescTable[a].TotalOp, TOT_SUM);
  }
  int mins = 0;
  for (const TFieldMRDesc& d : FieldMRDescTable) mins += d.TotalOp == TOT_MIN;
  EXPECT_EQ(mins, 4);
  for (TFieldAttribEnum a : {FLD_DK, FLD_REASON, FLD_RESLT, FLD_NUMSTR}) EXPECT_EQ(FieldMRDescTable[a].TotalOp, TOT_MIN);
  EXPECT_EQ(FieldMRDescTable[FLD_REASON].MaxLength, 1024);
  EXPECT_EQ(FieldMRDescTable[FLD_STR2].MaxLength, 12);
  EXPECT_EQ(QString(FieldMRDescTable[FLD_FIN1].Sprav), QStringLiteral("FIN"));
  EXPECT_EQ(QString(FieldMRDescTable[FLD_SCH].Sprav), QStringLiteral("COMBINATIONS"));
  // Requisites with a column are stored under their own name.
  for (int r = REKV_OKPO; r <= REKV_OKVED; ++r) {
    EXPECT_EQ(QString(RekvDescTable[r].FldName), RekvName(TRekvAttribEnum(r)).mid(5));
    EXPECT_EQ(RekvDescTable[r].FldType, kKindText);
  }
  EXPECT_TRUE(RekvDescTable[REKV_DATEC].FldName.isEmpty());
  EXPECT_EQ(RekvDescTable[REKV_DATEC].FldType, kKindText);
  EXPECT_EQ(RekvDescTable[REKV_FIN].FldType, kKindNone);
}

TEST(FieldTables, ParseAttribList) {
  TFieldAttribEnumArray cols;
  QString error;
  ASSERT_TRUE(ParseAttribList(QStringLiteral(" fld_numgroup, FLD_KBK ,,FLD_SUM14"), &cols, &error));
  EXPECT_EQ(cols, (TFieldAttribEnumArray{FLD_NUMGROUP, FLD_KBK, FLD_SUM14}));
  ASSERT_TRUE(ParseAttribList(QString(), &cols));
  EXPECT_TRUE(cols.isEmpty());

  cols = {FLD_KBK};
  EXPECT_FALSE(ParseAttribList(QStringLiteral("FLD_KOSGU,FLD_NOPE"), &cols, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("FLD_NOPE"))) << error.toStdString();
  EXPECT_EQ(cols, TFieldAttribEnumArray{FLD_KBK});  // unchanged on failure
  EXPECT_TRUE(AttribInArray(FLD_KBK, cols));
  EXPECT_FALSE(AttribInArray(FLD_KOSGU, cols));
}

struct KeyCase {
  const char* what;
  TFieldMR rec;
  TFieldAttribEnumArray cols;
  TColFuncList funcs;
  QString expected;
};

TEST(FieldKeys, BuildKeyGolden) {
  TFakeCatalogs catalogs;
  FillStandardCatalogs(catalogs);
  const QDateTime dec31(QDate(2019, 12, 31), QTime(0, 0));
  const QString kbk = QStringLiteral("00001020000000000121");
  const KeyCase cases[] = {
      {"number right-aligned", Rec({{FLD_NUMGROUP, 7.0}}), {FLD_NUMGROUP}, {}, Sp(20) + "7"},
      {"empty number is 0", TFieldMR(), {FLD_NUMSTR}, {}, Sp(20) + "0"},
      {"negative number", Rec({{FLD_NUMSTR, -3.0}}), {FLD_NUMSTR}, {}, Sp(19) + "-3"},
      {"double rounded", Rec({{FLD_SUM1, 1234.6}}), {FLD_SUM1}, {}, Sp(17) + "1235"},
      {"catalog code left-aligned", Rec({{FLD_KOSGU, qint64(kKosgu211)}}), {FLD_KOSGU}, {}, "211" + Sp(18)},
      {"20-character code", Rec({{FLD_KBK, qint64(kKbk1)}}), {FLD_KBK}, {}, kbk + " "},
      {"empty catalog value", Rec({{FLD_KOSGU, qint64(0)}}), {FLD_KOSGU}, {}, Sp(21)},
      {"unknown catalog id", Rec({{FLD_KOSGU, qint64(999)}}), {FLD_KOSGU}, {}, Sp(21)},
      {"financing type by code", Rec({{FLD_FIN, qint64(2)}}), {FLD_FIN}, {}, "2" + Sp(20)},
      {"document date", Rec({{FLD_KRDOCDATE, dec31}}), {FLD_KRDOCDATE}, {}, "20191231"},
      {"document date 0", Rec({{FLD_KRDOCDATE, QDateTime()}}), {FLD_KRDOCDATE}, {}, Sp(8)},
      {"year", Rec({{FLD_YEAR, dec31}}), {FLD_YEAR}, {}, "2019"},
      {"no year", TFieldMR(), {FLD_YEAR}, {}, Sp(4)},
      {"numeric text as number", Rec({{FLD_STR2, "42"}}), {FLD_STR2}, {}, Sp(19) + "42"},
      {"other text as code", Rec({{FLD_STR1, "abc"}}), {FLD_STR1}, {}, "abc" + Sp(18)},
      {"asset account", Rec({{FLD_ACCD, qint64(kAcc020121)}}), {FLD_ACCD}, {ActPas()}, "1"},
      {"liability account", Rec({{FLD_ACCD, qint64(kAcc030404)}}), {FLD_ACCD}, {ActPas()}, "2"},
      {"no account counts as asset", TFieldMR(), {FLD_ACCD}, {ActPas()}, "1"},
      {"substring", Rec({{FLD_KOSGU, qint64(kKosgu310)}}), {FLD_KOSGU}, {Substr(1, 1)}, "3"},
      {"substring into padding", Rec({{FLD_KOSGU, qint64(kKosgu310)}}), {FLD_KOSGU}, {Substr(2, 5)}, "10" + Sp(3)},
      {"substring from 0 starts at 1", Rec({{FLD_KOSGU, qint64(kKosgu310)}}), {FLD_KOSGU}, {Substr(0, 2)}, "31"},
      {"substring of a number", Rec({{FLD_NUMGROUP, 12.0}}), {FLD_NUMGROUP}, {Substr(20, 2)}, "12"},
      {"columns concatenated, functions by position",
       Rec({{FLD_NUMGROUP, 1.0}, {FLD_ACCD, qint64(kAcc030404)}, {FLD_KOSGU, qint64(kKosgu211)}}),
       {FLD_NUMGROUP, FLD_ACCD, FLD_ACCD, FLD_KOSGU},
       {TColFunc(), ActPas()},
       Sp(20) + "1" + "2" + "030404000" + Sp(12) + "211" + Sp(18)},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BuildKey(c.rec, c.cols, c.funcs), c.expected);
  }
}

TEST(FieldKeys, KeysWithoutCatalogsAreBlankCodes) {
  ASSERT_EQ(FieldCatalogs(), nullptr);
  EXPECT_EQ(BuildKey(Rec({{FLD_KOSGU, qint64(kKosgu211)}}), {FLD_KOSGU}, {}), Sp(21));
}

// Group 1 sorted by account class, then the first digit of KOSGU; the line number
// breaks ties. Static records (group 9) sort by their group number.
TEST(FieldKeys, SortWithActPasAndSubstrGolden) {
  TFakeCatalogs catalogs;
  FillStandardCatalogs(catalogs);
  TRepHeader header;
  header.SetStaticGrp(9);
  header.GrpList().resize(2);
  header.GrpList()[0].SortCols = {FLD_NUMGROUP, FLD_ACCD, FLD_KOSGU};
  header.GrpList()[0].SortColsFunc = {TColFunc(), ActPas(), Substr(1, 1)};
  header.GrpList()[1].SortCols = {FLD_NUMGROUP, FLD_STR1};
  TFieldMRList list;
  list.SetRepHeaderLink(&header);

  struct Row {
    double group, line;
    qint64 acc, kosgu;
    const char* text;
  };
  const Row rows[] = {
      {9, 1, 0, 0, ""},                        // static
      {2, 2, 0, 0, "b"},                       // text keys compare without regard to case
      {1, 3, kAcc030404, kKosgu211, ""},       // 1 2 2
      {1, 4, kAcc020121, kKosgu310, ""},       // 1 1 3
      {1, 5, kAcc030211, kKosgu226, ""},       // 1 2 2
      {1, 6, kAcc020122, kKosgu213, ""},       // 1 1 2
      {2, 7, 0, 0, "A"},
      {1, 10, kAcc020121, kKosgu211, ""},      // 1 1 2, line 10 after line 6
  };
  for (const Row& r : rows) {
    TFieldMR rec = Rec({{FLD_NUMGROUP, r.group}, {FLD_NUMSTR, r.line}, {FLD_ACCD, r.acc}, {FLD_KOSGU, r.kosgu},
                        {FLD_STR1, QString::fromLatin1(r.text)}});
    list.BuildKeys(rec);
    list.FieldMRList().append(rec);
  }
  list.Sort();
  QStringList order;
  for (const TFieldMR& r : list.FieldMRList()) order << FieldValueToText(r[FLD_NUMSTR]);
  EXPECT_EQ(order.join(QLatin1Char(',')), QStringLiteral("6,10,4,3,5,7,2,1"));
}

TEST(FieldKeys, FindSortPosUp) {
  TFieldMRList list;
  for (const char* key : {"A", "B", "B", "D"}) list.FieldMRList().append(Rec({{CACHE_SORTKEY, key}}));
  struct Case {
    int start;
    const char* key;
    int expected;
  };
  const Case cases[] = {{3, "C", 3}, {99, "C", 3}, {3, "B", 3}, {1, "B", 2}, {3, "0", 0}, {0, "a", 1}, {3, "E", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.start));
    EXPECT_EQ(list.FindSortPosUp(c.start, QLatin1String(c.key)), c.expected);
  }
  EXPECT_EQ(TFieldMRList().FindSortPosUp(5, QStringLiteral("A")), 0);
}

struct IfCase {
  const char* condition;
  TFieldMR rec;
  bool expected;
};

TEST(FieldConditions, EvalIfCondition) {
  TFakeCatalogs catalogs;
  FillStandardCatalogs(catalogs);
  const TFieldMR k310 = Rec({{FLD_KOSGU, qint64(kKosgu310)}});
  const TFieldMR k211 = Rec({{FLD_KOSGU, qint64(kKosgu211)}, {FLD_SUM1, 100.5}, {FLD_STR1, "abc"},
                             {FLD_KRDOCNUM, 5}});
  const IfCase cases[] = {
      {"!FLD_KOSGU=2%", k310, true},
      {"!FLD_KOSGU=2%", k211, false},
      {"FLD_KOSGU=21%", k211, true},
      {"FLD_KOSGU=211", k211, true},
      {"fld_kosgu=211", k211, true},
      {"FLD_KOSGU=21", k211, false},
      {"FLD_KOSGU=%", TFieldMR(), true},
      {"FLD_SUM1=100,5", k211, true},
      {"FLD_SUM1=100.5", k211, true},
      {"FLD_SUM1=100", k211, false},
      {"FLD_SUM2=0", k211, true},
      {"FLD_STR1=abc", k211, true},
      {"FLD_STR1=ABC", k211, false},
      {"FLD_KRDOCNUM=5", k211, true},
      {"FLD_KOSGU", k211, false},
      {"!FLD_KOSGU", k211, false},
      {"FLD_NOPE=1", k211, false},
      {"!FLD_NOPE=1", k211, false},
  };
  for (const IfCase& c : cases) {
    SCOPED_TRACE(c.condition);
    EXPECT_EQ(EvalIfCondition(QLatin1String(c.condition), c.rec), c.expected);
  }
}

TEST(FieldValues, EmptinessEqualityAndSums) {
  EXPECT_TRUE(FieldValueIsEmpty(QVariant()));
  EXPECT_TRUE(FieldValueIsEmpty(QVariant(0.0)));
  EXPECT_TRUE(FieldValueIsEmpty(QVariant(QString())));
  EXPECT_TRUE(FieldValueIsEmpty(QVariant(QDateTime())));
  EXPECT_FALSE(FieldValueIsEmpty(QVariant(QDateTime(QDate(2020, 1, 1), QTime(0, 0)))));
  EXPECT_FALSE(FieldValueIsEmpty(QVariant(-1)));

  EXPECT_TRUE(FieldValuesEqual(QVariant(), QVariant(qint64(0))));
  EXPECT_TRUE(FieldValuesEqual(QVariant(qint64(5)), QVariant(5.0)));
  EXPECT_FALSE(FieldValuesEqual(QVariant(qint64(5)), QVariant()));
  EXPECT_TRUE(FieldValuesEqual(QVariant(QStringLiteral("x")), QVariant(QStringLiteral("x"))));

  // Empty is "nothing": it neither counts as zero nor turns a sum empty.
  EXPECT_FALSE(FieldValueAdd(QVariant(), QVariant()).isValid());
  EXPECT_EQ(FieldValueAdd(QVariant(), QVariant(2.5)).toDouble(), 2.5);
  EXPECT_EQ(FieldValueAdd(QVariant(2.5), QVariant()).toDouble(), 2.5);
  EXPECT_EQ(FieldValueAdd(QVariant(1), QVariant(qint64(2))).toLongLong(), 3);
  EXPECT_EQ(FieldValueSub(QVariant(), QVariant(30.0)).toDouble(), -30.0);
  EXPECT_EQ(FieldValueSub(QVariant(100.0), QVariant(30.0)).toDouble(), 70.0);
  EXPECT_EQ(FieldValueAdd(QVariant(1.0), QVariant(QStringLiteral("2,5"))).toDouble(), 3.5);
}

}  // namespace
