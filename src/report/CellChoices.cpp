#include "report/CellChoices.h"

#include "report/FieldRender.h"

namespace {

using TBrowse = TdmDB::TChoiceBrowse;
using TYear = TdmDB::TChoiceYear;
using TFilter = TdmDB::TChoiceFilter;

struct TNamedFilter {
  const char* Name;
  TFilter Filter;
};

// The filter groups shared by several lists.
const TNamedFilter kKbkFilters[] = {
    {"Все", TFilter::All}, {"Доходы", TFilter::Type0}, {"Расходы", TFilter::Type1},
    {"Ист.фин.", TFilter::Type2}, {"Прочие", TFilter::Type3},
};
constexpr int kKbkExpenses = 2;  // "Расходы"
const TNamedFilter kKosguFilters[] = {
    {"Все", TFilter::All},
    {"Доходы", TFilter::Type0},
    {"Расходы", TFilter::Type1},
    {"Все нижнего уровня", TFilter::LowerLevel},
    {"Доходы нижнего уровня", TFilter::Type0Lower},
    {"Расходы нижнего уровня", TFilter::Type1Lower},
};
constexpr int kKosguExpenses = 2, kKosguExpensesLower = 5;

// ---------------------------------------------------------------------------
// Pieces of a cell's text

QString FirstWord(const QString& text) { return text.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty); }
QString SecondWord(const QString& text) { return text.section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty); }
// The account of an account cell ("KBK account"): the part after the last space.
QString LastPart(const QString& text) { return text.section(QLatin1Char(' '), -1, -1, QString::SectionSkipEmpty); }
// The KBK of an account cell: the part before the last space.
QString KbkPart(const QString& text) {
  const qsizetype sp = text.lastIndexOf(QLatin1Char(' '));
  return sp < 0 ? QString() : text.left(sp).trimmed();
}
// The catalog code of an account as an account cell shows it (the financing
// type's digit in place of the leading "0").
QString AccountCode(const QString& shown) { return shown.isEmpty() ? shown : QStringLiteral("0") + shown.mid(1); }
// The account and the financing type of an account-and-type cell ("20", "20-4",
// "420521000", "020521000").
QString AccountOfAccFin(const QString& shown) {
  if (shown.contains(QLatin1Char('-'))) return shown.section(QLatin1Char('-'), 0, 0);
  return shown.size() == 2 ? shown : AccountCode(shown);
}
QString FinOfAccFin(const QString& shown) {
  if (shown.contains(QLatin1Char('-'))) return shown.section(QLatin1Char('-'), 1);
  if (shown.size() == 2 || shown.isEmpty() || shown.startsWith(QLatin1Char('0'))) return QString();
  return shown.left(1);
}

// ---------------------------------------------------------------------------
// Lists

void SetFilters(const TChoiceContext& c, TChoiceList& l, const TNamedFilter* filters, int count, TYear year) {
  for (int i = 0; i < count; ++i) {
    l.Conditions << c.Db->Choice_Condition(filters[i].Filter, year, l.Catalog);
    l.Names << QString::fromUtf8(filters[i].Name);
  }
}
template <size_t N>
void SetFilters(const TChoiceContext& c, TChoiceList& l, const TNamedFilter (&filters)[N], TYear year) {
  SetFilters(c, l, filters, int(N), year);
}

// Code and name of a catalog, every year parameter bound, standing on `code`.
TChoiceList CodeList(const TChoiceContext& c, const QString& catalog, const QString& code,
                     TBrowse browse = TBrowse::Catalog) {
  TChoiceList l;
  l.Browse = browse;
  l.Catalog = catalog;
  l.Params = {{QStringLiteral("YEAR"), c.Year}, {QStringLiteral("PREVYEAR"), c.Year - 1}};
  l.Fields = QStringList{QStringLiteral("CATELCODE"), QStringLiteral("CATELNAME")};
  l.Titles = QStringList{QStringLiteral("Код"), QStringLiteral("Наименование")};
  l.Position = {{QStringLiteral("CATELCODE")}, code, false};
  return l;
}
TChoiceList OfType(TChoiceList l, int type) {
  l.Browse = TBrowse::CatalogOfType;
  l.Params.append({QStringLiteral("CATELTYPE"), type});
  return l;
}
TChoiceList WithColumn(TChoiceList l, const char* field, const char* title) {
  l.Fields << QLatin1String(field);
  l.Titles << QString::fromUtf8(title);
  return l;
}
TChoiceList OneFilter(const TChoiceContext& c, TChoiceList l, TYear year = TYear::None) {
  const TNamedFilter all[] = {{"Все", TFilter::All}};
  SetFilters(c, l, all, year);
  return l;
}

