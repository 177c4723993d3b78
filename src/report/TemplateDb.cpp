#include "report/TemplateDb.h"

#include "db/DBManager.h"
#include "report/Template.h"
#include "core/ProgramPaths.h"
#include "util/Utils.h"
#include "xls/Workbook.h"

#include <QDir>

bool SyncTemplateWithDB(TdmDB& db, const TFieldList& fields, qint64 reportId) {
  for (const TField& f : fields.UserFieldList())
    if (db.FormMeta_Syn(reportId, f.Code, f.Name, int(f.ValType)) < 0) return false;
  return true;
}

QString TemplatePath(TdmDB& db, qint64 reportId, const QDate& period, const QString& templatesDir) {
  const QString name = db.Template_GetFileName(reportId, period);
  if (name.isEmpty()) return QString();
  const QString dir = IncludeTrailingPathDelimiter(templatesDir.isEmpty() ? QStringLiteral("TEMPLATES/") : templatesDir);
  return (QDir::isAbsolutePath(dir) ? dir : ProgramDir() + dir) + name;
}

void ReadConst(TdmDB& db, const TFieldList& fields, const TConstContext& ctx, TGrid& grid, TRekvArray& rekv) {
  const qint64 header = db.FormHeaders_Exist(ctx.OrganizationId, ctx.ReportId, ctx.Period, ctx.FinId, ctx.OrgType)
                            ? db.FormHeaders_Get(ctx.OrganizationId, ctx.ReportId, ctx.Period, ctx.FinId, ctx.OrgType)
                            : -1;
  rekv = TRekvArray();
  if (header > 0) {
    db.FormHeaders_GetRekv(header, rekv);
  } else {
    db.OrgRekv_GetRekv(ctx.OrganizationId, rekv);
    rekv[REKV_DATEC] = DateToGenitiveText(QDate::currentDate());
  }
  for (const TField& f : fields.ConstFieldList()) {
    QString value;
    if (f.Attrib == FLD_PERIOD) {
      value = TUtils::IncDate(ctx.Period, 0, 1, 0).toString(QStringLiteral("dd.MM.yyyy"));
    } else if (f.Attrib == FLD_ORG) {
      value = ctx.FullOrgName
                  ? db.Catalog_GetFieldById(QStringLiteral("ORGANIZATIONS"), ctx.OrganizationId, QStringLiteral("ORGFULLNAME"))
                        .toString()
                  : db.Organizations_GetNameById(ctx.OrganizationId);
    } else if (f.Attrib == FLD_FIN && f.Calculated) {
      const QString c = ctx.FinCode;
      if (c == QLatin1String("2") || c == QLatin1String("4"))
        value = QStringLiteral("Деятельность по оказанию услуг, работ");
      else if (c == QLatin1String("5") || c == QLatin1String("6"))
        value = QStringLiteral("Деятельность с целевыми средствами");
      else if (c == QLatin1String("3"))
        value = QStringLiteral("Средства во временном распоряжении");
    } else if (f.Attrib == FLD_FIN) {
      value = db.Catalog_GetNameByCode(QStringLiteral("FIN"), ctx.FinCode);
    } else {
      const qsizetype eq = f.Code.indexOf(QLatin1Char('='));
      if (eq < 0) continue;  // no requisite: the cell keeps its text
      const std::optional<TRekvAttribEnum> r = RekvByName(f.Code.mid(eq + 1));
      if (!r) continue;
      value = FieldValueToText(rekv[*r]);
    }
    grid.SetText(f.Row, f.Col, grid.Text(f.Row, f.Col) + value);
  }
}

bool BuildTemplateLineTable(TdmDB& db, int sheet, int firstRow, int lastRow, bool full, const QList<int>& cols,
                            const QDate& period, qint64 reportId, const QString& templatesDir, QString* error) {
  const QString path = TemplatePath(db, reportId, period, templatesDir);
  TXlsWorkbook book;
  if (path.isEmpty() || !book.Open(path)) {
    if (error) *error = path.isEmpty() ? QStringLiteral("Файл с шаблоном не найден!") : book.GetLastError();
    return false;
  }
  if (!book.SelectSheet(sheet)) {
    if (error) *error = book.GetLastError();
    return false;
  }
  const int first = firstRow <= 0 ? 1 : firstRow;
  const int last = lastRow <= 0 ? book.LastRow() : lastRow;
  const int lastCol = book.LastCol();
  int lineCode = 0;
  for (int r = first; r <= last; ++r) {
    bool isLine = false;
    for (int c = 1; c <= lastCol; ++c) {
      TField f;
      QString visible;
      if (!ParseCellMarker(book.CellText(r, c), c - 1, r - 1, lineCode, f, &visible, nullptr)) continue;
      if (f.Code.isEmpty() || f.Code.contains(QLatin1String("CS_"))) continue;
      const QString code = f.Code.section(QLatin1Char('='), 0, 0);
      if (db.TempFormMeta_Syn(reportId, code, f.Name, int(f.ValType), r, c, full) > 0) isLine = true;
    }
    if (!isLine || cols.size() < 2) continue;
    const int nameCol = cols[1];
    QString name = book.CellText(r, nameCol);
    int nameRow = r;
    const QString lower = name.toLower().trimmed();
    if ((lower.startsWith(QStringLiteral("в том числе")) || lower.startsWith(QStringLiteral("из них"))) &&
        lower.endsWith(QLatin1Char(':'))) {
      nameRow = r + 1;
      name = book.CellText(nameRow, nameCol);
    }
    name = QString(4 * book.CellIndent(nameRow, nameCol), QLatin1Char(' ')) + name;
    QString extra;
    for (int i = 2; i < cols.size(); ++i) extra += book.CellText(r, cols[i]);
    if (!db.TempFormStrs_Syn(reportId, r, book.CellText(r, cols[0]), name, extra)) {
      if (error) *error = db.GetLastError();
      return false;
    }
  }
  return true;
}
