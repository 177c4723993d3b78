#include "app/ui/MainSetting.h"

#include "core/RegManager.h"
#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/SelectionDialog.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "util/Utils.h"
#include "util/ui/ButtonRow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The data module's slot the window browses in.
const QString kSlot = QStringLiteral("Alter5");

// The remembered choices of the data entry and consolidation windows; emptied
// so that those windows start from their defaults in the new context.
const char* const kRememberedChoices[] = {"Input_LastReport", "Input_LastFin", "Input_LastOrgType",
                                          "Total_LastReport", "Total_LastFin", "Total_LastOrgType"};

QLabel* BoldLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

TfrmMainSetting::TfrmMainSetting(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmMainSetting"));
  setWindowTitle(QStringLiteral("Главная настройка"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  cbDefaultOrganization = new TChoiceComboBox(this);
  cbDefaultOrganization->setObjectName(QStringLiteral("cbDefaultOrganization"));
  cbDefaultOrganization->OnOpen = [this] { ChooseOrganization(); };
  cbDefaultReportSet = new QComboBox(this);
  cbDefaultReportSet->setObjectName(QStringLiteral("cbDefaultReportSet"));
  cbDefaultMonth = new QComboBox(this);
  cbDefaultMonth->setObjectName(QStringLiteral("cbDefaultMonth"));
  edtDefaultYear = new QLineEdit(this);
  edtDefaultYear->setObjectName(QStringLiteral("edtDefaultYear"));
  edtDefaultYear->setMaxLength(4);
  edtDefaultYear->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), this));
  edtDefaultYear->setMaximumWidth(70);
  const TOkCancelButtons okCancel = MakeOkCancelButtons(this);
  btnOK = okCancel.OK;
  btnCancel = okCancel.Cancel;
  connect(btnOK, &QPushButton::clicked, this, &TfrmMainSetting::OKClick);

  auto* period = new QHBoxLayout;
  period->addWidget(cbDefaultMonth, 1);
  period->addWidget(edtDefaultYear);
  auto* grid = new QGridLayout;
  grid->addWidget(BoldLabel(QStringLiteral("Учреждение"), this), 0, 0);
  grid->addWidget(cbDefaultOrganization, 1, 0);
  grid->addWidget(BoldLabel(QStringLiteral("Набор отчетов"), this), 2, 0);
  grid->addWidget(cbDefaultReportSet, 3, 0);
  grid->addWidget(BoldLabel(QStringLiteral("Отчетный период"), this), 4, 0);
  grid->addLayout(period, 5, 0);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(OkCancelRow(okCancel));
  layout->setSizeConstraint(QLayout::SetFixedSize);
  cbDefaultOrganization->setMinimumWidth(420);
  setTabOrder(cbDefaultOrganization, cbDefaultReportSet);
  setTabOrder(cbDefaultReportSet, cbDefaultMonth);
  setTabOrder(cbDefaultMonth, edtDefaultYear);
  setTabOrder(edtDefaultYear, btnOK);
  setTabOrder(btnOK, btnCancel);
}

void TfrmMainSetting::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  FormShow();
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TfrmMainSetting::FormShow() {
  OrganizationsList.Clear();
  ReportSetsList.Clear();
  cbDefaultOrganization->clear();
  cbDefaultReportSet->clear();
  cbDefaultMonth->clear();
  for (int m = 1; m <= 12; ++m) cbDefaultMonth->addItem(TUtils::GetMonthName(m));
  if (!Session || !dmDB) return;
  const TSession& s = *Session;

  // A login name that is an institution code works for that institution and its direct subordinates.
  FOrgCondition = !s.NoLoginAsUchr && s.User.size() == 16 ? TdmDB::Organizations_WhereLevel(s.User, true)
                                                           : QStringLiteral("1=1");
  TDataRows rows;
  if (dmDB->Organizations_GetAll(FOrgCondition, false, &rows)) OrganizationsList.Load(rows);
  for (const TOrganizationEntity& o : OrganizationsList.List()) cbDefaultOrganization->addItem(o.OrgName);
  if (!OrganizationsList.List().isEmpty())
    cbDefaultOrganization->setCurrentIndex(s.OrganizationId < 0 ? 0 : int(OrganizationsList.GetItemIndexById(s.OrganizationId)));

  if (dmDB->ReportSets_GetAll(&rows)) ReportSetsList.Load(rows);
  for (const TCatalogEntity& r : ReportSetsList.List()) cbDefaultReportSet->addItem(r.CatElName);
  if (!ReportSetsList.List().isEmpty())
    cbDefaultReportSet->setCurrentIndex(s.ReportSetId < 0 ? 0 : int(ReportSetsList.GetItemIndexById(s.ReportSetId)));

  const int month = s.MonthStr.toInt();
  cbDefaultMonth->setCurrentIndex(month >= 1 && month <= 12 ? month - 1 : 0);
  edtDefaultYear->setText(s.YearStr);
}

