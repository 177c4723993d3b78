// The reader against real Excel files and python3-xlrd, hand-made records that
// Excel writes (CONTINUE, RK, MULRK, MULBLANK, FORMULA + STRING, BIFF5), and
// hostile input.
#include "TestSupport.h"
#include "XlsTestUtil.h"
#include "xls/Cfb.h"
#include "xls/Dump.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace biff;

namespace {

QByteArray Body(const TRecordBuilder& b) { return b.data; }

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ReaderTest, CorpusAgreesWithXlrd) {
  const QStringList files = ReadableCorpusFiles();
  if (files.isEmpty()) GTEST_SKIP() << "no corpus beside the source tree";
  const QStringList keys = {"name", "last_row", "last_col", "merges", "col_widths", "row_heights", "hidden_rows", "page_breaks"};
  const QStringList fields = {"value", "bg", "fg", "bold", "italic", "indent", "halign"};
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    QString error;
    const QJsonObject expected = XlrdView(file, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QJsonObject actual;
    ASSERT_TRUE(Succeeded(DumpWorkbook(file, -1, actual)));
    const QStringList diffs = CompareViews(expected, actual, keys, fields);
    EXPECT_TRUE(diffs.isEmpty()) << diffs.join('\n').toStdString();
  }
}

TEST(ReaderTest, CorpusDetails) {
  if (CorpusDir().isEmpty()) GTEST_SKIP() << "no corpus beside the source tree";
  TXlsWorkbook book;
  ASSERT_TRUE(book.Open(CorpusDir() + "/poi__56325.xls")) << book.GetLastError().toStdString();
  EXPECT_EQ(book.SheetNames(), (QStringList{"Лист1", "Лист2", "Лист3"}));
  ASSERT_TRUE(book.Open(CorpusDir() + "/xlrd__formula_test_sjmachin.xls")) << book.GetLastError().toStdString();
  EXPECT_EQ(book.SelectedSheet(), -1);
  EXPECT_FALSE(book.CellValue(1, 1).isValid()) << "nothing to read before a sheet is selected";
  ASSERT_TRUE(book.SelectSheet(0));
  // Cached formula results: text through STRING, boolean, error.
  EXPECT_EQ(book.CellValue(4, 2), QVariant(QStringLiteral("ABCDEF")));
  EXPECT_EQ(book.CellText(8, 2), QStringLiteral("МОСКВА Москва"));
  EXPECT_EQ(book.CellText(6, 2), QStringLiteral("ИСТИНА"));
  EXPECT_EQ(book.CellText(7, 2), QStringLiteral("#ДЕЛ/0!"));
  EXPECT_FALSE(book.CellValue(7, 2).isValid());
  ASSERT_TRUE(book.Open(CorpusDir() + "/ExcelDataReader__Test_Encoding_Formula_Date_1520.xls")) << book.GetLastError().toStdString();
  ASSERT_TRUE(book.SelectSheet(0));
  EXPECT_EQ(book.CellText(3, 2), QStringLiteral("01.02.1999"));
  EXPECT_EQ(book.CellText(3, 5), QStringLiteral("11:00"));
  EXPECT_EQ(book.CellText(6, 1), QStringLiteral("Изображение дня"));
}

TEST(ReaderTest, EncryptedFileIsRefused) {
  if (CorpusDir().isEmpty()) GTEST_SKIP() << "no corpus beside the source tree";
  TXlsWorkbook book;
  EXPECT_FALSE(book.Open(EncryptedCorpusFile()));
  EXPECT_EQ(book.GetLastError(), QStringLiteral("Файл зашифрован паролем: ") + EncryptedCorpusFile());
  EXPECT_FALSE(book.IsOpen());
  EXPECT_EQ(book.SheetCount(), 0);
}

TEST(ReaderTest, Biff5CorpusFile) {
  if (CorpusDir().isEmpty()) GTEST_SKIP() << "no corpus beside the source tree";
  TXlsWorkbook book;
  ASSERT_TRUE(book.Open(Biff5CorpusFile())) << book.GetLastError().toStdString();
  EXPECT_EQ(book.Globals().Biff, 5);
  EXPECT_EQ(book.Globals().CodePage, 1252);
  EXPECT_EQ(book.SheetNames(), QStringList{"Sheet1"});
  ASSERT_FALSE(book.Globals().Fonts.empty());
  EXPECT_EQ(book.Globals().Fonts[0].Name, QStringLiteral("Calibri"));
  EXPECT_EQ(book.Globals().FormatCode(5), QStringLiteral("#,##0\\ \"kr\";\\-#,##0\\ \"kr\""));
  TGrid grid;
  EXPECT_TRUE(book.ImportSheet(0, grid));
}

