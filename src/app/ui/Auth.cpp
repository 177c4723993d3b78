#include "app/ui/Auth.h"
#include "app/ui/Help.h"
#include "util/Passwords.h"

#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "core/ProgramPaths.h"
#include "util/Utils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kHistoryKey = QStringLiteral("Software\\RDX\\History_Logon");

// Enter moves the focus on instead of pressing the default button.
bool IsPlainEnter(const QKeyEvent* e) {
  return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier;
}

}  // namespace

// ---------------------------------------------------------------------------
// Login-name history

THistoryComboBox::THistoryComboBox(const QString& key, QWidget* parent) : QComboBox(parent), key_(key) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  view()->installEventFilter(this);
  LoadHistory();
}

void THistoryComboBox::LoadHistory() {
  clear();
  for (int i = 0; i < kMaxItems; ++i) {
    const QString name = RegReadCU(key_, QStringLiteral("H%1").arg(i));
    if (name.isEmpty()) break;
    addItem(name);
  }
  setCurrentIndex(-1);
  setEditText(QString());
}

QStringList THistoryComboBox::HistoryWithCurrent() const {
  const QString current = currentText();
  QStringList names;
  if (!current.isEmpty()) names << current;
  for (int i = 0; i < count(); ++i)
    if (!names.contains(itemText(i))) names << itemText(i);
  return names.mid(0, kMaxItems);
}

void THistoryComboBox::StoreHistory(const QString& key, const QStringList& names) {
  for (int i = 0; i < kMaxItems; ++i) RegDeleteCU(key, QStringLiteral("H%1").arg(i));
  for (int i = 0; i < names.size() && i < kMaxItems; ++i) RegWriteCU(key, QStringLiteral("H%1").arg(i), names[i]);
}

bool THistoryComboBox::eventFilter(QObject* watched, QEvent* e) {
  // Shift+Delete in the open list forgets the highlighted name.
  if (watched == view() && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Delete && k->modifiers() == Qt::ShiftModifier) {
      const int row = view()->currentIndex().row();
      if (row >= 0) removeItem(row);
      return true;
    }
  }
  return QComboBox::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// Login window

TfrmAuth::TfrmAuth(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAuth"));
  setWindowTitle(QStringLiteral("Вход в систему"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  edtLogin = new THistoryComboBox(kHistoryKey, this);
  edtLogin->setObjectName(QStringLiteral("edtLogin"));
  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setEchoMode(QLineEdit::Password);
  edtPassword->setMaxLength(255);
  btnShowPassword = new QToolButton(this);
  btnShowPassword->setObjectName(QStringLiteral("btnShowPassword"));
  btnShowPassword->setText(QStringLiteral("👁"));
  btnShowPassword->setToolTip(QStringLiteral("Показать/скрыть пароль"));
  btnShowPassword->setAutoRaise(true);
  btnShowPassword->setFocusPolicy(Qt::NoFocus);
  connect(btnShowPassword, &QToolButton::clicked, this, [this] {
    edtPassword->setEchoMode(edtPassword->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
  });
  cbUseDefault = new QCheckBox(QStringLiteral("Использовать по умолчанию"), this);
  cbUseDefault->setObjectName(QStringLiteral("cbUseDefault"));
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnHelp = new QPushButton(QStringLiteral("Помощь"), this);
  btnHelp->setObjectName(QStringLiteral("btnHelp"));
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnOK->setAutoDefault(false);
  btnHelp->setAutoDefault(false);
  btnCancel->setAutoDefault(false);
  connect(btnOK, &QPushButton::clicked, this, [this] {
    if (TryLogin()) accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { TfrmHelp::ShowPage(QStringLiteral("login")); });

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Имя пользователя:"), this), 0, 0);
  grid->addWidget(edtLogin, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Пароль:"), this), 1, 0);
  grid->addWidget(edtPassword, 1, 1);
  grid->addWidget(btnShowPassword, 1, 2);
  grid->addWidget(cbUseDefault, 2, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnHelp);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  setMinimumWidth(380);
  setTabOrder(edtLogin, edtPassword);
  setTabOrder(edtPassword, cbUseDefault);
  setTabOrder(cbUseDefault, btnOK);
  setTabOrder(btnOK, btnHelp);
  setTabOrder(btnHelp, btnCancel);
}

void TfrmAuth::keyPressEvent(QKeyEvent* e) {
  if (IsPlainEnter(e)) {
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(e);
}

bool TfrmAuth::TryLogin() {
  const QString name = edtLogin->currentText();
  const QString password = edtPassword->text();
  if (name.isEmpty()) {
    TUtils::ErrorDialog(QStringLiteral("Не указано имя пользователя!"), QStringLiteral("Ошибка"));
    return false;
  }
  if (password.isEmpty()) {
    TUtils::ErrorDialog(QStringLiteral("Не указан пароль пользователя!"), QStringLiteral("Ошибка"));
    return false;
  }
  const int mode = dmDB->Users_CheckPassword(name, password);
  if (mode == -1) {
    TUtils::ErrorDialog(dmDB->GetLastError(), QStringLiteral("Ошибка"));
    return false;
  }
  Login = TLogin();
  Login.User = name;
  Login.UserId = dmDB->Users_GetIdByName(name).toLongLong();
  Login.Password = password;
  Login.Mode = uint8_t(mode);
  Login.UseDefault = cbUseDefault->isChecked();
  // Administrators' names are never remembered.
  if (mode != 0) Login.History = edtLogin->HistoryWithCurrent();
  return true;
}

void TLogin::Apply() const {
  Session->User = User;
  Session->UserId = UserId;
  Session->Password = Password;
  Session->Mode = Mode;
  Session->SubMode = -1;
  if (UseDefault) {
    RegWriteCU(kRegKey, QStringLiteral("DefaultUser"), QString::number(UserId));
    RegWriteCU(kRegKey, QStringLiteral("DefaultPsw"),
               Password == User ? QString() : ScramblePassword(Password, ScrambleKey()));
  } else {
    RegWriteCU(kRegKey, QStringLiteral("DefaultUser"), QStringLiteral("-1"));
    RegWriteCU(kRegKey, QStringLiteral("DefaultPsw"), QString());
  }
  if (History) THistoryComboBox::StoreHistory(kHistoryKey, *History);
}

std::optional<TLogin> AskLogin(QWidget* owner) {
  TfrmAuth window(owner);
  if (window.exec() != QDialog::Accepted) return std::nullopt;
  return window.Login;
}

bool ShowLoginWindow(QWidget* owner) {
  const std::optional<TLogin> login = AskLogin(owner);
  if (login) login->Apply();
  return login.has_value();
}
