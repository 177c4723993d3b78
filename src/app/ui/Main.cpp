#include "app/ui/Main.h"

#include "app/AppControl.h"
#include "app/CommandLine.h"
#include "core/Session.h"
#include "core/RegManager.h"
#include "app/ui/Application.h"
#include "app/ui/Auth.h"
#include "app/ui/DBDialog.h"
#include "app/ui/Help.h"
#include "app/ui/MainSetting.h"
#include "app/ui/Others.h"
#include "app/ui/Splash.h"
#include "app/ui/StartPage.h"
#include "admin/ui/Catalog.h"
#include "admin/ui/Combinations.h"
#include "admin/ui/Organizations.h"
#include "admin/ui/OtchManager.h"
#include "admin/ui/RekvSetting.h"
#include "admin/ui/Users.h"
#include "admin/ui/ReportConfig.h"
#include "db/DBManager.h"
#include "exchange/ExchangeContext.h"
#include "exchange/NewReports.h"
#include "exchange/ui/ExportMode.h"
#include "exchange/ui/ImportMode.h"
#include "report/ui/InputModeHigh.h"
#include "report/ui/InputModeLow.h"
#include "update/HTTPManager.h"
#include "update/ThdTimer.h"
#include "update/UpdInst.h"
#include "update/ui/ConfirmUpdate.h"
#include "update/ui/DBUpdate.h"
#include "core/ProgramPaths.h"
#include "util/Utils.h"
#include "util/ui/Balloon.h"
#include "util/ui/UiHooks.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

TfrmMain* frmMain = nullptr;


namespace {

// Menu tree: name, caption; an entry with children is a submenu.
struct TMenuItem {
  const char* name;
  const char* caption;
  std::initializer_list<TMenuItem> children = {};
};

const std::initializer_list<TMenuItem> kMenus = {
    {"miSettings", "Настройка",
     {{"miMainSetting", "Главная настройка"},
      {"miRekvSetting", "Реквизиты учреждения"},
      {"miCatalog", "Справочники",
       {{"miUsers", "Пользователи системы"},
        {"miReportConfig", "Конфигурация отчетов"},
        {"miOrganizations", "Учреждения"},
        {"miAccount", "План счетов"},
        {"miBudgetClassification", "Бюджетная классификация",
         {{"miFin", "Виды финансового обеспечения"},
          {"miKOSGU", "КОСГУ"},
          {"miKBK", "КБК"},
          {"miKGBK", "Коды глав по БК"},
          {"miRazdB", "Разделы/подразделы"},
          {"miCSRB", "Целевые статьи расходов"},
          {"miElemB", "Коды элемента бюджета"}}},
        {"miCatalogOthers", "Прочие",
         {{"miCombinations", "Комбинации для ввода задолженностей"},
          {"miDealTypes", "Типы сделок"},
          {"miSubsidic", "Целевые программы"},
          {"miFinvl", "Виды финансовых вложений"},
          {"miOKATO", "ОКАТО"},
          {"miITStr", "Строки информационно-комм. технологий"}}}}},
      {"miOthers", "Разное"}}},
    {"miWork", "Работа",
     {{"miInput", "Ввод"},
      {"miImport", "Импорт"},
      {"miImportSelf", "Импорт собственных отчетов"},
      {"miExport", "Экспорт"},
      {"miReportTotal", "Сводный отчет"},
      {"miTableTotal", "Сводная таблица"},
      {"miOtherWorks", "Разное",
       {{"miOtchManager", "Управление отчетами"},
        {"miExternalImport", "Импорт 0503127 из УРМ \"Бюджет\""},
        {"miMinus769169", "Преобразовать 0503169/0503769 2015 года"},
        {"miChgAccount2018", "Преобразование счетов"},
        {"miChgDealtype2019", "Раздвоение строк в сводах 0503769/0503169"}}}}},
    {"miService", "Сервис",
     {{"miHelp", "Помощь"},
      {"miWhatsnew", "Что нового"},
      {"miPrgUpdate", "Обновить программу"},
      {"miRemoteSupport", "Удаленная поддержка"},
      {"miForAdmin", "Для администратора",
       {{"miDBUpdate", "Обновление базы данных"},
        {"miDBRestore", "Восстановить базу данных из архива"},
        {"miKSEditor", "Редактор КС"}}},
      {"miAbout", "О программе"}}},
    {"miExit", "Выход", {{"miAuth", "Смена пользователя"}, {"miShutdown", "Завершение работы"}}},
};

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("RDX"));
  setWindowIcon(ProgramIcon());
  mdiArea = new QMdiArea(this);
  mdiArea->setObjectName(QStringLiteral("mdiArea"));
  setCentralWidget(mdiArea);
  workArea_ = new TWorkAreaKeeper(mdiArea, this);
  connect(workArea_, &TWorkAreaKeeper::WorkWindowsChanged, this, &TfrmMain::WorkWindowsChanged);
  startPage_ = new TStartPage(mdiArea);
  connect(startPage_, &TStartPage::AcceptanceRequested, this, &TfrmMain::OpenAcceptanceFiltered);
  connect(startPage_, &TStartPage::FormRequested, this, &TfrmMain::OpenForm);
  // The acceptance window's "Импорт" opens the import window through this.
  ImportWindowCommand() = [](QWidget* parent, bool selfMode, bool lastOtch) {
    OpenImportWindow(parent, selfMode, lastOtch);
  };
  Help::InstallHelpKey();  // F1 in every window opens its page of the guide
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  resize(1024, 700);
  ConnectCommands();
  UpdateActions();  // nothing can be started before the start-up sequence has applied a user's mode
  RunMainSettings = [this] {
    TfrmMainSetting window(this);
    return window.exec() == QDialog::Accepted;
  };
  frmMain = this;
  if (TApplication* app = TApplication::Instance())
    app->OnException = [this](std::exception_ptr error) { AppException(error); };
}

TfrmMain::~TfrmMain() {
  StopCheckUpdateOtch();
  StopCheckUpdatePrg();
  if (frmMain != this) return;
  frmMain = nullptr;
  if (TApplication* app = TApplication::Instance()) app->OnException = nullptr;
}

