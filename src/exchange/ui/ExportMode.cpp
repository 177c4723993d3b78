#include "exchange/ui/ExportMode.h"

#include "exchange/ui/FolderTree.h"

#include "core/ProgramPaths.h"
#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "exchange/ExportControl.h"
#include "exchange/ExportScript.h"
#include "exchange/ImportModeLogic.h"
#include "util/Drives.h"
#include "util/Utils.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const char* const kPageNames[] = {"", " Выбор учреждений ", " Выбор ресурса ", " Выбор формата "};

// A header whose first section carries a check box for all rows.
class TCheckHeader : public QHeaderView {
 public:
  explicit TCheckHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) { setSectionsClickable(true); }
  std::function<void(bool)> OnToggled;
  void SetChecked(bool checked) {
    if (checked_ == checked) return;
    checked_ = checked;
    viewport()->update();
  }
  bool Checked() const { return checked_; }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    painter->save();
    QHeaderView::paintSection(painter, rect.adjusted(BoxWidth(), 0, 0, 0), logicalIndex);
    painter->restore();
    if (logicalIndex != 0) return;
    QStyleOptionButton box;
    box.rect = BoxRect(rect);
    box.state = QStyle::State_Enabled | (checked_ ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (logicalIndexAt(e->pos()) == 0 && e->pos().x() < sectionViewportPosition(0) + BoxWidth() + 4) {
      checked_ = !checked_;
      viewport()->update();
      if (OnToggled) OnToggled(checked_);
      return;
    }
    QHeaderView::mousePressEvent(e);
  }

 private:
  int BoxWidth() const { return style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6; }
  QRect BoxRect(const QRect& section) const {
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth), h = style()->pixelMetric(QStyle::PM_IndicatorHeight);
    return QRect(section.x() + 3, section.y() + (section.height() - h) / 2, w, h);
  }
  bool checked_ = false;
};

QString StaleTreasuryQuestion(const QString& folder, const QStringList& stale) {
  return QStringLiteral("В папке ") + folder + QStringLiteral(" уже есть файлы формата ФК за этот период:\r") +
         stale.join(QLatin1Char('\r')) +
         QStringLiteral("\r\rПосле записи новых файлов они будут заменены или удалены.\rВыполнить экспорт?");
}

// What an outside format's export wrote, deleted, and what its script ignored.
QString ScriptExportReport(const TExportControl& engine) {
  QStringList written;
  for (const TExportedFile& file : engine.Files()) written << QFileInfo(file.Path).fileName();
  QString text = kExportSuccessText + QStringLiteral("\r\rЗаписаны файлы:\r") + written.join(QLatin1Char('\r'));
  if (!engine.Deleted().isEmpty())
    text += QStringLiteral("\r\rУдалены прежние файлы за этот период:\r") + engine.Deleted().join(QLatin1Char('\r'));
  if (!engine.Warnings().isEmpty()) {
    QStringList lines;
    for (const TScriptMessage& m : engine.Warnings()) lines << FormatScriptMessage(m);
    text += QStringLiteral("\r\rНастройки экспорта, которые не учтены:\r") + lines.join(QLatin1Char('\r'));
  }
  return text;
}

QTreeWidget* MakeList(QWidget* parent, const char* name, const char* column) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QLatin1String(name));
  list->setHeaderLabels({QString::fromUtf8(column)});
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  return list;
}

}  // namespace

