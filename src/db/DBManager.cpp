#include "db/DBManager.h"

#include "core/RegManager.h"
#include "db/fb/Script.h"

#include <stdexcept>

TdmDB* dmDB = nullptr;

int TextLength(const QString& text) {
  int n = 0;
  for (QChar c : text)
    if (!c.isLowSurrogate()) ++n;
  return n;
}

void CheckTextLength(const QString& text, int maxLength, const QString& what) {
  const int n = TextLength(text);
  if (n <= maxLength) return;
  throw std::runtime_error(QStringLiteral("Текст %1 длиннее %2 символов (%3) и не может быть сохранен!")
                               .arg(what)
                               .arg(maxLength)
                               .arg(n)
                               .toStdString());
}

TdmDB::TdmDB()
    : IBTransactionExecute(IBDatabaseMain.Connection),
      IBTransactionMain(IBDatabaseMain.Connection),
      IBTransactionAlter1(IBDatabaseMain.Connection),
      IBTransactionAlter2(IBDatabaseMain.Connection),
      IBTransactionAlter3(IBDatabaseMain.Connection),
      IBTransactionAlter4(IBDatabaseMain.Connection),
      IBTransactionAlter5(IBDatabaseMain.Connection),
      IBDataSetMain(QStringLiteral("IBDataSetMain")),
      IBDataSetAlter1(QStringLiteral("IBDataSetAlter1")),
      IBDataSetAlter2(QStringLiteral("IBDataSetAlter2")),
      IBDataSetAlter3(QStringLiteral("IBDataSetAlter3")),
      IBDataSetAlter4(QStringLiteral("IBDataSetAlter4")),
      IBDataSetAlter5(QStringLiteral("IBDataSetAlter5")) {
  TIBDataSet* sets[] = {&IBDataSetMain,   &IBDataSetAlter1, &IBDataSetAlter2,
                        &IBDataSetAlter3, &IBDataSetAlter4, &IBDataSetAlter5};
  TDataSource* sources[] = {&DataSourceMain,   &DataSourceAlter1, &DataSourceAlter2,
                            &DataSourceAlter3, &DataSourceAlter4, &DataSourceAlter5};
  fb::TTransaction* transactions[] = {&IBTransactionMain,   &IBTransactionAlter1, &IBTransactionAlter2,
                                      &IBTransactionAlter3, &IBTransactionAlter4, &IBTransactionAlter5};
  const char* suffixes[] = {"Main", "Alter1", "Alter2", "Alter3", "Alter4", "Alter5"};
  for (int i = 0; i < 6; ++i) {
    sources[i]->DataSet = sets[i];
    sources[i]->Name = QStringLiteral("DataSource") + QLatin1String(suffixes[i]);
    slots_.append(TSlot{sets[i], sources[i], transactions[i]});
  }
  LinkData(QStringLiteral("Main"));
  NoStartEndTransaction = false;
  BrowseInExecuteTransaction = false;
  FLastReportSet = 0;
}

TdmDB::~TdmDB() {
  DropStatements();
  try {
    IBDatabaseMain.Connection.Detach();
  } catch (...) {
  }
}

void TdmDB::RecordError(const QString& text) {
  FLastError = text;
  ++FErrorsRecorded;
  if (NoStartEndTransaction) FBatchFailed = true;
}

// ---------------------------------------------------------------------------
// Connection

QString TdmDB::NormalizeDatabaseName(const QString& name) { return fb::NormalizeDatabaseName(name); }

bool TdmDB::IsRemoteDatabaseName(const QString& name) { return fb::IsRemoteDatabaseName(name); }

fb::TConnectParams TdmDB::ConnectParams() const {
  fb::TConnectParams p;
  p.Database = IBDatabaseMain.DatabaseName;
  const auto pick = [](const QString& setting, const char* env, const QString& def) {
    const QString stored = RegReadCU(kRegKey, setting);
    if (!stored.isEmpty()) return stored;
    const QString fromEnv = qEnvironmentVariable(env);
    return fromEnv.isEmpty() ? def : fromEnv;
  };
  p.User = pick(QStringLiteral("DBUser"), "ISC_USER", QStringLiteral("SYSDBA"));
  p.Password = pick(QStringLiteral("DBPassword"), "ISC_PASSWORD", QStringLiteral("masterkey"));
  p.Charset = QStringLiteral("UTF8");
  p.ForcedWrites = ForcedWrites;
  return p;
}

