// The check windows, driven offscreen the way a user drives them: "Контроль" in
// the data entry window on the demonstration configuration with a few control
// ratios of form 0503737 and figures that break some of them; the parameters
// window, the summary, the results list and its filters, "К вводу" to either
// side, the choice of financing type of a compound check, a re-run after the
// figures were put right, printing, and a run whose results cannot be stored.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "app/SampleData.h"
#include "checks/CheckControl.h"
#include "checks/ui/CheckModeInfo.h"
#include "checks/ui/CheckModeResults.h"
#include "checks/ui/CheckOrgType.h"
#include "checks/ui/CheckWindows.h"
#include "checks/ui/VidFO.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/PrintDialogEx.h"
#include "report/ReportModel.h"
#include "report/ui/InputModeLow.h"
#include "xls/ui/GridPaint.h"
#include "xls/ui/GridView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPageLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Acts on the modal dialog of type D once it shows. A dialog of another type
// shown meanwhile is left alone; when none of type D shows within `ms`, any
// modal dialog still open is rejected so that the test cannot hang.
template <typename D>
[[nodiscard]] std::unique_ptr<QTimer> OnModal(std::function<void(D&)> act, int ms = 60000) {
  auto timer = std::make_unique<QTimer>();
  QTimer* t = timer.get();
  auto tries = std::make_shared<int>(0);
  QObject::connect(t, &QTimer::timeout, [t, tries, act, ms] {
    if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
      t->stop();
      act(*d);
      if (d->isVisible()) d->reject();
    } else if (++*tries * 20 > ms) {
      t->stop();
      if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) other->reject();
    }
  });
  t->start(20);
  return timer;
}

// The parameters window answered with OK after ticking the beginning-of-year comparison or not.
[[nodiscard]] std::unique_ptr<QTimer> AnswerParameters(bool yearStart, QStringList* seen = nullptr) {
  return OnModal<TfrmCheckOrgType>([yearStart, seen](TfrmCheckOrgType& d) {
    if (seen) {
      *seen << d.windowTitle();
      for (QRadioButton* r : {d.rbOrgType1, d.rbOrgType2, d.rbOrgType3})
        *seen << QStringLiteral("%1:%2%3").arg(r->text(), r->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"),
                                               r->isChecked() ? QStringLiteral(",checked") : QString());
    }
    d.edYearStart->setChecked(yearStart);
    d.btnOK->click();
  });
}

// Fails the test for a modal dialog that nobody answers (one the code should
// not have shown) and closes it, instead of leaving the test hanging in it.
class TUnexpectedModalGuard {
 public:
  TUnexpectedModalGuard() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal != seen_) {
        seen_ = modal;
        since_.start();
        return;
      }
      auto* dialog = qobject_cast<QDialog*>(modal);
      if (!dialog || since_.elapsed() < 10000) return;
      ADD_FAILURE() << "a modal window nobody expected: " << dialog->metaObject()->className() << " \""
                    << dialog->windowTitle().toStdString() << "\"";
      dialog->reject();
    });
    timer_.start(100);
  }

 private:
  QTimer timer_;
  QPointer<QWidget> seen_;
  QElapsedTimer since_;
};

constexpr qint64 kCheckSet = 1;

// One control ratio of the fixture (NUM_GROUP 0: a single check).
struct TRatio {
  qint64 Id, Group;
  int Number;
  const char* FinL;
  const char* ExprL;
  const char* TextL;
  const char* Cond;
  const char* FinR;
  const char* ExprR;
  const char* TextR;
  int PeriodTypeR, Warning;
  const char* Information;
};

// Ratios within form 0503737 (field codes: line * 100 + column; column 4 is
// the plan, 5 and 6 what was executed through personal and bank accounts).
const TRatio kRatios[] = {
    {1, 0, 1, "4", "UF_3004", "Доходы от собственности: план", "=", "4", "UF_3005+UF_3006",
     "Доходы от собственности: исполнено", 0, 0, "План доходов от собственности исполняется полностью"},
    {2, 0, 2, "4", "UF_4004", "Платные услуги: план", ">=", "4", "UF_4005", "Платные услуги: исполнено", 0, 1,
     "Исполнение сверх плана допустимо, но требует пояснения"},
    {3, 0, 3, "4", "UF_3004", "Доходы от собственности: план", "=", "4", "UF_3004", "План на начало года", 1, 0,
     "План не меняется в течение года"},
    // A compound check: its left sides on two financing types.
    {10, 10, 4, "4", "UF_6004", "Безвозмездные поступления: госзадание и иные цели", "=", "2", "UF_6004",
     "Безвозмездные поступления: приносящая доход деятельность", 0, 0, "Поступления по всем видам сходятся"},
    {11, 10, 4, "5", "UF_6004+UF_9004", "", "=", "2", "0", "", 0, 0, ""},
    {5, 0, 5, "4", "UF_9004", "Прочие доходы: план", "=", "4", "UF_9004", "Прочие доходы: план", 0, 0, ""},
};

class CheckWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(UseSampleSchool(&ids, &error)) << error.toStdString();
    Session->Organization = QStringLiteral("Школа №1");
    Session->ReportSet = QStringLiteral("Квартальная и годовая отчетность");
    Session->Mode = 1;
    Session->IsThousandSeparator = false;
    // Windows RGB values (low byte red): a red fill with a green font.
    Session->ColorControl = 0x0000FF;
    Session->ColorFControl = 0x00FF00;
    InstallCheckWindows();
    AddRatios();
    // December: the plan of property income is 1000 but 900 was executed; the
    // fees executed exceed their plan; donations on sheets 4 and 5 (500) differ
    // from those of sheet 2 (400). January: the plan was 800.
    StoreFigures(QDate(2024, 12, 1), "4", {{"UF_3004", 1000}, {"UF_3005", 600}, {"UF_3006", 300}, {"UF_4004", 100},
                                           {"UF_4005", 250}, {"UF_6004", 300}, {"UF_9004", 70}});
    StoreFigures(QDate(2024, 12, 1), "5", {{"UF_6004", 200}});
    StoreFigures(QDate(2024, 12, 1), "2", {{"UF_6004", 400}});
    StoreFigures(QDate(2024, 1, 1), "4", {{"UF_3004", 800}});
  }
  void TearDown() override {
    if (TfrmCheckModeResults* r = CurrentCheckResultsWindow) {
      r->close();
      Flush();
    }
    const std::weak_ptr<const TCheckControl> checks = w ? w->CheckEngineLifetime() : std::weak_ptr<const TCheckControl>();
    if (w) w->close();
    Flush();
    delete w;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(checks.expired());  // the window's check engine went with it
    InputCheckCommand() = nullptr;
    PrintDialogRunner() = nullptr;
  }

  // This fixture's ratios alone, whatever the demonstration configuration brings.
  void AddRatios() {
    ASSERT_TRUE(TestExecute(db, false, [&] {
      TestExec(db, QStringLiteral("DELETE FROM CHECKS"));
      TestExec(db, QStringLiteral("DELETE FROM CHECKRELATIONS"));
      TestExec(db, QStringLiteral("INSERT INTO CHECKRELATIONS (ID, ID_CHECKSET, ID_REPORTSET, DATE_FROM, DATE_TO) VALUES (1, "
                             ":SET, :REPORTSET, :DFROM, :DTO)"),
              {{QStringLiteral("SET"), kCheckSet},
               {QStringLiteral("REPORTSET"), ids.ReportSet},
               {QStringLiteral("DFROM"), QDate(2024, 1, 1)},
               {QStringLiteral("DTO"), QDate(2024, 12, 31)}});
      return true;
    })) << db.GetLastError().toStdString();
    for (const TRatio& r : kRatios) AddRatio(r);
  }
  void AddRatio(const TRatio& r) {
    ASSERT_TRUE(TestExecute(db, false, [&] {
      TestExec(db, QStringLiteral("INSERT INTO CHECKS (ID, ID_CHECKSET, NUM_GROUP, NUM_KS1, ID_REPORT_L, ID_FIN_L, EXPR_L, TEXT_L, "
                             "COND, ID_REPORT_R, ID_FIN_R, EXPR_R, TEXT_R, PERIODTYPE_R, WARNING, INFORMATION) VALUES (:ID, "
                             ":SET, :GRP, :NUM, :RL, :FL, :EL, :TL, :COND, :RR, :FR, :ER, :TR, :PT, :WARN, :INFO)"),
              {{QStringLiteral("ID"), r.Id},
               {QStringLiteral("SET"), kCheckSet},
               {QStringLiteral("GRP"), r.Group ? QVariant(r.Group) : QVariant()},
               {QStringLiteral("NUM"), r.Number},
               {QStringLiteral("RL"), ids.Report737},
               {QStringLiteral("FL"), QString::fromLatin1(r.FinL).toLongLong()},
               {QStringLiteral("EL"), QString::fromLatin1(r.ExprL)},
               {QStringLiteral("TL"), QString::fromUtf8(r.TextL)},
               {QStringLiteral("COND"), QString::fromLatin1(r.Cond)},
               {QStringLiteral("RR"), ids.Report737},
               {QStringLiteral("FR"), QString::fromLatin1(r.FinR).toLongLong()},
               {QStringLiteral("ER"), QString::fromLatin1(r.ExprR)},
               {QStringLiteral("TR"), QString::fromUtf8(r.TextR)},
               {QStringLiteral("PT"), r.PeriodTypeR},
               {QStringLiteral("WARN"), r.Warning},
               {QStringLiteral("INFO"), QString::fromUtf8(r.Information)}});
      return true;
    })) << db.GetLastError().toStdString();
  }

  // Stores figures of form 0503737 for the school, typed into a report engine as the window would.
  void StoreFigures(const QDate& period, const char* fin, const QList<QPair<const char*, double>>& values) {
    TGrid grid, shadow;
    TWorkContext context = TWorkContext::FromSession(*Session);
    context.Period = period;
    TInputControl engine(*dmDB, grid, shadow, context);
    const QList<TCatalogEntity>& list = engine.ReportList().List();
    int report = -1;
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == ids.Report737) report = i;
    ASSERT_GE(report, 0);
    engine.SetReportIndex(report);
    ASSERT_TRUE(engine.SelectReport(false)) << engine.GetLastError().toStdString();
    ASSERT_TRUE(engine.SelectSheet(SheetOf(engine, fin), 2)) << engine.GetLastError().toStdString();
    for (const auto& [code, value] : values) {
      int row = -1, col = -1;
      ASSERT_TRUE(engine.Model().Fields.GetCellCoordByCode(QLatin1String(code), row, col)) << code;
      ASSERT_TRUE(engine.ApplyCellEdit(row, col, QString::number(value))) << engine.GetLastError().toStdString();
    }
    ASSERT_TRUE(engine.Save()) << engine.GetLastError().toStdString();
  }
  static int SheetOf(const TInputControl& engine, const char* fin) {
    const QStringList& names = engine.SheetNames();
    for (int i = 0; i < names.size(); ++i)
      if (names[i].section(QLatin1Char(';'), 0, 0) == QLatin1String(fin)) return i;
    return -1;
  }

  TfrmInputModeLow& Start() {
    w = new TfrmInputModeLow;
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->resize(1200, 800);
    w->show();
    EXPECT_TRUE(w->StartInputController(-1));
    Flush();
    return *w;
  }
  void SelectReport737() {
    const QList<TCatalogEntity>& list = w->Engine()->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == ids.Report737) w->lbInputModeLowReportSelector->setCurrentRow(i);
    Flush();
  }
  void ShowSheet(const char* fin) {
    w->cbFin->setCurrentIndex(SheetOf(*w->Engine(), fin));
    Flush();
  }

  // "Контроль" answered with the parameters and "Просмотреть": the results window.
  TfrmCheckModeResults* RunAndView(bool yearStart, QString* summary = nullptr) {
    auto params = AnswerParameters(yearStart);
    auto info = OnModal<TfrmCheckModeInfo>([summary](TfrmCheckModeInfo& d) {
      if (summary) *summary = d.lblCheckModeInfo->text();
      d.btnView->click();
    });
    w->tlbtnInputModeLowControl->trigger();
    Flush();
    return CurrentCheckResultsWindow;
  }

  // The check numbers listed, in order.
  static QStringList Numbers(const TfrmCheckModeResults& r) {
    QStringList out;
    for (int row = 0; row < r.RowCount(); ++row) out << r.Value(row, QStringLiteral("NUM_KS1")).toString();
    return out;
  }
  static int RowOf(const TfrmCheckModeResults& r, int number) {
    for (int row = 0; row < r.RowCount(); ++row)
      if (r.Value(row, QStringLiteral("NUM_KS1")).toInt() == number) return row;
    return -1;
  }
  static QString Shown(const TfrmCheckModeResults& r, int row, const char* field) {
    return r.dbgCheckModeResults->model()->index(row, TfrmCheckModeResults::ColumnOf(QLatin1String(field))).data().toString();
  }
  // The cursor to the cell of check `number` in the column of `field`.
  static void Select(TfrmCheckModeResults& r, int number, const char* field) {
    r.dbgCheckModeResults->setCurrentIndex(
        r.dbgCheckModeResults->model()->index(RowOf(r, number), TfrmCheckModeResults::ColumnOf(QLatin1String(field))));
  }

  // The codes of the 0503737 fields whose cells show the control colours now.
  QStringList Painted() {
    QStringList out;
    TGridView* view = w->asgInputModeLowReportEditor;
    const TFieldList& fields = w->Engine()->Model().Fields;
    for (int r = 0; r < view->model()->rowCount(); ++r)
      for (int c = 0; c < view->model()->columnCount(); ++c) {
        const QModelIndex i = view->model()->index(r, c);
        if (i.data(Qt::BackgroundRole).value<QColor>() != QColor(255, 0, 0)) continue;
        if (i.data(Qt::ForegroundRole).value<QColor>() != QColor(0, 255, 0)) continue;
        const TField f = fields.GetUserFieldByCellCoord(c, r);
        out << (f.Code.isEmpty() ? QStringLiteral("(%1,%2)").arg(r).arg(c) : f.Code);
      }
    return out;
  }
  std::pair<int, int> Cell(const char* code) {
    int row = -1, col = -1;
    w->Engine()->Model().Fields.GetCellCoordByCode(QLatin1String(code), row, col);
    return {row, col};
  }
  // Types into a cell of the data entry window through its editor.
  void Type(const char* code, const QString& text) {
    const auto [row, col] = Cell(code);
    TGridView* g = w->asgInputModeLowReportEditor;
    g->GoToCell(row, col);
    g->edit(g->model()->index(row, col));
    Flush();
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : g->findChildren<QLineEdit*>(QStringLiteral("cellEditor")))
      if (e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr) << code;
    editor->setText(text);
    Key(editor, Qt::Key_Return);
    Flush();
  }
  int CheckRuns() {
    db.LinkData(QStringLiteral("Alter5"));
    TDataSource* s = Opened(db.CheckRuns_GetByOrg(ids.School, QDate(2024, 12, 1), NewRows()));
    return s && s->DataSet && s->DataSet->Active() ? s->DataSet->RecordCount() : -1;
  }

  TTempHome home;
  TDialogRecorder dialogs;  // questions are answered yes, messages recorded
  TUnexpectedModalGuard unexpected;
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TSampleIds ids;
  TfrmInputModeLow* w = nullptr;
};

