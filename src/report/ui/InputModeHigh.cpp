#include "report/ui/InputModeHigh.h"

#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/SelectionDialog.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "exchange/ui/ExportMode.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"
#include "util/ui/Balloon.h"
#include "util/ui/UiHooks.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QHBoxLayout>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

bool InSessionScope(qint64 orgId) {
  if (!dmDB || !Session || orgId <= 0) return false;
  if (Session->Mode == 0) return true;
  return TdmDB::Organizations_InSubtree(dmDB->Organizations_GetCodeById(orgId),
                                        dmDB->Organizations_GetCodeById(Session->OrganizationId));
}

bool CheckSessionScope(qint64 orgId) {
  if (InSessionScope(orgId)) return true;
  if (!dmDB || !Session) return false;
  const auto named = [](qint64 id) {
    const QString code = dmDB->Organizations_GetCodeById(id).trimmed();
    return code.isEmpty() ? QStringLiteral("(не выбрано)")
                          : code + QStringLiteral(" «") + dmDB->Organizations_GetNameById(id) + QStringLiteral("»");
  };
  TUtils::ErrorDialog(QStringLiteral("Учреждение %1 не подведомственно учреждению %2.\rРабота с его отчетами невозможна!")
                          .arg(named(orgId), named(Session->OrganizationId)),
                      QStringLiteral("Ошибка"));
  return false;
}

TImportWindowCommand& ImportWindowCommand() {
  static TImportWindowCommand command;
  return command;
}

TCheckRunsCommand& CheckRunsCommand() {
  static TCheckRunsCommand command;
  return command;
}

namespace {

// A private message of the main window: every child places itself again.
constexpr int kChildPlaceEvent = 1122;
const QColor kCream(255, 251, 240);
const QString kDateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm");
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

struct TColumn {
  const char* field;
  const char* title;
};
const TColumn kColumns[] = {
    {"ORGCODE", "Код учреждения"}, {"ORGNAME", "Наименование учреждения"}, {"DATECREATE", "Дата изменения"},
    {"DATELOAD", "Дата загрузки"}, {"DATEACCEPT", "Дата принятия"},        {"STATUS", "Состояние"},
};

QWidget* MainWindowOr(QWidget* fallback) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return fallback;
}

}  // namespace

// The list of the acceptance window: the data set's fields with dates and
// times, and the state of each institution worked out from its row.
class TAcceptListModel : public TDataSetModel {
 public:
  using TDataSetModel::TDataSetModel;

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || role != Qt::DisplayRole) return TDataSetModel::data(index, role);
    const QString field = ColumnField(index.column());
    TIBDataSet* ds = DataSet();
    const auto value = [&](const char* name) { return ds->Value(index.row(), ds->FieldIndex(QLatin1String(name))); };
    if (field == QLatin1String("STATUS")) {
      const QDateTime load = value("DATELOAD").toDateTime();
      return TfrmInputModeHigh::StateText(value("STATE").toInt(), load.isValid() ? load : value("DATECREATE").toDateTime(),
                                          value("DATEACCEPT").toDateTime(), value("CHECKERRORS").toInt(),
                                          value("CHECKWARNINGS").toInt());
    }
    if (field.startsWith(QLatin1String("DATE"))) {
      const QVariant v = ds->Value(index.row(), ds->FieldIndex(field));
      return v.isNull() ? QString() : v.toDateTime().toString(kDateTimeFormat);
    }
    return TDataSetModel::data(index, role);
  }
};

TfrmInputModeHigh::TfrmInputModeHigh(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmInputModeHigh"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Ввод (прием отчетов)"));
  CreateComponents();
  if (parentWidget()) PlaceChildForm(this);
}

TfrmInputModeHigh::~TfrmInputModeHigh() {
  // The data entry window goes with this one: its removal must not call back here.
  if (input_) input_->disconnect(this);
}

