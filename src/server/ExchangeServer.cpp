/*
 * Serves a file exchange over HTTP or HTTPS. Init checks the options, opens the storage and the
 * session key, builds the library's server with a TConnectionGate in front of every accepted
 * socket, and calls Register to install the pre-routing checks, the error pages, the logger and
 * the routes. Each handler parses a path, checks it with Authorize, and answers with a small HTML
 * page whose title names the kind of answer. The thread-local tlStart and tlCode carry a request's
 * start time and proven code to LogRequest, which resets them. Bind must follow Init, and Run then
 * serves until Stop or destruction.
 */
#include "server/ExchangeServer.h"

#include "server/Accounts.h"
#include "server/ArchiveCheck.h"
#include "server/ConnectionGate.h"
#include "server/ServerPaths.h"
#include "server/Storage.h"

#include <httplib.h>

#include <sys/socket.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// What the logger needs to know about the request the current worker thread
// is serving (the library runs a request start to end on one thread).
thread_local Clock::time_point tlStart{};
// The proven account code of the current request, set by Identity or a successful login; the log
// shows "-" while it is empty.
thread_local std::string tlCode;

// HandleAuth keeps at most this many bytes of the login form; a longer body is read to its end and
// then answered with 413.
constexpr size_t kSmallBodyLimit = 64 * 1024;  // every request except an upload
// 1 << 20 = 1048576 bytes; HandleRead answers a larger file with 422 and the not-text message
// without reading it.
constexpr int64_t kMaxTextFile = 1 << 20;       // fileread

// The texts shown on error pages, chosen by MessageOf from the status or passed to SetError
// directly.
const char* kMsgBadName = "Недопустимое имя файла или папки";
const char* kMsgBadRequest = "Неверный запрос";
const char* kMsgNoIdentity = "Требуется вход с кодом учреждения и паролем";
const char* kMsgForbidden = "Доступ запрещён";
const char* kMsgNotFound = "Файл не найден";
const char* kMsgTooLarge = "Слишком большой запрос";
const char* kMsgBadArchive = "Файл не является допустимым архивом обмена";
const char* kMsgThrottled = "Слишком много неудачных попыток входа. Повторите попытку через 15 минут";
const char* kMsgMaintenance = "Сервер находится на обслуживании. Попытайтесь подключиться позже";
const char* kMsgInternal = "Внутренняя ошибка сервера";
const char* kMsgNotText = "Файл не является текстовым";
const char* kMsgBadLogin = "Неверный код учреждения или пароль";
const char* kMsgBadMethod = "Метод запроса не поддерживается";
const char* kMsgLongUri = "Слишком длинный адрес запроса";
const char* kMsgLongHead = "Слишком большие заголовки запроса";

// Every answer of this server, success or error, uses this wrapper; the title carries the marker
// naming the kind of answer.
std::string Page(const std::string& marker, const std::string& body) {
  return "<html><head><title>" + marker + "</title></head><body>" + body + "</body></html>";
}

void SetPage(httplib::Response& res, const std::string& marker, const std::string& body) {
  res.set_content(Page(marker, body), "text/html; charset=utf-8");
}

// Any status without its own case, 500 included, gets the internal-error text.
const char* MessageOf(int status) {
  switch (status) {
    case 400: return kMsgBadRequest;
    case 401: return kMsgNoIdentity;
    case 403: return kMsgForbidden;
    case 404: return kMsgNotFound;
    case 405: return kMsgBadMethod;
    case 413: return kMsgTooLarge;
    case 414: return kMsgLongUri;
    case 422: return kMsgBadArchive;
    case 429: return kMsgThrottled;
    case 431: return kMsgLongHead;
    case 503: return kMsgMaintenance;
    default: return kMsgInternal;
  }
}

// A null message means the default text for the status.
void SetError(httplib::Response& res, int status, const char* message = nullptr) {
  res.status = status;
  SetPage(res, "vstr_error", message ? message : MessageOf(status));
}

// Formats the time in UTC as day.month.year hours:minutes:seconds, for listings and size-and-time
// answers.
std::string FormatTime(time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
  return buf;
}

