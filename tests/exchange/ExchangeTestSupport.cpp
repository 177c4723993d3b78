#include "ExchangeTestSupport.h"
#include "DbTestDoor.h"

#include "db/DBManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Abort(const QString& what, TdmDB& db) {
  std::fprintf(stderr, "exchange fixture: %s: %s\n", qUtf8Printable(what), qUtf8Printable(db.GetLastError()));
  std::abort();
}

// Every stored column of a multi-row record, as the report's SELECTCOLS.
const char* const kAllColumns =
    "FLD_DEALTYPE,FLD_KBK,FLD_KOSGU,FLD_ACCD,FLD_ACCC,FLD_KBKD,FLD_KBKC,FLD_SUBSIDIC,FLD_FINVL,FLD_OKATO,FLD_OKATO2,"
    "FLD_KGBK,FLD_KGBK2,FLD_ELEMB,FLD_RAZDB,FLD_ITSTR,FLD_KRDOCTYPE,FLD_CTRLTYPE,FLD_CREASON,FLD_GOSUSL,FLD_KVR,FLD_BACC,"
    "FLD_OKVED,FLD_FIN1,FLD_KRDOCNUM,FLD_YEAR,FLD_DATE1,FLD_DK,FLD_REASON,FLD_STR1,FLD_STR2,FLD_RESLT,FLD_SUM1,FLD_SUM2,"
    "FLD_SUM3,FLD_SUM4,FLD_SUM5,FLD_SUM6,FLD_SUM7,FLD_SUM8,FLD_SUM9,FLD_SUM10,FLD_SUM11,FLD_SUM12,FLD_SUM13,FLD_SUM14,"
    "FLD_CODESTR,FLD_NUMGROUP,FLD_NUMSTR";

struct TElementSeed {
  const char* catalog;
  const char* code;
  const char* name;
  int year;  // -1: none
};

// One element in every catalog a record references (codes chosen to be
// awkward: Cyrillic letters, leading zeros).
const TElementSeed kElements[] = {
    {"DEALTYPES", "1", "Основные", -1},  // the element ids follow the codes: 1, 2
    {"DEALTYPES", "2", "Прочие", -1},
    {"KBK", "71001130000000000244", "КБК закупок", -1},
    {"KBK", "7100113ГО00000000851", "КБК налогов", -1},
    {"KOSGU", "211", "Заработная плата", -1},
    {"KOSGU", "226", "Прочие работы, услуги", -1},
    {"ACCOUNT", "020511000", "Расчеты по доходам", 2019},
    {"ACCOUNT", "030211000", "Расчеты по заработной плате", 2019},
    {"SUBSIDIC", "0001", "Субсидия на ремонт", 2024},
    {"FINVL", "01", "Акции", -1},
    {"OKATO", "45000000", "Москва", -1},
    {"OKATO", "46000000", "Московская область", -1},
    {"KGBK", "710", "Глава 710", -1},
    {"KGBK", "711", "Глава 711", -1},
    {"ELEMB", "02", "Бюджет субъекта", -1},
    {"RAZDB", "0702", "Общее образование", -1},
    {"ITSTR", "0101", "Строка 1", -1},
    {"KRDOCTYPE", "1", "Договор", -1},
    {"CTRLTYPE", "1", "Проверка", -1},
    {"CREASON", "05", "Просрочка", -1},
    {"GOSUSL", "11.787.0", "Реализация программ", 2024},
    {"KVR", "244", "Прочая закупка", -1},
    {"BACC", "40701810000001000001", "Счет в банке", -1},
    {"OKVED", "85.14", "Среднее общее образование", -1},
};

qint64 Id(TdmDB& db, const char* catalog, const char* code) {
  const qint64 id = db.Catalog_GetIdByCode(QString::fromLatin1(catalog), QString::fromUtf8(code));
  if (id <= 0) Abort(QStringLiteral("element %1 %2").arg(QLatin1String(catalog), QString::fromUtf8(code)), db);
  return id;
}

QString Text(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return QStringLiteral("NULL");
  if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 17);
  if (v.typeId() == QMetaType::QDate) return v.toDate().toString(Qt::ISODate);
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(Qt::ISODateWithMs);
  return v.toString();
}

}  // namespace

void ExecSql(TdmDB& db, const QString& sql) {
  const bool ok = TestExecute(db, false, [&] {
    TestExec(db, sql);
    return true;
  });
  if (!ok) Abort(sql, db);
}

