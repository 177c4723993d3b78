// The forms of budget-funded and autonomous institutions as the demo installs
// and fills them: 0503737 (the plan of financial and economic activity and its
// execution), 0503769D and 0503769K (receivables and payables), each with one
// sheet per financing type (templates/src/forms_institution.py).
//
// The figures of one institution and period come from one model of its
// finances per financing type (TFigures): the plan and the cash of every line
// of 0503737, and the accounts through which that cash flows (revenues are
// received against receivables on 0205, expenses are paid against payables on
// 0302/0303 or as advances on 0206 and to accountable persons on 0208). The
// three forms are cut from the same model, so that the ratios that tie them
// hold by construction; the deliberate error is the one place that does not.

#include "app/demo/DemoCatalogs.h"
#include "app/demo/DemoForms.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr qint64 kPlan = 55, kReceivables = 56, kPayables = 57;
constexpr int kStaticLine = 900;  // the off-balance line of 0503769 (static group)
// The first period of the layouts in force (template version 002): 0503737
// without a type-3 sheet and with section 4 on returns of past years;
// 0503769 with the start-of-year overdue graph and without a KOSGU graph.
const QDate kLayout002(2026, 1, 1);
bool Layout002(const QDate& period) { return !period.isValid() || period >= kLayout002; }

double Kop(double v) { return std::round(v * 100.0) / 100.0; }

// A factor near 1 that differs between institutions and, by `salt`, between
// the amounts of one institution: 0.95 .. 1.05 in nine steps.
double Vary(int index, int salt) {
  const int k = ((index * 7 + salt * 11) % 9 + 9) % 9;
  return 1.0 + 0.05 * (k - 4) / 4.0;
}

// ---------------------------------------------------------------------------
// The model of one sheet

// A record of 0503769 (section 1 or the reference part).
struct TDebt {
  QString Account;  // 9 characters, "020531000"
  QString Kosgu;    // analytic code of the account ("561"); empty for none
  QString Kvr;      // analytic code the KBK of the record ends with ("130"); empty for none
  double Start = 0, StartLong = 0, StartOverdue = 0;
  double Increase = 0, IncreaseNonCash = 0;
  double Decrease = 0, DecreaseNonCash = 0;
  double EndLong = 0, EndOverdue = 0;
  double LastYear = 0, LastYearLong = 0, LastYearOverdue = 0;
  double End() const { return Kop(Start + Increase - Decrease); }
};

// A record of section 2 of 0503769: an overdue debt of one debtor (creditor).
struct TOverdue {
  QString Account, Kvr;
  double Amount = 0;
  QDate Origin, Due;
  QString Inn, Name, Reason;
};

struct TFigures {
  bool Used = false;  // the institution works with this financing type
  // 0503737: input line -> form columns 4 (plan) .. 8 (the ways of execution).
  QMap<int, std::array<double, 5>> Lines;
  QList<TDebt> Receivables, ReceivablesRef, Payables, PayablesRef;
  QList<TOverdue> OverdueReceivables, OverduePayables;
  // The off-balance line: start of year, increase, decrease.
  std::array<double, 3> OffBalanceReceivables{}, OffBalancePayables{};
};

// The line a detail line of 0503737 belongs to ("из них").
int ParentLine(int line) {
  static const QHash<int, int> parents = {
      {41, 40},   {42, 40},   {43, 40},   {61, 60},   {62, 60},   {71, 70},   {110, 100}, {120, 100},
      {130, 100}, {140, 100}, {211, 210}, {212, 210}, {213, 210}, {221, 220}, {222, 220}, {223, 220},
      {231, 230}, {232, 230}, {233, 230}, {241, 240}, {242, 240}, {243, 240}, {251, 250}, {261, 260},
      {262, 260},
  };
  return parents.value(line, 0);
}

// Builds the figures of one institution, period and financing type.
class TModel {
  const TDemoFillContext& Ctx;
  const int M;     // months of the year the report covers
  const double S;  // the institution's size
  const int I;

 public:
  explicit TModel(const TDemoFillContext& ctx)
      : Ctx(ctx), M(ctx.Period.isValid() ? ctx.Period.month() : 12), S(ctx.Scale), I(ctx.Index), Fin(FinCode(ctx)) {
    if (ctx.OrgType != 2 && ctx.OrgType != 3) return;
    if (Fin == QLatin1String("2")) OwnIncome();
    if (Fin == QLatin1String("3")) TemporaryDisposal();
    if (Fin == QLatin1String("4")) StateAssignment();
    if (Fin == QLatin1String("5")) OtherPurposes();
    if (Fin == QLatin1String("6")) CapitalInvestment();
    if (Fin == QLatin1String("7")) MedicalInsurance();
    Finish();
  }

  QString Fin;
  TFigures F;

  // The account cell of a record as a person types it: "KBK account", the
  // account with the sheet's financing type for its first digit.
  QString AccountCell(const QString& account, const QString& kvr, bool full) const {
    const QString kbk = Kbk(kvr);
    const QString acc = Fin + (full ? account.mid(1) : account.mid(1, 5));
    return kbk.isEmpty() ? acc : kbk + QLatin1Char(' ') + acc;
  }

 private:
  static QString FinCode(const TDemoFillContext& ctx) {
    if (!ctx.FinCode.isEmpty()) return ctx.FinCode;
    static const char* const sheets[] = {"2", "3", "4", "5", "6", "7"};
    return ctx.SheetIndex >= 0 && ctx.SheetIndex < 6 ? QLatin1String(sheets[ctx.SheetIndex]) : QString();
  }
  double Share() const { return M / 12.0; }
  // The main way money moves: autonomous institutions keep their own income in
  // a bank, everything else goes through personal accounts in the treasury.
  int MainColumn() const { return Fin == QLatin1String("2") && Ctx.OrgType == 3 ? 6 : 5; }

  // The institution's KBK whose analytic code is `kvr` (revenue, expenditure or
  // sources code); empty when the budget has none for it.
  QString Kbk(const QString& kvr) const {
    if (kvr.isEmpty()) return QString();
    for (int type = 0; type <= 2; ++type)
      for (const QString& code : DemoKbkCodes(Ctx.OrgCode, type))
        if (code.size() == 20 && code.endsWith(kvr)) return code;
    return QString();
  }

  void Line(int line, int col, double v) {
    if (v == 0) return;
    for (int l = line; l; l = ParentLine(l)) {
      double& cell = F.Lines[l][col - 4];
      cell = Kop(cell + v);
    }
  }
  void Plan(int line, double v) { Line(line, 4, v); }

  TDebt& Debt(QList<TDebt>& list, const char* account, const char* kosgu, const char* kvr) {
    TDebt d;
    d.Account = QLatin1String(account);
    d.Kosgu = QLatin1String(kosgu);
    d.Kvr = QLatin1String(kvr);
    list.append(d);
    return list.last();
  }