void TfrmInputModeHigh::CreateComponents() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  tbInputModeHigh = new QToolBar(this);
  tbInputModeHigh->setObjectName(QStringLiteral("tbInputModeHigh"));
  tbInputModeHigh->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  const auto add = [&](const char* name, const char* caption, QStyle::StandardPixmap icon) {
    QAction* a = tbInputModeHigh->addAction(style()->standardIcon(icon), QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    return a;
  };
  tlbtnInputModeHighAdd = add("tlbtnInputModeHighAdd", "Создание", QStyle::SP_FileDialogNewFolder);
  tlbtnInputModeHighRem = add("tlbtnInputModeHighRem", "Удаление", QStyle::SP_TrashIcon);
  tlbtnInputModeHighMod = add("tlbtnInputModeHighMod", "Изменение", QStyle::SP_FileDialogContentsView);

  pmInputModeHighFilter = new QMenu(this);
  pmInputModeHighFilter->setObjectName(QStringLiteral("pmInputModeHighFilter"));
  filterGroup_ = new QActionGroup(this);
  const auto item = [&](const char* name, const char* caption) {
    QAction* a = pmInputModeHighFilter->addAction(QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    a->setCheckable(true);
    filterGroup_->addAction(a);
    return a;
  };
  miAllReports = item("miAllReports", "Все отчеты");
  miNotAccepted = item("miNotAccepted", "Непринятые отчеты");
  miCheckErrors = item("miCheckErrors", "С ошибками контроля");
  pmInputModeHighFilter->addSeparator();
  miNotSent = item("miNotSent", "Не представленные");
  miSent = item("miSent", "Представленные");
  miAccepted = item("miAccepted", "Принятые");
  miAllReports->setChecked(true);
  connect(miAllReports, &QAction::triggered, this, [this] { SetFilterKind(AllReports); });
  connect(miNotAccepted, &QAction::triggered, this, [this] { SetFilterKind(NotAccepted); });
  connect(miCheckErrors, &QAction::triggered, this, [this] { SetFilterKind(CheckErrors); });
  connect(miNotSent, &QAction::triggered, this, [this] { SetFilterKind(NotSentOnly); });
  connect(miSent, &QAction::triggered, this, [this] { SetFilterKind(SentOnly); });
  connect(miAccepted, &QAction::triggered, this, [this] { SetFilterKind(AcceptedOnly); });
  tlbtnInputModeHighFilter = add("tlbtnInputModeHighFilter", "Фильтр", QStyle::SP_FileDialogListView);
  tlbtnInputModeHighFilter->setMenu(pmInputModeHighFilter);
  if (auto* b = qobject_cast<QToolButton*>(tbInputModeHigh->widgetForAction(tlbtnInputModeHighFilter)))
    b->setPopupMode(QToolButton::InstantPopup);  // a click on the button drops the menu down too

  tbInputModeHigh->addSeparator();
  tlbtnInputModeHighAccept = add("tlbtnInputModeHighAccept", "Принять", QStyle::SP_DialogApplyButton);
  tbInputModeHigh->addSeparator();
  tlbtnInputModeHighExport = add("tlbtnInputModeHighExport", "Экспорт", QStyle::SP_ArrowRight);
  tlbtnInputModeHighImport = add("tlbtnInputModeHighImport", "Импорт", QStyle::SP_ArrowLeft);
  tbInputModeHigh->addSeparator();
  edtSearch = new QLineEdit(this);
  edtSearch->setObjectName(QStringLiteral("edtSearch"));
  edtSearch->setMaxLength(255);
  edtSearch->setFixedWidth(180);
  edtSearch->installEventFilter(this);
  tbInputModeHigh->addWidget(edtSearch);
  tlbtnInputModeHighFind = add("tlbtnInputModeHighFind", "Найти", QStyle::SP_FileDialogContentsView);
  tbInputModeHigh->addSeparator();
  tlbtnInputModeHighClose = add("tlbtnInputModeHighClose", "Закрыть", QStyle::SP_DialogCloseButton);
  root->addWidget(tbInputModeHigh);

  // A filter that hides rows says so above the grid, with the way back to all of them.
  pnlInputModeHighFilter = new QWidget(this);
  pnlInputModeHighFilter->setObjectName(QStringLiteral("pnlInputModeHighFilter"));
  auto* filterRow = new QHBoxLayout(pnlInputModeHighFilter);
  filterRow->setContentsMargins(4, 0, 4, 0);
  lblInputModeHighFilter = new QLabel(pnlInputModeHighFilter);
  lblInputModeHighFilter->setObjectName(QStringLiteral("lblInputModeHighFilter"));
  btnInputModeHighFilterClear = new QPushButton(QStringLiteral("Показать все"), pnlInputModeHighFilter);
  btnInputModeHighFilterClear->setObjectName(QStringLiteral("btnInputModeHighFilterClear"));
  filterRow->addWidget(lblInputModeHighFilter);
  filterRow->addWidget(btnInputModeHighFilterClear);
  filterRow->addStretch(1);
  pnlInputModeHighFilter->setVisible(false);
  connect(btnInputModeHighFilterClear, &QPushButton::clicked, this, [this] { SetFilterKind(AllReports); });
  root->addWidget(pnlInputModeHighFilter);

  connect(tlbtnInputModeHighAdd, &QAction::triggered, this, &TfrmInputModeHigh::Add);
  connect(tlbtnInputModeHighRem, &QAction::triggered, this, &TfrmInputModeHigh::Remove);
  connect(tlbtnInputModeHighMod, &QAction::triggered, this, &TfrmInputModeHigh::Modify);
  connect(tlbtnInputModeHighAccept, &QAction::triggered, this, &TfrmInputModeHigh::Accept);
  connect(tlbtnInputModeHighExport, &QAction::triggered, this, &TfrmInputModeHigh::Export);
  connect(tlbtnInputModeHighImport, &QAction::triggered, this, &TfrmInputModeHigh::Import);
  connect(tlbtnInputModeHighFind, &QAction::triggered, this, &TfrmInputModeHigh::Find);
  connect(tlbtnInputModeHighClose, &QAction::triggered, this, &QWidget::close);

  dbgInputModeHigh = new QTableView(this);
  dbgInputModeHigh->setObjectName(QStringLiteral("dbgInputModeHigh"));
  dbgInputModeHigh->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgInputModeHigh->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgInputModeHigh->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgInputModeHigh->setAlternatingRowColors(true);
  dbgInputModeHigh->setWordWrap(false);
  QPalette pal = dbgInputModeHigh->palette();
  pal.setColor(QPalette::AlternateBase, kCream);
  dbgInputModeHigh->setPalette(pal);
  dbgInputModeHigh->installEventFilter(this);
  root->addWidget(dbgInputModeHigh, 1);

  lblInputModeHighSummary = new QLabel(this);
  lblInputModeHighSummary->setObjectName(QStringLiteral("lblInputModeHighSummary"));
  root->addWidget(lblInputModeHighSummary);

  list_ = new TIBDataSet(QStringLiteral("AcceptList"), this);
  TIBDataSet* ds = list_;
  model_ = new TAcceptListModel(ds, this);
  QStringList fields, titles;
  for (const TColumn& c : kColumns) {
    fields << QLatin1String(c.field);
    titles << QString::fromUtf8(c.title);
  }
  model_->SetColumns(fields);
  model_->SetTitles(titles);
  dbgInputModeHigh->setModel(model_);
  // A 16-digit code, a date with its time and the longest state are read whole;
  // the name takes what is left, so the state fits a 1024-pixel screen.
  const QFontMetrics fm = dbgInputModeHigh->fontMetrics();
  const auto fit = [&](const QString& text) { return fm.horizontalAdvance(text) + 16; };
  dbgInputModeHigh->setColumnWidth(0, fit(QStringLiteral("0000000000000000")));
  for (int c : {2, 3, 4}) dbgInputModeHigh->setColumnWidth(c, std::max(fit(QStringLiteral("00.00.0000 00:00")), fit(QString::fromUtf8(kColumns[c].title))));
  dbgInputModeHigh->setColumnWidth(5, fit(QStringLiteral("контроль: 22 ошибки, 22 предупреждения")));
  dbgInputModeHigh->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  dbgInputModeHigh->horizontalHeader()->setMinimumSectionSize(60);
  connect(ds, &TIBDataSet::CursorMoved, this, [this] { SyncViewToDataSet(); });
  connect(ds, &TIBDataSet::Reset, this, [this] { QMetaObject::invokeMethod(this, [this] { SyncViewToDataSet(); }, Qt::QueuedConnection); });
  connect(dbgInputModeHigh->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { SyncDataSetToView(); });
  connect(dbgInputModeHigh, &QTableView::clicked, this, [this] {
    SyncDataSetToView();
    fixed_ = list_->GetBookmark();
  });
  connect(dbgInputModeHigh, &QTableView::doubleClicked, this, &TfrmInputModeHigh::CellDoubleClicked);
}

TIBDataSet* TfrmInputModeHigh::DataSet() const { return list_; }

void TfrmInputModeHigh::SyncViewToDataSet() {
  TIBDataSet* ds = DataSet();
  if (!ds || syncing_ || !model_) return;
  syncing_ = true;
  const int row = ds->RecNo() - 1;
  if (row >= 0 && row < model_->rowCount()) {
    const int col = qMax(0, dbgInputModeHigh->currentIndex().column());
    dbgInputModeHigh->setCurrentIndex(model_->index(row, col));
  }
  syncing_ = false;
}

void TfrmInputModeHigh::SyncDataSetToView() {
  TIBDataSet* ds = DataSet();
  if (!ds || syncing_) return;
  const int row = dbgInputModeHigh->currentIndex().row();
  if (row < 0 || row + 1 == ds->RecNo()) return;
  syncing_ = true;
  ds->SetRecNo(row + 1);
  syncing_ = false;
}

QString TfrmInputModeHigh::StateText(int state, const QDateTime& sent, const QDateTime& accepted, int errors,
                                     int warnings) {
  switch (state) {
    case NotSent: return QStringLiteral("не представлен");
    case Sent: return QStringLiteral("представлен ") + sent.date().toString(kDateFormat);
    case Checked:
      return QStringLiteral("контроль: %1, %2")
          .arg(TUtils::CountText(errors, QStringLiteral("ошибка"), QStringLiteral("ошибки"), QStringLiteral("ошибок")),
               TUtils::CountText(warnings, QStringLiteral("предупреждение"), QStringLiteral("предупреждения"),
                                 QStringLiteral("предупреждений")));
    case Accepted: return QStringLiteral("принят ") + accepted.date().toString(kDateFormat);
    default: return QString();
  }
}

QString TfrmInputModeHigh::SummaryText() const { return lblInputModeHighSummary->text(); }

qint64 TfrmInputModeHigh::CurrentOrgId() const {
  TIBDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty()) return -1;
  return ds->FieldValue(QStringLiteral("ID")).toLongLong();
}

