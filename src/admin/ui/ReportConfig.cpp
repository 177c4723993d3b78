#include "admin/ui/ReportConfig.h"
#include "admin/ui/GridKeys.h"

#include "admin/ui/ReportConfigElementDialog.h"
#include "admin/ui/ReportVersionDialog.h"
#include "db/DBManager.h"
#include "util/Utils.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString CountOf(qint64 n, const char* one, const char* few, const char* many) {
  return TUtils::CountText(n, QString::fromUtf8(one), QString::fromUtf8(few), QString::fromUtf8(many));
}

}  // namespace

TfrmReportConfig::TfrmReportConfig(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmReportConfig"));
  setWindowTitle(QStringLiteral("Конфигурация отчетов"));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  const auto button = [this, bar](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    bar->addWidget(b);
    return b;
  };
  btnAdd = button("btnAdd", QStringLiteral("Добавить"));
  btnDel = button("btnDel", QStringLiteral("Удалить"));
  btnMod = button("btnMod", QStringLiteral("Изменить"));
  btnInclude = button("btnInclude", QStringLiteral("Включить"));
  btnExclude = button("btnExclude", QStringLiteral("Исключить"));
  edtSearch = new QLineEdit(this);
  edtSearch->setObjectName(QStringLiteral("edtSearch"));
  QFont big = edtSearch->font();
  big.setPointSizeF(big.pointSizeF() * 1.3);
  edtSearch->setFont(big);
  bar->addWidget(edtSearch, 1);
  btnFind = button("btnFind", QStringLiteral("Найти"));
  btnClose = button("btnClose", QStringLiteral("Закрыть"));
  layout->addLayout(bar);
  auto* hint = new QLabel(this);
  hint->setObjectName(QStringLiteral("lblSearchRefused"));
  hint->setStyleSheet(QStringLiteral("color: #b00000"));
  layout->addWidget(hint);
  LimitLineEdit(edtSearch, 255, QStringLiteral("Текст поиска"), hint);

  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  layout->addWidget(pcMain, 1);
  const QStringList reportFields = {QStringLiteral("ID"), QStringLiteral("CATELCODE"), QStringLiteral("CATELNAME")};
  const QStringList reportTitles = {QStringLiteral("ID"), QStringLiteral("Код"), QStringLiteral("Наименование")};

  auto* page1 = new QWidget(pcMain);
  page1->setObjectName(QStringLiteral("tsReports"));
  auto* l1 = new QVBoxLayout(page1);
  dbgReports = MakeGrid("dbgReports",
                        reportFields + QStringList{QStringLiteral("CATELTYPESTR"), QStringLiteral("CATELSUBTYPESTR")},
                        reportTitles + QStringList{QStringLiteral("Тип отчета"), QStringLiteral("Для учреждений")},
                        QStringLiteral("CATELNAME"));
  l1->addWidget(dbgReports);
  pcMain->addTab(page1, QStringLiteral("Все отчеты"));

  auto* page2 = new QWidget(pcMain);
  page2->setObjectName(QStringLiteral("tsSets"));
  auto* l2 = new QHBoxLayout(page2);
  const auto titled = [](QWidget* parent, const QString& title, QWidget* grid) {
    auto* box = new QVBoxLayout;
    box->addWidget(new QLabel(title, parent));
    box->addWidget(grid, 1);
    return box;
  };
  dbgSets = MakeGrid("dbgSets", {QStringLiteral("ID"), QStringLiteral("CATELNAME")},
                     {QStringLiteral("ID"), QStringLiteral("Наименование")}, QStringLiteral("CATELNAME"));
  dbgSetAllReports = MakeGrid("dbgSetAllReports", reportFields, reportTitles, QStringLiteral("CATELNAME"));
  dbgSetReports = MakeGrid("dbgSetReports", reportFields, reportTitles, QStringLiteral("CATELNAME"));
  l2->addLayout(titled(page2, QStringLiteral("Наборы отчетов"), dbgSets));
  l2->addLayout(titled(page2, QStringLiteral("Все отчеты"), dbgSetAllReports));
  l2->addLayout(titled(page2, QStringLiteral("Отчеты в составе выбранного набора"), dbgSetReports));
  pcMain->addTab(page2, QStringLiteral("Наборы отчетов"));

  auto* page3 = new QWidget(pcMain);
  page3->setObjectName(QStringLiteral("tsVersions"));
  auto* l3 = new QHBoxLayout(page3);
  dbgVerReports = MakeGrid("dbgVerReports", reportFields, reportTitles, QStringLiteral("CATELNAME"));
  dbgVersions = MakeGrid("dbgVersions",
                         {QStringLiteral("ID"), QStringLiteral("DATE_FROM"), QStringLiteral("DATE_TO"), QStringLiteral("VER")},
                         {QStringLiteral("ID"), QStringLiteral("Дата начала"), QStringLiteral("Дата окончания"),
                          QStringLiteral("Версия")},
                         QStringLiteral("VER"));
  dbgVersions->setColumnHidden(0, true);
  l3->addLayout(titled(page3, QStringLiteral("Отчеты"), dbgVerReports));
  l3->addLayout(titled(page3, QStringLiteral("Версии выбранного отчета"), dbgVersions));
  pcMain->addTab(page3, QStringLiteral("Версии отчетов"));

  ElementDialog = new TfrmReportConfigElementDialog(this);
  VersionDialog = new TfrmReportVersionDialog(this);

  connect(btnAdd, &QPushButton::clicked, this, &TfrmReportConfig::Add);
  connect(btnDel, &QPushButton::clicked, this, &TfrmReportConfig::Remove);
  connect(btnMod, &QPushButton::clicked, this, &TfrmReportConfig::Modify);
  connect(btnInclude, &QPushButton::clicked, this, &TfrmReportConfig::Include);
  connect(btnExclude, &QPushButton::clicked, this, &TfrmReportConfig::Exclude);
  connect(btnFind, &QPushButton::clicked, this, &TfrmReportConfig::Find);
  connect(edtSearch, &QLineEdit::returnPressed, this, &TfrmReportConfig::Find);
  connect(btnClose, &QPushButton::clicked, this, &TfrmReportConfig::reject);
  connect(pcMain, &QTabWidget::currentChanged, this, &TfrmReportConfig::PageChanged);

  const auto clicks = [this](QTableView* view, int selected) {
    connect(view, &QTableView::clicked, this, [this, view, selected] {
      Fix(view);
      if (selected >= 0) FLastSelected = quint8(selected);
      if (view == dbgSets) ReloadSetReports();
      if (view == dbgVerReports) ReloadVersions();
    });
  };
  clicks(dbgReports, -1);
  clicks(dbgSets, 0);
  clicks(dbgSetAllReports, 1);
  clicks(dbgSetReports, 2);
  clicks(dbgVerReports, 3);
  clicks(dbgVersions, 4);
  connect(dbgReports, &QTableView::doubleClicked, this, &TfrmReportConfig::Modify);
  connect(dbgVersions, &QTableView::doubleClicked, this, &TfrmReportConfig::Modify);
  dbgReports->installEventFilter(this);
  resize(900, 560);
}

