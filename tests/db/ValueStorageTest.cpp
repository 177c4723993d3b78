#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldEntity.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

namespace {

// A three-level tree (ministry, two departments, schools), reports and catalogs.
class Values : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* codes[] = {"0100000000000000", "0100010000000000", "0100010001000000", "0100010002000000",
                           "0100020000000000", "0200000000000000"};
    for (const char* c : codes)
      org[QString::fromLatin1(c)] = db.Organizations_Add(QString::fromLatin1(c), QString::fromLatin1(c), QString(), QString(),
                                                         2, QString(), QString());
    single = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503387"), QStringLiteral("Справочная таблица"),
                            QString(), 0, 0);
    multi = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503169"), QStringLiteral("Сведения о задолженности"),
                           QString(), 1, 0);
    kbk1 = db.Catalog_Add(QStringLiteral("KBK"), QStringLiteral("71001130000000000244"), QStringLiteral("КБК 1"), QString(), 1);
    kbk2 = db.Catalog_Add(QStringLiteral("KBK"), QStringLiteral("71001130000000000851"), QStringLiteral("КБК 2"), QString(), 1);
    kosgu = db.Catalog_Add(QStringLiteral("KOSGU"), QStringLiteral("211"), QStringLiteral("Заработная плата"), QString(), 1);
    acc = db.Catalog_Add(QStringLiteral("ACCOUNT"), QStringLiteral("020511000"), QStringLiteral("Расчеты по доходам"), QString(), 0);
    kvr = db.Catalog_Add(QStringLiteral("KVR"), QStringLiteral("244"), QStringLiteral("Прочая закупка"));
    ASSERT_GT(kvr, 0);
  }
  qint64 Header(const char* code, qint64 report, const QDate& period, qint64 fin = 4, int orgType = 2) {
    return db.FormHeaders_Syn(org[QString::fromLatin1(code)], report, period, fin, orgType);
  }
  void Store(qint64 header, const char* metaCode, double v) {
    ASSERT_GT(db.FormMetaData_Syn(single, header, QString::fromLatin1(metaCode), QString::fromLatin1(metaCode), 2, QString(), 0, v),
              0);
  }
  TFieldMR Record(qint64 kbk, double sum1, double sum2, int numStr) {
    TFieldMR r;
    r[FLD_KBK] = kbk;
    r[FLD_KOSGU] = kosgu;
    r[FLD_ACCD] = acc;
    r[FLD_KVR] = kvr;
    r[FLD_SUM1] = sum1;
    r[FLD_SUM2] = sum2;
    r[FLD_CODESTR] = 30.0;
    r[FLD_NUMGROUP] = 1.0;
    r[FLD_NUMSTR] = double(numStr);
    return r;
  }
  // Values of a column by a key column.
  QMap<QString, double> Sums(TDataSource* src, const char* key, const char* value) {
    QMap<QString, double> out;
    TIBDataSet* ds = src->DataSet;
    for (ds->First(); !ds->Eof(); ds->Next())
      out[ds->FieldText(QLatin1String(key))] += ds->FieldValue(QLatin1String(value)).toDouble();
    return out;
  }
  TTestDb tdb;
  TdmDB& db = tdb.db();
  QMap<QString, qint64> org;
  qint64 single = -1, multi = -1, kbk1 = -1, kbk2 = -1, kosgu = -1, acc = -1, kvr = -1;
  const TFieldAttribEnumArray selectCols = {FLD_FIN, FLD_KBK, FLD_KOSGU, FLD_ACCD, FLD_KVR, FLD_SUM1, FLD_SUM2,
                                            FLD_CODESTR, FLD_NUMGROUP, FLD_NUMSTR};
  const TFieldAttribEnumArray groupByCols = {FLD_FIN, FLD_KBK, FLD_KOSGU, FLD_NUMGROUP};
};

TEST_F(Values, SingleValuesRoundTrip) {
  const QDate p(2024, 3, 1);
  const qint64 h = Header("0100010001000000", single, p);
  EXPECT_GT(db.FormMetaData_Syn(single, h, QStringLiteral("US1_010"), QStringLiteral("Наименование"), 0,
                                QStringLiteral("Школа «Ёлка» — №1"), 0, 0),
            0);
  EXPECT_GT(db.FormMetaData_Syn(single, h, QStringLiteral("UI1_020"), QStringLiteral("Штат"), 1, QString(), 42, 0), 0);
  EXPECT_GT(db.FormMetaData_Syn(single, h, QStringLiteral("UF1_030"), QStringLiteral("Сумма"), 2, QString(), 0, 1234567.89), 0);
  // Stored again: replaced, not doubled.
  EXPECT_GT(db.FormMetaData_Syn(single, h, QStringLiteral("UF1_030"), QStringLiteral("Сумма"), 2, QString(), 0, -0.5), 0);
  db.LinkData(QStringLiteral("Alter1"));
  TIBDataSet* ds = Opened(db.FormData_GetAll(h, NewRows()))->DataSet;
  ASSERT_EQ(ds->RecordCount(), 3);
  ASSERT_TRUE(ds->Locate(QStringLiteral("METACODE"), QStringLiteral("US1_010")));
  EXPECT_EQ(ds->FieldText(QStringLiteral("VALUESTR")), QStringLiteral("Школа «Ёлка» — №1"));
  EXPECT_EQ(db.FormData_GetFieldValueByCodeExt(h, single, QStringLiteral("UI1_020")), 42);
  EXPECT_DOUBLE_EQ(db.FormData_GetFieldValueByCode(org["0100010001000000"], single, p, 4, 2, QStringLiteral("UF1_030")), -0.5);
  EXPECT_EQ(db.FormData_GetFieldValueByCodeExt(h, single, QStringLiteral("US1_010")), 0);  // text counts as 0
  EXPECT_EQ(Opened(db.FormData_GetAll(org["0100010001000000"], single, p, 4, 2, NewRows()))->DataSet->RecordCount(), 3);
  EXPECT_EQ(db.FormData_RemAll(h), 3);
  EXPECT_EQ(Opened(db.FormData_GetAll(h, NewRows()))->DataSet->RecordCount(), 0);
}

