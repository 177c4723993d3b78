#!/usr/bin/python3
"""Generates the report templates shipped with the program.

    /usr/bin/python3 templates/src/make_templates.py OUTPUT_FOLDER

A template is an .xls workbook: the form as the user sees it (texts, merges,
borders, widths, page breaks) and its definition. Directive rows at the top of a
sheet ("#KEY=VALUE" in column A) describe groups of repeated rows, their sort
order and totals; a cell marker "visible text&ITEM;ITEM...&" declares a field:
U (input), A (computed, "=formula"), C (constant), with the value type S/I/F
after the letter, then "_" and the field number; FLD_xxx names the record
attribute a group column shows; Snnn sets the line code of the form line.
Computed cells are filled pure yellow.

The generated files are committed too, so that a change here shows as a diff of
this script and of the workbooks.
"""

import os
import sys

import xlwt

FONT = "Arial"


def style(bold=False, size=9, halign="left", valign="center", wrap=True, border=True, fill=None, italic=False,
          indent=0):
    s = xlwt.XFStyle()
    f = xlwt.Font()
    f.name = FONT
    f.bold = bold
    f.italic = italic
    f.height = size * 20
    s.font = f
    a = xlwt.Alignment()
    a.horz = {"left": a.HORZ_LEFT, "center": a.HORZ_CENTER, "right": a.HORZ_RIGHT}[halign]
    a.vert = {"top": a.VERT_TOP, "center": a.VERT_CENTER, "bottom": a.VERT_BOTTOM}[valign]
    a.wrap = a.WRAP_AT_RIGHT if wrap else a.NOT_WRAP_AT_RIGHT
    a.inde = indent
    s.alignment = a
    if border:
        b = xlwt.Borders()
        b.left = b.right = b.top = b.bottom = xlwt.Borders.THIN
        s.borders = b
    if fill:
        p = xlwt.Pattern()
        p.pattern = xlwt.Pattern.SOLID_PATTERN
        p.pattern_fore_colour = xlwt.Style.colour_map[fill]
        s.pattern = p
    return s


TITLE = style(bold=True, size=11, halign="center", border=False)
PLAIN = style(border=False, wrap=False)
PLAIN_RIGHT = style(border=False, halign="right")
HEAD = style(bold=True, halign="center")
NUMHEAD = style(halign="center", size=8)
TEXT = style()
CODE = style(halign="center")
INPUT = style(halign="right")
AUTO = style(halign="right", fill="yellow")
TOTAL_TEXT = style(bold=True)
TOTAL_AUTO = style(bold=True, halign="right", fill="yellow")
DIRECTIVE = style(border=False, italic=True, size=8)


def marker(visible, *items):
    return visible + "&" + ";".join(items) + "&"


class Sheet:
    """A sheet whose first rows are directives; `row(n)` gives the sheet row of form row n."""

    def __init__(self, book, name, directives):
        self.ws = book.add_sheet(name)
        self.directives = directives
        for i, d in enumerate(directives):
            self.ws.write(i, 0, d, DIRECTIVE)

    def sheet_row(self, form_row):
        return len(self.directives) + form_row

    def write(self, form_row, col, text, st):
        self.ws.write(self.sheet_row(form_row), col, text, st)

    def merge(self, form_row1, form_row2, col1, col2, text, st):
        self.ws.write_merge(self.sheet_row(form_row1), self.sheet_row(form_row2), col1, col2, text, st)

    def height(self, form_row, twips):
        r = self.ws.row(self.sheet_row(form_row))
        r.height_mismatch = True
        r.height = twips

    def widths(self, widths):
        for c, w in enumerate(widths):
            self.ws.col(c).width = w


# ---------------------------------------------------------------------------
# 0503737: the institution's report on its plan of financial and economic
# activity, one sheet per financing type, single-value.

FIN_SHEETS = [
    ("2", "Приносящая доход деятельность"),
    ("4", "Субсидия на выполнение государственного (муниципального) задания"),
    ("5", "Субсидии на иные цели"),
    ("6", "Субсидии на цели осуществления капитальных вложений"),
    ("7", "Средства по обязательному медицинскому страхованию"),
]

