#include "report/FieldPlace.h"

#include "report/FieldEntity.h"
#include "report/Template.h"
#include "report/TemplateDb.h"
#include "xls/Grid.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// A cell read through the merge that covers it.
QString CellText(const TGrid& grid, int row, int col) {
  if (const TMerge* m = grid.MergeAt(row, col)) {
    row = m->Row1;
    col = m->Col1;
  }
  if (grid.HasNumber(row, col)) {
    const double v = grid.Number(row, col);
    return v == double(qint64(v)) ? QString::number(qint64(v)) : QString::number(v);
  }
  return grid.Text(row, col).trimmed();
}

// A cell holding a whole number and nothing else.
std::optional<int> WholeNumber(const QString& text) {
  static const QRegularExpression digits(QStringLiteral("^\\d{1,4}$"));
  if (!digits.match(text).hasMatch()) return std::nullopt;
  return text.toInt();
}

// Whether a row numbers the graphs: whole numbers, ascending from left to
// right, in three cells at least (a merged cell counts once).
bool NumbersGraphs(const TGrid& grid, int row) {
  int count = 0, last = 0;
  for (int c = 0; c < grid.ColCount(); ++c) {
    if (const TMerge* m = grid.MergeAt(row, c); m && (m->Col1 != c || m->Row1 != row)) continue;
    const QString text = CellText(grid, row, c);
    if (text.isEmpty()) continue;
    const std::optional<int> n = WholeNumber(text);
    if (!n || *n <= last) return false;
    last = *n;
    ++count;
  }
  return count >= 3;
}

const TField* FindField(const TFieldList& fields, const QString& code) {
  const QString name = code.section(QLatin1Char('='), 0, 0).trimmed().toUpper();
  if (name.isEmpty()) return nullptr;
  for (const TFieldVector* list : {&fields.UserFieldList(), &fields.AutoFieldList()})
    for (const TField& f : *list)
      if (f.Name.trimmed().toUpper() == name) return &f;
  return nullptr;
}

}  // namespace

QString PrintedLineCodeIn(const TGrid& grid, int row, int lineCode) {
  if (lineCode <= 0 || row < 0 || row >= grid.RowCount()) return QString();
  // Line codes run to five digits ("00100"); graph numbers are shorter.
  static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
  for (int c = 0; c < grid.ColCount(); ++c) {
    const QString text = CellText(grid, row, c);
    if (digits.match(text).hasMatch() && text.toInt() == lineCode) return text;
  }
  return QString();
}

QString PrintedLineCode(const TGrid& grid, int row, int lineCode) {
  if (lineCode <= 0) return QString();
  const QString printed = PrintedLineCodeIn(grid, row, lineCode);
  return printed.isEmpty() ? QString::number(lineCode) : printed;
}

QString CellPlaceText(const TGrid& grid, int row, int col, int lineCode) {
  if (row < 0 || col < 0 || row >= grid.RowCount() || col >= grid.ColCount()) return QString();
  const QString line = PrintedLineCodeIn(grid, row, lineCode);
  QString graph;
  for (int r = row - 1; r >= 0; --r)
    if (NumbersGraphs(grid, r)) {
      graph = CellText(grid, r, col);
      break;
    }
  QStringList parts;
  if (!line.isEmpty()) parts << QStringLiteral("стр. ") + line;
  if (!graph.isEmpty()) parts << QStringLiteral("гр. ") + graph;
  return parts.join(QStringLiteral(", "));
}

QString FieldPlaceText(const TGrid& grid, const TFieldList& fields, const QString& code) {
  const TField* field = FindField(fields, code);
  if (!field) return QString();
  return CellPlaceText(grid, field->Row, field->Col, field->Dynamics.Code_Str);
}

QString FieldPlaceText(TdmDB& db, qint64 reportId, const QDate& period, const QString& templatesDir, const QString& code) {
  if (reportId <= 0) return QString();
  const QString path = TemplatePath(db, reportId, period, templatesDir);
  if (path.isEmpty()) return QString();
  // The sheets of one template file, read as they are needed.
  struct TSheet {
    TGrid Grid;
    TFieldList Fields;
  };
  struct TSheets {
    int Count = 1;
    QList<std::shared_ptr<TSheet>> Read;
    bool Failed = false;
  };
  static QHash<QString, std::shared_ptr<TSheets>> cache;
  // A template changed on disk is read again.
  std::shared_ptr<TSheets>& sheets = cache[path + QLatin1Char('|') + QFileInfo(path).lastModified().toString(Qt::ISODateWithMs)];
  if (!sheets) sheets = std::make_shared<TSheets>();
  for (int i = 0; i < sheets->Count; ++i) {
    if (i >= sheets->Read.size()) {
      if (sheets->Failed) return QString();
      auto sheet = std::make_shared<TSheet>();
      TTemplateLoader loader;
      TGrid shadow;
      TRepHeader header;
      if (!loader.Load(path, i, sheet->Grid, shadow, sheet->Fields, header)) {
        sheets->Failed = true;
        return QString();
      }
      sheets->Count = std::max<int>(1, int(loader.Info().SheetNames.size()));
      sheets->Read << sheet;
    }
    const QString place = FieldPlaceText(sheets->Read[i]->Grid, sheets->Read[i]->Fields, code);
    if (!place.isEmpty()) return place;
  }
  return QString();
}