TEST_F(Values, ConsolidationSumsExactlyTheSubordinates) {
  const QDate p(2024, 3, 1);
  Store(Header("0100000000000000", single, p), "UF1_010", 1000);        // the ministry itself
  Store(Header("0100010000000000", single, p), "UF1_010", 100);         // a department
  Store(Header("0100010001000000", single, p), "UF1_010", 10);          // its schools
  Store(Header("0100010002000000", single, p), "UF1_010", 1);
  Store(Header("0100010002000000", single, p, 5), "UF1_010", 0.5);      // another financing type
  Store(Header("0200000000000000", single, p), "UF1_010", 7777);        // another ministry
  Store(Header("0100010001000000", single, p.addMonths(1)), "UF1_010", 5555);  // another period
  Store(Header("0100010001000000", multi, p), "UF1_010", 4444);         // another report
  db.LinkData(QStringLiteral("Alter2"));
  const auto total = [&](const char* code, const QString& mask, qint64 fin) {
    return Sums(Opened(db.TotalData_GetAll(org[QString::fromLatin1(code)], single, p, fin, 0, mask, NewRows())), "METACODE", "VALUEFLT")
        .value(QStringLiteral("UF1_010"));
  };
  EXPECT_DOUBLE_EQ(total("0100000000000000", TUtils::GetOrganizationMask(QStringLiteral("0100000000000000")), 0), 111.5);
  EXPECT_DOUBLE_EQ(total("0100000000000000", TUtils::GetOrganizationMask(QStringLiteral("0100000000000000")), 4), 111);
  EXPECT_DOUBLE_EQ(total("0100010000000000", TUtils::GetOrganizationMask(QStringLiteral("0100010000000000")), 0), 11.5);
  // Without a mask: the institution's own values over all its financing types.
  EXPECT_DOUBLE_EQ(total("0100010002000000", QString(), 0), 1.5);
  EXPECT_DOUBLE_EQ(total("0100000000000000", QString(), 0), 1000);

  // Who contributes to one field.
  TIBDataSet* by = Opened(db.TotalData_GetByMetaCode(org["0100000000000000"], single, p, 0, 0,
                                              TUtils::GetOrganizationMask(QStringLiteral("0100000000000000")),
                                              QStringLiteral("UF1_010"), 2, false, NewRows()))->DataSet;
  QStringList codes;
  for (by->First(); !by->Eof(); by->Next()) codes << by->FieldText(QStringLiteral("ORGCODE"));
  EXPECT_EQ(codes, (QStringList{"0100010000000000", "0100010001000000", "0100010002000000", "0100010002000000"}));
  EXPECT_EQ(by->FieldText(QStringLiteral("ORGTYPESTR")), QStringLiteral("Бюджетное"));
}

