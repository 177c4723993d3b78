#include "update/ui/DBUpdate.h"

#include "db/DBManager.h"
#include "update/UpdInst.h"
#include "util/Utils.h"
#include "util/ui/ButtonRow.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kUpdated = QStringLiteral("Обновление базы данных успешно выполнено!");

QCheckBox* Check(QWidget* parent, const char* name, const char* text) {
  auto* cb = new QCheckBox(QString::fromUtf8(text), parent);
  cb->setObjectName(QLatin1String(name));
  cb->setChecked(false);
  return cb;
}

QLineEdit* Version(QWidget* parent, const char* name, const QString& text) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(QLatin1String(name));
  e->setReadOnly(true);
  e->setAlignment(Qt::AlignCenter);
  return e;
}

// Runs the update and shows its outcome; true when it succeeded.
bool RunUpdate(bool full, bool backup, bool sweep) {
  TUpdInst inst(*dmDB);
  if (!inst.UpdateDB(full, backup, sweep)) {
    TUtils::ErrorDialog(inst.GetLastError(), QStringLiteral("Ошибка обновления БД"));
    return false;
  }
  TUtils::InformationDialog(inst.GetLastError());
  return true;
}

}  // namespace

TfrmDBUpdate::TfrmDBUpdate(const QString& current, const QString& distrib, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmDBUpdate"));
  setWindowTitle(QStringLiteral("Обновление базы данных"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* options = new QGroupBox(QStringLiteral("Параметры обновления"), this);
  cbFullUpd = Check(options, "cbFullUpd", "  Полное обновление");
  cbDoBackup = Check(options, "cbDoBackup", "  Предварительно создать архив");
  cbDoSweep = Check(options, "cbDoSweep", "  Сжатие после обновления");
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->addWidget(cbFullUpd);
  optionsLayout->addWidget(cbDoBackup);
  optionsLayout->addWidget(cbDoSweep);

  auto* versions = new QGroupBox(QStringLiteral("Версия базы данных"), this);
  edtCurrent = Version(versions, "edtCurrent", current);
  edtDistrib = Version(versions, "edtDistrib", distrib);
  auto* grid = new QGridLayout(versions);
  grid->addWidget(new QLabel(QStringLiteral("текущая"), versions), 0, 0, Qt::AlignCenter);
  grid->addWidget(new QLabel(QStringLiteral("дистрибутивная "), versions), 0, 1, Qt::AlignCenter);
  grid->addWidget(edtCurrent, 1, 0);
  grid->addWidget(edtDistrib, 1, 1);

  const TOkCancelButtons okCancel = MakeOkCancelButtons(this);
  btnOK = okCancel.OK;
  btnCancel = okCancel.Cancel;
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  QHBoxLayout* buttons = OkCancelRow(okCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(options);
  layout->addWidget(versions);
  layout->addLayout(buttons);
  setFixedSize(sizeHint());
}

void DBUpdateCommand(QWidget* parent) {
  dmDB->DisconnectDB();
  if (!dmDB->ConnectDB()) {
    TUtils::ErrorDialog(dmDB->GetLastError(), QStringLiteral("Ошибка обновления БД"));
    return;
  }
  TfrmDBUpdate form(dmDB->SetDBVersion(), QString::number(ReadDBVersionFile()), parent);
  if (form.exec() != QDialog::Accepted) return;
  RunUpdate(form.cbFullUpd->isChecked(), form.cbDoBackup->isChecked(), form.cbDoSweep->isChecked());
}

void DBRestoreCommand(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Восстановить базу данных из архива"), BackupDirPath(),
                     QStringLiteral("Архивы базы данных (*.FDK *.fdk)"));
  dialog.setObjectName(QStringLiteral("dlgOpenBackup"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString file = dialog.selectedFiles().first();
  TUpdInst inst(*dmDB);
  if (!inst.RestoreDBFileAndUpdate(file, true)) {
    TUtils::ErrorDialog(inst.GetLastError(), inst.UpdateFailed() ? QStringLiteral("Ошибка обновления БД")
                                                                 : QStringLiteral("Ошибка восстановления БД"));
    return;
  }
  // A server database is unchanged: the message names the restored copy.
  TUtils::InformationDialog(inst.RestoredDatabase().isEmpty() ? QStringLiteral("Восстановление из архива успешно выполнено!")
                                                              : inst.GetLastError());
}

bool StartupDBUpdate() {
  TUpdInst inst(*dmDB);
  if (!inst.UpdateDB(false, true, false)) {
    TUtils::ErrorDialog(inst.GetLastError(), QStringLiteral("Ошибка обновления БД"));
    return false;
  }
  return inst.GetLastError() == kUpdated;
}
