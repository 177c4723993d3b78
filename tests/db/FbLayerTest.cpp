#include "DbSupport.h"
#include "TestSupport.h"
#include "db/fb/Fb.h"
#include "db/fb/Script.h"
#include "db/fb/Services.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <limits>

namespace {

using fb::TConnection;
using fb::TFbError;
using fb::TRowSet;
using fb::TStatement;
using fb::TTransaction;

TEST(FbParams, NamedParametersAreTranslated) {
  const struct {
    const char* in;
    const char* out;
    QStringList names;
  } cases[] = {
      {"SELECT * FROM T WHERE A = :A AND B = :b", "SELECT * FROM T WHERE A = ? AND B = ?", {"A", "B"}},
      {"UPDATE T SET X = :V WHERE Y = :V", "UPDATE T SET X = ? WHERE Y = ?", {"V", "V"}},
      {"SELECT ':NOT', \"A:B\" FROM T WHERE C = :C_1", "SELECT ':NOT', \"A:B\" FROM T WHERE C = ?", {"C_1"}},
      {"SELECT 'it''s :X' FROM T -- :Y\nWHERE Z = :Z /* :W */", "SELECT 'it''s :X' FROM T -- :Y\nWHERE Z = ? /* :W */",
       {"Z"}},
      {"SELECT 1 FROM T WHERE D = :ДАТА", "SELECT 1 FROM T WHERE D = ?", {"ДАТА"}},
      {"SELECT a :1 FROM T", "SELECT a :1 FROM T", {}},
  };
  for (const auto& c : cases) {
    const fb::TParsedSql p = fb::ParseNamedParams(QString::fromUtf8(c.in));
    EXPECT_EQ(p.Sql, QString::fromUtf8(c.out));
    EXPECT_EQ(p.ParamNames, c.names);
  }
}

TEST(FbScript, SplitsLikeIsql) {
  const QString script = QStringLiteral(
      "/* header; with ; inside */\n"
      "CREATE TABLE A (X INTEGER); -- trailing; comment\n"
      "INSERT INTO A VALUES (1);\n"
      "\n"
      "SET TERM ^ ;\n"
      "CREATE PROCEDURE P AS\n"
      "BEGIN\n"
      "  INSERT INTO A VALUES (2); /* ; */\n"
      "END^\n"
      "SET TERM ; ^\n"
      "INSERT INTO A VALUES ('a;b''c');\n"
      "COMMIT;\n"
      "SELECT 1 FROM RDB$DATABASE");
  const QList<fb::TScriptStatement> st = fb::SplitScript(script);
  ASSERT_EQ(st.size(), 6);
  EXPECT_EQ(st[0].Sql, QStringLiteral("CREATE TABLE A (X INTEGER)"));
  EXPECT_EQ(st[0].Line, 2);
  EXPECT_EQ(st[1].Line, 3);
  EXPECT_TRUE(st[2].Sql.startsWith(QStringLiteral("CREATE PROCEDURE P AS")));
  EXPECT_TRUE(st[2].Sql.contains(QStringLiteral("INSERT INTO A VALUES (2);")));
  EXPECT_TRUE(st[2].Sql.endsWith(QStringLiteral("END")));
  EXPECT_EQ(st[2].Line, 6);
  EXPECT_EQ(st[3].Sql, QStringLiteral("INSERT INTO A VALUES ('a;b''c')"));
  EXPECT_EQ(st[4].Sql, QStringLiteral("COMMIT"));
  EXPECT_EQ(st[5].Sql, QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
  EXPECT_THROW(fb::SplitScript(QStringLiteral("SELECT 'open FROM X;")), TFbError);
  EXPECT_THROW(fb::SplitScript(QStringLiteral("SELECT 1 /* open")), TFbError);
}

TEST(FbNames, RemoteOrLocal) {
  const struct {
    const char* name;
    bool remote;
  } cases[] = {{"/data/rdx.fdb", false}, {"rdx.fdb", false},           {"localhost:/data/rdx.fdb", true},
               {"srv/3051:/d/x.fdb", true}, {"C:\\rdx\\rdx.fdb", false}, {"C:/rdx/rdx.fdb", true},
               {"inet://srv/x.fdb", true},  {"server:alias", true}};
  for (const auto& c : cases) EXPECT_EQ(fb::IsRemoteDatabaseName(QString::fromLatin1(c.name)), c.remote) << c.name;
  EXPECT_TRUE(fb::NormalizeDatabaseName(QStringLiteral("./x.fdb")).startsWith(QLatin1Char('/')));
  EXPECT_EQ(fb::NormalizeDatabaseName(QStringLiteral("h:/x.fdb")), QStringLiteral("h:/x.fdb"));
}

class FbLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    fb::TConnectParams p;
    p.Database = NewTestDatabase();
    p.Password = qEnvironmentVariable("ISC_PASSWORD");
    conn.Attach(p);
    conn.ExecuteImmediate(QStringLiteral(
        "CREATE TABLE T (ID BIGINT NOT NULL PRIMARY KEY, S VARCHAR(40), C CHAR(5), N NUMERIC(15,2), D DOUBLE PRECISION, "
        "DT DATE, TS TIMESTAMP, B BOOLEAN, M BLOB SUB_TYPE TEXT, I INTEGER)"));
  }
  TConnection conn;
};

