#pragma once
// File operations of the exchange and backup procedures on local folders and
// removable media: creating a folder chain, listing exchange and backup files
// with their dates, copying and moving a file completely or not at all.
//
// Paths use "/" as the separator. Every operation returns false (or an empty
// list) on failure with the message in GetLastError(); GetLastErrorDetail()
// says which file and why, for logs and the command line.

#include <QDate>
#include <QString>
#include <QStringList>

class TFSManager {
 public:
  TFSManager() = default;
  TFSManager(const TFSManager&) = delete;
  TFSManager& operator=(const TFSManager&) = delete;

  QString GetLastError() const { return FLastError; }
  QString GetLastErrorDetail() const { return FLastErrorDetail; }

  // Creates every missing folder of the path up to its last "/" (the text after
  // it is a file name and is not created). False when a folder cannot be made.
  bool CreateCatalogHierarchy(const QString& pathDst);

  // Entries "path/name=dd.MM.yyyy" of the database archives (*.fdk, any case) in a folder.
  QStringList GetAllFilesBackUpDB(const QString& path);
  // Entries "path/name=dd.MM.yyyy hh:mm:ss" of the *.xml files of a folder; the
  // time is the modification time in UTC, as the exchange server lists files.
  QStringList GetAllFiles(const QString& path);
  // Files whose names match a mask (the folder part of `path` is the folder,
  // the rest a wildcard mask), sorted, each "folder/name=dd.MM.yyyy hh:mm:ss"
  // (the modification time in UTC):
  //  - formatFile 0: exchange files, the mask followed by "*.xml" or "*.xml.zip";
  //  - otherwise treasury text files (*.txt of the folder, cp1251) whose first
  //    line with "РДТ" that carries a date of 2015 or later names the first day
  //    of the month after `period`; their entries are "folder/name_dd.mm.yyyy".
  // An empty list when the folder is not there or not readable.
  QStringList GetFilesLike(const QString& path, int formatFile, const QDate& period = QDate());

  // True when the folder (the mount point of a drive) can be read.
  bool DriveReady(const QString& path) const;

  // Copies a file completely or not at all: the data goes into a temporary file
  // beside the destination, which replaces the destination only when every
  // byte arrived and the sizes agree. The copy keeps the source's modification
  // time. On failure a partial copy is removed and an existing destination
  // stays as it was: "Ошибка копирования файла", or "Ошибка удаления файла во
  // временном каталоге" when the destination cannot be replaced. With
  // `durable` the data are on the disk (or drive) before the copy counts as
  // made; a working copy in a temporary folder does without.
  bool CopyFile(const QString& pathSrc, const QString& pathDst, bool durable = true);
  // CopyFile, then the source is deleted ("Ошибка удаления исходного файла" when
  // that fails; the copy stays). A failed copy keeps the source.
  bool MoveFile(const QString& pathSrc, const QString& pathDst);

 private:
  bool Fail(const QString& text, const QString& detail);
  QString FLastError;
  QString FLastErrorDetail;
  int partCounter_ = 0;
};
