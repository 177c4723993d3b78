/*
 * Talks to the exchange server over libcurl: each public THTTPManager operation takes its settings
 * (set explicitly, or read from the session and registry), builds a TConnection that probes the
 * base URL, then calls the script endpoints or fetches files through one easy handle whose
 * connections stay open for that operation. Exec wraps every request so that a proxy's 407 and the
 * server's 401 are answered through the credential prompt, and a 503 becomes the maintenance
 * message. Text endpoints answer HTML whose marker word and <body> carry the result; downloads
 * stream into the local file and count only when size and MD5 agree, and uploads go as one
 * multipart part. All handles share one process-wide cookie jar and the proxy credentials a user
 * typed, each guarded by its own locks; failures end up as text in FLastError.
 */
#include "update/HTTPManager.h"

#include "core/RegManager.h"
#include "core/Session.h"
#include "util/Md5.h"
#include "util/Utils.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

namespace {

const QString kAuthRefused = QStringLiteral("Отказ при вводе данных авторизации");
// Used for a 503 answer, both from Exec and from the login request.
const QString kMaintenance =
    QStringLiteral("Сервер находится на обслуживании!\r\rПопытайтесь подключиться позже.");
const QString kConnectError = QStringLiteral("Ошибка подключения к серверу");
const QString kInsecureAuth =
    QStringLiteral("Пароль не передается по незащищенному соединению.\r\rУкажите адрес сервера, "
                   "начинающийся с https://");

// A hostile or broken server must not fill the memory with a "text" answer.
constexpr qsizetype kMaxTextAnswer = 4 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// What the whole process shares: one cookie jar and the proxy credentials the
// user gave once.

struct TProcessState {
  // Attached to every easy handle, so the session cookie set by a login is sent by later
  // operations and their connections.
  CURLSH* Share = nullptr;
  // One mutex per kind of shared curl data, indexed by the curl_lock_data value curl passes to
  // ShareLock and ShareUnlock.
  std::mutex ShareLocks[CURL_LOCK_DATA_LAST];
  // Guards only the three proxy fields below, not the curl share.
  std::mutex Mutex;
  // Once a user has answered a proxy prompt, new connections take these credentials instead of the
  // ones in their settings; ClearCookies resets it.
  bool ProxyKnown = false;
  QString ProxyUser;
  QString ProxyPassword;
};

// The access mode is ignored: shared and exclusive access both take the same exclusive mutex.
void ShareLock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<TProcessState*>(user)->ShareLocks[data].lock();
}
void ShareUnlock(CURL*, curl_lock_data data, void* user) {
  static_cast<TProcessState*>(user)->ShareLocks[data].unlock();
}

// Created on first use and kept to the end of the process (handles of other
// static objects may still point at the share during exit).
TProcessState& Process() {
  // The lambda runs once even when several threads arrive together, so curl_global_init precedes
  // every other curl call; the state is never freed.
  static TProcessState* state = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* s = new TProcessState;
    s->Share = curl_share_init();
    curl_share_setopt(s->Share, CURLSHOPT_LOCKFUNC, ShareLock);
    curl_share_setopt(s->Share, CURLSHOPT_UNLOCKFUNC, ShareUnlock);
    curl_share_setopt(s->Share, CURLSHOPT_USERDATA, s);
    // Only cookies are shared; connections and name lookups stay with each handle.
    curl_share_setopt(s->Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    return s;
  }();
  return *state;
}

// ---------------------------------------------------------------------------
// The base URL taken apart.

struct TUrlParts {
  // True only for a scheme spelled "https" in any case; no scheme or any other scheme gives plain
  // http.
  bool Https = false;
  QString Host;    // without user information and port ("[...]" kept for IPv6)
  int Port = -1;   // written in the URL, else -1
  QString Prefix;  // path prefix without a trailing "/"
};

TUrlParts ParseBaseUrl(const QString& url) {
  TUrlParts p;
  QString rest = url.trimmed();
  // Without "://" the whole text is taken as authority and path, and the scheme stays http.
  const int schemeEnd = rest.indexOf(QLatin1String("://"));
  if (schemeEnd >= 0) {
    p.Https = rest.left(schemeEnd).compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    rest = rest.mid(schemeEnd + 3);
  }
  int slash = rest.indexOf(QLatin1Char('/'));
  const int at = rest.indexOf(QLatin1Char('@'));
  // User information is dropped only when the "@" comes before the first "/", so an "@" inside the
  // path is kept.
  if (at >= 0 && (slash < 0 || at < slash)) {
    rest = rest.mid(at + 1);
    slash = rest.indexOf(QLatin1Char('/'));
  }
  const QString authority = slash >= 0 ? rest.left(slash) : rest;
  p.Prefix = slash >= 0 ? rest.mid(slash) : QString();
  // Query and fragment have no place in a base URL.
  const int cut = p.Prefix.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (cut >= 0) p.Prefix.truncate(cut);
  while (p.Prefix.endsWith(QLatin1Char('/'))) p.Prefix.chop(1);

  QString portText;
  if (authority.startsWith(QLatin1Char('['))) {
    const int close = authority.indexOf(QLatin1Char(']'));
    // For "[::1]:8080" the host is "[::1]" and the port text "8080"; without a closing "]" the
    // whole authority becomes the host and no port is read.
    p.Host = close >= 0 ? authority.left(close + 1) : authority;
    if (close >= 0 && authority.mid(close + 1).startsWith(QLatin1Char(':'))) portText = authority.mid(close + 2);
  } else {
    // The last colon separates the port, so "host:80" gives host "host" and port text "80".
    const int colon = authority.lastIndexOf(QLatin1Char(':'));
    p.Host = colon >= 0 ? authority.left(colon) : authority;
    if (colon >= 0) portText = authority.mid(colon + 1);
  }
  bool ok = false;
  const int port = portText.toInt(&ok);
  // A port that is not a number or is outside 1..65535 is ignored and the scheme's default applies
  // later.
  if (ok && port > 0 && port <= 65535) p.Port = port;
  return p;
}

// Rebuilds the URL without user information, query or fragment; the prefix is percent-encoded with
// "/" and "%" kept, so "/my dir" becomes "/my%20dir" and an existing "%20" passes unchanged.
QString RequestBase(const TUrlParts& p) {
  QString s = p.Https ? QStringLiteral("https://") : QStringLiteral("http://");
  s += p.Host;
  if (p.Port > 0) s += QLatin1Char(':') + QString::number(p.Port);
  s += QString::fromLatin1(QUrl::toPercentEncoding(p.Prefix, "/%"));
  return s;
}