QAction* TfrmMain::AddAction(QMenu* menu, const QString& name, const QString& caption) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  actions_.insert(name, a);
  return a;
}

void TfrmMain::CreateMenus() {
  std::function<void(QMenu*, const TMenuItem&)> add = [&](QMenu* parent, const TMenuItem& item) {
    const QString name = QString::fromLatin1(item.name);
    const QString caption = QString::fromUtf8(item.caption);
    if (item.children.size() == 0) {
      AddAction(parent, name, caption);
      return;
    }
    QMenu* sub = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
    sub->setObjectName(name + QStringLiteral("Menu"));
    sub->menuAction()->setObjectName(name);
    actions_.insert(name, sub->menuAction());
    for (const TMenuItem& child : item.children) add(sub, child);
  };
  for (const TMenuItem& top : kMenus) add(nullptr, top);
}

void TfrmMain::CreateToolBar() {
  tbMain = addToolBar(QString());
  tbMain->setObjectName(QStringLiteral("tbMain"));
  tbMain->setMovable(false);
  tbMain->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  const struct {
    const char* name;
    const char* caption;
  } buttons[] = {{"tlbtnMainSetting", "Главная настройка"}, {"tlbtnInputMode", "Ввод"},
                 {"tlbtnExportMode", "Экспорт"},            {"tlbtnImportMode", "Импорт"},
                 {"tlbtnTotalMode", "Свод"},                {"tlbtnUpdatePrg", "Обновление"},
                 {"tlbtnHelp", "Помощь"},                   {"tlbtnExit", "Выход"}};
  for (const auto& b : buttons) {
    QAction* a = tbMain->addAction(QString::fromUtf8(b.caption));
    a->setObjectName(QString::fromLatin1(b.name));
    actions_.insert(a->objectName(), a);
  }
  // "Свод" and "Выход" drop down their menus.
  auto dropDown = [&](const char* button, std::initializer_list<const char*> items) {
    QAction* a = Action(QString::fromLatin1(button));
    auto* menu = new QMenu(this);
    for (const char* item : items) menu->addAction(Action(QString::fromLatin1(item)));
    a->setMenu(menu);
    if (auto* tb = qobject_cast<QToolButton*>(tbMain->widgetForAction(a))) tb->setPopupMode(QToolButton::InstantPopup);
  };
  dropDown("tlbtnTotalMode", {"miReportTotal", "miTableTotal"});
  dropDown("tlbtnExit", {"miAuth", "miShutdown"});
}

void TfrmMain::CreateStatusBar() {
  QStatusBar* sb = statusBar();
  sb->setObjectName(QStringLiteral("sbMain"));
  sbOrganization = new QLabel(this);
  sbReportSet = new QLabel(this);
  sbPeriod = new QLabel(this);
  sbOrganization->setObjectName(QStringLiteral("sbOrganization"));
  sbReportSet->setObjectName(QStringLiteral("sbReportSet"));
  sbPeriod->setObjectName(QStringLiteral("sbPeriod"));
  sb->addWidget(sbOrganization, 3);
  sb->addWidget(sbReportSet, 2);
  sb->addWidget(sbPeriod, 1);
}

void TfrmMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (Initialized) return;
  Initialized = true;
  if (!CommandLine().NoLogo) {
    splash_ = new TfrmSplash(this);
    splash_->Splash();
  }
  QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_STARTUP)));
}

bool TfrmMain::event(QEvent* e) {
  switch (int(e->type())) {
    case WM_STARTUP:
      StartUp();
      return true;
    case WM_RESTOREAPP:
      RestoreApp();
      return true;
    case WM_PRGVERSION: {
      // A newer program version on the server shows the update button.
      const bool newer = Session && !Session->PrgVersionDistrib.isEmpty() &&
                         VersionLess(Session->PrgVersion, Session->PrgVersionDistrib);
      FNewVersion = newer;
      UpdateActions();
      if (newer) {
        RestoreApp();
        Action(QStringLiteral("tlbtnUpdatePrg"))
            ->setToolTip(QStringLiteral("Найдена новая версия программы ") + Session->PrgVersionDistrib +
                         QStringLiteral("\nЗакройте окна и нажмите \"Обновление\"."));
        statusBar()->showMessage(QStringLiteral("Новая версия программы: ") + Session->PrgVersionDistrib, 15000);
      }
      ShowNewVersionBalloon();
      return true;
    }
    case WM_WHATSNEW:
      ShowWhatsNew();
      return true;
    case WM_NEWREPORTS:
      ShowNewReports();
      return true;
    case WM_CHILDPLACE:
      for (QMdiSubWindow* sub : mdiArea->subWindowList())
        if (sub->widget()) QCoreApplication::postEvent(sub->widget(), new QEvent(QEvent::Type(WM_CHILDPLACE)));
      return true;
    default:
      return QMainWindow::event(e);
  }
}

