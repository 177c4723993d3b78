// The institution requisites window and `rdxctl rekv`. The window is typed into and clicked as an administrator
// does, on the sample configuration (a ministry, its education department, a
// school and a kindergarten below it; the session works as the school in
// December 2024).

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "TestSupport.h"
#include "admin/ui/RekvSetting.h"
#include "app/SampleData.h"
#include "core/Hooks.h"
#include "core/Session.h"
#include "ModalSupport.h"
#include "dialogs/ui/SelectionDialog.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "db/DBManager.h"
#include "report/ui/NoDropDownBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTest>

namespace {

// The fields and the requisite each one shows, as the window names them.
const QList<QPair<QString, TRekvAttribEnum>> kFields = {
    {"edtOKPO", REKV_OKPO},         {"edtOKATO", REKV_OKATO},       {"edtINN", REKV_INN},
    {"edtKPP", REKV_KPP},           {"edtFNSCOD", REKV_FNSCOD},     {"edtOKVED", REKV_OKVED},
    {"edtNameU", REKV_NAMEU},       {"edtOrganU", REKV_ORGANU},     {"edtOKPOU", REKV_OKPOU},
    {"edtGlBK", REKV_GLBK},         {"edtINNU", REKV_INNU},         {"edtRukDolg", REKV_RUKDOLG},
    {"edtRukFio", REKV_RUKFIO},     {"edtGlbuhFIO", REKV_GLBUHFIO}, {"edtIspDolg", REKV_ISPDOLG},
    {"edtIspFIO", REKV_ISPFIO},     {"edtIspTel", REKV_ISPTEL},     {"edtRFEFIO", REKV_RFEFIO},
};

// Types a text key by key, Cyrillic letters too (QTest::keyClicks takes Latin-1 only).
void Type(QWidget* w, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x80 && c.isPrint())
      QTest::keyClick(w, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

const QString kUpdateQuestion = QStringLiteral("Обновить реквизиты внутри всех отчетов текущего периода?");
const QString kSaveQuestion = QStringLiteral("Реквизиты учреждения не сохранены. Сохранить?");

class RekvSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(UseSampleSchool(&ids, &error)) << error.toStdString();
  }
  void TearDown() override { DestroySharedSelectionDialogs(); }

  QLineEdit* Field(TfrmRekvSetting& w, const QString& name) {
    auto* e = w.findChild<QLineEdit*>(name);
    EXPECT_NE(e, nullptr) << name.toStdString();
    return e;
  }
  // Replaces a field's text as a person does: select all, type.
  void Retype(TfrmRekvSetting& w, const QString& name, const QString& text) {
    QLineEdit* e = Field(w, name);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    Type(e, text);
  }
  // Pastes over the whole text with Ctrl+V.
  void Paste(QLineEdit* e, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    e->setFocus();
    e->selectAll();
    QTest::keySequence(e, QKeySequence::Paste);
  }
  QString Stored(qint64 org, TRekvAttribEnum rekv) {
    TRekvArray r;
    EXPECT_TRUE(db.db().OrgRekv_GetRekv(org, r));
    return r[size_t(rekv)].toString();
  }
  // Every stored requisite of every institution.
  QList<QVariantList> StoredRows() {
    return TdmDBTestDoor::Exec(db.db(), QStringLiteral("SELECT * FROM ORGREKV ORDER BY ID_ORGANIZATION")).Rows;
  }
  TRekvArray Requisites(const QString& prefix) {
    TRekvArray r;
    for (const auto& [name, rekv] : kFields) r[size_t(rekv)] = QString();
    r[REKV_RUKFIO] = prefix + QStringLiteral(" Иванов Иван Иванович");
    r[REKV_INN] = QStringLiteral("7701234567");
    return r;
  }
  qint64 Header(qint64 org, qint64 report, const QDate& period, bool accepted) {
    const qint64 fin = TdmDBTestDoor::Exec(db.db(), QStringLiteral("SELECT MIN(ID) FROM FIN")).Rows[0][0].toLongLong();
    const qint64 id = db.db().FormHeaders_Syn(org, report, period, fin, 2);
    EXPECT_GT(id, 0) << db.db().GetLastError().toStdString();
    TRekvArray old;
    old[REKV_RUKFIO] = QStringLiteral("Прежний руководитель");
    EXPECT_TRUE(db.db().FormHeaders_SetRekv(id, old));
    if (accepted)
      TdmDBTestDoor::Execute(db.db(), false, [&] {
        TdmDBTestDoor::Exec(db.db(), QStringLiteral("UPDATE FORMHEADERS SET DATEACCEPT = CURRENT_TIMESTAMP WHERE ID = :ID"),
                            {{QStringLiteral("ID"), id}});
        return true;
      });
    return id;
  }
  QString HeaderRukFio(qint64 id) {
    TRekvArray r;
    EXPECT_TRUE(db.db().FormHeaders_GetRekv(id, r));
    return r[REKV_RUKFIO].toString();
  }
  int IndexOf(TfrmRekvSetting& w, qint64 org) {
    return w.cbDefaultOrganization->findText(db.db().Organizations_GetNameById(org));
  }

