// The attribute codec on a database seeded with the demonstration catalogs: what
// a cell shows for a record attribute reads back to the same value, for every
// row of the attribute table; typed texts are refused with the window's reasons;
// codes from files and other periods find their elements by the lookup kind.

#include "DbSupport.h"
#include "TestSupport.h"
#include "app/SampleData.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "DbTestDoor.h"
#include "report/AttribCodec.h"
#include "report/FieldEntity.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

namespace {

// Catalogs whose elements carry the year they are valid in.
bool LookupYear(const QString& catalog) {
  return catalog == QLatin1String("SUBSIDIC") || catalog == QLatin1String("GOSUSL") || catalog == QLatin1String("CREASON");
}

class AttribCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(SeedSampleData(&ids, &error)) << error.toStdString();
    ctx.Db = &db;
    ctx.Year = 2024;
  }
  // The id and code of an element of a catalog: the one with `code`, or the
  // first with a code when `code` is empty. A catalog the demonstration data
  // leave empty gets an element of the test's own (valid in the year where the
  // catalog has years).
  std::pair<qint64, QString> Element(const QString& catalog, const QString& code = QString()) {
    std::pair<qint64, QString> found(0, code);
    if (!code.isEmpty()) {
      const qint64 id = catalog == QLatin1String("ACCOUNT") ? db.Account_GetIdByCodeAndYear(code, ctx.Year)
                                                            : db.Catalog_GetIdByCode(catalog, code);
      found.first = id > 0 ? id : 0;
    } else {
      found = TestExecute(db, found, [&] {
        const fb::TRowSet r = TestExec(db, QStringLiteral("SELECT FIRST 1 ID, CATELCODE FROM ") + catalog +
                                      QStringLiteral(" WHERE CATELCODE <> '' ORDER BY ID"));
        if (r.Rows.isEmpty()) return std::pair<qint64, QString>(0, QString());
        return std::pair<qint64, QString>(r.Rows[0][0].toLongLong(), r.Rows[0][1].toString().trimmed());
      });
    }
    if (found.first > 0 || catalog == QLatin1String("ACCOUNT")) return found;
    const QString c = !code.isEmpty() ? code
                      : catalog == QLatin1String("KBK") ? QStringLiteral("71011302991010000130")
                                                        : QStringLiteral("77");
    const bool byYear = catalog == QLatin1String("SUBSIDIC") || catalog == QLatin1String("GOSUSL") ||
                        catalog == QLatin1String("CREASON");
    const qint64 id = TestExecute(db, qint64(-1), [&] {
      const fb::TRowSet r = TestExec(db, QStringLiteral("INSERT INTO %1 (ID, CATELCODE, CATELNAME, CATELNAMESHORT, YEARZ) "
                                                   "VALUES (GEN_ID(GEN_%1_ID, 1), :C, :N, :S, :Y) RETURNING ID")
                                        .arg(catalog),
                                    {{QStringLiteral("C"), c},
                                     {QStringLiteral("N"), QStringLiteral("Элемент %1 %2").arg(catalog, c)},
                                     {QStringLiteral("S"), QStringLiteral("Эл. %1").arg(catalog)},
                                     {QStringLiteral("Y"), LookupYear(catalog) ? QVariant(ctx.Year) : QVariant()}});
      if (r.Rows.isEmpty()) return qint64(-1);
      const qint64 added = r.Rows[0][0].toLongLong();
      // Reasons are looked up among those of type 0.
      if (catalog == QLatin1String("CREASON"))
        TestExec(db, QStringLiteral("UPDATE CREASON SET CATELTYPE = 0 WHERE ID = :ID"), {{QStringLiteral("ID"), added}});
      return added;
    });
    EXPECT_GT(id, 0) << catalog.toStdString() << ": " << db.GetLastError().toStdString();
    return {id > 0 ? id : 0, c};
  }

  TTestDb tdb;
  TdmDB& db = tdb.db();
  TSampleIds ids;
  TCodecContext ctx;
};

// The attributes a cell of that show kind reads back, beside the attribute itself.
QList<TFieldAttribEnum> ReadBack(TFieldAttribEnum a) {
  switch (a) {
    case FLD_SCH: return {FLD_ACCD, FLD_KBKD, FLD_FIN, FLD_KOSGU};
    case FLD_ACCD: return {FLD_ACCD, FLD_KBKD, FLD_FIN};
    case FLD_ACCC: return {FLD_ACCC, FLD_KBKC};
    case FLD_ACCDFIN: return {FLD_ACCDFIN, FLD_KBKD, FLD_FIN1};
    case FLD_KBK: return {FLD_KBK, FLD_KOSGU};
    case FLD_KRDOCDATE: return {FLD_KRDOCDATE, FLD_YEAR};
    default: return {a};
  }
}

}  // namespace

