#include "util/Archive.h"

#include "util/ZipEntryKind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <memory>

namespace {

TResult Fail(const QString& text) { return TResult::Failed(text); }

struct ZipCloser {
  void operator()(zip_t* z) const {
    if (z) zip_discard(z);
  }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* f) const {
    if (f) zip_fclose(f);
  }
};

QString ZipErrorText(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  const QString text = QString::fromLocal8Bit(zip_error_strerror(&err));
  zip_error_fini(&err);
  return text;
}

// No component of `path` below `root` may be a symbolic link: an existing link
// inside the target folder would redirect the write elsewhere.
bool NoLinksBelow(const QString& root, const QString& relative) {
  QString cur = root;
  const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString& p : parts) {
    cur += QLatin1Char('/') + p;
    if (QFileInfo(cur).isSymLink()) return false;
  }
  return true;
}

}  // namespace

bool IsSafeRelativeName(const QString& name) {
  if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) return false;
  if (name.startsWith(QLatin1Char('/'))) return false;
  if (name.size() >= 2 && name[1] == QLatin1Char(':')) return false;  // "C:..."
  for (const QString& part : name.split(QLatin1Char('/'))) {
    if (part == QLatin1String("..")) return false;
  }
  return true;
}

TResult ZipFiles(const QString& archivePath, const QStringList& files, bool deleteSources) {
  QSet<QString> names;
  for (const QString& f : files) {
    const QFileInfo fi(f);
    if (!fi.isFile() || !fi.isReadable()) return Fail(QStringLiteral("Файл не найден: ") + f);
    if (names.contains(fi.fileName()))
      return Fail(QStringLiteral("Повторяющееся имя файла в архиве: ") + fi.fileName());
    names.insert(fi.fileName());
  }
  QFile::remove(archivePath);
  int err = 0;
  zip_t* raw = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!raw) return Fail(QStringLiteral("Не удалось создать архив: ") + ZipErrorText(err));
  ZipPtr z(raw);
  for (const QString& f : files) {
    zip_source_t* src = zip_source_file(z.get(), QFile::encodeName(f).constData(), 0, -1);
    if (!src) return Fail(QStringLiteral("Не удалось прочитать файл: ") + f);
    const QByteArray entry = QFileInfo(f).fileName().toUtf8();
    if (zip_file_add(z.get(), entry.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(src);
      return Fail(QString::fromLocal8Bit(zip_strerror(z.get())));
    }
  }
  // zip_close writes into a temporary file and renames it: the archive appears whole or not at all.
  if (zip_close(z.get()) != 0) {
    const QString text = QString::fromLocal8Bit(zip_strerror(z.get()));
    QFile::remove(archivePath);
    return Fail(QStringLiteral("Не удалось записать архив: ") + text);
  }
  z.release();
  if (deleteSources) {
    for (const QString& f : files) QFile::remove(f);
  }
  return TResult();
}

TResult UnzipAll(const QString& archivePath, const QString& folder, qint64 maxUnpackedBytes) {
  int err = 0;
  zip_t* raw = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!raw) return Fail(QStringLiteral("Архив поврежден или не является ZIP-архивом: ") + ZipErrorText(err));
  ZipPtr z(raw);

  struct Entry {
    zip_uint64_t index;
    QString name;
    bool dir;
    mode_t mode;
  };
  QList<Entry> entries;
  qint64 total = 0;
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z.get(), i, 0, &st) != 0) return Fail(QStringLiteral("Архив поврежден"));
    const char* rawName = zip_get_name(z.get(), i, ZIP_FL_ENC_GUESS);
    const QString name = rawName ? QString::fromUtf8(rawName) : QString();
    if (!IsSafeRelativeName(name))
      return Fail(QStringLiteral("Недопустимое имя в архиве: ") + name);
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return Fail(QStringLiteral("Зашифрованный файл в архиве: ") + name);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z.get(), i, 0, &opsys, &attributes) != 0) opsys = ZIP_OPSYS_DOS, attributes = 0;
    const TZipEntryKind kind = ZipEntryKindOf(rawName, opsys, attributes);
    if (kind == TZipEntryKind::Link || kind == TZipEntryKind::Other)
      return Fail(QStringLiteral("В архиве не обычный файл (%1): ").arg(QString::fromUtf8(ZipEntryKindText(kind))) + name);
    const bool dir = kind == TZipEntryKind::Directory;
    if (dir && !name.endsWith(QLatin1Char('/'))) return Fail(QStringLiteral("Недопустимое имя папки в архиве: ") + name);
    if (!dir) {
      total += qint64(st.size);
      if (total > maxUnpackedBytes || qint64(st.size) < 0)
        return Fail(QStringLiteral("Слишком большой объем распакованных данных"));
    }
    entries.append({zip_uint64_t(i), name, dir, ZipEntryFileMode(opsys, attributes)});
  }

  if (!QDir().mkpath(folder)) return Fail(QStringLiteral("Не удалось создать папку ") + folder);
  const QString root = QFileInfo(folder).canonicalFilePath();
  QTemporaryDir staging(root + QStringLiteral("/.unzip-XXXXXX"));
  if (!staging.isValid()) return Fail(QStringLiteral("Не удалось создать временную папку"));

  qint64 written = 0;
  for (const Entry& e : entries) {
    const QString target = staging.path() + QLatin1Char('/') + e.name;
    if (e.dir) {
      QDir().mkpath(target);
      continue;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(z.get(), e.index, 0));
    if (!zf) return Fail(QStringLiteral("Архив поврежден: ") + e.name);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return Fail(QStringLiteral("Не удалось записать ") + e.name);
    char buf[65536];
    for (;;) {
      const zip_int64_t n = zip_fread(zf.get(), buf, sizeof buf);
      // A CRC mismatch or a truncated entry makes zip_fread fail at its end.
      if (n < 0) return Fail(QStringLiteral("Архив поврежден (контрольная сумма): ") + e.name);
      if (n == 0) break;
      written += n;
      // The sizes in the directory may lie; count what really comes out.
      if (written > maxUnpackedBytes) return Fail(QStringLiteral("Слишком большой объем распакованных данных"));
      if (out.write(buf, n) != n) return Fail(QStringLiteral("Не удалось записать ") + e.name);
    }
    // The execute bit of program files survives the unpacking (at most 0755).
    if (!out.flush() || ::fchmod(out.handle(), e.mode) != 0) return Fail(QStringLiteral("Не удалось записать ") + e.name);
  }

  // Everything unpacked and verified: move into place.
  for (const Entry& e : entries) {
    if (!NoLinksBelow(root, e.name)) return Fail(QStringLiteral("Недопустимый путь: ") + e.name);
  }
  for (const Entry& e : entries) {
    const QString dest = root + QLatin1Char('/') + e.name;
    if (e.dir) {
      QDir().mkpath(dest);
      continue;
    }
    QDir().mkpath(QFileInfo(dest).absolutePath());
    QFile::remove(dest);
    if (!QFile::rename(staging.path() + QLatin1Char('/') + e.name, dest))
      return Fail(QStringLiteral("Не удалось записать ") + dest);
  }
  return TResult();
}