// A BIFF5 workbook in windows-1251 with a LABEL, an RSTRING, numbers and a
// formula with a text result (STRING in the code page).
TEST(ReaderTest, Biff5TextInItsCodePage) {
  const QByteArray cyr = QByteArray::fromHex("cff0e8e2e5f2");  // "Привет" in windows-1251
  TBiffBook b;
  b.Version = 0x0500;
  b.Stream = QStringLiteral("Book");
  b.Globals << TBiffBook::TRec{rCodePage, Body(TRecordBuilder().U16(1251))};
  TRecordBuilder font;
  font.U16(200).U16(0).U16(0x7FFF).U16(700).U16(0).U8(0).U8(0).U8(204).U8(0).U8(5).Bytes(QByteArray::fromHex("c0f0e8e0eb"));
  b.Globals << TBiffBook::TRec{rFont, font.data};
  for (int i = 0; i < 16; ++i) b.Globals << TBiffBook::TRec{rXf, QByteArray(16, '\0')};
  b.Globals << TBiffBook::TRec{rFormat, Body(TRecordBuilder().U16(164).U8(4).Bytes("0.00"))};
  TRecordBuilder xf;  // XF 16: format 164, pattern solid in palette colour 13 (yellow)
  xf.U16(0).U16(164).U16(1).U8(0x21).U8(0).U32(13 | (65 << 7) | (1 << 16)).U32(0);
  b.Globals << TBiffBook::TRec{rXf, xf.data};
  TBiffBook::TRec label{rLabel, Body(TRecordBuilder().U16(0).U16(0).U16(15).U16(quint16(cyr.size())).Bytes(cyr))};
  TBiffBook::TRec rstring{rRString, Body(TRecordBuilder().U16(1).U16(0).U16(15).U16(quint16(cyr.size())).Bytes(cyr).U8(0))};
  TBiffBook::TRec number{rNumber, Body(TRecordBuilder().U16(0).U16(1).U16(16).F64(2.5))};
  TRecordBuilder formula;
  formula.U16(2).U16(0).U16(15).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U16(0xFFFF).U16(0).U32(0).U16(0);
  TBiffBook::TRec str{rString, Body(TRecordBuilder().U16(quint16(cyr.size())).Bytes(cyr))};
  b.Sheets << qMakePair(QStringLiteral("List"), QList<TBiffBook::TRec>{label, rstring, number, {rFormula, formula.data}, str});
  TXlsWorkbook book;
  ASSERT_TRUE(book.OpenData(b.Build(), QStringLiteral("biff5"))) << book.GetLastError().toStdString();
  EXPECT_EQ(book.Globals().Fonts[0].Name, QStringLiteral("Ариал"));
  TGrid grid;
  ASSERT_TRUE(book.ImportSheet(0, grid)) << book.GetLastError().toStdString();
  EXPECT_EQ(grid.Text(0, 0), QStringLiteral("Привет"));
  EXPECT_EQ(grid.Text(1, 0), QStringLiteral("Привет"));
  EXPECT_EQ(grid.Text(2, 0), QStringLiteral("Привет"));
  EXPECT_EQ(grid.Text(0, 1), QStringLiteral("2,50"));
  EXPECT_EQ(grid.CellStyle(0, 1).Fill, 0xFFFF00);
  EXPECT_TRUE(grid.CellStyle(0, 0).Bold);
}