TEST_F(FbLayer, ValuesRoundTripThroughEveryType) {
  TTransaction tr(conn);
  tr.Start();
  TStatement ins(conn, tr,
                 QStringLiteral("INSERT INTO T (ID, S, C, N, D, DT, TS, B, M, I) "
                                "VALUES (:ID, :S, :C, :N, :D, :DT, :TS, :B, :M, :I)"));
  const QString memo = QStringLiteral("Пояснительная записка ") + QString(5000, QLatin1Char('x'));
  ins.Run(tr, {{"ID", qint64(9000000000LL)},
               {"S", QStringLiteral("Учреждение «Ёлка»")},
               {"C", QStringLiteral("ab")},
               {"N", 1234.56},
               {"D", -0.125},
               {"DT", QDate(2024, 2, 29)},
               {"TS", QDateTime(QDate(2024, 3, 1), QTime(13, 45, 7, 120))},
               {"B", true},
               {"M", memo},
               {"I", QStringLiteral("42")}});  // text into a number column: the server converts
  EXPECT_EQ(ins.AffectedRows(), 1);
  ins.Run(tr, {{"ID", 2}});  // every other parameter missing: NULL
  tr.Commit();

  const TRowSet r = conn.ExecuteImmediate(QStringLiteral("SELECT ID, S, C, N, D, DT, TS, B, M, I FROM T ORDER BY ID"));
  ASSERT_EQ(r.Rows.size(), 2);
  EXPECT_EQ(r.Fields, (QStringList{"ID", "S", "C", "N", "D", "DT", "TS", "B", "M", "I"}));
  using FT = fb::TFieldType;
  EXPECT_EQ(r.Types, (QVector<FT>{FT::BigInt, FT::Text, FT::Text, FT::Decimal, FT::Double, FT::Date, FT::Timestamp,
                                  FT::Boolean, FT::Blob, FT::Integer}));
  const auto& full = r.Rows[1];
  EXPECT_EQ(full[0].toLongLong(), 9000000000LL);
  EXPECT_EQ(full[1].toString(), QStringLiteral("Учреждение «Ёлка»"));
  EXPECT_EQ(full[2].toString(), QStringLiteral("ab"));  // CHAR padding removed
  EXPECT_DOUBLE_EQ(full[3].toDouble(), 1234.56);
  EXPECT_DOUBLE_EQ(full[4].toDouble(), -0.125);
  EXPECT_EQ(full[5].toDate(), QDate(2024, 2, 29));
  EXPECT_EQ(full[6].toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(13, 45, 7, 120)));
  EXPECT_TRUE(full[7].toBool());
  EXPECT_EQ(full[8].toString(), memo);
  EXPECT_EQ(full[9].toInt(), 42);
  for (int i = 1; i < 10; ++i) EXPECT_TRUE(r.Rows[0][i].isNull()) << i;
}

