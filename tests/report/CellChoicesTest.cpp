// The catalog choices of the data entry window as the engine describes them:
// which lists a cell offers (caption, filter groups, the group chosen at first,
// the rows each group shows with its year and values bound, the row the list
// stands on), what the chosen rows write, and that the written texts are read
// back into the record by the report's own parsing and survive saving.

#include "ChoiceTestSupport.h"
#include "DbSupport.h"
#include "TestSupport.h"
#include "app/SampleData.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/CellChoices.h"
#include "report/FieldRender.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

QStringList Words(const char* text) {
  return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

class CellChoices : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(SeedSampleData(&ids, &error)) << error.toStdString();
    ASSERT_TRUE(SeedChoiceCatalogs(db, &error)) << error.toStdString();
  }

  static TChoiceContext Ctx(TFieldAttribEnum attrib, qint64 report, int group, int year = 2024,
                            const char* cell = "", const char* sub = "", int orgType = 2) {
    TChoiceContext c;
    c.Db = dmDB;  // the test database
    c.Attrib = attrib;
    c.ReportId = report;
    c.Group = group;
    c.Year = year;
    c.CellText = QString::fromUtf8(cell);
    c.ReportSubCode = QString::fromUtf8(sub);
    c.OrgType = orgType;
    c.FinCode = QStringLiteral("4");
    return c;
  }

  // What a selection dialog shows for the lists of a choice: every list browsed
  // on a slot of its own, the group at the place-holder with the extra condition
  // of the list it follows, run again with the list's parameters, standing on
  // the position (as the window's executor does).
  struct TShown {
    QStringList Rows;  // the fields the list stands on by (the first column without a position), of every row
    QString Stands;    // the row it stands on; empty when the position names none
    TIBDataSet* DataSet = nullptr;
  };
  QList<TShown> Show(const TChoice& choice, QList<int> groups = {}) {
    QList<TShown> shown;
    for (int i = 0; i < choice.Lists.size(); ++i) {
      const TChoiceList& l = choice.Lists[i];
      db.LinkData(QStringLiteral("Alter%1").arg(i + 3));
      TDataSource* src = db.Choice_Browse(l.Browse, l.Catalog, l.Params);
      EXPECT_TRUE(src->DataSet->Active()) << db.GetLastError().toStdString();
      QString extra;
      if (l.Follow.Leader >= 0) extra = ChoiceFollowCondition(l.Follow, *shown[l.Follow.Leader].DataSet);
      QString sql = src->DataSet->SelectSQL;
      sql.replace(QStringLiteral("/*FILTER*/"), QStringLiteral(" and ") + l.Conditions[groups.value(i, l.Selected)] + extra);
      EXPECT_TRUE(db.ReopenWith(src->DataSet, sql, {})) << db.GetLastError().toStdString() << "\n" << sql.toStdString();
      TShown s;
      s.DataSet = src->DataSet;
      const QStringList key = l.Position.Fields.isEmpty() ? QStringList{l.Fields[0]} : l.Position.Fields;
      for (int r = 0; r < s.DataSet->RecordCount(); ++r) {
        QString text;
        for (const QString& f : key) text += s.DataSet->Text(r, s.DataSet->FieldIndex(f)).trimmed();
        s.Rows << text;
      }
      const int at = ChoicePositionRow(*s.DataSet, l.Position);
      if (at >= 0) {
        s.DataSet->SetRecNo(at + 1);
        s.Stands = s.Rows[at];
      } else {
        s.DataSet->First();
      }
      shown << s;
    }
    return shown;
  }

  TTestDb tdb;
  TdmDB& db = tdb.db();
  TSampleIds ids;
};

// ---------------------------------------------------------------------------
// The lists

struct TListCase {
  const char* names;     // the filter groups, "|"-separated
  const char* selected;  // the group applied at first
  const char* rows;      // the rows of that group ("" not checked, "-" none)
  const char* stands;    // the row the list stands on ("" none)
};
struct TChoiceCase {
  const char* what;
  TFieldAttribEnum attrib;
  qint64 report;
  int group;
  int year;
  const char* cell;
  const char* sub;
  int orgType;
  const char* caption;
  std::vector<TListCase> lists;
};

const char* const kAllAccounts2019 =
    "020111000 020121000 020511000 020521000 020521560 020541000 020611000 020621000 020623000 020626000 020931000 "
    "030211000 030221000 030223000 030226000 050207000 050211000 050212000 050217000";
const char* const kKbk2024 =
    "00011302991010000130 71000000000000000000 71001020000000000000 71001021100100000121 71001050201100000510 "
    "71007020110100590611 7100702012E154010611 71011302991010000130";

