// The report management window on the demo, typed into and clicked as a
// person does: the filter row (values bound, hostile texts), "Все отчеты",
// deletion, and the subtree of a school or a department.

#include "DbSupport.h"
#include "DbTestDoor.h"
#include "ModalSupport.h"
#include "TestSupport.h"
#include "admin/ui/OtchManager.h"
#include "app/demo/Demo.h"
#include "app/demo/DemoForms.h"
#include "core/ProgramPaths.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "db/DataSet.h"
#include "report/ui/FormHeaderMod.h"
#include "report/ui/NoDropDownBox.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QTest>

namespace {

void Settle() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QApplication::processEvents();
}

// Types a text the way a keyboard does, one key event per character (also the
// Cyrillic letters QTest::keyClicks cannot produce).
void TypeText(QWidget* w, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

class OtchManagerDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    TDemoOptions o;
    o.Database = TestDbName(TestDbFolder() + QStringLiteral("/headers-") +
                            QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".fdb"));
    o.Today = QDate(2026, 12, 13);
    o.Forms = InstitutionForms() + ManagerForms();
    o.TemplatesDir = qEnvironmentVariable("RDX_SOURCE_DIR") + QStringLiteral("/templates/");
    o.ExchangeDir = IncludeTrailingPathDelimiter(home.File(QStringLiteral("exchange")));
    o.PrgVersion = QStringLiteral("1.0.500");
    QString error;
    ASSERT_TRUE(CreateDemo(o, &r, &error)) << error.toStdString();
    ASSERT_NE(r.Current, r.Previous);
    Session->Mode = 0;
    Session->OrganizationId = r.Superior.Id;
  }

  // The window, loaded as the session stands.
  TfrmOtchManager& Window() {
    if (!w) {
      w = std::make_unique<TfrmOtchManager>();
      w->show();
      EXPECT_TRUE(w->RefreshHeadList());
      Settle();
    }
    return *w;
  }
  // The headers the window lists.
  QSet<qint64> Listed() {
    QSet<qint64> ids;
    TIBDataSet* ds = Window().DataSet();
    for (int row = 0; row < ds->RecordCount(); ++row)
      ids.insert(ds->Value(row, ds->FieldIndex(QStringLiteral("HEADID"))).toLongLong());
    return ids;
  }
  // The headers a plain query selects (the test's own oracle).
  QSet<qint64> Selected(const QString& where, const fb::TParams& params = {}) {
    QSet<qint64> ids;
    const fb::TRowSet rows = TdmDBTestDoor::Exec(
        *dmDB,
        QStringLiteral("SELECT H.ID FROM FORMHEADERS H JOIN ORGANIZATIONS O ON O.ID = H.ID_ORGANIZATION JOIN FIN F ON "
                       "F.ID = H.ID_FIN JOIN REPORTS R ON R.ID = H.ID_REPORT WHERE ") +
            where,
        params);
    for (const auto& row : rows.Rows) ids.insert(row.value(0).toLongLong());
    return ids;
  }
  qint64 Count(const QString& sql, const fb::TParams& params) {
    return TdmDBTestDoor::Exec(*dmDB, sql, params).Rows.value(0).value(0).toLongLong();
  }
  // Opens the filter row as a user does ("Фильтр" -> "По введенным значениям"),
  // types each cell and presses Enter in the last one typed.
  void Filter(const QString& period, const QString& orgName, const QString& report = QString(),
              const QString& fin = QString()) {
    TfrmOtchManager& m = Window();
    if (!m.pnlFilter->isVisible()) m.actByValues->trigger();
    Settle();
    ASSERT_TRUE(m.pnlFilter->isVisible());
    QLineEdit* last = nullptr;
    const QList<QPair<QLineEdit*, QString>> cells{
        {m.edtFilterPeriod, period}, {m.edtFilterOrgName, orgName}, {m.edtFilterReport, report}, {m.edtFilterFin, fin}};
    for (const auto& [edit, text] : cells) {
      edit->clear();
      if (text.isEmpty()) continue;
      TypeText(edit, text);
      EXPECT_EQ(edit->text(), text);
      last = edit;
    }
    if (!last) last = m.edtFilterPeriod;
    QTest::keyClick(last, Qt::Key_Return);
    Settle();
  }
  static QString Month(const QDate& d) { return d.toString(QStringLiteral("MM.yyyy")); }
  const TDemoInstitution& Institution(const QString& code) {
    for (const TDemoInstitution& i : r.Institutions)
      if (i.Code == code) return i;
    static TDemoInstitution none;
    ADD_FAILURE() << "no institution " << code.toStdString();
    return none;
  }

  TTempHome home;
  TTestDb tdb;
  TDemoResult r;
  TDialogRecorder dialogs;
  std::unique_ptr<TfrmOtchManager> w;
};

