// Running an export-settings script: the directives are applied in script
// order, a block runs when the next differing `#FK_FORM` line is reached, and
// the files are written line by line as the rows are made: the treasury text
// here, the tax-service and portal XML through the skeleton engine.

#include "exchange/ScriptExport.h"

#include "core/ProgramPaths.h"
#include "db/DBManager.h"
#include "exchange/ExportScript.h"
#include "exchange/ScriptItems.h"
#include "exchange/XmlSkeleton.h"
#include "report/FieldEntity.h"
#include "report/TemplateDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

#include <cmath>
#include <memory>

namespace {

// A report of the institution's report set for the period.
struct TReportInfo {
  qint64 Id = 0;
  QString Code, Name;
  int Type = 0;     // CATELTYPE: 1 multi-row
  int SubType = 0;  // CATELSUBTYPE
  QString SelectCols, GroupByCols;
};

QString Digits(const QString& text) {
  QString d;
  for (QChar c : text)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) d += c;
  return d;
}

// The templates folder as an absolute path with a trailing "/": empty is the
// program's TEMPLATES/, a relative one lies in the program folder.
QString TemplatesFolder(const QString& dir) {
  const QString d = IncludeTrailingPathDelimiter(dir.isEmpty() ? QStringLiteral("TEMPLATES/") : dir);
  return QDir::isAbsolutePath(d) ? d : ProgramDir() + d;
}

// The periodicity the treasury reads from the report set's name.
enum class TPeriodicity { Month, Quarter, Year };
TPeriodicity PeriodicityOf(const QString& reportSetName) {
  const QString n = reportSetName.toLower();
  if (n.contains(QStringLiteral("мес"))) return TPeriodicity::Month;
  if (n.contains(QStringLiteral("квар"))) return TPeriodicity::Quarter;
  return TPeriodicity::Year;
}

// The tax file's name: PREFIX_FNSCOD_FNSCOD_INNKPP_yyyyMMdd_1.xml. The parts
// come from the script and the institution's requisites: each must be a bare
// name, or it could lead the file out of its folder.
bool TaxFileName(const QString& prefix, const QString& fnsCode, const QString& inn, const QString& kpp, const QDate& day,
                 QString* name, QString* error) {
  const QString f = fnsCode.trimmed(), i = inn.trimmed(), k = kpp.trimmed();
  for (const QString& part : {prefix, f, i + k})
    if (!IsBareFileName(part)) {
      *error = QStringLiteral("Часть имени файла «%1» (префикс, код налогового органа, ИНН и КПП) может содержать только "
                              "буквы, цифры, «_» и «-»")
                   .arg(part.left(60));
      return false;
    }
  *name = prefix + QLatin1Char('_') + f + QLatin1Char('_') + f + QLatin1Char('_') + i + k + QLatin1Char('_') +
          day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("_1.xml");
  return true;
}

// The n-th portal file of a run (from 1): PREFIX + the run's time stamp + "_00" + n.
QString PortalFileName(const QString& prefix, const QDateTime& stamp, int n) {
  return prefix + stamp.toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral("_00") + QString::number(n) +
         QStringLiteral(".xml");
}

// One run of a parsed script: the directives in script order, the blocks with
// their rows, and the files of its kind (treasury text, tax or portal XML).
class TScriptRun {
 public:
  TScriptRun(TdmDB& db, const TExchangeContext& context, const TOrganizationEntity& org, const QString& folder,
             const TExportScript& script, const std::function<bool(const QString&, int)>& progress)
      : db_(db), FContext(context), FOrg(org), FFolder(folder), FScript(script), FProgress(progress),
        FDbLookup(db), FLookup(FDbLookup) {
    if (script.Kind == TScriptKind::Tax) {
      FFormatName = QStringLiteral("ФНС");
      FProgressText = QStringLiteral("Выполняется подготовка файла ФНС для отчета ");
    } else if (script.Kind == TScriptKind::Portal) {
      FFormatName = QStringLiteral("ГМУ");
      FProgressText = QStringLiteral("Выполняется подготовка файла ГМУ для отчета ");
    }
  }

  // False with Error(); the files this run made are removed then.
  bool Run(QList<TScriptFile>* files);
  const QString& Error() const { return FError; }

 private:
  // The settings a block starts with.
  struct TBlockSettings {
    qint64 FinId = 1;
    int FormatType = 0;
    int Empty = 0;
    int NumGroup = 0;
    int WriteFkBegin = 0;
    TFilterCall Filter;
    TFilterCall OutputFilter;
    QString OutputHead;
  };
  // What a block read: its data, its rows and the context its items are evaluated in.
  struct TBlockRows {
    TDataRows Data;
    TFieldMRList List;
    QList<TFieldMR> Single;
    const QList<TFieldMR>* Rows = nullptr;  // null: the block has no rows
    TItemContext Ctx;
  };
  // The open output file.
  struct TOutput {
    std::unique_ptr<QFile> File;
    TScriptFile Info;
    QString Form;
    bool Envelope = false;     // written with the treasury envelope (header, footer)
    bool SectionOpen = false;  // "#@" ... "#$" written, "#" not yet
    QString Section;           // the digits of the section last started
  };