// Records as Excel writes them: a shared string split inside its characters
// (the flag byte repeats and changes from Latin-1 to UTF-16), a wrong unique
// count, RK/MULRK/MULBLANK, FORMULA + STRING, cells without ROW records and
// out of order, MERGEDCELLS in two records, BIFF8 page breaks.
TEST(ReaderTest, RecordsAsExcelWritesThem) {
  TBiffBook b;
  for (int i = 0; i < 16; ++i) b.Globals << TBiffBook::TRec{rXf, QByteArray(20, '\0')};
  // SST: count says 5 unique strings, there are 3. String 1 is "abcПривет": three
  // Latin-1 characters in the SST record, the rest in a CONTINUE record as UTF-16.
  TRecordBuilder sst;
  sst.U32(9).U32(5);
  sst.U16(2).U8(0).Bytes("ok");
  sst.U16(9).U8(0).Bytes("abc");
  TRecordBuilder cont;
  cont.U8(1);
  for (QChar c : QStringLiteral("Привет")) cont.U16(c.unicode());
  cont.U16(3).U8(0x08).U16(1).Bytes("xyz").U32(0);  // rich text run skipped
  b.Globals << TBiffBook::TRec{rSst, sst.data} << TBiffBook::TRec{rContinue, cont.data};
  QList<TBiffBook::TRec> sheet;
  sheet << TBiffBook::TRec{rLabelSst, Body(TRecordBuilder().U16(3).U16(0).U16(15).U32(1))};
  sheet << TBiffBook::TRec{rLabelSst, Body(TRecordBuilder().U16(0).U16(2).U16(15).U32(2))};  // out of order
  sheet << TBiffBook::TRec{rLabelSst, Body(TRecordBuilder().U16(0).U16(3).U16(15).U32(77))};  // past the table
  sheet << TBiffBook::TRec{rRk, Body(TRecordBuilder().U16(1).U16(0).U16(15).U32((1234u << 2) | 3))};  // 12.34
  TRecordBuilder mulrk;
  mulrk.U16(1).U16(1).U16(15).U32((7u << 2) | 2).U16(15).U32(0x3FF00000).U16(2);  // 7, 1.0
  sheet << TBiffBook::TRec{rMulRk, mulrk.data};
  sheet << TBiffBook::TRec{rMulBlank, Body(TRecordBuilder().U16(2).U16(4).U16(15).U16(15).U16(5))};
  TRecordBuilder formula;
  formula.U16(4).U16(0).U16(15).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U16(0xFFFF).U16(0).U32(0).U16(0);
  sheet << TBiffBook::TRec{rFormula, formula.data} << TBiffBook::TRec{rShrFmla, QByteArray(10, '\0')};
  sheet << TBiffBook::TRec{rString, Body(TRecordBuilder().UnicodeString(QStringLiteral("итог")))};
  TRecordBuilder numFormula;
  numFormula.U16(4).U16(1).U16(15).F64(-3.5).U16(0).U32(0).U16(0);
  sheet << TBiffBook::TRec{rFormula, numFormula.data};
  sheet << TBiffBook::TRec{rMergedCells, Body(TRecordBuilder().U16(1).U16(5).U16(6).U16(0).U16(1))};
  sheet << TBiffBook::TRec{rMergedCells, Body(TRecordBuilder().U16(1).U16(7).U16(7).U16(0).U16(3))};
  sheet << TBiffBook::TRec{rHPageBreaks, Body(TRecordBuilder().U16(2).U16(3).U16(0).U16(255).U16(6).U16(0).U16(255))};
  b.Sheets << qMakePair(QStringLiteral("S"), sheet);

  TXlsWorkbook book;
  ASSERT_TRUE(book.OpenData(b.Build(), QStringLiteral("made"))) << book.GetLastError().toStdString();
  EXPECT_EQ(book.Globals().Sst.size(), 3u);
  TGrid g;
  ASSERT_TRUE(book.ImportSheet(0, g)) << book.GetLastError().toStdString();
  EXPECT_EQ(g.Text(3, 0), QStringLiteral("abcПривет"));
  EXPECT_EQ(g.Text(0, 2), QStringLiteral("xyz"));
  EXPECT_EQ(g.Text(0, 3), QString());
  EXPECT_EQ(g.Value(1, 0), QVariant(12.34));
  EXPECT_EQ(g.Value(1, 1), QVariant(7.0));
  EXPECT_EQ(g.Value(1, 2), QVariant(1.0));
  EXPECT_EQ(g.Text(4, 0), QStringLiteral("итог"));
  EXPECT_EQ(g.Text(4, 1), QStringLiteral("-3,5"));
  EXPECT_NE(g.CellStyleIndex(2, 5), 0) << "MULBLANK cells are formatted blanks";
  EXPECT_EQ(book.LastRow(), 8) << "merged ranges count as used, as for xlrd";
  EXPECT_EQ(book.LastCol(), 6);
  EXPECT_EQ(g.Merges(), (std::vector<TMerge>{{5, 0, 6, 1}, {7, 0, 7, 3}}));
  EXPECT_EQ(g.PageBreaks(), (std::vector<int>{3, 6}));
}

