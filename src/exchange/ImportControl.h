#pragma once
// The import engine: lists the exchange files of a folder or removable drive,
// tells which are already imported, refuses files it must not take (a name
// that is no exchange file name, an institution unknown or outside the
// importing body's part of the code tree, reports already accepted), takes
// the backup copy, makes a working copy in its private temporary folder and
// hands it to the reader, which stores the whole file or nothing.
//
// The engine asks nothing: every file gets a result (imported, replaced,
// skipped, refused, with the reason) that the windows show and the command
// line prints. A dry run does everything but store and back up.

#include "exchange/ExchangeContext.h"
#include "exchange/XMLManager.h"
#include "update/FSManager.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;
class THTTPManager;
class TdmDB;

enum class TImportStatus { Imported, Replaced, Skipped, Refused };
// "imported", "replaced", "skipped", "refused".
QString ImportStatusName(TImportStatus status);

struct TImportFileResult {
  QString Name;  // the file's name
  QString Path;
  TImportStatus Status = TImportStatus::Refused;
  QString Reason;         // why it was skipped or refused
  bool Accepted = false;  // refused because the institution's reports of the month are accepted
  int Reports = 0;        // reports stored (would be stored, in a dry run)
  qint64 Values = 0;
  QStringList Warnings;   // codes the catalogs do not know, fields not in the template
};

struct TImportSummary {
  QList<TImportFileResult> Files;
  bool DryRun = false;
  // The run itself failed (database, disk, stop): the files after the failing
  // one were not looked at.
  bool RunFailed = false;
  QString Error;
  int Count(TImportStatus status) const;
};

struct TImportOptions {
  bool DryRun = false;
  // Files already imported (the already-imported rule) are skipped.
  bool SkipImported = true;
  QStringList SelectedReports;  // empty: every report of a file
};

class TImportControl {
 public:
  // context.OrganizationId is the body on whose behalf files are listed and
  // imported (its code names the RDX/ subfolder; files of institutions outside
  // its part of the code tree are refused).
  TImportControl(TdmDB& db, const TExchangeContext& context);
  ~TImportControl();
  TImportControl(const TImportControl&) = delete;
  TImportControl& operator=(const TImportControl&) = delete;

  QString GetLastError() const { return FLastError; }
  void ClearLastError() { FLastError.clear(); }
  const TExchangeContext& Context() const { return FContext; }

  // Candidate files: entries "path=dd.MM.yyyy hh:mm:ss", sorted. The time is
  // the file's listing time in UTC, for a folder as for the exchange server
  // (whose listing gives UTC), so that it means one instant on every computer.
  QStringList FilesList;
  // Lists the exchange files (.xml and .xml.zip) of the folder `resource`
  // (RDX/<own code>/<yyyyMM>/ below it with SubdirsOnImport): those of `code`
  // for every month, or with an empty code those of every institution for the
  // context's month. Only names of exchange files are listed. False when the
  // folder cannot be read ("Папка ... недоступна!").
  bool LoadFilesListFolder(const QString& resource, int formatImport, const QString& code);
  // Lists the exchange archives on the exchange server addressed to the
  // importing body: those of its folder for the context's month, or with a
  // code that institution's files of every month (the own-reports mode). False
  // with the client's message when the server cannot be asked.
  bool LoadFilesList(const QString& code);
  static QString EntryPath(const QString& entry);
  // The institution type the listed files share: the type of the importing
  // body when FilesList is empty; otherwise the type common to every listed
  // file of a known institution, 0 when they differ.
  int GetOrganizationType();
  // Lines of the last import's log, as the log window shows them.
  QStringList LogiList;
  // The listing time of an entry, in UTC; invalid when the entry has none.
  static QDateTime EntryTime(const QString& entry);

  // The already-imported rule (TdmDB::Import_CheckNewOtch): the institution's
  // reports of `period` came from a file listed at or after `listed` (5 seconds
  // of tolerance), or are accepted. Times are instants: a listing read on a
  // computer in any time zone compares right. *failed is set when the database
  // could not answer.
  bool OrganizationImported(const QString& code, const QDate& period, const QDateTime& listed, bool* failed);

  // Imports one exchange file. Returns false only when the run itself failed
  // (database, disk, backup, stop; the reason in GetLastError); a file refused
  // for its content or because its reports are accepted is a result, not a
  // failure. With isInetResource filePath is a server path: the file is
  // downloaded (size and digest checked) instead of copied.
  bool ExecuteImport(const QString& filePath, bool isInetResource, const QStringList& selectedReports, double progress,
                     double predProgress, TImportFileResult* result, bool dryRun = false);
  // Imports the files in order and says what became of each; stops at a
  // failure of the run.
  TImportSummary ImportFiles(const QStringList& paths, const TImportOptions& options);
  // The same for FilesList entries of the exchange server ("path=time").
  TImportSummary ImportServerFiles(const QStringList& entries, const TImportOptions& options);

  // The client that reaches the exchange server; null: the process's shared one.
  THTTPManager* Http = nullptr;

  // The largest document an archive may unpack to.
  qint64 MaxDocumentBytes = TXMLManager::kMaxDocumentBytes;

 private:
  // What the admission of a file found: the institution, month and packing its
  // name says, or that it is not taken.
  struct TAdmission {
    bool Admitted = false;
    bool Failed = false;  // not taken because the database could not answer
    qint64 OrgId = -1;
    QString Code;
    QDate Period;
    bool Zipped = false;
  };
  // The checks that need no file content: name, institution, its place in the
  // tree, acceptance. Not admitted (result refused, with the reason) when the
  // file is not taken.
  TAdmission Admit(const QString& filePath, bool isInetResource, TImportFileResult* result);
  // ExecuteImport of a file already admitted.
  bool ImportAdmitted(const QString& filePath, bool isInetResource, const TAdmission& admitted,
                      const QStringList& selectedReports, double progress, double predProgress,
                      TImportFileResult* result, bool dryRun);
  TImportSummary ImportList(const QStringList& entries, const TImportOptions& options, bool isInetResource);
  THTTPManager& Client();
  QString TempFolder();
  bool Fail(const QString& text);

  TdmDB& db_;
  TExchangeContext FContext;
  TXMLManager xml_;
  TFSManager fs_;
  std::unique_ptr<QTemporaryDir> temp_;
  QString FLastError;
  QString FOwnCode;  // code of the importing body; empty: any institution
};
