// The data entry window, driven offscreen through its named components on a
// database seeded with the demonstration configuration and the shipped templates.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "app/SampleData.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/FieldRender.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"
#include "dialogs/ui/PrintDialogEx.h"
#include "dialogs/ui/Selection2Dialog.h"
#include "dialogs/ui/SelectionDialog.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "xls/ui/GridView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

#include <functional>

namespace {

class InputWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(UseSampleSchool(&ids, &error)) << error.toStdString();
    Session->Mode = 1;
    UiHooks().OpenWithShell = [this](const QString& file) {
      opened << file;
      return true;
    };
  }
  void TearDown() override {
    if (w) w->close();
    Flush();
    delete w;
    UiHooks().OpenWithShell = nullptr;
    DestroySharedSelectionDialogs();  // they store their search mode: into this test's settings
  }
  TfrmInputModeLow& Start() {
    if (w) {
      w->close();
      Flush();
      delete w;
    }
    w = new TfrmInputModeLow;
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->resize(1200, 800);
    w->show();
    EXPECT_TRUE(w->StartInputController(-1));
    Flush();
    return *w;
  }
  TGridView* Grid() { return w->findChild<TGridView*>(QStringLiteral("asgInputModeLowReportEditor")); }
  std::pair<int, int> Cell(const char* code) {
    int row = -1, col = -1;
    w->Engine()->Model().Fields.GetCellCoordByCode(QLatin1String(code), row, col);
    return {row, col};
  }
  QString Text(int row, int col) { return Grid()->model()->index(row, col).data().toString(); }
  QString Text(const char* code) {
    const auto [r, c] = Cell(code);
    return Text(r, c);
  }
  // Types into a cell through its editor and ends the edit with Enter.
  void Type(int row, int col, const QString& text) {
    TypeIntoCell(Grid(), row, col, text);
  }
  void Type(const char* code, const QString& text) {
    const auto [r, c] = Cell(code);
    Type(r, c, text);
  }
  // One key press per character, as a keyboard sends them (letters of any alphabet too).
  static void Keys(QWidget* target, const QString& text) {
    for (QChar ch : text) {
      if (ch.unicode() < 128 && ch.unicode() >= 32) {
        QTest::keyClick(target, char(ch.unicode()));
      } else {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
      }
    }
  }
  // Types into a cell as a person does: the first key on the grid opens the
  // editor, the rest goes to the editor, Enter ends the edit.
  void TypeKeys(int row, int col, const QString& text) {
    TGridView* g = Grid();
    g->GoToCell(row, col);
    g->setFocus();
    Keys(g, text.left(1));
    Flush();
    QLineEdit* editor = OpenEditor();
    ASSERT_NE(editor, nullptr) << "no editor at " << row << "," << col;
    Keys(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    Flush();
  }
  // The cell editor that is open now, if any (closed ones wait to be deleted).
  QLineEdit* OpenEditor() {
    TGridView* g = Grid();
    if (!g->Editing()) return nullptr;
    for (QLineEdit* e : g->findChildren<QLineEdit*>(QStringLiteral("cellEditor")))
      if (e->isVisible()) return e;
    return nullptr;
  }
  // A report of the set whose template has a float, an integer and a text input
  // cell and a sheet of a financing type the catalog does not know ("8").
  void AddEntryTestReport() {
    templates_ = std::make_unique<QTemporaryDir>();
    for (const char* name : {"0503737_001.xls", "0503169_001.xls"})
      ASSERT_TRUE(QFile::copy(Session->TemplatesDir + QLatin1String(name), templates_->filePath(QLatin1String(name))));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/tests/report/make_entry_fixtures.py"),
              templates_->filePath(QStringLiteral("9000001_001.xls"))});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    Session->TemplatesDir = templates_->path() + QLatin1Char('/');
    const qint64 report = db.Catalog_Add(QStringLiteral("REPORTS"), QStringLiteral("9000001"),
                                         QStringLiteral("Тестовая форма"), QString(), 0, 0);
    ASSERT_GT(report, 0);
    ASSERT_GT(db.ReportVersions_Add(report, QDate(2020, 1, 1), QDate(2099, 12, 31), QStringLiteral("001")), 0);
    ASSERT_EQ(db.Reports_Include(report, ids.ReportSet), 1);
  }
  // A value stored for the school's report of the period.
  double StoredValue(qint64 reportId, qint64 finId, const char* code) {
    return db.FormData_GetFieldValueByCode(ids.School, reportId, Session->GetPeriod(), finId, 2, QLatin1String(code));
  }

  void SelectReport(const char* code) {
    const QList<TCatalogEntity>& list = w->Engine()->ReportList().List();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].CatElCode == QLatin1String(code)) w->lbInputModeLowReportSelector->setCurrentRow(i);
    Flush();
  }

  TTempHome home;
  TDialogRecorder anyDialogs;  // questions are answered yes, messages recorded
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TSampleIds ids;
  TfrmInputModeLow* w = nullptr;
  QStringList opened;
  std::unique_ptr<QTemporaryDir> templates_;
};