// The start row, the start-of-import callback and reading without a grid, on
// a fixture written by python3-xlwt.
TEST(ReaderTest, StartRowCallbackAndCellAccess) {
  const QString file = XlwtFixture(QStringLiteral("template.xls"));
  TXlsWorkbook book;
  ASSERT_TRUE(book.Open(file)) << book.GetLastError().toStdString();
  EXPECT_EQ(book.SheetNames(), (QStringList{"1", "Прочее"}));
  EXPECT_EQ(book.ActiveSheet(), 1);
  TXlsImportOptions options;
  int seenActive = -1, seenLast = -1;
  options.OnStartImport = [&](TXlsWorkbook& wb, int& start) {
    seenActive = wb.ActiveSheet();
    seenLast = wb.LastRow();
    start = 1;
    while (start <= wb.LastRow() && wb.CellValue(start, 1).toString().trimmed().startsWith('#')) ++start;
  };
  TGrid grid;
  ASSERT_TRUE(book.ImportSheet(QStringLiteral("1"), grid, options)) << book.GetLastError().toStdString();
  EXPECT_EQ(seenActive, 1);
  EXPECT_EQ(seenLast, 40);
  EXPECT_EQ(grid.SheetName, QStringLiteral("1"));
  EXPECT_EQ(grid.Text(0, 0), QStringLiteral("Отчет об исполнении бюджета")) << "sheet row 4 is grid row 0";
  EXPECT_EQ(grid.RowCount(), 37);
  std::vector<TMerge> merges = grid.Merges();
  std::sort(merges.begin(), merges.end(), [](const TMerge& a, const TMerge& b) { return a.Row1 < b.Row1; });
  EXPECT_EQ(merges, (std::vector<TMerge>{{0, 0, 0, 3}, {5, 1, 6, 2}}));
  EXPECT_EQ(grid.RowHeight(1), 600);
  EXPECT_TRUE(grid.RowHidden(4));
  EXPECT_EQ(grid.PageBreaks(), (std::vector<int>{6, 12})) << "breaks stay in sheet rows";
  EXPECT_EQ(grid.Text(2, 0), QStringLiteral("1\u00A0234\u00A0567,89"));
  EXPECT_EQ(grid.Text(2, 1), QStringLiteral("042"));
  EXPECT_EQ(grid.Text(2, 2), QStringLiteral("12,34%"));
  EXPECT_EQ(grid.Text(2, 3), QStringLiteral("15.03.2024"));
  EXPECT_EQ(grid.CellStyle(1, 0).Fill, 0xFFFF00);
  EXPECT_EQ(grid.CellStyle(1, 1).Fill, 0xC86432) << "custom palette entry";
  EXPECT_EQ(grid.CellStyle(1, 1).FontColor, 0xFF0000);
  EXPECT_TRUE(grid.CellStyle(1, 1).Italic);
  EXPECT_EQ(grid.CellStyle(1, 2).Underline, 1);
  EXPECT_TRUE(grid.CellStyle(1, 0).Wrap);
  EXPECT_EQ(grid.CellStyle(1, 0).Bottom.Style, 1);
  EXPECT_EQ(grid.CellStyle(1, 0).FontName, QStringLiteral("Times New Roman"));
  EXPECT_EQ(grid.CellStyle(1, 0).FontHeight, 240);
  EXPECT_EQ(grid.CellStyle(0, 0).HAlign, THAlign::Center);
  EXPECT_EQ(grid.Text(8, 0).size(), 5000) << "a shared string continued over records";
  EXPECT_EQ(grid.ColWidth(0), 8000);
  EXPECT_EQ(grid.ColWidth(1), -1);

  // Without a grid.
  ASSERT_TRUE(book.SelectSheet(0));
  EXPECT_EQ(book.LastRow(), 40);
  EXPECT_EQ(book.LastCol(), 4);
  EXPECT_EQ(book.CellValue(6, 2), QVariant(42.0));
  EXPECT_EQ(book.CellText(6, 2), QStringLiteral("042"));
  EXPECT_EQ(book.CellIndent(7, 1), 2);
  EXPECT_EQ(book.CellIndent(8, 1), 3);
  EXPECT_EQ(book.CellValue(200, 1), QVariant());
  EXPECT_EQ(book.CellValue(0, 0), QVariant());

  // By name, ignoring case; an unknown name takes the first sheet.
  ASSERT_TRUE(book.ImportSheet(QStringLiteral("прочее"), grid));
  EXPECT_EQ(grid.Text(0, 0), QStringLiteral("Лист два"));
  ASSERT_TRUE(book.ImportSheet(QStringLiteral("нет такого"), grid));
  EXPECT_EQ(grid.SheetName, QStringLiteral("1"));
  EXPECT_FALSE(book.ImportSheet(5, grid));
  EXPECT_EQ(grid.RowCount(), 0);
}

