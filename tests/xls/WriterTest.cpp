// The writer: what it writes is read back by python3-xlrd (an independent
// reader) and by our reader with the same values, styles and layout.
#include "TestSupport.h"
#include "XlsTestUtil.h"
#include "xls/Cfb.h"
#include "xls/Dump.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QStringList kSheetKeys = {"name", "last_row", "last_col", "merges", "col_widths", "row_heights", "hidden_rows", "page_breaks"};
const QStringList kCellFields = {"value", "bg", "fg", "bold", "italic", "indent", "halign"};

QJsonObject CellAt(const QJsonObject& view, int sheet, int r, int c) {
  for (const QJsonValue& v : view["sheets"].toArray()[sheet].toObject()["cells"].toArray())
    if (v["r"].toInt() == r && v["c"].toInt() == c) return v.toObject();
  return QJsonObject();
}

TEST(WriterTest, CopyOfEveryCorpusFileReadsBackTheSame) {
  const QStringList files = ReadableCorpusFiles();
  if (files.isEmpty()) GTEST_SKIP() << "no corpus beside the source tree";
  QTemporaryDir dir;
  const QString rdxctl = QDir(qEnvironmentVariable("RDX_PROGRAM_DIR")).filePath(QStringLiteral("rdxctl"));
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const QString out = dir.filePath(QFileInfo(file).fileName());
    QProcess p;
    p.start(rdxctl, {QStringLiteral("xls"), QStringLiteral("copy"), file, out});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QString error;
    const QJsonObject original = XlrdView(file, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QJsonObject copy = XlrdView(out, &error);
    ASSERT_TRUE(error.isEmpty()) << "xlrd refuses the copy: " << error.toStdString();
    const QStringList diffs = CompareViews(original, copy, kSheetKeys, kCellFields);
    EXPECT_TRUE(diffs.isEmpty()) << diffs.join('\n').toStdString();
  }
}

// Two sheets built in code with every style attribute, arbitrary colours,
// merges, widths, heights, hidden rows and breaks.
std::vector<std::unique_ptr<TGrid>> SampleSheets() {
  std::vector<std::unique_ptr<TGrid>> sheets;
  auto g = std::make_unique<TGrid>();
  g->SheetName = QStringLiteral("Форма 0503127: [итог]?");
  g->SetSize(12, 6);
  const TColor fills[] = {0xFFFF00, 0x123456, 0xFEDCBA, 0x0A0B0C, 0xC0FFEE, 0xBADA55};
  for (int i = 0; i < 6; ++i) {
    TCellStyle s;
    s.Fill = fills[i];
    s.FontColor = fills[5 - i];
    s.FontName = i % 2 ? QStringLiteral("Times New Roman") : QStringLiteral("Arial");
    s.FontHeight = 160 + 20 * i;
    s.Bold = i % 2 == 0;
    s.Italic = i % 3 == 0;
    s.Underline = i == 4 ? 1 : 0;
    s.HAlign = THAlign(i % 4);
    s.VAlign = TVAlign(i % 3);
    s.Wrap = i == 2;
    s.Indent = quint8(i);
    s.Left = {1, 0x000000};
    s.Bottom = {2, fills[i]};
    s.NumFormat = i == 3 ? QStringLiteral("#,##0.00") : QStringLiteral("General");
    g->SetCellStyle(0, i, s);
    g->SetText(0, i, QStringLiteral("Заголовок %1").arg(i));
    g->SetCellStyle(1, i, s);
    g->SetNumber(1, i, 1000.25 * (i + 1));
  }
  g->SetText(2, 0, QStringLiteral("Итого по разделу"));
  g->SetDisplayOnly(2, 1, QStringLiteral("#ДЕЛ/0!"));
  g->SetNumber(2, 2, -0.125);
  g->SetNumber(2, 3, 123456789012.0);
  g->SetCellStyle(5, 5, TCellStyle());  // a formatted blank
  EXPECT_TRUE(g->AddMerge({3, 0, 4, 2}));
  EXPECT_TRUE(g->AddMerge({6, 1, 6, 5}));
  g->SetColWidth(0, 9000);
  g->SetColWidth(1, 9000);
  g->SetColWidth(4, 1200);
  g->SetRowHeight(0, 500);
  g->SetRowHidden(7, true);
  g->SetPageBreaks({4, 9});
  sheets.push_back(std::move(g));
  auto h = std::make_unique<TGrid>();
  h->SheetName = QStringLiteral("форма 0503127_ _итог__");  // equal to the first one's valid name ignoring case
  h->SetSize(2, 2);
  h->SetText(1, 1, QStringLiteral("второй лист"));
  sheets.push_back(std::move(h));
  return sheets;
}