  // A payable settled within the year: `start` owed at its beginning, `accrued`
  // during it, `end` owed at the end; `nonCash` of the decrease settled
  // without money (advances set off, tax withheld). Returns the cash paid.
  double Payable(const char* account, const char* kosgu, const char* kvr, double start, double accrued, double end,
                 double nonCash = 0, double overdue = 0) {
    TDebt& d = Debt(F.Payables, account, kosgu, kvr);
    d.Start = Kop(start);
    d.Increase = Kop(accrued);
    d.Decrease = Kop(d.Start + d.Increase - Kop(end));
    d.DecreaseNonCash = Kop(nonCash);
    d.EndOverdue = Kop(overdue);
    return Kop(d.Decrease - d.DecreaseNonCash);
  }

  // An advance paid for a line: `paid` this year, `setOff` against the
  // supplier's invoices; what is not set off stays a receivable.
  double Advance(const char* account, const char* kvr, double start, double paid, double setOff) {
    TDebt& d = Debt(F.Receivables, account, "562", kvr);
    d.Start = Kop(start);
    d.Increase = Kop(paid);
    d.Decrease = Kop(setOff);
    d.DecreaseNonCash = d.Decrease;
    return d.Increase;
  }

  // Revenue received against a receivable: `accrued` during the year,
  // `received` of it and of the start balance. Returns the cash received.
  double Receivable(const char* account, const char* kvr, double start, double accrued, double received,
                    double startLong = 0, double endLong = 0, double overdue = 0) {
    TDebt& d = Debt(F.Receivables, account, "561", kvr);
    d.Start = Kop(start);
    d.StartLong = Kop(startLong);
    d.Increase = Kop(accrued);
    d.Decrease = Kop(received);
    d.EndLong = Kop(endLong);
    d.EndOverdue = Kop(overdue);
    return d.Decrease;
  }

  // Deferred income (0401 40) of a subsidy or a lease: accrued with the
  // receivable, recognised month by month.
  void Deferred(const char* kvr, double start, double accrued, double recognised) {
    TDebt& d = Debt(F.PayablesRef, "040140000", "", kvr);
    d.Start = Kop(start);
    d.Increase = Kop(accrued);
    d.Decrease = Kop(std::min(recognised, start + accrued));
  }

  // Wages planned at `annual` a year and the contributions on them: accrued
  // monthly, the second half of a month paid early in the next one, personal
  // income tax withheld on payment and paid the same day. Lines 211 and 213.
  void Payroll(double annual, int col) {
    const double monthly = annual / 12 * 0.985;
    const double start = Kop(monthly * 0.95 * 0.45), accrued = Kop(monthly * M), end = Kop(monthly * 0.45);
    const double paid = Kop(start + accrued - end), tax = Kop(paid * 0.13);
    Payable("030211000", "731", "111", start, accrued, end, tax);
    TDebt& t = Debt(F.Payables, "030301000", "733", "111");
    t.Increase = tax;
    t.IncreaseNonCash = tax;
    t.Decrease = tax;
    Plan(211, Kop(annual));
    Line(211, col, paid);
    // Contributions: the funds' shares of 30.2 per cent.
    static const std::pair<const char*, double> funds[] = {
        {"030302000", 0.029}, {"030306000", 0.002}, {"030307000", 0.051}, {"030310000", 0.22}};
    double cash = 0;
    for (const auto& [account, rate] : funds) cash += Payable(account, "733", "119", start * rate, accrued * rate, end * rate);
    Plan(213, Kop(annual * 0.302));
    Line(213, col, cash);
  }

  // The sources: what came in raised the balances, what went out lowered them.
  void Balances() {
    for (int col = 4; col <= 8; ++col) {
      double in = 0, out = 0;
      for (auto it = F.Lines.cbegin(); it != F.Lines.cend(); ++it) {
        const int line = it.key();
        if (ParentLine(line)) continue;
        if (line < 200) in += it.value()[col - 4];
        if (line >= 200 && line < 300) out += it.value()[col - 4];
      }
      Line(710, col, -Kop(in));
      Line(720, col, Kop(out));
    }
  }

  // Financing type 2: the institution's own income.
  void OwnIncome() {
    F.Used = true;
    const double z = 5400000 * S * Vary(I, 3);
    const int main = MainColumn();
    // Rent of premises: a lease receivable for the whole term, long-term beyond a year.
    const double rent = Kop(z * 0.08);
    Plan(30, rent);
    const double rentStart = Kop(rent * 2.2), rentAccrued = Kop(rent * 0.05 * Share()),
                 rentReceived = Kop(rent / 12 * M * 0.98);
    const double rentEnd = rentStart + rentAccrued - rentReceived;
    Line(30, main, Receivable("020521000", "120", rentStart, rentAccrued, rentReceived, rentStart - rent,
                              std::max(0.0, rentEnd - rent)));
    Deferred("120", rentStart * 0.97, rentAccrued, rent / 12 * M);
    // Paid education: fees of the month, some paid late; a part received at the cash desk.
    const double fees = Kop(z * 0.78);
    Plan(41, fees);
    const double feesStart = Kop(fees / 12 * 0.35), feesAccrued = Kop(fees / 12 * M * 0.97),
                 feesEnd = Kop(fees / 12 * 0.32), overdue = Kop(feesEnd * 0.22);
    const double feesReceived = Kop(feesStart + feesAccrued - feesEnd), atDesk = Kop(feesReceived * 0.15);
    Receivable("020531000", "130", feesStart, feesAccrued, feesReceived, 0, 0, overdue);
    F.Receivables.last().StartOverdue = Kop(feesStart * 0.18);  // fees of last year still unpaid
    Line(41, main, feesReceived - atDesk);
    Line(41, 7, atDesk);
    // Utilities of the tenants compensated.
    const double comp = Kop(z * 0.05);
    Plan(42, comp);
    const double compStart = Kop(comp / 12 * 0.5), compAccrued = Kop(comp / 12 * M), compEnd = Kop(comp / 12 * 0.6);
    Line(42, main, Receivable("020534000", "130", compStart, compAccrued, compStart + compAccrued - compEnd));
    // Penalties of late suppliers.
    const double penalties = Kop(z * 0.004);
    Plan(50, penalties);
    const double penAccrued = Kop(penalties * Share() * 1.1);
    Line(50, main, Receivable("020541000", "140", 0, penAccrued, penAccrued * 0.7));
    // Donations of parents and sponsors.
    const double gifts = Kop(z * 0.06);
    Plan(62, gifts);
    const double giftsIn = Kop(gifts * Share() * 0.9);
    Line(62, main, Receivable("020555000", "150", 0, giftsIn, giftsIn));

    // Expenses: bonuses of the staff, services and materials, energy, fees.
    const double e = (rent + fees + comp + penalties + gifts) * 0.93;
    Payroll(e * 0.32, main);
    const double services = Kop(e * 0.33);
    Plan(222, services);
    const double advStart = Kop(services * 0.02), advPaid = Kop(services * 0.08 * Share()),
                 advSetOff = Kop(advStart + advPaid * 0.7);
    double cash = Advance("020626000", "244", advStart, advPaid, advSetOff);
    cash += Payable("030226000", "732", "244", services / 12 * 0.5, services * Share() * 0.55, services / 12 * 0.4,
                    advSetOff);
    cash += Payable("030234000", "734", "244", services / 12 * 0.2, services * Share() * 0.35, services / 12 * 0.25);
    Line(222, main, cash);
    const double energy = Kop(e * 0.07);
    Plan(223, energy);
    Line(223, main, Payable("030223000", "732", "247", energy / 12 * 0.8, energy / 12 * (M - 1), energy / 12 * 0.9));
    const double fees852 = Kop(e * 0.004), fees853 = Kop(e * 0.002);
    Plan(242, fees852);
    Plan(243, fees853);
    Line(242, main, Payable("030305000", "733", "852", 0, fees852 * Share(), 0));
    Line(243, main, Payable("030297000", "737", "853", 0, fees853 * Share() * 0.8, 0));
    Balances();

    // Section 2: two families late with the fees.
    const double first = Kop(overdue * 0.6);
    F.OverdueReceivables << Overdue("020531000", "130", first, 3, 0) << Overdue("020531000", "130", overdue - first, 2, 1);
    // Written-off debts of insolvent debtors, and payables nobody claimed.
    F.OffBalanceReceivables = {Kop(fees * 0.01), Kop(fees * 0.002 * Share()), Kop(fees * 0.001)};
    F.OffBalancePayables = {Kop(z * 0.003), Kop(z * 0.001 * Share()), 0};
  }