// Cancelling the parameters runs nothing; OK runs the checks, the summary counts
// them and "Просмотреть" lists the violated ones, column by column.
TEST_F(CheckWindows, ControlRunsTheChecksAndListsTheViolations) {
  QMainWindow main;
  main.setGeometry(100, 80, 1000, 700);
  main.show();
  Start();
  ASSERT_TRUE(w->tlbtnInputModeLowControl->isVisible());
  ASSERT_NE(w->CheckEngine(), nullptr);
  EXPECT_EQ(w->CheckEngineLifetime().lock().get(), w->CheckEngine());
  {
    bool summary = false;
    auto params = OnModal<TfrmCheckOrgType>([](TfrmCheckOrgType& d) { d.btnCancel->click(); });
    auto info = OnModal<TfrmCheckModeInfo>([&summary](TfrmCheckModeInfo& d) { summary = true; }, 3000);
    w->tlbtnInputModeLowControl->trigger();
    Flush();
    EXPECT_FALSE(summary);
    EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(CheckRuns(), 0);
    EXPECT_FALSE(w->CheckEngine()->Started());
  }

  QStringList parameters;
  QString summary;
  {
    auto params = AnswerParameters(true, &parameters);
    auto info = OnModal<TfrmCheckModeInfo>([&summary](TfrmCheckModeInfo& d) {
      summary = d.lblCheckModeInfo->text();
      d.btnView->click();
    });
    w->tlbtnInputModeLowControl->trigger();
    Flush();
  }
  // Only the school's own type is offered, and chosen.
  EXPECT_EQ(parameters, (QStringList{QStringLiteral("Параметры контроля"), QStringLiteral("Казенные:off"),
                                     QStringLiteral("Бюджетные:on,checked"), QStringLiteral("Автономные:off")}));
  EXPECT_EQ(summary, QStringLiteral("Найдено 1 предупреждение и 3 ошибки"));
  EXPECT_EQ(CheckRuns(), 1);
  TfrmCheckModeResults* r = CurrentCheckResultsWindow;
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->isVisible());
  EXPECT_FALSE(r->isMinimized());
  EXPECT_EQ(r->parentWidget(), w);  // the data entry window owns it
  EXPECT_EQ(r->windowTitle(), QStringLiteral("Контроль"));
  // Beside the main window: 15 pixels in, 35 down, as wide as it less 30.
  EXPECT_EQ(r->geometry().topLeft(), QPoint(115, 115));
  EXPECT_EQ(r->width(), 970);

  // The satisfied check is not listed; the compound one once, under its header.
  EXPECT_EQ(Numbers(*r), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
  QStringList titles;
  for (int c = 0; c < r->dbgCheckModeResults->model()->columnCount(); ++c)
    if (!r->dbgCheckModeResults->isColumnHidden(c))
      titles << r->dbgCheckModeResults->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles, (QStringList{"№ КС", "Отчет 1", "Вид ФО 1", "Показатели 1", "Сумма 1", "Условие", "Отчет 2", "Вид ФО 2",
                                 "Показатели 2", "Сумма 2", "Результат", "Расхождение"}));
  // A report by its code first, then its name.
  const QString name = QStringLiteral("0503737 ") + db.Catalog_GetNameById(QStringLiteral("REPORTS"), ids.Report737);
  const int first = RowOf(*r, 1), warning = RowOf(*r, 2), yearStart = RowOf(*r, 3), compound = RowOf(*r, 4);
  struct TShownRow {
    int row;
    QStringList cells;  // Отчет 1, Вид ФО 1, Сумма 1, Условие, Отчет 2, Вид ФО 2, Сумма 2, Результат, Расхождение
  };
  const TShownRow rows[] = {
      {first, {name, "4", "1000,00", "=", name, "4", "900,00", "Ошибка", "100,00"}},
      {warning, {name, "4", "100,00", ">=", name, "4", "250,00", "Предупреждение", "150,00"}},
      {yearStart, {name, "4", "1000,00", "=", name + "\n(на 31.01.2024)", "4", "800,00", "Ошибка", "200,00"}},
      {compound, {name, "4", "500,00", "=", name, "2", "400,00", "Ошибка", "100,00"}},
  };
  for (const TShownRow& row : rows) {
    QStringList shown;
    for (const char* f : {"NAME_L", "FIN_L_CODE", "RES_L", "COND", "NAME_R", "FIN_R_CODE", "RES_R", "RESTYPESTR", "RES_DELTA"})
      shown << Shown(*r, row.row, f);
    EXPECT_EQ(shown, row.cells) << "row " << row.row;
  }
  // The bottom lines follow the cursor: the check's explanation, and what its sides were made of.
  Select(*r, 1, "TEXT_L");
  EXPECT_EQ(r->lblInformation->text(), QStringLiteral("План доходов от собственности исполняется полностью"));
  // Fields by their line and graph on the printed form, never by their codes.
  EXPECT_EQ(r->lblCheckParts->text(), QStringLiteral("Левая часть: 0503737, вид ФО 4: стр. 030, гр. 4 (1000,00) = 1000,00\n"
                                                     "Правая часть: 0503737, вид ФО 4: стр. 030, гр. 5 (600,00) + стр. 030, гр. 6 (300,00) = 900,00"));
  Select(*r, 4, "TEXT_L");
  EXPECT_EQ(r->lblInformation->text(), QStringLiteral("Поступления по всем видам сходятся"));
  EXPECT_EQ(r->lblCheckParts->text(),
            QStringLiteral("Левая часть: 0503737, вид ФО 4: стр. 060, гр. 4 (300,00) = 300,00; 0503737, вид ФО 5: стр. 060, гр. 4 (200,00) + стр. 090, гр. 4 (0,00) = 200,00\n"
                           "Правая часть: 0503737, вид ФО 2: стр. 060, гр. 4 (400,00) = 400,00; 0503737, вид ФО 2: 0 = 0,00"));
  Select(*r, 3, "RES_R");
  EXPECT_TRUE(r->lblCheckParts->text().contains(QStringLiteral("Правая часть: 0503737, вид ФО 4, на 31.01.2024: стр. 030, гр. 4 (800,00)")))
      << r->lblCheckParts->text().toStdString();

  // Amounts with digit groups when the session asks for them, after the next showing.
  Session->IsThousandSeparator = true;
  r->FormShow();
  EXPECT_EQ(Shown(*r, RowOf(*r, 1), "RES_L"), FormatGridNumber(1000, true));
  EXPECT_NE(FormatGridNumber(1000, true), QStringLiteral("1000,00"));
  Session->IsThousandSeparator = false;

  if (!qEnvironmentVariable("RDX_SCREENSHOT_DIR").isEmpty()) {  // a picture of the list, when asked for
    r->resize(1280, 600);
    Select(*r, 1, "TEXT_L");
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    r->grab().save(qEnvironmentVariable("RDX_SCREENSHOT_DIR") + QStringLiteral("/check-results.png"));
  }

  // "Контроль" with the list open brings it back and reads it again; nothing runs.
  r->showMinimized();
  Flush();
  {
    bool asked = false;
    auto params = OnModal<TfrmCheckOrgType>([&asked](TfrmCheckOrgType& d) { asked = true; }, 3000);
    w->tlbtnInputModeLowControl->trigger();
    Flush();
    EXPECT_FALSE(asked);
  }
  EXPECT_EQ(CurrentCheckResultsWindow, r);
  EXPECT_FALSE(r->isMinimized());
  EXPECT_EQ(CheckRuns(), 1);
  EXPECT_EQ(r->RowCount(), 4);
}