  TTempHome home;
  TTestDb db;
  TDialogRecorder dialogs;
  TSampleIds ids;
};

// Every field shows its own requisite, whole (a founder's name of 600
// characters, an INN stored with a hyphen are neither cut nor refused while
// unchanged), and every field stores into its own column.
TEST_F(RekvSetting, FieldsShowAndStoreTheirOwnRequisites) {
  TRekvArray stored;
  int n = 0;
  for (const auto& [name, rekv] : kFields) stored[size_t(rekv)] = QString::number(1000 + ++n);
  stored[REKV_NAMEU] = QString(600, QChar(u'Я'));
  stored[REKV_INN] = QStringLiteral("7701-234567");  // stored before the fields were checked
  ASSERT_TRUE(db.db().OrgRekv_Syn(ids.School, stored));

  TfrmRekvSetting w;
  EXPECT_EQ(w.cbDefaultOrganization->currentIndex(), IndexOf(w, ids.School));
  for (const auto& [name, rekv] : kFields) EXPECT_EQ(Field(w, name)->text(), stored[size_t(rekv)].toString()) << name.toStdString();

  // An edit elsewhere stores without refusing or cutting the stored text.
  Retype(w, "edtRukFio", QStringLiteral("Петров П. П."));
  dialogs.Answers = {mrCancel};
  QTest::mouseClick(w.btnApply, Qt::LeftButton);
  EXPECT_EQ(dialogs.Texts(), QStringList{kUpdateQuestion});
  EXPECT_EQ(Stored(ids.School, REKV_INN), QStringLiteral("7701-234567"));
  EXPECT_EQ(Stored(ids.School, REKV_RUKFIO), QStringLiteral("Петров П. П."));
  dialogs.Shown.clear();

  n = 0;
  for (const auto& [name, rekv] : kFields) {
    stored[size_t(rekv)] = QString::number(++n);
    Retype(w, name, stored[size_t(rekv)].toString());
  }
  dialogs.Answers = {mrCancel};  // no update of the reports
  QTest::mouseClick(w.btnApply, Qt::LeftButton);
  EXPECT_EQ(dialogs.Texts(), QStringList{kUpdateQuestion});
  for (const auto& [name, rekv] : kFields) EXPECT_EQ(Stored(ids.School, rekv), stored[size_t(rekv)].toString()) << name.toStdString();
  EXPECT_FALSE(w.Modified());
}

