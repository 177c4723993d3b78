#include "consolidation/ScaleData.h"

#include "db/DBSeeding.h"
#include "xls/Writer.h"

#include <QDir>
#include <QElapsedTimer>

#include <stdexcept>

namespace {

const QString kMainRoot = QStringLiteral("7700");
constexpr int kPerDepartment = 25;
const QString kSelectCols = QStringLiteral(
    "FLD_FIN,FLD_ACCD,FLD_KOSGU,FLD_SUM1,FLD_SUM2,FLD_SUM3,FLD_SUM4,FLD_SUM5,FLD_SUM6,FLD_NUMGROUP,FLD_NUMSTR");
const QString kGroupByCols = QStringLiteral("FLD_FIN,FLD_ACCD,FLD_KOSGU,FLD_NUMGROUP");

QString Marker(const QString& items) { return QLatin1Char('&') + items + QLatin1Char('&'); }

// A single-value sheet: lines of four input cells and their computed sum.
TGrid SingleValueSheet(const QString& name, const QString& code, int lines) {
  TGrid g;
  g.SheetName = name;
  g.SetSize(lines + 2, 6);
  g.SetText(0, 0, QStringLiteral("Синтетический отчет ") + code);
  for (int i = 0; i < lines; ++i) {
    const int row = i + 2;
    g.SetText(row, 0, QStringLiteral("Показатель %1").arg(i + 1));
    QStringList inputs;
    for (int c = 1; c <= 4; ++c) {
      const QString f = QStringLiteral("UF_%1").arg((i + 1) * 10 + c);
      g.SetText(row, c, Marker(f));
      inputs << f;
    }
    g.SetText(row, 5, Marker(QStringLiteral("AF_%1=").arg((i + 1) * 10 + 5) + inputs.join(QLatin1Char('+'))));
  }
  return g;
}

// A multi-row sheet: one group of records by account and KOSGU with a total.
TGrid MultiRowSheet(const QString& code) {
  const QStringList directives = {QStringLiteral("#GROUPS_COUNT=1"), QStringLiteral("#GROUP=1"), QStringLiteral("#BODY=%1"),
                                  QStringLiteral("#SORT=FLD_ACCD,FLD_KOSGU"), QStringLiteral("#TOTALS_COUNT=1"),
                                  QStringLiteral("#TOTAL=1"), QStringLiteral("#BODY=%1"), QStringLiteral("#COLS=")};
  const int n = int(directives.size());
  const int body = 2, total = 3;  // form rows
  TGrid g;
  g.SheetName = QStringLiteral("-1");
  g.SetSize(n + total + 1, 8);
  for (int i = 0; i < n; ++i) {
    QString d = directives[i];
    if (i == 2) d = d.arg(n + body + 1);
    if (i == 6) d = d.arg(n + total + 1);
    g.SetText(i, 0, d);
  }
  g.SetText(n, 0, QStringLiteral("Синтетический отчет ") + code);
  g.SetText(n + 1, 0, QStringLiteral("Счет"));
  g.SetText(n + 1, 1, QStringLiteral("КОСГУ"));
  g.SetText(n + body, 0, Marker(QStringLiteral("US_1;FLD_ACCD")));
  g.SetText(n + body, 1, Marker(QStringLiteral("US_2;FLD_KOSGU")));
  for (int c = 2; c <= 6; ++c) g.SetText(n + body, c, Marker(QStringLiteral("UF_%1;FLD_SUM%2").arg(c + 1).arg(c - 1)));
  g.SetText(n + body, 7, Marker(QStringLiteral("AF_8=UF_3+UF_4;FLD_SUM6")));
  g.SetText(n + total, 0, QStringLiteral("Итого"));
  for (int c = 2; c <= 7; ++c) g.SetText(n + total, c, Marker(QStringLiteral("AF_%1=;FLD_SUM%2").arg(101 + c).arg(c - 1)));
  return g;
}

// Statements of the generation on the data module's connection, in one transaction.
class TRaw {
 public:
  TRaw() : tr_(TdmDBSeedDoor::Connection(*dmDB)) { tr_.Start(); }
  ~TRaw() {
    try {
      if (tr_.Active()) tr_.Rollback();
    } catch (...) {
    }
  }
  fb::TRowSet Run(const QString& sql, const fb::TParams& params = {}) {
    fb::TStatement st(TdmDBSeedDoor::Connection(*dmDB), tr_, sql, true);
    fb::TRowSet r = st.Run(tr_, params);
    affected_ = st.AffectedRows();
    return r;
  }
  // A block whose body uses ":name" for its variables: no parameters.
  void Block(const QString& sql) {
    fb::TStatement st(TdmDBSeedDoor::Connection(*dmDB), tr_, sql, false);
    st.Run(tr_);
  }
  qint64 Affected() const { return affected_; }
  void Commit() { tr_.Commit(); }

