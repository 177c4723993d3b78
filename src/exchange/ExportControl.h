#pragma once
// The export engine: writes the reports of one or several institutions for a
// month as exchange files and puts them into a folder or onto a removable
// drive (directly, or in the RDX/<parent code>/<yyyyMM>/ layout), as plain
// files or as one-entry archives; and writes the backup copy an import takes
// before it replaces stored reports.
//
// Files are prepared in a private temporary folder and then copied completely
// to their place; the run stops at the first failure and says what failed.
//
// The outside receivers' formats (treasury, tax service, portal) are written
// by their export-settings scripts for one institution into a folder or onto a
// drive. Their files are placed all or none: each is copied completely under a
// temporary name beside its place, and only when every copy is there are they
// renamed into place; a failure before that leaves the folder as it was. A
// treasury export then deletes the month's earlier treasury files that the
// caller allowed it to replace (the engine asks nothing).

#include "db/DBEntity.h"
#include "exchange/ExchangeContext.h"
#include "exchange/ScriptExport.h"
#include "exchange/ScriptModel.h"
#include "exchange/XMLManager.h"
#include "update/FSManager.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTemporaryDir;
class THTTPManager;
class TdmDB;

// One file written by a run.
struct TExportedFile {
  QString OrgCode;
  QString OrgName;
  QString Path;      // where it was put
  int Reports = 0;   // REPORT elements
  qint64 Values = 0; // DATA elements (the outside formats: their data lines)
  // The outside formats: the file's size and its data lines.
  qint64 Bytes = 0;
  int Rows = 0;
};

class TExportControl {
 public:
  // The formats of the export window, by FormatId.
  enum : int { kFormatRdx = 0, kFormatFK = 1, kFormatFNS = 2, kFormatGMU = 3 };
  static QStringList FormatNames();
  // The script that writes a format (1-3); false for the exchange format and unknown ids.
  static bool ScriptKindOf(int formatId, TScriptKind* kind);

  TExportControl(TdmDB& db, const TExchangeContext& context);
  ~TExportControl();
  TExportControl(const TExportControl&) = delete;
  TExportControl& operator=(const TExportControl&) = delete;

  QString GetLastError() const { return FLastError; }
  void ClearLastError() { FLastError.clear(); }
  const TExchangeContext& Context() const { return FContext; }

  // Institutions offered for export: those with reports in the month. False
  // (list empty) when they cannot be read.
  bool LoadOrgList();
  TOrganizationEntityList OrgList;

  // Each exchange file is packed into "<name>.zip" (one entry) before it is put in place.
  bool Zip = false;

  // Writes the exchange file of every listed institution into `resource` (a
  // folder or the mount point of a drive). True only when every file is in its
  // place; otherwise the reason (with the institution and the file) in
  // GetLastError, and the run stops there (files already placed stay). With
  // isInetResource the files go as archives to the exchange server (resource
  // is then only a caption). The formats 1-3 (the outside receivers') go for
  // one institution into a folder or onto a drive only: the exchange server,
  // Zip and several institutions are refused with a message, and so is a run
  // whose script wrote no file. Their files are placed all or none (see above).
  bool ExecuteExport(const QString& resource, bool isInetResource, const TOrganizationEntityList& orgs, int formatId);
  // The same for one institution of the organizations catalog.
  bool ExecuteExport(const QString& resource, bool isInetResource, qint64 orgId, int formatId);
  // What the latest check run of the period says about the reports to be
  // exported, one line per institution whose reports failed it ("<код>
  // <наименование>: контроль не пройден — 1 ошибка, 0 предупреждений") or
  // were not checked since they last changed, or at all ("...: контроль не
  // выполнялся после изменения"); empty when every institution passed. Read
  // before the files are written; it never stops an export. A run that cannot
  // be read counts as none.
  QStringList CheckWarnings(const TOrganizationEntityList& orgs);
  QStringList CheckWarnings(qint64 orgId);
  // The question the export window asks with those lines (default "Отмена").
  static QString CheckWarningQuestion(const QStringList& warnings);