# (line code, name, analytic code, kind): kind "in" input line, "sum:codes" total of lines, "diff:a,b" a - b,
# "neg:a" 0 - a, "text" a text line without values, indent level
LINES_737 = [
    ("", "1. Доходы учреждения", "", "section", 0),
    ("010", "Доходы - всего", "", "sum:030,040,050,060,090,100", 0),
    ("", "в том числе:", "", "text", 1),
    ("030", "доходы от собственности", "120", "in", 1),
    ("040", "доходы от оказания платных услуг (работ), компенсаций затрат", "130", "in", 1),
    ("050", "доходы от штрафов, пеней, неустоек, возмещения ущерба", "140", "in", 1),
    ("060", "безвозмездные денежные поступления", "150", "in", 1),
    ("090", "прочие доходы", "180", "in", 1),
    ("100", "доходы от операций с активами", "400", "in", 1),
    ("", "2. Расходы учреждения", "", "section", 0),
    ("200", "Расходы - всего", "", "sum:210,220,230,240,260", 0),
    ("", "в том числе:", "", "text", 1),
    ("210", "выплаты персоналу", "100", "in", 1),
    ("220", "закупка товаров, работ, услуг", "200", "in", 1),
    ("230", "социальное обеспечение и иные выплаты населению", "300", "in", 1),
    ("240", "уплата налогов, сборов и иных платежей", "850", "in", 1),
    ("260", "расходы на капитальные вложения", "400", "in", 1),
    ("450", "Результат исполнения (дефицит / профицит)", "", "diff:010,200", 0),
    ("", "3. Источники финансирования дефицита средств", "", "section", 0),
    ("500", "Источники финансирования дефицита средств - всего", "", "neg:450", 0),
]

COLS_737 = [4, 5, 6, 7, 8, 9, 10]  # form columns: D (plan) .. J (not executed); grid columns 3..9
EXEC_COLS = [5, 6, 7, 8]            # the four ways of execution, summed into column 9 ("итого")


def field(line, col):
    return "%s_%d" % ("F", int(line) * 100 + col)