TEST_F(Values, MultiRowRecordsMergeAndAggregate) {
  const QDate p(2024, 3, 1);
  const qint64 h = Header("0100010001000000", multi, p);
  TFieldMR a = Record(kbk1, 100, 10, 1);
  TFieldMR b = Record(kbk2, 200, 20, 2);
  b[FLD_KOSGU] = qint64(0);  // no KOSGU: stored as NULL
  ASSERT_GT(db.FormMetaDataMR_Syn(multi, h, QStringLiteral("US_1"), QStringLiteral("US_1"), 2, a, selectCols), 0);
  const qint64 meta = db.FormMetaDataMR_Syn(multi, h, QStringLiteral("US_1"), QStringLiteral("US_1"), 2, b, selectCols);
  ASSERT_GT(meta, 0);
  EXPECT_EQ(db.FormDataMR_GetCountByCond(h, {}, QStringLiteral("D.ID_KOSGU IS NULL"), {}), 1);

  // Merge: same key adds the amounts (also where the key holds no element, matched as NULL).
  TFieldMR more = Record(kbk2, 5, 0.5, 9);
  more[FLD_KOSGU] = qint64(-1);
  more[FLD_SUM2] = QVariant();  // an empty amount adds nothing
  EXPECT_GT(db.FormDataMR_Syn(h, meta, more, selectCols, groupByCols), 0);
  EXPECT_GT(db.FormDataMR_Syn(h, meta, Record(kbk1, 1, 1, 7), selectCols, groupByCols), 0);
  TFieldMR fresh = Record(kbk1, 3, 3, 8);
  fresh[FLD_NUMGROUP] = 2.0;  // another group: a new record
  EXPECT_GT(db.FormDataMR_Syn(h, meta, fresh, selectCols, groupByCols), 0);
  // Nothing summed in the list: nothing to update, and no empty SET clause.
  EXPECT_GT(db.FormDataMR_Syn(h, meta, Record(kbk1, 1, 1, 7), {FLD_KBK, FLD_KOSGU}, groupByCols), 0);

  db.LinkData(QStringLiteral("Alter3"));
  TIBDataSet* ds = Opened(db.FormDataMR_GetAll(h, selectCols, NewRows()))->DataSet;
  ASSERT_EQ(ds->RecordCount(), 3);
  QMap<QString, QPair<double, QVariant>> byKey;
  for (ds->First(); !ds->Eof(); ds->Next())
    byKey[ds->FieldText(QStringLiteral("ID_KBK")) + QLatin1Char('/') + ds->FieldText(QStringLiteral("NUM_GROUP"))] = {
        ds->FieldValue(QStringLiteral("SUM1")).toDouble(), ds->FieldValue(QStringLiteral("SUM2"))};
  EXPECT_DOUBLE_EQ(byKey[QString::number(kbk1) + QStringLiteral("/1")].first, 101);
  EXPECT_DOUBLE_EQ(byKey[QString::number(kbk2) + QStringLiteral("/1")].first, 205);
  EXPECT_DOUBLE_EQ(byKey[QString::number(kbk2) + QStringLiteral("/1")].second.toDouble(), 20);
  EXPECT_DOUBLE_EQ(byKey[QString::number(kbk1) + QStringLiteral("/2")].first, 3);

  // The rows go back into the field model.
  TRepHeader header;
  header.GrpList().append(TGrp());
  header.GrpList().append(TGrp());
  TFieldMRList list;
  list.SetRepHeaderLink(&header);
  ASSERT_TRUE(list.LoadValues(TdmDB::RowsOf(*ds), 4));
  int withKbk2 = 0;
  for (const TFieldMR& r : list.FieldMRList())
    if (FieldValueToInt64(r[FLD_KBK]) == kbk2) ++withKbk2;
  EXPECT_EQ(withKbk2, 1);

  // Sums by account, line, KOSGU, expense type and group.
  EXPECT_DOUBLE_EQ(db.FormDataMR_GetSumByAcc(h, QStringLiteral("0205"), 1), 309);
  EXPECT_DOUBLE_EQ(db.FormDataMR_GetSumByAcc(h, QStringLiteral("0206%"), 1), 0);
  EXPECT_DOUBLE_EQ(db.FormDataMR_GetSumByStr(h, QStringLiteral("030"), 2), 34);
  EXPECT_DOUBLE_EQ(db.FormDataMR_GetSumByKosgu(h, QStringLiteral("211"), 1), 104);  // the record without KOSGU is out
  EXPECT_DOUBLE_EQ(db.FormDataMR_GetSumByKvr(h, QStringLiteral("244"), 1), 309);
  EXPECT_DOUBLE_EQ(db.FormDataMR_GetSumByGrp(h, QStringLiteral("2"), 1), 3);
  EXPECT_DOUBLE_EQ(db.FormDataMR_GetSumByGrp(h, QStringLiteral("2"), 15), 0);  // no such column
  EXPECT_DOUBLE_EQ(db.FormDataMR_GetSumByStr(h, QStringLiteral("abc"), 1), 0);

  // Consolidation of the records of two schools, grouped by the key columns.
  const qint64 h2 = Header("0100010002000000", multi, p);
  ASSERT_GT(db.FormMetaDataMR_Syn(multi, h2, QStringLiteral("US_1"), QStringLiteral("US_1"), 2, Record(kbk1, 1000, 0, 1),
                                  selectCols),
            0);
  db.LinkData(QStringLiteral("Alter4"));
  const QMap<QString, double> totals =
      Sums(Opened(db.TotalDataMR_GetAll(org["0100010000000000"], multi, p, 0, 0,
                                 TUtils::GetOrganizationMask(QStringLiteral("0100010000000000")), selectCols, groupByCols, NewRows())),
           "ID_KBK", "SUM1");
  EXPECT_DOUBLE_EQ(totals.value(QString::number(kbk1)), 1104);  // groups 1 and 2 both under KBK 1
  EXPECT_DOUBLE_EQ(totals.value(QString::number(kbk2)), 205);

  // Removing records.
  EXPECT_EQ(db.FormDataMR_Rem(h, 8), 1);
  EXPECT_EQ(db.FormDataMR_RemAll(h), 2);
}

