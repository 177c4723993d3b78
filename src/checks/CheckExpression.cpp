#include "checks/CheckExpression.h"

#include <QRegularExpression>

#include <cmath>

namespace {

bool IsOperator(QChar c) {
  return c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('*') || c == QLatin1Char('/') ||
         c == QLatin1Char('!');
}

struct TMarker {
  const char* Text;
  TCheckOperandKind Kind;
};

// "$count" is read before the others: its operand is delimited by "^", not by operators.
const TMarker kMarkers[] = {
    {"$sch", TCheckOperandKind::AccountSum}, {"#sch", TCheckOperandKind::AccountDiff},
    {"$str", TCheckOperandKind::LineSum},    {"#str", TCheckOperandKind::LineSumAbs},
    {"$kosgu", TCheckOperandKind::Kosgu},    {"$kvr", TCheckOperandKind::Kvr},
    {"$grp", TCheckOperandKind::Group},      {"$meta", TCheckOperandKind::Meta},
    {"$count", TCheckOperandKind::Count},
};

const QLatin1String kCount("$count");

bool StartsWithNoCase(const QString& text, qsizetype pos, QLatin1String word) {
  return text.size() - pos >= word.size() && QStringView(text).mid(pos, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// A decimal column number 1..14; 0 when it is not one.
int DecimalColumn(const QString& text) {
  bool ok = false;
  const int n = text.toInt(&ok);
  return ok && n >= 1 && n <= 14 && !text.startsWith(QLatin1Char('+')) ? n : 0;
}

// One hexadecimal digit per column: "1".."9", "A".."E" (1..14).
bool HexColumns(const QString& text, QList<int>* columns) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    const char ch = c.toUpper().toLatin1();
    if (ch >= '1' && ch <= '9')
      columns->append(ch - '0');
    else if (ch >= 'A' && ch <= 'E')
      columns->append(ch - 'A' + 10);
    else
      return false;
  }
  return true;
}

// Fills the kind, code and columns of an operand delimited by operators; the
// reason when it cannot be read.
QString ClassifyOperand(TCheckCell* cell) {
  const QString& text = cell->Text;
  if (text.isEmpty()) {
    cell->Kind = TCheckOperandKind::Empty;
    return QString();
  }
  if (text.startsWith(QLatin1Char('$')) || text.startsWith(QLatin1Char('#'))) {
    const TMarker* marker = nullptr;
    for (const TMarker& m : kMarkers)
      if (StartsWithNoCase(text, 0, QLatin1String(m.Text)) && (!marker || qstrlen(m.Text) > qstrlen(marker->Text)))
        marker = &m;
    if (!marker) return QStringLiteral("Неизвестный вид операнда «%1»").arg(text);
    cell->Kind = marker->Kind;
    const QString arg = text.mid(qsizetype(qstrlen(marker->Text))).trimmed();
    const qsizetype underscore = arg.indexOf(QLatin1Char('_'));
    cell->Code = underscore < 0 ? arg : arg.left(underscore).trimmed();
    const QString columns = underscore < 0 ? QString() : arg.mid(underscore + 1).trimmed();
    if (cell->Code.isEmpty()) return QStringLiteral("Не указан код в операнде «%1»").arg(text);
    // The database reads a line code and a group number as numbers: any other
    // text would match nothing and read 0.
    static const QRegularExpression lineCode(QStringLiteral("^\\d+(\\.\\d+)?$")), groupNumber(QStringLiteral("^\\d{1,9}$"));
    if ((cell->Kind == TCheckOperandKind::LineSum || cell->Kind == TCheckOperandKind::LineSumAbs) &&
        !lineCode.match(cell->Code).hasMatch())
      return QStringLiteral("Код строки «%1» в операнде «%2» не число").arg(cell->Code, text);
    if (cell->Kind == TCheckOperandKind::Group && !groupNumber.match(cell->Code).hasMatch())
      return QStringLiteral("Номер группы «%1» в операнде «%2» не число").arg(cell->Code, text);
    switch (cell->Kind) {
      case TCheckOperandKind::AccountSum:
      case TCheckOperandKind::LineSum:
      case TCheckOperandKind::LineSumAbs: {
        const int column = underscore < 0 ? 1 : DecimalColumn(columns);
        if (column == 0) return QStringLiteral("Неверный номер графы «%1» в операнде «%2»").arg(columns, text);
        cell->Columns = {column};
        return QString();
      }
      case TCheckOperandKind::AccountDiff:
        if (underscore >= 0) return QStringLiteral("В операнде «%1» графа не указывается").arg(text);
        cell->Columns = {1, 2};
        return QString();
      case TCheckOperandKind::Kosgu:
      case TCheckOperandKind::Kvr:
      case TCheckOperandKind::Group:
        if (underscore < 0)
          cell->Columns = {1};
        else if (!HexColumns(columns, &cell->Columns))
          return QStringLiteral("Неверный список граф «%1» в операнде «%2»").arg(columns, text);
        return QString();
      case TCheckOperandKind::Meta:
        cell->Code = arg.toUpper();
        return QString();
      default:
        return QStringLiteral("Неизвестный вид операнда «%1»").arg(text);
    }
  }
  static const QRegularExpression number(QStringLiteral("^\\d+([.,]\\d+)?$"));
  if (number.match(text).hasMatch()) {
    if (SignificantDigits(text) > kMaxCheckNumberDigits)
      return QStringLiteral("Число «%1» длиннее %2 значащих цифр")
          .arg(text.size() > 40 ? text.left(20) + QStringLiteral("…") : text)
          .arg(kMaxCheckNumberDigits);
    cell->Kind = TCheckOperandKind::Number;
    cell->Value = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    return QString();
  }
  if (text[0].isDigit()) return QStringLiteral("Неверное число «%1»").arg(text);
  if (text.contains(QLatin1Char('(')) || text.contains(QLatin1Char(')')))
    return QStringLiteral("Скобки в выражении контроля не допускаются: «%1»").arg(text);
  static const QRegularExpression code(QStringLiteral("^[\\p{L}_][\\p{L}\\d_.]*$"));
  if (!code.match(text).hasMatch()) return QStringLiteral("Неверный код поля «%1»").arg(text);
  cell->Kind = TCheckOperandKind::Field;
  cell->Code = text.toUpper();
  return QString();
}

// Splits an expression into its operands; the reason when it cannot be read.
QString ParseExpression(const QString& expr, QList<TCheckCell>* cells) {
  const qsizetype n = expr.size();
  qsizetype pos = 0;
  QChar op;
  const auto skipSpaces = [&] {
    while (pos < n && expr[pos].isSpace()) ++pos;
  };
  for (;;) {
    TCheckCell cell;
    cell.Operator = op;
    skipSpaces();
    if (StartsWithNoCase(expr, pos, kCount)) {
      const qsizetype open = pos + kCount.size();
      if (open >= n || expr[open] != QLatin1Char('^'))
        return QStringLiteral("После $count ожидается условие между знаками «^»");
      const qsizetype close = expr.indexOf(QLatin1Char('^'), open + 1);
      if (close < 0) return QStringLiteral("Условие $count не закрыто знаком «^»");
      cell.Kind = TCheckOperandKind::Count;
      cell.Text = expr.mid(pos, close + 1 - pos);
      cell.Code = expr.mid(open + 1, close - open - 1).trimmed();
      pos = close + 1;
      skipSpaces();
      if (pos < n && !IsOperator(expr[pos]))
        return QStringLiteral("После условия $count ожидается знак операции: «%1»").arg(expr.mid(pos));
      TCheckCondition condition;
      const QString refused = ParseCheckCondition(cell.Code, nullptr, &condition);
      if (!refused.isEmpty()) return QStringLiteral("Условие $count отклонено: %1").arg(refused);
    } else {
      qsizetype end = pos;
      while (end < n && !IsOperator(expr[end])) ++end;
      cell.Text = expr.mid(pos, end - pos).trimmed();
      pos = end;
      const QString error = ClassifyOperand(&cell);
      if (!error.isEmpty()) return error;
    }
    cells->append(cell);
    if (pos >= n) return QString();
    op = expr[pos++];
  }
}

}  // namespace

