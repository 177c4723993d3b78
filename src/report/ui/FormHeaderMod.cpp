#include "report/ui/FormHeaderMod.h"

#include "core/Session.h"
#include "db/DBManager.h"
#include "db/OrgTypes.h"
#include "dialogs/ui/SelectionDialog.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "report/ui/InputModeHigh.h"
#include "report/ui/NoDropDownBox.h"
#include "util/Utils.h"
#include "util/ui/ButtonRow.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

TfrmFormHeaderMod::TfrmFormHeaderMod(const TFormHeaderRow& row, QWidget* parent) : QDialog(parent), row_(row) {
  setObjectName(QStringLiteral("frmFormHeaderMod"));
  setWindowTitle(QStringLiteral("Изменение заголовка отчета"));
  auto* root = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  root->addLayout(form);
  const auto combo = [&](QComboBox* box, const char* name) {
    box->setObjectName(QLatin1String(name));
    box->setEditable(false);
    box->setMinimumWidth(360);
    return box;
  };
  cbReport = combo(new QComboBox(this), "cbReport");
  cbOrganization = static_cast<TNoDropDownBox*>(combo(new TNoDropDownBox(this), "cbOrganization"));
  cbOrgType = combo(new QComboBox(this), "cbOrgType");
  cbFin = combo(new QComboBox(this), "cbFin");
  cbMonth = combo(new QComboBox(this), "cbMonth");
  cbMonth->setMinimumWidth(140);
  edtYear = new QLineEdit(this);
  edtYear->setObjectName(QStringLiteral("edtYear"));
  edtYear->setMaxLength(4);
  edtYear->setAlignment(Qt::AlignCenter);
  edtYear->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edtYear));
  edtYear->setFixedWidth(60);
  form->addRow(QStringLiteral("Отчет"), cbReport);
  form->addRow(QStringLiteral("Учреждение"), cbOrganization);
  form->addRow(QStringLiteral("Тип учреждения"), cbOrgType);
  auto* finRow = new QVBoxLayout;
  finRow->addWidget(cbFin);
  finRow->addWidget(new QLabel(QStringLiteral("(1 - если не разделяется)"), this));
  form->addRow(QStringLiteral("Вид фин. обеспечения"), finRow);
  auto* period = new QHBoxLayout;
  period->addWidget(cbMonth);
  period->addWidget(edtYear);
  period->addStretch();
  form->addRow(QStringLiteral("Период"), period);
  const TOkCancelButtons okCancel = MakeOkCancelButtons(this);
  btnOK = okCancel.OK;
  btnCancel = okCancel.Cancel;
  root->addLayout(OkCancelRow(okCancel));
  connect(btnOK, &QPushButton::clicked, this, &TfrmFormHeaderMod::Confirm);
  connect(cbOrganization, &TNoDropDownBox::DropDown, this, &TfrmFormHeaderMod::ChooseOrganization);

  cbReport->addItem(row_.ReportName);
  cbReport->setCurrentIndex(0);
  for (int type = 1; type <= 3; ++type) cbOrgType->addItem(OrgTypeName(type).toLower());
  // A type outside 1..3 (0: not set) opens as "бюджетное".
  cbOrgType->setCurrentIndex(row_.OrgType >= 1 && row_.OrgType <= 3 ? row_.OrgType - 1 : 1);
  for (int m = 1; m <= 12; ++m) cbMonth->addItem(TUtils::GetMonthName(m));
  cbMonth->setCurrentIndex(row_.Period.isValid() ? row_.Period.month() - 1 : 0);
  edtYear->setText(row_.Period.isValid() ? QString::number(row_.Period.year()) : QString());
  if (!dmDB) return;

  TDataRows orgs;
  dmDB->Organizations_GetAll(OrgCondition(), false, &orgs);
  OrganizationsList.Load(orgs);
  for (const TOrganizationEntity& o : OrganizationsList.List()) cbOrganization->addItem(o.OrgName);
  cbOrganization->setCurrentIndex(int(OrganizationsList.GetItemIndexById(row_.OrgId)));
  TDataRows fins;
  dmDB->Catalog_GetAll(QStringLiteral("FIN"), QStringLiteral("CatElCode"), QStringLiteral("1=1"), &fins);
  const auto text = [&](int r, const char* column) {
    return TIBDataSet::DisplayText(fins.Value(r, fins.ColumnIndex(QLatin1String(column))));
  };
  for (int r = 0; r < fins.Rows.size(); ++r) {
    cbFin->addItem(text(r, "CATELCODE") + QLatin1Char(' ') + text(r, "CATELNAME"));
    if (fins.Value(r, fins.ColumnIndex(QStringLiteral("ID"))).toLongLong() == row_.FinId) cbFin->setCurrentIndex(r);
  }
}

