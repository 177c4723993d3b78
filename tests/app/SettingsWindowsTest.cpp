#include "MainWindowSupport.h"
#include "DbTestDoor.h"
#include "../report/WindowTestSupport.h"

#include "app/ui/DBDialog.h"
#include "app/ui/MainSetting.h"
#include "app/ui/Others.h"
#include "update/ThdTimer.h"
#include "db/fb/Fb.h"
#include "dialogs/ui/SelectionDialog.h"
#include "dialogs/ui/SelectionGrid.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTableView>
#include <QToolButton>

#include <map>
#include <optional>

namespace {

const QString kRestartQuestion =
    QStringLiteral("Для сохранения изменений необходимо перезагрузить программу. Завершить работу?");
const QString kNoRights = QStringLiteral("Недостаточно прав доступа для записи в реестр Windows!");
const char* const kRememberedChoices[] = {"Input_LastReport", "Input_LastFin", "Input_LastOrgType",
                                          "Total_LastReport", "Total_LastFin", "Total_LastOrgType"};

QString Stored(const char* name) { return RegReadCU(kRegKey, QString::fromLatin1(name)); }
void Store(const char* name, const QString& value) { RegWriteCU(kRegKey, QString::fromLatin1(name), value); }
QString StoredBase() { return RegReadLM(kRegKey, QStringLiteral("Base")); }

// The per-user settings file as it is on disk (empty when there is none).
QByteArray UserStoreFile() {
  QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("RDX"), QStringLiteral("RDX"));
  QFile f(s.fileName());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The texts of a combo box.
QStringList Items(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// Puts the selection dialog's cursor on the row with this name, as a click does.
bool ChooseName(TfrmSelectionDialog& d, const QString& name) {
  QTableView* view = d.Grid();
  for (int r = 0; r < view->model()->rowCount(); ++r)
    for (int c = 0; c < view->model()->columnCount(); ++c)
      if (view->model()->index(r, c).data().toString().trimmed() == name) {
        view->setFocus();
        view->setCurrentIndex(view->model()->index(r, c));
        return true;
      }
  return false;
}

// The name in the row the selection dialog's cursor stands on.
QString CursorName(TfrmSelectionDialog& d) {
  const QModelIndex current = d.Grid()->currentIndex();
  return d.Grid()->model()->index(current.row(), 2).data().toString().trimmed();
}

// ---------------------------------------------------------------------------
// The windows on their own, over a test database with the demonstration
// configuration and a session of the administrator.

class SettingsWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(SeedSampleData(&ids, &error)) << error.toStdString();
    Session->User = QStringLiteral("admin");
    Session->UserId = 1;
    Session->Mode = 0;
    Session->OrganizationId = ids.School;
    Session->ReportSetId = ids.ReportSet;
    Session->MonthStr = QStringLiteral("06");
    Session->YearStr = QStringLiteral("2024");
    Session->DBPath = tdb.Name();
    Session->ServerHost = kDefaultServerHost;
  }
  void TearDown() override { DestroySharedSelectionDialogs(); }
  TTempHome home;
  TDialogRecorder dialogs;
  TTestDb tdb;
  TSampleIds ids;
};

TEST_F(SettingsWindows, MainSettingChecksTheYearAndStoresTheChoice) {
  const struct {
    const char* year;
    bool accepted;
  } cases[] = {{"1999", false}, {"2000", true}, {"3000", true}, {"3001", false}, {"abc", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    for (const char* name : kRememberedChoices) Store(name, QStringLiteral("5"));
    for (const char* name : {"DefaultOrganization", "DefaultReportSet", "DefaultMonth", "DefaultYear"})
      RegDeleteCU(kRegKey, QString::fromLatin1(name));
    dialogs.Shown.clear();
    TfrmMainSetting w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Главная настройка"));
    if (!qEnvironmentVariable("RDX_SCREENSHOT_DIR").isEmpty())  // a picture of the window, when asked for
      w.grab().save(qEnvironmentVariable("RDX_SCREENSHOT_DIR") + QStringLiteral("/main-setting.png"));
    EXPECT_EQ(w.cbDefaultOrganization->currentText(), QStringLiteral("Школа №1"));
    EXPECT_EQ(w.cbDefaultReportSet->currentText(), QStringLiteral("Квартальная и годовая отчетность"));
    EXPECT_EQ(w.cbDefaultMonth->currentText(), QStringLiteral("Июнь"));
    EXPECT_EQ(w.edtDefaultYear->text(), QStringLiteral("2024"));
    w.cbDefaultMonth->setCurrentIndex(2);
    w.edtDefaultYear->setText(QString::fromLatin1(c.year));
    w.btnOK->click();
    if (c.accepted) {
      EXPECT_TRUE(dialogs.Shown.isEmpty());
      EXPECT_FALSE(w.isVisible());
      EXPECT_EQ(w.result(), QDialog::Accepted);
      EXPECT_EQ(Stored("DefaultYear"), QString::fromLatin1(c.year));
      EXPECT_EQ(Stored("DefaultMonth"), QStringLiteral("03"));
      EXPECT_EQ(Stored("DefaultOrganization"), QString::number(ids.School));
      EXPECT_EQ(Stored("DefaultReportSet"), QString::number(ids.ReportSet));
      for (const char* name : kRememberedChoices) {
        EXPECT_EQ(Stored(name), QString()) << name;
        EXPECT_TRUE(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("RDX"), QStringLiteral("RDX"))
                        .contains(QString::fromLatin1(name)))
            << name << " is written empty, not removed";
      }
    } else {
      ASSERT_EQ(dialogs.Shown.size(), 1);
      EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Неверно введен год"));
      EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка"));
      EXPECT_TRUE(w.isVisible());
      EXPECT_EQ(w.focusWidget(), w.edtDefaultYear);
      for (const char* name : {"DefaultOrganization", "DefaultReportSet", "DefaultMonth", "DefaultYear"})
        EXPECT_EQ(Stored(name), QString()) << name;
      EXPECT_EQ(Stored("Input_LastReport"), QStringLiteral("5"));
    }
  }
}

