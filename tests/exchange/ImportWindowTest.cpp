// The import window, driven offscreen through its named components, on a
// folder holding the exchange files of two institutions: the list with new and
// imported files, import of all or of chosen reports, failures shown file by
// file, and the own-reports mode.

#include "DbSupport.h"
#include "ExchangeTestSupport.h"
#include "ModalSupport.h"
#include "TestSupport.h"
#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "exchange/ExchangeFormat.h"
#include "exchange/ExportControl.h"
#include "exchange/ImportControl.h"
#include "exchange/ui/Confirm.h"
#include "exchange/ui/ImportMode.h"
#include "exchange/ui/ImportSelectionDialog.h"
#include "exchange/ui/Logi.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

void Flush() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

QString LogText(TfrmLogi* log) { return log->RLogi->toPlainText(); }

// The colour of the log line that contains `part`.
QColor LineColorIn(TfrmLogi* log, const QString& part) {
  for (QTextBlock b = log->RLogi->document()->begin(); b.isValid(); b = b.next())
    if (b.text().contains(part)) return b.begin().fragment().charFormat().foreground().color();
  return QColor();
}

class ImportWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ids = SeedExchangeConfig(db);
    StoreSampleReports(db, ids);
    // The kindergarten has a report too, created when the school's were.
    const qint64 h = db.FormHeaders_Syn(ids.Kindergarten, ids.Single, kPeriod, 4, 1);
    ASSERT_GT(db.FormMetaData_Syn(ids.Single, h, QStringLiteral("UF_3"), QStringLiteral("Поле"), 2, QString(), 0, 5.0), 0);
    ASSERT_GT(db.FormHeaders_SetDates(h, kCreated, kCreated, QDateTime()), 0);
    in = IncludeTrailingPathDelimiter(tmp.filePath(QStringLiteral("in")));
    QDir().mkpath(in);
    for (qint64 org : {ids.School, ids.Kindergarten}) {
      TExportControl exp(db, TestContext(ids, org, tmp.path()));
      ASSERT_TRUE(exp.ExecuteExport(in, false, org, 0)) << exp.GetLastError().toStdString();
    }
    schoolFile = ExchangeFileName(kSchoolCode, kPeriod);
    kindergartenFile = ExchangeFileName(kKindergartenCode, kPeriod);
    // What the engine stores from the school's file; then the database loses
    // it, so the file is new.
    ASSERT_GT(db.FormHeaders_RemByOrgIdAndPeriod(ids.School, kPeriod), 0);
    {
      TImportControl engine(db, TestContext(ids, ids.Ministry, tmp.path()));
      TImportOptions o;
      o.SkipImported = false;
      const TImportSummary s = engine.ImportFiles({in + ExchangeFileName(kSchoolCode, kPeriod)}, o);
      ASSERT_EQ(s.Count(TImportStatus::Imported), 1) << s.Error.toStdString();
    }
    schoolValues = StoredValues(db, ids.School);
    ASSERT_GT(schoolValues.filter(QStringLiteral("0503769/")).size(), 1);
    ASSERT_GT(db.FormHeaders_RemByOrgIdAndPeriod(ids.School, kPeriod), 0);
    ASSERT_TRUE(StoredValues(db, ids.School).isEmpty());

    Session->MonthStr = QStringLiteral("12");
    Session->YearStr = QStringLiteral("2024");
    Session->ReportSetId = ids.ReportSet;
    Session->OrganizationId = ids.Ministry;
    Session->Mode = 0;
    Session->NoRemovableDrives = true;
    Session->SubdirsOnImport = false;
    Session->BackupOnImport = false;
    RegWriteCU(kRegKey, QStringLiteral("LastExportFolder"), in);
    qputenv("TMPDIR", tmp.filePath(QStringLiteral("t")).toUtf8());
    QDir().mkpath(tmp.filePath(QStringLiteral("t")));
  }
  void TearDown() override {
    if (w) w->close();
    w.reset();
    Flush();
    qunsetenv("TMPDIR");
  }
  TfrmImportMode& Open(bool selfMode = false) {
    if (w) w->close();
    w = std::make_unique<TfrmImportMode>();
    w->InitImportMode(selfMode, false);
    w->show();
    Flush();
    return *w;
  }
  // Chooses the folder and goes on to the institutions.
  TfrmImportMode& OpenOnFolder() {
    TfrmImportMode& f = Open();
    f.lvImportModeResources->setCurrentItem(f.lvImportModeResources->topLevelItem(1));
    f.tlbtnImportModeNext->trigger();
    return f;
  }
  // Row texts: institution, check state.
  static QStringList Rows(const TfrmImportMode& f) {
    QStringList out;
    for (int i = 0; i < f.lvImportModeOrg->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = f.lvImportModeOrg->topLevelItem(i);
      out << item->text(0) + (item->checkState(0) == Qt::Checked ? QStringLiteral(" [x]") : QStringLiteral(" [ ]"));
    }
    return out;
  }
  int RowOf(const TfrmImportMode& f, const QString& fileName) {
    for (int i = 0; i < f.Rows().size(); ++i)
      if (f.Rows()[i].Path.endsWith(fileName)) return i;
    return -1;
  }
  void Check(TfrmImportMode& f, const QString& fileName, bool on) {
    const int row = RowOf(f, fileName);
    ASSERT_GE(row, 0) << fileName.toStdString();
    f.lvImportModeOrg->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
  QString SchoolName() { return db.Organizations_GetNameById(ids.School); }
  QString KindergartenName() { return db.Organizations_GetNameById(ids.Kindergarten); }

  TTempHome home;
  TTestDb tdb;
  TdmDB& db = tdb.db();
  TExchangeIds ids;
  QTemporaryDir tmp;
  QString in, schoolFile, kindergartenFile;
  QStringList schoolValues;
  std::unique_ptr<TfrmImportMode> w;
  TDialogRecorder dialogs;
};