// OK without a change stores nothing and asks nothing; OK after one stores it
// and closes the window; "Отмена" drops an edit without a question.
TEST_F(RekvSetting, OkStoresOnlyAChange) {
  const QList<QVariantList> before = StoredRows();
  {
    TfrmRekvSetting w;
    w.show();
    QTest::mouseClick(w.btnOK, Qt::LeftButton);
    EXPECT_TRUE(dialogs.Shown.isEmpty());
    EXPECT_EQ(StoredRows(), before);
    EXPECT_EQ(w.result(), QDialog::Accepted);
  }
  {
    TfrmRekvSetting w;
    w.show();
    Retype(w, "edtRukFio", QStringLiteral("Петров П. П."));
    QTest::mouseClick(w.btnCancel, Qt::LeftButton);
    EXPECT_TRUE(dialogs.Shown.isEmpty());
    EXPECT_EQ(StoredRows(), before);
    EXPECT_EQ(w.result(), QDialog::Rejected);
  }
  TfrmRekvSetting w;
  w.show();
  Retype(w, "edtRukFio", QStringLiteral("Петров П. П."));
  dialogs.Answers = {mrCancel};
  QTest::mouseClick(w.btnOK, Qt::LeftButton);
  EXPECT_EQ(dialogs.Texts(), QStringList{kUpdateQuestion});
  EXPECT_EQ(dialogs.Shown.value(0).DefButton, 1);
  EXPECT_EQ(Stored(ids.School, REKV_RUKFIO), QStringLiteral("Петров П. П."));
  EXPECT_EQ(w.result(), QDialog::Accepted);
}