TEST_F(SettingsWindows, MainSettingMonthsReportSetsAndCancel) {
  // Each month as two digits.
  for (int month : {1, 3, 12}) {
    TfrmMainSetting w;
    w.show();
    ASSERT_EQ(w.cbDefaultMonth->count(), 12);
    w.cbDefaultMonth->setCurrentIndex(month - 1);
    w.btnOK->click();
    EXPECT_EQ(Stored("DefaultMonth"), QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')));
  }
  TfrmMainSetting months;
  months.show();
  EXPECT_EQ(Items(months.cbDefaultMonth).first(), QStringLiteral("Январь"));
  EXPECT_EQ(Items(months.cbDefaultMonth).last(), QStringLiteral("Декабрь"));

  // Cancel writes nothing, whatever was changed.
  for (const char* name : kRememberedChoices) Store(name, QStringLiteral("1"));
  const QByteArray before = UserStoreFile();
  {
    TfrmMainSetting w;
    w.show();
    w.cbDefaultOrganization->setCurrentIndex(0);
    w.cbDefaultMonth->setCurrentIndex(10);
    w.edtDefaultYear->setText(QStringLiteral("2030"));
    w.btnCancel->click();
    EXPECT_EQ(w.result(), QDialog::Rejected);
  }
  EXPECT_EQ(UserStoreFile(), before);

  // Enter moves on instead of pressing OK.
  {
    TfrmMainSetting w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.cbDefaultMonth->setFocus();
    QTest::keyClick(w.cbDefaultMonth, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), w.edtDefaultYear);
    QTest::keyClick(w.edtDefaultYear, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), w.btnOK);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(UserStoreFile(), before);
  }

  // A report set the list does not hold is no choice: OK waits for one.
  Session->ReportSetId = 999999;
  {
    TfrmMainSetting w;
    w.show();
    EXPECT_EQ(w.cbDefaultReportSet->currentIndex(), -1);
    w.btnOK->click();
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Не выбран набор отчетов")});
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(UserStoreFile(), before);
    w.cbDefaultReportSet->setCurrentIndex(0);
    w.btnOK->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(Stored("DefaultReportSet"), QString::number(ids.ReportSet));
  }

  // No report set at all: "-1"; no institution: none stored.
  ASSERT_TRUE(tdb.db().ExecScript(QStringLiteral("DELETE FROM REPORTRELATIONS;\nDELETE FROM REPORTSETS;\n"
                                                 "DELETE FROM ORGREKV;\nDELETE FROM ORGANIZATIONS;\n")))
      << tdb.db().GetLastError().toStdString();
  Store("DefaultOrganization", QStringLiteral("77"));
  TfrmMainSetting empty;
  empty.show();
  EXPECT_EQ(empty.cbDefaultReportSet->count(), 0);
  EXPECT_EQ(empty.cbDefaultOrganization->count(), 0);
  empty.btnOK->click();
  EXPECT_EQ(empty.result(), QDialog::Accepted);
  EXPECT_EQ(Stored("DefaultReportSet"), QStringLiteral("-1"));
  EXPECT_EQ(Stored("DefaultOrganization"), QStringLiteral("77"));
}

TEST_F(SettingsWindows, MainSettingInstitutionThroughTheSelectionDialog) {
  const struct {
    const char* what;
    qint64 sessionOrg;  // -2: the school
    const char* shown;  // the box's selection when the window opens ("" none)
    const char* cursor; // where the selection dialog's cursor stands
  } cases[] = {
      {"no institution in the session", -1, "Министерство образования", "Министерство образования"},
      {"the session's institution", -2, "Школа №1", "Школа №1"},
      {"an institution that is not in the list", 999999, "", "Министерство образования"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session->OrganizationId = c.sessionOrg == -2 ? ids.School : c.sessionOrg;
    RegDeleteCU(kRegKey, QStringLiteral("DefaultOrganization"));
    dialogs.Shown.clear();
    TfrmMainSetting w;
    w.show();
    EXPECT_EQ(Items(w.cbDefaultOrganization),
              (QStringList{QStringLiteral("Министерство образования"), QStringLiteral("Управление образования"),
                           QStringLiteral("Школа №1"), QStringLiteral("Детский сад №5")}));
    EXPECT_EQ(w.cbDefaultOrganization->currentText(), QString::fromUtf8(c.shown));
    if (!*c.shown) {
      // Nothing chosen: OK is refused and nothing stored.
      const QByteArray before = UserStoreFile();
      w.btnOK->click();
      EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Не выбрано учреждение")});
      EXPECT_TRUE(w.isVisible());
      EXPECT_EQ(w.focusWidget(), w.cbDefaultOrganization);
      EXPECT_EQ(UserStoreFile(), before);
      dialogs.Shown.clear();
    }
    // Opening the box shows the selection dialog; the chosen row becomes the box's selection.
    bool seen = false;
    const auto watch = WhenModal<TfrmSelectionDialog>([&](TfrmSelectionDialog& d) {
      seen = true;
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Выбор организации"));
      const QAbstractItemModel* m = d.Grid()->model();
      ASSERT_EQ(m->columnCount(), 4);
      EXPECT_TRUE(d.Grid()->isColumnHidden(0));
      EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Код"));
      EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
      EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), QStringLiteral("ИНН"));
      EXPECT_EQ(d.Grid()->columnWidth(1), 90);
      EXPECT_EQ(m->rowCount(), 4);
      EXPECT_EQ(CursorName(d), QString::fromUtf8(c.cursor));
      EXPECT_FALSE(d.btnFilter->isVisible());
      ASSERT_TRUE(ChooseName(d, QStringLiteral("Детский сад №5")));
      d.btnSelect->click();
    });
    w.cbDefaultOrganization->showPopup();
    EXPECT_TRUE(seen);
    EXPECT_EQ(w.cbDefaultOrganization->currentText(), QStringLiteral("Детский сад №5"));
    w.btnOK->click();
    EXPECT_TRUE(dialogs.Shown.isEmpty());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(Stored("DefaultOrganization"), QString::number(ids.Kindergarten));
  }

  // Cancelled in the selection dialog: the box keeps its selection.
  Session->OrganizationId = ids.School;
  TfrmMainSetting w;
  w.show();
  const auto watch = WhenModal<TfrmSelectionDialog>([](TfrmSelectionDialog& d) {
    ChooseName(d, QStringLiteral("Управление образования"));
    d.btnCancel->click();
  });
  w.cbDefaultOrganization->showPopup();
  EXPECT_EQ(w.cbDefaultOrganization->currentText(), QStringLiteral("Школа №1"));
}