TEST_F(ImportWindow, EmptyChoicesAreRefusedWithTheirMessages) {
  TfrmImportMode& f = Open();
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Импорт"));
  EXPECT_EQ(f.FPageNumber, 1);
  EXPECT_EQ(f.pnlImportMode->text(), QStringLiteral(" Выбор ресурса "));
  ASSERT_EQ(f.lvImportModeResources->topLevelItemCount(), 2);
  EXPECT_EQ(f.lvImportModeResources->topLevelItem(0)->text(0), QStringLiteral("Сервер обмена"));
  EXPECT_FALSE(f.miImportModeExecuteAll->isVisible());  // offered at first in the own-reports mode only
  ASSERT_EQ(f.lvImportModeFormats->topLevelItemCount(), 1);
  EXPECT_EQ(f.lvImportModeFormats->topLevelItem(0)->text(0), QStringLiteral("Формат, используемый в системе RDX"));

  f.lvImportModeResources->setCurrentItem(nullptr);  // the offered folder put aside
  f.tlbtnImportModeNext->trigger();
  const QString empty = IncludeTrailingPathDelimiter(tmp.filePath(QStringLiteral("empty")));
  QDir().mkpath(empty);
  const QString gone = IncludeTrailingPathDelimiter(tmp.filePath(QStringLiteral("gone")));
  for (const QString& folder : {empty, gone}) {
    f.lvImportModeResources->topLevelItem(1)->setText(0, folder);
    f.lvImportModeResources->setCurrentItem(f.lvImportModeResources->topLevelItem(1));
    f.tlbtnImportModeNext->trigger();
  }
  EXPECT_EQ(dialogs.Texts(), (QStringList{QStringLiteral("Не выбран ресурс для импорта!"), QStringLiteral("Не найдены файлы с данными!"),
                                          QStringLiteral("Папка ") + gone +
                                              QStringLiteral(" недоступна!\rВыберите другую или вставьте необходимый носитель.")}));
  for (const TDialogRequest& d : dialogs.Shown) EXPECT_EQ(d.Title, QStringLiteral("Ошибка"));
  EXPECT_EQ(f.FPageNumber, 1);
}

