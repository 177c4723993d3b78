// The forms of state-run institutions and budget managers as the demo installs
// and fills them: 0503127 (budget execution), 0503169D and 0503169K
// (receivables and payables) and 0503387 (reference table to the consolidated
// budget execution report).
//
// The figures of one institution and period come from one model: every
// expenditure and revenue code of the institution gets its annual assignment,
// and its execution grows with the months of the year; the receivables and
// payables are the settlements that this execution leaves, and the reference
// table sums the same execution and payables by kind. So the forms agree with
// each other as the control ratios below require. Amounts are kept in kopecks
// while they are built, so that every sum is exact. Nothing is random: the
// variation comes from the institution's number, the code and the period.

#include "app/demo/DemoCatalogs.h"
#include "app/demo/DemoForms.h"
#include "app/demo/DemoTree.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace {

// Fixed report identifiers (the program keys form-specific behaviour on them).
constexpr qint64 kReport127 = 58;
constexpr qint64 kReport169D = 48;
constexpr qint64 kReport169K = 50;
constexpr qint64 kReport387 = 54;
constexpr int kFin = 1;  // the forms are stored under financing type 1
// The first period of the layouts of version 002 (0503127 with the external sources by code, 0503169 with
// graphs 1-14, 0503387 with sections I and II in full); earlier periods keep version 001.
const QDate kLayout002(2026, 1, 1);

using TKop = qint64;  // an amount in kopecks

TKop Rub(double roubles) { return std::llround(roubles * 100.0); }
TKop Share(TKop total, double share) { return std::llround(double(total) * share); }
double Money(TKop k) { return double(k) / 100.0; }

// A deterministic number in [lo, hi) for an institution and a salt.
double Vary(int index, const QString& salt, double lo, double hi) {
  quint32 h = 2166136261u ^ quint32(index * 2654435761u);
  for (QChar c : salt) {
    h ^= c.unicode();
    h *= 16777619u;
  }
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return lo + (hi - lo) * double(h % 100003u) / 100003.0;
}

QString YearSalt(const QString& code, const QString& what, int year) {
  return code + QLatin1Char('|') + what + QLatin1Char('|') + QString::number(year);
}

// Institutions of type 1 file these forms; the bodies (type 0) file their own.
bool Files(const TDemoFillContext& ctx) { return ctx.OrgType == 0 || ctx.OrgType == 1; }

// A body (the superior body or a main manager) files its own reports as a state-run
// institution's; the demo's tree says which institutions are bodies.
bool IsBody(const TDemoFillContext& ctx) {
  const TDemoOrg* org = DemoOrganization(ctx.OrgCode);
  return ctx.OrgType == 0 || (org && org->Type == 0);
}

// ---------------------------------------------------------------------------
// Budget execution (0503127)

// What an expenditure code is spent on, by its type of expenditure (the last three characters).
// Subsidies, transfers to other budgets, interest and reserve funds leave no settlements behind.
enum class TSpend { Payroll, StaffOther, Contributions, Utilities, Purchases, Social, Taxes, Transfers, Interest, Reserve };

TSpend SpendOf(const QString& kbk) {
  const QString kvr = kbk.right(3);
  if (kvr == QLatin1String("111") || kvr == QLatin1String("121")) return TSpend::Payroll;
  if (kvr == QLatin1String("112") || kvr == QLatin1String("122")) return TSpend::StaffOther;
  if (kvr == QLatin1String("119") || kvr == QLatin1String("129")) return TSpend::Contributions;
  if (kvr == QLatin1String("247")) return TSpend::Utilities;
  if (kvr.startsWith(QLatin1Char('3'))) return TSpend::Social;
  if (kvr.startsWith(QLatin1String("85"))) return TSpend::Taxes;
  if (kvr.startsWith(QLatin1Char('5')) || kvr.startsWith(QLatin1Char('6'))) return TSpend::Transfers;
  if (kvr.startsWith(QLatin1Char('7'))) return TSpend::Interest;
  if (kvr.startsWith(QLatin1String("87"))) return TSpend::Reserve;
  return TSpend::Purchases;
}

// Annual assignment of an expenditure code for an institution of size 1, in roubles.
double SpendBase(const QString& kbk) {
  const QString kvr = kbk.right(3);
  switch (SpendOf(kbk)) {
    case TSpend::Payroll: return 9000000;
    case TSpend::StaffOther: return 250000;
    case TSpend::Contributions: return 2700000;
    case TSpend::Utilities: return 1400000;
    case TSpend::Social: return 600000;
    case TSpend::Taxes: return kvr == QLatin1String("851") ? 180000 : 30000;
    case TSpend::Transfers: return kvr.endsWith(QLatin1Char('1')) ? 14000000 : 1800000;  // 611, 621, 511: the largest
    case TSpend::Interest: return 150000;
    case TSpend::Reserve: return 400000;
    case TSpend::Purchases: break;
  }
  return 2600000;
}

QString SpendName(const QString& kbk) {
  const QString kvr = kbk.right(3);
  static const QHash<QString, QString> names = {
      {QStringLiteral("111"), QStringLiteral("Фонд оплаты труда учреждений")},
      {QStringLiteral("112"), QStringLiteral("Иные выплаты персоналу учреждений, за исключением фонда оплаты труда")},
      {QStringLiteral("119"), QStringLiteral("Взносы по обязательному социальному страхованию на выплаты по оплате труда "
                                             "работников и иные выплаты работникам учреждений")},
      {QStringLiteral("121"), QStringLiteral("Фонд оплаты труда государственных (муниципальных) органов")},
      {QStringLiteral("122"), QStringLiteral("Иные выплаты персоналу государственных (муниципальных) органов, за "
                                             "исключением фонда оплаты труда")},
      {QStringLiteral("129"), QStringLiteral("Взносы по обязательному социальному страхованию на выплаты денежного "
                                             "содержания и иные выплаты работникам государственных (муниципальных) органов")},
      {QStringLiteral("242"), QStringLiteral("Закупка товаров, работ, услуг в сфере информационно-коммуникационных технологий")},
      {QStringLiteral("243"), QStringLiteral("Закупка товаров, работ, услуг в целях капитального ремонта государственного "
                                             "(муниципального) имущества")},
      {QStringLiteral("244"), QStringLiteral("Прочая закупка товаров, работ и услуг")},
      {QStringLiteral("247"), QStringLiteral("Закупка энергетических ресурсов")},
      {QStringLiteral("321"), QStringLiteral("Пособия, компенсации и иные социальные выплаты гражданам, кроме публичных "
                                             "нормативных обязательств")},
      {QStringLiteral("511"), QStringLiteral("Дотации на выравнивание бюджетной обеспеченности")},
      {QStringLiteral("540"), QStringLiteral("Иные межбюджетные трансферты")},
      {QStringLiteral("611"), QStringLiteral("Субсидии бюджетным учреждениям на финансовое обеспечение государственного "
                                             "(муниципального) задания на оказание государственных (муниципальных) услуг "
                                             "(выполнение работ)")},
      {QStringLiteral("612"), QStringLiteral("Субсидии бюджетным учреждениям на иные цели")},
      {QStringLiteral("621"), QStringLiteral("Субсидии автономным учреждениям на финансовое обеспечение государственного "
                                             "(муниципального) задания на оказание государственных (муниципальных) услуг "
                                             "(выполнение работ)")},
      {QStringLiteral("622"), QStringLiteral("Субсидии автономным учреждениям на иные цели")},
      {QStringLiteral("730"), QStringLiteral("Обслуживание муниципального долга")},
      {QStringLiteral("851"), QStringLiteral("Уплата налога на имущество организаций и земельного налога")},
      {QStringLiteral("852"), QStringLiteral("Уплата прочих налогов, сборов")},
      {QStringLiteral("853"), QStringLiteral("Уплата иных платежей")},
      {QStringLiteral("870"), QStringLiteral("Резервные средства")},
  };
  return names.value(kvr, QStringLiteral("Расходы по коду вида расходов ") + kvr);
}

// What a revenue code brings, by its analytic group (the last three characters).
enum class TIncome { Property, Services, Fines, Transfers, Other };

TIncome IncomeOf(const QString& kbk) {
  const QString a = kbk.right(3);
  if (a == QLatin1String("120")) return TIncome::Property;
  if (a == QLatin1String("130")) return TIncome::Services;
  if (a == QLatin1String("140")) return TIncome::Fines;
  if (a == QLatin1String("150")) return TIncome::Transfers;
  return TIncome::Other;
}

// Revenue codes the demo's figures leave out: unexplained receipts, returns of
// subsidies and transfers for refunds of taxes are not accrued as debts of
// payers, and their execution may be negative.
bool FiguredRevenue(const QString& kbk) {
  const QString kind = kbk.mid(3, 3);
  return kind != QLatin1String("117") && kind != QLatin1String("208") && kind != QLatin1String("219");
}

double IncomeBase(const QString& kbk) {
  switch (IncomeOf(kbk)) {
    case TIncome::Property: return 420000;
    case TIncome::Services: return 650000;
    case TIncome::Fines: return 45000;
    case TIncome::Transfers: return 2500000;
    case TIncome::Other: break;
  }
  return 60000;
}