TEST(ReaderTest, XlwtFixtureAgreesWithXlrd) {
  const QString file = XlwtFixture(QStringLiteral("template.xls"));
  QString error;
  const QJsonObject expected = XlrdView(file, &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  QJsonObject actual;
  ASSERT_TRUE(Succeeded(DumpWorkbook(file, -1, actual)));
  const QStringList diffs = CompareViews(expected, actual,
                                         {"name", "last_row", "last_col", "merges", "col_widths", "row_heights", "hidden_rows", "page_breaks"},
                                         {"value", "bg", "fg", "bold", "italic", "indent", "halign"});
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join('\n').toStdString();
}

// Damaged input: a clear message, never a crash or a hang.
TEST(ReaderTest, DamagedFilesGiveAClearError) {
  const QString damaged = QStringLiteral("Файл поврежден или не является книгой Excel: ");
  QByteArray good;
  if (!CorpusDir().isEmpty()) good = ReadAll(CorpusDir() + "/poi__15375.xls");
  if (good.isEmpty()) good = TBiffBook{}.Build();
  QByteArray loop = good;  // the directory's FAT entry points at itself
  const quint32 dirStart = qFromLittleEndian<quint32>(loop.constData() + 0x30);
  const quint32 fatSector = qFromLittleEndian<quint32>(loop.constData() + 0x4C);
  qToLittleEndian<quint32>(dirStart, loop.data() + (fatSector + 1) * 512 + 4 * dirStart);
  QByteArray hugeFat = good;  // a FAT sector count far beyond the file
  qToLittleEndian<quint32>(0x7FFFFFFF, hugeFat.data() + 0x2C);
  TBiffBook cut;  // a workbook stream that ends inside a record
  QByteArray stream = cut.BuildStream();
  stream.chop(4);  // the EOF
  AppendRecord(stream, rSst, QByteArray(8000, 'x'));
  stream.chop(3000);
  TBiffBook badOffset;
  badOffset.Sheets << qMakePair(QStringLiteral("S"), QList<TBiffBook::TRec>{});
  QByteArray badOffsetStream = badOffset.BuildStream();
  const struct {
    const char* Name;
    QByteArray Data;
  } cases[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("просто текст, не книга").repeated(40)},
      {"half", good.left(good.size() / 2)},
      {"header only", good.left(512)},
      {"fat loop", loop},
      {"huge fat", hugeFat},
      {"cut record", BuildCfb({{QStringLiteral("Workbook"), stream.left(stream.size())}})},
      {"no workbook stream", BuildCfb({{QStringLiteral("Other"), QByteArray(5000, 'x')}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TXlsWorkbook book;
    TGridBook grids;
    const bool ok = book.OpenData(c.Data, QStringLiteral("x.xls")) && book.ImportAll(grids);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(book.GetLastError().startsWith(damaged)) << book.GetLastError().toStdString();
  }
  // A sheet whose BOF lies past the end of the stream.
  qToLittleEndian<quint32>(0x7FFFFFF0, badOffsetStream.data() + badOffsetStream.indexOf(QByteArray::fromHex("85000900")) + 4);
  TXlsWorkbook book;
  TGrid grid;
  EXPECT_FALSE(book.OpenData(BuildCfb({{QStringLiteral("Workbook"), badOffsetStream}}), QStringLiteral("y.xls")) &&
               book.ImportSheet(0, grid));
  EXPECT_TRUE(book.GetLastError().startsWith(damaged)) << book.GetLastError().toStdString();
  EXPECT_FALSE(book.Open(QStringLiteral("/nonexistent/файл.xls")));
  EXPECT_EQ(book.GetLastError(), QStringLiteral("Файл не найден: /nonexistent/файл.xls"));
  EXPECT_FALSE(book.OpenData(QByteArray("PK\x03\x04 rest", 9), QStringLiteral("z.xlsx")));
  EXPECT_TRUE(book.GetLastError().contains(QStringLiteral("xlsx")));
}

// A FIFO that nobody writes to: opening it for reading the ordinary way blocks
// until a writer comes. While the guard lives it plays that writer (and goes
// away at once), so a reader that blocks is let go after a while instead of
// hanging the test.
class TFifoGuard {
 public:
  explicit TFifoGuard(const QString& path) : path_(QFile::encodeName(path)) {
    thread_ = std::thread([this] {
      for (int i = 0; i < 200 && !stop_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(i < 20 ? 100 : 10));
        if (i < 20) continue;  // give a reader that refuses at once the first two seconds
        const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    });
  }
  ~TFifoGuard() {
    stop_ = true;
    thread_.join();
  }

 private:
  QByteArray path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Only regular files are read, and only within the size cap: a device, a FIFO,
// a folder or a link to one of them is refused at once with a clear message,
// as is a file larger than a workbook can be (a sparse one here).
TEST(ReaderTest, OnlyRegularFilesWithinTheSizeCap) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("канал.xls"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString fifoLink = dir.filePath(QStringLiteral("link.xls"));
  ASSERT_TRUE(QFile::link(fifo, fifoLink));
  const QString big = dir.filePath(QStringLiteral("big.xls"));
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize((qint64(1) << 30) + 1));
  }
  const QString notRegular = QStringLiteral("Файл не является обычным файлом: ");
  const struct {
    QString Path;
    QString Error;
  } cases[] = {
      {QStringLiteral("/dev/null"), notRegular + "/dev/null"},
      {fifo, notRegular + fifo},
      {fifoLink, notRegular + fifoLink},
      {dir.path(), notRegular + dir.path()},
      {big, QStringLiteral("Файл слишком большой для книги Excel: ") + big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.toStdString());
    TFifoGuard guard(fifo);
    QElapsedTimer timer;
    timer.start();
    TXlsWorkbook book;
    EXPECT_FALSE(book.Open(c.Path));
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(book.GetLastError().startsWith(c.Error)) << book.GetLastError().toStdString();
  }
}

// The same through `rdxctl xls dump`: exit 1 with the message, at once, for
// endless and blocking files.
TEST(ReaderTest, DumpCommandReadsRegularFilesOnly) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("fifo"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString rdxctl = QDir(qEnvironmentVariable("RDX_PROGRAM_DIR")).filePath(QStringLiteral("rdxctl"));
  for (const QString& path : {fifo, QStringLiteral("/dev/zero")}) {
    SCOPED_TRACE(path.toStdString());
    QProcess p;
    p.start(rdxctl, {QStringLiteral("xls"), QStringLiteral("dump"), path});
    const bool finished = p.waitForFinished(10000);
    if (!finished) {
      p.kill();
      p.waitForFinished();
    }
    EXPECT_TRUE(finished) << "still reading after 10 s";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()).trimmed(),
              QStringLiteral("Файл не является обычным файлом: ") + path);
  }
}

