/*
 * Checks patch archive names and reads the file list of an unpacked patch into TPatchLine records.
 * The name helpers read fixed positions and assume the name already passed IsPrgPatchName.
 * ReadPatchList picks a list file, decodes it and splits each line on ';'. It refuses the whole
 * list at the first bad line or missing file.
 */
#include "update/PrgPatch.h"

#include "util/Archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

bool IsPrgPatchName(const QString& name) {
  // The dot between the digit groups is not escaped, so any single character may separate them.
  static const QRegularExpression re(QStringLiteral("^patch_rdx_\\d{5}.\\d{5}\\.zip$"));
  return re.match(name).hasMatch();
}

QString PrgVersionDigits(const QString& version) {
  QString s = version.trimmed();
  s.remove(QLatin1Char('.'));
  return s;
}

// "patch_rdx_" is 10 characters, so "patch_rdx_10122.10123.zip" gives "10122" from index 10 and
// "10123" from index 16.
QString PatchSourceDigits(const QString& name) { return name.mid(10, 5); }
QString PatchTargetDigits(const QString& name) { return name.mid(16, 5); }

namespace {

// The list is written by the maker's tools: UTF-8 when it decodes as such,
// otherwise windows-1251 as older lists are.
QString DecodeList(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8.decode(bytes);
  // hasError flags bytes that are not valid UTF-8; these are decoded as windows-1251, with Latin-1
  // as the last resort when that codec is unavailable.
  if (!utf8.hasError()) return text;
  QStringDecoder cp1251("windows-1251");
  if (cp1251.isValid()) return cp1251.decode(bytes);
  return QString::fromLatin1(bytes);
}

bool SafeFolder(QString* folder) {
  folder->replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (folder->isEmpty()) return true;
  // Example: "bin\" becomes "bin/" and is checked as "bin"; "bin" without a trailing separator is
  // refused.
  if (!folder->endsWith(QLatin1Char('/'))) return false;
  const QString bare = folder->left(folder->size() - 1);
  return IsSafeRelativeName(bare);
}

}  // namespace

bool ReadPatchList(const QString& unpackedDir, QList<TPatchLine>* lines, QString* error) {
  lines->clear();
  const QDir dir(unpackedDir);
  QString listName = QStringLiteral("patch2.lst");
  if (!QFileInfo(dir.filePath(listName)).isFile()) listName = QStringLiteral("patch.lst");
  QFile f(dir.filePath(listName));
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("В обновлении нет списка файлов");
    return false;
  }
  const QStringList raw = DecodeList(f.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  int number = 0;
  for (const QString& text : raw) {
    // The counter advances before empty lines are skipped, so the number in an error is the line
    // of the file.
    ++number;
    if (text.trimmed().isEmpty()) continue;
    const QStringList fields = text.split(QLatin1Char(';'));
    TPatchLine line;
    line.File = fields.value(0).trimmed();
    line.Folder = fields.value(1).trimmed();
    line.Kind = fields.value(2).trimmed();
    // fields.value yields empty for a missing field, so a three-field line has an empty Md5; fewer
    // than three fields is refused below.
    line.Md5 = fields.value(3).trimmed().toUpper();
    const bool bareFile = IsSafeRelativeName(line.File) && !line.File.contains(QLatin1Char('/'));
    // SafeFolder rewrites Folder in place, so every stored line uses "/" separators.
    if (fields.size() < 3 || !bareFile || !SafeFolder(&line.Folder)) {
      *error = QStringLiteral("Недопустимая строка %1 списка файлов обновления: %2").arg(number).arg(text.trimmed());
      lines->clear();
      return false;
    }
    if (!QFileInfo(dir.filePath(line.File)).isFile()) {
      *error = QStringLiteral("В обновлении нет файла %1").arg(line.File);
      lines->clear();
      return false;
    }
    lines->append(line);
  }
  return true;
}