// Every character except the unreserved ones is escaped, so a "&", "=" or "/" inside a value
// cannot split or change the query.
QString Escape(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// A server path in a URL: every segment escaped, the separators kept.
QString EscapePath(QString path) {
  while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  // Leading slashes are removed first so FileUrl never produces "//": "/upd/a b.zip" becomes
  // "upd/a%20b.zip".
  return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

// ---------------------------------------------------------------------------
// Time-outs: "connect;receive;send" in minutes; a missing or non-positive
// number keeps its default.

struct TTimeouts {
  // Defaults: one minute to connect, five minutes without progress in either direction.
  qint64 ConnectMs = 60000;
  qint64 ReceiveMs = 300000;
  qint64 SendMs = 300000;
};

// For "2;;10" connecting gets 120000 ms, receiving keeps 300000 and sending gets 600000; fields
// past the third are ignored.
TTimeouts ParseTimeouts(const QString& text) {
  TTimeouts t;
  const QStringList parts = text.split(QLatin1Char(';'));
  const auto take = [&](int i, qint64 def) -> qint64 {
    if (i >= parts.size() || parts[i].trimmed().isEmpty()) return def;
    const double minutes = StrToFloatTolerant(parts[i]);
    // A negative, zero or unreadable number keeps the default; a tiny positive value that rounds
    // to 0 ms is raised to 1 ms.
    return minutes > 0 ? std::max<qint64>(1, std::llround(minutes * 60000.0)) : def;
  };
  t.ConnectMs = take(0, t.ConnectMs);
  t.ReceiveMs = take(1, t.ReceiveMs);
  t.SendMs = take(2, t.SendMs);
  return t;
}

// ---------------------------------------------------------------------------
// Answers of the script endpoints.

bool HasMarker(const QByteArray& answer, const char* marker) { return answer.contains(marker); }

// The text between the first "<body>" and the following "</body>".
QString BodyOf(const QByteArray& answer) {
  // Search and cut happen on the decoded text, so the offsets count characters, not bytes.
  const QString text = QString::fromUtf8(answer);
  const int open = text.indexOf(QLatin1String("<body>"), 0, Qt::CaseInsensitive);
  if (open < 0) return QString();
  // Six is the length of "<body>"; with no "</body>" the rest of the answer is taken, and with no
  // "<body>" the result is empty.
  const int from = open + 6;
  const int close = text.indexOf(QLatin1String("</body>"), from, Qt::CaseInsensitive);
  return close < 0 ? text.mid(from) : text.mid(from, close - from);
}

QStringList SplitBr(const QString& body) {
  // Empty parts are kept; each caller drops or skips them itself.
  return body.split(QStringLiteral("<br>"), Qt::KeepEmptyParts, Qt::CaseInsensitive);
}

// The Russian text of the server's error page, or empty.
QString ServerErrorText(const QByteArray& answer) {
  // Only an answer carrying "vstr_error" yields text; otherwise callers show their own generic
  // message alone.
  return HasMarker(answer, "vstr_error") ? BodyOf(answer).trimmed() : QString();
}

// A name from the server that becomes (part of) a local path.
bool IsSafeLocalName(const QString& name) {
  // Rejects ".." anywhere in the name (even "a..b"), so a name from the server cannot lead out of
  // the target folder.
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
         !name.contains(QLatin1String("..")) && name != QLatin1String(".");
}

// A listed name relative to the listed folder: plain names, or "month/name"
// when the server lists a folder with its months.
bool IsSafeListedName(const QString& name) {
  // "m/a.zip" passes, while "m/../a" and "/a" fail, the latter because its first part is empty.
  if (name.isEmpty() || name.contains(QLatin1Char('\\'))) return false;
  for (const QString& part : name.split(QLatin1Char('/')))
    if (!IsSafeLocalName(part)) return false;
  return true;
}

// Lower-case hex letters are dropped, not converted, so a digest written in lower case falls short
// of 32 digits and counts as missing.
QString OnlyUpperHex(const QString& s) {
  QString r;
  for (QChar c : s)
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))) r += c;
  return r;
}

// Keeps only the digits, so "1 234" gives 1234; at most 18 digits are read so the value fits
// qint64, and text without digits gives 0.
qint64 DigitsToSize(const QString& s) {
  QString digits;
  for (QChar c : s)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  bool ok = false;
  const qint64 v = digits.left(18).toLongLong(&ok);
  return ok ? v : 0;
}

// ---------------------------------------------------------------------------
// One request and what came back.

struct TRequest {
  enum TKind { Get, PostForm, PostFile };
  TKind Kind = Get;
  QString Url;
  QByteArray Form;      // PostForm: application/x-www-form-urlencoded body
  QString UploadPath;   // PostFile: the local file
  QString UploadName;   // PostFile: the name the server is given
  QString DownloadPath; // Get: a 200 answer goes into this file
  // Called while the transfer runs with the bytes received and sent; false stops it.
  std::function<bool(qint64 received, qint64 sent)> OnProgress;
};

struct TReply {
  // CURLE_OK means the transfer finished; the HTTP status may still be any value.
  CURLcode Code = CURLE_OK;
  // Stays 0 when no HTTP answer arrived.
  long Status = 0;
  long ConnectStatus = 0;  // the proxy's answer to CONNECT
  QByteArray Answer;       // text answers and error pages
  qint64 FileBytes = 0;    // written into DownloadPath
  // Set by XferCallback when OnProgress returned false; PerformOnce then leaves Detail empty.
  bool Cancelled = false;
  // Set by XferCallback together with its own Detail text.
  bool Stalled = false;
  // Set by WriteCallback when the local file cannot be opened or written.
  bool FileError = false;
  QString Detail;          // why the transfer failed, for the user
  bool Ok() const { return Code == CURLE_OK; }
};

// State the curl callbacks share during one transfer.
struct TXfer {
  // Lives on PerformOnce's stack for the duration of a single curl_easy_perform.
  CURL* Easy = nullptr;
  const TRequest* Request = nullptr;
  TReply* Reply = nullptr;
  const TTimeouts* Timeouts = nullptr;
  // Opened only at the first body byte of a 200 answer, so an error answer never creates or
  // truncates the local file.
  std::optional<QFile> File;
  // The stall clocks are set on the first callback after the connection is up, not when the
  // transfer begins.
  bool Started = false;
  curl_off_t PrevDown = 0, PrevUp = 0;
  Clock::time_point LastDown, LastUp;
};