TfrmExportMode::TfrmExportMode(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmExportMode"));
  setWindowTitle(QStringLiteral("Экспорт"));
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);
  auto* root = new QVBoxLayout(this);
  tbExportMode = new QToolBar(this);
  tbExportMode->setObjectName(QStringLiteral("tbExportMode"));
  tbExportMode->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  const auto add = [&](const char* name, const char* caption, QStyle::StandardPixmap icon) {
    QAction* a = tbExportMode->addAction(style()->standardIcon(icon), QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    return a;
  };
  tlbtnExportModePrev = add("tlbtnExportModePrev", "Назад", QStyle::SP_ArrowLeft);
  // It only turns the page: "Выполнить" is the button that writes.
  tlbtnExportModeNext = add("tlbtnExportModeNext", "Далее", QStyle::SP_ArrowRight);
  tlbtnExportModeExecute = add("tlbtnExportModeExecute", "Выполнить", QStyle::SP_DialogApplyButton);
  tlbtnExportFolder = add("tlbtnExportFolder", "Папка", QStyle::SP_DirOpenIcon);
  tlbtnExportNewFolder = add("tlbtnExportNewFolder", "Новая", QStyle::SP_FileDialogNewFolder);
  tlbtnExportVybor = add("tlbtnExportVybor", "Выбор", QStyle::SP_DialogOkButton);
  tlbtnExportCancel = add("tlbtnExportCancel", "Отмена", QStyle::SP_DialogCancelButton);
  root->addWidget(tbExportMode);
  pnlExportMode = new QLabel(this);
  pnlExportMode->setObjectName(QStringLiteral("pnlExportMode"));
  pnlExportMode->setFrameShape(QFrame::Panel);
  pnlExportMode->setFrameShadow(QFrame::Raised);
  root->addWidget(pnlExportMode);
  pages_ = new QStackedWidget(this);
  lvExportModeOrg = MakeList(pages_, "lvExportModeOrg", "Учреждение");
  auto* header = new TCheckHeader(lvExportModeOrg);
  lvExportModeOrg->setHeader(header);
  // The whole name and the code: institutions of one kind often share the start of their names.
  lvExportModeOrg->setHeaderLabels({QStringLiteral("Учреждение"), QStringLiteral("Код")});
  lvExportModeOrg->setTextElideMode(Qt::ElideNone);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->OnToggled = [this](bool checked) { SetAllChecked(checked); };
  lvExportModeOrg->installEventFilter(this);
  connect(lvExportModeOrg, &QTreeWidget::itemChanged, this, [this, header] {
    header->SetChecked(lvExportModeOrg->topLevelItemCount() > 0 && CheckedCount() == lvExportModeOrg->topLevelItemCount());
  });
  lvExportModeResources = MakeList(pages_, "lvExportModeResources", "Наименование ресурса");
  connect(lvExportModeResources, &QTreeWidget::currentItemChanged, this, [this] { ResourceSelected(); });
  lvExportModeResources->installEventFilter(this);
  lvExportModeFormats = MakeList(pages_, "lvExportModeFormats", "Наименование формата");
  lvExportModeFormats->installEventFilter(this);
  for (const QString& f : TExportControl::FormatNames()) lvExportModeFormats->addTopLevelItem(new QTreeWidgetItem({f}));
  pages_->addWidget(lvExportModeOrg);
  pages_->addWidget(lvExportModeResources);
  pages_->addWidget(lvExportModeFormats);
  root->addWidget(pages_, 1);
  resize(760, 440);

  connect(tlbtnExportModeNext, &QAction::triggered, this, &TfrmExportMode::Next);
  connect(tlbtnExportModePrev, &QAction::triggered, this, &TfrmExportMode::Prev);
  connect(tlbtnExportModeExecute, &QAction::triggered, this, &TfrmExportMode::Execute);
  connect(tlbtnExportFolder, &QAction::triggered, this, &TfrmExportMode::ShowFolders);
  connect(tlbtnExportNewFolder, &QAction::triggered, this, &TfrmExportMode::NewFolder);
  connect(tlbtnExportVybor, &QAction::triggered, this, &TfrmExportMode::ChooseFolder);
  connect(tlbtnExportCancel, &QAction::triggered, this, &TfrmExportMode::CancelFolder);
  ShowButtons({tlbtnExportModePrev, tlbtnExportModeNext, tlbtnExportModeExecute});

  // Drives that come and go change the resource list while the window is open.
  drives_ = new QTimer(this);
  drives_->setInterval(2000);
  connect(drives_, &QTimer::timeout, this, [this] {
    const QStringList now = Session && Session->NoRemovableDrives ? QStringList() : RemovableMountPoints();
    if (now == mounts_) return;
    mounts_ = now;
    if (FPageNumber == 2 && pages_->currentWidget() == lvExportModeResources) RefreshResources();
  });
}

TfrmExportMode::~TfrmExportMode() = default;

void TfrmExportMode::ShowButtons(std::initializer_list<QAction*> visible) {
  for (QAction* a : {tlbtnExportModePrev, tlbtnExportModeNext, tlbtnExportModeExecute, tlbtnExportFolder,
                     tlbtnExportNewFolder, tlbtnExportVybor, tlbtnExportCancel})
    a->setVisible(std::find(visible.begin(), visible.end(), a) != visible.end());
}

