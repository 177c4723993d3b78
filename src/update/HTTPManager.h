#pragma once
// The program's only network client: talks to the exchange-and-update server
// (docs/exchange-server.md). Lists server folders, reads small text files,
// downloads files with size and MD5 verification, uploads exchange archives and
// logs in. Calls are synchronous; the progress window (TUtils::Progress) shows
// transfers and its stop button cancels them.
//
// No exception leaves an operation: results are false or an empty list, and
// GetLastError holds the text when one was produced.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// What the client is given: the server and how to reach it. Copied from the
// session at the start of every operation unless set explicitly.
struct THttpSettings {
  QString ServerHost;   // base URL: scheme, host, optional ":port" and path prefix
  QString UserAgent;
  QString User;         // the server account: the institution code
  QString Password;
  QString Proxy;        // "host:port" or a URL; empty: the system's (environment) proxy
  QString ProxyUser;    // given to the proxy only
  QString ProxyPassword;
  QString Timeouts;     // "connect;receive;send" in minutes, fractions allowed
  QString CAFile;       // extra certificate authorities (PEM); empty: the system's
  // Credentials may travel over plain http (a test bench or a closed network).
  bool AllowInsecureAuth = false;

  // The session's values and the settings store's "Timeouts", "ServerCAFile" and
  // "AllowInsecureAuth".
  static THttpSettings FromSession();
};

// What the credentials prompt is asked for.
struct TCredentialRequest {
  bool Proxy = false;  // the proxy (407) rather than the server (401)
  QString Server;      // host name shown to the user
  QString User;        // proposed user name
  QString Message;     // why it is asked again (the server's refusal), or empty
};
// Fills user and password and returns true, or returns false when the user
// refuses. Installed by the windows; tests install an answerer.
using TCredentialPrompt = std::function<bool(const TCredentialRequest&, QString* user, QString* password)>;
TCredentialPrompt& CredentialPrompt();

class THTTPManager {
 public:
  THTTPManager();
  ~THTTPManager();
  THTTPManager(const THTTPManager&) = delete;
  THTTPManager& operator=(const THTTPManager&) = delete;

  // The shared instance of the process (created on first use).
  static THTTPManager& Instance();

  // Explicit settings replace the session's for every later operation.
  void SetSettings(const THttpSettings& settings);
  void UseSessionSettings();
  THttpSettings Settings() const;

  // A background caller (the new-reports check) never opens a credentials
  // prompt: a request without a proven identity just fails.
  bool Interactive = true;

  QString GetLastError() const { return FLastError; }

  // Base URL parts.
  QString ServerPath() const { return FServerPath; }
  void SetServerPath(const QString& url) { FServerPath = url; }
  bool IsHttps() const;
  QString ServerName() const;
  int ServerPort() const;  // the port written in the URL, else 443 / 80

  // Names of server folder `path` ("path/name=time=size", sorted; empty names
  // and names that cannot be local file names skipped); with `codeImport` only
  // that institution's files. Empty on failure.
  QStringList GetFileList(const QString& path, const QString& codeImport);
  // Lines of server text file `path`, empty lines skipped.
  QStringList FileRead(const QString& path);
  // Downloads `pathSrc` into local `pathDst`, verifies size and MD5, gives it
  // the server's time. progress = 0: a stand-alone download with its own
  // progress window; otherwise a step of a larger job from predProgress over
  // `progress` percent.
  bool GetFile(const QString& pathSrc, const QString& pathDst, double progress = 0, double predProgress = 0);
  // Downloads list entries "path=time=size" into folder pathDst, calling
  // eachFileAction with every local file; false from it stops the download.
  // Every local name is checked before anything is fetched (no "/", "\", ".."
  // and not empty); an entry whose size is not above 0 fails as "(размер)".
  bool GetFiles(const QStringList& list, const QString& pathDst,
                const std::function<bool(const QString&)>& eachFileAction = {});
  // Uploads local `pathSrc`; the server decides where it goes (pathDst unused).
  bool PutFile(const QString& pathSrc, const QString& pathDst, double progress = 0, double predProgress = 0);
  // PutFile, then removes the local file.
  bool ThrowFile(const QString& pathSrc, const QString& pathDst, double progress = 0, double predProgress = 0);
  // Nothing to do: the server makes its folders.
  bool CreateCatalogHierarchy(const QString& pathDst);
  // Logs in with the settings' user and password; the session cookie is kept
  // for the process.
  bool Auth();
  // The proxy in effect when none is set: the environment's; false when none.
  bool GetProxyInfo(QString* proxyDetails);

  // Forgets the session cookie (a new login is needed) and the proxy
  // credentials typed into the prompt during this run.
  static void ClearCookies();

 private:
  struct Impl;
  Impl* d_;
  QString FLastError;
  QString FServerPath;
  QString FProxyUserId;
  QString FProxyPassword;
};