// Switching to another institution after an edit asks over the institution the
// edit belongs to: OK stores it there, Cancel drops it; the other one loads.
TEST_F(RekvSetting, SwitchingAfterAnEditAsksWhetherToSave) {
  ASSERT_TRUE(db.db().OrgRekv_Syn(ids.Kindergarten, Requisites(QStringLiteral("Сад:"))));
  const QString schoolHead = Stored(ids.School, REKV_RUKFIO);
  struct TCase {
    const char* name;
    std::deque<int> answers;
    QString storedForSchool;
  } cases[] = {
      {"cancel drops the edit", {mrCancel}, schoolHead},
      {"OK stores it for the school", {mrOk, mrCancel}, QStringLiteral("Школьный директор")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmRekvSetting w;
    w.show();
    Retype(w, "edtRukFio", QStringLiteral("Школьный директор"));
    dialogs.Shown.clear();
    dialogs.Answers = c.answers;
    int shownDuringQuestion = -2;
    const TDialogHandler recorder = UiHooks().Dialog;
    UiHooks().Dialog = [&](const TDialogRequest& r) {
      if (r.Text == kSaveQuestion) shownDuringQuestion = w.cbDefaultOrganization->currentIndex();
      return recorder(r);
    };
    w.cbDefaultOrganization->setCurrentIndex(IndexOf(w, ids.Kindergarten));
    UiHooks().Dialog = recorder;
    EXPECT_EQ(dialogs.Texts().value(0), kSaveQuestion);
    EXPECT_EQ(shownDuringQuestion, IndexOf(w, ids.School));
    EXPECT_EQ(Stored(ids.School, REKV_RUKFIO), c.storedForSchool);
    EXPECT_EQ(w.cbDefaultOrganization->currentIndex(), IndexOf(w, ids.Kindergarten));
    EXPECT_EQ(w.OrganizationId(), ids.Kindergarten);
    EXPECT_EQ(Field(w, "edtRukFio")->text(), QStringLiteral("Сад: Иванов Иван Иванович"));
    EXPECT_FALSE(w.Modified());
    TRekvArray school;
    ASSERT_TRUE(db.db().OrgRekv_GetRekv(ids.School, school));
    school[REKV_RUKFIO] = schoolHead;
    ASSERT_TRUE(db.db().OrgRekv_Syn(ids.School, school));
  }
}

// OK to the report question rewrites the headers of the institution for the
// session's period only; an accepted header keeps what it was accepted with,
// and the message says how many were left.
TEST_F(RekvSetting, ReportUpdateLeavesAcceptedHeadersAndOtherPeriods) {
  const QDate december(2024, 12, 1), november(2024, 11, 1);
  const qint64 open = Header(ids.School, ids.Report737, december, false);
  const qint64 accepted = Header(ids.School, ids.Report169, december, true);
  const qint64 earlier = Header(ids.School, ids.Report737, november, false);
  const qint64 other = Header(ids.Kindergarten, ids.Report737, december, false);

  TfrmRekvSetting w;
  w.show();
  Retype(w, "edtRukFio", QStringLiteral("Новый руководитель"));
  dialogs.Answers = {mrOk};
  QTest::mouseClick(w.btnApply, Qt::LeftButton);
  EXPECT_EQ(HeaderRukFio(open), QStringLiteral("Новый руководитель"));
  EXPECT_EQ(HeaderRukFio(accepted), QStringLiteral("Прежний руководитель"));
  EXPECT_EQ(HeaderRukFio(earlier), QStringLiteral("Прежний руководитель"));
  EXPECT_EQ(HeaderRukFio(other), QStringLiteral("Прежний руководитель"));
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_EQ(dialogs.Shown[1].Kind, TDialogKind::Information);
  EXPECT_EQ(dialogs.Shown[1].Text,
            QStringLiteral("Реквизиты обновлены в отчетах за 12.2024: 1. Принятые отчеты оставлены без изменений: 1."));
  EXPECT_TRUE(w.isVisible());
}

// A digits-only field refuses a letter or a text beyond its length, typed or
// pasted, says so, and keeps its text; "КПП:" takes letters; a free text field
// refuses only what its column cannot hold.
TEST_F(RekvSetting, FieldsRefuseWhatTheyCannotHoldVisibly) {
  struct TCase {
    const char* field;
    QString before;
    QString typed;   // typed key by key after `before`
    QString pasted;  // or pasted over the whole text
    QString after;
    bool refused;
  } cases[] = {
      {"edtINN", "", "77a", "", "77", true},
      {"edtINN", "7701234567", "", "7701-234567", "7701234567", true},
      {"edtINN", "7701234567", "", "77012345678", "7701234567", true},
      {"edtINN", "770123456", "78", "", "7701234567", true},
      {"edtINN", "7701234567", "", "7701\r\n234567", "7701234567", true},
      {"edtINN", "", "", "1234567890", "1234567890", false},
      {"edtFNSCOD", "7701", "", "77010", "7701", true},
      {"edtOKATO", "", "", "45000000000", "45000000000", false},
      {"edtOKATO", "", "", "450000000001", "", true},
      {"edtINNU", "", "ИНН", "", "", true},
      {"edtGlBK", "", "", " 075", "", true},
      {"edtKPP", "", "77AB01001", "", "77AB01001", false},
      {"edtKPP", "", "", "770101001X", "", true},
      {"edtIspTel", "", "", "+7 (495) 123-45-67", "+7 (495) 123-45-67", false},
      {"edtRukDolg", "", "", QString(21, QChar(u'д')), "", true},
      {"edtRukFio", "", "", QString(256, QChar(u'ф')), "", true},
      {"edtNameU", "", "", QString(1000, QChar(u'у')), QString(1000, QChar(u'у')), false},
  };
  TfrmRekvSetting w;
  w.show();
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " typed " + c.typed.toStdString() + " pasted " + c.pasted.left(20).toStdString());
    QLineEdit* e = Field(w, c.field);
    e->setText(c.before);
    w.lblMessage->clear();
    e->setFocus();
    e->end(false);
    if (!c.typed.isEmpty()) Type(e, c.typed);
    if (!c.pasted.isEmpty()) Paste(e, c.pasted);
    EXPECT_EQ(e->text(), c.after);
    EXPECT_EQ(!w.lblMessage->text().isEmpty(), c.refused) << w.lblMessage->text().toStdString();
  }
  EXPECT_TRUE(dialogs.Shown.isEmpty());
}

