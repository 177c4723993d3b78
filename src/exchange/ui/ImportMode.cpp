#include "exchange/ui/ImportMode.h"

#include "exchange/ui/FolderTree.h"

#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "exchange/ImportControl.h"
#include "exchange/ui/Confirm.h"
#include "exchange/ui/ImportSelectionDialog.h"
#include "exchange/ui/Logi.h"
#include "update/HTTPManager.h"
#include "util/Utils.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kPageNames[] = {"", " Выбор ресурса ", " Выбор формата ", " Выбор учреждений "};
const QString kWait = QStringLiteral(" --- Подождите! Идет обработка данных...");

QTreeWidget* MakeList(QWidget* parent, const char* name, const QStringList& columns) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QLatin1String(name));
  list->setHeaderLabels(columns);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  return list;
}

QString FolderUnavailable(const QString& folder) {
  return QStringLiteral("Папка ") + folder + QStringLiteral(" недоступна!\rВыберите другую или вставьте необходимый носитель.");
}

}  // namespace

TfrmImportMode::TfrmImportMode(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmImportMode"));
  setWindowTitle(QStringLiteral("Импорт"));
  setModal(true);
  auto* root = new QVBoxLayout(this);
  tbImportMode = new QToolBar(this);
  tbImportMode->setObjectName(QStringLiteral("tbImportMode"));
  tbImportMode->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  const auto add = [&](const char* name, const char* caption, QStyle::StandardPixmap icon) {
    QAction* a = tbImportMode->addAction(style()->standardIcon(icon), QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    return a;
  };
  const auto menu = [&](const char* name) {
    auto* m = new QMenu(this);
    m->setObjectName(QLatin1String(name));
    return m;
  };
  const auto item = [&](QMenu* m, const char* name, const char* caption, QActionGroup* group = nullptr) {
    QAction* a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    if (group) {
      a->setCheckable(true);
      group->addAction(a);
    }
    return a;
  };
  tlbtnImportModePrev = add("tlbtnImportModePrev", "Назад", QStyle::SP_ArrowLeft);
  tlbtnImportModeNext = add("tlbtnImportModeNext", "Вперед", QStyle::SP_ArrowRight);
  tlbtnImportModeExecute = add("tlbtnImportModeExecute", "Выполнить", QStyle::SP_DialogApplyButton);
  tlbtnImportFolder = add("tlbtnImportFolder", "Папка", QStyle::SP_DirOpenIcon);
  tlbtnImportNewFolder = add("tlbtnImportNewFolder", "Новая", QStyle::SP_FileDialogNewFolder);
  tlbtnImportVybor = add("tlbtnImportVybor", "Выбор", QStyle::SP_DialogOkButton);
  tlbtnImportCancel = add("tlbtnImportCancel", "Отмена", QStyle::SP_DialogCancelButton);
  tlbtnImportPeriod = add("tlbtnImportPeriod", "Показать", QStyle::SP_FileDialogContentsView);
  tlbtnImportShowLastReports = add("tlbtnImportShowLastReports", "Показать", QStyle::SP_FileDialogDetailedView);

  pmImportMode = menu("pmImportMode");
  miImportModeExecuteAll = item(pmImportMode, "miImportModeExecuteAll", "Выполнить импорт всех отчетов");
  miImportModeExecuteSelected = item(pmImportMode, "miImportModeExecuteSelected", "Выполнить выборочный импорт отчетов");
  pmImportPeriod = menu("pmImportPeriod");
  auto* periods = new QActionGroup(this);
  miImportNowPeriod = item(pmImportPeriod, "miImportNowPeriod", "За текущий период", periods);
  miImportAllPeriod = item(pmImportPeriod, "miImportAllPeriod", "За все периоды", periods);
  miImportNowPeriod->setChecked(true);
  pmShowLastReports = menu("pmShowLastReports");
  auto* shows = new QActionGroup(this);
  miImportAllReports = item(pmShowLastReports, "miImportAllReports", "Все", shows);
  miImportLastReports = item(pmShowLastReports, "miImportLastReports", "Новые", shows);
  miImportAllReports->setChecked(true);
  tlbtnImportModeExecute->setMenu(pmImportMode);
  tlbtnImportPeriod->setMenu(pmImportPeriod);
  tlbtnImportShowLastReports->setMenu(pmShowLastReports);
  for (QAction* a : {tlbtnImportModeExecute, tlbtnImportPeriod, tlbtnImportShowLastReports})
    if (auto* b = qobject_cast<QToolButton*>(tbImportMode->widgetForAction(a)))
      b->setPopupMode(a == tlbtnImportModeExecute ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
  root->addWidget(tbImportMode);

  pnlImportMode = new QLabel(this);
  pnlImportMode->setObjectName(QStringLiteral("pnlImportMode"));
  pnlImportMode->setFrameShape(QFrame::Panel);
  pnlImportMode->setFrameShadow(QFrame::Raised);
  root->addWidget(pnlImportMode);
  pages_ = new QStackedWidget(this);
  lvImportModeResources = MakeList(pages_, "lvImportModeResources", {QStringLiteral("Наименование ресурса")});
  lvImportModeFormats = MakeList(pages_, "lvImportModeFormats", {QStringLiteral("Наименование формата")});
  // The treasury format is not offered until its import exists.
  lvImportModeFormats->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("Формат, используемый в системе RDX")}));
  lvImportModeFormats->hide();
  lvImportModeOrg = MakeList(pages_, "lvImportModeOrg", {QStringLiteral("Учреждение")});
  for (QTreeWidget* list : {lvImportModeResources, lvImportModeFormats, lvImportModeOrg}) {
    list->installEventFilter(this);
    pages_->addWidget(list);
  }
  connect(lvImportModeResources, &QTreeWidget::currentItemChanged, this, [this] { ResourceSelected(); });
  root->addWidget(pages_, 1);
  resize(640, 440);

  connect(tlbtnImportModeNext, &QAction::triggered, this, &TfrmImportMode::Next);
  connect(tlbtnImportModePrev, &QAction::triggered, this, &TfrmImportMode::Prev);
  connect(tlbtnImportModeExecute, &QAction::triggered, this, [this] {
    if (miImportModeExecuteAll->isVisible()) ExecuteAll();
    else ExecuteSelected();
  });
  connect(miImportModeExecuteAll, &QAction::triggered, this, &TfrmImportMode::ExecuteAll);
  connect(miImportModeExecuteSelected, &QAction::triggered, this, &TfrmImportMode::ExecuteSelected);
  connect(tlbtnImportFolder, &QAction::triggered, this, &TfrmImportMode::ShowFolders);
  connect(tlbtnImportNewFolder, &QAction::triggered, this, &TfrmImportMode::NewFolder);
  connect(tlbtnImportVybor, &QAction::triggered, this, &TfrmImportMode::ChooseFolder);
  connect(tlbtnImportCancel, &QAction::triggered, this, &TfrmImportMode::CancelFolder);
  connect(miImportLastReports, &QAction::triggered, this, [this] { ShowNew(true); });
  connect(miImportAllReports, &QAction::triggered, this, [this] { ShowNew(false); });
  connect(miImportAllPeriod, &QAction::triggered, this, [this] { ShowPeriods(true); });
  connect(miImportNowPeriod, &QAction::triggered, this, [this] { ShowPeriods(false); });
  ShowButtons({tlbtnImportModeNext});
}