// The UTC ISO-8601 stamp that opens each log line.
std::string LogTimestamp() {
  const time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// A request path as it may appear in a log: printable ASCII only, bounded.
std::string LogSafe(const std::string& s) {
  // Keeps only the first 200 bytes and replaces spaces, control bytes and non-ASCII bytes with
  // '?'. A field therefore never holds a space that would shift the fields after it: "/a b"
  // becomes "/a?b", a 250-byte path becomes 200 characters plus "...", and an empty value becomes
  // "-".
  std::string r;
  for (unsigned char c : s.substr(0, 200)) r += (c > 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  if (s.size() > 200) r += "...";
  return r.empty() ? "-" : r;
}

// Searches every Cookie header, splitting on ';' and trimming leading spaces, and returns the
// value of the first matching item. The '=' is part of the comparison, so asking for "sid" does
// not match "sidx=1". Returns empty when the cookie is absent or its value is empty.
std::string CookieValue(const httplib::Request& req, const std::string& name) {
  const size_t n = req.get_header_value_count("Cookie");
  for (size_t i = 0; i < n; ++i) {
    const std::string header = req.get_header_value("Cookie", i);
    size_t pos = 0;
    while (pos < header.size()) {
      size_t end = header.find(';', pos);
      if (end == std::string::npos) end = header.size();
      std::string item = header.substr(pos, end - pos);
      const size_t first = item.find_first_not_of(' ');
      item = first == std::string::npos ? std::string() : item.substr(first);
      if (item.compare(0, name.size() + 1, name + "=") == 0) return item.substr(name.size() + 1);
      pos = end + 1;
    }
  }
  return {};
}

// Allows tab, CR and LF; every other byte must be printable ASCII.
bool IsAsciiText(const std::string& s) {
  for (unsigned char c : s) {
    if (c == '\t' || c == '\r' || c == '\n') continue;
    // Markup characters would break the page the client cuts the lines from.
    if (c < 0x20 || c >= 0x7f || c == '<' || c == '>' || c == '&') return false;
  }
  return true;
}

// Reads the rest of a request body and drops it, so that a refusal is answered
// on a connection the client can still read (closing with unread data would
// reset it and lose the answer). The body's length is bounded by the payload
// limit. False when the body could not be read (413 in res.status when too long).
bool DrainBody(const httplib::Request& req, const httplib::ContentReader& reader) {
  // The sink returns true so that the reader goes on to the end of the body.
  auto drop = [](const char*, size_t) { return true; };
  // A multipart body has to be read with the form that also takes a part-header callback.
  if (req.is_multipart_form_data()) return reader([](const httplib::MultipartFormData&) { return true; }, drop);
  return reader(drop);
}

// Reads by offset from 0 whatever the descriptor's position is. A read error, or an end of file
// before `size` bytes (for example when the file shrank after fstat), returns false.
bool ReadWhole(int fd, int64_t size, std::string* out) {
  out->resize(static_cast<size_t>(size));
  int64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out->data() + done, static_cast<size_t>(size - done), done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// The library's server with every accepted connection passed to the gate.
template <class TBase>
class TGatedServer : public TBase {
 public:
  using TBase::TBase;
  // Must be set before the first connection is accepted, because process_and_close_socket
  // dereferences the pointer.
  void SetGate(TConnectionGate* gate) { gate_ = gate; }
  // Lets the gate run the library's own request processing on its replay stream once a head has
  // been read in full.
  bool ProcessRequest(httplib::Stream& s, bool closeConnection, bool& closed) {
    return this->process_request(s, closeConnection, closed, nullptr);
  }

 private:
  // Hands each accepted socket to the gate, which then owns it, closes it, and decides when the
  // library sees it.
  bool process_and_close_socket(socket_t sock) override {
    gate_->Accept(sock);
    return true;
  }
  TConnectionGate* gate_ = nullptr;
};

using TPlainServer = TGatedServer<httplib::Server>;
using TTlsServer = TGatedServer<httplib::SSLServer>;

}  // namespace

// Connections the kernel holds for the server before they are accepted.
constexpr int kListenBacklog = 1024;

class TExchangeServer::TImpl {
 public:
  // `accounts` is built from `accountsPath`. This works only because accountsPath is declared
  // before accounts, since members are initialized in declaration order.
  explicit TImpl(TServerOptions o)
      : options(std::move(o)), accountsPath(AccountsFile(options)), accounts(accountsPath) {}

  // Without an explicit path the accounts file is "accounts" under the storage root; its key file
  // is the same path plus ".key".
  static std::string AccountsFile(const TServerOptions& o) {
    return o.Accounts.empty() ? o.Root + "/accounts" : o.Accounts;
  }

  bool Init(std::string* error);
  void Register();

  // The proven code of the requester, or empty.
  std::string Identity(const httplib::Request& req) {
    const std::string value = CookieValue(req, kSessionCookie);
    if (value.empty()) return {};
    // An empty result means the request is unauthenticated; callers turn that into 401.
    const auto code = key.CheckCookie(value, accounts, std::time(nullptr));
    if (!code) return {};
    tlCode = *code;
    return *code;
  }

  // An exact string match against the configured list; no ranges or name lookups.
  bool IsTrustedProxy(const std::string& address) const {
    for (const std::string& p : options.TrustedProxies)
      if (p == address) return true;
    return false;
  }

  std::string ClientAddress(const httplib::Request& req) const {
    if (IsTrustedProxy(req.remote_addr)) {
      std::string fwd = req.get_header_value("X-Forwarded-For");
      const size_t comma = fwd.rfind(',');
      if (comma != std::string::npos) fwd = fwd.substr(comma + 1);
      const size_t a = fwd.find_first_not_of(' '), b = fwd.find_last_not_of(' ');
      fwd = a == std::string::npos ? std::string() : fwd.substr(a, b - a + 1);
      bool ok = !fwd.empty() && fwd.size() <= 64;
      for (char c : fwd)
        ok = ok && (isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':');
      if (ok) return fwd;
    }
    return req.remote_addr;
  }

  // Decides access to a parsed path. 0 when allowed, else the status to answer.
  int Authorize(const httplib::Request& req, const TServerPath& p, bool listing, const std::string& onlyCode) {
    if (p.Kind == TServerPathKind::UpdateFolder || p.Kind == TServerPathKind::UpdateFile) return 0;
    const std::string r = Identity(req);
    if (r.empty()) return 401;
    if (InCodeTree(r, p.Folder)) return 0;
    if (listing) return onlyCode == r ? 0 : 403;
    return p.Kind == TServerPathKind::Archive && p.Code == r ? 0 : 403;
  }

  // Parses the file name of a read-type request and opens it. 0 when opened.
  int OpenRequested(const httplib::Request& req, const std::string& name, std::unique_ptr<TStoredFileHandle>* h,
                    struct stat* st) {
    const TServerPath p = ParseServerPath(name);
    // Only the two file kinds can be opened; a folder or an unparsable name is a 400.
    if (p.Kind != TServerPathKind::UpdateFile && p.Kind != TServerPathKind::Archive) return 400;
    if (const int denied = Authorize(req, p, false, std::string())) return denied;
    switch (storage.OpenFile(p, h)) {
      case TStorageStatus::Ok: break;
      case TStorageStatus::NotFound: return 404;
      case TStorageStatus::Refused: return 403;
      default: return 500;
    }
    // The size and time come from the open descriptor, so they describe the file that is actually
    // read.
    if (::fstat((*h)->Fd(), st) != 0) return 500;
    return 0;
  }

  void HandleList(const httplib::Request& req, httplib::Response& res);
  void HandleRead(const httplib::Request& req, httplib::Response& res);
  void HandleSizeTime(const httplib::Request& req, httplib::Response& res);
  void HandleDigest(const httplib::Request& req, httplib::Response& res);
  void HandleFile(const httplib::Request& req, httplib::Response& res);
  void HandleAuth(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  void HandleUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  void LogRequest(const httplib::Request& req, const httplib::Response& res);
  // A request head refused by the gate, in the log as any other request.
  TConnectionGate::TLogRefusal RefusalLogger() {
    return [this](int status, const std::string& method, const std::string& target, const std::string& address) {
      httplib::Request req;
      req.method = method;
      req.path = target.substr(0, target.find('?'));
      req.remote_addr = address;
      httplib::Response res;
      res.status = status;
      // Timing starts here, so a refusal logs about 0 ms.
      tlStart = Clock::now();
      tlCode.clear();
      res.body = Page("vstr_error", MessageOf(status));
      LogRequest(req, res);
    };
  }
  // The same page SetError would produce, so the client sees one error format whether the gate or
  // a handler refuses.
  static TConnectionGate::TRefusalPage RefusalPage() {
    return [](int status) { return Page("vstr_error", MessageOf(status)); };
  }

  TServerOptions options;
  std::string accountsPath;
  TStorage storage;
  TAccountStore accounts;
  TSessionKey key;
  TLoginThrottle throttle;
  std::unique_ptr<httplib::Server> server;
  std::unique_ptr<TConnectionGate> gate;
  int listenFd = -1;  // the listening socket, for its backlog
  std::mutex logMutex;
};

bool TExchangeServer::TImpl::Init(std::string* error) {
  // The thread count also feeds the default per-address head cap below.
  if (options.Threads < 1 || options.Threads > 1024) {
    *error = "Число потоков должно быть от 1 до 1024";
    return false;
  }
  if (!storage.Open(options.Root, error)) return false;
  // The session key is created on first start if it does not exist.
  if (!key.LoadOrCreate(accountsPath + ".key", error)) return false;
  // TLS needs both or neither; one alone is an error.
  if (options.Cert.empty() != options.Key.empty()) {
    *error = "Для TLS нужны и сертификат (--cert), и ключ (--key)";
    return false;
  }
  // A HeadsPerAddress of 0 asks for the default below; a negative value is refused.
  if (options.HeadTimeoutMs < 1 || options.HeadsPerAddress < 0) {
    *error = "Недопустимые ограничения заголовков запроса";
    return false;
  }
  // Without a configured sink, log lines go to stderr.
  if (!options.Log) {
    options.Log = [](const std::string& line) { std::cerr << line << std::endl; };
  }
  TGateOptions g;
  g.HeadTimeout = std::chrono::milliseconds(options.HeadTimeoutMs);
  // The default cap is a quarter of the worker threads, at least 1: 8 threads give 2, and 3
  // threads give 1.
  g.HeadsPerAddress = options.HeadsPerAddress > 0 ? options.HeadsPerAddress : std::max(1, options.Threads / 4);
  g.TrustedProxies = options.TrustedProxies;
  g.ReadTimeoutSeconds = options.ReadTimeoutSeconds;
  g.WriteTimeoutSeconds = options.WriteTimeoutSeconds;
  // These match the keep-alive settings given to the library in Register, so the gate and the
  // library end kept connections alike.
  g.KeepAliveSeconds = 5;
  g.KeepAliveMaxCount = 100;
  std::function<bool(httplib::Stream&, bool, bool&)> process;
  SSL_CTX* tls = nullptr;
  if (!options.Cert.empty()) {
    // The TLS server loads the certificate and key. The gate is given its SSL context and performs
    // each handshake itself.
    auto s = std::make_unique<TTlsServer>(options.Cert.c_str(), options.Key.c_str());
    if (!s->is_valid()) {
      *error = "Не удалось загрузить сертификат или ключ TLS";
      return false;
    }
    tls = s->ssl_context();
    // Captures the raw server pointer, which stays valid while `server` holds the object.
    process = [p = s.get()](httplib::Stream& st, bool close, bool& closed) {
      return p->ProcessRequest(st, close, closed);
    };
    gate = std::make_unique<TConnectionGate>(g, tls, process, RefusalLogger(), RefusalPage());
    s->SetGate(gate.get());
    server = std::move(s);
  } else {
    auto s = std::make_unique<TPlainServer>();
    process = [p = s.get()](httplib::Stream& st, bool close, bool& closed) {
      return p->ProcessRequest(st, close, closed);
    };
    gate = std::make_unique<TConnectionGate>(g, nullptr, process, RefusalLogger(), RefusalPage());
    s->SetGate(gate.get());
    server = std::move(s);
  }
  Register();
  return true;
}

void TExchangeServer::TImpl::Register() {
  httplib::Server& s = *server;
  const size_t threads = static_cast<size_t>(options.Threads);
  // The library asks for its queue when it starts listening. Handing it the gate's queue lets
  // held-back connections be started on the same workers and drained on shutdown.
  s.new_task_queue = [this, threads] { return gate->NewQueue(threads); };
  // Both body-taking endpoints rely on this limit to stop an oversized body with 413.
  s.set_payload_max_length(options.MaxBody);
  s.set_read_timeout(options.ReadTimeoutSeconds, 0);
  s.set_write_timeout(options.WriteTimeoutSeconds, 0);
  s.set_keep_alive_timeout(5);
  s.set_keep_alive_max_count(100);
  s.set_tcp_nodelay(true);
  // The library's own options, and the socket noted: its backlog is raised once bound.
  s.set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    listenFd = sock;
  });

  // Runs before routing for every parsed request. It starts the log timing, then refuses early
  // what no handler should see, closing the connection because a body may be left unread.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    tlStart = Clock::now();
    tlCode.clear();
    // The two endpoints that take a body answer only after reading it (see
    // DrainBody); everything else is refused here.
    // The library does not hold a chunked body to the payload limit; the
    // program's client always sends a length, so such bodies are refused.
    if (req.has_header("Transfer-Encoding")) {
      SetError(res, 400);
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Only these two routes read a request body; they check maintenance themselves after reading
    // it.
    const bool takesBody = req.method == "POST" && (req.path == "/auth.php" || req.path == "/upload.php");
    if (!takesBody && storage.UnderMaintenance()) {
      SetError(res, 503);
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A declared body on any other request is refused: a POST to another path gets 404, and other
    // methods get 400.
    if (!takesBody && req.get_header_value<uint64_t>("Content-Length") > 0) {
      SetError(res, req.method == "POST" ? 404 : 400);
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Fills a page only when the handler left the body empty, so pages set by SetError or a handler
  // stay as they are.
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) SetError(res, res.status);
  });
  // Any exception escaping a handler becomes the generic 500 page.
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    SetError(res, 500);
  });
  s.set_logger([this](const httplib::Request& req, const httplib::Response& res) { LogRequest(req, res); });

  // The root answers a fixed page with the same text as its marker.
  s.Get("/", [](const httplib::Request&, httplib::Response& res) { SetPage(res, "rdx-server", "rdx-server"); });
  s.Get("/filelist.php", [this](const auto& req, auto& res) { HandleList(req, res); });
  s.Get("/fileread.php", [this](const auto& req, auto& res) { HandleRead(req, res); });
  s.Get("/fileszdt.php", [this](const auto& req, auto& res) { HandleSizeTime(req, res); });
  s.Get("/filemd.php", [this](const auto& req, auto& res) { HandleDigest(req, res); });
  s.Post("/auth.php", [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) { HandleAuth(req, res, reader); });
  s.Post("/upload.php", [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) { HandleUpload(req, res, reader); });
  // Registered last: the library tries routes in registration order, so only paths not matched
  // above are treated as stored-file paths.
  s.Get("/.*", [this](const auto& req, auto& res) { HandleFile(req, res); });
}