QTableView* TfrmReportConfig::MakeGrid(const char* name, const QStringList& fields, const QStringList& titles,
                                       const QString& current) {
  auto* view = new QTableView(this);
  view->setObjectName(QLatin1String(name));
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->verticalHeader()->hide();
  TGrid grid;
  grid.view = view;
  grid.data = new TIBDataSet(QStringLiteral("ds") + QLatin1String(name).mid(3), this);
  grid.model = new TDataSetModel(grid.data, this);
  grid.model->SetColumns(fields);
  grid.model->SetTitles(titles);
  view->setModel(grid.model);
  view->setProperty("currentField", current);
  grids_.insert(view, grid);
  return view;
}

TfrmReportConfig::TGrid& TfrmReportConfig::Grid(QTableView* view) { return grids_[view]; }

qint64 TfrmReportConfig::CurrentId(QTableView* view) const {
  const QVariant v = CurrentValue(view, QStringLiteral("ID"));
  return v.isValid() && !v.isNull() ? v.toLongLong() : -1;
}

QVariant TfrmReportConfig::CurrentValue(QTableView* view, const QString& field) const {
  const auto it = grids_.constFind(view);
  if (it == grids_.constEnd()) return QVariant();
  const int row = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
  if (row < 0 || row >= it->data->RecordCount()) return QVariant();
  return it->data->Value(row, it->data->FieldIndex(field));
}

void TfrmReportConfig::Fix(QTableView* view) {
  const qint64 id = CurrentId(view);
  if (id >= 0) fixed_[view] = id;
}