// Returning less than n makes curl abort the transfer with a write error.
size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<TXfer*>(user);
  const size_t n = size * count;
  long status = 0;
  // The status is read for every chunk because bodies of 401, 407 or error answers must go to
  // Answer, not into the file.
  curl_easy_getinfo(x->Easy, CURLINFO_RESPONSE_CODE, &status);
  if (!x->Request->DownloadPath.isEmpty() && status == 200) {
    if (!x->File) {
      x->File.emplace(x->Request->DownloadPath);
      if (!x->File->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        x->Reply->FileError = true;
        return 0;
      }
    }
    if (x->File->write(data, qint64(n)) != qint64(n)) {
      x->Reply->FileError = true;
      return 0;
    }
    x->Reply->FileBytes += qint64(n);
    return n;
  }
  // An answer that would pass 4 MiB aborts the transfer instead of being cut short.
  if (x->Reply->Answer.size() + qsizetype(n) > kMaxTextAnswer) return 0;
  x->Reply->Answer.append(data, qsizetype(n));
  return n;
}

// Progress, stop button and the stall time-outs: receiving fails when nothing
// arrived for the receive time-out, sending when nothing left for the send one.
// The clock starts when the connection (and TLS) is up; connecting has its own.
int XferCallback(void* user, curl_off_t, curl_off_t down, curl_off_t upTotal, curl_off_t up) {
  auto* x = static_cast<TXfer*>(user);
  const Clock::time_point now = Clock::now();
  curl_off_t pretransfer = 0;
  // The pre-transfer time stays 0 until the connection and any TLS handshake are done; that period
  // is bounded by the connect time-out alone.
  curl_easy_getinfo(x->Easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer > 0) {
    if (!x->Started) {
      x->Started = true;
      x->PrevDown = down;
      x->PrevUp = up;
      x->LastDown = x->LastUp = now;
    }
    // Any change in a counter restarts that direction's clock.
    if (down != x->PrevDown) {
      x->PrevDown = down;
      x->LastDown = now;
    }
    if (up != x->PrevUp) {
      x->PrevUp = up;
      x->LastUp = now;
    }
    // Sending lasts while an upload size is known and not all of it has gone; once the body is
    // sent, waiting for the answer counts as receiving.
    const bool sending = upTotal > 0 && up < upTotal;
    const auto ms = [&](Clock::time_point since) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
    };
    // The receive wait counts from the later of the last byte in or out, so the clock for the
    // answer starts when the upload ends: with ReceiveMs 300000 and no answer 300001 ms after the
    // last byte sent, the transfer stalls.
    if (sending ? ms(x->LastUp) > x->Timeouts->SendMs
                : ms(std::max(x->LastDown, x->LastUp)) > x->Timeouts->ReceiveMs) {
      x->Reply->Stalled = true;
      x->Reply->Detail = sending ? QStringLiteral("Истекло время ожидания передачи данных серверу")
                                 : QStringLiteral("Истекло время ожидания ответа сервера");
      // A non-zero return aborts the transfer; Detail is already set, so PerformOnce keeps this
      // text instead of curl's.
      return 1;
    }
  }
  // Asked on every callback, even before the connection is up, so the stop button also ends a slow
  // connect.
  if (x->Request->OnProgress && !x->Request->OnProgress(qint64(down), qint64(up))) {
    x->Reply->Cancelled = true;
    return 1;
  }
  return 0;
}

// Gives a short category for the user, followed by curl's own words in parentheses; the error
// buffer is preferred because it names the specific cause.
QString CurlDetail(CURLcode code, const char* errorBuffer) {
  QString text;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: text = QStringLiteral("Истекло время ожидания соединения"); break;
    case CURLE_COULDNT_RESOLVE_HOST: text = QStringLiteral("Не найден адрес сервера"); break;
    case CURLE_COULDNT_RESOLVE_PROXY: text = QStringLiteral("Не найден адрес прокси-сервера"); break;
    case CURLE_COULDNT_CONNECT: text = QStringLiteral("Сервер не отвечает"); break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      text = QStringLiteral("Сертификат сервера не подтвержден");
      break;
    case CURLE_SSL_CONNECT_ERROR: text = QStringLiteral("Ошибка установки защищенного соединения"); break;
    default: text = QStringLiteral("Ошибка сети"); break;
  }
  // Falls back to curl's generic text for the code when the buffer is empty.
  const QString curlText = QString::fromUtf8(errorBuffer && *errorBuffer ? errorBuffer : curl_easy_strerror(code));
  return text + QStringLiteral(" (") + curlText.trimmed() + QLatin1Char(')');
}

// The environment's proxies (what curl uses when none is set), without any
// password written into them.
bool EnvironmentProxy(QString* details) {
  // The lower-case variable wins; the upper-case one is read only when the first is empty.
  const auto env = [](const char* lower, const char* upper) {
    QString v = qEnvironmentVariable(lower).trimmed();
    if (v.isEmpty()) v = qEnvironmentVariable(upper).trimmed();
    return v;
  };
  // An address may carry a user and a password; neither is shown.
  const auto hostOf = [](const QString& address) {
    const QUrl url = QUrl::fromUserInput(address);
    if (!url.isValid() || url.host().isEmpty()) return address.section(QLatin1Char('@'), -1);
    return url.port() > 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
  };
  const QString https = env("https_proxy", "HTTPS_PROXY");
  const QString http = env("http_proxy", "HTTP_PROXY");
  // A no_proxy setting alone does not count as a proxy.
  if (https.isEmpty() && http.isEmpty()) return false;
  QStringList parts;
  if (!https.isEmpty()) parts << QStringLiteral("https=") + hostOf(https);
  if (!http.isEmpty()) parts << QStringLiteral("http=") + hostOf(http);
  const QString except = env("no_proxy", "NO_PROXY");
  if (!except.isEmpty()) parts << QStringLiteral("кроме: ") + except;
  if (details) *details = parts.join(QStringLiteral("; "));
  return true;
}

// ---------------------------------------------------------------------------
// The connection of one operation: one curl handle (its connections are kept
// alive between the requests of the operation), the settings and the prompts.