  // The month's treasury files already in `folder` (not in its subfolders),
  // sorted by name: those that pass IsStaleTreasuryFile. A treasury export
  // replaces those of the names it writes and deletes the others, but only
  // those named in ReplaceAllowed: with any other of them present it writes
  // nothing and names them. A file another program or person left there is
  // theirs, so the caller asks (the window) or is told to (the command).
  QStringList StaleTreasuryFiles(const QString& folder) const;
  // A treasury export of the month before `period`'s next one: the name's
  // extension is ".TXT" in any case, its first three characters read as a
  // non-zero integer, and its first 2048 bytes carry "РДТ=" with the first day
  // of the month after `period` (dd.MM.yyyy) in windows-1251.
  static bool IsStaleTreasuryFile(const QString& path, const QDate& period);
  // Names the next export may write over (any format) and, of
  // StaleTreasuryFiles, delete (treasury only).
  QStringList ReplaceAllowed;
  // Any file of a name the export writes may be written over (the command's --replace).
  bool ReplaceSameNamed = false;
  // After a refused run: the files in the folder whose names the new files
  // have and that were not allowed to be written over (a caller may ask and
  // allow them by name).
  const QStringList& Conflicts() const { return FConflicts; }
  // The earlier treasury files the last run deleted (names; not those it wrote over).
  const QStringList& Deleted() const { return FDeleted; }
  // What the last run's script ignored (unknown keys and columns), with their lines.
  const QList<TScriptMessage>& Warnings() const { return FWarnings; }

  // Writes a format's files for one institution into `folder` (the engine's
  // private one); false with the message in *error. Null: the format's
  // export-settings script in the context's templates folder.
  using TScriptRunner = std::function<bool(TScriptKind kind, const TOrganizationEntity& org, const QString& folder,
                                           TScriptExportResult* result, QString* error)>;
  TScriptRunner ScriptRunner;

  // The client that reaches the exchange server; null: the process's shared one.
  THTTPManager* Http = nullptr;
  // Files placed by the last run (Path: the server path for the exchange server).
  const QList<TExportedFile>& Files() const { return FFiles; }

  // Writes the backup copy of an institution's reports of `period` into the
  // backup folder as CODE_yyyyMM_yyyyMMddhhmm.xml; its path in *path.
  bool BackupExport(const TOrganizationEntity& org, const QDate& period, QString* path = nullptr);
  // The same in two steps: the copy is written into the temporary folder (its
  // path; empty on failure), then moved into the backup folder.
  QString PrepareBackup(const TOrganizationEntity& org, const QDate& period);
  bool PlaceBackup(const QString& prepared, QString* path = nullptr);

  // The engine's private folder inside the context's temporary folder, where
  // files are prepared (made on first use, removed with the engine); empty when
  // it cannot be made.
  QString TempFolder();

  // Progress bar share of one institution and the position already reached.
  double Progress = 0;
  double PredProgress = 0;

 private:
  // Writes the institution's file into the temporary folder; its name, or
  // empty (message in FLastError).
  QString PrepareXMLFile(const TOrganizationEntity& org, const QDate& period, bool isBackup, TExportedFile* info);
  bool WriteReport(const TOrganizationEntity& org, const QDate& period, qint64 reportId, const QString& code,
                   const QString& name, bool multiRow, const QString& selectCols, TExportedFile* info);
  bool ExportToServer(const TOrganizationEntityList& orgs, int formatId);
  // Puts a prepared file (its path and name) where it goes; where it went, or
  // empty (message in FLastError).
  using TPlaceFile = std::function<QString(const TOrganizationEntity&, const QString& source, const QString& name)>;
  bool ExportEach(const TOrganizationEntityList& orgs, bool zip, const TPlaceFile& place);
  QString PackArchive(const QString& source);
  bool Fail(const QString& text);
  // The outside formats: runs the script for the one institution, places its files.
  bool ExportScriptFormat(const QString& resource, const TOrganizationEntityList& orgs, int formatId);
  bool RunScript(TScriptKind kind, const TOrganizationEntity& org, const QString& work, TScriptExportResult* result);
  // Puts the prepared files (names in `work`) into `folder` all or none; the
  // names of `replace` in the folder that were not written over are deleted afterwards.
  bool PlaceScriptFiles(const QString& work, const QList<TScriptFile>& files, const QString& folder,
                        const QStringList& deleteAfter, const TOrganizationEntity& org);

  TdmDB& db_;
  TExchangeContext FContext;
  TXMLManager xml_;
  TFSManager fs_;
  std::unique_ptr<QTemporaryDir> temp_;
  QString FLastError;
  QList<TExportedFile> FFiles;
  QStringList FDeleted;
  QStringList FConflicts;
  QList<TScriptMessage> FWarnings;
  int FScriptRuns = 0;
};