// A save the database refuses shows its error, keeps the window open on the
// same institution with the edit unsaved; once the refusal is gone the next OK
// stores the edit.
TEST_F(RekvSetting, AFailedSaveKeepsTheEditAndTheWindow) {
  ASSERT_TRUE(db.db().ExecScript(QStringLiteral(
      "CREATE EXCEPTION E_TEST_REFUSED 'refused by the test';\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T_TEST_REFUSE FOR ORGREKV BEFORE INSERT OR UPDATE AS BEGIN EXCEPTION E_TEST_REFUSED; END^\n"
      "SET TERM ; ^\n")))
      << db.db().GetLastError().toStdString();
  const QList<QVariantList> before = StoredRows();
  TfrmRekvSetting w;
  w.show();
  Retype(w, "edtRukFio", QStringLiteral("Сидоров С. С."));

  QTest::mouseClick(w.btnOK, Qt::LeftButton);
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_TRUE(dialogs.Shown[0].Text.startsWith(QStringLiteral("Реквизиты учреждения не сохранены: "))) << dialogs.Shown[0].Text.toStdString();
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("refused by the test")));
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Modified());

  // Switching, saving on the question: the save fails, the window stays on the school.
  dialogs.Shown.clear();
  dialogs.Answers = {mrOk};
  w.cbDefaultOrganization->setCurrentIndex(IndexOf(w, ids.Kindergarten));
  EXPECT_EQ(dialogs.Texts().value(0), kSaveQuestion);
  EXPECT_EQ(dialogs.Shown.value(1).Kind, TDialogKind::Error);
  EXPECT_EQ(w.OrganizationId(), ids.School);
  EXPECT_EQ(w.cbDefaultOrganization->currentIndex(), IndexOf(w, ids.School));
  EXPECT_EQ(Field(w, "edtRukFio")->text(), QStringLiteral("Сидоров С. С."));
  EXPECT_TRUE(w.Modified());
  EXPECT_EQ(StoredRows(), before);

  ASSERT_TRUE(db.db().ExecScript(QStringLiteral("DROP TRIGGER T_TEST_REFUSE;\n"))) << db.db().GetLastError().toStdString();
  dialogs.Shown.clear();
  dialogs.Answers = {mrCancel};
  QTest::mouseClick(w.btnOK, Qt::LeftButton);
  EXPECT_EQ(dialogs.Texts(), QStringList{kUpdateQuestion});
  EXPECT_EQ(Stored(ids.School, REKV_RUKFIO), QStringLiteral("Сидоров С. С."));
  EXPECT_EQ(w.result(), QDialog::Accepted);
}

// Stored, but the headers refuse the update: the error says the reports were
// not updated, and the edit counts as saved.
TEST_F(RekvSetting, AFailedReportUpdateIsNamed) {
  const qint64 open = Header(ids.School, ids.Report737, QDate(2024, 12, 1), false);
  ASSERT_TRUE(db.db().ExecScript(QStringLiteral(
      "CREATE EXCEPTION E_TEST_REFUSED 'refused by the test';\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T_TEST_REFUSE FOR FORMHEADERS BEFORE UPDATE AS BEGIN EXCEPTION E_TEST_REFUSED; END^\n"
      "SET TERM ; ^\n")))
      << db.db().GetLastError().toStdString();
  TfrmRekvSetting w;
  w.show();
  Retype(w, "edtRukFio", QStringLiteral("Сидоров С. С."));
  dialogs.Answers = {mrOk};
  QTest::mouseClick(w.btnApply, Qt::LeftButton);
  ASSERT_EQ(dialogs.Shown.size(), 2);
  EXPECT_EQ(dialogs.Shown[1].Kind, TDialogKind::Error);
  EXPECT_TRUE(dialogs.Shown[1].Text.startsWith(
      QStringLiteral("Реквизиты учреждения сохранены, но в отчетах за 12.2024 не обновлены: ")))
      << dialogs.Shown[1].Text.toStdString();
  EXPECT_EQ(Stored(ids.School, REKV_RUKFIO), QStringLiteral("Сидоров С. С."));
  EXPECT_EQ(HeaderRukFio(open), QStringLiteral("Прежний руководитель"));
  EXPECT_FALSE(w.Modified());
  EXPECT_TRUE(w.isVisible());
}

