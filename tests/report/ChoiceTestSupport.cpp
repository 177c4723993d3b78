#include "ChoiceTestSupport.h"
#include "DbTestDoor.h"

#include "db/DBManager.h"
#include "xls/Grid.h"
#include "xls/Writer.h"

#include <QDir>

namespace {

struct TElement {
  const char* table;
  const char* code;
  const char* name;
  const char* shortName;  // null: none
  int type;               // -1: none
  int subType;            // -1: none
  int year;               // 0: none
};

const TElement kElements[] = {
    // Accounts: the demonstration accounts are of 2019 and offered for selection.
    {"ACCOUNT", "020111000", "Расчеты по налоговым доходам", nullptr, 3, 0, 2019},
    {"ACCOUNT", "020121000", "Расчеты по доходам от операционной аренды", nullptr, 3, 0, 2019},
    {"ACCOUNT", "020521560", "Расчеты по доходам, аналитика", nullptr, 3, 0, 2019},
    {"ACCOUNT", "050211000", "Принятые обязательства на текущий год", nullptr, 3, 0, 2019},
    {"ACCOUNT", "050212000", "Принятые денежные обязательства на текущий год", nullptr, 3, 0, 2019},
    {"ACCOUNT", "050217000", "Принимаемые обязательства на текущий год", nullptr, 3, 0, 2019},
    {"ACCOUNT", "050207000", "Обязательства, итог", nullptr, 3, 0, 2019},
    {"ACCOUNT", "20", "Задолженность неплатежеспособных дебиторов", nullptr, 3, 1, 2019},
    {"ACCOUNT", "21", "Основные средства в эксплуатации", nullptr, 3, 1, 2019},
    {"ACCOUNT", "020521000", "Расчеты по доходам (план 2018 года)", nullptr, 3, 0, 2018},
    {"ACCOUNT", "020531000", "Расчеты по доходам от продаж (план 2018 года)", nullptr, 3, 0, 2018},
    // KBK: type 0 revenue, 1 expenditure, 2 sources, 3 other.
    {"KBK", "71001020000000000000", "Функционирование высшего должностного лица", nullptr, 1, -1, 0},
    {"KBK", "71001021100100000121", "Глава субъекта, фонд оплаты труда", nullptr, 1, -1, 2024},
    {"KBK", "71007020110100590611", "Общее образование, субсидии", nullptr, 1, -1, 2024},
    {"KBK", "7100702012E154010611", "Национальный проект «Образование»", nullptr, 1, -1, 2024},
    {"KBK", "71011302991010000130", "Прочие доходы от оказания платных услуг", nullptr, 0, -1, 2024},
    {"KBK", "00011302991010000130", "Прочие доходы от оказания платных услуг (без главы)", nullptr, 0, -1, 2024},
    {"KBK", "71011302991010000131", "Доходы от оказания платных услуг (2015)", nullptr, 0, -1, 2015},
    {"KBK", "71001050201100000510", "Увеличение прочих остатков денежных средств", nullptr, 2, -1, 0},
    {"KBK", "71000000000000000000", "Прочие", nullptr, 3, -1, 2024},
    // KOSGU of the debt accounts (type 2 keeps them out of revenue and expenditure).
    {"KOSGU", "210", "Оплата труда и начисления", nullptr, 1, -1, 0},
    {"KOSGU", "560", "Увеличение дебиторской задолженности", nullptr, 2, -1, 0},
    {"KOSGU", "561", "Увеличение дебиторской задолженности по доходам", nullptr, 2, -1, 0},
    {"KOSGU", "562", "Увеличение дебиторской задолженности по выплатам", nullptr, 2, -1, 0},
    {"KOSGU", "661", "Уменьшение дебиторской задолженности по доходам", nullptr, 2, -1, 0},
    {"KOSGU", "730", "Увеличение кредиторской задолженности", nullptr, 2, -1, 0},
    {"KOSGU", "731", "Увеличение кредиторской задолженности по выплатам", nullptr, 2, -1, 0},
    {"KOSGU", "831", "Уменьшение кредиторской задолженности по выплатам", nullptr, 2, -1, 0},
    {"KVR", "110", "Расходы на выплаты персоналу учреждений", nullptr, -1, -1, 0},
    {"KVR", "240", "Иные закупки товаров, работ и услуг", nullptr, -1, -1, 0},
    {"SUBSIDIC", "S1", "Субсидия на ремонт", "Ремонт", 0, 0, 2024},
    {"SUBSIDIC", "S2", "Субсидия на оборудование", "Оборудование", 0, 1, 2024},
    {"SUBSIDIC", "S3", "Субсидия на питание", "Питание", 0, 2, 2024},
    {"SUBSIDIC", "S4", "Субсидия прошлого года", "Прошлый год", 0, 0, 2023},
    {"SUBSIDIC", "P1", "Программа развития образования", "Мероприятие 1", 1, -1, 0},
    {"GOSUSL", "G1", "Реализация образовательных программ", "Услуга", 0, -1, 0},
    {"GOSUSL", "I1", "Число обучающихся", "чел.", 1, -1, 2024},
    {"GOSUSL", "I2", "Число обучающихся (2020)", "чел.", 1, -1, 2020},
    {"CREASON", "R1", "Изменение учетной политики", nullptr, 0, -1, 2024},
    {"CREASON", "R2", "Исправление ошибки", nullptr, 0, -1, 2023},
    {"CREASON", "R3", "Реорганизация", nullptr, 0, -1, 2022},
    {"RAZDB", "0100", "Общегосударственные вопросы", nullptr, -1, -1, 0},
    {"RAZDB", "0102", "Функционирование высшего должностного лица", nullptr, -1, -1, 0},
    {"RAZDB", "0700", "Образование", nullptr, -1, -1, 0},
    {"RAZDB", "0702", "Общее образование", nullptr, -1, -1, 0},
    {"ITSTR", "0101", "Строка 1 группы 1", nullptr, -1, -1, 0},
    {"ITSTR", "0102", "Строка 2 группы 1", nullptr, -1, -1, 0},
    {"ITSTR", "0201", "Строка 1 группы 2", nullptr, -1, -1, 0},
    {"FINVL", "01", "Акции", nullptr, -1, -1, 0},
    {"OKATO", "45000000", "Москва", nullptr, -1, -1, 0},
    {"KGBK", "710", "Министерство образования", nullptr, -1, -1, 0},
    {"ELEMB", "02", "Бюджет субъекта", nullptr, -1, -1, 0},
    {"BACC", "40701810000000000001", "Счет бюджетного учреждения", nullptr, -1, -1, 0},
    {"OKVED", "85.14", "Среднее общее образование", nullptr, -1, -1, 0},
};

struct TCombination {
  const char *dk1, *dk2, *dk3, *name;
  int dk;
};
const TCombination kCombinations[] = {
    {"205", "21", "000", "Расчеты по доходам от оказания услуг", 0},
    {"302", "11", "000", "Расчеты по заработной плате", 0},
    {"206", "21", "000", "Расчеты по авансам по услугам связи", 2},
    {"302", "21", "000", "Расчеты по услугам связи", 1},
};

QVariant OrNull(int v, int none) { return v == none ? QVariant() : QVariant(v); }

// A form of two groups; each body row holds the markers of `cells`.
TGrid Form(const QString& title, const QStringList& group1, const QStringList& group2) {
  // Form rows: 0 title, 1 heading of group 1, 2 its body, 3 heading of group 2, 4 its body, 5 signature;
  // #BODY names 1-based sheet rows, the five directive rows included.
  const int d = 5;
  const QStringList directives = {QStringLiteral("#GROUPS_COUNT=2"), QStringLiteral("#GROUP=1"),
                                  QStringLiteral("#BODY=%1").arg(d + 2 + 1), QStringLiteral("#GROUP=2"),
                                  QStringLiteral("#BODY=%1").arg(d + 4 + 1)};
  TGrid g;
  g.SheetName = QStringLiteral("-1");
  g.SetSize(d + 6, 9);
  for (int i = 0; i < d; ++i) g.SetText(i, 0, directives[i]);
  g.SetText(d, 0, title);
  g.SetText(d + 1, 0, QStringLiteral("Раздел 1"));
  for (int c = 0; c < group1.size(); ++c) g.SetText(d + 2, c, group1[c]);
  g.SetText(d + 3, 0, QStringLiteral("Раздел 2"));
  for (int c = 0; c < group2.size(); ++c) g.SetText(d + 4, c, group2[c]);
  g.SetText(d + 5, 0, QStringLiteral("Руководитель"));
  return g;
}

}  // namespace

