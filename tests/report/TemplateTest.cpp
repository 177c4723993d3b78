#include "TestSupport.h"
#include "report/Template.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The fixtures are written by python3-xlwt into a folder of the test run.
class Templates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/tests/report/make_template_fixtures.py"), dir_->path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static QString Fixture(const char* name) { return dir_->filePath(QString::fromLatin1(name)); }

  bool Load(const QString& path, int sheet = 0) {
    loader.FinIdOf = [](const QString& code) { return code.toLongLong() * 10; };
    return loader.Load(path, sheet, grid, shadow, fields, header);
  }
  static QStringList Codes(const TFieldVector& list) {
    QStringList out;
    for (const TField& f : list) out << f.Code;
    return out;
  }

  static QTemporaryDir* dir_;
  TTemplateLoader loader;
  TGrid grid, shadow;
  TFieldList fields;
  TRepHeader header;
};
QTemporaryDir* Templates::dir_ = nullptr;

TEST_F(Templates, DirectivesMarkersAndClassification) {
  loader.AutosumFill = 0x123456;
  ASSERT_TRUE(Load(Fixture("groups.xls"))) << loader.GetLastError().toStdString();
  const TTemplateInfo& info = loader.Info();
  EXPECT_EQ(info.XlsStartRow, 4);
  EXPECT_EQ(info.FinCode, QStringLiteral("4"));  // the first ";"-word of the sheet name
  EXPECT_EQ(info.FinId, 40);
  EXPECT_EQ(info.ReportVer, QStringLiteral("ups"));  // three characters before ".xls"
  ASSERT_EQ(header.GrpList().size(), 1);
  const TGrp& g = header.GrpList()[0];
  EXPECT_EQ(g.BodyR1, 7);
  EXPECT_EQ(g.BodyR2, 7);
  EXPECT_EQ(Codes(g.UserFieldList), (QStringList{"US_10", "UF_11"}));
  EXPECT_EQ(g.UserFieldList[0].Attrib, FLD_KOSGU);
  EXPECT_EQ(g.UserFieldList[1].Dynamics.GroupIndex, 1);
  EXPECT_EQ(g.UserFieldList[1].Dynamics.IndexEnd, 1);
  // Static fields, with the line codes carried in reading order.
  const TFieldVector& user = fields.UserFieldList();
  ASSERT_EQ(Codes(user), (QStringList{"UF_1", "UF_2", "UF_3", "UF_4"}));
  const int lineCodes[] = {30, 30, 30, 40};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(user[i].Dynamics.Code_Str, lineCodes[i]) << i;
  EXPECT_EQ(user[0].Row, 2);  // grid rows start at the first row after the directives
  EXPECT_EQ(user[0].Col, 1);
  EXPECT_EQ(user[0].ValType, TValTypeEnum::FLT);
  // A user-field marker with a formula is a computed field.
  ASSERT_EQ(Codes(fields.AutoFieldList()), QStringList{"UF_5=UF_1+UF_2"});
  EXPECT_EQ(fields.AutoFieldList()[0].Name, QStringLiteral("UF_5"));
  EXPECT_EQ(loader.Info().FieldIndex, 0);  // first static input field's number - 1
  // Cells keep their visible part; the yellow cell takes the computed colours.
  EXPECT_EQ(grid.Text(2, 0), QStringLiteral("Строка 030"));
  EXPECT_EQ(grid.Text(2, 1), QString());
  EXPECT_EQ(grid.CellStyle(4, 2).Fill, TColor(0x123456));
  // The page break below sheet row 12 is below grid row 9.
  EXPECT_EQ(grid.PageBreaks(), std::vector<int>{9});
  // The shadow grid holds the same picture.
  EXPECT_EQ(shadow.RowCount(), grid.RowCount());
  EXPECT_EQ(shadow.CellStyle(4, 2).Fill, TColor(0x123456));
}

