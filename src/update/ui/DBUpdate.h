#pragma once
// The database update window and the administrator's commands around it:
// the structure update by hand, the restore from an archive, and the update
// the program runs when it starts.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TfrmDBUpdate : public QDialog {
  Q_OBJECT
 public:
  // `current`: the database's structure version; `distrib`: that of "DBVERSION".
  TfrmDBUpdate(const QString& current, const QString& distrib, QWidget* parent = nullptr);
  QCheckBox* cbFullUpd;
  QCheckBox* cbDoBackup;
  QCheckBox* cbDoSweep;
  QLineEdit* edtCurrent;
  QLineEdit* edtDistrib;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

// "Обновление базы данных": reopens the connection, shows the window and on OK
// runs the update with its options; the outcome is shown in a dialog.
void DBUpdateCommand(QWidget* parent);
// "Восстановить базу данных из архива": the user picks a ".FDK" file of the
// backup folder; TUpdInst::RestoreDBFileAndUpdate restores it (the file kept, only
// an RDX archive, the database saved to BACKUP/ first) and updates an older
// structure. A server database is restored beside the working one.
void DBRestoreCommand(QWidget* parent);
// The update at start-up (full update off, backup on): an error dialog on
// failure. True when the structure was updated (the default user is read again then).
bool StartupDBUpdate();
