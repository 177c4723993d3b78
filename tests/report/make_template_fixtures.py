#!/usr/bin/python3
"""Small template workbooks for the template reader tests, written with
python3-xlwt (an independent writer).  Usage: make_template_fixtures.py FOLDER"""

import os
import sys

import xlwt


def yellow():
    s = xlwt.XFStyle()
    p = xlwt.Pattern()
    p.pattern = xlwt.Pattern.SOLID_PATTERN
    p.pattern_fore_colour = xlwt.Style.colour_map["yellow"]
    s.pattern = p
    return s


def save(book, folder, name):
    book.save(os.path.join(folder, name))


def main(folder):
    os.makedirs(folder, exist_ok=True)

    # Three directive rows, then the form: #BODY=10 is grid row 7. Line codes
    # carried in reading order; a user-field marker with a formula; a yellow
    # computed cell; a page break below sheet row 12; a second sheet.
    b = xlwt.Workbook(encoding="utf-8")
    s = b.add_sheet("4;Госзадание")
    for i, d in enumerate(["#GROUPS_COUNT=1", "#GROUP=1", "#BODY=10"]):
        s.write(i, 0, d)
    s.write(3, 0, "Форма")
    s.write(5, 0, "Строка 030")
    s.write(5, 1, "&S030;UF_1&")
    s.write(5, 2, "&UF_2&")
    s.write(6, 1, "&UF_3&")
    s.write(7, 1, "&S040;UF_4&")
    s.write(7, 2, "&UF_5=UF_1+UF_2&", yellow())
    s.write(9, 0, "&US_10;FLD_KOSGU&")
    s.write(9, 1, "&UF_11;FLD_SUM1&")
    s.horz_page_breaks = [(12, 0, 255)]
    other = b.add_sheet("2;Собственные доходы")
    other.write(0, 0, "другой лист")
    other.write(1, 0, "вторая строка")
    b.add_sheet("5;Почти пустой").write(0, 0, "одна строка")  # one row: the first sheet is read instead
    save(b, folder, "groups.xls")

    # The sort list with column functions.
    b = xlwt.Workbook(encoding="utf-8")
    s = b.add_sheet("2;Лист")
    for i, d in enumerate(["#GROUPS_COUNT=1", "#GROUP=1", "#BODY=6",
                           "#SORT=FLD_NUMGROUP,SUBS(FLD_KOSGU,1,2),ACTPAS(FLD_ACCD)"]):
        s.write(i, 0, d)
    s.write(4, 0, "Форма")
    s.write(5, 0, "&US_1;FLD_KOSGU&")
    save(b, folder, "sort.xls")

    # A template for all financing types in one sheet.
    b = xlwt.Workbook(encoding="utf-8")
    s = b.add_sheet("-1")
    s.write(0, 0, "Форма")
    s.write(1, 0, "&UF_1&")
    save(b, folder, "minus_one.xls")

    # A template without groups: its page breaks move to grid rows all the same.
    b = xlwt.Workbook(encoding="utf-8")
    s = b.add_sheet("2;Лист")
    s.write(0, 0, "#REPORTSUBCODE=x")
    s.write(1, 0, "#FILTER=1")
    s.write(2, 0, "Форма")
    s.write(3, 0, "&UF_1&")
    s.horz_page_breaks = [(9, 0, 255)]
    save(b, folder, "no_groups.xls")

    # Templates that contradict themselves.
    for name, rows in [
        ("bad_group.xls", ["#GROUPS_COUNT=1", "#GROUP=2"]),
        ("bad_total.xls", ["#GROUPS_COUNT=1", "#GROUP=1", "#TOTAL=1"]),
        ("bad_attrib.xls", ["#GROUPS_COUNT=1", "#GROUP=1", "#SORT=FLD_NOSUCH"]),
    ]:
        b = xlwt.Workbook(encoding="utf-8")
        s = b.add_sheet("2;Лист")
        for i, d in enumerate(rows):
            s.write(i, 0, d)
        s.write(len(rows), 0, "Форма")
        save(b, folder, name)
    # Counts and rows that no sheet can hold (a BIFF8 sheet has 65,536 rows),
    # including values that overflow when turned into grid rows.
    for name, rows in [
        ("bound_groups_over.xls", ["#GROUPS_COUNT=70000"]),
        ("bound_groups_negative.xls", ["#GROUPS_COUNT=-1"]),
        ("bound_totals_sum.xls", ["#GROUPS_COUNT=2", "#GROUP=1", "#TOTALS_COUNT=40000",
                                  "#GROUP=2", "#TOTALS_COUNT=40000"]),
        ("bound_body_min.xls", ["#GROUPS_COUNT=1", "#GROUP=1", "#BODY=-2147483648"]),
        ("bound_body_far.xls", ["#GROUPS_COUNT=1", "#GROUP=1", "#BODY=999999999"]),
        ("bound_body_past_sheet.xls", ["#GROUPS_COUNT=1", "#GROUP=1", "#BODY=65537"]),
        ("bound_total_body.xls", ["#GROUPS_COUNT=1", "#GROUP=1", "#BODY=8", "#TOTALS_COUNT=1", "#TOTAL=1",
                                  "#BODY=10,999999999"]),
        ("bound_group_min.xls", ["#GROUPS_COUNT=1", "#GROUP=-2147483648"]),
        ("bound_total_min.xls", ["#GROUPS_COUNT=1", "#GROUP=1", "#TOTALS_COUNT=1", "#TOTAL=-2147483648"]),
        ("bound_rowpad.xls", ["#GROUPS_COUNT=1", "#GROUP=1", "#BODY=5,6", "#ROWPADFUNC=PAD(1,40000)"]),
        ("bound_groups_huge.xls", ["#GROUPS_COUNT=999999999"]),
        ("bound_totals_huge.xls", ["#GROUPS_COUNT=1", "#GROUP=1", "#TOTALS_COUNT=999999999"]),
    ]:
        b = xlwt.Workbook(encoding="utf-8")
        s = b.add_sheet("2;Лист")
        for i, d in enumerate(rows):
            s.write(i, 0, d)
        s.write(len(rows), 0, "Форма")
        save(b, folder, name)

    # The largest counts and rows a sheet can hold are accepted: a body in the
    # last sheet row, as many groups as rows below the directives.
    b = xlwt.Workbook(encoding="utf-8")
    s = b.add_sheet("2;Лист")
    for i, d in enumerate(["#GROUPS_COUNT=1", "#GROUP=1", "#BODY=65535,65536", "#ROWPADFUNC=PAD(1,32766)"]):
        s.write(i, 0, d)
    s.write(4, 0, "Форма")
    s.write(65535, 1, "&UF_1&")
    save(b, folder, "bound_last_row.xls")
    b = xlwt.Workbook(encoding="utf-8")
    s = b.add_sheet("2;Лист")
    s.write(0, 0, "#GROUPS_COUNT=65535")
    s.write(1, 0, "Форма")
    save(b, folder, "bound_groups_max.xls")

    for name, cell in [("bad_number.xls", "&UF_1X&"), ("bad_marker_attrib.xls", "&UF_1;FLD_NOSUCH&")]:
        b = xlwt.Workbook(encoding="utf-8")
        s = b.add_sheet("2;Лист")
        s.write(0, 0, "Форма")
        s.write(1, 1, cell)
        save(b, folder, name)


if __name__ == "__main__":
    main(sys.argv[1])