 private:
  fb::TTransaction tr_;
  qint64 affected_ = 0;
};

// Makes a tree under `root` (4 digits): the ministry, departments of 25, and `count` institutions.
void MakeTree(const QString& root, int count) {
  TRaw raw;
  raw.Block(QStringLiteral(
                "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE D INTEGER; DECLARE K INTEGER; BEGIN "
                "INSERT INTO ORGANIZATIONS (ORGCODE, ORGNAME, ORGFULLNAME, ORGTYPE) VALUES ('%1' || '000000000000', "
                "'Министерство %1', 'Министерство (синтетическое) %1', 0); "
                "WHILE (I < %2) DO BEGIN "
                "D = I / %3 + 1; K = MOD(I, %3) + 1; "
                "IF (K = 1) THEN INSERT INTO ORGANIZATIONS (ORGCODE, ORGNAME, ORGFULLNAME, ORGTYPE) VALUES ('%1' || "
                "LPAD(:D, 4, '0') || '00000000', 'Управление ' || :D, 'Управление (синтетическое) ' || :D, 0); "
                "INSERT INTO ORGANIZATIONS (ORGCODE, ORGNAME, ORGFULLNAME, ORGTYPE, ORGSCH) VALUES ('%1' || LPAD(:D, 4, '0') "
                "|| LPAD(:K, 4, '0') || '0000', 'Учреждение ' || :D || '.' || :K, 'Учреждение (синтетическое) ' || :D || '.' "
                "|| :K, IIF(MOD(:I, 3) = 2, 3, 2), LPAD(:I + 1, 8, '0')); "
                "I = I + 1; END END")
                .arg(root)
                .arg(count)
                .arg(kPerDepartment));
  raw.Commit();
}

struct TCounts {
  qint64 Headers = 0, Values = 0, Records = 0;
};

// Stores every synthetic report of the bottom institutions of a tree for a period.
void FillTree(const QString& root, const QDate& period, const QList<QPair<qint64, bool>>& reports, int records,
              TCounts* counts) {
  for (const auto& [reportId, multiRow] : reports) {
    TRaw raw;
    const fb::TParams p = {{QStringLiteral("REPORTID"), reportId},
                           {QStringLiteral("PERIOD"), period},
                           {QStringLiteral("ROOT"), root}};
    raw.Run(QStringLiteral("INSERT INTO FORMHEADERS (ID_ORGANIZATION, ID_REPORT, PERIOD, ID_FIN, ORGTYPE, DATECREATE) "
                           "SELECT O.ID, :REPORTID, :PERIOD, F.ID, O.ORGTYPE, CURRENT_TIMESTAMP FROM ORGANIZATIONS O "
                           "CROSS JOIN FIN F WHERE O.ORGCODE STARTING WITH :ROOT and O.ORGTYPE <> 0 and F.CATELCODE IN "
                           "('1', '4')"),
            p);
    counts->Headers += raw.Affected();
    const QString headers = QStringLiteral(
        "FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION WHERE H.ID_REPORT = :REPORTID and "
        "H.PERIOD = :PERIOD and O.ORGCODE STARTING WITH :ROOT ");
    if (!multiRow) {
      // Amounts in quarters of a rouble: exact in binary, so sums compare exactly.
      raw.Run(QStringLiteral("INSERT INTO FORMDATA (ID_FORMHEADER, ID_FORMMETA, VALUEFLT) SELECT H.ID, M.ID, "
                             "MOD(H.ID * 37 + M.ID * 11, 40000) / 4.0 ") +
                  headers.left(headers.indexOf(QLatin1String("WHERE"))) +
                  QStringLiteral("JOIN FORMMETA M ON M.ID_REPORT = H.ID_REPORT ") +
                  headers.mid(headers.indexOf(QLatin1String("WHERE"))),
              p);
      counts->Values += raw.Affected();
    } else {
      // Record n of a header: the n-th pair of account and KOSGU; amounts from the header and n.
      raw.Block(QStringLiteral(
                    "EXECUTE BLOCK AS DECLARE H BIGINT; DECLARE X INTEGER; DECLARE A BIGINT; DECLARE K BIGINT; "
                    "DECLARE META BIGINT; BEGIN "
                    "SELECT MIN(ID) FROM FORMMETA WHERE ID_REPORT = %1 and METACODE = 'US_1' INTO :META; "
                    "FOR SELECT H.ID FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION WHERE "
                    "H.ID_REPORT = %1 and H.PERIOD = '%2' and O.ORGCODE STARTING WITH '%3' INTO :H DO BEGIN "
                    "X = 0; "
                    "FOR SELECT FIRST %4 A.ID, K.ID FROM ACCOUNT A CROSS JOIN KOSGU K ORDER BY K.CATELCODE, A.CATELCODE "
                    "INTO :A, :K DO BEGIN X = X + 1; "
                    "INSERT INTO FORMDATAMR (ID_FORMHEADER, ID_FORMMETA, NUM_GROUP, NUM_STR, ID_ACCD, ID_KOSGU, SUM1, SUM2, "
                    "SUM3, SUM4, SUM5, SUM6) VALUES (:H, :META, 1, :X, :A, :K, MOD(:H * 7 + :X * 13, 4000) / 4.0, "
                    "MOD(:H + :X * 3, 400) / 4.0, MOD(:H * 3 + :X, 800) / 4.0, MOD(:H + :X * 17, 600) / 4.0, "
                    "MOD(:H * 11 + :X, 1000) / 4.0, MOD(:H * 7 + :X * 13, 4000) / 4.0 + MOD(:H + :X * 3, 400) / 4.0); "
                    "END END END")
                    .arg(reportId)
                    .arg(period.toString(Qt::ISODate))
                    .arg(root)
                    .arg(records));
      const fb::TRowSet n = raw.Run(QStringLiteral("SELECT COUNT(*) FROM FORMDATAMR D JOIN FORMHEADERS H ON H.ID = "
                                                   "D.ID_FORMHEADER JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION "
                                                   "WHERE H.ID_REPORT = :REPORTID and H.PERIOD = :PERIOD and O.ORGCODE "
                                                   "STARTING WITH :ROOT"),
                                    p);
      counts->Records += n.Rows[0][0].toLongLong();
      raw.Commit();
      continue;
    }
    raw.Commit();
  }
}

}  // namespace

