// rdxctl org ... and rdxctl combination ... on a sample database, as one table
// of cases each: what they print, store and refuse.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

class OrgCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    const TRdxctlRun created = Run({QStringLiteral("sample"), QStringLiteral("create"), Db()});
    ASSERT_EQ(created.Code, 0) << created.Err.toStdString();
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static QString Db() { return dir->filePath(QStringLiteral("sample.fdb")); }
  static TRdxctlRun Run(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
    return RunRdxctl(args, env, 60000);
  }
  // The listed element (of "organizations" or "combinations") whose `key` is `value`; empty when none.
  static QJsonObject Listed(const char* what, const char* key, const QJsonValue& value) {
    const TRdxctlRun r = Run({QLatin1String(what), QStringLiteral("list"), Db()});
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
    const QString array = QLatin1String(what) == QLatin1String("org") ? QStringLiteral("organizations")
                                                                      : QStringLiteral("combinations");
    for (const QJsonValue& o : r.Json[array].toArray())
      if (o[QLatin1String(key)] == value) return o.toObject();
    return {};
  }
  struct TCase {
    QStringList args;  // after the command's two words and the database
    int code;
    const char* says;  // part of the error (exit 1)
  };
  static void RunCases(const char* what, const char* verb, const QList<TCase>& cases) {
    for (const TCase& c : cases) {
      const QStringList args = QStringList{QLatin1String(what), QLatin1String(verb), Db()} + c.args;
      SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
      const TRdxctlRun r = Run(args);
      EXPECT_EQ(r.Code, c.code) << r.Out.toStdString() << r.Err.toStdString();
      if (c.code == 1) {
        EXPECT_TRUE(r.Json[QStringLiteral("error")].toString().contains(QString::fromUtf8(c.says)))
            << r.Out.toStdString();
        EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.says))) << r.Err.toStdString();
      }
      if (c.code == 0) EXPECT_GT(r.Json[QStringLiteral("id")].toInteger(), 0) << r.Out.toStdString();
    }
  }
  static QTemporaryDir* dir;
};
QTemporaryDir* OrgCommands::dir = nullptr;

const QString kDept = QStringLiteral("0100010000000000");
const QString kSchool = QStringLiteral("0100010001000000");
const QString kNew = QStringLiteral("0100010005000000");

TEST_F(OrgCommands, OrgAddModRemRefuseWhatTheWindowRefusesAndAskFlagsWhereItAsks) {
  RunCases("org", "add",
           {{{QStringLiteral("010001000500000"), QStringLiteral("Сад")}, 1, "16 цифр"},
            {{QStringLiteral("0100000000010000"), QStringLiteral("Сад")}, 1, "слева направо"},
            {{QStringLiteral("0000000000000000"), QStringLiteral("Сад")}, 1, "не может быть 0000"},
            {{kNew, QStringLiteral("Сад"), QStringLiteral("--inn"), QStringLiteral("7701-23456")}, 1, "10 цифр"},
            {{kNew, QStringLiteral("Сад"), QStringLiteral("--type"), QStringLiteral("4")}, 1, "0, 1, 2 или 3"},
            {{kNew, QStringLiteral("Сад"), QStringLiteral("--typ"), QStringLiteral("2")}, 2, ""},
            {{kNew, QStringLiteral("Сад"), QStringLiteral("--inn"), QStringLiteral("1"), QStringLiteral("--inn"),
              QStringLiteral("2")},
             2,
             ""},
            {{kNew, QStringLiteral("ДОУ 'Радуга'"), QStringLiteral("--inn"), QStringLiteral("7701234567"),
              QStringLiteral("--type"), QStringLiteral("1"), QStringLiteral("--sch"), QStringLiteral("03123"),
              QStringLiteral("--email"), QStringLiteral("raduga@example.ru"), QStringLiteral("--full"),
              QStringLiteral("МКДОУ «Радуга»")},
             0,
             ""},
            {{kNew, QStringLiteral("Сад")}, 1, "уже есть"}});
  QJsonObject o = Listed("org", "code", kNew);
  EXPECT_EQ(o[QStringLiteral("name")].toString(), QStringLiteral("ДОУ 'Радуга'"));
  EXPECT_EQ(o[QStringLiteral("full_name")].toString(), QStringLiteral("МКДОУ «Радуга»"));
  EXPECT_EQ(o[QStringLiteral("inn")].toString(), QStringLiteral("7701234567"));
  EXPECT_EQ(o[QStringLiteral("type")].toInt(), 1);
  EXPECT_EQ(o[QStringLiteral("sch")].toString(), QStringLiteral("03123"));
  EXPECT_EQ(o[QStringLiteral("email")].toString(), QStringLiteral("raduga@example.ru"));

  const QString moved = QStringLiteral("0100010006000000");
  RunCases("org", "mod",
           {{{QStringLiteral("0100010009000000"), QStringLiteral("--name"), QStringLiteral("X")}, 1, "не найдено"},
            {{kNew, QStringLiteral("--code"), QStringLiteral("01000100060000001")}, 1, "16 цифр"},
            {{kNew, QStringLiteral("--code"), kSchool}, 1, "уже есть"},
            {{kNew, QStringLiteral("--inn"), QStringLiteral("77012345")}, 1, "10 цифр"},
            {{kNew, QStringLiteral("--name"), QString()}, 1, "Не указано наименование"},
            {{kNew, QStringLiteral("--force"), QStringLiteral("--force")}, 2, ""},
            {{kDept, QStringLiteral("--code"), QStringLiteral("0200000000000000")}, 1, "подведомственные учреждения"},
            {{kNew, QStringLiteral("--code"), moved, QStringLiteral("--name"), QStringLiteral("Радуга"),
              QStringLiteral("--full"), QStringLiteral("Детский сад «Радуга»"), QStringLiteral("--inn"),
              QStringLiteral("7701234568"), QStringLiteral("--type"), QStringLiteral("3"), QStringLiteral("--sch"),
              QStringLiteral("03999"), QStringLiteral("--email"), QStringLiteral("r@example.ru")},
             0,
             ""}});
  EXPECT_TRUE(Listed("org", "code", kNew).isEmpty());
  o = Listed("org", "code", moved);
  EXPECT_EQ(o[QStringLiteral("name")].toString(), QStringLiteral("Радуга"));
  EXPECT_EQ(o[QStringLiteral("full_name")].toString(), QStringLiteral("Детский сад «Радуга»"));
  EXPECT_EQ(o[QStringLiteral("inn")].toString(), QStringLiteral("7701234568"));
  EXPECT_EQ(o[QStringLiteral("type")].toInt(), 3);
  EXPECT_EQ(o[QStringLiteral("sch")].toString(), QStringLiteral("03999"));
  EXPECT_EQ(o[QStringLiteral("email")].toString(), QStringLiteral("r@example.ru"));
  EXPECT_EQ(Listed("org", "code", kDept)[QStringLiteral("code")].toString(), kDept);

  RunCases("org", "rem",
           {{{kDept}, 1, "Невозможно удалить учреждение: у него есть подведомственные учреждения"},
            {{QStringLiteral("0100010002000000")}, 1, "реквизиты учреждения"},
            {{QStringLiteral("0100010002000000"), QStringLiteral("--cascades")}, 2, ""},
            {{moved}, 0, ""},
            {{moved}, 1, "не найдено"}});
  EXPECT_TRUE(Listed("org", "code", moved).isEmpty());
  EXPECT_FALSE(Listed("org", "code", QStringLiteral("0100010002000000")).isEmpty());
  EXPECT_FALSE(Listed("org", "code", kDept).isEmpty());
}