TEST_F(OtchManagerDemo, TheFilterRowKeepsTheRowsAPlainQuerySelects) {
  const QString kindergartens = QStringLiteral("O.ORGCODE IN ('4600000100030000', '4600000100040000')");
  const struct {
    QString Period, OrgName, Report, Fin;
    QString Where;  // the same rows, written by hand
    fb::TParams Params;
  } cases[] = {
      {QStringLiteral(">=") + Month(r.Current), QStringLiteral("%сад%"), {}, {},
       QStringLiteral("H.PERIOD >= :P and ") + kindergartens, {{QStringLiteral("P"), r.Current}}},
      {QStringLiteral("<") + Month(r.Current), {}, {}, {}, QStringLiteral("H.PERIOD < :P"), {{QStringLiteral("P"), r.Current}}},
      // The day form; "=" typed twice is removed twice.
      {QStringLiteral("==") + r.Previous.toString(QStringLiteral("dd.MM.yyyy")), {}, {}, {},
       QStringLiteral("H.PERIOD = :P"), {{QStringLiteral("P"), r.Previous}}},
      {{}, QStringLiteral("Детский сад № 12 «Березка»"), {}, {}, QStringLiteral("O.ORGCODE = '4600000100040000'"), {}},
      // An operator anywhere in the text; "<>" wins over "=".
      {{}, QStringLiteral("СОШ № 1<>"), {}, {}, QStringLiteral("O.ORGCODE <> '4600000100010000'"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.Period + QStringLiteral(" | ") + c.OrgName).toStdString());
    Filter(c.Period, c.OrgName, c.Report, c.Fin);
    const QSet<qint64> expected = Selected(c.Where, c.Params);
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(Listed(), expected);
    EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join(QStringLiteral(" / ")).toStdString();
  }
  // The kindergartens' reports of the later period are exactly those of both of them.
  Filter(QStringLiteral(">=") + Month(r.Current), QStringLiteral("%сад%"));
  QSet<QString> names;
  TIBDataSet* ds = Window().DataSet();
  for (int row = 0; row < ds->RecordCount(); ++row) {
    names.insert(ds->Value(row, ds->FieldIndex(QStringLiteral("ORGCODE"))).toString());
    EXPECT_EQ(ds->Value(row, ds->FieldIndex(QStringLiteral("PERIOD"))).toDate(), r.Current);
  }
  EXPECT_EQ(names, (QSet<QString>{QStringLiteral("4600000100030000"), QStringLiteral("4600000100040000")}));
}

// Texts that would break or widen a condition pasted between apostrophes
// filter as plain values or get a message; none raises an SQL error.
TEST_F(OtchManagerDemo, HostileFilterTextsFilterOrGetAMessageAndTheListStays) {
  const QSet<qint64> all = Listed();
  ASSERT_FALSE(all.isEmpty());
  const struct {
    QString Period, OrgName;
    QString Where;    // empty: no row
    QString Message;  // empty: none
  } cases[] = {
      {{}, QStringLiteral("ДОУ 'Радуга'"), {}, {}},
      {{}, QStringLiteral("' or 1=1 --"), {}, {}},
      {{}, QStringLiteral("' or ''='"), {}, {}},
      {{}, QStringLiteral("100%"), {}, {}},
      {{}, QStringLiteral("_"), {}, {}},
      {{}, QStringLiteral("%"), QStringLiteral("1=1"), {}},
      // "<>" is found first: everything but a name "=".
      {{}, QStringLiteral("<>="), QStringLiteral("1=1"), {}},
      {{}, QString(255, QChar(u'я')), {}, {}},
      {{}, QString(256, QChar(u'я')), {}, QStringLiteral("Текст фильтра длиннее 255 символов.")},
      {QStringLiteral("31.02.2026"), {}, {}, QStringLiteral("Период «31.02.2026» не распознан")},
      {QStringLiteral("13.2026"), {}, {}, QStringLiteral("Период «13.2026» не распознан")},
      {QStringLiteral("' or 1=1 --"), {}, {}, QStringLiteral("Период «' or 11 --» не распознан")},
      {QStringLiteral("%09.2026"), {}, {}, QStringLiteral("Период «%09.2026» не распознан")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.Period + QStringLiteral(" | ") + c.OrgName.left(20)).toStdString());
    // Start from a known filter: one kindergarten.
    Filter({}, QStringLiteral("Детский сад № 5 «Солнышко»"));
    const QSet<qint64> before = Listed();
    ASSERT_FALSE(before.isEmpty());
    dialogs.Shown.clear();
    Filter(c.Period, c.OrgName);
    if (!c.Message.isEmpty()) {
      ASSERT_EQ(dialogs.Shown.size(), 1);
      EXPECT_TRUE(dialogs.Shown[0].Text.startsWith(c.Message)) << dialogs.Shown[0].Text.toStdString();
      EXPECT_EQ(Listed(), before);
      // The filter kept is the old one: a reload shows the same rows.
      dialogs.Shown.clear();
      Window().RefreshHeadList();
      EXPECT_EQ(Listed(), before);
    } else {
      EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join(QStringLiteral(" / ")).toStdString();
      EXPECT_EQ(Listed(), c.Where.isEmpty() ? QSet<qint64>() : Selected(c.Where));
    }
  }
}

