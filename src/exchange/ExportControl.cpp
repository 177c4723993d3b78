/*
 * Exports institutions' reports for a period, either as the program's own XML exchange file or,
 * through a script, in an outside receiver's format. For the own format, ExecuteExport picks a
 * destination. ExportEach then builds one XML file per institution with PrepareXMLFile and
 * WriteReport in a temp folder made on first use, packs it when asked, and hands it to a placing
 * callback that moves it to a folder or uploads it. Script formats run through RunScript into a
 * private work folder, and PlaceScriptFiles installs the results all or nothing. Progress,
 * PredProgress and the result lists are shared state reset by ExecuteExport, and every failure
 * stores its message through Fail.
 */
#include "exchange/ExportControl.h"

#include "core/ProgramPaths.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "update/HTTPManager.h"
#include "util/Archive.h"
#include "util/CodePage.h"
#include "util/Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>

namespace {

// A stored multi-row record as the writer takes it: an attribute the data set
// does not carry stays invalid (not written), a NULL stays empty (not
// written), except dates, whose emptiness travels as the zero date.
TFieldMR RecordOf(const TDataRows& ds, int row, const QList<QPair<TFieldAttribEnum, int>>& columns) {
  TFieldMR r;
  for (const auto& [attrib, col] : columns) {
    const QVariant v = ds.Value(row, col);
    // Dates are tested first, so a NULL date becomes an invalid QDate rather than the null marker
    // that other kinds get.
    if (FieldMRDescTable[size_t(attrib)].FldType == kKindDate)
      r[attrib] = v.isValid() && !v.isNull() ? v : QVariant(QDate());
    else if (v.isValid() && !v.isNull())
      r[attrib] = v;
    else
      r[attrib] = QVariant::fromValue(nullptr);
  }
  return r;
}

// The rows of a data set in a stable order: by the text of `key` (numbers by value).
QList<int> RowOrder(const TDataRows& ds, const QString& key, const QString& second) {
  // Indices 0..n-1 are sorted instead of the rows themselves, so the data set stays untouched and
  // the caller walks it through the returned order.
  QList<int> rows(ds.Rows.size());
  std::iota(rows.begin(), rows.end(), 0);
  const int k = ds.ColumnIndex(key), s = ds.ColumnIndex(second);
  // Stable sort keeps the read order for rows equal on both keys. Values compare as numbers only
  // when both parse and differ: "9" goes before "10", while "a" and "b", or "1" and "1.0", fall
  // back to text comparison; equal keys go to the text of `second`.
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
    const QVariant va = ds.Value(a, k), vb = ds.Value(b, k);
    if (va != vb) {
      bool oka = false, okb = false;
      const double da = va.toDouble(&oka), db = vb.toDouble(&okb);
      if (oka && okb && da != db) return da < db;
      return va.toString() < vb.toString();
    }
    return ds.Value(a, s).toString() < ds.Value(b, s).toString();
  });
  return rows;
}

