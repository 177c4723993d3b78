#pragma once
// Where the program's own files live. "Beside the executable" means the program
// folder: the folder named by the environment variable RDX_HOME when it is set
// (tests point it to a temporary folder), otherwise the executable's folder.

#include <QString>

// Full path of the running executable.
QString ExecutablePath();
// The program folder, with a trailing "/".
QString ProgramDir();
// Sub-folders of the program folder, each with a trailing "/".
QString UpdateFolder();   // UPDATE/
QString BackupFolder();   // BACKUP/
QString ExportFolder();   // Export/
// Joins a folder and a name, adding the "/" when the folder lacks it.
QString JoinPath(const QString& folder, const QString& name);
// Adds a trailing "/" when missing (and turns Windows "\" delimiters into "/").
QString IncludeTrailingPathDelimiter(const QString& folder);