// The KBK list of the account dialogs and of the KBK cells, standing on the
// cell's KBK by the beginning of the catalog code.
TChoiceList KbkList(const TChoiceContext& c, const QString& cellKbk, int selected) {
  TChoiceList l = WithColumn(CodeList(c, QStringLiteral("KBK"), QString()), "YEARZ", "Год");
  SetFilters(c, l, kKbkFilters, TYear::A);
  l.Selected = selected;
  l.Position = {{QStringLiteral("CATELCODE")}, KbkLookupPrefix(cellKbk), true};
  return l;
}
TChoiceList OptionalKbkList(const TChoiceContext& c, const QString& cellKbk) {
  TChoiceList l = KbkList(c, cellKbk, 0);
  l.Optional = true;
  return l;
}

TChoiceList KosguList(const TChoiceContext& c, const QString& code, int selected) {
  TChoiceList l = CodeList(c, QStringLiteral("KOSGU"), code);
  SetFilters(c, l, kKosguFilters, TYear::None);
  l.Selected = selected;
  return l;
}

TChoiceList AccountList(const TChoiceContext& c, TBrowse browse, const QString& code) {
  TChoiceList l = CodeList(c, QStringLiteral("ACCOUNT"), code, browse);
  l.Titles[0] = QStringLiteral("Счет");
  return l;
}

// The combinations of account parts of a debt form (FLD_SCH).
TChoiceList CombinationList(const TChoiceContext& c, int dk, const QStringList& positionFields, const QString& key) {
  TChoiceList l;
  l.Browse = TBrowse::Combinations;
  l.Params = {{QStringLiteral("YEAR"), c.Year}, {QStringLiteral("DK"), dk}};
  l.Fields = QStringList{QStringLiteral("SCH_DK1"), QStringLiteral("SCH_DK2"), QStringLiteral("SCH_DK3"),
                         QStringLiteral("COMBNAME")};
  l.Titles = QStringList{QStringLiteral("Синт.счет"), QStringLiteral("Гр. счета"), QString(), QStringLiteral("Наименование")};
  // The combinations have no year of their own.
  l = OneFilter(c, l);
  l.Position = {positionFields, key, false};
  return l;
}
int CombinationDk(const TChoiceContext& c, bool group2) {
  const bool credit = c.ReportSubCode.contains(QLatin1Char('K'));
  return group2 ? (credit ? 3 : 2) : (credit ? 1 : 0);
}

// ---------------------------------------------------------------------------
// The lists of each choice

QList<TChoiceList> SchLists2(const TChoiceContext& c) {
  const QString account = LastPart(c.CellText);
  TChoiceList comb = CombinationList(c, CombinationDk(c, true),
                                     {QStringLiteral("SCH_DK1"), QStringLiteral("SCH_DK2"), QStringLiteral("SCH_DK3")},
                                     account.isEmpty() ? QString() : account.mid(1) + c.RightText);
  TChoiceList kbk = OptionalKbkList(c, KbkPart(c.CellText));
  kbk.Follow.Leader = 0;
  kbk.Follow.WhenLeaderEmpty = QStringLiteral(" and (") + c.Db->Choice_Condition(TFilter::Nothing) + QLatin1Char(')');
  return {comb, kbk};
}