  // Financing type 4: the subsidy for the state (municipal) assignment.
  void StateAssignment() {
    F.Used = true;
    const double y = Kop(52000000 * S * Vary(I, 1));
    // The subsidy is accrued for the year when the agreement is signed and paid monthly.
    const double received = Kop(y * std::min(1.0, (M + 0.5) / 12));
    Plan(41, y);
    Line(41, 5, Receivable("020531000", "130", 0, y, received));
    Deferred("130", 0, y, y / 12 * M);
    // The reserve for vacations.
    TDebt& reserve = Debt(F.PayablesRef, "040160000", "", "111");
    reserve.Start = Kop(y * 0.035);
    reserve.Increase = Kop(y * 0.047 * Share());
    reserve.Decrease = Kop(y * 0.041 * Share());

    Payroll(y * 0.555, 5);
    // Travel allowances through accountable persons, from the cash desk.
    const double travel = Kop(y * 0.004);
    Plan(212, travel);
    const double issued = Kop(travel * Share() * 0.9);
    TDebt& t = Debt(F.Receivables, "020812000", "564", "112");
    t.Increase = issued;
    t.Decrease = Kop(issued * 0.92);
    Line(212, 7, issued);
    // Services and materials.
    const double purchases = Kop(y * 0.165);
    Plan(222, purchases);
    double cash = Payable("030226000", "732", "244", purchases / 12 * 0.6, purchases * Share() * 0.56,
                          purchases / 12 * 0.5);
    cash += Payable("030234000", "734", "244", purchases / 12 * 0.3, purchases * Share() * 0.37, purchases / 12 * 0.2);
    Line(222, 5, cash);
    // Energy: 30 per cent of a month's bill paid in advance, set off when the
    // bill comes; a part of an old bill is overdue.
    const double energy = Kop(y * 0.095);
    Plan(223, energy);
    const double bill = energy / 12 * 0.97;
    const double advance = Kop(0.3 * bill * M), setOff = Kop(0.3 * bill * (M - 1));
    const double overdue = Kop(bill * 0.08), owed = Kop(bill * 0.7 * 0.4) + overdue;
    cash = Advance("020623000", "247", 0, advance, setOff);
    cash += Payable("030223000", "732", "247", bill * 0.7, bill * (M - 1), owed, setOff, overdue);
    Line(223, 5, cash);
    // Taxes: property tax in quarterly advances, other taxes and fees.
    const double property = Kop(y * 0.022), quarters = M / 3;
    Plan(241, property);
    Line(241, 5, Payable("030312000", "733", "851", property / 4 * 0.95, property / 4 * quarters, property / 4));
    const double other = Kop(y * 0.002), fines = Kop(y * 0.0008);
    Plan(242, other);
    Plan(243, fines);
    Line(242, 5, Payable("030305000", "733", "852", 0, other * Share(), 0));
    Line(243, 5, Payable("030297000", "737", "853", 0, fines * Share() * 0.5, 0));
    Balances();

    F.OverduePayables << Overdue("030223000", "247", overdue, 2, 2);
    // Section 4 of the layout in force: an overpayment of last year returned by a supplier.
    if (Layout002(Ctx.Period)) Line(951, 5, Kop(y * 0.0007));
    // Particularly valuable property held for the founder.
    TDebt& founder = Debt(F.ReceivablesRef, "021006000", "567", "");
    founder.Start = Kop(y * 0.6);
    founder.Increase = Kop(y * 0.02 * Share());
    founder.Decrease = Kop(y * 0.01 * Share());
  }

  // Financing type 5: subsidies for other purposes (class teachers' pay, hot
  // meals, a capital repair).
  void OtherPurposes() {
    F.Used = true;
    const double y = Kop(6800000 * S * Vary(I, 2));
    const double received = Kop(y * std::min(1.0, 0.3 + 0.7 * Share()));
    Plan(61, y);
    Line(61, 5, Receivable("020552000", "150", 0, y, received));
    Payroll(y * 0.38, 5);
    const double meals = Kop(y * 0.36);
    Plan(222, meals);
    const double mealsAccrued = Kop(meals * Share() * 0.96);
    Line(222, 5, Payable("030234000", "734", "244", meals / 12 * 0.4, mealsAccrued, meals / 12 * 0.5));
    const double repair = Kop(y * 0.17);
    Plan(221, repair);
    const double advance = Kop(repair * 0.3), accepted = Kop(repair * std::min(0.95, 0.1 * M));
    const double setOff = Kop(advance * std::min(1.0, 0.1 * M));
    double cash = Advance("020625000", "244", 0, advance, setOff);
    cash += Payable("030225000", "732", "244", 0, accepted, accepted * 0.15, setOff);
    Line(221, 5, cash);
    Balances();
    // The subsidy is recognised as income as it is spent.
    double spent = mealsAccrued + accepted;
    for (const TDebt& d : F.Payables)
      if (d.Account.startsWith(QLatin1String("0302")) && d.Account != QLatin1String("030225000") &&
          d.Account != QLatin1String("030234000"))
        spent += d.Increase * 1.302;
    Deferred("150", 0, y, spent);
  }

  // Financing type 6: a subsidy for capital investment (a new sports hall).
  void CapitalInvestment() {
    if (Ctx.OrgType != 2 || I % 2 != 0) return;
    F.Used = true;
    const double y = Kop(14500000 * S * Vary(I, 5));
    Plan(71, y);
    Line(71, 5, Receivable("020562000", "160", 0, y, y * std::min(1.0, 0.2 + 0.6 * Share())));
    Plan(262, y);
    const double advance = Kop(y * 0.3), done = Kop(y * std::min(0.9, 0.08 * M)), setOff = Kop(advance * 0.08 * M);
    double cash = Advance("020631000", "407", 0, advance, setOff);
    cash += Payable("030231000", "734", "407", 0, done, done * 0.1, setOff);
    Line(262, 5, cash);
    Balances();
    Deferred("160", 0, y, done);
  }