bool TdmDB::ConnectDB() {
  DropStatements();
  // A new connection has no working copy of the checks.
  FLastReportSet = 0;
  FLastPeriod = QDate();
  try {
    IBDatabaseMain.Connection.Attach(ConnectParams());
    return true;
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    return false;
  }
}

bool TdmDB::DisconnectDB() {
  for (TSlot& s : slots_) s.dataSet->Close();
  DropStatements();
  try {
    IBDatabaseMain.Connection.Detach();
    return true;
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    return false;
  }
}

void TdmDB::DropStatements() {
  statements_.clear();
  codeCache_.clear();
}

fb::TStatement& TdmDB::Prepared(const QString& sql, fb::TTransaction& tr) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return **it;
  // A small cache: the same few statements run many times while a report is saved.
  if (statements_.size() > 200) statements_.clear();
  auto stmt = std::make_shared<fb::TStatement>(IBDatabaseMain.Connection, tr, sql);
  statements_.insert(sql, stmt);
  return *stmt;
}

fb::TRowSet TdmDB::Exec(const QString& sql, const fb::TParams& params) {
  if (!IBTransactionExecute.Active()) IBTransactionExecute.Start();
  return Prepared(sql, IBTransactionExecute).Run(IBTransactionExecute, params);
}

bool TdmDB::BrowseRows(const QString& sql, const fb::TParams& params, TDataRows* rows) {
  bool ok = false;
  *rows = Execute(TDataRows(), [&] {
    fb::TRowSet r = Exec(sql, params);
    TDataRows out;
    out.Columns = std::move(r.Fields);
    out.Types = std::move(r.Types);
    out.Rows.reserve(r.Rows.size());
    for (auto& row : r.Rows) out.Rows.append(std::move(row));  // QVector is QList in Qt 6
    ok = true;
    return out;
  });
  return ok;
}

TDataSource* TdmDB::Browse(const QString& sql, const fb::TParams& params) {
  BrowseInto(*SlotOf(FIBDataset), sql, params);
  return FDataSource;
}

bool TdmDB::Reopen(TIBDataSet* dataSet, const QString& sql) {
  for (TSlot& s : slots_) {
    if (s.dataSet != dataSet) continue;
    const fb::TParams params = dataSet->Params;  // a copy: BrowseInto assigns them again
    BrowseInto(s, sql, params);
    return dataSet->Active();
  }
  SetLastError(QStringLiteral("Набор данных не принадлежит модулю данных"));
  return false;
}