QString IncomeName(const QString& kbk) {
  // Kinds of revenue by the group, subgroup and article of the code (characters 4-8).
  static const QList<std::pair<const char*, const char*>> kinds = {
      {"11105", "Доходы от сдачи в аренду имущества, находящегося в оперативном управлении"},
      {"11301", "Прочие доходы от оказания платных услуг (работ) получателями средств бюджета"},
      {"11302", "Прочие доходы от компенсации затрат бюджета"},
      {"116", "Штрафы, неустойки, пени, уплаченные в случае просрочки исполнения поставщиком (подрядчиком, "
              "исполнителем) обязательств, предусмотренных муниципальным контрактом"},
      {"20215", "Дотации бюджетам бюджетной системы Российской Федерации"},
      {"20225", "Субсидии бюджетам бюджетной системы Российской Федерации (межбюджетные субсидии)"},
      {"20229", "Прочие субсидии"},
      {"20230", "Субвенции бюджетам бюджетной системы Российской Федерации"},
      {"20239", "Прочие субвенции"},
      {"20245", "Иные межбюджетные трансферты"},
      {"20249", "Прочие межбюджетные трансферты"},
  };
  for (const auto& [prefix, name] : kinds)
    if (kbk.mid(3).startsWith(QLatin1String(prefix))) return QString::fromUtf8(name);
  switch (IncomeOf(kbk)) {
    case TIncome::Property: return QStringLiteral("Доходы от собственности");
    case TIncome::Services: return QStringLiteral("Доходы от оказания платных услуг (работ) и компенсации затрат");
    case TIncome::Fines: return QStringLiteral("Штрафы, санкции, возмещение ущерба");
    case TIncome::Transfers: return QStringLiteral("Безвозмездные поступления от других бюджетов");
    case TIncome::Other: break;
  }
  return QStringLiteral("Прочие неналоговые доходы");
}

// The sources of financing by code: what the line of a code does, and its sign (borrowing and
// returns of credits come in, repayments and credits given go out).
QString SourceName(const QString& kbk) {
  const QString kind = kbk.mid(3, 4), op = kbk.right(3);
  const bool in = op == QLatin1String("710") || op == QLatin1String("640");
  if (kind == QLatin1String("0102"))
    return in ? QStringLiteral("Привлечение кредитов от кредитных организаций в валюте Российской Федерации")
              : QStringLiteral("Погашение кредитов, предоставленных кредитными организациями в валюте Российской Федерации");
  if (kind == QLatin1String("0103"))
    return in ? QStringLiteral("Привлечение кредитов из других бюджетов бюджетной системы Российской Федерации")
              : QStringLiteral("Погашение кредитов из других бюджетов бюджетной системы Российской Федерации");
  if (kind == QLatin1String("0106"))
    return in ? QStringLiteral("Возврат бюджетных кредитов, предоставленных другим бюджетам бюджетной системы Российской "
                               "Федерации")
              : QStringLiteral("Предоставление бюджетных кредитов другим бюджетам бюджетной системы Российской Федерации");
  return QStringLiteral("Иные источники финансирования дефицита бюджета");
}

int SourceSign(const QString& kbk) {
  const QString op = kbk.right(3);
  return op == QLatin1String("810") || op == QLatin1String("540") ? -1 : 1;
}

// One line of a section of 0503127 (amounts in kopecks).
struct TLine127 {
  QString Kbk, Name;
  TKop Approved = 0, Limits = 0;   // FLD_SUM1, FLD_SUM2 (expenditures)
  TKop ByFin = 0, ByBank = 0, NonCash = 0;  // FLD_SUM3, FLD_SUM4, FLD_SUM5
  TKop Executed() const { return ByFin + ByBank + NonCash; }
  TKop Cash() const { return ByFin + ByBank; }
};

struct TFigures127 {
  QList<TLine127> Revenues, Expenditures, InternalSources, ExternalSources;
  // The fixed lines: line code -> the three ways of execution; line 620 (the external sources) also
  // has its assignment.
  QMap<int, std::array<TKop, 3>> Fixed;
  TKop ExternalApproved = 0;
};

TLine127 Expenditure(const TDemoFillContext& ctx, const QString& kbk, int year, int month) {
  TLine127 l;
  l.Kbk = kbk;
  l.Name = SpendName(kbk);
  l.Approved = Rub(ctx.Scale * SpendBase(kbk) * Vary(ctx.Index, YearSalt(kbk, "A", year), 0.8, 1.2));
  l.Limits = Share(l.Approved, Vary(ctx.Index, YearSalt(kbk, "L", year), 0.93, 1.0));
  // Reserve funds are spent through other codes, never under their own.
  const TKop executed =
      SpendOf(kbk) == TSpend::Reserve
          ? 0
          : Share(l.Limits, month / 12.0 * Vary(ctx.Index, YearSalt(kbk, "X" + QString::number(month), year), 0.88, 0.98));
  // Purchases are partly settled without money (offsets); a body pays a little through its bank account.
  l.NonCash = SpendOf(kbk) == TSpend::Purchases ? Share(executed, 0.02) : 0;
  l.ByBank = IsBody(ctx) && SpendOf(kbk) == TSpend::StaffOther ? Share(executed, 0.1) : 0;
  l.ByFin = executed - l.NonCash - l.ByBank;
  return l;
}

TLine127 Revenue(const TDemoFillContext& ctx, const QString& kbk, int year, int month) {
  TLine127 l;
  l.Kbk = kbk;
  l.Name = IncomeName(kbk);
  l.Approved = Rub(ctx.Scale * IncomeBase(kbk) * Vary(ctx.Index, YearSalt(kbk, "A", year), 0.8, 1.2));
  // Revenues may come in above the assignment.
  l.ByFin = Share(l.Approved, month / 12.0 * Vary(ctx.Index, YearSalt(kbk, "X" + QString::number(month), year), 0.85, 1.12));
  return l;
}

TFigures127 Figures127(const TDemoFillContext& ctx, const QDate& period) {
  const int year = period.year(), month = period.month();
  TFigures127 f;
  for (const QString& kbk : DemoKbkCodes(ctx.OrgCode, 0))
    if (FiguredRevenue(kbk)) f.Revenues << Revenue(ctx, kbk, year, month);
  for (const QString& kbk : DemoKbkCodes(ctx.OrgCode, 1)) f.Expenditures << Expenditure(ctx, kbk, year, month);
  // Sources by budget classification are a body's: credits it takes or gives. The changes of the
  // balances (01 05) are not lines of their own but the fixed lines 710 and 720.
  if (IsBody(ctx)) {
    for (const QString& kbk : DemoKbkCodes(ctx.OrgCode, 2)) {
      if (kbk.mid(3, 4) == QLatin1String("0105")) continue;
      TLine127 l;
      l.Kbk = kbk;
      l.Name = SourceName(kbk);
      const int sign = SourceSign(kbk);
      l.Approved = sign * Rub(ctx.Scale * 1500000 * Vary(ctx.Index, YearSalt(kbk, "A", year), 0.8, 1.2));
      l.ByFin = Share(l.Approved, month / 12.0 * Vary(ctx.Index, YearSalt(kbk, "X" + QString::number(month), year), 0.5, 1.0));
      (kbk.mid(3, 2) == QLatin1String("02") ? f.ExternalSources : f.InternalSources) << l;
    }
  }
  // The result 450 and how the sources cover it, way by way: what the sources by code do not
  // cover goes through the settlements with the financial body (through financial bodies),
  // the balances of the accounts (bank accounts) and the internal settlements (non-cash).
  std::array<TKop, 3> rev{}, exp{}, src{};
  for (const TLine127& l : f.Revenues) rev = {rev[0] + l.ByFin, rev[1] + l.ByBank, rev[2] + l.NonCash};
  for (const TLine127& l : f.Expenditures) exp = {exp[0] + l.ByFin, exp[1] + l.ByBank, exp[2] + l.NonCash};
  for (const auto* list : {&f.InternalSources, &f.ExternalSources})
    for (const TLine127& l : *list) src = {src[0] + l.ByFin, src[1] + l.ByBank, src[2] + l.NonCash};
  // The external sources are one fixed line (620), not lines by code.
  for (const TLine127& l : f.ExternalSources) {
    f.ExternalApproved += l.Approved;
    f.Fixed[620] = {f.Fixed[620][0] + l.ByFin, f.Fixed[620][1] + l.ByBank, f.Fixed[620][2] + l.NonCash};
  }
  f.Fixed[450] = {rev[0] - exp[0], rev[1] - exp[1], rev[2] - exp[2]};
  f.Fixed[811] = {-rev[0], 0, 0};
  f.Fixed[812] = {exp[0] - src[0], 0, 0};
  f.Fixed[710] = {0, -rev[1], 0};
  f.Fixed[720] = {0, exp[1] - src[1], 0};
  f.Fixed[821] = {0, 0, -rev[2]};
  f.Fixed[822] = {0, 0, exp[2] - src[2]};
  return f;
}

// ---------------------------------------------------------------------------
// Receivables and payables (0503169D, 0503169K)

struct TDebt {
  int Group = 1;
  QString Kbk, Account, Kosgu;  // account: 9 digits ("030211000")
  TKop Start = 0, StartLong = 0;
  TKop Increase = 0, IncreaseNonCash = 0, Decrease = 0, DecreaseNonCash = 0;
  TKop EndLong = 0, Overdue = 0;
  TKop StartOverdue = 0;  // overdue at the start of the year: the start balances of its debts in section 2
  TKop LastYear = 0, LastYearLong = 0, LastYearOverdue = 0;
  TKop End() const { return Start + Increase - Decrease; }
  QString Key() const { return QString::number(Group) + Kbk + Account; }
};