void TfrmMain::RestoreApp() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TfrmMain::StartUp() {
  // 1. Dates are shown as day.month.year whatever the machine locale (fixed in FormatSettings).
  // 2. The singletons of the run.
  if (!AppControl) AppControl = new TAppControl(*dmDB);
  if (!Session) Session = new TSession;
  FNoAutoUpd = false;
  AppControl->OnConnectFailed = [this](const QString& error) {
    TfrmDBDialog dialog(this);
    dialog.SetErrorText(error);
    dialog.exec();
  };
  // 3. Database location.
  AppControl->LoadDBConfig();
  // 4. The default export folder.
  QDir().mkpath(ExportFolder());
  // 5. A restart program downloaded by the last update replaces the old one.
  const QString restartTmp = ProgramDir() + QStringLiteral("CRestart.tmp");
  if (QFile::exists(restartTmp)) {
    const QString restartExe = ProgramDir() + QStringLiteral("CRestart.exe");
    ForceDeleteFile(restartExe);
    QFile::rename(restartTmp, restartExe);
  }
  // 6. A "PRGVERSION" that belongs to another executable is out of date.
  if (!Session->NeedExeVersion.isEmpty() && Session->NeedExeVersion != Session->ExeVersion &&
      QFile::exists(ProgramDir() + kPrgVersionFile) && !QFile::exists(ProgramDir() + QStringLiteral("RDX.DPR"))) {
    QFile::remove(ProgramDir() + kPrgVersionFile);
    Session->PrgVersion = Session->ExeVersion;
    Session->NeedExeVersion = Session->ExeVersion;
  }
  // 7. The marker DBINIT asks for a new database.
  const QString marker = FindFileNoCase(UpdateDirPath(), QStringLiteral("DBINIT"));
  if (QFile::exists(marker)) {
    TUpdInst inst(*dmDB);
    if (inst.CreateNewDB()) {
      QFile::remove(marker);
    } else {
      TUtils::ErrorDialog(inst.GetLastError(), QStringLiteral("Ошибка инициализации БД"));
      if (inst.DatabaseExisted()) QFile::remove(marker);
    }
    if (Deinitialized) return;  // the program was ended while the windows waited
  }
  // 8. The connection; tables and generators that this build added are created
  // in a database made by an earlier one.
  AppControl->ConnectDB();
  if (Deinitialized) return;
  if (Session->DBConnected) {
    TUpdInst inst(*dmDB);
    if (!inst.CreateMissingObjects()) TUtils::ErrorDialog(inst.GetLastError(), QStringLiteral("Ошибка обновления БД"));
    if (Deinitialized) return;
  }
  // 9. The defaults of the session.
  if (Session->DBConnected) {
    AppControl->LoadDefaultUser();
    AppControl->LoadDefaultOrganization();
    AppControl->LoadDefaultReportSet();
    AppControl->LoadDefaultMonth();
    AppControl->LoadDefaultYear();
    AppControl->LoadTemplatesDir();
    AppControl->LoadOtherSettings();
    UpdateDBAtStartup();
    if (Deinitialized) return;
    if (CommandLine().DisableAutoUpdate) FNoAutoUpd = true;
    // The silent look for a new program version; a hand-over ends the run.
    if (!FNoAutoUpd && RunUpdatePrg(false)) return;
  }
  // 10. Without a database there is nothing to do.
  if (!Session->DBConnected) {
    delete splash_;
    CloseActions();
    return;
  }
  // 11. The splash stays until its timer closes it.
  if (splash_) {
    while (splash_ && splash_->isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    delete splash_;
    if (Deinitialized) return;
  }
  // 12. Version gates.
  const QString gate = VersionGateMessage();
  if (!gate.isEmpty()) {
    TUtils::ErrorDialog(gate, QStringLiteral("Ошибка"));
    CloseActions();
    return;
  }
  // 13. Logged on once per run.
  if (Session->LoggedOn) return;
  Session->LoggedOn = true;
  // 14. The default user, or the login window.
  int mode = -1;
  if (Session->User != QLatin1String("---")) {
    mode = dmDB->Users_GetModeById(Session->UserId);
    // A mode that cannot be read is no mode: the user logs on instead.
    if (mode >= 0 && mode <= 2) {
      Session->Mode = uint8_t(mode);
      SwitchMode();
    }
  }
  if (mode < 0 || mode > 2) {
    if (!ShowLoginWindow(this)) {
      CloseActions();
      close();
      return;
    }
    ApplyLogin();
    if (Deinitialized) return;
  }
  // 15. A newer program than last time offers what is new. The first start of
  // an install has nothing to compare with: it stores its version silently.
  const QString lastVersion = RegReadCU(kRegKey, QStringLiteral("LastPrgVersion"));
  if (lastVersion.isEmpty()) {
    RegWriteCU(kRegKey, QStringLiteral("LastPrgVersion"), Session->PrgVersion);
  } else if (Help::ProgramVersionGrew(lastVersion, Session->PrgVersion)) {
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_WHATSNEW)));
    RegWriteCU(kRegKey, QStringLiteral("LastPrgVersion"), Session->PrgVersion);
  }
  // 16. Start-up is complete: closing is allowed from now on. (The periodic
  // program-update check comes with the exchange server client.)
  CanClose = true;
  StartCheckUpdatePrg();
}

namespace {

// Who sees a menu item or tool button.
enum class TShown : uint8_t {
  All,             // every mode
  Admin,           // mode 0
  NotPreparation,  // modes 0 and 2
  NewVersion,      // while a newer program version is known
  Never,           // no counterpart in this program
};

// A command runs beside a work window, or stops while one is open.
constexpr bool kBeside = true;
constexpr bool kStops = false;

}  // namespace

struct TfrmMain::TActionRule {
  const char* name;
  TShown shown;
  bool besideWork;
  // nullptr: an item that opens its menu, or whose window comes with later work
  // (it cannot be started yet).
  void (TfrmMain::*command)();
  // For a command that windows hooked in at start carry out: whether they are.
  bool (*installed)() = nullptr;
};

namespace {
bool ReportTotalInstalled() { return bool(ReportTotalCommand()); }
}  // namespace

