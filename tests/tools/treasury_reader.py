#!/usr/bin/env python3
"""Reads a treasury text file back and prints its sums as JSON.

Usage: treasury_reader.py FILE SCRIPT FORM

FILE is a treasury file (windows-1251, lines ended by CR LF), SCRIPT the
export-settings script that wrote it and FORM the form code of its
"#FK_FORM" blocks (the file's "КОДФ"). The reader checks the envelope ("#%",
КОДФ, ПРД, РДТ, ВИД, ИСТ in that order, optional keys, "#"), every section
("#@", "ТБ=", "#$", data lines, "#", maybe after a continued envelope
"#%" ... "#" of optional keys only), the footer ("#&" ... "##") and that
each data line has as many "|"-terminated fields as one of its section's
"#OUTPUT_DATA" lists has items. It prints per section and per line key
(the CODE_STR field, else ACCD, else the first field) the sums of the SUMnn
fields. Any fault: a message on stderr and exit 1.
"""

import json
import re
import sys

ENVELOPE = ["КОДФ", "ПРД", "РДТ", "ВИД", "ИСТ"]
SUM = re.compile(r"^SUM\d\d$")


class Fault(Exception):
    pass


def read_lines(path):
    data = open(path, "rb").read()
    try:
        text = data.decode("cp1251")
    except UnicodeDecodeError as e:
        raise Fault(f"{path}: not windows-1251: {e}")
    if text.replace("\r\n", "").count("\n") or text.replace("\r\n", "").count("\r"):
        raise Fault(f"{path}: a line not ended by CR LF")
    if not text.endswith("\r\n"):
        raise Fault(f"{path}: the last line is not ended by CR LF")
    return text[:-2].split("\r\n")


def section_number(text):
    digits = "".join(c for c in text if c.isdigit())
    if not digits:
        raise Fault(f"section without a number: {text!r}")
    return str(int(digits))


def script_outputs(path, form):
    """The item lists of the form's #OUTPUT_DATA lines, by section number."""
    outputs = {}
    current = None
    for raw in read_lines(path):
        line = raw.strip()
        if line.startswith("#FK_FORM="):
            value = line[len("#FK_FORM="):]
            name, _, section = value.partition(",")
            current = section_number(section) if name.strip() == form and section.strip() else None
        elif line.startswith("#OUTPUT_DATA=") and current is not None:
            items = [i.strip() for i in line[len("#OUTPUT_DATA="):].split("|")]
            items = [i for i in items if i and i.upper() != "CRLF"]
            outputs.setdefault(current, []).append(items)
    if not outputs:
        raise Fault(f"{path}: no #OUTPUT_DATA of form {form}")
    return outputs


def read_envelope(lines, at, form, continued=False):
    """The envelope from "#%" to "#"; a continued one (before a later
    section) carries only the optional keys."""
    if lines[at] != "#%":
        raise Fault(f"line {at + 1}: '#%' expected, {lines[at]!r} found")
    at += 1
    for key in [] if continued else ENVELOPE:
        if at >= len(lines) or not lines[at].startswith(key + "="):
            raise Fault(f"line {at + 1}: {key}= expected, {lines[at] if at < len(lines) else 'end'!r} found")
        if key == "КОДФ" and lines[at][len(key) + 1:] != form:
            raise Fault(f"line {at + 1}: form {lines[at]!r}, {form} expected")
        at += 1
    while at < len(lines) and lines[at] != "#":
        if "=" not in lines[at] or lines[at].startswith("#") or lines[at].split("=")[0] in ENVELOPE:
            raise Fault(f"line {at + 1}: an envelope key expected, {lines[at]!r} found")
        at += 1
    if at >= len(lines):
        raise Fault("the envelope is not closed by '#'")
    return at + 1


def number(text, where):
    if text == "":
        return 0.0
    if not re.fullmatch(r"-?\d+(\.\d\d)?", text):
        raise Fault(f"{where}: {text!r} is not an amount")
    return float(text)


def read(path, script, form):
    outputs = script_outputs(script, form)
    lines = read_lines(path)
    at = read_envelope(lines, 0, form)
    sections = {}
    total_lines = 0
    while at < len(lines) and lines[at] != "#&":
        if lines[at] == "#%":
            at = read_envelope(lines, at, form, continued=True)
            continue
        if lines[at] != "#@":
            raise Fault(f"line {at + 1}: '#@' expected, {lines[at]!r} found")
        if at + 2 >= len(lines) or not lines[at + 1].startswith("ТБ=") or lines[at + 2] != "#$":
            raise Fault(f"line {at + 2}: 'ТБ=' and '#$' expected")
        number_text = section_number(lines[at + 1][3:])
        if number_text not in outputs:
            raise Fault(f"line {at + 2}: section {lines[at + 1]!r} has no block in the script")
        section = sections.setdefault(number_text, {"lines": 0, "codes": {}})
        at += 3
        while at < len(lines) and lines[at] != "#":
            line = lines[at]
            where = f"line {at + 1}"
            if line.startswith("#") or not line.endswith("|"):
                raise Fault(f"{where}: a data line ending by '|' expected, {line!r} found")
            fields = line[:-1].split("|")
            items = next((i for i in outputs[number_text] if len(i) == len(fields)), None)
            if items is None:
                counts = sorted({len(i) for i in outputs[number_text]})
                raise Fault(f"{where}: {len(fields)} fields, the section's blocks have {counts}: {line!r}")
            values = dict(zip(items, fields))
            section["lines"] += 1
            total_lines += 1
            if items[0] == "*":  # a total line repeats what the detail lines hold
                at += 1
                continue
            key = values.get("CODE_STR", values.get("ACCD", fields[0]))
            sums = section["codes"].setdefault(key, {})
            for item, field in values.items():
                if SUM.match(item):
                    sums[item] = round(sums.get(item, 0.0) + number(field, where), 2)
            at += 1
        if at >= len(lines):
            raise Fault(f"section {number_text} is not closed by '#'")
        at += 1
    if at >= len(lines):
        raise Fault("no footer '#&'")
    footer = lines[at:]
    if footer[-1] != "##" or footer.count("##") != 1:
        raise Fault("the footer does not end with '##'")
    inside = False
    for n, line in enumerate(footer[:-1], start=at + 1):
        if line in ("#&", "#~") and not inside:
            inside = True
        elif line == "#" and inside:
            inside = False
        elif not inside or "=" not in line:
            raise Fault(f"line {n}: {line!r} out of place in the footer")
    if inside:
        raise Fault("a footer part is not closed by '#'")
    return {"form": form, "lines": total_lines, "sections": sections}


def main(argv):
    if len(argv) != 4:
        print("usage: treasury_reader.py FILE SCRIPT FORM", file=sys.stderr)
        return 2
    try:
        result = read(argv[1], argv[2], argv[3])
    except (Fault, OSError) as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 1
    json.dump(result, sys.stdout, ensure_ascii=False, sort_keys=True, indent=1)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