// A name a script may give its file: one name inside the folder.
bool IsPlainName(const QString& name) {
  // Rejects anything that could leave the target folder or name the folder itself: empty, dot
  // names, either slash, or an embedded NUL.
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// True when two names lead to one file: on a drive that ignores case
// (FAT), "0503769q01.txt" is the "0503769Q01.TXT" just written.
bool SameFile(const QString& a, const QString& b) {
  struct stat sa {}, sb {};
  // Compares device and inode, so hard links match too; if either path cannot be stat'ed the
  // answer is false, and PlaceScriptFiles then treats the two names as different files.
  return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// std::rename replaces an existing target on POSIX; `why` must be non-null because it is written
// on every failure.
bool RenameFile(const QString& from, const QString& to, QString* why) {
  if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
  *why = QString::fromLocal8Bit(std::strerror(errno));
  return false;
}

}  // namespace

// ExportScriptFormat looks a name up here by format id, so the entries must stay in format-id
// order.
QStringList TExportControl::FormatNames() {
  return {QStringLiteral("Формат, используемый в системе RDX"),
          QStringLiteral("Формат Федерального Казначейства для обмена с внешними программами"),
          QStringLiteral("Формат Федеральной Налоговой Службы"),
          QStringLiteral("Формат сайта о государственных (муниципальных) учреждениях (ГМУ)")};
}

TExportControl::TExportControl(TdmDB& db, const TExchangeContext& context) : db_(db), FContext(context), xml_(db) {
  // The program's own templates when the context names none, as the session's
  // default is; a relative folder lies in the program folder.
  const QString templates = IncludeTrailingPathDelimiter(
      FContext.TemplatesDir.isEmpty() ? QStringLiteral("TEMPLATES/") : FContext.TemplatesDir);
  // Example: an empty TemplatesDir gives "TEMPLATES/", which becomes ProgramDir() + "TEMPLATES/";
  // an absolute folder is kept and only gets a trailing delimiter.
  FContext.TemplatesDir = QDir::isAbsolutePath(templates) ? templates : ProgramDir() + templates;
}
TExportControl::~TExportControl() = default;

// Returns false so a caller can write `return Fail(...)`; lambdas that must return a path call it
// only for the message and return an empty string.
bool TExportControl::Fail(const QString& text) {
  FLastError = text;
  return false;
}

QString TExportControl::TempFolder() {
  // Made on first use and reused for the object's lifetime, so every prepared file of one export
  // lives in one folder; QTemporaryDir removes it when the object is destroyed.
  if (!temp_) {
    const QString base = FContext.TempDir.isEmpty() ? QDir::tempPath() : FContext.TempDir;
    temp_ = std::make_unique<QTemporaryDir>(base + QStringLiteral("/rdx-export-XXXXXX"));
  }
  // Empty when the folder could not be created; callers test for that before building paths.
  return temp_->isValid() ? temp_->path() : QString();
}

bool TExportControl::LoadOrgList() {
  // Cleared first, so a failed read leaves an empty list rather than the previous contents.
  OrgList.Clear();
  TDataRows rows;
  if (!db_.FormHeaders_GetByPeriod(FContext.Period, &rows)) return Fail(db_.GetLastError());
  OrgList.Load(rows);
  return true;
}

QStringList TExportControl::CheckWarnings(const TOrganizationEntityList& orgs) {
  QStringList lines;
  for (const TOrganizationEntity& org : orgs.List()) {
    const QString who = org.OrgCode.trimmed() + QLatin1Char(' ') + org.OrgName.trimmed();
    TDataRows run;
    const bool read = db_.CheckRuns_LatestOfPeriod(org.Id, FContext.Period, &run);
    // An institution counts as unchecked when its latest run cannot be read, when there is none,
    // or when the run's CHANGED flag is nonzero.
    if (!read || run.Rows.isEmpty() || run.Value(0, run.ColumnIndex(QStringLiteral("CHANGED"))).toInt() != 0) {
      lines << who + QStringLiteral(": контроль не выполнялся после изменения");
      continue;
    }
    const int errors = run.Value(0, run.ColumnIndex(QStringLiteral("ERRORS"))).toInt();
    const int warnings = run.Value(0, run.ColumnIndex(QStringLiteral("WARNINGS"))).toInt();
    // Only errors produce a line; warnings alone pass silently and are counted in the text only
    // when errors exist. An empty result means no institution needs a warning.
    if (errors > 0)
      lines << who + QStringLiteral(": контроль не пройден — ") +
                   TUtils::CountText(errors, QStringLiteral("ошибка"), QStringLiteral("ошибки"), QStringLiteral("ошибок")) +
                   QStringLiteral(", ") +
                   TUtils::CountText(warnings, QStringLiteral("предупреждение"), QStringLiteral("предупреждения"),
                                     QStringLiteral("предупреждений"));
  }
  return lines;
}

// Wraps one institution by id so the list overload does the work; the code and name are read only
// for the message.
QStringList TExportControl::CheckWarnings(qint64 orgId) {
  TOrganizationEntity org;
  org.Id = orgId;
  org.OrgCode = db_.Organizations_GetCodeById(orgId);
  org.OrgName = db_.Organizations_GetNameById(orgId);
  TOrganizationEntityList list;
  list.AddItem(org);
  return CheckWarnings(list);
}

QString TExportControl::CheckWarningQuestion(const QStringList& warnings) {
  // A body exporting many institutions sees the first of them and how many more:
  // a question taller than the screen would hide its own buttons.
  constexpr int kShown = 15;
  // Lines are joined with '\r', the break used by every message here. Example: 20 warnings show
  // the first 15 lines, then "and 5 more" with the plural chosen by CountText.
  QString lines = warnings.mid(0, kShown).join(QLatin1Char('\r'));
  if (warnings.size() > kShown) {
    const qint64 more = warnings.size() - kShown;
    lines += QStringLiteral("\rи еще ") + TUtils::CountText(more, QStringLiteral("учреждение"), QStringLiteral("учреждения"),
                                                           QStringLiteral("учреждений"));
  }
  return QStringLiteral("Отчеты за период не прошли контроль:\r\r") + lines + QStringLiteral("\r\rВсе равно выполнить экспорт?");
}

bool TExportControl::ExecuteExport(const QString& resource, bool isInetResource, qint64 orgId, int formatId) {
  TOrganizationEntity org;
  org.Id = orgId;
  org.OrgCode = db_.Organizations_GetCodeById(orgId);
  org.OrgName = db_.Organizations_GetNameById(orgId);
  // The institution type later selects which reports of the set apply in PrepareXMLFile.
  org.OrgType = db_.Catalog_GetFieldById(QStringLiteral("ORGANIZATIONS"), orgId, QStringLiteral("ORGTYPE")).toInt();
  // The code is the existence test: an empty code means the id matched no catalog row.
  if (org.OrgCode.isEmpty()) return Fail(QStringLiteral("Учреждение не найдено в справочнике учреждений"));
  TOrganizationEntityList list;
  list.AddItem(org);
  return ExecuteExport(resource, isInetResource, list, formatId);
}

bool TExportControl::ExecuteExport(const QString& resource, bool isInetResource, const TOrganizationEntityList& orgs,
                                   int formatId) {
  // Every run starts with empty result lists, so after the call they describe this run only.
  FLastError.clear();
  FFiles.clear();
  FDeleted.clear();
  FConflicts.clear();
  FWarnings.clear();
  // Dispatch order: an internet resource wins over the format (ExportToServer then refuses other
  // formats), a script format goes to ExportScriptFormat, and only the own format to a folder
  // reaches the code below.
  if (isInetResource) return ExportToServer(orgs, formatId);
  if (formatId != kFormatRdx) return ExportScriptFormat(resource, orgs, formatId);
  const QString folder = IncludeTrailingPathDelimiter(resource);
  if (folder.isEmpty() || !fs_.DriveReady(folder))
    return Fail(QStringLiteral("Папка ") + resource +
                QStringLiteral(" недоступна!\rВыберите другую или вставьте необходимый носитель."));
  // Own format to a folder: packed only when Zip is set.
  return ExportEach(orgs, Zip, [&](const TOrganizationEntity& org, const QString& source, const QString& name) {
    const QString target =
        folder + (FContext.SubdirsOnImport ? QStringLiteral("RDX/") + MakeExchangePath(org.OrgCode, FContext.Period, name) : name);
    // Shows the end of this institution's share. Example: two institutions give Progress 25; for
    // the first PredProgress is 0 and the bar shows 25+25 = 50, for the second PredProgress is 25
    // and it shows 75.
    TUtils::Progress(int(std::lround(PredProgress + Progress) + std::lround(Progress)),
                     QStringLiteral("Идет сохранение файла ") + name, QString(), true);
    // On failure the empty return tells ExportEach to delete the source and stop.
    if (!fs_.CreateCatalogHierarchy(target) || !fs_.MoveFile(source, target)) {
      Fail(fs_.GetLastError() + QStringLiteral("\r") + fs_.GetLastErrorDetail());
      return QString();
    }
    return target;
  });
}

// The exchange server takes the exchange format only, one archive per
// institution; it files each under the sender's parent code and month.
bool TExportControl::ExportToServer(const TOrganizationEntityList& orgs, int formatId) {
  if (formatId != kFormatRdx)
    return Fail(QStringLiteral("На сервер обмена отправляются только файлы в формате, используемом в системе RDX"));
  if (orgs.List().isEmpty()) return Fail(QStringLiteral("Не выбраны учреждения для экспорта!"));
  // An Http set on the object is used; otherwise the shared instance is used.
  THTTPManager& http = Http ? *Http : THTTPManager::Instance();
  const QString connectError = QStringLiteral("Ошибка подключения к серверу обмена");
  // Authenticates once before any file is built, so a bad connection costs no XML preparation.
  if (!http.Auth()) return Fail(http.GetLastError().isEmpty() ? connectError : http.GetLastError());
  return ExportEach(orgs, true, [&](const TOrganizationEntity& org, const QString& source, const QString& name) {
    const QString remote = MakeExchangePath(org.OrgCode, FContext.Period, name);
    // Advanced here and again by ExportEach after placing, so each institution moves the base by 2
    // × Progress (100 in all); ThrowFile gets the advanced base for the upload half.
    PredProgress += Progress;
    // A failure without a message from the HTTP manager reports the generic connection error.
    if (!http.CreateCatalogHierarchy(remote) || !http.ThrowFile(source, remote, Progress, PredProgress)) {
      Fail(http.GetLastError().isEmpty() ? connectError : http.GetLastError());
      return QString();
    }
    return remote;
  });
}

// Writes the file of every institution (packed when `zip`) and lets `place`
// put it where it goes; stops at the first failure or when stop is pressed.
bool TExportControl::ExportEach(const TOrganizationEntityList& orgs, bool zip, const TPlaceFile& place) {
  if (orgs.List().isEmpty()) return Fail(QStringLiteral("Не выбраны учреждения для экспорта!"));
  // Each institution owns 100/n percent. Progress is half of that: the first half goes to XML
  // preparation, the second to placing. Example: 4 institutions give Progress 12.5.
  Progress = 50.0 / orgs.List().size();
  PredProgress = 0;
  // Every exit, failures included, passes -1 to TUtils::Progress.
  const auto finish = [&](bool ok) {
    TUtils::Progress(-1);
    return ok;
  };
  for (const TOrganizationEntity& org : orgs.List()) {
    TExportedFile info;
    // Writes into TempFolder and returns only the file name; an empty name means FLastError is
    // already set.
    QString name = PrepareXMLFile(org, FContext.Period, false, &info);
    if (name.isEmpty()) return finish(false);
    QString source = TempFolder() + QLatin1Char('/') + name;
    if (zip) {
      source = PackArchive(source);
      if (source.isEmpty()) return finish(false);
      // The placed name follows the packing, so targets end in .zip.
      name += QStringLiteral(".zip");
    }
    info.Path = place(org, source, name);
    if (info.Path.isEmpty()) {
      // Placing failed and the temp file is no longer wanted; FFiles keeps only the institutions
      // already placed.
      QFile::remove(source);
      return finish(false);
    }
    FFiles << info;
    // Checked after placing, so a file just placed stays in place and recorded even when stop is
    // pressed.
    if (TUtils::ProgressStopped()) return finish(Fail(QStringLiteral("Отправка файла прервана")));
    PredProgress += Progress;
  }
  return finish(true);
}

// Packs a prepared file into "<file>.zip" (one entry) in its place and
// removes the file; the archive's path, or empty (message in FLastError).
// The archive keeps the file's time: it is what the importer compares.
QString TExportControl::PackArchive(const QString& source) {
  // Taken before packing, so the archive gets the XML file's time, which PrepareXMLFile set to the
  // reports' creation date.
  const QDateTime time = QFileInfo(source).lastModified();
  QFile archive(source + QStringLiteral(".zip"));
  // Removed so no archive left by an earlier attempt survives under this name.
  archive.remove();
  const TResult zipped = ZipFiles(archive.fileName(), {source}, true);
  // setFileTime needs an open file, hence the ReadWrite open; if any of the three steps fails,
  // both files are removed so nothing half made is left.
  if (!zipped || !archive.open(QIODevice::ReadWrite) ||
      !archive.setFileTime(time, QFileDevice::FileModificationTime)) {
    QFile::remove(source);
    archive.remove();
    Fail(QStringLiteral("Ошибка архивации перед отправкой файла ") + QFileInfo(source).fileName() + QStringLiteral("\r") +
         zipped.Error);
    return QString();
  }
  return archive.fileName();
}

bool TExportControl::BackupExport(const TOrganizationEntity& org, const QDate& period, QString* path) {
  const QString prepared = PrepareBackup(org, period);
  // Succeeds only when both preparing and placing do; path receives the backup's final location.
  return !prepared.isEmpty() && PlaceBackup(prepared, path);
}

QString TExportControl::PrepareBackup(const TOrganizationEntity& org, const QDate& period) {
  TExportedFile info;
  // isBackup skips progress and the stop check and gives a time-stamped backup name; the counts in
  // info are not used here.
  const QString name = PrepareXMLFile(org, period, true, &info);
  return name.isEmpty() ? QString() : TempFolder() + QLatin1Char('/') + name;
}

bool TExportControl::PlaceBackup(const QString& prepared, QString* path) {
  // A configured BackupDir wins over the program's default backup folder.
  const QString folder = IncludeTrailingPathDelimiter(FContext.BackupDir.isEmpty() ? BackupFolder() : FContext.BackupDir);
  const QString target = folder + QFileInfo(prepared).fileName();
  if (!fs_.CreateCatalogHierarchy(target) || !fs_.MoveFile(prepared, target)) {
    // The prepared file is removed on failure, so a failed backup leaves nothing in the temp
    // folder.
    QFile::remove(prepared);
    return Fail(fs_.GetLastError() + QStringLiteral("\r") + fs_.GetLastErrorDetail());
  }
  if (path) *path = target;
  return true;
}

QString TExportControl::PrepareXMLFile(const TOrganizationEntity& org, const QDate& period, bool isBackup,
                                       TExportedFile* info) {
  const QString folder = TempFolder();
  if (folder.isEmpty()) {
    Fail(QStringLiteral("Не удалось создать временную папку для файлов экспорта"));
    return QString();
  }
  // The name is read from the catalog rather than taken from org, and it is what the XML and info
  // carry.
  const QString orgName = db_.Organizations_GetNameById(org.Id);
  info->OrgCode = org.OrgCode;
  info->OrgName = orgName;
  // Called for every file before the root and institution tags are added.
  xml_.CreateXMLDocument();
  if (!xml_.AddRootTag(FContext.PrgVersion) || !xml_.AddOrganizationTag(org.OrgCode, orgName)) {
    Fail(xml_.GetLastError());
    return QString();
  }
  struct TReport {
    qint64 Id;
    QString Code, Name, SelectCols;
    bool MultiRow;
  };
  QList<TReport> reports;
  TDataRows ds;
  if (!db_.Reports_GetFromSetByPeriod(FContext.ReportSetId, period, org.OrgType, false, &ds)) {
    Fail(QStringLiteral("Не удалось прочитать список отчетов: ") + db_.GetLastError());
    return QString();
  }
  {
    const int id = ds.ColumnIndex(QStringLiteral("ID")), code = ds.ColumnIndex(QStringLiteral("CATELCODE")),
              name = ds.ColumnIndex(QStringLiteral("CATELNAME")), type = ds.ColumnIndex(QStringLiteral("CATELTYPE")),
              select = ds.ColumnIndex(QStringLiteral("SELECTCOLS"));
    // Copied into TReport before writing; a CATELTYPE of 1 marks a multi-row report.
    for (int r = 0; r < ds.Rows.size(); ++r)
      reports.append({ds.Value(r, id).toLongLong(), ds.Value(r, code).toString(), ds.Value(r, name).toString(),
                      ds.Value(r, select).toString(), ds.Value(r, type).toInt() == 1});
  }
  for (int i = 0; i < reports.size(); ++i) {
    if (!isBackup) {
      // Fills this institution's first half report by report. Example: Progress 25 and 5 reports
      // show PredProgress + 5, 10, 15, 20, 25.
      TUtils::Progress(int(std::lround(PredProgress) + std::lround((i + 1) * Progress / reports.size())),
                       QStringLiteral("Выполняется подготовка файла XML для организации ") + orgName, QString(), true);
      if (TUtils::ProgressStopped()) {
        Fail(QStringLiteral("Отправка файла прервана"));
        return QString();
      }
    }
    const TReport& r = reports[i];
    // WriteReport sets FLastError itself; the partly built document is never saved.
    if (!WriteReport(org, period, r.Id, r.Code, r.Name, r.MultiRow, r.SelectCols, info)) return QString();
  }
  const QString name = isBackup ? BackupFileName(org.OrgCode, period, QDateTime::currentDateTime())
                                : ExchangeFileName(org.OrgCode, period);
  const QString path = folder + QLatin1Char('/') + name;
  // An older file of the same name is removed before saving.
  QFile::remove(path);
  if (!xml_.SaveXMLDocumentToFile(path)) {
    Fail(xml_.GetLastError());
    return QString();
  }
  // The file carries the reports' creation date: the importer stores it as theirs.
  db_.SetLastError(QString());
  const QDateTime created = db_.FormHeaders_GetDateCreateByOrgIdAndPeriod(org.Id, period);
  if (!db_.GetLastError().isEmpty()) {
    QFile::remove(path);
    Fail(QStringLiteral("Не удалось прочитать дату создания отчетов: ") + db_.GetLastError());
    return QString();
  }
  // With no stored date the file keeps its write time.
  if (created.isValid()) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(created, QFileDevice::FileModificationTime)) {
      QFile::remove(path);
      Fail(QStringLiteral("Не удалось установить время файла ") + path);
      return QString();
    }
  }
  // Only the name is returned; callers join it with TempFolder().
  return name;
}