class TConnection {
 public:
  // The proxy credentials are chosen under the process mutex; easy_ may be null here, which Probe
  // reports.
  TConnection(const THttpSettings& settings, bool interactive)
      : settings_(settings), interactive_(interactive), url_(ParseBaseUrl(settings.ServerHost)),
        timeouts_(ParseTimeouts(settings.Timeouts)), easy_(curl_easy_init()) {
    TProcessState& p = Process();
    std::lock_guard lock(p.Mutex);
    if (p.ProxyKnown) {
      proxyUser_ = p.ProxyUser;
      proxyPassword_ = p.ProxyPassword;
    } else {
      proxyUser_ = settings.ProxyUser;
      proxyPassword_ = settings.ProxyPassword;
    }
  }
  ~TConnection() {
    if (easy_) curl_easy_cleanup(easy_);
  }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // The query is appended as given, so callers escape its values with Escape.
  QString Url(const QString& endpoint, const QString& query = QString()) const {
    QString s = RequestBase(url_) + QLatin1Char('/') + endpoint;
    if (!query.isEmpty()) s += QLatin1Char('?') + query;
    return s;
  }
  QString FileUrl(const QString& path) const { return RequestBase(url_) + QLatin1Char('/') + EscapePath(path); }
  bool IsHttps() const { return url_.Https; }
  QString ProxyUser() const { return proxyUser_; }
  QString ProxyPassword() const { return proxyPassword_; }

  // The text of the last failure that has one of its own (connection, refusal,
  // maintenance).
  QString Error() const { return error_; }

  // The probe: the server answers at all, is not under maintenance and the
  // proxy lets us through.
  bool Probe() {
    // Operations call Probe before any other request, so a failed handle allocation ends the
    // operation here.
    if (!easy_) {
      error_ = kConnectError;
      return false;
    }
    TRequest r;
    // Any answer that Exec accepts, a 404 included, counts as the server being reachable.
    r.Url = RequestBase(url_) + QLatin1Char('/');
    TReply reply;
    if (!Exec(r, &reply)) {
      // An error text set by Exec (login refused, maintenance) is kept; otherwise the connection
      // message gets curl's detail appended.
      if (error_.isEmpty()) error_ = reply.Detail.isEmpty() ? kConnectError : kConnectError + "\r\r" + reply.Detail;
      return false;
    }
    return true;
  }

  // A request with the proxy and server authentication handled. False when the
  // operation must end: a transport failure (reply->Detail says why), a refused
  // or abandoned login, maintenance (Error() holds the text), the stop button
  // (reply->Cancelled). True with any other HTTP answer in *reply.
  bool Exec(const TRequest& request, TReply* reply) {
    // Cleared so Error() describes only this request.
    error_.clear();
    if (!Perform(request, reply)) return false;
    // A 401 leads to a login through the prompt and then the same request once more; the new
    // session cookie comes from the shared jar.
    if (reply->Status == 401) {
      if (!Authenticate()) return false;
      *reply = TReply();
      if (!Perform(request, reply)) return false;
      // A second 401 ends the operation without asking again.
      if (reply->Status == 401) {
        error_ = kAuthRefused;
        return false;
      }
    }
    if (reply->Status == 503) {
      error_ = kMaintenance;
      return false;
    }
    return true;
  }

  enum class TLogin { Accepted, Refused, Failed };
  // POST /auth.php; *message is the server's refusal or why it failed.
  TLogin Login(const QString& user, const QString& password, QString* message) {
    message->clear();
    // The password is not sent over plain http unless AllowInsecureAuth is set.
    if (!url_.Https && !settings_.AllowInsecureAuth) {
      *message = kInsecureAuth;
      return TLogin::Failed;
    }
    TRequest r;
    r.Kind = TRequest::PostForm;
    r.Url = Url(QStringLiteral("auth.php"));
    // Both values are percent-encoded, so an "&" or "=" in the password cannot break the form.
    r.Form = "user=" + QUrl::toPercentEncoding(user) + "&psw=" + QUrl::toPercentEncoding(password);
    TReply reply;
    // Perform, not Exec, so a 401 from auth.php is not itself answered with a login, which would
    // recurse.
    if (!Perform(r, &reply)) {
      *message = error_.isEmpty() ? kConnectError + (reply.Detail.isEmpty() ? QString() : "\r\r" + reply.Detail)
                                  : error_;
      return TLogin::Failed;
    }
    if (reply.Status == 503) {
      *message = kMaintenance;
      return TLogin::Failed;
    }
    // The body is "code;text": code "0" accepts; any other code is a refusal with that text, and a
    // body without exactly two parts is a refusal with no text.
    if (reply.Status == 200 && HasMarker(reply.Answer, "vstr_auth")) {
      const QStringList words = BodyOf(reply.Answer).split(QLatin1Char(';'));
      if (words.size() == 2) {
        if (words[0].trimmed() == QLatin1String("0")) return TLogin::Accepted;
        *message = words[1].trimmed();
      }
      return TLogin::Refused;
    }
    *message = ServerErrorText(reply.Answer);
    return TLogin::Refused;
  }

  // Asks for the server credentials (at most three times) and logs in;
  // `message` tells why the first question is asked (a refused login).
  bool Authenticate(QString message = QString()) {
    const TCredentialPrompt& prompt = CredentialPrompt();
    // Background callers and a program with no prompt installed cannot log in here.
    if (!interactive_ || !prompt) {
      error_ = kAuthRefused;
      return false;
    }
    // A user of "---" counts as none, so the prompt starts blank.
    QString user = settings_.User == QLatin1String("---") ? QString() : settings_.User;
    for (int attempt = 0; attempt < 3; ++attempt) {
      TCredentialRequest ask;
      ask.Server = url_.Host;
      ask.User = user;
      ask.Message = message;
      QString password;
      // The prompt may change the user name; the new one is offered again on the next attempt.
      if (!prompt(ask, &user, &password)) {
        error_ = kAuthRefused;
        return false;
      }
      switch (Login(user, password, &message)) {
        case TLogin::Accepted: return true;
        // A transport failure, maintenance or an insecure URL ends at once, without asking again.
        case TLogin::Failed: error_ = message; return false;
        case TLogin::Refused:
          // The refusal text is shown with the next prompt.
          if (message.isEmpty()) message = QStringLiteral("Неверный код или пароль");
          break;
      }
    }
    // After three refusals the last refusal's text is the error.
    error_ = message;
    return false;
  }