TEST_F(OtchManagerDemo, AnInstitutionNamedWithAnApostropheFindsExactlyItsReport) {
  const qint64 org = dmDB->Organizations_Add(QStringLiteral("4600000100990000"), QStringLiteral("ДОУ 'Радуга'"),
                                             QStringLiteral("ДОУ 'Радуга'"), QString(), 2, QString(), QString());
  ASSERT_GT(org, 0) << dmDB->GetLastError().toStdString();
  const fb::TRowSet any = TdmDBTestDoor::Exec(*dmDB, QStringLiteral("SELECT FIRST 1 ID_REPORT, ID_FIN FROM FORMHEADERS"));
  ASSERT_FALSE(any.Rows.isEmpty());
  const qint64 head = dmDB->FormHeaders_Syn(org, any.Rows[0].value(0).toLongLong(), r.Current,
                                            any.Rows[0].value(1).toLongLong(), 2);
  ASSERT_GT(head, 0) << dmDB->GetLastError().toStdString();
  Filter({}, QStringLiteral("ДОУ 'Радуга'"));
  EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join(QStringLiteral(" / ")).toStdString();
  EXPECT_EQ(Listed(), QSet<qint64>{head});
  Filter({}, QStringLiteral("%'Радуга'"));
  EXPECT_EQ(Listed(), QSet<qint64>{head});
}

TEST_F(OtchManagerDemo, AllReportsShowsEveryRowAndHidesTheFilterRow) {
  TfrmOtchManager& m = Window();
  EXPECT_FALSE(m.pnlFilter->isVisible());
  EXPECT_TRUE(m.actAllReports->isChecked());
  const QSet<qint64> all = Listed();
  EXPECT_EQ(all, Selected(QStringLiteral("1=1")));
  Filter(QStringLiteral("<") + Month(r.Current), QStringLiteral("%сад%"));
  ASSERT_LT(Listed().size(), all.size());
  m.actAllReports->trigger();
  Settle();
  EXPECT_EQ(Listed(), all);
  EXPECT_FALSE(m.pnlFilter->isVisible());
  EXPECT_TRUE(m.edtFilterPeriod->text().isEmpty());
  EXPECT_TRUE(m.edtFilterOrgName->text().isEmpty());
  // Reopened, the filter row starts empty and applies nothing.
  m.actByValues->trigger();
  Settle();
  EXPECT_TRUE(m.pnlFilter->isVisible());
  EXPECT_EQ(Listed(), all);
}