// The mode matrix. Before a mode is applied nothing can be started.
const TfrmMain::TActionRule TfrmMain::kActionRules[] = {
    {"miSettings", TShown::All, kStops, nullptr},
    {"miMainSetting", TShown::All, kBeside, &TfrmMain::OpenMainSetting},
    {"miRekvSetting", TShown::All, kStops, &TfrmMain::OpenRekvSetting},
    {"miCatalog", TShown::Admin, kBeside, nullptr},
    {"miUsers", TShown::Admin, kBeside, &TfrmMain::ShowUsers},
    {"miReportConfig", TShown::Admin, kStops, &TfrmMain::OpenReportConfig},
    {"miOrganizations", TShown::Admin, kStops, &TfrmMain::OpenOrganizations},
    {"miAccount", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miBudgetClassification", TShown::Admin, kBeside, nullptr},
    {"miFin", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miKOSGU", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miKBK", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miKGBK", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miRazdB", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miCSRB", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miElemB", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miCatalogOthers", TShown::All, kBeside, nullptr},
    {"miCombinations", TShown::All, kBeside, &TfrmMain::OpenCombinations},
    {"miDealTypes", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miSubsidic", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miFinvl", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miOKATO", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miITStr", TShown::All, kBeside, &TfrmMain::OpenCatalogOfItem},
    {"miOthers", TShown::All, kBeside, &TfrmMain::OpenOthers},
    {"miWork", TShown::All, kStops, nullptr},
    {"miInput", TShown::All, kBeside, &TfrmMain::OpenInput},
    {"miImport", TShown::NotPreparation, kBeside, &TfrmMain::OpenImport},
    {"miImportSelf", TShown::All, kBeside, &TfrmMain::OpenImportSelf},
    {"miExport", TShown::All, kBeside, &TfrmMain::OpenExport},
    {"miReportTotal", TShown::NotPreparation, kBeside, &TfrmMain::OpenReportTotal, &ReportTotalInstalled},
    {"miTableTotal", TShown::NotPreparation, kBeside, nullptr},
    {"miOtherWorks", TShown::All, kBeside, nullptr},
    {"miOtchManager", TShown::All, kStops, &TfrmMain::OpenOtchManager},
    {"miExternalImport", TShown::NotPreparation, kBeside, nullptr},
    {"miMinus769169", TShown::All, kBeside, nullptr},
    {"miChgAccount2018", TShown::All, kBeside, nullptr},
    {"miChgDealtype2019", TShown::All, kBeside, nullptr},
    {"miService", TShown::All, kBeside, nullptr},
    {"miHelp", TShown::All, kBeside, &TfrmMain::ShowHelp},
    {"miWhatsnew", TShown::All, kBeside, &TfrmMain::ShowChangesList},
    {"miPrgUpdate", TShown::All, kBeside, &TfrmMain::PrgUpdateClick},
    {"miRemoteSupport", TShown::Never, kBeside, nullptr},
    {"miForAdmin", TShown::Admin, kStops, nullptr},
    {"miDBUpdate", TShown::All, kBeside, &TfrmMain::OpenDBUpdate},
    {"miDBRestore", TShown::All, kBeside, &TfrmMain::RestoreDBFromArchive},
    {"miKSEditor", TShown::All, kBeside, nullptr},
    {"miAbout", TShown::All, kBeside, nullptr},
    {"miExit", TShown::All, kBeside, nullptr},
    {"miAuth", TShown::All, kBeside, &TfrmMain::ChangeUser},
    {"miShutdown", TShown::All, kBeside, &TfrmMain::Shutdown},
    {"tlbtnMainSetting", TShown::All, kStops, &TfrmMain::OpenMainSetting},
    {"tlbtnInputMode", TShown::All, kStops, &TfrmMain::OpenInput},
    {"tlbtnExportMode", TShown::All, kStops, &TfrmMain::OpenExport},
    {"tlbtnImportMode", TShown::NotPreparation, kStops, &TfrmMain::OpenImport},
    {"tlbtnTotalMode", TShown::NotPreparation, kStops, nullptr},
    {"tlbtnUpdatePrg", TShown::NewVersion, kBeside, &TfrmMain::PrgUpdateClick},
    {"tlbtnHelp", TShown::All, kBeside, &TfrmMain::ShowHelp},
    {"tlbtnExit", TShown::All, kBeside, nullptr},
};

void TfrmMain::ConnectCommands() {
  for (const TActionRule& rule : kActionRules)
    if (rule.command) connect(Action(QString::fromLatin1(rule.name)), &QAction::triggered, this, rule.command);
}

void TfrmMain::UpdateActions() {
  for (const TActionRule& rule : kActionRules) {
    QAction* a = Action(QString::fromLatin1(rule.name));
    Q_ASSERT(a);
    bool shown = true;
    switch (rule.shown) {
      case TShown::All: shown = true; break;
      case TShown::Admin: shown = FMode == 0; break;
      case TShown::NotPreparation: shown = FMode == 0 || FMode == 2; break;
      case TShown::NewVersion: shown = FNewVersion; break;
      case TShown::Never: shown = false; break;
    }
    const bool runs = (rule.command && (!rule.installed || rule.installed())) || a->menu();
    a->setVisible(shown);
    a->setEnabled(FMode >= 0 && shown && runs && (rule.besideWork || !FWorkOpen));
  }
  tbMain->setVisible(FMode >= 0);
}

namespace {
// Shows an administrator's window modally and destroys it.
template <class TWindow>
void RunModal(QWidget* owner) {
  TWindow window(owner);
  window.Execute();
}
}  // namespace

void TfrmMain::ShowUsers() { RunModal<TfrmUsers>(this); }

namespace {
// The catalog behind each catalog command of the menus.
struct TCatalogItem {
  const char* item;
  const char* table;
};
constexpr TCatalogItem kCatalogItems[] = {
    {"miAccount", "ACCOUNT"}, {"miFin", "FIN"},           {"miKOSGU", "KOSGU"},       {"miKBK", "KBK"},
    {"miKGBK", "KGBK"},       {"miRazdB", "RAZDB"},       {"miCSRB", "CSRB"},         {"miElemB", "ELEMB"},
    {"miDealTypes", "DEALTYPES"}, {"miSubsidic", "SUBSIDIC"}, {"miFinvl", "FINVL"}, {"miOKATO", "OKATO"},
    {"miITStr", "ITSTR"},
};
}  // namespace

void TfrmMain::OpenCatalogOfItem() {
  const auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  for (const TCatalogItem& c : kCatalogItems)
    if (action->objectName() == QLatin1String(c.item)) {
      TfrmCatalog::Execute(QString::fromLatin1(c.table), this);
      return;
    }
}

// The windows that may rename, recode or remove what the session works on
// read the session's context again when they close.
void TfrmMain::OpenOrganizations() {
  RunModal<TfrmOrganizations>(this);
  AfterAdminWindow();
}

void TfrmMain::OpenCombinations() { RunModal<TfrmCombinations>(this); }

void TfrmMain::OpenReportConfig() {
  RunModal<TfrmReportConfig>(this);
  AfterAdminWindow();
}

void TfrmMain::OpenOtchManager() {
  RunModal<TfrmOtchManager>(this);
  AfterAdminWindow();
}

void TfrmMain::OpenRekvSetting() {
  {
    TfrmRekvSetting window(this);
    window.exec();
  }
  AfterAdminWindow();
}

void TfrmMain::AfterAdminWindow() {
  if (!Session || Deinitialized) return;
  ReloadWorkContext();
  ShowWorkContext();
  startPage_->Refresh();
}

void TfrmMain::ShowHelp() {
  // The page of the work window in front; the guide's contents when none is open.
  QMdiSubWindow* active = mdiArea->activeSubWindow();
  TfrmHelp::ShowPage(active && active->widget() ? Help::PageForWidget(active->widget()) : Help::kIndexPage);
}

void TfrmMain::ShowChangesList() { TfrmHelp::ShowPage(Help::kWhatsNewPage); }

void TfrmMain::Shutdown() { close(); }

void TfrmMain::SwitchMode() {
  if (!Session) return;
  static const char* const kModeNames[] = {" [Администратор]", " [Подготовка отчетов]", " [Прием отчетов]"};
  const int mode = Session->Mode;
  setWindowTitle(QStringLiteral("RDX - Пользователь: ") + Session->User +
                 (mode <= 2 ? QString::fromUtf8(kModeNames[mode]) : QString()));
  if (mode <= 2) {
    FMode = mode;
    FNewVersion = false;  // until the version notice below finds it again
    UpdateActions();
  }
  ShowWorkContext();
  QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_PRGVERSION)));
  RestartCheckUpdateOtch();
  startPage_->Refresh();
}