 private:
  // A request with the proxy's 407 answered by asking for its credentials.
  bool Perform(const TRequest& request, TReply* reply) {
    // Attempts 0 to 2 may prompt, so at most three prompts and four requests before the login
    // counts as refused.
    for (int attempt = 0;; ++attempt) {
      *reply = TReply();
      PerformOnce(request, reply);
      // An https request through a proxy gets its 407 as the answer to CONNECT; a plain http
      // request gets it as the response status.
      const bool proxyAuth = reply->ConnectStatus == 407 || reply->Status == 407;
      // Without a proxy challenge only curl's result decides; the HTTP status is left to the
      // caller.
      if (!proxyAuth) return reply->Ok();
      const TCredentialPrompt& prompt = CredentialPrompt();
      if (!interactive_ || !prompt || attempt >= 3) {
        error_ = kAuthRefused;
        return false;
      }
      TCredentialRequest ask;
      ask.Proxy = true;
      ask.Server = settings_.Proxy;
      // With no configured proxy the prompt names the proxies from the environment.
      if (ask.Server.isEmpty()) EnvironmentProxy(&ask.Server);
      ask.User = proxyUser_;
      // The warning appears when a password has already been tried, either from the settings or
      // from an earlier prompt.
      if (attempt > 0 || !proxyPassword_.isEmpty())
        ask.Message = QStringLiteral("Прокси-сервер не принял имя пользователя или пароль");
      QString user = proxyUser_, password;
      if (!prompt(ask, &user, &password)) {
        error_ = kAuthRefused;
        return false;
      }
      proxyUser_ = user;
      proxyPassword_ = password;
      // Stored process-wide, so later connections use these without asking.
      TProcessState& p = Process();
      std::lock_guard lock(p.Mutex);
      p.ProxyKnown = true;
      p.ProxyUser = user;
      p.ProxyPassword = password;
    }
  }

  void PerformOnce(const TRequest& request, TReply* reply) {
    // The reset clears every option of the previous request but keeps open connections, so every
    // option is set again below and keep-alive survives.
    curl_easy_reset(easy_);
    // Local to this call; the handle's pointer to it is cleared before returning.
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    TXfer x;
    x.Easy = easy_;
    x.Request = &request;
    x.Reply = reply;
    x.Timeouts = &timeouts_;

    // These byte arrays outlive curl_easy_perform, since curl reads pointers such as the post
    // fields during the transfer.
    const QByteArray url = request.Url.toUtf8();
    const QByteArray agent = settings_.UserAgent.isEmpty() ? QByteArrayLiteral("RDX") : settings_.UserAgent.toUtf8();
    const QByteArray caFile = settings_.CAFile.toLocal8Bit();
    const QByteArray proxy = settings_.Proxy.toUtf8();
    const QByteArray proxyUser = proxyUser_.toUtf8(), proxyPassword = proxyPassword_.toUtf8();
    const QByteArray uploadPath = QFile::encodeName(request.UploadPath);
    const QByteArray uploadName = request.UploadName.toUtf8();

    curl_easy_setopt(easy_, CURLOPT_URL, url.constData());
    // Only http and https may be used by this handle.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its time-outs, which a multithreaded program needs.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy_, CURLOPT_SHARE, Process().Share);
    // An empty file name switches the cookie engine on without reading any cookie file.
    curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");  // the cookie engine, on the shared jar
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, agent.constData());
    // Only connecting has a curl time-out; stalls during the transfer are detected in
    // XferCallback.
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(timeouts_.ConnectMs));
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    // CAINFO adds to the system's folder of authorities (CAPATH stays).
    if (!caFile.isEmpty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, caFile.constData());
    if (!proxy.isEmpty()) curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.constData());
    if (!proxyUser.isEmpty() || !proxyPassword.isEmpty()) {
      curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, proxyUser.constData());
      curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
      // Lets curl pick whichever authentication method the proxy offers.
      curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
    }
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &x);
    // The transfer callback is off by default and must be enabled for XferCallback to run.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, XferCallback);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, &x);
    // An empty "Expect:" stops curl waiting for a 100-continue before an upload; no-cache asks
    // caches on the way not to answer with a stored copy.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);

    curl_mime* mime = nullptr;
    if (request.Kind == TRequest::PostForm) {
      // The size is given so curl does not look for a terminating zero in the form.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, long(request.Form.size()));
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.Form.constData());
    } else if (request.Kind == TRequest::PostFile) {
      // One multipart field "userfile", read from the local file during the transfer and named as
      // the server should see it.
      mime = curl_mime_init(easy_);
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, "userfile");
      curl_mime_filedata(part, uploadPath.constData());
      curl_mime_filename(part, uploadName.constData());
      curl_mime_type(part, "application/octet-stream");
      curl_easy_setopt(easy_, CURLOPT_MIMEPOST, mime);
    }

    reply->Code = curl_easy_perform(easy_);
    // Status and CONNECT status stay 0 when no answer arrived.
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &reply->Status);
    curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &reply->ConnectStatus);
    // Closed before returning so the data are flushed before the caller checks size and MD5.
    if (x.File) x.File->close();
    // A Detail already set by a stall is kept; a cancelled transfer gets none.
    if (!reply->Ok() && reply->Detail.isEmpty() && !reply->Cancelled) {
      reply->Detail = reply->FileError ? QStringLiteral("Не удалось записать файл ") + request.DownloadPath
                                       : CurlDetail(reply->Code, errorBuffer);
    }
    // The handle must not keep pointers to the buffers of this call.
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy_, CURLOPT_MIMEPOST, nullptr);
    curl_slist_free_all(headers);
    if (mime) curl_mime_free(mime);
  }

  // A copy, so the operation keeps the settings it started with.
  THttpSettings settings_;
  bool interactive_;
  TUrlParts url_;
  TTimeouts timeouts_;
  CURL* easy_;
  QString proxyUser_;
  QString proxyPassword_;
  QString error_;
};

// Progress of a transfer in the progress window: the position moves with the
// bytes; the window is refreshed at least five times a second so that its stop
// button answers even while nothing arrives.
class TProgressReporter {
 public:
  explicit TProgressReporter(QString text) : text_(std::move(text)) {}
  // False when the user pressed stop.
  bool Report(int pos) {
    const Clock::time_point now = Clock::now();
    // The same position within 200 ms is not redrawn; after 200 ms the window is refreshed even if
    // nothing moved, so its stop button keeps answering.
    if (pos != last_ || now - shown_ > std::chrono::milliseconds(200)) {
      last_ = pos;
      shown_ = now;
      TUtils::Progress(pos, text_, QString(), true);
    }
    // The stop flag is checked on every call, even when the window is not redrawn.
    return !TUtils::ProgressStopped();
  }

