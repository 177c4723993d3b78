#include "exchange/ImportModeLogic.h"

#include "exchange/ExchangeFormat.h"

#include <QFileInfo>
#include <QHash>

TExportStep ExportStepAfterResource(int resourceRow, int checkedInstitutions) {
  if (resourceRow == 0 || checkedInstitutions >= 2) return TExportStep::Execute;
  return TExportStep::FormatPage;
}

QString ExportFailureMessage(const QString& engineError, const QStringList& writtenFiles) {
  QString text = engineError.isEmpty() ? QStringLiteral("Экспорт отчетов не выполнен") : engineError;
  if (!writtenFiles.isEmpty()) text += QStringLiteral("\r\rДо ошибки записаны файлы:\r") + writtenFiles.join(QStringLiteral("\r"));
  return text;
}

TImportResource ImportResourceOf(int row) {
  if (row < 0) return TImportResource::None;
  return row == 0 ? TImportResource::Server : TImportResource::Folder;
}

QString EmptyListMessage(TImportResource resource, const QString& engineError, bool folderExists) {
  if (!engineError.isEmpty()) return engineError;
  if (resource == TImportResource::Server)
    return QStringLiteral("Не найдены данные на сервере обмена!\rВозможно отсутствует подключение к Интернет.");
  if (folderExists) return QStringLiteral("Не найдены файлы с данными!");
  return QString();  // the caller names the folder that is unavailable
}

QList<TImportRow> BuildImportRows(const QStringList& filesList, const TImportListOptions& options,
                                  const TImportLookup& lookup) {
  QList<TImportRow> rows;
  QHash<QString, QString> names;  // one catalog look-up per institution
  for (const QString& entry : filesList) {
    TImportRow row;
    row.Entry = entry;
    row.Path = TImportControl::EntryPath(entry);
    row.Time = TImportControl::EntryTime(entry);
    TExchangeFileName name;
    const QString fileName = row.Path.section(QLatin1Char('/'), -1);
    if (!ParseExchangeFileName(fileName, &name)) continue;
    row.Code = name.OrgCode;
    row.Period = name.Period;
    if (options.SelfMode) {
      if (row.Code != options.OwnCode) continue;
      if (!options.AllPeriods && row.Period != options.Period) continue;
    }
    auto known = names.find(row.Code);
    if (known == names.end()) known = names.insert(row.Code, lookup.Name ? lookup.Name(row.Code) : QString());
    if (known->isEmpty()) continue;
    row.Name = *known;
    row.Imported = lookup.Imported && lookup.Imported(row.Code, row.Period, row.Time);
    row.Checked = options.SelfMode || !row.Imported;
    row.Fixed = options.SelfMode;
    if (options.OnlyNew && row.Imported) continue;
    rows << row;
  }
  if (options.SelfMode) {
    // A month may lie in a folder twice (plain and packed): the newest file counts.
    QList<TImportRow> newest;
    for (const TImportRow& r : rows) {
      auto same = std::find_if(newest.begin(), newest.end(), [&](const TImportRow& n) { return n.Period == r.Period; });
      if (same == newest.end()) newest << r;
      else if (r.Time > same->Time) *same = r;
    }
    rows = newest;
  }
  return rows;
}

QString ImportExecuteRefusal(bool selfMode, int fileCount, int rowCount, int checkedCount) {
  if (fileCount == 0) return QStringLiteral("Файлы с данными не найдены!");
  if (selfMode && rowCount == 0) return QStringLiteral("Не заданы периоды для импорта!");
  if (checkedCount == 0) return QStringLiteral("Не выбраны учреждения для импорта!");
  return QString();
}

QString ImportLogLine(const TImportFileResult& file) {
  const QString reason = QString(file.Reason).replace(QLatin1Char('\r'), QLatin1Char(' ')).simplified();
  switch (file.Status) {
    case TImportStatus::Imported:
    case TImportStatus::Replaced:
      return QStringLiteral("Успешно: %1 — %2, отчетов: %3, значений: %4")
          .arg(file.Name, file.Status == TImportStatus::Imported ? QStringLiteral("загружен") : QStringLiteral("загружен с заменой"))
          .arg(file.Reports)
          .arg(file.Values);
    case TImportStatus::Skipped: return QStringLiteral("Пропущен: %1 — %2").arg(file.Name, reason);
    case TImportStatus::Refused: break;
  }
  return QStringLiteral("Ошибка: %1 — %2").arg(file.Name, reason.isEmpty() ? QStringLiteral("файл не загружен") : reason);
}

TImportOutcome MakeImportOutcome(bool ok, const TImportSummary& summary, const QString& engineError) {
  TImportOutcome out;
  QStringList failures;
  for (const TImportFileResult& f : summary.Files) {
    out.LogLines << ImportLogLine(f);
    for (const QString& w : f.Warnings) out.LogLines << QStringLiteral("Предупреждение: %1 — %2").arg(f.Name, w);
    if (f.Status == TImportStatus::Refused) failures << ImportLogLine(f);
  }
  const int stored = summary.Count(TImportStatus::Imported) + summary.Count(TImportStatus::Replaced);
  const bool runFailed = !ok || summary.RunFailed;
  out.Success = !runFailed && failures.isEmpty() && stored > 0;
  QString error = engineError.isEmpty() ? summary.Error : engineError;
  if (runFailed && error.isEmpty()) error = QStringLiteral("Импорт прерван из-за ошибки");
  if (runFailed) out.LogLines << QStringLiteral("Ошибка: ") + QString(error).replace(QLatin1Char('\r'), QLatin1Char(' ')).simplified();
  out.LogLines << QStringLiteral("Итого файлов: %1, загружено: %2, пропущено: %3, не загружено: %4")
                      .arg(summary.Files.size())
                      .arg(stored)
                      .arg(summary.Count(TImportStatus::Skipped))
                      .arg(summary.Count(TImportStatus::Refused));
  if (out.Success) {
    out.Message = kImportSuccessText;
  } else {
    QStringList text;
    if (runFailed) text << error;
    if (!failures.isEmpty()) text << QStringLiteral("Не загружены файлы:") << failures;
    if (text.isEmpty()) text << QStringLiteral("Ни один файл не загружен.");
    out.Message = text.join(QStringLiteral("\r"));
  }
  return out;
}
