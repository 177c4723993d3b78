// The sample configuration of the engine tests and benchmarks: the two test
// templates in a report set, an institution tree and the catalog elements the
// templates use.

#include "app/SampleData.h"

#include "db/DBSeeding.h"

#include <QHash>

namespace {

struct TElement {
  const char* code;
  const char* name;
  int type;
};

// KOSGU types: 0 revenue, 1 expenditure, 2 sources.
const TElement kKosgu[] = {
    {"120", "Доходы от собственности", 0},
    {"130", "Доходы от оказания платных услуг (работ), компенсаций затрат", 0},
    {"140", "Штрафы, пени, неустойки, возмещения ущерба", 0},
    {"150", "Безвозмездные денежные поступления текущего характера", 0},
    {"180", "Прочие доходы", 0},
    {"211", "Заработная плата", 1},
    {"213", "Начисления на выплаты по оплате труда", 1},
    {"221", "Услуги связи", 1},
    {"223", "Коммунальные услуги", 1},
    {"225", "Работы, услуги по содержанию имущества", 1},
    {"226", "Прочие работы, услуги", 1},
    {"310", "Увеличение стоимости основных средств", 1},
    {"340", "Увеличение стоимости материальных запасов", 1},
};

// Accounts offered for selection (subtype 0) from 2019 on; type 3 "any".
const TElement kAccounts[] = {
    {"020511000", "Расчеты по доходам от собственности", 3},
    {"020521000", "Расчеты по доходам от оказания платных работ, услуг", 3},
    {"020541000", "Расчеты по доходам от штрафных санкций за нарушение условий контрактов", 3},
    {"020611000", "Расчеты по авансам по оплате труда", 3},
    {"020621000", "Расчеты по авансам по услугам связи", 3},
    {"020623000", "Расчеты по авансам по коммунальным услугам", 3},
    {"020626000", "Расчеты по авансам по прочим работам, услугам", 3},
    {"020931000", "Расчеты по компенсации затрат", 3},
    {"030211000", "Расчеты по заработной плате", 3},
    {"030221000", "Расчеты по услугам связи", 3},
    {"030223000", "Расчеты по коммунальным услугам", 3},
    {"030226000", "Расчеты по прочим работам, услугам", 3},
};

const TElement kKvr[] = {
    {"111", "Фонд оплаты труда учреждений", 0},
    {"119", "Взносы по обязательному социальному страхованию", 0},
    {"244", "Прочая закупка товаров, работ и услуг", 0},
    {"851", "Уплата налога на имущество организаций и земельного налога", 0},
};

struct TOrg {
  const char* code;
  const char* name;
  const char* fullName;
  const char* inn;
  int type;
};

const TOrg kOrgs[] = {
    {"0100000000000000", "Министерство образования", "Министерство образования области", "7701000001", 0},
    {"0100010000000000", "Управление образования", "Управление образования администрации района", "7701000002", 0},
    {"0100010001000000", "Школа №1", "Муниципальное бюджетное общеобразовательное учреждение «Средняя школа №1»",
     "7701000003", 2},
    {"0100010002000000", "Детский сад №5", "Муниципальное казенное дошкольное учреждение «Детский сад №5»", "7701000004",
     1},
};

bool Run(bool ok, QString* error) {
  if (!ok && error->isEmpty()) *error = dmDB->GetLastError();
  return ok;
}

// Control ratios of the sample report set. Field codes are those of
// tests/fixtures/templates/make_test_templates.py: F_<line * 100 + column>; amount columns of
// 0503169 by their record column (SUM1 start of year, SUM2 of it long-term, SUM3
// increase, SUM4 decrease, SUM5 end of period, SUM6 of it long-term, SUM7 of it
// overdue). Accounts "0" are all accounts.
struct TSampleCheck {
  int group;  // 0: a single check; the members of one compound check share a number
  const char* report;
  int fin;
  const char* exprL;
  const char* textL;
  const char* cond;
  const char* exprR;
  const char* textR;
  const char* information;
};

const TSampleCheck kSampleChecks[] = {
    {0, "0503169", 1, "$sch0_2", "Долгосрочная задолженность на начало года (гр. 4)", "<=", "$sch0_1",
     "Задолженность на начало года, всего (гр. 3)", "Долгосрочная задолженность входит в общую и не может ее превышать."},
    {0, "0503169", 1, "$sch0_6", "Долгосрочная задолженность на конец периода (гр. 8)", "<=", "$sch0_5",
     "Задолженность на конец периода, всего (гр. 7)", "Долгосрочная задолженность входит в общую и не может ее превышать."},
    {0, "0503169", 1, "$sch0_7", "Просроченная задолженность на конец периода (гр. 9)", "<=", "$sch0_5",
     "Задолженность на конец периода, всего (гр. 7)", "Просроченная задолженность входит в общую и не может ее превышать."},
    {0, "0503169", 1, "$sch0_5", "Задолженность на конец периода (гр. 7)", "=", "$sch0_1+$sch0_3-$sch0_4",
     "На начало года + увеличение - уменьшение (гр. 3 + гр. 5 - гр. 6)",
     "Остаток на конец периода равен остатку на начало года с изменениями за период."},
    {0, "0503737", 4, "AF_1009", "Доходы - всего, исполнено (стр. 010 гр. 9)", "=",
     "AF_3009+AF_4009+AF_5009+AF_6009+AF_9009+AF_10009", "Сумма строк 030 - 100 (гр. 9)",
     "Итог доходов равен сумме доходов по видам."},
    {0, "0503737", 4, "AF_20009", "Расходы - всего, исполнено (стр. 200 гр. 9)", "<=", "AF_20004",
     "Расходы - всего, утверждено (стр. 200 гр. 4)", "Расходы не исполняются сверх утвержденных плановых назначений."},
    {0, "0503737", 4, "AF_45009", "Результат исполнения (стр. 450 гр. 9)", "=", "AF_1009-AF_20009",
     "Доходы - расходы (стр. 010 - стр. 200, гр. 9)", "Результат исполнения равен разности доходов и расходов."},
    // Payments to staff over the two subsidised activities together.
    {1, "0503737", 4, "UF_21005+UF_21006+UF_21007+UF_21008", "Выплаты персоналу, исполнено (стр. 210 гр. 9), госзадание",
     "<=", "UF_21004", "Выплаты персоналу, утверждено (стр. 210 гр. 4), госзадание",
     "Выплаты персоналу по всем видам обеспечения не превышают утвержденных назначений."},
    {1, "0503737", 2, "UF_21005+UF_21006+UF_21007+UF_21008", "Выплаты персоналу, исполнено (стр. 210 гр. 9), приносящая доход деятельность",
     "<=", "UF_21004", "Выплаты персоналу, утверждено (стр. 210 гр. 4), приносящая доход деятельность",
     "Выплаты персоналу по всем видам обеспечения не превышают утвержденных назначений."},
};

}  // namespace