TEST_F(SettingsWindows, MainSettingOffersALoginNamedByACodeItsOwnInstitutions) {
  const QString ministry = QStringLiteral("Министерство образования"), department = QStringLiteral("Управление образования"),
                school = QStringLiteral("Школа №1"), kindergarten = QStringLiteral("Детский сад №5");
  const struct {
    const char* user;
    bool noLoginAsUchr;
    QStringList shown;
  } cases[] = {
      {"0100010000000000", false, {department, school, kindergarten}},  // itself and its direct subordinates
      {"0100000000000000", false, {ministry, department}},
      {"0100010001000000", false, {school}},
      {"0100010000000000", true, {ministry, department, school, kindergarten}},  // the name is not read as a code
      {"admin", false, {ministry, department, school, kindergarten}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.user << " " << c.noLoginAsUchr);
    Session->User = QString::fromLatin1(c.user);
    Session->NoLoginAsUchr = c.noLoginAsUchr;
    TfrmMainSetting w;
    w.show();
    EXPECT_EQ(Items(w.cbDefaultOrganization), c.shown);
    if (c.shown.size() == 1) {
      // A single institution has nothing to choose from: no dialog.
      bool seen = false;
      const auto watch = WhenModal<QDialog>([&](QDialog&) { seen = true; });
      w.cbDefaultOrganization->showPopup();
      for (int i = 0; i < 5; ++i) QTest::qWait(20);
      EXPECT_FALSE(seen);
    }
  }
}

// ---------------------------------------------------------------------------
// "Разное"