 private:
  QString text_;
  int last_ = -1;
  Clock::time_point shown_;
};

// Maps bytes into the window's range: pred 40, share 20, done 50 of total 100 gives 40 + 10 = 50;
// the share is capped at the whole, and an unknown total stays at pred.
int Position(double pred, double share, qint64 done, qint64 total) {
  if (total <= 0) return int(std::lround(pred));
  const double part = std::min(1.0, double(done) / double(total));
  return int(std::lround(pred) + std::lround(share * part));
}

}  // namespace

// ---------------------------------------------------------------------------

TCredentialPrompt& CredentialPrompt() {
  // Empty unless the program installs a prompt; empty means no credentials are ever asked for.
  static TCredentialPrompt prompt;
  return prompt;
}

// Without a session only the registry values are filled, the rest stay empty.
THttpSettings THttpSettings::FromSession() {
  THttpSettings s;
  if (Session) {
    s.ServerHost = Session->ServerHost;
    s.UserAgent = Session->HTTPUserAgent;
    s.User = Session->User;
    s.Password = Session->Password;
    s.ProxyUser = Session->ProxyUser;
    s.ProxyPassword = Session->ProxyPsw;
  }
  s.Timeouts = RegReadCU(kRegKey, QStringLiteral("Timeouts"));
  s.CAFile = RegReadCU(kRegKey, QStringLiteral("ServerCAFile"));
  s.AllowInsecureAuth = RegReadBoolCU(QStringLiteral("AllowInsecureAuth"), false);
  return s;
}

struct THTTPManager::Impl {
  // Set by SetSettings; when empty, the session is read anew at the start of every operation.
  std::optional<THttpSettings> Explicit;

  // Starts an operation: the settings in effect, the error cleared, the URL
  // parts and proxy credentials copied.
  THttpSettings Begin(THTTPManager& m) const {
    THttpSettings s = Explicit ? *Explicit : THttpSettings::FromSession();
    m.FLastError.clear();
    m.FServerPath = s.ServerHost;
    return s;
  }

  // Connects and probes; false with the message in the manager's last error.
  static bool Open(THTTPManager& m, TConnection& c) {
    // The proxy credentials are published before probing, so they are known even when the probe
    // fails.
    m.FProxyUserId = c.ProxyUser();
    m.FProxyPassword = c.ProxyPassword();
    if (c.Probe()) return true;
    m.FLastError = c.Error();
    return false;
  }

  // Asks one text endpoint; its body, or false with the message in the
  // manager's last error.
  static bool AskText(THTTPManager& m, TConnection& c, const QString& endpoint, const QString& query, const char* marker,
                      QString* body) {
    TRequest r;
    r.Url = c.Url(endpoint, query);
    TReply reply;
    if (!c.Exec(r, &reply)) {
      // The connection's own text (login refused, maintenance) takes precedence over the transport
      // detail.
      m.FLastError = !c.Error().isEmpty() ? c.Error() : kConnectError + "\r\r" + reply.Detail;
      return false;
    }
    // A 200 answer without the expected marker is handled like an error page.
    if (reply.Status != 200 || !HasMarker(reply.Answer, marker)) {
      m.FLastError = ServerErrorText(reply.Answer);
      return false;
    }
    *body = BodyOf(reply.Answer);
    return true;
  }
};

// Calling Process() here runs curl's global initialisation when the manager is built, before
// requests start.
THTTPManager::THTTPManager() : d_(new Impl) { Process(); }
THTTPManager::~THTTPManager() { delete d_; }

THTTPManager& THTTPManager::Instance() {
  static THTTPManager instance;
  return instance;
}

void THTTPManager::SetSettings(const THttpSettings& settings) {
  d_->Explicit = settings;
  FServerPath = settings.ServerHost;
}
void THTTPManager::UseSessionSettings() { d_->Explicit.reset(); }
THttpSettings THTTPManager::Settings() const { return d_->Explicit ? *d_->Explicit : THttpSettings::FromSession(); }

bool THTTPManager::IsHttps() const { return FServerPath.toUpper().contains(QLatin1String("HTTPS://")); }
QString THTTPManager::ServerName() const { return ParseBaseUrl(FServerPath).Host; }
int THTTPManager::ServerPort() const {
  const TUrlParts p = ParseBaseUrl(FServerPath);
  // Without a port in the URL, 443 for https and 80 otherwise.
  return p.Port > 0 ? p.Port : (IsHttps() ? 443 : 80);
}

QStringList THTTPManager::GetFileList(const QString& path, const QString& codeImport) {
  const THttpSettings s = d_->Begin(*this);
  TConnection c(s, Interactive);
  if (!Impl::Open(*this, c)) return {};
  QString query = QStringLiteral("dirname=") + Escape(path);
  if (!codeImport.isEmpty()) query += QStringLiteral("&code=") + Escape(codeImport);
  QString body;
  if (!Impl::AskText(*this, c, QStringLiteral("filelist.php"), query, "vstr_dir", &body)) return {};
  QStringList list;
  // Each line is "name=..." relative to the listed folder; lines whose name part is unsafe are
  // skipped, not reported, and the kept entries get the asked path in front.
  for (const QString& line : SplitBr(body)) {
    const QString entry = line.trimmed();
    if (!IsSafeListedName(entry.section(QLatin1Char('='), 0, 0))) continue;
    list << path + QLatin1Char('/') + entry;
  }
  // Sorted as whole entry strings.
  list.sort();
  return list;
}

QStringList THTTPManager::FileRead(const QString& path) {
  const THttpSettings s = d_->Begin(*this);
  TConnection c(s, Interactive);
  if (!Impl::Open(*this, c)) return {};
  QString body;
  if (!Impl::AskText(*this, c, QStringLiteral("fileread.php"), QStringLiteral("filename=") + Escape(path),
                     "vstr_fileread", &body))
    return {};
  QStringList lines;
  // Blank lines are dropped; the rest are returned untrimmed.
  for (const QString& line : SplitBr(body))
    if (!line.trimmed().isEmpty()) lines << line;
  return lines;
}

