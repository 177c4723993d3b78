#!/usr/bin/python3
"""Generates the export-settings scripts and XML skeletons shipped in TEMPLATES/:

    /usr/bin/python3 templates/src/make_scripts.py [OUTPUT_FOLDER]

The scripts are edited as UTF-8 text in templates/src/scripts/*.txt and written
here in the encodings their readers expect: FK_EXPORT.TXT, FNS_EXPORT.TXT and
GMU_EXPORT.TXT in windows-1251 with CR LF line ends. The skeletons are built
from the line list of form 0503737 below: FNS_0503737.XML (tax service) in
windows-1251 with CR LF, GMU_0503737.XML (portal) in UTF-8 without a byte-order
mark, CR LF.

Skeleton lines carry a 12-character prefix that the exporter cuts off:
  "............"  an ordinary line, copied as it stands;
  "Раздел=N    "  a section marker (its written part is an XML comment);
  "CODESTR=LLL="  a data line of form line LLL, whose value placeholders
                  SUM01 ... SUM07 receive graphs 4 ... 10 of the report.
The header ends at the line ".........../HEAD", which is not written.
The layouts and their public sources are described in docs/formats/.

The generated files are committed, so that a change shows as a diff of the
sources and of the shipped files.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = ("FK_EXPORT", "FNS_EXPORT", "GMU_EXPORT")

PLAIN = "." * 12
HEAD_END = "." * 7 + "/HEAD"  # 12 characters, dropped with the header

# Form 0503737 in the layout in force (template version 002): sections of the
# form and their lines as (line code, analytic code); "x" marks a line without
# an analytic code.
SECTIONS_737 = [
    ("1. Доходы учреждения", [
        ("010", "x"), ("030", "120"), ("040", "130"), ("041", "131"), ("042", "134"), ("043", "135"),
        ("050", "140"), ("060", "150"), ("061", "152"), ("062", "155"), ("070", "160"), ("071", "162"),
        ("090", "180"), ("100", "400"), ("110", "410"), ("120", "420"), ("130", "430"), ("140", "440")]),
    ("2. Расходы учреждения", [
        ("200", "x"), ("210", "100"), ("211", "111"), ("212", "112"), ("213", "119"), ("220", "200"),
        ("221", "243"), ("222", "244"), ("223", "247"), ("230", "300"), ("231", "321"), ("232", "340"),
        ("233", "350"), ("240", "850"), ("241", "851"), ("242", "852"), ("243", "853"), ("250", "800"),
        ("251", "831"), ("260", "400"), ("261", "406"), ("262", "407")]),
    ("Результат исполнения (дефицит / профицит)", [("450", "x")]),
    ("3. Источники финансирования дефицита средств", [
        ("500", "x"), ("520", "x"), ("620", "x"), ("700", "x"), ("710", "510"), ("720", "610"),
        ("730", "x"), ("731", "510"), ("732", "610"), ("820", "x"), ("821", "510"), ("822", "610")]),
    ("4. Сведения о возвратах остатков субсидий и расходов прошлых лет", [("951", "510")]),
]

# The kinds of financing of 0503737 in the layout in force (its sheets; the
# type-3 sheet is gone from template version 002 on): 2 own revenue, 4 the
# state task subsidy, 5 subsidies for other purposes, 6 capital investment,
# 7 compulsory medical insurance. The tax file has one "ОтчетПланФХД" per kind.
FIN_KINDS_737 = ["2", "4", "5", "6", "7"]

# Graphs 4 ... 10 of 0503737: (tax attribute, portal element).
AMOUNTS_737 = [
    ("УтвПлан", "approvedPlan"),
    ("ИспЛицСч", "execPersonalAccounts"),
    ("ИспБанкСч", "execBankAccounts"),
    ("ИспКасса", "execCashDesk"),
    ("ИспНекас", "execNonCash"),
    ("ИспВсего", "execTotal"),
    ("НеИсп", "notExecuted"),
]

# The elements of the tax file's sections, in the order of the published
# format of "ОтчетПланФХД" (Доход, Расход, РезИсполн, ИстФинанс, СвВозврПрЛет).
# A section without an element name is one line written as an element of its own.
TAX_SECTIONS = ["Доход", "Расход", None, "ИстФинанс", "СвВозврПрЛет"]
TAX_SINGLE = {"450": "РезИсполн"}
PORTAL_SECTIONS = ["incomes", "expenses", "result", "sources", "returns"]


def placeholder(n):
    return "SUM%02d" % n


def data_prefix(line):
    prefix = "CODESTR=%s=" % line
    if len(prefix) != 12:
        raise ValueError("line code %r does not make a 12-character prefix" % line)
    return prefix


def section_prefix(number):
    prefix = ("Раздел=%s" % number).ljust(12)
    if len(prefix) != 12:
        raise ValueError("section number %r does not fit the prefix" % number)
    return prefix


def tax_skeleton():
    lines = [
        PLAIN + '<?xml version="1.0" encoding="windows-1251"?>',
        PLAIN + '<Файл ИдФайл="IDNAME" ВерсПрог="RDX Vestra 1.0" ВерсФорм="1.00">',
        PLAIN + '<Документ ДатаДок="DATA" ОтчГод="YEAR" ДатаОтч="DATESOZD">',
        PLAIN + '<СвНП НаимОрг="ORGNAME" ИННЮЛ="INN" КПП="KPP" &ОКВЭД="OKVED"& &ОКПО="OKPO"& &ОКТМО="OKTMO"&/>',
        PLAIN + '<Подписант>',
        PLAIN + '<ФИО Фамилия="FAM" Имя="IMY" Отчество="OTCH"/>',
        PLAIN + '</Подписант>',
        HEAD_END,
    ]
    # One "ОтчетПланФХД" per kind of financing, each in a section numbered by
    # the kind's code: the script's block of a kind names that section, and the
    # engine matches its rows to the lines of its own section only. The kind is
    # written in "ВидФО" as it stands, so a kind without data still has its
    # element, with zeros.
    for kind in FIN_KINDS_737:
        lines.append(section_prefix(kind) + "<!-- 0503737, вид финансового обеспечения %s -->" % kind)
        lines.append(PLAIN + '<ОтчетПланФХД ВидФО="%s" ОКЕИ="383">' % kind)
        for element, (_, rows) in zip(TAX_SECTIONS, SECTIONS_737):
            if element:
                lines.append(PLAIN + "<%s>" % element)
            for line, analytic in rows:
                name = TAX_SINGLE.get(line, "Стр")
                attrs = ['КодСтр="%s"' % line]
                if analytic != "x":
                    attrs.append('КодАналит="%s"' % analytic)
                attrs += ['%s="%s"' % (a, placeholder(i + 1)) for i, (a, _) in enumerate(AMOUNTS_737)]
                lines.append(data_prefix(line) + "<%s %s/>" % (name, " ".join(attrs)))
            if element:
                lines.append(PLAIN + "</%s>" % element)
        lines.append(PLAIN + "</ОтчетПланФХД>")
    lines += [PLAIN + "</Документ>", PLAIN + "</Файл>"]
    return lines


def portal_skeleton():
    lines = [
        PLAIN + '<?xml version="1.0" encoding="UTF-8"?>',
        PLAIN + "<reportF0503737>",
        PLAIN + "<documentId>ID</documentId>",
        PLAIN + "<createDateTime>DATA</createDateTime>",
        PLAIN + "<position>",
        PLAIN + "<positionId>POSIT</positionId>",
        PLAIN + "<changeDateTime>CHANGEDATE</changeDateTime>",
        PLAIN + "<placer><inn>INN</inn><okpo>OKPO</okpo><oktmo>OKTMO</oktmo></placer>",
        PLAIN + "<founder><fullName>FOUNDERNAME</fullName> &<okpo>FOUAUTOKP</okpo>&</founder>",
        PLAIN + "<reportDate>DATE</reportDate>",
        PLAIN + "<reportYear>FORPERIOD</reportYear>",
        PLAIN + "<periodicity>PERIODICITY</periodicity>",
        PLAIN + "<financialSupport>FIN</financialSupport>",
        HEAD_END,
        section_prefix("1") + "<!-- 0503737 -->",
    ]
    for element, (_, rows) in zip(PORTAL_SECTIONS, SECTIONS_737):
        lines.append(PLAIN + "<%s>" % element)
        for line, analytic in rows:
            values = "".join("<%s>%s</%s>" % (e, placeholder(i + 1), e) for i, (_, e) in enumerate(AMOUNTS_737))
            lines.append(data_prefix(line) + "<line><lineCode>%s</lineCode><analyticCode>%s</analyticCode>%s</line>"
                         % (line, analytic, values))
        lines.append(PLAIN + "</%s>" % element)
    lines += [PLAIN + "</position>", PLAIN + "</reportF0503737>"]
    return lines


def write(path, lines, encoding):
    """Writes the lines with CR LF ends; a character the encoding cannot hold stops the run."""
    data = "".join(l + "\r\n" for l in lines).encode(encoding)
    with open(path, "wb") as f:
        f.write(data)


def read_source(name):
    with open(os.path.join(HERE, "scripts", name + ".txt"), encoding="utf-8") as f:
        text = f.read()
    if "\r" in text:
        raise ValueError("%s.txt: the source keeps LF line ends" % name)
    return text.rstrip("\n").split("\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(HERE)
    os.makedirs(out, exist_ok=True)
    for name in SCRIPTS:
        write(os.path.join(out, name + ".TXT"), read_source(name), "cp1251")
    write(os.path.join(out, "FNS_0503737.XML"), tax_skeleton(), "cp1251")
    write(os.path.join(out, "GMU_0503737.XML"), portal_skeleton(), "utf-8")


if __name__ == "__main__":
    main()