qint64 AddElement(TdmDB& db, const QString& catalog, const QString& code, const QString& name, int type, int year) {
  const qint64 id = TestExecute(db, qint64(-1), [&] {
    const fb::TRowSet r = TestExec(db, QStringLiteral("INSERT INTO %1 (CATELCODE, CATELNAME, CATELTYPE, YEARZ) VALUES (:C, :N, :T, :Y) "
                                                 "RETURNING ID")
                                      .arg(catalog),
                                  {{QStringLiteral("C"), code},
                                   {QStringLiteral("N"), name},
                                   {QStringLiteral("T"), type},
                                   {QStringLiteral("Y"), year < 0 ? QVariant() : QVariant(year)}});
    return r.Rows.value(0).value(0).toLongLong();
  });
  if (id <= 0) Abort(QStringLiteral("element ") + code, db);
  return id;
}

void AddReport(TdmDB& db, qint64 id, const QString& code, int type, const QString& selectCols, const QString& groupByCols) {
  const bool ok = TestExecute(db, false, [&] {
    TestExec(db, QStringLiteral("INSERT INTO REPORTS (ID, CATELCODE, CATELNAME, CATELTYPE, CATELSUBTYPE, SELECTCOLS, GROUPBYCOLS) "
                           "VALUES (:ID, :C, :N, :T, 0, :S, :G)"),
            {{QStringLiteral("ID"), id},
             {QStringLiteral("C"), code},
             {QStringLiteral("N"), QStringLiteral("Отчет ") + code},
             {QStringLiteral("T"), type},
             {QStringLiteral("S"), selectCols.isEmpty() ? QVariant() : QVariant(selectCols)},
             {QStringLiteral("G"), groupByCols.isEmpty() ? QVariant() : QVariant(groupByCols)}});
    return true;
  });
  if (!ok || db.ReportVersions_Add(id, QDate(2010, 1, 1), QDate(2099, 12, 31), QStringLiteral("001")) <= 0)
    Abort(QStringLiteral("report ") + code, db);
}

TExchangeIds SeedExchangeConfig(TdmDB& db) {
  TExchangeIds ids;
  const struct {
    const QString& code;
    const char* name;
    int type;
    qint64* id;
  } orgs[] = {{kMinistryCode, "Министерство образования", 0, &ids.Ministry},
              {kDepartmentCode, "Управление образования", 0, &ids.Department},
              {kSchoolCode, "Школа №1 «Солнышко» & Ко", 2, &ids.School},
              {kKindergartenCode, "Детский сад №5", 1, &ids.Kindergarten},
              {kOtherCode, "Чужая школа", 2, &ids.Other}};
  for (const auto& o : orgs) {
    *o.id = db.Organizations_Add(o.code, QString::fromUtf8(o.name), QString(), QString(), o.type, QString(), QString());
    if (*o.id <= 0) Abort(QStringLiteral("institution ") + o.code, db);
  }
  for (const TElementSeed& e : kElements)
    AddElement(db, QString::fromLatin1(e.catalog), QString::fromUtf8(e.code), QString::fromUtf8(e.name), 0, e.year);
  AddReport(db, kSingleReportId, QStringLiteral("0503387"), 0);
  AddReport(db, kMultiReportId, QStringLiteral("0503769"), 1, QString::fromLatin1(kAllColumns),
            QStringLiteral("FLD_KBK,FLD_KOSGU,FLD_ACCD,FLD_NUMGROUP"));
  ids.Single = kSingleReportId;
  ids.Multi = kMultiReportId;
  ids.ReportSet = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("$"), QStringLiteral("Годовая отчетность"));
  if (ids.ReportSet <= 0 || db.Reports_Include(ids.Single, ids.ReportSet) != 1 || db.Reports_Include(ids.Multi, ids.ReportSet) != 1)
    Abort(QStringLiteral("report set"), db);
  return ids;
}