TEST_F(InputWindow, TypeWatchComputedCellsSaveAndReopen) {
  TfrmInputModeLow& f = Start();
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Ввод (подготовка отчетов) - Школа №1"));
  EXPECT_EQ(f.lbInputModeLowReportSelector->count(), 2);
  // The plan has five financing-type sheets and the entry for all of them; one institution type.
  ASSERT_TRUE(f.cbFin->isVisible());
  EXPECT_EQ(f.cbFin->count(), 6);
  EXPECT_EQ(f.cbFin->itemText(5), QStringLiteral("   по всем видам"));
  EXPECT_FALSE(f.cbOrgType->isVisible());
  EXPECT_FALSE(f.cbAccount->isVisible());
  f.cbFin->setCurrentIndex(1);
  Flush();
  EXPECT_EQ(f.Engine()->FinCode(), QStringLiteral("4"));
  ASSERT_TRUE(f.tlbtnInputModeLowSave->isVisible());
  EXPECT_FALSE(f.tlbtnInputModeLowStrAdd->isVisible());  // no repeated rows in this form

  Type("UF_3004", QStringLiteral("1000.5"));
  EXPECT_EQ(Text("UF_3004"), FormatGridNumber(1000.5, false));
  EXPECT_EQ(Text("AF_1004"), FormatGridNumber(1000.5, false));
  // Enter moved the cursor to the next input cell of the line.
  EXPECT_EQ(std::make_pair(Grid()->CurRow(), Grid()->CurCol()), Cell("UF_3005"));
  Type("UF_3005", QStringLiteral("400"));
  EXPECT_EQ(Text("AF_3010"), FormatGridNumber(600.5, false));
  EXPECT_TRUE(f.Engine()->ReportChanged());
  f.tlbtnInputModeLowSave->trigger();
  Flush();
  EXPECT_FALSE(f.Engine()->ReportChanged());

  // Reopened: the last report and sheet come back with the stored values.
  Start();
  EXPECT_EQ(w->cbFin->currentIndex(), 1);
  EXPECT_EQ(Text("UF_3004"), FormatGridNumber(1000.5, false));
  EXPECT_EQ(Text("AF_3010"), FormatGridNumber(600.5, false));
}

TEST_F(InputWindow, RowsAreAddedRemovedAndPastedWithTheirSign) {
  Start();
  SelectReport("0503169");
  ASSERT_TRUE(w->Engine()->MultiRow());
  ASSERT_TRUE(w->tlbtnInputModeLowStrAdd->isVisible());
  ASSERT_TRUE(w->tlbtnInputModeLowStrRem->isVisible());
  const int row = Grid()->CurRow();
  EXPECT_EQ(Grid()->CurCol(), 0);
  Type(row, 2, QStringLiteral("100"));
  // Pasting keeps digits, separators and the minus sign.
  Grid()->PasteText(row, 4, QStringLiteral("-500 руб\t1 234,50 руб"));
  Flush();
  EXPECT_EQ(Text(row, 4), FormatGridNumber(-500, false));
  EXPECT_EQ(Text(row, 5), FormatGridNumber(1234.5, false));
  EXPECT_EQ(Text(row, 6), FormatGridNumber(100 - 500 - 1234.5, false));  // column 7 = 3 + 5 - 6
  // Insert adds a row, Delete removes the one under the cursor.
  Grid()->GoToCell(row, 2);
  Key(Grid(), Qt::Key_Insert);
  Flush();
  EXPECT_EQ(w->Engine()->Model().Records->GetFieldMRCountByGrp(0, true), 2);
  EXPECT_EQ(Grid()->CurRow(), row + 1);
  Key(Grid(), Qt::Key_Delete);
  Flush();
  EXPECT_EQ(w->Engine()->Model().Records->GetFieldMRCountByGrp(0, true), 1);
  EXPECT_EQ(Text(row, 2), FormatGridNumber(100, false));
  // The account cell is chosen, not typed: its editor is a selection button.
  EXPECT_EQ(Grid()->EditorAt(row, 1).Kind, TCellEditorKind::Button);
  EXPECT_EQ(Grid()->EditorAt(row, 2).Kind, TCellEditorKind::Float);
  EXPECT_EQ(Grid()->EditorAt(row, 6).Kind, TCellEditorKind::None);  // computed
}