TEST(WriterTest, WrittenSheetsReadBackWithStylesAndLayout) {
  const auto sheets = SampleSheets();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("out.xls"));
  TXlsWriter w;
  ASSERT_TRUE(w.Write(path, {sheets[0].get(), sheets[1].get()}, 1)) << w.GetLastError().toStdString();

  TXlsWorkbook book;
  ASSERT_TRUE(book.Open(path)) << book.GetLastError().toStdString();
  EXPECT_EQ(book.SheetNames(), (QStringList{"Форма 0503127_ _итог__", "форма 0503127_ _итог__ (2)"}));
  EXPECT_EQ(book.ActiveSheet(), 1);
  TGrid g;
  ASSERT_TRUE(book.ImportSheet(0, g)) << book.GetLastError().toStdString();
  const TGrid& src = *sheets[0];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 6; ++c) {
      SCOPED_TRACE(testing::Message() << r << "," << c);
      EXPECT_EQ(g.Text(r, c), src.Text(r, c));
      EXPECT_EQ(g.Value(r, c), src.Value(r, c));
      if (src.CellStyleIndex(r, c) != 0) {
        EXPECT_TRUE(g.CellStyle(r, c) == src.CellStyle(r, c));
      }
    }
  EXPECT_NE(g.CellStyleIndex(5, 5), 0) << "the formatted blank is kept";
  EXPECT_EQ(g.Merges(), src.Merges());
  for (int c = 0; c < 6; ++c) EXPECT_EQ(g.ColWidth(c), src.ColWidth(c)) << c;
  EXPECT_EQ(g.RowHeight(0), 500);
  EXPECT_TRUE(g.RowHidden(7));
  EXPECT_EQ(g.PageBreaks(), (std::vector<int>{4, 9}));

  // python3-xlrd sees the same colours and texts.
  QString error;
  const QJsonObject x = XlrdView(path, &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(CellAt(x, 0, 0, 1)["bg"].toString(), QStringLiteral("#123456"));
  EXPECT_EQ(CellAt(x, 0, 0, 1)["fg"].toString(), QStringLiteral("#C0FFEE"));
  EXPECT_EQ(CellAt(x, 0, 1, 0)["bg"].toString(), QStringLiteral("#FFFF00"));
  EXPECT_EQ(CellAt(x, 0, 2, 0)["value"].toString(), QStringLiteral("Итого по разделу"));
  EXPECT_EQ(CellAt(x, 0, 1, 5)["indent"].toInt(), 5);
  EXPECT_EQ(x["sheets"].toArray()[0].toObject()["page_breaks"].toArray(), (QJsonArray{4, 9}));
  QJsonObject ours;
  ASSERT_TRUE(Succeeded(DumpWorkbook(path, -1, ours)));
  const QStringList diffs = CompareViews(x, ours, kSheetKeys, kCellFields);
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join('\n').toStdString();
}

TEST(WriterTest, MoreColoursThanThePaletteHolds) {
  TGrid g;
  g.SetSize(70, 1);
  for (int i = 0; i < 70; ++i) {
    TCellStyle s;
    s.Fill = TColor(0x102030 + i * 0x010203);  // none of them is in the default palette
    g.SetCellStyle(i, 0, s);
  }
  TXlsWorkbook book;
  ASSERT_TRUE(book.OpenData(TXlsWriter::Build({&g}), QStringLiteral("colours"))) << book.GetLastError().toStdString();
  TGrid back;
  ASSERT_TRUE(book.ImportSheet(0, back));
  int exact = 0;
  for (int i = 0; i < 70; ++i) {
    const TColor want = g.CellStyle(i, 0).Fill, got = back.CellStyle(i, 0).Fill;
    ASSERT_NE(got, kNoColor) << i;
    if (want == got) ++exact;
    // The others get a near colour: neighbours here differ by (1,2,3) per step.
    const int dr = ((want >> 16) & 255) - ((got >> 16) & 255), dgr = ((want >> 8) & 255) - ((got >> 8) & 255);
    EXPECT_LE(std::abs(dr) + std::abs(dgr), 45) << i;
  }
  EXPECT_EQ(exact, 55) << "every palette entry but black (the font colour) goes to a wanted fill";
}

TEST(WriterTest, ValidSheetNames) {
  const QString long40 = QString(40, QChar(0x0416));  // "ЖЖЖ..."
  const struct {
    QStringList Wanted, Expected;
  } cases[] = {
      {{"a:b\\c/d?e*f[g]h"}, {"a_b_c_d_e_f_g_h"}},
      {{"'Отчет'"}, {"Отчет"}},
      {{"", "  "}, {"Лист1", "Лист2"}},
      {{"Отчет", "ОТЧЕТ", "отчет"}, {"Отчет", "ОТЧЕТ (2)", "отчет (3)"}},
      {{long40, long40}, {long40.left(31), long40.left(27) + " (2)"}},
      {{"History"}, {"History (2)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidSheetNames(c.Wanted), c.Expected) << c.Wanted.join('|').toStdString();
}

TEST(WriterTest, AddSheetToAnExistingFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("book.xls"));
  TGrid first;
  first.SheetName = QStringLiteral("Отчет");
  first.SetSize(3, 2);
  first.SetText(0, 0, QStringLiteral("первый"));
  first.SetNumber(1, 1, 12.5);
  ASSERT_TRUE(first.AddMerge({2, 0, 2, 1}));
  TXlsWriter w;
  ASSERT_TRUE(w.Write(path, {&first})) << w.GetLastError().toStdString();
  TGrid second;
  second.SheetName = QStringLiteral("ОТЧЕТ");
  second.SetSize(1, 1);
  second.SetText(0, 0, QStringLiteral("второй"));
  ASSERT_TRUE(w.AddSheet(path, second)) << w.GetLastError().toStdString();
  ASSERT_TRUE(w.AddSheet(path, second)) << w.GetLastError().toStdString();

  TXlsWorkbook book;
  ASSERT_TRUE(book.Open(path)) << book.GetLastError().toStdString();
  EXPECT_EQ(book.SheetNames(), (QStringList{"Отчет", "ОТЧЕТ (2)", "ОТЧЕТ (3)"}));
  EXPECT_EQ(book.ActiveSheet(), 0) << "the tab selection lives in the old sheet's records, which stay as they are";
  TGrid g;
  ASSERT_TRUE(book.ImportSheet(0, g));
  EXPECT_EQ(g.Text(0, 0), QStringLiteral("первый"));
  EXPECT_EQ(g.Value(1, 1), QVariant(12.5));
  EXPECT_EQ(g.Merges(), first.Merges());
  ASSERT_TRUE(book.ImportSheet(2, g));
  EXPECT_EQ(g.Text(0, 0), QStringLiteral("второй"));

  // Neither a file that is no workbook nor a folder that cannot be written is touched.
  const QString text = dir.filePath(QStringLiteral("text.xls"));
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("не книга");
  }
  EXPECT_FALSE(w.AddSheet(text, second));
  EXPECT_TRUE(w.GetLastError().startsWith(QStringLiteral("Файл поврежден или не является книгой Excel: ")));
  QFile f(text);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("не книга"));
  EXPECT_FALSE(w.Write(dir.filePath(QStringLiteral("нет/такой/папки.xls")), {&first}));
  EXPECT_TRUE(w.GetLastError().startsWith(QStringLiteral("Ошибка записи в файл ")));
}