// A small file can declare sheets of 65,536 rows and 256 columns: a cell in
// the far corner, a row record, a merged range or formatted blanks reaching
// there, and DIMENSIONS saying so. Reading, dumping and writing such a
// workbook costs what its cells cost, not what its sheets could hold.
TEST(ReaderTest, DeclaredSheetSizeCostsNothing) {
  TBiffBook b;
  for (int i = 0; i < 16; ++i) b.Globals << TBiffBook::TRec{rXf, QByteArray(20, '\0')};
  TRecordBuilder filled;  // XF 16: font 0, a solid fill in palette colour 13 (yellow)
  filled.U16(0).U16(0).U16(1).U8(0x20).U8(0).U8(0).U8(0).U32(0).U32(1u << 26).U16(13 | (64 << 7));
  b.Globals << TBiffBook::TRec{rXf, filled.data};
  const int kSheets = 60;
  for (int s = 0; s < kSheets; ++s) {
    QList<TBiffBook::TRec> sheet;
    sheet << TBiffBook::TRec{rDimensions, Body(TRecordBuilder().U32(0).U32(65536).U16(0).U16(256).U16(0))};
    sheet << TBiffBook::TRec{rNumber, Body(TRecordBuilder().U16(0).U16(0).U16(15).F64(s))};
    switch (s % 4) {
      case 0:  // a cell in the last row and column
        sheet << TBiffBook::TRec{rNumber, Body(TRecordBuilder().U16(65535).U16(255).U16(15).F64(-s))};
        break;
      case 1:  // a row record of the last row
        sheet << TBiffBook::TRec{rRow, Body(TRecordBuilder().U16(65535).U16(0).U16(0).U16(500).U16(0).U16(0).U32(0x0140 | (15u << 16)))};
        break;
      case 2:  // one merged range over the rest of the sheet
        sheet << TBiffBook::TRec{rMergedCells, Body(TRecordBuilder().U16(1).U16(0).U16(65535).U16(1).U16(255))};
        break;
      default:  // formatted blanks at the end of the last row, a hidden row half-way
        sheet << TBiffBook::TRec{rRow, Body(TRecordBuilder().U16(40000).U16(0).U16(0).U16(255).U16(0).U16(0).U32(0x0120 | (15u << 16)))};
        sheet << TBiffBook::TRec{rMulBlank, Body(TRecordBuilder().U16(65535).U16(250).U16(16).U16(16).U16(16).U16(16).U16(16).U16(16).U16(255))};
        break;
    }
    b.Sheets << qMakePair(QStringLiteral("Лист %1").arg(s + 1), sheet);
  }
  const QByteArray image = b.Build();
  EXPECT_LT(image.size(), 10000);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("declared.xls"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(image);
  }

  QElapsedTimer timer;
  timer.start();
  TXlsWorkbook book;
  TGridBook grids;
  ASSERT_TRUE(book.Open(path) && book.ImportAll(grids)) << book.GetLastError().toStdString();
  QJsonObject dump;
  ASSERT_TRUE(Succeeded(DumpWorkbook(path, -1, dump)));
  std::vector<const TGrid*> sheets;
  for (const auto& g : grids.Sheets) sheets.push_back(g.get());
  const QByteArray copy = TXlsWriter::Build(sheets);
  TXlsWorkbook back;
  TGridBook copied;
  ASSERT_TRUE(back.OpenData(copy, QStringLiteral("copy")) && back.ImportAll(copied)) << back.GetLastError().toStdString();
  EXPECT_LT(timer.elapsed(), 1000) << "reading, dumping and writing 60 declared-large sheets";

  ASSERT_EQ(grids.Sheets.size(), size_t(kSheets));
  const QJsonArray dumped = dump[QStringLiteral("sheets")].toArray();
  ASSERT_EQ(dumped.size(), kSheets);
  for (int s = 0; s < kSheets; ++s) {
    SCOPED_TRACE(s);
    for (const TGrid* g : {grids.Sheets[size_t(s)].get(), copied.Sheets[size_t(s)].get()}) {
      EXPECT_EQ(g->RowCount(), 65536);
      EXPECT_EQ(g->Value(0, 0), QVariant(double(s)));
      switch (s % 4) {
        case 0:
          EXPECT_EQ(g->ColCount(), 256);
          EXPECT_EQ(g->Value(65535, 255), QVariant(double(-s)));
          break;
        case 1:
          EXPECT_EQ(g->RowHeight(65535), 500);
          break;
        case 2:
          EXPECT_EQ(g->Merges(), (std::vector<TMerge>{{0, 1, 65535, 255}}));
          EXPECT_EQ(g->MergeAt(30000, 100), &g->Merges()[0]);
          break;
        default:
          EXPECT_TRUE(g->RowHidden(40000));
          EXPECT_EQ(g->CellStyle(65535, 255).Fill, 0xFFFF00);
          EXPECT_EQ(g->CellStyleIndex(65535, 249), 0);
          break;
      }
    }
    const QJsonObject d = dumped[s].toObject();
    EXPECT_EQ(d[QStringLiteral("last_row")].toInt(), s % 4 == 1 ? 0 : 65535);
    EXPECT_EQ(d[QStringLiteral("last_col")].toInt(), s % 4 == 1 ? 0 : 255);
  }
}