// The two radio groups of the filter menu narrow the list together.
TEST_F(CheckWindows, FiltersByResultTypeAndPeriod) {
  Start();
  TfrmCheckModeResults* r = RunAndView(true);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->miAllTypes->isChecked());
  EXPECT_TRUE(r->miAllPeriods->isChecked());
  struct TCase {
    QAction* type;
    QAction* period;
    QStringList numbers;
  };
  const TCase cases[] = {
      {r->miErrors, r->miAllPeriods, {"1", "3", "4"}},
      {r->miWarnings, r->miAllPeriods, {"2"}},
      {r->miErrors, r->miYearStart, {"3"}},
      {r->miAllTypes, r->miCurrentPeriod, {"1", "2", "4"}},
      {r->miWarnings, r->miYearStart, {}},
      {r->miAllTypes, r->miPrevYearEnd, {}},
      {r->miAllTypes, r->miAllPeriods, {"1", "2", "3", "4"}},
  };
  for (const TCase& c : cases) {
    c.type->trigger();
    c.period->trigger();
    EXPECT_EQ(Numbers(*r), c.numbers) << c.type->text().toStdString() << " / " << c.period->text().toStdString();
    EXPECT_TRUE(c.type->isChecked());
    EXPECT_TRUE(c.period->isChecked());
  }
  // The filter holds over the list read again when the window comes back.
  r->miErrors->trigger();
  r->showMinimized();
  r->showNormal();
  Flush();
  EXPECT_EQ(Numbers(*r), (QStringList{"1", "3", "4"}));
  // Closing the list leaves the rows of the data module unfiltered for the next run (the list never filters them).
  r->close();
  Flush();
  EXPECT_FALSE(TdmDBTestDoor::DataSet(db, QStringLiteral("Alter4")).Filtered());

  // So does a list that goes with its data entry window.
  r = RunAndView(true);
  ASSERT_NE(r, nullptr);
  r->miWarnings->trigger();
  // The list filters its own rows, never those of the data module.
  ASSERT_EQ(Numbers(*r), QStringList{"2"});
  ASSERT_FALSE(TdmDBTestDoor::DataSet(db, QStringLiteral("Alter4")).Filtered());
  const std::weak_ptr<const TCheckControl> checks = w->CheckEngineLifetime();
  ASSERT_FALSE(checks.expired());
  w->close();
  Flush();
  delete w;
  w = nullptr;
  EXPECT_EQ(CurrentCheckResultsWindow, nullptr);
  EXPECT_TRUE(checks.expired());
  EXPECT_FALSE(TdmDBTestDoor::DataSet(db, QStringLiteral("Alter4")).Filtered());
}