  bool Fail(const QString& text) {
    if (FError.isEmpty()) FError = text;
    return false;
  }
  bool DbFail(const QString& what) {
    const QString why = db_.GetLastError();
    return Fail(what + (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
  }
  bool Progress(const QString& text, int percent) {
    if (FProgress && !FProgress(text, percent)) return Fail(QStringLiteral("Отправка файла прервана"));
    return true;
  }
  TDataPlace Place(const QString& line = QString()) const {
    return {FOrgPlace, FReport ? FReport->Code : QString(), line};
  }

  // The script and the rows of its blocks.
  bool LoadReports();
  bool Apply(const TParsedDirective& d);
  void ApplyColumns(const QList<TColumnItem>& items, TFieldAttribEnumArray* cols, TColFuncList* funcs) const;
  TTotal* SelectedTotal();
  bool ReadData(TDataRows* rows);
  bool SingleValueRows(const TDataRows& data, TRowFilter& filter, QList<TFieldMR>* rows);
  bool LoadBlock(TBlockRows* b);
  // The treasury text files.
  bool Execute(const TScriptBlock& block, const TScriptBlock* next);
  bool WriteRows(const QList<TFieldMR>& rows, TItemContext& ctx);
  // Creates the output file `name` in the folder (never over an existing one) and makes it current.
  bool OpenOutput(const QString& name, const QString& form);
  bool StartFile(const TScriptBlock& block);
  bool StartSection(const TScriptBlock& block, bool continued);
  bool WriteHeader(const QString& form, bool continued);
  bool WriteFooter();
  bool WriteEnvelope(const QString& key, const QString& value);
  // The tax-service and portal files.
  bool ExecuteOutside(const TScriptBlock& block, const TScriptBlock* next);
  bool OutsideRows(TBlockRows& b, QList<TSkeletonRow>* rows, int* filled);
  bool StartOutsideFile(const TScriptBlock& block);
  bool FinishOutsideFile();
  bool ReadRequisites();
  bool DateCreated(QString* date);
  TXmlSkeleton::TSink Sink();
  // Every file.
  bool WriteLine(const QString& text, const TDataPlace& place);
  bool CloseFile();
  void RemoveWritten();

  TdmDB& db_;
  const TExchangeContext& FContext;
  const TOrganizationEntity& FOrg;
  QString FFolder;
  const TExportScript& FScript;
  std::function<bool(const QString&, int)> FProgress;
  TDbScriptLookup FDbLookup;
  TCachedScriptLookup FLookup;
  QString FError;
  QString FOrgPlace;
  QString FProgressText = QStringLiteral("Выполняется подготовка файла ФК для отчета ");
  QString FFormatName = QStringLiteral("ФК");

  QList<TReportInfo> FReports;
  TRekvArray FRekv;
  TPreValues FPre{};
  QSet<qint64> FExecuted;  // reports whose blocks have run, for the progress

  // Block state.
  TBlockSettings FSettings;
  const TReportInfo* FReport = nullptr;  // the enabled report; null: the block is disabled
  // Kept until a directive changes them.
  QList<int> FInputRange{1, 1, 0};
  QList<int> FInputStrs;
  QList<int> FInputSums;
  QList<TOutputItem> FDataLayout;
  QHash<int, QList<TOutputItem>> FTotalLayouts;  // by total number (1-based)
  int FTotal = 0;                                  // the total `#TOTAL` selected; 0: none
  TRepHeader FHeader;
  // The skeleton writers' directives (`#TEMPLATE`, `#STARTBLOCK` ...) as the
  // script last set them.
  QHash<QString, TParsedDirective> FOutsideKeys;

  // The tax and portal files: the skeleton of the open file, the
  // institution's tax requisites, the moment the run's first portal file was
  // made (its name carries it) and how many portal files there are.
  std::unique_ptr<TXmlSkeleton> FSkeleton;
  QHash<QString, QString> FTaxRekv;
  QDateTime FPortalStamp;
  int FPortalFiles = 0;

  TOutput FOut;
  QList<TScriptFile> FFiles;   // closed files of this run
  QStringList FMade;           // every file this run created, to remove on failure
};

bool TScriptRun::LoadReports() {
  TDataRows ds;
  if (!db_.Reports_GetFromSetByPeriod(FContext.ReportSetId, FContext.Period, FOrg.OrgType, false, &ds))
    return DbFail(QStringLiteral("Не удалось прочитать список отчетов набора"));
  const int id = ds.ColumnIndex(QStringLiteral("ID")), code = ds.ColumnIndex(QStringLiteral("CATELCODE")),
            name = ds.ColumnIndex(QStringLiteral("CATELNAME")), type = ds.ColumnIndex(QStringLiteral("CATELTYPE")),
            sub = ds.ColumnIndex(QStringLiteral("CATELSUBTYPE")), select = ds.ColumnIndex(QStringLiteral("SELECTCOLS")),
            group = ds.ColumnIndex(QStringLiteral("GROUPBYCOLS"));
  for (int r = 0; r < ds.Rows.size(); ++r) {
    TReportInfo i;
    i.Id = ds.Value(r, id).toLongLong();
    i.Code = ds.Value(r, code).toString().trimmed();
    i.Name = ds.Value(r, name).toString().trimmed();
    i.Type = ds.Value(r, type).toInt();
    i.SubType = ds.Value(r, sub).toInt();
    i.SelectCols = ds.Value(r, select).toString();
    i.GroupByCols = ds.Value(r, group).toString();
    FReports.append(i);
  }
  return true;
}

void TScriptRun::ApplyColumns(const QList<TColumnItem>& items, TFieldAttribEnumArray* cols, TColFuncList* funcs) const {
  cols->clear();
  funcs->clear();
  for (const TColumnItem& c : items) {
    if (c.Attrib < 0) continue;  // not an attribute: ignored (the parser warned)
    cols->append(TFieldAttribEnum(c.Attrib));
    TColFunc f;
    if (c.FuncKind == 1) {
      f.Kind = COLFUNC_ACTPAS;
    } else if (c.FuncKind == 2) {
      f.Kind = COLFUNC_SUBSTR;
      f.From = c.A;
      f.Length = c.B;
    }
    funcs->append(f);
  }
}

TTotal* TScriptRun::SelectedTotal() {
  if (FHeader.GrpList().isEmpty() || FTotal < 1 || FTotal > FHeader.GrpList()[0].Totals.size()) return nullptr;
  return &FHeader.GrpList()[0].Totals[FTotal - 1];
}

bool TScriptRun::Apply(const TParsedDirective& d) {
  const QString& k = d.Key;
  const int n = d.Numbers.value(0);
  if (k == QLatin1String("#REPORTID")) {
    FReport = nullptr;
    FTotal = 0;
    const TReportInfo* found = nullptr;
    for (const TReportInfo& r : FReports)
      if (r.Id == n) found = &r;
    if (!found) return true;  // not in the institution's report set: the block is disabled
    if (!d.Version.isEmpty()) {
      const qint64 before = db_.ErrorsRecorded();
      const QString ver = db_.Reports_GetVersionByReportIdAndPeriod(n, FContext.Period);
      if (db_.ErrorsRecorded() != before) return DbFail(QStringLiteral("Не удалось прочитать версию отчета ") + found->Code);
      if (ver.trimmed() != d.Version) return true;  // another version: the block is disabled
    }
    FReport = found;
    // One empty group with no totals: the block describes its own grouping.
    FHeader.Reset();
    FHeader.GrpList().append(TGrp());
    return true;
  }
  if (k == QLatin1String("#FINID")) FSettings.FinId = n;
  else if (k == QLatin1String("#FORMATTYPE")) FSettings.FormatType = n;
  else if (k == QLatin1String("#EMPTY")) FSettings.Empty = n;
  else if (k == QLatin1String("#NUM_GROUP")) FSettings.NumGroup = n;
  else if (k == QLatin1String("#FILTER")) FSettings.Filter = d.Filter;
  else if (k == QLatin1String("#OUTPUT_FILTER")) FSettings.OutputFilter = d.Filter;
  else if (k == QLatin1String("#RESET_PREVALUES")) FPre.fill(0);
  else if (k == QLatin1String("#INPUT_SUMS")) FInputSums = d.Numbers;
  else if (TSkeletonBlock probe; TXmlSkeleton::SetDirective(&probe, d)) FOutsideKeys.insert(k, d);
  else if (k == QLatin1String("#TEMPLATE") || k == QLatin1String("#PREFIXNAME") || k == QLatin1String("#TYPEVALUE") ||
           k == QLatin1String("#COUNTPART"))
    FOutsideKeys.insert(k, d);
  else if (k == QLatin1String("#INPUT_RANGE")) {
    FInputRange = {1, 1, 0};
    for (int i = 0; i < d.Numbers.size() && i < 3; ++i) FInputRange[i] = d.Numbers[i];
  } else if (!FReport) {
    // The rest describes the enabled report; a disabled block ignores it.
    return true;
  } else if (k == QLatin1String("#INPUT_STRS")) {
    FInputStrs = d.Numbers;
    while (FInputStrs.size() < 3) FInputStrs.append(1);
    const qint64 before = db_.ErrorsRecorded();
    const bool exists = db_.TempFormMeta_Exist(FReport->Id);
    if (db_.ErrorsRecorded() != before) return DbFail(QStringLiteral("Не удалось прочитать справочник строк отчета ") + FReport->Code);
    if (!exists) {
      if (!Progress(QStringLiteral("Формируется справочник строк для отчета ") + FReport->Name, 0)) return false;
      QString error;
      // One transaction for the directory's rows: a commit per template cell
      // costs seconds on a form of a few thousand lines.
      if (!db_.BeginBatch()) return DbFail(QStringLiteral("Не удалось сформировать справочник строк отчета ") + FReport->Code);
      // The script counts sheets from 1.
      const bool built = BuildTemplateLineTable(db_, qMax(FInputRange[0] - 1, 0), FInputRange[1], FInputRange[2], false,
                                                FInputStrs, FContext.Period, FReport->Id, FContext.TemplatesDir, &error);
      const bool dbFailed = db_.BatchFailed();  // a failed statement of a batch may still give a value
      const bool committed = db_.EndBatch(built && !dbFailed);
      if (built && (dbFailed || !committed))
        return DbFail(QStringLiteral("Не удалось сформировать справочник строк отчета ") + FReport->Code);
      if (!built)
        return Fail(QStringLiteral("Не удалось сформировать справочник строк отчета %1 (%2, строка %3): %4")
                        .arg(FReport->Code, QFileInfo(FScript.File).fileName())
                        .arg(d.Line)
                        .arg(error));
    }
  } else if (k == QLatin1String("#OUTPUT_HEAD")) {
    FSettings.OutputHead = d.Value;
  } else if (k == QLatin1String("#OUTPUT_DATA")) {
    if (FTotal > 0) FTotalLayouts[FTotal] = d.Items;
    else FDataLayout = d.Items;
  } else if (k == QLatin1String("#SORT")) {
    ApplyColumns(d.Columns, &FHeader.GrpList()[0].SortCols, &FHeader.GrpList()[0].SortColsFunc);
  } else if (k == QLatin1String("#TOTALSONTOP")) {
    FHeader.GrpList()[0].TotalsOnTop = n == 1;
  } else if (k == QLatin1String("#TOTALS_COUNT")) {
    for (int i = 0; i < n; ++i) FHeader.GrpList()[0].Totals.append(TTotal());
  } else if (k == QLatin1String("#TOTAL")) {
    FTotal = n;
  } else if (k == QLatin1String("#COLS")) {
    if (TTotal* t = SelectedTotal()) ApplyColumns(d.Columns, &t->Cols, &t->ColsFunc);
  } else if (k == QLatin1String("#HIDE")) {
    if (TTotal* t = SelectedTotal()) t->Hide = d.Value.trimmed() == QLatin1String("1");
  } else if (k == QLatin1String("#ALGORITHM")) {
    if (TTotal* t = SelectedTotal()) t->Algorithm = n;
  } else if (k == QLatin1String("#WRITEFKBEGIN")) {
    FSettings.WriteFkBegin = n;
  }
  return true;
}

bool TScriptRun::ReadData(TDataRows* rows) {
  const TReportInfo& r = *FReport;
  const qint64 fin = FSettings.FinId;
  if (r.Type == 1) {
    TFieldAttribEnumArray select, groupBy;
    QString error;
    if (!ParseAttribList(r.SelectCols, &select, &error) || !ParseAttribList(r.GroupByCols, &groupBy, &error))
      return Fail(QStringLiteral("Ошибка в описании отчета %1: %2").arg(r.Code, error));
    int orgType = FOrg.OrgType;
    if (orgType == 0) orgType = r.SubType == 1 ? 1 : (r.SubType == 3 ? 2 : 0);
    const bool ok = orgType == 0 || fin == 0
                        ? db_.TotalDataMR_GetAll(FOrg.Id, r.Id, FContext.Period, fin, orgType, QString(), select, groupBy, rows)
                        : db_.FormDataMR_GetAll(FOrg.Id, r.Id, FContext.Period, fin, orgType, select, rows);
    if (!ok) return DbFail(QStringLiteral("Не удалось прочитать отчет ") + r.Code);
    return true;
  }
  if (FInputSums.isEmpty()) return true;  // no sum columns asked for: nothing to read
  if (!db_.TotalDataTable_GetAll(FOrg.Id, r.Id, FContext.Period, fin, 0, QString(), FInputSums, rows))
    return DbFail(QStringLiteral("Не удалось прочитать отчет ") + r.Code);
  return true;
}

bool TScriptRun::SingleValueRows(const TDataRows& data, TRowFilter& filter, QList<TFieldMR>* rows) {
  // The row directory: line code, extra code and name by line number.
  TDataRows dir;
  if (!db_.TempFormStrs_GetAll(FReport->Id, &dir))
    return DbFail(QStringLiteral("Не удалось прочитать справочник строк отчета ") + FReport->Code);
  struct TLine {
    QString Code, Extra, Name;
  };
  QHash<qint64, TLine> lines;
  {
    const int num = dir.ColumnIndex(QStringLiteral("NUM_STR")), code = dir.ColumnIndex(QStringLiteral("CODE_STR")),
              extra = dir.ColumnIndex(QStringLiteral("CODE_STR_DOP")), name = dir.ColumnIndex(QStringLiteral("NAME_STR"));
    for (int r = 0; r < dir.Rows.size(); ++r)
      lines.insert(dir.Value(r, num).toLongLong(),
                   {dir.Value(r, code).toString(), dir.Value(r, extra).toString(), dir.Value(r, name).toString()});
  }
  const int numGroup = data.ColumnIndex(QStringLiteral("NUM_GROUP")), numStr = data.ColumnIndex(QStringLiteral("NUM_STR"));
  QList<QPair<int, TFieldAttribEnum>> sums;
  for (int c = 0; c < data.Columns.size(); ++c)
    if (data.Columns[c].toUpper().contains(QLatin1String("SUM")))
      if (const auto a = AttribByName(QStringLiteral("FLD_") + data.Columns[c].toUpper())) sums.append({c, *a});
  for (int r = 0; r < data.Rows.size(); ++r) {
    const qint64 group = numGroup >= 0 ? data.Value(r, numGroup).toLongLong() : FSettings.NumGroup;
    if (numGroup >= 0 && FSettings.NumGroup != 0 && group != FSettings.NumGroup) continue;
    TFieldMR row;
    row[FLD_NUMGROUP] = MakeFieldValue(FLD_NUMGROUP, group);
    const qint64 num = data.Value(r, numStr).toLongLong();
    row[FLD_NUMSTR] = MakeFieldValue(FLD_NUMSTR, num);
    const auto line = lines.constFind(num);
    if (line != lines.constEnd()) {
      row[FLD_CODESTR] = line->Code;
      row[FLD_STR1] = line->Extra;
      row[FLD_DK] = line->Name;
    }
    for (const auto& [column, attrib] : sums) row[attrib] = QVariant(data.Value(r, column).toDouble());
    row[FLD_FIN] = QVariant(FSettings.FinId);
    if (filter.Accept(row)) rows->append(row);
    if (!filter.Error().isEmpty()) return Fail(filter.Error() + QStringLiteral(": ") + DataPlaceText(Place()));
  }
  return true;
}

bool TScriptRun::WriteLine(const QString& text, const TDataPlace& place) {
  QByteArray bytes;
  QString error;
  if (FScript.Kind == TScriptKind::Portal) bytes = text.toUtf8();  // the skeleton engine refused what XML cannot hold
  else if (!EncodeCp1251Checked(text, place, &bytes, &error)) return Fail(error);
  bytes += "\r\n";
  if (FOut.File->write(bytes) != bytes.size())
    return Fail(QStringLiteral("Ошибка записи файла %1: %2").arg(FOut.Info.Name, FOut.File->errorString()));
  return true;
}

bool TScriptRun::WriteEnvelope(const QString& key, const QString& value) {
  QString error;
  if (!CheckEnvelopeValue(key, value, &error)) {
    const QString where = DataPlaceText(Place());
    return Fail(where.isEmpty() ? error : error + QStringLiteral(": ") + where);
  }
  return WriteLine(key + QLatin1Char('=') + value, Place());
}

bool TScriptRun::WriteHeader(const QString& form, bool continued) {
  if (!WriteLine(QStringLiteral("#%"), Place())) return false;
  if (!continued) {
    const TPeriodicity p = PeriodicityOf(FContext.ReportSetName);
    const QDate next = QDate(FContext.Period.year(), FContext.Period.month(), 1).addMonths(1);
    // The report date must stay within the first 2048 bytes: the next export
    // of the month recognises an earlier file by it.
    if (!WriteEnvelope(QStringLiteral("КОДФ"), form) ||
        !WriteEnvelope(QStringLiteral("ПРД"), p == TPeriodicity::Month ? QStringLiteral("3")
                                             : p == TPeriodicity::Quarter ? QStringLiteral("4")
                                                                          : QStringLiteral("5")) ||
        !WriteEnvelope(QStringLiteral("РДТ"), next.toString(QStringLiteral("dd.MM.yyyy"))) ||
        !WriteEnvelope(QStringLiteral("ВИД"), QStringLiteral("3")) ||
        !WriteEnvelope(QStringLiteral("ИСТ"), FRekv[REKV_GLBK].toString()))
      return false;
  }
  if ((form.contains(QLatin1String("225")) || form.contains(QLatin1String("227")) || form.contains(QLatin1String("278"))) &&
      !WriteEnvelope(QStringLiteral("ПРП"), QStringLiteral("500")))
    return false;
  if (form.contains(QLatin1String("225")) || form.contains(QLatin1String("325"))) {
    const QString key = FContext.Period.year() <= 2016 ? QStringLiteral("ОКАТО") : QStringLiteral("ОКТМО");
    // The subaccount is the first argument of the block's row filter (#FILTER=KSBU,<КСБУ>).
    if (!WriteEnvelope(key, FRekv[REKV_OKATO].toString()) ||
        !WriteEnvelope(QStringLiteral("КСБУ"), FSettings.Filter.Args.value(0)))
      return false;
  }
  return WriteLine(QStringLiteral("#"), Place());
}

bool TScriptRun::WriteFooter() {
  const QList<QPair<QString, TRekvAttribEnum>> items = {{QStringLiteral("Руководитель"), REKV_RUKFIO},
                                                        {QStringLiteral("Гл.бух."), REKV_GLBUHFIO},
                                                        {QStringLiteral("Исполнитель"), REKV_ISPFIO},
                                                        {QStringLiteral("Должность"), REKV_ISPDOLG},
                                                        {QStringLiteral("Тел."), REKV_ISPTEL}};
  if (!WriteLine(QStringLiteral("#&"), Place())) return false;
  for (const auto& [key, rekv] : items)
    if (!WriteEnvelope(key, FRekv[rekv].toString())) return false;
  for (const QString& line : {QStringLiteral("#"), QStringLiteral("#~"), QStringLiteral("ППО=\"RDX Vestra\" Версия:1.0"),
                              QStringLiteral("#"), QStringLiteral("##")})
    if (!WriteLine(line, Place())) return false;
  return true;
}

bool TScriptRun::OpenOutput(const QString& name, const QString& form) {
  const QString path = QDir(FFolder).filePath(name);
  auto file = std::make_unique<QFile>(path);
  // Never over a file this run did not make.
  if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
    return Fail(QFileInfo::exists(path) ? QStringLiteral("Файл %1 уже есть в папке %2").arg(name, QDir::toNativeSeparators(FFolder))
                                        : QStringLiteral("Не удалось создать файл %1: %2").arg(path, file->errorString()));
  FMade << path;
  FOut = TOutput();
  FOut.File = std::move(file);
  FOut.Info.Name = name;
  FOut.Form = form;
  return true;
}

bool TScriptRun::StartFile(const TScriptBlock& block) {
  const TPeriodicity p = PeriodicityOf(FContext.ReportSetName);
  const QString name = block.Form + (p == TPeriodicity::Month ? QStringLiteral("M")
                                     : p == TPeriodicity::Quarter ? QStringLiteral("Q")
                                                                  : QStringLiteral("Y")) +
                       QStringLiteral("01.TXT");
  if (!OpenOutput(name, block.Form)) return false;
  FOut.Envelope = FSettings.FormatType == 0;
  if (FOut.Envelope && !WriteHeader(block.Form, false)) return false;
  return StartSection(block, false);
}

bool TScriptRun::StartSection(const TScriptBlock& block, bool continued) {
  if (FSettings.FormatType != 0) return true;
  // A section started again (#WRITEFKBEGIN=1) first ends the one still open.
  if (FOut.SectionOpen) {
    if (!WriteLine(QStringLiteral("#"), Place())) return false;
    FOut.SectionOpen = false;
  }
  if (continued && !WriteHeader(block.Form, true)) return false;
  if (!WriteLine(QStringLiteral("#@"), Place()) || !WriteLine(QStringLiteral("ТБ=") + Digits(block.Section), Place()) ||
      !WriteLine(QStringLiteral("#$"), Place()))
    return false;
  FOut.SectionOpen = true;
  FOut.Section = Digits(block.Section);
  return true;
}

bool TScriptRun::CloseFile() {
  if (!FOut.File) return true;
  if (FOut.Envelope && !WriteFooter()) return false;
  if (!FOut.File->flush()) return Fail(QStringLiteral("Ошибка записи файла %1: %2").arg(FOut.Info.Name, FOut.File->errorString()));
  FOut.Info.Bytes = FOut.File->size();
  FOut.File->close();
  FFiles.append(FOut.Info);
  FOut = TOutput();
  return true;
}

void TScriptRun::RemoveWritten() {
  FSkeleton.reset();
  if (FOut.File) FOut.File->close();
  FOut = TOutput();
  for (const QString& path : FMade) QFile::remove(path);
  FMade.clear();
  FFiles.clear();
}

bool TScriptRun::WriteRows(const QList<TFieldMR>& rows, TItemContext& ctx) {
  const TOutputFilter outputFilter(FSettings.OutputFilter, FContext.ExportFK_0503769_1214_otd);
  const QList<TTotal>* totals = FHeader.GrpList().isEmpty() ? nullptr : &FHeader.GrpList()[0].Totals;
  for (const TFieldMR& row : rows) {
    const int total = int(FieldValueToInt64(row[CACHE_NUMTOTAL]));
    const QList<TOutputItem>* layout = &FDataLayout;
    if (total > 0) {
      // A hidden total is computed but gets no line.
      if (totals && total <= totals->size() && (*totals)[total - 1].Hide) continue;
      const auto it = FTotalLayouts.constFind(total);
      layout = it == FTotalLayouts.constEnd() ? nullptr : &*it;
    }
    // A row without a layout has no line to write (an empty line would be no record at all).
    if (!layout || layout->isEmpty()) continue;
    if (RowSkipped(row, ctx, outputFilter, FSettings.Empty)) continue;
    QString line, error;
    if (!EvalTreasuryLine(*layout, row, ctx, FSettings.FormatType, &line, &error)) return Fail(error);
    // #EMPTY=2: the row has been evaluated (LAST remembers it) but is not written.
    if (FSettings.Empty == 2 && RowSumsZero(row, ctx)) continue;
    if (!WriteLine(line, Place(FieldValueToText(row[FLD_CODESTR]).trimmed()))) return false;
    ++FOut.Info.Rows;
  }
  return true;
}

bool TScriptRun::LoadBlock(TBlockRows* b) {
  if (!FReport) return true;
  if (!ReadData(&b->Data)) return false;
  if (b->Data.Rows.isEmpty()) return true;
  FExecuted.insert(FReport->Id);
  if (!Progress(FProgressText + FReport->Name,
                int(std::lround(100.0 * double(FExecuted.size()) / double(qMax<qsizetype>(FReports.size(), 1))))))
    return false;
  TItemContext& ctx = b->Ctx;
  ctx.Year = FContext.Period.year();
  ctx.ReportId = int(FReport->Id);
  ctx.FinId = FSettings.FinId;
  ctx.MultiRow = FReport->Type == 1;
  ctx.HasFin1 = b->Data.ColumnIndex(QStringLiteral("ID_FIN1")) >= 0;
  // The sum columns in data-set order: SUMnn is the nn-th of them.
  for (const QString& c : b->Data.Columns)
    if (c.toUpper().contains(QLatin1String("SUM")))
      if (const auto a = AttribByName(QStringLiteral("FLD_") + c.toUpper())) ctx.SumAttribs.append(*a);
  ctx.Pre = &FPre;
  ctx.Lookup = &FLookup;
  ctx.ScriptFile = QFileInfo(FScript.File).fileName();
  ctx.Place = Place();
  TRowFilter filter(FSettings.Filter, ctx);
  if (ctx.MultiRow) {
    b->List.SetRepHeaderLink(&FHeader);
    b->List.SetYear(FContext.Period.year());
    b->List.SetFilterFunc(filter.AsFilterFunc());
    // The script describes one group: every row read goes into it.
    const bool loaded = b->List.LoadValuesFilter(b->Data, FSettings.FinId, FSettings.NumGroup, 1);
    b->List.SetFilterFunc(TFilterFunc());
    if (!loaded) return Fail(b->List.GetLastError());
    if (!filter.Error().isEmpty()) return Fail(filter.Error() + QStringLiteral(": ") + DataPlaceText(Place()));
    b->Rows = &b->List.FieldMRList();
    ctx.List = &b->List;
  } else {
    if (!SingleValueRows(b->Data, filter, &b->Single)) return false;
    b->Rows = &b->Single;
  }
  return true;
}

bool TScriptRun::OutsideRows(TBlockRows& b, QList<TSkeletonRow>* rows, int* filled) {
  if (!b.Rows) return true;
  TItemContext& ctx = b.Ctx;
  // The tax and portal files print sums as "0.00" (or whole numbers with `#TYPEVALUE`).
  ctx.Tax = true;
  ctx.TypeValue = !FOutsideKeys.value(QStringLiteral("#TYPEVALUE")).Value.trimmed().isEmpty();
  for (const TFieldMR& row : *b.Rows) {
    const int total = int(FieldValueToInt64(row[CACHE_NUMTOTAL]));
    const QList<TOutputItem>* layout = &FDataLayout;
    if (total > 0) {
      const QList<TTotal>& totals = FHeader.GrpList()[0].Totals;
      if (total <= totals.size() && totals[total - 1].Hide) continue;
      const auto it = FTotalLayouts.constFind(total);
      layout = it == FTotalLayouts.constEnd() ? nullptr : &*it;
    }
    if (!layout || layout->isEmpty()) continue;
    TSkeletonRow out;
    out.Kind = total > 0 ? TSkeletonRow::HeadTotal : TSkeletonRow::Body;
    out.LineCode = FieldValueToText(row[FLD_CODESTR]).trimmed();
    out.Analytic = FieldValueToText(row[FLD_STR1]).trimmed();
    // With `#EMPTY` set every row counts as non-zero.
    out.NonZero = FSettings.Empty != 0 || !RowSumsZero(row, ctx);
    for (const TOutputItem& item : *layout) {
      const QString keyword = item.Keyword.trimmed();
      if (keyword.isEmpty() && item.Func == ITEMFUNC_NONE) continue;
      TSkeletonValue v;
      v.Keyword = keyword;
      QString error;
      if (!EvalItem(item, row, ctx, &v.Text, &error)) return Fail(error);
      // A sum item keeps its number for the grand total (the first sum when "SUM" has no number).
      const QString upper = keyword.toUpper();
      const qsizetype at = upper.indexOf(QLatin1String("SUM"));
      if (at >= 0 && item.Func == ITEMFUNC_NONE) {
        QString digits;
        for (qsizetype i = at + 3; i < upper.size() && digits.size() < 2 && upper[i].isDigit(); ++i) digits += upper[i];
        v.IsSum = RowSum(row, ctx, digits.isEmpty() ? 1 : digits.toInt(), &v.Number);
      }
      out.Values.append(v);
    }
    if (out.NonZero) ++*filled;
    rows->append(out);
  }
  return true;
}

bool TScriptRun::ReadRequisites() {
  TDataRows r;
  if (!db_.ImportFNS_GetRekvOrg(FOrg.Id, &r)) return DbFail(QStringLiteral("Не удалось прочитать реквизиты учреждения"));
  for (int c = 0; c < r.Columns.size(); ++c)
    FTaxRekv.insert(r.Columns[c].toUpper(), r.Rows.isEmpty() ? QString() : r.Value(0, c).toString());
  return true;
}

// The creation date of the block's stored report (DATESOZD, dd.MM.yyyy). A
// block over all financing types (`#FINID`=0) has no one report: it takes the
// latest creation date of the institution's reports of the month.
bool TScriptRun::DateCreated(QString* date) {
  int orgType = FOrg.OrgType;
  if (orgType == 0) orgType = FReport->SubType < 1 || FReport->SubType >= 2 ? 2 : FReport->SubType;
  const qint64 before = db_.ErrorsRecorded();
  const qint64 head = FSettings.FinId == 0 ? -1 : db_.FormHeaders_Get(FOrg.Id, FReport->Id, FContext.Period, FSettings.FinId, orgType);
  if (head > 0) {
    *date = db_.ImportFNS_GetDateCreate(head);
  } else if (db_.ErrorsRecorded() == before) {
    const QDateTime created = db_.FormHeaders_GetDateCreateByOrgIdAndPeriod(FOrg.Id, FContext.Period);
    *date = created.isValid() ? created.date().toString(QStringLiteral("dd.MM.yyyy")) : QString();
  }
  if (db_.ErrorsRecorded() != before) return DbFail(QStringLiteral("Не удалось прочитать дату создания отчета ") + FReport->Code);
  return true;
}

TXmlSkeleton::TSink TScriptRun::Sink() {
  // The engine's sink cannot fail: the first failure is kept and stops the run
  // when the engine returns.
  return [this](const QString& line) {
    if (FError.isEmpty() && FOut.File) WriteLine(line, Place());
  };
}

bool TScriptRun::StartOutsideFile(const TScriptBlock& block) {
  const bool tax = FScript.Kind == TScriptKind::Tax;
  const QString templ = FOutsideKeys.value(QStringLiteral("#TEMPLATE")).Value.trimmed();
  const QString prefix = FOutsideKeys.value(QStringLiteral("#PREFIXNAME")).Value.trimmed();
  for (const auto& [key, value] : {std::pair{QStringLiteral("#TEMPLATE"), templ}, std::pair{QStringLiteral("#PREFIXNAME"), prefix}})
    if (value.isEmpty())
      return Fail(QStringLiteral("%1, блок «#FK_FORM=%2» (строка %3): не указано значение «%4»")
                      .arg(QFileInfo(FScript.File).fileName(), block.Form)
                      .arg(block.FirstLine)
                      .arg(key));
  FSkeleton = std::make_unique<TXmlSkeleton>(tax ? TSkeletonFormat::Tax : TSkeletonFormat::Portal, FOrgPlace);
  if (!FSkeleton->LoadFile(QDir(FContext.TemplatesDir).filePath(templ))) return Fail(FSkeleton->GetLastError());
  const QDateTime now = FContext.Now();
  QString name;
  if (tax) {
    QString why;
    if (!TaxFileName(prefix, FTaxRekv.value(QStringLiteral("FNSCOD")), FTaxRekv.value(QStringLiteral("INN")),
                     FTaxRekv.value(QStringLiteral("KPP")), now.date(), &name, &why)) {
      // Requisites that do not make a name are first told as the header's check tells them.
      TTaxHeader probe;
      probe.FnsCode = FTaxRekv.value(QStringLiteral("FNSCOD"));
      probe.Inn = FTaxRekv.value(QStringLiteral("INN"));
      probe.Kpp = FTaxRekv.value(QStringLiteral("KPP"));
      probe.HeadName = FTaxRekv.value(QStringLiteral("RUKFIO"));
      TXmlSkeleton check(TSkeletonFormat::Tax, FOrgPlace);
      if (!check.WriteTaxHeader(probe, [](const QString&) {})) return Fail(check.GetLastError());
      return Fail(why);
    }
  } else {
    // The portal takes its files apart by their time stamps: one for the run,
    // and a pause before each file unless the clock is fixed.
    if (!FContext.Clock) QThread::msleep(800);
    if (!FPortalStamp.isValid()) FPortalStamp = FContext.Now();
    if (!IsBareFileName(prefix))
      return Fail(QStringLiteral("Значение «#PREFIXNAME» «%1» может содержать только буквы, цифры, «_» и «-»").arg(prefix.left(60)));
    name = PortalFileName(prefix, FPortalStamp, ++FPortalFiles);
  }
  if (!OpenOutput(name, block.Form)) return false;
  bool ok = false;
  if (tax) {
    TTaxHeader h;
    h.FileId = name.chopped(4);
    h.ReportName = FReport->Name;
    h.Today = now.date();
    h.Year = QString::number(FContext.Period.year());
    h.FinId = QString::number(FSettings.FinId);
    if (!DateCreated(&h.DateCreated)) return false;
    h.FnsCode = FTaxRekv.value(QStringLiteral("FNSCOD"));
    h.Inn = FTaxRekv.value(QStringLiteral("INN"));
    h.Kpp = FTaxRekv.value(QStringLiteral("KPP"));
    h.OrgName = FTaxRekv.value(QStringLiteral("ORGNAME"));
    h.Okved = FTaxRekv.value(QStringLiteral("OKVED"));
    h.Okpo = FTaxRekv.value(QStringLiteral("OKPO"));
    h.Oktmo = FTaxRekv.value(QStringLiteral("OKATO"));
    h.HeadName = FTaxRekv.value(QStringLiteral("RUKFIO"));
    ok = FSkeleton->WriteTaxHeader(h, Sink());
  } else {
    TPortalHeader h;
    h.Now = now;
    h.Period = FContext.Period;
    h.Year = QString::number(FContext.Period.year());
    h.ReportSetName = FContext.ReportSetName;
    h.FinId = QString::number(FSettings.FinId);
    if (!DateCreated(&h.DateCreated)) return false;
    h.Inn = FTaxRekv.value(QStringLiteral("INN"));
    h.OrgName = FTaxRekv.value(QStringLiteral("ORGNAME"));
    h.Okpo = FTaxRekv.value(QStringLiteral("OKPO"));
    h.Oktmo = FTaxRekv.value(QStringLiteral("OKATO"));
    const TExchangeContext& c = FContext;
    h.NewGuid = [&c] { return QUuid::fromString(c.Guid()); };
    ok = FSkeleton->WritePortalHeader(h, Sink());
  }
  if (!ok) return Fail(FSkeleton->GetLastError());
  return FError.isEmpty();
}

bool TScriptRun::FinishOutsideFile() {
  if (!FOut.File) return true;
  if (!FSkeleton->Finish(Sink())) return Fail(FSkeleton->GetLastError());
  if (!FError.isEmpty()) return false;
  FSkeleton.reset();
  return CloseFile();
}

// The tax service takes one file per institution; the portal one per form.
bool TScriptRun::ExecuteOutside(const TScriptBlock& block, const TScriptBlock* next) {
  const bool tax = FScript.Kind == TScriptKind::Tax;
  if (FReport) {
    TBlockRows b;
    if (!LoadBlock(&b)) return false;
    // A file starts with a block that has rows; a block without rows only
    // reaches an open file (where `#DEMPTY` may copy its lines).
    if (!FOut.File && b.Rows && !StartOutsideFile(block)) return false;
    if (!FOut.File) return true;
    TSkeletonBlock sb;
    sb.ReportName = FReport->Code + QLatin1Char(' ') + FReport->Name;
    sb.Section = block.Section;
    for (const TOutputItem& item : FDataLayout)
      if (!(item.Keyword.trimmed().isEmpty() && item.Func == ITEMFUNC_NONE)) sb.Keywords << item.Keyword.trimmed();
    sb.FinId = QString::number(FSettings.FinId);
    if (!DateCreated(&sb.DateCreated)) return false;
    for (const TParsedDirective& d : FOutsideKeys) TXmlSkeleton::SetDirective(&sb, d);
    sb.ScriptFile = QFileInfo(FScript.File).fileName();
    sb.MultiRow = FReport->Type == 1;
    int filled = 0;
    if (!OutsideRows(b, &sb.Rows, &filled)) return false;
    if (!FSkeleton->WriteBlock(sb, Sink())) return Fail(FSkeleton->GetLastError());
    if (!FError.isEmpty()) return false;
    FOut.Info.Rows += filled;
  }
  // The tax file ends with the run (Run finishes it).
  if (tax) return true;
  return !(!next || next->Form != block.Form) || FinishOutsideFile();
}

bool TScriptRun::Execute(const TScriptBlock& block, const TScriptBlock* next) {
  const QString section = Digits(block.Section);
  const bool formChanges = !next || next->Form != block.Form;
  const bool sectionChanges = formChanges || Digits(next->Section) != section;
  TBlockRows b;  // a new context per block: the memory of LAST starts empty
  if (!LoadBlock(&b)) return false;
  if (b.Rows) {
    if (!FOut.File) {
      if (!StartFile(block)) return false;
    } else if (!FOut.SectionOpen || FOut.Section != section || FSettings.WriteFkBegin == 1) {
      if (!StartSection(block, FOut.Section != section)) return false;
    }
    if (!FSettings.OutputHead.isEmpty() && !b.Rows->isEmpty() && !WriteLine(FSettings.OutputHead, Place())) return false;
    if (!WriteRows(*b.Rows, b.Ctx)) return false;
  }
  // The section ends when the next block starts another one (or asks to be separate).
  if ((sectionChanges || FSettings.WriteFkBegin == 1 || FSettings.WriteFkBegin == 2) && FOut.File && FOut.SectionOpen) {
    if (!WriteLine(QStringLiteral("#"), Place())) return false;
    FOut.SectionOpen = false;
  }
  return !formChanges || CloseFile();
}

bool TScriptRun::Run(QList<TScriptFile>* files) {
  FOrgPlace = (FOrg.OrgCode.trimmed() + QLatin1Char(' ') + FOrg.OrgName.trimmed()).trimmed();
  const auto run = [&] {
    if (!Progress(QStringLiteral("Начата подготовка файлов формата ") + FFormatName, 0)) return false;
    if (!QFileInfo(FFolder).isDir()) return Fail(QStringLiteral("Папка %1 не найдена").arg(QDir::toNativeSeparators(FFolder)));
    if (!db_.TempFormMetaStrs_Clear()) return DbFail(QStringLiteral("Не удалось очистить справочник строк отчетов"));
    if (!LoadReports()) return false;
    if (FScript.Kind == TScriptKind::Treasury) {
      if (!db_.OrgRekv_GetRekv(FOrg.Id, FRekv)) return DbFail(QStringLiteral("Не удалось прочитать реквизиты учреждения"));
    } else if (!ReadRequisites()) {
      return false;
    }
    for (const TParsedDirective& d : FScript.Prelude)
      if (!Apply(d)) return false;
    for (qsizetype i = 0; i < FScript.Blocks.size(); ++i) {
      const TScriptBlock& b = FScript.Blocks[i];
      // The directives before the first block set what it starts with; every
      // later block starts from the defaults.
      if (i > 0) FSettings = TBlockSettings();
      for (const TParsedDirective& d : b.Directives)
        if (!Apply(d)) return false;
      const TScriptBlock* next = i + 1 < FScript.Blocks.size() ? &FScript.Blocks[i + 1] : nullptr;
      if (!(FScript.Kind == TScriptKind::Treasury ? Execute(b, next) : ExecuteOutside(b, next))) return false;
    }
    if (!(FScript.Kind == TScriptKind::Treasury ? CloseFile() : FinishOutsideFile())) return false;
    return Progress(QStringLiteral("Закончена подготовка файлов формата ") + FFormatName, 100);
  };
  if (!run()) {
    RemoveWritten();
    return false;
  }
  *files = FFiles;
  return true;
}

}  // namespace

QString TScriptExport::ScriptName(TScriptKind kind) {
  switch (kind) {
    case TScriptKind::Treasury: return QStringLiteral("FK_EXPORT.TXT");
    case TScriptKind::Tax: return QStringLiteral("FNS_EXPORT.TXT");
    case TScriptKind::Portal: return QStringLiteral("GMU_EXPORT.TXT");
    case TScriptKind::TreasuryImport: return QStringLiteral("FK_IMPORT.TXT");
  }
  return QString();
}

TScriptExport::TScriptExport(TdmDB& db, const TExchangeContext& context, TScriptKind kind)
    : db_(db), FContext(context), FKind(kind) {}

bool TScriptExport::Run(const TOrganizationEntity& org, const QString& folder, TScriptExportResult* result) {
  FLastError.clear();
  TScriptExportResult out;
  if (result) *result = out;  // a failed run lists no file
  if (FKind == TScriptKind::TreasuryImport) {
    FLastError = QStringLiteral("Файл настроек импорта не выполняется при экспорте");
    return false;
  }
  TExchangeContext context = FContext;
  context.TemplatesDir = TemplatesFolder(FContext.TemplatesDir);
  const TExportScript script = ReadExportScript(context.TemplatesDir + ScriptName(FKind), FKind, context.TemplatesDir);
  if (!script.Ok()) {
    QStringList lines;
    for (const TScriptMessage& m : script.Errors) lines << FormatScriptMessage(m);
    constexpr int kShown = 20;
    if (lines.size() > kShown) {
      const qsizetype more = lines.size() - kShown;
      lines = lines.mid(0, kShown);
      lines << QStringLiteral("… и еще ошибок: %1").arg(more);
    }
    FLastError = lines.join(QLatin1Char('\r'));
    return false;
  }
  TScriptRun run(db_, context, org, folder, script, OnProgress);
  if (!run.Run(&out.Files)) {
    FLastError = run.Error();
    return false;
  }
  out.Warnings = script.Warnings;
  if (result) *result = out;
  return true;
}
