#pragma once
// A thin layer over Firebird's object-oriented client API (libfbclient).
//
// Connections, transactions, prepared statements with named parameters, result
// sets fetched into a client-side cache. Everything here throws TFbError; the
// data module catches at its boundary and turns errors into its last-error text.
//
// A plain file path is opened in-process by the embedded engine; "host:/path" and
// "host/port:/path" go to a Firebird server through the same calls.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <stdexcept>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IMessageMetadata;
}  // namespace Firebird

namespace fb {

// A Firebird error: the full text the server formatted, and the status vector's
// error codes (gds codes, and operating-system error numbers separately).
class TFbError : public std::runtime_error {
 public:
  TFbError(const QString& text, std::vector<long> codes = {}, std::vector<int> osErrors = {});
  QString Text() const { return text_; }
  const std::vector<long>& Codes() const { return codes_; }
  const std::vector<int>& OsErrors() const { return osErrors_; }
  bool HasCode(long code) const;
  bool HasOsError(int err) const;

 private:
  QString text_;
  std::vector<long> codes_;
  std::vector<int> osErrors_;
};

// Parameters of a statement: name (without ":") and value. A null QVariant is
// SQL NULL; QString text, qint64/int numbers, double, bool, QDate, QDateTime,
// QTime and QByteArray are bound as such.
using TParams = QList<QPair<QString, QVariant>>;

// A statement text with ":NAME" parameters turned into "?" markers. Names may
// repeat; literals ('...'), quoted identifiers ("...") and comments are left alone.
struct TParsedSql {
  QString Sql;              // with "?" markers
  QStringList ParamNames;   // one per marker, upper case, in order
};
TParsedSql ParseNamedParams(const QString& sql);

// Rows fetched into memory. Field names are the column aliases as the server
// reports them (upper case unless quoted).
// The declared type of a result column. Integers with a scale (NUMERIC, DECIMAL)
// are Decimal whatever their storage size.
enum class TFieldType { Unknown, Text, SmallInt, Integer, BigInt, Decimal, Float, Double, Boolean, Date, Time, Timestamp, Blob };

struct TRowSet {
  QStringList Fields;
  QVector<TFieldType> Types;  // one per field
  QVector<QVector<QVariant>> Rows;
  int FieldIndex(const QString& name) const;  // case-insensitive; -1 when absent
};

// Connection parameters.
struct TConnectParams {
  QString Database;   // path, or host:/path, host/port:/path
  QString User = QStringLiteral("SYSDBA");
  QString Password;   // not needed by the embedded engine
  QString Charset = QStringLiteral("UTF8");
  // Forced (synchronous) writes: -1 as the database has them; 0 or 1 sets them
  // when the database is created or attached (a lasting setting of the database).
  int ForcedWrites = -1;
};

class TConnection;

// The parameters every transaction of the program uses: read committed, record
// version, no wait, read-write.
class TTransaction {
 public:
  explicit TTransaction(TConnection& connection);
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  void Start();
  // A read-only snapshot: every statement sees the database as it was when the
  // transaction started, and any change is refused by the server.
  void StartReadOnly();
  void Commit();
  void CommitRetaining();
  void Rollback();
  bool Active() const { return tra_ != nullptr; }
  Firebird::ITransaction* Handle() const { return tra_; }
  TConnection& Connection() const { return connection_; }

 private:
  friend class TConnection;
  void Forget();  // the attachment is gone; drop the handle without a call
  TConnection& connection_;
  Firebird::ITransaction* tra_ = nullptr;
};

// A prepared statement. It may run many times, in any transaction of its connection.
class TStatement {
 public:
  // With `namedParams` the ":NAME" markers become parameters; without, the text
  // goes to the server as it is (procedure bodies use ":name" for variables).
  TStatement(TConnection& connection, TTransaction& prepareIn, const QString& sql, bool namedParams = true);
  ~TStatement();
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  // Runs the statement. A SELECT fetches every row; EXECUTE PROCEDURE (and a
  // statement with RETURNING) gives its single output row; other statements give
  // no rows. Parameters are matched by name; missing ones are NULL.
  TRowSet Run(TTransaction& tr, const TParams& params = {});
  // Rows changed by the last Run of an INSERT, UPDATE or DELETE.
  qint64 AffectedRows() const { return affected_; }
  const QStringList& ParamNames() const { return parsed_.ParamNames; }
  bool IsSelect() const;
  // The access plan the engine chose at preparation (indexes, joins).
  QString Plan();

 private:
  friend class TConnection;
  struct TLayout;  // what the messages look like, read once at preparation
  void Free();
  TConnection& connection_;
  TParsedSql parsed_;
  std::unique_ptr<TLayout> layout_;
  Firebird::IStatement* stmt_ = nullptr;
  Firebird::IMessageMetadata* inMeta_ = nullptr;
  Firebird::IMessageMetadata* outMeta_ = nullptr;
  unsigned type_ = 0;
  qint64 affected_ = 0;
};

class TConnection {
 public:
  TConnection();
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  void Attach(const TConnectParams& params);
  // Creates a new database (page size 8192, the given default character set) and
  // stays attached to it.
  void Create(const TConnectParams& params, const QString& defaultCharset = QStringLiteral("UTF8"));
  void Detach();
  // Removes the attached database and detaches. When the server refuses, the
  // attachment is closed all the same and the error thrown.
  void Drop();
  bool Attached() const { return att_ != nullptr; }
  const TConnectParams& Params() const { return params_; }
  Firebird::IAttachment* Handle() const { return att_; }

  // One statement in a fresh transaction that is committed (or rolled back on error).
  TRowSet ExecuteImmediate(const QString& sql, const TParams& params = {});

 private:
  friend class TTransaction;
  friend class TStatement;
  void Register(TTransaction* t);
  void Unregister(TTransaction* t);
  void Register(TStatement* s);
  void Unregister(TStatement* s);
  // Frees the statements and rolls back the open transactions before the
  // attachment goes.
  void ReleaseChildren();
  TConnectParams params_;
  Firebird::IAttachment* att_ = nullptr;
  QList<TTransaction*> transactions_;
  QList<TStatement*> statements_;
};

// True when the database name goes to a server ("host:/path", "host/port:/path",
// "inet://..."), false for a local file that the embedded engine opens.
bool IsRemoteDatabaseName(const QString& database);
// A local path made absolute (a Firebird server would resolve a relative path
// against its own folder); server names are returned unchanged.
QString NormalizeDatabaseName(const QString& database);

}  // namespace fb
