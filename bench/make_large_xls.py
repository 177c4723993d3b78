#!/usr/bin/python3
"""Writes the large benchmark workbook with python3-xlwt: SHEETS sheets of ROWS x COLS cells
(300,000 by default) with fonts, fills, number formats, merges, row heights and page breaks.
Usage: make_large_xls.py OUT [SHEETS ROWS COLS]"""
import sys

import xlwt


def main():
    out = sys.argv[1]
    sheets, rows, cols = (int(x) for x in (sys.argv[2:5] if len(sys.argv) >= 5 else (6, 2500, 20)))
    wb = xlwt.Workbook(encoding="utf-8")
    header = xlwt.easyxf("font: bold on, name Times New Roman, height 240; pattern: pattern solid, fore_colour yellow;"
                         " align: horiz center, wrap on; borders: left thin, right thin, top thin, bottom thin")
    name = xlwt.easyxf("font: name Arial; align: indent 1")
    money = xlwt.easyxf("font: name Arial, colour dark_blue", num_format_str="#,##0.00")
    whole = xlwt.easyxf("font: name Arial, italic on; pattern: pattern solid, fore_colour light_green", num_format_str="0")
    total = xlwt.easyxf("font: bold on, colour red; pattern: pattern solid, fore_colour light_yellow", num_format_str="#,##0.00")
    for s in range(sheets):
        ws = wb.add_sheet("Лист %d" % (s + 1))
        ws.col(0).width = 9000
        breaks = []
        for r in range(rows):
            if r % 25 == 0:
                ws.write_merge(r, r, 0, 3, "Раздел %d листа %d" % (r // 25 + 1, s + 1), header)
                for c in range(4, cols):
                    ws.write(r, c, "Графа %d" % c, header)
                ws.row(r).height_mismatch = True
                ws.row(r).height = 500
                continue
            ws.write(r, 0, "Статья расходов %d" % (r * 7 % 1000), name)
            for c in range(1, cols):
                v = (r * 31 + c * 17 + s) % 100000
                if c % 5 == 0:
                    ws.write(r, c, v, whole)
                elif r % 25 == 24:
                    ws.write(r, c, v * 1.25, total)
                else:
                    ws.write(r, c, v / 100.0, money)
            if r % 50 == 49:
                breaks.append((r + 1, 0, 255))
        ws.horz_page_breaks = breaks
    wb.save(out)


if __name__ == "__main__":
    main()
