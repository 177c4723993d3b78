#include "DbSupport.h"
#include "DbTestDoor.h"

#include "app/SampleData.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "update/UpdInst.h"
#include "report/FieldCatalogsDb.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

bool TestDbServerMode() { return qEnvironmentVariable("RDX_TEST_DB_MODE") == QLatin1String("server"); }

namespace {

// Whether "host/port" accepts a TCP connection within two seconds; empty when
// it does, else why not.
QString ConnectProblem(const QString& server) {
  const qsizetype slash = server.lastIndexOf(QLatin1Char('/'));
  const QString host = slash > 0 ? server.left(slash) : server;
  const QString port = slash > 0 ? server.mid(slash + 1) : QStringLiteral("3050");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(qPrintable(host), qPrintable(port), &hints, &found); rc != 0)
    return QString::fromLocal8Bit(gai_strerror(rc));
  QString problem = QStringLiteral("no address");
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      socklen_t len = sizeof error;
      error = poll(&p, 1, 2000) == 1 ? (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 ? error : errno)
                                     : ETIMEDOUT;
    }
    close(fd);
    if (error == 0) {
      problem.clear();
      break;
    }
    problem = QString::fromLocal8Bit(std::strerror(error));
  }
  freeaddrinfo(found);
  return problem;
}

// The server variant of a test program (RDX_TEST_DB_MODE=server) runs only
// against a Firebird server that answers; without one every test is skipped
// with the reason, instead of the program aborting on its first database.
class TServerModeCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!TestDbServerMode()) return;
    const QString server = qEnvironmentVariable("RDX_TEST_FB_SERVER");
    const char* start = "./test.sh starts one; by hand: eval \"$(tools/test-fbserver.sh start DIR)\"";
    if (server.isEmpty())
      GTEST_SKIP() << "Firebird test server unavailable: RDX_TEST_DB_MODE=server, but RDX_TEST_FB_SERVER is not set. "
                   << start;
    const QString problem = ConnectProblem(server);
    if (!problem.isEmpty())
      GTEST_SKIP() << "Firebird test server unavailable: RDX_TEST_FB_SERVER=" << server.toStdString()
                   << " does not answer (" << problem.toStdString() << "). " << start;
  }
};

[[maybe_unused]] const bool serverModeCheck = (::testing::AddGlobalTestEnvironment(new TServerModeCheck), true);

}  // namespace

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
    db.SetDatabaseName(TestDbName(file));
    TUpdInst inst(*dmDB);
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
  db_->SetDatabaseName(name_);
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

bool UseSampleSchool(TSampleIds* ids, QString* error) {
  if (!SeedSampleData(ids, error)) return false;
  Session->TemplatesDir = qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/");
  Session->OrganizationId = ids->School;
  Session->ReportSetId = ids->ReportSet;
  Session->MonthStr = QStringLiteral("12");
  Session->YearStr = QStringLiteral("2024");
  return true;
}
