// Every shipped form, sheet by sheet, in the data entry window as a person
// uses it: amounts typed into its cells (with spaces, commas and minus signs,
// and a text that is no number), accounts and codes chosen in their dialogs,
// the report saved with the tool button, opened again and compared with what
// was typed, and the stored values compared with the typed amounts.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "app/demo/DemoConfig.h"
#include "app/demo/DemoForms.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "dialogs/ui/SelectionGrid.h"
#include "report/FieldRender.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"
#include "xls/ui/GridView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include <optional>

namespace {

// What a person types into an amount cell, and what it means.
struct TTyped {
  const char* text;
  double value;
};
const TTyped kAmounts[] = {{"1 234,50", 1234.5}, {"-200", -200}, {"98765.25", 98765.25}, {"0,75", 0.75}, {"4 000", 4000}};

class FormsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    forms = InstitutionForms() + ManagerForms();
    TFormsInstallResult installed;
    ASSERT_TRUE(InstallForms(db, forms, &installed, &error)) << error.toStdString();
    const qint64 body = db.Organizations_Add(QStringLiteral("4600000100000000"), QStringLiteral("Управление образования"),
                                             QStringLiteral("Управление образования района"), QStringLiteral("4601000001"), 0,
                                             QString(), QString());
    stateRun = db.Organizations_Add(QStringLiteral("4600000100010000"), QStringLiteral("Детский сад № 2"),
                                    QStringLiteral("Казенное дошкольное учреждение «Детский сад № 2»"),
                                    QStringLiteral("4601000002"), 1, QString(), QString());
    budget = db.Organizations_Add(QStringLiteral("4600000100020000"), QStringLiteral("СОШ № 1"),
                                  QStringLiteral("Бюджетное общеобразовательное учреждение «СОШ № 1»"),
                                  QStringLiteral("4601000003"), 2, QString(), QString());
    ASSERT_GT(body, 0);
    ASSERT_GT(stateRun, 0);
    ASSERT_GT(budget, 0);
    Session->TemplatesDir = qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates/");
    // The financial body's own set has every shipped form, 0503387 among them.
    Session->ReportSetId = installed.BodyQuarterlySetId;
    Session->MonthStr = QStringLiteral("09");
    Session->YearStr = QStringLiteral("2026");
    Session->Mode = 1;
  }
  void TearDown() override {
    Close();
    DestroySharedSelectionDialogs();
  }
  void Close() {
    if (w) w->close();
    Flush();
    delete w;
    w = nullptr;
  }
  // The window on the institution, with the report and sheet chosen as a person
  // chooses them: the report in the list, the sheet in the financing-type box.
  void Open(qint64 org, const TFormDef& def, int sheet) {
    Close();
    Session->OrganizationId = org;
    w = new TfrmInputModeLow;
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(w->StartInputController(-1));
    Flush();
    const QList<TCatalogEntity>& list = w->Engine()->ReportList().List();
    int index = -1;
    for (int i = 0; i < list.size(); ++i)
      if (list[i].Id == def.Id) index = i;
    ASSERT_GE(index, 0) << def.Code.toStdString() << " is not in the list";
    w->lbInputModeLowReportSelector->setCurrentRow(index);
    Flush();
    ASSERT_EQ(w->Engine()->ReportId(), def.Id) << w->Engine()->GetLastError().toStdString();
    if (w->Engine()->SheetIndex() != sheet) {
      ASSERT_TRUE(w->cbFin->isVisible());
      w->cbFin->setCurrentIndex(sheet);
      Flush();
    }
    ASSERT_EQ(w->Engine()->SheetIndex(), sheet);
    ASSERT_TRUE(w->Engine()->IsEditable());
  }
  TGridView* Grid() { return w->findChild<TGridView*>(QStringLiteral("asgInputModeLowReportEditor")); }
  QString Text(int row, int col) { return Grid()->model()->index(row, col).data().toString(); }
  // Types into a cell through its editor and ends the edit with Enter.
  void Type(int row, int col, const QString& text) {
    TypeIntoCell(Grid(), row, col, text);
  }
  // Chooses the offered element of every list of the cell's selection dialog.
  void Choose(int row, int col) {
    Grid()->GoToCell(row, col);
    bool shown = false;
    const auto watch = WhenModal<TSelectionDialogBase>([&](TSelectionDialogBase& d) {
      shown = true;
      d.btnSelect->click();
    });
    Q_EMIT Grid()->EllipsClicked(row, col);
    Flush();
    EXPECT_TRUE(shown) << "no selection dialog at " << row << "," << col;
  }
  // The grid row that shows the detail record with that identity; -1.
  int RowOf(int g, quint64 rowId) {
    const TGrp& grp = w->Engine()->Model().Header.GrpList()[g];
    for (int r = grp.R1 - 1; r <= grp.R2 - 1; ++r) {
      const std::optional<TFieldMR> rec = w->Engine()->RecordAt(r);
      if (rec && rec->RowId == rowId) return r;
    }
    return -1;
  }
  // The rows of a group's detail records, as texts of the given columns.
  QList<QStringList> GroupRows(int g, const QList<int>& cols) {
    QList<QStringList> out;
    const TGrp& grp = w->Engine()->Model().Header.GrpList()[g];
    for (int r = grp.R1 - 1; r <= grp.R2 - 1; ++r)
      if (w->Engine()->RecordAt(r)) {
        QStringList texts;
        for (int c : cols) texts << Text(r, c);
        out << texts;
      }
    return out;
  }

  TTempHome home;
  TDialogRecorder dialogs;  // questions are answered yes, messages recorded
  TTestDb tdb;
  TdmDB& db = tdb.db();
  QList<TDemoForm> forms;
  qint64 stateRun = -1, budget = -1;
  TfrmInputModeLow* w = nullptr;
};

