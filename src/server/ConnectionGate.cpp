#include "server/ConnectionGate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

using Clock = std::chrono::steady_clock;

namespace {

// Room for the longest allowed head (request line, headers, the blank line)
// and a little of what follows it.
constexpr size_t kBufferSize = kMaxRequestLine + kMaxHeaderBytes + 2048;

// After a refused head the rest of what the client sends is read and dropped
// for a short while, so that it reads the answer instead of a reset.
constexpr auto kLingerTotal = std::chrono::milliseconds(1000);
constexpr int kLingerQuietMs = 100;

std::string PeerAddress(int fd, int* port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  *port = 0;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
  return [&]() -> std::string {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
      *port = ntohs(v4->sin_port);
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      return text;
    }
    if (a.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
      *port = ntohs(v6->sin6_port);
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      std::string s = text;
      // An IPv4 client on a dual-stack socket counts under its IPv4 address.
      if (s.rfind("::ffff:", 0) == 0 && s.find('.') != std::string::npos) s = s.substr(7);
      return s;
    }
    return {};
  }();
}

std::string LocalAddress(int fd, int* port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  *port = 0;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    *port = ntohs(v4->sin_port);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
  } else if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    *port = ntohs(v6->sin6_port);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  }
  return text;
}

void SetTimeout(int fd, int option, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

const char* StatusText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

}  // namespace

struct TConnectionGate::TConnection {
  int Fd = -1;
  SSL* Ssl = nullptr;
  std::string Address, LocalAddr;
  int Port = 0, LocalPort = 0;
  bool Trusted = false;
  bool Admitted = false;
  int Served = 0;
  // Bytes read and not yet consumed: [Begin, End) of Buffer.
  std::unique_ptr<char[]> Buffer{new char[kBufferSize]};
  size_t Begin = 0, End = 0;

  size_t Buffered() const { return End - Begin; }

