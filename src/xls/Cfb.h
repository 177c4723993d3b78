#pragma once
// The compound file container (Microsoft "structured storage") that holds the
// workbook stream of an .xls file: reading a named stream out of a file image and
// building a file image around streams.
//
// Reading is strict about structure and bounded everywhere: every sector number
// is checked against the file size, every chain is followed at most as many
// steps as the file has sectors, and nothing is allocated from a size field
// larger than the file itself.

#include <QByteArray>
#include <QList>
#include <QString>

class TCfbReader {
 public:
  // Parses the header, the FAT (with DIFAT), the mini FAT and the directory of a
  // file image. The image is shared, not copied. False with GetLastError() set (a
  // short Russian reason) when the image is no compound file or is damaged.
  bool Open(const QByteArray& image);

  // Reads the stream that is a direct child of the root storage and whose name
  // equals one of `names` (compared ignoring case; the first name found in list
  // order wins). True and the stream bytes in `out`; false with GetLastError() set
  // when there is no such stream or its sector chain is damaged.
  bool ReadStream(const QStringList& names, QByteArray& out);

  // Names of the direct children of the root storage (streams and storages),
  // and of those that are storages (macro projects, embedded objects).
  QStringList RootNames() const;
  QStringList RootStorageNames() const;

  const QString& GetLastError() const { return lastError_; }

 private:
  struct TEntry {
    QString Name;
    quint8 Type = 0;  // 1 storage, 2 stream, 5 root
    quint32 Left = 0xFFFFFFFF, Right = 0xFFFFFFFF, Child = 0xFFFFFFFF;
    quint32 Start = 0;
    quint64 Size = 0;
  };
  bool Fail(const QString& reason);
  bool Chain(const QList<quint32>& fat, quint32 start, quint64 maxSectors, QList<quint32>& out);
  QList<int> RootChildren() const;
  bool ReadSectors(const QList<quint32>& chain, quint64 size, QByteArray& out);

  QByteArray image_;
  quint32 sectorSize_ = 512;
  quint32 miniSectorSize_ = 64;
  quint32 miniCutoff_ = 4096;
  quint64 sectorCount_ = 0;
  QList<quint32> fat_;
  QList<quint32> miniFat_;
  QList<TEntry> dir_;
  QByteArray miniStream_;
  bool miniLoaded_ = false;
  QString lastError_;
};

// Builds a version-3 compound file (512-byte sectors) with the given streams as
// children of the root storage, each with exactly its bytes: streams shorter
// than 4096 bytes go into the mini stream, as the format requires.
QByteArray BuildCfb(const QList<QPair<QString, QByteArray>>& streams);