// The condition comes from the check engine's parser (whose tests cover the
// names): the catalogs are joined under the member names, literals are bound.
TEST_F(Values, CountByConditionJoinsCatalogsAndBindsLiterals) {
  const qint64 h = Header("0100010001000000", multi, QDate(2024, 3, 1));
  TFieldMR r = Record(kbk1, 7, 0, 1);
  r[FLD_KBKD] = kbk2;
  TFieldAttribEnumArray cols = selectCols;
  cols << FLD_KBKD << FLD_SUM10;
  r[FLD_SUM10] = 0.0;
  ASSERT_GT(db.FormMetaDataMR_Syn(multi, h, QStringLiteral("US_1"), QStringLiteral("US_1"), 2, r, cols), 0);
  const auto code = [](const char* c) { return fb::TParams{{QStringLiteral("C1"), QString::fromLatin1(c)}}; };
  const struct {
    TFieldAttribEnumArray joins;
    const char* where;
    fb::TParams params;
    int count;
  } cases[] = {
      {{FLD_KBKD}, "FLD_KBKD.CATELCODE = :C1", code("71001130000000000851"), 1},
      {{FLD_KBK, FLD_KBKD},
       "FLD_KBK.CATELCODE = :C1 and FLD_KBKD.CATELCODE = :C2",
       {{QStringLiteral("C1"), QStringLiteral("71001130000000000244")}, {QStringLiteral("C2"), QStringLiteral("71001130000000000851")}},
       1},
      {{FLD_KBK}, "FLD_KBK.CATELCODE = :C1", code("71001130000000000851"), 0},
      {{FLD_KBK, FLD_KBK}, "FLD_KBK.CATELCODE = :C1", code("71001130000000000244"), 1},  // one join per attribute
      {{}, "D.SUM1 = CAST(:C1 AS BIGINT) and D.SUM10 = CAST(:C2 AS BIGINT)",
       {{QStringLiteral("C1"), qint64(7)}, {QStringLiteral("C2"), qint64(0)}}, 1},
      {{}, "D.SUM1 > CAST(:C1 AS BIGINT)", {{QStringLiteral("C1"), qint64(7)}}, 0},
      {{}, "1 = 1", {}, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(db.FormDataMR_GetCountByCond(h, c.joins, QString::fromLatin1(c.where), c.params), c.count) << c.where;
}

TEST_F(Values, IdsWithoutElementAreStoredAsNullAndElementsInUseStay) {
  const qint64 h = Header("0100010001000000", multi, QDate(2024, 3, 1));
  TFieldMR r = Record(kbk1, 1, 1, 1);
  r[FLD_KOSGU] = qint64(-1);
  r[FLD_ACCD] = qint64(0);
  ASSERT_GT(db.FormMetaDataMR_Syn(multi, h, QStringLiteral("US_1"), QStringLiteral("US_1"), 2, r, selectCols), 0);
  EXPECT_EQ(db.FormDataMR_GetCountByCond(h, {}, QStringLiteral("D.ID_KOSGU IS NULL and D.ID_ACCD IS NULL"), {}), 1);
  // A catalog element that a stored record refers to cannot be removed; the header takes its values along.
  EXPECT_EQ(db.Catalog_Rem(QStringLiteral("KBK"), kbk1), -1);
  EXPECT_EQ(db.FormHeaders_Rem(h), h);
  EXPECT_EQ(db.Catalog_Rem(QStringLiteral("KBK"), kbk1), kbk1);
}

// The cells of a template entered as the template reader enters them; the
// values of the subordinates land in the cells of their fields.
TEST_F(Values, TablesOfTemplateColumns) {
  const QDate p(2024, 3, 1);
  // Line 12: the integer field UI1_030 (already stored) in column 3 and the
  // float field UF1_050 (not registered yet) in column 5; line 14 shows UF1_050
  // again, and a field the report does not store.
  ASSERT_GT(db.FormMeta_Syn(multi, QStringLiteral("US_1"), QStringLiteral("n"), 0), 0);  // definitions and cells count apart
  const qint64 ui = db.FormMeta_Syn(single, QStringLiteral("UI1_030"), QStringLiteral("n"), 1);
  ASSERT_GT(ui, 0);
  EXPECT_EQ(db.TempFormMeta_Syn(single, QStringLiteral("UI1_030"), QStringLiteral("n"), 1, 12, 3, false), ui);
  EXPECT_EQ(db.TempFormMeta_Syn(single, QStringLiteral("UF1_050"), QStringLiteral("n"), 2, 12, 5, false), 0);
  const qint64 uf = db.TempFormMeta_Syn(single, QStringLiteral("UF1_050"), QStringLiteral("n"), 2, 12, 5, true);
  ASSERT_GT(uf, 0);
  EXPECT_EQ(db.FormMeta_Syn(single, QStringLiteral("UF1_050"), QStringLiteral("n"), 2), uf);  // registered by the entry
  EXPECT_EQ(db.TempFormMeta_Syn(single, QStringLiteral("UF1_050"), QStringLiteral("n"), 2, 14, 5, false), uf);
  EXPECT_EQ(db.TempFormMeta_Syn(single, QStringLiteral("UF1_060"), QStringLiteral("n"), 2, 14, 6, false), 0);
  EXPECT_EQ(db.TempFormMeta_Syn(987654, QStringLiteral("UF1_050"), QStringLiteral("n"), 2, 14, 5, true), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Ошибка синхронизации метаданных!"));
  for (const char* code : {"0100010001000000", "0100010002000000"}) {
    const qint64 h = Header(code, single, p);
    ASSERT_GT(db.FormMetaData_Syn(single, h, QStringLiteral("UI1_030"), QStringLiteral("n"), 1, QString(), 4, 0), 0);
    ASSERT_GT(db.FormMetaData_Syn(single, h, QStringLiteral("UF1_050"), QStringLiteral("n"), 2, QString(), 0, 2.5), 0);
  }
  Store(Header("0100000000000000", single, p), "UF1_050", 1000);  // the consolidating institution itself

  db.LinkData(QStringLiteral("Alter5"));
  TIBDataSet* t = Opened(db.TableData_GetAll(TUtils::GetOrganizationMask(QStringLiteral("0100000000000000")), {-3, 5}, p, single,
                                      org["0100000000000000"], NewRows()))->DataSet;
  EXPECT_EQ(t->Fields().mid(4), (QStringList{"SUM1", "SUM2"}));
  QMap<QString, QPair<int, double>> byOrgLine;
  for (t->First(); !t->Eof(); t->Next())
    byOrgLine[QString::number(t->FieldValue(QStringLiteral("ID_ORGANIZATION")).toLongLong()) + QLatin1Char('/') +
              t->FieldText(QStringLiteral("NUM_STR"))] = {t->FieldValue(QStringLiteral("SUM1")).toInt(),
                                                          t->FieldValue(QStringLiteral("SUM2")).toDouble()};
  const QString school1 = QString::number(org["0100010001000000"]);
  const QString school2 = QString::number(org["0100010002000000"]);
  EXPECT_EQ(byOrgLine.keys(), (QStringList{school1 + "/12", school1 + "/14", school2 + "/12", school2 + "/14"}));
  EXPECT_EQ(byOrgLine.value(school1 + "/12"), qMakePair(4, 2.5));
  EXPECT_EQ(byOrgLine.value(school2 + "/14"), qMakePair(0, 2.5));

  TIBDataSet* total = Opened(db.TotalDataTable_GetAll(org["0100000000000000"], single, p, 0, 0,
                                               TUtils::GetOrganizationMask(QStringLiteral("0100000000000000")), {-3, 5}, NewRows()))->DataSet;
  ASSERT_EQ(total->RecordCount(), 2);
  EXPECT_EQ(total->FieldValue(QStringLiteral("NUM_STR")).toInt(), 12);
  EXPECT_EQ(total->FieldValue(QStringLiteral("SUM1")).toInt(), 8);
  EXPECT_DOUBLE_EQ(total->FieldValue(QStringLiteral("SUM2")).toDouble(), 5);
  total->Next();
  EXPECT_EQ(total->FieldValue(QStringLiteral("NUM_STR")).toInt(), 14);
  EXPECT_DOUBLE_EQ(total->FieldValue(QStringLiteral("SUM2")).toDouble(), 5);
  // Without a mask: the institution's own values.
  TIBDataSet* own = Opened(db.TotalDataTable_GetAll(org["0100000000000000"], single, p, 0, 0, QString(), {5}, NewRows()))->DataSet;
  ASSERT_EQ(own->RecordCount(), 2);
  EXPECT_DOUBLE_EQ(own->FieldValue(QStringLiteral("SUM1")).toDouble(), 1000);
}

// A text as long as its column allows is stored whole, however it is written;
// one character more is refused with a message naming the field, never cut, and
// fails the batch it is part of.
TEST_F(Values, TextsAreStoredWholeOrRefused) {
  const QDate p(2024, 3, 1);
  const qint64 h = Header("0100010001000000", single, p);
  const qint64 hm = Header("0100010001000000", multi, p);
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units, four UTF-8 bytes
  const auto text = [&](int n) { return smile + QString(n - 2, QChar(0x0416)) + smile; };
  const qint64 meta = db.FormMeta_Syn(single, QStringLiteral("US9_001"), QStringLiteral("n"), 0);
  ASSERT_GT(meta, 0);
  const TFieldAttribEnumArray cols = {FLD_REASON, FLD_DK, FLD_NUMGROUP, FLD_NUMSTR};
  int numStr = 0;
  const struct {
    const char* how;
    int length;
    bool stored;
    const char* named;  // in the message
  } cases[] = {
      {"single", kValueStrMaxLength, true, ""},        {"single", kValueStrMaxLength + 1, false, "US1_"},
      {"batch", kValueStrMaxLength, true, ""},         {"batch", kValueStrMaxLength + 1, false, "US1_"},
      {"by id", kValueStrMaxLength, true, ""},         {"by id", kValueStrMaxLength + 1, false, "1024"},
      {"record", 1024, true, ""},                      {"record", 1025, false, "REASON"},
      {"merge", 1024, true, ""},                       {"merge", 1025, false, "REASON"},
  };
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.length));
    const QString value = text(c.length);
    const QString code = QStringLiteral("US1_%1").arg(i, 3, 10, QLatin1Char('0'));
    const std::string how = c.how;
    TFieldMR record;
    record[FLD_REASON] = value;
    record[FLD_DK] = QStringLiteral("Д");
    record[FLD_NUMGROUP] = 1.0;
    record[FLD_NUMSTR] = double(++numStr);
    qint64 r = -1;
    bool committed = true;
    if (how == "single") {
      r = db.FormMetaData_Syn(single, h, code, code, 0, value, 0, 0);
    } else if (how == "batch") {
      ASSERT_TRUE(db.BeginBatch());
      r = db.FormMetaData_Syn(single, h, code, code, 0, value, 0, 0);
      const QString message = db.GetLastError();
      committed = db.EndBatch(true);
      db.SetLastError(message);
    } else if (how == "by id") {
      r = db.FormData_Syn(h, meta, value, 0, 0);
    } else if (how == "record") {
      r = db.FormMetaDataMR_Syn(multi, hm, QStringLiteral("US_1"), QStringLiteral("US_1"), 0, record, cols);
    } else {
      const qint64 m = db.FormMeta_Syn(multi, QStringLiteral("US_1"), QStringLiteral("US_1"), 0);
      r = db.FormDataMR_Syn(hm, m, record, cols, {FLD_NUMSTR});
    }
    EXPECT_EQ(r > 0, c.stored) << db.GetLastError().toStdString();
    if (how == "batch") EXPECT_EQ(committed, c.stored);
    if (!c.stored) {
      EXPECT_TRUE(db.GetLastError().contains(QString::number(TextLength(value)))) << db.GetLastError().toStdString();
      EXPECT_TRUE(db.GetLastError().contains(QLatin1String(c.named))) << db.GetLastError().toStdString();
    }
    // What is stored is the whole text; a refused one left nothing behind.
    const QString stored = TestExecute(db, QStringLiteral("?"), [&] {
      const bool mr = how == "record" || how == "merge";
      const fb::TRowSet rows =
          mr ? TestExec(db, QStringLiteral("SELECT REASON FROM FORMDATAMR WHERE ID_FORMHEADER = :H AND NUM_STR = :N"),
                       {{QStringLiteral("H"), hm}, {QStringLiteral("N"), numStr}})
             : TestExec(db, QStringLiteral("SELECT D.VALUESTR FROM FORMDATA D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA "
                                      "WHERE D.ID_FORMHEADER = :H AND M.METACODE = :C"),
                       {{QStringLiteral("H"), h}, {QStringLiteral("C"), how == "by id" ? QStringLiteral("US9_001") : code}});
      return rows.Rows.isEmpty() ? QString() : rows.Rows[0][0].toString();
    });
    if (c.stored) EXPECT_EQ(stored, value);
    else if (how == "by id") EXPECT_EQ(stored, text(kValueStrMaxLength));  // the earlier value stays
    else EXPECT_EQ(stored, QString());
  }
}