bool TfrmInputModeHigh::CurrentRowSent() const {
  TIBDataSet* ds = DataSet();
  return ds && ds->Active() && !ds->IsEmpty() && ds->FieldValue(QStringLiteral("SENT")).toInt() == 1;
}

QWidget* TfrmInputModeHigh::ImportButton() const { return tbInputModeHigh->widgetForAction(tlbtnInputModeHighImport); }

void TfrmInputModeHigh::RefreshOrgList() { RefreshAndLocate(CurrentOrgId()); }

void TfrmInputModeHigh::RefreshAndLocate(qint64 orgId) {
  if (!dmDB || !Session) return;
  TIBDataSet* ds = DataSet();
  if (ds->BookmarkValid(fixed_)) ds->GotoBookmark(fixed_);
  // The summary counts the whole period, whatever the filter shows.
  ds->SetFiltered(false);
  const QString ownCode = dmDB->Organizations_GetCodeById(Session->OrganizationId);
  // A superior body works on its own subtree; the administrator on every institution.
  TDataRows rows;
  if (dmDB->FormHeaders_GetAcceptList(Session->GetPeriod(), ownCode, Session->Mode == 0, &rows)) {
    ds->Open(rows);
  } else {
    // A list that cannot be read is said so, never shown as a period without reports.
    ds->Close();
    TUtils::ErrorDialog(dmDB->GetLastError());
  }
  UpdateSummary();
  ApplyFilter();
  if (orgId < 0 || !ds->Locate(QStringLiteral("ID"), orgId)) ds->First();
  SyncViewToDataSet();
}