// The window opens on the folder the program exports to (the one last chosen):
// "Вперед" lists the institutions whose files are there, the new ones checked,
// and "Выполнить" imports them, without a choice made first.
TEST_F(ImportWindow, TheExportFolderIsOfferedAndItsNewFilesAreChecked) {
  TfrmImportMode& f = Open();
  ASSERT_NE(f.lvImportModeResources->currentItem(), nullptr);
  EXPECT_EQ(f.lvImportModeResources->currentItem()->text(0), in);
  EXPECT_TRUE(f.tlbtnImportFolder->isVisible());
  QTest::keyClick(f.lvImportModeResources, Qt::Key_Return);  // Enter presses "Вперед"
  ASSERT_EQ(f.FPageNumber, 3) << dialogs.Texts().join('\n').toStdString();
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join('\n').toStdString();
  QStringList shown = Rows(f), expected{SchoolName() + QStringLiteral(" [x]"), KindergartenName() + QStringLiteral(" [ ]")};
  shown.sort();
  expected.sort();
  EXPECT_EQ(shown, expected);
  OnModal<TfrmConfirm>([&](TfrmConfirm* c) { c->btnOK->click(); });
  f.tlbtnImportModeExecute->trigger();
  EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join('\n').toStdString();
  EXPECT_EQ(StoredValues(db, ids.School), schoolValues);
}

TEST_F(ImportWindow, NewFilesAreCheckedImportAllStoresThemAndTheyAreListedAsImported) {
  TfrmImportMode& f = OpenOnFolder();
  ASSERT_EQ(f.FPageNumber, 3) << dialogs.Texts().join('\n').toStdString();
  EXPECT_EQ(f.pnlImportMode->text(), QStringLiteral(" Выбор учреждений "));
  ASSERT_EQ(f.lvImportModeOrg->columnCount(), 2);
  EXPECT_EQ(f.lvImportModeOrg->headerItem()->text(1), QStringLiteral("Дата изменения отчета"));
  QStringList expected{SchoolName() + QStringLiteral(" [x]"), KindergartenName() + QStringLiteral(" [ ]")};
  QStringList shown = Rows(f);
  shown.sort();
  expected.sort();
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(f.lvImportModeOrg->topLevelItem(RowOf(f, schoolFile))->text(1), QStringLiteral("20.12.2024 10:11:12"));
  EXPECT_TRUE(f.miImportModeExecuteAll->isVisible());
  EXPECT_FALSE(f.tlbtnImportPeriod->isVisible());

  // "Новые" keeps the new file only, and so does the file list; "Все" lists both again.
  f.miImportLastReports->trigger();
  EXPECT_EQ(Rows(f), QStringList{SchoolName() + QStringLiteral(" [x]")});
  ASSERT_EQ(f.Engine()->FilesList.size(), 1);
  EXPECT_TRUE(f.Engine()->FilesList[0].contains(schoolFile));
  f.miImportAllReports->trigger();
  EXPECT_EQ(f.lvImportModeOrg->topLevelItemCount(), 2);

  Check(f, schoolFile, false);
  f.miImportModeExecuteAll->trigger();
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Не выбраны учреждения для импорта!")});
  Check(f, schoolFile, true);

  QString caption, text;
  OnModal<TfrmConfirm>([&](TfrmConfirm* c) {
    caption = c->windowTitle();
    text = c->lblConfirm->text();
    EXPECT_EQ(c->btnCancel->text(), QStringLiteral("Подробнее"));
    c->btnOK->click();
  });
  f.miImportModeExecuteAll->trigger();
  EXPECT_EQ(caption, QStringLiteral("Информация"));
  EXPECT_EQ(text, QStringLiteral("Импорт отчетов успешно завершен!"));
  EXPECT_EQ(dialogs.Shown.size(), 1) << dialogs.Texts().join('\n').toStdString();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Импорт"));
  EXPECT_EQ(StoredValues(db, ids.School), schoolValues);
  ASSERT_FALSE(f.LastOutcome().LogLines.isEmpty());
  EXPECT_TRUE(f.LastOutcome().LogLines[0].startsWith(QStringLiteral("Успешно: ") + schoolFile));

  // A second opening lists the school's file as imported: nothing is checked.
  TfrmImportMode& again = OpenOnFolder();
  ASSERT_EQ(again.FPageNumber, 3);
  for (const QString& row : Rows(again)) EXPECT_TRUE(row.endsWith(QStringLiteral("[ ]"))) << row.toStdString();
  again.miImportLastReports->trigger();
  EXPECT_TRUE(Rows(again).isEmpty());
  again.miImportModeExecuteAll->trigger();
  EXPECT_EQ(dialogs.Texts().last(), QStringLiteral("Файлы с данными не найдены!"));
}

