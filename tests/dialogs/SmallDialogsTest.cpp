#include "DbSupport.h"
#include "TestSupport.h"
#include "db/DBManager.h"
#include "dialogs/ui/KRDocDialog.h"
#include "dialogs/ui/MemoEdit.h"
#include "util/CodePage.h"
#include "util/ui/ButtonRow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

namespace {

class KRDoc : public ::testing::Test {
 protected:
  void SetUp() override {
    invoice = db.Catalog_Add(QStringLiteral("KRDOCTYPE"), QStringLiteral("02"), QStringLiteral("Счет-фактура"));
    contract = db.Catalog_Add(QStringLiteral("KRDOCTYPE"), QStringLiteral("01"), QStringLiteral("Договор"));
    ASSERT_GT(invoice, 0);
    ASSERT_GT(contract, 0);
  }
  TTempHome home;
  TDialogRecorder dialogs;
  TTestDb tdb;
  TdmDB& db = tdb.db();
  qint64 invoice = 0, contract = 0;
};

TEST_F(KRDoc, TypesComeFromTheCatalogInCodeOrder) {
  TfrmKRDocDialog dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Документ-основание"));
  ASSERT_EQ(dlg.cbDocType->count(), 2);
  EXPECT_EQ(dlg.cbDocType->itemText(0), QStringLiteral("Договор"));
  EXPECT_EQ(dlg.KRDocTypeList.List()[1].Id, invoice);
  EXPECT_EQ(dlg.cbDocType->currentIndex(), -1);
  EXPECT_EQ(dlg.btnOK->text(), QStringLiteral("OK"));
  // The number takes at most nine digits and nothing else.
  EXPECT_EQ(dlg.edtDocNum->maxLength(), 9);
  const QValidator* v = dlg.edtDocNum->validator();
  ASSERT_NE(v, nullptr);
  const struct {
    const char* text;
    QValidator::State state;
  } cases[] = {{"123456789", QValidator::Acceptable}, {"12a", QValidator::Invalid}, {"-5", QValidator::Invalid},
               {"", QValidator::Acceptable}};
  for (const auto& c : cases) {
    QString t = QString::fromLatin1(c.text);
    int pos = 0;
    EXPECT_EQ(v->validate(t, pos), c.state) << c.text;
  }
}

TEST_F(KRDoc, SetValuesThenGetValues) {
  TfrmKRDocDialog dlg;
  const QDate date(2024, 3, 5);
  const struct {
    qint64 type;
    int num;
    QDate date;
    bool empty;
    // read back
    bool outEmpty;
    qint64 outType;
    int outNum;
    QDate outDate;
  } cases[] = {
      {0, 0, QDate(), false, true, -7, -7, QDate(1999, 1, 1)},  // no such type: reads as empty, nothing set
      {invoice, 123, date, false, false, invoice, 123, date},
      {contract, 0, QDate(), false, false, contract, 0, QDate()},
      {contract, 9, QDate(1899, 12, 30), false, false, contract, 9, QDate()},  // the zero date is no date
      {invoice, 55, date, true, true, -7, -7, QDate(1999, 1, 1)},               // Empty clears
  };
  for (const auto& c : cases) {
    dlg.SetValues(c.type, c.num, c.date, c.empty);
    qint64 type = -7;
    int num = -7;
    QDate d(1999, 1, 1);
    bool empty = !c.outEmpty;
    dlg.GetValues(type, num, d, empty);
    EXPECT_EQ(empty, c.outEmpty) << c.type << " " << c.num;
    EXPECT_EQ(type, c.outType) << c.type << " " << c.num;
    EXPECT_EQ(num, c.outNum) << c.type << " " << c.num;
    EXPECT_EQ(d, c.outDate) << c.type << " " << c.num;
  }
  // The number as typed: trimmed, 0 when it is not a number.
  const struct {
    const char* text;
    int num;
  } numbers[] = {{" 42 ", 42}, {"", 0}, {"4x", 0}, {"999999999", 999999999}};
  for (const auto& n : numbers) {
    dlg.SetValues(invoice, 1, date, false);
    dlg.edtDocNum->setText(QString::fromLatin1(n.text));
    qint64 type = 0;
    int num = -1;
    QDate d;
    bool empty = true;
    dlg.GetValues(type, num, d, empty);
    EXPECT_EQ(num, n.num) << n.text;
  }
}

TEST_F(KRDoc, ClearReportsEmptyAndLeavesTheCallersValues) {
  TfrmKRDocDialog dlg;
  dlg.SetValues(invoice, 77, QDate(2023, 12, 31), false);
  dlg.btnClear->click();
  EXPECT_EQ(dlg.cbDocType->currentIndex(), -1);
  EXPECT_TRUE(dlg.edtDocNum->text().isEmpty());
  EXPECT_EQ(dlg.dtpDocDate->date(), TfrmKRDocDialog::EmptyDate());
  qint64 type = 5;
  int num = 6;
  QDate d(2020, 2, 2);
  bool empty = false;
  dlg.GetValues(type, num, d, empty);
  EXPECT_TRUE(empty);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(num, 6);
  EXPECT_EQ(d, QDate(2020, 2, 2));
}

class MemoEdit : public ::testing::Test {
 protected:
  TTempHome home;
  TDialogRecorder dialogs;
  const QString fileQuestion =
      QStringLiteral("Загружаемый текст из файла полностью \rзаменит текущее содержимое. Продолжить?");
  const QString clipboardQuestion =
      QStringLiteral("Загружаемый текст из буфера обмена полностью \rзаменит текущее содержимое. Продолжить?");
};

TEST_F(MemoEdit, LoadingAFileAsksBeforeReplacingAndCancelKeepsEverything) {
  const QString file = home.WriteFile(QStringLiteral("note.txt"), ToCp1251(QStringLiteral("Первая строка\r\nВторая\r\n")));
  const QString utf8 = home.WriteFile(QStringLiteral("utf8.txt"), QStringLiteral("Ёлка\nдва").toUtf8());
  TfrmMemoEdit w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Редактирование текста"));
  EXPECT_EQ(w.width(), 651);
  for (const bool modified : {false, true}) {
    w.SetLines({QStringLiteral("старый текст")});
    w.SetModified(modified);
    dialogs.Shown.clear();
    dialogs.Answers = {mrCancel};
    EXPECT_FALSE(w.LoadFromFile(file));
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown[0].Text, fileQuestion);
    EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Confirmation);
    EXPECT_EQ(dialogs.Shown[0].DefButton, 1);  // OK is the default
    EXPECT_EQ(w.Lines(), QStringList{QStringLiteral("старый текст")});
    EXPECT_EQ(w.Modified(), modified);
  }
  dialogs.Answers = {mrOk};
  ASSERT_TRUE(w.LoadFromFile(file));  // windows-1251 with CR LF
  EXPECT_EQ(w.Lines(), (QStringList{QStringLiteral("Первая строка"), QStringLiteral("Вторая")}));
  EXPECT_TRUE(w.Modified());
  // An empty editor is replaced without a question.
  w.SetLines({});
  dialogs.Shown.clear();
  ASSERT_TRUE(w.LoadFromFile(utf8));
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_EQ(w.Lines(), (QStringList{QStringLiteral("Ёлка"), QStringLiteral("два")}));
  // No file chosen: nothing happens.
  w.ChooseFile = [] { return QString(); };
  w.SetLines({QStringLiteral("x")});
  EXPECT_FALSE(w.LoadFromFile());
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_FALSE(w.Modified());
  // A file that cannot be read leaves the text and says so.
  w.ChooseFile = [&] { return home.File(QStringLiteral("missing.txt")); };
  dialogs.Answers = {mrOk};
  EXPECT_FALSE(w.LoadFromFile());
  EXPECT_EQ(w.Lines(), QStringList{QStringLiteral("x")});
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_EQ(dialogs.Shown[1].Kind, TDialogKind::Error);
}