void TfrmMain::ShowWorkContext() {
  sbOrganization->setText(QStringLiteral("Учреждение: ") + Session->Organization);
  sbReportSet->setText(QStringLiteral("Набор отчетов: ") + Session->ReportSet);
  sbPeriod->setText(QStringLiteral("Отчетный период: ") + TUtils::GetMonthName(Session->MonthStr.toInt()) +
                    QLatin1Char(' ') + Session->YearStr);
}

void TfrmMain::SwitchSubMode() {
  if (!Session) return;
  const int sub = Session->SubMode;
  if (sub != -1 && sub != 0 && sub != 1) return;
  // A window that closes says -1, but other work windows may still be open
  // (the acceptance list under a consolidation, say): they keep the commands
  // off, whatever path opened them.
  FWorkOpen = sub != -1 || workArea_->OpenWorkWindows() > 0;
  UpdateActions();
}

void TfrmMain::WorkWindowsChanged() {
  if (!Session || Deinitialized) return;
  FWorkOpen = workArea_->OpenWorkWindows() > 0;
  if (!FWorkOpen) Session->SubMode = -1;
  UpdateActions();
  RefreshStartPage();
}

void TfrmMain::RefreshStartPage() {
  QMetaObject::invokeMethod(
      this, [this] { if (!Deinitialized && FMode >= 0) startPage_->Refresh(); }, Qt::QueuedConnection);
}

void TfrmMain::OpenAcceptanceFiltered(int state) {
  if (!Session || Session->Mode == 1) return;
  OpenAcceptance();
  if (acceptance_) acceptance_->SetFilterKind(TfrmInputModeHigh::FilterForState(state));
}

void TfrmMain::OpenForm(qint64 reportId) {
  if (!Session || Session->Mode != 1) return;
  const auto openInput = [this]() -> TfrmInputModeLow* {
    for (QMdiSubWindow* sub : mdiArea->subWindowList())
      if (auto* input = qobject_cast<TfrmInputModeLow*>(sub->widget())) {
        mdiArea->setActiveSubWindow(sub);
        return input;
      }
    return nullptr;
  };
  TfrmInputModeLow* input = openInput();
  if (!input) {
    // The new window starts on this report: its list has the page's order.
    const QList<TStartPage::TForm>& forms = startPage_->Forms();
    for (int i = 0; i < forms.size(); ++i)
      if (forms[i].ReportId == reportId) RegWriteCU(kRegKey, QStringLiteral("Input_LastReport"), QString::number(i));
    OpenInput();
    input = openInput();
  }
  if (input) input->SelectReportById(reportId);
}

void TfrmMain::ApplyLogin() {
  if (!Session) return;
  TSession& s = *Session;
  // 1. A user named by a 16-character institution code works for that
  // institution, in every mode: the institution of the previous user (a body's
  // subordinate, say) is never carried over to him. A body that wants to work
  // as one of its subordinates chooses it in the main settings. Other users
  // keep the current institution.
  if (!s.NoLoginAsUchr && s.User.size() == 16) {
    TDataRows rows;
    dmDB->Organizations_GetAll(TdmDB::Organizations_WhereLevel(s.User, true), false, &rows);
    int found = -1;
    for (int i = 0; i < rows.Rows.size() && found < 0; ++i)
      if (rows.Value(i, rows.ColumnIndex(QStringLiteral("ORGCODE"))).toString().trimmed() == s.User) found = i;
    if (found >= 0) {
      s.OrganizationId = rows.Value(found, rows.ColumnIndex(QStringLiteral("ID"))).toLongLong();
      s.Organization = rows.Value(found, rows.ColumnIndex(QStringLiteral("ORGNAME"))).toString();
    } else {
      s.OrganizationId = -1;
      s.Organization.clear();
    }
    RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"), QString::number(s.OrganizationId));
  }
  // 2. Without an institution the main settings choose one; without a choice
  // the program ends (the settings window is gone by then).
  if (s.OrganizationId < 0) {
    if (!RunMainSettings || !RunMainSettings()) {
      CloseActions();
      close();
      return;
    }
    ReloadWorkContext();
  }
  SwitchMode();
}

void TfrmMain::ReloadWorkContext() {
  if (!AppControl || !Session) return;
  AppControl->LoadDefaultOrganization(false);
  AppControl->LoadDefaultReportSet();
  AppControl->LoadDefaultMonth();
  AppControl->LoadDefaultYear();
}

