// rdxctl check run, driven from the outside on a demonstration database: the
// figures are typed through rdxctl report set as a person types them.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using TRun = TRdxctlRun;

class CheckCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    const TRun created = Run({QStringLiteral("sample"), QStringLiteral("create"), Db()});
    ASSERT_EQ(created.Code, 0) << created.Err.toStdString();
  }
  QString Db() const { return dir.filePath(QStringLiteral("demo.fdb")); }
  TRun Run(const QStringList& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
    return RunRdxctl(args, env, 60000);
  }
  TRun Check(const QStringList& more = {}) const {
    return Run(QStringList{QStringLiteral("check"), QStringLiteral("run"), Db(), QStringLiteral("--org"),
                           QStringLiteral("0100010001000000"), QStringLiteral("--period"), QStringLiteral("2024-12"),
                           QStringLiteral("--templates"), Templates()} +
               more);
  }
  static QString Templates() { return qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/"); }
  void Type(const char* report, int sheet, const QStringList& values) const {
    const TRun r = Run(QStringList{QStringLiteral("report"), QStringLiteral("set"), Db(), QStringLiteral("--org"),
                                   QStringLiteral("0100010001000000"), QStringLiteral("--report"), QLatin1String(report),
                                   QStringLiteral("--period"), QStringLiteral("12.2024"), QStringLiteral("--sheet"),
                                   QString::number(sheet), QStringLiteral("--templates"), Templates()} +
                       values);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  }
  // "result left cond right" of the check whose left text starts with `text`.
  static QString Line(const TRun& r, const char* text) {
    QStringList found;
    for (const QJsonValue& c : r.Json[QStringLiteral("checks")].toArray())
      if (c[QStringLiteral("text_l")].toString().startsWith(QString::fromUtf8(text)))
        found << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(c[QStringLiteral("result")].toString())
                     .arg(c[QStringLiteral("left")].toDouble())
                     .arg(c[QStringLiteral("cond")].toString())
                     .arg(c[QStringLiteral("right")].toDouble())
                     .arg(c[QStringLiteral("difference")].toDouble());
    return found.join(QStringLiteral("; "));
  }
  QTemporaryDir dir;
};

TEST_F(CheckCommands, AWrongFigureTypedIntoAFormFailsItsCheck) {
  // Nothing stored yet: nothing is checked, and the run says so rather than report a success.
  TRun r = Check();
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("set")].toString(), QStringLiteral("$"));
  EXPECT_EQ(r.Json[QStringLiteral("period")].toString(), QStringLiteral("2024-12"));
  EXPECT_EQ(r.Json[QStringLiteral("errors")].toInt(), 0);
  EXPECT_EQ(r.Json[QStringLiteral("warnings")].toInt(), 0);
  EXPECT_EQ(r.Json[QStringLiteral("checked")].toInt(-1), 0);
  EXPECT_EQ(r.Json[QStringLiteral("skipped_no_report")].toInt(), 8);
  EXPECT_EQ(r.Json[QStringLiteral("summary")].toString(), QStringLiteral("Отчеты за период не найдены: контроль не выполнялся"));
  const QJsonArray checks = r.Json[QStringLiteral("checks")].toArray();
  ASSERT_EQ(checks.size(), 8);
  for (const QJsonValue& c : checks) {
    for (const char* key : {"id", "text_l", "text_r", "cond", "left", "right", "difference", "result", "reason"})
      EXPECT_TRUE(c.toObject().contains(QLatin1String(key))) << key;
    EXPECT_EQ(c[QStringLiteral("result")].toString(), QStringLiteral("skipped"));
    EXPECT_TRUE(c[QStringLiteral("reason")].toString() == QStringLiteral("отчет 0503169 не найден") ||
                c[QStringLiteral("reason")].toString() == QStringLiteral("отчет 0503737 не найден"))
        << c[QStringLiteral("reason")].toString().toStdString();
  }

  // Long-term debt above the whole debt, and payments to staff above the plan.
  Type("0503169", 0, {QStringLiteral("1.1:US_1=120511000"), QStringLiteral("1.1:UF_3=100"), QStringLiteral("1.1:UF_4=500")});
  Type("0503737", 1, {QStringLiteral("UF_21004=100"), QStringLiteral("UF_21005=150,50")});
  Type("0503737", 0, {QStringLiteral("UF_21004=1000"), QStringLiteral("UF_21006=900")});
  r = Check();
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(Line(r, "Долгосрочная задолженность на начало года"), QStringLiteral("error 500 <= 100 400"));
  EXPECT_EQ(Line(r, "Долгосрочная задолженность на конец"), QStringLiteral("ok 0 <= 100 -100"));
  EXPECT_EQ(Line(r, "Задолженность на конец периода (гр. 7)"), QStringLiteral("ok 100 = 100 0"));
  EXPECT_EQ(Line(r, "Расходы - всего"), QStringLiteral("error 150.5 <= 100 50.5"));
  EXPECT_EQ(Line(r, "Результат исполнения"), QStringLiteral("ok -150.5 = -150.5 0"));
  // Both financing types together: 150.50 + 900 against 100 + 1000.
  EXPECT_EQ(Line(r, "Выплаты персоналу"), QStringLiteral("ok 1050.5 <= 1100 -49.5"));
  EXPECT_EQ(r.Json[QStringLiteral("errors")].toInt(), 2);
  EXPECT_EQ(r.Json[QStringLiteral("summary")].toString(), QStringLiteral("Найдено 0 предупреждений и 2 ошибки"));

  // The data entry fixes a figure: that check holds again.
  Type("0503169", 0, {QStringLiteral("1.1:UF_4=50")});
  r = Check();
  EXPECT_EQ(Line(r, "Долгосрочная задолженность на начало года"), QStringLiteral("ok 50 <= 100 -50"));
  EXPECT_EQ(r.Json[QStringLiteral("errors")].toInt(), 1);
}

