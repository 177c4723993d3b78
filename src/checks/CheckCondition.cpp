#include "checks/CheckCondition.h"

#include <QSet>

#include <optional>

namespace {

// ---------------------------------------------------------------------------
// Tokens

enum class TTok { Name, Number, Text, Op, Open, Close, Comma, Dot, End };

struct TToken {
  TTok Kind = TTok::End;
  QString Raw;    // as written
  QString Upper;  // names and operators in upper case
  QString Value;  // the text of a literal (quotes undone)
};

// Words that start, join or change statements, or reach outside the records:
// named in the refusal, since a reader looks for exactly these.
const QSet<QString>& ForbiddenWords() {
  static const QSet<QString> words = {
      QStringLiteral("select"),    QStringLiteral("insert"),    QStringLiteral("update"),    QStringLiteral("delete"),
      QStringLiteral("merge"),     QStringLiteral("upsert"),    QStringLiteral("drop"),      QStringLiteral("alter"),
      QStringLiteral("create"),    QStringLiteral("recreate"),  QStringLiteral("execute"),   QStringLiteral("exec"),
      QStringLiteral("block"),     QStringLiteral("grant"),     QStringLiteral("revoke"),    QStringLiteral("union"),
      QStringLiteral("into"),      QStringLiteral("from"),
      QStringLiteral("commit"),    QStringLiteral("rollback"),  QStringLiteral("savepoint"), QStringLiteral("release"),
      QStringLiteral("declare"),   QStringLiteral("set"),       QStringLiteral("procedure"), QStringLiteral("function"),
      QStringLiteral("trigger"),   QStringLiteral("returning"), QStringLiteral("gen_id"),    QStringLiteral("next"),
      QStringLiteral("sequence"),  QStringLiteral("generator"), QStringLiteral("table"),     QStringLiteral("database"),
  };
  return words;
}

// The words of the language (upper case).
const char* const kKeywords[] = {"AND",  "OR",       "NOT",  "IS",        "NULL", "BETWEEN",
                                 "LIKE", "STARTING", "WITH", "CONTAINING", "IN"};
bool IsKeywordText(const QString& upper) {
  for (const char* k : kKeywords)
    if (upper == QLatin1String(k)) return true;
  return false;
}

bool IsNameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// Splits the text; the reason when a piece of it is refused.
QString Tokenize(const QString& s, QList<TToken>* out) {
  const qsizetype n = s.size();
  int depth = 0;
  const auto add = [&](TTok kind, const QString& raw) {
    TToken t;
    t.Kind = kind;
    t.Raw = raw;
    t.Upper = raw.toUpper();
    out->append(t);
  };
  for (qsizetype i = 0; i < n;) {
    const QChar c = s[i];
    const QChar next = i + 1 < n ? s[i + 1] : QChar();
    if (c.isSpace()) {
      ++i;
      continue;
    }
    if ((c == QLatin1Char('-') && next == QLatin1Char('-')) || (c == QLatin1Char('/') && next == QLatin1Char('*')) ||
        (c == QLatin1Char('*') && next == QLatin1Char('/')))
      return QStringLiteral("комментарии недопустимы");
    if (c == QLatin1Char('\'')) {
      QString value;
      qsizetype j = i + 1;
      for (;; ++j) {
        if (j >= n) return QStringLiteral("строка в кавычках не закрыта");
        if (s[j] != QLatin1Char('\'')) {
          value += s[j];
          continue;
        }
        if (j + 1 < n && s[j + 1] == QLatin1Char('\'')) {
          value += QLatin1Char('\'');
          ++j;
          continue;
        }
        break;
      }
      add(TTok::Text, s.mid(i, j + 1 - i));
      out->last().Value = value;
      i = j + 1;
      continue;
    }
    if (c.isDigit()) {
      qsizetype j = i;
      while (j < n && s[j].isDigit()) ++j;
      bool bad = false;
      if (j < n && s[j] == QLatin1Char('.')) {
        ++j;
        if (j >= n || !s[j].isDigit()) bad = true;
        while (j < n && s[j].isDigit()) ++j;
      }
      // "1e3", "1.5.2", "12abc": not a number this language writes.
      if (j < n && (IsNameChar(s[j]) || s[j] == QLatin1Char('.'))) bad = true;
      if (bad) {
        while (j < n && (IsNameChar(s[j]) || s[j] == QLatin1Char('.') || s[j] == QLatin1Char('+') ||
                         (s[j] == QLatin1Char('-') && (s[j - 1] == QLatin1Char('e') || s[j - 1] == QLatin1Char('E')))))
          ++j;
        return QStringLiteral("неверное число «%1»").arg(s.mid(i, j - i));
      }
      const QString number = s.mid(i, j - i);
      if (SignificantDigits(number) > kMaxCheckNumberDigits)
        return QStringLiteral("число «%1» длиннее %2 значащих цифр")
            .arg(number.size() > 40 ? number.left(20) + QStringLiteral("…") : number)
            .arg(kMaxCheckNumberDigits);
      add(TTok::Number, number);
      i = j;
      continue;
    }
    if (IsNameStart(c)) {
      qsizetype j = i;
      while (j < n && IsNameChar(s[j])) ++j;
      const QString word = s.mid(i, j - i);
      // q'{...}', N'...', X'...', _UTF8'...': literal forms whose insides this
      // parser does not read the way the database does.
      if (j < n && s[j] == QLatin1Char('\'') && !IsKeywordText(word.toUpper()))
        return QStringLiteral("строки вида %1'…' недопустимы").arg(word);
      if (word.contains(QLatin1Char('$'))) return QStringLiteral("системные имена недопустимы: «%1»").arg(word);
      if (ForbiddenWords().contains(word.toLower())) return QStringLiteral("слово «%1» недопустимо").arg(word);
      add(TTok::Name, word);
      i = j;
      continue;
    }
    switch (c.unicode()) {
      case ';': return QStringLiteral("знак «;» недопустим");
      case '"': return QStringLiteral("имена в двойных кавычках недопустимы");
      case ':':
      case '?': return QStringLiteral("параметры недопустимы");
      case '$': return QStringLiteral("системные имена недопустимы");
      case '(':
        ++depth;
        add(TTok::Open, QStringLiteral("("));
        ++i;
        continue;
      case ')':
        if (--depth < 0) return QStringLiteral("скобки не согласованы");
        add(TTok::Close, QStringLiteral(")"));
        ++i;
        continue;
      case ',':
        add(TTok::Comma, QStringLiteral(","));
        ++i;
        continue;
      case '.':
        add(TTok::Dot, QStringLiteral("."));
        ++i;
        continue;
      case '<':
        if (next == QLatin1Char('>') || next == QLatin1Char('=')) {
          add(TTok::Op, s.mid(i, 2));
          i += 2;
        } else {
          add(TTok::Op, QStringLiteral("<"));
          ++i;
        }
        continue;
      case '>':
        if (next == QLatin1Char('=')) {
          add(TTok::Op, QStringLiteral(">="));
          i += 2;
        } else {
          add(TTok::Op, QStringLiteral(">"));
          ++i;
        }
        continue;
      case '!':
        if (next != QLatin1Char('=')) return QStringLiteral("недопустимый знак «!»");
        add(TTok::Op, QStringLiteral("<>"));  // the same comparison, as the standard writes it
        i += 2;
        continue;
      case '=':
      case '+':
      case '-':
      case '*':
      case '/':
        add(TTok::Op, QString(c));
        ++i;
        continue;
      default: return QStringLiteral("недопустимый знак «%1»").arg(c);
    }
  }
  if (depth != 0) return QStringLiteral("скобки не согласованы");
  if (out->isEmpty()) return QStringLiteral("условие пустое");
  add(TTok::End, QString());
  return QString();
}

// ---------------------------------------------------------------------------
// Parser

bool IsComparison(const TToken& t) {
  return t.Kind == TTok::Op && (t.Upper == QLatin1String("=") || t.Upper == QLatin1String("<>") ||
                                t.Upper == QLatin1String("<") || t.Upper == QLatin1String(">") ||
                                t.Upper == QLatin1String("<=") || t.Upper == QLatin1String(">="));
}
bool IsArithmetic(const TToken& t) {
  return t.Kind == TTok::Op && (t.Upper == QLatin1String("+") || t.Upper == QLatin1String("-") ||
                                t.Upper == QLatin1String("*") || t.Upper == QLatin1String("/"));
}
bool IsWord(const TToken& t, const char* word) { return t.Kind == TTok::Name && t.Upper == QLatin1String(word); }
// A word that continues a predicate after its first value.
bool IsPredicateWord(const TToken& t) {
  for (const char* w : {"IS", "NOT", "BETWEEN", "LIKE", "IN", "STARTING", "CONTAINING"})
    if (IsWord(t, w)) return true;
  return false;
}
bool IsKeyword(const TToken& t) { return t.Kind == TTok::Name && IsKeywordText(t.Upper); }

class TParser {
 public:
  TParser(const QList<TToken>& tokens, const TFieldAttribEnumArray* columns, TCheckCondition* out)
      : t_(tokens), columns_(columns), out_(out) {}