void TExchangeServer::TImpl::LogRequest(const httplib::Request& req, const httplib::Response& res) {
  const auto start = tlStart;
  // When tlStart was never set, the duration logs as 0 instead of the time since the clock's
  // epoch.
  const long long ms =
      start == Clock::time_point{}
          ? 0
          : std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // For a POST the log counts the declared request length; otherwise the length of a streamed
  // answer or the size of the body.
  const uint64_t bytes = req.method == "POST" ? req.get_header_value<uint64_t>("Content-Length")
                         : res.content_length_ ? res.content_length_
                                               : res.body.size();
  const std::string line = LogTimestamp() + " " + LogSafe(ClientAddress(req)) + " " +
                           (tlCode.empty() ? std::string("-") : tlCode) + " " + LogSafe(req.method) + " " +
                           LogSafe(req.path) + " " + std::to_string(res.status) + " " + std::to_string(bytes) + " " +
                           std::to_string(ms) + "ms";
  // Reset so that a later request on this thread, one that skips pre-routing, does not inherit
  // this time or code.
  tlStart = {};
  tlCode.clear();
  // Serializes calls to the sink, so lines from concurrent workers are not interleaved.
  std::lock_guard lock(logMutex);
  options.Log(line);
}

void TExchangeServer::TImpl::HandleList(const httplib::Request& req, httplib::Response& res) {
  const TServerPath p = ParseServerPath(req.get_param_value("dirname"));
  if (p.Kind != TServerPathKind::UpdateFolder && p.Kind != TServerPathKind::CodeFolder &&
      p.Kind != TServerPathKind::MonthFolder)
    return SetError(res, 400, kMsgBadName);
  const std::string onlyCode = req.get_param_value("code");
  // The optional code filter must pass IsCode16; Authorize then compares it with the requester's
  // code.
  if (!onlyCode.empty() && !IsCode16(onlyCode)) return SetError(res, 400, kMsgBadName);
  if (const int denied = Authorize(req, p, true, onlyCode)) return SetError(res, denied);
  std::vector<TStoredFile> files;
  // The filter never applies to an update folder.
  switch (storage.List(p, p.Kind == TServerPathKind::UpdateFolder ? std::string() : onlyCode, &files)) {
    case TStorageStatus::Ok: break;
    case TStorageStatus::Refused: return SetError(res, 403);
    default: return SetError(res, 500);
  }
  std::string body;
  // Each entry is "name=time=size", and entries are joined with "<br>".
  for (const TStoredFile& f : files) {
    if (!body.empty()) body += "<br>";
    body += f.Name + "=" + FormatTime(f.Time) + "=" + std::to_string(f.Size);
  }
  SetPage(res, "vstr_dir", body);
}