QString CheckOperandMarker(TCheckOperandKind kind) {
  for (const TMarker& m : kMarkers)
    if (m.Kind == kind) return QLatin1String(m.Text);
  return QString();
}

QString SplitCheckExpression(const QString& expr, QList<TCheckCell>* cells) { return ParseExpression(expr, cells); }

QString CheckCountCondition(const QString& condition) {
  TCheckCondition parsed;
  return ParseCheckCondition(condition, nullptr, &parsed);
}

TCheckEvaluation EvalCheckExpression(const QString& expr, qint64 reportId, qint64 finId, int periodType, TCheckData& data) {
  TCheckEvaluation ev;
  QList<TCheckCell> cells;
  ev.Error = ParseExpression(expr, &cells);
  if (!ev.Error.isEmpty()) return ev;

  const auto failed = [&](const TCheckCell& cell) {
    const QString why = data.TakeReadError();
    if (why.isEmpty()) return false;
    ev.Error = QStringLiteral("Не удалось прочитать данные для «%1»: %2").arg(cell.Text, why);
    return true;
  };
  const auto header = [&](const TCheckCell& cell, qint64* head) {
    if (!ev.HeaderLooked) {
      ev.HeaderLooked = true;
      ev.HeadId = data.Header(reportId, finId, periodType, &ev.Period);
      if (failed(cell)) return false;
    }
    *head = ev.HeadId;
    return true;
  };

  double result = 0;
  for (qsizetype i = 0; i < cells.size(); ++i) {
    TCheckCell& cell = cells[i];
    double v = 0;
    qint64 head = -1;
    switch (cell.Kind) {
      case TCheckOperandKind::Empty:
        break;
      case TCheckOperandKind::Number:
        v = cell.Value;
        break;
      case TCheckOperandKind::Meta:
        v = data.MetaTotal(reportId, finId, cell.Code);
        break;
      case TCheckOperandKind::Field:
        if (!header(cell, &head) || head <= 0) break;
        // A field without a stored value is 0; a code the report has no field for is a mistake of the check.
        if (QString detail; !data.HasField(reportId, cell.Code, &detail)) {
          if (!failed(cell))
            ev.Error = QStringLiteral("Поля «%1» нет в отчете").arg(cell.Code) +
                       (detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
          break;
        }
        v = data.FieldValue(head, reportId, cell.Code);
        break;
      case TCheckOperandKind::Count: {
        if (!header(cell, &head) || head <= 0) break;
        TFieldAttribEnumArray columns;
        if (!data.ReportColumns(reportId, &columns)) {
          if (!failed(cell)) ev.Error = QStringLiteral("Не удалось прочитать графы отчета для «%1»").arg(cell.Text);
          break;
        }
        TCheckCondition condition;
        const QString refused = ParseCheckCondition(cell.Code, &columns, &condition);
        if (!refused.isEmpty()) {
          ev.Error = QStringLiteral("Условие $count отклонено: %1").arg(refused);
          break;
        }
        v = data.CountByCondition(head, condition);
        break;
      }
      case TCheckOperandKind::AccountDiff:
        if (!header(cell, &head)) break;
        if (head > 0) {
          v = data.Sum(TCheckOperandKind::AccountSum, head, cell.Code, 1);
          if (failed(cell)) break;
          v -= data.Sum(TCheckOperandKind::AccountSum, head, cell.Code, 2);
        }
        break;
      default: {  // the sums over columns
        if (!header(cell, &head)) break;
        if (head <= 0) break;
        const TCheckOperandKind kind = cell.Kind == TCheckOperandKind::LineSumAbs ? TCheckOperandKind::LineSum : cell.Kind;
        for (int column : cell.Columns) {
          v += data.Sum(kind, head, cell.Code, column);
          if (failed(cell)) break;
          if (kind == TCheckOperandKind::AccountSum && cell.Code == QLatin1String("21001%")) {
            v += data.Sum(kind, head, QStringLiteral("2101%"), column);
            if (failed(cell)) break;
          }
        }
        if (cell.Kind == TCheckOperandKind::LineSumAbs) v = std::fabs(v);
        break;
      }
    }
    if (ev.Error.isEmpty()) failed(cell);  // a read of this operand the database refused
    if (!ev.Error.isEmpty()) {
      ev.Cells = cells.mid(0, i + 1);
      ev.Value = 0;
      return ev;
    }
    cell.Value = v;
    if (i == 0) {
      result = v;
      continue;
    }
    switch (cell.Operator.toLatin1()) {
      case '+': result += v; break;
      case '-': result -= v; break;
      case '*': result *= v; break;
      case '/':
        if (v == 0) {
          ev.Error = QStringLiteral("Деление на ноль: «%1» равно нулю").arg(cell.Text.isEmpty() ? QStringLiteral("0") : cell.Text);
          ev.Cells = cells.mid(0, i + 1);
          return ev;
        }
        result /= v;
        break;
      case '!': result = -result; break;
    }
  }
  ev.Value = result;
  ev.Cells = cells;
  return ev;
}

double RoundToKopecks(double value) { return std::nearbyint(value * 100.0) / 100.0; }

int HasErrorsByCondition(double left, const QString& cond, double right, bool warning) {
  // Whole kopecks (round half to even: the default rounding mode of nearbyint).
  const double l = std::nearbyint(left * 100.0), r = std::nearbyint(right * 100.0);
  const QString c = cond.trimmed();
  bool ok = false;
  if (c == QLatin1String("="))
    ok = l == r;
  else if (c == QLatin1String("<>"))
    ok = l != r;
  else if (c == QLatin1String(">"))
    ok = l > r;
  else if (c == QLatin1String(">="))
    ok = l >= r;
  else if (c == QLatin1String("<"))
    ok = l < r;
  else if (c == QLatin1String("<="))
    ok = l <= r;
  if (ok) return 0;
  return warning ? 2 : 1;
}
