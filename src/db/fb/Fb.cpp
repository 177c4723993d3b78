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

void TConnection::Detach() {
  if (!att_) return;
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
  for (TStatement* s : QList<TStatement*>(statements_)) s->Free();
  for (TTransaction* t : QList<TTransaction*>(transactions_))
    if (t->Active()) t->Rollback();
  TStatus st;
  IAttachment* att = att_;
  att_ = nullptr;
  Guard([&] { att->dropDatabase(st.w()); });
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
// Statements

namespace {

constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetUtf8 = 4;

QVariant DecodeInteger(qint64 v, int scale) {
  if (scale == 0) return QVariant::fromValue<qlonglong>(v);
  return double(v) / std::pow(10.0, -scale);
}

TFieldType FieldTypeOf(unsigned sqlType, int scale) {
  switch (sqlType) {
    case SQL_TEXT:
    case SQL_VARYING: return TFieldType::Text;
    case SQL_SHORT: return scale ? TFieldType::Decimal : TFieldType::SmallInt;
    case SQL_LONG: return scale ? TFieldType::Decimal : TFieldType::Integer;
    case SQL_INT64: return scale ? TFieldType::Decimal : TFieldType::BigInt;
    case SQL_FLOAT: return TFieldType::Float;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return TFieldType::Double;
    case SQL_BOOLEAN: return TFieldType::Boolean;
    case SQL_TYPE_DATE: return TFieldType::Date;
    case SQL_TYPE_TIME: return TFieldType::Time;
    case SQL_TIMESTAMP: return TFieldType::Timestamp;
    case SQL_BLOB: return TFieldType::Blob;
    default: return TFieldType::Unknown;
  }
}

QString ReadBlobText(IAttachment* att, ITransaction* tra, ISC_QUAD id, QByteArray* raw) {
  TStatus st;
  return Guard([&] {
    IBlob* blob = att->openBlob(st.w(), tra, &id, 0, nullptr);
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

ISC_QUAD WriteBlob(IAttachment* att, ITransaction* tra, const QByteArray& data) {
  TStatus st;
  return Guard([&] {
    ISC_QUAD id;
    IBlob* blob = att->createBlob(st.w(), tra, &id, 0, nullptr);
    for (qsizetype off = 0; off < data.size(); off += 32000) {
      const qsizetype len = std::min<qsizetype>(32000, data.size() - off);
      blob->putSegment(st.w(), unsigned(len), data.constData() + off);
    }
    blob->close(st.w());
    return id;
  });
}

}  // namespace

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
  IAttachment* att = connection_.Handle();
  ITransaction* tra = tr.Handle();
  return Guard([&] {
    // Input message: the declared parameters, each retyped to the value we bind;
    // the server converts to the declared type.
    const unsigned inCount = inMeta_->getCount(st.w());
    api::TRef<IMessageMetadata> inMsgHolder;
    IMessageMetadata* inMsgMeta = nullptr;
    std::vector<unsigned char> inBuf;
    std::vector<QVariant> values(inCount);
    std::vector<QByteArray> texts(inCount);
    if (inCount > 0) {
      for (unsigned i = 0; i < inCount; ++i) {
        const QString& name = i < unsigned(parsed_.ParamNames.size()) ? parsed_.ParamNames[int(i)] : QString();
        for (const auto& p : params) {
          if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            values[i] = p.second;
            break;
          }
        }
      }
      api::TRef<IMetadataBuilder> b(inMeta_->getBuilder(st.w()));
      for (unsigned i = 0; i < inCount; ++i) {
        const QVariant& v = values[i];
        const unsigned declared = inMeta_->getType(st.w(), i) & ~1u;
        if (v.isNull() || !v.isValid()) continue;  // the declared type with the null flag set
        if (declared == SQL_BLOB) {
          b->setType(st.w(), i, SQL_BLOB);
          b->setLength(st.w(), i, sizeof(ISC_QUAD));
          continue;
        }
        switch (v.typeId()) {
          case QMetaType::QString:
          case QMetaType::QChar: {
            texts[i] = v.toString().toUtf8();
            b->setType(st.w(), i, SQL_VARYING);
            b->setCharSet(st.w(), i, kCharsetUtf8);
            b->setLength(st.w(), i, unsigned(std::max<qsizetype>(1, texts[i].size())));
            break;
          }
          case QMetaType::QByteArray: {
            texts[i] = v.toByteArray();
            b->setType(st.w(), i, SQL_VARYING);
            b->setCharSet(st.w(), i, kCharsetOctets);
            b->setLength(st.w(), i, unsigned(std::max<qsizetype>(1, texts[i].size())));
            break;
          }
          case QMetaType::Double:
          case QMetaType::Float:
            b->setType(st.w(), i, SQL_DOUBLE);
            b->setLength(st.w(), i, 8);
            b->setScale(st.w(), i, 0);
            break;
          case QMetaType::Bool:
            if (declared == SQL_BOOLEAN) {
              b->setType(st.w(), i, SQL_BOOLEAN);
              b->setLength(st.w(), i, 1);
            } else {
              b->setType(st.w(), i, SQL_INT64);
              b->setLength(st.w(), i, 8);
              b->setScale(st.w(), i, 0);
            }
            break;
          case QMetaType::QDate:
            b->setType(st.w(), i, SQL_TYPE_DATE);
            b->setLength(st.w(), i, 4);
            break;
          case QMetaType::QDateTime:
            b->setType(st.w(), i, SQL_TIMESTAMP);
            b->setLength(st.w(), i, 8);
            break;
          case QMetaType::QTime:
            b->setType(st.w(), i, SQL_TYPE_TIME);
            b->setLength(st.w(), i, 4);
            break;
          default:  // integers
            b->setType(st.w(), i, SQL_INT64);
            b->setLength(st.w(), i, 8);
            b->setScale(st.w(), i, 0);
            break;
        }
      }
      inMsgMeta = b->getMetadata(st.w());
      inMsgHolder.reset(inMsgMeta);
      inBuf.assign(inMsgMeta->getMessageLength(st.w()), 0);
      for (unsigned i = 0; i < inCount; ++i) {
        const QVariant& v = values[i];
        unsigned char* data = inBuf.data() + inMsgMeta->getOffset(st.w(), i);
        short* null = reinterpret_cast<short*>(inBuf.data() + inMsgMeta->getNullOffset(st.w(), i));
        if (v.isNull() || !v.isValid()) {
          *null = -1;
          continue;
        }
        *null = 0;
        const unsigned type = inMsgMeta->getType(st.w(), i) & ~1u;
        switch (type) {
          case SQL_VARYING: {
            const QByteArray& t = texts[i];
            const unsigned short len = static_cast<unsigned short>(t.size());
            std::memcpy(data, &len, 2);
            std::memcpy(data + 2, t.constData(), size_t(t.size()));
            break;
          }
          case SQL_BLOB: {
            const QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
            const ISC_QUAD id = WriteBlob(att, tra, bytes);
            std::memcpy(data, &id, sizeof id);
            break;
          }
          case SQL_DOUBLE: {
            const double d = v.toDouble();
            std::memcpy(data, &d, 8);
            break;
          }
          case SQL_BOOLEAN: {
            data[0] = v.toBool() ? 1 : 0;
            break;
          }
          case SQL_TYPE_DATE: {
            const QDate d = v.toDate();
            const ISC_DATE date = api::Util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
            std::memcpy(data, &date, sizeof date);
            break;
          }
          case SQL_TYPE_TIME: {
            const QTime t = v.toTime();
            const ISC_TIME time = api::Util()->encodeTime(unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()),
                                                          unsigned(t.msec()) * 10);
            std::memcpy(data, &time, sizeof time);
            break;
          }
          case SQL_TIMESTAMP: {
            const QDateTime dt = v.toDateTime();
            ISC_TIMESTAMP ts;
            ts.timestamp_date = api::Util()->encodeDate(unsigned(dt.date().year()), unsigned(dt.date().month()),
                                                        unsigned(dt.date().day()));
            ts.timestamp_time = api::Util()->encodeTime(unsigned(dt.time().hour()), unsigned(dt.time().minute()),
                                                        unsigned(dt.time().second()), unsigned(dt.time().msec()) * 10);
            std::memcpy(data, &ts, sizeof ts);
            break;
          }
          case SQL_INT64: {
            const qint64 n = v.typeId() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toLongLong();
            std::memcpy(data, &n, 8);
            break;
          }
          default:
            break;
        }
      }
    }

    TRowSet rows;
    const unsigned outCount = outMeta_->getCount(st.w());
    for (unsigned i = 0; i < outCount; ++i) {
      rows.Fields << QString::fromUtf8(outMeta_->getAlias(st.w(), i));
      rows.Types << FieldTypeOf(outMeta_->getType(st.w(), i) & ~1u, outMeta_->getScale(st.w(), i));
    }
    std::vector<unsigned char> outBuf(outCount > 0 ? outMeta_->getMessageLength(st.w()) : 0);

    auto decodeRow = [&]() {
      QVector<QVariant> row(static_cast<int>(outCount));
      for (unsigned i = 0; i < outCount; ++i) {
        const unsigned char* data = outBuf.data() + outMeta_->getOffset(st.w(), i);
        const short null = *reinterpret_cast<const short*>(outBuf.data() + outMeta_->getNullOffset(st.w(), i));
        if (null) continue;
        const unsigned type = outMeta_->getType(st.w(), i) & ~1u;
        const int scale = outMeta_->getScale(st.w(), i);
        const unsigned charset = outMeta_->getCharSet(st.w(), i);
        switch (type) {
          case SQL_TEXT: {
            const unsigned len = outMeta_->getLength(st.w(), i);
            const QByteArray bytes(reinterpret_cast<const char*>(data), len);
            if (charset == kCharsetOctets) {
              row[int(i)] = bytes;
            } else {
              QString s = QString::fromUtf8(bytes);
              qsizetype end = s.size();
              while (end > 0 && s[end - 1] == QLatin1Char(' ')) --end;
              row[int(i)] = s.left(end);
            }
            break;
          }
          case SQL_VARYING: {
            unsigned short len = 0;
            std::memcpy(&len, data, 2);
            const QByteArray bytes(reinterpret_cast<const char*>(data + 2), len);
            row[int(i)] = charset == kCharsetOctets ? QVariant(bytes) : QVariant(QString::fromUtf8(bytes));
            break;
          }
          case SQL_SHORT: {
            qint16 v;
            std::memcpy(&v, data, 2);
            row[int(i)] = DecodeInteger(v, scale);
            break;
          }
          case SQL_LONG: {
            qint32 v;
            std::memcpy(&v, data, 4);
            row[int(i)] = DecodeInteger(v, scale);
            break;
          }
          case SQL_INT64: {
            qint64 v;
            std::memcpy(&v, data, 8);
            row[int(i)] = DecodeInteger(v, scale);
            break;
          }
          case SQL_FLOAT: {
            float v;
            std::memcpy(&v, data, 4);
            row[int(i)] = double(v);
            break;
          }
          case SQL_DOUBLE:
          case SQL_D_FLOAT: {
            double v;
            std::memcpy(&v, data, 8);
            row[int(i)] = v;
            break;
          }
          case SQL_BOOLEAN:
            row[int(i)] = data[0] != 0;
            break;
          case SQL_TYPE_DATE: {
            ISC_DATE d;
            std::memcpy(&d, data, sizeof d);
            unsigned y, m, day;
            api::Util()->decodeDate(d, &y, &m, &day);
            row[int(i)] = QDate(int(y), int(m), int(day));
            break;
          }
          case SQL_TYPE_TIME: {
            ISC_TIME t;
            std::memcpy(&t, data, sizeof t);
            unsigned h, mi, s, f;
            api::Util()->decodeTime(t, &h, &mi, &s, &f);
            row[int(i)] = QTime(int(h), int(mi), int(s), int(f / 10));
            break;
          }
          case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, data, sizeof ts);
            unsigned y, m, day, h, mi, s, f;
            api::Util()->decodeDate(ts.timestamp_date, &y, &m, &day);
            api::Util()->decodeTime(ts.timestamp_time, &h, &mi, &s, &f);
            row[int(i)] = QDateTime(QDate(int(y), int(m), int(day)), QTime(int(h), int(mi), int(s), int(f / 10)));
            break;
          }
          case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, data, sizeof id);
            QByteArray raw;
            const QString text = ReadBlobText(att, tra, id, &raw);
            row[int(i)] = outMeta_->getSubType(st.w(), i) == 1 ? QVariant(text) : QVariant(raw);
            break;
          }
          default:
            break;
        }
      }
      return row;
    };

    if (type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd) {
      IResultSet* rs = stmt_->openCursor(st.w(), tra, inMsgMeta ? inMsgMeta : inMeta_, inBuf.empty() ? nullptr : inBuf.data(),
                                         outMeta_, 0);
      try {
        while (rs->fetchNext(st.w(), outBuf.data()) == IStatus::RESULT_OK) rows.Rows.append(decodeRow());
        rs->close(st.w());
      } catch (...) {
        rs->release();
        throw;
      }
      affected_ = 0;
    } else {
      stmt_->execute(st.w(), tra, inMsgMeta ? inMsgMeta : inMeta_, inBuf.empty() ? nullptr : inBuf.data(),
                     outCount ? outMeta_ : nullptr, outCount ? outBuf.data() : nullptr);
      if (outCount > 0) rows.Rows.append(decodeRow());
      affected_ = qint64(stmt_->getAffectedRecords(st.w()));
    }
    return rows;
  });
}

}  // namespace fb