// Inside a batch the definitions are read once; what the batch registers or
// renames is what the database ends up with, and a rolled-back batch leaves
// nothing remembered.
TEST_F(Values, DefinitionsInsideABatch) {
  const qint64 h = Header("0100010001000000", single, QDate(2024, 3, 1));
  const auto name = [&](const QString& code) {
    return TestExecute(db, QString(), [&] {
      return TestExec(db, QStringLiteral("SELECT METANAME FROM FORMMETA WHERE ID_REPORT = :R AND METACODE = :C"),
                     {{QStringLiteral("R"), single}, {QStringLiteral("C"), code}})
          .Rows.value(0)
          .value(0)
          .toString();
    });
  };
  ASSERT_GT(db.FormMetaData_Syn(single, h, QStringLiteral("UF1_010"), QStringLiteral("Строка 010"), 2, QString(), 0, 1), 0);

  ASSERT_TRUE(db.BeginBatch());
  EXPECT_GT(db.FormMetaData_Syn(single, h, QStringLiteral("UF1_010"), QStringLiteral("Строка 010"), 2, QString(), 0, 2), 0);
  EXPECT_GT(db.FormMeta_Syn(single, QStringLiteral("UF1_010"), QStringLiteral("Другое имя"), 2), 0);
  // Registered again under its first name: renamed back, not taken from memory.
  EXPECT_GT(db.FormMetaData_Syn(single, h, QStringLiteral("UF1_010"), QStringLiteral("Строка 010"), 2, QString(), 0, 3), 0);
  // Stored twice in one batch: replaced, not doubled.
  EXPECT_GT(db.FormMetaData_Syn(single, h, QStringLiteral("UF1_010"), QStringLiteral("Строка 010"), 2, QString(), 0, 4), 0);
  const qint64 fresh =
      db.FormMetaData_Syn(single, h, QStringLiteral("UF1_020"), QStringLiteral("Строка 020"), 2, QString(), 0, 5);
  EXPECT_GT(fresh, 0);
  EXPECT_EQ(db.FormMetaData_Syn(987654, h, QStringLiteral("UF1_030"), QStringLiteral("n"), 2, QString(), 0, 6), -1);
  EXPECT_EQ(db.GetLastError(), QStringLiteral("Ошибка синхронизации метаданных!"));
  ASSERT_TRUE(db.EndBatch(true));
  EXPECT_EQ(name(QStringLiteral("UF1_010")), QStringLiteral("Строка 010"));
  db.LinkData(QStringLiteral("Alter1"));
  TIBDataSet* ds = Opened(db.FormData_GetAll(h, NewRows()))->DataSet;
  ASSERT_EQ(ds->RecordCount(), 2);
  ASSERT_TRUE(ds->Locate(QStringLiteral("METACODE"), QStringLiteral("UF1_010")));
  EXPECT_DOUBLE_EQ(ds->FieldValue(QStringLiteral("VALUEFLT")).toDouble(), 4);

  // A definition made in a batch that is rolled back is gone, and the next batch makes it again.
  ASSERT_TRUE(db.BeginBatch());
  const qint64 lost = db.FormMetaData_Syn(single, h, QStringLiteral("UF1_040"), QStringLiteral("n"), 2, QString(), 0, 7);
  EXPECT_GT(lost, 0);
  EXPECT_FALSE(db.EndBatch(false));
  ASSERT_TRUE(db.BeginBatch());
  const qint64 again = db.FormMetaData_Syn(single, h, QStringLiteral("UF1_040"), QStringLiteral("n"), 2, QString(), 0, 8);
  EXPECT_GT(again, 0);
  EXPECT_NE(again, lost);
  EXPECT_TRUE(db.EndBatch(true)) << db.GetLastError().toStdString();
  EXPECT_DOUBLE_EQ(db.FormData_GetFieldValueByCodeExt(h, single, QStringLiteral("UF1_040")), 8);
}