// One overdue debt of section 2 (group 3).
struct TOverdue {
  QString Kbk, Account;
  TKop Start = 0, End = 0;
  QDate Origin, Due;
  QString Inn, Name, Reason;
};

struct TDebts {
  QList<TDebt> Rows;
  QList<TOverdue> Overdue;
};

// The code of a role: the first code of the kind, else the fallback.
template <typename Pred>
QString First(const QStringList& codes, Pred pred, const QString& fallback) {
  for (const QString& c : codes)
    if (pred(c)) return c;
  return fallback;
}

// A debt whose end balance, start balance and movement in money are given: the increase
// makes the end come out.
TDebt Settled(int group, const QString& kbk, const QString& account, const QString& kosgu, TKop start, TKop end,
              TKop decrease, TKop decreaseNonCash) {
  TDebt d;
  d.Group = group;
  d.Kbk = kbk;
  d.Account = account;
  d.Kosgu = kosgu;
  d.Start = start;
  d.Decrease = decrease;
  d.DecreaseNonCash = decreaseNonCash;
  d.Increase = std::max<TKop>(end - start + decrease, 0);
  return d;
}

QString IncomeAccount(const QString& kbk) {
  switch (IncomeOf(kbk)) {
    case TIncome::Property: return QStringLiteral("020511000");
    case TIncome::Services: return QStringLiteral("020531000");
    case TIncome::Fines: return QStringLiteral("020545000");
    case TIncome::Transfers: return QStringLiteral("020551000");
    case TIncome::Other: break;
  }
  return QStringLiteral("020589000");
}

// The receivables of an institution at the end of `period` (without the columns of last year).
TDebts ReceivablesAt(const TDemoFillContext& ctx, const QDate& period) {
  const int year = period.year(), month = period.month();
  const QString m = QString::number(month);
  const TFigures127 f = Figures127(ctx, period);
  QStringList revenue;
  for (const TLine127& l : f.Revenues) revenue << l.Kbk;
  const QString rent = First(revenue, [](const QString& c) { return IncomeOf(c) == TIncome::Property; }, revenue.value(0));
  const QString services =
      First(revenue, [](const QString& c) { return IncomeOf(c) == TIncome::Services; }, revenue.value(0));
  TDebts out;
  // Income: accrued and received; what is received is the revenue executed.
  for (const TLine127& l : f.Revenues) {
    const double base = ctx.Scale * IncomeBase(l.Kbk) * 0.08;
    const TKop start = Rub(base * Vary(ctx.Index, YearSalt(l.Kbk, "S0", year), 0.6, 1.4));
    const TKop end = Rub(base * Vary(ctx.Index, YearSalt(l.Kbk, "E" + m, year), 0.5, 1.5));
    TDebt d = Settled(1, l.Kbk, IncomeAccount(l.Kbk), QStringLiteral("561"), start, end, l.Cash(), 0);
    if (l.Kbk == rent) {  // lease contracts run for years: part of the debt is long-term
      d.StartLong = Share(d.Start, 0.4);
      d.EndLong = Share(d.End(), 0.4);
    }
    if (l.Kbk == services) {  // some payers are late; some debts are offset
      d.Overdue = Share(d.End(), 0.25);
      d.IncreaseNonCash = Share(d.Increase, 0.05);
    }
    out.Rows << d;
  }
  // Advances paid for purchases, offset when the goods and services come.
  QString travel;
  for (const TLine127& l : f.Expenditures) {
    const TSpend s = SpendOf(l.Kbk);
    if (s == TSpend::StaffOther && travel.isEmpty()) travel = l.Kbk;
    if (s != TSpend::Purchases && s != TSpend::Utilities) continue;
    const TKop paid = Share(l.Cash(), 0.1);
    const TKop start = Share(l.Approved, 0.04 * Vary(ctx.Index, YearSalt(l.Kbk, "ADV0", year), 0.7, 1.3));
    const TKop end = Share(paid, Vary(ctx.Index, YearSalt(l.Kbk, "ADV" + m, year), 0.3, 0.7));
    const TKop offset = start + paid - end;
    TDebt d = Settled(1, l.Kbk, s == TSpend::Utilities ? QStringLiteral("020623000") : QStringLiteral("020626000"),
                      QStringLiteral("562"), start, end, offset, offset);
    d.Increase = paid;  // exact: start + paid - offset = end
    out.Rows << d;
  }
  // Money given to staff on account (travel) and reported back.
  if (!travel.isEmpty()) {
    const TLine127 l =
        *std::find_if(f.Expenditures.cbegin(), f.Expenditures.cend(), [&](const TLine127& x) { return x.Kbk == travel; });
    const TKop issued = Share(l.Cash(), 0.6);
    const TKop start = Share(l.Approved, 0.01);
    const TKop end = Share(issued, Vary(ctx.Index, YearSalt(travel, "ACC" + m, year), 0.05, 0.15));
    const TKop settled = start + issued - end;
    TDebt d = Settled(1, travel, QStringLiteral("020812000"), QStringLiteral("562"), start, end, settled,
                      Share(settled, 0.95));
    d.Increase = issued;
    out.Rows << d;
  }
  // Written-off debts of insolvent payers kept off the balance ("справочно"), by the account they left.
  if (ctx.Index % 2 == 0 && !revenue.isEmpty()) {
    const QString fines = First(revenue, [](const QString& c) { return IncomeOf(c) == TIncome::Fines; }, revenue.last());
    const TKop start = Rub(ctx.Scale * 15000 * Vary(ctx.Index, YearSalt(fines, "WO0", year), 0.5, 1.5));
    const TKop added = Rub(ctx.Scale * 4000 * month / 12.0 * Vary(ctx.Index, YearSalt(fines, "WO" + m, year), 0.5, 1.5));
    out.Rows << Settled(2, fines, QStringLiteral("020941000"), QStringLiteral("561"), start, start + added, 0, 0);
  }
  return out;
}