void TfrmReportConfig::ResetPositions() { fixed_.clear(); }

void TfrmReportConfig::Load(QTableView* view, const TDataRows& rows) {
  TGrid& grid = Grid(view);
  grid.data->Open(rows);
  FitColumns(view);
  grid.findMark = kNoBookmark;
  int row = 0;
  const int idCol = grid.data->FieldIndex(QStringLiteral("ID"));
  const auto it = fixed_.constFind(view);
  if (it != fixed_.constEnd())
    for (int r = 0; r < grid.data->RecordCount(); ++r)
      if (grid.data->Value(r, idCol).toLongLong() == *it) {
        row = r;
        break;
      }
  const int column = grid.model->ColumnOf(view->property("currentField").toString());
  if (grid.data->RecordCount() > 0) {
    grid.data->SetRecNo(row + 1);
    view->setCurrentIndex(grid.model->index(row, column < 0 ? 0 : column));
  }
}

void TfrmReportConfig::Prepare() {
  loading_ = true;
  pcMain->setCurrentIndex(0);
  loading_ = false;
  ResetPositions();
  FLastSelected = 0;
  edtSearch->setPalette(QPalette());
  RefreshPage();
}

int TfrmReportConfig::Execute() {
  Prepare();
  return exec();
}

void TfrmReportConfig::PageChanged() {
  if (loading_) return;
  ResetPositions();
  RefreshPage();
}

void TfrmReportConfig::ReloadSetReports() {
  TDataRows rows;
  const qint64 setId = CurrentId(dbgSets);
  if (setId >= 0 && dmDB) dmDB->Reports_GetFromSet(setId, 0, false, &rows);
  Load(dbgSetReports, rows);
}

void TfrmReportConfig::ReloadVersions() {
  TDataRows rows;
  const qint64 reportId = CurrentId(dbgVerReports);
  if (reportId >= 0 && dmDB) dmDB->Reports_GetVersionsByReportId(reportId, &rows);
  Load(dbgVersions, rows);
}

void TfrmReportConfig::RefreshPage() {
  if (!dmDB) return;
  const int page = pcMain->currentIndex();
  TDataRows rows;
  if (page == 0) {
    dmDB->Catalog_GetAllWithTypesParsing(QStringLiteral("REPORTS"), ReportKindNames(), ReportInstitutionKindNames(),
                                         QStringLiteral("CATELCODE"), &rows);
    Load(dbgReports, rows);
    btnAdd->setText(QStringLiteral("Добавить отчет"));
    btnDel->setText(QStringLiteral("Удалить отчет"));
    btnMod->setText(QStringLiteral("Изменить отчет"));
  } else if (page == 1) {
    // The stored codes come along (never shown): "Изменить" keeps them.
    dmDB->Catalog_GetAll(QStringLiteral("REPORTSETS"), QStringLiteral("ID"), QStringLiteral("1=1"), &rows);
    Load(dbgSets, rows);
    TDataRows all;
    dmDB->Catalog_GetAll(QStringLiteral("REPORTS"), QStringLiteral("CATELCODE"), QStringLiteral("1=1"), &all);
    Load(dbgSetAllReports, all);
    ReloadSetReports();
    btnAdd->setText(QStringLiteral("Добавить набор"));
    btnDel->setText(QStringLiteral("Удалить набор"));
    btnMod->setText(QStringLiteral("Изменить набор"));
  } else {
    dmDB->Catalog_GetAll(QStringLiteral("REPORTS"), QStringLiteral("CATELCODE"), QStringLiteral("1=1"), &rows);
    Load(dbgVerReports, rows);
    ReloadVersions();
    btnAdd->setText(QStringLiteral("Добавить версию"));
    btnDel->setText(QStringLiteral("Удалить версию"));
    btnMod->setText(QStringLiteral("Изменить версию"));
  }
  btnInclude->setVisible(page == 1);
  btnExclude->setVisible(page == 1);
}

void TfrmReportConfig::Add() {
  const int page = pcMain->currentIndex();
  if (page == 0) {
    Fix(dbgReports);
    ElementDialog->MakeCreateDialog(TfrmReportConfigElementDialog::TKind::Report);
    ElementDialog->exec();
  } else if (page == 1) {
    Fix(dbgSets);
    ElementDialog->MakeCreateDialog(TfrmReportConfigElementDialog::TKind::ReportSet);
    ElementDialog->exec();
  } else {
    const qint64 reportId = CurrentId(dbgVerReports);
    if (reportId < 0) return;
    Fix(dbgVerReports);
    VersionDialog->MakeCreateDialog(reportId);
    VersionDialog->exec();
  }
  RefreshPage();
}