TEST_F(Values, Requisites) {
  const qint64 school = org["0100010001000000"];
  TRekvArray rekv;
  rekv[REKV_INN] = QStringLiteral("stale");
  ASSERT_TRUE(db.OrgRekv_GetRekv(school, rekv));  // none stored: empty values
  EXPECT_TRUE(rekv[REKV_INN].toString().isEmpty());
  rekv[REKV_INN] = QStringLiteral("7701000001");
  rekv[REKV_RUKFIO] = QStringLiteral("Иванов И. И.");
  rekv[REKV_ISPTEL] = QStringLiteral("8 (495) 000-00-00");
  ASSERT_TRUE(db.OrgRekv_Syn(school, rekv));
  rekv[REKV_RUKFIO] = QStringLiteral("Петров П. П.");
  ASSERT_TRUE(db.OrgRekv_Syn(school, rekv));  // the one row is updated
  TRekvArray back;
  ASSERT_TRUE(db.OrgRekv_GetRekv(school, back));
  EXPECT_EQ(back[REKV_RUKFIO].toString(), QStringLiteral("Петров П. П."));
  EXPECT_EQ(back[REKV_INN].toString(), QStringLiteral("7701000001"));

  const QDate p(2024, 3, 1);
  const qint64 h = Header("0100010001000000", single, p);
  ASSERT_EQ(db.FormHeaders_SetDates(h, QDateTime(QDate(2024, 4, 5), QTime(9, 0)), QDateTime(), QDateTime()), h);
  ASSERT_TRUE(db.FormHeaders_SetRekv(h, back));
  TRekvArray fromHeader;
  ASSERT_TRUE(db.FormHeaders_GetRekv(h, fromHeader));
  EXPECT_EQ(fromHeader[REKV_ISPTEL].toString(), QStringLiteral("8 (495) 000-00-00"));
  EXPECT_EQ(fromHeader[REKV_DATEC].toString(), QStringLiteral("\"05\" апреля 2024 года"));
  back[REKV_RUKFIO] = QStringLiteral("Сидоров С. С.");
  ASSERT_TRUE(db.FormHeaders_SetRekv(school, p, back));
  ASSERT_TRUE(db.FormHeaders_GetRekv(h, fromHeader));
  EXPECT_EQ(fromHeader[REKV_RUKFIO].toString(), QStringLiteral("Сидоров С. С."));
}

