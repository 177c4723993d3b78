// Reading .xls workbooks with formatting into grids: every real file of the
// corpus (RDX_XLS_CORPUS) and a large generated workbook (RDX_XLS_BENCH_FILE).
// `rdx_xls_bench --peak-rss FILE` reads FILE once and prints the peak resident
// memory instead. bench/run_xls_bench.py runs both and compares with xlrd.

#include "xls/Workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {

// Reads every sheet and touches every cell's value and style, as the xlrd side
// touches every cell's value and format record; with `texts` also the text as
// displayed (numbers formatted).
qint64 ReadWorkbook(const QString& path, bool texts) {
  TXlsWorkbook book;
  TGridBook grids;
  if (!book.Open(path) || !book.ImportAll(grids)) return -1;
  qint64 touched = 0;
  for (const auto& g : grids.Sheets)
    for (int r = 0; r < g->RowCount(); ++r)
      for (int c = 0; c < g->ColCount(); ++c) {
        const QVariant v = g->Value(r, c);
        const TCellStyle& s = g->CellStyle(r, c);
        touched += v.isValid() + s.Bold;
        if (texts) touched += g->Text(r, c).size();
      }
  return touched;
}

QStringList CorpusFiles() {
  QStringList files;
  const QDir dir(qEnvironmentVariable("RDX_XLS_CORPUS"));
  for (const QString& f : dir.entryList({QStringLiteral("*.xls")}, QDir::Files, QDir::Name))
    if (!f.contains(QLatin1String("pwd"))) files << dir.filePath(f);
  return files;
}

void BM_ReadCorpus(benchmark::State& state) {
  const QStringList files = CorpusFiles();
  if (files.isEmpty()) {
    state.SkipWithError("RDX_XLS_CORPUS is not set");
    return;
  }
  for (auto _ : state)
    for (const QString& f : files) benchmark::DoNotOptimize(ReadWorkbook(f, false));
}

void BM_ReadLarge(benchmark::State& state) {
  const QString file = qEnvironmentVariable("RDX_XLS_BENCH_FILE");
  if (file.isEmpty()) {
    state.SkipWithError("RDX_XLS_BENCH_FILE is not set");
    return;
  }
  const bool texts = state.range(0) != 0;
  for (auto _ : state) {
    const qint64 n = ReadWorkbook(file, texts);
    if (n < 0) state.SkipWithError("the file cannot be read");
    benchmark::DoNotOptimize(n);
  }
}

BENCHMARK(BM_ReadCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLarge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

long CurrentRssKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--peak-rss") == 0) {
    const long before = CurrentRssKb();
    const qint64 n = ReadWorkbook(QString::fromLocal8Bit(argv[2]), true);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("{\"cells_touched\": %lld, \"rss_before_kb\": %ld, \"peak_rss_kb\": %ld, \"file_size\": %lld}\n",
                static_cast<long long>(n), before, ru.ru_maxrss, static_cast<long long>(QFile(QString::fromLocal8Bit(argv[2])).size()));
    return n < 0 ? 1 : 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