// An accepted report says so above the grid and in the caption, and keeps
// "Сохранить" in its place, greyed, with the reason; an editable one shows none of it.
TEST_F(InputWindow, AcceptedReportSaysItIsAcceptedAndReadOnly) {
  Start();
  auto* notice = w->findChild<QLabel*>(QStringLiteral("lblInputModeLowReadOnly"));
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->isVisible());
  EXPECT_TRUE(w->tlbtnInputModeLowSave->isVisible());
  EXPECT_TRUE(w->tlbtnInputModeLowSave->isEnabled());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Ввод (подготовка отчетов) - Школа №1"));
  Type("UF_3004", QStringLiteral("5"));  // sheet 0 opens first
  ASSERT_TRUE(w->Save());

  const QDateTime accepted(QDate(2025, 3, 12), QTime(10, 30));
  ASSERT_TRUE(db.FormHeaders_SetDateAccept(ids.School, Session->GetPeriod(), accepted));
  Start();
  notice = w->findChild<QLabel*>(QStringLiteral("lblInputModeLowReadOnly"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(w->Engine()->ReportAccepted());
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text(), QStringLiteral("Отчет принят 12.03.2025: изменения не сохраняются"));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Ввод (подготовка отчетов) - Школа №1 - принят 12.03.2025, только просмотр"));
  // "Сохранить" stays where it was, greyed, saying why.
  QWidget* save = w->tbInputModeLow->widgetForAction(w->tlbtnInputModeLowSave);
  ASSERT_NE(save, nullptr);
  EXPECT_TRUE(save->isVisible());
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(save->toolTip(), QStringLiteral("Отчет принят 12.03.2025 и открыт только для просмотра: изменения не сохраняются"));
  EXPECT_FALSE(w->tlbtnInputModeLowStrAdd->isVisible());
  EXPECT_FALSE(w->pmiClear->isVisible());
  const auto [r, c] = Cell("UF_3004");
  EXPECT_FALSE(Grid()->model()->flags(Grid()->model()->index(r, c)) & Qt::ItemIsEditable);
  // Another sheet and another report of the accepted period say it too; the caption keeps the note.
  w->cbFin->setCurrentIndex(1);
  Flush();
  ASSERT_EQ(w->Engine()->SheetIndex(), 1);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Ввод (подготовка отчетов) - Школа №1 - принят 12.03.2025, только просмотр"));
  SelectReport("0503169");
  ASSERT_EQ(w->Engine()->ReportId(), ids.Report169);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_FALSE(w->tlbtnInputModeLowSave->isEnabled());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Ввод (подготовка отчетов) - Школа №1 - принят 12.03.2025, только просмотр"));
}

// Scrolled sideways, the form keeps its line names in view over the left edge;
// the cursor moving left comes out from under them, back to the unscrolled form.
TEST_F(InputWindow, LineNamesStayInViewWhileTheFormScrollsSideways) {
  Start();
  w->resize(900, 700);
  Flush();
  TGridView* g = Grid();
  EXPECT_EQ(g->FrozenColumns(), 1);
  const auto [row, col] = Cell("UF_3008");
  w->GoToCellWithLineName(row, col);
  Flush();
  ASSERT_GT(g->horizontalScrollBar()->value(), 0);
  ASSERT_GT(g->FrozenWidth(), 0);
  auto* frozen = g->findChild<QTableView*>(QStringLiteral("frozenColumns"));
  ASSERT_NE(frozen, nullptr);
  EXPECT_TRUE(frozen->isVisible());
  EXPECT_EQ(frozen->visualRect(g->model()->index(row, 0)).top(), g->visualRect(g->model()->index(row, col)).top());
  for (int c = col; c > 1; --c) {
    ASSERT_EQ(g->CurCol(), c);
    const QRect cell = g->visualRect(g->model()->index(row, c));
    EXPECT_GE(cell.left(), g->FrozenWidth()) << "column " << c;
    EXPECT_LE(cell.right(), g->viewport()->width()) << "column " << c;
    Key(g, Qt::Key_Left);
    Flush();
  }
  EXPECT_EQ(g->horizontalScrollBar()->value(), 0);
  EXPECT_FALSE(frozen->isVisible());
}

// The list names each form by its code first and shows the whole text: the
// item is tall enough for its wrapped text, and its tooltip holds it too.
TEST_F(InputWindow, ReportListShowsFormsByCodeFirstAndWhole) {
  Start();
  const QList<TCatalogEntity>& list = w->Engine()->ReportList().List();
  QListWidget* l = w->lbInputModeLowReportSelector;
  ASSERT_EQ(l->count(), list.size());
  ASSERT_GE(l->count(), 2);
  for (int i = 0; i < l->count(); ++i) {
    const QString whole = list[i].CatElCode.trimmed() + QLatin1Char(' ') + list[i].CatElName;
    EXPECT_EQ(l->item(i)->text(), whole);
    EXPECT_EQ(l->item(i)->toolTip(), whole);
    const QRect shown = l->visualItemRect(l->item(i));
    const QRect needed = l->fontMetrics().boundingRect(QRect(0, 0, shown.width(), 10000), Qt::TextWordWrap, whole);
    EXPECT_LE(needed.height(), shown.height()) << whole.toStdString();
  }
  // The check windows still find a report by its name.
  const int other = w->Engine()->ReportIndex() == 0 ? 1 : 0;
  w->KSDownload(list[other].CatElName);
  Flush();
  EXPECT_EQ(l->currentRow(), other);
  EXPECT_EQ(w->Engine()->ReportId(), list[other].Id);
}