TEST_F(Templates, SortColumnsWithFunctions) {
  ASSERT_TRUE(Load(Fixture("sort.xls"))) << loader.GetLastError().toStdString();
  const TGrp& g = header.GrpList()[0];
  EXPECT_EQ(g.SortCols, (TFieldAttribEnumArray{FLD_NUMGROUP, FLD_KOSGU, FLD_ACCD}));
  ASSERT_EQ(g.SortColsFunc.size(), 3);
  EXPECT_EQ(g.SortColsFunc[0], TColFunc());
  EXPECT_EQ(g.SortColsFunc[1], (TColFunc{COLFUNC_SUBSTR, 1, 2}));
  EXPECT_EQ(g.SortColsFunc[2], (TColFunc{COLFUNC_ACTPAS, 0, 0}));
}

TEST_F(Templates, SheetsAndFinancingTypes) {
  ASSERT_TRUE(Load(Fixture("minus_one.xls")));
  EXPECT_EQ(loader.Info().FinCode, QStringLiteral("1"));
  EXPECT_TRUE(loader.Info().SheetNames.isEmpty());
  ASSERT_TRUE(Load(Fixture("groups.xls"), 1));
  EXPECT_EQ(loader.Info().FinCode, QStringLiteral("2"));
  EXPECT_EQ(grid.Text(0, 0), QStringLiteral("другой лист"));
  // A sheet of at most one row: the first sheet is read instead.
  ASSERT_TRUE(Load(Fixture("groups.xls"), 2));
  EXPECT_EQ(loader.Info().FinCode, QStringLiteral("5"));
  EXPECT_EQ(grid.Text(0, 0), QStringLiteral("Форма"));
  // Beyond the sheet list: all financing types, the first sheet.
  ASSERT_TRUE(Load(Fixture("groups.xls"), 7));
  EXPECT_EQ(loader.Info().FinCode, QStringLiteral("0"));
  EXPECT_EQ(loader.Info().FinId, 0);
  EXPECT_EQ(loader.Info().SheetIndex, 0);
  // Without groups the page breaks move to grid rows too.
  ASSERT_TRUE(Load(Fixture("no_groups.xls")));
  EXPECT_EQ(grid.PageBreaks(), std::vector<int>{7});
  EXPECT_EQ(header.ReportSubCode(), QStringLiteral("X"));
  EXPECT_EQ(header.Filter(), 1);
}

TEST_F(Templates, ContradictionsAreRefusedWithAMessage) {
  const struct {
    const char* file;
    const char* text;
  } cases[] = {
      {"bad_group.xls", "вне объявленных групп"},
      {"bad_total.xls", "вне объявленных итогов"},
      {"bad_attrib.xls", "неизвестный реквизит \"FLD_NOSUCH\""},
      {"bad_number.xls", "номер поля \"UF_1X\" не является числом"},
      {"bad_marker_attrib.xls", "неизвестный реквизит \"FLD_NOSUCH\""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Load(Fixture(c.file))) << c.file;
    EXPECT_TRUE(loader.GetLastError().startsWith(QStringLiteral("Ошибка в шаблоне: "))) << c.file;
    EXPECT_TRUE(loader.GetLastError().contains(QString::fromUtf8(c.text))) << loader.GetLastError().toStdString();
  }
  EXPECT_FALSE(Load(dir_->filePath(QStringLiteral("missing.xls"))));
  EXPECT_EQ(loader.GetLastError(), QStringLiteral("Файл с шаблоном не найден!"));
}