TEST_F(CellChoices, EachCellOffersItsListsWithTheirFiltersYearsAndPosition) {
  const TChoiceCase cases[] = {
      {"account and financing type", FLD_ACCDFIN, kForm98, 1, 2024, "20-4", "", 2, "Выбор кода счета и вида ФО",
       {{"Все|Основные|Забалансовые", "Все", "", "20"}, {"Все", "Все", "1 2 3 4 5 6 7", "4"}}},
      {"account and financing type, prefix in front", FLD_ACCDFIN, kForm98, 1, 2024, "420521000", "", 2,
       "Выбор кода счета и вида ФО", {{"Все|Основные|Забалансовые", "Все", "", "020521000"}, {"Все", "Все", "", "4"}}},
      {"accounts of 2018", FLD_ACCDFIN, kForm98, 1, 2018, "020531000", "", 2, "Выбор кода счета и вида ФО",
       {{"Все|Основные|Забалансовые", "Все", "020521000 020531000", "020531000"}, {"Все", "Все", "", ""}}},
      {"debit account of a group of form 128", FLD_ACCD, 128, 2, 2024, "", "", 2, "Выбор счета",
       {{"Все|Основные|Выбранные", "Выбранные", "020111000", ""}}},
      {"debit account of form 129, group 1 (form 779)", FLD_ACCD, 129, 1, 2024, "", "779", 2, "Выбор счета",
       {{"Все|Основные|Выбранные", "Выбранные", "020121000", ""}}},
      {"debit account of form 128 outside groups", FLD_ACCD, 128, 0, 2024, "120111000", "", 2, "Выбор счета",
       {{"Все|Основные", "Основные", "", "020111000"}}},
      {"credit account of form 80", FLD_ACCC, 80, 1, 2024, "", "", 2, "Выбор счета", {{"Все|Основные", "Основные", "", ""}}},
      {"obligations of form 113, group 3", FLD_ACCD, 113, 3, 2024, "", "", 2, "Выбор счета и КБК",
       {{"050211|050212|050207", "050211", "050211000", ""}, {"Все|Доходы|Расходы|Ист.фин.|Прочие", "Все", "", ""}}},
      {"obligations of form 114, group 4", FLD_ACCC, 114, 4, 2024, "", "", 2, "Выбор счета и КБК",
       {{"050211|050212|050207", "050207", "050217000", ""}, {"Все|Доходы|Расходы|Ист.фин.|Прочие", "Все", "", ""}}},
      {"obligations of form 113, group 2", FLD_ACCD, 113, 2, 2024, "", "", 2, "Выбор счета и КБК",
       {{"050211|050212|050207", "050212", "050212000", ""}, {"Все|Доходы|Расходы|Ист.фин.|Прочие", "Все", "", ""}}},
      // The KBK of an account cell is shown without its first three characters:
      // the list stands on the code that begins with "710" and them.
      {"account and KBK", FLD_ACCD, 2, 1, 2024, "11302991010000130 420521000", "", 2, "Выбор счета и КБК",
       {{"Все|Основные", "Все", kAllAccounts2019, "020521000"},
        {"Все|Доходы|Расходы|Ист.фин.|Прочие", "Все", kKbk2024, "71011302991010000130"}}},
      {"KBK of 2015", FLD_ACCC, 2, 1, 2015, "", "", 2, "Выбор счета и КБК",
       {{"Все|Основные", "Все", "", ""},
        {"Все|Доходы|Расходы|Ист.фин.|Прочие", "Все", "71001020000000000000 71001050201100000510 71011302991010000131", ""}}},
      {"expense KBK, sections", FLD_KBK, 88, 1, 2024, "71001020000000000000", "", 2, "Выбор КБК",
       {{"Все расходы|Разделы/подразделы|Разделы/подразделы/ЦСР|Национальные проекты", "Разделы/подразделы",
         "71001020000000000000", "71001020000000000000"}}},
      {"expense KBK, programmes", FLD_KBK, 89, 1, 2024, "", "", 2, "Выбор КБК",
       {{"Все расходы|Разделы/подразделы|Разделы/подразделы/ЦСР|Национальные проекты", "Разделы/подразделы/ЦСР",
         "71001020000000000000 71001021100100000121", ""}}},
      {"expense KBK, national projects", FLD_KBK, 131, 1, 2024, "", "", 2, "Выбор КБК",
       {{"Все расходы|Разделы/подразделы|Разделы/подразделы/ЦСР|Национальные проекты", "Национальные проекты",
         "7100702012E154010611", ""}}},
      {"expense KBK of group 4 of form 58", FLD_KBK, 58, 4, 2024, "", "", 2, "Выбор КБК",
       {{"Все расходы|Разделы/подразделы|Разделы/подразделы/ЦСР|Национальные проекты", "Все расходы",
         "71001020000000000000 71001021100100000121 71007020110100590611 7100702012E154010611", ""}}},
      {"KBK of form 86, group 2", FLD_KBK, 86, 2, 2024, "71011302991010000130", "", 2, "Выбор КБК",
       {{"Все|Доходы|Расходы|Ист.фин.|Прочие", "Расходы",
         "71001020000000000000 71001021100100000121 71007020110100590611 7100702012E154010611", ""}}},
      {"KBK and KOSGU up to 2015", FLD_KBK, 87, 1, 2015, "71001020000000000000 211", "", 2, "Выбор КБК и КОСГУ",
       {{"Все|Доходы|Расходы|Ист.фин.|Прочие", "Расходы", "71001020000000000000", "71001020000000000000"},
        {"Все|Доходы|Расходы|Все нижнего уровня|Доходы нижнего уровня|Расходы нижнего уровня", "Расходы",
         "210 211 213 221 223 225 226 310 340", "211"}}},
      {"KBK of form 84, group 1", FLD_KBK, 84, 1, 2024, "", "", 2, "Выбор КБК",
       {{"Все|Доходы|Расходы|Ист.фин.|Прочие", "Доходы", "00011302991010000130 71011302991010000130", ""}}},
      {"KBK of form 84, group 2", FLD_KBK, 84, 2, 2024, "", "", 2, "Выбор КБК",
       {{"Все|Доходы|Расходы|Ист.фин.|Прочие", "Ист.фин.", "71001050201100000510", ""}}},
      {"KBK of form 136, group 2", FLD_KBK, 136, 2, 2024, "", "", 2, "Выбор КБК",
       {{"Все|Доходы|Расходы|Ист.фин.|Прочие", "Доходы", "00011302991010000130 71011302991010000130", ""}}},
      {"KBK of a debt", FLD_KBKD, kForm98, 2, 2024, "00011302991010000130", "", 2, "Выбор КБК",
       {{"Все|Доходы|Расходы|Ист.фин.|Прочие", "Все", kKbk2024, "00011302991010000130"}}},
      {"KBK of a credit", FLD_KBKC, kForm98, 2, 2024, "", "", 2, "Выбор КБК",
       {{"Все|Доходы|Расходы|Ист.фин.|Прочие", "Все", kKbk2024, ""}}},
      {"KOSGU of form 125", FLD_KOSGU, 125, 1, 2024, "213", "", 2, "Выбор КОСГУ",
       {{"Все|Доходы|Расходы|Все нижнего уровня|Доходы нижнего уровня|Расходы нижнего уровня",
         "Расходы нижнего уровня", "211 213 221 223 225 226 310 340", "213"}}},
      {"KOSGU elsewhere", FLD_KOSGU, 2, 1, 2024, "", "", 2, "Выбор КОСГУ",
       {{"Все|Доходы|Расходы|Все нижнего уровня|Доходы нижнего уровня|Расходы нижнего уровня", "Все",
         "120 130 140 150 180 210 211 213 221 223 225 226 310 340 560 561 562 661 730 731 831", ""}}},
      {"KVR", FLD_KVR, 2, 1, 2024, "", "", 2, "Выбор КВР", {{"Все|Все нижнего уровня", "Все нижнего уровня", "111 119 240 244 851", ""}}},
      {"subsidies of form 762, budget institution", FLD_SUBSIDIC, 2, 1, 2024, "S3", "762", 2, "Выбор субсидии на иные цели",
       {{"Все|Для бюджетных учреждений|Для автономных учреждений", "Для бюджетных учреждений", "S1 S3", "S3"}}},
      {"subsidies of form 79, autonomous institution", FLD_SUBSIDIC, 79, 1, 2024, "", "", 3,
       "Выбор субсидии на иные цели",
       {{"Все|Для бюджетных учреждений|Для автономных учреждений", "Для автономных учреждений", "S2 S3", ""}}},
      {"subsidies before 2019", FLD_SUBSIDIC, 136, 1, 2018, "", "", 2, "Выбор субсидии на иные цели",
       {{"Все|Для бюджетных учреждений|Для автономных учреждений", "Все", "-", ""}}},
      {"target programmes", FLD_SUBSIDIC, 2, 1, 2024, "P1", "", 2, "Выбор целевой программы", {{"Все", "Все", "P1", "P1"}}},
      {"reasons of this and the previous year", FLD_CREASON, 86, 1, 2024, "", "", 2, "Выбор причины",
       {{"Все", "Все", "R1 R2", ""}}},
      {"reasons of 2016", FLD_CREASON, 86, 1, 2016, "", "", 2, "Выбор причины", {{"Все", "Все", "-", ""}}},
      {"services of form 116", FLD_GOSUSL, 116, 1, 2024, "", "", 2, "Выбор гос.услуги", {{"Все", "Все", "G1", ""}}},
      {"indicators", FLD_GOSUSL, 2, 1, 2024, "", "", 2, "Выбор показателя", {{"Все", "Все", "I1", ""}}},
      {"budget sections", FLD_RAZDB, 2, 1, 2024, "0702", "", 2, "Разделы/подразделы бюджета",
       {{"Все|Разделы|Разделы/подразделы", "Разделы/подразделы", "0102 0702", "0702"}}},
      {"lines of group 1", FLD_ITSTR, 2, 1, 2024, "", "", 2, "Строки для ввода", {{"Все", "Все", "0101 0102", ""}}},
      {"lines of group 2", FLD_ITSTR, 2, 2, 2024, "0201", "", 2, "Строки для ввода", {{"Все", "Все", "0201", "0201"}}},
      {"financial investments", FLD_FINVL, 2, 1, 2024, "", "", 2, "Выбор вида финансового вложения", {{"Все", "Все", "01", ""}}},
      {"territories", FLD_OKATO2, 2, 1, 2024, "", "", 2, "Выбор ОКТМО/ОКАТО", {{"Все", "Все", "45000000", ""}}},
      {"chapters", FLD_KGBK, 2, 1, 2024, "", "", 2, "Выбор кода главы по БК", {{"Все", "Все", "710", ""}}},
      {"budget elements", FLD_ELEMB, 2, 1, 2024, "", "", 2, "Выбор кода элемента бюджета", {{"Все", "Все", "02", ""}}},
      {"bank accounts", FLD_BACC, 2, 1, 2024, "", "", 2, "Выбор банковского счета", {{"Все", "Все", "40701810000000000001", ""}}},
      {"activities", FLD_OKVED, 2, 1, 2024, "", "", 2, "Выбор ОКВЭД", {{"Все", "Все", "85.14", ""}}},
      {"financing type", FLD_FIN1, kForm98, 1, 2024, "2", "", 2, "Выбор вида финансового обеспечения",
       {{"Все", "Все", "1 2 3 4 5 6 7", "2"}}},
      {"debt combinations of group 2", FLD_SCH, 2, 2, 2024, "420621", "", 2, "Выбор счета и КОСГУ",
       {{"Все", "Все", "20621000", "20621000"}, {"Все|Доходы|Расходы|Ист.фин.|Прочие", "Все", kKbk2024, ""}}},
      {"credit combinations", FLD_SCH, 2, 1, 2024, "", "K", 2, "Выбор счета и КОСГУ",
       {{"Все", "Все", "30221", ""}, {"Все", "Все", "000 731", ""}, {"Все|Доходы|Расходы|Ист.фин.|Прочие", "Все", "", ""}}},
      // From 2021 the KOSGU cell shows "00" and the third character; the list stands on the code.
      {"asset combinations from 2021", FLD_SCH, 2, 1, 2024, "420521", "", 2, "Выбор счета и КОСГУ",
       {{"Все", "Все", "20521 30211", "20521"}, {"Все", "Все", "000 561 562", "561"}, {"Все|Доходы|Расходы|Ист.фин.|Прочие", "Все", "", ""}}},
      {"liability combinations before 2021", FLD_SCH, 2, 1, 2020, "430211", "", 2, "Выбор счета и КОСГУ",
       {{"Все", "Все", "20521 30211", "30211"}, {"Все", "Все", "000 730 731 831", "731"}, {"Все|Доходы|Расходы|Ист.фин.|Прочие", "Все", "", ""}}},
  };
  for (const TChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    TChoiceContext ctx = Ctx(c.attrib, c.report, c.group, c.year, c.cell, c.sub, c.orgType);
    // The KOSGU cell of a debt account: the combination's own in group 2, else as shown in that year.
    if (c.attrib == FLD_SCH)
      ctx.RightText = c.group == 2 ? QStringLiteral("000") : c.year >= 2021 ? QStringLiteral("001") : QStringLiteral("731");
    const TChoice choice = CellChoice(ctx);
    EXPECT_EQ(choice.Caption, QString::fromUtf8(c.caption));
    ASSERT_EQ(choice.Lists.size(), qsizetype(c.lists.size()));
    const QList<TShown> shown = Show(choice);
    for (size_t i = 0; i < c.lists.size(); ++i) {
      SCOPED_TRACE(i);
      const TChoiceList& l = choice.Lists[int(i)];
      const TListCase& e = c.lists[i];
      EXPECT_EQ(l.Names.join(QLatin1Char('|')), QString::fromUtf8(e.names));
      ASSERT_EQ(l.Conditions.size(), l.Names.size());
      EXPECT_EQ(l.Names.value(l.Selected), QString::fromUtf8(e.selected));
      if (*e.rows) {
        EXPECT_EQ(shown[int(i)].Rows, QString::fromUtf8(e.rows) == QLatin1String("-") ? QStringList() : Words(e.rows));
      }
      EXPECT_EQ(shown[int(i)].Stands, QString::fromUtf8(e.stands));
      // Values are bound, never part of the query or of a condition (the years
      // the rules themselves name aside).
      const QString sql = shown[int(i)].DataSet->SelectSQL;
      QStringList values = {QStringLiteral("020111000"), QStringLiteral("020121000"), QStringLiteral("'0%1'").arg(c.group)};
      for (int y : {c.year, c.year - 1})
        if (y != 2016 && y != 2018 && y != 2019 && y != 2021) values << QString::number(y);
      for (const QString& value : values)
        EXPECT_FALSE(sql.contains(value)) << value.toStdString() << " in " << sql.toStdString();
    }
  }
}

