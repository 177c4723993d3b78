// rdxctl template dump: the field model the template reader builds, as JSON, in
// grid rows and columns counted from 1 (as the editing engine shows them).
// Needs no database: financing-type ids and catalog look-ups are left out.

#include "Commands.h"
#include "report/FieldPlace.h"
#include "report/Template.h"
#include "xls/Workbook.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString TypeName(TValTypeEnum t) {
  switch (t) {
    case TValTypeEnum::INT: return QStringLiteral("INT");
    case TValTypeEnum::FLT: return QStringLiteral("FLT");
    default: return QStringLiteral("STR");
  }
}

// "code_str" is the line code as stored (a number), "line_code" as the form
// prints it ("010"), empty for a field without a line.
QJsonArray Fields(const TFieldVector& list, const TGrid& grid) {
  QJsonArray out;
  for (const TField& f : list)
    out.append(QJsonObject{{"code", f.Code},
                           {"name", f.Name},
                           {"index", f.Index},
                           {"row", f.Row + 1},
                           {"col", f.Col + 1},
                           {"type", TypeName(f.ValType)},
                           {"attrib", AttribName(f.Attrib)},
                           {"code_str", f.Dynamics.Code_Str},
                           {"line_code", PrintedLineCode(grid, f.Row, f.Dynamics.Code_Str)}});
  return out;
}

QJsonArray Columns(const TFieldAttribEnumArray& cols, const TColFuncList& funcs) {
  QJsonArray out;
  for (int i = 0; i < cols.size(); ++i) {
    QJsonObject o{{"attrib", AttribName(cols[i])}};
    const TColFunc f = i < funcs.size() ? funcs[i] : TColFunc();
    if (f.Kind != COLFUNC_NONE) o.insert(QStringLiteral("func"), QJsonArray{f.Kind, f.From, f.Length});
    out.append(o);
  }
  return out;
}

int TemplateDump(const QStringList& args) {
  QString path;
  int sheet = 0;
  if (!ParseFileAndSheet(args, &path, &sheet)) return 2;
  // The loader reads the first sheet for an index it does not know (all
  // financing types); asked for a sheet by number, the command says so instead.
  {
    TXlsWorkbook book;
    if (QFileInfo(path).isFile() && book.Open(path)) {
      if (sheet >= book.SheetCount())
        return Fail(QStringLiteral("В книге %1 нет листа с номером %2").arg(path).arg(sheet));
      if (sheet > 0 && book.SheetName(0) == QLatin1String("-1"))
        return Fail(QStringLiteral("Шаблон %1 без листов по видам финансового обеспечения (первый лист «-1»): "
                                   "читается только лист 0")
                        .arg(path));
    }
  }
  TTemplateLoader loader;
  TGrid grid, shadow;
  TFieldList fields;
  TRepHeader header;
  if (!loader.Load(path, sheet, grid, shadow, fields, header)) return Fail(loader.GetLastError());
  const TTemplateInfo& info = loader.Info();
  QJsonArray groups;
  for (const TGrp& g : header.GrpList()) {
    QJsonArray totals;
    for (const TTotal& t : g.Totals)
      totals.append(QJsonObject{{"body", QJsonArray{t.BodyR1, t.BodyR2}},
                                {"cols", Columns(t.Cols, t.ColsFunc)},
                                {"hide", t.Hide},
                                {"algorithm", t.Algorithm},
                                {"auto", Fields(t.AutoFieldList, grid)}});
    groups.append(QJsonObject{{"body", QJsonArray{g.BodyR1, g.BodyR2}},
                              {"mode", g.Mode},
                              {"sort", Columns(g.SortCols, g.SortColsFunc)},
                              {"totals_on_top", g.TotalsOnTop},
                              {"totals", totals},
                              {"user", Fields(g.UserFieldList, grid)},
                              {"auto", Fields(g.AutoFieldList, grid)}});
  }
  const QJsonObject root{{"sheet", info.SheetNames.value(info.SheetIndex, QStringLiteral("-1"))},
                         {"fin_code", info.FinCode},
                         {"start_row", info.XlsStartRow},
                         {"report_subcode", header.ReportSubCode()},
                         {"groups", groups},
                         {"user", Fields(fields.UserFieldList(), grid)},
                         {"auto", Fields(fields.AutoFieldList(), grid)},
                         {"const", Fields(fields.ConstFieldList(), grid)}};
  Out() << QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
  return 0;
}

const TCommandRegistration dump({"template", "dump"}, "FILE [--sheet N]",
                                "поля, группы и итоги, которые программа читает из шаблона (JSON); "
                                "листы считаются от 0",
                                TemplateDump);

}  // namespace