TfrmImportMode::~TfrmImportMode() = default;

void TfrmImportMode::InitImportMode(bool selfMode, bool lastOtch) {
  FImportSelf = selfMode;
  StepImportServer = lastOtch;
  setWindowTitle(Caption());
}

QString TfrmImportMode::Caption() const {
  return FImportSelf ? QStringLiteral("Импорт (собственных отчетов)") : QStringLiteral("Импорт");
}

void TfrmImportMode::ShowButtons(std::initializer_list<QAction*> visible) {
  for (QAction* a : {tlbtnImportModePrev, tlbtnImportModeNext, tlbtnImportModeExecute, tlbtnImportFolder,
                     tlbtnImportNewFolder, tlbtnImportVybor, tlbtnImportCancel, tlbtnImportPeriod,
                     tlbtnImportShowLastReports})
    a->setVisible(std::find(visible.begin(), visible.end(), a) != visible.end());
}

void TfrmImportMode::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (started_) return;
  started_ = true;
  Start();
}

void TfrmImportMode::Start() {
  TExchangeContext context = Session ? TExchangeContext::FromSession(*Session) : TExchangeContext();
  ownCode_ = dmDB->Organizations_GetCodeById(context.OrganizationId);
  if (FImportSelf) {
    // Own reports lie where the superior body collects them: list on its behalf.
    const qint64 higher = dmDB->Organizations_GetIdByCode(TUtils::MakeOrganizationHigherCode(ownCode_));
    context.OrganizationId = higher > 0 ? higher : -1;
  }
  engine_ = std::make_unique<TImportControl>(*dmDB, context);
  miImportModeExecuteAll->setVisible(FImportSelf);
  ShowPage(ipResources);
  // The folder the program exports to (or the one last chosen) is offered at
  // once: "Вперед" lists its files, the new ones checked.
  if (!StepImportServer && !lvImportModeResources->currentItem() && lvImportModeResources->topLevelItemCount() > 1)
    lvImportModeResources->setCurrentItem(lvImportModeResources->topLevelItem(1));
  if (StepImportServer) {
    lvImportModeResources->setCurrentItem(lvImportModeResources->topLevelItem(0));
    Next();
    if (FPageNumber == ipInstitutions) {
      miImportLastReports->setChecked(true);
      ShowNew(true);
    }
  }
}