  // Financing type 7: compulsory medical insurance (a medical office).
  void MedicalInsurance() {
    if (I % 4 != 3) return;
    F.Used = true;
    const double y = Kop(2100000 * S * Vary(I, 6));
    Plan(40, y);
    const double accrued = Kop(y / 12 * M);
    Line(40, 5, Receivable("020532000", "130", Kop(y / 12 * 0.9), accrued, Kop(y / 12 * (M - 0.1))));
    Payroll(y * 0.6, 5);
    const double medicines = Kop(y * 0.25);
    Plan(222, medicines);
    Line(222, 5, Payable("030234000", "734", "244", 0, medicines * Share(), medicines / 12 * 0.3));
    Balances();
  }

  // Financing type 3: money in temporary disposal (security for contracts).
  void TemporaryDisposal() {
    if (I % 3 == 1) return;
    F.Used = true;
    const double start = Kop(650000 * S * Vary(I, 4));
    const double in = Kop(start * (0.4 + 0.12 * M)), out = Kop(in * 0.8 + start * 0.5);
    TDebt& d = Debt(F.Payables, "030401000", "737", "");
    d.Start = start;
    d.Increase = in;
    d.Decrease = out;
    // Section 4 of the old layout of 0503737; the layout in force has no type-3 sheet.
    if (!Layout002(Ctx.Period)) {
      Line(910, 5, in);
      Line(920, 5, out);
    }
  }

  // An overdue debt that arose `monthsAgo` months before the end of the period;
  // `who` picks the debtor (creditor).
  TOverdue Overdue(const char* account, const char* kvr, double amount, int monthsAgo, int who) const {
    static const char* const names[] = {"Кравцова Марина Сергеевна", "Лаптев Игорь Николаевич",
                                        "ООО «Районные тепловые сети»"};
    static const char* const reasons[] = {
        "Несвоевременная оплата родителями (законными представителями) образовательных услуг",
        "Несвоевременная оплата родителями (законными представителями) образовательных услуг",
        "Отсутствие средств на оплату в связи с поздним поступлением счета поставщика"};
    TOverdue o;
    o.Account = QLatin1String(account);
    o.Kvr = QLatin1String(kvr);
    o.Amount = Kop(amount);
    const QDate end = Ctx.Period.isValid() ? Ctx.Period.addMonths(1).addDays(-1) : QDate(2024, 12, 31);
    o.Origin = QDate(end.addMonths(-monthsAgo).year(), end.addMonths(-monthsAgo).month(), 1);
    o.Due = o.Origin.addDays(9);
    // INN: 12 digits of a person, 10 of an organization, varied by institution.
    const qint64 base = who == 2 ? 4612000000LL + 40 + I : 461200000000LL + 100 * I + who;
    o.Inn = QString::number(base);
    o.Name = QString::fromUtf8(names[who]);
    o.Reason = QString::fromUtf8(reasons[who]);
    return o;
  }

  // Columns 12 to 14: the debts at the same date a year before.
  void Finish() {
    int salt = 10;
    for (QList<TDebt>* list : {&F.Receivables, &F.ReceivablesRef, &F.Payables, &F.PayablesRef})
      for (TDebt& d : *list) {
        const double f = 0.85 + 0.025 * ((I + ++salt) % 9);
        d.LastYear = Kop(d.End() * f);
        d.LastYearLong = Kop(d.EndLong * f);
        d.LastYearOverdue = Kop(d.EndOverdue * f * 0.8);
      }
  }
};

// The figures a typist swaps two digits of: 1234567,89 becomes 1243567,89.
// The first pair that makes the amount larger is swapped, so that the parts
// of a line come to more than the line ("из них" ratios are "≥").
double SwapDigits(double v) {
  QString text = QString::number(v, 'f', 2);
  const int dot = int(text.indexOf(QLatin1Char('.')));
  for (int i = 1; i + 1 < dot; ++i)
    if (text[i] < text[i + 1]) {
      std::swap(text[i], text[i + 1]);
      return text.toDouble();
    }
  return v + 1000;
}

// ---------------------------------------------------------------------------
// Fillers

bool Fill737(const TDemoFillContext& ctx, TDemoValues* values) {
  TModel model(ctx);
  if (!model.F.Used) return false;
  if (model.Fin == QLatin1String("3") && Layout002(ctx.Period)) return false;  // no type-3 report any more
  for (auto it = model.F.Lines.cbegin(); it != model.F.Lines.cend(); ++it)
    for (int col = 4; col <= 8; ++col)
      if (it.value()[col - 4] != 0)
        values->Fields.insert(QStringLiteral("UF_%1").arg(it.key() * 100 + col), it.value()[col - 4]);
  // The deliberate error: contributions (line 213) executed through personal
  // accounts typed with two digits swapped, while line 210 keeps the right sum.
  // It breaks "стр. 210 >= стр. 211 + 212 + 213, гр. 9" of sheet 4 and nothing else.
  const QString contributions = QStringLiteral("UF_21305");
  if (ctx.DeliberateError && model.Fin == QLatin1String("4") && values->Fields.contains(contributions))
    values->Fields[contributions] = SwapDigits(values->Fields[contributions].toDouble());
  return true;
}

void AddAmount(TDemoRecord& r, TFieldAttribEnum a, double v) {
  if (v != 0) r.Values.insert(a, Kop(v));
}

TDemoRecord DebtRecord(const TModel& model, int group, const TDebt& d, bool layout002) {
  TDemoRecord r;
  r.Group = group;
  r.Values.insert(FLD_SCH, model.AccountCell(d.Account, d.Kvr, false));
  // The layout in force has no KOSGU graph, the old one no start-of-year overdue graph.
  if (!layout002 && !d.Kosgu.isEmpty()) r.Values.insert(FLD_KOSGU, d.Kosgu);
  AddAmount(r, FLD_SUM3, d.Start);
  AddAmount(r, FLD_SUM4, d.StartLong);
  if (layout002) AddAmount(r, FLD_SUM6, d.StartOverdue);
  AddAmount(r, FLD_SUM8, d.Increase);
  AddAmount(r, FLD_SUM9, d.IncreaseNonCash);
  AddAmount(r, FLD_SUM10, d.Decrease);
  AddAmount(r, FLD_SUM11, d.DecreaseNonCash);
  AddAmount(r, FLD_SUM2, d.EndLong);
  AddAmount(r, FLD_SUM7, d.EndOverdue);
  AddAmount(r, FLD_SUM12, d.LastYear);
  AddAmount(r, FLD_SUM13, d.LastYearLong);
  AddAmount(r, FLD_SUM14, d.LastYearOverdue);
  return r;
}