void TExchangeServer::TImpl::HandleRead(const httplib::Request& req, httplib::Response& res) {
  std::unique_ptr<TStoredFileHandle> h;
  struct stat st;
  if (const int status = OpenRequested(req, req.get_param_value("filename"), &h, &st))
    return SetError(res, status, status == 400 ? kMsgBadName : nullptr);
  if (st.st_size > kMaxTextFile) return SetError(res, 422, kMsgNotText);
  std::string text;
  if (!ReadWhole(h->Fd(), st.st_size, &text)) return SetError(res, 500);
  // The whole file is checked before anything is sent, so a single bad byte refuses the file.
  if (!IsAsciiText(text)) return SetError(res, 422, kMsgNotText);
  std::string body;
  size_t pos = 0;
  // Splits on LF, drops a trailing CR from each line, and joins the lines with "<br>". The text
  // "a\r\nb\n" becomes "a<br>b", and a final line end adds nothing.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (pos > 0) body += "<br>";
    body += line;
    pos = end + 1;
  }
  SetPage(res, "vstr_fileread", body);
}

void TExchangeServer::TImpl::HandleSizeTime(const httplib::Request& req, httplib::Response& res) {
  std::unique_ptr<TStoredFileHandle> h;
  struct stat st;
  if (const int status = OpenRequested(req, req.get_param_value("filename"), &h, &st))
    return SetError(res, status, status == 400 ? kMsgBadName : nullptr);
  // Answers "size=time", with the modification time in the same format as listings.
  SetPage(res, "vstr_szdt", std::to_string(st.st_size) + "=" + FormatTime(st.st_mtim.tv_sec));
}