// Templates come with updates from a server: a count or a row that no sheet can
// hold is refused before anything is built from it. The cases run in order and
// stop at the first one accepted, so that an accepted huge count is never built.
TEST_F(Templates, CountsAndRowsBeyondTheSheetAreRefused) {
  const struct {
    const char* file;
    const char* text;
  } cases[] = {
      {"bound_groups_over.xls", "#GROUPS_COUNT=70000"},
      {"bound_groups_negative.xls", "#GROUPS_COUNT=-1"},
      {"bound_totals_sum.xls", "#TOTALS_COUNT=40000"},
      {"bound_body_min.xls", "#BODY=-2147483648 указывает на строки вне формы"},
      {"bound_body_far.xls", "#BODY=999999999 указывает на строки вне формы"},
      {"bound_body_past_sheet.xls", "#BODY=65537 указывает на строки вне формы"},
      {"bound_total_body.xls", "#BODY=10,999999999 указывает на строки вне формы"},
      {"bound_group_min.xls", "#GROUP вне объявленных групп"},
      {"bound_total_min.xls", "#TOTAL вне объявленных итогов"},
      {"bound_rowpad.xls", "#ROWPADFUNC группы 1 требует 80000 строк"},
      {"bound_groups_huge.xls", "#GROUPS_COUNT=999999999"},
      {"bound_totals_huge.xls", "#TOTALS_COUNT=999999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_FALSE(Load(Fixture(c.file))) << "accepted";
    EXPECT_TRUE(loader.GetLastError().startsWith(QStringLiteral("Ошибка в шаблоне: "))) << loader.GetLastError().toStdString();
    EXPECT_TRUE(loader.GetLastError().contains(QString::fromUtf8(c.text))) << loader.GetLastError().toStdString();
  }
  // The limits themselves are accepted.
  ASSERT_TRUE(Load(Fixture("bound_last_row.xls"))) << loader.GetLastError().toStdString();
  ASSERT_EQ(header.GrpList().size(), 1);
  EXPECT_EQ(header.GrpList()[0].BodyR1, 65531);
  EXPECT_EQ(header.GrpList()[0].BodyR2, 65532);
  EXPECT_EQ(header.GrpList()[0].RowPadNum, 32766);
  ASSERT_EQ(header.GrpList()[0].UserFieldList.size(), 1);
  EXPECT_EQ(header.GrpList()[0].UserFieldList[0].Row, 65531);
  ASSERT_TRUE(Load(Fixture("bound_groups_max.xls"))) << loader.GetLastError().toStdString();
  EXPECT_EQ(header.GrpList().size(), 65535);
}

// `rdxctl template dump --sheet N` reads the sheet asked for or refuses; it
// never quietly shows another one.
TEST_F(Templates, DumpCommandRefusesASheetThatDoesNotExist) {
  const QString rdxctl = QDir(qEnvironmentVariable("RDX_PROGRAM_DIR")).filePath(QStringLiteral("rdxctl"));
  const QString file = Fixture("groups.xls");
  const struct {
    QStringList args;
    int exitCode;
    const char* out;  // in stdout (exit 0) or stderr
  } cases[] = {
      {{"--sheet", "1"}, 0, "\"sheet\": \"2;Собственные доходы\""},
      {{}, 0, "\"sheet\": \"4;Госзадание\""},
      {{"--sheet", "99"}, 1, "нет листа с номером 99"},
      {{"--sheet", "3"}, 1, "нет листа с номером 3"},
      {{"--sheet", "-1"}, 2, "Использование"},
      {{"--sheet", "x"}, 2, "Использование"},
      {{"--sheet"}, 2, "Использование"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess p;
    p.start(rdxctl, QStringList{"template", "dump", file} + c.args);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput()), err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), c.exitCode) << err.toStdString();
    EXPECT_TRUE((c.exitCode == 0 ? out : err).contains(QString::fromUtf8(c.out))) << out.left(300).toStdString() << err.toStdString();
    if (c.exitCode != 0) {
      EXPECT_TRUE(out.isEmpty()) << out.left(300).toStdString();
    }
  }
}

// The committed workbooks of a folder are what its generator makes of its source.
void ExpectGenerated(const QDir& folder, const QString& generator) {
  const QStringList files = folder.entryList({QStringLiteral("*.xls")});
  QTemporaryDir out;
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {generator, out.path()});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_EQ(QDir(out.path()).entryList({QStringLiteral("*.xls")}), files) << "a workbook is missing on one side";
  for (const QString& f : files) {
    QFile a(folder.filePath(f)), b(out.filePath(f));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << f.toStdString();
    EXPECT_TRUE(a.readAll() == b.readAll()) << f.toStdString() << " differs from " << generator.toStdString() << ": regenerate it";
  }
}

