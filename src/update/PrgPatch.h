#pragma once
// Patch archives of program updates, shared by the program (which checks a
// downloaded chain) and the restart helper rdx-restart (which applies it).
//
// A patch archive holds the new files and a list ("patch2.lst", else
// "patch.lst"); each list line is "file;folder;kind;md5": the file of the
// archive, the folder below the program folder it goes to (empty or ending with
// a separator), the kind ("patch" or another word) and the upper-case MD5 the
// installed file must have before it is replaced (kinds other than "patch").

#include <QList>
#include <QString>
#include <QStringList>

struct TPatchLine {
  QString File;    // bare name inside the archive
  QString Folder;  // relative folder with a trailing "/", or empty
  QString Kind;
  QString Md5;
  // Path of the line's file relative to the program folder.
  QString Target() const { return Folder + File; }
  bool IsPatchKind() const { return Kind.compare(QStringLiteral("patch"), Qt::CaseInsensitive) == 0; }
};

// True for "patch_rdx_" + 5 digits + one separator + 5 digits + ".zip".
bool IsPrgPatchName(const QString& name);
// Version text without its dots: "1.0.123" gives "10123".
QString PrgVersionDigits(const QString& version);
// Source and target digits of a patch name (positions 11-15 and 17-21).
QString PatchSourceDigits(const QString& name);
QString PatchTargetDigits(const QString& name);

// Reads the list of an unpacked patch folder. Every line must name a bare file
// that the folder holds and a folder that stays inside the program folder (no
// "..", no absolute path, no drive); any other line refuses the whole list.
// Empty lines are skipped. False with the reason in `error`.
bool ReadPatchList(const QString& unpackedDir, QList<TPatchLine>* lines, QString* error);