// One column per case: a value bound into a column of that type is read back
// as `expected`, with the column's declared type; a second row of NULLs reads
// back as null in every column.
TEST_F(FbLayer, EveryTypeRoundTripsWithItsLimits) {
  using FT = fb::TFieldType;
  QByteArray allBytes;
  for (int k = 0; k < 200; ++k)
    for (int b = 0; b < 256; ++b) allBytes.append(char(b));
  const QString smiles = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(10);  // 10 characters of 4 bytes each
  const QString longText = QStringLiteral("Пояснение «к отчету» № ") + QString::fromUtf8("\xF0\x9F\x98\x80") +
                           QString(100000, QChar(0x0416));
  const struct {
    const char* ddl;
    QVariant value;
    QVariant expected;
    FT type;
  } cases[] = {
      {"SMALLINT", qint64(-32768), qlonglong(-32768), FT::SmallInt},
      {"SMALLINT", 32767, qlonglong(32767), FT::SmallInt},
      {"INTEGER", qint64(std::numeric_limits<qint32>::min()), qlonglong(std::numeric_limits<qint32>::min()), FT::Integer},
      {"INTEGER", std::numeric_limits<qint32>::max(), qlonglong(std::numeric_limits<qint32>::max()), FT::Integer},
      {"INTEGER", true, qlonglong(1), FT::Integer},  // a Boolean into a number column
      {"INTEGER", QStringLiteral(" 17 "), qlonglong(17), FT::Integer},
      {"BIGINT", std::numeric_limits<qint64>::min(), qlonglong(std::numeric_limits<qint64>::min()), FT::BigInt},
      {"BIGINT", std::numeric_limits<qint64>::max(), qlonglong(std::numeric_limits<qint64>::max()), FT::BigInt},
      {"NUMERIC(18,0)", qint64(-900719925474099), qlonglong(-900719925474099), FT::BigInt},
      {"NUMERIC(4,1)", 123.4, 123.4, FT::Decimal},
      {"NUMERIC(9,2)", -9999999.99, -9999999.99, FT::Decimal},
      {"NUMERIC(18,4)", 1234567890.1234, 1234567890.1234, FT::Decimal},
      {"DECIMAL(18,2)", QStringLiteral("-12345.67"), -12345.67, FT::Decimal},
      {"NUMERIC(15,2)", qint64(42), 42.0, FT::Decimal},
      {"FLOAT", 1.5, 1.5, FT::Float},
      {"DOUBLE PRECISION", std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), FT::Double},
      {"DOUBLE PRECISION", -std::numeric_limits<double>::min(), -std::numeric_limits<double>::min(), FT::Double},
      {"DOUBLE PRECISION", float(0.25f), 0.25, FT::Double},
      {"VARCHAR(10)", smiles, smiles, FT::Text},
      {"VARCHAR(10)", QString(), QStringLiteral(""), FT::Text},  // only a null QVariant is NULL
      {"VARCHAR(10)", QStringLiteral(""), QStringLiteral(""), FT::Text},
      {"VARCHAR(10)", QChar(0x0401), QStringLiteral("Ё"), FT::Text},
      {"VARCHAR(10)", 42, QStringLiteral("42"), FT::Text},
      {"CHAR(3)", QStringLiteral("Ёж"), QStringLiteral("Ёж"), FT::Text},
      {"VARCHAR(4) CHARACTER SET OCTETS", QByteArray("\x00\xff\x01", 3), QByteArray("\x00\xff\x01", 3), FT::Text},
      {"CHAR(4) CHARACTER SET OCTETS", QByteArray("\x01\x02", 2), QByteArray("\x01\x02\x00\x00", 4), FT::Text},
      {"DATE", QDate(1, 1, 1), QDate(1, 1, 1), FT::Date},
      {"DATE", QDate(9999, 12, 31), QDate(9999, 12, 31), FT::Date},
      {"DATE", QDateTime(QDate(2024, 2, 29), QTime(23, 59)), QDate(2024, 2, 29), FT::Date},
      {"TIME", QTime(23, 59, 59, 999), QTime(23, 59, 59, 999), FT::Time},
      {"TIME", QTime(0, 0), QTime(0, 0), FT::Time},
      {"TIMESTAMP", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)),
       QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)), FT::Timestamp},
      {"TIMESTAMP", QDate(2024, 3, 1), QDateTime(QDate(2024, 3, 1), QTime(0, 0)), FT::Timestamp},
      {"BOOLEAN", false, false, FT::Boolean},
      {"BOOLEAN", true, true, FT::Boolean},
      {"BLOB SUB_TYPE TEXT", longText, longText, FT::Blob},
      {"BLOB SUB_TYPE TEXT", QStringLiteral(""), QStringLiteral(""), FT::Blob},
      {"BLOB SUB_TYPE TEXT", 12.5, QStringLiteral("12.5"), FT::Blob},
      {"BLOB SUB_TYPE 0", allBytes, allBytes, FT::Blob},
  };
  QStringList cols, names, params;
  for (int i = 0; i < int(std::size(cases)); ++i) {
    names << QStringLiteral("C%1").arg(i);
    cols << QStringLiteral("C%1 %2").arg(i).arg(QLatin1String(cases[i].ddl));
    params << QStringLiteral(":P%1").arg(i);
  }
  conn.ExecuteImmediate(QStringLiteral("CREATE TABLE R (ID INTEGER, ") + cols.join(QStringLiteral(", ")) +
                        QLatin1Char(')'));
  const QString insert = QStringLiteral("INSERT INTO R (ID, ") + names.join(QStringLiteral(", ")) +
                         QStringLiteral(") VALUES (:ID, ") + params.join(QStringLiteral(", ")) + QLatin1Char(')');
  fb::TParams values{{QStringLiteral("ID"), 1}};
  fb::TParams nulls{{QStringLiteral("ID"), 2}};
  for (int i = 0; i < int(std::size(cases)); ++i) {
    values.append({QStringLiteral("P%1").arg(i), cases[i].value});
    if (i % 2) nulls.append({QStringLiteral("P%1").arg(i), QVariant()});  // the others are missing: NULL as well
  }
  conn.ExecuteImmediate(insert, values);
  conn.ExecuteImmediate(insert, nulls);

  const TRowSet r =
      conn.ExecuteImmediate(QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) + QStringLiteral(" FROM R ORDER BY ID"));
  ASSERT_EQ(r.Rows.size(), 2);
  ASSERT_EQ(r.Fields, names);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const auto& c = cases[i];
    const QVariant got = r.Rows[0][i];
    SCOPED_TRACE(std::string(c.ddl) + " #" + std::to_string(i));
    EXPECT_EQ(r.Types[i], c.type);
    EXPECT_TRUE(r.Rows[1][i].isNull());
    ASSERT_EQ(got.typeId(), c.expected.typeId()) << got.typeName();
    if (c.expected.typeId() == QMetaType::Double)
      EXPECT_DOUBLE_EQ(got.toDouble(), c.expected.toDouble());
    else
      EXPECT_EQ(got, c.expected) << got.toString().left(80).toStdString();
  }
  // A text as long as its column allows is stored whole; one character more is refused.
  EXPECT_THROW(conn.ExecuteImmediate(QStringLiteral("INSERT INTO R (ID, C18) VALUES (3, :S)"), {{"S", smiles + QLatin1Char('x')}}),
               TFbError);
}