QList<TChoiceList> SchLists3(const TChoiceContext& c) {
  const QString account = LastPart(c.CellText);
  TChoiceList comb = CombinationList(c, CombinationDk(c, false), {QStringLiteral("SCH_DK1"), QStringLiteral("SCH_DK2")},
                                     account.isEmpty() ? QString() : account.mid(1));
  // From 2021 a KOSGU cell of an asset or liability account shows "00" and the
  // third character of the code; the list stands on the code itself.
  QString kosgu = c.RightText;
  if (c.Year >= 2021 && !kosgu.isEmpty() && kosgu != QLatin1String("000")) {
    const QString catalogAccount = AccountCode(account);
    kosgu = KosguCatalogForm(kosgu, catalogAccount.size() > 1 ? catalogAccount[1] : QChar(), c.Year);
  }
  TChoiceList k;
  k.Browse = c.Year >= 2021 ? TBrowse::KosguIzmWithZero : TBrowse::KosguWithZero;
  k.Params = {{QStringLiteral("YEAR"), c.Year}};
  if (c.Year >= 2021) {
    k.Fields = QStringList{QStringLiteral("CATELIZM"), QStringLiteral("CATELCODE")};
    k.Titles = QStringList{QStringLiteral("КОСГУ изм."), QStringLiteral("КОСГУ")};
  } else {
    k.Fields = QStringList{QStringLiteral("CATELCODE"), QStringLiteral("CATELNAME")};
    k.Titles = QStringList{QStringLiteral("КОСГУ"), QStringLiteral("Наименование")};
  }
  k = OneFilter(c, k);
  k.Position = {{QStringLiteral("CATELCODE")}, kosgu, false};
  // Narrowed by the class of the synthetic account chosen in list 1.
  k.Follow.Leader = 0;
  k.Follow.Field = QStringLiteral("SCH_DK1");
  k.Follow.Key = QStringLiteral("2");
  k.Follow.WhenKey = QStringLiteral(" and ") + c.Db->Choice_Condition(TFilter::KosguOfAssets);
  k.Follow.Otherwise = QStringLiteral(" and ") + c.Db->Choice_Condition(TFilter::KosguOfLiabilities);
  k.Follow.WhenLeaderEmpty = k.Follow.Otherwise;
  return {comb, k, OptionalKbkList(c, KbkPart(c.CellText))};
}

// Accounts with "Все" and "Основные" ("Основные" first), and for a debit
// account of a group "Выбранные": the accounts its padding requires.
QList<TChoiceList> OneAccountLists(const TChoiceContext& c) {
  TChoiceList l = AccountList(c, TBrowse::Accounts, AccountCode(LastPart(c.CellText)));
  const TNamedFilter filters[] = {{"Все", TFilter::All}, {"Основные", TFilter::AccountMain}};
  SetFilters(c, l, filters, TYear::B);
  l.Selected = 1;
  if (c.Attrib == FLD_ACCD && c.Group >= 1) {
    const QStringList codes = PAD_779178_Accounts(c.ReportSubCode, c.Group - 1);
    for (int i = 0; i < 6; ++i)
      l.Params.append({QStringLiteral("PADCODE%1").arg(i + 1), i < codes.size() ? QVariant(codes[i]) : QVariant()});
    const TNamedFilter listed[] = {{"Выбранные", TFilter::AccountListed}};
    SetFilters(c, l, listed, TYear::B);
    l.Selected = 2;
  }
  return {l};
}

QList<TChoiceList> Accounts113Lists(const TChoiceContext& c) {
  TChoiceList l = AccountList(c, TBrowse::Accounts, AccountCode(LastPart(c.CellText)));
  const TNamedFilter filters[] = {
      {"050211", TFilter::Account050211}, {"050212", TFilter::Account050212}, {"050207", TFilter::Account050207}};
  SetFilters(c, l, filters, TYear::B);
  l.Selected = c.Group == 3 ? 0 : c.Group == 4 ? 2 : qBound(0, c.Group - 1, 2);
  return {l, OptionalKbkList(c, KbkPart(c.CellText))};
}

QList<TChoiceList> AccountKbkLists(const TChoiceContext& c) {
  TChoiceList l = AccountList(c, TBrowse::Accounts, AccountCode(LastPart(c.CellText)));
  const TNamedFilter filters[] = {{"Все", TFilter::All}, {"Основные", TFilter::AccountMain}};
  SetFilters(c, l, filters, TYear::B);
  return {l, OptionalKbkList(c, KbkPart(c.CellText))};
}