void TfrmExportMode::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (started_) return;
  started_ = true;
  TExchangeContext context = Session ? TExchangeContext::FromSession(*Session) : TExchangeContext();
  if (FPeriod.isValid()) context.Period = FPeriod;
  engine_ = std::make_unique<TExportControl>(*dmDB, context);
  mounts_ = Session && Session->NoRemovableDrives ? QStringList() : RemovableMountPoints();
  drives_->start();
  const bool single = (Session && Session->Mode == 1) || FOrganizationId > 0;
  if (!single) {
    if (!engine_->LoadOrgList()) TUtils::ErrorDialog(engine_->GetLastError());
    // A superior body exports the reports of its own subtree; the administrator those of every institution.
    if (Session && Session->Mode != 0) {
      const QString root = dmDB->Organizations_GetCodeById(Session->OrganizationId);
      TOrganizationEntityList own;
      for (const TOrganizationEntity& o : engine_->OrgList.List())
        if (TdmDB::Organizations_InSubtree(o.OrgCode, root)) own.AddItem(o);
      engine_->OrgList = own;
    }
    lvExportModeOrg->clear();
    for (const TOrganizationEntity& o : engine_->OrgList.List()) {
      auto* item = new QTreeWidgetItem({o.OrgName, o.OrgCode.trimmed()});
      item->setToolTip(0, o.OrgName.trimmed());
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(0, Qt::Unchecked);
      item->setData(0, Qt::UserRole, o.Id);
      lvExportModeOrg->addTopLevelItem(item);
    }
    ShowPage(1);
  } else {
    ShowPage(2);
  }
}

void TfrmExportMode::ShowPage(int page) {
  FPageNumber = page;
  pnlExportMode->setText(QString::fromUtf8(kPageNames[page]));
  switch (page) {
    case 1:
      pages_->setCurrentWidget(lvExportModeOrg);
      ShowButtons({tlbtnExportModeNext});
      lvExportModeOrg->setFocus();
      break;
    case 2:
      RefreshResources();
      // The folder the program exports to is offered at once.
      if (!lvExportModeResources->currentItem() && lvExportModeResources->topLevelItemCount() > 1)
        lvExportModeResources->setCurrentItem(lvExportModeResources->topLevelItem(1));
      pages_->setCurrentWidget(lvExportModeResources);
      ShowButtons({tlbtnExportModeExecute});
      tlbtnExportModePrev->setVisible(lvExportModeOrg->topLevelItemCount() > 0);
      ResourceSelected();
      lvExportModeResources->setFocus();
      break;
    case 3:
      pages_->setCurrentWidget(lvExportModeFormats);
      lvExportModeFormats->setCurrentItem(lvExportModeFormats->topLevelItem(0));
      ShowButtons({tlbtnExportModePrev, tlbtnExportModeExecute});
      lvExportModeFormats->setFocus();
      break;
    default: break;
  }
}

void TfrmExportMode::RefreshResources() {
  const QString current = lvExportModeResources->currentItem() ? lvExportModeResources->currentItem()->text(0) : QString();
  lvExportModeResources->clear();
  for (const QString& r : TUtils::GetRemovableDrives()) lvExportModeResources->addTopLevelItem(new QTreeWidgetItem({r}));
  const QList<QTreeWidgetItem*> same = lvExportModeResources->findItems(current, Qt::MatchExactly);
  lvExportModeResources->setCurrentItem(same.isEmpty() ? nullptr : same.first());
}

void TfrmExportMode::ResourceSelected() {
  if (FPageNumber != 2 || pages_->currentWidget() != lvExportModeResources) return;
  const int row = lvExportModeResources->currentItem() ? lvExportModeResources->indexOfTopLevelItem(lvExportModeResources->currentItem()) : -1;
  const bool back = lvExportModeOrg->topLevelItemCount() > 0;
  const int institutions = lvExportModeOrg->topLevelItemCount() > 0 ? CheckedCount() : 1;
  if (row < 0) {
    ShowButtons({tlbtnExportModeExecute});
  } else if (row == 0) {
    ShowButtons({tlbtnExportModeExecute});
  } else {
    tlbtnExportFolder->setVisible(row == 1);
    tlbtnExportModeNext->setVisible(institutions < 2);
    tlbtnExportModeExecute->setVisible(institutions >= 2);
    tlbtnExportNewFolder->setVisible(false);
    tlbtnExportVybor->setVisible(false);
    tlbtnExportCancel->setVisible(false);
  }
  tlbtnExportModePrev->setVisible(back);
}

