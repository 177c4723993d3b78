#!/usr/bin/python3
"""Writes .xls fixtures with python3-xlwt, a writer independent of ours, into the folder
given as the first argument. Usage: make_fixtures.py DIR"""
import datetime
import os
import sys

import xlwt


def style(fill=None, font_colour=None, bold=False, italic=False, underline=False, indent=0,
          horz=None, num_format=None, borders=False, wrap=False):
    st = xlwt.XFStyle()
    if fill is not None:
        st.pattern.pattern = xlwt.Pattern.SOLID_PATTERN
        st.pattern.pattern_fore_colour = fill
    font = xlwt.Font()
    font.name = "Times New Roman"
    font.height = 240
    font.bold = bold
    font.italic = italic
    font.underline = xlwt.Font.UNDERLINE_SINGLE if underline else xlwt.Font.UNDERLINE_NONE
    if font_colour is not None:
        font.colour_index = font_colour
    st.font = font
    st.alignment.inde = indent
    st.alignment.wrap = 1 if wrap else 0
    if horz is not None:
        st.alignment.horz = horz
    if num_format:
        st.num_format_str = num_format
    if borders:
        for side in ("left", "right", "top", "bottom"):
            setattr(st.borders, side, xlwt.Borders.THIN)
    return st


def template(path):
    wb = xlwt.Workbook(encoding="utf-8")
    # Two custom palette entries: a brown and a pale green that the default palette lacks.
    xlwt.add_palette_colour("rdx_brown", 0x21)
    wb.set_colour_RGB(0x21, 200, 100, 50)
    xlwt.add_palette_colour("rdx_green", 0x22)
    wb.set_colour_RGB(0x22, 210, 240, 200)
    yellow = xlwt.Style.colour_map["yellow"]
    red = xlwt.Style.colour_map["red"]

    ws = wb.add_sheet("1")
    ws.write(0, 0, "#GROUPS_COUNT=1")
    ws.write(1, 0, "#GROUP=1")
    ws.write(2, 0, "#BODY=10")
    ws.write_merge(3, 3, 0, 3, "Отчет об исполнении бюджета", style(bold=True, horz=xlwt.Alignment.HORZ_CENTER))
    ws.write(4, 0, "Наименование показателя", style(fill=yellow, borders=True, wrap=True))
    ws.write(4, 1, "Сумма", style(fill=0x21, font_colour=red, italic=True))
    ws.write(4, 2, "Код", style(fill=0x22, underline=True))
    ws.write(5, 0, 1234567.891, style(num_format="#,##0.00"))
    ws.write(5, 1, 42, style(num_format="000"))
    ws.write(5, 2, 0.1234, style(num_format="0.00%"))
    ws.write(5, 3, datetime.date(2024, 3, 15), style(num_format="dd.mm.yyyy"))
    ws.write(6, 0, "в том числе:", style(indent=2))
    ws.write(6, 1, -5.5, style(num_format="0.00"))
    ws.write(7, 0, "скрытая строка", style(indent=3))
    ws.write_merge(8, 9, 1, 2, "две строки", style(fill=yellow))
    ws.write(10, 0, "Итого", style(bold=True, fill=yellow))
    ws.write(10, 1, xlwt.Formula("B6*2"), style(num_format="0"))
    ws.write(11, 0, "Я" * 5000)  # 10000 bytes of UTF-16: the shared strings go on in CONTINUE records
    for r in range(12, 40):
        ws.write(r, 0, "строка %d" % r)
        ws.write(r, 1, r * 1.5)
    ws.col(0).width = 8000
    ws.col(2).width = 3000
    ws.row(4).height_mismatch = True
    ws.row(4).height = 600
    ws.row(7).hidden = True
    ws.horz_page_breaks = [(6, 0, 255), (12, 0, 255)]

    other = wb.add_sheet("Прочее")
    other.write(0, 0, "Лист два")
    other.write(1, 1, 3.25)
    other.write(2, 0, True)
    other.write(2, 1, False, style(bold=True))
    wb.active_sheet = 1
    wb.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    template(os.path.join(out, "template.xls"))


if __name__ == "__main__":
    main()