QList<TChoiceList> AccountFinLists(const TChoiceContext& c) {
  const QString shown = LastPart(c.CellText);
  TChoiceList l = AccountList(c, TBrowse::AccountsAll, AccountOfAccFin(shown));
  const TNamedFilter filters[] = {
      {"Все", TFilter::All}, {"Основные", TFilter::AccountMain}, {"Забалансовые", TFilter::AccountOffBalance}};
  SetFilters(c, l, filters, TYear::B);
  TChoiceList fin = OneFilter(c, CodeList(c, QStringLiteral("FIN"), FinOfAccFin(shown), TBrowse::Fin));
  fin.Optional = true;
  return {l, fin};
}

// The variant of the KBK choice by report: 0..2 the KBK list with filter n + 1
// chosen at first, 1 up to 2015 with the KOSGU beside it, 3 the expense KBK.
int KbkVariant(const TChoiceContext& c) {
  switch (c.ReportId) {
    case 58:
    case 86: return c.Group - 1;
    case 82: return c.Group;
    case 87: return 1;
    case 84: return c.Group == 1 ? 0 : 2;
    case 88:
    case 89:
    case 130:
    case 131: return 3;
    case 136: return c.Group == 2 ? 0 : 1;
    default: return 0;
  }
}

QList<TChoiceList> KbkExpenseLists(const TChoiceContext& c) {
  TChoiceList l = OfType(WithColumn(CodeList(c, QStringLiteral("KBK"), QString()), "YEARZ", "Год"), 1);
  const TNamedFilter filters[] = {{"Все расходы", TFilter::All},
                                  {"Разделы/подразделы", TFilter::KbkSections},
                                  {"Разделы/подразделы/ЦСР", TFilter::KbkSectionsCsr},
                                  {"Национальные проекты", TFilter::KbkNational}};
  SetFilters(c, l, filters, TYear::A);
  l.Selected = c.ReportId == 88 ? 1 : c.ReportId == 89 ? 2 : (c.ReportId == 130 || c.ReportId == 131) ? 3 : 0;
  l.Position = {{QStringLiteral("CATELCODE")}, KbkLookupPrefix(FirstWord(c.CellText)), true};
  return {l};
}

QList<TChoiceList> CatalogLists(const TChoiceContext& c) {
  return {OneFilter(c, CodeList(c, QString(FieldMRDescTable[size_t(c.Attrib)].Sprav), FirstWord(c.CellText)))};
}

// The subsidy list of the "иные цели" forms: for budget and autonomous
// institutions the subsidies meant for them, chosen at first from 2019 on.
QList<TChoiceList> SubsidyLists(const TChoiceContext& c) {
  TChoiceList l = OfType(CodeList(c, QStringLiteral("SUBSIDIC"), FirstWord(c.CellText)), 0);
  const TNamedFilter filters[] = {{"Все", TFilter::All},
                                  {"Для бюджетных учреждений", TFilter::SubsidicBudget},
                                  {"Для автономных учреждений", TFilter::SubsidicAutonomous}};
  SetFilters(c, l, filters, TYear::C);
  if (c.Year >= 2019) l.Selected = c.OrgType == 2 ? 1 : c.OrgType == 3 ? 2 : 0;
  return {l};
}

// ---------------------------------------------------------------------------
// Results

QString Field(const TChosenRow& row, const char* field) {
  return row ? row->value(QLatin1String(field)).toString().trimmed() : QString();
}
qint64 Id(const TChosenRow& row) { return row ? row->value(QStringLiteral("ID")).toLongLong() : 0; }
QString WithKbk(const QString& kbk, const QString& account) {
  return kbk.isEmpty() ? account : kbk + QLatin1Char(' ') + account;
}
// The financing type's digit (or "0" without it) in place of the account's leading "0".
QString AccountShown(const TChoiceContext& c, const QString& code) {
  return code.isEmpty() ? code : (c.AccWoFin ? QStringLiteral("0") : c.FinCode) + code.mid(1);
}

TChoiceResult CodeResult(const TChoiceContext&, const QList<TChosenRow>& rows) {
  TChoiceResult r;
  if (rows.value(0)) r.CellText = Field(rows[0], "CATELCODE");
  return r;
}

TChoiceResult CodeNamePrevResult(const TChoiceContext& c, const QList<TChosenRow>& rows) {
  TChoiceResult r = CodeResult(c, rows);
  if (r.CellText) r.Neighbours = {{-1, Field(rows[0], "CATELNAME")}};
  return r;
}