TEST_F(InputWindow, WritesTheFormToXlsAndAddsSheets) {
  Start();
  w->cbFin->setCurrentIndex(1);
  Flush();
  Type("UF_3004", QStringLiteral("77"));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("form.xls"));
  ASSERT_TRUE(w->ExportXLS(file));
  EXPECT_EQ(opened, QStringList{file});
  // Again into the same file: a second sheet (the question is answered yes).
  TDialogRecorder dialogs;
  ASSERT_TRUE(w->ExportXLS(file));
  EXPECT_EQ(dialogs.Texts().value(0),
            QStringLiteral("Файл с заданным именем уже существует. \r\rДобавить лист в существующий файл?"));
  const auto [r, c] = Cell("UF_3004");
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"),
           {QStringLiteral("-c"),
            QStringLiteral("import sys, xlrd\n"
                           "b = xlrd.open_workbook(sys.argv[1])\n"
                           "print(b.nsheets)\n"
                           "s = b.sheet_by_index(0)\n"
                           "print(s.name)\n"
                           "print(s.cell_value(%1, %2))\n")
                .arg(r)
                .arg(c),
            file});
  ASSERT_TRUE(py.waitForFinished(30000));
  const QStringList out = QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'));
  ASSERT_GE(out.size(), 3) << py.readAllStandardError().toStdString();
  EXPECT_EQ(out[0], QStringLiteral("2"));
  // The sheet is named after the report, its financing type and institution type, cut to 31 characters.
  EXPECT_EQ(out[1], QStringLiteral("Отчет об исполнении учреждением плана его финансово-хозяйственной деятельности "
                                   "(4 Бюджетное)")
                        .left(31));
  EXPECT_EQ(out[2], QStringLiteral("77.0"));  // an amount is a number in the file

  // A file that is not a workbook gets no sheet: it stays as it was, and the
  // message says why.
  const QString text = dir.filePath(QStringLiteral("notes.xls"));
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a workbook\n");
  }
  dialogs.Shown.clear();
  EXPECT_FALSE(w->ExportXLS(text));
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_TRUE(dialogs.Shown[1].Text.startsWith(QStringLiteral("Ошибка записи в файл ") + text + QStringLiteral("\r\r")));
  EXPECT_FALSE(dialogs.Shown[1].Text.endsWith(QStringLiteral("\r\r"))) << dialogs.Shown[1].Text.toStdString();
  QFile f(text);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("not a workbook\n"));
}

TEST_F(InputWindow, MissingTemplateShowsTheErrorInsteadOfTheGrid) {
  // A templates folder that holds the plan's template only.
  QTemporaryDir templates;
  ASSERT_TRUE(QFile::copy(Session->TemplatesDir + QStringLiteral("0503737_001.xls"),
                          templates.filePath(QStringLiteral("0503737_001.xls"))));
  Session->TemplatesDir = templates.path() + QLatin1Char('/');
  Start();
  SelectReport("0503169");
  EXPECT_TRUE(w->lblInputModeLowGridError->isVisible());
  EXPECT_EQ(w->lblInputModeLowGridError->text(), QStringLiteral("Файл с шаблоном не найден!"));
  EXPECT_FALSE(Grid()->isVisible());
  EXPECT_FALSE(w->tbInputModeLow->isVisible());
}

TEST_F(InputWindow, CatalogValuesAreChosenInTheSelectionDialogs) {
  Start();
  SelectReport("0503169");
  const int row = Grid()->CurRow();
  // KOSGU: one list.
  bool found = false;
  const auto kosguWatch = WhenModal<TfrmSelectionDialog>([&](TfrmSelectionDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Выбор КОСГУ"));
    found = Choose(d.Grid(), QStringLiteral("130"));
    d.Select();
  });
  Grid()->GoToCell(row, 1);
  Q_EMIT Grid()->EllipsClicked(row, 1);
  Flush();
  ASSERT_TRUE(found);
  EXPECT_EQ(Text(row, 1), QStringLiteral("130"));
  ASSERT_TRUE(w->Engine()->RecordAt(row));
  EXPECT_EQ(db.CatalogCodeCached(QStringLiteral("KOSGU"), FieldValueToInt64((*w->Engine()->RecordAt(row))[FLD_KOSGU])),
            QStringLiteral("130"));
  // The account: accounts and KBK side by side; the financing type's digit replaces the first "0".
  const auto accountWatch = WhenModal<TfrmSelection2Dialog>([&](TfrmSelection2Dialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Выбор счета и КБК"));
    found = Choose(d.Grid1(), QStringLiteral("020521000"));
    d.Select();
  });
  Q_EMIT Grid()->EllipsClicked(row, 0);
  Flush();
  ASSERT_TRUE(found);
  EXPECT_EQ(Text(Grid()->CurRow(), 0), QStringLiteral("120521000"));
  EXPECT_TRUE(w->Engine()->ReportChanged());
}

TEST_F(InputWindow, PrintsTheFormToPdfAfterSaving) {
  Start();
  w->cbFin->setCurrentIndex(1);
  Flush();
  Type("UF_3004", QStringLiteral("12"));
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("form.pdf"));
  PrintDialogRunner() = [&](TPrintDialogEx& d) {
    d.Printer()->setOutputFormat(QPrinter::PdfFormat);
    d.Printer()->setOutputFileName(pdf);
    return true;
  };
  TDialogRecorder dialogs;
  w->tlbtnInputModeLowPrint->trigger();
  PrintDialogRunner() = nullptr;
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Сохранить отчет и продолжить?")});
  EXPECT_FALSE(w->Engine()->ReportChanged());  // saved before printing
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_GE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
}

