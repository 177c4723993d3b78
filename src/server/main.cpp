// rdx-server: the exchange-and-update server, and the administration of its accounts.
//
//   rdx-server --root DIR --listen HOST:PORT [--cert FILE --key FILE] [--accounts FILE]
//              [--threads N] [--max-body MB] [--trusted-proxy ADDR[,ADDR...]]
//              [--head-timeout SECONDS] [--heads-per-address N]
//   rdx-server user add|passwd|del CODE [--accounts FILE | --root DIR]
//
// Exit codes: 0 success, 1 a failure while working, 2 a wrong command line.

#include "server/Accounts.h"
#include "server/ExchangeServer.h"
#include "server/ServerPaths.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Returned for a failure while working, as opposed to a wrong command line.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* kUsage =
    "Использование:\n"
    "  rdx-server --root ПАПКА --listen АДРЕС:ПОРТ [--cert ФАЙЛ --key ФАЙЛ] [--accounts ФАЙЛ]\n"
    "             [--threads N] [--max-body МБ] [--trusted-proxy АДРЕС[,АДРЕС...]]\n"
    "             [--head-timeout СЕКУНДЫ] [--heads-per-address N]\n"
    "  rdx-server user add|passwd|del КОД [--accounts ФАЙЛ | --root ПАПКА]\n"
    "Пароль учётной записи читается с терминала или из переменной окружения RDX_PASSWORD.\n";

// Prints the message, then the usage text, both to stderr, and returns the usage exit code so
// callers can write "return Usage(...)".
int Usage(const std::string& message) {
  if (!message.empty()) std::cerr << message << "\n";
  std::cerr << kUsage;
  return kExitUsage;
}

// Options "--name value"; false on an unknown option or a missing value.
bool ParseOptions(const std::vector<std::string>& args, size_t from, const std::vector<std::string>& known,
                  std::map<std::string, std::string>* out, std::string* error) {
  // Options start at `from`; each must be one of `known` and be followed by a value, taken as it
  // stands even if it begins with "--"; a repeated option keeps its last value.
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool ok = false;
    for (const std::string& k : known) ok = ok || a == k;
    if (!ok) {
      *error = "Неизвестный параметр: " + a;
      return false;
    }
    if (i + 1 >= args.size()) {
      *error = "Не задано значение параметра " + a;
      return false;
    }
    (*out)[a] = args[++i];
  }
  return true;
}

// Only plain digits are accepted (no sign or spaces), at most nine of them, so std::stol cannot
// overflow; "08" gives 8, an empty text fails, and the result must then fall within min..max.
bool ParseNumber(const std::string& s, long min, long max, long* out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  *out = std::stol(s);
  return *out >= min && *out <= max;
}

// Reads a line from the terminal with echo off.
bool ReadHidden(const std::string& prompt, std::string* out) {
  // The prompt goes to stderr so stdout carries only the command's result.
  std::cerr << prompt << std::flush;
  termios old{};
  // When stdin is not a terminal, echo is left alone and the line is read as it comes.
  const bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  // The terminal's old settings are restored whether or not a line was read.
  const bool ok = static_cast<bool>(std::getline(std::cin, *out));
  if (tty) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  // The Enter key was not echoed, so the newline is written here.
  std::cerr << "\n";
  return ok;
}

bool ReadPassword(bool twice, std::string* password, std::string* error) {
  // The environment variable wins over the terminal and is never asked to be confirmed.
  if (const char* env = std::getenv("RDX_PASSWORD")) {
    *password = env;
    return true;
  }
  // Without a terminal or the variable the command fails instead of waiting on stdin.
  if (!::isatty(STDIN_FILENO)) {
    *error = "Пароль не задан: запустите команду в терминале или задайте переменную RDX_PASSWORD";
    return false;
  }
  std::string again;
  // The second question is asked only when `twice` is set and the first answer was read.
  if (!ReadHidden("Пароль: ", password) || (twice && !ReadHidden("Повторите пароль: ", &again))) {
    *error = "Пароль не введён";
    return false;
  }
  if (twice && again != *password) {
    *error = "Пароли не совпадают";
    return false;
  }
  return true;
}

// The arguments are program, "user", the action, the code, then options from index 4.
int UserCommand(const std::vector<std::string>& args) {
  if (args.size() < 4) return Usage("Не задана команда или код учреждения");
  const std::string& action = args[2];
  const std::string& code = args[3];
  if (action != "add" && action != "passwd" && action != "del") return Usage("Неизвестная команда: " + action);
  if (!IsCode16(code)) return Usage("Код учреждения должен состоять из 16 цифр: " + code);
  std::map<std::string, std::string> opts;
  std::string error;
  if (!ParseOptions(args, 4, {"--accounts", "--root"}, &opts, &error)) return Usage(error);
  if (opts.count("--accounts") && opts.count("--root")) return Usage("Задайте либо --accounts, либо --root");
  std::string path = opts.count("--accounts") ? opts["--accounts"] : std::string();
  // With --root the accounts file is the file "accounts" inside that folder.
  if (path.empty() && opts.count("--root")) path = opts["--root"] + "/accounts";
  if (path.empty()) return Usage("Не задан файл учётных записей (--accounts или --root)");

  TAccountFile file(path);
  bool ok = false;
  if (action == "del") {
    ok = file.Remove(code, &error);
  } else {
    std::string password;
    if (!ReadPassword(true, &password, &error)) {
      std::cerr << error << "\n";
      return kExitFailure;
    }
    ok = file.SetPassword(code, password, kDefaultPbkdf2Iterations, action == "passwd", &error);
  }
  if (!ok) {
    std::cerr << error << "\n";
    return kExitFailure;
  }
  // The confirmation goes to stdout; every error above went to stderr.
  const char* done = action == "add" ? "Учётная запись добавлена: "
                     : action == "passwd" ? "Пароль изменён: "
                                          : "Учётная запись удалена: ";
  std::cout << done << code << "\n";
  return 0;
}