// A file refused by the engine is named with its reason, in the message and
// in the log; the other file is stored; no success is said.
TEST_F(ImportWindow, ARefusedFileIsShownWithItsReasonAndNoSuccess) {
  ASSERT_TRUE(db.FormHeaders_SetDateAccept(ids.Kindergarten, kPeriod, QDateTime(QDate(2025, 1, 10), QTime(12, 0))));
  TfrmImportMode& f = OpenOnFolder();
  ASSERT_EQ(f.FPageNumber, 3);
  Check(f, kindergartenFile, true);
  QString log;
  QColor red, green;
  bool confirmShown = false;
  QPointer<QTimer> noConfirm = OnModal<TfrmConfirm>([&](TfrmConfirm* c) {
    confirmShown = true;
    c->reject();
  });
  OnModal<TfrmLogi>([&](TfrmLogi* l) {
    EXPECT_EQ(l->windowTitle(), QStringLiteral("Информация"));
    log = LogText(l);
    red = LineColorIn(l, kindergartenFile);
    green = LineColorIn(l, schoolFile);
    if (!qEnvironmentVariable("RDX_SCREENSHOT_DIR").isEmpty())  // a picture of the log, when asked for
      l->grab().save(qEnvironmentVariable("RDX_SCREENSHOT_DIR") + QStringLiteral("/import-log.png"));
    l->btnOk->click();
  });
  f.miImportModeExecuteAll->trigger();
  delete noConfirm.data();
  EXPECT_FALSE(confirmShown);
  ASSERT_EQ(dialogs.Shown.size(), 1) << dialogs.Texts().join('\n').toStdString();
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  const QString message = dialogs.Shown[0].Text;
  EXPECT_FALSE(message.contains(QStringLiteral("успешно"))) << message.toStdString();
  EXPECT_TRUE(message.contains(kindergartenFile + QStringLiteral(" — Внимание! Отчет по указанному ниже учреждению принят 10.01.2025")))
      << message.toStdString();
  EXPECT_FALSE(message.contains(schoolFile)) << message.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Успешно: ") + schoolFile)) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Ошибка: ") + kindergartenFile + QStringLiteral(" — Внимание!"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Итого файлов: 2, загружено: 1, пропущено: 0, не загружено: 1"))) << log.toStdString();
  EXPECT_EQ(red, QColor(Qt::red));
  EXPECT_EQ(green, QColor(0, 128, 0));
  EXPECT_EQ(StoredValues(db, ids.School), schoolValues);
  // The window stays, its rows now say the school's file is imported.
  EXPECT_NE(f.result(), QDialog::Accepted);
  EXPECT_EQ(f.FPageNumber, 3);
  EXPECT_EQ(f.lvImportModeOrg->topLevelItem(RowOf(f, schoolFile))->checkState(0), Qt::Unchecked);
}

