#!/usr/bin/python3
"""A single-value report template for the consolidation window tests, written
with python3-xlwt: one sheet named by a financing-type code alone (or "-1", the
sheet of every financing type), two input cells and a computed cell.
Usage: make_total_fixtures.py FILE [SHEET]"""

import sys

import xlwt


def main(path, sheet="4"):
    book = xlwt.Workbook(encoding="utf-8")
    s = book.add_sheet(sheet)
    s.write(0, 0, "Сводная тестовая форма")
    s.write(2, 0, "Сумма, руб.")
    s.write(2, 1, "&S010;UF_1&")
    s.write(3, 0, "Численность, чел.")
    s.write(3, 1, "&S020;UI_2&")
    s.write(4, 0, "Сумма вдвое")
    s.write(4, 1, "&S030;AF_3=UF_1*2&")
    book.save(path)


if __name__ == "__main__":
    main(*sys.argv[1:3])
