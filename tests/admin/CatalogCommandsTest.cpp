// rdxctl catalog list|add|mod|rem, run as a script runs them, one table of
// cases in order on one sample database: what each prints, its exit code, and
// what the catalog then holds.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

class CatalogCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    const TRdxctlRun created = Run({QStringLiteral("sample"), QStringLiteral("create"), Db()});
    ASSERT_EQ(created.Code, 0) << created.Err.toStdString();
  }
  QString Db() const { return dir.filePath(QStringLiteral("sample.fdb")); }
  TRdxctlRun Run(const QStringList& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
    return RunRdxctl(args, env, 60000);
  }
  // The rows `catalog list` prints for a catalog.
  QJsonArray List(const QString& catalog) const {
    const TRdxctlRun r = Run({QStringLiteral("catalog"), QStringLiteral("list"), Db(), catalog});
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
    return r.Json.value(QStringLiteral("rows")).toArray();
  }
  QJsonObject Element(const QString& catalog, const QString& code) const {
    for (const QJsonValue& v : List(catalog))
      if (v.toObject().value(QStringLiteral("code")).toString() == code) return v.toObject();
    return {};
  }
  QTemporaryDir dir;
};

TEST_F(CatalogCommands, ListAddModRemAndTheirRefusals) {
  const QString kbk = QStringLiteral("90111301990010000130");
  const struct {
    QString args;  // after "catalog", DB put in for %1
    int code;
    QString says;  // part of the error (exit 1) or of the output (exit 0)
  } cases[] = {
      {QStringLiteral("add %1 KBK %2 Доходы --type Расходы").arg(Db(), kbk), 0, QStringLiteral("{\"id\":")},
      // The dialog's check: a code longer than the catalog's is refused, never cut.
      {QStringLiteral("add %1 KBK %2 Доходы --type 0").arg(Db(), kbk + QStringLiteral("1")), 1,
       QStringLiteral("Код элемента справочника длиннее 20 символов: введено 21.")},
      {QStringLiteral("add %1 KBK 901 Доходы").arg(Db()), 1, QStringLiteral("Не указан тип!")},
      {QStringLiteral("add %1 KBK 901 Доходы --type 4").arg(Db()), 1, QStringLiteral("Не указан тип!")},
      {QStringLiteral("add %1 KBK %2 Повтор --type 0").arg(Db(), kbk), 1,
       QStringLiteral("Элемент справочника с заданным кодом уже существует!")},
      {QStringLiteral("add %1 FIN 12 Двузначный").arg(Db()), 1, QStringLiteral("длиннее 1 символа")},
      {QStringLiteral("add %1 FIN 8 Пробный").arg(Db()), 0, QStringLiteral("{\"id\":")},
      {QStringLiteral("add %1 BACC 1 Счет").arg(Db()), 1, QStringLiteral("Неизвестный справочник: BACC")},
      {QStringLiteral("add %1 REPORTS 0503769D Сведения --type 0").arg(Db()), 1, QStringLiteral("Не указан для учреждений!")},
      {QStringLiteral("add %1 REPORTS 0503769D Сведения --type 0 --subtype Для_любых").arg(Db()), 1,
       QStringLiteral("Не указан для учреждений!")},
      {QStringLiteral("add %1 REPORTS 0503769D Сведения --type С_множ_строками --subtype 2").arg(Db()), 1,
       QStringLiteral("Не указан тип отчета!")},
      {QStringLiteral("add %1 REPORTS 0503769D Сведения --type 1 --subtype 2").arg(Db()), 0, QStringLiteral("{\"id\":")},
      {QStringLiteral("add %1 REPORTSETS Q %2").arg(Db(), QString(101, QLatin1Char('x'))), 1,
       QStringLiteral("Наименование элемента справочника длиннее 100 символов: введено 101.")},
      {QStringLiteral("add %1 REPORTSETS QUARTER Квартальный").arg(Db()), 0, QStringLiteral("{\"id\":")},
      {QStringLiteral("mod %1 KBK %2 --name Прочие").arg(Db(), kbk), 0, QStringLiteral("{\"id\":")},
      {QStringLiteral("mod %1 KBK 000 --name Нет").arg(Db()), 1, QStringLiteral("нет элемента с кодом \"000\"")},
      {QStringLiteral("mod %1 KBK %2 --code 123456789012345678901").arg(Db(), kbk), 1, QStringLiteral("длиннее 20 символов")},
      {QStringLiteral("mod %1 REPORTS 0503769D --name Сведения_о_вложениях").arg(Db()), 0, QStringLiteral("{\"id\":")},
      {QStringLiteral("rem %1 FIN 8").arg(Db()), 0, QStringLiteral("{\"id\":")},
      {QStringLiteral("rem %1 FIN 8").arg(Db()), 1, QStringLiteral("нет элемента с кодом \"8\"")},
      // Wrong arguments: nothing is done.
      {QStringLiteral("add %1 FIN 9 Девятый --shrt 9").arg(Db()), 2, QStringLiteral("Использование: rdxctl")},
      {QStringLiteral("rem %1 KBK").arg(Db()), 2, QStringLiteral("Использование: rdxctl")},
      {QStringLiteral("mod %1 KBK %2 --name A --name B").arg(Db(), kbk), 2, QStringLiteral("Использование: rdxctl")},
  };
  for (const auto& c : cases) {
    const TRdxctlRun r = Run(QStringList{QStringLiteral("catalog")} + c.args.split(QLatin1Char(' ')));
    const std::string trace = c.args.toStdString() + "\n" + r.Out.toStdString() + r.Err.toStdString();
    EXPECT_EQ(r.Code, c.code) << trace;
    EXPECT_TRUE((c.code == 0 ? r.Out : r.Err).contains(c.says)) << trace;
    if (c.code == 1) {
      EXPECT_EQ(r.Json.value(QStringLiteral("error")).toString(), r.Err.trimmed()) << trace;
    } else if (c.code == 2) {
      EXPECT_TRUE(r.Out.isEmpty()) << trace;
    }
  }
  // Every column of the window's grid, the change in place, the text whole.
  const QJsonObject e = Element(QStringLiteral("KBK"), kbk);
  EXPECT_EQ(e.value(QStringLiteral("name")).toString(), QStringLiteral("Прочие"));
  EXPECT_EQ(e.value(QStringLiteral("type")).toString(), QStringLiteral("Расходы"));
  EXPECT_GT(e.value(QStringLiteral("id")).toInteger(), 0);
  EXPECT_EQ(List(QStringLiteral("KBK")).size(), 1);
  EXPECT_TRUE(Element(QStringLiteral("FIN"), QStringLiteral("8")).isEmpty());
  EXPECT_EQ(Element(QStringLiteral("FIN"), QStringLiteral("1")).value(QStringLiteral("short")).toString(),
            QStringLiteral("Бюджетная деятельность"));
  EXPECT_EQ(Element(QStringLiteral("REPORTS"), QStringLiteral("0503769D")).value(QStringLiteral("name")).toString(),
            QStringLiteral("Сведения_о_вложениях"));
  const QJsonObject report = Element(QStringLiteral("REPORTS"), QStringLiteral("0503769D"));
  EXPECT_EQ(report.value(QStringLiteral("type")).toString(), QStringLiteral("С множ строками"));
  EXPECT_EQ(report.value(QStringLiteral("subtype")).toString(), QStringLiteral("Для бюдж/автоном"));
  EXPECT_FALSE(Element(QStringLiteral("REPORTSETS"), QStringLiteral("QUARTER")).isEmpty());
}

}  // namespace