  QString Run() {
    QString sql;
    if (!Or(&sql)) return error_;
    if (Peek().Kind != TTok::End) return QStringLiteral("лишний текст начиная с «%1»").arg(Peek().Raw);
    out_->Sql = sql;
    return QString();
  }

 private:
  const TToken& Peek(int ahead = 0) const { return t_[std::min<qsizetype>(i_ + ahead, t_.size() - 1)]; }
  const TToken& Take() {
    const TToken& t = t_[i_];
    if (t.Kind != TTok::End) ++i_;
    return t;
  }
  bool Fail(const QString& why) {
    if (error_.isEmpty()) error_ = why;
    return false;
  }
  bool Unexpected(const char* wanted) {
    const TToken& t = Peek();
    if (t.Kind == TTok::End) return Fail(QStringLiteral("условие не закончено: ожидается %1").arg(QString::fromUtf8(wanted)));
    return Fail(QStringLiteral("ожидается %1, а не «%2»").arg(QString::fromUtf8(wanted), t.Raw));
  }

  bool Or(QString* sql) {
    if (!And(sql)) return false;
    while (IsWord(Peek(), "OR")) {
      Take();
      QString right;
      if (!And(&right)) return false;
      *sql += QStringLiteral(" OR ") + right;
    }
    return true;
  }
  bool And(QString* sql) {
    if (!Not(sql)) return false;
    while (IsWord(Peek(), "AND")) {
      Take();
      QString right;
      if (!Not(&right)) return false;
      *sql += QStringLiteral(" AND ") + right;
    }
    return true;
  }
  bool Not(QString* sql) {
    if (IsWord(Peek(), "NOT")) {
      Take();
      QString inner;
      if (!Not(&inner)) return false;
      *sql = QStringLiteral("NOT ") + inner;
      return true;
    }
    return Predicate(sql);
  }