QString TfrmFormHeaderMod::OrgCondition() const {
  if (Session && !Session->NoLoginAsUchr && Session->User.size() == 16)
    return TdmDB::Organizations_WhereLevel(Session->User, true);
  return QStringLiteral("1=1");
}

void TfrmFormHeaderMod::ChooseOrganization() {
  if (cbOrganization->count() <= 1 || !dmDB) return;
  dmDB->LinkData(QStringLiteral("Alter2"));
  TDataSource* source = dmDB->Organizations_GetAll(OrgCondition() + kFilterPlaceholder);
  TfrmSelectionDialog& d = SharedSelectionDialog();
  d.InitSelection(source, {QStringLiteral("ID"), QStringLiteral("ORGCODE"), QStringLiteral("ORGNAME"), QStringLiteral("ORGINN")},
                  {QString(), QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("ИНН")}, {}, {},
                  QStringLiteral("Выбор организации"));
  d.ApplyWhere(0, QString());
  d.SelectionGrid()->View->setColumnWidth(1, 90);
  d.SelectionGrid()->View->setColumnWidth(3, 90);
  const int current = cbOrganization->currentIndex();
  if (current < 0 || current >= OrganizationsList.List().size() ||
      !source->DataSet->Locate(QStringLiteral("ID"), OrganizationsList.List()[current].Id))
    source->DataSet->First();
  if (d.exec() == QDialog::Accepted) {
    if (Session && Session->OrganizationId < 0)
      cbOrganization->setCurrentIndex(-1);
    else
      cbOrganization->setCurrentIndex(int(OrganizationsList.GetItemIndexById(d.SelectedValue(QStringLiteral("ID")).toLongLong())));
  }
  dmDB->LinkData(QStringLiteral("Alter3"));
}

bool TfrmFormHeaderMod::Confirm() {
  const int orgIndex = cbOrganization->currentIndex();
  const qint64 orgId = orgIndex >= 0 && orgIndex < OrganizationsList.List().size() ? OrganizationsList.List()[orgIndex].Id
                                                                                    : row_.OrgId;
  // A report of another body's tree is not this user's to move, nor may one be moved into it.
  if (!CheckSessionScope(row_.OrgId) || (orgId != row_.OrgId && !CheckSessionScope(orgId))) return false;
  const int orgType = cbOrgType->currentIndex() + 1;
  const qint64 finId = dmDB->Catalog_GetIdByCode(QStringLiteral("FIN"), cbFin->currentText().section(QLatin1Char(' '), 0, 0));
  const int year = edtYear->text().toInt();
  const QDate period(year, cbMonth->currentIndex() + 1, 1);
  if (!period.isValid() || year < 1) {
    TUtils::ErrorDialog(QStringLiteral("Неверно указан год!"), QStringLiteral("Ошибка"));
    return false;
  }
  if (dmDB->FormHeaders_Exist(orgId, row_.ReportId, period, finId, orgType)) {
    TUtils::ErrorDialog(QStringLiteral("В базе уже существует отчет с такими параметрами!"), QStringLiteral("Ошибка"));
    return false;
  }
  if (dmDB->Reports_GetVersionByReportIdAndPeriod(row_.ReportId, row_.Period) !=
      dmDB->Reports_GetVersionByReportIdAndPeriod(row_.ReportId, period)) {
    TUtils::ErrorDialog(QStringLiteral("Невозможно изменение периода отчета \rиз-за несовпадения версий отчета в периодах!"),
                        QStringLiteral("Ошибка"));
    return false;
  }
  if (!dmDB->FormHeaders_Upd(row_.HeadId, orgId, row_.ReportId, period, finId, orgType)) {
    TUtils::ErrorDialog(dmDB->GetLastError(), QStringLiteral("Ошибка"));
    return false;
  }
  accept();
  return true;
}
