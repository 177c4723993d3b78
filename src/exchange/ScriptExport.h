#pragma once
// The outside formats' export: runs an export-settings script (treasury
// "FK_EXPORT.TXT", tax service "FNS_EXPORT.TXT", portal "GMU_EXPORT.TXT") for
// one institution and the context's month, and writes its files into a folder
// the caller gives (the export engine's private temporary folder). Nothing
// leaves that folder here: placing the files is the export engine's job.
//
// The engine asks nothing and shows nothing: a doubt (a script error, a data
// module failure, a character the file's code page cannot hold, a row no
// skeleton line takes) is a Russian message, and then no file is left in the
// folder from this run.

#include "db/DBEntity.h"
#include "exchange/ExchangeContext.h"
#include "exchange/ScriptModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TdmDB;

// One file the run wrote.
struct TScriptFile {
  QString Name;     // file name inside the folder
  qint64 Bytes = 0;
  int Rows = 0;     // data lines (treasury) or filled data lines (tax, portal)
};

struct TScriptExportResult {
  QList<TScriptFile> Files;
  QList<TScriptMessage> Warnings;  // unknown keys and columns of the script, with their lines
};

class TScriptExport {
 public:
  // The script's name in the templates folder for a kind.
  static QString ScriptName(TScriptKind kind);

  TScriptExport(TdmDB& db, const TExchangeContext& context, TScriptKind kind);

  // Progress: a text and a percentage; returning false stops the run (its
  // files are removed, the error says it was stopped).
  std::function<bool(const QString& text, int percent)> OnProgress;

  // Runs the script for one institution; its files in `folder`. False with
  // the message in GetLastError (and no file of this run left in `folder`).
  bool Run(const TOrganizationEntity& org, const QString& folder, TScriptExportResult* result);

  QString GetLastError() const { return FLastError; }

 private:
  TdmDB& db_;
  TExchangeContext FContext;
  TScriptKind FKind;
  QString FLastError;
};