// What the window shows of the store, and what OK writes back untouched.
TEST_F(SettingsWindows, OthersShowsTheStoreAndWritesItBack) {
  struct TCase {
    const char* what;
    std::map<std::string, QString> stored;
    std::map<std::string, QString> written;  // after OK without changes
  };
  const TCase cases[] = {
      {"nothing stored",
       {},
       {{"UpdatePrgInterval", "30"}, {"UpdateOtchInterval", "30"}, {"NoLoginAsUchr", "0"}, {"NoErrorVisible", "0"},
        {"ExportFK_0503769_1214_otd", "0"}, {"PeriodBackUp", "1"}, {"ColorAutosum", "65535"}, {"ColorFAutosum", "0"},
        {"ColorControl", "128"}, {"ColorFControl", "16777215"}, {"Timeouts", ""}}},
      {"values",
       {{"UpdatePrgInterval", "45"}, {"UpdateOtchInterval", "0"}, {"NoLoginAsUchr", "1"}, {"SubdirsOnImport", "true"},
        {"IsThousandSeparator", "1"}, {"FullOrgName", "1"}, {"NoRemovableDrives", "1"}, {"NoErrorVisible", "1"},
        {"ExportFK_0503769_1214_otd", "1"}, {"PeriodBackUp", "0"}, {"ColorAutosum", "255"}, {"ColorFAutosum", "abc"},
        {"ColorControl", "1234567"}, {"ColorFControl", "0"}, {"Timeouts", "1;2;3"}},
       {{"UpdatePrgInterval", "45"}, {"UpdateOtchInterval", "0"}, {"NoLoginAsUchr", "1"}, {"SubdirsOnImport", "0"},
        {"IsThousandSeparator", "1"}, {"FullOrgName", "1"}, {"NoRemovableDrives", "1"}, {"NoErrorVisible", "1"},
        {"ExportFK_0503769_1214_otd", "1"}, {"PeriodBackUp", "0"}, {"ColorAutosum", "255"}, {"ColorFAutosum", "0"},
        {"ColorControl", "1234567"}, {"ColorFControl", "0"}, {"Timeouts", "1;2;3"}}},
      {"archive period not a flag", {{"PeriodBackUp", "2"}}, {{"PeriodBackUp", "0"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"UpdatePrgInterval", "UpdateOtchInterval", "NoLoginAsUchr", "SubdirsOnImport",
                             "IsThousandSeparator", "FullOrgName", "NoRemovableDrives", "NoErrorVisible",
                             "ExportFK_0503769_1214_otd", "PeriodBackUp", "ColorAutosum", "ColorFAutosum",
                             "ColorControl", "ColorFControl", "Timeouts"})
      RegDeleteCU(kRegKey, QString::fromLatin1(name));
    for (const auto& [name, value] : c.stored) Store(name.c_str(), value);
    TfrmOthers w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Разное"));
    if (!qEnvironmentVariable("RDX_SCREENSHOT_DIR").isEmpty())  // a picture of the window, when asked for
      w.grab().save(qEnvironmentVariable("RDX_SCREENSHOT_DIR") + QStringLiteral("/others.png"));
    EXPECT_TRUE(w.gbServerSettings->isVisible());
    EXPECT_TRUE(w.gbOtherSettings->isVisible());
    EXPECT_EQ(w.edtDBPath->text(), tdb.Name());
    EXPECT_EQ(w.edtServerHost->text(), kDefaultServerHost);
    EXPECT_TRUE(w.edtUseHTTPS->isChecked());
    EXPECT_EQ(w.edtProxyPsw->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(w.edtProxyDetails->isReadOnly());
    if (c.stored.count("ColorAutosum")) {
      EXPECT_EQ(w.edtColorAutosum->currentText(), QStringLiteral("Красный"));
      EXPECT_EQ(w.edtColorControl->currentText(), QStringLiteral("Другой"));
      EXPECT_TRUE(w.rbPeriodBackUpUnlimited->isChecked());
      EXPECT_TRUE(w.cbFullOrgName->isChecked());
      EXPECT_FALSE(w.cbSubdirsOnImport->isChecked());
    } else if (c.stored.empty()) {
      EXPECT_EQ(w.edtColorAutosum->currentText(), QStringLiteral("Желтый"));
      EXPECT_EQ(w.edtColorFAutosum->currentText(), QStringLiteral("Черный"));
      EXPECT_EQ(w.edtColorControl->currentText(), QStringLiteral("Бордовый"));
      EXPECT_EQ(w.edtColorFControl->currentText(), QStringLiteral("Белый"));
      EXPECT_TRUE(w.rbPeriodBackUpYear->isChecked());
    }
    w.btnOK->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join(QStringLiteral(" | ")).toStdString();
    for (const auto& [name, value] : c.written) EXPECT_EQ(Stored(name.c_str()), value) << name;
    EXPECT_EQ(Stored("ServerHost"), kDefaultServerHost);
  }
}

TEST_F(SettingsWindows, OthersStoresWhatIsTyped) {
  Store("UpdatePrgInterval", QStringLiteral("45"));
  Store("UpdateOtchInterval", QStringLiteral("20"));
  const struct {
    const char* host;
    bool https;
    const char* stored;
  } hosts[] = {
      {"obmen.example.ru:8080/rdx", true, "https://obmen.example.ru:8080/rdx"},
      {"HTTPS://obmen.example.ru/", false, "http://obmen.example.ru/"},
      {"http://obmen.example.ru/", true, "https://obmen.example.ru/"},
  };
  for (const auto& h : hosts) {
    SCOPED_TRACE(h.host);
    TfrmOthers w;
    w.show();
    w.edtServerHost->setText(QString::fromLatin1(h.host));
    w.edtUseHTTPS->setChecked(h.https);
    w.btnOK->click();
    EXPECT_EQ(Stored("ServerHost"), QString::fromLatin1(h.stored));
  }
  {
    TfrmOthers w;
    w.show();
    QTest::keyClicks(w.edtServerCAFile, QStringLiteral(" /etc/rdx/exchange-ca.pem "));
    w.btnOK->click();
    EXPECT_EQ(Stored("ServerCAFile"), QStringLiteral("/etc/rdx/exchange-ca.pem"));
  }

  TfrmOthers w;
  w.show();
  EXPECT_EQ(w.edtUpdatePrgInterval->text(), QStringLiteral("45"));
  w.edtProxyUser->setText(QStringLiteral("прокси"));
  QTest::keyClicks(w.edtProxyPsw, QLatin1String("sekret;1"));
  w.edtTimeouts->setText(QStringLiteral("2;5;5"));
  w.edtUpdatePrgInterval->setText(QStringLiteral("abc"));  // not a number: the period stays
  w.edtUpdateOtchInterval->setText(QStringLiteral(" 15 "));
  w.cbNoRemovableDrives->setChecked(true);
  w.rbPeriodBackUpUnlimited->setChecked(true);
  w.edtColorFControl->SetColor(0x00FF00);
  w.btnOK->click();
  EXPECT_EQ(Stored("ProxyUser"), QStringLiteral("прокси"));
  EXPECT_EQ(Stored("ProxyPsw"), QStringLiteral("sekret;1"));
  EXPECT_EQ(Stored("Timeouts"), QStringLiteral("2;5;5"));
  EXPECT_EQ(Stored("UpdatePrgInterval"), QStringLiteral("45"));
  EXPECT_EQ(Stored("UpdateOtchInterval"), QStringLiteral("15"));
  EXPECT_EQ(Session->UpdatePrgInterval, 45);
  EXPECT_EQ(Session->UpdateOtchInterval, 15);
  EXPECT_EQ(Stored("NoRemovableDrives"), QStringLiteral("1"));
  EXPECT_EQ(Stored("PeriodBackUp"), QStringLiteral("0"));
  EXPECT_EQ(Stored("ColorFControl"), QString::number(0x00FF00));
  // Nothing machine-wide without a new path.
  EXPECT_EQ(StoredBase(), QString());

  // "Отмена" stores nothing of what was changed, the path neither.
  const QByteArray before = UserStoreFile();
  TfrmOthers cancelled;
  cancelled.show();
  cancelled.edtServerHost->setText(QStringLiteral("other.example"));
  cancelled.edtUpdateOtchInterval->setText(QStringLiteral("99"));
  cancelled.cbNoErrorVisible->setChecked(true);
  cancelled.edtDBPath->setText(QStringLiteral("/data/other.fdb"));
  cancelled.btnCancel->click();
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
  EXPECT_FALSE(cancelled.EndProgram());
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_EQ(UserStoreFile(), before);
  EXPECT_EQ(StoredBase(), QString());
  EXPECT_EQ(Session->UpdateOtchInterval, 15);
}

// A new database path ends the program; the default one is no stored path at all.
TEST_F(SettingsWindows, OthersDatabasePathRestartRule) {
  const QString old = QStringLiteral("/srv/old/rdx.fdb");
  struct TCase {
    const char* what;
    const char* typed;       // nullptr: the path is left as it is
    const char* baseBefore;  // machine-wide "Base" before; nullptr: none
    int answer;              // to the restart question
    bool unwritable;         // the machine-wide store cannot be written
    const char* baseAfter;   // nullptr: none
    bool ends;
  };
  const TCase cases[] = {
      {"default in capitals", "RDX.FDB", "/srv/old/rdx.fdb", mrOk, false, nullptr, true},
      {"default with .\\", ".\\rdx.fdb", "/srv/old/rdx.fdb", mrOk, false, nullptr, true},
      {"default with ./", " ./Rdx.Fdb ", "/srv/old/rdx.fdb", mrOk, false, nullptr, true},
      {"default, nothing stored", "rdx.fdb", nullptr, mrOk, false, nullptr, true},
      {"a new file", "/data/rdx-2025.fdb", "/srv/old/rdx.fdb", mrOk, false, "/data/rdx-2025.fdb", true},
      {"a server", "srv.local/3050:/db/rdx.fdb", nullptr, mrOk, false, "srv.local/3050:/db/rdx.fdb", true},
      {"not a default name", "rdx.fdb.bak", nullptr, mrOk, false, "rdx.fdb.bak", true},
      {"restart declined", "/data/rdx-2025.fdb", "/srv/old/rdx.fdb", mrCancel, false, "/srv/old/rdx.fdb", false},
      {"no rights", "/data/rdx-2025.fdb", nullptr, mrOk, true, nullptr, true},
      {"path unchanged", nullptr, "/srv/old/rdx.fdb", mrOk, false, "/srv/old/rdx.fdb", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTempHome caseHome;  // a store of its own
    if (c.baseBefore) {
      ASSERT_TRUE(RegWriteLM(kRegKey, QStringLiteral("Base"), QString::fromLatin1(c.baseBefore)));
    }
    if (c.unwritable)
      QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("/proc/rdx-not-writable"));
    Session->DBPath = old;
    dialogs.Shown.clear();
    dialogs.Answers = {c.answer};
    TfrmOthers w;
    w.show();
    ASSERT_EQ(w.edtDBPath->text(), old);
    if (c.typed) w.edtDBPath->setText(QString::fromLatin1(c.typed));
    w.edtServerHost->setText(QStringLiteral("obmen.example.ru"));
    w.btnOK->click();
    EXPECT_FALSE(w.isVisible());
    // The other settings are stored first, whatever follows.
    EXPECT_EQ(Stored("ServerHost"), QStringLiteral("https://obmen.example.ru"));
    QStringList texts;
    if (c.typed) texts << kRestartQuestion;
    if (c.unwritable) texts << kNoRights;
    EXPECT_EQ(dialogs.Texts(), texts);
    EXPECT_EQ(StoredBase(), c.baseAfter ? QString::fromLatin1(c.baseAfter) : QString());
    EXPECT_EQ(w.EndProgram(), c.ends);
    EXPECT_EQ(w.result(), c.ends ? QDialog::Rejected : QDialog::Accepted);
    if (c.typed && !c.ends) {
      EXPECT_EQ(w.edtDBPath->text(), old);  // the old path back in its box
    }
    if (c.baseAfter == nullptr && !c.unwritable) {
      EXPECT_FALSE(QSettings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("RDX"), QStringLiteral("RDX"))
                       .contains(QStringLiteral("Base")));
    }
  }
}

TEST_F(SettingsWindows, OthersLeavesTheAdministratorsSettingsToHim) {
  const char* const locked[] = {"edtDBPath", "btnCreateDB", "edtServerHost", "edtServerCAFile", "cbNoLoginAsUchr",
                                "cbSubdirsOnImport"};
  const char* const open[] = {"edtUseHTTPS",          "edtProxyUser",        "edtProxyPsw",       "btnProxyDetails",
                              "edtTimeouts",          "edtUpdatePrgInterval", "edtUpdateOtchInterval",
                              "cbIsThousandSeparator", "cbFullOrgName",       "cbNoRemovableDrives", "cbNoErrorVisible",
                              "cbExportFK_0503769_1214_otd", "rbPeriodBackUpYear", "edtColorAutosum", "btnOK"};
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    Session->Mode = uint8_t(mode);
    TfrmOthers w;
    w.show();
    for (const char* name : locked) {
      QWidget* c = w.findChild<QWidget*>(QString::fromLatin1(name));
      ASSERT_NE(c, nullptr) << name;
      EXPECT_EQ(c->isEnabled(), mode == 0) << name;
    }
    for (const char* name : open) {
      QWidget* c = w.findChild<QWidget*>(QString::fromLatin1(name));
      ASSERT_NE(c, nullptr) << name;
      EXPECT_TRUE(c->isEnabled()) << name;
    }
    // The database-only form offers the path to anybody: at start-up nobody has logged on yet.
    TfrmOthers dbOnly;
    dbOnly.FOnlyDBSettings = true;
    dbOnly.show();
    EXPECT_TRUE(dbOnly.edtDBPath->isEnabled());
    EXPECT_TRUE(dbOnly.btnCreateDB->isEnabled());
  }
}