void TdmDB::BrowseInto(TSlot& slot, const QString& sql, const fb::TParams& params) {
  TIBDataSet* ds = slot.dataSet;
  ds->Close();
  ds->SelectSQL = sql;
  ds->Params = params;
  fb::TTransaction& tr = BrowseInExecuteTransaction ? IBTransactionExecute : *slot.transaction;
  const bool own = !tr.Active();
  try {
    if (own) tr.Start();
    fb::TRowSet rows = Prepared(sql, tr).Run(tr, params);
    // Rows are held in memory: the data set's own transaction need not stay open.
    if (own) tr.Commit();
    ds->Open(std::move(rows));
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    if (own && tr.Active()) {
      try {
        tr.Rollback();
      } catch (...) {
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Linking, filters, bookmarks

TdmDB::TSlot* TdmDB::FindSlot(const QString& name) {
  for (TSlot& s : slots_)
    if (s.dataSet->Name() == QStringLiteral("IBDataSet") + name) return &s;
  return nullptr;
}

TdmDB::TSlot* TdmDB::SlotOf(const TIBDataSet* dataSet) {
  for (TSlot& s : slots_)
    if (s.dataSet == dataSet) return &s;
  return &slots_[0];
}

void TdmDB::LinkData(const QString& dataComponentName) {
  FLastDataLinked = dataComponentName;
  TSlot* s = FindSlot(dataComponentName);
  if (!s) s = &slots_[0];
  FIBDataset = s->dataSet;
  FDataSource = s->source;
}

QString TdmDB::DataLinkedTo() const { return FIBDataset->Name().mid(int(qstrlen("IBDataSet"))); }

void TdmDB::SetFilter(const TFilterOptions& options) { FIBDataset->SetFilterOptions(options); }

void TdmDB::Fix() {
  for (TSlot& s : slots_) s.bookmark = s.dataSet->Active() ? s.dataSet->GetBookmark() : kNoBookmark;
}

void TdmDB::Restore() {
  for (TSlot& s : slots_) {
    if (!s.dataSet->Active() || !s.dataSet->BookmarkValid(s.bookmark)) continue;
    const TBookmark here = s.dataSet->GetBookmark();
    if (!s.dataSet->GotoBookmark(s.bookmark)) s.dataSet->GotoBookmark(here);
  }
}

void TdmDB::Reset() {
  for (TSlot& s : slots_) s.bookmark = kNoBookmark;
}

// Search order: after a previous match that the cursor still stands on, the
// records after it, wrapping round, up to (not including) that match; when the
// cursor has moved since, from the cursor round to just before it; with no
// previous match, every record from the first one, once.
bool TdmDB::FindNext(TBookmark& bookmark, TIBDataSet* dataSet, const QString& field, const QString& text) {
  const int count = dataSet->RecordCount();
  const int col = dataSet->FieldIndex(field);
  if (count == 0 || col < 0) return false;
  const int current = dataSet->RecNo() - 1;
  int start = 0;
  int steps = count;
  if (bookmark != kNoBookmark && dataSet->BookmarkValid(bookmark) && bookmark == dataSet->GetBookmark()) {
    start = current + 1;
    steps = count - 1;
  } else if (bookmark != kNoBookmark) {
    start = current;
  } else {
    dataSet->First();
    bookmark = dataSet->GetBookmark();
  }
  for (int k = 0; k < steps; ++k) {
    const int pos = (start + k) % count;
    if (dataSet->Text(pos, col).contains(text, Qt::CaseInsensitive)) {
      dataSet->SetRecNo(pos + 1);
      bookmark = dataSet->GetBookmark();
      return true;
    }
  }
  return false;
}

QStringList TdmDB::ConvertColumnToStringList(const QString& columnName) {
  QStringList out;
  TIBDataSet* ds = FIBDataset;
  const int col = ds->FieldIndex(columnName);
  for (int i = 0; i < ds->RecordCount(); ++i) out << (col < 0 ? QString() : ds->Text(i, col));
  ds->Last();
  ds->Next();  // at the end
  return out;
}

QString TdmDB::GetPointedValue(const QString& queryText) {
  TDataRows rows;
  if (!BrowseRows(queryText, {}, &rows) || rows.Rows.isEmpty()) return QString();
  return TIBDataSet::DisplayText(rows.Value(0, rows.ColumnIndex(QStringLiteral("RES"))));
}

// ---------------------------------------------------------------------------
// System parameters and versions

QString TdmDB::SetSysParam(const QString& paramName, const QString& paramValue) {
  return Execute(QString(), [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT PARAMVALUE FROM SYSPARAMS WHERE PARAMNAME = :PARAMNAME"),
                               {{QStringLiteral("PARAMNAME"), paramName}});
    const bool present = !r.Rows.isEmpty();
    const QString old = present ? r.Rows[0][0].toString() : QString();
    if (!paramValue.isEmpty()) {
      const fb::TParams p = {{QStringLiteral("PARAMNAME"), paramName}, {QStringLiteral("PARAMVALUE"), paramValue}};
      if (present)
        Exec(QStringLiteral("UPDATE SYSPARAMS SET PARAMVALUE = :PARAMVALUE WHERE PARAMNAME = :PARAMNAME"), p);
      else
        Exec(QStringLiteral("INSERT INTO SYSPARAMS (PARAMNAME, PARAMVALUE) VALUES (:PARAMNAME, :PARAMVALUE)"), p);
    }
    return old;
  });
}

QString TdmDB::SetDBVersion(const QString& newVer) {
  return Execute(QStringLiteral("00000"), [&] {
    const fb::TRowSet r = Exec(QStringLiteral("EXECUTE PROCEDURE DBVERSION_SET(:VER)"),
                               {{QStringLiteral("VER"), newVer.isEmpty() ? QVariant() : QVariant(newVer)}});
    return r.Rows.isEmpty() ? QString() : r.Rows[0][0].toString();
  });
}

bool TdmDB::IsFBEmbedded() {
  return Execute(false, [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT CASE WHEN MON$REMOTE_PROTOCOL IS NULL THEN 1 ELSE 0 END\n"
                                              "FROM MON$ATTACHMENTS\n"
                                              "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"));
    return !r.Rows.isEmpty() && r.Rows[0][0].toInt() == 1;
  });
}

int TdmDB::ConnectionsCount() {
  return Execute(1, [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT COUNT(*)\nFROM MON$ATTACHMENTS\nWHERE MON$STATE=1"));
    return r.Rows.isEmpty() ? 1 : r.Rows[0][0].toInt();
  });
}

// ---------------------------------------------------------------------------
// Batches and scripts

bool TdmDB::BeginBatch() {
  FBatchFailed = false;
  batchMeta_.clear();
  try {
    if (IBTransactionExecute.Active()) IBTransactionExecute.Rollback();
    IBTransactionExecute.Start();
  } catch (const std::exception& e) {
    FLastError = QString::fromStdString(e.what());
    return false;
  }
  NoStartEndTransaction = true;
  return true;
}

bool TdmDB::BeginReadOnlyBatch() {
  FBatchFailed = false;
  batchMeta_.clear();
  try {
    if (IBTransactionExecute.Active()) IBTransactionExecute.Rollback();
    IBTransactionExecute.StartReadOnly();
  } catch (const std::exception& e) {
    FLastError = QString::fromStdString(e.what());
    return false;
  }
  NoStartEndTransaction = true;
  FReadOnlyBatch = true;
  FSavedBrowseInExecute = BrowseInExecuteTransaction;
  BrowseInExecuteTransaction = true;
  return true;
}

bool TdmDB::EndBatch(bool commit) {
  NoStartEndTransaction = false;
  if (FReadOnlyBatch) {
    BrowseInExecuteTransaction = FSavedBrowseInExecute;
    FReadOnlyBatch = false;
  }
  batchMeta_.clear();
  const bool ok = commit && !FBatchFailed;
  FBatchFailed = false;
  try {
    if (ok) {
      IBTransactionExecute.Commit();
      return true;
    }
    IBTransactionExecute.Rollback();
  } catch (const std::exception& e) {
    FLastError = QString::fromStdString(e.what());
    try {
      IBTransactionExecute.Rollback();
    } catch (...) {
    }
  }
  return false;
}

qint64 TdmDB::BatchMetaLookup(qint64 reportId, const QString& metaCode, const QString& metaName, int valType) {
  auto report = batchMeta_.find(reportId);
  if (report == batchMeta_.end()) {
    QHash<QString, TBatchMeta> known;
    const fb::TRowSet r = Exec(QStringLiteral("SELECT ID, METACODE, METANAME, VALTYPE FROM FORMMETA WHERE ID_REPORT = :REPORTID"),
                               {{QStringLiteral("REPORTID"), reportId}});
    known.reserve(r.Rows.size());
    for (const auto& row : r.Rows)
      known.insert(row[1].toString(), TBatchMeta{row[0].toLongLong(), row[2].toString(), row[3].toInt()});
    report = batchMeta_.insert(reportId, std::move(known));
  }
  const auto it = report->constFind(metaCode);
  return it != report->constEnd() && it->Name == metaName && it->ValType == valType ? it->Id : 0;
}

void TdmDB::RememberBatchMeta(qint64 reportId, const QString& metaCode, const QString& metaName, int valType, qint64 id) {
  if (!NoStartEndTransaction || id <= 0) return;
  const auto report = batchMeta_.find(reportId);
  if (report != batchMeta_.end()) report->insert(metaCode, TBatchMeta{id, metaName, valType});
}

bool TdmDB::ExecScript(const QString& script) {
  // Scripts change the structure: statements prepared before may no longer fit.
  DropStatements();
  try {
    fb::ExecuteScript(IBDatabaseMain.Connection, IBTransactionExecute, script);
    IBTransactionExecute.Commit();
    DropStatements();
    return true;
  } catch (const std::exception& e) {
    RecordError(QString::fromStdString(e.what()));
    try {
      IBTransactionExecute.Rollback();
    } catch (...) {
    }
    DropStatements();
    return false;
  }
}