TEST_F(MemoEdit, LoadingTheClipboardReplacesTheText) {
  QApplication::clipboard()->setText(QStringLiteral("из буфера\nвторая"));
  if (QApplication::clipboard()->text() != QStringLiteral("из буфера\nвторая")) GTEST_SKIP() << "no clipboard";
  TfrmMemoEdit w;
  w.SetLines({QStringLiteral("было")});
  dialogs.Answers = {mrCancel, mrOk};
  EXPECT_FALSE(w.LoadFromClipboard());
  EXPECT_EQ(w.Lines(), QStringList{QStringLiteral("было")});
  EXPECT_FALSE(w.Modified());
  EXPECT_TRUE(w.LoadFromClipboard());
  EXPECT_EQ(w.Lines(), (QStringList{QStringLiteral("из буфера"), QStringLiteral("вторая")}));
  EXPECT_TRUE(w.Modified());
  EXPECT_EQ(dialogs.Texts(), (QStringList{clipboardQuestion, clipboardQuestion}));
}

TEST_F(MemoEdit, MoveToLineAndClosingAlwaysGivesOK) {
  TfrmMemoEdit w;
  QStringList lines;
  for (int i = 0; i < 200; ++i) lines << QStringLiteral("строка %1").arg(i);
  w.SetLines(lines);
  w.show();
  const struct {
    int asked;
    int line;
  } cases[] = {{150, 150}, {0, 0}, {-4, 0}, {999, 199}};
  for (const auto& c : cases) {
    w.MoveToLine(c.asked);
    const QTextCursor cur = w.Memo->textCursor();
    EXPECT_EQ(cur.blockNumber(), c.line) << c.asked;
    EXPECT_EQ(cur.positionInBlock(), 0) << c.asked;
    EXPECT_TRUE(w.Memo->viewport()->rect().contains(w.Memo->cursorRect())) << c.asked;
  }
  EXPECT_FALSE(w.Modified());
  // Esc in the editor, "Закрыть" and the close box all give OK.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w.Memo, &esc);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), QDialog::Accepted);
  w.show();
  w.setResult(-1);
  w.btnClose->click();
  EXPECT_EQ(w.result(), QDialog::Accepted);
  w.show();
  w.setResult(-1);
  w.close();
  EXPECT_EQ(w.result(), QDialog::Accepted);
}

