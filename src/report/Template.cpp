#include "report/Template.h"

#include "xls/Workbook.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString TemplateError(const QString& text) { return QStringLiteral("Ошибка в шаблоне: ") + text; }

// Items of a directive list: comma-separated, an item with "(" but no ")" joined
// (with its commas) to the following items up to the one with ")".
QStringList SplitList(const QString& value) {
  QStringList out;
  const QStringList parts = value.split(QLatin1Char(','));
  for (int i = 0; i < parts.size(); ++i) {
    QString item = parts[i];
    if (item.contains(QLatin1Char('(')) && !item.contains(QLatin1Char(')'))) {
      while (i + 1 < parts.size()) {
        item += QLatin1Char(',') + parts[++i];
        if (parts[i].contains(QLatin1Char(')'))) break;
      }
    }
    item = item.trimmed();
    if (!item.isEmpty()) out << item;
  }
  return out;
}

int ToInt(const QString& s) {
  bool ok = false;
  const int n = s.trimmed().toInt(&ok);
  return ok ? n : 0;
}

// Counts and row numbers: 64 bits, so that a value near the int limits can be
// compared and refused instead of overflowing on the way to a grid row.
qint64 ToInt64(const QString& s) {
  bool ok = false;
  const qint64 n = s.trimmed().toLongLong(&ok);
  return ok ? n : 0;
}

// A column item of #SORT or #COLS: FLD_X, or NAME(FLD_X, from, length).
bool ParseColumn(const QString& item, TFieldAttribEnum* attrib, TColFunc* func, QString* error) {
  QString name = item;
  *func = TColFunc();
  const qsizetype open = item.indexOf(QLatin1Char('('));
  if (open >= 0) {
    const QString fn = item.left(open).trimmed();
    QString args = item.mid(open + 1);
    if (args.endsWith(QLatin1Char(')'))) args.chop(1);
    const QStringList a = args.split(QLatin1Char(','));
    name = a.value(0).trimmed();
    func->Kind = fn == QLatin1String("ACTPAS") ? COLFUNC_ACTPAS : COLFUNC_SUBSTR;
    func->From = ToInt(a.value(1));
    func->Length = ToInt(a.value(2));
  }
  const std::optional<TFieldAttribEnum> a = AttribByName(name.trimmed());
  if (!a) {
    *error = TemplateError(QStringLiteral("неизвестный реквизит \"%1\"").arg(name));
    return false;
  }
  *attrib = *a;
  return true;
}

bool ParseColumns(const QString& value, TFieldAttribEnumArray* cols, TColFuncList* funcs, QString* error) {
  cols->clear();
  funcs->clear();
  for (const QString& item : SplitList(value)) {
    TFieldAttribEnum a;
    TColFunc f;
    if (!ParseColumn(item, &a, &f, error)) return false;
    cols->append(a);
    funcs->append(f);
  }
  return true;
}

TGrp NewGroup() {
  TGrp g;
  return g;
}

}  // namespace

