#include "FieldTestSupport.h"

TFakeCatalogs::TFakeCatalogs() : previous_(FieldCatalogs()) { SetFieldCatalogs(this); }
TFakeCatalogs::~TFakeCatalogs() { SetFieldCatalogs(previous_); }

void TFakeCatalogs::Add(const QString& catalog, qint64 id, const QString& code) {
  catalogs_[catalog].append(TCatalogElement{id, code});
}

void TFakeCatalogs::Remove(const QString& catalog, qint64 id) {
  QList<TCatalogElement>& list = catalogs_[catalog];
  list.removeIf([id](const TCatalogElement& e) { return e.Id == id; });
}

QString TFakeCatalogs::CodeById(const QString& catalog, qint64 id) {
  for (const TCatalogElement& e : catalogs_.value(catalog))
    if (e.Id == id) return e.Code;
  return QString();
}

QList<TCatalogElement> TFakeCatalogs::Elements(const QString& catalog) { return catalogs_.value(catalog); }

qint64 TFakeCatalogs::AccountIdByCodeAndYear(const QString& code, int year) {
  AccountYearsAsked.append(year);
  for (const TCatalogElement& e : catalogs_.value(QStringLiteral("ACCOUNT")))
    if (e.Code == code) return e.Id;
  return -1;
}

void FillStandardCatalogs(TFakeCatalogs& c) {
  const QString acc = QStringLiteral("ACCOUNT");
  c.Add(acc, kAcc020121, QStringLiteral("020121000"));
  c.Add(acc, kAcc020122, QStringLiteral("020122000"));
  c.Add(acc, kAcc030404, QStringLiteral("030404000"));
  c.Add(acc, kAcc010410, QStringLiteral("010410000"));
  c.Add(acc, kAcc030211, QStringLiteral("030211000"));
  c.Add(QStringLiteral("KOSGU"), kKosgu211, QStringLiteral("211"));
  c.Add(QStringLiteral("KOSGU"), kKosgu310, QStringLiteral("310"));
  c.Add(QStringLiteral("KOSGU"), kKosgu226, QStringLiteral("226"));
  c.Add(QStringLiteral("KOSGU"), kKosgu213, QStringLiteral("213"));
  c.Add(QStringLiteral("KBK"), kKbk1, QStringLiteral("00001020000000000121"));
  c.Add(QStringLiteral("KBK"), kKbk2, QStringLiteral("00001040000000000244"));
  c.Add(QStringLiteral("FIN"), 1, QStringLiteral("1"));
  c.Add(QStringLiteral("FIN"), 2, QStringLiteral("2"));
}

TFieldMR Rec(std::initializer_list<std::pair<TFieldAttribEnum, QVariant>> values) {
  TFieldMR r;
  for (const auto& [a, v] : values) r[a] = v;
  return r;
}

TColFunc Substr(int from, int length) { return TColFunc{COLFUNC_SUBSTR, from, length}; }
TColFunc ActPas() { return TColFunc{COLFUNC_ACTPAS, 0, 0}; }

QString DumpRecord(const TFieldMR& r) {
  const qint64 total = FieldValueToInt64(r[CACHE_NUMTOTAL]);
  TFieldCatalogs* c = FieldCatalogs();
  const auto code = [&](const char* catalog, TFieldAttribEnum a) {
    const qint64 id = FieldValueToInt64(r[a]);
    return c && id > 0 ? c->CodeById(QLatin1String(catalog), id) : QString();
  };
  return QStringList{FieldValueToText(r[FLD_NUMGROUP]),
                     total ? QStringLiteral("T%1").arg(total) : QStringLiteral("D"),
                     FieldValueToText(r[FLD_NUMSTR]),
                     code("ACCOUNT", FLD_ACCD),
                     code("KOSGU", FLD_KOSGU),
                     FieldValueToText(r[FLD_SUM1]),
                     FieldValueToText(r[FLD_SUM2])}
      .join(QLatin1Char('|'));
}

QStringList Dump(const TFieldMRList& list) {
  QStringList lines;
  for (const TFieldMR& r : list.FieldMRList()) lines.append(DumpRecord(r));
  return lines;
}
