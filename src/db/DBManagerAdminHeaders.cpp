// The data module's operations for the report management window and
// `rdxctl headers`: the list of stored report headers, narrowed by the
// filter cells (every value bound) and by the session's subtree.

#include "db/DBManager.h"
#include "db/OrgTypes.h"

#include "core/OrgCode.h"

#include <QHash>
#include <QRegularExpression>

namespace {

constexpr int kMaxFilterText = 255;

// The field each filter column compares, on the joined tables (so that the
// indexes of the tables serve the condition).
QString FilterField(const QString& column) {
  if (column == QLatin1String("period")) return QStringLiteral("H.PERIOD");
  if (column == QLatin1String("orgname")) return QStringLiteral("O.ORGNAME");
  if (column == QLatin1String("report")) return QStringLiteral("R.CATELNAME");
  if (column == QLatin1String("fin")) return QStringLiteral("F.CATELCODE");
  return QString();
}

// A period as typed: dd.mm.yyyy or mm.yyyy; invalid when neither.
QDate ReadPeriod(const QString& text) {
  static const QRegularExpression day(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$"));
  static const QRegularExpression month(QStringLiteral("^(\\d{1,2})\\.(\\d{4})$"));
  QRegularExpressionMatch m = day.match(text);
  if (m.hasMatch()) {
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    return d.isValid() ? QDate(d.year(), d.month(), 1) : QDate();
  }
  m = month.match(text);
  if (m.hasMatch()) return QDate(m.captured(2).toInt(), m.captured(1).toInt(), 1);
  return QDate();
}

}  // namespace

const QStringList& TdmDB::FormHeaders_FilterColumns() {
  static const QStringList columns{QStringLiteral("period"), QStringLiteral("orgname"), QStringLiteral("report"),
                                   QStringLiteral("fin")};
  return columns;
}

bool TdmDB::FormHeaders_ParseFilter(const QString& column, const QString& text, THeaderCondition* out,
                                    QString* error) {
  const auto fail = [&](const QString& message) {
    if (error) *error = message;
    return false;
  };
  if (FilterField(column).isEmpty())
    return fail(QStringLiteral("Неизвестный столбец фильтра «%1»: допустимы %2.")
                    .arg(column, FormHeaders_FilterColumns().join(QStringLiteral(", "))));
  if (text.size() > kMaxFilterText)
    return fail(QStringLiteral("Текст фильтра длиннее %1 символов.").arg(kMaxFilterText));
  THeaderCondition c;
  c.Column = column;
  QString value = text;
  static const QStringList operators{QStringLiteral("<>"), QStringLiteral(">="), QStringLiteral("<="),
                                     QStringLiteral("="),  QStringLiteral(">"),  QStringLiteral("<")};
  for (const QString& op : operators) {
    if (value.contains(op)) {
      c.Operator = op;
      value.remove(op);
      break;
    }
  }
  if (c.Operator.isEmpty()) c.Operator = value.contains(QLatin1Char('%')) ? QStringLiteral("LIKE") : QStringLiteral("=");
  value = value.trimmed();
  if (column == QLatin1String("period")) {
    const QDate period = ReadPeriod(value);
    if (c.Operator == QLatin1String("LIKE") || !period.isValid())
      return fail(QStringLiteral("Период «%1» не распознан: введите дату в виде ДД.ММ.ГГГГ или месяц в виде ММ.ГГГГ.")
                      .arg(value));
    c.Value = period;
  } else {
    c.Value = value;
  }
  *out = c;
  return true;
}

namespace {

// The FROM, WHERE and ORDER BY of the report management list, with their
// parameters; false with the data module's message for a condition it does not know.
bool HeaderListQuery(const QList<TdmDB::THeaderCondition>& conditions, const QString& subtreeRootCode, QString* from,
                     fb::TParams* params, bool ranked = false) {
  QStringList where;
  int n = 0;
  for (const TdmDB::THeaderCondition& c : conditions) {
    const QString field = FilterField(c.Column);
    static const QStringList allowed{QStringLiteral("<>"), QStringLiteral(">="), QStringLiteral("<="),
                                     QStringLiteral("="),  QStringLiteral(">"),  QStringLiteral("<"),
                                     QStringLiteral("LIKE")};
    if (field.isEmpty() || !allowed.contains(c.Operator)) return false;
    const QString name = QStringLiteral("V%1").arg(++n);
    // A text is compared as a text of the filter's length, never as the
    // column's type, so a long or odd value filters instead of failing.
    const QString param = c.Column == QLatin1String("period")
                              ? QStringLiteral(":") + name
                              : QStringLiteral("CAST(:%1 AS VARCHAR(%2))").arg(name).arg(kMaxFilterText);
    where << field + QLatin1Char(' ') + c.Operator + QLatin1Char(' ') + param;
    params->append({name, c.Value});
  }
  const QString root = subtreeRootCode.trimmed();
  if (!root.isEmpty()) {
    const TOrgCode code(root.toStdString());
    if (!TOrgCode::IsValid(root.toStdString()) || root == QLatin1String("0000000000000000")) {
      where << QStringLiteral("1<>1");
    } else if (code.Level() == 1) {
      // Every code group used: nobody lies below it.
      where << QStringLiteral("O.ORGCODE = :SUBTREE");
      params->append({QStringLiteral("SUBTREE"), root});
    } else {
      where << QStringLiteral("O.ORGCODE LIKE :SUBTREE");
      params->append({QStringLiteral("SUBTREE"), QString::fromStdString(code.LikeMask())});
    }
  }
  // The header id last: rows equal in the shown columns keep one order, so the
  // list read in parts is the list read at once.
  // Ranked: the report names and financing codes sort as their ranks among
  // the few reports and financing types (the same order), so that sorting
  // the whole list moves small numbers instead of long texts.
  *from = QStringLiteral(" FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION JOIN FIN F ON "
                         "F.ID = H.ID_FIN JOIN REPORTS R ON R.ID = H.ID_REPORT") +
          (ranked ? QStringLiteral(" JOIN (SELECT ID, DENSE_RANK() OVER (ORDER BY CATELNAME) RANKNAME FROM REPORTS) RR "
                                   "ON RR.ID = H.ID_REPORT JOIN (SELECT ID, DENSE_RANK() OVER (ORDER BY CATELCODE) "
                                   "RANKCODE FROM FIN) FR ON FR.ID = H.ID_FIN")
                  : QString()) +
          (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" and "))) +
          (ranked ? QStringLiteral(" ORDER BY H.PERIOD, O.ORGCODE, RR.RANKNAME, FR.RANKCODE, H.ID")
                  : QStringLiteral(" ORDER BY H.PERIOD, O.ORGCODE, R.CATELNAME, F.CATELCODE, H.ID"));
  return true;
}