bool SeedSampleChecks(qint64 reportSetId, qint64 report737, qint64 report169) {
  TdmDB& db = *dmDB;
  return SeedExecute(db, false, [&] {
    const qint64 checkSet = SeedExec(db, QStringLiteral("SELECT COALESCE(MAX(ID_CHECKSET), 0) + 1 FROM CHECKRELATIONS")).Rows[0][0].toLongLong();
    SeedExec(db, QStringLiteral("INSERT INTO CHECKRELATIONS (ID_CHECKSET, ID_REPORTSET, DATE_FROM, DATE_TO) VALUES (:CHECKSET, "
                           ":REPORTSET, :DATEFROM, :DATETO)"),
            {{QStringLiteral("CHECKSET"), checkSet},
             {QStringLiteral("REPORTSET"), reportSetId},
             {QStringLiteral("DATEFROM"), QDate(2020, 1, 1)},
             {QStringLiteral("DATETO"), QDate(2099, 12, 31)}});
    QHash<int, qint64> groups;  // sample group -> NUM_GROUP: the id of its first member
    int number = 0;
    for (const TSampleCheck& c : kSampleChecks) {
      const qint64 report = QLatin1String(c.report) == QLatin1String("0503737") ? report737 : report169;
      const fb::TRowSet r = SeedExec(db, 
          QStringLiteral("INSERT INTO CHECKS (ID_CHECKSET, NUM_GROUP, NUM_KS1, ID_REPORT_L, ID_FIN_L, EXPR_L, TEXT_L, COND, "
                         "ID_REPORT_R, ID_FIN_R, EXPR_R, TEXT_R, PERIODTYPE_R, WARNING, INFORMATION) VALUES (:CHECKSET, "
                         ":NUMGROUP, :NUMKS, :REPORT, :FIN, :EXPRL, :TEXTL, :COND, :REPORT, :FIN, :EXPRR, :TEXTR, 0, 0, "
                         ":INFO) RETURNING ID"),
          {{QStringLiteral("CHECKSET"), checkSet},
           {QStringLiteral("NUMGROUP"), c.group && groups.contains(c.group) ? QVariant(groups[c.group]) : QVariant()},
           {QStringLiteral("NUMKS"), ++number},
           {QStringLiteral("REPORT"), report},
           {QStringLiteral("FIN"), c.fin},
           {QStringLiteral("EXPRL"), QString::fromUtf8(c.exprL)},
           {QStringLiteral("TEXTL"), QString::fromUtf8(c.textL)},
           {QStringLiteral("COND"), QString::fromUtf8(c.cond)},
           {QStringLiteral("EXPRR"), QString::fromUtf8(c.exprR)},
           {QStringLiteral("TEXTR"), QString::fromUtf8(c.textR)},
           {QStringLiteral("INFO"), QString::fromUtf8(c.information)}});
      const qint64 id = r.Rows.value(0).value(0).toLongLong();
      if (c.group && !groups.contains(c.group)) {
        groups.insert(c.group, id);
        SeedExec(db, QStringLiteral("UPDATE CHECKS SET NUM_GROUP = ID WHERE ID = :ID"), {{QStringLiteral("ID"), id}});
      }
    }
    return true;
  });
}