// Elements chosen, never typed: the record takes the element itself.
TChoiceResult ElementResult(const TChoiceContext& c, const QList<TChosenRow>& rows) {
  TChoiceResult r = CodeResult(c, rows);
  if (r.CellText) r.RecordValues = {{c.Attrib, Id(rows[0])}};
  return r;
}

TChoiceResult SubsidyResult(const TChoiceContext& c, const QList<TChosenRow>& rows) {
  TChoiceResult r = ElementResult(c, rows);
  if (!r.CellText) return r;
  if (c.ReportSubCode == QLatin1String("762"))
    r.Neighbours = {{1, Field(rows[0], "CATELNAME")}};
  else
    r.Neighbours = {{-1, Field(rows[0], "CATELNAME")}, {1, Field(rows[0], "CATELNAMESHORT")}};
  return r;
}

TChoiceResult ReasonResult(const TChoiceContext& c, const QList<TChosenRow>& rows) {
  TChoiceResult r = ElementResult(c, rows);
  if (r.CellText) r.RecordValues.append({FLD_REASON, Field(rows[0], "CATELNAME")});
  return r;
}

TChoiceResult ServiceResult(const TChoiceContext& c, const QList<TChosenRow>& rows) {
  TChoiceResult r = ElementResult(c, rows);
  if (r.CellText) r.Neighbours = {{1, Field(rows[0], "CATELNAME")}, {2, Field(rows[0], "CATELNAMESHORT")}};
  return r;
}

TChoiceResult KbkKosguResult(const TChoiceContext&, const QList<TChosenRow>& rows) {
  TChoiceResult r;
  if (!rows.value(0)) return r;
  const QString kosgu = Field(rows.value(1), "CATELCODE");
  r.CellText = kosgu.isEmpty() ? Field(rows[0], "CATELCODE") : Field(rows[0], "CATELCODE") + QLatin1Char(' ') + kosgu;
  return r;
}

TChoiceResult AccountResult(const TChoiceContext& c, const QList<TChosenRow>& rows) {
  TChoiceResult r;
  if (rows.value(0)) r.CellText = AccountShown(c, Field(rows[0], "CATELCODE"));
  return r;
}

TChoiceResult AccountKbkResult(const TChoiceContext& c, const QList<TChosenRow>& rows) {
  TChoiceResult r;
  if (!rows.value(0)) return r;
  r.CellText = WithKbk(KbkYearForm(Field(rows.value(1), "CATELCODE"), c.Year),
                       AccountShown(c, Field(rows[0], "CATELCODE")));
  return r;
}

// The account, "0" in place of its first character (a two-character
// off-balance account as it is); with a financing type "20-4" or "420521000".
// A KBK the cell shows stays in front of it.
TChoiceResult AccountFinResult(const TChoiceContext& c, const QList<TChosenRow>& rows) {
  TChoiceResult r;
  if (!rows.value(0)) return r;
  const QString code = Field(rows[0], "CATELCODE");
  const QString fin = Field(rows.value(1), "CATELCODE").left(1);
  QString shown = code.size() == 2 ? code : QStringLiteral("0") + code.mid(1);
  if (!fin.isEmpty()) shown = code.size() == 2 ? code + QLatin1Char('-') + fin : fin + code.mid(1);
  r.CellText = WithKbk(KbkPart(c.CellText), shown);
  // These forms name the account in the record's debt text when it has none.
  if ((c.ReportId == 98 || c.ReportId == 106) && c.Record && FieldValueIsEmpty((*c.Record)[FLD_DK]))
    r.RecordValues = {{FLD_DK, Field(rows[0], "CATELNAME")}};
  return r;
}

// The account made of the combination's parts with the financing type's digit
// in front; its KOSGU (the combination's own in group 2, else the one chosen)
// three columns to the right.
TChoiceResult SchResult(const TChoiceContext& c, const QList<TChosenRow>& rows) {
  TChoiceResult r;
  if (!rows.value(0)) return r;
  const bool threeLists = rows.size() == 3;
  const QString account = c.FinCode + Field(rows[0], "SCH_DK1") + Field(rows[0], "SCH_DK2");
  const QString kosgu = threeLists ? Field(rows[1], "CATELCODE") : Field(rows[0], "SCH_DK3");
  r.Neighbours = {{3, kosgu}};
  r.CellText = WithKbk(KbkYearForm(Field(rows.value(threeLists ? 2 : 1), "CATELCODE"), c.Year), account);
  return r;
}

