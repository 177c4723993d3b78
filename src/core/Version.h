#pragma once
// The program's version: the record compiled into every executable of the
// program, and how versions are written.

#include <QString>

struct TFileVersion {
  int Major = 0, Minor = 0, Release = 0, Build = 0;
};
// The version record embedded in one of our executables. Throws
// std::runtime_error("Can't get file version information for " + file) when the
// file has none.
TFileVersion ReadFileVersion(const QString& fileName);
// The version of the running program (the same record, compiled in).
TFileVersion OwnFileVersion();
// major.minor.build with the build written with three digits at least.
QString FormatVersion(const TFileVersion& v);