TEST_F(CheckCommands, ChecksOfAnotherInstitutionTypeAreSkipped) {
  // Figures of the budget-funded school; checked as a state-run institution.
  Type("0503169", 0, {QStringLiteral("1.1:US_1=120511000"), QStringLiteral("1.1:UF_3=100"), QStringLiteral("1.1:UF_4=500")});
  const TRun r = Check({QStringLiteral("--orgtype"), QStringLiteral("1")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  QMap<QString, int> reasons;
  for (const QJsonValue& c : r.Json[QStringLiteral("checks")].toArray()) {
    EXPECT_EQ(c[QStringLiteral("result")].toString(), QStringLiteral("skipped"));
    ++reasons[c[QStringLiteral("reason")].toString()];
  }
  // The 0503737 checks are not for this type; 0503169 is for every type, but
  // nothing of that type is stored, so the long-term debt above the whole debt goes unnoticed.
  EXPECT_EQ(reasons, (QMap<QString, int>{{QStringLiteral("Отчет 0503737 не относится к выбранному типу учреждения"), 4},
                                         {QStringLiteral("отчет 0503169 не найден"), 4}}));
  EXPECT_EQ(r.Json[QStringLiteral("org_type")].toInt(), 1);
  EXPECT_EQ(r.Json[QStringLiteral("checked")].toInt(-1), 0);
  EXPECT_EQ(r.Json[QStringLiteral("skipped_no_report")].toInt(), 4);
  EXPECT_EQ(r.Json[QStringLiteral("summary")].toString(), QStringLiteral("Отчеты за период не найдены: контроль не выполнялся"));
  // Of its own type the error is found.
  const TRun own = Check();
  EXPECT_EQ(own.Json[QStringLiteral("errors")].toInt(), 1);
  EXPECT_EQ(own.Json[QStringLiteral("checked")].toInt(), 4);
  EXPECT_EQ(own.Json[QStringLiteral("skipped_no_report")].toInt(), 4);
  EXPECT_EQ(own.Json[QStringLiteral("summary")].toString(),
            QStringLiteral("Найдено 0 предупреждений и 1 ошибка\nНе выполнено проверок: 4 (отчеты не найдены)"));
}

TEST_F(CheckCommands, ARunThatCannotBeMadeSaysWhy) {
  const struct {
    QStringList args;
    int code;
    const char* message;
  } cases[] = {
      {{"--org", "0999000000000000", "--period", "2024-12"}, 1, "Учреждение с кодом «0999000000000000» не найдено"},
      {{"--org", "0100010001000000", "--period", "12-2024"}, 1, "Период пишут как ГГГГ-ММ"},
      {{"--org", "0100010001000000", "--period", "2019-12"}, 1,
       "Ни для одного набора отчетов нет контрольных соотношений за период 12.2019"},
      {{"--org", "0100010001000000", "--period", "2024-12", "--set", "Z"}, 1, "Набор отчетов с кодом «Z» не найден"},
      {{"--org", "0100010001000000", "--period", "2024-12", "--orgtype", "5"}, 1, "Тип учреждения: 1, 2 или 3"},
      {{"--org", "0100010001000000"}, 2, "Использование: rdxctl check run DB --org CODE --period YYYY-MM"},
      // An option the command does not know, one given twice or without its value runs nothing.
      {{"--org", "0100010001000000", "--period", "2024-12", "--bogus", "1"}, 2, "Неизвестный параметр «--bogus»"},
      {{"--org", "0100010001000000", "--period", "2024-12", "--year-start", "--year-start"}, 2,
       "Параметр «--year-start» указан дважды"},
      {{"--org", "0100010001000000", "--period", "2024-12", "--orgtype"}, 2, "Для параметра «--orgtype» не указано значение"},
      {{"--org", "0100010001000000", "--period", "2024-12", "extra"}, 2, "Лишний аргумент «extra»"},
  };
  for (const auto& c : cases) {
    const TRun r = Run(QStringList{QStringLiteral("check"), QStringLiteral("run"), Db()} + c.args);
    EXPECT_EQ(r.Code, c.code) << c.args.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.message))) << r.Err.toStdString();
    if (c.code == 2) EXPECT_TRUE(r.Err.contains(QStringLiteral("Использование: rdxctl check run"))) << r.Err.toStdString();
    EXPECT_TRUE(r.Json.isEmpty());
  }
  // A database that cannot be opened.
  const TRun r = Run({QStringLiteral("check"), QStringLiteral("run"), dir.filePath(QStringLiteral("none.fdb")),
                      QStringLiteral("--org"), QStringLiteral("0100010001000000"), QStringLiteral("--period"),
                      QStringLiteral("2024-12")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_FALSE(r.Err.isEmpty());
}

}  // namespace
