#pragma once
// The names the exchange server serves, lists and writes, and the code tree
// that decides who may see what. Pure functions: nothing here touches the disk.

#include <string>
#include <vector>

enum class TServerPathKind {
  Invalid,      // anything outside the allowed names
  UpdateFolder, // "update"
  UpdateFile,   // "update/<name>"
  CodeFolder,   // "<16 digits>"
  MonthFolder,  // "<16 digits>/<6 digits>"
  Archive,      // "<16 digits>/<6 digits>/<16 digits>_<6 digits>.xml.zip"
};

struct TServerPath {
  TServerPathKind Kind = TServerPathKind::Invalid;
  std::vector<std::string> Parts;  // the components, in order
  std::string Folder;              // the 16-digit folder code (folders and archives)
  std::string Month;               // the 6-digit month (month folders and archives)
  std::string Code;                // the sender's code of an archive
};

// Parses a path as a request names it (one leading "/" is allowed). Anything that
// is not one of the allowed shapes gives Kind == Invalid: "..", empty parts,
// backslashes, absolute or overlong names, letters where digits belong.
TServerPath ParseServerPath(const std::string& path);

bool IsCode16(const std::string& s);
bool IsMonth6(const std::string& s);
// A name under "update": letters, digits, '.', '_', '-', not starting with '.', 1..128 characters.
bool IsUpdateName(const std::string& s);
// "<code16>_<yyyymm>.xml.zip"; fills code and month when given.
bool IsArchiveName(const std::string& s, std::string* code = nullptr, std::string* month = nullptr);

// The code with its last non-zero four-digit group set to "0000"; all zeros stay.
std::string ParentCode(const std::string& code16);

// True when `folder` lies in the tree of `requester`: equal to it, or starting with
// the requester's code without its trailing "0000" groups (all zeros: everything).
bool InCodeTree(const std::string& requester, const std::string& folder);
