#include "admin/ui/ReportVersionDialog.h"

#include "db/DBManager.h"
#include "util/Utils.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>

TfrmReportVersionDialog::TfrmReportVersionDialog(QWidget* parent) : TfrmListElementDialog(parent) {
  setObjectName(QStringLiteral("frmReportVersionDialog"));
  dtpDateFrom = AddDate(QStringLiteral("Дата начала:"), QStringLiteral("dtpDateFrom"));
  dtpDateTo = AddDate(QStringLiteral("Дата окончания:"), QStringLiteral("dtpDateTo"));
  edtVersion = AddLimitedLine(QStringLiteral("Версия:"), QStringLiteral("edtVersion"), TdmDB::kReportVersionLength,
                              QStringLiteral("Версия"));
  lblRefused = Hint();
  resize(320, 160);
}

void TfrmReportVersionDialog::MakeCreateDialog(qint64 reportId) {
  setWindowTitle(QStringLiteral("Добавление версии"));
  dtpDateFrom->setDate(QDate::currentDate());
  dtpDateTo->setDate(QDate::currentDate());
  edtVersion->clear();
  lblRefused->clear();
  CurrentReportId = reportId;
  CurrentReportVersionId = -1;
}

void TfrmReportVersionDialog::MakeModifyDialog(qint64 reportVersionId, const QDate& dateFrom, const QDate& dateTo,
                                               const QString& ver) {
  setWindowTitle(QStringLiteral("Редактирование версии"));
  dtpDateFrom->setDate(dateFrom);
  dtpDateTo->setDate(dateTo);
  edtVersion->setText(ver);
  lblRefused->clear();
  CurrentReportVersionId = reportVersionId;
}

bool TfrmReportVersionDialog::Store() {
  const QDate from = dtpDateFrom->date(), to = dtpDateTo->date();
  const QString ver = edtVersion->text();
  const QString refused = TdmDB::ReportConfig_CheckVersion(from, to, ver);
  if (!refused.isEmpty()) {
    TUtils::ErrorDialog(refused);
    return false;
  }
  if (!dmDB) return false;
  if (CurrentReportVersionId >= 0) {
    // Narrowing a version (splitting one passes through that) leaves the
    // stored reports outside its new dates without a template: say how many.
    const qint64 uncovered = dmDB->ReportVersions_CountUncovered(CurrentReportVersionId, from, to);
    if (uncovered < 0) {
      TUtils::ErrorDialog(dmDB->GetLastError());
      return false;
    }
    if (uncovered > 0 &&
        !TUtils::ConfirmationDialog(
            QStringLiteral("После изменения дат версии \"%1\" %2 за периоды вне новых дат останутся без шаблона.\rСохранить изменение?")
                .arg(ver, TUtils::CountText(uncovered, QStringLiteral("сохраненный отчет"), QStringLiteral("сохраненных отчета"),
                                            QStringLiteral("сохраненных отчетов"))),
            2))
      return false;
  }
  const qint64 res = CurrentReportVersionId < 0 ? dmDB->ReportVersions_Add(CurrentReportId, from, to, ver)
                                                : dmDB->ReportVersions_Mod(CurrentReportVersionId, from, to, ver);
  if (res < 0) {
    ShowStoreFailure();
    return false;
  }
  return true;
}