bool SeedSampleData(TSampleIds* ids, QString* error) {
  TdmDB& db = *dmDB;
  for (const TElement& e : kKosgu)
    if (!Run(db.Catalog_Add(QStringLiteral("KOSGU"), QString::fromLatin1(e.code), QString::fromUtf8(e.name), QString(), e.type) > 0,
             error))
      return false;
  for (const TElement& e : kAccounts)
    if (!Run(db.Catalog_Add(QStringLiteral("ACCOUNT"), QString::fromLatin1(e.code), QString::fromUtf8(e.name), QString(), e.type,
                            -1, 2019) > 0,
             error))
      return false;
  for (const TElement& e : kKvr)
    if (!Run(db.Catalog_Add(QStringLiteral("KVR"), QString::fromLatin1(e.code), QString::fromUtf8(e.name)) > 0, error)) return false;
  // Accounts are offered for selection when their subtype is 0.
  if (!Run(SeedExecute(db, false, [&] {
             SeedExec(db, QStringLiteral("UPDATE ACCOUNT SET CATELSUBTYPE = 0"));
             return true;
           }),
           error))
    return false;

  qint64 school = -1, kindergarten = -1, ministry = -1, department = -1;
  for (const TOrg& o : kOrgs) {
    const qint64 id = db.Organizations_Add(QString::fromLatin1(o.code), QString::fromUtf8(o.name), QString::fromUtf8(o.fullName),
                                           QString::fromLatin1(o.inn), o.type, QString(), QString());
    if (!Run(id > 0, error)) return false;
    if (o.type == 2) school = id;
    if (o.type == 1) kindergarten = id;
    if (o.type == 0) (ministry < 0 ? ministry : department) = id;
    TRekvArray rekv;
    rekv[REKV_INN] = QString::fromLatin1(o.inn);
    rekv[REKV_RUKFIO] = QStringLiteral("Иванова А. П.");
    rekv[REKV_GLBUHFIO] = QStringLiteral("Петрова Е. В.");
    rekv[REKV_ISPFIO] = QStringLiteral("Сидорова О. Н.");
    if (!Run(db.OrgRekv_Syn(id, rekv), error)) return false;
  }

  // Reports: type 1 = multi-row; subtype = the institution type they are for (0: every type).
  const qint64 r737 = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503737"),
                                     QStringLiteral("Отчет об исполнении учреждением плана его финансово-хозяйственной деятельности"),
                                     QString(), 0, 2);
  const qint64 r169 = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("0503169"),
                                     QStringLiteral("Сведения по дебиторской и кредиторской задолженности"), QString(), 1, 0);
  if (!Run(r737 > 0 && r169 > 0, error)) return false;
  if (!Run(SeedExecute(db, false, [&] {
             SeedExec(db, QStringLiteral("UPDATE REPORTS SET SELECTCOLS = :S, GROUPBYCOLS = :G WHERE ID = :ID"),
                     {{QStringLiteral("S"), QStringLiteral("FLD_FIN,FLD_ACCD,FLD_KOSGU,FLD_SUM1,FLD_SUM2,FLD_SUM3,FLD_SUM4,"
                                                           "FLD_SUM5,FLD_SUM6,FLD_SUM7,FLD_SUM8,FLD_SUM9,FLD_SUM10,"
                                                           "FLD_CODESTR,FLD_NUMGROUP,FLD_NUMSTR")},
                      {QStringLiteral("G"), QStringLiteral("FLD_FIN,FLD_ACCD,FLD_KOSGU,FLD_NUMGROUP")},
                      {QStringLiteral("ID"), r169}});
             return true;
           }),
           error))
    return false;
  for (qint64 r : {r737, r169})
    if (!Run(db.ReportVersions_Add(r, QDate(2020, 1, 1), QDate(2099, 12, 31), QStringLiteral("001")) > 0, error)) return false;
  const qint64 set = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("$"), QStringLiteral("Квартальная и годовая отчетность"));
  if (!Run(set > 0 && db.Reports_Include(r737, set) == 1 && db.Reports_Include(r169, set) == 1, error)) return false;

  if (!Run(SeedSampleChecks(set, r737, r169), error)) return false;

  if (ids) {
    ids->School = school;
    ids->Kindergarten = kindergarten;
    ids->Ministry = ministry;
    ids->Department = department;
    ids->Report737 = r737;
    ids->Report169 = r169;
    ids->ReportSet = set;
  }
  return true;
}