TEST_F(InputWindow, CopiesThePreviousReport) {
  Session->MonthStr = QStringLiteral("11");
  Start();
  w->cbFin->setCurrentIndex(1);
  Flush();
  Type("UF_3004", QStringLiteral("321"));
  ASSERT_TRUE(w->Save());
  Session->MonthStr = QStringLiteral("12");
  Start();
  EXPECT_EQ(Text("UF_3004"), FormatGridNumber(0, false));
  bool found = false;
  const auto watch = WhenModal<TfrmSelectionDialog>([&](TfrmSelectionDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Выбор предыдущего отчета"));
    found = d.Grid()->model()->rowCount() == 1;
    d.Grid()->setCurrentIndex(d.Grid()->model()->index(0, 0));
    d.Select();
  });
  w->pmiCopyPrev->trigger();
  Flush();
  EXPECT_TRUE(found);
  EXPECT_EQ(Text("UF_3004"), FormatGridNumber(321, false));
  EXPECT_TRUE(w->Engine()->ReportChanged());
}

// Amounts typed as accountants type them are stored exactly; anything else is
// refused with a message, the cell keeps its value and the editor opens again on
// the refused text.
TEST_F(InputWindow, TypedAmountsAreReadExactlyOrRefused) {
  Start();
  w->cbFin->setCurrentIndex(1);
  Flush();
  const auto [row, col] = Cell("UF_3004");
  const struct {
    const char* typed;
    double shown;
    bool refused;
  } cases[] = {
      {"1 234,50", 1234.5, false},
      {"7A", 1234.5, true},
      {"-200", -200, false},
      {"1.234,50", -200, true},       // two decimal signs: which one is meant cannot be told
      {"12 345 678,9 руб.", 12345678.9, false},
      {"1 23", 12345678.9, true},     // a group of two digits
      {"(15,25)", -15.25, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TDialogRecorder dialogs;
    TypeKeys(row, col, QString::fromUtf8(c.typed));
    EXPECT_EQ(Text(row, col), FormatGridNumber(c.shown, false));
    if (c.refused) {
      ASSERT_EQ(dialogs.Shown.size(), 1);
      EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
      EXPECT_TRUE(dialogs.Shown[0].Text.contains(QString::fromUtf8(c.typed))) << dialogs.Shown[0].Text.toStdString();
      QLineEdit* editor = OpenEditor();
      ASSERT_NE(editor, nullptr);
      EXPECT_EQ(editor->text(), QString::fromUtf8(c.typed));
      QTest::keyClick(editor, Qt::Key_Escape);
      Flush();
    } else {
      EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QLatin1Char('|')).toStdString();
    }
  }
  ASSERT_TRUE(w->Save());
  EXPECT_DOUBLE_EQ(StoredValue(w->Engine()->ReportId(), 4, "UF_3004"), -15.25);
}

// A pasted row of amounts: what reads as a number goes in (sign and currency word
// as a person means them), the rest is named in one message and changes nothing.
TEST_F(InputWindow, PastedAmountsAreReadExactlyOrRefused) {
  Start();
  SelectReport("0503169");
  const int row = Grid()->CurRow();
  TypeKeys(row, 2, QStringLiteral("5"));
  TypeKeys(row, 5, QStringLiteral("6"));
  TDialogRecorder dialogs;
  QApplication::clipboard()->setText(QStringLiteral("1 234,50 руб.\t-200\t7A\t1.234,50\r\n"));
  Grid()->GoToCell(row, 2);
  QTest::keyClick(Grid(), Qt::Key_V, Qt::ControlModifier);
  Flush();
  EXPECT_EQ(Text(row, 2), FormatGridNumber(1234.5, false));
  EXPECT_EQ(Text(row, 3), FormatGridNumber(-200, false));
  EXPECT_EQ(Text(row, 4), QString());                        // refused: stays empty
  EXPECT_EQ(Text(row, 5), FormatGridNumber(6, false));       // refused: keeps 6
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("«7A»"))) << dialogs.Shown[0].Text.toStdString();
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("«1.234,50»"))) << dialogs.Shown[0].Text.toStdString();
  const std::optional<TFieldMR> rec = w->Engine()->RecordAt(row);
  ASSERT_TRUE(rec);
  EXPECT_DOUBLE_EQ(FieldValueToDouble((*rec)[FLD_SUM1]), 1234.5);
  EXPECT_DOUBLE_EQ(FieldValueToDouble((*rec)[FLD_SUM2]), -200);
  EXPECT_TRUE(FieldValueIsEmpty((*rec)[FLD_SUM3]));
  EXPECT_DOUBLE_EQ(FieldValueToDouble((*rec)[FLD_SUM4]), 6);
}

// An integer cell takes whole numbers only: "1.5" is neither 15 nor 1.
TEST_F(InputWindow, IntegerCellsRefuseFractions) {
  AddEntryTestReport();
  Start();
  SelectReport("9000001");
  ASSERT_TRUE(w->Engine()->ReportOpened()) << w->Engine()->GetLastError().toStdString();
  const auto [row, col] = Cell("UI_2");
  EXPECT_EQ(Grid()->EditorAt(row, col).Kind, TCellEditorKind::Integer);
  TypeKeys(row, col, QStringLiteral("1 234"));
  EXPECT_EQ(Text(row, col), QStringLiteral("1234"));
  TDialogRecorder dialogs;
  QApplication::clipboard()->setText(QStringLiteral("1.5"));
  Grid()->GoToCell(row, col);
  QTest::keyClick(Grid(), Qt::Key_V, Qt::ControlModifier);
  Flush();
  EXPECT_EQ(Text(row, col), QStringLiteral("1234"));
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("«1.5»")));
  ASSERT_TRUE(w->Save());
  EXPECT_DOUBLE_EQ(StoredValue(w->Engine()->ReportId(), 4, "UI_2"), 1234);
}