// With no institution to offer, or with the session's institution outside the
// list, the fields are disabled with the reason, and OK stores nothing.
TEST_F(RekvSetting, WithoutAnInstitutionNothingIsEditedOrStored) {
  const QList<QVariantList> before = StoredRows();
  const QString schoolCode = db.db().Organizations_GetCodeById(ids.School);
  ASSERT_EQ(schoolCode.size(), 16);
  struct TCase {
    const char* name;
    QString user;
    qint64 sessionOrg;
    int listed;
  } cases[] = {
      {"no institution in the list", QStringLiteral("9999999999999999"), ids.School, 0},
      {"the session's institution outside the list", schoolCode, ids.Ministry, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session->User = c.user;
    Session->OrganizationId = c.sessionOrg;
    TfrmRekvSetting w;
    w.show();
    EXPECT_EQ(w.cbDefaultOrganization->count(), c.listed);
    EXPECT_EQ(w.cbDefaultOrganization->currentIndex(), -1);
    EXPECT_EQ(w.OrganizationId(), -1);
    EXPECT_FALSE(w.lblMessage->text().isEmpty());
    for (const auto& [name, rekv] : kFields) EXPECT_FALSE(Field(w, name)->isEnabled()) << name.toStdString();
    EXPECT_FALSE(w.btnApply->isEnabled());
    Field(w, "edtRukFio")->setText(QStringLiteral("Никто"));
    QTest::mouseClick(w.btnOK, Qt::LeftButton);
    EXPECT_TRUE(dialogs.Shown.isEmpty());
    EXPECT_EQ(StoredRows(), before);
    EXPECT_EQ(w.result(), QDialog::Accepted);
  }
  // The school chosen from the list then loads and takes an edit.
  TfrmRekvSetting w;
  w.show();
  w.cbDefaultOrganization->setCurrentIndex(0);
  EXPECT_EQ(w.OrganizationId(), ids.School);
  EXPECT_TRUE(Field(w, "edtRukFio")->isEnabled());
  EXPECT_TRUE(w.lblMessage->text().isEmpty());
}

// "Выбор организации": with one institution a click opens nothing; with more,
// the chosen one is loaded after the question about the unsaved edit.
TEST_F(RekvSetting, ChoosingAnInstitutionInTheSelectionDialog) {
  const QString schoolCode = db.db().Organizations_GetCodeById(ids.School);
  Session->User = db.db().Organizations_GetCodeById(ids.Kindergarten);
  Session->OrganizationId = ids.Kindergarten;
  {
    TfrmRekvSetting w;
    w.show();
    ASSERT_EQ(w.cbDefaultOrganization->count(), 1);
    QTest::mouseClick(w.cbDefaultOrganization, Qt::LeftButton);
    EXPECT_FALSE(SharedSelectionDialogsExist());
    EXPECT_EQ(w.OrganizationId(), ids.Kindergarten);
  }
  Session->User = QStringLiteral("admin");
  Session->OrganizationId = ids.School;
  TfrmRekvSetting w;
  w.show();
  Retype(w, "edtRukFio", QStringLiteral("Школьный директор"));
  const QString kindergarten = db.db().Organizations_GetNameById(ids.Kindergarten);
  bool seen = false;
  dialogs.Answers = {mrCancel};
  const QPointer<QTimer> watch = OnModal<TfrmSelectionDialog>([&](TfrmSelectionDialog* d) {
    seen = true;
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Выбор организации"));
    QTableView* view = d->Grid();
    EXPECT_TRUE(view->isColumnHidden(0));
    EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Код"));
    EXPECT_EQ(view->columnWidth(1), 90);
    EXPECT_EQ(view->model()->index(view->currentIndex().row(), 1).data().toString(), schoolCode);
    for (int r = 0; r < view->model()->rowCount(); ++r)
      if (view->model()->index(r, 2).data().toString().trimmed() == kindergarten) {
        view->setFocus();
        view->setCurrentIndex(view->model()->index(r, 2));
      }
    d->btnSelect->click();
  });
  QTest::mouseClick(w.cbDefaultOrganization, Qt::LeftButton);
  EXPECT_TRUE(seen);
  EXPECT_EQ(dialogs.Texts(), QStringList{kSaveQuestion});
  EXPECT_EQ(w.OrganizationId(), ids.Kindergarten);
  EXPECT_EQ(w.cbDefaultOrganization->currentText(), kindergarten);
  EXPECT_FALSE(w.Modified());
}

// Enter moves from field to field.
TEST_F(RekvSetting, EnterMovesToTheNextField) {
  TfrmRekvSetting w;
  w.show();
  QApplication::setActiveWindow(&w);
  QLineEdit* inn = Field(w, "edtINN");
  inn->setFocus();
  QTest::keyClick(inn, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), Field(w, "edtKPP"));
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_NE(w.result(), QDialog::Accepted);
}