void TfrmMain::OpenMainSetting() {
  if (!Session) return;
  // The work windows work on the old choice: they close first, and the next
  // ones open on the new one.
  if (!mdiArea->subWindowList().isEmpty() || TUtils::VisibleFormCount() > 1) {
    if (!TUtils::ConfirmationDialog(
            QStringLiteral("Для перехода к главной настройке необходимо закрыть все окна. Продолжить?")))
      return;
    if (!CloseAllWindows()) return;
  }
  if (!RunMainSettings || !RunMainSettings()) return;
  ReloadWorkContext();
  SwitchMode();
}

void TfrmMain::OpenOthers() {
  if (!Session) return;
  bool accepted = false;
  bool end = false;
  {
    TfrmOthers window(this);
    window.FOnlyDBSettings = false;
    accepted = window.exec() == QDialog::Accepted;
    end = window.EndProgram();
  }
  if (end) {
    CloseActions();
    close();
    return;
  }
  if (accepted) ApplyOtherSettings();
}

void TfrmMain::ApplyOtherSettings() {
  if (!AppControl || !Session) return;
  AppControl->LoadOtherSettings();
  RestartCheckUpdateOtch();
  // The running look for a new program version takes a changed period at once
  // (the shown "Обновление" stays: what it found is still true). Before the
  // end of start-up there is none; start-up makes it with the new period.
  if (FUpdatePrgTimer) {
    const int ms = (FNoAutoUpd ? 0 : qMax(0, Session->UpdatePrgInterval)) * 60000;
    if (FUpdatePrgTimer->Interval() != ms) {
      FUpdatePrgTimer->SetInterval(ms);
      FUpdatePrgTimer->SetEnabled(true);  // a fresh period from now; 0 never ticks
    }
  }
}

// ---------------------------------------------------------------------------
// The look for new reports on the exchange server

THTTPManager& TfrmMain::UpdateOtchClient() {
  if (!otchClient_) {
    otchClient_ = std::make_unique<THTTPManager>();
    otchClient_->Interactive = false;
  }
  return *otchClient_;
}

void TfrmMain::RestartCheckUpdateOtch() {
  StopCheckUpdateOtch();
  if (Session && Session->Mode != 1 && Session->Mode <= 2 && Session->UpdateOtchInterval != 0) StartCheckUpdateOtch();
}

void TfrmMain::StartCheckUpdateOtch() {
  StopCheckUpdateOtch();
  FUpdateOtchTimer = new TThreadedTimer(this);
  FUpdateOtchTimer->SetInterval(500);
  FUpdateOtchTimer->OnTimer = [this] { CheckNewReports(); };
  otchLoginTried_ = false;
  FUpdateOtchTimer->SetEnabled(true);
}

void TfrmMain::StopCheckUpdateOtch() {
  if (FUpdateOtchTimer) {
    FUpdateOtchTimer->OnTimer = nullptr;
    delete FUpdateOtchTimer;
    FUpdateOtchTimer = nullptr;
  }
  if (QWidget* button = ImportButton()) HideBalloon(button);
}

void TfrmMain::CheckNewReports() {
  if (!FUpdateOtchTimer || !Session || !dmDB) return;
  FUpdateOtchTimer->SetEnabled(false);
  FUpdateOtchTimer->SetInterval(qMax(1, Session->UpdateOtchInterval) * 60000);
  THTTPManager& http = UpdateOtchClient();
  const TExchangeContext context = TExchangeContext::FromSession(*Session);
  QString error;
  bool found = NewReportsOnServer(*dmDB, context, http, &error);
  // Without a server session of the process the listing is refused: one
  // silent login with the session's user and password, never a question.
  if (!found && !error.isEmpty() && !otchLoginTried_) {
    otchLoginTried_ = true;
    if (http.Auth()) found = NewReportsOnServer(*dmDB, context, http, &error);
  }
  if (found) QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_NEWREPORTS)));
  if (FUpdateOtchTimer) FUpdateOtchTimer->SetEnabled(true);
}

QWidget* TfrmMain::UpdateButton() const {
  QAction* a = Action(QStringLiteral("tlbtnUpdatePrg"));
  return a ? tbMain->widgetForAction(a) : nullptr;
}

void TfrmMain::ReplaceBalloons() {
  const struct {
    QWidget* button;
    int message;
  } balloons[] = {{UpdateButton(), WM_PRGVERSION}, {ImportButton(), WM_NEWREPORTS}};
  for (const auto& b : balloons) {
    if (!b.button || !IsBalloonShown(b.button)) continue;
    HideBalloon(b.button);
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(b.message)));
  }
}

void TfrmMain::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  ReplaceBalloons();
}

void TfrmMain::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  for (QMdiSubWindow* sub : mdiArea->subWindowList())
    if (sub->widget()) QCoreApplication::postEvent(sub->widget(), new QEvent(QEvent::Type(WM_CHILDPLACE)));
  ReplaceBalloons();
}

void TfrmMain::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange && isMinimized()) {
    if (QWidget* b = UpdateButton()) HideBalloon(b);
    if (QWidget* b = ImportButton()) HideBalloon(b);
  }
}

QWidget* TfrmMain::ImportButton() const {
  QAction* a = Action(QStringLiteral("tlbtnImportMode"));
  return a ? tbMain->widgetForAction(a) : nullptr;
}

void TfrmMain::ShowNewReports() {
  RestoreApp();
  // The balloon points at the "Импорт" the user works with: the acceptance
  // window's while it is the active one, else the main tool bar's.
  QWidget* own = ImportButton();
  QWidget* acceptance =
      acceptance_ ? acceptance_->tbInputModeHigh->widgetForAction(acceptance_->tlbtnInputModeHighImport) : nullptr;
  const bool acceptanceActive =
      acceptance_ && mdiArea->activeSubWindow() && mdiArea->activeSubWindow()->widget() == acceptance_;
  QWidget* target = acceptanceActive ? acceptance : own;
  QWidget* other = acceptanceActive ? own : acceptance;
  if (other) HideBalloon(other);
  if (!target || !target->isVisible()) return;
  ShowBalloon(target, QMessageBox::Information, QStringLiteral("Новые отчеты на сервере"),
              QStringLiteral("Найдены новые отчеты на сервере обмена.\rВыполните их импорт."));
}

