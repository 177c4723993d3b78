#include "server/Storage.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TStorageStatus StatusOfErrno(int err) {
  switch (err) {
    case ENOENT:
      return TStorageStatus::NotFound;
    case ELOOP:
    case ENOTDIR:
    case EMLINK:
      return TStorageStatus::Refused;
    default:
      return TStorageStatus::Failed;
  }
}

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1) {
    // Only uniqueness matters for a temporary name; O_EXCL guards collisions.
    for (auto& b : buf) b = static_cast<unsigned char>(std::rand());
  }
  static const char* kHex = "0123456789abcdef";
  std::string s;
  for (unsigned char b : buf) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

// Temporary files of uploads that a stopped or crashed server left behind in a
// folder. Only old ones: a younger one may belong to an upload still running
// in another instance on the same storage.
void RemoveStaleUploads(int dirFd) {
  const int fd = ::dup(dirFd);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  const time_t limit = std::time(nullptr) - 6 * 3600;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    struct stat st;
    if (name.rfind(".upload-", 0) == 0 && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_mtime < limit)
      stale.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) ::unlinkat(dirFd, name.c_str(), 0);
}

}  // namespace

TStoredFileHandle::~TStoredFileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

TUpload::TUpload(int dirFd, std::string tempName, std::string finalName, int fd)
    : dirFd_(dirFd), tempName_(std::move(tempName)), finalName_(std::move(finalName)), fd_(fd) {}

TUpload::~TUpload() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlinkat(dirFd_, tempName_.c_str(), 0);
  ::close(dirFd_);
}

bool TUpload::Write(const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd_, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
    size_ += n;
  }
  return true;
}

bool TUpload::Commit() {
  if (committed_ || fd_ < 0) return false;
  // The file's time is the moment the upload completed.
  if (::futimens(fd_, nullptr) != 0) return false;
  if (::fsync(fd_) != 0) return false;
  if (::renameat(dirFd_, tempName_.c_str(), dirFd_, finalName_.c_str()) != 0) return false;
  committed_ = true;
  ::fsync(dirFd_);
  return true;
}

TStorage::~TStorage() {
  if (rootFd_ >= 0) ::close(rootFd_);
}

bool TStorage::Open(const std::string& root, std::string* error) {
  char buf[PATH_MAX];
  if (!::realpath(root.c_str(), buf)) {
    *error = "Папка хранилища не найдена: " + root;
    return false;
  }
  root_ = buf;
  rootFd_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) {
    *error = "Не удалось открыть папку хранилища: " + root_;
    return false;
  }
  return true;
}

