#pragma once
// "Разное": the database location, the exchange and update server connection,
// the periods of the background checks, display and export options. In its
// database-only form it is the way to correct the database path when the
// database cannot be opened at start-up.

#include <QComboBox>
#include <QDialog>

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// A drop-down list of colours: the sixteen standard ones by name, a colour
// outside them as "Другой", and "Выбрать..." to pick any colour.
class TColorBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TColorBox(QWidget* parent = nullptr);
  // Windows RGB value (low byte red), as the settings store keeps colours.
  uint32_t Color() const;
  void SetColor(uint32_t color);

 private:
  void Activated(int index);
  int custom_ = -1;        // index of the "Другой" item, -1 while there is none
  uint32_t previous_ = 0;  // the colour before "Выбрать..." was chosen
};

// The proxy the program's connections go through, as the environment gives it
// (https_proxy or HTTPS_PROXY, http_proxy or HTTP_PROXY, no_proxy or NO_PROXY):
// "https=host:port; http=host:port; кроме: list", without any user name or
// password of the address. "не задан" when neither proxy is set.
QString ProxyInEffect();

class TfrmOthers : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmOthers(QWidget* parent = nullptr);

  // Set by the caller before showing: only the database settings are offered.
  bool FOnlyDBSettings = false;
  // The database path when the window was shown.
  QString FOldDBPath;

  // Fills the window from the session and the settings store (done when the
  // window is shown); a user who is not an administrator cannot change the
  // database, the server address and the two login and export check boxes.
  void FormShow();
  // "OK": stores the settings (all but the path in the database-only form);
  // then a changed path asks for the end of the program: agreed, the path is
  // stored machine-wide ("rdx.fdb" and ".\rdx.fdb" delete the stored path so
  // that the default applies again), EndProgram() becomes true and the window
  // closes with Cancel; declined, the old path returns to its box and the
  // window closes with OK.
  void OKClick();
  // "Создать БД": a new database at the path of the box; the connection in use
  // is closed for it and opened again afterwards, whatever happens.
  void CreateDB();
  // "Настроить" of the proxy: tells where the proxy is set.
  void ProxyDetails();

  // True once the user agreed to end the program for a new database path. The
  // caller ends the program in order after this window is gone.
  bool EndProgram() const { return FEndProgram; }

  QGroupBox* gbDBSettings;
  QLineEdit* edtDBPath;
  QPushButton* btnCreateDB;
  QGroupBox* gbServerSettings;
  QLineEdit* edtServerHost;
  QCheckBox* edtUseHTTPS;
  QLineEdit* edtProxyUser;
  QLineEdit* edtProxyPsw;
  QLineEdit* edtProxyDetails;
  QPushButton* btnProxyDetails;
  QLineEdit* edtTimeouts;
  QLineEdit* edtServerCAFile;  // extra certificate authority of the server (PEM)
  QLineEdit* edtUpdatePrgInterval;
  QLineEdit* edtUpdateOtchInterval;
  QGroupBox* gbOtherSettings;
  QCheckBox* cbNoLoginAsUchr;
  QCheckBox* cbSubdirsOnImport;
  QCheckBox* cbIsThousandSeparator;
  QCheckBox* cbFullOrgName;
  QCheckBox* cbNoRemovableDrives;
  QCheckBox* cbNoErrorVisible;
  QCheckBox* cbExportFK_0503769_1214_otd;
  QRadioButton* rbPeriodBackUpUnlimited;  // "Неограниченный"
  QRadioButton* rbPeriodBackUpYear;       // "1 год"
  TColorBox* edtColorAutosum;
  TColorBox* edtColorFAutosum;
  TColorBox* edtColorControl;
  TColorBox* edtColorFControl;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;  // Enter moves to the next control

 private:
  bool FEndProgram = false;
  // The periods as shown (the stored values): a box that holds no number keeps them.
  int FUpdatePrgInterval = 0;
  int FUpdateOtchInterval = 0;
};

// True for the paths that mean the default database "rdx.fdb" in the working
// folder: "rdx.fdb", ".\rdx.fdb" and "./rdx.fdb", in any letter case.
bool IsDefaultDatabasePath(const QString& path);