namespace {

// The server's digest of a file: 32 upper-case hexadecimal digits, else empty.
// False when the operation must end with the connection's error.
bool AskDigest(TConnection& c, const QString& path, QString* digest) {
  // Returns c.Error().isEmpty(): a transport failure without its own text returns true with an
  // empty digest, so the caller reports a missing digest, while a refused login or maintenance
  // ends the operation.
  TRequest r;
  r.Url = c.Url(QStringLiteral("filemd.php"), QStringLiteral("filename=") + Escape(path));
  TReply reply;
  digest->clear();
  if (!c.Exec(r, &reply)) return c.Error().isEmpty();
  if (reply.Status == 200 && HasMarker(reply.Answer, "vstr_filemd")) {
    const QString hex = OnlyUpperHex(BodyOf(reply.Answer));
    // Anything but exactly 32 upper-case hexadecimal digits leaves the digest empty.
    if (hex.size() == 32) *digest = hex;
  }
  return true;
}

// Streams server file `path` into `local`. Returns the failure text, empty on
// success (a whole transfer of at least `size` bytes whose MD5 is `digest`).
QString Download(TConnection& c, const QString& path, const QString& local, const QString& name, qint64 size,
                 const QString& digest, const std::function<int(qint64)>& position) {
  const QString failed = QStringLiteral("Ошибка загрузки файла ") + name;
  TProgressReporter progress(QStringLiteral("Идет загрузка файла ") + name);
  TRequest r;
  r.Url = c.FileUrl(path);
  r.DownloadPath = local;
  // A stop in the progress window makes Report return false, which aborts the transfer and sets
  // Cancelled.
  r.OnProgress = [&](qint64 received, qint64) { return progress.Report(position(received)); };
  TReply reply;
  if (!c.Exec(r, &reply)) {
    if (reply.Cancelled) return QStringLiteral("Загрузка файла ") + name + QStringLiteral(" прервана");
    if (!c.Error().isEmpty()) return c.Error();
    return reply.Detail.isEmpty() ? failed : failed + "\r\r" + reply.Detail;
  }
  if (reply.Status != 200) {
    const QString why = ServerErrorText(reply.Answer);
    return why.isEmpty() ? failed : failed + "\r\r" + why;
  }
  // An empty body never reaches WriteCallback, so the local file would not be created otherwise.
  if (reply.FileBytes == 0) {
    // A 200 answer without a body still leaves the (empty) file the caller asked for.
    QFile f(local);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return failed;
  }
  // More bytes than the listed size are allowed; the MD5 then decides.
  if (reply.FileBytes < size || FileMD5(local) != digest) return failed + QStringLiteral(" (повреждение)");
  return QString();
}

}  // namespace

bool THTTPManager::GetFile(const QString& pathSrc, const QString& pathDst, double progress, double predProgress) {
  const THttpSettings s = d_->Begin(*this);
  const QString name = QFileInfo(pathDst).fileName();
  const QString failed = QStringLiteral("Ошибка загрузки файла ") + name;
  TConnection c(s, Interactive);
  if (!Impl::Open(*this, c)) return false;

  TRequest r;
  // The size and time come first from fileszdt.php, then the digest, then the file itself, all on
  // one connection.
  r.Url = c.Url(QStringLiteral("fileszdt.php"), QStringLiteral("filename=") + Escape(pathSrc));
  TReply reply;
  if (!c.Exec(r, &reply)) {
    FLastError = !c.Error().isEmpty() ? c.Error() : failed + "\r\r" + reply.Detail;
    return false;
  }
  qint64 size = 0;
  QDateTime time;
  // The body is "size=dd.MM.yyyy hh:mm:ss", and the time is taken as UTC.
  if (reply.Status == 200 && HasMarker(reply.Answer, "vstr_szdt")) {
    const QString body = BodyOf(reply.Answer).trimmed();
    size = DigitsToSize(body.section(QLatin1Char('='), 0, 0));
    time = QDateTime::fromString(body.section(QLatin1Char('='), 1).trimmed(), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    time.setTimeZone(QTimeZone::utc());
  }
  // A size that is missing or 0 ends the operation before the download, so an empty file cannot be
  // fetched this way.
  if (size <= 0) {
    FLastError = failed + QStringLiteral(" (размер)");
    return false;
  }
  QString digest;
  if (!AskDigest(c, pathSrc, &digest)) {
    FLastError = c.Error();
    return false;
  }
  if (digest.isEmpty()) {
    FLastError = failed + QStringLiteral(" (сумма md5)");
    return false;
  }

  // A progress share of 0 means an own window running 0 to 100; otherwise the caller's window
  // moves from predProgress over a span of `progress`.
  const bool standAlone = progress == 0;
  if (standAlone) TUtils::Progress(0, QStringLiteral("Начало загрузки"), QString(), true);
  FLastError = Download(c, pathSrc, pathDst, name, size, digest, [&](qint64 received) {
    return standAlone ? Position(0, 100, received, size) : Position(predProgress, progress, received, size);
  });
  // The server's time is set only after a successful download and only when it parsed.
  if (FLastError.isEmpty() && time.isValid()) {
    QFile f(pathDst);
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(time, QFileDevice::FileModificationTime))
      FLastError = failed + QStringLiteral("\r\rНе удалось установить время файла");
  }
  if (standAlone) {
    TUtils::Progress(100, QStringLiteral("Отключение"));
    TUtils::Progress(-1);
  }
  return FLastError.isEmpty();
}

