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
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kHistoryKey = QStringLiteral("Software\\RDX\\History_Logon");
const QStringList kModeNames = {QStringLiteral("Администратор"), QStringLiteral("Подготовка отчетов"),
                                QStringLiteral("Прием отчетов")};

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

// ---------------------------------------------------------------------------
// User dialog

TfrmUsersDialog::TfrmUsersDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmUsersDialog"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  edtUserName = new QLineEdit(this);
  edtUserName->setObjectName(QStringLiteral("edtUserName"));
  edtUserName->setMaxLength(255);
  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setMaxLength(255);
  edtPassword->setEchoMode(QLineEdit::Password);
  cbMode = new QComboBox(this);
  cbMode->setObjectName(QStringLiteral("cbMode"));
  cbMode->addItems(kModeNames);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnOK->setAutoDefault(false);
  btnCancel->setAutoDefault(false);
  connect(btnOK, &QPushButton::clicked, this, [this] {
    if (Store()) accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Имя пользователя:"), this), 0, 0);
  grid->addWidget(edtUserName, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Пароль:"), this), 1, 0);
  grid->addWidget(edtPassword, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Режим:"), this), 2, 0);
  grid->addWidget(cbMode, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  setMinimumWidth(360);
}

void TfrmUsersDialog::keyPressEvent(QKeyEvent* e) {
  if (IsPlainEnter(e)) {
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TfrmUsersDialog::MakeCreateDialog() {
  setWindowTitle(QStringLiteral("Добавление пользователя"));
  CurrentUserID = -1;
  originalName_.clear();
  edtUserName->clear();
  edtPassword->clear();
  edtPassword->setPlaceholderText(QString());
  cbMode->setCurrentIndex(0);
  edtUserName->setFocus();
}

void TfrmUsersDialog::MakeModifyDialog(qint64 id, const QString& userName, int mode) {
  setWindowTitle(QStringLiteral("Редактирование пользователя"));
  CurrentUserID = id;
  originalName_ = userName;
  edtUserName->setText(userName);
  edtPassword->clear();
  edtPassword->setPlaceholderText(QStringLiteral("не менять"));
  cbMode->setCurrentIndex(qBound(0, mode, 2));
  edtUserName->setFocus();
}

bool TfrmUsersDialog::Store() {
  const QString name = edtUserName->text();
  const QString password = edtPassword->text();
  // Modifying with an empty password box keeps the current password, unless the
  // name changes: a password equal to the old name is stored as "same as the
  // name", which a new name would change.
  const bool keep = CurrentUserID >= 0 && password.isEmpty() && name == originalName_;
  if (name.isEmpty()) {
    TUtils::ErrorDialog(QStringLiteral("Не указано имя пользователя!"), QStringLiteral("Ошибка"));
    return false;
  }
  if (!keep && password.isEmpty()) {
    TUtils::ErrorDialog(QStringLiteral("Не указан пароль пользователя!"), QStringLiteral("Ошибка"));
    return false;
  }
  if (!keep && password.size() < 10) {
    TUtils::ErrorDialog(QStringLiteral("Пароль пользователя не может быть менее 10 символов!"), QStringLiteral("Ошибка"));
    return false;
  }
  const qint64 r = CurrentUserID < 0 ? dmDB->Users_Add(name, password, cbMode->currentIndex())
                                     : dmDB->Users_Mod(CurrentUserID, name, password, cbMode->currentIndex(), keep);
  if (r < 0) {
    TUtils::ErrorDialog(dmDB->GetLastError(), QStringLiteral("Ошибка"));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Users window

TfrmUsers::TfrmUsers(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmUsers"));
  setWindowTitle(QStringLiteral("Пользователи"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* tools = new QToolBar(this);
  const auto button = [&](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setFlat(true);
    tools->addWidget(b);
    return b;
  };
  btnAdd = button("btnAdd", "Добавить");
  btnRem = button("btnRem", "Удалить");
  btnMod = button("btnMod", "Изменить");
  edtSearch = new QLineEdit(this);
  edtSearch->setObjectName(QStringLiteral("edtSearch"));
  edtSearch->setMaxLength(255);
  edtSearch->setMaximumWidth(220);
  tools->addWidget(edtSearch);
  btnFind = button("btnFind", "Найти");
  btnClose = button("btnClose", "Закрыть");

  dbgUsers = new QTableView(this);
  dbgUsers->setObjectName(QStringLiteral("dbgUsers"));
  dbgUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgUsers->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgUsers->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgUsers->setAlternatingRowColors(true);
  dbgUsers->setStyleSheet(QStringLiteral("QTableView { alternate-background-color: #FFFBF0; }"));
  dbgUsers->verticalHeader()->hide();
  dbgUsers->horizontalHeader()->setStretchLastSection(true);
  dbgUsers->installEventFilter(this);
  users_ = new TIBDataSet(QStringLiteral("Users"), this);
  model_ = new TDataSetModel(users_, this);
  dbgUsers->setModel(model_);
  Dialog = new TfrmUsersDialog(this);

  connect(btnAdd, &QPushButton::clicked, this, &TfrmUsers::Add);
  connect(btnRem, &QPushButton::clicked, this, &TfrmUsers::Remove);
  connect(btnMod, &QPushButton::clicked, this, &TfrmUsers::Modify);
  connect(btnFind, &QPushButton::clicked, this, &TfrmUsers::Find);
  connect(edtSearch, &QLineEdit::returnPressed, this, &TfrmUsers::Find);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
  connect(dbgUsers, &QTableView::doubleClicked, this, &TfrmUsers::Modify);
  connect(dbgUsers, &QTableView::clicked, this, [this] {
    SyncCursorFromView();
    Fix();
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tools);
  layout->addWidget(dbgUsers);
  resize(560, 420);
}

void TfrmUsers::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  edtSearch->setStyleSheet(QString());
  fixed_ = kNoBookmark;
  bookmark_ = -1;
  RefreshUsers();
}

void TfrmUsers::Fix() { fixed_ = users_->Active() ? users_->GetBookmark() : kNoBookmark; }

void TfrmUsers::RefreshUsers() {
  TDataRows rows;
  if (dmDB->Users_GetAll(&rows))
    users_->Open(rows);
  else
    users_->Close();
  if (users_->BookmarkValid(fixed_)) users_->GotoBookmark(fixed_);
  TIBDataSet* ds = users_;
  model_->SetTitles({QString(), QStringLiteral("Имя пользователя"), QStringLiteral("Пароль"), QString(), QStringLiteral("Режим")});
  for (int c = 0; c < ds->Fields().size(); ++c) {
    const QString f = ds->Fields()[c];
    dbgUsers->setColumnHidden(c, f != QLatin1String("USERNAME") && f != QLatin1String("MODESTR"));
  }
  dbgUsers->selectRow(ds->RecNo() - 1);
  dbgUsers->setCurrentIndex(model_->index(ds->RecNo() - 1, ds->FieldIndex(QStringLiteral("USERNAME"))));
}

void TfrmUsers::SyncCursorFromView() {
  const QModelIndex i = dbgUsers->currentIndex();
  if (i.isValid()) users_->SetRecNo(i.row() + 1);
}

void TfrmUsers::Add() {
  SyncCursorFromView();
  Fix();
  Dialog->MakeCreateDialog();
  Dialog->exec();
  RefreshUsers();
}

void TfrmUsers::Remove() {
  SyncCursorFromView();
  TIBDataSet* ds = users_;
  if (ds->IsEmpty()) return;
  Fix();
  if (dmDB->Users_Rem(ds->FieldValue(QStringLiteral("ID")).toLongLong()) < 0)
    TUtils::ErrorDialog(dmDB->GetLastError(), QStringLiteral("Ошибка"));
  RefreshUsers();
}

void TfrmUsers::Modify() {
  SyncCursorFromView();
  TIBDataSet* ds = users_;
  if (ds->IsEmpty()) return;
  Fix();
  Dialog->MakeModifyDialog(ds->FieldValue(QStringLiteral("ID")).toLongLong(), ds->FieldText(QStringLiteral("USERNAME")),
                           ds->FieldValue(QStringLiteral("MODE")).toInt());
  Dialog->exec();
  RefreshUsers();
}

void TfrmUsers::Find() {
  SyncCursorFromView();
  TIBDataSet* ds = users_;
  const int col = dbgUsers->currentIndex().isValid() ? dbgUsers->currentIndex().column()
                                                     : ds->FieldIndex(QStringLiteral("USERNAME"));
  const bool found = TdmDB::FindNext(bookmark_, ds, ds->Fields().value(col), edtSearch->text());
  edtSearch->setStyleSheet(found ? QString() : QStringLiteral("QLineEdit { background: palette(highlight); }"));
  if (found) dbgUsers->setCurrentIndex(model_->index(ds->RecNo() - 1, col));
  dbgUsers->setFocus();
}

bool TfrmUsers::eventFilter(QObject* watched, QEvent* e) {
  if (watched == dbgUsers && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->modifiers() == Qt::NoModifier) {
      switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: Modify(); return true;
        case Qt::Key_Insert: Add(); return true;
        case Qt::Key_Delete: Remove(); return true;
        default: break;
      }
    }
  }
  return QDialog::eventFilter(watched, e);
}