// The payables of an institution at the end of `period` (without the columns of last year).
TDebts PayablesAt(const TDemoFillContext& ctx, const QDate& period) {
  const int year = period.year(), month = period.month();
  const QString m = QString::number(month);
  const TFigures127 f = Figures127(ctx, period);
  const TDebts advances = ReceivablesAt(ctx, period);
  const auto offsetOf = [&](const QString& kbk) {
    TKop sum = 0;
    for (const TDebt& d : advances.Rows)
      if (d.Kbk == kbk && d.Account.startsWith(QLatin1String("0206"))) sum += d.DecreaseNonCash;
    return sum;
  };
  const QString purchaseRole =
      First(DemoKbkCodes(ctx.OrgCode, 1), [](const QString& c) { return SpendOf(c) == TSpend::Purchases; }, QString());
  const bool hasUtilities = std::any_of(f.Expenditures.cbegin(), f.Expenditures.cend(),
                                        [](const TLine127& l) { return SpendOf(l.Kbk) == TSpend::Utilities; });
  const auto vary = [&](const QString& kbk, const QString& what, double lo, double hi) {
    return Vary(ctx.Index, YearSalt(kbk, what, year), lo, hi);
  };
  TDebts out;
  QString payrollKbk;
  for (const TLine127& l : f.Expenditures) {
    switch (SpendOf(l.Kbk)) {
      case TSpend::Payroll: {
        // Wages: accrued, paid net of the income tax withheld (a settlement without money), the
        // tax then paid to the budget; both payments are the execution of the code.
        if (payrollKbk.isEmpty()) payrollKbk = l.Kbk;
        const TKop start = Share(l.Approved, 0.5 / 12 * vary(l.Kbk, "W0", 0.9, 1.1));
        const TKop endTarget = Share(l.Approved, 0.5 / 12 * vary(l.Kbk, "W" + m, 0.9, 1.1));
        const TKop net = Share(l.Cash(), 0.87);
        const TKop taxPaid = l.Cash() - net;
        const TKop accrued = std::llround(double(net + endTarget - start) / 0.87);
        const TKop withheld = Share(accrued, 0.13);
        TDebt wages = Settled(1, l.Kbk, QStringLiteral("030211000"), QStringLiteral("731"), start, 0, net + withheld, withheld);
        wages.Increase = accrued;
        TDebt tax;
        tax.Group = 1;
        tax.Kbk = l.Kbk;
        tax.Account = QStringLiteral("030301000");
        tax.Kosgu = QStringLiteral("732");
        tax.Start = Share(start, 0.15);
        tax.Increase = withheld;
        tax.IncreaseNonCash = withheld;
        tax.Decrease = taxPaid;
        if (tax.End() < 0) tax.Start -= tax.End();
        out.Rows << wages << tax;
        break;
      }
      case TSpend::Contributions: {
        const TKop start = Share(l.Approved, 0.04 * vary(l.Kbk, "C0", 0.8, 1.2));
        const TKop end = Share(l.Approved, 0.04 * vary(l.Kbk, "C" + m, 0.8, 1.2));
        out.Rows << Settled(1, l.Kbk, QStringLiteral("030310000"), QStringLiteral("732"), start, end, l.Cash(), 0);
        break;
      }
      case TSpend::Taxes: {
        const QString account = l.Kbk.endsWith(QLatin1String("851")) ? QStringLiteral("030312000") : QStringLiteral("030305000");
        const TKop start = Share(l.Approved, 0.25 * vary(l.Kbk, "T0", 0.8, 1.2));
        const TKop end = Share(l.Approved, 0.25 * vary(l.Kbk, "T" + m, 0.8, 1.2));
        out.Rows << Settled(1, l.Kbk, account, QStringLiteral("732"), start, end, l.Cash(), 0);
        break;
      }
      case TSpend::Social: {
        const TKop start = Share(l.Approved, 0.02 * vary(l.Kbk, "P0", 0.5, 1.5));
        const TKop end = Share(l.Approved, 0.02 * vary(l.Kbk, "P" + m, 0.5, 1.5));
        out.Rows << Settled(1, l.Kbk, QStringLiteral("030262000"), QStringLiteral("731"), start, end, l.Cash(), 0);
        break;
      }
      case TSpend::StaffOther:
        break;  // paid on account (0208), see the receivables
      case TSpend::Transfers:
      case TSpend::Interest:
      case TSpend::Reserve:
        break;  // paid when due, nothing owed at the end of a period
      case TSpend::Utilities:
      case TSpend::Purchases: {
        // Paid for what came (the rest of the money went on advances), and advances offset.
        const TKop paid = l.Cash() - Share(l.Cash(), 0.1);
        const TKop offset = offsetOf(l.Kbk);
        QList<std::pair<QString, double>> parts;
        if (SpendOf(l.Kbk) == TSpend::Utilities)
          parts = {{QStringLiteral("030223000"), 1.0}};
        else if (l.Kbk == purchaseRole && !hasUtilities)
          parts = {{QStringLiteral("030223000"), 0.3}, {QStringLiteral("030226000"), 0.4}, {QStringLiteral("030231000"), 0.3}};
        else if (l.Kbk == purchaseRole)
          parts = {{QStringLiteral("030226000"), 0.7}, {QStringLiteral("030231000"), 0.3}};
        else
          parts = {{QStringLiteral("030226000"), 1.0}};
        TKop paidLeft = paid, offsetLeft = offset;
        for (int i = 0; i < parts.size(); ++i) {
          const auto& [account, share] = parts[i];
          const bool last = i + 1 == parts.size();
          const TKop p = last ? paidLeft : Share(paid, share);
          const TKop o = last ? offsetLeft : Share(offset, share);
          paidLeft -= p;
          offsetLeft -= o;
          const TKop start = Share(l.Approved, 0.05 * share * vary(l.Kbk, account + "S0", 0.7, 1.3));
          const TKop end = Share(l.Approved, 0.06 * share * vary(l.Kbk, account + "E" + m, 0.7, 1.3));
          TDebt d = Settled(1, l.Kbk, account, QStringLiteral("731"), start, end, p + o, o);
          if (account == QLatin1String("030231000")) {  // works paid by instalments over the years
            d.StartLong = Share(d.Start, 0.5);
            d.EndLong = Share(d.End(), 0.5);
          }
          if (account == QLatin1String("030223000")) d.Overdue = Share(d.End(), 0.2);  // late utility bills
          out.Rows << d;
        }
        break;
      }
    }
  }
  // "Справочно": future income of the lease contracts and the reserve for vacations.
  QStringList revenue;
  for (const TLine127& l : f.Revenues) revenue << l.Kbk;
  if (!revenue.isEmpty()) {
    const QString rent = First(revenue, [](const QString& c) { return IncomeOf(c) == TIncome::Property; }, revenue.first());
    const TKop start = Rub(ctx.Scale * 300000 * Vary(ctx.Index, YearSalt(rent, "FI0", year), 0.7, 1.3));
    const TKop recognised = Rub(ctx.Scale * 300000 * month / 12.0 * Vary(ctx.Index, YearSalt(rent, "FI" + m, year), 0.3, 0.6));
    const TKop added = Rub(ctx.Scale * 80000 * Vary(ctx.Index, YearSalt(rent, "FA" + m, year), 0.5, 1.5));
    TDebt d = Settled(2, rent, QStringLiteral("040140000"), QString(), start, start + added - recognised, recognised,
                      recognised);
    d.IncreaseNonCash = d.Increase;
    out.Rows << d;
  }
  if (!payrollKbk.isEmpty()) {
    const TLine127 l = Expenditure(ctx, payrollKbk, year, month);
    const TKop start = Share(l.Approved, 0.08 * Vary(ctx.Index, YearSalt(payrollKbk, "R0", year), 0.8, 1.2));
    const TKop added = Share(l.Approved, 0.09 * month / 12.0);
    const TKop used = Share(l.Approved, 0.07 * month / 12.0 * Vary(ctx.Index, YearSalt(payrollKbk, "R" + m, year), 0.8, 1.2));
    TDebt d = Settled(2, payrollKbk, QStringLiteral("040160000"), QString(), start, start + added - used, used, used);
    d.IncreaseNonCash = d.Increase;
    out.Rows << d;
  }
  return out;
}

const char* const kDebtors[] = {"ООО «Стройсервис»", "ИП Кузнецов Андрей Викторович", "ООО «Теплоэнергосбыт»",
                                "АО «Областная энергосбытовая компания»", "ООО «Альфа-Мед»", "ООО «Книжный мир»",
                                "МУП «Водоканал»", "ООО «Торговый дом «Северный»"};

// The overdue part of section 1, debt by debt (two debtors or creditors for each row that has one).
QList<TOverdue> OverdueOf(const TDemoFillContext& ctx, const QList<TDebt>& rows, const QDate& period, bool payables) {
  QList<TOverdue> out;
  int n = 0;
  for (const TDebt& d : rows) {
    if (d.Overdue <= 0) continue;
    const TKop first = Share(d.Overdue, 0.6);
    for (int k = 0; k < 2; ++k, ++n) {
      TOverdue o;
      o.Kbk = d.Kbk;
      o.Account = d.Account;
      o.End = k == 0 ? first : d.Overdue - first;
      o.Start = Share(o.End, Vary(ctx.Index, YearSalt(d.Account, "OD" + QString::number(k), period.year()), 0.3, 0.9));
      // Arisen last year and due before its end, so overdue since the start of this year.
      const int month = 1 + int(Vary(ctx.Index, YearSalt(d.Account, "OM" + QString::number(k), period.year()), 0, 10.99));
      o.Origin = QDate(period.year() - 1, month, 10 + k * 5);
      o.Due = o.Origin.addDays(30);
      const qint64 inn = 7700000000LL + qint64(Vary(ctx.Index, YearSalt(d.Account, "INN" + QString::number(k), 0), 1e5, 1e8 - 1));
      o.Inn = QString::number(inn);
      o.Name = QString::fromUtf8(kDebtors[(ctx.Index + n) % (sizeof(kDebtors) / sizeof(kDebtors[0]))]);
      o.Reason = payables ? QStringLiteral("Недостаточность доведенных лимитов бюджетных обязательств для оплаты "
                                           "выставленных счетов")
                          : QStringLiteral("Нарушение контрагентом сроков оплаты по договору; направлена претензия");
      out << o;
    }
  }
  return out;
}

// A statement with the columns of the same period of last year filled from that period's figures.
TDebts WithLastYear(TDebts now, const TDebts& lastYear) {
  QHash<QString, TDebt> before;
  for (const TDebt& d : lastYear.Rows) before.insert(d.Key(), d);
  for (TDebt& d : now.Rows) {
    const auto it = before.constFind(d.Key());
    if (it == before.constEnd()) continue;
    d.LastYear = it->End();
    d.LastYearLong = it->EndLong;
    d.LastYearOverdue = it->Overdue;
  }
  return now;
}

// Section 1's overdue debts at the start of the year are those section 2 lists with their start balances.
void StartOverdue(TDebts& d) {
  for (TDebt& row : d.Rows)
    for (const TOverdue& o : d.Overdue)
      if (row.Group == 1 && o.Kbk == row.Kbk && o.Account == row.Account) row.StartOverdue += o.Start;
}

TDebts Receivables(const TDemoFillContext& ctx) {
  TDebts d = WithLastYear(ReceivablesAt(ctx, ctx.Period), ReceivablesAt(ctx, ctx.Period.addYears(-1)));
  d.Overdue = OverdueOf(ctx, d.Rows, ctx.Period, false);
  StartOverdue(d);
  return d;
}

TDebts Payables(const TDemoFillContext& ctx) {
  TDebts d = WithLastYear(PayablesAt(ctx, ctx.Period), PayablesAt(ctx, ctx.Period.addYears(-1)));
  d.Overdue = OverdueOf(ctx, d.Rows, ctx.Period, true);
  StartOverdue(d);
  return d;
}

// ---------------------------------------------------------------------------
// Fillers

void Put(QMap<TFieldAttribEnum, QVariant>& v, TFieldAttribEnum a, TKop amount) {
  if (amount != 0) v.insert(a, Money(amount));
}

// The account cell as a person types it: the code, a space, the financing type and the account.
QString AccountText(const QString& kbk, const QString& account, bool withAnalytic) {
  const QString acc = QString::number(kFin) + (withAnalytic ? account.mid(1) : account.mid(1, 5));
  return kbk.isEmpty() ? acc : kbk + QLatin1Char(' ') + acc;
}