TColor FromWindowsColor(uint32_t c) {
  return TColor(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
}

int GrpRowsEnd(const TGrp& g) {
  int end = g.BodyR2;
  for (const TTotal& t : g.Totals) end = std::max(end, t.BodyR2);
  return end;
}

// ---------------------------------------------------------------------------
// Cell markers

bool ParseCellMarker(const QString& text, int col, int row, int& lineCode, TField& field, QString* visible,
                     QString* error) {
  const QString trimmed = text.trimmed();
  if (!trimmed.contains(QLatin1Char('&'))) return false;
  // Trailing white space (a cell text never keeps it).
  qsizetype end = text.size();
  while (end > 0 && text[end - 1].isSpace()) --end;
  const QString full = text.left(end);
  const qsizetype amp = full.indexOf(QLatin1Char('&'));
  if (visible) *visible = full.left(amp);
  // The marker runs from after the first "&" to before the closing character.
  QString marker = full.mid(amp + 1);
  if (!marker.isEmpty()) marker.chop(1);
  field = TField();
  field.Col = col;
  field.Row = row;
  bool started = false;
  for (const QString& raw : marker.toUpper().split(QLatin1Char(';'))) {
    const QString item = raw.trimmed();
    if (item.isEmpty()) continue;
    const QChar k = item[0];
    if ((k == QLatin1Char('U') || k == QLatin1Char('A') || k == QLatin1Char('C')) && item.size() >= 3 &&
        QStringLiteral("SIF").contains(item[1])) {
      const qsizetype eq = item.indexOf(QLatin1Char('='));
      const QString number = item.mid(3, eq < 0 ? -1 : eq - 3);
      bool ok = false;
      const int index = number.toInt(&ok);
      if (!ok) {
        if (error)
          *error = TemplateError(QStringLiteral("номер поля \"%1\" не является числом (строка %2, колонка %3)")
                                     .arg(item)
                                     .arg(row + 1)
                                     .arg(col + 1));
        return true;
      }
      field.Index = index;
      field.Code = item;
      field.Name = eq < 0 ? item : item.left(eq);
      field.ValueStr.clear();
      field.ValueInt = 0;
      field.ValueFlt = 0;
      field.ValType = item[1] == QLatin1Char('S')   ? TValTypeEnum::STR
                      : item[1] == QLatin1Char('I') ? TValTypeEnum::INT
                                                    : TValTypeEnum::FLT;
      field.Attrib = FLD_STANDARD;
      field.Dynamics = TDynamicsField();
      field.Dynamics.Code_Str = k == QLatin1Char('C') ? 0 : lineCode;
      started = true;
    } else if (k == QLatin1Char('S') && item.size() > 1 && item[1].isDigit()) {
      lineCode = ToInt(item.mid(1));
      field.Dynamics.Code_Str = lineCode;
    } else if (item.startsWith(QLatin1String("PK_")) || item.startsWith(QLatin1String("FLD_"))) {
      const QString name = QStringLiteral("FLD_") + item.mid(item.indexOf(QLatin1Char('_')) + 1);
      if (name == QLatin1String("FLD_FID")) {
        field.Attrib = FLD_FIN;
        field.Calculated = true;
      } else {
        const std::optional<TFieldAttribEnum> a = AttribByName(name);
        if (!a) {
          if (error)
            *error = TemplateError(
                QStringLiteral("неизвестный реквизит \"%1\" (строка %2, колонка %3)").arg(item).arg(row + 1).arg(col + 1));
          return true;
        }
        field.Attrib = *a;
        field.Calculated = false;
      }
    }
  }
  Q_UNUSED(started);
  return true;
}

// ---------------------------------------------------------------------------
// Directives

namespace {

// The state of reading one sheet's directive rows: the group and the total the
// following directives apply to, and the rows a sheet has room for.
class TDirectiveReader {
 public:
  TDirectiveReader(TRepHeader& header, int startRow, QString* error)
      : header_(header), startRow_(startRow), formRows_(qint64(kXlsMaxRows) - (startRow - 1)), error_(error) {}

  // Applies one "#KEY=value" row. False, with the error, when the template is refused.
  bool Apply(const QString& line);
  // The checks that need every directive read.
  bool Finish();

 private:
  using THandler = bool (TDirectiveReader::*)(const QString& key, const QString& value);
  struct TDirective {
    const char* Key;
    THandler Handler;
  };
  static const TDirective kDirectives[];

  // Header settings.
  bool StaticGroup(const QString&, const QString& v) {
    header_.SetStaticGrp(ToInt(v));
    return true;
  }
  bool ReportSubCode(const QString&, const QString& v) {
    header_.SetReportSubCode(v);
    return true;
  }
  bool NumbersPositive(const QString&, const QString& v) {
    header_.SetNumbersPositive(v == QLatin1String("1"));
    return true;
  }
  bool Filter(const QString&, const QString& v) {
    header_.SetFilter(ToInt(v));
    return true;
  }
  bool AccWoFin(const QString&, const QString& v) {
    header_.SetAccWoFin(ToInt(v));
    return true;
  }
  bool GroupsCount(const QString& key, const QString& value);
  // The current group and its settings.
  bool Group(const QString& key, const QString& value);
  bool Sort(const QString& key, const QString& value);
  bool TotalsOnTop(const QString& key, const QString& value);
  bool Body(const QString& key, const QString& value);
  bool Mode(const QString& key, const QString& value);
  bool RowValid(const QString& key, const QString& value);
  bool RowsUnique(const QString& key, const QString& value);
  bool RowPadFunc(const QString& key, const QString& value);
  bool TotalsCount(const QString& key, const QString& value);
  // The current total of the group and its settings.
  bool Total(const QString& key, const QString& value);
  bool Cols(const QString& key, const QString& value);
  bool Hide(const QString& key, const QString& value);
  bool Algorithm(const QString& key, const QString& value);

  bool Fail(const QString& text) {
    if (error_) *error_ = TemplateError(text);
    return false;
  }
  qint64 ToGrid(qint64 sheetRow) const { return sheetRow - startRow_ + 1; }
  qint64 TotalCount(int except) const {
    qint64 n = 0;
    for (int i = 0; i < header_.GrpList().size(); ++i)
      if (i != except) n += header_.GrpList()[i].Totals.size();
    return n;
  }
  TGrp* CurrentGroup(const QString& key) {
    TGrp* grp = header_.Grp(g_);
    if (!grp && error_) *error_ = TemplateError(QStringLiteral("директива %1 вне объявленных групп").arg(key));
    return grp;
  }
  TTotal* CurrentTotal(const QString& key) {
    TGrp* grp = CurrentGroup(key);
    if (!grp) return nullptr;
    if (t_ < 0 || t_ >= grp->Totals.size()) {
      if (error_)
        *error_ = TemplateError(QStringLiteral("директива %1 вне объявленных итогов группы %2").arg(key).arg(g_ + 1));
      return nullptr;
    }
    return &grp->Totals[t_];
  }

  TRepHeader& header_;
  const int startRow_;
  // Grid rows (1-based) run from the first row after the directives to the
  // last row a sheet can hold; no group, total or padding may need more.
  const qint64 formRows_;
  QString* error_;
  int g_ = -1;  // the current group
  int t_ = -1;  // the current total of the group
};

const TDirectiveReader::TDirective TDirectiveReader::kDirectives[] = {
    {"#STATIC_GROUP", &TDirectiveReader::StaticGroup},
    {"#REPORTSUBCODE", &TDirectiveReader::ReportSubCode},
    {"#NUMBERS_POSITIVE", &TDirectiveReader::NumbersPositive},
    {"#FILTER", &TDirectiveReader::Filter},
    {"#ACCWOFIN", &TDirectiveReader::AccWoFin},
    {"#GROUPS_COUNT", &TDirectiveReader::GroupsCount},
    {"#GROUP", &TDirectiveReader::Group},
    {"#SORT", &TDirectiveReader::Sort},
    {"#TOTALSONTOP", &TDirectiveReader::TotalsOnTop},
    {"#BODY", &TDirectiveReader::Body},
    {"#MODE", &TDirectiveReader::Mode},
    {"#ROWVALID", &TDirectiveReader::RowValid},
    {"#ROWSUNIQUE", &TDirectiveReader::RowsUnique},
    {"#ROWPADFUNC", &TDirectiveReader::RowPadFunc},
    {"#TOTALS_COUNT", &TDirectiveReader::TotalsCount},
    {"#TOTAL", &TDirectiveReader::Total},
    {"#COLS", &TDirectiveReader::Cols},
    {"#HIDE", &TDirectiveReader::Hide},
    {"#ALGORITHM", &TDirectiveReader::Algorithm},
};

bool TDirectiveReader::Apply(const QString& line) {
  const QString key = line.section(QLatin1Char('='), 0, 0).trimmed().toUpper();
  const QString value = line.section(QLatin1Char('='), 1, 1).trimmed().toUpper();
  for (const TDirective& d : kDirectives)
    if (key == QLatin1String(d.Key)) return (this->*d.Handler)(key, value);
  return true;  // unknown keys are ignored
}

bool TDirectiveReader::GroupsCount(const QString&, const QString& value) {
  const qint64 n = ToInt64(value);
  if (n < 0 || n > formRows_)
    return Fail(QStringLiteral("директива #GROUPS_COUNT=%1: число групп должно быть от 0 до %2 "
                               "(строк, которые лист вмещает под директивами)")
                    .arg(value)
                    .arg(formRows_));
  header_.GrpList().clear();
  for (qint64 i = 0; i < n; ++i) header_.GrpList().append(NewGroup());
  return true;
}

bool TDirectiveReader::Group(const QString& key, const QString& value) {
  const qint64 n = ToInt64(value);
  g_ = n >= 1 && n <= header_.GrpList().size() ? int(n - 1) : -1;
  t_ = -1;
  return CurrentGroup(key) != nullptr;
}

bool TDirectiveReader::Sort(const QString& key, const QString& value) {
  TGrp* grp = CurrentGroup(key);
  return grp && ParseColumns(value, &grp->SortCols, &grp->SortColsFunc, error_);
}

bool TDirectiveReader::TotalsOnTop(const QString& key, const QString& value) {
  TGrp* grp = CurrentGroup(key);
  if (!grp) return false;
  grp->TotalsOnTop = value == QLatin1String("1");
  return true;
}

bool TDirectiveReader::Body(const QString& key, const QString& value) {
  const QStringList rows = SplitList(value);
  const qint64 first = ToGrid(ToInt64(rows.value(0)));
  const qint64 last = rows.size() > 1 ? ToGrid(ToInt64(rows[1])) : first;
  if (first < 1 || last < first || last > formRows_)
    return Fail(QStringLiteral("директива #BODY=%1 указывает на строки вне формы (допустимы строки листа с %2 по %3)")
                    .arg(value)
                    .arg(startRow_)
                    .arg(kXlsMaxRows));
  const int r1 = int(first), r2 = int(last);
  if (t_ == -1) {
    TGrp* grp = CurrentGroup(key);
    if (!grp) return false;
    grp->UserFieldList.clear();
    grp->AutoFieldList.clear();
    grp->BodyR1 = r1;
    grp->BodyR2 = r2;
  } else {
    TTotal* tot = CurrentTotal(key);
    if (!tot) return false;
    tot->AutoFieldList.clear();
    tot->BodyR1 = r1;
    tot->BodyR2 = r2;
  }
  return true;
}

bool TDirectiveReader::Mode(const QString& key, const QString& value) {
  TGrp* grp = CurrentGroup(key);
  if (!grp) return false;
  grp->Mode = ToInt(value);
  return true;
}

bool TDirectiveReader::RowValid(const QString& key, const QString& value) {
  TGrp* grp = CurrentGroup(key);
  if (!grp) return false;
  grp->RowValidCols.clear();
  for (const QString& item : SplitList(value)) grp->RowValidCols << item.toUpper();
  return true;
}

bool TDirectiveReader::RowsUnique(const QString& key, const QString& value) {
  TGrp* grp = CurrentGroup(key);
  if (!grp) return false;
  grp->RowsUnique = value == QLatin1String("1");
  return true;
}

bool TDirectiveReader::RowPadFunc(const QString& key, const QString& value) {
  TGrp* grp = CurrentGroup(key);
  if (!grp) return false;
  grp->RowPadFunc = nullptr;
  grp->RowPadNum = 0;
  const QString name = value.section(QLatin1Char('('), 0, 0).trimmed();
  const QStringList args = value.section(QLatin1Char('('), 1).remove(QLatin1Char(')')).split(QLatin1Char(','));
  grp->RowPadFunc = PadGroupFuncByName(name);
  if (!grp->RowPadFunc) {
    // The group is padded with empty records up to this many: each takes rows of the sheet.
    const qint64 n = ToInt64(args.value(1));
    if (n > formRows_)
      return Fail(QStringLiteral("директива #ROWPADFUNC=%1 требует больше строк, чем лист вмещает под директивами (%2)")
                      .arg(value)
                      .arg(formRows_));
    grp->RowPadNum = int(std::max<qint64>(n, 0));
  }
  return true;
}

bool TDirectiveReader::TotalsCount(const QString& key, const QString& value) {
  TGrp* grp = CurrentGroup(key);
  if (!grp) return false;
  // Every group and every total takes rows of its own.
  const qint64 n = ToInt64(value);
  const qint64 room = formRows_ - header_.GrpList().size() - TotalCount(g_);
  if (n < 0 || n > room)
    return Fail(QStringLiteral("директива #TOTALS_COUNT=%1: число итогов группы %2 должно быть от 0 до %3 "
                               "(групп и итогов вместе не больше, чем строк, которые лист вмещает под директивами)")
                    .arg(value)
                    .arg(g_ + 1)
                    .arg(std::max<qint64>(room, 0)));
  grp->Totals.clear();
  for (qint64 i = 0; i < n; ++i) grp->Totals.append(TTotal());
  return true;
}

bool TDirectiveReader::Total(const QString& key, const QString& value) {
  const TGrp* grp = header_.Grp(g_);
  const qint64 n = ToInt64(value);
  t_ = grp && n >= 1 && n <= grp->Totals.size() ? int(n - 1) : -1;
  return CurrentTotal(key) != nullptr;
}

bool TDirectiveReader::Cols(const QString& key, const QString& value) {
  TTotal* tot = CurrentTotal(key);
  return tot && ParseColumns(value, &tot->Cols, &tot->ColsFunc, error_);
}

bool TDirectiveReader::Hide(const QString& key, const QString& value) {
  TTotal* tot = CurrentTotal(key);
  if (!tot) return false;
  tot->Hide = value == QLatin1String("1");
  return true;
}

bool TDirectiveReader::Algorithm(const QString& key, const QString& value) {
  TTotal* tot = CurrentTotal(key);
  if (!tot) return false;
  tot->Algorithm = ToInt(value);
  return true;
}

bool TDirectiveReader::Finish() {
  // Padding fills whole records: the padded rows of a group must fit the sheet too.
  for (int i = 0; i < header_.GrpList().size(); ++i) {
    const TGrp& grp = header_.GrpList()[i];
    const qint64 recordRows = std::max(grp.BodyR2 - grp.BodyR1 + 1, 1);
    if (!grp.RowPadFunc && qint64(grp.RowPadNum) * recordRows > formRows_)
      return Fail(QStringLiteral("директива #ROWPADFUNC группы %1 требует %2 строк, а лист вмещает под директивами %3")
                      .arg(i + 1)
                      .arg(qint64(grp.RowPadNum) * recordRows)
                      .arg(formRows_));
  }
  return true;
}

}  // namespace

bool ReadTemplateDirectives(TXlsWorkbook& book, TRepHeader& header, int* startRow, QString* error) {
  // The directive rows first: the conversion of #BODY rows needs the start row.
  QStringList lines;
  int row = 1;
  const int last = book.LastRow();
  for (; row <= last; ++row) {
    const QString t = book.CellText(row, 1).trimmed();
    if (!t.startsWith(QLatin1Char('#'))) break;
    lines << t;
  }
  *startRow = row;
  TDirectiveReader reader(header, *startRow, error);
  for (const QString& line : lines)
    if (!reader.Apply(line)) return false;
  return reader.Finish();
}

// ---------------------------------------------------------------------------
// Loading

bool TTemplateLoader::Fail(const QString& text) {
  lastError_ = text;
  return false;
}

bool TTemplateLoader::Load(const QString& path, int sheetIndex, TGrid& grid, TGrid& shadow, TFieldList& fields,
                           TRepHeader& header) {
  lastError_.clear();
  if (!QFileInfo(path).isFile()) return Fail(QStringLiteral("Файл с шаблоном не найден!"));
  TXlsWorkbook book;
  if (!book.Open(path)) return Fail(book.GetLastError());

  info_ = TTemplateInfo();
  info_.FileName = path;
  const QString base = QFileInfo(path).completeBaseName();
  info_.ReportVer = base.right(3);
  const QStringList names = book.SheetNames();
  if (!names.isEmpty() && names[0] == QLatin1String("-1")) {
    info_.FinCode = QStringLiteral("1");
    info_.SheetIndex = 0;
  } else {
    info_.SheetNames = names;
    if (sheetIndex >= 0 && sheetIndex < names.size()) {
      info_.SheetIndex = sheetIndex;
      info_.FinCode = names[sheetIndex].section(QLatin1Char(';'), 0, 0).trimmed();
    } else {
      info_.SheetIndex = 0;
      info_.FinCode = QStringLiteral("0");
    }
  }
  info_.FinId = info_.FinCode == QLatin1String("0") ? 0 : (FinIdOf ? FinIdOf(info_.FinCode) : 0);

  header.Reset();
  grid.Clear();
  shadow.Clear();

  // The sheet of the financing type: the one whose first ";"-word is the code;
  // when there is none (all types, or a "-1" template) the first sheet.
  int sheet = -1;
  for (int i = 0; i < names.size(); ++i)
    if (names[i].section(QLatin1Char(';'), 0, 0).trimmed() == info_.FinCode) sheet = i;
  if (sheet < 0) sheet = 0;

  QString directiveError;
  TXlsImportOptions options;
  options.OnStartImport = [&](TXlsWorkbook& b, int& startRow) {
    info_.ActiveSheet = b.SelectedSheet();
    if (!ReadTemplateDirectives(b, header, &startRow, &directiveError)) startRow = b.LastRow() + 1;
    info_.XlsStartRow = startRow;
  };
  if (!book.ImportSheet(sheet, grid, options)) return Fail(book.GetLastError());
  if (!directiveError.isEmpty()) return Fail(directiveError);
  if (grid.RowCount() <= 1 && sheet != 0) {
    header.Reset();
    if (!book.ImportSheet(0, grid, options)) return Fail(book.GetLastError());
    if (!directiveError.isEmpty()) return Fail(directiveError);
  }
  // Page breaks come in sheet rows: make them grid rows, with or without groups.
  grid.ShiftPageBreaks(1 - info_.XlsStartRow);
  if (!header.GrpList().isEmpty()) {
    // The picture of the repeated rows, with the same start row as the grid.
    TXlsImportOptions same;
    same.StartRow = info_.XlsStartRow;
    if (!book.ImportSheet(info_.ActiveSheet, shadow, same)) return Fail(book.GetLastError());
    shadow.ShiftPageBreaks(1 - info_.XlsStartRow);
  }
  fields.UserFieldList().clear();
  fields.AutoFieldList().clear();
  fields.ConstFieldList().clear();
  return ReadTemplateFromXLS(grid, shadow, fields, header);
}

bool TTemplateLoader::ReadTemplateFromXLS(TGrid& grid, TGrid& shadow, TFieldList& fields, TRepHeader& header) {
  QList<TGrp>& groups = header.GrpList();
  for (TGrp& g : groups) {
    g.R1 = g.BodyR1;
    g.R2 = GrpRowsEnd(g);
    g.Count = 0;
    for (const TTotal& t : g.Totals)
      if (t.BodyR1 < 1 || t.BodyR2 < t.BodyR1)
        return Fail(TemplateError(QStringLiteral("для итога группы не указаны строки (#BODY)")));
  }
  int lineCode = 0;
  // Only the rows and cells the sheet holds are walked: its declared size costs nothing.
  for (int r = grid.NextStoredRow(0); r < grid.RowCount(); r = grid.NextStoredRow(r + 1)) {
    // The kind of the row: a body row or a total row of a group, or static.
    const int gi = header.GetGrpByRow(r);
    TGrp* grp = gi >= 0 ? &groups[gi] : nullptr;
    bool body = false;
    TTotal* total = nullptr;
    if (grp) {
      if (r >= grp->BodyR1 - 1 && r <= grp->BodyR2 - 1) {
        body = true;
      } else {
        for (TTotal& t : grp->Totals) {
          if (r >= t.BodyR1 - 1 && r <= t.BodyR2 - 1) {
            total = &t;
            break;
          }
        }
      }
    }
    for (int c = 0; c < grid.StoredCols(r); ++c) {
      const QString text = grid.Text(r, c);
      if (!text.trimmed().contains(QLatin1Char('&'))) continue;
      TField f;
      QString visible, error;
      ParseCellMarker(text, c, r, lineCode, f, &visible, &error);
      if (!error.isEmpty()) return Fail(error);
      grid.SetText(r, c, visible);
      if (f.Code.isEmpty()) continue;  // a marker without a field
      if (IsConstField(f)) {
        TFieldList::AddField(fields.ConstFieldList(), f);
      } else if (IsAutoField(f)) {
        if (grp && (body || total)) {
          f.Dynamics.GroupIndex = gi + 1;
          f.Dynamics.IndexEnd = c;
          (body ? grp->AutoFieldList : total->AutoFieldList).append(f);
        } else {
          TFieldList::AddField(fields.AutoFieldList(), f);
        }
      } else if (grp && body) {
        f.Dynamics.GroupIndex = gi + 1;
        f.Dynamics.IndexEnd = c;
        grp->UserFieldList.append(f);
      } else {
        TFieldList::AddField(fields.UserFieldList(), f);
      }
    }
  }
  // The shadow grid is the picture rows are rendered from: markers become their visible text there too.
  for (int r = shadow.NextStoredRow(0); r < shadow.RowCount(); r = shadow.NextStoredRow(r + 1)) {
    for (int c = 0; c < shadow.StoredCols(r); ++c) {
      const QString text = shadow.Text(r, c);
      if (!text.trimmed().contains(QLatin1Char('&'))) continue;
      TField f;
      QString visible;
      int ignoredLine = 0;
      if (ParseCellMarker(text, c, r, ignoredLine, f, &visible, nullptr)) shadow.SetText(r, c, visible);
    }
  }
  // Computed cells are yellow in the template; they take the colours of the settings.
  for (TGrid* gr : {&grid, &shadow}) {
    for (int r = gr->NextStoredRow(0); r < gr->RowCount(); r = gr->NextStoredRow(r + 1)) {
      for (int c = 0; c < gr->StoredCols(r); ++c) {
        if (gr->CellStyle(r, c).Fill != TColor(0xFFFF00)) continue;
        gr->SetCellFill(r, c, AutosumFill);
        gr->SetCellFontColor(r, c, AutosumFont);
      }
    }
  }
  TFieldList::SortByRowColIndex(fields.UserFieldList());
  TFieldList::SortByIndex(fields.AutoFieldList());
  TFieldList::SortByIndex(fields.ConstFieldList());
  info_.FieldIndex = fields.UserFieldList().isEmpty() ? 0 : fields.UserFieldList().first().Index - 1;
  return true;
}
