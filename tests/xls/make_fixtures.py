#!/usr/bin/python3
"""Writes .xls fixtures with python3-xlwt, a writer independent of ours, into the folder
given as the first argument. Usage: make_fixtures.py DIR"""
import datetime
import os
import struct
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


def records(stream):
    """(position, id, body) of every record of a workbook stream."""
    pos = 0
    while pos + 4 <= len(stream):
        rid, size = struct.unpack_from("<HH", stream, pos)
        yield pos, rid, stream[pos + 4:pos + 4 + size]
        pos += 4 + size


def bmp24(width, height):
    """A tiny 24-bit Windows bitmap, as xlwt's insert_bitmap_data takes it."""
    row = bytes([0, 0, 255] * width)
    row += b"\0" * ((4 - len(row) % 4) % 4)
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def patchable(path):
    """A workbook with what our reader does not model: formulas (cached results
    filled in here, xlwt leaves them empty), a reference to another sheet (link
    table), a defined name, data validation, a picture, frozen panes, a
    protected sheet; and what it does: custom colours, merges, widths, heights,
    a hidden row, page breaks, a boolean."""
    wb = xlwt.Workbook(encoding="utf-8")
    xlwt.add_palette_colour("rdx_olive", 0x23)
    wb.set_colour_RGB(0x23, 120, 140, 40)
    data = wb.add_sheet("Данные")
    ref = wb.add_sheet("Справка")
    data.write(0, 0, "Показатель", style(bold=True, fill=0x23))
    data.write(0, 1, 21, style(num_format="0.00"))
    data.write(1, 0, "Удвоенный")
    data.write(1, 1, xlwt.Formula("B1*2"))
    data.write(2, 0, "Со справки")
    data.write(2, 1, xlwt.Formula("'Справка'!B1+1"))
    data.write(3, 0, "Больше десяти")
    data.write(3, 1, xlwt.Formula("B1>10"))
    data.write(4, 0, True)
    data.write_merge(5, 6, 0, 2, "объединено", style(fill=xlwt.Style.colour_map["light_green"]))
    data.write(7, 0, "Показатель")  # the same text as A1: one shared string
    data.col(0).width = 7000
    data.row(2).height_mismatch = True
    data.row(2).height = 500
    data.row(8).hidden = True
    data.write(8, 0, "скрыто")
    data.horz_page_breaks = [(4, 0, 255)]
    data.panes_frozen = True
    data.horz_split_pos = 1
    data.protect = True
    data.password = "secret"
    data.insert_bitmap_data(bmp24(2, 2), 10, 1)
    ref.write(0, 0, "Курс")
    ref.write(0, 1, 7)

    # Data validation (a whole number from 1 to 100 in B1) after the panes.
    def prompt():
        return struct.pack("<HBB", 1, 0, 0)  # an empty string, as Excel writes it: one NUL character
    dv = struct.pack("<I", 1 | (1 << 8) | (1 << 18) | (1 << 19)) + prompt() * 4
    dv += struct.pack("<HHBH", 3, 0, 0x1E, 1) + struct.pack("<HHBH", 3, 0, 0x1E, 100)
    dv += struct.pack("<HHHHH", 1, 0, 0, 1, 1)
    validation = (struct.pack("<HHHIIII", 0x01B2, 18, 0, 0, 0, 0xFFFFFFFF, 1) +
                  struct.pack("<HH", 0x01BE, len(dv)) + dv)
    panes = data._Worksheet__panes_rec
    data._Worksheet__panes_rec = lambda: panes() + validation

    # A defined name for B1:B4 of the sheet the first link-table reference names.
    name = b"Total_Area"
    rpn = struct.pack("<BHHHHH", 0x3B, 0, 0, 3, 1, 1)
    name_rec = struct.pack("<HBBHHHBBBBB", 0, 0, len(name), len(rpn), 0, 0, 0, 0, 0, 0, 0) + name + rpn
    links = wb._Workbook__all_links_rec
    wb._Workbook__all_links_rec = lambda: links() + struct.pack("<HH", 0x0018, len(name_rec)) + name_rec

    stream = bytearray(wb.get_biff_data())
    # Cached formula results, in sheet order: 42, 8 and TRUE.
    results = [struct.pack("<d", 42.0), struct.pack("<d", 8.0), bytes([1, 0, 1, 0, 0, 0, 0xFF, 0xFF])]
    for pos, rid, body in list(records(stream)):
        if rid == 0x0006 and results:
            stream[pos + 4 + 6:pos + 4 + 14] = results.pop(0)
    xlwt.CompoundDoc.XlsDoc().save(path, bytes(stream))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    template(os.path.join(out, "template.xls"))
    patchable(os.path.join(out, "patchable.xls"))


if __name__ == "__main__":
    main()