// rdxctl rekv show|set on a sample database, its school 0100010001000000.
class RekvCommands : public ::testing::Test {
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
  QJsonObject Show() const {
    const TRdxctlRun r = Run({QStringLiteral("rekv"), QStringLiteral("show"), Db(), QStringLiteral("--org"), kSchool});
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
    return r.Json[QStringLiteral("rekv")].toObject();
  }
  TRdxctlRun Set(const QStringList& more) const {
    return Run(QStringList{QStringLiteral("rekv"), QStringLiteral("set"), Db(), QStringLiteral("--org"), kSchool} + more);
  }
  const QString kSchool = QStringLiteral("0100010001000000");
  QTemporaryDir dir;
};

TEST_F(RekvCommands, SetChecksAsTheWindowDoesAndStoresOnlyWhatItIsGiven) {
  const QJsonObject before = Show();
  ASSERT_EQ(before.size(), 18);
  for (const auto& [name, rekv] : kFields) EXPECT_TRUE(before.contains(QString(RekvDescTable[size_t(rekv)].FldName)));

  // Refusals: nothing stored, the reason on stderr and in the JSON (1), or the usage (2).
  struct TCase {
    const char* name;
    QStringList args;
    int code;
    QString error;
  } refusals[] = {
      {"a hyphen in INN", {QStringLiteral("INN=7701-234567")}, 1, QStringLiteral("«ИНН»: допускаются только цифры.")},
      {"11 digits in INN", {QStringLiteral("INN=77012345678")}, 1, QStringLiteral("«ИНН»: не более 10 знаков (введено 11).")},
      {"CR LF in OKPO", {QStringLiteral("okpo=12\r\n34")}, 1, QStringLiteral("«ОКПО»: допускаются только цифры.")},
      {"a field name too long", {QStringLiteral("edtOKATO=450000000001")}, 1, QStringLiteral("«ОКТМО»: не более 11 знаков (введено 12).")},
      {"one good, one bad: neither", {QStringLiteral("RUKFIO=Иванов"), QStringLiteral("KPP=7701010010")}, 1,
       QStringLiteral("«КПП»: не более 9 знаков (введено 10).")},
      {"an unknown requisite", {QStringLiteral("FOO=1")}, 2, QString()},
      {"no value sign", {QStringLiteral("INN")}, 2, QString()},
      {"a requisite twice", {QStringLiteral("INN=1"), QStringLiteral("inn=2")}, 2, QString()},
      {"an unknown option", {QStringLiteral("INN=1"), QStringLiteral("--force")}, 2, QString()},
      {"a period that is none", {QStringLiteral("INN=1"), QStringLiteral("--headers"), QStringLiteral("2024-13")}, 2, QString()},
      {"--headers twice", {QStringLiteral("--headers"), QStringLiteral("2024-12"), QStringLiteral("--headers"), QStringLiteral("2024-11")}, 2, QString()},
      {"nothing to set", {}, 2, QString()},
  };
  for (const TCase& c : refusals) {
    SCOPED_TRACE(c.name);
    const TRdxctlRun r = Set(c.args);
    EXPECT_EQ(r.Code, c.code) << r.Err.toStdString();
    if (c.code == 1) {
      EXPECT_EQ(r.Json[QStringLiteral("error")].toString(), c.error);
      EXPECT_TRUE(r.Err.contains(c.error)) << r.Err.toStdString();
    }
  }
  const TRdxctlRun noOrg = Run({QStringLiteral("rekv"), QStringLiteral("set"), Db(), QStringLiteral("INN=1")});
  EXPECT_EQ(noOrg.Code, 2);
  const TRdxctlRun unknownOrg = Run({QStringLiteral("rekv"), QStringLiteral("set"), Db(), QStringLiteral("--org"),
                                     QStringLiteral("9999999999999999"), QStringLiteral("INN=1")});
  EXPECT_EQ(unknownOrg.Code, 1);
  EXPECT_EQ(unknownOrg.Json[QStringLiteral("error")].toString(), QStringLiteral("Учреждение с кодом «9999999999999999» не найдено"));
  EXPECT_EQ(Show(), before);

  // Accepted: each value in its own column, the rest as it was; "КПП" takes letters.
  const TRdxctlRun r = Set({QStringLiteral("INN=7701234567"), QStringLiteral("kpp=77AB01001"),
                            QStringLiteral("edtRukFio=Иванов Иван Иванович"), QStringLiteral("NAMEU=") + QString(1000, QChar(u'у'))});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Json[QStringLiteral("changed")].toArray(),
            (QJsonArray{QStringLiteral("INN"), QStringLiteral("KPP"), QStringLiteral("RUKFIO"), QStringLiteral("NAMEU")}));
  QJsonObject expected = before;
  expected[QStringLiteral("INN")] = QStringLiteral("7701234567");
  expected[QStringLiteral("KPP")] = QStringLiteral("77AB01001");
  expected[QStringLiteral("RUKFIO")] = QStringLiteral("Иванов Иван Иванович");
  expected[QStringLiteral("NAMEU")] = QString(1000, QChar(u'у'));
  EXPECT_EQ(Show(), expected);
}