// Files are read by the field definitions the database has: the
// kindergarten's file with a number field as text is refused, naming the
// report, the field and both types; the school's file with a field its
// template lacks is stored, and the log names the field.
TEST_F(ImportWindow, FieldsAreReadByTheDatabasesDefinitionsAndTheLogNamesUnknownOnes) {
  const QDateTime later(QDate(2025, 3, 1), QTime(9, 0));
  QByteArray kindergarten = ReadBytes(in + kindergartenFile);
  const QByteArray number = "CODE=\"UF_3\" NAME=\"Поле\" VALTYPE=\"2\" VALUESTR=\"\" VALUEINT=\"0\" VALUEFLT=\"5\"";
  ASSERT_TRUE(kindergarten.contains(number)) << kindergarten.constData();
  kindergarten.replace(number, "CODE=\"UF_3\" NAME=\"Поле\" VALTYPE=\"0\" VALUESTR=\"пять\" VALUEINT=\"0\" VALUEFLT=\"0\"");
  WriteBytes(in + kindergartenFile, kindergarten, later);
  QByteArray school = ReadBytes(in + schoolFile);
  const qsizetype firstReport = school.indexOf("<REPORT ");
  ASSERT_GT(firstReport, 0);
  school.insert(school.indexOf(">\n", firstReport) + 2,
                "   <DATA CODE=\"UF_99\" NAME=\"Новое поле\" VALTYPE=\"2\" VALUESTR=\"\" VALUEINT=\"0\" VALUEFLT=\"12,5\"/>\n");
  WriteBytes(in + schoolFile, school, later);
  const QStringList kindergartenValues = StoredValues(db, ids.Kindergarten);

  TfrmImportMode& f = OpenOnFolder();
  ASSERT_EQ(f.FPageNumber, 3) << dialogs.Texts().join('\n').toStdString();
  for (const QString& row : Rows(f)) EXPECT_TRUE(row.endsWith(QStringLiteral("[x]"))) << row.toStdString();
  QString log;
  bool confirmShown = false;  // the success box: it must not come
  QPointer<QTimer> noConfirm = OnModal<TfrmConfirm>([&](TfrmConfirm* c) {
    confirmShown = true;
    c->btnOK->click();
  });
  OnModal<TfrmLogi>([&](TfrmLogi* l) {
    log = LogText(l);
    l->btnOk->click();
  });
  f.miImportModeExecuteAll->trigger();
  delete noConfirm.data();
  EXPECT_FALSE(confirmShown);
  ASSERT_EQ(dialogs.Shown.size(), 1) << dialogs.Texts().join('\n').toStdString();
  EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
  EXPECT_TRUE(dialogs.Shown[0].Text.contains(kindergartenFile + QStringLiteral(" — Поле UF_3 отчета 0503387: в файле это текст, а в "
                                                                               "шаблоне — дробное число. Файл не принят")))
      << dialogs.Shown[0].Text.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Успешно: ") + schoolFile)) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Предупреждение: ") + schoolFile + QStringLiteral(" — Поле UF_99 отчета 0503387 нет в шаблоне")))
      << log.toStdString();
  // The kindergarten's report and every definition are as they were; the school's new field is stored.
  EXPECT_EQ(StoredValues(db, ids.Kindergarten), kindergartenValues);
  QStringList expected = schoolValues;
  const QStringList stored = StoredValues(db, ids.School);
  const QStringList added = stored.filter(QStringLiteral(" value UF_99 |"));
  EXPECT_EQ(added.size(), 1);
  for (const QString& line : added) {
    EXPECT_TRUE(line.endsWith(QStringLiteral("UF_99 | Новое поле | 2 |  | 0 | 12.5"))) << line.toStdString();
    expected << line;
  }
  expected.sort();
  QStringList storedWithoutDates = stored, expectedWithoutDates = expected;
  for (QStringList* lines : {&storedWithoutDates, &expectedWithoutDates})
    for (QString& line : *lines) line = line.section(QStringLiteral(" created="), 0, 0);
  EXPECT_EQ(storedWithoutDates, expectedWithoutDates);
}

// The selective import stores only the report (and financing type) chosen.
TEST_F(ImportWindow, TheSelectionDialogImportsOnlyTheChosenReport) {
  const QString fin4 = db.Catalog_GetFieldById(QStringLiteral("FIN"), 4, QStringLiteral("CATELCODE")).toString();
  ASSERT_FALSE(fin4.isEmpty());
  const struct {
    const char* vidFO;
    int rowsPerSingle;  // rows the single-value report gets
  } cases[] = {{"0", 1}, {"1", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vidFO);
    ASSERT_GE(db.FormHeaders_RemByOrgIdAndPeriod(ids.School, kPeriod), 0);
    RegWriteCU(kRegKey, QStringLiteral("ImportSelectionVidFO"), QLatin1String(c.vidFO));
    TfrmImportMode& f = OpenOnFolder();
    ASSERT_EQ(f.FPageNumber, 3);
    QStringList offered, chosen;
    OnModal<TfrmImportSelectionDialog>([&](TfrmImportSelectionDialog* d) {
      EXPECT_EQ(d->windowTitle(), QStringLiteral("Выбор отчетов"));
      EXPECT_EQ(d->miShowWithFO->isChecked(), QLatin1String(c.vidFO) == QLatin1String("1"));
      QTreeWidget* list = d->lvImportSelectionDialog;
      EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Наименование отчета"));
      // "OK" without a checked row keeps the dialog open.
      d->tlbtnChoice->trigger();
      EXPECT_TRUE(d->isVisible());
      for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        const QString key = item->data(0, Qt::UserRole).toString();
        offered << key;
        if (key == QStringLiteral("0503387") || key == QStringLiteral("0503387;") + fin4) item->setCheckState(0, Qt::Checked);
      }
      OnModal<TfrmConfirm>([](TfrmConfirm* conf) { conf->btnOK->click(); });
      d->tlbtnChoice->trigger();
      chosen = d->SelectedReports;
    });
    f.miImportModeExecuteSelected->trigger();
    const QStringList stored = StoredValues(db, ids.School);
    EXPECT_TRUE(dialogs.Shown.isEmpty()) << dialogs.Texts().join('\n').toStdString();
    if (c.rowsPerSingle == 1) {
      EXPECT_EQ(offered, (QStringList{QStringLiteral("0503387"), QStringLiteral("0503769")}));
      EXPECT_EQ(chosen, QStringList{QStringLiteral("0503387")});
      // Both financing types of the single-value report, nothing of the multi-row one.
      EXPECT_EQ(stored, schoolValues.filter(QRegularExpression(QStringLiteral("^0503387/"))));
    } else {
      EXPECT_TRUE(offered.contains(QStringLiteral("0503387;") + fin4));
      EXPECT_TRUE(offered.contains(QStringLiteral("0503769;") + fin4));
      EXPECT_GT(offered.size(), 2);
      EXPECT_EQ(chosen, QStringList{QStringLiteral("0503387;") + fin4});
      EXPECT_EQ(stored, schoolValues.filter(QRegularExpression(QStringLiteral("^0503387/") + fin4 + QLatin1Char('/'))));
    }
    EXPECT_FALSE(stored.isEmpty());
  }
}

