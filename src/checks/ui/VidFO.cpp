#include "checks/ui/VidFO.h"

#include "checks/CheckControl.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "report/ReportModel.h"
#include "report/ui/InputModeLow.h"
#include "util/Utils.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Financing types by their code, amounts in the grids' format.
class TVidFOModel : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    if (index.column() == 2 && role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return QIdentityProxyModel::data(index, role);
    const TIBDataSet* ds = static_cast<TDataSetModel*>(sourceModel())->DataSet();
    const QVariant v = ds->Value(index.row(), ds->FieldIndex(static_cast<TDataSetModel*>(sourceModel())->ColumnField(index.column())));
    if (index.column() == 0 && dmDB) {
      const QString code = dmDB->Catalog_GetCodeById(QStringLiteral("FIN"), v.toLongLong());
      return code.isEmpty() ? v.toString() : code;
    }
    if (index.column() == 2) return FormatGridNumber(v.toDouble(), Session && Session->IsThousandSeparator);
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

QList<TCheckMember> CheckGroupMembers(qint64 numGroup, bool left) {
  QList<TCheckMember> members;
  if (!dmDB) return members;
  TDataRows rows;
  if (dmDB->Checks_GetFromChecksForNumGrp(numGroup, left, &rows)) {
    const int id = rows.ColumnIndex(QStringLiteral("ID")), report = rows.ColumnIndex(QStringLiteral("ID_REPORT")),
              fin = rows.ColumnIndex(QStringLiteral("ID_FIN")), expr = rows.ColumnIndex(QStringLiteral("EXPR"));
    for (int r = 0; r < rows.Rows.size(); ++r)
      members.append({rows.Value(r, id).toLongLong(), rows.Value(r, report).toLongLong(), rows.Value(r, fin).toLongLong(),
                      rows.Value(r, expr).toString()});
  }
  return members;
}

TfrmVidFO::TfrmVidFO(TfrmInputModeLow* input, QWidget* parent) : QDialog(parent), input_(input) {
  setObjectName(QStringLiteral("frmVidFO"));
  setWindowTitle(QStringLiteral("Выберите вид ФО или отчет:"));
  auto* layout = new QVBoxLayout(this);
  dbgVidFO = new QTableView(this);
  dbgVidFO->setObjectName(QStringLiteral("dbgVidFO"));
  dbgVidFO->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgVidFO->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgVidFO->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgVidFO->verticalHeader()->hide();
  layout->addWidget(dbgVidFO, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnSelect = new QPushButton(QStringLiteral("Выбрать"), this);
  btnSelect->setObjectName(QStringLiteral("btnSelect"));
  btnSelect->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnSelect);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnSelect, &QPushButton::clicked, this, &TfrmVidFO::Select);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmVidFO::reject);
  connect(dbgVidFO, &QTableView::doubleClicked, this, &TfrmVidFO::Select);
  resize(470, 260);
}

TIBDataSet* TfrmVidFO::DataSet() const {
  auto* proxy = qobject_cast<QIdentityProxyModel*>(dbgVidFO->model());
  auto* source = proxy ? qobject_cast<TDataSetModel*>(proxy->sourceModel()) : nullptr;
  return source ? source->DataSet() : nullptr;
}

bool TfrmVidFO::LoadVidFO(qint64 numGroup, bool flag, const QString& exprL) {
  TCheckControl* engine = input_ ? input_->CheckEngine() : nullptr;
  if (!engine || !dmDB) return false;
  Expr = exprL;
  members_ = CheckGroupMembers(numGroup, flag);
  if (!engine->CheckForVidFo(numGroup, flag)) {
    TUtils::ErrorDialog(engine->GetLastError());
    return false;
  }
  TDataRows rows;
  if (!dmDB->CheckVidFO(numGroup, flag, &rows)) {
    TUtils::ErrorDialog(dmDB->GetLastError());
    return false;
  }
  // The dialog's own data set: a list loaded again replaces its rows.
  if (!vidFO_) vidFO_ = new TIBDataSet(QStringLiteral("dsVidFO"), this);
  vidFO_->Open(rows);
  auto* model = new TDataSetModel(vidFO_, this);
  model->SetColumns({QStringLiteral("ID_FIN"), QStringLiteral("CATELNAME"), QStringLiteral("RES")});
  model->SetTitles({QStringLiteral("Вид ФО"), QStringLiteral("Отчет"), QStringLiteral("Сумма")});
  auto* proxy = new TVidFOModel(this);
  proxy->setSourceModel(model);
  dbgVidFO->setModel(proxy);
  dbgVidFO->setColumnWidth(0, 100);
  dbgVidFO->setColumnWidth(1, 220);
  dbgVidFO->setColumnWidth(2, 100);
  if (proxy->rowCount() > 0) dbgVidFO->setCurrentIndex(proxy->index(0, 0));
  return true;
}

void TfrmVidFO::Select() {
  TIBDataSet* ds = DataSet();
  const int row = dbgVidFO->currentIndex().isValid() ? dbgVidFO->currentIndex().row() : -1;
  TCheckControl* engine = input_ ? input_->CheckEngine() : nullptr;
  if (!ds || row < 0 || !engine) return;
  const qint64 fin = ds->Value(row, ds->FieldIndex(QStringLiteral("ID_FIN"))).toLongLong();
  const QString report = ds->Value(row, ds->FieldIndex(QStringLiteral("CATELNAME"))).toString();
  input_->Update();
  input_->KSDownload(report);
  TInputControl* opened = input_->Engine();
  if (!opened || !opened->ReportOpened() || dmDB->Catalog_GetNameById(QStringLiteral("REPORTS"), opened->ReportId()) != report)
    return;  // the report could not be opened: it said why, and no cells of another report are painted
  const QString code = dmDB->Catalog_GetCodeById(QStringLiteral("FIN"), fin);
  input_->SelectSheetByFin(code.isEmpty() ? QString::number(fin) : code, engine->OrgType());
  // The operands of the members on that sheet; the side's own expression when none is known.
  QStringList exprs;
  for (const TCheckMember& m : members_)
    if (m.FinId == fin && dmDB->Catalog_GetNameById(QStringLiteral("REPORTS"), m.ReportId) == report) exprs << m.Expr;
  input_->ShowCellKS(exprs.isEmpty() ? Expr : exprs.join(QLatin1Char('+')));
  accept();
}
