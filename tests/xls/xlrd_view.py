#!/usr/bin/python3
"""Prints how python3-xlrd (formatting_info=True) sees an .xls file, as JSON in the
shape of `rdxctl xls dump`, so that tests can compare our reader with it.
Usage: xlrd_view.py FILE   (exit 3 with the message on stderr when xlrd refuses the file)."""
import json
import sys

import xlrd

HALIGN = {0: "general", 1: "left", 2: "center", 3: "right", 4: "fill", 5: "justify",
          6: "center_across", 7: "distributed"}


def colour(book, index):
    rgb = book.colour_map.get(index)
    return None if rgb is None else "#%02X%02X%02X" % tuple(rgb)


def sheet_view(book, sheet):
    cells = []
    for r in range(sheet.nrows):
        for c in range(sheet.row_len(r)):
            cell = sheet.cell(r, c)
            # EMPTY cells are padding of xlrd's rectangular rows, not records of the file.
            if cell.ctype == xlrd.XL_CELL_EMPTY or cell.xf_index is None or cell.xf_index < 0:
                continue
            xf = book.xf_list[cell.xf_index]
            font = book.font_list[xf.font_index]
            if cell.ctype in (xlrd.XL_CELL_TEXT,):
                value = cell.value
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                value = bool(cell.value)
            elif cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                value = float(cell.value)
            else:
                value = None
            if value == "":
                value = None
            item = {"r": r, "c": c, "value": value,
                    "fg": colour(book, font.colour_index) or "#000000",
                    "bold": font.weight >= 600, "italic": bool(font.italic),
                    "indent": xf.alignment.indent_level,
                    "halign": HALIGN.get(xf.alignment.hor_align, "general")}
            if xf.background.fill_pattern != 0:
                bg = colour(book, xf.background.pattern_colour_index)
                if bg:
                    item["bg"] = bg
            cells.append(item)
    return {
        "name": sheet.name,
        "last_row": sheet.nrows - 1,
        "last_col": sheet.ncols - 1,
        "merges": [[rlo, clo, rhi - 1, chi - 1] for (rlo, rhi, clo, chi) in sheet.merged_cells],
        "col_widths": {str(c): info.width for c, info in sorted(sheet.colinfo_map.items())},
        "row_heights": {str(r): info.height for r, info in sorted(sheet.rowinfo_map.items())},
        "hidden_rows": [r for r, info in sorted(sheet.rowinfo_map.items()) if info.hidden],
        "page_breaks": [b[0] for b in sheet.horizontal_page_breaks],
        "cells": cells,
    }


def main():
    try:
        book = xlrd.open_workbook(sys.argv[1], formatting_info=True, on_demand=False)
    except Exception as e:  # xlrd's own refusal (encrypted, damaged) is the answer
        print(str(e), file=sys.stderr)
        return 3
    names = [{"name": n.name, "scope": n.scope, "formula": n.raw_formula.hex(),
              "area": [list(r.coords) + [r.shtxlo, r.shtxhi] for r in (n.result.value if n.result and
                                                                       isinstance(n.result.value, list) else [])]}
             for n in book.name_obj_list]
    json.dump({"sheets": [sheet_view(book, s) for s in book.sheets()], "names": names}, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