TResult UnzipEntry(const QString& archivePath, const QString& entryName, const QString& destFile, qint64 maxBytes) {
  int err = 0;
  zip_t* raw = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!raw) return Fail(QStringLiteral("Архив поврежден или не является ZIP-архивом: ") + ZipErrorText(err));
  ZipPtr z(raw);
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  if (count != 1)
    return Fail(QStringLiteral("В архиве должен быть один файл %1, а в нем файлов: %2").arg(entryName).arg(count));
  zip_stat_t st;
  if (zip_stat_index(z.get(), 0, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return Fail(QStringLiteral("Архив поврежден"));
  const char* rawName = zip_get_name(z.get(), 0, ZIP_FL_ENC_GUESS);
  const QString name = rawName ? QString::fromUtf8(rawName) : QString();
  if (name.compare(entryName, Qt::CaseInsensitive) != 0 || name.contains(QLatin1Char('/')) || !IsSafeRelativeName(name))
    return Fail(QStringLiteral("Файл в архиве назван «%1», а должен называться %2").arg(name, entryName));
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    return Fail(QStringLiteral("Зашифрованный файл в архиве: ") + name);
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z.get(), 0, 0, &opsys, &attributes) != 0) opsys = ZIP_OPSYS_DOS, attributes = 0;
  const TZipEntryKind kind = ZipEntryKindOf(rawName, opsys, attributes);
  if (kind != TZipEntryKind::File)
    return Fail(QStringLiteral("Файл в архиве не является обычным файлом (%1): ").arg(QString::fromUtf8(ZipEntryKindText(kind))) + name);
  if (qint64(st.size) < 0 || qint64(st.size) > maxBytes)
    return Fail(QStringLiteral("Слишком большой объем распакованных данных"));

  std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(z.get(), 0, 0));
  if (!zf) return Fail(QStringLiteral("Архив поврежден: ") + QString::fromLocal8Bit(zip_strerror(z.get())));
  const QFileInfo dest(destFile);
  QTemporaryFile out(dest.absolutePath() + QStringLiteral("/.unzip-XXXXXX"));
  if (!out.open()) return Fail(QStringLiteral("Не удалось создать файл в папке ") + dest.absolutePath());
  qint64 written = 0;
  char buf[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(zf.get(), buf, sizeof buf);
    // A CRC mismatch or a truncated entry makes zip_fread fail at its end.
    if (n < 0) return Fail(QStringLiteral("Архив поврежден (контрольная сумма): ") + name);
    if (n == 0) break;
    written += n;
    if (written > maxBytes || written > qint64(st.size))
      return Fail(QStringLiteral("Слишком большой объем распакованных данных"));
    if (out.write(buf, n) != n) return Fail(QStringLiteral("Не удалось записать ") + destFile);
  }
  if (written != qint64(st.size)) return Fail(QStringLiteral("Архив поврежден (неполный файл): ") + name);
  if (!out.flush()) return Fail(QStringLiteral("Не удалось записать ") + destFile);
  out.close();
  if (dest.exists() || dest.isSymLink()) QFile::remove(destFile);
  if (!out.rename(destFile)) return Fail(QStringLiteral("Не удалось записать ") + destFile);
  out.setAutoRemove(false);
  return TResult();
}