void TfrmInputModeHigh::UpdateSummary() {
  TIBDataSet* ds = DataSet();
  int counts[4] = {0, 0, 0, 0};
  const int col = ds->FieldIndex(QStringLiteral("STATE"));
  for (int r = 0; col >= 0 && r < ds->RecordCount(); ++r) {
    const int s = ds->Value(r, col).toInt();
    if (s >= 0 && s < 4) ++counts[s];
  }
  lblInputModeHighSummary->setText(
      QStringLiteral("Учреждений: %1; не представлен: %2, представлен: %3, контроль: %4, принят: %5")
          .arg(ds->RecordCount())
          .arg(counts[NotSent])
          .arg(counts[Sent])
          .arg(counts[Checked])
          .arg(counts[Accepted]));
}

TfrmInputModeHigh::TFilterKind TfrmInputModeHigh::FilterForState(int state) {
  switch (state) {
    case NotSent: return NotSentOnly;
    case Sent: return SentOnly;
    case Checked: return CheckErrors;
    case Accepted: return AcceptedOnly;
    default: return AllReports;
  }
}

void TfrmInputModeHigh::SetFilterKind(TFilterKind kind) {
  filter_ = kind;
  QAction* const items[] = {miAllReports, miNotAccepted, miCheckErrors, miNotSent, miSent, miAccepted};
  QAction* chosen = kind >= AllReports && kind <= AcceptedOnly ? items[kind] : miAllReports;
  chosen->setChecked(true);
  lblInputModeHighFilter->setText(QStringLiteral("Фильтр: ") + chosen->text().toLower());
  pnlInputModeHighFilter->setVisible(kind != AllReports);
  const qint64 org = CurrentOrgId();
  ApplyFilter();
  TIBDataSet* ds = DataSet();
  if (ds && (org < 0 || !ds->Locate(QStringLiteral("ID"), org))) ds->First();
  SyncViewToDataSet();
}

