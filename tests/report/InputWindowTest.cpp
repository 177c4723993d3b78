// The data entry window, driven offscreen through its named components on a
// database seeded with the demonstration configuration and the shipped templates.

#include "DbSupport.h"
#include "TestSupport.h"
#include "app/DemoData.h"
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
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

#include <functional>

namespace {

void Flush() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// Acts on the modal dialog of type D once it is shown (a dialog that does not
// appear in time, or is left open, is rejected so that the test cannot hang).
// The watch ends with the returned object.
template <typename D>
[[nodiscard]] std::unique_ptr<QTimer> WhenModal(std::function<void(D&)> act) {
  auto timer = std::make_unique<QTimer>();
  QTimer* t = timer.get();
  auto tries = std::make_shared<int>(0);
  QObject::connect(t, &QTimer::timeout, [t, tries, act] {
    auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
    if (d) {
      t->stop();
      act(*d);
      if (d->isVisible()) d->reject();
    } else if (++*tries > 100) {
      t->stop();
      if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) other->reject();
    }
  });
  t->start(20);
  return timer;
}

// Puts a grid of a selection dialog on the row whose first column is `text`.
bool Choose(QTableView* view, const QString& text) {
  for (int r = 0; r < view->model()->rowCount(); ++r)
    if (view->model()->index(r, 0).data().toString().trimmed() == text) {
      view->setFocus();
      view->setCurrentIndex(view->model()->index(r, 0));
      return true;
    }
  return false;
}

class InputWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(SeedDemoData(&ids, &error)) << error.toStdString();
    Session->TemplatesDir = qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates/");
    Session->OrganizationId = ids.School;
    Session->ReportSetId = ids.ReportSet;
    Session->MonthStr = QStringLiteral("12");
    Session->YearStr = QStringLiteral("2024");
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
    TGridView* g = Grid();
    g->GoToCell(row, col);
    g->edit(g->model()->index(row, col));
    Flush();
    auto* editor = g->findChild<QLineEdit*>(QStringLiteral("cellEditor"));
    ASSERT_NE(editor, nullptr) << "no editor at " << row << "," << col;
    editor->setText(text);
    Key(editor, Qt::Key_Return);
    Flush();
  }
  void Type(const char* code, const QString& text) {
    const auto [r, c] = Cell(code);
    Type(r, c, text);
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
  TDemoIds ids;
  TfrmInputModeLow* w = nullptr;
  QStringList opened;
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

TEST_F(InputWindow, AcceptedReportOffersNoEditing) {
  Start();
  Type("UF_3004", QStringLiteral("5"));  // sheet 0 opens first
  ASSERT_TRUE(w->Save());
  ASSERT_TRUE(db.FormHeaders_SetDateAccept(ids.School, Session->GetPeriod(), QDateTime::currentDateTime()));
  Start();
  EXPECT_TRUE(w->Engine()->ReportAccepted());
  EXPECT_FALSE(w->tlbtnInputModeLowSave->isVisible());
  EXPECT_FALSE(w->tlbtnInputModeLowStrAdd->isVisible());
  EXPECT_FALSE(w->pmiClear->isVisible());
  const auto [r, c] = Cell("UF_3004");
  EXPECT_FALSE(Grid()->model()->flags(Grid()->model()->index(r, c)) & Qt::ItemIsEditable);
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

}  // namespace