class Checks : public Values {
 protected:
  void SetUp() override {
    Values::SetUp();
    set = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("$"), QStringLiteral("Набор"));
    db.Reports_Include(single, set);
    db.Reports_Include(multi, set);
    const qint64 outside = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503999"), QStringLiteral("Вне набора"),
                                          QString(), 0, 0);
    for (qint64 r : {single, multi, outside})
      db.ReportVersions_Add(r, QDate(2024, 1, 1), QDate(2024, 12, 31), QStringLiteral("001"));
    const QString script = QStringLiteral(
        "INSERT INTO CHECKRELATIONS (ID_CHECKSET, ID_REPORTSET, DATE_FROM, DATE_TO) VALUES (7, %1, '2024-01-01', '2024-12-31');\n"
        "INSERT INTO CHECKS (ID, ID_CHECKSET, NUM_GROUP, NUM_KS1, ID_REPORT_L, ID_FIN_L, EXPR_L, COND, ID_REPORT_R, ID_FIN_R, "
        "EXPR_R, RESTYPE) VALUES (1, 7, 1, 2, %2, 4, 'UF1_010', '=', %3, 4, '$sch020511000', -1);\n"
        "INSERT INTO CHECKS (ID, ID_CHECKSET, NUM_GROUP, NUM_KS1, ID_REPORT_L, ID_FIN_L, EXPR_L, COND, ID_REPORT_R, ID_FIN_R, "
        "EXPR_R, RESTYPE) VALUES (2, 7, 1, 1, %2, 5, 'UF1_020', '=', %3, 4, '0', -1);\n"
        "INSERT INTO CHECKS (ID, ID_CHECKSET, NUM_GROUP, ID_REPORT_L, ID_FIN_L, EXPR_L, COND, ID_REPORT_R, ID_FIN_R, "
        "EXPR_R, RESTYPE) VALUES (3, 7, 3, %2, 4, 'UF1_010', '=', %4, 4, '0', -1);\n")
                               .arg(set)
                               .arg(single)
                               .arg(multi)
                               .arg(outside);
    ASSERT_TRUE(db.ExecScript(script)) << db.GetLastError().toStdString();
  }
  QList<qint64> Ids(TDataSource* src) {
    QList<qint64> ids;
    for (src->DataSet->First(); !src->DataSet->Eof(); src->DataSet->Next())
      ids << src->DataSet->FieldValue(QStringLiteral("ID")).toLongLong();
    return ids;
  }
  qint64 set = -1;
};

