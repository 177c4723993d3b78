#pragma once
// What a ZIP entry is, by its name and its external attributes: one rule for
// the program's importer and for the exchange server, which must agree on
// what they accept. Plain C++ (the server does not link Qt).
//
// An entry whose attributes carry no file-type bits (Python's
// zipfile.writestr writes them so, as do many Windows archivers) is a plain
// file; a name ending in "/", a directory type or the DOS directory flag is a
// folder; links and the other types (devices, pipes, sockets) are named as
// such so that callers refuse them with the true reason.

#include <cstdint>
#include <cstring>
#include <sys/stat.h>

enum class TZipEntryKind { File, Directory, Link, Other };

// `opsys` and `attributes` as libzip's zip_file_get_external_attributes gives them.
inline TZipEntryKind ZipEntryKindOf(const char* name, std::uint8_t opsys, std::uint32_t attributes) {
  const std::size_t len = name ? std::strlen(name) : 0;
  if (len > 0 && name[len - 1] == '/') return TZipEntryKind::Directory;
  constexpr std::uint8_t kUnix = 3;  // ZIP_OPSYS_UNIX
  constexpr std::uint8_t kDos = 0;   // ZIP_OPSYS_DOS
  if (opsys == kUnix) {
    const mode_t mode = mode_t(attributes >> 16);
    switch (mode & S_IFMT) {
      case 0:
      case S_IFREG:
        return TZipEntryKind::File;
      case S_IFDIR:
        return TZipEntryKind::Directory;
      case S_IFLNK:
        return TZipEntryKind::Link;
      default:
        return TZipEntryKind::Other;
    }
  }
  if (opsys == kDos && (attributes & 0x10u)) return TZipEntryKind::Directory;
  return TZipEntryKind::File;
}

// The permission bits a plain file unpacked from the entry gets: 0755 when the
// archive marks it executable by its owner, else 0644; never more (no set-id,
// no sticky bit, no write for others).
inline mode_t ZipEntryFileMode(std::uint8_t opsys, std::uint32_t attributes) {
  constexpr std::uint8_t kUnix = 3;
  if (opsys == kUnix && (mode_t(attributes >> 16) & S_IXUSR)) return 0755;
  return 0644;
}

// Russian words for a refused kind, for messages.
inline const char* ZipEntryKindText(TZipEntryKind kind) {
  switch (kind) {
    case TZipEntryKind::Directory: return "папка";
    case TZipEntryKind::Link: return "ссылка";
    case TZipEntryKind::Other: return "специальный файл (устройство, канал или сокет)";
    default: return "файл";
  }
}