TEST_F(CellChoices, FiltersBeyondTheFirstAndAttributesWithoutAChoice) {
  // The other groups of the account lists.
  const TChoice accFin = CellChoice(Ctx(FLD_ACCDFIN, kForm98, 1));
  EXPECT_EQ(Show(accFin, {2, 0})[0].Rows, (QStringList{"20", "21"}));
  const QStringList main = Show(accFin, {1, 0})[0].Rows;
  EXPECT_FALSE(main.contains(QStringLiteral("020521560")));
  EXPECT_FALSE(main.contains(QStringLiteral("20")));
  EXPECT_TRUE(main.contains(QStringLiteral("020521000")));
  // Every account offered for selection of 2019 on; off-balance ones only with them all.
  const TChoice acc128 = CellChoice(Ctx(FLD_ACCD, 128, 1));
  EXPECT_EQ(Show(acc128, {0})[0].Rows, Words(kAllAccounts2019));
  // KOSGU of lower level: "210" has a lower level ("211"), "310" has none.
  const TChoice kosgu = CellChoice(Ctx(FLD_KOSGU, 2, 1));
  EXPECT_EQ(Show(kosgu, {3})[0].Rows,
            Words("120 130 140 150 180 211 213 221 223 225 226 310 340 561 562 661 731 831"));
  EXPECT_EQ(Show(kosgu, {4})[0].Rows, Words("120 130 140 150 180"));
  // No catalog choice: list editors, dates, amounts, the source document.
  for (TFieldAttribEnum a : {FLD_DEALTYPE, FLD_KRDOCDATE, FLD_SUM1, FLD_KRDOCTYPE, FLD_STRMEMO, FLD_STANDARD})
    EXPECT_TRUE(CellChoice(Ctx(a, 2, 1)).Lists.isEmpty()) << AttribName(a).toStdString();
}