TEST_F(Templates, ShippedTemplatesLoadAndMatchTheirGenerator) {
  const QDir shipped(qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates"));
  const QStringList files = shipped.entryList({QStringLiteral("*.xls")});
  ASSERT_GE(files.size(), 2);
  for (const QString& f : files) {
    SCOPED_TRACE(f.toStdString());
    for (int sheet = 0; sheet < 5; ++sheet) {
      ASSERT_TRUE(Load(shipped.filePath(f), sheet)) << loader.GetLastError().toStdString();
      EXPECT_FALSE(fields.UserFieldList().isEmpty() && header.GrpList().isEmpty());
      EXPECT_FALSE(fields.ConstFieldList().isEmpty());
    }
  }
  ExpectGenerated(shipped, shipped.filePath(QStringLiteral("src/make_templates.py")));
  // `rdxctl template dump` reads every sheet of every shipped form, and no more sheets than there are.
  const QString rdxctl = QDir(qEnvironmentVariable("RDX_PROGRAM_DIR")).filePath(QStringLiteral("rdxctl"));
  QMap<QString, int> sheets;
  for (const QString& f : files) {
    for (int sheet = 0;; ++sheet) {
      SCOPED_TRACE((f + QStringLiteral(" sheet ") + QString::number(sheet)).toStdString());
      QProcess p;
      p.start(rdxctl, {QStringLiteral("template"), QStringLiteral("dump"), shipped.filePath(f), QStringLiteral("--sheet"),
                       QString::number(sheet)});
      ASSERT_TRUE(p.waitForFinished(60000));
      const QString err = QString::fromUtf8(p.readAllStandardError());
      if (p.exitCode() == 1 && err.contains(QStringLiteral("нет листа с номером"))) {
        EXPECT_GT(sheet, 0);
        break;
      }
      ASSERT_EQ(p.exitCode(), 0) << err.toStdString();
      const QJsonObject dump = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
      EXPECT_FALSE(dump[QStringLiteral("const")].toArray().isEmpty());
      EXPECT_FALSE(dump[QStringLiteral("user")].toArray().isEmpty() && dump[QStringLiteral("groups")].toArray().isEmpty());
      // A field of a line names it as stored and as the form prints it: the
      // printed code reads as the stored number ("010" -> 10) and is padded as printed.
      for (const QJsonValue& field : dump[QStringLiteral("user")].toArray()) {
        const int stored = field[QStringLiteral("code_str")].toInt();
        const QString printed = field[QStringLiteral("line_code")].toString();
        if (stored == 0) {
          EXPECT_TRUE(printed.isEmpty()) << printed.toStdString();
          continue;
        }
        EXPECT_EQ(printed.toInt(), stored) << printed.toStdString();
        if (f.startsWith(QLatin1String("0503737")) && stored == 10) EXPECT_EQ(printed, QStringLiteral("010"));
      }
      ++sheets[f];
    }
  }
  // 0503737 and 0503769D/K a sheet per financing type (2-7 in the first
  // layout, 2 and 4-7 in 0503737's second), the others one.
  const QMap<QString, int> expected{{"0503127_001.xls", 1},  {"0503127_002.xls", 1},  {"0503169D_001.xls", 1},
                                    {"0503169D_002.xls", 1}, {"0503169K_001.xls", 1}, {"0503169K_002.xls", 1},
                                    {"0503387_001.xls", 1},  {"0503387_002.xls", 1},  {"0503737_001.xls", 6},
                                    {"0503737_002.xls", 5},
                                    {"0503769D_001.xls", 6}, {"0503769D_002.xls", 6}, {"0503769K_001.xls", 6},
                                    {"0503769K_002.xls", 6}};
  EXPECT_EQ(sheets, expected);
}

TEST_F(Templates, TestTemplatesMatchTheirGenerator) {
  const QDir fixtures(qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates"));
  ASSERT_EQ(fixtures.entryList({QStringLiteral("*.xls")}).size(), 2);
  ExpectGenerated(fixtures, fixtures.filePath(QStringLiteral("make_test_templates.py")));
}

}  // namespace
