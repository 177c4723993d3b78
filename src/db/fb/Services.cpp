#include "db/fb/Services.h"

#include "db/fb/FbApi.h"

#include <QStringList>

#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using namespace Firebird;

namespace fb {

using api::Guard;
using api::TStatus;

void SplitDatabaseName(const QString& database, QString* server, QString* path) {
  const QString name = NormalizeDatabaseName(database);
  if (!IsRemoteDatabaseName(name)) {
    server->clear();
    *path = name;
    return;
  }
  const qsizetype colon = name.indexOf(QLatin1Char(':'));
  *server = name.left(colon);
  *path = name.mid(colon + 1);
}

namespace {

// The embedded engine runs gbak inside this process, and gbak talks to the
// console: a restore that meets a backup cut short prints "Press return to
// reopen that file..." on the standard output and waits on the standard input.
// While this lives the standard input reads from /dev/null (no waiting) and the
// standard output goes to a scratch file, whose lines Lines() gives back.
class TEngineConsole {
 public:
  TEngineConsole() {
    std::fflush(stdout);
    const int nul = ::open("/dev/null", O_RDONLY);
    if (nul >= 0) {
      savedIn_ = ::dup(0);
      ::dup2(nul, 0);
      ::close(nul);
    }
    scratch_ = std::tmpfile();
    if (scratch_) {
      savedOut_ = ::dup(1);
      ::dup2(::fileno(scratch_), 1);
    }
  }
  ~TEngineConsole() {
    Restore();
    if (scratch_) std::fclose(scratch_);
  }
  TEngineConsole(const TEngineConsole&) = delete;
  TEngineConsole& operator=(const TEngineConsole&) = delete;

  // Puts the console back and returns the non-empty lines written meanwhile.
  QStringList Lines() {
    Restore();
    QStringList lines;
    if (!scratch_) return lines;
    std::rewind(scratch_);
    QByteArray text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, scratch_)) > 0;) text.append(buf, qsizetype(n));
    for (const QString& line : QString::fromLocal8Bit(text).split(QLatin1Char('\n')))
      if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines;
  }

 private:
  void Restore() {
    std::fflush(stdout);
    if (savedOut_ >= 0) {
      ::dup2(savedOut_, 1);
      ::close(savedOut_);
      savedOut_ = -1;
    }
    if (savedIn_ >= 0) {
      ::dup2(savedIn_, 0);
      ::close(savedIn_);
      savedIn_ = -1;
    }
  }
  std::FILE* scratch_ = nullptr;
  int savedIn_ = -1;
  int savedOut_ = -1;
};

std::vector<unsigned char> Buffer(IXpbBuilder* b, TStatus& st) {
  const unsigned char* p = b->getBuffer(st.w());
  return std::vector<unsigned char>(p, p + b->getBufferLength(st.w()));
}

// `target` (restore only): the new database's path; empty replaces the database itself.
void RunService(const TServiceParams& params, bool backup, const QString& backupFile, const QString& target,
                const TServiceLine& onLine) {
  QString server, path;
  SplitDatabaseName(params.Database, &server, &path);
  const bool replace = !backup && target.isEmpty();
  if (!backup && !target.isEmpty()) path = target;
  const QString manager = server.isEmpty() ? QStringLiteral("service_mgr") : server + QStringLiteral(":service_mgr");
  TStatus st;
  std::optional<TEngineConsole> console;
  if (server.isEmpty()) console.emplace();
  Guard([&] {
    IXpbBuilder* attachSpb = api::Util()->getXpbBuilder(st.w(), IXpbBuilder::SPB_ATTACH, nullptr, 0);
    if (!params.User.isEmpty()) attachSpb->insertString(st.w(), isc_spb_user_name, params.User.toUtf8().constData());
    if (!params.Password.isEmpty())
      attachSpb->insertString(st.w(), isc_spb_password, params.Password.toUtf8().constData());
    const std::vector<unsigned char> attachBuf = Buffer(attachSpb, st);
    attachSpb->dispose();

    IService* svc = api::Provider()->attachServiceManager(st.w(), manager.toUtf8().constData(),
                                                          unsigned(attachBuf.size()), attachBuf.data());
    try {
      IXpbBuilder* start = api::Util()->getXpbBuilder(st.w(), IXpbBuilder::SPB_START, nullptr, 0);
      start->insertTag(st.w(), backup ? isc_action_svc_backup : isc_action_svc_restore);
      start->insertString(st.w(), isc_spb_dbname, path.toUtf8().constData());
      start->insertString(st.w(), isc_spb_bkp_file, backupFile.toUtf8().constData());
      if (replace) start->insertInt(st.w(), isc_spb_options, isc_spb_res_replace);
      if (!backup && !replace) start->insertInt(st.w(), isc_spb_options, isc_spb_res_create);
      start->insertTag(st.w(), isc_spb_verbose);
      const std::vector<unsigned char> startBuf = Buffer(start, st);
      start->dispose();
      svc->start(st.w(), unsigned(startBuf.size()), startBuf.data());

      // Read the verbose output line by line until the service says it is done.
      const unsigned char request[] = {isc_info_svc_line};
      std::vector<unsigned char> out(32000);  // the length travels as 16 bits
      for (;;) {
        svc->query(st.w(), 0, nullptr, sizeof request, request, unsigned(out.size()), out.data());
        const unsigned char* p = out.data();
        if (*p != isc_info_svc_line) break;
        ++p;
        const unsigned len = unsigned(p[0]) | (unsigned(p[1]) << 8);
        p += 2;
        if (len == 0) break;  // no more output: the service has finished
        if (onLine) onLine(QString::fromUtf8(reinterpret_cast<const char*>(p), int(len)));
      }
      svc->detach(st.w());
    } catch (...) {
      svc->release();
      throw;
    }
  });
  if (console && onLine)
    for (const QString& line : console->Lines()) onLine(line);
}

}  // namespace

void BackupDatabase(const TServiceParams& params, const QString& backupFile, const TServiceLine& onLine) {
  RunService(params, true, backupFile, QString(), onLine);
}

void RestoreDatabase(const TServiceParams& params, const QString& backupFile, const TServiceLine& onLine) {
  RunService(params, false, backupFile, QString(), onLine);
}

void RestoreDatabaseAs(const TServiceParams& params, const QString& backupFile, const QString& targetPath,
                       const TServiceLine& onLine) {
  RunService(params, false, backupFile, targetPath, onLine);
}

}  // namespace fb