TEST_F(OrgCommands, CombinationsCheckTheFlagAndKeepEachValueInItsColumn) {
  RunCases("combination", "add",
           {{{QStringLiteral("205"), QStringLiteral("11"), QStringLiteral("121"), QStringLiteral("Доходы"),
              QStringLiteral("Д")},
             1,
             "Признак Д/К задолженности — цифра"},
            {{QStringLiteral("2051"), QStringLiteral("11"), QStringLiteral("121"), QStringLiteral("Доходы"),
              QStringLiteral("1")},
             1,
             "длиннее 3 знаков"},
            {{QStringLiteral("205"), QString(), QStringLiteral("121"), QStringLiteral("Доходы"), QStringLiteral("1")},
             1,
             "Не указана группа счета!"},
            {{QStringLiteral("205"), QStringLiteral("11")}, 2, ""},
            {{QStringLiteral("209"), QStringLiteral("31"), QStringLiteral("561"), QStringLiteral("Ущерб"),
              QStringLiteral("2")},
             0,
             ""}});
  QJsonObject c = Listed("combination", "name", QStringLiteral("Ущерб"));
  ASSERT_FALSE(c.isEmpty());
  EXPECT_EQ(c[QStringLiteral("sch_dk1")].toString(), QStringLiteral("209"));
  EXPECT_EQ(c[QStringLiteral("sch_dk2")].toString(), QStringLiteral("31"));
  EXPECT_EQ(c[QStringLiteral("sch_dk3")].toString(), QStringLiteral("561"));
  EXPECT_EQ(c[QStringLiteral("dk")].toInt(), 2);
  const QString id = QString::number(c[QStringLiteral("id")].toInteger());
  RunCases("combination", "mod",
           {{{id, QStringLiteral("--dk"), QStringLiteral("К")}, 1, "цифра"},
            {{QStringLiteral("999999"), QStringLiteral("--dk"), QStringLiteral("1")}, 1, "не найдена"},
            {{id, QStringLiteral("--dk2"), QStringLiteral("34"), QStringLiteral("--dk"), QStringLiteral("1")}, 0, ""}});
  c = Listed("combination", "name", QStringLiteral("Ущерб"));
  EXPECT_EQ(c[QStringLiteral("sch_dk2")].toString(), QStringLiteral("34"));
  EXPECT_EQ(c[QStringLiteral("sch_dk3")].toString(), QStringLiteral("561"));
  EXPECT_EQ(c[QStringLiteral("dk")].toInt(), 1);
  RunCases("combination", "rem", {{{id}, 0, ""}, {{id}, 1, "не найдена"}});
  EXPECT_TRUE(Listed("combination", "name", QStringLiteral("Ущерб")).isEmpty());
}

}  // namespace
