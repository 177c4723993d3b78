#include "admin/ui/Users.h"

#include "core/Session.h"
#include "db/DBManager.h"
#include "util/Utils.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

namespace {

// The name's column is VARCHAR(100). A password is stored as Base64 of its
// bytes (one a character) in a column of 200: 150 characters fill it.
constexpr int kNameLength = 100;
constexpr int kPasswordLength = 150;

}  // namespace

TfrmUsersDialog::TfrmUsersDialog(QWidget* parent) : TfrmListElementDialog(parent) {
  setObjectName(QStringLiteral("frmUsersDialog"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  edtUserName = AddLine(QStringLiteral("Имя пользователя:"), QStringLiteral("edtUserName"), kNameLength);
  edtPassword = AddLine(QStringLiteral("Пароль:"), QStringLiteral("edtPassword"), kPasswordLength);
  edtPassword->setEchoMode(QLineEdit::Password);
  cbMode = new QComboBox(this);
  cbMode->setObjectName(QStringLiteral("cbMode"));
  cbMode->addItems({QStringLiteral("Администратор"), QStringLiteral("Подготовка отчетов"), QStringLiteral("Прием отчетов")});
  AddRow(QStringLiteral("Режим:"), cbMode);
  setMinimumWidth(360);
  MakeCreateDialog();
}

void TfrmUsersDialog::MakeCreateDialog() {
  setWindowTitle(QStringLiteral("Добавление пользователя"));
  FId = -1;
  FStoredName.clear();
  edtUserName->clear();
  edtPassword->clear();
  edtPassword->setPlaceholderText(QString());
  cbMode->setCurrentIndex(0);
}

void TfrmUsersDialog::MakeModifyDialog(qint64 id, const QString& userName, int mode) {
  setWindowTitle(QStringLiteral("Редактирование пользователя"));
  FId = id;
  FStoredName = userName;
  edtUserName->setText(userName);
  edtPassword->clear();
  edtPassword->setPlaceholderText(QStringLiteral("не менять"));
  cbMode->setCurrentIndex(qBound(0, mode, 2));
}

void TfrmUsersDialog::showEvent(QShowEvent* event) {
  TfrmListElementDialog::showEvent(event);
  edtUserName->setFocus();
}

bool TfrmUsersDialog::Store() {
  const auto refuse = [](QLineEdit* field, const QString& text) {
    TUtils::ErrorDialog(text, QStringLiteral("Ошибка"));
    field->setFocus();
    return false;
  };
  const QString name = edtUserName->text();
  const QString password = edtPassword->text();
  // Modifying with an empty password box keeps the current password, unless the
  // name changes: a password equal to the old name is stored as "same as the
  // name", which a new name would change.
  const bool keep = FId >= 0 && password.isEmpty() && name == FStoredName;
  if (name.isEmpty()) return refuse(edtUserName, QStringLiteral("Не указано имя пользователя!"));
  if (!keep && password.isEmpty()) return refuse(edtPassword, QStringLiteral("Не указан пароль пользователя!"));
  if (!keep && password.size() < 10)
    return refuse(edtPassword, QStringLiteral("Пароль пользователя не может быть менее 10 символов!"));
  if (!LengthsFit()) return false;
  const qint64 r = FId < 0 ? dmDB->Users_Add(name, password, cbMode->currentIndex())
                           : dmDB->Users_Mod(FId, name, password, cbMode->currentIndex(), keep);
  if (r < 0) {
    ShowStoreFailure();
    // Another administrator removed the user: nothing left to edit.
    if (r == -2 && dmDB->Users_GetNameById(FId).isEmpty()) reject();
    return false;
  }
  // The user logged on changed their own name or password: the session goes on
  // with them, so that its later checks of the password (before an import or an
  // export, at the exchange server) are made with what is stored now. A new
  // mode waits for the next logon, as the main window's menus do.
  if (Session && FId >= 0 && FId == Session->UserId) {
    Session->User = name;
    if (!keep) Session->Password = password;
  }
  return true;
}

// ---------------------------------------------------------------------------

TfrmUsers::TfrmUsers(QWidget* parent)
    : TfrmListBase(QStringLiteral("Пользователи"),
                   {{QStringLiteral("USERNAME"), QStringLiteral("Имя пользователя")},
                    {QStringLiteral("MODESTR"), QStringLiteral("Режим")},
                    {QStringLiteral("USERPASSWORD"), QString()},
                    {QStringLiteral("ID"), QString()}},
                   parent) {
  setObjectName(QStringLiteral("frmUsers"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  Grid()->setStyleSheet(QStringLiteral("QTableView { alternate-background-color: #FFFBF0; }"));
  Grid()->verticalHeader()->hide();
  resize(560, 420);
}

bool TfrmUsers::LoadRows(TDataRows* rows) { return dmDB->Users_GetAll(rows); }

bool TfrmUsers::AddElement() {
  TfrmUsersDialog dialog(this);
  dialog.MakeCreateDialog();
  dialog.exec();
  // Reloaded after Cancel too: the list shows what other workstations changed.
  return true;
}

bool TfrmUsers::ModifyElement(int row) {
  TfrmUsersDialog dialog(this);
  dialog.MakeModifyDialog(Value(row, QStringLiteral("ID")).toLongLong(), Value(row, QStringLiteral("USERNAME")).toString(),
                          Value(row, QStringLiteral("MODE")).toInt());
  dialog.exec();
  return true;
}

bool TfrmUsers::DeleteElement(int row) {
  const qint64 id = Value(row, QStringLiteral("ID")).toLongLong();
  const QString name = Value(row, QStringLiteral("USERNAME")).toString();
  if (Session && id == Session->UserId) {
    TUtils::ErrorDialog(QStringLiteral("Невозможно удалить пользователя «%1»: под ним выполнен вход в систему.").arg(name),
                        QStringLiteral("Ошибка"));
    return false;
  }
  if (!TUtils::ConfirmationDialog(QStringLiteral("Удалить пользователя «%1»?").arg(name), 2)) return false;
  if (dmDB->Users_Rem(id) < 0) TUtils::ErrorDialog(dmDB->GetLastError(), QStringLiteral("Ошибка"));
  return true;
}
