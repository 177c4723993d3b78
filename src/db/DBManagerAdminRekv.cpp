// Institution requisites: the fields of the requisites window, their checks
// (shared with `rdxctl rekv`) and the update of a period's report headers.

#include "db/DBManager.h"

namespace {

// The requisites that have a column, with it.
QList<QPair<TRekvAttribEnum, QString>> StoredRekv() {
  QList<QPair<TRekvAttribEnum, QString>> out;
  for (int i = 0; i < kRekvAttribCount; ++i) {
    const QString c = QString(RekvDescTable[size_t(i)].FldName);
    if (!c.isEmpty()) out.append({TRekvAttribEnum(i), c});
  }
  return out;
}

}  // namespace

const QList<TRekvField>& RekvFields() {
  // Lengths without a set limit are the columns' (ORGREKV and FORMHEADERS
  // alike): NAMEU and ORGANU 1000, the names 255.
  static const QList<TRekvField> fields = {
      {REKV_OKPO, QStringLiteral("edtOKPO"), QStringLiteral("ОКПО"), 10, true},
      {REKV_OKATO, QStringLiteral("edtOKATO"), QStringLiteral("ОКТМО"), 11, true},
      {REKV_INN, QStringLiteral("edtINN"), QStringLiteral("ИНН"), 10, true},
      {REKV_KPP, QStringLiteral("edtKPP"), QStringLiteral("КПП"), 9, false},
      {REKV_FNSCOD, QStringLiteral("edtFNSCOD"), QStringLiteral("Код налогового органа"), 4, true},
      {REKV_OKVED, QStringLiteral("edtOKVED"), QStringLiteral("ОКВЭД"), 11, false},
      {REKV_NAMEU, QStringLiteral("edtNameU"), QStringLiteral("Учредитель"), 1000, false},
      {REKV_ORGANU, QStringLiteral("edtOrganU"), QStringLiteral("Орган, исполняющий обязанности учредителя"), 1000, false},
      {REKV_OKPOU, QStringLiteral("edtOKPOU"), QStringLiteral("ОКПО органа, исполняющего обязанности учредителя"), 10, true},
      {REKV_GLBK, QStringLiteral("edtGlBK"), QStringLiteral("Глава по БК"), 10, true},
      {REKV_INNU, QStringLiteral("edtINNU"), QStringLiteral("ИНН органа, исполняющего обязанности учредителя"), 10, true},
      {REKV_RUKDOLG, QStringLiteral("edtRukDolg"), QStringLiteral("Должность руководителя"), 20, false},
      {REKV_RUKFIO, QStringLiteral("edtRukFio"), QStringLiteral("ФИО руководителя"), 255, false},
      {REKV_GLBUHFIO, QStringLiteral("edtGlbuhFIO"), QStringLiteral("ФИО главного бухгалтера"), 255, false},
      {REKV_ISPDOLG, QStringLiteral("edtIspDolg"), QStringLiteral("Должность исполнителя"), 20, false},
      {REKV_ISPFIO, QStringLiteral("edtIspFIO"), QStringLiteral("ФИО исполнителя"), 255, false},
      {REKV_ISPTEL, QStringLiteral("edtIspTel"), QStringLiteral("Телефон исполнителя"), 20, false},
      {REKV_RFEFIO, QStringLiteral("edtRFEFIO"), QStringLiteral("ФИО руководителя финансово-экономической службы"), 255,
       false},
  };
  return fields;
}

const TRekvField* RekvFieldByName(const QString& name) {
  for (const TRekvField& f : RekvFields()) {
    const QString column = QString(RekvDescTable[size_t(f.Rekv)].FldName);
    if (name.compare(column, Qt::CaseInsensitive) == 0 || name.compare(f.Field, Qt::CaseInsensitive) == 0) return &f;
  }
  return nullptr;
}

QString RekvFieldError(const TRekvField& field, const QString& text) {
  if (field.DigitsOnly) {
    for (const QChar c : text)
      if (c < QLatin1Char('0') || c > QLatin1Char('9'))
        return QStringLiteral("«%1»: допускаются только цифры.").arg(field.Caption);
  }
  if (text.size() > field.MaxLength)
    return QStringLiteral("«%1»: не более %2 (введено %3).")
        .arg(field.Caption)
        .arg(field.MaxLength == 1 ? QStringLiteral("1 знака") : QStringLiteral("%1 знаков").arg(field.MaxLength))
        .arg(text.size());
  return QString();
}

bool TdmDB::FormHeaders_SetRekvUnaccepted(qint64 organizationId, const QDate& period, const TRekvArray& rekv,
                                          qint64* updated, qint64* kept) {
  if (updated) *updated = 0;
  if (kept) *kept = 0;
  qint64 open = 0, accepted = 0;
  const bool ok = Execute(false, [&] {
    const fb::TParams where = {{QStringLiteral("ORGID"), organizationId}, {QStringLiteral("PERIOD"), period}};
    const fb::TRowSet counts =
        Exec(QStringLiteral("SELECT COUNT(*), COUNT(DATEACCEPT) FROM FORMHEADERS "
                            "WHERE ID_ORGANIZATION = :ORGID AND PERIOD = :PERIOD"),
             where);
    accepted = counts.Rows[0][1].toLongLong();
    open = counts.Rows[0][0].toLongLong() - accepted;
    fb::TParams p = where;
    QStringList set;
    for (const auto& [attrib, column] : StoredRekv()) {
      const QVariant& v = rekv[size_t(attrib)];
      set << column + QStringLiteral(" = :") + column;
      p.append({column, v.isValid() && !v.isNull() ? QVariant(v.toString()) : QVariant()});
    }
    Exec(QStringLiteral("UPDATE FORMHEADERS SET ") + set.join(QStringLiteral(", ")) +
             QStringLiteral(" WHERE ID_ORGANIZATION = :ORGID AND PERIOD = :PERIOD AND DATEACCEPT IS NULL"),
         p);
    return true;
  });
  if (ok) {
    if (updated) *updated = open;
    if (kept) *kept = accepted;
  }
  return ok;
}