// ---------------------------------------------------------------------------
// The table: the first row whose attribute and condition fit gives the choice.

using TListsFn = QList<TChoiceList> (*)(const TChoiceContext&);
using TResultFn = TChoiceResult (*)(const TChoiceContext&, const QList<TChosenRow>&);

struct TChoiceRule {
  TFieldAttribEnum Attrib, Attrib2;  // FLD_STANDARD: no second attribute
  bool (*When)(const TChoiceContext&);  // null: always
  const char* Caption;
  TListsFn Lists;
  TResultFn Result;
};

bool InReports(const TChoiceContext& c, std::initializer_list<qint64> ids) {
  for (qint64 id : ids)
    if (c.ReportId == id) return true;
  return false;
}

const TChoiceRule kRules[] = {
    {FLD_SCH, FLD_STANDARD, [](const TChoiceContext& c) { return c.Group == 2; }, "Выбор счета и КОСГУ", SchLists2,
     SchResult},
    {FLD_SCH, FLD_STANDARD, nullptr, "Выбор счета и КОСГУ", SchLists3, SchResult},
    {FLD_ACCD, FLD_STANDARD, [](const TChoiceContext& c) { return InReports(c, {128, 129}); }, "Выбор счета",
     OneAccountLists, AccountResult},
    {FLD_ACCC, FLD_STANDARD, [](const TChoiceContext& c) { return InReports(c, {80, 81}); }, "Выбор счета",
     OneAccountLists, AccountResult},
    {FLD_ACCD, FLD_ACCC, [](const TChoiceContext& c) { return InReports(c, {113, 114}); }, "Выбор счета и КБК",
     Accounts113Lists, AccountKbkResult},
    {FLD_ACCD, FLD_ACCC, nullptr, "Выбор счета и КБК", AccountKbkLists, AccountKbkResult},
    {FLD_ACCDFIN, FLD_STANDARD, nullptr, "Выбор кода счета и вида ФО", AccountFinLists, AccountFinResult},
    {FLD_KBK, FLD_STANDARD, [](const TChoiceContext& c) { return KbkVariant(c) == 3; }, "Выбор КБК", KbkExpenseLists,
     CodeResult},
    {FLD_KBK, FLD_STANDARD, [](const TChoiceContext& c) { return KbkVariant(c) == 1 && c.Year <= 2015; },
     "Выбор КБК и КОСГУ",
     [](const TChoiceContext& c) -> QList<TChoiceList> {
       return {KbkList(c, FirstWord(c.CellText), kKbkExpenses), KosguList(c, SecondWord(c.CellText), kKosguExpenses)};
     },
     KbkKosguResult},
    {FLD_KBK, FLD_STANDARD, nullptr, "Выбор КБК",
     [](const TChoiceContext& c) -> QList<TChoiceList> {
       return {KbkList(c, FirstWord(c.CellText), KbkVariant(c) + 1)};
     },
     CodeResult},
    {FLD_KBKD, FLD_KBKC, nullptr, "Выбор КБК",
     [](const TChoiceContext& c) -> QList<TChoiceList> { return {KbkList(c, FirstWord(c.CellText), 0)}; }, CodeResult},
    {FLD_KOSGU, FLD_STANDARD, nullptr, "Выбор КОСГУ",
     [](const TChoiceContext& c) -> QList<TChoiceList> {
       return {KosguList(c, FirstWord(c.CellText), InReports(c, {125, 126}) ? kKosguExpensesLower : 0)};
     },
     CodeResult},
    {FLD_KVR, FLD_STANDARD, nullptr, "Выбор КВР",
     [](const TChoiceContext& c) -> QList<TChoiceList> {
       TChoiceList l = CodeList(c, QStringLiteral("KVR"), FirstWord(c.CellText));
       const TNamedFilter filters[] = {{"Все", TFilter::All}, {"Все нижнего уровня", TFilter::LowerLevel}};
       SetFilters(c, l, filters, TYear::None);
       l.Selected = 1;
       return {l};
     },
     CodeResult},
    {FLD_SUBSIDIC, FLD_STANDARD,
     [](const TChoiceContext& c) { return c.ReportSubCode != QLatin1String("762") && !InReports(c, {79, 136}); },
     "Выбор целевой программы",
     [](const TChoiceContext& c) -> QList<TChoiceList> {
       return {OneFilter(c,
           WithColumn(OfType(CodeList(c, QStringLiteral("SUBSIDIC"), FirstWord(c.CellText)), 1), "CATELNAMESHORT", "Мероприятие"),
           TYear::C)};
     },
     SubsidyResult},
    {FLD_SUBSIDIC, FLD_STANDARD, nullptr, "Выбор субсидии на иные цели", SubsidyLists, SubsidyResult},
    {FLD_CREASON, FLD_STANDARD, nullptr, "Выбор причины",
     [](const TChoiceContext& c) -> QList<TChoiceList> {
       return {OneFilter(c, OfType(CodeList(c, QStringLiteral("CREASON"), FirstWord(c.CellText)), 0), TYear::D)};
     },
     ReasonResult},
    {FLD_GOSUSL, FLD_STANDARD, [](const TChoiceContext& c) { return InReports(c, {116}); }, "Выбор гос.услуги",
     [](const TChoiceContext& c) -> QList<TChoiceList> {
       return {OneFilter(c, OfType(CodeList(c, QStringLiteral("GOSUSL"), FirstWord(c.CellText)), 0))};
     },
     ServiceResult},
    {FLD_GOSUSL, FLD_STANDARD, nullptr, "Выбор показателя",
     [](const TChoiceContext& c) -> QList<TChoiceList> {
       return {OneFilter(c,
           WithColumn(OfType(CodeList(c, QStringLiteral("GOSUSL"), FirstWord(c.CellText)), 1), "CATELNAMESHORT", "Ед.изм."),
           TYear::C)};
     },
     ServiceResult},
    {FLD_FINVL, FLD_STANDARD, nullptr, "Выбор вида финансового вложения", CatalogLists, CodeNamePrevResult},
    {FLD_OKATO, FLD_OKATO2, nullptr, "Выбор ОКТМО/ОКАТО", CatalogLists, CodeResult},
    {FLD_KGBK, FLD_KGBK2, nullptr, "Выбор кода главы по БК", CatalogLists, CodeResult},
    {FLD_ELEMB, FLD_STANDARD, nullptr, "Выбор кода элемента бюджета", CatalogLists, CodeResult},
    {FLD_RAZDB, FLD_STANDARD, nullptr, "Разделы/подразделы бюджета",
     [](const TChoiceContext& c) -> QList<TChoiceList> {
       TChoiceList l = CodeList(c, QStringLiteral("RAZDB"), FirstWord(c.CellText));
       const TNamedFilter filters[] = {{"Все", TFilter::All},
                                       {"Разделы", TFilter::RazdSections},
                                       {"Разделы/подразделы", TFilter::RazdSubsections}};
       SetFilters(c, l, filters, TYear::None);
       l.Selected = 2;
       return {l};
     },
     CodeResult},
    {FLD_ITSTR, FLD_STANDARD, nullptr, "Строки для ввода",
     [](const TChoiceContext& c) -> QList<TChoiceList> {
       // The lines meant for the field's group: codes starting with its number in two digits.
       TChoiceList l = OneFilter(c, CodeList(c, QStringLiteral("ITSTR"), FirstWord(c.CellText), TBrowse::CatalogCodePrefix));
       l.Params.append({QStringLiteral("CODEPREFIX"), QStringLiteral("%1").arg(c.Group, 2, 10, QLatin1Char('0'))});
       return {l};
     },
     CodeResult},
    {FLD_BACC, FLD_STANDARD, nullptr, "Выбор банковского счета", CatalogLists, CodeResult},
    {FLD_OKVED, FLD_STANDARD, nullptr, "Выбор ОКВЭД", CatalogLists, CodeResult},
    {FLD_FIN1, FLD_STANDARD, nullptr, "Выбор вида финансового обеспечения",
     [](const TChoiceContext& c) -> QList<TChoiceList> {
       return {OneFilter(c, CodeList(c, QStringLiteral("FIN"), FirstWord(c.CellText), TBrowse::Fin))};
     },
     CodeResult},
};

}  // namespace