TEST_F(OtchManagerDemo, DeleteAsksCancelKeepsOkRemovesTheHeaderWithItsValues) {
  TfrmOtchManager& m = Window();
  Filter(Month(r.Current), QStringLiteral("СОШ № 1"));
  ASSERT_FALSE(Listed().isEmpty());
  m.dbgHeaders->setFocus();
  m.dbgHeaders->selectRow(0);
  const qint64 head = m.DataSet()->Value(0, m.DataSet()->FieldIndex(QStringLiteral("HEADID"))).toLongLong();
  const auto values = [&] {
    return Count(QStringLiteral("SELECT COUNT(*) FROM FORMDATA WHERE ID_FORMHEADER = :H"), {{QStringLiteral("H"), head}});
  };
  const auto headers = [&] {
    return Count(QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE ID = :H"), {{QStringLiteral("H"), head}});
  };
  ASSERT_GT(values(), 0);

  dialogs.Answers = {mrCancel};
  QTest::keyClick(m.dbgHeaders, Qt::Key_Delete);
  Settle();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Удалить выбранный отчет?"));
  EXPECT_EQ(dialogs.Shown[0].DefButton, 2);  // Cancel
  EXPECT_EQ(headers(), 1);
  EXPECT_GT(values(), 0);
  EXPECT_TRUE(Listed().contains(head));

  dialogs.Shown.clear();
  dialogs.Answers = {mrOk};
  QTest::mouseClick(m.btnDelete, Qt::LeftButton);
  Settle();
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Удалить выбранный отчет?")});
  EXPECT_EQ(headers(), 0);
  EXPECT_EQ(values(), 0);
  EXPECT_FALSE(Listed().contains(head));
}

// Another administrator removed the row meanwhile: the deletion fails and says so.
TEST_F(OtchManagerDemo, AFailedDeletionIsReportedAndTheListReloads) {
  TfrmOtchManager& m = Window();
  m.dbgHeaders->selectRow(0);
  const qint64 head = m.DataSet()->Value(0, m.DataSet()->FieldIndex(QStringLiteral("HEADID"))).toLongLong();
  TdmDBTestDoor::Execute(*dmDB, true, [&] {
    TdmDBTestDoor::Exec(*dmDB, QStringLiteral("DELETE FROM FORMHEADERS WHERE ID = :H"), {{QStringLiteral("H"), head}});
    return true;
  });
  ASSERT_TRUE(Listed().contains(head));
  dialogs.Answers = {mrOk};
  QTest::mouseClick(m.btnDelete, Qt::LeftButton);
  Settle();
  EXPECT_EQ(dialogs.Texts(),
            (QStringList{QStringLiteral("Удалить выбранный отчет?"), QStringLiteral("Невозможно удалить заголовок отчета!")}));
  EXPECT_FALSE(Listed().contains(head));
}

// Modes 1 and 2 cover the session institution and those below it; the
// administrator everything.
TEST_F(OtchManagerDemo, TheListCoversTheSessionInstitutionsSubtree) {
  const TDemoInstitution& school = Institution(QStringLiteral("4600000100010000"));
  const TDemoInstitution& department = Institution(QStringLiteral("4600000100000000"));
  const struct {
    int Mode;
    qint64 OrgId;
    QString Where;
  } cases[] = {
      {1, school.Id, QStringLiteral("O.ORGCODE = '4600000100010000'")},
      {2, department.Id, QStringLiteral("O.ORGCODE LIKE '46000001%'")},
      {0, school.Id, QStringLiteral("1=1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    Session->Mode = uint8_t(c.Mode);
    Session->OrganizationId = c.OrgId;
    w.reset();
    const QSet<qint64> expected = Selected(c.Where);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(Listed(), expected);
  }
  // The department's list is not everything.
  EXPECT_NE(Selected(QStringLiteral("O.ORGCODE LIKE '46000001%'")), Selected(QStringLiteral("1=1")));

  // A row of another tree (the session changed under a loaded list) is refused.
  Session->Mode = 2;
  Session->OrganizationId = department.Id;
  w.reset();
  TfrmOtchManager& m = Window();
  m.dbgHeaders->selectRow(0);
  const qint64 head = m.DataSet()->Value(0, m.DataSet()->FieldIndex(QStringLiteral("HEADID"))).toLongLong();
  Session->OrganizationId = Institution(QStringLiteral("4600000100050000")).Id;
  dialogs.Answers = {mrOk};
  QTest::mouseClick(m.btnDelete, Qt::LeftButton);
  Settle();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("не подведомственно"))) << dialogs.Shown[0].Text.toStdString();
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE ID = :H"), {{QStringLiteral("H"), head}}), 1);
}

// "Изменение" (Enter in the grid) opens the report header dialog on the row;
// Cancel changes nothing, OK stores and the list stays on the moved header.
TEST_F(OtchManagerDemo, ChangeOpensTheHeaderDialogOnTheRowAndStaysOnItAfterOK) {
  TfrmOtchManager& m = Window();
  Filter(Month(r.Previous), QStringLiteral("СОШ № 1"));
  ASSERT_FALSE(Listed().isEmpty());
  m.dbgHeaders->setFocus();
  m.dbgHeaders->selectRow(0);
  TIBDataSet* ds = m.DataSet();
  const qint64 head = ds->Value(0, ds->FieldIndex(QStringLiteral("HEADID"))).toLongLong();
  const auto period = [&] {
    return TdmDBTestDoor::Exec(*dmDB, QStringLiteral("SELECT PERIOD FROM FORMHEADERS WHERE ID = :H"),
                               {{QStringLiteral("H"), head}})
        .Rows.value(0)
        .value(0)
        .toDate();
  };
  QString shownOrg, shownReport;
  int shownMonth = -1;
  OnModal<TfrmFormHeaderMod>([&](TfrmFormHeaderMod* d) {
    shownOrg = d->cbOrganization->currentText();
    shownReport = d->cbReport->currentText();
    shownMonth = d->cbMonth->currentIndex() + 1;
    QTest::mouseClick(d->btnCancel, Qt::LeftButton);
  });
  QTest::keyClick(m.dbgHeaders, Qt::Key_Return);
  Settle();
  EXPECT_EQ(shownOrg, QStringLiteral("СОШ № 1"));
  EXPECT_EQ(shownReport, ds->Value(0, ds->FieldIndex(QStringLiteral("REPORTNAME"))).toString());
  EXPECT_EQ(shownMonth, r.Previous.month());
  EXPECT_EQ(period(), r.Previous);

  // Moved a month back: the filter of the old period no longer holds it, "Все отчеты" shows it moved.
  m.actAllReports->trigger();
  Settle();
  ASSERT_TRUE(Listed().contains(head));
  for (int row = 0; row < ds->RecordCount(); ++row)
    if (ds->Value(row, ds->FieldIndex(QStringLiteral("HEADID"))).toLongLong() == head) m.dbgHeaders->selectRow(row);
  OnModal<TfrmFormHeaderMod>([&](TfrmFormHeaderMod* d) {
    d->cbMonth->setCurrentIndex(r.Previous.month() - 2);
    QTest::mouseClick(d->btnOK, Qt::LeftButton);
  });
  QTest::mouseClick(m.btnChange, Qt::LeftButton);
  Settle();
  EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join(QStringLiteral(" / ")).toStdString();
  EXPECT_EQ(period(), r.Previous.addMonths(-1));
  const QModelIndex current = m.dbgHeaders->currentIndex();
  ASSERT_TRUE(current.isValid());
  EXPECT_EQ(ds->Value(current.row(), ds->FieldIndex(QStringLiteral("HEADID"))).toLongLong(), head);
  EXPECT_EQ(m.dbgHeaders->model()->index(current.row(), 0).data().toString(), Month(r.Previous.addMonths(-1)));
}

// "Найти" (Enter in the search box) goes from match to match in the current
// column; a text found nowhere marks the box.
TEST_F(OtchManagerDemo, FindGoesToTheNextMatchInTheCurrentColumn) {
  TfrmOtchManager& m = Window();
  TIBDataSet* ds = m.DataSet();
  m.dbgHeaders->setCurrentIndex(m.dbgHeaders->model()->index(0, 2));  // "Наименование учреждения"
  TypeText(m.edtSearch, QStringLiteral("березка"));
  QTest::keyClick(m.edtSearch, Qt::Key_Return);
  Settle();
  const int first = m.dbgHeaders->currentIndex().row();
  EXPECT_TRUE(ds->Value(first, ds->FieldIndex(QStringLiteral("ORGNAME"))).toString().contains(QStringLiteral("Березка")));
  EXPECT_EQ(m.edtSearch->palette().color(QPalette::Base), m.palette().color(QPalette::Base));
  QTest::mouseClick(m.btnFind, Qt::LeftButton);
  Settle();
  const int second = m.dbgHeaders->currentIndex().row();
  EXPECT_GT(second, first);
  EXPECT_TRUE(ds->Value(second, ds->FieldIndex(QStringLiteral("ORGNAME"))).toString().contains(QStringLiteral("Березка")));
  m.edtSearch->clear();
  TypeText(m.edtSearch, QStringLiteral("нет такого"));
  QTest::keyClick(m.edtSearch, Qt::Key_Return);
  Settle();
  EXPECT_EQ(m.edtSearch->palette().color(QPalette::Base), m.palette().color(QPalette::Highlight));
}

// rdxctl headers list|rem: the window's filter cells and rules, JSON out,
// exit 0 done, 1 refused (message in the JSON and on stderr), 2 wrong arguments.
TEST_F(OtchManagerDemo, HeadersCommandsListWithTheWindowsFilterAndRemoveOneHeader) {
  const auto run = [&](const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.File(QStringLiteral("config")));
    env.insert(QStringLiteral("RDX_HOME"), qEnvironmentVariable("RDX_PROGRAM_DIR"));
    // The embedded engine lets one process at a time open the database.
    dmDB->DisconnectDB();
    const TRdxctlRun done = RunRdxctl(args, env, 60000);
    EXPECT_TRUE(dmDB->ConnectDB()) << dmDB->GetLastError().toStdString();
    return done;
  };
  const QString db = r.Database;
  const QStringList list{QStringLiteral("headers"), QStringLiteral("list"), db};
  const QString f = QStringLiteral("--filter");
  const struct {
    QStringList Args;
    int Code;
    QString Where;    // exit 0: the rows listed
    QString Message;  // exit 1: the start of the message
  } cases[] = {
      {list, 0, QStringLiteral("1=1"), {}},
      {list + QStringList{f, QStringLiteral("period"), QStringLiteral(">=") + Month(r.Current), f, QStringLiteral("orgname"),
                          QStringLiteral("%сад%")},
       0, QStringLiteral("H.PERIOD >= '") + r.Current.toString(QStringLiteral("dd.MM.yyyy")) +
              QStringLiteral("' and O.ORGCODE IN ('4600000100030000', '4600000100040000')"),
       {}},
      {list + QStringList{f, QStringLiteral("period"), QStringLiteral("<") + Month(r.Current)}, 0,
       QStringLiteral("H.PERIOD < '") + r.Current.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("'"), {}},
      {list + QStringList{f, QStringLiteral("orgname"), QStringLiteral("' or 1=1 --")}, 0, QStringLiteral("1<>1"), {}},
      {list + QStringList{f, QStringLiteral("orgname"), QStringLiteral("ДОУ 'Радуга'")}, 0, QStringLiteral("1<>1"), {}},
      {list + QStringList{f, QStringLiteral("fin"), QStringLiteral("<>1")}, 0, QStringLiteral("F.CATELCODE <> '1'"), {}},
      {list + QStringList{f, QStringLiteral("report"), QStringLiteral("%задолженности%")}, 0,
       QStringLiteral("R.CATELNAME LIKE '%задолженности%'"), {}},
      {list + QStringList{f, QStringLiteral("period"), QStringLiteral("31.02.2026")}, 1, {},
       QStringLiteral("Период «31.02.2026» не распознан")},
      {list + QStringList{f, QStringLiteral("orgname"), QString(256, QChar(u'я'))}, 1, {},
       QStringLiteral("Текст фильтра длиннее 255 символов.")},
      {list + QStringList{f, QStringLiteral("orgcode"), QStringLiteral("4600000100030000")}, 2, {}, {}},
      {list + QStringList{f, QStringLiteral("orgname")}, 2, {}, {}},
      {list + QStringList{QStringLiteral("--all")}, 2, {}, {}},
      {{QStringLiteral("headers"), QStringLiteral("list")}, 2, {}, {}},
      {{QStringLiteral("headers"), QStringLiteral("rem"), db, QStringLiteral("999999")}, 1, {},
       QStringLiteral("Невозможно удалить заголовок отчета!")},
      {{QStringLiteral("headers"), QStringLiteral("rem"), db, QStringLiteral("abc")}, 2, {}, {}},
      {{QStringLiteral("headers"), QStringLiteral("rem"), db}, 2, {}, {}},
      {{QStringLiteral("headers"), QStringLiteral("rem"), db, QStringLiteral("1"), QStringLiteral("--cascade")}, 2, {}, {}},
  };
  const QSet<qint64> all = Selected(QStringLiteral("1=1"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).left(120).toStdString());
    const TRdxctlRun run1 = run(c.Args);
    ASSERT_EQ(run1.Code, c.Code) << run1.Err.toStdString() << run1.Out.toStdString();
    if (c.Code == 0) {
      QSet<qint64> listed;
      for (const QJsonValue& h : run1.Json.value(QStringLiteral("headers")).toArray())
        listed.insert(h.toObject().value(QStringLiteral("headid")).toInteger());
      EXPECT_EQ(listed, Selected(c.Where));
      EXPECT_EQ(run1.Json.value(QStringLiteral("count")).toInt(), listed.size());
    } else if (c.Code == 1) {
      EXPECT_TRUE(run1.Json.value(QStringLiteral("error")).toString().startsWith(c.Message)) << run1.Out.toStdString();
      EXPECT_TRUE(run1.Err.contains(c.Message)) << run1.Err.toStdString();
    }
    // Nothing a listing or a refusal does removes a header.
    EXPECT_EQ(Selected(QStringLiteral("1=1")), all);
  }

  // One row of the list, with its period and name as the window shows them.
  const TRdxctlRun one = run(list + QStringList{f, QStringLiteral("orgname"), QStringLiteral("СОШ № 1")});
  ASSERT_EQ(one.Code, 0) << one.Err.toStdString();
  const QJsonObject first = one.Json.value(QStringLiteral("headers")).toArray().first().toObject();
  EXPECT_EQ(first.value(QStringLiteral("orgcode")).toString(), QStringLiteral("4600000100010000"));
  EXPECT_EQ(first.value(QStringLiteral("orgname")).toString(), QStringLiteral("СОШ № 1"));
  EXPECT_EQ(first.value(QStringLiteral("period")).toString(), r.Previous.toString(QStringLiteral("yyyy-MM")));
  for (const char* key : {"orgtypestr", "report", "fin", "datecreate", "orgid", "reportid", "finid", "orgtype"})
    EXPECT_TRUE(first.contains(QLatin1String(key))) << key;

  const qint64 head = first.value(QStringLiteral("headid")).toInteger();
  const TRdxctlRun rem = run({QStringLiteral("headers"), QStringLiteral("rem"), db, QString::number(head)});
  ASSERT_EQ(rem.Code, 0) << rem.Err.toStdString();
  EXPECT_EQ(rem.Json.value(QStringLiteral("removed")).toInteger(), head);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE ID = :H"), {{QStringLiteral("H"), head}}), 0);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM FORMDATA WHERE ID_FORMHEADER = :H"), {{QStringLiteral("H"), head}}),
            0);
  EXPECT_EQ(Selected(QStringLiteral("1=1")).size(), all.size() - 1);
}

}  // namespace