// ---------------------------------------------------------------------------
// Export and import

bool TfrmMain::UserPasswordOk(const QString& what) {
  if (Session && dmDB && dmDB->Users_CheckPassword(Session->User, Session->Password) != -1) return true;
  TUtils::ErrorDialog(what + QStringLiteral(" невозможен из-за неверного пароля пользователя!\rСмените пароль или "
                                            "обратитесь к разработчику!"),
                      QStringLiteral("Ошибка"));
  return false;
}

void TfrmMain::OpenExport() {
  if (!Session || !UserPasswordOk(QStringLiteral("Экспорт"))) return;
  TfrmExportMode window(this);
  window.exec();
  RefreshStartPage();
}

bool TfrmMain::CloseWorkWindows() {
  bool all = true;
  for (QMdiSubWindow* sub : mdiArea->subWindowList()) all = sub->close() && all;
  return all;
}

bool TfrmMain::CloseAllWindows() {
  if (!CloseWorkWindows()) return false;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible() && !w->parentWidget()) w->close();
  return true;
}

void TfrmMain::ChangeUser() {
  if (!Session) return;
  // The new user is applied only once the change completes: given up at the
  // login or at the question below, it leaves the session, the stored default
  // user and the login-name history as they were.
  const std::optional<TLogin> login = AskLogin(this);
  if (!login) return;
  if (!mdiArea->subWindowList().isEmpty() || TUtils::VisibleFormCount() > 1) {
    if (!TUtils::ConfirmationDialog(QStringLiteral("Для смены пользователя необходимо закрыть все окна. Продолжить?")))
      return;
    // A report whose save failed keeps its window: the change of user waits for it.
    if (!CloseAllWindows()) return;
  }
  login->Apply();
  ApplyLogin();
}

void TfrmMain::OpenInput() {
  if (!Session || Session->Mode > 2) return;
  if (Session->Mode != 1) {
    OpenAcceptance();
    return;
  }
  auto* window = new TfrmInputModeLow;
  QMdiSubWindow* sub = mdiArea->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  connect(window, &TfrmInputModeLow::SubModeChanged, this, &TfrmMain::SwitchSubMode);
  connect(window, &QObject::destroyed, sub, [sub] { sub->close(); });
  SwitchSubMode();
  sub->resize(mdiArea->size());
  sub->show();
  if (!window->StartInputController(-1)) {
    Session->SubMode = -1;
    SwitchSubMode();
    return;
  }
  sub->showMaximized();
}

// The acceptance window of a superior body (modes 0 and 2), one at a time.
void TfrmMain::OpenAcceptance() {
  if (QWidget* button = ImportButton()) HideBalloon(button);
  if (acceptance_) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(acceptance_->parentWidget())) mdiArea->setActiveSubWindow(sub);
    return;
  }
  auto* window = new TfrmInputModeHigh;
  acceptance_ = window;
  QMdiSubWindow* sub = mdiArea->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  connect(window, &TfrmInputModeHigh::SubModeChanged, this, &TfrmMain::SwitchSubMode);
  connect(window, &TfrmInputModeHigh::RestartOtchTimer, this, [this](int) { RestartCheckUpdateOtch(); });
  connect(window, &QObject::destroyed, sub, [sub] { sub->close(); });
  sub->showMaximized();
}

void TfrmMain::OpenImport() {
  if (!Session || !UserPasswordOk(QStringLiteral("Импорт"))) return;
  QWidget* button = ImportButton();
  const bool newReports = button && IsBalloonShown(button);
  if (button) HideBalloon(button);
  OpenImportWindow(this, false, newReports);
  RefreshStartPage();
}

void TfrmMain::OpenImportSelf() {
  if (!Session || !UserPasswordOk(QStringLiteral("Импорт"))) return;
  OpenImportWindow(this, true, false);
  RefreshStartPage();
}

void TfrmMain::OpenReportTotal() {
  if (!Session || Session->Mode > 2 || !ReportTotalCommand()) return;
  ReportTotalCommand()(*this);
}

void TfrmMain::ShowWhatsNew() {
  if (!Session) return;
  if (TUtils::YesNoDialog(QStringLiteral("Внимание! Программа была обновлена до версии ") + Session->PrgVersion +
                          QStringLiteral(". \rВыполнить просмотр изменений программы?\r\rПозднее Вы можете просмотреть "
                                         "эту информацию\rв пункте меню \"Сервис\\Что нового\".")))
    ShowChangesList();
}

QString TfrmMain::VersionGateMessage() {
  const QString minPrg = dmDB->SetSysParam(QStringLiteral("MINPRGVERSION"));
  if (!minPrg.isEmpty() && VersionLess(Session->PrgVersion, minPrg))
    return QStringLiteral("Для работы с базой данных необходима версия программы \rне менее ") + minPrg +
           QStringLiteral(".\r\rВыполните обновление программы!");
  bool ok = false;
  int dbVersion = dmDB->SetDBVersion().trimmed().toInt(&ok);
  if (!ok) dbVersion = 0;
  if (dbVersion < ReadDBVersionFile())
    return QStringLiteral(
        "База данных не обновлена. Возможно с ней работают другие пользователи!\r\rПопросите их завершить работу и "
        "перезапустите программу!");
  if (!dmDB->Check_UsersMD5(FindFileNoCase(UpdateDirPath(), QStringLiteral("TBL_USERS.SQL"))))
    return QStringLiteral("Обнаружена модификация таблицы пользователей. \r\rОбратитесь к разработчику!");
  return QString();
}

