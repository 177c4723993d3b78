#pragma once
// An institution code: 16 digits in four groups of four, the tree of bodies
// and institutions written into it. A superior body uses the groups on the
// left and leaves "0000" in the others; each level below fills the next
// group. The program, the importer, the consolidation and the exchange server
// all read the tree through this one type.
//
// Plain C++ (the exchange server has no Qt): callers with a QString pass
// code.toStdString(). A code shorter than 16 characters reads as its groups
// would (a missing group is not "0000"), as the callers always did.

#include <algorithm>
#include <string>
#include <string_view>

class TOrgCode {
 public:
  static constexpr int kGroups = 4;
  static constexpr int kGroupLength = 4;
  static constexpr int kLength = kGroups * kGroupLength;

  explicit TOrgCode(std::string code) : code_(std::move(code)) {}

  const std::string& Text() const { return code_; }

  // True for 16 decimal digits.
  static bool IsValid(std::string_view s) {
    if (s.size() != size_t(kLength)) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  }

  // Group `i` (0-based): its four characters, fewer at the end of a short code.
  std::string_view Group(int i) const {
    const size_t at = size_t(i) * kGroupLength;
    return at >= code_.size() ? std::string_view() : std::string_view(code_).substr(at, kGroupLength);
  }
  // False for an empty group "0000".
  bool GroupUsed(int i) const { return Group(i) != "0000"; }

  // The groups up to the last used one: 0 for a code of zeros, 4 for an
  // institution of the lowest level.
  int UsedGroups() const {
    for (int g = kGroups; g >= 1; --g)
      if (GroupUsed(g - 1)) return g;
    return 0;
  }
  // The groups before the first empty one from the second on (1..4): the
  // depth as the tree's masks read it.
  int LeadingGroups() const {
    for (int g = 2; g <= kGroups; ++g)
      if (!GroupUsed(g - 1)) return g - 1;
    return kGroups;
  }
  // 4 for the top of the tree (one group used) down to 1 for the lowest level.
  int Level() const { return kGroups + 1 - LeadingGroups(); }

  // What every code below this one (and this one) starts with: the code
  // without its trailing empty groups; empty for a code of zeros.
  std::string Prefix() const { return code_.substr(0, size_t(UsedGroups()) * kGroupLength); }
  // True when `code` is this one or lies below it; every code lies below a
  // code of zeros. Only the prefix is compared: callers that take codes from
  // outside check them with IsValid first.
  bool Contains(std::string_view code) const { return code.substr(0, Prefix().size()) == Prefix(); }

  // The superior body's code: the last used group set to "0000"; a code of
  // zeros stays.
  std::string Parent() const {
    std::string r = code_;
    const size_t at = size_t(std::max(UsedGroups() - 1, 0)) * kGroupLength;
    if (UsedGroups() > 0 && at + kGroupLength <= r.size()) r.replace(at, kGroupLength, "0000");
    return r;
  }
  // The superior body's code as the tree's masks read it: zeros for the top
  // (or a code whose first group is empty), else the leading groups but the
  // last, padded with zeros.
  std::string HigherCode() const {
    const int leading = LeadingGroups();
    if (!GroupUsed(0) || leading == 1) return std::string(kLength, '0');
    return code_.substr(0, size_t(leading - 1) * kGroupLength) + std::string(size_t(kGroups - leading + 1) * kGroupLength, '0');
  }
  // The LIKE pattern of the subtree: the leading groups and "%"; "%" (every
  // code) for an institution of the lowest level.
  std::string LikeMask() const {
    const int leading = LeadingGroups();
    return leading == kGroups ? std::string("%") : code_.substr(0, size_t(leading) * kGroupLength) + '%';
  }

 private:
  std::string code_;
};