bool Fill769(const TDemoFillContext& ctx, TDemoValues* values, bool payables) {
  TModel model(ctx);
  if (!model.F.Used) return false;
  const TFigures& f = model.F;
  const bool layout002 = Layout002(ctx.Period);
  for (const TDebt& d : payables ? f.Payables : f.Receivables) values->Records << DebtRecord(model, 1, d, layout002);
  for (const TDebt& d : payables ? f.PayablesRef : f.ReceivablesRef) values->Records << DebtRecord(model, 2, d, layout002);
  for (const TOverdue& o : payables ? f.OverduePayables : f.OverdueReceivables) {
    TDemoRecord r;
    r.Group = 3;
    r.Values.insert(FLD_ACCD, model.AccountCell(o.Account, o.Kvr, true));
    r.Values.insert(FLD_SUM5, o.Amount);
    r.Values.insert(FLD_DATE1, o.Origin);
    r.Values.insert(FLD_KRDOCDATE, o.Due);
    r.Values.insert(FLD_STR2, o.Inn);
    r.Values.insert(FLD_STR1, o.Name);
    r.Values.insert(FLD_REASON, o.Reason);
    values->Records << r;
  }
  const std::array<double, 3>& off = payables ? f.OffBalancePayables : f.OffBalanceReceivables;
  if (off[0] != 0 || off[1] != 0 || off[2] != 0) {
    const int line = kStaticLine * 100;
    values->Fields.insert(QStringLiteral("UF_%1").arg(line + 3), off[0]);
    if (off[1] != 0) values->Fields.insert(QStringLiteral("UF_%1").arg(line + 5), off[1]);
    if (off[2] != 0) values->Fields.insert(QStringLiteral("UF_%1").arg(line + 7), off[2]);
    values->Fields.insert(QStringLiteral("UF_%1").arg(line + 9), Kop(off[0] + off[1] - off[2]));
  }
  return !values->Records.isEmpty() || !values->Fields.isEmpty();
}

// ---------------------------------------------------------------------------
// Control ratios

// The financing types every budget-funded and autonomous institution of the
// demo works with: the ratios are stated for them, so that each compares
// amounts that are there.
const int kCommonFins[] = {2, 4, 5};

// Input lines of 0503737; every other line is computed.
bool Computed737(int line) {
  static const QSet<int> computed = {10, 200, 450, 500, 700, 730, 820};
  return computed.contains(line);
}

// A cell of 0503737 ("UF_21005", "AF_20009").
QString C737(int line, int col) {
  return QStringLiteral("%1F_%2").arg(Computed737(line) || col >= 9 ? QLatin1Char('A') : QLatin1Char('U')).arg(line * 100 + col);
}
QString Sum737(std::initializer_list<int> lines, int col) {
  QStringList parts;
  for (int l : lines) parts << C737(l, col);
  return parts.join(QLatin1Char('+'));
}
// The cash columns (5, 6, 7) of a line.
QString Cash737(int line) { return C737(line, 5) + QLatin1Char('+') + C737(line, 6) + QLatin1Char('+') + C737(line, 7); }

QString Str(int line) { return QStringLiteral("%1").arg(line, 3, 10, QLatin1Char('0')); }

TFormCheck Check(qint64 reportL, int fin, const QString& exprL, const QString& textL, const char* cond, qint64 reportR,
                 const QString& exprR, const QString& textR, const QString& information, int group = 0) {
  TFormCheck c;
  c.Group = group;
  c.ReportL = reportL;
  c.FinL = fin;
  c.ExprL = exprL;
  c.TextL = textL;
  c.Cond = QLatin1String(cond);
  c.ReportR = reportR;
  c.FinR = fin;
  c.ExprR = exprR;
  c.TextR = textR;
  c.Information = information;
  return c;
}

QString FinText(int fin) { return QStringLiteral(", КФО %1").arg(fin); }

// A ratio between two forms that no published list of control ratios
// requires: a failure is a warning, never an error.
TFormCheck Tie(TFormCheck c) {
  c.Warning = true;
  return c;
}

QList<TFormCheck> PlanChecks() {
  QList<TFormCheck> list;
  // An "из них" line is a part of its line: the parts never exceed the whole.
  const auto partsOf = [](int total, std::initializer_list<int> lines, int col, int fin) {
    QStringList codes;
    for (int l : lines) codes << Str(l);
    return Check(kPlan, fin, C737(total, col), QStringLiteral("Стр. %1, гр. %2").arg(Str(total)).arg(col) + FinText(fin),
                 ">=", kPlan, Sum737(lines, col),
                 QStringLiteral("Сумма строк %1, гр. %2").arg(codes.join(QStringLiteral(", "))).arg(col) + FinText(fin),
                 QStringLiteral("Строки «из них» входят в показатель строки %1 и не могут его превышать.").arg(Str(total)));
  };
  // Ratios of every sheet; 450 is computed as 010 - 200 and 010, 200 as the
  // sums of their lines, so no ratio restates those.
  const auto common = [&](int fin) {
    list << Check(kPlan, fin, C737(200, 9), QStringLiteral("Расходы - всего, исполнено (стр. 200, гр. 9)") + FinText(fin), "<=",
                  kPlan, C737(200, 4), QStringLiteral("Расходы - всего, утверждено (стр. 200, гр. 4)") + FinText(fin),
                  QStringLiteral("Расходы не исполняются сверх утвержденных плановых назначений."));
    for (int col : fin == 6 ? QList<int>{9} : QList<int>{4, 9})
      list << Check(kPlan, fin, C737(500, col), QStringLiteral("Источники финансирования (стр. 500, гр. %1)").arg(col) + FinText(fin),
                    "=", kPlan, QLatin1Char('-') + C737(450, col),
                    QStringLiteral("Результат исполнения с обратным знаком (стр. 450, гр. %1)").arg(col) + FinText(fin),
                    QStringLiteral("Дефицит (профицит) покрывается источниками финансирования: стр. 500 = - стр. 450."));
    list << Check(kPlan, fin, Cash737(720), QStringLiteral("Уменьшение остатков средств (стр. 720, гр. 5-7)") + FinText(fin), ">=",
                  kPlan, Cash737(200), QStringLiteral("Кассовые расходы (стр. 200, гр. 5-7)") + FinText(fin),
                  QStringLiteral("Все кассовые расходы уменьшают остатки средств на счетах и в кассе учреждения."));
  };
  for (int fin : kCommonFins) {
    list << partsOf(210, {211, 212, 213}, 9, fin) << partsOf(210, {211, 212, 213}, 4, fin) << partsOf(220, {221, 222, 223}, 9, fin);
    if (fin == 5)
      list << partsOf(60, {61, 62}, 9, fin);
    else
      list << partsOf(40, {41, 42, 43}, 9, fin) << partsOf(240, {241, 242, 243}, 9, fin);
    common(fin);
  }
  // Capital investment (6) and compulsory medical insurance (7): the lines
  // those sheets fill. The plan of type 6 is balanced (the subsidy is the
  // investment), so its result is compared as executed only.
  list << partsOf(70, {71}, 9, 6) << partsOf(260, {261, 262}, 9, 6) << partsOf(260, {261, 262}, 4, 6);
  common(6);
  list << partsOf(210, {211, 212, 213}, 9, 7) << partsOf(210, {211, 212, 213}, 4, 7) << partsOf(220, {221, 222, 223}, 9, 7);
  common(7);
  // Cash revenues are received against receivables: the decrease of 0205 in money.
  for (int fin : kCommonFins)
    list << Tie(Check(kPlan, fin, Cash737(10), QStringLiteral("Кассовые доходы (ф. 0503737, стр. 010, гр. 5-7)") + FinText(fin), "=",
                      kReceivables, QStringLiteral("$sch0205_10-$sch0205_11"),
                      QStringLiteral("Уменьшение дебиторской задолженности по доходам денежными средствами (ф. 0503769, счет "
                                     "0205, гр. 7 - гр. 8)") +
                          FinText(fin),
                      QStringLiteral("Поступления доходов зачисляются в погашение дебиторской задолженности по счету 0 205 00 000.")));
  // Cash expenses are paid against payables (0302, 0303, 0304 03) or as
  // advances and to accountable persons (0206, 0208): one ratio over three reports.
  for (int fin : kCommonFins) {
    const int group = fin;
    const QString info = QStringLiteral(
        "Кассовые расходы равны погашению кредиторской задолженности денежными средствами и перечисленным авансам, "
        "выданным под отчет суммам.");
    list << Tie(Check(kPlan, fin, Cash737(200), QStringLiteral("Кассовые расходы (ф. 0503737, стр. 200, гр. 5-7)") + FinText(fin), "=",
                      kPayables,
                      QStringLiteral("$sch0302_10-$sch0302_11+$sch0303_10-$sch0303_11+$sch030403_10-$sch030403_11"),
                      QStringLiteral("Погашение кредиторской задолженности денежными средствами (ф. 0503769, счета 0302, 0303, "
                                     "030403, гр. 7 - гр. 8)") +
                          FinText(fin),
                      info, group))
         << Tie(Check(kPlan, fin, QStringLiteral("0"), QString(), "=", kReceivables,
                      QStringLiteral("$sch0206_8-$sch0206_9+$sch0208_8-$sch0208_9"),
                      QStringLiteral("Авансы и подотчетные суммы, выданные денежными средствами (ф. 0503769, счета 0206, 0208, "
                                     "гр. 5 - гр. 6)") +
                          FinText(fin),
                      info, group));
  }
  return list;
}