void StoreSampleReports(TdmDB& db, const TExchangeIds& ids) {
  if (!db.BeginBatch()) Abort(QStringLiteral("batch"), db);
  const auto header = [&](qint64 report, qint64 fin) {
    const qint64 h = db.FormHeaders_Syn(ids.School, report, kPeriod, fin, 2);
    if (h <= 0 || db.FormHeaders_SetDates(h, kCreated, kCreated.addDays(1), QDateTime()) <= 0) Abort(QStringLiteral("header"), db);
    return h;
  };
  const auto value = [&](qint64 h, const char* code, int type, const QString& s, int i, double f) {
    if (db.FormMetaData_Syn(ids.Single, h, QString::fromLatin1(code), QStringLiteral("Поле ") + QString::fromLatin1(code), type, s,
                            i, f) <= 0)
      Abort(QStringLiteral("value ") + QString::fromLatin1(code), db);
  };
  const qint64 h4 = header(ids.Single, 4);
  value(h4, "UF_1", 0, QStringLiteral("Строка 1\r\nСтрока 2 & <тег> \"кавычки\" 'апостроф'\tтаб"), 0, 0);
  value(h4, "UF_2", 1, QString(), -42, 0);
  value(h4, "UF_3", 2, QString(), 0, 1234567890123.45);
  value(h4, "UF_4", 2, QString(), 0, 0.0);  // a zero travels as nothing
  value(h4, "UF_5", 1, QString(), 0, 0);
  value(h4, "UF_6", 0, QString(), 0, 0);    // an empty text travels
  value(h4, "UF_7", 2, QString(), 0, -0.5);
  value(h4, "UF_8", 2, QString(), 0, 0.1);
  const qint64 h2 = header(ids.Single, 2);
  value(h2, "UF_2", 1, QString(), 2147483647, 0);
  value(h2, "UF_3", 2, QString(), 0, 99.99);

  const qint64 hm = header(ids.Multi, 4);
  TFieldAttribEnumArray select;
  for (const QString& name : QString::fromLatin1(kAllColumns).split(QLatin1Char(',')))
    select << *AttribByName(name);
  TFieldMR full;
  const struct {
    TFieldAttribEnum attrib;
    const char* catalog;
    const char* code;
  } refs[] = {{FLD_DEALTYPE, "DEALTYPES", "2"},     {FLD_KBK, "KBK", "71001130000000000244"},
              {FLD_KOSGU, "KOSGU", "211"},          {FLD_ACCD, "ACCOUNT", "020511000"},
              {FLD_ACCC, "ACCOUNT", "030211000"},   {FLD_KBKD, "KBK", "7100113ГО00000000851"},
              {FLD_KBKC, "KBK", "71001130000000000244"}, {FLD_SUBSIDIC, "SUBSIDIC", "0001"},
              {FLD_FINVL, "FINVL", "01"},           {FLD_OKATO, "OKATO", "45000000"},
              {FLD_OKATO2, "OKATO", "46000000"},    {FLD_KGBK, "KGBK", "710"},
              {FLD_KGBK2, "KGBK", "711"},           {FLD_ELEMB, "ELEMB", "02"},
              {FLD_RAZDB, "RAZDB", "0702"},         {FLD_ITSTR, "ITSTR", "0101"},
              {FLD_KRDOCTYPE, "KRDOCTYPE", "1"},    {FLD_CTRLTYPE, "CTRLTYPE", "1"},
              {FLD_CREASON, "CREASON", "05"},       {FLD_GOSUSL, "GOSUSL", "11.787.0"},
              {FLD_KVR, "KVR", "244"},              {FLD_BACC, "BACC", "40701810000001000001"},
              {FLD_OKVED, "OKVED", "85.14"},        {FLD_FIN1, "FIN", "5"}};
  for (const auto& r : refs) full[r.attrib] = Id(db, r.catalog, r.code);
  full[FLD_KRDOCNUM] = -7;
  full[FLD_YEAR] = QDateTime(QDate(2024, 3, 15), QTime(0, 0));
  full[FLD_DATE1] = QDateTime(QDate(2023, 2, 1), QTime(0, 0));
  full[FLD_DK] = QStringLiteral("Дебиторская & <кредиторская>");
  full[FLD_REASON] = QStringLiteral("Причина:\r\nдолг \"контрагента\"");
  full[FLD_STR1] = QStringLiteral("Строка с ' и \" и &amp;");
  full[FLD_STR2] = QStringLiteral("12345Я");
  full[FLD_RESLT] = QStringLiteral("Итог\tрезультат");
  // 0.005: the least amount a file carries (below it an amount reads as 0).
  const double sums[14] = {1234567890123.45, -1, 0.1, 2.5, 0, 100, -99999.99, 3, 4, 5, 6, 7, 8, 0.005};
  for (int i = 0; i < 14; ++i) full[FLD_SUM1 + i] = sums[i];
  full[FLD_CODESTR] = 100.0;
  full[FLD_NUMGROUP] = 1.0;
  full[FLD_NUMSTR] = 1.0;
  if (db.FormMetaDataMR_Syn(ids.Multi, hm, QStringLiteral("US_1"), QStringLiteral("Группа 1"), 0, full, select) == -1)
    Abort(QStringLiteral("record 1"), db);
  // A second record with empty dates and most columns left empty.
  TFieldMR sparse;
  sparse[FLD_KBK] = Id(db, "KBK", "7100113ГО00000000851");
  sparse[FLD_ACCD] = Id(db, "ACCOUNT", "030211000");
  sparse[FLD_SUM1] = -250.75;
  sparse[FLD_CODESTR] = 200.0;
  sparse[FLD_NUMGROUP] = 2.0;
  sparse[FLD_NUMSTR] = 2.0;
  if (db.FormMetaDataMR_Syn(ids.Multi, hm, QStringLiteral("US_2"), QStringLiteral("Группа 2"), 0, sparse, select) == -1)
    Abort(QStringLiteral("record 2"), db);
  if (!db.EndBatch(true)) Abort(QStringLiteral("sample reports"), db);
}