bool TExportControl::WriteReport(const TOrganizationEntity& org, const QDate& period, qint64 reportId, const QString& code,
                                 const QString& name, bool multiRow, const QString& selectCols, TExportedFile* info) {
  struct THeader {
    qint64 Fin;
    int OrgType;
  };
  QList<THeader> headers;
  TDataRows heads;
  if (!db_.FormHeaders_GetFinOrgType(org.Id, reportId, period, &heads))
    return Fail(QStringLiteral("Не удалось прочитать заголовки отчета %1: %2").arg(code, db_.GetLastError()));
  for (int r = 0; r < heads.Rows.size(); ++r)
    headers.append({heads.Value(r, heads.ColumnIndex(QStringLiteral("FINID"))).toLongLong(),
                    heads.Value(r, heads.ColumnIndex(QStringLiteral("ORGTYPE"))).toInt()});
  // A report without saved headers for this institution and period is skipped, with no tag at all.
  if (headers.isEmpty()) return true;
  // Sorting by financing id, then by institution type, writes the report tags in the same order on
  // every export.
  std::sort(headers.begin(), headers.end(),
            [](const THeader& a, const THeader& b) { return a.Fin != b.Fin ? a.Fin < b.Fin : a.OrgType < b.OrgType; });
  TFieldAttribEnumArray attribs;
  if (multiRow) {
    // Example: SELECTCOLS "A, B,," yields "A" and "B"; empty items are dropped, and an unknown
    // name fails the whole export.
    for (const QString& item : selectCols.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      const std::optional<TFieldAttribEnum> a = AttribByName(item.trimmed());
      if (!a) return Fail(QStringLiteral("Ошибка в описании отчета %1: неизвестная графа «%2»").arg(code, item.trimmed()));
      attribs << *a;
    }
    if (attribs.isEmpty()) return Fail(QStringLiteral("Ошибка в описании отчета %1: не заданы хранимые графы").arg(code));
  }
  // Same clear-then-read pattern as the creation date, since the version getter returns only a
  // value.
  db_.SetLastError(QString());
  const QString ver = db_.ReportVersions_GetVerByIdAndPeriod(reportId, period);
  if (!db_.GetLastError().isEmpty()) return Fail(db_.GetLastError());
  for (const THeader& h : headers) {
    const QString fin = db_.CatalogCodeCached(QStringLiteral("FIN"), h.Fin);
    // A header whose financing id has no code fails the export rather than writing a tag with an
    // empty code.
    if (fin.isEmpty()) return Fail(QStringLiteral("Не найден код вида финансового обеспечения отчета %1").arg(code));
    if (!xml_.AddReportTag(code, name, period, fin, QString::number(h.OrgType), ver, FContext.WritingDate()))
      return Fail(xml_.GetLastError());
    // Counted per header, so one report with two financing kinds counts twice.
    ++info->Reports;
    if (!multiRow) {
      TDataRows ds;
      if (!db_.FormData_GetAll(org.Id, reportId, period, h.Fin, h.OrgType, &ds))
        return Fail(QStringLiteral("Не удалось прочитать отчет %1: %2").arg(code, db_.GetLastError()));
      const int mc = ds.ColumnIndex(QStringLiteral("METACODE")), mn = ds.ColumnIndex(QStringLiteral("METANAME")),
                vt = ds.ColumnIndex(QStringLiteral("VALTYPE")), vs = ds.ColumnIndex(QStringLiteral("VALUESTR")),
                vi = ds.ColumnIndex(QStringLiteral("VALUEINT")), vf = ds.ColumnIndex(QStringLiteral("VALUEFLT"));
      // Both keys are METACODE, so rows with an equal code keep their read order.
      for (int r : RowOrder(ds, QStringLiteral("METACODE"), QStringLiteral("METACODE"))) {
        const int written = xml_.AddDataTag_Common(ds.Value(r, mc).toString(), ds.Value(r, mn).toString(),
                                                   ds.Value(r, vt).toInt(), ds.Value(r, vs).toString(),
                                                   ds.Value(r, vi).toLongLong(), ds.Value(r, vf).toDouble());
        // A negative result is an error; otherwise it is the number of values the tag wrote, added
        // to the count.
        if (written < 0) return Fail(QStringLiteral("Отчет %1: %2").arg(code, xml_.GetLastError()));
        info->Values += written;
      }
    } else {
      TDataRows ds;
      if (!db_.FormDataMR_GetAll(org.Id, reportId, period, h.Fin, h.OrgType, attribs, &ds))
        return Fail(QStringLiteral("Не удалось прочитать отчет %1: %2").arg(code, db_.GetLastError()));
      QList<QPair<TFieldAttribEnum, int>> columns;
      // Maps each attribute to its column in this data set; attributes with no load column name,
      // or no such column here, are left out, so RecordOf leaves them unset.
      for (int a = 0; a < kFieldAttribCount; ++a) {
        const QString column = LoadColumnName(TFieldAttribEnum(a));
        const int col = column.isEmpty() ? -1 : ds.ColumnIndex(column);
        if (col >= 0) columns.append({TFieldAttribEnum(a), col});
      }
      const int mc = ds.ColumnIndex(QStringLiteral("METACODE")), mn = ds.ColumnIndex(QStringLiteral("METANAME")),
                vt = ds.ColumnIndex(QStringLiteral("VALTYPE"));
      // Rows go by line number, compared as numbers so 10 follows 9, then by METACODE within a
      // line.
      for (int r : RowOrder(ds, QStringLiteral("NUM_STR"), QStringLiteral("METACODE"))) {
        if (!xml_.AddDataTag_MR(ds.Value(r, mc).toString(), ds.Value(r, mn).toString(), ds.Value(r, vt).toInt(),
                                RecordOf(ds, r, columns)))
          return Fail(QStringLiteral("Отчет %1: %2").arg(code, xml_.GetLastError()));
        // A multi-row record counts as one value however many attributes it has.
        ++info->Values;
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The outside receivers' formats

bool TExportControl::ScriptKindOf(int formatId, TScriptKind* kind) {
  // Only the three outside formats map to a script kind; any other id returns false and leaves
  // kind untouched.
  switch (formatId) {
    case kFormatFK: *kind = TScriptKind::Treasury; return true;
    case kFormatFNS: *kind = TScriptKind::Tax; return true;
    case kFormatGMU: *kind = TScriptKind::Portal; return true;
    default: return false;
  }
}

bool TExportControl::IsStaleTreasuryFile(const QString& path, const QDate& period) {
  const QFileInfo info(path);
  // The suffix test ignores case, so "txt" and "TXT" both qualify.
  if (!info.isFile() || info.suffix().toUpper() != QLatin1String("TXT")) return false;
  // The first three characters read as a whole number ("+12", "-07" read too), not 0.
  static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
  const QString head = info.fileName().left(3);
  // Example: a name starting "012" reads as 12 and is looked into; "000" reads as 0 and "ab1"
  // fails the pattern, so neither is opened.
  if (head.size() < 3 || !number.match(head).hasMatch() || head.toInt() == 0) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Only the first 2048 bytes are searched, so the marker must sit near the start.
  const QByteArray block = file.read(2048);
  // The first day of the month after the period; addMonths rolls December into January of the next
  // year. The marker is encoded in CP1251 to match the file's bytes.
  const QDate next = QDate(period.year(), period.month(), 1).addMonths(1);
  return block.contains(ToCp1251(QStringLiteral("РДТ=") + next.toString(QStringLiteral("dd.MM.yyyy"))));
}

QStringList TExportControl::StaleTreasuryFiles(const QString& folder) const {
  QStringList stale;
  const QDir dir(folder);
  // Regular files only, sorted by name, so messages list them in that order.
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
    if (IsStaleTreasuryFile(dir.filePath(name), FContext.Period)) stale << name;
  return stale;
}

bool TExportControl::ExportScriptFormat(const QString& resource, const TOrganizationEntityList& orgs, int formatId) {
  TScriptKind kind;
  const QStringList names = FormatNames();
  // The kind is resolved before names is indexed, so an unknown id fails before names[formatId] is
  // read.
  if (!ScriptKindOf(formatId, &kind))
    return Fail(QStringLiteral("Неизвестный формат экспорта: %1").arg(formatId));
  const QString format = names[formatId];
  if (orgs.List().isEmpty()) return Fail(QStringLiteral("Не выбраны учреждения для экспорта!"));
  // Script formats take exactly one institution.
  if (orgs.List().size() > 1)
    return Fail(QStringLiteral("Экспорт в формате «%1» выполняется только для одного учреждения").arg(format));
  // Zip applies only to the own format; when it is set the export is refused rather than written
  // unpacked.
  if (Zip) return Fail(QStringLiteral("Файлы в формате «%1» не упаковываются в архив").arg(format));
  const QString folder = IncludeTrailingPathDelimiter(resource);
  // Here the folder must also exist as a directory, since files are renamed straight into it.
  if (folder.isEmpty() || !fs_.DriveReady(folder) || !QFileInfo(folder).isDir())
    return Fail(QStringLiteral("Папка ") + resource +
                QStringLiteral(" недоступна!\rВыберите другую или вставьте необходимый носитель."));
  const TOrganizationEntity& org = orgs.List().first();
  // One institution owns the whole bar: the script fills 0 to 50 through RunScript's callback, and
  // placing shows 50 + 50 = 100.
  Progress = 50;
  PredProgress = 0;
  const auto finish = [&](bool ok) {
    TUtils::Progress(-1);
    return ok;
  };
  // Treasury: the month's earlier files must be given up before anything is written.
  if (kind == TScriptKind::Treasury) {
    QStringList refused;
    // Every stale file must appear in ReplaceAllowed, matched with exact case, before the script
    // runs; a single missing name refuses the whole export.
    for (const QString& name : StaleTreasuryFiles(folder))
      if (!ReplaceAllowed.contains(name)) refused << name;
    if (!refused.isEmpty())
      return Fail(QStringLiteral("В папке ") + resource + QStringLiteral(" уже есть файлы формата ФК за этот период:\r") +
                  refused.join(QLatin1Char('\r')) +
                  QStringLiteral("\rОни не заменены, новые файлы не записаны: разрешите заменить их или выберите другую папку."));
  }
  const QString temp = TempFolder();
  if (temp.isEmpty()) return Fail(QStringLiteral("Не удалось создать временную папку для файлов экспорта"));
  // A folder of its own for each run: a script sees only its own files.
  const QString work = temp + QStringLiteral("/script-") + QString::number(++FScriptRuns);
  QDir(work).removeRecursively();
  if (!QDir().mkpath(work)) return Fail(QStringLiteral("Не удалось создать временную папку ") + work);
  // Used on every exit from here on: it removes the work folder and ends progress.
  const auto cleanup = [&](bool ok) {
    QDir(work).removeRecursively();
    return finish(ok);
  };
  TScriptExportResult result;
  if (!RunScript(kind, org, work, &result)) return cleanup(false);
  // Script warnings are kept even when a later check fails.
  FWarnings = result.Warnings;
  const QString period = FContext.Period.toString(QStringLiteral("MM.yyyy"));
  if (result.Files.isEmpty())
    return cleanup(Fail(QStringLiteral("Настройки экспорта %1 не дали ни одного файла для учреждения %2 %3 за период %4: "
                                       "экспорт не выполнен")
                            .arg(TScriptExport::ScriptName(kind), org.OrgCode.trimmed(), org.OrgName.trimmed(), period)));
  QStringList written;
  for (const TScriptFile& f : result.Files) {
    // Names are compared case-sensitively here; a duplicate or a name that is not plain stops the
    // export before anything is written.
    if (!IsPlainName(f.Name) || written.contains(f.Name))
      return cleanup(Fail(QStringLiteral("Недопустимое имя файла экспорта: «%1»").arg(f.Name)));
    written << f.Name;
  }
  // A file of the same name already there is written over only when the
  // caller allowed it; nothing is replaced without a word, and a folder never.
  for (const QString& name : written) {
    const QFileInfo target(folder + name);
    // A dangling symlink does not exist for QFileInfo but still takes the name, so it is checked
    // too.
    if (!target.exists() && !target.isSymLink()) continue;
    if (target.isDir())
      return cleanup(Fail(QStringLiteral("В папке ") + resource + QStringLiteral(" уже есть папка ") + name +
                          QStringLiteral(": новые файлы не записаны.\rПереместите ее или выберите другую папку.")));
    // ReplaceSameNamed allows every name; otherwise a name must be in ReplaceAllowed, ignoring
    // case. All conflicts are collected before failing, so the message lists every one.
    if (!ReplaceSameNamed && !ReplaceAllowed.contains(name, Qt::CaseInsensitive)) FConflicts << name;
  }
  if (!FConflicts.isEmpty())
    return cleanup(Fail(QStringLiteral("В папке ") + resource + QStringLiteral(" уже есть файлы с именами новых файлов:\r") +
                        FConflicts.join(QLatin1Char('\r')) + QStringLiteral("\rОни не заменены, новые файлы не записаны.")));
  QStringList deleteAfter;
  // Stale files the caller gave up, and which this run does not write again under the exact same
  // name, are deleted only after the new files are in place.
  if (kind == TScriptKind::Treasury)
    for (const QString& name : StaleTreasuryFiles(folder))
      if (ReplaceAllowed.contains(name) && !written.contains(name)) deleteAfter << name;
  return cleanup(PlaceScriptFiles(work, result.Files, folder, deleteAfter, org));
}

bool TExportControl::RunScript(TScriptKind kind, const TOrganizationEntity& org, const QString& work,
                               TScriptExportResult* result) {
  // The script file must exist even when ScriptRunner is set.
  const QString script = FContext.TemplatesDir + TScriptExport::ScriptName(kind);
  if (!QFileInfo(script).isFile())
    return Fail(QStringLiteral("Не найден файл с настройками экспорта!\r") + QDir::toNativeSeparators(script));
  QString error;
  bool ok = false;
  // ScriptRunner, when set, replaces the built-in TScriptExport; PlaceScriptFiles later reads each
  // result file from work by its name.
  if (ScriptRunner) {
    ok = ScriptRunner(kind, org, work, result, &error);
  } else {
    TScriptExport exporter(db_, FContext, kind);
    exporter.OnProgress = [this](const QString& text, int percent) {
      // Maps the script's 0 to 100 onto this export's first half. Example: Progress 50,
      // PredProgress 0 and percent 40 show 20. The return turns false once stop is pressed.
      TUtils::Progress(int(std::lround(PredProgress + percent * Progress / 100.0)), text, QString(), true);
      return !TUtils::ProgressStopped();
    };
    ok = exporter.Run(org, work, result);
    error = exporter.GetLastError();
  }
  // A failure with no message still reports a generic one.
  if (!ok) return Fail(error.isEmpty() ? QStringLiteral("Экспорт отчетов не выполнен") : error);
  return true;
}

bool TExportControl::PlaceScriptFiles(const QString& work, const QList<TScriptFile>& files, const QString& folder,
                                      const QStringList& deleteAfter, const TOrganizationEntity& org) {
  // Process id plus run counter keeps this run's temporary and backup names apart from other runs
  // and processes; the leading dot given below hides them on Unix.
  const QString tag = QString::number(::getpid()) + QLatin1Char('-') + QString::number(FScriptRuns);
  struct TPlacing {
    QString Name, Temp, Backup;
    bool Placed = false;
  };
  QList<TPlacing> placing;
  // Removes placed files, puts each replaced file back from its backup, deletes temp copies and
  // clears FFiles, so nothing of this run stays.
  const auto undo = [&](const QString& why) {
    // Newest first: a file written over comes back from its copy.
    for (auto it = placing.rbegin(); it != placing.rend(); ++it) {
      if (it->Placed) {
        QFile::remove(folder + it->Name);
        if (!it->Backup.isEmpty()) {
          QString ignored;
          RenameFile(it->Backup, folder + it->Name, &ignored);
        }
      }
      QFile::remove(it->Temp);
    }
    FFiles.clear();
    return Fail(why);
  };
  // 1. Complete copies under temporary names beside their places.
  for (const TScriptFile& f : files) {
    TUtils::Progress(int(std::lround(PredProgress + Progress) + std::lround(Progress)),
                     QStringLiteral("Идет сохранение файла ") + f.Name, QString(), true);
    TPlacing p;
    p.Name = f.Name;
    // Copies go into the target folder itself, so the later switch is a rename within one file
    // system rather than a copy.
    p.Temp = folder + QLatin1Char('.') + f.Name + QStringLiteral(".new-") + tag;
    placing << p;
    // The entry is already in placing, so undo also removes a partial copy.
    if (!fs_.CopyFile(work + QLatin1Char('/') + f.Name, p.Temp))
      return undo(fs_.GetLastError() + QStringLiteral(" ") + f.Name + QStringLiteral("\r") + fs_.GetLastErrorDetail() +
                  QStringLiteral("\rНи один файл не записан."));
    if (TUtils::ProgressStopped()) return undo(QStringLiteral("Отправка файла прервана"));
  }
  // 2. Every copy is there: each takes its place; one it replaces is kept aside until all are placed.
  for (TPlacing& p : placing) {
    const QString target = folder + p.Name;
    QString why;
    // An existing file is moved aside rather than overwritten, so undo can bring it back.
    if (QFileInfo::exists(target)) {
      p.Backup = folder + QLatin1Char('.') + p.Name + QStringLiteral(".old-") + tag;
      if (!RenameFile(target, p.Backup, &why)) {
        // Cleared so undo does not try to restore a backup that was never made.
        p.Backup.clear();
        return undo(QStringLiteral("Не удалось заменить файл ") + target + QStringLiteral(": ") + why +
                    QStringLiteral("\rНи один файл не записан."));
      }
    }
    if (!RenameFile(p.Temp, target, &why)) {
      // Restored here at once, because undo restores backups only for entries marked placed.
      if (!p.Backup.isEmpty()) {
        QString ignored;
        RenameFile(p.Backup, target, &ignored);
        p.Backup.clear();
      }
      return undo(QStringLiteral("Не удалось записать файл ") + target + QStringLiteral(": ") + why +
                  QStringLiteral("\rНи один файл не записан."));
    }
    p.Placed = true;
  }
  // placing was filled in the order of files and every entry was placed, so index i matches
  // files[i].
  for (int i = 0; i < placing.size(); ++i) {
    TExportedFile info;
    info.OrgCode = org.OrgCode;
    info.OrgName = org.OrgName;
    info.Path = folder + placing[i].Name;
    info.Bytes = QFileInfo(info.Path).size();
    info.Rows = files[i].Rows;
    info.Values = files[i].Rows;
    FFiles << info;
  }
  // 3. The earlier files of the month the caller gave up, never one written now.
  QStringList undeleted;
  for (const TPlacing& p : placing)
    if (!p.Backup.isEmpty() && !QFile::remove(p.Backup)) undeleted << p.Backup;
  for (const QString& name : deleteAfter) {
    const bool written = std::any_of(placing.begin(), placing.end(),
                                     [&](const TPlacing& p) { return SameFile(folder + name, folder + p.Name); });
    if (written) continue;
    if (QFile::remove(folder + name)) FDeleted << name;
    else undeleted << folder + name;
  }
  FDeleted.sort();
  // Returns false while the new files are in place and FFiles is filled, so a false result here
  // does not mean nothing was written.
  if (!undeleted.isEmpty())
    return Fail(QStringLiteral("Новые файлы записаны, но не удалось удалить прежние файлы:\r") +
                undeleted.join(QLatin1Char('\r')));
  return true;
}