TEST_F(FormsWindow, EverySheetOfEveryFormIsTypedSavedAndReopened) {
  ASSERT_EQ(forms.size(), 7);
  int sheets = 0, staticCells = 0, groupRows = 0;
  for (const TDemoForm& form : forms) {
    const qint64 org = form.Def.OrgSubType == 2 ? budget : stateRun;
    Open(org, form.Def, 0);
    if (HasFatalFailure()) return;
    const int sheetCount = std::max<int>(1, int(w->Engine()->SheetNames().size()));
    for (int sheet = 0; sheet < sheetCount; ++sheet) {
      SCOPED_TRACE(QStringLiteral("%1, лист %2").arg(form.Def.Code).arg(sheet).toStdString());
      Open(org, form.Def, sheet);
      if (HasFatalFailure()) return;
      TInputControl& e = *w->Engine();
      dialogs.Shown.clear();
      // Static cells: a few amounts spread over the form, and one text that is no number.
      QMap<QString, double> typed;  // field code -> typed amount
      QMap<QString, QString> shown;  // field code -> the text the cell showed
      QList<TField> amounts;
      for (const TField& f : e.Model().Fields.UserFieldList())
        if (Grid()->EditorAt(f.Row, f.Col).Kind == TCellEditorKind::Float) amounts << f;
      const int n = int(amounts.size());
      const QList<int> picks = n == 0 ? QList<int>{} : QList<int>{0, n / 3, (2 * n) / 3, n - 1};
      int k = 0;
      for (int i : picks) {
        const TField& f = amounts[i];
        if (typed.contains(f.Name)) continue;
        const TTyped& t = kAmounts[k++ % std::size(kAmounts)];
        Type(f.Row, f.Col, QString::fromUtf8(t.text));
        typed.insert(f.Name, t.value);
        shown.insert(f.Name, Text(f.Row, f.Col));
        EXPECT_EQ(shown[f.Name], FormatGridNumber(t.value, false)) << f.Name.toStdString();
      }
      if (n > 0) {
        const TField& f = amounts[0];
        const QString before = Text(f.Row, f.Col);
        Type(f.Row, f.Col, QStringLiteral("7A"));
        Flush();
        // Told that it is no number, the person gives up the edit with Esc.
        if (Grid()->Editing())
          for (QLineEdit* editor : Grid()->findChildren<QLineEdit*>(QStringLiteral("cellEditor")))
            if (editor->isVisible()) Key(editor, Qt::Key_Escape);
        Flush();
        EXPECT_FALSE(Grid()->Editing());
        EXPECT_EQ(Text(f.Row, f.Col), before) << "a text that is no number was taken";
        EXPECT_TRUE(dialogs.Texts().join(QLatin1Char('\n')).contains(QStringLiteral("«7A»: это не число")))
            << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
        dialogs.Shown.clear();
      }
      staticCells += int(typed.size());
      // Groups: the first detail row of each, its codes chosen and its amounts typed.
      QMap<int, QPair<QList<int>, QStringList>> rows;  // group -> columns and their texts
      if (e.MultiRow()) {
        for (int g = 0; g < e.Model().Header.GrpList().size(); ++g) {
          const TGrp grp = e.Model().Header.GrpList()[g];
          if (grp.UserFieldList.isEmpty()) continue;
          int row = -1;
          for (int r = grp.R1 - 1; r <= grp.R2 - 1 && row < 0; ++r)
            if (e.RecordAt(r) && e.CanEditCell(r, grp.UserFieldList.first().Col)) row = r;
          if (row < 0) continue;
          const quint64 id = e.RecordAt(row)->RowId;
          QList<int> cols;
          int a = 0;
          // Codes first (choosing an account may move the row), then the rest.
          for (int pass = 0; pass < 2; ++pass)
            for (const TField& f : grp.UserFieldList) {
              const int r = RowOf(g, id);
              ASSERT_GE(r, 0);
              const int cellRow = r + (f.Row - (grp.BodyR1 - 1));
              const TCellEditorKind kind = Grid()->EditorAt(cellRow, f.Col).Kind;
              if ((kind == TCellEditorKind::Button) != (pass == 0)) continue;
              switch (kind) {
                case TCellEditorKind::Button: Choose(cellRow, f.Col); break;
                case TCellEditorKind::Float: Type(cellRow, f.Col, QString::fromUtf8(kAmounts[a++ % std::size(kAmounts)].text)); break;
                case TCellEditorKind::Integer:
                case TCellEditorKind::PositiveInteger: Type(cellRow, f.Col, QStringLiteral("3")); break;
                case TCellEditorKind::Date: Type(cellRow, f.Col, QStringLiteral("15.08.2026")); break;
                case TCellEditorKind::Text: Type(cellRow, f.Col, QStringLiteral("Проверка ввода")); break;
                default: continue;
              }
              cols << f.Col;
            }
          const int r = RowOf(g, id);
          ASSERT_GE(r, 0);
          QStringList texts;
          for (int c : cols) texts << Text(r, c);
          rows.insert(g, {cols, texts});
          ++groupRows;
        }
      }
      ASSERT_FALSE(typed.isEmpty() && rows.isEmpty()) << "nothing to type into";
      // Saved with the tool button: no error was shown, and nothing is left unsaved.
      w->tlbtnInputModeLowSave->trigger();
      Flush();
      EXPECT_FALSE(e.ReportChanged());
      for (const auto& d : dialogs.Shown)
        EXPECT_NE(d.Kind, TDialogKind::Error) << d.Text.toStdString();
      const qint64 finId = e.FinId();
      const int orgType = e.OrgType();

      // Opened again: every typed cell shows what it showed, every typed amount is stored.
      Open(org, form.Def, sheet);
      if (HasFatalFailure()) return;
      for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        int row = -1, col = -1;
        w->Engine()->Model().Fields.GetCellCoordByCode(it.key(), row, col);
        EXPECT_EQ(Text(row, col), it.value()) << it.key().toStdString();
        // A multi-row report keeps its fixed cells as records of its static group.
        if (!w->Engine()->MultiRow()) {
          EXPECT_DOUBLE_EQ(db.FormData_GetFieldValueByCode(org, form.Def.Id, Session->GetPeriod(), finId, orgType, it.key()),
                           typed[it.key()])
              << it.key().toStdString();
        }
      }
      if (w->Engine()->MultiRow() && !shown.isEmpty()) {
        const qint64 header = db.FormHeaders_Get(org, form.Def.Id, Session->GetPeriod(), finId, orgType);
        const int staticRecords = TestExec(db, QStringLiteral("SELECT COUNT(*) FROM FORMDATAMR WHERE ID_FORMHEADER = :H AND "
                                                         "NUM_GROUP = :G"),
                                          {{QStringLiteral("H"), header},
                                           {QStringLiteral("G"), w->Engine()->Model().Header.StaticGrp()}})
                                      .Rows[0][0]
                                      .toInt();
        EXPECT_GE(staticRecords, 1);
      }
      for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        EXPECT_TRUE(GroupRows(it.key(), it.value().first).contains(it.value().second))
            << "group " << it.key() + 1 << ": " << it.value().second.join(QStringLiteral(" | ")).toStdString();
      ++sheets;
    }
  }
  EXPECT_EQ(sheets, 21);  // 0503737 has five sheets, 0503769D/K six each, the other four one
  EXPECT_GT(staticCells, 40);
  EXPECT_GE(groupRows, 20);
}

}  // namespace
