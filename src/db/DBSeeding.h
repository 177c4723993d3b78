#pragma once
// The narrow door to raw SQL for the code that fills a database with made-up
// data: the demo, the sample and the scale data (the rdx_seed library), and the
// fixtures of the tests. Nothing else includes this header: the engines and
// windows work through the data module's operations only.
//
// The door runs statements in the data module's execute transaction, under its
// batch rules, so seeding can be mixed with the operations (and rolled back
// with a batch).

#include "db/DBManager.h"

class TdmDBSeedDoor {
 public:
  // Runs one statement (every value bound from `params`) in the execute
  // transaction, which is started when none is active and left open. Throws on
  // a database error: call it inside SeedExecute.
  static fb::TRowSet Exec(TdmDB& db, const QString& sql, const fb::TParams& params = {}) {
    return db.Exec(sql, params);
  }
  // The execute pattern: runs `body` in the execute transaction and commits it
  // (unless a batch is open); on an exception records it in GetLastError(),
  // rolls back and returns `failResult`.
  template <typename T, typename F>
  static T Execute(TdmDB& db, T failResult, F&& body) {
    return db.Execute(failResult, std::forward<F>(body));
  }
  // The connection itself, for seeding that runs its own transactions (the
  // scale data writes in large committed chunks).
  static fb::TConnection& Connection(TdmDB& db) { return db.IBDatabaseMain.Connection; }
};

// The seeding door's statement runner, as seeding code names it.
inline fb::TRowSet SeedExec(TdmDB& db, const QString& sql, const fb::TParams& params = {}) {
  return TdmDBSeedDoor::Exec(db, sql, params);
}
template <typename T, typename F>
T SeedExecute(TdmDB& db, T failResult, F&& body) {
  return TdmDBSeedDoor::Execute(db, failResult, std::forward<F>(body));
}