// ---------------------------------------------------------------------------

QString KbkLookupPrefix(const QString& code) {
  if (code.isEmpty() || code.size() >= 18 || code.startsWith(QLatin1String("710"))) return code;
  return QStringLiteral("710") + code;
}

TChoiceContext ChoiceContextAt(TInputControl& engine, int row, int col) {
  TChoiceContext c;
  c.Db = &engine.Db();
  const TField f = engine.InputFieldAt(row, col);
  if (f.Col < 0) return c;
  const TReportModel& m = engine.Model();
  c.Attrib = f.Attrib;
  c.ReportId = engine.ReportId();
  c.ReportSubCode = m.Header.ReportSubCode();
  c.Group = m.Header.GetGrpByRow(row) >= 0 ? qMax(f.Dynamics.GroupIndex, 0) : 0;
  c.Year = m.Year > 0 ? m.Year : engine.Context().Year();
  c.OrgType = engine.OrgType();
  c.FinCode = engine.FinCode();
  c.AccWoFin = m.Header.AccWoFin() != 0;
  c.CellText = engine.Grid().Text(row, col).trimmed();
  c.RightText = engine.Grid().Text(row, col + 3).trimmed();
  c.Record = engine.RecordAt(row);
  return c;
}

TChoice CellChoice(const TChoiceContext& context) {
  TChoice choice;
  choice.Context = context;
  if (!context.Db || context.Attrib == FLD_STANDARD) return choice;
  for (const TChoiceRule& rule : kRules) {
    if (rule.Attrib != context.Attrib && (rule.Attrib2 == FLD_STANDARD || rule.Attrib2 != context.Attrib)) continue;
    if (rule.When && !rule.When(context)) continue;
    choice.Caption = QString::fromUtf8(rule.Caption);
    choice.Lists = rule.Lists(context);
    choice.Result = rule.Result;
    break;
  }
  return choice;
}

