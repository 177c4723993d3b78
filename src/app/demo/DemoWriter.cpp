// Storing a filler's figures through the report editing engine (see DemoWriter.h).

#include "app/demo/DemoWriter.h"

#include "db/DBManager.h"
#include "report/InputControl.h"
#include "xls/Grid.h"

#include <QHash>

#include <memory>

struct TDemoWriter::TImpl {
  TWorkContext Context;
  // Sheet names per report, read from the first opening.
  QHash<qint64, QStringList> Sheets;
};

namespace {

// A value as a person types it: amounts with two decimals and a decimal comma,
// dates as dd.mm.yyyy, everything else as its text.
QString TypedText(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return QString::number(v.toDouble(), 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    default: return v.toString();
  }
}

// The engine on report `reportId` of the institution and period; null with the
// reason in *error when the report is not among the institution's reports.
std::unique_ptr<TInputControl> OpenEngine(TGrid& grid, TGrid& shadow, const TWorkContext& context, qint64 reportId,
                                          QString* error) {
  auto engine = std::make_unique<TInputControl>(*dmDB, grid, shadow, context);
  const QList<TCatalogEntity>& list = engine->ReportList().List();
  for (int i = 0; i < list.size(); ++i)
    if (list[i].Id == reportId) {
      engine->SetReportIndex(i);
      return engine;
    }
  *error = QStringLiteral("Отчет %1 не входит в набор отчетов учреждения за %2")
               .arg(reportId)
               .arg(context.Period.toString(QStringLiteral("MM.yyyy")));
  return nullptr;
}

}  // namespace

TDemoWriter::TDemoWriter(const TWorkContext& context) : FImpl(new TImpl{context, {}}) {}

TDemoWriter::~TDemoWriter() { delete FImpl; }

QStringList TDemoWriter::Sheets(const TDemoForm& form, qint64 organizationId, const QDate& period) {
  if (FImpl->Sheets.contains(form.Def.Id)) return FImpl->Sheets.value(form.Def.Id);
  TWorkContext context = FImpl->Context;
  context.OrganizationId = organizationId;
  context.Period = period;
  TGrid grid, shadow;
  auto engine = OpenEngine(grid, shadow, context, form.Def.Id, &FLastError);
  if (!engine || !engine->SelectSheet(0, engine->OrganizationType())) {
    if (engine) FLastError = engine->GetLastError();
    return {};
  }
  const QStringList sheets = engine->SheetNames().isEmpty() ? QStringList{QStringLiteral("-1")} : engine->SheetNames();
  FImpl->Sheets.insert(form.Def.Id, sheets);
  return sheets;
}

bool TDemoWriter::Write(const TDemoForm& form, qint64 organizationId, const TDemoFillContext& fill,
                        const TDemoValues& values) {
  FLastError.clear();
  TWorkContext context = FImpl->Context;
  context.OrganizationId = organizationId;
  context.Period = fill.Period;
  const QString where = QStringLiteral("%1, лист %2, учреждение %3: ").arg(form.Def.Code).arg(fill.SheetIndex).arg(fill.OrgCode);
  TGrid grid, shadow;
  auto engine = OpenEngine(grid, shadow, context, form.Def.Id, &FLastError);
  if (!engine) {
    FLastError.prepend(where);
    return false;
  }
  if (!engine->SelectSheet(fill.SheetIndex, fill.OrgType) || !engine->IsEditable()) {
    FLastError = where + (engine->GetLastError().isEmpty() ? QStringLiteral("отчет нельзя изменить") : engine->GetLastError());
    return false;
  }
  // Single values, and the static cells of a multi-row report, are typed into their cells.
  const TFieldVector& inputs = engine->Model().Fields.UserFieldList();
  for (auto it = values.Fields.cbegin(); it != values.Fields.cend(); ++it) {
    const auto field = std::find_if(inputs.cbegin(), inputs.cend(), [&](const TField& f) { return f.Name == it.key(); });
    if (field == inputs.cend()) {
      FLastError = where + QStringLiteral("в шаблоне нет поля ввода %1").arg(it.key());
      return false;
    }
    // Saving recalculates the computed cells once for all values.
    if (!engine->ApplyCellEdit(field->Row, field->Col, TypedText(it.value()), false)) {
      FLastError = where + it.key() + QStringLiteral(": ") + engine->GetLastError();
      return false;
    }
  }
  // Records are typed into new rows of their groups.
  if (!values.Records.isEmpty()) {
    if (!engine->MultiRow()) {
      FLastError = where + QStringLiteral("у отчета нет групп строк");
      return false;
    }
    for (const TDemoRecord& record : values.Records) {
      QList<QPair<TFieldAttribEnum, QString>> texts;
      for (auto it = record.Values.cbegin(); it != record.Values.cend(); ++it) texts.append({it.key(), TypedText(it.value())});
      if (!engine->AppendTypedRecord(record.Group - 1, texts)) {
        FLastError = where + engine->GetLastError();
        return false;
      }
    }
    engine->Model().Records->Sort();
  }
  if (!engine->Save(THiddenValues::Keep)) {  // nobody to ask: nothing stored is dropped
    FLastError = where + (engine->GetLastError().isEmpty() ? dmDB->GetLastError() : engine->GetLastError());
    return false;
  }
  return true;
}