  // Whether the "(" at the cursor opens a condition rather than a value: what
  // follows its ")" decides.
  bool OpensCondition() const {
    int depth = 0;
    for (qsizetype k = i_; k < t_.size(); ++k) {
      if (t_[k].Kind == TTok::Open) ++depth;
      if (t_[k].Kind == TTok::Close && --depth == 0) {
        const TToken& after = t_[std::min<qsizetype>(k + 1, t_.size() - 1)];
        return !(IsComparison(after) || IsArithmetic(after) || IsPredicateWord(after));
      }
    }
    return true;
  }

  bool Predicate(QString* sql) {
    if (Peek().Kind == TTok::Open && OpensCondition()) {
      Take();
      QString inner;
      if (!Or(&inner)) return false;
      if (Peek().Kind != TTok::Close) return Unexpected("«)»");
      Take();
      *sql = QLatin1Char('(') + inner + QLatin1Char(')');
      return true;
    }
    QString left;
    if (!Value(&left)) return false;
    const TToken& t = Peek();
    if (IsComparison(t)) {
      const QString op = Take().Upper;
      QString right;
      if (!Value(&right)) return false;
      *sql = left + QLatin1Char(' ') + op + QLatin1Char(' ') + right;
      return true;
    }
    if (IsWord(t, "IS")) {
      Take();
      const bool negated = IsWord(Peek(), "NOT");
      if (negated) Take();
      if (!IsWord(Peek(), "NULL")) return Unexpected("NULL");
      Take();
      *sql = left + (negated ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL"));
      return true;
    }
    QString op;
    if (IsWord(t, "NOT")) {
      Take();
      op = QStringLiteral("NOT ");
    }
    const TToken& w = Peek();
    if (IsWord(w, "BETWEEN")) {
      Take();
      QString low, high;
      if (!Value(&low)) return false;
      if (!IsWord(Peek(), "AND")) return Unexpected("AND");
      Take();
      if (!Value(&high)) return false;
      *sql = left + QLatin1Char(' ') + op + QStringLiteral("BETWEEN ") + low + QStringLiteral(" AND ") + high;
      return true;
    }
    if (IsWord(w, "LIKE") || IsWord(w, "CONTAINING") || IsWord(w, "STARTING")) {
      const bool starting = IsWord(w, "STARTING");
      op += Take().Upper;
      if (starting) {
        if (IsWord(Peek(), "WITH")) Take();
        op += QStringLiteral(" WITH");
      }
      QString right;
      if (!Value(&right)) return false;
      *sql = left + QLatin1Char(' ') + op + QLatin1Char(' ') + right;
      return true;
    }
    if (IsWord(w, "IN")) {
      Take();
      if (Peek().Kind != TTok::Open) return Unexpected("«(» со списком значений");
      Take();
      QStringList items;
      for (;;) {
        QString item;
        if (!ListLiteral(&item)) return false;
        items << item;
        if (Peek().Kind == TTok::Comma) {
          Take();
          continue;
        }
        if (Peek().Kind != TTok::Close) return Unexpected("«,» или «)»");
        Take();
        break;
      }
      *sql = left + QLatin1Char(' ') + op + QStringLiteral("IN (") + items.join(QStringLiteral(", ")) + QLatin1Char(')');
      return true;
    }
    if (!op.isEmpty()) return Unexpected("BETWEEN, LIKE, CONTAINING, STARTING или IN");
    return Unexpected("сравнение");
  }

  // An element of an IN list: a number (with its sign) or a text.
  bool ListLiteral(QString* sql) {
    bool negative = false;
    if (Peek().Kind == TTok::Op && (Peek().Upper == QLatin1String("-") || Peek().Upper == QLatin1String("+"))) {
      negative = Take().Upper == QLatin1String("-");
      if (Peek().Kind != TTok::Number) return Unexpected("число");
    }
    if (Peek().Kind == TTok::Number) {
      *sql = NumberParam(Take().Raw, negative);
      return true;
    }
    if (Peek().Kind == TTok::Text) {
      *sql = TextParam(Take().Value);
      return true;
    }
    return Unexpected("число или строка в кавычках");
  }

  bool Value(QString* sql) {
    if (!Term(sql)) return false;
    while (Peek().Kind == TTok::Op && (Peek().Upper == QLatin1String("+") || Peek().Upper == QLatin1String("-"))) {
      const QString op = Take().Upper;
      QString right;
      if (!Term(&right)) return false;
      *sql += QLatin1Char(' ') + op + QLatin1Char(' ') + right;
    }
    return true;
  }
  bool Term(QString* sql) {
    if (!Factor(sql)) return false;
    while (Peek().Kind == TTok::Op && (Peek().Upper == QLatin1String("*") || Peek().Upper == QLatin1String("/"))) {
      const QString op = Take().Upper;
      QString right;
      if (!Factor(&right)) return false;
      *sql += QLatin1Char(' ') + op + QLatin1Char(' ') + right;
    }
    return true;
  }
  bool Factor(QString* sql) {
    const TToken& t = Peek();
    if (t.Kind == TTok::Op && (t.Upper == QLatin1String("-") || t.Upper == QLatin1String("+"))) {
      const QString sign = Take().Upper;
      QString inner;
      if (!Factor(&inner)) return false;
      *sql = sign == QLatin1String("-") ? QStringLiteral("-") + inner : inner;
      return true;
    }
    switch (t.Kind) {
      case TTok::Number: *sql = NumberParam(Take().Raw, false); return true;
      case TTok::Text: *sql = TextParam(Take().Value); return true;
      case TTok::Open: {
        Take();
        QString inner;
        if (!Value(&inner)) return false;
        if (Peek().Kind != TTok::Close) return Unexpected("«)»");
        Take();
        *sql = QLatin1Char('(') + inner + QLatin1Char(')');
        return true;
      }
      case TTok::Name: return Operand(sql);
      default: return Unexpected("значение");
    }
  }

  // D.column, FLD_xxx, FLD_xxx.CATELCODE, FLD_xxx.CATELNAME.
  bool Operand(QString* sql) {
    const TToken name = Take();
    if (IsKeyword(name)) return Fail(QStringLiteral("ожидается значение, а не «%1»").arg(name.Raw));
    if (Peek().Kind == TTok::Open) return Fail(QStringLiteral("функции недопустимы: «%1»").arg(name.Raw));
    if (name.Upper == QLatin1String("D") && Peek().Kind == TTok::Dot) {
      Take();
      if (Peek().Kind != TTok::Name) return Unexpected("столбец записи после «D.»");
      const TToken column = Take();
      for (const TFieldMRDesc& d : FieldMRDescTable)
        if (!d.FldName.isEmpty() && column.Upper == d.FldName) {
          *sql = QStringLiteral("D.") + column.Upper;
          return true;
        }
      return Fail(QStringLiteral("столбца «D.%1» нет в записях отчета").arg(column.Raw));
    }
    const std::optional<TFieldAttribEnum> attrib =
        name.Upper.startsWith(QLatin1String("FLD_")) ? AttribByName(name.Upper) : std::nullopt;
    if (!attrib) return Fail(QStringLiteral("неизвестное имя «%1»").arg(name.Raw));
    const TFieldMRDesc& desc = FieldMRDescTable[size_t(*attrib)];
    if (desc.FldName.isEmpty()) return Fail(QStringLiteral("у графы «%1» нет столбца в записях отчета").arg(name.Upper));
    if (columns_ && !columns_->contains(*attrib)) return Fail(QStringLiteral("графы «%1» нет в отчете").arg(name.Upper));
    if (Peek().Kind != TTok::Dot) {
      *sql = QStringLiteral("D.") + QString(desc.FldName);
      return true;
    }
    Take();
    if (desc.Sprav.isEmpty()) return Fail(QStringLiteral("графа «%1» не ссылается на справочник").arg(name.Upper));
    const TToken member = Peek();
    if (!IsWord(member, "CATELCODE") && !IsWord(member, "CATELNAME"))
      return Fail(QStringLiteral("у элемента справочника графы «%1» можно взять только CATELCODE или CATELNAME").arg(name.Upper));
    Take();
    if (!out_->Joins.contains(*attrib)) out_->Joins.append(*attrib);
    *sql = name.Upper + QLatin1Char('.') + member.Upper;
    return true;
  }

  QString NextParam() { return QStringLiteral("C%1").arg(out_->Params.size() + 1); }
  // Whole numbers stay integers, as the database reads "7 / 2" when written out.
  QString NumberParam(const QString& raw, bool negative) {
    const QString name = NextParam();
    if (raw.contains(QLatin1Char('.'))) {
      const double v = raw.toDouble();
      out_->Params.append({name, negative ? -v : v});
      return QStringLiteral("CAST(:%1 AS DOUBLE PRECISION)").arg(name);
    }
    const qint64 v = raw.toLongLong();
    out_->Params.append({name, negative ? -v : v});
    return QStringLiteral("CAST(:%1 AS BIGINT)").arg(name);
  }
  QString TextParam(const QString& value) {
    const QString name = NextParam();
    out_->Params.append({name, value});
    return QStringLiteral("CAST(:%1 AS VARCHAR(%2))").arg(name).arg(std::max<qsizetype>(1, value.size()));
  }

  const QList<TToken>& t_;
  const TFieldAttribEnumArray* columns_;
  TCheckCondition* out_;
  qsizetype i_ = 0;
  QString error_;
};

}  // namespace

int SignificantDigits(const QString& number) {
  QString digits;
  qsizetype point = -1;
  for (QChar c : number) {
    if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
      point = digits.size();
      continue;
    }
    digits += c;
  }
  if (point >= 0)
    while (digits.size() > point && digits.endsWith(QLatin1Char('0'))) digits.chop(1);
  qsizetype first = 0;
  while (first < digits.size() && digits[first] == QLatin1Char('0')) ++first;
  return int(digits.size() - first);
}

QString ParseCheckCondition(const QString& text, const TFieldAttribEnumArray* columns, TCheckCondition* out) {
  *out = TCheckCondition();
  out->Text = text;
  QList<TToken> tokens;
  const QString refused = Tokenize(text, &tokens);
  if (!refused.isEmpty()) return refused;
  return TParser(tokens, columns, out).Run();
}