// TRUE and FALSE cells (BOOLERR records, and a formula's cached boolean
// result) stay booleans from the file through the grid to a written copy.
TEST(WriterTest, BooleansStayBooleans) {
  TXlsWorkbook book;
  ASSERT_TRUE(book.Open(XlwtFixture(QStringLiteral("template.xls")))) << book.GetLastError().toStdString();
  TGridBook grids;
  ASSERT_TRUE(book.ImportAll(grids)) << book.GetLastError().toStdString();
  const TGrid& other = *grids.Sheets[1];
  EXPECT_EQ(other.Value(2, 0), QVariant(true));
  EXPECT_EQ(other.Value(2, 0).typeId(), QMetaType::Bool);
  EXPECT_EQ(other.Text(2, 0), QStringLiteral("ИСТИНА"));
  EXPECT_EQ(other.Value(2, 1), QVariant(false));
  EXPECT_EQ(other.Value(2, 1).typeId(), QMetaType::Bool);
  EXPECT_EQ(other.Text(2, 1), QStringLiteral("ЛОЖЬ"));
  EXPECT_TRUE(other.CellStyle(2, 1).Bold);
  EXPECT_EQ(other.Value(1, 1).typeId(), QMetaType::Double) << "numbers stay numbers";
  // A value given as a boolean is a boolean cell too.
  TGrid g;
  g.SetSize(1, 2);
  g.SetValue(0, 0, QVariant(true));
  EXPECT_EQ(g.Value(0, 0), QVariant(true));
  EXPECT_EQ(g.Text(0, 0), QStringLiteral("ИСТИНА"));

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("copy.xls"));
  std::vector<const TGrid*> sheets;
  for (const auto& s : grids.Sheets) sheets.push_back(s.get());
  TXlsWriter w;
  ASSERT_TRUE(w.Write(path, sheets)) << w.GetLastError().toStdString();
  QString error;
  const QJsonObject x = XlrdView(path, &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(CellAt(x, 1, 2, 0)["value"], QJsonValue(true));
  EXPECT_EQ(CellAt(x, 1, 2, 1)["value"], QJsonValue(false));
  QJsonObject ours;
  ASSERT_TRUE(Succeeded(DumpWorkbook(path, 1, ours)));
  EXPECT_EQ(CellAt(ours, 0, 2, 0)["value"], QJsonValue(true));
  EXPECT_EQ(CellAt(ours, 0, 2, 0)["text"], QJsonValue(QStringLiteral("ИСТИНА")));
  EXPECT_EQ(CellAt(ours, 0, 2, 1)["value"], QJsonValue(false));
  // The same through rdxctl on the corpus file whose formula caches TRUE.
  if (!CorpusDir().isEmpty()) {
    const QString formulas = CorpusDir() + QStringLiteral("/xlrd__formula_test_sjmachin.xls");
    const QString copy = dir.filePath(QStringLiteral("formulas.xls"));
    QProcess p;
    p.start(QDir(qEnvironmentVariable("RDX_PROGRAM_DIR")).filePath(QStringLiteral("rdxctl")),
            {QStringLiteral("xls"), QStringLiteral("copy"), formulas, copy});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject before = XlrdView(formulas, &error), after = XlrdView(copy, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(CellAt(before, 0, 5, 1)["value"], QJsonValue(true)) << "the corpus file caches TRUE in B6";
    EXPECT_EQ(CellAt(after, 0, 5, 1)["value"], QJsonValue(true));
  }
}

// The kind of what a path names without following links: 'f' file, 'd'
// folder, 'p' FIFO, 's' socket, 'c' character device, 'l' link, '-' nothing.
char KindOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return '-';
  if (S_ISREG(st.st_mode)) return 'f';
  if (S_ISDIR(st.st_mode)) return 'd';
  if (S_ISFIFO(st.st_mode)) return 'p';
  if (S_ISSOCK(st.st_mode)) return 's';
  if (S_ISCHR(st.st_mode)) return 'c';
  if (S_ISLNK(st.st_mode)) return 'l';
  return '?';
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only a regular file (also through a link) or a new name is replaced by a
// written workbook; a folder, a FIFO, a socket, a device, a link to one of them
// or a dangling link stays as it was and the write fails.
TEST(WriterTest, ReplacesOnlyRegularFilesOrNewNames) {
  QTemporaryDir dir;
  auto at = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
  ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkdir(at("folder")));
  {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(at("socket"));
    ASSERT_LT(size_t(name.size()), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(s);
  }
  // A copy of /dev/null's node (only root may make one).
  const bool device = ::mknod(QFile::encodeName(at("null")).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  {
    QFile f(at("old.xls"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("старое содержимое");
  }
  ASSERT_TRUE(QFile::link(at("fifo"), at("to_fifo.xls")));
  ASSERT_TRUE(QFile::link(at("folder"), at("to_folder.xls")));
  ASSERT_TRUE(QFile::link(at("old.xls"), at("to_old.xls")));
  ASSERT_TRUE(QFile::link(at("missing.xls"), at("dangling.xls")));

  TGrid g;
  g.SetSize(1, 1);
  g.SetText(0, 0, QStringLiteral("новое"));
  const QByteArray image = TXlsWriter::Build({&g});
  const struct {
    const char* Name;
    char KindBefore;
    bool Written;  // true: the workbook lands in `Target`
    const char* Target;
  } cases[] = {
      {"fifo", 'p', false, nullptr},
      {"folder", 'd', false, nullptr},
      {"socket", 's', false, nullptr},
      {"null", 'c', false, nullptr},
      {"to_fifo.xls", 'l', false, nullptr},
      {"to_folder.xls", 'l', false, nullptr},
      {"dangling.xls", 'l', false, nullptr},
      {"to_old.xls", 'l', true, "old.xls"},
      {"new.xls", '-', true, "new.xls"},
      {"new.xls", 'f', true, "new.xls"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!device && c.KindBefore == 'c') continue;
    const QString path = at(c.Name);
    ASSERT_EQ(KindOf(path), c.KindBefore);
    TXlsWriter w;
    EXPECT_EQ(w.Write(path, {&g}), c.Written) << w.GetLastError().toStdString();
    EXPECT_EQ(KindOf(path), c.KindBefore == '-' ? 'f' : c.KindBefore) << "the name keeps its kind";
    if (c.Written) {
      EXPECT_EQ(FileBytes(at(c.Target)), image);
    } else {
      EXPECT_TRUE(w.GetLastError().startsWith(QStringLiteral("Ошибка записи в файл ") + path + ": "))
          << w.GetLastError().toStdString();
    }
  }
  EXPECT_EQ(KindOf(at("missing.xls")), '-') << "a dangling link creates nothing";
  // No temporary file is left behind by the refused writes.
  QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
  names.sort();
  QStringList expected = {"dangling.xls", "fifo", "folder", "new.xls", "old.xls", "socket", "to_fifo.xls",
                          "to_folder.xls", "to_old.xls"};
  if (device) expected << "null";
  expected.sort();
  EXPECT_EQ(names, expected);

  // `rdxctl xls copy` refuses the same way and leaves the FIFO a FIFO.
  const QString rdxctl = QDir(qEnvironmentVariable("RDX_PROGRAM_DIR")).filePath(QStringLiteral("rdxctl"));
  QProcess p;
  p.start(rdxctl, {QStringLiteral("xls"), QStringLiteral("copy"), at("new.xls"), at("fifo")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).startsWith(QStringLiteral("Ошибка записи в файл ")));
  EXPECT_EQ(KindOf(at("fifo")), 'p');
}

// ---------------------------------------------------------------------------
// Adding sheets to an existing workbook

struct TRawRecord {
  quint16 Id = 0;
  quint32 Pos = 0;
  QByteArray Body;
};

QByteArray WorkbookStreamOf(const QByteArray& image) {
  TCfbReader cfb;
  QByteArray stream;
  if (!cfb.Open(image) || !cfb.ReadStream({QStringLiteral("Workbook")}, stream)) return QByteArray();
  return stream;
}

// The records from `at` to the EOF that closes the substream (or the globals) starting there.
QList<TRawRecord> Substream(const QByteArray& stream, quint32 at) {
  QList<TRawRecord> out;
  biff::TRecordStream rs(stream, at);
  biff::TRecord r;
  int depth = 0;
  while (rs.Next(r)) {
    out.append({r.Id, r.Offset, QByteArray(reinterpret_cast<const char*>(r.Data), qsizetype(r.Size))});
    if (r.Id == biff::rBof) ++depth;
    if (r.Id == biff::rEof && --depth == 0) break;
  }
  return out;
}

std::vector<quint32> SheetOffsets(const QByteArray& image) {
  TXlsWorkbook book;
  std::vector<quint32> out;
  if (book.OpenData(image, QStringLiteral("x")))
    for (const TXlsBoundSheet& s : book.Globals().Sheets) out.push_back(s.Offset);
  return out;
}

// Differences between the sheets of `before` and the same sheets in `after`:
// every record equal byte for byte, except the stream positions of INDEX
// records, which move with the sheet.
QStringList OldSheetsDiff(const QByteArray& before, const QByteArray& after) {
  QStringList diffs;
  const QByteArray sb = WorkbookStreamOf(before), sa = WorkbookStreamOf(after);
  const std::vector<quint32> ob = SheetOffsets(before), oa = SheetOffsets(after);
  if (ob.empty() || oa.size() < ob.size()) return {QStringLiteral("sheet lists %1 and %2").arg(ob.size()).arg(oa.size())};
  for (size_t i = 0; i < ob.size(); ++i) {
    const QList<TRawRecord> rb = Substream(sb, ob[i]), ra = Substream(sa, oa[i]);
    const qint64 shift = qint64(oa[i]) - qint64(ob[i]);
    if (rb.size() != ra.size()) diffs << QStringLiteral("sheet %1: %2 records, then %3").arg(i).arg(rb.size()).arg(ra.size());
    for (qsizetype k = 0; k < std::min(rb.size(), ra.size()); ++k) {
      const TRawRecord &b = rb[k], &a = ra[k];
      bool same = b.Id == a.Id && b.Body.size() == a.Body.size();
      if (same && b.Id == biff::rIndex) {
        same = b.Body.left(12) == a.Body.left(12);
        for (qsizetype p = 12; same && p + 4 <= b.Body.size(); p += 4) {
          const quint32 vb = qFromLittleEndian<quint32>(b.Body.constData() + p), va = qFromLittleEndian<quint32>(a.Body.constData() + p);
          same = va == (vb ? quint32(vb + shift) : 0);
        }
      } else if (same) {
        same = b.Body == a.Body;
      }
      if (!same && diffs.size() < 20) diffs << QStringLiteral("sheet %1 record %2 (id %3) differs").arg(i).arg(k).arg(b.Id, 0, 16);
    }
  }
  return diffs;
}

// Differences between the globals of `before` and `after`: every old record is
// there in order, equal byte for byte unless it is one the patch keeps up to
// date (sheet offsets, string counts, EXTSST, XFCRC, TABID, SUPBOOK), and the
// only records added are fonts, formats, XFs, sheets and strings.
QStringList GlobalsDiff(const QByteArray& before, const QByteArray& after) {
  const QList<TRawRecord> gb = Substream(WorkbookStreamOf(before), 0), ga = Substream(WorkbookStreamOf(after), 0);
  const QSet<quint16> updated = {biff::rBoundSheet, biff::rSst, biff::rExtSst, 0x087C, 0x013D, 0x01AE};
  const QSet<quint16> added = {biff::rFont, biff::rFormat, biff::rXf, biff::rBoundSheet, biff::rContinue, biff::rSst, biff::rExtSst};
  QStringList diffs;
  qsizetype j = 0;
  quint16 lastOwner = 0;  // the record a CONTINUE belongs to
  for (const TRawRecord& b : gb) {
    const bool inSst = b.Id == biff::rContinue && lastOwner == biff::rSst;
    if (b.Id != biff::rContinue) lastOwner = b.Id;
    const bool loose = updated.contains(b.Id) || inSst;
    qsizetype k = j;
    while (k < ga.size() && !(ga[k].Id == b.Id && (loose || ga[k].Body == b.Body))) {
      if (!added.contains(ga[k].Id)) diffs << QStringLiteral("record id %1 added or changed").arg(ga[k].Id, 0, 16);
      ++k;
    }
    if (k == ga.size()) {
      diffs << QStringLiteral("old record id %1 at %2 is gone").arg(b.Id, 0, 16).arg(b.Pos);
      continue;
    }
    j = k + 1;
  }
  for (; j < ga.size(); ++j)
    if (!added.contains(ga[j].Id)) diffs << QStringLiteral("record id %1 added at the end").arg(ga[j].Id, 0, 16);
  return diffs;
}

// The first `n` sheets of a view, with its defined names.
QJsonObject FirstSheets(const QJsonObject& view, int n) {
  QJsonObject out = view;
  QJsonArray sheets = view["sheets"].toArray();
  while (sheets.size() > n) sheets.removeLast();
  out["sheets"] = sheets;
  return out;
}

// A sheet to add: shared and new texts (one longer than a record), numbers in
// built-in and own formats, a boolean, a fill the palette has and one it lacks,
// bold text, a merge, a width and a height.
TGrid SheetToAdd(const QString& name) {
  TGrid g;
  g.SheetName = name;
  g.SetSize(6, 4);
  TCellStyle bold;
  bold.Bold = true;
  bold.Fill = 0xFFFF00;
  g.SetCellStyle(0, 0, g.AddStyle(bold));
  g.SetText(0, 0, QStringLiteral("Показатель"));
  g.SetText(0, 1, QStringLiteral("Новый лист ") + name);
  TCellStyle money;
  money.NumFormat = QStringLiteral("#,##0.00");
  g.SetCellStyle(1, 0, g.AddStyle(money));
  g.SetNumber(1, 0, 1234.5);
  TCellStyle own;
  own.NumFormat = QStringLiteral("0.000");
  own.Fill = 0x123456;  // in no palette
  own.FontColor = 0xC00000;
  g.SetCellStyle(1, 1, g.AddStyle(own));
  g.SetNumber(1, 1, 2.5);
  g.SetBool(2, 0, true);
  g.SetText(3, 0, QString(6000, QChar(0x0416)));
  EXPECT_TRUE(g.AddMerge({4, 0, 4, 2}));
  g.SetText(4, 0, QStringLiteral("объединено"));
  g.SetColWidth(1, 5000);
  g.SetRowHeight(2, 600);
  return g;
}

// The XFCRC record of a workbook stream (count of XF records, checksum) and
// the checksum of its XF record bodies (polynomial 0xAF, most significant bit
// first, from 0); -1 when it has no XFCRC.
std::pair<qint64, qint64> XfCrcOf(const QByteArray& stream) {
  quint32 crc = 0;
  qint64 stored = -1, count = 0;
  for (const TRawRecord& r : Substream(stream, 0)) {
    if (r.Id == 0x087C && r.Body.size() >= 20) {
      stored = qFromLittleEndian<quint32>(r.Body.constData() + 16);
      if (qFromLittleEndian<quint16>(r.Body.constData() + 14) != count) stored = -2;
    }
    if (r.Id != biff::rXf) continue;
    ++count;
    for (const char ch : r.Body) {
      quint32 v = ((crc >> 24) ^ quint8(ch)) << 24;
      for (int bit = 0; bit < 8; ++bit) v = (v & 0x80000000u) ? (v << 1) ^ 0xAFu : v << 1;
      crc = (crc << 8) ^ v;
    }
  }
  return {stored, stored < 0 ? stored : qint64(crc)};
}

// A workbook written by python3-xlwt with formulas, a link table and a
// defined name, data validation, a picture, frozen panes and protection gets
// three sheets, in two patches. Its old sheets read exactly as before (xlrd and
// our reader), their records are unchanged byte for byte, the globals keep
// every record, and the new sheets read right.
TEST(WriterTest, AddSheetsPatchesTheWorkbook) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("book.xls"));
  ASSERT_TRUE(QFile::copy(XlwtFixture(QStringLiteral("patchable.xls")), path));
  const QByteArray before = FileBytes(path);
  QString error;
  const QJsonObject xlrdBefore = XlrdView(path, &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  QJsonObject oursBefore;
  ASSERT_TRUE(Succeeded(DumpWorkbook(path, -1, oursBefore)));

  const TGrid a = SheetToAdd(QStringLiteral("Данные")), b = SheetToAdd(QStringLiteral("Итоги")),
              c = SheetToAdd(QStringLiteral("данные"));
  TXlsWriter w;
  ASSERT_TRUE(w.AddSheets(path, {&a, &b})) << w.GetLastError().toStdString();
  ASSERT_TRUE(w.AddSheet(path, c)) << w.GetLastError().toStdString();
  const QByteArray after = FileBytes(path);

  const QJsonObject xlrdAfter = XlrdView(path, &error);
  ASSERT_TRUE(error.isEmpty()) << "xlrd refuses the patched file: " << error.toStdString();
  QJsonObject oursAfter;
  ASSERT_TRUE(Succeeded(DumpWorkbook(path, -1, oursAfter)));
  EXPECT_TRUE(OldSheetsDiff(before, after).isEmpty()) << OldSheetsDiff(before, after).join('\n').toStdString();
  EXPECT_TRUE(GlobalsDiff(before, after).isEmpty()) << GlobalsDiff(before, after).join('\n').toStdString();
  // The old sheets and the defined name as both readers see them.
  const QStringList allKeys = kSheetKeys + QStringList{"active"};
  QStringList diffs = CompareViews(xlrdBefore, FirstSheets(xlrdAfter, 2), kSheetKeys, kCellFields);
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join('\n').toStdString();
  EXPECT_EQ(xlrdAfter["names"], xlrdBefore["names"]);
  EXPECT_EQ(xlrdBefore["names"].toArray().size(), 1);
  diffs = CompareViews(oursBefore, FirstSheets(oursAfter, 2), allKeys, kCellFields + QStringList{"text"});
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join('\n').toStdString();
  EXPECT_EQ(CellAt(xlrdAfter, 0, 1, 1)["value"].toDouble(), 42.0) << "a formula's cached result";
  EXPECT_EQ(CellAt(xlrdAfter, 0, 3, 1)["value"], QJsonValue(true));
  EXPECT_EQ(CellAt(xlrdAfter, 0, 0, 0)["bg"].toString(), QStringLiteral("#788C28")) << "the workbook's own colour";

  // The new sheets: names made unique among all sheets, contents as written.
  const QJsonArray sheets = xlrdAfter["sheets"].toArray();
  ASSERT_EQ(sheets.size(), 5);
  QStringList names;
  for (const QJsonValue& s : sheets) names << s["name"].toString();
  EXPECT_EQ(names, (QStringList{"Данные", "Справка", "Данные (2)", "Итоги", "данные (3)"}));
  TXlsWorkbook book;
  ASSERT_TRUE(book.Open(path)) << book.GetLastError().toStdString();
  EXPECT_EQ(book.ActiveSheet(), 0) << "the active sheet stays";
  for (int s = 2; s < 5; ++s) {
    SCOPED_TRACE(s);
    const TGrid& src = s == 2 ? a : s == 3 ? b : c;
    EXPECT_EQ(CellAt(xlrdAfter, s, 0, 0)["value"].toString(), QStringLiteral("Показатель"));
    EXPECT_EQ(CellAt(xlrdAfter, s, 0, 0)["bg"].toString(), QStringLiteral("#FFFF00"));
    EXPECT_TRUE(CellAt(xlrdAfter, s, 0, 0)["bold"].toBool());
    EXPECT_EQ(CellAt(xlrdAfter, s, 0, 1)["value"].toString(), src.Text(0, 1));
    EXPECT_EQ(CellAt(xlrdAfter, s, 1, 0)["value"].toDouble(), 1234.5);
    EXPECT_EQ(CellAt(xlrdAfter, s, 2, 0)["value"], QJsonValue(true));
    EXPECT_EQ(CellAt(xlrdAfter, s, 3, 0)["value"].toString(), src.Text(3, 0));
    EXPECT_FALSE(CellAt(xlrdAfter, s, 1, 1)["bg"].toString().isEmpty()) << "the nearest palette colour";
    EXPECT_EQ(sheets[s]["merges"].toArray(), (QJsonArray{QJsonArray{4, 0, 4, 2}}));
    EXPECT_EQ(sheets[s]["col_widths"].toObject()["1"].toInt(), 5000);
    EXPECT_EQ(sheets[s]["row_heights"].toObject()["2"].toInt(), 600);
    TGrid g;
    ASSERT_TRUE(book.ImportSheet(s, g)) << book.GetLastError().toStdString();
    EXPECT_EQ(g.Text(1, 0), QStringLiteral("1\u00A0234,50"));
    EXPECT_EQ(g.Text(1, 1), QStringLiteral("2,500"));
    EXPECT_EQ(g.CellStyle(1, 1).FontColor, 0xFF0000) << "the palette's nearest to C00000";
  }
}

// Every workbook of the corpus that Excel wrote (and that is no BIFF5 or
// encrypted file) gets a sheet: its old sheets keep their records and read the
// same, INDEX records follow the move, the other streams of the file stay.
TEST(WriterTest, AddSheetToCorpusFiles) {
  const QStringList files = ReadableCorpusFiles();
  if (files.isEmpty()) GTEST_SKIP() << "no corpus beside the source tree";
  QTemporaryDir dir;
  const TGrid sheet = SheetToAdd(QStringLiteral("Добавлен"));
  int patched = 0, withXfCrc = 0;
  for (const QString& file : files) {
    if (file == Biff5CorpusFile()) continue;
    SCOPED_TRACE(file.toStdString());
    const QString path = dir.filePath(QFileInfo(file).fileName());
    ASSERT_TRUE(QFile::copy(file, path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray before = FileBytes(path);
    TXlsWriter w;
    TCfbReader cfb;
    ASSERT_TRUE(cfb.Open(before));
    if (!cfb.RootStorageNames().isEmpty()) {
      // A macro project or embedded objects: refused, the file stays.
      EXPECT_FALSE(w.AddSheet(path, sheet));
      EXPECT_TRUE(w.GetLastError().contains(QStringLiteral("макросы или внедренные объекты"))) << w.GetLastError().toStdString();
      EXPECT_EQ(FileBytes(path), before);
      continue;
    }
    ASSERT_TRUE(w.AddSheet(path, sheet)) << w.GetLastError().toStdString();
    ++patched;
    const QByteArray after = FileBytes(path);
    // Excel's own checksum over the XF records holds before, and again with the added ones.
    const auto [storedBefore, crcBefore] = XfCrcOf(WorkbookStreamOf(before));
    const auto [storedAfter, crcAfter] = XfCrcOf(WorkbookStreamOf(after));
    EXPECT_EQ(crcBefore, storedBefore);
    EXPECT_EQ(crcAfter, storedAfter);
    if (storedBefore >= 0) ++withXfCrc;
    EXPECT_TRUE(OldSheetsDiff(before, after).isEmpty()) << OldSheetsDiff(before, after).join('\n').toStdString();
    EXPECT_TRUE(GlobalsDiff(before, after).isEmpty()) << GlobalsDiff(before, after).join('\n').toStdString();
    TCfbReader cb, ca;
    ASSERT_TRUE(cb.Open(before) && ca.Open(after));
    EXPECT_EQ(ca.RootNames().size(), cb.RootNames().size());
    for (const QString& n : cb.RootNames()) {
      if (n.compare(QStringLiteral("Workbook"), Qt::CaseInsensitive) == 0) continue;
      QByteArray sb, sa;
      EXPECT_TRUE(cb.ReadStream({n}, sb) && ca.ReadStream({n}, sa) && sb == sa) << n.toStdString();
    }
    QString error;
    const QJsonObject x0 = XlrdView(file, &error), x1 = XlrdView(path, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const int old = int(x0["sheets"].toArray().size());
    EXPECT_TRUE(CompareViews(x0, FirstSheets(x1, old), kSheetKeys, kCellFields).isEmpty());
    EXPECT_EQ(x1["names"], x0["names"]);
    ASSERT_EQ(x1["sheets"].toArray().size(), old + 1);
    EXPECT_EQ(CellAt(x1, old, 0, 0)["value"].toString(), QStringLiteral("Показатель"));
    EXPECT_EQ(CellAt(x1, old, 3, 0)["value"].toString(), sheet.Text(3, 0));
  }
  EXPECT_GE(patched, 10);
  EXPECT_GE(withXfCrc, 5) << "files written by Excel 2007 and later carry XFCRC";
}

// A workbook that cannot be patched safely is refused and left as it was.
TEST(WriterTest, AddSheetRefusesWhatItCannotPatch) {
  QTemporaryDir dir;
  auto write = [&](const QString& name, const QByteArray& data) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
  };
  TBiffBook base;
  base.Globals << TBiffBook::TRec{biff::rFont, biff::TRecordBuilder().U16(200).U16(0).U16(0x7FFF).U16(400).U16(0).U32(0)
                                                   .UnicodeString(QStringLiteral("Arial"), true).data};
  for (int i = 0; i < 16; ++i) base.Globals << TBiffBook::TRec{biff::rXf, QByteArray(20, '\0')};
  base.Sheets << qMakePair(QStringLiteral("Лист"), QList<TBiffBook::TRec>{});
  TBiffBook biff5 = base;
  biff5.Version = 0x0500;
  biff5.Stream = QStringLiteral("Book");
  for (auto& r : biff5.Globals)
    if (r.Id == biff::rXf) r.Data = QByteArray(16, '\0');
  TBiffBook encrypted = base;
  encrypted.Globals.prepend({biff::rFilePass, QByteArray(54, '\1')});
  QByteArray trailing = base.BuildStream();
  trailing.append("не запись");
  // A compound file with a storage beside the workbook stream (as macros are kept).
  QByteArray withStorage = BuildCfb({{QStringLiteral("Workbook"), base.BuildStream()}, {QStringLiteral("_VBA_PROJECT_CUR"), QByteArray(10, 'x')}});
  const qsizetype dirAt = (qFromLittleEndian<quint32>(withStorage.constData() + 0x30) + 1) * 512;
  for (qsizetype e = dirAt; e < dirAt + 512; e += 128)
    if (withStorage.mid(e, 8) == QByteArray("_\0V\0B\0A\0", 8)) withStorage[e + 0x42] = 1;
  const struct {
    QString Path;
    QString Error;  // the message starts with it (after the file name where one is given)
  } cases[] = {
      {write("biff5.xls", biff5.Build()), "Нельзя добавить лист в книгу %1: книга в формате Excel 5.0/95"},
      {write("encrypted.xls", encrypted.Build()), "Файл зашифрован паролем: %1"},
      {write("text.xls", "не книга"), "Файл поврежден или не является книгой Excel: %1"},
      {write("storage.xls", withStorage), "Нельзя добавить лист в книгу %1: в книге есть макросы или внедренные объекты"},
      {write("trailing.xls", BuildCfb({{QStringLiteral("Workbook"), trailing}})),
       "Нельзя добавить лист в книгу %1: неожиданное строение книги (данные после последнего листа)"},
      {dir.filePath("missing.xls"), "Файл не найден: %1"},
  };
  TGrid sheet = SheetToAdd(QStringLiteral("Новый"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.toStdString());
    const QByteArray before = FileBytes(c.Path);
    TXlsWriter w;
    EXPECT_FALSE(w.AddSheet(c.Path, sheet));
    EXPECT_TRUE(w.GetLastError().startsWith(c.Error.arg(c.Path))) << w.GetLastError().toStdString();
    EXPECT_EQ(FileBytes(c.Path), before) << "the file is left as it was";
  }
  if (!CorpusDir().isEmpty()) {
    for (const QString& file : {Biff5CorpusFile(), EncryptedCorpusFile()}) {
      const QString path = dir.filePath(QFileInfo(file).fileName());
      ASSERT_TRUE(QFile::copy(file, path));
      TXlsWriter w;
      EXPECT_FALSE(w.AddSheet(path, sheet)) << file.toStdString();
      EXPECT_EQ(FileBytes(path), FileBytes(file));
    }
  }
  // Nothing but the files written here is in the folder: no temporary leftovers.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5 + (CorpusDir().isEmpty() ? 0 : 2));
}

// Enough text for the shared string table to go on in CONTINUE records, with a
// string split between records, read back by xlrd.
TEST(WriterTest, LongSharedStringTable) {
  TGrid g;
  g.SetSize(3001, 2);
  for (int r = 0; r < 3000; ++r) g.SetText(r, 0, QStringLiteral("строка номер %1").arg(r));
  for (int r = 0; r < 3000; r += 7) g.SetText(r, 1, QStringLiteral("latin %1").arg(r));
  g.SetText(3000, 0, QString(20000, QChar(0x042F)));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sst.xls"));
  TXlsWriter w;
  ASSERT_TRUE(w.Write(path, {&g})) << w.GetLastError().toStdString();
  QString error;
  const QJsonObject x = XlrdView(path, &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  QJsonObject ours;
  ASSERT_TRUE(Succeeded(DumpWorkbook(path, -1, ours)));
  EXPECT_TRUE(CompareViews(x, ours, {"last_row"}, {"value"}).isEmpty());
  EXPECT_EQ(CellAt(x, 0, 3000, 0)["value"].toString().size(), 20000);
  EXPECT_EQ(CellAt(x, 0, 2999, 0)["value"].toString(), QStringLiteral("строка номер 2999"));
}

}  // namespace