void TfrmMain::CloseActions() {
  if (Deinitialized) return;
  Deinitialized = true;
  StopCheckUpdateOtch();
  StopCheckUpdatePrg();
  for (QMdiSubWindow* sub : mdiArea->subWindowList()) sub->close();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != this && w->isVisible()) w->close();
  }
  delete Session;
  Session = nullptr;
  if (AppControl) AppControl->Term();
  delete AppControl;
  AppControl = nullptr;
}

void TfrmMain::AppException(const std::exception_ptr& error) {
  const QString message = ExceptionMessage(error);
  // A window that fails on every repaint would otherwise stack message upon
  // message under the open question.
  if (inAppException_) {
    qWarning("%s", qUtf8Printable(message));
    return;
  }
  QScopedValueRollback<bool> busy(inAppException_, true);
  TUtils::ErrorDialog(message);
  if (Deinitialized || IsConversionOrRangeError(error)) return;
  // A start-up sequence cut short leaves no usable program, and closing is
  // refused until start-up has finished: the run ends here.
  if (!CanClose) {
    CloseActions();
    close();
    return;
  }
  if (!TUtils::ConfirmationDialog(QStringLiteral("Произошла серьезная ошибка в программе.\rЗакрыть программу?"), 2))
    return;
  // A report whose save fails keeps its window, and the program with it.
  if (!CloseWorkWindows()) return;
  CloseActions();
  close();
}

void TfrmMain::closeEvent(QCloseEvent* e) {
  if (Deinitialized) {
    e->accept();
    return;
  }
  if (CanClose && TUtils::ConfirmationDialog(QStringLiteral("Выйти из программы?"), 1)) {
    // The work windows close first: one whose report cannot be saved stays
    // open with its edits, and so does the program.
    if (!CloseWorkWindows()) {
      e->ignore();
      return;
    }
    CloseActions();
    e->accept();
    return;
  }
  e->ignore();
}

// ---------------------------------------------------------------------------
// Program updates

THTTPManager& TfrmMain::UpdatePrgClient() {
  if (!updatePrgClient_) {
    updatePrgClient_ = std::make_unique<THTTPManager>();
    updatePrgClient_->Interactive = false;
  }
  return *updatePrgClient_;
}

void TfrmMain::StartCheckUpdatePrg() {
  StopCheckUpdatePrg();
  if (!Session) return;
  if (FNoAutoUpd) Session->UpdatePrgInterval = 0;
  FUpdatePrgTimer = new TThreadedTimer(this);
  FUpdatePrgTimer->SetInterval(qMax(0, Session->UpdatePrgInterval) * 60000);  // 0 never ticks
  FUpdatePrgTimer->OnTimer = [this] { CheckUpdatePrgTick(); };
  FUpdatePrgTimer->SetEnabled(true);
}

void TfrmMain::StopCheckUpdatePrg() {
  if (FUpdatePrgTimer) {
    FUpdatePrgTimer->OnTimer = nullptr;
    delete FUpdatePrgTimer;
    FUpdatePrgTimer = nullptr;
  }
  if (QAction* a = Action(QStringLiteral("tlbtnUpdatePrg"))) {
    if (QWidget* button = tbMain->widgetForAction(a)) HideBalloon(button);
    FNewVersion = false;
    if (!Deinitialized) UpdateActions();
  }
}

void TfrmMain::CheckUpdatePrgTick() {
  if (!FUpdatePrgTimer || !Session) return;
  FUpdatePrgTimer->SetEnabled(false);
  const QStringList lines = UpdatePrgClient().FileRead(QStringLiteral("update/prgversion"));
  Session->PrgVersionDistrib = lines.isEmpty() ? QStringLiteral("1.0.000") : lines.first().trimmed();
  QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_PRGVERSION)));
  if (FUpdatePrgTimer) FUpdatePrgTimer->SetEnabled(true);
}

void TfrmMain::ShowNewVersionBalloon() {
  QAction* a = Action(QStringLiteral("tlbtnUpdatePrg"));
  QWidget* button = a ? tbMain->widgetForAction(a) : nullptr;
  if (!button) return;
  if (!FNewVersion || !button->isVisible()) {
    HideBalloon(button);
    return;
  }
  ShowBalloon(button, QMessageBox::Information, QStringLiteral("Новая версия программы"),
              QStringLiteral("Найдена новая версия программы ") + Session->PrgVersionDistrib +
                  QStringLiteral("\rЗакройте окна и нажмите \"Обновление\"."));
}

bool TfrmMain::RunUpdatePrg(bool fromUser, bool* ok, QString* message) {
  if (!ConfirmUpdateHandler()) InstallConfirmUpdateWindow();
  TUpdInst upd;
  const bool result = upd.UpdatePrg(fromUser);
  if (ok) *ok = result;
  if (message) *message = upd.GetLastError();
  if (!upd.HandedOver()) return false;
  // rdx-restart waits for this process to end before it installs anything.
  CloseActions();
  close();
  return true;
}

void TfrmMain::PrgUpdateClick() {
  if (!CloseWorkWindows()) return;
  QAction* item = Action(QStringLiteral("miPrgUpdate"));
  if (QAction* a = Action(QStringLiteral("tlbtnUpdatePrg"))) {
    if (QWidget* button = tbMain->widgetForAction(a)) HideBalloon(button);
  }
  FNewVersion = false;
  UpdateActions();
  if (item) item->setEnabled(false);
  bool ok = false;
  QString message;
  if (RunUpdatePrg(true, &ok, &message)) return;
  if (ok && !message.isEmpty()) TUtils::InformationDialog(message);
  else if (!ok) TUtils::ErrorDialog(message, QStringLiteral("Ошибка обновления"));
  QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_PRGVERSION)));
  if (item) item->setEnabled(true);
}
void TfrmMain::UpdateDBAtStartup() {
  if (CommandLine().NoUpd) return;
  // An update may reload the users: the default user is read again.
  if (StartupDBUpdate()) AppControl->LoadDefaultUser();
}

void TfrmMain::OpenDBUpdate() { DBUpdateCommand(this); }

void TfrmMain::RestoreDBFromArchive() { DBRestoreCommand(this); }