bool Fill127(const TDemoFillContext& ctx, TDemoValues* out) {
  if (!Files(ctx)) return false;
  const TFigures127 f = Figures127(ctx, ctx.Period);
  const auto lines = [&](int group, const QList<TLine127>& list, bool expenditure) {
    for (const TLine127& l : list) {
      TDemoRecord r;
      r.Group = group;
      r.Values.insert(FLD_STR1, l.Name);
      r.Values.insert(FLD_KBK, l.Kbk);
      Put(r.Values, FLD_SUM1, l.Approved);
      if (expenditure) Put(r.Values, FLD_SUM2, l.Limits);
      Put(r.Values, FLD_SUM3, l.ByFin);
      Put(r.Values, FLD_SUM4, l.ByBank);
      Put(r.Values, FLD_SUM5, l.NonCash);
      out->Records << r;
    }
  };
  lines(1, f.Revenues, false);
  lines(2, f.Expenditures, true);
  lines(3, f.InternalSources, false);
  // From version 002 on the external sources are rows by source code under line 620 (group 4); in
  // version 001 line 620 is one fixed line typed in.
  const bool byCode620 = ctx.Period >= kLayout002;
  if (byCode620)
    lines(4, f.ExternalSources, false);
  else if (f.ExternalApproved != 0)
    out->Fields.insert(QStringLiteral("UF_62004"), Money(f.ExternalApproved));
  // The fixed lines are typed into their cells: line 450 in the expenditure section (columns 6-8),
  // the others in the sources section (columns 5-7).
  for (auto it = f.Fixed.cbegin(); it != f.Fixed.cend(); ++it) {
    if (byCode620 && it.key() == 620) continue;
    const int first = it.key() == 450 ? 6 : 5;
    for (int w = 0; w < 3; ++w)
      if (it.value()[w] != 0) out->Fields.insert(QStringLiteral("UF_%1").arg(it.key() * 100 + first + w), Money(it.value()[w]));
  }
  return true;
}

void DebtRecords(const TDemoFillContext& ctx, const TDebts& debts, TDemoValues* out) {
  for (const TDebt& d : debts.Rows) {
    TDemoRecord r;
    r.Group = d.Group;
    r.Values.insert(FLD_SCH, AccountText(d.Kbk, d.Account, false));
    if (!d.Kosgu.isEmpty()) r.Values.insert(FLD_KOSGU, d.Kosgu);
    Put(r.Values, FLD_SUM3, d.Start);
    Put(r.Values, FLD_SUM4, d.StartLong);
    // Graph 4 (overdue at the start of the year) exists from version 002 on.
    if (ctx.Period >= kLayout002) Put(r.Values, FLD_SUM5, d.StartOverdue);
    Put(r.Values, FLD_SUM8, d.Increase);
    Put(r.Values, FLD_SUM9, d.IncreaseNonCash);
    Put(r.Values, FLD_SUM10, d.Decrease);
    Put(r.Values, FLD_SUM11, d.DecreaseNonCash);
    Put(r.Values, FLD_SUM2, d.EndLong);
    Put(r.Values, FLD_SUM7, d.Overdue);
    Put(r.Values, FLD_SUM12, d.LastYear);
    Put(r.Values, FLD_SUM13, d.LastYearLong);
    Put(r.Values, FLD_SUM14, d.LastYearOverdue);
    out->Records << r;
  }
  for (const TOverdue& o : debts.Overdue) {
    TDemoRecord r;
    r.Group = 3;
    r.Values.insert(FLD_ACCD, AccountText(o.Kbk, o.Account, true));
    Put(r.Values, FLD_SUM5, o.Start);
    Put(r.Values, FLD_SUM6, o.End);
    r.Values.insert(FLD_DATE1, o.Origin);
    r.Values.insert(FLD_KRDOCDATE, o.Due);
    r.Values.insert(FLD_STR2, o.Inn);
    r.Values.insert(FLD_STR1, o.Name);
    r.Values.insert(FLD_REASON, o.Reason);
    out->Records << r;
  }
}

bool Fill169D(const TDemoFillContext& ctx, TDemoValues* out) {
  if (!Files(ctx)) return false;
  DebtRecords(ctx, Receivables(ctx), out);
  return true;
}

bool Fill169K(const TDemoFillContext& ctx, TDemoValues* out) {
  if (!Files(ctx)) return false;
  DebtRecords(ctx, Payables(ctx), out);
  return true;
}

// 0503387: the institution's budget is the budget of the region (form column 4).
constexpr int kBudgetColumn387 = 4;

QString Field387(int line, bool integer = false) {
  return QStringLiteral("U%1_%2").arg(integer ? QLatin1Char('I') : QLatin1Char('F')).arg(line * 100 + kBudgetColumn387);
}

bool Fill387v1(const TDemoFillContext& ctx, TDemoValues* out) {
  const TFigures127 f = Figures127(ctx, ctx.Period);
  QMap<int, TKop> v;
  TKop payrollAnnual = 0;
  for (const TLine127& l : f.Expenditures) {
    const TKop x = l.Executed();
    switch (SpendOf(l.Kbk)) {
      case TSpend::Payroll:
        v[110] += x;
        payrollAnnual += l.Approved;
        break;
      case TSpend::StaffOther: v[120] += x; break;
      case TSpend::Contributions: v[130] += x; break;
      case TSpend::Utilities: v[-1] += x; break;  // utilities, split below
      case TSpend::Social: v[501] += x; break;
      case TSpend::Taxes:
        v[l.Kbk.endsWith(QLatin1String("851")) ? 601 : l.Kbk.endsWith(QLatin1String("852")) ? 602 : 603] += x;
        break;
      case TSpend::Purchases: v[-2] += x; break;  // purchases, split below
      case TSpend::Transfers:
      case TSpend::Interest:
      case TSpend::Reserve: break;  // no line of the table
    }
  }
  // Without a code for energy the utilities are bought under the purchases.
  TKop utilities = v.take(-1), purchases = v.take(-2);
  if (utilities == 0) {
    utilities = Share(purchases, 0.3);
    purchases -= utilities;
  }
  v[210] = Share(utilities, 0.5);
  v[220] = Share(utilities, 0.35);
  v[230] = utilities - v[210] - v[220];
  v[301] = Share(purchases, 0.15);
  v[302] = Share(purchases, 0.1);
  v[303] = Share(purchases, 0.2);
  const TKop payroll = v[110] + v[120] + v[130];
  // By recipients: a body is a state body, the others are state-run institutions.
  v[IsBody(ctx) ? 140 : 150] = payroll;
  v[IsBody(ctx) ? 240 : 250] = utilities;
  v[182] = Share(payroll, 0.1);
  v[183] = Share(payroll, 0.05);
  v[181] = payroll - v[182] - v[183];
  // Payables by kind, from the statement of payables.
  for (const TDebt& d : Payables(ctx).Rows) {
    if (d.Group != 1) continue;
    const QString a = d.Account;
    int line = 7400, overdue = 7503;
    if (a.startsWith(QLatin1String("03021"))) {
      line = 7100;
      overdue = 7501;
    } else if (a.startsWith(QLatin1String("030223"))) {
      line = 7210;
      overdue = 7502;
    } else if (a.startsWith(QLatin1String("03022")) || a.startsWith(QLatin1String("03023"))) {
      line = 7220;
      overdue = 7502;
    } else if (a.startsWith(QLatin1String("03026"))) {
      line = 7300;
    }
    v[line] += d.End();
    v[overdue] += d.Overdue;
  }
  for (auto it = v.cbegin(); it != v.cend(); ++it)
    if (it.value() != 0) out->Fields.insert(Field387(it.key()), Money(it.value()));
  // Staff: the average monthly wage of the region's institutions is about 42 thousand roubles.
  const int staff = std::max(1, int(std::lround(Money(payrollAnnual) / (12 * 42000.0))));
  out->Fields.insert(Field387(1400, true), staff);
  if (!IsBody(ctx)) out->Fields.insert(Field387(1401, true), staff);
  return true;
}

// 0503387 from version 002: the district's budget is a municipal district's (field number 6 of the
// executed figures, 29 of the planned ones); the consolidated budget (3 and 21) is computed.
constexpr int kExecuted387 = 6, kPlanned387 = 29;

QString Field387v2(int line, int number, bool integer = false) {
  return QStringLiteral("U%1_%2").arg(integer ? QLatin1Char('I') : QLatin1Char('F')).arg(line * 100 + number);
}