// `rdxctl xls dump` writes its JSON as it goes: a sheet of 256,000 formatted
// blanks (a 0.5 MB file, about 40 MB of JSON) is dumped with a peak memory far
// below the size of its output, and the output is the complete document.
TEST(ReaderTest, DumpStreamsItsOutput) {
  TBiffBook b;
  for (int i = 0; i < 16; ++i) b.Globals << TBiffBook::TRec{rXf, QByteArray(20, '\0')};
  TRecordBuilder filled;  // XF 16: a solid fill in palette colour 13 (yellow)
  filled.U16(0).U16(0).U16(1).U8(0x20).U8(0).U8(0).U8(0).U32(0).U32(1u << 26).U16(13 | (64 << 7));
  b.Globals << TBiffBook::TRec{rXf, filled.data};
  QList<TBiffBook::TRec> sheet;
  const int kRows = 1000;
  for (int r = 0; r < kRows; ++r) {
    TRecordBuilder blanks;
    blanks.U16(quint16(r)).U16(0);
    for (int c = 0; c < 256; ++c) blanks.U16(16);
    blanks.U16(255);
    sheet << TBiffBook::TRec{rMulBlank, blanks.data};
  }
  b.Sheets << qMakePair(QStringLiteral("Пустые"), sheet);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("blanks.xls")), json = dir.filePath(QStringLiteral("out.json"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b.Build());
  }
  // The peak resident memory of the command, measured by a parent that has no other child.
  const QString rdxctl = QDir(qEnvironmentVariable("RDX_PROGRAM_DIR")).filePath(QStringLiteral("rdxctl"));
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import resource, subprocess, sys\n"
                          "with open(sys.argv[1], 'wb') as out:\n"
                          "    rc = subprocess.run(sys.argv[2:], stdout=out).returncode\n"
                          "print(rc, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)"),
           json, rdxctl, QStringLiteral("xls"), QStringLiteral("dump"), path});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QList<QByteArray> result = p.readAllStandardOutput().trimmed().split(' ');
  ASSERT_EQ(result.size(), 2) << p.readAllStandardError().toStdString();
  EXPECT_EQ(result[0], QByteArray("0"));
  const qint64 peakKb = result[1].toLongLong();
  const qint64 outputKb = QFileInfo(json).size() / 1024;
  EXPECT_GT(outputKb, 30 * 1024);
  EXPECT_LT(peakKb, 100 * 1024) << "peak " << peakKb << " KB for " << outputKb << " KB of JSON";

  QFile f(json);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QJsonParseError error;
  const QJsonObject doc = QJsonDocument::fromJson(f.readAll(), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonObject s0 = doc[QStringLiteral("sheets")].toArray()[0].toObject();
  EXPECT_EQ(s0[QStringLiteral("name")].toString(), QStringLiteral("Пустые"));
  EXPECT_EQ(s0[QStringLiteral("last_row")].toInt(), kRows - 1);
  const QJsonArray cells = s0[QStringLiteral("cells")].toArray();
  ASSERT_EQ(cells.size(), kRows * 256);
  const QJsonObject last = cells.last().toObject();
  EXPECT_EQ(last[QStringLiteral("r")].toInt(), kRows - 1);
  EXPECT_EQ(last[QStringLiteral("c")].toInt(), 255);
  EXPECT_EQ(last[QStringLiteral("bg")].toString(), QStringLiteral("#FFFF00"));
  EXPECT_TRUE(last[QStringLiteral("value")].isNull());
}

// A sheet with 262,144 merged ranges (half of them repeats) imports in
// linear time; a quadratic overlap check would take minutes.
TEST(ReaderTest, ManyMergesStayFast) {
  QList<TBiffBook::TRec> sheet;
  for (int pass = 0; pass < 2; ++pass)
    for (int first = 0; first < 65536; first += 512) {
      TRecordBuilder b;
      b.U16(1024);
      for (int r = first; r < first + 512; ++r)
        for (int c = 0; c < 4; c += 2) b.U16(quint16(r)).U16(quint16(r)).U16(quint16(c)).U16(quint16(c + 1));
      sheet << TBiffBook::TRec{rMergedCells, b.data};
    }
  TBiffBook b;
  b.Sheets << qMakePair(QStringLiteral("M"), sheet);
  QElapsedTimer timer;
  timer.start();
  TXlsWorkbook book;
  TGrid grid;
  ASSERT_TRUE(book.OpenData(b.Build(), QStringLiteral("merges")) && book.ImportSheet(0, grid)) << book.GetLastError().toStdString();
  EXPECT_EQ(grid.Merges().size(), 131072u);
  EXPECT_EQ(grid.RowCount(), 65536);
  EXPECT_LT(timer.elapsed(), 20000);
}