bool SeedChoiceCatalogs(TdmDB& db, QString* error) {
  const bool ok = TestExecute(db, false, [&] {
    for (const TElement& e : kElements)
      TestExec(db, QStringLiteral("INSERT INTO %1 (CATELCODE, CATELNAME, CATELNAMESHORT, CATELTYPE, CATELSUBTYPE, YEARZ) "
                             "VALUES (:CODE, :NAME, :SHORTNAME, :TYPE, :SUBTYPE, :YEAR)")
                  .arg(QLatin1String(e.table)),
              {{QStringLiteral("CODE"), QString::fromUtf8(e.code)},
               {QStringLiteral("NAME"), QString::fromUtf8(e.name)},
               {QStringLiteral("SHORTNAME"), e.shortName ? QVariant(QString::fromUtf8(e.shortName)) : QVariant()},
               {QStringLiteral("TYPE"), OrNull(e.type, -1)},
               {QStringLiteral("SUBTYPE"), OrNull(e.subType, -1)},
               {QStringLiteral("YEAR"), OrNull(e.year, 0)}});
    return true;
  });
  if (!ok) {
    *error = db.GetLastError();
    return false;
  }
  for (const TCombination& c : kCombinations)
    if (db.Combinations_Add(QLatin1String(c.dk1), QLatin1String(c.dk2), QLatin1String(c.dk3), QString::fromUtf8(c.name),
                            c.dk) <= 0) {
      *error = db.GetLastError();
      return false;
    }
  return true;
}

