#include "xls/Writer.h"

#include "xls/BiffRecords.h"
#include "xls/Cfb.h"
#include "xls/Workbook.h"
#include "xls/WriterRecords.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <sys/stat.h>

using namespace biff;

QStringList ValidSheetNames(const QStringList& wanted) {
  QStringList result;
  QSet<QString> taken{QStringLiteral("HISTORY")};
  for (int i = 0; i < wanted.size(); ++i) {
    QString name = wanted[i];
    for (QChar& c : name)
      if (QStringLiteral(":\\/?*[]").contains(c) || c.unicode() < 0x20) c = QLatin1Char('_');
    while (name.startsWith(QLatin1Char('\''))) name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\''))) name.chop(1);
    name = name.left(31);
    while (name.endsWith(QLatin1Char('\''))) name.chop(1);
    if (name.trimmed().isEmpty()) name = QStringLiteral("Лист%1").arg(i + 1);
    QString candidate = name;
    for (int k = 2; taken.contains(candidate.toUpper()); ++k) {
      const QString suffix = QStringLiteral(" (%1)").arg(k);
      candidate = name.left(31 - suffix.size()) + suffix;
    }
    taken.insert(candidate.toUpper());
    result << candidate;
  }
  return result;
}

using namespace xlswrite;

namespace {

// The default cell XF and the 15 style XFs every workbook starts with.
QByteArray DefaultXf(bool style) {
  TRecordBuilder b;
  b.U16(0).U16(0).U16(style ? 0xFFF5 : 0x0001).U8(0x20).U8(0).U8(0).U8(style ? 0xF4 : 0x00);
  b.U32(0).U32(0).U16(quint16(64 | (65 << 7)));
  return b.data;
}

}  // namespace

QByteArray TXlsWriter::Build(const std::vector<const TGrid*>& sheets, int activeSheet) {
  if (sheets.empty()) return QByteArray();
  activeSheet = std::clamp(activeSheet, 0, int(sheets.size()) - 1);
  QStringList wanted;
  for (const TGrid* g : sheets) wanted << g->SheetName;
  const QStringList names = ValidSheetNames(wanted);

  // Colours, fonts, formats and XFs of every style of every sheet.
  TPaletteBuilder pal;
  for (const TGrid* g : sheets) pal.WantColorsOf(*g);
  pal.Build();
  TStyleTables tables(pal);
  const QByteArray defaultFont = FontBody(QStringLiteral("Arial"), 200, false, false, 0, 0x7FFF);
  for (int i = 0; i < 4; ++i) tables.ExistingFont(defaultFont);
  for (int i = 0; i < 16; ++i) tables.ExistingXf(DefaultXf(i < 15));
  std::vector<std::vector<int>> xfOf;
  for (const TGrid* g : sheets) xfOf.push_back(tables.Map(*g));

  TSstBuilder sst;
  std::vector<QByteArray> sheetData;
  for (size_t si = 0; si < sheets.size(); ++si)
    sheetData.push_back(SheetStream(*sheets[si], xfOf[si], sst, int(si) == activeSheet));

  QByteArray glob;
  Rec(glob, rBof, TRecordBuilder().U16(0x0600).U16(0x0005).U16(0x0DBB).U16(0x07CC).U32(0).U32(6));
  Rec16(glob, 0x00E1, 0x04B0);  // INTERFACEHDR
  Rec16(glob, 0x00C1, 0);       // MMS
  Rec(glob, 0x00E2, TRecordBuilder());  // INTERFACEEND
  {
    TRecordBuilder wa;
    wa.UnicodeString(QStringLiteral("RDX"));
    wa.data.append(QByteArray(112 - wa.data.size(), ' '));
    Rec(glob, 0x005C, wa);  // WRITEACCESS
  }
  Rec16(glob, rCodePage, 1200);
  Rec16(glob, 0x0161, 0);  // DSF
  {
    TRecordBuilder tab;
    for (size_t i = 0; i < sheets.size(); ++i) tab.U16(quint16(i + 1));
    Rec(glob, 0x013D, tab);  // TABID
  }
  Rec16(glob, 0x009C, 0x0E);  // FNGROUPCOUNT
  Rec16(glob, 0x0019, 0);     // WINDOWPROTECT
  Rec16(glob, rProtect, 0);
  Rec16(glob, 0x0063, 0);     // OBJPROTECT
  Rec16(glob, rPassword, 0);
  Rec16(glob, 0x01AF, 0);     // PROT4REV
  Rec16(glob, 0x01BC, 0);     // PROT4REVPASS
  Rec16(glob, rBackup, 0);
  Rec16(glob, rHideObj, 0);
  Rec(glob, rWindow1, TRecordBuilder().U16(0x01E0).U16(0x005A).U16(0x3FCF).U16(0x2A4E).U16(0x0038)
                          .U16(quint16(activeSheet)).U16(0).U16(1).U16(0x0258));
  Rec16(glob, rDateMode, 0);
  Rec16(glob, rPrecision, 1);
  Rec16(glob, 0x01B7, 0);  // REFRESHALL
  Rec16(glob, rBookBool, 0);
  for (int i = 0; i < 4; ++i) AppendRecord(glob, rFont, defaultFont);
  for (const QByteArray& f : tables.NewFonts()) AppendRecord(glob, rFont, f);
  for (const QByteArray& f : tables.NewFormats()) AppendRecord(glob, rFormat, f);
  for (int i = 0; i < 16; ++i) AppendRecord(glob, rXf, DefaultXf(i < 15));
  for (const QByteArray& xf : tables.NewXfs()) AppendRecord(glob, rXf, xf);
  Rec(glob, rStyle, TRecordBuilder().U16(0x8000).U8(0).U8(0xFF));
  {
    TRecordBuilder p;
    p.U16(56);
    for (int i = 0; i < 56; ++i) {
      const TColor c = pal.Entry(i);
      p.U8(quint8(c >> 16)).U8(quint8(c >> 8)).U8(quint8(c)).U8(0);
    }
    Rec(glob, rPalette, p);
  }
  Rec16(glob, 0x0160, 1);  // USESELFS
  std::vector<qsizetype> offsetAt;
  for (size_t i = 0; i < sheets.size(); ++i) {
    offsetAt.push_back(glob.size() + 4);
    Rec(glob, rBoundSheet, TRecordBuilder().U32(0).U8(0).U8(0).UnicodeString(names[int(i)], true));
  }
  Rec(glob, rCountry, TRecordBuilder().U16(7).U16(7));
  std::vector<TSstStart> starts;
  WriteSstStrings(glob, 0, rSst, TRecordBuilder().U32(sst.Refs).U32(quint32(sst.New.size())).data, sst.New, starts);
  AppendRecord(glob, rExtSst, ExtSstBody(starts));
  Rec(glob, rEof, TRecordBuilder());

  quint32 pos = quint32(glob.size());
  for (size_t i = 0; i < sheets.size(); ++i) {
    qToLittleEndian<quint32>(pos, glob.data() + offsetAt[i]);
    pos += quint32(sheetData[i].size());
  }
  for (const QByteArray& s : sheetData) glob.append(s);
  return BuildCfb({{QStringLiteral("Workbook"), PaddedWorkbookStream(glob)}});
}