// "К вводу" on either side opens the side's report and sheet and paints the
// cells its expression is made of; the condition column leads nowhere; the list
// is minimised and comes back to the row the user left from; closing the list
// takes the painting away.
TEST_F(CheckWindows, ToInputPaintsTheCellsOfTheChosenSide) {
  Start();
  SelectReport737();
  TfrmCheckModeResults* r = RunAndView(true);
  ASSERT_NE(r, nullptr);
  struct TCase {
    int number;
    const char* column;
    const char* fin;
    QStringList painted;
    const char* cursor;
  };
  const TCase cases[] = {
      {1, "TEXT_L", "4", {"UF_3004"}, "UF_3004"},
      {1, "NUM_KS1", "4", {"UF_3004"}, "UF_3004"},
      {1, "RES_R", "4", {"UF_3005", "UF_3006"}, "UF_3005"},
      {1, "RES_DELTA", "4", {"UF_3005", "UF_3006"}, "UF_3005"},
      {2, "FIN_R_CODE", "4", {"UF_4005"}, "UF_4005"},
      {4, "TEXT_R", "2", {"UF_6004"}, "UF_6004"},  // the right side of the compound check is on one sheet
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " of check " + std::to_string(c.number));
    ShowSheet("7");  // away from the sheet the check leads to
    r->showNormal();
    Flush();
    Select(*r, c.number, c.column);
    r->tlbtnToInput->trigger();
    Flush();
    EXPECT_TRUE(r->isMinimized());
    EXPECT_EQ(r->nSaved, r->Value(RowOf(*r, c.number), QStringLiteral("ID")).toLongLong());
    EXPECT_EQ(w->Engine()->ReportId(), ids.Report737);
    EXPECT_EQ(w->Engine()->FinCode(), QLatin1String(c.fin));
    EXPECT_EQ(w->cbFin->currentIndex(), w->Engine()->SheetIndex());
    EXPECT_EQ(Painted(), c.painted);
    EXPECT_EQ(std::make_pair(w->asgInputModeLowReportEditor->CurRow(), w->asgInputModeLowReportEditor->CurCol()),
              Cell(c.cursor));
  }

  // The condition column goes nowhere.
  ShowSheet("7");
  r->showNormal();
  Flush();
  Select(*r, 1, "COND");
  r->tlbtnToInput->trigger();
  Flush();
  EXPECT_FALSE(r->isMinimized());
  EXPECT_EQ(w->Engine()->FinCode(), QStringLiteral("7"));
  EXPECT_TRUE(Painted().isEmpty());

  // A double click on a row goes too; back from the task bar the cursor is on that row again.
  Select(*r, 2, "TEXT_L");
  const QRect cell = r->dbgCheckModeResults->visualRect(r->dbgCheckModeResults->currentIndex());
  QTest::mouseClick(r->dbgCheckModeResults->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  QTest::mouseDClick(r->dbgCheckModeResults->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  Flush();
  EXPECT_TRUE(r->isMinimized());
  EXPECT_EQ(Painted(), QStringList{QStringLiteral("UF_4004")});
  Select(*r, 4, "TEXT_R");  // the cursor moves while the list is away
  r->showNormal();
  Flush();
  EXPECT_EQ(r->dbgCheckModeResults->currentIndex().row(), RowOf(*r, 2));
  EXPECT_EQ(r->lblInformation->text(), QStringLiteral("Исполнение сверх плана допустимо, но требует пояснения"));

  // Closing the list opens the report again without the painting.
  r->tlbtnClose->trigger();
  Flush();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CurrentCheckResultsWindow, nullptr);
  EXPECT_TRUE(w->Engine()->ReportOpened());
  EXPECT_TRUE(Painted().isEmpty());
}