bool Fill387v2(const TDemoFillContext& ctx, TDemoValues* out) {
  const TFigures127 f = Figures127(ctx, ctx.Period);
  const TDemoOrg* org = DemoOrganization(ctx.OrgCode);
  const QString section = org ? org->Section : QString();
  // line -> executed, planned
  QMap<int, TKop> x, p;
  const auto add = [&](int line, const TLine127& l, double share = 1.0) {
    x[line] += Share(l.Executed(), share);
    p[line] += Share(l.Approved, share);
  };
  TKop payrollAnnual = 0;
  QList<TLine127> utilities, purchases;
  for (const TLine127& l : f.Expenditures) {
    const QString kvr = l.Kbk.right(3);
    switch (SpendOf(l.Kbk)) {
      case TSpend::Payroll:
        add(110, l);
        payrollAnnual += l.Approved;
        break;
      case TSpend::StaffOther: add(120, l); break;
      case TSpend::Contributions: add(130, l); break;
      case TSpend::Utilities: utilities << l; break;
      case TSpend::Social: add(501, l); break;
      case TSpend::Taxes: add(kvr == QLatin1String("851") ? 601 : kvr == QLatin1String("852") ? 602 : 603, l); break;
      case TSpend::Purchases:
        purchases << l;
        if (kvr == QLatin1String("242")) {  // information and communication technologies
          add(6000, l);
          const TKop e = Share(l.Executed(), 0.4), a = Share(l.Approved, 0.4);
          x[6001] += e;
          x[6002] += l.Executed() - e;
          p[6001] += a;
          p[6002] += l.Approved - a;
        }
        break;
      case TSpend::Transfers:
        if (kvr.startsWith(QLatin1Char('6'))) {  // subsidies to budget-funded and autonomous institutions
          add(2500, l);
          if (kvr.endsWith(QLatin1Char('1'))) add(2501, l);
          const int branch = section.startsWith(QLatin1String("07"))   ? 2511
                             : section.startsWith(QLatin1String("08")) ? 2512
                             : section.startsWith(QLatin1String("11")) ? 2515
                                                                       : 2517;
          add(branch, l);
        } else if (kvr == QLatin1String("511")) {
          add(2911, l);
        } else {
          add(2914, l);
        }
        break;
      case TSpend::Interest:
        add(3000, l);
        add(3002, l);
        break;
      case TSpend::Reserve:
        add(4200, l);
        break;
    }
  }
  // Utilities by kind and source; without a code for energy they are bought under the purchases.
  TKop util = 0, utilPlan = 0, purch = 0, purchPlan = 0;
  for (const TLine127& l : utilities) {
    util += l.Executed();
    utilPlan += l.Approved;
  }
  for (const TLine127& l : purchases) {
    purch += l.Executed();
    purchPlan += l.Approved;
  }
  if (utilities.isEmpty()) {
    util = Share(purch, 0.3);
    utilPlan = Share(purchPlan, 0.3);
    purch -= util;
    purchPlan -= utilPlan;
  }
  const auto split = [](QMap<int, TKop>& m, TKop total, std::initializer_list<std::pair<int, double>> parts) {
    TKop left = total;
    int i = 0;
    const int n = int(parts.size());
    for (const auto& [line, share] : parts) {
      const TKop v = ++i == n ? left : Share(total, share);
      m[line] += v;
      left -= v;
    }
  };
  for (auto [m, u, pu] : {std::tuple<QMap<int, TKop>*, TKop, TKop>{&x, util, purch}, {&p, utilPlan, purchPlan}}) {
    split(*m, u, {{210, 0.5}, {220, 0.35}, {230, 0.15}});
    (*m)[IsBody(ctx) ? 240 : 250] += u;
    split(*m, u, {{281, 0.9}, {282, 0.0}, {283, 0.1}});
    (*m)[291] += u;  // the demo's payers of utilities are state bodies and state-run institutions
    split(*m, pu, {{301, 0.15}, {302, 0.1}, {303, 0.2}});
    const TKop payroll = (*m)[110] + (*m)[120] + (*m)[130];
    (*m)[IsBody(ctx) ? 140 : 150] += payroll;
    split(*m, payroll, {{182, 0.1}, {183, 0.05}, {181, 0.85}});
  }
  // Payables by kind, from the statement of payables.
  for (const TDebt& d : Payables(ctx).Rows) {
    if (d.Group != 1) continue;
    const QString a = d.Account;
    int line = 7420, overdue = 7503;
    if (a.startsWith(QLatin1String("03021"))) {
      line = 7100;
      overdue = 7501;
    } else if (a.startsWith(QLatin1String("030223"))) {
      // Utilities owed by kind, as they were bought.
      split(x, d.End(), {{7211, 0.5}, {7212, 0.35}, {7213, 0.15}});
      x[7502] += d.Overdue;
      continue;
    } else if (a.startsWith(QLatin1String("03022")) || a.startsWith(QLatin1String("03023"))) {
      line = 7220;
      overdue = 7502;
    } else if (a.startsWith(QLatin1String("03026"))) {
      line = 7311;
    } else if (a.startsWith(QLatin1String("030301"))) {
      line = 7411;
    } else if (a.startsWith(QLatin1String("030310"))) {
      line = 7412;
    } else if (a.startsWith(QLatin1String("030312"))) {
      line = 7413;
    } else if (a.startsWith(QLatin1String("0303"))) {
      line = 7416;
    }
    x[line] += d.End();
    x[overdue] += d.Overdue;
  }
  // Receivables: the overdue ones by kind, and those written off as hopeless.
  for (const TDebt& d : Receivables(ctx).Rows) {
    if (d.Group == 2) {
      x[8301] += d.End();
      continue;
    }
    x[d.Account.startsWith(QLatin1String("0205")) ? 8201 : d.Account.startsWith(QLatin1String("0206")) ? 8202 : 8203] +=
        d.Overdue;
  }
  for (auto it = x.cbegin(); it != x.cend(); ++it)
    if (it.key() > 0 && it.value() != 0) out->Fields.insert(Field387v2(it.key(), kExecuted387), Money(it.value()));
  for (auto it = p.cbegin(); it != p.cend(); ++it)
    if (it.key() > 0 && it.key() < 7000 && it.value() != 0)
      out->Fields.insert(Field387v2(it.key(), kPlanned387), Money(it.value()));
  // Staff: the average monthly wage of the district's institutions is about 42 thousand roubles.
  const int staff = std::max(1, int(std::lround(Money(payrollAnnual) / (12 * 42000.0))));
  out->Fields.insert(Field387v2(1400, kExecuted387, true), staff);
  out->Fields.insert(Field387v2(1400, kPlanned387, true), staff);
  if (!IsBody(ctx)) {
    out->Fields.insert(Field387v2(1401, kExecuted387, true), staff);
    out->Fields.insert(Field387v2(1401, kPlanned387, true), staff);
  }
  return true;
}

bool Fill387(const TDemoFillContext& ctx, TDemoValues* out) {
  if (!Files(ctx)) return false;
  return ctx.Period >= kLayout002 ? Fill387v2(ctx, out) : Fill387v1(ctx, out);
}

// ---------------------------------------------------------------------------
// Catalog elements the forms need beyond the common catalogs

struct TAccountDef {
  const char* code;
  const char* name;
  const char* kosgu;  // the KOSGU of the account choice ("" none)
  int dk;             // COMBINATIONS.DK: 0 receivables, 1 payables, 2 and 3 the "справочно" groups
};

const TAccountDef kAccounts[] = {
    {"020511000", "Расчеты по доходам от операционной аренды", "561", 0},
    {"020531000", "Расчеты по доходам от оказания платных работ, услуг", "561", 0},
    {"020545000", "Расчеты по доходам от прочих сумм принудительного изъятия", "561", 0},
    {"020551000", "Расчеты по поступлениям текущего характера от других бюджетов бюджетной системы Российской Федерации",
     "561", 0},
    {"020589000", "Расчеты по иным доходам", "561", 0},
    {"020623000", "Расчеты по авансам по коммунальным услугам", "562", 0},
    {"020626000", "Расчеты по авансам по прочим работам, услугам", "562", 0},
    {"020812000", "Расчеты с подотчетными лицами по прочим несоциальным выплатам персоналу в денежной форме", "562", 0},
    {"020941000", "Расчеты по доходам от штрафных санкций за нарушение условий контрактов (договоров)", "561", 2},
    {"030211000", "Расчеты по заработной плате", "731", 1},
    {"030223000", "Расчеты по коммунальным услугам", "731", 1},
    {"030226000", "Расчеты по прочим работам, услугам", "731", 1},
    {"030231000", "Расчеты по приобретению основных средств", "731", 1},
    {"030262000", "Расчеты по пособиям по социальной помощи населению в денежной форме", "731", 1},
    {"030301000", "Расчеты по налогу на доходы физических лиц", "732", 1},
    {"030305000", "Расчеты по прочим платежам в бюджет", "732", 1},
    {"030310000", "Расчеты по страховым взносам на обязательное пенсионное страхование", "732", 1},
    {"030312000", "Расчеты по налогу на имущество организаций", "732", 1},
    {"040140000", "Доходы будущих периодов", "", 3},
    {"040141000", "Доходы будущих периодов к признанию в текущем году", "", 3},
    {"040149000", "Доходы будущих периодов к признанию в очередные годы", "", 3},
    {"040160000", "Резервы предстоящих расходов", "", 3},
};