// Computes the MD5 of the file in 64 KiB reads, then gives it as uppercase hex.
void TExchangeServer::TImpl::HandleDigest(const httplib::Request& req, httplib::Response& res) {
  std::unique_ptr<TStoredFileHandle> h;
  struct stat st;
  if (const int status = OpenRequested(req, req.get_param_value("filename"), &h, &st))
    return SetError(res, status, status == 400 ? kMsgBadName : nullptr);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return SetError(res, 500);
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(h->Fd(), buf.data(), buf.size());
    if (n < 0) return SetError(res, 500);
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  std::string hex = ToHex(md, len);
  for (char& c : hex) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  SetPage(res, "vstr_filemd", hex);
}

// Streams the file instead of loading it. The handle is shared with the provider so the file stays
// open after this handler returns, for as long as the library keeps the provider.
void TExchangeServer::TImpl::HandleFile(const httplib::Request& req, httplib::Response& res) {
  std::shared_ptr<TStoredFileHandle> shared;
  {
    std::unique_ptr<TStoredFileHandle> h;
    struct stat st;
    if (const int status = OpenRequested(req, req.path, &h, &st))
      return SetError(res, status, status == 400 ? kMsgBadName : nullptr);
    shared = std::move(h);
    const size_t size = static_cast<size_t>(st.st_size);
    res.set_content_provider(size, "application/octet-stream",
                             [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Each call sends at most 64 KiB from `offset`; the library calls
                               // again with the advanced offset until the declared size is sent.
                               std::vector<char> buf(std::min<size_t>(length, 1 << 16));
                               const ssize_t n = ::pread(shared->Fd(), buf.data(), buf.size(),
                                                         static_cast<off_t>(offset));
                               // An error, or a file now shorter than its stat size, ends the
                               // answer early.
                               if (n <= 0) return false;
                               return sink.write(buf.data(), static_cast<size_t>(n));
                             });
  }
}

