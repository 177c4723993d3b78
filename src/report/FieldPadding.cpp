// Padding procedures: groups of the receivables/payables and balance forms that
// must always show certain accounts, even when nothing was entered for them.

#include "report/FieldEntity.h"

#include <QSet>

namespace {

// Account ids carried in FLD_ACCD by the records of group nGrp.
QSet<qint64> GroupAccounts(const TFieldMRList& list, int nGrp) {
  QSet<qint64> ids;
  for (const TFieldMR& r : list.FieldMRList())
    if (FieldValueToInt64(r[FLD_NUMGROUP]) == nGrp + 1 && !FieldValueToInt64(r[CACHE_NUMTOTAL]))
      ids.insert(FieldValueToInt64(r[FLD_ACCD]));
  return ids;
}

// The account id for the list's year; -1, with a note in the list, when the
// chart of accounts has no such account.
qint64 AccountId(TFieldMRList& list, const QString& code) {
  TFieldCatalogs* catalogs = FieldCatalogs();
  const qint64 id = catalogs ? catalogs->AccountIdByCodeAndYear(code, list.Year()) : -1;
  if (id <= 0) {
    list.SetLastError(QStringLiteral("Счет %1 не найден в плане счетов %2 года").arg(code).arg(list.Year()));
    return -1;
  }
  return id;
}

}  // namespace

QStringList PAD_779178_Accounts(const QString& reportSubCode, int nGrp) {
  const bool form779 = reportSubCode == QLatin1String("779");
  QStringList codes;
  if (nGrp == 0) {
    codes = {QStringLiteral("020121000"), QStringLiteral("020122000"), QStringLiteral("020123000"),
             QStringLiteral("020126000"), QStringLiteral("020127000")};
    if (form779) codes.append(QStringLiteral("021003000"));
  } else if (nGrp == 1) {
    codes = {QStringLiteral("020111000")};
    if (form779) codes.append(QStringLiteral("020113000"));
  } else {
    codes = {QStringLiteral("020134000")};
  }
  return codes;
}

void PAD_779178(TFieldMRList& list, int nGrp, qint64 finId) {
  const TRepHeader* header = list.RepHeaderLink();
  if (!header || !header->Grp(nGrp)) return;
  const QSet<qint64> present = GroupAccounts(list, nGrp);
  for (const QString& code : PAD_779178_Accounts(header->ReportSubCode(), nGrp)) {
    const qint64 id = AccountId(list, code);
    if (id > 0 && !present.contains(id)) list.AppendBlank(nGrp, finId, id);
  }
}

void PAD_169769K(TFieldMRList& list, int nGrp, qint64 finId) {
  const TRepHeader* header = list.RepHeaderLink();
  if (!header || !header->Grp(nGrp)) return;
  const QList<QStringList> sets = {
      {QStringLiteral("040140000"), QStringLiteral("040141000"), QStringLiteral("040149000")},
      {QStringLiteral("040160000")},
  };
  const QSet<qint64> present = GroupAccounts(list, nGrp);
  for (const QStringList& set : sets) {
    QList<qint64> ids;
    for (const QString& code : set) ids.append(AccountId(list, code));
    bool any = false;
    for (qint64 id : ids) any = any || (id > 0 && present.contains(id));
    if (!any && ids.first() > 0) list.AppendBlank(nGrp, finId, ids.first());
  }
}

PadGroupFunc PadGroupFuncByName(const QString& name) {
  if (name.compare(QLatin1String("PAD_779178"), Qt::CaseInsensitive) == 0) return &PAD_779178;
  if (name.compare(QLatin1String("PAD_169769K"), Qt::CaseInsensitive) == 0) return &PAD_169769K;
  return nullptr;
}