void TfrmInputModeHigh::ApplyFilter() {
  TIBDataSet* ds = DataSet();
  if (!ds) return;
  if (filter_ == AllReports) {
    ds->SetFiltered(false);
    return;
  }
  const auto state = [](TState s) { return TFilterOptions{{QStringLiteral("STATE"), QStringLiteral("="), QString::number(s)}}; };
  switch (filter_) {
    case NotAccepted: ds->SetFilterOptions({{QStringLiteral("DateAccept"), QStringLiteral("="), QString()}}); break;
    case NotSentOnly: ds->SetFilterOptions(state(NotSent)); break;
    case SentOnly: ds->SetFilterOptions(state(Sent)); break;
    case AcceptedOnly: ds->SetFilterOptions(state(Accepted)); break;
    default: ds->SetFilterOptions(state(Checked)); break;
  }
  ds->SetFiltered(true);
}

void TfrmInputModeHigh::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (e->spontaneous()) return;
  if (Session) {
    Session->SubMode = 0;
    Q_EMIT SubModeChanged();
    if (Session->Mode != 1 && Session->UpdateOtchInterval != 0) Q_EMIT RestartOtchTimer(500);
  }
  RefreshOrgList();
}

void TfrmInputModeHigh::closeEvent(QCloseEvent* e) {
  // The open data entry window asks about its changes first; when it stays, so does this one.
  if (input_ && !input_->close()) {
    e->ignore();
    return;
  }
  if (IsBalloonShown(ImportButton())) HideBalloon(ImportButton());
  if (TIBDataSet* ds = DataSet()) ds->SetFiltered(false);
  if (Session) Session->SubMode = -1;  // none open (255 as a byte)
  Q_EMIT SubModeChanged();
  e->accept();
}

bool TfrmInputModeHigh::event(QEvent* e) {
  if (e->type() == QEvent::Type(kChildPlaceEvent)) {
    if (parentWidget()) PlaceChildForm(this);
    return true;
  }
  return QWidget::event(e);
}