TExchangeContext TestContext(const TExchangeIds& ids, qint64 orgId, const QString& tempDir) {
  TExchangeContext c;
  c.Period = kPeriod;
  c.OrganizationId = orgId;
  c.ReportSetId = ids.ReportSet;
  c.TempDir = tempDir;
  c.BackupDir = tempDir + QStringLiteral("/BACKUP/");
  c.PrgVersion = QStringLiteral("1.0.500");
  c.Today = QDate(2025, 1, 15);
  return c;
}

QStringList StoredValues(TdmDB& db, qint64 orgId) {
  QStringList lines;
  const bool ok = TestExecute(db, false, [&] {
    const fb::TRowSet heads = TestExec(db, 
        QStringLiteral("SELECT H.ID, R.CATELCODE, F.CATELCODE, H.ORGTYPE, H.PERIOD, H.DATECREATE, H.DATEACCEPT FROM FORMHEADERS H "
                       "JOIN REPORTS R ON R.ID = H.ID_REPORT JOIN FIN F ON F.ID = H.ID_FIN WHERE H.ID_ORGANIZATION = :O"),
        {{QStringLiteral("O"), orgId}});
    for (const auto& h : heads.Rows) {
      const QString key = QStringList{h[1].toString(), h[2].toString(), h[3].toString(), Text(h[4])}.join(QLatin1Char('/'));
      lines << key + QStringLiteral(" header created=") + Text(h[5]) + QStringLiteral(" accepted=") + Text(h[6]);
      const fb::TRowSet values = TestExec(db, 
          QStringLiteral("SELECT M.METACODE, M.METANAME, M.VALTYPE, D.VALUESTR, D.VALUEINT, D.VALUEFLT FROM FORMDATA D JOIN "
                         "FORMMETA M ON M.ID = D.ID_FORMMETA WHERE D.ID_FORMHEADER = :H"),
          {{QStringLiteral("H"), h[0]}});
      for (const auto& v : values.Rows) {
        QStringList parts;
        for (const QVariant& x : v) parts << Text(x);
        lines << key + QStringLiteral(" value ") + parts.join(QStringLiteral(" | "));
      }
      const fb::TRowSet records = TestExec(db, 
          QStringLiteral("SELECT M.METACODE, M.METANAME, D.* FROM FORMDATAMR D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA WHERE "
                         "D.ID_FORMHEADER = :H"),
          {{QStringLiteral("H"), h[0]}});
      for (const auto& r : records.Rows) {
        QStringList parts;
        for (int c = 0; c < records.Fields.size(); ++c) {
          const QString column = records.Fields[c];
          if (column == QLatin1String("ID") || column == QLatin1String("ID_FORMHEADER") || column == QLatin1String("ID_FORMMETA"))
            continue;
          QString text = Text(r[c]);
          // Catalog references by code: ids may differ between databases.
          for (int a = 0; a < kFieldAttribCount; ++a) {
            const TFieldMRDesc& d = FieldMRDescTable[size_t(a)];
            if (!d.Sprav.isEmpty() && column == QString(d.FldName) && !r[c].isNull()) {
              text = QString(d.Sprav) + QLatin1Char(':') + db.Catalog_GetCodeById(QString(d.Sprav), r[c].toLongLong());
              break;
            }
          }
          parts << column + QLatin1Char('=') + text;
        }
        lines << key + QStringLiteral(" record ") + parts.join(QStringLiteral(" | "));
      }
    }
    return true;
  });
  if (!ok) Abort(QStringLiteral("stored values"), db);
  lines.sort();
  return lines;
}

QByteArray FormTablesChecksum(TdmDB& db) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const bool ok = TestExecute(db, false, [&] {
    for (const char* table : {"FORMHEADERS", "FORMMETA", "FORMDATA", "FORMDATAMR", "TEMPFORMMETA", "TEMPFORMSTRS"}) {
      const fb::TRowSet rows = TestExec(db, QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table)));
      QStringList lines;
      for (const auto& row : rows.Rows) {
        QStringList values;
        for (const QVariant& v : row) values << Text(v);
        lines << values.join(QLatin1Char('\x1f'));
      }
      lines.sort();
      hash.addData(table);
      hash.addData(lines.join(QLatin1Char('\n')).toUtf8());
    }
    return true;
  });
  if (!ok) Abort(QStringLiteral("checksum"), db);
  return hash.result().toHex();
}

QStringList FilesBelow(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
  out.sort();
  return out;
}