TEST_F(AttribCodec, EveryAttributeReadsBackWhatItShows) {
  const auto [fin, finCode] = Element(QStringLiteral("FIN"), QStringLiteral("1"));
  const auto [account, accountCode] = Element(QStringLiteral("ACCOUNT"), QStringLiteral("020511000"));
  // From 2021 an asset account takes the KOSGU of its analytic group (56x).
  const auto [kosgu, kosguCode] = Element(QStringLiteral("KOSGU"), QStringLiteral("561"));
  const auto [kbk, kbkCode] = Element(QStringLiteral("KBK"));
  ASSERT_GT(fin, 0);
  ASSERT_GT(account, 0);
  ASSERT_GT(kosgu, 0);
  int covered = 0;
  for (int i = 0; i < kFieldAttribCount; ++i) {
    const TFieldAttribEnum a = TFieldAttribEnum(i);
    const TFieldMRDesc& d = FieldMRDescTable[size_t(i)];
    SCOPED_TRACE(AttribName(a).toStdString());
    // The values the attribute can hold, each with the value type of its cell.
    QList<QPair<TFieldMR, TValTypeEnum>> values;
    TFieldMR r;
    switch (d.Show) {
      case SHOW_SCH:
      case SHOW_ACCOUNT:
        r[FLD_FIN] = fin;
        r[FLD_FIN1] = fin;
        r[a == FLD_SCH ? FLD_ACCD : a] = account;
        if (a == FLD_SCH) r[FLD_KOSGU] = kosgu;
        values.append({r, TValTypeEnum::STR});
        if (kbk > 0) {
          r[a == FLD_ACCC ? FLD_KBKC : FLD_KBKD] = kbk;
          values.append({r, TValTypeEnum::STR});
        }
        break;
      case SHOW_KBK:
        if (kbk <= 0) break;
        r[FLD_KBK] = kbk;
        r[FLD_KOSGU] = qint64(0);
        values.append({r, TValTypeEnum::STR});
        break;
      case SHOW_DATE:
        r[a] = QDateTime(QDate(2024, 3, 15), QTime(0, 0));
        if (a == FLD_KRDOCDATE) r[FLD_YEAR] = r[a];
        values.append({r, TValTypeEnum::STR});
        break;
      case SHOW_YEAR:
        r[a] = QDateTime(QDate(2023, 1, 1), QTime(0, 0));
        values.append({r, TValTypeEnum::STR});
        break;
      case SHOW_VALUE:
        if (d.FldType == kKindDouble) {
          for (double v : {4996620.0, 0.07, -200.1, 123456789012.34, 1234.5}) {
            r[a] = v;
            values.append({r, TValTypeEnum::FLT});
          }
        } else if (d.FldType == kKindInt || d.FldType == kKindId) {
          for (int v : {42, -7, 1000000}) {
            r[a] = MakeFieldValue(a, v);
            values.append({r, TValTypeEnum::INT});
          }
        } else {
          const int max = d.MaxLength > 0 ? d.MaxLength : 1024;
          for (const QString& v : {QStringLiteral("Итог, 5%"), QString(max, QChar(0x0416))}) {
            r[a] = v;
            values.append({r, TValTypeEnum::STR});
          }
        }
        break;
      default: {  // an element of the attribute's catalog
        const auto [id, code] = Element(QString(d.Sprav));
        if (id <= 0) {
          ADD_FAILURE() << "the test database has no element of " << d.Sprav.data();
          continue;
        }
        r[a] = id;
        values.append({r, TValTypeEnum::STR});
        // A code from a file finds the same element.
        // (Reasons are those of the form that has them, report 86.)
        EXPECT_EQ(LookupId(db, a, code, ctx.Year, d.Lookup == LOOKUP_REASON ? 86 : 0), id);
        break;
      }
    }
    ASSERT_FALSE(values.isEmpty()) << "no value to test";
    for (bool grouped : {false, true}) {
      ctx.Grouped = grouped;
      for (const auto& [record, type] : values) {
        const TCellTexts shown = Format(record, a, type, ctx);
        QString kosguText;
        for (const auto& [offset, text] : shown.Beside)
          if (offset == 3) kosguText = text;
        // Typed into a cell of a fresh record: the record holds the value again.
        // (An element chosen in its dialog stays as chosen: its code is not typed.)
        TFieldMR read;
        if (ChosenInDialog(a)) read = record;
        if (a == FLD_ACCC) read[FLD_FIN] = record[FLD_FIN];  // the row's financing type, which the cell shows
        QString cell, error;
        ASSERT_TRUE(Parse(shown.Text, a, type, ctx, kosguText, 0, read, &cell, &error))
            << shown.Text.toStdString() << ": " << error.toStdString();
        for (TFieldAttribEnum b : ReadBack(a))
          EXPECT_TRUE(FieldValuesEqual(read[b], record[b]))
              << AttribName(b).toStdString() << " shown as «" << shown.Text.toStdString() << "» read "
              << FieldValueToText(read[b]).toStdString() << ", was " << FieldValueToText(record[b]).toStdString();
        // ... and shows the same text.
        EXPECT_EQ(Format(read, a, type, ctx).Text, shown.Text);
        ++covered;
      }
    }
  }
  EXPECT_GE(covered, 2 * kFieldAttribCount);
}

