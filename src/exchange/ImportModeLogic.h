#pragma once
// The decisions of the export and import windows that need no widget: which
// page follows, which message an empty choice gives, which candidate files
// become rows of the institutions list and which of them are checked, what the
// "Новые" and period choices keep, and how an import's per-file results turn
// into the final message and the log. The windows only show what this says.

#include "exchange/ImportControl.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// ---------------------------------------------------------------------------
// Export window

// The page that "Вперед" or "Выполнить" leads to after the resource page:
// the exchange server (row 0) and two or more institutions go straight to the
// export in the exchange format; otherwise the format page.
enum class TExportStep { Execute, FormatPage };
TExportStep ExportStepAfterResource(int resourceRow, int checkedInstitutions);
// The message of a failed export: the engine's error (a general one when the
// engine gave none), then the files it had written before it stopped, so the
// user knows which institutions went out and which did not.
QString ExportFailureMessage(const QString& engineError, const QStringList& writtenFiles);

// ---------------------------------------------------------------------------
// Import window

// Where the resource list points.
enum class TImportResource { None, Server, Folder };
TImportResource ImportResourceOf(int row);

// The import window's pages.
enum TImportPage { ipResources = 1, ipFormats = 2, ipInstitutions = 3 };

// The message for an empty file list after "Вперед"; `engineError` is the
// engine's (or the HTTP client's) last error.
QString EmptyListMessage(TImportResource resource, const QString& engineError, bool folderExists);

// One candidate file as the institutions list shows it.
struct TImportRow {
  QString Entry;        // the FilesList entry "path=time"
  QString Path;
  QString Code;         // institution code from the file name
  QString Name;         // institution name
  QDate Period;         // month of the file name
  QDateTime Time;       // the file's listing time (UTC)
  bool Imported = false;
  bool Checked = false;
  bool Fixed = false;   // the check cannot be changed (own-reports mode)
  QString PeriodText() const { return Period.toString(QStringLiteral("MM.yyyy")); }
  // The listing time as this computer's clock shows it.
  QString TimeText() const { return Time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")); }
};

// What the rows need to know of the database.
struct TImportLookup {
  // Institution name by code; empty: unknown institution (its files are left out).
  std::function<QString(const QString& code)> Name;
  // The already-imported rule for the file of `code`, month `period`, time `time`.
  std::function<bool(const QString& code, const QDate& period, const QDateTime& time)> Imported;
};

struct TImportListOptions {
  bool SelfMode = false;
  QString OwnCode;           // own-reports mode: the institution's own code
  bool AllPeriods = false;   // own-reports mode: "За все периоды"
  QDate Period;              // the session month
  bool OnlyNew = false;      // "Новые"
};

// Rows for the FilesList entries. Files of unknown institutions are left out;
// in the own-reports mode only the own institution's files, of the session
// month unless every period is asked for, and of each month only the newest
// file; there every row is checked and fixed. Otherwise rows whose files are
// not yet imported are checked. With OnlyNew only those rows remain.
QList<TImportRow> BuildImportRows(const QStringList& filesList, const TImportListOptions& options,
                                  const TImportLookup& lookup);

// The message "Выполнить" gives before anything is imported; empty: go on.
QString ImportExecuteRefusal(bool selfMode, int fileCount, int rowCount, int checkedCount);

// The outcome of an import run as the window shows it.
struct TImportOutcome {
  bool Success = false;    // the engine succeeded and every file was stored
  QString Message;         // success text, or the failures file by file
  QStringList LogLines;    // the log: one line per file, each followed by its
                           // warnings ("Предупреждение: ..."), then the totals
};
// `ok` is what the engine returned for the run (false: the run itself failed,
// its error in `engineError`).
TImportOutcome MakeImportOutcome(bool ok, const TImportSummary& summary, const QString& engineError);
// One log line for a file's result: starts with "Успешно" for a stored file,
// "Ошибка" for a refused one, "Пропущен" for a skipped one.
QString ImportLogLine(const TImportFileResult& file);

inline const QString kImportSuccessText = QStringLiteral("Импорт отчетов успешно завершен!");
inline const QString kExportSuccessText = QStringLiteral("Экспорт отчетов успешно завершен!");