int ServeCommand(const std::vector<std::string>& args) {
  std::map<std::string, std::string> opts;
  std::string error;
  // Serve options start right after the program name.
  if (!ParseOptions(args, 1,
                    {"--root", "--listen", "--cert", "--key", "--accounts", "--threads", "--max-body",
                     "--trusted-proxy", "--head-timeout", "--heads-per-address"},
                    &opts, &error))
    return Usage(error);
  if (!opts.count("--root")) return Usage("Не задана папка хранилища (--root)");
  if (!opts.count("--listen")) return Usage("Не задан адрес (--listen АДРЕС:ПОРТ)");

  TServerOptions o;
  o.Root = opts["--root"];
  o.Accounts = opts.count("--accounts") ? opts["--accounts"] : std::string();
  o.Cert = opts.count("--cert") ? opts["--cert"] : std::string();
  o.Key = opts.count("--key") ? opts["--key"] : std::string();
  if (opts.count("--trusted-proxy")) {
    const std::string list = opts["--trusted-proxy"];
    size_t pos = 0;
    // "a,b" gives "a" and "b"; a trailing or doubled comma yields an empty address, which is a
    // usage error.
    while (pos <= list.size()) {
      size_t end = list.find(',', pos);
      if (end == std::string::npos) end = list.size();
      const std::string address = list.substr(pos, end - pos);
      if (address.empty()) return Usage("Пустой адрес в --trusted-proxy: " + list);
      o.TrustedProxies.push_back(address);
      pos = end + 1;
    }
  }
  long n = 0;
  if (opts.count("--head-timeout")) {
    if (!ParseNumber(opts["--head-timeout"], 1, 3600, &n))
      return Usage("Время на заголовки запроса (секунды) должно быть от 1 до 3600");
    // Seconds become milliseconds; the largest, 3600, gives 3600000, which fits an int.
    o.HeadTimeoutMs = static_cast<int>(n) * 1000;
  }
  if (opts.count("--heads-per-address")) {
    if (!ParseNumber(opts["--heads-per-address"], 1, 1024, &n))
      return Usage("Число соединений с одного адреса должно быть от 1 до 1024");
    o.HeadsPerAddress = static_cast<int>(n);
  }
  if (opts.count("--threads")) {
    if (!ParseNumber(opts["--threads"], 1, 1024, &n)) return Usage("Число потоков должно быть от 1 до 1024");
    o.Threads = static_cast<int>(n);
  }
  if (opts.count("--max-body")) {
    if (!ParseNumber(opts["--max-body"], 1, 4096, &n)) return Usage("Размер запроса (МБ) должен быть от 1 до 4096");
    // Megabytes become bytes: 16 gives 16777216.
    o.MaxBody = static_cast<size_t>(n) << 20;
  }
  const std::string listen = opts["--listen"];
  // The last colon separates the port, so "[::1]:8080" gives host "[::1]" and port 8080; the
  // brackets are removed below.
  const size_t colon = listen.rfind(':');
  long port = 0;
  if (colon == std::string::npos || !ParseNumber(listen.substr(colon + 1), 1, 65535, &port))
    return Usage("Адрес должен иметь вид АДРЕС:ПОРТ: " + listen);
  std::string host = listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  // SIGTERM and SIGINT are taken by one waiting thread (every other thread,
  // the workers included, inherits the blocked mask).
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Blocked before the server starts any thread, so every thread inherits the mask and only
  // sigwait in the waiting thread receives these signals.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a socket the peer has closed then fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  TExchangeServer server(o);
  if (!server.Init(&error)) {
    std::cerr << error << "\n";
    return kExitFailure;
  }
  if (server.Bind(host, static_cast<int>(port)) < 0) {
    std::cerr << "Не удалось открыть адрес " << listen << "\n";
    return kExitFailure;
  }
  // Captures `server` and `stopSignals` by reference; both live until after join.
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    // Stop makes Run return in the main thread.
    server.Stop();
  });
  std::cerr << "rdx-server: хранилище " << o.Root << ", адрес " << listen << (server.IsTls() ? " (TLS)" : "")
            << "\n";
  // Blocks until the server is stopped or fails.
  const bool ok = server.Run();
  // Wakes the waiting thread when the server ended on its own.
  ::kill(::getpid(), SIGTERM);
  // Joined before `server` goes out of scope, since the thread refers to it.
  waiter.join();
  if (!ok) {
    std::cerr << "Сервер остановлен из-за ошибки\n";
    return kExitFailure;
  }
  std::cerr << "rdx-server: остановлен\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // No arguments at all is a usage error with exit code 2.
  if (args.size() < 2) return Usage(std::string());
  if (args[1] == "user") return UserCommand(args);
  // Help goes to stdout and exits with success.
  if (args[1] == "--help" || args[1] == "-h") {
    std::cout << kUsage;
    return 0;
  }
  // Anything else is read as serve options.
  return ServeCommand(args);
}
