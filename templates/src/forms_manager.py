#!/usr/bin/python3
"""The forms of state-run institutions and budget managers:

    0503127   report on the execution of the budget by a budget manager,
              recipient or administrator (multi-row: revenues, expenditures,
              internal and external sources; fixed lines as static records)
    0503169D  statement of receivables (multi-row)
    0503169K  statement of payables (multi-row)
    0503387   reference table to the consolidated budget execution report
              (single-value, many input and computed cells)

Each sheet is "-1": the forms are not kept per financing type (the program
stores them under financing type 1).

Field numbering:
    single-value cells (0503387, the fixed lines of 0503127):
        line code * 100 + form column, e.g. UF_45006 = line 450, column 6
    group cells of 0503127: 9 g 0 cc (group g, form column cc), e.g. UF_92004;
        the cells of a group's total rows: 9 g 1 cc
    group cells of 0503169: g * 100 + graph, e.g. UF_103 (group 1, graph 3);
        the cells of total rows: g * 100 + 50 + graph (per-account total) and
        g * 100 + 70 + graph (grand total)
"""

from xlsforms import *  # noqa: F401,F403

INPUT_TEXT = style()
X_CELL = style(halign="center")
BOLD_CODE = style(bold=True, halign="center")
HEAD_SMALL = style(bold=False, halign="center", size=8)
SECTION = style(bold=True, border=False, wrap=False)
NOTE = style(border=False, wrap=True, italic=True, size=8)
SIGN = style(border=False, wrap=False, size=8)
SIGN_LINE = style(border=False, wrap=False, size=8, halign="center")
HIDDEN_TOTAL = style(italic=True, size=8)


class Form:
    """The cells of a sheet, recorded in form rows before the directives are known, then written under
    them: the #BODY directives name sheet rows, which depend on the directives' own count."""

    def __init__(self):
        self.ops = []
        self.breaks = []
        self.widths_ = []
        self.landscape = False

    def write(self, row, col, text, st):
        self.ops.append(("write", row, col, text, st))

    def merge(self, row1, row2, col1, col2, text, st):
        self.ops.append(("merge", row1, row2, col1, col2, text, st))

    def height(self, row, twips):
        self.ops.append(("height", row, twips))

    def page_break(self, row):
        self.breaks.append(row)

    def widths(self, widths):
        self.widths_ = widths

    def save(self, book, name, build_directives):
        """Writes the sheet; build_directives(sheet_row) gives the directive rows, sheet_row(form_row) the
        1-based sheet row a #BODY directive names."""
        n = len(build_directives(lambda form_row: 0))
        directives = build_directives(lambda form_row: n + form_row + 1)
        assert len(directives) == n
        sh = Sheet(book, name, directives)
        for op in self.ops:
            getattr(sh, op[0])(*op[1:])
        sh.widths(self.widths_)
        sh.ws.horz_page_breaks = [(sh.sheet_row(r), 0, 255) for r in self.breaks]
        if self.landscape:
            sh.ws.portrait = False
        return sh