qint64 ElementId(TdmDB& db, const char* catalog, const QString& code) {
  return db.Catalog_GetIdByCode(QLatin1String(catalog), code);
}

bool AddChoiceForms(TdmDB& db, qint64 reportSet, const QString& folder, QString* error) {
  const struct {
    qint64 id;
    const char* code;
    const char* name;
    const char* selectCols;
    const char* groupByCols;
    TGrid form;
  } forms[] = {
      {kForm98, "0503098", "Форма счетов и видов финансового обеспечения",
       "FLD_ACCDFIN,FLD_FIN1,FLD_KBKD,FLD_KBKC,FLD_DK,FLD_SUM1,FLD_CODESTR,FLD_NUMGROUP,FLD_NUMSTR",
       "FLD_ACCDFIN,FLD_FIN1,FLD_KBKD,FLD_KBKC,FLD_NUMGROUP",
       Form(QStringLiteral("Форма 98"),
            {QStringLiteral("&US_1;FLD_ACCDFIN&"), QStringLiteral("&US_2;FLD_FIN1&"), QStringLiteral("&US_3;FLD_DK&"),
             QStringLiteral("&UF_4;FLD_SUM1&")},
            {QStringLiteral("&US_11;FLD_KBKD&"), QStringLiteral("&US_12;FLD_KBKC&"), QStringLiteral("&UF_13;FLD_SUM1&")})},
      {kForm128, "0503128", "Форма счетов",
       "FLD_FIN,FLD_ACCD,FLD_KBKD,FLD_ACCC,FLD_KBKC,FLD_KBK,FLD_KOSGU,FLD_SUM1,FLD_CODESTR,FLD_NUMGROUP,FLD_NUMSTR",
       "FLD_FIN,FLD_ACCD,FLD_KBKD,FLD_ACCC,FLD_KBKC,FLD_KBK,FLD_KOSGU,FLD_NUMGROUP",
       Form(QStringLiteral("Форма 128"),
            {QStringLiteral("&US_1;FLD_ACCD&"), QStringLiteral("&US_2;FLD_ACCC&"), QStringLiteral("&US_3;FLD_KBK&"),
             QStringLiteral("&UF_4;FLD_SUM1&")},
            {QStringLiteral("&US_11;FLD_ACCD&"), QStringLiteral("&UF_12;FLD_SUM1&")})},
  };
  for (const auto& f : forms) {
    const bool ok = TestExecute(db, false, [&] {
      TestExec(db, QStringLiteral("INSERT INTO REPORTS (ID, CATELCODE, CATELNAME, CATELTYPE, CATELSUBTYPE, SELECTCOLS, "
                             "GROUPBYCOLS) VALUES (:ID, :CODE, :NAME, 1, 0, :S, :G)"),
              {{QStringLiteral("ID"), f.id},
               {QStringLiteral("CODE"), QLatin1String(f.code)},
               {QStringLiteral("NAME"), QString::fromUtf8(f.name)},
               {QStringLiteral("S"), QLatin1String(f.selectCols)},
               {QStringLiteral("G"), QLatin1String(f.groupByCols)}});
      return true;
    });
    if (!ok || db.ReportVersions_Add(f.id, QDate(2010, 1, 1), QDate(2099, 12, 31), QStringLiteral("001")) <= 0 ||
        db.Reports_Include(f.id, reportSet) != 1) {
      *error = db.GetLastError();
      return false;
    }
    TXlsWriter writer;
    if (!writer.Write(QDir(folder).filePath(QLatin1String(f.code) + QStringLiteral("_001.xls")), {&f.form})) {
      *error = writer.GetLastError();
      return false;
    }
  }
  return true;
}