TEST_F(SettingsWindows, OthersDatabaseOnlyFormStoresNothingButAPath) {
  Store("ServerHost", QStringLiteral("http://kept.example/"));
  const QByteArray userStore = UserStoreFile();
  Session->DBPath = QStringLiteral("/srv/missing/rdx.fdb");
  {
    TfrmOthers w;
    w.FOnlyDBSettings = true;
    w.show();
    EXPECT_TRUE(w.gbDBSettings->isVisible());
    EXPECT_FALSE(w.gbServerSettings->isVisible());
    EXPECT_FALSE(w.gbOtherSettings->isVisible());
    EXPECT_EQ(w.edtDBPath->text(), QStringLiteral("/srv/missing/rdx.fdb"));
    // The window takes the size of what it shows.
    TfrmOthers full;
    full.show();
    EXPECT_LT(w.height(), full.height() / 2);
    w.btnOK->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_FALSE(w.EndProgram());
  }
  EXPECT_TRUE(dialogs.Shown.isEmpty());
  EXPECT_EQ(UserStoreFile(), userStore);
  EXPECT_EQ(StoredBase(), QString());

  dialogs.Answers = {mrOk};
  TfrmOthers w;
  w.FOnlyDBSettings = true;
  w.show();
  w.edtDBPath->setText(QStringLiteral("/srv/found/rdx.fdb"));
  w.btnOK->click();
  EXPECT_EQ(dialogs.Texts(), QStringList{kRestartQuestion});
  EXPECT_TRUE(w.EndProgram());
  EXPECT_EQ(StoredBase(), QStringLiteral("/srv/found/rdx.fdb"));
  EXPECT_EQ(UserStoreFile(), userStore);
}

TEST_F(SettingsWindows, OthersCreatesADatabaseAndKeepsTheConnection) {
  TdmDB& db = tdb.db();
  const QString name = db.DatabaseName();
  const QString created = TestDbFolder() + QStringLiteral("/created-in-settings.fdb");
  QFile::remove(created);
  TfrmOthers w;
  w.show();
  w.edtDBPath->setText(created);
  w.btnCreateDB->click();
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("База данных успешно создана!")});
  EXPECT_TRUE(QFile::exists(created));
  EXPECT_EQ(db.DatabaseName(), name);
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.Organizations_GetNameById(ids.School), QStringLiteral("Школа №1"));  // still the database in use
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.edtDBPath->text(), created);

  // Once more on the same path: the installer's refusal, and the connection still back.
  dialogs.Shown.clear();
  w.btnCreateDB->click();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral("Ошибка создания БД"));
  EXPECT_TRUE(dialogs.Shown[0].Text.startsWith(QStringLiteral("База данных уже существует!")));
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.DatabaseName(), name);

  // Without a connection (the database dialog at start-up) nothing is opened afterwards.
  db.DisconnectDB();
  QFile::remove(created);
  dialogs.Shown.clear();
  w.btnCreateDB->click();
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("База данных успешно создана!")});
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.DatabaseName(), name);
  QFile::remove(created);
  ASSERT_TRUE(db.ConnectDB());
}

TEST(ProxyInEffect, FromTheEnvironmentWithoutCredentials) {
  const char* const names[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};
  std::map<std::string, QByteArray> saved;
  for (const char* n : names) saved[n] = qgetenv(n);
  const struct {
    std::map<std::string, const char*> env;
    const char* shown;
  } cases[] = {
      {{}, "не задан"},
      {{{"no_proxy", "localhost"}}, "не задан"},
      {{{"http_proxy", "http://proxy.local:3128"}}, "http=proxy.local:3128"},
      {{{"HTTP_PROXY", "http://ivanov:secret@proxy.local:3128/"}}, "http=proxy.local:3128"},
      {{{"https_proxy", "proxy.local:8443"}, {"HTTPS_PROXY", "other:1"}, {"http_proxy", "http://p:80"}, {"NO_PROXY", ".local,10.0.0.0/8"}},
       "https=proxy.local:8443; http=p:80; кроме: .local,10.0.0.0/8"},
  };
  for (const auto& c : cases) {
    for (const char* n : names) qunsetenv(n);
    for (const auto& [n, v] : c.env) qputenv(n.c_str(), v);
    EXPECT_EQ(ProxyInEffect(), QString::fromUtf8(c.shown));
  }
  for (const char* n : names)
    if (saved[n].isEmpty())
      qunsetenv(n);
    else
      qputenv(n, saved[n]);
}

TEST_F(SettingsWindows, OthersShowsTheProxyInEffectAndWhereItIsSet) {
  const QByteArray saved = qgetenv("https_proxy");
  qputenv("https_proxy", "http://user:pw@gate.example:3128");
  TfrmOthers w;
  w.show();
  EXPECT_EQ(w.edtProxyDetails->text(), QStringLiteral("https=gate.example:3128"));
  w.btnProxyDetails->click();
  ASSERT_EQ(dialogs.Shown.size(), 1);
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Information);
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(QStringLiteral("https_proxy")));
  EXPECT_TRUE(w.isVisible());
  if (saved.isEmpty())
    qunsetenv("https_proxy");
  else
    qputenv("https_proxy", saved);
}

