#include "exchange/ImportControl.h"

#include "core/OrgCode.h"
#include "core/ProgramPaths.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ExportControl.h"
#include "update/HTTPManager.h"
#include "util/Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

const QString kZeroCode = QStringLiteral("0000000000000000");

// True when `code` lies in the part of the code tree below `own` (or is it).
bool InTree(const QString& own, const QString& code) {
  return own.isEmpty() || TOrgCode(own.toStdString()).Contains(code.toStdString());
}

}  // namespace

QString ImportStatusName(TImportStatus status) {
  switch (status) {
    case TImportStatus::Imported: return QStringLiteral("imported");
    case TImportStatus::Replaced: return QStringLiteral("replaced");
    case TImportStatus::Skipped: return QStringLiteral("skipped");
    case TImportStatus::Refused: return QStringLiteral("refused");
  }
  return QString();
}

int TImportSummary::Count(TImportStatus status) const {
  int n = 0;
  for (const TImportFileResult& f : Files) n += f.Status == status;
  return n;
}

TImportControl::TImportControl(TdmDB& db, const TExchangeContext& context) : db_(db), FContext(context), xml_(db) {
  if (FContext.OrganizationId > 0) FOwnCode = db_.Organizations_GetCodeById(FContext.OrganizationId);
}

TImportControl::~TImportControl() = default;

bool TImportControl::Fail(const QString& text) {
  FLastError = text;
  return false;
}

QString TImportControl::TempFolder() {
  if (!temp_) {
    const QString base = FContext.TempDir.isEmpty() ? QDir::tempPath() : FContext.TempDir;
    temp_ = std::make_unique<QTemporaryDir>(base + QStringLiteral("/rdx-import-XXXXXX"));
  }
  return temp_->isValid() ? temp_->path() : QString();
}

QString TImportControl::EntryPath(const QString& entry) { return entry.section(QLatin1Char('='), 0, -2); }