bool TStorage::UnderMaintenance() const {
  struct stat st;
  return ::fstatat(rootFd_, "MAINTENANCE", &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool TStorage::BelowRoot(int fd) const {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string path(target, static_cast<size_t>(n));
  if (path == root_) return true;
  const std::string prefix = root_ == "/" ? root_ : root_ + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

int TStorage::OpenFolder(const std::vector<std::string>& parts, bool create, TStorageStatus* status) const {
  int fd = ::dup(rootFd_);
  if (fd < 0) {
    *status = TStorageStatus::Failed;
    return -1;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  for (const std::string& part : parts) {
    if (create && ::mkdirat(fd, part.c_str(), 0750) != 0 && errno != EEXIST) {
      *status = StatusOfErrno(errno);
      ::close(fd);
      return -1;
    }
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(fd);
    if (next < 0) {
      *status = StatusOfErrno(err);
      return -1;
    }
    fd = next;
  }
  if (!BelowRoot(fd)) {
    ::close(fd);
    *status = TStorageStatus::Refused;
    return -1;
  }
  *status = TStorageStatus::Ok;
  return fd;
}

TStorageStatus TStorage::OpenFile(const TServerPath& path, std::unique_ptr<TStoredFileHandle>* handle) const {
  if (path.Kind != TServerPathKind::UpdateFile && path.Kind != TServerPathKind::Archive)
    return TStorageStatus::Refused;
  const std::vector<std::string> folder(path.Parts.begin(), path.Parts.end() - 1);
  TStorageStatus status;
  const int dirFd = OpenFolder(folder, false, &status);
  if (dirFd < 0) return status;
  const int fd = ::openat(dirFd, path.Parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int err = errno;
  ::close(dirFd);
  if (fd < 0) return StatusOfErrno(err);
  auto h = std::make_unique<TStoredFileHandle>(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return TStorageStatus::Failed;
  if (!S_ISREG(st.st_mode) || !BelowRoot(fd)) return TStorageStatus::Refused;
  // Reads block normally from here on.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *handle = std::move(h);
  return TStorageStatus::Ok;
}

void TStorage::ListArchives(int dirFd, const std::string& prefix, const std::string& onlyCode,
                            std::vector<TStoredFile>* out) const {
  const int fd = ::dup(dirFd);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    std::string code;
    if (!IsArchiveName(name, &code, nullptr)) continue;
    if (!onlyCode.empty() && code != onlyCode) continue;
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    out->push_back({prefix + name, static_cast<int64_t>(st.st_size), st.st_mtim.tv_sec});
  }
  ::closedir(dir);
}

TStorageStatus TStorage::List(const TServerPath& path, const std::string& onlyCode,
                              std::vector<TStoredFile>* out) const {
  out->clear();
  TStorageStatus status;
  const int dirFd = OpenFolder(path.Parts, false, &status);
  if (dirFd < 0) return status == TStorageStatus::NotFound ? TStorageStatus::Ok : status;
  if (path.Kind == TServerPathKind::MonthFolder) {
    ListArchives(dirFd, std::string(), onlyCode, out);
  } else if (path.Kind == TServerPathKind::CodeFolder || path.Kind == TServerPathKind::UpdateFolder) {
    std::vector<std::string> names;
    if (const int fd = ::dup(dirFd); fd >= 0) {
      if (DIR* dir = ::fdopendir(fd)) {
        while (dirent* e = ::readdir(dir)) names.push_back(e->d_name);
        ::closedir(dir);
      } else {
        ::close(fd);
      }
    }
    for (const std::string& name : names) {
      if (path.Kind == TServerPathKind::UpdateFolder) {
        struct stat st;
        if (!IsUpdateName(name) || ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
          continue;
        out->push_back({name, static_cast<int64_t>(st.st_size), st.st_mtim.tv_sec});
      } else if (IsMonth6(name)) {
        const int monthFd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (monthFd < 0) continue;
        ListArchives(monthFd, name + "/", onlyCode, out);
        ::close(monthFd);
      }
    }
  } else {
    ::close(dirFd);
    return TStorageStatus::Refused;
  }
  ::close(dirFd);
  std::sort(out->begin(), out->end(), [](const TStoredFile& a, const TStoredFile& b) { return a.Name < b.Name; });
  return TStorageStatus::Ok;
}

TStorageStatus TStorage::BeginUpload(const std::string& folder, const std::string& month, const std::string& name,
                                     std::unique_ptr<TUpload>* upload) const {
  if (!IsCode16(folder) || !IsMonth6(month) || !IsArchiveName(name)) return TStorageStatus::Refused;
  TStorageStatus status;
  const int dirFd = OpenFolder({folder, month}, true, &status);
  if (dirFd < 0) return status;
  RemoveStaleUploads(dirFd);
  // A leading dot keeps the temporary file out of every listing and out of the
  // allowed names, so it can never be served.
  const std::string temp = ".upload-" + RandomHex(12) + ".tmp";
  const int fd = ::openat(dirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) {
    const int err = errno;
    ::close(dirFd);
    return StatusOfErrno(err);
  }
  upload->reset(new TUpload(dirFd, temp, name, fd));
  return TStorageStatus::Ok;
}
