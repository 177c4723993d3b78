#include "app/ui/Others.h"

#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "update/HTTPManager.h"
#include "update/UpdInst.h"
#include "util/Utils.h"
#include "util/ui/ButtonRow.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------
// Colour box

namespace {

// Windows RGB values (low byte red).
QColor ToQColor(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
uint32_t FromQColor(const QColor& c) { return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16); }

const struct {
  uint32_t color;
  const char* name;
} kStandardColors[] = {
    {0x000000, "Черный"},      {0x000080, "Бордовый"},   {0x008000, "Зеленый"},       {0x008080, "Оливковый"},
    {0x800000, "Темно-синий"}, {0x800080, "Фиолетовый"}, {0x808000, "Сине-зеленый"},  {0x808080, "Серый"},
    {0xC0C0C0, "Серебристый"}, {0x0000FF, "Красный"},    {0x00FF00, "Салатовый"},     {0x00FFFF, "Желтый"},
    {0xFF0000, "Синий"},       {0xFF00FF, "Фуксия"},     {0xFFFF00, "Голубой"},       {0xFFFFFF, "Белый"},
};

QIcon Swatch(uint32_t color) {
  QPixmap p(16, 12);
  p.fill(ToQColor(color));
  QPainter painter(&p);
  painter.setPen(Qt::gray);
  painter.drawRect(0, 0, p.width() - 1, p.height() - 1);
  return QIcon(p);
}

const QString kPickColor = QStringLiteral("Выбрать...");

}  // namespace

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
  for (const auto& c : kStandardColors) addItem(Swatch(c.color), QString::fromUtf8(c.name), QVariant::fromValue(uint(c.color)));
  addItem(kPickColor);
  connect(this, &QComboBox::activated, this, &TColorBox::Activated);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && itemText(index) != kPickColor) previous_ = Color();
  });
}

uint32_t TColorBox::Color() const {
  const QVariant v = currentData();
  return v.isValid() ? uint32_t(v.toUInt()) : previous_;
}

void TColorBox::SetColor(uint32_t color) {
  color &= 0xFFFFFF;
  int index = findData(QVariant::fromValue(uint(color)));
  if (index < 0 || index == custom_) {
    if (custom_ < 0) {
      custom_ = count() - 1;  // before "Выбрать..."
      insertItem(custom_, QString());
    }
    setItemIcon(custom_, Swatch(color));
    setItemText(custom_, QStringLiteral("Другой"));
    setItemData(custom_, QVariant::fromValue(uint(color)));
    index = custom_;
  }
  setCurrentIndex(index);
  previous_ = color;
}

void TColorBox::Activated(int index) {
  if (itemText(index) != kPickColor) return;
  const uint32_t before = previous_;
  const QColor chosen = QColorDialog::getColor(ToQColor(before), this, QStringLiteral("Цвет"));
  SetColor(chosen.isValid() ? FromQColor(chosen) : before);
}

// ---------------------------------------------------------------------------
// Proxy and paths

// The environment's proxy as the HTTP client will use it.
QString ProxyInEffect() {
  QString details;
  return THTTPManager::Instance().GetProxyInfo(&details) ? details : QStringLiteral("не задан");
}

