#!/usr/bin/python3
"""The forms of budget-funded and autonomous institutions:

    0503737   report on the execution of the plan of financial and economic
              activity: single-value, one sheet per financing type;
    0503769D  statement of receivables,
    0503769K  statement of payables: multi-row, one sheet per financing type.

TEMPLATES maps each workbook's file name to the function that writes it.
"""

import xlwt

from xlsforms import (AUTO, CODE, DIRECTIVE, HEAD, INPUT, NUMHEAD, PLAIN, PLAIN_RIGHT, TEXT, TITLE, TOTAL_AUTO,
                      TOTAL_TEXT, Sheet, marker, style)

# Financing types in the order of the sheets: "<code>;<short name>" names a sheet.
FIN_SHEETS = [
    ("2", "Собственные доходы"),
    ("3", "Временное распоряжение"),
    ("4", "Госзадание"),
    ("5", "Иные цели"),
    ("6", "Капвложения"),
    ("7", "ОМС"),
]

CENTER = style(halign="center", border=False)
SECTION = style(bold=True, halign="center", border=False)
SMALL = style(border=False, size=7, halign="center", valign="top")
XCELL = style(halign="center")
SIGN_LINE = style(border=False, halign="center")


def name_style(bold, indent):
    return style(bold=bold, indent=indent)


class Constants:
    """Numbers the constant cells of one sheet: CS_1, CS_2, ..."""

    def __init__(self):
        self.n = 0

    def __call__(self, visible, what):
        """`what` is FLD_PERIOD / FLD_ORG / FLD_FIN or a requisite REKV_xxx."""
        self.n += 1
        if what.startswith("REKV_"):
            return marker(visible, "CS_%d=%s" % (self.n, what))
        return marker(visible, "CS_%d" % self.n, what)


def codes_block(sh, const, first_row, col_label, col_code, okud, extra=()):
    """The "КОДЫ" box at the right of a form's head."""
    sh.write(first_row, col_code, "КОДЫ", HEAD)
    rows = [("Форма по ОКУД", okud), ("Дата", const("", "FLD_PERIOD")), ("по ОКПО", const("", "REKV_OKPO")),
            ("ИНН", const("", "REKV_INN"))] + list(extra) + [
        ("по ОКТМО", const("", "REKV_OKATO")), ("по ОКПО", const("", "REKV_OKPOU")),
        ("Глава по БК", const("", "REKV_GLBK")), ("по ОКЕИ", "383")]
    for i, (label, value) in enumerate(rows):
        sh.write(first_row + 1 + i, col_label, label, PLAIN_RIGHT)
        sh.write(first_row + 1 + i, col_code, value, CODE)
    return first_row + 1 + len(rows)


def head_lines(sh, const, first_row, last_col, debt_kind=None):
    """The institution's part of a form's head, one line each."""
    lines = [
        const("Учреждение ", "FLD_ORG"),
        "Обособленное подразделение",
        const("Учредитель ", "REKV_NAMEU"),
        const("Наименование органа, осуществляющего полномочия учредителя ", "REKV_ORGANU"),
        const("Вид финансового обеспечения (деятельности) ", "FLD_FIN"),
    ]
    if debt_kind:
        lines.append("Вид задолженности: " + debt_kind)
    lines += ["Периодичность: квартальная, годовая", "Единица измерения: руб."]
    for i, text in enumerate(lines):
        sh.merge(first_row + i, first_row + i, 0, last_col, text, PLAIN)
    return first_row + len(lines)


def signatures(sh, const, row, col_sign, col_name):
    """The signature block: head, head of the financial and economic service,
    chief accountant, executor and the date."""
    people = [
        ("Руководитель", "REKV_RUKFIO"),
        ("Руководитель финансово-экономической службы", "REKV_RFEFIO"),
        ("Главный бухгалтер", "REKV_GLBUHFIO"),
    ]
    for label, rekv in people:
        sh.write(row, 0, label, PLAIN)
        sh.write(row, col_sign, "_______________", SIGN_LINE)
        sh.write(row, col_name, const("", rekv), PLAIN)
        sh.write(row + 1, col_sign, "(подпись)", SMALL)
        sh.write(row + 1, col_name, "(расшифровка подписи)", SMALL)
        row += 2
    sh.write(row, 0, "Исполнитель", PLAIN)
    sh.write(row, col_sign - 1, const("", "REKV_ISPDOLG"), PLAIN)
    sh.write(row, col_sign, "_______________", SIGN_LINE)
    sh.write(row, col_name, const("", "REKV_ISPFIO"), PLAIN)
    sh.write(row, col_name + 2, const("тел. ", "REKV_ISPTEL"), PLAIN)
    sh.write(row + 1, col_sign - 1, "(должность)", SMALL)
    sh.write(row + 1, col_sign, "(подпись)", SMALL)
    sh.write(row + 1, col_name, "(расшифровка подписи)", SMALL)
    sh.write(row + 3, 0, const("", "REKV_DATEC"), PLAIN)
    return row + 4


# ---------------------------------------------------------------------------
# 0503737: the plan of financial and economic activity and its execution.
#
# Sheet columns: A:B name, C line code, D analytic code, E approved plan (form
# column 4), F..I executed through personal accounts, bank accounts, the cash
# desk and by non-cash operations (form columns 5..8), J executed in total
# (form column 9 = 5 + 6 + 7 + 8), K not executed (form column 10 = 4 - 9).
# A field is F_<line * 100 + form column>: input "UF_21005", computed "AF_20009".
#
# Lines: (code, name, analytic code, kind, indent). Kinds: "in" input line;
# "sum:a,b" the sum of lines; "diff:a,b" a - b; "text" a line without amounts;
# "section" a section title with its table heading.

