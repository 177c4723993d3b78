#!/usr/bin/python3
"""A single-value report template for the data entry tests, written with
python3-xlwt: a float, an integer and a text input cell, a computed cell, and
two sheets, one of a financing type the catalog does not know.
Usage: make_entry_fixtures.py FILE"""

import sys

import xlwt


def sheet(book, name):
    s = book.add_sheet(name)
    s.write(0, 0, "Тестовая форма")
    s.write(2, 0, "Сумма, руб.")
    s.write(2, 1, "&S010;UF_1&")
    s.write(3, 0, "Численность, чел.")
    s.write(3, 1, "&S020;UI_2&")
    s.write(4, 0, "Примечание")
    s.write(4, 1, "&S030;US_3&")
    s.write(5, 0, "Сумма на одного")
    s.write(5, 1, "&S040;AF_4=UF_1/UI_2&")
    return s


def main(path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet(book, "4;Госзадание")
    sheet(book, "8;Неизвестный вид")
    book.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
