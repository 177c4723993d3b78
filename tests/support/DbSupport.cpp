#include "DbSupport.h"

#include "core/Session.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"
#include "report/FieldCatalogsDb.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

bool TestDbServerMode() { return qEnvironmentVariable("RDX_TEST_DB_MODE") == QLatin1String("server"); }

QString TestDbFolder() {
  // Removed with everything in it when the test program ends: each program
  // makes a few hundred megabytes of databases.
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/rdx-testdb-XXXXXX"));
  static const bool opened = QFile::setPermissions(
      dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                      QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
                      QFileDevice::ExeOther);
  (void)opened;
  return dir.path();
}

QString TestDbName(const QString& file) {
  if (!TestDbServerMode()) return file;
  const QString server = qEnvironmentVariable("RDX_TEST_FB_SERVER");
  if (server.isEmpty()) {
    std::fprintf(stderr,
                 "\n*** The Firebird server for the tests is not running (RDX_TEST_FB_SERVER is not set).\n"
                 "*** ./test.sh starts it; run the tests through ./test.sh.\n\n");
    std::abort();
  }
  return server + QLatin1Char(':') + file;
}

namespace {

// The database made from the scripts in the program folder's UPDATE/, once per test program.
QString TemplateDatabase() {
  static const QString path = [] {
    const QString file = TestDbFolder() + QStringLiteral("/template.fdb");
    TSession session;
    session.UpdateDir = qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/UPDATE/");
    TSession* savedSession = Session;
    TdmDB* savedDb = dmDB;
    Session = &session;
    TdmDB db;
    dmDB = &db;
    db.IBDatabaseMain.DatabaseName = TestDbName(file);
    TUpdInst inst;
    const bool ok = inst.CreateNewDB();
    dmDB = savedDb;
    Session = savedSession;
    if (!ok) {
      std::fprintf(stderr, "Cannot create the test database: %s\n", qUtf8Printable(inst.GetLastError()));
      std::abort();
    }
    return file;
  }();
  return path;
}

}  // namespace

QString NewTestDatabase() {
  const QString file = TestDbFolder() + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::Id128) +
                       QStringLiteral(".fdb");
  if (!QFile::copy(TemplateDatabase(), file)) throw std::runtime_error("cannot copy the test database");
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                  QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
  return TestDbName(file);
}

TTestDb::TTestDb() {
  savedSession_ = Session;
  savedDb_ = dmDB;
  session_ = new TSession;
  session_->UpdateDir = qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/UPDATE/");
  Session = session_;
  db_ = new TdmDB;
  dmDB = db_;
  catalogs_ = new TDbFieldCatalogs(*db_);
  name_ = NewTestDatabase();
  db_->IBDatabaseMain.DatabaseName = name_;
  if (!db_->ConnectDB()) {
    std::fprintf(stderr, "Cannot open the test database: %s\n", qUtf8Printable(db_->GetLastError()));
    std::abort();
  }
  Session->DBConnected = true;
}

TTestDb::~TTestDb() {
  db_->DisconnectDB();
  delete catalogs_;
  delete db_;
  delete session_;
  dmDB = savedDb_;
  Session = savedSession_;
}

QString ProgramDBVersion() {
  QFile f(qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/UPDATE/DBVERSION"));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readLine()).trimmed();
}

QString ProgramVersionProcedures() {
  QFile procs(qEnvironmentVariable("RDX_PROGRAM_DIR") + QStringLiteral("/UPDATE/DBO_Procedures.SQL"));
  if (!procs.open(QIODevice::ReadOnly)) return QString();
  QString kept;
  for (const QString& block : QString::fromUtf8(procs.readAll()).split(QStringLiteral("CREATE OR ALTER PROCEDURE "))) {
    if (block.startsWith(QStringLiteral("DBVERSION_SET")) || block.startsWith(QStringLiteral("GENERATOR_RESET")))
      kept += QStringLiteral("CREATE OR ALTER PROCEDURE ") + block.left(block.indexOf(QStringLiteral("END^")) + 4) +
              QStringLiteral("\n");
  }
  return kept;
}