QList<TDemoElement> DebtElements() {
  QList<TDemoElement> out;
  for (const TAccountDef& a : kAccounts)
    out << TDemoElement{QStringLiteral("ACCOUNT"), QLatin1String(a.code), QString::fromUtf8(a.name), -1, 0, 2019};
  // KOSGU of the changes of debts (from 2021 the forms show them as "00" and the last digit).
  const std::pair<const char*, const char*> kosgu[] = {
      {"561", "Увеличение дебиторской задолженности по доходам"},
      {"562", "Увеличение дебиторской задолженности по выплатам"},
      {"731", "Увеличение кредиторской задолженности по принятым обязательствам"},
      {"732", "Увеличение кредиторской задолженности по платежам в бюджеты"},
  };
  for (const auto& [code, name] : kosgu)
    out << TDemoElement{QStringLiteral("KOSGU"), QLatin1String(code), QString::fromUtf8(name), 2, -1, -1};
  out << TDemoElement{QStringLiteral("DEALTYPES"), QStringLiteral("0"), QStringLiteral("Основная деятельность"), -1, -1, -1};
  const std::pair<const char*, const char*> reasons[] = {
      {"01", "Нарушение контрагентом сроков оплаты по договору (контракту)"},
      {"02", "Нарушение поставщиком сроков поставки товаров, выполнения работ, оказания услуг"},
      {"03", "Недостаточность доведенных лимитов бюджетных обязательств"},
      {"04", "Задолженность взыскивается в судебном порядке"},
      {"05", "Неплатежеспособность (банкротство) должника"},
  };
  for (const auto& [code, name] : reasons)
    out << TDemoElement{QStringLiteral("CREASON"), QLatin1String(code), QString::fromUtf8(name), 0, -1, -1};
  return out;
}

QList<TDemoCombination> DebtCombinations(bool payables) {
  QList<TDemoCombination> out;
  for (const TAccountDef& a : kAccounts) {
    if ((a.dk % 2 == 1) != payables) continue;
    const QString code = QLatin1String(a.code);
    out << TDemoCombination{code.mid(1, 3), code.mid(4, 2), QLatin1String(a.kosgu), QString::fromUtf8(a.name), a.dk};
  }
  return out;
}

// ---------------------------------------------------------------------------
// Control ratios

struct TRatio {
  qint64 reportL;
  const char* exprL;
  const char* textL;
  const char* cond;
  qint64 reportR;
  const char* exprR;
  const char* textR;
  const char* information;
};

TFormCheck Check(const TRatio& r) {
  TFormCheck c;
  c.ReportL = r.reportL;
  c.FinL = kFin;
  c.ExprL = QString::fromUtf8(r.exprL);
  c.TextL = QString::fromUtf8(r.textL);
  c.Cond = QString::fromUtf8(r.cond);
  c.ReportR = r.reportR;
  c.FinR = kFin;
  c.ExprR = QString::fromUtf8(r.exprR);
  c.TextR = QString::fromUtf8(r.textR);
  c.Information = QString::fromUtf8(r.information);
  return c;
}

// Groups of 0503127: 1 revenues, 2 expenditures, 3 internal sources, 9 the fixed lines (450, 620, 710,
// 720, 811, 812, 821, 822).
// Graph 8 of the revenues and graph 9 of the expenditures are computed as the sums of the ways of
// execution in every row: a ratio between them could never fail and is not kept.
const TRatio kRatios127[] = {
    {kReport127, "$grp2_6", "Расходы, исполнено (стр. 200 гр. 9)", "<=", kReport127, "$grp2_1",
     "Расходы, утвержденные бюджетные назначения (стр. 200 гр. 4)",
     "Расходы не исполняются сверх утвержденных бюджетных назначений."},
    {kReport127, "$grp2_6", "Расходы, исполнено (стр. 200 гр. 9)", "<=", kReport127, "$grp2_2",
     "Лимиты бюджетных обязательств (стр. 200 гр. 5)",
     "Расходы не исполняются сверх доведенных лимитов бюджетных обязательств."},
    {kReport127, "$grp2_2", "Лимиты бюджетных обязательств (стр. 200 гр. 5)", "<=", kReport127, "$grp2_1",
     "Утвержденные бюджетные назначения (стр. 200 гр. 4)",
     "Лимиты бюджетных обязательств не превышают бюджетных назначений."},
    {kReport127, "$grp2_7", "Неисполненные назначения по ассигнованиям (стр. 200 гр. 10)", ">=", kReport127,
     "$grp2_1-$grp2_6", "Утвержденные назначения - исполнено (стр. 200 гр. 4 - гр. 9)",
     "Неисполненные назначения не меньше разности назначений и исполнения: строка, исполненная сверх "
     "назначений, неисполненных назначений не имеет."},
    {kReport127, "$str450_3+$str450_4+$str450_5", "Результат исполнения (стр. 450 гр. 9)", "=", kReport127,
     "$grp1_6-$grp2_6", "Доходы - расходы, исполнено (стр. 010 гр. 8 - стр. 200 гр. 9)",
     "Результат исполнения бюджета равен разности исполненных доходов и расходов."},
    {kReport127, "$str450_3", "Результат исполнения через финансовые органы (стр. 450 гр. 6)", "=", kReport127,
     "$grp1_3-$grp2_3", "Доходы - расходы через финансовые органы (стр. 010 гр. 5 - стр. 200 гр. 6)",
     "Результат исполнения через финансовые органы равен разности доходов и расходов, исполненных через них."},
    {kReport127, "$grp3_6+$grp4_6+$grp9_345-$str450_3-$str450_4-$str450_5",
     "Источники финансирования дефицита, исполнено (стр. 500 гр. 8 = стр. 520 + 620 + 700 + 800)", "=", kReport127,
     "0-$str450_3-$str450_4-$str450_5", "Результат исполнения с обратным знаком (- стр. 450 гр. 9)",
     "Источники финансирования дефицита покрывают результат исполнения бюджета: стр. 500 = - стр. 450."},
};

// Amount columns of 0503169 (attributes FLD_SUMn) and their graphs from version 002 on: 3 start of year
// (graph 2), 4 of it long-term (3), 5 of it overdue (4), 8 increase (5), 9 of it non-cash (6), 10
// decrease (7), 11 of it non-cash (8), 1 end of period (9), 2 of it long-term (10), 7 of it overdue
// (11), 12-14 last year (12-14); overdue debts of section 2 (group 3): 5 start, 6 end. Graph 9 is
// computed from graphs 2, 5 and 7 in every row: a ratio on it could never fail and is not kept.
struct TDebtRatio {
  const char* exprL;
  const char* textL;
  const char* cond;
  const char* exprR;
  const char* textR;
  const char* information;
};

const TDebtRatio kRatios169[] = {
    {"$sch0_3", "Задолженность на начало года (гр. 2)", ">=", "$sch0_4", "Из нее долгосрочная (гр. 3)",
     "Долгосрочная задолженность входит в общую и не может ее превышать."},
    {"$sch0_3", "Задолженность на начало года (гр. 2)", ">=", "$sch0_5", "Из нее просроченная (гр. 4)",
     "Просроченная задолженность входит в общую и не может ее превышать."},
    {"$sch0_8", "Увеличение задолженности (гр. 5)", ">=", "$sch0_9", "Из него по неденежным расчетам (гр. 6)",
     "Увеличение по неденежным расчетам входит в увеличение задолженности."},
    {"$sch0_10", "Уменьшение задолженности (гр. 7)", ">=", "$sch0_11", "Из него по неденежным расчетам (гр. 8)",
     "Уменьшение по неденежным расчетам входит в уменьшение задолженности."},
    {"$sch0_1", "Задолженность на конец отчетного периода (гр. 9)", ">=", "$sch0_2", "Из нее долгосрочная (гр. 10)",
     "Долгосрочная задолженность входит в общую и не может ее превышать."},
    {"$sch0_1", "Задолженность на конец отчетного периода (гр. 9)", ">=", "$sch0_7", "Из нее просроченная (гр. 11)",
     "Просроченная задолженность входит в общую и не может ее превышать."},
    {"$grp3_6", "Просроченная задолженность по разделу 2 на конец периода (гр. 3)", "=", "$grp1_7",
     "Просроченная задолженность по разделу 1 на конец периода (гр. 11)",
     "Раздел 2 раскрывает всю просроченную задолженность раздела 1, долг за долгом."},
    {"$sch0_12", "Задолженность на конец периода прошлого года (гр. 12)", ">=", "$sch0_13",
     "Из нее долгосрочная (гр. 13)", "Долгосрочная задолженность входит в общую и не может ее превышать."},
    {"$sch0_12", "Задолженность на конец периода прошлого года (гр. 12)", ">=", "$sch0_14",
     "Из нее просроченная (гр. 14)", "Просроченная задолженность входит в общую и не может ее превышать."},
};

QList<TFormCheck> DebtChecks(qint64 report) {
  QList<TFormCheck> out;
  for (const TDebtRatio& r : kRatios169)
    out << Check({report, r.exprL, r.textL, r.cond, report, r.exprR, r.textR, r.information});
  return out;
}

// Field codes of 0503387: line * 100 + a number of the column; 3 is the executed figure of the
// consolidated budget (graph 16 from version 002 on, graph 3 before). The lines "в том числе" and "из
// них" that are not summed by the form are at most their total.
struct TRatio387 {
  const char* total;
  const char* parts;  // "+"-separated line codes
  const char* cond;   // "=" for two breakdowns of one total, ">=" for a total and its parts
  bool integer;
};