// A text cell takes a text as long as what is stored holds, whole; a longer
// pasted text is refused rather than cut.
TEST_F(InputWindow, TextCellsTakeWholeTextsOrNone) {
  AddEntryTestReport();
  Start();
  SelectReport("9000001");
  const auto [row, col] = Cell("US_3");
  const TCellEditor editor = Grid()->EditorAt(row, col);
  EXPECT_EQ(editor.Kind, TCellEditorKind::Text);
  EXPECT_EQ(editor.MaxLength, 1024);
  const QString longest = QString(1023, QChar(0x0436)) + QStringLiteral("ё");
  QApplication::clipboard()->setText(longest);
  Grid()->GoToCell(row, col);
  QTest::keyClick(Grid(), Qt::Key_V, Qt::ControlModifier);
  Flush();
  EXPECT_EQ(Text(row, col), longest);
  TDialogRecorder dialogs;
  QApplication::clipboard()->setText(longest + QLatin1Char('!'));
  QTest::keyClick(Grid(), Qt::Key_V, Qt::ControlModifier);
  Flush();
  EXPECT_EQ(Text(row, col), longest);
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("1025"))) << dialogs.Shown[0].Text.toStdString();
  ASSERT_TRUE(w->Save());
  const QString stored = TestExecute(db, QString(), [&] {
    return TestExec(db, QStringLiteral("SELECT D.VALUESTR FROM FORMDATA D JOIN FORMMETA M ON M.ID = D.ID_FORMMETA "
                                  "WHERE M.METACODE = 'US_3'"))
        .Rows.value(0)
        .value(0)
        .toString();
  });
  EXPECT_EQ(stored, longest);
}

// A sheet of a financing type the catalog does not know is not opened read-only
// without a word: the user is told, and the sheet open before stays.
TEST_F(InputWindow, SheetOfAnUnknownFinancingTypeIsRefusedWithAMessage) {
  AddEntryTestReport();
  Start();
  SelectReport("9000001");
  ASSERT_EQ(w->cbFin->count(), 3);
  EXPECT_EQ(w->Engine()->FinCode(), QStringLiteral("4"));
  TDialogRecorder dialogs;
  w->cbFin->setCurrentIndex(1);
  Flush();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("«8»"))) << dialogs.Shown[0].Text.toStdString();
  EXPECT_EQ(w->cbFin->currentIndex(), 0);
  EXPECT_EQ(w->Engine()->FinCode(), QStringLiteral("4"));
  EXPECT_TRUE(w->Engine()->IsEditable());
  EXPECT_TRUE(Grid()->isVisible());
}

// Saving shows in the status bar of the main window.
TEST_F(InputWindow, SavingSaysSoInTheStatusBar) {
  QMainWindow main;
  w = new TfrmInputModeLow;
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  main.setCentralWidget(w);
  main.resize(1200, 800);
  main.show();
  ASSERT_TRUE(w->StartInputController(-1));
  Flush();
  TypeKeys(Cell("UF_3004").first, Cell("UF_3004").second, QStringLiteral("5"));
  EXPECT_TRUE(main.statusBar()->currentMessage().isEmpty());
  w->tlbtnInputModeLowSave->trigger();
  Flush();
  EXPECT_TRUE(main.statusBar()->currentMessage().startsWith(QStringLiteral("Отчет «")))
      << main.statusBar()->currentMessage().toStdString();
  EXPECT_TRUE(main.statusBar()->currentMessage().contains(QStringLiteral("сохранен")));
  w->close();
  Flush();
  main.takeCentralWidget();
  delete w;
  w = nullptr;
}

// Values stored for the report that its template does not show: the save asks
// whether to drop them (keeping them is the default), and does what it is told.
TEST_F(InputWindow, SaveAsksAboutStoredValuesTheTemplateDoesNotShow) {
  Start();
  w->cbFin->setCurrentIndex(1);
  Flush();
  Type("UF_3004", QStringLiteral("10"));
  ASSERT_TRUE(w->Save());
  const qint64 report = w->Engine()->ReportId();
  const qint64 h = db.FormHeaders_Get(ids.School, report, Session->GetPeriod(), 4, 2);
  ASSERT_GT(h, 0);
  // A value of a line the template no longer has (stored by an older version).
  ASSERT_GT(db.FormMetaData_Syn(report, h, QStringLiteral("UF_9999"), QStringLiteral("старая строка"), 2, QString(), 0, 55),
            0);
  const struct {
    int answer;
    bool saved;
    bool kept;
  } cases[] = {{mrCancel, false, true}, {mrNo, true, true}, {mrYes, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Start();
    ASSERT_EQ(w->Engine()->FinCode(), QStringLiteral("4"));
    Type("UF_3004", QStringLiteral("11"));
    TDialogRecorder dialogs;
    dialogs.Answers = {c.answer};
    w->tlbtnInputModeLowSave->trigger();
    Flush();
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::YesNoCancel);
    EXPECT_EQ(dialogs.Shown[0].DefButton, 2);
    EXPECT_EQ(dialogs.Shown[0].Text,
              QStringLiteral("В базе данных для этого отчета хранятся данные, которых нет в его шаблоне и которые не "
                             "показаны в окне (значений: 1, строк: 0).\r\rУдалить их при сохранении отчета?\r"
                             "«Да» — удалить их, «Нет» — сохранить их вместе с отчетом, «Отмена» — не сохранять отчет."));
    EXPECT_EQ(w->Engine()->ReportChanged(), !c.saved);
    EXPECT_DOUBLE_EQ(StoredValue(report, 4, "UF_3004"), c.saved ? 11 : 10);
    EXPECT_EQ(StoredValue(report, 4, "UF_9999") == 55, c.kept);
    w->Engine()->SetReportChanged(false);  // the next Start() closes the window without saving
  }
}