void TfrmImportMode::ShowPage(int page) {
  FPageNumber = page;
  pnlImportMode->setText(QString::fromUtf8(kPageNames[page]));
  switch (page) {
    case ipResources:
      RefreshResources();
      pages_->setCurrentWidget(lvImportModeResources);
      ShowButtons({tlbtnImportModeNext});
      ResourceSelected();
      lvImportModeResources->setFocus();
      break;
    case ipFormats:
      pages_->setCurrentWidget(lvImportModeFormats);
      lvImportModeFormats->show();
      lvImportModeFormats->setCurrentItem(lvImportModeFormats->topLevelItem(0));
      ShowButtons({tlbtnImportModePrev, tlbtnImportModeNext});
      lvImportModeFormats->setFocus();
      break;
    case ipInstitutions:
      pages_->setCurrentWidget(lvImportModeOrg);
      miImportModeExecuteAll->setVisible(true);
      ShowButtons({tlbtnImportModePrev, tlbtnImportModeExecute, tlbtnImportShowLastReports});
      tlbtnImportPeriod->setVisible(FImportSelf);
      lvImportModeOrg->setFocus();
      break;
    default: break;
  }
}

void TfrmImportMode::RefreshResources() {
  const QString current = ResourcePath();
  lvImportModeResources->clear();
  for (const QString& r : TUtils::GetRemovableDrives()) lvImportModeResources->addTopLevelItem(new QTreeWidgetItem({r}));
  const QList<QTreeWidgetItem*> same = lvImportModeResources->findItems(current, Qt::MatchExactly);
  lvImportModeResources->setCurrentItem(same.isEmpty() ? nullptr : same.first());
}

int TfrmImportMode::ResourceRow() const {
  QTreeWidgetItem* item = lvImportModeResources->currentItem();
  return item ? lvImportModeResources->indexOfTopLevelItem(item) : -1;
}

QString TfrmImportMode::ResourcePath() const {
  return lvImportModeResources->currentItem() ? lvImportModeResources->currentItem()->text(0) : QString();
}

void TfrmImportMode::ResourceSelected() {
  if (FPageNumber != ipResources || pages_->currentWidget() != lvImportModeResources) return;
  tlbtnImportFolder->setVisible(ResourceRow() == 1);
}

void TfrmImportMode::Next() {
  if (FPageNumber == ipResources) {
    const TImportResource resource = ImportResourceOf(ResourceRow());
    if (resource == TImportResource::None) {
      TUtils::ErrorDialog(QStringLiteral("Не выбран ресурс для импорта!"), QStringLiteral("Ошибка"));
      return;
    }
    if (FImportSelf && resource == TImportResource::Folder) {
      if (!QFileInfo(ResourcePath()).isDir()) {
        TUtils::ErrorDialog(FolderUnavailable(ResourcePath()), QStringLiteral("Ошибка"));
        return;
      }
      ShowPage(ipFormats);
      return;
    }
  }
  if (FPageNumber == ipResources || FPageNumber == ipFormats) {
    if (LoadList()) ShowPage(ipInstitutions);
  }
}

void TfrmImportMode::Prev() {
  if (FPageNumber == ipInstitutions && FImportSelf && ImportResourceOf(ResourceRow()) == TImportResource::Folder)
    ShowPage(ipFormats);
  else if (FPageNumber == ipInstitutions || FPageNumber == ipFormats)
    ShowPage(ipResources);
}