LINES_737 = [
    ("", "1. Доходы учреждения", "", "section", 0),
    ("010", "Доходы - всего", "x", "sum:030,040,050,060,070,090,100", 0),
    ("", "в том числе:", "", "text", 1),
    ("030", "доходы от собственности", "120", "in", 1),
    ("040", "доходы от оказания услуг (работ), компенсаций затрат", "130", "in", 1),
    ("", "из них:", "", "text", 2),
    ("041", "доходы от оказания платных услуг (работ)", "131", "in", 2),
    ("042", "доходы от компенсации затрат", "134", "in", 2),
    ("043", "доходы по условным арендным платежам", "135", "in", 2),
    ("050", "доходы от штрафов, пеней, неустоек, возмещения ущерба", "140", "in", 1),
    ("060", "безвозмездные денежные поступления текущего характера", "150", "in", 1),
    ("", "из них:", "", "text", 2),
    ("061", "поступления текущего характера от сектора государственного управления", "152", "in", 2),
    ("062", "поступления текущего характера от иных резидентов", "155", "in", 2),
    ("070", "безвозмездные денежные поступления капитального характера", "160", "in", 1),
    ("", "из них:", "", "text", 2),
    ("071", "поступления капитального характера от сектора государственного управления", "162", "in", 2),
    ("090", "прочие доходы", "180", "in", 1),
    ("100", "доходы от операций с активами", "400", "in", 1),
    ("", "из них:", "", "text", 2),
    ("110", "от выбытия основных средств", "410", "in", 2),
    ("120", "от выбытия нематериальных активов", "420", "in", 2),
    ("130", "от выбытия непроизведенных активов", "430", "in", 2),
    ("140", "от выбытия материальных запасов", "440", "in", 2),
    ("", "2. Расходы учреждения", "", "section", 0),
    ("200", "Расходы - всего", "x", "sum:210,220,230,240,250,260", 0),
    ("", "в том числе:", "", "text", 1),
    ("210", "выплаты персоналу", "100", "in", 1),
    ("", "из них:", "", "text", 2),
    ("211", "оплата труда", "111", "in", 2),
    ("212", "иные выплаты персоналу учреждений, за исключением фонда оплаты труда", "112", "in", 2),
    ("213", "взносы по обязательному социальному страхованию на выплаты по оплате труда работников и иные "
            "выплаты работникам учреждений", "119", "in", 2),
    ("220", "закупка товаров, работ, услуг", "200", "in", 1),
    ("", "из них:", "", "text", 2),
    ("221", "закупка товаров, работ, услуг в целях капитального ремонта государственного (муниципального) "
            "имущества", "243", "in", 2),
    ("222", "прочая закупка товаров, работ и услуг", "244", "in", 2),
    ("223", "закупка энергетических ресурсов", "247", "in", 2),
    ("230", "социальное обеспечение и иные выплаты населению", "300", "in", 1),
    ("", "из них:", "", "text", 2),
    ("231", "пособия, компенсации и иные социальные выплаты гражданам, кроме публичных нормативных "
            "обязательств", "321", "in", 2),
    ("232", "стипендии", "340", "in", 2),
    ("233", "премии и гранты", "350", "in", 2),
    ("240", "уплата налогов, сборов и иных платежей", "850", "in", 1),
    ("", "из них:", "", "text", 2),
    ("241", "налог на имущество организаций и земельный налог", "851", "in", 2),
    ("242", "иные налоги (включаемые в состав расходов) в бюджеты бюджетной системы Российской Федерации, "
            "а также государственная пошлина", "852", "in", 2),
    ("243", "уплата штрафов (в том числе административных), пеней, иных платежей", "853", "in", 2),
    ("250", "прочие расходы (кроме расходов на закупку товаров, работ, услуг)", "800", "in", 1),
    ("", "из них:", "", "text", 2),
    ("251", "исполнение судебных актов Российской Федерации и мировых соглашений по возмещению вреда", "831",
     "in", 2),
    ("260", "расходы на капитальные вложения", "400", "in", 1),
    ("", "из них:", "", "text", 2),
    ("261", "приобретение объектов недвижимого имущества государственными (муниципальными) учреждениями",
     "406", "in", 2),
    ("262", "строительство (реконструкция) объектов недвижимого имущества государственными (муниципальными) "
            "учреждениями", "407", "in", 2),
    ("450", "Результат исполнения (дефицит / профицит)", "x", "diff:010,200", 0),
    ("", "3. Источники финансирования дефицита средств", "", "section", 0),
    ("500", "Источники финансирования дефицита средств - всего", "x", "sum:520,620,700,730,820", 0),
    ("", "в том числе:", "", "text", 1),
    ("520", "внутренние источники", "x", "in", 1),
    ("620", "внешние источники", "x", "in", 1),
    ("700", "изменение остатков средств", "x", "sum:710,720", 1),
    ("710", "увеличение остатков средств, всего", "510", "in", 2),
    ("720", "уменьшение остатков средств, всего", "610", "in", 2),
    ("730", "изменение остатков по внутренним расчетам", "x", "sum:731,732", 1),
    ("731", "увеличение остатков по внутренним расчетам", "510", "in", 2),
    ("732", "уменьшение остатков по внутренним расчетам", "610", "in", 2),
    ("820", "изменение остатков расчетов по внутренним привлечениям средств", "x", "sum:821,822", 1),
    ("821", "увеличение расчетов по внутреннему привлечению остатков средств", "510", "in", 2),
    ("822", "уменьшение расчетов по внутреннему привлечению остатков средств", "610", "in", 2),
    ("", "4. Сведения о поступлениях и выбытиях", "", "section", 0),
    ("910", "Поступления", "510", "in", 0),
    ("920", "Выбытия", "610", "in", 0),
]