bool BuildScaleData(const TScaleOptions& o, TScaleResult* result, QString* error) {
  QElapsedTimer clock;
  clock.start();
  *result = TScaleResult();
  if (o.Institutions < 1 || o.Reports < 1 || o.Noise < 0 || o.Values < 5 || o.Records < 1) {
    *error = QStringLiteral("Число учреждений и отчетов должно быть не меньше 1, шум — не меньше 0");
    return false;
  }
  if (o.Institutions > 9999 * kPerDepartment / 10 || o.Noise > 90) {
    *error = QStringLiteral("Слишком большое дерево: не больше 24 997 учреждений и 90 единиц шума");
    return false;
  }
  try {
    TdmDB& db = *dmDB;
    {
      TRaw raw;
      const fb::TRowSet r = raw.Run(QStringLiteral(
          "SELECT (SELECT COUNT(*) FROM REPORTS WHERE CATELCODE STARTING WITH 'SYN'), (SELECT COUNT(*) FROM ACCOUNT), "
          "(SELECT COUNT(*) FROM KOSGU), (SELECT COUNT(*) FROM FIN WHERE CATELCODE IN ('1', '4')) FROM RDB$DATABASE"));
      if (r.Rows[0][0].toLongLong() > 0) {
        *error = QStringLiteral("Синтетические отчеты в этой базе уже есть");
        return false;
      }
      const qint64 accounts = r.Rows[0][1].toLongLong(), kosgu = r.Rows[0][2].toLongLong();
      if (accounts < 1 || kosgu < 1 || r.Rows[0][3].toInt() != 2) {
        *error = QStringLiteral("В базе нет справочников счетов, КОСГУ или видов обеспечения 1 и 4: "
                                "подготовьте ее командой rdxctl demo create");
        return false;
      }
      if (accounts * kosgu < o.Records) {
        *error = QStringLiteral("Справочники счетов и КОСГУ дают только %1 различных строк").arg(accounts * kosgu);
        return false;
      }
    }

    // Reports, their templates and the report set.
    if (!QDir().mkpath(o.TemplatesDir)) {
      *error = QStringLiteral("Не удалось создать папку шаблонов ") + o.TemplatesDir;
      return false;
    }
    const qint64 set = db.Catalog_Add(QStringLiteral("REPORTSETS"), QStringLiteral("SCALE"), QStringLiteral("Синтетический набор"));
    if (set <= 0) throw std::runtime_error(db.GetLastError().toStdString());
    QList<QPair<qint64, bool>> reports;
    const int lines = o.Values / 5;
    for (int n = 1; n <= o.Reports; ++n) {
      const bool multiRow = n % 2 == 0;
      const QString code = ScaleReportCode(n);
      const qint64 id = db.Catalog_Add(QStringLiteral("REPORTS"), code, QStringLiteral("Синтетический отчет %1").arg(n),
                                       QString(), multiRow ? 1 : 0, 0);
      if (id <= 0 || db.ReportVersions_Add(id, QDate(2000, 1, 1), QDate(2099, 12, 31), QStringLiteral("001")) <= 0 ||
          db.Reports_Include(id, set) != 1)
        throw std::runtime_error(db.GetLastError().toStdString());
      TXlsWriter writer;
      const QString path = QDir(o.TemplatesDir).filePath(code + QStringLiteral("_001.xls"));
      bool written = false;
      if (multiRow) {
        const TGrid sheet = MultiRowSheet(code);
        written = writer.Write(path, {&sheet});
      } else {
        const TGrid own = SingleValueSheet(QStringLiteral("1;Бюджетная деятельность"), code, lines);
        const TGrid task = SingleValueSheet(QStringLiteral("4;Госзадание"), code, lines);
        written = writer.Write(path, {&own, &task});
      }
      if (!written) {
        *error = writer.GetLastError();
        return false;
      }
      TRaw raw;
      if (multiRow) {
        raw.Run(QStringLiteral("UPDATE REPORTS SET SELECTCOLS = :S, GROUPBYCOLS = :G WHERE ID = :ID"),
                {{QStringLiteral("S"), kSelectCols}, {QStringLiteral("G"), kGroupByCols}, {QStringLiteral("ID"), id}});
        raw.Run(QStringLiteral("INSERT INTO FORMMETA (ID_REPORT, METACODE, METANAME, VALTYPE) VALUES (:ID, 'US_1', 'US_1', 0)"),
                {{QStringLiteral("ID"), id}});
      } else {
        // The cells of the template: UF_<line*10+1..4> and AF_<line*10+5>.
        raw.Run(QStringLiteral("INSERT INTO FORMMETA (ID_REPORT, METACODE, METANAME, VALTYPE) "
                               "WITH RECURSIVE N (X) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT X + 1 FROM N WHERE X < "
                               ":LAST) SELECT :ID, IIF(MOD(X, 5) = 4, 'AF_', 'UF_') || ((X / 5 + 1) * 10 + MOD(X, 5) + 1), "
                               "IIF(MOD(X, 5) = 4, 'AF_', 'UF_') || ((X / 5 + 1) * 10 + MOD(X, 5) + 1), 2 FROM N"),
                {{QStringLiteral("ID"), id}, {QStringLiteral("LAST"), lines * 5 - 1}});
      }
      raw.Commit();
      reports.append({id, multiRow});
    }

    // The tree and the stored reports; then the noise: sibling trees in the
    // same period and the tree in earlier months, alternately.
    TCounts counts;
    MakeTree(kMainRoot, o.Institutions);
    FillTree(kMainRoot, o.Period, reports, o.Records, &counts);
    int siblings = 0;
    for (int k = 1; k <= o.Noise; ++k) {
      if (k % 2 == 1) {
        const QString root = QString::number(kMainRoot.toInt() + (++siblings));
        MakeTree(root, o.Institutions);
        FillTree(root, o.Period, reports, o.Records, &counts);
      } else {
        FillTree(kMainRoot, o.Period.addMonths(-k / 2), reports, o.Records, &counts);
      }
    }
    result->MinistryCode = kMainRoot + QStringLiteral("000000000000");
    result->Ministry = db.Organizations_GetIdByCode(result->MinistryCode);
    result->ReportSet = set;
    result->Reports = o.Reports;
    result->Institutions = (1 + siblings) * (1 + o.Institutions + (o.Institutions + kPerDepartment - 1) / kPerDepartment);
    result->Headers = counts.Headers;
    result->Values = counts.Values;
    result->Records = counts.Records;
    result->Seconds = clock.elapsed() / 1000.0;
    return true;
  } catch (const std::exception& e) {
    *error = QString::fromStdString(e.what());
    return false;
  }
}