TEST(ColorBox, StandardColoursByNameOthersKept) {
  TColorBox box;
  const struct {
    uint32_t color;
    const char* text;
  } cases[] = {{65535, "Желтый"}, {0, "Черный"}, {128, "Бордовый"}, {16777215, "Белый"}, {255, "Красный"},
               {1234567, "Другой"}, {0x00FF00, "Салатовый"}, {7654321, "Другой"}};
  for (const auto& c : cases) {
    box.SetColor(c.color);
    EXPECT_EQ(box.Color(), c.color);
    EXPECT_EQ(box.currentText(), QString::fromUtf8(c.text));
  }
  EXPECT_EQ(box.count(), 16 + 2);  // the standard ones, one other, "Выбрать..."
}

// ---------------------------------------------------------------------------
// Through the main window

class SettingsFromTheMainWindow : public MainWindowModes {
 protected:
  // The demonstration configuration for June 2024; the report 0503169 exists
  // from April 2024 only, so that the report list differs by period.
  void PrepareQuarter() {
    Prepare([&] {
      QString error;
      ASSERT_TRUE(SeedSampleData(&demo, &error)) << error.toStdString();
      ASSERT_TRUE(db.ExecScript(QStringLiteral("UPDATE REPORTVERSIONS SET DATE_FROM = '2024-04-01' WHERE ID_REPORT = %1;")
                                    .arg(demo.Report169)))
          << db.GetLastError().toStdString();
      RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QString::number(demo.School));
      RegWriteCU(kRegKey, QStringLiteral("DefaultReportSet"), QString::number(demo.ReportSet));
    });
    RegWriteCU(kRegKey, QStringLiteral("DefaultMonth"), QStringLiteral("06"));
    RegWriteCU(kRegKey, QStringLiteral("DefaultYear"), QStringLiteral("2024"));
  }
  // Chooses month and year in "Главная настройка" opened from the menu, as a user does.
  void ChoosePeriod(TfrmMain& w, int month, const char* year) {
    bool seen = false;
    const auto watch = WhenModal<TfrmMainSetting>([&](TfrmMainSetting& d) {
      seen = true;
      d.cbDefaultMonth->setCurrentIndex(month - 1);
      d.edtDefaultYear->selectAll();
      QTest::keyClicks(d.edtDefaultYear, QLatin1String(year));
      QTest::mouseClick(d.btnOK, Qt::LeftButton);
    });
    w.Action(QStringLiteral("miMainSetting"))->trigger();
    EXPECT_TRUE(seen);
  }
  // The text of a cell of the open report.
  static QString Cell(TfrmInputModeLow& input, const char* code) {
    int row = -1, col = -1;
    if (!input.Engine()->Model().Fields.GetCellCoordByCode(QLatin1String(code), row, col)) return QStringLiteral("?");
    return input.asgInputModeLowReportEditor->model()->index(row, col).data().toString();
  }
  void CloseWorkWindows(TfrmMain& w) {
    for (QMdiSubWindow* sub : w.mdiArea->subWindowList()) sub->close();
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  TSampleIds demo;
};

TEST_F(SettingsFromTheMainWindow, DataEntryOpensThePeriodChosenInTheMainSettings) {
  Start({QStringLiteral("-nologo")});
  PrepareQuarter();
  TfrmMain w;
  StartUp(w);
  EXPECT_EQ(w.sbPeriod->text(), QStringLiteral("Отчетный период: Июнь 2024"));
  EXPECT_TRUE(w.Action(QStringLiteral("miMainSetting"))->isEnabled());
  EXPECT_TRUE(w.Action(QStringLiteral("tlbtnMainSetting"))->isEnabled());

  // June: both reports; a value typed and saved.
  TfrmInputModeLow* input = OpenDataEntry(w);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->Engine()->Context().Period, QDate(2024, 6, 1));
  EXPECT_EQ(input->Engine()->ReportNames().size(), 2);
  const QString june = Type(*input, "UF_3004", "111");
  ASSERT_FALSE(june.isEmpty());
  ASSERT_TRUE(input->Save());
  CloseWorkWindows(w);

  // The previous quarter.
  ChoosePeriod(w, 3, "2024");
  EXPECT_EQ(Session->MonthStr, QStringLiteral("03"));
  EXPECT_EQ(Session->YearStr, QStringLiteral("2024"));
  EXPECT_EQ(w.sbPeriod->text(), QStringLiteral("Отчетный период: Март 2024"));
  EXPECT_EQ(w.sbOrganization->text(), QStringLiteral("Учреждение: Школа №1"));
  EXPECT_EQ(w.sbReportSet->text(), QStringLiteral("Набор отчетов: Квартальная и годовая отчетность"));
  input = OpenDataEntry(w);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->Engine()->Context().Period, QDate(2024, 3, 1));
  EXPECT_EQ(input->Engine()->ReportNames().size(), 1);
  EXPECT_NE(Cell(*input, "UF_3004"), june);  // June's value is not March's
  const QString march = Type(*input, "UF_3004", "222");
  ASSERT_FALSE(march.isEmpty());
  ASSERT_TRUE(input->Save());
  CloseWorkWindows(w);

  // And back: each period shows what was stored for it.
  ChoosePeriod(w, 6, "2024");
  EXPECT_EQ(w.sbPeriod->text(), QStringLiteral("Отчетный период: Июнь 2024"));
  input = OpenDataEntry(w);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->Engine()->Context().Period, QDate(2024, 6, 1));
  EXPECT_EQ(Cell(*input, "UF_3004"), june);
  CloseWorkWindows(w);
  ChoosePeriod(w, 3, "2024");
  input = OpenDataEntry(w);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(Cell(*input, "UF_3004"), march);
}