// OK is spelt one way (Latin letters) in every dialog; the names, the default
// button and what Cancel does are the same everywhere.
TEST(ButtonRow, OkAndCancelAsEveryDialogHasThem) {
  const struct {
    bool Default;
  } cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    QDialog dlg;
    const TOkCancelButtons b = MakeOkCancelButtons(&dlg, c.Default);
    auto* layout = new QVBoxLayout(&dlg);
    QHBoxLayout* row = OkCancelRow(b);
    layout->addLayout(row);
    EXPECT_EQ(dlg.findChild<QPushButton*>(QStringLiteral("btnOK")), b.OK);
    EXPECT_EQ(dlg.findChild<QPushButton*>(QStringLiteral("btnCancel")), b.Cancel);
    EXPECT_EQ(b.OK->text(), QStringLiteral("OK"));
    EXPECT_EQ(b.Cancel->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(b.OK->isDefault(), c.Default);
    // A stretch first: the buttons sit on the right, OK before Cancel.
    ASSERT_EQ(row->count(), 3);
    EXPECT_NE(row->itemAt(0)->spacerItem(), nullptr);
    EXPECT_EQ(row->itemAt(1)->widget(), b.OK);
    EXPECT_EQ(row->itemAt(2)->widget(), b.Cancel);
    dlg.show();
    b.Cancel->click();
    EXPECT_EQ(dlg.result(), int(QDialog::Rejected));
    EXPECT_FALSE(dlg.isVisible());
  }
}

}  // namespace