TEST_F(FbLayer, ColumnTypesTellIntegerSizesAndScalesApart) {
  const TRowSet r = conn.ExecuteImmediate(QStringLiteral(
      "SELECT CAST(1 AS SMALLINT), CAST(1 AS INTEGER), CAST(1 AS BIGINT), CAST(1 AS NUMERIC(4,1)), "
      "CAST(1 AS NUMERIC(18,0)), CAST(1 AS NUMERIC(18,2)), CAST(1 AS FLOAT), CAST('1' AS VARCHAR(3)) FROM RDB$DATABASE"));
  using FT = fb::TFieldType;
  EXPECT_EQ(r.Types, (QVector<FT>{FT::SmallInt, FT::Integer, FT::BigInt, FT::Decimal, FT::BigInt, FT::Decimal,
                                  FT::Float, FT::Text}));
}

TEST_F(FbLayer, ProceduresRepeatedParametersAndErrors) {
  conn.ExecuteImmediate(QStringLiteral("INSERT INTO T (ID, S) VALUES (1, 'one')"));
  // The same name twice binds the same value.
  TRowSet r = conn.ExecuteImmediate(QStringLiteral("SELECT COUNT(*) FROM T WHERE ID = :X OR ID + 1 = :X"), {{"x", 2}});
  EXPECT_EQ(r.Rows[0][0].toInt(), 1);
  // A parameter compared with NULL semantics.
  r = conn.ExecuteImmediate(QStringLiteral("SELECT COUNT(*) FROM T WHERE S IS NOT DISTINCT FROM :S"), {{"S", QVariant()}});
  EXPECT_EQ(r.Rows[0][0].toInt(), 0);
  // EXECUTE PROCEDURE returns its output row.
  r = conn.ExecuteImmediate(QStringLiteral("EXECUTE PROCEDURE DBVERSION_SET(NULL)"));
  ASSERT_EQ(r.Rows.size(), 1);
  EXPECT_EQ(r.Fields, QStringList{"RES"});
  EXPECT_FALSE(r.Rows[0][0].toString().isEmpty());
  // A duplicate key is an error with the server's text and codes; nothing changed.
  try {
    conn.ExecuteImmediate(QStringLiteral("INSERT INTO T (ID) VALUES (1)"));
    FAIL() << "no error";
  } catch (const TFbError& e) {
    EXPECT_TRUE(e.Text().contains(QStringLiteral("PRIMARY")) || e.Text().contains(QStringLiteral("unique")))
        << e.Text().toStdString();
    EXPECT_FALSE(e.Codes().empty());
  }
  // Too long a text is refused, not cut.
  EXPECT_THROW(conn.ExecuteImmediate(QStringLiteral("INSERT INTO T (ID, S) VALUES (5, :S)"), {{"S", QString(41, 'x')}}),
               TFbError);
  EXPECT_EQ(conn.ExecuteImmediate(QStringLiteral("SELECT COUNT(*) FROM T")).Rows[0][0].toInt(), 1);
  EXPECT_THROW(conn.ExecuteImmediate(QStringLiteral("SELECT NOSUCH FROM T")), TFbError);
}

