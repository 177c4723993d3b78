#include "server/ArchiveCheck.h"

#include "util/ZipEntryKind.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <memory>
#include <vector>

namespace {

struct ZipCloser {
  void operator()(zip_t* z) const {
    if (z) zip_discard(z);
  }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const {
    if (f) zip_fclose(f);
  }
};

bool Fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

}  // namespace

bool CheckExchangeArchive(int fd, const std::string& entryName, int64_t maxUnpacked, std::string* why) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return Fail(why, "seek");
  const int own = ::dup(fd);
  if (own < 0) return Fail(why, "dup");
  int err = 0;
  // zip_fdopen takes over `own`, also when it fails.
  std::unique_ptr<zip_t, ZipCloser> zip(zip_fdopen(own, ZIP_CHECKCONS, &err));
  if (!zip) return Fail(why, "not a ZIP archive");
  if (zip_get_num_entries(zip.get(), 0) != 1) return Fail(why, "not exactly one entry");

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip.get(), 0, 0, &st) != 0) return Fail(why, "unreadable directory");
  const unsigned need = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if ((st.valid & need) != need) return Fail(why, "incomplete directory");
  if (entryName.empty() || strcasecmp(st.name, entryName.c_str()) != 0) return Fail(why, "wrong entry name");
  if (st.encryption_method != ZIP_EM_NONE) return Fail(why, "encrypted entry");
  if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) return Fail(why, "compression method");
  if (st.size == 0) return Fail(why, "empty entry");
  if (static_cast<int64_t>(st.size) > maxUnpacked) return Fail(why, "entry too large");

  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip.get(), 0, 0, &opsys, &attributes) != 0) opsys = ZIP_OPSYS_DOS, attributes = 0;
  if (ZipEntryKindOf(st.name, opsys, attributes) != TZipEntryKind::File) return Fail(why, "not a plain file");

  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip.get(), 0, 0));
  if (!file) return Fail(why, "entry cannot be opened");
  std::vector<char> buf(1 << 16);
  int64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buf.data(), buf.size());
    // A CRC mismatch, a truncated stream or a damaged deflate stream fails here.
    if (n < 0) return Fail(why, "damaged content");
    if (n == 0) break;
    total += n;
    if (total > maxUnpacked) return Fail(why, "content too large");
  }
  if (total != static_cast<int64_t>(st.size)) return Fail(why, "content size differs from the directory");
  return true;
}