TChoiceResult ChoiceResult(const TChoice& choice, const QList<TChosenRow>& rows) {
  return choice.Result ? choice.Result(choice.Context, rows) : TChoiceResult();
}

bool ApplyChoiceResult(TInputControl& engine, int row, int col, const TChoiceResult& result) {
  if (result.Empty()) return false;
  int at = row;
  if (!result.RecordValues.isEmpty()) {
    if (const std::optional<TFieldMR> before = engine.RecordAt(row)) {
      if (!engine.SetRecordValues(row, result.RecordValues)) return false;
      // Storing may re-sort the group: the record is followed to its row.
      const TReportModel& m = engine.Model();
      const int g = m.Header.GetGrpByRow(row);
      const int moved = m.Records && g >= 0 ? m.Records->GetRowByFieldMR(g, &*before) : -1;
      if (moved >= 0) at = moved;
      engine.SetCursor(at, col);
    }
  }
  // Names beside a code are shown until the row is drawn again; the KOSGU
  // three columns right of an account is read with it.
  std::optional<QString> kosgu;
  for (const auto& [offset, text] : result.Neighbours) {
    if (col + offset >= 0) engine.Grid().SetText(at, col + offset, text);
    if (offset == 3) kosgu = text;
  }
  if (result.CellText) return engine.ApplyCellEdit(at, col, *result.CellText, true, kosgu);
  return true;
}

int ChoicePositionRow(const TIBDataSet& dataSet, const TChoicePosition& position) {
  if (position.Value.isEmpty() || position.Fields.isEmpty()) return -1;
  QList<int> columns;
  for (const QString& f : position.Fields) {
    const int col = dataSet.FieldIndex(f);
    if (col < 0) return -1;
    columns << col;
  }
  for (int r = 0; r < dataSet.RecordCount(); ++r) {
    QString key;
    for (int col : columns) key += dataSet.Text(r, col).trimmed();
    if (position.Prefix ? key.startsWith(position.Value) : key == position.Value) return r;
  }
  return -1;
}

QString ChoiceFollowCondition(const TChoiceFollow& follow, const TIBDataSet& leader) {
  if (leader.IsEmpty()) return follow.WhenLeaderEmpty;
  if (follow.Field.isEmpty()) return QString();
  return leader.FieldText(follow.Field).trimmed().left(1) == follow.Key ? follow.WhenKey : follow.Otherwise;
}