// "Добавить стр." with the cursor outside every group of repeated rows says where to put it.
TEST_F(InputWindow, AddingARowOutsideTheGroupsSaysWhereToStand) {
  Start();
  SelectReport("0503169");
  ASSERT_TRUE(w->tlbtnInputModeLowStrAdd->isVisible());
  const int rows = w->Engine()->Model().Records->GetFieldMRCountByGrp(0, true);
  Grid()->GoToCell(0, 0);
  TDialogRecorder dialogs;
  w->tlbtnInputModeLowStrAdd->trigger();
  Flush();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Information);
  EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral(" Предварительно установите курсор в область добавления строк! "));
  EXPECT_EQ(w->Engine()->Model().Records->GetFieldMRCountByGrp(0, true), rows);
}

// Closing a changed report asks "Сохранить отчет?" with "Отмена" too: Отмена
// goes back to editing with the typed value, No closes without storing it,
// Yes stores it.
TEST_F(InputWindow, ClosingAChangedReportOffersCancelToGoOnEditing) {
  Start();
  w->cbFin->setCurrentIndex(1);
  Flush();
  const qint64 report = w->Engine()->ReportId();
  const double before = StoredValue(report, 4, "UF_3004");
  TypeKeys(Cell("UF_3004").first, Cell("UF_3004").second, QStringLiteral("321"));
  ASSERT_TRUE(w->Engine()->ReportChanged());
  {
    TDialogRecorder dialogs;
    dialogs.Answers = {mrCancel};
    EXPECT_FALSE(w->close());
    Flush();
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Сохранить отчет?"));
    EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::YesNoCancel);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(Text("UF_3004"), FormatGridNumber(321, false));
    EXPECT_TRUE(w->Engine()->ReportChanged());
    EXPECT_DOUBLE_EQ(StoredValue(report, 4, "UF_3004"), before);
  }
  {
    TDialogRecorder dialogs;
    dialogs.Answers = {mrNo};
    EXPECT_TRUE(w->close());
    EXPECT_DOUBLE_EQ(StoredValue(report, 4, "UF_3004"), before);
  }
}

// A save the database refuses keeps the report open with its edits: the list
// does not move to another report and the window does not close.
TEST_F(InputWindow, FailedSaveKeepsTheWindowAndTheEdits) {
  Start();
  w->cbFin->setCurrentIndex(1);
  Flush();
  ASSERT_TRUE(db.ExecScript(QStringLiteral(
      "CREATE EXCEPTION E_TEST_REFUSED 'refused';\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T_TEST_REFUSE FOR FORMDATA BEFORE INSERT AS BEGIN "
      "IF (NEW.VALUEFLT = 666) THEN EXCEPTION E_TEST_REFUSED; END^\n"
      "SET TERM ; ^\n")))
      << db.GetLastError().toStdString();
  const int list = w->lbInputModeLowReportSelector->currentRow();
  TypeKeys(Cell("UF_3004").first, Cell("UF_3004").second, QStringLiteral("666"));
  ASSERT_TRUE(w->Engine()->ReportChanged());
  {
    TDialogRecorder dialogs;  // "Сохранить отчет?" answered yes; the save fails
    SelectReport("0503169");
    EXPECT_EQ(dialogs.Texts().value(0), QStringLiteral("Сохранить отчет?"));
    EXPECT_EQ(dialogs.Shown.size(), 2);
    EXPECT_EQ(w->lbInputModeLowReportSelector->currentRow(), list);
    EXPECT_EQ(w->Engine()->FinCode(), QStringLiteral("4"));
    EXPECT_EQ(Text("UF_3004"), FormatGridNumber(666, false));
    EXPECT_TRUE(w->Engine()->ReportChanged());
  }
  {
    TDialogRecorder dialogs;
    w->cbFin->setCurrentIndex(2);
    Flush();
    EXPECT_EQ(w->cbFin->currentIndex(), 1);
    EXPECT_EQ(Text("UF_3004"), FormatGridNumber(666, false));
  }
  {
    TDialogRecorder dialogs;
    EXPECT_FALSE(w->close());
    Flush();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(Text("UF_3004"), FormatGridNumber(666, false));
  }
  // Once the value can be stored, the window closes.
  TypeKeys(Cell("UF_3004").first, Cell("UF_3004").second, QStringLiteral("665"));
  TDialogRecorder dialogs;
  EXPECT_TRUE(w->close());
  EXPECT_DOUBLE_EQ(StoredValue(w->Engine()->ReportId(), 4, "UF_3004"), 665);
}