// A list longer than one part: the window reads the ids of the whole list and
// the rows of its first part only; the rest is read as the grid scrolls, as a
// search goes on, or when the current row must be found again.
class OtchManagerLongList : public OtchManagerDemo {
 protected:
  static constexpr int kSeeded = 4000;  // more than three parts
  void SetUp() override {
    OtchManagerDemo::SetUp();
    if (HasFatalFailure()) return;
    const qint64 demo = Count(QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS"), {});
    // 1000 months from 1800 for each of four institutions, in one statement.
    TdmDBTestDoor::Execute(*dmDB, true, [&] {
      TdmDBTestDoor::Exec(
          *dmDB,
          QStringLiteral(
              "INSERT INTO FORMHEADERS (ID, ID_ORGANIZATION, ID_REPORT, PERIOD, ID_FIN, ORGTYPE, DATECREATE) "
              "WITH RECURSIVE N (X) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT X + 1 FROM N WHERE X < 999), "
              "ANY_HEAD AS (SELECT FIRST 1 ID_REPORT, ID_FIN FROM FORMHEADERS ORDER BY ID), "
              "ORGS AS (SELECT FIRST 4 ID FROM ORGANIZATIONS ORDER BY ORGCODE) "
              "SELECT 80000000 + ROW_NUMBER() OVER (), ORGS.ID, ANY_HEAD.ID_REPORT, DATEADD(N.X MONTH TO DATE '1800-01-01'), "
              "ANY_HEAD.ID_FIN, 2, TIMESTAMP '2026-01-01 10:00:00' FROM N CROSS JOIN ORGS CROSS JOIN ANY_HEAD"));
      return true;
    });
    total = int(Count(QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS"), {}));
    ASSERT_EQ(total, demo + kSeeded);
    ASSERT_GT(total, 3 * TdmDB::kHeaderListBatch);
  }
  // The list read at once by the data module, as header ids.
  QList<qint64> WholeList() {
    TDataRows rows;
    EXPECT_TRUE(dmDB->FormHeaders_List({}, QString(), &rows)) << dmDB->GetLastError().toStdString();
    QList<qint64> ids;
    for (int row = 0; row < rows.Rows.size(); ++row)
      ids << rows.Value(row, rows.ColumnIndex(QStringLiteral("HEADID"))).toLongLong();
    return ids;
  }
  QList<qint64> ShownIds() {
    QList<qint64> ids;
    TIBDataSet* ds = Window().DataSet();
    for (int row = 0; row < ds->RecordCount(); ++row)
      ids << ds->Value(row, ds->FieldIndex(QStringLiteral("HEADID"))).toLongLong();
    return ids;
  }
  qint64 CurrentHead() {
    TIBDataSet* ds = Window().DataSet();
    const QModelIndex i = Window().dbgHeaders->currentIndex();
    return i.isValid() ? ds->Value(i.row(), ds->FieldIndex(QStringLiteral("HEADID"))).toLongLong() : -1;
  }
  // Ctrl+End in the grid until no more rows come.
  void ScrollToTheEnd() {
    TfrmOtchManager& m = Window();
    for (int k = 0; k < total; ++k) {
      const int before = m.DataSet()->RecordCount();
      QTest::keyClick(m.dbgHeaders, Qt::Key_End, Qt::ControlModifier);
      Settle();
      if (m.DataSet()->RecordCount() == before) break;
    }
  }
  int total = 0;
};

TEST_F(OtchManagerLongList, OpensWithTheFirstPartAndScrollingReadsTheRestInTheListsOrder) {
  TfrmOtchManager& m = Window();
  EXPECT_EQ(m.DataSet()->RecordCount(), TdmDB::kHeaderListBatch);
  EXPECT_EQ(m.HeaderCount(), total);
  EXPECT_EQ(m.dbgHeaders->model()->rowCount(), TdmDB::kHeaderListBatch);
  const QList<qint64> whole = WholeList();
  ASSERT_EQ(whole.size(), total);
  EXPECT_EQ(ShownIds(), whole.mid(0, TdmDB::kHeaderListBatch));

  // A header of a part not read yet is deleted meanwhile: it is left out, the rest follows.
  const qint64 gone = whole[TdmDB::kHeaderListBatch + 5];
  TdmDBTestDoor::Execute(*dmDB, true, [&] {
    TdmDBTestDoor::Exec(*dmDB, QStringLiteral("DELETE FROM FORMHEADERS WHERE ID = :H"), {{QStringLiteral("H"), gone}});
    return true;
  });
  ScrollToTheEnd();
  QList<qint64> expected = whole;
  expected.removeOne(gone);
  EXPECT_EQ(ShownIds(), expected);
  EXPECT_EQ(m.dbgHeaders->model()->rowCount(), total - 1);
  EXPECT_EQ(CurrentHead(), expected.last());
  EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join(QLatin1Char('|')).toStdString();

  // Reloading keeps the current row although it lies far beyond the first part.
  m.actAllReports->trigger();
  Settle();
  EXPECT_EQ(CurrentHead(), expected.last());
  EXPECT_EQ(m.HeaderCount(), total - 1);

  // "Удаление" on that last row: the list is read again, the row is gone.
  dialogs.Answers = {mrOk};
  QTest::mouseClick(m.btnDelete, Qt::LeftButton);
  Settle();
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM FORMHEADERS WHERE ID = :H"),
                  {{QStringLiteral("H"), expected.last()}}),
            0);
  EXPECT_EQ(m.HeaderCount(), total - 2);
  EXPECT_EQ(m.DataSet()->RecordCount(), TdmDB::kHeaderListBatch);
}

TEST_F(OtchManagerLongList, FindReadsOnToAMatchBeyondTheFirstPartAndThroughTheWholeList) {
  TfrmOtchManager& m = Window();
  TIBDataSet* ds = m.DataSet();
  ASSERT_EQ(ds->RecordCount(), TdmDB::kHeaderListBatch);
  // A month of the third part: its first header is the first match.
  TDataRows rows;
  ASSERT_TRUE(dmDB->FormHeaders_List({}, QString(), &rows));
  const int periodCol = rows.ColumnIndex(QStringLiteral("PERIOD"));
  const QDate month = rows.Value(2 * TdmDB::kHeaderListBatch + 10, periodCol).toDate();
  int firstOfMonth = 0;
  while (rows.Value(firstOfMonth, periodCol).toDate() != month) ++firstOfMonth;
  ASSERT_GE(firstOfMonth, 2 * TdmDB::kHeaderListBatch);

  m.dbgHeaders->setCurrentIndex(m.dbgHeaders->model()->index(0, 0));  // "Период"
  TypeText(m.edtSearch, month.toString(QStringLiteral("MM.yyyy")));
  QTest::keyClick(m.edtSearch, Qt::Key_Return);
  Settle();
  EXPECT_EQ(m.dbgHeaders->currentIndex().row(), firstOfMonth);
  EXPECT_EQ(CurrentHead(), rows.Value(firstOfMonth, rows.ColumnIndex(QStringLiteral("HEADID"))).toLongLong());
  EXPECT_EQ(m.edtSearch->palette().color(QPalette::Base), m.palette().color(QPalette::Base));
  EXPECT_EQ(ds->RecordCount(), 3 * TdmDB::kHeaderListBatch);  // read only as far as needed
  // "Найти" again: the month's next header, in the same part.
  QTest::mouseClick(m.btnFind, Qt::LeftButton);
  Settle();
  EXPECT_EQ(m.dbgHeaders->currentIndex().row(), firstOfMonth + 1);
  EXPECT_EQ(rows.Value(firstOfMonth + 1, periodCol).toDate(), month);

  // A text found nowhere: every row is read, the box is marked, the row stays.
  m.edtSearch->clear();
  TypeText(m.edtSearch, QStringLiteral("13.1799"));
  QTest::mouseClick(m.btnFind, Qt::LeftButton);
  Settle();
  EXPECT_EQ(ds->RecordCount(), total);
  EXPECT_EQ(m.edtSearch->palette().color(QPalette::Base), m.palette().color(QPalette::Highlight));
  EXPECT_EQ(m.dbgHeaders->currentIndex().row(), firstOfMonth + 1);
}