void TfrmReportConfig::Modify() {
  const int page = pcMain->currentIndex();
  if (page == 0) {
    const qint64 id = CurrentId(dbgReports);
    if (id < 0) return;
    Fix(dbgReports);
    const QVariant type = CurrentValue(dbgReports, QStringLiteral("CATELTYPE"));
    const QVariant subType = CurrentValue(dbgReports, QStringLiteral("CATELSUBTYPE"));
    ElementDialog->MakeModifyDialog(TfrmReportConfigElementDialog::TKind::Report, id,
                                    CurrentValue(dbgReports, QStringLiteral("CATELCODE")).toString(),
                                    CurrentValue(dbgReports, QStringLiteral("CATELNAME")).toString(),
                                    type.isNull() ? 0 : type.toInt(), subType.isNull() ? 0 : subType.toInt());
    ElementDialog->exec();
  } else if (page == 1) {
    const qint64 id = CurrentId(dbgSets);
    if (id < 0) return;
    Fix(dbgSets);
    ElementDialog->MakeModifyDialog(TfrmReportConfigElementDialog::TKind::ReportSet, id,
                                    CurrentValue(dbgSets, QStringLiteral("CATELCODE")).toString(),
                                    CurrentValue(dbgSets, QStringLiteral("CATELNAME")).toString(), -1, -1);
    ElementDialog->exec();
  } else {
    const qint64 id = CurrentId(dbgVersions);
    if (id < 0) return;
    Fix(dbgVerReports);
    Fix(dbgVersions);
    VersionDialog->CurrentReportId = CurrentId(dbgVerReports);
    VersionDialog->MakeModifyDialog(id, CurrentValue(dbgVersions, QStringLiteral("DATE_FROM")).toDate(),
                                    CurrentValue(dbgVersions, QStringLiteral("DATE_TO")).toDate(),
                                    CurrentValue(dbgVersions, QStringLiteral("VER")).toString());
    VersionDialog->exec();
  }
  RefreshPage();
}

void TfrmReportConfig::Remove() {
  if (!dmDB) return;
  const int page = pcMain->currentIndex();
  qint64 res = 0;
  if (page == 0) {
    const qint64 id = CurrentId(dbgReports);
    if (id < 0) return;
    Fix(dbgReports);
    TdmDB::TReportDependents deps;
    if (!dmDB->Reports_GetDependents(id, &deps)) {
      TUtils::ErrorDialog(dmDB->GetLastError());
      return;
    }
    const QString what = CurrentValue(dbgReports, QStringLiteral("CATELCODE")).toString() + QLatin1Char(' ') +
                         CurrentValue(dbgReports, QStringLiteral("CATELNAME")).toString();
    // Stored reports of the form keep it: the database would refuse after the question.
    if (deps.Headers > 0) {
      TUtils::ErrorDialog(QStringLiteral("Невозможно удалить отчет \"%1\": по этой форме хранится %2.\rСначала удалите их в окне "
                                         "\"Управление отчетами\".")
                              .arg(what, CountOf(deps.Headers, "отчет учреждения", "отчета учреждений", "отчетов учреждений")));
      return;
    }
    QStringList goes;
    if (deps.Versions > 0) goes << CountOf(deps.Versions, "его версия", "его версии", "его версий");
    if (deps.Sets > 0) goes << QStringLiteral("включение в ") + CountOf(deps.Sets, "набор", "набора", "наборов");
    if (!goes.isEmpty() &&
        !TUtils::ConfirmationDialog(QStringLiteral("Удалить отчет \"%1\"?\rВместе с ним будут удалены: %2.").arg(what, goes.join(QStringLiteral(", "))),
                                    2))
      return;
    res = dmDB->Catalog_Rem(QStringLiteral("REPORTS"), id);
  } else if (page == 1) {
    const qint64 id = CurrentId(dbgSets);
    if (id < 0) return;
    Fix(dbgSets);
    TdmDB::TReportSetDependents deps;
    if (!dmDB->ReportSets_GetDependents(id, &deps)) {
      TUtils::ErrorDialog(dmDB->GetLastError());
      return;
    }
    QStringList goes;
    if (deps.Reports > 0) goes << QStringLiteral("состав набора (") + CountOf(deps.Reports, "отчет", "отчета", "отчетов") + QLatin1Char(')');
    if (deps.CheckRuns > 0)
      goes << CountOf(deps.CheckRuns, "сохраненный итог проверок", "сохраненных итога проверок", "сохраненных итогов проверок");
    if (!goes.isEmpty() &&
        !TUtils::ConfirmationDialog(QStringLiteral("Удалить набор \"%1\"?\rВместе с ним будут удалены: %2.")
                                        .arg(CurrentValue(dbgSets, QStringLiteral("CATELNAME")).toString(),
                                             goes.join(QStringLiteral(", "))),
                                    2))
      return;
    res = dmDB->Catalog_Rem(QStringLiteral("REPORTSETS"), id);
  } else {
    const qint64 id = CurrentId(dbgVersions);
    if (id < 0) return;
    Fix(dbgVerReports);
    Fix(dbgVersions);
    const qint64 uncovered = dmDB->ReportVersions_CountUncovered(id, QDate(), QDate());
    if (uncovered < 0) {
      TUtils::ErrorDialog(dmDB->GetLastError());
      return;
    }
    if (uncovered > 0 &&
        !TUtils::ConfirmationDialog(
            QStringLiteral("Удалить версию \"%1\"?\r%2 за ее периоды останутся без шаблона.")
                .arg(CurrentValue(dbgVersions, QStringLiteral("VER")).toString(),
                     CountOf(uncovered, "сохраненный отчет", "сохраненных отчета", "сохраненных отчетов")),
            2))
      return;
    res = dmDB->ReportVersions_Rem(id);
  }
  if (res < 0) TUtils::ErrorDialog(dmDB->GetLastError());
  RefreshPage();
}