// Refresh and Clear that cannot read the template again keep the report on the
// screen with its edits and say why.
TEST_F(InputWindow, FailedRereadKeepsTheReportAndSaysWhy) {
  AddEntryTestReport();
  Start();
  w->cbFin->setCurrentIndex(1);
  Flush();
  TypeKeys(Cell("UF_3004").first, Cell("UF_3004").second, QStringLiteral("12"));
  // An earlier report to copy from.
  const qint64 earlier = db.FormHeaders_Syn(ids.School, w->Engine()->ReportId(), QDate(2024, 11, 1), 4, 2);
  ASSERT_GT(earlier, 0);
  ASSERT_TRUE(QFile::remove(templates_->filePath(QStringLiteral("0503737_001.xls"))));
  const struct {
    QAction* command;
    int answer;  // to "Сохранить отчет?" before refreshing, to "Очистить данные...?"
  } commands[] = {{w->tlbtnInputModeLowUpdate, mrNo}, {w->pmiClear, mrYes}};
  for (const auto& [command, answer] : commands) {
    SCOPED_TRACE(command->objectName().toStdString());
    TDialogRecorder dialogs;
    dialogs.Answers = {answer};
    command->trigger();
    Flush();
    EXPECT_TRUE(dialogs.Texts().join(QLatin1Char('|')).contains(QStringLiteral("Файл с шаблоном не найден!")))
        << dialogs.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Grid()->isVisible());
    EXPECT_EQ(Text("UF_3004"), FormatGridNumber(12, false));
    EXPECT_TRUE(w->Engine()->ReportChanged());
  }
  // "Копия из предыдущего" the same way.
  TDialogRecorder dialogs;
  const auto watch = WhenModal<TfrmSelectionDialog>([](TfrmSelectionDialog& d) {
    d.Grid()->setCurrentIndex(d.Grid()->model()->index(0, 0));
    d.Select();
  });
  w->pmiCopyPrev->trigger();
  Flush();
  EXPECT_TRUE(dialogs.Texts().join(QLatin1Char('|')).contains(QStringLiteral("Файл с шаблоном не найден!")))
      << dialogs.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(Grid()->isVisible());
  EXPECT_EQ(Text("UF_3004"), FormatGridNumber(12, false));
}

// The debts form requires the account of a row: leaving a row with amounts but
// no account asks first, and "no" keeps the cursor in the row.
TEST_F(InputWindow, LeavingARowWithoutItsAccountAsks) {
  Start();
  SelectReport("0503169");
  const int row = Grid()->CurRow();
  TypeKeys(row, 2, QStringLiteral("10"));
  ASSERT_TRUE(w->Engine()->RecordAt(row));
  TDialogRecorder dialogs;
  dialogs.Answers = {mrNo};
  Grid()->setFocus();
  Grid()->GoToCell(row, 2);
  QTest::keyClick(Grid(), Qt::Key_Down);
  Flush();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Некоторые необходимые поля в строке не заполнены. \r\rПерейти к другой строке?"));
  EXPECT_EQ(Grid()->CurRow(), row);
}

// Saving right after a blank row was added from a total row: the rebuilt totals
// are drawn, and every row still shows, and takes input into, its own record.
TEST_F(InputWindow, SaveAfterAddingARowKeepsRowsAndRecordsInStep) {
  Start();
  SelectReport("0503169");
  const int row = Grid()->CurRow();
  ASSERT_TRUE(w->Engine()->ApplyCellEdit(row, 0, QStringLiteral("120511000")));
  TypeKeys(row, 2, QStringLiteral("100"));
  const TGrp& grp = w->Engine()->Model().Header.GrpList()[0];
  Grid()->GoToCell(grp.R2 - 1, 2);  // the grand total
  QTest::keyClick(Grid(), Qt::Key_Insert);
  Flush();
  w->tlbtnInputModeLowSave->trigger();
  Flush();
  const TFieldMRList& records = *w->Engine()->Model().Records;
  QList<int> details;
  for (int r = grp.R1 - 1; r <= grp.R2 - 1; ++r) {
    const int idx = records.GetIndexByRow(0, r);
    ASSERT_GE(idx, 0) << r;
    const TFieldMR& rec = records.FieldMRList()[idx];
    EXPECT_EQ(Text(r, 2), FieldValueIsEmpty(rec[FLD_SUM1]) ? QString() : FormatGridNumber(FieldValueToDouble(rec[FLD_SUM1]), false))
        << r;
    if (FieldValueToInt64(rec[CACHE_NUMTOTAL]) == 0) details << r;
  }
  ASSERT_EQ(details.size(), 2);
  // Typed into each row, the amount goes into that row's record.
  for (int n = 0; n < 2; ++n) {
    TypeKeys(details[n], 2, QString::number(7 + n));
    const std::optional<TFieldMR> rec = w->Engine()->RecordAt(details[n]);
    ASSERT_TRUE(rec) << n;
    EXPECT_DOUBLE_EQ(FieldValueToDouble((*rec)[FLD_SUM1]), 7 + n) << n;
  }
}

}  // namespace
