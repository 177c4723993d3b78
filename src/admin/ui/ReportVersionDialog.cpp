#include "admin/ui/ReportVersionDialog.h"

#include "admin/ui/ReportConfigElementDialog.h"
#include "db/DBManager.h"
#include "util/Utils.h"
#include "util/ui/ButtonRow.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmReportVersionDialog::TfrmReportVersionDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmReportVersionDialog"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  const auto dateEdit = [this](const char* name) {
    auto* edit = new QDateEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edit->setCalendarPopup(true);
    edit->installEventFilter(this);
    return edit;
  };
  dtpDateFrom = dateEdit("dtpDateFrom");
  dtpDateTo = dateEdit("dtpDateTo");
  edtVersion = new QLineEdit(this);
  edtVersion->setObjectName(QStringLiteral("edtVersion"));
  edtVersion->installEventFilter(this);
  form->addRow(QStringLiteral("Дата начала:"), dtpDateFrom);
  form->addRow(QStringLiteral("Дата окончания:"), dtpDateTo);
  form->addRow(QStringLiteral("Версия:"), edtVersion);
  layout->addLayout(form);
  lblRefused = new QLabel(this);
  lblRefused->setObjectName(QStringLiteral("lblRefused"));
  lblRefused->setStyleSheet(QStringLiteral("color: #b00000"));
  lblRefused->setWordWrap(true);
  layout->addWidget(lblRefused);
  LimitLineEdit(edtVersion, TdmDB::kReportVersionLength, QStringLiteral("Версия"), lblRefused);
  const TOkCancelButtons buttons = MakeOkCancelButtons(this);
  btnOK = buttons.OK;
  btnCancel = buttons.Cancel;
  layout->addLayout(OkCancelRow(buttons));
  connect(btnOK, &QPushButton::clicked, this, &TfrmReportVersionDialog::Accept);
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

void TfrmReportVersionDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  dtpDateFrom->setFocus();
}

bool TfrmReportVersionDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmReportVersionDialog::Accept() {
  const QDate from = dtpDateFrom->date(), to = dtpDateTo->date();
  const QString ver = edtVersion->text();
  const QString refused = TdmDB::ReportConfig_CheckVersion(from, to, ver);
  if (!refused.isEmpty()) {
    TUtils::ErrorDialog(refused);
    return;
  }
  if (!dmDB) return;
  if (CurrentReportVersionId >= 0) {
    // Narrowing a version (splitting one passes through that) leaves the
    // stored reports outside its new dates without a template: say how many.
    const qint64 uncovered = dmDB->ReportVersions_CountUncovered(CurrentReportVersionId, from, to);
    if (uncovered < 0) {
      TUtils::ErrorDialog(dmDB->GetLastError());
      return;
    }
    if (uncovered > 0 &&
        !TUtils::ConfirmationDialog(
            QStringLiteral("После изменения дат версии \"%1\" %2 за периоды вне новых дат останутся без шаблона.\rСохранить изменение?")
                .arg(ver, TUtils::CountText(uncovered, QStringLiteral("сохраненный отчет"), QStringLiteral("сохраненных отчета"),
                                            QStringLiteral("сохраненных отчетов"))),
            2))
      return;
  }
  const qint64 res = CurrentReportVersionId < 0 ? dmDB->ReportVersions_Add(CurrentReportId, from, to, ver)
                                                : dmDB->ReportVersions_Mod(CurrentReportVersionId, from, to, ver);
  if (res < 0) {
    TUtils::ErrorDialog(dmDB->GetLastError());
    return;
  }
  accept();
}
