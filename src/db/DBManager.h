#pragma once
// The data module: the only owner of the database connection and of every SQL
// statement of the program.
//
// Contract of every operation: it never throws. On failure it returns its
// documented default (-1 for ids, false, empty text, 0, or a data source whose
// data set is closed) and leaves the reason in GetLastError(). GetLastError() is
// not cleared by successful operations.
//
// Two patterns:
//  - execute: the operation starts and commits its own transaction on
//    IBTransactionExecute, unless NoStartEndTransaction is set (then the batch
//    owner holds the transaction, see BeginBatch/EndBatch);
//  - browse: the operation fills the linked data set (LinkData) from a query in
//    that data set's own transaction (or the execute transaction when
//    BrowseInExecuteTransaction is set) and returns its data source.

#include "db/DataSet.h"
#include "db/fb/Fb.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// The database connection of the data module.
struct TIBDatabase {
  QString DatabaseName;  // as configured; made absolute when local
  fb::TConnection Connection;
  bool Connected() const { return Connection.Attached(); }
};

class TdmDB {
 public:
  TdmDB();
  ~TdmDB();
  TdmDB(const TdmDB&) = delete;
  TdmDB& operator=(const TdmDB&) = delete;

  // --- connection ---------------------------------------------------------
  // Opens IBDatabaseMain.DatabaseName with the parameters of ConnectParams().
  bool ConnectDB();
  // Closes the data sets, then the connection.
  bool DisconnectDB();
  // User, password and character set of the connection: the per-user settings
  // "DBUser" and "DBPassword", else the environment's ISC_USER and ISC_PASSWORD,
  // else the server's administrator with its factory password. The embedded
  // engine ignores the password.
  fb::TConnectParams ConnectParams() const;
  QString GetLastError() const { return FLastError; }
  void SetLastError(const QString& text);

  // --- data set linking, filters, bookmarks, search -----------------------
  // "Main", "Alter1" ... "Alter5"; an unknown name links "Main".
  void LinkData(const QString& dataComponentName);
  void UnlinkData() { FLastDataLinked.clear(); }
  QString DataLinkedTo() const;  // "Main", "Alter2", ...
  TIBDataSet* LinkedDataSet() const { return FIBDataset; }
  TDataSource* LinkedDataSource() const { return FDataSource; }
  // Replaces the record filter of the linked data set (each data set keeps its own).
  void SetFilter(const TFilterOptions& options);
  void Fix();
  void Restore();
  void Reset();
  // Case-insensitive search for `text` inside `field` of `dataSet`, continuing
  // after the last match kept in `bookmark`; see the .cpp for the order.
  bool FindNext(TBookmark& bookmark, TIBDataSet* dataSet, const QString& field, const QString& text);
  // The column's text of every visible record of the linked data set.
  QStringList ConvertColumnToStringList(const QString& columnName);
  // Runs a query on the linked data set; its column "RES" in the first row.
  QString GetPointedValue(const QString& queryText);

  // --- system parameters and versions -------------------------------------
  // Returns the stored value (empty when absent); stores `paramValue` when it is not empty.
  QString SetSysParam(const QString& paramName, const QString& paramValue = QString());
  // Stores a new structure version when given one; returns the database's
  // version, "00000" when the call fails.
  QString SetDBVersion(const QString& newVer = QString());
  bool IsFBEmbedded();
  int ConnectionsCount();

  // --- batches -------------------------------------------------------------
  // Starts an atomic batch: sets NoStartEndTransaction and starts the execute
  // transaction. Every operation that fails inside the batch marks it failed,
  // whatever its result value. False when the transaction cannot start.
  bool BeginBatch();
  // Commits when `commit` is true and nothing in the batch failed, else rolls
  // back; clears NoStartEndTransaction. True only when the batch was committed.
  bool EndBatch(bool commit);
  bool BatchFailed() const { return FBatchFailed; }

  // --- scripts -------------------------------------------------------------
  // Runs a script in the execute transaction; commit on success, roll back and
  // false on error (with the failing line in GetLastError).
  bool ExecScript(const QString& script);

  // --- plumbing shared by the operations of every storage unit -------------
  // Execute pattern: runs `body` (which may throw) in the execute transaction;
  // on an exception records it, rolls back and returns `failResult`.
  template <typename T, typename F>
  T Execute(T failResult, F&& body);
  // Runs one statement (prepared once and kept) in the execute transaction.
  fb::TRowSet Exec(const QString& sql, const fb::TParams& params = {});
  // Browse pattern on the linked data set.
  TDataSource* Browse(const QString& sql, const fb::TParams& params = {});

  // Components.
  TIBDatabase IBDatabaseMain;
  fb::TTransaction IBTransactionExecute;
  fb::TTransaction IBTransactionMain, IBTransactionAlter1, IBTransactionAlter2, IBTransactionAlter3,
      IBTransactionAlter4, IBTransactionAlter5;
  TIBDataSet IBDataSetMain, IBDataSetAlter1, IBDataSetAlter2, IBDataSetAlter3, IBDataSetAlter4, IBDataSetAlter5;
  TDataSource DataSourceMain, DataSourceAlter1, DataSourceAlter2, DataSourceAlter3, DataSourceAlter4,
      DataSourceAlter5;

  bool NoStartEndTransaction = false;
  bool BrowseInExecuteTransaction = false;

 private:
  struct TSlot {
    TIBDataSet* dataSet;
    TDataSource* source;
    fb::TTransaction* transaction;
    TBookmark bookmark = kNoBookmark;
  };
  TSlot* FindSlot(const QString& name);
  TSlot* SlotOf(const TIBDataSet* dataSet);
  fb::TStatement& Prepared(const QString& sql, fb::TTransaction& tr);
  void DropStatements();

  QString FLastError;
  TIBDataSet* FIBDataset = nullptr;
  TDataSource* FDataSource = nullptr;
  QString FLastDataLinked;
  bool FBatchFailed = false;
  QList<TSlot> slots_;
  QHash<QString, std::shared_ptr<fb::TStatement>> statements_;

 public:
  // Cache key of the per-connection copy of the check rules.
  qint64 FLastReportSet = 0;
  QDate FLastPeriod;
};

// The data module of the run; null before process start creates it.
extern TdmDB* dmDB;

template <typename T, typename F>
T TdmDB::Execute(T failResult, F&& body) {
  const bool own = !NoStartEndTransaction;
  try {
    if (own) IBTransactionExecute.Start();
    T result = body();
    if (own) IBTransactionExecute.Commit();
    return result;
  } catch (const std::exception& e) {
    SetLastError(QString::fromStdString(e.what()));
    if (own && IBTransactionExecute.Active()) {
      try {
        IBTransactionExecute.Rollback();
      } catch (...) {
      }
    }
    return failResult;
  }
}