int TfrmExportMode::CheckedCount() const {
  int n = 0;
  for (int i = 0; i < lvExportModeOrg->topLevelItemCount(); ++i)
    n += lvExportModeOrg->topLevelItem(i)->checkState(0) == Qt::Checked;
  return n;
}

void TfrmExportMode::SetAllChecked(bool checked) {
  for (int i = 0; i < lvExportModeOrg->topLevelItemCount(); ++i)
    lvExportModeOrg->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

QString TfrmExportMode::ResourcePath() const {
  return lvExportModeResources->currentItem() ? lvExportModeResources->currentItem()->text(0) : QString();
}

void TfrmExportMode::Next() {
  if (FPageNumber == 1) {
    if (CheckedCount() == 0) {
      TUtils::ErrorDialog(QStringLiteral("Не выбраны учреждения для экспорта!"), QStringLiteral("Ошибка"));
      return;
    }
    ShowPage(2);
    return;
  }
  if (FPageNumber == 2) {
    const QString resource = ResourcePath();
    if (resource.isEmpty()) {
      TUtils::ErrorDialog(QStringLiteral("Не выбран ресурс для экспорта!"), QStringLiteral("Ошибка"));
      return;
    }
    if (!QFileInfo(resource).isDir()) {
      TUtils::ErrorDialog(QStringLiteral("Папка ") + resource +
                              QStringLiteral(" недоступна!\rВыберите другую или вставьте необходимый носитель."),
                          QStringLiteral("Ошибка"));
      return;
    }
    ShowPage(3);
  }
}

void TfrmExportMode::Prev() {
  if (FPageNumber == 3) ShowPage(2);
  else if (FPageNumber == 2 && lvExportModeOrg->topLevelItemCount() > 0) ShowPage(1);
}

void TfrmExportMode::ShowFolders() {
  if (!tvExportFolders) {
    folderTree_.Create(pages_, QStringLiteral("tvExportFolders"), this);
    tvExportFolders = folderTree_.View;
    pages_->addWidget(tvExportFolders);
  }
  pages_->setCurrentWidget(tvExportFolders);
  pnlExportMode->setText(QStringLiteral(" Выбор папки "));
  ShowButtons({tlbtnExportNewFolder, tlbtnExportVybor, tlbtnExportCancel});
  folderTree_.Open(lvExportModeResources->topLevelItemCount() > 1 ? lvExportModeResources->topLevelItem(1)->text(0) : QDir::homePath());
}

void TfrmExportMode::NewFolder() { folderTree_.NewFolder(); }

void TfrmExportMode::ChooseFolder() {
  if (!tvExportFolders) return;
  folderTree_.StoreChoice();
  CancelFolder();
  if (lvExportModeResources->topLevelItemCount() > 1) lvExportModeResources->setCurrentItem(lvExportModeResources->topLevelItem(1));
}

void TfrmExportMode::CancelFolder() {
  FPageNumber = 2;
  pnlExportMode->setText(QString::fromUtf8(kPageNames[2]));
  RefreshResources();
  pages_->setCurrentWidget(lvExportModeResources);
  ResourceSelected();
  lvExportModeResources->setFocus();
}

void TfrmExportMode::Execute() {
  if (!engine_) return;
  const int row = lvExportModeResources->currentItem() ? lvExportModeResources->indexOfTopLevelItem(lvExportModeResources->currentItem()) : -1;
  if (row < 0) {
    TUtils::ErrorDialog(QStringLiteral("Не выбран ресурс для экспорта!"), QStringLiteral("Ошибка"));
    return;
  }
  const bool listed = lvExportModeOrg->topLevelItemCount() > 0 && FOrganizationId <= 0 && !(Session && Session->Mode == 1);
  int format = 0;
  if (row != 0 && !(listed && CheckedCount() > 1)) {
    format = FPageNumber == 3 && lvExportModeFormats->currentItem() ? lvExportModeFormats->indexOfTopLevelItem(lvExportModeFormats->currentItem())
                                                                     : -1;
    if (format < 0) {
      TUtils::ErrorDialog(QStringLiteral("Не выбран формат экспорта!"), QStringLiteral("Ошибка"));
      return;
    }
  }
  // Reports that failed the latest check run, or were not checked since they changed, are named first.
  TOrganizationEntityList chosen;
  if (listed) {
    for (int i = 0; i < lvExportModeOrg->topLevelItemCount(); ++i)
      if (lvExportModeOrg->topLevelItem(i)->checkState(0) == Qt::Checked) chosen.AddItem(engine_->OrgList.List()[i]);
  }
  const qint64 single = FOrganizationId > 0 ? FOrganizationId : (Session ? Session->OrganizationId : -1);
  const QStringList warnings = listed ? engine_->CheckWarnings(chosen) : engine_->CheckWarnings(single);
  if (!warnings.isEmpty() && !TUtils::ConfirmationDialog(TExportControl::CheckWarningQuestion(warnings), 2)) return;
  // The month's earlier treasury files in the folder may be someone else's: they
  // are named and given up before anything is written, or the export stops.
  engine_->ReplaceAllowed.clear();
  if (format == TExportControl::kFormatFK) {
    const QStringList stale = engine_->StaleTreasuryFiles(ResourcePath());
    if (!stale.isEmpty()) {
      if (!TUtils::ConfirmationDialog(StaleTreasuryQuestion(ResourcePath(), stale), 2)) return;
      engine_->ReplaceAllowed = stale;
    }
  }
  setWindowTitle(QStringLiteral("Экспорт --- Подождите! Идет обработка данных..."));
  tbExportMode->setEnabled(false);
  const auto run = [&] {
    return listed ? engine_->ExecuteExport(ResourcePath(), row == 0, chosen, format)
                  : engine_->ExecuteExport(ResourcePath(), row == 0, single, format);
  };
  bool ok = run();
  // Files of the new files' names are in the folder: written over only when the user says so.
  if (!ok && !engine_->Conflicts().isEmpty()) {
    const QStringList conflicts = engine_->Conflicts();
    engine_->ClearLastError();
    if (!TUtils::ConfirmationDialog(QStringLiteral("В папке ") + ResourcePath() +
                                        QStringLiteral(" уже есть файлы с теми же именами:\r") +
                                        conflicts.join(QLatin1Char('\r')) + QStringLiteral("\r\rЗаменить их новыми?"),
                                    2)) {
      setWindowTitle(QStringLiteral("Экспорт"));
      tbExportMode->setEnabled(true);
      return;
    }
    engine_->ReplaceAllowed += conflicts;
    ok = run();
  }
  setWindowTitle(QStringLiteral("Экспорт"));
  tbExportMode->setEnabled(true);
  // The engine's error is read before it is cleared; success only when the
  // engine says so and left no error behind.
  const QString error = engine_->GetLastError();
  engine_->ClearLastError();
  if (ok && error.isEmpty()) {
    TUtils::InformationDialog(format == TExportControl::kFormatRdx ? kExportSuccessText : ScriptExportReport(*engine_));
    accept();
  } else {
    QStringList written;
    for (const TExportedFile& file : engine_->Files()) written << QFileInfo(file.Path).fileName();
    TUtils::ErrorDialog(ExportFailureMessage(error, written), QStringLiteral("Ошибка"));
  }
}

void TfrmExportMode::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (tlbtnExportModeNext->isVisible()) tlbtnExportModeNext->trigger();
      else if (tlbtnExportVybor->isVisible()) tlbtnExportVybor->trigger();
      else if (tlbtnExportModeExecute->isVisible()) tlbtnExportModeExecute->trigger();
      return;
    case Qt::Key_Backspace:
      if (tlbtnExportModePrev->isVisible() && tlbtnExportModePrev->isEnabled()) tlbtnExportModePrev->trigger();
      return;
    default: QDialog::keyPressEvent(e);
  }
}

bool TfrmExportMode::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, e);
  auto* k = static_cast<QKeyEvent*>(e);
  if (watched == lvExportModeOrg) {
    if (k->key() == Qt::Key_Plus || k->key() == Qt::Key_Minus) {
      SetAllChecked(k->key() == Qt::Key_Plus);
      return true;
    }
    if (k->key() == Qt::Key_Space && lvExportModeOrg->currentItem()) {
      QTreeWidgetItem* item = lvExportModeOrg->currentItem();
      item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
      return true;
    }
  }
  // The lists would take Enter and Backspace for themselves: they are the window's.
  if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Backspace) {
    keyPressEvent(k);
    return true;
  }
  return QDialog::eventFilter(watched, e);
}
