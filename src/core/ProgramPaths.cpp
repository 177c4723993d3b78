#include "core/ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString ExecutablePath() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  // Before the application object exists (and in plain tests) ask the kernel.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString IncludeTrailingPathDelimiter(const QString& folder) {
  QString f = folder;
  f.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!f.isEmpty() && !f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
  return f;
}

QString JoinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  return IncludeTrailingPathDelimiter(folder) + name;
}

QString ProgramDir() {
  const QString home = qEnvironmentVariable("RDX_HOME");
  if (!home.isEmpty()) return IncludeTrailingPathDelimiter(QDir(home).absolutePath());
  return IncludeTrailingPathDelimiter(QFileInfo(ExecutablePath()).absolutePath());
}

QString UpdateFolder() { return ProgramDir() + QStringLiteral("UPDATE/"); }
QString BackupFolder() { return ProgramDir() + QStringLiteral("BACKUP/"); }
QString ExportFolder() { return ProgramDir() + QStringLiteral("Export/"); }
