#include "db/fb/Fb.h"

#include "db/fb/FbApi.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

using namespace Firebird;

namespace fb {

// ---------------------------------------------------------------------------
// Errors

TFbError::TFbError(const QString& text, std::vector<long> codes, std::vector<int> osErrors)
    : std::runtime_error(text.toStdString()), text_(text), codes_(std::move(codes)), osErrors_(std::move(osErrors)) {}

bool TFbError::HasCode(long code) const {
  return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool TFbError::HasOsError(int err) const {
  return std::find(osErrors_.begin(), osErrors_.end(), err) != osErrors_.end();
}

namespace api {

IMaster* Master() {
  static IMaster* master = fb_get_master_interface();
  return master;
}

IUtil* Util() { return Master()->getUtilInterface(); }

IProvider* Provider() {
  static IProvider* provider = Master()->getDispatcher();
  return provider;
}

TFbError ToError(const IStatus* status) {
  char buf[4096];
  Util()->formatStatus(buf, sizeof buf, const_cast<IStatus*>(status));
  QString text = QString::fromUtf8(buf).trimmed();
  std::vector<long> codes;
  std::vector<int> osErrors;
  const intptr_t* v = status->getErrors();
  while (v && *v != isc_arg_end) {
    const intptr_t tag = v[0];
    if (tag == isc_arg_gds) codes.push_back(long(v[1]));
    if (tag == isc_arg_unix) osErrors.push_back(int(v[1]));
    v += (tag == isc_arg_cstring) ? 3 : 2;
  }
  if (text.isEmpty()) text = QStringLiteral("Ошибка Firebird");
  return TFbError(text, std::move(codes), std::move(osErrors));
}

TStatus::TStatus() : status_(Master()->getStatus()), wrapper_(status_) {}
TStatus::~TStatus() { status_->dispose(); }

}  // namespace api

using api::Guard;
using api::TStatus;

// ---------------------------------------------------------------------------
// Named parameters

TParsedSql ParseNamedParams(const QString& sql) {
  TParsedSql out;
  out.Sql.reserve(sql.size());
  const qsizetype n = sql.size();
  qsizetype i = 0;
  auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); };
  while (i < n) {
    const QChar c = sql[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      // Literal or quoted identifier; a doubled quote stays inside.
      qsizetype j = i + 1;
      while (j < n) {
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      out.Sql += sql.mid(i, j - i + 1);
      i = j + 1;
    } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
      qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
      if (j < 0) j = n;
      out.Sql += sql.mid(i, j - i);
      i = j;
    } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
      qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
      j = j < 0 ? n : j + 2;
      out.Sql += sql.mid(i, j - i);
      i = j;
    } else if (c == QLatin1Char(':') && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
      qsizetype j = i + 1;
      while (j < n && isNameChar(sql[j])) ++j;
      out.ParamNames << sql.mid(i + 1, j - i - 1).toUpper();
      out.Sql += QLatin1Char('?');
      i = j;
    } else {
      out.Sql += c;
      ++i;
    }
  }
  return out;
}

