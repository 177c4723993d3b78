#!/usr/bin/python3
"""Generates the report templates shipped with the program:

    /usr/bin/python3 templates/src/make_templates.py [OUTPUT_FOLDER]

Each form module names its workbooks in TEMPLATES (file name -> function that
writes the workbook to a path). The vocabulary (styles, markers, directive
sheets) is in xlsforms.py.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import forms_institution  # noqa: E402
import forms_manager  # noqa: E402


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.makedirs(out, exist_ok=True)
    for module in (forms_institution, forms_manager):
        for name, make in sorted(module.TEMPLATES.items()):
            make(os.path.join(out, name))


if __name__ == "__main__":
    main()