// --headers writes the stored requisites into the school's reports of that
// period only and says how many.
TEST_F(RekvCommands, HeadersOfThePeriodTakeTheRequisites) {
  const QString templates = qEnvironmentVariable("RDX_TEST_FIXTURES") + QStringLiteral("/templates/");
  for (const char* period : {"2024-12", "2024-11"}) {
    const TRdxctlRun typed = Run({QStringLiteral("report"), QStringLiteral("set"), Db(), QStringLiteral("--org"), kSchool,
                                  QStringLiteral("--report"), QStringLiteral("0503737"), QStringLiteral("--period"),
                                  QLatin1String(period), QStringLiteral("--sheet"), QStringLiteral("0"),
                                  QStringLiteral("--templates"), templates, QStringLiteral("UF_21004=1000")});
    ASSERT_EQ(typed.Code, 0) << typed.Err.toStdString();
  }
  const TRdxctlRun r = Set({QStringLiteral("RUKFIO=Петров"), QStringLiteral("--headers"), QStringLiteral("2024-12")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  const QJsonObject h = r.Json[QStringLiteral("headers")].toObject();
  EXPECT_EQ(h[QStringLiteral("period")].toString(), QStringLiteral("2024-12"));
  EXPECT_EQ(h[QStringLiteral("updated")].toInt(), 1);
  EXPECT_EQ(h[QStringLiteral("kept_accepted")].toInt(), 0);
  // Only --headers: the stored requisites as they are, nothing stored anew.
  const TRdxctlRun again = Set({QStringLiteral("--headers"), QStringLiteral("2024-11")});
  ASSERT_EQ(again.Code, 0) << again.Err.toStdString();
  EXPECT_EQ(again.Json[QStringLiteral("changed")].toArray(), QJsonArray());
  EXPECT_EQ(again.Json[QStringLiteral("headers")].toObject()[QStringLiteral("updated")].toInt(), 1);
  EXPECT_EQ(Show()[QStringLiteral("RUKFIO")].toString(), QStringLiteral("Петров"));
}

}  // namespace
