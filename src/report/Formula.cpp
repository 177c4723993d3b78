#include "report/Formula.h"

#include "db/DBManager.h"
#include "util/Utils.h"

#include <cmath>
#include <memory>

bool HasFormula(const TField& f) {
  const qsizetype eq = f.Code.indexOf(QLatin1Char('='));
  return eq >= 0 && eq < f.Code.size() - 1;
}

namespace {

double NumberOf(const TField& f) {
  switch (f.ValType) {
    case TValTypeEnum::INT: return f.ValueInt;
    case TValTypeEnum::FLT: return f.ValueFlt;
    default: return 0;
  }
}

bool IsFieldRef(const QString& operand) {
  return operand.contains(QLatin1Char('A')) || operand.contains(QLatin1Char('U')) || operand.contains(QLatin1Char('C'));
}

QString Normalized(QString name) {
  if (!name.contains(QLatin1Char('_')) && !name.isEmpty()) name.insert(1, QStringLiteral("F_"));
  return name;
}

// The group number after the first "$" of the remaining formula (0 when none).
int DollarGroup(const QString& rest) {
  const qsizetype d = rest.indexOf(QLatin1Char('$'));
  if (d < 0) return 0;
  QString n;
  for (qsizetype i = d + 1; i < rest.size() && (rest[i].isDigit() || (n.isEmpty() && rest[i] == QLatin1Char('-'))); ++i) n += rest[i];
  return n.toInt();
}

struct TOperand {
  bool ok = true;       // false: a computed field not calculated yet
  double value = 0;
  TField field;         // the referenced field, Col -1 for a number
};

TOperand ResolveField(const TReportModel& m, const QString& name, const TField& owner, const TFieldMR* record,
                      int dollarGroup) {
  TOperand op;
  const int grpIndex = owner.Dynamics.GroupIndex - 1;
  if (record && grpIndex >= 0 && m.Records) {
    // Group context: inputs from the record, computed columns from their kept values.
    TField f = m.Records->GetUserFieldByGrpName(grpIndex, name, record);
    if (f.Col < 0) f = m.Records->GetAutoFieldByGrpName(grpIndex, name);
    op.field = f;
    op.value = f.Col < 0 ? 0 : NumberOf(f);
    return op;
  }
  const int n = dollarGroup;
  if (n != 0 && m.Records) {
    TField f = name.startsWith(QLatin1Char('U')) ? m.Records->GetUserFieldByGrpName(n - 1, name, nullptr)
                                                 : m.Records->GetAutoFieldByGrpName(n - 1, name);
    op.field = f;
    op.value = f.Col < 0 ? 0 : NumberOf(f);
    return op;
  }
  const int u = m.Fields.GetUserFieldIndexByCode(name);
  if (u >= 0) {
    op.field = m.Fields.UserFieldList()[u];
    op.value = NumberOf(op.field);
    return op;
  }
  for (const TField& f : m.Fields.AutoFieldList()) {
    if (f.Name != name) continue;
    op.field = f;
    if (!f.Calculated) op.ok = false;
    op.value = NumberOf(f);
    return op;
  }
  return op;
}

QString AccountCode(const TReportModel& m, const TField& field, const TFieldMR* record) {
  if (!record || !m.Db) return QString();
  const TFieldAttribEnum a = field.Attrib == FLD_STANDARD ? FLD_ACCD : field.Attrib;
  const qint64 id = FieldValueToInt64((*record)[a]);
  return id > 0 ? m.Db->CatalogCodeCached(QStringLiteral("ACCOUNT"), id) : QString();
}

QVariant EvalFunction(const TReportModel& m, const TField& field, const TFieldMR* record, QString formula) {
  if (formula.endsWith(QLatin1Char(')'))) formula.chop(1);
  const QString name = formula.section(QLatin1Char('('), 0, 0).trimmed();
  const QString args = formula.section(QLatin1Char('('), 1);
  const QString prefix = record && m.Db ? m.Db->GetFinById(FieldValueToInt64((*record)[FLD_FIN])) : QString();
  const QString acc = AccountCode(m, field, record);
  if (name == QLatin1String("IF")) {
    if (!record || !m.Records) return 0.0;
    return FieldValueToDouble(m.Records->GetTotalIf(*record, field.Attrib, args));
  }
  // Without an account (the total of an empty group) the account functions name none.
  if (acc.isEmpty() && (name == QLatin1String("ACC") || name == QLatin1String("SACC") || name == QLatin1String("ACCDR")))
    return QString();
  if (name == QLatin1String("ACC")) return prefix + acc.mid(1, 5) + QStringLiteral("000");
  if (name == QLatin1String("ACTPAS")) return acc.size() > 1 && acc[1] < QLatin1Char('3') ? QStringLiteral("актив") : QStringLiteral("пассив");
  if (name == QLatin1String("SACC")) return prefix + acc.mid(1, 3) + QStringLiteral("00");
  if (name == QLatin1String("ACCDR")) return prefix + acc.mid(1, 5);
  if (name == QLatin1String("NEISP")) {
    const QStringList xy = args.split(QLatin1Char(','));
    const TOperand x = ResolveField(m, Normalized(xy.value(0).trimmed()), field, record, 0);
    const TOperand y = ResolveField(m, Normalized(xy.value(1).trimmed()), field, record, 0);
    if (!x.ok || !y.ok || x.field.Col < 0 || y.field.Col < 0) return QVariant();
    if (x.value == 0 || x.value < y.value) return 0.0;
    return x.value - y.value;
  }
  if (name == QLatin1String("OSTZ")) {
    if (!record || !m.Records) return 0.0;
    const double v = m.Records->GetSumOstz(*record);
    return v == 0 ? 0.0 : v;
  }
  return 0.0;
}

}  // namespace