# Version 002 (the published layout in force for the demo's periods): section 4
# reports the returns of subsidy balances and of expenses of past years, and the
# report is made for financing types 2, 4, 5, 6 and 7 only.
LINES_737_002 = [l for l in LINES_737 if not l[0] in ("910", "920") and not l[1].startswith("4.")] + [
    ("", "4. Сведения о возвратах остатков субсидий и расходов прошлых лет", "", "section", 0),
    ("951", "Восстановление кассовых расходов прошлых лет (возврат дебиторской задолженности прошлых лет)", "510",
     "in", 0),
]
FIN_SHEETS_737_002 = [(fin, short) for fin, short in FIN_SHEETS if fin != "3"]

PLAN_COL = 4                 # form column of the approved plan
EXEC_COLS = [5, 6, 7, 8]     # the four ways of execution, summed into column 9
FORM_COLS_737 = [4, 5, 6, 7, 8, 9, 10]
KIND_737 = {line: kind for line, _, _, kind, _ in LINES_737 + LINES_737_002 if line}


def f737(line, col):
    return "F_%d" % (int(line) * 100 + col)


def ref737(line, col):
    """A reference to a cell of the form: input cells are U, the others A."""
    computed = col in (9, 10) or KIND_737[line] != "in"
    return ("A" if computed else "U") + f737(line, col)


def cell_737(line, kind, col):
    """The marker of one amount cell of a line."""
    items = ["S" + line] if col == PLAN_COL else []
    if col == 9:
        items.append("A%s=%s" % (f737(line, 9), "+".join(ref737(line, c) for c in EXEC_COLS)))
    elif col == 10:
        items.append("A%s=%s-%s" % (f737(line, 10), ref737(line, PLAN_COL), ref737(line, 9)))
    elif kind == "in":
        items.append("U" + f737(line, col))
    else:
        op, args = kind.split(":")
        args = args.split(",")
        if op == "sum":
            formula = "+".join(ref737(a, col) for a in args)
        else:  # diff
            formula = "%s-%s" % (ref737(args[0], col), ref737(args[1], col))
        items.append("A%s=%s" % (f737(line, col), formula))
    return marker("", *items)


def heading_737(sh, row):
    """The three rows of the table heading of a section."""
    sh.merge(row, row + 1, 0, 1, "Наименование показателя", HEAD)
    sh.merge(row, row + 1, 2, 2, "Код строки", HEAD)
    sh.merge(row, row + 1, 3, 3, "Код аналитики", HEAD)
    sh.merge(row, row + 1, 4, 4, "Утверждено плановых назначений", HEAD)
    sh.merge(row, row, 5, 9, "Исполнено плановых назначений", HEAD)
    for c, t in zip(range(5, 10), ["через лицевые счета", "через банковские счета", "через кассу учреждения",
                                   "некассовыми операциями", "итого"]):
        sh.write(row + 1, c, t, HEAD)
    sh.merge(row, row + 1, 10, 10, "Не исполнено плановых назначений", HEAD)
    sh.height(row, 400)
    sh.height(row + 1, 900)
    # Form columns: 1 name, 2 line code, 3 analytic code, 4 plan ... 10 not executed.
    sh.merge(row + 2, row + 2, 0, 1, "1", NUMHEAD)
    for c in range(2, 11):
        sh.write(row + 2, c, str(c), NUMHEAD)
    return row + 3


