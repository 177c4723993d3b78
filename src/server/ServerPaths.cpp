#include "server/ServerPaths.h"

#include "core/OrgCode.h"

namespace {

bool AllDigits(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string> SplitSlash(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = s.find('/', start);
    parts.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  return parts;
}

}  // namespace

bool IsCode16(const std::string& s) { return TOrgCode::IsValid(s); }
bool IsMonth6(const std::string& s) { return AllDigits(s, 6); }

bool IsUpdateName(const std::string& s) {
  if (s.empty() || s.size() > 128 || s[0] == '.') return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool IsArchiveName(const std::string& s, std::string* code, std::string* month) {
  static const std::string kSuffix = ".xml.zip";
  if (s.size() != 16 + 1 + 6 + kSuffix.size()) return false;
  if (s[16] != '_' || s.compare(23, std::string::npos, kSuffix) != 0) return false;
  const std::string c = s.substr(0, 16), m = s.substr(17, 6);
  if (!IsCode16(c) || !IsMonth6(m)) return false;
  if (code) *code = c;
  if (month) *month = m;
  return true;
}

TServerPath ParseServerPath(const std::string& path) {
  TServerPath r;
  std::string p = path;
  if (!p.empty() && p[0] == '/') p.erase(0, 1);
  // The longest allowed path is update/<128 characters>.
  if (p.empty() || p.size() > 7 + 128) return r;
  const std::vector<std::string> parts = SplitSlash(p);
  if (parts[0] == "update") {
    if (parts.size() == 1) {
      r.Kind = TServerPathKind::UpdateFolder;
    } else if (parts.size() == 2 && IsUpdateName(parts[1])) {
      r.Kind = TServerPathKind::UpdateFile;
    } else {
      return r;
    }
    r.Parts = parts;
    return r;
  }
  if (!IsCode16(parts[0]) || parts.size() > 3) return r;
  r.Folder = parts[0];
  if (parts.size() >= 2) {
    if (!IsMonth6(parts[1])) return r;
    r.Month = parts[1];
  }
  if (parts.size() == 3 && !IsArchiveName(parts[2], &r.Code, nullptr)) return r;
  r.Kind = parts.size() == 1   ? TServerPathKind::CodeFolder
           : parts.size() == 2 ? TServerPathKind::MonthFolder
                               : TServerPathKind::Archive;
  r.Parts = parts;
  return r;
}

std::string ParentCode(const std::string& code16) { return TOrgCode(code16).Parent(); }

bool InCodeTree(const std::string& requester, const std::string& folder) {
  return IsCode16(requester) && IsCode16(folder) && TOrgCode(requester).Contains(folder);
}
