#include "exchange/ui/ImportSelectionDialog.h"

#include "core/RegManager.h"
#include "db/DBManager.h"
#include "util/Utils.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString kVidFOSetting = QStringLiteral("ImportSelectionVidFO");
enum { colName = 0, colFin = 1, colCode = 2 };
}  // namespace

TfrmImportSelectionDialog::TfrmImportSelectionDialog(TdmDB& db, qint64 reportSetId, const QDate& period, int orgType,
                                                     QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmImportSelectionDialog"));
  setWindowTitle(QStringLiteral("Выбор отчетов"));
  auto* root = new QVBoxLayout(this);
  tbSelection = new QToolBar(this);
  tbSelection->setObjectName(QStringLiteral("tbSelection"));
  tbSelection->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tlbtnChoice = tbSelection->addAction(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"));
  tlbtnChoice->setObjectName(QStringLiteral("tlbtnChoice"));
  pmShowVidFO = new QMenu(this);
  pmShowVidFO->setObjectName(QStringLiteral("pmShowVidFO"));
  auto* group = new QActionGroup(this);
  miShowWoFO = pmShowVidFO->addAction(QStringLiteral("Без разбиения по видам ФО"));
  miShowWoFO->setObjectName(QStringLiteral("miShowWoFO"));
  miShowWithFO = pmShowVidFO->addAction(QStringLiteral("С разбиением по видам ФО"));
  miShowWithFO->setObjectName(QStringLiteral("miShowWithFO"));
  for (QAction* a : {miShowWoFO, miShowWithFO}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  const bool withFO = RegReadCU(kRegKey, kVidFOSetting) == QStringLiteral("1");
  (withFO ? miShowWithFO : miShowWoFO)->setChecked(true);
  tlbtnShow = tbSelection->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("Показать"));
  tlbtnShow->setObjectName(QStringLiteral("tlbtnShow"));
  tlbtnShow->setMenu(pmShowVidFO);
  if (auto* b = qobject_cast<QToolButton*>(tbSelection->widgetForAction(tlbtnShow))) b->setPopupMode(QToolButton::InstantPopup);
  tlbtnCancel = tbSelection->addAction(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Отменить"));
  tlbtnCancel->setObjectName(QStringLiteral("tlbtnCancel"));
  root->addWidget(tbSelection);
  lvImportSelectionDialog = new QTreeWidget(this);
  lvImportSelectionDialog->setObjectName(QStringLiteral("lvImportSelectionDialog"));
  lvImportSelectionDialog->setRootIsDecorated(false);
  root->addWidget(lvImportSelectionDialog, 1);
  resize(560, 420);

  connect(tlbtnChoice, &QAction::triggered, this, &TfrmImportSelectionDialog::Choice);
  connect(tlbtnCancel, &QAction::triggered, this, &QDialog::reject);
  connect(miShowWoFO, &QAction::triggered, this, [this] { ShowVidFOChanged(false); });
  connect(miShowWithFO, &QAction::triggered, this, [this] { ShowVidFOChanged(true); });
  Load(db, reportSetId, period, orgType);
}

void TfrmImportSelectionDialog::Load(TdmDB& db, qint64 reportSetId, const QDate& period, int orgType) {
  const bool withFO = miShowWithFO->isChecked();
  lvImportSelectionDialog->setColumnCount(withFO ? 3 : 1);
  if (withFO)
    lvImportSelectionDialog->setHeaderLabels({QStringLiteral("Наименование отчета"), QStringLiteral("Вид ФО"), QStringLiteral("Код отчета")});
  else
    lvImportSelectionDialog->setHeaderLabels({QStringLiteral("Наименование отчета")});
  if (withFO) lvImportSelectionDialog->hideColumn(colCode);

  struct TFin { QString Code, Name; };
  QList<TFin> fins;
  if (withFO) {
    TDataRows ds;
    if (!db.Fin_GetAll(QStringLiteral("1=1"), false, &ds)) {
      TUtils::ErrorDialog(QStringLiteral("Не удалось прочитать справочник видов ФО: ") + db.GetLastError());
      return;
    }
    const int code = ds.ColumnIndex(QStringLiteral("CATELCODE")), name = ds.ColumnIndex(QStringLiteral("CATELNAMESHORT")),
              full = ds.ColumnIndex(QStringLiteral("CATELNAME"));
    for (int r = 0; r < ds.Rows.size(); ++r) {
      QString n = ds.Value(r, name).toString();
      if (n.isEmpty()) n = ds.Value(r, full).toString();
      fins.append({ds.Value(r, code).toString(), n});
    }
  }
  TDataRows ds;
  if (!db.Reports_GetFromSetByPeriod(reportSetId, period, orgType, false, &ds)) {
    TUtils::ErrorDialog(QStringLiteral("Не удалось прочитать список отчетов: ") + db.GetLastError());
    return;
  }
  const int code = ds.ColumnIndex(QStringLiteral("CATELCODE")), name = ds.ColumnIndex(QStringLiteral("CATELNAME"));
  // A catalog without the division marker divides every report when rows per type are asked for.
  const int findiv = ds.ColumnIndex(QStringLiteral("FINDIV"));
  for (int r = 0; r < ds.Rows.size(); ++r) {
    const QString reportCode = ds.Value(r, code).toString(), reportName = ds.Value(r, name).toString();
    const bool divided = withFO && (findiv < 0 || ds.Value(r, findiv).toInt() != 0);
    if (!divided) {
      auto* item = new QTreeWidgetItem({reportName});
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(colName, Qt::Unchecked);
      item->setData(colName, Qt::UserRole, reportCode);
      if (withFO) item->setText(colCode, reportCode);
      lvImportSelectionDialog->addTopLevelItem(item);
      continue;
    }
    for (const TFin& fin : fins) {
      auto* item = new QTreeWidgetItem({reportName, fin.Name, reportCode});
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(colName, Qt::Unchecked);
      item->setData(colName, Qt::UserRole, reportCode + QLatin1Char(';') + fin.Code);
      lvImportSelectionDialog->addTopLevelItem(item);
    }
  }
  lvImportSelectionDialog->header()->setSectionResizeMode(colName, QHeaderView::Stretch);
  loaded_ = true;
}

void TfrmImportSelectionDialog::ShowVidFOChanged(bool withFO) {
  RegWriteCU(kRegKey, kVidFOSetting, withFO ? QStringLiteral("1") : QStringLiteral("0"));
  TUtils::InformationDialog(QStringLiteral("Для изменения отображения заново откройте\r форму выбора отчетов!"));
}

void TfrmImportSelectionDialog::Choice() {
  SelectedReports.clear();
  for (int i = 0; i < lvImportSelectionDialog->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvImportSelectionDialog->topLevelItem(i);
    if (item->checkState(colName) == Qt::Checked) SelectedReports << item->data(colName, Qt::UserRole).toString();
  }
  Selected = !SelectedReports.isEmpty();
  if (Selected) accept();
}
