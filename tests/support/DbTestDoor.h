#pragma once
// The test fixtures' door to the data module's inner parts: raw SQL for
// setting up and reading back a database, the execute transaction, the slot
// data sets and the batch flags. Only tests and benchmarks include it.

#include "db/DBManager.h"

#include <deque>
#include <memory>
#include <utility>

class TdmDBTestDoor {
 public:
  static fb::TRowSet Exec(TdmDB& db, const QString& sql, const fb::TParams& params = {}) { return db.Exec(sql, params); }
  template <typename T, typename F>
  static T Execute(TdmDB& db, T failResult, F&& body) {
    return db.Execute(failResult, std::forward<F>(body));
  }
  static TDataSource* Browse(TdmDB& db, const QString& sql, const fb::TParams& params = {}) {
    return db.Browse(sql, params);
  }
  static bool Reopen(TdmDB& db, TIBDataSet* dataSet, const QString& sql) { return db.Reopen(dataSet, sql); }
  static fb::TConnection& Connection(TdmDB& db) { return db.IBDatabaseMain.Connection; }
  static fb::TTransaction& ExecuteTransaction(TdmDB& db) { return db.IBTransactionExecute; }
  // A slot's data set and data source by name ("Main", "Alter1" ... "Alter5").
  static TIBDataSet& DataSet(TdmDB& db, const QString& slot) { return *db.FindSlot(slot)->dataSet; }
  static TDataSource& DataSource(TdmDB& db, const QString& slot) { return *db.FindSlot(slot)->source; }
  static TIBDataSet* LinkedDataSet(const TdmDB& db) { return db.FIBDataset; }
  static TDataSource* LinkedDataSource(const TdmDB& db) { return db.FDataSource; }
  static QString DataLinkedTo(const TdmDB& db) { return db.DataLinkedTo(); }
  static void SetFilter(TdmDB& db, const TFilterOptions& options) { db.SetFilter(options); }
  static void Fix(TdmDB& db) { db.Fix(); }
  static void Restore(TdmDB& db) { db.Restore(); }
  static void Reset(TdmDB& db) { db.Reset(); }
  static QStringList ConvertColumnToStringList(TdmDB& db, const QString& column) {
    return db.ConvertColumnToStringList(column);
  }
  static bool& NoStartEndTransaction(TdmDB& db) { return db.NoStartEndTransaction; }
  static bool& BrowseInExecuteTransaction(TdmDB& db) { return db.BrowseInExecuteTransaction; }
};

// Raw SQL of a fixture, in the execute transaction (throws on a database error:
// use inside TestExecute).
inline fb::TRowSet TestExec(TdmDB& db, const QString& sql, const fb::TParams& params = {}) {
  return TdmDBTestDoor::Exec(db, sql, params);
}
// The execute pattern for a fixture's statements: commits, or records the error
// and returns `failResult`.
template <typename T, typename F>
T TestExecute(TdmDB& db, T failResult, F&& body) {
  return TdmDBTestDoor::Execute(db, failResult, std::forward<F>(body));
}

// Caller-owned rows for a browse a test reads through a data set: NewRows()
// gives a fresh row set, Opened(ok) the last one given out, opened in a data
// set of the test's own (closed when the browse failed). Both live until the
// test program ends, so a browse's rows stay whatever runs next.
//   Opened(db.FormData_GetAll(headId, NewRows()))->DataSet->RecordCount()
inline TDataRows*& LastNewRows() {
  static TDataRows* last = nullptr;
  return last;
}
inline TDataRows* NewRows() {
  static std::deque<TDataRows> kept;
  kept.emplace_back();
  return LastNewRows() = &kept.back();
}
inline TDataSource* Opened(bool ok) {
  static std::deque<std::unique_ptr<TIBDataSet>> dataSets;
  static std::deque<TDataSource> sources;
  dataSets.push_back(std::make_unique<TIBDataSet>(QStringLiteral("IBDataSetTest")));
  if (ok && LastNewRows()) dataSets.back()->Open(*LastNewRows());
  sources.push_back({dataSets.back().get(), QStringLiteral("DataSourceTest")});
  return &sources.back();
}