def make_0503737(path):
    book = xlwt.Workbook(encoding="utf-8")
    for code, name in FIN_SHEETS:
        sh = Sheet(book, "%s;%s" % (code, name[:25]), [])
        sh.widths([15000, 1800, 2400, 4200, 4200, 4200, 4200, 4200, 4200, 4200])
        sh.merge(0, 0, 0, 9, "ОТЧЕТ ОБ ИСПОЛНЕНИИ УЧРЕЖДЕНИЕМ ПЛАНА ЕГО ФИНАНСОВО-ХОЗЯЙСТВЕННОЙ ДЕЯТЕЛЬНОСТИ", TITLE)
        sh.merge(1, 1, 0, 9, marker("на ", "CS_1", "FLD_PERIOD"), style(halign="center", border=False))
        sh.write(2, 0, marker("Учреждение: ", "CS_2", "FLD_ORG"), PLAIN)
        sh.write(3, 0, marker("Вид финансового обеспечения (деятельности): ", "CS_3", "FLD_FIN"), PLAIN)
        sh.write(4, 0, "Периодичность: квартальная, годовая", PLAIN)
        sh.write(5, 0, "Единица измерения: руб.", PLAIN)
        sh.write(2, 8, "Форма по ОКУД", PLAIN_RIGHT)
        sh.write(2, 9, "0503737", CODE)
        sh.write(3, 8, "по ОКПО", PLAIN_RIGHT)
        sh.write(3, 9, marker("", "CS_4=REKV_OKPO"), CODE)
        sh.write(4, 8, "ИНН", PLAIN_RIGHT)
        sh.write(4, 9, marker("", "CS_5=REKV_INN"), CODE)
        # Table heading: three rows.
        sh.merge(7, 8, 0, 0, "Наименование показателя", HEAD)
        sh.merge(7, 8, 1, 1, "Код строки", HEAD)
        sh.merge(7, 8, 2, 2, "Код аналитики", HEAD)
        sh.merge(7, 8, 3, 3, "Утверждено плановых назначений", HEAD)
        sh.merge(7, 7, 4, 8, "Исполнено плановых назначений", HEAD)
        for c, t in zip(range(4, 9), ["через лицевые счета", "через банковские счета", "через кассу учреждения",
                                      "некассовыми операциями", "итого"]):
            sh.write(8, c, t, HEAD)
        sh.merge(7, 8, 9, 9, "Не исполнено плановых назначений", HEAD)
        sh.height(7, 400)
        sh.height(8, 900)
        for c in range(10):
            sh.write(9, c, str(c + 1), NUMHEAD)
        row = 10
        for line, name, analytic, kind, indent in LINES_737:
            if kind == "section":
                sh.merge(row, row, 0, 9, name, TOTAL_TEXT)
                if line == "" and name.startswith("2."):
                    sh.ws.horz_page_breaks = [(sh.sheet_row(row), 0, 255)]  # expenses start a new page
                row += 1
                continue
            bold = kind != "in" and kind != "text"
            sh.write(row, 0, name, style(bold=bold, indent=indent))
            sh.write(row, 1, line, CODE)
            sh.write(row, 2, analytic, CODE)
            for c in COLS_737:
                grid_col = c - 1
                items = ["S" + line] if c == COLS_737[0] and line else []
                if kind == "text":
                    sh.write(row, grid_col, "", INPUT)
                    continue
                if c == 9:  # итого = the four ways of execution
                    formula = "+".join("U" + field(line, e) if kind == "in" else "A" + field(line, e) for e in EXEC_COLS)
                    items.append("A%s=%s" % (field(line, c), formula))
                    st = TOTAL_AUTO if bold else AUTO
                elif c == 10:  # not executed = plan - executed
                    plan = ("U" if kind == "in" else "A") + field(line, 4)
                    items.append("A%s=%s-A%s" % (field(line, c), plan, field(line, 9)))
                    st = TOTAL_AUTO if bold else AUTO
                elif kind == "in":
                    items.append("U" + field(line, c))
                    st = INPUT
                else:
                    op, args = kind.split(":")
                    args = args.split(",")
                    if op == "sum":
                        formula = "+".join(("U" if is_input(a) else "A") + field(a, c) for a in args)
                    elif op == "diff":
                        formula = "A%s-A%s" % (field(args[0], c), field(args[1], c))
                    else:  # neg
                        formula = "0-A%s" % field(args[0], c)
                    items.append("A%s=%s" % (field(line, c), formula))
                    st = TOTAL_AUTO
                sh.write(row, grid_col, marker("", *items), st)
            row += 1
        row += 1
        sh.write(row, 0, marker("Руководитель ", "CS_6=REKV_RUKFIO"), PLAIN)
        sh.write(row + 1, 0, marker("Главный бухгалтер ", "CS_7=REKV_GLBUHFIO"), PLAIN)
        sh.write(row + 2, 0, marker("Исполнитель ", "CS_8=REKV_ISPFIO"), PLAIN)
        sh.write(row + 3, 0, marker("", "CS_9=REKV_DATEC"), PLAIN)
    book.save(path)


def is_input(line):
    return any(l == line and kind == "in" for l, _, _, kind, _ in LINES_737)


# ---------------------------------------------------------------------------
# 0503169: statement of receivables and payables, multi-row: one group of rows,
# one row per account and KOSGU, sorted, with a subtotal per synthetic account
# and a grand total.

HEADS_169 = [
    "Номер (код) счета бюджетного учета", "Код по КОСГУ",
    "на начало года, всего", "в т.ч. долгосрочная",
    "увеличение", "уменьшение",
    "на конец отчетного периода, всего", "в т.ч. долгосрочная", "в т.ч. просроченная",
    "на конец аналогичного периода прошлого года, всего", "в т.ч. долгосрочная", "в т.ч. просроченная",
]