QDateTime TImportControl::EntryTime(const QString& entry) {
  QDateTime time = QDateTime::fromString(entry.section(QLatin1Char('='), -1), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  if (time.isValid()) time.setTimeZone(QTimeZone::utc());  // the wall clock of UTC, not of this computer
  return time;
}

bool TImportControl::LoadFilesListFolder(const QString& resource, int formatImport, const QString& code) {
  FilesList.clear();
  QString folder = IncludeTrailingPathDelimiter(resource);
  if (FContext.SubdirsOnImport)
    folder += QStringLiteral("RDX/") + (FOwnCode.isEmpty() ? kZeroCode : FOwnCode) + QLatin1Char('/') +
              FContext.Period.toString(QStringLiteral("yyyyMM")) + QLatin1Char('/');
  if (!fs_.DriveReady(folder))
    return Fail(QStringLiteral("Папка ") + folder + QStringLiteral(" недоступна!\rВыберите другую или вставьте необходимый носитель."));
  const QString mask = code.isEmpty() ? QStringLiteral("????????????????_") + FContext.Period.toString(QStringLiteral("yyyyMM"))
                                      : code + QStringLiteral("_??????");
  const QStringList found = fs_.GetFilesLike(folder + mask, formatImport, FContext.Period);
  for (const QString& entry : found) {
    // Only exchange files: backups and other names lying beside them are not offered.
    if (formatImport == 0 && !ParseExchangeFileName(QFileInfo(EntryPath(entry)).fileName(), nullptr)) continue;
    FilesList << entry;
  }
  return true;
}

int TImportControl::GetOrganizationType() {
  const auto typeOf = [&](qint64 id) {
    return db_.Catalog_GetFieldById(QStringLiteral("ORGANIZATIONS"), id, QStringLiteral("ORGTYPE")).toInt();
  };
  if (FilesList.isEmpty()) return FContext.OrganizationId > 0 ? typeOf(FContext.OrganizationId) : 0;
  int shared = -1;
  for (const QString& entry : FilesList) {
    TExchangeFileName name;
    if (!ParseExchangeFileName(EntryPath(entry).section(QLatin1Char('/'), -1), &name)) continue;
    const qint64 id = db_.Organizations_GetIdByCode(name.OrgCode);
    if (id <= 0) continue;
    const int type = typeOf(id);
    if (shared < 0) shared = type;
    else if (shared != type) return 0;
  }
  return shared < 0 ? 0 : shared;
}

THTTPManager& TImportControl::Client() { return Http ? *Http : THTTPManager::Instance(); }

bool TImportControl::LoadFilesList(const QString& code) {
  FilesList.clear();
  FLastError.clear();
  QString base = FOwnCode.isEmpty() ? kZeroCode : FOwnCode;
  if (code.isEmpty()) base += QLatin1Char('/') + FContext.Period.toString(QStringLiteral("yyyyMM"));
  THTTPManager& http = Client();
  const QStringList listed = http.GetFileList(base, code);
  FLastError = http.GetLastError();
  for (const QString& line : listed) {
    // "path=time=size": the path and the time (UTC, as the server lists it)
    // are what a folder listing gives.
    const QStringList words = line.split(QLatin1Char('='));
    if (words.size() < 2) continue;
    const QString path = words[0];
    if (!ParseExchangeFileName(path.section(QLatin1Char('/'), -1), nullptr)) continue;
    const QString entry = path + QLatin1Char('=') + words[1];
    if (!EntryTime(entry).isValid()) continue;
    FilesList << entry;
  }
  FilesList.sort();
  return FLastError.isEmpty();
}

bool TImportControl::OrganizationImported(const QString& code, const QDate& period, const QDateTime& listed,
                                          bool* failed) {
  db_.SetLastError(QString());
  const bool imported = db_.Import_CheckNewOtch(QDateTime(period, QTime(0, 0)), code, listed);
  *failed = !imported && !db_.GetLastError().isEmpty();
  return imported;
}

TImportControl::TAdmission TImportControl::Admit(const QString& filePath, bool isInetResource,
                                                 TImportFileResult* result) {
  TAdmission a;
  const auto refuse = [&](const QString& why) {
    result->Status = TImportStatus::Refused;
    result->Reason = why;
    a.Admitted = false;
    return a;
  };
  TExchangeFileName name;
  if (!ParseExchangeFileName(result->Name, &name))
    return refuse(QStringLiteral("Имя файла «%1» не является именем файла обмена (16 цифр кода, «_», год и месяц, "
                                 "«.xml» или «.xml.zip»)")
                      .arg(result->Name.left(200)));
  a.Code = name.OrgCode;
  a.Period = name.Period;
  a.Zipped = name.Zipped;
  if (!isInetResource && !QFileInfo(filePath).isFile()) return refuse(QStringLiteral("Файл не найден: ") + filePath);
  db_.SetLastError(QString());
  a.OrgId = db_.Organizations_GetIdByCode(name.OrgCode);
  if (a.OrgId <= 0) {
    if (!db_.GetLastError().isEmpty()) {
      a.Failed = true;
      return refuse(db_.GetLastError());
    }
    return refuse(QStringLiteral("Учреждение с кодом %1 не найдено в справочнике учреждений").arg(name.OrgCode));
  }
  if (!InTree(FOwnCode, name.OrgCode))
    return refuse(QStringLiteral("Учреждение %1 не подчинено учреждению %2: файл не принят").arg(name.OrgCode, FOwnCode));
  db_.SetLastError(QString());
  const QDateTime accepted = db_.FormHeaders_GetDateAccept(a.OrgId, name.Period);
  if (!db_.GetLastError().isEmpty()) {
    a.Failed = true;
    return refuse(db_.GetLastError());
  }
  if (accepted.isValid()) {
    result->Accepted = true;
    return refuse(QStringLiteral("Внимание! Отчет по указанному ниже учреждению принят ") +
                  accepted.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(":\r") + name.OrgCode + QLatin1Char(' ') +
                  db_.Organizations_GetNameById(a.OrgId) + QStringLiteral(".\r\rИмпорт отчетов по этому учреждению не выполнен."));
  }
  a.Admitted = true;
  return a;
}

bool TImportControl::ExecuteImport(const QString& filePath, bool isInetResource, const QStringList& selectedReports,
                                   double progress, double predProgress, TImportFileResult* result, bool dryRun) {
  *result = TImportFileResult();
  result->Path = filePath;
  result->Name = filePath.section(QLatin1Char('/'), -1);
  const TAdmission admitted = Admit(filePath, isInetResource, result);
  if (!admitted.Admitted) return admitted.Failed ? Fail(result->Reason) : true;
  return ImportAdmitted(filePath, isInetResource, admitted, selectedReports, progress, predProgress, result, dryRun);
}

bool TImportControl::ImportAdmitted(const QString& filePath, bool isInetResource, const TAdmission& admitted,
                                    const QStringList& selectedReports, double progress, double predProgress,
                                    TImportFileResult* result, bool dryRun) {
  const qint64 orgId = admitted.OrgId;
  const QString& code = admitted.Code;
  const QDate& period = admitted.Period;
  const bool zipped = admitted.Zipped;
  const QString folder = TempFolder();
  if (folder.isEmpty()) return Fail(QStringLiteral("Не удалось создать временную папку для загрузки файлов"));

  // The working copy's name is made of what the name check accepted, nothing else.
  const QString working = folder + QLatin1Char('/') + ExchangeFileName(code, period);
  const QString copy = working + (zipped ? QStringLiteral(".zip") : QString());
  const auto cleanUp = [&] {
    QFile::remove(copy);
    QFile::remove(working);
  };
  cleanUp();
  if (isInetResource) {
    // The download carries the server's time of the file: it is what the
    // already-imported rule compares the next time.
    THTTPManager& http = Client();
    if (!http.GetFile(filePath, copy, progress, predProgress)) {
      cleanUp();
      if (TUtils::ProgressStopped()) return Fail(QStringLiteral("Загрузка файла прервана"));
      result->Reason = http.GetLastError().isEmpty() ? QStringLiteral("Ошибка подключения к серверу обмена")
                                                     : http.GetLastError();
      return Fail(result->Reason);
    }
  } else if (!fs_.CopyFile(filePath, copy, false)) {
    result->Reason = fs_.GetLastError() + QStringLiteral("\r") + fs_.GetLastErrorDetail();
    return Fail(result->Reason);
  }
  xml_.MaxDocumentBytes = MaxDocumentBytes;
  if (!xml_.LoadXMLDocumentFromFile(copy)) {
    cleanUp();
    result->Status = TImportStatus::Refused;
    result->Reason = xml_.GetLastError();
    return true;
  }
  TXmlReadOptions options;
  options.OrgCode = code;
  options.Period = period;
  options.SelectedReports = selectedReports;
  options.Store = !dryRun;
  options.Progress = progress;
  options.PredProgress = predProgress + progress;
  const auto refused = [&](const TXmlReadResult& read) {
    cleanUp();
    result->Status = TImportStatus::Refused;
    result->Reason = read.Error;
    result->Warnings = read.Warnings;
    if (read.Damaged) return true;
    if (read.Stopped) return Fail(QStringLiteral("Загрузка файла прервана"));
    return Fail(QStringLiteral("Файл %1 не загружен, база данных не изменена: %2").arg(result->Name, read.Error));
  };
  // The backup is written before the file is read and put in place only when
  // the file was read whole: a refused file leaves none behind.
  std::unique_ptr<TExportControl> backup;
  QString preparedBackup;
  if (FContext.BackupOnImport && !dryRun) {
    backup = std::make_unique<TExportControl>(db_, FContext);
    TOrganizationEntity org;
    org.Id = orgId;
    org.OrgCode = code;
    org.OrgType = db_.Catalog_GetFieldById(QStringLiteral("ORGANIZATIONS"), orgId, QStringLiteral("ORGTYPE")).toInt();
    preparedBackup = backup->PrepareBackup(org, period);
    if (preparedBackup.isEmpty()) {
      cleanUp();
      result->Reason = QStringLiteral("Не удалось сохранить резервную копию отчетов перед загрузкой: ") + backup->GetLastError();
      return Fail(result->Reason);
    }
    options.BeforeCommit = [&](QString* error) {
      if (backup->PlaceBackup(preparedBackup)) return true;
      *error = QStringLiteral("Не удалось сохранить резервную копию отчетов перед загрузкой: ") + backup->GetLastError();
      return false;
    };
  }

  const TXmlReadResult read = xml_.ExecuteXMLDocumentToDB(options);
  if (!read.Ok) return refused(read);
  cleanUp();
  result->Warnings = read.Warnings;
  result->Status = read.Replaced ? TImportStatus::Replaced : TImportStatus::Imported;
  result->Reports = read.Reports;
  result->Values = read.Values;
  return true;
}

TImportSummary TImportControl::ImportFiles(const QStringList& paths, const TImportOptions& options) {
  // A local file's own time is read when it is looked at (to the millisecond).
  QStringList entries;
  for (const QString& path : paths) entries << path + QLatin1Char('=');
  return ImportList(entries, options, false);
}

TImportSummary TImportControl::ImportServerFiles(const QStringList& entries, const TImportOptions& options) {
  return ImportList(entries, options, true);
}

TImportSummary TImportControl::ImportList(const QStringList& entries, const TImportOptions& options,
                                          bool isInetResource) {
  TImportSummary summary;
  summary.DryRun = options.DryRun;
  FLastError.clear();
  const double share = entries.isEmpty() ? 0 : 50.0 / entries.size();
  double done = 0;
  TUtils::Progress(0, QStringLiteral("Начало импорта"), QString(), true);
  for (const QString& entry : entries) {
    const QString path = EntryPath(entry);
    TImportFileResult result;
    result.Path = path;
    result.Name = path.section(QLatin1Char('/'), -1);
    // Each file is admitted once: the import below takes what was admitted.
    const TAdmission admitted = Admit(path, isInetResource, &result);
    if (!admitted.Admitted) {
      summary.Files << result;
      if (admitted.Failed) {
        summary.RunFailed = true;
        summary.Error = result.Reason;
        break;
      }
      continue;
    }
    if (options.SkipImported) {
      const QDateTime fileTime = isInetResource ? EntryTime(entry) : QFileInfo(path).lastModified();
      bool failed = false;
      const bool imported = OrganizationImported(admitted.Code, admitted.Period, fileTime, &failed);
      if (failed) {
        result.Reason = db_.GetLastError();
        summary.Files << result;
        summary.RunFailed = true;
        summary.Error = result.Reason;
        break;
      }
      if (imported) {
        result.Status = TImportStatus::Skipped;
        result.Reason = QStringLiteral("Файл уже загружен: отчеты учреждения за этот месяц в базе не старше файла");
        summary.Files << result;
        done += 2 * share;
        continue;
      }
    }
    const bool ok =
        ImportAdmitted(path, isInetResource, admitted, options.SelectedReports, share, done, &result, options.DryRun);
    summary.Files << result;
    done += 2 * share;
    if (!ok) {
      summary.RunFailed = true;
      summary.Error = FLastError;
      break;
    }
  }
  TUtils::Progress(-1);
  return summary;
}