def fit_height(sh, row, text, chars_per_line, line=230):
    """Makes a row tall enough for a wrapped text of about chars_per_line characters a line."""
    lines = max(1, -(-len(text) // chars_per_line))
    if lines > 1:
        sh.height(row, line * lines + 30)


def write_head(sh, title, okud, last, period_text="на ", org_label="", budget_label=True, extra=(), label_last=1,
               label_chars=60):
    """The head of a form: title, period, the code box on the right and the institution's requisites.

    `last` is the last grid column; the labels of the code box go into column last - 1; the label of the
    institution takes columns 0..label_last (about label_chars characters a line). Returns the next free
    form row."""
    lab, box = last - 1, last
    sh.merge(0, 0, 0, lab - 1, title, TITLE)
    sh.height(0, 900)
    sh.write(0, box, "КОДЫ", HEAD)
    sh.merge(1, 1, 0, lab - 1, marker(period_text, "CS_1", "FLD_PERIOD"), style(halign="center", border=False))
    sh.write(1, lab, "Форма по ОКУД", PLAIN_RIGHT)
    sh.write(1, box, okud, BOLD_CODE)
    sh.write(2, lab, "Дата", PLAIN_RIGHT)
    sh.write(2, box, "", CODE)
    sh.merge(3, 3, 0, label_last, org_label, style(border=False, size=8))
    fit_height(sh, 3, org_label, label_chars, line=200)
    sh.merge(3, 3, label_last + 1, lab - 1, marker("", "CS_2", "FLD_ORG"), style(border=False, bold=True))
    sh.write(3, lab, "по ОКПО", PLAIN_RIGHT)
    sh.write(3, box, marker("", "CS_3=REKV_OKPO"), CODE)
    row = 4
    if budget_label:
        sh.write(row, 0, "Наименование бюджета", PLAIN)
        sh.write(row, lab, "по ОКТМО", PLAIN_RIGHT)
        sh.write(row, box, marker("", "CS_4=REKV_OKATO"), CODE)
        row += 1
    sh.write(row, lab, "Глава по БК", PLAIN_RIGHT)
    sh.write(row, box, marker("", "CS_5=REKV_GLBK"), CODE)
    sh.write(row, 0, marker("ИНН ", "CS_6=REKV_INN"), PLAIN)
    row += 1
    for text in extra:
        sh.write(row, 0, text, PLAIN)
        row += 1
    sh.write(row, 0, "Периодичность: месячная, квартальная, годовая", PLAIN)
    row += 1
    sh.write(row, 0, "Единица измерения: руб.", PLAIN)
    sh.write(row, lab, "по ОКЕИ", PLAIN_RIGHT)
    sh.write(row, box, "383", CODE)
    return row + 2


def write_signatures(sh, row, last):
    """The signature block of a form; returns the row after it."""
    mid = max(3, last // 2)
    sh.write(row, 0, "Руководитель", SIGN)
    sh.write(row, 1, "_____________", SIGN_LINE)
    sh.merge(row, row, 2, 3, marker("", "CS_20=REKV_RUKFIO"), SIGN)
    sh.write(row, mid + 1, "Руководитель финансово-", SIGN)
    sh.merge(row, row, mid + 3, mid + 4, marker("", "CS_21=REKV_RFEFIO"), SIGN)
    sh.write(row + 1, 1, "(подпись)", SIGN_LINE)
    sh.write(row + 1, 2, "(расшифровка подписи)", SIGN)
    sh.write(row + 1, mid + 1, "экономической службы", SIGN)
    sh.write(row + 3, 0, "Главный бухгалтер", SIGN)
    sh.write(row + 3, 1, "_____________", SIGN_LINE)
    sh.merge(row + 3, row + 3, 2, 3, marker("", "CS_22=REKV_GLBUHFIO"), SIGN)
    sh.write(row + 4, 1, "(подпись)", SIGN_LINE)
    sh.write(row + 4, 2, "(расшифровка подписи)", SIGN)
    sh.write(row + 6, 0, "Исполнитель", SIGN)
    sh.write(row + 6, 1, marker("", "CS_23=REKV_ISPDOLG"), SIGN)
    sh.merge(row + 6, row + 6, 2, 3, marker("", "CS_24=REKV_ISPFIO"), SIGN)
    sh.write(row + 6, 4, marker("тел. ", "CS_25=REKV_ISPTEL"), SIGN)
    sh.write(row + 7, 1, "(должность)", SIGN_LINE)
    sh.write(row + 7, 2, "(расшифровка подписи)", SIGN)
    sh.write(row + 9, 0, marker("", "CS_26=REKV_DATEC"), SIGN)
    return row + 10


def numbers_row(sh, row, cols):
    """The row of column numbers under a table heading: cols is a list of (first col, last col, text)."""
    for c1, c2, text in cols:
        if c1 == c2:
            sh.write(row, c1, text, NUMHEAD)
        else:
            sh.merge(row, row, c1, c2, text, NUMHEAD)


# ---------------------------------------------------------------------------
# 0503127: the budget execution report of a budget manager, recipient or administrator.
#
# Groups: 1 revenues (line 010 on top), 2 expenditures (line 200 on top), 3 internal
# sources of financing (their hidden total shown by line 520); the fixed lines
# (450, 620, 710, 720, 811, 812, 821, 822) are static records of group 9.
#
# Grid columns: A name, B line code, C budget classification code, D..K amounts
# (form columns 4..11). Sections 1 and 3 use form columns 4..9, section 2 4..11.
# Record columns: FLD_SUM1 approved assignments, FLD_SUM2 limits of budget
# obligations (expenditures), FLD_SUM3 executed through financial bodies,
# FLD_SUM4 through bank accounts, FLD_SUM5 non-cash operations, FLD_SUM6 total
# executed (computed), FLD_SUM7 not executed by assignments, FLD_SUM8 not
# executed by limits (expenditures).

STATIC_GROUP_127 = 9

# Section layouts: form column -> (attribute, heading). The amount columns start at grid column 3 (D).
COLS_127_REV = [(4, "FLD_SUM1"), (5, "FLD_SUM3"), (6, "FLD_SUM4"), (7, "FLD_SUM5"), (8, "FLD_SUM6"), (9, "FLD_SUM7")]
COLS_127_EXP = [(4, "FLD_SUM1"), (5, "FLD_SUM2"), (6, "FLD_SUM3"), (7, "FLD_SUM4"), (8, "FLD_SUM5"), (9, "FLD_SUM6"),
                (10, "FLD_SUM7"), (11, "FLD_SUM8")]

# The fixed lines of the expenditure section and of the sources section. Kinds: "in" input line
# (columns of the three ways of execution), "sum:a,b,..." a line computed from others.
RESULT_LINE = ("450", "Результат исполнения бюджета (дефицит / профицит)")
FIXED_SOURCES = [
    ("700", "Изменение остатков средств (стр. 710 + стр. 720)", "sum:710,720", 0),
    ("710", "увеличение остатков средств, всего", "in", 1),
    ("720", "уменьшение остатков средств, всего", "in", 1),
    ("800", "Изменение остатков по расчетам (стр. 810 + стр. 820)", "sum:810,820", 0),
    ("810", "изменение остатков по расчетам с органами, организующими исполнение бюджета (стр. 811 + стр. 812)",
     "sum:811,812", 1),
    ("811", "увеличение счетов расчетов (дебетовый остаток счета 1 210 02 000)", "in", 2),
    ("812", "уменьшение счетов расчетов (кредитовый остаток счета 1 304 05 000)", "in", 2),
    ("820", "Изменение остатков по внутренним расчетам (стр. 821 + стр. 822)", "sum:821,822", 1),
    ("821", "увеличение остатков по внутренним расчетам", "in", 2),
    ("822", "уменьшение остатков по внутренним расчетам", "in", 2),
]


def f127(line, col):
    return "%d" % (int(line) * 100 + col)


def g127(group, col, total=False):
    return "%d" % (90000 + group * 1000 + (100 if total else 0) + col)


def heading_127(sh, row, section):
    """The table heading of a section (two rows and the column numbers); returns the first row after it."""
    code_head = {1: "Код дохода по бюджетной классификации", 2: "Код расхода по бюджетной классификации",
                 3: "Код источника финансирования по бюджетной классификации"}[section]
    sh.merge(row, row + 1, 0, 0, "Наименование показателя", HEAD)
    sh.merge(row, row + 1, 1, 1, "Код строки", HEAD)
    sh.merge(row, row + 1, 2, 2, code_head, HEAD)
    sh.merge(row, row + 1, 3, 3, "Утвержденные бюджетные назначения", HEAD)
    if section == 2:
        sh.merge(row, row + 1, 4, 4, "Лимиты бюджетных обязательств", HEAD)
        first = 5
    else:
        first = 4
    sh.merge(row, row, first, first + 3, "Исполнено", HEAD)
    for i, t in enumerate(["через финансовые органы", "через банковские счета", "некассовые операции", "итого"]):
        sh.write(row + 1, first + i, t, HEAD)
    if section == 2:
        sh.merge(row, row, 9, 10, "Неисполненные назначения", HEAD)
        sh.write(row + 1, 9, "по ассигнованиям", HEAD)
        sh.write(row + 1, 10, "по лимитам бюджетных обязательств", HEAD)
        ncols = 11
    else:
        sh.merge(row, row + 1, 8, 8, "Неисполненные назначения", HEAD)
        ncols = 9
    sh.height(row, 450)
    sh.height(row + 1, 900)
    numbers_row(sh, row + 2, [(c, c, str(c + 1)) for c in range(ncols)])
    return row + 3


def body_127(sh, row, group, line, section):
    """The body row of one detail line of a section (a record of group `group`)."""
    g = lambda col: g127(group, col)  # noqa: E731
    sh.height(row, 480)  # names of budget codes take two lines
    sh.write(row, 0, marker("", "S" + line, "US_" + g(1), "FLD_STR1"), INPUT_TEXT)
    sh.write(row, 1, line, CODE)
    sh.write(row, 2, marker("", "US_" + g(3), "FLD_KBK"), CODE)
    cols = COLS_127_EXP if section == 2 else COLS_127_REV
    ways = [5, 6, 7] if section != 2 else [6, 7, 8]
    total_col = 8 if section != 2 else 9
    for col, attrib in cols:
        grid = col - 1
        if col == total_col:
            formula = "+".join("UF_" + g(w) for w in ways)
            sh.write(row, grid, marker("", "AF_%s=%s" % (g(col), formula), attrib), AUTO)
        elif section == 2 and col in (10, 11):
            plan = 4 if col == 10 else 5
            sh.write(row, grid, marker("", "AF_%s=NEISP(UF_%s,AF_%s)" % (g(col), g(plan), g(total_col)), attrib), AUTO)
        elif section == 1 and col == 9:
            sh.write(row, grid, marker("", "AF_%s=NEISP(UF_%s,AF_%s)" % (g(col), g(4), g(total_col)), attrib), AUTO)
        elif section == 3 and col == 9:
            # Sources may be negative (repayments): not executed = approved - executed, sign kept.
            formula = "UF_%s-%s" % (g(4), "-".join("UF_" + g(w) for w in ways))
            sh.write(row, grid, marker("", "AF_%s=%s" % (g(col), formula), attrib), AUTO)
        else:
            sh.write(row, grid, marker("", "UF_" + g(col), attrib), INPUT)


def total_127(sh, row, group, line, name, section, hidden=False):
    """A total row of a group: every amount column shows the group's sum."""
    g = lambda col: g127(group, col, total=True)  # noqa: E731
    sh.write(row, 0, name, HIDDEN_TOTAL if hidden else TOTAL_TEXT)
    sh.write(row, 1, line, BOLD_CODE)
    sh.write(row, 2, "x", X_CELL)
    for col, attrib in (COLS_127_EXP if section == 2 else COLS_127_REV):
        sh.write(row, col - 1, marker("", "AF_%s=" % g(col), attrib), TOTAL_AUTO)


def static_line_127(sh, row, line, name, kind, indent, section, group_ref=None):
    """A fixed line of 0503127. kind "in": inputs of the three ways of execution (a static record);
    "in+plan": the same with the approved assignment and the unexecuted rest; "sum:a,b": computed from
    other lines; with group_ref: computed from the hidden total of a group."""
    bold = not kind.startswith("in")
    inputs = kind.startswith("in")
    plan = kind == "in+plan"
    sh.write(row, 0, name, style(bold=bold, indent=indent))
    fit_height(sh, row, name, 50)
    sh.write(row, 1, line, BOLD_CODE if bold else CODE)
    sh.write(row, 2, "x", X_CELL)
    if section == 2:
        first, cols = 6, range(4, 12)
    else:
        first, cols = 5, range(4, 10)
    ways = [first, first + 1, first + 2]
    total_col = first + 3
    for col in cols:
        grid = col - 1
        items = ["S" + line] if col == cols[0] else []
        if group_ref is not None:
            # The line shows a group's hidden total: "$g" takes the group's last total in the column.
            if col in ways or col == 4:
                items = items + ["AF_%s=UF_%s$%d" % (f127(line, col), g127(group_ref, col), group_ref)]
            elif col == total_col:
                items = items + ["AF_%s=%s" % (f127(line, col), "+".join("AF_" + f127(line, w) for w in ways))]
            else:  # not executed
                items = items + ["AF_%s=AF_%s-AF_%s" % (f127(line, col), f127(line, 4), f127(line, total_col))]
            sh.write(row, grid, marker("", *items), TOTAL_AUTO)
            continue
        if plan and col == 4:
            sh.write(row, grid, marker("", *(items + ["UF_" + f127(line, col), "FLD_SUM1"])), INPUT)
            continue
        if plan and col == 9:
            formula = "UF_%s-AF_%s" % (f127(line, 4), f127(line, total_col))
            sh.write(row, grid, marker("", "AF_%s=%s" % (f127(line, col), formula)), AUTO)
            continue
        if col not in ways and col != total_col:
            sh.write(row, grid, marker("x", *items) if items else "x", X_CELL)
            continue
        if col == total_col:
            formula = "+".join(("UF_" if inputs else "AF_") + f127(line, w) for w in ways)
            items = items + ["AF_%s=%s" % (f127(line, col), formula)]
            st = AUTO if inputs else TOTAL_AUTO
        elif inputs:
            attrib = {0: "FLD_SUM3", 1: "FLD_SUM4", 2: "FLD_SUM5"}[ways.index(col)]
            items = items + ["UF_" + f127(line, col), attrib]
            st = INPUT
        else:
            parts = kind.split(":")[1].split(",")
            formula = "+".join(("UF_" if part_kind(part) == "in" else "AF_") + f127(part, col) for part in parts)
            items = items + ["AF_%s=%s" % (f127(line, col), formula)]
            st = TOTAL_AUTO
        sh.write(row, grid, marker("", *items), st)


def part_kind(line):
    for code, _, kind, _ in FIXED_SOURCES:
        if code == line:
            return kind
    return "in"


def total_500(sh, row):
    """Line 500: the sources in total (lines 520, 620, 700 and 800)."""
    sh.write(row, 0, "Источники финансирования дефицита бюджета - всего", TOTAL_TEXT)
    sh.write(row, 1, "500", BOLD_CODE)
    sh.write(row, 2, "x", X_CELL)
    for col in range(4, 10):
        items = ["S500"] if col == 4 else []
        if col in (4, 9):  # approved and not executed: the lines with assignments
            formula = "AF_%s+%s_%s" % (f127("520", col), "UF" if col == 4 else "AF", f127("620", col))
        else:
            formula = "+".join(("UF_" if l == "620" and col != 8 else "AF_") + f127(l, col)
                               for l in ("520", "620", "700", "800"))
        items.append("AF_%s=%s" % (f127("500", col), formula))
        sh.write(row, col - 1, marker("", *items), TOTAL_AUTO)


def make_0503127(path):
    book = xlwt.Workbook(encoding="utf-8")
    last = 10  # grid column K (form column 11)
    sh = Form()
    sh.landscape = True
    sh.widths([13500, 1500, 5800] + [3700] * 8)
    row = write_head(
        sh, "ОТЧЕТ ОБ ИСПОЛНЕНИИ БЮДЖЕТА ГЛАВНОГО РАСПОРЯДИТЕЛЯ, РАСПОРЯДИТЕЛЯ, ПОЛУЧАТЕЛЯ БЮДЖЕТНЫХ СРЕДСТВ, "
            "ГЛАВНОГО АДМИНИСТРАТОРА, АДМИНИСТРАТОРА ИСТОЧНИКОВ ФИНАНСИРОВАНИЯ ДЕФИЦИТА БЮДЖЕТА, ГЛАВНОГО "
            "АДМИНИСТРАТОРА, АДМИНИСТРАТОРА ДОХОДОВ БЮДЖЕТА", "0503127", last,
        org_label="Главный распорядитель, распорядитель, получатель бюджетных средств, главный администратор, "
                  "администратор доходов бюджета, главный администратор, администратор источников "
                  "финансирования дефицита бюджета")
    groups = {}  # group -> (body row, total row)

    # 1. Revenues: line 010 on top of the lines by revenue code.
    sh.write(row, 0, "1. Доходы бюджета", SECTION)
    row = heading_127(sh, row + 1, 1)
    body_127(sh, row, 1, "010", 1)
    total_127(sh, row + 1, 1, "010", "Доходы бюджета - всего", 1)
    groups[1] = (row, row + 1)
    row += 3

    # 2. Expenditures: line 200 on top of the lines by expenditure code, then the result 450.
    sh.page_break(row)
    sh.write(row, 0, "2. Расходы бюджета", SECTION)
    row = heading_127(sh, row + 1, 2)
    body_127(sh, row, 2, "200", 2)
    total_127(sh, row + 1, 2, "200", "Расходы бюджета - всего", 2)
    groups[2] = (row, row + 1)
    row += 2
    static_line_127(sh, row, RESULT_LINE[0], RESULT_LINE[1], "in", 0, 2)
    row += 2

    # 3. Sources of financing the deficit: line 500 sums the internal sources (520: the lines of group 3,
    # whose hidden total line 520 shows), the external sources (620, a fixed line: a region's managers
    # borrow abroad through the financial body only) and the fixed lines 700 and 800.
    sh.page_break(row)
    sh.write(row, 0, "3. Источники финансирования дефицита бюджета", SECTION)
    row = heading_127(sh, row + 1, 3)
    total_500(sh, row)
    sh.write(row + 1, 0, "в том числе:", style(indent=1))
    static_line_127(sh, row + 2, "520", "источники внутреннего финансирования бюджета", "sum", 1, 3, group_ref=3)
    sh.write(row + 3, 0, "из них:", style(indent=1))
    body_127(sh, row + 4, 3, "520", 3)
    total_127(sh, row + 5, 3, "520", "Итого по источникам внутреннего финансирования (не выводится)", 3, hidden=True)
    groups[3] = (row + 4, row + 5)
    static_line_127(sh, row + 6, "620", "источники внешнего финансирования бюджета", "in+plan", 1, 3)
    row += 7
    for line, name, kind, indent in FIXED_SOURCES:
        static_line_127(sh, row, line, name, kind, indent, 3)
        row += 1
    write_signatures(sh, row + 1, last)

    def directives(sheet_row):
        rows = ["#STATIC_GROUP=%d" % STATIC_GROUP_127, "#GROUPS_COUNT=3"]
        for number in range(1, 4):
            body, total = groups[number]
            hide = number >= 3
            rows += ["#GROUP=%d" % number,
                     "#SORT=FLD_NUMGROUP,FLD_KBK",
                     "#BODY=%d" % sheet_row(body),
                     "#ROWVALID=US_%s" % g127(number, 3),
                     "#ROWSUNIQUE=1"]
            if not hide:
                rows.append("#TOTALSONTOP=1")
            rows += ["#TOTALS_COUNT=1", "#TOTAL=1", "#BODY=%d" % sheet_row(total), "#COLS=FLD_NUMGROUP"]
            if hide:
                rows.append("#HIDE=1")
        return rows

    sh.save(book, "-1", directives)
    book.save(path)


# ---------------------------------------------------------------------------
# 0503169: statement of receivables (D) and payables (K).
#
# Grid columns: A..C (merged) graph 1 account number "KBK account" (FLD_SCH), D
# graph 2 KOSGU (three columns to the right of the account, where the choice
# dialog writes it), E..P graphs 3..14. Groups: 1 the debts by KBK and account,
# 2 "справочно" (K: the accounts 0 401 40/41/49/60, always shown), 3 overdue
# debts with the debtor (creditor), dates and reason.

# graph -> attribute (graph 9 is computed: start + increase - decrease)
GRAPHS_169 = [(3, "FLD_SUM3"), (4, "FLD_SUM4"), (5, "FLD_SUM8"), (6, "FLD_SUM9"), (7, "FLD_SUM10"), (8, "FLD_SUM11"),
              (9, "FLD_SUM1"), (10, "FLD_SUM2"), (11, "FLD_SUM7"), (12, "FLD_SUM12"), (13, "FLD_SUM13"),
              (14, "FLD_SUM14")]


def heading_169(sh, row):
    sh.merge(row, row + 2, 0, 2, "Номер (код) счета бюджетного учета", HEAD)
    sh.merge(row, row + 2, 3, 3, "Код по КОСГУ", HEAD)
    sh.merge(row, row, 4, 5, "Сумма задолженности на начало года", HEAD)
    sh.merge(row, row, 6, 9, "Изменение задолженности", HEAD)
    sh.merge(row, row, 10, 12, "Сумма задолженности на конец отчетного периода", HEAD)
    sh.merge(row, row, 13, 15, "Сумма задолженности на конец аналогичного периода прошлого финансового года", HEAD)
    for c in (4, 10, 13):
        sh.merge(row + 1, row + 2, c, c, "всего", HEAD)
    sh.merge(row + 1, row + 2, 5, 5, "из нее долгосрочная", HEAD_SMALL)
    sh.merge(row + 1, row + 1, 6, 7, "увеличение", HEAD)
    sh.merge(row + 1, row + 1, 8, 9, "уменьшение", HEAD)
    for c in (6, 8):
        sh.write(row + 2, c, "всего", HEAD)
        sh.write(row + 2, c + 1, "в т.ч. неденежные расчеты", HEAD_SMALL)
    for c in (11, 14):
        sh.merge(row + 1, row + 2, c, c, "из нее долгосрочная", HEAD_SMALL)
    for c in (12, 15):
        sh.merge(row + 1, row + 2, c, c, "из нее просроченная", HEAD_SMALL)
    sh.height(row, 600)
    sh.height(row + 2, 700)
    numbers_row(sh, row + 3, [(0, 2, "1"), (3, 3, "2")] + [(c, c, str(c - 1)) for c in range(4, 16)])
    return row + 4


def body_169(sh, row, group):
    n = lambda graph: "%d" % (group * 100 + graph)  # noqa: E731
    sh.merge(row, row, 0, 2, marker("", "US_" + n(1), "FLD_SCH"), style(halign="left"))
    sh.write(row, 3, marker("", "US_" + n(2), "FLD_KOSGU"), CODE)
    for graph, attrib in GRAPHS_169:
        col = graph + 1
        if graph == 9:
            sh.write(row, col, marker("", "AF_%s=UF_%s+UF_%s-UF_%s" % (n(9), n(3), n(5), n(7)), attrib), AUTO)
        else:
            sh.write(row, col, marker("", "UF_" + n(graph), attrib), INPUT)


def total_169(sh, row, group, base, label_cells, hidden=False):
    """A total row of group `group`: label_cells are (col1, col2, text) written first."""
    for c1, c2, text in label_cells:
        st = HIDDEN_TOTAL if hidden else TOTAL_TEXT
        if c1 == c2:
            sh.write(row, c1, text, st)
        else:
            sh.merge(row, row, c1, c2, text, st)
    for graph, attrib in GRAPHS_169:
        sh.write(row, graph + 1, marker("", "AF_%d=" % (group * 100 + base + graph), attrib), TOTAL_AUTO)


def heading_169_overdue(sh, row):
    sh.merge(row, row + 1, 0, 2, "Номер (код) счета бюджетного учета", HEAD)
    sh.merge(row, row + 1, 3, 3, "", HEAD)
    sh.merge(row, row, 4, 5, "Сумма, руб.", HEAD)
    sh.write(row + 1, 4, "на начало года", HEAD)
    sh.write(row + 1, 5, "на конец отчетного периода", HEAD)
    sh.merge(row, row + 1, 6, 6, "Дата возникновения", HEAD)
    sh.merge(row, row + 1, 7, 7, "Дата исполнения по правовому основанию", HEAD)
    sh.merge(row, row, 8, 11, "Дебитор (кредитор)", HEAD)
    sh.write(row + 1, 8, "ИНН", HEAD)
    sh.merge(row + 1, row + 1, 9, 11, "наименование", HEAD)
    sh.merge(row, row, 12, 15, "Причины образования", HEAD)
    sh.write(row + 1, 12, "код", HEAD)
    sh.merge(row + 1, row + 1, 13, 15, "пояснения", HEAD)
    sh.height(row + 1, 700)
    numbers_row(sh, row + 2, [(0, 2, "1"), (3, 3, ""), (4, 4, "2"), (5, 5, "3"), (6, 6, "4"), (7, 7, "5"),
                              (8, 8, "6"), (9, 11, "7"), (12, 12, "8"), (13, 15, "9")])
    return row + 3


def body_169_overdue(sh, row):
    sh.height(row, 480)  # names of debtors and reasons take two lines
    sh.merge(row, row, 0, 2, marker("", "US_301", "FLD_ACCD"), style(halign="left"))
    sh.write(row, 3, "x", X_CELL)
    sh.write(row, 4, marker("", "UF_302", "FLD_SUM5"), INPUT)
    sh.write(row, 5, marker("", "UF_303", "FLD_SUM6"), INPUT)
    sh.write(row, 6, marker("", "US_304", "FLD_DATE1"), CODE)
    sh.write(row, 7, marker("", "US_305", "FLD_KRDOCDATE"), CODE)
    sh.write(row, 8, marker("", "US_306", "FLD_STR2"), CODE)
    sh.merge(row, row, 9, 11, marker("", "US_307", "FLD_STR1"), INPUT_TEXT)
    sh.write(row, 12, marker("", "US_308", "FLD_CREASON"), CODE)
    sh.merge(row, row, 13, 15, marker("", "US_309", "FLD_REASON"), INPUT_TEXT)


def make_0503169(path, kind):
    book = xlwt.Workbook(encoding="utf-8")
    last = 15  # grid column P (graph 14)
    sh = Form()
    sh.landscape = True
    sh.widths([2600, 2600, 2400, 1500] + [3200] * 12)
    who = "дебиторской" if kind == "D" else "кредиторской"
    row = write_head(
        sh, "СВЕДЕНИЯ ПО ДЕБИТОРСКОЙ И КРЕДИТОРСКОЙ ЗАДОЛЖЕННОСТИ", "0503169", last,
        org_label="Главный распорядитель, распорядитель, получатель бюджетных средств, главный администратор, "
                  "администратор доходов бюджета, главный администратор, администратор источников "
                  "финансирования дефицита бюджета",
        extra=["Вид задолженности: " + ("дебиторская" if kind == "D" else "кредиторская")], label_last=4, label_chars=48)

    sh.write(row, 0, "1. Сведения о %s задолженности" % who, SECTION)
    row = heading_169(sh, row + 1)
    g1 = (row, row + 1, row + 2)
    body_169(sh, row, 1)
    # The totals by synthetic account are kept for the sums of the program but not shown: the form has none.
    total_169(sh, row + 1, 1, 50, [(0, 2, marker("", "AS_151=SACC(FLD_ACCD)", "FLD_ACCD")),
                                   (3, 3, "итого по счету")], hidden=True)
    total_169(sh, row + 2, 1, 70, [(0, 3, "Итого")])
    row += 3
    if kind == "K":
        sh.merge(row, row, 0, last, "Справочно: доходы будущих периодов (0 401 40 000, 0 401 41 000, 0 401 49 000) "
                                    "и резервы предстоящих расходов (0 401 60 000)", SECTION)
    else:
        sh.merge(row, row, 0, last, "Справочно: задолженность неплатежеспособных дебиторов, списанная с балансового "
                                    "учета (забалансовый счет 04), по счетам, с которых она списана", SECTION)
    row += 1
    g2 = row
    body_169(sh, row, 2)
    row += 2
    sh.page_break(row)
    sh.write(row, 0, "2. Сведения о просроченной задолженности", SECTION)
    row = heading_169_overdue(sh, row + 1)
    g3 = (row, row + 1)
    body_169_overdue(sh, row)
    sh.merge(row + 1, row + 1, 0, 3, "Итого", TOTAL_TEXT)
    sh.write(row + 1, 4, marker("", "AF_372=", "FLD_SUM5"), TOTAL_AUTO)
    sh.write(row + 1, 5, marker("", "AF_373=", "FLD_SUM6"), TOTAL_AUTO)
    write_signatures(sh, row + 3, last)

    def directives(sheet_row):
        rows = ["#REPORTSUBCODE=%s" % kind, "#FILTER=1", "#NUMBERS_POSITIVE=1", "#GROUPS_COUNT=3",
                "#GROUP=1", "#SORT=FLD_NUMGROUP,FLD_ACCD,FLD_KBKD,FLD_KOSGU", "#BODY=%d" % sheet_row(g1[0]),
                "#ROWVALID=US_101", "#ROWSUNIQUE=1",
                "#TOTALS_COUNT=2",
                "#TOTAL=1", "#BODY=%d" % sheet_row(g1[1]), "#COLS=FLD_NUMGROUP,SUBSTR(FLD_ACCD,1,4)", "#HIDE=1",
                "#TOTAL=2", "#BODY=%d" % sheet_row(g1[2]), "#COLS=FLD_NUMGROUP",
                "#GROUP=2", "#SORT=FLD_NUMGROUP,FLD_ACCD,FLD_KBKD,FLD_KOSGU", "#BODY=%d" % sheet_row(g2),
                "#ROWVALID=US_201", "#ROWSUNIQUE=1"]
        if kind == "K":
            rows.append("#ROWPADFUNC=PAD_169769K(0,0)")
        rows += ["#GROUP=3", "#SORT=FLD_NUMGROUP,FLD_ACCD,FLD_KBKD,FLD_DATE1", "#BODY=%d" % sheet_row(g3[0]),
                 "#ROWVALID=US_301,US_303,US_304", "#ROWSUNIQUE=1",
                 "#TOTALS_COUNT=1", "#TOTAL=1", "#BODY=%d" % sheet_row(g3[1]), "#COLS=FLD_NUMGROUP"]
        return rows

    sh.save(book, "-1", directives)
    book.save(path)


# ---------------------------------------------------------------------------
# 0503387: the reference table to the report on the execution of a
# consolidated budget. Single-value: one line per indicator, one column per
# budget; column 3 (the consolidated budget) is computed.

# (line, name, kind, indent): "in" input line, "sum:a,b" a total of lines, "title" a text row.
LINES_387 = [
    ("", "Раздел I. Показатели за счет бюджетных средств", "title", 0),
    ("00100", "Расходы на оплату труда и начисления на выплаты по оплате труда, всего", "sum:00110,00120,00130", 0),
    ("", "в том числе:", "text", 1),
    ("00110", "заработная плата", "in", 1),
    ("00120", "прочие несоциальные выплаты персоналу", "in", 1),
    ("00130", "начисления на выплаты по оплате труда", "in", 1),
    ("00170", "Расходы на оплату труда с начислениями по получателям, всего (стр. 00140 + 00150 + 00160)",
     "sum:00140,00150,00160", 0),
    ("", "в том числе:", "text", 1),
    ("00140", "органов государственной власти (государственных органов)", "in", 1),
    ("00150", "казенных учреждений", "in", 1),
    ("00160", "иных получателей бюджетных средств", "in", 1),
    ("00180", "Расходы на оплату труда с начислениями по источникам, всего (стр. 00181 + 00182 + 00183)",
     "sum:00181,00182,00183", 0),
    ("", "в том числе:", "text", 1),
    ("00181", "за счет собственных доходов бюджета", "in", 1),
    ("00182", "за счет субвенций из федерального бюджета", "in", 1),
    ("00183", "за счет иных межбюджетных трансфертов", "in", 1),
    ("00200", "Расходы на оплату коммунальных услуг, всего", "sum:00210,00220,00230", 0),
    ("", "в том числе:", "text", 1),
    ("00210", "теплоснабжение", "in", 1),
    ("00220", "электроснабжение", "in", 1),
    ("00230", "водоснабжение и водоотведение", "in", 1),
    ("00270", "Расходы на оплату коммунальных услуг по получателям, всего (стр. 00240 + 00250 + 00260)",
     "sum:00240,00250,00260", 0),
    ("", "в том числе:", "text", 1),
    ("00240", "органов государственной власти (государственных органов)", "in", 1),
    ("00250", "казенных учреждений", "in", 1),
    ("00260", "иных получателей бюджетных средств", "in", 1),
    ("00300", "Расходы на приобретение основных средств и материальных запасов, всего", "sum:00301,00302,00303", 0),
    ("", "в том числе:", "text", 1),
    ("00301", "основных средств", "in", 1),
    ("00302", "продуктов питания", "in", 1),
    ("00303", "прочих материальных запасов", "in", 1),
    ("00500", "Расходы на социальное обеспечение населения, всего", "sum:00501,00502,00503", 0),
    ("", "в том числе:", "text", 1),
    ("00501", "пособия по социальной помощи населению в денежной форме", "in", 1),
    ("00502", "пособия по социальной помощи населению в натуральной форме", "in", 1),
    ("00503", "пенсии, пособия, выплачиваемые работодателями, нанимателями бывшим работникам", "in", 1),
    ("00600", "Расходы на уплату налогов, сборов и иных платежей, всего", "sum:00601,00602,00603", 0),
    ("", "в том числе:", "text", 1),
    ("00601", "налог на имущество организаций и земельный налог", "in", 1),
    ("00602", "иные налоги (включаемые в состав расходов) в бюджеты, государственная пошлина", "in", 1),
    ("00603", "иные платежи", "in", 1),
    ("01400", "Среднесписочная численность работников, человек", "int", 0),
    ("01401", "из них работников казенных учреждений", "int", 1),
    ("", "Раздел II. Сведения о кредиторской задолженности", "title", 0),
    ("07000", "Кредиторская задолженность, всего (стр. 07100 + 07200 + 07300 + 07400)",
     "sum:07100,07200,07300,07400", 0),
    ("", "в том числе:", "text", 1),
    ("07100", "по оплате труда и начислениям на выплаты по оплате труда", "in", 1),
    ("07200", "по оплате товаров, работ, услуг (стр. 07210 + 07220)", "sum:07210,07220", 1),
    ("07210", "из них по коммунальным услугам", "in", 2),
    ("07220", "по прочим работам, услугам и поставкам", "in", 2),
    ("07300", "по социальному обеспечению", "in", 1),
    ("07400", "по платежам в бюджеты и прочим расчетам с кредиторами", "in", 1),
    ("07500", "Просроченная кредиторская задолженность, всего", "sum:07501,07502,07503", 0),
    ("", "в том числе:", "text", 1),
    ("07501", "по оплате труда и начислениям на выплаты по оплате труда", "in", 1),
    ("07502", "по оплате товаров, работ, услуг", "in", 1),
    ("07503", "по прочим расчетам", "in", 1),
]

# form column -> heading; column 3 is the consolidated budget (the sum of the others)
BUDGETS_387 = [
    (3, "Консолидированный бюджет субъекта Российской Федерации и бюджета территориального государственного "
        "внебюджетного фонда"),
    (4, "Бюджет субъекта Российской Федерации"),
    (5, "Бюджеты городских округов"),
    (6, "Бюджеты муниципальных районов"),
    (7, "Бюджеты городских и сельских поселений"),
    (8, "Бюджет территориального государственного внебюджетного фонда"),
]


def kind_387(line):
    for code, _, kind, _ in LINES_387:
        if code == line:
            return kind
    raise KeyError(line)


def f387(line, col):
    return "%d" % (int(line) * 100 + col)


def make_0503387(path):
    book = xlwt.Workbook(encoding="utf-8")
    last = 7  # grid column H (form column 8)
    sh = Form()
    sh.landscape = True
    sh.widths([15000, 1800] + [3600] * 6)
    row = write_head(sh, "СПРАВОЧНАЯ ТАБЛИЦА К ОТЧЕТУ ОБ ИСПОЛНЕНИИ КОНСОЛИДИРОВАННОГО БЮДЖЕТА СУБЪЕКТА "
                         "РОССИЙСКОЙ ФЕДЕРАЦИИ", "0503387", last,
                     org_label="Наименование органа, организующего исполнение бюджета, главного распорядителя, "
                               "получателя бюджетных средств")
    sh.merge(row, row + 1, 0, 0, "Наименование показателя", HEAD)
    sh.merge(row, row + 1, 1, 1, "Код строки", HEAD)
    sh.merge(row, row, 2, 7, "Исполнено", HEAD)
    for col, text in BUDGETS_387:
        sh.write(row + 1, col - 1, text, HEAD_SMALL)
    sh.height(row + 1, 2000)
    numbers_row(sh, row + 2, [(c, c, str(c + 1)) for c in range(8)])
    row += 3
    for line, name, kind, indent in LINES_387:
        if kind == "title":
            sh.merge(row, row, 0, last, name, SECTION)
            if name.startswith("Раздел II"):
                sh.page_break(row)
            row += 1
            continue
        bold = kind.startswith("sum")
        sh.write(row, 0, name, style(bold=bold, indent=indent))
        fit_height(sh, row, name, 52 if bold else 60)
        sh.write(row, 1, line, BOLD_CODE if bold else CODE)
        if kind == "text":
            for col in range(2, last + 1):
                sh.write(row, col, "", INPUT)
            row += 1
            continue
        t = "I" if kind == "int" else "F"
        for col, _ in BUDGETS_387:
            items = ["S" + line] if col == 3 else []
            if col == 3:  # the consolidated budget: the sum over the budgets
                formula = "+".join(ref_387(line, c) for c, _ in BUDGETS_387[1:])
                items.append("A%s_%s=%s" % (t, f387(line, col), formula))
                st = TOTAL_AUTO if bold else AUTO
            elif kind.startswith("sum"):
                parts = kind.split(":")[1].split(",")
                items.append("A%s_%s=%s" % (t, f387(line, col), "+".join(ref_387(p, col) for p in parts)))
                st = TOTAL_AUTO
            else:
                items.append("U%s_%s" % (t, f387(line, col)))
                st = INPUT
            sh.write(row, col - 1, marker("", *items), st)
        row += 1
    write_signatures(sh, row + 1, last)
    sh.save(book, "-1", lambda sheet_row: [])
    book.save(path)


def ref_387(line, col):
    kind = kind_387(line)
    t = "I" if kind == "int" else "F"
    return ("U" if kind in ("in", "int") else "A") + t + "_" + f387(line, col)



# ---------------------------------------------------------------------------
# Version 002 of the forms (the layouts in force from 2026 on). Version 001
# above stays as it was: the reports of earlier periods are read with it.


def total_500_v2(sh, row):
    """Line 500 of version 002: line 620 is the hidden total of the external sources by code."""
    sh.write(row, 0, "Источники финансирования дефицита бюджета - всего", TOTAL_TEXT)
    sh.write(row, 1, "500", BOLD_CODE)
    sh.write(row, 2, "x", X_CELL)
    for col in range(4, 10):
        items = ["S500"] if col == 4 else []
        if col in (4, 9):  # approved and not executed: the lines with assignments
            formula = "AF_%s+AF_%s" % (f127("520", col), f127("620", col))
        else:
            formula = "+".join("AF_" + f127(l, col) for l in ("520", "620", "700", "800"))
        items.append("AF_%s=%s" % (f127("500", col), formula))
        sh.write(row, col - 1, marker("", *items), TOTAL_AUTO)


def make_0503127_v2(path):
    """0503127 with the external sources by source code under line 620 (group 4), as the internal
    ones stand under line 520 (group 3)."""
    book = xlwt.Workbook(encoding="utf-8")
    last = 10
    sh = Form()
    sh.landscape = True
    sh.widths([13500, 1500, 5800] + [3700] * 8)
    row = write_head(
        sh, "ОТЧЕТ ОБ ИСПОЛНЕНИИ БЮДЖЕТА ГЛАВНОГО РАСПОРЯДИТЕЛЯ, РАСПОРЯДИТЕЛЯ, ПОЛУЧАТЕЛЯ БЮДЖЕТНЫХ СРЕДСТВ, "
            "ГЛАВНОГО АДМИНИСТРАТОРА, АДМИНИСТРАТОРА ИСТОЧНИКОВ ФИНАНСИРОВАНИЯ ДЕФИЦИТА БЮДЖЕТА, ГЛАВНОГО "
            "АДМИНИСТРАТОРА, АДМИНИСТРАТОРА ДОХОДОВ БЮДЖЕТА", "0503127", last,
        org_label="Главный распорядитель, распорядитель, получатель бюджетных средств, главный администратор, "
                  "администратор доходов бюджета, главный администратор, администратор источников "
                  "финансирования дефицита бюджета")
    groups = {}

    sh.write(row, 0, "1. Доходы бюджета", SECTION)
    row = heading_127(sh, row + 1, 1)
    body_127(sh, row, 1, "010", 1)
    total_127(sh, row + 1, 1, "010", "Доходы бюджета - всего", 1)
    groups[1] = (row, row + 1)
    row += 3

    sh.page_break(row)
    sh.write(row, 0, "2. Расходы бюджета", SECTION)
    row = heading_127(sh, row + 1, 2)
    body_127(sh, row, 2, "200", 2)
    total_127(sh, row + 1, 2, "200", "Расходы бюджета - всего", 2)
    groups[2] = (row, row + 1)
    row += 2
    static_line_127(sh, row, RESULT_LINE[0], RESULT_LINE[1], "in", 0, 2)
    row += 2

    sh.page_break(row)
    sh.write(row, 0, "3. Источники финансирования дефицита бюджета", SECTION)
    row = heading_127(sh, row + 1, 3)
    total_500_v2(sh, row)
    sh.write(row + 1, 0, "в том числе:", style(indent=1))
    static_line_127(sh, row + 2, "520", "источники внутреннего финансирования бюджета", "sum", 1, 3, group_ref=3)
    sh.write(row + 3, 0, "из них:", style(indent=1))
    body_127(sh, row + 4, 3, "520", 3)
    total_127(sh, row + 5, 3, "520", "Итого по источникам внутреннего финансирования (не выводится)", 3, hidden=True)
    groups[3] = (row + 4, row + 5)
    static_line_127(sh, row + 6, "620", "источники внешнего финансирования бюджета", "sum", 1, 3, group_ref=4)
    sh.write(row + 7, 0, "из них:", style(indent=1))
    body_127(sh, row + 8, 4, "620", 3)
    total_127(sh, row + 9, 4, "620", "Итого по источникам внешнего финансирования (не выводится)", 3, hidden=True)
    groups[4] = (row + 8, row + 9)
    row += 10
    for line, name, kind, indent in FIXED_SOURCES:
        static_line_127(sh, row, line, name, kind, indent, 3)
        row += 1
    write_signatures(sh, row + 1, last)

    def directives(sheet_row):
        rows = ["#STATIC_GROUP=%d" % STATIC_GROUP_127, "#GROUPS_COUNT=4"]
        for number in range(1, 5):
            body, total = groups[number]
            hide = number >= 3
            rows += ["#GROUP=%d" % number,
                     "#SORT=FLD_NUMGROUP,FLD_KBK",
                     "#BODY=%d" % sheet_row(body),
                     "#ROWVALID=US_%s" % g127(number, 3),
                     "#ROWSUNIQUE=1"]
            if not hide:
                rows.append("#TOTALSONTOP=1")
            rows += ["#TOTALS_COUNT=1", "#TOTAL=1", "#BODY=%d" % sheet_row(total), "#COLS=FLD_NUMGROUP"]
            if hide:
                rows.append("#HIDE=1")
        return rows

    sh.save(book, "-1", directives)
    book.save(path)


# 0503169 version 002: the graphs as the statement of receivables and payables numbers them from 2018
# on: 1 the account (the cell of the code by KOSGU stays inside graph 1, where the account choice writes
# it), 2-4 at the start of the year (total, long-term, overdue), 5-6 increase (total, non-cash), 7-8
# decrease (total, non-cash), 9-11 at the end of the period (total, long-term, overdue), 12-14 at the same
# date of last year (total, long-term, overdue). Field codes keep their meaning from version 001 (group *
# 100 + the graph of version 001); the new graph 4 is g * 100 + 15.
# graph -> (attribute, field number within the group)
GRAPHS_169_V2 = [(2, "FLD_SUM3", 3), (3, "FLD_SUM4", 4), (4, "FLD_SUM5", 15), (5, "FLD_SUM8", 5), (6, "FLD_SUM9", 6),
                 (7, "FLD_SUM10", 7), (8, "FLD_SUM11", 8), (9, "FLD_SUM1", 9), (10, "FLD_SUM2", 10),
                 (11, "FLD_SUM7", 11), (12, "FLD_SUM12", 12), (13, "FLD_SUM13", 13), (14, "FLD_SUM14", 14)]
COL_169_V2 = lambda graph: graph + 2  # noqa: E731  grid column of a graph (graph 2 in E)


def heading_169_v2(sh, row):
    sh.merge(row, row + 2, 0, 3, "Номер (код) счета бюджетного учета", HEAD)
    heads = [(2, "Сумма задолженности на начало года"), (9, "Сумма задолженности на конец отчетного периода"),
             (12, "Сумма задолженности на конец аналогичного периода прошлого финансового года")]
    for graph, text in heads:
        c = COL_169_V2(graph)
        sh.merge(row, row, c, c + 2, text, HEAD)
        sh.merge(row + 1, row + 2, c, c, "всего", HEAD)
        sh.merge(row + 1, row + 2, c + 1, c + 1, "из нее долгосрочная", HEAD_SMALL)
        sh.merge(row + 1, row + 2, c + 2, c + 2, "из нее просроченная", HEAD_SMALL)
    c5 = COL_169_V2(5)
    sh.merge(row, row, c5, c5 + 3, "Изменение задолженности", HEAD)
    sh.merge(row + 1, row + 1, c5, c5 + 1, "увеличение", HEAD)
    sh.merge(row + 1, row + 1, c5 + 2, c5 + 3, "уменьшение", HEAD)
    for c in (c5, c5 + 2):
        sh.write(row + 2, c, "всего", HEAD)
        sh.write(row + 2, c + 1, "из них неденежные расчеты", HEAD_SMALL)
    sh.height(row, 600)
    sh.height(row + 2, 700)
    numbers_row(sh, row + 3, [(0, 3, "1")] + [(COL_169_V2(g), COL_169_V2(g), str(g)) for g in range(2, 15)])
    return row + 4


def body_169_v2(sh, row, group):
    n = lambda number: "%d" % (group * 100 + number)  # noqa: E731
    sh.merge(row, row, 0, 2, marker("", "US_" + n(1), "FLD_SCH"), style(halign="left"))
    sh.write(row, 3, marker("", "US_" + n(2), "FLD_KOSGU"), CODE)
    for graph, attrib, number in GRAPHS_169_V2:
        col = COL_169_V2(graph)
        if graph == 9:  # end = start + increase - decrease
            sh.write(row, col, marker("", "AF_%s=UF_%s+UF_%s-UF_%s" % (n(9), n(3), n(5), n(7)), attrib), AUTO)
        else:
            sh.write(row, col, marker("", "UF_" + n(number), attrib), INPUT)


def total_169_v2(sh, row, group, base, label_cells, hidden=False):
    st = HIDDEN_TOTAL if hidden else TOTAL_TEXT
    for c1, c2, text in label_cells:
        if c1 == c2:
            sh.write(row, c1, text, st)
        else:
            sh.merge(row, row, c1, c2, text, st)
    for graph, attrib, number in GRAPHS_169_V2:
        sh.write(row, COL_169_V2(graph), marker("", "AF_%d=" % (group * 100 + base + number), attrib), TOTAL_AUTO)


def make_0503169_v2(path, kind):
    book = xlwt.Workbook(encoding="utf-8")
    last = COL_169_V2(14)
    sh = Form()
    sh.landscape = True
    sh.widths([2600, 2600, 2400, 1300] + [3100] * 13)
    who = "дебиторской" if kind == "D" else "кредиторской"
    row = write_head(
        sh, "СВЕДЕНИЯ ПО ДЕБИТОРСКОЙ И КРЕДИТОРСКОЙ ЗАДОЛЖЕННОСТИ", "0503169", last,
        org_label="Главный распорядитель, распорядитель, получатель бюджетных средств, главный администратор, "
                  "администратор доходов бюджета, главный администратор, администратор источников "
                  "финансирования дефицита бюджета",
        extra=["Вид задолженности: " + ("дебиторская" if kind == "D" else "кредиторская")], label_last=4, label_chars=48)

    sh.write(row, 0, "1. Сведения о %s задолженности" % who, SECTION)
    row = heading_169_v2(sh, row + 1)
    g1 = (row, row + 1, row + 2, row + 3)
    body_169_v2(sh, row, 1)
    total_169_v2(sh, row + 1, 1, 30, [(0, 1, "Итого по коду счета"),
                                      (2, 3, marker("", "AS_131=ACC(FLD_ACCD)", "FLD_ACCD"))])
    total_169_v2(sh, row + 2, 1, 50, [(0, 1, "Итого по коду синтетического счета"),
                                      (2, 3, marker("", "AS_151=SACC(FLD_ACCD)", "FLD_ACCD"))])
    sh.height(row + 2, 460)  # the label takes two lines beside the account
    total_169_v2(sh, row + 3, 1, 70, [(0, 3, "Всего задолженности")])
    row += 4
    if kind == "K":
        sh.merge(row, row, 0, last, "Справочно: доходы будущих периодов и резервы предстоящих расходов", SECTION)
    else:
        sh.merge(row, row, 0, last, "Справочно: задолженность неплатежеспособных дебиторов, списанная с балансового "
                                    "учета (забалансовый счет 04), по счетам, с которых она списана", SECTION)
    row += 1
    g2 = (row, row + 1)
    body_169_v2(sh, row, 2)
    if kind == "K":
        # "Всего по счету 040140000" (with 040141000 and 040149000) and "Всего по счету 040160000".
        total_169_v2(sh, row + 1, 2, 50, [(0, 1, "Всего по счету"), (2, 3, marker("", "AS_251=ACC(FLD_ACCD)", "FLD_ACCD"))])
        row += 1
    row += 2
    sh.page_break(row)
    sh.write(row, 0, "2. Сведения о просроченной задолженности", SECTION)
    row = heading_169_overdue(sh, row + 1)
    g3 = (row, row + 1)
    body_169_overdue(sh, row)
    sh.merge(row + 1, row + 1, 0, 3, "Итого", TOTAL_TEXT)
    sh.write(row + 1, 4, marker("", "AF_372=", "FLD_SUM5"), TOTAL_AUTO)
    sh.write(row + 1, 5, marker("", "AF_373=", "FLD_SUM6"), TOTAL_AUTO)
    write_signatures(sh, row + 3, last)

    def directives(sheet_row):
        rows = ["#REPORTSUBCODE=%s" % kind, "#FILTER=1", "#NUMBERS_POSITIVE=1", "#GROUPS_COUNT=3",
                "#GROUP=1", "#SORT=FLD_NUMGROUP,FLD_ACCD,FLD_KBKD,FLD_KOSGU", "#BODY=%d" % sheet_row(g1[0]),
                "#ROWVALID=US_101", "#ROWSUNIQUE=1",
                "#TOTALS_COUNT=3",
                "#TOTAL=1", "#BODY=%d" % sheet_row(g1[1]), "#COLS=FLD_NUMGROUP,FLD_ACCD",
                "#TOTAL=2", "#BODY=%d" % sheet_row(g1[2]), "#COLS=FLD_NUMGROUP,SUBSTR(FLD_ACCD,1,4)",
                "#TOTAL=3", "#BODY=%d" % sheet_row(g1[3]), "#COLS=FLD_NUMGROUP",
                "#GROUP=2", "#SORT=FLD_NUMGROUP,FLD_ACCD,FLD_KBKD,FLD_KOSGU", "#BODY=%d" % sheet_row(g2[0]),
                "#ROWVALID=US_201", "#ROWSUNIQUE=1"]
        if kind == "K":
            rows += ["#ROWPADFUNC=PAD_169769K(0,0)", "#TOTALS_COUNT=1", "#TOTAL=1", "#BODY=%d" % sheet_row(g2[1]),
                     "#COLS=FLD_NUMGROUP,SUBSTR(FLD_ACCD,1,5)"]
        rows += ["#GROUP=3", "#SORT=FLD_NUMGROUP,FLD_ACCD,FLD_KBKD,FLD_DATE1", "#BODY=%d" % sheet_row(g3[0]),
                 "#ROWVALID=US_301,US_303,US_304", "#ROWSUNIQUE=1",
                 "#TOTALS_COUNT=1", "#TOTAL=1", "#BODY=%d" % sheet_row(g3[1]), "#COLS=FLD_NUMGROUP"]
        return rows

    sh.save(book, "-1", directives)
    book.save(path)


# 0503387 version 002: the full line lists of sections I and II, the code of expenditure by budget
# classification, the planned figures beside the executed ones, the amounts to be excluded on
# consolidation and the budget levels of the consolidated budget of a region.
#
# (line, name, kind, indent): "in" input line, "int" input line of people, "sum:a,b" a line computed as
# the sum of others (in every column), "title" a section heading, "text" a text row.
LINES_387_V2 = [
    ("", "Раздел I. Показатели за счет бюджетных средств", "title", 0),
    ("00100", "Расходы на оплату труда и начисления на выплаты по оплате труда, всего (стр. 00110 + 00120 + 00130)",
     "sum:00110,00120,00130", 0),
    ("", "в том числе:", "text", 1),
    ("00110", "заработная плата", "in", 1),
    ("00120", "прочие несоциальные выплаты персоналу", "in", 1),
    ("00130", "начисления на выплаты по оплате труда", "in", 1),
    ("00170", "Расходы на оплату труда с начислениями по получателям, всего (стр. 00140 + 00150 + 00160)",
     "sum:00140,00150,00160", 0),
    ("", "в том числе:", "text", 1),
    ("00140", "органов государственной власти (государственных органов)", "in", 1),
    ("00150", "казенных учреждений", "in", 1),
    ("00160", "иных получателей бюджетных средств", "in", 1),
    ("00180", "Расходы на оплату труда с начислениями по источникам, всего (стр. 00181 + 00182 + 00183)",
     "sum:00181,00182,00183", 0),
    ("", "в том числе:", "text", 1),
    ("00181", "за счет собственных доходов бюджета", "in", 1),
    ("00182", "за счет субвенций из федерального бюджета", "in", 1),
    ("00183", "за счет иных межбюджетных трансфертов", "in", 1),
    ("00200", "Расходы на оплату коммунальных услуг, всего (стр. 00210 + 00220 + 00230)", "sum:00210,00220,00230", 0),
    ("", "в том числе:", "text", 1),
    ("00210", "теплоснабжение", "in", 1),
    ("00220", "электроснабжение", "in", 1),
    ("00230", "водоснабжение и водоотведение", "in", 1),
    ("00270", "Расходы на оплату коммунальных услуг по получателям, всего (стр. 00240 + 00250 + 00260)",
     "sum:00240,00250,00260", 0),
    ("", "в том числе:", "text", 1),
    ("00240", "органов государственной власти (государственных органов)", "in", 1),
    ("00250", "казенных учреждений", "in", 1),
    ("00260", "иных получателей бюджетных средств", "in", 1),
    ("00280", "Расходы на оплату коммунальных услуг по источникам, всего (стр. 00281 + 00282 + 00283)",
     "sum:00281,00282,00283", 0),
    ("", "в том числе:", "text", 1),
    ("00281", "за счет собственных доходов бюджета", "in", 1),
    ("00282", "за счет субвенций из федерального бюджета", "in", 1),
    ("00283", "за счет иных межбюджетных трансфертов", "in", 1),
    ("00290", "Расходы на оплату коммунальных услуг по типам учреждений, всего (стр. 00291 + 00292 + 00293)",
     "sum:00291,00292,00293", 0),
    ("", "в том числе:", "text", 1),
    ("00291", "казенных учреждений и органов власти", "in", 1),
    ("00292", "бюджетных учреждений", "in", 1),
    ("00293", "автономных учреждений", "in", 1),
    ("00300", "Расходы на приобретение основных средств и материальных запасов, всего (стр. 00301 + 00302 + 00303)",
     "sum:00301,00302,00303", 0),
    ("", "в том числе:", "text", 1),
    ("00301", "основных средств", "in", 1),
    ("00302", "продуктов питания", "in", 1),
    ("00303", "прочих материальных запасов", "in", 1),
    ("00500", "Расходы на социальное обеспечение населения, всего (стр. 00501 + 00502 + 00503)",
     "sum:00501,00502,00503", 0),
    ("", "в том числе:", "text", 1),
    ("00501", "пособия по социальной помощи населению в денежной форме", "in", 1),
    ("00502", "пособия по социальной помощи населению в натуральной форме", "in", 1),
    ("00503", "пенсии, пособия, выплачиваемые работодателями, нанимателями бывшим работникам", "in", 1),
    ("00600", "Расходы на уплату налогов, сборов и иных платежей, всего (стр. 00601 + 00602 + 00603)",
     "sum:00601,00602,00603", 0),
    ("", "в том числе:", "text", 1),
    ("00601", "налог на имущество организаций и земельный налог", "in", 1),
    ("00602", "иные налоги (включаемые в состав расходов) в бюджеты, государственная пошлина", "in", 1),
    ("00603", "иные платежи", "in", 1),
    ("01400", "Среднесписочная численность работников, человек", "int", 0),
    ("01401", "из них работников казенных учреждений", "int", 1),
    ("02500", "Субсидии бюджетным и автономным учреждениям, всего", "in", 0),
    ("02501", "из них на финансовое обеспечение выполнения государственного (муниципального) задания", "in", 1),
    ("", "в том числе по отраслям:", "text", 1),
    ("02511", "образование", "in", 2),
    ("02512", "культура, кинематография", "in", 2),
    ("02513", "здравоохранение", "in", 2),
    ("02514", "социальная политика", "in", 2),
    ("02515", "физическая культура и спорт", "in", 2),
    ("02516", "средства массовой информации", "in", 2),
    ("02517", "иные отрасли", "in", 2),
    ("02530", "Субсидии некоммерческим организациям (за исключением государственных (муниципальных) учреждений), "
              "всего", "in", 0),
    ("02550", "из них социально ориентированным некоммерческим организациям", "in", 1),
    ("", "в том числе по отраслям:", "text", 1),
    ("02531", "образование", "in", 2),
    ("02532", "культура, кинематография", "in", 2),
    ("02533", "здравоохранение", "in", 2),
    ("02534", "социальная политика", "in", 2),
    ("02535", "физическая культура и спорт", "in", 2),
    ("02536", "средства массовой информации", "in", 2),
    ("02538", "жилищно-коммунальное хозяйство", "in", 2),
    ("02539", "национальная экономика", "in", 2),
    ("02541", "иные отрасли", "in", 2),
    ("02800", "Капитальные вложения в объекты государственной (муниципальной) собственности, всего", "in", 0),
    ("", "в том числе:", "text", 1),
    ("02801", "бюджетные инвестиции", "in", 1),
    ("02810", "субсидии учреждениям на осуществление капитальных вложений", "in", 1),
    ("02900", "Межбюджетные трансферты, всего (стр. 02910 + 02920)", "sum:02910,02920", 0),
    ("", "в том числе:", "text", 1),
    ("02910", "предоставленные бюджетам муниципальных образований (стр. 02911 + 02912 + 02913 + 02914 + 02916)",
     "sum:02911,02912,02913,02914,02916", 1),
    ("02911", "дотации", "in", 2),
    ("02912", "субсидии", "in", 2),
    ("02913", "субвенции", "in", 2),
    ("02914", "иные межбюджетные трансферты", "in", 2),
    ("02916", "трансферты на исполнение полномочий (стр. 02917 + 02918)", "sum:02917,02918", 2),
    ("02917", "переданных поселениям", "in", 3),
    ("02918", "переданных муниципальным районам", "in", 3),
    ("02920", "предоставленные другим бюджетам бюджетной системы", "in", 1),
    ("02921", "бюджету Фонда пенсионного и социального страхования", "in", 2),
    ("02922", "бюджету Федерального фонда обязательного медицинского страхования", "in", 2),
    ("02923", "бюджету территориального фонда обязательного медицинского страхования", "in", 2),
    ("02924", "федеральному бюджету", "in", 2),
    ("02925", "бюджетам других субъектов Российской Федерации", "in", 2),
    ("02926", "в форме субсидий", "in", 3),
    ("02927", "в форме иных межбюджетных трансфертов", "in", 3),
    ("03000", "Обслуживание государственного (муниципального) долга, всего", "in", 0),
    ("", "в том числе:", "text", 1),
    ("03001", "по кредитам кредитных организаций", "in", 1),
    ("03002", "по бюджетным кредитам", "in", 1),
    ("03003", "по государственным (муниципальным) ценным бумагам", "in", 1),
    ("03004", "по иным долговым обязательствам", "in", 1),
    ("03010", "по государственному внешнему долгу", "in", 1),
    ("03700", "Расходы на исполнение судебных актов, всего", "in", 0),
    ("03701", "из них по возмещению вреда, причиненного гражданам", "in", 1),
    ("04200", "Расходы резервных фондов, всего", "in", 0),
    ("04201", "из них на ликвидацию последствий чрезвычайных ситуаций", "in", 1),
    ("06000", "Расходы на закупку товаров, работ, услуг в сфере информационно-коммуникационных технологий, всего",
     "in", 0),
    ("", "в том числе:", "text", 1),
    ("06001", "программное обеспечение", "in", 1),
    ("06002", "оборудование и услуги связи", "in", 1),
    ("", "Раздел II. Сведения о задолженности", "title", 0),
    ("07000", "Кредиторская задолженность, всего (стр. 07100 + 07200 + 07300 + 07400)",
     "sum:07100,07200,07300,07400", 0),
    ("", "в том числе:", "text", 1),
    ("07100", "по оплате труда и начислениям на выплаты по оплате труда", "in", 1),
    ("07200", "по оплате товаров, работ, услуг (стр. 07210 + 07220)", "sum:07210,07220", 1),
    ("07210", "по коммунальным услугам (стр. 07211 + 07212 + 07213 + 07214 + 07215)",
     "sum:07211,07212,07213,07214,07215", 2),
    ("07211", "теплоснабжение", "in", 3),
    ("07212", "электроснабжение", "in", 3),
    ("07213", "водоснабжение и водоотведение", "in", 3),
    ("07214", "газоснабжение", "in", 3),
    ("07215", "прочие коммунальные услуги", "in", 3),
    ("07220", "по прочим работам, услугам и поставкам", "in", 2),
    ("07300", "по социальному обеспечению (стр. 07310 + 07320)", "sum:07310,07320", 1),
    ("07310", "по социальной помощи населению (стр. 07311 + 07312 + 07313 + 07314)", "sum:07311,07312,07313,07314", 2),
    ("07311", "пособия по социальной помощи населению в денежной форме", "in", 3),
    ("07312", "пособия по социальной помощи населению в натуральной форме", "in", 3),
    ("07313", "пенсии, пособия, выплачиваемые работодателями, нанимателями бывшим работникам", "in", 3),
    ("07314", "социальные пособия и компенсации персоналу в денежной форме", "in", 3),
    ("07320", "по иным выплатам социального характера", "in", 2),
    ("07400", "по платежам в бюджеты и прочим расчетам с кредиторами (стр. 07410 + 07420)", "sum:07410,07420", 1),
    ("07410", "по платежам в бюджеты (стр. 07411 + 07412 + 07413 + 07414 + 07415 + 07416)",
     "sum:07411,07412,07413,07414,07415,07416", 2),
    ("07411", "по налогу на доходы физических лиц", "in", 3),
    ("07412", "по страховым взносам на обязательное социальное страхование", "in", 3),
    ("07413", "по налогу на имущество организаций", "in", 3),
    ("07414", "по земельному налогу", "in", 3),
    ("07415", "по прочим налогам и сборам", "in", 3),
    ("07416", "по иным платежам в бюджет", "in", 3),
    ("07420", "по прочим расчетам с кредиторами", "in", 2),
    ("07500", "Просроченная кредиторская задолженность, всего (стр. 07501 + 07502 + 07503)",
     "sum:07501,07502,07503", 0),
    ("", "в том числе:", "text", 1),
    ("07501", "по оплате труда и начислениям на выплаты по оплате труда", "in", 1),
    ("07502", "по оплате товаров, работ, услуг", "in", 1),
    ("07503", "по прочим расчетам", "in", 1),
    ("08200", "Просроченная дебиторская задолженность, всего (стр. 08201 + 08202 + 08203)",
     "sum:08201,08202,08203", 0),
    ("", "в том числе:", "text", 1),
    ("08201", "по доходам", "in", 1),
    ("08202", "по выданным авансам", "in", 1),
    ("08203", "по прочим расчетам с дебиторами", "in", 1),
    ("08300", "Дебиторская задолженность, признанная безнадежной к взысканию, всего (стр. 08301 + 08302)",
     "sum:08301,08302", 0),
    ("", "в том числе:", "text", 1),
    ("08301", "по доходам", "in", 1),
    ("08302", "по прочим расчетам с дебиторами", "in", 1),
]

# The budget levels of both column groups: (heading, field number of "Исполнено", of "Запланировано").
# The executed figures keep the field numbers of version 001 where the level keeps its meaning (3 the
# consolidated budget, 4 the region, 5 urban districts, 6 municipal districts, 8 the territorial fund).
LEVELS_387_V2 = [
    ("Консолидированный бюджет субъекта Российской Федерации и бюджета территориального государственного "
     "внебюджетного фонда", 3, 21),
    ("Суммы, подлежащие исключению в рамках консолидированного бюджета субъекта Российской Федерации и бюджета "
     "территориального государственного внебюджетного фонда", 9, 22),
    ("Бюджет субъекта Российской Федерации", 4, 23),
    ("Бюджеты внутригородских муниципальных образований городов федерального значения", 10, 24),
    ("Бюджеты муниципальных округов", 11, 25),
    ("Бюджеты городских округов", 5, 26),
    ("Бюджеты городских округов с внутригородским делением", 12, 27),
    ("Бюджеты внутригородских районов", 13, 28),
    ("Бюджеты муниципальных районов", 6, 29),
    ("Бюджеты городских поселений", 14, 30),
    ("Бюджеты сельских поселений", 15, 31),
    ("Бюджет территориального государственного внебюджетного фонда", 8, 32),
]
FIRST_AMOUNT_COL_387_V2 = 3  # grid column of graph 4


def kind_387_v2(line):
    for code, _, kind, _ in LINES_387_V2:
        if code == line:
            return kind
    raise KeyError(line)


def ref_387_v2(line, number):
    kind = kind_387_v2(line)
    t = "I" if kind == "int" else "F"
    return ("U" if kind in ("in", "int") else "A") + t + "_" + f387(line, number)


def make_0503387_v2(path):
    book = xlwt.Workbook(encoding="utf-8")
    levels = len(LEVELS_387_V2)
    last = FIRST_AMOUNT_COL_387_V2 + 2 * levels - 1
    sh = Form()
    sh.landscape = True
    sh.widths([14000, 1500, 4200] + [3000] * (2 * levels))
    row = write_head(sh, "СПРАВОЧНАЯ ТАБЛИЦА К ОТЧЕТУ ОБ ИСПОЛНЕНИИ КОНСОЛИДИРОВАННОГО БЮДЖЕТА СУБЪЕКТА "
                         "РОССИЙСКОЙ ФЕДЕРАЦИИ", "0503387", last,
                     org_label="Наименование финансового органа")
    sh.merge(row, row + 1, 0, 0, "Наименование показателя", HEAD)
    sh.merge(row, row + 1, 1, 1, "Код строки", HEAD)
    sh.merge(row, row + 1, 2, 2, "Код расхода по классификации расходов бюджетов", HEAD)
    planned0 = FIRST_AMOUNT_COL_387_V2
    executed0 = FIRST_AMOUNT_COL_387_V2 + levels
    sh.merge(row, row, planned0, planned0 + levels - 1, "Запланировано", HEAD)
    sh.merge(row, row, executed0, executed0 + levels - 1, "Исполнено", HEAD)
    for i, (text, _, _) in enumerate(LEVELS_387_V2):
        sh.write(row + 1, planned0 + i, text, HEAD_SMALL)
        sh.write(row + 1, executed0 + i, text, HEAD_SMALL)
    sh.height(row + 1, 2600)
    numbers_row(sh, row + 2, [(c, c, str(c + 1)) for c in range(last + 1)])
    row += 3
    for line, name, kind, indent in LINES_387_V2:
        if kind == "title":
            sh.merge(row, row, 0, last, name, SECTION)
            if name.startswith("Раздел II"):
                sh.page_break(row)
            row += 1
            continue
        bold = kind.startswith("sum") or indent == 0
        sh.write(row, 0, name, style(bold=bold, indent=indent))
        fit_height(sh, row, name, 56 if bold else 64)
        sh.write(row, 1, line, BOLD_CODE if bold else CODE)
        if kind == "text":
            for col in range(2, last + 1):
                sh.write(row, col, "", INPUT)
            row += 1
            continue
        sh.write(row, 2, "x", X_CELL)
        t = "I" if kind == "int" else "F"
        for group_start, which in ((planned0, 2), (executed0, 1)):
            numbers = [level[which] for level in LEVELS_387_V2]
            for i, number in enumerate(numbers):
                items = ["S" + line] if (group_start == planned0 and i == 0) else []
                if i == 0:
                    # The consolidated budget: the budgets of all levels less the amounts to be excluded.
                    formula = "+".join(ref_387_v2(line, n) for n in numbers[2:]) + "-" + ref_387_v2(line, numbers[1])
                    items.append("A%s_%s=%s" % (t, f387(line, number), formula))
                    st = TOTAL_AUTO if bold else AUTO
                elif kind.startswith("sum"):
                    parts = kind.split(":")[1].split(",")
                    items.append("A%s_%s=%s" % (t, f387(line, number), "+".join(ref_387_v2(p, number) for p in parts)))
                    st = TOTAL_AUTO
                else:
                    items.append("U%s_%s" % (t, f387(line, number)))
                    st = INPUT
                sh.write(row, group_start + i, marker("", *items), st)
        row += 1
    write_signatures(sh, row + 1, last)
    sh.save(book, "-1", lambda sheet_row: [])
    book.save(path)


TEMPLATES = {
    "0503127_001.xls": make_0503127,
    "0503169D_001.xls": lambda path: make_0503169(path, "D"),
    "0503169K_001.xls": lambda path: make_0503169(path, "K"),
    "0503387_001.xls": make_0503387,
    "0503127_002.xls": make_0503127_v2,
    "0503169D_002.xls": lambda path: make_0503169_v2(path, "D"),
    "0503169K_002.xls": lambda path: make_0503169_v2(path, "K"),
    "0503387_002.xls": make_0503387_v2,
}
