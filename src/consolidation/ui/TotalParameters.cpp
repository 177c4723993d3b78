#include "consolidation/ui/TotalParameters.h"

#include "core/Session.h"
#include "db/DBManager.h"
#include "dialogs/ui/SelectionDialog.h"
#include "dialogs/ui/SelectionDialogs.h"
#include "report/TotalData.h"
#include "util/ui/WorkHost.h"
#include "util/Utils.h"
#include "util/ui/ButtonRow.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

TfrmTotalParameters::TfrmTotalParameters(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmTotalParameters"));
  setWindowTitle(QStringLiteral("Сводный отчет (параметры)"));
  auto* root = new QVBoxLayout(this);

  auto* period = new QGroupBox(QStringLiteral(" Отчетный период "), this);
  auto* periodRow = new QHBoxLayout(period);
  edtTotalYear = new QLineEdit(period);
  edtTotalYear->setObjectName(QStringLiteral("edtTotalYear"));
  edtTotalYear->setMaxLength(4);
  edtTotalYear->setAlignment(Qt::AlignCenter);
  edtTotalYear->setFixedWidth(60);
  edtTotalYear->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edtTotalYear));
  cbTotalMonth = new QComboBox(period);
  cbTotalMonth->setObjectName(QStringLiteral("cbTotalMonth"));
  for (int m = 1; m <= 12; ++m) cbTotalMonth->addItem(TUtils::GetMonthName(m));
  periodRow->addWidget(edtTotalYear);
  periodRow->addWidget(cbTotalMonth, 1);
  root->addWidget(period);

  auto* org = new QGroupBox(QStringLiteral(" Обобщающее учреждение "), this);
  auto* orgRow = new QHBoxLayout(org);
  cbTotalOrganization = new TChoiceComboBox(org);
  cbTotalOrganization->setObjectName(QStringLiteral("cbTotalOrganization"));
  cbTotalOrganization->setMinimumContentsLength(40);
  cbTotalOrganization->OnOpen = [this] { ChooseOrganization(); };
  orgRow->addWidget(cbTotalOrganization);
  root->addWidget(org);

  const TOkCancelButtons okCancel = MakeOkCancelButtons(this, false);
  btnOK = okCancel.OK;
  btnCancel = okCancel.Cancel;
  root->addLayout(OkCancelRow(okCancel));
  connect(btnOK, &QPushButton::clicked, this, &TfrmTotalParameters::OKClick);

  if (Session) {
    edtTotalYear->setText(Session->YearStr);
    const int month = Session->MonthStr.toInt();
    cbTotalMonth->setCurrentIndex(month >= 1 && month <= 12 ? month - 1 : 0);
  }
  LoadOrganizations();
}

void TfrmTotalParameters::LoadOrganizations() {
  cbTotalOrganization->clear();
  FOrganizations.Clear();
  cbTotalOrganization->addItem(QStringLiteral("Все учреждения"));
  if (Session && dmDB && Session->OrganizationId >= 0) {
    const QString code = dmDB->Organizations_GetCodeById(Session->OrganizationId).trimmed();
    TOrganizationEntityList all;
    TDataRows rows;
    if (dmDB->Organizations_GetAll(TdmDB::Organizations_WhereLevel(code, false), false, &rows)) all.Load(rows);
    // An institution with nobody below it in the catalog has nothing to consolidate.
    for (const TOrganizationEntity& o : all.List())
      if (dmDB->Organizations_CountBelow(SubordinatePrefix(o.OrgCode.trimmed()), o.Id) > 0) {
        FOrganizations.AddItem(o);
        cbTotalOrganization->addItem(o.OrgName);
      }
  }
  cbTotalOrganization->setCurrentIndex(0);
}

void TfrmTotalParameters::ChooseOrganization() {
  if (!dmDB || !Session) return;
  // The institutions of the list; their ids are numbers read from the database.
  QStringList ids{QStringLiteral("0")};
  for (const TOrganizationEntity& o : FOrganizations.List()) ids << QString::number(o.Id);
  TfrmSelectionDialog& d = SharedSelectionDialog();
  dmDB->LinkData(QStringLiteral("Alter5"));
  TDataSource* src = dmDB->Organizations_GetAll(QStringLiteral("ID IN (") + ids.join(QLatin1Char(',')) +
                                                QStringLiteral(") /*FILTER*/"));
  dmDB->UnlinkData();
  if (!src || !src->DataSet) return;
  d.InitSelection(src, {QStringLiteral("ID"), QStringLiteral("ORGCODE"), QStringLiteral("ORGNAME"), QStringLiteral("ORGINN")},
                  {QString(), QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("ИНН")}, {}, {},
                  QStringLiteral("Выбор организации"));
  const int current = cbTotalOrganization->currentIndex();
  TIBDataSet* ds = src->DataSet;
  if (current < 1 || !ds->Locate(QStringLiteral("ID"), FOrganizations.List()[current - 1].Id)) ds->First();
  const bool chosen = d.exec() == QDialog::Accepted;
  const QVariant id = chosen ? d.SelectedValue(QStringLiteral("ID")) : QVariant();
  ds->Close();
  if (!chosen) return;
  if (Session->OrganizationId < 0) {
    cbTotalOrganization->setCurrentIndex(0);
    return;
  }
  const qint64 index = id.isValid() ? FOrganizations.GetItemIndexById(id.toLongLong()) : -1;
  if (index >= 0) cbTotalOrganization->setCurrentIndex(int(index) + 1);
}

void TfrmTotalParameters::OKClick() {
  const int index = cbTotalOrganization->currentIndex();
  if (index < 0) return;
  FOrganizationId = index == 0 ? -1 : FOrganizations.List()[index - 1].Id;
  QString year = edtTotalYear->text().trimmed();
  bool ok = false;
  const int y = year.toInt(&ok);
  // A year that cannot be read counts as 2012, as the period helpers read it.
  year = ok && y > 0 ? year.rightJustified(4, QLatin1Char('0')) : QStringLiteral("2012");
  try {
    FPeriod = TUtils::GeneratePeriod(cbTotalMonth->currentIndex() + 1, year);
  } catch (const std::exception&) {
    FPeriod = QDate();
  }
  if (!FPeriod.isValid()) {
    edtTotalYear->setFocus();
    TUtils::ErrorDialog(QStringLiteral("Неверно введен год"), QStringLiteral("Ошибка"));
    return;
  }
  accept();
}

void TfrmTotalParameters::keyPressEvent(QKeyEvent* e) {
  // Enter moves on to the next control, and on the buttons presses them.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !qobject_cast<QPushButton*>(focusWidget())) {
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(e);
}