TEST_F(Checks, CopyResultsAndTheCopyAfterAReconnect) {
  const QDate p(2024, 3, 1);
  EXPECT_EQ(db.CheckSets_GetIdByReportSetAndPeriod(set, p), 7);
  EXPECT_EQ(db.CheckSets_GetIdByReportSetAndPeriod(set, QDate(2025, 1, 1)), -1);
  db.LinkData(QStringLiteral("Alter1"));
  // The check on a report outside the set is not listed.
  EXPECT_EQ(Ids(Opened(db.Checks_GetAllFromReportSetAndPeriod(set, p, NewRows()))), (QList<qint64>{1, 2}));
  EXPECT_EQ(db.Checks_SetResById(1, 10, 10, 0, QDateTime(p, QTime(0, 0))), 1);
  EXPECT_EQ(db.Checks_SetResById(99, 1, 1, 0, QDateTime()), -1);
  // Unchecked (-1) and failed checks are the errors, in display order.
  EXPECT_EQ(Ids(Opened(db.Checks_GetErrorsFromReportSetAndPeriod(set, p, NewRows()))), (QList<qint64>{2}));
  // The same pair again keeps the copy and its results.
  Opened(db.Checks_GetAllFromReportSetAndPeriod(set, p, NewRows()));
  EXPECT_EQ(Ids(Opened(db.Checks_GetErrorsFromReportSetAndPeriod(set, p, NewRows()))), (QList<qint64>{2}));
  ASSERT_TRUE(db.Checks_UpdateRes(1, 3.5));
  ASSERT_TRUE(db.Checks_UpdateRes(2, 1.5));
  TIBDataSet* vid = Opened(db.CheckVidFO(1, true, NewRows()))->DataSet;
  EXPECT_EQ(vid->RecordCount(), 2);  // two financing types on the left
  EXPECT_EQ(db.SetCountVidFO(1, true), 2);
  EXPECT_EQ(db.SetCountVidFO(1, false), 1);
  EXPECT_EQ(Opened(db.Checks_GetFromChecksForNumGrp(1, false, NewRows()))->DataSet->RecordCount(), 2);

  // After a reconnect the connection's copy is gone: it is made again, not trusted from memory.
  db.DisconnectDB();
  ASSERT_TRUE(db.ConnectDB());
  EXPECT_EQ(Ids(Opened(db.Checks_GetAllFromReportSetAndPeriod(set, p, NewRows()))), (QList<qint64>{1, 2}));
  EXPECT_EQ(Ids(Opened(db.Checks_GetErrorsFromReportSetAndPeriod(set, p, NewRows()))), (QList<qint64>{2, 1}));  // by NUM_KS1
  // Another connection does not see this one's copy.
  fb::TConnection other;
  other.Attach(db.ConnectParams());
  EXPECT_EQ(other.ExecuteImmediate(QStringLiteral("SELECT COUNT(*) FROM TEMPCHECKS")).Rows[0][0].toInt(), 0);
}

TEST_F(Checks, ImportBookkeeping) {
  const QDate p(2024, 3, 1);
  const qint64 school = org["0100010001000000"];
  const qint64 h = Header("0100010001000000", single, p);
  const QDateTime created(QDate(2024, 4, 2), QTime(10, 0, 0));
  ASSERT_EQ(db.FormHeaders_SetDates(h, created, QDateTime(), QDateTime()), h);
  const QDateTime period(p, QTime(0, 0));
  EXPECT_TRUE(db.Import_CheckNewOtch(period, QStringLiteral("0100010001000000"), created.addSecs(3)));
  EXPECT_FALSE(db.Import_CheckNewOtch(period, QStringLiteral("0100010001000000"), created.addSecs(10)));
  EXPECT_TRUE(db.Import_CheckNewOtch(period, QStringLiteral("0100010001000000"), created.addSecs(-60)));
  EXPECT_TRUE(db.FormHeaders_SetDateAccept(school, p, created.addDays(1)));
  EXPECT_TRUE(db.Import_CheckNewOtch(period, QStringLiteral("0100010001000000"), created.addSecs(10)));
  EXPECT_EQ(db.ImportFNS_GetDateCreate(h), QStringLiteral("02.04.2024"));
  EXPECT_EQ(db.ImportFNS_GetDateCreate(987654), QString());

  TRekvArray rekv;
  rekv[REKV_INN] = QStringLiteral("7701000001");
  rekv[REKV_KPP] = QStringLiteral("770101001");
  db.OrgRekv_Syn(school, rekv);
  db.LinkData(QStringLiteral("Main"));
  TIBDataSet* fns = Opened(db.ImportFNS_GetRekvOrg(school, NewRows()))->DataSet;
  ASSERT_EQ(fns->RecordCount(), 1);
  EXPECT_EQ(fns->FieldText(QStringLiteral("KPP")), QStringLiteral("770101001"));

  // The field code of a template cell; codes from a file are bound, quotes included.
  ASSERT_GT(db.FormMeta_Syn(single, QStringLiteral("UF1_010"), QStringLiteral("n"), 2), 0);
  ASSERT_GT(db.TempFormMeta_Syn(single, QStringLiteral("UF1_010"), QStringLiteral("n"), 2, 14, 4, true), 0);
  ASSERT_TRUE(db.TempFormStrs_Syn(single, 14, QStringLiteral("010"), QStringLiteral("Доходы"), QStringLiteral("A1")));
  EXPECT_EQ(db.ImportFK_SetMC(QStringLiteral("010"), 4, QString()), QStringLiteral("UF1_010"));
  EXPECT_EQ(db.ImportFK_SetMC(QStringLiteral("010"), 4, QStringLiteral("A1")), QStringLiteral("UF1_010"));
  EXPECT_EQ(db.ImportFK_SetMC(QStringLiteral("010"), 4, QStringLiteral("***")), QStringLiteral("UF1_010"));
  EXPECT_EQ(db.ImportFK_SetMC(QStringLiteral("010"), 4, QStringLiteral("B2")), QString());
  EXPECT_EQ(db.ImportFK_SetMC(QStringLiteral("010' OR '1'='1"), 4, QString()), QString());
}

}  // namespace
