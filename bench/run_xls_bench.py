#!/usr/bin/python3
"""Times our .xls reader (rdx_xls_bench) against python3-xlrd with formatting_info=True on the
corpus and on a large workbook generated with python3-xlwt, in one run, and measures our peak
resident memory on the large file.
Usage: /usr/bin/python3 bench/run_xls_bench.py BUILD/bench/rdx_xls_bench [CORPUS_DIR]"""
import json
import os
import subprocess
import sys
import tempfile
import time

import xlrd

HERE = os.path.dirname(os.path.abspath(__file__))


def xlrd_read(path):
    """Opens with formatting and touches every cell's value and format record."""
    book = xlrd.open_workbook(path, formatting_info=True)
    touched = 0
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.row_len(r)):
                cell = sheet.cell(r, c)
                xf = book.xf_list[cell.xf_index] if cell.xf_index is not None and cell.xf_index >= 0 else None
                touched += (cell.value != "") + (xf is not None and book.font_list[xf.font_index].bold)
    return touched


def best_of(n, fn):
    best = None
    for _ in range(n):
        t = time.perf_counter()
        fn()
        dt = time.perf_counter() - t
        best = dt if best is None or dt < best else best
    return best


def main():
    bench = os.path.abspath(sys.argv[1])
    corpus = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "..", "shared", "xls-corpus"))
    files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".xls") and "pwd" not in f)
    with tempfile.TemporaryDirectory() as tmp:
        large = os.path.join(tmp, "large.xls")
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_large_xls.py"), large], check=True)
        env = dict(os.environ, RDX_XLS_CORPUS=corpus, RDX_XLS_BENCH_FILE=large)
        out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=1"], env=env, check=True,
                             capture_output=True, text=True).stdout
        ours = {b["name"]: b["real_time"] / 1000.0 for b in json.loads(out)["benchmarks"]}  # ms -> s
        rss = json.loads(subprocess.run([bench, "--peak-rss", large], check=True, capture_output=True, text=True).stdout)
        xl_large = best_of(3, lambda: xlrd_read(large))
        xl_corpus = best_of(3, lambda: [xlrd_read(f) for f in files])
        size = os.path.getsize(large)

    rows = [
        ("corpus (%d files)" % len(files), ours["BM_ReadCorpus"], xl_corpus),
        ("large, 300000 cells, values+styles", ours["BM_ReadLarge/0"], xl_large),
        ("large, also every displayed text", ours["BM_ReadLarge/1"], xl_large),
    ]
    print("%-40s %12s %12s %8s" % ("workbook", "ours, ms", "xlrd, ms", "ratio"))
    for name, a, b in rows:
        print("%-40s %12.2f %12.2f %7.1fx" % (name, a * 1000, b * 1000, b / a))
    peak = rss["peak_rss_kb"] * 1024
    grown = (rss["peak_rss_kb"] - rss["rss_before_kb"]) * 1024
    print("large file: %d bytes; peak RSS %.1f MB (%.1fx the file), of it %.1f MB for reading (%.1fx)"
          % (size, peak / 1e6, peak / size, grown / 1e6, grown / size))
    ratio = xl_large / ours["BM_ReadLarge/0"]
    print("target >= 20x on the large workbook: %s; peak RSS < 10x file size: %s"
          % ("met" if ratio >= 20 else "NOT met", "met" if peak < 10 * size else "NOT met"))


if __name__ == "__main__":
    main()
