#!/usr/bin/python3
"""The workbook vocabulary of report templates: styles, cell markers and a sheet
whose first rows are directives. Used by the generators of the shipped
templates and of the test templates.

A template is an .xls workbook: the form as the user sees it (texts, merges,
borders, widths, page breaks) and its definition. Directive rows at the top of a
sheet ("#KEY=VALUE" in column A) describe groups of repeated rows, their sort
order and totals; a cell marker "visible text&ITEM;ITEM...&" declares a field:
U (input), A (computed, "=formula"), C (constant), with the value type S/I/F
after the letter, then "_" and the field number; FLD_xxx names the record
attribute a group column shows; Snnn sets the line code of the form line.
Computed cells are filled pure yellow.

The generated files are committed, so that a change shows as a diff of the
generator and of the workbooks.
"""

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