TEST_F(SettingsFromTheMainWindow, InstitutionAndReportSetFollowTheChoice) {
  // "-org" names the school; the choice made in the window outweighs it.
  Start({QStringLiteral("-nologo"), QStringLiteral("-org0100010001000000")});
  PrepareQuarter();
  TfrmMain w;
  StartUp(w);
  EXPECT_EQ(w.sbOrganization->text(), QStringLiteral("Учреждение: Школа №1"));
  const auto watch = WhenModal<TfrmMainSetting>([&](TfrmMainSetting& d) {
    const auto chooser = WhenModal<TfrmSelectionDialog>([](TfrmSelectionDialog& s) {
      ChooseName(s, QStringLiteral("Детский сад №5"));
      s.btnSelect->click();
    });
    d.cbDefaultOrganization->showPopup();
    d.btnOK->click();
  });
  w.OpenMainSetting();
  EXPECT_EQ(Session->OrganizationId, demo.Kindergarten);
  EXPECT_EQ(w.sbOrganization->text(), QStringLiteral("Учреждение: Детский сад №5"));
  TfrmInputModeLow* input = OpenDataEntry(w);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->Engine()->Context().OrganizationId, demo.Kindergarten);
  CloseWorkWindows(w);

  // Cancelled: nothing changes.
  const QString period = w.sbPeriod->text();
  const auto cancel = WhenModal<TfrmMainSetting>([](TfrmMainSetting& d) {
    d.cbDefaultMonth->setCurrentIndex(0);
    d.btnCancel->click();
  });
  w.OpenMainSetting();
  EXPECT_EQ(w.sbPeriod->text(), period);
  EXPECT_EQ(Session->OrganizationId, demo.Kindergarten);
}

TEST_F(SettingsFromTheMainWindow, OpenWindowsCloseBeforeTheMainSettings) {
  Start({QStringLiteral("-nologo")});
  PrepareQuarter();
  TfrmMain w;
  StartUp(w);
  QPointer<TfrmInputModeLow> input = OpenDataEntry(w);
  ASSERT_TRUE(input);
  bool shown = false;
  const auto count = [&] {
    return WhenModal<TfrmMainSetting>([&](TfrmMainSetting& d) {
      shown = true;
      d.btnCancel->click();
    });
  };
  const QString question = QStringLiteral("Для перехода к главной настройке необходимо закрыть все окна. Продолжить?");

  // "Отмена": the windows stay and the settings window does not come.
  {
    const auto watch = count();
    dialogs.Shown.clear();
    dialogs.Answers = {mrCancel};
    w.OpenMainSetting();
    EXPECT_EQ(dialogs.Texts(), QStringList{question});
    EXPECT_FALSE(shown);
    EXPECT_TRUE(input);
    EXPECT_EQ(w.mdiArea->subWindowList().size(), 1);
  }
  // A report whose save is refused keeps its window: the command ends there.
  ASSERT_TRUE(dmDB->ExecScript(QStringLiteral(
      "CREATE EXCEPTION E_TEST_REFUSED 'refused';\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T_TEST_REFUSE FOR FORMDATA BEFORE INSERT AS BEGIN "
      "IF (NEW.VALUEFLT = 666) THEN EXCEPTION E_TEST_REFUSED; END^\n"
      "SET TERM ; ^\n")))
      << dmDB->GetLastError().toStdString();
  ASSERT_FALSE(Type(*input, "UF_3004", "666").isEmpty());
  {
    const auto watch = count();
    dialogs.Shown.clear();
    dialogs.Answers = {mrOk, mrYes, mrOk};
    w.OpenMainSetting();
    EXPECT_EQ(dialogs.Texts().mid(0, 2), (QStringList{question, QStringLiteral("Сохранить отчет?")}));
    EXPECT_FALSE(shown);
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->Engine()->ReportChanged());
  }
  // Once the database takes the report: saved, the windows close, then the settings window comes.
  ASSERT_TRUE(dmDB->ExecScript(QStringLiteral("DROP TRIGGER T_TEST_REFUSE;"))) << dmDB->GetLastError().toStdString();
  {
    const auto watch = count();
    dialogs.Shown.clear();
    dialogs.Answers = {mrOk, mrYes};
    w.OpenMainSetting();
    EXPECT_EQ(dialogs.Texts(), (QStringList{question, QStringLiteral("Сохранить отчет?")}));
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(shown);
    EXPECT_FALSE(input);
    EXPECT_TRUE(w.mdiArea->subWindowList().isEmpty());
    EXPECT_EQ(Session->SubMode, -1);
  }
}

TEST_F(SettingsFromTheMainWindow, LoginWithoutAnInstitutionChoosesOneOrEnds) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "chosen" : "cancelled");
    database = NewTestDatabase();
    RegWriteCU(kRegKey, QStringLiteral("DefaultUser"), QStringLiteral("-1"));
    RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QStringLiteral("-1"));
    Start({QStringLiteral("-nologo")});
    PrepareQuarter();
    RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QStringLiteral("-1"));
    TfrmMain w;
    const auto login = WhenLogin([](TfrmAuth& d) {
      d.edtLogin->setEditText(QStringLiteral("admin"));
      d.edtPassword->setText(QStringLiteral("admin"));
      d.btnOK->click();
    });
    bool shown = false;
    const auto settings = WhenModal<TfrmMainSetting>([&](TfrmMainSetting& d) {
      shown = true;
      // No institution yet: the first one stands selected; the one chosen in the dialog is taken.
      EXPECT_EQ(d.cbDefaultOrganization->currentIndex(), 0);
      const auto chooser = WhenModal<TfrmSelectionDialog>([](TfrmSelectionDialog& s) {
        ChooseName(s, QStringLiteral("Школа №1"));
        s.btnSelect->click();
      });
      d.cbDefaultOrganization->showPopup();
      EXPECT_EQ(d.cbDefaultOrganization->currentText(), QStringLiteral("Школа №1"));
      if (ok)
        d.btnOK->click();
      else
        d.btnCancel->click();
    });
    w.show();
    QElapsedTimer t;
    t.start();
    while (!w.CanClose && !w.Deinitialized && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(shown);
    if (ok) {
      EXPECT_TRUE(w.CanClose);
      ASSERT_NE(Session, nullptr);
      EXPECT_EQ(Session->OrganizationId, demo.School);
      EXPECT_EQ(w.sbOrganization->text(), QStringLiteral("Учреждение: Школа №1"));
      EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("DefaultOrganization")), QString::number(demo.School));
      w.CloseActions();
    } else {
      // The program ended in order once the window was gone.
      EXPECT_TRUE(w.Deinitialized);
      EXPECT_FALSE(w.CanClose);
      EXPECT_EQ(Session, nullptr);
      EXPECT_EQ(AppControl, nullptr);
      EXPECT_FALSE(w.isVisible());
      EXPECT_FALSE(db.Connected());
    }
    delete Session;
    Session = nullptr;
    delete AppControl;
    AppControl = nullptr;
    db.DisconnectDB();
  }
}