void TExchangeServer::TImpl::HandleAuth(const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
  std::string body;
  bool tooLarge = false;
  // The reader is always driven to the end of the body, even past the limit, so that the answer is
  // sent on a connection the client can still read.
  const bool read = reader([&](const char* data, size_t len) {
    if (body.size() + len > kSmallBodyLimit) tooLarge = true;
    if (!tooLarge) body.append(data, len);
    return true;
  });
  // A failed read answers 413 when the library marked the body too long, and 400 otherwise.
  if (!read) return SetError(res, res.status == 413 ? 413 : 400);
  if (tooLarge) return SetError(res, 413);
  // Checked only after the body is read, since pre-routing lets this endpoint through during
  // maintenance.
  if (storage.UnderMaintenance()) return SetError(res, 503);
  // The password travels only in the body: a query string here is refused so
  // that it never lands in a proxy's log by mistake.
  if (req.target.find('?') != std::string::npos ||
      req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
    return SetError(res, 400);
  httplib::Params form;
  httplib::detail::parse_query_text(body, form);
  auto field = [&](const char* name) {
    const auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
  };
  const std::string user = field("user");
  const std::string password = field("psw");
  const std::string address = ClientAddress(req);
  const auto now = TLoginThrottle::Clock::now();
  // Names that fail IsCode16 are all throttled under the single account "?".
  const std::string account = IsCode16(user) ? user : std::string("?");
  // The attempt is reserved before the (slow) hashing: parallel attempts
  // beyond the limit wait here and are refused once the failures block.
  if (!throttle.Reserve(account, address, now)) return SetError(res, 429);
  const auto stored = IsCode16(user) ? accounts.Find(user) : std::nullopt;
  // An unknown code costs as much time as a wrong password.
  static const std::string dummy = HashPassword("-", kDefaultPbkdf2Iterations);
  // The hash check runs before has_value, so an unknown code spends the same time as a known one
  // and can never succeed against the dummy.
  const bool ok = VerifyPassword(stored ? *stored : dummy, password) && stored.has_value();
  if (!ok) {
    throttle.Failed(account, address, now);
    // A failed login still answers 200, with "1;" and the message; success answers "0;OK".
    return SetPage(res, "vstr_auth", std::string("1;") + kMsgBadLogin);
  }
  throttle.Succeeded(user, address);
  tlCode = user;
  const int64_t expiry = std::time(nullptr) + kSessionSeconds;
  std::string cookie = std::string(kSessionCookie) + "=" + key.MakeCookie(user, *stored, expiry) +
                       "; Path=/; Max-Age=" + std::to_string(kSessionSeconds) + "; HttpOnly; SameSite=Strict";
  // The cookie is marked Secure only when the server runs TLS.
  if (!options.Cert.empty()) cookie += "; Secure";
  res.set_header("Set-Cookie", cookie);
  res.set_header("Cache-Control", "no-store");
  SetPage(res, "vstr_auth", "0;OK");
}

void TExchangeServer::TImpl::HandleUpload(const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
  // Every refusal is answered after the whole body has been read (and dropped).
  auto refuse = [&](int status, const char* message = nullptr) {
    // A drain stopped by the payload limit turns any refusal into 413, with that status's own
    // text.
    if (!DrainBody(req, reader) && res.status == 413) status = 413;
    SetError(res, status, status == 413 ? nullptr : message);
  };
  if (storage.UnderMaintenance()) return refuse(503);
  const std::string code = Identity(req);
  if (code.empty()) return refuse(401);
  // The rest of the body is drained before the refusal; only multipart uploads are accepted.
  if (!req.is_multipart_form_data()) return refuse(400);

  std::unique_ptr<TUpload> upload;
  std::string name;
  int failure = 0;
  const char* failureText = nullptr;
  bool inFile = false, seenFile = false;
  size_t received = 0;
  const bool read = reader(
      [&](const httplib::MultipartFormData& part) {
        // After a refusal the rest of the body is still read, and dropped.
        inFile = false;
        // Parts named other than "userfile", and every part after a failure, are passed over but
        // still read through.
        if (failure || part.name != "userfile") return true;  // other fields are dropped
        // A second file part makes the request a 400, and the partial upload is dropped.
        if (seenFile) {
          failure = 400;
          upload.reset();
          return true;
        }
        seenFile = true;
        std::string sender, month;
        // The file name must parse as an archive name, which yields its sender code and month.
        if (!IsArchiveName(part.filename, &sender, &month)) {
          failure = 400;
          failureText = kMsgBadName;
          return true;
        }
        // A user may upload only archives sent under the code they proved.
        if (sender != code) {
          failure = 403;
          return true;
        }
        // The upload goes into the folder of the sender's parent code.
        const TStorageStatus st = storage.BeginUpload(ParentCode(sender), month, part.filename, &upload);
        if (st != TStorageStatus::Ok) {
          failure = st == TStorageStatus::Refused ? 403 : 500;
          return true;
        }
        name = part.filename;
        inFile = true;
        return true;
      },
      [&](const char* data, size_t len) {
        // Counts bytes of every part, the other fields included, against MaxBody.
        received += len;
        if (received > options.MaxBody) {  // a second guard beside the library's limit
          failure = 413;
          upload.reset();
          return false;
        }
        // Bytes outside the file part, or after a failure, are read and dropped.
        if (!inFile || failure) return true;
        if (!upload->Write(data, len)) {
          failure = 500;
          upload.reset();
        }
        return true;
      });
  if (!read) {
    upload.reset();
    return SetError(res, res.status == 413 || failure == 413 ? 413 : 400);
  }
  if (failure) {
    upload.reset();
    return SetError(res, failure, failureText);
  }
  // Covers a form without a "userfile" part, and an upload already discarded.
  if (!seenFile || !upload) return SetError(res, 400);
  // The expected entry is the upload's file name without its last four characters, which relies on
  // IsArchiveName having accepted the name.
  const std::string entry = name.substr(0, name.size() - 4);  // without ".zip"
  std::string why;
  // The check reads the staged upload through its descriptor; the reason in `why` is not sent to
  // the client.
  if (!CheckExchangeArchive(upload->Fd(), entry, options.MaxUnpacked, &why)) return SetError(res, 422);
  // Commit runs only after the archive passed its check.
  if (!upload->Commit()) return SetError(res, 500);
  SetPage(res, "vstr_success", "OK");
}

TExchangeServer::TExchangeServer(TServerOptions options) : impl_(std::make_unique<TImpl>(std::move(options))) {}
TExchangeServer::~TExchangeServer() {
  // Stops listening first, so that no new socket reaches the gate while it is being destroyed.
  if (impl_->server) impl_->server->stop();
  // The library's server goes before the gate it hands connections to.
  impl_->server.reset();
  impl_->gate.reset();
}

bool TExchangeServer::Init(std::string* error) { return impl_->Init(error); }

// Port 0 binds any free port and returns it; a failed bind returns -1, and so does a call before a
// successful Init.
int TExchangeServer::Bind(const std::string& host, int port) {
  if (!impl_->server) return -1;
  const int bound = port == 0 ? impl_->server->bind_to_any_port(host)
                              : (impl_->server->bind_to_port(host, port) ? port : -1);
  // The packaged library listens with a backlog of 5: a burst of connections
  // (a ministry's institutions sending at the deadline) overflows it and each
  // dropped handshake costs its client a second's retransmission. Listening
  // again on the bound socket only enlarges the queue (the kernel caps it at
  // net.core.somaxconn).
  if (bound > 0 && impl_->listenFd >= 0) ::listen(impl_->listenFd, kListenBacklog);
  return bound;
}

// Blocks, serving connections until Stop; returns false without a server.
bool TExchangeServer::Run() { return impl_->server && impl_->server->listen_after_bind(); }
void TExchangeServer::Stop() {
  if (impl_->server) impl_->server->stop();
}
// TLS is on exactly when a certificate path was given, since Init requires the key along with it.
bool TExchangeServer::IsTls() const { return !impl_->options.Cert.empty(); }
const std::string& TExchangeServer::AccountsPath() const { return impl_->accountsPath; }