// With "NoErrorVisible" set, "К вводу" opens the side's report and sheet
// without painting anything; the result column leads nowhere but turns the
// filter off.
TEST_F(CheckWindows, ToInputWithoutShowingTheCells) {
  RegWriteCU(kRegKey, QStringLiteral("NoErrorVisible"), QStringLiteral("1"));
  Start();
  SelectReport737();
  TfrmCheckModeResults* r = RunAndView(true);
  ASSERT_NE(r, nullptr);
  ShowSheet("7");
  Select(*r, 4, "TEXT_R");
  r->tlbtnToInput->trigger();
  Flush();
  EXPECT_TRUE(r->isMinimized());
  EXPECT_EQ(w->Engine()->FinCode(), QStringLiteral("2"));
  EXPECT_TRUE(Painted().isEmpty());

  r->showNormal();
  Flush();
  r->miWarnings->trigger();
  ASSERT_EQ(Numbers(*r), QStringList{QStringLiteral("2")});
  ShowSheet("7");
  Select(*r, 2, "RESTYPESTR");
  r->tlbtnToInput->trigger();
  Flush();
  EXPECT_FALSE(r->isMinimized());
  EXPECT_EQ(w->Engine()->FinCode(), QStringLiteral("7"));
  EXPECT_EQ(Numbers(*r), (QStringList{"1", "2", "3", "4"}));
  EXPECT_TRUE(r->lblInformation->text().isEmpty());
}

// The left sides of the compound check lie on two financing types: "К вводу"
// offers both with their partial sums; the one chosen opens with its cells
// painted; "Отмена" leaves everything as it was.
TEST_F(CheckWindows, CompoundCheckSideIsChosenByFinancingType) {
  Start();
  SelectReport737();
  TfrmCheckModeResults* r = RunAndView(false);
  ASSERT_NE(r, nullptr);
  ShowSheet("7");
  QStringList offered;
  {
    auto choice = OnModal<TfrmVidFO>([&offered](TfrmVidFO& d) {
      offered << d.windowTitle();
      QAbstractItemModel* m = d.dbgVidFO->model();
      for (int row = 0; row < m->rowCount(); ++row)
        offered << m->index(row, 0).data().toString() + QLatin1Char('|') + m->index(row, 2).data().toString();
      d.btnCancel->click();
    });
    Select(*r, 4, "RES_L");
    r->tlbtnToInput->trigger();
    Flush();
  }
  EXPECT_EQ(offered, (QStringList{"Выберите вид ФО или отчет:", "4|300,00", "5|200,00"}));
  EXPECT_FALSE(r->isMinimized());
  EXPECT_EQ(w->Engine()->FinCode(), QStringLiteral("7"));
  EXPECT_TRUE(Painted().isEmpty());

  {
    auto choice = OnModal<TfrmVidFO>([](TfrmVidFO& d) {
      ASSERT_TRUE(Choose(d.dbgVidFO, QStringLiteral("5")));
      d.btnSelect->click();
    });
    r->tlbtnToInput->trigger();
    Flush();
  }
  EXPECT_TRUE(r->isMinimized());
  EXPECT_EQ(w->Engine()->FinCode(), QStringLiteral("5"));
  // The member on that sheet names its own cells.
  EXPECT_EQ(Painted(), (QStringList{"UF_6004", "UF_9004"}));
  EXPECT_EQ(std::make_pair(w->asgInputModeLowReportEditor->CurRow(), w->asgInputModeLowReportEditor->CurCol()),
            Cell("UF_6004"));
}