def make_0503169(path):
    book = xlwt.Workbook(encoding="utf-8")
    body, subtotal, total = 12, 13, 14  # form rows
    directives = [
        "#REPORTSUBCODE=D",
        "#GROUPS_COUNT=1",
        "#GROUP=1",
        "#BODY=%d",
        "#SORT=FLD_ACCD,FLD_KOSGU",
        "#ROWVALID=US_1",  # the account field must be filled
        "#TOTALS_COUNT=2",
        "#TOTAL=1",
        "#BODY=%d",
        "#COLS=SUBSTR(FLD_ACCD,1,4)",
        "#TOTAL=2",
        "#BODY=%d",
        "#COLS=",
    ]
    # Directive rows count in the sheet rows the #BODY values name (1-based sheet rows).
    n = len(directives)
    directives[3] %= n + body + 1
    directives[8] %= n + subtotal + 1
    directives[11] %= n + total + 1
    sh = Sheet(book, "-1", directives)
    sh.widths([4200, 2200] + [3600] * 10)
    sh.merge(0, 0, 0, 11, "СВЕДЕНИЯ ПО ДЕБИТОРСКОЙ И КРЕДИТОРСКОЙ ЗАДОЛЖЕННОСТИ", TITLE)
    sh.merge(1, 1, 0, 11, marker("на ", "CS_1", "FLD_PERIOD"), style(halign="center", border=False))
    sh.write(2, 0, marker("Учреждение: ", "CS_2", "FLD_ORG"), PLAIN)
    sh.write(3, 0, "Вид задолженности: дебиторская", PLAIN)
    sh.write(4, 0, "Периодичность: квартальная, годовая", PLAIN)
    sh.write(5, 0, "Единица измерения: руб.", PLAIN)
    sh.write(2, 10, "Форма по ОКУД", PLAIN_RIGHT)
    sh.write(2, 11, "0503169", CODE)
    sh.write(3, 10, "ИНН", PLAIN_RIGHT)
    sh.write(3, 11, marker("", "CS_3=REKV_INN"), CODE)
    sh.merge(8, 9, 0, 0, HEADS_169[0], HEAD)
    sh.merge(8, 9, 1, 1, HEADS_169[1], HEAD)
    sh.merge(8, 8, 2, 3, "Сумма задолженности на начало года", HEAD)
    sh.merge(8, 8, 4, 5, "Изменение задолженности", HEAD)
    sh.merge(8, 8, 6, 8, "Сумма задолженности на конец отчетного периода", HEAD)
    sh.merge(8, 8, 9, 11, "Сумма задолженности на конец аналогичного периода прошлого года", HEAD)
    for c in range(2, 12):
        sh.write(9, c, HEADS_169[c], HEAD)
    sh.height(8, 600)
    sh.height(9, 900)
    for c in range(12):
        sh.write(10, c, str(c + 1), NUMHEAD)
    sh.merge(11, 11, 0, 11, "1. Дебиторская задолженность", TOTAL_TEXT)
    # The body row of one record.
    sh.write(body, 0, marker("", "US_1", "FLD_ACCD"), CODE)
    sh.write(body, 1, marker("", "US_2", "FLD_KOSGU"), CODE)
    sums = {2: 1, 3: 2, 4: 3, 5: 4, 6: 5, 7: 6, 8: 7, 9: 8, 10: 9, 11: 10}  # grid column -> amount column
    for c, k in sums.items():
        if c == 6:  # at the end of the period = start + increase - decrease
            sh.write(body, c, marker("", "AF_%d=UF_3+UF_5-UF_6" % (c + 1), "FLD_SUM%d" % k), AUTO)
        else:
            sh.write(body, c, marker("", "UF_%d" % (c + 1), "FLD_SUM%d" % k), INPUT)
    # The total rows show the summed amounts.
    sh.merge(subtotal, subtotal, 0, 1, "Итого по счету", TOTAL_TEXT)
    sh.merge(total, total, 0, 1, "Всего задолженности", TOTAL_TEXT)
    for c, k in sums.items():
        sh.write(subtotal, c, marker("", "AF_%d=" % (100 + c + 1), "FLD_SUM%d" % k), TOTAL_AUTO)
        sh.write(total, c, marker("", "AF_%d=" % (200 + c + 1), "FLD_SUM%d" % k), TOTAL_AUTO)
    sh.write(total + 2, 0, marker("Руководитель ", "CS_4=REKV_RUKFIO"), PLAIN)
    sh.write(total + 3, 0, marker("Главный бухгалтер ", "CS_5=REKV_GLBUHFIO"), PLAIN)
    sh.write(total + 4, 0, marker("", "CS_6=REKV_DATEC"), PLAIN)
    sh.ws.horz_page_breaks = [(sh.sheet_row(11), 0, 255)]
    book.save(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.makedirs(out, exist_ok=True)
    make_0503737(os.path.join(out, "0503737_001.xls"))
    make_0503169(os.path.join(out, "0503169_001.xls"))


if __name__ == "__main__":
    main()
