#pragma once
// The storage root of the exchange server: reading, listing and the atomic
// writing of uploads. Every access walks from the opened root folder one
// component at a time without following links, and the folder or file reached
// is checked once more by its canonical path, so nothing outside the root is
// ever read or written. Thread-safe: the object holds only the root.

#include "server/ServerPaths.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

enum class TStorageStatus {
  Ok,
  NotFound,  // the file or folder does not exist
  Refused,   // a link, a special file or something outside the root in the way
  Failed,    // an input/output error
};

struct TStoredFile {
  std::string Name;  // relative to the listed folder ("<yyyymm>/<name>" in a code listing)
  int64_t Size = 0;
  time_t Time = 0;   // modification time (UTC seconds)
};

// An open regular file below the root; closes itself.
class TStoredFileHandle {
 public:
  explicit TStoredFileHandle(int fd) : fd_(fd) {}
  ~TStoredFileHandle();
  TStoredFileHandle(const TStoredFileHandle&) = delete;
  TStoredFileHandle& operator=(const TStoredFileHandle&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// A temporary file in the folder of a future archive. Removed by the destructor
// unless committed.
class TUpload {
 public:
  ~TUpload();
  TUpload(const TUpload&) = delete;
  TUpload& operator=(const TUpload&) = delete;
  // Appends bytes; false on a write error.
  bool Write(const char* data, size_t len);
  int64_t Size() const { return size_; }
  int Fd() const { return fd_; }
  // Flushes the file to disk, sets its time to now and renames it over the final
  // name; the folder is flushed too. False (and the temporary file removed) on
  // any error.
  bool Commit();

 private:
  friend class TStorage;
  TUpload(int dirFd, std::string tempName, std::string finalName, int fd);
  int dirFd_;
  std::string tempName_;
  std::string finalName_;
  int fd_;
  int64_t size_ = 0;
  bool committed_ = false;
};

class TStorage {
 public:
  // Opens the root folder (which must exist). False with a message otherwise.
  bool Open(const std::string& root, std::string* error);
  ~TStorage();
  const std::string& Root() const { return root_; }

  // True while the file MAINTENANCE exists in the root.
  bool UnderMaintenance() const;

  // Opens a file named by an UpdateFile or Archive path.
  TStorageStatus OpenFile(const TServerPath& path, std::unique_ptr<TStoredFileHandle>* handle) const;

  // Lists a folder path: the update folder (its update names), a month folder (its
  // archives) or a code folder (the archives of each month below it, named
  // "<yyyymm>/<name>"). Other entries (temporary files, foreign names, links,
  // folders) are never listed. A folder that does not exist lists as empty.
  // `onlyCode` non-empty: only archives of that sender. Sorted by name.
  TStorageStatus List(const TServerPath& path, const std::string& onlyCode, std::vector<TStoredFile>* out) const;

  // Starts an upload of archive `name` into <folder>/<month>, creating the
  // folders when missing. Temporary files older than six hours in that folder
  // (left by a server that was killed mid-upload) are removed on the way.
  TStorageStatus BeginUpload(const std::string& folder, const std::string& month, const std::string& name,
                             std::unique_ptr<TUpload>* upload) const;

 private:
  // Opens the folder named by `parts` below the root (optionally creating it).
  int OpenFolder(const std::vector<std::string>& parts, bool create, TStorageStatus* status) const;
  bool BelowRoot(int fd) const;
  void ListArchives(int dirFd, const std::string& prefix, const std::string& onlyCode,
                    std::vector<TStoredFile>* out) const;

  std::string root_;  // canonical
  int rootFd_ = -1;
};