// Ratios of one form of 0503769 within itself.
QList<TFormCheck> DebtChecks(qint64 report, bool payables) {
  QList<TFormCheck> list;
  const QString kind = payables ? QStringLiteral("кредиторская") : QStringLiteral("дебиторская");
  // Graph 9 is computed in every row as 2 + 5 - 7: no ratio restates it.
  for (int fin : kCommonFins) {
    list << Check(report, fin, QStringLiteral("$grp1_B"), QStringLiteral("Уменьшение неденежными расчетами (гр. 8)") + FinText(fin), "<=",
                  report, QStringLiteral("$grp1_A"), QStringLiteral("Уменьшение задолженности, всего (гр. 7)") + FinText(fin),
                  QStringLiteral("Неденежные расчеты входят в общее уменьшение задолженности."));
  }
  // Parts of the totals and section 2, where the demo's debts have them.
  const int fin = payables ? 4 : 2;
  if (!payables) {
    list << Check(report, fin, QStringLiteral("$grp1_4"), QStringLiteral("Долгосрочная задолженность на начало года (гр. 3)") + FinText(fin),
                  "<=", report, QStringLiteral("$grp1_3"), QStringLiteral("Задолженность на начало года, всего (гр. 2)") + FinText(fin),
                  QStringLiteral("Долгосрочная задолженность входит в общую и не может ее превышать."))
         << Check(report, fin, QStringLiteral("$grp1_6"), QStringLiteral("Просроченная задолженность на начало года (гр. 4)") + FinText(fin),
                  "<=", report, QStringLiteral("$grp1_3"), QStringLiteral("Задолженность на начало года, всего (гр. 2)") + FinText(fin),
                  QStringLiteral("Просроченная задолженность входит в общую и не может ее превышать."))
         << Check(report, fin, QStringLiteral("$grp1_2"), QStringLiteral("Долгосрочная задолженность на конец периода (гр. 10)") + FinText(fin),
                  "<=", report, QStringLiteral("$grp1_1"), QStringLiteral("Задолженность на конец периода, всего (гр. 9)") + FinText(fin),
                  QStringLiteral("Долгосрочная задолженность входит в общую и не может ее превышать."));
  }
  list << Check(report, fin, QStringLiteral("$grp1_7"), QStringLiteral("Просроченная задолженность на конец периода (гр. 11)") + FinText(fin),
                "<=", report, QStringLiteral("$grp1_1"), QStringLiteral("Задолженность на конец периода, всего (гр. 9)") + FinText(fin),
                QStringLiteral("Просроченная задолженность входит в общую и не может ее превышать."))
       << Check(report, fin, QStringLiteral("$grp3_5"), QStringLiteral("Просроченная задолженность по разделу 2 (гр. 2)") + FinText(fin),
                "=", report, QStringLiteral("$grp1_7"), QStringLiteral("Просроченная задолженность по разделу 1 (гр. 11)") + FinText(fin),
                QStringLiteral("Раздел 2 раскрывает по дебиторам (кредиторам) всю просроченную задолженность раздела 1."));
  // The off-balance line.
  const QString line = Str(kStaticLine);
  list << Check(report, 2, QStringLiteral("$str%1_1").arg(line),
                QStringLiteral("Справочно: %1 задолженность на забалансовом счете на конец периода").arg(kind) + FinText(2), "=",
                report, QStringLiteral("$str%1_3+$str%1_8-$str%1_10").arg(line),
                QStringLiteral("На начало года + увеличение - уменьшение") + FinText(2),
                QStringLiteral("Остаток забалансового счета на конец периода равен остатку на начало года с изменениями."));
  return list;
}

// Ratios that tie receivables and payables.
QList<TFormCheck> DebtTies() {
  QList<TFormCheck> list;
  for (int fin : kCommonFins) {
    list << Tie(Check(kReceivables, fin, QStringLiteral("$sch0206_11"),
                  QStringLiteral("Авансы, зачтенные в расчеты с поставщиками (ф. 0503769 дебиторская, счет 0206, гр. 8)") + FinText(fin),
                  "<=", kPayables, QStringLiteral("$sch0302_11"),
                  QStringLiteral("Уменьшение кредиторской задолженности неденежными расчетами (ф. 0503769 кредиторская, "
                                 "счет 0302, гр. 8)") +
                      FinText(fin),
                  QStringLiteral("Зачет выданного аванса одновременно уменьшает кредиторскую задолженность перед поставщиком.")))
         << Tie(Check(kPayables, fin, QStringLiteral("$sch04014_8"),
                  QStringLiteral("Увеличение доходов будущих периодов (ф. 0503769 кредиторская, счет 0401 40, гр. 5)") + FinText(fin),
                  "<=", kReceivables, QStringLiteral("$sch0205_8"),
                  QStringLiteral("Увеличение дебиторской задолженности по доходам (ф. 0503769 дебиторская, счет 0205, гр. 5)") +
                      FinText(fin),
                  QStringLiteral("Доходы будущих периодов возникают при начислении дебиторской задолженности по доходам "
                                 "(субсидии, аренда).")));
  }
  return list;
}

// ---------------------------------------------------------------------------
// Catalog definitions