// ---------------------------------------------------------------------------
// What the chosen rows write

QVariantMap Row(std::initializer_list<std::pair<const char*, QVariant>> fields) {
  QVariantMap m;
  for (const auto& [k, v] : fields) m.insert(QLatin1String(k), v);
  return m;
}

TEST_F(CellChoices, ChosenRowsWriteTheCellNeighboursAndRecord) {
  const QVariantMap account = Row({{"ID", 501}, {"CATELCODE", "020521000"}, {"CATELNAME", "Расчеты по доходам"}});
  const QVariantMap offBalance = Row({{"ID", 502}, {"CATELCODE", "20"}, {"CATELNAME", "Задолженность дебиторов"}});
  const QVariantMap fin4 = Row({{"ID", 4}, {"CATELCODE", "4"}});
  const QVariantMap kbk = Row({{"ID", 7}, {"CATELCODE", "71011302991010000130"}});
  const QVariantMap kosgu = Row({{"ID", 8}, {"CATELCODE", "561"}});
  const QVariantMap comb = Row({{"SCH_DK1", "205"}, {"SCH_DK2", "21"}, {"SCH_DK3", "000"}});
  const QVariantMap element =
      Row({{"ID", 9}, {"CATELCODE", "S1"}, {"CATELNAME", "Субсидия на ремонт"}, {"CATELNAMESHORT", "Ремонт"}});
  TFieldMR withDk, withoutDk;
  withDk[FLD_DK] = QStringLiteral("уже есть");
  const struct {
    const char* what;
    TFieldAttribEnum attrib;
    qint64 report;
    int group;
    int year;
    const char* cell;
    const char* sub;
    bool accWoFin;
    std::optional<TFieldMR> record;
    QList<TChosenRow> rows;
    std::optional<QString> text;
    QList<QPair<int, QString>> neighbours;
    QList<QPair<TFieldAttribEnum, QVariant>> values;
  } cases[] = {
      {"account without a financing type", FLD_ACCDFIN, kForm98, 1, 2024, "", "", false, withDk, {account, std::nullopt},
       QStringLiteral("020521000"), {}, {}},
      {"account with a financing type", FLD_ACCDFIN, kForm98, 1, 2024, "", "", false, withDk, {account, fin4},
       QStringLiteral("420521000"), {}, {}},
      {"off-balance account", FLD_ACCDFIN, kForm98, 1, 2024, "", "", false, withDk, {offBalance, std::nullopt},
       QStringLiteral("20"), {}, {}},
      {"off-balance account with a financing type", FLD_ACCDFIN, kForm98, 1, 2024, "", "", false, withDk,
       {offBalance, fin4}, QStringLiteral("20-4"), {}, {}},
      {"the KBK of the cell stays", FLD_ACCDFIN, kForm98, 1, 2024, "11302991010000130 21", "", false, withDk,
       {offBalance, fin4}, QStringLiteral("11302991010000130 20-4"), {}, {}},
      {"form 98 names the account in an empty debt text", FLD_ACCDFIN, kForm98, 1, 2024, "", "", false, withoutDk,
       {offBalance, fin4}, QStringLiteral("20-4"), {}, {{FLD_DK, QStringLiteral("Задолженность дебиторов")}}},
      {"form 106 too", FLD_ACCDFIN, 106, 1, 2024, "", "", false, withoutDk, {account, std::nullopt},
       QStringLiteral("020521000"), {}, {{FLD_DK, QStringLiteral("Расчеты по доходам")}}},
      {"other forms never", FLD_ACCDFIN, 99, 1, 2024, "", "", false, withoutDk, {account, std::nullopt},
       QStringLiteral("020521000"), {}, {}},
      {"account of form 128", FLD_ACCD, 128, 1, 2024, "", "", false, std::nullopt, {account},
       QStringLiteral("420521000"), {}, {}},
      {"account of form 128 without financing types", FLD_ACCD, 128, 1, 2024, "", "", true, std::nullopt, {account},
       QStringLiteral("020521000"), {}, {}},
      {"account and KBK from 2016", FLD_ACCC, 2, 1, 2024, "", "", false, std::nullopt, {account, kbk},
       QStringLiteral("11302991010000130 420521000"), {}, {}},
      {"account and KBK before 2016", FLD_ACCD, 113, 3, 2015, "", "", false, std::nullopt, {account, kbk},
       QStringLiteral("71011302991010000 420521000"), {}, {}},
      {"account, no KBK chosen", FLD_ACCD, 2, 1, 2024, "", "", false, std::nullopt, {account, std::nullopt},
       QStringLiteral("420521000"), {}, {}},
      {"combination, KOSGU and KBK", FLD_SCH, 2, 1, 2024, "", "", false, std::nullopt, {comb, kosgu, kbk},
       QStringLiteral("11302991010000130 420521"), {{3, QStringLiteral("561")}}, {}},
      {"combination of group 2", FLD_SCH, 2, 2, 2024, "", "", false, std::nullopt, {comb, std::nullopt},
       QStringLiteral("420521"), {{3, QStringLiteral("000")}}, {}},
      {"KBK and KOSGU", FLD_KBK, 87, 1, 2015, "", "", false, std::nullopt, {kbk, kosgu},
       QStringLiteral("71011302991010000130 561"), {}, {}},
      {"subsidy of form 762", FLD_SUBSIDIC, 2, 1, 2024, "", "762", false, std::nullopt, {element}, QStringLiteral("S1"),
       {{1, QStringLiteral("Субсидия на ремонт")}}, {{FLD_SUBSIDIC, qint64(9)}}},
      {"target programme", FLD_SUBSIDIC, 2, 1, 2024, "", "", false, std::nullopt, {element}, QStringLiteral("S1"),
       {{-1, QStringLiteral("Субсидия на ремонт")}, {1, QStringLiteral("Ремонт")}}, {{FLD_SUBSIDIC, qint64(9)}}},
      {"reason", FLD_CREASON, 86, 1, 2024, "", "", false, std::nullopt, {element}, QStringLiteral("S1"), {},
       {{FLD_CREASON, qint64(9)}, {FLD_REASON, QStringLiteral("Субсидия на ремонт")}}},
      {"service", FLD_GOSUSL, 116, 1, 2024, "", "", false, std::nullopt, {element}, QStringLiteral("S1"),
       {{1, QStringLiteral("Субсидия на ремонт")}, {2, QStringLiteral("Ремонт")}}, {{FLD_GOSUSL, qint64(9)}}},
      {"financial investment", FLD_FINVL, 2, 1, 2024, "", "", false, std::nullopt, {element}, QStringLiteral("S1"),
       {{-1, QStringLiteral("Субсидия на ремонт")}}, {}},
      {"financing type", FLD_FIN1, kForm98, 1, 2024, "", "", false, std::nullopt, {fin4}, QStringLiteral("4"), {}, {}},
      {"KBK of a debt", FLD_KBKD, kForm98, 2, 2024, "", "", false, std::nullopt, {kbk},
       QStringLiteral("71011302991010000130"), {}, {}},
      {"nothing chosen in a list that must be", FLD_ACCDFIN, kForm98, 1, 2024, "", "", false, withDk,
       {std::nullopt, fin4}, std::nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TChoiceContext ctx = Ctx(c.attrib, c.report, c.group, c.year, c.cell, c.sub);
    ctx.AccWoFin = c.accWoFin;
    ctx.Record = c.record;
    const TChoice choice = CellChoice(ctx);
    ASSERT_EQ(choice.Lists.size(), c.rows.size());
    const TChoiceResult r = ChoiceResult(choice, c.rows);
    EXPECT_EQ(r.CellText, c.text);
    EXPECT_EQ(r.Neighbours, c.neighbours);
    EXPECT_EQ(r.RecordValues.size(), c.values.size());
    for (int i = 0; i < qMin(r.RecordValues.size(), c.values.size()); ++i) {
      EXPECT_EQ(r.RecordValues[i].first, c.values[i].first);
      EXPECT_EQ(r.RecordValues[i].second.toString(), c.values[i].second.toString());
    }
  }
}

TEST_F(CellChoices, PositionsFollowingListsAndKbkForms) {
  const struct {
    const char* code;
    int year;
    const char* shown;
    const char* lookup;
  } kbk[] = {
      {"71011302991010000130", 2024, "11302991010000130", "71011302991010000130"},
      {"71011302991010000130", 2015, "71011302991010000", "71011302991010000"},
      {"1130299101", 2024, "1130299101", "7101130299101"},
      {"", 2024, "", ""},
  };
  for (const auto& k : kbk) {
    EXPECT_EQ(KbkYearForm(QLatin1String(k.code), k.year), QLatin1String(k.shown)) << k.code;
    EXPECT_EQ(KbkLookupPrefix(KbkYearForm(QLatin1String(k.code), k.year)), QLatin1String(k.lookup)) << k.code;
  }
  db.LinkData(QStringLiteral("Alter5"));
  TDataSource* src = db.Choice_Browse(TdmDB::TChoiceBrowse::Combinations, QString(), {{QStringLiteral("DK"), 0}});
  ASSERT_TRUE(src->DataSet->Active()) << db.GetLastError().toStdString();
  const TIBDataSet& ds = *src->DataSet;
  const struct {
    QStringList fields;
    const char* value;
    bool prefix;
    int row;
  } positions[] = {
      {{"SCH_DK1", "SCH_DK2"}, "30211", false, 1},
      {{"SCH_DK1", "SCH_DK2"}, "3021", false, -1},
      {{"SCH_DK1", "SCH_DK2"}, "3021", true, 1},
      {{"SCH_DK1"}, "205", false, 0},
      {{"SCH_DK1"}, "", true, -1},
      {{"NOSUCHFIELD"}, "205", false, -1},
  };
  for (const auto& p : positions)
    EXPECT_EQ(ChoicePositionRow(ds, {p.fields, QLatin1String(p.value), p.prefix}), p.row) << p.value;
  TChoiceFollow follow;
  follow.Leader = 0;
  follow.Field = QStringLiteral("SCH_DK1");
  follow.Key = QStringLiteral("2");
  follow.WhenKey = QStringLiteral("K");
  follow.Otherwise = QStringLiteral("O");
  follow.WhenLeaderEmpty = QStringLiteral("E");
  src->DataSet->SetRecNo(1);
  EXPECT_EQ(ChoiceFollowCondition(follow, ds), QStringLiteral("K"));
  src->DataSet->SetRecNo(2);
  EXPECT_EQ(ChoiceFollowCondition(follow, ds), QStringLiteral("O"));
  db.ReopenWith(src->DataSet, src->DataSet->SelectSQL.replace(QStringLiteral("/*FILTER*/"), QStringLiteral(" and 1=0")), {});
  EXPECT_EQ(ChoiceFollowCondition(follow, ds), QStringLiteral("E"));
}

// ---------------------------------------------------------------------------
// Through the engine: the texts are parsed into the record and survive saving

class ChoicesInTheEngine : public CellChoices {
 protected:
  void SetUp() override {
    CellChoices::SetUp();
    QString error;
    ASSERT_TRUE(AddChoiceForms(db, ids.ReportSet, templates.path(), &error)) << error.toStdString();
    Session->TemplatesDir = templates.path() + QLatin1Char('/');
    Session->OrganizationId = ids.School;
    Session->ReportSetId = ids.ReportSet;
    Session->MonthStr = QStringLiteral("12");
    Session->YearStr = QStringLiteral("2024");
  }
  void TearDown() override { engine.reset(); }
  TInputControl& Open(qint64 report) {
    engine.reset();
    grid = TGrid();
    shadow = TGrid();
    engine = std::make_unique<TInputControl>(*dmDB, grid, shadow, TWorkContext::FromSession(*Session));
    const QList<TCatalogEntity>& list = engine->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == report) engine->SetReportIndex(i);
    EXPECT_TRUE(engine->SelectReport(false)) << engine->GetLastError().toStdString();
    EXPECT_EQ(engine->ReportId(), report);
    return *engine;
  }
  // The first grid row of group g (0-based).
  int Body(int g) { return engine->Model().Header.GrpList()[g].R1 - 1; }
  qint64 Fin(const char* code) { return ElementId(db, "FIN", QLatin1String(code)); }
  qint64 Account(const char* code) { return db.Account_GetIdByCodeAndYear(QLatin1String(code), 2024); }

  QTemporaryDir templates;
  TGrid grid, shadow;
  std::unique_ptr<TInputControl> engine;
};