QString HeaderListColumns() {
  return QStringLiteral("SELECT H.ID HEADID, H.ID_REPORT REPORTID, H.ID_FIN FINID, F.CATELCODE FINCODE, R.CATELNAME "
                        "REPORTNAME, R.CATELTYPE REPORTTYPE, H.PERIOD PERIOD, H.DATECREATE, H.DATELOAD, H.DATEACCEPT, "
                        "O.ID ORGID, O.ORGCODE ORGCODE, O.ORGNAME, H.ORGTYPE, ") +
         OrgTypeSqlCase("H.ORGTYPE") + QStringLiteral(" AS ORGTYPESTR");
}

}  // namespace

bool TdmDB::FormHeaders_List(const QList<THeaderCondition>& conditions, const QString& subtreeRootCode,
                             TDataRows* rows) {
  QString from;
  fb::TParams params;
  if (!HeaderListQuery(conditions, subtreeRootCode, &from, &params)) {
    SetLastError(QStringLiteral("Неверное условие отбора заголовков отчетов!"));
    *rows = TDataRows();
    return false;
  }
  return BrowseRows(HeaderListColumns() + from, params, rows);
}

bool TdmDB::FormHeaders_ListKeys(const QList<THeaderCondition>& conditions, const QString& subtreeRootCode,
                                 QList<qint64>* ids) {
  ids->clear();
  QString from;
  fb::TParams params;
  if (!HeaderListQuery(conditions, subtreeRootCode, &from, &params, true)) {
    SetLastError(QStringLiteral("Неверное условие отбора заголовков отчетов!"));
    return false;
  }
  bool ok = false;
  *ids = Execute(QList<qint64>(), [&] {
    const fb::TRowSet r = Exec(QStringLiteral("SELECT H.ID") + from, params);
    QList<qint64> out;
    out.reserve(r.Rows.size());
    for (const auto& row : r.Rows) out.append(row[0].toLongLong());
    ok = true;
    return out;
  });
  return ok;
}

bool TdmDB::FormHeaders_ListRows(const QList<qint64>& ids, TDataRows* rows) {
  *rows = TDataRows();
  if (ids.size() > kHeaderListBatch) {
    SetLastError(QStringLiteral("Слишком много заголовков отчетов в одной выборке!"));
    return false;
  }
  // One text for every batch (the prepared statement is reused); the ids not
  // given stay NULL and match nothing.
  static const QString sql = [] {
    QStringList marks;
    for (int i = 1; i <= kHeaderListBatch; ++i) marks << QStringLiteral(":K%1").arg(i);
    return HeaderListColumns() +
           QStringLiteral(" FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION JOIN FIN F ON "
                          "F.ID = H.ID_FIN JOIN REPORTS R ON R.ID = H.ID_REPORT WHERE H.ID IN (") +
           marks.join(QStringLiteral(", ")) + QLatin1Char(')');
  }();
  if (ids.isEmpty()) return BrowseRows(sql, {}, rows);
  fb::TParams params;
  params.reserve(ids.size());
  for (int i = 0; i < ids.size(); ++i) params.append({QStringLiteral("K%1").arg(i + 1), ids[i]});
  TDataRows found;
  if (!BrowseRows(sql, params, &found)) return false;
  // The engine returns them in its own order: put them in the list's.
  QHash<qint64, int> at;
  at.reserve(found.Rows.size());
  for (int r = 0; r < found.Rows.size(); ++r) at.insert(found.Rows[r][0].toLongLong(), r);
  rows->Columns = std::move(found.Columns);
  rows->Types = std::move(found.Types);
  rows->Rows.reserve(found.Rows.size());
  for (const qint64 id : ids) {
    const auto it = at.constFind(id);
    if (it != at.constEnd()) rows->Rows.append(found.Rows[it.value()]);
  }
  return true;
}
