#pragma once
// Test databases: one database is created from the program's scripts per test
// program and copied for every test that asks for one. With RDX_TEST_DB_MODE=server
// the databases live behind the Firebird server named by RDX_TEST_FB_SERVER
// ("host/port"), which ./test.sh starts; otherwise the embedded engine opens them.

#include <QString>
#include <QTemporaryDir>

class TdmDB;
class TSession;

bool TestDbServerMode();
// A folder the server process may write into (world-writable), for database files.
QString TestDbFolder();
// The database name to connect to for a file of TestDbFolder().
QString TestDbName(const QString& file);
// A fresh copy of the database made from the scripts; returns its name.
QString NewTestDatabase();
// The program's own DBVERSION_SET and GENERATOR_RESET procedures from its
// "DBO_Procedures.SQL" (for update folders that a test writes), as
// "CREATE OR ALTER PROCEDURE ...^" blocks without SET TERM lines; empty when
// the file cannot be read.
QString ProgramVersionProcedures();

// Line 1 of the program folder's UPDATE/DBVERSION: the structure version a
// database made or updated by this build has.
QString ProgramDBVersion();

struct TSampleIds;

// Seeds the sample configuration into the connected test database and sets the
// session to work as its school on its report set for December 2024, with the
// test templates. False, with *error, when seeding failed.
bool UseSampleSchool(TSampleIds* ids, QString* error);

class TFieldCatalogs;

// A session, a data module connected to a fresh test database, the field model's
// catalogs answered by it, and dmDB/Session pointing at them for the lifetime of
// the object.
class TTestDb {
 public:
  TTestDb();
  ~TTestDb();
  TdmDB& db() { return *db_; }
  QString Name() const { return name_; }

 private:
  TSession* session_;
  TdmDB* db_;
  TFieldCatalogs* catalogs_;  // the field model's catalogs, answered by db_
  TSession* savedSession_;
  TdmDB* savedDb_;
  QString name_;
};