// A formula read into its steps: operands and the operators before them.
struct TParsedFormula {
  enum TKind { None, Pointed, Function, Steps } Kind = None;
  QString Text;  // the formula after "=", upper-cased (the query or the function call)
  struct TStep {
    QChar Op;              // the operator before this operand; null for the first
    QString Operand;       // as written
    bool IsRef = false;    // a field reference
    QString Name;          // the reference with "F_" inserted where it lacks "_"
    double Number = 0;     // a number operand
    int DollarGroup = 0;   // for a reference: the group after the next "$" of the rest
  };
  std::vector<TStep> StepList;
};

namespace {

std::shared_ptr<const TParsedFormula> ParseFormula(const QString& code) {
  auto p = std::make_shared<TParsedFormula>();
  const qsizetype eq = code.indexOf(QLatin1Char('='));
  if (eq < 0) return p;
  const QString formula = code.mid(eq + 1).toUpper();
  p->Text = formula;
  static const QString ops = QStringLiteral("+-*/$");
  const auto nextOp = [&](const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i)
      if (ops.contains(s[i])) return i;
    return qsizetype(-1);
  };
  if (nextOp(formula) < 0) {
    if (formula.contains(QLatin1Char('#'))) {
      p->Kind = TParsedFormula::Pointed;
      p->Text = formula.mid(formula.indexOf(QLatin1Char('#')) + 1);
      return p;
    }
    if (formula.contains(QLatin1Char('('))) {
      p->Kind = TParsedFormula::Function;
      return p;
    }
  }
  p->Kind = TParsedFormula::Steps;
  QString rest = formula;
  QChar pendingOp;
  for (;;) {
    const qsizetype at = nextOp(rest);
    TParsedFormula::TStep step;
    step.Op = pendingOp;
    step.Operand = (at < 0 ? rest : rest.left(at)).trimmed();
    const QChar op = at < 0 ? QChar() : rest[at];
    rest = at < 0 ? QString() : rest.mid(at + 1);
    step.IsRef = IsFieldRef(step.Operand);
    if (step.IsRef) {
      step.Name = Normalized(step.Operand);
      step.DollarGroup = op.isNull() ? 0 : DollarGroup(op + rest);
    } else {
      step.Number = step.Operand.isEmpty() ? 0 : StrToFloatTolerant(step.Operand);
    }
    p->StepList.push_back(step);
    if (op.isNull()) break;
    pendingOp = op;
  }
  return p;
}

}  // namespace

QVariant EvalFormula(const TReportModel& m, const TField& field, const TFieldMR* fieldMR) {
  auto cached = m.Formulas.constFind(field.Code);
  if (cached == m.Formulas.constEnd()) cached = m.Formulas.insert(field.Code, ParseFormula(field.Code));
  const TParsedFormula& f = **cached;
  switch (f.Kind) {
    case TParsedFormula::None: return QVariant();
    case TParsedFormula::Pointed: return m.Db ? StrToFloatTolerant(m.Db->GetPointedValue(f.Text)) : QVariant(0.0);
    case TParsedFormula::Function: return EvalFunction(m, field, fieldMR, f.Text);
    case TParsedFormula::Steps: break;
  }
  double result = 0;
  bool first = true;
  TField lastField;
  for (const TParsedFormula::TStep& step : f.StepList) {
    const QChar pendingOp = step.Op;
    if (pendingOp == QLatin1Char('$')) {
      // The group total (n > 0) or the static sum (n <= 0) of the last field's column.
      const int n = step.Operand.toInt();
      if (n > 0) {
        const TGrp* grp = m.Header.Grp(n - 1);
        const TField col = m.Header.GetUserFieldByGrpCol(n - 1, lastField.Col);
        result = m.Records && grp && !grp->Totals.isEmpty() && col.Col >= 0
                     ? FieldValueToDouble(m.Records->GetTotal(n - 1, int(grp->Totals.size()) - 1, col.Attrib))
                     : 0;
      } else {
        double sum = 0;
        for (const TField& u : m.Fields.UserFieldList())
          if (u.Col == lastField.Col) sum += NumberOf(u);
        result = sum;
      }
    } else {
      double value = step.Number;
      if (step.IsRef) {
        const TOperand o = ResolveField(m, step.Name, field, fieldMR, step.DollarGroup);
        if (!o.ok) return QVariant();  // a computed field not calculated in this pass yet
        value = o.value;
        lastField = o.field;
      }
      if (first) {
        result = value;
      } else if (pendingOp == QLatin1Char('+')) {
        result += value;
      } else if (pendingOp == QLatin1Char('-')) {
        result -= value;
      } else if (pendingOp == QLatin1Char('*')) {
        result *= value;
      } else if (pendingOp == QLatin1Char('/')) {
        result = value == 0 ? 0 : result / value;
      }
      if (!std::isfinite(result)) result = 0;
    }
    first = false;
  }
  if (result == 0) result = 0;  // no minus zero
  return result;
}