TEST_F(FbLayer, ScriptRunsDdlBeforeUseAndRollsBackOnError) {
  TTransaction tr(conn);
  fb::ExecuteScript(conn, tr,
                    QStringLiteral("CREATE TABLE S1 (X INTEGER);\n"
                                   "INSERT INTO S1 VALUES (1);\n"
                                   "SET TERM ^ ;\n"
                                   "CREATE PROCEDURE S1_ADD (V INTEGER) AS BEGIN INSERT INTO S1 VALUES (:V); END^\n"
                                   "SET TERM ; ^\n"
                                   "EXECUTE PROCEDURE S1_ADD(2);\n"));
  tr.Commit();
  EXPECT_EQ(conn.ExecuteImmediate(QStringLiteral("SELECT SUM(X) FROM S1")).Rows[0][0].toInt(), 3);

  TTransaction tr2(conn);
  try {
    fb::ExecuteScript(conn, tr2, QStringLiteral("INSERT INTO S1 VALUES (10);\n\nINSERT INTO NOSUCH VALUES (1);\n"));
    FAIL() << "no error";
  } catch (const TFbError& e) {
    EXPECT_TRUE(e.Text().contains(QStringLiteral("строка 3"))) << e.Text().toStdString();
  }
  EXPECT_FALSE(tr2.Active());
  EXPECT_EQ(conn.ExecuteImmediate(QStringLiteral("SELECT SUM(X) FROM S1")).Rows[0][0].toInt(), 3);
}

TEST_F(FbLayer, DetachInvalidatesStatementsWithoutCrashing) {
  TTransaction tr(conn);
  tr.Start();
  TStatement st(conn, tr, QStringLiteral("SELECT COUNT(*) FROM T"));
  EXPECT_EQ(st.Run(tr).Rows[0][0].toInt(), 0);
  conn.Detach();
  EXPECT_FALSE(tr.Active());
  EXPECT_THROW(st.Run(tr), TFbError);
}

TEST(FbServices, BackupAndRestoreRoundTrip) {
  const QString name = NewTestDatabase();
  fb::TConnectParams p;
  p.Database = name;
  p.Password = qEnvironmentVariable("ISC_PASSWORD");
  {
    TConnection c;
    c.Attach(p);
    c.ExecuteImmediate(QStringLiteral("INSERT INTO SYSPARAMS (PARAMNAME, PARAMVALUE) VALUES ('K', 'before')"));
  }
  fb::TServiceParams sp{name, QStringLiteral("SYSDBA"), p.Password};
  const QString backup = TestDbFolder() + QStringLiteral("/backup-") + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".fbk");
  int lines = 0;
  fb::BackupDatabase(sp, backup, [&](const QString&) { ++lines; });
  EXPECT_GT(lines, 0);
  EXPECT_TRUE(QFile::exists(backup));
  {
    TConnection c;
    c.Attach(p);
    c.ExecuteImmediate(QStringLiteral("UPDATE SYSPARAMS SET PARAMVALUE = 'after' WHERE PARAMNAME = 'K'"));
  }
  fb::RestoreDatabase(sp, backup);
  TConnection c;
  c.Attach(p);
  EXPECT_EQ(c.ExecuteImmediate(QStringLiteral("SELECT PARAMVALUE FROM SYSPARAMS WHERE PARAMNAME = 'K'")).Rows[0][0].toString(),
            QStringLiteral("before"));
  c.Detach();
  // A backup of a database that does not exist fails with the service's text.
  fb::TServiceParams missing{TestDbName(TestDbFolder() + QStringLiteral("/missing.fdb")), QStringLiteral("SYSDBA"), p.Password};
  EXPECT_THROW(fb::BackupDatabase(missing, backup + QStringLiteral(".2")), TFbError);
}

}  // namespace
