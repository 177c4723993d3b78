#pragma once
// Validation of an uploaded exchange archive before it replaces the stored one.

#include <cstdint>
#include <string>

// True when the file open as `fd` (read from its start; the descriptor stays
// the caller's) is a ZIP archive with exactly one entry, a plain file named
// `entryName` (letter case aside, no folder part), not encrypted, stored or
// deflated, whose content unpacks whole with a matching CRC and is at most
// `maxUnpacked` bytes both by the directory and by what really comes out.
// False with the reason in `why` otherwise.
bool CheckExchangeArchive(int fd, const std::string& entryName, int64_t maxUnpacked, std::string* why);