void TfrmReportConfig::Include() {
  if (!dmDB || pcMain->currentIndex() != 1) return;
  const qint64 reportId = CurrentId(dbgSetAllReports), setId = CurrentId(dbgSets);
  if (reportId < 0 || setId < 0) return;
  Fix(dbgSetAllReports);
  Fix(dbgSets);
  if (dmDB->Reports_Include(reportId, setId) < 0) TUtils::ErrorDialog(dmDB->GetLastError());
  RefreshPage();
}

void TfrmReportConfig::Exclude() {
  if (!dmDB || pcMain->currentIndex() != 1) return;
  const qint64 reportId = CurrentId(dbgSetReports), setId = CurrentId(dbgSets);
  if (reportId < 0 || setId < 0) return;
  Fix(dbgSetReports);
  Fix(dbgSets);
  // A failed exclusion (the row went meanwhile, or the database refused) is said.
  if (dmDB->Reports_Exclude(reportId, setId) < 0) TUtils::ErrorDialog(dmDB->GetLastError());
  RefreshPage();
}

QTableView* TfrmReportConfig::SearchGrid() const {
  const int page = pcMain->currentIndex();
  if (page == 0) return dbgReports;
  if (page == 1) {
    if (FLastSelected == 0) return dbgSets;
    if (FLastSelected == 1) return dbgSetAllReports;
    if (FLastSelected == 2) return dbgSetReports;
    return nullptr;
  }
  if (FLastSelected == 3) return dbgVerReports;
  if (FLastSelected == 4) return dbgVersions;
  return nullptr;
}

void TfrmReportConfig::Find() {
  QTableView* view = SearchGrid();
  if (!view) return;
  TGrid& grid = Grid(view);
  const int column = view->currentIndex().isValid() ? view->currentIndex().column() : 0;
  const QString field = grid.model->ColumnField(column);
  const int row = view->currentIndex().isValid() ? view->currentIndex().row() : 0;
  if (grid.data->RecordCount() > 0) grid.data->SetRecNo(row + 1);
  const bool found = TdmDB::FindNext(grid.findMark, grid.data, field, edtSearch->text());
  MarkSearchBox(edtSearch, found, QPalette(), QPalette::Base);
  if (found) view->setCurrentIndex(grid.model->index(grid.data->RecNo() - 1, column));
  view->setFocus();
}

bool TfrmReportConfig::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dbgReports && RunGridCommand(event, [this] { Add(); }, [this] { Modify(); }, [this] { Remove(); }))
    return true;
  return QDialog::eventFilter(watched, event);
}
