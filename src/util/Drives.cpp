#include "util/Drives.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

struct TMount {
  QString device;
  QString mountPoint;
};

// /proc/mounts escapes blanks, tabs, new lines and backslashes as octal.
QString Unescape(const QByteArray& field) {
  QByteArray out;
  for (int i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int code = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out.append(char(code));
        i += 3;
        continue;
      }
    }
    out.append(field[i]);
  }
  return QString::fromUtf8(out);
}

QList<TMount> ReadMounts(const QString& fsRoot) {
  QList<TMount> mounts;
  QFile f(fsRoot + QStringLiteral("/proc/mounts"));
  if (!f.open(QIODevice::ReadOnly)) return mounts;
  const QList<QByteArray> lines = f.readAll().split('\n');
  for (const QByteArray& line : lines) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 2 || !fields[0].startsWith("/dev/")) continue;
    mounts.append({Unescape(fields[0]), Unescape(fields[1])});
  }
  return mounts;
}

// The kernel's block device name of a /dev path (following links such as /dev/disk/by-label/...).
QString BlockName(const QString& fsRoot, const QString& device) {
  const QFileInfo fi(fsRoot + device);
  if (fi.isSymLink()) {
    const QString target = fi.canonicalFilePath();
    if (!target.isEmpty()) return QFileInfo(target).fileName();
  }
  return QFileInfo(device).fileName();
}

struct TDiskInfo {
  bool known = false;
  bool removable = false;
  bool externalBus = false;
};

TDiskInfo DiskInfo(const QString& fsRoot, const QString& device) {
  TDiskInfo info;
  const QString sysPath = QFileInfo(fsRoot + QStringLiteral("/sys/class/block/") + BlockName(fsRoot, device))
                              .canonicalFilePath();
  if (sysPath.isEmpty()) return info;
  info.known = true;
  // A partition's removable flag belongs to its whole disk, the folder above it.
  QString diskPath = sysPath;
  if (QFileInfo::exists(sysPath + QStringLiteral("/partition"))) diskPath = QFileInfo(sysPath).path();
  QFile removable(diskPath + QStringLiteral("/removable"));
  if (removable.open(QIODevice::ReadOnly)) info.removable = removable.readAll().trimmed() == "1";
  static const QRegularExpression busPart(QStringLiteral("^(usb\\d+|fw\\d+|firewire.*|ieee1394.*)$"));
  for (const QString& part : sysPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (busPart.match(part).hasMatch()) {
      info.externalBus = true;
      break;
    }
  }
  return info;
}

QString WithSlash(const QString& p) { return p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/'); }

}  // namespace

QStringList RemovableMountPoints(const QString& fsRoot) {
  QStringList result;
  for (const TMount& m : ReadMounts(fsRoot)) {
    const TDiskInfo info = DiskInfo(fsRoot, m.device);
    if (!info.known || !(info.removable || info.externalBus)) continue;
    const QString point = WithSlash(m.mountPoint);
    if (!result.contains(point)) result.append(point);
  }
  std::sort(result.begin(), result.end());
  return result;
}

bool IsExternalBusDrive(const QString& mountRoot, const QString& fsRoot) {
  const QString wanted = WithSlash(mountRoot);
  for (const TMount& m : ReadMounts(fsRoot)) {
    if (WithSlash(m.mountPoint) == wanted) return DiskInfo(fsRoot, m.device).externalBus;
  }
  return false;
}