// Forms of budget-funded institutions (type 2, which admits the autonomous ones).
TFormDef Def(qint64 id, const char* code, const char* name, int type, const QString& select = QString(),
             const QString& groupBy = QString()) {
  return ShippedFormDef(id, QLatin1String(code), QString::fromUtf8(name), type, 2, select, groupBy);
}

const char* const kDebtSelect =
    "FLD_FIN,FLD_KBKD,FLD_ACCD,FLD_KOSGU,FLD_DEALTYPE,FLD_DATE1,FLD_KRDOCDATE,FLD_STR1,FLD_STR2,FLD_CREASON,FLD_REASON,"
    "FLD_SUM1,FLD_SUM2,FLD_SUM3,FLD_SUM4,FLD_SUM5,FLD_SUM6,FLD_SUM7,FLD_SUM8,FLD_SUM9,FLD_SUM10,FLD_SUM11,FLD_SUM12,FLD_SUM13,"
    "FLD_SUM14,FLD_CODESTR,FLD_NUMGROUP,FLD_NUMSTR";
const char* const kDebtGroupBy = "FLD_FIN,FLD_KBKD,FLD_ACCD,FLD_KOSGU,FLD_DEALTYPE,FLD_STR2,FLD_CODESTR,FLD_NUMGROUP";

struct TElementRow {
  const char* catalog;
  const char* code;
  const char* name;
  int type, subType, year;
};

// Elements the templates, figures and ratios use: the accounts of the records
// (offered for selection from 2019), the analytic codes of the accounts, the
// types of expenditure of capital investment, the reasons of overdue debts.
const TElementRow kElements[] = {
    {"ACCOUNT", "020521000", "Расчеты по доходам от операционной аренды", 0, 0, 2019},
    {"ACCOUNT", "020531000", "Расчеты по доходам от оказания платных работ, услуг", 0, 0, 2019},
    {"ACCOUNT", "020532000", "Расчеты по доходам от оказания медицинских услуг, оплачиваемых страховщиками", 0, 0, 2019},
    {"ACCOUNT", "020534000", "Расчеты по доходам от компенсации затрат", 0, 0, 2019},
    {"ACCOUNT", "020541000", "Расчеты по доходам от штрафных санкций за нарушение условий контрактов (договоров)", 0, 0, 2019},
    {"ACCOUNT", "020552000",
     "Расчеты по поступлениям текущего характера бюджетным и автономным учреждениям от сектора государственного управления",
     0, 0, 2019},
    {"ACCOUNT", "020555000",
     "Расчеты по поступлениям текущего характера от иных резидентов (за исключением сектора государственного управления и "
     "организаций государственного сектора)",
     0, 0, 2019},
    {"ACCOUNT", "020562000",
     "Расчеты по поступлениям капитального характера бюджетным и автономным учреждениям от сектора государственного "
     "управления",
     0, 0, 2019},
    {"ACCOUNT", "020623000", "Расчеты по авансам по коммунальным услугам", 1, 0, 2019},
    {"ACCOUNT", "020625000", "Расчеты по авансам по работам, услугам по содержанию имущества", 1, 0, 2019},
    {"ACCOUNT", "020626000", "Расчеты по авансам по прочим работам, услугам", 1, 0, 2019},
    {"ACCOUNT", "020631000", "Расчеты по авансам по приобретению основных средств", 1, 0, 2019},
    {"ACCOUNT", "020812000", "Расчеты с подотчетными лицами по прочим несоциальным выплатам персоналу в денежной форме", 1, 0,
     2019},
    {"ACCOUNT", "021006000", "Расчеты с учредителем", 3, 0, 2019},
    {"ACCOUNT", "030211000", "Расчеты по заработной плате", 1, 0, 2019},
    {"ACCOUNT", "030223000", "Расчеты по коммунальным услугам", 1, 0, 2019},
    {"ACCOUNT", "030225000", "Расчеты по работам, услугам по содержанию имущества", 1, 0, 2019},
    {"ACCOUNT", "030226000", "Расчеты по прочим работам, услугам", 1, 0, 2019},
    {"ACCOUNT", "030231000", "Расчеты по приобретению основных средств", 1, 0, 2019},
    {"ACCOUNT", "030234000", "Расчеты по приобретению материальных запасов", 1, 0, 2019},
    {"ACCOUNT", "030297000", "Расчеты по иным выплатам текущего характера организациям", 1, 0, 2019},
    {"ACCOUNT", "030301000", "Расчеты по налогу на доходы физических лиц", 3, 0, 2019},
    {"ACCOUNT", "030302000",
     "Расчеты по страховым взносам на обязательное социальное страхование на случай временной нетрудоспособности и в связи с "
     "материнством",
     3, 0, 2019},
    {"ACCOUNT", "030305000", "Расчеты по прочим платежам в бюджет", 3, 0, 2019},
    {"ACCOUNT", "030306000",
     "Расчеты по страховым взносам на обязательное социальное страхование от несчастных случаев на производстве и "
     "профессиональных заболеваний",
     3, 0, 2019},
    {"ACCOUNT", "030307000", "Расчеты по страховым взносам на обязательное медицинское страхование", 3, 0, 2019},
    {"ACCOUNT", "030310000", "Расчеты по страховым взносам на обязательное пенсионное страхование", 3, 0, 2019},
    {"ACCOUNT", "030312000", "Расчеты по налогу на имущество организаций", 3, 0, 2019},
    {"ACCOUNT", "030401000", "Расчеты по средствам, полученным во временное распоряжение", 3, 0, 2019},
    {"ACCOUNT", "030403000", "Расчеты по удержаниям из выплат по оплате труда", 3, 0, 2019},
    {"ACCOUNT", "040140000", "Доходы будущих периодов", 3, 0, 2019},
    {"ACCOUNT", "040141000", "Доходы будущих периодов к признанию в текущем году", 3, 0, 2019},
    {"ACCOUNT", "040149000", "Доходы будущих периодов к признанию в очередные годы", 3, 0, 2019},
    {"ACCOUNT", "040160000", "Резервы предстоящих расходов", 3, 0, 2019},
    {"KOSGU", "561", "Увеличение дебиторской задолженности по доходам", 2, -1, -1},
    {"KOSGU", "562", "Увеличение дебиторской задолженности по выданным авансам", 2, -1, -1},
    {"KOSGU", "564", "Увеличение дебиторской задолженности подотчетных лиц", 2, -1, -1},
    {"KOSGU", "567", "Увеличение дебиторской задолженности по расчетам с учредителем", 2, -1, -1},
    {"KOSGU", "731", "Увеличение кредиторской задолженности по выплатам персоналу", 2, -1, -1},
    {"KOSGU", "732", "Увеличение кредиторской задолженности по оплате работ, услуг", 2, -1, -1},
    {"KOSGU", "733", "Увеличение кредиторской задолженности по платежам в бюджеты", 2, -1, -1},
    {"KOSGU", "734", "Увеличение кредиторской задолженности по приобретению нефинансовых активов", 2, -1, -1},
    {"KOSGU", "737", "Увеличение кредиторской задолженности по прочим расчетам с кредиторами", 2, -1, -1},
    {"KVR", "406", "Приобретение объектов недвижимого имущества государственными (муниципальными) учреждениями", -1, -1, -1},
    {"KVR", "407", "Строительство (реконструкция) объектов недвижимого имущества государственными (муниципальными) "
                   "учреждениями", -1, -1, -1},
    {"CREASON", "01", "Нарушение контрагентом сроков оплаты по договору", 0, -1, -1},
    {"CREASON", "02", "Неисполнение (ненадлежащее исполнение) контрагентом обязательств по договору", 0, -1, -1},
    {"CREASON", "03", "Несвоевременное представление контрагентом расчетных документов", 0, -1, -1},
    {"CREASON", "04", "Недостаточность финансового обеспечения", 0, -1, -1},
    {"CREASON", "05", "Судебное разбирательство", 0, -1, -1},
    {"CREASON", "09", "Прочие причины", 0, -1, -1},
};