  ssize_t RawRead(char* to, size_t n) {
    if (Ssl) {
      const int r = SSL_read(Ssl, to, static_cast<int>(std::min<size_t>(n, 1 << 30)));
      return r > 0 ? r : (SSL_get_error(Ssl, r) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
    }
    for (;;) {
      const ssize_t r = ::recv(Fd, to, n, 0);
      if (r < 0 && errno == EINTR) continue;
      return r;
    }
  }

  ssize_t RawWrite(const char* from, size_t n) {
    if (Ssl) {
      const int r = SSL_write(Ssl, from, static_cast<int>(std::min<size_t>(n, 1 << 30)));
      return r > 0 ? r : -1;
    }
    for (;;) {
      const ssize_t r = ::send(Fd, from, n, MSG_NOSIGNAL);
      if (r < 0 && errno == EINTR) continue;
      return r;
    }
  }

  bool WriteAll(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = RawWrite(s.data() + done, s.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads more into the buffer; the count read, 0 at the end, -1 on a failure.
  ssize_t Fill() {
    if (Begin > 0) {
      std::memmove(Buffer.get(), Buffer.get() + Begin, End - Begin);
      End -= Begin;
      Begin = 0;
    }
    if (End == kBufferSize) return -1;
    const ssize_t n = RawRead(Buffer.get() + End, kBufferSize - End);
    if (n > 0) End += static_cast<size_t>(n);
    return n;
  }

  bool PollFor(short events, int ms) const {
    pollfd p{Fd, events, 0};
    for (;;) {
      const int r = ::poll(&p, 1, ms);
      if (r < 0 && errno == EINTR) continue;
      return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
    }
  }
  bool HasInput() const { return Buffered() > 0 || (Ssl && SSL_pending(Ssl) > 0); }
};

namespace {

// The connection as the library reads and writes it: the bytes already read
// first, then the socket.
class TReplayStream : public httplib::Stream {
 public:
  TReplayStream(TConnectionGate::TConnection& c, int readTimeout, int writeTimeout)
      : c_(c), readMs_(readTimeout * 1000), writeMs_(writeTimeout * 1000) {}

  bool is_readable() const override { return c_.HasInput() || c_.PollFor(POLLIN, readMs_); }
  bool is_writable() const override {
    if (!c_.PollFor(POLLOUT, writeMs_)) return false;
    // A peer that has gone is not writable (as the library's own stream says).
    char probe;
    const ssize_t n = ::recv(c_.Fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    return !(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR));
  }
  ssize_t read(char* ptr, size_t size) override {
    if (c_.Buffered() == 0) {
      // Large reads of a body bypass the buffer.
      if (size >= kBufferSize / 2) return c_.RawRead(ptr, size);
      const ssize_t n = c_.Fill();
      if (n <= 0) return n;
    }
    const size_t n = std::min(size, c_.Buffered());
    std::memcpy(ptr, c_.Buffer.get() + c_.Begin, n);
    c_.Begin += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override { return c_.RawWrite(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.Address;
    port = c_.Port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.LocalAddr;
    port = c_.LocalPort;
  }
  socket_t socket() const override { return c_.Fd; }

 private:
  TConnectionGate::TConnection& c_;
  int readMs_, writeMs_;
};

// Reads the head of the next request into the buffer. 0 when it is complete
// within the limits; the status to answer when it breaks them; -1 when the
// connection ended (or its deadline passed) first.
int ReadHead(TConnectionGate::TConnection& c) {
  size_t scanned = 0;  // bytes known to hold no head end
  for (;;) {
    const char* data = c.Buffer.get() + c.Begin;
    const size_t size = c.Buffered();
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', size));
    if (!nl) {
      if (size >= kMaxRequestLine) return 414;
    } else {
      const size_t lineLen = static_cast<size_t>(nl - data) + 1;
      if (lineLen > kMaxRequestLine) return 414;
      // The head ends at the first blank line; with no headers the request
      // line's own line end is the first half of it.
      const size_t from = std::max(scanned, lineLen - 1);
      size_t end = std::string::npos;
      for (size_t i = from; i + 3 < size; ++i)
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') {
          end = i + 4;
          break;
        }
      const size_t headerBytes = (end == std::string::npos ? size : end - 2) - lineLen;
      if (headerBytes > kMaxHeaderBytes) return 431;
      const size_t lines =
          static_cast<size_t>(std::count(data + lineLen, data + lineLen + headerBytes, '\n'));
      if (lines > kMaxHeaderLines) return 431;
      if (end != std::string::npos) return 0;
      scanned = size >= 3 ? size - 3 : 0;
    }
    // Offsets stay valid: Fill moves the unread bytes, not their order.
    if (c.Fill() <= 0) return -1;
  }
}

}  // namespace

// The library's worker queue, with a way back in for held-back connections.
class TConnectionGate::TQueue : public httplib::TaskQueue {
 public:
  TQueue(TConnectionGate& gate, size_t threads) : gate_(gate), pool_(threads) {}
  void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
  void shutdown() override {
    gate_.StopQueue();
    pool_.shutdown();
  }

 private:
  TConnectionGate& gate_;
  httplib::ThreadPool pool_;
};

TConnectionGate::TConnectionGate(TGateOptions options, SSL_CTX* tls, TProcess process, TLogRefusal log,
                                 TRefusalPage page)
    : options_(std::move(options)),
      tls_(tls),
      process_(std::move(process)),
      log_(std::move(log)),
      page_(std::move(page)) {
  if (options_.HeadsPerAddress < 1) options_.HeadsPerAddress = 1;
  watcher_ = std::thread([this] { Watch(); });
}

TConnectionGate::~TConnectionGate() {
  {
    std::lock_guard lock(watchMutex_);
    watchEnd_ = true;
  }
  watchWake_.notify_all();
  watcher_.join();
  StopQueue();
}

httplib::TaskQueue* TConnectionGate::NewQueue(size_t threads) {
  auto* q = new TQueue(*this, threads);
  std::lock_guard lock(mutex_);
  queue_ = q;
  stopping_ = false;
  return q;
}

void TConnectionGate::StopQueue() {
  std::map<std::string, std::deque<std::unique_ptr<TConnection>>> held;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    held.swap(waiting_);
  }
  for (auto& [address, list] : held)
    for (auto& c : list) {
      c->Admitted = false;
      Close(std::move(c));
    }
}

bool TConnectionGate::IsTrusted(const std::string& address) const {
  return std::find(options_.TrustedProxies.begin(), options_.TrustedProxies.end(), address) !=
         options_.TrustedProxies.end();
}

void TConnectionGate::Accept(int sock) {
  auto c = std::make_unique<TConnection>();
  c->Fd = sock;
  c->Address = PeerAddress(sock, &c->Port);
  c->LocalAddr = LocalAddress(sock, &c->LocalPort);
  c->Trusted = IsTrusted(c->Address);
  SetTimeout(sock, SO_RCVTIMEO, options_.ReadTimeoutSeconds);
  SetTimeout(sock, SO_SNDTIMEO, options_.WriteTimeoutSeconds);
  if (Admit(c)) Serve(std::move(c));
}

bool TConnectionGate::Admit(std::unique_ptr<TConnection>& c) {
  std::lock_guard lock(mutex_);
  if (c->Trusted) return true;
  int& pending = pending_[c->Address];
  if (pending < options_.HeadsPerAddress && !stopping_) {
    ++pending;
    c->Admitted = true;
    return true;
  }
  if (stopping_) {
    if (pending == 0) pending_.erase(c->Address);
    return true;  // served at once rather than dropped while the pool drains
  }
  waiting_[c->Address].push_back(std::move(c));
  return false;
}

void TConnectionGate::Release(TConnection& c) {
  if (!c.Admitted) return;
  c.Admitted = false;
  std::unique_ptr<TConnection> next;
  TQueue* queue = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto w = waiting_.find(c.Address);
    if (w != waiting_.end() && !stopping_ && queue_) {
      // The admission passes straight to the oldest held-back connection.
      next = std::move(w->second.front());
      w->second.pop_front();
      if (w->second.empty()) waiting_.erase(w);
      next->Admitted = true;
      queue = queue_;
    } else if (--pending_[c.Address] <= 0) {
      pending_.erase(c.Address);
    }
  }
  if (next) {
    auto* raw = next.release();
    queue->enqueue([this, raw] { Serve(std::unique_ptr<TConnection>(raw)); });
  }
}

void TConnectionGate::Close(std::unique_ptr<TConnection> c) {
  Release(*c);
  if (c->Ssl) {
    SSL_shutdown(c->Ssl);
    SSL_free(c->Ssl);
  }
  ::shutdown(c->Fd, SHUT_RDWR);
  ::close(c->Fd);
}

void TConnectionGate::Refuse(TConnection& c, int status, const std::string& method, const std::string& target) {
  const std::string page = page_(status);
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
                     "\r\nConnection: close\r\n";
  if (status == 405) head += "Allow: GET, HEAD, POST\r\n";
  log_(status, method, target, c.Address);
  if (!c.WriteAll(head + "\r\n" + page)) return;
  // Drops what the client still sends (a body, the rest of a huge head)
  // until it pauses, for at most a second.
  ::shutdown(c.Fd, SHUT_WR);
  const auto until = Clock::now() + kLingerTotal;
  char sink[16384];
  while (Clock::now() < until && c.PollFor(POLLIN, kLingerQuietMs)) {
    const ssize_t n = ::recv(c.Fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
}

void TConnectionGate::Serve(std::unique_ptr<TConnection> c) {
  for (;;) {
    Arm(c->Fd, Clock::now() + options_.HeadTimeout);
    bool ok = true;
    if (tls_ && !c->Ssl) {
      c->Ssl = SSL_new(tls_);
      ok = c->Ssl && SSL_set_fd(c->Ssl, c->Fd) == 1 && SSL_accept(c->Ssl) == 1;
    }
    const int status = ok ? ReadHead(*c) : -1;
    Disarm(c->Fd);
    if (status < 0) break;
    const std::string_view head(c->Buffer.get() + c->Begin, c->Buffered());
    const std::string_view line = head.substr(0, head.find('\n'));
    const std::string method(line.substr(0, std::min<size_t>(line.find(' '), 16)));
    if (status > 0) {
      Refuse(*c, status, method, status == 414 ? std::string("-") : std::string(line.substr(method.size())));
      break;
    }
    // A request line that is not "METHOD TARGET HTTP/1.x" is refused here and
    // the connection closed (the library would answer it and keep listening).
    const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    const std::string_view version =
        sp2 == std::string_view::npos ? std::string_view() : line.substr(sp2 + 1, line.size() - sp2 - 2);
    if (sp1 == std::string_view::npos || sp1 == sp2 || line.back() != '\r' ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
      Refuse(*c, 400, method.empty() ? std::string("-") : method, "-");
      break;
    }
    // Methods this server does not serve are answered at once, whatever body
    // they announce (the library would first wait for it).
    const bool token = !method.empty() && std::all_of(method.begin(), method.end(), [](char ch) {
      return ch >= 'A' && ch <= 'Z';
    });
    if (token && method != "GET" && method != "HEAD" && method != "POST") {
      std::string target(line.substr(method.size() + 1));
      target = target.substr(0, target.find(' '));
      Refuse(*c, 405, method, target);
      break;
    }
    Release(*c);
    const bool last = ++c->Served >= options_.KeepAliveMaxCount;
    bool closed = false;
    TReplayStream stream(*c, options_.ReadTimeoutSeconds, options_.WriteTimeoutSeconds);
    if (!process_(stream, last, closed) || closed || last) break;
    // The next request of a kept connection: its first byte is awaited
    // without an admission, then it queues like a new connection.
    bool more = c->HasInput();
    for (int waited = 0; !more && waited < options_.KeepAliveSeconds * 10; ++waited) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
      }
      more = c->PollFor(POLLIN, 100);
    }
    if (!more) break;
    if (!Admit(c)) return;
  }
  Close(std::move(c));
}

void TConnectionGate::Arm(int fd, Clock::time_point deadline) {
  {
    std::lock_guard lock(watchMutex_);
    deadlines_[fd] = deadline;
  }
  watchWake_.notify_all();
}

void TConnectionGate::Disarm(int fd) {
  std::lock_guard lock(watchMutex_);
  deadlines_.erase(fd);
}

void TConnectionGate::Watch() {
  std::unique_lock lock(watchMutex_);
  while (!watchEnd_) {
    auto next = Clock::now() + std::chrono::seconds(1);
    const auto now = Clock::now();
    for (auto it = deadlines_.begin(); it != deadlines_.end();) {
      if (it->second <= now) {
        // The owner closes the socket only after disarming it, so the
        // descriptor is still the connection's own here.
        ::shutdown(it->first, SHUT_RDWR);
        it = deadlines_.erase(it);
      } else {
        next = std::min(next, it->second);
        ++it;
      }
    }
    watchWake_.wait_until(lock, next);
  }
}