int TRowSet::FieldIndex(const QString& name) const {
  for (int i = 0; i < Fields.size(); ++i)
    if (Fields[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// ---------------------------------------------------------------------------
// Database names

bool IsRemoteDatabaseName(const QString& database) {
  static const QRegularExpression protocol(QStringLiteral("^(inet[46]?|xnet|wnet)://"), QRegularExpression::CaseInsensitiveOption);
  if (protocol.match(database).hasMatch()) return true;
  const qsizetype colon = database.indexOf(QLatin1Char(':'));
  if (colon < 0) return false;
  // A drive letter, ":" and a backslash is a local Windows path.
  if (colon == 1 && colon + 1 < database.size() && database[colon + 1] == QLatin1Char('\\')) return false;
  return colon > 0;
}

QString NormalizeDatabaseName(const QString& database) {
  if (database.isEmpty() || IsRemoteDatabaseName(database)) return database;
  return QFileInfo(database).absoluteFilePath();
}

// ---------------------------------------------------------------------------
// Connection

TConnection::TConnection() = default;

TConnection::~TConnection() {
  try {
    Detach();
  } catch (...) {
    // Nothing sensible to do at destruction.
  }
}

namespace {

std::vector<unsigned char> BuildDpb(const TConnectParams& p, bool create, const QString& defaultCharset) {
  TStatus st;
  return Guard([&] {
    IXpbBuilder* dpb = api::Util()->getXpbBuilder(st.w(), IXpbBuilder::DPB, nullptr, 0);
    if (!p.User.isEmpty()) dpb->insertString(st.w(), isc_dpb_user_name, p.User.toUtf8().constData());
    if (!p.Password.isEmpty()) dpb->insertString(st.w(), isc_dpb_password, p.Password.toUtf8().constData());
    dpb->insertString(st.w(), isc_dpb_lc_ctype, p.Charset.toUtf8().constData());
    if (create) {
      dpb->insertInt(st.w(), isc_dpb_page_size, 8192);
      dpb->insertString(st.w(), isc_dpb_set_db_charset, defaultCharset.toUtf8().constData());
    }
    if (p.ForcedWrites >= 0) dpb->insertInt(st.w(), isc_dpb_force_write, p.ForcedWrites ? 1 : 0);
    const unsigned char* buf = dpb->getBuffer(st.w());
    std::vector<unsigned char> out(buf, buf + dpb->getBufferLength(st.w()));
    dpb->dispose();
    return out;
  });
}

}  // namespace

void TConnection::Attach(const TConnectParams& params) {
  Detach();
  params_ = params;
  params_.Database = NormalizeDatabaseName(params.Database);
  const std::vector<unsigned char> dpb = BuildDpb(params_, false, QString());
  TStatus st;
  att_ = Guard([&] {
    return api::Provider()->attachDatabase(st.w(), params_.Database.toUtf8().constData(), unsigned(dpb.size()),
                                           dpb.data());
  });
}

void TConnection::Create(const TConnectParams& params, const QString& defaultCharset) {
  Detach();
  params_ = params;
  params_.Database = NormalizeDatabaseName(params.Database);
  const std::vector<unsigned char> dpb = BuildDpb(params_, true, defaultCharset);
  TStatus st;
  att_ = Guard([&] {
    return api::Provider()->createDatabase(st.w(), params_.Database.toUtf8().constData(), unsigned(dpb.size()),
                                           dpb.data());
  });
}

void TConnection::ReleaseChildren() {
  for (TStatement* s : QList<TStatement*>(statements_)) s->Free();
  for (TTransaction* t : QList<TTransaction*>(transactions_)) {
    if (t->Active()) {
      try {
        t->Rollback();
      } catch (...) {
        t->Forget();
      }
    }
  }
}

void TConnection::Detach() {
  if (!att_) return;
  ReleaseChildren();
  TStatus st;
  IAttachment* att = att_;
  att_ = nullptr;
  try {
    Guard([&] { att->detach(st.w()); });
  } catch (...) {
    att->release();  // the attachment is unusable anyway (lost connection)
    throw;
  }
}

void TConnection::Drop() {
  if (!att_) return;
  ReleaseChildren();
  TStatus st;
  IAttachment* att = att_;
  att_ = nullptr;
  try {
    Guard([&] { att->dropDatabase(st.w()); });
  } catch (...) {
    // Not dropped: let go of the attachment all the same.
    TStatus st2;
    try {
      Guard([&] { att->detach(st2.w()); });
    } catch (...) {
      att->release();
    }
    throw;
  }
}

TRowSet TConnection::ExecuteImmediate(const QString& sql, const TParams& params) {
  TTransaction tr(*this);
  tr.Start();
  try {
    TStatement stmt(*this, tr, sql);
    TRowSet rows = stmt.Run(tr, params);
    tr.Commit();
    return rows;
  } catch (...) {
    if (tr.Active()) tr.Rollback();
    throw;
  }
}

void TConnection::Register(TTransaction* t) { transactions_.append(t); }
void TConnection::Unregister(TTransaction* t) { transactions_.removeAll(t); }
void TConnection::Register(TStatement* s) { statements_.append(s); }
void TConnection::Unregister(TStatement* s) { statements_.removeAll(s); }

// ---------------------------------------------------------------------------
// Transactions

TTransaction::TTransaction(TConnection& connection) : connection_(connection) { connection_.Register(this); }

TTransaction::~TTransaction() {
  try {
    if (tra_) Rollback();
  } catch (...) {
  }
  connection_.Unregister(this);
}

void TTransaction::Start() {
  if (tra_) return;
  if (!connection_.Handle()) throw TFbError(QStringLiteral("Нет соединения с базой данных"));
  static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                      isc_tpb_nowait};
  TStatus st;
  tra_ = Guard([&] { return connection_.Handle()->startTransaction(st.w(), sizeof tpb, tpb); });
}

void TTransaction::StartReadOnly() {
  if (tra_) return;
  if (!connection_.Handle()) throw TFbError(QStringLiteral("Нет соединения с базой данных"));
  static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
  TStatus st;
  tra_ = Guard([&] { return connection_.Handle()->startTransaction(st.w(), sizeof tpb, tpb); });
}

void TTransaction::Commit() {
  if (!tra_) return;
  TStatus st;
  Guard([&] { tra_->commit(st.w()); });
  tra_ = nullptr;  // a committed transaction releases its interface
}

void TTransaction::CommitRetaining() {
  if (!tra_) return;
  TStatus st;
  Guard([&] { tra_->commitRetaining(st.w()); });
}

void TTransaction::Rollback() {
  if (!tra_) return;
  TStatus st;
  ITransaction* t = tra_;
  tra_ = nullptr;
  try {
    Guard([&] { t->rollback(st.w()); });
  } catch (...) {
    t->release();
    throw;
  }
}

void TTransaction::Forget() {
  if (tra_) tra_->release();
  tra_ = nullptr;
}

// ---------------------------------------------------------------------------
// SQL types: how a parameter value is bound and encoded into the input message,
// and how a column of the output message is decoded.

namespace {

constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetUtf8 = 4;

// What encoding and decoding may need besides the message bytes (BLOBs live
// outside the message, in the attachment and transaction).
struct TIo {
  IAttachment* att;
  ITransaction* tra;
};

// A parameter value on its way into the input message.
struct TParamValue {
  QVariant value;
  QByteArray bytes;  // a value sent as bytes (length 0 in its row): its text or octets
  unsigned charset = kCharsetUtf8;
};

struct TSqlType;

// One column of the output message: where its value and null flag sit, and how
// it is declared.
struct TColumnLayout {
  const TSqlType* type;  // null for a type the layer does not read (its value is null)
  unsigned offset;
  unsigned nullOffset;
  unsigned length;
  int scale;
  unsigned charset;
  int subType;
};

struct TSqlType {
  unsigned sql;        // SQL_* without the null flag
  TFieldType field;    // what a result column of this type is
  TFieldType scaled;   // ... when it has a scale (NUMERIC, DECIMAL)
  // Whether a parameter value is sent as this type, given the parameter's
  // declared type; null: never sent (only read).
  bool (*binds)(const QVariant& v, unsigned declared);
  unsigned length;     // length in the message when sent; 0: the value's bytes (at least 1)
  void (*encode)(unsigned char* data, const TParamValue& p, const TIo& io);
  QVariant (*decode)(const unsigned char* data, const TColumnLayout& c, const TIo& io);
};

template <typename T>
T Load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(unsigned char* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

QVariant DecodeInteger(qint64 v, int scale) {
  if (scale == 0) return QVariant::fromValue<qlonglong>(v);
  return double(v) / std::pow(10.0, -scale);
}

ISC_DATE EncodeDate(const QDate& d) {
  return api::Util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
}

ISC_TIME EncodeTime(const QTime& t) {
  return api::Util()->encodeTime(unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()), unsigned(t.msec()) * 10);
}

QDate DecodeDate(ISC_DATE d) {
  unsigned y, m, day;
  api::Util()->decodeDate(d, &y, &m, &day);
  return QDate(int(y), int(m), int(day));
}

QTime DecodeTime(ISC_TIME t) {
  unsigned h, mi, s, f;
  api::Util()->decodeTime(t, &h, &mi, &s, &f);
  return QTime(int(h), int(mi), int(s), int(f / 10));
}

QString ReadBlob(const TIo& io, ISC_QUAD id, QByteArray* raw) {
  TStatus st;
  return Guard([&] {
    IBlob* blob = io.att->openBlob(st.w(), io.tra, &id, 0, nullptr);
    QByteArray data;
    char buf[32768];
    for (;;) {
      unsigned len = 0;
      const int r = blob->getSegment(st.w(), sizeof buf, buf, &len);
      if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT) {
        data.append(buf, len);
        continue;
      }
      break;  // RESULT_NO_DATA
    }
    blob->close(st.w());
    if (raw) *raw = data;
    return QString::fromUtf8(data);
  });
}

ISC_QUAD WriteBlob(const TIo& io, const QByteArray& data) {
  TStatus st;
  return Guard([&] {
    ISC_QUAD id;
    IBlob* blob = io.att->createBlob(st.w(), io.tra, &id, 0, nullptr);
    for (qsizetype off = 0; off < data.size(); off += 32000) {
      const qsizetype len = std::min<qsizetype>(32000, data.size() - off);
      blob->putSegment(st.w(), unsigned(len), data.constData() + off);
    }
    blob->close(st.w());
    return id;
  });
}

bool IsTextValue(const QVariant& v) {
  const int id = v.typeId();
  return id == QMetaType::QString || id == QMetaType::QChar || id == QMetaType::QByteArray;
}

// The bytes a value travels as: octets as they are, anything else as UTF-8 text.
void PrepareBytes(TParamValue& p) {
  if (p.value.typeId() == QMetaType::QByteArray) {
    p.bytes = p.value.toByteArray();
    p.charset = kCharsetOctets;
  } else {
    p.bytes = p.value.toString().toUtf8();
    p.charset = kCharsetUtf8;
  }
}

// One row per SQL type the layer handles. A parameter is sent as the first row
// whose `binds` accepts it: a BLOB parameter takes any value; otherwise the
// value's own type decides and the server converts to the declared type. The
// last bindable row (BIGINT) takes every other value (integers, and Booleans
// for a parameter that is not BOOLEAN). Result columns of any listed type are
// read; other types come back as null.
const TSqlType kSqlTypes[] = {
    {SQL_BLOB, TFieldType::Blob, TFieldType::Blob,
     [](const QVariant&, unsigned declared) { return declared == SQL_BLOB; }, sizeof(ISC_QUAD),
     [](unsigned char* d, const TParamValue& p, const TIo& io) {
       TParamValue bytes{p.value, {}, kCharsetUtf8};
       PrepareBytes(bytes);
       Store(d, WriteBlob(io, bytes.bytes));
     },
     [](const unsigned char* d, const TColumnLayout& c, const TIo& io) {
       QByteArray raw;
       const QString text = ReadBlob(io, Load<ISC_QUAD>(d), &raw);
       return c.subType == 1 ? QVariant(text) : QVariant(raw);
     }},
    {SQL_VARYING, TFieldType::Text, TFieldType::Text, [](const QVariant& v, unsigned) { return IsTextValue(v); }, 0,
     [](unsigned char* d, const TParamValue& p, const TIo&) {
       Store(d, static_cast<unsigned short>(p.bytes.size()));
       std::memcpy(d + 2, p.bytes.constData(), size_t(p.bytes.size()));
     },
     [](const unsigned char* d, const TColumnLayout& c, const TIo&) {
       const QByteArray bytes(reinterpret_cast<const char*>(d + 2), Load<unsigned short>(d));
       return c.charset == kCharsetOctets ? QVariant(bytes) : QVariant(QString::fromUtf8(bytes));
     }},
    {SQL_DOUBLE, TFieldType::Double, TFieldType::Double,
     [](const QVariant& v, unsigned) { return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }, 8,
     [](unsigned char* d, const TParamValue& p, const TIo&) { Store(d, p.value.toDouble()); },
     [](const unsigned char* d, const TColumnLayout&, const TIo&) { return QVariant(Load<double>(d)); }},
    {SQL_BOOLEAN, TFieldType::Boolean, TFieldType::Boolean,
     [](const QVariant& v, unsigned declared) { return v.typeId() == QMetaType::Bool && declared == SQL_BOOLEAN; }, 1,
     [](unsigned char* d, const TParamValue& p, const TIo&) { d[0] = p.value.toBool() ? 1 : 0; },
     [](const unsigned char* d, const TColumnLayout&, const TIo&) { return QVariant(d[0] != 0); }},
    {SQL_TYPE_DATE, TFieldType::Date, TFieldType::Date,
     [](const QVariant& v, unsigned) { return v.typeId() == QMetaType::QDate; }, sizeof(ISC_DATE),
     [](unsigned char* d, const TParamValue& p, const TIo&) { Store(d, EncodeDate(p.value.toDate())); },
     [](const unsigned char* d, const TColumnLayout&, const TIo&) { return QVariant(DecodeDate(Load<ISC_DATE>(d))); }},
    {SQL_TYPE_TIME, TFieldType::Time, TFieldType::Time,
     [](const QVariant& v, unsigned) { return v.typeId() == QMetaType::QTime; }, sizeof(ISC_TIME),
     [](unsigned char* d, const TParamValue& p, const TIo&) { Store(d, EncodeTime(p.value.toTime())); },
     [](const unsigned char* d, const TColumnLayout&, const TIo&) { return QVariant(DecodeTime(Load<ISC_TIME>(d))); }},
    {SQL_TIMESTAMP, TFieldType::Timestamp, TFieldType::Timestamp,
     [](const QVariant& v, unsigned) { return v.typeId() == QMetaType::QDateTime; }, sizeof(ISC_TIMESTAMP),
     [](unsigned char* d, const TParamValue& p, const TIo&) {
       const QDateTime dt = p.value.toDateTime();
       Store(d, ISC_TIMESTAMP{EncodeDate(dt.date()), EncodeTime(dt.time())});
     },
     [](const unsigned char* d, const TColumnLayout&, const TIo&) {
       const auto ts = Load<ISC_TIMESTAMP>(d);
       return QVariant(QDateTime(DecodeDate(ts.timestamp_date), DecodeTime(ts.timestamp_time)));
     }},
    {SQL_INT64, TFieldType::BigInt, TFieldType::Decimal, [](const QVariant&, unsigned) { return true; }, 8,
     [](unsigned char* d, const TParamValue& p, const TIo&) {
       Store(d, p.value.typeId() == QMetaType::Bool ? qint64(p.value.toBool() ? 1 : 0) : qint64(p.value.toLongLong()));
     },
     [](const unsigned char* d, const TColumnLayout& c, const TIo&) { return DecodeInteger(Load<qint64>(d), c.scale); }},
    // Read only.
    {SQL_TEXT, TFieldType::Text, TFieldType::Text, nullptr, 0, nullptr,
     [](const unsigned char* d, const TColumnLayout& c, const TIo&) {
       const QByteArray bytes(reinterpret_cast<const char*>(d), c.length);
       if (c.charset == kCharsetOctets) return QVariant(bytes);
       const QString s = QString::fromUtf8(bytes);  // CHAR is padded with blanks
       qsizetype end = s.size();
       while (end > 0 && s[end - 1] == QLatin1Char(' ')) --end;
       return QVariant(s.left(end));
     }},
    {SQL_SHORT, TFieldType::SmallInt, TFieldType::Decimal, nullptr, 0, nullptr,
     [](const unsigned char* d, const TColumnLayout& c, const TIo&) { return DecodeInteger(Load<qint16>(d), c.scale); }},
    {SQL_LONG, TFieldType::Integer, TFieldType::Decimal, nullptr, 0, nullptr,
     [](const unsigned char* d, const TColumnLayout& c, const TIo&) { return DecodeInteger(Load<qint32>(d), c.scale); }},
    {SQL_FLOAT, TFieldType::Float, TFieldType::Float, nullptr, 0, nullptr,
     [](const unsigned char* d, const TColumnLayout&, const TIo&) { return QVariant(double(Load<float>(d))); }},
    {SQL_D_FLOAT, TFieldType::Double, TFieldType::Double, nullptr, 0, nullptr,
     [](const unsigned char* d, const TColumnLayout&, const TIo&) { return QVariant(Load<double>(d)); }},
};

const TSqlType* SqlTypeOf(unsigned sql) {
  for (const TSqlType& t : kSqlTypes)
    if (t.sql == sql) return &t;
  return nullptr;
}

const TSqlType& BindingOf(const QVariant& v, unsigned declared) {
  for (const TSqlType& t : kSqlTypes)
    if (t.binds && t.binds(v, declared)) return t;
  return *SqlTypeOf(SQL_INT64);  // not reached: the BIGINT row binds everything
}

}  // namespace

// The messages of a prepared statement as far as they do not depend on the
// values of a run.
struct TStatement::TLayout {
  std::vector<unsigned> declared;  // declared SQL type of each parameter
  QStringList fields;
  QVector<TFieldType> types;
  std::vector<TColumnLayout> columns;
  unsigned outLength = 0;
};

// ---------------------------------------------------------------------------
// Statements

TStatement::TStatement(TConnection& connection, TTransaction& prepareIn, const QString& sql, bool namedParams)
    : connection_(connection), parsed_(namedParams ? ParseNamedParams(sql) : TParsedSql{sql, {}}) {
  if (!connection_.Handle()) throw TFbError(QStringLiteral("Нет соединения с базой данных"));
  if (!prepareIn.Active()) prepareIn.Start();
  const QByteArray text = parsed_.Sql.toUtf8();
  TStatus st;
  Guard([&] {
    stmt_ = connection_.Handle()->prepare(st.w(), prepareIn.Handle(), unsigned(text.size()), text.constData(),
                                          SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
    type_ = stmt_->getType(st.w());
    inMeta_ = stmt_->getInputMetadata(st.w());
    outMeta_ = stmt_->getOutputMetadata(st.w());
  });
  connection_.Register(this);
  layout_ = std::make_unique<TLayout>();
  try {
    Guard([&] {
      const unsigned inCount = inMeta_->getCount(st.w());
      for (unsigned i = 0; i < inCount; ++i) layout_->declared.push_back(inMeta_->getType(st.w(), i) & ~1u);
      const unsigned outCount = outMeta_->getCount(st.w());
      for (unsigned i = 0; i < outCount; ++i) {
        const unsigned sql = outMeta_->getType(st.w(), i) & ~1u;
        const int scale = outMeta_->getScale(st.w(), i);
        const TSqlType* t = SqlTypeOf(sql);
        layout_->fields << QString::fromUtf8(outMeta_->getAlias(st.w(), i));
        layout_->types << (t ? (scale ? t->scaled : t->field) : TFieldType::Unknown);
        layout_->columns.push_back({t, outMeta_->getOffset(st.w(), i), outMeta_->getNullOffset(st.w(), i),
                                    outMeta_->getLength(st.w(), i), scale, outMeta_->getCharSet(st.w(), i),
                                    outMeta_->getSubType(st.w(), i)});
      }
      if (outCount > 0) layout_->outLength = outMeta_->getMessageLength(st.w());
    });
  } catch (...) {
    Free();
    connection_.Unregister(this);
    throw;
  }
}

QString TStatement::Plan() {
  TStatus st;
  QString plan;
  Guard([&] {
    const char* text = stmt_ ? stmt_->getPlan(st.w(), false) : nullptr;
    plan = text ? QString::fromUtf8(text).trimmed() : QString();
  });
  return plan;
}

TStatement::~TStatement() {
  Free();
  connection_.Unregister(this);
}

void TStatement::Free() {
  if (inMeta_) inMeta_->release();
  if (outMeta_) outMeta_->release();
  inMeta_ = outMeta_ = nullptr;
  if (stmt_) {
    TStatus st;
    try {
      Guard([&] { stmt_->free(st.w()); });
    } catch (...) {
      stmt_->release();
    }
    stmt_ = nullptr;
  }
}

bool TStatement::IsSelect() const { return type_ == isc_info_sql_stmt_select; }

TRowSet TStatement::Run(TTransaction& tr, const TParams& params) {
  if (!stmt_) throw TFbError(QStringLiteral("Запрос не подготовлен: соединение с базой данных закрыто"));
  if (!tr.Active()) throw TFbError(QStringLiteral("Транзакция не активна"));
  TStatus st;
  const TIo io{connection_.Handle(), tr.Handle()};
  return Guard([&] {
    // Input message: the declared parameters, each retyped to the value it is
    // given (a missing or null value keeps the declared type with the null flag).
    const unsigned inCount = unsigned(layout_->declared.size());
    std::vector<TParamValue> values(inCount);
    std::vector<const TSqlType*> bound(inCount, nullptr);
    api::TRef<IMessageMetadata> inMsg;
    std::vector<unsigned char> inBuf;
    if (inCount > 0) {
      api::TRef<IMetadataBuilder> b(inMeta_->getBuilder(st.w()));
      for (unsigned i = 0; i < inCount; ++i) {
        const QString& name = i < unsigned(parsed_.ParamNames.size()) ? parsed_.ParamNames[int(i)] : QString();
        for (const auto& p : params) {
          if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            values[i].value = p.second;
            break;
          }
        }
        const QVariant& v = values[i].value;
        if (v.isNull() || !v.isValid()) continue;
        const TSqlType& t = BindingOf(v, layout_->declared[i]);
        bound[i] = &t;
        b->setType(st.w(), i, t.sql);
        b->setScale(st.w(), i, 0);
        if (t.length > 0) {
          b->setLength(st.w(), i, t.length);
        } else {
          PrepareBytes(values[i]);
          b->setCharSet(st.w(), i, values[i].charset);
          b->setLength(st.w(), i, unsigned(std::max<qsizetype>(1, values[i].bytes.size())));
        }
      }
      inMsg.reset(b->getMetadata(st.w()));
      inBuf.assign(inMsg->getMessageLength(st.w()), 0);
      for (unsigned i = 0; i < inCount; ++i) {
        Store(inBuf.data() + inMsg->getNullOffset(st.w(), i), short(bound[i] ? 0 : -1));
        if (bound[i]) bound[i]->encode(inBuf.data() + inMsg->getOffset(st.w(), i), values[i], io);
      }
    }
    IMessageMetadata* inMeta = inMsg.get() ? inMsg.get() : inMeta_;
    unsigned char* inData = inBuf.empty() ? nullptr : inBuf.data();

    TRowSet rows;
    rows.Fields = layout_->fields;
    rows.Types = layout_->types;
    const int outCount = int(layout_->columns.size());
    std::vector<unsigned char> outBuf(layout_->outLength);
    auto decodeRow = [&]() {
      QVector<QVariant> row(outCount);
      for (int i = 0; i < outCount; ++i) {
        const TColumnLayout& c = layout_->columns[size_t(i)];
        if (!c.type || Load<short>(outBuf.data() + c.nullOffset)) continue;
        row[i] = c.type->decode(outBuf.data() + c.offset, c, io);
      }
      return row;
    };

    if (type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd) {
      IResultSet* rs = stmt_->openCursor(st.w(), io.tra, inMeta, inData, outMeta_, 0);
      try {
        while (rs->fetchNext(st.w(), outBuf.data()) == IStatus::RESULT_OK) rows.Rows.append(decodeRow());
        rs->close(st.w());
      } catch (...) {
        rs->release();
        throw;
      }
      affected_ = 0;
    } else {
      stmt_->execute(st.w(), io.tra, inMeta, inData, outCount ? outMeta_ : nullptr, outCount ? outBuf.data() : nullptr);
      if (outCount > 0) rows.Rows.append(decodeRow());
      affected_ = qint64(stmt_->getAffectedRecords(st.w()));
    }
    return rows;
  });
}

}  // namespace fb