bool TfrmImportMode::LoadList() {
  const TImportResource resource = ImportResourceOf(ResourceRow());
  Code_ = FImportSelf ? ownCode_ : QString();
  engine_->ClearLastError();
  QString error;
  if (resource == TImportResource::Server) {
    THTTPManager& http = THTTPManager::Instance();
    if (!http.Auth()) {
      error = http.GetLastError().isEmpty() ? QStringLiteral("Ошибка подключения к серверу обмена") : http.GetLastError();
      TUtils::ErrorDialog(error, QStringLiteral("Ошибка"));
      return false;
    }
    engine_->LoadFilesList(Code_);
  } else {
    engine_->LoadFilesListFolder(ResourcePath(), 0, Code_);
  }
  error = engine_->GetLastError();
  engine_->ClearLastError();
  FillRows();
  if (!rows_.isEmpty()) return true;
  QString message = EmptyListMessage(resource, error, QFileInfo(ResourcePath()).isDir());
  if (message.isEmpty()) message = FolderUnavailable(ResourcePath());
  TUtils::ErrorDialog(message, QStringLiteral("Ошибка"));
  return false;
}

void TfrmImportMode::FillRows() {
  TImportListOptions options;
  options.SelfMode = FImportSelf;
  options.OwnCode = ownCode_;
  options.AllPeriods = miImportAllPeriod->isChecked();
  options.Period = engine_->Context().Period;
  options.OnlyNew = miImportLastReports->isChecked();
  TImportLookup lookup;
  lookup.Name = [](const QString& code) {
    const qint64 id = dmDB->Organizations_GetIdByCode(code);
    return id > 0 ? dmDB->Organizations_GetNameById(id) : QString();
  };
  lookup.Imported = [this](const QString& code, const QDate& period, const QDateTime& time) {
    bool failed = false;
    return engine_->OrganizationImported(code, period, time, &failed);
  };
  rows_ = BuildImportRows(engine_->FilesList, options, lookup);

  QStringList columns{QStringLiteral("Учреждение")};
  if (FImportSelf) columns << QStringLiteral("Период");
  columns << QStringLiteral("Дата изменения отчета");
  lvImportModeOrg->clear();
  lvImportModeOrg->setColumnCount(columns.size());
  lvImportModeOrg->setHeaderLabels(columns);
  for (const TImportRow& row : rows_) {
    QStringList texts{row.Name};
    if (FImportSelf) texts << row.PeriodText();
    texts << row.TimeText();
    auto* item = new QTreeWidgetItem(texts);
    item->setFlags(row.Fixed ? item->flags() & ~Qt::ItemIsUserCheckable : item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, row.Checked ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(0, QFileInfo(row.Path).fileName());
    lvImportModeOrg->addTopLevelItem(item);
  }
  lvImportModeOrg->header()->setSectionResizeMode(0, QHeaderView::Stretch);
}

void TfrmImportMode::ShowNew(bool onlyNew) {
  if (!engine_ || FPageNumber != ipInstitutions) return;
  (onlyNew ? miImportLastReports : miImportAllReports)->setChecked(true);
  if (onlyNew) {
    FillRows();
    // The file list keeps only what the rows show.
    QStringList kept;
    for (const TImportRow& r : rows_) kept << r.Entry;
    engine_->FilesList = kept;
  } else {
    LoadList();
  }
}

void TfrmImportMode::ShowPeriods(bool allPeriods) {
  if (!engine_ || FPageNumber != ipInstitutions) return;
  (allPeriods ? miImportAllPeriod : miImportNowPeriod)->setChecked(true);
  LoadList();
}

void TfrmImportMode::ExecuteAll() { Import(QStringList()); }

void TfrmImportMode::ExecuteSelected() {
  if (!engine_ || FPageNumber != ipInstitutions) return;
  int checked = 0;
  for (int i = 0; i < lvImportModeOrg->topLevelItemCount(); ++i)
    checked += lvImportModeOrg->topLevelItem(i)->checkState(0) == Qt::Checked;
  const QString refusal = ImportExecuteRefusal(FImportSelf, int(engine_->FilesList.size()), int(rows_.size()), checked);
  if (!refusal.isEmpty()) {
    TUtils::ErrorDialog(refusal, QStringLiteral("Ошибка"));
    return;
  }
  const qint64 reportSet = Session ? Session->ReportSetId : engine_->Context().ReportSetId;
  TfrmImportSelectionDialog dialog(*dmDB, reportSet, engine_->Context().Period, engine_->GetOrganizationType(), this);
  if (!dialog.Loaded()) return;
  if (dialog.exec() != QDialog::Accepted || !dialog.Selected) return;
  Import(dialog.SelectedReports);
}

void TfrmImportMode::Import(const QStringList& selectedReports) {
  if (!engine_ || FPageNumber != ipInstitutions) return;
  QStringList entries;
  for (int i = 0; i < lvImportModeOrg->topLevelItemCount() && i < rows_.size(); ++i)
    if (lvImportModeOrg->topLevelItem(i)->checkState(0) == Qt::Checked) entries << rows_[i].Entry;
  const QString refusal =
      ImportExecuteRefusal(FImportSelf, int(engine_->FilesList.size()), int(rows_.size()), int(entries.size()));
  if (!refusal.isEmpty()) {
    TUtils::ErrorDialog(refusal, QStringLiteral("Ошибка"));
    return;
  }
  setWindowTitle(Caption() + kWait);
  tbImportMode->setEnabled(false);
  Progress = 50.0 / entries.size();
  PredProgress = 0;
  TImportOptions options;
  options.SkipImported = false;  // the user checked these files: an imported one is taken again
  options.SelectedReports = selectedReports;
  const bool server = ImportResourceOf(ResourceRow()) == TImportResource::Server;
  TImportSummary summary;
  if (server) {
    summary = engine_->ImportServerFiles(entries, options);
  } else {
    QStringList paths;
    for (const QString& e : entries) paths << TImportControl::EntryPath(e);
    summary = engine_->ImportFiles(paths, options);
  }
  PredProgress = 2 * Progress * summary.Files.size();
  // The engine's error is read before it is cleared.
  const QString error = engine_->GetLastError();
  engine_->ClearLastError();
  outcome_ = MakeImportOutcome(!summary.RunFailed, summary, error);
  engine_->LogiList = outcome_.LogLines;
  setWindowTitle(Caption());
  tbImportMode->setEnabled(true);

  if (outcome_.Success) {
    TfrmConfirm confirm(this);
    confirm.InitConfirm(QStringLiteral("Информация"), outcome_.Message, QStringLiteral("Подробнее"));
    if (confirm.exec() == QDialog::Rejected) {
      TfrmLogi log(engine_->LogiList, this);
      log.exec();
    }
    accept();
    return;
  }
  TUtils::ErrorDialog(outcome_.Message, QStringLiteral("Ошибка"));
  TfrmLogi log(engine_->LogiList, this);
  log.exec();
  // What was stored is imported now: the rows say so.
  FillRows();
}

void TfrmImportMode::ShowFolders() {
  if (!tvImportFolders) {
    folderTree_.Create(pages_, QStringLiteral("tvImportFolders"), this);
    tvImportFolders = folderTree_.View;
    pages_->addWidget(tvImportFolders);
  }
  pages_->setCurrentWidget(tvImportFolders);
  pnlImportMode->setText(QStringLiteral(" Выбор папки "));
  ShowButtons({tlbtnImportNewFolder, tlbtnImportVybor, tlbtnImportCancel});
  folderTree_.Open(lvImportModeResources->topLevelItemCount() > 1 ? lvImportModeResources->topLevelItem(1)->text(0) : QDir::homePath());
}

void TfrmImportMode::NewFolder() { folderTree_.NewFolder(); }

void TfrmImportMode::ChooseFolder() {
  if (!tvImportFolders) return;
  folderTree_.StoreChoice();
  CancelFolder();
  if (lvImportModeResources->topLevelItemCount() > 1) lvImportModeResources->setCurrentItem(lvImportModeResources->topLevelItem(1));
}

void TfrmImportMode::CancelFolder() { ShowPage(ipResources); }

void TfrmImportMode::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (tlbtnImportModeNext->isVisible()) tlbtnImportModeNext->trigger();
      else if (tlbtnImportVybor->isVisible()) tlbtnImportVybor->trigger();
      else if (tlbtnImportModeExecute->isVisible()) tlbtnImportModeExecute->trigger();
      return;
    case Qt::Key_Backspace:
      if (tlbtnImportModePrev->isVisible() && tlbtnImportModePrev->isEnabled()) tlbtnImportModePrev->trigger();
      return;
    default: QDialog::keyPressEvent(e);
  }
}

bool TfrmImportMode::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, e);
  auto* k = static_cast<QKeyEvent*>(e);
  if (watched == lvImportModeOrg && !FImportSelf) {
    if (k->key() == Qt::Key_Plus || k->key() == Qt::Key_Minus) {
      for (int i = 0; i < lvImportModeOrg->topLevelItemCount(); ++i)
        lvImportModeOrg->topLevelItem(i)->setCheckState(0, k->key() == Qt::Key_Plus ? Qt::Checked : Qt::Unchecked);
      return true;
    }
  }
  if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Backspace) {
    keyPressEvent(k);
    return true;
  }
  return QDialog::eventFilter(watched, e);
}

void OpenImportWindow(QWidget* parent, bool selfMode, bool lastOtch) {
  auto* w = new TfrmImportMode(parent);
  w->InitImportMode(selfMode, lastOtch);
  w->exec();
  delete w;
}