TEST_F(SettingsFromTheMainWindow, OthersRereadsTheSettingsAndKeepsASwitchOfTheRunOutOfTheStore) {
  Start({QStringLiteral("-nologo"), QStringLiteral("-disableautoupdate")});
  RegWriteCU(kRegKey, QStringLiteral("UpdatePrgInterval"), QStringLiteral("45"));
  TfrmMain w;
  StartUp(w);
  ASSERT_TRUE(w.FNoAutoUpd);
  ASSERT_FALSE(Session->FullOrgName);
  const auto watch = WhenModal<TfrmOthers>([](TfrmOthers& d) {
    EXPECT_FALSE(d.FOnlyDBSettings);
    EXPECT_EQ(d.edtUpdatePrgInterval->text(), QStringLiteral("45"));
    d.cbFullOrgName->setChecked(true);
    d.edtUpdateOtchInterval->setText(QStringLiteral("10"));
    d.btnOK->click();
  });
  w.Action(QStringLiteral("miOthers"))->trigger();
  EXPECT_EQ(RegReadCU(kRegKey, QStringLiteral("UpdatePrgInterval")), QStringLiteral("45"));
  EXPECT_EQ(Session->UpdatePrgInterval, 45);
  EXPECT_EQ(Session->UpdateOtchInterval, 10);
  EXPECT_TRUE(Session->FullOrgName);  // read again from the store
  EXPECT_TRUE(w.FNoAutoUpd);          // the switch still holds for this run
  EXPECT_FALSE(w.Deinitialized);
}

// A period typed in "Разное" reaches the running look for a new program
// version at once, as a person types it: a new period, off, on again.
TEST_F(SettingsFromTheMainWindow, OthersGivesTheRunningVersionLookItsNewPeriod) {
  Start({QStringLiteral("-nologo")});
  RegWriteCU(kRegKey, QStringLiteral("UpdatePrgInterval"), QStringLiteral("45"));
  TfrmMain w;
  StartUp(w);
  ASSERT_NE(w.UpdatePrgTimer(), nullptr);
  ASSERT_EQ(w.UpdatePrgTimer()->Interval(), 45 * 60000);
  const struct {
    const char* typed;
    int ms;
    bool enabled;
  } cases[] = {{"5", 5 * 60000, true}, {"0", 0, false}, {"7", 7 * 60000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto watch = WhenModal<TfrmOthers>([&](TfrmOthers& d) {
      d.edtUpdatePrgInterval->selectAll();
      QTest::keyClicks(d.edtUpdatePrgInterval, QLatin1String(c.typed));
      d.btnOK->click();
    });
    w.Action(QStringLiteral("miOthers"))->trigger();
    ASSERT_NE(w.UpdatePrgTimer(), nullptr);
    EXPECT_EQ(w.UpdatePrgTimer()->Interval(), c.ms);
    EXPECT_EQ(w.UpdatePrgTimer()->Enabled(), c.enabled);
  }
}

TEST_F(SettingsFromTheMainWindow, NewDatabasePathEndsTheProgramAndTheNextStartUsesIt) {
  // The database comes from the machine-wide store, as in an installed program.
  SetCommandLine(TCommandLine::Parse({QStringLiteral("-nologo")}));
  ASSERT_TRUE(RegWriteLM(kRegKey, QStringLiteral("Base"), database));
  const QString next = NewTestDatabase();
  {
    TfrmMain w;
    StartUp(w);
    ASSERT_EQ(Session->DBPath, database);
    const auto watch = WhenModal<TfrmOthers>([&](TfrmOthers& d) {
      d.edtDBPath->setText(next);
      d.btnOK->click();
      // The window has answered; the run ends only once it is gone.
      EXPECT_TRUE(d.EndProgram());
      EXPECT_FALSE(w.Deinitialized);
      EXPECT_NE(Session, nullptr);
    });
    dialogs.Shown.clear();
    dialogs.Answers = {mrOk};
    w.Action(QStringLiteral("miOthers"))->trigger();
    QApplication::processEvents();
    EXPECT_EQ(dialogs.Texts(), QStringList{kRestartQuestion});
    // Ended in order, after the window: nothing of the run is left to touch.
    EXPECT_TRUE(w.Deinitialized);
    EXPECT_EQ(Session, nullptr);
    EXPECT_EQ(AppControl, nullptr);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(RegReadLM(kRegKey, QStringLiteral("Base")), next);
    // Late events of the ended run find nothing to work on.
    w.SwitchMode();
    w.SwitchSubMode();
    w.OpenMainSetting();
    w.OpenOthers();
    QEvent versionNews{QEvent::Type(WM_PRGVERSION)};
    QApplication::sendEvent(&w, &versionNews);
  }
  TfrmMain again;
  StartUp(again);
  EXPECT_EQ(Session->DBPath, next);
  EXPECT_TRUE(db.Connected());
}

TEST_F(SettingsFromTheMainWindow, UnopenableDatabaseLeadsToTheDatabaseSettings) {
  SetCommandLine(TCommandLine::Parse({QStringLiteral("-nologo")}));
  const QString missing = TestDbFolder() + QStringLiteral("/missing/rdx.fdb");
  ASSERT_TRUE(RegWriteLM(kRegKey, QStringLiteral("Base"), missing));
  for (int answer : {mrCancel, mrOk}) {
    SCOPED_TRACE(answer == mrOk ? "restart agreed" : "restart declined");
    bool dbOnly = false, finished = false;
    const auto dialog = WhenModal<TfrmDBDialog>([&](TfrmDBDialog& d) {
      EXPECT_TRUE(d.btnDBDialogSet->isVisible());
      const auto settings = WhenModal<TfrmOthers>([&](TfrmOthers& o) {
        dbOnly = o.FOnlyDBSettings && o.gbDBSettings->isVisible() && !o.gbServerSettings->isVisible() &&
                 !o.gbOtherSettings->isVisible();
        EXPECT_EQ(o.edtDBPath->text(), fb::NormalizeDatabaseName(missing));
        o.edtDBPath->setText(database);
        o.btnOK->click();
        EXPECT_NE(Session, nullptr);  // the start-up ends the run, after the dialogs
      });
      dialogs.Answers = {answer};
      d.btnDBDialogSet->click();
      // Declined: the dialog is back for the user to end the program.
      finished = !d.isVisible();
      if (d.isVisible()) d.btnDBDialogOK->click();
    });
    TfrmMain w;
    w.show();
    QElapsedTimer t;
    t.start();
    while (!w.Deinitialized && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(dbOnly);
    EXPECT_EQ(finished, answer == mrOk);
    EXPECT_TRUE(w.Deinitialized);
    EXPECT_FALSE(w.CanClose);
    EXPECT_EQ(Session, nullptr);
    EXPECT_EQ(AppControl, nullptr);
    EXPECT_EQ(RegReadLM(kRegKey, QStringLiteral("Base")), answer == mrOk ? database : missing);
  }
  // The next start opens the database chosen there.
  TfrmMain w;
  StartUp(w);
  EXPECT_EQ(Session->DBPath, database);
}

}  // namespace