bool IsDefaultDatabasePath(const QString& path) {
  const QString p = path.trimmed();
  for (const char* d : {"rdx.fdb", ".\\rdx.fdb", "./rdx.fdb"})
    if (p.compare(QLatin1String(d), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// ---------------------------------------------------------------------------
// The window

namespace {

QCheckBox* CheckBox(const char* name, const char* caption, QWidget* parent) {
  auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

QLineEdit* Edit(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

TColorBox* ColorBox(const char* name, QWidget* parent) {
  auto* c = new TColorBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

// The check boxes and the per-user values they stand for.
struct TFlag {
  QCheckBox* TfrmOthers::*box;
  const char* value;
};
const TFlag kFlags[] = {
    {&TfrmOthers::cbNoLoginAsUchr, "NoLoginAsUchr"},
    {&TfrmOthers::cbSubdirsOnImport, "SubdirsOnImport"},
    {&TfrmOthers::cbIsThousandSeparator, "IsThousandSeparator"},
    {&TfrmOthers::cbFullOrgName, "FullOrgName"},
    {&TfrmOthers::cbNoRemovableDrives, "NoRemovableDrives"},
    {&TfrmOthers::cbNoErrorVisible, "NoErrorVisible"},
    {&TfrmOthers::cbExportFK_0503769_1214_otd, "ExportFK_0503769_1214_otd"},
};

// The colour boxes, their values and the colours used when a value is missing.
struct TColorValue {
  TColorBox* TfrmOthers::*box;
  const char* value;
  uint32_t def;
};
const TColorValue kColors[] = {
    {&TfrmOthers::edtColorAutosum, "ColorAutosum", 65535},
    {&TfrmOthers::edtColorFAutosum, "ColorFAutosum", 0},
    {&TfrmOthers::edtColorControl, "ColorControl", 128},
    {&TfrmOthers::edtColorFControl, "ColorFControl", 16777215},
};

void Store(const char* name, const QString& value) { RegWriteCU(kRegKey, QString::fromLatin1(name), value); }

// A period box as a number of minutes; `current` when it holds none.
int Period(const QLineEdit* box, int current) {
  bool ok = false;
  const int v = box->text().trimmed().toInt(&ok);
  return ok && v >= 0 ? v : current;
}

}  // namespace

TfrmOthers::TfrmOthers(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmOthers"));
  setWindowTitle(QStringLiteral("Разное"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  // The database.
  gbDBSettings = new QGroupBox(QStringLiteral("Настройки базы данных"), this);
  gbDBSettings->setObjectName(QStringLiteral("gbDBSettings"));
  edtDBPath = Edit("edtDBPath", gbDBSettings);
  edtDBPath->setMinimumWidth(360);
  btnCreateDB = new QPushButton(QStringLiteral("Создать БД"), gbDBSettings);
  btnCreateDB->setObjectName(QStringLiteral("btnCreateDB"));
  btnCreateDB->setAutoDefault(false);
  auto* db = new QHBoxLayout(gbDBSettings);
  db->addWidget(new QLabel(QStringLiteral("Путь к БД:"), gbDBSettings));
  db->addWidget(edtDBPath, 1);
  db->addWidget(btnCreateDB);

  // The exchange and update server.
  gbServerSettings = new QGroupBox(QStringLiteral(" Настройки сервера обмена и обновления"), this);
  gbServerSettings->setObjectName(QStringLiteral("gbServerSettings"));
  edtServerHost = Edit("edtServerHost", gbServerSettings);
  edtUseHTTPS = CheckBox("edtUseHTTPS", "Использовать протокол HTTPS (рекомендуется)", gbServerSettings);
  edtProxyUser = Edit("edtProxyUser", gbServerSettings);
  edtProxyPsw = Edit("edtProxyPsw", gbServerSettings);
  edtProxyPsw->setEchoMode(QLineEdit::Password);
  edtProxyDetails = Edit("edtProxyDetails", gbServerSettings);
  edtProxyDetails->setReadOnly(true);
  edtProxyDetails->setText(QStringLiteral("не задан"));
  btnProxyDetails = new QPushButton(QStringLiteral("Настроить"), gbServerSettings);
  btnProxyDetails->setObjectName(QStringLiteral("btnProxyDetails"));
  btnProxyDetails->setAutoDefault(false);
  edtTimeouts = Edit("edtTimeouts", gbServerSettings);
  edtServerCAFile = Edit("edtServerCAFile", gbServerSettings);
  edtServerCAFile->setPlaceholderText(QStringLiteral("системные сертификаты"));
  edtUpdatePrgInterval = Edit("edtUpdatePrgInterval", gbServerSettings);
  edtUpdateOtchInterval = Edit("edtUpdateOtchInterval", gbServerSettings);
  auto* server = new QGridLayout(gbServerSettings);
  int row = 0;
  server->addWidget(new QLabel(QStringLiteral("Адрес сервера:"), gbServerSettings), row, 0);
  server->addWidget(edtServerHost, row++, 1, 1, 3);
  server->addWidget(edtUseHTTPS, row++, 1, 1, 3);
  server->addWidget(new QLabel(QStringLiteral("Имя пользователя:"), gbServerSettings), row, 0);
  server->addWidget(edtProxyUser, row, 1);
  server->addWidget(new QLabel(QStringLiteral("Пароль:"), gbServerSettings), row, 2);
  server->addWidget(edtProxyPsw, row++, 3);
  auto* proxy = new QHBoxLayout;
  proxy->addWidget(edtProxyDetails, 1);
  proxy->addWidget(btnProxyDetails);
  server->addWidget(new QLabel(QStringLiteral("Прокси:"), gbServerSettings), row, 0);
  server->addLayout(proxy, row++, 1, 1, 3);
  server->addWidget(new QLabel(QStringLiteral("Сертификат центра сертификации сервера (PEM):"), gbServerSettings), row, 0);
  server->addWidget(edtServerCAFile, row++, 1, 1, 3);
  const auto wide = [&](const char* caption, QLineEdit* box) {
    server->addWidget(new QLabel(QString::fromUtf8(caption), gbServerSettings), row, 0, 1, 3);
    server->addWidget(box, row++, 3);
  };
  wide("Таймаут соединения/приема/передачи (в минутах через ;):", edtTimeouts);
  wide("Периодичность проверки обновлений программы (в минутах):", edtUpdatePrgInterval);
  wide("Периодичность проверки обновлений отчетов (в минутах):", edtUpdateOtchInterval);

  // Display and export options.
  gbOtherSettings = new QGroupBox(QStringLiteral("Дополнительные настройки"), this);
  gbOtherSettings->setObjectName(QStringLiteral("gbOtherSettings"));
  cbNoLoginAsUchr = CheckBox("cbNoLoginAsUchr", "Не использовать логин для входа как код учреждения", gbOtherSettings);
  cbSubdirsOnImport = CheckBox("cbSubdirsOnImport", "Создавать подкаталоги при экспорте на съемный носитель", gbOtherSettings);
  cbIsThousandSeparator =
      CheckBox("cbIsThousandSeparator", "Использовать разделитель групп разрядов в суммах", gbOtherSettings);
  cbFullOrgName = CheckBox("cbFullOrgName", "Полное наименование учреждения в заголовках отчетов", gbOtherSettings);
  cbNoRemovableDrives =
      CheckBox("cbNoRemovableDrives", "Не показывать съемные накопители при импорте/экспорте", gbOtherSettings);
  cbNoErrorVisible = CheckBox("cbNoErrorVisible", "Отключить отображение ошибок КС", gbOtherSettings);
  cbExportFK_0503769_1214_otd = CheckBox(
      "cbExportFK_0503769_1214_otd",
      "Экспорт ФК: показать отдельно строки с ненулевыми графами 12-14 счетов x40140/60 в формах 0503769/169",
      gbOtherSettings);
  rbPeriodBackUpUnlimited = new QRadioButton(QStringLiteral("Неограниченный"), gbOtherSettings);
  rbPeriodBackUpUnlimited->setObjectName(QStringLiteral("rbPeriodBackUpUnlimited"));
  rbPeriodBackUpYear = new QRadioButton(QStringLiteral("1 год"), gbOtherSettings);
  rbPeriodBackUpYear->setObjectName(QStringLiteral("rbPeriodBackUpYear"));
  edtColorAutosum = ColorBox("edtColorAutosum", gbOtherSettings);
  edtColorFAutosum = ColorBox("edtColorFAutosum", gbOtherSettings);
  edtColorControl = ColorBox("edtColorControl", gbOtherSettings);
  edtColorFControl = ColorBox("edtColorFControl", gbOtherSettings);
  auto* other = new QGridLayout(gbOtherSettings);
  row = 0;
  for (const TFlag& f : kFlags) other->addWidget(this->*f.box, row++, 0, 1, 5);
  auto* backup = new QHBoxLayout;
  backup->addWidget(rbPeriodBackUpUnlimited);
  backup->addWidget(rbPeriodBackUpYear);
  backup->addStretch();
  other->addWidget(new QLabel(QStringLiteral("Период хранения архивов:"), gbOtherSettings), row, 0);
  other->addLayout(backup, row++, 1, 1, 4);
  const auto colors = [&](const char* caption, TColorBox* background, TColorBox* text) {
    other->addWidget(new QLabel(QString::fromUtf8(caption), gbOtherSettings), row, 0);
    other->addWidget(new QLabel(QStringLiteral("фон"), gbOtherSettings), row, 1);
    other->addWidget(background, row, 2);
    other->addWidget(new QLabel(QStringLiteral("текст"), gbOtherSettings), row, 3);
    other->addWidget(text, row++, 4);
  };
  colors("Цвет ячеек автосуммирования:", edtColorAutosum, edtColorFAutosum);
  colors("Цвет ячеек контроля:", edtColorControl, edtColorFControl);

  const TOkCancelButtons okCancel = MakeOkCancelButtons(this);
  btnOK = okCancel.OK;
  btnCancel = okCancel.Cancel;
  btnCancel->setAutoDefault(false);
  QHBoxLayout* buttons = OkCancelRow(okCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbDBSettings);
  layout->addWidget(gbServerSettings);
  layout->addWidget(gbOtherSettings);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // sized to what is shown

  connect(btnOK, &QPushButton::clicked, this, &TfrmOthers::OKClick);
  connect(btnCreateDB, &QPushButton::clicked, this, &TfrmOthers::CreateDB);
  connect(btnProxyDetails, &QPushButton::clicked, this, &TfrmOthers::ProxyDetails);
}

void TfrmOthers::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  FormShow();
  adjustSize();
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TfrmOthers::FormShow() {
  FOldDBPath = Session ? Session->DBPath : QString();
  edtDBPath->setText(FOldDBPath);
  gbServerSettings->setVisible(!FOnlyDBSettings);
  gbOtherSettings->setVisible(!FOnlyDBSettings);
  if (FOnlyDBSettings) {
    edtDBPath->setEnabled(true);
    btnCreateDB->setEnabled(true);
    return;
  }
  const TSession* s = Session;
  const QString host = s ? s->ServerHost : QString();
  edtServerHost->setText(host);
  edtUseHTTPS->setChecked(host.toUpper().contains(QLatin1String("HTTPS://")));
  edtProxyDetails->setText(ProxyInEffect());
  edtProxyUser->setText(s ? s->ProxyUser : QString());
  edtProxyPsw->setText(s ? s->ProxyPsw : QString());
  edtTimeouts->setText(RegReadCU(kRegKey, QStringLiteral("Timeouts")));
  edtServerCAFile->setText(RegReadCU(kRegKey, QStringLiteral("ServerCAFile")));
  // The stored periods: the session may hold a period switched off for this
  // run only ("-disableautoupdate"), which must not become the stored one.
  FUpdatePrgInterval = int(RegReadIntCU(QStringLiteral("UpdatePrgInterval"), 30));
  FUpdateOtchInterval = int(RegReadIntCU(QStringLiteral("UpdateOtchInterval"), 30));
  edtUpdatePrgInterval->setText(QString::number(FUpdatePrgInterval));
  edtUpdateOtchInterval->setText(QString::number(FUpdateOtchInterval));
  for (const TFlag& f : kFlags) (this->*f.box)->setChecked(RegReadBoolCU(QString::fromLatin1(f.value), false));
  const QString backup = RegReadCU(kRegKey, QStringLiteral("PeriodBackUp"));
  (backup.isEmpty() || backup == QLatin1String("1") ? rbPeriodBackUpYear : rbPeriodBackUpUnlimited)->setChecked(true);
  for (const TColorValue& c : kColors) {
    const qint64 v = RegReadIntCU(QString::fromLatin1(c.value), -1);
    (this->*c.box)->SetColor(v >= 0 && v <= 0xFFFFFF ? uint32_t(v) : c.def);
  }
  // Where the data lives, which server is trusted and how a login is read are
  // the administrator's to decide.
  const bool admin = s && s->Mode == 0;
  for (QWidget* w : {static_cast<QWidget*>(edtDBPath), static_cast<QWidget*>(btnCreateDB),
                     static_cast<QWidget*>(edtServerHost), static_cast<QWidget*>(edtServerCAFile),
                     static_cast<QWidget*>(cbNoLoginAsUchr),
                     static_cast<QWidget*>(cbSubdirsOnImport)})
    w->setEnabled(admin);
}

void TfrmOthers::OKClick() {
  if (!FOnlyDBSettings) {
    Store("ServerHost", MakeServerURL(edtServerHost->text().trimmed(), edtUseHTTPS->isChecked()));
    Store("ServerCAFile", edtServerCAFile->text().trimmed());
    Store("ProxyUser", edtProxyUser->text());
    Store("ProxyPsw", edtProxyPsw->text());
    Store("Timeouts", edtTimeouts->text());
    const int prg = Period(edtUpdatePrgInterval, FUpdatePrgInterval);
    const int otch = Period(edtUpdateOtchInterval, FUpdateOtchInterval);
    Store("UpdatePrgInterval", QString::number(prg));
    Store("UpdateOtchInterval", QString::number(otch));
    if (Session) {
      Session->UpdatePrgInterval = prg;
      Session->UpdateOtchInterval = otch;
    }
    for (const TFlag& f : kFlags) Store(f.value, RegBoolText((this->*f.box)->isChecked()));
    Store("PeriodBackUp", RegBoolText(rbPeriodBackUpYear->isChecked()));
    for (const TColorValue& c : kColors) Store(c.value, QString::number((this->*c.box)->Color()));
  }
  const QString path = edtDBPath->text().trimmed();
  if (path == FOldDBPath) {
    accept();
    return;
  }
  if (!TUtils::ConfirmationDialog(
          QStringLiteral("Для сохранения изменений необходимо перезагрузить программу. Завершить работу?"))) {
    edtDBPath->setText(FOldDBPath);
    accept();
    return;
  }
  if (IsDefaultDatabasePath(path)) {
    // Nothing stored means the default; a value that cannot be deleted is overwritten.
    if (!RegReadLM(kRegKey, QStringLiteral("Base")).isEmpty() && !RegDeleteLM(kRegKey, QStringLiteral("Base")))
      RegWriteLM(kRegKey, QStringLiteral("Base"), path);
  } else {
    RegWriteLM(kRegKey, QStringLiteral("Base"), path);
  }
  // The program ends even when the path could not be stored (the store said why).
  FEndProgram = true;
  reject();
}

void TfrmOthers::CreateDB() {
  if (!dmDB) return;
  const bool wasConnected = dmDB->Connected();
  const QString oldName = dmDB->DatabaseName();
  if (wasConnected) dmDB->DisconnectDB();
  dmDB->SetDatabaseName(TdmDB::NormalizeDatabaseName(edtDBPath->text().trimmed()));
  TUpdInst inst(*dmDB);
  const bool created = inst.CreateNewDB();
  // The connection in use comes back before anything is said.
  dmDB->SetDatabaseName(oldName);
  const bool reconnected = !wasConnected || dmDB->ConnectDB();
  if (created)
    TUtils::InformationDialog(QStringLiteral("База данных успешно создана!"));
  else
    TUtils::ErrorDialog(inst.GetLastError(), QStringLiteral("Ошибка создания БД"));
  if (!reconnected) TUtils::ErrorDialog(dmDB->GetLastError());
}

void TfrmOthers::ProxyDetails() {
  TUtils::InformationDialog(QStringLiteral(
      "Прокси-сервер задается переменными окружения https_proxy, http_proxy и no_proxy\r"
      "(например, в файле ~/.profile). Изменения действуют после перезапуска программы."));
}

void TfrmOthers::keyPressEvent(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(e);
}