// Inputs the fuzzer found: each must be read or refused cleanly. As in the
// fuzz target, an input that is no compound file is the workbook stream.
TEST(ReaderTest, FuzzRegressions) {
  const QDir dir(FixturePath(QStringLiteral("xls/fuzz")));
  const QStringList files = dir.entryList(QDir::Files);
  EXPECT_FALSE(files.isEmpty());
  for (const QString& f : files) {
    SCOPED_TRACE(f.toStdString());
    QByteArray data = ReadAll(dir.filePath(f));
    if (!data.startsWith("\xD0\xCF\x11\xE0")) data = BuildCfb({{QStringLiteral("Workbook"), data}});
    TXlsWorkbook book;
    TGridBook grids;
    // A sheet added by patching the input is refused with a message or reads back.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.xls"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();
    TGrid sheet;
    sheet.SetSize(1, 1);
    sheet.SetText(0, 0, QStringLiteral("добавлен"));
    TXlsWriter w;
    if (w.AddSheet(path, sheet)) {
      TXlsWorkbook patched;
      EXPECT_TRUE(patched.Open(path)) << patched.GetLastError().toStdString();
    } else {
      EXPECT_FALSE(w.GetLastError().isEmpty());
    }
    if (book.OpenData(data, f) && book.ImportAll(grids)) continue;
    EXPECT_FALSE(book.GetLastError().isEmpty());
  }
}

// Streams shorter than 4096 bytes go into the mini stream, each with exactly
// its bytes, and python3-xlrd's compound-document reader finds them there too.
TEST(CfbTest, SmallStreamsKeepTheirBytes) {
  QList<QPair<QString, QByteArray>> streams;
  for (int size : {0, 1, 63, 64, 65, 200, 4095, 4096, 9000}) {
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) data[i] = char((i * 7 + size) & 0xFF);
    streams.append({QStringLiteral("s%1").arg(size), data});
  }
  streams.append({QStringLiteral("\x05SummaryInformation"), QByteArray("summary")});
  const QByteArray image = BuildCfb(streams);
  TCfbReader r;
  ASSERT_TRUE(r.Open(image)) << r.GetLastError().toStdString();
  for (const auto& s : streams) {
    QByteArray out;
    ASSERT_TRUE(r.ReadStream({s.first}, out)) << s.first.toStdString() << r.GetLastError().toStdString();
    EXPECT_EQ(out, s.second) << s.first.toStdString();
  }
  EXPECT_TRUE(r.RootStorageNames().isEmpty());
  QTemporaryDir dir;
  QFile f(dir.filePath("small.cfb"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(image);
  f.close();
  QProcess p;
  p.start("/usr/bin/python3", {"-c",
                               "import sys, xlrd.compdoc as c\n"
                               "d = c.CompDoc(open(sys.argv[1], 'rb').read())\n"
                               "got = [d.get_named_stream(n) or b'' for n in sys.argv[2:]]\n"
                               "print(' '.join('%d:%d' % (len(g), sum(g)) for g in got))",
                               f.fileName(), "s1", "s65", "s4095", "s4096", "s9000"});
  ASSERT_TRUE(p.waitForFinished(120000));
  QStringList expected;
  for (int size : {1, 65, 4095, 4096, 9000}) {
    qint64 sum = 0;
    for (int i = 0; i < size; ++i) sum += (i * 7 + size) & 0xFF;
    expected << QStringLiteral("%1:%2").arg(size).arg(sum);
  }
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), expected.join(' ')) << p.readAllStandardError().toStdString();
}

TEST(CfbTest, ManySectorsNeedDifat) {
  // More than 109 FAT sectors: the FAT sector list goes on in DIFAT sectors.
  QByteArray big(8 * 1024 * 1024, '\0');
  for (qsizetype i = 0; i < big.size(); i += 4096) big[i] = char(i / 4096);
  QByteArray small("маленький поток");
  const QByteArray image = BuildCfb({{QStringLiteral("Workbook"), big}, {QStringLiteral("Second"), small}});
  EXPECT_GT(qFromLittleEndian<quint32>(image.constData() + 0x48), 0u) << "DIFAT sectors used";
  TCfbReader r;
  ASSERT_TRUE(r.Open(image)) << r.GetLastError().toStdString();
  QByteArray out;
  ASSERT_TRUE(r.ReadStream({QStringLiteral("workbook")}, out)) << r.GetLastError().toStdString();
  EXPECT_EQ(out, big);
  ASSERT_TRUE(r.ReadStream({QStringLiteral("Second")}, out)) << r.GetLastError().toStdString();
  EXPECT_EQ(out, small);
  // And python3-xlrd's compound-document reader agrees.
  QTemporaryDir dir;
  QFile f(dir.filePath("big.cfb"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(image);
  f.close();
  QProcess p;
  p.start("/usr/bin/python3", {"-c",
                               "import sys, xlrd.compdoc as c\n"
                               "d = c.CompDoc(open(sys.argv[1], 'rb').read())\n"
                               "s = d.get_named_stream('Workbook')\n"
                               "print(len(s), s[4096*7])",
                               f.fileName()});
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.readAllStandardOutput().trimmed(), QByteArray("8388608 7")) << p.readAllStandardError().toStdString();
}

}  // namespace