// An institution takes its own reports back: its own file only, the format
// page on the way, checks fixed on, the session month or every month.
TEST_F(ImportWindow, OwnReportsModeImportsTheOwnFile) {
  Session->Mode = 1;
  Session->OrganizationId = ids.School;
  Session->MonthStr = QStringLiteral("11");
  TfrmImportMode& f = Open(true);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Импорт (собственных отчетов)"));
  EXPECT_TRUE(f.miImportModeExecuteAll->isVisible());
  f.lvImportModeResources->setCurrentItem(f.lvImportModeResources->topLevelItem(1));
  f.tlbtnImportModeNext->trigger();
  ASSERT_EQ(f.FPageNumber, 2);
  EXPECT_EQ(f.pnlImportMode->text(), QStringLiteral(" Выбор формата "));
  EXPECT_EQ(f.lvImportModeFormats->currentItem(), f.lvImportModeFormats->topLevelItem(0));
  // November: the December file is not the month's.
  f.tlbtnImportModeNext->trigger();
  EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Не найдены файлы с данными!")});
  EXPECT_EQ(f.FPageNumber, 2);
  f.miImportAllPeriod->setChecked(true);
  f.tlbtnImportModeNext->trigger();
  ASSERT_EQ(f.FPageNumber, 3);
  EXPECT_TRUE(f.tlbtnImportPeriod->isVisible());
  ASSERT_EQ(f.lvImportModeOrg->columnCount(), 3);
  EXPECT_EQ(f.lvImportModeOrg->headerItem()->text(1), QStringLiteral("Период"));
  ASSERT_EQ(f.lvImportModeOrg->topLevelItemCount(), 1);  // the kindergarten's file is not the school's
  QTreeWidgetItem* row = f.lvImportModeOrg->topLevelItem(0);
  EXPECT_EQ(row->text(0), SchoolName());
  EXPECT_EQ(row->text(1), QStringLiteral("12.2024"));
  EXPECT_EQ(row->checkState(0), Qt::Checked);
  EXPECT_FALSE(row->flags() & Qt::ItemIsUserCheckable);
  EXPECT_EQ(f.Code_, kSchoolCode);
  // "За текущий период" lists November only: nothing.
  f.miImportNowPeriod->trigger();
  EXPECT_EQ(dialogs.Texts().last(), QStringLiteral("Не найдены файлы с данными!"));
  f.miImportAllPeriod->trigger();
  ASSERT_EQ(f.lvImportModeOrg->topLevelItemCount(), 1);

  QString text;
  OnModal<TfrmConfirm>([&](TfrmConfirm* c) {
    text = c->lblConfirm->text();
    c->btnOK->click();
  });
  f.miImportModeExecuteAll->trigger();
  EXPECT_EQ(text, QStringLiteral("Импорт отчетов успешно завершен!"));
  EXPECT_EQ(StoredValues(db, ids.School), schoolValues);
}

}  // namespace