const TRatio387 kRatios387[] = {
    {"00100", "00170", "=", false},
    {"00100", "00180", "=", false},
    {"00200", "00270", "=", false},
    {"00200", "00280", "=", false},
    {"00200", "00290", "=", false},
    {"01400", "01401", ">=", true},
    {"02500", "02501", ">=", false},
    {"02500", "02511+02512+02513+02514+02515+02516+02517", ">=", false},
    {"02530", "02550", ">=", false},
    {"02530", "02531+02532+02533+02534+02535+02536+02538+02539+02541", ">=", false},
    {"02800", "02801+02810", ">=", false},
    {"02920", "02921+02922+02923+02924+02925", ">=", false},
    {"02925", "02926+02927", ">=", false},
    {"03000", "03001+03002+03003+03004+03010", ">=", false},
    {"03700", "03701", ">=", false},
    {"04200", "04201", ">=", false},
    {"06000", "06001+06002", ">=", false},
    {"07000", "07500", ">=", false},
};

// The field of a line's consolidated executed figure ("AF_10003"); input lines of the form have
// computed consolidated figures too.
QString Consolidated387(const QString& line, bool integer) {
  return QStringLiteral("A%1_%2").arg(integer ? QLatin1Char('I') : QLatin1Char('F')).arg(line.toInt() * 100 + 3);
}

QString LineList387(const QString& parts) {
  QStringList lines = parts.split(QLatin1Char('+'));
  return QStringLiteral("стр. ") + lines.join(QStringLiteral(" + "));
}

TFormCheck Check387(const TRatio387& r) {
  const QString total = QLatin1String(r.total), parts = QLatin1String(r.parts);
  QStringList fields;
  for (const QString& p : parts.split(QLatin1Char('+'))) fields << Consolidated387(p, r.integer);
  TFormCheck c;
  c.ReportL = kReport387;
  c.FinL = kFin;
  c.ExprL = Consolidated387(total, r.integer);
  c.TextL = QStringLiteral("Стр. %1 гр. 16").arg(total);
  c.Cond = QLatin1String(r.cond);
  c.ReportR = kReport387;
  c.FinR = kFin;
  c.ExprR = fields.join(QLatin1Char('+'));
  c.TextR = LineList387(parts) + QStringLiteral(" гр. 16");
  c.Information = c.Cond == QLatin1String("=")
                      ? QStringLiteral("Две разбивки одного показателя консолидированного бюджета совпадают.")
                      : QStringLiteral("Показатели «в том числе» и «из них» входят в общий показатель и не могут его превышать.");
  return c;
}

// Ties between the forms.
const TRatio kTies[] = {
    {kReport169D, "$sch0205_10-$sch0205_11", "0503169 (дебиторская): уменьшение расчетов по доходам 0 205 00 000 "
                                             "денежными средствами (гр. 7 - гр. 8)",
     "=", kReport127, "$grp1_3+$grp1_4",
     "0503127: доходы, исполнено через финансовые органы и банковские счета (стр. 010 гр. 5 + гр. 6)",
     "Поступившие доходы гасят задолженность плательщиков по расчетам по доходам."},
    {kReport169K, "$sch0302_10-$sch0302_11", "0503169 (кредиторская): уменьшение расчетов по принятым обязательствам "
                                             "0 302 00 000 денежными средствами (гр. 7 - гр. 8)",
     "<=", kReport127, "$grp2_6", "0503127: расходы, исполнено (стр. 200 гр. 9)",
     "Оплата принятых обязательств входит в кассовое исполнение расходов."},
    {kReport387, "AF_700003", "0503387: кредиторская задолженность (стр. 07000 гр. 16)", "=", kReport169K, "$grp1_1",
     "0503169 (кредиторская): задолженность на конец периода по разделу 1 (гр. 9)",
     "Справочная таблица показывает кредиторскую задолженность сведений по ней."},
    {kReport387, "AF_710003", "0503387: кредиторская задолженность по оплате труда (стр. 07100 гр. 16)", "=", kReport169K,
     "$sch03021_1", "0503169 (кредиторская): счета 0 302 10 000 на конец периода (гр. 9)",
     "Задолженность по оплате труда совпадает со счетами расчетов по оплате труда."},
    {kReport387, "AF_721003", "0503387: кредиторская задолженность по коммунальным услугам (стр. 07210 гр. 16)", "=",
     kReport169K, "$sch030223_1", "0503169 (кредиторская): счет 0 302 23 000 на конец периода (гр. 9)",
     "Задолженность по коммунальным услугам совпадает со счетом расчетов по ним."},
    {kReport387, "AF_750003", "0503387: просроченная кредиторская задолженность (стр. 07500 гр. 16)", "=", kReport169K,
     "$grp1_7", "0503169 (кредиторская): просроченная задолженность (гр. 11)",
     "Просроченная задолженность справочной таблицы совпадает со сведениями о задолженности."},
    {kReport387, "AF_10003+AF_20003+AF_30003+AF_50003+AF_60003",
     "0503387: расходы на оплату труда, коммунальные услуги, материальные запасы, социальное обеспечение, налоги "
     "(стр. 00100 + 00200 + 00300 + 00500 + 00600 гр. 16)",
     "<=", kReport127, "$grp2_6", "0503127: расходы, исполнено (стр. 200 гр. 9)",
     "Расходы по видам справочной таблицы входят в исполненные расходы."},
};

// Forms of state-run institutions (type 1; bodies see every form).
// Each has version 001 for the periods up to 2025 and version 002 (the layout in force) from 2026 on.
TFormDef Def(qint64 id, const char* code, const char* name, int type, const char* select = "", const char* groupBy = "") {
  TFormDef d = ShippedFormDef(id, QLatin1String(code), QString::fromUtf8(name), type, 1, QLatin1String(select),
                              QLatin1String(groupBy));
  d.Versions = {{QStringLiteral("001"), QDate(2020, 1, 1), kLayout002.addDays(-1), QString()},
                {QStringLiteral("002"), kLayout002, QDate(2099, 12, 31), QString()}};
  return d;
}

const char* const kDebtSelect =
    "FLD_FIN,FLD_DEALTYPE,FLD_KBKD,FLD_KOSGU,FLD_ACCD,FLD_CREASON,FLD_KRDOCDATE,FLD_DATE1,FLD_REASON,FLD_STR1,FLD_STR2,"
    "FLD_SUM1,FLD_SUM2,FLD_SUM3,FLD_SUM4,FLD_SUM5,FLD_SUM6,FLD_SUM7,FLD_SUM8,FLD_SUM9,FLD_SUM10,FLD_SUM11,FLD_SUM12,"
    "FLD_SUM13,FLD_SUM14,FLD_CODESTR,FLD_NUMGROUP,FLD_NUMSTR";
const char* const kDebtGroupBy = "FLD_FIN,FLD_DEALTYPE,FLD_KBKD,FLD_KOSGU,FLD_ACCD,FLD_DATE1,FLD_STR2,FLD_NUMGROUP";

}  // namespace

QList<TDemoForm> ManagerForms() {
  QList<TDemoForm> forms;

  TDemoForm f127;
  f127.Def = Def(kReport127, "0503127",
                 "Отчет об исполнении бюджета главного распорядителя, распорядителя, получателя бюджетных средств, главного "
                 "администратора, администратора источников финансирования дефицита бюджета, главного администратора, "
                 "администратора доходов бюджета",
                 1,
                 "FLD_FIN,FLD_KBK,FLD_KOSGU,FLD_STR1,FLD_SUM1,FLD_SUM2,FLD_SUM3,FLD_SUM4,FLD_SUM5,FLD_SUM6,FLD_SUM7,FLD_SUM8,"
                 "FLD_CODESTR,FLD_NUMGROUP,FLD_NUMSTR",
                 "FLD_FIN,FLD_KBK,FLD_KOSGU,FLD_STR1,FLD_CODESTR,FLD_NUMGROUP");
  for (const TRatio& r : kRatios127) f127.Checks << Check(r);
  f127.Fill = Fill127;
  forms << f127;

  TDemoForm f169D;
  f169D.Def = Def(kReport169D, "0503169D", "Сведения по дебиторской и кредиторской задолженности (дебиторская)", 1, kDebtSelect,
                  kDebtGroupBy);
  f169D.Checks = DebtChecks(kReport169D);
  f169D.Fill = Fill169D;
  f169D.Elements = DebtElements();
  f169D.Combinations = DebtCombinations(false);
  forms << f169D;

  TDemoForm f169K;
  f169K.Def = Def(kReport169K, "0503169K", "Сведения по дебиторской и кредиторской задолженности (кредиторская)", 1,
                  kDebtSelect, kDebtGroupBy);
  f169K.Checks = DebtChecks(kReport169K);
  f169K.Fill = Fill169K;
  f169K.Elements = DebtElements();
  f169K.Combinations = DebtCombinations(true);
  forms << f169K;

  TDemoForm f387;
  f387.Def = Def(kReport387, "0503387",
                 "Справочная таблица к отчету об исполнении консолидированного бюджета субъекта Российской Федерации", 0);
  // The financial body makes it of the consolidated budget: it belongs to the body's own report sets.
  f387.Def.FinancialBodyOnly = true;
  for (const TRatio387& r : kRatios387) f387.Checks << Check387(r);
  f387.Fill = Fill387;
  forms << f387;

  // The ties between the forms belong to the form on their left. No public list of control ratios
  // requires them: a failed one is a warning, not an error.
  for (const TRatio& r : kTies)
    for (TDemoForm& f : forms)
      if (f.Def.Id == r.reportL) {
        TFormCheck c = Check(r);
        c.Warning = true;
        f.Checks << c;
      }
  return forms;
}