def sheet_737(book, fin, short, lines):
    sh = Sheet(book, "%s;%s" % (fin, short), [])
    sh.widths([9500, 4500, 1900, 2100] + [3700] * 7)
    sh.ws.portrait = False
    const = Constants()
    sh.merge(0, 0, 0, 9, "ОТЧЕТ ОБ ИСПОЛНЕНИИ УЧРЕЖДЕНИЕМ ПЛАНА ЕГО ФИНАНСОВО-ХОЗЯЙСТВЕННОЙ ДЕЯТЕЛЬНОСТИ", TITLE)
    sh.merge(1, 1, 0, 8, const("на ", "FLD_PERIOD"), CENTER)
    head_lines(sh, const, 3, 8)
    codes_block(sh, const, 1, 9, 10, "0503737")
    pages = []
    row = 10
    for line, name, analytic, kind, indent in lines:
        if kind == "section":
            row += 1
            if not name.startswith("1."):
                pages.append(sh.sheet_row(row))
            sh.merge(row, row, 0, 10, name, SECTION)
            row = heading_737(sh, row + 1)
            continue
        bold = kind not in ("in", "text") or indent == 0
        sh.merge(row, row, 0, 1, name, name_style(bold, indent))
        # About 50 characters fit on a line of the name column; longer names wrap.
        width = len(name) + 3 * indent
        if width > 50:
            sh.height(row, 270 * ((width + 49) // 50))
        sh.write(row, 2, line, CODE)
        sh.write(row, 3, analytic, CODE)
        for col in FORM_COLS_737:
            grid_col = col
            if kind == "text":
                sh.write(row, grid_col, "", INPUT)
                continue
            computed = col in (9, 10) or kind != "in"
            st = (TOTAL_AUTO if bold else AUTO) if computed else INPUT
            sh.write(row, grid_col, cell_737(line, kind, col), st)
        row += 1
    signatures(sh, const, row + 2, 4, 6)
    sh.ws.horz_page_breaks = [(r, 0, 255) for r in pages]


def make_0503737(path, lines=LINES_737, sheets=FIN_SHEETS):
    book = xlwt.Workbook(encoding="utf-8")
    for fin, short in sheets:
        sheet_737(book, fin, short, lines)
    book.save(path)


# ---------------------------------------------------------------------------
# 0503769: receivables (D) and payables (K), multi-row.
#
# Sheet columns: A:C account number (FLD_SCH: "KBK account", the record gets
# KBK, account, financing type and deal type), D KOSGU (the account choice
# writes it there), E..P the amounts of form columns 3..14:
#   3 start of year SUM3, 4 of it long-term SUM4, 5 increase SUM8, 6 of it
#   non-cash SUM9, 7 decrease SUM10, 8 of it non-cash SUM11, 9 end of period
#   SUM1 (= 3 + 5 - 7, computed in the row), 10 of it long-term SUM2, 11 of it
#   overdue SUM7, 12..14 end of the same period last year SUM12..SUM14.
#
# Group 1: section 1, the debts by account, KBK and KOSGU, with a total per
# synthetic account and the grand total. Group 2: "справочно", outside the
# totals of section 1 (payables: the accounts 0401 40/41/49 and 0401 60, padded
# by PAD_169769K; receivables: the settlements with the founder 0210 06), a
# total per account and a hidden grand total. A static line (static group 4):
# the off-balance debts (receivables of insolvent debtors, account 04; payables
# not claimed by creditors, account 20). Group 3: section 2, the overdue debts
# by debtor (creditor) with the dates and the reason.

AMOUNTS_769 = [  # (sheet column, form column, attribute)
    (4, 3, "FLD_SUM3"), (5, 4, "FLD_SUM4"), (6, 5, "FLD_SUM8"), (7, 6, "FLD_SUM9"), (8, 7, "FLD_SUM10"),
    (9, 8, "FLD_SUM11"), (10, 9, "FLD_SUM1"), (11, 10, "FLD_SUM2"), (12, 11, "FLD_SUM7"), (13, 12, "FLD_SUM12"),
    (14, 13, "FLD_SUM13"), (15, 14, "FLD_SUM14"),
]
LAST_COL_769 = 15
STATIC_GROUP = 4
STATIC_LINE = "900"

KINDS_769 = {
    "D": {
        "okud": "0503769", "kind": "дебиторская", "section1": "1. Сведения о дебиторской задолженности",
        "section2": "2. Сведения о просроченной дебиторской задолженности", "party": "Дебитор",
        "reference": "Справочно: расчеты с учредителем",
        "static": "Справочно: задолженность неплатежеспособных дебиторов (забалансовый счет 04)",
    },
    "K": {
        "okud": "0503769", "kind": "кредиторская", "section1": "1. Сведения о кредиторской задолженности",
        "section2": "2. Сведения о просроченной кредиторской задолженности", "party": "Кредитор",
        "reference": "Справочно: доходы будущих периодов и резервы предстоящих расходов",
        "static": "Справочно: задолженность, не востребованная кредиторами (забалансовый счет 20)",
    },
}


def heading_769(sh, row):
    """The four rows of the heading of section 1 (also used by the reference part)."""
    sh.merge(row, row + 2, 0, 2, "Номер (код) счета бюджетного учета", HEAD)
    sh.merge(row, row + 2, 3, 3, "Код по КОСГУ", HEAD)
    sh.merge(row, row, 4, 5, "Сумма задолженности на начало года", HEAD)
    sh.merge(row, row, 6, 9, "Изменение задолженности", HEAD)
    sh.merge(row, row, 10, 12, "Сумма задолженности на конец отчетного периода", HEAD)
    sh.merge(row, row, 13, 15, "Сумма задолженности на конец аналогичного периода прошлого финансового года", HEAD)
    sh.merge(row + 1, row + 2, 4, 4, "всего", HEAD)
    sh.merge(row + 1, row + 2, 5, 5, "из них долгосрочная", HEAD)
    sh.merge(row + 1, row + 1, 6, 7, "увеличение", HEAD)
    sh.merge(row + 1, row + 1, 8, 9, "уменьшение", HEAD)
    for c in (6, 8):
        sh.write(row + 2, c, "всего", HEAD)
        sh.write(row + 2, c + 1, "в том числе неденежные расчеты", HEAD)
    for c in (10, 13):
        sh.merge(row + 1, row + 2, c, c, "всего", HEAD)
        sh.merge(row + 1, row + 1, c + 1, c + 2, "из них:", HEAD)
        sh.write(row + 2, c + 1, "долгосрочная", HEAD)
        sh.write(row + 2, c + 2, "просроченная", HEAD)
    sh.height(row, 700)
    sh.height(row + 2, 900)
    sh.merge(row + 3, row + 3, 0, 2, "1", NUMHEAD)
    for c in range(3, 16):
        sh.write(row + 3, c, str(c - 1), NUMHEAD)
    return row + 4


def heading_769_overdue(sh, row, party):
    """The three rows of the heading of section 2."""
    sh.merge(row, row + 1, 0, 2, "Номер (код) счета бюджетного учета", HEAD)
    sh.merge(row, row + 1, 3, 4, "Сумма задолженности, руб.", HEAD)
    sh.merge(row, row, 5, 6, "Дата", HEAD)
    sh.write(row + 1, 5, "возникновения", HEAD)
    sh.write(row + 1, 6, "исполнения по правовому основанию", HEAD)
    sh.merge(row, row, 7, 10, party, HEAD)
    sh.write(row + 1, 7, "идентификационный номер налогоплательщика (ИНН)", HEAD)
    sh.merge(row + 1, row + 1, 8, 10, "наименование (фамилия, инициалы)", HEAD)
    sh.merge(row, row, 11, 15, "Причины образования", HEAD)
    sh.write(row + 1, 11, "код", HEAD)
    sh.merge(row + 1, row + 1, 12, 15, "наименование", HEAD)
    sh.height(row, 400)
    sh.height(row + 1, 900)
    for n, (c1, c2) in enumerate([(0, 2), (3, 4), (5, 5), (6, 6), (7, 7), (8, 10), (11, 11), (12, 15)], 1):
        sh.merge(row + 2, row + 2, c1, c2, str(n), NUMHEAD)
    return row + 3


def body_769(sh, row, base):
    """The input row of a record of section 1 or of the reference part; fields
    are numbered from `base` + 1 in the order of the form's columns."""
    sh.merge(row, row, 0, 2, marker("", "US_%d" % (base + 1), "FLD_SCH"), CODE)
    sh.write(row, 3, marker("", "US_%d" % (base + 2), "FLD_KOSGU"), CODE)
    for col, form_col, attrib in AMOUNTS_769:
        n = base + form_col
        if form_col == 9:  # end of the period = start + increase - decrease
            formula = "UF_%d+UF_%d-UF_%d" % (base + 3, base + 5, base + 7)
            sh.write(row, col, marker("", "AF_%d=%s" % (n, formula), attrib), AUTO)
        else:
            sh.write(row, col, marker("", "UF_%d" % n, attrib), INPUT)


def total_769(sh, row, number, label, account_func=None):
    """A total row: the label, the account of the total (SACC/ACC of its first
    record, with the financing type the total's key carries) and the summed
    amounts; fields numbered from `number` * 100."""
    if account_func:
        sh.merge(row, row, 0, 1, label, TOTAL_TEXT)
        if len(label) > 20:
            sh.height(row, 460)  # the label takes two lines beside the account
        sh.merge(row, row, 2, 3, marker("", "AS_%d=%s()" % (number * 100 + 1, account_func), "FLD_ACCD"), TOTAL_TEXT)
    else:
        sh.merge(row, row, 0, 3, label, TOTAL_TEXT)
    for col, form_col, attrib in AMOUNTS_769:
        sh.write(row, col, marker("", "AF_%d=" % (number * 100 + form_col), attrib), TOTAL_AUTO)


def make_0503769(path, sub):
    k = KINDS_769[sub]
    book = xlwt.Workbook(encoding="utf-8")
    for fin, short in FIN_SHEETS:
        # Form rows of the parts the directives name.
        section1 = 12
        heading_row = section1 + 1
        g1 = heading_row + 4
        g1_total1, g1_total2 = g1 + 1, g1 + 2
        reference = g1_total2 + 1
        g2 = reference + 1
        g2_total1, g2_total2 = g2 + 1, g2 + 2
        static = g2_total2 + 1
        section2 = static + 2
        g3 = section2 + 4
        g3_total = g3 + 1

        def directive_rows(body):
            d = [
                "#REPORTSUBCODE=" + sub,
                "#FILTER=1",
                "#NUMBERS_POSITIVE=1",
                "#STATIC_GROUP=%d" % STATIC_GROUP,
                "#GROUPS_COUNT=3",
                "#GROUP=1", body(g1), "#SORT=FLD_NUMGROUP,FLD_ACCD,FLD_KBKD,FLD_KOSGU", "#ROWVALID=US_1",
                "#ROWSUNIQUE=1", "#TOTALS_COUNT=2",
                "#TOTAL=1", body(g1_total1), "#COLS=FLD_FIN,SUBSTR(FLD_ACCD,1,4)",
                "#TOTAL=2", body(g1_total2), "#COLS=",
                "#GROUP=2", body(g2), "#SORT=FLD_NUMGROUP,FLD_ACCD,FLD_KBKD,FLD_KOSGU", "#ROWVALID=US_21",
                "#ROWSUNIQUE=1",
            ]
            if sub == "K":
                d.append("#ROWPADFUNC=PAD_169769K(FLD_ACCD,1)")
            return d + [
                "#TOTALS_COUNT=2",
                "#TOTAL=1", body(g2_total1), "#COLS=FLD_FIN,SUBSTR(FLD_ACCD,1,5)",
                "#TOTAL=2", body(g2_total2), "#COLS=", "#HIDE=1",
                "#GROUP=3", body(g3), "#SORT=FLD_NUMGROUP,FLD_ACCD,FLD_KBKD", "#ROWVALID=US_41,UF_42",
                "#TOTALS_COUNT=1",
                "#TOTAL=1", body(g3_total), "#COLS=",
            ]

        # #BODY takes 1-based sheet rows, and the directive rows come first.
        n = len(directive_rows(lambda r: ""))
        directives = directive_rows(lambda r: "#BODY=%d" % (n + r + 1))
        sh = Sheet(book, "%s;%s" % (fin, short), directives)
        sh.widths([3200, 2400, 2400, 1500] + [3300] * 12)
        sh.ws.portrait = False
        const = Constants()
        sh.merge(0, 0, 0, 13, "СВЕДЕНИЯ ПО ДЕБИТОРСКОЙ И КРЕДИТОРСКОЙ ЗАДОЛЖЕННОСТИ УЧРЕЖДЕНИЯ", TITLE)
        sh.merge(1, 1, 0, 13, const("на ", "FLD_PERIOD"), CENTER)
        head_lines(sh, const, 3, 12, k["kind"])
        codes_block(sh, const, 0, 14, 15, k["okud"])

        sh.merge(section1, section1, 0, LAST_COL_769, k["section1"], SECTION)
        heading_769(sh, heading_row)
        body_769(sh, g1, 0)
        total_769(sh, g1_total1, 1, "Итого по коду синтетического счета", "SACC")
        total_769(sh, g1_total2, 2, "Всего задолженности")

        sh.merge(reference, reference, 0, LAST_COL_769, k["reference"], TOTAL_TEXT)
        body_769(sh, g2, 20)
        total_769(sh, g2_total1, 3, "Всего по счету", "ACCDR")
        total_769(sh, g2_total2, 4, "Всего (справочно)")

        # The off-balance debts: one fixed line of the static group.
        sh.merge(static, static, 0, 3, k["static"], TEXT)
        sh.height(static, 500)
        inputs = {3: "FLD_SUM3", 5: "FLD_SUM8", 7: "FLD_SUM10", 9: "FLD_SUM1"}
        first = True
        for col, form_col, _ in AMOUNTS_769:
            if form_col in inputs:
                items = (["S" + STATIC_LINE] if first else []) + [
                    "UF_%d" % (int(STATIC_LINE) * 100 + form_col), inputs[form_col]]
                first = False
                sh.write(static, col, marker("", *items), INPUT)
            else:
                sh.write(static, col, "x", XCELL)

        sh.merge(section2, section2, 0, LAST_COL_769, k["section2"], SECTION)
        heading_769_overdue(sh, section2 + 1, k["party"])
        # Section 2 rows carry no line code: S0 ends the static line's code.
        sh.merge(g3, g3, 0, 2, marker("", "S0", "US_41", "FLD_ACCD"), CODE)
        sh.merge(g3, g3, 3, 4, marker("", "UF_42", "FLD_SUM5"), INPUT)
        sh.write(g3, 5, marker("", "US_43", "FLD_DATE1"), CODE)
        sh.write(g3, 6, marker("", "US_44", "FLD_KRDOCDATE"), CODE)
        sh.write(g3, 7, marker("", "US_45", "FLD_STR2"), CODE)
        sh.merge(g3, g3, 8, 10, marker("", "US_46", "FLD_STR1"), TEXT)
        sh.write(g3, 11, marker("", "US_47", "FLD_CREASON"), CODE)
        sh.merge(g3, g3, 12, 15, marker("", "US_48", "FLD_REASON"), TEXT)
        sh.merge(g3_total, g3_total, 0, 2, "Итого", TOTAL_TEXT)
        sh.merge(g3_total, g3_total, 3, 4, marker("", "AF_542=", "FLD_SUM5"), TOTAL_AUTO)
        for c in range(5, 16):
            sh.write(g3_total, c, "x", XCELL)

        signatures(sh, const, g3_total + 2, 6, 8)
        sh.ws.horz_page_breaks = [(sh.sheet_row(section2), 0, 255)]
    book.save(path)


# ---------------------------------------------------------------------------
# 0503769, version 002: the graphs as the layout in force numbers them.
#
# Sheet columns: A:D the account (FLD_SCH; no KOSGU graph: the cell three
# columns right of the account lies inside its merge, so a record reads no
# KOSGU), E..Q the amounts of graphs 2..14:
#   2..4 start of year (total SUM3, long-term SUM4, overdue SUM6),
#   5..6 increase (total SUM8, non-cash SUM9), 7..8 decrease (SUM10, SUM11),
#   9..11 end of period (total SUM1 = 2 + 5 - 7 computed in the row, long-term
#   SUM2, overdue SUM7), 12..14 the same date last year (SUM12..SUM14).
# Field codes keep their number where a graph keeps its meaning (start of
# year total 3, long-term 4, graphs 5..14 as numbered); the new graph 4 is 15.

AMOUNTS_769_002 = [  # (sheet column, graph, field number, attribute)
    (4, 2, 3, "FLD_SUM3"), (5, 3, 4, "FLD_SUM4"), (6, 4, 15, "FLD_SUM6"), (7, 5, 5, "FLD_SUM8"),
    (8, 6, 6, "FLD_SUM9"), (9, 7, 7, "FLD_SUM10"), (10, 8, 8, "FLD_SUM11"), (11, 9, 9, "FLD_SUM1"),
    (12, 10, 10, "FLD_SUM2"), (13, 11, 11, "FLD_SUM7"), (14, 12, 12, "FLD_SUM12"), (15, 13, 13, "FLD_SUM13"),
    (16, 14, 14, "FLD_SUM14"),
]
LAST_COL_769_002 = 16


def heading_769_002(sh, row):
    """The four rows of the heading of section 1 (also used by the reference part)."""
    sh.merge(row, row + 2, 0, 3, "Номер (код) счета бюджетного учета", HEAD)
    sh.merge(row, row, 4, 6, "Сумма задолженности на начало года", HEAD)
    sh.merge(row, row, 7, 10, "Изменение задолженности", HEAD)
    sh.merge(row, row, 11, 13, "Сумма задолженности на конец отчетного периода", HEAD)
    sh.merge(row, row, 14, 16, "Сумма задолженности на конец аналогичного периода прошлого финансового года", HEAD)
    for c in (4, 11, 14):
        sh.merge(row + 1, row + 2, c, c, "всего", HEAD)
        sh.merge(row + 1, row + 1, c + 1, c + 2, "из них:", HEAD)
        sh.write(row + 2, c + 1, "долгосрочная", HEAD)
        sh.write(row + 2, c + 2, "просроченная", HEAD)
    sh.merge(row + 1, row + 1, 7, 8, "увеличение", HEAD)
    sh.merge(row + 1, row + 1, 9, 10, "уменьшение", HEAD)
    for c in (7, 9):
        sh.write(row + 2, c, "всего", HEAD)
        sh.write(row + 2, c + 1, "в том числе неденежные расчеты", HEAD)
    sh.height(row, 700)
    sh.height(row + 2, 900)
    sh.merge(row + 3, row + 3, 0, 3, "1", NUMHEAD)
    for col, graph, _, _ in AMOUNTS_769_002:
        sh.write(row + 3, col, str(graph), NUMHEAD)
    return row + 4


def heading_769_002_overdue(sh, row, party):
    """The three rows of the heading of section 2."""
    sh.merge(row, row + 1, 0, 3, "Номер (код) счета бюджетного учета", HEAD)
    sh.merge(row, row + 1, 4, 5, "Сумма задолженности, руб.", HEAD)
    sh.merge(row, row, 6, 7, "Дата", HEAD)
    sh.write(row + 1, 6, "возникновения", HEAD)
    sh.write(row + 1, 7, "исполнения по правовому основанию", HEAD)
    sh.merge(row, row, 8, 11, party, HEAD)
    sh.write(row + 1, 8, "идентификационный номер налогоплательщика (ИНН)", HEAD)
    sh.merge(row + 1, row + 1, 9, 11, "наименование (фамилия, инициалы)", HEAD)
    sh.merge(row, row, 12, 16, "Причины образования", HEAD)
    sh.write(row + 1, 12, "код", HEAD)
    sh.merge(row + 1, row + 1, 13, 16, "наименование", HEAD)
    sh.height(row, 400)
    sh.height(row + 1, 900)
    for n, (c1, c2) in enumerate([(0, 3), (4, 5), (6, 6), (7, 7), (8, 8), (9, 11), (12, 12), (13, 16)], 1):
        sh.merge(row + 2, row + 2, c1, c2, str(n), NUMHEAD)
    return row + 3


def body_769_002(sh, row, base):
    """The input row of a record of section 1 or of the reference part; fields
    are numbered from `base` + 1."""
    sh.merge(row, row, 0, 3, marker("", "US_%d" % (base + 1), "FLD_SCH"), CODE)
    for col, graph, n, attrib in AMOUNTS_769_002:
        if graph == 9:  # end of the period = start + increase - decrease
            formula = "UF_%d+UF_%d-UF_%d" % (base + 3, base + 5, base + 7)
            sh.write(row, col, marker("", "AF_%d=%s" % (base + n, formula), attrib), AUTO)
        else:
            sh.write(row, col, marker("", "UF_%d" % (base + n), attrib), INPUT)


def total_769_002(sh, row, number, label, account_func=None):
    """A total row: the label, the account of the total and the summed amounts;
    fields numbered from `number` * 100."""
    if account_func:
        sh.merge(row, row, 0, 1, label, TOTAL_TEXT)
        # The label beside the account takes as many lines as it needs.
        if len(label) > 30:
            sh.height(row, 690)
        elif len(label) > 12:
            sh.height(row, 460)
        sh.merge(row, row, 2, 3, marker("", "AS_%d=%s()" % (number * 100 + 1, account_func), "FLD_ACCD"), TOTAL_TEXT)
    else:
        sh.merge(row, row, 0, 3, label, TOTAL_TEXT)
    for col, _, n, attrib in AMOUNTS_769_002:
        sh.write(row, col, marker("", "AF_%d=" % (number * 100 + n), attrib), TOTAL_AUTO)


def make_0503769_002(path, sub):
    k = KINDS_769[sub]
    book = xlwt.Workbook(encoding="utf-8")
    for fin, short in FIN_SHEETS:
        section1 = 12
        heading_row = section1 + 1
        g1 = heading_row + 4
        g1_account, g1_synthetic, g1_all = g1 + 1, g1 + 2, g1 + 3
        reference = g1_all + 1
        g2 = reference + 1
        g2_total1, g2_total2 = g2 + 1, g2 + 2
        static = g2_total2 + 1
        section2 = static + 2
        g3 = section2 + 4
        g3_total = g3 + 1

        def directive_rows(body):
            d = [
                "#REPORTSUBCODE=" + sub,
                "#FILTER=1",
                "#NUMBERS_POSITIVE=1",
                "#STATIC_GROUP=%d" % STATIC_GROUP,
                "#GROUPS_COUNT=3",
                "#GROUP=1", body(g1), "#SORT=FLD_NUMGROUP,FLD_ACCD,FLD_KBKD,FLD_KOSGU", "#ROWVALID=US_1",
                "#ROWSUNIQUE=1", "#TOTALS_COUNT=3",
                "#TOTAL=1", body(g1_account), "#COLS=FLD_FIN,FLD_ACCD",
                "#TOTAL=2", body(g1_synthetic), "#COLS=FLD_FIN,SUBSTR(FLD_ACCD,1,4)",
                "#TOTAL=3", body(g1_all), "#COLS=",
                "#GROUP=2", body(g2), "#SORT=FLD_NUMGROUP,FLD_ACCD,FLD_KBKD,FLD_KOSGU", "#ROWVALID=US_21",
                "#ROWSUNIQUE=1",
            ]
            if sub == "K":
                d.append("#ROWPADFUNC=PAD_169769K(FLD_ACCD,1)")
            return d + [
                "#TOTALS_COUNT=2",
                "#TOTAL=1", body(g2_total1), "#COLS=FLD_FIN,SUBSTR(FLD_ACCD,1,5)",
                "#TOTAL=2", body(g2_total2), "#COLS=", "#HIDE=1",
                "#GROUP=3", body(g3), "#SORT=FLD_NUMGROUP,FLD_ACCD,FLD_KBKD", "#ROWVALID=US_41,UF_42",
                "#TOTALS_COUNT=1",
                "#TOTAL=1", body(g3_total), "#COLS=",
            ]

        n = len(directive_rows(lambda r: ""))
        directives = directive_rows(lambda r: "#BODY=%d" % (n + r + 1))
        sh = Sheet(book, "%s;%s" % (fin, short), directives)
        sh.widths([2000, 2000, 2000, 1800] + [3100] * 13)
        sh.ws.portrait = False
        const = Constants()
        sh.merge(0, 0, 0, 14, "СВЕДЕНИЯ ПО ДЕБИТОРСКОЙ И КРЕДИТОРСКОЙ ЗАДОЛЖЕННОСТИ УЧРЕЖДЕНИЯ", TITLE)
        sh.merge(1, 1, 0, 14, const("на ", "FLD_PERIOD"), CENTER)
        head_lines(sh, const, 3, 13, k["kind"])
        codes_block(sh, const, 0, 15, 16, k["okud"])

        sh.merge(section1, section1, 0, LAST_COL_769_002, k["section1"], SECTION)
        heading_769_002(sh, heading_row)
        body_769_002(sh, g1, 0)
        total_769_002(sh, g1_account, 6, "Итого по коду счета", "ACCDR")
        total_769_002(sh, g1_synthetic, 1, "Итого по коду синтетического счета", "SACC")
        total_769_002(sh, g1_all, 2, "Всего задолженности")

        sh.merge(reference, reference, 0, LAST_COL_769_002, k["reference"], TOTAL_TEXT)
        body_769_002(sh, g2, 20)
        total_769_002(sh, g2_total1, 3, "Всего по счету", "ACCDR")
        total_769_002(sh, g2_total2, 4, "Всего (справочно)")

        # The off-balance debts: one fixed line of the static group (graphs 2, 5, 7, 9).
        sh.merge(static, static, 0, 3, k["static"], TEXT)
        sh.height(static, 500)
        inputs = {2: "FLD_SUM3", 5: "FLD_SUM8", 7: "FLD_SUM10", 9: "FLD_SUM1"}
        first = True
        for col, graph, n_field, _ in AMOUNTS_769_002:
            if graph in inputs:
                items = (["S" + STATIC_LINE] if first else []) + [
                    "UF_%d" % (int(STATIC_LINE) * 100 + n_field), inputs[graph]]
                first = False
                sh.write(static, col, marker("", *items), INPUT)
            else:
                sh.write(static, col, "x", XCELL)

        sh.merge(section2, section2, 0, LAST_COL_769_002, k["section2"], SECTION)
        heading_769_002_overdue(sh, section2 + 1, k["party"])
        # Section 2 rows carry no line code: S0 ends the static line's code.
        sh.merge(g3, g3, 0, 3, marker("", "S0", "US_41", "FLD_ACCD"), CODE)
        sh.merge(g3, g3, 4, 5, marker("", "UF_42", "FLD_SUM5"), INPUT)
        sh.write(g3, 6, marker("", "US_43", "FLD_DATE1"), CODE)
        sh.write(g3, 7, marker("", "US_44", "FLD_KRDOCDATE"), CODE)
        sh.write(g3, 8, marker("", "US_45", "FLD_STR2"), CODE)
        sh.merge(g3, g3, 9, 11, marker("", "US_46", "FLD_STR1"), TEXT)
        sh.write(g3, 12, marker("", "US_47", "FLD_CREASON"), CODE)
        sh.merge(g3, g3, 13, 16, marker("", "US_48", "FLD_REASON"), TEXT)
        sh.merge(g3_total, g3_total, 0, 3, "Итого", TOTAL_TEXT)
        sh.merge(g3_total, g3_total, 4, 5, marker("", "AF_542=", "FLD_SUM5"), TOTAL_AUTO)
        for c in range(6, 17):
            sh.write(g3_total, c, "x", XCELL)

        signatures(sh, const, g3_total + 2, 7, 9)
        sh.ws.horz_page_breaks = [(sh.sheet_row(section2), 0, 255)]
    book.save(path)


TEMPLATES = {
    "0503737_001.xls": make_0503737,
    "0503769D_001.xls": lambda path: make_0503769(path, "D"),
    "0503769K_001.xls": lambda path: make_0503769(path, "K"),
    "0503737_002.xls": lambda path: make_0503737(path, LINES_737_002, FIN_SHEETS_737_002),
    "0503769D_002.xls": lambda path: make_0503769_002(path, "D"),
    "0503769K_002.xls": lambda path: make_0503769_002(path, "K"),
}