bool TXlsWriter::WriteImage(const QString& path, const QByteArray& image) {
  // Only a regular file or a new name is replaced: a device, FIFO, socket or
  // folder (or a link to one) keeps its place. A link to a regular file stays a
  // link and its target is replaced; a dangling link would create a file
  // wherever it points, so it is refused too.
  QString target = path;
  const QFileInfo info(path);
  if (info.isSymLink()) {
    target = info.canonicalFilePath();
    if (target.isEmpty()) {
      lastError_ = QStringLiteral("Ошибка записи в файл %1: ссылка указывает на несуществующий файл").arg(path);
      return false;
    }
  }
  struct stat st {};
  if (::stat(QFile::encodeName(target).constData(), &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT) {
    lastError_ = QStringLiteral("Ошибка записи в файл %1: на этом месте не обычный файл (папка, устройство или канал)")
                     .arg(path);
    return false;
  }
  // Through a temporary file renamed over the target: nothing half-written.
  QSaveFile f(target);
  if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size() || !f.commit()) {
    lastError_ = QStringLiteral("Ошибка записи в файл %1").arg(path);
    return false;
  }
  return true;
}

bool TXlsWriter::Write(const QString& path, const std::vector<const TGrid*>& sheets, int activeSheet) {
  lastError_.clear();
  if (sheets.empty()) {
    lastError_ = QStringLiteral("Ошибка записи в файл %1: нет листов").arg(path);
    return false;
  }
  return WriteImage(path, Build(sheets, activeSheet));
}

bool TXlsWriter::AddSheets(const QString& path, const std::vector<const TGrid*>& sheets) {
  lastError_.clear();
  QByteArray image, patched;
  TResult done = ReadXlsFile(path, image);
  if (done) done = PatchAddSheets(image, path, sheets, patched);
  if (!done) {
    lastError_ = done.Error;
    return false;
  }
  return WriteImage(path, patched);
}

bool TXlsWriter::AddSheet(const QString& path, const TGrid& grid) { return AddSheets(path, {&grid}); }