QList<TDemoElement> Elements(std::initializer_list<const char*> catalogs) {
  QList<TDemoElement> list;
  for (const TElementRow& r : kElements) {
    if (std::find_if(catalogs.begin(), catalogs.end(), [&](const char* c) { return qstrcmp(c, r.catalog) == 0; }) ==
        catalogs.end())
      continue;
    TDemoElement e;
    e.Catalog = QLatin1String(r.catalog);
    e.Code = QLatin1String(r.code);
    e.Name = QString::fromUtf8(r.name);
    e.Type = r.type;
    e.SubType = r.subType;
    e.Year = r.year;
    list << e;
  }
  return list;
}

struct TCombinationRow {
  const char *dk1, *dk2, *dk3, *name;
  int dk;
};

// The account choices of 0503769: section 1 of receivables (0) and payables
// (1), the reference parts of receivables (2) and payables (3).
const TCombinationRow kCombinations[] = {
    {"205", "21", "000", "Расчеты по доходам от операционной аренды", 0},
    {"205", "31", "000", "Расчеты по доходам от оказания платных работ, услуг", 0},
    {"205", "32", "000", "Расчеты по доходам от оказания медицинских услуг, оплачиваемых страховщиками", 0},
    {"205", "34", "000", "Расчеты по доходам от компенсации затрат", 0},
    {"205", "41", "000", "Расчеты по доходам от штрафных санкций за нарушение условий контрактов (договоров)", 0},
    {"205", "52", "000", "Расчеты по поступлениям текущего характера от сектора государственного управления", 0},
    {"205", "55", "000", "Расчеты по поступлениям текущего характера от иных резидентов", 0},
    {"205", "62", "000", "Расчеты по поступлениям капитального характера от сектора государственного управления", 0},
    {"206", "23", "000", "Расчеты по авансам по коммунальным услугам", 0},
    {"206", "25", "000", "Расчеты по авансам по работам, услугам по содержанию имущества", 0},
    {"206", "26", "000", "Расчеты по авансам по прочим работам, услугам", 0},
    {"206", "31", "000", "Расчеты по авансам по приобретению основных средств", 0},
    {"208", "12", "000", "Расчеты с подотчетными лицами по прочим несоциальным выплатам персоналу", 0},
    {"302", "11", "000", "Расчеты по заработной плате", 1},
    {"302", "23", "000", "Расчеты по коммунальным услугам", 1},
    {"302", "25", "000", "Расчеты по работам, услугам по содержанию имущества", 1},
    {"302", "26", "000", "Расчеты по прочим работам, услугам", 1},
    {"302", "31", "000", "Расчеты по приобретению основных средств", 1},
    {"302", "34", "000", "Расчеты по приобретению материальных запасов", 1},
    {"302", "97", "000", "Расчеты по иным выплатам текущего характера организациям", 1},
    {"303", "01", "000", "Расчеты по налогу на доходы физических лиц", 1},
    {"303", "02", "000", "Расчеты по страховым взносам на случай временной нетрудоспособности и в связи с материнством", 1},
    {"303", "05", "000", "Расчеты по прочим платежам в бюджет", 1},
    {"303", "06", "000", "Расчеты по страховым взносам от несчастных случаев на производстве", 1},
    {"303", "07", "000", "Расчеты по страховым взносам на обязательное медицинское страхование", 1},
    {"303", "10", "000", "Расчеты по страховым взносам на обязательное пенсионное страхование", 1},
    {"303", "12", "000", "Расчеты по налогу на имущество организаций", 1},
    {"304", "01", "000", "Расчеты по средствам, полученным во временное распоряжение", 1},
    {"304", "03", "000", "Расчеты по удержаниям из выплат по оплате труда", 1},
    {"210", "06", "000", "Расчеты с учредителем", 2},
    {"401", "40", "000", "Доходы будущих периодов", 3},
    {"401", "41", "000", "Доходы будущих периодов к признанию в текущем году", 3},
    {"401", "49", "000", "Доходы будущих периодов к признанию в очередные годы", 3},
    {"401", "60", "000", "Резервы предстоящих расходов", 3},
};

QList<TDemoCombination> Combinations(bool payables) {
  QList<TDemoCombination> list;
  for (const TCombinationRow& r : kCombinations) {
    if ((r.dk % 2 == 1) != payables) continue;
    list << TDemoCombination{QLatin1String(r.dk1), QLatin1String(r.dk2), QLatin1String(r.dk3), QString::fromUtf8(r.name), r.dk};
  }
  return list;
}

}  // namespace

QList<TDemoForm> InstitutionForms() {
  TDemoForm plan;
  plan.Def = Def(kPlan, "0503737", "Отчет об исполнении учреждением плана его финансово-хозяйственной деятельности", 0);
  AddFormVersion(plan.Def, QStringLiteral("002"), kLayout002);
  plan.Checks = PlanChecks();
  plan.Fill = Fill737;
  plan.Elements = Elements({"KVR"});

  TDemoForm receivables;
  receivables.Def = Def(kReceivables, "0503769D",
                        "Сведения по дебиторской и кредиторской задолженности учреждения (дебиторская задолженность)", 1,
                        QLatin1String(kDebtSelect), QLatin1String(kDebtGroupBy));
  AddFormVersion(receivables.Def, QStringLiteral("002"), kLayout002);
  receivables.Checks = DebtChecks(kReceivables, false) + DebtTies();
  receivables.Fill = [](const TDemoFillContext& ctx, TDemoValues* v) { return Fill769(ctx, v, false); };
  receivables.Elements = Elements({"ACCOUNT", "KOSGU", "CREASON"});
  receivables.Combinations = Combinations(false);

  TDemoForm payables;
  payables.Def = Def(kPayables, "0503769K",
                     "Сведения по дебиторской и кредиторской задолженности учреждения (кредиторская задолженность)", 1,
                     QLatin1String(kDebtSelect), QLatin1String(kDebtGroupBy));
  AddFormVersion(payables.Def, QStringLiteral("002"), kLayout002);
  payables.Checks = DebtChecks(kPayables, true);
  payables.Fill = [](const TDemoFillContext& ctx, TDemoValues* v) { return Fill769(ctx, v, true); };
  payables.Elements = Elements({"ACCOUNT", "KOSGU", "CREASON"});
  payables.Combinations = Combinations(true);

  return {plan, receivables, payables};
}