TEST_F(ChoicesInTheEngine, WrittenTextsAreReadBackIntoTheRecordAndSurviveSaving) {
  TInputControl& e = Open(kForm98);
  ASSERT_TRUE(e.IsEditable());
  const int row1 = Body(0), row2 = Body(1);
  const struct {
    const char* what;
    int group;
    int col;
    TFieldAttribEnum attrib;
    QList<TChosenRow> rows;
    QString shown;  // the cell after the record is drawn again
    QList<QPair<TFieldAttribEnum, qint64>> ids;
  } cases[] = {
      {"off-balance account and financing type", 0, 0, FLD_ACCDFIN,
       {Row({{"CATELCODE", "20"}, {"CATELNAME", "Задолженность"}}), Row({{"CATELCODE", "4"}})}, QStringLiteral("20-4"),
       {{FLD_ACCDFIN, Account("20")}, {FLD_FIN1, Fin("4")}}},
      {"off-balance account alone", 0, 0, FLD_ACCDFIN, {Row({{"CATELCODE", "21"}}), std::nullopt}, QStringLiteral("21"),
       {{FLD_ACCDFIN, Account("21")}, {FLD_FIN1, 0}}},
      {"account and financing type", 0, 0, FLD_ACCDFIN, {Row({{"CATELCODE", "020521000"}}), Row({{"CATELCODE", "2"}})},
       QStringLiteral("220521000"), {{FLD_ACCDFIN, Account("020521000")}, {FLD_FIN1, Fin("2")}}},
      {"account alone", 0, 0, FLD_ACCDFIN, {Row({{"CATELCODE", "020111000"}}), std::nullopt}, QStringLiteral("020111000"),
       {{FLD_ACCDFIN, Account("020111000")}, {FLD_FIN1, 0}}},
      {"financing type of its own", 0, 1, FLD_FIN1, {Row({{"CATELCODE", "5"}})}, QStringLiteral("5"), {{FLD_FIN1, Fin("5")}}},
      {"KBK of a debt without the chapter of 710", 1, 0, FLD_KBKD, {Row({{"CATELCODE", "00011302991010000130"}})},
       QStringLiteral("00011302991010000130"), {{FLD_KBKD, ElementId(db, "KBK", QStringLiteral("00011302991010000130"))}}},
      {"KBK of a credit", 1, 1, FLD_KBKC, {Row({{"CATELCODE", "71001050201100000510"}})},
       QStringLiteral("71001050201100000510"), {{FLD_KBKC, ElementId(db, "KBK", QStringLiteral("71001050201100000510"))}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int row = c.group == 0 ? row1 : row2;
    const TChoiceContext ctx = ChoiceContextAt(e, row, c.col);
    ASSERT_EQ(ctx.Attrib, c.attrib);
    EXPECT_EQ(ctx.Group, c.group + 1);
    const TChoice choice = CellChoice(ctx);
    ASSERT_TRUE(ApplyChoiceResult(e, row, c.col, ChoiceResult(choice, c.rows))) << e.GetLastError().toStdString();
    const std::optional<TFieldMR> r = e.RecordAt(row);
    ASSERT_TRUE(r);
    for (const auto& [attrib, id] : c.ids) EXPECT_EQ(FieldValueToInt64((*r)[attrib]), id) << AttribName(attrib).toStdString();
    EXPECT_EQ(e.Grid().Text(row, c.col), c.shown);
    for (const auto& [attrib, id] : c.ids) EXPECT_GT(id, -1);
  }
  // The financing type chosen with the account shows in its own cell too.
  EXPECT_EQ(e.Grid().Text(row1, 1), QStringLiteral("5"));
  // Form 98 names the account in the empty debt text, once.
  EXPECT_EQ(e.Grid().Text(row1, 2), QStringLiteral("Задолженность"));
  ASSERT_TRUE(e.Save());
  Open(kForm98);
  const std::optional<TFieldMR> r1 = engine->RecordAt(row1);
  const std::optional<TFieldMR> r2 = engine->RecordAt(row2);
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(FieldValueToInt64((*r1)[FLD_ACCDFIN]), Account("020111000"));
  EXPECT_EQ(FieldValueToInt64((*r1)[FLD_FIN1]), Fin("5"));
  EXPECT_EQ((*r1)[FLD_DK].toString(), QStringLiteral("Задолженность"));
  EXPECT_EQ(engine->Grid().Text(row1, 0), QStringLiteral("520111000"));
  EXPECT_EQ(engine->Grid().Text(row2, 0), QStringLiteral("00011302991010000130"));
  EXPECT_EQ(engine->Grid().Text(row2, 1), QStringLiteral("71001050201100000510"));
  EXPECT_EQ(FieldValueToInt64((*r2)[FLD_KBKD]), ElementId(db, "KBK", QStringLiteral("00011302991010000130")));
}

TEST_F(ChoicesInTheEngine, AccountOfForm128AndElementsStoredInTheRecord) {
  TInputControl& e = Open(kForm128);
  const int row = Body(1);
  const TChoice choice = CellChoice(ChoiceContextAt(e, row, 0));
  EXPECT_EQ(choice.Caption, QStringLiteral("Выбор счета"));
  ASSERT_EQ(choice.Lists.size(), 1);
  EXPECT_EQ(choice.Lists[0].Names.value(choice.Lists[0].Selected), QStringLiteral("Выбранные"));
  ASSERT_TRUE(ApplyChoiceResult(e, row, 0, ChoiceResult(choice, {Row({{"CATELCODE", "020111000"}})})));
  // The sheet "-1" is financing type "1".
  EXPECT_EQ(e.Grid().Text(row, 0), QStringLiteral("120111000"));
  EXPECT_EQ(FieldValueToInt64((*e.RecordAt(row))[FLD_ACCD]), Account("020111000"));
  EXPECT_EQ(FieldValueToInt64((*e.RecordAt(row))[FLD_FIN]), Fin("1"));
  // An account with a KBK in group 1: the credit account of a form that is not 80 or 81.
  const int row1 = Body(0);
  const TChoice credit = CellChoice(ChoiceContextAt(e, row1, 1));
  EXPECT_EQ(credit.Caption, QStringLiteral("Выбор счета и КБК"));
  ASSERT_TRUE(ApplyChoiceResult(e, row1, 1,
                                ChoiceResult(credit, {Row({{"CATELCODE", "030211000"}}),
                                                      Row({{"CATELCODE", "71011302991010000130"}})})));
  EXPECT_EQ(e.Grid().Text(row1, 1), QStringLiteral("11302991010000130 130211000"));
  EXPECT_EQ(FieldValueToInt64((*e.RecordAt(row1))[FLD_KBKC]), ElementId(db, "KBK", QStringLiteral("71011302991010000130")));
  // Opened again, the KBK list stands on that KBK, not on the one without the chapter that sorts first.
  const TChoice again = CellChoice(ChoiceContextAt(e, row1, 1));
  const QList<TShown> shown = Show(again);
  EXPECT_EQ(shown[1].Stands, QStringLiteral("71011302991010000130"));
  EXPECT_EQ(shown[0].Stands, QStringLiteral("030211000"));
  // A static cell takes no record values; a row of a group refuses nothing chosen.
  EXPECT_FALSE(ApplyChoiceResult(e, row1, 1, TChoiceResult()));
}

}  // namespace