TEST_F(AttribCodec, TypedTextsAreRefusedWithTheReasonAndTheRecordKeepsItsValues) {
  const struct {
    TFieldAttribEnum attrib;
    TValTypeEnum type;
    bool positive;
    const char* text;
    const char* error;
  } cases[] = {
      {FLD_SUM1, TValTypeEnum::FLT, false, "12,345", "«12,345»: в ячейке допускается не более двух знаков после запятой"},
      {FLD_SUM1, TValTypeEnum::FLT, false, "1.234,50",
       "«1.234,50»: это не число. Сумму пишут цифрами, например: 1 234,50 или -200"},
      {FLD_SUM1, TValTypeEnum::FLT, false, "1234567890123456", "«1234567890123456»: слишком длинное число (не более 15 значащих цифр)"},
      {FLD_KRDOCNUM, TValTypeEnum::INT, true, "-5", "«-5»: в этой ячейке допускаются только положительные числа"},
      {FLD_KRDOCNUM, TValTypeEnum::INT, false, "2,5", "«2,5»: в этой ячейке допускаются только целые числа"},
      {FLD_DATE1, TValTypeEnum::STR, false, "31.02.2024", "«31.02.2024»: это не дата. Пишите дату так: 31.12.2024"},
      {FLD_YEAR, TValTypeEnum::STR, false, "202", "«202»: это не год. Пишите год четырьмя цифрами, например: 2024"},
      {FLD_STR2, TValTypeEnum::STR, false, "1234567890123",
       "Текст длиннее 12 знаков не помещается в эту графу (в нем 13 знаков)."},
      {FLD_KOSGU, TValTypeEnum::STR, false, " 999 ", "«999»: такого кода нет в справочнике"},
      {FLD_SCH, TValTypeEnum::STR, false, "1999999", "«1999999»: такого кода нет в справочнике"},
      {FLD_DEALTYPE, TValTypeEnum::STR, false, "нет такого", "«нет такого»: такого кода нет в справочнике"},
  };
  TFieldMR before;
  before[FLD_SUM1] = 5.0;
  before[FLD_KRDOCNUM] = 3;
  before[FLD_DATE1] = QDateTime(QDate(2024, 1, 9), QTime(0, 0));
  before[FLD_STR2] = QStringLiteral("старое");
  before[FLD_KOSGU] = Element(QStringLiteral("KOSGU"), QStringLiteral("120")).first;
  before[FLD_ACCD] = Element(QStringLiteral("ACCOUNT"), QStringLiteral("020511000")).first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ctx.PositiveIntegers = c.positive;
    TFieldMR r = before;
    QString shown, error;
    EXPECT_FALSE(Parse(QString::fromUtf8(c.text), c.attrib, c.type, ctx, QString(), 7, r, &shown, &error));
    EXPECT_EQ(error, QString::fromUtf8(c.error));
    EXPECT_EQ(r, before);
  }
  // A single-value field keeps its value as well.
  TField f;
  f.ValType = TValTypeEnum::FLT;
  f.ValueFlt = 5;
  QString shown, error;
  EXPECT_FALSE(ParseField(QStringLiteral("12,345"), f, ctx, &shown, &error));
  EXPECT_EQ(f.ValueFlt, 5);
  EXPECT_TRUE(ParseField(QStringLiteral("-1 234,5"), f, ctx, &shown, &error));
  EXPECT_EQ(f.ValueFlt, -1234.5);
  EXPECT_EQ(shown, QStringLiteral("-1234,50"));
}

TEST_F(AttribCodec, CodesWhoseFormChangedWithTheYear) {
  const struct {
    const char* code;
    int year;
    const char* shown;
  } kbk[] = {
      {"71011302991010000130", 2024, "11302991010000130"},
      {"71011302991010000130", 2016, "11302991010000130"},
      {"71011302991010000130", 2015, "71011302991010000"},
      {"1130299101", 2024, "1130299101"},  // shorter than a whole code: as it is
      {"", 2024, ""},
  };
  for (const auto& k : kbk) EXPECT_EQ(KbkYearForm(QLatin1String(k.code), k.year), QLatin1String(k.shown)) << k.code;
  const struct {
    const char* catalog;
    char accountClass;
    int year;
    const char* shown;
  } kosgu[] = {
      {"560", '2', 2021, "000"}, {"561", '2', 2024, "001"}, {"730", '3', 2021, "000"}, {"211", '1', 2024, "211"},
      {"561", '2', 2020, "561"},
  };
  for (const auto& k : kosgu) {
    SCOPED_TRACE(k.catalog);
    const QChar cls = QLatin1Char(k.accountClass);
    EXPECT_EQ(KosguShownForm(QLatin1String(k.catalog), cls, k.year), QLatin1String(k.shown));
    // "000" stays "000": it is the code of no analytic group.
    const QString back = KosguCatalogForm(QLatin1String(k.shown), cls, k.year);
    EXPECT_EQ(back, QLatin1String(k.shown) == QLatin1String("000") ? QStringLiteral("000") : QLatin1String(k.catalog));
  }
  EXPECT_EQ(KosguCatalogForm(QString(), QLatin1Char('2'), 2024), QString());
}