bool TfrmInputModeHigh::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const bool plain = (k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (watched == dbgInputModeHigh && plain) {
      if (enter) Modify();
      else if (k->key() == Qt::Key_Insert) Add();
      else if (k->key() == Qt::Key_Delete) Remove();
      else return QWidget::eventFilter(watched, e);
      return true;
    }
    if (watched == edtSearch && plain && enter) {
      Find();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void TfrmInputModeHigh::CellDoubleClicked(const QModelIndex& index) {
  SyncDataSetToView();
  TIBDataSet* ds = DataSet();
  if (ds && !ds->IsEmpty() && model_->ColumnField(index.column()) == QLatin1String("STATUS") &&
      ds->FieldValue(QStringLiteral("STATE")).toInt() == Checked) {
    if (CheckRunsCommand()) CheckRunsCommand()(this, CurrentOrgId(), Session->GetPeriod());
    return;
  }
  Modify();
}

void TfrmInputModeHigh::Add() {
  if (!dmDB || !Session) return;
  dmDB->LinkData(QStringLiteral("Main"));
  const QString code = dmDB->Organizations_GetCodeById(Session->OrganizationId);
  TDataSource* source = dmDB->Organizations_GetAll(TdmDB::Organizations_WhereLevel(code, true) + kFilterPlaceholder);
  TfrmSelectionDialog& d = SharedSelectionDialog();
  d.InitSelection(source, {QStringLiteral("ID"), QStringLiteral("ORGCODE"), QStringLiteral("ORGNAME"), QStringLiteral("ORGINN")},
                  {QString(), QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("ИНН")}, {}, {},
                  QStringLiteral("Выбор организации"));
  d.ApplyWhere(0, QString());
  QTableView* view = d.SelectionGrid()->View;
  view->setColumnWidth(1, 90);
  view->setColumnWidth(3, 90);
  const bool chosen = d.exec() == QDialog::Accepted;
  const qint64 orgId = chosen ? d.SelectedValue(QStringLiteral("ID")).toLongLong() : -1;
  if (orgId <= 0) return;
  // The data entry window starts at its first report, financing type and institution type.
  for (const char* name : {"Input_LastReport", "Input_LastFin", "Input_LastOrgType"})
    RegWriteCU(kRegKey, QLatin1String(name), QString());
  OpenInput(orgId);
}

void TfrmInputModeHigh::Modify() {
  const qint64 orgId = CurrentOrgId();
  if (orgId <= 0 || !CheckSessionScope(orgId)) return;
  OpenInput(orgId);
}

void TfrmInputModeHigh::OpenInput(qint64 orgId) {
  if (IsBalloonShown(ImportButton())) HideBalloon(ImportButton());
  // One data entry window at a time: the open one asks about its changes and goes.
  if (input_ && !input_->close()) return;
  auto* w = new TfrmInputModeLow(this);
  w->setWindowFlag(Qt::Window);
  input_ = w;
  // Its removal refreshes the list and moves to its institution.
  connect(w, &QObject::destroyed, this, [this, orgId] {
    input_ = nullptr;
    RefreshAndLocate(orgId);
  });
  w->show();
  w->StartInputController(orgId);
}

void TfrmInputModeHigh::Remove() {
  if (!CurrentRowSent()) return;  // nothing stored for an institution that sent nothing
  const qint64 orgId = CurrentOrgId();
  if (!CheckSessionScope(orgId)) return;
  if (!TUtils::ConfirmationDialog(QStringLiteral("Удалить отчеты?"), 2)) return;
  if (dmDB->FormHeaders_RemByOrgIdAndPeriod(orgId, Session->GetPeriod()) < 0)
    TUtils::ErrorDialog(dmDB->GetLastError());
  RefreshAndLocate(orgId);
}

void TfrmInputModeHigh::Accept() {
  if (!CurrentRowSent()) return;
  TIBDataSet* ds = DataSet();
  const qint64 orgId = CurrentOrgId();
  if (!CheckSessionScope(orgId)) return;
  const bool accepted = !ds->FieldValue(QStringLiteral("DATEACCEPT")).isNull();
  if (accepted) {
    if (!TUtils::ConfirmationDialog(QStringLiteral("Отменить принятие отчета?"))) return;
  } else if (!TUtils::ConfirmationDialog(AcceptQuestion(), ds->FieldValue(QStringLiteral("STATE")).toInt() == Checked ? 2 : 1)) {
    return;
  }
  const QDateTime stamp = accepted ? QDateTime() : QDateTime::currentDateTime();
  if (!dmDB->FormHeaders_SetDateAccept(orgId, Session->GetPeriod(), stamp)) TUtils::ErrorDialog(dmDB->GetLastError());
  fixed_ = ds->GetBookmark();
  RefreshAndLocate(orgId);
}

QString TfrmInputModeHigh::AcceptQuestion() const {
  TIBDataSet* ds = DataSet();
  const QDate period = Session ? Session->GetPeriod() : QDate();
  QString text = QStringLiteral("Принять отчет?\r\rУчреждение: %1 «%2»\rОтчетный период: %3 %4")
                     .arg(ds->FieldValue(QStringLiteral("ORGCODE")).toString().trimmed(),
                          ds->FieldValue(QStringLiteral("ORGNAME")).toString().trimmed(),
                          TUtils::GetMonthName(period.month()).toLower())
                     .arg(period.year());
  // Accepting a report that failed its checks is a deliberate step: it is said
  // what was found, and "Отмена" is the default.
  if (ds->FieldValue(QStringLiteral("STATE")).toInt() == Checked) {
    const int errors = ds->FieldValue(QStringLiteral("CHECKERRORS")).toInt();
    const int warnings = ds->FieldValue(QStringLiteral("CHECKWARNINGS")).toInt();
    text += QStringLiteral("\r\rВнимание! Контроль отчета нашел %1 и %2.")
                .arg(TUtils::CountText(errors, QStringLiteral("ошибку"), QStringLiteral("ошибки"), QStringLiteral("ошибок")),
                     TUtils::CountText(warnings, QStringLiteral("предупреждение"), QStringLiteral("предупреждения"),
                                       QStringLiteral("предупреждений")));
  }
  return text;
}

bool TfrmInputModeHigh::CheckPassword(const QString& message) {
  if (dmDB->Users_CheckPassword(Session->User, Session->Password) != -1) return true;
  TUtils::ErrorDialog(message, QStringLiteral("Ошибка"));
  return false;
}

void TfrmInputModeHigh::Export() {
  if (!CheckPassword(QStringLiteral("Экспорт невозможен из-за неверного пароля пользователя!\rСмените пароль или "
                                    "обратитесь к разработчику!")))
    return;
  TfrmExportMode d(MainWindowOr(this));
  d.exec();
}

void TfrmInputModeHigh::Import() {
  if (!CheckPassword(QStringLiteral("Импорт невозможен из-за неверного пароля пользователя!\rСмените пароль или "
                                    "обратитесь к разработчику!")))
    return;
  const qint64 orgId = CurrentOrgId();
  dbgInputModeHigh->setUpdatesEnabled(false);
  const TFilterKind filter = filter_;
  filter_ = AllReports;
  ApplyFilter();
  const bool newest = IsBalloonShown(ImportButton());
  if (newest) HideBalloon(ImportButton());
  if (ImportWindowCommand()) ImportWindowCommand()(MainWindowOr(this), false, newest);
  filter_ = filter;
  RefreshAndLocate(orgId);
  dbgInputModeHigh->setUpdatesEnabled(true);
}

void TfrmInputModeHigh::Find() {
  TIBDataSet* ds = DataSet();
  if (!ds) return;
  dbgInputModeHigh->setUpdatesEnabled(false);
  const int column = qMax(0, dbgInputModeHigh->currentIndex().column());
  const QString field = model_->ColumnField(column);
  const bool found = ds->FieldIndex(field) >= 0 ? TdmDB::FindNext(bookmark_, ds, field, edtSearch->text())
                                                : FindShown(column, edtSearch->text());
  QPalette pal = edtSearch->palette();
  pal.setColor(QPalette::Base, found ? QApplication::palette().color(QPalette::Base)
                                     : QApplication::palette().color(QPalette::Highlight));
  edtSearch->setPalette(pal);
  SyncViewToDataSet();
  dbgInputModeHigh->setUpdatesEnabled(true);
  dbgInputModeHigh->setFocus();
}

bool TfrmInputModeHigh::FindShown(int column, const QString& text) {
  TIBDataSet* ds = DataSet();
  const int count = ds ? ds->RecordCount() : 0;
  if (count == 0) return false;
  // Where the previous find stopped: go on after it; elsewhere: from the current row.
  int start = ds->RecNo() - 1;
  int steps = count;
  if (bookmark_ == kNoBookmark) {
    start = 0;
    ds->First();
    bookmark_ = ds->GetBookmark();
  } else if (ds->BookmarkValid(bookmark_) && bookmark_ == ds->GetBookmark()) {
    ++start;
    --steps;
  }
  for (int k = 0; k < steps; ++k) {
    const int row = (start + k) % count;
    if (model_->index(row, column).data().toString().contains(text, Qt::CaseInsensitive)) {
      ds->SetRecNo(row + 1);
      bookmark_ = ds->GetBookmark();
      return true;
    }
  }
  return false;
}