bool THTTPManager::GetFiles(const QStringList& list, const QString& pathDst,
                            const std::function<bool(const QString&)>& eachFileAction) {
  const THttpSettings s = d_->Begin(*this);
  struct TEntry {
    QString Path, Name;
    qint64 Size;
  };
  QList<TEntry> entries;
  qint64 total = 0;
  for (const QString& line : list) {
    TEntry e;
    // Fields are taken by position from each list entry; the size field may contain non-digits,
    // which DigitsToSize drops.
    e.Path = TUtils::ExtractWord(line, QLatin1Char('='), 1);
    e.Name = e.Path.section(QLatin1Char('/'), -1);
    e.Size = DigitsToSize(TUtils::ExtractWord(line, QLatin1Char('='), 3));
    // Every local name is checked before anything is written.
    if (!IsSafeLocalName(e.Name)) {
      // One unsafe name fails the whole batch before any connection is made.
      FLastError = QStringLiteral("Ошибка загрузки файла ") + e.Name;
      return false;
    }
    // The sum of listed sizes scales one progress bar over the whole batch.
    total += e.Size;
    entries << e;
  }
  TConnection c(s, Interactive);
  FProxyUserId = c.ProxyUser();
  FProxyPassword = c.ProxyPassword();
  // Probes directly rather than through Impl::Open so that a probe failure without its own text
  // gets the list-loading message.
  if (!c.Probe()) {
    FLastError = c.Error().isEmpty() ? QStringLiteral("Ошибка загрузки списка файлов ") : c.Error();
    return false;
  }

  TUtils::Progress(0, QStringLiteral("Начало загрузки"), QString(), true);
  const QString folder = pathDst.endsWith(QLatin1Char('/')) ? pathDst : pathDst + QLatin1Char('/');
  qint64 done = 0;
  for (const TEntry& e : entries) {
    const QString failed = QStringLiteral("Ошибка загрузки файла ") + e.Name;
    // An entry without a size stops the batch; files already downloaded stay in the folder.
    if (e.Size <= 0) {
      FLastError = failed + QStringLiteral(" (размер)");
      break;
    }
    QString digest;
    if (!AskDigest(c, e.Path, &digest)) {
      FLastError = c.Error();
      break;
    }
    if (digest.isEmpty()) {
      FLastError = failed + QStringLiteral(" (сумма md5)");
      break;
    }
    const QString local = folder + e.Name;
    FLastError = Download(c, e.Path, local, e.Name, e.Size, digest,
                          [&](qint64 received) { return Position(0, 100, done + received, total); });
    if (!FLastError.isEmpty()) break;
    // Advances by the listed size, not by the bytes actually received.
    done += e.Size;
    // A false result from the per-file check stops the batch after that file.
    if (eachFileAction && !eachFileAction(local)) {
      FLastError = QStringLiteral("Ошибка проверки файла ") + e.Name;
      break;
    }
  }
  // The window is closed whether the batch completed or not.
  TUtils::Progress(100, QStringLiteral("Отключение"));
  TUtils::Progress(-1);
  return FLastError.isEmpty();
}

bool THTTPManager::PutFile(const QString& pathSrc, const QString& /*pathDst*/, double progress, double predProgress) {
  const THttpSettings s = d_->Begin(*this);
  const QFileInfo info(pathSrc);
  const QString name = info.fileName();
  const QString failed = QStringLiteral("Ошибка отправки файла ") + name;
  // Anything but an existing regular file fails before connecting.
  if (!info.isFile()) {
    FLastError = failed;
    return false;
  }
  TConnection c(s, Interactive);
  if (!Impl::Open(*this, c)) return false;
  const bool standAlone = progress == 0;
  if (standAlone) TUtils::Progress(0, QStringLiteral("Начало отправки"), QString(), true);
  const qint64 size = info.size();
  TProgressReporter reporter(QStringLiteral("Идет отправка файла ") + name);
  TRequest r;
  r.Kind = TRequest::PostFile;
  r.Url = c.Url(QStringLiteral("upload.php"));
  r.UploadPath = pathSrc;
  // The server receives the name in lower case.
  r.UploadName = name.toLower();
  // The sent count includes the few bytes of the part's headers; the bar stops at its end.
  r.OnProgress = [&](qint64, qint64 sent) {
    // The sent count includes the part's header bytes; capping it at the file size keeps the bar
    // from passing its end.
    const qint64 fileSent = std::min(sent, size);
    return reporter.Report(standAlone ? Position(0, 100, fileSent, size)
                                      : Position(predProgress, progress, fileSent, size));
  };
  TReply reply;
  bool cancelled = false;
  if (!c.Exec(r, &reply)) {
    cancelled = reply.Cancelled;
    if (cancelled)
      FLastError = QStringLiteral("Загрузка файла ") + name + QStringLiteral(" прервана");
    else if (!c.Error().isEmpty())
      FLastError = c.Error();
    else
      FLastError = reply.Detail.isEmpty() ? failed : failed + "\r\r" + reply.Detail;
  } else if (reply.Status != 200 || !HasMarker(reply.Answer, "vstr_success")) {
    const QString why = ServerErrorText(reply.Answer);
    FLastError = why.isEmpty() ? failed : failed + "\r\r" + why;
  }
  // An embedded window is left to the caller unless the user stopped the transfer.
  if (standAlone || cancelled) TUtils::Progress(-1);
  return FLastError.isEmpty();
}

bool THTTPManager::ThrowFile(const QString& pathSrc, const QString& pathDst, double progress, double predProgress) {
  if (!PutFile(pathSrc, pathDst, progress, predProgress)) return false;
  // The source is removed only after a confirmed upload; the exists check also catches a delete
  // that reported success but left the file.
  if (!ForceDeleteFile(pathSrc) || QFileInfo::exists(pathSrc)) {
    FLastError = QStringLiteral("Ошибка удаления исходного файла");
    return false;
  }
  return true;
}

bool THTTPManager::CreateCatalogHierarchy(const QString& /*pathDst*/) {
  // Nothing is created on the server; it always succeeds with the error cleared.
  FLastError.clear();
  return true;
}

bool THTTPManager::Auth() {
  const THttpSettings s = d_->Begin(*this);
  TConnection c(s, Interactive);
  if (!Impl::Open(*this, c)) return false;
  QString message;
  // The program's stored user and password are tried first, without a prompt.
  const TConnection::TLogin login = c.Login(s.User, s.Password, &message);
  if (login == TConnection::TLogin::Accepted) return true;
  // The program's own password need not be the server's: a person is asked
  // for the right one (a background caller is not).
  if (login == TConnection::TLogin::Refused && Interactive && CredentialPrompt()) {
    if (c.Authenticate(message.isEmpty() ? QStringLiteral("Неверный код или пароль") : message)) return true;
    FLastError = c.Error();
    return false;
  }
  // A failed login, or a refusal when no one can be asked, ends with the message as it came.
  FLastError = message;
  return false;
}

bool THTTPManager::GetProxyInfo(QString* proxyDetails) { return EnvironmentProxy(proxyDetails); }

// Also forgets the proxy credentials a user typed, so the next connection goes back to the ones in
// its settings.
void THTTPManager::ClearCookies() {
  {
    TProcessState& p = Process();
    std::lock_guard lock(p.Mutex);
    p.ProxyKnown = false;
    p.ProxyUser.clear();
    p.ProxyPassword.clear();
  }
  CURL* easy = curl_easy_init();
  if (!easy) return;
  // A temporary handle on the shared jar is needed because cookies are cleared through a handle.
  curl_easy_setopt(easy, CURLOPT_SHARE, Process().Share);
  curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
  curl_easy_cleanup(easy);
}