void TfrmMainSetting::ChooseOrganization() {
  if (cbDefaultOrganization->count() <= 1 || !dmDB) return;
  TfrmSelectionDialog& d = SharedSelectionDialog();
  dmDB->LinkData(kSlot);
  TDataSource* src = dmDB->Organizations_GetAll(FOrgCondition + kFilterPlaceholder, false);
  dmDB->UnlinkData();
  if (!src || !src->DataSet) return;
  d.InitSelection(src, {QStringLiteral("ID"), QStringLiteral("ORGCODE"), QStringLiteral("ORGNAME"), QStringLiteral("ORGINN")},
                  {QString(), QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("ИНН")}, {}, {},
                  QStringLiteral("Выбор организации"));
  d.Grid()->setColumnWidth(1, 90);
  d.Grid()->setColumnWidth(3, 90);
  const int current = cbDefaultOrganization->currentIndex();
  TIBDataSet* ds = src->DataSet;
  if (current < 0 || !ds->Locate(QStringLiteral("ID"), OrganizationsList.List()[current].Id)) ds->First();
  if (d.exec() != QDialog::Accepted) return;
  // The chosen row, also when the session has no institution yet (right after a
  // login whose name is no institution code): the box must not be left empty.
  const QVariant id = d.SelectedValue(QStringLiteral("ID"));
  const qint64 index = id.isValid() ? OrganizationsList.GetItemIndexById(id.toLongLong()) : -1;
  if (index >= 0) cbDefaultOrganization->setCurrentIndex(int(index));
}

void TfrmMainSetting::OKClick() {
  bool ok = false;
  int year = edtDefaultYear->text().toInt(&ok);
  if (!ok) year = 0;
  if (year < 2000 || year > 3000) {
    edtDefaultYear->setFocus();
    TUtils::ErrorDialog(QStringLiteral("Неверно введен год"), QStringLiteral("Ошибка"));
    return;
  }
  // A list with items but none selected (the session's choice is not among
  // them) has nothing to store: the user chooses first.
  if (!OrganizationsList.List().isEmpty() && cbDefaultOrganization->currentIndex() < 0) {
    cbDefaultOrganization->setFocus();
    TUtils::ErrorDialog(QStringLiteral("Не выбрано учреждение"), QStringLiteral("Ошибка"));
    return;
  }
  if (!ReportSetsList.List().isEmpty() && cbDefaultReportSet->currentIndex() < 0) {
    cbDefaultReportSet->setFocus();
    TUtils::ErrorDialog(QStringLiteral("Не выбран набор отчетов"), QStringLiteral("Ошибка"));
    return;
  }
  if (!OrganizationsList.List().isEmpty())
    RegWriteCU(kRegKey, QStringLiteral("DefaultOrganization"),
               QString::number(OrganizationsList.List()[cbDefaultOrganization->currentIndex()].Id));
  RegWriteCU(kRegKey, QStringLiteral("DefaultReportSet"),
             ReportSetsList.List().isEmpty() ? QStringLiteral("-1")
                                             : QString::number(ReportSetsList.List()[cbDefaultReportSet->currentIndex()].Id));
  RegWriteCU(kRegKey, QStringLiteral("DefaultMonth"),
             QStringLiteral("%1").arg(cbDefaultMonth->currentIndex() + 1, 2, 10, QLatin1Char('0')));
  RegWriteCU(kRegKey, QStringLiteral("DefaultYear"), edtDefaultYear->text());
  for (const char* name : kRememberedChoices) RegWriteCU(kRegKey, QString::fromLatin1(name), QString());
  accept();
}

void TfrmMainSetting::keyPressEvent(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TfrmMainSetting::done(int result) {
  OrganizationsList.Clear();
  ReportSetsList.Clear();
  QDialog::done(result);
}