// The figures put right in the data entry window, "Повторная проверка" saves
// them when asked, resets the filter and lists what is left; once nothing is
// left the success message shows and the list closes.
TEST_F(CheckWindows, RecheckAfterTheFiguresArePutRight) {
  Start();
  SelectReport737();
  TfrmCheckModeResults* r = RunAndView(true);
  ASSERT_NE(r, nullptr);
  r->miErrors->trigger();
  ASSERT_EQ(Numbers(*r), (QStringList{"1", "3", "4"}));

  ShowSheet("4");
  Type("UF_3006", QStringLiteral("400"));
  ASSERT_TRUE(w->Engine()->ReportChanged());
  dialogs.Shown.clear();
  {
    auto params = AnswerParameters(false);  // the beginning of the year is not compared this time
    r->tlbtnRecheck->trigger();
    Flush();
  }
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Сохранить отчет и продолжить?")});
  EXPECT_FALSE(w->Engine()->ReportChanged());
  EXPECT_EQ(CurrentCheckResultsWindow, r);
  EXPECT_TRUE(r->miAllTypes->isChecked());
  EXPECT_TRUE(r->miAllPeriods->isChecked());
  EXPECT_EQ(Numbers(*r), (QStringList{"2", "4"}));
  EXPECT_FALSE(w->CheckEngine()->Started());

  // Answered no, the question stops the re-run and the list stays.
  Type("UF_4005", QStringLiteral("100"));
  dialogs.Shown.clear();
  dialogs.Answers = {mrNo};
  {
    bool asked = false;
    auto params = OnModal<TfrmCheckOrgType>([&asked](TfrmCheckOrgType& d) { asked = true; }, 3000);
    r->tlbtnRecheck->trigger();
    Flush();
    EXPECT_FALSE(asked);
  }
  EXPECT_EQ(Numbers(*r), (QStringList{"2", "4"}));
  EXPECT_TRUE(w->Engine()->ReportChanged());

  ASSERT_TRUE(w->Save());
  ShowSheet("2");
  Type("UF_6004", QStringLiteral("500"));
  ASSERT_TRUE(w->Save());
  dialogs.Shown.clear();
  {
    auto params = AnswerParameters(false);
    r->tlbtnRecheck->trigger();
    Flush();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Контроль успешно выполнен!\rОшибок и предупреждений не обнаружено.")});
  EXPECT_EQ(dialogs.Shown.value(0).Kind, TDialogKind::Information);
  EXPECT_EQ(CurrentCheckResultsWindow, nullptr);
  EXPECT_EQ(CheckRuns(), 3);

  // From the data entry window too: nothing found, no summary, the same message.
  dialogs.Shown.clear();
  {
    bool summary = false;
    auto params = AnswerParameters(false);
    auto info = OnModal<TfrmCheckModeInfo>([&summary](TfrmCheckModeInfo&) { summary = true; }, 5000);
    w->tlbtnInputModeLowControl->trigger();
    Flush();
    EXPECT_FALSE(summary);
  }
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Контроль успешно выполнен!\rОшибок и предупреждений не обнаружено.")});
}

// "Контроль" with unsaved figures asks first: no stops before the run, yes
// saves and runs on the saved figures.
TEST_F(CheckWindows, ControlSavesTheReportFirst) {
  Start();
  SelectReport737();
  ShowSheet("4");
  Type("UF_3006", QStringLiteral("400"));
  for (int answer : {int(mrNo), int(mrYes)}) {
    SCOPED_TRACE(answer == mrNo ? "no" : "yes");
    dialogs.Shown.clear();
    dialogs.Answers = {answer};
    bool asked = false;
    QString summary;
    {
      auto params = OnModal<TfrmCheckOrgType>(
          [&asked](TfrmCheckOrgType& d) {
            asked = true;
            d.btnOK->click();
          },
          answer == mrNo ? 3000 : 60000);
      auto info = OnModal<TfrmCheckModeInfo>(
          [&summary](TfrmCheckModeInfo& d) {
            summary = d.lblCheckModeInfo->text();
            d.btnExit->click();
          },
          answer == mrNo ? 3000 : 60000);
      w->tlbtnInputModeLowControl->trigger();
      Flush();
    }
    EXPECT_EQ(dialogs.Texts().value(0), QStringLiteral("Сохранить отчет и продолжить?"));
    EXPECT_EQ(asked, answer == mrYes);
    EXPECT_EQ(w->Engine()->ReportChanged(), answer == mrNo);
    // Check 1 holds on the saved figure; check 3 was not compared.
    EXPECT_EQ(summary, answer == mrYes ? QStringLiteral("Найдено 1 предупреждение и 1 ошибка") : QString());
    EXPECT_EQ(CurrentCheckResultsWindow, nullptr);  // "Выйти" opens no list
  }
}

// A run whose results cannot be stored says so as an error, never as a run
// without violations; nothing is stored and an open list keeps the old results.
TEST_F(CheckWindows, StoreFailureIsShownAsAnError) {
  Start();
  SelectReport737();
  TfrmCheckModeResults* r = RunAndView(true);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(Numbers(*r), (QStringList{"1", "2", "3", "4"}));
  ASSERT_TRUE(db.ExecScript(QStringLiteral(
      "CREATE EXCEPTION E_TEST_REFUSED 'refused';\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T_TEST_REFUSE FOR CHECKRUNS BEFORE INSERT AS BEGIN EXCEPTION E_TEST_REFUSED; END^\n"
      "SET TERM ; ^\n")))
      << db.GetLastError().toStdString();
  // Every figure put right: a run that stored would find nothing.
  ShowSheet("4");
  Type("UF_3006", QStringLiteral("400"));
  Type("UF_4005", QStringLiteral("100"));
  ASSERT_TRUE(w->Save());
  ShowSheet("2");
  Type("UF_6004", QStringLiteral("500"));
  ASSERT_TRUE(w->Save());

  dialogs.Shown.clear();
  {
    auto params = AnswerParameters(false);
    r->tlbtnRecheck->trigger();
    Flush();
  }
  ASSERT_EQ(dialogs.Shown.size(), 1) << dialogs.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("refused"))) << dialogs.Shown[0].Text.toStdString();
  EXPECT_EQ(CurrentCheckResultsWindow, r);
  EXPECT_EQ(Numbers(*r), (QStringList{"1", "2", "3", "4"}));
  EXPECT_EQ(Shown(*r, RowOf(*r, 1), "RES_R"), QStringLiteral("900,00"));
  EXPECT_FALSE(w->CheckEngine()->Started());

  r->close();
  Flush();
  dialogs.Shown.clear();
  {
    bool summary = false;
    auto params = AnswerParameters(false);
    auto info = OnModal<TfrmCheckModeInfo>([&summary](TfrmCheckModeInfo&) { summary = true; }, 5000);
    w->tlbtnInputModeLowControl->trigger();
    Flush();
    EXPECT_FALSE(summary);
  }
  ASSERT_EQ(dialogs.Shown.size(), 1) << dialogs.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
  EXPECT_EQ(CurrentCheckResultsWindow, nullptr);
  EXPECT_EQ(CheckRuns(), 1);
}

// A check that cannot be evaluated is listed as an error, and the line under
// the list says why; a stored report missing from a side is named there too.
TEST_F(CheckWindows, AnUnevaluableCheckSaysWhy) {
  AddRatio({6, 0, 6, "4", "UF_3004/UF_5004", "Доля доходов от штрафов", "=", "6", "UF_3004", "Капвложения", 0, 0, ""});
  Start();
  QString summary;
  TfrmCheckModeResults* r = RunAndView(false, &summary);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(summary, QStringLiteral("Найдено 1 предупреждение и 3 ошибки"));
  ASSERT_NE(RowOf(*r, 6), -1);
  EXPECT_EQ(Shown(*r, RowOf(*r, 6), "RESTYPESTR"), QStringLiteral("Ошибка"));
  Select(*r, 6, "TEXT_L");
  const QString why = r->lblCheckParts->text();
  EXPECT_TRUE(why.contains(QStringLiteral("Правая часть: 0503737, вид ФО 6, отчет не найден: стр. 030, гр. 4 (0,00) = 0,00"))) << why.toStdString();
  EXPECT_TRUE(why.contains(QRegularExpression(QStringLiteral("\nПричина: .*[Дд]еление на ноль.*UF_5004")))) << why.toStdString();
}

