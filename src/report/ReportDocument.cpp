#include "report/ReportDocument.h"

#include "db/DBManager.h"
#include "report/FieldRender.h"
#include "report/TemplateDb.h"

#include <algorithm>

TReportDocument::TReportDocument(TdmDB& db, TGrid& grid, TGrid& shadowGrid, const TWorkContext& context,
                                 qint64 organizationId)
    : FDb(db),
      FContext(context),
      FGrid(&grid),
      FShadowGrid(&shadowGrid),
      FModel(std::make_unique<TReportModel>()),
      FOrganizationId(organizationId) {
  FOrganization = FDb.Organizations_GetNameById(organizationId);
  FOrganizationType = int(
      FDb.Catalog_GetFieldById(QStringLiteral("ORGANIZATIONS"), organizationId, QStringLiteral("ORGTYPE")).toInt());
  FModel->Year = FContext.Year();
  FModel->Db = &FDb;
}

QString TReportDocument::Caption(const QString& mode, bool noToggle) {
  if (!FNormalState || noToggle) {
    FNormalState = true;
    return mode + QStringLiteral(" - ") + FOrganization;
  }
  FNormalState = false;
  return mode + QStringLiteral(" --- Подождите! Идет обработка данных...");
}

// ---------------------------------------------------------------------------
// The list of reports

void TReportDocument::RefreshReports(bool forConsolidation) {
  TDataRows rows;
  FDb.Reports_GetFromSetByPeriod(FContext.ReportSetId, FContext.Period, FOrganizationType, forConsolidation, &rows);
  FReportList.Load(rows);
  FReportIndex = std::clamp(FReportIndex, 0, std::max(int(FReportList.List().size()) - 1, 0));
}

QStringList TReportDocument::ReportNames() const {
  QStringList names;
  for (const TCatalogEntity& e : FReportList.List()) names << e.CatElName;
  return names;
}

int TReportDocument::ReportSubType() const {
  const QList<TCatalogEntity>& list = FReportList.List();
  if (list.isEmpty()) return 0;
  return list[std::clamp(FReportIndex, 0, int(list.size()) - 1)].CatElSubType;
}

bool TReportDocument::MultiRow() const {
  const int i = OpenListIndex();
  return i >= 0 && FReportList.List()[i].CatElType == 1;
}

// ---------------------------------------------------------------------------
// Opening

QString TReportDocument::FloatFormat() const {
  return FContext.ThousandSeparator ? QStringLiteral("%.2n") : QStringLiteral("%.2f");
}

TTemplateLoader TReportDocument::Loader() const {
  TTemplateLoader loader;
  TdmDB& db = FDb;
  loader.FinIdOf = [&db](const QString& code) {
    const qint64 id = db.Catalog_GetIdByCode(QStringLiteral("FIN"), code);
    return id > 0 ? id : qint64(0);
  };
  loader.AutosumFill = FromWindowsColor(FContext.ColorAutosum);
  loader.AutosumFont = FromWindowsColor(FContext.ColorFAutosum);
  loader.FloatFormat = FloatFormat();
  return loader;
}

bool TReportDocument::BeginOpening(int reportIndex, int sheet, TReportDraft* draft, QString* error,
                                   const QString& unknownFinAdvice) const {
  const QList<TCatalogEntity>& reports = FReportList.List();
  if (reports.isEmpty()) {
    *error = QStringLiteral("Нет отчетов для выбранного периода!");
    return false;
  }
  TReportDraft& d = *draft;
  d.ReportIndex = std::clamp(reportIndex, 0, int(reports.size()) - 1);
  const TCatalogEntity& report = reports[d.ReportIndex];
  d.ReportId = report.Id;
  d.MultiRow = report.CatElType == 1;
  TReportModel& m = *d.Model;
  m.Year = FContext.Year();
  m.Db = &FDb;
  m.FloatFormat = FloatFormat();

  TTemplateLoader loader = Loader();
  const QString path = TemplatePath(FDb, report.Id, FContext.Period, FContext.TemplatesDir);
  if (path.isEmpty() || !loader.Load(path, sheet, d.Grid, d.Shadow, m.Fields, m.Header)) {
    *error = path.isEmpty() ? QStringLiteral("Файл с шаблоном не найден!") : loader.GetLastError();
    return false;
  }
  d.Info = loader.Info();
  // A sheet of a financing type the catalog does not know cannot be entered or summed.
  if (d.Info.FinId == 0 && d.Info.FinCode != QLatin1String("0")) {
    *error = QStringLiteral("В справочнике видов финансового обеспечения нет кода «%1», к которому относится лист "
                            "«%2» шаблона отчета. ")
                 .arg(d.Info.FinCode, d.Info.SheetNames.value(d.Info.SheetIndex)) +
             unknownFinAdvice;
    return false;
  }
  return true;
}

void TReportDocument::ReadConst(TReportDraft& draft, qint64 finId, const QString& finCode, int orgType) const {
  TConstContext ctx;
  ctx.OrganizationId = FOrganizationId;
  ctx.ReportId = draft.ReportId;
  ctx.Period = FContext.Period;
  ctx.FinId = finId;
  ctx.FinCode = finCode;
  ctx.OrgType = orgType;
  ctx.FullOrgName = FContext.FullOrgName;
  ::ReadConst(FDb, draft.Model->Fields, ctx, draft.Grid, draft.Rekv);
}

void TReportDocument::Commit(TReportDraft&& draft, const TOpenReport& open) {
  *FGrid = std::move(draft.Grid);
  *FShadowGrid = std::move(draft.Shadow);
  FModel = std::move(draft.Model);
  FReportIndex = open.ReportIndex;
  FOpen = open;
}

QString TReportDocument::RecalcAutoFields(QStringList* circular) {
  RecalcStaticAutoFields(*FModel, *FGrid, circular);
  if (circular->isEmpty()) return QString();
  return QStringLiteral("Формулы ячеек ссылаются друг на друга по кругу и не вычислены: ") +
         circular->join(QStringLiteral(", "));
}

// ---------------------------------------------------------------------------
// Account filter

bool TReportDocument::AccountVisible(const TFieldMR& record) const {
  if (FAccIndex == 0) return true;
  QString prefix = FAccText;
  while (!prefix.isEmpty() && prefix.back() <= QLatin1Char('0')) prefix.chop(1);
  const qint64 acc = FieldValueToInt64(record[FLD_ACCD]);
  const QString code = acc > 0 ? FDb.CatalogCodeCached(QStringLiteral("ACCOUNT"), acc) : QString();
  return code.startsWith(prefix, Qt::CaseInsensitive);
}

TOpenReport TReportDraft::Opened() const {
  TOpenReport open;
  open.ReportIndex = ReportIndex;
  open.ReportId = ReportId;
  open.FileName = Info.FileName;
  open.ReportVer = Info.ReportVer;
  open.SheetNames = Info.SheetNames;
  open.SheetIndex = Info.SheetIndex;
  open.FinCode = Info.FinCode;
  open.FinId = Info.FinId;
  open.ActiveSheet = Info.ActiveSheet;
  open.FieldIndex = Info.FieldIndex;
  open.OrgType = OrgType;
  open.Rekv = Rekv;
  return open;
}