// Reports that are not stored are no success: a month without them says that
// nothing was checked, checks without their left report are counted apart in
// the summary, and a check whose right report is missing is listed with the reason.
TEST_F(CheckWindows, ReportsThatAreNotStoredAreNotTakenForASuccess) {
  Session->MonthStr = QStringLiteral("11");  // nothing stored in November
  Start();
  {
    bool summary = false;
    auto params = AnswerParameters(false);
    auto info = OnModal<TfrmCheckModeInfo>([&summary](TfrmCheckModeInfo&) { summary = true; }, 3000);
    w->tlbtnInputModeLowControl->trigger();
    Flush();
    EXPECT_FALSE(summary);
  }
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Отчеты за период не найдены: контроль не выполнялся")});
  EXPECT_EQ(CurrentCheckResultsWindow, nullptr);
}

TEST_F(CheckWindows, ChecksWithoutTheirReportsAreCountedAndExplained) {
  // Nothing is stored on financing type 3.
  AddRatio({20, 0, 20, "3", "UF_3004", "Доходы от собственности: план, ВФО 3", "=", "3", "UF_3005", "Исполнено, ВФО 3", 0, 0,
            ""});
  AddRatio({21, 0, 21, "4", "UF_3004", "Доходы от собственности: план", "=", "3", "UF_3004", "План по ВФО 3", 0, 0, ""});
  Start();
  QString summary;
  TfrmCheckModeResults* r = RunAndView(false, &summary);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(summary, QStringLiteral("Найдено 1 предупреждение и 3 ошибки\nНе выполнено проверок: 1 (отчеты не найдены)"));
  EXPECT_EQ(RowOf(*r, 20), -1);  // skipped: not a violation
  ASSERT_NE(RowOf(*r, 21), -1);
  EXPECT_EQ(Shown(*r, RowOf(*r, 21), "RESTYPESTR"), QStringLiteral("Ошибка"));
  Select(*r, 21, "TEXT_L");
  const QString why = r->lblCheckParts->text();
  EXPECT_TRUE(why.contains(QStringLiteral("Правая часть: 0503737, вид ФО 3, отчет не найден: стр. 030, гр. 4 (0,00) = 0,00")))
      << why.toStdString();
  EXPECT_TRUE(why.endsWith(QStringLiteral("\nПричина: отчет 0503737 не найден"))) << why.toStdString();
}

// "Печать" asks for pages 1 to 99, prints in landscape with the header line,
// the twelve columns at their widths and the rows as listed.
TEST_F(CheckWindows, PrintsTheListInLandscape) {
  Start();
  TfrmCheckModeResults* r = RunAndView(true);
  ASSERT_NE(r, nullptr);
  r->miErrors->trigger();

  QTemporaryDir out;
  const QString pdf = out.filePath(QStringLiteral("checks.pdf"));
  int minPage = 0, maxPage = 0;
  bool rangeEnabled = false;
  QPageLayout::Orientation offered = QPageLayout::Portrait;
  QString headerLine;
  PrintDialogRunner() = [&](TPrintDialogEx& d) {
    minPage = d.MinPage;
    maxPage = d.MaxPage;
    rangeEnabled = d.PageRangeEnabled;
    offered = d.Printer()->pageLayout().orientation();
    headerLine = d.PageHeaderLeft;
    d.Printer()->setPageOrientation(QPageLayout::Portrait);  // turned back in the dialog
    d.Printer()->setOutputFormat(QPrinter::PdfFormat);
    d.Printer()->setOutputFileName(pdf);
    return true;
  };
  dialogs.Shown.clear();
  r->tlbtnPrint->trigger();
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(minPage, 1);
  EXPECT_EQ(maxPage, 99);
  EXPECT_TRUE(rangeEnabled);
  EXPECT_EQ(offered, QPageLayout::Landscape);
  static const QRegularExpression header(QStringLiteral(
      "^Контроль \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d, Школа №1, за отчетный период: 12\\.2024 \\(Квартальная и "
      "годовая отчетность\\)$"));
  EXPECT_TRUE(header.match(headerLine).hasMatch()) << headerLine.toStdString();
  // Printed in landscape all the same: the page is wider than high.
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  static const QRegularExpression mediaBox(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
  const QRegularExpressionMatch box = mediaBox.match(QString::fromLatin1(file.readAll()));
  ASSERT_TRUE(box.hasMatch());
  EXPECT_GT(box.captured(1).toDouble(), box.captured(2).toDouble());

  const TGrid g = r->PrintGrid();
  const QStringList titles = {"№ КС", "Отчет 1", "Вид ФО 1", "Показатели 1", "Сумма 1", "Условие", "Отчет 2", "Вид ФО 2",
                              "Показатели 2", "Сумма 2", "Результат", "Расхождение"};
  const int widths[] = {34, 85, 35, 140, 85, 45, 85, 35, 140, 85, 88, 100};
  ASSERT_EQ(g.ColCount(), titles.size());
  for (int c = 0; c < g.ColCount(); ++c) {
    EXPECT_EQ(g.Text(0, c), titles[c]);
    EXPECT_NEAR(ColumnPixels(g, c), widths[c], 1) << titles[c].toStdString();
  }
  // The rows the filter leaves, formatted as on the screen, each as high as its text.
  ASSERT_EQ(g.RowCount(), 4);
  EXPECT_EQ(g.Text(1, 0), QStringLiteral("1"));
  EXPECT_EQ(g.Text(1, 4), QStringLiteral("1000,00"));
  EXPECT_EQ(g.Text(2, 6), QStringLiteral("0503737 ") + db.Catalog_GetNameById(QStringLiteral("REPORTS"), ids.Report737) +
                             QStringLiteral("\n(на 31.01.2024)"));
  EXPECT_EQ(g.Text(3, 10), QStringLiteral("Ошибка"));
  EXPECT_GT(RowPixels(g, 2), DefaultRowPixels(g));
}

}  // namespace
